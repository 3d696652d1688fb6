// Alarm properties: defaults, registration in the analog and discrete
// property tables, removal, and the summary-status merges.
//
// A property row names its record by segment key and offset, and the record
// names its row; both sides are kept in step so that no removal frees a row
// that has since been given to another property.
#include "AlarmProperties.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "CommonMemory.h"
#include "Console.h"
#include "Logging.h"
#include "SharedSegments.h"

namespace {

RowStatus LoadStatus(IndexRow* row) {
  return std::atomic_ref<RowStatus>(row->eRowStatus).load(std::memory_order_acquire);
}

void StoreStatus(IndexRow* row, RowStatus status) {
  std::atomic_ref<RowStatus>(row->eRowStatus).store(status, std::memory_order_release);
}

bool ChangeStatus(IndexRow* row, RowStatus& seen, RowStatus desired) {
  return std::atomic_ref<RowStatus>(row->eRowStatus)
      .compare_exchange_strong(seen, desired, std::memory_order_acq_rel, std::memory_order_acquire);
}

bool StoreComplete() {
  return ptrCommonVolatileMemory != nullptr && ptrCommonVolatileMemory->usVoltarisInitComplete == kVoltarisInitComplete;
}

bool SameOid(const OID& row, const OID& key) {
  if (row.usOIDLength == 0 || row.usOIDLength != key.usOIDLength) return false;
  const uint16_t arcs = row.usOIDLength < kMaxOidLength ? row.usOIDLength : kMaxOidLength;
  return std::memcmp(row.usOIDValue, key.usOIDValue, arcs * sizeof(uint16_t)) == 0;
}

// The row holding the OID, registered or disabled.
uint16_t FindRegisteredOid(IndexColumn* table, const OID* oid) {
  const uint16_t capacity = table->usMaximumNumberOfRows;
  for (uint16_t r = 0; r < capacity; ++r) {
    IndexRow* row = IndexRowAt(table, r);
    const RowStatus status = LoadStatus(row);
    if ((status == RowStatus::active || status == RowStatus::createAndWait) && SameOid(row->oidIndex, *oid)) return r;
  }
  return kNoRow;
}

bool IsDiscreteTable(const IndexColumn* table) { return table == ptrDiscretePropertyTable; }

uint16_t* RecordIndexRow(IndexColumn* table, void* record) {
  return IsDiscreteTable(table) ? &static_cast<DiscreteProperties*>(record)->usDiscreteIndexRow
                                : &static_cast<AnalogProperties*>(record)->usAnalogIndexRow;
}

// Where a property record lies: the key of its segment and its byte offset
// there. False for a record outside the store's segments.
struct RecordPlace {
  key_t key = 0;
  uint32_t offset = 0;
};

bool LocateRecord(const void* record, RecordPlace* place) {
  size_t count = 0;
  const SharedSegment* segments = SharedSegmentTable(&count);
  const auto* address = static_cast<const char*>(record);
  for (size_t i = 0; i < count; ++i) {
    const auto* base = static_cast<const char*>(segments[i].get());
    if (base == nullptr || address < base || address >= base + segments[i].bytes) continue;
    place->key = segments[i].key;
    place->offset = static_cast<uint32_t>(address - base);
    return true;
  }
  return false;
}

bool Targets(const IndexRow* row, const RecordPlace& place) {
  return row->kTargetMemoryKey == place.key && row->uiTargetMemoryOffset == place.offset;
}

bool Registered(RowStatus status) { return status == RowStatus::active || status == RowStatus::createAndWait; }

// A full table is reported once per table and process; the creators go on
// without the property.
void ReportTableFull(IndexColumn* table) {
  static std::mutex mutex;
  static std::vector<const IndexColumn*> reported;
  {
    std::lock_guard<std::mutex> guard(mutex);
    for (const IndexColumn* seen : reported)
      if (seen == table) return;
    reported.push_back(table);
  }
  const char* detail = table == ptrAnalogPropertyTable     ? "Analog Property Table Full"
                       : table == ptrDiscretePropertyTable ? "Discrete Property Table Full"
                                                           : "Property Table Full";
  HandleError(-1, "Register Property", detail, "AddPropertyEntry()");
}

// Frees a registered or disabled property row; false when it was free already.
bool FreePropertyRow(IndexColumn* table, uint16_t r, bool keepOid) {
  IndexRow* row = IndexRowAt(table, r);
  RowStatus seen = LoadStatus(row);
  do {
    if (IndexRowIsFree(seen) || seen == RowStatus::notReady) return false;
  } while (!ChangeStatus(row, seen, RowStatus::notReady));
  OID oid{};
  copyOIDfar(&oid, &row->oidIndex);
  if (!keepOid) row->oidIndex.usOIDLength = 0;
  row->ptrProperties = 0;
  row->kTargetMemoryKey = 0;
  row->uiTargetMemoryOffset = 0;
  row->usLogicalPosition = kNoRow;
  StoreStatus(row, RowStatus::notInService);
  IndexRowCountLower(table, 1);
  CurrentAlarmTableUpdate(&oid, 0, AlarmState::heCommonNominal);
  SortUsingHash(table);
  return true;
}

// Copies at most `most` characters of a text; the rest of those `most`
// bytes are zero.
void CopyTrapText(void* field, const char* text, size_t most) {
  const size_t length = strnlen(text, most);
  std::memcpy(field, text, length);
  std::memset(static_cast<char*>(field) + length, 0, most - length);
}

}  // namespace

