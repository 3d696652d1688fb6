// What the conversations of both makes share: the identification steps
// (request, status, fetch) with each make's own step field, configuration
// bytes and retries, and the data cycle's request step.
#include "BoardClock.h"
#include "Mbi.h"
#include "UpdateCounter.h"

namespace {

// Moves a pack's conversation forward by one step per call, with the position and retry counts
// kept in the pack's device record between calls. Identification goes through request, status and
// fetch, and creates the pack's string once an answer has passed its check. The data cycle uses
// the request and status steps from its own state machine, and ends the pack's turn when the link,
// a fault flag or the retry limit stops it.
constexpr uint32_t kRequestRefusedPauseMs = 100;
constexpr uint8_t kMostRequestRetries = 2, kMostStatusRetries = 2;
constexpr uint8_t kMostDataStatusRetries = 3;

bool Ready(const Message* reply) { return reply->error == 0 && (reply->rxBuffer[kMbiStatusByte] & kMbiAnswerReady); }

}  // namespace

// Returns 1 once the pack is identified, 0 when a step succeeded and more remain, and -1 for a
// missing record or an unknown state. Failed steps return what RetryIdentification decides.
int IdentifyStep(const PackStep& step, const Identification& plan) {
  VtlRaDeviceTableDefinations* pack = PackRecord(step.deviceRow);
  if (pack == nullptr) return -1;
  // Narada packs keep their identification step in the same field as the data cycle's state, so
  // the 1 left at the end is also where that cycle starts. The retry count is the discovery one
  // for both makes.
  uint8_t* state = plan.make == kMakeNarada ? &pack->ucVtlRaMbiDeviceState : &pack->ucVtlRaMbiDeviceDiscoveryState;
  if (*state == 0) *state = 1;
  switch (*state) {
    case 1:
    case 2: {
      const Message* reply = plan.request(step.port, step.rBusAddr, step.modBusAddr);
      AccountMbiReply(reply, step.entityRow, step.unitRow);
      if (reply->error != 0) return RetryIdentification(step, state, kMostRequestRetries);
      *state = 3;
      pack->ucVtlRaMbiDeviceDiscoveryRetries = 0;
      return 0;
    }
    case 3: {
      const Message* reply = GetMbiStatus(step.port, step.rBusAddr, plan.statusConfig, 1);
      AccountMbiReply(reply, step.entityRow, step.unitRow);
      if (!Ready(reply)) return RetryIdentification(step, state, kMostStatusRetries);
      *state = 4;
      pack->ucVtlRaMbiDeviceDiscoveryRetries = 0;
      return 0;
    }
    case 4: {
      const Message* reply = GetModBusResponse(step.port, step.rBusAddr, plan.fetchConfig, 1);
      AccountMbiReply(reply, step.entityRow, step.unitRow);
      // The content check runs only on a reply that arrived; a lost reply and a refused answer use
      // up the same retries.
      if (reply->error != 0 ||
          CheckModBusResponseForErrors(step.entity, reply, plan.function, step.modBusAddr, plan.make, plan.registers) !=
              0)
        return RetryIdentification(step, state, plan.mostFetchRetries);
      const uint16_t vRow = GetModbusStringRow(step.mbi, step.modBusAddr, plan.make);
      pack->ucVtlRaMbiDeviceVstringsCreated = 1;
      pack->ucVtlRaMbiDeviceType = plan.make;
      RaiseUpdateCounter(pack->usVtlRaDeviceUpdateRequired);
      // A new pack stands at status 2: this counts one poll and one error.
      if (PackString(vRow) != nullptr) HandleDeviceComStatus(1, step.deviceRow, vRow);
      *state = 1;
      pack->ucVtlRaMbiDeviceDiscoveryRetries = 0;
      AdvanceModBusDiscoveryAddress(step.mbi, step.unitRow, step.modBusAddr);
      return 1;
    }
    default:
      *state = 1;
      pack->ucVtlRaMbiDeviceDiscoveryRetries = 0;
      return -1;
  }
}

