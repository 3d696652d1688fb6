// The current alarm table: listing, updating and restoring alarms, and a
// table that is full.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "AlarmProperties.h"
#include "SharedSegments.h"
#include "StoreFixture.h"

namespace {

// Feeds alarms into the shared current alarm table through CurrentAlarmTableUpdate and reads the
// outcome back through the table's index. An update is keyed by OID: a new key takes a row, a
// known key changes its row, and heCommonNominal frees it. Row() reaches one index row, whose
// sRowIndex holds the value and then the state, while Listed() walks the rows in logical order.
// Steps within a test build on the rows that earlier steps left.
class CurrentAlarmTableTest : public StoreTest {
 protected:
  static IndexRow& Row(uint16_t r) { return *IndexRowAt(ptrCurrentAlarmTableIndex, r); }

  // (value, state) of every listed alarm in logical order.
  static std::vector<std::pair<int16_t, int16_t>> Listed() {
    std::vector<std::pair<int16_t, int16_t>> listed;
    IndexColumn* table = ptrCurrentAlarmTableIndex;
    // Starting from -1 yields the first logical row, and each answer is fed back in until kNoRow
    // ends the walk.
    for (uint16_t r = NextLogicalRow(table, -1); r != kNoRow; r = NextLogicalRow(table, static_cast<int16_t>(r)))
      listed.emplace_back(Row(r).sRowIndex[0], Row(r).sRowIndex[1]);
    return listed;
  }
};

TEST_F(CurrentAlarmTableTest, AlarmsAreListedUpdatedInPlaceAndRestored) {
  // Arcs compare as numbers, so a (2) sorts ahead of b (10), where text order would reverse them;
  // c follows both through its first argument.
  const OID a = JarOid(7, 1, 2), b = JarOid(7, 1, 10), c = JarOid(8, 1, 1);
  IndexColumn* table = ptrCurrentAlarmTableIndex;

  struct Step {
    const OID* oid;
    int16_t value;
    AlarmState state;
    std::vector<std::pair<int16_t, int16_t>> listed;  // in OID order afterwards
  };
  const Step steps[] = {
      {&b, 1650, AlarmState::heCommonHIHI, {{1650, 2}}},
      {&a, 1050, AlarmState::heCommonLO, {{1050, 4}, {1650, 2}}},
      {&c, 38, AlarmState::heCommonHI, {{1050, 4}, {1650, 2}, {38, 3}}},
      {&a, 980, AlarmState::heCommonLOLO, {{980, 5}, {1650, 2}, {38, 3}}},  // in place
      {&b, 1400, AlarmState::heCommonNominal, {{980, 5}, {38, 3}}},        // restored
      {&b, 1400, AlarmState::heCommonNominal, {{980, 5}, {38, 3}}},        // not listed: nothing
  };
  for (const Step& step : steps) {
    // Restoring an alarm that is not listed also answers 0, as the last step shows.
    EXPECT_EQ(CurrentAlarmTableUpdate(step.oid, step.value, step.state), 0);
    EXPECT_EQ(Listed(), step.listed);
    EXPECT_EQ(table->intNumberOfRows, step.listed.size());
  }
  // An update in place keeps the row.
  const uint16_t ra = SearchForOid(table, &a);
  EXPECT_EQ(CurrentAlarmTableUpdate(&a, 970, AlarmState::heCommonLOLO), 0);
  EXPECT_EQ(SearchForOid(table, &a), ra);
  EXPECT_EQ(Row(ra).sRowIndex[0], 970);

  // A restored row is free and has no OID.
  EXPECT_EQ(CurrentAlarmTableUpdate(&c, 30, AlarmState::heCommonNominal), 0);
  // Only a is still listed here, so row 0 must be free, unless a itself sits in it; then row 2 is
  // looked at.
  const uint16_t rc = ra == 0 ? 2 : 0;
  EXPECT_EQ(Row(rc).eRowStatus, RowStatus::notInService);
  EXPECT_EQ(Row(rc).oidIndex.usOIDLength, 0);
}

TEST_F(CurrentAlarmTableTest, TheHundredAndFirstAlarmIsRefusedAndTheOthersStay) {
  IndexColumn* table = ptrCurrentAlarmTableIndex;
  ASSERT_EQ(table->usMaximumNumberOfRows, 100);
  for (uint16_t jar = 1; jar <= 100; ++jar) {
    // Spreads 100 alarms over distinct OIDs, 40 to a group: 40 gives (1, 40), 41 gives (2, 1) and
    // 100 gives (3, 20).
    const OID oid = JarOid(7, 1 + (jar - 1) / 40, 1 + (jar - 1) % 40);
    ASSERT_EQ(CurrentAlarmTableUpdate(&oid, static_cast<int16_t>(jar), AlarmState::heCommonHI), 0) << jar;
  }
  const OID extra = JarOid(8, 9, 9);
  EXPECT_EQ(CurrentAlarmTableUpdate(&extra, 50, AlarmState::heCommonHIHI), kNoRow);
  EXPECT_EQ(SearchForOid(table, &extra), kNoRow);
  EXPECT_EQ(table->intNumberOfRows, 100);
  const auto listed = Listed();
  ASSERT_EQ(listed.size(), 100u);
  for (uint16_t jar = 1; jar <= 100; ++jar) {
    const OID oid = JarOid(7, 1 + (jar - 1) / 40, 1 + (jar - 1) % 40);
    const uint16_t r = SearchForOid(table, &oid);
    ASSERT_NE(r, kNoRow) << jar;
    // The value is the alarm's own number, so a row overwritten by the refused alarm would show
    // here.
    EXPECT_EQ(Row(r).sRowIndex[0], jar);
  }
  // Alarms already listed are still updated, and a restore makes room.
  const OID first = JarOid(7, 1, 1);
  EXPECT_EQ(CurrentAlarmTableUpdate(&first, 7, AlarmState::heCommonHIHI), 0);
  EXPECT_EQ(CurrentAlarmTableUpdate(&first, 7, AlarmState::heCommonNominal), 0);
  EXPECT_EQ(CurrentAlarmTableUpdate(&extra, 50, AlarmState::heCommonHIHI), 0);
  EXPECT_NE(SearchForOid(table, &extra), kNoRow);
}

TEST_F(CurrentAlarmTableTest, EmptyOrMissingKeys) {
  const OID empty{};
  EXPECT_EQ(CurrentAlarmTableUpdate(&empty, 1, AlarmState::heCommonHI), kNoRow);
  // A raise without a usable key has no row to go to and answers kNoRow; a restore with a null key
  // has nothing to remove and answers 0.
  EXPECT_EQ(CurrentAlarmTableUpdate(nullptr, 1, AlarmState::heCommonHI), kNoRow);
  EXPECT_EQ(CurrentAlarmTableUpdate(nullptr, 1, AlarmState::heCommonNominal), 0);
  EXPECT_EQ(ptrCurrentAlarmTableIndex->intNumberOfRows, 0);
}

}  // namespace
