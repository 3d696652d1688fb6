// Whole-database operations: the walk over the data files, the flash-drive
// backup tree, the factory delete, the group deletes and the existence tests.
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "CommonMemory.h"
#include "ConsoleCapture.h"
#include "DataFile.h"
#include "DevicePath.h"
#include "FlashBackup.h"
#include "Logging.h"
#include "SharedMemory.h"
#include "TemporaryRoot.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A file that cannot be opened reads as an empty string, so a test that expects empty contents
// must also check that the file exists.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Receiving removes the messages, so a second call returns only what was logged in between. The
// queue is looked up but not created; without one the id is -1 and the list is empty.
std::vector<std::string> DebugLines() {
  std::vector<std::string> lines;
  int id = msgget(kDebugQueueKey, 0);
  EventMsg msg;
  while (id >= 0 && ReceiveLogMessage(id, &msg) >= 0) lines.push_back(msg.msgText);
  return lines;
}

std::vector<std::string> Walk(int strings) {
  std::vector<std::string> names;
  ForEachDataFile(strings, [&](const char* path) { names.push_back(path); });
  return names;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Gives each test a temporary device root, new shared memory and an empty debug queue. The static
// helpers turn device paths into paths under that root, so the root has to be made before they are
// used.
class FlashBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temporaryRoot_.MakeDeviceRoot("gn5-flash", {"/home/admin/dnp3", "/ltrx_user/usb"});
    CheckDirectory();
    CreateAllSharedMemory();
    InitLogQueues("test");
    CommonVolatileMemory* memory = ptrCommonVolatileMemory;
    strcpy(memory->flashDrivePath, "/ltrx_user/usb");
    // The last three octets name the controller's folder on the flash drive: 12, AB and 0C give
    // MA12AB0C, the name Controller() returns.
    const uint8_t mac[6] = {0x00, 0x20, 0x4A, 0x12, 0xAB, 0x0C};
    memcpy(memory->mac, mac, sizeof mac);
    // Discards whatever the setup logged, so a test can compare the queue with exactly the lines
    // it expects.
    DebugLines();
  }
  void TearDown() override {
    DetachAllSharedMemory(1);
    temporaryRoot_.Remove();
  }
  static std::string Data(const std::string& name) { return DevicePath("/home/admin/data/" + name); }
  static std::string Backup(const std::string& name) { return DevicePath("/home/admin/data/backup/" + name); }
  static std::string Dnp3(const std::string& name) { return DevicePath("/home/admin/dnp3/" + name); }
  static std::string Controller() { return DevicePath("/ltrx_user/usb/MA12AB0C"); }
  // The data files present, by base name.
  static std::set<std::string> DataFilesPresent() {
    std::set<std::string> present;
    // The walk yields device paths whether or not the files exist. Each is mapped under the
    // temporary root before it is looked up.
    for (const std::string& path : Walk(kDeleteStringFiles))
      if (Exists(DevicePath(path))) present.insert(BaseName(path));
    return present;
  }

  TemporaryRoot temporaryRoot_;
  std::string root_;
};

// ---------------------------------------------------------------- the walk

TEST_F(FlashBackupTest, SplitStringNumbersRunInHundredsUpTo2220) {
  std::vector<int> numbers;
  ForEachSplitStringNumber([&](int n) { numbers.push_back(n); });
  // 100 stands alone, the hundreds 1 to 21 have 21 numbers each, and the last hundred stops at
  // 2220 with 20. That makes 1 + 441 + 20 = 462.
  ASSERT_EQ(numbers.size(), 1u + 21 * 21 + 20);
  EXPECT_EQ(numbers.front(), 100);
  EXPECT_EQ(numbers[1], 101);
  EXPECT_EQ(numbers[21], 121);
  EXPECT_EQ(numbers[22], 201);
  EXPECT_EQ(numbers.back(), 2220);
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  for (int n : numbers) {
    if (n == 100) continue;
    EXPECT_GE(n % 100, 1) << n;
    // Hundreds up to 21 end at 21, as in 2121, while 2220 / 100 = 22 gives a limit of 20. This is
    // why 2221 must not appear.
    EXPECT_LE(n % 100, n / 100 <= 21 ? 21 : 20) << n;
  }
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 2121), 1);
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 2221), 0);
}

