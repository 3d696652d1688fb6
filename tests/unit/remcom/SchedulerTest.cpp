// gn5remcom's pass over the modules, its loop turn with the polling
// hand-over and test-button requests, and the roll-ups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CommonMemory.h"
#include "ConsoleCapture.h"
#include "RemComFixture.h"

namespace {

using gn5sim::ModuleType;
using remcomtest::Draws;
using remcomtest::RemComTest;

// Drives the remote module scheduler on the board model, by whole passes (RemSystemTask) or loop
// turns (RemComLoopTurn), and checks the unit records, the flags in common memory and the frames
// heard on the bus. Tests create modules directly or let a pass discover them. Draws::next has to
// be set before a pass, as it decides which probes go out, and Wait moves the clock on because
// modules are polled only when due. The last tests delay one module's reply and check that no
// other module suffers.
TEST_F(RemComTest, NothingIsPolledOrDiscoveredBeforeTheStringsAreInitialised) {
  cvm().usStringsInitialized = 0;
  Draws::next = 0;
  for (int pass = 0; pass < 8; ++pass) RemSystemTask();
  EXPECT_TRUE(HeardFrames().empty());
  EXPECT_EQ(cvm().usRemInitialized, 0);
}

// The flag must still be 0 after the fifth pass, so readiness counts passes and does not depend on
// modules: none is created here.
TEST_F(RemComTest, TheModulesAreReadyFromTheSixthPass) {
  for (int pass = 1; pass <= 6; ++pass) {
    RemSystemTask();
    EXPECT_EQ(cvm().usRemInitialized, pass == 6 ? kRemInitialized : 0) << pass;
  }
}

TEST_F(RemComTest, APassDiscoversThenPollsTheDefaultPlantsModules) {
  Draws::next = 0;  // every probe goes out
  RemSystemTask();
  for (uint16_t entity : {111, 121, 131, 141}) EXPECT_NE(Row(ptrEntPhysicalTableIndex, entity), kNoRow) << entity;
  // Stops the probes, so that the second pass only polls what the first one found.
  Draws::next = Draws::kNone;
  Wait(4000);
  RemSystemTask();
  EXPECT_EQ(Unit(111).sVtlRaUnitTemperature, 25);
  // Exactly 1 after two passes: being discovered does not count as a poll.
  EXPECT_EQ(Unit(121).uiVtlRaUnitPolls, 1u);
  EXPECT_EQ(Unit(141).uiVtlRaUnitPolls, 1u);
  EXPECT_EQ(Unit(131).uiVtlRaUnitPolls, 1u);
  EXPECT_EQ(cvm().remAlarms, 0);
}

TEST_F(RemComTest, AHighPriorityOutputModuleIsPolledFirstButOnlyWhenDue) {
  ASSERT_NE(CreateROM(123, 4, "ROM"), kNoRow);
  Module(ModuleType::rom, 3);
  // The request carries the module's address, 3, and not its entity number, 123.
  cvm().highPriorityRom = 3;
  HandleHighPriorityDevices();
  EXPECT_EQ(Unit(123).uiVtlRaUnitPolls, 1u);
  EXPECT_EQ(cvm().highPriorityRom, 0);
  // No time has passed since the first poll, so the renewed request must not force a second one.
  cvm().highPriorityRom = 3;
  RemSystemTask();
  EXPECT_EQ(Unit(123).uiVtlRaUnitPolls, 1u) << "its last poll was less than a second ago";
}

TEST_F(RemComTest, TheSummaryAlarmsOfActiveUnitsRollUp) {
  ASSERT_NE(CreateRIM(111, 6, "RIM"), kNoRow);
  ASSERT_NE(CreateUGM(141, "UGM"), kNoRow);
  Unit(111).ucVtlRaSummaryAlarmStatus = 0x01;
  Unit(141).ucVtlRaSummaryAlarmStatus = 0x02;
  EXPECT_EQ(RemAlarmStatus(), 0x03);
  DisableUGM(141);
  // The disabled unit drops out of the roll-up: 0x01 | 0x02 becomes 0x01.
  EXPECT_EQ(RemAlarmStatus(), 0x01);
}

TEST_F(RemComTest, AUnitsAlarmStatesGiveItsSeverity) {
  ASSERT_NE(CreateRIM(111, 6, "RIM"), kNoRow);
  EXPECT_EQ(CheckUnitAlarms(111), 0);
  RemAnalogProperty(RemProperty::unitTemperature, Row(ptrVtlRaUnitIndex, 111))->enumCurrentAlarmState = cas::casHI;
  EXPECT_EQ(CheckUnitAlarms(111), 1);
  RemDiscreteProperty(RemProperty::entityComStatus, Row(ptrEntPhysicalTableIndex, 111))->enumDiscreteAlarmState =
      DiscreteAlarmState::dasDiscreteMajor;
  // The high temperature is still in alarm; the worse severity wins.
  EXPECT_EQ(CheckUnitAlarms(111), 2);
  // The poller's summary carries the same severities.
  Wait(1000);
  RimPoll(1);
  // The summary keeps one bit for each severity present (0x01 and 0x02), while the composite
  // status below shows only the worst, 2.
  EXPECT_EQ(Unit(111).ucVtlRaSummaryAlarmStatus, 0x03);
  EXPECT_EQ(Status(111).vtlEntityCompositeStatus, 2);
}

TEST_F(RemComTest, ABlockedBusIsAcknowledgedAndAForgottenBlockLiftsItself) {
  ASSERT_NE(CreateRIM(111, 6, "RIM"), kNoRow);
  cvm().ucBlockRbusPolling = 1;
  // The block holds for 1200 turns and is lifted in turn 1201. That turn still reports the bus as
  // blocked and sends nothing; polling resumes with the next one.
  for (int turn = 1; turn <= 1201; ++turn) {
    ASSERT_TRUE(RemComLoopTurn());
    EXPECT_EQ(cvm().ucRbusPollingBlocked, 1);
    EXPECT_EQ(cvm().ucBlockRbusPolling, turn == 1201 ? 0 : 1) << turn;
  }
  EXPECT_TRUE(HeardFrames().empty());
  EXPECT_EQ(cvm().remComTaskLoops, 1201u);
  Wait(1000);
  ASSERT_TRUE(RemComLoopTurn());
  EXPECT_EQ(cvm().ucRbusPollingBlocked, 0);
  EXPECT_EQ(RemBlockedTurns(), 0u);
  EXPECT_EQ(Unit(111).uiVtlRaUnitPolls, 1u);
  // A shutdown request makes the turn return false, the sign for the caller's loop to end.
  cvm().shutdownRequest = kShutdownRequest;
  EXPECT_FALSE(RemComLoopTurn());
}

TEST_F(RemComTest, TheSecondTestButtonReprogramsTheUsartAndIsCleared) {
  cvm().ucTestButton2 = 1;
  // Cleared just before the turn, so that the writes found below come from it.
  board().ClearTrace();
  ASSERT_TRUE(RemComLoopTurn());
  EXPECT_EQ(cvm().ucTestButton2, 0);
  EXPECT_FALSE(UartWrites().empty());
  EXPECT_EQ(board().RbusPort(), 0);
}

TEST_F(RemComTest, TheStartUpMakesEverySensorsRippleDueAndMarksReadiness) {
  ASSERT_NE(CreateFCS(131, "FCS"), kNoRow);
  // Both flags are planted as leftovers that the start-up has to clear.
  cvm().highPriorityRom = 4;
  cvm().skipRemDiscovery = 1;
  RemSystemInit();
  EXPECT_EQ(cvm().highPriorityRom, 0);
  EXPECT_EQ(cvm().skipRemDiscovery, 0);
  // One hour back, in milliseconds. The simulated clock stands still between the two reads, so the
  // values can be compared exactly.
  EXPECT_EQ(Fcs(131).uiVtlRaFcsRippleTime, rbustest::RbusClock::Ms() - 3600000);
  const uint64_t before = time_.NowUs();
  RBusLedTest();
  // The lamp test takes 1.8 s of simulated time and ends with the low four bits set.
  EXPECT_EQ(time_.NowUs() - before, 1800000u);
  EXPECT_EQ(static_cast<uint16_t>(cvm().SPIoutData[1]) & 0xF, 0xF);
}

TEST_F(RemComTest, AnInputModuleInTestModeReportsItsResults) {
  // Has to exist before RimTest runs, or its output would not be caught.
  CapturedConsole console;
  Module(ModuleType::rim, 1).address = 0;  // its address switch at 0
  RimTest();
  const std::string text = console.output();
  EXPECT_NE(text.find("Response from RIM in Test Mode"), std::string::npos);
  EXPECT_NE(text.find("Temperature: 25 C"), std::string::npos);
  EXPECT_NE(text.find("Humidity:    45 Percent"), std::string::npos);
  EXPECT_NE(text.find("One or more Tests Failed"), std::string::npos);
}

}  // namespace

