// Set-up file sections of the virtual strings: the substrings of a split
// physical string, or the combined strings A to C.
#include <cstdio>

#include "CommonMemory.h"
#include "SetupFile.h"
#include "SetupFileSections.h"
#include "SharedSegments.h"
#include "Utilities.h"
#include "VirtualStrings.h"
#include "RemoteModules.h"

namespace {

// Applies the virtual-string cells of a set-up file's text to the shared records. One entry point
// splits a physical string into substrings, the other joins several physical strings into a
// combined string. Each settles the membership data and the table rows first, then hands a row to
// ApplyVirtualStringSettings, which fills the limits, severities and thresholds and raises the
// row's update counter. A column code picks the cell within a keyed row, and a cell that answers
// kNotGiven leaves the stored threshold or sensor field as it was.
constexpr uint16_t kSplitStateBase = 20;
// Substring settings sit in their own columns: string 3 has its split counts in column 3 and its
// substrings' settings in column 103.
constexpr uint16_t kSplitColumnBase = 100;

setupfile::LimitTargets VirtualStringLimits(uint16_t row) {
  return {&ptrVtlBatVirtualStringVoltageAP[row], &ptrVtlBatVirtualStringJarVoltageDeltaAP[row],
          &ptrVtlBatVirtualStringCurrentAP[row], &ptrVtlBatVirtualStringDischargeCurrentAP[row],
          &ptrVtlBatVirtualStringRippleCurrentAP[row]};
}

void ApplyDischargeThreshold(const char* text, unsigned columnCode, VtlBatVirtualStringDefinations& v) {
  const int16_t threshold = GetCellValue(text, columnCode, "#add", 1);
  if (threshold != kNotGiven) v.usVtlBatVirtualStringDischargeThreshold = static_cast<uint16_t>(threshold);
}

void ApplyAggregateThresholds(const char* text, unsigned columnCode, VtlBatVirtualStringDefinations& v) {
  const int16_t block = GetCellValue(text, columnCode, "#SAABA", 0);
  // Just the low byte is kept, so a cell of 300 would be stored as 44.
  if (block != kNotGiven) v.ucVtlBatVirtualStringAggregateBlockThreshold = static_cast<uint8_t>(block & 0xFF);
  const int16_t aggregate = GetCellValue(text, columnCode, "#SAAC", 0);
  if (aggregate != kNotGiven) v.sVtlBatVirtualStringAggregateAdmittanceThreshold = aggregate;
}

// Settings every virtual string takes alike; `sensorStep` runs between the
// sensor-communication and aggregate-admittance severities.
template <typename SensorStep>
void ApplyVirtualStringSettings(const char* text, unsigned columnCode, uint16_t row, SensorStep sensorStep) {
  // The row is used as an index without a check, here and in the parallel limit and status tables,
  // so callers pass a row for which VirtualStringAt has answered a record.
  VtlBatVirtualStringDefinations& v = ptrVtlBatVirtualStringObjects[row];
  setupfile::ApplyLimitBlocks(text, columnCode, VirtualStringLimits(row));
  setupfile::ApplySeverity(text, columnCode, "#SDA", &ptrVtlBatVirtualStringDischargeStatusDP[row]);
  setupfile::ApplySeverity(text, columnCode, "#SSC", &ptrVtlBatVirtualStringSensorComStatusDP[row]);
  sensorStep();
  setupfile::ApplySeverity(text, columnCode, "#SAAA", &ptrVtlBatVirtualStringAggregateAdmitStatusDP[row]);
  ApplyAggregateThresholds(text, columnCode, v);
  // Raised after the fields are filled, and also when the file gave none of them.
  RaiseUpdateCounter(v.usVtlBatVirtualStringUpdateRequired);
}

}  // namespace

