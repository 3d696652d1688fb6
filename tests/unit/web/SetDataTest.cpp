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
  // One row of the resolution table. The flags on its last line say which rows of call.rows must
  // be found, and everything not flagged must stay unset. A target that finds too much therefore
  // fails just like one that finds too little.
  const char* name;
  // The number carries the kind of target as well as its entity. 1 is string 1 and 65 is the first
  // combined string. 0xC06F has module 111 in its low byte (0x6F = 111), and 0x9001 is group 1.
  uint16_t target;
  uint8_t jar;
  // The value ResolveTarget must return. It is not the same as having found something: 0xC0F9 and
  // the missing group 0x9002 go on with no row at all, while the missing input of module 111 stops
  // with its unit row already set.
  bool goesOn;
  uint8_t mark;  // answer byte 49 afterwards
  // These follow the order in which the table lists its booleans, and each is checked by name in
  // the loop. A new flag needs a new column in every row, because the initializers are matched by
  // position alone.
  bool string, jarRow, vstring, unit, input, fcs, ugm, device, group, temp;
};

class TargetResolution : public WebStoreTest {};

// Calls the resolution step directly, without the write that follows it in a full request. A
// missing physical string or jar stops with mark 100, whereas a missing module, input or combined
// string stops with mark 0, so the mark has to be checked apart from the return value.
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
    // A fresh, zeroed answer for each case, so a mark of 100 left by one case can't be taken for
    // the mark of the next.
    std::array<uint8_t, kWebBufferBytes> answer{};
    WebCall call;
    const std::vector<uint8_t> record = Record({.object = 99, .op = 0, .target = c.target, .jar = c.jar});
    // The order matters: the call is set up from the record and the answer buffer first, the split
    // then reads call.req and fills call.target, and only after that can the rows be looked up.
    BeginSetData(&call, record.data(), answer.data());
    SplitUpdateTarget(call.req, &call.target);
    EXPECT_EQ(ResolveTarget(call), c.goesOn);
    EXPECT_EQ(answer[wa::kHandled], c.mark);
    const WebRows& r = call.rows;
    // Only the presence of a row is compared, not its number, so the table doesn't depend on where
    // the seeded store placed each entity.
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

// The same split string can be named in two ways: by its entity, 102, or by its position, where 66
// is the second after 65. Both must end at one row, and call.target must hold entity 102
// afterwards even when the request said 66.
TEST_F(TargetResolution, SplitTargetsByEntityOrByLogicalPosition) {
  MakeSplit();
  const uint16_t second = Row(ptrVtlBatVirtualStringIndex, 102);
  // Stops here if the split did not create entity 102. Otherwise the comparisons below would be
  // made against the value that stands for no row.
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
  // Snapshot of the save counters. The members must all stay uint16_t and keep this order: the
  // braces in Read, the columns of moves and the walk that starts at site all go by position. A
  // new member also means changing the size 10 and the loop limit.
  struct Counters {
    uint16_t site, string1, string2, vstringA, unit111, input1111, unit131, group1, temp11, bank1;
  };
  // Looks every row up again on each call, since a request may create entities between two
  // snapshots. Apart from the combined string, rows are used without a check, so string 1 and 2,
  // modules 111 and 131, input 1, group 1 and its measurement 1 must be in the seeded store.
  Counters Read() {
    // The combined string exists only once a test has made it, so a missing row is read as counter
    // 0 instead of being used as an index.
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

// Each request must move the counters of the records that keep its change and leave the rest
// alone. Some targets move two: an input also moves its module's counter, and a measurement its
// group's. The modbus module has its name counted on the site record.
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
    // The cases share one store and the counters are not cleared between them, so each case
    // compares two snapshots taken around its own request.
    const Counters before = Read();
    const std::vector<uint8_t> answer = Send(c.request);
    const Counters after = Read();
    const uint16_t* b = &before.site;
    const uint16_t* a = &after.site;
    // Tests for a difference, not for an increase of one, because a jar target marks its string
    // with a bit value where other targets may count up.
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(a[i] != b[i], c.moves[i]) << "counter " << i;
  }
}

// Twenty is hexadecimal here: the mark is the value 0x20.
TEST_F(SaveStep, AJarTargetSetsBitTwentyOfItsString) {
  // Cleared first so the exact value can be checked. If the jar request also raised the string's
  // counter by one, the result would be 0x21 and the test would fail.
  String(1).usVtlBatStringUpdateRequired = 0;
  Send({.object = 22, .op = 8, .target = 1, .jar = 2, .value = 1});
  EXPECT_EQ(String(1).usVtlBatStringUpdateRequired, 0x20);
}

// ---------------------------------------------------- settings and reads

class Settings : public WebStoreTest {};

// A read fills the answer from the stored setting but leaves the handled mark at 0, and the
// string's save counter must not move, or each look at a page would cause a save. The limits 600,
// 580, 450 and 400 and the deadband 10 are those of the seeded store.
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
  // 0x12345 does not fit the 16-bit limit. The upper part is dropped, not refused, so 0x2345 is
  // stored, the request still counts as handled, and the answer shows the value as stored rather
  // than as sent.
  const std::vector<uint8_t> a = Send({.object = 7, .op = 3, .target = 1, .value = 0x12345});
  EXPECT_EQ(ptrVtlBatStringVoltageAP[Row(ptrVtlBatStringIndex, 1)].intLO, 0x2345);
  EXPECT_EQ(a[wa::kHandled], 100);
  EXPECT_EQ(Le16(a, wa::kLo), 0x2345);
}

