// Temperature-group logs and the archiving of large logs.
#include "LogFixture.h"
#include "TemperatureGroups.h"

namespace {

// Writes temperature-group logs and archives oversized logs on a mounted drive image, then checks
// the files that result. The group tests put records in the store, call Start once and then Pass
// for each moment; a pass runs the logging task at that fake time, and the file is read back
// through LogLines. The archive tests write logs of an exact size, run ArchiveLogFiles and look at
// which archive names exist and what they hold. Both fixtures need the drive attached and its
// status refreshed before logging is initialized.
class GroupLogsTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it is tested again here before
    // a drive is mounted.
    if (IsSkipped()) return;
    AttachDrive();
    cvm().usStringsInitialized = kStringsInitialized;
    cvm().usQuorvelInitialized = kQuorvelInitialized;
  }
  // Group n of string n with measurements 1 to `measurements`.
  VtlQuorvelGroupDefinations& MakeGroup(uint8_t n, int measurements) {
    // The string comes first because the group and its temperatures are all created under the
    // string number n.
    MakeString(n, 4);
    const uint16_t row = CreateQuorvelGroup(n, 1, 1);
    EXPECT_NE(row, kNoRow);
    for (int m = 1; m <= measurements; ++m) {
      const uint16_t temperature = CreateTemp(n, static_cast<uint8_t>(m), 1, static_cast<uint8_t>(m + 1));
      // Readings are in tenths of a degree: measurement 1 stores 201 and is logged as 20.1.
      ptrVtlQuorvelTemperatureObjects[temperature].sVtlQuorvelTemperature = static_cast<int16_t>(200 + m);
    }
    VtlQuorvelGroupDefinations& group = ptrVtlQuorvelGroupObjects[row];
    // Also in tenths, so -25 appears in the log as -2.5.
    group.sVtlQuorvelGroupAmbientTemperature = -25;
    group.sVtlQuorvelMaximumBatterySensorDelta = 0;
    // This value is logged as NA, while the 0 in the field above is logged as a plain 0.
    group.sVtlQuorvelGroupMaximumDeltaTemp = 32100;
    group.usVtlQuorvelGroupTimeSinceDischarge = 17;
    // 1 is the idle value. A test writes 2 to ask for one manual line, and the pass that writes it
    // sets the field back to 1.
    group.ucVtlQuorvelGroupLogNowControl = 1;
    return group;
  }
  void Start() {
    UpdateFlashDriveStatus();
    LoggingSystemInit();
  }
  void Pass(int hour, int minute) {
    // Seconds are fixed at 0, so expected times end in :00.
    FakeLogClock::Set(hour, minute, 0);
    QuorvelLoggingTask(&FakeLogClock::now);
  }
};

// Only three of the five temperature columns have a measurement; T4 and T5 must still be present,
// as NA, so that later columns keep their place.
TEST_F(GroupLogsTest, ManualLineWithMissingMeasurements) {
  VtlQuorvelGroupDefinations& group = MakeGroup(2, 3);
  Start();
  group.ucVtlQuorvelGroupLogNowControl = 2;
  Pass(9, 5);
  EXPECT_EQ(group.ucVtlQuorvelGroupLogNowControl, 1);
  const std::vector<std::string> lines = LogLines("group_2.csv");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "H11,Length,Date,Time,A/M,String V,Float A,Ripple A,Ambient C,T1 C,T2 C,T3 C,T4 C,T5 C,MaxBSdeltaT,"
            "MaxDeltaT,HoursSinceDis");
  // The first 10 characters are V11, the quoted length and their commas. The string's 543, 125 and
  // 4 from MakeString become 54.3, 0.125 and 0.4.
  EXPECT_EQ(lines[1].substr(10), "03/14/2024,09:05:00,Man,54.3,0.125,0.4,-2.5,20.1,20.2,20.3,NA,NA,0,NA,17");
}

