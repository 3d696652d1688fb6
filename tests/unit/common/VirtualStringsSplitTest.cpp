// Split substrings: what cutting a physical string into substrings, cutting
// it differently and cutting it back leaves in the virtual-string index, the
// virtual-jar index and the jars' links; the traces of the jar mapping; the
// limit of 20 substrings; the first substring's current sensor; and the two
// indicator bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ConsoleCapture.h"
#include "StoreFixture.h"
#include "EntityTable.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "StringObjects.h"
#include "VirtualStrings.h"

namespace {

// The third key part is fixed at zero, so this covers tables keyed by one number (strings, virtual
// strings) as well as those keyed by string and jar. A one-number key leaves b at zero.
uint16_t Find(IndexColumn* table, uint16_t a, uint16_t b = 0) {
  const uint16_t key[3] = {a, b, 0};
  return EntityFind(table, key);
}

uint16_t JarRowOf(uint16_t string, uint16_t jar) { return Find(ptrVtlBatBatteryIndex, string, jar); }
// The looked-up row is used as an array index without a check, so the string must already exist.
// Tests that need a missing string call the library directly instead of going through this.
VtlBatStringDefinations& StringOf(uint16_t string) { return ptrVtlBatStringObjects[Find(ptrVtlBatStringIndex, string)]; }
// Any row at or beyond kMaxVirtualStrings counts as not found and gives null, so callers can test
// for a missing virtual string before reading it.
VtlBatVirtualStringDefinations* VirtualString(uint16_t v) {
  const uint16_t row = Find(ptrVtlBatVirtualStringIndex, v);
  return row < kMaxVirtualStrings ? &ptrVtlBatVirtualStringObjects[row] : nullptr;
}

// Counts matches that do not overlap, because each search resumes just past the previous match.
// The part must not be empty, or the search position would stop advancing.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Active keys of an index table whose first index lies in [low, high].
std::vector<std::pair<uint16_t, uint16_t>> Keys(IndexColumn* table, uint16_t low, uint16_t high) {
  std::vector<std::pair<uint16_t, uint16_t>> keys;
  // Scans up to the table's maximum rather than stopping at the first unused row, since active
  // rows need not be contiguous after substrings have been removed.
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const IndexRow* row = IndexRowAt(table, r);
    const auto first = static_cast<uint16_t>(row->sRowIndex[0]);
    if (row->eRowStatus == RowStatus::active && first >= low && first <= high)
      keys.emplace_back(first, static_cast<uint16_t>(row->sRowIndex[1]));
  }
  // Sorting makes the result independent of which rows the entries landed in, so it can be
  // compared directly with a list built in ascending order.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Fixture for strings cut into substrings. Tests create a physical string, cut it with Split, and
// then let ExpectSubstrings compare the indexes, the records and the jars' links with what that
// cut should give.
class SplitStringsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be tested here before
    // the shared agent object is written.
    if (IsSkipped()) return;
    // Mode 3 is the split mode. With 2, CreateSplitVirtualStrings answers kNoRow and the polling
    // arrow is left as it was, as tests below show.
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 3;
  }

  // A failed ASSERT leaves only this helper, not the calling test, which carries on after the
  // failure has been recorded.
  static void MakeString(uint16_t string, uint16_t jars) { ASSERT_NE(CreateBatteryString(string, jars, 12), kNoRow); }

  // Splits the string (console traces captured and answered).
  static std::string Split(uint16_t string, uint8_t substrings, uint8_t jarsPerSubstring, uint16_t* answer = nullptr) {
    StringOf(string).ucVtlBatStringSubStringsPerString = substrings;
    StringOf(string).ucVtlBatStringJarsPerSubString = jarsPerSubstring;
    // Raised before the call so that the later checks for zero prove that
    // CreateSplitVirtualStrings lowers it, on success and on refusal alike.
    StringOf(string).usVtlBatStringReconfigureSplitStrings = 1;
    StartConsoleCapture();
    const uint16_t row = CreateSplitVirtualStrings(string);
    if (answer != nullptr) *answer = row;
    return EndConsoleCapture();
  }

  // Substrings 1 to `substrings` of the parent exist with `jarsPerSubstring`
  // jars from their starting jars, their virtual jars are the parent's jars
  // that exist from there on, and the parent has no other substring or
  // virtual jar.
  static void ExpectSubstrings(uint16_t parent, uint16_t jars, uint16_t substrings, uint16_t jarsPerSubstring) {
    // Both lists collect the keys that should exist, in ascending order, for the whole-range
    // comparison at the end.
    std::vector<std::pair<uint16_t, uint16_t>> strings, virtualJars;
    for (uint16_t n = 1; n <= substrings; ++n) {
      // The identifier is the parent's number times 100 plus the substring number: substring 2 of
      // string 3 is 302.
      const uint16_t v = SubstringEntityID(parent, n);
      SCOPED_TRACE(testing::Message() << "substring " << v);
      strings.emplace_back(v, 0);
      const VtlBatVirtualStringDefinations* record = VirtualString(v);
      // Ends the helper when the record is missing, because the checks below read through the
      // pointer.
      ASSERT_NE(record, nullptr);
      // With 8 jars per substring, substrings 1, 2 and 3 start at jars 1, 9 and 17.
      const uint16_t start = jarsPerSubstring * (n - 1) + 1;
      EXPECT_EQ(record->usVtlBatVirtualStringJars, jarsPerSubstring);
      EXPECT_EQ(record->ucVtlBatVirtualStringParentStartingJar, start);
      EXPECT_EQ(record->usVtlBatVirtualStringEntityID, v);
      EXPECT_EQ(record->ucVtlBatVirtualStringParentString, parent);
      EXPECT_EQ(record->ucVtlBatVirtualStringSubstringNumber, n);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->ucVtlBatVirtualStringName)),
                "Split String " + std::to_string(parent) + "." + std::to_string(n));
      // The second condition stops at the parent's last jar. For 10 jars cut as 2 x 8, substring 2
      // starts at jar 9, so k = 1 and 2 give jars 9 and 10, and k = 3 would be jar 11. The record
      // still states 8 jars; only the virtual-jar index is shorter.
      for (uint16_t k = 1; k <= jarsPerSubstring && start + k - 1 <= jars; ++k) {
        const uint16_t jarRow = JarRowOf(parent, start + k - 1);
        virtualJars.emplace_back(v, k);
        // A virtual jar has no record of its own here: its key leads to the same row as the
        // physical jar. The jar's link back to the substring is checked next, so both directions
        // must agree.
        EXPECT_EQ(Find(ptrVtlBatVirtualBatteryIndex, v, k), jarRow) << "virtual jar " << k;
        EXPECT_EQ(ptrVtlBatBatteryObjects[jarRow].uiVtlBatJarVirtualStringEntityID, v) << "jar " << start + k - 1;
      }
    }
    // For parent 1 the range is 100 to 199, wide enough to catch leftovers from an earlier cut
    // into more substrings, which the loop above would miss.
    const uint16_t low = SubstringEntityID(parent, 0), high = SubstringEntityID(parent, 99);
    EXPECT_EQ(Keys(ptrVtlBatVirtualStringIndex, low, high), strings);
    EXPECT_EQ(Keys(ptrVtlBatVirtualBatteryIndex, low, high), virtualJars);
    // The block on virtual-string updates must be released once the split is done.
    EXPECT_EQ(ptrCommonVolatileMemory->ucBlockUpdateVirtualStrings, 0);
    EXPECT_EQ(StringOf(parent).usVtlBatStringReconfigureSplitStrings, 0);
    EXPECT_EQ(StringOf(parent).ucVtlBatStringEqualizationControl, 2);
  }

};

