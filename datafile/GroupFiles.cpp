/*
 * Keeps the quorvel system, its groups and their temperature measurements in step between shared
 * memory and files: one system file and one file per group. The build functions put records and
 * property objects into a DataFileWriter, whose commit writes them and clears the update counters;
 * the byte readers take the objects back in the same order. Both rely on property lists that
 * InitQuorvelDatabase fills, so they call it first. A raised record counter means memory is newer
 * than the file: the writers act on it, and the file readers then leave memory alone. Contents
 * that fail are replaced from memory.
 */
#include "GroupFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "CommonMemory.h"
#include "Console.h"
#include "DevicePath.h"
#include "EntityTable.h"
#include "IndexTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "TemperatureGroups.h"

// Equals kQuorvelDatabaseInitComplete once the six lists below are filled; another value makes
// InitQuorvelDatabase fill them again.
uint16_t QuorvelDatabaseInitComplete = 0;
// Each list is given to the writer and the reader of its kind alike, so both sides work from the
// same entries.
PropertyList quorvelSystemAnalogList;
PropertyList quorvelSystemDiscreteList;
PropertyList quorvelGroupAnalogList;
PropertyList quorvelGroupDiscreteList;
PropertyList quorvelTemperatureAnalogList;
PropertyList quorvelTemperatureDiscreteList;

namespace {

constexpr int kShortRead = ENODATA;  // a short read of a buffer has no system error of its own
constexpr mode_t kGroupFileMode = 0644;
constexpr size_t kNameSize = 512;

// ------------------------------------------------------------------ record kinds

constexpr RecordKind GroupKind(FileObjectType type, uint32_t storedLength, uint32_t recordSize,
                               uint16_t counterOffset, const char* name, const char* function,
                               const char* writeFunction) {
  return PlainRecordKind(type, storedLength, recordSize, counterOffset, CounterRule::none, name, function,
                         writeFunction);
}

// The system object goes through the general ReadRecordObject, so its limits and message texts are
// set here. With clearOnRead the counter is handled by that reader, where ReadGroupData and
// ReadTempMeasData reset theirs themselves.
constexpr RecordKind SystemKind() {
  RecordKind kind = GroupKind(FileObjectType::fot_quorvelSys, kVtlQuorvelSystemStoredBytes,
                              sizeof(VtlQuorvelSystemDefinations),
                              offsetof(VtlQuorvelSystemDefinations, usVtlQuorvelUpdateRequired), "Quorvel System",
                              "ReadSystemData()", "WriteSystemData()");
  kind.maxLength = kVtlQuorvelSystemStoredBytes;
  kind.lengthHeader = "Quorvel System Data Header";
  kind.typeHeader = "Quorvel System Data Header";
  kind.counterRule = CounterRule::clearOnRead;
  return kind;
}

// The group and measurement objects are read by their own readers (their
// header tests differ); the table rows serve the writers and the lengths.
constexpr RecordKind kGroupKinds[] = {
    SystemKind(),
    GroupKind(FileObjectType::fot_quorvelGroup, kVtlQuorvelGroupStoredBytes, sizeof(VtlQuorvelGroupDefinations),
              offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupUpdateRequired), "Quorvel Group",
              "ReadGroupData()", "WriteGroupData()"),
    GroupKind(FileObjectType::fot_quorvelTempMeas, kVtlQuorvelTemperatureStoredBytes,
              sizeof(VtlQuorvelTemperatureDefinations),
              offsetof(VtlQuorvelTemperatureDefinations, usVtlQuorvelTemperatureUpdateRequired),
              "Quorvel Temp Measurement", "ReadTempMeasData()", "WriteTempMeasData()"),
};
// GetGroupRecordKind uses the enumerator as the index. This checks the number of rows; their order
// has to be kept by hand.
static_assert(std::size(kGroupKinds) == static_cast<size_t>(GroupRecordKindId::temperature) + 1);
// The saved sizes are part of the file format, so a change to one is stopped here at build time.
static_assert(kGroupKinds[0].storedLength == 64 && kGroupKinds[1].storedLength == 100 &&
              kGroupKinds[2].storedLength == 64);

