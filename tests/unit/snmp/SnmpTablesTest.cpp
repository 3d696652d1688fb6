// The standard tables through the table engine, as the handler serves each
// binding: instances matched exactly, GETNEXT always strictly greater,
// absent columns and no-reading values skipped, SET checks and writes.
#include "SnmpTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "AlarmTestSupport.h"
#include "EntityTable.h"
#include "SnmpLeaves.h"
#include "SnmpRequest.h"
#include "TimeFunctions.h"

namespace {

// Runs SNMP requests against the standard tables over a filled alarm store and checks both the
// answers and the records behind them. SetUp adds entities 1, 111 and 121, one containment row and
// strings 2 and 3 to what AlarmFixture provides. The tests then ask by numeric name through Get,
// GetNext, Walk and the Set helpers, and look at the stored fields through Analog or the global
// tables. Update counters are taken before a group of SETs, so refused writes must leave them
// alone and accepted ones must raise them. The last test goes below the tables and calls
// snmp_leafMT directly on a local integer.
class SnmpTablesTest : public AlarmFixture<> {
 protected:
  void SetUp() override {
    AlarmFixture<>::SetUp();
    // A skip raised in the base SetUp returns only from that function, so this one has to stop by
    // itself before it touches the tables.
    if (IsSkipped()) return;
    for (uint16_t entity : {1, 111, 121}) {
      // Keys have three slots; a table indexed by one number leaves the other two at zero, and a
      // later EntityFind has to pass the same zeros.
      uint16_t key[3] = {entity, 0, 0};
      const uint16_t row = EntityAdd(ptrEntPhysicalTableIndex, key, RowStatus::active);
      // The row is used as an index by InitEntityObject, so a refused add has to end the setup
      // here.
      ASSERT_NE(row, kNoRow);
      InitEntityObject(row, entity, "VTL-GN5", 3);
    }
    uint16_t contains[3] = {1, 111, 0};
    ASSERT_NE(EntityAdd(ptrEntPhysicalContainsTableIndex, contains, RowStatus::active), kNoRow);
    // GetNextBetweenRowsGoesToTheNextGreaterRow needs string 2 as the neighbour of string 1.
    ASSERT_NE(CreateString(2), kNoRow);
    ASSERT_NE(CreateString(3), kNoRow);
  }

