// The file layer of gn5log: descriptors and their set-up, opening, appending
// and closing one log file per line, the folder check and the header scan.
//
//   descriptors ...... the program-wide FileSpecs, set-up, reset, dump
//   open/close ....... OpenLogFile, CloseLogFile, folder and existence checks
//   append ........... WriteFile: one open, append, flush and close per line,
//                      through a table of system calls that tests replace
//   header scan ...... FindTheCurrentHeader, AddLengthToRecord
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BoardOutputs.h"
#include "CommonMemory.h"
#include "Console.h"
#include "DevicePath.h"
#include "HostActions.h"
#include "IndexTable.h"
#include "LogFileRecord.h"
#include "Logging.h"
#include "SharedSegments.h"

FileSpec ErrorLog;
FileSpec EventFile;
FileSpec DebugLog;
FileSpec StringFileSpecs[kMaxLogStrings + 1];
FileSpec StringDischargeFileSpecs[kMaxLogStrings + 1];
FileSpec VirtualStringFileSpecs[kMaxLogVirtualStrings + 1];
FileSpec VirtualStringDischargeFileSpecs[kMaxLogVirtualStrings + 1];
FileSpec GroupLogFileSpecs[kMaxLogGroups + 1];

namespace {

constexpr mode_t kFolderMode = 0777;

// A piece of the header scan shorter than this is the file's last.
constexpr size_t kLastPieceBytes = 30;
// Each further piece starts this far back, so a header split between two
// pieces is found whole in the second.
constexpr long kPieceOverlap = 20;
// After a header, the search goes on this far behind its jar count.
constexpr size_t kHeaderSkip = 50;

template <typename F>
void ForEachDescriptor(F each) {
  each(ErrorLog);
  each(EventFile);
  each(DebugLog);
  for (FileSpec& spec : StringFileSpecs) each(spec);
  for (FileSpec& spec : StringDischargeFileSpecs) each(spec);
  for (FileSpec& spec : VirtualStringFileSpecs) each(spec);
  for (FileSpec& spec : VirtualStringDischargeFileSpecs) each(spec);
  for (FileSpec& spec : GroupLogFileSpecs) each(spec);
}

const LogFileIo kSystemIo = {::write, ::fsync};
const LogFileIo* io = &kSystemIo;

// Flushes the stream to the medium: 0, or the error number.
int Flush(FILE* stream) {
  if (std::fflush(stream) != 0) return errno;
  // A failed fsync is the only sign that the drive lost what it was given.
  const int synced = io->fsync(fileno(stream)) == 0 ? 0 : errno;
#ifdef GN5_DEVICE
  // The module flushes every file system, as its drive driver expects; on a
  // PC that would wait for every disk of the machine.
  sync();
#endif
  return synced;
}

// Closes the descriptor's stream, flushing it first unless the caller did.
void CloseStream(FileSpec* spec, bool flush) {
  if (spec == nullptr || spec->fptr == nullptr) return;
  if (ptrCommonVolatileMemory != nullptr) ++ptrCommonVolatileMemory->closeLogCount;
  if (flush) {
    if (const int err = Flush(spec->fptr); err != 0) HandleErrorNoLog(err, "File Sync", spec->cFileName, "CloseLogFile()");
  }
  if (std::fclose(spec->fptr) != 0) {
    HandleErrorNoLog(errno, "File Close", spec->cFileName, "CloseLogFile()");
  } else {
    spec->eStatus = FileStatus::available;
  }
  spec->fptr = nullptr;
}

std::string DrivePath() {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  return std::string(cvm->flashDrivePath, strnlen(cvm->flashDrivePath, sizeof cvm->flashDrivePath));
}

bool IsAppendMode(const char* mode) { return mode != nullptr && mode[0] == 'a'; }

}  // namespace

void ResetLogDescriptors() {
  ForEachDescriptor([](FileSpec& spec) {
    if (spec.fptr != nullptr) std::fclose(spec.fptr);
    std::free(spec.cPtrBuffer);
    spec = FileSpec{};
  });
}