// A counter must start behind the saved bytes, or reading a file would overwrite it, and its two
// bytes must fit in the record. For the group's 100 saved bytes, the counter starts at offset 100
// or later and the record has at least 102 bytes.
constexpr bool CountersBehindStoredParts() {
  for (const RecordKind& kind : kGroupKinds)
    if (kind.counterOffset < kind.storedLength || kind.counterOffset + 2u > kind.recordSize) return false;
  return true;
}
static_assert(CountersBehindStoredParts());

// Turns a row into a record, or null when the segment is not attached or the row is out of range.
// Callers pass kNoRow straight in, so that value must stay outside 0 to kMaxQuorvelGroups - 1.
VtlQuorvelGroupDefinations* Group(int row) {
  return ptrVtlQuorvelGroupObjects != nullptr && row >= 0 && row < kMaxQuorvelGroups ? ptrVtlQuorvelGroupObjects + row
                                                                                     : nullptr;
}

// Same contract as Group, with kNoRow again relied on to give null.
VtlQuorvelTemperatureDefinations* Temperature(int row) {
  return ptrVtlQuorvelTemperatureObjects != nullptr && row >= 0 && row < kMaxQuorvelTemperatures
             ? ptrVtlQuorvelTemperatureObjects + row
             : nullptr;
}

// A missing index gives the same answer as a group that is not in it.
uint16_t GroupRowOf(int group) {
  if (ptrVtlQuorvelGroupIndex == nullptr) return kNoRow;
  const uint16_t key[1] = {static_cast<uint16_t>(group)};
  return EntityFind(ptrVtlQuorvelGroupIndex, key);
}

// The key holds the group first and the measurement second, so measurement 1 of group 2 and
// measurement 2 of group 1 are different rows.
uint16_t TemperatureRowOf(int group, int measurement) {
  if (ptrVtlQuorvelTemperatureIndex == nullptr) return kNoRow;
  const uint16_t key[2] = {static_cast<uint16_t>(group), static_cast<uint16_t>(measurement)};
  return EntityFind(ptrVtlQuorvelTemperatureIndex, key);
}

// The flag is in shared memory, so it is loaded atomically; relaxed order is enough because the
// value is used by itself.
bool RebootPending() {
  return ptrCommonVolatileMemory != nullptr &&
         __atomic_load_n(&ptrCommonVolatileMemory->uiControllerResetRequired, __ATOMIC_RELAXED) ==
             kControllerResetRequest;
}

std::string SystemFileName() { return DevicePath(kDataDirectory) + "/quorvel.d"; }

std::string GroupFileName(int group) {
  char name[kNameSize];
  snprintf(name, sizeof name, "%s/group%d.d", DevicePath(kDataDirectory).c_str(), group);
  return name;
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// A missing array or a negative row counts as no change. The upper end is not tested, so the
// caller must have a valid row; IsGroupUpdateRequired gets its rows past Group or Temperature
// first.
uint16_t AnalogCounter(AnalogProperties* array, int row) {
  return array != nullptr && row >= 0 ? ReadUpdateCounter(array[row].usUpdateRequired) : 0;
}

uint16_t DiscreteCounter(DiscreteProperties* array, int row) {
  return array != nullptr && row >= 0 ? ReadUpdateCounter(array[row].usUpdateRequired) : 0;
}


// Property objects a reader would take for a segment count and a list.
int PropertyObjectsRead(uint16_t count, const PropertyList& list) {
  // Counts up to the segment's number, the list's capacity or the first null pointer, whichever
  // comes first. With both temperature analog entries set, a segment count of 5 gives 2 and a
  // count of 1 gives 1.
  int n = 0;
  while (n < count && n < kPropertyListEntries && list.entry[n].propertyPointer != nullptr) ++n;
  return n;
}

// Moves past `count` objects by their lengths. 0, or -1 when one is broken
// or the file ends inside it.
int SkipObjects(DataFileCursor* file, int count, const char* function) {
  // Steps by the length in each header and does not look at types, so objects of an unknown kind
  // can be passed over too.
  for (int i = 0; i < count; ++i) {
    ObjectHeader header{};
    if (file->Remaining() < sizeof header) return HandleError(kShortRead, "Header Read", "", function);
    if (file->ReadObjectHeader(&header) != 0) return HandleError(-1, "Header checkCode", "", function);
    if (file->SkipRecord(header) != 0) return HandleError(kShortRead, "Data Read", "", function);
  }
  return 0;
}

}  // namespace

