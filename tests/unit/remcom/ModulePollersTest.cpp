// The input, relay output and ground monitor pollers: one full reply of each
// checked field by field against the store, the modes, hints, discovery and
// the communications failure of every kind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "CommonMemory.h"
#include "RemComFixture.h"
#include "StringObjects.h"

namespace {

using gn5sim::ModuleType;
using remcomtest::Draws;
using remcomtest::RemComTest;
using testing::ElementsAre;

// ------------------------------------------------------------ input module

TEST_F(RemComTest, AnInputModulesReplyFillsTheUnitAndItsInputs) {
  // The row has to exist before the poll: without one RimPoll(1) does no regular poll and at most
  // sends a discovery probe, which leaves the poll counter at 0.
  ASSERT_NE(CreateRIM(111, 6, "RIM"), kNoRow);
  gn5sim::RemoteModule& rim = Module(ModuleType::rim, 1);
  rim.firmware = 14;
  rim.hardware = 21;
  rim.celsius = 25;
  rim.humidity = 45;
  rim.acVolts = 120;
  rim.inputs[0] = 500;   // digital, threshold 100
  rim.inputs[1] = 106;   // analog, slope 5200/1000, offset 23100/1000
  rim.inputs[2] = 2388;  // analog on the wide range
  Input(111, 2).usVtlRaInputMode = 2;
  Input(111, 2).sVtlRaInputAnalogSlopeNumerator = 5200;
  Input(111, 2).sVtlRaInputAnalogSlopeDenominator = 1000;
  Input(111, 2).sVtlRaInputAnalogOffsetNumerator = 23100;
  Input(111, 2).sVtlRaInputAnalogOffsetDenominator = 1000;
  Input(111, 3).usVtlRaInputMode = 3;
  // A zero denominator leaves no slope to compute, so the poll must skip the scaling of this input
  // instead of dividing.
  Input(111, 4).sVtlRaInputAnalogSlopeDenominator = 0;  // keeps its engineering value

  RimPoll(1);

  // Control bit n-1 belongs to input n: input 3 in mode 3 sets bit 2, 0x04, while inputs in the
  // other modes leave their bits clear.
  EXPECT_THAT(HeardFrames(), ElementsAre("AA 07 01 01 04 00 01 0C 55"));  // input 3's control bit
  const VtlRaUnitTableDefinations& unit = Unit(111);
  EXPECT_EQ(unit.sVtlRaUnitTemperature, 25);
  EXPECT_EQ(unit.usVtlRaUnitHumidity, 45);
  EXPECT_EQ(unit.usVtlRaUnitAcVoltage, 120);
  EXPECT_EQ(unit.uiVtlRaUnitPolls, 1u);
  EXPECT_EQ(unit.uiVtlRaUnitErrors, 0u);
  EXPECT_EQ(unit.uiVtlRaUnitPollTimeMs, 1000u);
  EXPECT_EQ(unit.ucVtlRaSummaryAlarmStatus, 0);
  EXPECT_EQ(Status(111).vtlEntityComStatus, 1);
  EXPECT_EQ(Status(111).vtlEntityCompositeStatus, 1);
  // The module reports a revision as one number whose last digit goes behind the point: 14 becomes
  // 1.4 and 21 becomes 2.1.
  EXPECT_STREQ(Entity(111).entPhysicalFirmwareRev, "1.4");
  EXPECT_STREQ(Entity(111).entPhysicalHardwareRev, "2.1");
  EXPECT_EQ(Input(111, 1).vtlRaInputAnalogRawValue, 500);
  // State 2 is at or beyond the threshold side, 1 below it: 500 lies well above 100, while input 4
  // at 0 stays in state 1.
  EXPECT_EQ(Input(111, 1).usVtlRaInputDigitalState, 2);
  EXPECT_EQ(Input(111, 1).vtlRaInputAnalogValue, 500);
  EXPECT_EQ(Input(111, 2).vtlRaInputAnalogRawValue, 106);
  // The slope gives 106 * 5200 / 1000 = 551.2, cut to 551. The offset counts in hundredths, 23100
  // * 100 / 1000 = 2310, so the stored value is 2861.
  EXPECT_EQ(Input(111, 2).vtlRaInputAnalogValue, 551 + 2310);
  EXPECT_EQ(Input(111, 3).vtlRaInputAnalogRawValue, 2388);
  EXPECT_EQ(Input(111, 4).vtlRaInputAnalogRawValue, 0);
  EXPECT_EQ(Input(111, 4).usVtlRaInputDigitalState, 1);
  // The raw count and the digital state are still stored for input 4; just the scaled value stays
  // at 32100, the figure that also stands for a missing humidity sensor or transformer.
  EXPECT_EQ(Input(111, 4).vtlRaInputAnalogValue, 32100);
  EXPECT_EQ(cvm().totalRemPolls, 1u);
}

// The steps depend on their order, as each starts from the state the one before left. 490 keeps
// state 2 because it came from 512, and 509 keeps state 1 because it came from 488. Raising the
// threshold to 502 moves the band to 492..512, so 512 changes nothing there but switches to 2 once
// the threshold is 500 again.
TEST_F(RemComTest, AnInputsDigitalStateKeepsItsStateWithinTenOfTheThreshold) {
  ASSERT_NE(CreateRIM(111, 6, "RIM"), kNoRow);
  Input(111, 1).sVtlRaInputDigitalThreshold = 500;
  struct Step {
    int16_t threshold;
    int16_t value;
    uint16_t state;
  };
  // Values a count can give (2.4 a count): 488 and 512 leave the band of 500, 490 and 509 lie in it;
  // 512 is the top of the band of 502, still inside.
  for (const Step& s : {Step{500, 512, 2}, Step{500, 490, 2}, Step{500, 488, 1}, Step{500, 509, 1},
                        Step{502, 512, 1}, Step{500, 512, 2}}) {
    Input(111, 1).sVtlRaInputDigitalThreshold = s.threshold;
    Module(ModuleType::rim, 1).inputs[0] = s.value;
    // Without the wait the next poll would not be due, and the check would read the state of the
    // step before.
    Wait(1000);
    RimPoll(1);
    EXPECT_EQ(Input(111, 1).usVtlRaInputDigitalState, s.state) << s.threshold << " " << s.value;
  }
}

TEST_F(RemComTest, AnAbsentHumiditySensorAndTransformerReadNone) {
  ASSERT_NE(CreateRIM(111, 6, "RIM"), kNoRow);
  // The value -1 makes the simulated module report the sensor as absent, which the store shows as
  // 32100 and not as 0.
  Module(ModuleType::rim, 1).humidity = -1;
  Module(ModuleType::rim, 1).acVolts = -1;
  RimPoll(1);
  EXPECT_EQ(Unit(111).usVtlRaUnitHumidity, 32100);
  EXPECT_EQ(Unit(111).usVtlRaUnitAcVoltage, 32100);
  Module(ModuleType::rim, 1).acVolts = 13;
  Wait(1000);
  RimPoll(1);
  // A transformer that is present but reads too low gives 0, distinct from the 32100 of an absent
  // one. 13 and 14 fall below the cut-off and 16 is stored as it is.
  EXPECT_EQ(Unit(111).usVtlRaUnitAcVoltage, 0);
  // A count of 15 scales to 14: still none.
  Module(ModuleType::rim, 1).acVolts = 14;
  Wait(1000);
  RimPoll(1);
  EXPECT_EQ(Unit(111).usVtlRaUnitAcVoltage, 0);
  Module(ModuleType::rim, 1).acVolts = 16;
  Wait(1000);
  RimPoll(1);
  EXPECT_EQ(Unit(111).usVtlRaUnitAcVoltage, 16);
}

TEST_F(RemComTest, AModuleIsPolledOnlyOnceItsIntervalHasPassed) {
  ASSERT_NE(CreateRIM(111, 6, "RIM"), kNoRow);
  RimPoll(1);
  // Due 1000 ms after the poll began, however long the exchange took.
  Wait(Unit(111).uiVtlRaUnitPollTimeMs + 999 - rbustest::RbusClock::Ms());
  // The wait is reckoned from the stored poll time and not from the current clock, so this call
  // comes at 999 ms, one short of due, and must leave the poll counter alone.
  RimPoll(1);
  EXPECT_EQ(Unit(111).uiVtlRaUnitPolls, 1u);
  // The last millisecond brings the age of the poll to exactly 1000 ms, which already counts as
  // due.
  Wait(1);
  RimPoll(1);
  EXPECT_EQ(Unit(111).uiVtlRaUnitPolls, 2u);
}

// ------------------------------------------------------------ relay output module

TEST_F(RemComTest, RelayOutputsFollowTheirModes) {
  ASSERT_NE(CreateROM(121, 4, "ROM"), kNoRow);
  // The top digit of the mode picks the alarm class, 1 for major and 2 for minor, and the low bits
  // are a mask over that class's summary status. Outputs 2 and 3 keep the mode they were created
  // with, in which the requested state decides.
  Output(121, 1).uiVtlRaOutputMode = 0x10000001;  // follows major alarms of summary bit 0
  Output(121, 2).usVtlRaOutputRequestedState = 2;  // manual, operated
  Output(121, 3).usVtlRaOutputRequestedState = 1;  // manual, normal
  Output(121, 4).uiVtlRaOutputMode = 0x20000002;  // follows minor alarms of summary bit 1
  cvm().summaryMajorAlarmStatus = 0x1;
  cvm().summaryMinorAlarmStatus = 0x2;
  RomPoll(1);
  // Relay r is bit r-1 of the control byte: relays 1, 2 and 4 operated give 1 + 2 + 8 = 0x0B.
  EXPECT_THAT(HeardFrames(), ElementsAre("AA 07 02 01 0B 80 01 94 55"));
  EXPECT_EQ(Module(ModuleType::rom, 1).relays, 0x0B);
  const uint16_t expected[4] = {2, 2, 1, 2};
  for (uint16_t r = 1; r <= 4; ++r) {
    EXPECT_EQ(Output(121, r).usVtlRaOutputPresentState, expected[r - 1]) << r;
    const char* text = expected[r - 1] == 2 ? Output(121, r).cVtlRaOutputState2Text : Output(121, r).cVtlRaOutputState1Text;
    EXPECT_STREQ(Output(121, r).cVtlRaOutputPresentStateText, text) << r;
  }
  // An output that follows alarms has its requested state overwritten by the poll, so a value set
  // by hand does not last in such a mode.
  EXPECT_EQ(Output(121, 1).usVtlRaOutputRequestedState, 2);

  // Summary bit 1 is not in output 1's mask, so a major alarm is still present but no longer one
  // that this relay follows.
  cvm().summaryMajorAlarmStatus = 0x2;
  Module(ModuleType::rom, 1).relays = 0;  // the module restarted
  Wait(1000);
  RomPoll(1);
  EXPECT_EQ(Output(121, 1).usVtlRaOutputRequestedState, 1);
  // Each poll sends the whole relay byte from the store, so a module that lost its relays gets
  // them back: relays 2 and 4 give 2 + 8 = 0x0A, with relay 1 now released.
  EXPECT_EQ(Module(ModuleType::rom, 1).relays, 0x0A);
  EXPECT_EQ(Output(121, 2).usVtlRaOutputPresentState, 2);
}

TEST_F(RemComTest, ANewRelayModuleKeepsTheRelaysItReports) {
  Module(ModuleType::rom, 1).relays = 0x05;
  // A draw of 0 makes this poll a discovery probe, since no row exists yet.
  Draws::next = 0;
  RomPoll(1);
  ASSERT_NE(Row(ptrEntPhysicalTableIndex, 121), kNoRow);
  // 0x05 is relays 1 and 3, so the odd outputs must start as requested operated. The first regular
  // poll sends the requested states, and would switch the relays of a running site if creation did
  // not take them over from the reply.
  for (uint16_t r = 1; r <= 4; ++r) EXPECT_EQ(Output(121, r).usVtlRaOutputRequestedState, r % 2 ? 2 : 1) << r;
}

// A probe creates a module of every kind only from a reply that is wholly
// that module's own.
struct Probe {
  const char* name;
  // Sets one defect on the simulated module before the probe; the same outcome is expected for all
  // five kinds.
  std::function<void(gn5sim::RemoteModule&)> fault;
  bool created;
};

class ProbeTest : public RemComTest, public testing::WithParamInterface<Probe> {};

TEST_P(ProbeTest, CreatesAModuleOnlyFromItsOwnWholeReply) {
  struct Kind {
    ModuleType type;
    uint16_t entity;
    std::function<void()> poll;
    uint32_t draw;  // a draw that sends the kind's probe
  };
  // The interface module takes its probe on a high draw, the other four on a low one, so a single
  // draw could not serve them all.
  const Kind kinds[] = {{ModuleType::rim, 111, [] { RimPoll(1); }, 0},
                        {ModuleType::rom, 121, [] { RomPoll(1); }, 0},
                        {ModuleType::fcs, 131, [] { FcsPoll(1); }, 0},
                        {ModuleType::ugm, 141, [] { UgmPoll(1); }, 0},
                        {ModuleType::mbi, 151, [] { MbiPoll(1); }, 0x7FFFFFFF}};
  for (const Kind& k : kinds) {
    // The fault must be in place before the poll, because that one exchange decides whether the
    // row is created.
    GetParam().fault(Module(k.type, 1));
    Draws::next = k.draw;
    k.poll();
    EXPECT_EQ(Row(ptrEntPhysicalTableIndex, k.entity) != kNoRow, GetParam().created) << GetParam().name << " " << k.entity;
    Wait(1000);
  }
}

// Test names may hold only letters, digits and underscores, so the cases are numbered, and the
// descriptive name appears in the failure message instead.
INSTANTIATE_TEST_SUITE_P(
    Replies, ProbeTest,
    testing::Values(Probe{"its own reply", [](gn5sim::RemoteModule&) {}, true},
                    Probe{"a bad sum", [](gn5sim::RemoteModule& m) { m.faults.badSum = true; }, false},
                    Probe{"another address", [](gn5sim::RemoteModule& m) { m.faults.address = 2; }, false},
                    Probe{"another kind's type", [](gn5sim::RemoteModule& m) { m.faults.type = 6; }, false},
                    Probe{"a whole reply of eleven bytes", [](gn5sim::RemoteModule& m) { m.faults.shortTo = 11; },
                          false},
                    Probe{"another start byte", [](gn5sim::RemoteModule& m) { m.faults.start = 0x56; }, false}),
    [](const testing::TestParamInfo<Probe>& info) { return "Case" + std::to_string(info.index); });

TEST_F(RemComTest, DiscoveryProbesOneTurnInTenAndNotWhileSkipped) {
  // Draws run up to 2147483647, and a tenth of that is 214748364 when cut to a whole number. That
  // value still sends a probe; this one, higher by one, does not.
  Draws::next = 214748365;
  RimPoll(1);
  EXPECT_TRUE(HeardFrames().empty());
  Draws::next = 214748364;
  cvm().skipRemDiscovery = 1;
  RimPoll(1);
  EXPECT_TRUE(HeardFrames().empty());
  cvm().skipRemDiscovery = 0;
  // The draw is the same as before, so the cleared skip flag alone lets the probe out.
  RimPoll(1);
  EXPECT_THAT(HeardFrames(), ElementsAre("AA 07 01 01 00 00 01 08 55"));
  EXPECT_NE(Row(ptrEntPhysicalTableIndex, 111), kNoRow);
  // The probe that creates the module is not counted as a poll of it.
  EXPECT_EQ(Unit(111).uiVtlRaUnitPolls, 0u);
}

// ------------------------------------------------------------ ground monitor

struct Hint {
  // Voltages are in tenths of a volt, and the string voltage compared with the expected one is
  // positive minus negative.
  int16_t negative, positive;
  // When false there is no voltage to compare with, so a difference from the expected value cannot
  // raise hint 11.
  bool stringKnown;
  int32_t expected;
  uint16_t hint;
};

// Order matters where two conditions hold: -2400 and 18 measure 2418 against 4800, far enough off
// for hint 11, yet the positive side near zero is tested first and gives 2. In the same way 5 and
// 2400 give 1, for the negative side.
TEST(UgmHintTest, TheFirstMatchingConditionNamesTheHint) {
  const Hint table[] = {
      {-2400, 2400, true, 4800, 0}, {-10, 4790, true, 4800, 1},   {-4800, 10, true, 4800, 2},
      {-2000, 2000, true, 4800, 11}, {-2000, 2000, false, 0, 0},  {5, 2400, true, 4800, 1},
      {-2400, -5, true, 4800, 2},    {-2400, 18, true, 4800, 2},  {-18, 2400, true, 4800, 1},
      {-2160, 2160, true, 4800, 0},  {-2160, 2159, true, 4800, 11},
  };
  // The tolerance is a tenth of the expected voltage and its edge still passes: 2160 + 2160 = 4320
  // is exactly 4800 - 480 and gives 0, while 4319 gives 11.
  for (const Hint& h : table)
    EXPECT_EQ(UgmHint(h.negative, h.positive, h.stringKnown, h.expected, h.expected / 10), h.hint)
        << h.negative << " " << h.positive << " " << h.expected;
}

TEST_F(RemComTest, AGroundMonitorsReplyFillsTheMonitor) {
  ASSERT_NE(CreateBatteryString(1, 4, 12), kNoRow);
  ptrVtlBatStringObjects[Row(ptrVtlBatStringIndex, 1)].usVtlBatStringVoltage = 2400;
  ASSERT_NE(CreateUGM(141, "UGM"), kNoRow);
  gn5sim::RemoteModule& ugm = Module(ModuleType::ugm, 1);
  // Voltages a count gives exactly (2.904 tenths a count from -146.9 V).
  ugm.negative = -1199;
  // Together with the negative side this measures 2399 against the string's 2400, well within the
  // tolerance of 240.
  ugm.positive = 1200;
  ugm.reference = 0;
  UgmPoll(1);
  const VtlRaUgmTableDefinations& m = Ugm(141);
  EXPECT_EQ(m.sVtlRaUgmNegativeBatteryVoltage, -1199);
  EXPECT_EQ(m.sVtlRaUgmPositiveBatteryVoltage, 1200);
  EXPECT_EQ(m.sVtlRaUgmV3Voltage, 0);
  EXPECT_EQ(m.sVtlRaUgmReferenceError, 0);
  // Half of the difference of 1 is cut to 0 in whole numbers, which leaves just the -16.
  EXPECT_EQ(m.sVtlRaUgmCommonModeVoltage, -16);  // (1200 - 1199) / 2 - 16
  EXPECT_EQ(m.sVtlRaUgmDifferentialVoltage, -32);
  // Alarm value 1 means no trouble and 2 means trouble; it changes together with the hint.
  EXPECT_EQ(m.usVtlRaUgmTroubleAlarm, 1);
  EXPECT_EQ(m.usVtlRaUgmTroubleHints, 0);
  EXPECT_EQ(Unit(141).sVtlRaUnitTemperature, 25);
  EXPECT_EQ(Unit(141).usVtlRaUnitAcVoltage, 120);

  // A string voltage off by more than a tenth: hint 11, the derived voltages kept.
  ugm.positive = 901;  // 210.0 V measured against 240.0 V
  Wait(1000);
  UgmPoll(1);
  EXPECT_EQ(Ugm(141).usVtlRaUgmTroubleHints, 11);
  EXPECT_EQ(Ugm(141).usVtlRaUgmTroubleAlarm, 2);
  // Computed anew, the common mode voltage would be (901 - 1199) / 2 - 16 = -165. The old -16
  // shows that a poll with this hint leaves the derived voltages untouched.
  EXPECT_EQ(Ugm(141).sVtlRaUgmCommonModeVoltage, -16);
  EXPECT_EQ(Ugm(141).sVtlRaUgmDifferentialVoltage, -32);

  // Bound to a virtual string of 210.0 V, the same voltages are fine, until the binding is cleared.
  Ugm(141).cVtlRaUgmVirtualString = 1;
  // While the binding is set, this voltage takes the place of the physical string's 2400 as the
  // expected one, and 901 + 1199 = 2100 matches it.
  Ugm(141).sVtlRaUgmVirtualStringVoltage = 2100;
  Wait(1000);
  UgmPoll(1);
  EXPECT_EQ(Ugm(141).usVtlRaUgmTroubleHints, 0);
  // The flag is a request that the next poll carries out: it drops the binding and its voltage,
  // resets the flag itself, and in the same poll compares with the physical string again, so hint
  // 11 is back at once.
  Ugm(141).cClearVirtualStringData = 1;
  Wait(1000);
  UgmPoll(1);
  EXPECT_EQ(Ugm(141).cVtlRaUgmVirtualString, 0);
  EXPECT_EQ(Ugm(141).sVtlRaUgmVirtualStringVoltage, 0);
  EXPECT_EQ(Ugm(141).cClearVirtualStringData, 0);
  EXPECT_EQ(Ugm(141).usVtlRaUgmTroubleHints, 11);
}

// ------------------------------------------------------------ communications failure

struct Failure {
  const char* kind;
  ModuleType type;
  uint16_t entity;
  std::function<void()> create;
  std::function<void()> poll;
  // The wait before each poll; with less the poller would find the module not due and count
  // nothing.
  uint32_t intervalMs;
  int errorsToFail;
};

class CommunicationsFailureTest : public RemComTest, public testing::WithParamInterface<Failure> {};

// Communication status 1 is answering and 2 is failed. The test starts from a good poll so that
// the run of errors begins at zero.
TEST_P(CommunicationsFailureTest, FailsAfterItsKindsErrorsInARowAndRecoversWithOneGoodPoll) {
  const Failure& f = GetParam();
  ASSERT_NE(CreateBatteryString(1, 4, 12), kNoRow);
  f.create();
  Wait(f.intervalMs);
  f.poll();
  ASSERT_EQ(Status(f.entity).vtlEntityComStatus, 1) << f.kind;
  Module(f.type, 1).faults.silent = true;
  for (int e = 1; e <= f.errorsToFail; ++e) {
    Wait(f.intervalMs);
    f.poll();
    // The status must hold at 1 through every error but the last, so failing one poll early is
    // caught as well as failing late.
    EXPECT_EQ(Status(f.entity).vtlEntityComStatus, e == f.errorsToFail ? 2 : 1) << f.kind << " error " << e;
  }
  EXPECT_EQ(Unit(f.entity).uiVtlRaUnitErrors, static_cast<uint32_t>(f.errorsToFail));
  EXPECT_EQ(cvm().totalRemErrors, static_cast<uint32_t>(f.errorsToFail));
  Wait(f.intervalMs);
  f.poll();
  // The run of errors stops at the limit while polling goes on, which is what lets a single good
  // reply bring the module back.
  EXPECT_EQ(Status(f.entity).sequentialErrors, f.errorsToFail) << "no more counted once failed";
  Module(f.type, 1).faults.silent = false;
  Wait(f.intervalMs);
  f.poll();
  EXPECT_EQ(Status(f.entity).vtlEntityComStatus, 1) << f.kind;
  EXPECT_EQ(Status(f.entity).sequentialErrors, 0);
}

// With their intervals the limits come to about five seconds of silence for input modules and
// ground monitors, three for relay outputs and twelve for current sensors.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CommunicationsFailureTest,
    testing::Values(Failure{"input", ModuleType::rim, 111, [] { CreateRIM(111, 6, "RIM"); }, [] { RimPoll(1); }, 1000, 5},
                    Failure{"ground", ModuleType::ugm, 141, [] { CreateUGM(141, "UGM"); }, [] { UgmPoll(1); }, 1000, 5},
                    Failure{"output", ModuleType::rom, 121, [] { CreateROM(121, 4, "ROM"); }, [] { RomPoll(1); }, 1000, 3},
                    Failure{"current", ModuleType::fcs, 131, [] { CreateFCS(131, "FCS"); }, [] { FcsPoll(1); }, 4000,
                            3}),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.kind); });

