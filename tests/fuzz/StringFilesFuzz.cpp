// Fuzz target: arbitrary bytes read as a miscellaneous, string or
// virtual-string data file, each input against a fresh private store in
// process memory. Aborts when reading one string's file touched another
// string or its jars.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "DataFileObjects.h"
#include "EntityTable.h"
#include "SharedSegments.h"
#include "StringFiles.h"
#include "StringObjects.h"
#include "PrivateStore.h"

namespace {

uint16_t Find(IndexColumn* table, uint16_t a, uint16_t b = 0) {
  const uint16_t key[3] = {a, b, 0};
  return EntityFind(table, key);
}

// No string but `string` and no jar of another string exists, and the
// records of the free rows are still blank.
void CheckOnlyTheString(uint16_t string) {
  const uint16_t own = Find(ptrVtlBatStringIndex, string);
  for (uint16_t row = 0; row < kMaxStrings; ++row) {
    const IndexRow* r = IndexRowAt(ptrVtlBatStringIndex, row);
    if (r->eRowStatus == RowStatus::active && static_cast<uint16_t>(r->sRowIndex[0]) != string) abort();
    if (row == own) continue;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&ptrVtlBatStringObjects[row]);
    for (size_t i = 0; i < sizeof(VtlBatStringDefinations); ++i)
      if (bytes[i] != 0) abort();
  }
  for (uint16_t row = 0; row < kMaxJars; ++row) {
    const IndexRow* r = IndexRowAt(ptrVtlBatBatteryIndex, row);
    const bool active = r->eRowStatus == RowStatus::active;
    if (active && static_cast<uint16_t>(r->sRowIndex[0]) != string) abort();
    if (active) continue;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&ptrVtlBatBatteryObjects[row]);
    for (size_t i = 0; i < sizeof(VtlBatJarDefinations); ++i)
      if (bytes[i] != 0) abort();
  }
}

}  // namespace

int FuzzStringFiles(const uint8_t* data, size_t size);

// The first byte chooses the file kind (bits 0-1) and which file (the rest);
// the remaining bytes are the file. Always answers 0.
int FuzzStringFiles(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    CreatePrivateStore();
    InitDataFileAccess(1);
    // The readers report every fault of a broken file on the console.
    if (getenv("GN5_FUZZ_VERBOSE") == nullptr && freopen("/dev/null", "w", stdout) == nullptr) abort();
    ready = true;
  }
  if (size < 1) return 0;
  ClearPrivateStore();
  const uint8_t selector = data[0];
  const unsigned which = selector >> 2;
  const std::span<const uint8_t> file(data + 1, size - 1);
  switch (selector & 3) {
    case 0: {  // miscData.d: gn5main has made the controller's entity first
      const uint16_t key[3] = {1, 0, 0};
      EntityAdd(ptrEntPhysicalTableIndex, key, RowStatus::active);
      ReadMiscDataBytes(file);
      break;
    }
    case 1: {  // string%d.d
      const uint16_t string = static_cast<uint16_t>(1 + which % 6);
      ReadStringFileBytes(string, file);
      CheckOnlyTheString(string);
      break;
    }
    case 2:  // vstringA.d to vstringC.d
      ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::combined);
      ReadVirtualStringFileBytes(static_cast<uint16_t>(65 + which % 3), file);
      break;
    default: {  // vstring201.d, vstring202.d: string 2 in two substrings of four
      ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::split);
      const uint16_t row = CreateBatteryString(2, 8, 12);
      if (row == kNoRow) abort();
      ptrVtlBatStringObjects[row].ucVtlBatStringSubStringsPerString = 2;
      ptrVtlBatStringObjects[row].ucVtlBatStringJarsPerSubString = 4;
      ReadVirtualStringFileBytes(static_cast<uint16_t>(201 + which % 2), file);
      break;
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzStringFiles(data, size); }
