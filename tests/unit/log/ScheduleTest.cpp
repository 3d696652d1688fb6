// The logging schedule on an injected clock: periodic windows, discharge and
// recharge rhythms, manual requests and the header checks.
#include "LogFixture.h"

namespace {

// Tests built on this class prepare strings, call Start once and then drive the schedule through
// PassAt, reading the result back from the log files on the drive. Nothing runs between two
// passes, so a line can appear just at a time the test has named.
class ScheduleTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    // A skip raised in LogTest::SetUp merely returns from that function, so it has to be asked for
    // here before the drive and the shared memory are touched.
    if (IsSkipped()) return;
    AttachDrive();
    cvm().usStringsInitialized = kStringsInitialized;
    // With 24 sensors the discharge lines come at seconds 5, 15, 25 and so on, as the rhythm cases
    // below show. Tests that count discharge or recharge lines rely on this value.
    cvm().uiTotalBatterySensors = 24;
  }
  // The clock is set before the initialisation, so that the schedule knows from the start which of
  // the day's or hour's times have already gone by. The tests that start late, at 12:40 or 13:00,
  // depend on this order.
  void Start(int hour, int minute, int second = 0) {
    FakeLogClock::Set(hour, minute, second);
    UpdateFlashDriveStatus();
    LoggingSystemInit();
  }
  // One schedule pass at this local time; the monotonic clock follows it.
  void PassAt(int hour, int minute, int second, int day = 14) {
    FakeLogClock::Set(hour, minute, second, day);
    // The day is part of the sum so that the milliseconds keep rising over midnight. For 12:00:00
    // on day 14 this is 348 hours or 1,252,800 s, giving 1,252,800,000 ms. Even the end of day 31
    // stays below the 32-bit limit.
    FakeLogClock::ms = static_cast<uint32_t>(((day * 24 + hour) * 60 + minute) * 60 + second) * 1000u;
    LoggingSystemTask();
  }
  // Data lines (not headers, not start or end lines) with their times.
  std::vector<std::string> DataTimes(const char* name) {
    std::vector<std::string> times;
    for (const std::string& line : LogLines(name)) {
      // Start and end lines also begin with V11, so the prefix alone would not tell them from
      // data. The search covers the whole line, so a string used with this helper must not have
      // "Start" or " End" in its name.
      if (!line.starts_with("V11") || line.find("Start") != std::string::npos || line.find(" End") != std::string::npos)
        continue;
      // The time begins at column 25: 8 characters of "V11 004,", 6 of the length field with its
      // apostrophe and comma, and 11 of the date with its comma.
      times.push_back(line.substr(25, 8));
    }
    return times;
  }
  // Gives the headers and the start and end lines in file order and passes over the data lines, so
  // that a test can compare the whole sequence without knowing how many data lines lie between.
  std::vector<std::string> Marks(const char* name) {
    std::vector<std::string> marks;
    for (const std::string& line : LogLines(name)) {
      if (line.starts_with("H11")) marks.push_back("header");
      for (const char* mark : {"Discharge Start", "Discharge End", "Recharge Start", "Recharge End"})
        if (line.ends_with(mark)) marks.push_back(mark);
    }
    return marks;
  }
};

TEST_F(ScheduleTest, HourlyStartedAt1240WritesAtEachHalfPast) {
  MakeString(1, 4).vtlBatStringPeriodicLoggingControl = 2;
  Start(12, 40);
  // One pass a minute from 12:40 to 15:10, 151 in all. The start lies after 12:30, so that window
  // is not made up for, and the passes from 13:31 on show that a window already used gives no
  // second line.
  for (int minutes = 12 * 60 + 40; minutes <= 15 * 60 + 10; minutes += 1) PassAt(minutes / 60, minutes % 60, 3);
  EXPECT_EQ(DataTimes("str_01.csv"), (std::vector<std::string>{"13:30:03", "14:30:03"}));
}

