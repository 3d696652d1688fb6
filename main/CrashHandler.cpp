// The SIGSEGV handler: the crash is counted and saved, every daemon is told
// to stop and the store is removed; the clock chip's watchdog, no longer
// served, then restarts the controller. Nothing else runs here: no shell
// command, no unmount, no wait.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "CommonMemory.h"
#include "SharedMemory.h"
#include "Supervisor.h"
#include "BankFiles.h"
#include "Discharge.h"
#include "FlashBackup.h"
#include "RemoteFiles.h"
#include "StringFiles.h"
#include "Utilities.h"
#include "VirtualStrings.h"

namespace {

void Say(const char* text) {
  [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, text, std::strlen(text));
}

}  // namespace

void SignalInit() { InstallCrashHandler(mysighandler); }

void mysighandler(int /*signalNumber*/) {
  Say("\n\rgn5main() START  ABNORMAL TERMINATION \n\r");
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  CommonNonvolatileMemory* cnvm = ptrCommonNonvolatileMemory;
  if (cnvm != nullptr) {
    ++cnvm->uiProcessCrashes;
    cnvm->uiResetSource = 0;
  }
  if (cvm != nullptr) RaiseUpdateCounter(cvm->writeNonvolatileDataFile);
  // The writer replaces the file whole, so a second fault inside it leaves
  // the previous file. A standing database delete keeps every file away.
  if (cvm == nullptr || cvm->deleteDatabase == 0) WriteMiscDataFile();
  if (cvm != nullptr) cvm->shutdownRequest = kShutdownRequest;
  DetachAllSharedMemory(1);
  char line[96];
  std::snprintf(line, sizeof line, "gn5main() END  ABNORMAL TERMINATION - ActiveMemorySegments %d\n\r", ActiveSegments);
  Say(line);
  _exit(1);
}
