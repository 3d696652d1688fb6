// Combined virtual strings A to C: their creation from the physical strings
// that name them, and the mapping of those strings' jars onto consecutive
// virtual jars.
//
// A mapped jar's property records are registered a second time, under the
// virtual jar's OID, and its own rows are blocked so that only the virtual
// jar raises alarms. The records keep naming their own physical rows. When a
// jar's virtual-jar number changes or it leaves its combined string, the old
// virtual-jar rows are removed before anything is bound anew, so that no OID
// is left watching a jar it no longer stands for.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>

#include "CommonMemory.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "VirtualStrings.h"

// The clock chip's driver serves the watchdog; WatchdogStandIn.cpp stands in
// for it while the board drivers are not part of the tree.
#if __has_include("Rtc.h")
#include "Rtc.h"
#else
int ResetWatchdog();
#endif

namespace {

constexpr uint16_t kLockValue = static_cast<uint16_t>(IndexLock::addJarsToVirtualString);

bool CombinedKey(uint16_t vString) { return vString >= 1 && vString < kFirstSubstringEntityID; }

struct VirtualJar {
  uint16_t vString = 0;  // 0: none
  uint16_t number = 0;
  bool operator==(const VirtualJar&) const = default;
};

// The key of the jar row's virtual-jar row while that row serves.
VirtualJar ServedKey(uint16_t jarRow) {
  IndexColumn* index = ptrVtlBatVirtualBatteryIndex;
  if (index == nullptr || jarRow >= index->usMaximumNumberOfRows) return {};
  IndexRow* row = IndexRowAt(index, jarRow);
  if (std::atomic_ref<RowStatus>(row->eRowStatus).load(std::memory_order_acquire) != RowStatus::active) return {};
  return {static_cast<uint16_t>(row->sRowIndex[0]), static_cast<uint16_t>(row->sRowIndex[1])};
}

VirtualJar ServedCombinedKey(uint16_t jarRow) {
  const VirtualJar key = ServedKey(jarRow);
  return CombinedKey(key.vString) ? key : VirtualJar{};
}

// String and jar number of the jar at the row, false when none is there.
bool JarKey(uint16_t jarRow, uint16_t* string, uint16_t* jar) {
  IndexColumn* index = ptrVtlBatBatteryIndex;
  if (index == nullptr || jarRow >= index->usMaximumNumberOfRows || vstrings::JarAt(jarRow) == nullptr) return false;
  IndexRow* row = IndexRowAt(index, jarRow);
  if (std::atomic_ref<RowStatus>(row->eRowStatus).load(std::memory_order_acquire) != RowStatus::active) return false;
  *string = static_cast<uint16_t>(row->sRowIndex[0]);
  *jar = static_cast<uint16_t>(row->sRowIndex[1]);
  return true;
}

IndexColumn* TableOf(const PropertyRow& property) {
  return property.values == 0 ? ptrAnalogPropertyTable : ptrDiscretePropertyTable;
}

uint16_t* RecordIndexRow(const PropertyRow& property, uint16_t jarRow) {
  void* record = PropertyRecord(property, jarRow);
  if (record == nullptr) return nullptr;
  return property.values == 0 ? &static_cast<AnalogProperties*>(record)->usAnalogIndexRow
                              : &static_cast<DiscreteProperties*>(record)->usDiscreteIndexRow;
}

bool SameOid(const OID& a, const OID& b) {
  return a.usOIDLength == b.usOIDLength && a.usOIDLength <= kMaxOidLength &&
         std::memcmp(a.usOIDValue, b.usOIDValue, a.usOIDLength * sizeof(uint16_t)) == 0;
}

// Whether property row r is registered under `oid` and watches the jar's own record.
bool RowOfRecord(IndexColumn* table, uint16_t r, const OID& oid, const PropertyRow& property, uint16_t jarRow) {
  if (table == nullptr || r >= table->usMaximumNumberOfRows) return false;
  IndexRow* row = IndexRowAt(table, r);
  const size_t recordBytes = property.values == 0 ? sizeof(AnalogProperties) : sizeof(DiscreteProperties);
  return std::atomic_ref<RowStatus>(row->eRowStatus).load(std::memory_order_acquire) == RowStatus::active &&
         row->kTargetMemoryKey == property.arrayKey && row->uiTargetMemoryOffset == recordBytes * jarRow &&
         SameOid(row->oidIndex, oid);
}

void SetBlock(const PropertyRow& property, uint16_t r, uint8_t block) {
  IndexColumn* table = TableOf(property);
  if (table != nullptr && r < table->usMaximumNumberOfRows) IndexRowAt(table, r)->ucBlockAlarmCheck = block;
}

// The jar's own row of the property, registered again when it has gone; the
// property record names it.
uint16_t PhysicalRow(const PropertyRow& property, uint16_t jarRow, uint16_t string, uint16_t jar) {
  IndexColumn* table = TableOf(property);
  uint16_t* named = RecordIndexRow(property, jarRow);
  OID oid;
  if (table == nullptr || named == nullptr || !MakePropertyOid(&oid, kJarPropertyObject, property.column, {string, jar}))
    return kNoRow;
  uint16_t r = *named;
  if (!RowOfRecord(table, r, oid, property, jarRow)) {
    r = SearchForOid(table, &oid);
    if (!RowOfRecord(table, r, oid, property, jarRow)) r = RegisterProperty(kJarPropertyObject, property, jarRow, {string, jar});
  }
  if (r != kNoRow) *named = r;
  return r;
}

// The jar's own rows alarm again, and its records name them.
void RestorePhysicalRows(uint16_t jarRow) {
  uint16_t string = 0, jar = 0;
  if (!JarKey(jarRow, &string, &jar)) return;
  for (const PropertyRow& property : kJarProperties) SetBlock(property, PhysicalRow(property, jarRow, string, jar), 0);
}

// Removes the virtual jar's row of the property, if it watches this jar.
void RemoveVirtualJarRow(const PropertyRow& property, VirtualJar key, uint16_t jarRow) {
  IndexColumn* table = TableOf(property);
  OID oid;
  if (table == nullptr || !MakePropertyOid(&oid, kVirtualJarPropertyObject, property.column, {key.vString, key.number}))
    return;
  const uint16_t r = SearchForOid(table, &oid);
  if (!RowOfRecord(table, r, oid, property, jarRow)) return;
  IndexRowAt(table, r)->ucBlockAlarmCheck = 0;
  RemovePropertyEntryByOid(table, &oid);
}

// Values 1, 3, 4 and 5 of the electrolyte level take their texts from the
// constant memory; value 2 keeps the property's own.
struct ElectrolyteText {
  int valueIndex;
  size_t textOffset;
};
constexpr ElectrolyteText kElectrolyteTexts[] = {
    {0, offsetof(CommonConstantMemory, electrolyteSensorText1)},
    {2, offsetof(CommonConstantMemory, electrolyteSensorText3)},
    {3, offsetof(CommonConstantMemory, electrolyteSensorText4)},
    {4, offsetof(CommonConstantMemory, electrolyteSensorText5)},
};

void SetElectrolyteTexts(uint16_t jarRow) {
  auto* dp = static_cast<DiscreteProperties*>(PropertyRecord(kJarProperties[kJarElectrolyteProperty], jarRow));
  if (dp == nullptr) return;
  for (const ElectrolyteText& text : kElectrolyteTexts) {
    dp->dvValues[text.valueIndex].eTrapTextKey = refKey::rK_comConst;
    dp->dvValues[text.valueIndex].iTrapTextOffset = static_cast<int32_t>(text.textOffset);
  }
}

// Places virtual jar `key` at the jar's row and lets it, not the jar, alarm.
void BindVirtualJar(uint16_t jarRow, VirtualJar key) {
  uint16_t string = 0, jar = 0;
  if (!JarKey(jarRow, &string, &jar)) return;
  const uint16_t indexKey[3] = {key.vString, key.number, 0};
  if (EntityAddRow(ptrVtlBatVirtualBatteryIndex, indexKey, RowStatus::active, jarRow, kLockValue) == kNoRow) return;
  vstrings::JarAt(jarRow)->uiVtlBatJarVirtualStringEntityID = key.vString;
  for (const PropertyRow& property : kJarProperties) {
    const uint16_t own = PhysicalRow(property, jarRow, string, jar);
    SetBlock(property, own, 1);
    const uint16_t bound = RegisterProperty(kVirtualJarPropertyObject, property, jarRow, {key.vString, key.number});
    SetBlock(property, bound, 0);
    // Registration named the virtual row; the record keeps naming its own.
    if (uint16_t* named = RecordIndexRow(property, jarRow); named != nullptr && own != kNoRow) *named = own;
  }
  SetElectrolyteTexts(jarRow);
}

// Whether the jar already stands for virtual jar `key` with every row in
// place: binding it again would restart the alarm engine's pending changes
// of its property records on every pass of the roll-ups.
bool BoundAs(uint16_t jarRow, VirtualJar key) {
  uint16_t string = 0, jar = 0;
  if (ServedKey(jarRow) != key || !JarKey(jarRow, &string, &jar) ||
      vstrings::JarAt(jarRow)->uiVtlBatJarVirtualStringEntityID != key.vString)
    return false;
  for (const PropertyRow& property : kJarProperties) {
    IndexColumn* table = TableOf(property);
    const uint16_t* named = RecordIndexRow(property, jarRow);
    OID own, bound;
    if (table == nullptr || named == nullptr ||
        !MakePropertyOid(&own, kJarPropertyObject, property.column, {string, jar}) ||
        !MakePropertyOid(&bound, kVirtualJarPropertyObject, property.column, {key.vString, key.number}))
      return false;
    if (!RowOfRecord(table, *named, own, property, jarRow) || IndexRowAt(table, *named)->ucBlockAlarmCheck != 1)
      return false;
    const uint16_t r = SearchForOid(table, &bound);
    if (!RowOfRecord(table, r, bound, property, jarRow) || IndexRowAt(table, r)->ucBlockAlarmCheck != 0) return false;
  }
  return true;
}

bool TablesPresent() {
  return ptrCommonVolatileMemory != nullptr && ptrVtlBatAgentObjects != nullptr && ptrVtlBatStringIndex != nullptr &&
         ptrVtlBatStringObjects != nullptr && ptrVtlBatBatteryIndex != nullptr && ptrVtlBatBatteryObjects != nullptr &&
         ptrVtlBatVirtualStringIndex != nullptr && ptrVtlBatVirtualStringObjects != nullptr &&
         ptrVtlBatVirtualBatteryIndex != nullptr && ptrAnalogPropertyTable != nullptr &&
         ptrDiscretePropertyTable != nullptr;
}

// Whether the jar at the row stands for a virtual jar of a combined string,
// by its virtual-jar row or by its own link.
bool InCombined(uint16_t jarRow, uint16_t vString) {
  const VirtualJar served = ServedCombinedKey(jarRow);
  if (served.vString != 0 && (vString == 0 || served.vString == vString)) return true;
  const VtlBatJarDefinations* jar = vstrings::JarAt(jarRow);
  const uint16_t link = jar != nullptr ? jar->uiVtlBatJarVirtualStringEntityID : 0;
  return CombinedKey(link) && (vString == 0 || link == vString);
}

}  // namespace