const RecordKind& GetGroupRecordKind(GroupRecordKindId id) { return kGroupKinds[static_cast<size_t>(id)]; }

// ------------------------------------------------------------------ lists

int InitQuorvelSystemPropertyLists() {
  // The system has no analog properties; the empty list agrees with the 0 that
  // BuildQuorvelSystemFile puts in its segment.
  if (FillPropertyList(&quorvelSystemAnalogList, {}) != 0) return -1;
  // The entry takes the shared pointer as it is now, so the segments must be attached before this
  // runs.
  return FillPropertyList(&quorvelSystemDiscreteList, {{"quorvelSystemStatusDP", ptrVtlQuorvelSystemStatusDP}});
}

// One analog and four discrete entries, the 1 and 4 that BuildQuorvelGroupFile states for segment
// one. A property added here needs the count there changed as well.
int InitQuorvelGroupPropertyLists() {
  if (FillPropertyList(&quorvelGroupAnalogList,
               {{"quorvelGroupAmbientTemperatureAP", ptrVtlQuorvelGroupAmbientTemperatureAP}}) != 0)
    return -1;
  return FillPropertyList(&quorvelGroupDiscreteList,
                  {{"quorvelGroupAmbientSensorStatusDP", ptrVtlQuorvelGroupAmbientSensorStatusDP},
                   {"quorvelGroupCriticalEventStatusDP", ptrVtlQuorvelGroupCriticalEventStatusDP},
                   {"quorvelGroupThermalRunawayStatusDP", ptrVtlQuorvelGroupThermalRunawayStatusDP},
                   {"quorvelGroupBatteryAgingStatusDP", ptrVtlQuorvelGroupBatteryAgingStatusDP}});
}

// Two analog and one discrete entry, matching the 2 and 1 stated for segment two of a group file.
int InitQuorvelTemperaturePropertyLists() {
  if (FillPropertyList(&quorvelTemperatureAnalogList, {{"quorvelTemperatureAP", ptrVtlQuorvelTemperatureAP},
                                               {"quorvelTemperatureDeltaAP", ptrVtlQuorvelTemperatureDeltaAP}}) != 0)
    return -1;
  return FillPropertyList(&quorvelTemperatureDiscreteList,
                  {{"quorvelTemperatureSensorStatusDP", ptrVtlQuorvelTemperatureSensorStatusDP}});
}

// Fills the lists once. The flag is set after the three steps succeed, so a failure leaves it
// unset and the next call starts over. Nothing is returned, so callers carry on either way.
void InitQuorvelDatabase() {
  if (QuorvelDatabaseInitComplete == kQuorvelDatabaseInitComplete) return;
  if (InitQuorvelSystemPropertyLists() != 0) return;
  if (InitQuorvelGroupPropertyLists() != 0) return;
  if (InitQuorvelTemperaturePropertyLists() != 0) return;
  QuorvelDatabaseInitComplete = kQuorvelDatabaseInitComplete;
}

// ------------------------------------------------------------------ tests

int GetNumberOfTemperatureMeasurements(int group) {
  // Tries each possible number, so gaps are fine: measurements 1, 2 and 5 give 3.
  int count = 0;
  for (int m = 1; m <= kMaxMeasurementNumber; ++m)
    if (TemperatureRowOf(group, m) != kNoRow) ++count;
  return count;
}

// While a reset is requested the file counts as present, so WriteAllQuorvelFiles does not recreate
// it for being missing. A raised counter still gets it written.
int DoesGroupFileExist(int group) {
  if (RebootPending()) return 1;
  return Exists(GroupFileName(group)) ? 1 : 0;
}

int DoesQuorvelFileExist() {
  if (RebootPending()) return 1;
  return Exists(SystemFileName()) ? 1 : 0;
}

