// gn5remcom's run: start-up, the one-second loop with its heartbeat, the
// test-button requests and the polling hand-over to gn5upload, and the stop.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "BoardClock.h"
#include "CommonMemory.h"
#include "Console.h"
#include "HostActions.h"
#include "Logging.h"
#include "RBusLink.h"
#include "RemCom.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "Spi.h"
#include "SystemPorts.h"
#include "UpdateCounter.h"
#include "Utilities.h"

namespace {

// Runs the daemon: one-time set-up, then one loop turn a second until shutdown is requested.
// Gn5RemCom fixes the order, because RemComStart, RemSystemInit and the loop turn use the common
// volatile memory without a null check and so need CreateAllSharedMemory first. Each turn either
// makes a full polling pass or, while another program asks for the bus, only acknowledges the
// block and counts it.
constexpr uint32_t kLoopPauseMs = 1000;
constexpr uint32_t kLedStepMs = 200;
constexpr uint32_t kBlockReleaseTurns = 1200;
constexpr uint32_t kRippleDueAtStartMs = 3600000;
constexpr uint32_t kCrashPauseMs = 10000;
constexpr const char* kMain = "gn5RemCom.main()";

// Blocked turns in a row; the first turn that polls again sets it back to 0.
uint32_t blockedTurns = 0;

// Writes straight to the descriptor, past the stdio buffers, which _exit would not flush.
void Say(const char* text) { [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, text, std::strlen(text)); }

}  // namespace

uint32_t RemBlockedTurns() { return blockedTurns; }

void SignalInit() { InstallCrashHandler(mysighandler); }

// Both pointers are tested because SignalInit installs this handler before the shared memory
// exists. The counters are raised first, since they can't be reached once the memory is detached.
void mysighandler(int signal) {
  if (ptrCommonNonvolatileMemory != nullptr) RaiseUpdateCounter(ptrCommonNonvolatileMemory->uiProcessCrashes);
  if (ptrCommonVolatileMemory != nullptr) RaiseUpdateCounter(ptrCommonVolatileMemory->writeNonvolatileDataFile);
  char detail[48];
  std::snprintf(detail, sizeof detail, "ABNORMAL TERMINATION signum=%d", signal);
  HandleError(-1, "Application", detail, "gn5remcom");
  BoardSleepMs(kCrashPauseMs);
  DetachAllSharedMemory(0);
  Say("gn5RemCom.main() END  ABNORMAL TERMINATION\n\r");
  _exit(1);
}

// Steps through three ports with three settings of 200 ms each, so it holds up start-up for about
// 1.8 s and leaves each LED off.
void RBusLedTest() {
  for (uint16_t port : {1, 2, 3}) {
    for (int colour : {kRbusLedActivity, kRbusLedError, kRbusLedOff}) {
      SetRBusLed(port, colour);
      BoardSleepMs(kLedStepMs);
    }
  }
}

// The ripple stamp may wrap below zero, which unsigned arithmetic allows: at 5000 ms it becomes
// 4291372296, and 5000 minus that is again 3600000.
void RemSystemInit() {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  c->skipRemDiscovery = 0;
  c->highPriorityRom = 0;
  // Every sensor's first ripple measurement is due at once.
  const uint32_t due = BoardMs() - kRippleDueAtStartMs;
  for (uint16_t row = 0; row < kMaxFcs && ptrVtlRaFcsTableObjects != nullptr; ++row) {
    ptrVtlRaFcsTableObjects[row].uiVtlRaFcsRippleTime = due;
    ptrVtlRaFcsTableObjects[row].ucVtlRaFcsCtlClr = 0;
  }
}

int RemComStart() {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  std::snprintf(c->remcomVersion, sizeof c->remcomVersion, "%s", kRemcomVersion);
  char line[kLogTextMax + 1];
  std::snprintf(line, sizeof line, "gn5remcom,Start gn5remcom,Version %s", kRemcomVersion);
  LogDebug(line);
  InitSpiQueue();
  ConsolePrintf("%s Initializing\n\r", kMain);
  RbusUARTinit();
  DisableRBusPorts();
  return 0;
}

bool RemComLoopTurn() {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  if (c->shutdownRequest == kShutdownRequest) return false;
  RaiseUpdateCounter(c->remComTaskLoops);
  // Either button sets the UART up again. Only ucTestButton2 also disables the ports and is
  // cleared here; ucTestButton keeps its value, so the set-up repeats each turn while it stays
  // nonzero.
  if (c->ucTestButton2 != 0 || c->ucTestButton != 0) {
    RbusUARTinit();
    if (c->ucTestButton2 != 0) {
      ConsolePrintf("gn5RemCom() Reinitialize R-BUS UART, TestButton2\n\r");
      DisableRBusPorts();
      c->ucTestButton2 = 0;
    }
  }
  if (c->ucBlockRbusPolling != 0) {
    ConsolePrintf("gn5RemCom() R-Bus Polling Blocked, seconds %d\n\r", blockedTurns);
    ++blockedTurns;
    // Tells the requester that the bus is free. This is set between passes, so no module exchange
    // of this loop is under way. The 1201st blocked turn drops the request, and the turn after it
    // polls.
    c->ucRbusPollingBlocked = 1;
    // A block that gn5upload forgot lifts itself after about 20 minutes.
    if (blockedTurns > kBlockReleaseTurns) c->ucBlockRbusPolling = 0;
  } else {
    c->ucRbusPollingBlocked = 0;
    blockedTurns = 0;
    RemSystemTask();
  }
  return true;
}

int Gn5RemCom(int, char**) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Comes before any shared memory or bus set-up, so a second instance leaves without disturbing
  // the first.
  if (CheckPort(kRemComInstancePort) != 0) {
    ConsolePrintf("%s is already running\n\r", "gn5remcom");
    return 1;
  }
  ConsolePrintf("%s START version %s, pid %d, priority %d\n\r", kMain, kRemcomVersion, static_cast<int>(getpid()),
                getpriority(PRIO_PROCESS, 0));
  SignalInit();
  CreateAllSharedMemory();
  InitLogQueues("gn5remcom");
  Debug_Init();
  RemComStart();
  ConsolePrintf("%s Starting polling daemon\n\r", kMain);
  HostDaemon(1, 1);
  RBusLedTest();
  RemSystemInit();
  // Set only after RemSystemInit has cleared the discovery and high-priority requests and stamped
  // the sensors.
  ptrCommonVolatileMemory->remComTaskInitComplete = kTaskInitComplete;
  LogDebug("remcom,R-BUS Initialization complete");
  while (RemComLoopTurn()) BoardSleepMs(kLoopPauseMs);
  ConsolePrintf("%s Normal shut down\n\r", kMain);
  DetachAllSharedMemory(0);
  ConsolePrintf("%s Shutting down\n\r", kMain);
  return 0;
}
