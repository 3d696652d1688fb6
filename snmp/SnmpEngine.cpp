// Map: tree levels (finding the entry of a sub-id, visiting sub-ids in
// order); the exact walk (GET, SET) and the next walk (GETNEXT); leaf access;
// OID conversions.
#include "SnmpEngine.h"

#include <cstring>

#include "UpdateCounter.h"

namespace {

// Visits the sub-ids of a level in order with their entries, from `from`;
// `visit` answers true to stop. Gaps are not visited.
template <typename Visit>
bool ForEachSubId(const STBL* table, uint32_t from, Visit visit) {
  // Entry 0 describes the level: its number is the highest sub-id and its bits choose one of three
  // layouts. A uniform level serves every sub-id from 1 up with the single entry 1.
  const STBL& header = table[0];
  const uint32_t highest = header.number;
  if (header.type & kUniform) {
    for (uint32_t s = from < 1 ? 1 : from; s <= highest; ++s)
      if (visit(s, table[1])) return true;
    return false;
  }
  // A sparse level packs its entries, so the index i and the sub-id s run apart. With Gap(4) first
  // and a leaf second, s goes from 1 to 5 and the leaf is visited as sub-id 5. Only s ends the
  // loop, so gaps and entries together must reach the header's highest sub-id, or the loop reads
  // past the array.
  if (header.type & kSparse) {
    uint32_t s = 1;
    for (size_t i = 1; s <= highest; ++i) {
      const STBL& entry = table[i];
      if ((entry.type & kKindMask) == kKindGap) {
        s += entry.number;
        continue;
      }
      if (s >= from && visit(s, entry)) return true;
      ++s;
    }
    return false;
  }
  // In the plain layout the index is the sub-id, so the array needs an entry, if only a gap, for
  // each number up to the highest.
  for (uint32_t s = from < 1 ? 1 : from; s <= highest; ++s) {
    const STBL& entry = table[s];
    if ((entry.type & kKindMask) == kKindGap) continue;
    if (visit(s, entry)) return true;
  }
  return false;
}

// The visitor stops at the first entry at or after `arc`. A greater sub-id there means that `arc`
// itself is a gap, and the answer is null.
const STBL* EntryFor(const STBL* table, uint32_t arc) {
  const STBL* found = nullptr;
  ForEachSubId(table, arc, [&](uint32_t s, const STBL& entry) {
    if (s == arc) found = &entry;
    return true;
  });
  return found;
}

int WalkExact(snmp_context* ctx, const STBL* table, uint16_t pos) {
  if (pos >= ctx->objend || ctx->objid[pos] == 0) return noSuchName;
  const STBL* entry = EntryFor(table, ctx->objid[pos]);
  if (entry == nullptr) return noSuchName;
  switch (entry->type & kKindMask) {
    case kKindSubtree: return WalkExact(ctx, entry->table, static_cast<uint16_t>(pos + 1));
    case kKindHandler: {
      const int result = entry->handler(ctx, static_cast<uint16_t>(pos + 1));
      // kNothingHere tells a GETNEXT to go on. An exact request has nowhere to go, so it becomes
      // noSuchName.
      return result == kNothingHere ? noSuchName : result;
    }
    case kKindScalar:
      // With the scalar's sub-id at position 9, objid[10] must be 0 and objend 11.
      if (ctx->objend != pos + 2 || ctx->objid[pos + 1] != 0) return noSuchName;
      // A leaf without data passes its routine's address as the data; snmp_leafMT turns it back
      // into a function when the storage bits say routine.
      return snmp_leafMT(entry->type, entry->data != nullptr ? entry->data : reinterpret_cast<const void*>(entry->routine),
                         ctx);
    default: return noSuchName;
  }
}

int WalkNext(snmp_context* ctx, const STBL* table, uint16_t pos) {
  // Taken before the visits, because deeper levels rewrite objid and objend even when they find
  // nothing.
  const bool hasArc = pos < ctx->objend;
  const uint32_t arc = hasArc ? ctx->objid[pos] : 0;
  int result = noSuchName;
  ForEachSubId(table, arc, [&](uint32_t s, const STBL& entry) {
    const bool same = hasArc && s == arc;
    if (!same) {
      // Everything under a greater sub-id is greater: start at its first object.
      ctx->objid[pos] = static_cast<uint16_t>(s);
      // Drops the arcs left by the request or by a branch that gave nothing, so the level below
      // sees no arc and starts from its first sub-id.
      ctx->objend = static_cast<uint16_t>(pos + 1);
    }
    const uint16_t next = static_cast<uint16_t>(pos + 1);
    int r = noSuchName;
    switch (entry.type & kKindMask) {
      case kKindSubtree: r = WalkNext(ctx, entry.table, next); break;
      case kKindHandler: r = entry.handler(ctx, next); break;
      case kKindScalar:
        // Only instance 0 exists; it is greater than the request only when
        // the request ended at this sub-id.
        if (ctx->objend == next) {
          ctx->objid[next] = 0;
          ctx->objend = static_cast<uint16_t>(next + 1);
          r = snmp_leafMT(entry.type, entry.data != nullptr ? entry.data : reinterpret_cast<const void*>(entry.routine),
                          ctx);
        }
        break;
      default: break;
    }
    // These two results keep the search going. Any other, an error included, ends the whole walk.
    if (r == noSuchName || r == kNothingHere) return false;
    result = r;
    return true;
  });
  return result;
}

}  // namespace