TEST_F(ScheduleTest, DailyStringLineAtNoonReArmedAtMidnight) {
  MakeString(1, 4).vtlBatStringPeriodicLoggingControl = 3;
  Start(9, 0);
  // The passes begin at 00:00 of the 14th although Start was at 9:00, so both days go through
  // midnight before their noon. In the noon hour there are passes at 12:00, 12:20 and 12:40, and
  // just the first of them writes.
  for (int day = 14; day <= 15; ++day)
    for (int hour = 0; hour < 24; ++hour)
      for (int minute = 0; minute < 60; minute += 20) PassAt(hour, minute, 4, day);
  EXPECT_EQ(DataTimes("str_01.csv"), (std::vector<std::string>{"12:00:04", "12:00:04"}));
}

TEST_F(ScheduleTest, DailyStringStartedAfterNoonWaitsForTheNextDay) {
  MakeString(1, 4).vtlBatStringPeriodicLoggingControl = 3;
  Start(13, 0);
  // Noon is over at the start, so the eleven passes from 13:00 to 23:00 must not catch up on the
  // missed line.
  for (int hour = 13; hour < 24; ++hour) PassAt(hour, 0, 0);
  EXPECT_TRUE(DataTimes("str_01.csv").empty());
  // The pass at 00:00 on the 15th arms the daily line again, and the loop includes hour 12 so that
  // it can be written.
  for (int hour = 0; hour <= 12; ++hour) PassAt(hour, 0, 0, 15);
  EXPECT_EQ(DataTimes("str_01.csv"), std::vector<std::string>{"12:00:00"});
}

// Pairs a total sensor count with the data line times expected in the first 40 seconds after
// 12:00:00.
struct RhythmCase {
  uint32_t sensors;
  std::vector<std::string> times;
};

class DischargeRhythmTest : public ScheduleTest, public testing::WithParamInterface<RhythmCase> {};

TEST_P(DischargeRhythmTest, DischargeLinesFollowTheSensorCount) {
  cvm().uiTotalBatterySensors = GetParam().sensors;
  VtlBatStringDefinations& string = MakeString(1, 4);
  // Starting ten seconds before the minute, with the string still at rest, puts the whole
  // discharge inside the passes that follow.
  Start(11, 59, 50);
  // Status 2 is a running discharge and 1 is none. The logging control beside it decides whether
  // the schedule writes lines for it: 2 does, 1 does not.
  string.usVtlBatStringDischargeStatus = 2;
  string.vtlBatStringDischargeLoggingControl = 2;
  for (int second = 0; second <= 40; ++second) PassAt(12, 0, second);
  EXPECT_EQ(DataTimes("dis_01.csv"), GetParam().times);
  // However many data lines are written, the header and the start line appear once. There is no
  // end line because the discharge still runs at the last pass.
  EXPECT_EQ(Marks("dis_01.csv"), (std::vector<std::string>{"header", "Discharge Start"}));
}

// 99 and 100 sit on either side of the change: below 100 sensors a line comes every 10 s from
// second 5, from 100 on every 20 s from second 10. The count serves as the case name, so no two
// cases may share one.
INSTANTIATE_TEST_SUITE_P(
    Sensors, DischargeRhythmTest,
    testing::Values(RhythmCase{24, {"12:00:05", "12:00:15", "12:00:25", "12:00:35"}},
                    RhythmCase{99, {"12:00:05", "12:00:15", "12:00:25", "12:00:35"}},
                    RhythmCase{100, {"12:00:10", "12:00:30"}}, RhythmCase{120, {"12:00:10", "12:00:30"}}),
    [](const testing::TestParamInfo<RhythmCase>& info) { return std::to_string(info.param.sensors); });

