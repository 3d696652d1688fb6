/*
 * Reads clocks, sleeps, and turns calendar time into the byte and text forms callers need.
 * Elapsed-time getters use the monotonic clocks, which setting the date does not move; calendar
 * functions start from time() or gettimeofday(). Conversions that follow the C library's
 * local-time rules run after tzset(), so a changed zone takes effect without a restart.
 * GetTimeZoneOffset also keeps its result in the shared nonvolatile record through
 * SaveTimeZoneOffset.
 */
#include "TimeFunctions.h"

#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CommonMemory.h"
#include "Console.h"
#include "Logging.h"
#include "SharedMemory.h"

thread_local DateAndTime LocalTime{};

namespace {

timespec ReadClock(clockid_t clock) {
  // Starts zeroed, so a clock that cannot be read yields 0 rather than leftover stack contents.
  timespec ts{};
  clock_gettime(clock, &ts);
  return ts;
}

// The zone may have been changed (TZ or /etc/localtime) since the last call;
// localtime_r alone would keep using the rules read first.
void LocalNow(struct tm* out) {
  time_t now = time(nullptr);
  tzset();
  localtime_r(&now, out);
}

// Sleeps the whole duration, resuming with the time left after a signal.
int SleepFully(time_t seconds, long nanoseconds) {
  timespec request{seconds, nanoseconds};
  // EINTR alone restarts the sleep with this value; another error ends it, and the result is still
  // 1.
  timespec remaining{};
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
  return 1;
}

}  // namespace

uint32_t get_sec() { return static_cast<uint32_t>(ReadClock(CLOCK_MONOTONIC).tv_sec); }

uint32_t get_ms() { return MsOfTimespec(ReadClock(CLOCK_MONOTONIC)); }

uint32_t get_ticks() { return get_ms(); }

// The raw clock is not slewed by NTP, so its readings drift slightly against get_ms() and should
// not be mixed with them.
uint32_t get_us() { return UsOfTimespec(ReadClock(CLOCK_MONOTONIC_RAW)); }

uint32_t get_ns() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) HandleErrorNoLog(errno, "Clock_gettime()", " ", "get_ns()");
  return NsOfTimespec(ts);
}

// Gives just the part within the current second, 0 to 999,999,999, so a later reading can be
// smaller than an earlier one.
uint32_t newGet_ns() { return static_cast<uint32_t>(ReadClock(CLOCK_MONOTONIC_RAW).tv_nsec); }

int msSleep(uint32_t millisec) {
  // 2500 ms becomes 2 s and 500 * 1,000,000 = 500,000,000 ns; nanosleep refuses a nanosecond part
  // of one billion or more.
  return SleepFully(static_cast<time_t>(millisec / 1000), static_cast<long>(millisec % 1000) * 1000000L);
}

int usSleep(uint32_t microsec) {
  return SleepFully(static_cast<time_t>(microsec / 1000000), static_cast<long>(microsec % 1000000) * 1000L);
}

// A single nanosleep, not resumed after a signal; returns 0 where the other two sleeps return 1.
int nsSleep(uint32_t nanosec) {
  timespec request{0, static_cast<long>(nanosec % 1000000000u)};
  nanosleep(&request, nullptr);
  return 0;
}

uint32_t GetUTCseconds() { return static_cast<uint32_t>(time(nullptr)); }

uint32_t GetUtcPOSIXtime() { return static_cast<uint32_t>(time(nullptr)); }

uint32_t GetLocalPOSIXtime() {
  timeval tv{};
  struct timezone tz{};
  if (gettimeofday(&tv, &tz) != 0) {
    HandleError(errno, "Get time", "gettimeofday()", "GetLocalPOSIXtime()");
    return 0;
  }
  return static_cast<uint32_t>(tv.tv_sec - 60L * tz.tz_minuteswest);
}

void GetLocalDateAndTime(struct tm* dateAndTime) { LocalNow(dateAndTime); }

void GetUTCDateAndTime(struct tm* dateAndTime) {
  time_t now = time(nullptr);
  gmtime_r(&now, dateAndTime);
}

int GetPresentSecond() {
  struct tm local{};
  LocalNow(&local);
  return local.tm_sec;
}

int GetPresentMinute() {
  struct tm local{};
  LocalNow(&local);
  return local.tm_min;
}

int GetPresentHour() {
  struct tm local{};
  LocalNow(&local);
  return local.tm_hour;
}

// The result is what must be added to local time to reach UTC, so zones west of it are positive.
// At UTC-5 the UTC fields, read back as local time, give now + 18,000; localCount is now again,
// which leaves 18,000.
int32_t GetTimeZoneOffset() {
  time_t now = time(nullptr);
  tzset();
  struct tm utc{};
  gmtime_r(&now, &utc);  // tm_isdst is 0: read back as standard time
  time_t utcCount = mktime(&utc);
  struct tm local{};
  localtime_r(&now, &local);
  // Copied before mktime, which may rewrite the field.
  const int isdst = local.tm_isdst;
  time_t localCount = mktime(&local);
  int32_t offset = static_cast<int32_t>(utcCount - localCount);
  // utcCount was built on standard time, so the summer hour comes off here: 18,000 - 3600 = 14,400
  // s, which is UTC-4.
  if (isdst > 0) offset -= 3600;
  ConsolePrintf("GetTimeZoneOffset() isdst %d, offset %d\n\r", isdst, offset);
  SaveTimeZoneOffset(offset);
  return offset;
}

