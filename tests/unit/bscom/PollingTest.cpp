// The polling cycle on the in-process board and the drivers' clock: the
// re-discovery cadence, the polling block, an exit or stop request, the ready
// markers, the string roll-up and the discharge current of a remote input.
#include "BsComFixture.h"
#include "ConsoleCapture.h"
#include "EntityTable.h"
#include "StringObjects.h"
#include "WallClock.h"

namespace {

using bscomtest::BsComTest;
using gn5sim::SensorKind;
using testing::HasSubstr;

// The fixture starts with no plant loaded. Tests that need jars call StartOnTheDefaultPlant first,
// and the cadence and block tests leave the bus empty so that a cycle is short.
class PollingTest : public BsComTest {
 protected:
  // A reference into the program's own state, so a cycle count written here is the one the next
  // BatterySensorPolling works from.
  BsComState& State() { return BsComProgramState(); }
  // The default plant discovered, as at start-up.
  void StartOnTheDefaultPlant() {
    board().Bus().LoadDefaultPlant();
    // The ready marker is down while the plant is discovered and is put up by hand afterwards.
    // Counted cycles would raise it only in the eighth, as ReadyMarkersFollowTheCycleCount shows.
    cvm().usStringsInitialized = 0;
    InitBatterySensorPolling();
    cvm().usStringsInitialized = kStringsInitialized;
  }
};

// ------------------------------------------------------------ cadence

struct Cadence {
  // Printed with a failure. The test's own name is made from the row's index, because gtest
  // accepts no spaces or punctuation in a parameter name.
  const char* name;
  // Cycles already counted when the tested cycle starts; this decides which threshold is in force
  // afterwards.
  uint32_t loops;
  uint16_t counter;      // before the cycle counts
  uint16_t threshold;
  char discharge;
  // Seconds since start-up, written to the drivers' clock as milliseconds. It matters only for the
  // rows with a discharge, where the limit is 8 x 3600 = 28800 s.
  uint32_t uptimeS;
  int32_t fixture;
  uint16_t siteStrings;
  bool discovers;
  // The threshold once the cycle is over, which can differ from the one the counter was compared
  // with.
  uint16_t thresholdAfter;
};

class CadenceTest : public PollingTest, public testing::WithParamInterface<Cadence> {};

// One cycle is run from a fully prescribed state. The counter is both input and evidence: it is
// counted up in the cycle, and a 0 afterwards shows that a discovery ran.
TEST_P(CadenceTest, ADiscoveryRunsWhenTheCounterPassesItsThreshold) {
  const Cadence& c = GetParam();
  State().uiLoops = c.loops;
  cvm().reDiscoverCounter = c.counter;
  cvm().reDiscoverThreshold = c.threshold;
  cvm().cDischarge = c.discharge;
  boardtest::DriverClock::now = c.uptimeS * 1000;
  ptrCommonNonvolatileMemory->testFixture = c.fixture;
  ptrVtlBatAgentObjects->usVtlBatStrings = c.siteStrings;
  BatterySensorPolling();
  // A discovery sets the counter back to 0 (no port is plugged).
  EXPECT_EQ(cvm().reDiscoverCounter == 0, c.discovers) << c.name;
  EXPECT_EQ(cvm().reDiscoverThreshold, c.thresholdAfter) << c.name;
}

// The cycle counts first and then compares strictly: 10 becomes 11 and passes 10, while 9 becomes
// 10 and does not. The comparison uses the old threshold: in the third row 12 passes 10, though it
// would not pass the 20 in force afterwards, and in the sixth 51 passes 20 but not 100. During a
// discharge 151 against 100 discovers at 28799 s and no longer at 28800 s, when only a counter at
// kReDiscoverNow or above still does.
INSTANTIATE_TEST_SUITE_P(
    Cycles, CadenceTest,
    testing::Values(Cadence{"counter passes 10", 0, 10, 10, 0, 100, 0, 2, true, 10},
                    Cadence{"counter at 10", 0, 9, 10, 0, 100, 0, 2, false, 10},
                    Cadence{"after cycle 50 the threshold is 20", 51, 11, 10, 0, 100, 0, 2, true, 20},
                    Cadence{"20 holds until cycle 500", 100, 15, 20, 0, 100, 0, 2, false, 20},
                    Cadence{"after cycle 500 the threshold is 100", 501, 50, 20, 0, 100, 0, 2, true, 100},
                    Cadence{"100 holds", 900, 60, 100, 0, 100, 0, 2, false, 100},
                    Cadence{"a reset's 9999 discovers at once", 900, kReDiscoverNow, 100, 0, 100, 0, 2, true, 100},
                    Cadence{"a discharge in the first eight hours", 900, 150, 100, 1, 28799, 0, 2, true, 100},
                    Cadence{"a discharge after eight hours", 900, 150, 100, 1, 28800, 0, 2, false, 100},
                    Cadence{"only a forced one then", 900, kReDiscoverNow, 100, 1, 28800, 0, 2, true, 100},
                    Cadence{"the counter stops at 0xFFFF", 900, 0xFFFF, 100, 1, 28800, 0, 2, true, 100},
                    Cadence{"a fixture with two strings", 0, 50, 10, 0, 100, 1, 2, false, 10},
                    Cadence{"a fixture with one string, every cycle", 0, 3, 10, 0, 100, 1, 1, true, 10}),
    [](const testing::TestParamInfo<Cadence>& info) { return "Case" + std::to_string(info.index); });

// ------------------------------------------------------------ ready markers

TEST_F(PollingTest, ReadyMarkersFollowTheCycleCount) {
  cvm().usStringsInitialized = 0;
  cvm().reDiscoverCounter = 0;
  // Nine cycles can never count up to 60000, so no discovery sets the counter back or adds its own
  // time to the measured pause.
  cvm().reDiscoverThreshold = 60000;  // no discovery in between
  std::vector<uint32_t> virtualReady, stringsReady;
  uint32_t pause = 0;
  for (int cycle = 1; cycle <= 9; ++cycle) {
    const uint32_t before = Now();
    BatterySensorPolling();
    // Only the eighth cycle is timed, because it is the one that raises the strings marker and
    // holds the pause.
    if (cycle == 8) pause = Now() - before;
    virtualReady.push_back(cvm().virtualStringsInitialized);
    stringsReady.push_back(cvm().usStringsInitialized);
  }
  // The two markers rise separately: the virtual strings are ready from the sixth cycle, the real
  // ones from the eighth, and both stay up.
  EXPECT_EQ(virtualReady, (std::vector<uint32_t>{0, 0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(stringsReady, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, kStringsInitialized, kStringsInitialized}));
  // A lower bound only, since the cycle's own work also moves the drivers' clock.
  EXPECT_GE(pause, kInitCompletePauseMs);
  EXPECT_TRUE(Posted("gn5bscom, Battery Sensor Initialization Complete"));
  EXPECT_EQ(State().uiLoops, 9u);
}

// ------------------------------------------------------------ polling block

TEST_F(PollingTest, ABlockIsAcknowledgedAndLiftedByItselfAfter120Seconds) {
  cvm().reDiscoverThreshold = 60000;
  cvm().blockBatterySensorPolling = 1;
  CapturedConsole console;
  // A blocked pass still returns true, so the loop goes on, but it runs no cycle: the
  // acknowledgement goes up and uiLoops stays at 0.
  EXPECT_TRUE(BsComLoopPass());
  EXPECT_EQ(cvm().batterySensorPollingBlocked, 1);
  EXPECT_EQ(State().uiLoops, 0u);
  // Pass 1 has already been made, so this brings the total to exactly kBlockReleasePasses, the
  // last pass at which the block must still stand.
  for (uint32_t pass = 2; pass <= kBlockReleasePasses; ++pass) BsComLoopPass();
  EXPECT_EQ(cvm().blockBatterySensorPolling, 1);  // 120 s
  BsComLoopPass();                                 // 120.1 s
  EXPECT_EQ(cvm().blockBatterySensorPolling, 0);
  EXPECT_THAT(console.output(), HasSubstr("gn5BsCom() Sensor Polling Blocked, seconds 119\n\r"));
  // Lifting the block and resuming are separate passes. The one above only clears the request;
  // this one withdraws the acknowledgement, runs the first cycle and clears the pass count.
  BsComLoopPass();
  EXPECT_EQ(cvm().batterySensorPollingBlocked, 0);
  EXPECT_EQ(State().uiLoops, 1u);
  EXPECT_EQ(State().blockedPasses, 0u);
}

// The release count follows the value of the request, not just its being non-zero: a changed value
// counts as a new block. An uploader that keeps changing it can therefore hold the polling for
// longer than 120 s.
TEST_F(PollingTest, ABlockRaisedAgainRestartsTheReleaseCount) {
  cvm().reDiscoverThreshold = 60000;
  cvm().blockBatterySensorPolling = 1;
  CapturedConsole console;
  // An upload renews its block every few seconds for five minutes.
  for (uint32_t pass = 1; pass <= 3000; ++pass) {
    // Steps through 1 to 255 and never gives 0, which would mean no block: 1 becomes 2, 254
    // becomes 255, and 255 becomes 1. At 0.1 s a pass, the value changes every 5 s.
    if (pass % 50 == 0) cvm().blockBatterySensorPolling = static_cast<uint8_t>(cvm().blockBatterySensorPolling % 255 + 1);
    BsComLoopPass();
    ASSERT_NE(cvm().blockBatterySensorPolling, 0) << pass;
  }
  EXPECT_EQ(State().uiLoops, 0u);
  // Once the renewals stop, the block is lifted 120 s after the last one.
  for (uint32_t pass = 1; pass < kBlockReleasePasses; ++pass) BsComLoopPass();
  EXPECT_NE(cvm().blockBatterySensorPolling, 0);
  BsComLoopPass();
  EXPECT_EQ(cvm().blockBatterySensorPolling, 0);
}

TEST_F(PollingTest, TheLoopEndsOnAShutdownRequest) {
  cvm().shutdownRequest = kShutdownRequest;
  // False is the loop's signal to end; a blocked or an ordinary pass returns true.
  EXPECT_FALSE(BsComLoopPass());
}

// gn5upload's exit request, or the controller's stop, ends the cycle at the
// next jar: nothing is published and the cycle is not counted. At a stop
// gn5main no longer switches the ports, and the rest of the cycle is not
// walked through failing selections: nothing goes to the error queue.
struct Interruption {
  // Used directly as the gtest parameter name, so it has to stay a single alphanumeric word.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture and get the shared memory
  // passed in.
  void (*raise)(CommonVolatileMemory&);
  // True if gn5main stops along with the request, after which port selections get no answer.
  bool mainEnds;
};

class InterruptedCycleTest : public PollingTest, public testing::WithParamInterface<Interruption> {};

// A whole cycle runs first, so that the interrupted one starts from a settled plant. The request
// is then raised from inside a wait, the only place where the test gets control during a cycle.
TEST_P(InterruptedCycleTest, TheCycleEndsAtTheNextJarWithNothingPublishedAndNothingReported) {
  StartOnTheDefaultPlant();
  BatterySensorPolling();
  const uint32_t loops = State().uiLoops;
  // Marks that a finished cycle would overwrite: the default plant has 8 sensors, not 77. If both
  // survive, the roll-up was not published.
  cvm().summaryMajorAlarmStatus = 0xDEAD;
  cvm().uiTotalBatterySensors = 77;
  // The sleeper is a plain function pointer and cannot capture, so its data is static. It is
  // assigned below and not initialised here, because a static initialiser would run for the first
  // parameter only and leave the second with an old deadline.
  static uint32_t deadline;
  static const Interruption* interruption;
  deadline = Now() + 300;  // inside port 1's jars
  interruption = &GetParam();
  SetBoardSleeper([](uint32_t ms) {
    // The clock moves first, so the request falls at the end of a wait. Setting the pointer to
    // null afterwards makes it fire once; otherwise the exit request would be raised again in the
    // following cycle.
    bustest::BusClock::SleepMs(ms);
    if (boardtest::DriverClock::now < deadline || interruption == nullptr) return;
    interruption->raise(*ptrCommonVolatileMemory);
    if (interruption->mainEnds) bustest::BusClock::mainRunning = false;
    interruption = nullptr;
  });
  board().Bus().ClearHeard();
  // Empties the queue of anything the earlier steps reported, so that what is found later comes
  // from the interrupted cycle.
  boardtest::DrainQueue(kErrorQueueKey);
  BatterySensorPolling();
  SetBoardSleeper(&bustest::BusClock::SleepMs);
  // A cycle shorter than 300 ms would never meet the request, and the checks below would then say
  // nothing about an interruption.
  ASSERT_EQ(interruption, nullptr) << "raised inside the cycle";
  EXPECT_EQ(State().uiLoops, loops);
  EXPECT_EQ(cvm().summaryMajorAlarmStatus, 0xDEADu);
  EXPECT_EQ(cvm().uiTotalBatterySensors, 77u);
  // The request came during port 1's jars, so a frame on another port would mean that the cycle
  // had walked on.
  for (const gn5sim::HeardFrame& f : board().Bus().Heard()) EXPECT_EQ(f.port, 1);
  EXPECT_THAT(boardtest::DrainQueue(kErrorQueueKey), testing::IsEmpty());
  // A shutdown request stays set and ends the loop. An exit request ends one cycle only, so just
  // that case goes on to a full cycle.
  if (GetParam().mainEnds) {
    EXPECT_FALSE(BsComLoopPass());
    return;
  }
  // The next cycle clears the request and runs whole.
  BatterySensorPolling();
  EXPECT_EQ(State().uiLoops, loops + 1);
  EXPECT_EQ(cvm().uiTotalBatterySensors, 8u);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, InterruptedCycleTest,
    testing::Values(
        Interruption{"Exit", [](CommonVolatileMemory& c) { c.exitAllLoops = kExitAllLoopsUpload; }, false},
        Interruption{"Shutdown", [](CommonVolatileMemory& c) { c.shutdownRequest = kShutdownRequest; }, true}),
    [](const testing::TestParamInfo<Interruption>& info) { return info.param.name; });

// A stop during a discovery ends it at the next probe or ramp step.
TEST_F(PollingTest, AStopEndsADiscoveryAtItsNextStep) {
  board().Bus().LoadDefaultPlant();
  static uint32_t deadline;
  deadline = Now() + 2000;
  SetBoardSleeper([](uint32_t ms) {
    bustest::BusClock::SleepMs(ms);
    // The check for 0 raises the stop once, at the first wait that ends 2 s or more into the
    // discovery.
    if (boardtest::DriverClock::now >= deadline && ptrCommonVolatileMemory->shutdownRequest == 0) {
      ptrCommonVolatileMemory->shutdownRequest = kShutdownRequest;
      bustest::BusClock::mainRunning = false;
    }
  });
  const uint32_t started = Now();
  boardtest::DrainQueue(kErrorQueueKey);
  Discovery();
  SetBoardSleeper(&bustest::BusClock::SleepMs);
  EXPECT_LT(Now() - started, 10000u) << "a discovery of the default plant takes about a minute";
  // The flag has to come down on the early way out as well, or the discovery would seem to be
  // still running.
  EXPECT_EQ(cvm().discovering, 0);
  EXPECT_THAT(boardtest::DrainQueue(kErrorQueueKey), testing::IsEmpty());
}

// ------------------------------------------------------------ the strings

TEST_F(PollingTest, JarReadingsReachTheStoreAndFollowTheSensors) {
  StartOnTheDefaultPlant();
  BatterySensorPolling();
  // A count of a 12 V sensor is 15.6 mV.
  constexpr double kCount = 16;
  EXPECT_NEAR(JarRecord(1, 2).usVtlBatJarVoltageHiRes, 13520, kCount);
  EXPECT_NEAR(JarRecord(2, 4).usVtlBatJarVoltageHiRes, 13520, kCount);
  EXPECT_EQ(JarRecord(1, 4).sVtlBatJarTemperature, 26);
  // A reference to the live record, so the last check of this test sees the second cycle's values
  // without fetching it again.
  const VtlBatStringDefinations& s = StringRecord(1);
  EXPECT_EQ(s.usVtlBatStringJarVoltageHighestHiRes, JarRecord(1, 2).usVtlBatJarVoltageHiRes);
  EXPECT_EQ(s.usVtlBatStringJarVoltageLowestHiRes, JarRecord(1, 3).usVtlBatJarVoltageHiRes);
  EXPECT_EQ(s.usVtlBatStringJarVoltageDeltaHiRes, s.usVtlBatStringJarVoltageHighestHiRes - s.usVtlBatStringJarVoltageLowestHiRes);
  EXPECT_NEAR(s.uiVtlBatStringJarVoltageTotalHiRes, 54010, 4 * kCount);
  EXPECT_EQ(s.ucVtlBatStringSensorCount, 4);
  EXPECT_EQ(s.sVtlBatStringHighestTemperature, 26);
  EXPECT_EQ(s.sVtlBatStringLowestTemperature, 24);
  EXPECT_EQ(s.usVtlBatStringStatus, 1);
  EXPECT_EQ(cvm().uiTotalBatterySensors, 8u);

  // Moves jar 2 from the highest of its string to the lowest, which shows that the extremes are
  // worked out afresh in each cycle and not carried over.
  Sensor(1, 2).millivolts = 12900;
  BatterySensorPolling();
  EXPECT_NEAR(JarRecord(1, 2).usVtlBatJarVoltageHiRes, 12900, kCount);
  EXPECT_EQ(s.usVtlBatStringJarVoltageLowestHiRes, JarRecord(1, 2).usVtlBatJarVoltageHiRes);
}

TEST_F(PollingTest, AnUnpluggedPortGivesStatusTenAndRecovers) {
  StartOnTheDefaultPlant();
  BatterySensorPolling();
  // One cycle is enough to notice the loss, and one to notice the return. The string goes to 10
  // and its jars to 2, and both come back to 1.
  board().Bus().Port(1).plugged = false;
  BatterySensorPolling();
  EXPECT_EQ(StringRecord(1).usVtlBatStringStatus, 10);
  EXPECT_EQ(JarRecord(1, 1).usVtlBatJarSensorStatus, 2);
  EXPECT_TRUE(Posted("gn5bscom, Port 1 Disconnected"));
  board().Bus().Port(1).plugged = true;
  BatterySensorPolling();
  EXPECT_TRUE(Posted("gn5bscom, Port 1 Reconnected"));
  EXPECT_EQ(JarRecord(1, 1).usVtlBatJarSensorStatus, 1);
  EXPECT_EQ(StringRecord(1).usVtlBatStringStatus, 1);
}

TEST_F(PollingTest, AStringWithNoJarReadPublishesNoReadingForItsSpreadAndTemperatures) {
  StartOnTheDefaultPlant();
  // A normal cycle first leaves real readings in the record, so the 32100 values below must have
  // replaced them.
  BatterySensorPolling();
  for (gn5sim::JarSensor& s : board().Bus().Port(2).sensors) s.faults.silent = true;
  BatterySensorPolling();
  const VtlBatStringDefinations& s = StringRecord(2);
  EXPECT_EQ(s.usVtlBatStringJarVoltageHighestHiRes, 32100);
  EXPECT_EQ(s.usVtlBatStringJarVoltageLowestHiRes, 32100);
  EXPECT_EQ(s.usVtlBatStringJarVoltageDeltaHiRes, 32100);
  EXPECT_EQ(s.sVtlBatStringHighestTemperature, 32100);
  EXPECT_EQ(s.sVtlBatStringLowestTemperature, 32100);
  EXPECT_EQ(s.ucVtlBatStringSensorCount, 0);
  // Status 11 is a connected string whose sensors are all silent; an unplugged port gives 10.
  EXPECT_EQ(s.usVtlBatStringStatus, 11);
}

TEST_F(PollingTest, TheSummaryMasksCarryTheAlarmsOfJarsAndStrings) {
  StartOnTheDefaultPlant();
  // The alarm states are written straight into the alarm points, so the test covers only how a
  // cycle gathers them and not how a reading raises them.
  ptrVtlBatBatteryVoltageAP[JarRowOf(1, 2)].enumCurrentAlarmState = cas::casHIHI;
  ptrVtlBatBatteryTemperatureAP[JarRowOf(2, 1)].enumCurrentAlarmState = cas::casLO;
  BatterySensorPolling();
  ptrVtlBatStringVoltageAP[vstrings::StringRow(2)].enumCurrentAlarmState = cas::casHI;
  BatterySensorPolling();
  // HIHI counts as major, while LO and HI count as minor. String 2 has a jar temperature and a
  // string voltage alarm, so the minor mask carries both bits, and neither shows up in the major
  // mask.
  EXPECT_EQ(cvm().summaryMajorAlarmStatus, kJarVoltageBit);
  EXPECT_EQ(cvm().summaryMinorAlarmStatus, kJarTemperatureBit | kStringVoltageBit);
  EXPECT_EQ(StringRecord(1).ucVtlBatStringSummaryStatus, kSummaryMajor);
  EXPECT_EQ(StringRecord(2).ucVtlBatStringSummaryStatus, kSummaryMinor);
}

// The heartbeat moves once a port, and with every probe of a discovery.
TEST_F(PollingTest, TheHeartbeatAdvancesInsideALongDiscovery) {
  board().Bus().LoadDefaultPlant();
  const uint32_t before = cvm().bsComTaskLoops;
  Discovery();
  // A minimum, because productive probes move the heartbeat too.
  EXPECT_GE(cvm().bsComTaskLoops - before, kUnproductiveProbes);
  const uint32_t afterDiscovery = cvm().bsComTaskLoops;
  // Keeps a discovery out of the next cycle, whose probes would add to the exact count of 6.
  cvm().reDiscoverThreshold = 60000;
  BatterySensorPolling();
  EXPECT_EQ(cvm().bsComTaskLoops - afterDiscovery, 6u);
}

// ------------------------------------------------------------ aggregate admittance

TEST_F(PollingTest, TheAggregateAdmittanceAlarmHoldsAtTheBlockThreshold) {
  StartOnTheDefaultPlant();
  VtlBatStringDefinations& s = StringRecord(1);
  s.sVtlBatStringAggregateAdmittanceThreshold = -40;
  s.ucVtlBatStringAggregateBlockThreshold = 3;
  s.usVtlBatStringAggregateAdmitStatus = 2;
  // Three low jars equal the block count, so an alarm already standing is held. With jar 3 back at
  // 0 only two are left, and it clears.
  for (uint16_t k = 1; k <= 3; ++k) JarRecord(1, k).sVtlBatJarCellAdmittanceChange = -50;
  BatterySensorPolling();
  EXPECT_EQ(s.usVtlBatStringAggregateAdmitStatus, 2);
  JarRecord(1, 3).sVtlBatJarCellAdmittanceChange = 0;
  BatterySensorPolling();
  EXPECT_EQ(s.usVtlBatStringAggregateAdmitStatus, 1);
}

struct AggregateCase {
  const char* name;
  // The status before the cycle. It matters because the same number of low jars can hold an alarm
  // without being able to raise one.
  uint16_t before;
  std::vector<int16_t> changes;  // jars 1 to 4
  int16_t threshold;
  uint8_t block;
  uint16_t after;
};

class AggregateAdmittanceTest : public PollingTest, public testing::WithParamInterface<AggregateCase> {};

TEST_P(AggregateAdmittanceTest, LowJarsAgainstTheBlockThresholdSetTheStatus) {
  const AggregateCase& c = GetParam();
  StartOnTheDefaultPlant();
  VtlBatStringDefinations& s = StringRecord(1);
  s.sVtlBatStringAggregateAdmittanceThreshold = c.threshold;
  s.ucVtlBatStringAggregateBlockThreshold = c.block;
  s.usVtlBatStringAggregateAdmitStatus = c.before;
  for (uint16_t k = 1; k <= 4; ++k) JarRecord(1, k).sVtlBatJarCellAdmittanceChange = c.changes[k - 1];
  BatterySensorPolling();
  EXPECT_EQ(s.usVtlBatStringAggregateAdmitStatus, c.after) << c.name;
}

// More low jars than the block count gives status 2. With a block count of 3, exactly 3 low jars
// keep whichever of 1 or 2 stood before; with a block count of 2, exactly 2 low jars give 1 even
// after a 2. A jar is low only when strictly below the threshold, so -40 against -40 does not
// count. The 7 is a mark that neither outcome writes: it survives when either setting is 0.
INSTANTIATE_TEST_SUITE_P(
    Counts, AggregateAdmittanceTest,
    testing::Values(AggregateCase{"exactly the block count does not raise it", 1, {-50, -50, -50, 0}, -40, 3, 1},
                    AggregateCase{"one more does", 1, {-50, -50, -50, -50}, -40, 3, 2},
                    AggregateCase{"a jar at the threshold is not below it", 1, {-50, -50, -50, -40}, -40, 3, 1},
                    AggregateCase{"held at the block count", 2, {-50, -50, -50, 0}, -40, 3, 2},
                    AggregateCase{"no hold with a block count of 2", 2, {-50, -50, 0, 0}, -40, 2, 1},
                    AggregateCase{"above a block count of 2", 2, {-50, -50, -50, 0}, -40, 2, 2},
                    AggregateCase{"no block count: left as it is", 7, {-50, -50, -50, -50}, -40, 0, 7},
                    AggregateCase{"a threshold of 0: left as it is", 7, {-50, -50, -50, -50}, 0, 3, 7}),
    [](const testing::TestParamInfo<AggregateCase>& info) { return "Case" + std::to_string(info.index); });

// ------------------------------------------------------------ ripple voltage

struct RippleCase {
  const char* name;
  bool sensor;
  // The sensor's own status and, in the next field, the communication status of its entity. They
  // lie in different tables, and both must be 1 for the ripple voltage to be worked out.
  uint16_t sensorStatus;
  uint16_t comStatus;
  uint16_t expected;
  // The default lets most rows leave the jars out, so only the rows about missing admittances list
  // them.
  std::vector<uint16_t> admittances = {500, 400, 250, 1000};  // jars 1 to 4, S
};

class RippleVoltageTest : public PollingTest, public testing::WithParamInterface<RippleCase> {};

// The string's ripple voltage: its ripple current through the jars'
// impedances (1000000 / S, plus 60 for the strap), while its float current
// sensor reads.
TEST_P(RippleVoltageTest, TheRippleCurrentThroughTheJarsImpedances) {
  const RippleCase& c = GetParam();
  StartOnTheDefaultPlant();
  // Without this block the string has no float current sensor entity at all, which is a different
  // case from one that is unplugged or silent.
  if (c.sensor) {
    ASSERT_NE(CreateFCS(FcsEntityOfString(1), " "), kNoRow);
    const uint16_t key[1] = {FcsEntityOfString(1)};
    ptrVtlRaFcsTableObjects[EntityFind(ptrVtlRaFcsIndex, key)].usVtlRaFcsFloatSensorStatus = c.sensorStatus;
    ptrVtlEntityStatusTableObjects[EntityFind(ptrEntPhysicalTableIndex, key)].vtlEntityComStatus = c.comStatus;
  }
  for (uint16_t k = 1; k <= 4; ++k) JarRecord(1, k).usVtlBatJarAdmittance = c.admittances[k - 1];
  StringRecord(1).usVtlBatStringRippleCurrent = 12;
  BatterySensorPolling();
  EXPECT_EQ(StringRecord(1).usVtlBatStringRippleVoltage, c.expected) << c.name;
}

// (2060 + 2560 + 4060 + 1060) x 12 / 10 = 11688; without the 0 and 32100
// jars, (2060 + 1060) x 12 / 10 = 3744.
INSTANTIATE_TEST_SUITE_P(
    Sensors, RippleVoltageTest,
    testing::Values(RippleCase{"sensor reading", true, 1, 1, 11688},
                    RippleCase{"no float current sensor", false, 1, 1, 32100},
                    RippleCase{"sensor unplugged", true, 2, 1, 32100}, RippleCase{"sensor silent", true, 1, 2, 32100},
                    RippleCase{"jars without an admittance add nothing", true, 1, 1, 3744, {500, 0, 32100, 1000}},
                    RippleCase{"no jar with an admittance", true, 1, 1, 32100, {0, 0, 0, 0}}),
    [](const testing::TestParamInfo<RippleCase>& info) { return "Case" + std::to_string(info.index); });

// ------------------------------------------------------------ temperatures

struct TemperatureCase {
  double jar1;
  int16_t highest;
  int16_t lowest;
};

class StringTemperatureTest : public PollingTest, public testing::WithParamInterface<TemperatureCase> {};

// Jars 2 to 4 read 25, 25 and 26; a jar outside -40 to 125 C leaves the
// string's highest and lowest to the others.
TEST_P(StringTemperatureTest, OnlyReadingsWithinTheSensorsRangeCount) {
  StartOnTheDefaultPlant();
  Sensor(1, 1).celsius = GetParam().jar1;
  BatterySensorPolling();
  // The jar keeps even a reading outside the range, such as 126 or -41; the limits apply only
  // where the string's extremes are formed.
  EXPECT_EQ(JarRecord(1, 1).sVtlBatJarTemperature, static_cast<int16_t>(GetParam().jar1));
  EXPECT_EQ(StringRecord(1).sVtlBatStringHighestTemperature, GetParam().highest) << GetParam().jar1;
  EXPECT_EQ(StringRecord(1).sVtlBatStringLowestTemperature, GetParam().lowest) << GetParam().jar1;
}

// Both limits are inclusive. A reading of 125 becomes the highest, while 126 leaves 26 from jar 4;
// -40 becomes the lowest, while -41 leaves 25.
INSTANTIATE_TEST_SUITE_P(Range, StringTemperatureTest,
                         testing::Values(TemperatureCase{125, 125, 25}, TemperatureCase{126, 26, 25},
                                         TemperatureCase{-40, 26, -40}, TemperatureCase{-41, 26, 25},
                                         TemperatureCase{24, 26, 24}));

// ------------------------------------------------------------ admittance

struct AdmittanceRequest {
  const char* name;
  // The request on the jar: 2 asks for a measurement now, 4 for one that is also stored as the
  // initial admittance, and 1 leaves it to the schedule. A measurement carried out sets it back to
  // 1; one still waiting keeps its 2.
  uint16_t control;
  uint16_t interval;      // hours
  bool measuredBefore;    // a cell admittance of 2000 from an earlier measurement
  // The age when the test starts. The five cycles add their own time before the decision, so a row
  // that must not measure needs room: 7100 s leaves 100 s below the two hours.
  uint32_t attemptAgeS;   // since that measurement was started
  bool measured;
  uint16_t controlAfter;
  uint16_t initialAfter;
};

class CycleAdmittanceTest : public PollingTest, public testing::WithParamInterface<AdmittanceRequest> {
 protected:
  // Wall-clock seconds that follow the drivers' clock.
  static uint32_t Seconds() { return 1'700'000'000 + boardtest::DriverClock::now / 1000; }
  void TearDown() override {
    // Takes the class's clock functions out again before the base fixture is torn down, so that no
    // later test reads the time through them.
    SetBscomSeconds(nullptr, nullptr);
    PollingTest::TearDown();
  }
  // Jar 2 of string 1 as the row says; the other jars measured a minute ago.
  void Prepare(const AdmittanceRequest& r) {
    // Set before the discovery and before now is read, so that the stamps written below and the
    // code's own times lie on one time line.
    SetBscomSeconds(&Seconds, &Seconds);
    StartOnTheDefaultPlant();
    ptrVtlBatAgentObjects->usVtlBatMeasurementInterval = r.interval;
    const uint32_t now = BscomLocalSeconds();
    // Both strings get a recent measurement, so no other jar is due for its first or its scheduled
    // one, and the frames and values can be put down to jar 2 alone.
    for (uint16_t p = 1; p <= 2; ++p)
      for (uint16_t k = 1; k <= 4; ++k) {
        VtlBatJarDefinations& jar = JarRecord(p, k);
        // Deliberately different from the 2700 that the simulated sensor gives, so an unchanged
        // value proves that nothing was measured.
        jar.usVtlBatJarCellAdmittance = 2000;
        jar.uiVtlBatJarAdmittancePOSIXTime = now - 60;
        jar.uiVtlBatJarAdmittanceAttemptPOSIXTime = now - 60;
      }
    VtlBatJarDefinations& jar = JarRecord(1, 2);
    jar.usVtlBatJarSensorControl = r.control;
    jar.usVtlBatJarCellInitialAdmittance = 0;
    if (!r.measuredBefore) {
      jar.usVtlBatJarCellAdmittance = kNoReading16;
      jar.uiVtlBatJarAdmittancePOSIXTime = 0;
      jar.uiVtlBatJarAdmittanceAttemptPOSIXTime = 0;
    } else {
      jar.uiVtlBatJarAdmittancePOSIXTime = now - r.attemptAgeS;
      jar.uiVtlBatJarAdmittanceAttemptPOSIXTime = now - r.attemptAgeS;
    }
  }
  // 0xC0 frames heard by jar 2 of port 1.
  int Steps() {
    int n = 0;
    // The length is checked before bytes 7 and 8 are read, as shorter frames are heard too. The
    // port is compared as well, because port 2 also has a jar 2.
    for (const gn5sim::HeardFrame& f : board().Bus().Heard())
      if (f.port == 1 && f.bytes.size() > 9 && f.bytes[8] == kBsAdmittanceStep && f.bytes[7] == 2) ++n;
    return n;
  }
};

// The cycle that the program runs decides for every jar it reads, from its
// fifth cycle on; the simulated sensor's 450 S per cell of a 12 V jar reads
// as 2700.
TEST_P(CycleAdmittanceTest, TheCycleMeasuresWhatIsRequestedOrDue) {
  const AdmittanceRequest& r = GetParam();
  Prepare(r);
  board().Bus().ClearHeard();
  for (int cycle = 1; cycle <= 4; ++cycle) BatterySensorPolling();
  EXPECT_EQ(Steps(), 0) << r.name << ": nothing before the fifth cycle";
  BatterySensorPolling();
  const VtlBatJarDefinations& jar = JarRecord(1, 2);
  if (r.measured) {
    // The frames were cleared before the first cycle and none came in the first four, so both
    // belong to the fifth.
    EXPECT_EQ(Steps(), 2) << r.name << ": one start, one read";
    EXPECT_EQ(jar.usVtlBatJarCellAdmittance, 2700) << r.name;
    EXPECT_EQ(jar.usVtlBatJarSensorStatus, 1) << r.name;
    EXPECT_NE(jar.cVtlBatJarAdmittanceTime[0], 0) << r.name;
  } else {
    EXPECT_EQ(Steps(), 0) << r.name;
    // Holds for every unmeasured row because each of them starts with an earlier measurement; the
    // row without one is always measured.
    EXPECT_EQ(jar.usVtlBatJarCellAdmittance, 2000) << r.name;
  }
  EXPECT_EQ(jar.usVtlBatJarSensorControl, r.controlAfter) << r.name;
  EXPECT_EQ(jar.usVtlBatJarCellInitialAdmittance, r.initialAfter) << r.name;
  for (uint16_t k : {1, 3, 4}) EXPECT_EQ(JarRecord(1, k).usVtlBatJarCellAdmittance, 2000) << r.name << " jar " << k;
}

// An interval of 2 hours is 7200 s, so 7201 is due and 7100 is not. An interval of 0 switches the
// schedule off but not a request. A request still waits for five minutes after the last attempt:
// an age of 600 s passes and 60 s does not.
INSTANTIATE_TEST_SUITE_P(
    Requests, CycleAdmittanceTest,
    testing::Values(AdmittanceRequest{"measure now, even with no schedule", 2, 0, true, 600, true, 1, 0},
                    AdmittanceRequest{"measure now waits out the five minutes", 2, 0, true, 60, false, 2, 0},
                    AdmittanceRequest{"the initial admittance", 4, 2, true, 600, true, 1, 2700},
                    AdmittanceRequest{"the first measurement", 1, 2, false, 0, true, 1, 0},
                    AdmittanceRequest{"the interval has passed", 1, 2, true, 7201, true, 1, 0},
                    AdmittanceRequest{"the interval has not passed", 1, 2, true, 7100, false, 1, 0},
                    AdmittanceRequest{"no schedule", 1, 0, true, 7201, false, 1, 0}),
    [](const testing::TestParamInfo<AdmittanceRequest>& info) { return "Case" + std::to_string(info.index); });

// ------------------------------------------------------------ remote input

struct RimCase {
  const char* name;
  uint8_t rim;
  uint8_t polarity;
  uint16_t comStatus;
  uint16_t mode;
  // In whole amps. 32100 stands for no reading, and 5 is the value set beforehand, which shows
  // that the record was left alone.
  int16_t expected;
};

class RimCurrentTest : public PollingTest, public testing::WithParamInterface<RimCase> {};

TEST_P(RimCurrentTest, TheDischargeCurrentIsTheInputsValueInWholeAmps) {
  const RimCase& c = GetParam();
  // Entity 111 is the one that module number 1 in the string's settings leads to.
  ASSERT_NE(CreateRIM(111, 6, ""), kNoRow);
  MakeString(1, 1);
  VtlBatStringDefinations& s = StringRecord(1);
  s.ucVtlBatStringDischargeCurrentRim = c.rim;
  s.ucVtlBatStringDischargeCurrentInput = 2;
  s.ucVtlBatStringDischargeCurrentPolarity = c.polarity;
  s.sVtlBatStringDischargeCurrent = 5;
  const uint16_t key[1] = {111};
  ptrVtlEntityStatusTableObjects[EntityFind(ptrEntPhysicalTableIndex, key)].vtlEntityComStatus = c.comStatus;
  // Inputs are found by two values, the module's entity and the input number, while the entity
  // tables need only the first.
  const uint16_t inputKey[2] = {111, 2};
  VtlRaInputTableDefinations& input = ptrVtlRaInputTableObjects[EntityFind(ptrVtlRaInputIndex, inputKey)];
  input.usVtlRaInputMode = c.mode;
  input.vtlRaInputAnalogValue = 125;
  // Called directly, without a polling cycle, so the jars and the port play no part in the result.
  GetStringDischargeCurrentFromRim(1, vstrings::StringRow(1));
  EXPECT_EQ(s.sVtlBatStringDischargeCurrent, c.expected) << c.name;
}

// The input counts in tenths of an amp and the fraction is dropped: 125 gives 12, or -12 when
// reversed. A module number outside 1 to 8 gives 32100, but a silent module or an input not in
// analog mode 2 keeps the last current.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RimCurrentTest,
    testing::Values(RimCase{"normal polarity", 1, 1, 1, 2, 12}, RimCase{"reversed polarity", 1, 2, 1, 2, -12},
                    RimCase{"no module", 0, 1, 1, 2, 32100}, RimCase{"beyond module 8", 9, 1, 1, 2, 32100},
                    RimCase{"module silent: left as it is", 1, 1, 2, 2, 5},
                    RimCase{"digital input: left as it is", 1, 1, 1, 1, 5}),
    [](const testing::TestParamInfo<RimCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(PollingTest, ADisconnectedStringStillTakesItsDischargeCurrentFromTheRemoteInput) {
  StartOnTheDefaultPlant();
  ASSERT_NE(CreateRIM(111, 6, ""), kNoRow);
  const uint16_t inputKey[2] = {111, 1};
  VtlRaInputTableDefinations& input = ptrVtlRaInputTableObjects[EntityFind(ptrVtlRaInputIndex, inputKey)];
  input.usVtlRaInputMode = 2;
  input.vtlRaInputAnalogValue = 305;
  StringRecord(1).ucVtlBatStringDischargeCurrentRim = 1;
  StringRecord(1).ucVtlBatStringDischargeCurrentInput = 1;
  StringRecord(1).ucVtlBatStringDischargeCurrentPolarity = 1;
  // Marks the remote modules as ready before the cycle; the direct calls in RimCurrentTest do
  // without it.
  cvm().usRemInitialized = kRemInitialized;
  board().Bus().Port(1).plugged = false;
  BatterySensorPolling();
  EXPECT_EQ(StringRecord(1).usVtlBatStringStatus, 10);
  // 305 tenths give 30 A. The current comes from the module and not from the string's port, so
  // status 10 must not replace it with a no-reading value.
  EXPECT_EQ(StringRecord(1).sVtlBatStringDischargeCurrent, 30);
}

TEST_F(PollingTest, SiteDataNamesTheProgramsRevision) {
  UpdateSiteData();
  // Entity 1 is the controller itself.
  const uint16_t key[1] = {1};
  const EntityPhyDefinations& controller = ptrEntityPhyObjects[EntityFind(ptrEntPhysicalTableIndex, key)];
  EXPECT_STREQ(controller.entPhysicalFirmwareRev, " ");
  // The revision is written out here, so this line has to change together with the program's
  // revision.
  EXPECT_STREQ(controller.entPhysicalSoftwareRev, "1.43");
  EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlHvacDisabled, 2);
}

}  // namespace
