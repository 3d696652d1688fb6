/*
 * Stores each remote module in a data file of its own and loads it back into the shared tables. A
 * file holds the unit record, then the module's own rows, then its entity, and reading follows the
 * same order as writing. Two constant tables drive the work: one describes the stored records, the
 * other the five module kinds. For saving, the raised update counters or a missing file select a
 * module, whose file is then built and committed. For loading, the header is checked before the
 * module is created and its rows are filled. Both directions walk the property lists, so these
 * must be filled first.
 */
#include "RemoteFiles.h"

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
#include "RemoteModules.h"
#include "SharedSegments.h"

// The Init functions below fill these lists, and kRemModuleKinds holds the addresses of all but
// the two unit lists. Writing and reading walk the same list, so a changed entry changes both what
// is stored and what is expected from a file.
PropertyList remUnitAnalogList;
PropertyList remUnitDiscreteList;
PropertyList remInputAnalogList;
PropertyList remInputDiscreteList;
PropertyList remOutputAnalogList;
PropertyList remOutputDiscreteList;
PropertyList remFcsAnalogList;
PropertyList remFcsDiscreteList;
PropertyList remUgmAnalogList;
PropertyList remUgmDiscreteList;
PropertyList remDeviceAnalogList;
PropertyList remDeviceDiscreteList;

