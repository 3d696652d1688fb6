// The logging schedule: which string and virtual-string lines are due on a
// pass (hourly or daily records, discharge and recharge records, manual
// requests, start and end lines), recharge logging after a discharge, the
// header checks, and the set-up of all logs at start.
#include <cstdio>

#include "BoardOutputs.h"
#include "CommonMemory.h"
#include "EntityTable.h"
#include "IndexTable.h"
#include "LogClock.h"
#include "LogWriters.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"

namespace {

// Values of the periodic logging control: 2 asks for a line an hour and 3 for a line a day. With
// another value the steps below write no periodic line.
constexpr uint8_t kHourly = 2;
constexpr uint8_t kDaily = 3;
constexpr uint8_t kDischargeLoggingOn = 2;
constexpr uint16_t kDischarging = 2;
constexpr uint16_t kRechargeRunning = 2;
constexpr uint16_t kRechargeIdle = 1;
// The cap put on the recharge logging time, 4 days. In milliseconds it is 345,600,000, which fits
// the 32-bit product in the time-out tests.
constexpr uint16_t kMaxRechargeMinutes = 5760;
constexpr uint32_t kMsPerMinute = 60000;
constexpr uint32_t kManySensors = 99;
constexpr int kHeaderCheckEvery = 4;
constexpr uint16_t kMaxVirtualHeaderJars = 240;

// Counts the passes of LoggingSystemTask that reach its end. A pass cut short by a null pointer or
// by strings that are not initialized yet is not counted.
struct ScheduleState {
  uint32_t passes = 0;
};

ScheduleState schedule;

// One clock reading, kept as fields for the window tests and as text for the lines, so that a line
// carries the same time by which it was judged due.
struct PassTime {
  struct tm local {};
  char text[32] = "";
  void Take() {
    LogLocalNow(&local);
    CsvDateAndTimeOf(text, &local);
  }
};

// Reads through the agent pointer without a null test, so a caller has to test
// ptrVtlBatAgentObjects first, as LoggingSystemTask and InitializeFiles do.
uint8_t Mode() { return ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings; }

// Combined mode counts as on at once, whereas split mode also waits until
// virtualStringsInitialized is 1.
bool VirtualStringsOn(const CommonVolatileMemory* cvm) {
  const uint8_t mode = Mode();
  return mode == kModeCombined || (mode == kModeSplit && cvm->virtualStringsInitialized == 1);
}

// Looks up a one-part key, the other two parts being 0. A null index, no match and a row beyond
// the table all come back as kNoRow, so one test protects the caller's array access.
uint16_t FindRow(IndexColumn* index, uint16_t key0, uint16_t capacity) {
  if (index == nullptr) return kNoRow;
  const uint16_t key[3] = {key0, 0, 0};
  const uint16_t row = EntityFind(index, key);
  return row < capacity ? row : kNoRow;
}

// The discharge window: the 10 s rhythm, or 20 s above 99 sensors.
void DischargeWindow(const struct tm& local, bool* open, bool* closed) {
  // Up to 99 sensors the window is open in seconds 5 to 9 of each ten, above that in seconds 10 to
  // 19 of each twenty. At second 25 the short rhythm gives 25 % 10 = 5, open, while the long one
  // gives 25 % 20 = 5, closed.
  if (ptrCommonVolatileMemory->uiTotalBatterySensors > kManySensors) {
    *open = local.tm_sec % 20 >= 10;
  } else {
    *open = local.tm_sec % 10 >= 5;
  }
  *closed = !*open;
}

// A window that also opens for a pending manual request.
bool DueOrManual(FileSpec* spec, bool open, bool closed, bool manual) {
  // eLogStatus is a latch: the first pass in an open window turns it from waiting to done and
  // writes, and later passes in that window find it done. Without it a line would be written on
  // each of those passes. A manual request gets through whatever the latch says and also leaves it
  // done.
  if ((open && spec->eLogStatus == LogStatus::waiting) || manual) {
    spec->eLogStatus = LogStatus::done;
    return true;
  }
  // Re-arms the latch. A pass has to fall into the closed part for this; if none does, the next
  // open window goes by without a line.
  if (closed && spec->eLogStatus == LogStatus::done) spec->eLogStatus = LogStatus::waiting;
  return false;
}

// Cuts the limit in the shared record itself, so the later time-out test works with the cut value:
// 6000 becomes 5760. After a result of 0 the callers start no recharge logging.
uint16_t LimitedRechargeMinutes(uint16_t* minutes) {
  if (*minutes > kMaxRechargeMinutes) *minutes = kMaxRechargeMinutes;
  return *minutes;
}

// Takes one virtual string after the other: a manual request first, then discharge lines, or else
// the discharge end or recharge lines, and last the periodic line. p numbers the file descriptors
// from 1 and row is the place in the table; the two must not be mixed up.
void VirtualStringStep(CommonVolatileMemory* cvm, const PassTime& now) {
  const uint8_t mode = Mode();
  const uint16_t highest = ptrVtlBatVirtualStringIndex->usHighestActiveRow;
  // In split mode descriptor p belongs to table row p - 1, so the loop has to run to the highest
  // active row plus 1.
  for (uint16_t p = 1; p <= highest + 1 && p <= kMaxLogVirtualStrings; ++p) {
    FileSpec* data = &VirtualStringFileSpecs[p];
    FileSpec* discharge = &VirtualStringDischargeFileSpecs[p];
    uint16_t entity = data->usEntityID;
    // A combined descriptor holds kCombinedEntityBase plus 1 to 3, but the index is keyed by the
    // bare number: base + 2 is looked up as 2.
    if (mode == kModeCombined) entity = static_cast<uint16_t>(entity - kCombinedEntityBase);
    const uint16_t row = entity == 0 ? kNoRow : FindRow(ptrVtlBatVirtualStringIndex, entity, kMaxVirtualStrings);
    if (row == kNoRow) continue;
    VtlBatVirtualStringDefinations* record = &ptrVtlBatVirtualStringObjects[row];
    if (mode == kModeSplit) InitSplitVirtualStringLogFiles(record->usVtlBatVirtualStringEntityID, row);
    const bool discharging = record->usVtlBatVirtualStringDischargeStatus == kDischarging;

    const bool manual = cvm->logNowVirtualString[row] != 0;
    if (manual) {
      // The request is met with discharge or data lines to suit the present state. It is cleared
      // below whatever the writers return, so a failed request is not repeated on the next pass.
      if (discharging) {
        LogVirtualStringDischarge(p, now.text, 1);
      } else {
        LogVirtualStringData(p, now.text, 1);
      }
      LogIncludedStringData(p, discharging ? 1 : 0, now.text, 1);
      cvm->logNowVirtualString[row] = 0;
    }

    if (discharging && record->ucVtlBatVirtualStringDischargeLoggingControl == kDischargeLoggingOn) {
      // A discharge that sets in during recharge logging ends that logging first, which puts the
      // recharge end line ahead of the discharge lines written by the window below.
      if (record->usVtlBatVirtualStringRechargeStatus == kRechargeRunning)
        StartOrStopRechargeLoggingVS(0, now.text, p, row);
      bool open = false;
      bool closed = false;
      DischargeWindow(now.local, &open, &closed);
      // manual also opens this window, so a request during a logged discharge gives the manual
      // lines above and automatic ones here in the same pass.
      if (DueOrManual(discharge, open, closed, manual)) {
        LogVirtualStringDischarge(p, now.text, 0);
        LogIncludedStringData(p, 1, now.text, 0);
      }
      continue;
    }
    // Status 1 means that a discharge start was logged and its end was not. It moves to 2 only
    // after a result of 0, so a busy descriptor gets its end line on a later pass, and recharge
    // logging does not start before that.
    if (discharge->usDisStatus == 1) {
      if (WriteDischargeLogStartOrEnd(discharge, p, now.text, kVirtualDischargeEndCode, 1) == 0) {
        discharge->usDisStatus = 2;
        if (LimitedRechargeMinutes(&record->usVtlBatVirtualStringMaxRechargeLogTime) != 0)
          StartOrStopRechargeLoggingVS(1, now.text, p, row);
      }
      if (mode == kModeCombined) {
        // StringStep passes over strings held by a virtual string, so their end lines have to come
        // from here. Strings of another combined number, or with no open discharge in their log,
        // are left alone.
        for (uint16_t n = 1; n <= kMaxLogStrings; ++n) {
          const uint16_t stringRow = FindRow(ptrVtlBatStringIndex, n, kMaxStrings);
          FileSpec* stringDischarge = &StringDischargeFileSpecs[n];
          if (stringRow == kNoRow || ptrVtlBatStringObjects[stringRow].ucVtlBatStringVirtualString != p ||
              stringDischarge->usDisStatus != 1)
            continue;
          if (WriteDischargeLogStartOrEnd(stringDischarge, n, now.text, kVirtualDischargeEndCode, 0) == 0)
            stringDischarge->usDisStatus = 2;
        }
      }
    } else if (record->usVtlBatVirtualStringRechargeStatus == kRechargeRunning) {
      // Measured on the monotonic counter, so that setting the wall clock neither stretches nor
      // cuts the time. A limit of 90 minutes is reached at 5,400,000 ms.
      const uint32_t elapsed = LogMonotonicMs() - record->uiVtlBatVirtualStringRechargeStartTime;
      if (elapsed >= static_cast<uint32_t>(record->usVtlBatVirtualStringMaxRechargeLogTime) * kMsPerMinute) {
        StartOrStopRechargeLoggingVS(0, now.text, p, row);
      } else {
        // Recharge lines keep to the 10 s rhythm whatever the number of sensors. They use the
        // latch of the discharge descriptor, since they go into the same file.
        const bool open = now.local.tm_sec % 10 >= 5;
        if (DueOrManual(discharge, open, !open, manual)) {
          LogVirtualStringRecharge(p, now.text, 0);
          LogIncludedStringDataForRecharge(p, 1, now.text, 0);
        }
      }
    }
    // Also reached after an end line and during recharge logging, so periodic lines go on beside
    // recharge lines. The hourly window opens at minute 30: a pass at 10:30 writes, one at 10:45
    // finds the latch done, and one at 11:05 re-arms it.
    bool due = false;
    if (record->ucVtlBatVirtualStringPeriodicLoggingControl == kHourly) {
      due = WindowDue(data, now.local.tm_min >= 30, now.local.tm_min <= 29);
    } else if (record->ucVtlBatVirtualStringPeriodicLoggingControl == kDaily) {
      // A virtual string's daily line comes in the 12 o'clock hour only.
      due = WindowDue(data, now.local.tm_hour == 12, now.local.tm_hour >= 13);
    }
    if (due) {
      LogVirtualStringData(p, now.text, 0);
      LogIncludedStringData(p, 0, now.text, 0);
    }
  }
}

// Follows much the same sequence for physical strings, where n is string number, index key and
// descriptor number in one.
void StringStep(CommonVolatileMemory* cvm, const PassTime& now) {
  const uint8_t mode = Mode();
  for (uint16_t n = 1; n <= kMaxLogStrings; ++n) {
    const uint16_t row = FindRow(ptrVtlBatStringIndex, n, kMaxStrings);
    if (row == kNoRow) continue;
    VtlBatStringDefinations* record = &ptrVtlBatStringObjects[row];
    // A string that belongs to a virtual string is left to VirtualStringStep, which writes its
    // lines in combined mode and those of the substrings in split mode.
    if ((mode == kModeCombined || mode == kModeSplit) && record->ucVtlBatStringVirtualString != 0) continue;
    FileSpec* data = &StringFileSpecs[n];
    FileSpec* discharge = &StringDischargeFileSpecs[n];
    const bool discharging = record->usVtlBatStringDischargeStatus == kDischarging;
    // A request during a discharge takes the place of the timed line on this pass. The latch is
    // not touched, so a window that is still open and waiting is served on the next pass.
    if (discharging && cvm->logNowString[n] != 0) {
      LogStringDischarge(n, now.text, 1);
      cvm->logNowString[n] = 0;
      continue;
    }
    if (discharging && record->vtlBatStringDischargeLoggingControl == kDischargeLoggingOn) {
      if (record->usVtlBatStringRechargeStatus == kRechargeRunning) StartOrStopRechargeLogging(0, now.text, n, row);
      bool open = false;
      bool closed = false;
      DischargeWindow(now.local, &open, &closed);
      if (DueOrManual(discharge, open, closed, false)) LogStringDischarge(n, now.text, 0);
      continue;
    }
    // As with virtual strings, a failed end line leaves status 1 and is tried again on the next
    // pass, and a recharge limit of 0 means no recharge lines.
    if (discharge->usDisStatus == 1) {
      if (WriteDischargeLogStartOrEnd(discharge, n, now.text, kDischargeEndCode, 0) == 0) {
        discharge->usDisStatus = 2;
        if (LimitedRechargeMinutes(&record->usVtlBatStringMaxRechargeLogTime) != 0)
          StartOrStopRechargeLogging(1, now.text, n, row);
      }
    } else if (record->usVtlBatStringRechargeStatus == kRechargeRunning) {
      const uint32_t elapsed = LogMonotonicMs() - record->uiVtlBatStringRechargeStartTime;
      if (elapsed >= static_cast<uint32_t>(record->usVtlBatStringMaxRechargeLogTime) * kMsPerMinute) {
        StartOrStopRechargeLogging(0, now.text, n, row);
      } else {
        const bool open = now.local.tm_sec % 10 >= 5;
        if (DueOrManual(discharge, open, !open, false)) LogStringRecharge(n, now.text, 0);
      }
    }
    // Outside a discharge the request is met with a data line, and the periodic test is put off to
    // the next pass, where a window that is still open gives its own line.
    if (cvm->logNowString[n] != 0) {
      LogStringData(n, now.text, 1);
      cvm->logNowString[n] = 0;
      continue;
    }
    bool due = false;
    if (record->vtlBatStringPeriodicLoggingControl == kHourly) {
      due = WindowDue(data, now.local.tm_min >= 30, now.local.tm_min <= 29);
    } else if (record->vtlBatStringPeriodicLoggingControl == kDaily) {
      // Open from noon to midnight, unlike the single hour for virtual strings: with the latch
      // waiting, a first pass at 15:00 still writes the day's line. Passes before noon re-arm it.
      due = WindowDue(data, now.local.tm_hour >= 12, now.local.tm_hour <= 11);
    }
    if (due) LogStringData(n, now.text, 0);
  }
}

void SetUpQueueLog(FileSpec* spec, const char* name) {
  InitFileSpec(spec, name, HeaderType::none, 0, kLogBufferSize);
  spec->usString = 0;
}

}  // namespace

