// The logs of virtual strings: vs_a to vs_c and vsd_a to vsd_c for the
// combined strings A to C (mode 2, each line followed by those of the
// strings it holds), vs_NNN and vsd_NNN for split substrings (mode 3, with
// their own jar columns).
#include <cstdio>

#include "CommonMemory.h"
#include "EntityTable.h"
#include "IndexTable.h"
#include "LogClock.h"
#include "LogLine.h"
#include "LogWriters.h"
#include "Logging.h"
#include "SharedSegments.h"

namespace {

constexpr uint16_t kCombinedStrings = 3;
// Virtual strings of this type get two more columns in split mode, for remaining capacity and
// state of charge.
constexpr uint16_t kBatteryPackType = 4;
// The pause after the lines of the included strings. It is spent inside the logging pass, so the
// work after it waits too.
constexpr uint32_t kIncludedStringPauseMs = 1000;

// Plays the same part as StringLine does for physical strings: data lines add float and ripple
// current, and in split mode the S(Cell) group.
enum class VirtualLine { data, discharge, recharge };

// A null agent table reads as mode 0, which is neither combined (2) nor split (3), so the set-up
// functions then do nothing.
uint8_t Mode() { return ptrVtlBatAgentObjects != nullptr ? ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings : 0; }

// Turns base + 1 to base + 3 into 1 to 3, the numbers by which the index knows the combined
// strings: base + 2 becomes 2. Other entities, such as those of split substrings, pass unchanged.
uint16_t IndexNumberOf(uint16_t entity) {
  return entity > kCombinedEntityBase && entity <= kCombinedEntityBase + kCombinedStrings
             ? static_cast<uint16_t>(entity - kCombinedEntityBase)
             : entity;
}

// Number 0 is refused before the search, since a descriptor that was not set up has entity 0. A
// kNoRow result covers missing tables and rows out of range as well, so a caller needs just one
// test before it uses the row.
uint16_t FindVirtualString(uint16_t indexNumber) {
  if (ptrVtlBatVirtualStringIndex == nullptr || ptrVtlBatVirtualStringObjects == nullptr || indexNumber == 0)
    return kNoRow;
  const uint16_t key[3] = {indexNumber, 0, 0};
  const uint16_t row = EntityFind(ptrVtlBatVirtualStringIndex, key);
  return row < kMaxVirtualStrings ? row : kNoRow;
}

// Membership is read from the string's own record on each call, so a string given to another
// combined string is logged with that one from then on.
VtlBatStringDefinations* FindIncludedString(uint16_t string, uint16_t combined) {
  VtlBatStringDefinations* record = FindLogString(string);
  return record != nullptr && record->ucVtlBatStringVirtualString == combined ? record : nullptr;
}

// Limits what goes into one line; the table may hold a larger count.
int LineJars(const VtlBatVirtualStringDefinations* record) {
  return record->usVtlBatVirtualStringJars > kMaxLineJars ? kMaxLineJars : record->usVtlBatVirtualStringJars;
}

// Writes the titles that suit the mode: split strings get columns for their own jars, combined
// ones a list of the strings they hold. Unlike the header writer for physical strings it does not
// test the status, so the caller has to know that the descriptor is free.
int WriteHeader(FileSpec* spec, bool discharge) {
  const uint16_t row = VirtualStringRowOf(spec);
  // Returns 0 with the status untouched. A descriptor left at creating this way is tried again by
  // HeaderIfNew before the next line.
  if (row == kNoRow) return 0;
  const VtlBatVirtualStringDefinations* record = &ptrVtlBatVirtualStringObjects[row];
  const uint8_t mode = Mode();
  const int jars = LineJars(record);
  spec->eStatus = FileStatus::loading;
  LogLine line = LogLine::Header(spec, jars);
  line.Put("Length,Date,Time,A/M,String,String Name,String V,");
  line.Put(discharge ? "Discharge Stat,Discharge I," : "Discharge Stat,Float I,Discharge I,Ripple I,");
  line.Put("Jar Delta V,");
  if (line.GroupTooLong()) return kLogLineTooLong;
  line.Put("Sensor Com,");
  if (line.GroupTooLong()) return kLogLineTooLong;
  if (mode == kModeSplit) {
    for (int jar = 1; jar <= jars; ++jar) line.Put("Jar %2d V,", jar);
    if (line.GroupTooLong()) return kLogLineTooLong;
    if (!discharge) {
      for (int jar = 1; jar <= jars; ++jar) line.Put("Jar %2d S(Cell),", jar);
      if (line.GroupTooLong()) return kLogLineTooLong;
    }
    for (int jar = 1; jar <= jars; ++jar) line.Put("Jar %2d T,", jar);
    if (line.GroupTooLong()) return kLogLineTooLong;
    if (record->usVtlBatVirtualStringType == kBatteryPackType) {
      // The doubled percent sign comes out as one, because Put takes a printf format.
      line.Put("Remaining Ah,SOC %%,");
      if (line.GroupTooLong()) return kLogLineTooLong;
    }
  } else if (mode == kModeCombined) {
    // A combined string has no jar columns of its own; this list tells which jar numbers belong to
    // which included string.
    AddPhysicalStrings(line, IndexNumberOf(spec->usEntityID));
    if (line.GroupTooLong()) return kLogLineTooLong;
  }
  int result = line.Finish();
  if (result == 0) {
    // Stores the full count from the table, not the one limited for the line.
    spec->usHeaderJars = record->usVtlBatVirtualStringJars;
    spec->eStatus = FileStatus::readyToWrite;
    result = WriteFile(spec);
  }
  spec->eStatus = FileStatus::available;
  return result;
}

// Builds a line whose columns follow the titles of WriteHeader above, so a column added in one has
// to be added in the other at the same place.
int WriteEntry(FileSpec* spec, const char* timeText, int manual, VirtualLine kind) {
  if (spec->eStatus != FileStatus::available) return kLogBusy;
  const uint16_t row = VirtualStringRowOf(spec);
  if (row == kNoRow) return kLogNotFound;
  const VtlBatVirtualStringDefinations* record = &ptrVtlBatVirtualStringObjects[row];
  const uint8_t mode = Mode();
  const int jars = LineJars(record);
  spec->eStatus = FileStatus::loading;
  LogLine line = LogLine::Data(spec, jars, timeText);
  line.Column(AutoManual, manual);
  if (mode == kModeCombined) {
    // The entity number of a combined string is also the character code of its letter, so it is
    // printed as a character.
    line.Put("%c,", static_cast<char>(spec->usEntityID));
  } else if (mode == kModeSplit) {
    // A split substring is named by parent and part: substring 3 of string 2 appears as 2.3.
    line.Put("%u.%u,", static_cast<unsigned>(record->ucVtlBatVirtualStringParentString),
             static_cast<unsigned>(record->ucVtlBatVirtualStringSubstringNumber));
  } else {
    line.Put(",");
  }
  line.Column(StringName, reinterpret_cast<const char*>(record->ucVtlBatVirtualStringName),
              sizeof record->ucVtlBatVirtualStringName);
  line.Column(StringVoltage, record->usVtlBatVirtualStringVoltage);
  // A recharge line shows the recharge status in the place headed Discharge Stat, as both kinds of
  // line share one file and one header.
  if (kind == VirtualLine::recharge) {
    line.Column(StringRechargeStatus, record->usVtlBatVirtualStringRechargeStatus);
  } else {
    line.Column(StringDischargeStatus, record->usVtlBatVirtualStringDischargeStatus,
                record->ucVtlBatVirtualStringDischargeDetectedBy);
  }
  if (kind == VirtualLine::data) line.Column(StringFloatCurrent, record->sVtlBatVirtualStringCurrent);
  line.Column(StringDischargeCurrent, record->sVtlBatVirtualStringDischargeCurrent);
  if (kind == VirtualLine::data) line.Column(StringRippleCurrent, record->usVtlBatVirtualStringRippleCurrent);
  line.Column(StringJarVoltageDelta, record->usVtlBatVirtualStringJarVoltageDeltaHiRes);
  if (line.GroupTooLong()) return kLogLineTooLong;
  line.Column(SensorComStatus, record->usVtlBatVirtualStringSensorComStatus);
  if (line.GroupTooLong()) return kLogLineTooLong;
  // In combined mode the line ends before this block, and the jar values follow in the lines of
  // the included strings.
  if (mode == kModeSplit) {
    // Picks out the jars first, as the three functions below are not told whose jars they print.
    // The last argument is 1 here and 0 for physical strings.
    GetTheRowForEachJar(jars, IndexNumberOf(spec->usEntityID), 1);
    VoltageForEachJar(line, jars);
    if (line.GroupTooLong()) return kLogLineTooLong;
    if (kind == VirtualLine::data) {
      AdmittanceForEachJar(line, jars);
      if (line.GroupTooLong()) return kLogLineTooLong;
    }
    TemperatureForEachJar(line, jars);
    if (line.GroupTooLong()) return kLogLineTooLong;
    // Has to follow the temperatures, where the header puts these two titles.
    if (record->usVtlBatVirtualStringType == kBatteryPackType) {
      line.Column(StringRemainingCapacity, record->usVtlBatVirtualStringRemaingCapacity);
      line.Column(StringStateOfCharge, record->usVtlBatVirtualStringStateOfCharge);
      if (line.GroupTooLong()) return kLogLineTooLong;
    }
  }
  return line.Write();
}

// A file that is new (another drive, deleted, archived) gets its header
// before its first line, whatever the descriptor remembers.
int HeaderIfNew(FileSpec* spec, bool discharge) {
  // Only an available descriptor is turned to creating, so one that is busy with other work keeps
  // its status. One already at creating goes on to the header without a look at the file.
  if (spec->eStatus == FileStatus::available && NonexistantOrEmpty(spec)) spec->eStatus = FileStatus::creating;
  if (spec->eStatus != FileStatus::creating) return 0;
  return discharge ? WriteVirtualStringDischargeLogHeader(spec) : WriteVirtualStringLogHeader(spec);
}

bool ValidIndex(uint16_t i) { return i >= 1 && i <= kMaxLogVirtualStrings; }

// Names the file after its entity, so entity 12 gives vs_012 or vsd_012. When InitFileSpec returns
// 0 the rest is skipped, including the check for an empty file.
int SetUpSplit(FileSpec* spec, const char* format, HeaderType header, uint16_t entity, uint16_t i, bool discharge) {
  char name[16];
  std::snprintf(name, sizeof name, format, static_cast<unsigned>(entity));
  if (InitFileSpec(spec, name, header, entity, kLogBufferSize) == 0) return 0;
  // Ties the descriptor to its own number in the array; UpdateFileHeader uses it to find the file
  // name for its message.
  spec->usString = i;
  // Writes the header at once if the drive is there. Otherwise HeaderIfNew does it before the
  // first line.
  if (DriveUsable() && NonexistantOrEmpty(spec)) {
    spec->eStatus = FileStatus::creating;
    return discharge ? WriteVirtualStringDischargeLogHeader(spec) : WriteVirtualStringLogHeader(spec);
  }
  return 0;
}

}  // namespace