namespace {

constexpr int kShortRead = ENODATA;  // a short read of a buffer has no system error of its own
constexpr mode_t kRemFileMode = 0644;
constexpr size_t kNameSize = 512;

// ------------------------------------------------------------------ record kinds

// The module records are read as they lie: no type, version or marker test;
// the header's check code is verified and at most the stored part is copied.

constexpr RecordKind kRemKinds[] = {
    PlainRecordKind(FileObjectType::fot_unitData, kVtlRaUnitStoredBytes, sizeof(VtlRaUnitTableDefinations),
            offsetof(VtlRaUnitTableDefinations, usVtlRaUnitUpdateRequired), CounterRule::clearAlways,
            "Remote Unit Data", "ReadUnitData()", "WriteUnitData()"),
    PlainRecordKind(FileObjectType::fot_inputData, kVtlRaInputStoredBytes, sizeof(VtlRaInputTableDefinations),
            offsetof(VtlRaInputTableDefinations, usVtlRaInputUpdateRequired), CounterRule::none, "Input Data",
            "ReadInputData()", "WriteInputData()"),
    PlainRecordKind(FileObjectType::fot_outputData, kVtlRaOutputStoredBytes, sizeof(VtlRaOutputTableDefinations),
            offsetof(VtlRaOutputTableDefinations, usVtlRaOutputUpdateRequired), CounterRule::none, "Output Data",
            "ReadOutputData()", "WriteOutputData()"),
    PlainRecordKind(FileObjectType::fot_fcsData, kVtlRaFcsStoredBytes, sizeof(VtlRaFcsTableDefinations),
            offsetof(VtlRaFcsTableDefinations, usVtlRaFcsUpdateRequired), CounterRule::none, "Fcs Data",
            "ReadFcsData()", "WriteFcsData()"),
    PlainRecordKind(FileObjectType::fot_ugmData, kVtlRaUgmStoredBytes, sizeof(VtlRaUgmTableDefinations),
            offsetof(VtlRaUgmTableDefinations, usVtlRaUgmUpdateRequired), CounterRule::none, "Ugm Data",
            "ReadUgmData()", "WriteUgmData()"),
    PlainRecordKind(FileObjectType::fot_deviceData, kVtlRaDeviceStoredBytes, sizeof(VtlRaDeviceTableDefinations),
            offsetof(VtlRaDeviceTableDefinations, usVtlRaDeviceUpdateRequired), CounterRule::none, "Device Data",
            "ReadDeviceData()", "WriteDeviceData()"),
};
// GetRemRecordKind uses the enum value as the position in kRemKinds. This catches a missing or
// extra entry, but not two swapped ones, so the order must be kept by hand.
static_assert(std::size(kRemKinds) == static_cast<size_t>(RemRecordKindId::device) + 1);
// The build stops when the stored part of a record changes length, because files written earlier
// hold the old length.
static_assert(kRemKinds[0].storedLength == 48 && kRemKinds[1].storedLength == 200);
static_assert(kRemKinds[2].storedLength == 160 && kRemKinds[3].storedLength == 48);
static_assert(kRemKinds[4].storedLength == 48 && kRemKinds[5].storedLength == 160);

// The counters lie behind the stored parts: a stored record never carries one.
constexpr bool CountersBehindStoredParts() {
  // A counter takes two bytes. With 48 stored bytes it may begin at offset 48 at the earliest, and
  // the record must then be at least 50 bytes long.
  for (const RecordKind& kind : kRemKinds)
    if (kind.counterOffset < kind.storedLength || kind.counterOffset + 2u > kind.recordSize) return false;
  return true;
}
static_assert(CountersBehindStoredParts());

// The record of `row` in its array, or null.
void* RemRecord(RemRecordKindId id, int row) {
  // The generic lambda keeps the type of each array, so array + row steps by the size of that
  // record. The row arrives as an int, which lets a negative one be refused here.
  auto at = [row](auto* array, int rows) -> void* {
    return array != nullptr && row >= 0 && row < rows ? array + row : nullptr;
  };
  switch (id) {
    case RemRecordKindId::unit: return at(ptrVtlRaUnitTableObjects, kMaxRemoteUnits);
    case RemRecordKindId::input: return at(ptrVtlRaInputTableObjects, kMaxRemoteInputs);
    case RemRecordKindId::output: return at(ptrVtlRaOutputTableObjects, kMaxRemoteOutputs);
    case RemRecordKindId::fcs: return at(ptrVtlRaFcsTableObjects, kMaxFcs);
    case RemRecordKindId::ugm: return at(ptrVtlRaUgmTableObjects, kMaxUgm);
    case RemRecordKindId::device: return at(ptrVtlRaDeviceTableObjects, kMaxDevices);
  }
  return nullptr;
}

int WriteRemRecord(DataFileWriter* file, RemRecordKindId id, int entityID, int row) {
  const RecordKind& kind = GetRemRecordKind(id);
  void* record = RemRecord(id, row);
  // A missing record is reported under the write function's name from the kind table, while
  // ReadRemRecord returns -1 without a report of its own.
  if (file == nullptr || record == nullptr) {
    HandleError(-1, "Header Write", "", kind.writeFunction);
    return -1;
  }
  return WriteRecordObject(file, kind, record, static_cast<uint32_t>(entityID), nullptr);
}

int ReadRemRecord(DataFileCursor* file, RemRecordKindId id, int entityID, int row) {
  void* record = RemRecord(id, row);
  if (file == nullptr || record == nullptr) return -1;
  ObjectContext where;
  where.entityID = entityID;
  where.row = row;
  return ReadRecordObject(file, GetRemRecordKind(id), record, where);
}

// ------------------------------------------------------------------ module kinds

// Everything in which the module kinds differ.
struct RemModuleKind {
  uint16_t first;
  uint16_t last;
  // With a base of b, identifier b + 3 belongs to file number 3.
  uint16_t base;           // the file number is the identifier minus this
  const char* fileFormat;  // "%s/rim%d.d"
  SegmentType type;        // segment two
  // These three counts go into the header of a new file through GetFileName and BuildRemFile. When
  // a file is read, the counts come from its own header instead.
  uint16_t segmentObjects;
  uint16_t analogObjects;
  uint16_t discreteObjects;
  // The address of the global pointer is kept, not its value, so the constant table also sees an
  // index that is attached after the program has started. The property arrays below are held in
  // the same way.
  IndexColumn** index;     // the table of the module's own rows
  bool numbered;           // rows keyed (identifier, n) for n = 1 to rows; else (identifier)
  uint16_t rows;
  RemRecordKindId record;
  PropertyList* analogList;
  PropertyList* discreteList;
  // Update-required counters of a row beyond the record's own, by property array.
  AnalogProperties** analogProperties[3];
  // A null slot means that the kind has no such array; IsModuleUpdateRequired passes over it.
  DiscreteProperties** discreteProperties[1];
};

// The order of the entries matters: the five Is...UpdateRequired functions pick their kind by
// position, 0 for rim up to 4 for mbi. The object counts must agree with the property lists, as
// with the 3 analog objects of ugm and the three entries of remUgmAnalogList.
const RemModuleKind kRemModuleKinds[] = {
    {kFirstRimEntity, kLastRimEntity, kRimEntityBase, "%s/rim%d.d", SegmentType::it_rim, 6, 1, 1, &ptrVtlRaInputIndex,
     true, kRimInputs, RemRecordKindId::input, &remInputAnalogList, &remInputDiscreteList,
     {&ptrVtlRaInputAnalogValueAP, nullptr, nullptr}, {&ptrVtlRaInputDigitalStateDP}},
    {kFirstRomEntity, kLastRomEntity, kRomEntityBase, "%s/rom%d.d", SegmentType::it_rom, 4, 0, 0, &ptrVtlRaOutputIndex,
     true, kRomOutputs, RemRecordKindId::output, &remOutputAnalogList, &remOutputDiscreteList,
     {nullptr, nullptr, nullptr}, {nullptr}},
    {kFirstFcsEntity, kLastFcsEntity, kFcsEntityBase, "%s/ccs%d.d", SegmentType::it_fcs, 1, 0, 1, &ptrVtlRaFcsIndex,
     false, 1, RemRecordKindId::fcs, &remFcsAnalogList, &remFcsDiscreteList, {nullptr, nullptr, nullptr},
     {&ptrVtlRaFcsFloatSensorStatusDP}},
    {kFirstUgmEntity, kLastUgmEntity, kUgmEntityBase, "%s/ugm%d.d", SegmentType::it_ugm, 1, 3, 1, &ptrVtlRaUgmIndex,
     false, 1, RemRecordKindId::ugm, &remUgmAnalogList, &remUgmDiscreteList,
     {&ptrVtlRaUgmCommonModeVoltageAP, &ptrVtlRaUgmDifferentialVoltageAP, &ptrVtlRaUgmReferenceErrorAP}, {nullptr}},
    {kFirstMbiEntity, kLastMbiEntity, kMbiEntityBase, "%s/mbi%d.d", SegmentType::it_mbi, 8, 0, 1, &ptrVtlRaDeviceIndex,
     true, kMbiDevices, RemRecordKindId::device, &remDeviceAnalogList, &remDeviceDiscreteList,
     {nullptr, nullptr, nullptr}, {&ptrVtlRaMbiDeviceComStatusDP}},
};

const RemModuleKind* KindOfEntity(int entityID) {
  for (const RemModuleKind& kind : kRemModuleKinds)
    if (entityID >= kind.first && entityID <= kind.last) return &kind;
  return nullptr;
}

// Null for a type that no module kind uses, including it_none, if the table has no such entry.
// ReadRemFileBytes then reads no module part.
const RemModuleKind* KindOfSegment(SegmentType type) {
  for (const RemModuleKind& kind : kRemModuleKinds)
    if (kind.type == type) return &kind;
  return nullptr;
}

uint16_t Find(IndexColumn* index, std::initializer_list<int> key) {
  if (index == nullptr) return kNoRow;
  // Unused key parts stay zero, so {entityID, 2} is searched as entityID, 2, 0. The array has
  // three places and n is not tested, so a caller may pass three values at most.
  uint16_t k[3] = {};
  int n = 0;
  for (int value : key) k[n++] = static_cast<uint16_t>(value);
  return EntityFind(index, k);
}

// The module's own row n (1-based; the single row of an unnumbered kind is 1).
uint16_t ModuleRow(const RemModuleKind& kind, int entityID, int n) {
  // Rows of an unnumbered kind are keyed by the identifier alone. Without the test of n in the
  // next line, each n would find the same single row.
  if (kind.numbered) return Find(*kind.index, {entityID, n});
  return n == 1 ? Find(*kind.index, {entityID}) : kNoRow;
}

uint16_t UnitRowOf(int entityID) { return Find(ptrVtlRaUnitIndex, {entityID}); }
uint16_t EntityRowOf(int entityID) { return Find(ptrEntPhysicalTableIndex, {entityID}); }

// Works on bytes so that one function serves records of any type. With a record size of 100 and a
// counter offset of 60, the counter of row 2 is at byte 260. A null array or a missing row gives
// 0, which callers take as no update requested. The upper limit of row is not tested, so the
// caller must pass a row that lies in the array.
uint16_t CounterAt(void* array, size_t recordSize, size_t counterOffset, int row) {
  if (array == nullptr || row < 0 || row == kNoRow) return 0;
  return ReadUpdateCounter(*reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(array) +
                                                               static_cast<size_t>(row) * recordSize + counterOffset));
}

