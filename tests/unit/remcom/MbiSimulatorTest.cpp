// The Modbus interface scheduler over the real R-Bus link against the
// simulated modules and packs of the board model: discovery of the module,
// a Narada pack at address 3 and a Delta pack at 5 through both sweeps, the
// make switch and their data cycles, failure and recovery of the module and
// of a pack, and the mended faults as the hardware shows them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CommonMemory.h"
#include "MbiFixture.h"
#include "ModbusInterface.h"

namespace {

using gn5sim::BatteryPack;
using gn5sim::ModuleType;
using gn5sim::PackBackend;
using gn5sim::PackMake;
using mbitest::MbiStoreTest;
using remcomtest::Draws;

constexpr uint16_t kNarada = 801, kDelta = 901;  // module 1, packs 3 and 5

class MbiSimulatorTest : public MbiStoreTest {
 protected:
  void SetUp() override {
    MbiStoreTest::SetUp();
    if (IsSkipped()) return;
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 1;
    mbi_ = Module(ModuleType::mbi, 1).mbi.get();
  }
  // The module answers the probe and is created.
  void Discover() {
    Draws::next = 0x7FFFFFFF;
    Step(1);
    Draws::next = Draws::kNone;
    ASSERT_NE(Row(ptrEntPhysicalTableIndex, 151), kNoRow);
  }
  // Both packs identified and read once.
  void ReadBoth() {
    Discover();
    ASSERT_GT(
        StepUntil(
            1, [&] { return HasString(kNarada) && PackString(kNarada).cVtlBatVirtualStringSerialNumber[0] != 0; }, 120),
        0);
    ASSERT_GT(StepUntil(
                  1, [&] { return HasString(kDelta) && PackString(kDelta).usVtlBatVirtualStringVoltage != 0; }, 160),
              0);
  }
  // "<control>/<config>" of the commands the module heard since the last call.
  std::string Heard() {
    std::string text;
    for (const gn5sim::MbiCommand& c : mbi_->Commands())
      text += (text.empty() ? "" : " ") + std::to_string(c.control) + "/" + std::to_string(c.config);
    mbi_->ClearCommands();
    return text;
  }
  BatteryPack& AddNarada() {
    BatteryPack& p = mbi_->AddPack(3, PackMake::narada);
    p.values.cellMillivolts[0] = 3412;
    p.values.milliamps = -12300;
    p.values.stateOfCharge = 87;
    p.values.celsiusTenths[0] = 250;
    p.values.model = "NPFC48100";
    p.values.serial = "NA-0042";
    return p;
  }
  BatteryPack& AddDelta(PackBackend backend = PackBackend::model) {
    BatteryPack& p = mbi_->AddPack(5, PackMake::delta, backend);
    p.values.cellMillivolts[15] = 3298;
    p.values.milliamps = -10000;
    p.values.stateOfCharge = 64;
    p.values.celsiusTenths[3] = 250;
    p.values.serial = "DELTA-SERIAL-0000042";
    return p;
  }
  gn5sim::ModbusInterface* mbi_ = nullptr;
};

TEST_F(MbiSimulatorTest, TheFirstModuleToAnswerSwitchesTheSiteToSplitStrings) {
  Step(1);
  EXPECT_TRUE(HeardFrames().empty()) << "no probe on a draw of one in four";
  const uint16_t updates = ptrVtlBatAgentObjects->usVtlBatUpdateRequired;
  Discover();
  EXPECT_EQ(HeardFrames().back(), "AA 07 05 01 00 00 01 0C 55") << "the probe: type 5, control and aux 0";
  EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings, 3);
  EXPECT_NE(ptrVtlBatAgentObjects->usVtlBatUpdateRequired, updates);
  EXPECT_EQ(Unit(151).ucVtlRaUnitDeviceAddress, 1);
  EXPECT_EQ(Unit(151).ucVtlRaUnitDeviceDiscoveryType, 1);
}

