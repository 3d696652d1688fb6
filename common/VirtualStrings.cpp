// Virtual string records: creation by entity ID, initialisation with their
// alarm properties, deletion and the references physical strings hold, and
// the two indicator bits kept in their summary status.
#include "VirtualStrings.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "CommonMemory.h"
#include "Console.h"
#include "EntityTable.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"

namespace {

// Turns an entity ID into a virtual string record and back into an empty row. Creation picks the
// combined or split route from the site mode; initialisation then fills the record in the shared
// table in two stages, each guarded by a marker in the record, and registers its alarm properties
// under the entity ID. Deletion undoes this and also clears the links that physical strings and
// jars hold. Those jar links are what the two indicator updates follow from a polled jar to its
// virtual string. Lookups return kNoRow on failure and the record accessors return null, so
// callers chain them and test once at the end.
constexpr uint16_t kFirstLetterID = 65;  // 'A': entity IDs 65 to 67 name the combined strings 1 to 3
constexpr uint32_t kDefaultManufactureDate = 946702800;

// Entity ID 0 passes this test too, which DeleteReferencesToVirtualStrings relies on for its
// clear-everything call.
bool CombinedID(uint16_t entityID) { return entityID < kFirstSubstringEntityID; }

// Expects the number, not the letter ID: 1 gives 'A' and 3 gives 'C'. An ID such as 65 has to be
// reduced by 64 first.
char Letter(uint16_t vString) { return static_cast<char>(64 + vString); }

// Wraps the index search so that its result can subscript an array of `capacity` elements. A
// missing index, an unknown key and a row outside the array all come back as kNoRow.
uint16_t Find(IndexColumn* index, uint16_t a, uint16_t b, uint16_t capacity) {
  if (index == nullptr) return kNoRow;
  const uint16_t key[3] = {a, b, 0};
  const uint16_t row = EntityFind(index, key);
  return row < capacity ? row : kNoRow;
}

// Fills the settings and totals of a record that InitializeVirtualString has just zeroed; fields
// not set here stay 0. The name comes from the kind of string: parent 2 with substring 3 becomes
// "Split String 2.3", while combined entity 2 becomes "Virtual String B".
void SetStoredDefaults(VtlBatVirtualStringDefinations& v, uint16_t entityID, uint8_t split, uint16_t parentString,
                       uint16_t substring) {
  v.usVtlBatVirtualStringControl = 1;
  char* name = reinterpret_cast<char*>(v.ucVtlBatVirtualStringName);
  if (split == 1)
    std::snprintf(name, sizeof v.ucVtlBatVirtualStringName, "Split String %d.%d", parentString, substring);
  else
    std::snprintf(name, sizeof v.ucVtlBatVirtualStringName, "Virtual String %c", Letter(entityID));
  v.uiVtlBatVirtualStringConnectionAdmittance = 100000;
  v.usVtlBatVirtualStringType = 0;
  v.ucVtlBatVirtualStringEqualizationControl = 2;
  v.ucVtlBatVirtualStringPolarityControl = 1;
  v.usVtlBatVirtualStringDischargeEvents = 0;
  v.uiVtlBatVirtualStringDischargeSecondsTotal = 0;
  v.ucVtlBatVirtualStringPeriodicLoggingControl = 3;
  v.ucVtlBatVirtualStringDischargeLoggingControl = 2;
  v.usVtlBatVirtualStringDischargeThreshold = 0;
  v.usVtlBatVirtualStringDischargeTimeout = 120;
  v.ucVtlBatVirtualStringCurrentSensor = 0;
  v.ucVtlBatVirtualStringUGM = 0;
  v.ucVtlBatVirtualStringParentString = static_cast<uint8_t>(parentString);
  v.ucVtlBatVirtualStringSubstringNumber = static_cast<uint8_t>(substring);
  std::memset(v.cVtlBatVirtualStringBatteryModel, 0, sizeof v.cVtlBatVirtualStringBatteryModel);
  v.ubVtlBatVirtualStringBatteryWarrantyPeriod = 1;
  v.uiVtlBatVirtualStringBatteryInstallDate = GetLocalPOSIXtime();
  v.uiVtlBatVirtualStringBatteryManufactureDate = kDefaultManufactureDate;
  v.ucVtlBatVirtualStringDischargeCurrentRim = 0;
  v.ucVtlBatVirtualStringDischargeCurrentInput = 1;
  v.ucVtlBatVirtualStringDischargeCurrentPolarity = 1;
  v.ucVtlBatVirtualStringAggregateBlockThreshold = 1;
  v.sVtlBatVirtualStringAggregateAdmittanceThreshold = -40;
  v.usVtlBatVirtualStringRechargeStatus = 1;
  v.usVtlBatVirtualStringMaxRechargeLogTime = 0;
  v.uiVtlBatVirtualStringRechargeStartTime = 0;
  // Set after the other defaults, this marker makes later initialisations keep the stored settings
  // instead of writing the defaults over them.
  v.usVtlBatVirtualStringInitialized = kVtlBatVirtualStringMarker;
  RaiseUpdateCounter(v.usVtlBatVirtualStringUpdateRequired);
}

// Resets readings and states to "nothing known yet" and brings stored settings that are out of
// range back to their defaults. It runs when the volatile marker is absent, so repeated
// initialisation of a live record does not wipe its readings.
void SetRunTimeDefaults(VtlBatVirtualStringDefinations& v, uint16_t vStringRow, uint16_t entityID) {
  v.usVtlBatVirtualStringRow = vStringRow;
  v.usVtlBatVirtualStringStatus = static_cast<uint16_t>(StringStatus::portDisconnected);
  v.usVtlBatVirtualStringSensorComStatus = static_cast<uint16_t>(ComStatus::failed);
  v.sVtlBatVirtualStringCurrent = static_cast<int16_t>(kNoReading16);
  v.usVtlBatVirtualStringRippleCurrent = kNoReading16;
  v.sVtlBatVirtualStringDischargeCurrent = static_cast<int16_t>(kNoReading16);
  v.usVtlBatVirtualStringDischargeStatus = 1;
  v.uiVtlBatVirtualStringDischargeSeconds = 0;
  // 0xFFFF counts as unset in these two fields and is replaced by the values SetStoredDefaults
  // uses, 0 and 120.
  if (v.usVtlBatVirtualStringDischargeThreshold == 0xFFFF) v.usVtlBatVirtualStringDischargeThreshold = 0;
  if (v.usVtlBatVirtualStringDischargeTimeout == 0xFFFF) v.usVtlBatVirtualStringDischargeTimeout = 120;
  v.ucVtlBatVirtualStringVoltageDischarge = 1;
  v.ucVtlBatVirtualStringDischargeControl = 1;
  v.ucVtlBatVirtualStringCurrentSensorDischarge = 1;
  std::memset(v.ucVtlBatVirtualStringRippleCurrentTime, 0, 8);
  v.ucVtlBatVirtualStringSummaryStatus = 0;
  v.uiVtlBatVirtualStringJarVoltageTotalHiRes = 0;
  v.ucVtlBatVirtualStringSensorCount = 0;
  v.ucVtlBatVirtualStringSensorControl = 1;
  // InitializeVirtualStringCurrentAlarms reads the entity ID back from this field, so it has to be
  // stored before the alarms are set up.
  v.usVtlBatVirtualStringEntityID = entityID;
  v.ucVtlBatVirtualStringDischargeDetectedBy = 0;
  // The checks on rim, input and polarity repair stored values. An input of 7 becomes 1, a rim of
  // 9 becomes 0, and a polarity other than 1 or 2 becomes 1.
  if (v.ucVtlBatVirtualStringDischargeCurrentRim > 8) v.ucVtlBatVirtualStringDischargeCurrentRim = 0;
  if (v.ucVtlBatVirtualStringDischargeCurrentInput > 6) v.ucVtlBatVirtualStringDischargeCurrentInput = 1;
  if (v.ucVtlBatVirtualStringDischargeCurrentPolarity == 0 || v.ucVtlBatVirtualStringDischargeCurrentPolarity > 2)
    v.ucVtlBatVirtualStringDischargeCurrentPolarity = 1;
  v.usVtlBatVirtualStringAggregateAdmitStatus = 1;
  v.usVtlBatVirtualStringBatteryPackAlarmStatus = 1;
  std::memset(v.cVtlBatVirtualStringSoftwareVersion, 0, sizeof v.cVtlBatVirtualStringSoftwareVersion);
  std::memset(v.cVtlBatVirtualStringHardwareVersion, 0, sizeof v.cVtlBatVirtualStringHardwareVersion);
  std::memset(v.cVtlBatVirtualStringSerialNumber, 0, sizeof v.cVtlBatVirtualStringSerialNumber);
  v.ucVtlBatVirtualStringStateOfHealth = kNoReading8;
  v.usVtlBatVirtualStringRemaingCapacity = kNoReading16;
  v.usVtlBatVirtualStringStateOfCharge = kNoReading16;
  v.usVtlBatVirtualStringBatteryPackAlarms = kNoReading16;
  v.ucVtlBatVirtualStringBatteryPackMbi = 0;
  v.ucVtlBatVirtualStringBatteryPackDevice = 0;
  v.ucVtlBatVirtualStringBatteryPackType = 0;
  // The field holds the number of a physical string, 1 to 6, with 0 for no sensor; a larger number
  // is treated as no sensor.
  if (v.ucVtlBatVirtualStringCurrentSensor > 6) v.ucVtlBatVirtualStringCurrentSensor = 0;
  v.usVtlBatVirtualStringVolatileInitialized = kVtlBatVirtualStringVolatileMarker;
}

// Whether the float current sensor of the physical string is a module of the plant.
bool FcsUnitExists(uint16_t string) {
  const uint16_t entity = FcsEntityOfString(string);
  // Entity 0 means the string has no sensor entity, so it is ruled out before the unit index is
  // searched.
  return entity != 0 && Find(ptrVtlRaUnitIndex, entity, 0, kMaxRemoteUnits) != kNoRow;
}

}  // namespace

