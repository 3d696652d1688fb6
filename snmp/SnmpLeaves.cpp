// Map: request helpers; integer, string, date and OID leaves; instance
// arcs of index rows and the exact and next look-ups (with a walk's fast
// path over the logical order); the index handlers.
#include "SnmpLeaves.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Console.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"
#include "UpdateCounter.h"

bool IsGetNext(const snmp_context* ctx) { return (ctx->flags & kFlagGetNext) != 0; }
bool IsSet(const snmp_context* ctx) { return (ctx->flags & kFlagSet) != 0; }
// Records may change only in this pass; the validation pass must give the same verdict without
// writing.
bool IsSetAction(const snmp_context* ctx) { return IsSet(ctx) && !(ctx->flags & kFlagValidate); }

namespace {

// A GETNEXT has to move on past a value without a reading, while a GET ends there with noSuchName.
int Absent(const snmp_context* ctx) { return IsGetNext(ctx) ? kNothingHere : noSuchName; }

int AnswerInteger(snmp_context* ctx, int32_t value) {
  ctx->asntyp = kAsnInteger;
  ctx->intval = value;
  return noError;
}

// Checks a SET of an integer; noError when it may be written now.
int CheckIntegerSet(snmp_context* ctx, int32_t maximum, int32_t minimum, bool* write) {
  *write = false;
  // Equal limits mark a read-only place, so this comes before the checks of the value. Both limits
  // are themselves allowed values.
  if (maximum == minimum) return notWritable;
  if (ctx->asntyp != kAsnInteger) return wrongType;
  if (ctx->intval < minimum || ctx->intval > maximum) return wrongValue;
  *write = IsSetAction(ctx);
  // A validation pass also ends with noError but leaves `write` false, so callers must go by
  // `write` and not by the result.
  return noError;
}

void AskSettingsSave() {
  // Without the shared memory the request for a save is dropped and the write itself stands.
  if (ptrCommonVolatileMemory != nullptr) RaiseUpdateCounter(ptrCommonVolatileMemory->writeNonvolatileDataFile);
}

}  // namespace

namespace {

// No reading of a place by its width.
bool NoReading(int16_t value) { return value == kNoReading; }
// The overload is picked by the type of the place, so the same number can be a value in one width
// and no reading in another: 250 is absent in an unsigned byte but plain in 16 bits.
bool NoReading(uint16_t value) { return value == kNoReading16; }
bool NoReading(int32_t value) { return static_cast<uint32_t>(value) == kNoReading32; }
bool NoReading(uint8_t value) { return value == kNoReading8; }

// An integer leaf of any width; `save` asks for the settings save after a
// write.
template <typename T>
int IntegerLeaf(snmp_context* ctx, T* place, int32_t maximum, int32_t minimum, bool save) {
  // A SET does not look at the current value, so a place without a reading can still be written.
  if (IsSet(ctx)) {
    bool write = false;
    const int result = CheckIntegerSet(ctx, maximum, minimum, &write);
    // True only in the action pass after every check has passed. The value is then narrowed to T,
    // so the caller's limits must lie within what T holds.
    if (write) {
      *place = static_cast<T>(ctx->intval);
      if (save) AskSettingsSave();
    }
    return result;
  }
  if (NoReading(*place)) return Absent(ctx);
  return AnswerInteger(ctx, *place);
}

// Takes a const place and refuses a SET in both passes, before the value is looked at.
template <typename T>
int IntegerLeafRO(snmp_context* ctx, const T* place) {
  if (IsSet(ctx)) return notWritable;
  if (NoReading(*place)) return Absent(ctx);
  return AnswerInteger(ctx, *place);
}

}  // namespace

