// The equalization decision against the simulated sensors: every status it
// can set, the limits and currents of each jar type, the bleed's accounting,
// and a discharge that starts while a jar bleeds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Equalization.h"
#include "MeasureFixture.h"
#include "VirtualStrings.h"

namespace {

using measuretest::Clock;

// Runs the equalization decision on jar 2 of string 1 and compares the status written to the jar
// record with what the simulated sensor on the bus did. Tests shape the inputs through the shared
// records, with Jar for the jar's reading and Rollup for the string's extremes, and then call
// Equalize once per visit. SetUp leaves no condition that forbids a bleed, so a test has to break
// one thing to see its status. State carries over between calls, and the discharge and accounting
// tests depend on that.
class EqualizeTest : public measuretest::MeasureTest {
 protected:
  // The starting point is a jar exactly at nominal: 13600 and 13500 average to 13550, which is
  // also the default voltage in Jar. A test that wants a bleed must therefore raise the jar above
  // 13590. The temperatures are stamped with the current ticks because the interval set here,
  // 3600000 ms, makes older ones block the bleed.
  void SetUp() override {
    MeasureTest::SetUp();
    if (IsSkipped()) return;
    cvm().usVoltarisInitComplete = kVoltarisInitComplete;
    ptrCommonNonvolatileMemory->maximumTemperatureMeasurementInterval = 3600000;
    VtlBatStringDefinations& s = StringRecord(1);
    s.ucVtlBatStringEqualizationControl = 1;
    s.usVtlBatStringStatus = 1;
    for (uint16_t k = 1; k <= 4; ++k) {
      VtlBatJarDefinations& jar = JarRecord(1, k);
      jar.sVtlBatJarTemperature = 25;
      jar.iVtlBatJarTemperatureMeasureTime = static_cast<int32_t>(Clock::Ticks());
    }
    Jar(114, 12);
    Rollup(13600, 13500);
  }