// ------------------------------------------------------------ shared helpers

namespace vstrings {

// A missing agent record and any unrecognised setting both count as off, so callers need to handle
// just three modes. A result other than off also proves that the agent record is present.
VirtualStringMode SiteMode() {
  if (ptrVtlBatAgentObjects == nullptr) return VirtualStringMode::off;
  switch (ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings) {
    case static_cast<uint8_t>(VirtualStringMode::combined): return VirtualStringMode::combined;
    case static_cast<uint8_t>(VirtualStringMode::split): return VirtualStringMode::split;
    default: return VirtualStringMode::off;
  }
}

// Row and record share one number, so the result can be passed straight to VirtualStringAt. The
// object table is checked as well as the index, which means a valid row implies that the records
// can be reached.
uint16_t VirtualStringRow(uint16_t entityID) {
  if (ptrVtlBatVirtualStringObjects == nullptr || entityID == 0) return kNoRow;
  return Find(ptrVtlBatVirtualStringIndex, entityID, 0, kMaxVirtualStrings);
}

uint16_t StringRow(uint16_t string) {
  if (ptrVtlBatStringObjects == nullptr || string == 0) return kNoRow;
  return Find(ptrVtlBatStringIndex, string, 0, kMaxStrings);
}

// Jars are keyed by string and jar number together, both counted from 1: string 2, jar 5 is
// searched as {2, 5, 0}. A zero in either place finds nothing.
uint16_t JarRow(uint16_t string, uint16_t jar) {
  if (ptrVtlBatBatteryObjects == nullptr || string == 0 || jar == 0) return kNoRow;
  return Find(ptrVtlBatBatteryIndex, string, jar, kMaxJars);
}

// Accepts the result of a failed lookup and turns it into null, so one null test covers a missing
// table, an unknown ID and a row out of range.
VtlBatVirtualStringDefinations* VirtualStringAt(uint16_t row) {
  return ptrVtlBatVirtualStringObjects != nullptr && row < kMaxVirtualStrings ? &ptrVtlBatVirtualStringObjects[row]
                                                                              : nullptr;
}

VtlBatStringDefinations* StringAt(uint16_t row) {
  return ptrVtlBatStringObjects != nullptr && row < kMaxStrings ? &ptrVtlBatStringObjects[row] : nullptr;
}

VtlBatJarDefinations* JarAt(uint16_t row) {
  return ptrVtlBatBatteryObjects != nullptr && row < kMaxJars ? &ptrVtlBatBatteryObjects[row] : nullptr;
}

// Releases a virtual jar's index row, which has the same row number as the physical jar it stands
// for. The index is not sorted here; UnmapCombinedVirtualJars does that once after freeing all its
// rows.
bool FreeVirtualJarRow(uint16_t row) {
  IndexColumn* index = ptrVtlBatVirtualBatteryIndex;
  if (index == nullptr || row >= index->usMaximumNumberOfRows) return false;
  // The jar's link is cleared before the claim, so it is gone even when the claim fails and the
  // function returns false.
  if (VtlBatJarDefinations* jar = JarAt(row)) jar->uiVtlBatJarVirtualStringEntityID = 0;
  // Held while it is changed, so that no other program claims it half-done.
  if (!IndexRowClaim(index, row, RowStatus::active)) return false;
  IndexRow* r = IndexRowAt(index, row);
  r->usLogicalPosition = kNoRow;
  // The release order publishes the cleared logical position together with the status: a reader
  // that loads this status with acquire order sees both. The old key stays in the row, so readers
  // must check the status before they use it.
  std::atomic_ref<RowStatus>(r->eRowStatus).store(RowStatus::notInService, std::memory_order_release);
  IndexRowCountLower(index, 0);
  return true;
}

}  // namespace vstrings

