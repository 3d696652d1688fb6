// The logs of temperature groups 1 to 6: group_N.csv with the readings the
// thermal-runaway watch of string N works from.
#include <cstdio>

#include "CommonMemory.h"
#include "EntityTable.h"
#include "IndexTable.h"
#include "LogLine.h"
#include "LogWriters.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"
#include "Utilities.h"

namespace {

constexpr uint8_t kLogNowRequested = 2;
constexpr uint8_t kLogNowServed = 1;
constexpr uint8_t kHourly = 2;
constexpr uint8_t kDaily = 3;
constexpr int kMeasurements = 5;
constexpr int kWindowMinute = 30;
constexpr int kWindowHour = 12;

// The unused key parts are zero. A result at or past the table's end counts as no record, so
// callers need only test for null.
VtlQuorvelGroupDefinations* FindGroup(uint16_t group) {
  if (ptrVtlQuorvelGroupIndex == nullptr || ptrVtlQuorvelGroupObjects == nullptr) return nullptr;
  const uint16_t key[3] = {group, 0, 0};
  const uint16_t row = EntityFind(ptrVtlQuorvelGroupIndex, key);
  return row < kMaxQuorvelGroups ? &ptrVtlQuorvelGroupObjects[row] : nullptr;
}

// Prints one reading at end and returns the new end. A reading without an index row still takes
// its column, as NA, which keeps the later values under their headings.
char* Measurement(uint16_t group, int measurement, char* end) {
  const uint16_t key[3] = {group, static_cast<uint16_t>(measurement), 0};
  const uint16_t row = ptrVtlQuorvelTemperatureIndex != nullptr ? FindTheIndexRow(ptrVtlQuorvelTemperatureIndex, key)
                                                                 : kNoRow;
  if (row >= kMaxQuorvelTemperatures || ptrVtlQuorvelTemperatureObjects == nullptr)
    return end + std::sprintf(end, "NA,");
  return Display1SignedDecimalPlace(static_cast<uint16_t>(ptrVtlQuorvelTemperatureObjects[row].sVtlQuorvelTemperature),
                                    end);
}

// The formatter takes an unsigned 16-bit value, so the cast hands on the bit pattern: -15 goes in
// as 65521.
char* Signed(int16_t value, char* end) { return Display1SignedDecimalPlace(static_cast<uint16_t>(value), end); }

}  // namespace

// The flag in common memory makes later calls return at once. Slot 0 of the descriptors stays
// unused, because groups count from 1.
void InitAllGroupLogFiles() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr || cvm->usQuorvelLoggingInitialized == kLogSetupInitialized) return;
  for (uint16_t group = 1; group <= kMaxLogGroups; ++group) {
    FileSpec* spec = &GroupLogFileSpecs[group];
    char name[16];
    std::snprintf(name, sizeof name, "group_%d", group);
    InitFileSpec(spec, name, HeaderType::ht_groupData, group, kLogBufferSize);
    // InitFileSpec leaves this field alone, and WriteGroupLogHeader finds its group by it.
    spec->usString = group;
    // noMemory must survive here: WriteGroupLogEntry then refuses the line, as there is no buffer
    // to build it in. A status of creating makes LogGroupData write the header first.
    if (spec->eStatus != FileStatus::noMemory)
      spec->eStatus = DoesLogFileExist(spec) ? FileStatus::available : FileStatus::creating;
  }
  cvm->usQuorvelLoggingInitialized = kLogSetupInitialized;
}

// A group without a record returns 0 with the status still creating, so the entry that follows is
// turned away as busy and the header is tried again next time.
int WriteGroupLogHeader(FileSpec* spec) {
  if (FindGroup(spec->usString) == nullptr) return 0;
  spec->eStatus = FileStatus::loading;
  LogLine line = LogLine::Header(spec, -1);
  line.Put("Length,Date,Time,A/M,String V,Float A,Ripple A,Ambient C,");
  line.Put("T1 C,T2 C,T3 C,T4 C,T5 C,MaxBSdeltaT,MaxDeltaT,HoursSinceDis,");
  return line.Write();
}

