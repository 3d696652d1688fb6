// The logs of physical strings 1 to 6: str_NN.csv (periodic and manual
// lines) and dis_NN.csv (discharge and recharge lines with the lines that
// mark where each begins and ends).
#include <cstdio>

#include "BoardOutputs.h"
#include "CommonMemory.h"
#include "Console.h"
#include "EntityTable.h"
#include "IndexTable.h"
#include "LogLine.h"
#include "LogWriters.h"
#include "Logging.h"
#include "SharedSegments.h"

namespace {


// Chooses the columns of a line. Data lines have float and ripple current and the S(Cell) group;
// the other two leave these out, and a recharge line puts its own status under the title Discharge
// Stat.
enum class StringLine { data, discharge, recharge };

// Keeps the jar loops within kMaxJarsPerString, whatever count the table holds.
int LineJars(const VtlBatStringDefinations* record) {
  return record->usVtlBatStringJars > kMaxJarsPerString ? kMaxJarsPerString : record->usVtlBatStringJars;
}

bool ValidString(uint16_t string) { return string >= 1 && string <= kMaxLogStrings; }

// The record of a string that has logs: one with jars. A port without
// sensors gets no files, not even a header.
const VtlBatStringDefinations* LoggedString(uint16_t string) {
  const VtlBatStringDefinations* record = FindLogString(string);
  return record != nullptr && record->usVtlBatStringJars > 0 ? record : nullptr;
}

// Takes the descriptor from loading through readyToWrite back to available. The titles must keep
// the order in which WriteEntry puts its columns, or values end up under the wrong titles.
int WriteHeader(FileSpec* spec, bool discharge) {
  const char* kind = discharge ? "string discharge" : "string";
  VtlBatStringDefinations* record = FindLogString(spec->usString);
  int result = kLogNotFound;
  int jars = 0;
  // creating is let through as well as available, because CreateLog sets it just before it asks
  // for the first header.
  if (record != nullptr && spec->eStatus != FileStatus::available && spec->eStatus != FileStatus::creating) {
    result = kLogBusy;
  } else if (record != nullptr) {
    jars = LineJars(record);
    spec->eStatus = FileStatus::loading;
    LogLine line = LogLine::Header(spec, record->usVtlBatStringJars);
    line.Put("Length,Date,Time,A/M,String,String Name,String V,");
    line.Put(discharge ? "Discharge Stat,Discharge I," : "Discharge Stat,Float I,Discharge I,Ripple I,");
    line.Put("Jar Delta V,Sensor Com,");
    for (int jar = 1; jar <= jars; ++jar) line.Put("Jar %2d V,", jar);
    // Once a group does not fit, the later groups are left out, and Finish supplies the result.
    if (!line.GroupTooLong() && !discharge) {
      for (int jar = 1; jar <= jars; ++jar) line.Put("Jar %2d S(Cell),", jar);
    }
    if (!line.GroupTooLong()) {
      for (int jar = 1; jar <= jars; ++jar) line.Put("Jar %2d T,", jar);
    }
    result = line.Finish();
    if (result == 0) {
      // Holds the full count from the table, while the jar titles stop at kMaxJarsPerString.
      spec->usHeaderJars = record->usVtlBatStringJars;
      spec->eStatus = FileStatus::readyToWrite;
      result = WriteFile(spec);
      if (ptrCommonVolatileMemory != nullptr) ptrCommonVolatileMemory->headersToUpdate[spec->usString] = 0;
    }
    spec->eStatus = FileStatus::available;
  }
  char text[kLogTextMax + 1];
  // Reached on every path, so a refused header is reported too, with jars 0 when the descriptor
  // was busy or the string has no record.
  std::snprintf(text, sizeof text, "gn5log,Update %s log file header, jars %d, '%s'", kind, jars, spec->cFileName);
  LogDebug(text);
  return result;
}

// Makes the file if it is missing and gives it a header if it is empty. An unknown string gives
// kLogNotFound, while a known one without jars gives 0 and no file.
int CreateLog(FileSpec* spec, bool discharge) {
  if (ptrVtlBatStringIndex == nullptr || ptrVtlBatStringObjects == nullptr || spec == nullptr) return -1;
  const VtlBatStringDefinations* record = FindLogString(spec->usString);
  if (record == nullptr) return kLogNotFound;
  if (LoggedString(spec->usString) == nullptr) return 0;
  int32_t position = -1;
  if (OpenLogFile(spec, "a", &position) == nullptr) return -1;
  CloseLogFile(spec);
  int result = 0;
  // Position 0 after opening for append means an empty file. A file with content keeps its header
  // here even when the jar count has changed; UpdateFileHeader deals with that case.
  if (position == 0) {
    spec->eStatus = FileStatus::creating;
    spec->usHeaderJars = record->usVtlBatStringJars;
    spec->iHeaderFilePointer = 0;
    result = WriteHeader(spec, discharge);
    DisplayFileSpec(spec);
  }
  spec->eStatus = FileStatus::available;
  return result;
}

// Builds a line of any of the three kinds. The descriptor must be available; during a header scan,
// for example, the call ends with kLogBusy and nothing is written.
int WriteEntry(FileSpec* spec, const char* timeText, int manual, StringLine kind) {
  const VtlBatStringDefinations* record = LoggedString(spec->usString);
  if (record == nullptr) return kLogNotFound;
  if (spec->eStatus != FileStatus::available) return kLogBusy;
  spec->eStatus = FileStatus::loading;
  const int jars = LineJars(record);
  // The jar functions below are given just the line and the count, not the string, so the jars of
  // this string have to be picked out first.
  GetTheRowForEachJar(jars, spec->usString, 0);
  LogLine line = LogLine::Data(spec, jars, timeText);
  line.Column(AutoManual, manual);
  line.Put("%d,", spec->usString);
  line.Column(StringName, record->vtlBatStringName, sizeof record->vtlBatStringName);
  line.Column(StringVoltage, record->usVtlBatStringVoltage);
  if (kind == StringLine::recharge) {
    line.Column(StringRechargeStatus, record->usVtlBatStringRechargeStatus);
  } else {
    line.Column(StringDischargeStatus, record->usVtlBatStringDischargeStatus, record->ucVtlBatStringDischargeDetectedBy);
  }
  if (kind == StringLine::data) line.Column(StringFloatCurrent, record->sVtlBatStringFloatCurrent);
  line.Column(StringDischargeCurrent, record->sVtlBatStringDischargeCurrent);
  if (kind == StringLine::data) line.Column(StringRippleCurrent, record->usVtlBatStringRippleCurrent);
  line.Column(StringJarVoltageDelta, record->usVtlBatStringJarVoltageDeltaHiRes);
  if (line.GroupTooLong()) return kLogLineTooLong;
  line.Column(SensorComStatus, record->usVtlBatStringSensorComStatus);
  if (line.GroupTooLong()) return kLogLineTooLong;
  VoltageForEachJar(line, jars);
  if (line.GroupTooLong()) return kLogLineTooLong;
  // Matches the S(Cell) titles, which a discharge header lacks. With this group in a discharge or
  // recharge line the temperatures would slip out from under their titles.
  if (kind == StringLine::data) {
    AdmittanceForEachJar(line, jars);
    if (line.GroupTooLong()) return kLogLineTooLong;
  }
  TemperatureForEachJar(line, jars);
  return line.Write();
}

// The record whose jar count a start or end line carries, or null (then
// nothing is written); *code is 187 for a descriptor of another kind.
const void* MarkedRecord(const FileSpec* spec, int* jars, int* code) {
  *code = 0;
  // The header type decides which table is searched, so the same start and end functions serve
  // both strings and virtual strings.
  if (spec->eHeader == HeaderType::ht_stringDischarge) {
    const VtlBatStringDefinations* record = LoggedString(spec->usEntityID);
    if (record != nullptr) *jars = record->usVtlBatStringJars;
    return record;
  }
  if (spec->eHeader == HeaderType::ht_vStringDischarge) {
    const uint16_t row = VirtualStringRowOf(spec);
    // code is still 0 here, so WriteMarkLine returns 0 although no line was written.
    if (row == kNoRow) return nullptr;
    const VtlBatVirtualStringDefinations* record = &ptrVtlBatVirtualStringObjects[row];
    *jars = record->usVtlBatVirtualStringJars;
    return record;
  }
  *code = kLogNotDischargeLog;
  return nullptr;
}

int WriteMarkLine(FileSpec* spec, const char* timeText, const char* text) {
  if (spec->eStatus != FileStatus::available) return kLogBusy;
  int jars = 0;
  int code = 0;
  if (MarkedRecord(spec, &jars, &code) == nullptr) return code;
  spec->eStatus = FileStatus::loading;
  LogLine line = LogLine::Data(spec, jars, timeText);
  // The text stands where the columns of an ordinary line would begin, after what LogLine::Data
  // has put in front.
  line.Put("%s,", text);
  return line.Write();
}

}  // namespace

