/*
 * Exercises the files that hold one remote module each, from building and saving them to reading
 * them into an empty store. The fixture gives each test a temporary directory and new shared
 * memory, and Find turns a module number and row number into a table row, since rows may change
 * over a restart. Update counters tie the tests together: a raised counter or an absent file makes
 * WriteAllRemFiles write, and only a successful commit clears what was saved. The later tests feed
 * in damaged, overlong and cut files and check which records change and whether the file is
 * retired to the backups.
 */
#include <fcntl.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "CommonMemory.h"
#include "DataFileObjects.h"
#include "DataFileTestSupport.h"
#include "DevicePath.h"
#include "EntityTable.h"
#include "Logging.h"
#include "RemoteFiles.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "TemporaryRoot.h"

namespace {

using namespace datafile_test;

uint16_t Find(IndexColumn* index, std::initializer_list<uint16_t> key) {
  // The key has room for three parts and is padded with zeros, so callers may pass one part for a
  // module or two for a row within it, but never more than three. A key without a row comes back
  // as kNoRow, which must not be used as an array index.
  uint16_t k[3] = {};
  int n = 0;
  for (uint16_t v : key) k[n++] = v;
  return EntityFind(index, k);
}

std::vector<std::string> DebugLines() {
  std::vector<std::string> lines;
  // With flags of 0 msgget only opens an existing queue; if there is none the id is -1 and the
  // list stays empty. Receiving takes the messages off the queue, so a second call returns only
  // what was posted since the first.
  int id = msgget(kDebugQueueKey, 0);
  EventMsg msg;
  while (id >= 0 && ReceiveLogMessage(id, &msg) >= 0) lines.push_back(msg.msgText);
  return lines;
}

constexpr uint16_t kRom = 122;

// The order of the set-up matters. The device root comes first because the paths are resolved
// under it, and InitDataFileAccess comes after the shared memory because the property lists it
// builds hold pointers into those tables.
class RemoteFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temporaryRoot_.MakeDeviceRoot("gn5-remfiles", {"/home/admin"});
    CheckDirectory();
    CreateAllSharedMemory();
    InitLogQueues("test");
    InitDataFileAccess(1);
  }
  void TearDown() override {
    // The file calls and the fault step are shared by the whole process. They are reset here, not
    // only in the test body, so that a test ended early by a fatal assertion does not make the
    // saves of the next one fail.
    SetDataFileIo(nullptr);
    Fault::step = nullptr;
    DetachAllSharedMemory(1);
    temporaryRoot_.Remove();
  }
  // A restart: the store is made again, empty; the files stay.
  void FreshStore() {
    // InitDataFileAccess has to run again, because the property lists would otherwise keep
    // pointing into the detached memory. References and rows taken before this call are no longer
    // valid after it.
    DetachAllSharedMemory(1);
    CreateAllSharedMemory();
    InitDataFileAccess(1);
  }
  std::string DataPath(const std::string& name) { return DevicePath("/home/admin/data/" + name); }
  std::string BackupPath(const std::string& name) { return DevicePath("/home/admin/data/backup/" + name); }
  std::string FileOf(int entityID) {
    char name[512];
    GetFileName(entityID, name, sizeof name, nullptr);
    return name;
  }
  uint16_t Create(uint16_t entityID) {
    uint16_t row = kNoRow;
    ConsoleOutput([&] { row = CreateRem(entityID); });
    return row;
  }
  std::vector<uint8_t> Golden(const char* name) {
    // The script writes its files below the test's own root, so python3 must be on the path. A
    // failing script is reported here, before the comparison of its output can confuse matters.
    std::string command = std::string("python3 ") + GN5_SOURCE_DIR +
                          "/tests/data/golden/make_remote_group_golden.py " + root_;
    EXPECT_EQ(system(command.c_str()), 0);
    return ReadBytes(root_ + "/" + name);
  }
  // Module 122 with the values the independent writer uses (every row 0).
  void SetGoldenRom() {
    ASSERT_EQ(Create(kRom), 0);
    VtlRaUnitTableDefinations& unit = ptrVtlRaUnitTableObjects[0];
    // Only the stored part is cleared. The bytes behind it hold run-time values that do not go
    // into the file, and they are left as the creator made them.
    memset(&unit, 0, kVtlRaUnitStoredBytes);
    unit.usVtlRaUnitInitialized = kVtlRaUnitMarker;
    unit.usVtlRaUnitControl = 1;
    unit.ispare[0] = 7;
    for (uint16_t n = 1; n <= 4; ++n) {
      // Rows follow the output numbers, so output 1 is row 0 and output 4 is row 3. Text, mode and
      // requested state differ between neighbours (modes 0 to 3, states 1, 2, 1, 2), which would
      // expose outputs written or read in the wrong order.
      const uint16_t row = Find(ptrVtlRaOutputIndex, {kRom, n});
      ASSERT_EQ(row, n - 1);
      VtlRaOutputTableDefinations& out = ptrVtlRaOutputTableObjects[row];
      memset(&out, 0, kVtlRaOutputStoredBytes);
      out.usVtlRaOutputType = 1;
      out.uiVtlRaOutputMode = n - 1u;
      snprintf(out.cVtlRaOutputText, sizeof out.cVtlRaOutputText, "Breaker %d", n);
      SetText(out.cVtlRaOutputState1Text, "Open");
      SetText(out.cVtlRaOutputState2Text, "Closed");
      out.usVtlRaOutputRequestedState = n % 2 ? 1 : 2;
    }
    ASSERT_EQ(Find(ptrEntPhysicalTableIndex, {kRom}), 0);
    EntityPhyDefinations& e = ptrEntityPhyObjects[0];
    // The entity record is stored whole, so all of it is cleared, unlike the records above that
    // have a run-time part.
    memset(&e, 0, sizeof e);
    e.usEntityPhysicalInitialized = kEntityPhysicalMarker;
    e.usEntPhysicalIndex = kRom;
    SetText(e.entPhysicalDescr, "Remote Output Monitor");
    e.entPhysicalContainedIn = 1;
    e.entPhysicalClass = 9;
    e.entPhysicalParentRelPos = 2;
    SetText(e.entPhysicalName, "ROM 2");
    SetText(e.entPhysicalSoftwareRev, " ");
    SetText(e.entPhysicalSerialNumber, "SN-0042");
    SetText(e.entPhysicalMfgName, "Vantrel");
    SetText(e.entPhysicalModelName, "VTL-ROM-1");
    SetText(e.entPhysicalAlias, "Relay panel, east");
    SetText(e.entPhysicalAssetID, " ");
    e.entPhysicalIsFRU = 1;
    e.userSetAlias = 1;
    e.usEntPhysicalUpdateRequired = 4;  // carried as 0
    VtlEntityStatusTableDefinations& status = ptrVtlEntityStatusTableObjects[0];
    memset(&status, 0, kVtlEntityStatusStoredBytes);
    status.usVtlEntityStatusInitialized = kVtlEntityStatusMarker;
    SetAnalog(&ptrVtlRaUnitTemperatureAP[0], 50, refKey::refRemUnit, {10, 15, 40, 50}, 2, "Temperature");
    // All 80 bytes of this property are zero, which stands for a property the module does not
    // have. It still takes its place in the file as an object, so the objects behind it keep their
    // offsets.
    memset(reinterpret_cast<uint8_t*>(&ptrVtlRaUnitAcVoltageAP[0]), 0, 80);
    SetAnalog(&ptrVtlRaUnitHumidityAP[0], 52, refKey::refRemUnit, {5, 20, 70, 85}, 3, "Humidity");
    SetDiscrete(&ptrVtlEntityComStatusDP[0], 48, refKey::refEntStat, 3, "ROM Communications", 30);
    SetDiscrete(&ptrVtlEntityCompositeStatusDP[0], 50, refKey::refEntStat, 2, "ROM Composite Alarm", 0);
  }
  std::vector<uint8_t> Built(int entityID) {
    DataFileWriter writer;
    EXPECT_EQ(BuildRemFile(entityID, &writer), 0);
    // This file is never committed, so the claims on the update counters are given up before the
    // bytes are handed out.
    writer.DropClaims();
    return writer.Bytes();
  }

  TemporaryRoot temporaryRoot_;
  std::string root_;
};

