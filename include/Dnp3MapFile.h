// The DNP3 map file dnp3map.csv: which objects of the site, of each string
// and of each jar are points of groups 1, 20, 30 and 110, at which position,
// and in which event class. Read into the four IndexSpec records and the
// class tables in shared memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Dnp3Classes.h"
#include "InterfaceRecords.h"

constexpr int kDnp3MapGroups[] = {1, 20, 30, 110};
constexpr uint16_t kDnp3SitePositions = 10;     // entries of usDNP3IndexToSiteIndex
constexpr uint16_t kDnp3StringPositions = 100;  // entries of usDNP3IndexToStringIndex
constexpr uint16_t kDnp3JarPositions = 100;     // entries of usDNP3IndexToJarIndex
constexpr int kDnp3SectionLines = 60;           // object lines read of one section
constexpr int kDnp3ClassFieldSpan = 20;         // characters after the first examined for the class
constexpr uint32_t kDnp3NoBlock = 0xFFFFFFFF;
constexpr uint32_t kDnp3LayoutMarker = 0xFFFFAAA5;

// The IndexSpec of group 1 (also serving group 2), 20, 30 or 110; null for
// others.
IndexSpec* IndexSpecOfGroup(int group);

// Reads the map file (dnp3map.csv, else DNP3MAP.CSV, DNP3MAP.csv,
// dnp3map.CSV). 0, also when none is found (the maps stay as they were);
// -1 when DNP3 is disabled or the file cannot be read.
int ReadTheMapFile();
// Fills the four IndexSpec records and the classes from the file's text.
// Every count and line is clamped to the table it fills.
void ProcessTheMapFile(const char* text, size_t length);
// Sets the first `count` entries of a map to unmapped.
void InitIndexMapping(uint16_t* map, int count);

// Console dumps of the maps (program start) and of the block layout.
void DisplayIndexMap();
void DisplayStartingIndexes();
void DisplayClassTables();
void DisplayClassTable(const ClassTable* table, int entries, int firstObject);
