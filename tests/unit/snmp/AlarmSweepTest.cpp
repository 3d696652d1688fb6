// The alarm sweep: the analog and discrete state machines driven through
// sequences of values and elapsed times, the sweep's gates, cursors and
// published counts, and the regenerate control.
#include "AlarmSweep.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "AlarmTestSupport.h"
#include "Console.h"
#include "EntityTable.h"

namespace {

// One visit: the value found, and the milliseconds passed since the visit
// before it.
struct Visit {
  int16_t value;
  // Added to the tick before the check, so 0 means the visit happens at the same tick as the one
  // before it.
  uint32_t after = 0;
};

// In the expected words, state 1 is nominal, 2 HIHI, 3 HI, 4 LO and 5 LOLO. Pending 1 means
// nothing pends, and 3 to 6 stand for HIHI, HI, LO and LOLO. The DNP3 objects 10 to 13 follow that
// same order of levels. An escalation such as HI to HIHI therefore gives one log entry but two
// appends: Q11:1 ends the HI and Q10:2 raises the HIHI.
struct AnalogCase {
  const char* name;
  std::vector<Visit> visits;
  // After each visit: "S<state> P<pending>" and the log entries and DNP3
  // appends it made.
  std::vector<std::string> expected;
  // How long a level must pend before it is reported. With 0 the alarm still needs two visits: the
  // first makes it pend and the second raises it.
  uint32_t minimumAlarmTime = 1000;
  // The wrap case starts at 0xFFFFFE00, 512 ticks before the counter returns to 0. Visits 500 and
  // then 600 ms later end at tick 588, and the unsigned difference is still 1100, which is past
  // the minimum of 1000.
  uint32_t startTicks = 5000;
};

// Lets GoogleTest print the case's name as the parameter instead of the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const AnalogCase& c) { return os << c.name; }

// Limits of string voltage: LOLO 400, LO 450, HI 580, HIHI 600, deadband 10.
const AnalogCase kAnalogCases[] = {
    {"ValueEqualToLimitRaisesNothing", {{580}, {580, 2000}, {450}, {450, 2000}, {600, 2000}, {600, 2000}},
     // 600 equals HIHI but lies above HI: only HI is raised.
     {"S1 P1", "S1 P1", "S1 P1", "S1 P1", "S1 P4", "S3 P4 L3:600 Q11:3"}},
    {"PersistenceZeroReportsOnSecondVisit", {{590}, {590}, {590}},
     {"S1 P4", "S3 P4 L3:590 Q11:3", "S3 P1"}, 0},
    {"HihiClearsOnlyBelowLimitMinusDeadband", {{610}, {610}, {595}, {591}, {589}, {560}},
     // 589: HIHI clears and HI begins to pend; the restore is logged at once.
     {"S1 P3", "S2 P3 L2:610 Q10:2", "S2 P3", "S2 P3", "S1 P4 L1:589 Q10:1", "S1 P1"}, 0},
    {"LostRestoreIsLoggedWhenNewLevelNeverPersists", {{610}, {610, 1000}, {585, 10}, {560, 10}, {560, 2000}},
     {"S1 P3", "S2 P3 L2:610 Q10:2", "S1 P4 L1:585 Q10:1", "S1 P1", "S1 P1"}},
    {"FallFromHihiToHiLogsRestoreThenHi", {{610}, {610, 1000}, {585, 10}, {585, 1000}},
     {"S1 P3", "S2 P3 L2:610 Q10:2", "S1 P4 L1:585 Q10:1", "S3 P4 L3:585 Q11:3"}},
    {"EscalationFromHiToHihi", {{590}, {590, 1000}, {610, 10}, {610, 1000}, {610, 10}},
     {"S1 P4", "S3 P4 L3:590 Q11:3", "S3 P3", "S2 P3 L2:610 Q11:1 Q10:2", "S2 P1"}},
    {"PendingReleasedWhenValueReturns", {{590}, {565, 500}, {590, 600}, {590, 600}},
     {"S1 P4", "S1 P1", "S1 P4", "S1 P4"}},
    {"LowSide", {{440}, {440, 1000}, {390, 10}, {390, 1000}, {415, 10}, {470, 10}},
     {"S1 P5", "S4 P5 L4:440 Q12:4", "S4 P6", "S5 P6 L5:390 Q12:1 Q13:5", "S1 P5 L1:415 Q13:1", "S1 P1"}},
    {"LoloAndLoClearOnlyStrictlyBeyondLimitPlusDeadband",
     {{390}, {390}, {410}, {411}, {411}, {460}, {461}},
     {"S1 P6", "S5 P6 L5:390 Q13:5", "S5 P6", "S1 P5 L1:411 Q13:1", "S4 P5 L4:411 Q12:4", "S4 P5",
      "S1 P1 L1:461 Q12:1"}, 0},
    {"HihiAndHiClearOnlyStrictlyBeyondLimitMinusDeadband",
     {{610}, {610}, {590}, {589}, {589}, {570}, {569}},
     {"S1 P3", "S2 P3 L2:610 Q10:2", "S2 P3", "S1 P4 L1:589 Q10:1", "S3 P4 L3:589 Q11:3", "S3 P4",
      "S1 P1 L1:569 Q11:1"}, 0},
    {"NoReadingRestoresWithValueZero", {{590}, {590, 1000}, {32100, 10}, {32100, 10}},
     {"S1 P4", "S3 P4 L3:590 Q11:3", "S1 P1 L1:0 Q11:1", "S1 P1"}},
    {"TickWrapStillMeasuresPersistence", {{590}, {590, 500}, {590, 600}},
     {"S1 P4", "S1 P4", "S3 P4 L3:590 Q11:3"}, 1000, 0xFFFFFE00},
};

class AnalogMachineTest : public AlarmFixture<::testing::TestWithParam<AnalogCase>> {};

// Feeds the values straight to the state machine of one row, without the sweep, so gates, cursors
// and sweep pacing have no part in the trace. The whole trace is compared at the end, so a failure
// shows every step together.
TEST_P(AnalogMachineTest, FollowsTheVisits) {
  const AnalogCase& c = GetParam();
  cnvm->minimumAlarmTime = c.minimumAlarmTime;
  testTicks = c.startTicks;
  IndexRow* row = nullptr;
  AnalogProperties* ap = StringVoltage(&row);
  // The log is empty after SetUp, so 0 means that no entry has been seen yet. NewEvents moves it
  // forward, which gives each visit only the events it caused.
  uint16_t lastIndex = 0;
  std::vector<std::string> trace;
  for (const Visit& v : c.visits) {
    // The tick must move before the check, because the state machine measures persistence from the
    // injected tick and not from real time.
    testTicks += v.after;
    ptrVtlBatStringObjects[slot].usVtlBatStringVoltage = static_cast<uint16_t>(v.value);
    CheckForAnalogAlarms(row);
    trace.push_back("S" + std::to_string(static_cast<int>(ap->enumCurrentAlarmState)) + " P" +
                    std::to_string(ap->ePendingAlarmStatus) + NewEvents(&lastIndex));
  }
  EXPECT_EQ(trace, c.expected);
}

// The names become part of the test names, so they must be unique and made of characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Sequences, AnalogMachineTest, ::testing::ValuesIn(kAnalogCases),
                         [](const auto& info) { return std::string(info.param.name); });

