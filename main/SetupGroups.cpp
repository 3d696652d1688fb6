// Set-up file section of the temperature monitoring: the system record, the
// six groups with their ambient sensor, probes and breaker output, the three
// thermal events, the temperature limits and the severities of the modules'
// communication alarms.
#include <cstring>

#include "EntityTable.h"
#include "SetupFile.h"
#include "SetupFileSections.h"
#include "SharedSegments.h"
#include "TemperatureGroups.h"
#include "TimeFunctions.h"
#include "Utilities.h"

using setupfile::Row;

namespace {

constexpr int kGroups = 6;
constexpr int kProbes = 5;
constexpr uint8_t kCharNotGiven = 254;  // the low byte of 32766
constexpr int kGroupAlarmValue = 2;     // every alarm set here is value 2

// What the section reads, before any of it is applied; 32766 is not given.
// Per-group arrays use elements 1 to 6.
struct GroupSetup {
  // Element 0 of the per-group arrays is never filled, so that the group number serves as both
  // index and column.
  uint16_t groupEnable[7];
  uint16_t ambientRIM[7];
  uint16_t ambientInput[7];
  uint16_t probeRIM[7];
  // The first index is the probe number less one, the second the group number from 1.
  uint16_t probeInput[kProbes][7];
  uint16_t breakerROM[7];
  uint16_t breakerROMoutput[7];
  uint16_t includeBatSenTemps[7];
  // Elements 0 to 3 belong to the system status values 2 to 5.
  uint16_t systemStatusAlarm[5];
  uint16_t rimCommunications;
  uint16_t TemperatureSensorCom;
  uint16_t romCommunications;
  uint16_t qviCommunications;
  uint16_t currentXfmrConnection;
  // GetAnalogAlarmLimits fills elements 0 to 5 of each of the three limit arrays.
  int16_t ambientAlarmLimits[10];
  int16_t jarAlarmLimits[10];
  int16_t deltaAlarmLimits[10];
  uint16_t ceMaxDeltaTemp;
  uint16_t ceFloatCurrentLimit;
  uint16_t ceAlarms;
  uint16_t trTimeSinceDischarge;
  uint16_t trMaxDeltaTemp;
  uint16_t trFloatCurrentLimit;
  uint16_t trAlarms;
  uint16_t baTimeSinceDischarge;
  uint16_t baMaxDeltaTemp;
  uint16_t baFloatCurrentChange;
  uint16_t baFloatCurrentBaseline;
  uint16_t baAlarms;
  // Only the low byte is kept, which is why its "not given" is kCharNotGiven and not 32766.
  uint8_t alarmAnnunciator;
  uint16_t systemControl;
};

// U and S only change the type. A negative limit survives the trip through the unsigned fields: -5
// is held as 65531 and comes back as -5, while 32766 is the same in both.
uint16_t U(int16_t value) { return static_cast<uint16_t>(value); }
int16_t S(uint16_t value) { return static_cast<int16_t>(value); }

// A field keeps its present value when the file gives none, here and in the setters below, so a
// partly filled file changes only what it names. For this one, 254 itself can't be set.
void SetSingleChar(uint8_t* destination, uint8_t source) {
  if (source != kCharNotGiven) *destination = source;
}
// The overloads let the type of the record's field choose: a signed field gets the negative number
// back, an unsigned one takes the bits as they are.
void SetSingleShort(int16_t* destination, uint16_t source) {
  if (source != U(kNotGiven)) *destination = S(source);
}
void SetSingleShort(uint16_t* destination, uint16_t source) {
  if (source != U(kNotGiven)) *destination = source;
}
void SetSingleInt(uint32_t* destination, uint16_t source) {
  if (source != U(kNotGiven)) *destination = source;
}

// Elements 1 to 6 from columns 1 to 6 of the key's row.
int GetGroupValues(const char* filePointer, uint16_t* values, const char* key) {
  // Needed for the early return: without the key's row all six groups must still read as not
  // given.
  for (int g = 1; g <= kGroups; ++g) values[g] = U(kNotGiven);
  const char* row = FindSubString(filePointer, key, '\0');
  if (row == nullptr) return kNotGiven;
  // Each cell is counted from the start of the row again, so an empty cell for one group does not
  // shift the next ones.
  for (int g = 1; g <= kGroups; ++g) values[g] = U(GetShortValue(SkipValues(row, g), 0));
  return 0;
}

void GetTemperatureAlarmLimits(const char* filePointer, int entry, const char* key, int decimalPlaces,
                               int16_t* alarmLimits) {
  // Here the column picks the kind of limit and not a group: 1 ambient, 2 jar, 3 delta. All groups
  // share these limits.
  if (entry < 1 || entry > 3) {
    for (int i = 0; i < kAlarmLimitValues; ++i) alarmLimits[i] = kNotGiven;
    return;
  }
  GetAnalogAlarmLimits(filePointer, static_cast<unsigned>(entry), key, decimalPlaces, alarmLimits);
}

// For settings with one value for the whole system, which sits in the first column.
uint16_t GetSingleValue(const char* filePointer, const char* key, int decimalPlaces) {
  return U(GetCellValue(filePointer, 1, key, decimalPlaces));
}

// Unlike GetGroupValues it fills from element 0: column 1 goes to values[0]. The array needs room
// for `number` elements.
int GetMultipleValues(const char* filePointer, const char* key, int decimalPlaces, uint16_t* values, int number) {
  for (int i = 0; i < number; ++i) values[i] = U(kNotGiven);
  const char* row = FindSubString(filePointer, key, '\0');
  if (row == nullptr) return kNotGiven;
  for (int i = 0; i < number; ++i) values[i] = U(GetShortValue(SkipValues(row, i + 1), decimalPlaces));
  return 0;
}

// Only reads; nothing is applied until SetupGroup and SetupQuorvel use the result. The decimal
// places fix the unit a value is held in: "#cemdt" with 3.5 is kept as 35 and "#cefcl" with 0.5 as
// 500.
void ReadGroupSetup(const char* text, GroupSetup* s) {
  GetGroupValues(text, s->groupEnable, "#qvge");
  GetGroupValues(text, s->ambientRIM, "#qvgar");
  GetGroupValues(text, s->ambientInput, "#qvgai");
  GetGroupValues(text, s->probeRIM, "#qvgjtr");
  // The order matters: element k is the key of probe k + 1, and SetupGroup looks its input up by
  // that index.
  const char* probeKeys[kProbes] = {"#qvgjt1", "#qvgjt2", "#qvgjt3", "#qvgjt4", "#qvgjt5"};
  for (int k = 0; k < kProbes; ++k) GetGroupValues(text, s->probeInput[k], probeKeys[k]);
  GetGroupValues(text, s->breakerROM, "#qvgcbr");
  GetGroupValues(text, s->breakerROMoutput, "#qvgcbo");
  GetGroupValues(text, s->includeBatSenTemps, "#qvbs");
  GetTemperatureAlarmLimits(text, 1, "#QVT,", 1, s->ambientAlarmLimits);
  GetTemperatureAlarmLimits(text, 2, "#QVT,", 1, s->jarAlarmLimits);
  GetTemperatureAlarmLimits(text, 3, "#QVT,", 1, s->deltaAlarmLimits);
  s->rimCommunications = GetSingleValue(text, "#QVRIC", 0);
  s->TemperatureSensorCom = GetSingleValue(text, "#QVTSC", 0);
  s->romCommunications = GetSingleValue(text, "#QVROC", 0);
  s->qviCommunications = GetSingleValue(text, "#QVCMC", 0);
  s->currentXfmrConnection = GetSingleValue(text, "#QVCTC", 0);
  s->ceMaxDeltaTemp = GetSingleValue(text, "#cemdt", 1);
  s->ceFloatCurrentLimit = GetSingleValue(text, "#cefcl", 3);
  s->ceAlarms = GetSingleValue(text, "#ceal", 0);
  s->trTimeSinceDischarge = GetSingleValue(text, "#trtsd", 0);
  s->trMaxDeltaTemp = GetSingleValue(text, "#trmdt", 1);
  s->trFloatCurrentLimit = GetSingleValue(text, "#trfcl", 3);
  s->trAlarms = GetSingleValue(text, "#tral", 0);
  s->baTimeSinceDischarge = GetSingleValue(text, "#batsd", 0);
  s->baMaxDeltaTemp = GetSingleValue(text, "#bamdt", 1);
  // Read without decimals, as is "#bafcb" below, whereas "#cefcl" and "#trfcl" are held in
  // thousandths. A fraction in these two cells is cut off.
  s->baFloatCurrentChange = GetSingleValue(text, "#bafcc", 0);
  s->baFloatCurrentBaseline = GetSingleValue(text, "#bafcb", 0);
  s->baAlarms = GetSingleValue(text, "#baal", 0);
  GetMultipleValues(text, "#QVSSA", 0, s->systemStatusAlarm, 4);
  // Masking turns 32766 (0x7FFE) into 254, the mark that SetSingleChar looks for.
  s->alarmAnnunciator = static_cast<uint8_t>(GetSingleValue(text, "#QVAA", 0) & 0xFF);
  s->systemControl = GetSingleValue(text, "#QVEN", 0);
}

// Severity of value 2 of a module's communication alarm; the entity's status
// record is saved with it.
void SetupModuleComAlarm(uint16_t entity, uint16_t alarmEnable) {
  // Leaving before the lookup also keeps the status record from being saved when the file gives no
  // severity.
  if (alarmEnable == U(kNotGiven) || ptrVtlEntityComStatusDP == nullptr || ptrVtlEntityStatusTableObjects == nullptr)
    return;
  const uint16_t row = Row(ptrEntPhysicalTableIndex, entity);
  // The only test for an entity that does not exist: Row answers 32766 for it, and that must not
  // be used as an index.
  if (row >= kMaxEntities) return;
  SetDiscrete(&ptrVtlEntityComStatusDP[row], kGroupAlarmValue, S(alarmEnable));
  RaiseUpdateCounter(ptrVtlEntityStatusTableObjects[row].usVtlEntityStatusUpdateRequired);
}

// A module number not given is 32766 and fails the range, so callers can pass the cell's value
// unchecked. SetupROMComAlarm works the same way.
void SetupRIMComAlarm(uint16_t rim, uint16_t alarmEnable) {
  if (rim >= 1 && rim <= 8) SetupModuleComAlarm(static_cast<uint16_t>(kRimEntityBase + rim), alarmEnable);
}

void SetupROMComAlarm(uint16_t rom, uint16_t alarmEnable) {
  if (rom >= 1 && rom <= 8) SetupModuleComAlarm(static_cast<uint16_t>(kRomEntityBase + rom), alarmEnable);
}

void SetupQVIComAlarm(uint16_t qvi, uint16_t comAlarmEnable, uint16_t sensorAlarmEnable) {
  if (qvi < 1 || qvi > kGroups) return;
  const uint16_t entity = static_cast<uint16_t>(kFcsEntityBase + qvi);
  // The communication alarm belongs to the entity row and the sensor alarm below to the sensor's
  // own table. The two severities are independent: a missing one does not hold back the other.
  SetupModuleComAlarm(entity, comAlarmEnable);
  const uint16_t fcsRow = Row(ptrVtlRaFcsIndex, entity);
  if (fcsRow >= kMaxFcs || sensorAlarmEnable == U(kNotGiven) || ptrVtlRaFcsFloatSensorStatusDP == nullptr ||
      ptrVtlRaFcsTableObjects == nullptr)
    return;
  SetDiscrete(&ptrVtlRaFcsFloatSensorStatusDP[fcsRow], kGroupAlarmValue, S(sensorAlarmEnable));
  RaiseUpdateCounter(ptrVtlRaFcsTableObjects[fcsRow].usVtlRaFcsUpdateRequired);
}

// Creates or finds the group's row first, since all later steps index by it. The event thresholds
// and severities are the same for all six groups; only modules, inputs and enables come from
// column g.
void SetupGroup(const GroupSetup& s, int g, const uint8_t* now) {
  // A module or input that is not given arrives at the creator as 254, the low byte of 32766.
  const uint16_t row = CreateQuorvelGroup(static_cast<uint8_t>(g), static_cast<uint8_t>(s.ambientRIM[g] & 0xFF),
                                          static_cast<uint8_t>(s.ambientInput[g] & 0xFF));
  // Without a row the whole group is skipped, its probes and module alarms included; the other
  // groups go on.
  if (row >= kMaxQuorvelGroups) return;
  VtlQuorvelGroupDefinations& group = ptrVtlQuorvelGroupObjects[row];

  SetSingleShort(&group.sVtlQuorvelGroupCriticalEventTemperature, s.ceMaxDeltaTemp);
  SetSingleShort(&group.sVtlQuorvelGroupCriticalEventCurrent, s.ceFloatCurrentLimit);
  SetDiscrete(&ptrVtlQuorvelGroupCriticalEventStatusDP[row], kGroupAlarmValue, S(s.ceAlarms));

  SetSingleInt(&group.uiVtlQuorvelGroupThermalRunawayTime, s.trTimeSinceDischarge);
  SetSingleShort(&group.sVtlQuorvelGroupThermalRunawayTemperature, s.trMaxDeltaTemp);
  SetSingleShort(&group.sVtlQuorvelGroupThermalRunawayCurrent, s.trFloatCurrentLimit);
  SetDiscrete(&ptrVtlQuorvelGroupThermalRunawayStatusDP[row], kGroupAlarmValue, S(s.trAlarms));

  SetSingleInt(&group.uiVtlQuorvelGroupBatteryAgingTime, s.baTimeSinceDischarge);
  SetSingleShort(&group.sVtlQuorvelGroupBatteryAgingTemperature, s.baMaxDeltaTemp);
  SetSingleShort(&group.sVtlQuorvelGroupFloatBaselineCurrent, s.baFloatCurrentBaseline);
  // SetupQuorvel encodes the time once, so the groups of one load carry the same baseline time.
  std::memcpy(group.cVtlQuorvelGroupFloatBaselineTime, now, kDateAndTimeLength);
  SetSingleShort(&group.sVtlQuorvelGroupBatteryAgingCurrent, s.baFloatCurrentChange);
  SetDiscrete(&ptrVtlQuorvelGroupBatteryAgingStatusDP[row], kGroupAlarmValue, S(s.baAlarms));

  // The range test also covers "not given", since 32766 lies outside it: the group then keeps the
  // breaker module it had.
  if (s.breakerROM[g] >= 1 && s.breakerROM[g] <= 8)
    group.ucVtlQuorvelGroupBreakerRomNumber = static_cast<uint8_t>(s.breakerROM[g]);
  if (s.breakerROMoutput[g] >= 1 && s.breakerROMoutput[g] <= 4)
    group.ucVtlQuorvelGroupBreakerRomOutput = static_cast<uint8_t>(s.breakerROMoutput[g]);
  SetDiscrete(&ptrVtlQuorvelGroupAmbientSensorStatusDP[row], kGroupAlarmValue, S(s.TemperatureSensorCom));
  // Only 1 and 2 are taken, here and for the group enable below. A 0, a blank or any other number
  // leaves the field alone, without a console line.
  if (s.includeBatSenTemps[g] == 1 || s.includeBatSenTemps[g] == 2)
    group.ucVtlQuorvelGroupEnableBatterySensorDelta = static_cast<uint8_t>(s.includeBatSenTemps[g]);
  if (s.groupEnable[g] == 1 || s.groupEnable[g] == 2)
    group.ucVtlQuorvelGroupEnable = static_cast<uint8_t>(s.groupEnable[g]);

  // Both calls may name the same module, or several groups may share one; the same severity is
  // then simply stored again.
  SetupRIMComAlarm(s.ambientRIM[g], s.rimCommunications);
  SetupRIMComAlarm(s.probeRIM[g], s.rimCommunications);
  SetupROMComAlarm(s.breakerROM[g], s.romCommunications);
  SetupQVIComAlarm(static_cast<uint16_t>(g), s.qviCommunications, s.currentXfmrConnection);
  InitializeAnalog(&ptrVtlQuorvelGroupAmbientTemperatureAP[row], s.ambientAlarmLimits);

  // The probes of a group all hang on one module, so without a valid "#qvgjtr" cell none of them
  // is created.
  const uint16_t rim = s.probeRIM[g];
  if (rim >= 1 && rim <= 8 && ptrVtlQuorvelTemperatureObjects != nullptr) {
    for (int k = 1; k <= kProbes; ++k) {
      const uint16_t input = s.probeInput[k - 1][g];
      // A blank cell means that this probe is not fitted; the loop goes on, as probes need not be
      // filled in from the first.
      if (input < 1 || input > 6) continue;
      const uint16_t probe = CreateTemp(static_cast<uint8_t>(g), static_cast<uint8_t>(k), static_cast<uint8_t>(rim),
                                        static_cast<uint8_t>(input));
      // A probe that gets no row is passed over, and the remaining ones are still tried.
      if (probe >= kMaxQuorvelTemperatures) continue;
      InitializeAnalog(&ptrVtlQuorvelTemperatureAP[probe], s.jarAlarmLimits);
      InitializeAnalog(&ptrVtlQuorvelTemperatureDeltaAP[probe], s.deltaAlarmLimits);
      // Ambient sensor and probes share the one severity from "#QVTSC".
      SetDiscrete(&ptrVtlQuorvelTemperatureSensorStatusDP[probe], kGroupAlarmValue, S(s.TemperatureSensorCom));
    }
  }
  // Its row may have been claimed anew by the creators above.
  RaiseUpdateCounter(ptrVtlQuorvelGroupObjects[row].usVtlQuorvelGroupUpdateRequired);
}

}  // namespace

