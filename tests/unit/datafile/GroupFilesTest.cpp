/*
 * Checks how Quorvel groups, their temperature measurements and the system record travel between
 * shared memory and their data files. A test usually builds records in a new store, writes them or
 * takes the built bytes, then empties the store and reads the file back. Files made by a separate
 * script pin the layout byte for byte, and altered or shortened files check what a failed read may
 * touch. Update counters link the two sides: a nonzero counter asks for a save and shields the
 * record from a read, and only a successful commit lowers it. The store must be created before
 * file access is set up, and the property lists have to be rebuilt whenever its addresses change.
 */
#include <fcntl.h>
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
#include "GroupFiles.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "TemperatureGroups.h"
#include "TemporaryRoot.h"

namespace {

using namespace datafile_test;

// Looks the group up in its index and gives kNoRow when it does not exist, so callers must check
// before using the result as a subscript.
uint16_t GroupRow(int group) {
  const uint16_t key[1] = {static_cast<uint16_t>(group)};
  return EntityFind(ptrVtlQuorvelGroupIndex, key);
}

// The key order is group, then measurement. Rows are handed out separately from these numbers, so
// a row says nothing about the measurement it holds.
uint16_t TempRow(int group, int measurement) {
  const uint16_t key[2] = {static_cast<uint16_t>(group), static_cast<uint16_t>(measurement)};
  return EntityFind(ptrVtlQuorvelTemperatureIndex, key);
}

constexpr int kGroup = 3;
// Number 3 is left out so that row and measurement number differ: row 2 holds measurement 4. Code
// that mixes up the two would fail.
constexpr int kMeasurements[] = {1, 2, 4};

// Each test gets its own root folder and store. The helpers build groups in memory, fetch the
// script's files and imitate a restart, in which the memory is lost and the files stay.
class GroupFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temporaryRoot_.MakeDeviceRoot("gn5-groupfiles", {"/home/admin"});
    CheckDirectory();
    CreateAllSharedMemory();
    InitLogQueues("test");
    InitDataFileAccess(1);
    QuorvelDatabaseInitComplete = 0;  // the lists follow this store's addresses
  }
  // The I/O table and the fault step outlive the fixture object, so they are reset here; otherwise
  // an injected failure would carry over into the next test.
  void TearDown() override {
    SetDataFileIo(nullptr);
    Fault::step = nullptr;
    DetachAllSharedMemory(1);
    temporaryRoot_.Remove();
  }
  // Imitates a restart: the segments are made anew while the files under root_ remain. Rows and
  // references taken before the call no longer hold and must be looked up again.
  void FreshStore() {
    DetachAllSharedMemory(1);
    CreateAllSharedMemory();
    InitDataFileAccess(1);
    QuorvelDatabaseInitComplete = 0;
  }
  std::string DataPath(const std::string& name) { return DevicePath("/home/admin/data/" + name); }
  std::string BackupPath(const std::string& name) { return DevicePath("/home/admin/data/backup/" + name); }
  // The group is created before its measurements, and the row returned is the group's. Measurement
  // rows have to be found with TempRow. Console output is captured and dropped.
  uint16_t MakeGroup(int group, std::initializer_list<int> measurements) {
    uint16_t row = kNoRow;
    ConsoleOutput([&] {
      row = CreateQuorvelGroup(static_cast<uint8_t>(group), 0, 0);
      for (int m : measurements) CreateTemp(static_cast<uint8_t>(group), static_cast<uint8_t>(m), 0, 0);
    });
    return row;
  }
  // Runs the script, which leaves group3.d and quorvel.d in the root folder itself, not in the
  // data folder. A test must therefore copy the bytes into place before it can read them as a data
  // file.
  std::vector<uint8_t> Golden() {
    std::string command = std::string("python3 ") + GN5_SOURCE_DIR +
                          "/tests/data/golden/make_remote_group_golden.py " + root_;
    EXPECT_EQ(system(command.c_str()), 0);
    return ReadBytes(root_ + "/group3.d");
  }
  // Group 3 with the values the independent writer uses (rows 0, 1, 2).
  void SetGoldenGroup() {
    // Needs an empty store: the first group must land in row 0 because the lines below address row
    // 0 directly.
    ASSERT_EQ(MakeGroup(kGroup, {1, 2, 4}), 0);
    VtlQuorvelGroupDefinations& g = ptrVtlQuorvelGroupObjects[0];
    // Clears only the part that is stored in the file, which removes the marker too, so the marker
    // is set again at once. The fields behind the stored part keep what the creator gave them.
    memset(&g, 0, kVtlQuorvelGroupStoredBytes);
    g.usInitialized = kVtlQuorvelGroupMarker;
    g.ucVtlQuorvelGroupAmbientRimNumber = 2;
    g.ucVtlQuorvelGroupAmbientRimInput = 5;
    g.sVtlQuorvelGroupCriticalEventTemperature = 310;
    g.sVtlQuorvelGroupCriticalEventCurrent = 5100;
    g.uiVtlQuorvelGroupThermalRunawayTime = 70;
    g.sVtlQuorvelGroupThermalRunawayTemperature = 210;
    g.sVtlQuorvelGroupThermalRunawayCurrent = 6100;
    g.uiVtlQuorvelGroupBatteryAgingTime = 40;
    g.sVtlQuorvelGroupBatteryAgingTemperature = 220;
    g.sVtlQuorvelGroupBatteryAgingCurrent = 750;
    g.sVtlQuorvelGroupFloatBaselineCurrent = 55;
    SetText(g.cVtlQuorvelGroupFloatBaselineTime, "12:30");
    g.uiVtlQuorvelGroupLastDischargeTime = 1700000000;
    SetText(g.cVtlQuorvelGroupLastDischargeTime, "2023-11-14");
    g.ucVtlQuorvelGroupBreakerRomNumber = 3;
    g.ucVtlQuorvelGroupBreakerRomOutput = 2;
    g.ucVtlQuorvelGroupEnableBatterySensorDelta = 1;
    g.ucVtlQuorvelGroupEnable = static_cast<uint8_t>(GroupEnable::disabled);
    g.ucVtlQuorvelGroupPeriodicLoggingControl = 3;
    g.ucVtlQuorvelGroupLogNowControl = 1;
    SetAnalog(&ptrVtlQuorvelGroupAmbientTemperatureAP[0], 100, refKey::rk_qvGroup, {-400, -100, 300, 450}, 20,
              "Ambient Temperature");
    DiscreteProperties* discretes[] = {ptrVtlQuorvelGroupAmbientSensorStatusDP, ptrVtlQuorvelGroupCriticalEventStatusDP,
                                       ptrVtlQuorvelGroupThermalRunawayStatusDP, ptrVtlQuorvelGroupBatteryAgingStatusDP};
    const int offsets[] = {102, 110, 112, 114};
    const char* traps[] = {"Ambient Sensor Status", "Critical Event", "Thermal Runaway", "Battery Aging"};
    // The delays come out as 10, 20, 30 and 40, so the fourth status, battery aging, has the 40
    // that is checked after the file is read back.
    for (int i = 0; i < 4; ++i)
      SetDiscrete(&discretes[i][0], offsets[i], refKey::rk_qvGroup, 2, traps[i], 10u * (i + 1));
    for (int row = 0; row < 3; ++row) {
      const int m = kMeasurements[row];
      // Confirms that measurements 1, 2 and 4 took rows 0, 1 and 2 before those rows are filled by
      // subscript.
      ASSERT_EQ(TempRow(kGroup, m), row);
      VtlQuorvelTemperatureDefinations& t = ptrVtlQuorvelTemperatureObjects[row];
      memset(&t, 0, kVtlQuorvelTemperatureStoredBytes);
      t.usInitialized = kVtlQuorvelTemperatureMarker;
      t.ucVtlQuorvelTemperatureGroupNumber = kGroup;
      t.ucVtlQuorvelTemperatureNumber = static_cast<uint8_t>(m);
      snprintf(t.cVtlQuorvelTemperatureName, sizeof t.cVtlQuorvelTemperatureName, "Cell %d probe", m);
      t.ucVtlQuorvelTemperatureRimNumber = 1;
      t.ucVtlQuorvelTemperatureRimInput = static_cast<uint8_t>(m);
      char text[40];
      snprintf(text, sizeof text, "Temperature %d", m);
      // The number is worked into one limit of each analog property: 101, 102 and 104 here, 51, 52
      // and 54 for the delta. Properties restored to the wrong row would show.
      SetAnalog(&ptrVtlQuorvelTemperatureAP[row], row * 100 + 64, refKey::rk_qvTemp,
                {0, static_cast<int16_t>(100 + m), 450, 650}, 20, text);
      snprintf(text, sizeof text, "Delta Temperature %d", m);
      SetAnalog(&ptrVtlQuorvelTemperatureDeltaAP[row], row * 100 + 68, refKey::rk_qvTemp,
                {-50, -20, 20, static_cast<int16_t>(50 + m)}, 2, text);
      snprintf(text, sizeof text, "Temp Sensor Status %d", m);
      SetDiscrete(&ptrVtlQuorvelTemperatureSensorStatusDP[row], row * 100 + 66, refKey::rk_qvTemp, 2, text, 5);
    }
  }
  std::vector<uint8_t> Built(int group) {
    DataFileWriter writer;
    EXPECT_EQ(BuildQuorvelGroupFile(group, &writer), 0);
    // The bytes are only looked at and never committed, so the writer gives up its claims on the
    // update counters and leaves them as they were.
    writer.DropClaims();
    return writer.Bytes();
  }

  TemporaryRoot temporaryRoot_;
  std::string root_;
};

