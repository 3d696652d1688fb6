// Entity tables: the directories of the store's objects. A key's physical row
// is the row of its object in every parallel array, so rows never move.
#include "EntityTable.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "CommonMemory.h"
#include "Console.h"
#include "Logging.h"
#include "RemoteObjects.h"
#include "SharedSegments.h"

namespace {

constexpr char kManufacturerName[] = "Vantrel";

RowStatus LoadStatus(IndexRow* row) {
  return std::atomic_ref<RowStatus>(row->eRowStatus).load(std::memory_order_acquire);
}

void StoreStatus(IndexRow* row, RowStatus status) {
  // Release order makes a key and hash written before this store visible to a program that reads
  // the new status with acquire order.
  std::atomic_ref<RowStatus>(row->eRowStatus).store(status, std::memory_order_release);
}

IndexLock LoadLock(IndexColumn* table) {
  return std::atomic_ref<IndexLock>(table->eIndexLock).load(std::memory_order_acquire);
}

// The counter lives in shared memory, so callers check ptrCommonVolatileMemory for null first.
std::atomic_ref<uint16_t> SortDisabledCount() {
  return std::atomic_ref<uint16_t>(ptrCommonVolatileMemory->sortDisabled);
}

bool SortSuspended() { return ptrCommonVolatileMemory != nullptr && SortDisabledCount().load() != 0; }

// A row stores three integer indexes, so a larger count in the table is cut to 3.
int KeyLength(const IndexColumn* table) { return std::min<int>(table->ucNumberOfIndexes, 3); }

bool KeyMatches(const IndexColumn* table, const IndexRow* row, const uint16_t* key) {
  const int indexes = KeyLength(table);
  for (int i = 0; i < indexes; ++i) {
    // Indexes are stored signed but compared unsigned: 40000 is kept as -25536 and only equals the
    // key again after the cast.
    if (static_cast<uint16_t>(row->sRowIndex[i]) != key[i]) return false;
  }
  return true;
}

// Writes the key and its hash into a row the caller holds.
void WriteKey(IndexColumn* table, uint16_t r, const uint16_t* key) {
  IndexRow* row = IndexRowAt(table, r);
  const int indexes = KeyLength(table);
  for (int i = 0; i < 3; ++i) row->sRowIndex[i] = i < indexes ? static_cast<int16_t>(key[i]) : int16_t{0};
  // Without a place the row is passed over by logical walks until a sort numbers it.
  row->usLogicalPosition = kNoRow;
  row->longHashHigh = 0;
  // The hash is computed from the indexes stored above, so it comes last. With two indexes, key
  // {2, 5} gives 2 * 1000000 + 5 * 1000 = 2005000.
  row->longHashLow = IntegerHash(table, static_cast<int16_t>(r));
}

// Scans in physical order and answers the lowest row whose key and status both match; the same key
// under another status is passed over.
uint16_t FindKey(IndexColumn* table, const uint16_t* key, RowStatus status) {
  const uint16_t capacity = table->usMaximumNumberOfRows;
  for (uint16_t r = 0; r < capacity; ++r) {
    IndexRow* row = IndexRowAt(table, r);
    if (KeyMatches(table, row, key) && LoadStatus(row) == status) return r;
  }
  return kNoRow;
}

// Copies a text into a fixed field, always zero-terminated.
template <size_t N>
void CopyText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  // At most N - 1 characters are copied, so the last zero from memset stays; a null text leaves
  // the field empty.
  if (text != nullptr) std::strncpy(field, text, N - 1);
}

}  // namespace

// Finds active rows only. A locked table or absent common memory also answers kNoRow, so that
// answer alone does not prove the key is missing.
uint16_t EntityFind(IndexColumn* indexPointer, const uint16_t* intEntity) {
  if (indexPointer == nullptr || intEntity == nullptr || ptrCommonVolatileMemory == nullptr) return kNoRow;
  if (LoadLock(indexPointer) != IndexLock::accessOk) return kNoRow;
  const uint16_t r = FindKey(indexPointer, intEntity, RowStatus::active);
  // A row placed during a bulk change gets its place once sorting resumes.
  if (r != kNoRow && IndexRowAt(indexPointer, r)->usLogicalPosition == kNoRow && !SortSuspended())
    SortUsingHash(indexPointer);
  return r;
}

uint16_t EntityAdd(IndexColumn* indexPointer, const uint16_t* intEntity, RowStatus eEntityStatus) {
  if (indexPointer == nullptr || intEntity == nullptr) return kNoRow;
  if (LoadLock(indexPointer) != IndexLock::accessOk) return kNoRow;

  // A key already held keeps its row; a disabled one is brought back rather
  // than given a second row.
  uint16_t r = EntityFind(indexPointer, intEntity);
  // EntityFind gives up without common memory or when the table is locked in between, so the
  // active rows are searched again directly before a second row is considered.
  if (r == kNoRow) r = FindKey(indexPointer, intEntity, RowStatus::active);
  if (r == kNoRow) r = FindKey(indexPointer, intEntity, RowStatus::createAndWait);
  if (r != kNoRow) {
    IndexRow* row = IndexRowAt(indexPointer, r);
    const RowStatus before = LoadStatus(row);
    StoreStatus(row, eEntityStatus);
    // Only active rows are given places, so a changed status can add the row to the order or take
    // it out.
    if (before != eEntityStatus) SortUsingHash(indexPointer);
    return r;
  }

  // Only a row never given a key, or freed, counts as free here.
  const uint16_t capacity = indexPointer->usMaximumNumberOfRows;
  for (r = 0; r < capacity; ++r) {
    // The claim swaps notInService for notReady in one step. If another program took the row
    // first, the loop moves on to the next.
    if (IndexRowClaim(indexPointer, r, RowStatus::notInService)) break;
  }
  if (r >= capacity) return kNoRow;

  WriteKey(indexPointer, r, intEntity);
  // The status is published only after the key is complete; until then the row stays notReady and
  // no search for active rows returns it.
  StoreStatus(IndexRowAt(indexPointer, r), eEntityStatus);
  // A row stored as notInService is still free, and IndexRowDelete would return early on it
  // without lowering the count, so it is not counted in.
  if (eEntityStatus != RowStatus::notInService) IndexRowCountRaise(indexPointer);
  SortUsingHash(indexPointer);
  return r;
}

