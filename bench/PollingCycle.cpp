// One polling cycle of the largest sensor plant (6 ports of 40 jars) against
// the simulated sensors at 2400 baud, beside the bound worked out from the
// driver's byte times and waits for the same exchanges:
//   - virtual: the board model in this process on a manual clock, so the
//     figure is exact and repeatable;
//   - daemon: gn5sim as its own process on the real clock and a polling
//     process, with both processes' user and system time over one cycle.
// gn5main's port switching is played by the polling process on each of its
// 10 ms waits. Run it through platform/in-namespaces (it creates the store).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BatterySensorBus.h"
#include "BoardClock.h"
#include "BoardModel.h"
#include "BoardOutputs.h"
#include "BsCom.h"
#include "CommonMemory.h"
#include "EntityTable.h"
#include "JarReadings.h"
#include "Logging.h"
#include "RemoteModules.h"
#include "SharedMemory.h"
#include "ProcessCpu.h"
#include "SimServer.h"
#include "Spi.h"
#include "StringObjects.h"
#include "VirtualStrings.h"

namespace {

constexpr int kPorts = 6;
constexpr int kJars = 40;
// What the simulated sensors take before they answer (the sensor's own delay).
constexpr double kSensorAnswerMs = 10;

// The cycle as the driver's waits make it, in ms: per port the wait for
// gn5main's switch (one 10 ms poll), the ten presence samples and the short
// test's break; per jar one 0xA0 exchange: one byte time before sending,
// the 12-byte frame, the 14-byte reply and the sensor's answer delay. The
// driver counts every wait in whole byte times, so the answer delay costs
// whole byte times too; `plain` takes it as it is.
double CycleBoundMs(bool plain = false) {
  const double byteMs = kBsByteTimeUs / 1000.0;
  const double answer = plain ? kSensorAnswerMs : std::ceil(kSensorAnswerMs / byteMs) * byteMs;
  const double port = 10 + 10 * 0.210 + 40 + 1;
  const double jar = (1 + 12 + 14) * byteMs + answer;
  return kPorts * port + kPorts * kJars * jar;
}

bool InNamespaces(benchmark::State& state) {
  const char* in = std::getenv("GN5_IN_NAMESPACES");
  if (in != nullptr && std::string(in) == "1") return true;
  state.SkipWithError("run through platform/in-namespaces");
  return false;
}

std::string MakeRoot(const char* pattern) {
  std::string root = pattern;
  if (mkdtemp(root.data()) == nullptr) return "";
  setenv("GN5_ROOT", root.c_str(), 1);
  std::filesystem::create_directories(root + "/var/run");
  return root;
}

// The store's side of the plant: strings 1..6 of 40 12 V jars, discovered.
void MakeStorePlant() {
  CreateAllSharedMemory();
  InitLogQueues("bench");
  CreateEntity(kControllerEntityID, "Voltaris");
  for (uint16_t p = 1; p <= kPorts; ++p) {
    CreateBatteryString(p, kJars, 12);
    for (uint16_t k = 1; k <= kJars; ++k) {
      VtlBatJarDefinations* jar = vstrings::JarAt(vstrings::JarRow(p, k));
      jar->usVtlBatBatterySensorHardwareVersion = 114;
      jar->usVtlBatJarSensorStatus = 1;
      jar->uiVtlBatBatterySensorAddress = 0x100000u + p * 0x1000u + k;
    }
  }
  ptrVtlBatAgentObjects->usVtlBatStrings = kPorts;
  ptrCommonVolatileMemory->reDiscoverThreshold = 60000;  // no re-discovery in the cycles measured
  ptrCommonVolatileMemory->usStringsInitialized = kStringsInitialized;
}

// The sensors' side, as control commands of the simulator.
std::vector<std::string> PlantCommands() {
  std::vector<std::string> commands;
  for (int p = 1; p <= kPorts; ++p) {
    commands.push_back("bus port " + std::to_string(p) + " clear");
    commands.push_back("bus port " + std::to_string(p) + " plug");
    for (int k = 1; k <= kJars; ++k)
      commands.push_back("bus add " + std::to_string(p) + " addressed type 12 hw 114 mv 13500 temp 25 id " +
                         std::to_string(k));
  }
  return commands;
}

// ------------------------------------------------------------ virtual time

struct VirtualClock {
  static inline gn5sim::ManualTimeSource* model = nullptr;
  static inline uint64_t nowUs = 0;
  static uint32_t Ms() { return static_cast<uint32_t>(nowUs / 1000); }
  static void SleepUs(uint32_t us) {
    model->AdvanceUs(us);
    nowUs += us;
  }
  static void SleepMs(uint32_t ms) {
    SleepUs(ms * 1000);
    UpdateSPI();  // gn5main's loop
  }
};

void BM_PollingCycleVirtualTime(benchmark::State& state) {
  if (!InNamespaces(state)) return;
  const std::string root = MakeRoot("/tmp/gn5cycle.XXXXXX");
  MakeStorePlant();
  gn5sim::ManualTimeSource time;
  auto board = std::make_unique<gn5sim::ScopedBoard>(&time);
  board->SetTraceLimit(0);
  bool ok = true;
  for (const std::string& command : PlantCommands()) board->Control(command, &ok);
  VirtualClock::model = &time;
  SetBoardClock(&VirtualClock::Ms);
  SetBoardSleeper(&VirtualClock::SleepMs);
  SetBoardUsSleeper(&VirtualClock::SleepUs);
  SetBscomTicks(&VirtualClock::Ms);
  SPIinit();
  BsUARTinit();
  BatterySensorPolling();  // the first cycle also sets every sensor's LED
  double cycleMs = 0;
  for (auto _ : state) {
    const uint64_t start = VirtualClock::nowUs;
    BatterySensorPolling();
    cycleMs = static_cast<double>(VirtualClock::nowUs - start) / 1000;
  }
  const double bound = CycleBoundMs();
  state.counters["cycle_ms"] = cycleMs;
  state.counters["bound_ms"] = bound;
  state.counters["ratio"] = cycleMs / bound;
  state.counters["ratio_plain"] = cycleMs / CycleBoundMs(true);
  state.counters["jars_read"] = ptrCommonVolatileMemory->uiTotalBatterySensors;
  SetBscomTicks(nullptr);
  SetBoardUsSleeper(nullptr);
  SetBoardSleeper(nullptr);
  SetBoardClock(nullptr);
  board.reset();
  DetachAllSharedMemory(1);
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_PollingCycleVirtualTime)->Iterations(1)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ real time

void RealSleepMs(uint32_t ms) {
  const timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
  UpdateSPI();  // gn5main's loop
}

// The polling process: a cycle at a time, one byte on `done` after each.
[[noreturn]] void PollCycles(int done) {
  SetBoardSleeper(&RealSleepMs);
  SPIinit();
  if (BsUARTinit() != 0) _exit(1);
  for (;;) {
    BatterySensorPolling();
    const char byte = 1;
    if (write(done, &byte, 1) != 1) _exit(1);
  }
}

void BM_PollingCycleDaemon(benchmark::State& state) {
  if (!InNamespaces(state)) return;
  const std::string root = MakeRoot("/tmp/gn5cycled.XXXXXX");
  const std::string socket = root + "/var/run/gn5sim.sock";
  setenv("GN5_SIM_SOCKET", socket.c_str(), 1);
  const pid_t daemon = fork();
  if (daemon == 0) {
    char name[] = "gn5sim";
    char noTrace[] = "--no-trace";
    char* argv[] = {name, noTrace, nullptr};
    _exit(gn5sim::SimDaemonMain(2, argv));
  }
  std::string answer;
  uint32_t status = 1;
  for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) usleep(20000);
  for (const std::string& command : PlantCommands()) gn5sim::SendControl(socket, command, &answer, &status);
  MakeStorePlant();
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  const pid_t poller = fork();
  if (poller == 0) {
    close(pipeFds[0]);
    PollCycles(pipeFds[1]);
  }
  close(pipeFds[1]);
  char byte = 0;
  double wall = 0, daemonCpu = 0, pollerCpu = 0;
  bool read1 = read(pipeFds[0], &byte, 1) == 1;  // past the first cycle and its LED commands
  for (auto _ : state) {
    const double d0 = CpuSeconds(daemon), p0 = CpuSeconds(poller);
    const auto start = std::chrono::steady_clock::now();
    read1 = read1 && read(pipeFds[0], &byte, 1) == 1;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    daemonCpu = CpuSeconds(daemon) - d0;
    pollerCpu = CpuSeconds(poller) - p0;
  }
  kill(poller, SIGKILL);
  waitpid(poller, nullptr, 0);
  kill(daemon, SIGTERM);
  waitpid(daemon, nullptr, 0);
  close(pipeFds[0]);
  const uint32_t jars = ptrCommonVolatileMemory->uiTotalBatterySensors;
  DetachAllSharedMemory(1);
  std::filesystem::remove_all(root);
  if (!read1) {
    state.SkipWithError("the polling process ended");
    return;
  }
  const double bound = CycleBoundMs();
  state.counters["cycle_ms"] = wall * 1000;
  state.counters["bound_ms"] = bound;
  state.counters["ratio"] = wall * 1000 / bound;
  state.counters["ratio_plain"] = wall * 1000 / CycleBoundMs(true);
  state.counters["cpu_ms_simulator"] = daemonCpu * 1000;
  state.counters["cpu_ms_poller"] = pollerCpu * 1000;
  state.counters["jars_read"] = jars;
}
BENCHMARK(BM_PollingCycleDaemon)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