// ---------------------------------------------------------------- lists

TEST_F(GroupFilesTest, TheListsAreBuiltOnceTheirArraysAreAttached) {
  DiscreteProperties* saved = ptrVtlQuorvelTemperatureSensorStatusDP;
  // One array is made to look unattached. The lists must then not be marked complete, so that a
  // later call can still build them.
  ptrVtlQuorvelTemperatureSensorStatusDP = nullptr;
  InitQuorvelDatabase();
  EXPECT_NE(QuorvelDatabaseInitComplete, kQuorvelDatabaseInitComplete);
  EXPECT_EQ(InitQuorvelTemperaturePropertyLists(), -1);
  ptrVtlQuorvelTemperatureSensorStatusDP = saved;
  InitQuorvelDatabase();
  EXPECT_EQ(QuorvelDatabaseInitComplete, kQuorvelDatabaseInitComplete);

  struct Entry {
    const PropertyList* list;
    int index;
    const char* label;
    const void* array;
  };
  // The labels are cut to 31 characters, which is why some end in the middle of a word. An entry's
  // object id is its index plus 1.
  const Entry entries[] = {
      {&quorvelSystemDiscreteList, 0, "quorvelSystemStatusDP", ptrVtlQuorvelSystemStatusDP},
      {&quorvelGroupAnalogList, 0, "quorvelGroupAmbientTemperatureA", ptrVtlQuorvelGroupAmbientTemperatureAP},
      {&quorvelGroupDiscreteList, 0, "quorvelGroupAmbientSensorStatus", ptrVtlQuorvelGroupAmbientSensorStatusDP},
      {&quorvelGroupDiscreteList, 1, "quorvelGroupCriticalEventStatus", ptrVtlQuorvelGroupCriticalEventStatusDP},
      {&quorvelGroupDiscreteList, 2, "quorvelGroupThermalRunawayStatu", ptrVtlQuorvelGroupThermalRunawayStatusDP},
      {&quorvelGroupDiscreteList, 3, "quorvelGroupBatteryAgingStatusD", ptrVtlQuorvelGroupBatteryAgingStatusDP},
      {&quorvelTemperatureAnalogList, 0, "quorvelTemperatureAP", ptrVtlQuorvelTemperatureAP},
      {&quorvelTemperatureAnalogList, 1, "quorvelTemperatureDeltaAP", ptrVtlQuorvelTemperatureDeltaAP},
      {&quorvelTemperatureDiscreteList, 0, "quorvelTemperatureSensorStatusD", ptrVtlQuorvelTemperatureSensorStatusDP},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.label);
    EXPECT_STREQ(e.list->entry[e.index].label, e.label);
    EXPECT_EQ(e.list->entry[e.index].objectId, static_cast<uint32_t>(e.index + 1));
    EXPECT_EQ(e.list->entry[e.index].propertyPointer, e.array);
  }
  EXPECT_EQ(quorvelSystemAnalogList.entry[0].propertyPointer, nullptr);
  // The group has four discrete properties in entries 0 to 3, and a null pointer follows the last
  // one in use.
  EXPECT_EQ(quorvelGroupDiscreteList.entry[4].propertyPointer, nullptr);
}

