// gn5debug: the technician's console. One key at a time from the terminal,
// each printing a view of the store, the alarm log, the versions or the
// R-Bus USART registers, running a test action or the string file check,
// or ending the console or the whole controller.
#pragma once
#include <cstdint>

#include "InterfaceRecords.h"

constexpr const char* kDebugVersion = "1.43";
// The pause after every key, and the alarm generator's half period.
constexpr uint32_t kKeyPauseMs = 1000;
constexpr uint32_t kGeneratorPauseMs = 8000;
constexpr int kGeneratorLoops = 101;
constexpr uint16_t kGeneratorHighVoltage = 9990;

// Raised by the exit key.
extern int ShutdownDebug;

// What the program does after a key.
enum class KeyResult { carryOn, exitNow };

// Handles one key (any other character, EOF included, does nothing).
KeyResult ProcessInput(int key);

void DisplayVersions();
void AlarmLogDisplay(const AlarmLog* log);

// The two test actions that change records other programs own.
void AlarmGenerator();
void SetCurrentAlarmsSupported();

// The R-Bus USART's registers, read through a mapping of its page.
void DisplayRbusUartRegisters();

// The console's pauses (null: the real sleep); tests run them on their clock.
using DebugSleeper = void (*)(uint32_t milliseconds);
void SetDebugSleeper(DebugSleeper sleeper);
void DebugPause(uint32_t milliseconds);

// True once SIGINT or SIGTERM asked the console to end.
bool DebugStopRequested();
// Routes SIGINT and SIGTERM to an orderly end: the key read and the pauses
// are interrupted, the loop ends and the segments are detached.
void RouteDebugStopSignals();

// The program: start-up, the key loop and its end. The exit status (1).
int Gn5Debug(int argc, char** argv);
// Start-up up to the key loop (the store attached, the queues opened).
void StartDebugConsole();
// The key loop; answers when the controller stops, the input ends, a stop
// signal arrives or the exit key was typed (then with exitNow).
KeyResult DebugKeyLoop();
// The orderly end after the loop: the segments detached, never removed.
void EndDebugConsole();
