// The temperature-group detections on an injected clock, over the remote-
// module records as gn5remcom would keep them: readings, the breaker pulse
// of a high-temperature disconnect and of a thermal runaway, battery aging,
// system control, and the detections' pace during a long admittance sweep.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BsCom.h"
#include "Discovery.h"
#include "MeasureFixture.h"
#include "RemotePlant.h"
#include "UpdateCounter.h"
#include "../include/TemperatureGroups.h"

namespace {

using boardtest::DrainQueue;
using testing::HasSubstr;
using Lines = std::vector<std::string>;

// Each test writes module and battery records, moves the injected clock, runs the group and then
// reads the group record, the breaker output and the event queue. SetUp leaves one group with one
// probe and everything quiet: ambient 25.0 degrees, probe 26.0, float current 100 mA, breaker
// output at 1. A test therefore changes only the condition it is about. Run() takes the time as it
// stands, so Wait() must come before it wherever a delay matters. The polling, sweep and discovery
// tests let the called operation advance the clock, to show the detections running inside it.
constexpr const char* kDisconnectLine = "Open Circuit Breaker - High Temperature Disconnect, Group 1, ROM 1, Output 1";
constexpr const char* kRunawayLine = "Open Circuit Breaker - Thermal Runaway, Group 1, ROM 1, Output 1";

class GroupTest : public measuretest::MeasureTest {
 protected:
  void SetUp() override {
    MeasureTest::SetUp();
    if (IsSkipped()) return;
    cvm().usQuorvelInitialized = kQuorvelInitialized;
    cvm().usRemInitialized = kRemInitialized;
    cvm().usStringsInitialized = kStringsInitialized;
    ptrVtlQuorvelSystemObjects->usVtlQuorvelSystemControl = 1;
    // The tests silence or delete these one at a time: 111 supplies the ambient and probe
    // temperatures, 121 the breaker output and 131 the float current.
    for (uint16_t module : {111, 121, 131}) remoteplant::AddModule(module);
    groupRow_ = CreateQuorvelGroup(1, 1, 1);
    // Group() indexes its table with this row, so a failed creation has to stop the test before
    // anything uses it.
    ASSERT_NE(groupRow_, kNoRow);
    measurementRow_ = CreateTemp(1, 1, 1, 2);
    ASSERT_NE(measurementRow_, kNoRow);
    // Module 1 and output 1 also appear in the expected log lines, so a change here has to be made
    // there too.
    Group().ucVtlQuorvelGroupBreakerRomNumber = 1;
    Group().ucVtlQuorvelGroupBreakerRomOutput = 1;
    // The last discharge 100 hours ago: past the runaway and aging times.
    Group().uiVtlQuorvelGroupLastDischargeTime = measuretest::Clock::Utc() - 100 * 3600;
    // Without a battery temperature the largest delta comes from the probe alone. The hottest-jar
    // test puts a real value here.
    StringRecord(1).sVtlBatStringHighestTemperature = static_cast<int16_t>(kNoReading16);
    Ambient(2500);
    Probe(2600);
    remoteplant::SetFloatCurrent(1, 100);
    // Output state 1 is the breaker at rest and 2 is the opening pulse, which is what Pulses()
    // looks for.
    remoteplant::Output(1, 1).usVtlRaOutputRequestedState = 1;
    DrainQueue(kEventQueueKey);
  }