// Needs both the number and the row: the row reaches the group's record and property arrays, the
// number finds its measurements. The first raised counter ends the search with 1.
int IsGroupUpdateRequired(int group, int groupRow) {
  VtlQuorvelGroupDefinations* g = Group(groupRow);
  if (g == nullptr) return 0;
  // A disabled group is tested like any other: its settings, properties and
  // measurements still change and must survive a restart.
  if (g->usInitialized != kVtlQuorvelGroupMarker || g->usPwrUpInitialized != kVtlQuorvelGroupMarker) return 0;
  if (ReadUpdateCounter(g->usVtlQuorvelGroupUpdateRequired) != 0) return 1;
  if (AnalogCounter(ptrVtlQuorvelGroupAmbientTemperatureAP, groupRow) != 0) return 1;
  for (DiscreteProperties* array :
       {ptrVtlQuorvelGroupAmbientSensorStatusDP, ptrVtlQuorvelGroupCriticalEventStatusDP,
        ptrVtlQuorvelGroupThermalRunawayStatusDP, ptrVtlQuorvelGroupBatteryAgingStatusDP})
    if (DiscreteCounter(array, groupRow) != 0) return 1;
  // A number with no measurement gives kNoRow, then a null record, and is passed over before its
  // row can index the property arrays.
  for (int m = 1; m <= kMaxMeasurementNumber; ++m) {
    const uint16_t row = TemperatureRowOf(group, m);
    VtlQuorvelTemperatureDefinations* t = Temperature(row);
    if (t == nullptr) continue;
    if (ReadUpdateCounter(t->usVtlQuorvelTemperatureUpdateRequired) != 0 ||
        AnalogCounter(ptrVtlQuorvelTemperatureAP, row) != 0 ||
        AnalogCounter(ptrVtlQuorvelTemperatureDeltaAP, row) != 0 ||
        DiscreteCounter(ptrVtlQuorvelTemperatureSensorStatusDP, row) != 0)
      return 1;
  }
  return 0;
}

// ------------------------------------------------------------------ record objects

int WriteSystemData(DataFileWriter* file) {
  if (file == nullptr || ptrVtlQuorvelSystemObjects == nullptr) return -1;
  return WriteRecordObject(file, GetGroupRecordKind(GroupRecordKindId::system), ptrVtlQuorvelSystemObjects, 0,
                           nullptr);
}

int ReadSystemData(DataFileCursor* file) {
  if (file == nullptr || ptrVtlQuorvelSystemObjects == nullptr) return -1;
  return ReadRecordObject(file, GetGroupRecordKind(GroupRecordKindId::system), ptrVtlQuorvelSystemObjects, {});
}

// The group number becomes the object's id, which ReadGroupData compares; the row just finds the
// record and is not stored.
int WriteGroupData(DataFileWriter* file, int group, int groupRow) {
  VtlQuorvelGroupDefinations* g = Group(groupRow);
  if (file == nullptr || g == nullptr) return -1;
  return WriteRecordObject(file, GetGroupRecordKind(GroupRecordKindId::group), g, static_cast<uint32_t>(group),
                           nullptr);
}

// The measurement number is stored as the id. ReadTempMeasData creates its row from it, so rows
// may differ after a restart.
int WriteTempMeasData(DataFileWriter* file, int measurement, int measurementRow) {
  VtlQuorvelTemperatureDefinations* t = Temperature(measurementRow);
  if (file == nullptr || t == nullptr) return -1;
  return WriteRecordObject(file, GetGroupRecordKind(GroupRecordKindId::temperature), t,
                           static_cast<uint32_t>(measurement), nullptr);
}