void AnalogPropertyInit(const OID* oid, AnalogProperties* apPointer, key_t analogMemoryKey, uint16_t row,
                        int valueOffset, refKey eRef, int16_t enable, int16_t lolo, int16_t lo, int16_t hi,
                        int16_t hihi, int16_t deadband, const char* text) {
  if (apPointer == nullptr) return;
  AnalogProperties& ap = apPointer[row];
  ap.valueOffset = valueOffset;
  ap.eRef = eRef;
  // Once the store is complete a record set up again keeps its alarm.
  if (!StoreComplete()) {
    ap.enumCurrentAlarmState = cas::casNominal;
    ap.lgAnalogAlarmDetectionTime = 0;
  }
  ap.ePendingAlarmStatus = kPendingNone;
  ap.usAnalogIndexRow = kNoRow;
  if (ap.usInitialized != kAnalogPropertiesInitialized) {
    ap.eSupported = Support::supported;
    ap.enumPropertiesStorage = ObjectStorage::nonVolatileStorage;
    ap.enumCurrentAlarmState = cas::casNominal;
    ap.intAlarmValue = 0;
    ap.enumAnalogAlarmEnable = static_cast<AnalogEnable>(static_cast<uint16_t>(enable));
    ap.intLOLO = lolo;
    ap.intLO = lo;
    ap.intHI = hi;
    ap.intHIHI = hihi;
    ap.intDeadband = deadband;
    ap.usInitialized = kAnalogPropertiesInitialized;
    RaiseUpdateCounter(ap.usUpdateRequired);
  }
  if (text != nullptr && text[0] != '\0') {
    // The full 32 bytes may be text; a shorter text keeps its terminator.
    CopyTrapText(ap.strTrapText, text, sizeof ap.strTrapText);
  }
  const uint16_t r = AddPropertyEntry(ptrAnalogPropertyTable, oid, static_cast<unsigned>(sizeof(AnalogProperties) * row),
                                      0, analogMemoryKey);
  if (r != kNoRow) ap.usAnalogIndexRow = r;
}

