// Laying out the point blocks of strings and jars, and resolving indexes.
#include "IndexLayout.h"

#include <atomic>
#include <mutex>

#include "Dnp3MapFile.h"
#include "SharedSegments.h"

namespace {

// Gives each point index of a group its meaning and keeps that meaning current as the plant
// changes. RefreshLayouts folds the store into a signature and recomputes the string block starts
// when the signature or a layout marker no longer fits. IndexToRows goes the other way:
// GetStringFromIndex finds the block, GetJarFromIndex the jar inside it, and the key tables give
// the record rows. They share uiStringStartingIndex of the group's IndexSpec: slot 0 holds the
// marker, 1-32 virtual strings, 33-38 physical ones. A layout must exist before an index is
// resolved.
constexpr int kVirtualSlots = 32;
constexpr int kPhysicalSlots = 6;
constexpr int kFirstPhysicalSlot = 33;

uint16_t FindRow(IndexColumn* table, uint16_t a, uint16_t b = 0) {
  if (table == nullptr) return kNoRow;
  const uint16_t key[3] = {a, b, 0};
  return FindTheIndexRow(table, key);
}

// A walk resolves the points of one string and one jar after the other:
// the row last found for a table is tried first, and taken when it still
// holds the key.
uint16_t FindRowAgain(IndexColumn* table, uint16_t a, uint16_t b = 0) {
  // Each thread has its own four entries, so the cache needs no lock, and a walk alternating
  // between a string table and a jar table keeps both rows at hand.
  struct Last {
    IndexColumn* table;
    uint16_t a, b, row;
  };
  thread_local Last last[4] = {};
  thread_local int next = 0;
  for (Last& l : last) {
    // A miss is stored as kNoRow but not reused, so a row added later is found by the next full
    // search.
    if (l.table != table || l.a != a || l.b != b || l.row == kNoRow) continue;
    const IndexRow* row = IndexRowAt(table, l.row);
    // The row may have been freed or given another key since it was stored. The second key is
    // compared only in tables that have one.
    if (row->eRowStatus == RowStatus::active && static_cast<uint16_t>(row->sRowIndex[0]) == a &&
        (table->ucNumberOfIndexes < 2 || static_cast<uint16_t>(row->sRowIndex[1]) == b))
      return l.row;
  }
  const uint16_t row = FindRow(table, a, b);
  last[next] = {table, a, b, row};
  next = (next + 1) % 4;
  return row;
}

// Widened to 32 bits before multiplying. With 5 points per string and 2 per jar, 24 jars take 5 +
// 2 * 24 = 53 indexes.
uint32_t BlockSize(const IndexSpec* spec, uint16_t jars) {
  return static_cast<uint32_t>(spec->usDNP3ObjectsPerString) + static_cast<uint32_t>(spec->usDNP3ObjectsPerJar) * jars;
}

void ParameterError(DNP3connectionContext* context, MessageBuffer* response) {
  if (context != nullptr) context->IIN2 |= kIIN2ParameterError;
  if (response != nullptr && response->ptrIIN2 != nullptr) *response->ptrIIN2 |= kIIN2ParameterError;
}

}  // namespace

// Blocks follow one another without gaps in slot order, virtual strings first. With 10 site points
// and a first block of 53, that block covers 10-62 and the next starts at 63. A string passed over
// in either loop gets kDnp3NoBlock and uses up no indexes.
void ComputeDNP3StringStartingIndexes(IndexSpec* spec) {
  if (spec == nullptr) return;
  uint32_t next = spec->usDNP3ObjectsPerSite;
  const VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  if (site != nullptr && site->ucVtlBatEnableVirtualStrings == 2) {
    for (int v = 1; v <= kVirtualSlots; ++v) {
      const uint16_t row = FindRow(ptrVtlBatVirtualStringIndex, static_cast<uint16_t>(v));
      if (row == kNoRow || ptrVtlBatVirtualStringObjects == nullptr) {
        spec->uiStringStartingIndex[v] = kDnp3NoBlock;
        continue;
      }
      spec->uiStringStartingIndex[v] = next;
      next += BlockSize(spec, ptrVtlBatVirtualStringObjects[row].usVtlBatVirtualStringJars);
    }
  }
  for (int s = 1; s <= kPhysicalSlots; ++s) {
    const uint16_t row = FindRow(ptrVtlBatStringIndex, static_cast<uint16_t>(s));
    const VtlBatStringDefinations* string =
        row == kNoRow || ptrVtlBatStringObjects == nullptr ? nullptr : &ptrVtlBatStringObjects[row];
    // A string combined into a virtual string gets no block of its own.
    if (string == nullptr || spec->usDNP3ObjectsPerString == 0 || string->ucVtlBatStringVirtualString != 0 ||
        string->usVtlBatStringJars == 0) {
      spec->uiStringStartingIndex[kFirstPhysicalSlot - 1 + s] = kDnp3NoBlock;
      continue;
    }
    spec->uiStringStartingIndex[kFirstPhysicalSlot - 1 + s] = next;
    next += BlockSize(spec, string->usVtlBatStringJars);
  }
  spec->uiHighestDnpIndex = next - 1;  // 0xFFFFFFFF when nothing is laid out
  // Slot 0 belongs to no string, so it can carry the marker AllLaidOut looks for.
  spec->uiStringStartingIndex[0] = kDnp3LayoutMarker;
}