namespace vstrings {

bool UnmapCombinedVirtualJar(uint16_t jarRow) {
  if (!TablesPresent() || jarRow >= kMaxJars || !InCombined(jarRow, 0)) return false;
  const VirtualJar served = ServedCombinedKey(jarRow);
  if (served.vString != 0) {
    for (const PropertyRow& property : kJarProperties) RemoveVirtualJarRow(property, served, jarRow);
  }
  RestorePhysicalRows(jarRow);
  if (served.vString != 0) {
    FreeVirtualJarRow(jarRow);
  } else if (VtlBatJarDefinations* jar = JarAt(jarRow)) {
    jar->uiVtlBatJarVirtualStringEntityID = 0;
  }
  return true;
}

void UnmapCombinedVirtualJars(uint16_t vString) {
  if (!TablesPresent()) return;
  std::optional<BulkChange> bulk;
  for (uint16_t row = 0; row < kMaxJars; ++row) {
    if (!InCombined(row, vString)) continue;
    if (!bulk) bulk.emplace();
    UnmapCombinedVirtualJar(row);
  }
  if (!bulk) return;
  SortUsingHash(ptrVtlBatVirtualBatteryIndex);
}

}  // namespace vstrings

uint16_t CreateCombinedVirtualString(uint16_t vString) {
  if (ptrVtlBatAgentObjects == nullptr) return kNoRow;
  const uint8_t mode = ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings;
  if (mode == static_cast<uint8_t>(VirtualStringMode::split)) return kNoRow;
  if (mode != static_cast<uint8_t>(VirtualStringMode::combined)) {
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::off);
    return kNoRow;
  }
  IndexColumn* index = ptrVtlBatVirtualStringIndex;
  if (vString < kFirstCombinedVirtualString || vString > kLastCombinedVirtualString || index == nullptr ||
      ptrVtlBatVirtualStringObjects == nullptr || CheckMaximumRows(index) == static_cast<int16_t>(kNoRow))
    return kNoRow;
  const uint16_t key[3] = {vString, 0, 0};
  const uint16_t row = EntityAdd(index, key, RowStatus::active);
  if (row >= kMaxVirtualStrings) return kNoRow;
  SortUsingHash(index);
  if (InitializeVirtualString(row, vString, 0, 0, 0, 0) == 1) {
    char line[kLogTextMax + 1];
    std::snprintf(line, sizeof line, "Info,Create new Virtual String %d", vString);
    LogDebug(line);
  }
  return row;
}

