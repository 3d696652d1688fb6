// The string logs str_NN and dis_NN: headers, lines, start and end lines,
// and the header scan they are kept up to date by.
#include <fcntl.h>

#include "LogFixture.h"

namespace {

// These tests call the log functions directly, without the schedule. The initialisation runs
// before a test has made its strings, so a string's file and its header appear with the first call
// that writes to it.
class StringLogsTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    if (IsSkipped()) return;
    AttachDrive();
    UpdateFlashDriveStatus();
    LoggingSystemInit();
  }
};

TEST_F(StringLogsTest, DataLineOfMainBankBeginsAsTheExampleShows) {
  MakeString(2, 24, "Main Bank");
  // The last argument chooses the A/M field: 0 gives "Auto" and 1 gives "Man".
  ASSERT_EQ(LogStringData(2, TimeText(12, 0, 5).c_str(), 0), 0);
  const std::vector<std::string> lines = LogLines("str_02.csv");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("H11 024 Jars,Length,Date,Time,A/M,String,String Name,String V,Discharge Stat,Float I,"
                           "Discharge I,Ripple I,Jar Delta V,Sensor Com,Jar  1 V,", 0),
            0u)
      << lines[0];
  const std::string line = lines[1];
  EXPECT_EQ(line.substr(0, 8), "V11 024,");
  // The comparison starts at column 14, behind the length field, which is checked separately at
  // the end. The jar values follow in three blocks of 24: voltages, then S(Cell) values, then
  // temperatures.
  EXPECT_EQ(line.substr(14), "03/14/2024,12:00:05,Auto,2,Main Bank,54.3,Normal,0.125,0,0.4,0.031,Normal,12.001,"
                             "12.002,12.003,12.004,12.005,12.006,12.007,12.008,12.009,12.010,12.011,12.012,12.013,"
                             "12.014,12.015,12.016,12.017,12.018,12.019,12.020,12.021,12.022,12.023,12.024,1001,1002,"
                             "1003,1004,1005,1006,1007,1008,1009,1010,1011,1012,1013,1014,1015,1016,1017,1018,1019,"
                             "1020,1021,1022,1023,1024,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,"
                             "42,43,44");
  // The four digits after the apostrophe count the whole line with its carriage return and line
  // feed, which LogLines has removed, hence the 2.
  EXPECT_EQ(std::stoul(line.substr(9, 4)), line.size() + 2);
}

// A name set through the pages may hold anything: its line stays one line
// with every field in its column.
TEST_F(StringLogsTest, NameWithALineBreakStaysInItsField) {
  MakeString(2, 4, "Bank1\r\nV11,FAKE");
  ASSERT_EQ(LogStringData(2, TimeText(12, 0, 5).c_str(), 1), 0);
  const std::vector<std::string> lines = LogLines("str_02.csv");
  ASSERT_EQ(lines.size(), 2u);
  const std::vector<std::string> fields = Fields(lines[1]);
  EXPECT_EQ(fields.size(), 14u + 3 * 4);
  // Carriage return, line feed and comma each become one space, which gives two spaces after
  // "Bank1" and one before "FAKE". A comma left in place would add a field and move the later ones
  // off their titles.
  EXPECT_EQ(fields[6], "Bank1  V11 FAKE");
  EXPECT_EQ(std::stoul(lines[1].substr(9, 4)), lines[1].size() + 2);
}

TEST_F(StringLogsTest, HeaderOfTwoJarsTitlesEveryColumn) {
  MakeString(1, 2);
  ASSERT_EQ(LogStringData(1, TimeText(12, 0, 5).c_str(), 1), 0);
  // Two jars give 14 fixed titles and 3 blocks of 2, 20 in all. The jar number is padded to two
  // places, so "Jar  1" has two spaces.
  EXPECT_EQ(LogLines("str_01.csv")[0],
            "H11 002 Jars,Length,Date,Time,A/M,String,String Name,String V,Discharge Stat,Float I,Discharge I,Ripple I,"
            "Jar Delta V,Sensor Com,Jar  1 V,Jar  2 V,Jar  1 S(Cell),Jar  2 S(Cell),Jar  1 T,Jar  2 T");
  EXPECT_EQ(Fields(LogLines("str_01.csv")[1])[4], "Man");
}

