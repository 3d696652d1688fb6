// The clock of the board drivers' waits: the monotonic millisecond clock
// and a sleep, both replaceable so that tests can run the drivers' time
// limits, retries and the modem flash on a clock of their own.
#pragma once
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

// Null restores the monotonic clock / the real sleep (per process).
void SetBoardClock(BoardMsClock clock);
void SetBoardSleeper(BoardSleeper sleeper);
void SetBoardUsSleeper(BoardUsSleeper sleeper);
void SetBoardUsClock(BoardUsClock clock);