// ------------------------------------------------------------------ creation

uint16_t CreateVirtualString(uint16_t entityID) {
  if (ptrVtlBatAgentObjects == nullptr || ptrVtlBatVirtualStringIndex == nullptr) return kNoRow;
  switch (vstrings::SiteMode()) {
    case VirtualStringMode::combined: {
      // In combined mode only the letter IDs are accepted here, so 66 creates string 2 while a
      // plain 2 is refused.
      if (entityID < kFirstLetterID || entityID >= kFirstLetterID + kLastCombinedVirtualString) return kNoRow;
      const uint16_t row = CreateCombinedVirtualString(static_cast<uint16_t>(entityID - 64));
      // The request is raised whether or not a row was obtained, since the result of the creation
      // is not tested first.
      if (ptrCommonVolatileMemory != nullptr) {
        // Saturates: a counter come round to 0 would drop the request.
        uint8_t& required = ptrCommonVolatileMemory->ucCombinedVirtualStringInitRequired;
        if (required != UINT8_MAX) ++required;
      }
      return row;
    }
    case VirtualStringMode::split:
      // The hundreds of a split entity ID give the parent string: 203 asks for the substrings of
      // string 2. The row is looked up afterwards, so an ID that this did not create gives kNoRow.
      CreateSplitVirtualStrings(static_cast<uint16_t>(entityID / 100));
      return vstrings::VirtualStringRow(entityID);
    default:
      ConsolePrintf("%s Virtual Strings Disabled \n\r", "CreateVirtualString()");
      return kNoRow;
  }
}