uint16_t AnalogCounter(AnalogProperties* array, int row) {
  return CounterAt(array, sizeof(AnalogProperties), offsetof(AnalogProperties, usUpdateRequired), row);
}

uint16_t DiscreteCounter(DiscreteProperties* array, int row) {
  return CounterAt(array, sizeof(DiscreteProperties), offsetof(DiscreteProperties, usUpdateRequired), row);
}

bool RebootPending() {
  // A relaxed load is enough because only the flag itself is looked at; no other data is read on
  // the strength of it.
  return ptrCommonVolatileMemory != nullptr &&
         __atomic_load_n(&ptrCommonVolatileMemory->uiControllerResetRequired, __ATOMIC_RELAXED) ==
             kControllerResetRequest;
}

int RemFileExists(int entityID) {
  // While a controller reset is pending the answer is 1 without a look at the disk. A missing file
  // alone then causes no write, though a raised counter still does.
  if (RebootPending()) return 1;
  char name[kNameSize];
  GetFileName(entityID, name, sizeof name, nullptr);
  struct stat info;
  return stat(name, &info) == 0 ? 1 : 0;
}

// The test shared by the five kinds: the file is needed when it is missing
// or when a row of the module has a raised counter.
int IsModuleUpdateRequired(const RemModuleKind& kind, int entityID, const char* function) {
  // With a missing file the answer is settled here, but the loop still goes to the first row that
  // exists, so that an input module prints its message. The counters printed may then all be 0.
  bool needed = RemFileExists(entityID) == 0;
  const RecordKind& record = GetRemRecordKind(kind.record);
  for (int n = 1; n <= kind.rows; ++n) {
    const uint16_t row = ModuleRow(kind, entityID, n);
    if (row == kNoRow || RemRecord(kind.record, row) == nullptr) continue;
    // Passing row 0 gives the start of the array, from which CounterAt steps to the wanted row.
    // The test above has already shown that this row lies within the array.
    const uint16_t own = CounterAt(RemRecord(kind.record, 0), record.recordSize, record.counterOffset, row);
    uint16_t analog = 0, discrete = 0;
    // The first counter that is not zero is kept and later arrays are not read. Values of 0, 4 and
    // 7 in the three ugm arrays give 4.
    for (AnalogProperties** array : kind.analogProperties)
      if (array != nullptr && analog == 0) analog = AnalogCounter(*array, row);
    for (DiscreteProperties** array : kind.discreteProperties)
      if (array != nullptr && discrete == 0) discrete = DiscreteCounter(*array, row);
    if (!needed) needed = own != 0 || analog != 0 || discrete != 0;
    if (needed) {
      if (kind.record == RemRecordKindId::input)
        ConsolePrintf("%s Rim Update required, entity %d, input %d, I %d, AP %d, DP %d\n\r", function, entityID, n, own,
                      analog, discrete);
      break;
    }
  }
  return needed ? 1 : 0;
}


