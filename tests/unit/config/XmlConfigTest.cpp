/*
 * Checks reading, changing and saving the XML configuration record, comparing files, return codes,
 * console text and logged errors. InitXmlFile stores the file names, ReadXmlFile parses the
 * record, and InitXmlValue with GetXmlValue fills one row of the list from an XPath. Enter plays
 * the operator, UpdateXmlValue moves the entry into the document, and WriteXmlFile saves the
 * working copy and then copies it to the import file. BackupXmlFile moves an older working copy
 * away, so it has to run before the write. The error queue outlives single calls, so tests drain
 * it just before the step whose messages they count. The address and mask tests work on list rows
 * alone, without a record.
 */
#include "XmlConfig.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "ConfigTestSupport.h"
#include "DataFile.h"
#include "Logging.h"

using cfgtest::DeviceRoot;
using cfgtest::Eth0Item;

namespace {

// These prefixes build the keys expected from cfgtest::Differences, so they have to match the
// paths ReadXmlElements produces, quotes included.
constexpr const char* kDevice = "/configrecord/configgroup[@name='device']";
constexpr const char* kClock = "/configrecord/configgroup[@name='clock']";

// Stands in for an operator's entry. Without the valid flag UpdateXmlValue would pass over the row
// and answer 0; text longer than the field is cut by snprintf.
void Enter(ConfigParamList* list, int row, const char* text) {
  std::snprintf(list->param[row].newValue[0].stringValue, sizeof list->param[row].newValue[0].stringValue, "%s", text);
  list->param[row].newValue[0].valid = 1;
}

// Fills the old side of a row as if it had been read, which lets the address tests run without a
// document. The type is set to string because the display functions choose between text and
// number.
void Present(ConfigParamList* list, int row, const char* text) {
  std::snprintf(list->param[row].oldValue[0].stringValue, sizeof list->param[row].oldValue[0].stringValue, "%s", text);
  list->param[row].oldValue[0].valueType = ValueType::vt_string;
  list->param[row].oldValue[0].valid = 1;
}

// Compares beginnings only, because log lines can end in a system error text that the tests do not
// want to pin. rfind with position 0 tries a match at the start and nowhere else.
size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
}

class XmlRecord : public ::testing::Test {
protected:
  // The record and the queues have to exist before a test body reads or drains them. InitXmlFile
  // merely notes names here: a test can still replace the record's content before ReadXmlFile
  // opens it.
  void SetUp() override {
    root.InstallRecord();
    cfgtest::CreateLogQueues();
    InitXmlFile(list.get(), record.c_str(), working.c_str(), backup.c_str());
  }
  // Reads the given items into rows 1, 2, ...
  void ReadItems(std::initializer_list<const char*> xpaths) {
    // A failed ASSERT leaves this helper but not the calling test, whose later checks then run on
    // rows that were not filled.
    ASSERT_EQ(ReadXmlFile(list.get()), 0);
    int row = 1;
    for (const char* xpath : xpaths) {
      ASSERT_EQ(InitXmlValue(list.get(), row, xpath), 0);
      ASSERT_EQ(GetXmlValue(list.get(), row), 0) << xpath;
      ++row;
    }
  }

  // Members are built in declaration order, so root exists before the DevicePath calls below and
  // is destroyed after the list.
  DeviceRoot root;
  std::string record = DevicePath(kXmlRecordPath);
  std::string import = DevicePath(kXmlImportPath);
  std::string working = DevicePath(kXmlConsoleWritePath);
  std::string backup = DevicePath(kXmlConsoleBackupPath);
  std::unique_ptr<ConfigParamList> list = std::make_unique<ConfigParamList>();
};