TEST_F(MbiSimulatorTest, NaradaAtThreeAndDeltaAtFiveAreFoundAndRead) {
  AddNarada();
  AddDelta();
  Discover();
  mbi_->ClearCommands();
  // The Narada sweep: two absent addresses, then pack 3.
  ASSERT_EQ(StepUntil(
                1, [&] { return Pack(1, 3).ucVtlRaMbiDeviceType == kMakeNarada; }, 40),
            11);
  EXPECT_EQ(Heard(), "1/0 4/1 4/1 4/1 1/0 4/1 4/1 4/1 1/0 4/1 2/0");
  EXPECT_EQ(Pack(1, 5).ucVtlRaMbiDeviceType, kMakeUnknown);
  // The sweep wraps, the Narada pack is read, the next sweep tries Delta.
  ASSERT_GT(StepUntil(
                1, [&] { return Unit(151).ucVtlRaUnitDeviceDiscoveryType == kMakeDelta; }, 60),
            0);
  ASSERT_GT(StepUntil(
                1, [&] { return Pack(1, 5).ucVtlRaMbiDeviceType == kMakeDelta; }, 60),
            0);
  EXPECT_EQ(Unit(151).ucVtlRaUnitDeviceDiscoveryAddress, 6);
  mbi_->ClearCommands();
  ASSERT_GT(StepUntil(
                1, [&] { return Unit(151).ucVtlRaUnitDeviceAddress == 5; }, 60),
            0);
  Heard();
  ASSERT_EQ(StepUntil(
                1, [&] { return Unit(151).ucVtlRaUnitDeviceAddress != 5; }, 40),
            12);
  EXPECT_EQ(Heard(), "1/1 4/1 2/1 1/1 4/1 2/1 1/1 4/1 2/1 1/1 4/1 2/1");

  const VtlBatVirtualStringDefinations& narada = PackString(kNarada);
  EXPECT_EQ(Cell(kNarada, 1).usVtlBatJarVoltageHiRes, 3412);
  EXPECT_EQ(Cell(kNarada, 1).usVtlBatJarVoltage, 341);
  EXPECT_EQ(Cell(kNarada, 1).sVtlBatJarTemperature, 25);
  EXPECT_EQ(narada.sVtlBatVirtualStringCurrent, -12300);
  EXPECT_EQ(narada.sVtlBatVirtualStringDischargeCurrent, 12);
  EXPECT_EQ(narada.usVtlBatVirtualStringStateOfCharge, 87);
  EXPECT_STREQ(narada.cVtlBatVirtualStringBatteryModel, "NPFC48100");
  EXPECT_STREQ(narada.cVtlBatVirtualStringSerialNumber, "NA-0042");
  EXPECT_STREQ(narada.cVtlBatVirtualStringSoftwareVersion, "V1.2");
  EXPECT_STREQ(narada.cVtlBatVirtualStringHardwareVersion, "V1.0.3.0.7");
  EXPECT_EQ(narada.usVtlBatVirtualStringSensorComStatus, 1);

  const VtlBatVirtualStringDefinations& delta = PackString(kDelta);
  EXPECT_EQ(Cell(kDelta, 16).usVtlBatJarVoltageHiRes, 3298);
  EXPECT_EQ(Cell(kDelta, 13).sVtlBatJarTemperature, 25);
  EXPECT_EQ(delta.sVtlBatVirtualStringCurrent, -10000);
  EXPECT_EQ(delta.sVtlBatVirtualStringDischargeCurrent, 10);
  EXPECT_EQ(delta.usVtlBatVirtualStringStateOfCharge, 64);
  EXPECT_STREQ(delta.cVtlBatVirtualStringSerialNumber, "DELTA-SERIAL-0000042");
  EXPECT_EQ(delta.uiVtlBatVirtualStringBatteryManufactureDate, 1686830400u);
  EXPECT_EQ(Pack(1, 5).usVtlRaMbiDeviceComStatus, 1);
  // The cells are jars of the parent strings in the store.
  EXPECT_EQ(ptrVtlBatBatteryObjects[Row(ptrVtlBatBatteryIndex, 9, 16)].usVtlBatJarVoltageHiRes, 3298);
  EXPECT_STREQ(ptrVtlBatBatteryObjects[Row(ptrVtlBatBatteryIndex, 9, 16)].cVtlBatJarName,
               "Delta Battery Pack 5, Unit 16");
  EXPECT_EQ(Unit(151).uiVtlRaUnitErrors, 0u) << "every exchange answered";
}