// Operation 12 has no meaning for an object that belongs to the string, so the request must come
// back unmarked instead of being reported as done.
TEST_F(Settings, CopyToJarsOnAStringObjectWritesNothing) {
  const std::vector<uint8_t> a = Send({.object = 7, .op = 12, .target = 1});
  EXPECT_EQ(a[wa::kHandled], 0);
}

// Even with a writing operation and a text, object 0 fills nothing in. The check runs from byte 3
// up to and including the handled mark; the first three bytes are left out of it.
TEST_F(Settings, ObjectZeroOnlyReads) {
  const std::vector<uint8_t> a = Send({.object = 0, .op = 7, .target = 1, .text = "x"});
  for (size_t i = 3; i <= wa::kHandled; ++i) EXPECT_EQ(a[i], 0) << i;
}

TEST_F(Settings, PrimaryRadioWritesItsOwnByteOnly) {
  // Given a known value so that a write wider than one byte shows. The request sends 0x0103: its
  // low byte 3 belongs in the radio field, and the 1 above it must reach neither this field nor
  // the second state byte of the answer.
  String(1).ucVtlBatStringEqualizationControl = 2;
  const std::vector<uint8_t> a = Send({.object = 161, .op = 8, .target = 1, .value = 0x0103});
  EXPECT_EQ(String(1).ucVtlBatStringPrimaryRadio, 3);
  EXPECT_EQ(String(1).ucVtlBatStringEqualizationControl, 2);
  EXPECT_EQ(a[wa::kState], 3);
  EXPECT_EQ(a[wa::kState + 1], 0);
}

// Assigning a string to a combined string has to create that combined string within the same
// request. With mode 2 set and no row for entity 2 beforehand, membership 2 must leave both the
// stored value and a new row.
TEST_F(Settings, MembershipChangeMakesTheCombinedStringExist) {
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
  ASSERT_EQ(Row(ptrVtlBatVirtualStringIndex, 2), kNoRow);
  Send({.object = 41, .op = 41, .target = 1, .value = 2});
  EXPECT_EQ(String(1).ucVtlBatStringVirtualString, 2);
  EXPECT_NE(Row(ptrVtlBatVirtualStringIndex, 2), kNoRow);
}

// Changing the ground monitor of a combined string must ask the monitor it had before to clear its
// data. Monitor number 3 is module 143 and number 1 is module 141, and the request moves the
// string from 3 to 1.
TEST_F(Settings, GroundMonitorIsFoundByItsEntity) {
  ASSERT_NE(CreateRem(143), kNoRow);  // row 1, not row 2
  MakeCombinedA();
  const uint16_t vs = Row(ptrVtlBatVirtualStringIndex, 1);
  // The old assignment. With 141 in row 0 and 143 in row 1, using the number 3 as a position would
  // miss the monitor, so the flag can only land on 143 if the row is searched by entity.
  ptrVtlBatVirtualStringObjects[vs].ucVtlBatVirtualStringUGM = 3;
  Send({.object = 241, .op = 41, .target = 65, .value = 1});
  EXPECT_EQ(ptrVtlRaUgmTableObjects[Row(ptrVtlRaUgmIndex, 143)].cClearVirtualStringData, 1);
  EXPECT_EQ(ptrVtlRaUgmTableObjects[Row(ptrVtlRaUgmIndex, 141)].cClearVirtualStringData, 0);
  EXPECT_EQ(ptrVtlBatVirtualStringObjects[vs].ucVtlBatVirtualStringUGM, 1);
}

// Operations 20, 21 and 22 disable a valid value, enable it as minor and as
// major; 23, 24 and 25 do the same on the electrolyte level of every jar of
// the string.
TEST_F(Settings, DiscreteEnableOfOneValidValue) {
  using E = DiscreteAlarmEnable;
  const uint16_t row = Row(ptrVtlBatStringIndex, 1);
  // The order matters within each group of three: each step expects another state than the one
  // before it left behind, so a second or third operation that writes nothing is noticed.
  const struct {
    uint8_t op;
    E enable;
  } cases[] = {{22, E::discreteEnableMajor}, {21, E::discreteEnableMinor}, {20, E::discreteDisable},
               {25, E::discreteEnableMajor}, {24, E::discreteEnableMinor}, {23, E::discreteDisable}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.op));
    if (c.op <= 22) {
      // Valid values are counted from 1 in the request and from 0 in the array, so value 2 changes
      // dvValues[1]. In the answer each enable takes two bytes, which puts the same entry at
      // offset 2.
      const std::vector<uint8_t> a = Send({.object = 26, .op = c.op, .target = 1, .value = 2});
      EXPECT_EQ(ptrVtlBatStringDischargeStatusDP[row].dvValues[1].enumDiscreteAlarmEnable, c.enable);
      EXPECT_EQ(a[wa::kHandled], 100);
      EXPECT_EQ(Le16(a, wa::kDiscreteEnables + 2), static_cast<uint16_t>(c.enable));
    } else {
      // The request names jar 2 only, yet jars 1 to 4 must all change, because operations 23 to 25
      // spread the enable over the whole string.
      EXPECT_EQ(Send({.object = 20, .op = c.op, .target = 1, .jar = 2, .value = 1})[wa::kHandled], 100);
      for (uint16_t jar = 1; jar <= 4; ++jar)
        EXPECT_EQ(ptrVtlBatBatteryElectrolyteLevelDP[Row(ptrVtlBatBatteryIndex, 1, jar)].dvValues[0].enumDiscreteAlarmEnable,
                  c.enable)
            << "jar " << jar;
    }
  }
}

