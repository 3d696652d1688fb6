// The reboot countdown of the loop and the orderly exit after it.
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/reboot.h>
#include <unistd.h>

#include <cstdio>

#include "BoardOutputs.h"
#include "CommonMemory.h"
#include "Console.h"
#include "HostActions.h"
#include "Rtc.h"
#include "SharedMemory.h"
#include "Spi.h"
#include "Supervisor.h"

// Turns a reset request into a countdown over the passes of the main loop, and then takes the
// program down. Starting at 4, the count reaches 1 on the third pass, which posts the shutdown
// request and waits ten seconds. MainLoopContinues grants one further pass at count 1; that pass
// lowers it to 0 and the loop ends. MainExit then releases what the program holds and either
// reboots or answers 1.
void HandleRebootCountdown() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr) return;
  MainProgramState& state = MainState();
  if (cvm->uiControllerResetRequired != kControllerResetRequest) {
    // A request withdrawn before the shutdown is forgotten.
    state.rebootCount = kRebootCountStart;
    return;
  }
  if (state.rebootCount > 0) --state.rebootCount;
  ConsolePrintf("gn5main.main() Pending reboot %d\n\r", state.rebootCount);
  UpdateSPI();
  if (state.rebootCount != 1) return;
  cvm->shutdownRequest = kShutdownRequest;
  // CountResetCause finds 0 at the next start and so does not count this reboot as a watchdog
  // reset.
  if (ptrCommonNonvolatileMemory != nullptr) ptrCommonNonvolatileMemory->uiResetSource = 0;
  RaiseUpdateCounter(cvm->writeNonvolatileDataFile);
  ConsolePrintf("gn5main.main() Shutting down processes\n\r");
  SupervisorSleepMs(10000);
}

bool MainLoopContinues() {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr) return false;
  // A shutdown request without a countdown, with the count still at 4, ends the loop at once.
  return cvm->shutdownRequest != kShutdownRequest || MainState().rebootCount == 1;
}

int MainExit() {
  MainProgramState& state = MainState();
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  SaveFakeHwClockTime();
  if (cvm != nullptr) cvm->unmountRequest = 0;
  HandleEtcUnmount();
  // Both requests are copied here because the fields are cleared, and the memory detached, before
  // the function ends.
  const uint32_t reset = cvm != nullptr ? cvm->uiControllerResetRequired : 0;
  const uint32_t shutdown = cvm != nullptr ? cvm->shutdownRequest : 0;
  ConsolePrintf("gn5main.main() Shutting down, reset 0x%08X, shutdown 0x%08X\n\r", reset, shutdown);
  // The long sleeps below do not serve the watchdog, so it has to be off first.
  DisableWatchdog();
  SupervisorSleepMs(10000);
  if (state.spiQueueID >= 0) msgctl(state.spiQueueID, IPC_RMID, nullptr);
  state.spiQueueID = -1;
  UnmountUsbFlashDrive();

  if (reset == kControllerResetRequest) {
    cvm->shutdownRequest = 0;
    cvm->uiControllerResetRequired = 0;
    ConsolePrintf("\n\rgn5main.main() END  ActiveMemorySegments %d\n\r", ActiveSegments);
    sync();
    SupervisorSleepMs(10000);
    DetachAllSharedMemory(1);
    ConsolePrintf("gn5main.main() Reboot <<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<\n\r");
    SupervisorSleepMs(1000);
    HostReboot(RB_AUTOBOOT);
    // Reached just when the reboot call came back.
    return 0;
  }
  // The shutdown request stays in the store's last image, so that a daemon
  // still in a long pass sees it and stops as well.
  if (cvm != nullptr) cvm->uiControllerResetRequired = 0;
  DetachAllSharedMemory(1);
  ConsolePrintf("\n\rgn5main.main() END  ActiveMemorySegments %d\n\r", ActiveSegments);
  sync();
  SupervisorSleepMs(10000);
  ConsolePrintf("gn5main.main() Shutdown\n\r");
  return 1;
}