// The 16-bit handlers pass false for `save`: their writes change the record but do not ask for the
// settings save, unlike the 32-bit and 8-bit ones below.
int HandleInteger(snmp_context* ctx, int16_t* place, int32_t maximum, int32_t minimum) {
  return IntegerLeaf(ctx, place, maximum, minimum, false);
}
int HandleFarInteger(snmp_context* ctx, int16_t* place, int32_t maximum, int32_t minimum) {
  return IntegerLeaf(ctx, place, maximum, minimum, false);
}
int HandleIntegerRO(snmp_context* ctx, const int16_t* place) { return IntegerLeafRO(ctx, place); }
int HandleUnsignedInteger(snmp_context* ctx, uint16_t* place, int32_t maximum, int32_t minimum) {
  return IntegerLeaf(ctx, place, maximum, minimum, false);
}
int HandleUnsignedIntegerRO(snmp_context* ctx, const uint16_t* place) { return IntegerLeafRO(ctx, place); }
int Handle4ByteInteger(snmp_context* ctx, int32_t* place, int32_t maximum, int32_t minimum) {
  return IntegerLeaf(ctx, place, maximum, minimum, true);
}
int HandleFarLongInteger(snmp_context* ctx, int32_t* place, int32_t maximum, int32_t minimum) {
  return IntegerLeaf(ctx, place, maximum, minimum, true);
}
int Handle4ByteIntegerRO(snmp_context* ctx, const int32_t* place) { return IntegerLeafRO(ctx, place); }
int HandleIntegerFromChar(snmp_context* ctx, uint8_t* place, int32_t maximum, int32_t minimum) {
  return IntegerLeaf(ctx, place, maximum, minimum, true);
}
int HandleIntegerFromCharRO(snmp_context* ctx, const uint8_t* place) { return IntegerLeafRO(ctx, place); }

int HandleString(snmp_context* ctx, char* place, uint16_t maximumLength, uint16_t fixedLength,
                 uint8_t maximumFirstByte) {
  constexpr uint16_t kMaxText = 32;
  if (IsSet(ctx)) {
    if (maximumLength == 0) return notWritable;
    if (ctx->asntyp != kAsnOctetString) return wrongType;
    // The value starts stroff bytes into datptr, so both are needed to find it.
    const uint8_t* text = ctx->datptr + ctx->stroff;
    const uint16_t length = ctx->strlen;
    if (length > maximumLength) return wrongLength;
    // A limit of 0 means no limit, and an empty text has no first byte to check.
    if (maximumFirstByte != 0 && length > 0 && text[0] > maximumFirstByte) return wrongValue;
    // The texts are shown on pages, consoles and in CSV files.
    for (uint16_t k = 0; k < length; ++k)
      if (text[k] < 0x20 || text[k] == 0x7F) return wrongValue;
    // Validation ends here, after all refusals, so the copy below cannot fail halfway through a
    // request.
    if (!IsSetAction(ctx)) return noError;
    memcpy(place, text, length);
    place[length] = '\0';
    return noError;
  }
  ctx->asntyp = kAsnOctetString;
  // The answer refers to the record itself, so the place must outlive the use of ctx.
  ctx->datptr = reinterpret_cast<const uint8_t*>(place);
  ctx->stroff = 0;
  // A fixed length is sent whole, zero bytes included; otherwise the text ends at its terminator
  // or after 32 bytes.
  ctx->strlen = fixedLength != 0 ? fixedLength : static_cast<uint16_t>(strnlen(place, kMaxText));
  return noError;
}

// The const_cast does no harm because a SET has been refused before it and HandleString writes
// only for a SET.
int HandleStringRO(snmp_context* ctx, const char* place) {
  if (IsSet(ctx)) return notWritable;
  return HandleString(ctx, const_cast<char*>(place), 0, 0, 0);
}

int HandleDateAndTimeRO(snmp_context* ctx, const struct tm* local) {
  if (IsSet(ctx)) return notWritable;
  // The encoding needs a buffer that outlives this call, so it goes into the context's scratch.
  // The next answer built there overwrites it.
  EncodeDateAndTime(ctx->scratch, local);
  ctx->asntyp = kAsnOctetString;
  ctx->datptr = ctx->scratch;
  ctx->stroff = 0;
  ctx->strlen = kDateAndTimeLength;
  return noError;
}

int HandleDateRO(snmp_context* ctx, time_t posixTime) {
  struct tm local {};
  localtime_r(&posixTime, &local);
  // Only the time of day is cleared after the conversion, so the date is the local one, not the
  // UTC one.
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  return HandleDateAndTimeRO(ctx, &local);
}