void SaveTimeZoneOffset(int32_t offset) {
  CommonNonvolatileMemory* nonvolatile = ptrCommonNonvolatileMemory;
  // An unchanged offset stops here, so repeated calls do not raise the write counter. The new
  // value is stored before the counter goes up.
  if (nonvolatile == nullptr || nonvolatile->timezoneOffset == offset) return;
  nonvolatile->timezoneOffset = offset;
  if (ptrCommonVolatileMemory != nullptr) RaiseUpdateCounter(ptrCommonVolatileMemory->writeNonvolatileDataFile);
}

int TimeOffset() {
  time_t now = time(nullptr);
  tzset();
  struct tm utc{};
  gmtime_r(&now, &utc);
  // -1 lets mktime decide whether daylight time applies; it leaves its answer in tm_isdst for the
  // log line.
  utc.tm_isdst = -1;
  time_t asLocal = mktime(&utc);
  // The sign is opposite to GetTimeZoneOffset(): UTC-5 gives -18,000 here.
  const int offset = static_cast<int>(now - asLocal);
  char line[kLogTextMax + 1];
  snprintf(line, sizeof line, "time_offset(), Local time offset from GMT %d seconds  DST %d", offset, utc.tm_isdst);
  LogDebug(line);
  return offset;
}

// Writes eight bytes, the last one 0; a null ptrTime means the present local time. The year goes
// high byte first: 2024 is 0x07E8, stored as 7 and 232.
int EncodeDateAndTime(uint8_t* ptrBuffer, const struct tm* ptrTime) {
  struct tm now{};
  if (ptrTime == nullptr) {
    LocalNow(&now);
    ptrTime = &now;
  }
  const int year = ptrTime->tm_year + 1900;
  ptrBuffer[0] = static_cast<uint8_t>(year >> 8);
  ptrBuffer[1] = static_cast<uint8_t>(year);
  ptrBuffer[2] = static_cast<uint8_t>(ptrTime->tm_mon + 1);
  ptrBuffer[3] = static_cast<uint8_t>(ptrTime->tm_mday);
  ptrBuffer[4] = static_cast<uint8_t>(ptrTime->tm_hour);
  ptrBuffer[5] = static_cast<uint8_t>(ptrTime->tm_min);
  ptrBuffer[6] = static_cast<uint8_t>(ptrTime->tm_sec);
  ptrBuffer[7] = 0;
  return kDateAndTimeLength;
}

// Reads the layout of EncodeDateAndTime, so 7 * 256 + 232 prints as 2024. Fields are padded with
// spaces, not zeros.
int EncodedDateAndTimeToString(char* ptrString, const uint8_t* ptrTime) {
  return sprintf(ptrString, "%2d/%2d/%4d %2d:%2d:%2d", ptrTime[2], ptrTime[3], ptrTime[0] * 256 + ptrTime[1],
                 ptrTime[4], ptrTime[5], ptrTime[6]);
}

void DisplayTime() {
  time_t now = time(nullptr);
  tzset();
  char text[64];
  // ctime_r ends its text with a newline, so none is added.
  if (ctime_r(&now, text) != nullptr) ConsoleWrite(text);
}

namespace {
constexpr const char* kDateAndTimeFormat = "%02u/%02u/%04u %02u:%02u:%02u";
}

void PrintDateAndTime(const struct tm* dateAndTime) {
  ConsolePrintf(kDateAndTimeFormat, static_cast<unsigned>(dateAndTime->tm_mon + 1),
                static_cast<unsigned>(dateAndTime->tm_mday), static_cast<unsigned>(dateAndTime->tm_year + 1900),
                static_cast<unsigned>(dateAndTime->tm_hour), static_cast<unsigned>(dateAndTime->tm_min),
                static_cast<unsigned>(dateAndTime->tm_sec));
}

// No bound is passed: a four-digit year needs 19 characters plus the NUL.
int PrintDateAndTimeToBuffer(const struct tm* dateAndTime, char* ptr) {
  return sprintf(ptr, kDateAndTimeFormat, static_cast<unsigned>(dateAndTime->tm_mon + 1),
                 static_cast<unsigned>(dateAndTime->tm_mday), static_cast<unsigned>(dateAndTime->tm_year + 1900),
                 static_cast<unsigned>(dateAndTime->tm_hour), static_cast<unsigned>(dateAndTime->tm_min),
                 static_cast<unsigned>(dateAndTime->tm_sec));
}

char* CsvDateAndTime(char* buffer) {
  struct tm local{};
  LocalNow(&local);
  const int written = sprintf(buffer, "%02d/%02d/%04d,%02d:%02d:%02d,", local.tm_mon + 1, local.tm_mday,
                              local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  // Points at the terminating NUL, so the caller can append the next CSV field there.
  return buffer + written;
}

int GetTimeAndDateString(char* timeString, const struct tm* ptrTime) {
  struct tm now{};
  if (ptrTime == nullptr) {
    LocalNow(&now);
    ptrTime = &now;
  }
  return snprintf(timeString, kTimeAndDateStringSize, "%02d:%02d:%02d %d-%d-%04d", ptrTime->tm_hour, ptrTime->tm_min,
                  ptrTime->tm_sec, ptrTime->tm_mon + 1, ptrTime->tm_mday, ptrTime->tm_year + 1900);
}

// The buffer belongs to the calling thread and is overwritten by its next call; copy the text to
// keep it.
char* TimeAndDateString(const struct tm* ptrTime) {
  thread_local char text[kTimeAndDateStringSize];
  memset(text, 0, sizeof text);
  GetTimeAndDateString(text, ptrTime);
  return text;
}
