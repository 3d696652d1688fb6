// The sub-agent's table engine: the request context, the constant trees that
// describe each registered subtree, the walk that answers GET, GETNEXT and
// both SET passes from them, the leaf access and the OID conversions.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kMaxObjid = 129;

// Result codes of the engine, the row handlers and the leaf routines. A SET
// is refused with the SNMPv2 codes (their numbers are the error-status
// values), which the master agent turns into badValue or noSuchName for an
// SNMPv1 request; a SET that names nothing here is noCreation.
enum ErrorCodes : int {
  noError = 0, tooBig = 1, noSuchName = 2, badValue = 3, genError = 5,
  kNothingHere = 6, // a row handler: nothing under this sub-id, go on with the next
  wrongType = 7, wrongLength = 8, wrongValue = 10, noCreation = 11, notWritable = 17,
};

// Request flags.
constexpr uint8_t kFlagGetNext = 1;
constexpr uint8_t kFlagValidate = 2;
constexpr uint8_t kFlagSet = 8;

// SNMP types as they appear on the wire.
constexpr uint8_t kAsnInteger = 0x02;
constexpr uint8_t kAsnOctetString = 0x04;
constexpr uint8_t kAsnObjectId = 0x06;
constexpr uint8_t kAsnIpAddress = 0x40;
constexpr uint8_t kAsnCounter32 = 0x41;
constexpr uint8_t kAsnGauge32 = 0x42;
constexpr uint8_t kAsnTimeTicks = 0x43;

struct snmp_context {
  int32_t intval;        // integer value read, or to be written
  uint16_t stroff;       // offset of the value inside datptr
  uint16_t strseg;       // arc position where the walk starts (the root's length)
  uint16_t strlen;       // length of a string or OID value
  void* conarr;
  void* conptr;
  uint16_t objid[kMaxObjid];  // the OID being handled
  uint16_t objend;            // position after its last arc
  uint8_t* hdrptr;
  const uint8_t* datptr;      // the value's data
  const uint8_t* inpptr;
  const uint8_t* inpend;
  uint8_t* outptr;
  uint8_t flags;              // kFlagGetNext, kFlagValidate, kFlagSet
  uint8_t asntyp;             // SNMP type of the value
  bool wideArc;               // the request named an arc above 65535
  uint8_t scratch[160];       // answers built here: OID encodings, dates
};

// ------------------------------------------------------------------ trees

// Kinds of tree entries (type bits 0 to 2).
constexpr uint16_t kKindGap = 0;
constexpr uint16_t kKindHandler = 1;
constexpr uint16_t kKindSubtree = 2;
constexpr uint16_t kKindScalar = 3;
constexpr uint16_t kKindColumns = 4;
constexpr uint16_t kKindMask = 7;
// Header bits of entry 0.
constexpr uint16_t kSparse = 1;
constexpr uint16_t kUniform = 2;

// Leaf type word: kind 3, storage (bits 4-5), writable (bit 6), 32-bit
// (bit 7), SNMP type index (bits 8-11).
constexpr uint16_t kStorageChar = 0 << 4;
constexpr uint16_t kStorageReadOnly = 1 << 4;
constexpr uint16_t kStorageInPlace = 2 << 4;
constexpr uint16_t kStorageRoutine = 3 << 4;
constexpr uint16_t kStorageMask = 3 << 4;
constexpr uint16_t kLeafWritable = 1 << 6;
constexpr uint16_t kLeaf32Bit = 1 << 7;
enum LeafSnmpType : uint16_t {
  ltOctetString = 0, ltObjectId = 1, ltInteger = 2, ltIpAddress = 3, ltCounter32 = 4, ltGauge32 = 5,
  ltTimeTicks = 6, ltHardwareAddress = 7,
};
constexpr uint16_t LeafType(uint16_t storage, LeafSnmpType type, uint16_t extra = 0) {
  return static_cast<uint16_t>(kKindScalar | storage | extra | (type << 8));
}

