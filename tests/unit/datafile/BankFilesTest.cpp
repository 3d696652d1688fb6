// Bank files: layout, golden file, round trip through a fresh store, the
// update test, rejected files and the numbered backups, truncation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "BankFiles.h"
#include "BatteryObjects.h"
#include "CommonMemory.h"
#include "ConsoleCapture.h"
#include "DataFile.h"
#include "DataFileObjects.h"
#include "DevicePath.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "TemperatureGroups.h"
#include "TemporaryRoot.h"
#include "TimeFunctions.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Steps on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A file that is missing or cannot be opened gives an empty vector, so tests check the size before
// they use the bytes at fixed offsets.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole file, so a shorter content leaves nothing of the old one behind.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Looks the bank up by its number. Rows follow the order of creation, so bank b need not be in row
// b - 1; a bank that has not been created gives kNoRow.
uint16_t RowOf(int bank) {
  const uint16_t key[1] = {static_cast<uint16_t>(bank)};
  return EntityFind(ptrVtlBatBankIndex, key);
}

// The bank must exist, since the row is used as an index without a check. The reference belongs to
// the current store, so tests call Bank and Runtime again after FreshStore instead of keeping one.
VtlBatBankDefinations& Bank(int bank) { return ptrVtlBatBankObjects[RowOf(bank)]; }
AnalogProperties& Runtime(int bank) { return ptrVtlBatBankRemainingRuntimeAP[RowOf(bank)]; }

// Settings that differ from the creator's defaults, distinct per bank.
void SetSettings(int bank) {
  // For bank 3 this gives rim 4, input 4, load 103, spare 'd', and alarm limits 203 and 43. The
  // defaults are rim 0, load 50, and limits 120 and 30, so a bank that fell back to them is
  // noticed.
  VtlBatBankDefinations& b = Bank(bank);
  b.ucVtlBatBankDischargeCurrentRim = static_cast<uint8_t>(bank % 8 + 1);
  b.ucVtlBatBankDischargeCurrentInput = static_cast<uint8_t>(bank % 6 + 1);
  b.usVtlBatBankEstimatedLoad = static_cast<uint16_t>(100 + bank);
  b.cSpare[0] = static_cast<char>('a' + bank);
  // The record and its alarm property have separate counters. Raising both marks the bank as
  // changed, which WriteAllBankFiles looks for.
  RaiseUpdateCounter(b.usVtlBatBankUpdateRequired);
  AnalogProperties& p = Runtime(bank);
  p.intLO = static_cast<int16_t>(200 + bank);
  p.intLOLO = static_cast<int16_t>(40 + bank);
  p.enumAnalogAlarmEnable = static_cast<AnalogEnable>(3);
  RaiseUpdateCounter(p.usUpdateRequired);
}

void ExpectSettings(int bank) {
  SCOPED_TRACE("bank " + std::to_string(bank));
  // Stops here for a missing bank, because the calls below would index the table with kNoRow.
  ASSERT_NE(RowOf(bank), kNoRow);
  const VtlBatBankDefinations& b = Bank(bank);
  EXPECT_EQ(b.usVtlBatBankInitialized, kVtlBatBankMarker);
  EXPECT_EQ(b.ucVtlBatBankDischargeCurrentRim, bank % 8 + 1);
  EXPECT_EQ(b.ucVtlBatBankDischargeCurrentInput, bank % 6 + 1);
  EXPECT_EQ(b.usVtlBatBankEstimatedLoad, 100 + bank);
  EXPECT_EQ(b.cSpare[0], 'a' + bank);
  // Restoring from a file is not a change, so it must not leave the bank waiting to be written
  // again.
  EXPECT_EQ(b.usVtlBatBankUpdateRequired, 0);
  const AnalogProperties& p = Runtime(bank);
  EXPECT_EQ(p.intLO, 200 + bank);
  EXPECT_EQ(p.intLOLO, 40 + bank);
  EXPECT_EQ(static_cast<int>(p.enumAnalogAlarmEnable), 3);
  EXPECT_EQ(p.usUpdateRequired, 0);
  // The value reference is this store's, never the file's.
  EXPECT_EQ(p.valueOffset, static_cast<int32_t>(RowOf(bank) * sizeof(VtlBatBankDefinations) +
                                                offsetof(VtlBatBankDefinations, usVtlBatBankRemainingRuntime)));
}

// The values a bank gets from its creator. They differ from those of SetSettings, so this also
// shows that nothing from a rejected file has stayed in the record.
void ExpectDefaults(int bank) {
  SCOPED_TRACE("bank " + std::to_string(bank));
  ASSERT_NE(RowOf(bank), kNoRow);
  const VtlBatBankDefinations& b = Bank(bank);
  EXPECT_EQ(b.usVtlBatBankInitialized, kVtlBatBankMarker);
  EXPECT_EQ(b.ucVtlBatBankQualityFactor, 100);
  EXPECT_EQ(b.usVtlBatBankEstimatedLoad, 50);
  EXPECT_EQ(b.ucVtlBatBankDischargeCurrentRim, 0);
  EXPECT_EQ(b.uiVtlBatBankDischargeStartTime, 0u);
  EXPECT_EQ(Runtime(bank).intLO, 120);
  EXPECT_EQ(Runtime(bank).intLOLO, 30);
}