  // Finds the row by the whole OID and follows it to its record. The cast is unchecked, so the OID
  // must be one that has a row in the analog table.
  AnalogProperties* Analog(const OID& oid) {
    return reinterpret_cast<AnalogProperties*>(PropertyRowTarget(PropertyRow(ptrAnalogPropertyTable, oid)));
  }
};

// Equal neighbours fail as well as descending ones, and a name sorts before any longer name that
// starts with it. Lists of none or one pass, so callers that need content must check the size. A
// failed ASSERT leaves this helper only, not the calling test.
void ExpectStrictlyIncreasing(const std::vector<Answer>& answers) {
  for (size_t k = 1; k < answers.size(); ++k)
    ASSERT_TRUE(std::lexicographical_compare(answers[k - 1].name.begin(), answers[k - 1].name.end(),
                                             answers[k].name.begin(), answers[k].name.end()))
        << "answer " << k;
}

TEST_F(SnmpTablesTest, EachRootWalksInIncreasingOrder) {
  for (const Arcs& root : {kEntityRoot, kHmsRoot, kVendorRoot}) {
    const std::vector<Answer> answers = Walk(root);
    // An empty walk would pass the order check, so a minimum size is asked for first.
    EXPECT_GT(answers.size(), 5u);
    ExpectStrictlyIncreasing(answers);
  }
}

TEST_F(SnmpTablesTest, GetOfAnEntryWithoutInstanceIsNoSuchName) {
  // The three names stop at the entry, at a column and at the entry again; none of them carries
  // index arcs, so none names a value.
  EXPECT_EQ(Get(kPropertyEntry).result, noSuchName);
  EXPECT_EQ(Get(Concat(kPropertyEntry, {4})).result, noSuchName);
  EXPECT_EQ(Get(kEntPhysicalEntry).result, noSuchName);
}

TEST_F(SnmpTablesTest, GetNextOnTheEntityRootAnswersTheFirstDescription) {
  const Answer first = GetNext(kEntityRoot);
  ASSERT_EQ(first.result, noError);
  // Column 1 gives no answer, so the first name below the root is column 2 of the lowest row,
  // entity 1.
  EXPECT_EQ(first.name, Under(kEntPhysicalEntry, 2, {1}));
  EXPECT_EQ(first.type, kAsnOctetString);
}

TEST_F(SnmpTablesTest, GetNextOnEachScalarsInstanceMovesOn) {
  const Arcs scalars[] = {
      Concat(kEntLastChangeTime, {0}),
      Concat(kHeCommonLog, {1, 0}),
      Concat(kHeCommonLog, {2, 0}),
      Concat(kHeCommonLog, {4, 0}),
      Concat(kVendorRoot, {1, 2, 1, 1, 2, 0}),
  };
  for (const Arcs& scalar : scalars) {
    const Answer got = Get(scalar);
    EXPECT_EQ(got.result, noError);
    const Answer next = GetNext(scalar);
    // A scalar may be the last object served, so a failing GETNEXT is accepted here; only an
    // answer that does come has to be greater.
    if (next.result == noError) {
      EXPECT_TRUE(std::lexicographical_compare(scalar.begin(), scalar.end(), next.name.begin(), next.name.end()));
    }
    // Without the instance, GETNEXT answers the scalar itself.
    Arcs bare(scalar.begin(), scalar.end() - 1);
    EXPECT_EQ(GetNext(bare).name, scalar);
  }
}

TEST_F(SnmpTablesTest, GetNextBetweenRowsGoesToTheNextGreaterRow) {
  // Entity rows 1, 111, 121: from 50 the next is 111, not the first row.
  EXPECT_EQ(GetNext(Under(kEntPhysicalEntry, 7, {50})).name, Under(kEntPhysicalEntry, 7, {111}));
  // 111.5 is no row, but it sorts after 111 and before 121, so the answer is 121 and not 111
  // again.
  EXPECT_EQ(GetNext(Under(kEntPhysicalEntry, 7, {111, 5})).name, Under(kEntPhysicalEntry, 7, {121}));
  // After the last row: the first row of the next column.
  EXPECT_EQ(GetNext(Under(kEntPhysicalEntry, 7, {121})).name, Under(kEntPhysicalEntry, 8, {1}));

  // Property rows of strings 1, 2 and 3's voltage: between 1 and 2.
  const OID one = Oid({1, 1, 1, 4, 3, 1, 6, 1});
  // Adding arc 7 to the first instance gives a name ending 6.1.7. It is greater than 6.1, being
  // longer with the same start, and less than 6.2, so string 2 has to follow.
  const OID two = Oid({1, 1, 1, 4, 3, 1, 6, 2});
  Arcs between = OidInstance(one);
  between.push_back(7);
  EXPECT_EQ(GetNext(Under(kPropertyEntry, 4, between)).name, Under(kPropertyEntry, 4, OidInstance(two)));
  // A walk of one column meets every row once.
  const std::vector<Answer> column = Walk(Concat(kPropertyEntry, {4}));
  // The counts agree only while every active row has a value in column 4, because a row without a
  // reading there would be left out of the walk.
  EXPECT_EQ(column.size(), static_cast<size_t>(ActiveRows(ptrAnalogPropertyTable)));
}

TEST_F(SnmpTablesTest, InstancesAreMatchedExactly) {
  // 65537 is 65536 + 1, so an index cut to 16 bits would become 1 and could match a row that was
  // not asked for.
  const Arcs wide = Under(kPropertyEntry, 4, {65537});
  const Arcs extra = Concat(Under(kPropertyEntry, 4, OidInstance(StringVoltageOid())), {99});
  // Two arcs come off: the added 99 and the last arc of the real instance, which leaves a name one
  // arc too short.
  const Arcs shortened(extra.begin(), extra.end() - 2);
  for (const Arcs& name : {wide, extra, shortened, Under(kEntPhysicalEntry, 7, {65537}), Under(kEntPhysicalEntry, 7, {1, 99})}) {
    EXPECT_EQ(Get(name).result, noSuchName);
    EXPECT_EQ(SetInteger(name, 1), noCreation);
  }
  // The refused SETs carried the value 1; the limit still has its initial 600, so none of them
  // reached the record.
  EXPECT_EQ(Analog(StringVoltageOid())->intHIHI, 600);
  // GETNEXT past a wide arc answers something greater.
  const Answer next = GetNext(wide);
  ASSERT_EQ(next.result, noError);
  // Every property index starts with an arc below 65537, so all rows of column 4 are behind this
  // name and the answer comes from column 5. The ASSERT before it matters because the slice needs
  // a name of at least that length.
  EXPECT_EQ(Arcs(next.name.begin(), next.name.begin() + kPropertyEntry.size() + 1), Concat(kPropertyEntry, {5}));
}

TEST_F(SnmpTablesTest, PropertyTableSets) {
  AnalogProperties* ap = Analog(StringVoltageOid());
  const Arcs instance = OidInstance(StringVoltageOid());
  const uint16_t counter = ap->usUpdateRequired;
  // The limit column takes -32000 to 32000: 32001 is refused here and -32000 is accepted further
  // down.
  EXPECT_EQ(SetInteger(Under(kPropertyEntry, 4, instance), 32001), wrongValue);
  EXPECT_EQ(SetInteger(Under(kPropertyEntry, 9, instance), 1001), wrongValue);
  EXPECT_EQ(SetInteger(Under(kPropertyEntry, 9, instance), -1), wrongValue);
  EXPECT_EQ(SetText(Under(kPropertyEntry, 4, instance), "1"), wrongType);
  EXPECT_EQ(SetInteger(Under(kPropertyEntry, 3, instance), 2), notWritable);
  // Column 3 exists but is read-only and gives notWritable, while column 8 has no object at all
  // and gives noCreation.
  EXPECT_EQ(SetInteger(Under(kPropertyEntry, 8, instance), 2), noCreation);
  // Six SETs have been refused so far, and none may count as an update.
  EXPECT_EQ(ap->usUpdateRequired, counter);
  EXPECT_EQ(SetInteger(Under(kPropertyEntry, 4, instance), -32000), noError);
  EXPECT_EQ(ap->intHIHI, -32000);
  EXPECT_EQ(ap->usUpdateRequired, counter + 1);

  // The enable column takes exactly one byte of the four limit bits.
  EXPECT_EQ(SetText(Under(kPropertyEntry, 2, instance), std::string(1, '\x10')), wrongValue);
  EXPECT_EQ(SetText(Under(kPropertyEntry, 2, instance), ""), wrongLength);
  // The explicit length 2 keeps the zero byte in the string; without it the text would end after
  // the 5 and be a valid single byte.
  EXPECT_EQ(SetText(Under(kPropertyEntry, 2, instance), std::string("\x05\x00", 2)), wrongLength);
  EXPECT_EQ(SetText(Under(kPropertyEntry, 2, instance), std::string(1, '\x05')), noError);
  // 5 is binary 0101, so two of the four limit bits are set and the other two are cleared.
  EXPECT_EQ(ap->enumAnalogAlarmEnable, AnalogEnable::enableLOLO | AnalogEnable::enableHI);
  EXPECT_EQ(Get(Under(kPropertyEntry, 2, instance)).text, std::string(1, '\x05'));
  EXPECT_EQ(ap->usUpdateRequired, counter + 2);
}

TEST_F(SnmpTablesTest, ColumnEightIsAbsentAndNoReadingIsSkipped) {
  const Arcs instance = OidInstance(StringVoltageOid());
  EXPECT_EQ(Get(Under(kPropertyEntry, 8, instance)).result, noSuchName);
  // The arc right after the entry prefix is the column number.
  for (const Answer& a : Walk(kPropertyEntry)) EXPECT_NE(a.name[kPropertyEntry.size()], 8u);

  // The row stays active; only the value behind column 5 becomes a non-reading, which has to hide
  // that one instance from GET and from the walk.
  Analog(StringVoltageOid())->intHI = kNoReading;
  EXPECT_EQ(Get(Under(kPropertyEntry, 5, instance)).result, noSuchName);
  for (const Answer& a : Walk(Concat(kPropertyEntry, {5})))
    EXPECT_NE(Arcs(a.name.begin() + kPropertyEntry.size() + 1, a.name.end()), instance);
}

TEST_F(SnmpTablesTest, PropertyOidIsAnsweredAsItsArcs) {
  const Answer got = Get(Under(kPropertyEntry, 1, OidInstance(StringVoltageOid())));
  ASSERT_EQ(got.result, noError);
  const OID oid = StringVoltageOid();
  // The record holds 16-bit arcs in a fixed array, so only the first usOIDLength of them belong to
  // the OID.
  EXPECT_EQ(got.oid, Arcs(oid.usOIDValue, oid.usOIDValue + oid.usOIDLength));
}

// The first two arcs share a byte, 40 * 1 + 3 = 43. Arc 5591 is 43 * 128 + 87, so it becomes 43
// with the top bit set, 171, and then 87. Arc 65535 is 3 * 16384 + 127 * 128 + 127, which gives
// 0x83, 0xFF, 0x7F.
TEST_F(SnmpTablesTest, OidEncoding) {
  // An arc takes one byte below 128, two below 16384, else three; a length
  // byte leads.
  const struct {
    std::vector<uint16_t> arcs;
    std::vector<uint8_t> ber;
  } cases[] = {
      {{1, 3, 6, 1, 4, 1, 5591}, {7, 43, 6, 1, 4, 1, 171, 87}},
      {{1, 3, 127}, {2, 43, 0x7F}},
      {{1, 3, 128}, {3, 43, 0x81, 0x00}},
      {{1, 3, 16383}, {3, 43, 0xFF, 0x7F}},
      {{1, 3, 16384}, {4, 43, 0x81, 0x80, 0x00}},
      {{1, 3, 65535, 5}, {5, 43, 0x83, 0xFF, 0x7F, 5}},
  };
  for (const auto& c : cases) {
    uint8_t out[16];
    // The returned count includes the leading length byte, so the comparison covers it too.
    const int n = ConvertOidToBer(c.arcs.data(), static_cast<uint16_t>(c.arcs.size()), out, sizeof out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.ber) << c.arcs.back();
  }
}

TEST_F(SnmpTablesTest, DiscreteTableWalksValuesAndSetsTheEnable) {
  const OID oid = StringComStatusOid();
  const Arcs base = OidInstance(oid);
  const Answer first = GetNext(Under(kDiscreteEntry, 2, base));
  ASSERT_EQ(first.result, noError);
  // The index is the property OID followed by a value number. The OID alone is a prefix of its own
  // rows, so GETNEXT from it gives value 1.
  EXPECT_EQ(first.name, Under(kDiscreteEntry, 2, Concat(base, {1})));
  EXPECT_EQ(GetNext(first.name).name, Under(kDiscreteEntry, 2, Concat(base, {2})));
  // This point has two values, so number 3 is no instance.
  EXPECT_EQ(Get(Under(kDiscreteEntry, 2, Concat(base, {3}))).result, noSuchName);

  auto* dp = reinterpret_cast<DiscreteProperties*>(PropertyRowTarget(PropertyRow(ptrDiscretePropertyTable, oid)));
  const uint16_t counter = dp->usUpdateRequired;
  EXPECT_EQ(SetInteger(Under(kDiscreteEntry, 3, Concat(base, {2})), 4), wrongValue);
  EXPECT_EQ(SetInteger(Under(kDiscreteEntry, 4, Concat(base, {2})), 1), notWritable);
  EXPECT_EQ(SetInteger(Under(kDiscreteEntry, 3, Concat(base, {2})), 2), noError);
  // Value numbers start at 1 and the array at 0, so instance 2 is dvValues[1].
  EXPECT_EQ(dp->dvValues[1].enumDiscreteAlarmEnable, DiscreteAlarmEnable::discreteEnableMajor);
  EXPECT_EQ(dp->usUpdateRequired, counter + 1);
  ExpectStrictlyIncreasing(Walk(kDiscreteEntry));
}

TEST_F(SnmpTablesTest, EntityStringsAreCheckedAndSignalled) {
  const Arcs alias = Under(kEntPhysicalEntry, 14, {111});
  const Arcs serial = Under(kEntPhysicalEntry, 11, {111});
  // The temporary key array lives until the end of this full expression, long enough for the
  // lookup.
  EntityPhyDefinations& e = ptrEntityPhyObjects[EntityFind(ptrEntPhysicalTableIndex, std::array<uint16_t, 3>{111, 0, 0}.data())];
  const uint16_t counter = e.usEntPhysicalUpdateRequired;
  EXPECT_EQ(SetText(alias, std::string(33, 'a')), wrongLength);
  EXPECT_EQ(SetText(alias, "bad\nline"), wrongValue);
  EXPECT_EQ(SetInteger(alias, 3), wrongType);
  EXPECT_EQ(SetText(Under(kEntPhysicalEntry, 2, {111}), "x"), notWritable);
  EXPECT_EQ(e.usEntPhysicalUpdateRequired, counter);

  // Puts the agent's start 12345 ticks back. The change time counts in units of ten ticks, so it
  // must read at least 1234 below.
  SetAgentStartTicks(get_ticks() - 12345);
  // Filling the whole field with a letter makes a missing terminator visible after the
  // 32-character write.
  memset(e.entPhysicalSerialNumber, 'z', sizeof e.entPhysicalSerialNumber);
  EXPECT_EQ(SetText(serial, std::string(32, 's')), noError);
  EXPECT_EQ(std::string(e.entPhysicalSerialNumber), std::string(32, 's'));  // terminated
  EXPECT_EQ(EntLastChangeTime(), 0u);                                       // not signalled
  EXPECT_EQ(SetText(alias, "Battery room"), noError);
  EXPECT_STREQ(e.entPhysicalAlias, "Battery room");
  // Both accepted writes, serial number and alias, raise the record's counter, though only the
  // alias moved the last change time.
  EXPECT_EQ(e.usEntPhysicalUpdateRequired, counter + 2);
  const Answer changed = Get(Concat(kEntLastChangeTime, {0}));
  EXPECT_GE(changed.integer, 1234);
  // The upper bound leaves room for the time that passes between the start and the GET.
  EXPECT_LT(changed.integer, 1234 + 6000);
}

TEST_F(SnmpTablesTest, CommonTableResetAndDetectionControl) {
  const Arcs reset = Under(kHeCommonEntry, 3, {1});
  const Arcs control = Under(kHeCommonEntry, 4, {1});
  EXPECT_EQ(Get(reset).integer, 1);
  EXPECT_EQ(SetInteger(reset, 2), wrongValue);
  EXPECT_EQ(cvm->uiControllerResetRequired, 0u);
  EXPECT_EQ(SetInteger(reset, 1), noError);
  // The write acts as a command: the field receives the request constant, and the refused 2 before
  // it left the field at zero.
  EXPECT_EQ(cvm->uiControllerResetRequired, kControllerResetRequest);
  EXPECT_EQ(SetInteger(control, 4), wrongValue);
  EXPECT_EQ(SetInteger(control, 1), noError);
  EXPECT_EQ(cnvm->alarmDetectionControl, 1);
  EXPECT_EQ(Get(Under(kHeCommonEntry, 1, {1})).text.size(), 8u);
  EXPECT_EQ(Get(Under(kHeCommonEntry, 2, {1})).result, noSuchName);
}

TEST_F(SnmpTablesTest, CurrentAlarmsAndLogAfterAnAlarmAndItsRestore) {
  const OID oid = StringVoltageOid();
  AlarmLogAddEntry(&oid, 610, AlarmState::heCommonHIHI, "String Voltage", kAnalogAlarm);
  EXPECT_EQ(Get(Under(kCurrentAlarmEntry, 2, OidInstance(oid))).integer, 2);
  EXPECT_EQ(Get(Under(kCurrentAlarmEntry, 3, OidInstance(oid))).integer, 610);
  AlarmLogAddEntry(&oid, 570, AlarmState::heCommonNominal, "String Voltage", kAnalogAlarm);
  DrainEvents();
  // The nominal entry for the same OID ends the current alarm, while the log keeps both entries,
  // HIHI as 2 and nominal as 1.
  EXPECT_TRUE(Walk(kCurrentAlarmEntry).empty());
  const std::vector<Answer> states = Walk(Concat(kHeCommonLogEntry, {4}));
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].integer, 2);
  EXPECT_EQ(states[1].integer, 1);
  EXPECT_EQ(Get(Concat(kHeCommonLog, {1, 0})).integer, 2);
  EXPECT_EQ(Get(Concat(kHeCommonLog, {2, 0})).integer, 2);
  EXPECT_EQ(SetInteger(Concat(kHeCommonLog, {1, 0}), 0), notWritable);
  EXPECT_EQ(Get(Under(kHeCommonLogEntry, 6, {1})).text, "String Voltage");
}

