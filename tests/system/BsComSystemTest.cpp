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
#include "CommonMemory.h"
#include "ControllerStore.h"
#include "EntityTable.h"
#include "LauncherFixture.h"
#include "SharedSegments.h"

namespace {

namespace fs = std::filesystem;

const std::string kSynthetic = std::string(GN5_SOURCE_DIR) + "/tests/data/pwse1000-synthetic.xcr";

// What the test reads of one jar and its string.
struct JarView {
  bool found = false;
  int jars = 0, type = 0, stringStatus = 0, sensorStatus = 0, millivolts = 0, celsius = 0;
};

class BsComSystemTest : public LauncherFixture {
 protected:
  BsComSystemTest() : LauncherFixture("gn5bscom") {}

  std::string Diagnostics() const override {
    const std::string console = Console("gn5bscom");
    return "---- gn5bscom console (end)\n" + (console.size() > 6000 ? console.substr(console.size() - 6000) : console);
  }

  // The launcher with gn5main and gn5bscom only, on a fresh root seeded
  // with the default plant.
  void Start() { Launch({"--fresh", "--bin", ProgramFolder({"gn5main", "gn5bscom"}), "--record", kSynthetic}); }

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
    const std::string text = SimCtl("bus");
    const std::regex line("port" + std::to_string(port) + " [^\\n]*\\n(?:  jar[^\\n]*\\n){" + std::to_string(jar - 1) +
                          "}  jar" + std::to_string(jar) + " [^\\n]* answered ([0-9]+)");
    std::smatch match;
    return std::regex_search(text, match, line) ? std::stoi(match[1]) : -1;
  }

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
  SimCtl("bus jar 1 2 mv 12600");
  SimCtl("bus jar 1 2 temp 31");
  const int polled = Answered(1, 2);
  ASSERT_GE(polled, 0);
  ASSERT_TRUE(Eventually([&] { return Answered(1, 2) >= polled + 2; }, 120));
  EXPECT_NEAR(Jar(1, 2).millivolts, 12600, 16);
  EXPECT_EQ(Jar(1, 2).celsius, 31);

  // An unplugged port: status 10, the jars faulted; plugged again, it recovers.
  SimCtl("bus port 2 unplug");
  ASSERT_TRUE(Eventually([&] { return Jar(2, 1).stringStatus == 10 && Jar(2, 1).sensorStatus == 2; }, 120));
  SimCtl("bus port 2 plug");
  ASSERT_TRUE(Eventually([&] { return Jar(2, 1).stringStatus == 1 && Jar(2, 1).sensorStatus == 1; }, 120));

  // A second instance refuses to start.
  int status = 0;
  const std::string second = Exec(kBinary + "/gn5bscom", &status);
  EXPECT_NE(second.find("gn5bscom.main() is already running"), std::string::npos) << second;
  EXPECT_EQ(status, 1);
}

}  // namespace