void ClearContext(snmp_context* ctx) { *ctx = snmp_context{}; }

int snmp_walkMT(snmp_context* ctx, const STBL* tree) {
  if (ctx == nullptr || tree == nullptr) return genError;
  if (ctx->flags & kFlagGetNext) return WalkNext(ctx, tree, ctx->strseg);
  // oid2w has cut or replaced the arcs that did not fit, so an exact walk could match an object
  // the request did not name. GETNEXT only needs a position to go past.
  if (ctx->wideArc) return noSuchName;
  return WalkExact(ctx, tree, ctx->strseg);
}

int snmp_leafMT(uint16_t type, const void* data, snmp_context* ctx) {
  // Type word 0x2E3, for example, is a scalar (3) stored in place (0x20), writable (0x40) and 32
  // bits wide (0x80), with SNMP type index 2, an integer.
  const uint16_t storage = type & kStorageMask;
  const auto snmpType = static_cast<LeafSnmpType>((type >> 8) & 0xF);
  // Indexed by LeafSnmpType, so the order must follow that enum.
  static constexpr uint8_t kAsn[] = {kAsnOctetString, kAsnObjectId, kAsnInteger, kAsnIpAddress,
                                     kAsnCounter32,   kAsnGauge32,  kAsnTimeTicks, kAsnOctetString};
  const uint8_t asn = snmpType < 8 ? kAsn[snmpType] : 0;
  // A routine serves reads and SETs alike, so the writable bit and the type of the value are not
  // checked for it here.
  if (storage == kStorageRoutine) return reinterpret_cast<LeafRoutine>(const_cast<void*>(data))(ctx, type);

  if (ctx->flags & kFlagSet) {
    if (!(type & kLeafWritable)) return notWritable;
    if (ctx->asntyp != asn) return wrongType;
    if (storage != kStorageInPlace) return genError;
    switch (snmpType) {
      case ltOctetString: {
        auto* place = static_cast<uint8_t*>(const_cast<void*>(data));
        // The byte before a writable text holds its capacity, terminator included: 16 there admits
        // 15 characters. The validation pass makes the same checks and stops before the copy.
        const uint8_t capacity = place[-1];
        if (ctx->strlen >= capacity) return wrongLength;  // the terminator needs its byte
        if (ctx->flags & kFlagValidate) return noError;
        memcpy(place, ctx->datptr + ctx->stroff, ctx->strlen);
        place[ctx->strlen] = 0;
        return noError;
      }
      case ltInteger:
      case ltCounter32:
      case ltGauge32:
      case ltTimeTicks:
        if (type & kLeaf32Bit) {
          if (!(ctx->flags & kFlagValidate)) *static_cast<int32_t*>(const_cast<void*>(data)) = ctx->intval;
          return noError;
        }
        // Checked before the narrowing, which would turn 40000 into -25536.
        if (ctx->intval < -32768 || ctx->intval > 32767) return wrongValue;
        if (!(ctx->flags & kFlagValidate))
          *static_cast<int16_t*>(const_cast<void*>(data)) = static_cast<int16_t>(ctx->intval);
        return noError;
      default: return genError;
    }
  }

  ctx->asntyp = asn;
  ctx->stroff = 0;
  // This storage overrides the SNMP type index: the byte is answered as an INTEGER.
  if (storage == kStorageChar) {
    ctx->asntyp = kAsnInteger;
    ctx->intval = *static_cast<const uint8_t*>(data);
    return noError;
  }
  switch (snmpType) {
    case ltOctetString:
    case ltHardwareAddress: {
      const auto* text = static_cast<const uint8_t*>(data);
      // The answer points into the leaf's own storage; nothing is copied.
      ctx->datptr = text;
      ctx->strlen = snmpType == ltHardwareAddress ? 6 : static_cast<uint16_t>(strnlen(reinterpret_cast<const char*>(text), 255));
      return noError;
    }
    case ltObjectId: {
      const auto* ber = static_cast<const uint8_t*>(data);
      ctx->datptr = ber + 1;
      ctx->strlen = ber[0];
      return noError;
    }
    case ltIpAddress: {
      const uint32_t address = *static_cast<const uint32_t*>(data);
      // On a little-endian machine the bytes 10, 0, 0, 1 are read as 0x0100000A and become
      // 0x0A000001.
      ctx->intval = static_cast<int32_t>(__builtin_bswap32(address));
      return noError;
    }
    case ltInteger:
    case ltCounter32:
    case ltGauge32:
    case ltTimeTicks:
      ctx->intval = (type & kLeaf32Bit) ? *static_cast<const int32_t*>(data) : *static_cast<const int16_t*>(data);
      return noError;
  }
  return genError;
}

