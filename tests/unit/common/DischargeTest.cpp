// Discharge detection: which rule decides for a physical or a virtual string,
// the threshold's edge, the statuses that freeze the state, the time counted
// on an injected clock across the wrap of the tick, and the exact lines
// posted to the debug queue, which the logging program reads.
#include "ConsoleCapture.h"
#include "StoreFixture.h"
#include "Discharge.h"

#include <sys/msg.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CommonMemory.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "StringObjects.h"
#include "VirtualStrings.h"

namespace {

// The millisecond tick that the code under test sees. It moves only when a test assigns it, so
// elapsed times are exact.
uint32_t now = 0;
uint32_t TestClock() { return now; }

constexpr uint32_t kMinute = 60000;

// Looks up a row by its key columns; columns that are not given are zero. The result is a row
// number, which need not equal the string number.
uint16_t Find(IndexColumn* table, uint16_t a, uint16_t b = 0) {
  const uint16_t key[3] = {a, b, 0};
  return EntityFind(table, key);
}

// Empties the debug queue and returns its lines in order of arrival. The tests also call it just
// to discard lines, so that a later comparison sees new ones alone.
std::vector<std::string> DebugLines() {
  std::vector<std::string> lines;
  // With flags of 0 msgget opens an existing queue and creates none, so InitLogQueues must have
  // run before.
  const int queue = msgget(kDebugQueueKey, 0);
  EventMsg message;
  while (ReceiveLogMessage(queue, &message) >= 0) lines.emplace_back(message.msgText);
  return lines;
}

using Lines = std::vector<std::string>;

class DischargeTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A skip in the base class returns from the base SetUp only, so this one has to stop by itself
    // before it touches the store.
    if (IsSkipped()) return;
    StartConsoleCapture();
    InitLogQueues("gn5test");
    EndConsoleCapture();
    // Until this value is set, CheckForStringDischarge returns 0 without applying any rule.
    ptrCommonVolatileMemory->usVoltarisInitComplete = kVoltarisInitComplete;
    now = 1000;
    SetDischargeClock(&TestClock);
  }
  void TearDown() override {
    // Takes the test clock out again before the store is torn down, so that it does not stay
    // installed after the test.
    SetDischargeClock(nullptr);
    StoreTest::TearDown();
  }

  // A string measuring 50.0 V with a threshold of 48.0 V, not discharging.
  static VtlBatStringDefinations& MakeString(uint16_t string) {
    const uint16_t row = CreateString(string);
    // The ASSERT macros return without a value and cannot be used in a function that returns a
    // reference, so a failed creation is recorded here without ending the test.
    EXPECT_LT(row, kMaxStrings);
    VtlBatStringDefinations& s = ptrVtlBatStringObjects[row];
    s.usVtlBatStringVoltage = 500;
    s.usVtlBatStringDischargeThreshold = 480;
    return s;
  }

  // The alarm-point tables are indexed by the same row as the string objects, so this row serves
  // for both.
  static uint16_t StringRow(uint16_t string) { return Find(ptrVtlBatStringIndex, string); }

};

// ---------------------------------------------------------- physical strings