 public:
  // Public, like the helpers after it, because the lambdas in the Condition table reach the
  // fixture from outside the class.
  void Jar(uint16_t hardware, uint8_t type, uint16_t millivolts = 13550) {
    VtlBatJarDefinations& jar = JarRecord(1, 2);
    jar.usVtlBatBatterySensorHardwareVersion = hardware;
    jar.ucVtlBatJarType = type;
    jar.usVtlBatJarVoltageHiRes = millivolts;
  }
  // The string's roll-up of its last visit.
  void Rollup(uint16_t highest, uint16_t lowest, uint8_t count = 4) {
    VtlBatStringDefinations& s = StringRecord(1);
    s.usVtlBatStringJarVoltageHighestHiRes = highest;
    s.usVtlBatStringJarVoltageLowestHiRes = lowest;
    s.usVtlBatStringJarVoltageDeltaHiRes = static_cast<uint16_t>(highest - lowest);
    s.ucVtlBatStringSensorCount = count;
    // The total is consistent with four jars averaging the midpoint: 13600 and 13500 give 54200,
    // which is 4 x 13550. It does not follow the count argument.
    s.uiVtlBatStringJarVoltageTotalHiRes = static_cast<uint32_t>(highest + lowest) * 2;
  }
  uint8_t Status() { return JarRecord(1, 2).vtlBatJarEqualizationStatus; }
  gn5sim::JarSensor& Sensor2() { return Sensor(1, 2); }
  // Frames of one command heard since the last clear.
  size_t Heard(uint8_t command) {
    // A frame is text with three characters per byte, so the ninth byte, the command, sits at
    // offsets 24 and 25. Comparing four characters from offset 23 includes the spaces on both
    // sides, and the size check keeps substr within the string.
    char code[8];
    std::snprintf(code, sizeof code, " %02X ", command);
    size_t n = 0;
    for (const std::string& f : HeardFrames()) n += f.size() > 27 && f.substr(23, 4) == code ? 1 : 0;
    return n;
  }
};

// ------------------------------------------------------------- parameters

TEST(EqualizationParameters, TheTableByJarTypeAndHardware) {
  struct Row {
    uint8_t type;
    uint16_t hardware;
    uint16_t low, high, target;
    uint8_t highCurrent, lowCurrent;
    uint16_t on, spread, threshold;
  };
  // Several hardware versions share a row's values, so each group is sampled at more than one
  // version where it has them. For type 12 the hardware changes the currents and, for 0 and 63,
  // the target as well, while the voltage limits stay the same.
  const Row rows[] = {
      {2, 7, 2000, 2400, 733, 29, 6, 5, 4, 30},          {2, 200, 2000, 2400, 733, 29, 6, 5, 4, 30},
      {12, 114, 12000, 15000, 806, 70, 23, 40, 30, 100}, {12, 98, 12000, 15000, 806, 70, 23, 40, 30, 100},
      {12, 116, 12000, 15000, 806, 5, 2, 40, 30, 100},   {12, 130, 12000, 15000, 806, 5, 2, 40, 30, 100},
      {12, 63, 12000, 15000, 826, 64, 16, 40, 30, 100},  {12, 0, 12000, 15000, 826, 64, 16, 40, 30, 100},
      {12, 80, 12000, 15000, 806, 9, 2, 40, 30, 100},    {12, 65, 12000, 15000, 806, 114, 23, 40, 30, 100},
      {1, 145, 1300, 1500, 477, 11, 2, 5, 4, 30},        {3, 1, 1800, 3200, 733, 29, 6, 9, 4, 50},
      {4, 1, 2700, 4800, 733, 29, 6, 9, 4, 50},          {6, 101, 6000, 7500, 768, 9, 2, 9, 4, 50},
      {16, 118, 16000, 20000, 800, 14, 4, 40, 30, 100},
  };
  for (const Row& r : rows) {
    EqualizationParameters p{};
    ASSERT_TRUE(GetEqualizationParameters(r.type, r.hardware, &p)) << int{r.type} << "/" << r.hardware;
    EXPECT_EQ(p.nominalLow, r.low);
    EXPECT_EQ(p.nominalHigh, r.high);
    EXPECT_EQ(p.targetAtoD, r.target) << int{r.type} << "/" << r.hardware;
    EXPECT_EQ(p.highCurrent, r.highCurrent) << int{r.type} << "/" << r.hardware;
    EXPECT_EQ(p.lowCurrent, r.lowCurrent) << int{r.type} << "/" << r.hardware;
    EXPECT_EQ(p.aboveNominalOn, r.on);
    // Zero in every row means that a bleed ends at the nominal voltage itself, whereas it starts
    // only above nominal plus aboveNominalOn. The gap between the two keeps a jar from switching
    // on and off around one voltage.
    EXPECT_EQ(p.belowNominalOff, 0);
    EXPECT_EQ(p.minimumSpread, r.spread);
    EXPECT_EQ(p.currentThreshold, r.threshold);
  }
  EqualizationParameters p{};
  // Most of these pairs lie right beside a supported version: 65 has parameters but 66 has none,
  // 114 but not 113, 145 but not 144, 118 but not 117. Type 7 is missing altogether. A range check
  // that is off by one shows up here.
  for (auto [type, hardware] : {std::pair<uint8_t, uint16_t>{12, 100}, {12, 66}, {12, 113}, {1, 144}, {16, 117}, {7, 1}})
    EXPECT_FALSE(GetEqualizationParameters(type, hardware, &p)) << int{type} << "/" << hardware;
}

// ------------------------------------------------- start, hold and stop

struct Threshold {
  const char* name;
  uint8_t type;
  uint16_t hardware;
  uint16_t highest, lowest, jar;
  uint8_t status;   // after the decision (1: the sensor's idle state, left alone)
  uint8_t current;  // the current code the sensor was started with (0: not started)
};

class ThresholdTest : public EqualizeTest, public testing::WithParamInterface<Threshold> {};

// The decision is a band with three outcomes. Above nominal plus the start margin the sensor is
// started, at or below nominal it is stopped, and in between it is left as it was. The expected
// nominal uses integer division, so 2243 and 2240 give 2241.
TEST_P(ThresholdTest, TheJarIsStartedLeftOrStoppedAroundTheNominalVoltage) {
  const Threshold& t = GetParam();
  Jar(t.hardware, t.type, t.jar);
  Rollup(t.highest, t.lowest);
  Equalize(1, 2);
  EXPECT_EQ(Status(), t.status);
  EXPECT_EQ(StringRecord(1).vtlBatStringNominalVoltage, (t.highest + t.lowest) / 2);
  EXPECT_EQ(Sensor2().bleedCurrent, t.current);
  // The target is checked only for a started sensor, since a jar that is held or stopped receives
  // no start command to carry it.
  if (t.current != 0) {
    EqualizationParameters p{};
    ASSERT_TRUE(GetEqualizationParameters(t.type, t.hardware, &p));
    EXPECT_EQ(Sensor2().bleedTarget, p.targetAtoD);
  }
}

// The spread between highest and lowest picks the current. For type 12 a spread of 100 gives the
// high current 70, 90 gives the low current 23, and 29 is under the minimum of 30, so the jar is
// stopped with 6 even though 13600 is well above nominal. The Starts and Holds pairs differ by 1
// mV to pin the strict comparison, as with 13591 and 13590.
INSTANTIATE_TEST_SUITE_P(
    EachJarType, ThresholdTest,
    testing::Values(
        // Nominal 2240, spread 80: above 2245 starts with the high current.
        Threshold{"TwoVoltStarts", 2, 112, 2280, 2200, 2246, 2, 29},
        Threshold{"TwoVoltHolds", 2, 112, 2280, 2200, 2245, 1, 0},
        Threshold{"TwoVoltStops", 2, 112, 2280, 2200, 2240, 6, 0},
        Threshold{"TwoVoltLowCurrent", 2, 112, 2250, 2230, 2246, 2, 6},
        Threshold{"TwoVoltSpreadTooSmall", 2, 112, 2243, 2240, 2250, 6, 0},
        // Nominal 13550: above 13590.
        Threshold{"TwelveVoltStarts", 12, 114, 13600, 13500, 13591, 2, 70},
        Threshold{"TwelveVoltHolds", 12, 114, 13600, 13500, 13590, 1, 0},
        Threshold{"TwelveVoltStops", 12, 114, 13600, 13500, 13550, 6, 0},
        Threshold{"TwelveVoltSpread90LowCurrent", 12, 114, 13590, 13500, 13600, 2, 23},
        Threshold{"TwelveVoltSpreadBelow30", 12, 114, 13529, 13500, 13600, 6, 0},
        Threshold{"TwelveVolt115", 12, 115, 13600, 13500, 13591, 2, 5},
        Threshold{"TwelveVoltOld", 12, 63, 13600, 13500, 13591, 2, 64},
        Threshold{"TwelveVolt80", 12, 80, 13590, 13500, 13591, 2, 2},
        Threshold{"TwelveVolt65", 12, 65, 13600, 13500, 13591, 2, 114},
        Threshold{"OneCellStarts", 1, 145, 1420, 1380, 1406, 2, 11},
        Threshold{"OneCellHolds", 1, 145, 1420, 1380, 1405, 1, 0},
        Threshold{"TypeThreeStarts", 3, 112, 2200, 2100, 2160, 2, 29},
        Threshold{"TypeThreeHolds", 3, 112, 2200, 2100, 2159, 1, 0},
        Threshold{"TypeFourStarts", 4, 112, 3300, 3260, 3290, 2, 6},
        Threshold{"SixVoltStarts", 6, 101, 6400, 6200, 6310, 2, 9},
        Threshold{"SixVoltStops", 6, 101, 6400, 6200, 6300, 6, 0},
        Threshold{"SixteenVoltStarts", 16, 118, 16900, 16700, 16841, 2, 14},
        Threshold{"SixteenVoltHolds", 16, 118, 16900, 16700, 16840, 1, 0}),
    [](const testing::TestParamInfo<Threshold>& info) { return info.param.name; });

// --------------------------------------------------------- every status

struct Condition {
  const char* name;
  // A plain function pointer is enough because the lambdas capture nothing; the fixture comes in
  // as the argument.
  void (*arrange)(EqualizeTest&);
  uint8_t status;
};

class ConditionTest : public EqualizeTest, public testing::WithParamInterface<Condition> {};

// The bleed is started first, at 13600 against a limit of 13590, so that the second Equalize has
// something to stop. Checking the simulated sensor as well as the record proves that the stop
// reached the sensor and was not merely noted.
TEST_P(ConditionTest, AConditionThatForbidsABleedStopsItWithItsStatus) {
  Jar(114, 12, 13600);
  Equalize(1, 2);
  ASSERT_EQ(Sensor2().equalizing, 2) << "bleeding before the condition";
  GetParam().arrange(*this);
  Equalize(1, 2);
  EXPECT_EQ(Status(), GetParam().status);
  EXPECT_EQ(Sensor2().equalizing, 1) << "stopped";
}

// Each entry breaks one condition and leaves the rest as SetUp made them. The rolled-up 15100 and
// 15000 give a nominal of 15050, just over the 15000 limit for type 12. Two hours is twice the
// permitted temperature age. Hardware 100 has no parameters for type 12.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ConditionTest,
    testing::Values(
        Condition{"Discharge", [](EqualizeTest&) { ptrCommonVolatileMemory->cDischarge = 1; }, 18},
        Condition{"TemperatureTwoHoursOld", [](EqualizeTest& t) { t.Wait(2 * 3600 * 1000); }, 11},
        Condition{"StringDisabled", [](EqualizeTest& t) { t.StringRecord(1).ucVtlBatStringEqualizationControl = 3; }, 10},
        Condition{"NominalOutOfRange", [](EqualizeTest& t) { t.Rollup(15100, 15000); }, 13},
        Condition{"Unsupported", [](EqualizeTest& t) { t.JarRecord(1, 2).usVtlBatBatterySensorHardwareVersion = 100; }, 21},
        Condition{"JarNotNormal", [](EqualizeTest& t) { t.JarRecord(1, 2).usVtlBatJarSensorStatus = 7; }, 14},
        Condition{"StringNotNormal", [](EqualizeTest& t) { t.StringRecord(1).usVtlBatStringStatus = 6; }, 15},
        Condition{"TooHot", [](EqualizeTest& t) { t.JarRecord(1, 2).sVtlBatJarTemperature = 71; }, 16},
        Condition{"BackNearNominal", [](EqualizeTest& t) { t.JarRecord(1, 2).usVtlBatJarVoltageHiRes = 13540; }, 6}),
    [](const testing::TestParamInfo<Condition>& info) { return info.param.name; });

