/*
 * Creates and erases battery string records in shared memory and keeps the string index, the
 * watched properties and the agent's string count in step with them. CreateString takes a slot
 * from the index and fills in the full defaults only when the record lacks its marker, so an
 * existing string keeps its settings. EraseString takes the same things down and leaves requests
 * for the battery-sensor program. CreateBatteryString builds on CreateString and adds the jars.
 */
#include "StringObjects.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "EntityTable.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"

namespace {

bool StringNumberValid(uint16_t string) { return string >= 1 && string <= kMaxStrings; }

// Requests to the battery-sensor program exist only for the strings on the
// six sensor ports (elements 1 to 6; element 0 is every string).
constexpr size_t kPortRequests = std::extent_v<decltype(CommonVolatileMemory::stringsToReset)>;
// HasPortRequest guards both arrays with one bound, so their lengths must agree.
static_assert(std::extent_v<decltype(CommonVolatileMemory::fcsToDelete)> == kPortRequests);
bool HasPortRequest(uint16_t string) { return string < kPortRequests; }

// Live values, written before the properties are registered, so that watching does not begin on
// the zeros of a cleared record.
void SetRunTimeDefaults(VtlBatStringDefinations& s) {
  s.usVtlBatStringSensorComStatus = 1;
  s.sVtlBatStringFloatCurrent = -1;
  s.usVtlBatStringDischargeStatus = 1;
  s.uiVtlBatStringDischargeSeconds = 0;
  // No reading yet: 0 would read as 0.0 V and raise the LOLO alarm.
  s.usVtlBatStringVoltage = kNoReading16;
  s.usVtlBatStringRippleCurrent = kNoReading16;
  s.usVtlBatStringRippleVoltage = kNoReading16;
  s.sVtlBatStringDischargeCurrent = static_cast<int16_t>(kNoReading16);
  s.ucVtlBatStringDischargeControl = 1;
  s.ucVtlBatStringCurrentSensorDischarge = 1;
  std::memset(s.cVtlBatStringRippleCurrentTime, 0, sizeof s.cVtlBatStringRippleCurrentTime);
  s.ucVtlBatStringSummaryStatus = 0;
  s.uiVtlBatStringJarVoltageTotalHiRes = 0;
  s.ucVtlBatStringSensorCount = 0;
  s.ucVtlBatStringPolarityChangeInProcess = 0;
  s.uiVtlBatStringPreviousVoltageTime = GetUTCseconds();
  s.uiVtlBatStringVoltageSlope = 1;
  s.usVtlBatStringPreviousStringVoltage = 0;
  s.usVtlBatStringStatus = 1;
  s.usVtlBatStringUpdateRequired = 0;
  s.usVtlBatStringDeleteRequired = 0;
  s.uiVtlBatStringElectrolyteTime = static_cast<uint16_t>(get_ms());
  s.ucVtlBatStringElectrolyteReady = 0;
  s.usVtlBatStringJarVoltageHighestHiRes = 0;
  s.usVtlBatStringJarVoltageLowestHiRes = 0;
  s.usVtlBatStringReconfigureSplitStrings = 0;
  s.ucVtlBatStringDischargeDetectedBy = 0;
  s.ucVtlBatStringDiscoveryCount = 0;
  s.uiVtlBatStringLastAdmittanceMeasTime = 0;
  s.usVtlBatStringAggregateAdmitStatus = 1;
}

void SetStoredDefaults(VtlBatStringDefinations& s, uint16_t string) {
  s.usVtlBatStringJars = 0;
  s.vtlBatStringControl = 1;
  std::snprintf(s.vtlBatStringName, sizeof s.vtlBatStringName, "String %u", static_cast<unsigned>(string));
  s.ulVtlBatStringConnectionAdmittance = 100000;
  s.usVtlBatStringType = 0;
  s.ucVtlBatStringEqualizationControl = 2;
  s.ucVtlBatStringPolarityControl = 1;
  s.usVtlBatStringDischargeEvents = 0;
  s.uiVtlBatStringDischargeSecondsTotal = 0;
  s.vtlBatStringPeriodicLoggingControl = 3;
  s.vtlBatStringDischargeLoggingControl = 2;
  s.usVtlBatStringDischargeThreshold = 0;
  s.usVtlBatStringDischargeTimeout = 120;
  s.ucVtlBatStringVirtualString = 0;
  s.ucVtlBatStringCommunicationsOption = 1;
  s.ucVtlBatStringPrimaryRadio = 0;
  s.ucVtlBatStringRepeaterRadio = 0;
  s.ucVtlBatStringRemoteRadio = 0;
  s.ucVtlBatStringRemoteRadioDriver = 0;
  s.ucVtlBatStringJarsPerSubString = 0;
  s.ucVtlBatStringSubStringsPerString = 0;
  std::memset(s.cVtlBatStringBatteryModel, 0, sizeof s.cVtlBatStringBatteryModel);
  s.ubVtlBatStringBatteryWarrantyPeriod = 1;
  s.uiVtlBatStringBatteryInstallDate = 946702800;
  s.uiVtlBatStringBatteryManufactureDate = 946702800;
  s.ucVtlBatStringDiscovery = 1;
  s.ucVtlBatStringDischargeCurrentRim = 0;
  s.ucVtlBatStringDischargeCurrentInput = 1;
  s.ucVtlBatStringDischargeCurrentPolarity = 1;
  s.uiVtlBatStringLastDischargeTime = 0;
  s.usVtlBatStringLastDischargeDuration = 0;
  // From here on the record counts as existing: the next CreateString for this slot skips both
  // sets of defaults.
  s.usVtlBatStringInitialized = kVtlBatStringMarker;
  s.ucVtlBatStringAggregateBlockThreshold = 1;
  s.sVtlBatStringAggregateAdmittanceThreshold = -40;
  RaiseUpdateCounter(s.usVtlBatStringUpdateRequired);
  s.uiVtlBatStringRechargeStartTime = 0;
  s.usVtlBatStringMaxRechargeLogTime = 0;
  s.usVtlBatStringRechargeStatus = 1;
}

// Active rows of an index table.
uint16_t ActiveRows(IndexColumn* index) {
  uint16_t count = 0;
  // Walks the table to its maximum, since deleted strings can leave gaps between active rows.
  for (uint16_t row = 0; row < index->usMaximumNumberOfRows; ++row)
    if (IndexRowAt(index, row)->eRowStatus == RowStatus::active) ++count;
  return count;
}

}  // namespace

