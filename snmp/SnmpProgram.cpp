// Map: the crash and stop signals; SnmpInit; one loop pass; the program from
// its single-instance check to its stop.
#include "SnmpProgram.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "AlarmSweep.h"
#include "Console.h"
#include "Email.h"
#include "HostActions.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "SubAgent.h"
#include "TimeFunctions.h"
#include "Traps.h"
#include "UpdateCounter.h"
#include "Utilities.h"

namespace {

constexpr const char* kVersion = "1.43";
constexpr uint16_t kSnmpPort = 30602;

volatile sig_atomic_t keep_running = 0;
bool testMailPending = false;  // a test message is with the mail worker

void StopHandler(int /*signalNumber*/) { keep_running = 0; }

void mysighandler(int signalNumber) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  CommonNonvolatileMemory* cnvm = ptrCommonNonvolatileMemory;
  if (cnvm != nullptr) RaiseUpdateCounter(cnvm->uiProcessCrashes);
  if (cvm != nullptr) RaiseUpdateCounter(cvm->writeNonvolatileDataFile);
  char detail[48];
  snprintf(detail, sizeof detail, "ABNORMAL TERMINATION signum=%d", signalNumber);
  HandleError(-1, "Application", detail, "zelagent");
  msSleep(10000);
  DetachAllSharedMemory(0);
  ConsolePrintf("zelagent.main() END  ABNORMAL TERMINATION \n\r");
  _exit(1);
}

void RouteStopSignals() {
  struct sigaction action {};
  action.sa_handler = StopHandler;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGHUP, SIGINT, SIGQUIT}) sigaction(signalNumber, &action, nullptr);
}

bool ShutdownRequested() { return ptrCommonVolatileMemory->shutdownRequest == kShutdownRequest; }

}  // namespace

void SnmpInit() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  CommonNonvolatileMemory* cnvm = ptrCommonNonvolatileMemory;
  ConsolePrintf("SnmpInit() START\n\r");
  msSleep(100);
  cvm->snmpInitComplete = 0;
  ResetAlarmSweep();
  cvm->usVoltarisInitComplete = 0;
  if (cnvm->alarmDetectionControl == kAlarmDetectionEnabled) {
    // The first sweep call then starts every alarm afresh.
    cnvm->alarmDetectionControl = kAlarmDetectionRegenerate;
    ConsolePrintf("AlarmDetectionControl %d\n\r", cnvm->alarmDetectionControl);
    msSleep(100);
  }
  ++cvm->usVoltarisInitComplete;
  ConsolePrintf("SnmpInit() END\n\r");
  msSleep(100);
}

void SnmpLoopPass() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  RaiseUpdateCounter(cvm->snmpLoops);
  if (cvm->uiTestTrapState == kTestRequested)
    cvm->uiTestTrapState = SendTheTrap(6, 0) >= 0 ? kTestSent : kTestFailed;
  // The test message's state changes when the mail worker knows how its
  // session ended; until then the request stays at 1.
  if (cvm->uiTestEmailState == kTestRequested && !testMailPending) {
    if (TestEmail() == 0)
      testMailPending = true;
    else
      cvm->uiTestEmailState = kTestFailed;
  }
  if (testMailPending) {
    const uint32_t outcome = TakeTestMailOutcome();
    if (outcome != 0) {
      cvm->uiTestEmailState = outcome;
      testMailPending = false;
    }
  }
  if (cvm->snmpLoops % 10 == 0) SnmpMain();
}

int ZelsnmpMain(int /*argc*/, char** /*argv*/) {
  if (CheckPort(kSnmpPort) != 0) {
    ConsolePrintf("zelagent is already running\n\r");
    return 1;
  }
  InstallCrashHandler(mysighandler);
  keep_running = 1;
  ConsolePrintf("snmp.main() START Version %s\r\n", kVersion);
  CreateAllSharedMemory();
  Debug_Init();
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  snprintf(cvm->snmpVersion, sizeof cvm->snmpVersion, "%s", kVersion);
  char line[64];
  snprintf(line, sizeof line, "zelagent,Start gn5snmp,Version %s", kVersion);
  LogDebug(line);

  SnmpInit();
  RouteStopSignals();
  ConsolePrintf("snmpMain() Starting daemon\r\n");
  cvm->snmpInitComplete = kTaskInitComplete;
  LogDebug("gn5snmp,Initialization complete");
  HostDaemon(1, 1);

  while (keep_running) {
    RaiseUpdateCounter(cvm->snmpLoops);
    if (cvm->usVoltarisInitComplete == kVoltarisInitComplete || ShutdownRequested()) break;
    msSleep(1);
  }

  const int result = init_ZEL_agent(kAgentName, ZelMibs(), &scon, kAgentLog);
  ConsolePrintf("snmpMain() Subagent Initialized, result %d\n\r", result);
  DisplayZelMibs(ZelMibs());
  SendTheTrap(1, 0);

  while (keep_running) {
    SnmpLoopPass();
    if (ShutdownRequested()) break;
    // The pause of the pass is also its agent processing: a request is
    // answered as soon as it arrives, with one select a pass.
    check_ZEL_agent_wait(1);
  }

  ConsolePrintf("zelagent.main() Shutting down\n\r");
  StopMailWorker();
  end_ZEL_agent(kAgentName);
  DetachAllSharedMemory(0);
  ConsolePrintf("zelagent.main() END\n\r");
  return 0;
}