TEST_F(FlashBackupTest, DataFilesAreWalkedInTheirGroupsOrder) {
  const std::vector<std::string> all = Walk(22);
  ASSERT_EQ(all.size(), 1u + 22 + 3 + 462 + 8 + 8 + 6 + 6 + 4 + 1 + 6 + 16);
  std::vector<std::string> names;
  for (const std::string& path : all) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(path.rfind("/home/admin/data/", 0), 0u) << path;
    names.push_back(BaseName(path));
  }
  EXPECT_EQ(names[0], "miscData.d");
  EXPECT_EQ(names[1], "string1.d");
  EXPECT_EQ(names[22], "string22.d");
  EXPECT_EQ(names[23], "vstringA.d");
  EXPECT_EQ(names[25], "vstringC.d");
  EXPECT_EQ(names[26], "vstring100.d");
  EXPECT_EQ(names[26 + 461], "vstring2220.d");
  // The split files begin at 26 and there are 462 of them, so the module files start at index 488.
  const size_t modules = 26 + 462;
  EXPECT_EQ(names[modules], "rim1.d");
  EXPECT_EQ(names[modules + 8], "rom1.d");
  EXPECT_EQ(names[modules + 16], "ccs1.d");
  EXPECT_EQ(names[modules + 22], "ugm1.d");
  EXPECT_EQ(names[modules + 28], "mbi1.d");
  EXPECT_EQ(names[modules + 32], "quorvel.d");
  EXPECT_EQ(names[modules + 33], "group1.d");
  EXPECT_EQ(names[modules + 39], "bank1.d");
  EXPECT_EQ(names.back(), "bank16.d");
  // The argument limits only the numbered string files: 22 - 6 = 16 fewer paths.
  EXPECT_EQ(Walk(6).size(), all.size() - 16);
}

// ---------------------------------------------------------------- flash drive

TEST_F(FlashBackupTest, BackupCopiesThePresentFilesIntoANewNumberedFolder) {
  // The controller's folder must exist beforehand; the backup makes the folders below it but not
  // this one, as the next test shows.
  mkdir(Controller().c_str(), 0777);
  Write(Data("miscData.d"), "misc settings");
  Write(Data("string1.d"), std::string(9000, 's'));  // more than one copy block
  Write(Data("string7.d"), "not backed up");         // strings 1 to 6 only
  Write(Dnp3("dnp3Data.d"), "dnp3 settings");
  Write(Dnp3("dnp3map.csv"), "1,2,3\n");

  // The four counted files are miscData.d, string1.d, dnp3Data.d and dnp3map.csv. Data files that
  // are absent are passed over without making the backup fail.
  std::string out = ConsoleOutput([] { EXPECT_EQ(BackupDatabaseToFlashDrive(), 4); });
  const std::string first = Controller() + "/backup/back001";
  EXPECT_TRUE(Contains(out, "Backup to '" + first + "'\n\r"));
  EXPECT_EQ(DebugLines(), std::vector<std::string>{"Backup database to FlashDrive, " + first});
  EXPECT_EQ(Read(first + "/miscData.d"), "misc settings");
  EXPECT_EQ(Read(first + "/string1.d"), std::string(9000, 's'));
  EXPECT_EQ(Read(first + "/dnp3Data.d"), "dnp3 settings");
  EXPECT_EQ(Read(first + "/dnp3map.csv"), "1,2,3\n");
  EXPECT_FALSE(Exists(first + "/string7.d"));
  EXPECT_FALSE(Exists(first + "/bank1.d"));

  // The next backup goes to its own folder; an empty file copies but does not count.
  Write(Data("bank1.d"), "");
  ConsoleOutput([] { EXPECT_EQ(BackupDatabaseToFlashDrive(), 4); });
  const std::string second = Controller() + "/backup/back002";
  EXPECT_EQ(Read(second + "/miscData.d"), "misc settings");
  // Existence is checked separately because Read also returns an empty string for a missing file.
  EXPECT_TRUE(Exists(second + "/bank1.d"));
  EXPECT_EQ(Read(second + "/bank1.d"), "");
}