// The module's own rows with their property objects.
int WriteModulePart(DataFileWriter* file, const RemModuleKind& kind, int entityID) {
  // Refers to the header inside the writer, so segment two must have been set before this call, as
  // BuildRemFile does.
  const SegmentSpec* segment = &file->Header().segmentTwo;
  int result = 0;
  for (int n = 1; n <= kind.rows; ++n) {
    const uint16_t row = ModuleRow(kind, entityID, n);
    if (row == kNoRow) continue;
    // A failure is remembered and the remaining rows are still written. The order of record,
    // analog and discrete objects must stay the same as in ReadModulePart, which reads them one
    // after another through a single cursor.
    if (WriteRemRecord(file, kind.record, entityID, row) != 0) result = -1;
    if (WriteAnalogPropertyObjects(file, segment, kind.analogList, row) != 0) result = -1;
    if (WriteDiscretePropertyObjects(file, segment, kind.discreteList, row) != 0) result = -1;
  }
  return result;
}

int ReadModulePart(DataFileCursor* file, const RemModuleKind& kind, const SegmentSpec& segment, int entityID) {
  // Rows past the kind's own are never created.
  const int rows = kind.numbered ? (segment.segmentObjects < kind.rows ? segment.segmentObjects : kind.rows) : 1;
  // A numbered kind reads as many rows as the file states, up to its own limit: a stored count of
  // 4 with a limit of 6 reads rows 1 to 4. An unnumbered kind ignores the stored count and reads
  // its one row.
  for (int n = 1; n <= rows; ++n) {
    const uint16_t row = ModuleRow(kind, entityID, n);
    if (row == kNoRow) continue;
    // Reading stops at the first failure, unlike writing, because the objects that follow are
    // taken from the same cursor.
    if (ReadRemRecord(file, kind.record, entityID, row) != 0) return -1;
    if (ReadAnalogPropertyObjects(file, &segment, kind.analogList, row) != 0) return -1;
    if (ReadDiscretePropertyObjects(file, &segment, kind.discreteList, row) != 0) return -1;
    // Comes last for the row, when its record and its property objects have been loaded.
    if (kind.record == RemRecordKindId::input) ApplyRimInputMode(row);
  }
  return 0;
}

}  // namespace

// No range test is made, so id must be one of the enum's record kinds.
const RecordKind& GetRemRecordKind(RemRecordKindId id) { return kRemKinds[static_cast<size_t>(id)]; }

// ------------------------------------------------------------------ lists

void InitRemUnitPropertyLists() {
  // The array pointers are taken as they are at the time of the call. The property arrays must
  // therefore be attached before this runs, and the same holds for the other Init functions. The
  // three analog entries match the count of 3 that BuildRemFile sets for segment one.
  FillPropertyList(&remUnitAnalogList, {{"RemUnitTemperatureAP", ptrVtlRaUnitTemperatureAP},
                                {"RemUnitAcVoltageAP", ptrVtlRaUnitAcVoltageAP},
                                {"RemUnitHumidityAP", ptrVtlRaUnitHumidityAP}});
  FillPropertyList(&remUnitDiscreteList, {});
}

void InitRemInputPropertyLists() {
  FillPropertyList(&remInputAnalogList, {{"RemInputAnalogValueAP", ptrVtlRaInputAnalogValueAP}});
  FillPropertyList(&remInputDiscreteList, {{"RemInputDigitalStateDP", ptrVtlRaInputDigitalStateDP}});
}

void InitRemOutputPropertyLists() {
  // Empty lists agree with the 0 analog and 0 discrete objects of the rom entry in
  // kRemModuleKinds.
  FillPropertyList(&remOutputAnalogList, {});
  FillPropertyList(&remOutputDiscreteList, {});
}