// ---------------------------------------------------------------- lists and names

TEST_F(RemoteFilesTest, InitDataFileAccessBuildsTheModuleLists) {
  struct Entry {
    const PropertyList* list;
    int index;
    const char* label;
    const void* array;
  };
  // Object identifiers count from 1 while the entries count from 0, so the humidity property at
  // index 2 has identifier 3. The labels also serve as object names in the files, so their
  // spelling is part of the format and is compared exactly as it stands.
  const Entry entries[] = {
      {&remUnitAnalogList, 0, "RemUnitTemperatureAP", ptrVtlRaUnitTemperatureAP},
      {&remUnitAnalogList, 1, "RemUnitAcVoltageAP", ptrVtlRaUnitAcVoltageAP},
      {&remUnitAnalogList, 2, "RemUnitHumidityAP", ptrVtlRaUnitHumidityAP},
      {&remInputAnalogList, 0, "RemInputAnalogValueAP", ptrVtlRaInputAnalogValueAP},
      {&remInputDiscreteList, 0, "RemInputDigitalStateDP", ptrVtlRaInputDigitalStateDP},
      {&remFcsDiscreteList, 0, "FcsFloatSensorStatusDP", ptrVtlRaFcsFloatSensorStatusDP},
      {&remUgmAnalogList, 0, "RemUgmCommonModeVoltageAP", ptrVtlRaUgmCommonModeVoltageAP},
      {&remUgmAnalogList, 1, "ReWriteStringDatamUgmDifferenti", ptrVtlRaUgmDifferentialVoltageAP},
      {&remUgmAnalogList, 2, "RemptrVtlRaUgmReferenceErrorAP", ptrVtlRaUgmReferenceErrorAP},
      {&remDeviceDiscreteList, 0, "MbiDeviceComStatusDP", ptrVtlRaMbiDeviceComStatusDP},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.label);
    const PropertyEntry& entry = e.list->entry[e.index];
    EXPECT_STREQ(entry.label, e.label);
    EXPECT_EQ(entry.objectId, static_cast<uint32_t>(e.index + 1));
    EXPECT_EQ(entry.propertyPointer, e.array);
    EXPECT_EQ(e.list->length, kPropertyListLength);
    EXPECT_EQ(e.list->version, kPropertyListVersion);
  }
  // A null pointer in the first entry means the list has no properties. In the same way the null
  // in entry 3 of the unit list shows that it ends after its three analog properties.
  for (const PropertyList* empty : {&remUnitDiscreteList, &remOutputAnalogList, &remOutputDiscreteList,
                                    &remFcsAnalogList, &remUgmDiscreteList, &remDeviceAnalogList})
    EXPECT_EQ(empty->entry[0].propertyPointer, nullptr);
  EXPECT_EQ(remUnitAnalogList.entry[3].propertyPointer, nullptr);
}

TEST_F(RemoteFilesTest, FileNamesAndSegmentsByIdentifier) {
  struct Case {
    int entityID;
    const char* name;
    SegmentType type;
    uint16_t objects, analogs, discretes;
  };
  // The first and last module of each range are tested, along with a number just outside two of
  // them. GetFileName returns 0 even for an unknown module and still makes up a name, such as
  // unknown119.d, so a caller has to look for it_none instead of relying on the result.
  const Case cases[] = {
      {111, "rim1.d", SegmentType::it_rim, 6, 1, 1},   {118, "rim8.d", SegmentType::it_rim, 6, 1, 1},
      {121, "rom1.d", SegmentType::it_rom, 4, 0, 0},   {128, "rom8.d", SegmentType::it_rom, 4, 0, 0},
      {131, "ccs1.d", SegmentType::it_fcs, 1, 0, 1},   {136, "ccs6.d", SegmentType::it_fcs, 1, 0, 1},
      {141, "ugm1.d", SegmentType::it_ugm, 1, 3, 1},   {146, "ugm6.d", SegmentType::it_ugm, 1, 3, 1},
      {151, "mbi1.d", SegmentType::it_mbi, 8, 0, 1},   {154, "mbi4.d", SegmentType::it_mbi, 8, 0, 1},
      {119, "unknown119.d", SegmentType::it_none, 0, 0, 0}, {155, "unknown155.d", SegmentType::it_none, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entityID);
    char name[512];
    SegmentSpec segment{};
    EXPECT_EQ(GetFileName(c.entityID, name, sizeof name, &segment), 0);
    EXPECT_EQ(std::string(name), DataPath(c.name));
    EXPECT_EQ(segment.type, c.type);
    EXPECT_EQ(segment.segmentObjects, c.objects);
    EXPECT_EQ(segment.analogObjects, c.analogs);
    EXPECT_EQ(segment.discreteObjects, c.discretes);
  }
}

