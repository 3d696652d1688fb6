/*
 * Creates and deletes quorvel groups and their temperature measurements, and switches the remote
 * inputs they read to temperature scaling. Both create functions take a row from an index, fill in
 * defaults when the record lacks its marker, store the module and input numbers, and use a setup
 * function that reads those numbers back from the record. Both delete functions fill the record
 * with 0xFF, remove its properties and free the index row last; a group's measurements are deleted
 * before its row is freed. Changes are announced by raising the update counter of the record
 * concerned.
 */
#include "TemperatureGroups.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "CommonMemory.h"
#include "Console.h"
#include "EntityTable.h"
#include "IndexTable.h"
#include "PropertyRegistration.h"
#include "RemoteModules.h"
#include "RemoteObjects.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"

namespace {

constexpr PropertyObject kGroupObject =
    MakePropertyObject<VtlQuorvelGroupDefinations>(refKey::rk_qvGroup, {1, 3, 2, 1, 3, 1});
// offsetof ties each row to its field, so fields may move within the record. DeleteGroup passes
// the same table to RemoveProperties, so a row added here is removed there as well.
constexpr PropertyRow kGroupRows[] = {
    {4, 0, 1321314, offsetof(VtlQuorvelGroupDefinations, sVtlQuorvelGroupAmbientTemperature), "Ambient Temperature",
     -500, -200, 200, 500, 20, 0},
    {5, 2, 1321315, offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupAmbientSensorStatus),
     "Ambient Sensor Status"},
    {9, 2, 1321319, offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupCriticalEventStatus), "Critical Event"},
    {13, 2, 13213113, offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupThermalRunawayStatus), "Thermal Runaway"},
    {17, 2, 13213117, offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupBatteryAgingStatus), "Battery Aging"},
};

constexpr PropertyObject kTemperatureObject =
    MakePropertyObject<VtlQuorvelTemperatureDefinations>(refKey::rk_qvTemp, {1, 3, 2, 1, 4, 1});
// The first limit of Temperature is 0, which is why CreateTemp does not leave a new reading at 0.
constexpr PropertyRow kTemperatureRows[] = {
    {6, 0, 1321416, offsetof(VtlQuorvelTemperatureDefinations, sVtlQuorvelTemperature), "Temperature", 0, 100, 450,
     650, 20, 0},
    {7, 2, 1321417, offsetof(VtlQuorvelTemperatureDefinations, usVtlQuorvelTemperatureSensorStatus),
     "Temp Sensor Status"},
    {8, 0, 1321418, offsetof(VtlQuorvelTemperatureDefinations, sVtlQuorvelTemperatureDelta), "Delta Temperature", -50,
     -20, 20, 50, 2, 0},
};

constexpr uint16_t kNoReadingValue = 32100;
constexpr uint8_t kMaxRimNumber = 8;
// The input record holds its scaling as whole-number fractions: the slope is 5200 / 1000 = 5.2 and
// the offset 23100 / 1000 = 23.1.
constexpr int16_t kSensorSlopeNumerator = 5200, kSensorSlopeDenominator = 1000;
constexpr int16_t kSensorOffsetNumerator = 23100, kSensorOffsetDenominator = 1000;
constexpr int16_t kSensorDecimalPlaces = 2;
constexpr const char* kSensorUnits = "C";

template <typename Record>
Record* At(Record* array, uint16_t row, uint16_t capacity) {
  // Row numbers come straight from index lookups, so a failed lookup has to end here as a null
  // pointer; callers test the pointer and not the row.
  return array != nullptr && row < capacity ? array + row : nullptr;
}

VtlQuorvelGroupDefinations* Group(uint16_t row) { return At(ptrVtlQuorvelGroupObjects, row, kMaxQuorvelGroups); }
VtlQuorvelTemperatureDefinations* Temperature(uint16_t row) {
  return At(ptrVtlQuorvelTemperatureObjects, row, kMaxQuorvelTemperatures);
}

uint16_t FindGroup(uint8_t group) {
  const uint16_t key[1] = {group};
  return ptrVtlQuorvelGroupIndex != nullptr ? EntityFind(ptrVtlQuorvelGroupIndex, key) : kNoRow;
}