TEST_F(MbiSimulatorTest, ASilentModuleFailsOnItsFifthExchangeAndTheRecoveryProbeRestoresIt) {
  AddNarada();
  AddDelta();
  ReadBoth();
  Module(ModuleType::mbi, 1).faults.silent = true;
  for (int n = 1; n <= 5; ++n) {
    Step(1);
    EXPECT_EQ(Status(151).vtlEntityComStatus, n < 5 ? 1 : 2) << n;
  }
  mbi_->ClearCommands();
  Module(ModuleType::mbi, 1).faults.silent = false;
  Step(1);
  EXPECT_EQ(Heard(), "3/1") << "the recovery probe";
  EXPECT_EQ(Status(151).vtlEntityComStatus, 1);
  Step(1);
  EXPECT_NE(Heard(), "3/1") << "pack traffic again";
}

TEST_F(MbiSimulatorTest, APackFailsAfterFourPackErrorsAndComesBack) {
  AddNarada();
  AddDelta();
  ReadBoth();
  mbi_->faultFlags = 0x08;  // no pack answers any request
  ASSERT_GT(StepUntil(
                1, [&] { return Pack(1, 3).usVtlRaMbiDeviceComStatus == 2; }, 200),
            0);
  EXPECT_EQ(Pack(1, 3).usVtlRaMbiDeviceSequentialErrors, 4);
  EXPECT_EQ(PackString(kNarada).usVtlBatVirtualStringSensorComStatus, 2);
  EXPECT_EQ(Unit(151).ucVtlRaSummaryAlarmStatus & 0x10, 0x10);
  EXPECT_EQ(Status(151).vtlEntityComStatus, 1) << "the module itself answers";
  mbi_->faultFlags = 0;
  ASSERT_GT(StepUntil(
                1, [&] { return Pack(1, 3).usVtlRaMbiDeviceComStatus == 1; }, 200),
            0);
  EXPECT_EQ(PackString(kNarada).usVtlBatVirtualStringSensorComStatus, 1);
}

TEST_F(MbiSimulatorTest, AModuleThatNeverRaisesAFlagReleasesThePackAfterTenPolls) {
  AddNarada();
  AddDelta();
  ReadBoth();
  ASSERT_GT(
      StepUntil(
          1, [&] { return Unit(151).ucVtlRaUnitDeviceAddress == 3 && Pack(1, 3).ucVtlRaMbiDeviceState == 3; }, 100),
      0);
  mbi_->neverReady = true;
  Heard();
  Step(1, kMostFlaglessStatusAnswers);
  EXPECT_EQ(Heard(), "4/0 4/0 4/0 4/0 4/0 4/0 4/0 4/0 4/0 4/0");
  EXPECT_EQ(Pack(1, 3).ucVtlRaMbiDeviceState, 1);
  EXPECT_EQ(Unit(151).ucVtlRaUnitDeviceAddress, 5);
}

TEST_F(MbiSimulatorTest, ANaradaPackAnsweringFromAnotherServerIsNotIdentified) {
  AddNarada().answerFrom = 44;
  Discover();
  ASSERT_GT(StepUntil(
                1, [&] { return Unit(151).ucVtlRaUnitDeviceDiscovery == 0; }, 60),
            0);
  EXPECT_EQ(Pack(1, 3).ucVtlRaMbiDeviceType, kMakeUnknown);
  EXPECT_FALSE(HasString(kNarada));
}

TEST_F(MbiSimulatorTest, ANaradaPackClaimingTwentyCellsAndLongVersionBytesStaysInItsFields) {
  BatteryPack& p = AddNarada();
  p.values.cells = 20;
  for (int i = 0; i < 5; ++i) p.values.hardware[i] = static_cast<uint8_t>(200 + i);
  Discover();
  ASSERT_GT(
      StepUntil(
          1, [&] { return HasString(kNarada) && PackString(kNarada).cVtlBatVirtualStringSerialNumber[0] != 0; }, 120),
      0);
  EXPECT_EQ(PackString(kNarada).usVtlBatVirtualStringJars, 16);
  EXPECT_STREQ(PackString(kNarada).cVtlBatVirtualStringHardwareVersion, "V200.201.202.20");
  EXPECT_STREQ(PackString(kNarada).cVtlBatVirtualStringSerialNumber, "NA-0042");
}