TEST_F(XmlRecord, ChangingTwoItemsChangesOnlyThoseElements) {
  ReadItems({kXPathLongName, kXPathNtpServer, kXPathIpv6SecondaryDns, kXPathTimeOffset});
  EXPECT_STREQ(NewOrOldValue(list.get(), 1), "Battery Room 2 Monitor");
  // The server is the ntp item's second value.
  EXPECT_STREQ(NewOrOldValue(list.get(), 2), "ntp.example.net");
  // An element that is present but empty reads as an empty string, unlike a missing element, which
  // reads as "unknown".
  EXPECT_STREQ(NewOrOldValue(list.get(), 3), "");
  EXPECT_STREQ(NewOrOldValue(list.get(), 4), "0");

  // The ampersand, angle brackets and quotes are special in XML. They must be escaped on saving
  // and come back unchanged, which the reread at the end confirms.
  Enter(list.get(), 1, "Smith & Sons <North> \"A\"");
  Enter(list.get(), 2, "time.example.org");
  int changed = 0;
  // UpdateXmlValue answers 1 for a row with a valid entry and 0 otherwise, so rows 1 and 2 of the
  // four add up to 2.
  for (int row = 1; row <= 4; ++row) changed += UpdateXmlValue(list.get(), row);
  EXPECT_EQ(changed, 2);
  BackupXmlFile(list.get()); // the first save finds no working copy to keep
  EXPECT_EQ(WriteXmlFile(list.get()), 0);
  // A successful write also releases the document; a further change needs a new InitXmlFile and
  // ReadXmlFile.
  EXPECT_EQ(list->ptrXmlDoc, nullptr);

  EXPECT_EQ(cfgtest::ReadFile(import), cfgtest::ReadFile(working));
  auto before = cfgtest::ReadXmlElements(record);
  auto after = cfgtest::ReadXmlElements(import);
  // Shows that the comparison covers far more elements than the four rows read above.
  ASSERT_GT(before.size(), 100u);
  auto differences = cfgtest::Differences(before, after);
  using Change = std::pair<std::string, std::string>;
  // The whole map is compared, so a third element altered by the save would fail here as surely as
  // a missing change.
  EXPECT_EQ(differences, (std::map<std::string, Change>{
                             {std::string(kDevice) + "/configitem[@name='long name']/value",
                              {"Battery Room 2 Monitor", "Smith & Sons <North> \"A\""}},
                             {std::string(kClock) + "/configitem[@name='ntp']/value[@name='server']",
                              {"ntp.example.net", "time.example.org"}},
                         }));

  // Read back by this layer as well.
  InitXmlFile(list.get(), import.c_str(), working.c_str(), backup.c_str());
  // The import file is now the file to read, which proves the saved text parses again and not just
  // that it looks right.
  ReadItems({kXPathLongName});
  EXPECT_STREQ(NewOrOldValue(list.get(), 1), "Smith & Sons <North> \"A\"");
  CloseXmlFile(list.get());
}

TEST_F(XmlRecord, ReadingReportsWhatIsMissing) {
  ASSERT_EQ(ReadXmlFile(list.get()), 0);
  // Row 5 has a well-formed path that matches nothing, row 6 a path with an unclosed bracket. Both
  // answer -1, and the console text tells the two apart.
  InitXmlValue(list.get(), 5, "/configrecord/configgroup[@name='nothing']/configitem/value");
  InitXmlValue(list.get(), 6, "/configrecord/configgroup[");
  {
    CapturedConsole console;
    EXPECT_EQ(GetXmlValue(list.get(), 5), -1);
    EXPECT_EQ(GetXmlValue(list.get(), 6), -1);
    EXPECT_EQ(console.output(),
              "GetXmlValue() Failed to find the expected node, index 5\n\rGetXmlValue() Failed to evaluate xpath\n\r");
  }
  // The two display functions differ for a missing node: one gives a placeholder word, the other
  // an empty text.
  EXPECT_STREQ(NewOrOldValue(list.get(), 5), "unknown");
  EXPECT_STREQ(OldValue(list.get(), 5), "");
  Enter(list.get(), 5, "x");
  EXPECT_EQ(UpdateXmlValue(list.get(), 5), 1); // counted, changes nothing
  EXPECT_EQ(UpdateXmlValue(list.get(), 7), 0);

  CapturedConsole console;
  // A path of kConfigXPathSize characters is refused outright instead of being cut, since a
  // shortened path could name another node. Row 8 is left without a usable path, so reading it
  // fails as well.
  std::string tooLong(kConfigXPathSize, 'x');
  EXPECT_EQ(InitXmlValue(list.get(), 8, tooLong.c_str()), -1);
  EXPECT_EQ(GetXmlValue(list.get(), 8), -1);
  // Row numbers beyond either end of the list, here 100 and -1, are refused before they can index
  // the array.
  EXPECT_EQ(InitXmlValue(list.get(), 100, kXPathMtu), -1);
  EXPECT_EQ(GetXmlValue(list.get(), -1), -1);
  // Closing with a document open answers 1, and a null list is tolerated with -1.
  EXPECT_EQ(CloseXmlFile(list.get()), 1);
  EXPECT_EQ(CloseXmlFile(nullptr), -1);
}

