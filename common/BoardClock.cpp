#include "BoardClock.h"

#include <cerrno>
#include <ctime>

namespace {

// Stand-ins for the time functions' get_ms and msSleep until they are on this branch.
uint32_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

void RealSleep(uint32_t milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

BoardMsClock boardClock = nullptr;
BoardSleeper boardSleeper = nullptr;

}  // namespace

uint32_t BoardMs() { return boardClock ? boardClock() : MonotonicMs(); }

void BoardSleepMs(uint32_t milliseconds) {
  if (boardSleeper) {
    boardSleeper(milliseconds);
  } else {
    RealSleep(milliseconds);
  }
}

void SetBoardClock(BoardMsClock clock) { boardClock = clock; }

void SetBoardSleeper(BoardSleeper sleeper) { boardSleeper = sleeper; }