TEST_F(MbiSimulatorTest, ADeltaPackServedByLibmodbusIsRead) {
  AddDelta(PackBackend::libmodbus);
  Discover();
  ASSERT_GT(StepUntil(
                1, [&] { return HasString(kDelta) && PackString(kDelta).usVtlBatVirtualStringVoltage != 0; }, 160),
            0)
      << mbi_->LastRefusal();
  EXPECT_EQ(Cell(kDelta, 16).usVtlBatJarVoltageHiRes, 3298);
  EXPECT_EQ(PackString(kDelta).sVtlBatVirtualStringCurrent, -10000);
  EXPECT_STREQ(PackString(kDelta).cVtlBatVirtualStringSerialNumber, "DELTA-SERIAL-0000042");
}

}  // namespace

namespace {

// ------------------------------------------------------------ refused answers

// An answer that fails its check stores nothing and counts against the
// pack; a pack whose every answer is refused fails.
struct Refusal {
  const char* name;
  std::function<void(gn5sim::ModbusInterface&, BatteryPack&)> fault;
  bool naradaFails, deltaFails;  // every answer refused: the pack reaches status 2
};

struct RefusalCase {
  PackMake make;
  Refusal refusal;
};

class RefusedAnswerTest : public MbiSimulatorTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedAnswerTest, StoresNothingAndCountsAgainstThePack) {
  const RefusalCase& c = GetParam();
  BatteryPack& pack = c.make == PackMake::narada ? AddNarada() : AddDelta();
  const uint16_t v = c.make == PackMake::narada ? kNarada : kDelta;
  const uint8_t address = c.make == PackMake::narada ? 3 : 5;
  ASSERT_NO_FATAL_FAILURE(Discover());
  ASSERT_GT(StepUntil(
                1, [&] { return HasString(v) && PackString(v).usVtlBatVirtualStringVoltage != 0 &&
                                PackString(v).cVtlBatVirtualStringSerialNumber[0] != 0; },
                200),
            0);
  // What a refused answer would overwrite.
  VtlBatVirtualStringDefinations& s = PackString(v);
  s.usVtlBatVirtualStringVoltage = 1234;
  s.sVtlBatVirtualStringCurrent = 4321;
  s.usVtlBatVirtualStringStateOfCharge = 77;
  s.usVtlBatVirtualStringJars = 15;
  std::snprintf(s.cVtlBatVirtualStringSerialNumber, sizeof s.cVtlBatVirtualStringSerialNumber, "KEPT");
  std::snprintf(s.cVtlBatVirtualStringBatteryModel, sizeof s.cVtlBatVirtualStringBatteryModel, "KEPT");
  Cell(v, 1).usVtlBatJarVoltageHiRes = 1111;
  Cell(v, 1).sVtlBatJarTemperature = 11;
  const uint32_t errors = Pack(1, address).uiVtlRaMbiDeviceErrors;
  c.refusal.fault(*mbi_, pack);
  const bool fails = c.make == PackMake::narada ? c.refusal.naradaFails : c.refusal.deltaFails;
  if (fails) {
    EXPECT_GT(StepUntil(1, [&] { return Pack(1, address).usVtlRaMbiDeviceComStatus == 2; }, 80), 0) << c.refusal.name;
    EXPECT_EQ(s.usVtlBatVirtualStringSensorComStatus, 2);
  } else {
    Step(1, 80);
  }
  EXPECT_GT(Pack(1, address).uiVtlRaMbiDeviceErrors, errors) << c.refusal.name;
  EXPECT_EQ(s.usVtlBatVirtualStringVoltage, 1234) << c.refusal.name;
  EXPECT_EQ(s.sVtlBatVirtualStringCurrent, 4321) << c.refusal.name;
  EXPECT_EQ(s.usVtlBatVirtualStringStateOfCharge, 77) << c.refusal.name;
  EXPECT_EQ(s.usVtlBatVirtualStringJars, 15) << c.refusal.name;
  if (fails) {
    EXPECT_STREQ(s.cVtlBatVirtualStringSerialNumber, "KEPT") << c.refusal.name;
    EXPECT_STREQ(s.cVtlBatVirtualStringBatteryModel, "KEPT") << c.refusal.name;
  }
  EXPECT_EQ(Cell(v, 1).usVtlBatJarVoltageHiRes, 1111) << c.refusal.name;
  EXPECT_EQ(Cell(v, 1).sVtlBatJarTemperature, 11) << c.refusal.name;
  EXPECT_EQ(Status(151).vtlEntityComStatus, 1) << "the module itself answers";
}

