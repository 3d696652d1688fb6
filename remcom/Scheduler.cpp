// The pass over every remote module, the high-priority output module, the
// roll-up of the modules' summary alarms and the readiness marker.
#include "BoardClock.h"
#include "CommonMemory.h"
#include "EntityTable.h"
#include "Mbi.h"
#include "RemCom.h"
#include "RemoteModules.h"
#include "SharedMemory.h"
#include "SharedSegments.h"

namespace {

constexpr uint32_t kStringsWaitMs = 10000;
constexpr uint32_t kPassesBeforeReady = 4;
constexpr int kMostModules = 8;

uint32_t passes = 0;

}  // namespace

void HandleHighPriorityDevices() {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  if (c->highPriorityRom == 0) return;
  RomPoll(c->highPriorityRom);
  c->highPriorityRom = 0;
}

void RemSystemTask() {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  if (c->usStringsInitialized != kStringsInitialized) {
    BoardSleepMs(kStringsWaitMs);
    return;
  }
  for (int n = 1; n <= kMostModules; ++n) {
    HandleHighPriorityDevices();
    if (n <= kFcsRule.count) FcsPoll(n);
    RimPoll(n);
    RomPoll(n);
    if (n <= kUgmRule.count) UgmPoll(n);
    if (n <= kMbiRule.count) MbiPoll(n);
  }
  if (TestTurn()) {
    RimTest();
  } else if (TestTurn()) {
    RomTest();
  }
  c->remAlarms = RemAlarmStatus();
  if (passes > kPassesBeforeReady) c->usRemInitialized = kRemInitialized;
  if (passes < UINT32_MAX) ++passes;
}

uint8_t RemAlarmStatus() {
  IndexColumn* index = ptrVtlRaUnitIndex;
  if (index == nullptr || ptrVtlRaUnitTableObjects == nullptr) return 0;
  uint8_t status = 0;
  for (uint16_t row = 0; row <= index->usHighestActiveRow && row < kMaxRemoteUnits; ++row)
    if (IndexRowAt(index, row)->eRowStatus == RowStatus::active)
      status |= ptrVtlRaUnitTableObjects[row].ucVtlRaSummaryAlarmStatus;
  return status;
}

int CheckUnitAlarms(uint16_t entity) {
  const uint8_t severity = UnitSeverity(FindModuleRows(entity), 0);
  return (severity & 2) ? 2 : (severity & 1) ? 1 : 0;
}

// The battery-pack roll-up linked for the Modbus interfaces calls a jar
// equalizer; remote modules have none.
void Equalize(uint16_t, uint16_t) {}

void ResetRemComProgramState() {
  passes = 0;
  ResetMbiProgramState();
}