TEST_F(SplitStringsTest, ResplittingA24JarStringRemapsEveryJar) {
  MakeString(1, 24);
  struct Case {
    uint8_t substrings;
    uint8_t jarsPerSubstring;
  };
  // The cases run in this order on one string, so each cut starts from the previous one's
  // leftovers. The sequence both raises and lowers the number of substrings and returns to earlier
  // layouts. Each product is 24, so no jar is left over or lacking.
  const Case cases[] = {{2, 12}, {3, 8}, {1, 24}, {3, 8}, {2, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.substrings) << " x " << int(c.jarsPerSubstring));
    uint16_t answer = 0;
    const std::string console = Split(1, c.substrings, c.jarsPerSubstring, &answer);
    // The answer is the parent's row in the physical string index, not the row of a substring.
    EXPECT_EQ(answer, Find(ptrVtlBatStringIndex, 1));
    EXPECT_EQ(Count(console, "Not Enough Jars"), 0u);
    ExpectSubstrings(1, 24, c.substrings, c.jarsPerSubstring);
  }
}

TEST_F(SplitStringsTest, TenJarsAsTwoSubstringsOfEightGiveEightAndTwoVirtualJars) {
  MakeString(2, 10);
  const std::string console = Split(2, 2, 8);
  ExpectSubstrings(2, 10, 2, 8);
  // Two substrings of eight ask for 16 jars and the string has 10, so the message appears once for
  // each of the 6 that are lacking.
  EXPECT_EQ(Count(console, "AddJarsToSubstring() Not Enough Jars in this physical string\r"), 6u);
  EXPECT_EQ(Count(console, "AddJarsToSubstring() ADD entityID 202."), 2u);
}