// ---------------------------------------------------------------- start-up

TEST_F(GroupFilesTest, AnEmptyDataFolderGetsSixGroupsAndTheirFiles) {
  // Without its marker the system record is not written, and quorvel.d would be missing below.
  ptrVtlQuorvelSystemObjects->usInitialized = kVtlQuorvelSystemMarker;
  ptrVtlQuorvelSystemObjects->ucVtlQuorvelAlarmAnnunciator = 2;
  ConsoleOutput([] { ReadAllQuorvelFiles(); });
  for (int g = 1; g <= 6; ++g) {
    SCOPED_TRACE(g);
    EXPECT_NE(GroupRow(g), kNoRow);
    std::vector<uint8_t> bytes = ReadBytes(DataPath("group" + std::to_string(g) + ".d"));
    // A group without measurements takes 160 octets for the file header, 160 for the group object,
    // 140 for the ambient property and 4 * 288 for the statuses: 1612.
    EXPECT_EQ(bytes.size(), 1612u);
    DataFileHeader header;
    std::vector<ObjectSeen> objects = ObjectsOf(bytes, &header);
    // One group object, one analog property and four discrete properties. The measurement segment
    // keeps its type but has no objects and no length.
    ASSERT_EQ(objects.size(), 6u);
    EXPECT_EQ(objects[0].type, FileObjectType::fot_quorvelGroup);
    EXPECT_EQ(objects[0].id, static_cast<uint32_t>(g));
    EXPECT_EQ(header.segmentTwo.type, SegmentType::it_quorvelTemp);
    EXPECT_EQ(header.segmentTwo.segmentObjects, 0);
    EXPECT_EQ(header.segmentThree.length, 0u);
  }
  std::vector<uint8_t> system = ReadBytes(DataPath("quorvel.d"));
  // The 160-octet file header, a 124-octet system object and one 288-octet status add up to 572.
  ASSERT_EQ(system.size(), 572u);
  DataFileHeader header;
  std::vector<ObjectSeen> objects = ObjectsOf(system, &header);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].type, FileObjectType::fot_quorvelSys);
  EXPECT_EQ(objects[0].name, "Quorvel System");
  EXPECT_EQ(objects[1].name, "quorvelSystemStatusDP");
  EXPECT_EQ(header.segmentOne.type, SegmentType::it_quorvelSys);
  EXPECT_EQ(header.segmentTwo.length, 0u);

  // The next start reads them back.
  FreshStore();
  ConsoleOutput([] { ReadAllQuorvelFiles(); });
  EXPECT_EQ(ptrVtlQuorvelSystemObjects->ucVtlQuorvelAlarmAnnunciator, 2);
  for (int g = 1; g <= 6; ++g) EXPECT_NE(GroupRow(g), kNoRow);
  // A rejected file is moved to the backup folder, so the absence of a copy shows that the file
  // was accepted.
  EXPECT_FALSE(Exists(BackupPath("group1.bak01")));
}

// ---------------------------------------------------------------- golden file