int OIDleafValue(snmp_context* ctx, const uint16_t* arcs) {
  if (IsSet(ctx)) return notWritable;
  const int bytes = ConvertOidToBer(arcs + 1, std::min<uint16_t>(arcs[0], kMaxObjid), ctx->scratch, sizeof ctx->scratch);
  ctx->asntyp = kAsnObjectId;
  ctx->datptr = ctx->scratch + 1;
  ctx->stroff = 0;
  ctx->strlen = static_cast<uint16_t>(bytes - 1);
  return noError;
}

// No value counts as missing here: 32100 is answered as the number 32100.
int HandleConstantInteger(snmp_context* ctx, int32_t value) {
  if (IsSet(ctx)) return notWritable;
  return AnswerInteger(ctx, value);
}

// These three reads do not test for a missing reading, so 250 in a byte is answered as 250.
int snmp_leaf_CharRO(snmp_context* ctx, const uint8_t* place) { return AnswerInteger(ctx, *place); }
int snmp_leaf_FarInteger(snmp_context* ctx, const int16_t* place) { return AnswerInteger(ctx, *place); }
int snmp_leaf_String(snmp_context* ctx, const char* place) {
  ctx->asntyp = kAsnOctetString;
  ctx->datptr = reinterpret_cast<const uint8_t*>(place);
  ctx->stroff = 0;
  ctx->strlen = static_cast<uint16_t>(strnlen(place, 32));
  return noError;
}

// ------------------------------------------------------------------ indexes

namespace {

// The longest instance is an OID key of full length with its length arc in front. Buffers given to
// RowInstance need this size.
constexpr int kMaxInstance = kMaxOidLength + 1;

bool Active(const IndexRow* row) { return row->eRowStatus == RowStatus::active; }

// -1, 0 or 1 as a is before, equal to or after b in SNMP order.
int CompareArcs(const uint16_t* a, int aLength, const uint16_t* b, int bLength) {
  // The first differing arc decides; if there is none, the shorter name comes first. So 3.1 is
  // before 3.1.0, and 3.2 is after 3.1.9.
  const int common = std::min(aLength, bLength);
  for (int k = 0; k < common; ++k)
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
}

// The sign tells where the row lies relative to the request: above 0 means the row comes later.
int CompareRow(IndexColumn* table, uint16_t row, const uint16_t* arcs, int length) {
  uint16_t instance[kMaxInstance];
  const int n = RowInstance(table, row, instance);
  return CompareArcs(instance, n, arcs, length);
}

// A walk asks for the row after the one it was last given: the rows in
// logical order, kept per table and checked against the table on every use,
// answer that in a step.
struct LogicalOrder {
  IndexColumn* table = nullptr;
  std::vector<uint16_t> rowAt;  // logical position -> row
  // Only a hint: RowNamed checks it against the table before using it.
  uint16_t lastRow = kNoRow;    // the row last answered
};

// Finds the table's slot or takes a free one. When all four belong to other tables, slot 0 is
// emptied and reused, which costs its former table a rebuild but no wrong answer.
LogicalOrder& OrderOf(IndexColumn* table) {
  static LogicalOrder orders[4];
  for (LogicalOrder& order : orders)
    if (order.table == table) return order;
  for (LogicalOrder& order : orders)
    if (order.table == nullptr) {
      order.table = table;
      return order;
    }
  orders[0] = LogicalOrder{};
  orders[0].table = table;
  return orders[0];
}

void Rebuild(LogicalOrder& order) {
  IndexColumn* table = order.table;
  // Positions that no active row claims stay kNoRow. A position outside the table is skipped, and
  // of two rows with the same position the higher row number is kept.
  order.rowAt.assign(table->usMaximumNumberOfRows, kNoRow);
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const IndexRow* row = IndexRowAt(table, r);
    if (Active(row) && row->usLogicalPosition < order.rowAt.size()) order.rowAt[row->usLogicalPosition] = r;
  }
}