using AnalogPropertyTest = AlarmFixture<>;

TEST_F(AnalogPropertyTest, CurrentAlarmTableKeepsNoRowOfAnAlarmThatIsGone) {
  cnvm->minimumAlarmTime = 1000;
  IndexRow* row = nullptr;
  AnalogProperties* ap = StringVoltage(&row);
  // LO and LOLO stay off, so only the two high limits can add rows to the table.
  ap->enumAnalogAlarmEnable = AnalogEnable::enableHI | AnalogEnable::enableHIHI;
  auto visit = [&](uint16_t value, uint32_t after) {
    testTicks += after;
    ptrVtlBatStringObjects[slot].usVtlBatStringVoltage = value;
    CheckForAnalogAlarms(row);
  };
  // The first visit makes HIHI pend and the second, 1000 ms later, raises it. At 585, below 600 -
  // 10, it clears and HI pends. 560 lies below HI, so the pending HI is dropped and nothing may be
  // left in the table.
  visit(610, 0);
  visit(610, 1000);
  ASSERT_EQ(ActiveRows(ptrCurrentAlarmTableIndex), 1);
  visit(585, 10);   // HIHI cleared, HI pends
  visit(560, 10);   // HI never persists
  EXPECT_EQ(ActiveRows(ptrCurrentAlarmTableIndex), 0);
}

