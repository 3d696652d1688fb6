/*
 * Each time call goes to the installed clock's function if that pointer is set, and otherwise to
 * the system's own.
 */
#include "LogClock.h"

#include "TimeFunctions.h"

namespace {

LogClock installed;

}  // namespace

// The clock is copied, so the caller's object need not outlive the call.
void SetLogClock(const LogClock* clock) { installed = clock != nullptr ? *clock : LogClock{}; }

void LogLocalNow(struct tm* local) {
  if (installed.localNow != nullptr) {
    installed.localNow(local);
    return;
  }
  GetLocalDateAndTime(local);
}

uint32_t LogMonotonicMs() { return installed.monotonicMs != nullptr ? installed.monotonicMs() : get_ms(); }

uint32_t LogMonotonicSec() { return installed.monotonicSec != nullptr ? installed.monotonicSec() : get_sec(); }

void LogSleepMs(uint32_t ms) {
  if (installed.sleepMs != nullptr) {
    installed.sleepMs(ms);
    return;
  }
  msSleep(ms);
}