TEST_F(GroupLogsTest, ExistingGroupLogGetsNoHeader) {
  MakeGroup(2, 1).ucVtlQuorvelGroupPeriodicLoggingControl = 2;
  // The folder is made by hand because the log has to exist before Start runs.
  mkdir(Local(kControllerFolder).c_str(), 0777);
  // The temporary stream closes at the end of the statement, so the line is on the drive before
  // Start. Its length field is true: 30 bytes of framing, 3 of text and CR LF make 35.
  std::ofstream(Local(std::string(kControllerFolder) + "/group_2.csv"), std::ios::binary)
      << "V11,'0035,03/14/2024,09:00:00,x,y\r\n";
  Start();
  // Six passes from 12:00 to 12:50 give one line, at 12:30; the passes at 12:40 and 12:50 fall in
  // an hour already logged.
  for (int minute = 0; minute < 60; minute += 10) Pass(12, minute);
  Pass(13, 0);
  Pass(13, 30);
  const std::vector<std::string> lines = LogLines("group_2.csv");
  ASSERT_EQ(lines.size(), 3u) << LogText("group_2.csv");
  EXPECT_TRUE(lines[0].starts_with("V11,'0035,")) << "the file's own line first, no header";
  EXPECT_NE(lines[1].find(",12:30:00,Auto,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(",13:30:00,Auto,"), std::string::npos) << lines[2];
}

// Hourly lines at half past, daily ones at noon or later: a clock set
// forward across noon still gives the day's line.
TEST_F(GroupLogsTest, ScheduledLinesFollowTheirWindows) {
  // In the hourly case the start at 12:40 gives nothing for that hour, 13:29 is a minute early,
  // and 13:50 and 14:31 come after their hour's line. In the daily case the first pass past noon
  // is 13:00, and 15:00 adds no second line.
  const struct {
    const char* name;
    uint8_t control;
    std::vector<std::pair<int, int>> passes;
    std::vector<std::string> times;
  } cases[] = {
      {"hourly from 12:40", 2, {{12, 40}, {13, 0}, {13, 29}, {13, 30}, {13, 50}, {14, 10}, {14, 30}, {14, 31}},
       {"13:30:00", "14:30:00"}},
      {"daily across noon", 3, {{9, 0}, {11, 0}, {13, 0}, {15, 0}}, {"13:00:00"}},
  };
  VtlQuorvelGroupDefinations& group = MakeGroup(3, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // gn5log starts again with a new file.
    ResetLogDescriptors();
    cvm().usQuorvelLoggingInitialized = 0;
    // Without this the second case would also read back the times logged by the first.
    unlink(Local(std::string(kControllerFolder) + "/group_3.csv").c_str());
    group.ucVtlQuorvelGroupPeriodicLoggingControl = c.control;
    Start();
    for (const auto& [hour, minute] : c.passes) Pass(hour, minute);
    std::vector<std::string> times;
    // Header lines start with H11 and are passed over. In a data line the time starts at 21, after
    // 10 characters of framing and 11 of date and comma.
    for (const std::string& line : LogLines("group_3.csv"))
      if (line.starts_with("V11")) times.push_back(line.substr(21, 8));
    EXPECT_EQ(times, c.times);
  }
}

TEST_F(GroupLogsTest, ArchivedGroupLogStartsAgainWithItsHeader) {
  VtlQuorvelGroupDefinations& group = MakeGroup(4, 5);
  Start();
  group.ucVtlQuorvelGroupLogNowControl = 2;
  Pass(9, 0);
  // Lowered only after the first line is written; the header alone is longer than 50 bytes, so the
  // log is sure to be past the limit.
  SetArchiveSizeLimit(50);
  ArchiveLogFiles();
  EXPECT_TRUE(PathExists(Local(std::string(kControllerFolder) + "/archive/group_4.arc01")));
  EXPECT_FALSE(PathExists(Local(std::string(kControllerFolder) + "/group_4.csv")));
  // The first pass set the request back to 1, so it has to be made again.
  group.ucVtlQuorvelGroupLogNowControl = 2;
  Pass(9, 10);
  const std::vector<std::string> lines = LogLines("group_4.csv");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("H11,Length,"));
}

// ------------------------------------------------------------ archiving

class ArchiveTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    if (IsSkipped()) return;
    AttachDrive();
    UpdateFlashDriveStatus();
    LoggingSystemInit();
    // Has to follow the base SetUp, which sets the limit to 0.
    SetArchiveSizeLimit(1000);
    archive_ = std::string(kControllerFolder) + "/archive";
  }
  // A log of exactly `bytes` bytes of whole, framed lines.
  void Grow(const char* name, size_t bytes) {
    std::ofstream file(Local(std::string(kControllerFolder) + "/" + name), std::ios::binary | std::ios::trunc);
    for (size_t left = bytes; left > 0;) {
      // For 1001 bytes this gives nine lines of 100 and a last one of 101. A request must be for
      // at least 32 bytes, the size of the framing, or the subtraction below would wrap.
      const size_t length = left >= 200 ? 100 : left;  // at least 100 bytes stay for the last line
      char head[32];
      std::snprintf(head, sizeof head, "V11,'%04zu,03/14/2024,09:00:00,", length);
      file << head << std::string(length - 32, 'x') << "\r\n";
      left -= length;
    }
  }
  // A one-line log naming archive k.
  static std::string Line(int k) {
    char text[64];
    // 30 bytes of framing, two digits and CR LF make 34, so the fixed length field holds for k
    // from 0 to 99.
    std::snprintf(text, sizeof text, "V11,'%04d,03/14/2024,09:00:00,%02d\r\n", 34, k);
    return text;
  }
  std::string archive_;
};