TEST_F(AnalogPropertyTest, UnsupportedOrDisabledInAlarmLogsOneRestore) {
  // No waiting time is needed here, so each pair of checks below raises HI without moving the
  // tick.
  cnvm->minimumAlarmTime = 0;
  IndexRow* row = nullptr;
  AnalogProperties* ap = StringVoltage(&row);
  ptrVtlBatStringObjects[slot].usVtlBatStringVoltage = 590;
  uint16_t last = 0;
  CheckForAnalogAlarms(row);
  CheckForAnalogAlarms(row);
  EXPECT_EQ(NewEvents(&last), " L3:590 Q11:3");

  ap->enumAnalogAlarmEnable = AnalogEnable::disableAnalog;
  // Switching the limits off ends the alarm at the next check, although 590 is still above HI. The
  // restore carries the value just read, 590, unlike the case without a reading, which logs 0.
  CheckForAnalogAlarms(row);
  EXPECT_EQ(NewEvents(&last), " L1:590 Q11:1");
  EXPECT_EQ(ap->enumCurrentAlarmState, cas::casNominal);

  // The alarm has to be raised again, so that the second way of ending it also starts from a
  // standing alarm.
  ap->enumAnalogAlarmEnable = AnalogEnable::enableAll;
  CheckForAnalogAlarms(row);
  CheckForAnalogAlarms(row);
  EXPECT_EQ(NewEvents(&last), " L3:590 Q11:3");
  ap->eSupported = Support::unsupported;
  ScriptedConsole console("");
  // The scripted console is a local object, so the earlier console is put back right after the one
  // call that writes to it.
  Console* before = SetConsole(&console);
  CheckForAnalogAlarms(row);
  SetConsole(before);
  EXPECT_EQ(NewEvents(&last), " L1:590 Q11:1");
  EXPECT_NE(console.output.find("Unsupported Analog Object 'String Voltage' eSup 1"), std::string::npos);
}

// ------------------------------------------------------------------ discrete

struct DiscreteCase {
  const char* name;
  std::vector<Visit> visits;
  std::vector<std::string> expected;  // "S<property state> E<entry 1 state>,<entry 2 state>" and the events
  // The time runs from the latest unbroken sight of the value. In the transient case 2 is seen at
  // 0 ms, lost at 500 and seen again at 1100, so 1700 is too early (600 ms) and 2100 raises it
  // (1000 ms).
  uint32_t minimumAlarmTime = 1000;
};

std::ostream& operator<<(std::ostream& os, const DiscreteCase& c) { return os << c.name; }

// Value 1 enabled as minor, value 2 as major.
const DiscreteCase kDiscreteCases[] = {
    {"RaisesAfterPersistenceAndRestores", {{2}, {2, 1000}, {2, 10}, {0, 10}},
     {"S1 E1,1", "S6 E1,6 L6:2 Q22:6", "S6 E1,6", "S1 E1,1 L1:0 Q22:1"}},
    {"PersistenceZeroReportsOnSecondVisit", {{2}, {2}}, {"S1 E1,1", "S6 E1,6 L6:2 Q22:6"}, 0},
    {"RaisedExactlyAtTheMinimumTimeAfterTheFirstSight", {{2}, {2, 999}, {2, 1}},
     {"S1 E1,1", "S1 E1,1", "S6 E1,6 L6:2 Q22:6"}},
    {"TransientDoesNotDefeatMinimumTime", {{2}, {0, 500}, {2, 600}, {2, 600}, {2, 400}},
     {"S1 E1,1", "S1 E1,1", "S1 E1,1", "S1 E1,1", "S6 E1,6 L6:2 Q22:6"}},
    {"ChangeToAnotherAlarmValueRestoresFirst", {{2}, {2, 1000}, {1, 10}, {1, 1000}},
     {"S1 E1,1", "S6 E1,6 L6:2 Q22:6", "S1 E1,1 L1:1 Q22:1", "S7 E7,1 L7:1 Q22:7"}},
    {"NoReadingRestores", {{2}, {2, 1000}, {32100, 10}},
     {"S1 E1,1", "S6 E1,6 L6:2 Q22:6", "S1 E1,1 L1:32100 Q22:1"}},
};

