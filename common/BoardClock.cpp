#include "BoardClock.h"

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

uint32_t BoardUs() { return boardUsClock ? boardUsClock() : get_us(); }

void SetBoardUsClock(BoardUsClock clock) { boardUsClock = clock; }

void SetBoardUsSleeper(BoardUsSleeper sleeper) { boardUsSleeper = sleeper; }

void SetBoardClock(BoardMsClock clock) { boardClock = clock; }

void SetBoardSleeper(BoardSleeper sleeper) { boardSleeper = sleeper; }