// OldValue wraps the text in parentheses and NewValue puts an arrow before it, while NewOrOldValue
// gives the bare text and prefers a valid entry over the value read.
TEST_F(XmlRecord, DisplayTexts) {
  ReadItems({kXPathMtu});
  EXPECT_STREQ(OldValue(list.get(), 1), "(1400 bytes)");
  EXPECT_STREQ(NewValue(list.get(), 1), "");
  Enter(list.get(), 1, "1500 bytes");
  EXPECT_STREQ(NewValue(list.get(), 1), " -> 1500 bytes");
  EXPECT_STREQ(NewOrOldValue(list.get(), 1), "1500 bytes");
  // For an integer row the text comes from numberValue, so no string is filled in. A valid new
  // number takes precedence just as a new text does: 20000 gives way to 502.
  list->param[2].oldValue[0].valueType = ValueType::vt_integer;
  list->param[2].oldValue[0].numberValue = 20000;
  EXPECT_STREQ(NewOrOldValue(list.get(), 2), "20000");
  list->param[2].newValue[0].numberValue = 502;
  list->param[2].newValue[0].valid = 1;
  EXPECT_STREQ(NewOrOldValue(list.get(), 2), "502");
  CloseXmlFile(list.get());
}

TEST_F(XmlRecord, AnUnreadableRecordIsNeverWritten) {
  cfgtest::WriteFile(import, "previous import");
  // The mismatched closing tag makes the parse fail. The list then holds no document, and both
  // reading a value and saving have to cope with that.
  cfgtest::WriteFile(record, "<configrecord><unclosed></configrecord>");
  EXPECT_EQ(ReadXmlFile(list.get()), -1);
  EXPECT_EQ(list->ptrXmlDoc, nullptr);
  InitXmlValue(list.get(), 1, kXPathMtu);
  {
    CapturedConsole console;
    EXPECT_EQ(GetXmlValue(list.get(), 1), -1);
    EXPECT_EQ(console.output(), "GetXmlValue() Failed to evaluate xpath\n\r");
  }
  // Discards what the failed read logged, so that the comparison below sees the messages of
  // WriteXmlFile alone.
  cfgtest::DrainQueue(kErrorQueueKey);
  EXPECT_EQ(WriteXmlFile(list.get()), -1);
  EXPECT_EQ(cfgtest::ReadFile(import), "previous import");
  EXPECT_FALSE(std::filesystem::exists(working));
  auto errors = cfgtest::DrainQueue(kErrorQueueKey);
  // Comparing the whole vector also proves there is a single message: without a document the save
  // stops before the copy and does not retry.
  EXPECT_EQ(errors, std::vector<std::string>{"ERROR - File Write Failed! " + working +
                                             ", WriteXmlFile(), No Error Number"});
}

TEST_F(XmlRecord, AFailedSaveIsNotCopied) {
  cfgtest::WriteFile(import, "previous import");
  ReadItems({kXPathShortName});
  Enter(list.get(), 1, "new");
  UpdateXmlValue(list.get(), 1);
  std::string nowhere = DevicePath("/home/admin/missing/pwse1000.new");
  // Redirects the save after the record has been read, into a folder that does not exist. The load
  // therefore succeeds and only the write fails.
  std::snprintf(list->writeFileName, sizeof list->writeFileName, "%s", nowhere.c_str());
  cfgtest::DrainQueue(kErrorQueueKey);
  EXPECT_EQ(WriteXmlFile(list.get()), -1);
  EXPECT_EQ(cfgtest::ReadFile(import), "previous import");
  auto errors = cfgtest::DrainQueue(kErrorQueueKey);
  EXPECT_EQ(CountStartingWith(errors, "ERROR - File Write Failed! " + nowhere), 1u);
  // No copy failure is logged because the copy is not attempted. Copying after a failed save could
  // hand over a stale or incomplete working copy.
  EXPECT_EQ(CountStartingWith(errors, "ERROR - File Copy Failed!"), 0u);
}