// Where two roots cover the same name, the earlier row answers.
const ZELmibs_t* FindZelMib(const uint16_t* arcs, size_t length) {
  for (const ZELmibs_t* mib = ZelMibs(); mib->len != 0; ++mib)
    if (length >= mib->len && wCmpOid(arcs, mib->cmpid, mib->len) == 0) return mib;
  return nullptr;
}

// Tells equal from different only; 1 does not mean that `a` comes later.
int wCmpOid(const uint16_t* a, const uint16_t* b, size_t arcs) { return memcmp(a, b, arcs * sizeof(uint16_t)) == 0 ? 0 : 1; }

int zelBER2oid(const uint8_t* ber, size_t length, uint32_t* arcs, size_t capacity) {
  if (ber == nullptr || length < 3 || ber[0] != 0x2B || capacity < 2) return 0;
  size_t n = 0;
  arcs[n++] = 1;
  arcs[n++] = 3;
  for (size_t i = 1; i < length && n < capacity;) {
    uint32_t arc = 0;
    int bytes = 0;
    while (i < length) {
      const uint8_t b = ber[i++];
      // Each byte adds seven bits: 0x82 0x37 gives 2 * 128 + 55 = 311. An arc ends at a byte
      // without the high bit, or after five bytes.
      arc = arc << 7 | (b & 0x7F);
      if (!(b & 0x80) || ++bytes > 4) break;
    }
    arcs[n++] = arc;
  }
  return static_cast<int>(n);
}

int ConvertOidToBer(const uint16_t* arcs, uint16_t length, uint8_t* out, size_t capacity) {
  if (capacity < 2) return 0;
  size_t n = 1;
  if (length < 3) {
    out[n++] = static_cast<uint8_t>(length == 0 ? 0 : arcs[0]);
  } else {
    out[n++] = 43;
    // A 16-bit arc takes at most three bytes, so room for three is required before each one; arcs
    // that no longer fit are left out. The arc 20000 becomes 0x81 0x9C 0x20.
    for (uint16_t k = 2; k < length && n + 3 <= capacity; ++k) {
      const uint16_t arc = arcs[k];
      if (arc >= 16384) out[n++] = static_cast<uint8_t>(0x80 | arc >> 14);
      if (arc >= 128) out[n++] = static_cast<uint8_t>(0x80 | ((arc >> 7) & 0x7F));
      out[n++] = static_cast<uint8_t>(arc & 0x7F);
    }
  }
  out[0] = static_cast<uint8_t>(n - 1);
  return static_cast<int>(n);
}
