// Table-driven registration of the alarm properties of one object: each kind
// of object lists its properties as constexpr PropertyRow tables, and one
// routine builds every OID, initialises the property record and registers it.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "AlarmProperties.h"
#include "IndexTable.h"
#include "SharedMemory.h"

#ifndef GN5_ENTERPRISE
#define GN5_ENTERPRISE 32473
#endif

// The vendor's enterprise number, the arc after 1.3.6.1.4.1 in every OID.
constexpr uint32_t kEnterpriseNumber = GN5_ENTERPRISE;
static_assert(kEnterpriseNumber > 0 && kEnterpriseNumber <= 0xFFFF, "an OID arc is 16 bits here");
constexpr uint16_t kEnterpriseArcs[] = {1, 3, 6, 1, 4, 1, static_cast<uint16_t>(kEnterpriseNumber)};
constexpr size_t kEnterpriseArcCount = std::size(kEnterpriseArcs);

constexpr size_t kMaxPropertyPrefixArcs = 12;

// What the properties of one kind of object share: the segment of the
// watched values, the size of one object record there, and the OID arcs
// between the enterprise arc and the column.
struct PropertyObject {
  refKey eRef;
  uint32_t recordBytes;
  uint8_t prefixLength;
  uint16_t prefix[kMaxPropertyPrefixArcs];
};

template <typename Record>
constexpr PropertyObject MakePropertyObject(refKey eRef, std::initializer_list<uint16_t> prefix) {
  PropertyObject object{eRef, static_cast<uint32_t>(sizeof(Record)), 0, {}};
  for (uint16_t arc : prefix) object.prefix[object.prefixLength++] = arc;
  return object;
}

// One alarm property of a kind of object. The limits, deadband and enable are
// the defaults for a record without its marker (analog rows only).
struct PropertyRow {
  uint16_t column;       // OID column arc
  uint8_t values;        // 0: analog; 1 to 5: discrete with that many values
  key_t arrayKey;        // key of the segment of the property array
  uint32_t valueField;   // byte offset of the watched value in the object record
  const char* trapText;  // nullptr: the caller gives the text
  int16_t lolo = 0;
  int16_t lo = 0;
  int16_t hi = 0;
  int16_t hihi = 0;
  int16_t deadband = 0;
  int16_t enable = 0;    // AnalogEnable bits
};

// This process's address of a property array, found by its segment key;
// null when no such segment is attached.
AnalogProperties* AnalogPropertyArray(key_t arrayKey);
DiscreteProperties* DiscretePropertyArray(key_t arrayKey);

// The property record of the object in `slot` for `row` (null when the array
// is not attached): an AnalogProperties record for an analog row, a
// DiscreteProperties record for a discrete one.
void* PropertyRecord(const PropertyRow& row, uint16_t slot);

// 1.3.6.1.4.1.E . prefix . column . indexArcs (at most 32 arcs in all; false
// and an empty OID when they do not fit).
bool MakePropertyOid(OID* oid, const PropertyObject& object, uint16_t column,
                     std::initializer_list<uint16_t> indexArcs);

// Initialises and registers one property of the object in `slot`, named by
// indexArcs after the column. `text` replaces the row's trap text when not
// null. Answers the row in the analog or discrete property table, or 32766
// when the array is not attached or the property could not be registered.
uint16_t RegisterProperty(const PropertyObject& object, const PropertyRow& row, uint16_t slot,
                          std::initializer_list<uint16_t> indexArcs, const char* text = nullptr);
// Every row in table order.
void RegisterProperties(const PropertyObject& object, std::span<const PropertyRow> rows, uint16_t slot,
                        std::initializer_list<uint16_t> indexArcs, const char* text = nullptr);

// Removes a registered property of the object in `slot` and zeroes its record;
// nothing for a record that was never initialised.
void RemoveProperty(const PropertyRow& row, uint16_t slot);
void RemoveProperties(std::span<const PropertyRow> rows, uint16_t slot);
