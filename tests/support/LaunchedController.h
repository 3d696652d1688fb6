// A controller booted by gn5launch for a system test: the launcher runs in a
// child with its output in <root>.out, and the test looks at its status
// file, runs tools inside the controller's namespaces and asks the board.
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
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CommandOutput.h"

class LaunchedController {
 public:
  static inline const std::string kBinary = GN5_BINARY_DIR;

  LaunchedController() {
    char folder[] = "/tmp/gn5ctl.XXXXXX";
    if (mkdtemp(folder) != nullptr) root_ = folder;
  }
  ~LaunchedController() {
    Stop(90);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    std::filesystem::remove(root_ + ".out", ignored);
    std::filesystem::remove_all(root_ + ".bin", ignored);
  }
  LaunchedController(const LaunchedController&) = delete;
  LaunchedController& operator=(const LaunchedController&) = delete;

  // Boots a fresh root with the default plant. `programs` empty: every
  // program of the build; else a folder with only those (and the board).
  void Start(const std::vector<std::string>& programs, const std::vector<std::string>& options = {}) {
    std::string bin = kBinary;
    if (!programs.empty()) {
      bin = root_ + ".bin";
      std::filesystem::create_directories(bin);
      for (const std::string& program : programs)
        std::filesystem::create_symlink(kBinary + "/" + program, bin + "/" + program);
      std::filesystem::create_symlink(kBinary + "/gn5sim", bin + "/gn5sim");
    }
    const std::string record = std::string(GN5_SOURCE_DIR) + "/tests/data/pwse1000-synthetic.xcr";
    std::vector<std::string> args = {"gn5launch", "run", "--root", root_, "--fresh", "--bin", bin, "--record",
                                     record, "--status-every", "1", "--stop-timeout", "90"};
    args.insert(args.end(), options.begin(), options.end());
    launcher_ = fork();
    ASSERT_GE(launcher_, 0);
    if (launcher_ == 0) {
      std::freopen((root_ + ".out").c_str(), "w", stdout);
      dup2(fileno(stdout), 2);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv((kBinary + "/gn5launch").c_str(), argv.data());
      _exit(127);
    }
  }

  // Stops the launcher as Ctrl-C does; true when it ended within `seconds`.
  bool Stop(int seconds) {
    if (launcher_ <= 0) return true;
    kill(launcher_, SIGTERM);
    int status = 0;
    const bool ended = Eventually([&] { return waitpid(launcher_, &status, WNOHANG) == launcher_; }, seconds);
    if (!ended) {
      kill(launcher_, SIGKILL);
      waitpid(launcher_, nullptr, 0);
    }
    launcher_ = 0;
    return ended;
  }

  static bool Eventually(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return done();
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  const std::string& root() const { return root_; }
  std::string Output() const { return ReadFile(root_ + ".out"); }
  std::string Status() const { return ReadFile(root_ + "/var/run/gn5launch.status"); }
  std::string Console(const std::string& program) const {
    return ReadFile(root_ + "/var/log/" + program + ".console");
  }

  // The status file shows `program` running with its ready marker; false
  // at once when the launcher has ended.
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

  // A command line inside the controller's namespaces (`input` piped in);
  // its output and exit status.
  std::string Exec(const std::string& command, int* status = nullptr, const std::string& input = "") const {
    std::string line = kBinary + "/gn5launch exec --root " + root_ + " " + command + " 2>&1";
    if (!input.empty()) line = "printf '" + input + "' | " + line;
    return CommandOutput(line, status);
  }

  // The simulated board's answer to a control command.
  std::string Board(const std::string& command) const {
    return CommandOutput(kBinary + "/gn5simctl --socket " + root_ + "/var/run/gn5sim.sock " + command + " 2>&1");
  }

 private:
  std::string root_;
  pid_t launcher_ = 0;
};
