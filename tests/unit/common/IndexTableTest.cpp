// Index tables: initialisation, hashes, ordering, look-ups, walks, capacity
// edges and concurrent adds by two processes.
#include "ConsoleCapture.h"
#include "IndexTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#include "CommonMemory.h"
#include "ReferenceSort.h"
#include "SharedMemory.h"
#include "StoreFixture.h"

namespace {

using ::testing::ElementsAreArray;

// A zeroed common volatile record in place of the shared one, so that
// sortDisabled can be set.
class IndexTableTest : public ::testing::Test {
 protected:
  // The old pointer is saved before it is overwritten, because TearDown needs it to put the shared
  // record back. With the private record zeroed, sortDisabled starts at 0 and the add helpers sort
  // unless a test suspends sorting.
  void SetUp() override {
    volatileMemory_ = std::make_unique<CommonVolatileMemory>();
    std::memset(static_cast<void*>(volatileMemory_.get()), 0, sizeof(CommonVolatileMemory));
    saved_ = ptrCommonVolatileMemory;
    ptrCommonVolatileMemory = volatileMemory_.get();
  }
  // Puts the pointer back while the private record still exists; volatileMemory_ frees that record
  // later, when the fixture object is destroyed, so the global does not point at freed memory.
  void TearDown() override { ptrCommonVolatileMemory = saved_; }