int InitFileSpec(FileSpec* spec, const char* baseName, HeaderType header, uint16_t entity, uint32_t bufferSize) {
  if (spec == nullptr || spec->usInitialized == kFileSpecInitialized) return 0;
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const uint8_t mac3 = cvm != nullptr ? cvm->mac[3] : 0;
  const uint8_t mac4 = cvm != nullptr ? cvm->mac[4] : 0;
  const uint8_t mac5 = cvm != nullptr ? cvm->mac[5] : 0;
  std::snprintf(spec->cFileName, sizeof spec->cFileName, "/MA%02X%02X%02X/%s.csv", mac3, mac4, mac5, baseName);
  spec->cPtrBuffer = static_cast<char*>(std::calloc(bufferSize, 1));
  spec->uiBufferSize = spec->cPtrBuffer != nullptr ? bufferSize : 0;
  spec->iLength = 0;
  spec->iLastError = 0;
  spec->eHeader = header;
  spec->eLogStatus = LogStatus::done;
  spec->usEntityID = entity;
  spec->usHeaderJars = 0;
  spec->fptr = nullptr;
  spec->iHeaderFilePointer = -1;
  spec->iEndFilePointer = 0;
  spec->usDisStatus = 0;
  spec->usReStatus = 0;
  spec->eStatus = FileStatus::creating;
  if (spec->cPtrBuffer == nullptr) {
    spec->eStatus = FileStatus::noMemory;
    HandleErrorNoLog(errno, "File Init", spec->cFileName, "InitFileSpec()");
  }
  spec->usInitialized = kFileSpecInitialized;
  return 1;
}

bool LogFilePath(const FileSpec* spec, char* path, size_t size) {
  if (ptrCommonVolatileMemory == nullptr || spec == nullptr) return false;
  const std::string drive = DrivePath();
  if (drive.empty()) return false;
  std::snprintf(path, size, "%s", DevicePath(drive + spec->cFileName).c_str());
  return true;
}

int LogCheckDirectory() {
  if (ptrCommonVolatileMemory == nullptr) return -1;
  const std::string drive = DrivePath();
  if (drive.empty()) {
    ConsolePrintf("%s ERROR - Log file path is NULL\n\r", "LogCheckDirectory()");
    return -1;
  }
  // Only a mounted FAT drive takes logs: a mount point left behind by a
  // pulled drive is the module's own flash, and nothing is created there.
  if (!IsFatDrive(drive.c_str())) return -1;
  char folder[128];
  ControllerFolderOf(drive.c_str(), folder, sizeof folder);
  const std::string local = DevicePath(folder);
  struct stat status {};
  if (stat(local.c_str(), &status) != 0) {
    if (mkdir(local.c_str(), kFolderMode) != 0 && errno != EEXIST)
      return HandleErrorNoLog(errno, "Create Directory", folder, "LogCheckDirectory()");
    return 0;
  }
  if (!S_ISDIR(status.st_mode)) return HandleErrorNoLog(ENOTDIR, "Create Directory", folder, "LogCheckDirectory()");
  // A file system without modes (ENOSYS) has nothing to set.
  if ((status.st_mode & 07777) != kFolderMode && chmod(local.c_str(), kFolderMode) != 0 && errno != ENOSYS)
    HandleErrorNoLog(errno, "Set File Permissions", folder, "LogCheckDirectory()");
  return 0;
}