// Module n of each kind answers on its port at its address: input and output
// modules 1 to 4 on port 1, 5 to 8 on port 2 from address 1; ground monitors
// 1 to 3 on port 1, 4 to 6 on port 2; float current sensors 1 to 6 on port 1.
struct Place {
  const char* name;
  ModuleType type;
  int n;
  uint16_t entity;
  std::function<void()> create;
  std::function<void()> poll;
  uint32_t intervalMs;
  // The address on the module's own port, which starts again at 1 on port 2: input module 5 is
  // address 1 there.
  uint8_t address;
};

class PlacementTest : public RemComTest, public testing::WithParamInterface<Place> {};

TEST_P(PlacementTest, EachModuleAnswersAtItsPortAndAddress) {
  const Place& p = GetParam();
  p.create();
  Module(p.type, p.n);
  Wait(p.intervalMs);
  p.poll();
  EXPECT_EQ(Unit(p.entity).uiVtlRaUnitPolls, 1u);
  EXPECT_EQ(Unit(p.entity).uiVtlRaUnitErrors, 0u);
  EXPECT_EQ(Status(p.entity).vtlEntityComStatus, 1);
  const std::vector<std::string> heard = HeardFrames();
  // Exactly one frame, so the poll neither retried nor tried a second address.
  ASSERT_EQ(heard.size(), 1u);
  char address[4];
  std::snprintf(address, sizeof address, "%02X", p.address);
  // Each byte takes three characters in the text, so position 9 is the fourth byte of the frame,
  // the address.
  EXPECT_EQ(heard[0].substr(9, 2), address) << heard[0];
}

