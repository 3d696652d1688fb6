// Admittance measurement against the simulated jar sensors: the conversion of
// a result worked by hand, the error codes, the contact admittance and its
// variables, the hold-off, the schedule and the change against the initial
// admittance.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MeasureFixture.h"
#include "UpdateCounter.h"

namespace {

using boardtest::DrainQueue;
using measuretest::Clock;
using measuretest::MeasureTest;
using testing::HasSubstr;
using Lines = std::vector<std::string>;

// Measures simulated jar sensors over a simulated bus and checks what is left in the jar and
// string records, the debug queue and the frames heard. Result() loads what a sensor will answer;
// MeasureAdmittance starts the sensor, waits, reads and converts, and
// HandleAdmittanceMeasurements, called through Decide(), chooses whether to measure at all. Time
// moves on the simulated clock, through Wait() and through the measurement itself, so a second
// measurement of a jar needs a wait past its 300 s hold-off. The two constants are request values
// of usVtlBatJarSensorControl, which returns to 1 once a request is served.
constexpr uint16_t kRequested = 2, kInitialRequest = 4;

// ------------------------------------------------------------- conversion

struct Conversion {
  const char* name;
  // Also sets how many cells the value is multiplied by: 1 for types 1 and 2, 3 for type 6, 6 for
  // type 12 and 8 for type 16.
  uint8_t type;
  int32_t voltageCounts, constant, counts;
  // The calibrations are added to the value of one cell, ahead of the multiplication: (450 + 5) *
  // 6 = 2730. They do not show in usVtlBatJarAdmittance, which stays 450.
  int16_t spurious, cal2V, cal12V;
  // Given for the whole jar, so a 12 V reading is compared with a sixth of it.
  uint16_t initial;
  uint16_t cell;       // the cell admittance afterwards (32100: unchanged)
  uint16_t admittance; // usVtlBatJarAdmittance afterwards
  uint16_t error;
  uint16_t status;     // the jar's sensor status afterwards
};

class ConversionTest : public MeasureTest, public testing::WithParamInterface<Conversion> {};

TEST_P(ConversionTest, TheResultBecomesTheAdmittanceWorkedOutByHand) {
  const Conversion& c = GetParam();
  ptrCommonNonvolatileMemory->conductanceCal2V = c.cal2V;
  ptrCommonNonvolatileMemory->conductanceCal12V = c.cal12V;
  VtlBatJarDefinations& jar = JarRecord(1, 2);
  jar.vtlBatBatterySpuriousResistance = c.spurious;
  jar.usVtlBatJarCellInitialAdmittance = c.initial;
  Result(2, c.voltageCounts, c.constant, c.counts, c.type);
  DrainQueue(kDebugQueueKey);

  const int16_t answer = MeasureAdmittance(1, 2);
  EXPECT_EQ(jar.usVtlBatJarCellAdmittance, c.cell);
  // The return value is the cell admittance of the record, so a failed first measurement answers
  // 32100 and not an error.
  EXPECT_EQ(answer, static_cast<int16_t>(c.cell));
  EXPECT_EQ(jar.usVtlBatJarAdmittance, c.admittance);
  EXPECT_EQ(jar.usVtlBatJarAdmittanceErrorCode, c.error);
  EXPECT_EQ(jar.usVtlBatJarSensorStatus, c.status);
  // This and the cleared status bit hold for the failing cases too: the string is marked as done
  // whatever the result was.
  EXPECT_EQ(StringRecord(1).vtlBatStringMeasurement, 1);
  EXPECT_EQ(StringRecord(1).ucVtlBatStringSummaryStatus & 0x04, 0);
}

// S = voltage counts x constant / (counts - contact), rounded half up; the
// contact (17 unless set) counts for 2 V cells only.
INSTANTIATE_TEST_SUITE_P(
    HandWorked, ConversionTest,
    testing::Values(
        // 2100 x 10 / (1017 - 17) = 21.
        Conversion{"TwoVolt", 2, 2100, 10, 1017, 0, 0, 0, 0, 21, 21, 0, 1},
        // 2150 x 10 / 1000 = 21.5: half rounds up.
        Conversion{"HalfRoundsUp", 2, 2150, 10, 1017, 0, 0, 0, 0, 22, 22, 0, 1},
        Conversion{"TwoVoltCalibration", 2, 2100, 10, 1017, 0, -3, 0, 0, 18, 21, 0, 1},
        // 13500 x 20 / 600 = 450 per cell; six cells.
        Conversion{"TwelveVolt", 12, 13500, 20, 600, 0, 0, 0, 0, 2700, 450, 0, 1},
        Conversion{"TwelveVoltCalibration", 12, 13500, 20, 600, 0, 0, 5, 0, 2730, 450, 0, 1},
        Conversion{"SixVolt", 6, 13500, 20, 600, 0, 0, 0, 0, 1350, 450, 0, 1},
        Conversion{"SixteenVolt", 16, 13500, 20, 600, 0, 0, 0, 0, 3600, 450, 0, 1},
        Conversion{"OneCell", 1, 13500, 20, 600, 0, 0, 0, 0, 450, 450, 0, 1},
        // R = 1000000 / 450 = 2222; 1000000 / (2222 + 100) = 430.66 -> 431.
        Conversion{"SpuriousResistance", 12, 13500, 20, 600, 100, 0, 0, 0, 2586, 431, 0, 1},
        // 19 - 17 = 2: too little to measure; the jar shows a warning.
        Conversion{"CountsAtTheContact", 2, 2100, 10, 19, 0, 0, 0, 0, 32100, 0, 8019, 7},
        // 32000 x 10 / 3 = 106667 siemens.
        Conversion{"TooBig", 2, 32000, 10, 20, 0, 0, 0, 0, 32100, 0, 0x8000, 7},
        // Above 1024 the counts are the sensor's own error code.
        Conversion{"SensorError", 12, 13500, 20, 2000, 0, 0, 0, 0, 32100, 0, 2000, 3},
        // A 12 V reading above twice the initial per-cell value is discarded:
        // 20100 / 100 = 201 > 2 x (600 / 6).
        Conversion{"TwelveVoltDiscard", 12, 20100, 1, 100, 0, 0, 0, 600, 32100, 201, 0, 1},
        Conversion{"TwelveVoltKept", 12, 20000, 1, 100, 0, 0, 0, 600, 1200, 200, 0, 1}),
    [](const testing::TestParamInfo<Conversion>& info) { return info.param.name; });

TEST_F(MeasureTest, ADiscardedReadingIsReportedAndKeepsTheOldValue) {
  VtlBatJarDefinations& jar = JarRecord(1, 2);
  jar.usVtlBatJarCellInitialAdmittance = 600;
  jar.usVtlBatJarCellAdmittance = 650;
  // 20100 / 100 = 201 for one cell, just above twice the initial 600 / 6 = 100.
  Result(2, 20100, 1, 100);
  DrainQueue(kDebugQueueKey);
  MeasureAdmittance(1, 2);
  EXPECT_EQ(jar.usVtlBatJarCellAdmittance, 650);
  EXPECT_THAT(DrainQueue(kDebugQueueKey),
              testing::Contains("gn5bscom, string 1 jar 2 Admittance reading discarded New 201 Initial 100"));
  EXPECT_EQ(jar.uiVtlBatJarAdmittancePOSIXTime, Clock::Local()) << "the attempt still counts as the measurement";
}

TEST_F(MeasureTest, ATooBigReadingPostsItsThreeLines) {
  // 32000 x 10 / (20 - 17) = 106667, more than the 16-bit admittance fields can hold.
  Result(2, 32000, 10, 20, 2);
  DrainQueue(kDebugQueueKey);
  MeasureAdmittance(1, 2);
  EXPECT_EQ(DrainQueue(kDebugQueueKey),
            (Lines{"gn5bscom, ERROR - Too Big  str 1 jar 2 Admittance 106667 S",
                   "gn5bscom, Admit AtoD 20  volt AtoD 32000  magic # 10 contact 17",
                   "gn5bscom, jar_S_cal 32100  spuriousR 0  2Vcal 0"}));
  EXPECT_EQ(JarRecord(1, 2).usVtlBatJarSensorControl, 1);
}

TEST_F(MeasureTest, ErrorCode6144PutsTheLastMeasurementFiveMinutesLater) {
  VtlBatJarDefinations& jar = JarRecord(1, 2);
  // An old time, far from the present one, shows that the 300 s are added to the stored time and
  // not to the current clock.
  jar.uiVtlBatJarAdmittancePOSIXTime = 1000;
  Result(2, 13500, 20, 6144);
  MeasureAdmittance(1, 2);
  EXPECT_EQ(jar.usVtlBatJarAdmittanceErrorCode, 6144);
  EXPECT_EQ(jar.uiVtlBatJarAdmittancePOSIXTime, 1300u);
}

TEST_F(MeasureTest, ACellAdmittanceAbove20000IsReported) {
  Result(2, 30000, 10, 130, 16);  // 300000 / 130 = 2308 x 8 = 18464: below
  DrainQueue(kDebugQueueKey);
  MeasureAdmittance(1, 2);
  EXPECT_TRUE(DrainQueue(kDebugQueueKey).empty());
  // Without this wait the second call would fall into the hold-off and answer the stored value
  // without reading the new result.
  Wait(300000);
  Result(2, 30000, 10, 100, 16);  // 3000 x 8 = 24000
  MeasureAdmittance(1, 2);
  const Lines lines = DrainQueue(kDebugQueueKey);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "gn5bscom, string 1 jar 2 Admittance 24000 S");
  EXPECT_EQ(lines[2], "gn5bscom, jar_S_cal 3000  spuriousR 0  2Vcal 0");
}