// Module 0 and input 0 both fail, so a pair with either of them means that no input was given.
bool RimInRange(uint8_t rim, uint8_t input) {
  return rim >= 1 && rim <= kMaxRimNumber && input >= 1 && input <= kRimInputs;
}

// The input row of input `input` of remote input module `rim`, when the
// module and the input exist.
uint16_t RimInputRow(uint8_t rim, uint8_t input) {
  if (rim == 0 || ptrVtlRaUnitIndex == nullptr || ptrVtlRaInputIndex == nullptr) return kNoRow;
  // Module numbers map to entity IDs by adding the base; the unit has to be in its index before
  // its input is looked up by the pair of entity ID and input number.
  const uint16_t entityID = kRimEntityBase + rim;
  if (entityID < kFirstRimEntity || entityID > kLastRimEntity) return kNoRow;
  const uint16_t unitKey[1] = {entityID};
  if (EntityFind(ptrVtlRaUnitIndex, unitKey) == kNoRow) return kNoRow;
  const uint16_t inputKey[2] = {entityID, input};
  return EntityFind(ptrVtlRaInputIndex, inputKey);
}

// Live values that start afresh whenever the power-up marker is missing, also for a group whose
// settings are kept.
void SetGroupRunTimeDefaults(VtlQuorvelGroupDefinations& g) {
  g.sVtlQuorvelGroupAmbientTemperature = static_cast<int16_t>(kNoReadingValue);
  g.usVtlQuorvelGroupAmbientSensorStatus = kNoReadingValue;
  g.uiVtlQuorvelGroupDischargeEndTime = get_ms();
  g.usVtlQuorvelGroupTimeSinceDischarge = 0;
  g.usVtlQuorvelGroupCriticalEventStatus = 1;
  g.usVtlQuorvelGroupThermalRunawayStatus = 1;
  g.usVtlQuorvelGroupBatteryAgingStatus = 1;
  g.usVtlQuorvelGroupRimComStatus = 3;
  g.usVtlQuorvelGroupSummaryTempSensorStatus = 1;
  g.usVtlQuorvelGroupCurrentSensorStatus = 1;
  g.usVtlQuorvelGroupStatus = 1;
  g.uiVtlQuorvelCircuitBreakerStartTime = 0;
  g.usVtlQuorvelGroupRomComStatus = 0;
  g.ucVtlQuorvelGroupHighTempStatus = 1;
  g.ucVtlQuorvelGroupBreakerLogFlags = 0;
  g.uiVtlQuorvelGroupThermalRunawayStartTime = 0;
  g.uiVtlQuorvelGroupBatteryAgingStartTime = 0;
  g.usVtlQuorvelGroupRimComAlarmStatus = 1;
  g.usVtlQuorvelGroupRomComAlarmStatus = 1;
  g.ucVtlQuorvelGroupLogNowControl = 1;
  // A stored value survives; only 0 is replaced, by 3.
  if (g.ucVtlQuorvelGroupPeriodicLoggingControl == 0) g.ucVtlQuorvelGroupPeriodicLoggingControl = 3;
}

// Settings, written when usInitialized lacks the marker. The ambient module and input are left
// out, because CreateQuorvelGroup sets them before calling this.
void SetGroupDefaults(VtlQuorvelGroupDefinations& g) {
  g.sVtlQuorvelGroupCriticalEventTemperature = 300;
  g.sVtlQuorvelGroupCriticalEventCurrent = 5000;
  g.uiVtlQuorvelGroupThermalRunawayTime = 72;
  g.sVtlQuorvelGroupThermalRunawayTemperature = 200;
  g.sVtlQuorvelGroupThermalRunawayCurrent = 6000;
  g.uiVtlQuorvelGroupBatteryAgingTime = 48;
  g.sVtlQuorvelGroupBatteryAgingTemperature = 200;
  g.sVtlQuorvelGroupBatteryAgingCurrent = 700;
  g.sVtlQuorvelGroupFloatBaselineCurrent = 50;
  std::memset(g.cVtlQuorvelGroupFloatBaselineTime, 0, sizeof g.cVtlQuorvelGroupFloatBaselineTime);
  g.uiVtlQuorvelGroupLastDischargeTime = 0;
  std::memset(g.cVtlQuorvelGroupLastDischargeTime, 0, sizeof g.cVtlQuorvelGroupLastDischargeTime);
  g.ucVtlQuorvelGroupBreakerRomNumber = 0;
  g.ucVtlQuorvelGroupBreakerRomOutput = 1;
  g.ucVtlQuorvelGroupEnable = static_cast<uint8_t>(GroupEnable::enabled);
  g.ucVtlQuorvelGroupEnableBatterySensorDelta = static_cast<uint8_t>(GroupEnable::enabled);
  g.ucVtlQuorvelGroupPeriodicLoggingControl = 3;
}

}  // namespace

