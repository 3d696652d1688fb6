// The battery model file: the interpolation against figures worked by
// hand, and the reading of the csv-written fixture
// (tests/data/setup/make_setup_fixtures.py) with its reports.
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "BankRunTime.h"
#include "SetupFixtures.h"
#include "SupervisorTestSupport.h"

namespace supervisortest {
namespace {

namespace fs = std::filesystem;

// Fills the currents from slot 0 in the order given and leaves the rest at zero, so a short list
// stands for a battery with later points missing. The index is not checked, so a list must not be
// longer than the array.
BatterySpecs Table(std::initializer_list<uint16_t> currents) {
  BatterySpecs curve{};
  int i = 0;
  for (uint16_t c : currents) curve.usDischargeCurrentToCutoff[i++] = c;
  return curve;
}

// A falling table: 400, 250, 200, 150, 120 A ... for 1, 3, 5, 10, 15 minutes ...
const BatterySpecs kFalling = Table({400, 250, 200, 150, 120, 80, 60, 50, 30, 22, 18, 15, 13, 11, 10, 8, 4});

// One point to look up: the load in milliamperes and the whole minutes expected for it on `curve`.
struct InterpolationCase {
  const char* what;
  BatterySpecs curve;
  uint32_t milliamps;
  uint16_t minutes;
};

class InterpolationTest : public testing::TestWithParam<InterpolationCase> {};

TEST_P(InterpolationTest, MatchesTheFigureWorkedByHand) {
  const InterpolationCase& c = GetParam();
  EXPECT_EQ(RunTimeAtMilliamps(&c.curve, c.milliamps), c.minutes) << c.what;
  // A load of whole amperes must give the same minutes through the function that takes amperes.
  // The 500 mA case is left out, since 500 / 1000 is 0 and would ask for the 1800 minutes of no
  // load instead of 1725.
  if (c.milliamps % 1000 == 0) {
    EXPECT_EQ(RunTime_GetStringRunTimeFromBatterySpecs(&c.curve, static_cast<uint16_t>(c.milliamps / 1000)),
              c.minutes)
        << c.what;
  }
}

// The figures depend on integer division cutting toward zero at each step. At 410 A the slope is
// (3 - 1) x 1000 / (250 - 400) = -13, and 10 x -13 / 1000 adds 0 to the 1 minute. At 500 A, 100 x
// -13 / 1000 = -1 brings it to 0. With a single point there is no line to follow, and the answer
// is 0 as well.
INSTANTIATE_TEST_SUITE_P(
    Points, InterpolationTest,
    testing::Values(
        // (180 - 200) x ((5 - 10) x 1000 / 50) / 1000 + 5
        InterpolationCase{"falling table, 180 A", kFalling, 180000, 7},
        InterpolationCase{"a listed point, 200 A", kFalling, 200000, 5},
        InterpolationCase{"the largest point, 400 A", kFalling, 400000, 1},
        InterpolationCase{"the smallest point, 4 A", kFalling, 4000, 1200},
        // between (120, 15) and (80, 30): slope -375, (100 - 120) x -375 / 1000 + 15 = 7 + 15
        InterpolationCase{"between points, 100 A", kFalling, 100000, 22},
        // below every current: the line through (8, 600) and (4, 1200), slope -150000
        InterpolationCase{"below every current, 2 A", kFalling, 2000, 1500},
        InterpolationCase{"no current at all", kFalling, 0, 1800},
        // 0.5 A: (500 - 4000) x -150000 / 1000000 + 1200
        InterpolationCase{"half an ampere", kFalling, 500, 1725},
        // above every current: the line through (250, 3) and (400, 1), slope -13
        InterpolationCase{"just above the largest, 410 A", kFalling, 410000, 1},
        InterpolationCase{"far above, 500 A, crosses zero", kFalling, 500000, 0},
        // 0 is no point: (1500, 1) and (900, 10), slope -15, (1000 - 1500) x -15 / 1000 + 1
        InterpolationCase{"points missing, 1000 A", Table({1500, 0, 0, 900, 0, 500}), 1000000, 8},
        InterpolationCase{"no point at all", Table({}), 5000, 0},
        InterpolationCase{"one point, below it", Table({0, 0, 100}), 50000, 0}));

// Type 0 gets the same figures as type 2: one cell, 1750 and 2120.
TEST(JarTypes, CellsCutOffAndOpenCircuit) {
  const struct {
    uint8_t type;
    uint16_t cells, cutoff, openCircuit;
  } cases[] = {{1, 1, 1000, 1200}, {2, 1, 1750, 2120}, {3, 2, 1000, 1200}, {4, 3, 1000, 1200}, {5, 1, 1750, 2120},
               {6, 3, 1750, 2120}, {12, 6, 1750, 2120}, {16, 8, 1750, 2120}, {0, 1, 1750, 2120}};
  for (const auto& c : cases) {
    // The cast makes a failure print the type as a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(GetNumberOfCellsPerJar(c.type), c.cells) << int(c.type);
    EXPECT_EQ(GetCellCutoffVoltage(c.type), c.cutoff) << int(c.type);
    EXPECT_EQ(GetCellOpenCircuitVoltage(c.type), c.openCircuit) << int(c.type);
  }
  // Cells per jar times jars times the cell's voltage, divided by 100 and cut: 1 x 24 x 2120 =
  // 50880 gives 508. Four jars of type 12 have 6 x 4 = 24 cells too, hence the same result below.
  EXPECT_EQ(GetStringOpenCircuitVoltage(2, 24), 508);
  EXPECT_EQ(GetStringOpenCircuitVoltage(12, 4), 508);
}

class BatteryModelFileTest : public SupervisorTest {
 protected:
  void SetUp() override {
    SupervisorTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so this one has to stop by
    // itself.
    if (IsSkipped()) return;
    Start();
    ASSERT_NO_FATAL_FAILURE(WriteSetupFixtures(Path("/home/admin/conf")));
    // Removed after the fixtures are written, so that it is gone whether or not they brought it. A
    // file that does not exist is no error here.
    fs::remove(Path("/home/admin/conf/SETUP.CSV"));
  }

