// Archiving: a log grown past the size limit moves into the controller
// folder's "archive" under a numbered name (.arc01 to .arc99) and starts
// again; the oldest archive goes when the numbers run out.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "CommonMemory.h"
#include "DataFile.h"
#include "DevicePath.h"
#include "LogClock.h"
#include "LogWriters.h"
#include "Logging.h"
#include "SharedSegments.h"

namespace {

// Moves logs that have outgrown the size limit into numbered archive files and starts some of them
// afresh. ArchiveLogFiles builds the log paths for the current virtual-string mode and passes each
// to ArchiveIfRequired, which compares sizes and leaves the move to ArchiveFile. A move frees the
// log's path, so for string logs the matching file descriptor is then used to create a new file.
// Paths are kept as device paths and go through DevicePath just before each file call.
constexpr int kHighestArchive = 99;
constexpr uint32_t kArchivePauseMs = 100;
// Only this many leading characters of a log path are searched for its last slash.
constexpr size_t kBaseNameSearch = 80;

int64_t sizeLimit = kArchiveSizeLimit;

bool Exists(const std::string& devicePath) { return access(DevicePath(devicePath).c_str(), F_OK) == 0; }

// Number 3 of "vs_a" becomes "vs_a.arc03"; the two digits keep the names in numeric order when
// sorted.
std::string ArchiveName(const char* folder, const char* baseName, int number) {
  char name[256];
  std::snprintf(name, sizeof name, "%s/%s.arc%02d", folder, baseName, number);
  return name;
}

void PostDebug(const char* format, const char* first, const char* second = "") {
  char text[kLogTextMax + 1];
  std::snprintf(text, sizeof text, format, first, second);
  LogDebug(text);
}

// The split virtual-string numbers checked: 101 to 121, 201 to 221, ...,
// 2101 to 2121, then 2201 to 2220.
template <typename F>
void ForEachArchivedSplitString(F each) {
  for (int entity = 101; entity <= 2220;) {
    each(entity);
    // From 121 the next is (1 + 1) * 100 + 1 = 201, while 120 simply steps to 121. The loop bound
    // ends the last row at 2220.
    entity = entity % 100 >= 21 ? (entity / 100 + 1) * 100 + 1 : entity + 1;
  }
}

// Descriptors are matched by entity, not by index, and slot 0 is not used. Null when no
// initialised slot carries the entity.
FileSpec* SplitDescriptor(FileSpec* specs, int entity) {
  for (int i = 1; i <= kMaxLogVirtualStrings; ++i)
    if (specs[i].usInitialized == kFileSpecInitialized && specs[i].usEntityID == entity) return &specs[i];
  return nullptr;
}

}  // namespace

// Zero or a negative size restores the default limit.
void SetArchiveSizeLimit(int64_t bytes) { sizeLimit = bytes > 0 ? bytes : kArchiveSizeLimit; }

// Answers -1 for a null path or a file that can't be read by stat, which keeps a missing log below
// the limit.
int64_t GetFileSize(const char* path) {
  struct stat status {};
  if (path == nullptr || stat(DevicePath(path).c_str(), &status) != 0) return -1;
  return static_cast<int64_t>(status.st_size);
}

int RemoveOldestArchiveFile(const char* archiveFolder, const char* baseName, int) {
  const std::string oldest = ArchiveName(archiveFolder, baseName, 1);
  const int result = std::remove(DevicePath(oldest).c_str());
  if (result != 0) {
    HandleError(errno, "remove()", oldest.c_str(), "RemoveOldestArchiveFile()");
  } else {
    PostDebug("log,Remove archive %s", oldest.c_str());
  }
  // The pause follows a failed removal as well.
  LogSleepMs(kArchivePauseMs);
  return result;
}

// Shifts each archive down by one number. Working upwards matters: .arc02 leaves its name before
// .arc03 takes it, whereas the other direction would overwrite files not yet moved. Gaps are
// skipped.
void RenameArchiveFiles(const char* archiveFolder, const char* baseName, int highest) {
  for (int i = 2; i <= highest; ++i) {
    const std::string from = ArchiveName(archiveFolder, baseName, i);
    if (!Exists(from)) continue;
    const std::string to = ArchiveName(archiveFolder, baseName, i - 1);
    if (std::rename(DevicePath(from).c_str(), DevicePath(to).c_str()) != 0) {
      HandleError(errno, "rename()", from.c_str(), "RenameArchiveFiles()");
    } else {
      PostDebug("log,Rename archive '%s' to '%s'", from.c_str(), to.c_str());
    }
    LogSleepMs(kArchivePauseMs);
  }
}