// Finds the table row behind a descriptor in either mode, as combined entities are first turned
// into index numbers. Null gives kNoRow.
uint16_t VirtualStringRowOf(const FileSpec* spec) {
  if (spec == nullptr) return kNoRow;
  return FindVirtualString(IndexNumberOf(spec->usEntityID));
}

// Runs once: the flag set at the end makes later calls return at once, which matters because
// LoggingSystemTask calls this on each pass. While another mode is set the flag stays unset, so a
// later change to combined mode is still served.
void InitAllCombinedVirtualStringLogFiles() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr || Mode() != kModeCombined || cvm->usCombinedVirtualStringLoggingInitialized == kLogSetupInitialized)
    return;
  for (uint16_t i = 1; i <= kCombinedStrings; ++i) {
    const uint16_t entity = static_cast<uint16_t>(kCombinedEntityBase + i);
    char name[16];
    // Counts letters from a, so i = 2 gives vs_b here and vsd_b below.
    std::snprintf(name, sizeof name, "vs_%c", static_cast<char>('a' + i - 1));
    InitFileSpec(&VirtualStringFileSpecs[i], name, HeaderType::ht_vstringData, entity, kLogBufferSize);
    VirtualStringFileSpecs[i].usString = i;
    cvm->virtualStringHeadersToUpdate[i] = 1;
    std::snprintf(name, sizeof name, "vsd_%c", static_cast<char>('a' + i - 1));
    InitFileSpec(&VirtualStringDischargeFileSpecs[i], name, HeaderType::ht_vStringDischarge, entity, kLogBufferSize);
    VirtualStringDischargeFileSpecs[i].usString = i;
  }
  cvm->usCombinedVirtualStringLoggingInitialized = kLogSetupInitialized;
}