class BankFilesTest : public ::testing::Test {
 protected:
  // The directories come first, because the bank files are kept below this root. No store is
  // attached yet, so FreshStore is told not to detach one.
  void SetUp() override {
    root_ = temporaryRoot_.MakeDeviceRoot("gn5-banks", {"/home/admin"});
    CheckDirectory();
    InitLogQueues("test");
    FreshStore(false);
  }
  void TearDown() override {
    // A test that stops at a failed assertion may leave its own file functions installed; passing
    // null brings back the normal ones for the next test.
    SetDataFileIo(nullptr);
    DetachAllSharedMemory(1);
    temporaryRoot_.Remove();
  }
  // A new store, as after a restart of the controller.
  static void FreshStore(bool destroyOld = true) {
    if (destroyOld) DetachAllSharedMemory(1);
    CreateAllSharedMemory();
    InitDataFileAccess(1);
    InitBankDatabase();
  }
  static std::string Backup(const char* name) { return DevicePath(std::string("/home/admin/data/backup/") + name); }
  // A good file of bank 3, written from a bank with settings.
  static std::vector<uint8_t> GoodBankThreeFile() {
    CreateBank(3);
    SetSettings(3);
    ConsoleOutput([] { EXPECT_EQ(WriteBankFile(3), 0); });
    return FileBytes(BankFilePath(3));
  }

  TemporaryRoot temporaryRoot_;
  std::string root_;
};

// Copies the bytes, so the offset need not be aligned for T. Naming T at the call fixes how many
// bytes are replaced; the caller keeps offset plus that size within the vector.
template <typename T>
void PutAt(std::vector<uint8_t>* bytes, size_t offset, T value) {
  memcpy(bytes->data() + offset, &value, sizeof value);
}

// Puts a new check code into the last four bytes of the block, which for the bank's object header
// are bytes 216 to 219. A test that edits a field and reseals gets past the check code, so the
// test of the field itself has to reject it.
void Reseal(std::vector<uint8_t>* bytes, size_t offset, size_t length) {
  PutAt<int32_t>(bytes, offset + length - 4, AddCheckCode(bytes->data() + offset, static_cast<uint32_t>(length)));
}

// The file header takes 160 bytes, an object header 60 and the stored bank record 100. The record
// therefore starts at 220 and the object of the alarm property at 320.
constexpr size_t kBankObject = 160;
constexpr size_t kBankData = kBankObject + 60;
constexpr size_t kPropertyObject = kBankData + 100;

// ---------------------------------------------------------------- layout

TEST_F(BankFilesTest, EmptyDataDirectoryCreatesEveryBankAndWritesEachFileOnce) {
  // With no files present, each bank is created and saved during the read itself, which is why the
  // write messages appear in its output.
  std::string out = ConsoleOutput(ReadAllBankFiles);
  EXPECT_EQ(Count(out, "WriteBankFile() END   result 0"), 16u);
  for (int bank = 1; bank <= 16; ++bank) {
    SCOPED_TRACE(bank);
    EXPECT_TRUE(Contains(out, "END   result 0, bank " + std::to_string(bank) + ", bankRow "));
    ExpectDefaults(bank);
    // The first save has cleared the counter, so the next pass has no reason to write the file
    // again.
    EXPECT_EQ(Bank(bank).usVtlBatBankUpdateRequired, 0);
    const std::vector<uint8_t> bytes = FileBytes(BankFilePath(bank));
    ASSERT_EQ(bytes.size(), kBankFileLength);
    DataFileHeader header;
    // Copied out into a proper object, because a vector of bytes promises no alignment for the
    // header's type.
    memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(VerifyCheckCode(&header, 160, header.checkCode), 0);
    EXPECT_EQ(header.segmentOne.type, SegmentType::it_bank);
    EXPECT_EQ(header.segmentOne.segmentObjects, 1);
    EXPECT_EQ(header.segmentOne.analogObjects, 1);
    EXPECT_EQ(header.segmentOne.discreteObjects, 0);
    EXPECT_EQ(header.segmentTwo.length, 0u);
    EXPECT_EQ(header.segmentTwo.version, 1u);
    EXPECT_EQ(static_cast<uint32_t>(header.segmentTwo.checkCode), 0xFFFFFFE7u);
    // Segments without content are not left blank: each states its length of 24 and carries a
    // valid check code.
    for (const SegmentSpec* s : {&header.segmentThree, &header.segmentFour, &header.segmentFive, &header.segmentSix}) {
      EXPECT_EQ(s->length, 24u);
      EXPECT_EQ(s->type, SegmentType::it_none);
      EXPECT_EQ(VerifyCheckCode(s, 24, s->checkCode), 0);
    }
    ObjectHeader object;
    // The bank's object is numbered by its bank, while the property object that follows has the
    // identifier 1 in each of the files.
    memcpy(&object, bytes.data() + kBankObject, sizeof object);
    EXPECT_EQ(object.objectType, FileObjectType::fot_bank);
    EXPECT_EQ(object.objectId, static_cast<uint32_t>(bank));
    EXPECT_STREQ(object.objectName, "Bank");
    memcpy(&object, bytes.data() + kPropertyObject, sizeof object);
    EXPECT_EQ(object.objectType, FileObjectType::analogData);
    EXPECT_EQ(object.objectId, 1u);
    EXPECT_STREQ(object.objectName, "BankRemainingRuntimeAP");
  }
  // A second start reads them all and writes nothing.
  FreshStore();
  // The output shows that reading wrote nothing, and the write count after the next pass shows
  // that the restored banks were not taken for changed ones.
  out = ConsoleOutput(ReadAllBankFiles);
  EXPECT_FALSE(Contains(out, "WriteBankFile()"));
  ConsoleOutput(WriteAllBankFiles);
  EXPECT_EQ(BankFileWriteCount(), 0u);
}