// Reads the group's own object into its row. The header tests do not stop at the first failure, so
// one bad header can log several messages before -1 is returned.
int ReadGroupData(DataFileCursor* file, int group, int groupRow) {
  const char* function = "ReadGroupData()";
  VtlQuorvelGroupDefinations* g = Group(groupRow);
  if (file == nullptr || g == nullptr) return -1;
  ObjectHeader header{};
  int result = 0;
  if (file->Remaining() < sizeof header) {
    HandleError(kShortRead, "Header Read", "", function);
    result = -1;
  } else {
    if (file->ReadObjectHeader(&header) != 0) {
      HandleError(-1, "Header checkCode", "", function);
      result = -1;
    }
    if (header.objectType != FileObjectType::fot_quorvelGroup) {
      HandleError(-1, "Header objectType", "", function);
      result = -1;
    }
    // Keeps the contents of one group's file from being loaded into another group.
    if (header.objectId != static_cast<uint32_t>(group)) {
      HandleError(-1, "Header objectId", "", function);
      result = -1;
    }
    // A failed object is not copied: its bytes cannot be trusted.
    if (result == 0 && file->ReadRecord(header, g, kVtlQuorvelGroupStoredBytes) < 0) {
      HandleError(kShortRead, "Data Read", "", function);
      result = -1;
    }
  }
  // Reset on failure as well. When the contents were at fault, ReadQuorvelGroupFile then writes
  // the group's file from memory.
  SetUpdateCounter(g->usVtlQuorvelGroupUpdateRequired, 0);
  return result;
}

// Three outcomes: 0 with a row for a measurement read, 0 with kNoRow for an object passed over,
// and -1 for a failure. The caller needs the row to know where the property objects that follow
// belong.
int ReadTempMeasData(DataFileCursor* file, int group, int* measurementRow) {
  const char* function = "ReadTempMeasData()";
  // Set before the first return, so a failure cannot leave an old row with the caller.
  if (measurementRow != nullptr) *measurementRow = kNoRow;
  if (file == nullptr) return -1;
  char detail[16];
  snprintf(detail, sizeof detail, "Group %d", group);
  ObjectHeader header{};
  if (file->Remaining() < sizeof header) return HandleError(kShortRead, "Header Read", detail, function);
  if (file->ReadObjectHeader(&header) != 0) return HandleError(-1, "Header checkCode", detail, function);
  // The id is range-checked at its full width before it is narrowed to eight bits; 257 would
  // otherwise become measurement 1.
  const uint32_t measurement = header.objectId;
  uint16_t row = kNoRow;
  if (header.objectType == FileObjectType::fot_quorvelTempMeas && measurement >= 1 &&
      measurement <= kMaxMeasurementNumber)
    row = CreateTemp(static_cast<uint8_t>(group), static_cast<uint8_t>(measurement), 0, 0);
  VtlQuorvelTemperatureDefinations* t = Temperature(row);
  if (t == nullptr) {
    // Not a measurement of this group: moved past by its length, not read.
    if (file->SkipRecord(header) != 0) return HandleError(kShortRead, "Data Read", detail, function);
    return 0;
  }
  // The limit is the saved size, not the record size, which keeps file bytes away from the counter
  // behind it.
  if (file->ReadRecord(header, t, kVtlQuorvelTemperatureStoredBytes) < 0)
    return HandleError(kShortRead, "Data Read", detail, function);
  // Record and file now agree, so nothing is left to save.
  SetUpdateCounter(t->usVtlQuorvelTemperatureUpdateRequired, 0);
  if (measurementRow != nullptr) *measurementRow = row;
  return 0;
}

// ------------------------------------------------------------------ the system file

int BuildQuorvelSystemFile(DataFileWriter* file) {
  InitQuorvelDatabase();
  if (file == nullptr) return -1;
  // One record, no analog and one discrete property object, the same numbers as the system lists.
  file->SetSegment(1, SegmentType::it_quorvelSys, 1, 0, 1);
  file->Header().segmentTwo.length = 0;
  const SegmentSpec* segment = &file->Header().segmentOne;
  // Record, analog properties, discrete properties: ReadQuorvelSystemBytes expects this order. A
  // failure is remembered in the result while the later objects are still added.
  int result = WriteSystemData(file);
  if (WriteAnalogPropertyObjects(file, segment, &quorvelSystemAnalogList, 0) != 0) result = -1;
  if (WriteDiscretePropertyObjects(file, segment, &quorvelSystemDiscreteList, 0) != 0) result = -1;
  return result;
}