bool WindowDue(FileSpec* spec, bool open, bool closed) { return DueOrManual(spec, open, closed, false); }

// With the count back at 0 the next full pass meets the header check again, since 0 % 4 is 0.
void ResetSchedule() { schedule = ScheduleState{}; }

// Clears counters and requests, then fills the descriptors, and opens files last, because
// InitializeFiles works through those descriptors.
void LoggingSystemInit() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr) return;
  cvm->openLogCount = 0;
  cvm->closeLogCount = 0;
  for (int n = 1; n <= kMaxLogStrings; ++n) cvm->logNowString[n] = 0;
  for (int i = 1; i <= kMaxLogVirtualStrings; ++i) cvm->logNowVirtualString[i] = 0;
  SetUpQueueLog(&ErrorLog, "errors");
  SetUpQueueLog(&EventFile, "events");
  SetUpQueueLog(&DebugLog, "debug");
  for (uint16_t n = 1; n <= kMaxLogStrings; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "str_%02d", n);
    // The data descriptor gets entity 0, as its record is found by usString. The discharge
    // descriptor below gets n, because start and end lines look up their record by usEntityID.
    // String 3 gives str_03 and dis_03.
    InitFileSpec(&StringFileSpecs[n], name, HeaderType::ht_stringData, 0, kLogBufferSize);
    StringFileSpecs[n].usString = n;
    // Makes UpdateHeaders compare this string's headers with the table after the start.
    cvm->headersToUpdate[n] = 1;
    std::snprintf(name, sizeof name, "dis_%02d", n);
    InitFileSpec(&StringDischargeFileSpecs[n], name, HeaderType::ht_stringDischarge, n, kLogBufferSize);
    StringDischargeFileSpecs[n].usString = n;
  }
  if (ptrVtlBatAgentObjects != nullptr) {
    // Both set-ups are called, but each returns at once unless its own mode is set.
    InitAllCombinedVirtualStringLogFiles();
    InitAllSplitVirtualStringLogFiles();
  }
  InitAllGroupLogFiles();
  UpdateFlashDriveStatus();
  InitializeFiles();
}