// A module that answers late: its reply comes in while the next module is
// polled or probed. It fails only the late module itself.
class LateReplyTest : public RemComTest, public testing::WithParamInterface<int> {};

TEST_P(LateReplyTest, FailsOnlyTheLateModule) {
  ASSERT_NE(CreateRIM(111, 6, "RIM"), kNoRow);
  ASSERT_NE(CreateROM(121, 4, "ROM"), kNoRow);
  ASSERT_NE(CreateUGM(141, "UGM"), kNoRow);
  // The parameter is in milliseconds, the fault in microseconds: 90 becomes 90000.
  Module(ModuleType::rim, 1).faults.lateUs = GetParam() * 1000ull;
  for (int pass = 0; pass < 8; ++pass) {
    RemSystemTask();
    Wait(1000);
  }
  EXPECT_EQ(Status(111).vtlEntityComStatus, 2) << "the late module";
  EXPECT_EQ(Status(121).vtlEntityComStatus, 1);
  // If the late reply were taken as the answer to this module's poll, it would count as an error
  // here.
  EXPECT_EQ(Unit(121).uiVtlRaUnitErrors, 0u) << "the module polled after it";
  EXPECT_EQ(Unit(141).uiVtlRaUnitErrors, 0u);
}

TEST_P(LateReplyTest, CreatesNoModuleFromTheLateReply) {
  ASSERT_NE(CreateUGM(141, "UGM"), kNoRow);
  Module(ModuleType::ugm, 1).faults.lateUs = GetParam() * 1000ull;
  // Such a high draw holds back the one-in-ten probes but lets the Modbus interface's through.
  Draws::next = 0x7FFFFFFF;  // the Modbus interface's probe follows the ground monitor's poll
  for (int pass = 0; pass < 8; ++pass) {
    RemSystemTask();
    Wait(1000);
  }
  // Entity 151 would appear if the ground monitor's late reply passed for an answer to the probe.
  EXPECT_EQ(Row(ptrEntPhysicalTableIndex, 151), kNoRow);
  EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings, 0);
}

// Each delay runs both tests under a readable name that ends in, for example, 90ms.
INSTANTIATE_TEST_SUITE_P(Milliseconds, LateReplyTest, testing::Values(90, 120, 150, 165, 180, 200, 230),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "ms"; });