// The cases sit at the ends of each port's range, where a wrong split shows: input module 4 is the
// last on port 1 and 5 the first on port 2.
INSTANTIATE_TEST_SUITE_P(
    Modules, PlacementTest,
    testing::Values(
        Place{"InputFour", ModuleType::rim, 4, 114, [] { CreateRIM(114, 6, "RIM"); }, [] { RimPoll(4); }, 1000, 4},
        Place{"InputFive", ModuleType::rim, 5, 115, [] { CreateRIM(115, 6, "RIM"); }, [] { RimPoll(5); }, 1000, 1},
        Place{"OutputFour", ModuleType::rom, 4, 124, [] { CreateROM(124, 4, "ROM"); }, [] { RomPoll(4); }, 1000, 4},
        Place{"OutputEight", ModuleType::rom, 8, 128, [] { CreateROM(128, 4, "ROM"); }, [] { RomPoll(8); }, 1000, 4},
        Place{"GroundThree", ModuleType::ugm, 3, 143, [] { CreateUGM(143, "UGM"); }, [] { UgmPoll(3); }, 1000, 3},
        Place{"GroundFour", ModuleType::ugm, 4, 144, [] { CreateUGM(144, "UGM"); }, [] { UgmPoll(4); }, 1000, 1},
        Place{"CurrentSix", ModuleType::fcs, 6, 136, [] { CreateFCS(136, "FCS"); }, [] { FcsPoll(6); }, 4000, 6}),
    [](const testing::TestParamInfo<Place>& info) { return std::string(info.param.name); });