// The two sizes lie on either side of the limit: 1000 bytes stay, 1001 are moved.
TEST_F(ArchiveTest, OnlyALogPastTheLimitIsArchived) {
  Grow("events.csv", 1001);
  Grow("errors.csv", 1000);
  ArchiveLogFiles();
  EXPECT_TRUE(PathExists(Local(archive_ + "/events.arc01")));
  EXPECT_FALSE(PathExists(Local(archive_ + "/errors.arc01")));
  EXPECT_FALSE(PathExists(Local(std::string(kControllerFolder) + "/events.csv")));
  const std::vector<std::string> debug = DebugQueue();
  ASSERT_FALSE(debug.empty());
  // The move is also posted as a debug line, which names device paths without the test root.
  EXPECT_EQ(debug.back(), "log,Archive '/ltrx_user/sda1/MA12AB0C/events.csv' to '/ltrx_user/sda1/MA12AB0C/archive/events.arc01'");
}

TEST_F(ArchiveTest, NumbersRunOutAtNinetyNine) {
  mkdir(Local(archive_).c_str(), 0777);
  // Only number 99 is left free.
  for (int k = 1; k <= 98; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "/events.arc%02d", k);
    std::ofstream(Local(archive_ + name), std::ios::binary) << Line(k);
  }
  Grow("events.csv", 1001);
  ArchiveLogFiles();
  // Taking 99 drops archive 01 and moves 02 to 98 down one, which leaves 98 empty.
  EXPECT_EQ(ReadFile(Local(archive_ + "/events.arc01")), Line(2));
  EXPECT_EQ(ReadFile(Local(archive_ + "/events.arc97")), Line(98));
  EXPECT_FALSE(PathExists(Local(archive_ + "/events.arc98")));
  EXPECT_EQ(ReadFile(Local(archive_ + "/events.arc99")).size(), 1001u);
  // Each new log is one byte longer than the last, so its size tells which one sits under a
  // number.
  Grow("events.csv", 1002);
  ArchiveLogFiles();
  EXPECT_FALSE(PathExists(Local(std::string(kControllerFolder) + "/events.csv")));
  // The gap at 98 is filled first, and nothing moves.
  EXPECT_EQ(ReadFile(Local(archive_ + "/events.arc98")).size(), 1002u);
  Grow("events.csv", 1003);
  ArchiveLogFiles();
  // Every number taken: 01 goes, 02 to 99 move down one, the log is 99.
  EXPECT_EQ(ReadFile(Local(archive_ + "/events.arc99")).size(), 1003u);
  // The first log had 99 and the second 98, so after the move the older one has the higher number.
  EXPECT_EQ(ReadFile(Local(archive_ + "/events.arc98")).size(), 1001u);
  EXPECT_EQ(ReadFile(Local(archive_ + "/events.arc97")).size(), 1002u);
  EXPECT_EQ(ReadFile(Local(archive_ + "/events.arc01")), Line(3));
}

TEST_F(ArchiveTest, StringLogStartsAgainWithOnlyItsHeader) {
  MakeString(3, 4);
  ASSERT_EQ(LogStringData(3, TimeText(12, 0, 0).c_str(), 1), 0);
  Grow("str_03.csv", 1001);
  ArchiveLogFiles();
  const std::vector<std::string> lines = LogLines("str_03.csv");
  // The log is created again at once with its header, unlike a group log, which is gone until its
  // next line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("H11 004 Jars,"));
}

TEST_F(ArchiveTest, SplitScanStopsAfterTwentyOnePerParent) {
  site().ucVtlBatEnableVirtualStrings = 3;
  Grow("vs_121.csv", 1001);
  Grow("vs_122.csv", 1001);
  Grow("vsd_2220.csv", 1001);
  ArchiveLogFiles();
  EXPECT_TRUE(PathExists(Local(archive_ + "/vs_121.arc01")));
  // Past the size limit like the other two, but its number is one beyond the last that the scan
  // looks at.
  EXPECT_FALSE(PathExists(Local(archive_ + "/vs_122.arc01")));
  EXPECT_TRUE(PathExists(Local(archive_ + "/vsd_2220.arc01")));
  // The log that was passed over is removed before TearDown runs the checker over what the drive
  // still holds.
  unlink(Local(std::string(kControllerFolder) + "/vs_122.csv").c_str());
}

}  // namespace