TEST_F(EqualizeTest, ADisabledStringIsRewrittenAsTwo) {
  StringRecord(1).ucVtlBatStringEqualizationControl = 0;
  Equalize(1, 2);
  EXPECT_EQ(StringRecord(1).ucVtlBatStringEqualizationControl, 2);
  EXPECT_EQ(Status(), 10);
}

// The sensor is asked for its state before anything else is decided, and each unanswered try
// raises the shared error counter. The counter is compared with its earlier value because it is
// not reset here.
TEST_F(EqualizeTest, ASilentSensorGivesNineteenAfterFiveCountedTries) {
  Sensor2().faults.silent = true;
  const uint16_t before = TotalEqualizeComErrors;
  board().Bus().ClearHeard();
  Equalize(1, 2);
  EXPECT_EQ(Status(), 19);
  EXPECT_EQ(TotalEqualizeComErrors, before + 5);
  EXPECT_EQ(Heard(kBsEqualizationState), 5u);
}

TEST_F(EqualizeTest, OldSensorsCannotBleedAndTooFewJarsOrAMissingVirtualStringAreNoted) {
  // 77 is an arbitrary marker that shows whether the status was written. Hardware 40 is turned
  // away before any status is set, but the string's control is still changed to 2, which is why it
  // is put back to 1 below.
  JarRecord(1, 2).vtlBatJarEqualizationStatus = 77;
  JarRecord(1, 2).usVtlBatBatterySensorHardwareVersion = 40;
  board().Bus().ClearHeard();
  Equalize(1, 2);
  EXPECT_EQ(StringRecord(1).ucVtlBatStringEqualizationControl, 2);
  EXPECT_EQ(Status(), 77) << "the status is left";
  EXPECT_TRUE(HeardFrames().empty()) << "the sensor is left alone";

  Jar(114, 12, 13600);
  StringRecord(1).ucVtlBatStringEqualizationControl = 1;
  // One jar has no others to be balanced against, so the decision ends with 20. The count is
  // restored before the next step so that 20 cannot hide the virtual string's result.
  StringRecord(1).usVtlBatStringJars = 1;
  Equalize(1, 2);
  EXPECT_EQ(Status(), 20);
  StringRecord(1).usVtlBatStringJars = 4;

  StringRecord(1).ucVtlBatStringVirtualString = 2;  // names a combined string that does not exist
  Equalize(1, 2);
  EXPECT_EQ(Status(), 18);
  // The heard frames were last cleared before the first call, so this covers all of the refusals
  // together.
  EXPECT_TRUE(HeardFrames().empty());
}