// Can be called again on an existing record: stored settings and live readings survive, while the
// layout fields and property registrations are renewed. Returns 1 when the stored defaults were
// written, which CreateCombinedVirtualString uses to log a new string, and 0 for a known record or
// a row out of range.
uint16_t InitializeVirtualString(uint16_t vStringRow, uint16_t entityID, uint8_t split, uint16_t parentString,
                                 uint16_t substring, uint16_t jarsPerSubstring) {
  VtlBatVirtualStringDefinations* v = vstrings::VirtualStringAt(vStringRow);
  if (v == nullptr) return 0;
  // A combined string named by its letter is the same string as by its number.
  if (split != 1 && entityID >= kFirstLetterID && entityID < kFirstLetterID + kLastCombinedVirtualString)
    entityID = static_cast<uint16_t>(entityID - 64);

  uint16_t first = 0;
  // Zeroing the record also wipes the volatile marker, so a new record goes through the run-time
  // defaults further down as well.
  if (v->usVtlBatVirtualStringInitialized != kVtlBatVirtualStringMarker) {
    std::memset(v, 0, sizeof *v);
    SetStoredDefaults(*v, entityID, split, parentString, substring);
    first = 1;
  }

  v->ucVtlBatVirtualStringSubstringNumber = static_cast<uint8_t>(substring);
  // Only the low byte fits, so 305 is kept as 49. The full number is in the record's entity ID
  // field.
  v->ucVtlBatVirtualStringNumber = static_cast<uint8_t>(entityID & 0xFF);
  // The name may come from stored memory, so its last byte is forced to zero to keep it a
  // terminated string.
  v->ucVtlBatVirtualStringName[sizeof v->ucVtlBatVirtualStringName - 1] = 0;
  v->ucVtlBatVirtualStringQualityFactor = 100;
  if (v->ucVtlBatVirtualStringBatteryBank > kMaxBanks) v->ucVtlBatVirtualStringBatteryBank = 0;
  // Moves a total held in the older 16-bit field into the 32-bit one. Clearing the source makes
  // this happen once; otherwise each initialisation would overwrite the newer total with the old
  // one.
  if (v->usVtlBatVirtualStringOldDischargeSecondsTotal != 0) {
    v->uiVtlBatVirtualStringDischargeSecondsTotal = v->usVtlBatVirtualStringOldDischargeSecondsTotal;
    v->usVtlBatVirtualStringOldDischargeSecondsTotal = 0;
  }

  if (split == 1) {
    v->usVtlBatVirtualStringJars = jarsPerSubstring;
    // Substrings count from 1 and take consecutive blocks of the parent's jars. With 24 jars each,
    // substring 1 starts at jar 1 and substring 3 at 24 * 2 + 1 = 49.
    v->ucVtlBatVirtualStringParentStartingJar = static_cast<uint8_t>(jarsPerSubstring * (substring - 1) + 1);
    // The parent's float current sensor feeds the first substring, and only
    // it, whenever the sensor is a module of the plant (a link set by an
    // earlier run is kept, not cleared).
    const bool fed = substring == 1 && FcsUnitExists(parentString);
    // This has to precede the alarm setup below, which finds the sensor through this field.
    v->ucVtlBatVirtualStringCurrentSensor = fed ? static_cast<uint8_t>(parentString) : 0;
  } else {
    v->usVtlBatVirtualStringJars = 0;
    v->ucVtlBatVirtualStringParentStartingJar = 0;
  }

  if (v->usVtlBatVirtualStringVolatileInitialized != kVtlBatVirtualStringVolatileMarker)
    SetRunTimeDefaults(*v, vStringRow, entityID);

  {
    // The property tables sort once, when the bracket closes.
    BulkChange bulk;
    RegisterProperties(kVirtualStringPropertyObject, kVirtualStringProperties, vStringRow, {entityID});
    InitializeVirtualStringCurrentAlarms(vStringRow);
  }
  return first;
}

