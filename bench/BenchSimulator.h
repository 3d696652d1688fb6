// The board simulator for benchmarks with real processes: a private device
// root and the gn5sim daemon forked from the program's body.
#pragma once
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "SimServer.h"

inline bool InNamespaces(benchmark::State& state) {
  const char* in = std::getenv("GN5_IN_NAMESPACES");
  if (in != nullptr && std::string(in) == "1") return true;
  state.SkipWithError("run through platform/in-namespaces");
  return false;
}

// A fresh root from a mkdtemp pattern, named by GN5_ROOT; empty on failure.
inline std::string MakeRoot(const char* pattern) {
  std::string root = pattern;
  if (mkdtemp(root.data()) == nullptr) return "";
  setenv("GN5_ROOT", root.c_str(), 1);
  std::filesystem::create_directories(root + "/var/run");
  return root;
}

struct BenchSimulator {
  pid_t pid = -1;
  std::string socket;

  // Forks the daemon, without its bus trace, on `root`'s socket and returns
  // once it answers.
  explicit BenchSimulator(const std::string& root) : socket(root + "/var/run/gn5sim.sock") {
    setenv("GN5_SIM_SOCKET", socket.c_str(), 1);
    pid = fork();
    if (pid == 0) {
      char name[] = "gn5sim";
      char noTrace[] = "--no-trace";
      char* argv[] = {name, noTrace, nullptr};
      _exit(gn5sim::SimDaemonMain(2, argv));
    }
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) usleep(20000);
    Control("status");
  }
  ~BenchSimulator() { Stop(); }
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  BenchSimulator(const BenchSimulator&) = delete;
  BenchSimulator& operator=(const BenchSimulator&) = delete;

  std::string Control(const std::string& command) const {
    std::string answer;
    uint32_t status = 1;
    gn5sim::SendControl(socket, command, &answer, &status);
    return answer;
  }
};
