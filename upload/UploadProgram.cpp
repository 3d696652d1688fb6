// gn5upload's run: the single instance, the store and both buses, the job's
// first values, the two-second job loop until shutdown, the orderly end and
// the crash handler.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "BatterySensorBus.h"
#include "BoardClock.h"
#include "CommonMemory.h"
#include "Console.h"
#include "HostActions.h"
#include "Logging.h"
#include "RBusLink.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "Spi.h"
#include "SystemPorts.h"
#include "Upload.h"
#include "UpdateCounter.h"
#include "UploadJob.h"
#include "Utilities.h"

namespace {

constexpr uint32_t kJobPollMs = 2000;

void Say(const char* text) { [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, text, std::strlen(text)); }

// What gn5upload leaves behind when it ends: no polling block on either
// bus (a crash in the middle of a module upload would otherwise leave every
// remote module unpolled until gn5remcom's own release, 20 minutes on), and
// no heartbeat, so that gn5web starts it again for the next job.
void LeaveNothingBehind() {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  if (c == nullptr) return;
  ReturnBothBuses();
  SetUpdateCounter(c->uiUploadRunning, 0);
}

}  // namespace

void UploadCrashHandler(int /*signal*/) {
  char detail[160];
  CrashDetail(detail, sizeof detail);
  HandleError(-1, "Application", detail, "gn5upload");
  LeaveNothingBehind();
  DetachAllSharedMemory(0);
  Say("gn5upload.main() END  ABNORMAL TERMINATION\a\n\r");
  _exit(1);
}

void UploadProgramStart() {
  CreateAllSharedMemory();
  InitLogQueues("gn5upload");
  Debug_Init();
  SPIinit();
  BsUARTinit();
  RbusUARTinit();
  LogDebug("System,Upload Process Started");
  UploadInit(&ptrCommonVolatileMemory->ulc);
}

int Gn5Upload() {
  if (CheckPort(kUploadInstancePort) != 0) {
    ConsolePrintf("gn5upload is already running\n\r");
    return 0;
  }
  ConsolePrintf("gn5Download() START\n\r");
  InstallCrashHandler(UploadCrashHandler);
  UploadProgramStart();
  ConsolePrintf("gn5upload() Starting daemon\n\r");
  HostDaemon(1, 1);
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  while (ReadUpdateCounter(c->shutdownRequest) != kShutdownRequest) {
    Upload(&c->ulc);
    BoardSleepMs(kJobPollMs);
  }
  ConsolePrintf("gn5upload() Shutting down\n\r");
  LeaveNothingBehind();
  DetachAllSharedMemory(0);
  ConsolePrintf("gn5upload() END\n\r");
  return 0;
}

#ifndef GN5_DEVICE
void ResetUploadProgramState() { InitMessage(&UploadMessage()); }
#endif
