// gn5log's cost per line on the drive image, and how fast it drains a burst
// of 200 alarm lines from the event queue. Each line is one open, append,
// flush and close on the FUSE-mounted image, as on the device. The store's
// keys and the mount are private, so run it in its own namespaces:
//   platform/in-namespaces build/default/bench/bench_LogLines
#include <benchmark/benchmark.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CommonMemory.h"
#include "FlashDrive.h"
#include "LogFileRecord.h"
#include "LogProgram.h"
#include "LogWriters.h"
#include "Logging.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "StringObjects.h"

namespace {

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
    // A Linux queue holds 16384 bytes by default, 74 messages: this IPC
    // namespace's queues get room for the whole burst, so that the drain is
    // what is measured.
    if (FILE* limit = std::fopen("/proc/sys/kernel/msgmnb", "w")) {
      std::fprintf(limit, "%d\n", 65536);
      std::fclose(limit);
    }
    Quiet([] {
      CreateAllSharedMemory();
      InitLogQueues("bench");
      ptrVtlBatAgentObjects->vtlBatEventLoggingControl = 2;
      CreateBatteryString(1, 24, 12);
      UpdateFlashDriveStatus();
      LoggingSystemInit();
    });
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

// 200 alarm lines posted at once, then taken off the queue and written as
// the stop does; the rate is lines per second of draining.
void BM_DrainBurstOf200AlarmLines(benchmark::State& state) {
  TheController();
  const int queue = OpenLogQueue(kEventQueueKey, "Event Queue", false);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 200; ++i) LogEvent(kAlarmLine);
    state.ResumeTiming();
    benchmark::DoNotOptimize(DrainLogQueue(queue, HandleEventLog));
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_DrainBurstOf200AlarmLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