TEST_F(ScheduleTest, ManualRequestDuringAnUnloggedDischarge) {
  VtlBatStringDefinations& string = MakeString(1, 4);
  Start(12, 0);
  string.usVtlBatStringDischargeStatus = 2;
  string.vtlBatStringDischargeLoggingControl = 1;
  for (int second = 0; second < 20; ++second) PassAt(12, 1, second);
  // A header alone is allowed here, since the file may exist without any line having been written.
  EXPECT_TRUE(LogLines("dis_01.csv").size() <= 1) << "no discharge lines without discharge logging";
  // The request array is indexed by the string number itself, so entry 1 belongs to string 1.
  cvm().logNowString[1] = 1;
  PassAt(12, 1, 21);
  EXPECT_EQ(cvm().logNowString[1], 0);
  const std::vector<std::string> lines = LogLines("dis_01.csv");
  // The three lines are the header, a start line and the requested data line. The request writes
  // the start line itself because the schedule had not opened this discharge in the log.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[1].ends_with("Discharge Start"));
  EXPECT_NE(lines[2].find(",Man,1,"), std::string::npos) << lines[2];
  // The string still discharges, but its discharge logging is off, so the next pass closes the
  // section that the manual request had opened.
  PassAt(12, 1, 22);
  EXPECT_EQ(Marks("dis_01.csv"), (std::vector<std::string>{"header", "Discharge Start", "Discharge End"}));
}

TEST_F(ScheduleTest, DischargeThenRechargeInANewFileInOrder) {
  VtlBatStringDefinations& string = MakeString(1, 4);
  // The recharge log time is in minutes. With 2, a recharge that begins at 12:01:30 is over at
  // 12:03:30, inside the passes below.
  string.usVtlBatStringMaxRechargeLogTime = 2;
  Start(12, 0);
  string.usVtlBatStringDischargeStatus = 2;
  string.vtlBatStringDischargeLoggingControl = 2;
  for (int second = 0; second < 30; ++second) PassAt(12, 1, second);
  string.usVtlBatStringDischargeStatus = 1;
  // A single pass that sees the status go back to 1 ends the discharge and begins the recharge:
  // the recharge status becomes 2 and the system-wide value is set.
  PassAt(12, 1, 30);
  EXPECT_EQ(cvm().uiRecharge, 1u);
  EXPECT_EQ(string.usVtlBatStringRechargeStatus, 2);
  // The seconds run past 59 and are split into minute and second: 90 becomes 12:02:30 and the
  // last, 179, becomes 12:03:59, almost half a minute after the recharge has ended.
  for (int second = 31; second < 60 * 3; ++second) PassAt(12, 1 + second / 60, second % 60);
  EXPECT_EQ(cvm().uiRecharge, 0u);
  EXPECT_EQ(string.usVtlBatStringRechargeStatus, 1);
  EXPECT_EQ(Marks("dis_01.csv"), (std::vector<std::string>{"header", "Discharge Start", "Discharge End",
                                                           "Recharge Start", "Recharge End"}));
  const std::vector<std::string> lines = LogLines("dis_01.csv");
  int recharge = 0;
  // The commas on both sides tie the match to the status field of a data line, so the "Recharge
  // Start" and "Recharge End" lines are not counted.
  for (const std::string& line : lines) recharge += line.find(",Recharge (Post Discharge Time),") != std::string::npos;
  // Two minutes of recharge lines every 10 s, and the last one at its end.
  EXPECT_GE(recharge, 12);
  EXPECT_LE(recharge, 13);
}

TEST_F(ScheduleTest, RechargeLogTimeAboveTheLimitIsStoredBackAs5760) {
  VtlBatStringDefinations& string = MakeString(1, 4);
  string.usVtlBatStringMaxRechargeLogTime = 7000;
  Start(12, 0);
  string.usVtlBatStringDischargeStatus = 2;
  string.vtlBatStringDischargeLoggingControl = 2;
  for (int second = 0; second <= 5; ++second) PassAt(12, 0, second);
  string.usVtlBatStringDischargeStatus = 1;
  PassAt(12, 0, 6);
  // The limit is written into the string's own field, not just applied to the running recharge. In
  // minutes, 5760 is four days.
  EXPECT_EQ(string.usVtlBatStringMaxRechargeLogTime, 5760);
  EXPECT_EQ(string.usVtlBatStringRechargeStatus, 2);
}