using RowHandler = int (*)(snmp_context* ctx, uint16_t position);
using LeafRoutine = int (*)(snmp_context* ctx, uint16_t type);

struct STBL {
  uint16_t type;
  uint32_t number = 0;            // header: highest sub-id; gap: sub-ids skipped
  const STBL* table = nullptr;    // subtree
  RowHandler handler = nullptr;   // row handler
  const void* data = nullptr;     // leaf data
  LeafRoutine routine = nullptr;  // leaf of storage 3
};
using STYPE = STBL;

constexpr STBL Header(uint16_t bits, uint32_t highest) { return {bits, highest}; }
constexpr STBL Gap(uint32_t skipped) { return {kKindGap, skipped}; }
constexpr STBL Handler(RowHandler handler) { return {kKindHandler, 0, nullptr, handler}; }
constexpr STBL Subtree(const STBL* table) { return {kKindSubtree, 0, table}; }
constexpr STBL Scalar(uint16_t leafType, const void* data, LeafRoutine routine = nullptr) {
  return {leafType, 0, nullptr, nullptr, data, routine};
}

// One registered subtree.
struct ZELmibs_t {
  uint16_t len;
  uint16_t cmpid[128];
  const STBL* mib;
  const char* name;
};

// The registration table of the program (ends with a row of len 0).
const ZELmibs_t* ZelMibs();

// ------------------------------------------------------------------ engine

// Answers the request in ctx (objid/objend, strseg, flags, and for SET
// asntyp with intval or datptr/strlen) from `tree`. For GETNEXT the OID is
// rewritten to the object found, which is always strictly greater.
int snmp_walkMT(snmp_context* ctx, const STBL* tree);
// Reads or writes one leaf.
int snmp_leafMT(uint16_t type, const void* data, snmp_context* ctx);

// The registration row whose root covers `arcs`, or null.
const ZELmibs_t* FindZelMib(const uint16_t* arcs, size_t length);

// Sets ctx->objid from library arcs; arcs above 65535 and names longer than
// the context holds are noted (GET and SET then find nothing, GETNEXT goes
// past them). Answers false when nothing sensible can be walked.
template <typename Arc>
void oid2w(snmp_context* ctx, const Arc* arcs, size_t length) {
  ctx->wideArc = false;
  size_t n = length < kMaxObjid ? length : kMaxObjid - 1;
  if (length > n) ctx->wideArc = true;
  for (size_t k = 0; k < n; ++k) {
    if (arcs[k] > 0xFFFF) {
      ctx->wideArc = true;
      // Past every object under the arcs before it that GETNEXT can meet.
      for (size_t j = k; j < kMaxObjid - 1; ++j) ctx->objid[j] = 0xFFFF;
      n = kMaxObjid - 1;
      break;
    }
    ctx->objid[k] = static_cast<uint16_t>(arcs[k]);
  }
  ctx->objend = static_cast<uint16_t>(n);
}
template <typename Arc>
size_t w2oid(Arc* arcs, const uint16_t* objid, size_t length) {
  for (size_t k = 0; k < length; ++k) arcs[k] = objid[k];
  return length;
}
int wCmpOid(const uint16_t* a, const uint16_t* b, size_t arcs);

// BER bytes of an OID that begin with 0x2B (1.3) into arcs; 0 arcs for
// fewer than three bytes or another start. Answers the count.
int zelBER2oid(const uint8_t* ber, size_t length, uint32_t* arcs, size_t capacity);
// Length byte then the BER encoding of `arcs` (first two combined as 1.3);
// answers the bytes written including the length byte.
int ConvertOidToBer(const uint16_t* arcs, uint16_t length, uint8_t* out, size_t capacity);

void ClearContext(snmp_context* ctx);

// The error status of a SET binding for the walk's result: a name under
// which nothing of ours lies is noCreation (no row is ever created).
constexpr int SetStatus(int walkResult) { return walkResult == noSuchName ? noCreation : walkResult; }
