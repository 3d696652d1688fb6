// gn5dnp3: the DNP3 outstation daemon.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CommonMemory.h"
#include "Console.h"
#include "Dnp3MapFile.h"
#include "Dnp3SettingsFile.h"
#include "HostActions.h"
#include "Logging.h"
#include "Outstation.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "Utilities.h"

namespace {

constexpr const char* kMain = "dnp3/main()";

// Crash path: the count and the write request are raised first, while shared memory is still
// attached. The null checks cover a signal that arrives before main() has attached the segments,
// since the handler is installed earlier.
void mysighandler(int signalNumber) {
  if (ptrCommonNonvolatileMemory != nullptr) ++ptrCommonNonvolatileMemory->uiProcessCrashes;
  if (ptrCommonVolatileMemory != nullptr) ++ptrCommonVolatileMemory->writeNonvolatileDataFile;
  char detail[48];
  std::snprintf(detail, sizeof detail, "ABNORMAL TERMINATION signum=%d", signalNumber);
  HandleError(-1, "Application", detail, "gn5dnp3");
  sleep(10);
  DetachAllSharedMemory(0);
  const char* end = "dnp3/main() END  ABNORMAL TERMINATION \n\r";
  [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, end, std::strlen(end));
  // _exit skips atexit handlers and stdio flushing, which is why the closing text goes out through
  // write() directly.
  _exit(1);
}

void SignalInit() {
  InstallCrashHandler(mysighandler);
  // A master that drops its connection while a frame is written must not
  // stop the daemon: writes report the error instead.
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int /*argc*/, char** /*argv*/) {
  // Whoever starts it, what it creates is for its owner and group only.
  umask(0027);
  // Must stay ahead of all shared memory work: a second instance leaves here with status 1 and the
  // running daemon's version text untouched.
  if (CheckPort(kDnp3InstancePort) != 0) {
    ConsolePrintf("%s is already running\n\r", kMain);
    return 1;
  }
  ConsolePrintf("%s START\r\n", kMain);
  SignalInit();
  CreateAllSharedMemory();
  InitLogQueues("gn5dnp3");
  Debug_Init();
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  // Clearing the whole field first leaves no tail of a longer earlier version; the copy's + 1
  // takes in the terminating zero, so the field must hold strlen + 1 bytes.
  std::memset(cvm->dnp3Version, 0, sizeof cvm->dnp3Version);
  std::memcpy(cvm->dnp3Version, kDnp3Version, std::strlen(kDnp3Version) + 1);
  char line[64];
  std::snprintf(line, sizeof line, "gn5dnp3,Start gn5dnp3,Version %s", kDnp3Version);
  LogDebug(line);

  DNP3systemInit(1);
  DisplayIndexMap();
  HostDaemon(1, 1);

  // Disabled or failed listening does not end the daemon: both still reach the init-complete mark
  // and the supervision loop.
  if (ptrDNP3SystemObjects->usEnabled == kDnp3Enabled) {
    const int error = StartDnp3Listener();
    if (error == 0) ConsolePrintf("%s DNP3 TCP thread started\r\n", kMain);
    else HandleError(error, "Creating DNP3 TCP thread", "pthread_create()", kMain);
    LogDebug("DNP3,DNP3 ENABLED,TCP thread started");
  } else {
    LogDebug("DNP3,DNP3 DISABLED");
  }
  cvm->dnp3TaskInitComplete = kTaskInitComplete;

  Dnp3SupervisionLoop();

  ConsolePrintf("%s Shutting down\n\r", kMain);
  DetachAllSharedMemory(0);
  ConsolePrintf("%s END\n\r", kMain);
  return 1;
}
