// Map: one column's place served by its width and rule; the rows of a
// table with the GETNEXT retries; the scalar groups.
#include "VendorColumns.h"

#include <cstdio>
#include <cstring>

#include "EntityTable.h"
#include "SnmpLeaves.h"
#include "TimeFunctions.h"
#include "UpdateCounter.h"

namespace {

// The position must be at least 1, as the arc before it is read.
uint16_t ColumnArc(const snmp_context* ctx, uint16_t position) { return ctx->objid[position - 1]; }
// A GETNEXT gets the code that lets the search go on elsewhere; a GET or SET gets a final error.
int Absent(const snmp_context* ctx) { return IsGetNext(ctx) ? kNothingHere : noSuchName; }

// The numbers may have gaps; a number without a row gives null, which the caller answers as
// absent.
const Column* FindColumn(std::span<const Column> columns, uint16_t column) {
  for (const Column& c : columns)
    if (c.column == column) return &c;
  return nullptr;
}

// The leaf routine of a place by its width; read-only when the range is empty.
int ServePlace(snmp_context* ctx, uint8_t* place, const Column& column) {
  const bool readOnly = column.minimum == column.maximum;
  switch (column.field.width) {
    case Width::s16: {
      auto* p = reinterpret_cast<int16_t*>(place);
      // The leaf routines take the maximum before the minimum, the reverse of the order in the
      // column rows.
      return readOnly ? HandleIntegerRO(ctx, p) : HandleInteger(ctx, p, column.maximum, column.minimum);
    }
    case Width::u16: {
      auto* p = reinterpret_cast<uint16_t*>(place);
      return readOnly ? HandleUnsignedIntegerRO(ctx, p) : HandleUnsignedInteger(ctx, p, column.maximum, column.minimum);
    }
    case Width::u8:
      return readOnly ? HandleIntegerFromCharRO(ctx, place) : HandleIntegerFromChar(ctx, place, column.maximum, column.minimum);
    case Width::i32: {
      auto* p = reinterpret_cast<int32_t*>(place);
      return readOnly ? Handle4ByteIntegerRO(ctx, p) : Handle4ByteInteger(ctx, p, column.maximum, column.minimum);
    }
    case Width::text: {
      auto* p = reinterpret_cast<char*>(place);
      if (!readOnly) return HandleString(ctx, p, static_cast<uint16_t>(column.maximum), 0, 0);
      if (IsSet(ctx)) return notWritable;
      // A text that fills its place has no terminator: it ends with the place.
      const size_t limit = column.field.size < kTextMaximum ? column.field.size : kTextMaximum;
      // A field of 16 bytes with 16 characters passes the length 16; one with 5 characters passes
      // 0, as it has its terminator. A field longer than kTextMaximum also passes 0, because the
      // length then stays below its size.
      const size_t length = strnlen(p, limit);
      return HandleString(ctx, p, 0, static_cast<uint16_t>(length == column.field.size ? length : 0), 0);
    }
  }
  return genError;
}

// Serves one column of one row; kNothingHere when the value does not exist.
int ServeColumn(snmp_context* ctx, const VendorTable& table, const Column& column, uint16_t row) {
  uint8_t* record = static_cast<uint8_t*>(*table.records) + static_cast<size_t>(row) * table.recordBytes;
  IndexRow* indexRow = IndexRowAt(*table.index, row);
  // This code is returned for a GET too; ServeVendorTable turns it into noSuchName.
  if (table.present != nullptr && !table.present(record)) return kNothingHere;
  uint8_t* place = record + column.field.offset;
  switch (column.rule) {
    case Rule::none:
    case Rule::stampAdmittance: break;
    case Rule::dateOfDay: {
      if (IsSet(ctx)) return notWritable;
      uint32_t seconds = 0;
      memcpy(&seconds, place, sizeof seconds);
      return HandleDateRO(ctx, static_cast<time_t>(seconds));
    }
    // The length is fixed because the value is binary: an hour of midnight is a zero byte and
    // would end a text.
    case Rule::dateAndTime: return HandleString(ctx, reinterpret_cast<char*>(place), 0, kDateAndTimeLength, 0);
    case Rule::firstIndex: return HandleConstantInteger(ctx, static_cast<uint16_t>(indexRow->sRowIndex[0]));
    case Rule::secondIndex: return HandleConstantInteger(ctx, static_cast<uint16_t>(indexRow->sRowIndex[1]));
    // The two low nibbles are the version: 0x23 reads as "2.3". The text is built in the context's
    // scratch space so that it outlives this call.
    case Rule::versionText: {
      if (IsSet(ctx)) return notWritable;
      uint16_t version = 0;
      memcpy(&version, place, sizeof version);
      if (version == kNoReading16) return Absent(ctx);
      snprintf(reinterpret_cast<char*>(ctx->scratch), sizeof ctx->scratch, "%d.%d", (version >> 4) & 0xF, version & 0xF);
      return HandleStringRO(ctx, reinterpret_cast<const char*>(ctx->scratch));
    }
    // Sensor 2 is looked up under the key 132, 1, 1. Only the place moves to the sensor's record;
    // the record stays the string's, so the counter raised below is the string's.
    case Rule::inFcs: {
      const uint16_t sensor = table.fcsOf != nullptr ? table.fcsOf(record, indexRow) : 0;
      if (sensor == 0 || ptrVtlRaFcsIndex == nullptr || ptrVtlRaFcsTableObjects == nullptr) return Absent(ctx);
      const uint16_t key[3] = {static_cast<uint16_t>(130 + sensor), 1, 1};
      const uint16_t fcs = EntityFind(ptrVtlRaFcsIndex, key);
      if (fcs == kNoRow) return Absent(ctx);
      place = reinterpret_cast<uint8_t*>(&ptrVtlRaFcsTableObjects[fcs]) + column.field.offset;
      break;
    }
    // The record is read as an output record whatever the table, so this rule fits only a table of
    // those.
    case Rule::manualOnly: {
      const auto* output = reinterpret_cast<const VtlRaOutputTableDefinations*>(record);
      if (output->uiVtlRaOutputMode != 0) return Absent(ctx);
      break;
    }
    case Rule::refuseSet:
      if (IsSet(ctx)) return wrongValue;
      break;
    // This rule is served by ServeVendorScalars alone; in a table column it is an error.
    case Rule::dischargeFlag: return genError;
    case Rule::clearsCounter:
      // The MIB's range is -1 to 0, but the counter only restarts: -1 must
      // not be stored as 65535 events or 4294967295 seconds. A DNP3 write
      // of the same counter clears it the same way.
      if (IsSet(ctx) && ctx->asntyp == kAsnInteger && ctx->intval >= column.minimum && ctx->intval <= column.maximum)
        ctx->intval = 0;
      break;
  }
  const int result = ServePlace(ctx, place, column);
  // The stamp and the counter follow only a successful action phase, so a refused value or another
  // phase of the set leaves both alone.
  if (result == noError && IsSetAction(ctx)) {
    if (column.rule == Rule::stampAdmittance) {
      auto* jar = reinterpret_cast<VtlBatJarDefinations*>(record);
      struct tm now {};
      GetLocalDateAndTime(&now);
      EncodeDateAndTime(reinterpret_cast<uint8_t*>(jar->cVtlBatJarInitialAdmittanceTime), &now);
    }
    RaiseUpdateCounter(*reinterpret_cast<uint16_t*>(record + table.updateCounter));
  }
  return result;
}

}  // namespace