// ---------------------------------------------------------------- writing

TEST_F(RemoteFilesTest, EachKindIsWrittenWithEveryRowAtItsSize) {
  struct Case {
    uint16_t entityID;
    size_t size;
    FileObjectType record;
    int records;
  };
  // For an output module the size adds up as 160 for the file header, 108 for the unit, 3 x 140
  // for its analog properties, 4 x 220 for the outputs, 548 for the entity, 108 for its status and
  // 2 x 288 for its discrete properties, which makes 2800.
  const Case cases[] = {
      {111, 6048, FileObjectType::fot_inputData, 6}, {121, 2800, FileObjectType::fot_outputData, 4},
      {131, 2316, FileObjectType::fot_fcsData, 1},   {141, 2448, FileObjectType::fot_ugmData, 1},
      {151, 5984, FileObjectType::fot_deviceData, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entityID);
    ASSERT_NE(Create(c.entityID), kNoRow);
    ConsoleOutput([&] { EXPECT_EQ(WriteRemFile(c.entityID), 0); });
    std::vector<uint8_t> bytes = ReadBytes(FileOf(c.entityID));
    EXPECT_EQ(bytes.size(), c.size);
    DataFileHeader header;
    std::vector<ObjectSeen> objects = ObjectsOf(bytes, &header);
    ASSERT_GE(objects.size(), 4u);
    EXPECT_EQ(objects[0].type, FileObjectType::fot_unitData);
    EXPECT_EQ(objects[0].name, "Remote Unit Data");
    EXPECT_EQ(objects[0].id, c.entityID);
    int records = 0;
    for (const ObjectSeen& o : objects)
      if (o.type == c.record) {
        ++records;
        // Each row's object carries the module number, not the row number. Four outputs of module
        // 122 all have identifier 122, so only their order in the file tells them apart.
        EXPECT_EQ(o.id, c.entityID);
      }
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(objects.back().name, "EntityCompositeStatusDP");
    EXPECT_EQ(header.segmentThree.type, SegmentType::it_entity);
    EXPECT_EQ(header.segmentFour.length, 0u);
    EXPECT_EQ(header.segmentFive.length, 24u);
  }
}

TEST_F(RemoteFilesTest, AnOutputModuleFileHoldsItsObjectsInOrder) {
  ASSERT_NE(Create(kRom), kNoRow);
  ConsoleOutput([&] { ASSERT_EQ(WriteRemFile(kRom), 0); });
  std::vector<uint8_t> bytes = ReadBytes(DataPath("rom2.d"));
  ASSERT_EQ(bytes.size(), 2800u);
  const std::vector<ObjectSeen> objects = ObjectsOf(bytes);
  // The order is part of the format: unit, unit properties, rows, entity, status, then the
  // entity's properties. It also decides how much is restored when reading stops at a damaged
  // object.
  const std::vector<std::pair<FileObjectType, std::string>> expected = {
      {FileObjectType::fot_unitData, "Remote Unit Data"},  {FileObjectType::analogData, "RemUnitTemperatureAP"},
      {FileObjectType::analogData, "RemUnitAcVoltageAP"},  {FileObjectType::analogData, "RemUnitHumidityAP"},
      {FileObjectType::fot_outputData, "Output Data"},     {FileObjectType::fot_outputData, "Output Data"},
      {FileObjectType::fot_outputData, "Output Data"},     {FileObjectType::fot_outputData, "Output Data"},
      {FileObjectType::fot_entityData, "Entity Data"},     {FileObjectType::fot_entityStatus, "Entity Status"},
      {FileObjectType::discreteData, "EntityComStatusDP"}, {FileObjectType::discreteData, "EntityCompositeStatusDP"},
  };
  ASSERT_EQ(objects.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(objects[i].type, expected[i].first) << i;
    EXPECT_EQ(objects[i].name, expected[i].second) << i;
  }
}

TEST_F(RemoteFilesTest, NothingIsWrittenWithoutAUnitRow) {
  // No module was created, so there is no unit row to build from. The call must fail before it
  // touches the disk and not leave an empty or partial file.
  ConsoleOutput([&] { EXPECT_EQ(WriteRemFile(kRom), -1); });
  EXPECT_FALSE(Exists(DataPath("rom2.d")));
}

// ---------------------------------------------------------------- golden file

