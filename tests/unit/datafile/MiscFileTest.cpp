/*
 * Saves the controller's general records to miscData.d and reads them back, checking the bytes
 * against a file made by a separate Python script. SetGoldenMiscRecords fills the shared-memory
 * records with the script's values, and MiscStoredParts copies out the bytes that must survive, so
 * the store can be compared before and after a restart. The tests go through WriteMiscDataFile or
 * ReadMiscDataFile and watch the update counters: a write needs the controller entity row, and one
 * that fails leaves its counter standing. A rejected file must end up in the numbered backups.
 */
#include "DataFileTestSupport.h"
#include "StringFilesTestSupport.h"

namespace {

using namespace stringfiles_test;

class MiscFileTest : public StringFilesFixture {};

// The values make_golden_strings.py writes into miscData.d.
void SetGoldenMiscRecords(uint16_t entityRow) {
  datafile_test::SetGoldenNonvolatile(*ptrCommonNonvolatileMemory);

  VtlBatAgentDefinations& site = *ptrVtlBatAgentObjects;
  // Starting from a zeroed record makes each field not set below compare as zero with the
  // reference file, whatever the store held before. Any text changed here must still fit its field
  // with the terminator, because strcpy does not look at the size.
  site = VtlBatAgentDefinations{};
  site.usVtlBatInitialized = kVtlBatAgentMarker;
  site.usVtlBatMeasurementInterval = 30;
  site.usVtlBatStrings = 1;
  strcpy(site.cVtlBatLocation, "Plant North, Room 4");  // a site text keeps its comma
  site.vtlBatEventLoggingControl = 2;
  site.ucVtlBatEnableVirtualStrings = 1;
  site.ucVtlBatEnablePhysicalStringDisplay = 1;
  site.uiVtlBatOutputControl[0] = 0x01000000;
  site.uiVtlBatOutputControl[1] = 0x03000000;
  site.uiVtlBatOutputControl[3] = 0x30000000;
  site.ucVtlBatOperatingMode = 1;
  strcpy(site.cNotes, "Batteries replaced 2023");
  site.ucVtlBatMaintenanceMode = 2;
  site.usVtlBatMaintenanceTimeoutTime = 240;
  site.iSpare[16] = 0x12345678;
  // The run-time part behind the stored bytes is not written.
  site.ucVtlBatDeviceType = 1;
  // The values in this part are deliberately not zero: one that leaked into the file would break
  // the byte comparison, and the counter shows later that a good save takes it from 4 to 0.
  site.usVtlBatUpdateRequired = 4;
  site.usVtlVRFreeDriveSpace = 812;
  site.usVtlBatControllerStatus = 2;

  SetAnalog(*ptrVtlVRFreeDriveSpaceAP, 276, refKey::rk_ctlr, 3, {10, 50, 0, 0, 5}, "Free Drive Space");
  SetDiscrete(*ptrVtlVRThumbDriveStatusDP, 290, refKey::rk_ctlr, "Thumb Drive Status", {1, 3, 2}, 0);
  SetDiscrete(*ptrVtlBatControllerStatusDP, 292, refKey::rk_ctlr, "Controller Status", {1, 2}, 60);

  EntityPhyDefinations& e = ptrEntityPhyObjects[entityRow];
  e = EntityPhyDefinations{};
  e.usEntityPhysicalInitialized = kEntityPhysicalMarker;
  e.usEntPhysicalIndex = 1;
  strcpy(e.entPhysicalDescr, "Battery monitoring controller");
  // The arcs are 16-bit numbers, so the copy takes 7 x 2 = 14 bytes, and the rest of the field
  // stays zero from the reset above.
  const uint16_t arcs[] = {1, 3, 6, 1, 4, 1, 32473};
  memcpy(e.entPhysicalVendorType, arcs, sizeof arcs);
  e.entPhysicalClass = 3;
  strcpy(e.entPhysicalName, "GN5");
  strcpy(e.entPhysicalHardwareRev, "B");
  strcpy(e.entPhysicalFirmwareRev, "2.1");
  strcpy(e.entPhysicalSoftwareRev, "5.0.3");
  strcpy(e.entPhysicalSerialNumber, "SN-0001");
  strcpy(e.entPhysicalMfgName, "Vantrel");
  strcpy(e.entPhysicalModelName, "VTL-QX-GN5");
  strcpy(e.entPhysicalAlias, "Main controller");
  strcpy(e.entPhysicalAssetID, "A-17");
  e.entPhysicalIsFRU = 2;
  e.userSetAlias = 1;
  e.entPhysicalType = 1;
  e.usEntPhysicalUpdateRequired = 3;  // stored as 0
  e.sSpare[19] = 7;

  VtlEntityStatusTableDefinations& s = ptrVtlEntityStatusTableObjects[entityRow];
  s = VtlEntityStatusTableDefinations{};
  s.usVtlEntityStatusInitialized = kVtlEntityStatusMarker;
  strcpy(s.nvSpare, "status kept");
  s.vtlEntityComStatus = 2;  // run-time, not stored
  s.usVtlEntityStatusUpdateRequired = 1;

  // The offset counts from the start of the whole status table, so the records before this row are
  // added: row 0 gives 48 and 50, row 1 gives one record size more.
  const int base = entityRow * static_cast<int>(sizeof(VtlEntityStatusTableDefinations));
  SetDiscrete(ptrVtlEntityComStatusDP[entityRow], base + 48, refKey::refEntStat, "Communications", {1, 2, 3}, 0);
  SetDiscrete(ptrVtlEntityCompositeStatusDP[entityRow], base + 50, refKey::refEntStat, "Composite Alarm", {1, 2}, 10);
}

// The stored parts a reader restores, in file order, with the counters left out.
std::vector<std::vector<uint8_t>> MiscStoredParts(uint16_t entityRow) {
  // The range is half open: 0 to 444 and 446 to 488 together skip just bytes 444 and 445, the
  // entity's update counter. The result is a copy, so it stays usable after the store it came from
  // is gone.
  auto part = [](const void* record, size_t from, size_t to) {
    const uint8_t* p = static_cast<const uint8_t*>(record);
    return std::vector<uint8_t>(p + from, p + to);
  };
  return {part(ptrCommonNonvolatileMemory, 0, 468),
          part(ptrVtlBatAgentObjects, 0, 268),
          part(ptrVtlVRFreeDriveSpaceAP, 4, 76),
          part(ptrVtlVRThumbDriveStatusDP, 4, 224),
          part(ptrVtlBatControllerStatusDP, 4, 224),
          part(&ptrEntityPhyObjects[entityRow], 0, 444),
          part(&ptrEntityPhyObjects[entityRow], 446, 488),
          part(&ptrVtlEntityStatusTableObjects[entityRow], 0, 48),
          part(&ptrVtlEntityComStatusDP[entityRow], 4, 224),
          part(&ptrVtlEntityCompositeStatusDP[entityRow], 4, 224)};
}

TEST_F(MiscFileTest, GoldenFileFromAnIndependentWriter) {
  Golden("make_golden_strings.py");
  const std::vector<uint8_t> golden = FileBytes(goldenDir() + "/miscData.d");
  // The size is the 160-byte file header plus nine objects, each with a 60-byte header of its own:
  // 528 + 328 + 140 + 576 + 548 + 108 + 576, where each 576 is two discrete properties of 288.
  ASSERT_EQ(golden.size(), 2964u);

  const uint16_t row = AddControllerEntity();
  ASSERT_EQ(row, 0);
  SetGoldenMiscRecords(row);
  ptrCommonVolatileMemory->writeNonvolatileDataFile = 1;
  ConsoleOutput([] { ASSERT_EQ(WriteMiscDataFile(), 0); });
  const std::vector<uint8_t> written = FileBytes(Data("miscData.d"));
  ASSERT_EQ(written.size(), golden.size());
  // The fatal assertion stops at the first differing byte, so its offset points at the field that
  // moved instead of being buried under thousands of follow-on failures.
  for (size_t i = 0; i < golden.size(); ++i) ASSERT_EQ(written[i], golden[i]) << "byte " << i;
  // Counters are cleared once the file is safely in place.
  EXPECT_EQ(ptrCommonVolatileMemory->writeNonvolatileDataFile, 0u);
  EXPECT_EQ(ptrVtlBatAgentObjects->usVtlBatUpdateRequired, 0);
  EXPECT_EQ(ptrVtlVRFreeDriveSpaceAP->usUpdateRequired, 0);
  EXPECT_EQ(ptrEntityPhyObjects[row].usEntPhysicalUpdateRequired, 0);
  EXPECT_EQ(ptrVtlEntityStatusTableObjects[row].usVtlEntityStatusUpdateRequired, 0);
  EXPECT_EQ(ptrVtlEntityCompositeStatusDP[row].usUpdateRequired, 0);
  // The copies must be taken before FreshStore, which replaces the records these pointers lead to.
  const std::vector<std::vector<uint8_t>> expected = MiscStoredParts(row);

  // The reference file restores the same records into a fresh store.
  FreshStore();
  PutFile(Data("miscData.d"), golden);
  std::string out = ConsoleOutput([] { EXPECT_EQ(ReadMiscDataFile(), 0); });
  EXPECT_TRUE(Contains(out, "ReadMiscDataFile() InitDataFileAccess sucessfull\n\r"));
  const uint16_t restoredRow = AddControllerEntity();
  const std::vector<std::vector<uint8_t>> restored = MiscStoredParts(restoredRow);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(restored[i], expected[i]) << "part " << i;
  EXPECT_STREQ(reinterpret_cast<const char*>(ptrCommonNonvolatileMemory->webPassword2), "second pass");
  EXPECT_STREQ(ptrVtlBatAgentObjects->cVtlBatLocation, "Plant North, Room 4");
  EXPECT_STREQ(ptrEntityPhyObjects[restoredRow].entPhysicalModelName, "VTL-QX-GN5");
  EXPECT_EQ(ptrVtlBatControllerStatusDP->uiAlarmDelayTime, 60u);
  EXPECT_FALSE(Exists(Backup("miscData.bak01")));
}

TEST_F(MiscFileTest, FileHoldingThePasswordsIsForItsOwnerOnly) {
  AddControllerEntity();
  ptrCommonNonvolatileMemory->initialized = kCommonNonvolatileMemoryMarker;
  // An older file readable by all, and a temporary file left by a crash.
  const std::string path = Data("miscData.d");
  PutFile(path, {1, 2, 3});
  chmod(path.c_str(), 0644);
  const std::string temporary = CommitTemporaryName(path.c_str());
  PutFile(temporary, {4});
  // The mode given to open applies only when it creates a file, so a leftover temporary with 0666
  // would hand its wide permissions to the final file if the save simply reused it. The 0600 below
  // rules that out.
  chmod(temporary.c_str(), 0666);
  ConsoleOutput([] { ASSERT_EQ(WriteMiscDataFile(), 0); });
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 2964);
  EXPECT_FALSE(Exists(temporary));
}