// -------------------------------------------------------- contact admittance

struct Contact {
  const char* general;  // null: unset
  const char* port3;
  // The text goes through atoi and is cut to 16 bits: 65553 - 65536 = 17, which only happens to
  // equal the default, and a text without digits gives 0.
  int16_t expected;
};

class ContactTest : public MeasureTest, public testing::WithParamInterface<Contact> {};

TEST_P(ContactTest, ThePortsVariableOutranksTheGeneralOneWhichOutranks17) {
  const Contact& c = GetParam();
  if (c.general) setenv("VTL_LEADACID_1_CELL_CONTACT_ADMITTANCE", c.general, 1);
  if (c.port3) setenv("VTL_LEADACID_1_CELL_CONTACT_ADMITTANCE_PORT3", c.port3, 1);
  EXPECT_EQ(ContactAdmittance(3), c.expected);
  // Port 3's variable must not leak into port 1, so the expected value is worked out from the
  // general one alone.
  EXPECT_EQ(ContactAdmittance(1), c.general ? static_cast<int16_t>(std::atoi(c.general)) : 17)
      << "another port keeps the general value";
}

INSTANTIATE_TEST_SUITE_P(Variables, ContactTest,
                         testing::Values(Contact{nullptr, nullptr, 17}, Contact{"20", nullptr, 20},
                                         Contact{"20", "25", 25}, Contact{nullptr, "25", 25},
                                         // atoi, then 16 bits
                                         Contact{"65553", nullptr, 17}, Contact{"x", nullptr, 0}));

