// The current alarm table: one row per value that is in alarm now, keyed by
// the value's OID, holding the value at the alarm and its state.
#include <atomic>

#include "AlarmProperties.h"
#include "SharedSegments.h"

namespace {

bool ReleaseRow(IndexColumn* table, uint16_t r) {
  IndexRow* row = IndexRowAt(table, r);
  std::atomic_ref<RowStatus> status(row->eRowStatus);
  RowStatus seen = RowStatus::active;
  if (!status.compare_exchange_strong(seen, RowStatus::notReady)) return false;
  row->oidIndex.usOIDLength = 0;
  row->usLogicalPosition = kNoRow;
  status.store(RowStatus::notInService, std::memory_order_release);
  return true;
}

}  // namespace

int CurrentAlarmTableUpdate(const OID* oid, int16_t value, AlarmState state) {
  IndexColumn* table = ptrCurrentAlarmTableIndex;
  const bool restore = state == AlarmState::heCommonNominal;
  if (table == nullptr || oid == nullptr || oid->usOIDLength == 0) return restore ? 0 : kNoRow;

  uint16_t r = SearchForOid(table, oid);
  if (r != kNoRow) {
    if (restore) {
      if (ReleaseRow(table, r)) {
        IndexRowCountLower(table, 0);
        SortUsingHash(table);
      }
      return 0;
    }
    IndexRow* row = IndexRowAt(table, r);
    row->sRowIndex[0] = value;
    row->sRowIndex[1] = static_cast<int16_t>(state);
    return 0;
  }
  if (restore) return 0;

  r = FindFirstAvailableRow(table);  // held as notReady until it is filled
  if (r == kNoRow) return kNoRow;
  IndexRow* row = IndexRowAt(table, r);
  copyOIDfar(&row->oidIndex, oid);
  row->sRowIndex[0] = value;
  row->sRowIndex[1] = static_cast<int16_t>(state);
  row->sRowIndex[2] = 0;
  row->usLogicalPosition = kNoRow;
  OidHash(table, r);
  std::atomic_ref<RowStatus>(row->eRowStatus).store(RowStatus::active, std::memory_order_release);
  IndexRowCountRaise(table);
  SortUsingHash(table);
  return 0;
}
