// One polling cycle of the largest sensor plant (6 ports of 40 jars) against
// the simulated sensors at 2400 baud, beside the bound worked out from the
// driver's byte times and waits for the same exchanges:
//   - virtual: the board model in this process on a manual clock, so the
//     figure is exact and repeatable;
//   - daemon: gn5sim as its own process on the real clock and a polling
//     process, with both processes' user and system time over one cycle.
// Each in two plants (the benchmark's argument):
//   0 reads: every jar's 0xA0 reading and nothing else;
//   1 in service: the store ready (usVoltarisInitComplete 55), a temperature
//     group enabled on every port, every jar's equalization decision (the
//     strings' equalization is off, so each jar gets its stop frame), and the
//     one-second wait that an enabled group's port LED takes.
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
#include "BenchSimulator.h"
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
#include "TemperatureGroups.h"
#include "VirtualBoardClock.h"
#include "VirtualStrings.h"

namespace {

constexpr int kPorts = 6;
constexpr int kJars = 40;
// What the simulated sensors take before they answer (the sensor's own delay).
constexpr double kSensorAnswerMs = 10;

enum Plant { kReads = 0, kInService = 1 };
// Cycles after which gn5bscom has settled (roll-ups, admittance requests and
// the start-up pause behind it).
constexpr uint32_t kStartUpCycles = 8;

// One exchange on the bus in ms: the driver's byte time before it sends, the
// request with its two-byte sum, the sensor's answer delay and the reply with
// its sum. The driver counts every wait in whole byte times, so the answer
// delay costs whole byte times too; `plain` takes it as it is.
double ExchangeMs(int requestBytes, int replyBytes, bool plain) {
  const double byteMs = kBsByteTimeUs / 1000.0;
  const double answer = plain ? kSensorAnswerMs : std::ceil(kSensorAnswerMs / byteMs) * byteMs;
  return (1 + requestBytes + 2 + replyBytes + 2) * byteMs + answer;
}

// The cycle as the driver's waits make it, in ms.
double CycleBoundMs(Plant plant, bool plain = false) {
  // A port: gn5main's switch seen at the first 10 ms poll of the port
  // select, the ten 200 us + 10 us samples of the string-present input, and
  // the short test's 40 ms break and 1 ms after it.
  double port = 10 + 10 * 0.210 + 40 + 1;
  // A jar: its reading, 0xA0 with one data byte (10 bytes) and a 12-byte reply.
  double jar = ExchangeMs(10, 12, plain);
  if (plant == kInService) {
    // The port LED of a string whose temperature group is enabled is held
    // one second after it is lit, before the select's first poll: gn5main
    // has switched the port by then, so that poll finds it done.
    port += 1000 - 10;
    // The equalization decision of a string whose equalization is off: the
    // stop frame 0x91 (9 bytes, no data) with its 12-byte reply.
    jar += ExchangeMs(9, 12, plain);
  }
  return kPorts * port + kPorts * kJars * jar;
}

// The store's side of the plant: strings 1..6 of 40 12 V jars, discovered;
// in service also the temperature groups and the ready markers.
void MakeStorePlant(Plant plant) {
  // Every run starts from the program's start: the cycle count lives on in
  // this process (and in the poller forked from it), and the start-up's
  // seventh cycle holds a 5 s pause that must fall into no measured cycle.
  ResetBsComProgramState();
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
      // Temperatures taken lately: the equalization decision goes on to the
      // string's setting.
      jar->iVtlBatJarTemperatureMeasureTime = static_cast<int32_t>(BscomTicks());
    }
  }
  ptrVtlBatAgentObjects->usVtlBatStrings = kPorts;
  ptrCommonVolatileMemory->reDiscoverThreshold = 60000;  // no re-discovery in the cycles measured
  ptrCommonVolatileMemory->usStringsInitialized = kStringsInitialized;
  if (plant != kInService) return;
  for (uint8_t g = 1; g <= kPorts; ++g) CreateQuorvelGroup(g, 1, 1);
  ptrVtlQuorvelSystemObjects->usVtlQuorvelSystemControl = 1;
  ptrCommonVolatileMemory->usQuorvelInitialized = kQuorvelInitialized;
  ptrCommonVolatileMemory->usRemInitialized = kRemInitialized;
  ptrCommonVolatileMemory->usVoltarisInitComplete = kVoltarisInitComplete;
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 1;
  ptrVtlBatAgentObjects->usVtlBatMeasurementInterval = 0;  // admittance only on request
  // Past the start-up cycles, as gn5bscom is once the store is complete.
  BsComProgramState().uiLoops = kStartUpCycles;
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

void BM_PollingCycleVirtualTime(benchmark::State& state) {
  if (!InNamespaces(state)) return;
  const Plant plant = static_cast<Plant>(state.range(0));
  const std::string root = MakeRoot("/tmp/gn5cycle.XXXXXX");
  SetBscomTicks(&VirtualBoardClock::Ms);
  MakeStorePlant(plant);
  gn5sim::ManualTimeSource time;
  auto board = std::make_unique<gn5sim::ScopedBoard>(&time);
  board->SetTraceLimit(0);
  bool ok = true;
  for (const std::string& command : PlantCommands()) board->Control(command, &ok);
  VirtualBoardClock::afterSleepMs = &UpdateSPI;  // gn5main's loop
  VirtualBoardClock::Install(&time);
  SPIinit();
  BsUARTinit();
  BatterySensorPolling();  // the first cycle also sets every sensor's LED
  double cycleMs = 0;
  for (auto _ : state) {
    const uint64_t start = VirtualBoardClock::nowUs;
    BatterySensorPolling();
    cycleMs = static_cast<double>(VirtualBoardClock::nowUs - start) / 1000;
  }
  const double bound = CycleBoundMs(plant);
  state.counters["cycle_ms"] = cycleMs;
  state.counters["bound_ms"] = bound;
  state.counters["ratio"] = cycleMs / bound;
  state.counters["ratio_plain"] = cycleMs / CycleBoundMs(plant, true);
  state.counters["jars_read"] = ptrCommonVolatileMemory->uiTotalBatterySensors;
  SetBscomTicks(nullptr);
  VirtualBoardClock::Remove();
  board.reset();
  DetachAllSharedMemory(1);
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_PollingCycleVirtualTime)->Arg(kReads)->Arg(kInService)->Iterations(1)->Unit(benchmark::kMillisecond);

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
  const Plant plant = static_cast<Plant>(state.range(0));
  const std::string root = MakeRoot("/tmp/gn5cycled.XXXXXX");
  BenchSimulator simulator(root);
  const pid_t daemon = simulator.pid;
  for (const std::string& command : PlantCommands()) simulator.Control(command);
  MakeStorePlant(plant);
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
  simulator.Stop();
  close(pipeFds[0]);
  const uint32_t jars = ptrCommonVolatileMemory->uiTotalBatterySensors;
  DetachAllSharedMemory(1);
  std::filesystem::remove_all(root);
  if (!read1) {
    state.SkipWithError("the polling process ended");
    return;
  }
  const double bound = CycleBoundMs(plant);
  state.counters["cycle_ms"] = wall * 1000;
  state.counters["bound_ms"] = bound;
  state.counters["ratio"] = wall * 1000 / bound;
  state.counters["ratio_plain"] = wall * 1000 / CycleBoundMs(plant, true);
  state.counters["cpu_ms_simulator"] = daemonCpu * 1000;
  state.counters["cpu_ms_poller"] = pollerCpu * 1000;
  state.counters["jars_read"] = jars;
}
BENCHMARK(BM_PollingCycleDaemon)->Arg(kReads)->Arg(kInService)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
