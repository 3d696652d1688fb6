// gn5log's run: start-up, the one-second loop that drains the queues and
// drives the schedule, the drive refresh and archiving, and the stop.
#include "LogProgram.h"

#include <sys/msg.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "CommonMemory.h"
#include "Console.h"
#include "HostActions.h"
#include "LogClock.h"
#include "LogFileRecord.h"
#include "LogWriters.h"
#include "Logging.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "Spi.h"
#include "TimeFunctions.h"
#include "UpdateCounter.h"
#include "Utilities.h"

namespace {

constexpr int kDebugLinesPerPass = 10;
constexpr uint32_t kTick = 10;
constexpr int kArchiveMinutes = 10;
constexpr uint32_t kStartPauseMs = 100;
constexpr uint32_t kLoopPauseMs = 1000;

LogProgramState state;

// Uses write() rather than stdio because the crash handler calls it, and stdio is not
// async-signal-safe.
void Say(const char* text) { [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, text, std::strlen(text)); }

void PostStartLine(int (*post)(const char*)) {
  char text[kLogTextMax + 1];
  std::snprintf(text, sizeof text, "gn5log,Start gn5log,Version %s", kLogProgramVersion);
  post(text);
}

void RemoveQueue(int id) {
  if (id >= 0) msgctl(id, IPC_RMID, nullptr);
}

}  // namespace

LogProgramState& LogState() { return state; }

// Needs the shared memory attached, since it writes through the pointer untested. The order
// matters: the drive status is refreshed before the logs are set up, and loggingTaskInitComplete
// is set only after the three queues have been opened and the logging flags cleared.
void StartLogging() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  state = LogProgramState{};
  Debug_Init();
  std::snprintf(cvm->logVersion, sizeof cvm->logVersion, "%s", kLogProgramVersion);
  InitSpiQueue();
  UpdateFlashDriveStatus();
  LoggingSystemInit();
  // A failure here is not posted, because the error queue itself is what could not be opened.
  state.errorQueue = OpenLogQueue(kErrorQueueKey, "Error Queue Initialization", false);
  state.eventQueue = OpenLogQueue(kEventQueueKey, "Event Queue Initialization", true);
  state.debugQueue = OpenLogQueue(kDebugQueueKey, "Debug Queue Initialization", true);
  cvm->usCombinedVirtualStringLoggingInitialized = 0;
  cvm->usSplitVirtualStringLoggingInitialized = 0;
  cvm->usQuorvelLoggingInitialized = 0;
  cvm->loggingTaskInitComplete = kTaskInitComplete;
  cvm->uiRecharge = 0;
  LogSleepMs(kStartPauseMs);
  PostStartLine(LogError);
  PostStartLine(LogEvent);
  PostStartLine(LogDebug);
}

bool LogLoopContinues() {
  return ptrCommonVolatileMemory != nullptr && ptrCommonVolatileMemory->shutdownRequest != kShutdownRequest;
}

// Takes at most one event and one error per pass but up to ten debug lines, so a backlog of 30
// events needs 30 passes, about half a minute.
void LogLoopPass() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  RaiseUpdateCounter(cvm->loggingTaskLoops);
  ReceiveQueueLine(state.eventQueue, HandleEventLog, "Event Queue", true);
  ReceiveQueueLine(state.errorQueue, HandleErrorLog, "Error Queue", false);
  for (int i = 0; i < kDebugLinesPerPass; ++i)
    if (ReceiveQueueLine(state.debugQueue, HandleDebugLog, "Debug Queue", true) == 0) break;

  // The latch limits the work to one run per tick even if two passes fall in the same second:
  // second 120 runs it, 121 clears the latch, 130 runs it again. Monotonic time keeps clock
  // changes out of this.
  if (LogMonotonicSec() % kTick == 0) {
    if (!state.tenSecondLatch) {
      state.tenSecondLatch = true;
      UpdateFlashDriveStatus();
      LoggingSystemTask();
    }
  } else {
    state.tenSecondLatch = false;
  }
  // During a discharge or recharge the schedule runs on every pass, not just on the tick.
  if (cvm->cDischarge != 0 || cvm->uiRecharge != 0) LoggingSystemTask();

  struct tm local {};
  LogLocalNow(&local);
  // True for the whole of minutes 0, 10, 20 and so on, some sixty passes each; archiveLatch lets
  // only the first one archive.
  if (cvm->usVoltarisInitComplete == kVoltarisInitComplete && local.tm_min % kArchiveMinutes == 0) {
    if (!state.archiveLatch) {
      state.archiveLatch = true;
      ConsolePrintf("%s Check if archiving required\n\r", TimeAndDateString(&local));
      UpdateFlashDriveStatus();
      ArchiveLogFiles();
    }
  } else {
    state.archiveLatch = false;
  }
}

void StopLogging() {
  // What the programs posted up to now, the stop's own lines among them,
  // goes into the logs before the queues are removed.
  DrainLogQueue(state.eventQueue, HandleEventLog);
  DrainLogQueue(state.errorQueue, HandleErrorLog);
  DrainLogQueue(state.debugQueue, HandleDebugLog);
  RemoveQueue(state.eventQueue);
  RemoveQueue(state.errorQueue);
  RemoveQueue(state.debugQueue);
  // With the identifiers at -1, a repeated stop neither drains nor removes anything.
  state.eventQueue = state.errorQueue = state.debugQueue = -1;
}

void SignalInit() {
  InstallCrashHandler(mysighandler);
}

// The pointers are tested because a crash can come before the memory is attached, and the counters
// are raised before the detach because they live in it. The queues are not drained or removed
// here; System V queues outlive the process, so waiting messages stay for the next start.
void mysighandler(int) {
  if (ptrCommonNonvolatileMemory != nullptr) RaiseUpdateCounter(ptrCommonNonvolatileMemory->uiProcessCrashes);
  if (ptrCommonVolatileMemory != nullptr) RaiseUpdateCounter(ptrCommonVolatileMemory->writeNonvolatileDataFile);
  DetachAllSharedMemory(0);
  Say("gn5log.main() END  ABNORMAL TERMINATION\n\r");
  _exit(1);
}

int Gn5Log(int, char**) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (CheckPort(kLogProgramPort) != 0) {
    ConsolePrintf("gn5log is already running\n\r");
    return 1;
  }
  SignalInit();
  ConsolePrintf("%s START version %s, pid %d, priority %d\n\r", "gn5log.main()", kLogProgramVersion,
                static_cast<int>(getpid()), getpriority(PRIO_PROCESS, 0));
  CreateAllSharedMemory();
  StartLogging();
  HostDaemon(1, 1);
  ConsolePrintf("%s Starting daemon\n\r", "gn5log.main()");
  LogDebug("gn5log,Daemon Started");
  while (LogLoopContinues()) {
    LogLoopPass();
    LogSleepMs(kLoopPauseMs);
  }
  // Must precede the detach: the queue writers need the shared memory and would drop each text
  // with kLogNoStore.
  StopLogging();
  DetachAllSharedMemory(0);
  ConsolePrintf("%s Shutting down\n\r", "gn5log.main()");
  return 0;
}