TEST_F(SplitStringsTest, TheJarMappingTracesEachStep) {
  MakeString(1, 3);
  // The text is compared exactly, including lines that end in a bare carriage return. Substring
  // 102 starts at jar 3, the last one, so it adds one jar and reports the second as lacking.
  EXPECT_EQ(Split(1, 2, 2),
            "AddJarsToSubstring() START, entityID 101, enabled 3\r\n"
            "AddJarsToSubstring() entityID 101, jarsPerSubstring 2, startingJar 1\r\n"
            "AddJarsToSubstring() ADD entityID 101. 1\r\n"
            "AddJarsToSubstring() ADD entityID 101. 2\r\n"
            "AddJarsToSubstring() END\r"
            "AddJarsToSubstring() START, entityID 102, enabled 3\r\n"
            "AddJarsToSubstring() entityID 102, jarsPerSubstring 2, startingJar 3\r\n"
            "AddJarsToSubstring() ADD entityID 102. 1\r\n"
            "AddJarsToSubstring() Not Enough Jars in this physical string\r"
            "AddJarsToSubstring() END\r");
  // Cutting again with the same layout still removes the old mappings first. The trace gives the
  // jar's number within its substring but the row of the physical jar, so physical jar 3 shows up
  // as jar 1 of 102.
  const std::string again = Split(1, 2, 2);
  EXPECT_EQ(Count(again, "AddJarsToSubstring() Remove Jar 1, Row " + std::to_string(JarRowOf(1, 1)) +
                             ", entityID 101\r\n"),
            1u);
  EXPECT_EQ(Count(again, "AddJarsToSubstring() Remove Jar 1, Row " + std::to_string(JarRowOf(1, 3)) +
                             ", entityID 102\r\n"),
            1u);
}

TEST_F(SplitStringsTest, AStringWithoutSubstringsIsRefusedAndReleasesTheRollUps) {
  MakeString(1, 4);
  struct Case {
    uint8_t substrings;
    uint8_t jarsPerSubstring;
  };
  // A zero in either count is enough for a refusal, whatever the other one holds.
  for (const Case c : {Case{0, 4}, Case{2, 0}}) {
    uint16_t answer = 0;
    EXPECT_EQ(Split(1, c.substrings, c.jarsPerSubstring, &answer),
              "CreateSplitVirtualStrings() parent String 1, No substrings\r\n");
    EXPECT_EQ(answer, kNoRow);
    EXPECT_EQ(ptrCommonVolatileMemory->ucBlockUpdateVirtualStrings, 0);
    EXPECT_EQ(StringOf(1).usVtlBatStringReconfigureSplitStrings, 0);
  }
  uint16_t answer = 0;
  StartConsoleCapture();
  // Called directly because Split would first write to the string's record, and string 5 has none.
  answer = CreateSplitVirtualStrings(5);  // no such string
  EndConsoleCapture();
  EXPECT_EQ(answer, kNoRow);
  EXPECT_EQ(ptrCommonVolatileMemory->ucBlockUpdateVirtualStrings, 0);

  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
  EXPECT_EQ(Split(1, 2, 2, &answer), "");
  EXPECT_EQ(answer, kNoRow) << "only in split mode";
}