// Each kind of setting written through an object of its own: the request's
// values go to the fields the object names, in their order and width, and a
// text of the request's whole 32 characters fills its field without touching
// the byte after it.
namespace fields {

// Finds a row by its key, with unused key parts set to 0. The lambdas in the table below capture
// nothing and have no fixture to call on, so they reach the store through free functions like this
// one and the global pointers.
uint16_t RowOf(IndexColumn* table, uint16_t a, uint16_t b = 0) {
  const uint16_t key[3] = {a, b, 0};
  return EntityFind(table, key);
}
// This and the helpers after it return a reference into the live table, so they serve to plant a
// value as well as to read one. The row is used unchecked, so the entity must already exist.
VtlBatStringDefinations& Str(uint16_t s) { return ptrVtlBatStringObjects[RowOf(ptrVtlBatStringIndex, s)]; }
VtlBatJarDefinations& JarOf(uint16_t s, uint16_t j) { return ptrVtlBatBatteryObjects[RowOf(ptrVtlBatBatteryIndex, s, j)]; }
// Only valid after MakeCombinedA, which the test calls before it runs the first case.
VtlBatVirtualStringDefinations& CombinedA() { return ptrVtlBatVirtualStringObjects[RowOf(ptrVtlBatVirtualStringIndex, 1)]; }
VtlRaInputTableDefinations& Input(uint16_t m, uint16_t i) { return ptrVtlRaInputTableObjects[RowOf(ptrVtlRaInputIndex, m, i)]; }
VtlRaOutputTableDefinations& Output(uint16_t m, uint16_t o) {
  return ptrVtlRaOutputTableObjects[RowOf(ptrVtlRaOutputIndex, m, o)];
}
VtlRaUnitTableDefinations& Unit(uint16_t m) { return ptrVtlRaUnitTableObjects[RowOf(ptrVtlRaUnitIndex, m)]; }
VtlRaFcsTableDefinations& Fcs(uint16_t m) { return ptrVtlRaFcsTableObjects[RowOf(ptrVtlRaFcsIndex, m)]; }
VtlQuorvelGroupDefinations& Group(uint16_t g) { return ptrVtlQuorvelGroupObjects[RowOf(ptrVtlQuorvelGroupIndex, g)]; }

// Turns any number of fields into one comma-separated string so that every case can be compared in
// the same way. long long holds both signed shorts and full unsigned 32-bit values, so -10 and
// 305419896 both keep their sign and size.
std::string Join(std::initializer_list<long long> values) {
  std::string text;
  for (long long v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
  return text;
}
// A text field and the byte after it.
std::string TextAndNextBytes(const void* field, size_t size) {
  // strnlen stops at the field's end even when no terminator is there. A text shorter than the
  // field is followed by the real next byte, while a text that fills it completely yields 238
  // (0xEE) and fails against the expected 90, the planted 0x5A.
  const auto* bytes = static_cast<const unsigned char*>(field);
  const size_t length = strnlen(reinterpret_cast<const char*>(bytes), size);
  const int next = length < size ? bytes[size] : 0xEE;  // 0xEE: the text has no terminator
  return std::string(reinterpret_cast<const char*>(bytes), length) + "|" + std::to_string(next);
}
template <typename T, size_t N>
std::string TextAndNext(const T (&field)[N]) {
  // Takes the array by reference so its size N comes from the field's own type. Passed as a
  // pointer, the size would be lost and the position of the next byte with it.
  return TextAndNextBytes(field, N);
}

// Thirty-two characters with a different last one, so a text cut at 31 no longer matches. It must
// stay above the table: objects at namespace scope in one file are initialized in the order they
// are defined, and the table copies it while it is being built.
const std::string k32 = std::string(31, 'n') + "z";

// One write and its proof. prepare may be null and otherwise plants a value before the request;
// read collects the affected fields as text afterwards. Both are plain function pointers, so the
// lambdas given for them can't capture anything.
struct FieldCase {
  const char* name;
  Req request;
  void (*prepare)();
  std::string (*read)();
  std::string expected;
};

// The values are chosen at the edge of a field's width. 70000 and 100000 don't fit 16 bits, so
// they prove a 32-bit store, and 0xFFFFFFFB must come back as -5 from a signed field. Several
// cases also read a neighbour, such as bank 2 when the request names bank 3, to show that it stays
// untouched.
const FieldCase kFieldCases[] = {
    {"56 slope pair", {.object = 56, .op = 26, .target = 0xC06F, .jar = 1, .value = 3, .value2 = 7}, nullptr,
     [] { return Join({Input(111, 1).sVtlRaInputAnalogSlopeNumerator, Input(111, 1).sVtlRaInputAnalogSlopeDenominator}); },
     "3,7"},
    {"57 offset pair, signed", {.object = 57, .op = 26, .target = 0xC06F, .jar = 2, .value = 0xFFFFFFFB, .value2 = 9},
     nullptr,
     [] { return Join({Input(111, 2).sVtlRaInputAnalogOffsetNumerator, Input(111, 2).sVtlRaInputAnalogOffsetDenominator}); },
     "-5,9"},
    {"31 jar polls and errors", {.object = 31, .op = 26, .target = 1, .jar = 2, .value = 11, .value2 = 4}, nullptr,
     [] { return Join({JarOf(1, 2).vtlBatBatteryPolls, JarOf(1, 2).vtlBatBatteryErrors}); }, "11,4"},
    {"237 discharge seconds and events",
     {.object = 237, .op = 26, .target = 65, .value = 0x12345, .value2 = 6},
     [] { CombinedA().uiVtlBatVirtualStringDischargeSecondsTotal = 0x70000; },
     [] {
       // Only the low 16 bits of the seconds are replaced. The planted 0x70000 is 458752, the low
       // half of 0x12345 is 0x2345 or 9029, and together they make the expected 467781.
       return Join({CombinedA().uiVtlBatVirtualStringDischargeSecondsTotal, CombinedA().usVtlBatVirtualStringDischargeEvents});
     },
     "467781,6"},
    {"77 unit polls and errors", {.object = 77, .op = 26, .target = 0xC06F, .value = 100000, .value2 = 70000}, nullptr,
     [] { return Join({Unit(111).uiVtlRaUnitPolls, Unit(111).uiVtlRaUnitErrors}); }, "100000,70000"},
    {"354 three addresses and DHCP",
     {.object = 354, .op = 39, .value = 0x0A01A8C0, .value2 = 0x0101A8C0, .value3 = 0x00FFFFFF, .parameter = 1}, nullptr,
     [] {
       // The expected numbers are the request's values in decimal, in the order address, gateway,
       // mask: 0x0A01A8C0 is 167880896 and 0x00FFFFFF is 16777215. The last field read must also
       // be set to 85 by the same request.
       const CommonVolatileMemory* v = ptrCommonVolatileMemory;
       return Join({v->newIpv4IP, v->newIpv4GW, v->newIpv4NM, v->newIpv4DHCP, v->updateIpv4});
     },
     "167880896,16885952,16777215,1,85"},
    {"84 output mode", {.object = 84, .op = 40, .target = 0xC079, .jar = 1, .value = 70000}, nullptr,
     [] { return Join({Output(121, 1).uiVtlRaOutputMode}); }, "70000"},
    {"80 requested state, module first", {.object = 80, .op = 8, .target = 0xC079, .jar = 2, .value = 2}, nullptr,
     [] { return Join({Output(121, 2).usVtlRaOutputRequestedState, ptrCommonVolatileMemory->highPriorityRom}); }, "2,1"},
    {"111 minimum alarm time", {.object = 111, .op = 40, .value = 70000}, nullptr,
     [] { return Join({ptrCommonNonvolatileMemory->minimumAlarmTime}); }, "70000"},
    {"36 output control word 2", {.object = 36, .op = 40, .value = 0x12345678, .parameter = 2}, nullptr,
     [] {
       // The parameter picks the word. Word 0 is read along with word 2 to show that a value meant
       // for index 2 does not land in the first word.
       const uint32_t* w = ptrVtlBatAgentObjects->uiVtlBatOutputControl;
       return Join({w[0], w[2]});
     },
     "0,305419896"},
    {"35 log-now of string 2", {.object = 35, .op = 8, .target = 2, .value = 1}, nullptr,
     [] { return Join({ptrCommonVolatileMemory->logNowString[1], ptrCommonVolatileMemory->logNowString[2]}); }, "0,1"},
    {"21 discovery of port 2", {.object = 21, .op = 41, .target = 2, .value = 1}, nullptr,
     [] { return Join({ptrCommonVolatileMemory->stringsToDiscover[1], ptrCommonVolatileMemory->stringsToDiscover[2]}); },
     "0,1"},
    {"242 discharge current module and input", {.object = 242, .op = 41, .target = 1, .value = 4, .value2 = 5}, nullptr,
     [] { return Join({Str(1).ucVtlBatStringDischargeCurrentRim, Str(1).ucVtlBatStringDischargeCurrentInput}); }, "4,5"},
    {"324 breaker output", {.object = 324, .op = 41, .target = 0x9001, .value = 3, .value2 = 2}, nullptr,
     [] { return Join({Group(1).ucVtlQuorvelGroupBreakerRomNumber, Group(1).ucVtlQuorvelGroupBreakerRomOutput}); }, "3,2"},
    {"304 short, signed", {.object = 304, .op = 8, .target = 0x9001, .value = 0xFFFFFFF6}, nullptr,
     [] { return Join({Group(1).sVtlQuorvelGroupCriticalEventTemperature}); }, "-10"},
    {"306 integer", {.object = 306, .op = 8, .target = 0x9001, .value = 70000}, nullptr,
     [] { return Join({Group(1).uiVtlQuorvelGroupThermalRunawayTime}); }, "70000"},
    {"443 maintenance time-out", {.object = 443, .op = 8, .value = 45}, nullptr,
     [] { return Join({ptrVtlBatAgentObjects->usVtlBatMaintenanceTimeoutTime}); }, "45"},
    {"90 ripple measurement of a current sensor", {.object = 90, .op = 41, .target = 0xC083, .value = 2}, nullptr,
     [] { return Join({Fcs(131).ucVtlRaFcsRippleMeasurementControl, Fcs(131).ucVtlRaFcsFloatCurrentPolarity}); },
     "2,1"},
    {"430 load of bank 3", {.object = 430, .op = 8, .value = 60, .parameter = 3}, nullptr,
     [] { return Join({ptrVtlBatBankObjects[1].usVtlBatBankEstimatedLoad, ptrVtlBatBankObjects[2].usVtlBatBankEstimatedLoad}); },
     "0,60"},
    {"430 load of bank 16", {.object = 430, .op = 8, .value = 61, .parameter = 16}, nullptr,
     [] { return Join({ptrVtlBatBankObjects[15].usVtlBatBankEstimatedLoad}); }, "61"},
    {"6 string name of 32", {.object = 6, .op = 7, .target = 1, .text = k32},
     [] { Str(1).ucVtlBatStringCommunicationsOption = 0x5A; }, [] { return TextAndNext(Str(1).vtlBatStringName); },
     k32 + "|90"},
    {"6 name of every string", {.object = 6, .op = 11, .target = 1, .text = k32},
     [] { Str(2).ucVtlBatStringCommunicationsOption = 0x5A; }, [] { return TextAndNext(Str(2).vtlBatStringName); },
     k32 + "|90"},
    {"103 battery model of 32", {.object = 103, .op = 7, .target = 1, .text = k32},
     [] { Str(1).ubVtlBatStringBatteryWarrantyPeriod = 0x5A; },
     [] { return TextAndNext(Str(1).cVtlBatStringBatteryModel); }, k32 + "|90"},
    {"108 manufacturer of 32", {.object = 108, .op = 7, .target = 1, .text = k32},
     [] { Str(1).ucVtlBatStringAggregateBlockThreshold = 0x5A; },
     [] { return TextAndNext(Str(1).cVtlBatStringBatteryManuf); }, k32 + "|90"},
    {"240 virtual string name of 32", {.object = 240, .op = 7, .target = 65, .text = k32},
     [] { CombinedA().VirtualSpare2 = 0x5A; }, [] { return TextAndNext(CombinedA().ucVtlBatVirtualStringName); },
     k32 + "|90"},
    {"240 sibling names of 32", {.object = 240, .op = 90, .target = 65, .text = k32},
     [] { CombinedA().VirtualSpare2 = 0x5A; }, [] { return TextAndNext(CombinedA().ucVtlBatVirtualStringName); },
     k32 + "|90"},
};

}  // namespace fields

// All cases run on one store without a reset, so a case sees what earlier ones wrote. A new case
// that depends on a starting value should plant it in prepare.
TEST_F(Settings, ObjectsWriteTheRequestIntoTheirFields) {
  MakeCombinedA();
  for (const fields::FieldCase& c : fields::kFieldCases) {
    SCOPED_TRACE(c.name);
    // Has to come before the request: the planted byte or upper half is what the write must leave
    // alone.
    if (c.prepare != nullptr) c.prepare();
    EXPECT_EQ(Send(c.request)[wa::kHandled], 100);
    EXPECT_EQ(c.read(), c.expected);
  }
}

// A reset waits for the end of a discharge; the answer is marked either way.
TEST_F(Settings, StringResetOnlyOutsideADischarge) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  for (uint8_t discharge : {1, 0}) {
    SCOPED_TRACE(int(discharge));
    cvm->cDischarge = discharge;
    // Read afresh in each pass, because the counter must stand still while a discharge is on and
    // rise by exactly one once it is over.
    const uint16_t before = cvm->stringsToReset[1];
    EXPECT_EQ(Send({.object = 1, .op = 17, .target = 1})[wa::kHandled], 100);
    EXPECT_EQ(cvm->stringsToReset[1], discharge != 0 ? before : before + 1);
  }
}