int WriteQuorvelSystemFile() {
  DataFileWriter file;
  int result = BuildQuorvelSystemFile(&file);
  const std::string name = SystemFileName();
  CheckDirectory();
  // The counters are cleared as part of the commit, so nothing here resets them.
  if (file.CommitAndClearCounters(name.c_str(), kGroupFileMode) != 0) {
    HandleError(-1, "File Open", name.c_str(), "WriteQuorvelSystemFile()");
    result = -1;
  }
  return result;
}

// Works on bytes already in memory; the file name serves the messages. The tests form a chain in
// which each relies on the one before, because the cursor moves forward with every object read.
// contentFault may be null.
int ReadQuorvelSystemBytes(std::span<const uint8_t> bytes, const char* fileName, bool* contentFault) {
  const char* function = "ReadQuorvelSystemFile()";
  InitQuorvelDatabase();
  int result = -1;
  DataFileCursor cursor(bytes);
  DataFileHeader header{};
  if (bytes.size() < sizeof(DataFileHeader)) {
    HandleError(kShortRead, "Header Read", fileName, function);
  } else if (cursor.ReadHeader(&header, 0x1) != 0) {
    HandleError(-1, "Header Error Check", fileName, function);
  } else if (header.segmentOne.type != SegmentType::it_quorvelSys) {
    HandleError(-1, "Segment Type Check", fileName, function);
  } else if (ReadSystemData(&cursor) == 0 &&
             ReadAnalogPropertyObjects(&cursor, &header.segmentOne, &quorvelSystemAnalogList, 0) == 0 &&
             ReadDiscretePropertyObjects(&cursor, &header.segmentOne, &quorvelSystemDiscreteList, 0) == 0) {
    result = 0;
  }
  if (contentFault != nullptr) *contentFault = result != 0;
  return result;
}

// Returns the write's result when the file is missing, and 0 without loading when memory holds
// unsaved changes.
int ReadQuorvelSystemFile() {
  InitQuorvelDatabase();
  const std::string name = SystemFileName();
  // A missing file is written from memory; one that cannot be read is left alone.
  if (!Exists(name)) return WriteQuorvelSystemFile();
  std::vector<uint8_t> bytes;
  if (ReadWholeFile(name.c_str(), &bytes, 0) != 0) return -1;
  // Changes not yet saved are the master: the file does not overwrite them.
  if (ptrVtlQuorvelSystemObjects != nullptr &&
      ReadUpdateCounter(ptrVtlQuorvelSystemObjects->usVtlQuorvelUpdateRequired) != 0)
    return 0;
  bool contentFault = false;
  // The result stays -1 after a failed file has been replaced, so the caller learns that the saved
  // values were not loaded.
  int result = ReadQuorvelSystemBytes(bytes, name.c_str(), &contentFault);
  if (contentFault) {
    // Kept as evidence; the record in memory takes its place.
    DeleteFile(name.c_str());
    WriteQuorvelSystemFile();
  }
  return result;
}

// ------------------------------------------------------------------ group files

int BuildQuorvelGroupFile(int group, DataFileWriter* file) {
  InitQuorvelDatabase();
  const uint16_t groupRow = GroupRowOf(group);
  if (file == nullptr || Group(groupRow) == nullptr) return -1;
  // The count goes into the segment header before the objects are added, so the loop below has to
  // add that same number.
  const int measurements = GetNumberOfTemperatureMeasurements(group);
  // The last two arguments are the property objects that follow each record: one analog and four
  // discrete for the group, two analog and one discrete for a measurement.
  file->SetSegment(1, SegmentType::it_quorvelGroup, 1, 1, 4);
  file->SetSegment(2, SegmentType::it_quorvelTemp, static_cast<uint16_t>(measurements), 2, 1);
  file->Header().segmentThree.length = 0;
  const SegmentSpec* one = &file->Header().segmentOne;
  const SegmentSpec* two = &file->Header().segmentTwo;
  int result = WriteGroupData(file, group, groupRow);
  if (WriteAnalogPropertyObjects(file, one, &quorvelGroupAnalogList, groupRow) != 0) result = -1;
  if (WriteDiscretePropertyObjects(file, one, &quorvelGroupDiscreteList, groupRow) != 0) result = -1;
  int written = 0;
  // Stopping at the counted number keeps the objects in line with the header if a measurement is
  // added meanwhile.
  for (int m = 1; m <= kMaxMeasurementNumber && written < measurements; ++m) {
    const uint16_t row = TemperatureRowOf(group, m);
    if (row == kNoRow) continue;
    ++written;
    if (WriteTempMeasData(file, m, row) != 0) result = -1;
    if (WriteAnalogPropertyObjects(file, two, &quorvelTemperatureAnalogList, row) != 0) result = -1;
    if (WriteDiscretePropertyObjects(file, two, &quorvelTemperatureDiscreteList, row) != 0) result = -1;
  }
  return result;
}