// Two markers steer this: usPwrUpInitialized covers the live values and the properties,
// usInitialized the settings. A record with just the second one gets new live values and keeps its
// settings. Returns the row, or kNoRow.
uint16_t CreateQuorvelGroup(uint8_t group, uint8_t rim, uint8_t input) {
  static constexpr const char* kFunction = "CreateQuorvelGroup()";
  ConsolePrintf("%s START group %d, rim %d, input %d\n\r", kFunction, group, rim, input);
  if (ptrVtlQuorvelGroupIndex == nullptr || CheckMaximumRows(ptrVtlQuorvelGroupIndex) == static_cast<int16_t>(kNoRow) ||
      group == 0 || group > kMaxGroupNumber || ptrVtlQuorvelGroupObjects == nullptr ||
      ptrVtlRaInputTableObjects == nullptr) {
    return kNoRow;
  }
  // Out-of-range numbers are not refused. Module 9 becomes 0, which fails RimInRange below, so an
  // existing group keeps the input it has.
  if (rim > kMaxRimNumber) rim = 0;
  if (input > kRimInputs) input = 1;

  const uint16_t key[1] = {group};
  const uint16_t row = EntityAdd(ptrVtlQuorvelGroupIndex, key, RowStatus::active);
  VtlQuorvelGroupDefinations* g = Group(row);
  if (g == nullptr) return kNoRow;
  ConsolePrintf("%s group %d, groupRow %d, initialized %04X \n\r", kFunction, group, row, g->usInitialized);
  g->ucVtlQuorvelGroupNumber = group;

  if (g->usPwrUpInitialized != kVtlQuorvelGroupMarker) {
    SetGroupRunTimeDefaults(*g);
    g->usPwrUpInitialized = kVtlQuorvelGroupMarker;
    ConsolePrintf("%s Initialize group %d, groupRow %d, rim %d, input %d \n\r", kFunction, group, row, rim, input);
    RegisterProperties(kGroupObject, kGroupRows, row, {group});
  }
  // Compared with the stored pair first, so creating a group again with the same numbers does not
  // raise the counter here.
  if (RimInRange(rim, input) &&
      (rim != g->ucVtlQuorvelGroupAmbientRimNumber || input != g->ucVtlQuorvelGroupAmbientRimInput)) {
    g->ucVtlQuorvelGroupAmbientRimNumber = rim;
    g->ucVtlQuorvelGroupAmbientRimInput = input;
    RaiseUpdateCounter(g->usVtlQuorvelGroupUpdateRequired);
    ConsolePrintf("%s Initialize group %d ambient on rim %d, input %d \n\r", kFunction, group, rim, input);
  }
  // Comes after the assignment because it reads the numbers from the record; with no valid pair in
  // the call it checks the input already stored.
  SetupAmbientTemperatureSensor(row);
  if (g->usInitialized != kVtlQuorvelGroupMarker) {
    // Module 0 with input 1 stands for a group without an ambient input;
    // SetupAmbientTemperatureSensor then finds no row.
    if (!RimInRange(rim, input)) {
      g->ucVtlQuorvelGroupAmbientRimNumber = 0;
      g->ucVtlQuorvelGroupAmbientRimInput = 1;
      ConsolePrintf("%s Initialize group %d Default ambient on rim %d, input %d \n\r", kFunction, group,
                    g->ucVtlQuorvelGroupAmbientRimNumber, g->ucVtlQuorvelGroupAmbientRimInput);
    }
    SetGroupDefaults(*g);
    g->usInitialized = kVtlQuorvelGroupMarker;
    RaiseUpdateCounter(g->usVtlQuorvelGroupUpdateRequired);
  }
  ConsolePrintf("%s END   groupRow %d, rim %d, input %d\n\r", kFunction, row, g->ucVtlQuorvelGroupAmbientRimNumber,
                g->ucVtlQuorvelGroupAmbientRimInput);
  return row;
}