void InitCombinedVirtualStrings(int forceInit) {
  if (vstrings::SiteMode() != VirtualStringMode::combined || ptrCommonVolatileMemory == nullptr) return;
  if (forceInit == 0 && ptrCommonVolatileMemory->virtualStringsInitialized == 1) return;
  for (uint16_t string = 1; string <= 6; ++string) {
    const VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(string));
    if (s == nullptr || s->ucVtlBatStringVirtualString == 0 || s->ucVtlBatStringVirtualString == 0xFF) continue;
    // Numbers above 3 name no combined string and create nothing.
    CreateCombinedVirtualString(s->ucVtlBatStringVirtualString);
  }
}

void AddJarsToCombinedVirtualString() {
  if (!TablesPresent()) return;
  // Outside combined mode no jar stands for a combined virtual jar.
  if (vstrings::SiteMode() != VirtualStringMode::combined) {
    vstrings::UnmapCombinedVirtualJars(0);
    return;
  }
  LockIndexTable(ptrVtlBatVirtualBatteryIndex, kLockValue);
  // One attempt only: the flag is raised by the battery-sensor program's
  // roll-ups, so waiting for it would hang the supervisor's first pass.
  if (ptrCommonVolatileMemory->virtualStringsInitialized != 1) InitCombinedVirtualStrings(0);

  // The virtual jar each jar row is to stand for: consecutive over the member
  // strings in string order, jars in order, jars without a record skipped.
  std::array<VirtualJar, kMaxJars> wanted{};
  for (uint16_t v = 1; v <= kMaxVirtualStrings; ++v) {
    if (vstrings::VirtualStringRow(v) == kNoRow) continue;
    uint16_t number = 0;
    for (uint16_t string = 1; string <= 6; ++string) {
      const VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(string));
      if (s == nullptr || s->ucVtlBatStringVirtualString != v) continue;
      const uint16_t jars = s->usVtlBatStringJars < kMaxJarsPerString ? s->usVtlBatStringJars : kMaxJarsPerString;
      for (uint16_t jar = 1; jar <= jars; ++jar) {
        ResetWatchdog();
        const uint16_t jarRow = vstrings::JarRow(string, jar);
        if (jarRow == kNoRow) continue;
        wanted[jarRow] = {v, ++number};
      }
    }
  }

  // Old bindings go first, all of them, so that no OID that changes hands is
  // bound anew while its old row still watches another jar.
  std::optional<BulkChange> bulk;
  for (uint16_t row = 0; row < kMaxJars; ++row) {
    const VirtualJar served = ServedCombinedKey(row);
    const bool stale = served.vString != 0 ? served != wanted[row] : InCombined(row, 0) && wanted[row].vString == 0;
    const bool added = served.vString == 0 && wanted[row].vString != 0;
    if (!stale && !added) continue;
    if (!bulk) bulk.emplace();
    if (stale) vstrings::UnmapCombinedVirtualJar(row);
  }

  // Jars of strings in no combined string alarm on their own rows.
  for (uint16_t string = 1; string <= 6; ++string) {
    const VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(string));
    if (s == nullptr || s->ucVtlBatStringVirtualString != 0) continue;
    const uint16_t jars = s->usVtlBatStringJars < kMaxJarsPerString ? s->usVtlBatStringJars : kMaxJarsPerString;
    for (uint16_t jar = 1; jar <= jars; ++jar) {
      const uint16_t jarRow = vstrings::JarRow(string, jar);
      if (jarRow != kNoRow) RestorePhysicalRows(jarRow);
    }
  }

  for (uint16_t row = 0; row < kMaxJars; ++row)
    if (wanted[row].vString != 0 && !BoundAs(row, wanted[row])) BindVirtualJar(row, wanted[row]);
  SortUsingHash(ptrVtlBatVirtualBatteryIndex);
}