TEST_F(FlashBackupTest, BackupWithoutThePerControllerFolderCopiesNothing) {
  Write(Data("miscData.d"), "misc settings");
  Write(Dnp3("dnp3Data.d"), "dnp3 settings");
  std::string out = ConsoleOutput([] { EXPECT_EQ(BackupDatabaseToFlashDrive(), -1); });
  EXPECT_TRUE(Contains(out, "Create Directory"));
  EXPECT_TRUE(Contains(out, "File Copy - Open Destination"));
  EXPECT_FALSE(Exists(Controller()));
}

TEST_F(FlashBackupTest, WhenEveryFolderIsTakenTheLastIsOverwritten) {
  mkdir(Controller().c_str(), 0777);
  mkdir((Controller() + "/backup").c_str(), 0777);
  char name[32];
  // Every numbered folder is taken in advance, so the search for an unused one has to run out.
  for (int n = 1; n <= kMaxFlashBackups; ++n) {
    snprintf(name, sizeof name, "/backup/back%03d", n);
    ASSERT_EQ(mkdir((Controller() + name).c_str(), 0777), 0);
  }
  const std::string last = Controller() + "/backup/back998";
  // The old copy is longer on purpose. If it were not truncated, "new" would be followed by 497
  // leftover characters.
  Write(last + "/miscData.d", std::string(500, 'o'));  // an older, longer copy
  Write(Data("miscData.d"), "new");
  ConsoleOutput([] { EXPECT_EQ(BackupDatabaseToFlashDrive(), 1); });
  EXPECT_EQ(Read(last + "/miscData.d"), "new");
  EXPECT_FALSE(Exists(Controller() + "/backup/back999"));
}

// ---------------------------------------------------------------- factory delete

TEST_F(FlashBackupTest, FactoryDeleteRetiresEveryDataFileAndKeepsTheDnp3Files) {
  const std::vector<std::string> all = Walk(kDeleteStringFiles);
  // Each file holds its own name, so a file retired under another file's name would be noticed.
  for (const std::string& path : all) Write(DevicePath(path), "contents of " + BaseName(path));
  Write(Dnp3("dnp3Data.d"), "dnp3 settings");
  Write(Dnp3("dnp3map.csv"), "map");
  Write(Data("SETUP.CSV"), "not a data file");
  mkdir(DevicePath("/home/admin/data/backup").c_str(), 0777);
  // With .bak01 already taken, bank4 has to retire to .bak02 and leave the older copy alone; the
  // other files start at .bak01.
  Write(Backup("bank4.bak01"), "older bank 4");

  ConsoleOutput([] { EXPECT_EQ(BackupAndDeleteAllFiles(), 0); });
  EXPECT_EQ(DebugLines(), std::vector<std::string>{"user,Delete all database files"});
  EXPECT_TRUE(DataFilesPresent().empty());
  for (const std::string& path : all) {
    const std::string base = BaseName(path);
    const std::string stem = base.substr(0, base.find('.'));
    const std::string retired = Backup(stem + (stem == "bank4" ? ".bak02" : ".bak01"));
    EXPECT_EQ(Read(retired), "contents of " + base) << base;
  }
  EXPECT_EQ(Read(Backup("bank4.bak01")), "older bank 4");
  EXPECT_EQ(Read(Dnp3("dnp3Data.d")), "dnp3 settings");
  EXPECT_EQ(Read(Dnp3("dnp3map.csv")), "map");
  EXPECT_EQ(Read(Data("SETUP.CSV")), "not a data file");

  // Nothing left to retire: nothing happens.
  std::string out = ConsoleOutput([] { EXPECT_EQ(BackupAndDeleteAllFiles(), 0); });
  EXPECT_FALSE(Contains(out, "DeleteFile()"));
}