// A group without a row gets no file.
int WriteQuorvelGroupFile(int group) {
  const uint16_t groupRow = GroupRowOf(group);
  if (Group(groupRow) == nullptr) return -1;
  DataFileWriter file;
  int result = BuildQuorvelGroupFile(group, &file);
  const std::string name = GroupFileName(group);
  CheckDirectory();
  if (file.CommitAndClearCounters(name.c_str(), kGroupFileMode) != 0) {
    HandleError(-1, "File Open", name.c_str(), "WriteQuorvelGroupFile()");
    result = -1;
  }
  ConsolePrintf("%s END   result %d, group %d, groupRow %d\n\r", "WriteQuorvelGroupFile()", result, group, groupRow);
  return result;
}

// Creates the group when needed, then loads its record, its properties and its measurements with
// theirs. contentFault tells the caller whether the bytes were to blame, which decides if the file
// may be replaced.
int ReadQuorvelGroupBytes(int group, std::span<const uint8_t> bytes, const char* fileName, bool* contentFault) {
  const char* function = "ReadQuorvelGroupFile()";
  InitQuorvelDatabase();
  // Presumed until shown otherwise; a group that cannot be created is the one failure that clears
  // it.
  bool fault = true;
  int result = -1;
  DataFileCursor cursor(bytes);
  DataFileHeader header{};
  uint16_t groupRow = kNoRow;
  if (bytes.size() < sizeof(DataFileHeader)) {
    HandleError(kShortRead, "Header Read", fileName, function);
  } else if (cursor.ReadHeader(&header, 0x3) != 0) {
    HandleError(-1, "Header Error Check", fileName, function);
  } else if (group < 1 || group > kMaxGroupNumber ||
             Group(groupRow = CreateQuorvelGroup(static_cast<uint8_t>(group), 0, 0)) == nullptr) {
    HandleError(errno != 0 ? errno : -1, "Create", fileName, function);
    // The file may be good even though memory has no place for the group, so it must not be
    // deleted for this.
    fault = false;
  } else if (ReadGroupData(&cursor, group, groupRow) == 0 &&
             ReadAnalogPropertyObjects(&cursor, &header.segmentOne, &quorvelGroupAnalogList, groupRow) == 0 &&
             ReadDiscretePropertyObjects(&cursor, &header.segmentOne, &quorvelGroupDiscreteList, groupRow) == 0) {
    // The group part is enough for success: a second segment of another type is ignored.
    result = 0;
    const SegmentSpec& two = header.segmentTwo;
    if (two.type == SegmentType::it_quorvelTemp) {
      // A failed object ends the reading: what follows it cannot be found.
      for (int i = 1; i <= two.segmentObjects && result == 0; ++i) {
        int row = kNoRow;
        if (ReadTempMeasData(&cursor, group, &row) != 0) {
          result = -1;
        } else if (row != kNoRow) {
          if (ReadAnalogPropertyObjects(&cursor, &two, &quorvelTemperatureAnalogList, row) != 0 ||
              ReadDiscretePropertyObjects(&cursor, &two, &quorvelTemperatureDiscreteList, row) != 0)
            result = -1;
        } else {
          // An object that is no measurement of this group: its properties are skipped too.
          const int properties = PropertyObjectsRead(two.analogObjects, quorvelTemperatureAnalogList) +
                                 PropertyObjectsRead(two.discreteObjects, quorvelTemperatureDiscreteList);
          // The cursor must end up at the next measurement. With two analog and one discrete
          // property object behind the stray one, three are skipped.
          if (SkipObjects(&cursor, properties, "ReadTempMeasData()") != 0) result = -1;
        }
      }
    }
  }
  if (contentFault != nullptr) *contentFault = result != 0 && fault;
  return result;
}

