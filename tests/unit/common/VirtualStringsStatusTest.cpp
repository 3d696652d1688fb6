// Status codes of virtual strings: the status of a split substring from its
// parent, its own alarms and its jars, and the merge of two status codes.
#include <gtest/gtest.h>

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

TEST(MergeStringStatusTest, TheHigherRankedCodeWinsWhicheverSideHoldsIt) {
  struct Case {
    uint16_t status;
    uint16_t newStatus;
    uint16_t merged;
  };
  // Codes 1 and 12 are the exception to the ranking: neither outranks the other, and the second
  // argument wins. That is why 1 with 12 gives 12, while 12 with 1 gives 1.
  const Case cases[] = {
      {4, 9, 4}, {9, 4, 4}, {1, 12, 12}, {12, 1, 1}, {1, 1, 1}, {3, 10, 3}, {10, 3, 3}, {7, 6, 7},
      {6, 7, 7}, {2, 8, 8},  {5, 9, 5},   {9, 1, 9},  {1, 9, 9}, {0, 0, 0},   {11, 10, 10},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MergeStringStatus(c.status, c.newStatus), c.merged) << c.status << " with " << c.newStatus;

  // The whole order, every pair both ways.
  const uint16_t order[] = {3, 10, 11, 8, 7, 6, 2, 4, 5, 9};
  for (size_t high = 0; high < std::size(order); ++high) {
    for (size_t low = high; low < std::size(order); ++low) {
      EXPECT_EQ(MergeStringStatus(order[high], order[low]), order[high]) << order[high] << " with " << order[low];
      EXPECT_EQ(MergeStringStatus(order[low], order[high]), order[high]) << order[low] << " with " << order[high];
    }
    // Codes 1 and 12 rank below everything in the list, so they give way from either side.
    EXPECT_EQ(MergeStringStatus(1, order[high]), order[high]);
    EXPECT_EQ(MergeStringStatus(order[high], 12), order[high]);
  }
}

// Fixture for the status of substrings in split mode. Each parent is made into a single substring
// holding all its jars, so the jars' states can be set directly and the answer read for one
// identifier.
class SplitStatusTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped()) return;
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 3;
  }

  // String `parent` with `jars` jars as one substring.
  static uint16_t MakeSubstring(uint16_t parent, uint16_t jars) {
    // EXPECT is used because ASSERT cannot appear in a function that returns a value. Callers
    // check the returned row themselves before indexing with it.
    EXPECT_NE(CreateBatteryString(parent, jars, 12), kNoRow);
    VtlBatStringDefinations& s = ptrVtlBatStringObjects[Find(ptrVtlBatStringIndex, parent)];
    s.ucVtlBatStringSubStringsPerString = 1;
    s.ucVtlBatStringJarsPerSubString = static_cast<uint8_t>(jars);
    StartConsoleCapture();
    CreateSplitVirtualStrings(parent);
    EndConsoleCapture();
    return Find(ptrVtlBatVirtualStringIndex, SubstringEntityID(parent, 1));
  }

  static uint16_t Find(IndexColumn* table, uint16_t a, uint16_t b = 0) {
    const uint16_t key[3] = {a, b, 0};
    return EntityFind(table, key);
  }

};