FILE* OpenLogFile(FileSpec* spec, const char* mode, int32_t* position) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr || spec == nullptr) return nullptr;
  SetUsbLed(kLedUsbFlash, kLedBusy);
  const std::string drive = DrivePath();
  if (drive.empty()) {
    ConsolePrintf("%s ERROR - Log file path is NULL\n\r", "OpenLogFile()");
    return nullptr;
  }
  if (LogCheckDirectory() != 0) return nullptr;
  const std::string devicePath = drive + spec->cFileName;
  FILE* stream = std::fopen(DevicePath(devicePath).c_str(), mode);
  if (stream == nullptr) {
    const int err = errno;
    ++cvm->openLogFailure;
    HandleErrorNoLog(err, "File Open", devicePath.c_str(), "OpenLogFile()");
    if (err == EROFS && IsFatDrive(drive.c_str())) {
      HostRemountReadWrite(drive.c_str());
      LogDebug("gn5log,Remount Read Only Flash Drive as Read/Write");
    }
    return nullptr;
  }
  spec->fptr = stream;
  ++cvm->openLogCount;
  struct stat status {};
  int32_t at = 0;
  if (IsAppendMode(mode) && fstat(fileno(stream), &status) == 0) at = static_cast<int32_t>(status.st_size);
  if (position != nullptr) *position = at;
  spec->eStatus = at == 0 ? FileStatus::creating : FileStatus::available;
  return stream;
}

void CloseLogFile(FileSpec* spec) { CloseStream(spec, true); }

void SetLogFileIo(const LogFileIo* replacement) { io = replacement != nullptr ? replacement : &kSystemIo; }

