// Creating the largest plant in a fresh store, one object at a time and
// inside one bulk bracket. The store's keys are fixed, so run it in its own
// namespaces: platform/in-namespaces build/default/bench/bench_LargestPlant
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "LargestPlant.h"

namespace {

void CreateLargestPlant(benchmark::State& state) {
  if (getenv("GN5_IN_NAMESPACES") == nullptr) {
    state.SkipWithError("run through platform/in-namespaces: it would replace this machine's store");
    return;
  }
  // The creators trace to the console; keep the figures readable.
  fflush(stdout);
  const int console = dup(STDOUT_FILENO);
  if (FILE* null = fopen("/dev/null", "w")) {
    dup2(fileno(null), STDOUT_FILENO);
    fclose(null);
  }
  const bool bracketed = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    CreateAllSharedMemory();
    state.ResumeTiming();
    if (bracketed) {
      BulkChange bracket;
      benchmark::DoNotOptimize(BuildLargestPlant());
    } else {
      benchmark::DoNotOptimize(BuildLargestPlant());
    }
    state.PauseTiming();
    DetachAllSharedMemory(1);
    state.ResumeTiming();
  }
  fflush(stdout);
  dup2(console, STDOUT_FILENO);
  close(console);
}
BENCHMARK(CreateLargestPlant)->Arg(0)->Arg(1)->ArgName("bracketed")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