// Goes through the table on each call and does not test its own flag, so a substring that becomes
// active later gets its descriptors on the next pass.
void InitAllSplitVirtualStringLogFiles() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  IndexColumn* index = ptrVtlBatVirtualStringIndex;
  if (cvm == nullptr || index == nullptr || Mode() != kModeSplit) return;
  for (uint16_t row = 0; row < kMaxVirtualStrings; ++row) {
    const IndexRow* indexRow = IndexRowAt(index, row);
    const uint16_t entity = static_cast<uint16_t>(indexRow->sRowIndex[0]);
    // Rows without an entity number, or not active, get no files.
    if (entity != 0 && indexRow->eRowStatus == RowStatus::active) InitSplitVirtualStringLogFiles(entity, row);
  }
  cvm->usSplitVirtualStringLoggingInitialized = kLogSetupInitialized;
}

// Descriptor numbers start at 1, so row 0 uses descriptor 1 and row 4 uses descriptor 5.
// VirtualStringStep relies on this shift. A row whose number would pass kMaxLogVirtualStrings gets
// no log.
void InitSplitVirtualStringLogFiles(uint16_t entity, uint16_t row) {
  const uint16_t i = static_cast<uint16_t>(row + 1);
  if (!ValidIndex(i) || ptrCommonVolatileMemory == nullptr) return;
  SetUpSplit(&VirtualStringFileSpecs[i], "vs_%03u", HeaderType::ht_vstringData, entity, i, false);
  ptrCommonVolatileMemory->virtualStringHeadersToUpdate[i] = 0;
  SetUpSplit(&VirtualStringDischargeFileSpecs[i], "vsd_%03u", HeaderType::ht_vStringDischarge, entity, i, true);
}