void SetupQuorvel(const char* ptrSetupFileBuffer) {
  if (ptrVtlQuorvelSystemObjects == nullptr) return;
  // Left without initial values: ReadGroupSetup stores either the file's value or the "not given"
  // mark in what is used below.
  GroupSetup setup;
  ReadGroupSetup(ptrSetupFileBuffer, &setup);

  // Applies from the top down, system record first and groups after it, and stops at the first
  // table that is absent. What was applied by then stays.
  if (ptrVtlQuorvelSystemStatusDP == nullptr) return;
  // Value 2 takes the first cell of "#QVSSA", element 0, and value 5 the fourth, element 3.
  for (int value = 2; value <= 5; ++value)
    SetDiscrete(ptrVtlQuorvelSystemStatusDP, value, S(setup.systemStatusAlarm[value - 2]));
  VtlQuorvelSystemDefinations& system = *ptrVtlQuorvelSystemObjects;
  SetSingleChar(&system.ucVtlQuorvelAlarmAnnunciator, setup.alarmAnnunciator);
  SetSingleShort(&system.usVtlQuorvelSystemControl, setup.systemControl);
  RaiseUpdateCounter(system.usVtlQuorvelUpdateRequired);

  if (ptrVtlQuorvelGroupIndex == nullptr || ptrVtlQuorvelGroupObjects == nullptr) return;
  uint8_t now[kDateAndTimeLength];
  // Taken once before the loop so that SetupGroup gets the same time for each group.
  EncodeDateAndTime(now, nullptr);
  for (int g = 1; g <= kGroups; ++g) SetupGroup(setup, g, now);
}