void InitRemFcsPropertyLists() {
  FillPropertyList(&remFcsAnalogList, {});
  FillPropertyList(&remFcsDiscreteList, {{"FcsFloatSensorStatusDP", ptrVtlRaFcsFloatSensorStatusDP}});
}

void InitRemUgmPropertyLists() {
  FillPropertyList(&remUgmAnalogList, {{"RemUgmCommonModeVoltageAP", ptrVtlRaUgmCommonModeVoltageAP},
                               {"ReWriteStringDatamUgmDifferentialVoltageAP", ptrVtlRaUgmDifferentialVoltageAP},
                               {"RemptrVtlRaUgmReferenceErrorAP", ptrVtlRaUgmReferenceErrorAP}});
  // The monitor's trouble alarm property is not stored.
  FillPropertyList(&remUgmDiscreteList, {});
}

void InitRemMbiPropertyLists() {
  FillPropertyList(&remDeviceAnalogList, {});
  FillPropertyList(&remDeviceDiscreteList, {{"MbiDeviceComStatusDP", ptrVtlRaMbiDeviceComStatusDP}});
}

// ------------------------------------------------------------------ names and tests

int GetFileName(int entityID, char* fileName, size_t size, SegmentSpec* segment) {
  const std::string directory = DevicePath(kDataDirectory);
  const RemModuleKind* kind = KindOfEntity(entityID);
  if (kind != nullptr) {
    snprintf(fileName, size, kind->fileFormat, directory.c_str(), entityID - kind->base);
  } else {
    // An identifier outside the five ranges still gets a name and the return value is still 0, so
    // a caller cannot tell from the result that the kind is unknown. The segment type it_none
    // shows it.
    snprintf(fileName, size, "%s/unknown%d.d", directory.c_str(), entityID);
  }
  // Callers that need only the name pass null. The segment's length is not set here.
  if (segment != nullptr) {
    segment->type = kind ? kind->type : SegmentType::it_none;
    segment->segmentObjects = kind ? kind->segmentObjects : 0;
    segment->analogObjects = kind ? kind->analogObjects : 0;
    segment->discreteObjects = kind ? kind->discreteObjects : 0;
  }
  return 0;
}

// The five functions make the same test, and the kind follows from the identifier alone. Given the
// identifier of a rom module, this one looks for the rom file.
int DoesRIMfileExist(int entityID) { return RemFileExists(entityID); }
int DoesROMfileExist(int entityID) { return RemFileExists(entityID); }
int DoesCCSfileExist(int entityID) { return RemFileExists(entityID); }
int DoesUGMfileExist(int entityID) { return RemFileExists(entityID); }
int DoesMBIfileExist(int entityID) { return RemFileExists(entityID); }

// The unit row plays no part in this function or the four like it; the module's rows are found
// from the identifier. WriteAllRemFiles tests the unit's own counters itself.
int IsRimUpdateRequired(int entityID, int unitRow) {
  (void)unitRow;
  return IsModuleUpdateRequired(kRemModuleKinds[0], entityID, "IsRimUpdateRequired()");
}
int IsRomUpdateRequired(int entityID, int unitRow) {
  (void)unitRow;
  return IsModuleUpdateRequired(kRemModuleKinds[1], entityID, "IsRomUpdateRequired()");
}
int IsFcsUpdateRequired(int entityID, int unitRow) {
  (void)unitRow;
  return IsModuleUpdateRequired(kRemModuleKinds[2], entityID, "IsFcsUpdateRequired()");
}
int IsUgmUpdateRequired(int entityID, int unitRow) {
  (void)unitRow;
  return IsModuleUpdateRequired(kRemModuleKinds[3], entityID, "IsUgmUpdateRequired()");
}
int IsMbiUpdateRequired(int entityID, int unitRow) {
  (void)unitRow;
  return IsModuleUpdateRequired(kRemModuleKinds[4], entityID, "IsMbiUpdateRequired()");
}

// ------------------------------------------------------------------ record objects

int WriteUnitData(DataFileWriter* file, int entityID, int row) {
  return WriteRemRecord(file, RemRecordKindId::unit, entityID, row);
}
int WriteInputData(DataFileWriter* file, int entityID, int row) {
  return WriteRemRecord(file, RemRecordKindId::input, entityID, row);
}
int WriteOutputData(DataFileWriter* file, int entityID, int row) {
  return WriteRemRecord(file, RemRecordKindId::output, entityID, row);
}
int WriteDeviceData(DataFileWriter* file, int entityID, int row) {
  return WriteRemRecord(file, RemRecordKindId::device, entityID, row);
}

int WriteFcsData(DataFileWriter* file, int entityID) {
  const uint16_t row = Find(ptrVtlRaFcsIndex, {entityID});
  // A module without a row has nothing to store and counts as success. The writers above take the
  // row from the caller and fail if it has no record.
  return row == kNoRow ? 0 : WriteRemRecord(file, RemRecordKindId::fcs, entityID, row);
}

