// Virtual strings: the combined strings A to C made of whole physical strings,
// and the split substrings cut out of one physical string; their records,
// alarm properties, jar mapping through the virtual-jar index, status
// merging and deletion.
//
// A virtual jar has no record of its own: its row in the virtual-jar index is
// the row of the physical jar it stands for, so it shares that jar's record
// and property records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "BatteryObjects.h"
#include "PropertyRegistration.h"
#include "SharedSegments.h"
#include "StringObjects.h"

// Entity IDs: 1 to 3 are the combined strings (shown as the letters A to C,
// 64 + ID); substring n of physical string p is p * 100 + n.
constexpr uint16_t kFirstSubstringEntityID = 100;
constexpr uint16_t kMaxVirtualStringEntityID = 2220;
// A substring has at least two jars of the parent's 40, so a parent has at
// most 20; every walk over a parent's substrings stops there, which also keeps
// one parent's IDs clear of the next parent's.
constexpr uint16_t kMaxSubstringsPerString = 20;
// Virtual jar numbers of one substring run from 1 to at most the jars of a string.
constexpr uint16_t kMaxVirtualJarsPerString = kMaxJarsPerString;

// Summary status bits kept here; the roll-ups own the others.
constexpr uint8_t kVirtualStringMeasuringBit = 0x04;  // an admittance measurement runs on one of its jars
constexpr uint8_t kVirtualStringPolledBit = 0x20;     // the jar being polled belongs to it

constexpr PropertyObject kVirtualStringPropertyObject =
    MakePropertyObject<VtlBatVirtualStringDefinations>(refKey::rk_vstring, {1, 1, 1, 4, 6, 1});
// Virtual jars of combined strings: the physical jar's property records
// (kJarProperties) bound a second time under these arcs.
constexpr PropertyObject kVirtualJarPropertyObject =
    MakePropertyObject<VtlBatJarDefinations>(refKey::refJar, {1, 1, 1, 4, 7, 1});

#define GN5_VSTRING_FIELD(field) static_cast<uint32_t>(offsetof(VtlBatVirtualStringDefinations, field))
// Registered for every virtual string, in this order.
inline constexpr PropertyRow kVirtualStringProperties[] = {
    {6, 0, 1114616, GN5_VSTRING_FIELD(usVtlBatVirtualStringVoltage), "String Voltage", 400, 450, 580, 600, 10, 0},
    {10, 0, 11146110, GN5_VSTRING_FIELD(usVtlBatVirtualStringJarVoltageDeltaHiRes), "Jar Voltage Delta", 0, 0, 100,
     200, 10, 0},
    {12, 2, 11146112, GN5_VSTRING_FIELD(usVtlBatVirtualStringDischargeStatus), "Discharge"},
    {14, 2, 11146114, GN5_VSTRING_FIELD(usVtlBatVirtualStringSensorComStatus), "Sensor Com Fault"},
    {37, 2, 11146137, GN5_VSTRING_FIELD(usVtlBatVirtualStringAggregateAdmitStatus), "Aggregate Admittance"},
    {40, 2, 11146140, GN5_VSTRING_FIELD(usVtlBatVirtualStringBatteryPackAlarmStatus), "Battery Pack Alarms"},
    {11, 0, 11146111, GN5_VSTRING_FIELD(sVtlBatVirtualStringDischargeCurrent), "Discharge Current", 0, 0, 100, 200, 10,
     0},
};
// Added by InitVirtualStringFcsAlarms while a float current sensor serves the
// virtual string.
inline constexpr PropertyRow kVirtualStringFcsProperties[] = {
    {7, 0, 1114617, GN5_VSTRING_FIELD(sVtlBatVirtualStringCurrent), "Float Current", -200, -100, 100, 200, 10, 0},
    {13, 0, 11146113, GN5_VSTRING_FIELD(usVtlBatVirtualStringRippleCurrent), "Ripple Current", 0, 0, 100, 200, 10, 0},
};
#undef GN5_VSTRING_FIELD

// Row of the virtual string, or 32766. Mode 2: entityID 65 to 67 (A to C);
// mode 3: the substring's entity ID (all substrings of its parent are
// rebuilt); mode 1: refused with a console line.
uint16_t CreateVirtualString(uint16_t entityID);
uint16_t CreateCombinedVirtualString(uint16_t vString);
// Row of the parent string, or 32766.
uint16_t CreateSplitVirtualStrings(uint16_t parentString);
// 1 when the record was given its stored defaults now, else 0.
uint16_t InitializeVirtualString(uint16_t vStringRow, uint16_t entityID, uint8_t split, uint16_t parentString,
                                 uint16_t substring, uint16_t jarsPerSubstring);
// 1 when the float-current-sensor properties were added.
uint16_t InitializeVirtualStringCurrentAlarms(uint16_t vStringRow);

// 65 to 67 name the combined strings 1 to 3.
void DeleteVirtualString(uint16_t entityID);
// Deletes substrings substring + 1 to 20 of the parent.
void DeleteSubstrings(uint16_t parentString, uint16_t substring);
// 0: every physical string leaves its combined string and split settings;
// otherwise the strings naming combined string entityID leave it.
void DeleteReferencesToVirtualStrings(uint16_t entityID);
void AddEntityIdToDeleteList(uint16_t* list, uint16_t listLength, uint16_t entityID);

void AddJarsToCombinedVirtualString();
void AddJarsToSubstring(uint16_t entityID);
void RemoveJarsFromNonexistantSubstrings(uint16_t parentString);
void InitCombinedVirtualStrings(int forceInit);

// String status code of a split substring, or 32766.
uint16_t GetTheSplitStringStatus(uint16_t entityID);
uint16_t MergeStringStatus(uint16_t status, uint16_t newStatus);

void UpdateTheVirtualStringAdmittanceStatus(uint16_t string, uint16_t jar);
void UpdateTheVirtualStringPollingArrow(uint16_t jarRow, uint16_t arrowState);

// Shared by the virtual-string sources.
namespace vstrings {

// The site's mode; any value other than 2 or 3 counts as off.
VirtualStringMode SiteMode();
// Rows of the store's directories, or 32766 (also when a table is missing).
uint16_t VirtualStringRow(uint16_t entityID);
uint16_t StringRow(uint16_t string);
uint16_t JarRow(uint16_t string, uint16_t jar);
// Row of virtual jar `number` of a virtual string (the physical jar's row).
uint16_t VirtualJarRow(uint16_t vString, uint16_t number);
VtlBatVirtualStringDefinations* VirtualStringAt(uint16_t row);
VtlBatStringDefinations* StringAt(uint16_t row);
VtlBatJarDefinations* JarAt(uint16_t row);

// Takes the row out of the virtual-jar index: not in service, no place in
// the order, one row fewer; the jar at that row no longer names a virtual
// string. False when the row was not serving.
bool FreeVirtualJarRow(uint16_t row);

// Undoes the combined binding of the jar at `jarRow`, if its virtual-jar row
// serves a combined string: the virtual jar's alarm rows are removed by OID,
// the physical jar's own rows are registered, unblocked and named by its
// property records again, and the virtual-jar row is freed.
bool UnmapCombinedVirtualJar(uint16_t jarRow);
// The same for every jar mapped into combined string vString (0: into any).
void UnmapCombinedVirtualJars(uint16_t vString);

}  // namespace vstrings