// ---------------------------------------------------------------- golden file

// The values make_bank_golden.py writes, set here field by field.
void SetGoldenBank(VtlBatBankDefinations* b, AnalogProperties* p) {
  memset(b, 0, kVtlBatBankStoredBytes);
  b->usVtlBatBankInitialized = kVtlBatBankMarker;
  b->ucVtlBatBankDischargeCurrentRim = 4;
  b->ucVtlBatBankDischargeCurrentInput = 2;
  b->usVtlBatBankEstimatedLoad = 75;
  b->uiVtlBatBankDischargeStartTime = 1;
  // Fills the 88 spare bytes with a pattern that shows shifted or missing bytes: i = 12 gives 36,
  // and i = 86 gives 258, which wraps to 2.
  for (int i = 12; i < 100; ++i) b->cSpare[i - 12] = static_cast<char>((i * 3) & 0xFF);
  p->enumPropertiesStorage = ObjectStorage::nonVolatileStorage;
  p->eSupported = Support::supported;
  p->eRef = refKey::rk_bank;
  p->enumAnalogAlarmEnable = static_cast<AnalogEnable>(3);
  p->intLOLO = 25;
  p->intLO = 90;
  p->intHI = 0;
  p->intHIHI = 0;
  p->intDeadband = 4;
  // Cleared before the text is copied, so the bytes behind it are zero too and the comparison byte
  // by byte is well defined.
  memset(p->strTrapText, 0, sizeof p->strTrapText);
  strcpy(reinterpret_cast<char*>(p->strTrapText), "Bank Remaining Runtime");
  p->enumCurrentAlarmState = cas::casNominal;
  p->intAlarmValue = 0;
  p->ePendingAlarmStatus = 1;
  p->lgAnalogAlarmDetectionTime = 0;
}

TEST_F(BankFilesTest, GoldenFileFromAnIndependentWriter) {
  const std::string command =
      std::string("python3 ") + GN5_SOURCE_DIR + "/tests/data/golden/make_bank_golden.py " + root_;
  // The script needs python3 and writes bank3.d into the test's root. Its bytes are produced
  // without the C++ code, so an error shared by writing and reading cannot hide here.
  ASSERT_EQ(system(command.c_str()), 0);
  const std::vector<uint8_t> golden = FileBytes(root_ + "/bank3.d");
  ASSERT_EQ(golden.size(), kBankFileLength);

  // Written: bank 3 alone, so in row 0 of the table.
  ASSERT_EQ(CreateBank(3), 0);
  SetGoldenBank(&Bank(3), &Runtime(3));
  // The bank has to be in row 0: valueOffset depends on the row and is part of the property, so
  // another row could change the written bytes.
  EXPECT_EQ(Runtime(3).valueOffset, 110);
  // A raised counter must not alter the file, which still has to match the golden bytes.
  ++Runtime(3).usUpdateRequired;
  ConsoleOutput([] { EXPECT_EQ(WriteBankFile(3), 0); });
  const std::vector<uint8_t> written = FileBytes(BankFilePath(3));
  ASSERT_EQ(written.size(), golden.size());
  // Asserting byte by byte stops at the first difference and names its position.
  for (size_t i = 0; i < golden.size(); ++i) ASSERT_EQ(written[i], golden[i]) << "byte " << i;

  // Read into a fresh store.
  FreshStore();
  WriteBytes(BankFilePath(3), golden);
  ConsoleOutput([] { EXPECT_EQ(ReadBankFile(3), 0); });
  ASSERT_EQ(RowOf(3), 0);
  VtlBatBankDefinations expectedBank{};
  // Starts as a copy, because SetGoldenBank does not set each field of the property. The
  // comparison therefore tests the fields that it does set.
  AnalogProperties expectedProperty = Runtime(3);
  SetGoldenBank(&expectedBank, &expectedProperty);
  // Only the stored bytes are compared. The rest of the record belongs to the running store, and
  // its counter is checked separately.
  EXPECT_EQ(memcmp(&Bank(3), &expectedBank, kVtlBatBankStoredBytes), 0);
  EXPECT_EQ(Bank(3).usVtlBatBankUpdateRequired, 0);
  EXPECT_EQ(memcmp(&Runtime(3), &expectedProperty, sizeof expectedProperty), 0);
  EXPECT_EQ(Runtime(3).usUpdateRequired, 0);
  // A backup would mean that the golden file had been rejected.
  EXPECT_FALSE(Exists(Backup("bank3.bak01")));
}

