// gn5log's clocks: the local wall time the schedule and the lines carry, the
// monotonic counters of the loop and the recharge timing, and the pauses.
// Tests install their own to run the schedule through a day in a moment.
#pragma once
#include <cstdint>
#include <ctime>

struct LogClock {
  void (*localNow)(struct tm* local) = nullptr;  // null: the system's local time
  uint32_t (*monotonicMs)() = nullptr;           // null: get_ms
  uint32_t (*monotonicSec)() = nullptr;          // null: get_sec
  void (*sleepMs)(uint32_t ms) = nullptr;        // null: msSleep
};

// The clock of a type's static LocalNow, Ms, Sec and Sleep: the stand-ins
// of tests and benchmarks.
template <typename Source>
LogClock ClockOf() {
  LogClock clock;
  clock.localNow = Source::LocalNow;
  clock.monotonicMs = Source::Ms;
  clock.monotonicSec = Source::Sec;
  clock.sleepMs = Source::Sleep;
  return clock;
}

// Installs a clock (null: the system's again).
void SetLogClock(const LogClock* clock);
void LogLocalNow(struct tm* local);
uint32_t LogMonotonicMs();
uint32_t LogMonotonicSec();
void LogSleepMs(uint32_t ms);
