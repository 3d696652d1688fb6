// gn5stop's run and its crash handler.
#include "StopProgram.h"

#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CommonMemory.h"
#include "Console.h"
#include "Logging.h"
#include "Rtc.h"
#include "SharedMemory.h"
#include "Utilities.h"

namespace {

constexpr const char* kFunction = "gn5stop.main()";

StopSleeper stopSleeper = nullptr;
// The one segment this program attaches; the crash handler detaches it.
CommonVolatileMemory* volatileRecord = nullptr;

void Pause(uint32_t ms) {
  if (stopSleeper != nullptr) {
    stopSleeper(ms);
  } else {
    sdelay(ms);
  }
}

void Say(const char* text) { [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, text, std::strlen(text)); }

void DetachRecord() {
  if (volatileRecord == nullptr) return;
  DetachSharedMemory(reinterpret_cast<char*>(volatileRecord), kCommonVolatileMemoryKey, 0);
  volatileRecord = nullptr;
}

}  // namespace

void SetStopSleeper(StopSleeper sleeper) { stopSleeper = sleeper; }

void SignalInit() { InstallCrashHandler(mysighandler); }

void mysighandler(int) {
  if (volatileRecord != nullptr) shmdt(volatileRecord);
  volatileRecord = nullptr;
  Say("gn5stop.main() END  ABNORMAL TERMINATION \n\r");
  LogDebug("System,Abnormal Termination gn5stop");
  _exit(1);
}

int Gn5Stop() {
  SignalInit();
  Debug_Init();
  ConsolePrintf("%s START\n\r", kFunction);
  LogDebug("User,Start gn5stop");

  void* address = AllocateAndAttachSharedMemory(kCommonVolatileMemoryKey, sizeof(CommonVolatileMemory), nullptr);
  if (address == reinterpret_cast<void*>(-1)) {
    HandleErrorNoLog(errno, "AllocateAndAttachSharedMemory()", "", kFunction);
    return 1;
  }
  volatileRecord = static_cast<CommonVolatileMemory*>(address);
  CommonVolatileMemory* cvm = volatileRecord;

  cvm->SPIoutData[2] = kSpiOutputsOff;
  cvm->SPIoutData[1] = kSpiOutputsOff;
  cvm->SPIoutData[0] = kSpiOutputsOff;
  Pause(kStopOutputsPauseMs);
  // The programs about to stop no longer serve the watchdog.
  DisableWatchdog();

  // Posted before the stop is asked for: gn5log drains the queues as it
  // stops and then removes them, so a line posted later would be lost.
  LogDebug("User,Normal Termination gn5stop");
  cvm->exitAllLoops = kExitAllLoopsStop;
  cvm->shutdownRequest = kShutdownRequest;
  cvm->uiControllerResetRequired = 0;
  DetachRecord();
  ConsolePrintf("%s END \n\r", kFunction);
  return 1;
}