// Creates the files that are missing and gives empty ones a header. Without a usable drive it does
// nothing; the functions that log a string line create a missing file themselves.
void InitializeFiles() {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  UpdateFlashDriveStatus();
  if (cvm == nullptr || ptrVtlBatAgentObjects == nullptr || !DriveUsable()) return;
  SetUsbLed(kLedUsbFlash, kLedBusy);
  for (FileSpec* spec : {&ErrorLog, &DebugLog, &EventFile}) {
    if (OpenLogFile(spec, "a", nullptr) != nullptr) CloseLogFile(spec);
  }
  for (uint16_t n = 1; n <= kMaxLogStrings; ++n) {
    if (FindRow(ptrVtlBatStringIndex, n, kMaxStrings) == kNoRow) continue;
    CreateStringFile(&StringFileSpecs[n]);
    CreateStringDischargeFile(&StringDischargeFileSpecs[n]);
  }
  if (cvm->virtualStringsInitialized != 1) return;
  if (Mode() == kModeCombined) {
    for (int i = 1; i <= 3; ++i) {
      CreateSplitStringFile(&VirtualStringFileSpecs[i]);
      CreateSplitStringFile(&VirtualStringDischargeFileSpecs[i]);
    }
  } else if (Mode() == kModeSplit) {
    for (int i = 1; i <= kMaxLogVirtualStrings; ++i) {
      // Entity 0 marks a descriptor that has not been given a virtual string.
      if (VirtualStringFileSpecs[i].usEntityID == 0) continue;
      CreateSplitStringFile(&VirtualStringFileSpecs[i]);
      CreateSplitStringFile(&VirtualStringDischargeFileSpecs[i]);
    }
  }
}

