// Sensor discovery against the simulated sensors: addressed sensors with
// their ids, voltage-ramp positions and polarity, the sensor type, the skip
// rules and the bounds on sensors that misbehave.
#include "BsComFixture.h"
#include "ConsoleCapture.h"
#include "EntityTable.h"
#include "StringObjects.h"

namespace {

using bscomtest::BsComTest;
using gn5sim::SensorKind;
using testing::ElementsAre;
using testing::HasSubstr;

// The discovery calls return this value when they give up, stop on an exit request or skip the
// port with no row to report. StringRow and JarRow give the same value for a row that does not
// exist.
constexpr uint16_t kNone = 32766;

class AddressedDiscoveryTest : public BsComTest {};

// Ids() lists sensors in the order they were added, not by jar. The first sensor's address is
// stored under jar 3 and the second's under jar 1, so they get ids 3 and 1 back. The third address
// is in no record and takes jar 2, the one left over.
TEST_F(AddressedDiscoveryTest, KnownSensorsGetTheirOldIdsBackAndANewOneTheLowestFreeJar) {
  const uint32_t a = Add(1, SensorKind::addressed).address;
  const uint32_t b = Add(1, SensorKind::addressed).address;
  const uint32_t newcomer = Add(1, SensorKind::addressed).address;
  MakeString(1, 3);
  JarRecord(1, 1).uiVtlBatBatterySensorAddress = b;
  JarRecord(1, 3).uiVtlBatBatterySensorAddress = a;
  // Read before the discovery, because the check below is for exactly one more update on a jar
  // whose sensor was recognised, whatever the count was at the start.
  const uint16_t updates = JarRecord(1, 3).usVtlBatJarUpdateRequired;
  Latch(1);

  EXPECT_EQ(HvSensorDiscovery(1), vstrings::StringRow(1));  // the string exists before

  EXPECT_THAT(Ids(1), ElementsAre(3, 1, 2));
  EXPECT_EQ(JarRecord(1, 2).uiVtlBatBatterySensorAddress, newcomer);
  EXPECT_EQ(JarRecord(1, 2).usVtlBatJarSensorStatus, 1);
  EXPECT_EQ(JarRecord(1, 3).usVtlBatJarUpdateRequired, updates + 1);
  EXPECT_EQ(StringRecord(1).usVtlBatStringJars, 3);
  EXPECT_EQ(StringRecord(1).usVtlBatStringType, kSensorTypeAddressed);
  EXPECT_TRUE(Posted("gn5bscom,HvSensorDiscovery(),Discovered 3 Battery Sensors on port 1"));
}

// Each added sensor has its own address, so all 41 are distinct newcomers. The first 40 take ids 1
// to 40 in the order added. The last still gets an id, the parked one, but is left out of the jar
// count and of the number in the debug line.
TEST_F(AddressedDiscoveryTest, TheFortyFirstSensorIsParkedAtIdFortyOne) {
  for (int k = 0; k < 41; ++k) Add(1, SensorKind::addressed);
  Latch(1);

  HvSensorDiscovery(1);

  std::vector<int> expected;
  for (int k = 1; k <= 40; ++k) expected.push_back(k);
  expected.push_back(kParkedSensorId);
  EXPECT_EQ(Ids(1), expected);
  EXPECT_EQ(StringRecord(1).usVtlBatStringJars, 40);
  EXPECT_TRUE(Posted("gn5bscom,HvSensorDiscovery(),Too many sensors on port 1"));
  EXPECT_TRUE(Posted("gn5bscom,HvSensorDiscovery(),Discovered 40 Battery Sensors on port 1"));
}

// The simulated port uses up its four collisions as the discovery runs. Finding zero left shows
// that the discovery really met them all, so the ids 1, 2, 3 were not reached by an undisturbed
// run.
TEST_F(AddressedDiscoveryTest, CollidingAnswersAreProbedAgainUntilEachSensorHasItsId) {
  Add(1, SensorKind::addressed);
  Add(1, SensorKind::addressed);
  Add(1, SensorKind::addressed);
  board().Bus().Port(1).collisions = 4;
  Latch(1);

  HvSensorDiscovery(1);

  EXPECT_EQ(board().Bus().Port(1).collisions, 0u);
  EXPECT_THAT(Ids(1), ElementsAre(1, 2, 3));
  EXPECT_TRUE(Posted("gn5bscom,HvSensorDiscovery(),Discovered 3 Battery Sensors on port 1"));
}

// A sensor that acknowledges its id but keeps asking for one would hold the
// discovery for 8000 probes; it is given up within a few seconds.
TEST_F(AddressedDiscoveryTest, ASensorThatWillNotKeepItsIdIsGivenUpWellInsideTheMonitorsLimit) {
  Add(1, SensorKind::addressed).faults.refuseId = true;
  Add(1, SensorKind::addressed);
  Latch(1);
  const uint32_t start = Now();
  const uint32_t heartbeat = cvm().bsComTaskLoops;

  // One refusing sensor fails the whole port: no row comes back, although the second sensor works
  // normally.
  EXPECT_EQ(HvSensorDiscovery(1), kNone);

  EXPECT_LT(Now() - start, 30000u);
  // Each round costs the refusing sensor two answers, one to the probe and one acknowledging the
  // id, hence the factor of two. The two rounds on top of kMaxIdReassignments are slack.
  EXPECT_LE(board().Bus().Jar(1, 1)->framesAnswered, 2 * (kMaxIdReassignments + 2));
  EXPECT_TRUE(Posted("gn5bscom,HvSensorDiscovery(),One or more sensors on port 1 will not accept sensor ID"));
  // A bounded duration is not enough. The task's loop counter also has to move while the discovery
  // is still busy with the port.
  EXPECT_GT(cvm().bsComTaskLoops, heartbeat);
}

// The request is already set when the discovery starts, so the check has to come before the first
// probe is sent. A check made after sending would leave one probe frame on the bus.
TEST_F(AddressedDiscoveryTest, AnExitRequestEndsTheDiscoveryAtTheNextProbe) {
  Add(1, SensorKind::addressed);
  Latch(1);
  cvm().exitAllLoops = kExitAllLoopsUpload;
  EXPECT_EQ(HvSensorDiscovery(1), kNone);
  EXPECT_EQ(FramesOf(kBsProbe), 0);
}

// ------------------------------------------------------------ sensor type

struct TypeCase {
  const char* name;
  SensorKind kind;
  // Type in the string record before the call. Only a known type is kept; 12 and 4 are both
  // treated as no type at all.
  uint16_t stored;
  // Wanted both as the return value and in the string record afterwards, so a probed type must
  // also be stored.
  uint16_t expected;
  bool carriesId = false;  // the sensor still answers to jar 1
};

class SensorTypeTest : public BsComTest, public testing::WithParamInterface<TypeCase> {};

// The string is made first so that there is a record to hold the stored type. A sensor given id 1
// here would not answer a probe for sensors without ids unless it was reset beforehand.
TEST_P(SensorTypeTest, TheTypeIsProbedUnlessAKnownOneIsStored) {
  Add(1, GetParam().kind).id = GetParam().carriesId ? 1 : 0;
  MakeString(1, 1);
  StringRecord(1).usVtlBatStringType = GetParam().stored;
  Latch(1);
  EXPECT_EQ(DetermineSensorType(1), GetParam().expected) << GetParam().name;
  EXPECT_EQ(StringRecord(1).usVtlBatStringType, GetParam().expected) << GetParam().name;
}

// The cases are named by index because GoogleTest allows only letters, digits and underscores in
// such names, and the descriptions contain spaces. The descriptions appear in the failure text
// instead. In the last case the stored ramp type wins although the sensor is an addressed one,
// because a known type is not probed again.
INSTANTIATE_TEST_SUITE_P(
    Types, SensorTypeTest,
    testing::Values(TypeCase{"an answer to the probe", SensorKind::addressed, 0, kSensorTypeAddressed},
                    TypeCase{"no answer to 100 probes", SensorKind::ramp, 0, kSensorTypeRamp},
                    TypeCase{"a known type is kept", SensorKind::addressed, kSensorTypeRamp, kSensorTypeRamp},
                    TypeCase{"a set-up file's #volt is not a type", SensorKind::addressed, 12, kSensorTypeAddressed},
                    TypeCase{"nor is 4", SensorKind::ramp, 4, kSensorTypeRamp},
                    // Its sensors are reset first, so that those with ids answer the probe.
                    TypeCase{"an addressed sensor with its id", SensorKind::addressed, 12, kSensorTypeAddressed, true},
                    TypeCase{"a known type asks nothing", SensorKind::addressed, kSensorTypeRamp, kSensorTypeRamp,
                             true}),
    [](const testing::TestParamInfo<TypeCase>& info) { return "Case" + std::to_string(info.index); });

// Goes through DiscoverPort, so the type has to be settled first and then select the matching
// discovery. With 12 stored, both sensors still get their ids and the record ends up with the
// addressed type.
TEST_F(BsComTest, AStringWithAnOutOfRangeTypeIsStillDiscovered) {
  Add(1, SensorKind::addressed);
  Add(1, SensorKind::addressed);
  MakeString(1, 2);
  StringRecord(1).usVtlBatStringType = 12;
  Latch(1);
  DiscoverPort(1);
  EXPECT_THAT(Ids(1), ElementsAre(1, 2));
  EXPECT_EQ(StringRecord(1).usVtlBatStringType, kSensorTypeAddressed);
}

// ------------------------------------------------------------ voltage ramp

class RampDiscoveryTest : public BsComTest {
 protected:
  // Ramp sensors of voltage class `cls` that see the given string voltages
  // (counts of 90 mV below class 7, of 72 mV above), jar 1 seeing the most.
  void Ramp(int port, const std::vector<int>& seen, uint8_t cls = 2) {
    const double unit = cls > 6 ? 72.0 : 90.0;
    // A sensor sees its own voltage plus that of the jars after it, so each jar's own voltage is
    // the difference to the next value, and the last one's is its full value. For {220, 120, 100}
    // in class 2 the jars get 100, 20 and 100 counts, or 9000, 1800 and 9000 mV. The values must
    // not rise along the list, or a jar would get a negative voltage.
    for (size_t i = 0; i < seen.size(); ++i) {
      const int below = i + 1 < seen.size() ? seen[i + 1] : 0;
      Add(port, SensorKind::ramp, (seen[i] - below) * unit, cls);
    }
  }
};

// Answers come in falling voltage; the size of each drop sets the step.
TEST_F(RampDiscoveryTest, LargeVoltageDropsLeavePositionsFree) {
  Ramp(2, {220, 120, 100});
  Latch(2);

  const uint16_t row = LvSensorDiscovery(2);
  EXPECT_EQ(row, vstrings::StringRow(2));

  // The drop from 220 to 120 is 100 counts and moves three positions, from 1 to 4. The drop from
  // 120 to 100 is 20 counts and moves one, to 5. The string still counts 6 jars, since the size
  // comes from the first answer and not from the last position taken.
  EXPECT_THAT(Ids(2), ElementsAre(1, 4, 5));
  EXPECT_EQ(StringRecord(2).usVtlBatStringJars, 6);  // 220 expects 6 jars
  EXPECT_EQ(StringRecord(2).usVtlBatStringType, kSensorTypeRamp);
  // Jar 4 is the second sensor to answer, so this shows that its data is filed under the position
  // it took and not under its order of answering.
  EXPECT_EQ(JarRecord(2, 4).usVtlBatBatterySensorHardwareVersion, 112);
  EXPECT_EQ(JarRecord(2, 4).usVtlBatJarSensorStatus, 1);
  EXPECT_TRUE(Posted("gn5bscom,LvSensorDiscovery(),Discovered 6 Battery Sensors on port 2"));
}

struct SizeCase {
  int seen;
  uint8_t voltageClass;
  uint16_t jars;
  // Id of the only sensor: 1 when positions count up, or the string's last jar when they count
  // down.
  int firstId;
  int16_t jars23or24 = 24;
};

class RampSizeTest : public RampDiscoveryTest, public testing::WithParamInterface<SizeCase> {};

// A single sensor is enough, because the size follows from the first answer alone. In class 2, for
// example, 169 to 280 counts give 6 jars and 281 to 569 give 12. The same 300 counts mean 12 jars
// in class 6 but 1 jar in class 7, where the other set of limits begins.
TEST_P(RampSizeTest, TheFirstAnswerSetsTheExpectedNumberOfJars) {
  ptrCommonNonvolatileMemory->jars23or24 = GetParam().jars23or24;
  Ramp(4, {GetParam().seen}, GetParam().voltageClass);
  Latch(4);
  LvSensorDiscovery(4);
  EXPECT_EQ(StringRecord(4).usVtlBatStringJars, GetParam().jars);
  EXPECT_EQ(Ids(4)[0], GetParam().firstId);
}

// 2 V cells above 569 counts: jars23or24 jars, counted from the negative end.
// Both sides of every boundary of each voltage class.
INSTANTIATE_TEST_SUITE_P(Sizes, RampSizeTest,
                         testing::Values(SizeCase{580, 2, 24, 24}, SizeCase{300, 2, 12, 1}, SizeCase{150, 2, 4, 1},
                                         SizeCase{90, 2, 1, 1}, SizeCase{720, 12, 4, 1}, SizeCase{600, 12, 3, 1},
                                         SizeCase{400, 12, 2, 1}, SizeCase{300, 12, 1, 1},
                                         SizeCase{570, 2, 24, 24}, SizeCase{569, 2, 12, 1}, SizeCase{281, 2, 12, 1},
                                         SizeCase{280, 2, 6, 1}, SizeCase{169, 2, 6, 1}, SizeCase{168, 2, 4, 1},
                                         SizeCase{99, 2, 4, 1}, SizeCase{98, 2, 1, 1}, SizeCase{714, 12, 4, 1},
                                         SizeCase{713, 12, 3, 1}, SizeCase{521, 12, 3, 1}, SizeCase{520, 12, 2, 1},
                                         SizeCase{313, 12, 2, 1}, SizeCase{312, 12, 1, 1}, SizeCase{300, 6, 12, 1},
                                         SizeCase{300, 7, 1, 1}, SizeCase{580, 2, 23, 23, 23}));

struct StepCase {
  int first;
  int second;
  uint8_t voltageClass;
  // Position of the second sensor; the first always takes 1 in these cases.
  int secondId;
};

class RampStepTest : public RampDiscoveryTest, public testing::WithParamInterface<StepCase> {};

// The drop between two answers leaves one or two positions free.
TEST_P(RampStepTest, TheDropToTheNextAnswerSetsItsPosition) {
  const StepCase& c = GetParam();
  Ramp(4, {c.first, c.second}, c.voltageClass);
  Latch(4);
  LvSensorDiscovery(4);
  EXPECT_THAT(Ids(4), ElementsAre(1, c.secondId)) << c.first << " to " << c.second;
}

// In class 2 a drop of 76 counts moves three positions, 75 down to 46 moves two, and 45 moves one.
// In class 12 the same steps change at 452 and 272. A position may pass the expected size: 700
// counts in class 12 stand for 3 jars, yet the second sensor can take position 4.
INSTANTIATE_TEST_SUITE_P(Steps, RampStepTest,
                         testing::Values(StepCase{200, 124, 2, 4}, StepCase{200, 125, 2, 3},
                                         StepCase{200, 154, 2, 3}, StepCase{200, 155, 2, 2},
                                         StepCase{200, 190, 6, 2}, StepCase{700, 248, 12, 4},
                                         StepCase{700, 249, 12, 3}, StepCase{700, 428, 12, 3},
                                         StepCase{700, 429, 12, 2}, StepCase{700, 690, 7, 2},
                                         // The same drop on either side of the class boundary.
                                         StepCase{200, 100, 6, 4}, StepCase{700, 600, 7, 2}));

TEST_F(RampDiscoveryTest, TheDefaultPlantsTwelveVoltJarsTakePositionsOneToFour) {
  board().Bus().LoadDefaultPlant();
  Latch(2);
  LvSensorDiscovery(2);
  EXPECT_THAT(Ids(2), ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(StringRecord(2).usVtlBatStringJars, 4);
}

// 600 counts are above the 569 limit, so the discovery itself sets polarity 2 and starts at jar
// 24. Each drop is 25 counts, below the limit for a double step, so the positions go down one at a
// time.
TEST_F(RampDiscoveryTest, AHighStringOfTwoVoltCellsCountsDownFromItsLastJar) {
  Ramp(3, {600, 575, 550});
  Latch(3);
  LvSensorDiscovery(3);
  EXPECT_EQ(StringRecord(3).ucVtlBatStringPolarityControl, 2);
  EXPECT_THAT(Ids(3), ElementsAre(24, 23, 22));
  EXPECT_EQ(StringRecord(3).usVtlBatStringJars, 24);
}

// Polarity 2 is stored beforehand, so even a low string counts down. 150 counts start it at jar 4,
// and drops of 10 lead to 3, 2 and 1. The fifth sensor has no position left and keeps id 0,
// meaning it was given none.
TEST_F(RampDiscoveryTest, CountingDownPastJarOneRunsOutOfAddresses) {
  CreateBatteryString(3, 0, 2);
  StringRecord(3).ucVtlBatStringPolarityControl = 2;
  Ramp(3, {150, 140, 130, 120, 110});  // expects 4 jars
  Latch(3);
  const std::string console = ConsoleOutput([] { LvSensorDiscovery(3); });
  EXPECT_THAT(console, HasSubstr("LvSensorDiscovery() String 3, Jar 1 most positive, Ran out of addresses"));
  EXPECT_THAT(Ids(3), ElementsAre(4, 3, 2, 1, 0));
}

// The stored size is 6 but the plant's first answer stands for 4. Counting exactly
// kStringResetFrames reset frames shows that the string is reset once, and that the restarted ramp
// does not find the sizes different again.
TEST_F(RampDiscoveryTest, AStoredSizeThatDiffersResetsTheStringAndStartsTheRampAgain) {
  board().Bus().LoadDefaultPlant();
  MakeString(2, 6);
  Latch(2);
  LvSensorDiscovery(2);
  EXPECT_THAT(Ids(2), ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(StringRecord(2).usVtlBatStringJars, 4);
  int resets = 0;
  for (const std::string& frame : HeardFrames())
    if (frame.find("09 1D FF FE FF") != std::string::npos) ++resets;
  EXPECT_EQ(resets, kStringResetFrames);
}

// A sensor that never takes its position answers every step: the
// positions stop at 40, inside the jar table and the data byte.
TEST_F(RampDiscoveryTest, PositionsStopAtFortyJars) {
  Add(1, SensorKind::ramp, 1000 * 72.0, 12).faults.noLatch = true;
  Latch(1);
  LvSensorDiscovery(1);
  EXPECT_EQ(StringRecord(1).usVtlBatStringJars, 40);
  // No row may be made for jar 41, and the loop below checks that no ramp step sent on the bus
  // carried a position above 40 either.
  EXPECT_EQ(vstrings::JarRow(1, 41), kNone);
  for (const gn5sim::HeardFrame& f : board().Bus().Heard()) {
    if (f.bytes.size() > 9 && f.bytes[8] == kBsRampStep) {
      EXPECT_LE(f.bytes[9], 40);
    }
  }
}

// One odd answer must not put the controller into fixture mode.
TEST_F(RampDiscoveryTest, FixtureModeNeedsTheFixtureInThreeConsecutiveDiscoveries) {
  Add(1, SensorKind::ramp, 500 * 90.0).hardware = kTestFixtureHardware;
  Latch(1);
  // Clears the ids first, because a sensor that kept its position from the previous run would not
  // answer the ramp again.
  const auto discover = [this] {
    for (gn5sim::JarSensor& s : board().Bus().Port(1).sensors) s.id = 0;
    LvSensorDiscovery(1);
  };
  const uint32_t saves = cvm().writeNonvolatileDataFile;
  discover();
  discover();
  board().Bus().Jar(1, 1)->hardware = 112;
  discover();  // an ordinary answer breaks the run
  board().Bus().Jar(1, 1)->hardware = kTestFixtureHardware;
  discover();
  discover();
  // The fixture has now been seen four times, but never more than twice in a row: two runs, an
  // ordinary answer, then two more. A plain total would already have switched the mode.
  EXPECT_EQ(ptrCommonNonvolatileMemory->testFixture, 0);
  EXPECT_FALSE(Posted("Test,Begin test fixture mode"));
  discover();
  EXPECT_EQ(ptrCommonNonvolatileMemory->testFixture, 1);
  // Entering the mode asks for one save of the nonvolatile data; the five discoveries before it
  // ask for none.
  EXPECT_EQ(cvm().writeNonvolatileDataFile, saves + 1);
  EXPECT_TRUE(Posted("Test,Begin test fixture mode"));
}

// ------------------------------------------------------------ skip rules

TEST_F(BsComTest, DuringADischargeAfterStartUpAStringWhoseSensorsAnswerIsNotRediscovered) {
  // The skip still returns the existing string's row, so the caller can go on using the string.
  // Only the missing probe frames show that no discovery took place.
  Add(1, SensorKind::addressed);
  MakeString(1, 1);
  StringRecord(1).usVtlBatStringSensorComStatus = 1;
  cvm().cDischarge = 1;
  cvm().usVoltarisInitComplete = kVoltarisInitComplete;
  Latch(1);
  EXPECT_EQ(HvSensorDiscovery(1), vstrings::StringRow(1));
  EXPECT_EQ(FramesOf(kBsProbe), 0);
}

// The discovery field goes from 3 to 2 over the three runs, so it is not itself a countdown of the
// runs. The fourth call is skipped and returns no row, unlike the skip during a discharge.
TEST_F(BsComTest, AForcedDiscoveryRunsThreeTimesThenIsSkippedWhileTheStringAnswers) {
  Add(1, SensorKind::addressed);
  MakeString(1, 1);
  StringRecord(1).ucVtlBatStringDiscovery = 3;
  StringRecord(1).usVtlBatStringSensorComStatus = 1;
  cvm().usVoltarisInitComplete = kVoltarisInitComplete;
  Latch(1);
  for (int run = 1; run <= 3; ++run) EXPECT_NE(HvSensorDiscovery(1), kNone) << run;
  EXPECT_EQ(StringRecord(1).ucVtlBatStringDiscovery, 2);
  const std::string console = ConsoleOutput([] { EXPECT_EQ(HvSensorDiscovery(1), kNone); });
  EXPECT_THAT(console, HasSubstr("HvSensorDiscovery() String 1 Skip HV Discovery"));
}

// ------------------------------------------------------------ brackets

TEST_F(BsComTest, AFullDiscoveryFindsBothKindsAndLeavesTheBracketsClosed) {
  board().Bus().LoadDefaultPlant();
  // Set to a nonzero value so that the zero expected afterwards proves that the full discovery
  // cleared it.
  cvm().reDiscoverCounter = 33;
  Discovery();
  EXPECT_THAT(Ids(1), ElementsAre(1, 2, 3, 4));
  EXPECT_THAT(Ids(2), ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(StringRecord(1).usVtlBatStringType, kSensorTypeAddressed);
  EXPECT_EQ(StringRecord(2).usVtlBatStringType, kSensorTypeRamp);
  EXPECT_EQ(vstrings::StringRow(3), kNone);  // nothing plugged
  EXPECT_EQ(cvm().reDiscoverCounter, 0);
  // Both flags must be back at zero when the discovery returns, or the rest of the program would
  // go on seeing a discovery in progress and sorting switched off.
  EXPECT_EQ(cvm().discovering, 0u);
  EXPECT_EQ(cvm().sortDisabled, 0);
}

// The early return has to come before any state is touched: nothing is sent, the counter keeps its
// 33 and the discovering flag stays clear.
TEST_F(BsComTest, AnExitRequestBeforeAFullDiscoveryReturnsAtOnce) {
  board().Bus().LoadDefaultPlant();
  cvm().exitAllLoops = kExitAllLoopsStop;
  cvm().reDiscoverCounter = 33;
  Discovery();
  EXPECT_TRUE(board().Bus().Heard().empty());
  EXPECT_EQ(cvm().reDiscoverCounter, 33);
  EXPECT_EQ(cvm().discovering, 0u);
}

TEST_F(BsComTest, AtStartUpEachPortIsDiscoveredThreeTimes) {
  Add(1, SensorKind::addressed);
  // Overrides the fixture's setting, which otherwise limits each port to one run.
  cvm().usStringsInitialized = 0;
  cvm().stringsToDiscover[1] = 1;
  Latch(1);
  EXPECT_NE(Discover(1, kSensorTypeAddressed), kNone);
  // Each run ends after 200 probes in a row that find nothing new; the
  // first run's probe that found the sensor counts as the first of them.
  EXPECT_EQ(board().Bus().GoodFrames(), 3 * kUnproductiveProbes + 1);
  EXPECT_EQ(cvm().stringsToDiscover[1], 0);
  // The two answers are to the probe that found the sensor and to the frame giving it its id, both
  // in the first run. The sensor keeps its id, so it stays silent through the probes of the other
  // two runs. That id frame is also the one extra in the frame count above.
  EXPECT_EQ(board().Bus().Jar(1, 1)->framesAnswered, 2u);
}

}  // namespace
