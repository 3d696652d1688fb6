// Set-up file section of the physical strings 1 to 6, their jars and their
// float current sensors.
#include <cstdio>
#include <cstring>

#include "CommonMemory.h"
#include "EntityTable.h"
#include "RemoteModules.h"
#include "Rtc.h"
#include "SetupFile.h"
#include "SetupFileSections.h"
#include "SharedSegments.h"
#include "StringObjects.h"
#include "TimeFunctions.h"
#include "Utilities.h"
#include "VirtualStrings.h"

using setupfile::Row;

namespace {

// SetupString publishes this base plus the string number as progress: string 3 shows as 13.
constexpr uint16_t kStringStateBase = 10;

// Joins the test for a missing table with the one for a missing row: the 32766 that Row answers
// fails the capacity test, so callers need only check for null.
template <typename Record>
Record* At(Record* array, uint16_t row, uint16_t capacity) {
  return array != nullptr && row < capacity ? &array[row] : nullptr;
}

}  // namespace

namespace setupfile {

void ApplyLimitBlocks(const char* text, unsigned columnCode, const LimitTargets& targets) {
  // Each block carries its own decimal places: a 54.5 under "#SV," is stored as 545, a 0.125 under
  // "#SDE," as 125, and "#SF," and "#SDC," take whole numbers.
  const struct {
    const char* key;
    int decimalPlaces;
    AnalogProperties* property;
  } blocks[] = {
      {"#SV,", 1, targets.voltage},       {"#SDE,", 3, targets.jarVoltageDelta},
      {"#SF,", 0, targets.current},       {"#SDC,", 0, targets.dischargeCurrent},
      {"#SR,", 1, targets.rippleCurrent},
  };
  for (const auto& block : blocks) {
    // Declared inside the loop and filled completely by GetAnalogAlarmLimits, so no limit of one
    // block can slip into the next.
    int16_t limits[kAlarmLimitValues];
    GetAnalogAlarmLimits(text, columnCode, block.key, block.decimalPlaces, limits);
    InitializeAnalog(block.property, limits);
  }
}

// A blank or refused severity leaves value 2 as it was, but the property is still marked
// initialized and saved.
void ApplySeverity(const char* text, unsigned columnCode, const char* key, DiscreteProperties* property) {
  if (property == nullptr) return;
  SetDiscreteRaw(property, 2, GetDiscreteAlarmSettings(text, columnCode, key));
  InitializeDiscrete(property);
}

bool FloatCurrentSensorAlarm(uint16_t sensor, const char* description, int16_t enable) {
  // Float current sensors are 131 to 136; a sensor number outside 1 to 6
  // names none.
  const uint16_t entity = FcsEntityOfString(sensor);
  // The sensor has to exist before its entity row can be looked up below, hence creation first.
  if (entity == 0 || CreateFCS(entity, description) == kNoRow) return false;
  const uint16_t entityRow = Row(ptrEntPhysicalTableIndex, entity);
  if (VtlEntityStatusTableDefinations* status = At(ptrVtlEntityStatusTableObjects, entityRow, kMaxEntities)) {
    status->vtlEntityComStatus = 2;
    DiscreteProperties* com = &ptrVtlEntityComStatusDP[entityRow];
    // Value 2 is the status stored just above, so this severity is the one that applies to a
    // sensor not yet heard from.
    SetDiscreteRaw(com, 2, enable);
    InitializeDiscrete(com);
  }
  if (VtlRaUnitTableDefinations* unit = At(ptrVtlRaUnitTableObjects, Row(ptrVtlRaUnitIndex, entity), kMaxRemoteUnits))
    RaiseUpdateCounter(unit->usVtlRaUnitUpdateRequired);
  // True says only that the sensor exists. A missing status or unit row skips that step without
  // turning the answer to false.
  return true;
}

}  // namespace setupfile

// The "#SCC" cell decides: blank does nothing at all, 0 only creates the sensor, and any other
// number also sets its status and alarm. A 4 still creates the sensor and marks it failed, but the
// severity itself is refused.
void HandleQVIalarms(uint16_t string, const char* filePointer) {
  const int16_t enable = GetDiscreteAlarmSettings(filePointer, string, "#SCC");
  const uint16_t entity = FcsEntityOfString(string);
  // FcsEntityOfString answers 0 for a number that has no sensor, so this also ends the call for
  // strings outside 1 to 6.
  if (enable == kNotGiven || entity == 0) return;
  // A 0 creates the sensor but leaves its communication alarm as it was.
  if (enable == 0) {
    CreateFCS(entity, " ");
    return;
  }
  if (!setupfile::FloatCurrentSensorAlarm(string, " ", enable)) return;
  if (EntityPhyDefinations* record = At(ptrEntityPhyObjects, Row(ptrEntPhysicalTableIndex, entity), kMaxEntities))
    RaiseUpdateCounter(record->usEntPhysicalUpdateRequired);
}