TEST_F(EqualizeTest, NothingBeforeTheStoreIsCompleteOrDuringADiscovery) {
  Jar(114, 12, 13600);
  board().Bus().ClearHeard();
  cvm().usVoltarisInitComplete = 0;
  Equalize(1, 2);
  // Restoring the first guard leaves the discovery flag as the sole reason for the second call to
  // do nothing. The jar at 13600 would otherwise be started.
  cvm().usVoltarisInitComplete = kVoltarisInitComplete;
  cvm().discovering = 1;
  Equalize(1, 2);
  EXPECT_TRUE(HeardFrames().empty());
  EXPECT_EQ(Status(), 0);
}

TEST_F(EqualizeTest, NoJarsReadMeansNoDecision) {
  Jar(114, 12, 13600);
  // The extremes are still plausible here; the sensor count of 0 alone must keep the nominal from
  // being computed.
  Rollup(13600, 13500, 0);
  Equalize(1, 2);
  EXPECT_EQ(Sensor2().equalizing, 1);
  EXPECT_EQ(StringRecord(1).vtlBatStringNominalVoltage, 0);
}

// --------------------------------------------------------------- discharge

// A discharge stops every bleed once, and no bleed starts again until it ends.
TEST_F(EqualizeTest, ABleedStaysStoppedForTheWholeDischarge) {
  Jar(114, 12, 13600);
  Equalize(1, 2);
  ASSERT_EQ(Status(), 2);
  cvm().cDischarge = 1;
  // Clearing after the start keeps its frame out of the counts below. Of the six visits only the
  // first may send a stop: once the sensor has confirmed it, the later ones keep status 18 without
  // another stop command.
  board().Bus().ClearHeard();
  for (int cycle = 0; cycle < 6; ++cycle) {
    Equalize(1, 2);
    EXPECT_EQ(Status(), 18) << cycle;
    EXPECT_EQ(Sensor2().equalizing, 1) << cycle;
  }
  EXPECT_EQ(Heard(kBsStopEqualizing), 1u);
  EXPECT_EQ(Heard(kBsStartEqualizing), 0u);
  cvm().cDischarge = 0;
  // The jar record still reads 13600, above the limit of 13590, so the next visit starts the bleed
  // again without further help.
  Equalize(1, 2);
  EXPECT_EQ(Status(), 2) << "the discharge is over";
}