TEST_F(GroupFilesTest, GoldenGroupFileFromAnIndependentWriter) {
  const std::vector<uint8_t> golden = Golden();
  // Each measurement adds 124 octets for its object, 2 * 140 for the analog properties and 288 for
  // the sensor status, 692 in all. Three of them make 1612 + 2076 = 3688.
  ASSERT_EQ(golden.size(), 1612u + 3 * 692);

  SetGoldenGroup();
  std::vector<uint8_t> written = Built(kGroup);
  ASSERT_EQ(written.size(), golden.size());
  // Compared one by one so that a mismatch names the first differing byte. The size is checked
  // first, or the loop could run past the end.
  for (size_t i = 0; i < golden.size(); ++i) ASSERT_EQ(written[i], golden[i]) << "byte " << i;
  DataFileHeader header;
  std::vector<ObjectSeen> objects = ObjectsOf(written, &header);
  EXPECT_EQ(header.segmentTwo.segmentObjects, 3);
  std::vector<uint32_t> ids;
  for (const ObjectSeen& o : objects)
    if (o.type == FileObjectType::fot_quorvelTempMeas) ids.push_back(o.id);
  // The ids in the file are measurement numbers, not rows; with rows the list would be 0, 1, 2.
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 4}));

  FreshStore();
  WriteBytes(DataPath("group3.d"), golden);
  ConsoleOutput([] { ASSERT_EQ(ReadQuorvelGroupFile(kGroup), 0); });
  const VtlQuorvelGroupDefinations& g = ptrVtlQuorvelGroupObjects[GroupRow(kGroup)];
  EXPECT_EQ(g.sVtlQuorvelGroupThermalRunawayCurrent, 6100);
  EXPECT_EQ(g.ucVtlQuorvelGroupEnable, static_cast<uint8_t>(GroupEnable::disabled));
  EXPECT_STREQ(g.cVtlQuorvelGroupLastDischargeTime, "2023-11-14");
  // Restoring a record must not count as a change, or the file would be written again right after
  // it was read.
  EXPECT_EQ(g.usVtlQuorvelGroupUpdateRequired, 0);
  EXPECT_EQ(ptrVtlQuorvelGroupBatteryAgingStatusDP[GroupRow(kGroup)].uiAlarmDelayTime, 40u);
  EXPECT_EQ(GetNumberOfTemperatureMeasurements(kGroup), 3);
  EXPECT_EQ(TempRow(kGroup, 3), kNoRow);
  for (int m : kMeasurements) {
    const uint16_t row = TempRow(kGroup, m);
    ASSERT_NE(row, kNoRow);
    EXPECT_EQ(std::string(ptrVtlQuorvelTemperatureObjects[row].cVtlQuorvelTemperatureName),
              "Cell " + std::to_string(m) + " probe");
    EXPECT_EQ(ptrVtlQuorvelTemperatureObjects[row].usVtlQuorvelTemperatureUpdateRequired, 0);
    EXPECT_EQ(ptrVtlQuorvelTemperatureAP[row].intLO, 100 + m);
    EXPECT_EQ(ptrVtlQuorvelTemperatureDeltaAP[row].intHIHI, 50 + m);
  }

  // Building again from the restored records must give the same bytes. This also covers the stored
  // fields that are not checked one by one above.
  written = Built(kGroup);
  ASSERT_EQ(written.size(), golden.size());
  for (size_t i = 0; i < golden.size(); ++i) ASSERT_EQ(written[i], golden[i]) << "byte " << i;
}

TEST_F(GroupFilesTest, GoldenSystemFileFromAnIndependentWriter) {
  // Called only for the files it leaves behind; the returned group file is not needed here.
  Golden();
  const std::vector<uint8_t> golden = ReadBytes(root_ + "/quorvel.d");
  ASSERT_EQ(golden.size(), 572u);
  VtlQuorvelSystemDefinations& system = *ptrVtlQuorvelSystemObjects;
  memset(&system, 0, kVtlQuorvelSystemStoredBytes);
  system.usInitialized = kVtlQuorvelSystemMarker;
  system.usVtlQuorvelSystemControl = 1;
  system.ucVtlQuorvelAlarmAnnunciator = 2;
  system.usVtlQuorvelUpdateRequired = 1;
  SetDiscrete(&ptrVtlQuorvelSystemStatusDP[0], 64, refKey::rk_qvSys, 2, "System Status", 0);
  DataFileWriter writer;
  ASSERT_EQ(BuildQuorvelSystemFile(&writer), 0);
  writer.DropClaims();
  EXPECT_EQ(writer.Bytes(), golden);

  FreshStore();
  WriteBytes(DataPath("quorvel.d"), golden);
  ConsoleOutput([] { EXPECT_EQ(ReadQuorvelSystemFile(), 0); });
  EXPECT_EQ(ptrVtlQuorvelSystemObjects->usInitialized, kVtlQuorvelSystemMarker);
  EXPECT_EQ(ptrVtlQuorvelSystemObjects->ucVtlQuorvelAlarmAnnunciator, 2);
  EXPECT_EQ(ptrVtlQuorvelSystemStatusDP[0].usInitialized, kDiscretePropertiesInitialized);
  EXPECT_STREQ(ptrVtlQuorvelSystemStatusDP[0].strTrapText, "System Status");
}

// ---------------------------------------------------------------- round trip