// Serves combined strings as well, in spite of its name; InitializeFiles calls it in both modes.
// It creates a missing file and makes sure that the header fits the present jar count.
int CreateSplitStringFile(FileSpec* spec) {
  if (spec == nullptr || ptrVtlBatVirtualStringIndex == nullptr || ptrVtlBatVirtualStringObjects == nullptr) return -1;
  const uint16_t row = VirtualStringRowOf(spec);
  if (row == kNoRow) return kLogNotFound;
  const uint16_t jars = ptrVtlBatVirtualStringObjects[row].usVtlBatVirtualStringJars;
  const bool discharge = spec->eHeader == HeaderType::ht_vStringDischarge;
  int32_t position = -1;
  if (OpenLogFile(spec, "a", &position) == nullptr) return -1;
  CloseLogFile(spec);
  int result = 0;
  // Position 0 after opening for append means an empty file, which gets its first header here.
  if (position == 0) {
    spec->eStatus = FileStatus::creating;
    spec->usHeaderJars = jars;
    spec->iHeaderFilePointer = 0;
    result = discharge ? WriteVirtualStringDischargeLogHeader(spec) : WriteVirtualStringLogHeader(spec);
  } else {
    const uint16_t found = FindTheCurrentHeader(spec);
    // A file whose header shows 40 jars while the table has 60 gets a new header, and lines from
    // then on belong to that one. When no header is found, the file is left as it is.
    if (found != kNoRow && found != jars) {
      spec->usHeaderJars = jars;
      result = discharge ? WriteVirtualStringDischargeLogHeader(spec) : WriteVirtualStringLogHeader(spec);
    }
  }
  spec->eStatus = FileStatus::available;
  return result;
}

