// The processor share of one busy sensor port: the simulator daemon and a
// driver process polling the four jars of port 1 as gn5bscom's cycle does
// (one 0xA0 exchange a jar, 100 ms between cycles), measured over a run of
// real time from both processes' user and system times; and, for the held
// status reads of the daemon, a poller that reads the USART's status
// register back to back without ever sleeping. Run it through
// platform/in-namespaces (it creates the store).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "BatterySensorBus.h"
#include "BenchSimulator.h"
#include "BoardClock.h"
#include "BoardOutputs.h"
#include "CommonMemory.h"
#include "Logging.h"
#include "SharedMemory.h"
#include "ProcessCpu.h"
#include "SimServer.h"
#include "Spi.h"

namespace {

constexpr int kRunSeconds = 10;

int PollForever(bool spin) {
  InitLogQueues("bench");
  SPIinit();
  ptrCommonVolatileMemory->usPortRequested = 1;
  UpdateSPI();
  if (BsUARTinit() != 0) return 1;
  if (spin)
    for (;;) read32(*BsUARTmap(), 0x14);  // CSR
  for (;;) {
    for (uint8_t jar = 1; jar <= 4; ++jar) {
      Message m;
      GetSensorData(1, jar, kBsReadMeasurements, 0, 32766, &m);
    }
    BoardSleepMs(100);
  }
}

void BM_OneBusySensorPort(benchmark::State& state) {
  if (!InNamespaces(state)) return;
  const std::string root = MakeRoot("/tmp/gn5buscpu.XXXXXX");
  if (root.empty()) {
    state.SkipWithError("no root");
    return;
  }
  BenchSimulator simulator(root);
  const pid_t daemon = simulator.pid;
  for (int jar = 1; jar <= 4; ++jar) simulator.Control("bus jar 1 " + std::to_string(jar) + " id " + std::to_string(jar));
  CreateAllSharedMemory();
  const pid_t driver = fork();
  if (driver == 0) _exit(PollForever(state.range(0) == 1));

  std::this_thread::sleep_for(std::chrono::seconds(1));  // past the start-up
  double daemonCpu = 0, driverCpu = 0, wall = 0;
  for (auto _ : state) {
    const double daemon0 = CpuSeconds(daemon), driver0 = CpuSeconds(driver);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kRunSeconds));
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    daemonCpu = CpuSeconds(daemon) - daemon0;
    driverCpu = CpuSeconds(driver) - driver0;
  }
  const std::string answer = simulator.Control("bus");
  kill(driver, SIGKILL);
  waitpid(driver, nullptr, 0);
  simulator.Stop();
  DetachAllSharedMemory(1);
  std::filesystem::remove_all(root);
  state.counters["cpu_share_total"] = (daemonCpu + driverCpu) / wall;
  state.counters["cpu_share_simulator"] = daemonCpu / wall;
  state.counters["cpu_share_driver"] = driverCpu / wall;
  const size_t good = answer.find("frames good");
  state.SetLabel(good == std::string::npos ? "no frames" : answer.substr(good, answer.find('\n', good) - good));
}

// Argument 0: the polling cycle; 1: a poller spinning on the status register.
BENCHMARK(BM_OneBusySensorPort)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
