// The DNP3 settings file: its defaults, its layout, and a write that never
// leaves a broken file behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "DataFileObjects.h"
#include "Dnp3FilesTestSupport.h"
#include "SharedSegments.h"

namespace {

// The system record is filled first, then master records 0 to kDNP3Masters - 1. All of them live
// in shared memory, so the segments must be attached before this is called.
void ApplyDefaults() {
  InitSystemObjects();
  for (int m = 0; m < kDNP3Masters; ++m) InitMasterRecord(m);
}

class Dnp3SettingsFileTest : public Dnp3FilesTest {};

// The size is a 160-octet file header, a system object of 60 + 100 octets and four master objects
// of 60 + 104 octets: 160 + 160 + 4 * 164 = 976. Filling in defaults counts as an unsaved change,
// and a successful write clears that flag.
TEST_F(Dnp3SettingsFileTest, TheDefaultsMakeA976OctetFile) {
  ApplyDefaults();
  EXPECT_NE(ptrDNP3SystemObjects->usDnp3UpdateRequired, 0);
  ASSERT_EQ(WriteDNP3File(), 0);
  const auto bytes = FileBytes(kDnp3SettingsFileName);
  // This stops the test on a mismatch, because the copies below use fixed offsets and would run
  // past the end of a shorter vector.
  ASSERT_EQ(bytes.size(), kDnp3SettingsFileLength);
  EXPECT_EQ(ptrDNP3SystemObjects->usDnp3UpdateRequired, 0);
  for (int m = 0; m < kDNP3Masters; ++m) EXPECT_EQ(ptrDNP3MasterRecords[m].usDnp3UpdateRequired, 0);

  DataFileHeader header;
  std::memcpy(&header, bytes.data(), sizeof header);
  EXPECT_EQ(header.segmentOne.type, SegmentType::it_dnp3System);
  EXPECT_EQ(header.segmentOne.segmentObjects, 1);
  EXPECT_EQ(header.segmentTwo.type, SegmentType::it_dnp3Master);
  EXPECT_EQ(header.segmentTwo.segmentObjects, 4);
  EXPECT_EQ(header.segmentThree.length, 24u);
  EXPECT_EQ(header.spare, kDataFileHeaderSpare);
  EXPECT_EQ(VerifyCheckCode(&header, sizeof header, header.checkCode), 0);

  const struct {
    size_t offset;
    FileObjectType type;
    uint32_t id, length;
    const char* name;
  } objects[] = {
      {160, FileObjectType::fot_dnp3System, 0, 100, "DNP3 System Data"},
      {320, FileObjectType::fot_dnp3Master, 0, 104, "DNP3 Master 0 Data"},
      {484, FileObjectType::fot_dnp3Master, 1, 104, "DNP3 Master 1 Data"},
      {648, FileObjectType::fot_dnp3Master, 2, 104, "DNP3 Master 2 Data"},
      {812, FileObjectType::fot_dnp3Master, 3, 104, "DNP3 Master 3 Data"},
  };
  // Each offset is the one before it plus a 60-octet object header and its data: 160 + 60 + 100 =
  // 320, then 320 + 60 + 104 = 484. Master ids count from 0.
  for (const auto& o : objects) {
    ObjectHeader h;
    std::memcpy(&h, bytes.data() + o.offset, sizeof h);
    EXPECT_EQ(h.objectType, o.type) << o.offset;
    EXPECT_EQ(h.objectId, o.id);
    EXPECT_EQ(h.objectLength, o.length);
    EXPECT_EQ(h.objectVersion, 1u);
    EXPECT_STREQ(h.objectName, o.name);
    EXPECT_EQ(VerifyCheckCode(&h, sizeof h, h.checkCode), 0);
  }
  DNP3SystemDefination system{};
  std::memcpy(&system, bytes.data() + 220, 100);
  EXPECT_EQ(system.usEnabled, 1);
  EXPECT_EQ(system.usOutstationTcpPort, 20000);
  EXPECT_EQ(system.usOutstationAddress, 1);
  DNP3MasterRecord master{};
  // The last master's data starts at 872, and its 104 octets end exactly at 976, the end of the
  // file.
  std::memcpy(&master, bytes.data() + 812 + 60, 104);
  EXPECT_STREQ(master.cMasterIp, "0.0.0.0");
  EXPECT_EQ(master.usMasterAddress, 0);
  EXPECT_EQ(master.uiMaxAppTxFragmentSize, 2048u);
}

TEST_F(Dnp3SettingsFileTest, DefaultsFillOnlyRecordsWithoutTheirMarker) {
  ApplyDefaults();
  ptrDNP3MasterRecords[2].usMasterAddress = 77;
  ptrDNP3MasterRecords[2].uiMaxAppTxFragmentSize = 0;
  // Both flags are cleared so that the ones checked below can only come from the second
  // InitMasterRecord call. Replacing the zero fragment size is enough to ask for a save and a
  // restart, although address 77 is kept.
  ptrDNP3MasterRecords[2].ucRestartRequired = 0;
  ptrDNP3MasterRecords[2].usDnp3UpdateRequired = 0;
  InitMasterRecord(2);
  EXPECT_EQ(ptrDNP3MasterRecords[2].usMasterAddress, 77);
  EXPECT_EQ(ptrDNP3MasterRecords[2].uiMaxAppTxFragmentSize, 2048u);  // 0 is never kept
  EXPECT_EQ(ptrDNP3MasterRecords[2].usDnp3UpdateRequired, 1);
  EXPECT_EQ(ptrDNP3MasterRecords[2].ucRestartRequired, 1);
}

TEST_F(Dnp3SettingsFileTest, SavedSettingsComeBackAfterAControllerBoot) {
  ApplyDefaults();
  ptrDNP3SystemObjects->usOutstationAddress = 10;
  std::strcpy(ptrDNP3MasterRecords[3].cMasterIp, "10.0.0.5");
  ptrDNP3MasterRecords[3].usMasterAddress = 3;
  ASSERT_EQ(WriteDNP3File(), 0);
  // The boot is played by dropping the segments and making them again. The defaults go in before
  // the read, so the read has to replace outstation address 1 with the saved 10.
  DetachAllSharedMemory(1);
  CreateAllSharedMemory();
  ApplyDefaults();
  ASSERT_EQ(ReadDNP3File(), 0);
  EXPECT_EQ(ptrDNP3SystemObjects->usOutstationAddress, 10);
  EXPECT_STREQ(ptrDNP3MasterRecords[3].cMasterIp, "10.0.0.5");
  EXPECT_EQ(ptrDNP3MasterRecords[3].usMasterAddress, 3);
}

// The settings name the masters the outstation trusts: its owner's only,
// whoever started the program, also over an older file readable by all.
TEST_F(Dnp3SettingsFileTest, TheFileIsItsOwnersOnlyWhateverTheUmask) {
  ApplyDefaults();
  ASSERT_EQ(WriteDNP3File(), 0);
  const std::string path = Dnp3SettingsFilePath();
  chmod(path.c_str(), 0666);
  ptrDNP3SystemObjects->usDnp3UpdateRequired = 1;
  // With a umask of 0 no permission bits are taken away, so a mode of 0600 has to come from the
  // write itself. The chmod above also rules out keeping the old file's mode.
  const mode_t previous = umask(0);
  const int written = WriteDNP3File();
  // The umask belongs to the whole process, so it is put back before an assertion can leave the
  // test early.
  umask(previous);
  ASSERT_EQ(written, 0);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Dnp3SettingsFileTest, AFileWithABadCheckCodeIsNotRead) {
  ApplyDefaults();
  ptrDNP3SystemObjects->usOutstationAddress = 10;
  ASSERT_EQ(WriteDNP3File(), 0);
  auto bytes = FileBytes(kDnp3SettingsFileName);
  bytes[156] ^= 0x01;  // the header's own check code
  WriteText(kDnp3SettingsFileName, std::string(bytes.begin(), bytes.end()));
  // Memory now differs from the 10 in the file, so a copy made despite the bad code would show.
  ptrDNP3SystemObjects->usOutstationAddress = 1;
  EXPECT_EQ(ReadDNP3File(), -1);
  EXPECT_EQ(ptrDNP3SystemObjects->usOutstationAddress, 1);
}

TEST_F(Dnp3SettingsFileTest, TheMasterSegmentCountSaysHowManyMastersAreRead) {
  ApplyDefaults();
  for (int m = 0; m < kDNP3Masters; ++m) ptrDNP3MasterRecords[m].usMasterAddress = static_cast<uint16_t>(100 + m);
  ASSERT_EQ(WriteDNP3File(), 0);
  for (uint16_t count : {2, 9}) {
    auto bytes = FileBytes(kDnp3SettingsFileName);
    DataFileHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    header.segmentTwo.segmentObjects = count;
    // The segment's code lies inside the header and is covered by the header's own code, so it is
    // renewed first. In the other order the header would fail its check and the count would never
    // be tried.
    header.segmentTwo.checkCode = AddCheckCode(&header.segmentTwo, sizeof header.segmentTwo);
    header.checkCode = AddCheckCode(&header, sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    const std::string path = Dnp3File(kDnp3SettingsFileName);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    for (int m = 0; m < kDNP3Masters; ++m) ptrDNP3MasterRecords[m].usMasterAddress = 0;
    const int result = ReadDNP3File();
    for (int m = 0; m < kDNP3Masters; ++m)
      EXPECT_EQ(ptrDNP3MasterRecords[m].usMasterAddress, m < count ? 100 + m : 0) << count << " " << m;
    EXPECT_EQ(result, 0) << count;  // a count above four reads the four records there are
  }
}

TEST_F(Dnp3SettingsFileTest, AFailedWriteKeepsTheOldFileAndTheUpdateFlags) {
  ApplyDefaults();
  ASSERT_EQ(WriteDNP3File(), 0);
  const auto before = FileBytes(kDnp3SettingsFileName);
  ptrDNP3MasterRecords[1].usMasterAddress = 42;
  RaiseUpdateCounter(ptrDNP3MasterRecords[1].usDnp3UpdateRequired);
  // Only the write call is replaced; the other steps stay real. It fails as a full disk does, so
  // the write must give up before the rename puts a new file in place of the old.
  static const DataFileIo failingWrite = {
      [](const char* p, int f, mode_t m) { return open(p, f, m); },
      [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
      },
      fsync, close, rename};
  SetDataFileIo(&failingWrite);
  EXPECT_EQ(WriteDNP3File(), -1);
  SetDataFileIo(nullptr);
  EXPECT_EQ(FileBytes(kDnp3SettingsFileName), before);
  EXPECT_EQ(ptrDNP3MasterRecords[1].usDnp3UpdateRequired, 1);  // the next pass tries again
  ASSERT_EQ(WriteDNP3File(), 0);
  EXPECT_EQ(ptrDNP3MasterRecords[1].usDnp3UpdateRequired, 0);
}

TEST_F(Dnp3SettingsFileTest, AProcessKilledInTheMiddleOfAWriteLeavesTheOldFile) {
  ApplyDefaults();
  ASSERT_EQ(WriteDNP3File(), 0);
  const auto before = FileBytes(kDnp3SettingsFileName);
  ptrDNP3SystemObjects->usOutstationAddress = 99;
  // The kill must hit a child, or it would end the test program. The child shares the files and
  // the shared memory, so address 99 is what it tries to save.
  pid_t child = fork();
  if (child == 0) {
    static const DataFileIo dyingWrite = {
        [](const char* p, int f, mode_t m) { return open(p, f, m); },
        [](int fd, const void* b, size_t n) -> ssize_t {
          // Half of the data really reaches the descriptor, so a writer working directly on the
          // settings file would leave it cut short.
          [[maybe_unused]] ssize_t half = write(fd, b, n / 2);
          raise(SIGKILL);  // power gone half way through
          return -1;
        },
        fsync, close, rename};
    SetDataFileIo(&dyingWrite);
    WriteDNP3File();
    // Reached only if the kill did not happen, in which case WIFSIGNALED fails in the parent.
    // _exit skips the exit handlers the child inherited from the test program.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(FileBytes(kDnp3SettingsFileName), before);
  // 5 is neither the saved 1 nor the lost 99, so finding 1 afterwards proves that the old file was
  // read.
  ptrDNP3SystemObjects->usOutstationAddress = 5;
  ASSERT_EQ(ReadDNP3File(), 0);
  EXPECT_EQ(ptrDNP3SystemObjects->usOutstationAddress, 1);
}

TEST_F(Dnp3SettingsFileTest, AMissingFileReadsAsMissingAndChangesNothing) {
  ApplyDefaults();
  ptrDNP3SystemObjects->usOutstationAddress = 33;
  EXPECT_EQ(ReadDNP3File(), -1);
  EXPECT_EQ(ptrDNP3SystemObjects->usOutstationAddress, 33);
}

}  // namespace