// Runs one pass of the schedule. The pointers are tested here because the steps follow them
// without tests of their own.
void LoggingSystemTask() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr || ptrVtlBatAgentObjects == nullptr || ptrVtlBatVirtualStringObjects == nullptr ||
      ptrVtlBatStringObjects == nullptr || ptrVtlBatVirtualStringIndex == nullptr || ptrVtlBatStringIndex == nullptr)
    return;
  PassTime now;
  now.Take();
  // Repeated on each pass so that a mode or a virtual string that turns up after the start still
  // gets its descriptors.
  InitAllCombinedVirtualStringLogFiles();
  InitAllSplitVirtualStringLogFiles();
  if (VirtualStringsOn(cvm)) VirtualStringStep(cvm, now);
  if (cvm->usStringsInitialized != kStringsInitialized) return;
  // Read anew because VirtualStringStep can take seconds: in combined mode the lines of the
  // included strings end in a pause of one second. With the old reading the string lines would
  // carry a stale time and be judged by a stale window.
  now.Take();
  StringStep(cvm, now);
  QuorvelLoggingTask(&now.local);
  // Header checks fall on counted passes 0, 4, 8 and so on. If cDischarge is set on pass 4, the
  // check waits for pass 8.
  if (cvm->cDischarge == 0 && schedule.passes % kHeaderCheckEvery == 0) UpdateHeaders();
  ++schedule.passes;
}

