// gn5log through the launcher, with a USB flash drive image attached: the
// whole controller on the default plant, with gn5bscom and gn5remcom
// polling the simulator, writes the hourly string records and the lines of
// a discharge its float current sensor reports, with the recharge after it;
// gn5main and gn5log alone show that a pulled drive receives nothing and
// leaves nothing behind and that the lines posted just before an orderly
// stop reach the drive. Every log on the drive passes the independent
// checker.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CommonMemory.h"
#include "ControllerStore.h"
#include "EntityTable.h"
#include "FlashDrive.h"
#include "LauncherFixture.h"
#include "Logging.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "UpdateCounter.h"

namespace {

namespace fs = std::filesystem;

const std::string kSynthetic = std::string(GN5_SOURCE_DIR) + "/tests/data/pwse1000-synthetic.xcr";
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

// Run inside the controller's namespaces: passes when the drive status that
// gn5log publishes is GN5_DRIVE_STATUS (1 not installed, 5 ready).
TEST(LogStandIn, DISABLED_DriveStatus) {
  CreateAllSharedMemory();
  const unsigned status = ptrVtlBatAgentObjects->usVtlVRThumbDriveStatus;
  DetachAllSharedMemory(0);
  EXPECT_EQ(status, std::strtoul(std::getenv("GN5_DRIVE_STATUS"), nullptr, 10));
}

// The controller's local clock, placed through its time zone (its programs
// keep the launcher's environment): a zone whose offset from UTC puts the
// local time `minutes` minutes past an hour at this moment.
struct LocalZone {
  long offsetSeconds = 0;  // UTC less local time, 0 to 3599
  std::string tz;