TEST_F(SplitStringsTest, NoParentHasMoreThanTwentySubstrings) {
  MakeString(1, 24);
  MakeString(2, 24);
  // String 2 is cut first so that identifiers 201 and 202 are already taken when string 1 asks for
  // too many.
  Split(2, 2, 12);
  // 150 substrings of one jar would run into string 2's identifiers.
  Split(1, 150, 1);
  ExpectSubstrings(2, 24, 2, 12);
  // Without the limit, 150 substrings of string 1 would be numbered 101 to 250 and pass through
  // 201 and 202.
  EXPECT_EQ(Keys(ptrVtlBatVirtualStringIndex, 101, 199).size(), kMaxSubstringsPerString);
  EXPECT_EQ(Keys(ptrVtlBatVirtualBatteryIndex, 101, 199).size(), kMaxSubstringsPerString);
  // With one jar per substring and 20 substrings, jar 21 is the first that belongs to none, and
  // its link stays zero.
  EXPECT_EQ(ptrVtlBatBatteryObjects[JarRowOf(1, 21)].uiVtlBatJarVirtualStringEntityID, 0);

  // Back to one substring: the other nineteen and their virtual jars go.
  Split(1, 1, 24);
  ExpectSubstrings(1, 24, 1, 24);
  ExpectSubstrings(2, 24, 2, 12);
}

TEST_F(SplitStringsTest, CreateVirtualStringRebuildsTheParentsSubstrings) {
  MakeString(3, 6);
  StringOf(3).ucVtlBatStringSubStringsPerString = 2;
  StringOf(3).ucVtlBatStringJarsPerSubString = 3;
  StartConsoleCapture();
  // Asking for one substring builds the parent's whole set, but the answer is the row of the
  // requested one, unlike CreateSplitVirtualStrings.
  const uint16_t row = CreateVirtualString(302);
  // The parent is set to 2 substrings, so number 3 is refused and must not appear in the index
  // either.
  EXPECT_EQ(CreateVirtualString(303), kNoRow);
  EndConsoleCapture();
  EXPECT_EQ(row, Find(ptrVtlBatVirtualStringIndex, 302));
  ExpectSubstrings(3, 6, 2, 3);
}

TEST_F(SplitStringsTest, TheFirstSubstringKeepsItsParentsCurrentSensor) {
  MakeString(1, 4);
  MakeString(2, 4);
  StartConsoleCapture();
  ASSERT_NE(CreateFCS(131, "FCS"), kNoRow);
  EndConsoleCapture();
  // Tells whether property 7 of the virtual string is registered in the analog property table,
  // which should go together with having a current sensor.
  auto fcsRegistered = [](uint16_t v) {
    OID oid;
    EXPECT_TRUE(MakePropertyOid(&oid, kVirtualStringPropertyObject, 7, {v}));
    return SearchForOid(ptrAnalogPropertyTable, &oid) != kNoRow;
  };
  // The first pass creates the substrings and the later ones rebuild them over existing records,
  // where the sensor and its registration could be lost or spread to the second substring.
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE(testing::Message() << "pass " << pass);
    Split(1, 2, 2);
    Split(2, 2, 2);
    EXPECT_EQ(VirtualString(101)->ucVtlBatVirtualStringCurrentSensor, 1);
    EXPECT_TRUE(fcsRegistered(101));
    EXPECT_EQ(VirtualString(102)->ucVtlBatVirtualStringCurrentSensor, 0);
    EXPECT_FALSE(fcsRegistered(102));
    EXPECT_EQ(VirtualString(201)->ucVtlBatVirtualStringCurrentSensor, 0) << "string 2 has no sensor";
    EXPECT_FALSE(fcsRegistered(201));
  }
}

// ---------------------------------------------------------------- indicators