int WriteUgmData(DataFileWriter* file, int entityID) {
  const uint16_t row = Find(ptrVtlRaUgmIndex, {entityID});
  return row == kNoRow ? 0 : WriteRemRecord(file, RemRecordKindId::ugm, entityID, row);
}

int ReadUnitData(DataFileCursor* file, int entityID, int row) {
  return ReadRemRecord(file, RemRecordKindId::unit, entityID, row);
}
int ReadInputData(DataFileCursor* file, int entityID, int row) {
  return ReadRemRecord(file, RemRecordKindId::input, entityID, row);
}
int ReadOutputData(DataFileCursor* file, int entityID, int row) {
  return ReadRemRecord(file, RemRecordKindId::output, entityID, row);
}
// Unlike WriteFcsData and WriteUgmData, the two matching readers do not search for the row; the
// caller has to supply it.
int ReadFcsData(DataFileCursor* file, int entityID, int row) {
  return ReadRemRecord(file, RemRecordKindId::fcs, entityID, row);
}
int ReadUgmData(DataFileCursor* file, int entityID, int row) {
  return ReadRemRecord(file, RemRecordKindId::ugm, entityID, row);
}
int ReadDeviceData(DataFileCursor* file, int entityID, int row) {
  return ReadRemRecord(file, RemRecordKindId::device, entityID, row);
}

// ------------------------------------------------------------------ one module file

int BuildRemFile(int entityID, DataFileWriter* file) {
  InitDataFileAccess(0);
  if (file == nullptr) return -1;
  const uint16_t entityRow = EntityRowOf(entityID);
  const uint16_t unitRow = UnitRowOf(entityID);
  // The unit record is the one part a file cannot do without. The function leaves before any
  // segment is set.
  if (unitRow == kNoRow || RemRecord(RemRecordKindId::unit, unitRow) == nullptr) return -1;

  char name[kNameSize];
  SegmentSpec kind{};
  GetFileName(entityID, name, sizeof name, &kind);
  // One unit record with three analog objects and no discrete ones, as InitRemUnitPropertyLists
  // fills the lists.
  file->SetSegment(1, SegmentType::it_unit, 1, 3, 0);
  file->SetSegment(2, kind.type, kind.segmentObjects, kind.analogObjects, kind.discreteObjects);
  // Without a usable entity row the file is still built, with a length of 0 for segment three and
  // no entity objects.
  const bool hasEntity = entityRow != kNoRow && entityRow < kMaxEntities;
  if (hasEntity) {
    file->SetSegment(3, SegmentType::it_entity, 2, 0, 2);
  } else {
    file->Header().segmentThree.length = 0;
  }
  file->Header().segmentFour.length = 0;

  int result = 0;
  // A reference to the writer's own header, not a copy. The calls below hand its segments to the
  // property writers, so the segments must be set above this point.
  const DataFileHeader& header = file->Header();
  if (WriteUnitData(file, entityID, unitRow) != 0) result = -1;
  if (WriteAnalogPropertyObjects(file, &header.segmentOne, &remUnitAnalogList, unitRow) != 0) result = -1;
  if (WriteDiscretePropertyObjects(file, &header.segmentOne, &remUnitDiscreteList, unitRow) != 0) result = -1;
  // An identifier of no known kind gets a file with its unit and entity parts only.
  if (const RemModuleKind* module = KindOfEntity(entityID)) {
    if (WriteModulePart(file, *module, entityID) != 0) result = -1;
  }
  if (hasEntity) {
    if (WriteEntityData(file, entityID, entityRow) != 0) result = -1;
    for (const PropertyEntry& entry : entityDiscreteList.entry) {
      // The first null pointer ends the list, so entries behind a gap are not written.
      // ReadRemFileBytes ends its walk in the same way, which keeps the two in step.
      if (entry.propertyPointer == nullptr) break;
      if (WriteDiscreteProperty(file, &entry, entityRow) != 0) result = -1;
    }
  }
  return result;
}

int WriteRemFile(int entityID) {
  DataFileWriter file;
  // A module without a unit row leaves here, before a commit could touch its file.
  if (UnitRowOf(entityID) == kNoRow) return -1;
  int result = BuildRemFile(entityID, &file);
  char name[kNameSize];
  GetFileName(entityID, name, sizeof name, nullptr);
  CheckDirectory();
  if (file.CommitAndClearCounters(name, kRemFileMode) != 0) {
    HandleError(-1, "File Open", name, "WriteRemFile()");
    result = -1;
  }
  return result;
}

