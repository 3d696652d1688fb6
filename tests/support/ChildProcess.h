// A program a system test starts by itself, without the launcher: its
// output in a file, its end awaited or forced.
#pragma once
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Eventually.h"

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Stop(); }

  // argv[0] is the program's path; its standard output and error go to
  // `logFile` (appended to with `append`). Stop() ends it with `stopSignal`.
  void Start(const std::vector<std::string>& argv, const std::string& logFile,
             const std::vector<std::string>& environment = {}, int stopSignal = SIGTERM, bool append = false) {
    stopSignal_ = stopSignal;
    status_ = -1;
    pid_ = fork();
    if (pid_ == 0) {
      for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
      FILE* log = fopen(logFile.c_str(), append ? "a" : "w");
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

  // Waits up to `seconds` for the program to end by itself; true when it
  // did, its exit status then in Status().
  bool Ended(double seconds) {
    if (pid_ <= 0) return true;
    int status = 0;
    if (!Eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds)) return false;
    pid_ = 0;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  // Ends the program with its stop signal, killed after five seconds; its
  // exit status (128 + signal when a signal ended it, -1 when killed).
  int Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, stopSignal_);
    if (Ended(5)) return status_;
    Kill();
    return status_;
  }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
    status_ = -1;
  }

  bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  pid_t Pid() const { return pid_; }
  // The exit status once ended: 128 + signal when a signal ended it.
  int Status() const { return status_; }

 private:
  pid_t pid_ = 0;
  int stopSignal_ = SIGTERM;
  int status_ = -1;
};
