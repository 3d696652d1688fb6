// DNP3 point descriptions shared by the outstation, the alarm engine (which
// queues events) and the console: the ObjectSpec of one index or event, and
// the class tables that say in which event class each object reports.
#pragma once
#include <cstdint>

#include "InterfaceRecords.h"

constexpr uint16_t kDNP3NoObject = 0xFFFF;     // object number of a level that does not apply
constexpr uint16_t kDNP3Unmapped = 32766;      // map position without an object
constexpr uint8_t kDNP3NoGroup = 255;
constexpr int32_t kDNP3NoValue = 0x7FFFFFFF;

// One point or event as the outstation resolves it (process-local).
struct ObjectSpec {
  uint16_t usUnitRow;            // store rows; kNoRow when none
  uint16_t usStringRow;
  uint16_t usVirtualStringRow;
  uint16_t usJarRow;
  uint16_t usUnit;               // numbers; 0 when none
  uint16_t usString;             // 1-6 physical, 65-96 virtual string (64 + number)
  uint16_t usVirtualString;
  uint16_t usJar;
  uint16_t usUnitObjectNum;      // object numbers; kDNP3NoObject when none
  uint16_t usStringObjectNum;
  uint16_t usJarObjectNum;
  uint32_t uiIndex;              // DNP3 index
  DNP3Class clObjectClass;
  uint8_t ucGroup;
  int32_t iValue;
  uint32_t uiEventTime;          // local POSIX seconds
  uint16_t usEntityId;
};

// Sets every "none" value and class 0; the index, time and entity stay.
void InitObjectSpec(ObjectSpec* spec);
void CloneObjectSpec(ObjectSpec* destination, const ObjectSpec* source);

// Entries of the twelve class tables of DNP3Classes.
constexpr uint16_t kClassSiteEntries = 10;
constexpr uint16_t kClassStringEntries = 60;   // groups 1 and 30
constexpr uint16_t kClassJarEntries = 50;      // groups 1 and 30
constexpr uint16_t kClassSmallEntries = 10;    // string and jar tables of groups 20 and 110

// The three class tables of one group (1 and 2 share theirs).
struct GroupClassTables {
  ClassTable* site;
  uint16_t siteEntries;
  ClassTable* string;
  uint16_t stringEntries;
  ClassTable* jar;
  uint16_t jarEntries;
};

// The tables of group 1, 2, 20, 30 or 110; false for any other group or
// while the classes segment is not attached.
bool ClassTablesOfGroup(int group, GroupClassTables* tables);

// Every entry: its own position, class 0, fixed, disabled.
void InitDefaultClass(ClassTable* table, int entries);
// All twelve tables back to their defaults, and the marker.
void InitAllClassTables();

// The class of the point's object (jar object first, then string, then
// site), also stored in the ObjectSpec; class 0 when no level applies.
DNP3Class GetObjectClass(ObjectSpec* spec, int group);
