/*
 * Connects rows of property tables to analog and discrete property records in shared segments.
 * Registration builds an OID, finds the record array by segment key, lets the matching init call
 * fill the slot and returns the index row found there. Removal finds the same record again from
 * the row and slot. Throughout, a row whose values field is 0 is analog and any other is discrete,
 * so both paths must keep the same test.
 */
#include "PropertyRegistration.h"

#include "SharedSegments.h"

namespace {

// A property array of the store by its segment key, as long as the segment
// holds whole records of the expected type and `slot` lies inside it.
template <typename Record>
Record* PropertyArrayAt(key_t arrayKey, size_t slot) {
  size_t count = 0;
  const SharedSegment* segments = SharedSegmentTable(&count);
  for (size_t i = 0; i < count; ++i) {
    const SharedSegment& segment = segments[i];
    if (segment.key != arrayKey) continue;
    // The first segment with the key decides: if it fails a check, the search ends with null
    // rather than trying later entries.
    if (segment.indexRows != 0 || segment.bytes % sizeof(Record) != 0) return nullptr;
    // Ten records allow slots 0 to 9. The result is still the start of the array, so callers add
    // the slot themselves.
    if (slot >= segment.bytes / sizeof(Record)) return nullptr;
    return static_cast<Record*>(segment.get());
  }
  return nullptr;
}

}  // namespace

AnalogProperties* AnalogPropertyArray(key_t arrayKey) { return PropertyArrayAt<AnalogProperties>(arrayKey, 0); }

DiscreteProperties* DiscretePropertyArray(key_t arrayKey) { return PropertyArrayAt<DiscreteProperties>(arrayKey, 0); }

void* PropertyRecord(const PropertyRow& row, uint16_t slot) {
  if (row.values == 0) {
    AnalogProperties* array = PropertyArrayAt<AnalogProperties>(row.arrayKey, slot);
    return array ? &array[slot] : nullptr;
  }
  DiscreteProperties* array = PropertyArrayAt<DiscreteProperties>(row.arrayKey, slot);
  return array ? &array[slot] : nullptr;
}

// Arcs go in as enterprise, object prefix, column, then index. On false the OID has already been
// cleared, so its former content is gone.
bool MakePropertyOid(OID* oid, const PropertyObject& object, uint16_t column,
                     std::initializer_list<uint16_t> indexArcs) {
  *oid = OID{};
  size_t length = kEnterpriseArcCount + object.prefixLength + 1 + indexArcs.size();
  // Both bounds are tested before the first arc is copied, because the loops below write through a
  // bare pointer.
  if (object.prefixLength > kMaxPropertyPrefixArcs || length > kMaxOidLength) return false;
  uint16_t* arc = oid->usOIDValue;
  for (uint16_t value : kEnterpriseArcs) *arc++ = value;
  for (size_t i = 0; i < object.prefixLength; ++i) *arc++ = object.prefix[i];
  *arc++ = column;
  for (uint16_t value : indexArcs) *arc++ = value;
  oid->usOIDLength = static_cast<uint16_t>(length);
  return true;
}

// Returns kNoRow when the OID does not fit or the slot has no record. The value offset counts
// whole object records first: slot 2 with 40-byte records and a field at 8 gives 88.
uint16_t RegisterProperty(const PropertyObject& object, const PropertyRow& row, uint16_t slot,
                          std::initializer_list<uint16_t> indexArcs, const char* text) {
  OID oid;
  if (!MakePropertyOid(&oid, object, row.column, indexArcs)) return kNoRow;
  // The watched value as a reference: its byte offset in the object segment.
  int valueOffset = static_cast<int>(slot * object.recordBytes + row.valueField);
  if (text == nullptr) text = row.trapText ? row.trapText : "";
  if (row.values == 0) {
    AnalogProperties* array = PropertyArrayAt<AnalogProperties>(row.arrayKey, slot);
    if (array == nullptr) return kNoRow;
    AnalogPropertyInit(&oid, array, row.arrayKey, slot, valueOffset, object.eRef, row.enable, row.lolo, row.lo,
                       row.hi, row.hihi, row.deadband, text);
    return array[slot].usAnalogIndexRow;
  }
  DiscreteProperties* array = PropertyArrayAt<DiscreteProperties>(row.arrayKey, slot);
  if (array == nullptr) return kNoRow;
  DiscretePropertyInit(&oid, array, row.arrayKey, slot, valueOffset, object.eRef, row.values, text);
  return array[slot].usDiscreteIndexRow;
}

void RegisterProperties(const PropertyObject& object, std::span<const PropertyRow> rows, uint16_t slot,
                        std::initializer_list<uint16_t> indexArcs, const char* text) {
  // Row results are dropped, so one row that cannot be registered does not stop those after it.
  for (const PropertyRow& row : rows) RegisterProperty(object, row, slot, indexArcs, text);
}

void RemoveProperty(const PropertyRow& row, uint16_t slot) {
  void* record = PropertyRecord(row, slot);
  if (record == nullptr) return;
  if (row.values == 0)
    AnalogPropertyRemove(static_cast<AnalogProperties*>(record));
  else
    DiscretePropertyRemove(static_cast<DiscreteProperties*>(record));
}

void RemoveProperties(std::span<const PropertyRow> rows, uint16_t slot) {
  for (const PropertyRow& row : rows) RemoveProperty(row, slot);
}