int ReadRemFileBytes(int entityID, std::span<const uint8_t> bytes, const char* fileName, bool* contentFault) {
  const char* function = "ReadRemFile()";
  InitDataFileAccess(0);
  // Stays true for a short file, a bad header or an object that fails, since these are faults of
  // the contents. It has an effect only if result ends up nonzero.
  bool fault = true;
  int result = -1;
  DataFileCursor cursor(bytes);
  DataFileHeader header{};
  uint16_t unitRow = kNoRow;
  // The tests run in this order so that a short or damaged file is turned away before CreateRem
  // makes any rows for it.
  if (bytes.size() < sizeof(DataFileHeader)) {
    HandleError(kShortRead, "Header Read", fileName, function);
  } else if (cursor.ReadHeader(&header, 0x7) != 0) {
    HandleError(-1, "Header Error Check", fileName, function);
  } else if ((unitRow = CreateRem(static_cast<uint16_t>(entityID))) == kNoRow) {
    HandleError(errno != 0 ? errno : -1, "Create", fileName, function);
    // A full or missing table is no fault of the file, so the caller must not retire it for this.
    fault = false;
  } else if (ReadUnitData(&cursor, entityID, unitRow) == 0 &&
             ReadAnalogPropertyObjects(&cursor, &header.segmentOne, &remUnitAnalogList, unitRow) == 0 &&
             ReadDiscretePropertyObjects(&cursor, &header.segmentOne, &remUnitDiscreteList, unitRow) == 0) {
    // The module part follows the kind the file says it holds.
    const RemModuleKind* module = KindOfSegment(header.segmentTwo.type);
    // A segment type without a module kind counts as success, and reading goes on with the entity.
    result = module != nullptr ? ReadModulePart(&cursor, *module, header.segmentTwo, entityID) : 0;
    if (result == 0) {
      const uint16_t key[1] = {static_cast<uint16_t>(entityID)};
      const uint16_t entityRow = ptrEntPhysicalTableIndex != nullptr
                                     ? EntityAdd(ptrEntPhysicalTableIndex, key, RowStatus::active)
                                     : kNoRow;
      // If the entity has no usable row, its part of the file is left unread and the result stays
      // 0.
      if (entityRow != kNoRow && entityRow < kMaxEntities) {
        result = ReadEntityData(&cursor, entityID, entityRow);
        for (const PropertyEntry& entry : entityDiscreteList.entry) {
          if (result != 0 || entry.propertyPointer == nullptr) break;
          result = ReadDiscreteProperty(&cursor, &entry, entityRow);
        }
      }
      // A counter left raised here would make WriteAllRemFiles write the file again on its next
      // pass.
      if (auto* unit = static_cast<VtlRaUnitTableDefinations*>(RemRecord(RemRecordKindId::unit, unitRow)))
        SetUpdateCounter(unit->usVtlRaUnitUpdateRequired, 0);
    }
  }
  if (contentFault != nullptr) *contentFault = result != 0 && fault;
  return result;
}

int ReadRemFile(int entityID) {
  char name[kNameSize];
  GetFileName(entityID, name, sizeof name, nullptr);
  // A missing file is normal: the module is not created from it.
  struct stat info;
  // Returns -1 without a report, because most identifiers of a range may have no module.
  if (stat(name, &info) != 0) return -1;
  std::vector<uint8_t> bytes;
  // A file that cannot be read leaves here and stays where it is. DeleteFile below is reached only
  // when the contents were read and found at fault.
  if (ReadWholeFile(name, &bytes, 0) != 0) return -1;
  bool contentFault = false;
  int result = ReadRemFileBytes(entityID, bytes, name, &contentFault);
  // Keep the rejected file as evidence; the records in memory replace it.
  if (contentFault) DeleteFile(name);
  return result;
}

// ------------------------------------------------------------------ every module

void ReadAllRemFiles() {
  InitDataFileAccess(0);
  // Tries every identifier of the five ranges. The results are ignored, so one bad or missing file
  // does not keep the other modules from loading.
  for (const RemModuleKind& kind : kRemModuleKinds)
    for (int entityID = kind.first; entityID <= kind.last; ++entityID) ReadRemFile(entityID);
  // Each index is sorted once, after the last file, instead of after every module that was added.
  for (IndexColumn* index : {ptrVtlRaUnitIndex, ptrVtlRaInputIndex, ptrVtlRaOutputIndex, ptrVtlRaUgmIndex,
                             ptrVtlRaFcsIndex, ptrVtlRaDeviceIndex})
    if (index != nullptr) SortUsingHash(index);
}