TEST_F(MeasureTest, TheContactIsReadAtEveryMeasurementAndOnlyFor2VoltCells) {
  setenv("VTL_LEADACID_1_CELL_CONTACT_ADMITTANCE", "20", 1);
  Result(2, 2100, 10, 1020, 2);  // 21000 / (1020 - 20)
  MeasureAdmittance(1, 2);
  EXPECT_EQ(JarRecord(1, 2).usVtlBatJarCellAdmittance, 21);
  // Had the contact of 20 been taken off here too, the result would be 270000 / 580 = 466 per cell
  // and not 450.
  Result(3, 13500, 20, 600, 12);  // no contact for 12 V jars
  MeasureAdmittance(1, 3);
  EXPECT_EQ(JarRecord(1, 3).usVtlBatJarCellAdmittance, 2700);
  // Set between two measurements, the variable takes effect at the next one; jar 2 of string 1 is
  // measured through port 1.
  setenv("VTL_LEADACID_1_CELL_CONTACT_ADMITTANCE_PORT1", "50", 1);
  Wait(300000);
  // 1050 - 50 leaves 1000 counts, so the result is 21 again; with the general 20 it would be 20.
  Result(2, 2100, 10, 1050, 2);
  MeasureAdmittance(1, 2);
  EXPECT_EQ(JarRecord(1, 2).usVtlBatJarCellAdmittance, 21);
}

// --------------------------------------------------------------- calibration

TEST_F(MeasureTest, ACalibrationRequestDerivesTheSpuriousResistanceFromTheReference) {
  VtlBatJarDefinations& jar = JarRecord(1, 2);
  jar.vtlBatBatteryMeasuredCellAdmittance = 400;
  // Bit 0 is the request. Bit 4 has no part in the calibration and has to survive it.
  jar.vtlBatBatteryCalibrationFlags = 0x0001 | 0x0010;
  Result(2, 13500, 20, 600);
  const uint16_t counter = ReadUpdateCounter(jar.usVtlBatJarUpdateRequired);
  MeasureAdmittance(1, 2);
  // S 450, R 2222; reference 1000000 / 400 = 2500 per cell, six cells.
  EXPECT_EQ(jar.vtlBatBatterySpuriousResistance, 6 * 2500 - 2222);
  // String 1, jar 2: position 1 in the high byte; bits 1 and 7 set, 4 kept.
  EXPECT_EQ(jar.vtlBatBatteryCalibrationFlags, 0x0100 | 0x82 | 0x10);
  // 1000000 / (2222 + 12778) = 66.67 -> 67 per cell.
  EXPECT_EQ(jar.usVtlBatJarAdmittance, 67);
  // The new spurious resistance is applied to the same reading: 67 x 6 = 402, close to the
  // reference of 400.
  EXPECT_EQ(jar.usVtlBatJarCellAdmittance, 402);
  EXPECT_EQ(ReadUpdateCounter(jar.usVtlBatJarUpdateRequired), counter + 1);
}

