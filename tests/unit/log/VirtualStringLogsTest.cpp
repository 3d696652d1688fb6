// Virtual-string logs: combined strings A to C with their included strings,
// split substrings with their own jar columns, battery packs, and headers
// on every new file.
#include <cstring>

#include "LogFixture.h"
#include "VirtualStrings.h"

namespace {

// Counts the lines beginning with V11. Start and end lines begin so too, so on a discharge log
// they would be included.
int DataLines(const std::vector<std::string>& lines) {
  int n = 0;
  for (const std::string& line : lines) n += line.starts_with("V11");
  return n;
}

class VirtualStringLogsTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    if (IsSkipped()) return;
    AttachDrive();
    // Both marks are set before any test calls Start, because the strings and the virtual strings
    // each have their own mark of being ready.
    cvm().usStringsInitialized = kStringsInitialized;
    cvm().virtualStringsInitialized = 1;
  }
  // Leaves the clock as it is. A test that depends on the hour of the start has to set the clock
  // before it calls this.
  void Start() {
    UpdateFlashDriveStatus();
    LoggingSystemInit();
  }
  void PassAt(int hour, int minute, int second, int day = 14) {
    FakeLogClock::Set(hour, minute, second, day);
    FakeLogClock::ms = static_cast<uint32_t>(((day * 24 + hour) * 60 + minute) * 60 + second) * 1000u;
    LoggingSystemTask();
  }
  // Finds the entry by its entity number, which is 1 for combined string A and 101 or 102 for the
  // halves of string 1. It must have been created before. The reference goes into the shared
  // table, so a test's changes are seen by the log functions.
  VtlBatVirtualStringDefinations& VirtualString(uint16_t indexNumber) {
    const uint16_t key[3] = {indexNumber, 0, 0};
    const uint16_t row = EntityFind(ptrVtlBatVirtualStringIndex, key);
    EXPECT_NE(row, kNoRow);
    return ptrVtlBatVirtualStringObjects[row];
  }
  // Combined virtual string A of strings 1 and 2, 24 jars each.
  VtlBatVirtualStringDefinations& MakeCombinedA() {
    // Mode 2 combines whole strings into a virtual string, and mode 3 used further down splits one
    // string into several.
    site().ucVtlBatEnableVirtualStrings = 2;
    // The value 1 makes each string a part of virtual string A, which is then created by its
    // letter's character code, 65, and found under entity 1.
    for (uint16_t n : {1, 2}) MakeString(n, 24).ucVtlBatStringVirtualString = 1;
    EXPECT_NE(CreateVirtualString(65), kNoRow);
    VtlBatVirtualStringDefinations& a = VirtualString(1);
    // The total of the two strings, 24 + 24. The log's header takes its jar count from here, while
    // the +J titles come from the included strings.
    a.usVtlBatVirtualStringJars = 48;
    a.usVtlBatVirtualStringVoltage = 1086;
    a.usVtlBatVirtualStringDischargeStatus = 1;
    a.usVtlBatVirtualStringSensorComStatus = 1;
    return a;
  }
  // Split string 1 (24 jars) into two substrings of 12: entities 101, 102.
  void MakeSplitString1() {
    site().ucVtlBatEnableVirtualStrings = 3;
    VtlBatStringDefinations& string = MakeString(1, 24);
    // Two substrings of 12 jars cover the 24 jars of the parent, jars 1 to 12 in the first and 13
    // to 24 in the second.
    string.ucVtlBatStringSubStringsPerString = 2;
    string.ucVtlBatStringJarsPerSubString = 12;
    string.usVtlBatStringReconfigureSplitStrings = 1;
    ASSERT_NE(CreateSplitVirtualStrings(1), kNoRow);
    for (uint16_t entity : {101, 102}) {
      VtlBatVirtualStringDefinations& substring = VirtualString(entity);
      substring.usVtlBatVirtualStringJars = 12;
      substring.usVtlBatVirtualStringVoltage = 543;
      substring.usVtlBatVirtualStringDischargeStatus = 1;
    }
  }
};

