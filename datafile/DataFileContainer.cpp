/*
 * Builds, checks, backs up and replaces data files. A file is one header with six segment
 * descriptions, then objects, each made of an object header and its record; the headers carry a
 * byte-sum check code, the records do not. DataFileBuilder gathers these bytes in memory and
 * CommitDataFile puts them in place through a temporary file. For reading, ReadWholeFile loads the
 * bytes and DataFileCursor steps through such bytes from front to back, header first.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "DataFile.h"
#include "Console.h"
#include "DevicePath.h"
#include "Logging.h"

namespace {

// open takes a variable argument list, so its address does not fit a three-argument function
// pointer; the lambda gives it a fixed signature.
const DataFileIo kSystemIo = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::write, ::fsync, ::close, ::rename,
};
const DataFileIo* io = &kSystemIo;

// The run of failed saves of each file (see CommitDataFile).
std::map<std::string, RepeatedFailure> saveFailures;

// The last four bytes stay out of the sum, so a check code stored at the end of a structure does
// not alter its own sum: with length 7 only bytes 0 to 2 count. Written as i + 4 because length -
// 4 would wrap for lengths below 4, which sum to 0.
uint32_t ByteSum(const void* ptr, uint32_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(ptr);
  uint32_t sum = 0;
  for (uint32_t i = 0; i + 4 < length; ++i) sum += bytes[i];
  return sum;
}

// Segment numbers start at 1, like the field names. A number outside 1 to 6 gives null, which
// SetSegment and ClearSegment turn into no action.
SegmentSpec* Segment(DataFileHeader* header, int n) {
  SegmentSpec* segments[] = {&header->segmentOne, &header->segmentTwo, &header->segmentThree,
                             &header->segmentFour, &header->segmentFive, &header->segmentSix};
  return (n >= 1 && n <= 6) ? segments[n - 1] : nullptr;
}

// The data folders: the tools read the files, only the owner writes.
constexpr mode_t kFolderMode = 0755;

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

// The code is the negated byte sum, so sum plus code is 0 modulo 2^32. Bytes adding up to 6 give
// -6, and VerifyCheckCode finds that 6 + 4294967290 wraps to 0.
int32_t AddCheckCode(const void* ptr, uint32_t length) {
  return static_cast<int32_t>(0u - ByteSum(ptr, length));
}

// Returns 0 for a match, else -1. A mismatch is reported and the bytes are dumped, while a zero
// length fails silently. The caller must know that length fits the buffer before calling.
int VerifyCheckCode(const void* ptr, uint32_t length, int32_t code, const char* what) {
  if (length == 0) return -1;
  if (ByteSum(ptr, length) + static_cast<uint32_t>(code) == 0) return 0;
  HandleError(-1, "Check Code Verify", what != nullptr ? what : "", "VerifyCheckCode()");
  ShowBuffer(static_cast<const char*>(ptr), static_cast<int>(length), 0);
  ConsolePrintf("\n\r");
  return -1;
}

void InitFileHeaderSegment(SegmentSpec* segment) {
  segment->length = sizeof(SegmentSpec);
  segment->version = 1;
  segment->type = SegmentType::it_none;
  segment->segmentObjects = 0;
  segment->analogObjects = 0;
  segment->discreteObjects = 0;
  segment->checkCode = AddCheckCode(segment, sizeof(SegmentSpec));
}

// The header's own check code is not set here, because the segments inside it are part of its sum
// and may still change; DataFileBuilder::Bytes() computes it.
void InitFileHeader(DataFileHeader* header) {
  header->length = sizeof(DataFileHeader);
  header->version = 1;
  header->spare = kDataFileHeaderSpare;
  for (int n = 1; n <= 6; ++n) InitFileHeaderSegment(Segment(header, n));
}

void CheckDirectory() {
  std::string path = DevicePath(kDataDirectory);
  if (!Exists(path)) mkdir(path.c_str(), kFolderMode);
}

int CheckIfDirectoryExists(const char* dirPath) { return Exists(dirPath) ? 0 : -1; }

int CheckIfFileExists(const char* path) { return Exists(path) ? 0 : -1; }

int CreateDirectory(const char* path) {
  if (Exists(path)) return 0;
  if (mkdir(path, kFolderMode) != 0) return HandleError(errno, "Create Directory", path, "CreateDirectory()");
  return 0;
}

// Creates the data folder first, even for reading. With suppressError nonzero, the null result is
// the only sign of failure.
FILE* OpenFile(const char* fileName, const char* str, int suppressError) {
  CheckDirectory();
  FILE* stream = fopen(fileName, str);
  if (stream == nullptr && suppressError == 0) HandleError(errno, "File Open", fileName, "OpenFile()");
  return stream;
}

int CloseFile(const char* name, FILE* fptr) {
  if (fptr == nullptr) return 0;
  int result = fclose(fptr);
  if (result != 0) HandleError(errno, "File Close", name, "CloseFile()");
  return result;
}

// Retires the file instead of erasing it: it is renamed into the backup folder under its base name
// and a two-digit number. On -1 the original is still in place. rename does not cross file
// systems, so both folders must be on the same one.
int DeleteFile(const char* origFileName) {
  const char* function = "DeleteFile()";
  ConsolePrintf("\n\r%s START file '%s'\n\r", function, origFileName);
  const std::string backupDirectory = DevicePath(kBackupDirectory);
  CreateDirectory(backupDirectory.c_str());

  // The base name runs from after the last '/' to the first '.' behind it.
  const std::string path = origFileName;
  // Scanning backwards, each '.' overwrites end, so the leftmost one behind the slash wins.
  // '/data/site.dat' gives slash 5, end 10 and 'site'. Files that differ only after that dot share
  // one series of backup numbers.
  int slash = -1;
  size_t end = path.size();
  for (int i = static_cast<int>(path.size()) - 1; i >= 1; --i) {
    if (path[i] == '.') end = static_cast<size_t>(i);
    if (path[i] == '/') { slash = i; break; }
  }
  std::string baseName = slash > 0 ? path.substr(slash + 1, end - slash - 1) : "";
  ConsolePrintf("%s tempName '%s', i %d\n\r", function, baseName.c_str(), slash);
  int result = -1;
  // The scan stops before index 0, so a bare name or a file directly under the root finds no slash
  // and is left where it is.
  if (slash <= 0) {
    ConsolePrintf("%s END   result %d\n\r", function, result);
    return result;
  }

  auto backupName = [&](int n) {
    char name[300];
    snprintf(name, sizeof name, "%s/%s.bak%02d", backupDirectory.c_str(), baseName.c_str(), n);
    return std::string(name);
  };
  std::string target;
  for (int n = 1; n <= kMaxNumberedBackups && target.empty(); ++n)
    if (!Exists(backupName(n))) target = backupName(n);

  if (target.empty()) {
    // Every number is taken: the file replaces the oldest backup, which goes
    // only when the rename succeeds, so a file that cannot be retired costs
    // no backup.
    char line[400];
    snprintf(line, sizeof line, "%s Maximum backups for: '%s'", function, origFileName);
    LogError(line);
    ConsolePrintf("%s\n\r", line);
    time_t oldest = 0;
    for (int n = 1; n <= kMaxNumberedBackups; ++n) {
      struct stat info;
      // The first backup found sets the starting time, and on equal times the lower number stays.
      // rename keeps the modification time, so age means when the content was last written, not
      // when the file was retired.
      if (stat(backupName(n).c_str(), &info) == 0 && (target.empty() || info.st_mtime < oldest)) {
        oldest = info.st_mtime;
        target = backupName(n);
      }
    }
  }

  if (rename(origFileName, target.c_str()) == 0) {
    ConsolePrintf("%s Writing Backup file: '%s'\n\r", function, target.c_str());
    result = 0;
  } else {
    HandleError(errno, "File Backup", target.c_str(), function);
    ConsolePrintf("        original file '%s'\n\r", origFileName);
    ConsolePrintf("        backup file   '%s'\n\r", target.c_str());
  }
  ConsolePrintf("%s END   result %d\n\r", function, result);
  return result;
}

// Returns 1 when data was copied and 0 when there was none: an empty source, or one that cannot be
// opened while supressSourceErrors is 1. With that flag a read error just ends the copy and keeps
// the result so far; destination errors are reported regardless.
int CopyAnyFile(const char* source, const char* destination, int supressSourceErrors) {
  const char* function = "CopyAnyFile()";
  int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    if (supressSourceErrors == 1) return 0;
    return HandleError(errno, "File Copy - Open Source", source, function);
  }
  // The copy is as private as its source (the miscellaneous file holds the
  // web passwords). Truncated, so a copy never keeps the tail of an older,
  // longer file.
  struct stat sourceInfo {};
  const mode_t mode = fstat(in, &sourceInfo) == 0 ? (sourceInfo.st_mode & 0644) : 0600;
  int out = open(destination, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  // open applies its mode only to a file it creates, less the umask. This gives an existing
  // destination the same bits before data goes in.
  if (out >= 0) fchmod(out, mode);
  if (out < 0) {
    HandleError(errno, "File Copy - Open Destination", destination, function);
    close(in);
    return -1;
  }
  int result = 0;
  char block[8192];
  for (;;) {
    ssize_t got = read(in, block, sizeof block);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      if (supressSourceErrors != 1) {
        HandleError(errno, "File Copy - Read", source, function);
        result = -1;
      }
      break;
    }
    ssize_t done = 0;
    while (done < got) {
      ssize_t put = write(out, block + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      done += put;
    }
    if (done != got) {
      HandleError(errno, "File Copy - Write", destination, function);
      result = -1;
      break;
    }
    result = 1;
  }
  close(in);
  // close can bring up a delayed write error. It stands first in the condition so that it runs
  // even after an earlier failure.
  if (close(out) != 0 && result != -1) {
    HandleError(errno, "File Copy - Write", destination, function);
    result = -1;
  }
  return result;
}

// Copies and leaves the original in place, unlike DeleteFile. Returns 0 for a missing source and 1
// for a copy made. The extension is kept, as in site.dat.bak01, and when every number is taken no
// older backup is replaced.
int BackupFile(const char* fileName, const char* origFilePath, const char* backupFilePath) {
  std::string source = std::string(origFilePath) + "/" + fileName;
  if (!Exists(source)) return 0;
  CreateDirectory(backupFilePath);
  for (int n = 1; n <= kMaxNumberedBackups; ++n) {
    char name[300];
    snprintf(name, sizeof name, "%s/%s.bak%02d", backupFilePath, fileName, n);
    if (Exists(name)) continue;
    if (CopyAnyFile(source.c_str(), name, 0) < 0)
      return HandleError(errno, "File Backup", name, "BackupFile()");
    return 1;
  }
  return HandleError(-1, "Number of Files exceeded - Backup", fileName, "BackupFile()");
}

// Object types count from 1: type 3 reads names[2], 'analogData', and 0 gives the question marks.
// The names must stay in the order of the enum's values.
std::string_view DecodeObjectType(const ObjectHeader* ptr) {
  static constexpr std::string_view names[] = {
      "segmentObj", "nonvData", "analogData", "discreteData", "stringData", "jarData", "siteData",
      "entityData", "entityStatus", "unitData", "fcsData", "inputData", "outputData", "ugmData",
      "vstringData", "quorvelGroupData", "quorvelTempMeasData", "quorvelSysData", "dnp3MasterData",
      "dnp3SystemData", "jarBirthCertificate", "tarvixData", "tarvixInput", "tarvixOutput", "psExt",
      "bankData", "deviceData"};
  const uint32_t value = static_cast<uint32_t>(ptr->objectType);
  return value >= 1 && value <= std::size(names) ? names[value - 1] : "??????";
}

// Segment types index the names directly from 0, so 2 is 'jar'. Values 4 and 11 both read as
// 'entity'.
std::string_view DecodeSegmentType(const SegmentSpec* ptr) {
  static constexpr std::string_view names[] = {
      "noType", "string", "jar", "miscData", "entity", "remUnit", "fcs", "rimInputs",
      "romOutputs", "ugm", "vstring", "entity", "quorvelSystem", "quorvelGroup", "quorvelTempMeas",
      "dnp3Master", "dnp3System", "tarvixData", "tarvixInputs", "tarvixOutputs", "psExt", "bank",
      "modBusDevice"};
  const uint32_t value = static_cast<uint32_t>(ptr->type);
  return value < std::size(names) ? names[value] : "??????";
}

void DisplayFileHeader(const DataFileHeader* ptr) {
  ConsolePrintf("FileHeader:  HeaderVersion %u, HeaderLength %u, checkCode %u\n\r", ptr->version, ptr->length,
                static_cast<unsigned>(ptr->checkCode));
  auto show = [](const char* label, const SegmentSpec& segment) {
    ConsolePrintf("%sHeaderVersion %u, HeaderLength %u, checkCode %u\n\r", label, segment.version,
                  segment.length, static_cast<unsigned>(segment.checkCode));
    const std::string_view type = DecodeSegmentType(&segment);
    ConsolePrintf("             type %.*s, objects %u, analogs %u, discretes %u\n\r", static_cast<int>(type.size()),
                  type.data(), segment.segmentObjects, segment.analogObjects, segment.discreteObjects);
  };
  show("SegmentOne:     ", ptr->segmentOne);
  if (ptr->segmentTwo.type != SegmentType::it_none) {
    show("SegmentTwo:     ", ptr->segmentTwo);
    if (ptr->segmentThree.type != SegmentType::it_none) show("SegmentThree:   ", ptr->segmentThree);
  }
}

void DisplayObjectHeader(const ObjectHeader* ptr) {
  char name[33];
  memcpy(name, ptr->objectName, 32);
  name[32] = 0;
  ConsolePrintf("ObjectHeader: %s\n\r", name);
  ConsolePrintf("              version %u, headerLength %u, checkCode %u\n\r", ptr->version, ptr->length,
                static_cast<unsigned>(ptr->checkCode));
  const std::string_view type = DecodeObjectType(ptr);
  ConsolePrintf("              objType %.*s, objId %u, objVer %u, objLen %u\n\r", static_cast<int>(type.size()),
                type.data(), ptr->objectId, ptr->objectVersion, ptr->objectLength);
}

// Room for the file header is set aside in front, so objects can be appended before the header is
// final.
DataFileBuilder::DataFileBuilder() : header_{} {
  InitFileHeader(&header_);
  bytes_.resize(sizeof(DataFileHeader));
}

void DataFileBuilder::SetSegment(int n, SegmentType type, uint16_t segmentObjects, uint16_t analogObjects,
                                 uint16_t discreteObjects) {
  SegmentSpec* segment = Segment(&header_, n);
  if (segment == nullptr) return;
  *segment = SegmentSpec{};
  segment->length = sizeof(SegmentSpec);
  segment->version = 1;
  segment->type = type;
  segment->segmentObjects = segmentObjects;
  segment->analogObjects = analogObjects;
  segment->discreteObjects = discreteObjects;
  segment->checkCode = AddCheckCode(segment, sizeof(SegmentSpec));
}

void DataFileBuilder::ClearSegment(int n) {
  if (SegmentSpec* segment = Segment(&header_, n)) *segment = SegmentSpec{};
}

// The record follows its header without padding, and the check code covers the header alone. An
// overlong name is cut so that its last byte stays zero.
void DataFileBuilder::AddObject(FileObjectType type, uint32_t objectVersion, uint32_t objectId,
                                const char* name, const void* record, uint32_t length) {
  ObjectHeader object{};
  object.length = sizeof(ObjectHeader);
  object.version = 1;
  object.objectType = type;
  object.objectVersion = objectVersion;
  object.objectLength = length;
  object.objectId = objectId;
  if (name) strncpy(object.objectName, name, sizeof object.objectName - 1);
  object.checkCode = AddCheckCode(&object, sizeof object);
  const uint8_t* header = reinterpret_cast<const uint8_t*>(&object);
  bytes_.insert(bytes_.end(), header, header + sizeof object);
  const uint8_t* data = static_cast<const uint8_t*>(record);
  bytes_.insert(bytes_.end(), data, data + length);
}

// Can be called again after more changes, since the check code and the header bytes are renewed
// each time. The reference is to the builder's own buffer, so later AddObject calls change it.
const std::vector<uint8_t>& DataFileBuilder::Bytes() {
  header_.checkCode = AddCheckCode(&header_, sizeof header_);
  memcpy(bytes_.data(), &header_, sizeof header_);
  return bytes_;
}

// Bit n - 1 of segmentMask selects segment n, so 0x5 checks segments 1 and 3. Testing goes on
// after a failure, so each check code mismatch is reported. Only a short buffer leaves the
// position unmoved.
int DataFileCursor::ReadHeader(DataFileHeader* header, unsigned segmentMask) {
  if (Remaining() < sizeof(DataFileHeader)) {
    HandleError(-1, "File Header Read", name_.c_str(), "ReadHeader()");
    return -1;
  }
  memcpy(header, bytes_.data() + position_, sizeof *header);
  position_ += sizeof *header;
  int result = 0;
  for (int n = 1; n <= 6; ++n) {
    if (!(segmentMask & (1u << (n - 1)))) continue;
    const SegmentSpec* segment = Segment(header, n);
    // The length is compared before it is used; a damaged value would let the sum run past the
    // structure.
    if (segment->length != sizeof(SegmentSpec) ||
        VerifyCheckCode(segment, segment->length, segment->checkCode, name_.c_str()) != 0)
      result = -1;
  }
  if (header->length != sizeof(DataFileHeader) ||
      VerifyCheckCode(header, header->length, header->checkCode, name_.c_str()) != 0)
    result = -1;
  return result;
}

// A short buffer leaves header and position untouched; after a wrong length or check code both
// have changed. A wrong length is not reported here, so ReadKindHeader looks at header->length to
// report it.
int DataFileCursor::ReadObjectHeader(ObjectHeader* header) {
  if (Remaining() < sizeof(ObjectHeader)) return -1;
  memcpy(header, bytes_.data() + position_, sizeof *header);
  position_ += sizeof *header;
  if (header->length != sizeof(ObjectHeader)) return -1;
  return VerifyCheckCode(header, header->length, header->checkCode, name_.c_str());
}

// Copies at most capacity bytes but moves on by the full objectLength, so the cursor lands on the
// next object. With objectLength 500 and capacity 468, it copies and returns 468 and moves by 500.
// Too little data gives -1 and no movement.
long DataFileCursor::ReadRecord(const ObjectHeader& header, void* destination, size_t capacity) {
  if (Remaining() < header.objectLength) return -1;
  size_t copied = header.objectLength < capacity ? header.objectLength : capacity;
  memcpy(destination, bytes_.data() + position_, copied);
  position_ += header.objectLength;
  return static_cast<long>(copied);
}

int DataFileCursor::SkipRecord(const ObjectHeader& header) {
  if (Remaining() < header.objectLength) return -1;
  position_ += header.objectLength;
  return 0;
}

// bytes is emptied only once the file is open, so a file that cannot be opened leaves the caller's
// content as it was.
int ReadWholeFile(const char* fileName, std::vector<uint8_t>* bytes, int suppressError) {
  FILE* stream = OpenFile(fileName, "r", suppressError);
  if (stream == nullptr) return -1;
  bytes->clear();
  char block[8192];
  size_t got;
  while ((got = fread(block, 1, sizeof block, stream)) > 0) bytes->insert(bytes->end(), block, block + got);
  bool failed = ferror(stream) != 0;
  CloseFile(fileName, stream);
  if (failed) return HandleError(errno, "File Read", fileName, "ReadWholeFile()");
  return 0;
}

// '/data/site.dat' becomes '/data/.site.dat.new'. It stays in the same folder because rename works
// only within one file system.
std::string CommitTemporaryName(const char* fileName) {
  std::string path = fileName;
  size_t slash = path.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, start) + "." + path.substr(start) + ".new";
}

// Until the rename the old file is untouched, so a failed write costs only the temporary. A folder
// failure after the rename still returns an error, although the new content is already under
// fileName.
int CommitDataFile(const char* fileName, std::span<const uint8_t> bytes, mode_t mode) {
  const char* function = "CommitDataFile()";
  // A save that keeps failing (a full drive) is retried every pass: each
  // file's failures are reported ten times, then once more, then only on the
  // console, and counted afresh once a save of that file succeeds.
  RepeatedFailure& failure = saveFailures[fileName];
  auto report = [&failure, function](int error, const char* operation, const char* detail) {
    return failure.Report(error, operation, detail, function);
  };
  const std::string temporary = CommitTemporaryName(fileName);
  int fd = io->open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return report(errno, "File Open", temporary.c_str());
  // The mode asked for, whatever the umask or a temporary file left behind.
  fchmod(fd, mode);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = io->write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  const char* failed = nullptr;
  int error = 0;
  // Synced before the rename; otherwise a power loss could leave the name on a file whose content
  // never reached the medium.
  if (done != bytes.size()) failed = "File Write";
  else if (io->fsync(fd) != 0) failed = "File Sync";
  // Saved before close, which may overwrite errno.
  if (failed) error = errno;
  if (io->close(fd) != 0 && !failed) { failed = "File Close"; error = errno; }
  if (!failed && io->rename(temporary.c_str(), fileName) != 0) { failed = "File Rename"; error = errno; }
  if (failed) {
    unlink(temporary.c_str());
    return report(error ? error : -1, failed, fileName);
  }
  // The rename itself reaches the medium only with its folder.
  std::string folder = temporary.substr(0, temporary.rfind('/') + 1);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the folder comes out empty and
  // means the current one.
  if (folder.empty()) folder = ".";
  int dir = io->open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir < 0) return report(errno, "Folder Open", folder.c_str());
  int result = 0;
  if (io->fsync(dir) != 0) result = report(errno, "Folder Sync", folder.c_str());
  io->close(dir);
  if (result == 0) failure.Clear();
  return result;
}

// Null puts the system calls back. Only the pointer is kept, so a replacement table must outlive
// its use.
void SetDataFileIo(const DataFileIo* replacement) { io = replacement ? replacement : &kSystemIo; }
