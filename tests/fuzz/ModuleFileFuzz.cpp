// Fuzz entry of the remote-module and temperature-group file readers: any
// bytes, read as one whole file against the private store of the data-file
// target. Aborts when a read changed a record of another module or group,
// or when a file the writers build does not read back.
#include "ModuleFileFuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

#include "EntityTable.h"
#include "GroupFiles.h"
#include "RemoteFiles.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "TemperatureGroups.h"

namespace {

// FuzzModuleFile indexes this table with the low six bits of the selector when they are below 32,
// so the order decides which input byte reaches which module: 0 gives 111, 8 gives 121 and 31
// gives 154. Reordering changes what existing inputs test.
constexpr int kModules[] = {111, 112, 113, 114, 115, 116, 117, 118, 121, 122, 123, 124, 125, 126, 127, 128,
                            131, 132, 133, 134, 135, 136, 141, 142, 143, 144, 145, 146, 151, 152, 153, 154};
// Ties the table to the literal 32 in FuzzModuleFile; the group and system selectors start right
// behind it, so a longer table has to move those limits too.
static_assert(std::size(kModules) == 32);

// Looks up a key of one to three parts, padding the missing parts with zero, so {111} is searched
// as 111, 0, 0. A longer key would write past k. A null index answers kNoRow without a search.
uint16_t Find(IndexColumn* index, std::initializer_list<int> key) {
  if (index == nullptr) return kNoRow;
  uint16_t k[3] = {};
  int n = 0;
  for (int v : key) k[n++] = static_cast<uint16_t>(v);
  return EntityFind(index, k);
}

// One array of records and the rows of it that the read may change.
struct Watched {
  const char* what;
  void* array;
  size_t recordSize;
  size_t rows;
  // Finds the rows belonging to an id at the moment it is called; parallel arrays share one
  // function because a record's properties sit at the same row as the record.
  std::vector<uint16_t> (*owned)(int id);
  // Byte copy of the whole array, empty until Snapshot fills it.
  std::vector<uint8_t> before;
};

// With numbered 0 the id alone is the key and one row comes back; otherwise the keys are {id, 1}
// to {id, numbered}. InputRows(111), for example, searches {111, 1} to {111, 6}. Failed lookups
// stay in the list, so its length does not tell how many rows exist.
std::vector<uint16_t> Rows(IndexColumn* index, int id, int numbered) {
  std::vector<uint16_t> rows;
  if (numbered == 0) {
    rows.push_back(Find(index, {id}));
  } else {
    for (int n = 1; n <= numbered; ++n) rows.push_back(Find(index, {id, n}));
  }
  return rows;
}

std::vector<uint16_t> UnitRows(int id) { return Rows(ptrVtlRaUnitIndex, id, 0); }
std::vector<uint16_t> InputRows(int id) { return Rows(ptrVtlRaInputIndex, id, 6); }
std::vector<uint16_t> OutputRows(int id) { return Rows(ptrVtlRaOutputIndex, id, 4); }
std::vector<uint16_t> FcsRows(int id) { return Rows(ptrVtlRaFcsIndex, id, 0); }
std::vector<uint16_t> UgmRows(int id) { return Rows(ptrVtlRaUgmIndex, id, 0); }
std::vector<uint16_t> DeviceRows(int id) { return Rows(ptrVtlRaDeviceIndex, id, 8); }
std::vector<uint16_t> EntityRows(int id) { return Rows(ptrEntPhysicalTableIndex, id, 0); }
std::vector<uint16_t> GroupRows(int id) { return Rows(ptrVtlQuorvelGroupIndex, id, 0); }
std::vector<uint16_t> TemperatureRows(int id) { return Rows(ptrVtlQuorvelTemperatureIndex, id, 5); }

// Built anew for each read from the current store pointers, so the private store must exist first.
// A table missing from this list is not watched, and a stray write to it would go unnoticed.
std::vector<Watched> ModuleArrays() {
  constexpr size_t a = sizeof(AnalogProperties), d = sizeof(DiscreteProperties);
  return {
      {"unit", ptrVtlRaUnitTableObjects, sizeof(VtlRaUnitTableDefinations), kMaxRemoteUnits, UnitRows, {}},
      {"unit temperature", ptrVtlRaUnitTemperatureAP, a, kMaxRemoteUnits, UnitRows, {}},
      {"unit AC voltage", ptrVtlRaUnitAcVoltageAP, a, kMaxRemoteUnits, UnitRows, {}},
      {"unit humidity", ptrVtlRaUnitHumidityAP, a, kMaxRemoteUnits, UnitRows, {}},
      {"input", ptrVtlRaInputTableObjects, sizeof(VtlRaInputTableDefinations), kMaxRemoteInputs, InputRows, {}},
      {"input analog", ptrVtlRaInputAnalogValueAP, a, kMaxRemoteInputs, InputRows, {}},
      {"input digital", ptrVtlRaInputDigitalStateDP, d, kMaxRemoteInputs, InputRows, {}},
      {"output", ptrVtlRaOutputTableObjects, sizeof(VtlRaOutputTableDefinations), kMaxRemoteOutputs, OutputRows, {}},
      {"fcs", ptrVtlRaFcsTableObjects, sizeof(VtlRaFcsTableDefinations), kMaxFcs, FcsRows, {}},
      {"fcs status", ptrVtlRaFcsFloatSensorStatusDP, d, kMaxFcs, FcsRows, {}},
      {"ugm", ptrVtlRaUgmTableObjects, sizeof(VtlRaUgmTableDefinations), kMaxUgm, UgmRows, {}},
      {"ugm common mode", ptrVtlRaUgmCommonModeVoltageAP, a, kMaxUgm, UgmRows, {}},
      {"ugm differential", ptrVtlRaUgmDifferentialVoltageAP, a, kMaxUgm, UgmRows, {}},
      {"ugm reference", ptrVtlRaUgmReferenceErrorAP, a, kMaxUgm, UgmRows, {}},
      {"device", ptrVtlRaDeviceTableObjects, sizeof(VtlRaDeviceTableDefinations), kMaxDevices, DeviceRows, {}},
      {"device status", ptrVtlRaMbiDeviceComStatusDP, d, kMaxDevices, DeviceRows, {}},
      {"entity", ptrEntityPhyObjects, sizeof(EntityPhyDefinations), kMaxEntities, EntityRows, {}},
      {"entity status", ptrVtlEntityStatusTableObjects, sizeof(VtlEntityStatusTableDefinations), kMaxEntities,
       EntityRows, {}},
      {"entity com", ptrVtlEntityComStatusDP, d, kMaxEntities, EntityRows, {}},
      {"entity composite", ptrVtlEntityCompositeStatusDP, d, kMaxEntities, EntityRows, {}},
  };
}

std::vector<Watched> GroupArrays() {
  constexpr size_t a = sizeof(AnalogProperties), d = sizeof(DiscreteProperties);
  return {
      {"group", ptrVtlQuorvelGroupObjects, sizeof(VtlQuorvelGroupDefinations), kMaxQuorvelGroups, GroupRows, {}},
      {"ambient", ptrVtlQuorvelGroupAmbientTemperatureAP, a, kMaxQuorvelGroups, GroupRows, {}},
      {"ambient status", ptrVtlQuorvelGroupAmbientSensorStatusDP, d, kMaxQuorvelGroups, GroupRows, {}},
      {"critical", ptrVtlQuorvelGroupCriticalEventStatusDP, d, kMaxQuorvelGroups, GroupRows, {}},
      {"runaway", ptrVtlQuorvelGroupThermalRunawayStatusDP, d, kMaxQuorvelGroups, GroupRows, {}},
      {"aging", ptrVtlQuorvelGroupBatteryAgingStatusDP, d, kMaxQuorvelGroups, GroupRows, {}},
      {"temperature", ptrVtlQuorvelTemperatureObjects, sizeof(VtlQuorvelTemperatureDefinations),
       kMaxQuorvelTemperatures, TemperatureRows, {}},
      {"temperature value", ptrVtlQuorvelTemperatureAP, a, kMaxQuorvelTemperatures, TemperatureRows, {}},
      {"temperature delta", ptrVtlQuorvelTemperatureDeltaAP, a, kMaxQuorvelTemperatures, TemperatureRows, {}},
      {"temperature status", ptrVtlQuorvelTemperatureSensorStatusDP, d, kMaxQuorvelTemperatures, TemperatureRows,
       {}},
  };
}

// Must run before the read under test, since CheckOthers compares against these copies. It takes
// all rows, used or not, so a write into an unused row shows as well.
void Snapshot(std::vector<Watched>* arrays) {
  for (Watched& w : *arrays) {
    const uint8_t* p = static_cast<const uint8_t*>(w.array);
    w.before.assign(p, p + w.recordSize * w.rows);
  }
}

// Every row that is not the module's or group's own is as it was.
void CheckOthers(const std::vector<Watched>& arrays, int id) {
  for (const Watched& w : arrays) {
    // Looked up after the read, so a row that the read itself added for this id counts as its own
    // and not as a stray change.
    const std::vector<uint16_t> owned = w.owned(id);
    const uint8_t* now = static_cast<const uint8_t*>(w.array);
    for (size_t row = 0; row < w.rows; ++row) {
      bool mine = false;
      for (uint16_t r : owned) mine = mine || r == row;
      if (mine) continue;
      // Compares whole records, including padding and counters, so any changed byte in a foreign
      // row aborts.
      if (memcmp(now + row * w.recordSize, w.before.data() + row * w.recordSize, w.recordSize) != 0) {
        fprintf(stderr, "reading %d changed %s row %zu of another owner\n", id, w.what, row);
        abort();
      }
    }
  }
}

// The neighbours are checked before the result is looked at, because a rejected file must leave
// other modules alone too. Only an accepted file goes on to the round trip.
void ReadModule(int entityID, std::span<const uint8_t> bytes) {
  std::vector<Watched> arrays = ModuleArrays();
  Snapshot(&arrays);
  const int result = ReadRemFileBytes(entityID, bytes, "fuzz", nullptr);
  CheckOthers(arrays, entityID);
  if (result != 0) return;
  // What the writer builds from the restored module reads back whole.
  DataFileWriter writer;
  // The builder gets just the id and the writer, so its bytes come from the store as the first
  // read left it; nothing may alter the module in between.
  BuildRemFile(entityID, &writer);
  writer.DropClaims();
  // Tests only that the written bytes are accepted: values are not compared, and this second read
  // is not checked against the snapshot.
  if (ReadRemFileBytes(entityID, writer.Bytes(), "fuzz again", nullptr) != 0) {
    fprintf(stderr, "module %d does not read back what was written\n", entityID);
    abort();
  }
}

// Same sequence as ReadModule, over the group tables: snapshot, read, check the other groups, then
// the round trip if the file was accepted.
void ReadGroup(int group, std::span<const uint8_t> bytes) {
  std::vector<Watched> arrays = GroupArrays();
  Snapshot(&arrays);
  const int result = ReadQuorvelGroupBytes(group, bytes, "fuzz", nullptr);
  CheckOthers(arrays, group);
  if (result != 0) return;
  DataFileWriter writer;
  BuildQuorvelGroupFile(group, &writer);
  writer.DropClaims();
  if (ReadQuorvelGroupBytes(group, writer.Bytes(), "fuzz again", nullptr) != 0) {
    fprintf(stderr, "group %d does not read back what was written\n", group);
    abort();
  }
}

// Takes no snapshot, as no single module or group owns this file; the round trip is the whole
// test, and a rejected file ends it.
void ReadSystem(std::span<const uint8_t> bytes) {
  if (ReadQuorvelSystemBytes(bytes, "fuzz", nullptr) != 0) return;
  DataFileWriter writer;
  BuildQuorvelSystemFile(&writer);
  writer.DropClaims();
  if (ReadQuorvelSystemBytes(writer.Bytes(), "fuzz again", nullptr) != 0) {
    fprintf(stderr, "the system file does not read back what was written\n");
    abort();
  }
}

}  // namespace

// The size may be 0, when the fuzz input held just the selector byte; the readers then get an
// empty span.
int FuzzModuleFile(uint8_t selector, const uint8_t* data, size_t size) {
  InitDataFileAccess(0);
  // Runs for every input and ahead of the snapshots, so whatever the setup changes is not blamed
  // on the reader.
  InitQuorvelDatabase();
  const std::span<const uint8_t> bytes(data, size);
  // The top two bits are dropped, so 0x08 and 0x88 both choose module 121; FuzzDataFile uses bit 7
  // of the same byte to decide whether it reads a header.
  const int which = selector & 0x3F;
  if (which < 32) {
    ReadModule(kModules[which], bytes);
  } else if (which < 38) {
    // Values 32 to 37 become groups 1 to 6.
    ReadGroup(which - 31, bytes);
  } else if (which == 38) {
    ReadSystem(bytes);
  } else {
    ReadModule(100 + which, bytes);  // no module kind
  }
  return 0;
}
