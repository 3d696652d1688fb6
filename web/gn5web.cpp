// gn5web: the back end of the web pages. Answers the 60-byte request records
// of the pages on UDP port 30704 and posts firmware upload jobs.
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Console.h"
#include "HostActions.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "UpdateCounter.h"
#include "Utilities.h"
#include "WebRequest.h"
#include "SenderPolicy.h"
#include "WebServer.h"
#include "WsServer.h"
#include "WsTls.h"

namespace {

int webSocket = -1;

void Say(const char* text) { [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, text, std::strlen(text)); }

void mysighandler(int signalNumber) {
  if (ptrCommonNonvolatileMemory != nullptr) RaiseUpdateCounter(ptrCommonNonvolatileMemory->uiProcessCrashes);
  if (ptrCommonVolatileMemory != nullptr) RaiseUpdateCounter(ptrCommonVolatileMemory->writeNonvolatileDataFile);
  char detail[48];
  std::snprintf(detail, sizeof detail, "ABNORMAL TERMINATION signum=%d", signalNumber);
  HandleError(-1, "Application", detail, "gn5web");
  if (webSocket >= 0) close(webSocket);
  DetachAllSharedMemory(0);
  Say("gn5web.main() END  ABNORMAL TERMINATION \n\r");
  _exit(1);
}

void SignalInit() {
  std::signal(SIGPIPE, SIG_IGN);
  InstallCrashHandler(mysighandler);
}

}  // namespace

int main() {
  // Whoever starts it, what it creates is for its owner and group only.
  umask(0027);
  if (CheckPort(kWebInstancePort) != 0) {
    ConsolePrintf("gn5web is already running\n\r");
    return 1;
  }
  SignalInit();
  ConsolePrintf("%s START version %s, pid %d, priority %d\r\n", "gn5web.main()", kWebVersion, getpid(),
                getpriority(PRIO_PROCESS, 0));
  CreateAllSharedMemory();
  InitLogQueues("gn5web");
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  cvm->gn5WebShutdownRequest = 0;
  Debug_Init();
  std::snprintf(cvm->webVersion, sizeof cvm->webVersion, "%s", kWebVersion);
  char line[64];
  std::snprintf(line, sizeof line, "gn5web,Start gn5web,Version %s", kWebVersion);
  LogDebug(line);

  webSocket = OpenWebSocket(kWebPort);
  if (webSocket < 0) {
    // Without its socket the program cannot serve: a failure, for whoever started it.
    DetachAllSharedMemory(0);
    return EXIT_FAILURE;
  }
  LoadSenderSetting();
  ConsolePrintf("gn5web.main() Starting daemon\r\n");
  HostDaemon(1, 1);

  // After daemon(): the threads must belong to the process that stays.
  pthread_t accepting[2];
  size_t services = 0;
  if (StartWebSocketServer(WsOptions{}, &accepting[services])) ++services;
  if (SecureWebSocketsWanted()) {
    WsOptions secure;
    secure.port = kWsTlsPort;
    if (StartSecureWebSocketServer(secure, &accepting[services])) ++services;
  }

  LogDebug("gn5web,Initialization complete");
  cvm->uiUploadRunning = 0;
  cvm->webTaskInitComplete = kTaskInitComplete;

  RunWebLoop(webSocket);

  ConsolePrintf("%s Shutting down, shutdownReq 0x%08X, WebShutdownReq 0x%08X, ResetReq 0x%08X\n\r", "gn5web.main()",
                cvm->shutdownRequest, cvm->gn5WebShutdownRequest, cvm->uiControllerResetRequired);
  const bool threadsEnded = StopWebSocketServers(accepting, services);
  close(webSocket);
  if (!threadsEnded) {
    // A connection thread may still read the store: leave it attached and
    // end the process at once, which ends that thread too.
    ConsolePrintf("%s WebSocket connections still running at the end\n\r", "gn5web.main()");
    ConsolePrintf("\n\rgn5web.main() END  Normal shutdown\n\r");
    std::fflush(stdout);
    _exit(1);
  }
  DetachAllSharedMemory(0);
  ConsolePrintf("\n\rgn5web.main() END  Normal shutdown\n\r");
  return 1;
}
