#include "UploadStart.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "CommonMemory.h"
#include "Console.h"
#include "DevicePath.h"
#include "HostActions.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "TenfoldReport.h"
#include "UpdateCounter.h"

namespace {
// Started programs not yet collected: the loop asks the kernel only then.
std::atomic<int> unreaped{0};
}  // namespace

std::string UploadProgramPath() { return DevicePath("/home/admin/bin/gn5upload"); }

bool IsPlainFileName(const char* name) {
  if (name == nullptr || name[0] == '\0' || std::strstr(name, "..") != nullptr) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool StartUploadProcess(uint8_t operation) {
  if (operation == 0) return false;
  ConsolePrintf("%s START \r\n", "StartUploadProcess()");
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm->uiUploadRunning != 0) {
    ConsolePrintf("%s gn5upload running\n\r", "StartUploadProcess()");
    return false;
  }
  const std::string path = UploadProgramPath();
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  const std::vector<std::string> environment = HostProgramEnvironment();
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  // Every descriptor of this program is close-on-exec; the file actions make
  // sure of it for any that a library may have opened without the flag.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    // Every upload request tries again; a program that cannot start is
    // reported on the tenfold rule.
    static TenfoldReport failedStarts;
    HandleErrorTenfold(failedStarts, error, "spawn gn5upload", " ", "gn5web.setData()");
    return false;
  }
  unreaped.fetch_add(1);
  RaiseUpdateCounter(cvm->uiUploadRunning);
  return true;
}

void ReapUploadPrograms() {
  while (unreaped.load() > 0 && waitpid(-1, nullptr, WNOHANG) > 0) unreaped.fetch_sub(1);
}
