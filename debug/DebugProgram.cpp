// gn5debug's run: start-up, the key loop and its end, the pauses and the
// stop signals.
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "CommonMemory.h"
#include "Console.h"
#include "DebugConsole.h"
#include "HostActions.h"
#include "Logging.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "Utilities.h"

int ShutdownDebug = 0;

namespace {

DebugSleeper debugSleeper = nullptr;
volatile sig_atomic_t stopSignals = 0;

void OnStopSignal(int) { stopSignals = stopSignals + 1; }

}  // namespace

void SetDebugSleeper(DebugSleeper sleeper) { debugSleeper = sleeper; }

void DebugPause(uint32_t milliseconds) {
  if (debugSleeper != nullptr) {
    debugSleeper(milliseconds);
  } else {
    sdelay(milliseconds);
  }
}

bool DebugStopRequested() { return stopSignals != 0; }

void RouteDebugStopSignals() {
  // Without SA_RESTART: the blocked read of a key returns at once.
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void StartDebugConsole() {
  ConsolePrintf("gn5debug() START\r");
  ShutdownDebug = 0;
  CreateAllSharedMemory();
  InitLogQueues("gn5debug");
  Debug_Init();
  ConsolePrintf("gn5debug() Starting daemon\r\n");
  ConsolePrintf("sizeof(VtlBatAgentDefinations) = %d\n\r", static_cast<int>(sizeof(VtlBatAgentDefinations)));
  DisplayVersions();
  ConsolePrintf("gn5debug() Type q to exit\r\n");
  HostDaemon(1, 1);
  char line[kLogTextMax + 1];
  std::snprintf(line, sizeof line, "User,Test Message from gn5debug,Version %s", kDebugVersion);
  LogDebug(line);
  LogEvent(line);
  LogError(line);
  ConsolePrintf("gn5debug() Test messages sent to Debug, Error, and Event Queues\r");
}

KeyResult DebugKeyLoop() {
  while (ptrCommonVolatileMemory->shutdownRequest != kShutdownRequest && !DebugStopRequested()) {
    const int key = ConsoleGetKey();
    // The end of the input: no key will come any more.
    if (ConsoleInputEnded() || DebugStopRequested()) break;
    if (ProcessInput(key) == KeyResult::exitNow) return KeyResult::exitNow;
    DebugPause(kKeyPauseMs);
    if (ShutdownDebug != 0) break;
  }
  return KeyResult::carryOn;
}

void EndDebugConsole() {
  ConsolePrintf("gn5debug() Shutting down\n\r");
  DetachAllSharedMemory(0);
  ConsolePrintf("gn5debug() END\n\r");
}

int Gn5Debug(int, char**) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  RouteDebugStopSignals();
  StartDebugConsole();
  // q and Q end at once; the process's exit detaches the segments.
  if (DebugKeyLoop() == KeyResult::exitNow) return 1;
  EndDebugConsole();
  return 1;
}
