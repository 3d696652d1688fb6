// The scheduler of a Modbus interface module against scripted modules and
// packs: the identification sweep of each make, the wrap that switches the
// make, the data cycles of a Narada pack at address 3 and a Delta pack at 5,
// failure and recovery of modules and packs, and the mended faults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CommonMemory.h"
#include "MbiFixture.h"
#include "StringObjects.h"
#include "VirtualStrings.h"

namespace {

using mbitest::FillDelta;
using mbitest::FillNarada;
using mbitest::MbiTest;

class MbiSchedulerTest : public MbiTest {
 protected:
  void SetUp() override {
    MbiTest::SetUp();
    if (IsSkipped()) return;
    CreateModule(1);
  }
  int StepUntil(const std::function<bool()>& done, int most) { return MbiTest::StepUntil(1, done, most); }
  // The commands sent since the last call, "<control>/<config>" each.
  std::string Sent() {
    const std::string text = mbi_.Commands();
    mbi_.sent.clear();
    return text;
  }
  VtlRaUnitTableDefinations& Mbi1() { return Unit(151); }
  // Narada at 3, Delta at 5, both identified (the sweep of each make done).
  void IdentifyBoth() {
    FillNarada(mbi_.Add(1, 3, kMakeNarada));
    FillDelta(mbi_.Add(1, 5, kMakeDelta));
    ASSERT_GT(StepUntil([&] { return Pack(1, 5).ucVtlRaMbiDeviceType == kMakeDelta; }, 200), 0);
    mbi_.sent.clear();
  }
};

TEST_F(MbiSchedulerTest, TheNaradaSweepIdentifiesThePackAtThree) {
  FillNarada(mbi_.Add(1, 3, kMakeNarada));
  // Addresses 1 and 2: a request and three status polls without an answer each.
  EXPECT_EQ(StepUntil([&] { return Pack(1, 3).ucVtlRaMbiDeviceType == kMakeNarada; }, 40), 11);
  EXPECT_EQ(Sent(), "1/0 4/1 4/1 4/1 1/0 4/1 4/1 4/1 1/0 4/1 2/0");
  EXPECT_EQ(Pack(1, 3).ucVtlRaMbiDeviceVstringsCreated, 1);
  EXPECT_EQ(Pack(1, 3).usVtlRaMbiDeviceComStatus, 2) << "counted one poll and one error";
  EXPECT_EQ(Pack(1, 3).uiVtlRaMbiDeviceErrors, 1u);
  EXPECT_TRUE(HasString(801));
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceDiscoveryAddress, 4);
  EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings, 3);
}

TEST_F(MbiSchedulerTest, ASweepWrapsPausesServesThePackAndSwitchesTheMake) {
  FillNarada(mbi_.Add(1, 3, kMakeNarada));
  FillDelta(mbi_.Add(1, 5, kMakeDelta));
  // 2 x 4 + 3 + 5 x 4 steps: the whole Narada sweep, then it pauses.
  EXPECT_EQ(StepUntil([&] { return Mbi1().ucVtlRaUnitDeviceDiscovery == 0; }, 60), 31);
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceDiscoveryAddressFlag, 1);
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceDiscoveryAddress, 1);
  EXPECT_EQ(Pack(1, 5).ucVtlRaMbiDeviceType, kMakeUnknown) << "a Delta pack does not answer Narada requests";
  Sent();
  // The data cursor moves from 1 to 3 (no exchange), then the Narada turn.
  Step(1);
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceAddress, 3);
  EXPECT_EQ(Sent(), "");
  Step(1, 6);
  EXPECT_EQ(Sent(), "1/0 4/0 2/0 1/0 4/0 2/0");
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceDiscovery, 1) << "the data cycle wrapped";
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceDiscoveryType, 1);
  // The next identification step switches to Delta.
  Step(1);
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceDiscoveryType, 2);
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceDiscoveryAddressFlag, 0);
  EXPECT_EQ(mbi_.sent.back().bytes[7], 1) << "Delta's server is the pack address";
  EXPECT_EQ(mbi_.sent.back().config, 1);
  // Addresses 1 (three steps left), 2 and 4, then the Delta pack at 5 answers.
  EXPECT_EQ(StepUntil([&] { return Pack(1, 5).ucVtlRaMbiDeviceType == kMakeDelta; }, 40), 3 + 4 + 4 + 3);
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceDiscoveryAddress, 6);
}