TEST_F(GroupFilesTest, GroupsAndTheSystemSurviveARestart) {
  ptrVtlQuorvelSystemObjects->usInitialized = kVtlQuorvelSystemMarker;
  ptrVtlQuorvelSystemObjects->usVtlQuorvelSystemControl = 2;
  ptrVtlQuorvelSystemObjects->usVtlQuorvelUpdateRequired = 1;
  // The three groups cover no measurement, a single one that is not number 1, and all five.
  MakeGroup(1, {});
  MakeGroup(2, {5});
  MakeGroup(5, {1, 2, 3, 4, 5});
  ptrVtlQuorvelGroupObjects[GroupRow(5)].sVtlQuorvelGroupCriticalEventCurrent = 4321;
  SetText(ptrVtlQuorvelTemperatureObjects[TempRow(5, 3)].cVtlQuorvelTemperatureName, "Top shelf");
  ptrVtlQuorvelTemperatureDeltaAP[TempRow(2, 5)].intHI = 33;
  ConsoleOutput([] { WriteAllQuorvelFiles(); });
  EXPECT_EQ(ReadBytes(DataPath("group5.d")).size(), 1612u + 5 * 692);
  EXPECT_EQ(ptrVtlQuorvelSystemObjects->usVtlQuorvelUpdateRequired, 0);

  // Copies the stored parts in order of group and measurement number, not by row, because a record
  // may sit in another row after the restart. Records that do not exist are left out.
  auto snapshot = [] {
    std::vector<std::vector<uint8_t>> all;
    all.push_back(BytesOf(*ptrVtlQuorvelSystemObjects, 0, kVtlQuorvelSystemStoredBytes));
    for (int g = 1; g <= 6; ++g) {
      const uint16_t row = GroupRow(g);
      if (row == kNoRow) continue;
      all.push_back(BytesOf(ptrVtlQuorvelGroupObjects[row], 0, kVtlQuorvelGroupStoredBytes));
      all.push_back(BytesOf(ptrVtlQuorvelGroupAmbientTemperatureAP[row], 4, 64));
      all.push_back(BytesOf(ptrVtlQuorvelGroupCriticalEventStatusDP[row], 4, 52));
      for (int m = 1; m <= 5; ++m) {
        const uint16_t t = TempRow(g, m);
        if (t == kNoRow) continue;
        all.push_back(BytesOf(ptrVtlQuorvelTemperatureObjects[t], 0, kVtlQuorvelTemperatureStoredBytes));
        all.push_back(BytesOf(ptrVtlQuorvelTemperatureAP[t], 4, 64));
        all.push_back(BytesOf(ptrVtlQuorvelTemperatureDeltaAP[t], 4, 64));
        all.push_back(BytesOf(ptrVtlQuorvelTemperatureSensorStatusDP[t], 4, 52));
      }
    }
    return all;
  };
  const auto before = snapshot();
  // One system record, three records for each of three groups, and four for each of the 0 + 1 + 5
  // = 6 measurements: 1 + 9 + 24 = 34.
  ASSERT_EQ(before.size(), 1u + 3 * 3 + 6 * 4);

  FreshStore();
  ConsoleOutput([] { ReadAllQuorvelFiles(); });
  // Groups 3, 4 and 6 had no file: they are made with their defaults.
  for (int g : {3, 4, 6}) {
    EXPECT_NE(GroupRow(g), kNoRow);
    EXPECT_TRUE(Exists(DataPath("group" + std::to_string(g) + ".d")));
  }
  std::vector<std::vector<uint8_t>> after = snapshot();
  EXPECT_EQ(ptrVtlQuorvelSystemObjects->usVtlQuorvelSystemControl, 2);
  EXPECT_EQ(ptrVtlQuorvelGroupObjects[GroupRow(5)].sVtlQuorvelGroupCriticalEventCurrent, 4321);
  EXPECT_STREQ(ptrVtlQuorvelTemperatureObjects[TempRow(5, 3)].cVtlQuorvelTemperatureName, "Top shelf");
  EXPECT_EQ(ptrVtlQuorvelTemperatureDeltaAP[TempRow(2, 5)].intHI, 33);
  EXPECT_EQ(GetNumberOfTemperatureMeasurements(5), 5);
  EXPECT_EQ(GetNumberOfTemperatureMeasurements(2), 1);
  // Compared group by group in key order: the fresh groups 3, 4 and 6 add their own records.
  auto without = [&](std::vector<std::vector<uint8_t>> all) {
    std::vector<std::vector<uint8_t>> kept;
    size_t i = 0;
    kept.push_back(all[i++]);
    for (int g = 1; g <= 6; ++g) {
      if (GroupRow(g) == kNoRow) continue;
      const size_t count = 3 + 4 * static_cast<size_t>(GetNumberOfTemperatureMeasurements(g));
      const bool fresh = g == 3 || g == 4 || g == 6;
      for (size_t k = 0; k < count; ++k, ++i)
        if (!fresh) kept.push_back(all[i]);
    }
    return kept;
  };
  EXPECT_EQ(without(after), before);
}

// ---------------------------------------------------------------- reading rules