TEST_F(RemComTest, AFailedPollLightsThePortsErrorColour) {
  ASSERT_NE(CreateRIM(111, 6, "RIM"), kNoRow);
  Module(ModuleType::rim, 1).faults.silent = true;
  // Both low bits start set, so the test passes only if the failed poll clears the second one and
  // does not merely set the first.
  cvm().SPIoutData[1] = 0x000F;
  RimPoll(1);
  EXPECT_EQ(static_cast<uint16_t>(cvm().SPIoutData[1]) & 0x3, 0x1);  // red lit, green dark
}

TEST_F(RemComTest, PollAndErrorCountersSaturateAlike) {
  ASSERT_NE(CreateRIM(111, 6, "RIM"), kNoRow);
  // A module's own counters stop at 24 bits, the totals further down at 32. The silent module
  // makes the same poll push both the poll and the error counter.
  Unit(111).uiVtlRaUnitPolls = 0xFFFFFF;
  Unit(111).uiVtlRaUnitErrors = 0xFFFFFF;
  Module(ModuleType::rim, 1).faults.silent = true;
  RimPoll(1);
  EXPECT_EQ(Unit(111).uiVtlRaUnitPolls, 0xFFFFFFu);
  EXPECT_EQ(Unit(111).uiVtlRaUnitErrors, 0xFFFFFFu);
  cvm().totalRemPolls = cvm().totalRemErrors = 0xFFFFFFFF;
  // Without this wait the second poll would not take place, and the totals would stay at their
  // limit without having been tried.
  Wait(1000);
  RimPoll(1);
  EXPECT_EQ(cvm().totalRemPolls, 0xFFFFFFFFu);
  EXPECT_EQ(cvm().totalRemErrors, 0xFFFFFFFFu);
}

