// The ordering of an index table as first written, kept as the reference the
// faster sort is checked and measured against: a selection over the whole
// table for every active row.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "IndexTable.h"

// Physical rows scan the whole table for every active row; the smallest key
// among the unplaced rows takes the next place, later rows winning ties.
// `less` compares two physical rows' keys.
inline void LiteralSelectionSort(IndexColumn* column,
                                 const std::function<bool(const IndexRow&, const IndexRow&)>& less) {
  const uint16_t capacity = column->usMaximumNumberOfRows;
  column->eIndexLock = IndexLock::locked;
  for (size_t r = 0; r < capacity; ++r) IndexRowAt(column, r)->usLogicalPosition = kNoRow;
  uint16_t highest = 0;
  uint16_t next = 0;
  for (size_t r = 0; r < capacity; ++r) {
    if (IndexRowAt(column, r)->eRowStatus != RowStatus::active) continue;
    highest = static_cast<uint16_t>(r);
    IndexRow* chosen = nullptr;
    for (size_t c = 0; c < capacity; ++c) {
      IndexRow* candidate = IndexRowAt(column, c);
      if (candidate->eRowStatus != RowStatus::active || candidate->usLogicalPosition != kNoRow) continue;
      if (chosen == nullptr || !less(*chosen, *candidate)) chosen = candidate;  // later row wins ties
    }
    chosen->usLogicalPosition = next++;
  }
  column->usHighestActiveRow = highest;
  column->eIndexLock = IndexLock::accessOk;
}

inline bool HashLess(const IndexRow& a, const IndexRow& b) {
  return a.longHashHigh != b.longHashHigh ? a.longHashHigh < b.longHashHigh : a.longHashLow < b.longHashLow;
}

// SNMP order of an OID index: the length, then the arcs.
inline bool OidIndexLess(const IndexRow& a, const IndexRow& b) {
  if (a.oidIndex.usOIDLength != b.oidIndex.usOIDLength) return a.oidIndex.usOIDLength < b.oidIndex.usOIDLength;
  const int arcs = std::min<int>(a.oidIndex.usOIDLength, kMaxOidLength);
  return std::lexicographical_compare(a.oidIndex.usOIDValue, a.oidIndex.usOIDValue + arcs, b.oidIndex.usOIDValue,
                                      b.oidIndex.usOIDValue + arcs);
}