TEST_F(GroupFilesTest, UnsavedChangesAreNotOverwrittenByTheFile) {
  MakeGroup(kGroup, {1});
  ConsoleOutput([] { WriteQuorvelGroupFile(kGroup); });
  VtlQuorvelGroupDefinations& g = ptrVtlQuorvelGroupObjects[GroupRow(kGroup)];
  g.sVtlQuorvelGroupBatteryAgingCurrent = 999;
  // A nonzero counter marks the record as newer than its file. The read then reports success but
  // leaves both the value and the counter as they are.
  g.usVtlQuorvelGroupUpdateRequired = 1;
  ConsoleOutput([] { EXPECT_EQ(ReadQuorvelGroupFile(kGroup), 0); });
  EXPECT_EQ(g.sVtlQuorvelGroupBatteryAgingCurrent, 999);
  EXPECT_EQ(g.usVtlQuorvelGroupUpdateRequired, 1);
}

TEST_F(GroupFilesTest, ASystemObjectOfAnotherTypeIsRejected) {
  ptrVtlQuorvelSystemObjects->usInitialized = kVtlQuorvelSystemMarker;
  ptrVtlQuorvelSystemObjects->ucVtlQuorvelAlarmAnnunciator = 1;
  DataFileWriter writer;
  ASSERT_EQ(BuildQuorvelSystemFile(&writer), 0);
  writer.DropClaims();
  std::vector<uint8_t> bytes = writer.Bytes();
  ObjectHeader object;
  memcpy(&object, bytes.data() + 160, sizeof object);
  object.objectType = FileObjectType::fot_quorvelGroup;
  // The check code is renewed so that the object type is the only thing wrong; with the old code
  // the read would stop at the check code instead.
  object.checkCode = AddCheckCode(&object, sizeof object);
  memcpy(bytes.data() + 160, &object, sizeof object);
  // Memory holds 1 at this point, so a 2 afterwards would mean that the rejected object was copied
  // all the same.
  bytes[160 + 60 + 16] = 2;  // the annunciator, were it read
  WriteBytes(DataPath("quorvel.d"), bytes);

  std::string out = ConsoleOutput([] { EXPECT_EQ(ReadQuorvelSystemFile(), -1); });
  EXPECT_TRUE(Contains(out, "Quorvel System Data Header")) << out;
  EXPECT_TRUE(Contains(out, "Bad Object Type"));
  EXPECT_EQ(ptrVtlQuorvelSystemObjects->ucVtlQuorvelAlarmAnnunciator, 1);
  // The rejected file is kept aside and the record in memory replaces it.
  EXPECT_EQ(ReadBytes(BackupPath("quorvel.bak01")), bytes);
  // The replacement is complete at 572 octets, so the next start finds a readable file.
  EXPECT_EQ(ReadBytes(DataPath("quorvel.d")).size(), 572u);
}

TEST_F(GroupFilesTest, AGroupObjectFailingItsCheckCodeIsNotCopied) {
  MakeGroup(kGroup, {2});
  ptrVtlQuorvelGroupObjects[GroupRow(kGroup)].sVtlQuorvelGroupFloatBaselineCurrent = 77;
  std::vector<uint8_t> bytes = Built(kGroup);
  bytes[160 + 30] ^= 0x01;  // the group object's name, under its old code
  WriteBytes(DataPath("group3.d"), bytes);

  // The new store has no group 3, so the read has to create it. This is why a default can be
  // checked although the file fails.
  FreshStore();
  std::string out = ConsoleOutput([] { EXPECT_EQ(ReadQuorvelGroupFile(kGroup), -1); });
  EXPECT_TRUE(Contains(out, "Header checkCode"));
  const VtlQuorvelGroupDefinations& g = ptrVtlQuorvelGroupObjects[GroupRow(kGroup)];
  EXPECT_EQ(g.sVtlQuorvelGroupFloatBaselineCurrent, 50);  // the creator's default
  EXPECT_EQ(TempRow(kGroup, 2), kNoRow);                  // nothing read past the failure
  EXPECT_EQ(ReadBytes(BackupPath("group3.bak01")), bytes);
  // The group's defaults are written in its place.
  std::vector<uint8_t> now = ReadBytes(DataPath("group3.d"));
  // The file built above had one measurement and 1612 + 692 = 2304 octets. The replacement has
  // none, since the measurement object was never reached.
  EXPECT_EQ(now.size(), 1612u);
}

TEST_F(GroupFilesTest, AnUnexpectedObjectIsSkippedWithItsProperties) {
  MakeGroup(kGroup, {1, 2});
  SetText(ptrVtlQuorvelTemperatureObjects[TempRow(kGroup, 2)].cVtlQuorvelTemperatureName, "Second");
  std::vector<uint8_t> bytes = Built(kGroup);
  // Measurement 1 becomes measurement 7, which no group has; its properties follow it.
  const size_t first = 160 + 160 + 140 + 4 * 288;
  ObjectHeader object;
  memcpy(&object, bytes.data() + first, sizeof object);
  ASSERT_EQ(object.objectType, FileObjectType::fot_quorvelTempMeas);
  object.objectId = 7;
  // With a matching code the object header is well formed, and only its id is unexpected. That
  // leads to skipping the object, not to rejecting the file.
  object.checkCode = AddCheckCode(&object, sizeof object);
  memcpy(bytes.data() + first, &object, sizeof object);
  // Its properties hold values that must land nowhere.
  for (size_t p = 0; p < 3; ++p) bytes[first + 124 + p * 140 + 60 + 20] = 0x7F;
  WriteBytes(DataPath("group3.d"), bytes);

  FreshStore();
  ConsoleOutput([] { EXPECT_EQ(ReadQuorvelGroupFile(kGroup), 0); });
  EXPECT_EQ(TempRow(kGroup, 1), kNoRow);
  EXPECT_EQ(TempRow(kGroup, 7), kNoRow);
  const uint16_t row2 = TempRow(kGroup, 2);
  ASSERT_NE(row2, kNoRow);
  EXPECT_STREQ(ptrVtlQuorvelTemperatureObjects[row2].cVtlQuorvelTemperatureName, "Second");
  EXPECT_EQ(ptrVtlQuorvelTemperatureAP[row2].usInitialized, kAnalogPropertiesInitialized);
  // 0x7F was planted in the properties of the skipped object. Finding it here would mean they had
  // been given to the next measurement.
  EXPECT_NE(ptrVtlQuorvelTemperatureAP[row2].intLOLO & 0xFF, 0x7F);
  EXPECT_FALSE(Exists(BackupPath("group3.bak01")));
}