TEST_F(StringLogsTest, JarWithoutRowLeavesOneEmptyFieldInEachBlock) {
  MakeString(1, 24);
  const uint16_t key[3] = {1, 3, 0};
  // The jar's row stays in the index but is marked out of service, which the line must treat like
  // a jar that is not there.
  IndexRowAt(ptrVtlBatBatteryIndex, FindTheIndexRow(ptrVtlBatBatteryIndex, key))->eRowStatus = RowStatus::notInService;
  ASSERT_EQ(LogStringData(1, TimeText(12, 0, 5).c_str(), 0), 0);
  const std::vector<std::string> fields = Fields(LogLines("str_01.csv")[1]);
  // 14 fields before the jar blocks: V11 to Sensor Com.
  ASSERT_EQ(fields.size(), 14u + 3 * 24);
  // Jar 3 is the third field of each block, so it falls on fields 16, 40 and 64. They stay as
  // empty fields, and jar 4 keeps its place at 17.
  EXPECT_EQ(fields[14 + 2], "");
  EXPECT_EQ(fields[14 + 24 + 2], "");
  EXPECT_EQ(fields[14 + 48 + 2], "");
  EXPECT_EQ(fields[14 + 3], "12.004");
}

TEST_F(StringLogsTest, NoReadingsPrintAsTheirColumnsSay) {
  VtlBatStringDefinations& string = MakeString(1, 2);
  string.usVtlBatStringVoltage = 0;
  // The stored current is in thousandths, so -125 has to print as -0.125 with the sign kept
  // although the whole part is 0.
  string.sVtlBatStringFloatCurrent = -125;
  const uint16_t key[3] = {1, 1, 0};
  ptrVtlBatBatteryObjects[FindTheIndexRow(ptrVtlBatBatteryIndex, key)].usVtlBatJarVoltageHiRes = 32100;
  // A jar below freezing keeps its sign.
  const uint16_t second[3] = {1, 2, 0};
  ptrVtlBatBatteryObjects[FindTheIndexRow(ptrVtlBatBatteryIndex, second)].sVtlBatJarTemperature = -5;
  ASSERT_EQ(LogStringData(1, TimeText(12, 0, 5).c_str(), 0), 0);
  const std::vector<std::string> fields = Fields(LogLines("str_01.csv")[1]);
  EXPECT_EQ(fields[7], "0");
  EXPECT_EQ(fields[9], "-0.125");
  // A string voltage of 0 prints as "0", while the jar code 32100 prints as "na" and not as
  // 32.100.
  EXPECT_EQ(fields[14], "na");
  ASSERT_EQ(fields.size(), 14u + 3 * 2);
  // With two jars the blocks start at 14, 16 and 18, so the temperatures are fields 18 and 19.
  EXPECT_EQ(fields[14 + 4], "21");
  EXPECT_EQ(fields[14 + 5], "-5");
}

// A line may fill the 2000-byte buffer up to 1899 bytes, leaving more than
// 100 free; at 1900 it is abandoned and the descriptor is free again.
TEST_F(StringLogsTest, ALineMayUseTheBufferUpToItsLastHundredAndOneBytes) {
  FileSpec& spec = StringFileSpecs[1];
  // The descriptor is set to loading first, so that its release at 1900 can be told from a state
  // it already had.
  spec.eStatus = FileStatus::loading;
  EXPECT_EQ(CheckBufferLength(&spec, spec.cPtrBuffer + 1899), 0);
  EXPECT_EQ(spec.eStatus, FileStatus::loading);
  EXPECT_EQ(CheckBufferLength(&spec, spec.cPtrBuffer + 1900), 1);
  EXPECT_EQ(spec.eStatus, FileStatus::available);
}

TEST_F(StringLogsTest, NewDischargeLogGetsHeaderThenStartThenLine) {
  VtlBatStringDefinations& string = MakeString(1, 4);
  string.usVtlBatStringDischargeStatus = 2;
  // How the discharge was detected goes into the status text: with 3 the line says "Discharge
  // (Simulated)".
  string.ucVtlBatStringDischargeDetectedBy = 3;
  ASSERT_EQ(LogStringDischarge(1, TimeText(12, 0, 5).c_str(), 0), 0);
  const std::vector<std::string> lines = LogLines("dis_01.csv");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "H11 004 Jars,Length,Date,Time,A/M,String,String Name,String V,Discharge Stat,Discharge I,Jar Delta V,"
            "Sensor Com,Jar  1 V,Jar  2 V,Jar  3 V,Jar  4 V,Jar  1 T,Jar  2 T,Jar  3 T,Jar  4 T");
  // The length adds up as 8 for the version and jars, 6 for the length field, 11 for the date, 9
  // for the time, 15 for the text and 2 for the line break: 51.
  EXPECT_EQ(lines[1], "V11 004,'0051,03/14/2024,12:00:05,Discharge Start");
  EXPECT_EQ(Fields(lines[2])[8], "Discharge (Simulated)");
  // This mark in the descriptor is what keeps the second call from writing another start line.
  // That call adds just its data line, the fourth line of the file.
  EXPECT_EQ(StringDischargeFileSpecs[1].usDisStatus, 1);
  ASSERT_EQ(LogStringDischarge(1, TimeText(12, 0, 15).c_str(), 0), 0);
  EXPECT_EQ(LogLines("dis_01.csv").size(), 4u) << "no second start line";
}