TEST_F(RemoteFilesTest, GoldenOutputModuleFileFromAnIndependentWriter) {
  const std::vector<uint8_t> golden = Golden("rom2.d");
  ASSERT_EQ(golden.size(), 2800u);

  // The C++ writer's output for the same records is the same file.
  SetGoldenRom();
  // Built leaves the disk alone, so the comparison covers the building of the file apart from the
  // saving.
  std::vector<uint8_t> written = Built(kRom);
  ASSERT_EQ(written.size(), golden.size());
  for (size_t i = 0; i < golden.size(); ++i) ASSERT_EQ(written[i], golden[i]) << "byte " << i;

  // Read into an empty store it makes the module with those records.
  FreshStore();
  WriteBytes(DataPath("rom2.d"), golden);
  // Nothing calls Create after the restart; the reader has to make the module's rows itself before
  // it fills them.
  ConsoleOutput([&] { ASSERT_EQ(ReadRemFile(kRom), 0); });
  const uint16_t unitRow = Find(ptrVtlRaUnitIndex, {kRom});
  ASSERT_EQ(unitRow, 0);
  EXPECT_EQ(ptrVtlRaUnitTableObjects[unitRow].ispare[0], 7);
  EXPECT_EQ(ptrVtlRaUnitTableObjects[unitRow].usVtlRaUnitUpdateRequired, 0);
  for (uint16_t n = 1; n <= 4; ++n) {
    const VtlRaOutputTableDefinations& out = ptrVtlRaOutputTableObjects[Find(ptrVtlRaOutputIndex, {kRom, n})];
    EXPECT_EQ(std::string(out.cVtlRaOutputText), "Breaker " + std::to_string(n));
    EXPECT_STREQ(out.cVtlRaOutputState2Text, "Closed");
    EXPECT_EQ(out.usVtlRaOutputRequestedState, n % 2 ? 1 : 2);
    EXPECT_EQ(out.uiVtlRaOutputMode, n - 1u);
  }
  const EntityPhyDefinations& entity = ptrEntityPhyObjects[Find(ptrEntPhysicalTableIndex, {kRom})];
  EXPECT_STREQ(entity.entPhysicalAlias, "Relay panel, east");
  EXPECT_STREQ(entity.entPhysicalSerialNumber, "SN-0042");
  EXPECT_EQ(entity.usEntPhysicalUpdateRequired, 0);
  EXPECT_EQ(ptrVtlRaUnitHumidityAP[unitRow].intHIHI, 85);
  EXPECT_EQ(ptrVtlRaUnitHumidityAP[unitRow].intDeadband, 3);
  EXPECT_EQ(ptrVtlEntityComStatusDP[0].uiAlarmDelayTime, 30u);
  // A property the module never had stays uninitialised.
  EXPECT_NE(ptrVtlRaUnitAcVoltageAP[unitRow].usInitialized, kAnalogPropertiesInitialized);

  // Written again from what was read, it is the same file.
  written = Built(kRom);
  // Writing what was just read closes the circle: a field that the reader dropped or changed would
  // show up here even if none of the checks above looks at it.
  ASSERT_EQ(written.size(), golden.size());
  for (size_t i = 0; i < golden.size(); ++i) ASSERT_EQ(written[i], golden[i]) << "byte " << i;
}

// ---------------------------------------------------------------- round trip

TEST_F(RemoteFilesTest, EveryKindSurvivesARestart) {
  const uint16_t modules[] = {111, 121, 131, 141, 151};
  for (uint16_t e : modules) ASSERT_NE(Create(e), kNoRow);
  // Settings an operator changes.
  const uint16_t input2 = Find(ptrVtlRaInputIndex, {111, 2});
  ptrVtlRaInputTableObjects[input2].usVtlRaInputMode = static_cast<uint16_t>(InputMode::analog);
  SetText(ptrVtlRaInputTableObjects[input2].cVtlRaInputText, "Room temperature");
  // Changing the mode field alone does not switch the alarms, so the mode is applied here. After
  // the restart the reader has to do this by itself, which the end of the test checks.
  ConsoleOutput([&] { ApplyRimInputMode(input2); });
  ptrVtlRaInputAnalogValueAP[input2].intHI = 321;
  SetText(ptrVtlRaOutputTableObjects[Find(ptrVtlRaOutputIndex, {121, 3})].cVtlRaOutputText, "Fan relay");
  ptrVtlRaFcsTableObjects[Find(ptrVtlRaFcsIndex, {131})].ucVtlRaFcsDischargeCurrentPolarity = 2;
  ptrVtlRaUgmTableObjects[Find(ptrVtlRaUgmIndex, {141})].iSpare[3] = 99;
  ptrVtlRaUgmReferenceErrorAP[Find(ptrVtlRaUgmIndex, {141})].intLO = -77;
  SetText(ptrVtlRaDeviceTableObjects[Find(ptrVtlRaDeviceIndex, {151, 5})].cVtlRaDeviceName, "Pack five");
  ptrVtlRaUnitTableObjects[Find(ptrVtlRaUnitIndex, {131})].usVtlRaUnitControl = 2;
  SetText(ptrEntityPhyObjects[Find(ptrEntPhysicalTableIndex, {151})].entPhysicalAlias, "Cabinet B");
  // The edits above raise no counter of their own. This pass saves them because the modules are
  // new and none of them has a file yet.
  ConsoleOutput([] { WriteAllRemFiles(); });

  // What each module stored, by key.
  struct Stored {
    std::vector<std::vector<uint8_t>> records;
  };
  // Rows are found again by key at each call, because a module may sit in another row after the
  // restart. The unit row also indexes the unit's three properties, and the entity row its status
  // and communication property. Property records are compared from byte 4 and without their tail.
  auto snapshot = [&](uint16_t e) {
    Stored s;
    const uint16_t unit = Find(ptrVtlRaUnitIndex, {e});
    s.records.push_back(BytesOf(ptrVtlRaUnitTableObjects[unit], 0, kVtlRaUnitStoredBytes));
    for (AnalogProperties* a : {ptrVtlRaUnitTemperatureAP, ptrVtlRaUnitAcVoltageAP, ptrVtlRaUnitHumidityAP})
      s.records.push_back(BytesOf(a[unit], 4, 64));
    const uint16_t entity = Find(ptrEntPhysicalTableIndex, {e});
    s.records.push_back(BytesOf(ptrEntityPhyObjects[entity]));
    s.records.push_back(BytesOf(ptrVtlEntityStatusTableObjects[entity], 0, kVtlEntityStatusStoredBytes));
    s.records.push_back(BytesOf(ptrVtlEntityComStatusDP[entity], 4, 212));
    // Eight is the largest number of rows a kind has, and a kind the module lacks simply yields
    // kNoRow. Module 121 therefore gives 7 common records and 4 outputs, 11 in all, while module
    // 111 gives 7 + 6 x 3 = 25.
    for (uint16_t n = 1; n <= 8; ++n) {
      uint16_t row = Find(ptrVtlRaInputIndex, {e, n});
      if (row != kNoRow) {
        s.records.push_back(BytesOf(ptrVtlRaInputTableObjects[row], 0, kVtlRaInputStoredBytes));
        s.records.push_back(BytesOf(ptrVtlRaInputAnalogValueAP[row], 4, 64));
        s.records.push_back(BytesOf(ptrVtlRaInputDigitalStateDP[row], 4, 212));
      }
      if ((row = Find(ptrVtlRaOutputIndex, {e, n})) != kNoRow)
        s.records.push_back(BytesOf(ptrVtlRaOutputTableObjects[row], 0, kVtlRaOutputStoredBytes));
      if ((row = Find(ptrVtlRaDeviceIndex, {e, n})) != kNoRow) {
        s.records.push_back(BytesOf(ptrVtlRaDeviceTableObjects[row], 0, kVtlRaDeviceStoredBytes));
        s.records.push_back(BytesOf(ptrVtlRaMbiDeviceComStatusDP[row], 4, 212));
      }
    }
    uint16_t row = Find(ptrVtlRaFcsIndex, {e});
    if (row != kNoRow) {
      s.records.push_back(BytesOf(ptrVtlRaFcsTableObjects[row], 0, kVtlRaFcsStoredBytes));
      s.records.push_back(BytesOf(ptrVtlRaFcsFloatSensorStatusDP[row], 4, 212));
    }
    if ((row = Find(ptrVtlRaUgmIndex, {e})) != kNoRow) {
      s.records.push_back(BytesOf(ptrVtlRaUgmTableObjects[row], 0, kVtlRaUgmStoredBytes));
      for (AnalogProperties* a :
           {ptrVtlRaUgmCommonModeVoltageAP, ptrVtlRaUgmDifferentialVoltageAP, ptrVtlRaUgmReferenceErrorAP})
        s.records.push_back(BytesOf(a[row], 4, 64));
    }
    return s;
  };
  std::vector<Stored> before;
  // This comes after the save, when the counters are back at 0. The entity record is compared with
  // its counter included, so a copy taken earlier would differ from what is read back.
  for (uint16_t e : modules) before.push_back(snapshot(e));

  FreshStore();
  ConsoleOutput([] { ReadAllRemFiles(); });
  for (size_t i = 0; i < std::size(modules); ++i) {
    SCOPED_TRACE(modules[i]);
    ASSERT_NE(Find(ptrVtlRaUnitIndex, {modules[i]}), kNoRow);
    Stored after = snapshot(modules[i]);
    // The counts must agree before the loop indexes both lists. A row that was not restored would
    // make the second list shorter.
    ASSERT_EQ(after.records.size(), before[i].records.size());
    for (size_t r = 0; r < after.records.size(); ++r) EXPECT_EQ(after.records[r], before[i].records[r]) << r;
  }
  // The restored mode chose the live alarm of input 2.
  const uint16_t restored = Find(ptrVtlRaInputIndex, {111, 2});
  EXPECT_STREQ(ptrVtlRaInputTableObjects[restored].cVtlRaInputText, "Room temperature");
  const AnalogProperties& analog = ptrVtlRaInputAnalogValueAP[restored];
  const DiscreteProperties& digital = ptrVtlRaInputDigitalStateDP[restored];
  // Each input owns both an analog and a digital property. In analog mode the first has an active
  // index row, and the second is kept but parked at createAndWait.
  EXPECT_EQ(IndexRowAt(ptrAnalogPropertyTable, analog.usAnalogIndexRow)->eRowStatus, RowStatus::active);
  EXPECT_EQ(IndexRowAt(ptrDiscretePropertyTable, digital.usDiscreteIndexRow)->eRowStatus, RowStatus::createAndWait);
  // Nothing read is marked for writing but what the creators raise themselves.
  EXPECT_EQ(ptrVtlRaUnitTableObjects[Find(ptrVtlRaUnitIndex, {121})].usVtlRaUnitUpdateRequired, 0);
  EXPECT_EQ(ptrEntityPhyObjects[Find(ptrEntPhysicalTableIndex, {121})].usEntPhysicalUpdateRequired, 0);
}

