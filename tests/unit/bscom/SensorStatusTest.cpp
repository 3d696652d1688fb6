// The jar sensor status, the string status with its priorities, and the
// sensor LED.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AlarmProperties.h"
#include "CommonMemory.h"
#include "JarReadings.h"
#include "SensorBusFixture.h"

namespace {

using boardtest::DrainQueue;
using Lines = std::vector<std::string>;

// Drives the status functions with jar statuses written straight into the records, so no polling
// is needed to reach a case. Jars() builds string 1 from a list; GetTheStringStatus folds that
// list into one string status and also writes the com status, while GetTheSensorStatus judges a
// single jar from the string, the jar's control and a message. The LED test instead compares the
// frames heard on the bus. Tests that compare log lines drain the debug queue first, so that
// earlier lines are not counted.
constexpr uint16_t kAlarmingJar = 100;  // a jar at status 1 whose voltage is in alarm

class StatusTest : public bustest::SensorBusTest {
 protected:
  void SetUp() override {
    SensorBusTest::SetUp();
    // A skip in the base SetUp returns only from that function, so this one has to stop by itself.
    if (IsSkipped()) return;
    // These two values put a rediscovery 20 counts away; the expected counter of 10 further down
    // is ten counts short of this threshold.
    cvm().reDiscoverThreshold = 20;
    cvm().reDiscoverCounter = 0;
  }
  // String 1 with one jar per status.
  void Jars(const std::vector<uint16_t>& statuses) {
    MakeString(1, static_cast<uint16_t>(statuses.size()));
    // Status 1 lets the evaluation reach the jars; 0, 3 and 10 are decided without them.
    StringRecord(1).usVtlBatStringStatus = 1;
    for (uint16_t k = 1; k <= statuses.size(); ++k) {
      const uint16_t status = statuses[k - 1];
      // The marker 100 never reaches the record. Such a jar is stored as normal and its alarm goes
      // into the voltage alarm row, so the string status has to look at both places.
      JarRecord(1, k).usVtlBatJarSensorStatus = status == kAlarmingJar ? 1 : status;
      if (status == kAlarmingJar) ptrVtlBatBatteryVoltageAP[JarRowOf(1, k)].enumCurrentAlarmState = cas::casHI;
    }
  }
};

struct Priority {
  const char* name;
  std::vector<uint16_t> jars;
  uint16_t state;
  uint16_t comStatus;
};

class StringStatusTest : public StatusTest, public testing::WithParamInterface<Priority> {};

TEST_P(StringStatusTest, JarsRaiseTheStatusByPriorityOnly) {
  Jars(GetParam().jars);
  EXPECT_EQ(GetTheStringStatus(1), GetParam().state) << GetParam().name;
  // The com status does not follow the state: it is 2 in the cases with a jar at status 2. Jars 6,
  // alarming and 1 give state 4 and still com status 1.
  EXPECT_EQ(StringRecord(1).usVtlBatStringSensorComStatus, GetParam().comStatus) << GetParam().name;
}

// Priority 9 (a jar disabled) over 4 (absent) over 6 (faulted) over 7 (alarm).
INSTANTIATE_TEST_SUITE_P(
    Priorities, StringStatusTest,
    testing::Values(Priority{"all normal", {1, 1, 1}, 1, 1},
                    Priority{"an alarm", {1, kAlarmingJar, 1}, 7, 1},
                    Priority{"a warning jar is normal here", {7, 1, 1}, 1, 1},
                    Priority{"faulted over alarm", {kAlarmingJar, 2, 1}, 6, 2},
                    Priority{"faulted stays over a later alarm", {2, kAlarmingJar, 1}, 6, 2},
                    Priority{"absent over faulted", {2, 6, 1}, 4, 2},
                    Priority{"absent stays over a later fault", {6, 2, 1}, 4, 2},
                    Priority{"absent stays over a later alarm", {6, kAlarmingJar, 1}, 4, 1},
                    Priority{"disabled over everything", {2, 6, 4, kAlarmingJar}, 9, 2},
                    Priority{"disabled first stays", {4, 6, 2, 1}, 9, 2},
                    Priority{"every jar silent", {2, 6, 4}, 11, 2}),
    [](const testing::TestParamInfo<Priority>& info) { return "Case" + std::to_string(info.index); });

TEST_F(StatusTest, AStringWhoseJarsAllFailAsksForARediscoveryWithinTenCycles) {
  Jars({2, 2});
  cvm().reDiscoverCounter = 3;
  EXPECT_EQ(GetTheStringStatus(1), 11);
  EXPECT_EQ(cvm().reDiscoverCounter, 10);
  // The counter is only ever raised: 3 became 10, but 15 is already five counts from the threshold
  // and must not be set back.
  cvm().reDiscoverCounter = 15;
  GetTheStringStatus(1);
  EXPECT_EQ(cvm().reDiscoverCounter, 15);
}

TEST_F(StatusTest, AStringOfNoJarsIsElevenAndPullsTheCounterUp) {
  Jars({});
  EXPECT_EQ(GetTheStringStatus(1), 11);
  EXPECT_EQ(cvm().reDiscoverCounter, 10);
}

TEST_F(StatusTest, AStringAlarmStartsAtSeven) {
  Jars({1, 1});
  ptrVtlBatStringVoltageAP[vstrings::StringRow(1)].enumCurrentAlarmState = cas::casLOLO;
  EXPECT_EQ(GetTheStringStatus(1), 7);
  // The fault takes the string from 7 to 6, so the priority is not the numeric order of the
  // states.
  JarRecord(1, 2).usVtlBatJarSensorStatus = 2;
  EXPECT_EQ(GetTheStringStatus(1), 6);
}

TEST_F(StatusTest, ADisconnectedPortFaultsEveryJarOnceAndKeepsStatusTen) {
  Jars({1, 1, 2});
  StringRecord(1).usVtlBatStringStatus = 10;
  DrainQueue(kDebugQueueKey);
  EXPECT_EQ(GetTheStringStatus(1), 10);
  // The second call must add no lines. The first has already set jars 1 and 2 to status 2, and jar
  // 3 was at 2 from the start and gets no line at all.
  EXPECT_EQ(GetTheStringStatus(1), 10);
  EXPECT_EQ(JarRecord(1, 1).usVtlBatJarSensorStatus, 2);
  EXPECT_EQ(StringRecord(1).usVtlBatStringSensorComStatus, 2);
  EXPECT_EQ(DrainQueue(kDebugQueueKey),
            (Lines{"gn5bscom, string 1 jar 1 Battery sensor fault because port was disconnected",
                   "gn5bscom, string 1 jar 2 Battery sensor fault because port was disconnected"}));
}

TEST_F(StatusTest, StatesDecidedBeforeTheJars) {
  EXPECT_EQ(GetTheStringStatus(1), kNoRow);
  // A string whose jars have all failed would give 11, so the 0, 3 and 2 below show that the jar
  // had no say.
  Jars({2});
  StringRecord(1).usVtlBatStringStatus = 0;
  EXPECT_EQ(GetTheStringStatus(1), 0);
  StringRecord(1).usVtlBatStringStatus = 3;
  EXPECT_EQ(GetTheStringStatus(1), 3);
  // The status is still 3 here, so the result 2 shows that the control outranks the stored status.
  StringRecord(1).vtlBatStringControl = 2;
  EXPECT_EQ(GetTheStringStatus(1), 2);
}

TEST_F(StatusTest, TheJarSensorStatusTakesTheFirstRuleThatApplies) {
  Jars({1, 6, 7, 1});
  const uint16_t s = vstrings::StringRow(1);
  Message good;
  InitMessage(&good);
  Message failed = good;
  failed.error = kBsErrorNoReply;
  EXPECT_EQ(GetTheSensorStatus(s, JarRowOf(1, 1), &good), 1);
  EXPECT_EQ(GetTheSensorStatus(s, JarRowOf(1, 1), &failed), 2);
  // Statuses 6 and 7 outlive the message: a good reply does not turn 6 into 1, and a failed one
  // does not turn 7 into 2.
  EXPECT_EQ(GetTheSensorStatus(s, JarRowOf(1, 2), &good), 6);
  EXPECT_EQ(GetTheSensorStatus(s, JarRowOf(1, 3), &failed), 7);
  JarRecord(1, 4).usVtlBatJarSensorControl = 3;
  EXPECT_EQ(GetTheSensorStatus(s, JarRowOf(1, 4), &good), 4);
  EXPECT_EQ(GetTheSensorStatus(s, kNoRow, &good), 0);
  StringRecord(1).usVtlBatStringStatus = 10;
  DrainQueue(kDebugQueueKey);
  // The string's status 10 makes a good reply count as a fault. Two calls leave one log line,
  // since the fault is logged only once.
  EXPECT_EQ(GetTheSensorStatus(s, JarRowOf(1, 1), &good), 2);
  EXPECT_EQ(GetTheSensorStatus(s, JarRowOf(1, 1), &good), 2);
  EXPECT_EQ(DrainQueue(kDebugQueueKey).size(), 1u);
  // Status 10 is still set, so 5 shows the string's control being decided before the disconnected
  // port.
  StringRecord(1).vtlBatStringControl = 2;
  EXPECT_EQ(GetTheSensorStatus(s, JarRowOf(1, 1), &good), 5);
}

TEST_F(StatusTest, TheLedIsSentOnlyWhenItsCodeIsNotAnUnchangedNormal) {
  Jars({1, 1, 1, 1});
  Latch(1);
  AssignIds(1);
  VtlBatJarDefinations& jar = JarRecord(1, 2);
  jar.usVtlBatJarSensorLedControl = 1;
  // The 0 differs from code 1, so the first call sends. The second finds 1 already sent, and an
  // unchanged 1 is not repeated.
  jar.vtlBatBatteryLastLEDcontrol = 0;
  ControlTheSensorLED(1, 2, JarRowOf(1, 2));
  ControlTheSensorLED(1, 2, JarRowOf(1, 2));
  EXPECT_EQ(HeardFrames().size(), 1u);
  EXPECT_EQ(Sensor(1, 2).led, 1);

  ptrVtlBatBatteryTemperatureAP[JarRowOf(1, 2)].enumCurrentAlarmState = cas::casHIHI;
  ControlTheSensorLED(1, 2, JarRowOf(1, 2));
  EXPECT_EQ(Sensor(1, 2).led, 5);
  EXPECT_EQ(jar.vtlBatBatteryLastLEDcontrol, 5);

  // With the alarm cleared, the LED code comes from the jar's control alone again.
  ptrVtlBatBatteryTemperatureAP[JarRowOf(1, 2)].enumCurrentAlarmState = cas::casNominal;
  jar.usVtlBatJarSensorLedControl = 3;
  board().Bus().ClearHeard();
  // Code 3 is unchanged after the first call but is not the normal code, so three calls must give
  // three identical frames.
  for (int cycle = 0; cycle < 3; ++cycle) ControlTheSensorLED(1, 2, JarRowOf(1, 2));
  EXPECT_EQ(HeardFrames(), Lines(3, "55 12 34 56 07 01 00 02 B0 03 01 AE"));
}

}  // namespace