// After the sweeps at start, a pack served keeps its turns: one address is
// tried a round of the data cycle.
TEST_F(MbiSchedulerTest, LaterOneAddressIsTriedARoundAndTheWrapSwitchesTheMake) {
  FillNarada(mbi_.Add(1, 3, kMakeNarada));
  FillDelta(mbi_.Add(1, 5, kMakeDelta));
  SetStartSweepsDone(1);
  EXPECT_EQ(StepUntil([&] { return Pack(1, 3).ucVtlRaMbiDeviceType == kMakeNarada; }, 40), 11);
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceDiscovery, 0) << "paused: the pack found is served first";
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceDiscoveryAddress, 4);
  Sent();
  // The data cursor moves from 1 to 3 (no exchange), then the Narada turn.
  Step(1);
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceAddress, 3);
  EXPECT_EQ(Sent(), "");
  Step(1, 6);
  EXPECT_EQ(Sent(), "1/0 4/0 2/0 1/0 4/0 2/0");
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceDiscovery, 1) << "the data cycle wrapped";
  Step(1, 4);
  EXPECT_EQ(Sent(), "1/0 4/1 4/1 4/1") << "one try, at address 4";
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceDiscoveryAddress, 5);
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceDiscovery, 0);
  Step(1, 6);
  EXPECT_EQ(Sent(), "1/0 4/0 2/0 1/0 4/0 2/0") << "the pack's turn again";
  // Addresses 5 to 8 with Narada, one a round; the wrap past 8 switches the
  // next try to Delta: 1, 2 and 4 are tried (3 is served), 5 answers.
  // Four tries of four steps, each followed by a turn of six.
  EXPECT_EQ(StepUntil([&] { return Mbi1().ucVtlRaUnitDeviceDiscoveryType == kMakeDelta; }, 60), 4 * (4 + 6) + 1);
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceDiscoveryAddressFlag, 0);
  EXPECT_EQ(mbi_.sent.back().bytes[7], 1) << "Delta's server is the pack address";
  EXPECT_EQ(mbi_.sent.back().config, 1);
  EXPECT_GT(StepUntil([&] { return Pack(1, 5).ucVtlRaMbiDeviceType == kMakeDelta; }, 60), 0);
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceDiscoveryAddress, 6);
}

TEST_F(MbiSchedulerTest, TheNaradaTurnStoresItsValuesAndIdentity) {
  IdentifyBoth();
  ASSERT_GT(StepUntil(
                [&] {
                  return Mbi1().ucVtlRaUnitDeviceAddress == 3 && Pack(1, 3).ucVtlRaMbiDeviceState == 1 &&
                         std::string(PackString(801).cVtlBatVirtualStringSerialNumber) == "NAR0001";
                },
                200),
            0);
  const VtlBatVirtualStringDefinations& v = PackString(801);
  // The roll-up after the store sums the cells: 16 x 3.325 V.
  EXPECT_EQ(v.usVtlBatVirtualStringVoltage, 532);
  EXPECT_EQ(v.usVtlBatVirtualStringStateOfCharge, 90);
  EXPECT_EQ(v.usVtlBatVirtualStringStatus, 1);
  EXPECT_STREQ(v.cVtlBatVirtualStringBatteryModel, "NPFC48");
  EXPECT_STREQ(v.cVtlBatVirtualStringSoftwareVersion, "V1.2");
  EXPECT_STREQ(v.cVtlBatVirtualStringHardwareVersion, "V1.0.3.0.7");
  EXPECT_STREQ(reinterpret_cast<const char*>(v.ucVtlBatVirtualStringName), "Narada Battery Pack 3");
  EXPECT_EQ(Cell(801, 7).usVtlBatJarVoltageHiRes, 3325);
  EXPECT_EQ(Cell(801, 5).sVtlBatJarTemperature, 25);
  EXPECT_STREQ(Cell(801, 16).cVtlBatJarName, "Narada Battery Pack 3, Unit 16");
  EXPECT_EQ(Pack(1, 3).usVtlRaMbiDeviceComStatus, 1);
  EXPECT_EQ(v.usVtlBatVirtualStringSensorComStatus, 1);
  // The cells are the parent string's jars 1 to 16: the store shows them there too.
  EXPECT_EQ(ptrVtlBatBatteryObjects[Row(ptrVtlBatBatteryIndex, 8, 7)].usVtlBatJarVoltageHiRes, 3325);
}