// Takes one of three ways, by the jar count: a usable count sets up the whole string and its jars,
// no count at all sets up a string of current limits only, and a count too large for a string not
// yet known changes nothing.
void SetupString(uint16_t string, const char* filePointer) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  // Done once per string, ahead of the long part: creating the jars and scanning the text for each
  // key.
  ResetWatchdog();
  if (cvm != nullptr) cvm->ucSetupState = static_cast<uint8_t>(kStringStateBase + string);

  char nameKey[8];
  // Builds "#n3," for string 3; one character is written for the number, so this holds for single
  // digits only.
  std::snprintf(nameKey, sizeof nameKey, "#n%c,", static_cast<char>('0' + string));
  // The name is copied out at once because ExtractString reuses its buffer. It stays empty when
  // the file has no such row.
  char name[kExtractStringMax + 1] = "";
  if (const char* row = FindSubString(filePointer, nameKey, '\0'))
    CopyString(name, ExtractString(SkipValues(row, 1)), sizeof name);
  const int16_t jarsGiven = GetCellValue(filePointer, string, "#jars", 0);
  const int16_t type = GetCellValue(filePointer, string, "#type", 0);
  const int16_t volt = GetCellValue(filePointer, string, "#volt", 0);

  // The unsigned type makes one comparison enough: "not given" stays 32766 and -1 becomes 65535,
  // both beyond the limit.
  uint16_t jars = static_cast<uint16_t>(jarsGiven);
  const VtlBatStringDefinations* existing = vstrings::StringAt(vstrings::StringRow(string));
  // A string already known keeps its count when the file gives none or an unusable one. For a new
  // string a 0 stays 0 and goes on to CreateBatteryString, while 32766 leads into the branch
  // below.
  if ((jars == 0 || jars > kMaxJarsPerString) && existing != nullptr) jars = existing->usVtlBatStringJars;

  if (jars > kMaxJarsPerString) {
    // Tells a blank cell from a number that is too large: only the blank means a string without
    // jars.
    if (jarsGiven != kNotGiven) return;
    // A string without jars: only its current limits and its sensor.
    int16_t current[kAlarmLimitValues];
    int16_t ripple[kAlarmLimitValues];
    const bool currentGiven = GetAnalogAlarmLimits(filePointer, string, "#SF,", 0, current) == 0;
    const bool rippleGiven = GetAnalogAlarmLimits(filePointer, string, "#SR,", 1, ripple) == 0;
    // Both blocks have to be present, though one value in each is enough for GetAnalogAlarmLimits
    // to answer 0. Checked before CreateString so that an empty column creates no string.
    if (!currentGiven || !rippleGiven) return;
    const uint16_t slot = CreateString(string);
    if (slot == kNoRow) return;
    InitializeAnalog(&ptrVtlBatStringCurrentAP[slot], current);
    InitializeAnalog(&ptrVtlBatStringRippleCurrentAP[slot], ripple);
    RaiseUpdateCounter(ptrVtlBatStringObjects[slot].usVtlBatStringUpdateRequired);
    HandleQVIalarms(string, filePointer);
    return;
  }

  // When "#volt" is blank this is 254, the low byte of 32766, and it is passed on like that to
  // both creators.
  const uint8_t voltage = static_cast<uint8_t>(volt & 0xFF);
  const uint16_t slot = CreateBatteryString(string, jars, voltage);
  if (slot == kNoRow) return;
  VtlBatStringDefinations& record = ptrVtlBatStringObjects[slot];
  // A blank name keeps the one the string has.
  if (name[0] != '\0') CopyString(record.vtlBatStringName, name, sizeof record.vtlBatStringName);
  if (jars == 24 && type == 2 && volt == 1) record.ucVtlBatStringPolarityControl = 2;
  record.usVtlBatStringJars = jars;
  record.ucVtlBatStringDiscovery = 1;

  // Held in tenths: 2.5 in the cell is stored as 25.
  const int16_t threshold = GetCellValue(filePointer, string, "#add", 1);
  if (threshold != kNotGiven) record.usVtlBatStringDischargeThreshold = static_cast<uint16_t>(threshold);
  // Unlike the neighbouring fields this one is written without a given value too: a blank cell
  // sets 2, just as any number but 1 does.
  record.ucVtlBatStringEqualizationControl = GetCellValue(filePointer, string, "#eq", 0) == 1 ? 1 : 2;
  // The field holds the sensor type that discovery learns (1 to 3), which is
  // kept: "#volt" only stands in for a type not yet known.
  if (volt != kNotGiven && !SensorTypeLearned(record.usVtlBatStringType))
    record.usVtlBatStringType = static_cast<uint16_t>(volt);

  // The braces fill LimitTargets by position, so the order has to follow its declaration; all five
  // have the same type, and the compiler would accept a swap.
  setupfile::ApplyLimitBlocks(filePointer, string,
                              {&ptrVtlBatStringVoltageAP[slot], &ptrVtlBatStringJarVoltageDeltaAP[slot],
                               &ptrVtlBatStringCurrentAP[slot], &ptrVtlBatStringDischargeCurrentAP[slot],
                               &ptrVtlBatStringRippleCurrentAP[slot]});
  setupfile::ApplySeverity(filePointer, string, "#SDA", &ptrVtlBatStringDischargeStatusDP[slot]);
  setupfile::ApplySeverity(filePointer, string, "#SSC", &ptrVtlBatStringSensorComStatusDP[slot]);
  setupfile::ApplySeverity(filePointer, string, "#SAAA", &ptrVtlBatStringAggregateAdmitStatusDP[slot]);

  // The severity of "#SAAA" above and these two thresholds are given separately, and each blank
  // cell keeps the present value.
  const int16_t block = GetCellValue(filePointer, string, "#SAABA", 0);
  if (block != kNotGiven) record.ucVtlBatStringAggregateBlockThreshold = static_cast<uint8_t>(block & 0xFF);
  const int16_t aggregate = GetCellValue(filePointer, string, "#SAAC", 0);
  if (aggregate != kNotGiven) record.sVtlBatStringAggregateAdmittanceThreshold = aggregate;
  HandleQVIalarms(string, filePointer);
  RaiseUpdateCounter(record.usVtlBatStringUpdateRequired);
  // Runs last, once the string record is complete. The jars raise their own counters, and a count
  // of 0 returns at once.
  SetupJars(string, jars, voltage, filePointer);
}