TEST_F(FlashBackupTest, GroupDeletesRetireOnlyTheirOwnFiles) {
  const std::vector<std::string> all = Walk(kDeleteStringFiles);
  struct Case {
    const char* what;
    std::function<int()> remove;
    // The base names that must be gone after the call, and no others. An empty set means the call
    // succeeds without retiring anything.
    std::set<std::string> retired;
  };
  std::set<std::string> split;
  ForEachSplitStringNumber([&](int n) { split.insert("vstring" + std::to_string(n) + ".d"); });
  const Case cases[] = {
      {"combined B", [] { return DeleteCombinedStringFile('B'); }, {"vstringB.d"}},
      {"not a combined letter", [] { return DeleteCombinedStringFile('D'); }, {}},
      {"all combined", DeleteAllCombinedStringFiles, {"vstringA.d", "vstringB.d", "vstringC.d"}},
      {"all split", DeleteAllSplitStringFiles, split},
      {"quorvel", DeleteAllQuorvelFiles,
       {"quorvel.d", "group1.d", "group2.d", "group3.d", "group4.d", "group5.d", "group6.d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All files are written again for each case, since the case before has moved some of them
    // away.
    for (const std::string& path : all) Write(DevicePath(path), "x");
    ConsoleOutput([&] { EXPECT_EQ(c.remove(), 0); });
    std::set<std::string> gone;
    const std::set<std::string> present = DataFilesPresent();
    for (const std::string& path : all)
      if (!present.count(BaseName(path))) gone.insert(BaseName(path));
    EXPECT_EQ(gone, c.retired);
  }
  // vstringB.d was retired twice, alone and with all combined files, so it has a second copy.
  // vstring2220.d went only with the split files and has its first.
  EXPECT_TRUE(Exists(Backup("vstringB.bak02")));
  EXPECT_TRUE(Exists(Backup("vstring2220.bak01")));
}

// ---------------------------------------------------------------- existence tests

TEST_F(FlashBackupTest, ExistenceTestsAnswerPresentWhileARebootOrDatabaseDeleteIsPending) {
  Write(Data("string2.d"), "x");
  Write(Data("vstringB.d"), "x");
  Write(Data("vstring302.d"), "x");
  Write(Data("miscData.d"), "x");
  struct Probe {
    const char* what;
    std::function<int()> test;
    // The answer expected from the disk alone, when neither a reset nor a database delete is
    // pending.
    bool present;
  };
  const Probe probes[] = {
      {"string 2", [] { return DoesStringFileExist(2); }, true},
      {"string 3", [] { return DoesStringFileExist(3); }, false},
      {"combined B", [] { return DoesCombinedStringFileExist('B'); }, true},
      {"combined B in the low byte", [] { return DoesCombinedStringFileExist(0x0142); }, true},
      {"combined C", [] { return DoesCombinedStringFileExist('C'); }, false},
      {"split 302", [] { return DoesSplitStringFileExist(302); }, true},
      {"split 303", [] { return DoesSplitStringFileExist(303); }, false},
      {"miscellaneous", [] { return DoesMiscDataFileExist(); }, true},
  };
  CommonVolatileMemory* memory = ptrCommonVolatileMemory;
  struct Pending {
    uint32_t reset, deleteDatabase;
    bool everything;
  };
  // Either request alone makes every probe answer present. The last entry has a nonzero reset
  // value that is not the reset request, so the value must match exactly and the disk decides
  // again.
  for (const Pending& p : {Pending{0, 0, false}, Pending{kControllerResetRequest, 0, true},
                           Pending{kControllerResetRequest, kDeleteDatabaseRequest, true},
                           Pending{0, kDeleteDatabaseRequest, true}, Pending{0x10AAAA02, 0, false}}) {
    memory->uiControllerResetRequired = p.reset;
    memory->deleteDatabase = p.deleteDatabase;
    EXPECT_EQ(DataFilesCountAsPresent(), p.everything ? 1 : 0);
    for (const Probe& probe : probes)
      EXPECT_EQ(probe.test(), p.everything || probe.present ? 1 : 0)
          << probe.what << " reset " << std::hex << p.reset << " delete " << p.deleteDatabase;
  }
  // The delete then the existence test, as the loop does it: nothing counts as missing.
  memory->uiControllerResetRequired = kControllerResetRequest;
  memory->deleteDatabase = kDeleteDatabaseRequest;
  // The files are really retired while both requests stand, yet the tests below still answer
  // present. A loop that writes missing files therefore does not bring them back before the
  // reboot.
  ConsoleOutput([] { BackupAndDeleteAllFiles(); });
  EXPECT_FALSE(Exists(Data("miscData.d")));
  EXPECT_EQ(DoesMiscDataFileExist(), 1);
  EXPECT_EQ(DoesStringFileExist(2), 1);
}

}  // namespace
