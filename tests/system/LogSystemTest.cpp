// gn5log through the launcher: gn5main and gn5log boot with a USB flash
// drive image attached; the logs on the drive pass the independent checker;
// a pulled drive receives nothing and leaves nothing behind; the lines
// posted just before an orderly stop reach the drive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "CommonMemory.h"
#include "EntityTable.h"
#include "FlashDrive.h"
#include "LauncherFixture.h"
#include "Logging.h"
#include "SharedMemory.h"
#include "SharedSegments.h"

namespace {

namespace fs = std::filesystem;

const std::string kChecker = std::string(GN5_SOURCE_DIR) + "/tests/support/check_gn5_logs.py";

// Run inside the controller's namespaces (never by ctest: disabled): posts
// GN5_POST_COUNT debug lines "test,line N", then GN5_POST_LAST if given.
TEST(LogStandIn, DISABLED_Post) {
  const int count = std::atoi(std::getenv("GN5_POST_COUNT") ? std::getenv("GN5_POST_COUNT") : "0");
  for (int n = 1; n <= count; ++n) {
    ASSERT_EQ(LogDebug(("test,line " + std::to_string(n)).c_str()), 0);
  }
  if (const char* last = std::getenv("GN5_POST_LAST")) {
    ASSERT_EQ(LogDebug(last), 0);
  }
}

// Run inside the controller's namespaces: plays the bus programs' part
// (strings, modules and groups known), starts a simulated discharge of string 1 as
// the web page does, and asks for a manual record of string 2.
TEST(LogStandIn, DISABLED_Discharge) {
  CreateAllSharedMemory();
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const uint16_t key[3] = {1, 0, 0};
  const uint16_t row = EntityFind(ptrVtlBatStringIndex, key);
  ASSERT_NE(row, kNoRow);
  VtlBatStringDefinations& string = ptrVtlBatStringObjects[row];
  string.ucVtlBatStringDischargeControl = 2;
  string.vtlBatStringDischargeLoggingControl = 2;
  cvm->logNowString[2] = 1;
  cvm->usStringsInitialized = kStringsInitialized;
  cvm->usRemInitialized = kRemInitialized;
  cvm->usQuorvelInitialized = kQuorvelInitialized;
  DetachAllSharedMemory(0);
}

// Run inside the controller's namespaces: passes when the drive status that
// gn5log publishes is GN5_DRIVE_STATUS (1 not installed, 5 ready).
TEST(LogStandIn, DISABLED_DriveStatus) {
  CreateAllSharedMemory();
  const unsigned status = ptrVtlBatAgentObjects->usVtlVRThumbDriveStatus;
  DetachAllSharedMemory(0);
  EXPECT_EQ(status, std::strtoul(std::getenv("GN5_DRIVE_STATUS"), nullptr, 10));
}

class LogSystemTest : public LauncherFixture {
 protected:
  LogSystemTest() : LauncherFixture("gn5logsys") {}

  void SetUp() override {
    LauncherFixture::SetUp();
    self_ = fs::read_symlink("/proc/self/exe").string();
  }

  void TearDown() override {
    if (launcher_ > 0) Stop();
    umount2((root_ + "/ltrx_user/sda1").c_str(), MNT_DETACH);
    LauncherFixture::TearDown();
  }

  void Start() {
    Launch({"--fresh", "--bin", kBinary, "--drive", std::to_string(gn5sim::kDefaultDriveKiB), "--stop-timeout", "60"});
  }

  int Drive(const std::string& action) {
    return std::system((kBinary + "/gn5launch drive --root " + root_ + " " + action + " >/dev/null 2>&1").c_str());
  }
  std::string Folder() const { return root_ + "/ltrx_user/sda1"; }
  // A log of the controller folder, read inside the namespaces.
  // Waits for gn5log's next drive refresh to publish `status`.
  bool DriveStatusBecomes(int status) {
    return Eventually([&] {
      int result = -1;
      Exec(self_ + " --gtest_also_run_disabled_tests --gtest_filter=LogStandIn.DISABLED_DriveStatus", &result,
           "GN5_DRIVE_STATUS=" + std::to_string(status));
      return result == 0;
    }, 30);
  }
  std::string Log(const char* name) { return Exec("sh -c 'cat " + Folder() + "/MA*/" + name + " 2>/dev/null'"); }

