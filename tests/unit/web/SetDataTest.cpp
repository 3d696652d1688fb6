// The settings writer against a seeded store: target resolution, the save
// step, the range guards, the clock, reboots and the pauses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "HostActions.h"
#include "SetTarget.h"
#include "WebServer.h"
#include "WebTestSupport.h"

namespace {

namespace wa = web_answer;

// ------------------------------------------------------------ resolution

struct Resolution {
  const char* name;
  uint16_t target;
  uint8_t jar;
  bool goesOn;
  uint8_t mark;  // answer byte 49 afterwards
  bool string, jarRow, vstring, unit, input, fcs, ugm, device, group, temp;
};

class TargetResolution : public WebStoreTest {};

TEST_F(TargetResolution, FindsTheRowsEachTargetNames) {
  MakeCombinedA();
  const Resolution cases[] = {
      {"site", 0, 0, true, 0, false, false, false, false, false, false, false, false, false, false},
      {"string", 1, 0, true, 0, true, false, false, false, false, false, false, false, false, false},
      {"jar", 1, 3, true, 0, true, true, false, false, false, false, false, false, false, false},
      {"missing jar", 1, 9, false, 100, true, false, false, false, false, false, false, false, false, false},
      {"missing string", 5, 0, false, 100, false, false, false, false, false, false, false, false, false, false},
      // Past the six physical strings, a number names a virtual string or nothing.
      {"string 7", 7, 0, false, 0, false, false, false, false, false, false, false, false, false, false},
      {"combined A", 65, 0, true, 0, false, false, true, false, false, false, false, false, false, false},
      {"combined A jar", 65, 5, true, 0, false, true, true, false, false, false, false, false, false, false},
      {"combined D", 68, 0, false, 0, false, false, false, false, false, false, false, false, false, false},
      {"input module", 0xC06F, 0, true, 0, false, false, false, true, false, false, false, false, false, false},
      {"input", 0xC06F, 2, true, 0, false, false, false, true, true, false, false, false, false, false},
      {"missing input", 0xC06F, 9, false, 0, false, false, false, true, false, false, false, false, false, false},
      {"current sensor", 0xC083, 0, true, 0, false, false, false, true, false, true, false, false, false, false},
      {"ground monitor", 0xC08D, 0, true, 0, false, false, false, true, false, false, true, false, false, false},
      {"modbus module", 0xC097, 0, true, 0, false, false, false, true, false, false, false, false, false, false},
      {"missing module", 0xC070, 0, false, 0, false, false, false, false, false, false, false, false, false, false},
      {"bad device", 0xC0A0, 0, false, 0, false, false, false, false, false, false, false, false, false, false},
      {"no module", 0xC0F9, 0, true, 0, false, false, false, false, false, false, false, false, false, false},
      {"group", 0x9001, 0, true, 0, false, false, false, false, false, false, false, false, true, false},
      {"measurement", 0x9001, 1, true, 0, false, false, false, false, false, false, false, false, true, true},
      {"missing group", 0x9002, 0, true, 0, false, false, false, false, false, false, false, false, false, false},
  };
  for (const Resolution& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<uint8_t, kWebBufferBytes> answer{};
    WebCall call;
    const std::vector<uint8_t> record = Record({.object = 99, .op = 0, .target = c.target, .jar = c.jar});
    BeginSetData(&call, record.data(), answer.data());
    SplitUpdateTarget(call.req, &call.target);
    EXPECT_EQ(ResolveTarget(call), c.goesOn);
    EXPECT_EQ(answer[wa::kHandled], c.mark);
    const WebRows& r = call.rows;
    EXPECT_EQ(r.string != kWebNoRow, c.string);
    EXPECT_EQ(r.jar != kWebNoRow, c.jarRow);
    EXPECT_EQ(r.vstring != kWebNoRow, c.vstring);
    EXPECT_EQ(r.unit != kWebNoRow, c.unit);
    EXPECT_EQ(r.input != kWebNoRow, c.input);
    EXPECT_EQ(r.fcs != kWebNoRow, c.fcs);
    EXPECT_EQ(r.ugm != kWebNoRow, c.ugm);
    EXPECT_EQ(r.device != kWebNoRow, c.device);
    EXPECT_EQ(r.group != kWebNoRow, c.group);
    EXPECT_EQ(r.temp != kWebNoRow, c.temp);
  }
}

TEST_F(TargetResolution, SplitTargetsByEntityOrByLogicalPosition) {
  MakeSplit();
  const uint16_t second = Row(ptrVtlBatVirtualStringIndex, 102);
  ASSERT_NE(second, kNoRow);
  for (uint16_t target : {uint16_t{102}, uint16_t{66}}) {
    std::array<uint8_t, kWebBufferBytes> answer{};
    WebCall call;
    const std::vector<uint8_t> record = Record({.object = 240, .op = 0, .target = target});
    BeginSetData(&call, record.data(), answer.data());
    SplitUpdateTarget(call.req, &call.target);
    ASSERT_TRUE(ResolveTarget(call)) << target;
    EXPECT_EQ(call.rows.vstring, second) << target;
    EXPECT_EQ(call.target.vsEntity, 102) << target;
  }
}

// ------------------------------------------------------------- save step

class SaveStep : public WebStoreTest {
 protected:
  struct Counters {
    uint16_t site, string1, string2, vstringA, unit111, input1111, unit131, group1, temp11, bank1;
  };
  Counters Read() {
    const auto vs = Row(ptrVtlBatVirtualStringIndex, 1);
    return {ptrVtlBatAgentObjects->usVtlBatUpdateRequired,
            String(1).usVtlBatStringUpdateRequired,
            String(2).usVtlBatStringUpdateRequired,
            vs == kNoRow ? uint16_t{0} : ptrVtlBatVirtualStringObjects[vs].usVtlBatVirtualStringUpdateRequired,
            ptrVtlRaUnitTableObjects[Row(ptrVtlRaUnitIndex, 111)].usVtlRaUnitUpdateRequired,
            ptrVtlRaInputTableObjects[Row(ptrVtlRaInputIndex, 111, 1)].usVtlRaInputUpdateRequired,
            ptrVtlRaUnitTableObjects[Row(ptrVtlRaUnitIndex, 131)].usVtlRaUnitUpdateRequired,
            ptrVtlQuorvelGroupObjects[Row(ptrVtlQuorvelGroupIndex, 1)].usVtlQuorvelGroupUpdateRequired,
            ptrVtlQuorvelTemperatureObjects[Row(ptrVtlQuorvelTemperatureIndex, 1, 1)]
                .usVtlQuorvelTemperatureUpdateRequired,
            ptrVtlBatBankObjects[0].usVtlBatBankUpdateRequired};
  }
};

TEST_F(SaveStep, RaisesExactlyTheCounterOfTheTargetsRecord) {
  MakeCombinedA();
  struct Case {
    const char* name;
    Req request;
    std::array<bool, 10> moves;  // in the order of Counters
  } cases[] = {
      {"site text", {.object = 10, .op = 7, .text = "Depot"}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"string name", {.object = 6, .op = 7, .target = 1, .text = "Main"}, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"jar name", {.object = 4, .op = 7, .target = 2, .jar = 1, .text = "J"}, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"combined string", {.object = 240, .op = 7, .target = 65, .text = "A"}, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
      // A virtual jar is a physical jar of string 1: its file keeps the change.
      {"virtual jar", {.object = 4, .op = 7, .target = 65, .jar = 1, .text = "V"}, {0, 1, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"input", {.object = 50, .op = 7, .target = 0xC06F, .jar = 1, .text = "Door"}, {0, 0, 0, 0, 1, 1, 0, 0, 0, 0}},
      {"current sensor", {.object = 75, .op = 41, .target = 0xC083, .value = 2}, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"group", {.object = 304, .op = 8, .target = 0x9001, .value = 310}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"measurement", {.object = 320, .op = 7, .target = 0x9001, .jar = 1, .text = "T"}, {0, 0, 0, 0, 0, 0, 0, 1, 1, 0}},
      {"bank", {.object = 430, .op = 8, .value = 60, .parameter = 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"modbus module", {.object = 9, .op = 7, .target = 0xC097, .text = "MB"}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a read", {.object = 6, .op = 0, .target = 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Counters before = Read();
    const std::vector<uint8_t> answer = Send(c.request);
    const Counters after = Read();
    const uint16_t* b = &before.site;
    const uint16_t* a = &after.site;
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(a[i] != b[i], c.moves[i]) << "counter " << i;
  }
}

TEST_F(SaveStep, AJarTargetSetsBitTwentyOfItsString) {
  String(1).usVtlBatStringUpdateRequired = 0;
  Send({.object = 22, .op = 8, .target = 1, .jar = 2, .value = 1});
  EXPECT_EQ(String(1).usVtlBatStringUpdateRequired, 0x20);
}

// ---------------------------------------------------- settings and reads

class Settings : public WebStoreTest {};

TEST_F(Settings, OperationZeroReadsAnAlarmSettingAndChangesNothing) {
  const uint16_t before = String(1).usVtlBatStringUpdateRequired;
  const std::vector<uint8_t> a = Send({.object = 7, .op = 0, .target = 1});
  EXPECT_EQ(Le16(a, wa::kHiHi), 600);
  EXPECT_EQ(Le16(a, wa::kHi), 580);
  EXPECT_EQ(Le16(a, wa::kLo), 450);
  EXPECT_EQ(Le16(a, wa::kLoLo), 400);
  EXPECT_EQ(Le16(a, wa::kDeadband), 10);
  EXPECT_EQ(Le16(a, wa::kObject), 7);
  EXPECT_EQ(Le16(a, wa::kString), 1);
  EXPECT_EQ(a[wa::kHandled], 0);
  EXPECT_EQ(String(1).usVtlBatStringUpdateRequired, before);
}

TEST_F(Settings, AnalogLimitKeepsTheLowSixteenBits) {
  const std::vector<uint8_t> a = Send({.object = 7, .op = 3, .target = 1, .value = 0x12345});
  EXPECT_EQ(ptrVtlBatStringVoltageAP[Row(ptrVtlBatStringIndex, 1)].intLO, 0x2345);
  EXPECT_EQ(a[wa::kHandled], 100);
  EXPECT_EQ(Le16(a, wa::kLo), 0x2345);
}

TEST_F(Settings, CopyToJarsOnAStringObjectWritesNothing) {
  const std::vector<uint8_t> a = Send({.object = 7, .op = 12, .target = 1});
  EXPECT_EQ(a[wa::kHandled], 0);
}

TEST_F(Settings, ObjectZeroOnlyReads) {
  const std::vector<uint8_t> a = Send({.object = 0, .op = 7, .target = 1, .text = "x"});
  for (size_t i = 3; i <= wa::kHandled; ++i) EXPECT_EQ(a[i], 0) << i;
}

TEST_F(Settings, PrimaryRadioWritesItsOwnByteOnly) {
  String(1).ucVtlBatStringEqualizationControl = 2;
  const std::vector<uint8_t> a = Send({.object = 161, .op = 8, .target = 1, .value = 0x0103});
  EXPECT_EQ(String(1).ucVtlBatStringPrimaryRadio, 3);
  EXPECT_EQ(String(1).ucVtlBatStringEqualizationControl, 2);
  EXPECT_EQ(a[wa::kState], 3);
  EXPECT_EQ(a[wa::kState + 1], 0);
}

TEST_F(Settings, MembershipChangeMakesTheCombinedStringExist) {
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
  ASSERT_EQ(Row(ptrVtlBatVirtualStringIndex, 2), kNoRow);
  Send({.object = 41, .op = 41, .target = 1, .value = 2});
  EXPECT_EQ(String(1).ucVtlBatStringVirtualString, 2);
  EXPECT_NE(Row(ptrVtlBatVirtualStringIndex, 2), kNoRow);
}

TEST_F(Settings, GroundMonitorIsFoundByItsEntity) {
  ASSERT_NE(CreateRem(143), kNoRow);  // row 1, not row 2
  MakeCombinedA();
  const uint16_t vs = Row(ptrVtlBatVirtualStringIndex, 1);
  ptrVtlBatVirtualStringObjects[vs].ucVtlBatVirtualStringUGM = 3;
  Send({.object = 241, .op = 41, .target = 65, .value = 1});
  EXPECT_EQ(ptrVtlRaUgmTableObjects[Row(ptrVtlRaUgmIndex, 143)].cClearVirtualStringData, 1);
  EXPECT_EQ(ptrVtlRaUgmTableObjects[Row(ptrVtlRaUgmIndex, 141)].cClearVirtualStringData, 0);
  EXPECT_EQ(ptrVtlBatVirtualStringObjects[vs].ucVtlBatVirtualStringUGM, 1);
}

TEST_F(Settings, DiscreteEnableOfOneValidValue) {
  const uint16_t row = Row(ptrVtlBatStringIndex, 1);
  const std::vector<uint8_t> a = Send({.object = 26, .op = 22, .target = 1, .value = 2});
  EXPECT_EQ(ptrVtlBatStringDischargeStatusDP[row].dvValues[1].enumDiscreteAlarmEnable,
            DiscreteAlarmEnable::discreteEnableMajor);
  EXPECT_EQ(a[wa::kHandled], 100);
  EXPECT_EQ(Le16(a, wa::kDiscreteEnables + 2), 2);
}

// ---------------------------------------------------------- range guards

class RangeGuards : public WebStoreTest {};

TEST_F(RangeGuards, RefuseValuesThatIndexOrCreateOutsideTheirRange) {
  MakeCombinedA();
  const uint16_t vs = Row(ptrVtlBatVirtualStringIndex, 1);
  const uint16_t row1 = Row(ptrVtlBatStringIndex, 1);
  // Discharge status has fewer valid values than the array holds; the
  // communications status states more than it holds, as a damaged file could.
  const uint32_t dischargeValues = ptrVtlBatStringDischargeStatusDP[row1].charDiscreteValues;
  ASSERT_LT(dischargeValues, static_cast<uint32_t>(kMaxDiscreteValues));
  ptrVtlBatStringSensorComStatusDP[row1].charDiscreteValues = kMaxDiscreteValues + 4;
  struct Case {
    const char* name;
    Req request;
  } cases[] = {
      {"valid value 0", {.object = 26, .op = 20, .target = 1, .value = 0}},
      {"valid value 6", {.object = 26, .op = 21, .target = 1, .value = 6}},
      {"valid value past the count", {.object = 26, .op = 22, .target = 1, .value = 5}},
      {"valid value one past the count", {.object = 26, .op = 21, .target = 1, .value = dischargeValues + 1}},
      {"valid value past the array", {.object = 30, .op = 21, .target = 1, .value = kMaxDiscreteValues + 1}},
      {"string 7 created", {.object = 7, .op = 84, .value = 9, .parameter = 1, .parameter2 = 2}},
      {"string 0 created", {.object = 0, .op = 84, .value = 9, .parameter = 1, .parameter2 = 2}},
      {"jar 41 created", {.object = 3, .op = 84, .value = 9, .parameter = 41, .parameter2 = 2}},
      {"jar 0 created", {.object = 3, .op = 84, .value = 9, .parameter = 0, .parameter2 = 2}},
      {"no jars per substring", {.object = 49, .op = 26, .target = 1, .value = 0, .value2 = 2}},
      {"no substrings", {.object = 49, .op = 41, .target = 1, .value = 2, .value2 = 0}},
      {"more than 40 jars", {.object = 49, .op = 26, .target = 1, .value = 5, .value2 = 9}},
      {"more than 20 substrings", {.object = 49, .op = 26, .target = 1, .value = 1, .value2 = 21}},
      {"jars times substrings wrapping to 0", {.object = 49, .op = 26, .target = 1, .value = 0x80000000u, .value2 = 2}},
      {"byte pair wrapping to 0", {.object = 49, .op = 41, .target = 1, .value = 0x80000000u, .value2 = 2}},
      {"membership 4", {.object = 41, .op = 41, .target = 1, .value = 4}},
      {"membership 256", {.object = 41, .op = 41, .target = 1, .value = 0x100}},
      {"mode 0", {.object = 42, .op = 41, .value = 0}},
      {"mode 4", {.object = 42, .op = 41, .value = 4}},
      {"current sensor 7", {.object = 231, .op = 41, .target = 65, .value = 7}},
      {"ground monitor 7", {.object = 241, .op = 41, .target = 65, .value = 7}},
      {"maintenance timeout 0", {.object = 443, .op = 8, .value = 0}},
      {"maintenance timeout 481", {.object = 443, .op = 8, .value = 481}},
      {"maintenance timeout 65535", {.object = 443, .op = 8, .value = 65535}},
      {"maintenance timeout 65536 plus 100", {.object = 443, .op = 8, .value = 65636}},
      {"maintenance timeout 0, read only", {.object = 443, .op = 0, .value = 0}},
  };
  ptrVtlBatAgentObjects->usVtlBatMaintenanceTimeoutTime = 120;
  ptrVtlBatAgentObjects->usVtlBatMaintenanceRemaining = 90;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t site = ptrVtlBatAgentObjects->usVtlBatUpdateRequired;
    const uint16_t string1 = String(1).usVtlBatStringUpdateRequired;
    const std::vector<uint8_t> a = Send(c.request);
    EXPECT_EQ(a[wa::kHandled], 0);
    EXPECT_EQ(ptrVtlBatAgentObjects->usVtlBatUpdateRequired, site);
    EXPECT_EQ(String(1).usVtlBatStringUpdateRequired, string1);
  }
  EXPECT_EQ(Row(ptrVtlBatStringIndex, 3), kNoRow);
  EXPECT_EQ(Row(ptrVtlBatStringIndex, 7), kNoRow);
  EXPECT_EQ(String(1).ucVtlBatStringJarsPerSubString, 0);
  EXPECT_EQ(String(1).ucVtlBatStringSubStringsPerString, 0);
  EXPECT_EQ(String(1).usVtlBatStringReconfigureSplitStrings, 0);
  EXPECT_EQ(String(1).ucVtlBatStringVirtualString, 1);
  EXPECT_EQ(ptrVtlBatVirtualStringObjects[vs].usVtlBatVirtualStringDeleteRequired, 0);
  EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings, 2);
  EXPECT_EQ(ptrVtlBatVirtualStringObjects[vs].ucVtlBatVirtualStringCurrentSensor, 0);
  EXPECT_EQ(ptrVtlBatVirtualStringObjects[vs].ucVtlBatVirtualStringUGM, 0);
  EXPECT_EQ(ptrVtlBatAgentObjects->usVtlBatMaintenanceTimeoutTime, 120);
  EXPECT_EQ(ptrVtlBatAgentObjects->usVtlBatMaintenanceRemaining, 90);
  for (int i = 0; i < kMaxDiscreteValues; ++i) {
    EXPECT_NE(ptrVtlBatStringDischargeStatusDP[row1].dvValues[i].enumDiscreteAlarmEnable,
              DiscreteAlarmEnable::discreteEnableMinor);
    EXPECT_NE(ptrVtlBatStringSensorComStatusDP[row1].dvValues[i].enumDiscreteAlarmEnable,
              DiscreteAlarmEnable::discreteEnableMinor);
  }
}

TEST_F(RangeGuards, AcceptTheValuesInsideTheirRange) {
  MakeCombinedA();
  const uint16_t vs = Row(ptrVtlBatVirtualStringIndex, 1);
  EXPECT_EQ(Send({.object = 3, .op = 84, .value = 77, .parameter = 5, .parameter2 = 2})[wa::kHandled], 100);
  EXPECT_EQ(Jar(3, 5).uiVtlBatBatterySensorAddress, 77u);
  EXPECT_EQ(Send({.object = 49, .op = 26, .target = 2, .value = 2, .value2 = 2})[wa::kHandled], 100);
  EXPECT_EQ(String(2).usVtlBatStringReconfigureSplitStrings, 1);
  EXPECT_EQ(Send({.object = 231, .op = 41, .target = 65, .value = 1})[wa::kHandled], 100);
  EXPECT_EQ(ptrVtlBatVirtualStringObjects[vs].ucVtlBatVirtualStringCurrentSensor, 1);
  EXPECT_EQ(Send({.object = 26, .op = 21, .target = 1, .value = 1})[wa::kHandled], 100);
  const uint32_t values = ptrVtlBatStringDischargeStatusDP[Row(ptrVtlBatStringIndex, 1)].charDiscreteValues;
  EXPECT_EQ(Send({.object = 26, .op = 21, .target = 1, .value = values})[wa::kHandled], 100);
  EXPECT_EQ(Send({.object = 49, .op = 41, .target = 2, .value = 20, .value2 = 2})[wa::kHandled], 100);
  EXPECT_EQ(String(2).ucVtlBatStringJarsPerSubString, 20);
  for (uint32_t member : {3u, 0u}) {
    EXPECT_EQ(Send({.object = 41, .op = 41, .target = 2, .value = member})[wa::kHandled], 100) << member;
    EXPECT_EQ(String(2).ucVtlBatStringVirtualString, member);
  }
  ptrVtlBatAgentObjects->usVtlBatMaintenanceRemaining = 200;
  for (uint32_t minutes : {480u, 1u}) {
    EXPECT_EQ(Send({.object = 443, .op = 8, .value = minutes})[wa::kHandled], 100) << minutes;
    EXPECT_EQ(ptrVtlBatAgentObjects->usVtlBatMaintenanceTimeoutTime, minutes);
  }
  EXPECT_EQ(ptrVtlBatAgentObjects->usVtlBatMaintenanceRemaining, 1) << "lowered to the shorter timeout";
}

// ---------------------------------------------------------------- clock

class Clock : public WebStoreTest {
 protected:
  std::string Journal() const {
    std::ifstream file(HostJournalPath());
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  TempRoot root_{"/var/log"};
};

TEST_F(Clock, NtpAndPosixSecondsSetTheSystemClockThroughTheHost) {
  struct Case {
    uint32_t value;
    const char* journal;
  } cases[] = {
      {3900000000u, "settimeofday, 1691011200.000000, 0"},
      {1700000000u, "settimeofday, 1700000000.000000, 0"},
      {2208988800u, "settimeofday, 2208988800.000000, 0"},  // the offset itself is POSIX time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const char before = ptrCommonVolatileMemory->cUpdateRTC;
    EXPECT_EQ(Send({.object = 110, .op = 40, .value = c.value})[wa::kHandled], 100);
    EXPECT_NE(Journal().find(c.journal), std::string::npos) << Journal();
    EXPECT_EQ(ptrCommonVolatileMemory->cUpdateRTC, before + 1);
  }
  EXPECT_EQ(Send({.object = 110, .op = 8, .value = 1})[wa::kHandled], 0) << "only operation 40 sets the clock";
}

// ------------------------------------------------------- reboot and mode

class Reboot : public WebStoreTest {};

TEST_F(Reboot, ForcedResetOnlyWithValueZeroAfterItsPause) {
  EXPECT_EQ(Send({.object = 254, .op = 254, .value = 1})[wa::kHandled], 0);
  EXPECT_EQ(ptrCommonVolatileMemory->uiControllerResetRequired, 0u);
  EXPECT_TRUE(Pauses().empty());
  EXPECT_EQ(Send({.object = 254, .op = 254, .value = 0})[wa::kHandled], 100);
  EXPECT_EQ(ptrCommonVolatileMemory->uiControllerResetRequired, kControllerResetRequest);
  EXPECT_EQ(Pauses(), std::vector<uint32_t>{2000});
}

TEST_F(Reboot, LeavingCombinedOrSplitModeReboots) {
  struct Case {
    uint8_t present, value;
    bool reboots;
  } cases[] = {{2, 3, true}, {1, 2, false}, {3, 3, false}, {3, 1, true}, {2, 1, true}, {1, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.present) << " to " << int(c.value));
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = c.present;
    ptrCommonVolatileMemory->uiControllerResetRequired = 0;
    EXPECT_EQ(Send({.object = 42, .op = 41, .value = c.value})[wa::kHandled], 100);
    EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings, c.value);
    EXPECT_EQ(ptrCommonVolatileMemory->uiControllerResetRequired == kControllerResetRequest, c.reboots);
  }
}

TEST_F(Reboot, ModemFlashPausesBetweenItsTwoWrites) {
  EXPECT_EQ(Send({.object = 1, .op = 81})[wa::kHandled], 100);
  EXPECT_EQ(ptrCommonVolatileMemory->modemPowerControl, 1);
  EXPECT_EQ(Pauses(), std::vector<uint32_t>{2000});
}

// A request that pauses lets the other requests in meanwhile.
TEST_F(Reboot, PausesAreSpentOutsideTheRequestLock) {
  SetWebPause([](uint32_t ms) {
    const bool free = WebRequestLock().try_lock();
    if (free) WebRequestLock().unlock();
    Pauses().push_back(free ? ms : 0);
  });
  std::vector<uint8_t> answer(kWebBufferBytes);
  const std::vector<uint8_t> record = Record({.object = 1, .op = 81});
  ServeRequest(record.data(), answer.data());
  EXPECT_EQ(Pauses(), std::vector<uint32_t>{2000});
  EXPECT_EQ(answer[0], 0);
}

}  // namespace