TEST_F(SplitStringsTest, ThePollingArrowPointsAtTheVirtualStringOfThePolledJar) {
  MakeString(1, 4);
  Split(1, 2, 2);
  const uint16_t row101 = Find(ptrVtlBatVirtualStringIndex, 101);
  const uint16_t row102 = Find(ptrVtlBatVirtualStringIndex, 102);
  // Bit 0x20 marks the polled virtual string. Bit 0x01 is set as well, to show that moving the
  // mark leaves the other bits alone.
  ptrVtlBatVirtualStringObjects[row101].ucVtlBatVirtualStringSummaryStatus = 0x21;
  struct Case {
    uint16_t jar;
    uint8_t arrow;
    uint8_t bits101;
    uint8_t bits102;
  };
  // The arrow holds the row plus one, so zero can mean no arrow. Each case builds on the one
  // before: jar 3 moves bit 0x20 from 101 to 102, jar 1 moves it back, and jar 2, in the same
  // substring as jar 1, changes nothing.
  const Case cases[] = {
      {3, static_cast<uint8_t>(row102 + 1), 0x01, 0x20},
      {1, static_cast<uint8_t>(row101 + 1), 0x21, 0x00},
      {2, static_cast<uint8_t>(row101 + 1), 0x21, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "jar " << c.jar);
    UpdateTheVirtualStringPollingArrow(JarRowOf(1, c.jar), 1);
    EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlBatVirtualStringArrow, c.arrow);
    EXPECT_EQ(ptrVtlBatVirtualStringObjects[row101].ucVtlBatVirtualStringSummaryStatus, c.bits101);
    EXPECT_EQ(ptrVtlBatVirtualStringObjects[row102].ucVtlBatVirtualStringSummaryStatus, c.bits102);
  }
  // A jar naming a virtual string that is gone takes the arrow away; a jar
  // naming none, or no jar, leaves it.
  UpdateTheVirtualStringPollingArrow(kNoRow, 1);
  EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlBatVirtualStringArrow, row101 + 1);
  ptrVtlBatBatteryObjects[JarRowOf(1, 4)].uiVtlBatJarVirtualStringEntityID = 0;
  UpdateTheVirtualStringPollingArrow(JarRowOf(1, 4), 1);
  EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlBatVirtualStringArrow, row101 + 1);
  // Only 101 and 102 exist, so 105 is a link to a virtual string that is not in the index.
  ptrVtlBatBatteryObjects[JarRowOf(1, 4)].uiVtlBatJarVirtualStringEntityID = 105;
  UpdateTheVirtualStringPollingArrow(JarRowOf(1, 4), 1);
  EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlBatVirtualStringArrow, 0);
  // Only in split mode.
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
  // Jar 3 still belongs to 102, so in split mode this call would set the arrow to row102 + 1.
  // Staying at zero shows that the mode stops it.
  UpdateTheVirtualStringPollingArrow(JarRowOf(1, 3), 1);
  EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlBatVirtualStringArrow, 0);
}

TEST_F(SplitStringsTest, TheMeasuringBitFollowsTheJarsSensorStatus) {
  MakeString(1, 4);
  Split(1, 2, 2);
  VtlBatVirtualStringDefinations* v = VirtualString(102);
  v->ucVtlBatVirtualStringSummaryStatus = 0x21;
  VtlBatJarDefinations& jar = ptrVtlBatBatteryObjects[JarRowOf(1, 4)];
  struct Case {
    uint16_t sensorStatus;
    uint8_t bits;
  };
  // Sensor status 3 sets bit 0x04, turning 0x21 into 0x25, and the other statuses clear it. Giving
  // 3 twice shows that the bit is set rather than toggled.
  for (const Case c : {Case{3, 0x25}, Case{3, 0x25}, Case{1, 0x21}, Case{2, 0x21}}) {
    jar.usVtlBatJarSensorStatus = c.sensorStatus;
    UpdateTheVirtualStringAdmittanceStatus(1, 4);
    EXPECT_EQ(v->ucVtlBatVirtualStringSummaryStatus, c.bits) << "sensor status " << c.sensorStatus;
  }
  // Status 3 would set the bit if either call below reached this jar, so an unchanged 0x21 proves
  // that both were ignored.
  jar.usVtlBatJarSensorStatus = 3;
  UpdateTheVirtualStringAdmittanceStatus(1, 41);
  UpdateTheVirtualStringAdmittanceStatus(7, 4);
  EXPECT_EQ(v->ucVtlBatVirtualStringSummaryStatus, 0x21) << "out of range";
}

}  // namespace