TEST_F(ScheduleTest, NewDischargeEndsARechargeThatStillRuns) {
  VtlBatStringDefinations& string = MakeString(1, 4);
  // An hour is far longer than this test runs, so a recharge end found below can come from the new
  // discharge and not from the time running out.
  string.usVtlBatStringMaxRechargeLogTime = 60;
  Start(12, 0);
  string.usVtlBatStringDischargeStatus = 2;
  string.vtlBatStringDischargeLoggingControl = 2;
  for (int second = 0; second <= 5; ++second) PassAt(12, 0, second);
  string.usVtlBatStringDischargeStatus = 1;
  for (int second = 6; second < 20; ++second) PassAt(12, 0, second);
  string.usVtlBatStringDischargeStatus = 2;
  // The clock goes from second 19 straight to 25, which is a writing second for 24 sensors. The
  // running recharge has to be closed before the new start line is written, or the two sections
  // would overlap in the file.
  for (int second = 25; second <= 40; ++second) PassAt(12, 0, second);
  EXPECT_EQ(string.usVtlBatStringRechargeStatus, 1);
  EXPECT_EQ(Marks("dis_01.csv"), (std::vector<std::string>{"header", "Discharge Start", "Discharge End",
                                                           "Recharge Start", "Recharge End", "Discharge Start"}));
  // The recharge after the second discharge is marked as the first was.
  string.usVtlBatStringDischargeStatus = 1;
  for (int second = 41; second <= 59; ++second) PassAt(12, 0, second);
  EXPECT_EQ(Marks("dis_01.csv"),
            (std::vector<std::string>{"header", "Discharge Start", "Discharge End", "Recharge Start", "Recharge End",
                                      "Discharge Start", "Discharge End", "Recharge Start"}));
}

TEST_F(ScheduleTest, JarCountChangedWhileStoppedGetsNewHeadersAtTheEnd) {
  MakeString(3, 24);
  Start(12, 0);
  // Puts the 24-jar header and one data line into the periodic log, so that the file has content
  // which the later header must follow and not replace.
  ASSERT_EQ(LogStringData(3, TimeText(12, 0, 1).c_str(), 1), 0);
  // gn5log stops; the string grows to 26 jars; gn5log starts again.
  ResetLogDescriptors();
  // The descriptors and the schedule forget their state while the files stay on the drive. The old
  // jar count can therefore be learned just by reading the file.
  ResetSchedule();
  MakeString(3, 26);
  Start(12, 10);
  cvm().usVoltarisInitComplete = kVoltarisInitComplete;
  cvm().discovering = 0;
  DebugQueue();
  // One string's flag per check, one check every fourth pass: strings 1 and
  // 2 (absent) take the first two checks.
  for (int pass = 0; pass < 9; ++pass) PassAt(12, 10, pass);
  for (const char* name : {"str_03.csv", "dis_03.csv"}) {
    const std::vector<std::string> lines = LogLines(name);
    ASSERT_FALSE(lines.empty()) << name;
    // The old header stays at the front and the new one is appended, so a reader must take the
    // last header before a line as the one that describes it.
    EXPECT_TRUE(lines.back().starts_with("H11 026 Jars,")) << name << ": " << lines.back();
    EXPECT_TRUE(lines.front().starts_with("H11 024 Jars,")) << name;
  }
  const std::vector<std::string> debug = DebugQueue();
  EXPECT_NE(std::find(debug.begin(), debug.end(), "gn5log,Update string discharge log file header, '/MA12AB0C/dis_03.csv'"),
            debug.end());
}

