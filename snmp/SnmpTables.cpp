// Map: row loops shared by the tables; ENTITY-MIB tables and
// entLastChangeTime; propertyTable, currentAlarmTable, discretePropertyTable;
// heCommonTable, the log scalars and log table; the vendor entity status
// table; the trees and the registration table.
#include "SnmpTables.h"

#include <algorithm>
#include <cstring>

#include "AlarmLog.h"
#include "AlarmSweep.h"
#include "PropertyRegistration.h"
#include "SharedSegments.h"
#include "SnmpLeaves.h"
#include "TimeFunctions.h"
#include "UpdateCounter.h"
#include "VendorColumns.h"

namespace {

// Both tick values have to come from the same counter, since EntLastChangeTime subtracts this one
// from the time of the last change.
uint32_t agentStartTicks = 0;
uint32_t lastChangeTicks = 0;
// Tells "no change yet" apart from a change stamped at tick 0, which lastChangeTicks alone could
// not do.
bool changed = false;

// `position` is the place of the first instance arc in objid, so the column arc lies one before it
// and `position` must be at least 1.
uint16_t Column(const snmp_context* ctx, uint16_t position) { return ctx->objid[position - 1]; }

// A GETNEXT has to learn that this branch is used up so that the search can go on elsewhere, while
// an exact request gets a final noSuchName.
int Absent(const snmp_context* ctx) { return IsGetNext(ctx) ? kNothingHere : noSuchName; }

// Serves one column of an index table: the row of the request (exact, or
// the next for GETNEXT); a GETNEXT goes on past rows whose value has no
// reading.
template <typename Serve>
int ServeRows(snmp_context* ctx, uint16_t position, IndexColumn* table, Serve serve) {
  // Each turn passes the same arguments, so the loop moves on only because HandleIntegerIndex
  // leaves the row it found in the request's OID and starts behind it next time.
  for (;;) {
    const uint16_t row = HandleIntegerIndex(ctx, table, position);
    if (row == kNoRow) return Absent(ctx);
    const int result = serve(row);
    // Errors end the search as values do; kNothingHere is the one result that lets a GETNEXT try
    // the next row.
    if (result != kNothingHere) return result;
    // An exact request names a single row, so a missing reading there is final.
    if (!IsGetNext(ctx)) return noSuchName;
  }
}

// The arcs of an OID, its length first, for OIDleafValue.
struct OidArcs {
  // One place more than the longest OID, for the length in front: 1.3.6 is held as 3, 1, 3, 6.
  uint16_t arcs[kMaxOidLength + 1];
  explicit OidArcs(const OID& oid) {
    // The stored length is cut to the array's size, because the copy below trusts arcs[0].
    arcs[0] = std::min<uint16_t>(oid.usOIDLength, kMaxOidLength);
    std::copy(oid.usOIDValue, oid.usOIDValue + arcs[0], arcs + 1);
  }
};

// ------------------------------------------------------------- ENTITY-MIB

constexpr uint16_t kVendorTypeArcs[] = {kEnterpriseArcCount + 1, 1, 3, 6, 1, 4, 1,
                                        static_cast<uint16_t>(kEnterpriseNumber), 1};

// Called on the storing pass only, for the columns that `writable` marks as signalled. The stamp
// is what EntLastChangeTime works from.
void NoteEntityChange() {
  lastChangeTicks = get_ticks();
  changed = true;
  FlagEntityConfigChange();
}

// The tree lets 18 columns through to this handler; 1, 17 and 18 are turned away here. The row
// found in the index table is used directly as the place in ptrEntityPhyObjects, so both must keep
// the same order.
int EntityPhyTable(snmp_context* ctx, uint16_t position) {
  const uint16_t column = Column(ctx, position);
  if (column < 2 || column > 16 || ptrEntityPhyObjects == nullptr) return Absent(ctx);
  return ServeRows(ctx, position, ptrEntPhysicalTableIndex, [&](uint16_t row) -> int {
    EntityPhyDefinations& e = ptrEntityPhyObjects[row];
    auto writable = [&](char* place, bool signalled) -> int {
      const int result = HandleString(ctx, place, 32, 0, 0);
      // A SET comes through twice, first to check and then to store. The counter may rise only
      // when the text was really stored.
      if (result == noError && IsSetAction(ctx)) {
        RaiseUpdateCounter(e.usEntPhysicalUpdateRequired);
        if (signalled) NoteEntityChange();
      }
      return result;
    };
    switch (column) {
      case 2: return HandleStringRO(ctx, e.entPhysicalDescr);
      // The same vendor type is answered for every row; nothing is read from the entity.
      case 3: return OIDleafValue(ctx, kVendorTypeArcs);
      case 4: return HandleIntegerRO(ctx, reinterpret_cast<const int16_t*>(&e.entPhysicalContainedIn));
      case 5: return HandleIntegerRO(ctx, reinterpret_cast<const int16_t*>(&e.entPhysicalClass));
      case 6: return HandleIntegerRO(ctx, reinterpret_cast<const int16_t*>(&e.entPhysicalParentRelPos));
      case 7: return HandleStringRO(ctx, e.entPhysicalName);
      case 8: return HandleStringRO(ctx, e.entPhysicalHardwareRev);
      case 9: return HandleStringRO(ctx, e.entPhysicalFirmwareRev);
      case 10: return HandleStringRO(ctx, e.entPhysicalSoftwareRev);
      // A new serial number raises the row's update counter but leaves entLastChangeTime alone,
      // unlike the alias and the asset ID.
      case 11: return writable(e.entPhysicalSerialNumber, false);
      case 12: return HandleStringRO(ctx, e.entPhysicalMfgName);
      case 13: return HandleStringRO(ctx, e.entPhysicalModelName);
      case 14: return writable(e.entPhysicalAlias, true);
      case 15: return writable(e.entPhysicalAssetID, true);
      // Only column 16 gets here, as the range check above has excluded the rest.
      default: return HandleIntegerRO(ctx, &e.entPhysicalIsFRU);
    }
  });
}

// The table has one column, whose value is the second index of the row itself, so no entity record
// is needed. The unsigned cast keeps large indexes positive: a stored -25536 is served as 40000.
int EntityPhyContainsTable(snmp_context* ctx, uint16_t position) {
  if (Column(ctx, position) != 1) return Absent(ctx);
  return ServeRows(ctx, position, ptrEntPhysicalContainsTableIndex, [&](uint16_t row) -> int {
    return HandleConstantInteger(ctx, static_cast<uint16_t>(IndexRowAt(ptrEntPhysicalContainsTableIndex, row)->sRowIndex[1]));
  });
}

int EntLastChangeTimeLeaf(snmp_context* ctx, uint16_t /*type*/) {
  if (IsSet(ctx)) return notWritable;
  // The type is set by hand because scon2varb picks the type on the wire from it; an integer
  // helper would lose the TimeTicks type.
  ctx->asntyp = kAsnTimeTicks;
  ctx->intval = static_cast<int32_t>(EntLastChangeTime());
  return noError;
}

// ------------------------------------------------------- property tables

int AnalogTable(snmp_context* ctx, uint16_t position) {
  const uint16_t column = Column(ctx, position);
  // Column 8 lies inside the range but has no value here, so it is refused before the row search.
  if (column < 1 || column > 9 || column == 8) return Absent(ctx);
  return ServeRows(ctx, position, ptrAnalogPropertyTable, [&](uint16_t row) -> int {
    IndexRow* indexRow = IndexRowAt(ptrAnalogPropertyTable, row);
    auto* ap = reinterpret_cast<AnalogProperties*>(PropertyRowTarget(indexRow));
    // An index row can lack its property record. A GETNEXT then passes over the row, and an exact
    // request gets noSuchName from ServeRows.
    if (ap == nullptr) return kNothingHere;
    // Serves a limit for reading and writing. The maximum comes before the minimum, and the
    // property's update counter rises only on the pass that stores.
    auto limit = [&](int16_t* place, int32_t maximum, int32_t minimum) -> int {
      const int result = HandleInteger(ctx, place, maximum, minimum);
      if (result == noError && IsSetAction(ctx)) RaiseUpdateCounter(ap->usUpdateRequired);
      return result;
    };
    switch (column) {
      // The property is named by an OID, and this column gives that OID back from the index row,
      // not from the record.
      case 1: return OIDleafValue(ctx, OidArcs(indexRow->oidIndex).arcs);
      case 2: {
        if (IsSet(ctx)) {
          // Exactly one byte of the bits LOLO 1, LO 2, HI 4, HIHI 8.
          if (ctx->asntyp != kAsnOctetString) return wrongType;
          // Type, length and value are checked in both SET passes, before the store, so a bad
          // request is refused while nothing has changed yet.
          if (ctx->strlen != 1) return wrongLength;
          const uint8_t bits = ctx->datptr[ctx->stroff];
          // Only the four low bits have a meaning: 5 enables LOLO and HI, and 16 is refused.
          if (bits > 15) return wrongValue;
          if (IsSetAction(ctx)) {
            const auto old = static_cast<uint32_t>(ap->enumAnalogAlarmEnable);
            // Only the low byte is replaced and the upper bits stay: an old 0x0103 with the new
            // bits 0x0C becomes 0x010C.
            ap->enumAnalogAlarmEnable = static_cast<AnalogEnable>((old & ~0xFFu) | bits);
            RaiseUpdateCounter(ap->usUpdateRequired);
          }
          return noError;
        }
        // The byte is put in the context's own scratch space because scon2varb reads it through
        // datptr after this function has returned; a local variable would be gone by then.
        ctx->scratch[0] = static_cast<uint8_t>(static_cast<uint32_t>(ap->enumAnalogAlarmEnable) & 0xFF);
        ctx->asntyp = kAsnOctetString;
        ctx->datptr = ctx->scratch;
        ctx->stroff = 0;
        ctx->strlen = 1;
        return noError;
      }
      case 3: return HandleConstantInteger(ctx, static_cast<int32_t>(ap->enumCurrentAlarmState));
      case 4: return limit(&ap->intHIHI, 32000, -32000);
      case 5: return limit(&ap->intHI, 32000, -32000);
      case 6: return limit(&ap->intLO, 32000, -32000);
      case 7: return limit(&ap->intLOLO, 32000, -32000);
      // Column 9, the deadband, is a width and so cannot be negative, unlike the four limits.
      default: return limit(&ap->intDeadband, 1000, 0);
    }
  });
}

int AlarmTable(snmp_context* ctx, uint16_t position) {
  const uint16_t column = Column(ctx, position);
  if (column < 1 || column > 3) return Absent(ctx);
  // Every column is answered from the index row alone, so an alarm needs no property record to be
  // listed.
  return ServeRows(ctx, position, ptrCurrentAlarmTableIndex, [&](uint16_t row) -> int {
    const IndexRow* r = IndexRowAt(ptrCurrentAlarmTableIndex, row);
    switch (column) {
      case 1: return OIDleafValue(ctx, OidArcs(r->oidIndex).arcs);
      // Columns 2 and 3 take the row's integers in reverse: column 2 the second, column 3 the
      // first.
      case 2: return HandleConstantInteger(ctx, r->sRowIndex[1]);
      default: return HandleConstantInteger(ctx, r->sRowIndex[0]);
    }
  });
}

// `k` is a slot in dvValues, not the discrete value. The caller gets it from
// DiscretePropertiesFindValue and must have ruled out kNoRow.
int ServeDiscreteValue(snmp_context* ctx, uint16_t column, IndexRow* indexRow, DiscreteProperties* dp, uint16_t k) {
  ValidDiscreteValues& entry = dp->dvValues[k];
  switch (column) {
    case 1: return OIDleafValue(ctx, OidArcs(indexRow->oidIndex).arcs);
    case 2: return HandleConstantInteger(ctx, entry.usDiscreteValue);
    case 3: {
      if (!IsSet(ctx)) return HandleConstantInteger(ctx, static_cast<int32_t>(entry.enumDiscreteAlarmEnable));
      if (ctx->asntyp != kAsnInteger) return wrongType;
      if (ctx->intval < 1 || ctx->intval > 3) return wrongValue;
      if (IsSetAction(ctx)) {
        entry.enumDiscreteAlarmEnable = static_cast<DiscreteAlarmEnable>(ctx->intval);
        // The counter belongs to the whole property, so a change to any one of its values marks
        // them all.
        RaiseUpdateCounter(dp->usUpdateRequired);
      }
      return noError;
    }
    default: return HandleConstantInteger(ctx, static_cast<int32_t>(entry.enumDiscreteAlarmState));
  }
}

// ServeRows does not fit here, since one index row stands for several table rows. The instance is
// the OID's length, its arcs and then the discrete value: 1.3.6 with value 2 is 3.1.3.6.2.
int DiscreteTable(snmp_context* ctx, uint16_t position) {
  const uint16_t column = Column(ctx, position);
  IndexColumn* table = ptrDiscretePropertyTable;
  if (column < 1 || column > 4 || table == nullptr) return Absent(ctx);
  const uint16_t* arcs = ctx->objid + position;
  const int length = ctx->objend > position ? ctx->objend - position : 0;
  // The length arc counts too, so 3.1.3.6.2 gives 4 and arcs[4] is the value. With no instance
  // arcs it is 0 and arcs[0] is not looked at.
  const int oidPart = length > 0 ? arcs[0] + 1 : 0;

  if (!IsGetNext(ctx)) {
    // An exact request must carry the whole OID and exactly one value arc behind it.
    if (ctx->wideArc || length < 3 || length != oidPart + 1) return noSuchName;
    const uint16_t row = RowNamed(table, arcs, oidPart);
    if (row == kNoRow) return noSuchName;
    IndexRow* indexRow = IndexRowAt(table, row);
    auto* dp = reinterpret_cast<DiscreteProperties*>(PropertyRowTarget(indexRow));
    // A stored count of 0 or less is taken as 1, and a count that is too large is cut to
    // kMaxDiscreteValues.
    const int count = std::clamp<int>(indexRow->sRowIndex[0], 1, kMaxDiscreteValues);
    if (dp == nullptr || arcs[oidPart] > count) return noSuchName;
    const uint16_t k = DiscretePropertiesFindValue(dp, arcs[oidPart]);
    if (k == kNoRow) return noSuchName;
    return ServeDiscreteValue(ctx, column, indexRow, dp, k);
  }

  // The rows in order, and inside a row its values 1 to its count.
  uint16_t row = kNoRow;
  // Wider than an arc on purpose: after the value 65535 the next is 65536, which lies beyond the
  // count and ends the row. In 16 bits it would be 0 and the row would start again.
  uint32_t value = 1;
  // Only a request that holds the complete OID can name a row; a shorter one is placed by RowAfter
  // instead.
  if (length > 0 && length >= oidPart) row = RowNamed(table, arcs, oidPart);
  if (row != kNoRow) {
    // The row of the request is still open: go on behind the value it names, or start at 1 when it
    // names none.
    value = length > oidPart ? arcs[oidPart] + 1u : 1u;
  } else {
    row = RowAfter(table, arcs, length);
  }
  while (row != kNoRow) {
    IndexRow* indexRow = IndexRowAt(table, row);
    auto* dp = reinterpret_cast<DiscreteProperties*>(PropertyRowTarget(indexRow));
    const int count = std::clamp<int>(indexRow->sRowIndex[0], 1, kMaxDiscreteValues);
    // A row without its record skips this loop and the search moves to the next row.
    for (; dp != nullptr && value <= static_cast<uint32_t>(count); ++value) {
      const uint16_t k = DiscretePropertiesFindValue(dp, static_cast<uint16_t>(value));
      // The values may have gaps; one that the property does not hold is passed over.
      if (k == kNoRow) continue;
      const int n = CopyOIDtoOp(ctx, &indexRow->oidIndex, position, 100);
      if (n == 0) break;
      // The value arc goes right behind the copied OID, which completes the name of the answer.
      // With position 14 and 4 arcs copied, it lands at 18 and objend becomes 19.
      ctx->objid[position + n] = static_cast<uint16_t>(value);
      ctx->objend = static_cast<uint16_t>(position + n + 1);
      const int result = ServeDiscreteValue(ctx, column, indexRow, dp, k);
      if (result != kNothingHere) return result;
    }
    uint16_t instance[kMaxOidLength + 1];
    // The next search starts from this row's own instance and not from the request's, which may
    // name a place before it.
    const int n = RowInstance(table, row, instance);
    row = RowAfter(table, instance, n);
    // Only the first row can begin in the middle; each later one begins at value 1.
    value = 1;
  }
  return kNothingHere;
}

// ------------------------------------------------------------ HMS common

int HeCommonTable(snmp_context* ctx, uint16_t position) {
  const uint16_t column = Column(ctx, position);
  if (column < 1 || column > 4 || column == 2) return Absent(ctx);
  // The rows are those of the physical entities, but the row number is not used: the values belong
  // to the whole unit and are the same in each row.
  return ServeRows(ctx, position, ptrEntPhysicalTableIndex, [&](uint16_t) -> int {
    switch (column) {
      case 1: {
        struct tm now {};
        GetLocalDateAndTime(&now);
        return HandleDateAndTimeRO(ctx, &now);
      }
      case 3:
        // Reads as 1 at all times, and 1 is also the only value that can be written.
        if (!IsSet(ctx)) return HandleConstantInteger(ctx, 1);
        if (ctx->asntyp != kAsnInteger) return wrongType;
        if (ctx->intval != 1) return wrongValue;
        // The reset is only marked in shared memory, not carried out here. The checking pass must
        // leave no mark, since the SET can still be refused because of another variable.
        if (IsSetAction(ctx) && ptrCommonVolatileMemory != nullptr)
          ptrCommonVolatileMemory->uiControllerResetRequired = kControllerResetRequest;
        return noError;
      default:
        if (ptrCommonNonvolatileMemory == nullptr) return genError;
        // The setting can be written in place, from 1 to 3; the maximum is passed first.
        return HandleInteger(ctx, reinterpret_cast<int16_t*>(&ptrCommonNonvolatileMemory->alarmDetectionControl), 3, 1);
    }
  });
}

// One handler for the three scalars around the log table, told apart by their arc: 1, 2 and 4.
int HandleSelectedHecommonObjects(snmp_context* ctx, uint16_t position) {
  const uint16_t column = Column(ctx, position);
  // This has to come before the values: any result but noError is the final answer for the
  // request.
  const int scalar = HandleScalarGetNext(ctx, position);
  if (scalar != noError) return scalar;
  if (IsSet(ctx)) return notWritable;
  const AlarmLog* log = ptrAlarmLog;
  switch (column) {
    case 1: return HandleConstantInteger(ctx, log != nullptr ? log->usNumberOfEntries : 0);
    case 2: return HandleConstantInteger(ctx, log != nullptr ? log->usLastAlarmLogIndex : 0);
    default:
      if (ptrEntityPhyObjects == nullptr) return Absent(ctx);
      // The last scalar has no store of its own; it shows the alias of the first entity.
      return HandleStringRO(ctx, ptrEntityPhyObjects[0].entPhysicalAlias);
  }
}

// The log index of the entry to serve: exact for GET, the least index
// above the request for GETNEXT (index order, also after the indexes wrap).
uint16_t LogEntryOf(snmp_context* ctx, uint16_t position) {
  // The result is the entry's place in the array, which the caller uses as a subscript; the log
  // index is a field of the entry. kNoRow also covers a log that is not there.
  const AlarmLog* log = ptrAlarmLog;
  if (log == nullptr) return kNoRow;
  const int length = ctx->objend > position ? ctx->objend - position : 0;
  const uint16_t* arcs = ctx->objid + position;
  if (!IsGetNext(ctx)) {
    // Index 0 is refused because an entry that carries 0 is treated as unused.
    if (ctx->wideArc || length != 1 || arcs[0] == 0) return kNoRow;
    return FindAlarmLogEntry(arcs[0]);
  }
  // Without an instance arc the search starts at 0, below every valid index. Arcs behind the first
  // are ignored, so 7.3 leads on to 8.
  const uint32_t after = length == 0 ? 0 : arcs[0];
  uint16_t best = kNoRow;
  // The count is held to the array's size so that the scan stays inside it.
  const uint16_t entries = std::min<uint16_t>(log->usNumberOfEntries, kAlarmLogEntries);
  for (uint16_t row = 0; row < entries; ++row) {
    const uint16_t index = log->alarmLogEntry[row].usAlarmLogEntryIndex;
    // The array order does not matter, so all entries are looked at. With 65534, 65535, 1 and 2 in
    // the log, a request for 2 is followed by 65534, and 65535 by nothing.
    if (index <= after || index == 0) continue;
    if (best == kNoRow || index < log->alarmLogEntry[best].usAlarmLogEntryIndex) best = row;
  }
  if (best != kNoRow) {
    // The answer is named from objid, so the index found replaces the request's arc and anything
    // behind it is cut off.
    ctx->objid[position] = log->alarmLogEntry[best].usAlarmLogEntryIndex;
    ctx->objend = static_cast<uint16_t>(position + 1);
  }
  return best;
}

int HeCommonLogTable(snmp_context* ctx, uint16_t position) {
  const uint16_t column = Column(ctx, position);
  if (column < 2 || column > 6) return Absent(ctx);
  // A SET is refused before the row search, whether or not the entry exists.
  if (IsSet(ctx)) return notWritable;
  const uint16_t row = LogEntryOf(ctx, position);
  if (row == kNoRow) return Absent(ctx);
  // The log pointer needs no check here: without a log, LogEntryOf has already answered kNoRow.
  const AlarmLogEntry& entry = ptrAlarmLog->alarmLogEntry[row];
  switch (column) {
    case 2: return OIDleafValue(ctx, OidArcs(entry.alarmLogOID).arcs);
    case 3: return HandleConstantInteger(ctx, entry.sAlarmLogValue);
    // Only the low byte of the state is served; higher bits are dropped.
    case 4: return HandleConstantInteger(ctx, static_cast<uint8_t>(static_cast<uint32_t>(entry.eAlarmLogState) & 0xFF));
    case 5: {
      const struct tm when = AlarmLogEntryTime(entry);
      return HandleDateAndTimeRO(ctx, &when);
    }
    default:
      ctx->asntyp = kAsnOctetString;
      // The text is not copied here. The context points into the log itself until scon2varb takes
      // the bytes over.
      ctx->datptr = reinterpret_cast<const uint8_t*>(entry.alarmLogText.cStringValue);
      ctx->stroff = 0;
      // At most the first 32 characters are served. The limit is applied before the narrowing
      // cast; otherwise a length of 65537 would shrink to 1.
      ctx->strlen = static_cast<uint16_t>(std::min<uint32_t>(entry.alarmLogText.uiStringLength, 32));
      return noError;
  }
}

// ---------------------------------------------------------------- vendor

int VtlEntityStatusTable(snmp_context* ctx, uint16_t position) {
  const uint16_t column = Column(ctx, position);
  if (column < 1 || column > 3 || ptrVtlEntityStatusTableObjects == nullptr) return Absent(ctx);
  // The rows come from the physical entity index, and the same number selects the status record,
  // so the two must stay in step.
  return ServeRows(ctx, position, ptrEntPhysicalTableIndex, [&](uint16_t row) -> int {
    const VtlEntityStatusTableDefinations& status = ptrVtlEntityStatusTableObjects[row];
    switch (column) {
      case 1: return HandleIntegerRO(ctx, reinterpret_cast<const int16_t*>(&status.vtlEntityComStatus));
      case 2:
        // This column repeats the row's own index and is taken from the index table.
        return HandleConstantInteger(ctx, static_cast<uint16_t>(IndexRowAt(ptrEntPhysicalTableIndex, row)->sRowIndex[0]));
      default: return HandleIntegerRO(ctx, reinterpret_cast<const int16_t*>(&status.vtlEntityCompositeStatus));
    }
  });
}

// The tree keeps the address of this constant, so it must stay at namespace scope.
constexpr int16_t kProductId = 1;

// ----------------------------------------------------------------- trees

constexpr STBL kEmpty[] = {Header(0, 0)};

// ENTITY-MIB, 1.3.6.1.2.1.47
constexpr STBL kEntPhysicalEntry[] = {Header(kUniform, 18), Handler(EntityPhyTable)};
// In these arrays the slot behind the header is the arc: the first entry is arc 1, the next arc 2.
// The header's number gives the arcs of the level and has to change with the entries. A kUniform
// level has one handler for all its columns.
constexpr STBL kEntPhysicalTable[] = {Header(0, 1), Subtree(kEntPhysicalEntry)};
constexpr STBL kEntityPhysical[] = {Header(0, 1), Subtree(kEntPhysicalTable)};
constexpr STBL kContainsEntry[] = {Header(kUniform, 1), Handler(EntityPhyContainsTable)};
constexpr STBL kContainsTable[] = {Header(0, 1), Subtree(kContainsEntry)};
// The two gaps hold arcs 1 and 2, which puts the contains table at arc 3.
constexpr STBL kEntityMapping[] = {Header(0, 3), Gap(1), Gap(1), Subtree(kContainsTable)};
// No data address is given because the value is worked out at each request by the routine.
constexpr STBL kEntityGeneral[] = {
    Header(0, 1), Scalar(LeafType(kStorageRoutine, ltTimeTicks), nullptr, EntLastChangeTimeLeaf)};
constexpr STBL kEntityObjects[] = {Header(0, 4), Subtree(kEntityPhysical), Gap(1), Subtree(kEntityMapping),
                                   Subtree(kEntityGeneral)};
// The tree begins behind the registered root, so the description column is found at 47.1.1.1.1.2:
// objects, physical, table, entry, column.
constexpr STBL kEntityTree[] = {Header(0, 1), Subtree(kEntityObjects)};

// SCTE HMS, 1.3.6.1.4.1.5591
constexpr STBL kPropertyEntry[] = {Header(kUniform, 9), Handler(AnalogTable)};
constexpr STBL kPropertyTable[] = {Header(0, 1), Subtree(kPropertyEntry)};
constexpr STBL kCurrentAlarmEntry[] = {Header(kUniform, 3), Handler(AlarmTable)};
constexpr STBL kCurrentAlarmTable[] = {Header(0, 1), Subtree(kCurrentAlarmEntry)};
constexpr STBL kDiscreteEntry[] = {Header(kUniform, 4), Handler(DiscreteTable)};
constexpr STBL kDiscreteTable[] = {Header(0, 1), Subtree(kDiscreteEntry)};
constexpr STBL kHmsProperties[] = {Header(0, 3), Subtree(kPropertyTable), Subtree(kCurrentAlarmTable),
                                   Subtree(kDiscreteTable)};
// The four branches exist as arcs but hold no leaves.
constexpr STBL kOptics[] = {Header(0, 4), Subtree(kEmpty), Subtree(kEmpty), Subtree(kEmpty), Subtree(kEmpty)};
constexpr STBL kHeCommonEntry[] = {Header(kUniform, 4), Handler(HeCommonTable)};
constexpr STBL kHeCommonTable[] = {Header(0, 1), Subtree(kHeCommonEntry)};
constexpr STBL kHeCommonParams[] = {Header(0, 1), Subtree(kHeCommonTable)};
constexpr STBL kHeCommonLogEntry[] = {Header(kUniform, 6), Handler(HeCommonLogTable)};
constexpr STBL kHeCommonLogTable[] = {Header(0, 1), Subtree(kHeCommonLogEntry)};
// The same handler stands at arcs 1, 2 and 4 and reads the arc to know which scalar is meant; the
// log table sits between them at arc 3.
constexpr STBL kHeCommonLog[] = {Header(0, 4), Handler(HandleSelectedHecommonObjects),
                                 Handler(HandleSelectedHecommonObjects), Subtree(kHeCommonLogTable),
                                 Handler(HandleSelectedHecommonObjects)};
constexpr STBL kHeCommonObjects[] = {Header(0, 2), Subtree(kHeCommonParams), Subtree(kHeCommonLog)};
constexpr STBL kHeCommon1[] = {Header(0, 1), Subtree(kHeCommonObjects)};
constexpr STBL kHeCommon2[] = {Header(0, 1), Subtree(kHeCommon1)};
constexpr STBL kHeCommon3[] = {Header(0, 1), Subtree(kHeCommon2)};
constexpr STBL kRf[] = {Header(0, 1), Subtree(kEmpty)};
constexpr STBL kHms11[] = {Header(0, 4), Subtree(kOptics), Subtree(kHeCommon3), Gap(1), Subtree(kRf)};
// The gap covers nine arcs, 2 to 10, so three entries make up the 11 arcs of the header and the
// last one is arc 11.
constexpr STBL kHms1[] = {Header(kSparse, 11), Subtree(kHmsProperties), Gap(9), Subtree(kHms11)};
constexpr STBL kHmsTree[] = {Header(0, 1), Subtree(kHms1)};

// Vendor, 1.3.6.1.4.1.E
constexpr STBL kStatusEntry[] = {Header(kUniform, 3), Handler(VtlEntityStatusTable)};
constexpr STBL kStatusTable[] = {Header(0, 1), Subtree(kStatusEntry)};
constexpr STBL kVendorEntity[] = {Header(0, 2), Subtree(kStatusTable),
                                  Scalar(LeafType(kStorageReadOnly, ltInteger), &kProductId)};
constexpr STBL kVendorEntity1[] = {Header(0, 1), Subtree(kVendorEntity)};
constexpr STBL kVendorEntity2[] = {Header(0, 1), Subtree(kVendorEntity1)};
constexpr STBL kVendorAgent1[] = {Header(0, 1), Subtree(kVendorAgentBranch)};
// The order fixes the public arcs: agent 1, entity 2, the third branch 3. Moving an entry would
// rename everything below it.
constexpr STBL kVendor1[] = {Header(0, 3), Subtree(kVendorAgent1), Subtree(kVendorEntity2), Subtree(kVendorQuorvelBranch)};
constexpr STBL kVendorTree[] = {Header(0, 1), Subtree(kVendor1)};

// The first number must match the count of arcs in the root, since the walk starts behind that
// many. The entry with length 0 ends the loops that run over this table and must stay last.
constexpr ZELmibs_t kZelMibs[] = {
    {7, {1, 3, 6, 1, 2, 1, 47}, kEntityTree, "ZEL_entity"},
    {7, {1, 3, 6, 1, 4, 1, 5591}, kHmsTree, "ZEL_SCTE"},
    {7, {1, 3, 6, 1, 4, 1, static_cast<uint16_t>(kEnterpriseNumber)}, kVendorTree, "ZEL_vtlRoot"},
    {0, {}, nullptr, nullptr},
};

}  // namespace

const ZELmibs_t* ZelMibs() { return kZelMibs; }

// Clearing the mark matters as much as the new start: an older change would lie before it, and the
// subtraction would give a huge time.
void SetAgentStartTicks(uint32_t ticks) {
  agentStartTicks = ticks;
  changed = false;
}

// Ten ticks make one hundredth of a second: a start at 5000 and a change at 17340 give 1234, or
// 12.34 seconds. The unsigned difference stays right when the counter wraps once between the two.
uint32_t EntLastChangeTime() { return changed ? (lastChangeTicks - agentStartTicks) / 10 : 0; }