 public:
  VtlQuorvelGroupDefinations& Group() { return ptrVtlQuorvelGroupObjects[groupRow_]; }
  VtlQuorvelTemperatureDefinations& Measurement() { return ptrVtlQuorvelTemperatureObjects[measurementRow_]; }
  // Temperatures go in as hundredths of a degree and are stored by the group as tenths. The
  // default raw value of 500 lies within the limit of 1000 for a good reading; a test passes 1001
  // to make a sensor fault.
  void Ambient(int16_t hundredths, int16_t raw = 500) { remoteplant::SetTemperature(1, 1, raw, hundredths); }
  void Probe(int16_t hundredths, int16_t raw = 500) { remoteplant::SetTemperature(1, 2, raw, hundredths); }
  // Sets the alarm state directly and leaves the temperature at 26.0, so a high-temperature
  // disconnect can be tested without a delta large enough for a thermal runaway.
  void ProbeInHihi(bool on) {
    ptrVtlQuorvelTemperatureAP[measurementRow_].enumCurrentAlarmState = on ? cas::casHIHI : cas::casNominal;
  }
  uint16_t Breaker() { return remoteplant::Output(1, 1).usVtlRaOutputRequestedState; }
  void Run() { ProcessQuorvelGroup(1); }
  // Runs the group every `stepMs` for `totalMs`, noting the breaker after each run.
  std::vector<uint16_t> RunEvery(uint32_t stepMs, uint32_t totalMs) {
    std::vector<uint16_t> states;
    for (uint32_t t = 0; t < totalMs; t += stepMs) {
      Wait(stepMs);
      Run();
      states.push_back(Breaker());
    }
    return states;
  }
  // Counts changes into state 2, not the entries at 2: 1, 2, 2, 1, 2 gives two pulses. A list that
  // begins at 2 counts that as a pulse, so one opened just before the list is included.
  static int Pulses(const std::vector<uint16_t>& states) {
    int pulses = 0;
    for (size_t i = 0; i < states.size(); ++i) pulses += states[i] == 2 && (i == 0 || states[i - 1] != 2);
    return pulses;
  }
  // Matches whole lines only. The cast makes the signed result of std::count comparable with the
  // unsigned literals in the tests.
  static size_t Count(const Lines& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }

 protected:
  uint16_t groupRow_ = kNoRow, measurementRow_ = kNoRow;
};

// ---------------------------------------------------------------- readings

TEST_F(GroupTest, ARawValueOf1000IsAGoodReadingAnd1001ASensorFault) {
  Ambient(2500, 1000);
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupAmbientSensorStatus, 1);
  EXPECT_EQ(Group().sVtlQuorvelGroupAmbientTemperature, 250);
  // The fallback is in whole degrees, unlike the probe inputs: 31 must become 310 tenths.
  remoteplant::Unit(111).sVtlRaUnitTemperature = 31;
  Ambient(2500, 1001);
  // Called directly rather than through Run(), because the -2 that reports the fault is visible
  // only in the return value.
  EXPECT_EQ(GetTheAmbientTemperature(1, groupRow_, vstrings::StringRow(1)), -2);
  EXPECT_EQ(Group().usVtlQuorvelGroupAmbientSensorStatus, 2);
  EXPECT_EQ(Group().sVtlQuorvelGroupAmbientTemperature, 310) << "the module's own temperature";
  Probe(2600, 1001);
  // Read before the run, so the check is on one added error and not on a total that earlier runs
  // could have changed.
  const uint16_t errors = Measurement().usVtlQuorvelTemperatureSensorErrors;
  Run();
  EXPECT_EQ(Measurement().usVtlQuorvelTemperatureSensorStatus, 2);
  EXPECT_EQ(Measurement().sVtlQuorvelTemperature, 260) << "a faulted probe keeps its last temperature";
  EXPECT_EQ(Measurement().usVtlQuorvelTemperatureSensorErrors, errors + 1);
  EXPECT_EQ(Group().usVtlQuorvelGroupSummaryTempSensorStatus, 2);
}

TEST_F(GroupTest, HundredthsBecomeTenthsRoundingOnlyPositiveValues) {
  // Positive values round as if 5 were added before dividing by 10: 255 gives 26 and 254 gives 25.
  // Negative values are cut towards zero, so -259 gives -25 and not -26.
  const std::pair<int16_t, int16_t> cases[] = {{255, 26}, {254, 25}, {-255, -25}, {-259, -25}, {2549, 255}, {0, 0}};
  for (auto [hundredths, tenths] : cases) {
    Ambient(hundredths);
    Run();
    EXPECT_EQ(Group().sVtlQuorvelGroupAmbientTemperature, tenths) << hundredths;
  }
}