TEST_F(ScheduleTest, HeaderChecksWaitForTheSystemAndForNoDischarge) {
  MakeString(3, 24);
  Start(12, 0);
  ResetLogDescriptors();
  MakeString(3, 26);
  Start(12, 10);
  cvm().usVoltarisInitComplete = 0;
  PassAt(12, 10, 0);
  EXPECT_TRUE(LogLines("str_03.csv").back().starts_with("H11 024")) << "before 55";
  cvm().usVoltarisInitComplete = kVoltarisInitComplete;
  cvm().cDischarge = 1;
  // Every fourth pass checks one string: 28 passes would reach all six.
  for (int pass = 0; pass < 28; ++pass) PassAt(12, 10, 1 + pass);
  EXPECT_TRUE(LogLines("str_03.csv").back().starts_with("H11 024")) << "during a discharge";
  cvm().cDischarge = 0;
  // Twelve passes hold three checks, so string 3 has to come up among the first three once the
  // discharge is over.
  for (int pass = 0; pass < 12; ++pass) PassAt(12, 10, 30 + pass);
  EXPECT_TRUE(LogLines("str_03.csv").back().starts_with("H11 026"));
}

// A port without sensors has a string of no jars: no file of it is made,
// neither at start, nor by its schedule, a manual request, a discharge or a
// header check, until it has jars.
TEST_F(ScheduleTest, AStringWithoutJarsGetsNoFilesUntilItHasJars) {
  // String 1 has jars and serves as the control: its files must appear, which shows that the
  // missing files of string 3 are not due to the drive or the start.
  MakeString(1, 4);
  VtlBatStringDefinations& empty = MakeString(3, 0);
  empty.vtlBatStringPeriodicLoggingControl = 2;
  empty.vtlBatStringDischargeLoggingControl = 2;
  Start(12, 20);
  cvm().usVoltarisInitComplete = kVoltarisInitComplete;
  cvm().discovering = 0;
  cvm().logNowString[3] = 1;
  // The start was at 12:20 and these passes are at 12:35, so the half-past window is due together
  // with the manual request.
  for (int second = 0; second < 20; ++second) PassAt(12, 35, second);
  empty.usVtlBatStringDischargeStatus = 2;
  for (int second = 20; second < 40; ++second) PassAt(12, 35, second);
  empty.usVtlBatStringDischargeStatus = 1;
  for (int second = 40; second < 50; ++second) PassAt(12, 35, second);
  EXPECT_TRUE(PathExists(Local(std::string(kControllerFolder) + "/str_01.csv")));
  EXPECT_TRUE(PathExists(Local(std::string(kControllerFolder) + "/dis_01.csv")));
  for (const char* name : {"/str_03.csv", "/dis_03.csv"})
    EXPECT_FALSE(PathExists(Local(std::string(kControllerFolder) + name))) << name;
  EXPECT_EQ(cvm().logNowString[3], 0) << "the request was served: nothing to write";

  // Once the string has jars, the same kind of request makes the file. Its two lines are the
  // header and the manual line, so no periodic line held back earlier is added.
  MakeString(3, 2);
  cvm().logNowString[3] = 1;
  PassAt(12, 36, 0);
  const std::vector<std::string> lines = LogLines("str_03.csv");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("H11 002 Jars,")) << lines[0];
  EXPECT_EQ(Fields(lines[1])[4], "Man");
}

TEST_F(ScheduleTest, NothingForStringsUntilTheSensorProgramKnowsThem) {
  MakeString(1, 4).vtlBatStringPeriodicLoggingControl = 2;
  cvm().usStringsInitialized = 0;
  Start(12, 20);
  // The passes at 12:25 and 12:35 lie on either side of the half-past window, which would give a
  // line if the strings were known.
  PassAt(12, 25, 0);
  PassAt(12, 35, 0);
  cvm().logNowString[1] = 1;
  PassAt(12, 36, 0);
  EXPECT_TRUE(DataTimes("str_01.csv").empty());
  // Unlike the request for a string without jars, which is cleared, this one has to stay set so
  // that it can be served later.
  EXPECT_EQ(cvm().logNowString[1], 1) << "the request waits";
}

}  // namespace
