// Saving every data file of the largest plant, and restoring it into a fresh
// store, as gn5main does at start-up. The store's keys are fixed, so run it
// in its own namespaces:
//   platform/in-namespaces build/default/bench/bench_SaveRestorePlant
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BankFiles.h"
#include "DataFileObjects.h"
#include "DevicePath.h"
#include "GroupFiles.h"
#include "LargestPlant.h"
#include "RemoteFiles.h"
#include "StringFiles.h"

namespace {

// Sends the programs' console traces elsewhere while `run` runs.
template <typename Run>
void Quietly(Run run) {
  // Text still buffered from before is flushed first, or it would come out in /dev/null along with
  // the output of `run`.
  fflush(stdout);
  // This duplicate keeps the original output open while descriptor 1 points elsewhere, so it can
  // be put back afterwards. If /dev/null can't be opened, `run` still runs and prints to the
  // console.
  const int console = dup(STDOUT_FILENO);
  if (FILE* null = fopen("/dev/null", "w")) {
    dup2(fileno(null), STDOUT_FILENO);
    fclose(null);
  }
  run();
  // What `run` left in the buffer must go out before descriptor 1 is switched back, or it would
  // appear on the console.
  fflush(stdout);
  dup2(console, STDOUT_FILENO);
  close(console);
}

bool PrepareRoot() {
  if (getenv("GN5_IN_NAMESPACES") == nullptr) return false;
  char pattern[] = "/tmp/gn5-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  setenv("GN5_ROOT", pattern, 1);
  // mkdir makes one level at a time, so parents come before their children.
  for (const char* folder : {"/home", "/home/admin", "/home/admin/data", "/home/admin/data/backup"})
    mkdir(DevicePath(folder).c_str(), 0777);
  return true;
}

void SaveAll() {
  WriteMiscDataFile();
  WriteAllRemFiles();
  WriteAllBankFiles();
  WriteAllQuorvelFiles();
  for (uint16_t string = 1; string <= kMaxStrings; ++string) WriteStringDataFile(string);
}

void RestoreAll() {
  // Lives until the function returns, so it spans every read and string creation below.
  BulkChange bracket;
  ReadMiscDataFile();
  ReadAllRemFiles();
  ReadAllBankFiles();
  ReadAllQuorvelFiles();
  // String numbers start at 1. A string whose read returns 0 is created instead.
  for (uint16_t string = 1; string <= kMaxStrings; ++string)
    if (ReadStringDataFile(string) == 0) CreateString(string);
}

void SaveLargestPlant(benchmark::State& state) {
  if (!PrepareRoot()) {
    state.SkipWithError("run through platform/in-namespaces: it would replace this machine's store");
    return;
  }
  Quietly([&] {
    CreateAllSharedMemory();
    BuildLargestPlant();
    // Only the saves are timed; building the plant happens once, before the loop.
    for (auto _ : state) SaveAll();
    DetachAllSharedMemory(1);
  });
  std::filesystem::remove_all(DevicePath(""));
}
BENCHMARK(SaveLargestPlant)->Unit(benchmark::kMillisecond)->Iterations(5);

void RestoreLargestPlant(benchmark::State& state) {
  if (!PrepareRoot()) {
    state.SkipWithError("run through platform/in-namespaces: it would replace this machine's store");
    return;
  }
  Quietly([&] {
    CreateAllSharedMemory();
    BuildLargestPlant();
    // One untimed save provides the files that every pass below reads back.
    SaveAll();
    DetachAllSharedMemory(1);
    for (auto _ : state) {
      state.PauseTiming();
      CreateAllSharedMemory();
      InitDataFileAccess(1);
      state.ResumeTiming();
      RestoreAll();
      state.PauseTiming();
      DetachAllSharedMemory(1);
      // The timer must be running at the end of a pass, because the next pass, or the library when
      // the loop ends, pauses it again.
      state.ResumeTiming();
    }
  });
  std::filesystem::remove_all(DevicePath(""));
}
BENCHMARK(RestoreLargestPlant)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