int WriteVirtualStringLogHeader(FileSpec* spec) { return WriteHeader(spec, false); }

int WriteVirtualStringDischargeLogHeader(FileSpec* spec) { return WriteHeader(spec, true); }

int WriteVirtualStringLogEntry(FileSpec* spec, uint16_t, const char* timeText, int manual) {
  return WriteEntry(spec, timeText, manual, VirtualLine::data);
}

int WriteVirtualStringDischargeLogEntry(FileSpec* spec, uint16_t, const char* timeText, int manual) {
  return WriteEntry(spec, timeText, manual, VirtualLine::discharge);
}

int WriteVirtualStringRechargeLogEntry(FileSpec* spec, uint16_t, const char* timeText, int manual) {
  return WriteEntry(spec, timeText, manual, VirtualLine::recharge);
}

// Checks the number and the drive, then lets HeaderIfNew put a header into a new file. If that
// fails the line is dropped, so that no line stands in a file without titles.
int LogVirtualStringData(uint16_t i, const char* timeText, int manual) {
  if (!ValidIndex(i)) return kLogNotFound;
  if (!DriveUsable()) return kLogNoDrive;
  FileSpec* spec = &VirtualStringFileSpecs[i];
  const int header = HeaderIfNew(spec, false);
  if (header != 0) return header;
  return WriteVirtualStringLogEntry(spec, i, timeText, manual);
}

// Writes up to three things in a fixed order: the header of a new file, the start line of a
// discharge, and the line itself. A failure at one step ends the call, and the next call begins
// again with what is missing.
int LogVirtualStringDischarge(uint16_t i, const char* timeText, int manual) {
  if (!ValidIndex(i)) return kLogNotFound;
  if (!DriveUsable()) return kLogNoDrive;
  FileSpec* spec = &VirtualStringDischargeFileSpecs[i];
  int result = HeaderIfNew(spec, true);
  if (result == 0 && spec->usDisStatus != 1) {
    result = WriteDischargeLogStartOrEnd(spec, i, timeText, kStartCode, 1);
    // Set only after a result of 0. VirtualStringStep takes status 1 as the sign that an end line
    // is still owed.
    if (result == 0) spec->usDisStatus = 1;
  }
  if (result != 0) return result;
  return WriteVirtualStringDischargeLogEntry(spec, i, timeText, manual);
}

int LogVirtualStringRecharge(uint16_t i, const char* timeText, int manual) {
  if (!ValidIndex(i)) return kLogNotFound;
  if (!DriveUsable()) return kLogNoDrive;
  // Recharge lines go into the discharge file, with usReStatus as their own mark, so a recharge
  // gets a start line even after the discharge has ended.
  FileSpec* spec = &VirtualStringDischargeFileSpecs[i];
  int result = HeaderIfNew(spec, true);
  if (result == 0 && spec->usReStatus != 1) {
    result = WriteRechargeLogStartOrEnd(spec, i, timeText, kStartCode, 1);
    if (result == 0) spec->usReStatus = 1;
  }
  if (result != 0) return result;
  return WriteVirtualStringRechargeLogEntry(spec, i, timeText, manual);
}