TEST_F(XmlRecord, AFailedImportCopyIsReportedTenTimes) {
  std::filesystem::create_directories(import); // cannot be opened for writing
  ReadItems({kXPathShortName});
  Enter(list.get(), 1, "new");
  UpdateXmlValue(list.get(), 1);
  cfgtest::DrainQueue(kErrorQueueKey);
  EXPECT_EQ(WriteXmlFile(list.get()), -1);
  auto errors = cfgtest::DrainQueue(kErrorQueueKey);
  // One message per attempt gives ten. The failure arises in the final rename, as a regular file
  // cannot take the place of a directory; the number of rename messages is left open with a lower
  // bound.
  EXPECT_EQ(CountStartingWith(errors, "ERROR - File Copy Failed! " + import + ", WriteXmlFile(), "), 10u);
  EXPECT_GE(CountStartingWith(errors, "ERROR - File Rename Failed! " + import + ", CommitDataFile(), "), 1u);
  // The working copy stays for a later attempt.
  EXPECT_NE(cfgtest::ReadFile(working).find("<value>new</value>"), std::string::npos);
}

// A short copy (the import folder runs out of space) answers -1 and leaves
// no partial record for the module.
TEST_F(XmlRecord, AShortImportCopyLeavesNoPartialRecord) {
  ReadItems({kXPathShortName});
  Enter(list.get(), 1, "new");
  UpdateXmlValue(list.get(), 1);
  // A private mount namespace keeps the mount below out of the rest of the system. Creating one
  // needs privileges, so the test is skipped where they are lacking.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no private mount namespace";
  std::string folder = std::filesystem::path(import).parent_path();
  // The tmpfs covers the import folder with an empty one of 4 KiB, too small for the record, so
  // the copy really runs out of space partway.
  ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4k"), 0) << std::strerror(errno);
  cfgtest::DrainQueue(kErrorQueueKey);
  EXPECT_EQ(WriteXmlFile(list.get()), -1);
  EXPECT_FALSE(std::filesystem::exists(import));
  auto errors = cfgtest::DrainQueue(kErrorQueueKey);
  EXPECT_EQ(CountStartingWith(errors, "ERROR - File Copy Failed! " + import), 10u);
  // Unmounts so that the fixture's clean-up meets the original folder again.
  umount(folder.c_str());
}

// Fails one step of the writes to one file (the working copy or the import
// file); the other file's writes go through.
struct XmlWriteFault {
  // A null step switches the faults off; otherwise it is "open", "write", "fsync" or "rename".
  static inline const char* step = nullptr;
  // A bare file name, looked for anywhere in a path, so a temporary file whose name contains it is
  // hit too. An empty name would match every path.
  static inline std::string file;
  static bool Hits(const char* which, const char* path) {
    return step != nullptr && std::strcmp(step, which) == 0 &&
           std::string(path).find(file) != std::string::npos;
  }
  static inline int failing = -1;  // the descriptor opened for the file
};
// The lambdas capture nothing, which lets them serve as plain function pointers; that is why the
// fault settings live in static members. Each injected failure sets errno as a real call would,
// because the code under test reports it.
const DataFileIo kXmlFaultyIo = {
    [](const char* path, int flags, mode_t mode) {
      if (XmlWriteFault::Hits("open", path)) {
        errno = EACCES;
        return -1;
      }
      const int fd = ::open(path, flags, mode);
      // Write and fsync receive a descriptor and no path, so the one belonging to the chosen file
      // is remembered here. Folders opened with O_DIRECTORY are left out, so that a sync of the
      // folder is not mistaken for one of the file.
      if (!(flags & O_DIRECTORY) && std::string(path).find(XmlWriteFault::file) != std::string::npos)
        XmlWriteFault::failing = fd;
      return fd;
    },
    [](int fd, const void* buffer, size_t count) -> ssize_t {
      // The descriptor decides whether this is the chosen file. Hits is given the file's own name,
      // so its path test is bound to succeed and only the step counts.
      if (fd == XmlWriteFault::failing && XmlWriteFault::Hits("write", XmlWriteFault::file.c_str())) {
        // Half the text reaches the disk, then it is full.
        [[maybe_unused]] ssize_t half = ::write(fd, buffer, count / 2);
        // Set after the real write, which could change errno itself. Of 1000 bytes, for example,
        // 500 are on disk when the caller sees the failure.
        errno = ENOSPC;
        return -1;
      }
      return ::write(fd, buffer, count);
    },
    [](int fd) {
      if (fd == XmlWriteFault::failing && XmlWriteFault::Hits("fsync", XmlWriteFault::file.c_str())) {
        errno = EIO;
        return -1;
      }
      return ::fsync(fd);
    },
    ::close,
    [](const char* from, const char* to) {
      // The target name is tested, since that is the file about to be replaced.
      if (XmlWriteFault::Hits("rename", to)) {
        errno = EIO;
        return -1;
      }
      return ::rename(from, to);
    },
};