TEST_F(VirtualStringLogsTest, CombinedHeaderNamesTheIncludedStringsJars) {
  MakeCombinedA().ucVtlBatVirtualStringPeriodicLoggingControl = 2;
  Start();
  const std::vector<std::string> lines = LogLines("vs_a.csv");
  ASSERT_EQ(lines.size(), 1u);
  // A combined string has no column for each jar. In their place stands one title for each
  // included string, with the range its jars take in the combined count: 1 to 24 for string 1 and
  // 25 to 48 for string 2.
  EXPECT_EQ(lines[0],
            "H11 048 Jars,Length,Date,Time,A/M,String,String Name,String V,Discharge Stat,Float I,Discharge I,"
            "Ripple I,Jar Delta V,Sensor Com,+J  1- 24 S1,+J 25- 48 S2");
}

TEST_F(VirtualStringLogsTest, EachCombinedLineIsFollowedByItsStringsLines) {
  // The periodic control is set on the combined string and not by this test on strings 1 and 2, so
  // the lines in their files come from being part of A.
  MakeCombinedA().ucVtlBatVirtualStringPeriodicLoggingControl = 2;
  Start();
  for (int minute = 0; minute < 60; minute += 5) PassAt(12, minute, 0);
  PassAt(13, 0, 0);
  PassAt(13, 30, 0);
  // The passes reach 12:30 and 13:30, one line for each of these windows.
  EXPECT_EQ(DataLines(LogLines("vs_a.csv")), 2);
  EXPECT_EQ(DataLines(LogLines("str_01.csv")), 2);
  EXPECT_EQ(DataLines(LogLines("str_02.csv")), 2);
  const std::vector<std::string> fields = Fields(LogLines("vs_a.csv").back());
  EXPECT_EQ(fields[0], "V11 048");
  EXPECT_EQ(fields[5], "A");
  EXPECT_EQ(fields.size(), 14u) << "no fields under the +J titles";
  // The two virtual-string lines account for the whole 2000 ms, so the lines of the included
  // strings add no wait of their own.
  EXPECT_EQ(FakeLogClock::slept, 2000u) << "one second after each virtual-string line";
}

// A virtual string's daily line comes in the noon hour, its latch re-armed
// from 13:00: started in the morning, its first line is at noon the next day,
// and one a day after that.
TEST_F(VirtualStringLogsTest, DailyVirtualStringLineOnlyInTheNoonHour) {
  MakeSplitString1();
  VirtualString(101).ucVtlBatVirtualStringPeriodicLoggingControl = 3;
  FakeLogClock::Set(9, 0, 0);
  Start();
  // The first day begins at 9, the hour of the start, so the clock does not run backwards. It
  // passes noon on the 14th without a line, and the later passes on that day arm the latch for the
  // 15th.
  for (int day = 14; day <= 16; ++day)
    for (int hour = day == 14 ? 9 : 0; hour < 24; ++hour)
      for (int minute = 0; minute < 60; minute += 20) PassAt(hour, minute, 4, day);
  std::vector<std::string> times;
  // Date and time are taken together, 10 + 1 + 8 characters from column 14, so that the result
  // shows which day a line belongs to.
  for (const std::string& line : LogLines("vs_101.csv"))
    if (line.starts_with("V11")) times.push_back(line.substr(14, 19));
  EXPECT_EQ(times, (std::vector<std::string>{"03/15/2024,12:00:04", "03/16/2024,12:00:04"}));
}

// In split mode a string that stands in a virtual string has no lines of
// its own.
TEST_F(VirtualStringLogsTest, InSplitModeAStringOfAVirtualStringHasNoLinesOfItsOwn) {
  MakeSplitString1();
  VtlBatStringDefinations& string = *vstrings::StringAt(vstrings::StringRow(1));
  string.ucVtlBatStringVirtualString = 1;
  // Hourly logging is on and the passes cover 12:30 and 13:30, so without the rule for split mode
  // this string would have two lines.
  string.vtlBatStringPeriodicLoggingControl = 2;
  Start();
  for (int minute = 0; minute < 60; minute += 10) PassAt(12, minute, 0);
  PassAt(13, 0, 0);
  PassAt(13, 30, 0);
  EXPECT_EQ(DataLines(LogLines("str_01.csv")), 0);
}