// Returns a pointer into the shared table, not a copy, so a change made through it is seen by the
// other users of the table. Null stands for a missing table, an unknown string or a row out of
// range.
VtlBatStringDefinations* FindLogString(uint16_t string) {
  if (ptrVtlBatStringIndex == nullptr || ptrVtlBatStringObjects == nullptr) return nullptr;
  const uint16_t key[3] = {string, 0, 0};
  const uint16_t row = EntityFind(ptrVtlBatStringIndex, key);
  if (row == kNoRow || row >= kMaxStrings) return nullptr;
  return &ptrVtlBatStringObjects[row];
}

int CreateStringFile(FileSpec* spec) {
  // A null descriptor goes on with discharge false and is refused by CreateLog with -1.
  return CreateLog(spec, spec != nullptr && spec->eHeader == HeaderType::ht_stringDischarge);
}

int CreateStringDischargeFile(FileSpec* spec) { return CreateLog(spec, true); }

int WriteStringHeader(FileSpec* spec) { return WriteHeader(spec, false); }

int WriteStringDischargeHeader(FileSpec* spec) { return WriteHeader(spec, true); }

int WriteStringLogEntry(FileSpec* spec, const char* timeText, int manual) {
  return WriteEntry(spec, timeText, manual, StringLine::data);
}