// Unsaved changes are tested before the file is looked for, so they win even when it is missing.
int ReadQuorvelGroupFile(int group) {
  InitQuorvelDatabase();
  const std::string name = GroupFileName(group);
  // Changes not yet saved are the master: the file does not overwrite them.
  if (VtlQuorvelGroupDefinations* g = Group(GroupRowOf(group)))
    if (ReadUpdateCounter(g->usVtlQuorvelGroupUpdateRequired) != 0) return 0;
  if (!Exists(name)) {
    // There is nothing to load, so the group is created and a file written for it; the answer is
    // still -1.
    CreateQuorvelGroup(static_cast<uint8_t>(group), 0, 0);
    WriteQuorvelGroupFile(group);
    return -1;
  }
  std::vector<uint8_t> bytes;
  // A file that cannot be read is left in place, as its contents have not been judged.
  if (ReadWholeFile(name.c_str(), &bytes, 0) != 0) return -1;
  bool contentFault = false;
  int result = ReadQuorvelGroupBytes(group, bytes, name.c_str(), &contentFault);
  if (contentFault) {
    // Kept as evidence; the group in memory, with its defaults where the
    // file failed, takes its place.
    DeleteFile(name.c_str());
    // A bad file header ends the reading before the group is created, and WriteQuorvelGroupFile
    // does nothing without a row.
    CreateQuorvelGroup(static_cast<uint8_t>(group), 0, 0);
    WriteQuorvelGroupFile(group);
  }
  return result;
}

// ------------------------------------------------------------------ every file

void ReadAllQuorvelFiles() {
  InitDataFileAccess(0);
  InitQuorvelDatabase();
  ReadQuorvelSystemFile();
  // Results are not looked at, so one bad file does not keep the later groups from loading.
  for (int g = 1; g <= kMaxGroupNumber; ++g) ReadQuorvelGroupFile(g);
  // Reading creates rows in both indexes, so the sort waits until the last file is done.
  if (ptrVtlQuorvelGroupIndex != nullptr) SortUsingHash(ptrVtlQuorvelGroupIndex);
  if (ptrVtlQuorvelTemperatureIndex != nullptr) SortUsingHash(ptrVtlQuorvelTemperatureIndex);
}

// Saves what has changed or has no file. It can be called again and again: with counters clear and
// files present it writes nothing.
void WriteAllQuorvelFiles() {
  // Kept between calls and used for the console lines alone.
  static unsigned totalUpdates = 0;
  InitQuorvelDatabase();
  VtlQuorvelSystemDefinations* system = ptrVtlQuorvelSystemObjects;
  // A system record without its marker is not set up yet, so it is not saved.
  if (system != nullptr && system->usInitialized == kVtlQuorvelSystemMarker) {
    // Written for a changed record, a changed status property or a missing file.
    if (ReadUpdateCounter(system->usVtlQuorvelUpdateRequired) != 0 ||
        DiscreteCounter(ptrVtlQuorvelSystemStatusDP, 0) != 0 || DoesQuorvelFileExist() == 0) {
      WriteQuorvelSystemFile();
      ++totalUpdates;
      ConsolePrintf("WriteAllQuorvelFiles() Update system file, total updates %u\n\r", totalUpdates);
    }
  }
  for (int g = 1; g <= kMaxGroupNumber; ++g) {
    const uint16_t row = GroupRowOf(g);
    if (Group(row) == nullptr) continue;
    // Passed over when the file is there and nothing in the group changed; a missing file is
    // reason enough to write.
    if (DoesGroupFileExist(g) != 0 && IsGroupUpdateRequired(g, row) == 0) continue;
    WriteQuorvelGroupFile(g);
    ++totalUpdates;
    ConsolePrintf("WriteAllQuorvelFiles() Update group %d file, total updates %u\n\r", g, totalUpdates);
  }
}
