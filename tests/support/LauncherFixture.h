// A controller booted by gn5launch in a test's own root: starting it, its
// status and consoles, commands inside its namespaces, and its stop. This is
// the one way a system test boots a controller.
//
// Boot only what the test is about. Start-up discovery visits every sensor
// port and module of the plant, so a test names its plant and programs:
//
//   Boot({.plant = TestPlant().String(1, 4).Module("rim", 1),
//         .programs = {"gn5main", "gn5bscom", "gn5remcom"}});
//
// TestPlant's lines are those of a plant file (launch/DefaultPlant.h): the
// simulated board carries exactly these sensors and modules and the fresh
// root's data files hold the same strings, modules, groups and banks.
// TestPlant::Empty() is a board and data folder without any; without .plant
// the default plant boots (that of scripts/run-controller). Without
// .programs every program built starts; gn5main and the board always do.
// .arguments adds gn5launch arguments (--drive, --stop-timeout, ...).
//
// One boot for a suite. Tests that read the same plant share one boot: the
// suite's SetUp calls SharedBoot(...) where it would call Boot(...). The
// first test of the suite boots; the others find the controller running
// (a test must leave the plant as it found it); it is stopped after the
// suite's last test. List such a suite in GN5_SHARED_BOOT_SUITES of
// tests/CMakeLists.txt, so that ctest runs its tests in one process.
//
// Waiting: Eventually(condition, seconds) polls; Ready(program, seconds)
// waits for a program's ready marker in the launcher's status.
//
// CI runs many system tests at once, longest first: a test (or shared
// suite) that takes more than a minute gets its line in tests/TestCosts.txt.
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
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "CommandOutput.h"
#include "Eventually.h"
#include "ReadFile.h"
#include "TemporaryRoot.h"

// The lines of a plant file, built up by a test.
class TestPlant {
 public:
  // No sensor on any port, no module, nothing in the data files.
  static TestPlant Empty() { return TestPlant(); }

  // String s (port s) of `jars` jars; `more`: "volts 2", "bank 1", "ramp",
  // "unplugged" (the data files only).
  TestPlant& String(int string, int jars, const std::string& more = "") {
    return Line("string " + std::to_string(string) + " jars " + std::to_string(jars) + (more.empty() ? "" : " " + more));
  }
  // Module n of a kind: "rim", "rom", "fcs", "ugm", "mbi".
  TestPlant& Module(const std::string& kind, int number) {
    return Line("module " + kind + " " + std::to_string(number));
  }
  // Temperature group g, its ambient sensor and measurements 1, 2, ... on
  // inputs {module, input} of the plant's input modules.
  TestPlant& Group(int group, std::pair<int, int> ambient, std::initializer_list<std::pair<int, int>> measurements = {}) {
    std::string line = "group " + std::to_string(group) + " ambient " + std::to_string(ambient.first) + " " +
                       std::to_string(ambient.second);
    for (const auto& [rim, input] : measurements)
      line += " measurement " + std::to_string(rim) + " " + std::to_string(input);
    return Line(line);
  }
  TestPlant& Bank(int bank) { return Line("bank " + std::to_string(bank)); }
  // A control command of the board, given once the plant is laid out
  // ("bus jar 1 2 mv 12600").
  TestPlant& Board(const std::string& command) { return Line("board " + command); }
  TestPlant& Line(const std::string& line) {
    text_ += line + "\n";
    return *this;
  }

  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

class LauncherFixture : public testing::Test {
 protected:
  static inline const std::string kBinary = GN5_BINARY_DIR;
  static inline const std::string kSyntheticRecord = std::string(GN5_SOURCE_DIR) + "/tests/data/pwse1000-synthetic.xcr";

  // What Boot starts.
  struct Controller {
    std::optional<TestPlant> plant = {};      // none: the default plant
    std::vector<std::string> programs = {};   // beside gn5main and the board; none: every program built
    std::vector<std::string> arguments = {};  // more gn5launch arguments
  };

  explicit LauncherFixture(const char* rootPrefix) : rootPrefix_(rootPrefix) {}

  void SetUp() override { root_ = folder_.MakeFolder(rootPrefix_); }

