// The board simulator daemon's program body (the gn5sim program):
//   gn5sim [--socket PATH] [--events PATH] [--watchdog-timeout-ms N]
//          [--clock now|"YYYY-MM-DD HH:MM:SS"] [--trace-limit N] [--no-trace]
//          [--plant FILE]
// A plant file holds control commands, one a line ("bus add 3 addressed type 2
// hw 112 mv 2150"); blank lines and lines starting with # are skipped.
// The socket defaults to $GN5_SIM_SOCKET or $GN5_ROOT/var/run/gn5sim.sock,
// the events file (watched by the launcher) to $GN5_ROOT/var/run/gn5sim.events.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "BoardModel.h"
#include "DevicePath.h"
#include "RegisterAccess.h"
#include "SimServer.h"

namespace gn5sim {
namespace {

std::atomic<bool> gStop{false};

void OnSignal(int) { gStop.store(true); }

int Usage() {
  std::fprintf(stderr,
               "usage: gn5sim [--socket PATH] [--events PATH] [--watchdog-timeout-ms N]\n"
               "              [--clock now|\"YYYY-MM-DD HH:MM:SS\"] [--trace-limit N] [--no-trace]\n"
               "              [--plant FILE]\n");
  return 2;
}

bool LoadPlant(BoardModel& board, const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "gn5sim: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    bool ok = false;
    const std::string answer = board.Control(line, &ok);
    if (!ok) {
      std::fprintf(stderr, "gn5sim: %s:%d: %s", path.c_str(), number, answer.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int SimDaemonMain(int argc, char** argv) {
  gStop.store(false);
  gn5sim::ServerOptions options;
  options.socketPath = SimulatorSocketPath();
  options.eventsPath = DevicePath("/var/run/gn5sim.events");
  gn5sim::BoardModel board;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    char* end = nullptr;
    if (arg == "--socket" && hasValue) {
      options.socketPath = argv[++i];
    } else if (arg == "--events" && hasValue) {
      options.eventsPath = argv[++i];
    } else if (arg == "--watchdog-timeout-ms" && hasValue) {
      const std::string value = argv[++i];
      const unsigned long long ms = std::strtoull(value.c_str(), &end, 10);
      if (value.empty() || *end || ms == 0) return Usage();
      if (!board.Control("watchdog timeout " + value).starts_with("watchdog")) return Usage();
    } else if (arg == "--clock" && hasValue) {
      bool ok = false;
      const std::string answer = board.Control(std::string("clock set ") + argv[++i], &ok);
      if (!ok) {
        std::fputs(answer.c_str(), stderr);
        return Usage();
      }
    } else if (arg == "--trace-limit" && hasValue) {
      const std::string value = argv[++i];
      const unsigned long long n = std::strtoull(value.c_str(), &end, 10);
      if (value.empty() || *end || n == 0) return Usage();
      board.SetTraceLimit(n);
    } else if (arg == "--plant" && hasValue) {
      if (!LoadPlant(board, argv[++i])) return Usage();
    } else if (arg == "--no-trace") {
      board.SetTracing(false);
    } else {
      return Usage();
    }
  }
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return gn5sim::RunServer(board, options, gStop) == 0 ? 0 : 1;
}

}  // namespace gn5sim