// Both records are found before the status goes to loading, so a failed lookup leaves the
// descriptor available. The columns must keep the header's order, with T1 to T5 matching
// kMeasurements; string N supplies the voltage and currents for group N.
int WriteGroupLogEntry(FileSpec* spec, uint16_t group, const char* timeText, int manual) {
  if (spec->eStatus != FileStatus::available) return kLogBusy;
  const VtlQuorvelGroupDefinations* record = FindGroup(group);
  const VtlBatStringDefinations* string = FindLogString(group);
  if (record == nullptr || string == nullptr) return kLogNotFound;
  spec->eStatus = FileStatus::loading;
  LogLine line = LogLine::Data(spec, -1, timeText);
  line.Column(AutoManual, manual);
  line.Column(StringVoltage, string->usVtlBatStringVoltage);
  line.Column(StringFloatCurrent, string->sVtlBatStringFloatCurrent);
  line.Column(StringRippleCurrent, string->usVtlBatStringRippleCurrent);
  line.Column(Signed, record->sVtlQuorvelGroupAmbientTemperature);
  for (int measurement = 1; measurement <= kMeasurements; ++measurement) line.Column(Measurement, group, measurement);
  line.Column(Signed, record->sVtlQuorvelMaximumBatterySensorDelta);
  line.Column(Signed, record->sVtlQuorvelGroupMaximumDeltaTemp);
  line.Put("%d,", static_cast<int>(record->usVtlQuorvelGroupTimeSinceDischarge));
  return line.Write();
}

// Returns 0 without writing when the drive is unusable. A header that fails ends the call, so no
// data line follows it.
int LogGroupData(uint16_t group, const char* timeText, int manual) {
  if (group == 0 || group > kMaxLogGroups) return kLogNotFound;
  if (!DriveUsable()) return 0;
  FileSpec* spec = &GroupLogFileSpecs[group];
  // A new file (another drive, deleted, archived) begins with its header.
  if (spec->eStatus == FileStatus::available && NonexistantOrEmpty(spec)) spec->eStatus = FileStatus::creating;
  if (spec->eStatus == FileStatus::creating) {
    const int header = WriteGroupLogHeader(spec);
    if (header != 0) return header;
  }
  return WriteGroupLogEntry(spec, group, timeText, manual);
}

void QuorvelLoggingTask(const struct tm* local) {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr || local == nullptr || cvm->usQuorvelInitialized != kQuorvelInitialized ||
      ptrVtlQuorvelGroupIndex == nullptr || ptrVtlQuorvelGroupObjects == nullptr)
    return;
  InitAllGroupLogFiles();
  if (cvm->usQuorvelLoggingInitialized != kLogSetupInitialized) return;
  char timeText[32];
  CsvDateAndTimeOf(timeText, local);
  for (uint16_t group = 1; group <= kMaxLogGroups; ++group) {
    VtlQuorvelGroupDefinations* record = FindGroup(group);
    if (record == nullptr) continue;
    FileSpec* spec = &GroupLogFileSpecs[group];
    if (record->ucVtlQuorvelGroupLogNowControl == kLogNowRequested) {
      LogGroupData(group, timeText, 1);
      record->ucVtlQuorvelGroupLogNowControl = kLogNowServed;
      // A manual line skips the periodic check for this pass.
      continue;
    }
    if (record->ucVtlQuorvelGroupPeriodicLoggingControl == kHourly) {
      // The two conditions are opposites: 10:29 passes false and true, 10:30 passes true and
      // false. The daily case below splits the day the same way at hour 12.
      if (WindowDue(spec, local->tm_min >= kWindowMinute, local->tm_min < kWindowMinute))
        LogGroupData(group, timeText, 0);
    } else if (record->ucVtlQuorvelGroupPeriodicLoggingControl == kDaily) {
      if (WindowDue(spec, local->tm_hour >= kWindowHour, local->tm_hour < kWindowHour))
        LogGroupData(group, timeText, 0);
    }
  }
}
