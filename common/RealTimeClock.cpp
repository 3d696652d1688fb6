/*
 * Keeps the battery-independent Linux clock and the RTC chip in step, in either direction. Chip
 * access goes through two retrying helpers that convert between BCD registers and struct tm, and
 * the chip holds local time, so mktime turns its reading into UTC seconds before a comparison.
 * Either clock is normally changed only when the two differ by more than ten seconds. A count of
 * failed reads, kept in the TWI state between calls, lets the chip be rewritten when it stays
 * unreadable.
 */
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "BoardClock.h"
#include "BoardTwi.h"
#include "CommonMemory.h"
#include "Console.h"
#include "HostActions.h"
#include "Logging.h"
#include "Rtc.h"
#include "SharedMemory.h"
#include "TimeFunctions.h"

namespace {

// The error texts below spell out 10 retries and 5 read errors, so they have to change together
// with these constants.
constexpr int kTries = 10;
constexpr uint32_t kRetryPauseMs = 2;
constexpr int kTimeRegisters = 7;
constexpr int kSequentialReadErrorsBeforeWrite = 5;
constexpr long kTimeTolerance = 10;
constexpr time_t kSmallestClockTime = 1048574;

// Tens sit in the high nibble: 0x59 gives 5 * 10 + 9 = 59, and ToBcd(59) gives 0x59 back. ToBcd
// needs a value from 0 to 99 to fit two digits.
constexpr int FromBcd(int value) { return ((value >> 4) & 0x0F) * 10 + (value & 0x0F); }
constexpr int ToBcd(int value) { return ((value / 10) << 4) | (value % 10); }

bool ValidClockTime(const tm& t) {
  const int year = t.tm_year + 1900;
  return year >= 2021 && year <= 2049 && t.tm_mon + 1 >= 1 && t.tm_mon + 1 <= 12 && t.tm_mday >= 1 &&
         t.tm_mday <= 31 && t.tm_hour >= 0 && t.tm_hour <= 23 && t.tm_min >= 0 && t.tm_min <= 59 &&
         t.tm_sec >= 0 && t.tm_sec <= 61 && t.tm_wday >= 0 && t.tm_wday <= 6;
}

// The masks drop bits that are not part of the number. Weekday 1 to 7 becomes 0 to 6, and a
// weekday of 0 becomes -1, which ValidClockTime rejects. Year 0x24 becomes 124, the tm form of
// 2024.
void DecodeClock(const int* r, tm* t) {
  *t = tm{};
  t->tm_sec = FromBcd(r[0]);
  t->tm_min = FromBcd(r[1]);
  t->tm_hour = FromBcd(r[2] & 0x3F);
  t->tm_wday = (r[3] & 7) - 1;
  t->tm_mday = FromBcd(r[4]);
  t->tm_mon = FromBcd(r[5] & 0x1F) - 1;
  t->tm_year = 2000 + FromBcd(r[6]) - 1900;
  // A negative value makes mktime work out for itself whether daylight saving applies.
  t->tm_isdst = -1;
}

void PostAndPrint(const char* text) {
  ConsolePrintf("%s\n\r", text);
  LogDebug(text);
}

}  // namespace

// A failed transfer and an implausible time both use up an attempt. The caller's struct is written
// only on success and may be null.
int ReadRTCTimeWithRetrys(struct tm* dateAndTime) {
  BoardSleepMs(kRetryPauseMs);
  int registers[kTimeRegisters] = {};
  tm clock{};
  int result = -1;
  int retries = 0;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    retries = attempt;
    if (ReadRTCdata(0, kRtcSeconds, kTimeRegisters, registers) != 0) {
      if (attempt == kTries - 1) {
        HandleError(-1, "After 10 retries RTC read", "Using ReadRTCdata()", "ReadRTCTimeWithRetrys()");
        break;
      }
      BoardSleepMs(kRetryPauseMs);
      continue;
    }
    DecodeClock(registers, &clock);
    result = ValidClockTime(clock) ? 0 : -1;
    if (result == 0) break;
    BoardSleepMs(kRetryPauseMs);
  }
  if (result == 0 && dateAndTime != nullptr) *dateAndTime = clock;
  char text[160];
  snprintf(text, sizeof text, "gn5main,Read time from RTC result %d retries %d,%02d/%02d/%04d %d %02d:%02d:%02d", result,
           retries, clock.tm_mon + 1, clock.tm_mday, clock.tm_year + 1900, clock.tm_wday, clock.tm_hour, clock.tm_min,
           clock.tm_sec);
  // Since retries is the index of the last attempt, this logs only when the third attempt or a
  // later one was reached.
  if (retries > 1) LogError(text);
  return result;
}