// ---------------------------------------------------------------- round trip

TEST_F(BankFilesTest, RoundTripFindsEveryBankByItsKey) {
  // Created out of order: bank b does not sit in row b - 1.
  const int order[] = {16, 5, 3, 9, 1, 12, 2, 4, 6, 7, 8, 10, 11, 13, 14, 15};
  // Bank 5 is created second and gets row 1. Code that took the row for the bank number, or
  // computed one from the other, would save the wrong bank.
  for (int bank : order) ASSERT_NE(CreateBank(static_cast<uint16_t>(bank)), kNoRow);
  ASSERT_EQ(RowOf(5), 1);
  for (int bank = 1; bank <= 16; ++bank) SetSettings(bank);
  std::string out = ConsoleOutput(WriteAllBankFiles);
  EXPECT_EQ(Count(out, "WriteBankFile() END   result 0"), 16u);
  EXPECT_TRUE(Contains(out, "WriteAllBankFiles() Update bank 16 file, total updates 16\n\r"));
  for (int bank = 1; bank <= 16; ++bank) {
    EXPECT_EQ(Bank(bank).usVtlBatBankUpdateRequired, 0);
    EXPECT_EQ(Runtime(bank).usUpdateRequired, 0);
  }

  FreshStore();
  ConsoleOutput(ReadAllBankFiles);
  for (int bank = 1; bank <= 16; ++bank) ExpectSettings(bank);
  // The restart reads the banks in order from 1, so bank 5 moves from row 1 to row 4 and still has
  // to find its own settings.
  EXPECT_EQ(RowOf(5), 4);

  // A change of bank 5, now in row 4, rewrites bank5.d and no other file.
  Bank(5).usVtlBatBankEstimatedLoad = 333;
  ++Bank(5).usVtlBatBankUpdateRequired;
  out = ConsoleOutput(WriteAllBankFiles);
  EXPECT_EQ(Count(out, "WriteBankFile() END"), 1u);
  EXPECT_TRUE(Contains(out, "END   result 0, bank 5, bankRow 4\n\r"));
  FreshStore();
  ConsoleOutput(ReadAllBankFiles);
  EXPECT_EQ(Bank(5).usVtlBatBankEstimatedLoad, 333);
}

// ---------------------------------------------------------------- update test

TEST_F(BankFilesTest, UpdateTestCountsTheBankAndItsAlarmProperty) {
  const uint16_t row = CreateBank(9);
  ASSERT_NE(row, kNoRow);
  // The result counts the counters that are not zero, not their sum: 3 and 1 give 2, while 0 and 2
  // give 1. When the marker is missing, the record is made again and its own counter no longer
  // counts, but that of the property does, so 1 and 1 give 1.
  struct Case {
    uint16_t bankCounter, propertyCounter;
    bool marked;
    int reasons;
  };
  const Case cases[] = {
      {0, 0, true, 0}, {1, 0, true, 1}, {0, 2, true, 1}, {3, 1, true, 2}, {1, 0, false, 0}, {1, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bankCounter << "/" << c.propertyCounter << "/" << c.marked);
    Bank(9).usVtlBatBankUpdateRequired = c.bankCounter;
    Bank(9).usVtlBatBankInitialized = c.marked ? kVtlBatBankMarker : 0;
    Runtime(9).usUpdateRequired = c.propertyCounter;
    ConsoleOutput([&] { EXPECT_EQ(IsBankUpdateRequired(9, row), c.reasons); });
    // A record without its marker is made again by its creator.
    EXPECT_EQ(Bank(9).usVtlBatBankInitialized, kVtlBatBankMarker);
  }
  // A bank without a row, or row 16 just past the rows 0 to 15, has nothing to save and must not
  // be read.
  EXPECT_EQ(IsBankUpdateRequired(9, kNoRow), 0);
  EXPECT_EQ(IsBankUpdateRequired(9, 16), 0);
}