std::vector<RefusalCase> RefusalCases() {
  const Refusal refusals[] = {
      {"a flipped bit under the old CRC", [](gn5sim::ModbusInterface& m, BatteryPack&) { m.flipAt = 6; }, true, true},
      {"a flipped bit in the server address", [](gn5sim::ModbusInterface& m, BatteryPack&) { m.flipAt = 1; }, true,
       true},
      // A Narada pack's server-id answer is no read: it still passes.
      {"fewer registers than asked", [](gn5sim::ModbusInterface&, BatteryPack& p) { p.registersAtMost = 8; }, false,
       true},
      {"an exception to every request", [](gn5sim::ModbusInterface&, BatteryPack& p) { p.exception = 4; }, true, true},
      // The answer to the request before: Delta's temperature read then
      // gets the cell voltages' answer of the same size, which passes every
      // check of the frame but reads no sensor within the temperatures'
      // range; it is refused like every other answer.
      {"the answer to another request", [](gn5sim::ModbusInterface& m, BatteryPack&) { m.oneBehind = true; }, true,
       true},
  };
  std::vector<RefusalCase> cases;
  for (PackMake make : {PackMake::narada, PackMake::delta})
    for (const Refusal& r : refusals) cases.push_back({make, r});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, RefusedAnswerTest, testing::ValuesIn(RefusalCases()),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(gn5sim::MakeName(info.param.make)) + std::to_string(info.index % 5);
                         });

// A module one answer behind, long after start: a Delta pack served after
// another pack gets, for its temperature read, the answer to its cell read,
// of the same function and size, and then never a good answer. It fails in
// its first turn and stores nothing of the stale answers.
TEST_F(MbiSimulatorTest, ADeltaPackBehindAModuleOneAnswerBehindFailsAndStoresNothing) {
  AddNarada();
  AddDelta();
  ASSERT_NO_FATAL_FAILURE(ReadBoth());
  SetStartSweepsDone(1);
  ASSERT_GT(StepUntil(1, [&] { return Pack(1, 5).usVtlRaMbiDeviceComStatus == 1; }, 60), 0);
  for (uint16_t cell : {1, 2, 5}) Cell(kDelta, cell).sVtlBatJarTemperature = 11;
  Cell(kDelta, 1).usVtlBatJarVoltageHiRes = 1111;
  mbi_->oneBehind = true;
  const int steps = StepUntil(1, [&] { return Pack(1, 5).usVtlRaMbiDeviceComStatus == 2; }, 120);
  EXPECT_GT(steps, 0) << "the Delta pack goes on counting as answering";
  EXPECT_EQ(PackString(kDelta).usVtlBatVirtualStringSensorComStatus, 2);
  for (uint16_t cell : {1, 2, 5}) EXPECT_EQ(Cell(kDelta, cell).sVtlBatJarTemperature, 11) << "cell " << cell;
  EXPECT_EQ(Cell(kDelta, 1).usVtlBatJarVoltageHiRes, 1111);
}

// A Delta pack's temperature answer is refused only when none of its four
// sensors reads within 0 to 124 C: a sensor out of range is just not
// stored; four of them make the answer a failed one, which stores nothing,
// while the pack's other answers keep it communicating.
struct Sensors {
  const char* name;
  int16_t tenths[4];
  int16_t cell1, cell5;  // temperatures stored after a turn (11: kept)
  bool refused;
};

class DeltaSensorsTest : public MbiSimulatorTest, public testing::WithParamInterface<Sensors> {};

