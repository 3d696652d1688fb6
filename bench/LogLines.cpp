// gn5log's cost per line on the drive image; a burst of 200 alarm lines met
// by the running loop (one pass a simulated second, one event line a pass,
// the queue at the kernel's default size) and the lines the senders lose to
// the full queue; and how fast the stop drains such a burst. Each line is one
// open, append, flush and close on the FUSE-mounted image, as on the device.
// The store's keys and the mount are private, so run it in its own
// namespaces:
//   platform/in-namespaces build/default/bench/bench_LogLines
#include <benchmark/benchmark.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <string>

#include "CommonMemory.h"
#include "FlashDrive.h"
#include "LogClock.h"
#include "LogFileRecord.h"
#include "LogProgram.h"
#include "LogWriters.h"
#include "Logging.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "StringObjects.h"

namespace {

// gn5log's clocks: a simulated second per loop pass, no real pauses, and a
// local time away from the ten-minute archive checks.
struct SimulatedTime {
  static inline uint32_t seconds = 1;
  static void LocalNow(struct tm* local) {
    *local = {};
    local->tm_year = 2024 - 1900;
    local->tm_mon = 2;
    local->tm_mday = 14;
    local->tm_hour = 9;
    local->tm_min = 5;
    local->tm_sec = static_cast<int>(seconds % 60);
  }
  static uint32_t Ms() { return seconds * 1000; }
  static uint32_t Sec() { return seconds; }
  static void Sleep(uint32_t) {}
};

// A Linux queue holds 16384 bytes unless configured otherwise (MSGMNB):
// 74 messages of the 220-byte text area.
constexpr unsigned kDefaultQueueBytes = 16384;

constexpr unsigned kRoomyQueueBytes = 65536;

bool SetQueueBytes(int queue, unsigned bytes) {
  struct msqid_ds status {};
  if (msgctl(queue, IPC_STAT, &status) != 0) return false;
  status.msg_qbytes = bytes;
  return msgctl(queue, IPC_SET, &status) == 0;
}

unsigned Waiting(int queue) {
  struct msqid_ds status {};
  return msgctl(queue, IPC_STAT, &status) == 0 ? static_cast<unsigned>(status.msg_qnum) : 0;
}

// A store and a mounted drive for the whole run.
class Controller {
 public:
  Controller() {
    char pattern[] = "/tmp/gn5-bench-log-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("GN5_ROOT", root_.c_str(), 1);
    std::string error;
    const std::string image = root_ + "/sda.img";
    if (gn5sim::MakeFlashDriveImage(image, 65536, &error) != 0 ||
        gn5sim::AttachFlashDrive(image, gn5sim::kFirstDriveMountPoint, &error) != 0) {
      std::fprintf(stderr, "no drive: %s\n", error.c_str());
      std::exit(1);
    }
    // Room for a whole burst is above what a queue may be given without
    // raising this IPC namespace's limit first.
    if (FILE* limit = std::fopen("/proc/sys/kernel/msgmnb", "w")) {
      std::fprintf(limit, "%u\n", kRoomyQueueBytes);
      std::fclose(limit);
    }
    const LogClock clock = ClockOf<SimulatedTime>();
    SetLogClock(&clock);
    Quiet([] {
      CreateAllSharedMemory();
      InitLogQueues("bench");
      ptrVtlBatAgentObjects->vtlBatEventLoggingControl = 2;
      CreateBatteryString(1, 24, 12);
      StartLogging();
      for (int queue : {LogState().eventQueue, LogState().errorQueue, LogState().debugQueue})
        DrainLogQueue(queue, HandleDebugLog);
    });
    // The console traces of the writers would be measured with them.
    telnetDebugPtr = 0;
  }
  ~Controller() {
    gn5sim::PullFlashDrive(gn5sim::kFirstDriveMountPoint, false, nullptr);
    DetachAllSharedMemory(1);
    std::system(("rm -rf " + root_).c_str());
  }
  template <typename Run>
  static void Quiet(Run run) {
    std::fflush(stdout);
    const int console = dup(STDOUT_FILENO);
    if (FILE* null = std::fopen("/dev/null", "w")) {
      dup2(fileno(null), STDOUT_FILENO);
      std::fclose(null);
    }
    run();
    std::fflush(stdout);
    dup2(console, STDOUT_FILENO);
    close(console);
  }

 private:
  std::string root_;
};

Controller& TheController() {
  static Controller controller;
  return controller;
}

const char* kAlarmLine = "zelsnmp,Alarm,String 1 Jar 12,Battery Voltage,HI,13.950,03/14/2024 09:05:07";

void BM_EventLine(benchmark::State& state) {
  TheController();
  for (auto _ : state) benchmark::DoNotOptimize(HandleEventLog(kAlarmLine));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventLine)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StringDataLine24Jars(benchmark::State& state) {
  TheController();
  for (auto _ : state) benchmark::DoNotOptimize(LogStringData(1, "03/14/2024,12:00:05,", 1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StringDataLine24Jars)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr int kBurstLines = 200;

// The running loop meets a burst of 200 alarm lines posted at `range(0)`
// lines a simulated second, with the event queue at its default size: one
// pass a second takes one event line, and what the full queue refuses is
// lost at the sender. Counters: the lines refused and written, and the
// simulated seconds until the last one is on the drive.
void BM_RunningLoopMeetsABurstOf200AlarmLines(benchmark::State& state) {
  TheController();
  const int perSecond = static_cast<int>(state.range(0));
  const int queue = LogState().eventQueue;
  if (!SetQueueBytes(queue, kDefaultQueueBytes)) {
    state.SkipWithError("the queue's size cannot be set");
    return;
  }
  int refused = 0;
  int written = 0;
  uint32_t seconds = 0;
  for (auto _ : state) {
    refused = 0;
    written = 0;
    const uint32_t start = SimulatedTime::seconds;
    Controller::Quiet([&] {
      for (int posted = 0; posted < kBurstLines || Waiting(queue) > 0; ++SimulatedTime::seconds) {
        for (int i = 0; i < perSecond && posted < kBurstLines; ++i, ++posted)
          if (LogEvent(kAlarmLine) != 0) ++refused;
        const unsigned before = Waiting(queue);
        LogLoopPass();
        written += static_cast<int>(before - Waiting(queue));
      }
    });
    seconds = SimulatedTime::seconds - start;
  }
  state.counters["refused"] = refused;
  state.counters["written"] = written;
  state.counters["simulated_s"] = seconds;
  state.SetItemsProcessed(state.iterations() * written);
}
// 25 lines a second spread the burst over eight seconds; 200 put it all
// into one.
BENCHMARK(BM_RunningLoopMeetsABurstOf200AlarmLines)
    ->Arg(25)
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 200 alarm lines posted at once into a queue with room for all of them,
// then taken off the queue and written as the stop does; the rate is lines
// per second of draining.
void BM_DrainBurstOf200AlarmLines(benchmark::State& state) {
  TheController();
  const int queue = LogState().eventQueue;
  if (!SetQueueBytes(queue, kRoomyQueueBytes)) {
    state.SkipWithError("the queue's size cannot be set");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kBurstLines; ++i) LogEvent(kAlarmLine);
    state.ResumeTiming();
    benchmark::DoNotOptimize(DrainLogQueue(queue, HandleEventLog));
  }
  state.SetItemsProcessed(state.iterations() * kBurstLines);
}
BENCHMARK(BM_DrainBurstOf200AlarmLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