TEST_F(DischargeTest, TheFirstRuleThatHoldsDecidesForAString) {
  VtlBatStringDefinations& s = MakeString(1);
  const uint16_t row = StringRow(1);
  // Combined string B, to which string 1 belongs.
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
  const uint16_t bRow = CreateCombinedVirtualString(2);
  ASSERT_LT(bRow, kMaxVirtualStrings);
  // This links string 1 to combined string 2, whose discharge status then becomes the last rule to
  // be tried.
  s.ucVtlBatStringVirtualString = 2;
  DebugLines();

  // One row holds the input of every rule at once, so that a case can make several of them true
  // and show which one wins.
  struct Case {
    const char* what;
    uint16_t voltage;
    uint16_t threshold;
    uint8_t rim;
    cas current;       // the string's discharge-current alarm state
    uint8_t sensor;    // current-sensor discharge flag
    uint8_t control;   // 2: simulated
    bool bDischarges;
    int result;
    uint8_t cause;
  };
  const cas N = cas::casNominal;
  // The rules are tried in the order voltage (cause 2), discharge-current input (5), current
  // sensor (1), simulation (3) and combined string (4). Voltages are in tenths of a volt and must
  // be strictly below the threshold: 479 against 480 discharges, 480 does not. In the 32100 case
  // the threshold is 40000, so the comparison would hold if the value were not rejected as a
  // reading first.
  const Case cases[] = {
      {"nothing", 500, 480, 0, N, 1, 1, false, 0, 0},
      {"voltage at the threshold", 480, 480, 0, N, 1, 1, false, 0, 0},
      {"voltage 0.1 V below", 479, 480, 0, N, 1, 1, false, 1, 2},
      {"threshold 0", 0, 0, 0, N, 1, 1, false, 0, 0},
      {"threshold 0, a voltage", 400, 0, 0, N, 1, 1, false, 0, 0},
      {"voltage 0 is no reading", 0, 480, 0, N, 1, 1, false, 0, 0},
      {"voltage 32100 is no reading", 32100, 40000, 0, N, 1, 1, false, 0, 0},
      {"no reading falls through to the sensor", 0, 480, 0, N, 2, 1, false, 1, 1},
      {"voltage outranks every other rule", 470, 480, 1, cas::casHIHI, 2, 2, true, 1, 2},
      {"discharge-current input, HIHI", 500, 480, 1, cas::casHIHI, 1, 1, false, 1, 5},
      {"discharge-current input, HI", 500, 480, 3, cas::casHI, 1, 1, false, 1, 5},
      {"discharge-current input, LO", 500, 480, 3, cas::casLO, 1, 1, false, 0, 0},
      {"no input, HIHI", 500, 480, 0, cas::casHIHI, 1, 1, false, 0, 0},
      {"input outranks the current sensor", 500, 480, 1, cas::casHI, 2, 2, true, 1, 5},
      {"current sensor", 500, 480, 0, N, 2, 1, false, 1, 1},
      {"current sensor outranks simulation", 500, 480, 0, N, 2, 2, true, 1, 1},
      {"simulated", 500, 480, 0, N, 1, 2, false, 1, 3},
      {"simulation outranks the combined string", 500, 480, 0, N, 1, 2, true, 1, 3},
      {"combined string B discharges", 500, 480, 0, N, 1, 1, true, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The string enters each case as not discharging, because the status written by the preceding
    // case would otherwise carry over.
    s.usVtlBatStringDischargeStatus = 1;
    s.usVtlBatStringStatus = 1;
    s.usVtlBatStringVoltage = c.voltage;
    s.usVtlBatStringDischargeThreshold = c.threshold;
    s.ucVtlBatStringDischargeCurrentRim = c.rim;
    ptrVtlBatStringDischargeCurrentAP[row].enumCurrentAlarmState = c.current;
    s.ucVtlBatStringCurrentSensorDischarge = c.sensor;
    s.ucVtlBatStringDischargeControl = c.control;
    ptrVtlBatVirtualStringObjects[bRow].usVtlBatVirtualStringDischargeStatus = c.bDischarges ? 2 : 1;
    // No case expects 9, so a cause that is not written shows up, even where the expected cause is
    // 0.
    s.ucVtlBatStringDischargeDetectedBy = 9;
    EXPECT_EQ(CheckForStringDischarge(1), c.result);
    EXPECT_EQ(s.ucVtlBatStringDischargeDetectedBy, c.cause);
    // Status 2 means discharging and 1 means not discharging.
    EXPECT_EQ(s.usVtlBatStringDischargeStatus, c.result == 1 ? 2 : 1);
    DebugLines();
  }
}

TEST_F(DischargeTest, ADisconnectedShortedOrDiscoveringStringKeepsItsStateBelowTheThreshold) {
  VtlBatStringDefinations& s = MakeString(2);
  struct Case {
    uint16_t status;
    uint16_t dischargeStatus;
  };
  // Both discharge states are tried with each status, since a frozen string must neither begin nor
  // end a discharge.
  const Case cases[] = {{10, 1}, {10, 2}, {3, 1}, {3, 2}, {8, 1}, {8, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << c.status << ", discharge status " << c.dischargeStatus);
    s.usVtlBatStringStatus = c.status;
    s.usVtlBatStringDischargeStatus = c.dischargeStatus;
    // At 40.0 V against a threshold of 48.0 V the voltage rule would hold if it were applied.
    s.usVtlBatStringVoltage = 400;
    s.ucVtlBatStringCurrentSensorDischarge = 2;  // not looked at
    s.ucVtlBatStringDischargeDetectedBy = 1;
    // The start is set to the present and the clock then moves five minutes, so counting would
    // show as 300 seconds and a total of 310.
    s.uiVtlBatStringDischargeStartTime = now;
    s.uiVtlBatStringDischargeSeconds = 0;
    s.uiVtlBatStringDischargeSecondsTotal = 10;
    // The counters are noted before the check, because a frozen string must add no event and ask
    // for no update of its file.
    const uint16_t events = s.usVtlBatStringDischargeEvents;
    const uint16_t updates = s.usVtlBatStringUpdateRequired;
    now += 5 * kMinute;
    EXPECT_EQ(CheckForStringDischarge(2), 0);
    EXPECT_EQ(s.usVtlBatStringDischargeStatus, c.dischargeStatus);
    EXPECT_EQ(s.ucVtlBatStringDischargeDetectedBy, 0);
    EXPECT_EQ(s.uiVtlBatStringDischargeSeconds, 0u);
    EXPECT_EQ(s.uiVtlBatStringDischargeSecondsTotal, 10u);
    EXPECT_EQ(s.usVtlBatStringDischargeEvents, events);
    EXPECT_EQ(s.usVtlBatStringUpdateRequired, updates);
    EXPECT_EQ(DebugLines(), Lines{});
  }
  s.usVtlBatStringStatus = 7;  // an alarm is no reason to distrust the voltage
  EXPECT_EQ(CheckForStringDischarge(2), 1);
  EXPECT_EQ(s.ucVtlBatStringDischargeDetectedBy, 2);
}

TEST_F(DischargeTest, ASimulatedDischargeRunsItsTimeoutAndEndsOnTheNextCheck) {
  // The second run starts 45 minutes before the millisecond tick wraps.
  for (const uint32_t start : {uint32_t{1000}, uint32_t{0xFFFFFFFFu - 45 * kMinute}}) {
    SCOPED_TRACE(testing::Message() << "start tick " << start);
    // The string is created anew for each run and erased at the end of the loop body, so no timer
    // or start tick is carried over.
    VtlBatStringDefinations& s = MakeString(3);
    s.usVtlBatStringDischargeStatus = 1;
    s.usVtlBatStringDischargeEvents = 0;
    s.uiVtlBatStringDischargeSecondsTotal = 0;
    ASSERT_EQ(s.usVtlBatStringDischargeTimeout, 120);
    now = start;
    s.ucVtlBatStringDischargeControl = 2;
    EXPECT_EQ(CheckForStringDischarge(3), 1);
    EXPECT_EQ(DebugLines(), Lines{"User,Begin simulated discharge string 3"});
    EXPECT_EQ(s.usVtlBatStringDischargeStatus, 2);
    EXPECT_EQ(s.usVtlBatStringDischargeEvents, 1);
    EXPECT_EQ(s.uiVtlBatStringDischargeStartTime, start);
    // Entering the discharge loads the timer with the timeout in minutes, from which it counts
    // down.
    EXPECT_EQ(s.sVtlBatStringDischargeTimer, 120);

    // At minute 45, for example, the timer stands at 75 and both second counters at 2700. The
    // assertions stop at the first wrong minute so that one mistake does not repeat over a hundred
    // times.
    for (uint32_t minute = 1; minute < 120; ++minute) {
      now = start + minute * kMinute;
      // Cleared before each check, so a request seen afterwards comes from that check.
      s.usVtlBatStringUpdateRequired = 0;
      ASSERT_EQ(CheckForStringDischarge(3), 1) << "minute " << minute;
      ASSERT_EQ(s.sVtlBatStringDischargeTimer, 120 - static_cast<int>(minute));
      ASSERT_EQ(s.uiVtlBatStringDischargeSeconds, minute * 60);
      ASSERT_EQ(s.uiVtlBatStringDischargeSecondsTotal, minute * 60);
      ASSERT_NE(s.usVtlBatStringUpdateRequired, 0) << "the file is rewritten while the discharge lasts";
      ASSERT_EQ(s.ucVtlBatStringDischargeControl, 2);
    }
    EXPECT_EQ(DebugLines(), Lines{});

    // The check that reaches the timeout still returns 1. It sets the control back to 1, and the
    // following check is the one that finds no rule holding and ends the discharge.
    now = start + 120 * kMinute;
    EXPECT_EQ(CheckForStringDischarge(3), 1);
    EXPECT_EQ(DebugLines(), Lines{"System,Simulated discharge timeout string 3"});
    EXPECT_EQ(s.sVtlBatStringDischargeTimer, 0);
    EXPECT_EQ(s.ucVtlBatStringDischargeControl, 1);
    EXPECT_EQ(s.uiVtlBatStringDischargeSecondsTotal, 7200u);

    // This further second is not added to the total, which stays at 7200: time is counted by
    // checks that still find a discharge.
    now += 1000;
    s.usVtlBatStringUpdateRequired = 0;
    EXPECT_EQ(CheckForStringDischarge(3), 0);
    EXPECT_EQ(DebugLines(), Lines{"System,End discharge string 3"});
    EXPECT_EQ(s.usVtlBatStringDischargeStatus, 1);
    // Ending reloads the timer, so the next simulation has its full 120 minutes.
    EXPECT_EQ(s.sVtlBatStringDischargeTimer, 120);
    EXPECT_EQ(s.ucVtlBatStringDischargeDetectedBy, 0);
    EXPECT_EQ(s.usVtlBatStringUpdateRequired, 1);
    EXPECT_EQ(s.uiVtlBatStringDischargeSecondsTotal, 7200u);
    EXPECT_EQ(s.usVtlBatStringDischargeEvents, 1);
    EraseString(3);
  }
}

TEST_F(DischargeTest, TimeCountsAcrossTheWrapOfTheTick) {
  VtlBatStringDefinations& s = MakeString(4);
  s.uiVtlBatStringDischargeSecondsTotal = 500;  // from earlier discharges
  s.ucVtlBatStringCurrentSensorDischarge = 2;
  // The tick wraps 2501 ms after this start, which falls into the second step below.
  now = 0xFFFFFFFFu - 2500;
  ASSERT_EQ(CheckForStringDischarge(4), 1);
  // Checks at uneven intervals; the tick wraps before the second.
  struct Step {
    uint32_t after;  // ms since the previous check
    uint32_t seconds;
  };
  // Seconds are taken from the whole time since the start: 1700 ms gives 1, 3100 gives 3, 23100
  // gives 23 and 4317100 gives 4317. Rounding each interval down by itself would give 1 + 1 = 2 at
  // the second step and lose more with each uneven check.
  const Step steps[] = {{1700, 1}, {1400, 3}, {20000, 23}, {4294000, 4317}};
  for (const Step& step : steps) {
    now += step.after;
    ASSERT_EQ(CheckForStringDischarge(4), 1);
    EXPECT_EQ(s.uiVtlBatStringDischargeSeconds, step.seconds) << "tick " << now;
    // The total grows by the same whole seconds on top of the 500 from before, so a repeated check
    // must not add the running discharge again in full.
    EXPECT_EQ(s.uiVtlBatStringDischargeSecondsTotal, 500 + step.seconds) << "tick " << now;
  }
  s.ucVtlBatStringCurrentSensorDischarge = 1;
  EXPECT_EQ(CheckForStringDischarge(4), 0);
  EXPECT_EQ(DebugLines(), Lines{"System,End discharge string 4"});

  // A second discharge adds to the total.
  s.ucVtlBatStringCurrentSensorDischarge = 2;
  ASSERT_EQ(CheckForStringDischarge(4), 1);
  now += 90000;
  ASSERT_EQ(CheckForStringDischarge(4), 1);
  // The seconds of the running discharge begin again at zero, while the total keeps the earlier
  // time: 500 + 4317 + 90 = 4907.
  EXPECT_EQ(s.uiVtlBatStringDischargeSeconds, 90u);
  EXPECT_EQ(s.uiVtlBatStringDischargeSecondsTotal, 500u + 4317 + 90);
  EXPECT_EQ(s.usVtlBatStringDischargeEvents, 2);
}

TEST_F(DischargeTest, NothingIsDecidedBeforeStartUpNorForAStringOffThePorts) {
  VtlBatStringDefinations& s = MakeString(5);
  s.ucVtlBatStringCurrentSensorDischarge = 2;
  ptrCommonVolatileMemory->usVoltarisInitComplete = 0;
  EXPECT_EQ(CheckForStringDischarge(5), 0);
  // String 7 also gives 0 here, not kNoRow, so the start-up condition is tested before the range
  // of the string number.
  EXPECT_EQ(CheckForStringDischarge(7), 0);
  EXPECT_EQ(s.usVtlBatStringDischargeStatus, 1);
  EXPECT_EQ(s.ucVtlBatStringDischargeDetectedBy, 0);

  ptrCommonVolatileMemory->usVoltarisInitComplete = kVoltarisInitComplete;
  MakeString(7).ucVtlBatStringCurrentSensorDischarge = 2;
  // String 7 has a record and its sensor reports a discharge, but its number lies outside 1 to 6.
  // String 6 is inside that range and merely has no record, which gives 0.
  EXPECT_EQ(CheckForStringDischarge(7), kNoRow);
  EXPECT_EQ(CheckForStringDischarge(0), kNoRow);
  EXPECT_EQ(CheckForStringDischarge(6), 0) << "no such string";
  // The sensor flag set at the beginning of the test takes effect now that start-up is complete.
  EXPECT_EQ(CheckForStringDischarge(5), 1);
}

TEST_F(DischargeTest, AnyDischargeLooksAtStringsOneToSixThenAtVirtualStrings) {
  VtlBatStringDefinations& s2 = MakeString(2);
  // String 8 has a record too, so the case that sets it to discharging proves that the scan leaves
  // it out although it exists.
  VtlBatStringDefinations& s8 = MakeString(8);
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
  const uint16_t vRow = CreateCombinedVirtualString(3);
  ASSERT_LT(vRow, kMaxVirtualStrings);
  VtlBatVirtualStringDefinations& c = ptrVtlBatVirtualStringObjects[vRow];
  struct Case {
    const char* what;
    uint16_t startUp;
    uint16_t string2;
    uint16_t string8;
    uint16_t virtualString;
    uint8_t mode;
    uint32_t rollUps;  // virtualStringsInitialized
    int any;
  };
  // The string 2 case runs with virtual strings off and no roll-ups, which shows that physical
  // strings need neither. The last two cases remove one condition each from the virtual string C
  // case and both turn the answer to 0.
  const Case cases[] = {
      {"none", 55, 1, 1, 1, 2, 1, 0},
      {"string 2", 55, 2, 1, 1, 1, 0, 1},
      {"before start-up", 0, 2, 1, 2, 2, 1, 0},
      {"string 8 is off the ports", 55, 1, 2, 1, 2, 1, 0},
      {"virtual string C", 55, 1, 1, 2, 2, 1, 1},
      {"virtual string C, split mode", 55, 1, 1, 2, 3, 1, 1},
      {"virtual string C before the roll-ups run", 55, 1, 1, 2, 2, 0, 0},
      {"virtual string C, virtual strings off", 55, 1, 1, 2, 1, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // All inputs are written again for each case, as the records are shared by the whole loop.
    ptrCommonVolatileMemory->usVoltarisInitComplete = k.startUp;
    s2.usVtlBatStringDischargeStatus = k.string2;
    s8.usVtlBatStringDischargeStatus = k.string8;
    c.usVtlBatVirtualStringDischargeStatus = k.virtualString;
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = k.mode;
    ptrCommonVolatileMemory->virtualStringsInitialized = k.rollUps;
    EXPECT_EQ(CheckForAnyDischarge(), k.any);
  }
}

// ----------------------------------------------------------- virtual strings

class VirtualDischargeTest : public DischargeTest {
 protected:
  void SetUp() override {
    DischargeTest::SetUp();
    // The skip has to be tested at this level as well, for the same reason as in the base fixture.
    if (IsSkipped()) return;
    // Substring 201 of battery-pack string 2, and combined string A.
    MakeString(2);
    CreateBatteryString(2, 4, 12);
    VtlBatStringDefinations& parent = ptrVtlBatStringObjects[StringRow(2)];
    parent.ucVtlBatStringSubStringsPerString = 2;
    parent.ucVtlBatStringJarsPerSubString = 2;
    // Substrings are created in split mode 3 and the combined string in mode 2, so the mode is
    // switched between the two calls and stays at 2 for the tests.
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 3;
    StartConsoleCapture();
    CreateSplitVirtualStrings(2);
    EndConsoleCapture();
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
    aRow_ = CreateCombinedVirtualString(1);
    // The substring's row is found through the index by its ID, 201.
    subRow_ = Find(ptrVtlBatVirtualStringIndex, 201);
    ASSERT_LT(aRow_, kMaxVirtualStrings);
    ASSERT_LT(subRow_, kMaxVirtualStrings);
    DebugLines();
  }
  // kNoRow until SetUp has filled them in, so a creation that did not happen is caught by the
  // range assertions.
  uint16_t aRow_ = kNoRow;
  uint16_t subRow_ = kNoRow;
};

TEST_F(VirtualDischargeTest, TheFirstRuleThatHoldsDecidesForAVirtualString) {
  VtlBatVirtualStringDefinations& v = ptrVtlBatVirtualStringObjects[subRow_];
  VtlBatStringDefinations& parent = ptrVtlBatStringObjects[StringRow(2)];
  const uint16_t parentRow = StringRow(2);
  // The first three fields decide the battery-pack rule, which needs a parent, a parent set up as
  // a pack, and the pack's discharge bit.
  struct Case {
    const char* what;
    uint8_t comms;       // the parent's communications option
    uint8_t packStatus;  // Modbus device status
    bool withParent;
    uint16_t voltage;
    uint16_t threshold;
    uint8_t rim;
    cas current;
    uint8_t sensor;
    uint8_t control;
    int result;
    uint8_t cause;
  };
  const cas N = cas::casNominal;
  // The battery pack comes first here with cause 6, followed by voltage, input, sensor and
  // simulation as for a physical string. With communications option 5 the lowest status bit
  // counts: 1 and 0x03 discharge, 2 does not. The same bit has no effect with option 1 or without
  // a parent.
  const Case cases[] = {
      {"nothing", 1, 0, true, 500, 480, 0, N, 1, 1, 0, 0},
      {"battery pack discharging", 5, 1, true, 500, 480, 0, N, 1, 1, 1, kDischargeByBatteryPack},
      {"battery pack outranks every other rule", 5, 0x03, true, 400, 480, 1, cas::casHI, 2, 2, 1, 6},
      {"pack bit of a string that is no pack", 1, 1, true, 500, 480, 0, N, 1, 1, 0, 0},
      {"pack bit without a parent", 5, 1, false, 500, 480, 0, N, 1, 1, 0, 0},
      {"pack not discharging", 5, 2, true, 500, 480, 0, N, 1, 1, 0, 0},
      {"voltage 0.1 V below", 1, 0, true, 479, 480, 0, N, 1, 1, 1, 2},
      {"voltage at the threshold", 1, 0, true, 480, 480, 0, N, 1, 1, 0, 0},
      {"voltage 0", 1, 0, true, 0, 480, 0, N, 1, 1, 0, 0},
      {"threshold 0", 1, 0, true, 300, 0, 0, N, 1, 1, 0, 0},
      {"voltage outranks the input", 1, 0, true, 479, 480, 2, cas::casHIHI, 2, 2, 1, 2},
      {"discharge-current input", 1, 0, true, 500, 480, 2, cas::casHIHI, 1, 1, 1, 5},
      {"input without an alarm", 1, 0, true, 500, 480, 2, cas::casLOLO, 1, 1, 0, 0},
      {"input outranks the sensor", 1, 0, true, 500, 480, 2, cas::casHI, 2, 2, 1, 5},
      {"current sensor", 1, 0, true, 500, 480, 0, cas::casHI, 2, 1, 1, 1},
      {"sensor outranks simulation", 1, 0, true, 500, 480, 0, N, 2, 2, 1, 1},
      {"simulated", 1, 0, true, 500, 480, 0, N, 1, 2, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    parent.ucVtlBatStringCommunicationsOption = c.comms;
    v.ucVtlBatVirtualStringModBusDeviceStatus = c.packStatus;
    v.usVtlBatVirtualStringVoltage = c.voltage;
    v.usVtlBatVirtualStringDischargeThreshold = c.threshold;
    v.ucVtlBatVirtualStringDischargeCurrentRim = c.rim;
    ptrVtlBatVirtualStringDischargeCurrentAP[subRow_].enumCurrentAlarmState = c.current;
    v.ucVtlBatVirtualStringCurrentSensorDischarge = c.sensor;
    v.ucVtlBatVirtualStringDischargeControl = c.control;
    // Resetting the status and planting the unused cause 9 make the results of one case
    // independent of the one before.
    v.usVtlBatVirtualStringDischargeStatus = 1;
    v.ucVtlBatVirtualStringDischargeDetectedBy = 9;
    // kNoRow in place of the parent's row tells the function that there is no parent to consult.
    EXPECT_EQ(HandleVirtualStringDischarge(&v, subRow_, c.withParent ? parentRow : kNoRow), c.result);
    EXPECT_EQ(v.ucVtlBatVirtualStringDischargeDetectedBy, c.cause);
    EXPECT_EQ(v.usVtlBatVirtualStringDischargeStatus, c.result == 1 ? 2 : 1);
    DebugLines();
  }
}

TEST_F(VirtualDischargeTest, VirtualStringLinesNameCombinedStringsByLetterAndSubstringsByID) {
  struct Case {
    uint16_t row;
    const char* name;
  };
  // The same sequence runs for both kinds, because the name in the log line is the part that
  // differs: a letter for the combined string and the number for the substring.
  const Case cases[] = {{aRow_, "A"}, {subRow_, "201"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VtlBatVirtualStringDefinations& v = ptrVtlBatVirtualStringObjects[c.row];
    const std::string name = c.name;
    // A timeout of two minutes gives one check while running and one at the timeout.
    v.usVtlBatVirtualStringDischargeTimeout = 2;
    v.uiVtlBatVirtualStringDischargeSecondsTotal = 0;
    v.ucVtlBatVirtualStringDischargeControl = 2;
    // The clock is not reset between the two cases, so times are measured from wherever the
    // previous case left it.
    const uint32_t start = now;
    EXPECT_EQ(HandleVirtualStringDischarge(&v, c.row, kNoRow), 1);
    EXPECT_EQ(DebugLines(), Lines{"User,Begin simulated discharge virtual string " + name});
    EXPECT_EQ(v.sVtlBatVirtualStringDischargeTimer, 2);
    now = start + kMinute;
    EXPECT_EQ(HandleVirtualStringDischarge(&v, c.row, kNoRow), 1);
    EXPECT_EQ(v.sVtlBatVirtualStringDischargeTimer, 1);
    EXPECT_EQ(DebugLines(), Lines{});
    now = start + 2 * kMinute;
    // As with physical strings, the check at the timeout still reports a discharge and only
    // releases the simulation.
    EXPECT_EQ(HandleVirtualStringDischarge(&v, c.row, kNoRow), 1);
    EXPECT_EQ(DebugLines(), Lines{"System,Simulated discharge timeout virtual string " + name});
    EXPECT_EQ(v.ucVtlBatVirtualStringDischargeControl, 1);
    EXPECT_EQ(v.uiVtlBatVirtualStringDischargeSecondsTotal, 120u);
    now += 500;
    const uint16_t updates = v.usVtlBatVirtualStringUpdateRequired;
    EXPECT_EQ(HandleVirtualStringDischarge(&v, c.row, kNoRow), 0);
    EXPECT_EQ(DebugLines(), Lines{"System,Discharge end virtual string " + name});
    EXPECT_EQ(v.usVtlBatVirtualStringDischargeStatus, 1);
    EXPECT_EQ(v.sVtlBatVirtualStringDischargeTimer, 2);
    // Exactly one update is requested when the discharge ends, measured against the count noted
    // just before the check.
    EXPECT_EQ(v.usVtlBatVirtualStringUpdateRequired, updates + 1);
    EXPECT_EQ(v.usVtlBatVirtualStringDischargeEvents, 1);
  }
}

TEST_F(VirtualDischargeTest, EnteringCountsOnceAndContinuingAdvancesFromTheSharedStart) {
  VtlBatVirtualStringDefinations& v = ptrVtlBatVirtualStringObjects[aRow_];
  v.usVtlBatVirtualStringDischargeStatus = 1;
  v.usVtlBatVirtualStringDischargeEvents = 4;
  v.uiVtlBatVirtualStringDischargeSecondsTotal = 100;
  // The tick wraps 1000 ms after this start, so the step of 2500 ms crosses it.
  now = 0xFFFFFFFFu - 999;
  HandleVsStatusAndTime(&v);
  EXPECT_EQ(v.usVtlBatVirtualStringDischargeStatus, 2);
  EXPECT_EQ(v.usVtlBatVirtualStringDischargeEvents, 5);
  EXPECT_EQ(v.uiVtlBatVirtualStringDischargeStartTime, now);
  now += 2500;  // across the wrap
  HandleVsStatusAndTime(&v);
  // A second call at the same tick must change nothing: the total stays at 102 and does not become
  // 104, because just the seconds not yet counted are added.
  HandleVsStatusAndTime(&v);
  EXPECT_EQ(v.usVtlBatVirtualStringDischargeEvents, 5);
  EXPECT_EQ(v.uiVtlBatVirtualStringDischargeSeconds, 2u);
  EXPECT_EQ(v.uiVtlBatVirtualStringDischargeSecondsTotal, 102u);

  VtlBatStringDefinations& s = ptrVtlBatStringObjects[StringRow(2)];
  s.usVtlBatStringDischargeStatus = 1;
  // The physical counterpart follows the same pattern: the first call enters the discharge and
  // notes the start, and the second, 61000 ms later, gives 61 seconds.
  HandleDischargeStatusAndTime(StringRow(2), 2);
  now += 61000;
  HandleDischargeStatusAndTime(StringRow(2), 2);
  EXPECT_EQ(s.usVtlBatStringDischargeStatus, 2);
  EXPECT_EQ(s.uiVtlBatStringDischargeSeconds, 61u);
}

}  // namespace
