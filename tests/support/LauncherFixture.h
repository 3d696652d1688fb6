// A controller booted by gn5launch in a test's own root: starting it, its
// status and consoles, commands inside its namespaces, and its stop.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "CommandOutput.h"
#include "TemporaryRoot.h"

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Polls `done` until it holds or `seconds` have passed; its last answer.
inline bool Eventually(const std::function<bool()>& done, int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

class LauncherFixture : public testing::Test {
 protected:
  static inline const std::string kBinary = GN5_BINARY_DIR;

  explicit LauncherFixture(const char* rootPrefix) : rootPrefix_(rootPrefix) {}

  void SetUp() override { root_ = folder_.MakeFolder(rootPrefix_); }

  void TearDown() override {
    // A second signal skips the programs' own stop (about 30 s for gn5main).
    if (launcher_ > 0) {
      kill(launcher_, SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      kill(launcher_, SIGTERM);
      if (!Ended(90)) {
        kill(launcher_, SIGKILL);
        waitpid(launcher_, nullptr, 0);
      }
      launcher_ = 0;
    }
    if (HasFailure()) std::printf("---- launcher\n%s%s", Output().c_str(), Diagnostics().c_str());
    std::error_code ignored;
    std::filesystem::remove(root_ + ".out", ignored);
    std::filesystem::remove_all(root_ + ".bin", ignored);
    folder_.Remove();
  }

  // A program folder holding only `programs` and the board simulator, for a
  // launcher that is to start no other daemon; its path.
  std::string ProgramFolder(std::initializer_list<const char*> programs) const {
    const std::string bin = root_ + ".bin";
    std::filesystem::create_directories(bin);
    for (const std::string program : programs)
      if (!std::filesystem::exists(bin + "/" + program))
        std::filesystem::create_symlink(kBinary + "/" + program, bin + "/" + program);
    if (!std::filesystem::exists(bin + "/gn5sim")) std::filesystem::create_symlink(kBinary + "/gn5sim", bin + "/gn5sim");
    return bin;
  }

  // More to show when a test failed, beside the launcher's own output.
  virtual std::string Diagnostics() const { return "---- gn5main console\n" + Console("gn5main"); }

  // `gn5launch run --root <root> --status-every 1 <arguments>`, its output
  // in <root>.out.
  void Launch(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"gn5launch", "run", "--root", root_, "--status-every", "1"});
    const std::string out = root_ + ".out";
    launcher_ = fork();
    ASSERT_GE(launcher_, 0);
    if (launcher_ == 0) {
      std::freopen(out.c_str(), "w", stdout);
      dup2(fileno(stdout), 2);
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv((kBinary + "/gn5launch").c_str(), argv.data());
      _exit(127);
    }
  }

  // Stops the launcher with `signal` and waits for its orderly end; true
  // when it ended by itself with status 0 (`anyStatus`: however it ended).
  bool Stop(int signal = SIGTERM, bool anyStatus = true) {
    kill(launcher_, signal);
    int status = 0;
    if (!Ended(90, &status)) return false;
    launcher_ = 0;
    return anyStatus || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // The status file shows `program` running with its ready marker and a
  // heartbeat; false at once when the launcher has ended.
  bool Ready(const std::string& program, int seconds) {
    const std::regex ready(program + " pid [0-9]+ running, ready, heartbeat [1-9]");
    return Eventually([&] { return std::regex_search(Status(), ready) || !LauncherRuns(); }, seconds) &&
           LauncherRuns();
  }

  bool LauncherRuns() {
    if (launcher_ <= 0) return false;
    if (waitpid(launcher_, nullptr, WNOHANG) != launcher_) return true;
    launcher_ = 0;
    return false;
  }

  // The pid whose namespaces the controller's programs share (0: none yet).
  pid_t InitPid() const {
    std::ifstream state(root_ + "/var/run/gn5launch.state");
    std::string word;
    long value = 0;
    while (state >> word >> value)
      if (word == "init") return static_cast<pid_t>(value);
    return 0;
  }

  std::string Output() const { return ReadFile(root_ + ".out"); }
  std::string Status() const { return ReadFile(root_ + "/var/run/gn5launch.status"); }
  std::string Console(const std::string& program) const {
    return ReadFile(root_ + "/var/log/" + program + ".console");
  }

  // A command inside the controller's namespaces: its output and exit status.
  std::string Exec(const std::string& command, int* status = nullptr, const std::string& environment = "") const {
    return CommandOutput(environment + " " + kBinary + "/gn5launch exec --root " + root_ + " " + command + " 2>&1",
                         status);
  }

  // The same with `input` piped into the command.
  std::string ExecWithInput(const std::string& command, const std::string& input, int* status = nullptr) const {
    return CommandOutput("printf '" + input + "' | " + kBinary + "/gn5launch exec --root " + root_ + " " + command +
                             " 2>&1",
                         status);
  }

  // The board simulator's answer to a control command.
  std::string SimCtl(const std::string& command) const {
    return CommandOutput(kBinary + "/gn5simctl --socket " + root_ + "/var/run/gn5sim.sock " + command + " 2>&1");
  }

  std::string root_;
  pid_t launcher_ = 0;

 private:
  bool Ended(int seconds, int* status = nullptr) {
    int ignored = 0;
    int* result = status != nullptr ? status : &ignored;
    return Eventually([&] { return waitpid(launcher_, result, WNOHANG) == launcher_; }, seconds);
  }

  const char* rootPrefix_;
  TemporaryRoot folder_;
};