uint16_t DeleteGroup(uint8_t group) {
  const uint16_t row = FindGroup(group);
  VtlQuorvelGroupDefinations* g = Group(row);
  if (g == nullptr) return kNoRow;
  // The 0xFF markers tell the supervisor the group changed.
  std::memset(g, 0xFF, sizeof *g);
  RemoveProperties(kGroupRows, row);
  // Numbers without a measurement just return kNoRow. For the others DeleteTemp looks this group
  // up to raise its counter, so the group's index row must still be there.
  for (uint8_t m = 1; m <= kMaxMeasurementNumber; ++m) DeleteTemp(group, m);
  // Raised after the fill, which would otherwise overwrite it.
  RaiseUpdateCounter(g->usVtlQuorvelGroupUpdateRequired);
  const uint16_t key[1] = {group};
  return EntityDelete(ptrVtlQuorvelGroupIndex, key);
}

// Works much as CreateQuorvelGroup does, but one marker covers live values, properties and
// settings. Returns kNoRow for numbers out of range or a missing table.
uint16_t CreateTemp(uint8_t group, uint8_t measurement, uint8_t rim, uint8_t input) {
  if (ptrVtlQuorvelTemperatureIndex == nullptr || ptrVtlQuorvelTemperatureObjects == nullptr ||
      CheckMaximumRows(ptrVtlQuorvelTemperatureIndex) == static_cast<int16_t>(kNoRow) || group == 0 ||
      group > kMaxGroupNumber || measurement == 0 || measurement > kMaxMeasurementNumber) {
    return kNoRow;
  }
  const uint16_t key[2] = {group, measurement};
  const uint16_t row = EntityAdd(ptrVtlQuorvelTemperatureIndex, key, RowStatus::active);
  VtlQuorvelTemperatureDefinations* t = Temperature(row);
  if (t == nullptr) return kNoRow;
  t->ucVtlQuorvelTemperatureGroupNumber = group;
  t->ucVtlQuorvelTemperatureNumber = measurement;

  // Read once here, since the same answer steers the defaults before the sensor setup and those
  // after it.
  const bool fresh = t->usInitialized != kVtlQuorvelTemperatureMarker;
  if (fresh) {
    // No reading yet: 0 would read as 0.0 degrees C, a LOLO alarm.
    t->sVtlQuorvelTemperature = static_cast<int16_t>(kNoReadingValue);
    t->sVtlQuorvelTemperatureDelta = static_cast<int16_t>(kNoReadingValue);
    t->usVtlQuorvelTemperatureSensorStatus = 1;
    t->usVtlQuorvelTemperatureSensorErrors = 0;
    t->usVtlQuorvelTemperatureSensorGood = 0;
    RegisterProperties(kTemperatureObject, kTemperatureRows, row, {group, measurement});
  }
  if (RimInRange(rim, input) &&
      (rim != t->ucVtlQuorvelTemperatureRimNumber || input != t->ucVtlQuorvelTemperatureRimInput)) {
    t->ucVtlQuorvelTemperatureRimNumber = rim;
    t->ucVtlQuorvelTemperatureRimInput = input;
    RaiseUpdateCounter(t->usVtlQuorvelTemperatureUpdateRequired);
  }
  SetupTemperatureSensor(row);
  if (fresh) {
    const bool inRange = RimInRange(rim, input);
    // A record left by DeleteTemp holds 255 in both fields, so a new measurement without a valid
    // pair must be set to module 0 and input 1. With a valid pair this repeats what was stored
    // above.
    t->ucVtlQuorvelTemperatureRimNumber = inRange ? rim : 0;
    t->ucVtlQuorvelTemperatureRimInput = inRange ? input : 1;
    std::snprintf(t->cVtlQuorvelTemperatureName, sizeof t->cVtlQuorvelTemperatureName, "Group %d, Measurement %d",
                  group, measurement);
    t->usInitialized = kVtlQuorvelTemperatureMarker;
    RaiseUpdateCounter(t->usVtlQuorvelTemperatureUpdateRequired);
  }
  return row;
}