// ---------------------------------------------------------------- update tests

TEST_F(RemoteFilesTest, ARaisedInputPropertyRewritesTheFileAndNamesTheInput) {
  ASSERT_NE(Create(113), kNoRow);
  ConsoleOutput([] { WriteAllRemFiles(); });
  ASSERT_TRUE(Exists(DataPath("rim3.d")));
  // Nothing changed: nothing written.
  EXPECT_FALSE(Contains(ConsoleOutput([] { WriteAllRemFiles(); }), "Update entityId"));

  const uint16_t input4 = Find(ptrVtlRaInputIndex, {113, 4});
  // The unchanged pass before this shows that the module is settled, so this one counter on input
  // 4 is the sole reason for the write. The message gives the counters as found: 0 for the input,
  // 0 for the analog property and 1 for the digital one.
  ptrVtlRaInputDigitalStateDP[input4].usUpdateRequired = 1;
  std::string out = ConsoleOutput([] { WriteAllRemFiles(); });
  EXPECT_TRUE(Contains(out, "IsRimUpdateRequired() Rim Update required, entity 113, input 4, I 0, AP 0, DP 1\n\r"));
  EXPECT_TRUE(Contains(out, "WriteAllRemFiles() Update entityId 113 file, total updates"));
  EXPECT_EQ(ptrVtlRaInputDigitalStateDP[input4].usUpdateRequired, 0);
}

