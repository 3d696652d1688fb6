/*
 * Gives the board code its clocks and sleeps, each through a function that can be replaced, with
 * null meaning the real one. BoardPace adds waits that run to absolute deadlines, so that lateness
 * in one wait does not add to the next.
 */
#include "BoardClock.h"

#include <cerrno>

#include "TimeFunctions.h"

namespace {

BoardMsClock boardClock = nullptr;
BoardSleeper boardSleeper = nullptr;
BoardUsSleeper boardUsSleeper = nullptr;
BoardUsClock boardUsClock = nullptr;

}  // namespace

uint32_t BoardMs() { return boardClock ? boardClock() : get_ms(); }

void BoardSleepMs(uint32_t milliseconds) {
  if (boardSleeper) {
    boardSleeper(milliseconds);
  } else {
    msSleep(milliseconds);
  }
}

void BoardSleepUs(uint32_t microseconds) {
  if (boardUsSleeper) {
    boardUsSleeper(microseconds);
  } else {
    usSleep(microseconds);
  }
}

BoardPace::BoardPace() { Restart(); }

void BoardPace::Restart() {
  // With a replaced sleeper the deadline is not set, so a pace needs a Restart once the real
  // sleeper is back.
  if (boardUsSleeper == nullptr) clock_gettime(CLOCK_MONOTONIC, &deadline_);
}

void BoardPace::SleepUs(uint32_t us) {
  if (boardUsSleeper) {
    boardUsSleeper(us);
    return;
  }
  constexpr long kNsPerSecond = 1000000000L;
  deadline_.tv_sec += static_cast<time_t>(us / 1000000);
  deadline_.tv_nsec += static_cast<long>(us % 1000000) * 1000L;
  // Both parts are below one second, so one carry is enough: 0.9 s plus 250000 us becomes 1 s and
  // 150000000 ns.
  if (deadline_.tv_nsec >= kNsPerSecond) {
    deadline_.tv_nsec -= kNsPerSecond;
    ++deadline_.tv_sec;
  }
  // The deadline is absolute, so a wait broken by a signal is simply repeated without growing
  // longer.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline_, nullptr) == EINTR) {
  }
}

uint32_t BoardUs() { return boardUsClock ? boardUsClock() : get_us(); }

void SetBoardUsClock(BoardUsClock clock) { boardUsClock = clock; }

void SetBoardUsSleeper(BoardUsSleeper sleeper) { boardUsSleeper = sleeper; }

void SetBoardClock(BoardMsClock clock) { boardClock = clock; }

void SetBoardSleeper(BoardSleeper sleeper) { boardSleeper = sleeper; }
