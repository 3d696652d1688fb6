// The cell readers of the set-up file, on texts written here cell by cell.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AlarmProperties.h"
#include "ConsoleCapture.h"
#include "SetupFile.h"

namespace {

// Checks the set-up file's cell readers and record setters one call at a time, without a store or
// a supervisor: each test passes a literal text or a local record to a function and compares what
// comes back. The number 32766 runs through all of it as "not given": the readers answer it for an
// empty, unreadable or absent cell, and the setters then leave the field alone. The row tests
// share the constant text kLimits and nothing they can change, so they may run in any order. Where
// a refused value must be told from one not given, the console output is captured and searched for
// the refusal line.
struct ShortCase {
  const char* cell;
  int decimalPlaces;
  int16_t expected;
};

class GetShortValueTest : public testing::TestWithParam<ShortCase> {};

TEST_P(GetShortValueTest, ReadsTheCellScaledAndCutOff) {
  const ShortCase& c = GetParam();
  EXPECT_EQ(GetShortValue(c.cell, c.decimalPlaces), c.expected) << '"' << c.cell << "\" " << c.decimalPlaces;
}

// Decimals are cut off, not rounded, and short fractions are filled with zeros: "12.345" with 2
// places is 1234, "5.5" with 3 is 5500. A scaled whole part that does not fit an int16_t drops out
// and leaves the fraction: "328.25" with 2 places would need 32800, so 25 remains, while "327.25"
// gives 32725. Other text between the number and its point is skipped ("7 x.5" is 75), but a
// comma, a line end or "$" ends the cell. Places outside 0 to 3 give 32766.
INSTANTIATE_TEST_SUITE_P(
    Cells, GetShortValueTest,
    testing::Values(ShortCase{"12.345,", 0, 12}, ShortCase{"12.345,", 1, 123}, ShortCase{"12.345,", 2, 1234},
                    ShortCase{"12.345,", 3, 12345}, ShortCase{"-4.5,", 1, -45}, ShortCase{"0.05,", 1, 0},
                    ShortCase{"0.05,", 2, 5}, ShortCase{" - 7,", 0, -7}, ShortCase{"  42", 0, 42},
                    ShortCase{"abc,", 0, 32766}, ShortCase{",5", 0, 32766}, ShortCase{"-,", 0, 32766},
                    ShortCase{"", 1, 32766}, ShortCase{"4000.5,", 1, 5}, ShortCase{"3276.7,", 1, 32767},
                    ShortCase{"328.25,", 2, 25}, ShortCase{"327.25,", 2, 32725}, ShortCase{"33.5,", 3, 500},
                    ShortCase{"32.767,", 3, 32767}, ShortCase{"5.5,", 3, 5500}, ShortCase{"1.23456,", 3, 1234},
                    ShortCase{"7,8.9", 1, 70}, ShortCase{"7 x.5,", 1, 75}, ShortCase{"12.5,", 4, 32766},
                    ShortCase{"12.5,", -1, 32766}, ShortCase{"2.4x5,", 2, 240},
                    // A fraction is the cell's own, never the next row's.
                    ShortCase{"14\r\nFloat 2.25V,13,", 2, 1400}, ShortCase{"14\nFloat 2.25V,13,", 2, 1400},
                    ShortCase{"14\rFloat 2.25V,13,", 1, 140}, ShortCase{"14$.5", 1, 140},
                    ShortCase{"14 V.5\r\n", 1, 145}));

// SkipValues answers null when it finds no cell, so its answer can be passed straight in and still
// reads as not given.
TEST(GetShortValue, NoPositionIsNotGiven) { EXPECT_EQ(GetShortValue(nullptr, 0), 32766); }

struct SkipCase {
  std::string text;
  int entries;
  int expected;  // offset of the answer, -1 for none
};

class SkipValuesTest : public testing::TestWithParam<SkipCase> {};

TEST_P(SkipValuesTest, StopsBehindTheCountedComma) {
  const SkipCase& c = GetParam();
  // The second argument counts commas, not cells: 0 returns the start itself, and each further
  // count moves behind one more comma.
  const char* result = SkipValues(c.text.c_str(), c.entries);
  EXPECT_EQ(result == nullptr ? -1 : static_cast<int>(result - c.text.c_str()), c.expected) << c.text;
}

// In "#a,1,2,3" the commas stand at offsets 2, 4 and 6, so three entries lead to offset 7. A line
// end or a "$" met before the counted comma gives none, which keeps a short row from running into
// the next one.
INSTANTIATE_TEST_SUITE_P(
    Rows, SkipValuesTest,
    testing::Values(SkipCase{"#a,1,2,3\r\n", 0, 0}, SkipCase{"#a,1,2,3\r\n", 1, 3}, SkipCase{"#a,1,2,3\r\n", 3, 7},
                    SkipCase{"#a,1,2,3\r\n#b,4,5", 4, -1}, SkipCase{"#a,1,2\n,3", 3, -1},
                    SkipCase{"#a,1,2\r,3", 3, -1}, SkipCase{"#a,1$,2,3", 2, -1}, SkipCase{"#a,1", 2, -1},
                    SkipCase{"#si,,,,,,,,,30\r\n", 9, 12},
                    // The 100th character is still scanned; the 101st is not.
                    SkipCase{std::string(99, 'x') + ",1", 1, 100}, SkipCase{std::string(100, 'x') + ",1", 1, -1}));

// A count of 0 would hand back the start unchanged, so null is the answer on either path.
TEST(SkipValues, NoStartIsNone) { EXPECT_EQ(SkipValues(nullptr, 0), nullptr); }

struct TextCase {
  const char* cell;
  const char* expected;
};

class ExtractStringTest : public testing::TestWithParam<TextCase> {};

TEST_P(ExtractStringTest, TakesOneCell) { EXPECT_STREQ(ExtractString(GetParam().cell), GetParam().expected); }

// A comma belongs to the text only between quotes. Without them the cell ends at a comma, a quote,
// a line end or the end of the text. Both kinds are cut to 32 characters: the 40 digits come back
// as their first 32.
INSTANTIATE_TEST_SUITE_P(
    Cells, ExtractStringTest,
    testing::Values(TextCase{"\"Plant, North\",x", "Plant, North"}, TextCase{"Plant North,x", "Plant North"},
                    TextCase{",x", ""}, TextCase{"\"\",x", ""}, TextCase{"ab\"cd,", "ab"},
                    TextCase{"last cell\r\n#sl,next", "last cell"}, TextCase{"end", "end"},
                    TextCase{"0123456789012345678901234567890123456789,", "01234567890123456789012345678901"},
                    TextCase{"\"0123456789012345678901234567890123456789\"", "01234567890123456789012345678901"}));

// EXPECT_STREQ tells a null pointer from "", so this also demands that a real, empty string comes
// back.
TEST(ExtractString, NoCellIsEmpty) { EXPECT_STREQ(ExtractString(nullptr), ""); }

// Three ranges of codes share one row of the file: 1 to 9 are their own column, 'A' to 'C' are
// columns 7 to 9, and 101 to 106 are columns 10 to 15. The codes just outside a range (10, 'D',
// 100, 107) give 0, which GetAnalogAlarmLimits refuses as a column.
TEST(SetupColumn, MapsEachObjectToItsColumn) {
  const struct {
    unsigned code;
    int column;
  } cases[] = {{0, 0}, {1, 1}, {6, 6}, {9, 9}, {10, 0}, {'A', 7}, {'C', 9}, {'D', 0}, {100, 0}, {101, 10},
               {106, 15}, {107, 0}};
  for (const auto& c : cases) EXPECT_EQ(SetupColumn(c.code), c.column) << c.code;
}

// Column 1 is the first cell after a row's name. "#SV," has its six rows complete, with gaps in
// column 2; "#SDE," has a single row before the "$". Changing a cell here changes the expectations
// of several tests.
constexpr const char* kLimits =
    "#jars,24,12,,\r\n"
    "#SV,String Voltage,,,,,,\r\n"
    "HIHI,56.4,30.1,,\r\n"
    "HI,55.2,,,\r\n"
    "LO,50.4,,,\r\n"
    "LOLO,48.0,,,\r\n"
    "Deadband,0.5,,,\r\n"
    "Enable,15,3,,\r\n"
    "#SDE,short\r\n"
    "HIHI,0.5,,\r\n"
    "$\r\n";

TEST(GetAnalogAlarmLimits, ReadsTheSixRowsBelowTheHeading) {
  int16_t limits[6];
  EXPECT_EQ(GetAnalogAlarmLimits(kLimits, 1, "#SV,", 1, limits), 0);
  // The five limits are scaled by the one decimal place asked for, 56.4 to 564 and 0.5 to 5, but
  // the enable word is read without scaling: 15, not 150.
  const int16_t expected[6] = {564, 552, 504, 480, 5, 15};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(limits[i], expected[i]) << i;
  // The array still holds column 1 here, so the empty cells of column 2 must be written as 32766
  // and not passed over, or 552 would survive in the second element.
  EXPECT_EQ(GetAnalogAlarmLimits(kLimits, 2, "#SV,", 1, limits), 0);
  const int16_t column2[6] = {301, 32766, 32766, 32766, 32766, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(limits[i], column2[i]) << i;
}

// One row found is enough for the answer 0. The array starts uninitialised, so the reader has to
// fill the five elements it finds no row for.
TEST(GetAnalogAlarmLimits, RowsMissingBelowTheEndMarkerStayNotGiven) {
  int16_t limits[6];
  EXPECT_EQ(GetAnalogAlarmLimits(kLimits, 1, "#SDE,", 3, limits), 0);
  EXPECT_EQ(limits[0], 500);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(limits[i], 32766) << i;
}

TEST(GetAnalogAlarmLimits, NothingForABadColumnPlacesOrKey) {
  int16_t limits[6];
  // Column 3 exists but is empty in all six rows, and that counts as a failure just like column 0,
  // four decimal places, an unknown key or no text.
  EXPECT_EQ(GetAnalogAlarmLimits(kLimits, 3, "#SV,", 1, limits), 32766);
  EXPECT_EQ(GetAnalogAlarmLimits(kLimits, 0, "#SV,", 1, limits), 32766);
  EXPECT_EQ(GetAnalogAlarmLimits(kLimits, 1, "#SV,", 4, limits), 32766);
  EXPECT_EQ(GetAnalogAlarmLimits(kLimits, 1, "#SR,", 1, limits), 32766);
  EXPECT_EQ(GetAnalogAlarmLimits(nullptr, 1, "#SV,", 1, limits), 32766);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(limits[i], 32766);
}

// The cells stand on the key's own row here, not on rows below a heading. An empty cell, a column
// beyond the row's end and an unknown key all give the same 32766.
TEST(GetDiscreteAlarmSettings, ReadsTheKeysOwnRow) {
  EXPECT_EQ(GetDiscreteAlarmSettings(kLimits, 1, "#jars"), 24);
  EXPECT_EQ(GetDiscreteAlarmSettings(kLimits, 2, "#jars"), 12);
  EXPECT_EQ(GetDiscreteAlarmSettings(kLimits, 3, "#jars"), 32766);
  EXPECT_EQ(GetDiscreteAlarmSettings(kLimits, 200, "#jars"), 32766);
  EXPECT_EQ(GetDiscreteAlarmSettings(kLimits, 1, "#none"), 32766);
}

// Element 0 is unused and each letter takes the next free element, so a 0 or an empty cell holds
// no place: "A,0,A" fills elements 1 and 2, not 1 and 3. The row's end stops the search, and of
// seven letters six are kept, as many as the array has room for.
TEST(FindIncludedStrings, AssignsLettersInTheOrderTheyAppear) {
  const struct {
    const char* cells;
    uint8_t expected[7];
  } cases[] = {
      {"A,B,A,B\r\n", {0, 'A', 'B', 'A', 'B', 0, 0}},
      {"A,0,A\r\n", {0, 'A', 'A', 0, 0, 0, 0}},
      {"C,C,C,C,C,C,C\r\n", {0, 'C', 'C', 'C', 'C', 'C', 'C'}},
      {"A\r\nB,C", {0, 'A', 0, 0, 0, 0, 0}},
      {",,B", {0, 'B', 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    uint8_t included[7] = {};
    FindIncludedStrings(c.cells, included);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(included[i], c.expected[i]) << c.cells << " element " << i;
  }
}

// Both halves matter: a text found behind the "$" does not count, and a file without a "$" is
// invalid even with all three texts present.
TEST(SetupFileIsValid, NeedsTheThreeTextsBeforeTheEndMarker) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"Vantrel,Initial Cell Admittance,String Voltage\r\n$\r\n", true},
      {"Vantrel,String Voltage\r\n$Initial Cell Admittance\r\n", false},
      {"Vantrel,Initial Cell Admittance,String Voltage\r\n", false},
      {"Initial Cell Admittance,String Voltage\r\n$", false},
      {"$Vantrel,Initial Cell Admittance,String Voltage", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SetupFileIsValid(c.text), c.valid) << c.text;
}

// A limit of 32766 leaves its field as it was, so intHI keeps 7 and intLOLO its 0.
TEST(InitializeAnalog, SetsTheGivenValuesAndMarksTheRecord) {
  AnalogProperties property{};
  property.intHI = 7;
  const int16_t limits[6] = {100, 32766, 20, 32766, 3, 15};
  InitializeAnalog(&property, limits);
  EXPECT_EQ(property.intHIHI, 100);
  EXPECT_EQ(property.intHI, 7);
  EXPECT_EQ(property.intLO, 20);
  EXPECT_EQ(property.intLOLO, 0);
  EXPECT_EQ(property.intDeadband, 3);
  EXPECT_EQ(property.enumAnalogAlarmEnable, AnalogEnable::enableAll);
  EXPECT_EQ(property.usInitialized, kAnalogPropertiesInitialized);
  EXPECT_EQ(property.usUpdateRequired, 1);
  // The update count rises on each call, even when no value was given: 1 after the first, 2 after
  // this one.
  const int16_t none[6] = {32766, 32766, 32766, 32766, 32766, 32766};
  InitializeAnalog(&property, none);
  EXPECT_EQ(property.intHIHI, 100);
  EXPECT_EQ(property.usUpdateRequired, 2);
}

// The enable word must lie in 0 to 15. Outside it the old word stays and a line is printed, yet
// the limits of the same call are still stored, as intHIHI shows. 32766 keeps the old word
// silently, because an empty cell is no mistake.
TEST(InitializeAnalog, AnEnableWordOutsideItsBitsIsRefused) {
  const struct {
    int16_t cell;
    AnalogEnable stored;
    bool line;
  } cases[] = {{0, AnalogEnable::disableAnalog, false},
               {9, AnalogEnable::enableHIHI | AnalogEnable::enableLOLO, false},
               {16, AnalogEnable::enableHI, true},
               {-1, AnalogEnable::enableHI, true},
               {32766, AnalogEnable::enableHI, false}};
  for (const auto& c : cases) {
    AnalogProperties property{};
    property.enumAnalogAlarmEnable = AnalogEnable::enableHI;
    const int16_t limits[6] = {100, 32766, 32766, 32766, 32766, c.cell};
    const std::string console = ConsoleOutput([&] { InitializeAnalog(&property, limits); });
    EXPECT_EQ(property.enumAnalogAlarmEnable, c.stored) << c.cell;
    EXPECT_EQ(property.intHIHI, 100) << c.cell;
    EXPECT_EQ(console.find("refused") != std::string::npos, c.line) << c.cell << ": " << console;
  }
}

// The file's 1 to 3 are stored as they are (1 disabled, 2 major, 3 minor)
// for the site, string and jar rows, and mapped (2 minor, 3 major) for the
// temperature groups; anything else is refused with a line and the entry
// keeps what it had.
TEST(SetDiscrete, TheTwoWaysOfStoringASeverity) {
  constexpr auto kBefore = DiscreteAlarmEnable::discreteEnableMinor;
  const struct {
    int16_t cell;
    DiscreteAlarmEnable raw;
    DiscreteAlarmEnable mapped;
    bool line;
  } cases[] = {
      {1, DiscreteAlarmEnable::discreteDisable, DiscreteAlarmEnable::discreteDisable, false},
      {2, DiscreteAlarmEnable::discreteEnableMajor, DiscreteAlarmEnable::discreteEnableMinor, false},
      {3, DiscreteAlarmEnable::discreteEnableMinor, DiscreteAlarmEnable::discreteEnableMajor, false},
      {9, kBefore, kBefore, true},
      {0, kBefore, kBefore, true},
      {4, kBefore, kBefore, true},
      {-2, kBefore, kBefore, true},
      {32766, kBefore, kBefore, false},
  };
  // Values are numbered from 1 in the calls and from 0 in the record, so value 2 is dvValues[1].
  for (const auto& c : cases) {
    DiscreteProperties raw{};
    DiscreteProperties mapped{};
    raw.dvValues[1].enumDiscreteAlarmEnable = kBefore;
    mapped.dvValues[1].enumDiscreteAlarmEnable = kBefore;
    const std::string console = ConsoleOutput([&] {
      SetDiscreteRaw(&raw, 2, c.cell);
      SetDiscrete(&mapped, 2, c.cell);
    });
    EXPECT_EQ(raw.dvValues[1].enumDiscreteAlarmEnable, c.raw) << c.cell;
    EXPECT_EQ(mapped.dvValues[1].enumDiscreteAlarmEnable, c.mapped) << c.cell;
    EXPECT_EQ(console.find("Severity " + std::to_string(c.cell) + " refused") != std::string::npos, c.line)
        << c.cell << ": " << console;
  }
}

}  // namespace
