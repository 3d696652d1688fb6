// The banks' remaining run time on a started supervisor, with the battery
// model fixture written by the csv module and a monotonic clock of
// the test's own.
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "BankRunTime.h"
#include "SetupFixtures.h"
#include "EntityTable.h"
#include "StringObjects.h"
#include "SupervisorTestSupport.h"
#include "TemperatureGroups.h"

namespace supervisortest {
namespace {

namespace fs = std::filesystem;

// The clock takes a plain function pointer, so the time is kept in a static member that the tests
// can set. Being static it outlives a test, which is why SetUp puts it back to 5000.
struct Monotonic {
  static inline uint32_t seconds = 5000;
  static uint32_t Read() { return seconds; }
};

// Each test puts strings into banks, sets their readings directly in the shared tables and runs
// the estimation by calling RunTime2 itself. The bank's fields after the call are the result.
// Voltages are in tenths of a volt and the bank currents in whole amperes.
class BankRunTimeTest : public SupervisorTest {
 protected:
  void SetUp() override {
    SupervisorTest::SetUp();
    if (IsSkipped()) return;
    Start();
    Monotonic::seconds = 5000;
    const SupervisorClock clock{&FakeClock::Sleep, &FakeClock::Hour, &FakeClock::Utc, &Monotonic::Read};
    SetSupervisorClock(&clock);
    // A failure while writing the battery models ends the set-up here. Without the models a string
    // has no capacity, and the estimates below would fail for the wrong reason.
    ASSERT_NO_FATAL_FAILURE(WriteSetupFixtures(Path("/home/admin/conf")));
    // Bank b has to land in row b - 1, because the Bank helper uses that row without a lookup.
    for (uint16_t b = 1; b <= kMaxBanks; ++b) ASSERT_EQ(CreateBank(b), b - 1);
    // The estimation first waits for the other programs. These marks let the first call in a test
    // do its work.
    cvm().usRemInitialized = kRemInitialized;
    cvm().usStringsInitialized = kStringsInitialized;
    cvm().usVoltarisInitComplete = kVoltarisInitComplete;
  }

  // String s of `jars` jars of type `jarType` in bank `bank`, model `model`.
  VtlBatStringDefinations& MakeString(uint16_t s, uint16_t jars, uint8_t bank, const char* model,
                                      uint8_t jarType = 2) {
    const uint16_t row = CreateBatteryString(s, jars, 2);
    EXPECT_NE(row, kNoRow);
    VtlBatStringDefinations& string = ptrVtlBatStringObjects[row];
    string.ucVtlBatStringBatteryBank = bank;
    std::snprintf(string.cVtlBatStringBatteryModel, sizeof string.cVtlBatStringBatteryModel, "%s", model);
    string.usVtlBatStringDischargeStatus = 1;
    // A new string is at rest and has no current reading, so nothing is measured until a test
    // calls Discharge.
    string.sVtlBatStringDischargeCurrent = static_cast<int16_t>(kNoReading16);
    for (uint16_t jar = 1; jar <= jars; ++jar) {
      const uint16_t key[3] = {s, jar, 0};
      VtlBatJarDefinations& j = ptrVtlBatBatteryObjects[EntityFind(ptrVtlBatBatteryIndex, key)];
      j.ucVtlBatJarType = jarType;
      // 32766 stands for no reading here. Such jars do not lower the quality factor, which stays
      // at 100 until a test gives a real change.
      j.sVtlBatJarCellAdmittanceChange = 32766;
    }
    return string;
  }

  // Looks the string up by number in the index, so it does not matter in which order a test has
  // made its strings.
  VtlBatStringDefinations& String(uint16_t s) {
    const uint16_t key[3] = {s, 0, 0};
    return ptrVtlBatStringObjects[EntityFind(ptrVtlBatStringIndex, key)];
  }
  VtlBatBankDefinations& Bank(uint16_t b) { return ptrVtlBatBankObjects[b - 1]; }

  void Discharge(uint16_t s, uint16_t voltage, int16_t current) {
    String(s).usVtlBatStringDischargeStatus = 2;
    String(s).usVtlBatStringVoltage = voltage;
    String(s).sVtlBatStringDischargeCurrent = current;
  }

