// Requests served straight by the table engine, as the sub-agent's handler
// serves a binding: GET, GETNEXT, a SET's two passes, and whole walks.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "SnmpEngine.h"

using Arcs = std::vector<uint32_t>;

// What Request() hands back. The result starts as noSuchName, which stays when no table covers the
// name, and the other fields are filled only by a successful GET or GETNEXT. The type tells which
// of integer, text and oid is meaningful.
struct Answer {
  int result = noSuchName;
  Arcs name;
  uint8_t type = 0;
  int32_t integer = 0;
  std::string text;  // OCTET STRING bytes
  Arcs oid;          // OBJECT IDENTIFIER value
};

// Serves one binding through a single static context. It is cleared on each call, so nothing
// carries over, but two threads must not call this at once.
inline Answer Request(uint8_t flags, const Arcs& name, uint8_t type = 0, int32_t integer = 0,
                      const std::string& text = {}) {
  static snmp_context ctx;
  ClearContext(&ctx);
  oid2w(&ctx, name.data(), name.size());
  Answer answer;
  const ZELmibs_t* mib = FindZelMib(ctx.objid, ctx.objend);
  if (mib == nullptr) return answer;
  // The length of the table's own prefix tells the walk where in the name its part begins.
  ctx.strseg = mib->len;
  ctx.flags = flags;
  ctx.asntyp = type;
  ctx.intval = integer;
  // On the way in this points at the caller's text, which outlives the walk. After a GET, datptr
  // plus stroff leads to the answer's bytes instead.
  ctx.datptr = reinterpret_cast<const uint8_t*>(text.data());
  // The length field has 16 bits, so texts must stay below 65536 bytes.
  ctx.strlen = static_cast<uint16_t>(text.size());
  answer.result = snmp_walkMT(&ctx, mib->mib);
  if (answer.result != noError || (flags & kFlagSet)) return answer;
  // Read back from the context because GETNEXT replaces the requested name with the one it found.
  answer.name.assign(ctx.objid, ctx.objid + ctx.objend);
  answer.type = ctx.asntyp;
  answer.integer = ctx.intval;
  if (ctx.asntyp == kAsnOctetString) answer.text.assign(reinterpret_cast<const char*>(ctx.datptr + ctx.stroff), ctx.strlen);
  if (ctx.asntyp == kAsnObjectId) {
    uint32_t arcs[kMaxObjid];
    const int n = zelBER2oid(ctx.datptr + ctx.stroff, ctx.strlen, arcs, kMaxObjid);
    // A count of zero or less leaves the arcs empty, which keeps a failed decoding from becoming a
    // huge range.
    answer.oid.assign(arcs, arcs + (n > 0 ? n : 0));
  }
  return answer;
}

inline Answer Get(const Arcs& name) { return Request(0, name); }
inline Answer GetNext(const Arcs& name) { return Request(kFlagGetNext, name); }
// Both passes, as the library runs them: the action only after every
// validation passed.
inline int Set(const Arcs& name, uint8_t type, int32_t integer, const std::string& text = {}) {
  const int checked = SetStatus(Request(kFlagValidate | kFlagSet, name, type, integer, text).result);
  if (checked != noError) return checked;
  return SetStatus(Request(kFlagSet, name, type, integer, text).result);
}
inline int SetInteger(const Arcs& name, int32_t value) { return Set(name, kAsnInteger, value); }
inline int SetText(const Arcs& name, const std::string& text) { return Set(name, kAsnOctetString, 0, text); }

inline bool StartsWith(const Arcs& name, const Arcs& prefix) {
  // The size is compared first, as equal would otherwise read past the end of a shorter name.
  return name.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), name.begin());
}

// GETNEXT from `root` while the answers stay under it.
inline std::vector<Answer> Walk(const Arcs& root, size_t limit = 100000) {
  std::vector<Answer> answers;
  Arcs at = root;
  while (answers.size() < limit) {
    Answer next = GetNext(at);
    // The first answer outside the root ends the walk and is not returned. An engine that kept
    // answering the same name would be stopped only by the limit.
    if (next.result != noError || !StartsWith(next.name, root)) break;
    at = next.name;
    answers.push_back(std::move(next));
  }
  return answers;
}

inline Arcs Concat(const Arcs& a, std::initializer_list<uint32_t> b) {
  Arcs out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

inline const Arcs kEntityRoot = {1, 3, 6, 1, 2, 1, 47};
inline const Arcs kHmsRoot = {1, 3, 6, 1, 4, 1, 5591};
inline const Arcs kVendorRoot = {1, 3, 6, 1, 4, 1, GN5_ENTERPRISE};
inline const Arcs kPropertyEntry = {1, 3, 6, 1, 4, 1, 5591, 1, 1, 1, 1};
inline const Arcs kCurrentAlarmEntry = {1, 3, 6, 1, 4, 1, 5591, 1, 1, 2, 1};
inline const Arcs kDiscreteEntry = {1, 3, 6, 1, 4, 1, 5591, 1, 1, 3, 1};
inline const Arcs kHeCommon = {1, 3, 6, 1, 4, 1, 5591, 1, 11, 2, 1, 1, 1};
// Computed at start-up from kHeCommon, so it has to stay below that definition. The same goes for
// the log constants.
inline const Arcs kHeCommonEntry = Concat(kHeCommon, {1, 1, 1});
inline const Arcs kHeCommonLog = Concat(kHeCommon, {2});
inline const Arcs kHeCommonLogEntry = Concat(kHeCommon, {2, 3, 1});
inline const Arcs kEntPhysicalEntry = {1, 3, 6, 1, 2, 1, 47, 1, 1, 1, 1};
inline const Arcs kEntLastChangeTime = {1, 3, 6, 1, 2, 1, 47, 1, 4, 1};

// The instance of an OID-indexed row: its length, then its arcs.
inline Arcs OidInstance(const OID& oid) {
  // For the OID 1.3.6 this gives 3, 1, 3, 6. The braces make a list of one element, not a vector
  // of that size.
  Arcs arcs{oid.usOIDLength};
  arcs.insert(arcs.end(), oid.usOIDValue, oid.usOIDValue + oid.usOIDLength);
  return arcs;
}
// Builds a full cell name: entry, then column, then instance. Column 2 of that OID's row ends in
// 2, 3, 1, 3, 6.
inline Arcs Under(const Arcs& entry, uint32_t column, const Arcs& instance) {
  Arcs out = entry;
  out.push_back(column);
  out.insert(out.end(), instance.begin(), instance.end());
  return out;
}
