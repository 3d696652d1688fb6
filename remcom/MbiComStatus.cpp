// Communications status of the Modbus interface modules and of their packs,
// and what a module reports of itself in every reply.
#include "CommonMemory.h"
#include "Mbi.h"
#include "RBusLink.h"
#include "RemCom.h"
#include "ScaleReading.h"
#include "SharedSegments.h"

namespace {

constexpr uint16_t kBothPorts = 10;   // SetRBusLed: any value but 1 and 2
constexpr uint16_t kPackFailsAt = 4;  // sequential pack errors
constexpr uint32_t kCounterCap = 0xFFFFFFFF;

// Length of the current run of status answers without a flag, for each module and pack address.
// Both are numbered from 1 outside and from 0 in the array.
uint8_t flagless[kMbiCount][kPackAddresses] = {};

uint8_t* FlaglessCount(uint8_t mbi, uint8_t modBusAddr) {
  if (mbi < 1 || mbi > kMbiCount || modBusAddr < 1 || modBusAddr > kPackAddresses) return nullptr;
  return &flagless[mbi - 1][modBusAddr - 1];
}

}  // namespace

// The poll is counted before the result is looked at, so good and failed exchanges both count. One
// good exchange clears the run of errors and puts the status back to 1, which MbiPoll requires
// before it serves packs. If either record is missing, nothing is counted.
void HandleMbiComStatus(int32_t error, uint16_t entityRow, uint16_t unitRow) {
  VtlRaUnitTableDefinations* unit = UnitRecord(unitRow);
  VtlEntityStatusTableDefinations* status = EntityStatus(entityRow);
  if (unit == nullptr || status == nullptr) return;
  CountPoll(kMbiRule, unit);
  if (error == 0) {
    status->sequentialErrors = 0;
    status->vtlEntityComStatus = 1;
    return;
  }
  SetRBusLed(kBothPorts, kRbusLedError);
  CountFailure(kMbiRule, unit, status);
}

void HandleDeviceComStatus(int32_t error, uint16_t deviceRow, uint16_t virtualStringRow) {
  VtlRaDeviceTableDefinations* pack = PackRecord(deviceRow);
  if (pack == nullptr) return;
  VtlBatVirtualStringDefinations* v = PackString(virtualStringRow);
  // A stopped poll count stops the error count too, so that errors never
  // exceed polls.
  const bool counting = pack->uiVtlRaMbiDevicePolls < kCounterCap;
  if (counting) ++pack->uiVtlRaMbiDevicePolls;
  if (error == 0) {
    pack->usVtlRaMbiDeviceSequentialErrors = 0;
    pack->usVtlRaMbiDeviceComStatus = 1;
    if (v != nullptr) v->usVtlBatVirtualStringSensorComStatus = 1;
    return;
  }
  if (counting && pack->uiVtlRaMbiDeviceErrors < kCounterCap) ++pack->uiVtlRaMbiDeviceErrors;
  // The run of errors is frozen once the pack has failed, so it cannot grow while the pack stays
  // silent. Only a good answer leads back from 2 to 1 here.
  if (pack->usVtlRaMbiDeviceComStatus == 2) return;
  // Counting from 0, errors one to three leave the status alone. The fourth sets 2, which also
  // makes the pack a candidate for identification again.
  if (++pack->usVtlRaMbiDeviceSequentialErrors >= kPackFailsAt) {
    pack->usVtlRaMbiDeviceComStatus = 2;
    if (v != nullptr) v->usVtlBatVirtualStringSensorComStatus = 2;
  }
}

void StoreMbiBusVoltage(const Message* message, uint16_t unitRow) {
  VtlRaUnitTableDefinations* unit = UnitRecord(unitRow);
  if (unit == nullptr) return;
  ScaleReading(GetRegister(message, kMbiBusVoltageByte), 645, 1000, 0, 0, 0, &unit->usVtlRaUnitBusVoltage);
}

// After a failed exchange the revisions and the voltage of the last good reply are kept.
void HandleMbiData(const Message* message, uint16_t entityRow, uint16_t unitRow) {
  if (message->error != 0 || UnitRecord(unitRow) == nullptr || EntityStatus(entityRow) == nullptr) return;
  StoreRevisions(entityRow, message);
  StoreMbiBusVoltage(message, unitRow);
}

void AccountMbiReply(const Message* message, uint16_t entityRow, uint16_t unitRow) {
  HandleMbiComStatus(message->error, entityRow, unitRow);
  HandleMbiData(message, entityRow, unitRow);
}

bool FlaglessStatusAnswer(uint8_t mbi, uint8_t modBusAddr) {
  uint8_t* count = FlaglessCount(mbi, modBusAddr);
  if (count == nullptr) return false;
  // Answers one to nine of a run return false; the tenth clears the count and returns true.
  if (++*count < kMostFlaglessStatusAnswers) return false;
  *count = 0;
  return true;
}

void ClearFlaglessStatusAnswers(uint8_t mbi, uint8_t modBusAddr) {
  if (uint8_t* count = FlaglessCount(mbi, modBusAddr)) *count = 0;
}

void ResetMbiProgramState() {
  ResetSweeps();
  for (auto& packs : flagless)
    for (uint8_t& count : packs) count = 0;
}
