// Real net-snmp beside zelsnmp: snmpd as the AgentX master (configured as
// the launcher does it) and the command-line managers run against it.
#pragma once
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "SnmpMaster.h"

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error together
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A child process with its output in a file; stopped with `signal` when the
// object goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Stop(); }

  void Start(const std::vector<std::string>& argv, const std::string& logFile,
             const std::vector<std::string>& environment = {}, int stopSignal = SIGTERM) {
    stopSignal_ = stopSignal;
    pid_ = fork();
    if (pid_ == 0) {
      for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
      FILE* log = fopen(logFile.c_str(), "w");
      if (log != nullptr) {
        dup2(fileno(log), 1);
        dup2(fileno(log), 2);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }

  // Exit status once stopped, -1 when killed.
  int Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, stopSignal_);
    int status = 0;
    for (int waited = 0; waited < 100; ++waited) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
    return status_;
  }

  bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  int stopSignal_ = SIGTERM;
  int status_ = -1;
};

inline std::vector<std::string> SnmpEnvironment(const std::string& root) {
  return {"SNMP_PERSISTENT_DIR=" + root + "/var/lib/net-snmp", "MIBS=", "MIBDIRS=/nonexistent"};
}

// A manager command against the namespace's snmpd, numeric names, no MIBs.
inline std::string Manager(const std::string& tool, const std::string& community, const std::string& args) {
  return "MIBS= /usr/bin/" + tool + " -v2c -c " + community + " -On -m '' -M /nonexistent 127.0.0.1 " + args;
}

template <typename Condition>
bool WaitFor(Condition condition, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}
