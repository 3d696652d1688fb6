// The vendor MIB's tables as data: each table names its index table, its
// records and its columns (field, width, range and any special rule), and
// one routine serves every column of every such table; the scalar groups
// are served the same way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "SnmpEngine.h"
#include "SharedSegments.h"

// How a column's place is read and written.
enum class Width : uint8_t { s16, u16, u8, i32, text };

// What a column does beyond reading and writing its place.
enum class Rule : uint8_t {
  none,
  dateOfDay,         // 32-bit POSIX time, answered as the DateAndTime of its day
  dateAndTime,       // 8 bytes of DateAndTime kept in the record
  firstIndex,        // the row's first index, read-only
  secondIndex,       // the row's second index, read-only
  versionText,       // "%d.%d" of the high and low four bits
  inFcs,             // the field lies in the row's float current sensor record
  stampAdmittance,   // a write also stamps the initial-admittance time
  manualOnly,        // present only while the output is under manual control
  refuseSet,         // readable; every SET is refused with wrongValue (v1: badValue)
  dischargeFlag,     // 2 while the controller sees a discharge, else 1
  clearsCounter,     // a counter: any value the range accepts clears it to 0
};

// A field of a record: its byte offset and its width.
struct Field {
  uint16_t offset;
  Width width;
  uint16_t size;  // bytes of the place
};

template <typename T>
constexpr Width WidthOf() {
  using Plain = std::remove_cv_t<T>;
  if constexpr (std::is_array_v<Plain>) return Width::text;
  else if constexpr (sizeof(Plain) == 1) return Width::u8;
  else if constexpr (sizeof(Plain) == 2) return std::is_unsigned_v<Plain> ? Width::u16 : Width::s16;
  else return Width::i32;
}
#define GN5_FIELD(Record, member)                                                       \
  Field {                                                                               \
    static_cast<uint16_t>(offsetof(Record, member)), WidthOf<decltype(Record::member)>(), \
        static_cast<uint16_t>(sizeof(Record::member))                                   \
  }

constexpr int32_t kTextMaximum = 32;

// One column: read-only when minimum equals maximum; a text column takes
// texts of up to `maximum` characters.
struct Column {
  uint16_t column;
  Field field;
  int32_t minimum;
  int32_t maximum;
  Rule rule;
};
constexpr Column RO(uint16_t column, Field field, Rule rule = Rule::none) { return {column, field, 0, 0, rule}; }
constexpr Column RW(uint16_t column, Field field, int32_t minimum, int32_t maximum, Rule rule = Rule::none) {
  return {column, field, minimum, maximum, rule};
}
constexpr Column TextRW(uint16_t column, Field field) { return {column, field, 0, kTextMaximum, Rule::none}; }

// The store's record pointer of a table, as VendorTable keeps it.
template <typename Record>
void* const* Records(Record* const* pointer) {
  return reinterpret_cast<void* const*>(pointer);
}

struct VendorTable {
  IndexColumn* const* index;   // the store's index table
  void* const* records;        // records parallel to the index's rows
  uint32_t recordBytes;
  std::span<const Column> columns;  // in column order
  uint16_t updateCounter;           // offset of the record's update counter
  // Whether the row exists for SNMP (null: every active row).
  bool (*present)(const uint8_t* record) = nullptr;
  // The float current sensor number of a row for Rule::inFcs (0: none).
  uint16_t (*fcsOf)(const uint8_t* record, const IndexRow* row) = nullptr;
};

// Serves the column of the request (the arc before `position`) of `table`:
// the row by its instance, or for GETNEXT the next row whose value exists.
// A successful SET raises the record's update counter.
int ServeVendorTable(snmp_context* ctx, uint16_t position, const VendorTable& table);

// A group of scalars (instance 0); a successful SET raises `*counter`.
enum class ScalarBase : uint8_t { site, volatileMemory, nonvolatileMemory, quorvel };
struct ScalarColumn {
  Column column;  // column = the scalar's sub-id
  ScalarBase base;
};
int ServeVendorScalars(snmp_context* ctx, uint16_t position, std::span<const ScalarColumn> scalars);

// The vendor branches, for the registration tree: E.1.1.1 (battery,
// remote-module and controller objects) and E.1.3 (temperature groups).
extern const STBL kVendorAgentBranch[];
extern const STBL kVendorQuorvelBranch[];