TEST_F(GroupTest, DeltasAreTakenAgainstAGoodAmbientOnly) {
  Run();
  EXPECT_EQ(Measurement().sVtlQuorvelTemperature, 260);
  EXPECT_EQ(Measurement().sVtlQuorvelTemperatureDelta, 10);
  EXPECT_EQ(Group().sVtlQuorvelGroupMaximumDeltaTemp, 10);
  // Both temperatures come from this module, so one silent module takes away the ambient and the
  // probe together.
  remoteplant::SetComStatus(111, 2);
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupAmbientSensorStatus, 2);
  EXPECT_EQ(Measurement().usVtlQuorvelTemperatureSensorStatus, 2) << "the probe shares the silent module";
  // The -1000 marks that no delta could be taken; a 0 would read as a probe exactly as warm as the
  // ambient.
  EXPECT_EQ(Group().sVtlQuorvelGroupMaximumDeltaTemp, -1000) << "no delta at all";
}

TEST_F(GroupTest, TheHottestJarGivesTheBatterySensorDelta) {
  // Whole degrees again: 30 is 300 tenths, less the ambient's 250 makes 50, which beats the
  // probe's delta of 10.
  StringRecord(1).sVtlBatStringHighestTemperature = 30;
  StringRecord(1).usVtlBatStringStatus = 1;
  Run();
  EXPECT_EQ(Group().sVtlQuorvelMaximumBatterySensorDelta, 50);
  EXPECT_EQ(Group().sVtlQuorvelGroupMaximumDeltaTemp, 50);
  // A string without jars only switches the battery delta off through the enable field. The old 50
  // stays in the record, so a reader has to check that field first.
  StringRecord(1).usVtlBatStringJars = 0;
  Run();
  EXPECT_EQ(Group().ucVtlQuorvelGroupEnableBatterySensorDelta, 2);
  EXPECT_EQ(Group().sVtlQuorvelMaximumBatterySensorDelta, 50) << "left as it was";
}

TEST_F(GroupTest, WithoutAWorkingMeasurementTheGroupReportsAFailure) {
  DeleteTemp(1, 1);
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupStatus, 4);
}

TEST_F(GroupTest, AMissingCurrentSensorSkipsTheDetections) {
  DeleteRem(131);
  // The quiet readings would not produce this 2, so finding it afterwards shows that the
  // detections were skipped. A disabled group, by contrast, sets it back to 1.
  Group().usVtlQuorvelGroupThermalRunawayStatus = 2;
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupCurrentSensorStatus, 2);
  EXPECT_EQ(Group().usVtlQuorvelGroupThermalRunawayStatus, 2) << "kept";
  EXPECT_EQ(Group().usVtlQuorvelGroupStatus, 4);
}

TEST_F(GroupTest, TimeSinceDischargeIsZeroAndRestampedThroughoutADischarge) {
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupTimeSinceDischarge, 100);
  StringRecord(1).usVtlBatStringDischargeStatus = 2;
  // Two runs during the discharge must add two counts, so each of them announces the changed
  // record.
  const uint16_t counter = ReadUpdateCounter(Group().usVtlQuorvelGroupUpdateRequired);
  Run();
  Wait(5000);
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupTimeSinceDischarge, 0);
  // The stamp follows the clock on every run during the discharge, so the hours are counted from
  // its end and not from its beginning.
  EXPECT_EQ(Group().uiVtlQuorvelGroupLastDischargeTime, measuretest::Clock::Utc());
  EXPECT_EQ(ReadUpdateCounter(Group().usVtlQuorvelGroupUpdateRequired), counter + 2);
}

TEST_F(GroupTest, ACriticalEventFollowsItsConditionsWithoutDelay) {
  Probe(6000);  // delta 350 > 300
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupCriticalEventStatus, 1) << "100 mA is no critical current";
  // The delta has been high since the first run; the current is the second condition, and the
  // event needs both.
  remoteplant::SetFloatCurrent(1, 5001);
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupCriticalEventStatus, 2);
  // The current is back at 100 mA, so only the discharge flag can be keeping the event at 2.
  remoteplant::SetFloatCurrent(1, 100, 1, 0x04);  // the sensor sees a discharge current
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupCriticalEventStatus, 2);
  remoteplant::SetFloatCurrent(1, 100);
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupCriticalEventStatus, 1);
}

// ------------------------------------------------------ breaker: disconnect