TEST_F(MbiSchedulerTest, TheDeltaTurnIsTwelvePassesAndStoresItsFourAnswers) {
  IdentifyBoth();
  ASSERT_GT(StepUntil([&] { return Mbi1().ucVtlRaUnitDeviceAddress == 5; }, 40), 0);
  Sent();
  EXPECT_EQ(StepUntil([&] { return Mbi1().ucVtlRaUnitDeviceAddress != 5; }, 40), 12);
  EXPECT_EQ(Sent(), "1/1 4/1 2/1 1/1 4/1 2/1 1/1 4/1 2/1 1/1 4/1 2/1");
  const VtlBatVirtualStringDefinations& v = PackString(901);
  EXPECT_EQ(v.usVtlBatVirtualStringJars, 16);
  EXPECT_STREQ(v.cVtlBatVirtualStringBatteryModel, "VT48ABCD");
  EXPECT_STREQ(v.cVtlBatVirtualStringBatteryManuf, "Delta");
  EXPECT_EQ(v.uiVtlBatVirtualStringBatteryManufactureDate, 1686830400u);
  EXPECT_EQ(v.usVtlBatVirtualStringVoltage, 51);
  EXPECT_EQ(v.usVtlBatVirtualStringStateOfCharge, 80);
  EXPECT_EQ(v.ucVtlBatVirtualStringStateOfHealth, 99);
  EXPECT_EQ(Cell(901, 16).usVtlBatJarVoltageHiRes, 3300);
  EXPECT_EQ(Cell(901, 13).sVtlBatJarTemperature, 25);
  EXPECT_STREQ(reinterpret_cast<const char*>(v.ucVtlBatVirtualStringName), "Delta Battery Pack 5");
  EXPECT_EQ(Pack(1, 5).usVtlRaMbiDeviceComStatus, 1);
}

TEST_F(MbiSchedulerTest, FiveFailedExchangesFailTheModuleAndTheRecoveryProbeRestoresIt) {
  IdentifyBoth();
  mbi_.failNext.assign(5, kRbusTimeout);
  Step(1, 5);
  EXPECT_EQ(Status(151).vtlEntityComStatus, 2);
  EXPECT_EQ(Mbi1().ucVtlRaSummaryAlarmStatus & 0x10, 0x10);
  Sent();
  mbi_.failNext.assign(2, kRbusTimeout);
  Step(1, 2);
  EXPECT_EQ(Sent(), "3/1 3/1") << "only recovery probes while failed";
  EXPECT_EQ(Status(151).vtlEntityComStatus, 2);
  Step(1);
  EXPECT_EQ(Sent(), "3/1");
  EXPECT_EQ(Status(151).vtlEntityComStatus, 1);
  EXPECT_EQ(Mbi1().ucVtlRaSummaryAlarmStatus, RollupDeviceStatus(1)) << "only its packs' bits";
  Step(1);
  EXPECT_NE(Sent(), "3/1") << "pack traffic again";
}

TEST_F(MbiSchedulerTest, FourPackErrorsFailThePackAndItsStringAndAGoodTurnRestoresThem) {
  IdentifyBoth();
  ASSERT_GT(
      StepUntil([&] { return Mbi1().ucVtlRaUnitDeviceAddress == 3 && Pack(1, 3).ucVtlRaMbiDeviceState == 3; }, 60), 0);
  ASSERT_EQ(Pack(1, 3).usVtlRaMbiDeviceComStatus, 1);
  for (int turn = 1; turn <= 4; ++turn) {
    mbi_.flagsNext.push_back(kMbiPackFault8);
    ASSERT_GT(StepUntil([&] { return Pack(1, 3).ucVtlRaMbiDeviceState == 1; }, 3), 0);
    EXPECT_EQ(Pack(1, 3).usVtlRaMbiDeviceComStatus, turn < 4 ? 1 : 2) << turn;
    ASSERT_GT(
        StepUntil([&] { return Mbi1().ucVtlRaUnitDeviceAddress == 3 && Pack(1, 3).ucVtlRaMbiDeviceState == 3; }, 60),
        0);
  }
  EXPECT_EQ(PackString(801).usVtlBatVirtualStringSensorComStatus, 2);
  EXPECT_EQ(Pack(1, 3).ucVtlRaMBIDeviceSummaryAlarmStatus & 0x10, 0x10);
  EXPECT_EQ(Mbi1().ucVtlRaSummaryAlarmStatus & 0x10, 0x10) << "rolled up into the module";
  Step(1);  // the status poll finds the answer ready
  EXPECT_EQ(Pack(1, 3).usVtlRaMbiDeviceComStatus, 2) << "not before its answer passed the check";
  Step(1);  // the fetch
  EXPECT_EQ(Pack(1, 3).usVtlRaMbiDeviceComStatus, 1);
  EXPECT_EQ(PackString(801).usVtlBatVirtualStringSensorComStatus, 1);
}

