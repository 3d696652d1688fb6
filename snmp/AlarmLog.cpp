/*
 * Turns each alarm or restore into its records. AlarmLogAddEntry updates the current alarm table,
 * posts the event line, fills the next ring row in shared memory and finally sends the trap. The
 * ring keeps two separate positions: a row that wraps at the end of the array, and a log index
 * that runs from kAlarmLogFirstIndex to kAlarmLogLastIndex, by which FindAlarmLogEntry finds the
 * row again. AlarmLogInitialize gives both their start values.
 */
#include "AlarmLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Logging.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"
#include "Traps.h"

namespace {

bool alarmLogInitialized = false;

// Eleven attempts have ten pauses of 100 ms between them, so a caller is held up for about a
// second at worst.
constexpr int kEventPostAttempts = 11;
constexpr uint32_t kEventRetryMs = 100;

}  // namespace

// The flag is set only once the segment is attached, so a call made too early leaves the work to a
// later one. Old rows are not wiped; the zero count hides them from FindAlarmLogEntry.
void AlarmLogInitialize() {
  AlarmLog* log = ptrAlarmLog;
  if (alarmLogInitialized || log == nullptr) return;
  alarmLogInitialized = true;
  log->usNextAvailableIndex = kAlarmLogFirstIndex;
  log->usNumberOfEntries = 0;
  log->usNextAlarmLogRow = 0;
  log->usLastAlarmLogIndex = 0;
}

void AlarmLogForgetInitialized() { alarmLogInitialized = false; }

struct tm AlarmLogEntryTime(const AlarmLogEntry& entry) {
  struct tm when {};
  when.tm_sec = entry.alarmLogDateAndTime.tm_sec;
  when.tm_min = entry.alarmLogDateAndTime.tm_min;
  when.tm_hour = entry.alarmLogDateAndTime.tm_hour;
  when.tm_mday = entry.alarmLogDateAndTime.tm_mday;
  when.tm_mon = entry.alarmLogDateAndTime.tm_mon;
  when.tm_year = entry.alarmLogDateAndTime.tm_year;
  return when;
}

uint16_t FindAlarmLogEntry(uint16_t index) {
  const AlarmLog* log = ptrAlarmLog;
  if (log == nullptr) return kNoRow;
  // The count comes from shared memory, so it is capped to keep the scan inside the array.
  const uint16_t entries = std::min<uint16_t>(log->usNumberOfEntries, kAlarmLogEntries);
  for (uint16_t row = 0; row < entries; ++row)
    if (log->alarmLogEntry[row].usAlarmLogEntryIndex == index) return row;
  return kNoRow;
}

int FormatEventLogEntry(char* line, const OID* oid, int16_t value, AlarmState state, const char* text,
                        int alarmType) {
  constexpr size_t kSize = kLogTextMax + 1;
  size_t used = 0;
  auto add = [&](const char* format, auto... args) {
    if (used >= kSize - 1) return;
    const int n = snprintf(line + used, kSize - used, format, args...);
    // snprintf answers the length it wanted, not what fitted, so the sum is clamped to the
    // terminator's place and later calls add nothing.
    if (n > 0) used = std::min(used + static_cast<size_t>(n), kSize - 1);
  };
  line[0] = '\0';
  add("%s", alarmType == kAnalogAlarm ? "Analog Alarm," : "Discrete Alarm,");
  const uint16_t arcs = oid == nullptr ? 0 : std::min<uint16_t>(oid->usOIDLength, kMaxOidLength);
  for (uint16_t k = 0; k < arcs; ++k) add(k == 0 ? "%u" : ".%u", static_cast<unsigned>(oid->usOIDValue[k]));
  add(",%d,", static_cast<int>(value));
  add("%s,", AlarmStateName(state));
  add("%s", text != nullptr && text[0] != '\0' ? text : " ");
  return static_cast<int>(used);
}

int ConstructEventLogEntry(const OID* oid, int16_t value, AlarmState state, const char* text, int alarmType) {
  char line[kLogTextMax + 1];
  FormatEventLogEntry(line, oid, value, state, text, alarmType);
  for (int attempt = 1; attempt <= kEventPostAttempts; ++attempt) {
    if (LogEvent(line) >= 0) break;
    if (attempt < kEventPostAttempts) msSleep(kEventRetryMs);
  }
  return 0;
}

int AlarmLogAddEntry(const OID* oid, int16_t value, AlarmState state, const char* text, int alarmType) {
  AlarmLog* log = ptrAlarmLog;
  if (text == nullptr) text = "Alarm text Error";
  const time_t now = static_cast<time_t>(GetUtcPOSIXtime());
  struct tm local {};
  localtime_r(&now, &local);

  // These two come before the null check, so they happen even when the log segment is not
  // attached.
  CurrentAlarmTableUpdate(oid, value, state);
  ConstructEventLogEntry(oid, value, state, text, alarmType);
  if (log == nullptr) return 0;

  // The entry is complete before the counters that expose it move on.
  const uint16_t ringRow = log->usNextAlarmLogRow < kAlarmLogEntries ? log->usNextAlarmLogRow : 0;
  AlarmLogEntry& entry = log->alarmLogEntry[ringRow];
  entry.usAlarmLogEntryIndex = log->usNextAvailableIndex;
  entry.alarmLogOID = OID{};
  if (oid != nullptr) copyOIDfar(&entry.alarmLogOID, oid);
  entry.sAlarmLogValue = value;
  entry.eAlarmLogState = state;
  entry.commonNeStatus = 0;
  entry.alarmLogDateAndTime.tm_sec = local.tm_sec;
  entry.alarmLogDateAndTime.tm_min = local.tm_min;
  entry.alarmLogDateAndTime.tm_hour = local.tm_hour;
  entry.alarmLogDateAndTime.tm_mday = local.tm_mday;
  entry.alarmLogDateAndTime.tm_mon = local.tm_mon;
  entry.alarmLogDateAndTime.tm_year = local.tm_year;
  entry.longAlarmLogPosixTime = static_cast<int32_t>(now);
  // A text that fills the whole field is stored without a terminator, so readers must bound it by
  // the field size or uiStringLength.
  const size_t copied = strnlen(text, sizeof entry.alarmLogText.cStringValue);
  memcpy(entry.alarmLogText.cStringValue, text, copied);
  if (copied < sizeof entry.alarmLogText.cStringValue) entry.alarmLogText.cStringValue[copied] = '\0';
  entry.alarmLogText.uiStringLength = static_cast<uint32_t>(copied);

  // Once the ring is full the count stays put and each new entry overwrites the oldest row.
  if (log->usNumberOfEntries < kAlarmLogEntries) ++log->usNumberOfEntries;
  log->usLastAlarmLogIndex = log->usNextAvailableIndex;
  log->usNextAvailableIndex = log->usNextAvailableIndex < kAlarmLogLastIndex
                                  ? static_cast<uint16_t>(log->usNextAvailableIndex + 1)
                                  : kAlarmLogFirstIndex;
  log->usNextAlarmLogRow = static_cast<uint16_t>(ringRow + 1 == kAlarmLogEntries ? 0 : ringRow + 1);

  // Sent last, because the trap names the entry by its index and the entry must be findable by
  // then.
  SendAlarmTrap(log->usLastAlarmLogIndex);
  return 0;
}