// A write that fails at any step leaves the file it was replacing whole;
// a failed working copy is never copied to the import file.
TEST_F(XmlRecord, AFailedWriteLeavesTheOldFileWhole) {
  const std::string oldImport = "<configrecord>previous import</configrecord>\n";
  const std::string oldWorking = "<configrecord>previous working copy</configrecord>\n";
  // Four steps times two files make eight rounds. Each starts from fresh old files, as a round
  // with a failing import leaves a changed working copy behind.
  for (const char* step : {"open", "write", "fsync", "rename"}) {
    for (bool importFails : {false, true}) {
      SCOPED_TRACE(std::string(step) + (importFails ? " of the import file" : " of the working copy"));
      cfgtest::WriteFile(import, oldImport);
      cfgtest::WriteFile(working, oldWorking);
      InitXmlFile(list.get(), record.c_str(), working.c_str(), backup.c_str());
      ReadItems({kXPathShortName});
      Enter(list.get(), 1, "changed");
      UpdateXmlValue(list.get(), 1);
      XmlWriteFault::step = step;
      XmlWriteFault::file = std::filesystem::path(importFails ? import : working).filename();
      // Descriptor numbers are reused, so one left from the previous round could point at the
      // wrong file.
      XmlWriteFault::failing = -1;
      // Installed only now, so that the setup and the reading above use the real calls and
      // WriteXmlFile alone meets the fault.
      SetDataFileIo(&kXmlFaultyIo);
      cfgtest::DrainQueue(kErrorQueueKey);
      {
        CapturedConsole quiet;
        EXPECT_EQ(WriteXmlFile(list.get()), -1);
      }
      SetDataFileIo(nullptr);
      auto errors = cfgtest::DrainQueue(kErrorQueueKey);
      EXPECT_EQ(cfgtest::ReadFile(import), oldImport);
      if (importFails) {
        // The working copy was already complete when the import failed, so it holds the new value
        // while the import file keeps the old one.
        EXPECT_NE(cfgtest::ReadFile(working).find("<value>changed</value>"), std::string::npos);
        EXPECT_EQ(CountStartingWith(errors, "ERROR - File Copy Failed! " + import), 10u);
      } else {
        EXPECT_EQ(cfgtest::ReadFile(working), oldWorking);
        EXPECT_EQ(CountStartingWith(errors, "ERROR - File Write Failed! " + working + ", WriteXmlFile()"), 1u);
        EXPECT_EQ(CountStartingWith(errors, "ERROR - File Copy Failed!"), 0u);
      }
      // The abandoned temporary file must be gone as well, whichever step failed.
      for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(import).parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".new"), std::string::npos) << entry.path();
    }
  }
  // Without a fault both files hold the new record, with their modes set
  // whatever the umask.
  const mode_t mask = umask(0);
  InitXmlFile(list.get(), record.c_str(), working.c_str(), backup.c_str());
  ReadItems({kXPathShortName});
  Enter(list.get(), 1, "changed");
  UpdateXmlValue(list.get(), 1);
  EXPECT_EQ(WriteXmlFile(list.get()), 0);
  umask(mask);
  EXPECT_EQ(cfgtest::ReadFile(import), cfgtest::ReadFile(working));
  EXPECT_NE(cfgtest::ReadFile(import).find("<value>changed</value>"), std::string::npos);
  for (const std::string& path : {import, working}) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // With the umask at 0 nothing masks the creation mode, so exactly 0644 shows that the code
    // chooses the mode itself.
    EXPECT_EQ(info.st_mode & 0777, 0644u) << path;
  }
}