// ---------------------------------------------------------------- update tests

TEST_F(GroupFilesTest, ADisabledGroupsChangesAreSaved) {
  MakeGroup(kGroup, {1, 4});
  VtlQuorvelGroupDefinations& g = ptrVtlQuorvelGroupObjects[GroupRow(kGroup)];
  g.ucVtlQuorvelGroupEnable = static_cast<uint8_t>(GroupEnable::disabled);
  // A first save clears the counters left by creating the records, so each case below starts with
  // nothing pending.
  ConsoleOutput([] { WriteAllQuorvelFiles(); });
  EXPECT_EQ(IsGroupUpdateRequired(kGroup, GroupRow(kGroup)), 0);

  struct Case {
    const char* what;
    // A function and not a stored pointer, so the row is looked up each time the counter is used.
    std::function<uint16_t*()> counter;
  };
  const Case cases[] = {
      {"measurement", [] { return &ptrVtlQuorvelTemperatureObjects[TempRow(kGroup, 4)].usVtlQuorvelTemperatureUpdateRequired; }},
      {"measurement property", [] { return &ptrVtlQuorvelTemperatureDeltaAP[TempRow(kGroup, 1)].usUpdateRequired; }},
      {"sensor status", [] { return &ptrVtlQuorvelTemperatureSensorStatusDP[TempRow(kGroup, 4)].usUpdateRequired; }},
      {"group property", [] { return &ptrVtlQuorvelGroupThermalRunawayStatusDP[GroupRow(kGroup)].usUpdateRequired; }},
      {"ambient", [] { return &ptrVtlQuorvelGroupAmbientTemperatureAP[GroupRow(kGroup)].usUpdateRequired; }},
      {"group", [] { return &ptrVtlQuorvelGroupObjects[GroupRow(kGroup)].usVtlQuorvelGroupUpdateRequired; }},
  };
  // Each counter is raised alone, because any one of them must be enough to have the whole group
  // file saved, even for a disabled group. The save has to clear that same counter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    *c.counter() = 1;
    EXPECT_EQ(IsGroupUpdateRequired(kGroup, GroupRow(kGroup)), 1);
    EXPECT_TRUE(Contains(ConsoleOutput([] { WriteAllQuorvelFiles(); }), "Update group 3 file"));
    EXPECT_EQ(*c.counter(), 0);
  }
  // A group without its markers is never written.
  g.usPwrUpInitialized = 0;
  g.usVtlQuorvelGroupUpdateRequired = 1;
  EXPECT_EQ(IsGroupUpdateRequired(kGroup, GroupRow(kGroup)), 0);
}

TEST_F(GroupFilesTest, AMissingGroupFileIsWrittenAgainUnlessARebootIsPending) {
  MakeGroup(kGroup, {});
  ConsoleOutput([] { WriteAllQuorvelFiles(); });
  ASSERT_EQ(unlink(DataPath("group3.d").c_str()), 0);
  // With a reset pending a missing file counts as present, so the pass below has no reason to
  // write it again.
  ptrCommonVolatileMemory->uiControllerResetRequired = kControllerResetRequest;
  EXPECT_EQ(DoesGroupFileExist(kGroup), 1);
  EXPECT_EQ(DoesQuorvelFileExist(), 1);
  ConsoleOutput([] { WriteAllQuorvelFiles(); });
  EXPECT_FALSE(Exists(DataPath("group3.d")));
  // Once the request is withdrawn the disk decides again, and the next pass writes the missing
  // group file although no counter is raised.
  ptrCommonVolatileMemory->uiControllerResetRequired = 0;
  EXPECT_EQ(DoesQuorvelFileExist(), 0);  // the system record is not initialised: never written
  ConsoleOutput([] { WriteAllQuorvelFiles(); });
  EXPECT_TRUE(Exists(DataPath("group3.d")));
  EXPECT_FALSE(Exists(DataPath("quorvel.d")));
}