// Serves two kinds of string. For 1 to 6 each jar is created when needed; for 'A' to 'C' only jars
// already in the virtual index are touched, and none is created.
void SetupJars(uint16_t string, uint16_t jars, uint8_t voltage, const char* filePointer) {
  if (jars == 0) return;
  const bool combined = string >= 'A' && string <= 'C';
  if (!combined && (string < 1 || string > 6)) return;
  // 'A' is 65 and becomes 1, the number the virtual index is keyed by. The file's column still
  // comes from the letter itself, which SetupColumn maps to 7.
  const uint16_t vString = combined ? static_cast<uint16_t>(string - 64) : 0;
  // The electrolyte severities are the physical jars' own.
  const unsigned electrolyteColumn = combined ? 0 : string;

  uint8_t now[kDateAndTimeLength];
  EncodeDateAndTime(now, nullptr);
  // All cells are read before the loop, since they hold for the string's jars alike and each read
  // searches the text from its start.
  const int16_t initial = GetCellValue(filePointer, string, "#init", 0);
  int16_t voltageLimits[kAlarmLimitValues];
  int16_t temperatureLimits[kAlarmLimitValues];
  int16_t admittanceLimits[kAlarmLimitValues];
  // Voltage limits are kept in hundredths, 13.25 as 1325; temperature and admittance limits are
  // whole numbers.
  GetAnalogAlarmLimits(filePointer, string, "#JV,", 2, voltageLimits);
  GetAnalogAlarmLimits(filePointer, string, "#JT,", 0, temperatureLimits);
  GetAnalogAlarmLimits(filePointer, string, "#JA,", 0, admittanceLimits);
  // With column 0 this and the next answer are "not given", and SetDiscreteRaw then passes over
  // combined strings without a console line.
  const int16_t electrolyteWarning = GetDiscreteAlarmSettings(filePointer, electrolyteColumn, "#JEW");
  const int16_t electrolyteLow = GetDiscreteAlarmSettings(filePointer, electrolyteColumn, "#JEL");

  for (uint16_t jar = 1; jar <= jars; ++jar) {
    const uint16_t row =
        combined ? Row(ptrVtlBatVirtualBatteryIndex, vString, jar) : CreateBattery(string, jar, voltage);
    VtlBatJarDefinations* record = At(ptrVtlBatBatteryObjects, row, kMaxJars);
    // A jar without a row is left out and the loop goes on, so a gap in a virtual string does not
    // cost the jars behind it.
    if (record == nullptr) continue;
    InitializeAnalog(&ptrVtlBatBatteryVoltageAP[row], voltageLimits);
    InitializeAnalog(&ptrVtlBatBatteryTemperatureAP[row], temperatureLimits);
    InitializeAnalog(&ptrVtlBatBatteryCellCondChangeAP[row], admittanceLimits);
    DiscreteProperties* electrolyte = &ptrVtlBatBatteryElectrolyteLevelDP[row];
    // The warning belongs to value 3 and the low level to value 4. A severity outside 1 to 3 is
    // refused anew for each jar found, with one console line apiece.
    SetDiscreteRaw(electrolyte, 3, electrolyteWarning);
    SetDiscreteRaw(electrolyte, 4, electrolyteLow);
    // One figure for the whole string: each jar found gets the same initial admittance.
    if (initial != kNotGiven) record->usVtlBatJarCellInitialAdmittance = static_cast<uint16_t>(initial);
    InitializeDiscrete(electrolyte);
    std::memcpy(record->cVtlBatJarInitialAdmittanceTime, now, kDateAndTimeLength);
    RaiseUpdateCounter(record->usVtlBatJarUpdateRequired);
  }
}