TEST_F(BankFilesTest, ChangeOfTheAlarmPropertyAloneIsSaved) {
  ConsoleOutput(ReadAllBankFiles);
  Runtime(4).intLO = 77;
  // The counter of the bank itself stays at zero, so the property alone has to cause the save.
  ++Runtime(4).usUpdateRequired;
  std::string out = ConsoleOutput(WriteAllBankFiles);
  EXPECT_TRUE(Contains(out, "WriteAllBankFiles() Update bank 4 file, total updates 1\n\r"));
  EXPECT_EQ(Runtime(4).usUpdateRequired, 0);
  FreshStore();
  ConsoleOutput(ReadAllBankFiles);
  EXPECT_EQ(Runtime(4).intLO, 77);
}

TEST_F(BankFilesTest, ChangeMadeWhileTheFileIsSavedIsSavedOnTheNextPass) {
  ConsoleOutput(ReadAllBankFiles);
  // Static, because the functions in the table are plain pointers and their lambdas cannot capture
  // anything.
  static int writes;
  static const DataFileIo changingIo = {
      [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      [](int fd, const void* buffer, size_t count) {
        // Another program changes the bank while its file is being written.
        if (writes++ == 0) {
          Bank(2).usVtlBatBankEstimatedLoad = 99;
          ++Bank(2).usVtlBatBankUpdateRequired;
        }
        return ::write(fd, buffer, count);
      },
      ::fsync, ::close, ::rename,
  };
  // Set on each run, since a static keeps its value when the test is repeated in one process.
  writes = 0;
  ++Bank(2).usVtlBatBankUpdateRequired;
  SetDataFileIo(&changingIo);
  ConsoleOutput(WriteAllBankFiles);
  SetDataFileIo(nullptr);
  // The counter was 1 when the save began and 2 after the change in the middle. Saving takes off
  // what it had seen, 2 - 1 = 1, instead of setting zero, so the later change is still pending.
  EXPECT_EQ(Bank(2).usVtlBatBankUpdateRequired, 1);
  std::string out = ConsoleOutput(WriteAllBankFiles);
  EXPECT_TRUE(Contains(out, "Update bank 2 file"));
  EXPECT_EQ(Bank(2).usVtlBatBankUpdateRequired, 0);
  FreshStore();
  ConsoleOutput(ReadAllBankFiles);
  EXPECT_EQ(Bank(2).usVtlBatBankEstimatedLoad, 99);
}

// The step of a save that fails, and how.
struct Fault {
  static inline const char* step = nullptr;
  static inline int error = EIO;
  static bool Fails(const char* what) {
    if (step == nullptr || strcmp(step, what) != 0) return false;
    // Set as a failing system call would set it, so the code under test sees the chosen error.
    errno = error;
    return true;
  }
};

const DataFileIo kFaultyIo = {
    [](const char* path, int flags, mode_t mode) {
      // Opening a directory has its own step name, so failing "open" hits the file and not a
      // directory opened during the save.
      if ((flags & O_DIRECTORY) ? Fault::Fails("opendir") : Fault::Fails("open")) return -1;
      return ::open(path, flags, mode);
    },
    [](int fd, const void* buffer, size_t count) -> ssize_t {
      if (Fault::Fails("write")) return -1;
      // Half of the bytes really reach the file before the call reports no progress, which leaves
      // a partly written temporary file for the save to deal with.
      if (Fault::Fails("short write")) return ::write(fd, buffer, count / 2) > 0 ? 0 : -1;
      return ::write(fd, buffer, count);
    },
    [](int fd) { return Fault::Fails("fsync") ? -1 : ::fsync(fd); },
    [](int fd) {
      // Closes the descriptor before reporting the failure, so that the simulated error leaks
      // none.
      const int result = ::close(fd);
      return Fault::Fails("close") ? -1 : result;
    },
    [](const char* from, const char* to) { return Fault::Fails("rename") ? -1 : ::rename(from, to); },
};

TEST_F(BankFilesTest, SaveFailingAtAnyStepKeepsTheOldFileAndIsRetried) {
  ConsoleOutput(ReadAllBankFiles);
  const std::vector<uint8_t> old = FileBytes(BankFilePath(6));
  SetDataFileIo(&kFaultyIo);
  // Raised in each of the 12 rounds, so the last value is 72. Finding it after the final restart
  // shows that the latest change was saved, not an earlier one.
  uint16_t load = 60;
  for (int error : {EIO, ENOSPC}) {
    for (const char* step : {"open", "write", "short write", "fsync", "close", "rename"}) {
      SCOPED_TRACE(testing::Message() << step << " " << strerror(error));
      Fault::step = step;
      Fault::error = error;
      Bank(6).usVtlBatBankEstimatedLoad = ++load;
      ++Bank(6).usVtlBatBankUpdateRequired;
      ++Runtime(6).usUpdateRequired;
      // Taken after the change and before the save. A failed save must leave both counters as they
      // are, or the change would no longer be pending.
      const uint16_t bankCounter = Bank(6).usVtlBatBankUpdateRequired;
      const uint16_t propertyCounter = Runtime(6).usUpdateRequired;
      ConsoleOutput(WriteAllBankFiles);
      // The new content goes to a temporary file that replaces the old one by a rename, so a
      // failure at any of these steps leaves the old bytes. The temporary file must be gone as
      // well.
      EXPECT_EQ(FileBytes(BankFilePath(6)), old);
      EXPECT_FALSE(Exists(CommitTemporaryName(BankFilePath(6).c_str())));
      EXPECT_EQ(Bank(6).usVtlBatBankUpdateRequired, bankCounter);
      EXPECT_EQ(Runtime(6).usUpdateRequired, propertyCounter);
    }
  }
  // The next pass that can write saves everything and clears the counters.
  Fault::step = nullptr;
  ConsoleOutput(WriteAllBankFiles);
  EXPECT_EQ(Bank(6).usVtlBatBankUpdateRequired, 0);
  EXPECT_EQ(Runtime(6).usUpdateRequired, 0);
  SetDataFileIo(nullptr);
  FreshStore();
  ConsoleOutput(ReadAllBankFiles);
  EXPECT_EQ(Bank(6).usVtlBatBankEstimatedLoad, load);
  // Failed saves are no reason for a backup; those are kept for rejected files.
  EXPECT_FALSE(Exists(Backup("bank6.bak01")));
}

// ---------------------------------------------------------------- reading

TEST_F(BankFilesTest, UnsavedChangesAreNotOverwrittenByTheFile) {
  const std::vector<uint8_t> good = GoodBankThreeFile();
  // The record now holds 444 with a raised counter, while the file holds 103. The read reports
  // success, keeps the newer value in memory and does not write the file either.
  Bank(3).usVtlBatBankEstimatedLoad = 444;
  ++Bank(3).usVtlBatBankUpdateRequired;
  ConsoleOutput([] { EXPECT_EQ(ReadBankFile(3), 0); });
  EXPECT_EQ(Bank(3).usVtlBatBankEstimatedLoad, 444);
  EXPECT_EQ(FileBytes(BankFilePath(3)), good);
}

TEST_F(BankFilesTest, DischargeStartFromBeforeTheRestartIsClearedAfterRestoring) {
  const std::vector<uint8_t> good = GoodBankThreeFile();
  const uint32_t now = get_sec();
  struct Case {
    uint32_t stored, restored;
  };
  // A start time later than the present second count cannot belong to this run and becomes 0; one
  // from five seconds ago is kept. The test against 5 avoids wrapping below zero in the unsigned
  // subtraction.
  for (const Case& c : {Case{now + 7200, 0}, Case{now > 5 ? now - 5 : 0, now > 5 ? now - 5 : 0}}) {
    std::vector<uint8_t> bytes = good;
    // The record is edited without resealing, and the file must still be accepted.
    PutAt<uint32_t>(&bytes, kBankData + offsetof(VtlBatBankDefinations, uiVtlBatBankDischargeStartTime), c.stored);
    FreshStore();
    WriteBytes(BankFilePath(3), bytes);
    ConsoleOutput([] { EXPECT_EQ(ReadBankFile(3), 0); });
    EXPECT_EQ(Bank(3).uiVtlBatBankDischargeStartTime, c.restored) << c.stored;
    // The rest of the record is restored in both cases: 103 is the load set for bank 3.
    EXPECT_EQ(Bank(3).usVtlBatBankEstimatedLoad, 103);
  }
}

TEST_F(BankFilesTest, BankObjectHeaderTests) {
  const std::vector<uint8_t> good = GoodBankThreeFile();
  const uint16_t row = RowOf(3);
  // The field copied tells whether the record was overwritten before the failure was returned. A
  // wrong identifier or type is reported, yet the data is copied; a bad check code or a missing
  // marker stops before the copy.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> change;
    const char* report;
    bool copied;
  };
  const Case cases[] = {
      {"identifier 5",
       [](std::vector<uint8_t>* b) {
         // Resealed, so the check code is right and the identifier itself is what fails. The check
         // code case below is left unsealed for the opposite reason.
         PutAt<uint32_t>(b, kBankObject + 20, 5);
         Reseal(b, kBankObject, 60);
       },
       "Header objectId Failed!", true},
      {"object type 21",
       [](std::vector<uint8_t>* b) {
         PutAt<uint32_t>(b, kBankObject + 8, 21);
         Reseal(b, kBankObject, 60);
       },
       "Header objectType Failed!", true},
      {"check code", [](std::vector<uint8_t>* b) { (*b)[kBankObject + 30] ^= 0x20; }, "Header checkCode Failed!",
       false},
      {"no marker",
       [](std::vector<uint8_t>* b) { PutAt<uint16_t>(b, kBankData, 0); },
       "Bank Data Failed! Uninitialized data", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    c.change(&bytes);
    // A load of 1 differs from the 103 in the file, so it tells whether data was copied. The
    // counter starts at 4, and each case has to bring it to zero.
    Bank(3).usVtlBatBankEstimatedLoad = 1;
    Bank(3).usVtlBatBankUpdateRequired = 4;
    // ReadBankData expects the cursor at the object's header. The slice holds that header and the
    // record, 60 + 100 bytes, without the file header in front or the property behind.
    std::vector<uint8_t> object(bytes.begin() + kBankObject, bytes.begin() + kPropertyObject);
    DataFileCursor cursor(object);
    std::string out = ConsoleOutput([&] { EXPECT_EQ(ReadBankData(&cursor, 3, row), -1); });
    EXPECT_TRUE(Contains(out, c.report)) << out;
    EXPECT_TRUE(Contains(out, "ReadBankGroupFile()"));
    EXPECT_EQ(Bank(3).usVtlBatBankEstimatedLoad, c.copied ? 103 : 1);
    EXPECT_EQ(Bank(3).usVtlBatBankUpdateRequired, 0);
  }
}

// A bad file is kept in the numbered backups, and the bank gets its defaults
// and a good file.
TEST_F(BankFilesTest, RejectedFileIsRetiredAndTheBankRecreatedWithDefaults) {
  const std::vector<uint8_t> good = GoodBankThreeFile();
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> change;
  };
  // The cases that reseal reach the test of a field; most of the others fail at a check code or at
  // the marker. The last case leaves a file without any bytes.
  const Case cases[] = {
      {"header byte", [](std::vector<uint8_t>* b) { (*b)[4] ^= 1; }},
      {"segment one", [](std::vector<uint8_t>* b) { (*b)[8 + 14] ^= 1; }},
      {"bank identifier 5",
       [](std::vector<uint8_t>* b) {
         PutAt<uint32_t>(b, kBankObject + 20, 5);
         Reseal(b, kBankObject, 60);
       }},
      {"bank object check code", [](std::vector<uint8_t>* b) { (*b)[kBankObject + 40] ^= 1; }},
      {"bank record without its marker", [](std::vector<uint8_t>* b) { PutAt<uint16_t>(b, kBankData, 0x1234); }},
      {"property version 2",
       [](std::vector<uint8_t>* b) {
         PutAt<uint32_t>(b, kPropertyObject + 12, 2);
         Reseal(b, kPropertyObject, 60);
       }},
      {"property check code", [](std::vector<uint8_t>* b) { (*b)[kPropertyObject + 2] ^= 1; }},
      {"empty", [](std::vector<uint8_t>* b) { b->clear(); }},
  };
  // FreshStore does not remove files, so the backups of earlier cases stay and each case adds the
  // next number, from bank3.bak01 to bank3.bak08.
  int retired = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    c.change(&bytes);
    FreshStore();
    WriteBytes(BankFilePath(3), bytes);
    std::string out = ConsoleOutput([] { EXPECT_EQ(ReadBankFile(3), -1); });
    ++retired;
    char name[32];
    snprintf(name, sizeof name, "bank3.bak%02d", retired);
    // The backup has to hold the rejected bytes exactly as they were read.
    EXPECT_EQ(FileBytes(Backup(name)), bytes);
    EXPECT_TRUE(Contains(out, "DeleteFile() START file '" + BankFilePath(3) + "'"));
    // Some failures come after the file's record has been copied, as with the wrong identifier, so
    // the bank has to be made again completely to show its defaults.
    ExpectDefaults(3);
    EXPECT_EQ(Bank(3).usVtlBatBankUpdateRequired, 0);
    // The new file is good: the next start restores it without complaint.
    const std::vector<uint8_t> fresh = FileBytes(BankFilePath(3));
    ASSERT_EQ(fresh.size(), kBankFileLength);
    FreshStore();
    ConsoleOutput([] { EXPECT_EQ(ReadBankFile(3), 0); });
    ExpectDefaults(3);
  }
}

