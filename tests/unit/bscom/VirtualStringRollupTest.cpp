// The roll-ups of jars and strings into split substrings and combined
// virtual strings, and the virtual-string summary words they publish.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MeasureFixture.h"
#include "VirtualStringRollup.h"
#include "VirtualStrings.h"

namespace {

// Fills in strings and jars as plain records, runs one roll-up and reads the virtual strings back.
// Split() selects mode 3 and cuts one string into substrings, where 201 and 202 are the first and
// second of string 2; Combine() selects mode 2, where the virtual strings are numbered from 1.
// Both write into the parent strings, so a test calls MakeString() first for any string it adds.
// Voltages, statuses and alarms travel up to the virtual string, while settings and requests
// travel down to its members in the same update.
class RollupTest : public measuretest::MeasureTest {
 protected:
  VtlBatVirtualStringDefinations& Virtual(uint16_t entityID) {
    VtlBatVirtualStringDefinations* v = vstrings::VirtualStringAt(vstrings::VirtualStringRow(entityID));
    EXPECT_NE(v, nullptr) << entityID;
    return *v;
  }
  uint16_t RowOf(uint16_t entityID) { return vstrings::VirtualStringRow(entityID); }
  // String `string` cut into `substrings` of `jars` jars.
  void Split(uint16_t string, uint8_t substrings, uint8_t jars) {
    // The mode and the cut go into the records first, because CreateSplitVirtualStrings gets only
    // the string's number and has to find them there.
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 3;
    StringRecord(string).ucVtlBatStringSubStringsPerString = substrings;
    StringRecord(string).ucVtlBatStringJarsPerSubString = jars;
    ASSERT_NE(CreateSplitVirtualStrings(string), kNoRow);
  }
  void JarVolts(uint16_t string, uint16_t jar, uint16_t millivolts, uint16_t status = 1) {
    JarRecord(string, jar).usVtlBatJarVoltageHiRes = millivolts;
    JarRecord(string, jar).usVtlBatJarSensorStatus = status;
  }
  // Combined mode with strings naming their virtual string.
  void Combine(std::initializer_list<std::pair<uint16_t, uint8_t>> members, std::initializer_list<uint16_t> strings) {
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
    // Membership is kept in the string's own record, so each string belongs to at most one virtual
    // string.
    for (auto [string, v] : members) StringRecord(string).ucVtlBatStringVirtualString = v;
    for (uint16_t v : strings) ASSERT_NE(CreateCombinedVirtualString(v), kNoRow);
    cvm().virtualStringsInitialized = 1;  // as from gn5bscom's sixth cycle on
  }
};

// ------------------------------------------------------------- substrings

TEST_F(RollupTest, ASubstringVoltageIsItsJarsRoundedToTenthsOfAVolt) {
  MakeString(2, 24);
  Split(2, 2, 12);
  for (uint16_t k = 1; k <= 11; ++k) JarVolts(2, k, 2212);
  JarVolts(2, 12, 2217);  // 26549 mV
  WorkingAlarmStatus ws{};
  UpdateSubstring(201, &ws);
  VtlBatVirtualStringDefinations& v = Virtual(201);
  EXPECT_EQ(v.usVtlBatVirtualStringVoltage, 265) << "a remainder of 49 stays down";
  EXPECT_EQ(v.uiVtlBatVirtualStringJarVoltageTotalHiRes, 26549u);
  EXPECT_EQ(v.ucVtlBatVirtualStringSensorCount, 12);
  EXPECT_EQ(v.usVtlBatVirtualStringJarVoltageHighestHiRes, 2217);
  EXPECT_EQ(v.usVtlBatVirtualStringJarVoltageLowestHiRes, 2212);
  EXPECT_EQ(v.usVtlBatVirtualStringJarVoltageDeltaHiRes, 5);
  EXPECT_EQ(v.usVtlBatVirtualStringEntityID, 201);
  JarVolts(2, 12, 2218);  // 26550 mV
  // One millivolt decides the rounding: (26549 + 50) / 100 is 265 and (26550 + 50) / 100 is 266.
  // The reference v still reads the same record after the update.
  UpdateSubstring(201, &ws);
  EXPECT_EQ(v.usVtlBatVirtualStringVoltage, 266);
}

TEST_F(RollupTest, OnlyNormalJarsSetTheHighestAndLowest) {
  MakeString(2, 24);
  Split(2, 2, 12);
  for (uint16_t k = 13; k <= 24; ++k) JarVolts(2, k, 2200);
  // The two odd jars lie above and below the other ten, so either would show up as the highest or
  // lowest if its status were ignored.
  JarVolts(2, 13, 2500, 7);
  JarVolts(2, 14, 1900, 2);
  WorkingAlarmStatus ws{};
  UpdateSubstring(202, &ws);
  VtlBatVirtualStringDefinations& v = Virtual(202);
  EXPECT_EQ(v.usVtlBatVirtualStringJarVoltageHighestHiRes, 2200);
  EXPECT_EQ(v.usVtlBatVirtualStringJarVoltageLowestHiRes, 2200);
  EXPECT_EQ(v.uiVtlBatVirtualStringJarVoltageTotalHiRes, 10u * 2200 + 2500 + 1900) << "the total takes every jar";
  // The fault's 6 wins over the other jar's 7, the same priority that a real string uses.
  EXPECT_EQ(v.usVtlBatVirtualStringStatus, 6) << "a faulted sensor";
  EXPECT_EQ(v.usVtlBatVirtualStringSensorComStatus, 2);
  EXPECT_EQ(v.ucVtlBatVirtualStringSummaryStatus & 0x10, 0x10);
}

TEST_F(RollupTest, SplitUpdatesWaitWhileTheSubstringsAreRebuilt) {
  MakeString(2, 24);
  Split(2, 2, 12);
  for (uint16_t k = 1; k <= 24; ++k) JarVolts(2, k, 2200);
  // No roll-up of these jars gives 1234, so finding it afterwards proves that the update was held
  // back. The real result is 12 x 2200 = 26400 mV, stored as 264.
  Virtual(201).usVtlBatVirtualStringVoltage = 1234;
  WorkingAlarmStatus ws{};
  cvm().ucBlockUpdateVirtualStrings = 1;
  UpdateSplitVirtualStrings(2, &ws);
  EXPECT_EQ(Virtual(201).usVtlBatVirtualStringVoltage, 1234);
  cvm().ucBlockUpdateVirtualStrings = 0;
  UpdateSplitVirtualStrings(2, &ws);
  EXPECT_EQ(Virtual(201).usVtlBatVirtualStringVoltage, 264);
  EXPECT_EQ(Virtual(202).usVtlBatVirtualStringVoltage, 264);
}

TEST_F(RollupTest, ASubstringRequestReachesItsJarsAndIsCleared) {
  MakeString(2, 24);
  Split(2, 2, 12);
  Virtual(202).ucVtlBatVirtualStringSensorControl = 2;
  JarVolts(2, 15, 2200, 3);  // measuring
  WorkingAlarmStatus ws{};
  UpdateSubstring(202, &ws);
  for (uint16_t k = 13; k <= 24; ++k) EXPECT_EQ(JarRecord(2, k).usVtlBatJarSensorControl, 2) << k;
  // Jar 1 belongs to substring 201, so the request must not reach it.
  EXPECT_EQ(JarRecord(2, 1).usVtlBatJarSensorControl, 1);
  // Back at 1, the request is handed down once. If it stayed at 2, the next update would send it
  // to the jars again.
  EXPECT_EQ(Virtual(202).ucVtlBatVirtualStringSensorControl, 1);
  EXPECT_EQ(Virtual(202).ucVtlBatVirtualStringSummaryStatus & 0x01, 0x01) << "a jar measuring";
}

TEST_F(RollupTest, TheSubstringCallsTheEqualizerForEachOfItsJars) {
  cvm().usVoltarisInitComplete = kVoltarisInitComplete;
  ptrCommonNonvolatileMemory->maximumTemperatureMeasurementInterval = 3600000;
  // Two substrings of two jars: 102 holds jars 3 and 4.
  Split(1, 2, 2);
  // Each jar is stamped as measured now, against a limit of one hour, so an old temperature cannot
  // be what stops it.
  for (uint16_t k = 1; k <= 4; ++k) JarRecord(1, k).iVtlBatJarTemperatureMeasureTime = static_cast<int32_t>(measuretest::Clock::Ticks());
  WorkingAlarmStatus ws{};
  UpdateSubstring(102, &ws);
  // The substring's own control is off by default: its jars are stopped.
  EXPECT_EQ(JarRecord(1, 3).vtlBatJarEqualizationStatus, 10);
  EXPECT_EQ(JarRecord(1, 4).vtlBatJarEqualizationStatus, 10);
  // Jar 1 is in substring 101, which was not updated, so it keeps its initial 0.
  EXPECT_EQ(JarRecord(1, 1).vtlBatJarEqualizationStatus, 0);
}

TEST_F(RollupTest, TheFirstSubstringShowsTheParentsCurrentsAndItsMonitorItsVoltage) {
  MakeString(2, 24);
  ASSERT_NE(CreateRem(132), kNoRow);   // string 2's float current sensor
  ASSERT_NE(CreateRem(141), kNoRow);   // a ground monitor
  Split(2, 2, 12);
  StringRecord(2).sVtlBatStringFloatCurrent = -350;
  StringRecord(2).usVtlBatStringRippleCurrent = 12;
  Virtual(201).ucVtlBatVirtualStringUGM = 1;
  // A planted voltage that tells the order of steps: the monitor is given the stored value before
  // the jars are added up again.
  Virtual(201).usVtlBatVirtualStringVoltage = 270;
  WorkingAlarmStatus ws{};
  UpdateSubstring(201, &ws);
  EXPECT_EQ(Virtual(201).ucVtlBatVirtualStringCurrentSensor, 2);
  EXPECT_EQ(Virtual(201).sVtlBatVirtualStringCurrent, -350);
  EXPECT_EQ(Virtual(201).usVtlBatVirtualStringRippleCurrent, 12);
  // The monitor number 1 selects table entry 0, and the virtual string is stored there as its row
  // plus one.
  EXPECT_EQ(ptrVtlRaUgmTableObjects[0].cVtlRaUgmVirtualString, static_cast<char>(RowOf(201) + 1));
  EXPECT_EQ(ptrVtlRaUgmTableObjects[0].sVtlRaUgmVirtualStringVoltage, 270) << "the voltage before this update";
}

// --------------------------------------------------------- combined strings

TEST_F(RollupTest, MembersOfDifferentTypesMakeTypeThree) {
  MakeString(2, 6);
  StringRecord(1).usVtlBatStringType = 1;
  StringRecord(2).usVtlBatStringType = 2;
  StringRecord(1).usVtlBatStringVoltage = 540;
  StringRecord(2).usVtlBatStringVoltage = 810;
  StringRecord(1).usVtlBatStringStatus = 1;
  StringRecord(2).usVtlBatStringStatus = 7;
  // String 1 brings 4 jars and string 2 brings 6, which makes the 10 below. The voltages add up as
  // well: 540 + 810 = 1350.
  Combine({{1, 1}, {2, 1}}, {1});
  UpdateCombinedVirtualStrings();
  VtlBatVirtualStringDefinations& v = Virtual(1);
  EXPECT_EQ(v.usVtlBatVirtualStringType, 3);
  EXPECT_EQ(v.usVtlBatVirtualStringJars, 10);
  EXPECT_EQ(v.usVtlBatVirtualStringVoltage, 1350);
  // The alarm of string 2 prevails over the normal status of string 1.
  EXPECT_EQ(v.usVtlBatVirtualStringStatus, 7);
  // With both members of one type the mixed type 3 has to go again, so the type is worked out on
  // each update.
  StringRecord(2).usVtlBatStringType = 1;
  UpdateCombinedVirtualStrings();
  EXPECT_EQ(v.usVtlBatVirtualStringType, 1);
}

TEST_F(RollupTest, WithoutACurrentSensorTheCurrentsAreZero) {
  MakeString(2, 6);
  StringRecord(1).sVtlBatStringFloatCurrent = 250;
  StringRecord(1).sVtlBatStringDischargeCurrent = 3;
  StringRecord(1).usVtlBatStringRippleCurrent = 7;
  Combine({{1, 1}, {2, 2}}, {1, 2});
  // Names string 1, which is not a member of this virtual string. The sensor setting decides whose
  // currents are shown, not the membership: virtual string 1 contains string 1 and still shows
  // zeros.
  Virtual(2).ucVtlBatVirtualStringCurrentSensor = 1;
  UpdateCombinedVirtualStrings();
  EXPECT_EQ(Virtual(1).sVtlBatVirtualStringCurrent, 0);
  EXPECT_EQ(Virtual(1).sVtlBatVirtualStringDischargeCurrent, 0);
  EXPECT_EQ(Virtual(1).usVtlBatVirtualStringRippleCurrent, 0);
  EXPECT_EQ(Virtual(2).sVtlBatVirtualStringCurrent, 250) << "string 1's sensor serves B";
  EXPECT_EQ(Virtual(2).sVtlBatVirtualStringDischargeCurrent, 3);
  EXPECT_EQ(Virtual(2).usVtlBatVirtualStringRippleCurrent, 7);
}

TEST_F(RollupTest, AVirtualStringHandsItsSettingsAndRequestsToItsMembers) {
  Combine({{1, 1}}, {1});
  VtlBatVirtualStringDefinations& v = Virtual(1);
  v.ucVtlBatVirtualStringEqualizationControl = 1;
  v.ucVtlBatVirtualStringDischargeControl = 2;
  v.usVtlBatVirtualStringDischargeTimeout = 33;
  v.ucVtlBatVirtualStringSensorControl = 2;
  UpdateCombinedVirtualStrings();
  EXPECT_EQ(StringRecord(1).ucVtlBatStringEqualizationControl, 1);
  EXPECT_EQ(StringRecord(1).ucVtlBatStringDischargeControl, 2);
  EXPECT_EQ(StringRecord(1).usVtlBatStringDischargeTimeout, 33);
  for (uint16_t k = 1; k <= 4; ++k) EXPECT_EQ(JarRecord(1, k).usVtlBatJarSensorControl, 2);
  // The request is cleared once the jars have it, while the settings above stay and are copied as
  // they are.
  EXPECT_EQ(v.ucVtlBatVirtualStringSensorControl, 1);
}

// Each virtual string's alarms reach the published words, whichever string
// comes last.
TEST_F(RollupTest, TheSummaryWordsHoldTheAlarmsOfEveryVirtualString) {
  MakeString(2, 4);
  MakeString(3, 4);
  for (uint16_t s = 1; s <= 3; ++s) StringRecord(s).usVtlBatStringStatus = 1;
  Combine({{1, 1}, {2, 2}, {3, 3}}, {1, 2, 3});
  // The alarms differ in severity and in string: the HIHI belongs in the major word and the HI in
  // the minor one, each under the bit of its own quantity.
  ptrVtlBatVirtualStringVoltageAP[RowOf(1)].enumCurrentAlarmState = cas::casHIHI;
  ptrVtlBatVirtualStringDischargeCurrentAP[RowOf(2)].enumCurrentAlarmState = cas::casHI;
  // String 3 has no alarm, so a roll-up that overwrote the words for each string would leave them
  // at 0.
  UpdateCombinedVirtualStrings();
  EXPECT_EQ(cvm().uiSummaryVSMajorAlarmStatus, 0x100u) << "A's voltage, though C is quiet";
  EXPECT_EQ(cvm().uiSummaryVSMinorAlarmStatus, 0x400u) << "B's discharge current";
  EXPECT_EQ(Virtual(1).ucVtlBatVirtualStringSummaryStatus & 0x03, 0x02);
  EXPECT_EQ(Virtual(3).ucVtlBatVirtualStringSummaryStatus & 0x03, 0);
  ptrVtlBatVirtualStringVoltageAP[RowOf(1)].enumCurrentAlarmState = cas::casNominal;
  // The words have to be built from nothing on each update; bits merely added to the old words
  // would keep the cleared alarm.
  UpdateCombinedVirtualStrings();
  EXPECT_EQ(cvm().uiSummaryVSMajorAlarmStatus, 0u) << "a cleared alarm leaves the words";
}

TEST_F(RollupTest, TheIndicatorBitsOfTheRecordSurviveTheRollup) {
  Combine({{1, 1}}, {1});
  // The roll-up rewrites other bits of this byte, so it has to change them one by one and not
  // assign the whole.
  Virtual(1).ucVtlBatVirtualStringSummaryStatus = 0x24;
  UpdateCombinedVirtualStrings();
  EXPECT_EQ(Virtual(1).ucVtlBatVirtualStringSummaryStatus & 0x24, 0x24);
}

TEST_F(RollupTest, NothingOutsideCombinedMode) {
  Combine({{1, 1}}, {1});
  Virtual(1).usVtlBatVirtualStringVoltage = 4321;
  // The mode is changed only after the virtual string exists, so nothing but the check of the mode
  // can keep the 4321 in place.
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 1;
  UpdateCombinedVirtualStrings();
  EXPECT_EQ(Virtual(1).usVtlBatVirtualStringVoltage, 4321);
}

}  // namespace
