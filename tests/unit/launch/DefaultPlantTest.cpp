// The default plant of a fresh root, read back by the controller's own
// readers into a new store as gn5main's start-up reads it.
#include "ConsoleCapture.h"
#include "DefaultPlant.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "BankFiles.h"
#include "BatteryObjects.h"
#include "CommonMemory.h"
#include "DataFile.h"
#include "EntityTable.h"
#include "GroupFiles.h"
#include "Logging.h"
#include "RemoteFiles.h"
#include "RemoteModules.h"
#include "RemoteObjects.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "StringFiles.h"
#include "StringObjects.h"
#include "TemporaryRoot.h"

namespace {

namespace fs = std::filesystem;
using gn5launch::DefaultPlant;

// Each test seeds a root of its own and checks the files on disk; the tests that need the contents
// then fill a store through ReadBack() and look up rows there.
class DefaultPlantTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = temporaryRoot_.MakeDeviceRoot("gn5plant", {"/home/admin/data/backup", "/var/log"});
    ASSERT_FALSE(root_.empty());
  }
  // TearDown() runs even after an ASSERT has ended a test early. That matters here, because System
  // V segments outlive the process unless they are removed.
  void TearDown() override { DetachAllSharedMemory(1); }

  std::string Data(const std::string& name) const { return root_ + "/home/admin/data/" + name; }
  std::string Console() const { return root_ + "/var/log/plant.console"; }
  // The name comes from GetFileName() rather than being spelled out, so the test cannot disagree
  // with the controller on which file belongs to a module number.
  static std::string ModuleFile(uint16_t module) {
    char name[160];
    GetFileName(module, name, sizeof name, nullptr);
    return name;
  }

  // A new store filled from the data files, in gn5main's order.
  void ReadBack() {
    // The segments have to exist first, since the readers below put what they read into them.
    CreateAllSharedMemory();
    InitLogQueues("test");
    QuorvelDatabaseInitComplete = 0;
    StartConsoleCapture();
    ReadAllRemFiles();
    ReadAllBankFiles();
    // All six string numbers are tried, and one whose file cannot be read is passed over. From the
    // default plant only strings 1 and 2 are created, so a lookup of string 3 finds nothing.
    for (uint16_t string = 1; string <= 6; ++string) {
      if (ReadStringDataFile(string) == 0) CreateString(string);
    }
    ReadAllQuorvelFiles();
    EndConsoleCapture();
  }

  // Looks up a key of at most three words; a longer one would run past the array. Words not given
  // stay 0. The result is a row of the matching object table or kNoRow, so it must be checked
  // before it is used as an index.
  static uint16_t Find(IndexColumn* index, std::initializer_list<uint16_t> key) {
    uint16_t words[3] = {};
    size_t i = 0;
    for (uint16_t word : key) words[i++] = word;
    return EntityFind(index, words);
  }

  TemporaryRoot temporaryRoot_;
  std::string root_;
};

