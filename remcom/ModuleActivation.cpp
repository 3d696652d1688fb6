// Activation and parking of a module's rows and alarm properties after a
// good poll (Enable...) or on request (Disable...).
#include "EntityTable.h"
#include "RemCom.h"
#include "RemoteModules.h"
#include "SharedMemory.h"
#include "SharedSegments.h"

namespace {

// Switches a module's index rows and its alarm properties on or off together. Each exported pair
// hands a flag to one worker per module kind, which turns it into a row status, marks the rows in
// the shared index columns and switches the properties at the row numbers it gets back. Rows are
// therefore marked before their properties are switched.
constexpr uint16_t kDigitalMode = 1;

uint16_t Mark(IndexColumn* index, uint16_t first, uint16_t second, RowStatus status) {
  const uint16_t key[3] = {first, second, 0};
  return index != nullptr ? EntityAdd(index, key, status) : kNoRow;
}

uint16_t FindActive(IndexColumn* index, uint16_t key) {
  const uint16_t k[3] = {key, 0, 0};
  return index != nullptr ? EntityFind(index, k) : kNoRow;
}

void SwitchUnit(uint16_t unitRow, bool enabled, bool withAc) {
  SetRemPropertyEnabled(RemProperty::unitTemperature, unitRow, enabled);
  SetRemPropertyEnabled(RemProperty::unitHumidity, unitRow, enabled);
  if (withAc) SetRemPropertyEnabled(RemProperty::unitAcVoltage, unitRow, enabled);
}

int SwitchRim(uint16_t entity, bool enabled) {
  // The physical table's row stands for the state of the whole module: if it is found and enabling
  // is asked, or not found and disabling is asked, nothing further is touched.
  if ((FindActive(ptrEntPhysicalTableIndex, entity) != kNoRow) == enabled) return kAlreadyInState;
  const RowStatus status = enabled ? RowStatus::active : RowStatus::createAndWait;
  Mark(ptrEntPhysicalTableIndex, entity, 0, status);
  const uint16_t unitRow = Mark(ptrVtlRaUnitIndex, entity, 0, status);
  for (uint16_t i = 1; i <= kRimInputs; ++i) {
    const uint16_t row = Mark(ptrVtlRaInputIndex, entity, i, status);
    if (row >= kMaxRemoteInputs || ptrVtlRaInputTableObjects == nullptr) continue;
    const bool digital = ptrVtlRaInputTableObjects[row].usVtlRaInputMode == kDigitalMode;
    // Enabling switches on only the property that fits the input's mode; disabling switches off
    // both, so a mode changed in the meantime leaves neither behind.
    if (!enabled || digital) SetRemPropertyEnabled(RemProperty::inputDigital, row, enabled);
    if (!enabled || !digital) SetRemPropertyEnabled(RemProperty::inputAnalog, row, enabled);
  }
  SwitchUnit(unitRow, enabled, true);
  return 0;
}

int SwitchUgm(uint16_t entity, bool enabled) {
  if ((FindActive(ptrEntPhysicalTableIndex, entity) != kNoRow) == enabled) return kAlreadyInState;
  const RowStatus status = enabled ? RowStatus::active : RowStatus::createAndWait;
  Mark(ptrEntPhysicalTableIndex, entity, 0, status);
  const uint16_t unitRow = Mark(ptrVtlRaUnitIndex, entity, 0, status);
  SwitchUnit(unitRow, enabled, true);
  // The monitor's own properties are registered at its row of the monitor table.
  const uint16_t ugmRow = FindActive(ptrVtlRaUgmIndex, entity);
  for (RemProperty p : {RemProperty::ugmReferenceError, RemProperty::ugmCommonMode, RemProperty::ugmDifferential,
                        RemProperty::ugmTrouble})
    SetRemPropertyEnabled(p, ugmRow, enabled);
  return 0;
}

// Unlike the other two workers this one does not look at the present state or mark the physical
// table, so a repeated call marks the rows again and still returns 0. The AC voltage property is
// left alone.
int SwitchRom(uint16_t entity, bool enabled) {
  const RowStatus status = enabled ? RowStatus::active : RowStatus::createAndWait;
  const uint16_t unitRow = Mark(ptrVtlRaUnitIndex, entity, 0, status);
  for (uint16_t o = 1; o <= kRomOutputs; ++o) Mark(ptrVtlRaOutputIndex, entity, o, status);
  SwitchUnit(unitRow, enabled, false);
  return 0;
}

}  // namespace

int EnableRIM(uint16_t entity) { return SwitchRim(entity, true); }
int DisableRIM(uint16_t entity) { return SwitchRim(entity, false); }
int EnableUGM(uint16_t entity) { return SwitchUgm(entity, true); }
int DisableUGM(uint16_t entity) { return SwitchUgm(entity, false); }
int EnableROM(uint16_t entity) { return SwitchRom(entity, true); }
int DisableROM(uint16_t entity) { return SwitchRom(entity, false); }