TEST_F(RemComTest, EnablingAnActiveInputModuleChangesNothing) {
  ASSERT_NE(CreateRIM(111, 6, "RIM"), kNoRow);
  // Asking for the state a module is already in is reported with its own code and not as success;
  // only a real change returns 0.
  EXPECT_EQ(EnableRIM(111), kAlreadyInState);
  EXPECT_EQ(DisableRIM(111), 0);
  EXPECT_EQ(DisableRIM(111), kAlreadyInState);
  EXPECT_EQ(EnableRIM(111), 0);
  // Disabling and enabling again leaves the module's row in the entity table.
  EXPECT_NE(Row(ptrEntPhysicalTableIndex, 111), kNoRow);
}

}  // namespace

namespace {

TEST(HumidityTest, TheSensorsCurveHoldsOverEveryCount) {
  struct Case {
    uint16_t count, percent;
  };
  // 0 and 0xFFFF: no sensor; the curve's low and high ends read 0.
  const Case cases[] = {{0, 32100}, {0xFFFF, 32100}, {50, 0}, {1000, 33}, {7232, 142}, {46341, 0}, {65534, 0}};
  // 46341 is the first count whose square, 2147488281, no longer fits a signed 32-bit integer, and
  // 65534 is the highest count that is still a reading; both must give 0 and not a wrapped value.
  for (const Case& c : cases) EXPECT_EQ(HumidityFromCount(c.count), c.percent) << c.count;
}

}  // namespace