TEST_F(XmlRecord, BackupNumbersReuseTheFirstGap) {
  std::string folder = DevicePath(kXmlBackupFolder);
  // The backup folder is not part of the installed tree; the first backup has to create it.
  EXPECT_FALSE(std::filesystem::exists(folder));
  cfgtest::WriteFile(working, "first");
  EXPECT_EQ(BackupXmlFile(list.get()), 0);
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  // umask can only be read by setting it, so the second call puts the old value back. With a umask
  // of 022 the folder's expected mode is 0750.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0770u & ~mask);
  EXPECT_EQ(cfgtest::ReadFile(backup + ".bak01"), "first");
  // The working copy is moved, not copied, which leaves its name free for the next save.
  EXPECT_FALSE(std::filesystem::exists(working));

  // Numbers 01 and 03 are now taken, so the next backup must fill 02 rather than continue at 04.
  cfgtest::WriteFile(backup + ".bak03", "third");
  cfgtest::WriteFile(working, "second");
  EXPECT_EQ(BackupXmlFile(list.get()), 0);
  EXPECT_EQ(cfgtest::ReadFile(backup + ".bak02"), "second");

  std::filesystem::remove(backup + ".bak02");
  cfgtest::WriteFile(working, "again");
  EXPECT_EQ(BackupXmlFile(list.get()), 0);
  EXPECT_EQ(cfgtest::ReadFile(backup + ".bak02"), "again");
  EXPECT_EQ(cfgtest::ReadFile(backup + ".bak03"), "third");

  // No working copy: the rename fails and is reported.
  cfgtest::DrainQueue(kErrorQueueKey);
  EXPECT_EQ(BackupXmlFile(list.get()), -1);
  EXPECT_EQ(CountStartingWith(cfgtest::DrainQueue(kErrorQueueKey), "ERROR - File Rename Failed! " + working), 1u);

  // With all 99 numbers taken the backup is refused, and the working copy stays where it is
  // instead of overwriting an old backup.
  for (int n = 1; n <= 99; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, ".bak%02d", n);
    cfgtest::WriteFile(backup + name, "old");
  }
  cfgtest::WriteFile(working, "kept");
  EXPECT_EQ(BackupXmlFile(list.get()), -1);
  EXPECT_EQ(cfgtest::ReadFile(working), "kept");
}

TEST_F(XmlRecord, BackupNumbersCountOnPastTheFirstDigits) {
  // Covers the change from one digit to two, the number after it, and the last one available: 98
  // existing backups still leave room for .bak99.
  struct Case {
    int existing;
    const char* next;
  } cases[] = {{9, ".bak10"}, {10, ".bak11"}, {98, ".bak99"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing);
    // Emptied each round, since backups left from the previous case would shift the next free
    // number.
    std::filesystem::remove_all(DevicePath(kXmlBackupFolder));
    std::filesystem::create_directories(DevicePath(kXmlBackupFolder));
    for (int n = 1; n <= c.existing; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, ".bak%02d", n);
      cfgtest::WriteFile(backup + name, "old");
    }
    cfgtest::WriteFile(working, "newest");
    EXPECT_EQ(BackupXmlFile(list.get()), 0);
    EXPECT_EQ(cfgtest::ReadFile(backup + c.next), "newest");
    EXPECT_FALSE(std::filesystem::exists(working));
  }
}