uint32_t DiscretePropertyInit(const OID* oid, DiscreteProperties* dpPointer, key_t discreteMemoryKey, uint16_t row,
                              int valueOffset, refKey eRef, uint8_t values, const char* text) {
  if (dpPointer == nullptr) return 1;
  if (eRef == refKey::rk_none) {
    ConsolePrintf("DiscretePropertyInit() ERROR - eRef = 0, row %d\n\r", row);
    return 1;
  }
  if (values < 1 || values > kMaxDiscreteValues) values = kMaxDiscreteValues;
  DiscreteProperties& dp = dpPointer[row];
  dp.valueOffset = valueOffset;
  dp.eRef = eRef;
  if (!StoreComplete()) {
    dp.enumDiscreteAlarmState = DiscreteAlarmState::dasNominal;
    dp.lgDiscreteAlarmDetectionTime = 0;
  }
  dp.usDiscreteIndexRow = kNoRow;

  uint32_t answer = 0;
  if (dp.usInitialized != kDiscretePropertiesInitialized || dp.charDiscreteValues != values) {
    dp.enumPropertiesStorage = ObjectStorage::nonVolatileStorage;
    dp.eSupported = Support::supported;
    dp.enumDiscreteAlarmState = DiscreteAlarmState::dasNominal;
    dp.uiAlarmDelayTime = 0;
    for (int k = 0; k < kMaxDiscreteValues; ++k) {
      ValidDiscreteValues& value = dp.dvValues[k];
      value.usDiscreteValue = static_cast<uint16_t>(k + 1);
      value.intAlarmValue = 0;
      value.enumDiscreteAlarmState = DiscreteAlarmState::dasNominal;
      value.enumDiscreteAlarmEnable = DiscreteAlarmEnable::discreteDisable;
      value.ePendingAlarmStatus = kPendingNone;
      value.eTrapTextKey = refKey::rk_none;
      value.iTrapTextOffset = 0;
      value.eDiscreteValueSupport = k < values ? Support::supported : Support::unsupported;
    }
    dp.charDiscreteValues = values;
    dp.usInitialized = kDiscretePropertiesInitialized;
    RaiseUpdateCounter(dp.usUpdateRequired);
    answer = 1;
  }
  if (text != nullptr && text[0] != '\0') {
    CopyTrapText(dp.strTrapText, text, 31);
    dp.strTrapText[31] = '\0';
  }
  const uint16_t r = AddPropertyEntry(ptrDiscretePropertyTable, oid,
                                      static_cast<unsigned>(sizeof(DiscreteProperties) * row), values,
                                      discreteMemoryKey);
  if (r != kNoRow) dp.usDiscreteIndexRow = r;
  return answer;
}

uint16_t AddPropertyEntry(IndexColumn* indexTablePointer, const OID* oid, unsigned propertyOffset,
                          uint16_t maxDiscreteIndex, key_t memoryKey) {
  if (indexTablePointer == nullptr || oid == nullptr || oid->usOIDLength == 0) return kNoRow;

  // An OID already registered keeps its row. It is pointed at the record
  // registering it now (a stale row would alarm another object's record),
  // and a disabled row is brought back rather than doubled.
  uint16_t r = FindRegisteredOid(indexTablePointer, oid);
  if (r != kNoRow) {
    IndexRow* row = IndexRowAt(indexTablePointer, r);
    row->sRowIndex[0] = static_cast<int16_t>(maxDiscreteIndex);
    row->kTargetMemoryKey = memoryKey;
    row->uiTargetMemoryOffset = propertyOffset;
    RowStatus seen = RowStatus::createAndWait;
    if (ChangeStatus(row, seen, RowStatus::active)) SortUsingHash(indexTablePointer);
    return r;
  }

  r = FindFirstAvailableRow(indexTablePointer);  // held as notReady until it is filled
  if (r == kNoRow) {
    ReportTableFull(indexTablePointer);
    return kNoRow;
  }
  IndexRow* row = IndexRowAt(indexTablePointer, r);
  copyOIDfar(&row->oidIndex, oid);
  row->sRowIndex[0] = static_cast<int16_t>(maxDiscreteIndex);
  row->sRowIndex[1] = 0;
  row->sRowIndex[2] = 0;
  row->ptrProperties = 0;
  row->kTargetMemoryKey = memoryKey;
  row->uiTargetMemoryOffset = propertyOffset;
  row->ucBlockAlarmCheck = 0;
  row->usLogicalPosition = kNoRow;
  OidHash(indexTablePointer, r);
  StoreStatus(row, RowStatus::active);
  IndexRowCountRaise(indexTablePointer);
  SortUsingHash(indexTablePointer);
  return r;
}

