// Split substrings: a physical string cut into substrings of equal jar
// count, each a virtual string p * 100 + n whose virtual jars are the
// parent's jars from its starting jar on. Substrings get no alarm properties
// of their own jars.
#include <cstdio>

#include "CommonMemory.h"
#include "Console.h"
#include "EntityTable.h"
#include "SharedSegments.h"
#include "VirtualStrings.h"

namespace {

constexpr uint16_t kLockValue = static_cast<uint16_t>(IndexLock::addJarsToSubstring);

// ucBlockUpdateVirtualStrings for as long as the substrings are rebuilt.
class RebuildBlock {
 public:
  // The flag is a plain 0 or 1 with no nesting count, so a second block inside the first would
  // clear it when the inner one ends. The destructor clears it on each return path of
  // CreateSplitVirtualStrings, the early ones included.
  RebuildBlock() { Set(1); }
  ~RebuildBlock() { Set(0); }
  RebuildBlock(const RebuildBlock&) = delete;
  RebuildBlock& operator=(const RebuildBlock&) = delete;

 private:
  static void Set(uint8_t value) {
    if (ptrCommonVolatileMemory != nullptr) ptrCommonVolatileMemory->ucBlockUpdateVirtualStrings = value;
  }
};

}  // namespace

// Answers the row of the physical jar that stands for virtual jar vString.number, because
// AddJarsToSubstring enters the virtual key at that jar's own row. A result of kMaxJars or more
// becomes kNoRow, so callers have one value to test.
uint16_t vstrings::VirtualJarRow(uint16_t vString, uint16_t number) {
  if (ptrVtlBatVirtualBatteryIndex == nullptr) return kNoRow;
  const uint16_t key[3] = {vString, number, 0};
  const uint16_t row = EntityFind(ptrVtlBatVirtualBatteryIndex, key);
  return row < kMaxJars ? row : kNoRow;
}

// Safe to repeat for the same parent: existing substring records are reused and their jars mapped
// afresh. Answers the parent's row, or kNoRow when the mode, the tables, the parent or its
// settings rule out a split.
uint16_t CreateSplitVirtualStrings(uint16_t parentString) {
  if (vstrings::SiteMode() != VirtualStringMode::split || ptrVtlBatVirtualStringIndex == nullptr ||
      ptrVtlBatVirtualStringObjects == nullptr)
    return kNoRow;
  RebuildBlock block;
  const uint16_t parentRow = vstrings::StringRow(parentString);
  VtlBatStringDefinations* parent = vstrings::StringAt(parentRow);
  if (parent == nullptr) return kNoRow;

  const uint16_t substrings = parent->ucVtlBatStringSubStringsPerString;
  const uint16_t jarsPerSubstring = parent->ucVtlBatStringJarsPerSubString;
  // Cleared before the zero check, so a parent configured without substrings drops its request as
  // well.
  parent->usVtlBatStringReconfigureSplitStrings = 0;
  if (substrings == 0 || jarsPerSubstring == 0) {
    ConsolePrintf("%s parent String %d, No substrings\r\n", "CreateSplitVirtualStrings()", parentString);
    return kNoRow;
  }

  parent->ucVtlBatStringEqualizationControl = 2;
  // Jars still standing for virtual jars of a combined string left over from
  // the combined mode alarm on their own rows again.
  vstrings::UnmapCombinedVirtualJars(0);
  // Removes records left from a split into more substrings. With parent 3 now cut into 4, those
  // from 305 upwards go.
  DeleteSubstrings(parentString, substrings);

  const uint16_t count = substrings < kMaxSubstringsPerString ? substrings : kMaxSubstringsPerString;
  for (uint16_t n = 1; n <= count; ++n) {
    const uint16_t v = SubstringEntityID(parentString, n);
    uint16_t row = vstrings::VirtualStringRow(v);
    if (row == kNoRow) {
      const uint16_t key[3] = {v, 0, 0};
      row = EntityAdd(ptrVtlBatVirtualStringIndex, key, RowStatus::active);
      // A row past the virtual string table counts as not added: initialisation is skipped, and
      // AddJarsToSubstring then returns when it finds no record.
      if (row >= kMaxVirtualStrings) row = kNoRow;
    }
    // Has to precede AddJarsToSubstring, which looks the record up and writes the jar count and
    // starting jar into it.
    if (row != kNoRow) InitializeVirtualString(row, v, 1, parentString, n, jarsPerSubstring);
    AddJarsToSubstring(v);
  }

  RemoveJarsFromNonexistantSubstrings(parentString);
  SortUsingHash(ptrVtlBatVirtualBatteryIndex);
  SortUsingHash(ptrVtlBatVirtualStringIndex);
  return parentRow;
}

// The second argument is the last substring to keep, not the one to delete; 0 deletes every
// substring of the parent.
void DeleteSubstrings(uint16_t parentString, uint16_t substring) {
  for (uint16_t n = static_cast<uint16_t>(substring + 1); n <= kMaxSubstringsPerString; ++n) {
    const uint16_t v = SubstringEntityID(parentString, n);
    if (vstrings::VirtualStringRow(v) != kNoRow) DeleteVirtualString(v);
  }
  SortUsingHash(ptrVtlBatVirtualStringIndex);
}

