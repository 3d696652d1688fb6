// The relay output module poller: the wanted state of the four relays goes
// out with every poll, the present state comes back.
#include <cstring>

#include "CommonMemory.h"
#include "EntityTable.h"
#include "RBusLink.h"
#include "RemCom.h"
#include "RemoteModules.h"
#include "SharedMemory.h"
#include "SharedSegments.h"

namespace {

// Drives the relays of one output module per call and records what the module reports back.
// ControlByte builds the wanted states from alarm summaries or manual requests, RomPoll sends
// them, and the reply's relay byte becomes the present state and its text. Requested and present
// states use the same code, 2 for operated and 1 for released. A module found by discovery first
// has its reported relays adopted as requests, so the next poll doesn't switch them.
constexpr uint8_t kSetRelays = 0x80;
constexpr uint8_t kResetRequest = 1;
constexpr uint32_t kFollowMajor = 0x10000000;
constexpr uint32_t kFollowMinor = 0x20000000;
constexpr int kRelayByte = 6;

VtlRaOutputTableDefinations* OutputOf(uint16_t entity, uint16_t output) {
  const uint16_t key[3] = {entity, output, 0};
  const uint16_t row = ptrVtlRaOutputIndex != nullptr ? EntityFind(ptrVtlRaOutputIndex, key) : kNoRow;
  return ptrVtlRaOutputTableObjects != nullptr && row < kMaxRemoteOutputs ? ptrVtlRaOutputTableObjects + row : nullptr;
}

// Relay 1 is the lowest bit: for 0x05, outputs 1 and 3 give 2 and output 2 gives 1.
uint16_t StateOfBit(uint8_t relays, uint16_t output) { return (relays >> (output - 1)) & 1u ? 2 : 1; }

// Alarm-driven outputs rewrite their request from the summary words; manual
// ones send what was requested.
uint8_t ControlByte(uint16_t entity) {
  const CommonVolatileMemory* c = ptrCommonVolatileMemory;
  uint8_t control = 0;
  for (uint16_t r = 1; r <= kRomOutputs; ++r) {
    VtlRaOutputTableDefinations* out = OutputOf(entity, r);
    // An output without a row leaves its bit 0, so its relay is sent as released.
    if (out == nullptr) continue;
    const uint32_t mode = out->uiVtlRaOutputMode;
    bool operated;
    if (mode != 0) {
      // The mode holds a follow flag and the alarm bits to watch. With mode 0x10000004, a major
      // summary of 0x4 operates the relay and one of 0x8 does not; the minor summary is ignored
      // because its flag is not set.
      operated = ((mode & kFollowMajor) && (mode & c->summaryMajorAlarmStatus)) ||
                 ((mode & kFollowMinor) && (mode & c->summaryMinorAlarmStatus));
      // Stored as well as sent, so an output switched back to manual (mode 0) stays in its last
      // alarm-driven state until a new request comes.
      out->usVtlRaOutputRequestedState = operated ? 2 : 1;
    } else {
      operated = out->usVtlRaOutputRequestedState == 2;
    }
    if (operated) control |= static_cast<uint8_t>(1u << (r - 1));
  }
  return control;
}

// A new module keeps the relays as it reports them (the probe's reply has
// passed every check: it is the module's own).
void AdoptReportedRelays(uint16_t entity, const Message* probe) {
  // Needs the output rows that CreateROM makes, so it must run after it.
  for (uint16_t r = 1; r <= kRomOutputs; ++r)
    if (VtlRaOutputTableDefinations* out = OutputOf(entity, r))
      out->usVtlRaOutputRequestedState = StateOfBit(probe->rxBuffer[kRelayByte], r);
}

}  // namespace

void RomPoll(int n) {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  // The number can also come from highPriorityRom in shared memory, not just from the pass, so the
  // range check matters here.
  if (c->exitAllLoops != 0 || n < 1 || n > kRomRule.count) return;
  const auto entity = static_cast<uint16_t>(kRomRule.entityBase + n);
  const ModuleRows rows = FindModuleRows(entity);
  VtlRaUnitTableDefinations* unit = UnitRecord(rows.unit);
  if (unit != nullptr && !ModuleDue(kRomRule, unit)) return;
  uint16_t port;
  uint8_t address;
  ModulePlace(kRomRule, n, &port, &address);
  if (rows.entity == kNoRow) {
    const Message* probe = ProbeModule(kRomRule, n);
    if (probe != nullptr && CreateROM(entity, kRomOutputs, "ROM") != kNoRow) AdoptReportedRelays(entity, probe);
    return;
  }
  const uint8_t control = ControlByte(entity);
  if (unit == nullptr) return;
  // kSetRelays goes with the control byte to have it applied; RomTest sends aux 0 when it only
  // wants to read the states.
  const Message* reply = PollModule(kRomRule, port, address, control, kSetRelays, 1);
  CountPoll(kRomRule, unit);
  if (reply->error != 0) {
    SetRBusLed(port, kRbusLedError);
    // After a failed poll the present states and texts keep their last good values.
    CountFailure(kRomRule, unit, EntityStatus(rows.entity));
  } else {
    EnableROM(entity);
    CountSuccess(rows.entity, reply);
    // Asks for temperature and humidity alone, as this kind reports no AC voltage; the 0 passed to
    // StoreUnitEnvironment below says the same.
    const bool nominal = RemPropertyNominal(RemProperty::unitTemperature, rows.unit) &&
                         RemPropertyNominal(RemProperty::unitHumidity, rows.unit);
    StoreUnitEnvironment(unit, reply->rxBuffer, 0);
    for (uint16_t r = 1; r <= kRomOutputs; ++r) {
      VtlRaOutputTableDefinations* out = OutputOf(entity, r);
      if (out == nullptr) continue;
      out->usVtlRaOutputPresentState = StateOfBit(reply->rxBuffer[kRelayByte], r);
      const char* text = out->usVtlRaOutputPresentState == 2 ? out->cVtlRaOutputState2Text : out->cVtlRaOutputState1Text;
      // Copies the full size of the destination, so both state texts must be at least as large as
      // the present-state text.
      std::memcpy(out->cVtlRaOutputPresentStateText, text, sizeof out->cVtlRaOutputPresentStateText);
    }
    if (VtlEntityStatusTableDefinations* status = EntityStatus(rows.entity))
      status->vtlEntityCompositeStatus = nominal ? 1 : 2;
  }
  unit->ucVtlRaSummaryAlarmStatus = UnitSeverity(rows, 0);
}

// Sends the reset request in place of kSetRelays, so the control byte of 0 is not a relay setting.
// Errors are not reported; the caller finds them in the reply.
Message* RomReset(uint16_t port, uint8_t address) {
  return PollModule(kRomRule, port, address, 0, kResetRequest, 0);
}