void AnalogPropertyRemove(AnalogProperties* apPointer) {
  if (apPointer == nullptr || ptrAnalogPropertyTable == nullptr) return;
  if (apPointer->usInitialized != kAnalogPropertiesInitialized) return;
  RemovePropertyEntry(ptrAnalogPropertyTable, apPointer);
}

void DiscretePropertyRemove(DiscreteProperties* dpPointer) {
  if (dpPointer == nullptr || ptrDiscretePropertyTable == nullptr) return;
  if (dpPointer->usInitialized != kDiscretePropertiesInitialized) return;
  RemovePropertyEntry(ptrDiscretePropertyTable, dpPointer);
}

uint16_t RemovePropertyEntry(IndexColumn* indexTablePointer, void* propertyPointer) {
  if (indexTablePointer == nullptr || propertyPointer == nullptr) return kNoRow;
  uint16_t* indexRow = RecordIndexRow(indexTablePointer, propertyPointer);
  const uint16_t r = *indexRow;
  *indexRow = kNoRow;
  const uint16_t capacity = indexTablePointer->usMaximumNumberOfRows;

  RecordPlace place;
  if (LocateRecord(propertyPointer, &place)) {
    // Every row that points at the record goes with it (a record can be
    // registered under a second OID, as a virtual jar's is); a row the record
    // names but that was given since to another record stays.
    for (uint16_t other = 0; other < capacity; ++other) {
      IndexRow* row = IndexRowAt(indexTablePointer, other);
      if (Registered(LoadStatus(row)) && Targets(row, place))
        FreePropertyRow(indexTablePointer, other, false);
    }
  } else if (r < capacity) {
    FreePropertyRow(indexTablePointer, r, false);
  }

  // Zeroed even when not registered, so that the next object in the slot
  // starts from the defaults.
  std::memset(propertyPointer, 0,
              IsDiscreteTable(indexTablePointer) ? sizeof(DiscreteProperties) : sizeof(AnalogProperties));
  return r < capacity ? r : kNoRow;
}

uint16_t RemovePropertyEntryByOid(OidIndexColumn* indexTablePointer, const OID* propertyOid) {
  if (indexTablePointer == nullptr || propertyOid == nullptr) return kNoRow;
  const uint16_t r = SearchForOid(indexTablePointer, propertyOid);
  if (r == kNoRow || r >= indexTablePointer->usMaximumNumberOfRows) return kNoRow;
  const IndexRow* freed = IndexRowAt(indexTablePointer, r);
  char* record = PropertyRowTarget(freed);
  const RecordPlace place{freed->kTargetMemoryKey, freed->uiTargetMemoryOffset};
  FreePropertyRow(indexTablePointer, r, true);
  // The record keeps its settings but no longer names the freed row, which
  // may be given to another property from now on; it names the other row
  // that still points at it, if there is one.
  if (record != nullptr) {
    uint16_t* indexRow = RecordIndexRow(indexTablePointer, record);
    if (*indexRow == r) {
      *indexRow = kNoRow;
      const uint16_t capacity = indexTablePointer->usMaximumNumberOfRows;
      for (uint16_t other = 0; other < capacity; ++other) {
        IndexRow* row = IndexRowAt(indexTablePointer, other);
        if (Registered(LoadStatus(row)) && Targets(row, place)) {
          *indexRow = other;
          break;
        }
      }
    }
  }
  return r;
}

namespace {

uint16_t SetPropertyRowStatus(IndexColumn* table, void* record, RowStatus wanted) {
  if (table == nullptr || record == nullptr) return kNoRow;
  const uint16_t r = *RecordIndexRow(table, record);
  if (r == kNoRow || r >= table->usMaximumNumberOfRows) return kNoRow;
  IndexRow* row = IndexRowAt(table, r);
  const RowStatus other = wanted == RowStatus::active ? RowStatus::createAndWait : RowStatus::active;
  RowStatus seen = LoadStatus(row);
  if (seen == wanted) return r;
  // Only a registered row changes between enabled and disabled; a free row
  // is not brought back this way.
  if (seen != other || !ChangeStatus(row, seen, wanted)) return seen == wanted ? r : kNoRow;
  SortUsingHash(table);
  return r;
}

}  // namespace