void AddJarsToSubstring(uint16_t entityID) {
  const unsigned mode = ptrVtlBatAgentObjects != nullptr ? ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings : 0;
  ConsolePrintf("AddJarsToSubstring() START, entityID %d, enabled %u\r\n", entityID, mode);
  if (vstrings::SiteMode() != VirtualStringMode::split || ptrVtlBatVirtualBatteryIndex == nullptr) return;
  LockIndexTable(ptrVtlBatVirtualBatteryIndex, kLockValue);

  // Undoes p * 100 + n: entity 302 is substring 2 of parent string 3.
  const uint16_t parentString = entityID / 100;
  const int n = entityID % 100;
  if (parentString < 1 || parentString > kMaxStrings) {
    ConsolePrintf("AddJarsToSubstring() Parent string %d out of range\r\n", parentString);
    return;
  }
  const VtlBatStringDefinations* parent = vstrings::StringAt(vstrings::StringRow(parentString));
  if (parent == nullptr) {
    ConsolePrintf("AddJarsToSubstring() Parent string %d not found\r\n", parentString);
    return;
  }
  VtlBatVirtualStringDefinations* record = vstrings::VirtualStringAt(vstrings::VirtualStringRow(entityID));
  if (record == nullptr) {
    ConsolePrintf("AddJarsToSubstring() Virtual string %d not found\r\n", entityID);
    return;
  }

  const int jarsPerSubstring = parent->ucVtlBatStringJarsPerSubString;
  // Substrings take consecutive blocks of parent jars counted from 1. With 10 jars each, substring
  // 3 starts at 10 * 2 + 1 = 21 and covers jars 21 to 30.
  const int startingJar = jarsPerSubstring * (n - 1) + 1;
  record->usVtlBatVirtualStringJars = static_cast<uint16_t>(jarsPerSubstring);
  record->ucVtlBatVirtualStringParentStartingJar = static_cast<uint8_t>(startingJar);
  ConsolePrintf("AddJarsToSubstring() entityID %d, jarsPerSubstring %d, startingJar %d\r\n", entityID, jarsPerSubstring,
                startingJar);

  // Old mappings go before new ones are made. The loop runs to the maximum, not to
  // jarsPerSubstring, because an earlier split may have given this substring more jars.
  for (uint16_t number = 1; number <= kMaxVirtualJarsPerString; ++number) {
    const uint16_t row = vstrings::VirtualJarRow(entityID, number);
    if (row == kNoRow) continue;
    ConsolePrintf("AddJarsToSubstring() Remove Jar %d, Row %d, entityID %d\r\n", number, row, entityID);
    vstrings::FreeVirtualJarRow(row);
  }

  uint16_t number = 0;
  for (int k = 0; k < jarsPerSubstring; ++k) {
    const int jar = startingJar + k;
    const uint16_t jarRow =
        jar >= 1 && jar <= kMaxJarsPerString ? vstrings::JarRow(parentString, static_cast<uint16_t>(jar)) : kNoRow;
    if (jarRow == kNoRow) {
      ConsolePrintf("AddJarsToSubstring() Not Enough Jars in this physical string\n\r");
      continue;
    }
    // Advances only for jars that exist, so virtual numbers have no gap for a missing jar. If
    // parent jar 22 is absent from block 21 to 30, jar 21 becomes number 1 and jar 23 number 2.
    ++number;
    vstrings::UnmapCombinedVirtualJar(jarRow);
    const uint16_t key[3] = {entityID, number, 0};
    // The key is entered at the jar's own row, which lets VirtualJarRow lead straight to the
    // physical jar. If the add fails, the jar is not marked as belonging to this substring.
    if (EntityAddRow(ptrVtlBatVirtualBatteryIndex, key, RowStatus::active, jarRow, kLockValue) == kNoRow) continue;
    ConsolePrintf("AddJarsToSubstring() ADD entityID %d.%2d\r\n", entityID, number);
    vstrings::JarAt(jarRow)->uiVtlBatJarVirtualStringEntityID = entityID;
  }
  ConsolePrintf("AddJarsToSubstring() END\n\r");
}

// Frees jar mappings under substring numbers above the configured count, whether or not a virtual
// string record exists for them. A count of 0 starts the loop at 1 and so clears them all.
void RemoveJarsFromNonexistantSubstrings(uint16_t parentString) {
  const VtlBatStringDefinations* parent = vstrings::StringAt(vstrings::StringRow(parentString));
  if (parent == nullptr) return;
  for (uint16_t n = static_cast<uint16_t>(parent->ucVtlBatStringSubStringsPerString + 1); n <= kMaxSubstringsPerString;
       ++n) {
    const uint16_t v = SubstringEntityID(parentString, n);
    for (uint16_t number = 1; number <= kMaxVirtualJarsPerString; ++number) {
      const uint16_t row = vstrings::VirtualJarRow(v, number);
      if (row != kNoRow) vstrings::FreeVirtualJarRow(row);
    }
  }
}
