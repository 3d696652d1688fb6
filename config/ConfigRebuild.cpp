// Saving an edited key/value file: the new text is rebuilt from the file text
// and the list (comments, blank lines and unchanged lines stay where they
// were, key lines are written from their keys and values, removed keys become
// comments), the previous file is copied to the first free numbered backup,
// and the new text replaces the file through a temporary file, so that a
// failure at any step leaves the old file in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>
#include <string>

#include "Console.h"
#include "DataFile.h"
#include "ConsoleScreens.h"
#include "DevicePath.h"
#include "Logging.h"
#include "XmlConfig.h"

namespace {

constexpr const char* kRebuild = "ReconstructConfigFile()";
constexpr int kMaxBackups = 99;

// Text appended to a fixed buffer; once something did not fit, nothing more
// is taken and the result is refused.
class TextBuilder {
public:
  TextBuilder(char* buffer, int size) : buffer_(buffer), size_(size) {}
  void Append(const char* text, size_t length) {
    if (overflow_ || length > static_cast<size_t>(size_ - length_)) {
      overflow_ = true;
      return;
    }
    std::memcpy(buffer_ + length_, text, length);
    length_ += static_cast<int>(length);
  }
  void Append(const char* text) { Append(text, std::strlen(text)); }
  void Append(char c) { Append(&c, 1); }
  bool overflow() const { return overflow_; }
  int length() const { return length_; }

private:
  char* buffer_;
  int size_;
  int length_ = 0;
  bool overflow_ = false;
};

mode_t ModeFor(const char* path) {
  struct stat present {};
  mode_t mode = stat(path, &present) == 0 ? (present.st_mode & 0777) : 0644;
  if (ConfigFileHoldsSecrets(path)) mode &= 0600;
  return mode;
}

// True when the file on disk holds more than what the editor read of it: a
// longer file, or one that is there but could not be read.
bool FileWasCut(const ConfigParamList* list) {
  struct stat present {};
  if (stat(list->readFileName, &present) != 0) return false;
  return list->inputLength < 0 || (list->inputLength >= kConfigBufferSize && present.st_size > kConfigBufferSize);
}

void BuildNewText(ConfigParamList* list, TextBuilder& out) {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d,%02d:%02d:%02d,", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  char header[80];
  std::snprintf(header, sizeof header, "#!# Revised %s by VTL GN5Config\n", stamp);
  out.Append(header);

  const char* position = list->inputBuffer;
  const int textLength = list->inputLength > 0 ? std::min(list->inputLength, kConfigBufferSize) : 0;
  const char* end = list->inputBuffer + textLength;
  for (int r = 0; r < list->keys && r < kConfigMaxKeys; ++r) {
    const ConfigParameter& p = list->param[r];
    if (p.paramPtr == nullptr) {
      if (position < end) out.Append(position, static_cast<size_t>(end - position));
      position = end;
    } else if (p.paramPtr >= position && p.paramPtr <= end) {
      out.Append(position, static_cast<size_t>(p.paramPtr - position));
      position = p.paramPtr;
    }
    if (position >= end) out.Append('\n');
    if (p.markedForDeletion) out.Append('#');
    out.Append(p.paramKey);
    bool first = true;
    for (int v = 0; v < kConfigMaxValues; ++v) {
      const Value* value = p.newValue[v].valid ? &p.newValue[v] : p.oldValue[v].valid ? &p.oldValue[v] : nullptr;
      if (value == nullptr) continue;
      out.Append(first ? list->keyDelimiter : ' ');
      out.Append(value->stringValue);
      first = false;
    }
    out.Append('\n');
    if (position < end && p.paramPtr != nullptr && p.nextLinePtr != nullptr && p.nextLinePtr > position &&
        p.nextLinePtr <= end)
      position = p.nextLinePtr;
  }
  if (position < end) out.Append(position, static_cast<size_t>(end - position));
}

// Copies the present file to the first free "<base>.bakNN". No backup (and
// nothing reported) when there is no file yet or every number is taken.
void BackupPresentFile(const ConfigParamList* list) {
  const char* file = list->writeFileName;
  if (access(file, F_OK) != 0) {
    HandleError(errno, "File Copy", file, kRebuild);
    return;
  }
  const char* base = list->backupFileName[0] != '\0' ? list->backupFileName : list->readFileName;
  const mode_t mode = ModeFor(file);
  for (int n = 1; n <= kMaxBackups; ++n) {
    char name[kConfigFileNameSize + 8];
    std::snprintf(name, sizeof name, "%s.bak%02d", base, n);
    // Made here with its final mode; the copy then fills it.
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      HandleError(errno, "File Copy", name, kRebuild);
      return;
    }
    fchmod(fd, mode);
    close(fd);
    if (CopyFile(name, file) == 0) ConsolePrintf("Writing Backup file: %s\n\r", name);
    return;
  }
}

// Replaces the file with the rebuilt text, whole or not at all: 0, or -1
// (reported) with the file untouched.
int CommitNewText(const ConfigParamList* list) {
  const char* file = list->writeFileName;
  const std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(list->outputBuffer),
                                      static_cast<size_t>(list->outputLength));
  if (CommitDataFile(file, text, ModeFor(file)) != 0) return -1;
  ConsolePrintf("Writing file: %s\n\r", file);
  return 0;
}

}  // namespace

int ReconstructConfigFile(ConfigParamList* list) {
  if (list == nullptr) return -1;
  if (list->fileType == FileType::ft_miscData || list->fileType == FileType::ft_dnp3Data) return 0;
  if (FileWasCut(list)) {
    // Rebuilt from what was read, the file would lose the rest.
    ConsolePrintf("%s %s was not read whole (at most %d bytes), not changed\a\n\r", kRebuild, list->readFileName,
                  kConfigBufferSize);
    ConsolePrintf("%s File update failed\a\n\r", kRebuild);
    return -1;
  }

  const std::string folder = DevicePath(kConfBackupFolder);
  struct stat present {};
  if (stat(folder.c_str(), &present) != 0 && mkdir(folder.c_str(), 0770) != 0)
    HandleError(errno, "Creating Backup Folder", folder.c_str(), kRebuild);

  TextBuilder out(list->outputBuffer, kConfigBufferSize);
  BuildNewText(list, out);
  if (out.overflow()) {
    list->outputLength = 0;
    ConsolePrintf("%s The new text is longer than %d bytes, not saved\a\n\r", kRebuild, kConfigBufferSize);
    ConsolePrintf("%s File update failed\a\n\r", kRebuild);
    return -1;
  }
  list->outputLength = out.length();
  list->outputBuffer[list->outputLength] = '\0';

  BackupPresentFile(list);
  if (CommitNewText(list) != 0) {
    ConsolePrintf("%s File update failed\a\n\r", kRebuild);
    return -1;
  }
  LogDebugf("User,gn5Config,'%s' Modified", list->writeFileName);
  ConsolePrintf("%s File update successful\n\r", kRebuild);
  return 0;
}