TEST_F(MiscFileTest, WithoutTheControllerEntityNothingIsWritten) {
  ptrVtlBatAgentObjects->usVtlBatUpdateRequired = 2;
  std::string out = ConsoleOutput([] { EXPECT_EQ(WriteMiscDataFile(), -1); });
  EXPECT_TRUE(Contains(out, "ERROR - Entity Find Failed! entityID 1, WriteMiscDataFile()")) << out;
  EXPECT_TRUE(Contains(out, "Write Misc Data File")) << out;
  EXPECT_FALSE(Exists(Data("miscData.d")));
  EXPECT_EQ(ptrVtlBatAgentObjects->usVtlBatUpdateRequired, 2);
}

TEST_F(MiscFileTest, RequestsRaisedDuringTheSaveAreKept) {
  AddControllerEntity();
  ptrCommonNonvolatileMemory->initialized = kCommonNonvolatileMemoryMarker;
  ptrCommonVolatileMemory->writeNonvolatileDataFile = 2;
  // Another program raises the request while the file is on its way.
  static uint32_t* request;
  // A static variable can be used in the lambda without a capture. The count goes from the 2
  // present at the start up by one per write call, and the 1 left at the end is the request made
  // during the save.
  request = &ptrCommonVolatileMemory->writeNonvolatileDataFile;
  DataFileIo io = {[](const char* p, int flags, mode_t mode) { return ::open(p, flags, mode); },
                   [](int fd, const void* b, size_t n) {
                     ++*request;
                     return ::write(fd, b, n);
                   },
                   ::fsync, ::close, ::rename};
  SetDataFileIo(&io);
  ConsoleOutput([] { ASSERT_EQ(WriteMiscDataFile(), 0); });
  // The table lives on this test's stack, so it has to be taken out of use before the test
  // returns.
  SetDataFileIo(nullptr);
  EXPECT_EQ(ptrCommonVolatileMemory->writeNonvolatileDataFile, 1u);
}