  explicit LocalZone(int minutes) {
    offsetSeconds = ((time(nullptr) % 3600) - minutes * 60 + 3600) % 3600;
    char text[32];
    std::snprintf(text, sizeof text, "GNT+0:%02ld:%02ld", offsetSeconds / 60, offsetSeconds % 60);
    tz = text;
  }
  // Seconds past the hour of the controller's local time now.
  long SecondsPastTheHour() const { return ((time(nullptr) - offsetSeconds) % 3600 + 3600) % 3600; }
};

// The lines of a log that hold `text`.
std::vector<std::string> LinesWith(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  for (size_t begin = 0; begin < log.size();) {
    size_t end = log.find("\r\n", begin);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(begin, end - begin);
    if (line.find(text) != std::string::npos) lines.push_back(line);
    begin = end + 2;
  }
  return lines;
}

// Field `index` (from 0) of a log line.
std::string Field(const std::string& line, size_t index) {
  size_t begin = 0;
  for (size_t n = 0; n < index && begin != std::string::npos; ++n) {
    begin = line.find(',', begin);
    if (begin != std::string::npos) ++begin;
  }
  if (begin == std::string::npos) return "";
  return line.substr(begin, line.find(',', begin) - begin);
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

  // gn5main, gn5log and `programs` on the default plant, with a flash drive.
  void Start(std::vector<std::string> programs = {}) {
    programs.push_back("gn5log");
    Boot({.programs = programs,
          .arguments = {"--drive", std::to_string(gn5sim::kDefaultDriveKiB), "--stop-timeout", "60"}});
  }
  bool LogReady() {
    return Eventually([&] {
      const std::string status = Status();
      const size_t at = status.find("gn5log pid");
      return at != std::string::npos && status.find("running, ready", at) != std::string::npos;
    });
  }

  int Drive(const std::string& action) {
    return std::system((kBinary + "/gn5launch drive --root " + root_ + " " + action + " >/dev/null 2>&1").c_str());
  }
  std::string Folder() const { return root_ + "/ltrx_user/sda1"; }
  // Waits for gn5log's next drive refresh to publish `status`.
  bool DriveStatusBecomes(int status) {
    return Eventually([&] {
      int result = -1;
      Exec(self_ + " --gtest_also_run_disabled_tests --gtest_filter=LogStandIn.DISABLED_DriveStatus", &result,
           "GN5_DRIVE_STATUS=" + std::to_string(status));
      return result == 0;
    }, 30);
  }
  // A log of the controller folder, read inside the namespaces.
  std::string Log(const char* name) { return Exec("sh -c 'cat " + Folder() + "/MA*/" + name + " 2>/dev/null'"); }

  // What the web page's settings do: hourly records of strings 1 and 2, a
  // minute of recharge records after a discharge of string 1, and a manual
  // record of string 2. "done", else what failed.
  std::string AskForRecords() const {
    return controllerstore::InStore(InitPid(), [] {
      if (!controllerstore::AttachStore()) return std::string("no store");
      for (const uint16_t string : {1, 2}) {
        const uint16_t key[3] = {string, 0, 0};
        const uint16_t row = EntityFind(ptrVtlBatStringIndex, key);
        if (row == kNoRow) return "no string " + std::to_string(string);
        VtlBatStringDefinations& record = ptrVtlBatStringObjects[row];
        record.vtlBatStringPeriodicLoggingControl = 2;
        if (string == 1) record.usVtlBatStringMaxRechargeLogTime = 1;
        RaiseUpdateCounter(record.usVtlBatStringUpdateRequired);
      }
      ptrCommonVolatileMemory->logNowString[2] = 1;
      return std::string("done");
    });
  }

  std::string self_;
};

TEST_F(LogSystemTest, APulledDriveReceivesNothingAndTheStopDrainsTheQueuesOntoTheDrive) {
  Start();
  ASSERT_TRUE(LogReady()) << Output() << Status();
  ASSERT_TRUE(Eventually([&] { return Log("debug.csv").find("gn5log,Daemon Started") != std::string::npos; }, 20));
  EXPECT_NE(Log("events.csv").find(",gn5log,Start gn5log,Version 1.43\r\n"), std::string::npos);
  EXPECT_NE(Log("debug.csv").find(",gn5main,Start gn5main,Version"), std::string::npos);

  int status = -1;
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

TEST_F(LogSystemTest, ThePolledPlantGivesHourlyRecordsAndTheLogOfADischargeItsCurrentSensorReports) {
  // gn5bscom's start-up discovery takes about 200 s: the controller's day
  // starts at 22 minutes past an hour, so that the plant is known before the
  // half hour that brings the hourly records.
  const LocalZone zone(22);
  const char* const hostZone = std::getenv("TZ");
  const std::string keptZone = hostZone != nullptr ? hostZone : "";
  setenv("TZ", zone.tz.c_str(), 1);
  Start({"gn5bscom", "gn5remcom"});
  if (hostZone != nullptr) setenv("TZ", keptZone.c_str(), 1);
  else unsetenv("TZ");
  ASSERT_TRUE(LogReady()) << Output() << Status();

  // gn5main counts the store complete once gn5bscom and gn5remcom know
  // their strings and modules.
  ASSERT_TRUE(Eventually([&] { return Status().find("controller ready") != std::string::npos; }, 480))
      << Status();
  ASSERT_LT(zone.SecondsPastTheHour(), 29 * 60) << "the start-up outlasted the margin before the half hour";
  ASSERT_EQ(AskForRecords(), "done");
  ASSERT_TRUE(Eventually([&] { return !LinesWith(Log("str_02.csv"), ",Man,2,").empty(); }, 30))
      << Log("str_02.csv");

  // The float current sensor of string 1 sees a discharge: gn5remcom
  // declares it on the third poll with its flag, gn5main's detection
  // follows, and gn5log writes the discharge log; then the float current
  // is back, the discharge ends and a minute of recharge records follows.
  const auto sensorIs = [](const std::string& answer, const char* current, const char* flags) {
    const std::string line = std::string("fcs1 [^\\n]* current ") + current + " [^\\n]* flags " + flags;
    return std::regex_search(answer, std::regex(line));
  };
  ASSERT_TRUE(sensorIs(SimCtl("rbus fcs 1 current -5000 flags 5"), "-5000", "0x05")) << SimCtl("rbus");
  ASSERT_TRUE(Eventually([&] { return LinesWith(Log("dis_01.csv"), ",Discharge (Current Sensor),").size() >= 2; }, 90))
      << Log("dis_01.csv");
  ASSERT_TRUE(sensorIs(SimCtl("rbus fcs 1 current 50 flags 1"), "50", "0x01")) << SimCtl("rbus");
  ASSERT_TRUE(Eventually([&] { return !LinesWith(Log("dis_01.csv"), ",Recharge End").empty(); }, 180))
      << Log("dis_01.csv");
  const std::string discharge = Log("dis_01.csv");
  // Where each kind of line first stands in the log.
  std::vector<size_t> order;
  for (const char* text : {"H11 004 Jars,", ",Discharge Start\r\n", ",Discharge (Current Sensor),",
                           ",Discharge End\r\n", ",Recharge Start\r\n", ",Recharge (Post Discharge Time),",
                           ",Recharge End\r\n"}) {
    order.push_back(discharge.find(text));
    EXPECT_NE(order.back(), std::string::npos) << text << "\n" << discharge;
  }
  EXPECT_EQ(order.front(), 0u) << discharge;
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << discharge;
  EXPECT_LT(discharge.rfind(",Discharge (Current Sensor),"), order[3]) << discharge;
  EXPECT_LT(discharge.rfind(",Recharge (Post Discharge Time),"), order[6]) << discharge;
  for (const char* kind : {",Discharge (Current Sensor),", ",Recharge (Post Discharge Time),"}) {
    for (const std::string& line : LinesWith(discharge, kind)) {
      EXPECT_TRUE(line.starts_with("V11 004,")) << line;
      EXPECT_EQ(Field(line, 5), "1") << line;
    }
  }

  // At half past the hour, one scheduled record of each string.
  const int untilHalfPast = std::max(0, static_cast<int>(30 * 60 - zone.SecondsPastTheHour()));
  ASSERT_TRUE(Eventually([&] { return !LinesWith(Log("str_02.csv"), ",Auto,2,").empty(); }, untilHalfPast + 60))
      << Log("str_02.csv");
  ASSERT_TRUE(Eventually([&] { return !LinesWith(Log("str_01.csv"), ",Auto,1,").empty(); }, 60))
      << Log("str_01.csv");
  const std::vector<std::string> hourly = LinesWith(Log("str_02.csv"), ",Auto,2,");
  ASSERT_EQ(hourly.size(), 1u) << Log("str_02.csv");
  EXPECT_TRUE(std::regex_match(Field(hourly[0], 3), std::regex("[0-9]{2}:30:[0-5][0-9]"))) << hourly[0];
  EXPECT_TRUE(hourly[0].starts_with("V11 004,")) << hourly[0];

  int status = -1;
  const std::string checked = Exec("python3 " + kChecker + " " + Folder(), &status);
  EXPECT_EQ(status, 0) << checked;
}

}  // namespace