// Also runs for a string that exists already: the marker then keeps its settings, while the
// properties are registered again. Returns the slot, or kNoRow.
uint16_t CreateString(uint16_t string) {
  if (!StringNumberValid(string) || ptrVtlBatStringIndex == nullptr || ptrVtlBatStringObjects == nullptr)
    return kNoRow;
  if (CheckMaximumRows(ptrVtlBatStringIndex) == static_cast<int16_t>(kNoRow)) return kNoRow;
  uint16_t key[3] = {string, 0, 0};
  uint16_t slot = EntityAdd(ptrVtlBatStringIndex, key, RowStatus::active);
  if (slot >= kMaxStrings) return kNoRow;
  VtlBatStringDefinations& s = ptrVtlBatStringObjects[slot];

  bool fresh = s.usVtlBatStringInitialized != kVtlBatStringMarker;
  if (fresh) {
    // Fields that neither set of defaults names start at 0; the old seconds total is one, so the
    // carry-over below does not touch a new string.
    std::memset(&s, 0, sizeof s);
    SetRunTimeDefaults(s);
  }
  // On every creation; after the clear, so that a new string keeps them too.
  s.vtlBatStringName[sizeof s.vtlBatStringName - 1] = '\0';
  s.ucVtlBatStringCommunicationsOption = 1;
  s.ucVtlBatStringQualityFactor = 100;
  if (s.ucVtlBatStringBatteryBank > kMaxBanks) s.ucVtlBatStringBatteryBank = 0;
  // Moves the total over once. With 500 in the old field the new total becomes 500 and the old
  // field 0; left in place, it would overwrite a grown total at the next creation.
  if (s.usVtlBatStringOldDischargeSecondsTotal != 0) {
    s.uiVtlBatStringDischargeSecondsTotal = s.usVtlBatStringOldDischargeSecondsTotal;
    s.usVtlBatStringOldDischargeSecondsTotal = 0;
  }

  RegisterProperties(kStringPropertyObject, kStringProperties, slot, {string});
  // Zero means the string has no FCS entity; its properties are registered only when that entity
  // is in the physical table.
  uint16_t fcs[3] = {FcsEntityOfString(string), 0, 0};
  if (fcs[0] != 0 && EntityFind(ptrEntPhysicalTableIndex, fcs) != kNoRow)
    RegisterProperties(kStringPropertyObject, kStringFcsProperties, slot, {string});
  RegisterProperties(kStringPropertyObject, kStringDischargeCurrentProperties, slot, {string});

  // Runs after the registrations because it writes the marker, so a string is marked only once its
  // properties are registered.
  if (fresh) SetStoredDefaults(s, string);
  // Recounted, not incremented, because this also runs for strings that were counted before.
  if (ptrVtlBatAgentObjects) ptrVtlBatAgentObjects->usVtlBatStrings = ActiveRows(ptrVtlBatStringIndex);
  return slot;
}