// Sets up the current alarms only if the string names a sensor whose entity is in the physical
// entity table. Returns 1 when they were set up and 0 otherwise, so a string without a sensor is a
// normal case.
uint16_t InitializeVirtualStringCurrentAlarms(uint16_t vStringRow) {
  const VtlBatVirtualStringDefinations* v = vstrings::VirtualStringAt(vStringRow);
  if (v == nullptr) return 0;
  const uint16_t entity = FcsEntityOfString(v->ucVtlBatVirtualStringCurrentSensor);
  if (entity == 0 || Find(ptrEntPhysicalTableIndex, entity, 0, kMaxEntities) == kNoRow) return 0;
  InitVirtualStringFcsAlarms(vStringRow, v->usVtlBatVirtualStringEntityID);
  return 1;
}

// ------------------------------------------------------------------ deletion

void AddEntityIdToDeleteList(uint16_t* list, uint16_t listLength, uint16_t entityID) {
  if (list == nullptr) return;
  for (uint16_t i = 0; i < listLength; ++i) {
    if (list[i] == 0) {
      list[i] = entityID;
      return;
    }
  }
}

// Accepts a combined string by letter ID or by number, so 65 and 1 delete the same string.
// Whatever is needed from the record, such as its parent, is read before the record is zeroed, and
// the index entry goes last.
void DeleteVirtualString(uint16_t entityID) {
  static constexpr const char* kFunction = "DeleteVirtualString()";
  uint16_t v = entityID;
  if (v >= kFirstLetterID && v < kFirstLetterID + kLastCombinedVirtualString) v = static_cast<uint16_t>(v - 64);
  if (CombinedID(v))
    ConsolePrintf("%s START, EntityID %c\n\r", kFunction, Letter(v));
  else
    ConsolePrintf("%s START, EntityID %d\n\r", kFunction, v);

  const uint16_t row = vstrings::VirtualStringRow(v);
  if (VtlBatVirtualStringDefinations* record = vstrings::VirtualStringAt(row)) {
    // The ID is listed only when a record was found, so deleting an unknown string adds nothing.
    if (ptrCommonVolatileMemory != nullptr)
      AddEntityIdToDeleteList(ptrCommonVolatileMemory->virtualStringsToDelete,
                              std::size(ptrCommonVolatileMemory->virtualStringsToDelete), v);
    // Split strings carry a parent. Combined ones are created with parent 0 and have their
    // references removed at the end of this function instead.
    if (const uint16_t parent = record->ucVtlBatVirtualStringParentString; parent != 0) {
      if (VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(parent)))
        s->ucVtlBatStringVirtualString = 0;
      ConsolePrintf("%s Erase References in parent string %d\n\r", kFunction, parent);
      record->ucVtlBatVirtualStringParentString = 0;
    }
    // This also clears both initialisation markers, so the next string placed in this row starts
    // from the defaults rather than inheriting settings.
    std::memset(record, 0, sizeof *record);
    {
      // Every property of the row goes, so that none is left watching the
      // next virtual string given this row.
      BulkChange bulk;
      RemoveProperties(kVirtualStringProperties, row);
      RemoveProperties(kVirtualStringFcsProperties, row);
    }
    const uint16_t key[3] = {v, 0, 0};
    EntityDelete(ptrVtlBatVirtualStringIndex, key);
    SortUsingHash(ptrVtlBatVirtualStringIndex);
  }

  // Stands outside the record check, so physical strings and jars that still name the combined
  // string are released even when its record has already gone.
  if (v >= kFirstCombinedVirtualString && v <= kLastCombinedVirtualString) DeleteReferencesToVirtualStrings(v);
}