  // 0 when found; the currents through `curve`.
  int Read(const char* model, BatterySpecs* curve) {
    *curve = BatterySpecs{};
    CopyModel(curve, model);
    // The capture surrounds just the lookup and is ended before returning, whatever the result;
    // the text is added to what earlier calls printed.
    StartConsoleCapture();
    const int result = RunTime_GetJarSpecsFromFile(curve);
    console_ += EndConsoleCapture();
    return result;
  }

  static void CopyModel(BatterySpecs* curve, const char* model) {
    // A name longer than the field is cut to fit and still ends with a zero byte.
    std::snprintf(curve->cBatteryModel, sizeof curve->cBatteryModel, "%s", model);
  }

  static std::vector<uint16_t> Currents(const BatterySpecs& curve) {
    return std::vector<uint16_t>(curve.usDischargeCurrentToCutoff, curve.usDischargeCurrentToCutoff + 17);
  }

  std::string console_;
};

TEST_F(BatteryModelFileTest, ReadsTheSeventeenCurrentsBehindTheModel) {
  BatterySpecs curve;
  ASSERT_EQ(Read("TEST-400", &curve), 0);
  EXPECT_EQ(Currents(curve), Currents(kFalling));
  ASSERT_EQ(Read("opz-2v", &curve), 0) << "letter case does not matter";
  // Points the row leaves out stay as zeros in their own slots, so each later current keeps its
  // place and with it its minutes.
  EXPECT_EQ(Currents(curve), (std::vector<uint16_t>{1500, 0, 0, 900, 0, 500, 400, 320, 200, 150, 120, 100, 90, 80,
                                                    70, 60, 35}));
  ASSERT_EQ(Read("LONG-20", &curve), 0);
  EXPECT_EQ(curve.usDischargeCurrentToCutoff[16], 12) << "the 18th to 20th currents are not read";
  // Read clears the whole struct beforehand, so anything but 0 here would come from the lookup.
  EXPECT_EQ(curve.iRunTimeAtCurrent[0], 0);
}

TEST_F(BatteryModelFileTest, AModelInsideALongerNameTakesThatRow) {
  BatterySpecs curve;
  ASSERT_EQ(Read("HX-12", &curve), 0);
  EXPECT_EQ(curve.usDischargeCurrentToCutoff[0], 900);
  EXPECT_EQ(RunTime_GetStringRunTimeFromBatterySpecs(&curve, 25), 480);
}

TEST_F(BatteryModelFileTest, AModelShorterThanTwoCharactersIsNeverLookedUp) {
  // With the file gone, an attempt to open it would leave a report in the error queue. The empty
  // queue below therefore shows that the length was checked first.
  fs::remove(Path(kBatterySpecsPath));
  BatterySpecs curve;
  EXPECT_NE(Read("T", &curve), 0);
  EXPECT_NE(Read("", &curve), 0);
  EXPECT_TRUE(DrainQueue(kErrorQueueKey).empty()) << "the missing file was not even opened";

  VtlBatStringDefinations string{};
  string.cVtlBatStringBatteryModel[0] = 'T';
  // 32766 is the answer when the model has no curve, and the flag beside it is then 1; a listed
  // model sets 2.
  EXPECT_EQ(RunTime_GetStringRunTime_Physical(&string, 25), 32766);
  EXPECT_EQ(string.ucVtlBatStringBatSpecFound, 1);
}

TEST_F(BatteryModelFileTest, TheStringNotesWhetherItsModelIsListed) {
  VtlBatStringDefinations string{};
  std::snprintf(string.cVtlBatStringBatteryModel, sizeof string.cVtlBatStringBatteryModel, "TEST-400");
  EXPECT_EQ(RunTime_GetStringRunTime_Physical(&string, 180), 7);
  EXPECT_EQ(string.ucVtlBatStringBatSpecFound, 2);
  // The same struct is used again, so the flag has to go from 2 back to 1 instead of keeping the
  // earlier find.
  std::snprintf(string.cVtlBatStringBatteryModel, sizeof string.cVtlBatStringBatteryModel, "NOPE-1");
  EXPECT_EQ(RunTime_GetStringRunTime_Physical(&string, 180), 32766);
  EXPECT_EQ(string.ucVtlBatStringBatSpecFound, 1);
}

TEST_F(BatteryModelFileTest, AnUnlistedModelIsReportedElevenTimesAtMost) {
  BatterySpecs curve;
  // The two names alternate, eight times NOPE-2 and seven times NOPE-1. Eleven reports in all mean
  // that one count covers every model; a limit of eleven for each name would let all fifteen
  // through.
  for (int i = 0; i < 15; ++i) EXPECT_NE(Read(i % 2 ? "NOPE-1" : "NOPE-2", &curve), 0);
  const std::vector<std::string> errors = DrainQueue(kErrorQueueKey);
  EXPECT_EQ(CountContaining(errors, "Battery spec find"), 11u);
  // The final message contains the text counted above as well, so it is one of the eleven.
  EXPECT_EQ(CountContaining(errors, "Final Message - Battery spec find"), 1u);
}

TEST_F(BatteryModelFileTest, AMissingFileIsReportedTenTimesThenOnce) {
  fs::remove(Path(kBatterySpecsPath));
  BatterySpecs curve;
  for (int i = 0; i < 13; ++i) EXPECT_NE(Read("TEST-400", &curve), 0);
  const std::vector<std::string> errors = DrainQueue(kErrorQueueKey);
  // Thirteen failures leave ten plain reports and a last one that also announces the stop. The
  // queue holds nothing else.
  EXPECT_EQ(errors.size(), 11u);
  EXPECT_EQ(CountContaining(errors, "File Open"), 11u);
  EXPECT_EQ(CountContaining(errors, "Error logging stopped after 10 failures"), 1u);
}

TEST_F(BatteryModelFileTest, TheTextEndsWithTheBytesRead) {
  // A file of exactly the bytes read, its last row without an end: the
  // readers stop at the end of what was read.
  const std::string row = "EDGE-1,6,100,10,1500,300,200";
  // The row has 28 characters, so 39972 filler bytes put its last digit at byte 40000. No line
  // break comes before it, so the model has to be found in the middle of a line.
  std::string text = std::string(kBatterySpecsReadLimit - row.size(), 'x') + row;
  // The extra digits follow the 200 directly, so reading past the limit would turn it into
  // 2009999. The temporary stream is closed at the end of this statement, which puts the file on
  // disk before it is read.
  std::ofstream(Path(kBatterySpecsPath), std::ios::binary) << text << "9999,8888\r\n";
  BatterySpecs curve;
  ASSERT_EQ(Read("EDGE-1", &curve), 0);
  EXPECT_EQ(curve.usDischargeCurrentToCutoff[0], 300);
  EXPECT_EQ(curve.usDischargeCurrentToCutoff[1], 200);
  EXPECT_EQ(curve.usDischargeCurrentToCutoff[2], 0) << "nothing beyond the 40000 bytes read";
}

}  // namespace
}  // namespace supervisortest