void EraseString(uint16_t string) {
  // A count of 0 ends the call here, before the group part too; it also keeps the decrement below
  // from wrapping.
  if (ptrCommonVolatileMemory == nullptr || ptrVtlBatAgentObjects == nullptr || ptrVtlBatStringIndex == nullptr ||
      ptrVtlBatStringObjects == nullptr || ptrVtlBatAgentObjects->usVtlBatStrings == 0)
    return;
  uint16_t key[3] = {string, 0, 0};
  uint16_t slot = EntityFind(ptrVtlBatStringIndex, key);
  if (slot < kMaxStrings) {
    // Every jar slot of the string: the jar count need not name the last jar.
    for (uint16_t jar = 1; jar <= kMaxJarsPerString; ++jar) EraseJar(JarEntityID(string, jar));
    if (HasPortRequest(string)) ptrCommonVolatileMemory->fcsToDelete[string]++;
    ptrVtlBatAgentObjects->usVtlBatStrings--;
    std::memset(&ptrVtlBatStringObjects[slot], 0, sizeof(VtlBatStringDefinations));
    // Every property, so that none is left watching the next string in this slot.
    RemoveProperties(kStringProperties, slot);
    RemoveProperties(kStringFcsProperties, slot);
    RemoveProperties(kStringDischargeCurrentProperties, slot);
    // The row is freed after the record and properties are cleared, because a new string may take
    // the slot from then on.
    EntityDelete(ptrVtlBatStringIndex, key);
    if (uint16_t fcs = FcsEntityOfString(string); fcs != 0) DeleteFCS(fcs);
    if (HasPortRequest(string)) ptrCommonVolatileMemory->stringsToReset[string] = 10;
  }

  if (ptrVtlQuorvelGroupIndex && ptrVtlQuorvelGroupObjects &&
      ptrCommonVolatileMemory->usQuorvelInitialized == kQuorvelInitialized) {
    // Looks for a group with the string's own number, whether or not the string was found above.
    uint16_t group = EntityFind(ptrVtlQuorvelGroupIndex, key);
    if (group < kMaxQuorvelGroups) {
      VtlQuorvelGroupDefinations& g = ptrVtlQuorvelGroupObjects[group];
      g.ucVtlQuorvelGroupEnableBatterySensorDelta = 2;
      RaiseUpdateCounter(g.usVtlQuorvelGroupUpdateRequired);
    }
  }
}

uint16_t CreateBatteryString(uint16_t string, uint16_t jars, uint8_t nominalVoltage) {
  uint16_t slot = CreateString(string);
  if (slot == kNoRow) return kNoRow;
  // Zero asks for the stored count: with 24 stored, batteries 1 to 24 are made. A new string has 0
  // stored, so it gets none and its slot is still returned.
  if (jars == 0) jars = ptrVtlBatStringObjects[slot].usVtlBatStringJars;
  // From here a kNoRow result leaves the string, and the batteries made so far, in place.
  if (jars > kMaxJarsPerString) return kNoRow;
  for (uint16_t jar = 1; jar <= jars; ++jar)
    if (CreateBattery(string, jar, nominalVoltage) == kNoRow) return kNoRow;
  return slot;
}
