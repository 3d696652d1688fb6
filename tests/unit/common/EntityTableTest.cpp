// Entity tables over the store's own index tables: add, find, delete, placed
// rows, module rows, ENTITY-MIB first values and the bulk-change bracket.
#include "EntityTable.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "CommonMemory.h"
#include "SharedSegments.h"
#include "StoreFixture.h"

namespace {

// The helpers turn a table into a plain list of keys, so one comparison in a test catches a row
// that is missing, doubled or out of order.
class EntityTableTest : public StoreTest {
 protected:
  // Dereferences the result of IndexRowAt at once, so r must be a real row number and not kNoRow
  // from a refused add.
  static IndexRow& Row(IndexColumn* table, uint16_t r) { return *IndexRowAt(table, r); }

  // The keys of the active rows in logical order.
  static std::vector<std::vector<uint16_t>> Walk(IndexColumn* table) {
    std::vector<std::vector<uint16_t>> keys;
    // Starting from -1 asks for the first row in logical order; passing back the row just found
    // gives the next one, until kNoRow ends the walk.
    for (uint16_t r = NextLogicalRow(table, -1); r != kNoRow; r = NextLogicalRow(table, static_cast<int16_t>(r))) {
      std::vector<uint16_t> key;
      // The table's own index count sets the key length, so a string table yields {4} and a
      // battery table {1, 2}.
      for (int i = 0; i < table->ucNumberOfIndexes; ++i) key.push_back(static_cast<uint16_t>(Row(table, r).sRowIndex[i]));
      keys.push_back(key);
    }
    return keys;
  }
};

TEST_F(EntityTableTest, AddFindDeleteKeepRowsCountsAndOrder) {
  IndexColumn* jars = ptrVtlBatBatteryIndex;
  const uint16_t k13[] = {1, 3}, k12[] = {1, 2}, k21[] = {2, 1};
  // Keys go in as 1.3, 1.2, 2.1, so row numbers follow the order of adding while Walk must give
  // key order. With sorted input the two could not be told apart.
  const uint16_t r13 = EntityAdd(jars, k13, RowStatus::active);
  const uint16_t r12 = EntityAdd(jars, k12, RowStatus::active);
  const uint16_t r21 = EntityAdd(jars, k21, RowStatus::active);
  EXPECT_EQ(r13, 0);
  EXPECT_EQ(r12, 1);
  EXPECT_EQ(r21, 2);
  EXPECT_EQ(jars->intNumberOfRows, 3);
  EXPECT_EQ(Row(jars, r12).longHashHigh, 0u);
  // In a two-part key the first part weighs 1000000 and the second 1000: key 1.2 gives 1002000,
  // which leaves the high word at 0.
  EXPECT_EQ(Row(jars, r12).longHashLow, 1000000u + 2000u);
  EXPECT_EQ(Walk(jars), (std::vector<std::vector<uint16_t>>{{1, 2}, {1, 3}, {2, 1}}));

  // An existing key keeps its row and the count.
  EXPECT_EQ(EntityAdd(jars, k13, RowStatus::active), r13);
  EXPECT_EQ(jars->intNumberOfRows, 3);
  EXPECT_EQ(EntityFind(jars, k21), r21);
  const uint16_t missing[] = {3, 1};
  EXPECT_EQ(EntityFind(jars, missing), kNoRow);

  EXPECT_EQ(EntityDelete(jars, k12), r12);
  // Deleting keeps the row in its place and changes its status. The key can then no longer be
  // found, so a second delete answers kNoRow.
  EXPECT_EQ(Row(jars, r12).eRowStatus, RowStatus::notInService);
  EXPECT_EQ(jars->intNumberOfRows, 2);
  EXPECT_EQ(EntityFind(jars, k12), kNoRow);
  EXPECT_EQ(EntityDelete(jars, k12), kNoRow);
  EXPECT_EQ(Walk(jars), (std::vector<std::vector<uint16_t>>{{1, 3}, {2, 1}}));

  // The freed row is the lowest free one and is used again.
  const uint16_t k15[] = {1, 5};
  EXPECT_EQ(EntityAdd(jars, k15, RowStatus::active), r12);
}

TEST_F(EntityTableTest, NullLockedOrFullTablesAnswerNoRow) {
  IndexColumn* strings = ptrVtlBatStringIndex;
  const uint16_t key[] = {4};
  // Key 4 really is in the table, so a find or delete that ignored the lock would succeed and fail
  // the case below.
  ASSERT_EQ(EntityAdd(strings, key, RowStatus::active), 0);

  struct Case {
    const char* name;
    IndexColumn* table;
    IndexLock lock;
  };
  const Case cases[] = {
      {"null table", nullptr, IndexLock::accessOk},
      {"being sorted", strings, IndexLock::locked},
      {"held for a substring", strings, IndexLock::addJarsToSubstring},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The null case has no lock to set, hence the guard here and at the end of the loop.
    if (c.table != nullptr) c.table->eIndexLock = c.lock;
    const uint16_t other[] = {5};
    EXPECT_EQ(EntityFind(c.table, key), kNoRow);
    EXPECT_EQ(EntityAdd(c.table, other, RowStatus::active), kNoRow);
    EXPECT_EQ(EntityDelete(c.table, key), kNoRow);
    // The lock is opened again so that the next case and the checks after the loop see an
    // accessible table.
    if (c.table != nullptr) c.table->eIndexLock = IndexLock::accessOk;
  }
  // Neither key 5 was added nor key 4 deleted in the three rounds, so the single row is still row
  // 0.
  EXPECT_EQ(strings->intNumberOfRows, 1);
  EXPECT_EQ(EntityFind(strings, key), 0);

  // Only notInService counts as free: rows left as destroy are not taken,
  // though FindFirstAvailableRow would take them.
  IndexColumn* fcs = ptrVtlRaFcsIndex;
  for (uint16_t r = 0; r < fcs->usMaximumNumberOfRows; ++r) Row(fcs, r).eRowStatus = RowStatus::destroy;
  const uint16_t sensor[] = {131};
  EXPECT_EQ(EntityAdd(fcs, sensor, RowStatus::active), kNoRow);
  EXPECT_EQ(fcs->intNumberOfRows, 0);
  const uint16_t claimed = FindFirstAvailableRow(fcs);
  EXPECT_EQ(claimed, 0);
  // The claimed row goes back to destroy, the status the loop above gave it.
  Row(fcs, claimed).eRowStatus = RowStatus::destroy;
}

TEST_F(EntityTableTest, AFoundRowWithoutPlaceIsSortedUnlessSortingIsSuspended) {
  IndexColumn* banks = ptrVtlBatBankIndex;
  const uint16_t key[] = {7};
  // EntityAddRow takes the row number from the caller and does not sort. The row is active and
  // counted, but its logical position stays kNoRow.
  const uint16_t r = EntityAddRow(banks, key, RowStatus::active, 3, 0);
  ASSERT_EQ(r, 3);
  EXPECT_EQ(Row(banks, r).usLogicalPosition, kNoRow);
  EXPECT_EQ(banks->intNumberOfRows, 1);

  // sortDisabled counts open bulk-change brackets, so 2 means two are open. The lookup must still
  // find the row, but may not give it a place.
  ptrCommonVolatileMemory->sortDisabled = 2;
  EXPECT_EQ(EntityFind(banks, key), r);
  EXPECT_EQ(Row(banks, r).usLogicalPosition, kNoRow);

  ptrCommonVolatileMemory->sortDisabled = 0;
  // With the count at 0 the same lookup sorts the table first, and its one row gets position 0.
  EXPECT_EQ(EntityFind(banks, key), r);
  EXPECT_EQ(Row(banks, r).usLogicalPosition, 0);
}

TEST_F(EntityTableTest, AddRowPlacesKeysWhereTheCallerSays) {
  IndexColumn* virtualJars = ptrVtlBatVirtualBatteryIndex;
  const uint16_t a[] = {101, 1}, b[] = {101, 2};
  // The lower key goes to row 40 and the higher to row 12, so the order seen after sorting cannot
  // come from the row numbers.
  EXPECT_EQ(EntityAddRow(virtualJars, a, RowStatus::active, 40, 0), 40);
  EXPECT_EQ(EntityAddRow(virtualJars, b, RowStatus::active, 12, 0), 12);
  EXPECT_EQ(virtualJars->intNumberOfRows, 2);
  // Placing another key at an active row replaces it without counting again.
  const uint16_t c[] = {101, 3};
  EXPECT_EQ(EntityAddRow(virtualJars, c, RowStatus::active, 12, 0), 12);
  EXPECT_EQ(virtualJars->intNumberOfRows, 2);
  EXPECT_EQ(Row(virtualJars, 12).sRowIndex[1], 3);
  // The hash must follow the new key, or sorting would use the old one: 101 * 1000000 + 3 * 1000 =
  // 101003000.
  EXPECT_EQ(Row(virtualJars, 12).longHashLow, 101000000u + 3000u);

  // The caller sorts once after its batch.
  SortUsingHash(virtualJars);
  EXPECT_EQ(Walk(virtualJars), (std::vector<std::vector<uint16_t>>{{101, 1}, {101, 3}}));

  // Out of range (the spare row included) and another holder's lock.
  const unsigned capacity = virtualJars->usMaximumNumberOfRows;
  EXPECT_EQ(EntityAddRow(virtualJars, a, RowStatus::active, capacity, 0), kNoRow);
  EXPECT_EQ(EntityAddRow(nullptr, a, RowStatus::active, 0, 0), kNoRow);
  virtualJars->eIndexLock = IndexLock::addJarsToVirtualString;
  // The last argument names the lock the caller holds. It differs from the one on the table here,
  // so the row is refused; the next call passes the matching lock and gets row 5.
  EXPECT_EQ(EntityAddRow(virtualJars, a, RowStatus::active, 5, static_cast<unsigned>(IndexLock::addJarsToSubstring)),
            kNoRow);
  EXPECT_EQ(EntityAddRow(virtualJars, a, RowStatus::active, 5,
                         static_cast<unsigned>(IndexLock::addJarsToVirtualString)),
            5);
}

TEST_F(EntityTableTest, CreateRowsGivesAModuleItsChannels) {
  IndexColumn* inputs = ptrVtlRaInputIndex;
  // The key is not const because CreateRows writes the channel number into its second part, which
  // is left at the last channel, 8.
  uint16_t key[] = {121, 0};
  CreateRows(inputs, key, 8);
  EXPECT_EQ(key[1], 8);
  ASSERT_EQ(inputs->intNumberOfRows, 8);
  for (uint16_t channel = 1; channel <= 8; ++channel) {
    // The table was empty, so channel 1 lands in row 0 and channel 8 in row 7.
    EXPECT_EQ(Row(inputs, channel - 1).sRowIndex[0], 121);
    EXPECT_EQ(Row(inputs, channel - 1).sRowIndex[1], channel);
  }
  EXPECT_EQ(Walk(inputs).back(), (std::vector<uint16_t>{121, 8}));
}

TEST_F(EntityTableTest, ADisabledKeyIsBroughtBackNotDoubled) {
  IndexColumn* entities = ptrEntPhysicalTableIndex;
  const uint16_t key[] = {141};
  const uint16_t r = EntityAdd(entities, key, RowStatus::active);
  // Adding a known key with another status changes that row instead of taking a new one. Under
  // createAndWait the key is hidden from EntityFind until it is added as active again.
  EXPECT_EQ(EntityAdd(entities, key, RowStatus::createAndWait), r);
  EXPECT_EQ(EntityFind(entities, key), kNoRow);
  EXPECT_EQ(EntityAdd(entities, key, RowStatus::active), r);
  EXPECT_EQ(entities->intNumberOfRows, 1);
  // A doubled key would show up here as two entries in the walk, even if the row count were right.
  EXPECT_EQ(Walk(entities).size(), 1u);
}

TEST_F(EntityTableTest, InitEntityObjectSetsFirstValuesOnce) {
  EntityPhyDefinations& entity = ptrEntityPhyObjects[2];
  // The result tells whether first values were written: 0 for a refused row number or an object
  // that already has them, 1 otherwise.
  EXPECT_EQ(InitEntityObject(kNoRow, 1, "GN5", 3), 0);
  EXPECT_EQ(InitEntityObject(2, 1, "GN5 Controller", 3), 1);
  EXPECT_EQ(entity.usEntityPhysicalInitialized, kEntityPhysicalInitialized);
  EXPECT_STREQ(entity.entPhysicalMfgName, "Vantrel");
  EXPECT_STREQ(entity.entPhysicalModelName, "GN5 Controller");
  EXPECT_STREQ(entity.entPhysicalAlias, "GN5 Controller");
  EXPECT_EQ(entity.usEntPhysicalIndex, 1);
  EXPECT_EQ(entity.entPhysicalClass, 3);

  // Stands for a name changed after creation. If the second call wrote again, the alias would
  // become "Other" and the index 9.
  std::strcpy(entity.entPhysicalAlias, "Battery Room 2");
  EXPECT_EQ(InitEntityObject(2, 9, "Other", 5), 0);
  EXPECT_STREQ(entity.entPhysicalAlias, "Battery Room 2");
  EXPECT_EQ(entity.usEntPhysicalIndex, 1);

  // Identifier 0 leaves the index as it is; a long model name is cut.
  const std::string longName(50, 'M');
  EXPECT_EQ(InitEntityObject(3, 0, longName.c_str(), 9), 1);
  EXPECT_EQ(ptrEntityPhyObjects[3].usEntPhysicalIndex, 0);
  EXPECT_EQ(std::strlen(ptrEntityPhyObjects[3].entPhysicalModelName), 35u);
  // kMaxEntities is one past the last accepted object number.
  EXPECT_EQ(InitEntityObject(kMaxEntities, 1, "GN5", 3), 0);
}

TEST_F(EntityTableTest, BulkChangesNestAndTheLastOneSortsEveryTable) {
  IndexColumn* strings = ptrVtlBatStringIndex;
  IndexColumn* groups = ptrVtlQuorvelGroupIndex;
  // Begin and end both return the number of brackets open after the call.
  EXPECT_EQ(BeginBulkChange(), 1);
  EXPECT_EQ(BeginBulkChange(), 2);
  const uint16_t s[] = {3}, g[] = {2};
  const uint16_t rs = EntityAdd(strings, s, RowStatus::active);
  const uint16_t rg = EntityAdd(groups, g, RowStatus::active);
  EXPECT_EQ(Row(strings, rs).usLogicalPosition, kNoRow);

  // The inner end does not end the outer bracket.
  EXPECT_EQ(EndBulkChange(), 1);
  // An explicit sort is held back as well while one bracket is open, so the row still has no
  // position.
  SortUsingHash(strings);
  EXPECT_EQ(Row(strings, rs).usLogicalPosition, kNoRow);

  // The outermost end sorts both tables, though neither is named in the call; each holds one row,
  // which gets position 0.
  EXPECT_EQ(EndBulkChange(), 0);
  EXPECT_EQ(Row(strings, rs).usLogicalPosition, 0);
  EXPECT_EQ(Row(groups, rg).usLogicalPosition, 0);

  // An end without a bracket changes nothing.
  EXPECT_EQ(EndBulkChange(), 0);
  EXPECT_EQ(ptrCommonVolatileMemory->sortDisabled, 0);
  {
    // The constructor opens the bracket and the destructor closes it, so the inner block is needed
    // to see the count fall back to 0.
    BulkChange bracket;
    EXPECT_EQ(ptrCommonVolatileMemory->sortDisabled, 1);
  }
  EXPECT_EQ(ptrCommonVolatileMemory->sortDisabled, 0);
}

TEST_F(EntityTableTest, AnotherProgramsBracketKeepsTablesUnsortedUntilItEnds) {
  IndexColumn* banks = ptrVtlBatBankIndex;
  // One pipe reports that the child has opened its bracket, the other tells it to close. Without
  // them the order of the two programs would be left to chance.
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  // fork copies buffered output, so it is written out first to keep it from being printed twice.
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    // The other program: opens a bracket, waits, then closes it.
    char byte = 0;
    BeginBulkChange();
    // The child leaves through _exit on every path, so it never returns into the test runner or
    // runs the fixture's teardown. Codes 1 and 2 tell which pipe step failed.
    if (write(toParent[1], "o", 1) != 1) _exit(1);
    if (read(toChild[0], &byte, 1) != 1) _exit(2);
    EndBulkChange();
    _exit(0);
  }
  char byte = 0;
  // Blocks until the child's bracket is open, so the count is already 1 when the parent opens its
  // own.
  ASSERT_EQ(read(toParent[0], &byte, 1), 1);

  {
    // The count goes from 1 to 2 and back to 1 at the end of this block. This end is not the last
    // one, so the new row stays without a position.
    BulkChange mine;
    const uint16_t key[] = {5};
    EntityAdd(banks, key, RowStatus::active);
  }
  EXPECT_EQ(ptrCommonVolatileMemory->sortDisabled, 1);
  EXPECT_EQ(Row(banks, 0).usLogicalPosition, kNoRow);

  // Lets the child close the last open bracket, which sorts the row that the parent added.
  ASSERT_EQ(write(toChild[1], "c", 1), 1);
  int status = 0;
  // Waiting for the exit makes sure the child's sort is finished before the shared count and the
  // row are read.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ptrCommonVolatileMemory->sortDisabled, 0);
  EXPECT_EQ(Row(banks, 0).usLogicalPosition, 0);
}

}  // namespace