TEST_F(SplitStatusTest, JarsParentAndAlarmsGiveTheSubstringsStatus) {
  const uint16_t row = MakeSubstring(1, 3);
  ASSERT_LT(row, kMaxVirtualStrings);
  VtlBatVirtualStringDefinations& v = ptrVtlBatVirtualStringObjects[row];
  VtlBatStringDefinations& parent = ptrVtlBatStringObjects[Find(ptrVtlBatStringIndex, 1)];
  uint16_t jarRows[3];
  for (uint16_t k = 0; k < 3; ++k) jarRows[k] = Find(ptrVtlBatBatteryIndex, 1, k + 1);

  // The defaults describe an undisturbed parent and substring without alarms, so a case lists only
  // what differs. The fields are filled by position, so a new one belongs at the end.
  struct Case {
    const char* what;
    std::vector<uint16_t> jars;      // sensor status of jars 1 to 3
    uint16_t status;                 // answer
    uint16_t comStatus;              // the substring's sensor communication status after
    std::vector<uint16_t> jarsAfter; // empty: as before
    uint16_t parentStatus = 1;
    uint8_t commsOption = 1;
    uint16_t control = 1;
    uint16_t ownStatus = 1;
    uint16_t type = 0;
    int alarmedJar = 0;              // 1 to 3: that jar's voltage in alarm
    bool voltageAlarm = false;       // the substring's voltage in alarm
  };
  // The jars' own ranking differs from that of MergeStringStatus: a disabled jar (4) gives 9 even
  // beside an absent one (6), which alone would give 4. When no jar is in working order the answer
  // is 11, as for {4, 6, 2}. The communication status becomes 2 as soon as one jar has sensor
  // status 2, otherwise 1. A disconnected parent or a battery pack overwrites the jars' statuses
  // first, which jarsAfter records.
  const Case cases[] = {
      {"all normal", {1, 1, 1}, 1, 1, {}},
      {"measuring and warning are normal", {3, 7, 32100}, 1, 1, {}},
      {"a faulty sensor", {1, 2, 1}, 6, 2, {}},
      {"absent outranks faulty", {6, 2, 1}, 4, 2, {}},
      {"absent outranks faulty, either order", {2, 6, 1}, 4, 2, {}},
      {"disabled outranks absent", {6, 4, 1}, 9, 1, {}},
      {"disabled outranks faulty", {2, 4, 1}, 9, 2, {}},
      {"no jar answers", {4, 6, 2}, 11, 2, {}},
      {"all faulty", {2, 2, 2}, 11, 2, {}},
      {"a jar in alarm", {1, 1, 1}, 7, 1, {}, 1, 1, 1, 1, 0, 2},
      {"faulty outranks a jar alarm", {2, 1, 1}, 6, 2, {}, 1, 1, 1, 1, 0, 3},
      {"own voltage in alarm", {1, 1, 1}, 7, 1, {}, 1, 1, 1, 1, 0, 0, true},
      {"absent outranks own alarm", {6, 1, 1}, 4, 1, {}, 1, 1, 1, 1, 0, 0, true},
      {"parent disconnected", {1, 6, 1}, 10, 2, {2, 2, 2}, 10},
      {"battery pack", {2, 6, 4}, 1, 1, {1, 1, 1}, 1, 5},
      {"disabled substring", {2, 2, 2}, 2, 7, {}, 1, 1, 2},
      {"shorted substring", {2, 2, 2}, 3, 7, {}, 1, 1, 1, 3},
      {"battery pack type keeps its communication status", {2, 1, 1}, 6, 7, {}, 1, 1, 1, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every input is set again for each case, because the call under test can change the jars'
    // sensor statuses and the substring's communication status.
    parent.usVtlBatStringStatus = c.parentStatus;
    parent.ucVtlBatStringCommunicationsOption = c.commsOption;
    v.usVtlBatVirtualStringControl = c.control;
    v.usVtlBatVirtualStringStatus = c.ownStatus;
    v.usVtlBatVirtualStringType = c.type;
    // None of the cases has the function write a 7, so finding it afterwards means that the field
    // was left alone, as with a disabled or shorted substring.
    v.usVtlBatVirtualStringSensorComStatus = 7;
    ptrVtlBatVirtualStringVoltageAP[row].enumCurrentAlarmState = c.voltageAlarm ? cas::casLO : cas::casNominal;
    for (uint16_t k = 0; k < 3; ++k) {
      ptrVtlBatBatteryObjects[jarRows[k]].usVtlBatJarSensorStatus = c.jars[k];
      ptrVtlBatBatteryVoltageAP[jarRows[k]].enumCurrentAlarmState =
          c.alarmedJar == k + 1 ? cas::casHIHI : cas::casNominal;
    }

    EXPECT_EQ(GetTheSplitStringStatus(101), c.status);
    EXPECT_EQ(v.usVtlBatVirtualStringSensorComStatus, c.comStatus);
    // An empty jarsAfter means that the call must leave the jars' sensor statuses as the case set
    // them.
    const std::vector<uint16_t> after = c.jarsAfter.empty() ? c.jars : c.jarsAfter;
    for (uint16_t k = 0; k < 3; ++k) {
      EXPECT_EQ(ptrVtlBatBatteryObjects[jarRows[k]].usVtlBatJarSensorStatus, after[k]) << "jar " << k + 1;
    }
  }
  // String 1 has one substring, so 102 does not exist; an unknown identifier gives kNoRow rather
  // than a status code.
  EXPECT_EQ(GetTheSplitStringStatus(102), kNoRow);
  EXPECT_EQ(GetTheSplitStringStatus(0), kNoRow);
}

TEST_F(SplitStatusTest, TheFirstSubstringCountsItsCurrentSensorsAlarms) {
  StartConsoleCapture();
  ASSERT_NE(CreateFCS(131, "FCS"), kNoRow);
  EndConsoleCapture();
  // Sensor 131 goes with string 1, so only substring 101 has a current sensor, while 201 is
  // otherwise built the same way.
  const uint16_t withSensor = MakeSubstring(1, 2);
  const uint16_t without = MakeSubstring(2, 2);
  ASSERT_LT(withSensor, kMaxVirtualStrings);
  ASSERT_LT(without, kMaxVirtualStrings);
  // The current, discharge current and ripple current alarms are raised one kind at a time and
  // cleared at the end of each round, so each must give status 7 by itself.
  for (AnalogProperties* array :
       {ptrVtlBatVirtualStringCurrentAP, ptrVtlBatVirtualStringDischargeCurrentAP, ptrVtlBatVirtualStringRippleCurrentAP}) {
    // Both substrings get the same alarm, which leaves the sensor as the only reason for their
    // different answers.
    for (uint16_t row : {withSensor, without}) array[row].enumCurrentAlarmState = cas::casHI;
    EXPECT_EQ(GetTheSplitStringStatus(101), 7);
    // String 2 has no sensor: its substring's current alarms do not count.
    EXPECT_EQ(GetTheSplitStringStatus(201), 1);
    for (uint16_t row : {withSensor, without}) array[row].enumCurrentAlarmState = cas::casNominal;
  }
  // With the alarms cleared the status returns to 1, so an alarm seen earlier is not held.
  EXPECT_EQ(GetTheSplitStringStatus(101), 1);
}

}  // namespace
