/*
 * Sets up the entry of a battery bank: it finds or adds the bank's row in the index, fills the
 * record at that row with starting values on first use, and registers its properties. The index
 * row is also the position in the object array, so one row number ties the three together.
 */
#include <cstddef>
#include <cstdio>

#include "BatteryObjects.h"
#include "Console.h"
#include "EntityTable.h"
#include "IndexTable.h"
#include "PropertyRegistration.h"
#include "SharedSegments.h"
#include "TemperatureGroups.h"
#include "TimeFunctions.h"
#include "UpdateCounter.h"

namespace {

constexpr PropertyObject kBankObject = MakePropertyObject<VtlBatBankDefinations>(refKey::rk_bank, {1, 1, 1, 4, 19, 1});
constexpr PropertyRow kBankRows[] = {
    {11, 0, 1114916, offsetof(VtlBatBankDefinations, usVtlBatBankRemainingRuntime), "Bank Remaining Runtime", 30, 120,
     0, 0, 5, 0},
};

}  // namespace

uint16_t CreateBank(uint16_t bank) {
  static constexpr const char* kFunction = "CreateBank()";
  ConsolePrintf("%s START bank %d\r\n", kFunction, bank);
  if (bank == 0 || ptrVtlBatBankIndex == nullptr || ptrVtlBatBankObjects == nullptr ||
      CheckMaximumRows(ptrVtlBatBankIndex) == static_cast<int16_t>(kNoRow)) {
    // Bank 0 is refused here, before anything is added to the index.
    return kNoRow;
  }
  const uint16_t key[1] = {bank};
  const uint16_t row = EntityAdd(ptrVtlBatBankIndex, key, RowStatus::active);
  // The row is used as an array position next, so a row past the last bank must stop here.
  if (row >= kMaxBanks) return kNoRow;
  VtlBatBankDefinations& b = ptrVtlBatBankObjects[row];

  // A start stored before a restart of the monotonic clock lies in its future.
  if (b.uiVtlBatBankDischargeStartTime > get_sec()) b.uiVtlBatBankDischargeStartTime = 0;
  // A record that already carries the marker keeps its stored values. The marker is set after the
  // defaults, so a first pass that stopped before it is repeated.
  if (b.usVtlBatBankInitialized != kVtlBatBankMarker) {
    b.ucVtlBatBankQualityFactor = 100;
    b.usVtlBatBankEstimatedLoad = 50;
    b.uiVtlBatBankDischargeStartTime = 0;
    b.usVtlBatBankVoltage = 0;
    b.usVtlBatBankPreviousVoltage = 0;
    b.uiVtlBatBankPreviousVoltageTime = get_sec();
    b.iVtlBatBankVoltageSlope = 0;
    RaiseUpdateCounter(b.usVtlBatBankUpdateRequired);
    b.usVtlBatBankInitialized = kVtlBatBankMarker;
    ConsolePrintf("%s bank %d initialized\r\n", kFunction, bank);
  }
  RegisterProperties(kBankObject, kBankRows, row, {bank});
  ConsolePrintf("%s END   row %d\r\n", kFunction, row);
  return row;
}