TEST_F(MeasureTest, ACalibrationRequestWithoutReferenceClearsTheCalibration) {
  VtlBatJarDefinations& jar = JarRecord(1, 2);
  jar.vtlBatBatterySpuriousResistance = 500;
  // The request bit together with the marks of an earlier calibration: bits 1 and 7, and 1 in the
  // high byte.
  jar.vtlBatBatteryCalibrationFlags = 0x0183;
  Result(2, 13500, 20, 600);
  MeasureAdmittance(1, 2);
  EXPECT_EQ(jar.vtlBatBatterySpuriousResistance, 0);
  EXPECT_EQ(jar.vtlBatBatteryCalibrationFlags, 0);
  // 450 x 6 with no correction. The old 500 would have given 1000000 / 2722 = 367 per cell, or
  // 2202.
  EXPECT_EQ(jar.usVtlBatJarCellAdmittance, 2700);
}

TEST_F(MeasureTest, BitTwoWithoutARequestLeavesOnlyBitOneOfTheTwo) {
  VtlBatJarDefinations& jar = JarRecord(1, 2);
  // Bits 1, 2 and 7 with the high byte, but no request in bit 0: just bit 2 is dropped, and the
  // calibration itself is kept.
  jar.vtlBatBatteryCalibrationFlags = 0x0184 | 0x02;
  Result(2, 13500, 20, 600);
  MeasureAdmittance(1, 2);
  EXPECT_EQ(jar.vtlBatBatteryCalibrationFlags, 0x0182);
}

// ------------------------------------------------------- the measurement run

TEST_F(MeasureTest, AMeasurementStartsWaitsAndReadsOnTheBus) {
  JarRecord(1, 2).ucVtlBatJarType = 12;
  // The result comes after the first reads, so the run has to repeat the read instead of giving up
  // at the first one.
  Sensor(1, 2).admittanceDelayUs = 14000000;  // later than the controller's 12 s wait
  board().Bus().ClearHeard();
  const uint32_t before = boardtest::DriverClock::now;
  MeasureAdmittance(1, 2);
  const std::vector<std::string> frames = HeardFrames();
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0], "55 12 34 56 07 01 00 02 C0 01 01 BC") << "type 12 starts with step 1";
  EXPECT_THAT(frames[1], HasSubstr(" C0 03 "));
  // Reads every 200 ms from the 13th second on until the sensor has its
  // result 14 s after the start.
  EXPECT_GE(frames.size(), 6u);
  EXPECT_LE(frames.size(), 9u);
  EXPECT_EQ(Sensor(1, 2).admittanceStarts, 1u);
  EXPECT_EQ(JarRecord(1, 2).iVtlBatJarAdmittanceStoppedTime, static_cast<int32_t>(Clock::Ticks()));
  EXPECT_GE(boardtest::DriverClock::now - before, 14000u);
  // The attempt is stamped when the measurement starts, not when it ends; the ticks are
  // milliseconds and the stamp is in seconds.
  EXPECT_EQ(JarRecord(1, 2).uiVtlBatJarAdmittanceAttemptPOSIXTime, measuretest::kEpoch + (before + 100) / 1000);
}

TEST_F(MeasureTest, OlderSensorsAreGiven20SecondsAndTypeTwoStartsWithStepTwo) {
  Result(2, 2100, 10, 1017, 2);
  // This hardware version gets the longer wait. The result is ready well before it ends, so one
  // read is enough.
  JarRecord(1, 2).usVtlBatBatterySensorHardwareVersion = 111;
  board().Bus().ClearHeard();
  const uint32_t before = boardtest::DriverClock::now;
  MeasureAdmittance(1, 2);
  EXPECT_EQ(HeardFrames().front(), "55 12 34 56 07 01 00 02 C0 02 01 BD");
  EXPECT_GT(boardtest::DriverClock::now - before, 20000u);
  EXPECT_EQ(HeardFrames().size(), 2u) << "one start, one read";
}