// A start writes nothing: it notes the state and the time, and the start line comes with the first
// recharge line. A stop adds a last recharge line and then the end line.
int StartOrStopRechargeLogging(int start, const char* timeText, uint16_t string, uint16_t row) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr || row >= kMaxStrings || string < 1 || string > kMaxLogStrings) return 0;
  VtlBatStringDefinations* record = &ptrVtlBatStringObjects[row];
  if (start != 0) {
    cvm->uiRecharge = 1;
    record->usVtlBatStringRechargeStatus = kRechargeRunning;
    record->uiVtlBatStringRechargeStartTime = LogMonotonicMs();
    return 0;
  }
  // Has to come before the status turns idle, or the last line would show the wrong recharge
  // status.
  LogStringRecharge(string, timeText, 0);
  WriteRechargeLogStartOrEnd(&StringDischargeFileSpecs[string], string, timeText, kRechargeEndCode, 0);
  cvm->uiRecharge = 0;
  // Reset so that the next recharge begins with a start line of its own.
  StringDischargeFileSpecs[string].usReStatus = 0;
  record->usVtlBatStringRechargeStatus = kRechargeIdle;
  return 0;
}

// Handles at most one flagged string and one flagged virtual string per call, which spreads the
// file scans over several passes: three flagged strings take three calls.
void UpdateHeaders() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr || cvm->usVoltarisInitComplete != kVoltarisInitComplete || cvm->discovering != 0) return;
  for (uint16_t n = 1; n <= kMaxLogStrings; ++n) {
    if (cvm->headersToUpdate[n] == 0) continue;
    UpdateFileHeader(n, &StringFileSpecs[n]);
    UpdateFileHeader(n, &StringDischargeFileSpecs[n]);
    cvm->headersToUpdate[n] = 0;
    break;
  }
  const uint8_t mode = Mode();
  if ((mode != kModeCombined && mode != kModeSplit) || cvm->virtualStringsInitialized != 1) return;
  for (uint16_t i = 1; i <= kMaxLogVirtualStrings; ++i) {
    if (cvm->virtualStringHeadersToUpdate[i] == 0) continue;
    // The entity number is passed because a value above kMaxLogStrings is what tells
    // UpdateFileHeader that it deals with a virtual string.
    UpdateFileHeader(VirtualStringFileSpecs[i].usEntityID, &VirtualStringFileSpecs[i]);
    UpdateFileHeader(VirtualStringDischargeFileSpecs[i].usEntityID, &VirtualStringDischargeFileSpecs[i]);
    cvm->virtualStringHeadersToUpdate[i] = 0;
    break;
  }
}