// Polarity 1 or 2; 0 and anything above 2 are taken as 1. A change asks for
// the string's jars to be deleted and the port reset and discovered again.
TEST_F(Settings, PolarityKeepsOneOrTwo) {
  // The rows form a sequence, since each starts from the polarity the one before it stored. The
  // last two both end at 1: value 0 is a change from 2, but value 7 finds 1 already stored, so it
  // must ask for no deletion and no reset.
  const struct {
    uint32_t value;
    uint8_t stored;
  } cases[] = {{2, 2}, {3, 1}, {2, 2}, {0, 1}, {7, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Taken before the request, because the expected counters depend on whether the stored
    // polarity really changes, not on whether the request sent another number. Jar 4 stands for
    // the jars of the string.
    const uint8_t before = String(1).ucVtlBatStringPolarityControl;
    const uint16_t deletes = Jar(1, 4).usVtlBatJarDeleteRequired;
    const uint16_t resets = ptrCommonVolatileMemory->stringsToReset[1];
    EXPECT_EQ(Send({.object = 19, .op = 41, .target = 1, .value = c.value})[wa::kHandled], 100);
    EXPECT_EQ(String(1).ucVtlBatStringPolarityControl, c.stored);
    const bool changed = before != c.stored;
    EXPECT_EQ(Jar(1, 4).usVtlBatJarDeleteRequired, changed ? deletes + 1 : deletes);
    EXPECT_EQ(ptrCommonVolatileMemory->stringsToReset[1], changed ? resets + 1 : resets);
  }
}

// A sensor address another jar of the string holds is swapped with it.
TEST_F(Settings, SensorAddressSwapsWithTheJarThatHeldIt) {
  // Three distinct addresses, so the test can tell a swap from a plain overwrite. Jar 1 asks for
  // 200, which jar 2 holds; jar 2 must receive jar 1's old 100, and jar 3 must keep 300. No two
  // jars of the string may end up with the same address.
  Jar(1, 1).uiVtlBatBatterySensorAddress = 100;
  Jar(1, 2).uiVtlBatBatterySensorAddress = 200;
  Jar(1, 3).uiVtlBatBatterySensorAddress = 300;
  EXPECT_EQ(Send({.object = 12, .op = 8, .target = 1, .jar = 1, .value = 200})[wa::kHandled], 100);
  EXPECT_EQ(Jar(1, 1).uiVtlBatBatterySensorAddress, 200u);
  EXPECT_EQ(Jar(1, 2).uiVtlBatBatterySensorAddress, 100u);
  EXPECT_EQ(Jar(1, 3).uiVtlBatBatterySensorAddress, 300u);
  // No jar holds 999, so there is nothing to swap: jar 1 takes the new address and the other two
  // keep theirs.
  Send({.object = 12, .op = 8, .target = 1, .jar = 1, .value = 999});
  EXPECT_EQ(Jar(1, 1).uiVtlBatBatterySensorAddress, 999u);
  EXPECT_EQ(Jar(1, 2).uiVtlBatBatterySensorAddress, 100u);
  EXPECT_EQ(Jar(1, 3).uiVtlBatBatterySensorAddress, 300u);
}

// Calibration of a jar's admittance (operation 18), then its copy to the
// string (19): the flags name the jar that was calibrated.
TEST_F(Settings, AdmittanceCalibrationAndItsCopyToTheString) {
  // Jars 2 and 3 get a spurious resistance and jar 1 is left without one. That difference decides
  // later which jars the copy marks for calibration.
  Jar(1, 3).vtlBatBatterySpuriousResistance = 9;
  Jar(1, 2).vtlBatBatterySpuriousResistance = 7;
  EXPECT_EQ(Send({.object = 13, .op = 18, .target = 1, .jar = 3, .value = 500})[wa::kHandled], 100);
  EXPECT_EQ(Jar(1, 3).vtlBatBatteryMeasuredCellAdmittance, 500);
  EXPECT_EQ(Jar(1, 3).vtlBatBatterySpuriousResistance, 0);
  // The jar number sits in the high byte and a code in the low one, so jar 3 gives 3 * 256 + 1 =
  // 769. The calibrated jar itself carries code 1.
  EXPECT_EQ(Jar(1, 3).vtlBatBatteryCalibrationFlags, 3 * 256 + 1);
  EXPECT_EQ(Jar(1, 3).usVtlBatJarSensorControl, 2);  // wired sensors: measure now
  EXPECT_EQ(Send({.object = 13, .op = 19, .target = 1, .jar = 3})[wa::kHandled], 100);
  EXPECT_EQ(Jar(1, 1).vtlBatBatteryMeasuredCellAdmittance, 500);
  EXPECT_EQ(Jar(1, 1).vtlBatBatteryCalibrationFlags, 0);  // no spurious resistance
  // Jar 2 had a spurious resistance, so the copy flags it with code 4 and still names jar 3 as the
  // source: 3 * 256 + 4 = 772. Jar 1 receives the same admittance but no flag.
  EXPECT_EQ(Jar(1, 2).vtlBatBatteryCalibrationFlags, 3 * 256 + 4);
  EXPECT_EQ(Jar(1, 2).usVtlBatJarSensorControl, 2);
  EXPECT_EQ(Jar(2, 2).vtlBatBatteryMeasuredCellAdmittance, 0) << "another string";
}

// Relay output control words 0 to 3; another parameter writes nothing.
TEST_F(Settings, OutputControlWordsZeroToThreeOnly) {
  VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  // Index 4 would fall past the four control words, so a store there would hit some other site
  // field. These two are remembered and must be the same after the refused request.
  const uint8_t mode = site->ucVtlBatOperatingMode;
  const uint8_t hvac = site->ucVtlHvacDisabled;
  EXPECT_EQ(Send({.object = 36, .op = 40, .value = 0x12345678, .parameter = 4})[wa::kHandled], 0);
  for (int w = 0; w < 4; ++w) EXPECT_EQ(site->uiVtlBatOutputControl[w], 0u) << w;
  EXPECT_EQ(site->ucVtlBatOperatingMode, mode);
  EXPECT_EQ(site->ucVtlHvacDisabled, hvac);
  // Parameter 3 is the last one allowed, which fixes the upper edge of the range next to the
  // refused 4.
  EXPECT_EQ(Send({.object = 36, .op = 40, .value = 0x01000000, .parameter = 3})[wa::kHandled], 100);
  EXPECT_EQ(site->uiVtlBatOutputControl[3], 0x01000000u);
}

// Maintenance: starting it takes the time-out as the time remaining; a
// shorter time-out shortens what remains, a longer one does not lengthen it.
TEST_F(Settings, MaintenanceModeAndItsTimeOut) {
  VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  // Mode 1 is the state without maintenance. Setting it first makes the switch to 2 a real start,
  // which is when the time-out of 30 is copied into the time remaining.
  site->ucVtlBatMaintenanceMode = 1;
  site->usVtlBatMaintenanceTimeoutTime = 30;
  Send({.object = 444, .op = 41, .value = 2});
  EXPECT_EQ(site->ucVtlBatMaintenanceMode, 2);
  EXPECT_EQ(site->usVtlBatMaintenanceRemaining, 30);
  Send({.object = 443, .op = 8, .value = 20});
  EXPECT_EQ(site->usVtlBatMaintenanceTimeoutTime, 20);
  EXPECT_EQ(site->usVtlBatMaintenanceRemaining, 20);
  // The time remaining is kept at the smaller of itself and the new time-out. It went from 30 to
  // 20 with the step before, and 45 leaves it at 20 although the time-out itself becomes 45.
  Send({.object = 443, .op = 8, .value = 45});
  EXPECT_EQ(site->usVtlBatMaintenanceTimeoutTime, 45);
  EXPECT_EQ(site->usVtlBatMaintenanceRemaining, 20);
  Send({.object = 444, .op = 41, .value = 1});
  EXPECT_EQ(site->ucVtlBatMaintenanceMode, 1);
  EXPECT_EQ(site->usVtlBatMaintenanceRemaining, 0);
}

// ---------------------------------------------------------- range guards

class RangeGuards : public WebStoreTest {};

// Every request here must come back unmarked, must not raise the save counters of the site or
// string 1, and must leave the fields checked after the loop as they were. The guards have to work
// on the full 32-bit values, before anything is narrowed or multiplied.
TEST_F(RangeGuards, RefuseValuesThatIndexOrCreateOutsideTheirRange) {
  MakeCombinedA();
  const uint16_t vs = Row(ptrVtlBatVirtualStringIndex, 1);
  const uint16_t row1 = Row(ptrVtlBatStringIndex, 1);
  // Discharge status has fewer valid values than the array holds; the
  // communications status states more than it holds, as a damaged file could.
  const uint32_t dischargeValues = ptrVtlBatStringDischargeStatusDP[row1].charDiscreteValues;
  // Without room between the stated count and the array's end, the case one past the count would
  // also be past the array, and the two limits could no longer be told apart.
  ASSERT_LT(dischargeValues, static_cast<uint32_t>(kMaxDiscreteValues));
  // With the count set above the array size, the count alone would let kMaxDiscreteValues + 1
  // through. Only a separate check against the array's size can refuse it.
  ptrVtlBatStringSensorComStatusDP[row1].charDiscreteValues = kMaxDiscreteValues + 4;
  struct Case {
    const char* name;
    // Several values look valid after truncation. 0x100 becomes membership 0 in a byte, 65636
    // becomes a time-out of 100 in 16 bits, and 0x80000000 times 2 wraps to 0 in 32 bits and so
    // passes a limit of 40 jars. All of them must be refused.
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
  // Known values inside the range, so any refused time-out that is stored, or that shortens the
  // time remaining, shows up in the checks after the loop.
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
  // Refusing jar 0 or 41 must also happen before the string is made, so that no empty string 3 is
  // left in the store.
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
  // Operation 21 would leave the state minor, so no entry of either array may hold it. The loop
  // covers the whole array, not just the stated count, to catch a write to an unused entry.
  for (int i = 0; i < kMaxDiscreteValues; ++i) {
    EXPECT_NE(ptrVtlBatStringDischargeStatusDP[row1].dvValues[i].enumDiscreteAlarmEnable,
              DiscreteAlarmEnable::discreteEnableMinor);
    EXPECT_NE(ptrVtlBatStringSensorComStatusDP[row1].dvValues[i].enumDiscreteAlarmEnable,
              DiscreteAlarmEnable::discreteEnableMinor);
  }
}

// The counterpart of the refusals, run close to the same limits. It keeps a guard from being made
// so strict that it turns away valid requests.
TEST_F(RangeGuards, AcceptTheValuesInsideTheirRange) {
  MakeCombinedA();
  const uint16_t vs = Row(ptrVtlBatVirtualStringIndex, 1);
  // The object number is the string here, the parameter the jar and the value the sensor address.
  // The request must create string 3 with jar 5, holding address 77.
  EXPECT_EQ(Send({.object = 3, .op = 84, .value = 77, .parameter = 5, .parameter2 = 2})[wa::kHandled], 100);
  EXPECT_EQ(Jar(3, 5).uiVtlBatBatterySensorAddress, 77u);
  EXPECT_EQ(Send({.object = 49, .op = 26, .target = 2, .value = 2, .value2 = 2})[wa::kHandled], 100);
  EXPECT_EQ(String(2).usVtlBatStringReconfigureSplitStrings, 1);
  EXPECT_EQ(Send({.object = 231, .op = 41, .target = 65, .value = 1})[wa::kHandled], 100);
  EXPECT_EQ(ptrVtlBatVirtualStringObjects[vs].ucVtlBatVirtualStringCurrentSensor, 1);
  EXPECT_EQ(Send({.object = 26, .op = 21, .target = 1, .value = 1})[wa::kHandled], 100);
  const uint32_t values = ptrVtlBatStringDischargeStatusDP[Row(ptrVtlBatStringIndex, 1)].charDiscreteValues;
  // The stated count itself is still valid. One more is refused in the test above, so the two
  // together fix the boundary exactly.
  EXPECT_EQ(Send({.object = 26, .op = 21, .target = 1, .value = values})[wa::kHandled], 100);
  // 20 jars in 2 substrings make 40, the largest total allowed, and must be accepted.
  EXPECT_EQ(Send({.object = 49, .op = 41, .target = 2, .value = 20, .value2 = 2})[wa::kHandled], 100);
  EXPECT_EQ(String(2).ucVtlBatStringJarsPerSubString, 20);
  // The two ends of the membership range. 0 is a valid value as well and must be stored like any
  // other.
  for (uint32_t member : {3u, 0u}) {
    EXPECT_EQ(Send({.object = 41, .op = 41, .target = 2, .value = member})[wa::kHandled], 100) << member;
    EXPECT_EQ(String(2).ucVtlBatStringVirtualString, member);
  }
  // Starts between the two time-outs that follow: 480 is longer and leaves 200 in place, then 1 is
  // shorter and brings the time remaining down to 1.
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
  // Reads the host journal from the start on each call, so entries of earlier cases are included.
  // A journal that doesn't exist yet gives an empty string.
  std::string Journal() const {
    std::ifstream file(HostJournalPath());
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  TempRoot root_{"/var/log"};
};

// Values above 2208988800, the seconds between 1900 and 1970, are taken as NTP time and reduced by
// that offset: 3900000000 - 2208988800 = 1691011200. Smaller values pass unchanged, and so does
// the offset itself, so the comparison must be strictly greater.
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
    // Searches for the entry instead of comparing the whole journal, which keeps growing over the
    // cases. The three expected lines differ, so none can be satisfied by an earlier one.
    EXPECT_NE(Journal().find(c.journal), std::string::npos) << Journal();
    EXPECT_EQ(ptrCommonVolatileMemory->cUpdateRTC, before + 1);
  }
  EXPECT_EQ(Send({.object = 110, .op = 8, .value = 1})[wa::kHandled], 0) << "only operation 40 sets the clock";
}

// ------------------------------------------------------- reboot and mode

class Reboot : public WebStoreTest {};

// The value acts as a confirmation: with 1 nothing may happen, not even the pause, and only 0 sets
// the reset request. The list of pauses must then hold exactly one entry of 2000 milliseconds.
TEST_F(Reboot, ForcedResetOnlyWithValueZeroAfterItsPause) {
  EXPECT_EQ(Send({.object = 254, .op = 254, .value = 1})[wa::kHandled], 0);
  EXPECT_EQ(ptrCommonVolatileMemory->uiControllerResetRequired, 0u);
  EXPECT_TRUE(Pauses().empty());
  EXPECT_EQ(Send({.object = 254, .op = 254, .value = 0})[wa::kHandled], 100);
  EXPECT_EQ(ptrCommonVolatileMemory->uiControllerResetRequired, kControllerResetRequest);
  EXPECT_EQ(Pauses(), std::vector<uint32_t>{2000});
}

// A reboot is asked for only when mode 2 or 3 is left for another mode. Going from 1 to 2 or 3
// needs none, and writing 3 over 3 is accepted and marked as handled but changes nothing.
TEST_F(Reboot, LeavingCombinedOrSplitModeReboots) {
  struct Case {
    uint8_t present, value;
    bool reboots;
  } cases[] = {{2, 3, true}, {1, 2, false}, {3, 3, false}, {3, 1, true}, {2, 1, true}, {1, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.present) << " to " << int(c.value));
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = c.present;
    // Cleared for each case, because the request of a case that reboots would stay set and make
    // the next one look as if it had asked for a reboot too.
    ptrCommonVolatileMemory->uiControllerResetRequired = 0;
    EXPECT_EQ(Send({.object = 42, .op = 41, .value = c.value})[wa::kHandled], 100);
    EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings, c.value);
    EXPECT_EQ(ptrCommonVolatileMemory->uiControllerResetRequired == kControllerResetRequest, c.reboots);
  }
}

// Only the final state of the modem power control can be seen from here. The single recorded pause
// of 2000 milliseconds is the evidence that the request waited once on its way there.
TEST_F(Reboot, ModemFlashPausesBetweenItsTwoWrites) {
  EXPECT_EQ(Send({.object = 1, .op = 81})[wa::kHandled], 100);
  EXPECT_EQ(ptrCommonVolatileMemory->modemPowerControl, 1);
  EXPECT_EQ(Pauses(), std::vector<uint32_t>{2000});
}

// A request that pauses lets the other requests in meanwhile.
TEST_F(Reboot, PausesAreSpentOutsideTheRequestLock) {
  // Replaces the pause with a probe that doesn't wait. If the request lock can be taken, the real
  // length is recorded, otherwise 0, so a pause spent while holding the lock turns the expected
  // 2000 into 0. The probe must give the lock back so the request can go on.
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