class DiscreteMachineTest : public AlarmFixture<::testing::TestWithParam<DiscreteCase>> {};

TEST_P(DiscreteMachineTest, FollowsTheVisits) {
  const DiscreteCase& c = GetParam();
  cnvm->minimumAlarmTime = c.minimumAlarmTime;
  IndexRow* row = PropertyRow(ptrDiscretePropertyTable, StringComStatusOid());
  ASSERT_NE(row, nullptr);
  auto* dp = reinterpret_cast<DiscreteProperties*>(PropertyRowTarget(row));
  // The loop below writes entries 0 and 1, so the property must have exactly these two values.
  ASSERT_EQ(dp->charDiscreteValues, 2);
  for (int k = 0; k < 2; ++k) {
    // Entry k stands for value k + 1, so value 2 is found in the second entry.
    dp->dvValues[k].usDiscreteValue = static_cast<uint16_t>(k + 1);
    dp->dvValues[k].eDiscreteValueSupport = Support::supported;
    dp->dvValues[k].eTrapTextKey = refKey::rk_none;
  }
  // Different severities make the trace show which entry is in alarm: 7 can only come from value 1
  // and 6 only from value 2.
  dp->dvValues[0].enumDiscreteAlarmEnable = DiscreteAlarmEnable::discreteEnableMinor;
  dp->dvValues[1].enumDiscreteAlarmEnable = DiscreteAlarmEnable::discreteEnableMajor;
  uint16_t lastIndex = 0;
  std::vector<std::string> trace;
  for (const Visit& v : c.visits) {
    testTicks += v.after;
    ptrVtlBatStringObjects[slot].usVtlBatStringSensorComStatus = static_cast<uint16_t>(v.value);
    CheckForDiscreteAlarms(row, 0);
    // The property and each of its entries hold a state of their own. Tracing all three shows that
    // the entry of a value that has gone returns to nominal together with the property.
    trace.push_back("S" + std::to_string(static_cast<int>(dp->enumDiscreteAlarmState)) + " E" +
                    std::to_string(static_cast<int>(dp->dvValues[0].enumDiscreteAlarmState)) + "," +
                    std::to_string(static_cast<int>(dp->dvValues[1].enumDiscreteAlarmState)) + NewEvents(&lastIndex));
  }
  EXPECT_EQ(trace, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sequences, DiscreteMachineTest, ::testing::ValuesIn(kDiscreteCases),
                         [](const auto& info) { return std::string(info.param.name); });

using DiscretePropertyTest = AlarmFixture<>;

// A restore's text is the own text of the value restored to, when that value
// is one of the property's; 0 and values past the count have none.
TEST_F(DiscretePropertyTest, RestoreTextForValuesWithAndWithoutAnEntry) {
  cnvm->minimumAlarmTime = 0;
  IndexRow* row = PropertyRow(ptrDiscretePropertyTable, StringComStatusOid());
  ASSERT_NE(row, nullptr);
  auto* dp = reinterpret_cast<DiscreteProperties*>(PropertyRowTarget(row));
  for (int k = 0; k < 2; ++k) {
    dp->dvValues[k].usDiscreteValue = static_cast<uint16_t>(k + 1);
    dp->dvValues[k].eDiscreteValueSupport = Support::supported;
    dp->dvValues[k].eTrapTextKey = refKey::rk_none;
  }
  dp->dvValues[1].enumDiscreteAlarmEnable = DiscreteAlarmEnable::discreteEnableMajor;
  // The text is read with a bound, so a text that fills the whole field needs no terminator.
  const std::string propertyText(dp->strTrapText, strnlen(dp->strTrapText, sizeof dp->strTrapText));
  // 0 has no entry, 3 is past the count of two, and 1 has an entry whose text key was set to
  // rk_none above. The property's own text is expected for all three.
  for (uint16_t restoredTo : {0, 3, 1}) {
    SCOPED_TRACE(restoredTo);
    ptrVtlBatStringObjects[slot].usVtlBatStringSensorComStatus = 2;
    // With a minimum time of 0 the first check makes value 2 pend and the second raises it. Each
    // round thus starts its restore from a standing major alarm.
    CheckForDiscreteAlarms(row, 0);
    CheckForDiscreteAlarms(row, 0);
    ASSERT_EQ(dp->enumDiscreteAlarmState, DiscreteAlarmState::dasDiscreteMajor);
    ptrVtlBatStringObjects[slot].usVtlBatStringSensorComStatus = restoredTo;
    CheckForDiscreteAlarms(row, 0);
    // Finds the newest entry by its index, because its row changes with every alarm and restore of
    // the rounds before.
    const AlarmLogEntry& e = ptrAlarmLog->alarmLogEntry[FindAlarmLogEntry(ptrAlarmLog->usLastAlarmLogIndex)];
    EXPECT_EQ(e.eAlarmLogState, AlarmState::heCommonNominal);
    EXPECT_EQ(e.sAlarmLogValue, restoredTo);
    EXPECT_EQ(std::string(e.alarmLogText.cStringValue, e.alarmLogText.uiStringLength), propertyText);
  }
  DrainEvents();
}

// ------------------------------------------------------- gates and counts

using SweepTest = AlarmFixture<>;

// Calls CheckAllAlarms until both cursors have wrapped `sweeps` times.
void Sweep(int sweeps) {
  // Wraps are counted on the analog cursor alone, and the last loop then runs on until the
  // discrete cursor is at 0 too. The gates must be open: a closed one stops the cursors, and a
  // discrete cursor left past 0 would keep that last loop from ending.
  for (int wrapped = 0; wrapped < sweeps;) {
    CheckAllAlarms();
    if (AnalogSweepCursor() == 0) ++wrapped;
  }
  while (DiscreteSweepCursor() != 0) CheckAllAlarms();
}

TEST_F(SweepTest, EachGateStopsTheSweep) {
  struct Gate {
    const char* name;
    // Plain function pointers take lambdas only if they capture nothing, so the two memory blocks
    // are passed in as arguments.
    void (*close)(CommonVolatileMemory*, CommonNonvolatileMemory*);
  };
  const Gate gates[] = {
      {"snmpInitComplete", [](CommonVolatileMemory* v, CommonNonvolatileMemory*) { v->snmpInitComplete = 0; }},
      {"usVoltarisInitComplete", [](CommonVolatileMemory* v, CommonNonvolatileMemory*) { v->usVoltarisInitComplete = 1; }},
      {"ucSetupRunning", [](CommonVolatileMemory* v, CommonNonvolatileMemory*) { v->ucSetupRunning = 1; }},
      {"usQuorvelInitialized", [](CommonVolatileMemory* v, CommonNonvolatileMemory*) { v->usQuorvelInitialized = 0; }},
      {"maintenance", [](CommonVolatileMemory*, CommonNonvolatileMemory*) { ptrVtlBatAgentObjects->ucVtlBatMaintenanceMode = 2; }},
      {"detection off", [](CommonVolatileMemory*, CommonNonvolatileMemory* n) { n->alarmDetectionControl = 1; }},
  };
  for (const Gate& gate : gates) {
    SCOPED_TRACE(gate.name);
    // Every round opens all the gates again, so the one it closes is the only possible reason for
    // the sweep to stop.
    ResetAlarmSweep();
    cvm->snmpInitComplete = kTaskInitComplete;
    cvm->usVoltarisInitComplete = kVoltarisInitComplete;
    cvm->ucSetupRunning = 0;
    cvm->usQuorvelInitialized = kQuorvelInitialized;
    ptrVtlBatAgentObjects->ucVtlBatMaintenanceMode = 0;
    cnvm->alarmDetectionControl = kAlarmDetectionEnabled;
    CheckAllAlarms();
    // This first call proves that the gates were open, since the cursor moves from 0 to 1. Without
    // it, a cursor that never moves would pass the checks after the gate is closed.
    EXPECT_EQ(AnalogSweepCursor(), 1);
    gate.close(cvm, cnvm);
    CheckAllAlarms();
    EXPECT_EQ(AnalogSweepCursor(), 1);
    EXPECT_EQ(DiscreteSweepCursor(), 1);
  }
}

TEST_F(SweepTest, AWholeSweepTakesAtMostTheSweepPeriodWhateverTheTableSize) {
  // Calls about every 11 ms, as the main loop makes them.
  const uint16_t analogRows = ptrAnalogPropertyTable->usHighestActiveRow + 1;
  ASSERT_GT(analogRows, 2);
  // Runs once with the table's real size and once as if it had 4000 rows. Only the highest row
  // number is changed, and no rows are added, so it has to be put back at the end.
  for (uint16_t highest : {uint16_t(analogRows - 1), uint16_t(3999)}) {
    SCOPED_TRACE(highest);
    ptrAnalogPropertyTable->usHighestActiveRow = highest;
    ResetAlarmSweep();
    uint32_t elapsed = 0;
    uint16_t previous = 0;
    bool inOrder = true;
    for (;;) {
      CheckAllAlarms();
      // The cursor returns to 0 when the last row is done. The time is added after this test, so
      // elapsed covers the span from the first call to the last.
      if (AnalogSweepCursor() == 0) break;
      // A strictly rising cursor shows that the rows are taken in order and that every call makes
      // progress.
      inOrder = inOrder && AnalogSweepCursor() > previous;
      previous = AnalogSweepCursor();
      testTicks += 11;
      elapsed += 11;
      // One call interval beyond the period is allowed, as the sweep can only finish on a call.
      // The limit also ends the loop if the cursor never wraps.
      ASSERT_LE(elapsed, kSweepPeriodMs + 11);
    }
    EXPECT_TRUE(inOrder);
    // A large table is spread over the period, not checked in one call.
    if (highest > 1000) {
      EXPECT_GE(elapsed, kSweepPeriodMs - 11);
    }
  }
  ptrAnalogPropertyTable->usHighestActiveRow = analogRows - 1;
}

TEST_F(SweepTest, LockedTableIsSkippedWithAConsoleLine) {
  ScriptedConsole console("");
  Console* before = SetConsole(&console);
  ptrAnalogPropertyTable->eIndexLock = IndexLock::locked;
  CheckAllAlarms();
  SetConsole(before);
  ptrAnalogPropertyTable->eIndexLock = IndexLock::accessOk;
  // The lock holds back only its own table: the analog cursor stays at 0 while the discrete one
  // moves on to 1 in the same call.
  EXPECT_EQ(AnalogSweepCursor(), 0);
  EXPECT_EQ(DiscreteSweepCursor(), 1);
  EXPECT_NE(console.output.find("CheckAllAlarms() Analog table is locked"), std::string::npos);
}

TEST_F(SweepTest, CountsPropertiesByStateAlsoInsideTheDeadband) {
  cnvm->minimumAlarmTime = 0;
  AnalogProperties* ap = StringVoltage();
  auto* dp = reinterpret_cast<DiscreteProperties*>(
      PropertyRowTarget(PropertyRow(ptrDiscretePropertyTable, StringComStatusOid())));
  dp->dvValues[1].enumDiscreteAlarmEnable = DiscreteAlarmEnable::discreteEnableMinor;
  dp->dvValues[1].eDiscreteValueSupport = Support::supported;
  ptrVtlBatStringObjects[slot].usVtlBatStringVoltage = 610;
  ptrVtlBatStringObjects[slot].usVtlBatStringSensorComStatus = 2;
  // One sweep makes the alarms pend and the next raises them. The third runs with both alarms
  // standing from its start, so the published counts include them.
  Sweep(3);
  EXPECT_EQ(ap->enumCurrentAlarmState, cas::casHIHI);
  EXPECT_EQ(cvm->uiCountOfAnalogMajor, 1u);
  EXPECT_EQ(cvm->uiCountOfDiscreteMinor, 1u);

  // HIHI holds until the value is below 600 - 10 = 590. 595 is under the HIHI limit but above HI,
  // so a count made from the value instead of the state would show a minor alarm here.
  ptrVtlBatStringObjects[slot].usVtlBatStringVoltage = 595;  // inside the deadband: still HIHI
  Sweep(1);
  EXPECT_EQ(ap->enumCurrentAlarmState, cas::casHIHI);
  EXPECT_EQ(cvm->uiCountOfAnalogMajor, 1u);
  EXPECT_EQ(cvm->uiCountOfAnalogMinor, 0u);
  DrainEvents();
}

TEST_F(SweepTest, OneLoloAndOneLoCountAsOneMajorAndOneMinor) {
  cnvm->minimumAlarmTime = 0;
  // Makes the second string, which brings its own voltage property, the one whose OID ends in 2.
  ASSERT_NE(CreateString(2), kNoRow);
  AnalogProperties* first = StringVoltage();
  const OID secondOid = Oid({1, 1, 1, 4, 3, 1, 6, 2});
  auto* second = reinterpret_cast<AnalogProperties*>(PropertyRowTarget(PropertyRow(ptrAnalogPropertyTable, secondOid)));
  // Both strings get the same limits, so the readings alone decide their levels.
  second->intLOLO = first->intLOLO;
  second->intLO = first->intLO;
  second->intHI = first->intHI;
  second->intHIHI = first->intHIHI;
  second->intDeadband = first->intDeadband;
  second->enumAnalogAlarmEnable = AnalogEnable::enableAll;
  // The string's data slot is looked up by its key and not assumed. The temporary array lives
  // until the end of this statement, which is long enough for the call.
  const uint16_t secondSlot = EntityFind(ptrVtlBatStringIndex, std::array<uint16_t, 3>{2, 0, 0}.data());
  ASSERT_NE(secondSlot, kNoRow);
  ptrVtlBatStringObjects[slot].usVtlBatStringVoltage = 390;        // LOLO
  ptrVtlBatStringObjects[secondSlot].usVtlBatStringVoltage = 440;  // LO
  Sweep(3);
  EXPECT_EQ(first->enumCurrentAlarmState, cas::casLOLO);
  EXPECT_EQ(second->enumCurrentAlarmState, cas::casLO);
  EXPECT_EQ(cvm->uiCountOfAnalogMajor, 1u);
  EXPECT_EQ(cvm->uiCountOfAnalogMinor, 1u);
  // Both LO: two minor; both LOLO: two major.
  for (const auto& [value, level, major, minor] : {std::tuple{440, cas::casLO, 0u, 2u}, std::tuple{390, cas::casLOLO, 2u, 0u}}) {
    ptrVtlBatStringObjects[slot].usVtlBatStringVoltage = static_cast<uint16_t>(value);
    ptrVtlBatStringObjects[secondSlot].usVtlBatStringVoltage = static_cast<uint16_t>(value);
    // Going from 390 to 440 needs all three sweeps: the first clears LOLO, as 440 is above 400 +
    // 10, and makes LO pend, the second raises LO, and the third counts it.
    Sweep(3);
    EXPECT_EQ(first->enumCurrentAlarmState, level);
    EXPECT_EQ(second->enumCurrentAlarmState, level);
    EXPECT_EQ(cvm->uiCountOfAnalogMajor, major) << value;
    EXPECT_EQ(cvm->uiCountOfAnalogMinor, minor) << value;
  }
  DrainEvents();
}

// The last row of each table is swept like any other: its alarm is raised
// and counted before the cursor wraps.
TEST_F(SweepTest, TheHighestActiveRowOfEachTableIsCheckedAndCounted) {
  cnvm->minimumAlarmTime = 0;
  // usHighestActiveRow is the number of the last row itself and not a count, so a sweep that stops
  // one short would miss this row.
  IndexRow* analogRow = IndexRowAt(ptrAnalogPropertyTable, ptrAnalogPropertyTable->usHighestActiveRow);
  IndexRow* discreteRow = IndexRowAt(ptrDiscretePropertyTable, ptrDiscretePropertyTable->usHighestActiveRow);
  ASSERT_EQ(analogRow->eRowStatus, RowStatus::active);
  ASSERT_EQ(discreteRow->eRowStatus, RowStatus::active);
  // The test does not depend on which property sits in the last row. It sets the limits itself and
  // writes the value through the property's own reference and offset.
  auto* ap = reinterpret_cast<AnalogProperties*>(PropertyRowTarget(analogRow));
  auto* dp = reinterpret_cast<DiscreteProperties*>(PropertyRowTarget(discreteRow));
  ap->eSupported = Support::supported;
  ap->intHIHI = 600;
  ap->intDeadband = 0;
  // With HIHI as the only enabled limit, the others can keep whatever they hold without affecting
  // the result. 610 against 600 then gives exactly one major alarm.
  ap->enumAnalogAlarmEnable = AnalogEnable::enableHIHI;
  *reinterpret_cast<int16_t*>(GetRef(ap->eRef) + ap->valueOffset) = 610;
  dp->dvValues[0].usDiscreteValue = 1;
  dp->dvValues[0].eDiscreteValueSupport = Support::supported;
  dp->dvValues[0].enumDiscreteAlarmEnable = DiscreteAlarmEnable::discreteEnableMinor;
  *reinterpret_cast<uint16_t*>(GetRef(dp->eRef) + dp->valueOffset) = 1;
  Sweep(3);
  EXPECT_EQ(ap->enumCurrentAlarmState, cas::casHIHI);
  EXPECT_EQ(dp->dvValues[0].enumDiscreteAlarmState, DiscreteAlarmState::dasDiscreteMinor);
  EXPECT_EQ(cvm->uiCountOfAnalogMajor, 1u);
  EXPECT_EQ(cvm->uiCountOfDiscreteMinor, 1u);
  DrainEvents();
}

TEST_F(SweepTest, ControllerStatusIsNotCountedAsAnAlarm) {
  // Only the state is set by hand. The count that goes with it is supplied in the loop below.
  ptrVtlBatControllerStatusDP->enumDiscreteAlarmState = DiscreteAlarmState::dasDiscreteMajor;
  cvm->uiWorkingCountOfDiscreteMajor = 0;
  ResetAlarmSweep();
  // A sweep of the discrete table with only the status property's own
  // count: it is taken off.
  while (true) {
    CheckAllAlarms();
    if (DiscreteSweepCursor() == 0) break;
    // Written after each call that has not wrapped, so the call that ends the sweep finds exactly
    // 1. It takes the status property's share off and publishes 0.
    cvm->uiWorkingCountOfDiscreteMajor = 1;
  }
  EXPECT_EQ(cvm->uiCountOfDiscreteMajor, 0u);
}

TEST_F(SweepTest, RegenerateResetsOnlyTheRowsUnderTheCursorsAndReadsTwoAfter) {
  cnvm->minimumAlarmTime = 0;
  IndexRow* row = PropertyRow(ptrAnalogPropertyTable, StringVoltageOid());
  auto* ap = reinterpret_cast<AnalogProperties*>(PropertyRowTarget(row));
  ap->intHIHI = 600;
  ap->enumAnalogAlarmEnable = AnalogEnable::enableHIHI;
  // The alarm is put in place by hand, so no log entry or DNP3 event belongs to it.
  ap->enumCurrentAlarmState = cas::casHIHI;
  // The row number is needed to stop the sweep with its cursor on this property, because the
  // regenerate request acts on the row the cursor stands on.
  const uint16_t rowNumber = SearchForOid(ptrAnalogPropertyTable, &row->oidIndex);
  // Another property in alarm that the cursor does not reach.
  IndexRow* other = IndexRowAt(ptrAnalogPropertyTable, rowNumber == 0 ? 1 : 0);
  auto* otherAp = reinterpret_cast<AnalogProperties*>(PropertyRowTarget(other));
  otherAp->enumCurrentAlarmState = cas::casHI;

  while (AnalogSweepCursor() != rowNumber) CheckAllAlarms();
  // The save request is a counter, so the test compares it with its earlier value and expects one
  // step more.
  const uint32_t saves = cvm->writeNonvolatileDataFile;
  cnvm->alarmDetectionControl = kAlarmDetectionRegenerate;
  // Entries made while the sweep moved to the row are left out. Only what SnmpMain adds to the log
  // is looked at.
  uint16_t last = ptrAlarmLog->usLastAlarmLogIndex;
  SnmpMain();
  EXPECT_EQ(cnvm->alarmDetectionControl, kAlarmDetectionEnabled);
  EXPECT_EQ(cvm->writeNonvolatileDataFile, saves + 1);
  // The row under the cursor goes back to nominal without a restore: the check below finds no new
  // log entry and no DNP3 event. The other property keeps its HI, which shows that one request
  // does not reset the whole table.
  EXPECT_EQ(ap->enumCurrentAlarmState, cas::casNominal);
  EXPECT_EQ(otherAp->enumCurrentAlarmState, cas::casHI);
  EXPECT_EQ(NewEvents(&last), "");
}

}  // namespace
