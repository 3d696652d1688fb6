// gn5bscom's run: the single instance, the store and the bus, the cycle
// state, the loop of cycles until shutdown, the orderly end and the crash
// handler.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "BatterySensorBus.h"
#include "BoardClock.h"
#include "BoardOutputs.h"
#include "BsCom.h"
#include "Console.h"
#include "HostActions.h"
#include "Logging.h"
#include "SharedMemory.h"
#include "Utilities.h"

namespace {

constexpr uint32_t kCrashPauseMs = 10000;

// The bus is released and the port LEDs left in their idle state.
void ReleaseTheBus() {
  if (ptrCommonVolatileMemory != nullptr) ptrCommonVolatileMemory->usPortRequested = 0;
  SetStringLED(kAllPorts, kLedGreen);
}

}  // namespace

void BsComCrashHandler(int signalNumber) {
  if (ptrCommonNonvolatileMemory != nullptr) RaiseUpdateCounter(ptrCommonNonvolatileMemory->uiProcessCrashes);
  if (ptrCommonVolatileMemory != nullptr) RaiseUpdateCounter(ptrCommonVolatileMemory->writeNonvolatileDataFile);
  char detail[64];
  std::snprintf(detail, sizeof detail, "ABNORMAL TERMINATION signum=%d", signalNumber);
  HandleError(-1, "Application", detail, "gn5bscom");
  ReleaseTheBus();
  BoardSleepMs(kCrashPauseMs);
  DetachAllSharedMemory(0);
  _exit(1);
}

int Gn5BsCom() {
  if (CheckPort(kBsComInstancePort) != 0) {
    ConsolePrintf("%s is already running\n\r", "gn5bscom.main()");
    return 1;
  }
  InstallCrashHandler(BsComCrashHandler);
  CreateAllSharedMemory();
  InitLogQueues("gn5bscom");
  Debug_Init();
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  std::memset(c->bscomVersion, 0, sizeof c->bscomVersion);
  std::memcpy(c->bscomVersion, kBsComVersion, std::strlen(kBsComVersion));
  char line[kLogTextMax + 1];
  std::snprintf(line, sizeof line, "gn5bscom,Start gn5bscom,Version %s", kBsComVersion);
  LogDebug(line);
  BsUARTinit();
  c->bsComTaskProcessStarted = kBsComTaskProcessStarted;
  InitBatterySensorPolling();
  c->bsComTaskInitComplete = kTaskInitComplete;
  HostDaemon(1, 1);
  while (BsComLoopPass()) BoardSleepMs(kCyclePauseMs);
  ReleaseTheBus();
  DetachAllSharedMemory(0);
  ConsolePrintf("%s END\n\r", "gn5bscom.main()");
  return 1;
}