  void TearDown() override {
    if (shared_ != nullptr && shared_->root == root_) {
      // The suite's controller goes on for its next test.
      if (HasFailure()) std::printf("---- launcher\n%s%s", Output().c_str(), Diagnostics().c_str());
      shared_->launcher = launcher_;
      return;
    }
    End(launcher_);
    launcher_ = 0;
    if (HasFailure()) std::printf("---- launcher\n%s%s", Output().c_str(), Diagnostics().c_str());
    RemoveRoot(root_);
    folder_.Remove();
  }

  static void TearDownTestSuite() {
    if (shared_ == nullptr) return;
    End(shared_->launcher);
    RemoveRoot(shared_->root);
    shared_.reset();
  }

  // A fresh root of `what.plant` with gn5main, `what.programs` and the board,
  // the synthetic XML record and the status written every second.
  void Boot(const Controller& what) {
    std::vector<std::string> arguments = {"--fresh", "--record", kSyntheticRecord};
    arguments.push_back("--bin");
    if (what.programs.empty()) {
      arguments.push_back(kBinary);
    } else {
      std::vector<std::string> programs = what.programs;
      programs.push_back("gn5main");
      arguments.push_back(ProgramFolder(programs));
    }
    if (what.plant) {
      const std::string plant = root_ + ".plant";
      std::ofstream(plant) << what.plant->Text();
      arguments.push_back("--plant");
      arguments.push_back(plant);
    }
    arguments.insert(arguments.end(), what.arguments.begin(), what.arguments.end());
    Launch(arguments);
  }

  // Boot for the suite's first test; its other tests find that controller.
  // Fails the test at once when the suite's boot is gone.
  void SharedBoot(const Controller& what) {
    const std::string suite = testing::UnitTest::GetInstance()->current_test_suite()->name();
    if (shared_ != nullptr && shared_->suite == suite) {
      folder_.Remove();
      root_ = shared_->root;
      launcher_ = shared_->launcher;
      ASSERT_TRUE(LauncherRuns()) << "the suite's controller ended\n" << Output();
      return;
    }
    TearDownTestSuite();
    Boot(what);
    folder_.Release();
    shared_ = std::make_unique<Shared>(Shared{suite, root_, launcher_});
  }

  // A program folder holding only `programs` and the board simulator, for a
  // launcher that is to start no other daemon; its path.
  std::string ProgramFolder(const std::vector<std::string>& programs) const {
    const std::string bin = root_ + ".bin";
    std::filesystem::create_directories(bin);
    std::vector<std::string> linked = programs;
    linked.push_back("gn5sim");
    for (const std::string& program : linked)
      if (!std::filesystem::exists(bin + "/" + program))
        std::filesystem::create_symlink(kBinary + "/" + program, bin + "/" + program);
    return bin;
  }
  std::string ProgramFolder(std::initializer_list<const char*> programs) const {
    return ProgramFolder(std::vector<std::string>(programs.begin(), programs.end()));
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
    if (!Ended(launcher_, 90, &status)) return false;
    launcher_ = 0;
    if (shared_ != nullptr && shared_->root == root_) shared_->launcher = 0;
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
  struct Shared {
    std::string suite;
    std::string root;
    pid_t launcher;
  };
  static inline std::unique_ptr<Shared> shared_;

  static bool Ended(pid_t launcher, int seconds, int* status = nullptr) {
    int ignored = 0;
    int* result = status != nullptr ? status : &ignored;
    return Eventually([&] { return waitpid(launcher, result, WNOHANG) == launcher; }, seconds);
  }

  // A second signal skips the programs' own stop (about 30 s for gn5main).
  static void End(pid_t launcher) {
    if (launcher <= 0) return;
    kill(launcher, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(launcher, SIGTERM);
    if (!Ended(launcher, 90)) {
      kill(launcher, SIGKILL);
      waitpid(launcher, nullptr, 0);
    }
  }

  // The root, with its output, plant and program folder beside it.
  static void RemoveRoot(const std::string& root) {
    if (root.empty()) return;
    std::error_code ignored;
    for (const char* beside : {".out", ".plant"}) std::filesystem::remove(root + beside, ignored);
    std::filesystem::remove_all(root + ".bin", ignored);
    std::filesystem::remove_all(root, ignored);
  }

  const char* rootPrefix_;
  TemporaryRoot folder_;
};