TEST_F(MeasureTest, ASensorThatNeverAnswersTheReadFailsAfter31Reads) {
  Sensor(1, 2).admittanceDelayUs = 3600000000ull;
  board().Bus().ClearHeard();
  MeasureAdmittance(1, 2);
  // One start and 31 reads.
  EXPECT_EQ(HeardFrames().size(), 32u);
  EXPECT_EQ(JarRecord(1, 2).usVtlBatJarSensorStatus, 7);
  EXPECT_EQ(JarRecord(1, 2).usVtlBatJarSensorControl, 1);
  // A failed read leaves the cell admittance as it was, here still the unmeasured 32100.
  EXPECT_EQ(JarRecord(1, 2).usVtlBatJarCellAdmittance, 32100);
}

// A port of sensors whose results never come holds the cycle for 31 s a
// jar; the heartbeat moves all along, or 40 of them would pass the process
// monitor's 1200 s.
TEST_F(MeasureTest, TheHeartbeatMovesThroughAFailingAdmittanceMeasurement) {
  Sensor(1, 2).admittanceDelayUs = 3'600'000'000ull;
  uint32_t longest = 0;
  // The sleeper is a lambda without captures, so what it remembers between calls has to live in
  // statics; they are set afresh below.
  static uint32_t lastBeat, lastTick;
  lastBeat = cvm().bsComTaskLoops;
  lastTick = measuretest::Clock::Ticks();
  static uint32_t* longestGap;
  longestGap = &longest;
  SetBoardSleeper([](uint32_t ms) {
    bustest::BusClock::SleepMs(ms);
    // Runs at each sleep of the measurement. A changed loop count restarts the gap, and the
    // longest stretch without a change is kept.
    if (ptrCommonVolatileMemory->bsComTaskLoops != lastBeat) {
      lastBeat = ptrCommonVolatileMemory->bsComTaskLoops;
      lastTick = measuretest::Clock::Ticks();
    }
    *longestGap = std::max(*longestGap, measuretest::Clock::Ticks() - lastTick);
  });
  const uint32_t start = measuretest::Clock::Ticks();
  MeasureAdmittance(1, 2);
  // Put back ahead of the checks, because longestGap points at a local variable that ends with
  // this test.
  SetBoardSleeper(&bustest::BusClock::SleepMs);
  // Proves that the run really was a long one; a short one would pass the gap check without
  // showing anything.
  EXPECT_GT(measuretest::Clock::Ticks() - start, 20000u);
  EXPECT_EQ(JarRecord(1, 2).usVtlBatJarSensorStatus, 7);
  EXPECT_LE(longest, 2000u);
}

TEST_F(MeasureTest, TheTestFixtureADischargeAndAFaultedJarMeasureNothing) {
  board().Bus().ClearHeard();
  ptrCommonNonvolatileMemory->testFixture = 1;
  // The refusals differ in their answer: the test fixture gives 0, while a faulted jar gives the
  // value it has stored.
  EXPECT_EQ(MeasureAdmittance(1, 2), 0);
  ptrCommonNonvolatileMemory->testFixture = 0;
  cvm().cDischarge = 1;
  EXPECT_EQ(MeasureAdmittance(1, 2), 32100);
  cvm().cDischarge = 0;
  JarRecord(1, 2).usVtlBatJarSensorStatus = 2;
  JarRecord(1, 2).usVtlBatJarCellAdmittance = 777;
  EXPECT_EQ(MeasureAdmittance(1, 2), 777);
  EXPECT_EQ(MeasureAdmittance(1, 9), 32100) << "no such jar";
  EXPECT_TRUE(HeardFrames().empty());
}

TEST_F(MeasureTest, ARequestedMeasurementProceedsDuringADischarge) {
  cvm().cDischarge = 1;
  // The request is what lets this through; without it the same discharge stops the measurement, as
  // the previous test shows.
  JarRecord(1, 2).usVtlBatJarSensorControl = kRequested;
  Result(2, 13500, 20, 600);
  EXPECT_EQ(MeasureAdmittance(1, 2), 2700);
}

TEST_F(MeasureTest, TheSameJarIsNotStartedTwiceWithinFiveMinutes) {
  Result(2, 13500, 20, 600);
  MeasureAdmittance(1, 2);
  VtlBatJarDefinations& jar = JarRecord(1, 2);
  const uint32_t attempt = jar.uiVtlBatJarAdmittanceAttemptPOSIXTime;
  Wait(100000);
  // The first measurement itself used up simulated time, so the time since the attempt is more
  // than the 100 s waited and has to be worked out.
  const uint32_t elapsed = Clock::Local() - attempt;
  EXPECT_EQ(MeasureAdmittance(1, 2), 2700) << "a scheduled one gets the present value";
  EXPECT_EQ(jar.vtlBatBatteryMeasurementDelayed, 300 - elapsed);
  jar.usVtlBatJarSensorControl = kRequested;
  EXPECT_EQ(MeasureAdmittance(1, 2), 0) << "a requested one gets 0";
  EXPECT_EQ(Sensor(1, 2).admittanceStarts, 1u);
  // Waits for exactly what is left: at 300 s the hold-off is over, not one second later.
  Wait((300 - elapsed) * 1000);
  EXPECT_EQ(MeasureAdmittance(1, 2), 2700);
  EXPECT_EQ(Sensor(1, 2).admittanceStarts, 2u);
  EXPECT_EQ(jar.vtlBatBatteryMeasurementDelayed, 0);
}

