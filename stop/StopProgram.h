// gn5stop: blanks the SPI outputs, turns the watchdog off and asks every
// program to stop at the end of its pass, attaching CommonVolatileMemory
// alone. It binds no single-instance port and may run beside anything.
#pragma once
#include <cstdint>

// The pause that lets gn5main shift the blanked outputs out.
constexpr uint32_t kStopOutputsPauseMs = 2000;
constexpr int16_t kSpiOutputsOff = static_cast<int16_t>(0xFFFF);

// The whole run; answers the exit status, 1 on every path.
int Gn5Stop();

// The pause of the run (null: the real sleep); tests run it on their clock.
using StopSleeper = void (*)(uint32_t milliseconds);
void SetStopSleeper(StopSleeper sleeper);

void SignalInit();
void mysighandler(int signalNumber);