int ServeVendorTable(snmp_context* ctx, uint16_t position, const VendorTable& table) {
  if (*table.index == nullptr || *table.records == nullptr) return Absent(ctx);
  const Column* column = FindColumn(table.columns, ColumnArc(ctx, position));
  if (column == nullptr) return Absent(ctx);
  // A GETNEXT goes on past rows whose value does not exist, at most once
  // per row of the table.
  const uint16_t rows = (*table.index)->usMaximumNumberOfRows;
  // The counter is wider than the row number: with 65535 rows a 16-bit one would never exceed the
  // limit. The loop relies on HandleIntegerIndex moving a GETNEXT on from the row it found last.
  for (uint32_t tries = 0; tries <= rows; ++tries) {
    const uint16_t row = HandleIntegerIndex(ctx, *table.index, position);
    if (row == kNoRow) return Absent(ctx);
    const int result = ServeColumn(ctx, table, *column, row);
    if (result != kNothingHere) return result;
    if (!IsGetNext(ctx)) return noSuchName;
  }
  return Absent(ctx);
}

int ServeVendorScalars(snmp_context* ctx, uint16_t position, std::span<const ScalarColumn> scalars) {
  const uint16_t subId = ColumnArc(ctx, position);
  const int scalar = HandleScalarGetNext(ctx, position);
  if (scalar != noError) return scalar;
  const ScalarColumn* found = nullptr;
  // The search does not stop at a match, so of two rows with one number the last would win; the
  // numbers must be unique.
  for (const ScalarColumn& s : scalars)
    if (s.column.column == subId) found = &s;
  if (found == nullptr) return Absent(ctx);
  uint8_t* base = nullptr;
  uint16_t* counter = nullptr;
  switch (found->base) {
    case ScalarBase::site: base = reinterpret_cast<uint8_t*>(ptrVtlBatAgentObjects); break;
    case ScalarBase::volatileMemory: base = reinterpret_cast<uint8_t*>(ptrCommonVolatileMemory); break;
    case ScalarBase::nonvolatileMemory: base = reinterpret_cast<uint8_t*>(ptrCommonNonvolatileMemory); break;
    case ScalarBase::quorvel: base = reinterpret_cast<uint8_t*>(ptrVtlQuorvelSystemObjects); break;
  }
  if (base == nullptr) return Absent(ctx);
  // The three other bases share the site record's counter. If that record is absent, a set of a
  // value elsewhere still succeeds, without a count.
  if (found->base == ScalarBase::quorvel)
    counter = &ptrVtlQuorvelSystemObjects->usVtlQuorvelUpdateRequired;
  else if (ptrVtlBatAgentObjects != nullptr)
    counter = &ptrVtlBatAgentObjects->usVtlBatUpdateRequired;
  const Column& column = found->column;
  // The answer is 2 for any nonzero flag and 1 for zero. Such a row must name volatileMemory as
  // its base, since the null check above covers only the named record.
  if (column.rule == Rule::dischargeFlag) {
    if (IsSet(ctx)) return notWritable;
    return HandleConstantInteger(ctx, ptrCommonVolatileMemory->cDischarge != 0 ? 2 : 1);
  }
  const int result = ServePlace(ctx, base + column.field.offset, column);
  if (result == noError && IsSetAction(ctx) && counter != nullptr) RaiseUpdateCounter(*counter);
  return result;
}