uint16_t DisablePropertyEntry(IndexColumn* indexTablePointer, void* propertyPointer) {
  return SetPropertyRowStatus(indexTablePointer, propertyPointer, RowStatus::createAndWait);
}

uint16_t EnablePropertyEntry(IndexColumn* indexTablePointer, void* propertyPointer) {
  return SetPropertyRowStatus(indexTablePointer, propertyPointer, RowStatus::active);
}

uint16_t DiscretePropertiesFindValue(const DiscreteProperties* dpPointer, uint16_t usOIDValueIndex) {
  if (dpPointer == nullptr || usOIDValueIndex == 0) return kNoRow;
  for (uint16_t k = 0; k < kMaxDiscreteValues; ++k) {
    const uint16_t value = dpPointer->dvValues[k].usDiscreteValue;
    if (value == kDiscreteValueListEnd) return kNoRow;
    if (value == usOIDValueIndex) return k;
  }
  return kNoRow;
}

namespace {

// 2 for a major alarm, 1 for a minor one, 0 otherwise.
uint8_t AnalogSeverity(cas state) {
  switch (state) {
    case cas::casHIHI:
    case cas::casLOLO: return 2;
    case cas::casHI:
    case cas::casLO: return 1;
    default: return 0;
  }
}

uint8_t DiscreteSeverity(DiscreteAlarmState state) {
  switch (state) {
    case DiscreteAlarmState::dasDiscreteMajor: return 2;
    case DiscreteAlarmState::dasDiscreteMinor: return 1;
    default: return 0;
  }
}

void MergeSeverity(uint8_t severity, unsigned mask, WorkingAlarmStatus* alarmStatus) {
  if (alarmStatus == nullptr || severity == 0) return;
  if (severity == 2) {
    alarmStatus->workingSummaryMajorAlarmStatus |= mask;
  } else {
    alarmStatus->workingSummaryMinorAlarmStatus |= mask;
  }
  alarmStatus->workingStringSummaryStatus |= severity;
}

}  // namespace

void ProcessSummaryAlarmStatusAnalog(cas alarmState, unsigned mask, WorkingAlarmStatus* alarmStatus) {
  MergeSeverity(AnalogSeverity(alarmState), mask, alarmStatus);
}

void ProcessSummaryAlarmStatusDiscrete(DiscreteAlarmState alarmState, unsigned mask, WorkingAlarmStatus* alarmStatus) {
  MergeSeverity(DiscreteSeverity(alarmState), mask, alarmStatus);
}

uint8_t GetAnalogAlarmStatus(const AnalogProperties* apPointer, uint8_t summaryStatus) {
  if (apPointer == nullptr) return summaryStatus;
  return static_cast<uint8_t>(summaryStatus | AnalogSeverity(apPointer->enumCurrentAlarmState));
}

uint8_t GetDiscreteAlarmStatus(const DiscreteProperties* dpPointer, uint8_t summaryStatus) {
  if (dpPointer == nullptr) return summaryStatus;
  return static_cast<uint8_t>(summaryStatus | DiscreteSeverity(dpPointer->enumDiscreteAlarmState));
}

char* PropertyRowTarget(const IndexRow* row) {
  size_t count = 0;
  const SharedSegment* segments = SharedSegmentTable(&count);
  for (size_t i = 0; i < count; ++i) {
    if (segments[i].key != row->kTargetMemoryKey) continue;
    auto* base = static_cast<char*>(segments[i].get());
    if (base == nullptr || row->uiTargetMemoryOffset >= segments[i].bytes) return nullptr;
    return base + row->uiTargetMemoryOffset;
  }
  return nullptr;
}