void WriteAllRemFiles() {
  static unsigned totalUpdates = 0;
  InitDataFileAccess(0);
  IndexColumn* index = ptrVtlRaUnitIndex;
  if (index == nullptr) return;
  const int capacity = index->usMaximumNumberOfRows;
  // The walk follows the logical order of the index. The count of steps ends it after capacity
  // rows even if the chain never returns kNoRow.
  uint16_t row = NextLogicalRow(index, -1);
  for (int walked = 0; walked < capacity && row != kNoRow; ++walked, row = NextLogicalRow(index, static_cast<int16_t>(row))) {
    // The cast gives a value from 0 to 65535: a key held as the signed 16-bit number -25536 comes
    // out as 40000. Without it such an identifier would miss the range tests below.
    const int entityID = static_cast<uint16_t>(IndexRowAt(index, row)->sRowIndex[0]);
    if (entityID == 0) continue;
    const uint16_t entityRow = EntityRowOf(entityID);
    // A unit without an entity row is passed over here, although BuildRemFile could build a file
    // without the entity part.
    if (entityRow == kNoRow || entityRow >= kMaxEntities) continue;
    bool needed = false;
    if (ptrEntityPhyObjects != nullptr)
      needed = needed || ReadUpdateCounter(ptrEntityPhyObjects[entityRow].usEntPhysicalUpdateRequired) != 0;
    if (ptrVtlEntityStatusTableObjects != nullptr)
      needed = needed ||
               ReadUpdateCounter(ptrVtlEntityStatusTableObjects[entityRow].usVtlEntityStatusUpdateRequired) != 0;
    if (auto* unit = static_cast<VtlRaUnitTableDefinations*>(RemRecord(RemRecordKindId::unit, row)))
      needed = needed || ReadUpdateCounter(unit->usVtlRaUnitUpdateRequired) != 0;
    for (AnalogProperties* array : {ptrVtlRaUnitTemperatureAP, ptrVtlRaUnitAcVoltageAP, ptrVtlRaUnitHumidityAP})
      needed = needed || AnalogCounter(array, row) != 0;
    // The counters in memory are tested first. The module test, which also looks for the file on
    // disk, is made only when none of them is raised.
    if (!needed) {
      if (entityID >= kFirstRimEntity && entityID <= kLastRimEntity) needed = IsRimUpdateRequired(entityID, row);
      else if (entityID >= kFirstRomEntity && entityID <= kLastRomEntity) needed = IsRomUpdateRequired(entityID, row);
      else if (entityID >= kFirstFcsEntity && entityID <= kLastFcsEntity) needed = IsFcsUpdateRequired(entityID, row);
      else if (entityID >= kFirstUgmEntity && entityID <= kLastUgmEntity) needed = IsUgmUpdateRequired(entityID, row);
      else if (entityID >= kFirstMbiEntity && entityID <= kLastMbiEntity) needed = IsMbiUpdateRequired(entityID, row);
    }
    if (!needed) continue;
    // The counters seen are cleared by the commit itself; a failed write is retried next pass.
    WriteRemFile(entityID);
    // Counts attempts, not successes, since the result of WriteRemFile is not looked at.
    ++totalUpdates;
    ConsolePrintf("WriteAllRemFiles() Update entityId %d file, total updates %u\n\r", entityID, totalUpdates);
  }
}

void DeleteRequiredRemFiles() {
  const char* function = "DeleteRequiredRemFiles()";
  static unsigned deletes = 0;
  IndexColumn* index = ptrVtlRaUnitIndex;
  if (index == nullptr || ptrVtlRaUnitTableObjects == nullptr) return;
  // The same row number is used in the index and in the unit array, so the smaller of the two
  // sizes is the limit.
  const int rows = index->usMaximumNumberOfRows < kMaxRemoteUnits ? index->usMaximumNumberOfRows : kMaxRemoteUnits;
  // Goes by position and not by logical order, so that removing a row in DeleteRem does not change
  // which row comes next.
  for (int row = 0; row < rows; ++row) {
    const IndexRow* indexRow = IndexRowAt(index, row);
    VtlRaUnitTableDefinations& unit = ptrVtlRaUnitTableObjects[row];
    if (indexRow->eRowStatus != RowStatus::active || ReadUpdateCounter(unit.usVtlRaUnitDeleteRequired) == 0)
      continue;
    // The request is cleared before it is carried out. A row with identifier 0 is therefore
    // reported once for a request and not on every pass.
    SetUpdateCounter(unit.usVtlRaUnitDeleteRequired, 0);
    unit.usVtlRaUnitInitialized = 0;
    // Taken before DeleteRem, because the index row may no longer hold the identifier after it,
    // and the file name still needs it.
    const int entityID = static_cast<uint16_t>(indexRow->sRowIndex[0]);
    if (entityID == 0) {
      HandleError(-1, "Delete REM", "entityID = 0", function);
      continue;
    }
    DeleteRem(static_cast<uint16_t>(entityID));
    char name[kNameSize];
    GetFileName(entityID, name, sizeof name, nullptr);
    // A file left in place would make ReadAllRemFiles create the module again when it next runs.
    DeleteFile(name);
    ++deletes;
    ConsolePrintf("%s Del entityId %d '%s', deletes %u\n\r", function, entityID, name, deletes);
    // The queue takes at most kLogTextMax characters of the line.
    std::string line = "GN5main,Delete entity " + std::to_string(entityID) + ", file '" + name + "'";
    // The size test matters because resize would otherwise lengthen a short line with null
    // characters.
    if (line.size() > static_cast<size_t>(kLogTextMax)) line.resize(kLogTextMax);
    LogDebug(line.c_str());
  }
}
