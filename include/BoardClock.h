// The clock of the board drivers' waits: the monotonic millisecond clock
// and a sleep, both replaceable so that tests can run the drivers' time
// limits, retries and the modem flash on a clock of their own.
#pragma once
#include <time.h>

#include <cstdint>

using BoardMsClock = uint32_t (*)();
using BoardSleeper = void (*)(uint32_t milliseconds);
using BoardUsSleeper = void (*)(uint32_t microseconds);
using BoardUsClock = uint32_t (*)();

// Milliseconds of the monotonic clock (unsigned, wrapping; compare differences).
uint32_t BoardMs();
void BoardSleepMs(uint32_t milliseconds);
// Microseconds of the monotonic clock (wrapping; the R-Bus times its
// exchanges on it).
uint32_t BoardUs();
// Sleeps below a millisecond (the serial buses' byte times and pin waits).
void BoardSleepUs(uint32_t microseconds);

// A run of short sleeps paced against absolute deadlines of the monotonic
// clock: each sleep ends `us` after the previous one's deadline (the first
// `us` after the pace was made or restarted), so that the overshoot of one
// sleep is taken back by the next instead of adding up over a budget of many
// byte times. A deadline already past returns at once, so a wait that must
// last from an event on (a hold-off) restarts the pace there. With a test's
// sleeper in place (SetBoardUsSleeper) each step simply sleeps `us` on it.
class BoardPace {
 public:
  BoardPace();
  void SleepUs(uint32_t us);
  // The next deadline counts from now.
  void Restart();

 private:
  timespec deadline_{};
};

// Null restores the monotonic clock / the real sleep (per process).
void SetBoardClock(BoardMsClock clock);
void SetBoardSleeper(BoardSleeper sleeper);
void SetBoardUsSleeper(BoardUsSleeper sleeper);
void SetBoardUsClock(BoardUsClock clock);