  std::unique_ptr<CommonVolatileMemory> volatileMemory_;
  CommonVolatileMemory* saved_ = nullptr;
};

// An index table in process memory, sized as its segment is.
struct Table {
  // The vector of 64-bit words gives the table its alignment. Dividing by 8 rounds down, so the
  // extra word covers the remainder: 100 bytes would give 12 + 1 words, or 104 bytes. The words
  // start at zero, so InitIndexColumn sees a segment that holds no table yet.
  Table(uint16_t rows, IndexType type, uint8_t indexes)
      : bytes(IndexColumnBytes(rows) / sizeof(uint64_t) + 1, 0) {
    InitIndexColumn(get(), indexes, type, static_cast<int16_t>(rows));
  }
  // The address is worked out from the vector on each call rather than stored. A copied Table
  // therefore refers to its own bytes, which the comparison with the selection sort relies on.
  IndexColumn* get() { return reinterpret_cast<IndexColumn*>(bytes.data()); }
  IndexColumn* operator->() { return get(); }
  IndexRow& row(size_t r) { return *IndexRowAt(get(), r); }
  std::vector<uint64_t> bytes;
};

// Adds an integer-keyed row as the entity operations do.
uint16_t AddIntegerRow(Table& table, std::initializer_list<int16_t> key, bool sort = true) {
  // FindFirstAvailableRow marks the row notReady but does not raise the count, so the status and
  // the count are set here once the key and hash are in place. The key may have at most three
  // words, the size of sRowIndex; missing words stay 0. Returns kNoRow when the table is full.
  const uint16_t r = FindFirstAvailableRow(table.get());
  if (r == kNoRow) return r;
  IndexRow& row = table.row(r);
  std::fill(row.sRowIndex, row.sRowIndex + 3, int16_t{0});
  std::copy(key.begin(), key.end(), row.sRowIndex);
  // IntegerHash returns a single 32-bit value for the low word. The high word is cleared so that a
  // value left from an earlier use of the row cannot affect its order.
  row.longHashHigh = 0;
  row.longHashLow = IntegerHash(table.get(), static_cast<int16_t>(r));
  row.eRowStatus = RowStatus::active;
  IndexRowCountRaise(table.get());
  if (sort) SortUsingHash(table.get());
  return r;
}

// Adds an OID-keyed row as the property registration does.
uint16_t AddOidRow(Table& table, const OID& oid, int16_t index0 = 0) {
  // Unlike IntegerHash, OidHash writes both hash words into the row itself. It runs before the
  // sort and after the OID has been copied, since it reads the arcs from the row.
  const uint16_t r = FindFirstAvailableRow(table.get());
  if (r == kNoRow) return r;
  IndexRow& row = table.row(r);
  copyOIDfar(&row.oidIndex, &oid);
  row.sRowIndex[0] = index0;
  row.sRowIndex[1] = row.sRowIndex[2] = 0;
  row.eRowStatus = RowStatus::active;
  IndexRowCountRaise(table.get());
  OidHash(table.get(), r);
  SortUsingHash(table.get());
  return r;
}

// Physical rows in the order a GETNEXT walk visits them.
std::vector<uint16_t> Walk(Table& table) {
  // Starting from -1 asks for the first logical row. The size test ends the loop after capacity +
  // 1 rows, so a walk that goes round in circles gives a list that is too long instead of hanging
  // the test.
  std::vector<uint16_t> rows;
  for (uint16_t r = NextLogicalRow(table.get(), -1); r != kNoRow && rows.size() <= table->usMaximumNumberOfRows;
       r = NextLogicalRow(table.get(), static_cast<int16_t>(r))) {
    rows.push_back(r);
  }
  return rows;
}

// Takes a snapshot indexed by physical row, free rows included, so that two states of a table can
// be compared as a whole.
std::vector<uint16_t> Positions(Table& table) {
  std::vector<uint16_t> positions;
  for (size_t r = 0; r < table->usMaximumNumberOfRows; ++r) positions.push_back(table.row(r).usLogicalPosition);
  return positions;
}

// ------------------------------------------------------------ initialisation

TEST_F(IndexTableTest, FreshTableHasEveryRowFreeAndNoWalk) {
  Table table(40, IndexType::integerIndex, 2);
  EXPECT_EQ(table->intColumnFlag, kIndexColumnFlag);
  EXPECT_EQ(table->intNumberOfRows, 0);
  EXPECT_EQ(table->usMaximumNumberOfRows, 40);
  EXPECT_EQ(table->ucharSizeOfRow, 108);
  EXPECT_EQ(table->itRowIndexType, IndexType::integerIndex);
  EXPECT_EQ(table->ucNumberOfIndexes, 2);
  EXPECT_EQ(table->eIndexLock, IndexLock::accessOk);
  // A fresh table reports its last row, 40 - 1 = 39, although nothing is active. A sort brings the
  // value down to the highest row really in use.
  EXPECT_EQ(table->usHighestActiveRow, 39);
  for (size_t r = 0; r < 40; ++r) {
    EXPECT_EQ(table.row(r).rowFlag, kIndexRowFlag);
    EXPECT_EQ(table.row(r).eRowStatus, RowStatus::notInService);
    EXPECT_EQ(table.row(r).usLogicalPosition, kNoRow);
  }
  EXPECT_EQ(NextLogicalRow(table.get(), -1), kNoRow);
  // A row added before any sort has no place either.
  ptrCommonVolatileMemory->sortDisabled = 1;
  // The row becomes active, but with sorting suspended its position stays kNoRow, and the walk
  // goes by position.
  AddIntegerRow(table, {1, 1});
  EXPECT_EQ(NextLogicalRow(table.get(), -1), kNoRow);
}

TEST_F(IndexTableTest, SecondInitKeepsRowsAndReleasesLock) {
  Table table(10, IndexType::integerIndex, 1);
  const uint16_t r = AddIntegerRow(table, {7});
  // The second initialisation must clear this lock and leave the rest alone: the count of 1, the
  // active status and the key 7 all survive it.
  table->eIndexLock = IndexLock::locked;
  InitIndexColumn(table.get(), 1, IndexType::integerIndex, 10);
  EXPECT_EQ(table->eIndexLock, IndexLock::accessOk);
  EXPECT_EQ(table->intNumberOfRows, 1);
  EXPECT_EQ(table.row(r).eRowStatus, RowStatus::active);
  EXPECT_EQ(table.row(r).sRowIndex[0], 7);
}

// -------------------------------------------------------------------- hashes

struct IntegerHashCase {
  uint8_t indexes;
  int16_t i0, i1, i2;
  int16_t row;
  uint32_t hash;
};

// One to three indexes are weighted 1000000, 1000 and 1, so {3, 17} gives 3017000. The 9s stand in
// words beyond the table's index count and must not contribute. With 0 or 4 indexes the result is
// ten times the row number, as 3 gives 30. The product wraps at 32 bits: 4295 * 1000000 leaves
// 32704.
TEST_F(IndexTableTest, IntegerHashWeighsTheIndexes) {
  const IntegerHashCase cases[] = {
      {1, 5, 9, 9, 0, 5000000u},
      {2, 3, 17, 9, 1, 3017000u},
      {3, 1, 2, 3, 2, 1002003u},
      {0, 5, 6, 7, 3, 30u},
      {4, 5, 6, 7, 4, 40u},
      {1, -1, 0, 0, 5, static_cast<uint32_t>(-1000000)},  // signed, wrapping
      {2, 4295, 0, 0, 6, 4295u * 1000000u},               // wraps at 32 bits
  };
  for (const auto& c : cases) {
    Table table(8, IndexType::integerIndex, c.indexes);
    table.row(c.row).sRowIndex[0] = c.i0;
    table.row(c.row).sRowIndex[1] = c.i1;
    table.row(c.row).sRowIndex[2] = c.i2;
    // The index count is an 8-bit type, which a stream would print as a character; the cast prints
    // it as a number.
    EXPECT_EQ(IntegerHash(table.get(), c.row), c.hash) << "indexes " << int(c.indexes) << " row " << c.row;
  }
}

struct OidHashCase {
  std::vector<uint16_t> arcs;
  uint8_t indexes;
  uint32_t high, low;
};

// The high word is (arc count + index count) << 25, plus a[6] << 8, a[7] * 16 and a[8]. The low
// word weighs arcs from the last one backwards: one term for nine arcs, four for twelve, ten for
// twenty. For the twelve-arc case that is 4 + 1100 + 384000 + 896000 = 1281104.
TEST_F(IndexTableTest, OidHashWeighsTheLastArcs) {
  const OidHashCase cases[] = {
      // Eight arcs or fewer: no low word; the high word reads a[6], a[7], a[8].
      {{1, 3, 6, 1, 4, 1, 5, 6}, 0, (8u << 25) + (5u << 8) + 6u * 16, 0},
      {{1, 3, 6}, 3, (6u << 25), 0},
      // Nine arcs: one term, the last arc.
      {{1, 3, 6, 1, 4, 1, 2, 3, 4}, 0, (9u << 25) + (2u << 8) + 3u * 16 + 4, 4},
      // Twelve arcs: the last four weighted 1, 220, 64000, 128000.
      {{1, 3, 6, 1, 4, 1, 9, 8, 7, 6, 5, 4}, 3, (15u << 25) + (9u << 8) + 8u * 16 + 7,
       4u + 5u * 220 + 6u * 64000 + 7u * 128000},
      // Twenty arcs: ten terms, arcs 10 to 19; arcs 8 and 9 take no part.
      {{0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, (20u << 25) + 9,
       1u + 220 + 64000 + 128000 + 1024000 + 8192000 + 65536000 + 524288000 + 1048576000 + 2097152000u},
  };
  for (const auto& c : cases) {
    Table table(4, IndexType::oidIndex, c.indexes);
    IndexRow& row = table.row(2);
    row.oidIndex.usOIDLength = static_cast<uint16_t>(c.arcs.size());
    std::copy(c.arcs.begin(), c.arcs.end(), row.oidIndex.usOIDValue);
    OidHash(table.get(), 2);
    EXPECT_EQ(row.longHashHigh, c.high) << c.arcs.size() << " arcs";
    EXPECT_EQ(row.longHashLow, c.low) << c.arcs.size() << " arcs";
  }
}

// --------------------------------------------------------------------- order

TEST_F(IndexTableTest, IntegerRowsSortByKeyWhateverTheirPhysicalRows) {
  // The four adds take physical rows 0 to 3, with hashes 1003000, 1002000, 2001000 and 5000. The
  // walk must therefore visit rows 3, 1, 0, 2.
  Table table(6, IndexType::integerIndex, 2);
  const uint16_t r13 = AddIntegerRow(table, {1, 3});
  const uint16_t r12 = AddIntegerRow(table, {1, 2});
  const uint16_t r21 = AddIntegerRow(table, {2, 1});
  const uint16_t r05 = AddIntegerRow(table, {0, 5});
  EXPECT_THAT(Walk(table), ElementsAreArray({r05, r12, r13, r21}));
  EXPECT_EQ(table->usHighestActiveRow, 3);
  EXPECT_EQ(table.row(4).usLogicalPosition, kNoRow);
}

// Statuses and hashes are written straight into the rows, so the count stays 0 and the sort has to
// go by row status. The four rows with hash 77 come out highest physical row first; row 1, with
// 78, follows them.
TEST_F(IndexTableTest, EqualHashesTakeReversePhysicalOrder) {
  Table table(6, IndexType::integerIndex, 1);
  for (uint16_t r : {0, 2, 3, 5}) {
    table.row(r).eRowStatus = RowStatus::active;
    table.row(r).longHashLow = 77;
  }
  table.row(1).eRowStatus = RowStatus::active;
  table.row(1).longHashLow = 78;
  SortUsingHash(table.get());
  EXPECT_THAT(Walk(table), ElementsAreArray({5, 3, 2, 0, 1}));
  EXPECT_EQ(table->usHighestActiveRow, 5);
  EXPECT_EQ(table->eIndexLock, IndexLock::accessOk);
}

struct OidOrderCase {
  const char* what;
  OID first, second;
};

// Several pairs cannot be ordered by hash. For the arc 220 pair both low words are 64440 (220 +
// 220 + 64000 against 0 + 440 + 64000), and with 221 the smaller key has the larger hash. Arcs
// before the seventh do not enter the hash of the nine-arc pair at all. The order must come from
// the OIDs, with the arc count compared first.
TEST_F(IndexTableTest, OidRowsWalkInIndexOrder) {
  const OidOrderCase cases[] = {
      {"numeric, not textual", MakeOid({1, 3, 6, 1, 4, 1, 9, 1, 4, 2, 1}), MakeOid({1, 3, 6, 1, 4, 1, 9, 1, 4, 10, 1})},
      {"last arc 220 after a smaller arc", MakeOid({1, 3, 6, 1, 4, 1, 9, 1, 1, 1, 220}),
       MakeOid({1, 3, 6, 1, 4, 1, 9, 1, 1, 2, 0})},
      {"last arc 221 after a smaller arc", MakeOid({1, 3, 6, 1, 4, 1, 9, 1, 1, 1, 221}),
       MakeOid({1, 3, 6, 1, 4, 1, 9, 1, 1, 2, 0})},
      {"virtual-string identifiers", MakeOid({1, 3, 6, 1, 4, 1, 9, 1, 4, 6, 1, 1, 2232}),
       MakeOid({1, 3, 6, 1, 4, 1, 9, 1, 4, 6, 1, 2, 101})},
      {"arcs before the seventh count", MakeOid({1, 3, 6, 1, 4, 1, 9, 1, 1}), MakeOid({1, 3, 6, 1, 4, 2, 9, 1, 1})},
      {"shorter key first", MakeOid({1, 3, 6, 1, 4, 1, 9, 9, 9}), MakeOid({1, 3, 6, 1, 4, 1, 1, 1, 1, 1})},
      {"large arcs", MakeOid({1, 3, 6, 1, 4, 1, 9, 1, 65534, 65535}), MakeOid({1, 3, 6, 1, 4, 1, 9, 1, 65535, 0})},
  };
  for (const auto& c : cases) {
    // Both orders of adding are tried, so a pair cannot pass merely because of its physical rows
    // or the rule for ties.
    for (bool firstAddedFirst : {true, false}) {
      Table table(8, IndexType::oidIndex, 0);
      uint16_t first = kNoRow;
      uint16_t second = kNoRow;
      if (firstAddedFirst) first = AddOidRow(table, c.first);
      second = AddOidRow(table, c.second);
      if (!firstAddedFirst) first = AddOidRow(table, c.first);
      EXPECT_THAT(Walk(table), ElementsAreArray({first, second})) << c.what;
      // The hash words stay written for the displays.
      EXPECT_NE(table.row(first).longHashHigh, 0u) << c.what;
    }
  }
}

TEST_F(IndexTableTest, SuspendedSortingLeavesPositionsUntilTheNextSort) {
  // The three values set different bits of the word, including the top one, so a check of just the
  // lowest bit or byte would fail here.
  for (uint16_t suspended : {uint16_t{1}, uint16_t{2}, uint16_t{0x8000}}) {
    Table table(8, IndexType::integerIndex, 1);
    const uint16_t r5 = AddIntegerRow(table, {5});
    ptrCommonVolatileMemory->sortDisabled = suspended;
    const uint16_t r3 = AddIntegerRow(table, {3});
    const uint16_t r4 = AddIntegerRow(table, {4});
    EXPECT_EQ(table.row(r3).usLogicalPosition, kNoRow) << suspended;
    EXPECT_EQ(table.row(r4).usLogicalPosition, kNoRow) << suspended;
    // Row r5 was sorted before the suspension and keeps its place, while the two later rows are
    // active but cannot be reached until SortUsingHash runs again.
    EXPECT_THAT(Walk(table), ElementsAreArray({r5})) << suspended;
    ptrCommonVolatileMemory->sortDisabled = 0;
    SortUsingHash(table.get());
    EXPECT_THAT(Walk(table), ElementsAreArray({r3, r4, r5})) << suspended;
  }
}

TEST_F(IndexTableTest, SortOfATableLockedByAnotherSortDoesNotTouchIt) {
  Table table(8, IndexType::integerIndex, 1);
  AddIntegerRow(table, {2});
  AddIntegerRow(table, {1});
  const std::vector<uint16_t> before = Positions(table);
  // This row's hash words are still 0, below 1000000 and 2000000, so a sort would put it first and
  // move both other rows. That makes even one unwanted sort visible in the positions. The call
  // must also return without waiting, since nobody else will release the lock.
  table.row(5).eRowStatus = RowStatus::active;  // would take a place if sorted
  table->eIndexLock = IndexLock::locked;
  SortUsingHash(table.get());
  EXPECT_EQ(Positions(table), before);
  EXPECT_EQ(table->eIndexLock, IndexLock::locked);  // not released by the sort that did not hold it
  table->eIndexLock = IndexLock::accessOk;
  SortUsingHash(table.get());
  EXPECT_NE(table.row(5).usLogicalPosition, kNoRow);
}

// The new sort gives exactly the positions of the selection sort, ties and
// free rows included.
TEST_F(IndexTableTest, SortMatchesTheSelectionSortOnRandomTables) {
  // The fixed seed repeats the same tables from run to run with the same standard library, so the
  // round number in a failure message is enough to find the table again.
  std::mt19937 random(20240611);
  const RowStatus statuses[] = {RowStatus::active,       RowStatus::active,        RowStatus::active,
                                RowStatus::notInService, RowStatus::createAndWait, RowStatus::destroy,
                                RowStatus::notReady};
  for (int round = 0; round < 200; ++round) {
    const bool oidKeys = round % 2 == 1;
    // Rounds 0 to 189 stay at 120 rows or fewer; the last ten may reach 1600, which keeps the slow
    // reference sort affordable while still covering large tables.
    const uint16_t capacity = std::uniform_int_distribution<uint16_t>(1, round < 190 ? 120 : 1600)(random);
    Table fast(capacity, oidKeys ? IndexType::oidIndex : IndexType::integerIndex, oidKeys ? 0 : 2);
    // Narrow key ranges make many ties.
    const uint32_t spread = std::uniform_int_distribution<uint32_t>(1, 50)(random);
    std::uniform_int_distribution<uint32_t> pick(0, spread);
    for (uint16_t r = 0; r < capacity; ++r) {
      IndexRow& row = fast.row(r);
      row.eRowStatus = statuses[random() % std::size(statuses)];
      // Positions start as garbage, so a sort that forgets to write the position of a free row
      // gives a mismatch.
      row.usLogicalPosition = static_cast<uint16_t>(random());
      if (oidKeys) {
        row.oidIndex.usOIDLength = static_cast<uint16_t>(9 + pick(random) % 4);
        for (auto& arc : row.oidIndex.usOIDValue) arc = 0;
        for (int a = 0; a < row.oidIndex.usOIDLength; ++a) {
          // The first six arcs are equal in all rows and the others are multiples of 73, up to 50
          // * 73 = 3650. With lengths of 9 to 12 arcs, this yields both equal keys and keys that
          // differ late.
          row.oidIndex.usOIDValue[a] = static_cast<uint16_t>(a < 6 ? 1 : pick(random) * 73);
        }
        OidHash(fast.get(), r);
      } else {
        row.longHashHigh = pick(random) % 3;
        // The factor repeats the pick in the top and bottom bytes, as 2 gives 0x2000002. Even the
        // largest pick, 50, stays below the 32-bit limit.
        row.longHashLow = pick(random) * 0x1000001u;
      }
    }
    // The copy is taken before the first sort, so both algorithms start from the same statuses,
    // keys and garbage positions.
    Table literal = fast;
    SortUsingHash(fast.get());
    // The reference needs the comparison that fits the key type: OID tables are ordered by their
    // OIDs, integer tables by the two hash words.
    LiteralSelectionSort(literal.get(), oidKeys ? OidIndexLess : HashLess);
    ASSERT_EQ(Positions(fast), Positions(literal)) << "round " << round << " capacity " << capacity;
    ASSERT_EQ(fast->usHighestActiveRow, literal->usHighestActiveRow) << "round " << round;
  }
}

// ---------------------------------------------------------------- look-ups

TEST_F(IndexTableTest, SearchForOidIsExactAndIndexFindRowTakesAPrefix) {
  Table table(8, IndexType::oidIndex, 0);
  const OID registered = MakeOid({1, 3, 6, 1, 4, 1, 9, 1, 4});
  const uint16_t r = AddOidRow(table, registered);
  const OID longer = MakeOid({1, 3, 6, 1, 4, 1, 9, 1, 4, 7});
  EXPECT_EQ(SearchForOid(table.get(), &registered), r);
  EXPECT_EQ(SearchForOid(table.get(), &longer), kNoRow);
  // IndexFindRow takes a key as a length word followed by its arcs, which is how an OID is laid
  // out from usOIDLength on. The nine registered arcs match the first nine of the ten in the key,
  // where SearchForOid finds nothing.
  EXPECT_EQ(IndexFindRow(table.get(), &longer.usOIDLength, 0), r);
  const OID empty{};
  EXPECT_EQ(SearchForOid(table.get(), &empty), kNoRow);
  EXPECT_EQ(SearchForOid(table.get(), nullptr), kNoRow);
}

// FindTheEntityRow and FindTheIndexRow must agree on each key. Row r10 holds {1, 0} and is active,
// yet the identical key does not find it, because a stored 0 counts as no match.
TEST_F(IndexTableTest, FindTheEntityRowMatchesTheTablesIndexes) {
  Table table(8, IndexType::integerIndex, 2);
  const uint16_t r12 = AddIntegerRow(table, {1, 2});
  const uint16_t r10 = AddIntegerRow(table, {1, 0});
  table.row(AddIntegerRow(table, {3, 4})).eRowStatus = RowStatus::createAndWait;
  struct Case {
    uint16_t key[3];
    uint16_t row;
  } const cases[] = {
      {{1, 2, 99}, r12},    // third word is not an index of this table
      {{1, 0, 0}, kNoRow},  // a 0 in the row never matches
      {{3, 4, 0}, kNoRow},  // not active
      {{2, 1, 0}, kNoRow},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindTheEntityRow(table.get(), c.key), c.row) << c.key[0] << "." << c.key[1];
    EXPECT_EQ(FindTheIndexRow(table.get(), c.key), c.row) << c.key[0] << "." << c.key[1];
  }
  (void)r10;
  // With no indexes there is nothing to compare, so the first active row, here row 2, answers
  // whatever the key is.
  Table noIndexes(4, IndexType::integerIndex, 0);
  noIndexes.row(2).eRowStatus = RowStatus::active;
  const uint16_t any[3] = {9, 9, 9};
  EXPECT_EQ(FindTheEntityRow(noIndexes.get(), any), 2);
}

// Keys are copied into buffers of exactly their own size, so the sanitizer
// build catches a read past the key.
std::vector<uint16_t> Key(std::initializer_list<uint16_t> words) { return std::vector<uint16_t>(words); }

// An integer key has no length word; it is just as many words as the table has indexes. Row r12 is
// added second, so finding it for the empty key shows that "first" means logical order, not
// physical order.
TEST_F(IndexTableTest, IndexFindRowOnIntegerTables) {
  Table table(8, IndexType::integerIndex, 2);
  const uint16_t r34 = AddIntegerRow(table, {3, 4});
  const uint16_t r12 = AddIntegerRow(table, {1, 2});
  struct Case {
    std::vector<uint16_t> key;
    uint8_t flags;
    uint16_t row;
  } const cases[] = {
      {{3, 4}, 0, r34},
      {{1, 2}, kIndexFindFirst, r12},  // the flag does not turn a key into "next"
      {{1, 3}, 0, kNoRow},
      {{0, 0}, kIndexFindFirst, r12},  // empty key: first in logical order
      {{0, 0}, 0, kNoRow},             // empty key without the flag names no row
  };
  for (const auto& c : cases) {
    const auto key = c.key;
    EXPECT_EQ(IndexFindRow(table.get(), key.data(), c.flags), c.row) << key[0] << "." << key[1];
  }
  // Neither a null key nor a null table may be read, even with the find-first flag set, and an
  // empty table has no first row to give.
  EXPECT_EQ(IndexFindRow(table.get(), nullptr, kIndexFindFirst), kNoRow);
  Table empty(8, IndexType::integerIndex, 2);
  const auto key = Key({0, 0});
  EXPECT_EQ(IndexFindRow(empty.get(), key.data(), kIndexFindFirst), kNoRow);
  EXPECT_EQ(IndexFindRow(nullptr, key.data(), kIndexFindFirst), kNoRow);
}

// The row's arcs must match the start of the key, and the word after them becomes
// uiDiscreteValueIndex. For the eight-arc row, the key of nine arcs ending in 2, 4 leaves 4 as the
// index. The empty key with the flag gives the first logical row, which is the shorter OID, and
// index 1.
TEST_F(IndexTableTest, IndexFindRowOnOidTables) {
  Table table(8, IndexType::oidIndex, 1);
  const uint16_t rLong = AddOidRow(table, MakeOid({1, 3, 6, 1, 4, 1, 9, 1, 4, 5}));
  const uint16_t rShort = AddOidRow(table, MakeOid({1, 3, 6, 1, 4, 1, 9, 2}));
  struct Case {
    const char* what;
    std::vector<uint16_t> key;
    uint8_t flags;
    uint16_t row;
    uint32_t valueIndex;
  } const cases[] = {
      {"whole OID, index after it", {10, 1, 3, 6, 1, 4, 1, 9, 1, 4, 5, 3}, 0, rLong, 3},
      {"longer key, next arc is the index", {9, 1, 3, 6, 1, 4, 1, 9, 2, 4}, 0, rShort, 4},
      {"key shorter than every row", {7, 1, 3, 6, 1, 4, 1, 9}, 0, kNoRow, 0},
      {"key shorter than the row it begins", {9, 1, 3, 6, 1, 4, 1, 9, 1, 4}, 0, kNoRow, 0},
      {"empty key without the flag", {0}, 0, kNoRow, 0},
      {"empty key with the flag", {0}, kIndexFindFirst, rShort, 1},
      {"no match", {8, 1, 3, 6, 1, 4, 1, 9, 3, 0}, 0, kNoRow, 0},
  };
  for (const auto& c : cases) {
    // The preset value shows that a failed look-up writes 0 rather than leaving the result of an
    // earlier one.
    uiDiscreteValueIndex = 12345;
    const auto key = c.key;
    EXPECT_EQ(IndexFindRow(table.get(), key.data(), c.flags), c.row) << c.what;
    EXPECT_EQ(uiDiscreteValueIndex, c.valueIndex) << c.what;
  }
}

// Strings are stored in the OID field, one character per arc, with the index in sRowIndex[0].
// Unlike OID tables, the length has to match exactly: key "a" finds rA and not the row for "ab",
// and "abc" finds nothing. The word after the characters must equal the stored index, 7.
TEST_F(IndexTableTest, IndexFindRowOnStringTables) {
  Table table(8, IndexType::stringIndex, 1);
  const uint16_t rAb = AddOidRow(table, MakeOid({'a', 'b'}), 7);
  const uint16_t rA = AddOidRow(table, MakeOid({'a'}), 7);
  struct Case {
    const char* what;
    std::vector<uint16_t> key;
    uint8_t flags;
    uint16_t row;
  } const cases[] = {
      {"string and index", {2, 'a', 'b', 7}, 0, rAb},
      {"other index", {2, 'a', 'b', 8}, 0, kNoRow},
      {"lengths differ", {1, 'a', 7}, 0, rA},
      {"prefix is not enough", {3, 'a', 'b', 'c', 7}, 0, kNoRow},
      {"empty key without the flag", {0}, 0, kNoRow},
      {"empty key with the flag", {0}, kIndexFindFirst, rA},
  };
  for (const auto& c : cases) {
    const auto key = c.key;
    EXPECT_EQ(IndexFindRow(table.get(), key.data(), c.flags), c.row) << c.what;
  }
}

// --------------------------------------------------------------------- walks

TEST_F(IndexTableTest, WalkVisitsEveryActiveRowInKeyOrder) {
  Table table(10, IndexType::integerIndex, 1);
  std::vector<uint16_t> byKey(10);
  for (int16_t key : {9, 3, 7, 1, 5}) byKey[key] = AddIntegerRow(table, {key});
  EXPECT_THAT(Walk(table), ElementsAreArray({byKey[1], byKey[3], byKey[5], byKey[7], byKey[9]}));
  // Five active rows hold positions 0 to 4, so position 2 is the third smallest key and position 5
  // does not exist.
  EXPECT_EQ(FindIndexLogicalRow(table.get(), 2), byKey[5]);
  EXPECT_EQ(FindIndexLogicalRow(table.get(), 5), kNoRow);
  // Free rows carry kNoRow as their position, so a plain comparison would find one of them; this
  // value has to be refused as a position to look for.
  EXPECT_EQ(FindIndexLogicalRow(table.get(), kNoRow), kNoRow);
  EXPECT_EQ(NextLogicalRow(table.get(), static_cast<int16_t>(byKey[9])), kNoRow);
  EXPECT_EQ(NextLogicalRow(table.get(), 8), kNoRow);  // a free row has no place to follow
}

TEST_F(IndexTableTest, WalkGoesOnPastARowThatLeftServiceUnsorted) {
  Table table(10, IndexType::integerIndex, 1);
  std::vector<uint16_t> byKey(10);
  for (int16_t key : {9, 3, 7, 1, 5}) byKey[key] = AddIntegerRow(table, {key});
  ptrCommonVolatileMemory->sortDisabled = 1;
  // The row keeps position 2 but is no longer active, which leaves a gap in the sequence 0 to 4.
  // FindIndexLogicalRow reports nothing there, and the walk must step over the gap to key 7
  // instead of ending after key 3.
  table.row(byKey[5]).eRowStatus = RowStatus::createAndWait;  // disabled during a bulk change
  EXPECT_EQ(FindIndexLogicalRow(table.get(), 2), kNoRow);
  EXPECT_THAT(Walk(table), ElementsAreArray({byKey[1], byKey[3], byKey[7], byKey[9]}));
}

// ------------------------------------------------------------ capacity edges

TEST_F(IndexTableTest, FullTableOffersNoRow) {
  Table table(6, IndexType::integerIndex, 1);
  for (int16_t key = 1; key <= 6; ++key) ASSERT_NE(AddIntegerRow(table, {key}), kNoRow);
  EXPECT_EQ(table->intNumberOfRows, 6);
  EXPECT_EQ(FindFirstAvailableRow(table.get()), kNoRow);
  // A count equal to the capacity is still within the limit for CheckMaximumRows; 7 rows out of 6
  // give kNoRow, compared here in the signed type the function returns.
  EXPECT_EQ(CheckMaximumRows(table.get()), 0);
  IndexRowCountRaise(table.get());
  EXPECT_EQ(table->intNumberOfRows, 6);  // the count never passes the capacity
  table->intNumberOfRows = 7;
  EXPECT_EQ(CheckMaximumRows(table.get()), static_cast<int16_t>(kNoRow));
  // A count at the capacity refuses even when a row is free.
  table->intNumberOfRows = 6;
  table.row(2).eRowStatus = RowStatus::notInService;
  EXPECT_EQ(FindFirstAvailableRow(table.get()), kNoRow);
  EXPECT_EQ(Walk(table).size(), 5u);
}

TEST_F(IndexTableTest, FindFirstAvailableRowClaimsTheLowestFreeRow) {
  Table table(6, IndexType::integerIndex, 1);
  table.row(0).eRowStatus = RowStatus::active;
  table.row(1).eRowStatus = RowStatus::createAndWait;
  table.row(2).eRowStatus = RowStatus::destroy;  // free, though not notInService
  EXPECT_EQ(FindFirstAvailableRow(table.get()), 2);
  EXPECT_EQ(table.row(2).eRowStatus, RowStatus::notReady);
  EXPECT_EQ(FindFirstAvailableRow(table.get()), 3);  // the claimed row is not handed out again
  // Row 3 is already notReady from the call before, so a claim that names notInService fails. Row
  // 4 still has that status and can be claimed, while row 6 equals the capacity and is refused.
  EXPECT_FALSE(IndexRowClaim(table.get(), 3, RowStatus::notInService));
  EXPECT_TRUE(IndexRowClaim(table.get(), 4, RowStatus::notInService));
  EXPECT_FALSE(IndexRowClaim(table.get(), 6, RowStatus::notInService));
}

TEST_F(IndexTableTest, RowEqualToTheCapacityIsRefused) {
  Table table(6, IndexType::oidIndex, 0);
  AddOidRow(table, MakeOid({1, 3, 6, 1, 4, 1, 9, 1, 1}));
  // Valid rows are 0 to 5; row 6 is storage just behind them. It is made to look like a real
  // active row, with position 99 as a marker, so a bound check that lets the capacity itself
  // through would change something visible.
  IndexRow& spare = table.row(6);
  spare.eRowStatus = RowStatus::active;
  spare.oidIndex = MakeOid({1, 3, 6, 1, 4, 1, 9, 1, 2});
  spare.usLogicalPosition = 99;
  const uint16_t countBefore = table->intNumberOfRows;
  IndexRowDelete(table.get(), 6);
  EXPECT_EQ(spare.eRowStatus, RowStatus::active);
  EXPECT_EQ(table->intNumberOfRows, countBefore);
  OidHash(table.get(), 6);
  EXPECT_EQ(spare.longHashHigh, 0u);
  EXPECT_EQ(IntegerHash(table.get(), 6), 0u);
  EXPECT_EQ(NextLogicalRow(table.get(), 6), kNoRow);
  SortUsingHash(table.get());
  EXPECT_EQ(spare.usLogicalPosition, 99);  // the spare row takes no part
}

TEST_F(IndexTableTest, DeleteFreesOnceAndSorts) {
  Table table(6, IndexType::integerIndex, 1);
  const uint16_t r2 = AddIntegerRow(table, {2});
  const uint16_t r1 = AddIntegerRow(table, {1});
  // Besides freeing the row, the delete clears its key and position, lowers the count and sorts,
  // which moves r2 from position 1 to 0.
  IndexRowDelete(table.get(), r1);
  EXPECT_EQ(table.row(r1).eRowStatus, RowStatus::notInService);
  EXPECT_EQ(table.row(r1).sRowIndex[0], 0);
  EXPECT_EQ(table.row(r1).usLogicalPosition, kNoRow);
  EXPECT_EQ(table->intNumberOfRows, 1);
  EXPECT_EQ(table.row(r2).usLogicalPosition, 0);
  // Deleting a free row changes nothing and does not sort.
  table.row(r2).usLogicalPosition = 42;
  IndexRowDelete(table.get(), r1);
  EXPECT_EQ(table->intNumberOfRows, 1);
  EXPECT_EQ(table.row(r2).usLogicalPosition, 42);
  // The count does not go below 0.
  table->intNumberOfRows = 0;
  IndexRowDelete(table.get(), r2);
  EXPECT_EQ(table->intNumberOfRows, 0);
  EXPECT_EQ(table.row(r2).eRowStatus, RowStatus::notInService);
}

// ------------------------------------------------------------------ copying

TEST_F(IndexTableTest, CopyOidKeepsAtMostThirtyTwoArcs) {
  OID source{};
  // The length exceeds the arcs that can be stored. The copy passes 40 on unchanged and limits
  // just the arcs, so a reader of the destination cannot use the length alone as a loop bound.
  source.usOIDLength = 40;
  for (int a = 0; a < kMaxOidLength; ++a) source.usOIDValue[a] = static_cast<uint16_t>(a + 1);
  OID destination{};
  std::fill(std::begin(destination.usOIDValue), std::end(destination.usOIDValue), uint16_t{0xFFFF});
  copyOIDfar(&destination, &source);
  EXPECT_EQ(destination.usOIDLength, 40);
  EXPECT_EQ(destination.usOIDValue[31], 32);

  const OID shortSource = MakeOid({1, 2, 3});
  copyOIDfar(&destination, &shortSource);
  EXPECT_EQ(destination.usOIDLength, 3);
  EXPECT_EQ(destination.usOIDValue[2], 3);
  // The arcs of the earlier, longer copy must not survive behind the three new ones.
  EXPECT_EQ(destination.usOIDValue[3], 0);
  EXPECT_EQ(destination.usOIDValue[31], 0);

  copyOIDfar(&destination, nullptr);
  EXPECT_EQ(destination.usOIDLength, 0);
  EXPECT_EQ(destination.usOIDValue[0], 1);  // only the length is cleared
  // There is no result to check: the test passes if the call returns without writing through the
  // null destination.
  copyOIDfar(nullptr, &source);
}

// ---------------------------------------------------------------- the lock

TEST_F(IndexTableTest, LockIndexTableNeverRefusesAndNeverLeavesItLocked) {
  // A return of 0 does not mean that the caller holds the lock: the state reads the same before
  // and after the call in both cases.
  Table table(4, IndexType::integerIndex, 1);
  EXPECT_EQ(LockIndexTable(table.get(), 1234), 0);
  EXPECT_EQ(table->eIndexLock, IndexLock::accessOk);
  table->eIndexLock = IndexLock::locked;  // a sort in progress keeps its lock
  EXPECT_EQ(LockIndexTable(table.get(), 1234), 0);
  EXPECT_EQ(table->eIndexLock, IndexLock::locked);
}

// ------------------------------------------------------------------ displays

TEST_F(IndexTableTest, DisplaysNameTheRows) {
  Table table(4, IndexType::oidIndex, 0);
  const uint16_t r = AddOidRow(table, MakeOid({1, 3, 6, 1, 4, 1, 9, 1, 2}));
  table.row(r).kTargetMemoryKey = 111;
  table.row(r).uiTargetMemoryOffset = 168;
  ::StartConsoleCapture();
  IndexColumnDisplay(table.get(), 0);
  IndexRowDisplay(&table.row(r));
  // The value 9 has no status name, so the display must fall back to printing the number.
  table.row(3).eRowStatus = static_cast<RowStatus>(9);
  IndexRowDisplay(&table.row(3));
  // Text still in the stdout buffer would be missing from the captured string, so it is flushed
  // before the capture ends.
  std::fflush(stdout);
  const std::string out = ::EndConsoleCapture();
  EXPECT_THAT(out, ::testing::HasSubstr("AssignedRows 1, MaxRows 4, HighestActiveRow 0\n\r"));
  EXPECT_THAT(out, ::testing::HasSubstr("Type 2, RowSize 108, IntIndexes 0\n\r\n\r"));
  EXPECT_THAT(out, ::testing::HasSubstr("Row  Lrow Status index0,  1  property    OID\n\r"));
  EXPECT_THAT(out, ::testing::HasSubstr("  0     0 active      0,  0 "));
  EXPECT_THAT(out, ::testing::HasSubstr("1.3.6.1.4.1.9.1.2\n\r"));
  EXPECT_THAT(out, ::testing::HasSubstr("rowFlag EEEE, order 0\n\r"));
  EXPECT_THAT(out, ::testing::HasSubstr("Memory key 111, offset 168\n\r"));
  EXPECT_THAT(out, ::testing::HasSubstr("Row Status: active, PropPtr "));
  EXPECT_THAT(out, ::testing::HasSubstr("Row Status: Invalid Row Status? 9, PropPtr "));
}

// --------------------------------------------------------------- concurrency

// Two programs add to and delete from one table at once. Every claim is
// recorded in an owner word per row; a row handed out while another program
// still holds it shows up as a failed record.
struct SharedArena {
  // Counts the processes that have reached the start. The arena gets no constructor call; its
  // counters and owner words rely on the zero-filled mapping.
  std::atomic<int> ready;
  std::atomic<int> duplicates;
  // One word per physical row: 0 when nobody holds it, otherwise the number of the program that
  // does. The size must cover the largest table in the cases, 1600 rows.
  std::atomic<uint32_t> owner[1600];
};

// About two steps in three add a row and the rest delete one of this program's own, so the table
// tends to fill up and both programs compete for the few free rows. The number passed as me must
// not be 0, which means unowned.
int AddAndDelete(IndexColumn* table, SharedArena* arena, uint32_t me, unsigned seed, int steps) {
  std::mt19937 random(seed);
  std::vector<uint16_t> mine;
  arena->ready.fetch_add(1);
  // Waits until both processes have arrived, so that their steps overlap instead of one finishing
  // before the other has started.
  while (arena->ready.load() < 2) {
  }
  for (int step = 0; step < steps; ++step) {
    if (mine.empty() || random() % 3 != 0) {
      const uint16_t r = FindFirstAvailableRow(table);
      if (r == kNoRow) continue;
      uint32_t expected = 0;
      // The exchange succeeds only if the owner word is 0. If the other program still holds the
      // row, the word is left as it was and the double claim is counted.
      if (!arena->owner[r].compare_exchange_strong(expected, me)) arena->duplicates.fetch_add(1);
      IndexRow* row = IndexRowAt(table, r);
      row->sRowIndex[0] = static_cast<int16_t>(me);
      row->sRowIndex[1] = static_cast<int16_t>(r);
      row->longHashLow = IntegerHash(table, static_cast<int16_t>(r));
      // Key and hash are written first and the status last, atomically, because a sort in the
      // other process may take up the row as soon as it reads active.
      std::atomic_ref<RowStatus>(row->eRowStatus).store(RowStatus::active);
      IndexRowCountRaise(table);
      if (step % 16 == 0) SortUsingHash(table);
      mine.push_back(r);
    } else {
      const size_t pick = random() % mine.size();
      const uint16_t r = mine[pick];
      // The last entry fills the hole, so removing a random row costs no shifting; the order of
      // the list does not matter.
      mine[pick] = mine.back();
      mine.pop_back();
      // The owner word is cleared before the row is freed. The other way round, the other program
      // could claim the row while the old number was still there and report a duplicate that never
      // happened.
      arena->owner[r].store(0);
      IndexRowDelete(table, r);
    }
  }
  return 0;
}

struct ConcurrentCase {
  uint16_t rows;
  int steps;
  uint16_t sortDisabled;  // suspended: the claims alone, at full speed
};

TEST_F(IndexTableTest, TwoProcessesAddingNeverClaimOneRow) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kClaimSteps = 200000;  // the sanitizer build looks for memory faults, not races
#else
  constexpr int kClaimSteps = 1000000;
#endif
  // The first case mixes claims with sorts on a large table. The second has just 64 rows and no
  // sorting, so the two programs meet on the same rows far more often.
  const ConcurrentCase cases[] = {{1600, 3000, 0}, {64, kClaimSteps, 1}};
  for (const auto& c : cases) {
    const size_t tableBytes = IndexColumnBytes(c.rows);
    const size_t bytes = tableBytes + sizeof(SharedArena);
    // MAP_SHARED makes writes of parent and child visible to each other after the fork; a private
    // mapping would give them separate tables. Anonymous pages start as zeros, which serve as the
    // initial state of both table and arena.
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* table = static_cast<IndexColumn*>(memory);
    auto* arena = reinterpret_cast<SharedArena*>(static_cast<char*>(memory) + tableBytes);
    InitIndexColumn(table, 2, IndexType::integerIndex, static_cast<int16_t>(c.rows));
    // Set before the fork, since this record lives in ordinary process memory: the child gets its
    // own copy and would not see a later change.
    ptrCommonVolatileMemory->sortDisabled = c.sortDisabled;

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it does not return into the test framework, run
    // destructors or flush output buffers inherited from the parent.
    if (child == 0) _exit(AddAndDelete(table, arena, 2, 7, c.steps));
    AddAndDelete(table, arena, 1, 11, c.steps);
    int status = 0;
    // The checks below read the table without synchronisation, which works because the child has
    // finished by then.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(arena->duplicates.load(), 0) << c.rows << " rows";
    EXPECT_EQ(table->eIndexLock, IndexLock::accessOk);
    // Every active row is held by the program that claimed it, and the count
    // matches the rows in use.
    int active = 0;
    for (uint16_t r = 0; r < c.rows; ++r) {
      IndexRow* row = IndexRowAt(table, r);
      if (row->eRowStatus != RowStatus::active) {
        EXPECT_EQ(arena->owner[r].load(), 0u) << r;
        continue;
      }
      ++active;
      EXPECT_EQ(arena->owner[r].load(), static_cast<uint32_t>(row->sRowIndex[0])) << r;
    }
    EXPECT_EQ(table->intNumberOfRows, active);
    // Sorts during the run may have been skipped, either because the other process held the lock
    // or because sorting was suspended. One undisturbed sort here gives the active rows their
    // final positions.
    ptrCommonVolatileMemory->sortDisabled = 0;
    SortUsingHash(table);
    std::vector<uint16_t> places;
    for (uint16_t r = 0; r < c.rows; ++r) {
      if (IndexRowAt(table, r)->eRowStatus == RowStatus::active) places.push_back(IndexRowAt(table, r)->usLogicalPosition);
    }
    std::sort(places.begin(), places.end());
    // Once sorted, the positions must be exactly 0 to active - 1. A duplicate or a gap breaks the
    // equality: 0, 1, 1 fails at i = 2.
    for (int i = 0; i < active; ++i) EXPECT_EQ(places[i], i);
    munmap(memory, bytes);
  }
}

}  // namespace
