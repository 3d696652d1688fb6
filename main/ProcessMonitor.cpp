// The process monitor: every daemon raises its own loop counter, and a
// counter that stops for longer than its program's limit makes gn5main ask
// for a reboot of the whole controller (a reboot is the only restart there
// is). Two kinds of look, both on even minutes of the wall clock:
//   - the two-minute check times how long gn5log, the Modbus server,
//     gn5bscom and gn5remcom have kept their counters, in monotonic seconds;
//   - the per-minute checks want gn5web and zelsnmp to have counted since
//     the last look, and forgive gn5dnp3 three stalled looks; gn5web is left
//     alone while the console's web-only shutdown stands.
// Times are monotonic and compared as unsigned differences, so neither a
// wrap nor a step of the wall clock makes a false stall.
#include <cstdint>

#include "CommonMemory.h"
#include "Console.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "Supervisor.h"
#include "TimeFunctions.h"

namespace {

constexpr const char* kFunction = "ProcessMonitor()";
constexpr const char* kRestart = "Controller will be restarted";
constexpr const char* kRestartInitializing = "Controller will be restarted - initializing";

constexpr uint32_t kStartDelaySeconds = 180;
constexpr uint32_t kLoggingLimitSeconds = 600;
constexpr uint32_t kModBusLimitSeconds = 600;
constexpr uint32_t kBsComLimitSeconds = 1200;
constexpr uint32_t kRemComLimitSeconds = 600;
constexpr uint32_t kNotReadyLimitSeconds = 1800;
constexpr uint32_t kDnp3ForgivenLooks = 2;  // a stall beyond this many looks fails
// Per-minute looks come about two minutes apart. A step of the wall clock
// can bring two even minutes closer than that, and a counter looked at
// twice within seconds may not have moved; such a look waits for a later pass.
constexpr uint32_t kMinimumLookSpacingSeconds = 100;

// How long one daemon's counter has stood, for the two-minute check.
struct CounterAge {
  uint32_t& lastChangedTime;
  uint32_t& previousLoops;
  bool& baseline;
};

struct ProcessMonitorState {
  int doneFlag = 0;
  uint32_t logLastChangedTime = 0, previousLoggingTaskLoops = 0;
  uint32_t modBusLastChangedTime = 0, previousModBusTaskLoops = 0;
  uint32_t bsComLastChangedTime = 0, previousBScomTaskLoops = 0;
  uint32_t remComLastChangedTime = 0, previousRemComTaskLoops = 0;
  // A last-changed time may be 0 on a monotonic clock; baselines are flagged.
  bool logBaseline = false, modBusBaseline = false, bsComBaseline = false, remComBaseline = false;
  int initialized = 0;
  uint32_t previousWebCounter = 0, previousDnp3TaskLoops = 0, previousSnmpTaskLoops = 0;
  int checkedWeb = 0, checkedDnp3 = 0, checkedSnmp = 0;
  uint32_t dnp3Failures = 0;
  uint32_t webLookTime = 0, dnp3LookTime = 0, snmpLookTime = 0;
};

ProcessMonitorState monitor;

bool Ready(uint32_t marker) { return marker == kTaskInitComplete; }

// Remembers a changed counter. True when it stood still.
bool Unchanged(const CounterAge& age, uint32_t loops, uint32_t now) {
  if (loops != age.previousLoops) {
    age.previousLoops = loops;
    age.lastChangedTime = now;
    return false;
  }
  return true;
}

void TakeBaseline(const CounterAge& age, uint32_t loops, uint32_t now) {
  age.baseline = true;
  age.previousLoops = loops;
  age.lastChangedTime = now;
}

// gn5log and the Modbus server are watched only while ready. True when the
// counter has stood longer than the limit.
bool StalledWhileReady(const CounterAge& age, uint32_t loops, uint32_t now, uint32_t limit, const char* name) {
  if (!age.baseline) {
    TakeBaseline(age, loops, now);
    return false;
  }
  if (!Unchanged(age, loops, now)) return false;
  ConsolePrintf("%s %s, present %d, last %d, ", kFunction, name, static_cast<int>(now),
                static_cast<int>(age.lastChangedTime));
  DisplayTime();
  return now - age.lastChangedTime > limit;
}

// gn5bscom and gn5remcom are watched whatever their marker, with a longer
// limit until they are ready. The failure's detail, or null.
const char* StalledAlways(const CounterAge& age, uint32_t loops, uint32_t ready, uint32_t now, uint32_t readyLimit,
                          const char* baselineLine) {
  if (!age.baseline) {
    TakeBaseline(age, loops, now);
    ConsolePrintf(baselineLine, kFunction, now);
    return nullptr;
  }
  if (!Unchanged(age, loops, now)) return nullptr;
  const uint32_t stood = now - age.lastChangedTime;
  if (Ready(ready)) return stood > readyLimit ? kRestart : nullptr;
  return stood > kNotReadyLimitSeconds ? kRestartInitializing : nullptr;
}

void PrintFailedLine(const char* name) {
  ConsolePrintf("%s %s Process Failed\n\rController will be restarted  ", kFunction, name);
  DisplayTime();
  ConsoleWrite("\n\r");
}

void TwoMinuteCheck(const CommonVolatileMemory* cvm, uint32_t now) {
  ConsolePrintf("%s Two minute check\n\r", kFunction);
  if (Ready(cvm->loggingTaskInitComplete) &&
      StalledWhileReady({monitor.logLastChangedTime, monitor.previousLoggingTaskLoops, monitor.logBaseline},
                        cvm->loggingTaskLoops, now, kLoggingLimitSeconds, "Logging")) {
    // gn5log drains the error queue itself: the console only.
    HandleErrorNoLog(-1, "Logging Process", kRestart, kFunction);
    PrintFailedLine("Logging");
    RestartGN5();
  }
  if (Ready(cvm->uiModBusTaskInitComplete) &&
      StalledWhileReady({monitor.modBusLastChangedTime, monitor.previousModBusTaskLoops, monitor.modBusBaseline},
                        cvm->uiModBusTaskLoops, now, kModBusLimitSeconds, "ModBus")) {
    HandleError(-1, "ModBus Process", kRestart, kFunction);
    PrintFailedLine("ModBus");
    RestartGN5();
  }
  if (const char* detail =
          StalledAlways({monitor.bsComLastChangedTime, monitor.previousBScomTaskLoops, monitor.bsComBaseline},
                        cvm->bsComTaskLoops, cvm->bsComTaskInitComplete, now, kBsComLimitSeconds,
                        "%s bsComInitializing, presentTine %u\n\r\n\r")) {
    HandleError(-1, "BS Com Process", detail, kFunction);
    RestartGN5();
  }
  if (const char* detail =
          StalledAlways({monitor.remComLastChangedTime, monitor.previousRemComTaskLoops, monitor.remComBaseline},
                        cvm->remComTaskLoops, cvm->remComTaskInitComplete, now, kRemComLimitSeconds,
                        "%s R-Bus Com Initializing, presentTine %u\n\r\n\r")) {
    HandleError(-1, "R-Bus Com Process", detail, kFunction);
    RestartGN5();
  }
}

// One per-minute look at a ready program that has not been looked at in
// this even minute. True when the look is taken now.
bool LookNow(int& checked, uint32_t& lookTime, uint32_t marker, uint32_t now) {
  if (checked != 0 || !Ready(marker) || now - lookTime < kMinimumLookSpacingSeconds) return false;
  checked = 1;
  lookTime = now;
  return true;
}

void PerMinuteChecks(const CommonVolatileMemory* cvm, uint32_t now, int minute) {
  if (monitor.initialized == 0) {
    monitor.previousWebCounter = cvm->webTaskLoops;
    monitor.previousRemComTaskLoops = cvm->remComTaskLoops;
    monitor.previousDnp3TaskLoops = cvm->dnp3TaskLoops;
    monitor.previousSnmpTaskLoops = cvm->snmpLoops;
    monitor.webLookTime = monitor.dnp3LookTime = monitor.snmpLookTime = now;
    monitor.initialized = 1;
    return;
  }
  if (minute % 2 != 0) {
    monitor.checkedWeb = monitor.checkedDnp3 = monitor.checkedSnmp = 0;
    return;
  }
  ConsolePrintf("%s Check Processes ", kFunction);
  DisplayTime();

  // gn5web stopped alone by the console leaves its marker behind; it is not
  // looked at while that request stands.
  const uint32_t webMarker = cvm->gn5WebShutdownRequest == kShutdownRequest ? 0 : cvm->webTaskInitComplete;
  if (LookNow(monitor.checkedWeb, monitor.webLookTime, webMarker, now)) {
    if (cvm->webTaskLoops == monitor.previousWebCounter) {
      HandleError(-1, "Web Process", kRestart, kFunction);
      RestartGN5();
    } else {
      monitor.previousWebCounter = cvm->webTaskLoops;
    }
  }
  if (LookNow(monitor.checkedDnp3, monitor.dnp3LookTime, cvm->dnp3TaskInitComplete, now)) {
    if (cvm->dnp3TaskLoops == monitor.previousDnp3TaskLoops) {
      if (monitor.dnp3Failures > kDnp3ForgivenLooks) {
        HandleError(-1, "DNP3 Process", kRestart, kFunction);
        RestartGN5();
      } else {
        ++monitor.dnp3Failures;
      }
    } else {
      monitor.previousDnp3TaskLoops = cvm->dnp3TaskLoops;
      monitor.dnp3Failures = 0;
    }
  }
  if (LookNow(monitor.checkedSnmp, monitor.snmpLookTime, cvm->snmpInitComplete, now)) {
    if (cvm->snmpLoops == monitor.previousSnmpTaskLoops) {
      HandleError(-1, "SNMP Subagent Process", kRestart, kFunction);
      RestartGN5();
    } else {
      monitor.previousSnmpTaskLoops = cvm->snmpLoops;
    }
  }
}

}  // namespace

void ResetProcessMonitorState() { monitor = ProcessMonitorState{}; }

void RestartGN5() {
  if (ptrCommonVolatileMemory != nullptr)
    __atomic_store_n(&ptrCommonVolatileMemory->uiControllerResetRequired, kControllerResetRequest, __ATOMIC_SEQ_CST);
}

void ProcessMonitor() {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr) return;
  if (__atomic_load_n(&cvm->uiControllerResetRequired, __ATOMIC_RELAXED) == kControllerResetRequest) return;
  const uint32_t now = SupervisorMonotonicSeconds();
  if (now - static_cast<uint32_t>(cvm->iMainStartTimeSeconds) < kStartDelaySeconds) return;

  const int minute = SupervisorPresentMinute();
  if (minute % 2 != 0) {
    monitor.doneFlag = 0;
  } else if (monitor.doneFlag == 0) {
    monitor.doneFlag = 1;
    TwoMinuteCheck(cvm, now);
  }
  PerMinuteChecks(cvm, now, minute);
}
