// The simulator daemon's server loop, a library part so that tests can run
// it on a thread: one Unix stream socket, one connection per process, each
// request answered before the next is read, all on one thread, so every
// process's accesses reach the board model in order.
#pragma once
#include <atomic>
#include <string>

#include "BoardModel.h"

namespace gn5sim {

struct ServerOptions {
  std::string socketPath;  // created (replacing a stale one) and removed on exit
  std::string eventsPath;  // events appended one per line ("watchdog expired"); empty: none
};

// Serves until `stop` becomes true (checked at least every 100 ms). The
// socket appears under its name only once it accepts connections.
// 0, or -1 with a message on stderr when the socket cannot be set up.
int RunServer(BoardModel& board, const ServerOptions& options, const std::atomic<bool>& stop);

// The DMA memory file that goes with a daemon socket.
inline std::string SimulatorMemoryPathFor(const std::string& socketPath) { return socketPath + ".mem"; }

// Sends one control command to the daemon at socketPath (waiting up to a
// second for the socket to appear); *status 0 done, 1 refused. False (errno
// set) when the daemon cannot be reached.
bool SendControl(const std::string& socketPath, const std::string& command, std::string* answer,
                 uint32_t* status);

}  // namespace gn5sim

namespace gn5sim {
// The gn5sim program: options, then RunServer until SIGTERM or SIGINT.
int SimDaemonMain(int argc, char** argv);
}  // namespace gn5sim