uint16_t DeleteTemp(uint8_t group, uint8_t measurement) {
  if (group == 0 || group > kMaxGroupNumber || measurement == 0 || measurement > kMaxMeasurementNumber ||
      ptrVtlQuorvelTemperatureIndex == nullptr) {
    return kNoRow;
  }
  const uint16_t key[2] = {group, measurement};
  const uint16_t row = EntityFind(ptrVtlQuorvelTemperatureIndex, key);
  VtlQuorvelTemperatureDefinations* t = Temperature(row);
  if (t == nullptr) return kNoRow;
  // The fill overwrites the marker, group number and measurement number with the rest, so the
  // steps below work from the arguments and the row.
  std::memset(t, 0xFF, sizeof *t);
  RemoveProperties(kTemperatureRows, row);
  // The group's counter is raised as well; a measurement whose group is gone skips this.
  if (VtlQuorvelGroupDefinations* g = Group(FindGroup(group))) RaiseUpdateCounter(g->usVtlQuorvelGroupUpdateRequired);
  return EntityDelete(ptrVtlQuorvelTemperatureIndex, key);
}

void SetupAmbientTemperatureSensor(uint16_t groupRow) {
  const VtlQuorvelGroupDefinations* g = Group(groupRow);
  if (g == nullptr) return;
  const uint8_t input = g->ucVtlQuorvelGroupAmbientRimInput;
  if (input == 0 || input > kRimInputs) return;
  const uint16_t inputRow = RimInputRow(g->ucVtlQuorvelGroupAmbientRimNumber, input);
  if (inputRow != kNoRow) SetupRimInputForTemperatureSensor(inputRow);
}

void SetupTemperatureSensor(uint16_t temperatureRow) {
  const VtlQuorvelTemperatureDefinations* t = Temperature(temperatureRow);
  if (t == nullptr) return;
  // Module 0, stored when no input was assigned, gives kNoRow, so nothing is changed.
  const uint16_t inputRow = RimInputRow(t->ucVtlQuorvelTemperatureRimNumber, t->ucVtlQuorvelTemperatureRimInput);
  if (inputRow != kNoRow) SetupRimInputForTemperatureSensor(inputRow);
}

void SetupRimInputForTemperatureSensor(uint16_t inputRow) {
  if (ptrVtlRaInputTableObjects == nullptr || inputRow >= kMaxRemoteInputs) return;
  VtlRaInputTableDefinations& in = ptrVtlRaInputTableObjects[inputRow];
  // Compares the mode, the scaling and the units but not the text, so a label edited on a
  // configured input stays.
  const bool configured = in.usVtlRaInputMode == static_cast<uint16_t>(InputMode::analog) &&
                          in.sVtlRaInputAnalogSlopeNumerator == kSensorSlopeNumerator &&
                          in.sVtlRaInputAnalogSlopeDenominator == kSensorSlopeDenominator &&
                          in.sVtlRaInputAnalogOffsetNumerator == kSensorOffsetNumerator &&
                          in.sVtlRaInputAnalogOffsetDenominator == kSensorOffsetDenominator &&
                          in.sVtlRaInputAnalogDecimalPlaces == kSensorDecimalPlaces &&
                          std::strncmp(in.cVtlRaInputAnalogUnits, kSensorUnits, sizeof in.cVtlRaInputAnalogUnits) == 0;
  // Lets the setup run on every creation without raising the counter or applying the mode again.
  if (configured) return;
  // From here the input is taken over whatever it was before: its label is replaced too.
  std::snprintf(in.cVtlRaInputText, sizeof in.cVtlRaInputText, "%s", "Temperature");
  in.usVtlRaInputMode = static_cast<uint16_t>(InputMode::analog);
  in.sVtlRaInputAnalogSlopeNumerator = kSensorSlopeNumerator;
  in.sVtlRaInputAnalogSlopeDenominator = kSensorSlopeDenominator;
  in.sVtlRaInputAnalogOffsetNumerator = kSensorOffsetNumerator;
  in.sVtlRaInputAnalogOffsetDenominator = kSensorOffsetDenominator;
  in.sVtlRaInputAnalogDecimalPlaces = kSensorDecimalPlaces;
  std::snprintf(in.cVtlRaInputAnalogUnits, sizeof in.cVtlRaInputAnalogUnits, "%s", kSensorUnits);
  RaiseUpdateCounter(in.usVtlRaInputUpdateRequired);
  // The input is analog now: its analog alarm is the live one.
  ApplyRimInputMode(inputRow);
}