// The active row at a logical position, per the cache when it still holds.
uint16_t RowAtPosition(LogicalOrder& order, uint32_t position) {
  // Also ends a walk: the position after the last row of a full table falls here without a
  // rebuild.
  if (position >= order.table->usMaximumNumberOfRows) return kNoRow;
  // The first attempt trusts the cache. If the entry is empty or its row has moved or gone
  // inactive, the order is rebuilt once and looked up again; a second failure means that no active
  // row has this position.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (position < order.rowAt.size()) {
      const uint16_t r = order.rowAt[position];
      if (r != kNoRow) {
        const IndexRow* row = IndexRowAt(order.table, r);
        if (Active(row) && row->usLogicalPosition == position) return r;
      }
    }
    if (attempt == 0) Rebuild(order);
  }
  return kNoRow;
}

// Smaller tables are scanned directly and take no slot in OrderOf.
bool LargeTable(const IndexColumn* table) { return table->usMaximumNumberOfRows > 200; }

}  // namespace

int RowInstance(IndexColumn* table, uint16_t row, uint16_t* arcs) {
  const IndexRow* r = IndexRowAt(table, row);
  if (table->itRowIndexType == IndexType::integerIndex) {
    const int n = std::min<int>(table->ucNumberOfIndexes, 3);
    for (int k = 0; k < n; ++k) arcs[k] = static_cast<uint16_t>(r->sRowIndex[k]);
    return n;
  }
  const uint16_t length = std::min<uint16_t>(r->oidIndex.usOIDLength, kMaxOidLength);
  arcs[0] = length;
  std::copy(r->oidIndex.usOIDValue, r->oidIndex.usOIDValue + length, arcs + 1);
  return length + 1;
}

uint16_t RowNamed(IndexColumn* table, const uint16_t* arcs, int length) {
  if (table == nullptr || length <= 0) return kNoRow;
  if (LargeTable(table)) {
    LogicalOrder& order = OrderOf(table);
    const uint16_t hint = order.lastRow;
    // During a walk the request names the row answered just before, so this one comparison usually
    // saves the scan. A stale hint fails the test and the scan decides.
    if (hint != kNoRow && Active(IndexRowAt(table, hint)) && CompareRow(table, hint, arcs, length) == 0) return hint;
  }
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const IndexRow* row = IndexRowAt(table, r);
    if (!Active(row)) continue;
    // The length arc makes the instance one longer than the key. Comparing lengths first avoids
    // building instances that cannot match.
    if (table->itRowIndexType != IndexType::integerIndex && row->oidIndex.usOIDLength + 1 != length) continue;
    if (CompareRow(table, r, arcs, length) == 0) return r;
  }
  return kNoRow;
}

uint16_t RowAfter(IndexColumn* table, const uint16_t* arcs, int length) {
  if (table == nullptr) return kNoRow;
  LogicalOrder* order = LargeTable(table) ? &OrderOf(table) : nullptr;
  if (order != nullptr) {
    // The row after the one named, when it is the next in logical order.
    uint16_t next = kNoRow;
    if (length == 0) {
      next = RowAtPosition(*order, 0);
    } else {
      const uint16_t named = RowNamed(table, arcs, length);
      // The sum is wider than 16 bits, so position 65535 gives 65536, which is past the table, and
      // does not wrap to the first row.
      if (named != kNoRow) next = RowAtPosition(*order, IndexRowAt(table, named)->usLogicalPosition + 1u);
    }
    // A row from the logical order is accepted only if it is strictly after the request, so a walk
    // cannot repeat or go back. That no smaller instance lies between depends on the logical order
    // following SNMP order.
    if (next != kNoRow && CompareRow(table, next, arcs, length) > 0) {
      order->lastRow = next;
      return next;
    }
  }
  // Whatever the order says: the least instance greater than the request.
  uint16_t best = kNoRow;
  uint16_t bestArcs[kMaxInstance];
  int bestLength = 0;
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    if (!Active(IndexRowAt(table, r))) continue;
    uint16_t instance[kMaxInstance];
    const int n = RowInstance(table, r, instance);
    // Integer rows whose first index is 0 are not offered by this scan.
    if (table->itRowIndexType == IndexType::integerIndex && instance[0] == 0) continue;
    if (CompareArcs(instance, n, arcs, length) <= 0) continue;
    // Keeps the smallest candidate so far. With rows 5, 2, 9 and request 2, row 0 is taken, row 1
    // is not greater than the request, and row 2 loses to 5. On a tie the lower row number stays.
    if (best != kNoRow && CompareArcs(instance, n, bestArcs, bestLength) >= 0) continue;
    best = r;
    std::copy(instance, instance + n, bestArcs);
    bestLength = n;
  }
  // Remembered for the RowNamed call of the next request; at the end of the table this clears the
  // hint.
  if (order != nullptr) order->lastRow = best;
  return best;
}