TEST_F(EqualizeTest, AStopTheSensorDidNotConfirmIsSentAgain) {
  Jar(114, 12, 13600);
  Equalize(1, 2);
  cvm().cDischarge = 1;
  // The status must not move to 18 until the sensor answers. If it did, the next visit would take
  // the jar as stopped and the sensor would go on bleeding through the discharge.
  Sensor2().faults.silent = true;
  Equalize(1, 2);
  EXPECT_EQ(Status(), 2) << "still bleeding as far as anyone knows";
  Sensor2().faults = gn5sim::SensorFaults{};
  Equalize(1, 2);
  EXPECT_EQ(Status(), 18);
  EXPECT_EQ(Sensor2().equalizing, 1);
}

// ------------------------------------------------------------- accounting

TEST_F(EqualizeTest, AnEndedBleedAddsItsSecondsAndHoldsTheTemperatureOff) {
  Jar(114, 12, 13600);
  Sensor2().millivolts = 13600;
  Sensor2().bleedFallMvPerSecond = 0.1;
  Equalize(1, 2);
  VtlBatJarDefinations& jar = JarRecord(1, 2);
  const uint32_t started = jar.uiVtlBatJarDischargeStartTime;
  ASSERT_NE(started, 0u);
  // The difference is unsigned, so a stop time later than the start would wrap to a huge number
  // and fail too.
  EXPECT_LE(started - static_cast<uint32_t>(jar.iVtlBatJarEqualizeStoppedTime), 500u)
      << "a start refreshes the stop time too";
  Wait(250000);  // past the sensor's 240 s
  jar.iVtlBatJarTemperatureMeasureTime = static_cast<int32_t>(Clock::Ticks());
  const uint16_t before = jar.usVtlBatJarEqualizeSeconds;
  // The new extremes lower the start limit to 13540, which is below both the recorded 13600 and
  // the 13576 the sensor has fallen to.
  Rollup(13600, 13400);  // nominal 13500: the jar would be bled again
  Equalize(1, 2);
  // The bleed is accounted from its start to the visit that finds it ended, so 250 s are added
  // although the sensor stopped by itself after 240 s.
  EXPECT_EQ(jar.usVtlBatJarEqualizeSeconds - before, 250);
  EXPECT_GT(jar.uiVtlBatJarDischargeStartTime, started) << "started again";
  EXPECT_NEAR(Sensor2().millivolts, 13576, 1) << "240 s at 0.1 mV/s";
}

