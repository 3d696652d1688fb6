// gn5simctl: one control command to the board simulator, its answer on stdout.
//   gn5simctl [--socket PATH] COMMAND [ARGS...]     ("gn5simctl help" lists them)
// Exit status 0 done, 1 refused by the simulator, 2 simulator unreachable.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "RegisterAccess.h"
#include "SimServer.h"

int main(int argc, char** argv) {
  std::string socketPath = SimulatorSocketPath();
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "--socket") == 0) {
    socketPath = argv[i + 1];
    i += 2;
  }
  std::string command;
  for (; i < argc; ++i) {
    if (!command.empty()) command += ' ';
    command += argv[i];
  }
  if (command.empty()) command = "help";
  std::string answer;
  uint32_t status = 1;
  if (!gn5sim::SendControl(socketPath, command, &answer, &status)) {
    std::fprintf(stderr, "gn5simctl: %s: %s\n", socketPath.c_str(), std::strerror(errno));
    return 2;
  }
  std::fwrite(answer.data(), 1, answer.size(), status == 0 ? stdout : stderr);
  return status == 0 ? 0 : 1;
}
