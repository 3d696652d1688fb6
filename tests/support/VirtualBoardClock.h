// The drivers' clocks on virtual time, for a board model linked in process:
// every sleep moves the model's time and the drivers' clock together, so
// that waits cost no real time and repeat exactly. A clock that is to move
// on its own (for drivers that poll a register without sleeping) advances
// by `readStepUs` at each reading.
#pragma once
#include <cstdint>

#include "BoardClock.h"
#include "Peripherals.h"

struct VirtualBoardClock {
  static inline gn5sim::ManualTimeSource* model = nullptr;
  static inline uint64_t nowUs = 0;
  static inline uint32_t readStepUs = 0;
  static inline void (*afterSleepMs)() = nullptr;  // a stand-in for gn5main, run after each ms sleep

  static uint32_t Ms() {
    nowUs += readStepUs;
    return static_cast<uint32_t>(nowUs / 1000);
  }
  static void SleepUs(uint32_t us) {
    model->AdvanceUs(us);
    nowUs += us;
  }
  static void SleepMs(uint32_t ms) {
    SleepUs(ms * 1000);
    if (afterSleepMs != nullptr) afterSleepMs();
  }
  // The drivers' clock, both sleeps and the model's time source.
  static void Install(gn5sim::ManualTimeSource* time) {
    model = time;
    SetBoardClock(&Ms);
    SetBoardSleeper(&SleepMs);
    SetBoardUsSleeper(&SleepUs);
  }
  static void Remove() {
    SetBoardUsSleeper(nullptr);
    SetBoardSleeper(nullptr);
    SetBoardClock(nullptr);
  }
};