// Compares the jar count in the file's current header with the one in the table. With 24 in the
// file and 30 in the table new headers are written; equal counts, or no header found, leave the
// file as it is.
void UpdateFileHeader(uint16_t number, FileSpec* spec) {
  if (ptrVtlBatAgentObjects == nullptr || spec == nullptr || spec->usInitialized != kFileSpecInitialized) return;
  SetUsbLed(kLedUsbFlash, kLedBusy);
  const uint8_t mode = Mode();
  const bool virtualString = number > kMaxLogStrings && (mode == kModeSplit || mode == kModeCombined);
  uint16_t row = kNoRow;
  if (virtualString) {
    row = VirtualStringRowOf(spec);
  } else {
    row = FindRow(ptrVtlBatStringIndex, number, kMaxStrings);
  }
  if (row == kNoRow) return;
  const uint16_t jars = virtualString ? ptrVtlBatVirtualStringObjects[row].usVtlBatVirtualStringJars
                                      : ptrVtlBatStringObjects[row].usVtlBatStringJars;
  // No header could be written for such a count; the scan would only make
  // an empty file.
  if (jars < 1 || jars > (virtualString ? kMaxVirtualHeaderJars : kMaxJarsPerString)) return;
  // During the scan the status is not available, so the line writers answer kLogBusy. The old
  // status has to be back before a header is written, since WriteStringHeader accepts only
  // available or creating.
  const FileStatus before = spec->eStatus;
  spec->eStatus = FileStatus::readyToReadHeader;
  const uint16_t found = FindTheCurrentHeader(spec);
  spec->eStatus = before;
  if (found == kNoRow || jars == found) return;
  char text[kLogTextMax + 1];
  if (virtualString) {
    if (spec->eHeader == HeaderType::ht_vStringDischarge) {
      WriteVirtualStringDischargeLogHeader(spec);
    } else {
      WriteVirtualStringLogHeader(spec);
    }
    // usString serves as the descriptor number; one above the range falls back to descriptor 0
    // instead of reading past the last descriptor.
    std::snprintf(text, sizeof text, "gn5log,Update virtual string log file headers, '%.63s', jarsFromHdr %d, jarsFromDB %d",
                  VirtualStringDischargeFileSpecs[spec->usString <= kMaxLogVirtualStrings ? spec->usString : 0].cFileName,
                  found, jars);
    LogDebug(text);
    return;
  }
  // A mismatch in either file of a string leads to a header for both, so the data and discharge
  // logs stay in step.
  WriteStringHeader(&StringFileSpecs[number]);
  WriteStringDischargeHeader(&StringDischargeFileSpecs[number]);
  std::snprintf(text, sizeof text, "gn5log,Update string discharge log file header, '%s'",
                StringDischargeFileSpecs[number].cFileName);
  LogDebug(text);
}