// Puts the key in the row the caller chose, without looking for it in other rows and without
// sorting. An active row gets its place at the next sort, which EntityFind starts when it meets
// the row.
uint16_t EntityAddRow(IndexColumn* indexPointer, const uint16_t* intEntity, RowStatus eEntityStatus, unsigned row,
                      unsigned processID) {
  // The row past the capacity is the table's spare, which no walk visits.
  if (indexPointer == nullptr || intEntity == nullptr || row >= indexPointer->usMaximumNumberOfRows) return kNoRow;
  const IndexLock lock = LoadLock(indexPointer);
  // A lock word equal to processID counts as the caller's own lock, so its holder may still write.
  if (lock != IndexLock::accessOk && static_cast<unsigned>(lock) != processID) {
    if (StartTelnetDebug() != 0) {
      ConsolePrintf("EntityAddRow() ERROR - Table Locked, processID %d\r\n", static_cast<int>(lock));
      StopTelnetDebug();
    }
    return kNoRow;
  }

  const auto r = static_cast<uint16_t>(row);
  IndexRow* target = IndexRowAt(indexPointer, r);
  // A free row is held while its key is written, so that no other program
  // claims it meanwhile.
  const bool wasFree = IndexRowClaim(indexPointer, r, RowStatus::notInService);
  // This runs even when the claim failed: a row already in use is rewritten in place and the count
  // is left alone.
  WriteKey(indexPointer, r, intEntity);
  StoreStatus(target, eEntityStatus);
  if (wasFree && eEntityStatus != RowStatus::notInService) IndexRowCountRaise(indexPointer);
  return r;
}

// Overwrites entity[1] in the caller's array: rows = 3 with entity[0] = 2 asks for {2, 1}, {2, 2}
// and {2, 3}. Inside a bulk change the adds do not sort one by one.
void CreateRows(IndexColumn* pointer, uint16_t* entity, uint16_t rows) {
  if (pointer == nullptr || entity == nullptr) return;
  for (uint16_t i = 1; i <= rows; ++i) {
    entity[1] = i;
    EntityAdd(pointer, entity, RowStatus::active);
  }
}

// Works through EntityFind, so only an active row in an unlocked table is deleted; the answer is
// the row just freed.
uint16_t EntityDelete(IndexColumn* indexPointer, const uint16_t* intEntity) {
  if (indexPointer == nullptr) return kNoRow;
  const uint16_t r = EntityFind(indexPointer, intEntity);
  if (r == kNoRow) return kNoRow;
  IndexRowDelete(indexPointer, r);
  return r;
}

uint16_t InitEntityObject(uint16_t row, uint16_t entityID, const char* modelName, uint16_t phyClass) {
  if (row == kNoRow || row >= kMaxEntities || ptrEntityPhyObjects == nullptr) return 0;
  EntityPhyDefinations& entity = ptrEntityPhyObjects[row];
  // An object is filled once; later calls return 0 and keep its fields, the same answer as for a
  // bad row.
  if (entity.usEntityPhysicalInitialized == kEntityPhysicalInitialized) return 0;
  CopyText(entity.entPhysicalMfgName, kManufacturerName);
  CopyText(entity.entPhysicalModelName, modelName);
  CopyText(entity.entPhysicalAlias, modelName);
  if (entityID != 0) entity.usEntPhysicalIndex = entityID;
  entity.entPhysicalClass = phyClass;
  entity.usEntPhysicalUpdateRequired = 0;
  entity.usEntityPhysicalInitialized = kEntityPhysicalInitialized;
  return 1;
}

uint16_t BeginBulkChange() {
  if (ptrCommonVolatileMemory == nullptr) return 0;
  auto count = SortDisabledCount();
  uint16_t seen = count.load();
  // A failed exchange reloads seen and tries again. The count stops at UINT16_MAX, since wrapping
  // to 0 would resume sorting inside open brackets.
  while (seen != UINT16_MAX && !count.compare_exchange_weak(seen, static_cast<uint16_t>(seen + 1))) {
  }
  return seen == UINT16_MAX ? seen : static_cast<uint16_t>(seen + 1);
}

uint16_t EndBulkChange() {
  if (ptrCommonVolatileMemory == nullptr) return 0;
  auto count = SortDisabledCount();
  uint16_t seen = count.load();
  while (seen != 0 && !count.compare_exchange_weak(seen, static_cast<uint16_t>(seen - 1))) {
  }
  if (seen == 0) return 0;  // no bracket was open
  const auto left = static_cast<uint16_t>(seen - 1);
  // Sorting waits for the last bracket of all programs: from 2 the count drops to 1 and nothing is
  // sorted, from 1 it drops to 0 and every index table is. The count must fall first, as
  // SortUsingHash does nothing while it is non-zero.
  if (left == 0) SortAllIndexTables();
  return left;
}

void SortAllIndexTables() {
  size_t count = 0;
  const SharedSegment* segments = SharedSegmentTable(&count);
  for (size_t i = 0; i < count; ++i) {
    if (segments[i].indexRows == 0) continue;
    // A segment without a mapped address is skipped.
    if (auto* table = static_cast<IndexColumn*>(segments[i].get())) SortUsingHash(table);
  }
}