TEST_F(VirtualStringLogsTest, SplitSubstringHasItsOwnFilesAndJarColumns) {
  MakeSplitString1();
  Start();
  // Descriptors are numbered in order of the substrings, so entity 102 is number 2. The log
  // functions below take this number and not the entity.
  ASSERT_EQ(VirtualStringFileSpecs[2].usEntityID, 102);
  EXPECT_TRUE(PathExists(Local(std::string(kControllerFolder) + "/vs_102.csv")));
  EXPECT_TRUE(PathExists(Local(std::string(kControllerFolder) + "/vsd_102.csv")));
  const std::string header = LogLines("vs_102.csv")[0];
  EXPECT_TRUE(header.starts_with("H11 012 Jars,")) << header;
  // The block of voltages has to end at jar 12, directly followed by jar 1 of the next block. The
  // columns are numbered within the substring and not as in the parent.
  EXPECT_NE(header.find(",Jar 12 V,Jar  1 S(Cell),"), std::string::npos);
  EXPECT_TRUE(header.ends_with(",Jar 12 T"));
  // As with whole strings, the discharge log leaves out the S(Cell) block.
  EXPECT_EQ(LogLines("vsd_102.csv")[0].find("S(Cell)"), std::string::npos);
  ASSERT_EQ(LogVirtualStringData(2, TimeText(12, 0, 0).c_str(), 1), 0);
  const std::vector<std::string> fields = Fields(LogLines("vs_102.csv").back());
  // The String field holds the parent and the substring, here string 1, part 2.
  EXPECT_EQ(fields[5], "1.2");
  ASSERT_EQ(fields.size(), 14u + 3 * 12);
  EXPECT_EQ(fields[14], "12.013") << "jar 1 of substring 2 is the parent's jar 13";
}

// A virtual-string name set through the pages may hold anything: its line
// stays one line with every field in its column.
TEST_F(VirtualStringLogsTest, NameWithALineBreakStaysInItsField) {
  MakeSplitString1();
  VtlBatVirtualStringDefinations& substring = VirtualString(101);
  const char name[] = "Sub1\r\nV11,FAKE";
  static_assert(sizeof name <= sizeof substring.ucVtlBatVirtualStringName);
  // The size of the array includes the terminating zero, so 15 bytes are copied and the name ends
  // where the test text does.
  std::memcpy(substring.ucVtlBatVirtualStringName, name, sizeof name);
  Start();
  ASSERT_EQ(LogVirtualStringData(1, TimeText(12, 0, 0).c_str(), 1), 0);
  const std::vector<std::string> lines = LogLines("vs_101.csv");
  ASSERT_EQ(lines.size(), 2u);
  const std::vector<std::string> fields = Fields(lines[1]);
  EXPECT_EQ(fields.size(), 14u + 3 * 12);
  EXPECT_EQ(fields[6], "Sub1  V11 FAKE");
  EXPECT_EQ(std::stoul(lines[1].substr(9, 4)), lines[1].size() + 2);
}

TEST_F(VirtualStringLogsTest, BatteryPackAddsRemainingCapacityAndStateOfCharge) {
  MakeSplitString1();
  VtlBatVirtualStringDefinations& pack = VirtualString(101);
  // The type has to be set before Start, because the header written there already needs the two
  // extra titles.
  pack.usVtlBatVirtualStringType = 4;
  pack.usVtlBatVirtualStringRemaingCapacity = 1005;
  pack.usVtlBatVirtualStringStateOfCharge = 850;
  Start();
  EXPECT_TRUE(LogLines("vs_101.csv")[0].ends_with(",Jar 12 T,Remaining Ah,SOC %"));
  ASSERT_EQ(LogVirtualStringData(1, TimeText(12, 0, 0).c_str(), 0), 0);
  // The capacity 1005 prints with one decimal as 100.5, and the state of charge 850 with two as
  // 8.50.
  EXPECT_TRUE(LogLines("vs_101.csv").back().ends_with(",100.5,8.50"));
}