TEST_F(SnmpTablesTest, WrappedLogWalksInIndexOrder) {
  // The next index is 27391. A hundred entries fill 27391 to 27485, which is 95 of them, and the
  // last five wrap to 1 to 5.
  ptrAlarmLog->usNextAvailableIndex = 27485 - 94;
  const OID oid = StringVoltageOid();
  for (int k = 0; k < 100; ++k) {
    AlarmLogAddEntry(&oid, static_cast<int16_t>(k), AlarmState::heCommonHI, "t", kAnalogAlarm);
    DrainEvents();
  }
  const std::vector<Answer> column = Walk(Concat(kHeCommonLogEntry, {3}));
  ASSERT_EQ(column.size(), 100u);
  ExpectStrictlyIncreasing(column);
  // Order follows the index and not the age: the five newest entries come first, and position 5
  // jumps to 27391, the oldest.
  EXPECT_EQ(column.front().name.back(), 1u);
  EXPECT_EQ(column[4].name.back(), 5u);
  EXPECT_EQ(column[5].name.back(), 27391u);
  EXPECT_EQ(column.back().name.back(), 27485u);
}

}  // namespace

namespace {

// A writable leaf kept in place: a 16-bit place takes exactly the values of
// a signed 16-bit number, a 32-bit place every 32-bit value.
TEST(SnmpLeafTest, InPlaceIntegerSetsByWidth) {
  struct Case {
    uint16_t extra;
    uint8_t type;
    int32_t value;
    int expected;
  };
  const Case cases[] = {
      {0, kAsnInteger, 32767, noError},        {0, kAsnInteger, 32768, wrongValue},
      {0, kAsnInteger, -32768, noError},       {0, kAsnInteger, -32769, wrongValue},
      {0, kAsnOctetString, 1, wrongType},      {kLeaf32Bit, kAsnInteger, 32768, noError},
      {kLeaf32Bit, kAsnInteger, INT32_MIN, noError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << (c.extra ? " 32-bit" : " 16-bit"));
    // 7 marks an untouched place, so a refused SET that wrote anyway would show.
    int32_t place = 7;
    const uint16_t type = LeafType(kStorageInPlace, ltInteger, static_cast<uint16_t>(kLeafWritable | c.extra));
    // A SET comes in two passes, first as a check with both flags and then as the write. Both must
    // give the same result for the same value.
    for (uint8_t flags : {uint8_t(kFlagValidate | kFlagSet), kFlagSet}) {
      snmp_context ctx{};
      ctx.flags = flags;
      ctx.asntyp = c.type;
      ctx.intval = c.value;
      EXPECT_EQ(snmp_leafMT(type, &place, &ctx), c.expected);
    }
    // The 16-bit case compares only the low half of the integer, the two bytes such a leaf
    // occupies on a little-endian machine.
    if (c.expected != noError)
      EXPECT_EQ(place, 7);
    else if (c.extra)
      EXPECT_EQ(place, c.value);
    else
      EXPECT_EQ(static_cast<int16_t>(place & 0xFFFF), c.value);
  }
  // A leaf without the writable bit.
  int32_t place = 7;
  snmp_context ctx{};
  ctx.flags = kFlagSet;
  ctx.asntyp = kAsnInteger;
  EXPECT_EQ(snmp_leafMT(LeafType(kStorageInPlace, ltInteger), &place, &ctx), notWritable);
}

}  // namespace