// Clears the links of the six physical strings to one virtual string, or to all of them when
// entityID is 0. The update counter is raised only for strings whose fields really changed.
void DeleteReferencesToVirtualStrings(uint16_t entityID) {
  for (uint16_t string = 1; string <= 6; ++string) {
    VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(string));
    if (s == nullptr) continue;
    bool changed = false;
    // The clear-everything case also drops the split layout, the substrings per string and jars
    // per substring, which deleting a single virtual string leaves alone.
    if (entityID == 0) {
      changed = s->ucVtlBatStringVirtualString != 0 || s->ucVtlBatStringSubStringsPerString != 0 ||
                s->ucVtlBatStringJarsPerSubString != 0;
      s->ucVtlBatStringVirtualString = 0;
      s->ucVtlBatStringSubStringsPerString = 0;
      s->ucVtlBatStringJarsPerSubString = 0;
    } else if (s->ucVtlBatStringVirtualString == entityID) {
      s->ucVtlBatStringVirtualString = 0;
      changed = true;
    }
    if (changed) RaiseUpdateCounter(s->usVtlBatStringUpdateRequired);
  }
  // Jars of the strings that left no longer stand for virtual jars.
  if (CombinedID(entityID)) vstrings::UnmapCombinedVirtualJars(entityID);
}

