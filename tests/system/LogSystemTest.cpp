// gn5log through the launcher, with a USB flash drive image attached: the
// whole controller on the default plant, with gn5bscom and gn5remcom
// polling the simulator, writes the hourly string records and the lines of
// a discharge its float current sensor reports, with the recharge after it,
// keeps a string name the pages set with a line break in one field, and
// makes no logs for the ports without sensors; gn5main and gn5log alone
// show that a pulled drive receives nothing and leaves nothing behind, that
// the lines posted just before an orderly stop reach the drive, and that a
// drive with little free space takes every line; with gn5web, a client's
// junk WebSocket messages leave room in the error queue for the other
// programs' lines. Every log on the drive passes the independent checker.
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

const std::string kChecker = std::string(GN5_SOURCE_DIR) + "/tests/support/check_gn5_logs.py";
const std::string kWebClient = std::string("python3 ") + GN5_SOURCE_DIR + "/tests/system/web_client.py --timeout 5";

// Run inside the controller's namespaces (never by ctest: disabled): posts
// GN5_POST_COUNT debug lines "test,line N", GN5_POST_EVERY_MS apart (0 when
// not given), then GN5_POST_LAST if given.
TEST(LogStandIn, DISABLED_Post) {
  const int count = std::atoi(std::getenv("GN5_POST_COUNT") ? std::getenv("GN5_POST_COUNT") : "0");
  const int everyMs = std::atoi(std::getenv("GN5_POST_EVERY_MS") ? std::getenv("GN5_POST_EVERY_MS") : "0");
  for (int n = 1; n <= count; ++n) {
    if (n > 1 && everyMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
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

// Run inside the controller's namespaces: prints the drive's free space as
// gn5main last published it (MiB).
TEST(LogStandIn, DISABLED_FreeSpace) {
  CreateAllSharedMemory();
  std::printf("free %u MiB\n", static_cast<unsigned>(ptrVtlBatAgentObjects->usVtlVRFreeThumbDriveSpace));
  DetachAllSharedMemory(0);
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

  // gn5main, gn5log and `programs` on the default plant, with a flash drive
  // of `driveKiB`.
  void Start(std::vector<std::string> programs = {}, uint32_t driveKiB = gn5sim::kDefaultDriveKiB) {
    programs.push_back("gn5log");
    Boot({.programs = programs, .arguments = {"--drive", std::to_string(driveKiB), "--stop-timeout", "60"}});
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
      StandIn("DriveStatus", "GN5_DRIVE_STATUS=" + std::to_string(status), &result);
      return result == 0;
    }, 30);
  }
  // A log of the controller folder, read inside the namespaces.
  std::string Log(const char* name) { return Exec("sh -c 'cat " + Folder() + "/MA*/" + name + " 2>/dev/null'"); }
  // The controller folder's file names, one a line.
  std::string LogNames() { return Exec("sh -c 'ls " + Folder() + "/MA*/'"); }
  // The stand-in `test` run inside the namespaces with `environment`; its output.
  std::string StandIn(const char* test, const std::string& environment = "", int* status = nullptr) {
    return Exec(self_ + " --gtest_also_run_disabled_tests --gtest_filter=LogStandIn.DISABLED_" + test, status,
                environment);
  }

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
  StandIn("Post", "GN5_POST_COUNT=5", &status);
  ASSERT_TRUE(DriveStatusBecomes(1));
  EXPECT_EQ(Exec("ls -A " + Folder()), "") << "the module's own flash stays empty";

  // Back again: the lines go to the drive, and the stop drains the queues.
  ASSERT_EQ(Drive("attach"), 0);
  // Lines posted before gn5log's next refresh finds the drive are dropped.
  ASSERT_TRUE(DriveStatusBecomes(5));
  StandIn("Post", "GN5_POST_COUNT=40 GN5_POST_LAST=User,Stop-test", &status);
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

// A 64 MiB drive has less than 100 MiB free: gn5main's once-a-minute free-
// space figure says so, and gn5log keeps the drive all the same. A line a
// second for 150 s spans two or three of those figures: every line arrives.
TEST_F(LogSystemTest, ADriveWithLittleFreeSpaceTakesEveryLine) {
  Start({}, 64 * 1024);
  ASSERT_TRUE(LogReady()) << Output() << Status();
  ASSERT_TRUE(DriveStatusBecomes(5));
  int status = -1;
  StandIn("Post", "GN5_POST_COUNT=150 GN5_POST_EVERY_MS=1000", &status);
  ASSERT_EQ(status, 0);
  std::smatch free;
  const std::string figure = StandIn("FreeSpace");
  ASSERT_TRUE(std::regex_search(figure, free, std::regex("free ([0-9]+) MiB"))) << figure;
  EXPECT_GE(std::stoi(free[1]), 1) << "gn5main has published the drive's free space";
  EXPECT_LE(std::stoi(free[1]), 99);
  ASSERT_TRUE(Eventually([&] { return Log("debug.csv").find(",test,line 150\r\n") != std::string::npos; }, 30));
  std::vector<int> seen(151, 0);
  for (const std::string& line : LinesWith(Log("debug.csv"), ",test,line ")) {
    const int n = std::atoi(line.c_str() + line.rfind(",test,line ") + 11);
    if (n >= 1 && n <= 150) ++seen[n];
  }
  for (int n = 1; n <= 150; ++n) EXPECT_EQ(seen[n], 1) << "line " << n;
  EXPECT_TRUE(DriveStatusBecomes(5));
  const std::string checked = Exec("python3 " + kChecker + " " + Folder(), &status);
  EXPECT_EQ(status, 0) << checked;
}

// The error queue is every program's, and gn5log takes about a line a
// second from it: a local client that sends junk WebSocket messages must not
// keep it full. After 5000 of them, the error line another program posts
// (gn5debug's test line) still reaches errors.csv, and the junk left a line
// for the 1st, 10th, 100th and 1000th message only.
TEST_F(LogSystemTest, JunkWebSocketMessagesLeaveRoomForTheOtherProgramsErrors) {
  if (system("/usr/bin/python3 -c 'import websockets' 2>/dev/null") != 0) GTEST_SKIP() << "python3-websockets missing";
  Start({"gn5web"});
  ASSERT_TRUE(LogReady()) << Output() << Status();
  ASSERT_TRUE(Ready("gn5web", 120)) << Status();
  ASSERT_TRUE(DriveStatusBecomes(5));
  int status = -1;
  const std::string junk =
      Exec("/usr/bin/python3 " + std::string(GN5_SOURCE_DIR) + "/tests/system/ws_hostile.py junk 8081 5000", &status);
  ASSERT_EQ(status, 0) << junk;
  ASSERT_NE(junk.find("junk 5000, then answered"), std::string::npos) << junk;

  const std::string debug = ExecWithInput(kBinary + "/gn5debug", "q", &status);
  ASSERT_NE(debug.find("Test messages sent to Debug, Error, and Event Queues"), std::string::npos) << debug;
  ASSERT_TRUE(Eventually([&] { return !LinesWith(Log("errors.csv"), "Test Message from gn5debug").empty(); }, 60))
      << Log("errors.csv");
  const std::vector<std::string> reported = LinesWith(Log("errors.csv"), "WebSocket Message Failed! Invalid Protocol");
  ASSERT_EQ(reported.size(), 4u) << Log("errors.csv");
  EXPECT_NE(reported[3].find("Invalid Protocol (1000 such so far)"), std::string::npos) << reported[3];
  const std::string checked = Exec("python3 " + kChecker + " " + Folder(), &status);
  EXPECT_EQ(status, 0) << checked;
}

TEST_F(LogSystemTest, ThePolledPlantGivesHourlyRecordsAndTheLogOfADischargeItsCurrentSensorReports) {
  // gn5bscom's start-up discovery takes about 200 s: the controller's day
  // starts at 22 minutes past an hour, so that the plant is known before the
  // half hour that brings the hourly records.
  const LocalZone zone(22);
  const char* const hostZone = std::getenv("TZ");
  const std::string keptZone = hostZone != nullptr ? hostZone : "";
  setenv("TZ", zone.tz.c_str(), 1);
  // gn5web takes the pages' string name.
  Start({"gn5bscom", "gn5remcom", "gn5web"});
  if (hostZone != nullptr) setenv("TZ", keptZone.c_str(), 1);
  else unsetenv("TZ");
  ASSERT_TRUE(LogReady()) << Output() << Status();

  // gn5main counts the store complete once gn5bscom and gn5remcom know
  // their strings and modules.
  ASSERT_TRUE(Eventually([&] { return Status().find("controller ready") != std::string::npos; }, 480))
      << Status();
  ASSERT_LT(zone.SecondsPastTheHour(), 29 * 60) << "the start-up outlasted the margin before the half hour";
  // The pages name every string with a line break and a forged line in the
  // name: the manual record below and the debug line of the request each
  // stay one line.
  const std::string named =
      Exec(kWebClient + " --object 6 --op 11 --target 2 --escapes --text 'Bank1\\r\\nV11,FAKE'");
  ASSERT_NE(named.find("handled 100"), std::string::npos) << named;
  ASSERT_EQ(AskForRecords(), "done");
  ASSERT_TRUE(Eventually([&] { return !LinesWith(Log("str_02.csv"), ",Man,2,").empty(); }, 30))
      << Log("str_02.csv");
  const std::vector<std::string> manual = LinesWith(Log("str_02.csv"), ",Man,2,");
  ASSERT_EQ(manual.size(), 1u) << Log("str_02.csv");
  EXPECT_EQ(Field(manual[0], 6), "Bank1  V11 FAKE") << manual[0];
  EXPECT_EQ(LinesWith(Log("str_02.csv"), "FAKE").size(), 1u) << Log("str_02.csv");
  ASSERT_TRUE(Eventually([&] { return !LinesWith(Log("debug.csv"), "Set string name to").empty(); }, 30));
  const std::vector<std::string> request = LinesWith(Log("debug.csv"), "Set string name to");
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(request[0].substr(30), "Web User,Set string name to 'Bank1  V11,FAKE' for all strings") << request[0];
  // The ports without sensors have strings of no jars, and no logs.
  const std::string names = LogNames();
  for (const char* name : {"str_03.csv", "str_04.csv", "str_05.csv", "str_06.csv", "dis_03.csv", "dis_04.csv",
                           "dis_05.csv", "dis_06.csv"})
    EXPECT_EQ(names.find(name), std::string::npos) << name << " in\n" << names;
  EXPECT_NE(names.find("str_01.csv"), std::string::npos) << names;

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