TEST_F(GroupTest, AHihiLongerThan120SecondsOpensTheBreakerOncePerEpisode) {
  ProbeInHihi(true);
  // This run starts the 120 seconds. Without it the start would be taken 5 s later and the indexes
  // below would shift by one.
  Run();
  const std::vector<uint16_t> first = RunEvery(5000, 300000);
  // Runs at 5 s steps: the one at 125 s opens, the one at 140 s closes.
  EXPECT_EQ(Pulses(first), 1);
  EXPECT_EQ(std::count(first.begin(), first.end(), 2), 3) << "125, 130 and 135 s";
  // Entry 23 is taken at 24 x 5 = 120 s, which is not yet longer than the limit; entry 24, at 125
  // s, is.
  EXPECT_EQ(first[23], 1);
  EXPECT_EQ(first[24], 2);
  EXPECT_EQ(Group().ucVtlQuorvelGroupHighTempStatus, 2);
  EXPECT_EQ(Count(DrainQueue(kEventQueueKey), kDisconnectLine), 1u);

  ProbeInHihi(false);
  // The group has to run once with the alarm gone, since that run puts the status back to 1 and
  // ends the episode. Otherwise the next HIHI would look like the same one.
  Run();
  EXPECT_EQ(Group().ucVtlQuorvelGroupHighTempStatus, 1);
  ProbeInHihi(true);
  Run();
  EXPECT_EQ(Pulses(RunEvery(5000, 300000)), 1) << "a new episode";
  EXPECT_EQ(Count(DrainQueue(kEventQueueKey), kDisconnectLine), 1u);
}

TEST_F(GroupTest, TheBreakerPulseEndsAfterFifteenSecondsWithoutWaitingForACycle) {
  ProbeInHihi(true);
  Run();
  Wait(121000);
  Run();
  ASSERT_EQ(Breaker(), 2);
  const uint16_t counter = ReadUpdateCounter(remoteplant::Output(1, 1).usVtlRaOutputUpdateRequired);
  uint32_t waited = 0;
  // Only the service function is called here, not the group, so it must end the pulse by itself.
  // The 60 s bound stops the loop if the pulse never ends.
  while (Breaker() == 2 && waited < 60000) {
    Wait(1000);
    waited += 1000;
    ServiceTemperatureGroups();
  }
  EXPECT_EQ(waited, 15000u);
  // The counter was read after the opening, so the one added count belongs to the closing.
  EXPECT_EQ(ReadUpdateCounter(remoteplant::Output(1, 1).usVtlRaOutputUpdateRequired), counter + 1);
  EXPECT_EQ(std::string(remoteplant::Output(1, 1).cVtlRaOutputText), "Group 1 Circuit Breaker Control");
  EXPECT_EQ(std::string(remoteplant::Output(1, 1).cVtlRaOutputState2Text), "Open Breaker");
}

// The group runs once a cycle, at its port's visit; the pulse of a lasting
// thermal runaway whose fifteen seconds run out while the cycle goes on
// ends there, between two jar polls.
TEST_F(GroupTest, TheBreakerPulseEndsBetweenTheJarPollsOfACycle) {
  Probe(5000);                            // delta 250 > 200
  remoteplant::SetFloatCurrent(1, 7000);  // above 6000 mA
  Run();
  ASSERT_EQ(Breaker(), 2);
  const uint32_t opened = Group().uiVtlQuorvelCircuitBreakerStartTime;
  // A plain cycle: no discovery, no admittance measurement.
  cvm().reDiscoverCounter = 0;
  cvm().reDiscoverThreshold = 100;
  ptrVtlBatAgentObjects->usVtlBatMeasurementInterval = 0;
  // Leaves 100 ms of the pulse, so that it runs out inside the polling cycle and not before it.
  Wait(14900);
  BatterySensorPolling();
  // Without this check a short cycle could end before the pulse was due, and the test would say
  // nothing about closing between polls.
  ASSERT_GT(measuretest::Clock::Ticks() - opened, 16000u) << "the cycle outlasts the pulse";
  EXPECT_EQ(Group().usVtlQuorvelGroupThermalRunawayStatus, 2);
  EXPECT_EQ(Breaker(), 1);
  // Delta and current are still above their limits, so a runaway that has already had its pulse
  // must not open the breaker again.
  EXPECT_EQ(Pulses(RunEvery(1000, 10000)), 0) << "one pulse while the runaway lasts";
}

