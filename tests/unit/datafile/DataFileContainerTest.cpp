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

#include "ConsoleCapture.h"
#include "DataFile.h"
#include "DevicePath.h"
#include "TemporaryRoot.h"

namespace {

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temporaryRoot_.MakeDeviceRoot("gn5-datafile", {"/home/admin"});
    CheckDirectory();
  }
  void TearDown() override {
    SetDataFileIo(nullptr);
    temporaryRoot_.Remove();
  }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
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
  EXPECT_EQ(static_cast<uint32_t>(segment.checkCode), 0xFFFFFFE7u);
  EXPECT_EQ(VerifyCheckCode(&segment, 24, segment.checkCode), 0);

  DataFileHeader header{};
  InitFileHeader(&header);
  header.checkCode = AddCheckCode(&header, sizeof header);
  EXPECT_EQ(VerifyCheckCode(&header, 160, header.checkCode), 0);

  struct Case { size_t byte; const char* what; };
  for (const Case& c : {Case{0, "first byte"}, Case{155, "last covered byte"}, Case{156, "the code itself"}}) {
    DataFileHeader tampered = header;
    reinterpret_cast<uint8_t*>(&tampered)[c.byte] ^= 0x01;
    StartConsoleCapture();
    EXPECT_EQ(VerifyCheckCode(&tampered, 160, tampered.checkCode), -1) << c.what;
    std::string out = EndConsoleCapture();
    EXPECT_NE(out.find("ERROR - Check Code Verify Failed!"), std::string::npos) << c.what;
    EXPECT_NE(out.find("     Address "), std::string::npos) << "hex dump for " << c.what;
  }

  StartConsoleCapture();
  EXPECT_EQ(VerifyCheckCode(&header, 0, header.checkCode), -1);
  EXPECT_EQ(EndConsoleCapture(), "");
}

TEST(DataFileNames, DecodeAndDisplay) {
  SegmentSpec segment{};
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
  ASSERT_EQ(cursor.ReadHeader(&header, 0x1), 0);
  ObjectHeader object;
  ASSERT_EQ(cursor.ReadObjectHeader(&object), 0);
  EXPECT_EQ(object.objectId, 7u);
  EXPECT_STREQ(object.objectName, "Misc Data");
  char small[5] = {};
  EXPECT_EQ(cursor.ReadRecord(object, small, 4), 4);
  EXPECT_EQ(std::string(small), "abcd");
  EXPECT_EQ(cursor.Remaining(), 0u);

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

TEST_F(DataFileTest, RetiringNumbersBackupsAndReusesGaps) {
  mkdir(Backup("").c_str(), 0777);
  Write(Backup("string1.bak01"), "1");
  Write(Backup("string1.bak02"), "2");
  Write(Data("string1.d"), "three");
  StartConsoleCapture();
  EXPECT_EQ(DeleteFile(Data("string1.d").c_str()), 0);
  EXPECT_EQ(Read(Backup("string1.bak03")), "three");
  EXPECT_FALSE(Exists(Data("string1.d")));

  unlink(Backup("string1.bak01").c_str());
  Write(Data("string1.d"), "four");
  EXPECT_EQ(DeleteFile(Data("string1.d").c_str()), 0);
  EXPECT_EQ(Read(Backup("string1.bak01")), "four");

  Write(Data("vstring101.d"), "v");
  EXPECT_EQ(DeleteFile(Data("vstring101.d").c_str()), 0);
  EXPECT_TRUE(Exists(Backup("vstring101.bak01")));

  EXPECT_EQ(DeleteFile("string1.d"), -1);
  std::string out = EndConsoleCapture();
  EXPECT_NE(out.find("DeleteFile() tempName 'vstring101'"), std::string::npos);
}

TEST_F(DataFileTest, AFullBackupFolderDropsTheOldestNotTheNewestData) {
  mkdir(Backup("").c_str(), 0777);
  for (int n = 1; n <= 98; ++n) {
    char name[32];
    snprintf(name, sizeof name, "bank.bak%02d", n);
    Write(Backup(name), name);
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
}

TEST_F(DataFileTest, CopyTruncatesAndHandlesEmptyOrMissingSources) {
  const std::string source = Data("source.d"), destination = Data("copy.d");
  Write(source, "");
  EXPECT_EQ(CopyAnyFile(source.c_str(), destination.c_str(), 0), 0);
  EXPECT_TRUE(Exists(destination));
  EXPECT_EQ(Read(destination), "");

  EXPECT_EQ(CopyAnyFile(Data("missing.d").c_str(), Data("nothing.d").c_str(), 1), 0);
  EXPECT_FALSE(Exists(Data("nothing.d")));
  StartConsoleCapture();
  EXPECT_EQ(CopyAnyFile(Data("missing.d").c_str(), Data("nothing.d").c_str(), 0), -1);
  EndConsoleCapture();

  Write(destination, std::string(20000, 'x'));
  Write(source, std::string(9000, 'y'));
  EXPECT_EQ(CopyAnyFile(source.c_str(), destination.c_str(), 0), 1);
  EXPECT_EQ(Read(destination), std::string(9000, 'y'));
}

// Fails the nth call of one step of CommitDataFile.
struct Fault {
  static inline const char* step = nullptr;
  static inline bool diskFull = false;
};
const DataFileIo kFaultyIo = {
    [](const char* path, int flags, mode_t mode) {
      if (Fault::step && !strcmp(Fault::step, (flags & O_DIRECTORY) ? "opendir" : "open")) { errno = EACCES; return -1; }
      return ::open(path, flags, mode);
    },
    [](int fd, const void* buffer, size_t count) -> ssize_t {
      if (Fault::step && !strcmp(Fault::step, "write")) {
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
  EXPECT_EQ(CommitTemporaryName("/home/admin/data/string1.d"), "/home/admin/data/.string1.d.new");
}

}  // namespace
