// Runs a shell command line and answers what it printed, for the system
// tests that drive gn5launch and gn5simctl.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

// The command's output; its exit status through `status` (-1 when it did
// not exit by itself).
inline std::string CommandOutput(const std::string& line, int* status = nullptr) {
  FILE* pipe = popen(line.c_str(), "r");
  std::string text;
  if (pipe == nullptr) {
    if (status != nullptr) *status = -1;
    return text;
  }
  char buffer[512];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int result = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return text;
}

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error together
};

// The same for a command whose error output matters too.
inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  result.output = CommandOutput(command + " 2>&1", &result.status);
  return result;
}