TEST_P(DeltaSensorsTest, OnlyAnAnswerWithoutAnySensorInRangeIsRefused) {
  BatteryPack& pack = AddDelta();
  ASSERT_NO_FATAL_FAILURE(Discover());
  ASSERT_GT(StepUntil(1, [&] { return HasString(kDelta) && PackString(kDelta).usVtlBatVirtualStringVoltage != 0; }, 200),
            0);
  std::copy(std::begin(GetParam().tenths), std::end(GetParam().tenths), pack.values.celsiusTenths);
  for (uint16_t cell : {1, 2, 5}) Cell(kDelta, cell).sVtlBatJarTemperature = 11;
  const uint32_t errors = Pack(1, 5).uiVtlRaMbiDeviceErrors;
  // Two turns of twelve exchanges and the tries at empty addresses.
  Step(1, 40);
  EXPECT_EQ(Cell(kDelta, 1).sVtlBatJarTemperature, GetParam().cell1);
  EXPECT_EQ(Cell(kDelta, 5).sVtlBatJarTemperature, GetParam().cell5);
  EXPECT_EQ(Cell(kDelta, 2).sVtlBatJarTemperature, GetParam().refused ? 11 : 32100) << "a cell without a sensor";
  if (GetParam().refused)
    EXPECT_GT(Pack(1, 5).uiVtlRaMbiDeviceErrors, errors);
  else
    EXPECT_EQ(Pack(1, 5).uiVtlRaMbiDeviceErrors, errors);
  EXPECT_EQ(Pack(1, 5).usVtlRaMbiDeviceComStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(Readings, DeltaSensorsTest,
                         testing::Values(Sensors{"AllInRange", {250, 300, 0, 1240}, 25, 30, false},
                                         Sensors{"OneBelowZero", {-100, 300, 200, 200}, 11, 30, false},
                                         Sensors{"AllOutOfRange", {-100, 1250, -10, 32000}, 11, 11, true}),
                         [](const testing::TestParamInfo<Sensors>& info) { return info.param.name; });

// ------------------------------------------------------------ failed packs

TEST_F(MbiSimulatorTest, ASilentPackShowsItWithinAFewOfItsTurns) {
  BatteryPack& pack = AddNarada();
  Discover();
  ASSERT_GT(StepUntil(1, [&] { return Pack(1, 3).usVtlRaMbiDeviceComStatus == 1; }, 120), 0);
  SetStartSweepsDone(1);  // long after start
  pack.silent = true;
  // Four turns of two exchanges, each followed by one try at an empty address.
  const int steps = StepUntil(1, [&] { return Pack(1, 3).usVtlRaMbiDeviceComStatus == 2; }, 200);
  EXPECT_GT(steps, 0);
  EXPECT_LE(steps, 30);
  EXPECT_EQ(PackString(kNarada).usVtlBatVirtualStringSensorComStatus, 2);
}

TEST_F(MbiSimulatorTest, APackReplacedByOneOfTheOtherMakeIsFound) {
  AddNarada();
  Discover();
  ASSERT_GT(StepUntil(1, [&] { return HasString(kNarada) && PackString(kNarada).cVtlBatVirtualStringSerialNumber[0]; },
                      120),
            0);
  BatteryPack& delta = mbi_->AddPack(3, PackMake::delta);  // the same address, the other make
  delta.values.serial = "DELTA-AT-THREE";
  ASSERT_GT(StepUntil(1, [&] { return Pack(1, 3).ucVtlRaMbiDeviceType == kMakeDelta; }, 300), 0);
  ASSERT_GT(StepUntil(1, [&] { return Pack(1, 3).usVtlRaMbiDeviceComStatus == 1; }, 60), 0);
  EXPECT_STREQ(PackString(kNarada).cVtlBatVirtualStringSerialNumber, "DELTA-AT-THREE");
  EXPECT_STREQ(PackString(kNarada).cVtlBatVirtualStringBatteryManuf, "Delta");
  EXPECT_STREQ(Pack(1, 3).cVtlRaDeviceName, "Delta Battery Pack 3");
  EXPECT_STREQ(reinterpret_cast<const char*>(PackString(kNarada).ucVtlBatVirtualStringName), "Delta Battery Pack 3");
  EXPECT_STREQ(Cell(kNarada, 16).cVtlBatJarName, "Delta Battery Pack 3, Unit 16");
  EXPECT_EQ(PackString(kNarada).ucVtlBatVirtualStringBatteryPackType, 2);
}

}  // namespace