TEST_F(MbiSchedulerTest, ADeltaStatusFlagFourEndsTheTurnAtOnce) {
  IdentifyBoth();
  ASSERT_GT(
      StepUntil([&] { return Mbi1().ucVtlRaUnitDeviceAddress == 5 && Pack(1, 5).ucVtlRaMbiDeviceState == 3; }, 60), 0);
  mbi_.flagsNext.push_back(kMbiPackFault4);
  Step(1);
  EXPECT_EQ(Pack(1, 5).ucVtlRaMbiDeviceState, 1);
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceAddress, 3);
}

TEST_F(MbiSchedulerTest, ALinkErrorOnTheDeltaIdentityFetchStartsTheSamePackOver) {
  IdentifyBoth();
  ASSERT_GT(
      StepUntil([&] { return Mbi1().ucVtlRaUnitDeviceAddress == 5 && Pack(1, 5).ucVtlRaMbiDeviceState == 4; }, 60), 0);
  mbi_.failNext.push_back(kRbusTimeout);
  Step(1);
  EXPECT_EQ(Pack(1, 5).ucVtlRaMbiDeviceState, 1);
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceAddress, 5);
}

// A Narada answer lost on the R-Bus is still held by the module: it is
// fetched up to four times before the pack's turn ends.
TEST_F(MbiSchedulerTest, ANaradaFetchLostOnTheBusIsTriedFourTimes) {
  IdentifyBoth();
  const auto atFetch = [&] { return Mbi1().ucVtlRaUnitDeviceAddress == 3 && Pack(1, 3).ucVtlRaMbiDeviceState == 4; };
  ASSERT_GT(StepUntil(atFetch, 60), 0);
  mbi_.failNext.assign(3, kRbusTimeout);
  Step(1, 3);
  EXPECT_EQ(Pack(1, 3).ucVtlRaMbiDeviceState, 4);
  Step(1);
  EXPECT_EQ(Pack(1, 3).ucVtlRaMbiDeviceState, 5) << "the fourth fetch is taken";
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceAddress, 3);
  ASSERT_GT(StepUntil(atFetch, 60), 0);
  mbi_.failNext.assign(4, kRbusTimeout);
  Step(1, 4);
  EXPECT_EQ(Pack(1, 3).ucVtlRaMbiDeviceState, 1);
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceAddress, 5) << "four lost: the next pack's turn";
}

TEST_F(MbiSchedulerTest, ANaradaFlagFourIsRetriedAndThreeEndTheTurn) {
  IdentifyBoth();
  ASSERT_GT(
      StepUntil([&] { return Mbi1().ucVtlRaUnitDeviceAddress == 3 && Pack(1, 3).ucVtlRaMbiDeviceState == 3; }, 60), 0);
  mbi_.flagsNext.assign(3, kMbiPackFault4);
  Step(1, 2);
  EXPECT_EQ(Pack(1, 3).ucVtlRaMbiDeviceState, 3);
  EXPECT_EQ(Pack(1, 3).ucVtlRaMbiDeviceRetries, 2);
  Step(1);
  EXPECT_EQ(Pack(1, 3).ucVtlRaMbiDeviceState, 1);
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceAddress, 5);
}

// ------------------------------------------------------------ mended faults