void ComputeAllStartingIndexes() {
  for (int group : kDnp3MapGroups) ComputeDNP3StringStartingIndexes(IndexSpecOfGroup(group));
}

namespace {

std::mutex layoutLock;
std::atomic<uint64_t> laidOutPlant{0};

// What the layouts depend on in the store, folded into one number: the
// virtual-string mode, the rows of the string and virtual-string tables with
// their keys, jar counts and combined membership, and the jar tables' sizes.
uint64_t PlantSignature() {
  uint64_t h = 1469598103934665603ull;
  // Multiplying after each xor makes the order of the values count as well as the values; overflow
  // simply wraps.
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(ptrVtlBatAgentObjects != nullptr ? ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings : 0);
  for (IndexColumn* t : {ptrVtlBatBatteryIndex, ptrVtlBatVirtualBatteryIndex})
    mix(t != nullptr ? (static_cast<uint64_t>(t->intNumberOfRows) << 16 | t->usHighestActiveRow) : 0);
  auto strings = [&](IndexColumn* t, auto jarsOf) {
    if (t == nullptr) return;
    mix(t->intNumberOfRows);
    for (uint16_t r = 0; r < t->usMaximumNumberOfRows && r <= t->usHighestActiveRow; ++r) {
      const IndexRow* row = IndexRowAt(t, r);
      if (row->eRowStatus != RowStatus::active) continue;
      mix(static_cast<uint64_t>(r) << 32 | static_cast<uint16_t>(row->sRowIndex[0]));
      mix(jarsOf(r));
    }
  };
  strings(ptrVtlBatStringIndex, [](uint16_t r) -> uint64_t {
    if (ptrVtlBatStringObjects == nullptr) return 0;
    const VtlBatStringDefinations& s = ptrVtlBatStringObjects[r];
    // The jar count sits above the low 8 bits: 24 jars with membership value 3 give 24 * 256 + 3 =
    // 6147.
    return static_cast<uint64_t>(s.usVtlBatStringJars) << 8 | s.ucVtlBatStringVirtualString;
  });
  strings(ptrVtlBatVirtualStringIndex, [](uint16_t r) -> uint64_t {
    return ptrVtlBatVirtualStringObjects != nullptr ? ptrVtlBatVirtualStringObjects[r].usVtlBatVirtualStringJars : 0;
  });
  return h;
}

// One unmarked layout is enough to have all of them computed again; a group without an IndexSpec
// does not count.
bool AllLaidOut() {
  for (int group : kDnp3MapGroups) {
    const IndexSpec* spec = IndexSpecOfGroup(group);
    if (spec != nullptr && spec->uiStringStartingIndex[0] != kDnp3LayoutMarker) return false;
  }
  return true;
}

}  // namespace

bool RefreshLayouts() {
  const uint64_t plant = PlantSignature();
  if (plant == laidOutPlant.load() && AllLaidOut()) return false;
  std::lock_guard<std::mutex> hold(layoutLock);
  // Another connection may have laid out the same plant while this one waited for the lock.
  if (plant == laidOutPlant.load() && AllLaidOut()) return false;
  ComputeAllStartingIndexes();
  // The stored signature was taken before the layout, so a store change made meanwhile shows as a
  // difference at the next call.
  laidOutPlant = plant;
  DisplayStartingIndexes();
  return true;
}