  // One estimation at `seconds` on the monotonic clock.
  void PassAt(uint32_t seconds) {
    Monotonic::seconds = seconds;
    RunTime2();
  }
};

TEST_F(BankRunTimeTest, CutOffVoltageFromTheFirstJarsType) {
  MakeString(1, 24, 1, "HX-12-200");
  MakeString(2, 24, 1, "HX-12-200");
  MakeString(3, 40, 2, "HX-12-200");
  MakeString(4, 4, 3, "HX-12-200", 12);
  RunTime2();
  // 24 jars of type 2 at 1750 mV make 42.0 V, stored as 420, and 40 jars make 700. Type 12 counts
  // six cells a jar, so 4 jars reach the same 420 as 24 single cells.
  EXPECT_EQ(RunTime_GetBankCutoffVoltage(1), 420);
  EXPECT_EQ(RunTime_GetBankCutoffVoltage(2), 700);
  EXPECT_EQ(RunTime_GetBankCutoffVoltage(3), 420) << "4 jars x 6 cells x 1750 mV";
  EXPECT_EQ(Bank(1).usVtlBatBankStrings, 2);
  // The function gives the computed value even at rest, while the bank's own field is filled just
  // during a discharge.
  EXPECT_EQ(Bank(1).usVtlBatBankCutoffVoltage, 0) << "0 while at rest";
  EXPECT_EQ(GetBankOpenCircuitVoltage(1), 508);
  // Bank 9 has no strings, so there is no open-circuit voltage and the no-reading code comes back.
  EXPECT_EQ(GetBankOpenCircuitVoltage(9), 32766);
}

TEST_F(BankRunTimeTest, AtRestTheEstimateComesFromTheEstimatedLoad) {
  MakeString(1, 24, 1, "HX-12-200");
  MakeString(2, 24, 1, "HX-12-200");
  String(1).usVtlBatStringVoltage = 540;
  String(2).usVtlBatStringVoltage = 530;
  Bank(1).usVtlBatBankEstimatedLoad = 50;
  const uint16_t before = Bank(1).usVtlBatBankUpdateRequired;
  RunTime2();
  const VtlBatBankDefinations& b = Bank(1);
  // 25 A a string: 480 minutes, 200 Ah each.
  EXPECT_EQ(b.usVtlBatBankVoltage, 535);
  EXPECT_EQ(b.usVtlBatBankLoad, 50);
  EXPECT_EQ(b.usVtlBatBankTotalAmpHours, 400);
  EXPECT_EQ(b.usVtlBatBankTotalAdjustedAmpHours, 400);
  // 400 Ah at 50 A last 8 hours, or 480 minutes.
  EXPECT_EQ(b.uiVtlBatBankEstimatedRunTime, 480u);
  EXPECT_EQ(b.usVtlBatBankAdjustedEstimatedRuntime, 480);
  EXPECT_EQ(b.usVtlBatBankRemainingRuntime, 480);
  // These two estimates need a measured discharge, so at rest they hold the no-reading code and
  // the remaining time is taken from the estimate.
  EXPECT_EQ(b.usVtlBatBankRemainingRuntimeAmpHour, 32766);
  EXPECT_EQ(b.usVtlBatBankRemainingRuntimeVoltageSlope, 32766);
  EXPECT_EQ(b.ucVtlBatBankQualityFactor, 100);
  EXPECT_EQ(b.usVtlBatBankDischargeStatus, 1);
  // The counter goes up by one for a pass over the bank, which is why the test compares it with
  // the value before.
  EXPECT_EQ(b.usVtlBatBankUpdateRequired, before + 1);
  EXPECT_EQ(String(1).ucVtlBatStringBatSpecFound, 2);
}

TEST_F(BankRunTimeTest, ALoadSmallerThanTheStringCountStillHasARunTime) {
  MakeString(1, 24, 1, "HX-12-200");
  MakeString(2, 24, 1, "HX-12-200");
  Bank(1).usVtlBatBankEstimatedLoad = 1;
  RunTime2();
  // 0.5 A a string, below every point: the line through (16, 600) and (8, 1200)
  // gives 1762 minutes, 14 Ah a string.
  EXPECT_EQ(Bank(1).usVtlBatBankTotalAmpHours, 28);
  EXPECT_EQ(Bank(1).uiVtlBatBankEstimatedRunTime, 1680u);
  EXPECT_EQ(Bank(1).usVtlBatBankRemainingRuntime, 1680);
}

TEST_F(BankRunTimeTest, AStringOfAnUnlistedModelIsLeftOut) {
  MakeString(1, 24, 1, "NOPE-1");
  MakeString(2, 24, 1, "HX-12-200");
  Bank(1).usVtlBatBankEstimatedLoad = 50;
  RunTime2();
  EXPECT_EQ(String(1).ucVtlBatStringBatSpecFound, 1);
  EXPECT_EQ(Bank(1).usVtlBatBankTotalAmpHours, 200);
  // The model found gives 200 Ah, but the load is still the bank's whole 50 A, so the time is 4
  // hours.
  EXPECT_EQ(Bank(1).uiVtlBatBankEstimatedRunTime, 240u);

  // No string of a listed model: no reading, not a short run time.
  MakeString(3, 24, 2, "NOPE-2");
  RunTime2();
  // The no-reading codes must appear in all these fields. A 0 would look like a bank that is
  // already empty.
  EXPECT_EQ(Bank(2).usVtlBatBankTotalAmpHours, kNoReading16);
  EXPECT_EQ(Bank(2).uiVtlBatBankEstimatedRunTime, kNoReading32);
  EXPECT_EQ(Bank(2).usVtlBatBankAdjustedEstimatedRuntime, kNoReading16);
  EXPECT_EQ(Bank(2).usVtlBatBankRemainingRuntime, kNoReading16);
}

TEST_F(BankRunTimeTest, QualityFactorFromTheJarsAdmittanceChange) {
  VtlBatStringDefinations& one = MakeString(1, 2, 1, "HX-12-200");
  MakeString(2, 2, 1, "HX-12-200");
  // The temporary array lives until the end of the whole statement, so the pointer is valid during
  // the lookup.
  ptrVtlBatBatteryObjects[EntityFind(ptrVtlBatBatteryIndex, std::array<uint16_t, 3>{1, 1, 0}.data())]
      .sVtlBatJarCellAdmittanceChange = -10;
  ptrVtlBatBatteryObjects[EntityFind(ptrVtlBatBatteryIndex, std::array<uint16_t, 3>{1, 2, 0}.data())]
      .sVtlBatJarCellAdmittanceChange = -15;
  RunTime2();
  // The mean of -10 and -15 is -12.5, cut to -12. This takes 2 off the full 100.
  EXPECT_EQ(one.ucVtlBatStringQualityFactor, 98) << "mean -12, adjustment -2";
  EXPECT_EQ(String(2).ucVtlBatStringQualityFactor, 100) << "every jar 32766";
  EXPECT_EQ(Bank(1).ucVtlBatBankQualityFactor, 99);
  // String 2 counts in full with 200 Ah and string 1 with 98 % of it, 196 Ah. The bank's factor of
  // 99 is the mean of 98 and 100.
  EXPECT_EQ(Bank(1).usVtlBatBankTotalAdjustedAmpHours, 200 + 196);
}

TEST_F(BankRunTimeTest, EveryCurrentWithoutAReadingKeepsTheBankOnItsEstimates) {
  MakeString(1, 24, 1, "HX-12-200");
  MakeString(2, 24, 1, "HX-12-200");
  Discharge(1, 500, static_cast<int16_t>(kNoReading16));
  Discharge(2, 500, static_cast<int16_t>(kNoReading16));
  RunTime2();
  EXPECT_EQ(Bank(1).usVtlBatBankDischargeStatus, 2);
  EXPECT_EQ(Bank(1).sVtlBatBankMeasuredDischargeCurrent, 0);
  // The strings report a discharge, so the status is 2, but without a current no measurement
  // starts. The start time stays 0 and the load stays the estimated one, which this test does not
  // set itself.
  EXPECT_EQ(Bank(1).uiVtlBatBankDischargeStartTime, 0u);
  EXPECT_EQ(Bank(1).usVtlBatBankLoad, 50);
}

TEST_F(BankRunTimeTest, AMeasuredDischargeCountsDownAndEndsBackOnTheEstimates) {
  MakeString(1, 24, 1, "HX-12-200");
  MakeString(2, 24, 1, "HX-12-200");
  Discharge(1, 500, 30);
  Discharge(2, 500, 20);
  // Empties the queue, so that the messages counted below come from this discharge alone.
  DrainQueue(kDebugQueueKey);
  PassAt(10000);
  VtlBatBankDefinations& b = Bank(1);
  EXPECT_EQ(b.sVtlBatBankMeasuredDischargeCurrent, 50);
  // The first pass with a current records its own time as the start. The measured load is 30 + 20
  // = 50 A, which gives the same 480 minutes as the estimate at rest.
  EXPECT_EQ(b.uiVtlBatBankDischargeStartTime, 10000u);
  EXPECT_EQ(b.usVtlBatBankAdjustedEstimatedRuntime, 480);
  EXPECT_EQ(b.usVtlBatBankCutoffVoltage, 420);
  PassAt(10000 + 600);
  EXPECT_EQ(b.usVtlBatBankDischargeTime, 10);
  // 600 seconds are 10 minutes of discharge, taken from the 480 estimated at the start.
  EXPECT_EQ(b.usVtlBatBankRemainingRuntimeAmpHour, 470);
  EXPECT_EQ(b.usVtlBatBankRemainingRuntime, 470) << "no falling slope yet";
  const std::vector<std::string> debug = DrainQueue(kDebugQueueKey);
  EXPECT_EQ(CountContaining(debug, "System RunTime(),Bank 1 EstimatedLoad 50 Amps EstimatedRunTime"), 1u);
  EXPECT_EQ(CountContaining(debug, "System RunTime,Bank 1 Load 50 Amps DischargeTime 10 Min RemainingTime 470 Min"),
            1u);

  String(1).usVtlBatStringDischargeStatus = 1;
  String(2).usVtlBatStringDischargeStatus = 1;
  // The first pass after the discharge has to clear everything measured during it. A start time or
  // previous voltage left behind would enter the next discharge's time and slope.
  PassAt(10000 + 660);
  EXPECT_EQ(b.uiVtlBatBankDischargeStartTime, 0u);
  EXPECT_EQ(b.usVtlBatBankDischargeTime, 0);
  EXPECT_EQ(b.usVtlBatBankCutoffVoltage, 0);
  EXPECT_EQ(b.usVtlBatBankOpenCircuitVoltage, 0);
  EXPECT_EQ(b.usVtlBatBankPreviousVoltage, 0);
  EXPECT_EQ(b.iVtlBatBankVoltageSlope, 0);
  EXPECT_EQ(b.usVtlBatBankRemainingRuntimeAmpHour, 32766);
  EXPECT_EQ(b.usVtlBatBankRemainingRuntimeVoltageSlope, 32766);
  EXPECT_EQ(b.usVtlBatBankRemainingRuntime, b.usVtlBatBankAdjustedEstimatedRuntime);
}

// One pass of a case: seconds counted from the start of the case, and the string voltage in tenths
// of a volt.
struct SlopeStep {
  uint32_t seconds;
  uint16_t voltage;
};
struct SlopeCase {
  const char* what;
  std::vector<SlopeStep> steps;
  // In millivolts per minute, negative while the voltage falls.
  int32_t slope;
  // Minutes until the cut-off voltage at that slope, 32766 if there is no falling slope.
  uint16_t remainingFromSlope;
};

// A fall of 200 mV is the least that counts, over at least a minute.
TEST_F(BankRunTimeTest, VoltageSlopeThresholds) {
  // Each case starts with two passes at one voltage, and the change is measured from the second,
  // at 60 s. A fall from 500 to 498 by 120 s is thus -200 mV a minute. At 150 s that slope is
  // kept, but the time uses the new voltage: 49.6 V less 42.0 V is 7600 mV, or 38 minutes. In the
  // 20-minute case 1000 mV give -50, and 5000 mV above the cut-off last 100 minutes. Below the
  // cut-off the time is 0.
  const SlopeCase cases[] = {
      {"100 mV over five minutes", {{0, 500}, {60, 500}, {360, 499}}, 0, 32766},
      // The last step comes within a minute of the slope before it: kept.
      {"200 mV over one minute, then 200 mV more in half a minute",
       {{0, 500}, {60, 500}, {120, 498}, {150, 496}},
       -200,
       38},
      {"200 mV in under a minute", {{0, 500}, {60, 500}, {110, 498}}, 0, 32766},
      {"1 V over 20 minutes", {{0, 480}, {60, 480}, {1260, 470}}, -50, 100},
      {"a rise", {{0, 480}, {60, 480}, {180, 482}}, 100, 32766},
      {"below the cut-off already", {{0, 420}, {60, 420}, {120, 400}}, -2000, 0},
  };
  uint16_t bank = 1;
  for (const SlopeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has a string and a bank of its own, so no slope or start time is carried over from
    // the case before.
    MakeString(bank, 24, static_cast<uint8_t>(bank), "HX-12-200");
    for (const SlopeStep& step : c.steps) {
      Discharge(bank, step.voltage, 25);
      // The base moves on by 100000 s with each bank, so the monotonic clock keeps rising from
      // case to case.
      PassAt(100000 * bank + step.seconds);
    }
    EXPECT_EQ(Bank(bank).iVtlBatBankVoltageSlope, c.slope);
    EXPECT_EQ(Bank(bank).usVtlBatBankRemainingRuntimeVoltageSlope, c.remainingFromSlope);
    // Ends the discharge, so the next case's passes leave this bank alone.
    String(bank).usVtlBatStringDischargeStatus = 1;
    ++bank;
  }
}

// A 480 V bank falling 0.2 V in 200 minutes has days left: the alarmed
// 16-bit field holds 32000 minutes, not a wrapped or negative-reading value.
TEST_F(BankRunTimeTest, ALongRunTimeIsHeldBelowTheNoReadingCodes) {
  // 40 jars of six cells have their cut-off at 420.0 V.
  MakeString(1, 40, 1, "HX-12-200", 12);
  for (const SlopeStep& step : {SlopeStep{0, 5002}, SlopeStep{60, 5002}, SlopeStep{12060, 5000}}) {
    Discharge(1, step.voltage, 25);
    PassAt(50000 + step.seconds);
  }
  // 200 mV in 12000 s, or 200 minutes, is -1 mV a minute, the smallest slope that whole numbers
  // can hold. With 80 V left above the cut-off this makes 80000 minutes, more than 16 bits can
  // carry.
  EXPECT_EQ(Bank(1).iVtlBatBankVoltageSlope, -1);
  EXPECT_EQ(Bank(1).usVtlBatBankRemainingRuntimeVoltageSlope, 32000) << "80000 minutes to the cut-off";
  EXPECT_LE(Bank(1).usVtlBatBankRemainingRuntime, 32000);
}

TEST_F(BankRunTimeTest, TheSlopeKeepsToTheMonotonicClockWhenTheWallClockJumps) {
  MakeString(1, 24, 1, "HX-12-200");
  const struct {
    uint32_t monotonic;
    uint32_t utc;
    // The wall clock falls back by more than three years at the third step, while the monotonic
    // clock goes on by 60 s. The slope must be the same as without the jump.
    uint16_t voltage;
  } steps[] = {{0, 1'800'000'000, 500}, {60, 1'800'000'060, 500}, {120, 1'700'000'000, 498}};
  for (const auto& step : steps) {
    FakeClock::utc = step.utc;
    Discharge(1, step.voltage, 25);
    PassAt(50000 + step.monotonic);
  }
  EXPECT_EQ(Bank(1).iVtlBatBankVoltageSlope, -200);
}

TEST_F(BankRunTimeTest, TheCutOffIsToldOncePerDischargeAndBanksGoFrom16Down) {
  MakeString(1, 24, 1, "HX-12-200");
  MakeString(2, 24, 2, "HX-12-200");
  Discharge(1, 410, 25);
  Discharge(2, 500, 25);
  DrainQueue(kDebugQueueKey);
  PassAt(1000);
  // The voltage is still below the 42.0 V cut-off in the second pass. The bank's mark set in the
  // first is what keeps the message from being repeated.
  PassAt(1010);
  const std::vector<std::string> debug = DrainQueue(kDebugQueueKey);
  EXPECT_EQ(CountContaining(debug, "System RunTime,Bank 1 CUTOFF 410 volts"), 1u);
  EXPECT_EQ(Bank(1).ucVtlBatBankBelowCutoffVoltage, 1);
  EXPECT_EQ(Bank(2).ucVtlBatBankBelowCutoffVoltage, 0);
  ASSERT_GE(debug.size(), 2u);
  // Bank 2 reports before bank 1, which shows the order from the highest bank down.
  EXPECT_NE(debug[0].find("Bank 2"), std::string::npos) << debug[0];
}

TEST_F(BankRunTimeTest, WaitsForTheOtherProgramsThenKeepsRunning) {
  MakeString(1, 24, 1, "HX-12-200");
  cvm().usRemInitialized = 0;
  cvm().ucCheckBatteryModels = 3;
  RunTime2();
  EXPECT_EQ(Bank(1).usVtlBatBankStrings, 0);
  // The request to check the models must not be used up while the estimation is waiting. It is
  // cleared by the first pass that does the work.
  EXPECT_EQ(cvm().ucCheckBatteryModels, 3);
  cvm().usRemInitialized = kRemInitialized;
  RunTime2();
  EXPECT_EQ(Bank(1).usVtlBatBankStrings, 1);
  EXPECT_EQ(cvm().ucCheckBatteryModels, 0);
  // The mark counts just for the first start. Taking it away later must not stop the estimation,
  // and the string added now proves that the pass has really run.
  cvm().usRemInitialized = 0;
  MakeString(2, 24, 1, "HX-12-200");
  RunTime2();
  EXPECT_EQ(Bank(1).usVtlBatBankStrings, 2) << "once started it keeps running";
}

}  // namespace
}  // namespace supervisortest
