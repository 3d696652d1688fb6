// Fuzz target: SNMP SET requests as the sub-agent hands them to the table
// engine, over a seeded store (strings 1 and 2 of four jars, one module of
// each kind, temperature group 1 with a measurement). An input is
//   byte 0: the registered subtree (bits 0-1) and the value's type (bits 2-4)
//   byte 1: the number of arcs below the subtree's root
//   arcs:   one byte each; 0xFE then two bytes (big-endian) for a larger arc,
//           0xFF then four bytes for one beyond 16 bits
//   value:  four bytes (big-endian) for an integer, else the rest as the
//           octet string.
// Both SET passes run (the action only after the validation passed), then
// a GET and a GETNEXT of the same name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzRoot.h"
#include "SeededPlant.h"
#include "SnmpEngine.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr uint8_t kTypes[] = {kAsnInteger, kAsnOctetString, kAsnObjectId, kAsnIpAddress,
                              kAsnCounter32, kAsnGauge32,   kAsnTimeTicks, 0};

// The same store for each input.
void Seed() {
  static StoreSnapshot snapshot;
  SeedOnce(snapshot, SeedPlant);
}

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Has(size_t n) const { return size - at >= n; }
  uint32_t Take(size_t n) {
    uint32_t value = 0;
    for (size_t i = 0; i < n && at < size; ++i) value = value << 8 | data[at++];
    return value;
  }
};

int Walk(snmp_context* ctx, const ZELmibs_t* mib, const std::vector<uint32_t>& name, uint8_t flags,
         uint8_t type, int32_t integer, const uint8_t* text, size_t length) {
  ClearContext(ctx);
  oid2w(ctx, name.data(), name.size());
  if (FindZelMib(ctx->objid, ctx->objend) != mib) return noSuchName;
  ctx->strseg = mib->len;
  ctx->flags = flags;
  ctx->asntyp = type;
  ctx->intval = integer;
  ctx->datptr = text;
  ctx->strlen = static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length);
  const int result = snmp_walkMT(ctx, mib->mib);
  Check(ctx->objend < kMaxObjid);
  return result;
}

// With GN5_FUZZ_WRITE_SEEDS=<folder>: one seed for every object a walk of
// the seeded store finds, a SET of an integer and of a text to it.
void WriteSeeds(const char* folder) {
  static snmp_context ctx;
  const ZELmibs_t* mibs = ZelMibs();
  Seed();
  int written = 0;
  for (int m = 0; mibs[m].len != 0; ++m) {
    std::vector<uint32_t> at(mibs[m].cmpid, mibs[m].cmpid + mibs[m].len);
    for (int walked = 0; walked < 20000; ++walked) {
      if (Walk(&ctx, &mibs[m], at, kFlagGetNext, 0, 0, nullptr, 0) != noError) break;
      at.assign(ctx.objid, ctx.objid + ctx.objend);
      if (FindZelMib(ctx.objid, ctx.objend) != &mibs[m]) break;
      std::vector<uint8_t> arcs;
      for (size_t k = mibs[m].len; k < at.size(); ++k) {
        if (at[k] < 0xFE) {
          arcs.push_back(static_cast<uint8_t>(at[k]));
        } else {
          arcs.insert(arcs.end(), {0xFE, static_cast<uint8_t>(at[k] >> 8), static_cast<uint8_t>(at[k])});
        }
      }
      for (int kind = 0; kind < 2; ++kind) {
        std::vector<uint8_t> seed = {static_cast<uint8_t>(m | (kind << 2)), static_cast<uint8_t>(at.size() - mibs[m].len)};
        seed.insert(seed.end(), arcs.begin(), arcs.end());
        if (kind == 0) seed.insert(seed.end(), {0, 0, 0, 1});
        else seed.insert(seed.end(), {'t', 'e', 'x', 't'});
        char path[512];
        std::snprintf(path, sizeof path, "%s/%s-%05d-%s", folder, mibs[m].name, walked, kind == 0 ? "int" : "text");
        FILE* file = std::fopen(path, "wb");
        if (file == nullptr) abort();
        std::fwrite(seed.data(), 1, seed.size(), file);
        std::fclose(file);
        ++written;
      }
    }
  }
  std::fprintf(stderr, "%d seeds written\n", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    CreatePrivateStore();
    // Requests that journal a host action do it under a root of our own.
    MakeFuzzRoot("gn5snmpfuzz");
    if (getenv("GN5_FUZZ_VERBOSE") == nullptr && freopen("/dev/null", "w", stdout) == nullptr) abort();
    ready = true;
    if (const char* folder = getenv("GN5_FUZZ_WRITE_SEEDS")) WriteSeeds(folder);
  }
  if (size < 2) return 0;
  const ZELmibs_t* mibs = ZelMibs();
  size_t count = 0;
  while (mibs[count].len != 0) ++count;
  const ZELmibs_t* mib = &mibs[(data[0] & 3) % count];
  const uint8_t type = kTypes[(data[0] >> 2) & 7];
  Reader in{data, size, 2};
  std::vector<uint32_t> name(mib->cmpid, mib->cmpid + mib->len);
  for (unsigned n = 0; n < data[1] && in.Has(1); ++n) {
    uint32_t arc = in.Take(1);
    if (arc == 0xFE) arc = in.Take(2);
    else if (arc == 0xFF) arc = in.Take(4);
    name.push_back(arc);
  }
  int32_t integer = 0;
  if (type != kAsnOctetString && type != kAsnObjectId) integer = static_cast<int32_t>(in.Take(4));
  const uint8_t* text = data + in.at;
  const size_t length = size - in.at;

  Seed();
  static snmp_context ctx;
  if (Walk(&ctx, mib, name, kFlagValidate | kFlagSet, type, integer, text, length) == noError)
    Walk(&ctx, mib, name, kFlagSet, type, integer, text, length);
  Walk(&ctx, mib, name, 0, 0, 0, nullptr, 0);
  const int next = Walk(&ctx, mib, name, kFlagGetNext, 0, 0, nullptr, 0);
  if (next == noError) {
    // GETNEXT answers a strictly greater name.
    std::vector<uint32_t> found(ctx.objid, ctx.objid + ctx.objend);
    std::vector<uint32_t> asked = name;
    if (!ctx.wideArc) Check(found > asked || asked.size() >= kMaxObjid - 1);
  }
  return 0;
}
