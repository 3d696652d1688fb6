// The whole controller on the default plant, booted by the launcher with
// every program the build has and a flash drive, each daemon ready, then
// stopped by gn5stop: the outputs off, the watchdog off, every program
// ended by itself, gn5main's store gone, and gn5stop's lines in the log.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/shm.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "CommonMemory.h"
#include "FlashDrive.h"
#include "Launcher.h"
#include "LauncherFixture.h"

namespace {

namespace fs = std::filesystem;

// Run inside the controller's namespaces (never by ctest: disabled): every
// sensor-port LED lit, as gn5bscom would ask.
TEST(StopStandIn, DISABLED_PortLedsOn) {
  const int id = shmget(kCommonVolatileMemoryKey, 0, 0);
  ASSERT_GE(id, 0);
  auto* cvm = static_cast<CommonVolatileMemory*>(shmat(id, nullptr, 0));
  ASSERT_NE(cvm, reinterpret_cast<void*>(-1));
  cvm->SPIoutData[2] = 0;
  shmdt(cvm);
}

// The programs the launcher starts, as far as this build has them.
std::vector<std::string> BuiltPrograms() {
  std::vector<std::string> names;
  for (const gn5launch::ProgramSpec& spec : gn5launch::Programs())
    if (fs::exists(std::string(GN5_BINARY_DIR) + "/" + spec.name)) names.push_back(spec.name);
  return names;
}

// debug.csv of the drive image, looked at from here once the controller is down.
std::string DebugLogOnTheDrive(const std::string& root) {
  setenv("GN5_ROOT", root.c_str(), 1);
  std::string error;
  const int attached = gn5sim::AttachFlashDrive(root + "/var/lib/gn5drive/sda.img", "/ltrx_user/sda1", &error);
  unsetenv("GN5_ROOT");
  if (attached != 0) return "cannot attach the drive: " + error;
  std::string debug;
  for (const auto& entry : fs::directory_iterator(root + "/ltrx_user/sda1"))
    if (entry.is_directory() && entry.path().filename().string().starts_with("MA"))
      debug = ReadFile((entry.path() / "debug.csv").string());
  umount2((root + "/ltrx_user/sda1").c_str(), MNT_DETACH);
  return debug;
}

class StopSystemTest : public LauncherFixture {
 protected:
  StopSystemTest() : LauncherFixture("gn5ctl") {}
};

TEST_F(StopSystemTest, TheWholeControllerBootsOnTheDefaultPlantAndGn5stopStopsIt) {
  Launch({"--fresh", "--bin", kBinary, "--record", std::string(GN5_SOURCE_DIR) + "/tests/data/pwse1000-synthetic.xcr",
          "--stop-timeout", "90", "--drive", std::to_string(gn5sim::kDefaultDriveKiB)});
  const std::vector<std::string> programs = BuiltPrograms();
  ASSERT_FALSE(programs.empty());
  for (const std::string& program : programs)
    // gn5bscom is ready after its start-up discovery of all six ports.
    ASSERT_TRUE(Ready(program, 420)) << program << "\n" << Status() << Output();
  ASSERT_NE(SimCtl("watchdog").find("watchdog enabled"), std::string::npos);

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  int status = -1;
  Exec(self + " --gtest_also_run_disabled_tests --gtest_filter=StopStandIn.DISABLED_PortLedsOn", &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(Eventually(
      [&] { return SimCtl("leds").find("port1 off") == std::string::npos; }, 20))
      << SimCtl("leds");

  const std::string out = Exec(kBinary + "/gn5stop", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "gn5stop.main() START\n\rgn5stop.main() END \n\r");
  // gn5main shifted the blanked image out during gn5stop's pause (word 2
  // keeps the sensor-port selection it adds itself).
  EXPECT_TRUE(SimCtl("outputs").starts_with("outputs 0xFFFF ")) << SimCtl("status");
  const std::string leds = SimCtl("leds");
  // gn5bscom lights the LED of each port with a string as it visits it, up to
  // the end of its last pass: the ports without strings and the R-Bus stay dark.
  for (const char* led : {"port3", "port4", "port5", "port6", "rbus1", "rbus2"})
    EXPECT_NE(leds.find(std::string(led) + " off\n"), std::string::npos) << led << "\n" << leds;
  EXPECT_TRUE(SimCtl("watchdog").starts_with("watchdog disabled")) << SimCtl("watchdog");

  // Each program ends by itself at the end of its pass; gn5main last, with
  // the store removed.
  for (const std::string& program : programs) {
    const std::regex stopped(program + " pid [0-9]+ stopped \\(exit status [0-9]+\\)");
    EXPECT_TRUE(Eventually([&] { return std::regex_search(Output(), stopped); }, 150))
        << program << "\n" << Output();
  }
  EXPECT_NE(Console("gn5main").find("gn5main.main() Shutdown\n\r"), std::string::npos);
  const std::string segments = Exec("ipcs -m");
  EXPECT_EQ(segments.find("0x0000"), std::string::npos) << segments;
  EXPECT_EQ(Output().find("reboot of the controller"), std::string::npos) << Output();
  EXPECT_EQ(Output().find("crashed"), std::string::npos) << Output();

  ASSERT_TRUE(Stop());
  const std::string debug = DebugLogOnTheDrive(root_);
  EXPECT_NE(debug.find(",User,Start gn5stop\r\n"), std::string::npos) << debug;
  EXPECT_NE(debug.find(",User,Normal Termination gn5stop\r\n"), std::string::npos) << "the closing line\n" << debug;
}

}  // namespace