TEST_F(BankFilesTest, BadBankFileDoesNotMoveTheBanksReadAfterIt) {
  ConsoleOutput(ReadAllBankFiles);
  std::vector<uint8_t> bad = FileBytes(BankFilePath(2));
  // Byte 100 lies in the file header, which is covered by its check code.
  bad[100] ^= 0xFF;
  WriteBytes(BankFilePath(2), bad);
  // The counters are not raised, so these zeros stay in memory. If the new store still held them,
  // the load expected by ExpectDefaults would differ.
  for (int bank = 1; bank <= 16; ++bank) Bank(bank).usVtlBatBankEstimatedLoad = 0;  // not saved
  FreshStore();
  ConsoleOutput(ReadAllBankFiles);
  EXPECT_EQ(FileBytes(Backup("bank2.bak01")), bad);
  for (int bank = 1; bank <= 16; ++bank) {
    // Bank 2 is made again in its own place during the read. Were it left out or added at the end,
    // the banks behind it would move to other rows.
    EXPECT_EQ(RowOf(bank), bank - 1);
    ExpectDefaults(bank);
  }
}

// Whatever the file claims, nothing is written outside the bank's record and
// its property.
TEST_F(BankFilesTest, TruncatedOrOverlongObjectsNeverWriteOutsideTheRecord) {
  // Bank 3 goes into row 1, between two rows that serve as guards, so a write running over either
  // end of its record or property changes a guard.
  ASSERT_EQ(CreateBank(1), 0);
  ASSERT_EQ(CreateBank(3), 1);
  ASSERT_EQ(CreateBank(2), 2);
  SetSettings(3);
  ConsoleOutput([] { EXPECT_EQ(WriteBankFile(3), 0); });
  const std::vector<uint8_t> good = FileBytes(BankFilePath(3));

  // Overwrites the records of banks 1 and 2 completely, their markers included, so the rest of the
  // test works with bank 3 alone.
  auto guard = [] {
    for (int row : {0, 2}) {
      memset(&ptrVtlBatBankObjects[row], 0x5A, sizeof(VtlBatBankDefinations));
      memset(&ptrVtlBatBankRemainingRuntimeAP[row], 0xA5, sizeof(AnalogProperties));
    }
  };
  auto guarded = [] {
    for (int row : {0, 2}) {
      const uint8_t* b = reinterpret_cast<const uint8_t*>(&ptrVtlBatBankObjects[row]);
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&ptrVtlBatBankRemainingRuntimeAP[row]);
      for (size_t i = 0; i < sizeof(VtlBatBankDefinations); ++i)
        if (b[i] != 0x5A) return false;
      for (size_t i = 0; i < sizeof(AnalogProperties); ++i)
        if (p[i] != 0xA5) return false;
    }
    return true;
  };

  std::vector<std::vector<uint8_t>> files;
  // Each shorter length is tried, from the empty file up to one byte less than the good one, so
  // the cut falls at each position of each part.
  for (size_t length = 0; length < good.size(); ++length)
    files.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
  // Objects that claim more than the record holds.
  for (uint32_t claimed : {101u, 200u, 4096u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> bytes = good;
    PutAt<uint32_t>(&bytes, kBankObject + 16, claimed);
    // Without a new check code the object would be rejected before its claimed length was used.
    // The 300 added bytes give a read that is too long something to copy.
    Reseal(&bytes, kBankObject, 60);
    bytes.resize(bytes.size() + 300, 0x77);
    files.push_back(bytes);
    // Starts again from the good file, so that the property is the one part with a wrong length.
    bytes = good;
    PutAt<uint32_t>(&bytes, kPropertyObject + 16, claimed);
    Reseal(&bytes, kPropertyObject, 60);
    bytes.resize(bytes.size() + 300, 0x77);
    files.push_back(bytes);
  }
  for (const std::vector<uint8_t>& bytes : files) {
    SCOPED_TRACE(testing::Message() << "length " << bytes.size());
    guard();
    WriteBytes(BankFilePath(3), bytes);
    // With a raised counter the read would keep the values in memory and not restore from the
    // file.
    Bank(3).usVtlBatBankUpdateRequired = 0;
    // The return value is left aside; what counts is the state of memory and disk afterwards. The
    // bank must keep its row and marker and have a file of full length.
    ConsoleOutput([] { ReadBankFile(3); });
    ASSERT_TRUE(guarded());
    EXPECT_EQ(RowOf(3), 1);
    EXPECT_EQ(Bank(3).usVtlBatBankInitialized, kVtlBatBankMarker);
    EXPECT_EQ(FileBytes(BankFilePath(3)).size(), kBankFileLength);
  }
}