TEST_F(StringLogsTest, FileWithContentGetsNoHeaderAtCreation) {
  MakeString(3, 4);
  const std::string path = Local(std::string(kControllerFolder) + "/str_03.csv");
  // The content has no header on purpose: creation must go by whether the file is empty, not by
  // what is in it.
  std::ofstream(path, std::ios::binary) << "V11,'0035,03/14/2024,09:00:00,x,y\r\n";
  ASSERT_EQ(CreateStringFile(&StringFileSpecs[3]), 0);
  EXPECT_EQ(LogLines("str_03.csv").size(), 1u);
  EXPECT_EQ(StringFileSpecs[3].eStatus, FileStatus::available);
}

TEST_F(StringLogsTest, StartLineOnALogOfAnotherKindIsRefused) {
  MakeString(1, 4);
  StringFileSpecs[1].eStatus = FileStatus::available;
  // The periodic log's descriptor is passed where a discharge log is needed. The refusal must
  // leave it available, or the string's next periodic line could not use it.
  EXPECT_EQ(WriteDischargeLogStartOrEnd(&StringFileSpecs[1], 1, TimeText(1, 2, 3).c_str(), kStartCode, 0),
            kLogNotDischargeLog);
  EXPECT_EQ(StringFileSpecs[1].eStatus, FileStatus::available);
}

// ------------------------------------------------------------ header scan

struct ScanCase {
  const char* name;
  std::string content;
  // The jar count of the last header in the content, or 0 if there is none.
  uint16_t jars;
};

// Builds a shortened header with the jar count as three digits at bytes 4 to 6, and a line break
// at its end. The text is 42 bytes long for a three-digit count, so it fits the buffer.
std::string Header(int jars) {
  char text[64];
  std::snprintf(text, sizeof text, "H11 %03d Jars,Length,Date,Time,A/M,String\r\n", jars);
  return text;
}

TEST_F(StringLogsTest, HeaderScanFindsTheLastHeader) {
  const std::string data = "V11 024,'0035,03/14/2024,09:00:00,Auto,1\r\n";
  // Fills up to byte 1995. After the line break the header begins at 1997, so "H11" ends the first
  // 2000-byte piece and the jar count opens the next. A scan that looked at the pieces one by one
  // would miss it.
  const std::string filler(1995 - data.size(), 'x');
  const ScanCase cases[] = {
      {"only header, first line", Header(24), 24},
      {"header after a line", data + Header(24) + data, 24},
      {"several headers", Header(24) + data + Header(26) + data + Header(12) + data, 12},
      {"empty file", "", 0},
      {"no header", data + data, 0},
      // The line break falls at byte 1995, the jar count at 2001: split
      // between the first 2000-byte piece and the next.
      {"split across the piece boundary", data + filler + "\r\n" + Header(26).substr(0) + data, 26},
      {"header starting at byte 2000", std::string(1998, 'y') + "\r\n" + Header(33), 33},
      {"header deep in a long file", std::string(7000, 'z') + "\r\n" + Header(17) + std::string(5000, 'w'), 17},
  };
  for (const ScanCase& c : cases) {
    const std::string path = Local(std::string(kControllerFolder) + "/str_04.csv");
    // Truncating replaces the content of the case before. Otherwise a header left over from it
    // could be found instead.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(FindTheCurrentHeader(&StringFileSpecs[4]), c.jars) << c.name;
  }
  unlink(Local(std::string(kControllerFolder) + "/str_04.csv").c_str());
}

TEST_F(StringLogsTest, HeaderScanOfAFileThatCannotBeOpenedIsNotFound) {
  PullDrive();
  // A file that cannot be opened gives kNoRow and not 0, because 0 already means a file that was
  // read and holds no header.
  EXPECT_EQ(FindTheCurrentHeader(&StringFileSpecs[1]), kNoRow);
  AttachDrive('b');
  UpdateFlashDriveStatus();
}

}  // namespace