TEST_F(EqualizeTest, TheBleedSecondsMoveToTheHourCountWhenTheHourChanges) {
  VtlBatJarDefinations& jar = JarRecord(1, 2);
  // 55 lies outside the hours 0 to 23, so a record that has not been visited cannot be mistaken
  // for one with a recorded hour.
  EXPECT_EQ(jar.ucVtlBatJarDischargeBlockUpdate, 55);
  EXPECT_EQ(jar.ucVtlBatJarDischargeHourRecorded, 55);
  const uint8_t hour = static_cast<uint8_t>(Clock::Local() % 86400 / 3600);
  Equalize(1, 2);
  EXPECT_EQ(jar.ucVtlBatJarDischargeHourRecorded, hour) << "the first decision only records the hour";
  jar.usVtlBatJarEqualizeSeconds = 120;
  Wait(3600 * 1000);
  // The wait is as long as the permitted temperature age, so the stamp is renewed to keep the
  // temperature out of this test. The jar sits at nominal and does not bleed, which leaves the 120
  // s as the whole amount to move.
  jar.iVtlBatJarTemperatureMeasureTime = static_cast<int32_t>(Clock::Ticks());
  Equalize(1, 2);
  EXPECT_EQ(jar.ucVtlBatJarDischargeBlockUpdate, 0);
  EXPECT_EQ(jar.usVtlBatJarEqualizeSecondsPerHour, 120);
  EXPECT_EQ(jar.usVtlBatJarEqualizeSeconds, 0);
  // The modulo covers a run that starts in hour 23 and ends in hour 0.
  EXPECT_EQ(jar.ucVtlBatJarDischargeHourRecorded, (hour + 1) % 24);
}

// ---------------------------------------------------------- virtual strings

TEST_F(EqualizeTest, ACombinedStringTakesItsNominalAndEnableFromTheVirtualString) {
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
  StringRecord(1).ucVtlBatStringVirtualString = 1;
  const uint16_t row = CreateCombinedVirtualString(1);
  ASSERT_NE(row, kNoRow);
  VtlBatVirtualStringDefinations& v = *vstrings::VirtualStringAt(row);
  v.usVtlBatVirtualStringJars = 8;
  v.usVtlBatVirtualStringJarVoltageHighestHiRes = 13700;
  v.usVtlBatVirtualStringJarVoltageLowestHiRes = 13500;
  v.usVtlBatVirtualStringJarVoltageDeltaHiRes = 200;
  v.ucVtlBatVirtualStringSensorCount = 8;
  // 13640 tells the two sources apart. Against the string's own nominal of 13550 the jar would be
  // started, but the virtual string's 13700 and 13500 give 13600, whose start limit is exactly
  // 13640.
  Jar(114, 12, 13640);
  Equalize(1, 2);
  EXPECT_EQ(Status(), 10) << "the virtual string's control is 2 by default";
  v.ucVtlBatVirtualStringEqualizationControl = 1;
  Equalize(1, 2);
  EXPECT_EQ(v.usVtlBatVirtualStringNominalVoltage, 13600);
  EXPECT_EQ(StringRecord(1).vtlBatStringNominalVoltage, 13600);
  EXPECT_EQ(Status(), 1) << "13640 is not above 13600 + 40";
}

}  // namespace