TEST_F(MiscFileTest, MissingFileIsReportedAndNothingRetired) {
  std::string out = ConsoleOutput([] { EXPECT_EQ(ReadMiscDataFile(), -1); });
  EXPECT_TRUE(Contains(out, "ERROR - File Open Failed!")) << out;
  EXPECT_FALSE(Exists(DevicePath("/home/admin/data/backup")) && Exists(Backup("miscData.bak01")));
}

TEST_F(MiscFileTest, RejectedFileIsRetiredBeforeDefaultsReplaceIt) {
  const uint16_t row = AddControllerEntity();
  SetGoldenMiscRecords(row);
  ConsoleOutput([] { ASSERT_EQ(WriteMiscDataFile(), 0); });
  const std::vector<uint8_t> good = FileBytes(Data("miscData.d"));

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    std::vector<const char*> messages;
  };
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); };
  // A changed header needs a fresh code in its last four bytes, or reading would stop at the check
  // code and never reach the object type test.
  auto reseal = [](std::vector<uint8_t>& b, size_t at) {
    int32_t code = AddCheckCode(b.data() + at, 60);
    memcpy(b.data() + at + 56, &code, 4);
  };
  const Case cases[] = {
      {"segment two's check code", [](std::vector<uint8_t>& b) { b[32 + 20] ^= 1; },
       {"ERROR - Check Code Verify Failed!", "ERROR - Header checkCode Failed!"}},
      {"short header", [](std::vector<uint8_t>& b) { b.resize(100); }, {"ERROR - Header Read Failed!"}},
      {"nonvolatile marker",
       [&](std::vector<uint8_t>& b) { put32(b, 160 + 60, 0x12345678); },
       {"ERROR - Nonvolatile Data Failed! Uninitialized data, ReadNonvolatileData()"}},
      {"entity data type",
       [&](std::vector<uint8_t>& b) {
         // This is the start of the entity object's header, 160 + 528 + 328 + 140 + 576 = 1732.
         // The last case cuts at 1832, which leaves that header whole and 40 of the record's 488
         // bytes.
         const size_t at = 160 + 528 + 328 + 140 + 576;
         put32(b, at + 8, 7);
         reseal(b, at);
       },
       {"ERROR - Entity Data Header Failed! Bad Object Type"}},
      {"cut inside the entity record", [](std::vector<uint8_t>& b) { b.resize(160 + 528 + 328 + 140 + 576 + 100); },
       {"ERROR - Entity Read Failed!"}},
  };
  int retired = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    c.spoil(bad);
    PutFile(Data("miscData.d"), bad);
    std::string out = ConsoleOutput([] { EXPECT_EQ(ReadMiscDataFile(), -1); });
    for (const char* message : c.messages) EXPECT_TRUE(Contains(out, message)) << out;
    // The file is kept whole in the numbered backups, and gone from its place.
    char name[32];
    // The number goes up before use, so the five cases expect bak01 to bak05 in table order; a
    // case that retired no file, or two, would upset the ones after it.
    snprintf(name, sizeof name, "miscData.bak%02d", ++retired);
    EXPECT_EQ(FileBytes(Backup(name)), bad);
    EXPECT_FALSE(Exists(Data("miscData.d")));
  }
}

}  // namespace
