// One pass of gn5remcom over the R-Bus against the simulated modules, on the
// board model in this process with a manual clock (the figure is exact and
// repeatable), beside the bound worked out from the exchanges the modules
// heard: per exchange the link's 100 ms pause and 2 ms port settle, the
// request and the reply at the bus's byte time, and the module's turnaround.
//   default  the default plant: an input, a relay output, a float current
//            sensor and a ground monitor on port 1
//   full     a full bus of 31: 8 input and 8 relay output modules, 6 float
//            current sensors, 6 ground monitors, 3 Modbus interface modules
// Each is run twice: on virtual time (the link's own overhead alone), and
// with gn5sim as its own process on the real clock beside a polling process
// (what the seam and the scheduler add, and both processes' processor time).
// Run it through platform/in-namespaces (it creates the store).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchSimulator.h"
#include "BoardClock.h"
#include "BoardModel.h"
#include "CommonMemory.h"
#include "Console.h"
#include "DevicePath.h"
#include "Logging.h"
#include "ProcessCpu.h"
#include "RBusLink.h"
#include "RemCom.h"
#include "RemoteModules.h"
#include "SharedMemory.h"
#include "SimServer.h"
#include "StringObjects.h"

namespace {

struct VirtualClock {
  static inline gn5sim::ManualTimeSource* model = nullptr;
  static uint32_t Ms() { return static_cast<uint32_t>(model->NowUs() / 1000); }
  static uint32_t Us() { return static_cast<uint32_t>(model->NowUs()); }
  static void SleepUs(uint32_t us) { model->AdvanceUs(us); }
  static void SleepMs(uint32_t ms) { model->AdvanceUs(uint64_t{ms} * 1000); }
};

// No discovery and no production test: every pass polls the modules known.
uint32_t NoDraw() { return 0x10000000; }

class Quiet : public Console {
 public:
  int Get() override { return EOF; }
  void Put(std::string_view) override {}
  void Discard() override {}
};

// The reply a module sends to a request, in bytes.
uint32_t ReplyBytes(const std::vector<uint8_t>& request) {
  switch (request[2]) {
    case kRbusTypeRim: return kRimRule.minReply;
    case kRbusTypeRom: return kRomRule.minReply;
    case kRbusTypeFcs: return kFcsRule.minReply;
    case kRbusTypeUgm: return kUgmRule.minReply;
    default: return request[4] == 0 ? 30 : 12;  // a Modbus interface: poll, or a command without an answer ready
  }
}

struct Pass {
  double ms;
  double boundMs;
  size_t exchanges;
};

// The modules of a plant: kind and how many.
struct Plant {
  int count[5];
};
constexpr Plant kDefaultPlant{{1, 1, 1, 1, 0}};
constexpr Plant kFullBus{{8, 8, 6, 6, 3}};
constexpr gn5sim::ModuleType kTypes[] = {gn5sim::ModuleType::rim, gn5sim::ModuleType::rom, gn5sim::ModuleType::fcs,
                                         gn5sim::ModuleType::ugm, gn5sim::ModuleType::mbi};
constexpr const char* kKindNames[] = {"rim", "rom", "fcs", "ugm", "mbi"};
int Exchanges(const Plant& plant) { return plant.count[0] + plant.count[1] + plant.count[2] + plant.count[3] + plant.count[4]; }

// The store's side: every module known, the strings ready.
void MakeStorePlant(const Plant& plant) {
  CreateAllSharedMemory();
  InitLogQueues("bench");
  CreateBatteryString(1, 4, 12);
  for (int k = 0; k < 5; ++k)
    for (int n = 1; n <= plant.count[k]; ++n) switch (kTypes[k]) {
        case gn5sim::ModuleType::rim: CreateRIM(kRimRule.entityBase + n, kRimInputs, "RIM"); break;
        case gn5sim::ModuleType::rom: CreateROM(kRomRule.entityBase + n, kRomOutputs, "ROM"); break;
        case gn5sim::ModuleType::fcs: CreateFCS(kFcsRule.entityBase + n, "Float Current Sensor"); break;
        case gn5sim::ModuleType::ugm: CreateUGM(kUgmRule.entityBase + n, "UGM"); break;
        case gn5sim::ModuleType::mbi: CreateMBI(kMbiRule.entityBase + n, "ModBus Interface"); break;
      }
  ptrCommonVolatileMemory->usStringsInitialized = kStringsInitialized;
}

// The modules' side, as control commands of the simulator.
std::vector<std::string> PlantCommands(const Plant& plant) {
  std::vector<std::string> commands;
  for (int k = 0; k < 5; ++k)
    for (int n = 1; n <= plant.count[k]; ++n)
      commands.push_back(std::string("rbus add ") + kKindNames[k] + " " + std::to_string(n));
  return commands;
}

void StartPolling() {
  static Quiet quiet;
  SetConsole(&quiet);
  ResetRbusProgramState();
  ResetRemComProgramState();
  SetRemRandom(NoDraw);
  RbusUARTinit();
}

// ------------------------------------------------------------ virtual time

// The second pass over a plant (the first one finds every module due as
// well, but starts the Modbus interfaces' cursors).
Pass RunPass(benchmark::State& state, const Plant& plant) {
  const std::string root = MakeRoot("/tmp/gn5rbus.XXXXXX");
  MakeStorePlant(plant);
  Console* console = &CurrentConsole();
  gn5sim::ManualTimeSource time;
  auto board = std::make_unique<gn5sim::ScopedBoard>(&time);
  board->SetTraceLimit(0);
  bool ok = true;
  for (const std::string& command : PlantCommands(plant)) board->Control(command, &ok);
  VirtualClock::model = &time;
  SetBoardClock(&VirtualClock::Ms);
  SetBoardUsClock(&VirtualClock::Us);
  SetBoardSleeper(&VirtualClock::SleepMs);
  SetBoardUsSleeper(&VirtualClock::SleepUs);
  StartPolling();

  gn5sim::RBus& bus = board->Rbus();
  RemSystemTask();
  time.AdvanceMs(4000);  // every module due again, the float current sensors too
  bus.ClearHeard();
  const uint64_t start = time.NowUs();
  RemSystemTask();
  Pass pass{static_cast<double>(time.NowUs() - start) / 1000, 0, bus.Heard().size()};
  const double byteMs = gn5sim::kRbusModelByteUs / 1000.0;
  const double turnaroundMs = static_cast<double>(bus.turnaroundUs) / 1000;
  for (const gn5sim::HeardFrame& f : bus.Heard())
    pass.boundMs += 100 + 2 + static_cast<double>(f.bytes.size() + ReplyBytes(f.bytes)) * byteMs + turnaroundMs;
  if (pass.exchanges != static_cast<size_t>(Exchanges(plant)))
    state.SkipWithError(("the pass made " + std::to_string(pass.exchanges) + " exchanges").c_str());

  SetRemRandom(nullptr);
  SetBoardUsSleeper(nullptr);
  SetBoardSleeper(nullptr);
  SetBoardUsClock(nullptr);
  SetBoardClock(nullptr);
  CleanUpRbus();
  board.reset();
  SetConsole(console);
  DetachAllSharedMemory(1);
  std::filesystem::remove_all(root);
  return pass;
}

// ------------------------------------------------------------ real time

// The polling process: a pass at a time, each once every module is due
// again, one byte on `done` after each.
[[noreturn]] void PollPasses(int done) {
  StartPolling();
  for (;;) {
    const timespec due{4, 0};
    nanosleep(&due, nullptr);
    RemSystemTask();
    const char byte = 1;
    if (write(done, &byte, 1) != 1) _exit(1);
  }
}

struct DaemonPass {
  double ms;
  double simulatorCpuMs, pollerCpuMs;
};

DaemonPass RunDaemonPass(benchmark::State& state, const Plant& plant) {
  const std::string root = MakeRoot("/tmp/gn5rbusd.XXXXXX");
  BenchSimulator simulator(root);
  const pid_t daemon = simulator.pid;
  for (const char* kind : {"rim", "rom", "fcs", "ugm"}) simulator.Control(std::string("rbus remove ") + kind + " 1");
  for (const std::string& command : PlantCommands(plant)) simulator.Control(command);
  MakeStorePlant(plant);
  int pipeFds[2];
  DaemonPass pass{};
  if (pipe(pipeFds) != 0) {
    state.SkipWithError("no pipe");
    return pass;
  }
  const pid_t poller = fork();
  if (poller == 0) {
    close(pipeFds[0]);
    PollPasses(pipeFds[1]);
  }
  close(pipeFds[1]);
  char byte = 0;
  bool read1 = read(pipeFds[0], &byte, 1) == 1;  // past the first pass
  // The pass that follows, measured from the end of the poller's wait.
  const double d0 = CpuSeconds(daemon), p0 = CpuSeconds(poller);
  const auto start = std::chrono::steady_clock::now();
  read1 = read1 && read(pipeFds[0], &byte, 1) == 1;
  pass.ms = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000 - 4000;
  pass.simulatorCpuMs = (CpuSeconds(daemon) - d0) * 1000;
  pass.pollerCpuMs = (CpuSeconds(poller) - p0) * 1000;
  kill(poller, SIGKILL);
  waitpid(poller, nullptr, 0);
  simulator.Stop();
  close(pipeFds[0]);
  DetachAllSharedMemory(1);
  std::filesystem::remove_all(root);
  if (!read1) state.SkipWithError("the polling process ended");
  return pass;
}

void Report(benchmark::State& state, const Pass& pass) {
  state.counters["pass_s"] = pass.ms / 1000;
  state.counters["bound_s"] = pass.boundMs / 1000;
  state.counters["ratio"] = pass.ms / pass.boundMs;
  state.counters["exchanges"] = static_cast<double>(pass.exchanges);
}

void BM_RbusPassVirtualTime(benchmark::State& state) {
  if (!InNamespaces(state)) return;
  const Plant& plant = state.range(0) == 0 ? kDefaultPlant : kFullBus;
  Pass pass{};
  for (auto _ : state) pass = RunPass(state, plant);
  Report(state, pass);
}
BENCHMARK(BM_RbusPassVirtualTime)->ArgName("full")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same pass in a polling process against gn5sim on the real clock; the
// processor time of both over the pass (and the 4 s wait before it, which
// costs nothing) against the pass's length.
void BM_RbusPassDaemon(benchmark::State& state) {
  if (!InNamespaces(state)) return;
  const Plant& plant = state.range(0) == 0 ? kDefaultPlant : kFullBus;
  const Pass bound = RunPass(state, plant);
  DaemonPass pass{};
  for (auto _ : state) pass = RunDaemonPass(state, plant);
  state.counters["pass_s"] = pass.ms / 1000;
  state.counters["bound_s"] = bound.boundMs / 1000;
  state.counters["ratio"] = pass.ms / bound.boundMs;
  state.counters["cpu_share_simulator"] = pass.simulatorCpuMs / pass.ms;
  state.counters["cpu_share_poller"] = pass.pollerCpuMs / pass.ms;
}
BENCHMARK(BM_RbusPassDaemon)->ArgName("full")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