namespace {

// The request's instance after `position` (arcs, count).
int InstanceOf(const snmp_context* ctx, uint16_t position, const uint16_t** arcs) {
  *arcs = ctx->objid + position;
  // A request that stops at or before `position` has an empty instance, for which RowAfter gives
  // the first row.
  return ctx->objend > position ? ctx->objend - position : 0;
}

uint16_t HandleIndex(snmp_context* ctx, IndexColumn* table, uint16_t position) {
  if (table == nullptr) return kNoRow;
  const uint16_t* arcs = nullptr;
  const int length = InstanceOf(ctx, position, &arcs);
  uint16_t row;
  if (IsGetNext(ctx)) {
    // wideArc needs no check here: oid2w has filled the arcs with 0xFFFF from the wide one on, so
    // the search goes past them.
    row = RowAfter(table, arcs, length);
  } else {
    if (length == 0 && table->itRowIndexType == IndexType::integerIndex)
      ConsolePrintf("HandleIntegerIndex()       Index Error\n\r");
    if (ctx->wideArc || length == 0) return kNoRow;
    row = RowNamed(table, arcs, length);
  }
  if (row == kNoRow) return kNoRow;
  uint16_t instance[kMaxInstance];
  const int n = RowInstance(table, row, instance);
  // Tested before anything is written, so the request's OID is intact whenever kNoRow is returned.
  if (position + n >= kMaxObjid) return kNoRow;
  std::copy(instance, instance + n, ctx->objid + position);
  // For GETNEXT this replaces the request's instance and drops leftover arcs. For GET and SET it
  // writes back the same arcs.
  ctx->objend = static_cast<uint16_t>(position + n);
  return row;
}

}  // namespace

// Both index handlers run the same code; the table's own index type decides how the arcs are read.
uint16_t HandleIntegerIndex(snmp_context* ctx, IndexColumn* table, uint16_t position) {
  return HandleIndex(ctx, table, position);
}

uint16_t HandleOIDorStringIndex(snmp_context* ctx, IndexColumn* table, uint16_t position) {
  return HandleIndex(ctx, table, position);
}

int HandleScalarGetNext(snmp_context* ctx, uint16_t position) {
  if (IsGetNext(ctx)) {
    // Instance 0 follows the request only if the request stops at the scalar's own sub-id.
    // Anything longer is already at or past it, so the walk moves on.
    if (ctx->objend == position) {
      ctx->objid[position] = 0;
      ctx->objend = static_cast<uint16_t>(position + 1);
      return noError;
    }
    return kNothingHere;
  }
  // GET and SET must name exactly one more arc, and it must be 0.
  if (ctx->wideArc || ctx->objend != position + 1 || ctx->objid[position] != 0) return noSuchName;
  return noError;
}

int CopyOIDtoOp(snmp_context* ctx, const OID* oid, uint16_t position, int extra) {
  const uint16_t length = std::min<uint16_t>(oid->usOIDLength, kMaxOidLength);
  // Needs room for the length, the arcs and the closing 0. Otherwise it returns 0 and leaves the
  // context untouched.
  if (position + length + 2 >= kMaxObjid) return 0;
  ctx->objid[position] = length;
  std::copy(oid->usOIDValue, oid->usOIDValue + length, ctx->objid + position + 1);
  ctx->objid[position + length + 1] = 0;
  // An OID of three arcs at position 10 fills 10 to 13 and puts 0 at 14. With extra 1 the name
  // ends at 15 and includes that 0; with extra 0 it ends at 14. From 100 up, objend stays as it
  // was.
  if (extra < 100) ctx->objend = static_cast<uint16_t>(position + length + 1 + extra);
  return length + 1;
}
