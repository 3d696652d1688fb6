#include "BoardClock.h"

#include "TimeFunctions.h"

namespace {

BoardMsClock boardClock = nullptr;
BoardSleeper boardSleeper = nullptr;

}  // namespace

uint32_t BoardMs() { return boardClock ? boardClock() : get_ms(); }

void BoardSleepMs(uint32_t milliseconds) {
  if (boardSleeper) {
    boardSleeper(milliseconds);
  } else {
    msSleep(milliseconds);
  }
}

void SetBoardClock(BoardMsClock clock) { boardClock = clock; }

void SetBoardSleeper(BoardSleeper sleeper) { boardSleeper = sleeper; }