// ---------------------------------------------------------------- existence

TEST_F(BankFilesTest, MissingFileIsWrittenUnlessARebootOrDatabaseDeleteIsPending) {
  ConsoleOutput(ReadAllBankFiles);
  ASSERT_EQ(unlink(BankFilePath(7).c_str()), 0);
  // The order matters: the first three cases leave the missing file unwritten, while the last one
  // writes it, and a case placed after that would find it present.
  struct Case {
    uint32_t reset, deleteDatabase;
    int exists;
  };
  for (const Case& c : {Case{kControllerResetRequest, 0, 1}, Case{kControllerResetRequest, kDeleteDatabaseRequest, 1},
                        Case{0, kDeleteDatabaseRequest, 1}, Case{0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.reset << "/" << c.deleteDatabase);
    ptrCommonVolatileMemory->uiControllerResetRequired = c.reset;
    ptrCommonVolatileMemory->deleteDatabase = c.deleteDatabase;
    // With a reset or a database deletion pending, the missing file is reported as existing, so
    // WriteAllBankFiles does not write it again. Bank 8 has its file and gives 1 in each case.
    EXPECT_EQ(DoesBankFileExist(7), c.exists);
    EXPECT_EQ(DoesBankFileExist(8), 1);
    std::string out = ConsoleOutput(WriteAllBankFiles);
    EXPECT_EQ(Exists(BankFilePath(7)), c.exists == 0);
    EXPECT_EQ(Contains(out, "WriteAllBankFiles() Update bank 7 file"), c.exists == 0);
  }
}

}  // namespace