// A year outside 2020 to 2099 skips the write loop and returns -1, with just the debug text as a
// trace.
int WriteRTCTimeWithRetrys(const struct tm* dateAndTime) {
  BoardSleepMs(kRetryPauseMs);
  if (dateAndTime == nullptr) return -1;
  const tm& t = *dateAndTime;
  const int year = t.tm_year + 1900;
  int result = -1;
  int retries = 0;
  // The chip keeps years 2000 to 2099 only.
  if (year >= 2020 && year <= 2099) {
    // Inverse of DecodeClock: weekday and month go up by one, so Sunday is stored as 1 and
    // December as 0x12.
    const int registers[kTimeRegisters] = {
        ToBcd(t.tm_sec), ToBcd(t.tm_min), ToBcd(t.tm_hour) & ~0x40, (t.tm_wday + 1) & 7,
        ToBcd(t.tm_mday) & 0x3F, ToBcd(t.tm_mon + 1) & 0x1F, ToBcd(year - 2000)};
    for (int attempt = 0; attempt < kTries; ++attempt) {
      retries = attempt;
      if (attempt > 0) BoardSleepMs(kRetryPauseMs);
      result = WriteRTCdata(0, kRtcSeconds, kTimeRegisters, registers);
      if (result == 0) break;
    }
    if (result != 0) {
      return HandleError(-1, "After 10 retries RTC write", "Using WriteRTCdata()", "WriteRTCTimeWithRetrys()");
    }
  }
  char text[160];
  snprintf(text, sizeof text, "gn5main,Write time to RTC result %d retries %d, %02d/%02d/%04d %d %02d:%02d:%02d",
           result, retries, t.tm_mon + 1, t.tm_mday, year, t.tm_wday, t.tm_hour, t.tm_min, t.tm_sec);
  if (retries > 1) {
    LogError(text);
  } else {
    LogDebug(text);
  }
  return result;
}

int SetTimeInRTCchip(int forceUpdate) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  long difference;
  if (forceUpdate) {
    // Any value above kTimeTolerance forces the write; this one also appears as timeDif in the
    // log.
    difference = 100;
  } else {
    if (ptrCommonVolatileMemory == nullptr || ptrCommonVolatileMemory->ucNTPenabled == 0) {
      ConsolePrintf("%s NTP is disabled, skip the RTC update\n\r", "SetTimeInRTCchip()");
      return 0;
    }
    tm clock{};
    int& readErrors = TwiState().sequentialRtcReadErrors;
    if (ReadRTCTimeWithRetrys(&clock) != 0) {
      // The first five failed reads in a row return -1, and the sixth writes the system time to
      // the chip. If that write fails the count stays, so the next failed read tries to write
      // again.
      if (++readErrors <= kSequentialReadErrorsBeforeWrite) return -1;
      if (WriteRTCTimeWithRetrys(&local) != 0) {
        return HandleError(-1, "Write RTC local time", "After 5 sequential read errors", "SetTimeInRTCchip()");
      }
      readErrors = 0;
      return 0;
    }
    readErrors = 0;
    const time_t clockSeconds = mktime(&clock);
    if (clockSeconds == static_cast<time_t>(-1)) {
      return HandleError(errno ? errno : -1, "Convert local RTC to UTC time", "mktime()", "SetTimeInRTCchip()");
    }
    // The time is read anew because the retries above may have taken a while since now was stored.
    const time_t systemSeconds = time(nullptr);
    if (systemSeconds == static_cast<time_t>(-1)) {
      return HandleError(errno, "Reading system UTC time", "time()", "SetTimeInRTCchip()");
    }
    // Positive when the system clock is ahead of the chip.
    difference = static_cast<long>(systemSeconds - clockSeconds);
  }
  if (labs(difference) <= kTimeTolerance) return 0;
  const int result = WriteRTCTimeWithRetrys(&local);
  char text[160];
  snprintf(text, sizeof text, "gn5main,Updated RTC time %02d/%02d/%04d %02d:%02d:%02d,timeDif %ld,timezone offset %d",
           local.tm_mon + 1, local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, difference,
           static_cast<int>(GetTimeZoneOffset() / 60));
  LogDebug(text);
  return result;
}

