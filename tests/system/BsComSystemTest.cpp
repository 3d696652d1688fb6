// gn5bscom booted by the launcher with gn5main on the default plant: the
// strings of both sensor kinds are discovered, readings follow the simulated
// jars, an unplugged port is reported and recovers, and a second instance
// refuses to start.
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

#include "BatteryObjects.h"
#include "CommandOutput.h"
#include "CommonMemory.h"
#include "ControllerStore.h"
#include "EntityTable.h"
#include "SharedSegments.h"

namespace {

namespace fs = std::filesystem;

const std::string kBinary = GN5_BINARY_DIR;
const std::string kSynthetic = std::string(GN5_SOURCE_DIR) + "/tests/data/pwse1000-synthetic.xcr";

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

bool Eventually(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return done();
}

// What the test reads of one jar and its string.
struct JarView {
  bool found = false;
  int jars = 0, type = 0, stringStatus = 0, sensorStatus = 0, millivolts = 0, celsius = 0;
};

class BsComSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/gn5bscom.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
  }

  void TearDown() override {
    if (launcher_ > 0) {
      kill(launcher_, SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      kill(launcher_, SIGTERM);
      int status = 0;
      if (!Eventually([&] { return waitpid(launcher_, &status, WNOHANG) == launcher_; }, 90)) {
        kill(launcher_, SIGKILL);
        waitpid(launcher_, nullptr, 0);
      }
    }
    if (HasFailure()) {
      std::printf("---- launcher\n%s---- gn5bscom console (end)\n%s", ReadFile(root_ + ".out").c_str(),
                  Tail(ReadFile(root_ + "/var/log/gn5bscom.console")).c_str());
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::remove(root_ + ".out", ignored);
    fs::remove_all(root_ + ".bin", ignored);
  }

  static std::string Tail(const std::string& text) { return text.size() > 6000 ? text.substr(text.size() - 6000) : text; }

  // The launcher with gn5main and gn5bscom only, on a fresh root seeded
  // with the default plant.
  void Start() {
    const std::string bin = root_ + ".bin";
    fs::create_directories(bin);
    for (const char* program : {"gn5main", "gn5sim", "gn5bscom"})
      fs::create_symlink(kBinary + "/" + program, bin + "/" + program);
    launcher_ = fork();
    ASSERT_GE(launcher_, 0);
    if (launcher_ == 0) {
      std::freopen((root_ + ".out").c_str(), "w", stdout);
      dup2(fileno(stdout), 2);
      execl((kBinary + "/gn5launch").c_str(), "gn5launch", "run", "--root", root_.c_str(), "--fresh", "--bin",
            bin.c_str(), "--record", kSynthetic.c_str(), "--status-every", "1", nullptr);
      _exit(127);
    }
  }

  std::string Status() const { return ReadFile(root_ + "/var/run/gn5launch.status"); }

  pid_t InitPid() const {
    std::ifstream state(root_ + "/var/run/gn5launch.state");
    std::string word;
    long value = 0;
    while (state >> word >> value)
      if (word == "init") return static_cast<pid_t>(value);
    return 0;
  }

  std::string Board(const std::string& command) const {
    return CommandOutput(kBinary + "/gn5simctl --socket " + root_ + "/var/run/gn5sim.sock " + command + " 2>&1");
  }

  JarView Jar(uint16_t string, uint16_t jar) const {
    const std::string text = controllerstore::InStore(InitPid(), [=] {
      if (!controllerstore::AttachStore()) return std::string();
      const uint16_t stringKey[3] = {string, 0, 0};
      const uint16_t jarKey[3] = {string, jar, 0};
      const uint16_t s = EntityFind(ptrVtlBatStringIndex, stringKey);
      const uint16_t j = EntityFind(ptrVtlBatBatteryIndex, jarKey);
      if (s >= kMaxStrings || j >= kMaxJars) return std::string();
      const VtlBatStringDefinations& sr = ptrVtlBatStringObjects[s];
      const VtlBatJarDefinations& jr = ptrVtlBatBatteryObjects[j];
      return std::to_string(sr.usVtlBatStringJars) + " " + std::to_string(sr.usVtlBatStringType) + " " +
             std::to_string(sr.usVtlBatStringStatus) + " " + std::to_string(jr.usVtlBatJarSensorStatus) + " " +
             std::to_string(jr.usVtlBatJarVoltageHiRes) + " " + std::to_string(jr.sVtlBatJarTemperature);
    });
    JarView v;
    v.found = std::sscanf(text.c_str(), "%d %d %d %d %d %d", &v.jars, &v.type, &v.stringStatus, &v.sensorStatus,
                          &v.millivolts, &v.celsius) == 6;
    return v;
  }

  // Frames the simulated sensor of port p, jar k has answered.
  int Answered(int port, int jar) const {
    const std::string text = Board("bus");
    const std::regex line("port" + std::to_string(port) + " [^\\n]*\\n(?:  jar[^\\n]*\\n){" + std::to_string(jar - 1) +
                          "}  jar" + std::to_string(jar) + " [^\\n]* answered ([0-9]+)");
    std::smatch match;
    return std::regex_search(text, match, line) ? std::stoi(match[1]) : -1;
  }

  std::string root_;
  pid_t launcher_ = 0;
};

TEST_F(BsComSystemTest, TheDefaultPlantIsDiscoveredPolledAndFollowsTheSimulator) {
  Start();
  // Start-up: every sensor reset, three discoveries of each port, then ready.
  ASSERT_TRUE(Eventually([&] { return std::regex_search(Status(), std::regex("gn5bscom pid [0-9]+ running, ready")); },
                         600));
  // Discovery marks the jars found; the first cycle reads them.
  ASSERT_TRUE(Eventually([&] { return Jar(1, 2).millivolts > 0 && Jar(2, 3).millivolts > 0; }, 120));
  const JarView addressed = Jar(1, 2), ramp = Jar(2, 3);
  EXPECT_EQ(addressed.jars, 4);
  EXPECT_EQ(addressed.type, 2);
  EXPECT_EQ(ramp.jars, 4);
  EXPECT_EQ(ramp.type, 1);
  EXPECT_NEAR(addressed.millivolts, 13520, 16);
  EXPECT_EQ(addressed.celsius, 25);
  EXPECT_NEAR(ramp.millivolts, 13490, 16);

  // A changed jar reaches the store within two polls of it.
  Board("bus jar 1 2 mv 12600");
  Board("bus jar 1 2 temp 31");
  const int polled = Answered(1, 2);
  ASSERT_GE(polled, 0);
  ASSERT_TRUE(Eventually([&] { return Answered(1, 2) >= polled + 2; }, 120));
  EXPECT_NEAR(Jar(1, 2).millivolts, 12600, 16);
  EXPECT_EQ(Jar(1, 2).celsius, 31);

  // An unplugged port: status 10, the jars faulted; plugged again, it recovers.
  Board("bus port 2 unplug");
  ASSERT_TRUE(Eventually([&] { return Jar(2, 1).stringStatus == 10 && Jar(2, 1).sensorStatus == 2; }, 120));
  Board("bus port 2 plug");
  ASSERT_TRUE(Eventually([&] { return Jar(2, 1).stringStatus == 1 && Jar(2, 1).sensorStatus == 1; }, 120));

  // A second instance refuses to start.
  int status = 0;
  const std::string second =
      CommandOutput(kBinary + "/gn5launch exec --root " + root_ + " " + kBinary + "/gn5bscom 2>&1", &status);
  EXPECT_NE(second.find("gn5bscom.main() is already running"), std::string::npos) << second;
  EXPECT_EQ(status, 1);
}

}  // namespace