TEST_F(MeasureTest, AnAttemptTimeInTheFutureDoesNotHoldTheMeasurementOff) {
  // A clock that was set back leaves such a time behind. Taken as a recent attempt it would block
  // the jar.
  JarRecord(1, 2).uiVtlBatJarAdmittanceAttemptPOSIXTime = Clock::Local() + 50;
  Result(2, 13500, 20, 600);
  EXPECT_EQ(MeasureAdmittance(1, 2), 2700);
}

// ---------------------------------------------------------------- schedule

class ScheduleTest : public MeasureTest {
 public:
  // Public, because the arrange functions of the InitialRequest cases call it from outside the
  // class.
  VtlBatJarDefinations& jar() { return JarRecord(1, 2); }
  // Runs one scheduling decision for string 1, jar 2, which needs the numbers as well as the table
  // rows behind them.
  void Decide() { HandleAdmittanceMeasurements(1, StringRowOf(1), 2, JarRowOf(1, 2)); }
  uint16_t StringRowOf(uint16_t s) { return vstrings::StringRow(s); }
};

TEST_F(ScheduleTest, NothingHappensBeforeTheFifthCycle) {
  BsComProgramState().uiLoops = 3;
  // Interval 1 would be rewritten as 2 by a decision that runs, so finding 1 afterwards shows that
  // the call stopped early.
  ptrVtlBatAgentObjects->usVtlBatMeasurementInterval = 1;
  Decide();
  EXPECT_EQ(Sensor(1, 2).admittanceStarts, 0u);
  EXPECT_EQ(ptrVtlBatAgentObjects->usVtlBatMeasurementInterval, 1);
}

TEST_F(ScheduleTest, IntervalOneIsRewrittenAsTwo) {
  ptrVtlBatAgentObjects->usVtlBatMeasurementInterval = 1;
  const uint16_t counter = ReadUpdateCounter(ptrVtlBatAgentObjects->usVtlBatUpdateRequired);
  Decide();
  EXPECT_EQ(ptrVtlBatAgentObjects->usVtlBatMeasurementInterval, 2);
  // The raised counter marks the changed interval as needing to be saved.
  EXPECT_EQ(ReadUpdateCounter(ptrVtlBatAgentObjects->usVtlBatUpdateRequired), counter + 1);
}

TEST_F(ScheduleTest, IntervalZeroMeasuresOnlyOnRequestAndLeavesTheChangeAlone) {
  ptrVtlBatAgentObjects->usVtlBatMeasurementInterval = 0;
  jar().usVtlBatJarCellInitialAdmittance = 1000;
  jar().usVtlBatJarCellAdmittance = 900;
  // A value that 900 against 1000 cannot give (that would be -10), so a recalculation would be
  // noticed.
  jar().sVtlBatJarCellAdmittanceChange = 55;
  Decide();
  EXPECT_EQ(Sensor(1, 2).admittanceStarts, 0u);
  EXPECT_EQ(jar().sVtlBatJarCellAdmittanceChange, 55);
  jar().usVtlBatJarSensorControl = kRequested;
  Result(2, 13500, 20, 600);
  Decide();
  EXPECT_EQ(Sensor(1, 2).admittanceStarts, 1u);
  EXPECT_EQ(jar().usVtlBatJarSensorControl, 1);
}

// A new site has no schedule (interval 0): both of the operator's one-shot
// requests are served once, then nothing more is measured.
struct OneShot {
  const char* name;
  uint16_t control;
  // MeasureNow leaves the initial admittance at 0; only the request for the initial admittance
  // copies the reading, 2700, into it.
  uint16_t initialAfter;
};

class OneShotWithoutScheduleTest : public ScheduleTest, public testing::WithParamInterface<OneShot> {};