int WriteFile(FileSpec* spec) {
  int32_t start = 0;
  if (OpenLogFile(spec, "a", &start) == nullptr) return -1;
  spec->iEndFilePointer = start;
  const int fd = fileno(spec->fptr);
  const char* data = spec->cPtrBuffer;
  size_t left = spec->iLength > 0 ? static_cast<size_t>(spec->iLength) : 0;
  int result = 0;
  // A part of a line would glue the next line to it: on any failure the
  // file goes back to where the line began.
  const auto takeBack = [&] {
    if (ftruncate(fd, start) != 0) HandleErrorNoLog(errno, "File Truncate", spec->cFileName, "WriteFile()");
  };
  while (left > 0) {
    const ssize_t written = io->write(fd, data, left);
    if (written <= 0) {
      const int err = written < 0 ? errno : ENOSPC;
      takeBack();
      if (!DriveHasRoom(err)) {
        MarkDriveFull(err, spec->cFileName);
      } else {
        HandleErrorNoLog(err, "File Write", spec->cFileName, "WriteFile()");
      }
      result = -1;
      break;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  if (result == 0) {
    // The line counts as written only once the drive holds it.
    if (const int err = Flush(spec->fptr); err != 0) {
      takeBack();
      HandleErrorNoLog(err, "File Sync", spec->cFileName, "WriteFile()");
      result = -1;
    } else {
      DriveWriteSucceeded();
    }
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    HandleErrorNoLog(errno, "Get filePointer", spec->cFileName, "WriteFile()");
  } else {
    spec->iEndFilePointer = static_cast<int32_t>(status.st_size);
  }
  CloseStream(spec, false);
  return result;
}

int DoesLogFileExist(FileSpec* spec) {
  char path[256];
  if (ptrCommonVolatileMemory == nullptr || LogCheckDirectory() != 0 || !LogFilePath(spec, path, sizeof path))
    return 0;
  FILE* stream = std::fopen(path, "r");
  if (stream == nullptr) return 0;
  std::fclose(stream);
  return 1;
}

int NonexistantOrEmpty(FileSpec* spec) {
  char path[256];
  if (ptrCommonVolatileMemory == nullptr || LogCheckDirectory() != 0 || !LogFilePath(spec, path, sizeof path))
    return 0;
  FILE* stream = std::fopen(path, "r");
  if (stream == nullptr) return 1;
  struct stat status {};
  const bool empty = fstat(fileno(stream), &status) == 0 && status.st_size == 0;
  std::fclose(stream);
  return empty ? 1 : 0;
}

uint16_t FindTheCurrentHeader(FileSpec* spec) {
  if (spec == nullptr || spec->cPtrBuffer == nullptr || spec->uiBufferSize == 0) return kNoRow;
  FILE* stream = OpenLogFile(spec, "a+", nullptr);
  if (stream == nullptr) return kNoRow;
  char* buffer = spec->cPtrBuffer;
  const size_t size = spec->uiBufferSize;
  long position = 0;
  uint16_t jars = 0;
  for (;;) {
    if (std::fseek(stream, position, SEEK_SET) != 0) {
      HandleErrorNoLog(errno, "File Seek", spec->cFileName, "FindTheCurrentHeader()");
      break;
    }
    const size_t piece = std::fread(buffer, 1, size, stream);
    const bool last = piece < kLastPieceBytes;
    for (size_t at = 0; at + 3 <= piece;) {
      size_t header = std::string::npos;
      if (std::memcmp(buffer + at, "H11", 3) == 0) {
        header = at;
      } else {
        for (size_t i = at; i + 5 <= piece; ++i) {
          if (std::memcmp(buffer + i, "\r\nH11", 5) == 0) {
            header = i + 2;
            break;
          }
        }
      }
      if (header == std::string::npos) break;
      size_t number = header + 3;
      if (number < piece && buffer[number] == ' ') ++number;
      unsigned value = 0;
      for (size_t i = number; i < piece && buffer[i] >= '0' && buffer[i] <= '9' && value < 100000; ++i)
        value = value * 10 + static_cast<unsigned>(buffer[i] - '0');
      jars = static_cast<uint16_t>(value);
      at = number + kHeaderSkip;
    }
    if (last) break;
    position += static_cast<long>(piece) - kPieceOverlap;
  }
  // The scan's reads leave the buffer's text behind; the next line starts clean.
  std::memset(buffer, 0, size);
  CloseLogFile(spec);
  return jars;
}

void AddLengthToRecord(char* lengthPlace, const char* line) {
  const size_t length = std::strlen(line);
  lengthPlace[0] = static_cast<char>('0' + length / 1000 % 10);
  lengthPlace[1] = static_cast<char>('0' + length / 100 % 10);
  lengthPlace[2] = static_cast<char>('0' + length / 10 % 10);
  lengthPlace[3] = static_cast<char>('0' + length % 10);
}

int CheckBufferLength(FileSpec* spec, const char* end) {
  const size_t used = static_cast<size_t>(end - spec->cPtrBuffer);
  if (spec->uiBufferSize > kLogBufferReserve && used < spec->uiBufferSize - kLogBufferReserve) return 0;
  spec->eStatus = FileStatus::available;
  return 1;
}

void DisplayFileSpec(const FileSpec* spec) {
  if (spec == nullptr) return;
  ConsolePrintf("FileSpec\n\r--------\n\r");
  ConsolePrintf("   File Name     %s\n\r", spec->cFileName);
  if (spec->usEntityID >= 65 && spec->usEntityID <= 67) {
    ConsolePrintf("   Entity        %c\n\r", static_cast<char>(spec->usEntityID));
  } else {
    ConsolePrintf("   Entity        %u\n\r", static_cast<unsigned>(spec->usEntityID));
  }
  ConsolePrintf("   String        %u\n\r", static_cast<unsigned>(spec->usString));
  ConsolePrintf("   Status        %u\n\r", static_cast<unsigned>(spec->eStatus));
  ConsolePrintf("   Buffer        %p\n\r", static_cast<const void*>(spec->cPtrBuffer));
  ConsolePrintf("   Size          %u\n\r", static_cast<unsigned>(spec->uiBufferSize));
  ConsolePrintf("   Length        %d\n\r", static_cast<int>(spec->iLength));
  ConsolePrintf("   Last Error    %u\n\r", static_cast<unsigned>(spec->iLastError));
  const char* latch = spec->eLogStatus == LogStatus::waiting ? "waiting"
                      : spec->eLogStatus == LogStatus::done  ? "done"
                                                             : "unknown";
  ConsolePrintf("   Log Status    %s\n\r", latch);
  ConsolePrintf("   Header        %u\n\r", static_cast<unsigned>(spec->eHeader));
  ConsolePrintf("   Header Jars   %u\n\r", static_cast<unsigned>(spec->usHeaderJars));
  ConsolePrintf("   Header Ptr    %d\n\r", static_cast<int>(spec->iHeaderFilePointer));
  ConsolePrintf("   End Ptr       %d\n\r", static_cast<int>(spec->iEndFilePointer));
}