// Adds the lines of the strings held by combined string i, each to its own file. In the other
// modes it returns at once, without the pause.
void LogIncludedStringData(uint16_t i, int discharge, const char* timeText, int manual) {
  if (Mode() != kModeCombined) return;
  for (uint16_t string = 1; string <= kMaxLogStrings; ++string) {
    if (FindIncludedString(string, i) == nullptr) continue;
    if (discharge != 0) {
      LogStringDischarge(string, timeText, manual);
    } else {
      LogStringData(string, timeText, manual);
    }
  }
  LogSleepMs(kIncludedStringPauseMs);
}

// As above for recharge lines; the unnamed argument has no effect.
void LogIncludedStringDataForRecharge(uint16_t i, int, const char* timeText, int manual) {
  if (Mode() != kModeCombined) return;
  for (uint16_t string = 1; string <= kMaxLogStrings; ++string) {
    VtlBatStringDefinations* record = FindIncludedString(string, i);
    if (record == nullptr) continue;
    // StringStep skips included strings, so their status has to be set here. It must come before
    // the line, which prints this field.
    record->usVtlBatStringRechargeStatus = 2;
    LogStringRecharge(string, timeText, manual);
  }
  LogSleepMs(kIncludedStringPauseMs);
}

// Starting just notes the state and the time; the start line follows with the first recharge line.
// Stopping writes last lines for the virtual string and its included strings, then the end lines,
// and clears the states after that.
int StartOrStopRechargeLoggingVS(int start, const char* timeText, uint16_t i, uint16_t row) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr || row >= kMaxVirtualStrings || !ValidIndex(i)) return 0;
  VtlBatVirtualStringDefinations* record = &ptrVtlBatVirtualStringObjects[row];
  if (start != 0) {
    cvm->uiRecharge = 1;
    record->usVtlBatVirtualStringRechargeStatus = 2;
    record->uiVtlBatVirtualStringRechargeStartTime = LogMonotonicMs();
    return 0;
  }
  FileSpec* spec = &VirtualStringDischargeFileSpecs[i];
  // Comes first, while the record still says running, so that the last line shows the recharge.
  // The status is set back at the end of the function.
  LogVirtualStringRecharge(i, timeText, 0);
  LogIncludedStringDataForRecharge(i, 1, timeText, 0);
  WriteRechargeLogStartOrEnd(spec, i, timeText, kRechargeEndCode, 1);
  if (Mode() == kModeCombined) {
    for (uint16_t string = 1; string <= kMaxLogStrings; ++string) {
      VtlBatStringDefinations* included = FindIncludedString(string, i);
      if (included == nullptr) continue;
      // The call above has just set this to 2 for the last line. It goes back to 1 here, together
      // with the string's end line.
      included->usVtlBatStringRechargeStatus = 1;
      WriteRechargeLogStartOrEnd(&StringDischargeFileSpecs[string], string, timeText, kRechargeEndCode, 0);
      StringDischargeFileSpecs[string].usReStatus = 0;
    }
  }
  // Without this reset the next recharge would begin without a start line.
  spec->usReStatus = 0;
  cvm->uiRecharge = 0;
  record->usVtlBatVirtualStringRechargeStatus = 1;
  return 0;
}

// Numbers the jars of the included strings in one run, in order of string number. If strings 1 and
// 3 hold 24 jars each, the titles are +J  1- 24 S1 and +J 25- 48 S3.
void AddPhysicalStrings(LogLine& line, uint16_t combined) {
  int first = 1;
  for (uint16_t string = 1; string <= kMaxLogStrings; ++string) {
    const VtlBatStringDefinations* record = FindIncludedString(string, combined);
    if (record == nullptr) continue;
    const int last = first + record->usVtlBatStringJars - 1;
    line.Put("+J%3d-%3d S%d,", first, last, string);
    first = last + 1;
  }
}
