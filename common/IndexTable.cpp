// Index tables in shared memory. Rows never move: a look-up answers the
// physical row, which is also the row of the parallel object and property
// arrays, and the key order lives in each row's logical position.
//
// Several programs change the same tables without a common lock. A free row
// is claimed, and a table's sort lock taken, by compare-and-swap on the
// status and lock words themselves, so the layout stays as every program
// expects it.
#include "IndexTable.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "CommonMemory.h"
#include "Console.h"
#include "Logging.h"
#include "SharedMemory.h"

thread_local uint32_t uiDiscreteValueIndex = 0;

namespace {

constexpr uint16_t kNoPosition = kNoRow;

// A full-capacity sort takes well under a millisecond; a lock held longer
// than this belongs to a program that stopped while sorting, and is left for
// the next attach to release.
constexpr auto kSortLockWait = std::chrono::milliseconds(100);

std::mutex lockIndexTableMutex;

RowStatus LoadStatus(IndexRow* row) {
  return std::atomic_ref<RowStatus>(row->eRowStatus).load(std::memory_order_acquire);
}

void StoreStatus(IndexRow* row, RowStatus status) {
  std::atomic_ref<RowStatus>(row->eRowStatus).store(status, std::memory_order_release);
}

bool ClaimStatus(IndexRow* row, RowStatus& seen, RowStatus desired) {
  return std::atomic_ref<RowStatus>(row->eRowStatus)
      .compare_exchange_strong(seen, desired, std::memory_order_acq_rel, std::memory_order_acquire);
}

bool IsActive(IndexRow* row) { return LoadStatus(row) == RowStatus::active; }

uint16_t Capacity(const IndexColumn* column) { return column->usMaximumNumberOfRows; }

// sortDisabled counts the bulk changes open in all programs (see
// BeginBulkChange); tables sort only while none is.
bool SortSuspended() {
  return ptrCommonVolatileMemory != nullptr &&
         std::atomic_ref<uint16_t>(ptrCommonVolatileMemory->sortDisabled).load(std::memory_order_relaxed) != 0;
}

bool AcquireSortLock(IndexColumn* column) {
  std::atomic_ref<IndexLock> lock(column->eIndexLock);
  const auto deadline = std::chrono::steady_clock::now() + kSortLockWait;
  for (unsigned attempt = 0;; ++attempt) {
    IndexLock expected = IndexLock::accessOk;
    if (lock.compare_exchange_strong(expected, IndexLock::locked, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (attempt < 64) {
      sched_yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
}

void ReleaseSortLock(IndexColumn* column) {
  std::atomic_ref<IndexLock>(column->eIndexLock).store(IndexLock::accessOk, std::memory_order_release);
}

// Arcs of a stored OID that exist: the length may claim more than are kept.
uint16_t StoredArcs(const OID& oid) { return std::min<uint16_t>(oid.usOIDLength, kMaxOidLength); }

bool SameOid(const OID& row, const OID& key) {
  if (row.usOIDLength == 0 || row.usOIDLength != key.usOIDLength) return false;
  return std::equal(row.usOIDValue, row.usOIDValue + StoredArcs(row), key.usOIDValue);
}

// Sort keys, taken from the rows before sorting so that a row changed by
// another program meanwhile cannot upset the comparison.
struct HashKey {
  uint64_t hash;
  uint16_t row;
};

// An OID as its length and arcs in big-endian bytes, zero past the stored
// arcs: byte order is then SNMP index order. Padded so that eight bytes can
// be read at any offset of the key.
constexpr size_t kOidKeyBytes = 2 + 2 * kMaxOidLength;
struct OidKey {
  uint8_t bytes[kOidKeyBytes + 8];
};

void PutBigEndian(uint8_t* out, uint16_t value) {
  const uint16_t swapped = __builtin_bswap16(value);
  std::memcpy(out, &swapped, sizeof swapped);
}

void MakeOidKey(const OID& oid, OidKey& key) {
  std::memset(key.bytes, 0, sizeof key.bytes);
  PutBigEndian(key.bytes, oid.usOIDLength);
  const uint16_t arcs = StoredArcs(oid);
  for (uint16_t i = 0; i < arcs; ++i) PutBigEndian(key.bytes + 2 + 2 * i, oid.usOIDValue[i]);
}

uint64_t LoadBigEndian64(const uint8_t* in) {
  uint64_t value = 0;
  std::memcpy(&value, in, sizeof value);
  return __builtin_bswap64(value);
}

// What the sort moves: the eight key bytes after the prefix every key shares,
// which decide nearly every comparison, and the row.
struct OidSortItem {
  uint64_t head;
  uint16_t row;
  uint16_t key;
};

// Positions of the active rows, listed in key order; equal keys go later
// physical row first.
void OrderActiveRows(IndexColumn* column, std::vector<uint16_t>& order, uint16_t& highestActive) {
  const uint16_t capacity = Capacity(column);
  const bool oidKeys =
      column->itRowIndexType == IndexType::oidIndex || column->itRowIndexType == IndexType::stringIndex;
  order.clear();
  highestActive = 0;
  if (oidKeys) {
    thread_local std::vector<OidKey> keys;
    thread_local std::vector<OidSortItem> items;
    keys.resize(capacity);
    items.clear();
    for (uint16_t r = 0; r < capacity; ++r) {
      IndexRow* row = IndexRowAt(column, r);
      if (!IsActive(row)) continue;
      highestActive = r;
      const auto k = static_cast<uint16_t>(items.size());
      MakeOidKey(row->oidIndex, keys[k]);
      items.push_back({0, r, k});
    }
    size_t shared = kOidKeyBytes;
    for (size_t i = 1; i < items.size() && shared > 0; ++i) {
      const uint8_t* a = keys[0].bytes;
      const uint8_t* b = keys[i].bytes;
      if (std::memcmp(a, b, shared) == 0) continue;
      shared = static_cast<size_t>(std::mismatch(a, a + shared, b).first - a);
    }
    for (OidSortItem& item : items) item.head = LoadBigEndian64(keys[item.key].bytes + shared);
    const size_t restAt = std::min(shared + 8, kOidKeyBytes);
    const size_t restBytes = kOidKeyBytes - restAt;
    const OidKey* keyData = keys.data();
    std::sort(items.begin(), items.end(), [keyData, restAt, restBytes](const OidSortItem& a, const OidSortItem& b) {
      if (a.head != b.head) return a.head < b.head;
      const int c = std::memcmp(keyData[a.key].bytes + restAt, keyData[b.key].bytes + restAt, restBytes);
      return c != 0 ? c < 0 : a.row > b.row;
    });
    for (const OidSortItem& item : items) order.push_back(item.row);
  } else {
    thread_local std::vector<HashKey> keys;
    keys.clear();
    for (uint16_t r = 0; r < capacity; ++r) {
      IndexRow* row = IndexRowAt(column, r);
      if (!IsActive(row)) continue;
      highestActive = r;
      keys.push_back({(uint64_t{row->longHashHigh} << 32) | row->longHashLow, r});
    }
    std::sort(keys.begin(), keys.end(), [](const HashKey& a, const HashKey& b) {
      return a.hash != b.hash ? a.hash < b.hash : a.row > b.row;
    });
    for (const HashKey& key : keys) order.push_back(key.row);
  }
}

// The first row in logical order, for an empty GETNEXT key.
uint16_t FirstLogicalRow(IndexColumn* column) { return NextLogicalRow(column, -1); }

const char* RowStatusWord(RowStatus status) {
  switch (status) {
    case RowStatus::active: return "active    ";
    case RowStatus::notInService: return "notInServ ";
    case RowStatus::notReady: return "notReady  ";
    case RowStatus::createAndGo: return "creatAndG ";
    case RowStatus::createAndWait: return "creatAndW ";
    case RowStatus::destroy: return "destroy   ";
  }
  return "invalid   ";
}

const char* RowStatusName(RowStatus status) {
  switch (status) {
    case RowStatus::active: return "active";
    case RowStatus::notInService: return "notInService";
    case RowStatus::notReady: return "notReady";
    case RowStatus::createAndGo: return "createAndGo";
    case RowStatus::createAndWait: return "createAndWait";
    case RowStatus::destroy: return "destroy";
  }
  return nullptr;
}

void* AsPointer(uint32_t deviceAddress) { return reinterpret_cast<void*>(static_cast<uintptr_t>(deviceAddress)); }

}  // namespace

void InitIndexColumn(IndexColumn* indexPointer, uint8_t indexes, IndexType type, int16_t maxRows) {
  if (indexPointer == nullptr) return;
  if (indexPointer->intColumnFlag != kIndexColumnFlag && maxRows > 0) {
    std::memset(static_cast<void*>(indexPointer), 0, 108 * static_cast<size_t>(maxRows) + 30);
    indexPointer->intColumnFlag = kIndexColumnFlag;
    indexPointer->intNumberOfRows = 0;
    indexPointer->usMaximumNumberOfRows = static_cast<uint16_t>(maxRows);
    indexPointer->ucNumberOfIndexes = indexes;
    indexPointer->itRowIndexType = type;
    indexPointer->ucharSizeOfRow = sizeof(IndexRow);
    indexPointer->usHighestActiveRow = static_cast<uint16_t>(maxRows - 1);
    for (int16_t r = 0; r < maxRows; ++r) {
      IndexRow* row = IndexRowAt(indexPointer, static_cast<size_t>(r));
      row->rowFlag = kIndexRowFlag;
      row->eRowStatus = RowStatus::notInService;
      row->sRowIndex[0] = 0;
      row->ucBlockAlarmCheck = 0;
      // No place until a sort gives one, also for a row added while sorting
      // is suspended.
      row->usLogicalPosition = kNoPosition;
    }
  }
  // Releases a table left locked by a program that stopped while sorting.
  ReleaseSortLock(indexPointer);
}

uint16_t FindFirstAvailableRow(IndexColumn* columnPointer) {
  if (columnPointer == nullptr) return kNoRow;
  const uint16_t capacity = Capacity(columnPointer);
  if (std::atomic_ref<uint16_t>(columnPointer->intNumberOfRows).load() >= capacity) return kNoRow;
  for (uint16_t r = 0; r < capacity; ++r) {
    IndexRow* row = IndexRowAt(columnPointer, r);
    RowStatus seen = LoadStatus(row);
    while (IndexRowIsFree(seen)) {
      if (ClaimStatus(row, seen, RowStatus::notReady)) return r;
    }
  }
  return kNoRow;
}

bool IndexRowClaim(IndexColumn* indexPointer, uint16_t row, RowStatus seen) {
  if (indexPointer == nullptr || row >= Capacity(indexPointer)) return false;
  return ClaimStatus(IndexRowAt(indexPointer, row), seen, RowStatus::notReady);
}

void IndexRowCountRaise(IndexColumn* indexPointer) {
  if (indexPointer == nullptr) return;
  std::atomic_ref<uint16_t> count(indexPointer->intNumberOfRows);
  const uint16_t capacity = Capacity(indexPointer);
  uint16_t seen = count.load();
  while (seen < capacity && !count.compare_exchange_weak(seen, static_cast<uint16_t>(seen + 1))) {
  }
}

void IndexRowCountLower(IndexColumn* indexPointer, uint16_t floor) {
  if (indexPointer == nullptr) return;
  std::atomic_ref<uint16_t> count(indexPointer->intNumberOfRows);
  uint16_t seen = count.load();
  while (seen > floor && !count.compare_exchange_weak(seen, static_cast<uint16_t>(seen - 1))) {
  }
}

int16_t CheckMaximumRows(IndexColumn* indexPointer) {
  if (indexPointer == nullptr) return static_cast<int16_t>(kNoRow);
  return indexPointer->intNumberOfRows > indexPointer->usMaximumNumberOfRows ? static_cast<int16_t>(kNoRow) : 0;
}

void IndexRowDelete(IndexColumn* indexPointer, uint16_t indexRow) {
  if (indexPointer == nullptr || indexRow >= Capacity(indexPointer)) return;
  IndexRow* row = IndexRowAt(indexPointer, indexRow);
  // Held as notReady while it is cleared, so that no other program claims it
  // half-cleared and no look-up finds it.
  RowStatus seen = LoadStatus(row);
  do {
    if (seen == RowStatus::notInService) return;
  } while (!ClaimStatus(row, seen, RowStatus::notReady));
  row->usLogicalPosition = kNoPosition;
  row->sRowIndex[0] = 0;
  // Counted out before it is free, as adds count a row in after claiming it:
  // the count then never exceeds the rows in use.
  IndexRowCountLower(indexPointer, 0);
  StoreStatus(row, RowStatus::notInService);
  SortUsingHash(indexPointer);
}

uint16_t SearchForOid(OidIndexColumn* columnPointer, const OID* oid) {
  if (columnPointer == nullptr || oid == nullptr || oid->usOIDLength == 0) return kNoRow;
  const uint16_t capacity = Capacity(columnPointer);
  for (uint16_t r = 0; r < capacity; ++r) {
    IndexRow* row = IndexRowAt(columnPointer, r);
    if (IsActive(row) && SameOid(row->oidIndex, *oid)) return r;
  }
  return kNoRow;
}

void copyOIDfar(OID* destination, const OID* source) {
  if (destination == nullptr) return;
  if (source == nullptr || source->usOIDLength == 0) {
    destination->usOIDLength = 0;
    return;
  }
  const uint16_t arcs = StoredArcs(*source);
  std::copy(source->usOIDValue, source->usOIDValue + arcs, destination->usOIDValue);
  std::fill(destination->usOIDValue + arcs, destination->usOIDValue + kMaxOidLength, uint16_t{0});
  destination->usOIDLength = source->usOIDLength;
}

uint16_t FindTheEntityRow(IndexColumn* indexPointer, const uint16_t* entityPointer) {
  if (indexPointer == nullptr || entityPointer == nullptr) return kNoRow;
  const uint16_t capacity = Capacity(indexPointer);
  const int indexes = std::min<int>(indexPointer->ucNumberOfIndexes, 3);
  for (uint16_t r = 0; r < capacity; ++r) {
    IndexRow* row = IndexRowAt(indexPointer, r);
    if (!IsActive(row)) continue;
    bool match = true;
    for (int i = 0; i < indexes && match; ++i) {
      const auto value = static_cast<uint16_t>(row->sRowIndex[i]);
      match = value != 0 && value == entityPointer[i];
    }
    if (match) return r;
  }
  return kNoRow;
}

uint16_t FindTheIndexRow(IndexColumn* indexPointer, const uint16_t* entityPointer) {
  return FindTheEntityRow(indexPointer, entityPointer);
}

uint16_t IndexFindRow(IndexColumn* columnPointer, const uint16_t* oidPointer, uint8_t flags) {
  if (columnPointer == nullptr) return kNoRow;
  uiDiscreteValueIndex = 0;
  if (oidPointer == nullptr) return kNoRow;
  const bool firstWanted = (flags & kIndexFindFirst) != 0;
  const uint16_t keyLength = oidPointer[0];
  // An empty key names no row unless the first row is asked for.
  if (!firstWanted && keyLength == 0) return kNoRow;
  if (columnPointer->intNumberOfRows == 0) return kNoRow;

  const uint16_t capacity = Capacity(columnPointer);
  const uint8_t indexes = columnPointer->ucNumberOfIndexes;
  const uint16_t* keyArcs = oidPointer + 1;

  switch (columnPointer->itRowIndexType) {
    case IndexType::oidIndex: {
      if (keyLength == 0) {
        uiDiscreteValueIndex = 1;
        return FirstLogicalRow(columnPointer);
      }
      for (uint16_t r = 0; r < capacity; ++r) {
        IndexRow* row = IndexRowAt(columnPointer, r);
        if (!IsActive(row)) continue;
        const uint16_t rowLength = row->oidIndex.usOIDLength;
        if (rowLength == 0 || rowLength > keyLength) continue;
        const uint16_t arcs = StoredArcs(row->oidIndex);
        if (!std::equal(row->oidIndex.usOIDValue, row->oidIndex.usOIDValue + arcs, keyArcs)) continue;
        // The integer index follows the arcs; it is the next key arc, or the
        // word after the key's arcs when the row's OID is the whole key.
        if (indexes == 1) uiDiscreteValueIndex = keyArcs[rowLength];
        return r;
      }
      return kNoRow;
    }
    case IndexType::stringIndex: {
      if (keyLength == 0) {
        uiDiscreteValueIndex = 1;
        return FirstLogicalRow(columnPointer);
      }
      for (uint16_t r = 0; r < capacity; ++r) {
        IndexRow* row = IndexRowAt(columnPointer, r);
        if (!IsActive(row) || row->oidIndex.usOIDLength != keyLength) continue;
        const uint16_t arcs = StoredArcs(row->oidIndex);
        if (!std::equal(row->oidIndex.usOIDValue, row->oidIndex.usOIDValue + arcs, keyArcs)) continue;
        if (indexes == 1 && keyArcs[keyLength] != static_cast<uint16_t>(row->sRowIndex[0])) continue;
        return r;
      }
      return kNoRow;
    }
    default: {
      if (keyLength == 0) return FirstLogicalRow(columnPointer);
      const int compared = std::min<int>(indexes, 3);
      for (uint16_t r = 0; r < capacity; ++r) {
        IndexRow* row = IndexRowAt(columnPointer, r);
        if (!IsActive(row) || row->sRowIndex[0] == 0) continue;
        bool match = true;
        for (int i = 0; i < compared && match; ++i) {
          const auto value = static_cast<uint16_t>(row->sRowIndex[i]);
          match = value != 0 && value == oidPointer[i];
        }
        if (match) return r;
      }
      return kNoRow;
    }
  }
}

uint16_t NextLogicalRow(IndexColumn* indexPointer, int16_t row) {
  if (indexPointer == nullptr) return kNoRow;
  const uint16_t capacity = Capacity(indexPointer);
  uint32_t wanted = 0;
  if (row != -1) {
    if (row < 0 || row >= capacity) return kNoRow;
    const uint16_t position = IndexRowAt(indexPointer, static_cast<size_t>(row))->usLogicalPosition;
    if (position >= kNoPosition) return kNoRow;
    wanted = position + 1u;
  }
  // The active row with the lowest place at or after the wanted one, so that
  // a row that left service since the last sort does not end the walk.
  uint16_t found = kNoRow;
  uint16_t foundPosition = kNoPosition;
  for (uint16_t r = 0; r < capacity; ++r) {
    IndexRow* candidate = IndexRowAt(indexPointer, r);
    const uint16_t position = candidate->usLogicalPosition;
    if (position < wanted || position >= foundPosition || !IsActive(candidate)) continue;
    found = r;
    foundPosition = position;
    if (position == wanted) break;
  }
  return found;
}

uint16_t FindIndexLogicalRow(IndexColumn* indexPointer, uint16_t logicalPosition) {
  if (indexPointer == nullptr || logicalPosition >= kNoPosition) return kNoRow;
  const uint16_t capacity = Capacity(indexPointer);
  for (uint16_t r = 0; r < capacity; ++r) {
    IndexRow* row = IndexRowAt(indexPointer, r);
    if (row->usLogicalPosition == logicalPosition) return IsActive(row) ? r : kNoRow;
  }
  return kNoRow;
}

void SortUsingHash(IndexColumn* columnPointer) {
  if (columnPointer == nullptr || SortSuspended()) return;
  // Two sorts of one table never interleave; a sort that cannot get the lock
  // leaves the table to the one that holds it.
  if (!AcquireSortLock(columnPointer)) return;

  thread_local std::vector<uint16_t> order;
  thread_local std::vector<uint16_t> positions;
  uint16_t highestActive = 0;
  OrderActiveRows(columnPointer, order, highestActive);

  const uint16_t capacity = Capacity(columnPointer);
  positions.assign(capacity, kNoPosition);
  for (size_t place = 0; place < order.size(); ++place) positions[order[place]] = static_cast<uint16_t>(place);
  for (uint16_t r = 0; r < capacity; ++r) IndexRowAt(columnPointer, r)->usLogicalPosition = positions[r];
  columnPointer->usHighestActiveRow = highestActive;

  ReleaseSortLock(columnPointer);
}

void OidHash(OidIndexColumn* columnPointer, uint16_t row) {
  static constexpr uint32_t kWeights[10] = {1,         220,       64000,      128000,     1024000,
                                            8192000,   65536000,  524288000,  1048576000, 2097152000};
  if (columnPointer == nullptr || row >= Capacity(columnPointer)) return;
  IndexRow* target = IndexRowAt(columnPointer, row);
  const OID& oid = target->oidIndex;
  const uint32_t length = oid.usOIDLength;
  // Arcs past the stored ones count as 0.
  auto arc = [&oid](uint32_t k) -> uint32_t { return k < kMaxOidLength ? oid.usOIDValue[k] : 0; };

  uint32_t low = 0;
  for (uint32_t j = 0; j < 10 && length >= 9 + j; ++j) low += arc(length - 1 - j) * kWeights[j];
  target->longHashLow = low;
  target->longHashHigh =
      ((length + columnPointer->ucNumberOfIndexes) << 25) + (arc(6) << 8) + arc(7) * 16 + arc(8);
}

uint32_t IntegerHash(IndexColumn* indexPointer, int16_t row) {
  if (indexPointer == nullptr || row < 0 || row >= Capacity(indexPointer)) return 0;
  const IndexRow* target = IndexRowAt(indexPointer, static_cast<size_t>(row));
  const auto i0 = static_cast<uint32_t>(static_cast<int32_t>(target->sRowIndex[0]));
  const auto i1 = static_cast<uint32_t>(static_cast<int32_t>(target->sRowIndex[1]));
  const auto i2 = static_cast<uint32_t>(static_cast<int32_t>(target->sRowIndex[2]));
  switch (indexPointer->ucNumberOfIndexes) {
    case 1: return 1000000u * i0;
    case 2: return 1000000u * i0 + 1000u * i1;
    case 3: return 1000000u * i0 + 1000u * i1 + i2;
    default: return static_cast<uint32_t>(row) * 10u;
  }
}

uint16_t LockIndexTable(IndexColumn* indexPointer, uint16_t processID) {
  if (indexPointer == nullptr) return 0;
  std::lock_guard<std::mutex> guard(lockIndexTableMutex);
  std::atomic_ref<IndexLock> lock(indexPointer->eIndexLock);
  const auto mine = static_cast<IndexLock>(processID);
  IndexLock expected = IndexLock::accessOk;
  // A table held by a sort or by another program is left as it is.
  if (lock.compare_exchange_strong(expected, mine)) {
    expected = mine;
    lock.compare_exchange_strong(expected, IndexLock::accessOk);
  }
  return 0;
}

void IndexColumnHeaderDisplay(IndexColumn* columnPointer, int startDebug) {
  if (startDebug != 0 && StartTelnetDebug() == 0) return;
  ConsolePrintf("\n\rIndex Column, ColumnPointer %p, lockStatus %d\n\r", static_cast<void*>(columnPointer),
                columnPointer != nullptr ? static_cast<int>(columnPointer->eIndexLock) : 0);
  if (columnPointer != nullptr) {
    ConsolePrintf("AssignedRows %d, MaxRows %d, HighestActiveRow %d\n\r", columnPointer->intNumberOfRows,
                  columnPointer->usMaximumNumberOfRows, columnPointer->usHighestActiveRow);
    ConsolePrintf("Type %d, RowSize %d, IntIndexes %d\n\r\n\r", static_cast<int>(columnPointer->itRowIndexType),
                  columnPointer->ucharSizeOfRow, columnPointer->ucNumberOfIndexes);
  }
  if (startDebug != 0) StopTelnetDebug();
}

void IndexColumnDisplay(IndexColumn* columnPointer, int startDebug) {
  if (startDebug != 0 && StartTelnetDebug() == 0) return;
  IndexColumnHeaderDisplay(columnPointer, 0);
  if (columnPointer != nullptr) {
    ConsolePrintf("Row  Lrow Status index0,  1  property    OID\n\r");
    for (uint32_t place = 0; place <= columnPointer->usHighestActiveRow; ++place) {
      const uint16_t r = FindIndexLogicalRow(columnPointer, static_cast<uint16_t>(place));
      if (r == kNoRow) continue;
      IndexRow* row = IndexRowAt(columnPointer, r);
      ConsolePrintf("%3d ", r);
      ConsolePrintf("%5d ", row->usLogicalPosition);
      ConsolePrintf("%s", RowStatusWord(row->eRowStatus));
      ConsolePrintf("%3d,%3d ", row->sRowIndex[0], row->sRowIndex[1]);
      ConsolePrintf("%p ", AsPointer(row->ptrProperties));
      OIDdisplay(row->oidIndex.usOIDValue, StoredArcs(row->oidIndex));
      ConsolePrintf("\n\r");
    }
  }
  if (startDebug != 0) StopTelnetDebug();
}

void IndexRowDisplay(IndexRow* rowPointer) {
  if (rowPointer == nullptr) return;
  ConsolePrintf("IndexRowDisplay() rowPointer %p, rowFlag %X, order %d\n\r", static_cast<void*>(rowPointer),
                static_cast<unsigned>(static_cast<uint16_t>(rowPointer->rowFlag)), rowPointer->usLogicalPosition);
  ConsolePrintf("Memory key %u, offset %u\n\r", static_cast<unsigned>(rowPointer->kTargetMemoryKey),
                rowPointer->uiTargetMemoryOffset);
  ConsolePrintf("Row Status: ");
  if (const char* name = RowStatusName(rowPointer->eRowStatus)) {
    ConsolePrintf("%s", name);
  } else {
    ConsolePrintf("Invalid Row Status? %d", static_cast<int>(rowPointer->eRowStatus));
  }
  ConsolePrintf(", PropPtr %p, AlmBlked %d \n\r", AsPointer(rowPointer->ptrProperties), rowPointer->ucBlockAlarmCheck);
}