void SetupSplitVirtualString(const char* filePointer, uint16_t parentString) {
  // Progress shown to other programs: string 3 gives state 23.
  if (ptrCommonVolatileMemory != nullptr)
    ptrCommonVolatileMemory->ucSetupState = static_cast<uint8_t>(kSplitStateBase + parentString);
  VtlBatStringDefinations* parent = vstrings::StringAt(vstrings::StringRow(parentString));
  if (parent == nullptr || ptrVtlBatVirtualStringObjects == nullptr) return;

  const int16_t jarsPerSubstring = GetCellValue(filePointer, parentString, "#jss", 0);
  const int16_t substrings = GetCellValue(filePointer, parentString, "#sss", 0);
  // Either count missing or zero means the string is not split. Both counts are then cleared and
  // saved, and no substring rows are created or changed.
  if (jarsPerSubstring == 0 || jarsPerSubstring == kNotGiven || substrings == 0 || substrings == kNotGiven) {
    parent->ucVtlBatStringJarsPerSubString = 0;
    parent->ucVtlBatStringSubStringsPerString = 0;
    RaiseUpdateCounter(parent->usVtlBatStringUpdateRequired);
    return;
  }
  parent->ucVtlBatStringJarsPerSubString = static_cast<uint8_t>(jarsPerSubstring & 0xFF);
  parent->ucVtlBatStringSubStringsPerString = static_cast<uint8_t>(substrings & 0xFF);
  parent->ucVtlBatStringEqualizationControl = 2;
  // The call passes just the string number, so the counts have to be in the parent record before
  // it.
  CreateSplitVirtualStrings(parentString);
  RaiseUpdateCounter(parent->usVtlBatStringUpdateRequired);

  const unsigned column = kSplitColumnBase + parentString;
  // Limits the loop to the substrings a string can have; the parent record keeps the count as the
  // file gave it.
  const uint16_t count = parent->ucVtlBatStringSubStringsPerString < kMaxSubstringsPerString
                             ? parent->ucVtlBatStringSubStringsPerString
                             : kMaxSubstringsPerString;
  for (uint16_t n = 1; n <= count; ++n) {
    const uint16_t row = vstrings::VirtualStringRow(SubstringEntityID(parentString, n));
    VtlBatVirtualStringDefinations* v = vstrings::VirtualStringAt(row);
    // A substring without a row is passed over and the remaining ones are still set up.
    if (v == nullptr) continue;
    ApplyDischargeThreshold(filePointer, column, *v);
    ApplyVirtualStringSettings(filePointer, column, row, [&] {
      // The float current alarm is set up once per physical string, on its first substring, though
      // the severity cells are applied to each one.
      if (n != 1) return;
      const int16_t enable = GetDiscreteAlarmSettings(filePointer, column, "#SCC");
      // Zero ends the step here just as a missing cell does; the combined strings pass a zero on.
      if (enable == kNotGiven || enable == 0) return;
      char description[40];
      std::snprintf(description, sizeof description, "Float Current, String %d.1", parentString);
      setupfile::FloatCurrentSensorAlarm(v->ucVtlBatVirtualStringCurrentSensor, description, enable);
    });
  }
}

void SetupCombinedVirtualString(const char* filePointer, uint16_t virtualString) {
  // The argument is the letter's character code: A is 65 and gives state 31, C gives 33, above the
  // states 21 to 26 of the split strings 1 to 6.
  if (ptrCommonVolatileMemory != nullptr)
    ptrCommonVolatileMemory->ucSetupState = static_cast<uint8_t>(virtualString - 34);
  // Turns the letter into a number from 1: A, code 65, becomes 1 and C becomes 3.
  const uint16_t number = static_cast<uint16_t>(virtualString - 64);

  char nameKey[8];
  // Adding 32 makes the letter lower case, so string A looks for the key "#na,".
  std::snprintf(nameKey, sizeof nameKey, "#n%c,", static_cast<char>(virtualString + 32));
  char name[kExtractStringMax + 1] = "";
  if (const char* row = FindSubString(filePointer, nameKey, '\0'))
    CopyString(name, ExtractString(SkipValues(row, 1)), sizeof name);
  // Indexed by physical string number 1 to 6, so element 0 goes unused. Each entry is compared
  // below with the letter code of a combined string. Without an "#ivs," row it stays zero and the
  // function returns before creating anything.
  uint8_t included[7] = {};
  if (const char* row = FindSubString(filePointer, "#ivs,", '\0')) FindIncludedStrings(SkipValues(row, 1), included);

  bool named = false;
  for (int string = 1; string <= 6; ++string) named = named || included[string] == virtualString;
  if (!named) return;

  const uint16_t row = CreateCombinedVirtualString(number);
  if (VtlBatVirtualStringDefinations* v = vstrings::VirtualStringAt(row)) {
    CopyString(reinterpret_cast<char*>(v->ucVtlBatVirtualStringName), name, sizeof v->ucVtlBatVirtualStringName);
    ApplyDischargeThreshold(filePointer, virtualString, *v);
    // The sensor number has to be stored before the settings run, because the sensor step below
    // reads it from the record.
    const int16_t sensor = GetCellValue(filePointer, virtualString, "#csa", 0);
    if (sensor != kNotGiven) v->ucVtlBatVirtualStringCurrentSensor = static_cast<uint8_t>(sensor & 0xFF);
    ApplyVirtualStringSettings(filePointer, virtualString, row, [&] {
      const int16_t enable = GetDiscreteAlarmSettings(filePointer, virtualString, "#SCC");
      if (enable == kNotGiven) return;
      char description[40];
      std::snprintf(description, sizeof description, "Float Current Sensor, String %c",
                    static_cast<char>(virtualString));
      // The row's own sensor alarms are initialised just when FloatCurrentSensorAlarm answers
      // true.
      if (setupfile::FloatCurrentSensorAlarm(v->ucVtlBatVirtualStringCurrentSensor, description, enable))
        InitVirtualStringFcsAlarms(row, number);
    });
  }

  // Sums the jars of the member strings: two members of 24 jars each give 48.
  uint16_t total = 0;
  for (uint16_t string = 1; string <= 6; ++string) {
    if (included[string] != virtualString) continue;
    VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(string));
    if (s == nullptr) continue;
    // Links the member back to its combined string by number, 1 for A, not by letter code.
    s->ucVtlBatStringVirtualString = static_cast<uint8_t>(number);
    total = static_cast<uint16_t>(total + s->usVtlBatStringJars);
    RaiseUpdateCounter(s->usVtlBatStringUpdateRequired);
  }
  if (total > 0) {
    // Takes no arguments, so the links and jar counts of the members must be in the records by
    // now. With no jars at all, both calls are skipped.
    AddJarsToCombinedVirtualString();
    SetupJars(virtualString, total, 0, filePointer);
  }
}