// ---------------------------------------------------------------- indicators

void UpdateTheVirtualStringAdmittanceStatus(uint16_t string, uint16_t jar) {
  if (string < 1 || string > 6 || jar < 1 || jar > kMaxJarsPerString) return;
  const VtlBatJarDefinations* j = vstrings::JarAt(vstrings::JarRow(string, jar));
  if (j == nullptr) return;
  const uint16_t v = j->uiVtlBatJarVirtualStringEntityID;
  if (v < 1 || v > kMaxVirtualStringEntityID) return;
  VtlBatVirtualStringDefinations* record = vstrings::VirtualStringAt(vstrings::VirtualStringRow(v));
  if (record == nullptr) return;
  if (j->usVtlBatJarSensorStatus == static_cast<uint16_t>(JarSensorStatus::measuring))
    record->ucVtlBatVirtualStringSummaryStatus |= kVirtualStringMeasuringBit;
  else
    record->ucVtlBatVirtualStringSummaryStatus &= static_cast<uint8_t>(~kVirtualStringMeasuringBit);
}

// Marks the virtual string of the jar being polled and takes the mark off every other record, so
// that at most one row carries it after a full pass.
void UpdateTheVirtualStringPollingArrow(uint16_t jarRow, uint16_t /*arrowState*/) {
  if (vstrings::SiteMode() != VirtualStringMode::split) return;
  const VtlBatJarDefinations* j = vstrings::JarAt(jarRow);
  if (j == nullptr) return;
  const uint16_t v = j->uiVtlBatJarVirtualStringEntityID;
  if (v < 1 || v > kMaxVirtualStringEntityID) return;
  const uint16_t polled = vstrings::VirtualStringRow(v);
  // A jar whose link has no row resets the arrow to 0, meaning none, and leaves the polled bits as
  // they were. The agent record needs no null check, because SiteMode cannot report split without
  // it.
  if (polled == kNoRow) {
    ptrVtlBatAgentObjects->ucVtlBatVirtualStringArrow = 0;
    return;
  }
  for (uint16_t row = 0; row < kMaxVirtualStrings; ++row) {
    // The record table is known to be present here, since VirtualStringRow returns a row only when
    // it is.
    VtlBatVirtualStringDefinations& record = ptrVtlBatVirtualStringObjects[row];
    if (row == polled) {
      record.ucVtlBatVirtualStringSummaryStatus |= kVirtualStringPolledBit;
      // The arrow counts rows from 1 to keep 0 free for none, so row 4 is stored as 5.
      ptrVtlBatAgentObjects->ucVtlBatVirtualStringArrow = static_cast<uint8_t>(row + 1);
    } else {
      record.ucVtlBatVirtualStringSummaryStatus &= static_cast<uint8_t>(~kVirtualStringPolledBit);
    }
  }
}