// Gives the log the lowest free number: with .arc01 and .arc02 present it becomes .arc03. Answers
// 0 when moved and -1 otherwise, with the log left where it was.
int ArchiveFile(const char* logPath, const char* archiveFolder) {
  CreateDirectory(DevicePath(archiveFolder).c_str());
  const char* slash = nullptr;
  for (size_t i = 0; i < kBaseNameSearch && logPath[i] != '\0'; ++i)
    if (logPath[i] == '/') slash = logPath + i;
  if (slash == nullptr) return -1;
  std::string baseName = slash + 1;
  // The name is cut at its first dot, so "vs_a.csv" is archived as "vs_a".
  baseName = baseName.substr(0, baseName.find('.'));
  for (int k = 1; k <= kHighestArchive; ++k) {
    // Reached only when 1 to 98 are all taken. Removing .arc01 and shifting the rest down vacates
    // 99 for this log; if 99 is still occupied, the loop ends and the call fails.
    if (k == kHighestArchive) {
      RemoveOldestArchiveFile(archiveFolder, baseName.c_str(), kHighestArchive);
      RenameArchiveFiles(archiveFolder, baseName.c_str(), kHighestArchive);
    }
    const std::string candidate = ArchiveName(archiveFolder, baseName.c_str(), k);
    if (Exists(candidate)) continue;
    if (std::rename(DevicePath(logPath).c_str(), DevicePath(candidate).c_str()) != 0) {
      HandleError(errno, "File Archive", candidate.c_str(), "ArchiveFile()");
      return -1;
    }
    LogSleepMs(kArchivePauseMs);
    PostDebug("log,Archive '%s' to '%s'", logPath, candidate.c_str());
    return 0;
  }
  return -1;
}

// Answers 1 only when the log was really moved, which callers take as the sign to create a new
// file. A log exactly at the limit stays.
int ArchiveIfRequired(const char* logPath, const char* archiveFolder, int) {
  if (GetFileSize(logPath) <= sizeLimit) return 0;
  return ArchiveFile(logPath, archiveFolder) == 0 ? 1 : 0;
}

void ArchiveLogFiles() {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  // Without both shared segments and a flash drive path there is no mode or folder to work from,
  // so nothing is archived.
  if (cvm == nullptr || ptrVtlBatAgentObjects == nullptr || cvm->flashDrivePath[0] == '\0') return;
  char folder[128];
  ControllerFolderOf(cvm->flashDrivePath, folder, sizeof folder);
  const std::string archive = std::string(folder) + "/archive";
  // The value's type is left open because names are built from text, a letter or a number:
  // "str_%02d" with 3 gives str_03.csv in the controller folder.
  auto logPath = [&](const char* format, auto value) {
    char name[64];
    std::snprintf(name, sizeof name, format, value);
    return std::string(folder) + "/" + name + ".csv";
  };
  // These logs are only moved; no new file is created for them here.
  for (const char* name : {"debug", "errors", "events"})
    ArchiveIfRequired(logPath("%s", name).c_str(), archive.c_str(), 0);
  const uint8_t mode = ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings;
  if (mode == kModeCombined) {
    for (int i = 1; i <= 3; ++i) {
      // Letters a to c go with descriptors 1 to 3.
      const char letter = static_cast<char>('a' + i - 1);
      if (ArchiveIfRequired(logPath("vs_%c", letter).c_str(), archive.c_str(), 0))
        CreateSplitStringFile(&VirtualStringFileSpecs[i]);
      if (ArchiveIfRequired(logPath("vsd_%c", letter).c_str(), archive.c_str(), 1))
        CreateSplitStringFile(&VirtualStringDischargeFileSpecs[i]);
    }
  } else if (mode == kModeSplit) {
    ForEachArchivedSplitString([&](int entity) {
      if (ArchiveIfRequired(logPath("vs_%03d", entity).c_str(), archive.c_str(), 0)) {
        // The log is archived even if no descriptor has this entity; only the new file is then
        // left out.
        if (FileSpec* spec = SplitDescriptor(VirtualStringFileSpecs, entity)) CreateSplitStringFile(spec);
      }
      if (ArchiveIfRequired(logPath("vsd_%03d", entity).c_str(), archive.c_str(), 1)) {
        if (FileSpec* spec = SplitDescriptor(VirtualStringDischargeFileSpecs, entity)) CreateSplitStringFile(spec);
      }
    });
  } else {
    // In the remaining modes the string number is both part of the file name and the index of its
    // descriptor.
    for (int n = 1; n <= kMaxLogStrings; ++n) {
      if (ArchiveIfRequired(logPath("dis_%02d", n).c_str(), archive.c_str(), 1))
        CreateStringDischargeFile(&StringDischargeFileSpecs[n]);
      if (ArchiveIfRequired(logPath("str_%02d", n).c_str(), archive.c_str(), 0)) CreateStringFile(&StringFileSpecs[n]);
    }
  }
  // Group logs are checked in every mode.
  for (int group = 1; group <= kMaxLogGroups; ++group)
    ArchiveIfRequired(logPath("group_%d", group).c_str(), archive.c_str(), 0);
}