// A lost reply returns false without touching the pack's status, since it says nothing about the
// pack. A delivered answer is reported either way, and the optional plausibility test sees only
// answers that passed the frame check.
bool PackAnswerPasses(const PackStep& step, const Message* reply, uint8_t function, uint16_t registers, uint8_t make,
                      uint16_t virtualStringRow, bool (*valuesPlausible)(const Message*)) {
  if (reply->error != 0) return false;
  const bool passes =
      CheckModBusResponseForErrors(step.entity, reply, function, step.modBusAddr, make, registers) == 0 &&
      (valuesPlausible == nullptr || valuesPlausible(reply));
  HandleDeviceComStatus(passes ? 0 : 1, step.deviceRow, virtualStringRow);
  return passes;
}

int PackRequestStep(const PackStep& step, const Message* reply, uint8_t next) {
  VtlRaDeviceTableDefinations* pack = PackRecord(step.deviceRow);
  if (pack == nullptr) return -1;
  AccountMbiReply(reply, step.entityRow, step.unitRow);
  pack->ucVtlRaMbiDeviceRetries = 0;
  if (reply->error != 0) {
    BoardSleepMs(kRequestRefusedPauseMs);
    return EndPackTurn(step);
  }
  pack->ucVtlRaMbiDeviceState = next;
  return 0;
}

// Makes one status poll and returns 0 to be called again in the resulting state, or ends the turn.
// The branches are ordered: a ready answer wins over any fault flag raised with it.
int PackStatusStep(const PackStep& step, uint16_t virtualStringRow, const StatusRules& rules) {
  VtlRaDeviceTableDefinations* pack = PackRecord(step.deviceRow);
  if (pack == nullptr) return -1;
  uint8_t& retries = pack->ucVtlRaMbiDeviceRetries;
  const Message* reply = GetMbiStatus(step.port, step.rBusAddr, rules.config, 1);
  if (rules.accountEveryPoll) AccountMbiReply(reply, step.entityRow, step.unitRow);
  const uint8_t flags = reply->rxBuffer[kMbiStatusByte];
  const uint8_t endingFaults =
      rules.flag4EndsTurn ? (kMbiPackFault4 | kMbiPackFault8 | kMbiPackFault10) : (kMbiPackFault8 | kMbiPackFault10);
  // A lost reply or any raised flag breaks the run of flagless answers, so it is cleared before
  // the branches below may add to it.
  if (reply->error != 0 || flags != 0) ClearFlaglessStatusAnswers(step.mbi, step.modBusAddr);
  if (reply->error != 0) {
    ++retries;
  } else if (flags & kMbiAnswerReady) {
    // Relies on each fetch state directly following its status state: in the Narada cycle 3
    // becomes 4 and 7 becomes 8.
    ++pack->ucVtlRaMbiDeviceState;
    // The pack counts as answering only once its answer passed the check.
    GetModbusStringRow(step.mbi, step.modBusAddr, pack->ucVtlRaMbiDeviceType);
    pack->ucVtlRaMbiDeviceVstringsCreated = 1;
    AccountMbiReply(reply, step.entityRow, step.unitRow);
    retries = 0;
  } else if (flags & endingFaults) {
    HandleDeviceComStatus(1, step.deviceRow, virtualStringRow);
    retries = 0;
    return EndPackTurn(step);
  } else if (flags & kMbiPackFault4) {
    HandleDeviceComStatus(1, step.deviceRow, virtualStringRow);
    ++retries;
  } else if (FlaglessStatusAnswer(step.mbi, step.modBusAddr)) {
    HandleDeviceComStatus(1, step.deviceRow, virtualStringRow);
    retries = 0;
    return EndPackTurn(step);
  }
  // With a limit of 3, the first two failed polls leave the state as it is for another try, and
  // the third ends the turn. A flagless answer that does not end the turn leaves the count
  // unchanged.
  if (retries < kMostDataStatusRetries) return 0;
  // Polls not accounted one by one answer for the last link result now.
  if (!rules.accountEveryPoll) HandleMbiComStatus(reply->error, step.entityRow, step.unitRow);
  retries = 0;
  return EndPackTurn(step);
}