int SetLinuxTimeFromRTCchip() {
  static constexpr char kFunction[] = "SetLinuxTimeFromRTCchip()";
  char detail[160];
  tm clock{};
  int result = ReadRTCTimeWithRetrys(&clock);
  if (result != 0) {
    snprintf(detail, sizeof detail, "%s Error reading time from RTC.  System time may be inaccurate.", kFunction);
    return HandleError(-1, "Reading time from RTC", detail, kFunction);
  }
  // mktime normalizes the struct it is given, so it works on a copy and the error text can still
  // show the values as read.
  tm converted = clock;
  const time_t clockSeconds = mktime(&converted);
  if (clockSeconds == static_cast<time_t>(-1)) {
    snprintf(detail, sizeof detail, "Time from RTC %02d/%02d/%04d %02d:%02d:%02d\n\r", clock.tm_mon + 1, clock.tm_mday,
             clock.tm_year + 1900, clock.tm_hour, clock.tm_min, clock.tm_sec);
    return HandleError(-1, "Time conversion", detail, kFunction);
  }
  if (clockSeconds <= kSmallestClockTime) {
    snprintf(detail, sizeof detail, "Time is too small or too large 0x%08X result %d",
             static_cast<unsigned>(clockSeconds), result);
    return HandleError(-1, "Reading time from RTC", detail, kFunction);
  }
  const time_t systemSeconds = time(nullptr);
  const long difference = labs(static_cast<long>(systemSeconds - clockSeconds));
  // A difference of 10 leaves the system clock alone and 11 sets it. Either way the report below
  // is printed.
  if (difference > kTimeTolerance) {
    const timeval tv{clockSeconds, 0};
    if (HostSetTimeOfDay(&tv) != 0) {
      // A failure does not return here: it goes into result, which is reported and returned at the
      // end.
      result = HandleError(errno, "Set linux UTC time from RTC", "settimeofday()", kFunction);
    }
  }
  char text[200];
  char when[40];
  snprintf(text, sizeof text, "%s Set linux UTC time from RTC result %d difference %ld", kFunction, result, difference);
  PostAndPrint(text);
  // Read after the possible change, so the printed times show the clock as it now stands.
  const time_t now = time(nullptr);
  tm local{};
  tm utc{};
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  PrintDateAndTimeToBuffer(&local, when);
  snprintf(text, sizeof text, "%s Local time %s", kFunction, when);
  PostAndPrint(text);
  PrintDateAndTimeToBuffer(&utc, when);
  snprintf(text, sizeof text, "%s UTC   time %s", kFunction, when);
  PostAndPrint(text);
  snprintf(text, sizeof text, local.tm_isdst > 0 ? "%s Daylight Savings Time" : "%s Not Daylight Savings Time",
           kFunction);
  PostAndPrint(text);
  return result;
}

// Saving and loading both run a host script and pass on what HostSystem returns.
int SaveFakeHwClockTime() { return HostSystem("/home/admin/bin/fake-hwclock.sh save"); }

int LoadFakeHwClockTime() { return HostSystem("/home/admin/bin/fake-hwclock.sh load"); }
