// The DNP3 class tables in shared memory and the ObjectSpec helpers.
#include "Dnp3Classes.h"

#include "IndexTable.h"
#include "SharedSegments.h"

// Sets up the DNP3 class tables and looks up the class of an object. ClassTablesOfGroup turns a
// group number into its site, string and jar tables, and both the setup and GetObjectClass go
// through it. A caller first resets an ObjectSpec, then fills in one object number; the number
// that fits a table decides which table is read.
void InitObjectSpec(ObjectSpec* spec) {
  if (spec == nullptr) return;
  spec->usUnitRow = spec->usStringRow = spec->usVirtualStringRow = spec->usJarRow = kNoRow;
  spec->usUnit = spec->usString = spec->usVirtualString = spec->usJar = 0;
  spec->usUnitObjectNum = spec->usStringObjectNum = spec->usJarObjectNum = kDNP3NoObject;
  spec->clObjectClass = DNP3Class::class0;
  spec->ucGroup = kDNP3NoGroup;
  spec->iValue = kDNP3NoValue;
}

void CloneObjectSpec(ObjectSpec* destination, const ObjectSpec* source) {
  if (destination != nullptr && source != nullptr) *destination = *source;
}

// On false the caller's tables are left as they were, so callers pass zeroed ones. Groups 1 and 2
// share the same tables.
bool ClassTablesOfGroup(int group, GroupClassTables* tables) {
  DNP3Classes* c = ptrDNP3Classes;
  if (c == nullptr || tables == nullptr) return false;
  switch (group) {
    case 1:
    case 2:
      *tables = {c->clSiteGroup1, kClassSiteEntries, c->clStringGroup1, kClassStringEntries,
                 c->clJarGroup1, kClassJarEntries};
      return true;
    case 20:
      *tables = {c->clSiteGroup20, kClassSiteEntries, c->clStringGroup20, kClassSmallEntries,
                 c->clJarGroup20, kClassSmallEntries};
      return true;
    case 30:
      *tables = {c->clSiteGroup30, kClassSiteEntries, c->clStringGroup30, kClassStringEntries,
                 c->clJarGroup30, kClassJarEntries};
      return true;
    case 110:
      *tables = {c->clSiteGroup110, kClassSiteEntries, c->clStringGroup110, kClassSmallEntries,
                 c->clJarGroup110, kClassSmallEntries};
      return true;
    default:
      return false;
  }
}

void InitDefaultClass(ClassTable* table, int entries) {
  if (table == nullptr) return;
  for (int i = 0; i < entries; ++i) {
    // An entry's offset equals its position. Class 0 has no event queue, so an object raises no
    // DNP3 events until its class is changed.
    table[i].usObjectClassOffset = static_cast<uint16_t>(i);
    table[i].objectClass = DNP3Class::class0;
    table[i].objectClassStatus = DNP3ClassStatus::fixed;
    table[i].objectClassAlarm = DNP3ClassAlarm::disabled;
  }
}

void InitAllClassTables() {
  if (ptrDNP3Classes == nullptr) return;
  // Group 2 needs no pass of its own, as it uses the tables of group 1.
  for (int group : {1, 20, 30, 110}) {
    GroupClassTables t{};
    ClassTablesOfGroup(group, &t);
    InitDefaultClass(t.site, t.siteEntries);
    InitDefaultClass(t.string, t.stringEntries);
    InitDefaultClass(t.jar, t.jarEntries);
  }
  // The marker is written last, when the tables are already filled.
  ptrDNP3Classes->iInitialized = kDNP3ClassesMarker;
}

DNP3Class GetObjectClass(ObjectSpec* spec, int group) {
  if (spec == nullptr) return DNP3Class::class0;
  DNP3Class found = DNP3Class::class0;
  GroupClassTables t{};
  if (ClassTablesOfGroup(group, &t)) {
    // Jar goes before string and string before site; a number beyond its table falls through to
    // the next. With only a string number of 10 set, string entry 10 decides. Zeroed tables have
    // no entries, so an unknown group stays class 0.
    if (spec->usJarObjectNum < t.jarEntries)
      found = t.jar[spec->usJarObjectNum].objectClass;
    else if (spec->usStringObjectNum < t.stringEntries)
      found = t.string[spec->usStringObjectNum].objectClass;
    else if (spec->usUnitObjectNum < t.siteEntries)
      found = t.site[spec->usUnitObjectNum].objectClass;
  }
  // The result is also stored in the spec, even when it is only the class 0 default.
  spec->clObjectClass = found;
  return found;
}