TEST_F(GroupTest, ASilentBreakerModuleLogsItsErrorOnceAndPulsesWhenBack) {
  ProbeInHihi(true);
  remoteplant::SetComStatus(121, 2);
  Run();
  // The limit is first exceeded at 130 s, so eight runs, up to 200 s, find the module silent and
  // only one of them may log it.
  RunEvery(10000, 200000);
  EXPECT_EQ(Breaker(), 1);
  const Lines lines = DrainQueue(kEventQueueKey);
  EXPECT_EQ(Count(lines, "Error Opening Circuit Breaker - High Temperature Disconnect, Group 1, ROM 1, Output 1"), 1u);
  EXPECT_EQ(Group().usVtlQuorvelGroupRomComStatus, 2);
  EXPECT_EQ(Group().usVtlQuorvelGroupStatus, 2) << "the probe's HIHI";
  // The failed attempts have not used up the episode's pulse: the first run after the module
  // answers again opens the breaker.
  remoteplant::SetComStatus(121, 1);
  Wait(1000);
  Run();
  EXPECT_EQ(Breaker(), 2);
}

// -------------------------------------------------- breaker: thermal runaway

TEST_F(GroupTest, AThermalRunawayIsHeldSixtySecondsAndPulsesTheBreaker) {
  Probe(5000);                          // delta 250 > 200
  remoteplant::SetFloatCurrent(1, 7000);  // above 6000 mA
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupThermalRunawayStatus, 2);
  EXPECT_EQ(Breaker(), 2);
  EXPECT_EQ(Count(DrainQueue(kEventQueueKey), kRunawayLine), 1u);
  remoteplant::SetFloatCurrent(1, 100);
  Wait(30000);
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupThermalRunawayStatus, 2) << "held";
  EXPECT_EQ(Breaker(), 1) << "the pulse ends 10 s after its start once the runaway is gone";
  // Now 30 + 29 = 59 s after the detection, still inside the hold; the next 2 s make it 61.
  Wait(29000);
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupThermalRunawayStatus, 2);
  Wait(2000);
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupThermalRunawayStatus, 1);
}

TEST_F(GroupTest, AThermalRunawayThatLastsHasOnePulseOfFifteenSeconds) {
  Probe(5000);
  remoteplant::SetFloatCurrent(1, 7000);
  Run();
  const std::vector<uint16_t> states = RunEvery(1000, 60000);
  EXPECT_EQ(Pulses(states), 1);
  // The pulse was opened by the Run() above, whose state is not in the list. Fifteen seconds
  // therefore show as 14 entries, and the entry at 15 s is already closed.
  EXPECT_EQ(std::count(states.begin(), states.end(), 2), 14) << "1 to 14 s after the start";
  EXPECT_EQ(Count(DrainQueue(kEventQueueKey), kRunawayLine), 1u);
}

// ------------------------------------------------------------ battery aging

TEST_F(GroupTest, BatteryAgingNeedsMoreThanExactly48Hours) {
  remoteplant::SetFloatCurrent(1, 351);  // above 700 % of... 700 x 50 / 100 = 350 mA
  // The first run above the limit stamps the start from which the 48 hours are measured.
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupBatteryAgingStatus, 1);
  // 48 x 3600 x 1000 ms, which still fits the 32-bit tick count.
  Wait(172800000);
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupBatteryAgingStatus, 1) << "exactly 48 hours";
  Wait(1);
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupBatteryAgingStatus, 2);
  // 350 is the limit itself and not above it, so the status clears. The start time goes back to 0
  // and a later rise has to last the full 48 hours again.
  remoteplant::SetFloatCurrent(1, 350);
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupBatteryAgingStatus, 1);
  EXPECT_EQ(Group().uiVtlQuorvelGroupBatteryAgingStartTime, 0u);
}

// ---------------------------------------------------------- system status