// SeedPlant() returns 0 when it has written the plant, 1 when it leaves the root alone and -1 when
// it fails, with the reason in error.
TEST_F(DefaultPlantTest, AFreshRootGetsEveryObjectOfThePlant) {
  std::string error;
  ASSERT_EQ(gn5launch::SeedPlant(root_, DefaultPlant(), Console(), &error), 0) << error;
  // The files are checked before ReadBack() runs, so nothing written while reading can be taken
  // for the work of the seeding.
  for (const char* name : {"string1.d", "string2.d", "bank1.d", "group1.d"}) {
    EXPECT_TRUE(fs::exists(Data(name))) << name;
  }
  for (uint16_t module : DefaultPlant().modules) EXPECT_TRUE(fs::exists(ModuleFile(module))) << module;
  EXPECT_FALSE(fs::exists(Data("miscData.d"))) << "gn5main writes its own first-time settings";
  EXPECT_FALSE(fs::exists(Data("string3.d")));
  ReadBack();

  // Two strings of four jars, both in the bank.
  for (const gn5launch::PlantString& s : DefaultPlant().strings) {
    // Adds the string number to every failure inside the loop, which would otherwise not say which
    // string it concerns.
    SCOPED_TRACE(s.string);
    const uint16_t row = Find(ptrVtlBatStringIndex, {s.string});
    ASSERT_LT(row, kMaxStrings);
    const VtlBatStringDefinations& record = ptrVtlBatStringObjects[row];
    EXPECT_EQ(record.usVtlBatStringJars, 4);
    EXPECT_EQ(record.ucVtlBatStringBatteryBank, 1);
    for (uint16_t jar = 1; jar <= 4; ++jar) {
      const uint16_t jarRow = Find(ptrVtlBatBatteryIndex, {s.string, jar});
      ASSERT_LT(jarRow, kMaxJars) << jar;
      // 12 V blocks are jars, not cells (the reader turns the comma of the name into a space).
      const std::string name = ptrVtlBatBatteryObjects[jarRow].cVtlBatJarName;
      EXPECT_NE(name.find("Jar " + std::to_string(jar)), std::string::npos) << name;
    }
    // With jars 1 to 4 found, a missing jar 5 makes the count exact.
    EXPECT_EQ(Find(ptrVtlBatBatteryIndex, {s.string, 5}), kNoRow);
  }
  EXPECT_EQ(Find(ptrVtlBatStringIndex, {3}), kNoRow);

  // One module of each kind, each its own physical entity; no others.
  for (uint16_t module : {111, 121, 131, 141}) {
    SCOPED_TRACE(module);
    EXPECT_NE(Find(ptrVtlRaUnitIndex, {module}), kNoRow);
    EXPECT_NE(Find(ptrEntPhysicalTableIndex, {module}), kNoRow);
  }
  // The second module of each kind is looked for, and one number of a further series. In this
  // numbering the last digit counts modules of one kind, as in 111 and 112.
  for (uint16_t module : {112, 122, 132, 142, 151}) EXPECT_EQ(Find(ptrVtlRaUnitIndex, {module}), kNoRow) << module;
  // The input module brings a row for each of its inputs, not just for the three that the group
  // uses.
  for (uint16_t input = 1; input <= kRimInputs; ++input)
    EXPECT_NE(Find(ptrVtlRaInputIndex, {111, input}), kNoRow) << input;
  for (uint16_t output = 1; output <= kRomOutputs; ++output)
    EXPECT_NE(Find(ptrVtlRaOutputIndex, {121, output}), kNoRow) << output;
  EXPECT_NE(Find(ptrVtlRaFcsIndex, {131}), kNoRow);
  EXPECT_NE(Find(ptrVtlRaUgmIndex, {141}), kNoRow);

  // The group's ambient sensor and its two measurements on inputs 1 to 3 of
  // the input module, which were set up for temperature sensors.
  const uint16_t groupRow = Find(ptrVtlQuorvelGroupIndex, {1});
  ASSERT_LT(groupRow, kMaxQuorvelGroups);
  // The group names its input module by the number within its kind, 1, whereas the module tables
  // are keyed by the full number, 111.
  EXPECT_EQ(ptrVtlQuorvelGroupObjects[groupRow].ucVtlQuorvelGroupAmbientRimNumber, 1);
  EXPECT_EQ(ptrVtlQuorvelGroupObjects[groupRow].ucVtlQuorvelGroupAmbientRimInput, 1);
  // The expected inputs come from DefaultPlant() itself, so this loop follows a change to the
  // plant, but the fixed check for a missing third measurement does not.
  for (const gn5launch::PlantMeasurement& m : DefaultPlant().groups[0].measurements) {
    SCOPED_TRACE(m.measurement);
    const uint16_t row = Find(ptrVtlQuorvelTemperatureIndex, {1, m.measurement});
    ASSERT_NE(row, kNoRow);
    EXPECT_EQ(ptrVtlQuorvelTemperatureObjects[row].ucVtlQuorvelTemperatureRimNumber, 1);
    EXPECT_EQ(ptrVtlQuorvelTemperatureObjects[row].ucVtlQuorvelTemperatureRimInput, m.input);
  }
  EXPECT_EQ(Find(ptrVtlQuorvelTemperatureIndex, {1, 3}), kNoRow);
  for (uint16_t input = 1; input <= 3; ++input) {
    const uint16_t row = Find(ptrVtlRaInputIndex, {111, input});
    ASSERT_LT(row, kMaxRemoteInputs);
    EXPECT_EQ(ptrVtlRaInputTableObjects[row].usVtlRaInputMode, static_cast<uint16_t>(InputMode::analog)) << input;
    // The text is compared as well as the mode, so an input that is merely analog does not pass
    // for a temperature input.
    EXPECT_STREQ(ptrVtlRaInputTableObjects[row].cVtlRaInputText, "Temperature") << input;
  }

  const uint16_t bankRow = Find(ptrVtlBatBankIndex, {1});
  ASSERT_LT(bankRow, kMaxBanks);
  EXPECT_EQ(ptrVtlBatBankObjects[bankRow].usVtlBatBankInitialized, kVtlBatBankMarker);
}

