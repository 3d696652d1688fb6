// gn5config's start and end: the single-instance port, the store, the
// version lines, the main menu, and the signal handler that gives the /etc
// RAM disk back to gn5main when the console is killed or its terminal hangs up.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "CommonMemory.h"
#include "ConsoleScreens.h"
#include "Console.h"
#include "Logging.h"
#include "SharedMemory.h"
#include "SystemPorts.h"
#include "Utilities.h"

void mysighandler(int /*signalNumber*/) {
  if (ptrCommonVolatileMemory != nullptr) ptrCommonVolatileMemory->unmountRequest = 0;
  LogDebug("System,Abnormal Termination gn5config");
  DetachAllSharedMemory(0);
  const char* end = "gn5config.main() END  ABNORMAL TERMINATION \n\r";
  [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, end, std::strlen(end));
  _exit(1);
}

void SignalInit() {
  InstallCrashHandler(mysighandler);
  // Killed, interrupted or hung up, the console must not leave gn5main
  // holding /etc down; the port goes with the process.
  struct sigaction action {};
  action.sa_handler = mysighandler;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signalNumber);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}

int Gn5ConfigMain() {
  if (CheckPort(kConfigInstancePort) != 0) {
    ConsoleWrite("gn5config is already running\n\r");
    return 1;
  }
  SignalInit();
  CreateAllSharedMemory();
  Debug_Init();
  LogDebugf("User,Start gn5config Version %s", kConsoleVersion);
  ConsolePrintf("\n\n\rGN5 Configuration Program, Version %s\r\n", kConsoleVersion);

  MainMenu();

  LogDebug("User,Normal Termination gn5config");
  DetachAllSharedMemory(0);
  ConsoleWrite("gn5config.main() END \n\r");
  return 1;
}
