/*
 * Checks data files from their bytes in memory to their place on disk. The first tests build
 * images with DataFileBuilder, then damage, shorten or relabel them and expect the check codes and
 * DataFileCursor to refuse them. The DataFileTest cases use real files under a temporary device
 * root and cover retiring to the backup folder, copying and committing. CommitDataFile is watched
 * through a replaceable table of I/O calls: one table makes a chosen step fail, another records
 * the steps. The table and the state its functions use are global, so a test sets them before the
 * commit.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ConsoleCapture.h"
#include "DataFile.h"
#include "DevicePath.h"
#include "TemporaryRoot.h"

namespace {

// Gives each test its own device root, so files and backup numbers left by one test can't affect
// the next.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temporaryRoot_.MakeDeviceRoot("gn5-datafile", {"/home/admin"});
    // The root starts with /home/admin alone; this call adds the data folder that Data() points
    // into. The backup folder is not made here, so tests that need it make it themselves.
    CheckDirectory();
  }
  void TearDown() override {
    // Runs even when an ASSERT ended the test early, so a table of I/O calls installed by one test
    // is not still in place for the next.
    SetDataFileIo(nullptr);
    temporaryRoot_.Remove();
  }
  // The stream is a temporary, so the text is flushed and the file closed by the end of the
  // statement. An existing file is truncated first.
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  // A missing file reads as an empty string, so a test that expects "" must also ask Exists().
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  std::string Data(const char* name) { return DevicePath(std::string("/home/admin/data/") + name); }
  std::string Backup(const char* name) { return DevicePath(std::string("/home/admin/data/backup/") + name); }
  TemporaryRoot temporaryRoot_;
  std::string root_;
};

TEST(CheckCode, FreshSegmentAndTamperedBytes) {
  SegmentSpec segment{};
  InitFileHeaderSegment(&segment);
  // 0xFFFFFFE7 is the bitwise complement of 24, the segment length passed to the check below.
  EXPECT_EQ(static_cast<uint32_t>(segment.checkCode), 0xFFFFFFE7u);
  EXPECT_EQ(VerifyCheckCode(&segment, 24, segment.checkCode), 0);

  DataFileHeader header{};
  InitFileHeader(&header);
  header.checkCode = AddCheckCode(&header, sizeof header);
  EXPECT_EQ(VerifyCheckCode(&header, 160, header.checkCode), 0);

  struct Case { size_t byte; const char* what; };
  // The code fills the last four of the 160 bytes, 156 to 159, so 155 is the last byte it
  // protects. Each case flips one bit in a fresh copy, so a refusal can come from that byte alone.
  for (const Case& c : {Case{0, "first byte"}, Case{155, "last covered byte"}, Case{156, "the code itself"}}) {
    DataFileHeader tampered = header;
    reinterpret_cast<uint8_t*>(&tampered)[c.byte] ^= 0x01;
    StartConsoleCapture();
    EXPECT_EQ(VerifyCheckCode(&tampered, 160, tampered.checkCode), -1) << c.what;
    std::string out = EndConsoleCapture();
    EXPECT_NE(out.find("ERROR - Check Code Verify Failed!"), std::string::npos) << c.what;
    EXPECT_NE(out.find("     Address "), std::string::npos) << "hex dump for " << c.what;
  }

  // A length of zero is refused silently, unlike a mismatch, which prints an error and a hex dump.
  StartConsoleCapture();
  EXPECT_EQ(VerifyCheckCode(&header, 0, header.checkCode), -1);
  EXPECT_EQ(EndConsoleCapture(), "");
}

TEST(DataFileNames, DecodeAndDisplay) {
  SegmentSpec segment{};
  // Neither 23 here nor 0 for the object type below has a name, and both must decode to the
  // placeholder instead of failing.
  segment.type = static_cast<SegmentType>(23);
  EXPECT_EQ(DecodeSegmentType(&segment), "??????");
  segment.type = SegmentType::it_mbi;
  EXPECT_EQ(DecodeSegmentType(&segment), "modBusDevice");
  ObjectHeader object{};
  object.objectType = FileObjectType::fot_bank;
  EXPECT_EQ(DecodeObjectType(&object), "bankData");
  object.objectType = static_cast<FileObjectType>(0);
  EXPECT_EQ(DecodeObjectType(&object), "??????");

  DataFileBuilder builder;
  builder.SetSegment(1, SegmentType::it_string, 1, 5, 3);
  builder.ClearSegment(2);
  // Segment three is filled in behind a cleared segment two, yet the expected text ends after
  // segment one.
  builder.SetSegment(3, SegmentType::jar, 40, 3, 1);
  DataFileHeader header;
  memcpy(&header, builder.Bytes().data(), sizeof header);
  StartConsoleCapture();
  DisplayFileHeader(&header);
  EXPECT_EQ(EndConsoleCapture(),
            "FileHeader:  HeaderVersion 1, HeaderLength 160, checkCode " +
                std::to_string(static_cast<uint32_t>(header.checkCode)) +
                "\n\rSegmentOne:     HeaderVersion 1, HeaderLength 24, checkCode " +
                std::to_string(static_cast<uint32_t>(header.segmentOne.checkCode)) +
                "\n\r             type string, objects 1, analogs 5, discretes 3\n\r");
}

TEST(DataFileCursor, RecordsAreCappedAndShortFilesRefused) {
  DataFileBuilder builder;
  builder.SetSegment(1, SegmentType::it_miscData, 1, 0, 0);
  const char record[12] = "abcdefghijk";
  builder.AddObject(FileObjectType::nonvData, 3, 7, "Misc Data", record, sizeof record);
  std::vector<uint8_t> bytes = builder.Bytes();

  DataFileCursor cursor(bytes);
  DataFileHeader header;
  // The second argument has one bit for each segment expected: 0x1 for segment one here, 0x3 for
  // segments one and two in the next test.
  ASSERT_EQ(cursor.ReadHeader(&header, 0x1), 0);
  ObjectHeader object;
  ASSERT_EQ(cursor.ReadObjectHeader(&object), 0);
  EXPECT_EQ(object.objectId, 7u);
  EXPECT_STREQ(object.objectName, "Misc Data");
  char small[5] = {};
  // The record holds 12 bytes, 11 letters and a terminator, but only 4 are copied. The fifth byte
  // of small stays zero and ends the string. Remaining() is 0 afterwards, so the cursor steps over
  // the whole record and not just the part copied.
  EXPECT_EQ(cursor.ReadRecord(object, small, 4), 4);
  EXPECT_EQ(std::string(small), "abcd");
  EXPECT_EQ(cursor.Remaining(), 0u);

  // The cuts leave nothing, part of the 160-byte header, 30 bytes of the object header, and a
  // record one byte short. The last must fail although only 4 bytes are asked for, as the record
  // has to be there in full.
  for (size_t cut : {size_t{0}, size_t{100}, size_t{160 + 30}, bytes.size() - 1}) {
    std::vector<uint8_t> shortFile(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    DataFileCursor partial(shortFile);
    StartConsoleCapture();
    bool ok = partial.ReadHeader(&header, 0x1) == 0 && partial.ReadObjectHeader(&object) == 0 &&
              partial.ReadRecord(object, small, 4) >= 0;
    EndConsoleCapture();
    EXPECT_FALSE(ok) << "cut at " << cut;
  }
}

// A header, segment or object header whose length field is not its size is
// refused even when its check code was recomputed over that length.
TEST(DataFileCursor, AStructureOfAnotherLengthIsRefusedEvenWithItsCodeRecomputed) {
  DataFileBuilder builder;
  builder.SetSegment(1, SegmentType::it_miscData, 1, 0, 0);
  builder.SetSegment(2, SegmentType::it_string, 1, 0, 0);
  const char record[8] = "record";
  builder.AddObject(FileObjectType::nonvData, 3, 7, "Misc Data", record, sizeof record);
  const std::vector<uint8_t> good = builder.Bytes();

  enum class Part { segmentOne, segmentTwo, header, object };
  struct Case {
    const char* name;
    Part part;
    uint32_t length;
  } cases[] = {
      {"segment one of 20", Part::segmentOne, 20}, {"segment one of 8", Part::segmentOne, 8},
      {"segment two of 20", Part::segmentTwo, 20}, {"header of 156", Part::header, 156},
      {"header of 100", Part::header, 100},        {"object header of 56", Part::object, 56},
      {"object header of 24", Part::object, 24},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    DataFileHeader header;
    memcpy(&header, bytes.data(), sizeof header);
    SegmentSpec* segment = c.part == Part::segmentTwo ? &header.segmentTwo : &header.segmentOne;
    if (c.part == Part::segmentOne || c.part == Part::segmentTwo) {
      segment->length = c.length;
      // The segment's code is redone before the header's because the header's code covers the
      // segments too. In the other order the header would be refused for a stale code and the
      // length check would go untested.
      segment->checkCode = AddCheckCode(segment, c.length);
    }
    if (c.part == Part::header) {
      header.length = c.length;
      header.checkCode = AddCheckCode(&header, c.length);
    } else {
      header.checkCode = AddCheckCode(&header, sizeof header);
    }
    memcpy(bytes.data(), &header, sizeof header);
    if (c.part == Part::object) {
      ObjectHeader object;
      memcpy(&object, bytes.data() + sizeof header, sizeof object);
      object.length = c.length;
      object.checkCode = AddCheckCode(&object, c.length);
      memcpy(bytes.data() + sizeof header, &object, sizeof object);
    }

    DataFileCursor cursor(bytes);
    DataFileHeader read;
    ObjectHeader object;
    StartConsoleCapture();
    const bool accepted = cursor.ReadHeader(&read, 0x3) == 0 && cursor.ReadObjectHeader(&object) == 0;
    EndConsoleCapture();
    EXPECT_FALSE(accepted) << c.name;
  }
  // The untouched image must pass with the same calls; otherwise the refusals above could come
  // from a wrong segment mask or a badly built image.
  DataFileCursor cursor(good);
  DataFileHeader read;
  ObjectHeader object;
  EXPECT_TRUE(cursor.ReadHeader(&read, 0x3) == 0 && cursor.ReadObjectHeader(&object) == 0);
}

TEST_F(DataFileTest, RetiringNumbersBackupsAndReusesGaps) {
  mkdir(Backup("").c_str(), 0777);
  Write(Backup("string1.bak01"), "1");
  Write(Backup("string1.bak02"), "2");
  Write(Data("string1.d"), "three");
  StartConsoleCapture();
  EXPECT_EQ(DeleteFile(Data("string1.d").c_str()), 0);
  // With 01 and 02 taken, the file moves to 03. Once 01 is removed below, the next one takes 01
  // and not 04, so a higher number does not mean a newer backup.
  EXPECT_EQ(Read(Backup("string1.bak03")), "three");
  EXPECT_FALSE(Exists(Data("string1.d")));

  unlink(Backup("string1.bak01").c_str());
  Write(Data("string1.d"), "four");
  EXPECT_EQ(DeleteFile(Data("string1.d").c_str()), 0);
  EXPECT_EQ(Read(Backup("string1.bak01")), "four");

  // The name ends in digits of its own, which must stay part of it: the backup is
  // vstring101.bak01, numbered apart from the string1 backups.
  Write(Data("vstring101.d"), "v");
  EXPECT_EQ(DeleteFile(Data("vstring101.d").c_str()), 0);
  EXPECT_TRUE(Exists(Backup("vstring101.bak01")));

  // A bare name without a folder is refused.
  EXPECT_EQ(DeleteFile("string1.d"), -1);
  std::string out = EndConsoleCapture();
  EXPECT_NE(out.find("DeleteFile() tempName 'vstring101'"), std::string::npos);
}

TEST_F(DataFileTest, AFullBackupFolderDropsTheOldestNotTheNewestData) {
  mkdir(Backup("").c_str(), 0777);
  // Numbers 01 to 98 fill the folder: 99 is unused, yet the next retirement must report the
  // maximum. Each file holds its own name, so a later read shows whether it was replaced.
  for (int n = 1; n <= 98; ++n) {
    char name[32];
    snprintf(name, sizeof name, "bank.bak%02d", n);
    Write(Backup(name), name);
    // Times run from 1000010 for 01 to 1000980 for 98, with 40 set far below them. Choosing by
    // lowest number would drop 01, so only a choice by modification time passes. They are set
    // after Write, which would reset them.
    struct utimbuf times = {1000000 + n * 10, 1000000 + n * 10};
    if (n == 40) times = {500000, 500000};  // the oldest
    utime(Backup(name).c_str(), &times);
  }
  Write(Data("bank.d"), "newest");
  StartConsoleCapture();
  EXPECT_EQ(DeleteFile(Data("bank.d").c_str()), 0);
  std::string out = EndConsoleCapture();
  EXPECT_NE(out.find("DeleteFile() Maximum backups for:"), std::string::npos);
  EXPECT_EQ(Read(Backup("bank.bak40")), "newest");
  EXPECT_EQ(Read(Backup("bank.bak41")), "bank.bak41");

  // A file that cannot be retired (here: it is not there) costs no backup.
  struct utimbuf old = {400000, 400000};
  // At 400000 this becomes the oldest backup and the next to be dropped. If DeleteFile made room
  // before finding that its source is missing, 41 would be lost.
  utime(Backup("bank.bak41").c_str(), &old);
  StartConsoleCapture();
  EXPECT_EQ(DeleteFile(Data("bank.d").c_str()), -1);
  EndConsoleCapture();
  EXPECT_EQ(Read(Backup("bank.bak41")), "bank.bak41");
  EXPECT_EQ(Read(Backup("bank.bak40")), "newest");
}

TEST_F(DataFileTest, CopyTruncatesAndHandlesEmptyOrMissingSources) {
  const std::string source = Data("source.d"), destination = Data("copy.d");
  Write(source, "");
  // The result tells the cases apart: 1 when bytes were copied, 0 for an empty source, whose copy
  // is still created, and for a missing source when the last argument is 1; -1 for a missing
  // source when it is 0.
  EXPECT_EQ(CopyAnyFile(source.c_str(), destination.c_str(), 0), 0);
  EXPECT_TRUE(Exists(destination));
  EXPECT_EQ(Read(destination), "");

  EXPECT_EQ(CopyAnyFile(Data("missing.d").c_str(), Data("nothing.d").c_str(), 1), 0);
  EXPECT_FALSE(Exists(Data("nothing.d")));
  StartConsoleCapture();
  EXPECT_EQ(CopyAnyFile(Data("missing.d").c_str(), Data("nothing.d").c_str(), 0), -1);
  EndConsoleCapture();

  // The old destination is longer than the source, so without truncation 11000 of its x characters
  // would remain after the 9000 copied.
  Write(destination, std::string(20000, 'x'));
  Write(source, std::string(9000, 'y'));
  EXPECT_EQ(CopyAnyFile(source.c_str(), destination.c_str(), 0), 1);
  EXPECT_EQ(Read(destination), std::string(9000, 'y'));
}

// Whoever runs the program, the folders and files it makes get the modes
// the code gives them: here under umask 0.
TEST_F(DataFileTest, UnderUmaskZeroFoldersAndFilesGetTheirOwnModes) {
  // The sources lie outside the data folder because rmdir below succeeds only on an empty one.
  const std::string source = DevicePath("/home/admin/secret.d"), open = DevicePath("/home/admin/open.d");
  Write(source, "passwords");
  chmod(source.c_str(), 0600);
  Write(open, "settings");
  chmod(open.c_str(), 0666);
  const mode_t previous = umask(0);
  ASSERT_EQ(rmdir(Data("").c_str()), 0) << strerror(errno);
  CheckDirectory();
  CreateDirectory(Backup("").c_str());
  // The outcomes are kept in variables so that the umask is put back before the ASSERTs that can
  // leave the test.
  const bool copied = CopyAnyFile(source.c_str(), Backup("secret.copy").c_str(), 0) == 1 &&
                      CopyAnyFile(open.c_str(), Backup("open.copy").c_str(), 0) == 1;
  const std::vector<uint8_t> bytes(10, 'x');
  const bool committed = CommitDataFile(Data("string1.d").c_str(), bytes, 0644) == 0 &&
                         CommitDataFile(Data("miscData.d").c_str(), bytes, 0600) == 0;
  umask(previous);
  ASSERT_TRUE(copied);
  ASSERT_TRUE(committed);
  struct Case {
    std::string path;
    mode_t mode;
  } cases[] = {
      {Data(""), 0755},           {Backup(""), 0755},          {Backup("secret.copy"), 0600},
      {Backup("open.copy"), 0644}, {Data("string1.d"), 0644}, {Data("miscData.d"), 0600},
  };
  for (const Case& c : cases) {
    struct stat info {};
    ASSERT_EQ(stat(c.path.c_str(), &info), 0) << c.path;
    EXPECT_EQ(info.st_mode & 0777, c.mode) << c.path;
  }
}

// Fails the nth call of one step of CommitDataFile.
struct Fault {
  static inline const char* step = nullptr;
  static inline bool diskFull = false;
};
const DataFileIo kFaultyIo = {
    [](const char* path, int flags, mode_t mode) {
      // A commit opens both the new file and its folder through this one entry; O_DIRECTORY tells
      // them apart, so either can fail alone.
      if (Fault::step && !strcmp(Fault::step, (flags & O_DIRECTORY) ? "opendir" : "open")) { errno = EACCES; return -1; }
      return ::open(path, flags, mode);
    },
    [](int fd, const void* buffer, size_t count) -> ssize_t {
      if (Fault::step && !strcmp(Fault::step, "write")) {
        // Half the data really is written before the error: a request for 7000 bytes leaves 3500
        // in the temporary file, which the commit then has to remove.
        if (Fault::diskFull) { ssize_t half = ::write(fd, buffer, count / 2); (void)half; errno = ENOSPC; return -1; }
        errno = EIO; return -1;
      }
      return ::write(fd, buffer, count);
    },
    [](int fd) { if (Fault::step && !strcmp(Fault::step, "fsync")) { errno = EIO; return -1; } return ::fsync(fd); },
    [](int fd) { int r = ::close(fd); if (Fault::step && !strcmp(Fault::step, "close")) { errno = EIO; return -1; } return r; },
    [](const char* from, const char* to) { if (Fault::step && !strcmp(Fault::step, "rename")) { errno = EXDEV; return -1; } return ::rename(from, to); },
};

TEST_F(DataFileTest, ACommitFailingAtAnyStepLeavesTheOldFile) {
  const std::string path = Data("misc.d");
  const std::string old(5000, 'o');
  Write(path, old);
  const std::vector<uint8_t> replacement(7000, 'n');
  SetDataFileIo(&kFaultyIo);
  for (bool diskFull : {false, true}) {
    for (const char* step : {"open", "write", "fsync", "close", "rename"}) {
      Fault::step = step;
      Fault::diskFull = diskFull;
      StartConsoleCapture();
      EXPECT_EQ(CommitDataFile(path.c_str(), replacement, 0600), -1) << step;
      EndConsoleCapture();
      EXPECT_EQ(Read(path), old) << step;
      EXPECT_FALSE(Exists(CommitTemporaryName(path.c_str()))) << step;
    }
  }
  // Once the rename is done the new file stands even if the folder sync fails.
  Fault::step = "opendir";
  StartConsoleCapture();
  // A result of -1 therefore does not prove that the old file is still there: here the contents
  // have already been replaced.
  EXPECT_EQ(CommitDataFile(path.c_str(), replacement, 0600), -1);
  EndConsoleCapture();
  EXPECT_EQ(Read(path).size(), replacement.size());

  Fault::step = nullptr;
  Write(path, old);
  EXPECT_EQ(CommitDataFile(path.c_str(), replacement, 0600), 0);
  EXPECT_EQ(Read(path), std::string(7000, 'n'));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The temporary file sits in the same folder as its target, since rename can't move a file
  // between file systems.
  EXPECT_EQ(CommitTemporaryName("/home/admin/data/string1.d"), "/home/admin/data/.string1.d.new");
}

// Every step of a commit, in order, through the I/O seam: the file flushed
// before the rename, and its folder flushed after it.
std::vector<std::string> commitSteps;
// Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole path is kept. A path
// ending in a slash gives an empty name.
std::string Named(const std::string& path) { return path.substr(path.rfind('/') + 1); }
const DataFileIo kRecordingIo = {
    [](const char* path, int flags, mode_t mode) {
      commitSteps.push_back(std::string((flags & O_DIRECTORY) ? "open folder " : "open ") + Named(path));
      return ::open(path, flags, mode);
    },
    [](int fd, const void* buffer, size_t count) -> ssize_t {
      commitSteps.push_back("write");
      return ::write(fd, buffer, count);
    },
    [](int fd) {
      struct stat info {};
      fstat(fd, &info);
      // fsync receives only a descriptor, so fstat is used to tell the folder from the file.
      commitSteps.push_back(S_ISDIR(info.st_mode) ? "fsync folder" : "fsync file");
      return ::fsync(fd);
    },
    [](int fd) {
      commitSteps.push_back("close");
      return ::close(fd);
    },
    [](const char* from, const char* to) {
      commitSteps.push_back("rename " + Named(from) + " " + Named(to));
      return ::rename(from, to);
    },
};

TEST_F(DataFileTest, ACommitFlushesTheFileThenRenamesThenFlushesTheFolder) {
  const std::string path = Data("misc.d");
  Write(path, "old");
  commitSteps.clear();
  SetDataFileIo(&kRecordingIo);
  ASSERT_EQ(CommitDataFile(path.c_str(), std::vector<uint8_t>(100, 'n'), 0600), 0);
  SetDataFileIo(nullptr);
  const std::vector<std::string> expected = {
      "open .misc.d.new", "write", "fsync file", "close", "rename .misc.d.new misc.d",
      "open folder ", "fsync folder", "close"};
  EXPECT_EQ(commitSteps, expected);
}

}  // namespace