// A plant file's objects, and nothing of the default plant.
TEST_F(DefaultPlantTest, APlantFilesObjectsAreSeededAndNoOthers) {
  gn5launch::Plant plant;
  std::string error;
  // Each number in the text can be followed to a check below. String 3 with 2 jars in bank 2 gives
  // string3.d and bank2.d, rim 2 is module 112 and fcs 3 is module 133. Group 4 has its ambient
  // sensor on input 1 of rim 2 and its measurement on input 4 of the same module.
  ASSERT_TRUE(gn5launch::ParsePlant(
      "string 3 jars 2 bank 2 ramp\nmodule rim 2\nmodule fcs 3\ngroup 4 ambient 2 1 measurement 2 4\n", &plant,
      &error))
      << error;
  ASSERT_EQ(gn5launch::SeedPlant(root_, plant, Console(), &error), 0) << error;
  for (const char* name : {"string3.d", "bank2.d", "group4.d"}) EXPECT_TRUE(fs::exists(Data(name))) << name;
  for (const char* name : {"string1.d", "string2.d", "bank1.d"}) EXPECT_FALSE(fs::exists(Data(name))) << name;
  for (uint16_t module : {112, 133}) EXPECT_TRUE(fs::exists(ModuleFile(module))) << module;
  for (uint16_t module : {111, 121, 131, 141}) EXPECT_FALSE(fs::exists(ModuleFile(module))) << module;
  ReadBack();

  const uint16_t row = Find(ptrVtlBatStringIndex, {3});
  ASSERT_LT(row, kMaxStrings);
  EXPECT_EQ(ptrVtlBatStringObjects[row].usVtlBatStringJars, 2);
  EXPECT_EQ(ptrVtlBatStringObjects[row].ucVtlBatStringBatteryBank, 2);
  EXPECT_EQ(Find(ptrVtlBatStringIndex, {1}), kNoRow);
  EXPECT_NE(Find(ptrVtlRaUnitIndex, {112}), kNoRow);
  EXPECT_NE(Find(ptrVtlRaFcsIndex, {133}), kNoRow);
  EXPECT_EQ(Find(ptrVtlRaUnitIndex, {111}), kNoRow);
  const uint16_t groupRow = Find(ptrVtlQuorvelGroupIndex, {4});
  ASSERT_LT(groupRow, kMaxQuorvelGroups);
  EXPECT_EQ(ptrVtlQuorvelGroupObjects[groupRow].ucVtlQuorvelGroupAmbientRimNumber, 2);
  // The plant text gives the measurement no number of its own; as the first of its group it is
  // found under 1.
  const uint16_t measurement = Find(ptrVtlQuorvelTemperatureIndex, {4, 1});
  ASSERT_NE(measurement, kNoRow);
  EXPECT_EQ(ptrVtlQuorvelTemperatureObjects[measurement].ucVtlQuorvelTemperatureRimInput, 4);
  // The other groups are there, disabled.
  EXPECT_EQ(ptrVtlQuorvelGroupObjects[groupRow].ucVtlQuorvelGroupEnable, static_cast<uint8_t>(GroupEnable::enabled));
  // Unlike a string or module, a group outside the plant still has a row. Looking for kNoRow would
  // therefore be the wrong test, and the enable field has to tell the groups apart.
  for (uint16_t group : {1, 2, 3, 5, 6}) {
    const uint16_t row = Find(ptrVtlQuorvelGroupIndex, {group});
    ASSERT_LT(row, kMaxQuorvelGroups) << group;
    EXPECT_EQ(ptrVtlQuorvelGroupObjects[row].ucVtlQuorvelGroupEnable, static_cast<uint8_t>(GroupEnable::disabled))
        << group;
  }
  EXPECT_LT(Find(ptrVtlBatBankIndex, {2}), kMaxBanks);
}

TEST_F(DefaultPlantTest, ARootWithDataFilesIsLeftAlone) {
  // One data file is enough to keep the seeding away, whatever it contains.
  std::ofstream(Data("miscData.d")) << "kept";
  std::string error;
  EXPECT_EQ(gn5launch::SeedPlant(root_, DefaultPlant(), Console(), &error), 1);
  EXPECT_FALSE(fs::exists(Data("string1.d")));
  // No console file either: the call gave up before it started any output.
  EXPECT_FALSE(fs::exists(Console()));
  // Other files of the data folder are no data files.
  fs::remove(Data("miscData.d"));
  // This creates an empty file. The folder is then not empty, yet seeding goes ahead, so it is not
  // emptiness of the folder that decides.
  std::ofstream(Data("dhcpd.leases")) << "";
  EXPECT_EQ(gn5launch::SeedPlant(root_, DefaultPlant(), Console(), &error), 0) << error;
  EXPECT_TRUE(fs::exists(Data("string1.d")));
}

// Calls WritePlant() directly, without SeedPlant() around it, and checks that the files stay while
// the shared memory used to make them goes.
TEST_F(DefaultPlantTest, TheStoreItWasMadeInIsRemoved) {
  StartConsoleCapture();
  const int result = gn5launch::WritePlant(DefaultPlant());
  // The capture ends before the result is asserted. A failing ASSERT leaves the test at once and
  // would otherwise leave the capture running.
  EndConsoleCapture();
  ASSERT_EQ(result, 0);
  // Without IPC_CREAT, shmget() only looks for an existing segment, so a negative result means
  // that none is left under this key.
  EXPECT_LT(shmget(kCommonVolatileMemoryKey, 0, 0), 0);
  for (uint16_t module : DefaultPlant().modules) EXPECT_TRUE(fs::exists(ModuleFile(module))) << module;
}

TEST_F(DefaultPlantTest, ARootThatCannotBeWrittenIsReported) {
  fs::remove_all(root_ + "/home");
  // A plain file in place of the folder makes every path below it fail, even for the superuser,
  // whom permission bits would not stop.
  std::ofstream(root_ + "/home") << "not a folder";
  std::string error;
  EXPECT_EQ(gn5launch::SeedPlant(root_, DefaultPlant(), Console(), &error), -1);
  // The message must name the console file, which is where the details of a failed seeding are to
  // be looked for.
  EXPECT_NE(error.find(Console()), std::string::npos) << error;
}

}  // namespace