uint16_t GetStringFromIndex(int group, uint32_t index) {
  const IndexSpec* spec = IndexSpecOfGroup(group);
  if (spec == nullptr || spec->uiHighestDnpIndex == kDnp3NoBlock || index > spec->uiHighestDnpIndex) return 0;
  // Starts rise with the slot number, so going down, the first start not above the index marks its
  // block. With blocks at 10 and 63, index 62 passes over the second and lands in the first.
  for (int slot = kFirstPhysicalSlot + kPhysicalSlots - 1; slot >= 1; --slot) {
    const uint32_t first = spec->uiStringStartingIndex[slot];
    if (first == kDnp3NoBlock || first > index) continue;
    // Slot 2 answers 66, slot 33 answers 1.
    return static_cast<uint16_t>(slot <= kVirtualSlots ? 64 + slot : slot - kVirtualSlots);
  }
  return 0;
}

// Jars count from 1: with a block at 10, 5 string points and 2 per jar, index 20 gives (20 - 10 -
// 5) / 2 + 1 = 3. The jar count is not checked here, so stringCode must come from
// GetStringFromIndex for the same index.
uint16_t GetJarFromIndex(int group, uint32_t index, uint16_t stringCode) {
  const IndexSpec* spec = IndexSpecOfGroup(group);
  if (spec == nullptr || spec->usDNP3ObjectsPerJar == 0 || stringCode == 0) return 0;
  int slot = 0;
  if (stringCode >= 1 && stringCode <= kPhysicalSlots) slot = kVirtualSlots + stringCode;
  else if (stringCode >= 65 && stringCode <= 64 + kVirtualSlots) slot = stringCode - 64;
  else return 0;
  const uint32_t first = spec->uiStringStartingIndex[slot];
  // Also catches an index below the block, before the unsigned subtraction could wrap.
  if (first == kDnp3NoBlock || index < first + spec->usDNP3ObjectsPerString) return 0;
  return static_cast<uint16_t>((index - first - spec->usDNP3ObjectsPerString) / spec->usDNP3ObjectsPerJar + 1);
}

int IndexToRows(DNP3connectionContext* context, MessageBuffer* response, uint32_t index, IndexSpec* spec,
                ObjectSpec* object) {
  if (spec == nullptr || object == nullptr) return kIndexNotFound;
  const int group = spec->ucGroup;
  // Site points lie before all blocks and need no string or jar, so those fields stay untouched.
  if (spec->usDNP3ObjectsPerSite != 0 && index < spec->usDNP3ObjectsPerSite) {
    object->usUnitObjectNum = static_cast<uint16_t>(index);
    GetObjectClass(object, group);
    return 0;
  }
  const uint16_t code = GetStringFromIndex(group, index);
  object->usString = code;
  if (code == 0) return kIndexNotFound;
  const bool isVirtual = code > kPhysicalSlots;
  const uint16_t number = isVirtual ? static_cast<uint16_t>(code - 64) : code;
  const uint32_t first = spec->uiStringStartingIndex[isVirtual ? number : kVirtualSlots + number];
  object->usVirtualString = isVirtual ? number : 0;
  const uint16_t row = FindRowAgain(isVirtual ? ptrVtlBatVirtualStringIndex : ptrVtlBatStringIndex, number);
  // The layout has a block for this string, but its record is no longer in the table.
  if (row == kNoRow) {
    ParameterError(context, response);
    return kIndexNotFound;
  }
  (isVirtual ? object->usVirtualStringRow : object->usStringRow) = row;
  const uint32_t offset = index - first;
  const uint16_t maps = spec->usDNP3ObjectsPerString;
  if (offset < maps && offset < kDnp3StringPositions) {
    object->usStringObjectNum = spec->usDNP3IndexToStringIndex[offset];
  } else {
    object->usStringObjectNum = kDNP3NoObject;
    const uint16_t jar = GetJarFromIndex(group, index, code);
    object->usJar = jar;
    if (jar != 0) {
      const uint16_t jarRow =
          FindRowAgain(isVirtual ? ptrVtlBatVirtualBatteryIndex : ptrVtlBatBatteryIndex, number, jar);
      object->usJarRow = jarRow;
      // Continuing with index 20: offset 10, less 5 string points and 2 * 2 for jars 1 and 2,
      // leaves position 1, the second point of jar 3.
      const uint32_t position = offset - maps - static_cast<uint32_t>(spec->usDNP3ObjectsPerJar) * (jar - 1);
      // Without a jar record the result is still 0: usJarRow holds kNoRow and usJarObjectNum keeps
      // its former value, so callers must look at the row.
      if (jarRow != kNoRow && position < kDnp3JarPositions)
        object->usJarObjectNum = spec->usDNP3IndexToJarIndex[position];
    }
  }
  GetObjectClass(object, group);
  return 0;
}