TEST_F(GroupTest, SystemControlTwoSwitchesMonitoringOff) {
  // All of these are set as if detected, the open breaker included, so each 1 below has to come
  // from the switch-off.
  Group().usVtlQuorvelGroupCriticalEventStatus = 2;
  Group().usVtlQuorvelGroupThermalRunawayStatus = 2;
  Group().usVtlQuorvelGroupBatteryAgingStatus = 2;
  remoteplant::Output(1, 1).usVtlRaOutputRequestedState = 2;
  ptrVtlQuorvelSystemObjects->usVtlQuorvelSystemControl = 2;
  // The round has to reach group 6, because the system status is written only there.
  for (uint8_t g = 1; g <= 6; ++g) ProcessQuorvelGroup(g);
  EXPECT_EQ(Group().usVtlQuorvelGroupStatus, 6);
  EXPECT_EQ(Group().usVtlQuorvelGroupCriticalEventStatus, 1);
  EXPECT_EQ(Group().usVtlQuorvelGroupThermalRunawayStatus, 1);
  EXPECT_EQ(Group().usVtlQuorvelGroupBatteryAgingStatus, 1);
  EXPECT_EQ(Breaker(), 1);
  EXPECT_EQ(ptrVtlQuorvelSystemObjects->usVtlQuorvelSystemStatus, 6);
}

TEST_F(GroupTest, TheSystemStatusIsWrittenWithGroupSixFromEveryGroup) {
  ptrVtlQuorvelGroupAmbientTemperatureAP[groupRow_].enumCurrentAlarmState = cas::casHI;
  for (uint8_t g = 1; g <= 5; ++g) ProcessQuorvelGroup(g);
  EXPECT_EQ(ptrVtlQuorvelSystemObjects->usVtlQuorvelSystemStatus, 0) << "not before group 6";
  ProcessQuorvelGroup(6);
  EXPECT_EQ(Group().usVtlQuorvelGroupStatus, 3);
  EXPECT_EQ(ptrVtlQuorvelSystemObjects->usVtlQuorvelSystemStatus, 3);
  // The second round starts from a system status of 3, so it also shows that the status is worked
  // out anew and not just raised.
  ptrVtlQuorvelGroupAmbientTemperatureAP[groupRow_].enumCurrentAlarmState = cas::casNominal;
  for (uint8_t g = 1; g <= 6; ++g) ProcessQuorvelGroup(g);
  EXPECT_EQ(ptrVtlQuorvelSystemObjects->usVtlQuorvelSystemStatus, 1);
}

TEST_F(GroupTest, ADisabledGroupDetectsNothingButShowsItsAlarms) {
  Group().ucVtlQuorvelGroupEnable = 2;
  Group().usVtlQuorvelGroupThermalRunawayStatus = 2;
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupThermalRunawayStatus, 1);
  EXPECT_EQ(Group().usVtlQuorvelGroupStatus, 1);
  // The alarm is put into the discrete point itself, so status 2 cannot come from a detection.
  ptrVtlQuorvelGroupCriticalEventStatusDP[groupRow_].enumDiscreteAlarmState = DiscreteAlarmState::dasDiscreteMajor;
  Run();
  EXPECT_EQ(Group().usVtlQuorvelGroupStatus, 2);
}

TEST_F(GroupTest, NothingRunsUntilTheThreeProgramsAreReady) {
  // The other two programs stay ready, so one missing program is enough to hold everything back.
  cvm().usRemInitialized = 0;
  Ambient(3000);
  Run();
  EXPECT_NE(Group().sVtlQuorvelGroupAmbientTemperature, 300);
  cvm().usRemInitialized = kRemInitialized;
  Run();
  EXPECT_EQ(Group().sVtlQuorvelGroupAmbientTemperature, 300);
}

// -------------------------------------------- the pace during a long sweep