TEST_F(RemoteFilesTest, EachKindsRowCountersAskForAWrite) {
  struct Case {
    uint16_t entityID;
    std::function<uint16_t*()> counter;
  };
  // Each counter is given as a function because its row does not exist while this table is being
  // set up. It is looked up after the module has been created.
  const Case cases[] = {
      {112, [] { return &ptrVtlRaInputTableObjects[Find(ptrVtlRaInputIndex, {112, 6})].usVtlRaInputUpdateRequired; }},
      {112, [] { return &ptrVtlRaInputAnalogValueAP[Find(ptrVtlRaInputIndex, {112, 1})].usUpdateRequired; }},
      {123, [] { return &ptrVtlRaOutputTableObjects[Find(ptrVtlRaOutputIndex, {123, 2})].usVtlRaOutputUpdateRequired; }},
      {132, [] { return &ptrVtlRaFcsTableObjects[Find(ptrVtlRaFcsIndex, {132})].usVtlRaFcsUpdateRequired; }},
      {132, [] { return &ptrVtlRaFcsFloatSensorStatusDP[Find(ptrVtlRaFcsIndex, {132})].usUpdateRequired; }},
      {142, [] { return &ptrVtlRaUgmTableObjects[Find(ptrVtlRaUgmIndex, {142})].usVtlRaUgmUpdateRequired; }},
      {142, [] { return &ptrVtlRaUgmDifferentialVoltageAP[Find(ptrVtlRaUgmIndex, {142})].usUpdateRequired; }},
      {153, [] { return &ptrVtlRaDeviceTableObjects[Find(ptrVtlRaDeviceIndex, {153, 8})].usVtlRaDeviceUpdateRequired; }},
      {153, [] { return &ptrVtlRaMbiDeviceComStatusDP[Find(ptrVtlRaDeviceIndex, {153, 3})].usUpdateRequired; }},
      {153, [] { return &ptrVtlRaUnitAcVoltageAP[Find(ptrVtlRaUnitIndex, {153})].usUpdateRequired; }},
      {153, [] { return &ptrVtlEntityStatusTableObjects[Find(ptrEntPhysicalTableIndex, {153})].usVtlEntityStatusUpdateRequired; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entityID);
    // Several cases share a module, for example five use 153, so it is created only for the first
    // of them.
    if (Find(ptrVtlRaUnitIndex, {c.entityID}) == kNoRow) {
      ASSERT_NE(Create(c.entityID), kNoRow);
    }
    // This pass clears whatever creation or the previous case left raised. Without it the later
    // write could not be credited to the counter under test.
    ConsoleOutput([] { WriteAllRemFiles(); });
    ASSERT_TRUE(Exists(FileOf(c.entityID)));
    *c.counter() = 2;
    std::string out = ConsoleOutput([] { WriteAllRemFiles(); });
    EXPECT_TRUE(Contains(out, "Update entityId " + std::to_string(c.entityID) + " file")) << out;
    EXPECT_EQ(*c.counter(), 0);
  }
}

TEST_F(RemoteFilesTest, AMissingFileIsWrittenAgainUnlessARebootIsPending) {
  ASSERT_NE(Create(143), kNoRow);
  ConsoleOutput([] { WriteAllRemFiles(); });
  ASSERT_TRUE(Exists(DataPath("ugm3.d")));
  ASSERT_EQ(unlink(DataPath("ugm3.d").c_str()), 0);

  // While a reset is pending, DoesUGMfileExist answers 1 although the file was just removed. That
  // holds back the rewrite, so files deleted ahead of a reboot stay deleted; once the request is
  // gone the real answer, 0, brings the file back.
  ptrCommonVolatileMemory->uiControllerResetRequired = kControllerResetRequest;
  EXPECT_EQ(DoesUGMfileExist(143), 1);
  ConsoleOutput([] { WriteAllRemFiles(); });
  EXPECT_FALSE(Exists(DataPath("ugm3.d")));

  ptrCommonVolatileMemory->uiControllerResetRequired = 0;
  EXPECT_EQ(DoesUGMfileExist(143), 0);
  ConsoleOutput([] { WriteAllRemFiles(); });
  EXPECT_TRUE(Exists(DataPath("ugm3.d")));
  EXPECT_EQ(DoesUGMfileExist(143), 1);
}

// ---------------------------------------------------------------- counters

TEST_F(RemoteFilesTest, AFailedSaveKeepsTheCountersAndIsRetried) {
  ASSERT_NE(Create(kRom), kNoRow);
  ConsoleOutput([] { WriteAllRemFiles(); });
  const std::vector<uint8_t> saved = ReadBytes(DataPath("rom2.d"));
  VtlRaOutputTableDefinations& out = ptrVtlRaOutputTableObjects[Find(ptrVtlRaOutputIndex, {kRom, 1})];
  SetText(out.cVtlRaOutputText, "Changed");
  out.usVtlRaOutputUpdateRequired = 2;

  // Each round makes one step of the save fail, from writing the data to the final rename. In all
  // three the old file must stay readable byte for byte and the counter must stay at 2, which is
  // what makes the next pass try again.
  SetDataFileIo(&kFaultyIo);
  for (const char* step : {"write", "fsync", "rename"}) {
    Fault::step = step;
    ConsoleOutput([] { WriteAllRemFiles(); });
    EXPECT_EQ(out.usVtlRaOutputUpdateRequired, 2) << step;
    EXPECT_EQ(ReadBytes(DataPath("rom2.d")), saved) << step;
  }
  Fault::step = nullptr;
  // Nothing raises the counter again before this pass; the 2 kept through the failures is enough
  // to get the change saved.
  ConsoleOutput([] { WriteAllRemFiles(); });
  EXPECT_EQ(out.usVtlRaOutputUpdateRequired, 0);
  EXPECT_NE(ReadBytes(DataPath("rom2.d")), saved);
}

TEST_F(RemoteFilesTest, AChangeMadeDuringTheSaveIsSavedNextPass) {
  ASSERT_NE(Create(kRom), kNoRow);
  VtlRaUnitTableDefinations& unit = ptrVtlRaUnitTableObjects[Find(ptrVtlRaUnitIndex, {kRom})];
  ASSERT_NE(unit.usVtlRaUnitUpdateRequired, 0);
  DataFileWriter writer;
  // Building and committing are called separately to open a gap between them. If the counter stood
  // at 1 when the record was copied, the raise makes it 2 and the commit takes off only the one it
  // saved, leaving 1 for the next pass.
  ASSERT_EQ(BuildRemFile(kRom, &writer), 0);
  RaiseUpdateCounter(unit.usVtlRaUnitUpdateRequired);  // another program, after the record was copied
  ASSERT_EQ(writer.CommitAndClearCounters(DataPath("rom2.d").c_str(), 0644), 0);
  EXPECT_EQ(unit.usVtlRaUnitUpdateRequired, 1);
  EXPECT_TRUE(Contains(ConsoleOutput([] { WriteAllRemFiles(); }), "Update entityId 122"));
  EXPECT_EQ(unit.usVtlRaUnitUpdateRequired, 0);
}

// ---------------------------------------------------------------- deletion

TEST_F(RemoteFilesTest, AModuleMarkedForDeletionIsRemovedAndItsFileRetired) {
  ASSERT_NE(Create(152), kNoRow);
  ConsoleOutput([] { WriteAllRemFiles(); });
  ASSERT_TRUE(Exists(DataPath("mbi2.d")));
  // The result is thrown away on purpose: the call empties the queue, so the line found later must
  // come from the deletion.
  DebugLines();
  ptrVtlRaUnitTableObjects[Find(ptrVtlRaUnitIndex, {152})].usVtlRaUnitDeleteRequired = 1;
  std::string out = ConsoleOutput([] { DeleteRequiredRemFiles(); });
  EXPECT_EQ(Find(ptrVtlRaUnitIndex, {152}), kNoRow);
  EXPECT_EQ(Find(ptrEntPhysicalTableIndex, {152}), kNoRow);
  EXPECT_FALSE(Exists(DataPath("mbi2.d")));
  EXPECT_TRUE(Exists(BackupPath("mbi2.bak01")));
  EXPECT_TRUE(Contains(out, "DeleteRequiredRemFiles() Del entityId 152 '" + DataPath("mbi2.d") + "', deletes 1"));
  const std::vector<std::string> lines = DebugLines();
  bool posted = false;
  for (const std::string& line : lines) posted = posted || line.starts_with("GN5main,Delete entity 152, file '");
  EXPECT_TRUE(posted);
}

// ---------------------------------------------------------------- rejected files

TEST_F(RemoteFilesTest, AFileWithoutItsEntitySegmentIsRejectedAndRetired) {
  ASSERT_NE(Create(kRom), kNoRow);
  DataFileWriter writer;
  ASSERT_EQ(BuildRemFile(kRom, &writer), 0);
  writer.DropClaims();
  // A length of 0 declares the entity segment absent although its objects are still in the file.
  // The header is judged before any row is made, which is why no module appears afterwards.
  writer.Header().segmentThree.length = 0;
  WriteBytes(DataPath("rom2.d"), writer.Bytes());

  FreshStore();
  std::string out = ConsoleOutput([] { EXPECT_EQ(ReadRemFile(kRom), -1); });
  EXPECT_TRUE(Contains(out, "Header Error Check"));
  EXPECT_EQ(Find(ptrVtlRaUnitIndex, {kRom}), kNoRow);  // not created from a rejected file
  EXPECT_FALSE(Exists(DataPath("rom2.d")));
  EXPECT_TRUE(Exists(BackupPath("rom2.bak01")));
}

TEST_F(RemoteFilesTest, AnObjectFailingItsCheckCodeEndsTheReadingAndDefaultsReplaceTheFile) {
  const std::vector<uint8_t> golden = Golden("rom2.d");
  std::vector<uint8_t> broken = golden;
  // The third output's header: 160 + unit 108 + three properties 420 + two outputs 440.
  const size_t third = 160 + 108 + 3 * 140 + 2 * 220;
  ASSERT_EQ(broken[third + 24], 'O');
  broken[third + 24] = 'X';  // its name, under an unchanged code
  WriteBytes(DataPath("rom2.d"), broken);

  // A result of -1 does not mean that the module is absent. Here the file header was good, so the
  // module was created and partly restored before the third output failed, unlike a file whose
  // header is rejected.
  std::string out = ConsoleOutput([] { EXPECT_EQ(ReadRemFile(kRom), -1); });
  EXPECT_TRUE(Contains(out, "Check Code Verify"));
  // Restored up to the failure; the creator's defaults from there.
  EXPECT_STREQ(ptrVtlRaOutputTableObjects[Find(ptrVtlRaOutputIndex, {kRom, 2})].cVtlRaOutputText, "Breaker 2");
  EXPECT_STREQ(ptrVtlRaOutputTableObjects[Find(ptrVtlRaOutputIndex, {kRom, 3})].cVtlRaOutputText,
               "ROM 2, Output 3 text");
  EXPECT_EQ(ReadBytes(BackupPath("rom2.bak01")), broken);
  EXPECT_FALSE(Exists(DataPath("rom2.d")));
  // The next pass writes the module as it now stands.
  ConsoleOutput([] { WriteAllRemFiles(); });
  EXPECT_EQ(ReadBytes(DataPath("rom2.d")).size(), 2800u);
}

TEST_F(RemoteFilesTest, AMissingFileCreatesNothing) {
  // A module that was never saved is an ordinary case at start-up, so the call returns -1 without
  // an error message, and there is nothing to retire.
  std::string out = ConsoleOutput([] { EXPECT_EQ(ReadRemFile(kRom), -1); });
  EXPECT_FALSE(Contains(out, "ERROR"));
  EXPECT_EQ(Find(ptrVtlRaUnitIndex, {kRom}), kNoRow);
  EXPECT_FALSE(Exists(BackupPath("rom2.bak01")));
}

// ---------------------------------------------------------------- hostile lengths

TEST_F(RemoteFilesTest, AnOverlongRecordIsCutToItsStoredPart) {
  // Objects whose lengths claim more than the records store.
  ASSERT_NE(Create(kRom), kNoRow);
  DataFileBuilder builder;
  builder.SetSegment(1, SegmentType::it_unit, 1, 0, 0);
  builder.SetSegment(2, SegmentType::it_rom, 4, 0, 0);
  builder.SetSegment(3, SegmentType::it_entity, 2, 0, 0);
  // All bytes are 0x5A, so a 16-bit field reached by the copy reads 0x5A5A and is easy to tell
  // from one that was left alone.
  std::vector<uint8_t> big(600, 0x5A);
  builder.AddObject(FileObjectType::fot_unitData, 1, kRom, "Remote Unit Data", big.data(), 600);
  for (int n = 1; n <= 4; ++n) builder.AddObject(FileObjectType::fot_outputData, 1, kRom, "Output Data", big.data(), 600);
  std::vector<uint8_t> entity = BytesOf(ptrEntityPhyObjects[Find(ptrEntPhysicalTableIndex, {kRom})]);
  builder.AddObject(FileObjectType::fot_entityData, 1, kRom, "Entity Data", entity.data(), 488);
  std::vector<uint8_t> status = BytesOf(ptrVtlEntityStatusTableObjects[Find(ptrEntPhysicalTableIndex, {kRom})], 0, 48);
  builder.AddObject(FileObjectType::fot_entityStatus, 2, kRom, "Entity Status", status.data(), 48);
  // The remaining objects are taken from the live module with their proper lengths, identifiers
  // and labels. The file is then acceptable as a whole, and the read succeeds with only the
  // oversized records to be cut.
  for (const PropertyEntry& entry : {entityDiscreteList.entry[0], entityDiscreteList.entry[1]}) {
    const auto* array = static_cast<const DiscreteProperties*>(entry.propertyPointer);
    std::vector<uint8_t> property = BytesOf(array[Find(ptrEntPhysicalTableIndex, {kRom})], 0, 228);
    builder.AddObject(FileObjectType::discreteData, 2, entry.objectId, entry.label, property.data(), 228);
  }

  const uint16_t unitRow = Find(ptrVtlRaUnitIndex, {kRom});
  // The part behind the stored bytes is filled in all rows, not just in the four of this module. A
  // copy that ran too far would replace the 0x1111 in its own row or in a neighbour's.
  for (int r = 0; r < kMaxRemoteOutputs; ++r) {
    uint8_t* p = reinterpret_cast<uint8_t*>(&ptrVtlRaOutputTableObjects[r]);
    memset(p + kVtlRaOutputStoredBytes, 0x11, sizeof(VtlRaOutputTableDefinations) - kVtlRaOutputStoredBytes);
  }
  ptrVtlRaUnitTableObjects[unitRow].uiVtlRaUnitPolls = 1234;
  ConsoleOutput([&] { EXPECT_EQ(ReadRemFileBytes(kRom, builder.Bytes(), "test", nullptr), 0); });
  EXPECT_EQ(ptrVtlRaUnitTableObjects[unitRow].usVtlRaUnitInitialized, 0x5A5A);
  EXPECT_EQ(ptrVtlRaUnitTableObjects[unitRow].uiVtlRaUnitPolls, 1234u);
  for (int r = 0; r < kMaxRemoteOutputs; ++r) {
    const VtlRaOutputTableDefinations& out = ptrVtlRaOutputTableObjects[r];
    EXPECT_EQ(out.usVtlRaOutputPresentState, 0x1111) << r;
    // Module 122 owns rows 0 to 3, so those take the new value. The rows from 4 on must still read
    // 0, which shows that nothing spilled past the fourth output.
    EXPECT_EQ(out.usVtlRaOutputInitialized, r < 4 ? 0x5A5A : 0) << r;
  }
}

TEST_F(RemoteFilesTest, ATruncatedFileNeverWritesOutsideTheStoredParts) {
  const std::vector<uint8_t> golden = Golden("rom2.d");
  ASSERT_NE(Create(kRom), kNoRow);
  ASSERT_NE(Create(121), kNoRow);  // a neighbour in every table
  const uint16_t unitRow = Find(ptrVtlRaUnitIndex, {kRom});
  const uint16_t neighbourUnit = Find(ptrVtlRaUnitIndex, {121});
  const uint16_t entityRow = Find(ptrEntPhysicalTableIndex, {121});
  // The record is taken by reference so that sizeof gives the full size of its type, and the copy
  // runs from the given offset to the record's end.
  auto behind = [](auto& record, size_t stored) {
    return BytesOf(record, stored, sizeof record);
  };
  auto outputsBehind = [&] {
    std::vector<std::vector<uint8_t>> all;
    for (int r = 0; r < kMaxRemoteOutputs; ++r) all.push_back(behind(ptrVtlRaOutputTableObjects[r], 202));
    return all;
  };
  // A non-zero filling is needed here, because zeros written by mistake over zeros would go
  // unnoticed.
  for (int r = 0; r < kMaxRemoteOutputs; ++r)
    memset(reinterpret_cast<uint8_t*>(&ptrVtlRaOutputTableObjects[r]) + 202, 0x33, 42);
  // These copies are the yardstick for all cuts. They are taken once, after the filling and before
  // the first read, so damage done by one cut also shows in the rounds after it.
  const std::vector<uint8_t> unitRunTime = behind(ptrVtlRaUnitTableObjects[unitRow], 60);
  const std::vector<uint8_t> neighbour = BytesOf(ptrVtlRaUnitTableObjects[neighbourUnit]);
  const std::vector<uint8_t> neighbourEntity = BytesOf(ptrEntityPhyObjects[entityRow]);
  const std::vector<std::vector<uint8_t>> outputs = outputsBehind();

  // Cut in the file header, in each object header and in each record.
  std::vector<size_t> cuts = {0, 1, 59, 159};
  // The walk steps from header to header by 60 plus the object's length. The unit object at 160
  // gives cuts at 160, 161, 190, 219, 220, 221 and 267: before it, inside its header, right after
  // the header, and one byte short of its end. With twelve objects and the four cuts above this
  // makes 88 files.
  for (size_t at = 160; at < golden.size();) {
    ObjectHeader header;
    memcpy(&header, golden.data() + at, sizeof header);
    cuts.insert(cuts.end(), {at, at + 1, at + 30, at + 59, at + 60, at + 61, at + 60 + header.objectLength - 1});
    at += 60 + header.objectLength;
  }
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> part(golden.begin(), golden.begin() + static_cast<long>(cut));
    bool fault = false;
    // The bytes are read straight from memory under a label, so no file is involved and the fault
    // flag reports the damage to the caller. Even the empty input of cut 0 has to count as a
    // fault.
    ConsoleOutput([&] { EXPECT_EQ(ReadRemFileBytes(kRom, part, "cut", &fault), -1); });
    EXPECT_TRUE(fault);
    EXPECT_EQ(behind(ptrVtlRaUnitTableObjects[unitRow], 60), unitRunTime);
    EXPECT_EQ(BytesOf(ptrVtlRaUnitTableObjects[neighbourUnit]), neighbour);
    EXPECT_EQ(BytesOf(ptrEntityPhyObjects[entityRow]), neighbourEntity);
    EXPECT_EQ(outputsBehind(), outputs);
  }
  // The flag starts as true so that the false expected below can only come from the reader. The
  // whole file must still load after all the failed attempts on the same module.
  bool fault = true;
  ConsoleOutput([&] { EXPECT_EQ(ReadRemFileBytes(kRom, golden, "whole", &fault), 0); });
  EXPECT_FALSE(fault);
}

}  // namespace