TEST_P(OneShotWithoutScheduleTest, TheRequestIsServedOnceAndTheJarReturnsToNormal) {
  ptrVtlBatAgentObjects->usVtlBatMeasurementInterval = 0;
  jar().usVtlBatJarCellInitialAdmittance = 0;
  jar().usVtlBatJarSensorControl = GetParam().control;
  Result(2, 13500, 20, 600);
  Decide();
  EXPECT_EQ(Sensor(1, 2).admittanceStarts, 1u);
  EXPECT_EQ(jar().usVtlBatJarCellAdmittance, 2700);
  EXPECT_EQ(jar().usVtlBatJarCellInitialAdmittance, GetParam().initialAfter);
  EXPECT_EQ(jar().usVtlBatJarSensorControl, 1);
  // A whole day passes, far beyond the hold-off, so it is the missing schedule that prevents a
  // second start.
  Wait(24 * 3600 * 1000);
  Decide();
  EXPECT_EQ(Sensor(1, 2).admittanceStarts, 1u) << "served once: no schedule follows";
}

INSTANTIATE_TEST_SUITE_P(Requests, OneShotWithoutScheduleTest,
                         testing::Values(OneShot{"MeasureNow", kRequested, 0},
                                         OneShot{"InitialAdmittance", kInitialRequest, 2700}),
                         [](const testing::TestParamInfo<OneShot>& info) { return info.param.name; });

TEST_F(ScheduleTest, AFirstMeasurementThenOneEveryInterval) {
  Result(2, 13500, 20, 600);
  const uint16_t counter = ReadUpdateCounter(jar().usVtlBatJarUpdateRequired);
  Decide();
  EXPECT_EQ(Sensor(1, 2).admittanceStarts, 1u);
  EXPECT_EQ(jar().usVtlBatJarCellAdmittance, 2700);
  EXPECT_EQ(ReadUpdateCounter(jar().usVtlBatJarUpdateRequired), counter + 1);
  // One minute short of the two-hour interval nothing may start; the remaining minute then makes
  // the measurement due.
  Wait(2 * 3600 * 1000 - 60000);
  Decide();
  EXPECT_EQ(Sensor(1, 2).admittanceStarts, 1u);
  Wait(60000);
  Decide();
  EXPECT_EQ(Sensor(1, 2).admittanceStarts, 2u);
}

TEST_F(ScheduleTest, ARequestStaysUntilAValueIsObtained) {
  Result(2, 13500, 20, 600);
  // An attempt 10 s ago puts the jar inside the hold-off, so the request cannot be served in this
  // cycle.
  jar().uiVtlBatJarAdmittanceAttemptPOSIXTime = Clock::Local() - 10;
  jar().usVtlBatJarSensorControl = kRequested;
  Decide();
  EXPECT_EQ(jar().usVtlBatJarSensorControl, kRequested) << "held off: still requested";
  Wait(300000);
  Decide();
  EXPECT_EQ(jar().usVtlBatJarSensorControl, 1);
  EXPECT_EQ(jar().usVtlBatJarCellAdmittance, 2700);
}

// A first measurement that keeps failing is tried three times, each try a
// real one: the hold-off between them is no failure.
TEST_F(ScheduleTest, OnlyAttemptedFirstMeasurementsCountAsRetries) {
  // 19 counts less the contact of 17 leave 2, which is too little to convert, so the jar still has
  // no first value.
  Result(2, 2100, 10, 19, 2);  // 19 counts: no reading
  Decide();
  EXPECT_EQ(jar().ucVtlBatJarAdmittanceRetries, 1);
  // Five cycles of 10 s stay well inside the 300 s hold-off: the jar is looked at each time but
  // not started.
  for (int cycle = 0; cycle < 5; ++cycle) {
    Wait(10000);
    Decide();
  }
  EXPECT_EQ(jar().ucVtlBatJarAdmittanceRetries, 1) << "cycles inside the hold-off are no retries";
  EXPECT_EQ(Sensor(1, 2).admittanceStarts, 1u);
  Wait(300000);
  Decide();
  Wait(300000);
  Decide();
  EXPECT_EQ(jar().ucVtlBatJarAdmittanceRetries, 3);
  EXPECT_EQ(Sensor(1, 2).admittanceStarts, 3u);
  Wait(300000);
  Decide();
  EXPECT_EQ(Sensor(1, 2).admittanceStarts, 3u) << "three failed first measurements: the interval decides";
}

// The initial admittance is the jar's birth reference: only a value read
// from the sensor now may become it.
struct InitialRequest {
  const char* name;
  void (*arrange)(ScheduleTest&);
  // The request stays open where no measurement took place or the sensor gave an error code, and
  // falls back to 1 after a read that failed.
  uint16_t controlAfter;
};

class InitialRequestTest : public ScheduleTest, public testing::WithParamInterface<InitialRequest> {};