// An admittance sweep holds the cycle for minutes; the detections still run
// once a minute and a breaker pulse still lasts its fifteen seconds.
TEST_F(GroupTest, TheDetectionsRunOnceAMinuteDuringALongAdmittanceSweep) {
  for (uint16_t k = 1; k <= 4; ++k) JarRecord(1, k).usVtlBatBatterySensorHardwareVersion = 111;  // 20 s each
  ProbeInHihi(true);
  Run();
  const uint32_t hihiStart = Group().uiVtlQuorvelGroupHiHiStartTime;
  const uint16_t counter = ReadUpdateCounter(remoteplant::Output(1, 1).usVtlRaOutputUpdateRequired);
  // Half of the 120 s has passed, so a sweep of about 85 s covers both the opening and the end of
  // the pulse.
  Wait(60000);
  const uint32_t sweepStart = measuretest::Clock::Ticks();
  for (uint16_t k = 1; k <= 4; ++k) MeasureAdmittance(1, k);  // about 85 s in all
  const uint32_t sweepEnd = measuretest::Clock::Ticks();
  ASSERT_GT(sweepEnd - hihiStart, 120000u + 15000u);
  EXPECT_EQ(Group().ucVtlQuorvelGroupHighTempStatus, 2);
  const uint32_t opened = Group().uiVtlQuorvelCircuitBreakerStartTime;
  EXPECT_GT(opened, sweepStart);
  // The limit is passed at 120 s and the next run may be a minute later; the extra second is
  // slack.
  EXPECT_LE(opened - hihiStart, 120000u + 61000u) << "a run at least once a minute";
  EXPECT_EQ(Breaker(), 1) << "the pulse ended during the sweep";
  // Read before the opening, so the single count shows that opening adds none and closing adds
  // one.
  EXPECT_EQ(ReadUpdateCounter(remoteplant::Output(1, 1).usVtlRaOutputUpdateRequired), counter + 1);
  EXPECT_EQ(Count(DrainQueue(kEventQueueKey), kDisconnectLine), 1u);
  EXPECT_EQ(JarRecord(1, 4).usVtlBatJarCellAdmittance, 2700) << "the sweep itself went on";
}

// A discovery holds the cycle for half a minute or more; the detections go
// on, and a breaker pulse that opens during it ends on time.
TEST_F(GroupTest, TheDetectionsGoOnDuringADiscovery) {
  ProbeInHihi(true);
  Run();
  const uint32_t hihiStart = Group().uiVtlQuorvelGroupHiHiStartTime;
  Wait(59000);
  Run();
  // The last run was at 59 s and the clock is now at 121 s, so the limit has passed unseen and the
  // discovery itself has to open the breaker.
  Wait(62000);
  const uint32_t heartbeat = cvm().bsComTaskLoops;
  const uint32_t start = measuretest::Clock::Ticks();
  HvSensorDiscovery(1);
  const uint32_t end = measuretest::Clock::Ticks();
  const uint32_t opened = Group().uiVtlQuorvelCircuitBreakerStartTime;
  ASSERT_GT(end - opened, kBreakerPulseMs) << "the discovery outlasts the pulse";
  EXPECT_GE(opened, start);
  // At most one second after the discovery began, so the detections may not wait for its first
  // results.
  EXPECT_LE(opened - hihiStart, 122000u);
  EXPECT_EQ(Group().ucVtlQuorvelGroupHighTempStatus, 2);
  EXPECT_EQ(Breaker(), 1) << "the pulse ended during the discovery";
  EXPECT_EQ(Count(DrainQueue(kEventQueueKey), kDisconnectLine), 1u);
  // The task's loop count has to keep rising during the discovery, at least once for each
  // unproductive probe.
  EXPECT_GE(cvm().bsComTaskLoops - heartbeat, kUnproductiveProbes);
}

// --------------------------------------------------------------- mapping

TEST(AlarmMapping, MajorStatesGiveTwoMinorOne) {
  // High and low sides map alike; only the severity is kept.
  EXPECT_EQ(CheckAnalogAlarmStatus(cas::casHIHI), 2);
  EXPECT_EQ(CheckAnalogAlarmStatus(cas::casLOLO), 2);
  EXPECT_EQ(CheckAnalogAlarmStatus(cas::casHI), 1);
  EXPECT_EQ(CheckAnalogAlarmStatus(cas::casLO), 1);
  EXPECT_EQ(CheckAnalogAlarmStatus(cas::casNominal), 0);
  EXPECT_EQ(CheckDiscreteAlarmStatus(DiscreteAlarmState::dasDiscreteMajor), 2);
  EXPECT_EQ(CheckDiscreteAlarmStatus(DiscreteAlarmState::dasDiscreteMinor), 1);
  EXPECT_EQ(CheckDiscreteAlarmStatus(DiscreteAlarmState::dasNominal), 0);
}

}  // namespace