TEST_F(VirtualStringLogsTest, SplitLogWithTheRightHeaderGetsNoNewOneAtStart) {
  MakeSplitString1();
  Start();
  ResetLogDescriptors();
  // Clearing this mark lets the second start go through the split logs again. The files were kept,
  // so the header already there has to be recognised for the file to stay at one line.
  cvm().usSplitVirtualStringLoggingInitialized = 0;
  Start();
  EXPECT_EQ(LogLines("vs_101.csv").size(), 1u);
  // The file says 012 and the string now has 11 jars, so the next start must append a new header.
  VirtualString(101).usVtlBatVirtualStringJars = 11;
  ResetLogDescriptors();
  Start();
  EXPECT_TRUE(LogLines("vs_101.csv").back().starts_with("H11 011 Jars,"));
}

TEST_F(VirtualStringLogsTest, NewFileGetsItsHeaderBeforeItsFirstLine) {
  MakeSplitString1();
  Start();
  // The file goes (deleted, or another drive); the descriptor still says
  // its header was written.
  unlink(Local(std::string(kControllerFolder) + "/vs_101.csv").c_str());
  unlink(Local(std::string(kControllerFolder) + "/vsd_101.csv").c_str());
  VirtualString(101).usVtlBatVirtualStringDischargeStatus = 2;
  ASSERT_EQ(LogVirtualStringData(1, TimeText(12, 0, 0).c_str(), 1), 0);
  ASSERT_EQ(LogVirtualStringDischarge(1, TimeText(12, 0, 1).c_str(), 1), 0);
  EXPECT_TRUE(LogLines("vs_101.csv")[0].starts_with("H11 012 Jars,"));
  const std::vector<std::string> discharge = LogLines("vsd_101.csv");
  // Header, start line and data line, in this order. The header has to come from looking at the
  // new file, since the descriptor would say that none is needed.
  ASSERT_EQ(discharge.size(), 3u);
  EXPECT_TRUE(discharge[0].starts_with("H11 012 Jars,"));
  EXPECT_TRUE(discharge[1].ends_with("Discharge Start"));
}

TEST_F(VirtualStringLogsTest, ArchivedCombinedLogStartsAgainWithItsHeader) {
  MakeCombinedA().ucVtlBatVirtualStringPeriodicLoggingControl = 2;
  Start();
  ASSERT_EQ(LogVirtualStringData(1, TimeText(12, 0, 0).c_str(), 1), 0);
  // The limit is low enough for a header and one line to exceed it, so the log is moved to the
  // archive at once.
  SetArchiveSizeLimit(100);
  ArchiveLogFiles();
  EXPECT_TRUE(PathExists(Local(std::string(kControllerFolder) + "/archive/vs_a.arc01")));
  const std::vector<std::string> lines = LogLines("vs_a.csv");
  // The archiving itself writes the header into the new file, without waiting for the next data
  // line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("H11 048 Jars,"));
}

TEST_F(VirtualStringLogsTest, ManualCombinedRequestIsServedAndCleared) {
  MakeCombinedA();
  Start();
  const uint16_t key[3] = {1, 0, 0};
  const uint16_t row = EntityFind(ptrVtlBatVirtualStringIndex, key);
  // These requests are indexed by the row in the virtual-string table, whereas those for plain
  // strings go by string number. The row is therefore looked up first.
  cvm().logNowVirtualString[row] = 1;
  PassAt(9, 0, 0);
  EXPECT_EQ(cvm().logNowVirtualString[row], 0);
  EXPECT_NE(LogLines("vs_a.csv").back().find(",Man,A,"), std::string::npos);
  // No periodic logging is set, so the line in string 1's file can come just from the request for
  // the combined string.
  EXPECT_EQ(DataLines(LogLines("str_01.csv")), 1);
}

}  // namespace