TEST_F(XmlRecord, CopyFileCopiesToTheEndAndChecksEveryStep) {
  std::string source = DevicePath("/home/admin/conf/big.bin");
  std::string destination = DevicePath("/home/admin/conf/copy.bin");
  std::string big(1500000, '\0');
  // The second term shifts the pattern by one after every 1000 bytes, so dropped, repeated or
  // swapped pieces show up. The data also contains zero bytes, which a copy based on C strings
  // would stop at.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 1000);
  cfgtest::WriteFile(source, big);
  EXPECT_EQ(CopyFile(destination.c_str(), source.c_str()), 0);
  EXPECT_EQ(cfgtest::ReadFile(destination), big);

  // The empty file and lengths just below, at and above 1000 catch an error in handling the last,
  // partly filled piece.
  for (size_t size : {0u, 999u, 1000u, 1001u, 2000u}) {
    cfgtest::WriteFile(source, big.substr(0, size));
    EXPECT_EQ(CopyFile(destination.c_str(), source.c_str()), 0) << size;
    EXPECT_EQ(cfgtest::ReadFile(destination), big.substr(0, size)) << size;
  }

  // A missing source leaves the destination as it was.
  cfgtest::WriteFile(destination, "keep me");
  EXPECT_EQ(CopyFile(destination.c_str(), DevicePath("/home/admin/conf/none").c_str()), -1);
  EXPECT_EQ(cfgtest::ReadFile(destination), "keep me");

  // A source that fails to read is no copy.
  std::string folder = DevicePath("/home/admin/conf/folder");
  std::filesystem::create_directories(folder);
  cfgtest::DrainQueue(kErrorQueueKey);
  // A folder can be opened but not read, so this fails after the copy has begun. The destination
  // is then removed, whereas a source that cannot be opened leaves it alone.
  EXPECT_EQ(CopyFile(destination.c_str(), folder.c_str()), -1);
  EXPECT_FALSE(std::filesystem::exists(destination));
  EXPECT_EQ(CountStartingWith(cfgtest::DrainQueue(kErrorQueueKey), "ERROR - File Read Failed! " + folder), 1u);

  // Writes to /dev/full fail for lack of space, and source still holds 2000 bytes to write. The
  // clean-up after a failure must not delete a device node as it would a partial file.
  EXPECT_EQ(CopyFile("/dev/full", source.c_str()), -1);
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

TEST(XmlAddressAndMask, SeparatingGivesTheExactMaskOfEveryPrefix) {
  struct Case {
    const char* present;
    const char* address;
    const char* mask;
    int reported;
  } cases[] = {
      {"192.168.2.200/24", "192.168.2.200", "255.255.255.0", 24},
      {"10.20.30.40/8", "10.20.30.40", "255.0.0.0", 8},
      {"172.16.0.1/16", "172.16.0.1", "255.255.0.0", 16},
      {"172.16.0.1/20", "172.16.0.1", "255.255.240.0", 20},
      {"192.168.2.200/25", "192.168.2.200", "255.255.255.128", 25},
      {"192.168.2.200/31", "192.168.2.200", "255.255.255.254", 31},
      {"192.168.2.200/32", "192.168.2.200", "255.255.255.255", 32},
      {"192.168.2.200/0", "192.168.2.200", "0.0.0.0", 0},
      {"192.168.2.200/1", "192.168.2.200", "128.0.0.0", 1},
      {"192.168.2.200/abc", "192.168.2.200", "255.255.255.0", 24},
      {"192.168.2.200/33", "192.168.2.200", "255.255.255.0", 33},
      {"192.168.2.200/255.255.0.0", "192.168.2.200", "255.255.0.0", 0},
      {"192.168.2.200", "192.168.2.200", "255.255.255.0", 0},
  };
  for (const Case& c : cases) {
    auto list = std::make_unique<ConfigParamList>();
    InitXmlFile(list.get(), "", "", "");
    Present(list.get(), 1, c.present);
    CapturedConsole console;
    // Row 1 keeps the bare address and row 3 receives the mask, marked valid and typed as a string
    // like any value that was read.
    EXPECT_EQ(SeparateIPandMask(list.get(), 1, 3), 0);
    EXPECT_STREQ(list->param[1].oldValue[0].stringValue, c.address) << c.present;
    EXPECT_STREQ(list->param[3].oldValue[0].stringValue, c.mask) << c.present;
    EXPECT_EQ(list->param[3].oldValue[0].valueType, ValueType::vt_string);
    EXPECT_EQ(list->param[3].oldValue[0].valid, 1);
    EXPECT_EQ(console.output(), std::string("SeparateIPandMask() START combined ip and mask '") + c.present +
                                    "'\r\nSeparateIPandMask() END ip '" + c.address + "', nm " +
                                    std::to_string(c.reported) + ", '" + c.mask + "'\r\n");
  }
}

TEST(XmlAddressAndMask, EveryPrefixSurvivesTheRoundTrip) {
  for (int prefix = 0; prefix <= 32; ++prefix) {
    auto list = std::make_unique<ConfigParamList>();
    InitXmlFile(list.get(), "", "", "");
    std::string present = "10.1.2.3/" + std::to_string(prefix);
    Present(list.get(), 1, present.c_str());
    CapturedConsole console;
    SeparateIPandMask(list.get(), 1, 3);
    // No entry was made in either row, so joining falls back on the old values that the split left
    // there. The result goes into row 1 as a new value, ready for UpdateXmlValue.
    EXPECT_EQ(CombineIPandMask(list.get(), 1, 3), 1) << prefix;
    EXPECT_EQ(std::string(list->param[1].newValue[0].stringValue), present);
    EXPECT_EQ(list->param[1].newValue[0].valid, 1);
  }
}

TEST(XmlAddressAndMask, JoiningRefusesAMaskWithoutAPrefix) {
  struct Case {
    const char* mask;
    int result;
    const char* joined;
  } cases[] = {
      {"255.255.255.128", 1, "192.168.2.200/25"}, {"255.255.0.0", 1, "192.168.2.200/16"},
      {"255.255.255.255", 1, "192.168.2.200/32"}, {"255.0.0.0", 1, "192.168.2.200/8"},
      {"0.0.0.0", 1, "192.168.2.200/0"},          {"255.255.255.0", 1, "192.168.2.200/24"},
      {"255.0.255.0", -1, nullptr},               {"255.255.255.1", -1, nullptr},
      {"0.255.255.255", -1, nullptr},             {"unknown", -1, nullptr},
      {"256.0.0.0", -1, nullptr},                 {"255.255.255", -1, nullptr},
  };
  for (const Case& c : cases) {
    auto list = std::make_unique<ConfigParamList>();
    InitXmlFile(list.get(), "", "", "");
    Present(list.get(), 1, "10.0.0.9");
    Enter(list.get(), 1, "192.168.2.200");
    Present(list.get(), 3, "255.255.255.0");
    Enter(list.get(), 3, c.mask);
    CapturedConsole console;
    EXPECT_EQ(CombineIPandMask(list.get(), 1, 3), c.result) << c.mask;
    std::string start = std::string("CombineIPandMask() START ip '192.168.2.200', mask '") + c.mask + "'\n\r";
    if (c.joined) {
      EXPECT_STREQ(list->param[1].newValue[0].stringValue, c.joined) << c.mask;
      EXPECT_EQ(list->param[1].newValue[0].valid, 1);
      EXPECT_EQ(console.output(), start + "CombineIPandMask() END   '" + c.joined + "'\n\n");
    } else {
      // Refusal clears the entered address as well, so a later update cannot store it without its
      // prefix.
      EXPECT_EQ(list->param[1].newValue[0].valid, 0) << c.mask;
      EXPECT_EQ(console.output(), start + "CombineIPandMask() Invalid net mask '" + c.mask +
                                      "', address not changed\n\r");
    }
  }
  // Two full octets and the four bits of 240 make 8+8+4 = 20; a word or a null pointer answers -1.
  EXPECT_EQ(NetMaskPrefix("255.255.240.0"), 20);
  EXPECT_EQ(NetMaskPrefix("None"), -1);
  EXPECT_EQ(NetMaskPrefix(nullptr), -1);
}

TEST_F(XmlRecord, FactoryDefaultsReplaceTheNetworkItems) {
  CapturedConsole console;
  EXPECT_EQ(RestoreXMLFileDefaults(), 0);
  // The full text pins the order: split the stored address, join the default one, back up, then
  // save. The failed backup is reported but does not stop the restore, which still answers 0.
  EXPECT_EQ(console.output(),
            "RestoreXMLDefaults() START \n\r"
            "SeparateIPandMask() START combined ip and mask '10.20.30.40/8'\r\n"
            "SeparateIPandMask() END ip '10.20.30.40', nm 8, '255.0.0.0'\r\n"
            "CombineIPandMask() START ip '192.168.2.200', mask '255.255.255.0'\n\r"
            "CombineIPandMask() END   '192.168.2.200/24'\n\n"
            // No working copy to keep yet: the backup's rename is reported.
            "\n\r\aERROR - File Rename Failed! " + DevicePath(kXmlConsoleWritePath) + ", BackupXmlFile()\n\r"
            "        No such file or directory\n\r"
            "RestoreXMLDefaults() END \n\r");
  auto differences = cfgtest::Differences(cfgtest::ReadXmlElements(record), cfgtest::ReadXmlElements(import));
  using Change = std::pair<std::string, std::string>;
  // Address and mask share one element, so the mask's change from /8 to /24 shows up within the
  // address and not as a third difference.
  EXPECT_EQ(differences, (std::map<std::string, Change>{
                             {Eth0Item("ip address"), {"10.20.30.40/8", "192.168.2.200/24"}},
                             {Eth0Item("default gateway"), {"10.0.0.1", "192.168.2.201"}},
                         }));
  EXPECT_TRUE(std::filesystem::exists(working));

  // Without a record nothing is written.
  std::filesystem::remove(record);
  // The import file from the first restore is removed too, so its absence afterwards proves that
  // the failed call wrote nothing.
  std::filesystem::remove(import);
  EXPECT_EQ(RestoreXMLFileDefaults(), -1);
  EXPECT_FALSE(std::filesystem::exists(import));
}

} // namespace