TEST_F(GroupFilesTest, AFailedSaveKeepsTheCountersAndIsRetried) {
  MakeGroup(kGroup, {2});
  ConsoleOutput([] { WriteAllQuorvelFiles(); });
  uint16_t& counter = ptrVtlQuorvelTemperatureObjects[TempRow(kGroup, 2)].usVtlQuorvelTemperatureUpdateRequired;
  counter = 3;
  SetDataFileIo(&kFaultyIo);
  // The save is broken at three stages: writing the data, flushing it and putting it in place.
  // After each one the counter must still be 3 and the old file complete, at 1612 + 692 = 2304
  // octets.
  for (const char* step : {"write", "fsync", "rename"}) {
    Fault::step = step;
    ConsoleOutput([] { WriteAllQuorvelFiles(); });
    EXPECT_EQ(counter, 3) << step;
    EXPECT_EQ(ReadBytes(DataPath("group3.d")).size(), 1612u + 692) << step;
  }
  Fault::step = nullptr;
  // A change while the file is being built stays for the next pass.
  DataFileWriter writer;
  ASSERT_EQ(BuildQuorvelGroupFile(kGroup, &writer), 0);
  // The writer was built while the counter stood at 3. It is 4 now, and the commit takes off only
  // the 3 it covers, so 1 is left for the change the file does not contain.
  ++counter;
  ASSERT_EQ(writer.CommitAndClearCounters(DataPath("group3.d").c_str(), 0644), 0);
  EXPECT_EQ(counter, 1);
  ConsoleOutput([] { WriteAllQuorvelFiles(); });
  EXPECT_EQ(counter, 0);
}

// ---------------------------------------------------------------- hostile files

TEST_F(GroupFilesTest, ATruncatedFileNeverWritesOutsideTheStoredParts) {
  const std::vector<uint8_t> golden = Golden();
  MakeGroup(kGroup, {1, 2, 4});
  MakeGroup(4, {1, 2});  // neighbours
  const uint16_t groupRow = GroupRow(kGroup);
  const uint16_t neighbourRow = GroupRow(4);
  // Collects what a read of group 3 must not alter: the bytes behind the stored parts, from 140 in
  // a group and 78 in a measurement, and the whole records of the neighbouring group.
  auto runTime = [&] {
    std::vector<std::vector<uint8_t>> all;
    all.push_back(BytesOf(ptrVtlQuorvelGroupObjects[groupRow], 140));  // behind the counter
    all.push_back(BytesOf(ptrVtlQuorvelGroupObjects[neighbourRow]));
    for (int r = 0; r < kMaxQuorvelTemperatures; ++r)
      all.push_back(BytesOf(ptrVtlQuorvelTemperatureObjects[r], 78));
    for (int m : {1, 2}) all.push_back(BytesOf(ptrVtlQuorvelTemperatureObjects[TempRow(4, m)]));
    all.push_back(BytesOf(ptrVtlQuorvelGroupAmbientTemperatureAP[neighbourRow]));
    return all;
  };
  // Fills the 22 bytes behind each stored part with a recognisable value, so that being
  // overwritten with zeros would show as well. This has to happen before the reference copy is
  // taken.
  for (int r = 0; r < kMaxQuorvelTemperatures; ++r)
    memset(reinterpret_cast<uint8_t*>(&ptrVtlQuorvelTemperatureObjects[r]) + 78, 0x44, 22);
  const auto before = runTime();

  // The first cuts fall inside the 160-octet file header: nothing at all, one byte, part of it,
  // and one byte short.
  std::vector<size_t> cuts = {0, 1, 100, 159};
  for (size_t at = 160; at < golden.size();) {
    ObjectHeader header;
    memcpy(&header, golden.data() + at, sizeof header);
    // For each object the cut falls before its header, after one byte of it, one byte short of it,
    // right behind it, after one byte of data, and one byte short of the full data.
    cuts.insert(cuts.end(), {at, at + 1, at + 59, at + 60, at + 61, at + 60 + header.objectLength - 1});
    at += 60 + header.objectLength;
  }
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> part(golden.begin(), golden.begin() + static_cast<long>(cut));
    bool fault = false;
    // The same store is used for all cuts, so stored fields may change from one cut to the next.
    // Only the return value, the fault flag and the untouchable bytes are compared.
    ConsoleOutput([&] { EXPECT_EQ(ReadQuorvelGroupBytes(kGroup, part, "cut", &fault), -1); });
    EXPECT_TRUE(fault);
    EXPECT_EQ(runTime(), before);
  }
  // An overlong group object: only its stored part is restored.
  DataFileBuilder builder;
  builder.SetSegment(1, SegmentType::it_quorvelGroup, 1, 0, 0);
  builder.SetSegment(2, SegmentType::it_quorvelTemp, 1, 0, 0);
  // 400 bytes are more than the stored part of either record. Copying the full object length would
  // spill 0x66 into the run-time fields and on into the next rows.
  std::vector<uint8_t> big(400, 0x66);
  builder.AddObject(FileObjectType::fot_quorvelGroup, 1, kGroup, "Quorvel Group", big.data(), 400);
  builder.AddObject(FileObjectType::fot_quorvelTempMeas, 1, 4, "Quorvel Temp Measurement", big.data(), 400);
  ConsoleOutput([&] { EXPECT_EQ(ReadQuorvelGroupBytes(kGroup, builder.Bytes(), "long", nullptr), 0); });
  // The stored part did receive the data, so the unchanged bytes checked last are due to the
  // length limit and not to a skipped object.
  EXPECT_EQ(ptrVtlQuorvelGroupObjects[groupRow].usInitialized, 0x6666);
  EXPECT_EQ(ptrVtlQuorvelTemperatureObjects[TempRow(kGroup, 4)].usInitialized, 0x6666);
  EXPECT_EQ(runTime(), before);
}

}  // namespace