TEST_P(InitialRequestTest, NothingButAMeasuredValueBecomesTheReference) {
  // The value to watch: a call that is held off or refused answers the stored admittance, and this
  // 2500 must not be taken for a new reading.
  jar().usVtlBatJarCellAdmittance = 2500;
  jar().usVtlBatJarCellInitialAdmittance = 0;
  jar().usVtlBatJarSensorControl = kInitialRequest;
  Result(2, 13500, 20, 600);
  // Runs after the common setup so that a case can override it, as SensorError does by loading
  // another result.
  GetParam().arrange(*this);
  Decide();
  EXPECT_EQ(jar().usVtlBatJarCellInitialAdmittance, 0);
  EXPECT_EQ(jar().usVtlBatJarSensorControl, GetParam().controlAfter);
  // Without an initial admittance there is nothing to compare with, so the change stays 0 despite
  // the stored 2500.
  EXPECT_EQ(jar().sVtlBatJarCellAdmittanceChange, 0);
}

INSTANTIATE_TEST_SUITE_P(
    NotMeasured, InitialRequestTest,
    testing::Values(
        InitialRequest{"HoldOff", [](ScheduleTest& t) { t.jar().uiVtlBatJarAdmittanceAttemptPOSIXTime = Clock::Local() - 5; },
                       kInitialRequest},
        InitialRequest{"Discharge", [](ScheduleTest&) { ptrCommonVolatileMemory->cDischarge = 1; }, kInitialRequest},
        InitialRequest{"FaultedJar", [](ScheduleTest& t) { t.jar().usVtlBatJarSensorStatus = 2; }, kInitialRequest},
        InitialRequest{"FailedRead", [](ScheduleTest& t) { t.Sensor(1, 2).admittanceDelayUs = 3600000000ull; }, 1},
        InitialRequest{"SensorError", [](ScheduleTest& t) { t.Result(2, 13500, 20, 6144); }, kInitialRequest}),
    [](const testing::TestParamInfo<InitialRequest>& info) { return info.param.name; });

TEST_F(ScheduleTest, AMeasuredInitialAdmittanceIsStampedAndSaved) {
  jar().usVtlBatJarSensorControl = kInitialRequest;
  Result(2, 13500, 20, 600);
  const uint16_t counter = ReadUpdateCounter(jar().usVtlBatJarUpdateRequired);
  Decide();
  EXPECT_EQ(jar().usVtlBatJarCellInitialAdmittance, 2700);
  EXPECT_EQ(jar().usVtlBatJarSensorControl, 1);
  EXPECT_NE(jar().cVtlBatJarInitialAdmittanceTime[0], 0) << "the year's high byte";
  // The value, its date and the cleared request are saved with a single update.
  EXPECT_EQ(ReadUpdateCounter(jar().usVtlBatJarUpdateRequired), counter + 1);
  // The reading has just become the reference, so it differs from it by nothing.
  EXPECT_EQ(jar().sVtlBatJarCellAdmittanceChange, 0);
}

// ------------------------------------------------------------------ change

struct Change {
  uint16_t initial, cell, error;
  // The percentage is cut toward zero: 891 against 1000 is -10.9 and gives -10, while 995 and 1009
  // give 0. It is also 0 when the initial value is 0 or 32100, the present value is 0, or an error
  // code is set.
  int16_t expected;
};

class ChangeTest : public ScheduleTest, public testing::WithParamInterface<Change> {};

TEST_P(ChangeTest, TheChangeIsTheWholePercentAgainstTheInitialAdmittance) {
  jar().usVtlBatJarCellInitialAdmittance = GetParam().initial;
  jar().usVtlBatJarCellAdmittance = GetParam().cell;
  jar().usVtlBatJarAdmittanceErrorCode = GetParam().error;
  // With the last measurement and the last attempt both set to now, nothing is due, so the change
  // is worked out from the values above and not from a new reading.
  jar().uiVtlBatJarAdmittancePOSIXTime = Clock::Local();
  jar().uiVtlBatJarAdmittanceAttemptPOSIXTime = Clock::Local();
  Decide();
  EXPECT_EQ(Sensor(1, 2).admittanceStarts, 0u);
  EXPECT_EQ(jar().sVtlBatJarCellAdmittanceChange, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeTest,
                         testing::Values(Change{1000, 900, 0, -10}, Change{1000, 1100, 0, 10},
                                         Change{32100, 1100, 0, 0}, Change{0, 1100, 0, 0},
                                         Change{1000, 995, 0, 0}, Change{1000, 1009, 0, 0},
                                         Change{1000, 891, 0, -10}, Change{1000, 1100, 8019, 0},
                                         Change{1000, 0, 0, 0}));

}  // namespace