int WriteStringDischargeEntry(FileSpec* spec, const char* timeText, int manual) {
  return WriteEntry(spec, timeText, manual, StringLine::discharge);
}

int WriteStringRechargeEntry(FileSpec* spec, const char* timeText, int manual) {
  return WriteEntry(spec, timeText, manual, StringLine::recharge);
}

// Checks the number before it is used as an array index, and the drive before the file is touched.
int LogStringData(uint16_t string, const char* timeText, int manual) {
  if (!ValidString(string)) return kLogNotFound;
  if (!DriveUsable()) return kLogNoDrive;
  const bool trace = StartTelnetDebug() != 0;
  if (trace) ConsolePrintf("LogStringData() START string %u\n\r", static_cast<unsigned>(string));
  SetUsbLed(kLedUsbFlash, kLedBusy);
  // Comes before the line so that another drive or a deleted file gets its header first. The
  // result is not used; the call below reports on the line itself.
  CreateStringFile(&StringFileSpecs[string]);
  const int result = WriteStringLogEntry(&StringFileSpecs[string], timeText, manual);
  if (trace) {
    ConsolePrintf("LogStringData() END result %d\n\r", result);
    StopTelnetDebug();
  }
  return result;
}

namespace {

// A discharge or recharge line of dis_NN: the header first into a new file
// (another drive, or one deleted, even in the middle of a discharge), the
// start line once, then the line.
int LogDischargeOrRecharge(uint16_t string, const char* timeText, int manual, bool recharge) {
  if (!ValidString(string)) return kLogNotFound;
  if (!DriveUsable()) return kLogNoDrive;
  FileSpec* spec = &StringDischargeFileSpecs[string];
  CreateStringDischargeFile(spec);
  // A reference, so that the assignment below changes the descriptor itself. Discharge and
  // recharge each have a status of their own, though they share the file.
  uint16_t& started = recharge ? spec->usReStatus : spec->usDisStatus;
  if (started != 1) {
    const int start = recharge ? WriteRechargeLogStartOrEnd(spec, string, timeText, kStartCode, 0)
                               : WriteDischargeLogStartOrEnd(spec, string, timeText, kStartCode, 0);
    // A failed start line leaves the status as it was and drops the line, so the next call tries
    // the start again and the start line stays in front.
    if (start != 0) return start;
    started = 1;
  }
  return WriteEntry(spec, timeText, manual, recharge ? StringLine::recharge : StringLine::discharge);
}

}  // namespace

int LogStringDischarge(uint16_t string, const char* timeText, int manual) {
  return LogDischargeOrRecharge(string, timeText, manual, false);
}

int LogStringRecharge(uint16_t string, const char* timeText, int manual) {
  return LogDischargeOrRecharge(string, timeText, manual, true);
}

// A code other than kStartCode gives the end text, so kDischargeEndCode and
// kVirtualDischargeEndCode write the same words. The unnamed arguments have no effect.
int WriteDischargeLogStartOrEnd(FileSpec* spec, uint16_t, const char* timeText, uint16_t code, int) {
  return WriteMarkLine(spec, timeText, code == kStartCode ? "Discharge Start" : "Discharge End");
}

int WriteRechargeLogStartOrEnd(FileSpec* spec, uint16_t, const char* timeText, uint16_t code, int) {
  return WriteMarkLine(spec, timeText, code == kStartCode ? "Recharge Start" : "Recharge End");
}
