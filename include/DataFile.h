// The container of every binary data file: a 160-byte header with six
// segment descriptions, then objects, each a 60-byte header and the raw
// bytes of one record. Headers carry a 32-bit check code.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class FileObjectType : uint32_t {
  segmentObj = 1, nonvData = 2, analogData = 3, discreteData = 4, stringData = 5,
  fot_jarData = 6, siteData = 7, fot_entityData = 8, fot_entityStatus = 9, fot_unitData = 10,
  fot_fcsData = 11, fot_inputData = 12, fot_outputData = 13, fot_ugmData = 14,
  fot_vstringData = 15, fot_quorvelGroup = 16, fot_quorvelTempMeas = 17, fot_quorvelSys = 18,
  fot_dnp3Master = 19, fot_dnp3System = 20, fot_jarBirthCertificate = 21, fot_tarvixData = 22,
  fot_tarvixInput = 23, fot_tarvixOutput = 24, fot_psExt = 25, fot_bank = 26, fot_deviceData = 27,
};

enum class SegmentType : uint32_t {
  it_none = 0, it_string = 1, jar = 2, it_miscData = 3, entity = 4, it_unit = 5, it_fcs = 6,
  it_rim = 7, it_rom = 8, it_ugm = 9, it_vstring = 10, it_entity = 11, it_quorvelSys = 12,
  it_quorvelGroup = 13, it_quorvelTemp = 14, it_dnp3Master = 15, it_dnp3System = 16,
  it_tarvixData = 17, it_tarvixInputs = 18, it_tarvixOutputs = 19, it_psExt = 20, it_bank = 21,
  it_mbi = 22,
};

struct SegmentSpec {
  uint32_t length;
  uint32_t version;
  SegmentType type;
  uint16_t segmentObjects;
  uint16_t analogObjects;
  uint16_t discreteObjects;
  uint8_t pad18[2];
  int32_t checkCode;
};
static_assert(sizeof(SegmentSpec) == 24);
static_assert(offsetof(SegmentSpec, type) == 8);
static_assert(offsetof(SegmentSpec, segmentObjects) == 12);
static_assert(offsetof(SegmentSpec, analogObjects) == 14);
static_assert(offsetof(SegmentSpec, discreteObjects) == 16);
static_assert(offsetof(SegmentSpec, checkCode) == 20);

struct DataFileHeader {
  uint32_t length;
  uint32_t version;
  SegmentSpec segmentOne;
  SegmentSpec segmentTwo;
  SegmentSpec segmentThree;
  SegmentSpec segmentFour;
  SegmentSpec segmentFive;
  SegmentSpec segmentSix;
  uint32_t spare;
  int32_t checkCode;
};
static_assert(sizeof(DataFileHeader) == 160);
static_assert(offsetof(DataFileHeader, segmentOne) == 8);
static_assert(offsetof(DataFileHeader, segmentTwo) == 32);
static_assert(offsetof(DataFileHeader, segmentThree) == 56);
static_assert(offsetof(DataFileHeader, segmentFour) == 80);
static_assert(offsetof(DataFileHeader, segmentFive) == 104);
static_assert(offsetof(DataFileHeader, segmentSix) == 128);
static_assert(offsetof(DataFileHeader, spare) == 152);
static_assert(offsetof(DataFileHeader, checkCode) == 156);

struct ObjectHeader {
  uint32_t length;
  uint32_t version;
  FileObjectType objectType;
  uint32_t objectVersion;
  uint32_t objectLength;
  uint32_t objectId;
  char objectName[32];
  int32_t checkCode;
};
static_assert(sizeof(ObjectHeader) == 60);
static_assert(offsetof(ObjectHeader, objectType) == 8);
static_assert(offsetof(ObjectHeader, objectVersion) == 12);
static_assert(offsetof(ObjectHeader, objectLength) == 16);
static_assert(offsetof(ObjectHeader, objectId) == 20);
static_assert(offsetof(ObjectHeader, objectName) == 24);
static_assert(offsetof(ObjectHeader, checkCode) == 56);