  std::string self_;
};

TEST_F(LogSystemTest, LogsOnTheDrivePassTheCheckerAndTheStopDrainsTheQueues) {
  Start();
  ASSERT_TRUE(Eventually([&] {
    const std::string status = Status();
    const size_t at = status.find("gn5log pid");
    return at != std::string::npos && status.find("running, ready", at) != std::string::npos;
  })) << Output() << Status();
  ASSERT_TRUE(Eventually([&] { return Log("debug.csv").find("gn5log,Daemon Started") != std::string::npos; }, 20));
  EXPECT_NE(Log("events.csv").find(",gn5log,Start gn5log,Version 1.43\r\n"), std::string::npos);
  EXPECT_NE(Log("debug.csv").find(",gn5main,Start gn5main,Version"), std::string::npos);

  // A discharge and a manual record: the strings' logs follow.
  int status = -1;
  Exec(self_ + " --gtest_also_run_disabled_tests --gtest_filter=LogStandIn.DISABLED_Discharge", &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(Eventually([&] {
    const std::string discharge = Log("dis_01.csv");
    size_t lines = 0;
    for (size_t at = discharge.find(",Discharge (Simulated),"); at != std::string::npos;
         at = discharge.find(",Discharge (Simulated),", at + 1))
      ++lines;
    return lines >= 2;
  }, 40)) << Log("dis_01.csv");
  EXPECT_NE(Log("dis_01.csv").find(",Discharge Start\r\n"), std::string::npos);
  EXPECT_NE(Log("str_02.csv").find(",Man,2,"), std::string::npos) << Log("str_02.csv");
  const std::string checked = Exec("python3 " + kChecker + " " + Folder(), &status);
  EXPECT_EQ(status, 0) << checked;

  // The drive is pulled: nothing is written where it was.
  ASSERT_EQ(Drive("pull"), 0);
  Exec(self_ + " --gtest_also_run_disabled_tests --gtest_filter=LogStandIn.DISABLED_Post", &status,
       "GN5_POST_COUNT=5");
  ASSERT_TRUE(DriveStatusBecomes(1));
  EXPECT_EQ(Exec("ls -A " + Folder()), "") << "the module's own flash stays empty";

  // Back again: the lines go to the drive, and the stop drains the queues.
  ASSERT_EQ(Drive("attach"), 0);
  // Lines posted before gn5log's next refresh finds the drive are dropped.
  ASSERT_TRUE(DriveStatusBecomes(5));
  Exec(self_ + " --gtest_also_run_disabled_tests --gtest_filter=LogStandIn.DISABLED_Post", &status,
       "GN5_POST_COUNT=40 GN5_POST_LAST=User,Stop-test");
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(Stop()) << Output();

  // The drive, looked at from here after the stop.
  setenv("GN5_ROOT", root_.c_str(), 1);
  std::string error;
  ASSERT_EQ(gn5sim::AttachFlashDrive(root_ + "/var/lib/gn5drive/sda.img", "/ltrx_user/sda1", &error), 0) << error;
  unsetenv("GN5_ROOT");
  std::string debug;
  for (const auto& entry : fs::directory_iterator(Folder()))
    if (entry.is_directory() && entry.path().filename().string().starts_with("MA"))
      debug = ReadFile((entry.path() / "debug.csv").string());
  EXPECT_NE(debug.find(",test,line 40\r\n"), std::string::npos);
  EXPECT_NE(debug.find(",User,Stop-test\r\n"), std::string::npos) << "the last line before the stop";
  const std::string command = "python3 " + kChecker + " " + Folder() + " > " + root_ + ".check 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(root_ + ".check");
  fs::remove(root_ + ".check");
}

}  // namespace
