// Console dumps of the DNP3 point maps, block layout and class tables.
#include <string>

#include "Console.h"
#include "Dnp3MapFile.h"
#include "SharedSegments.h"

namespace {

// One row of the level table. Pointers to members let a single loop in DisplayIndexMap pick the
// count, map and class table of any level from whichever group it is handling.
struct Level {
  const char* name;
  uint16_t IndexSpec::*count;
  uint16_t* (*map)(IndexSpec*);
  ClassTable* GroupClassTables::*classes;
  uint16_t GroupClassTables::*entries;
};

const Level kLevels[] = {
    {"Site", &IndexSpec::usDNP3ObjectsPerSite, [](IndexSpec* s) { return s->usDNP3IndexToSiteIndex; },
     &GroupClassTables::site, &GroupClassTables::siteEntries},
    {"String", &IndexSpec::usDNP3ObjectsPerString, [](IndexSpec* s) { return s->usDNP3IndexToStringIndex; },
     &GroupClassTables::string, &GroupClassTables::stringEntries},
    {"Jar", &IndexSpec::usDNP3ObjectsPerJar, [](IndexSpec* s) { return s->usDNP3IndexToJarIndex; },
     &GroupClassTables::jar, &GroupClassTables::jarEntries},
};

}  // namespace

void DisplayIndexMap() {
  ConsolePrintf("DNP3 Index Map\n\r");
  for (int group : kDnp3MapGroups) {
    const IndexSpec* s = IndexSpecOfGroup(group);
    // Gives up on the whole dump, not just this group. The nested loops below dereference the spec
    // without a check and rely on this pass having found one for every group.
    if (s == nullptr) return;
    ConsolePrintf("Group %3d: site %u, string %u, jar %u\n\r", group, s->usDNP3ObjectsPerSite,
                  s->usDNP3ObjectsPerString, s->usDNP3ObjectsPerJar);
  }
  for (const Level& level : kLevels) {
    ConsolePrintf("%s objects\n\r", level.name);
    // There is no fixed bound: rows continue until no group has a point p. With counts of 3 and 5,
    // rows 0 to 4 print and p = 5 ends the level.
    for (int p = 0;; ++p) {
      bool any = false;
      std::string row;
      char cell[24];
      for (int group : kDnp3MapGroups) {
        IndexSpec* s = IndexSpecOfGroup(group);
        // Zeroed because the call's result is ignored; if nothing is filled in, the entry counts
        // stay 0 and each cell shows dashes.
        GroupClassTables t{};
        ClassTablesOfGroup(group, &t);
        // The count is tested before the map is indexed, so a shorter group pads its column with
        // dashes instead of reading past its map.
        const uint16_t object = p < s->*level.count ? level.map(s)[p] : kDNP3Unmapped;
        if (p < s->*level.count) any = true;
        // The second test keeps a mapped object number from indexing beyond the class table.
        if (object == kDNP3Unmapped || object >= t.*level.entries)
          std::snprintf(cell, sizeof cell, "  -- --");
        else
          std::snprintf(cell, sizeof cell, "  %2d cl%1d", object, static_cast<int>((t.*level.classes)[object].objectClass));
        row += cell;
      }
      if (!any) break;
      ConsolePrintf("%3d%s\n\r", p, row.c_str());
    }
  }
}

void DisplayStartingIndexes() {
  for (int group : kDnp3MapGroups) {
    const IndexSpec* s = IndexSpecOfGroup(group);
    if (s == nullptr) return;
    for (int slot = 1; slot <= 38; ++slot) {
      // Slots 1 to 32 print as VS and 33 to 38 as S, renumbered from 1, so slot 33 becomes S 01.
      const bool physical = slot > 32;
      const int n = physical ? slot - 32 : slot;
      // Starts a new labelled row at n = 1, 9, 17 and 25.
      if ((n - 1) % 8 == 0)
        ConsolePrintf(physical ? "\n\rS  %02d  " : "\n\rVS %02d  ", n);
      const uint32_t start = s->uiStringStartingIndex[slot];
      if (start == kDnp3NoBlock) ConsolePrintf("   -- ");
      else ConsolePrintf("%5u ", start);
    }
    ConsolePrintf("\n\rHighest Group %d dnp3Index used %d \n\r", group, static_cast<int>(s->uiHighestDnpIndex));
  }
}

// A null table prints nothing. firstObject shifts only the printed number: with 100, table[2] is
// shown as object 102.
void DisplayClassTable(const ClassTable* table, int entries, int firstObject) {
  for (int i = 0; table != nullptr && i < entries; ++i) {
    const ClassTable& e = table[i];
    ConsolePrintf("Object %5u, Class %d, %s%s\n\r", static_cast<unsigned>(firstObject + i),
                  static_cast<int>(e.objectClass), e.objectClassStatus == DNP3ClassStatus::setable ? " setable, " : "  fixed,  ",
                  e.objectClassAlarm == DNP3ClassAlarm::enabled ? "enabled " : "disabled");
  }
}

void DisplayClassTables() {
  GroupClassTables t{};
  if (!ClassTablesOfGroup(30, &t)) return;
  ConsolePrintf("Group 30 site classes, %zu octets\n\r", t.siteEntries * sizeof(ClassTable));
  DisplayClassTable(t.site, t.siteEntries, 0);
  ConsolePrintf("Group 30 string classes, %zu octets\n\r", t.stringEntries * sizeof(ClassTable));
  DisplayClassTable(t.string, t.stringEntries, 0);
  ConsolePrintf("Group 30 jar classes, %zu octets\n\r", t.jarEntries * sizeof(ClassTable));
  DisplayClassTable(t.jar, t.jarEntries, 0);
}