constexpr uint32_t kDataFileHeaderSpare = 0xAAAAAAAA;
constexpr int kMaxNumberedBackups = 98;
constexpr const char* kDataDirectory = "/home/admin/data";
constexpr const char* kBackupDirectory = "/home/admin/data/backup";

int32_t AddCheckCode(const void* ptr, uint32_t length);
int VerifyCheckCode(const void* ptr, uint32_t length, int32_t code);
void InitFileHeaderSegment(SegmentSpec* segment);
void InitFileHeader(DataFileHeader* header);
void CheckDirectory();
int CheckIfDirectoryExists(const char* dirPath);
int CreateDirectory(const char* path);
FILE* OpenFile(const char* fileName, const char* str, int suppressError);
int CloseFile(const char* name, FILE* fptr);
int DeleteFile(const char* origFileName);
int CopyAnyFile(const char* source, const char* destination, int supressSourceErrors);
int BackupFile(const char* fileName, const char* origFilePath, const char* backupFilePath);
void DisplayFileHeader(const DataFileHeader* ptr);
void DisplayObjectHeader(const ObjectHeader* ptr);
// Names of the object and segment types, "??????" for an unknown type.
std::string_view DecodeObjectType(const ObjectHeader* ptr);
std::string_view DecodeSegmentType(const SegmentSpec* ptr);

// Builds a whole data file in memory, so that it is written at once.
class DataFileBuilder {
 public:
  DataFileBuilder();
  // Fills segment n (1 to 6) and seals it with its check code.
  void SetSegment(int n, SegmentType type, uint16_t segmentObjects, uint16_t analogObjects,
                  uint16_t discreteObjects);
  // Marks segment n absent (length 0).
  void ClearSegment(int n);
  void AddObject(FileObjectType type, uint32_t objectVersion, uint32_t objectId, const char* name,
                 const void* record, uint32_t length);
  // The file's bytes, the header sealed with its check code.
  const std::vector<uint8_t>& Bytes();
  DataFileHeader& Header() { return header_; }

 private:
  DataFileHeader header_;
  std::vector<uint8_t> bytes_;
};

// Reads the objects of a data file held in memory; never reads past its end.
class DataFileCursor {
 public:
  explicit DataFileCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // Reads and verifies the file header (its own and its segments' codes for
  // the segments named in segmentMask, bit n-1 for segment n). 0 or -1.
  int ReadHeader(DataFileHeader* header, unsigned segmentMask);
  // Reads and verifies one object header. 0 or -1.
  int ReadObjectHeader(ObjectHeader* header);
  // Copies the record that follows an object header: at most `capacity`
  // bytes, whatever length the header claims, then moves past the whole
  // record. Answers the bytes copied, or -1 when the file ends inside it.
  long ReadRecord(const ObjectHeader& header, void* destination, size_t capacity);
  // Moves past the record of an object without reading it.
  int SkipRecord(const ObjectHeader& header);
  size_t Remaining() const { return bytes_.size() - position_; }
  size_t Position() const { return position_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

// Reads a whole file. 0, or -1 when it cannot be opened or read (reported
// unless suppressError).
int ReadWholeFile(const char* fileName, std::vector<uint8_t>* bytes, int suppressError);

// Replaces a file so that a crash at any moment leaves the old or the new
// contents, never a short file: a temporary file in the same folder,
// flushed to the medium, renamed over the old name, then the folder flushed.
// 0, or -1 after a report; the old file is untouched on failure.
int CommitDataFile(const char* fileName, std::span<const uint8_t> bytes, mode_t mode);

// The name of the temporary file CommitDataFile writes for fileName: hidden,
// so no walk or backup rule takes it for a data file.
std::string CommitTemporaryName(const char* fileName);

// System calls of CommitDataFile, replaceable so tests can fail any step.
struct DataFileIo {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
};
// Null restores the system calls.
void SetDataFileIo(const DataFileIo* io);