TEST_F(MbiSchedulerTest, AStatusPollWithoutAnyFlagEndsTheTurnAfterTenInARow) {
  IdentifyBoth();
  ASSERT_GT(
      StepUntil([&] { return Mbi1().ucVtlRaUnitDeviceAddress == 3 && Pack(1, 3).ucVtlRaMbiDeviceState == 3; }, 60), 0);
  mbi_.flagsNext.assign(100, 0);  // the module never reports the answer
  Sent();
  Step(1, kMostFlaglessStatusAnswers - 1);
  EXPECT_EQ(Pack(1, 3).ucVtlRaMbiDeviceState, 3) << "still waiting";
  Step(1);
  EXPECT_EQ(Sent(), "4/0 4/0 4/0 4/0 4/0 4/0 4/0 4/0 4/0 4/0");
  EXPECT_EQ(Pack(1, 3).ucVtlRaMbiDeviceState, 1);
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceAddress, 5) << "the module serves its other pack";
  EXPECT_EQ(Pack(1, 3).usVtlRaMbiDeviceSequentialErrors, 1);
}

TEST_F(MbiSchedulerTest, AFlaglessDeltaStatusEndsTheTurnToo) {
  IdentifyBoth();
  ASSERT_GT(
      StepUntil([&] { return Mbi1().ucVtlRaUnitDeviceAddress == 5 && Pack(1, 5).ucVtlRaMbiDeviceState == 3; }, 60), 0);
  mbi_.flagsNext.assign(100, 0);
  const uint32_t errors = Pack(1, 5).uiVtlRaMbiDeviceErrors;
  Step(1, kMostFlaglessStatusAnswers);
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceAddress, 3);
  EXPECT_EQ(Pack(1, 5).uiVtlRaMbiDeviceErrors, errors + 1);
}

TEST_F(MbiSchedulerTest, ANaradaAnswerFromAnotherPacksServerIsNotTaken) {
  mbitest::ScriptedPack& impostor = mbi_.Add(1, 3, kMakeNarada);
  FillNarada(impostor);
  impostor.answerFrom = 44;  // pack 6's server
  EXPECT_EQ(StepUntil([&] { return Mbi1().ucVtlRaUnitDeviceDiscovery == 0; }, 60), 2 * 4 + 4 + 5 * 4)
      << "two fetches refused, then given up";
  EXPECT_EQ(Pack(1, 3).ucVtlRaMbiDeviceType, kMakeUnknown);
  EXPECT_FALSE(HasString(801));
}

TEST_F(MbiSchedulerTest, ADeltaPackWithoutItsVirtualStringHandsTheModuleOn) {
  IdentifyBoth();
  // Every other virtual-string row taken: pack 5's substrings cannot be made.
  for (uint16_t parent : {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 1, 2}) {
    ASSERT_NE(CreateBatteryString(parent, 4, 2), kNoRow);
    VtlBatStringDefinations& s = ptrVtlBatStringObjects[Row(ptrVtlBatStringIndex, parent)];
    s.ucVtlBatStringJarsPerSubString = 2;
    s.ucVtlBatStringSubStringsPerString = 2;
    CreateSplitVirtualStrings(parent);
  }
  DeleteVirtualString(901);
  DeleteVirtualString(902);
  ASSERT_NE(CreateBatteryString(3, 4, 2), kNoRow);
  VtlBatStringDefinations& s = ptrVtlBatStringObjects[Row(ptrVtlBatStringIndex, 3)];
  s.ucVtlBatStringJarsPerSubString = 2;
  s.ucVtlBatStringSubStringsPerString = 2;
  CreateSplitVirtualStrings(3);
  ASSERT_EQ(GetModbusStringRow(1, 5, kMakeDelta), kNoRow);
  Mbi1().ucVtlRaUnitDeviceAddress = 5;
  Mbi1().ucVtlRaUnitDeviceDiscovery = 0;
  Sent();
  Step(1);
  EXPECT_EQ(Sent(), "") << "no exchange for the pack";
  EXPECT_EQ(Mbi1().ucVtlRaUnitDeviceAddress, 3);
  Mbi1().ucVtlRaUnitDeviceDiscovery = 0;  // the wrap resumed identification; keep to the data cycle
  Step(1);
  ASSERT_FALSE(mbi_.sent.empty());
  EXPECT_EQ(mbi_.sent.back().bytes[7], 41) << "the Narada pack is read";
}

}  // namespace
