/*
 * Walks a fixed catalogue of data file names to copy the files to the flash drive, to delete them,
 * or to answer whether one is there. ForEachDataFile builds the names from patterns and numbers
 * and hands them to a callback, so backup and delete share one list and differ in the string count
 * and the callback. Names stay in device form until DevicePath maps them, just before a file is
 * touched. The existence answers ask DataFilesCountAsPresent first, so a missing file is reported
 * as present while a reset or database delete is requested.
 */
#include "FlashBackup.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "CommonMemory.h"
#include "Console.h"
#include "DataFile.h"
#include "DevicePath.h"
#include "Logging.h"
#include "SharedMemory.h"

namespace {

constexpr int kCombinedStrings = 3;  // vstringA.d to vstringC.d
// Inclusive end of the split string walk: 2220 is visited, 2221 is not.
constexpr int kSplitStringLast = 2220;
constexpr int kRemoteInputModules = 8;
constexpr int kRemoteOutputModules = 8;
constexpr int kFloatCurrentSensors = 6;
constexpr int kGroundMonitors = 6;
constexpr int kModbusInterfaces = 4;
constexpr int kTemperatureGroups = 6;
constexpr int kBanks = 16;

// A name pattern taking one int, and the highest number to put in it; numbering starts at 1.
struct NumberedFiles {
  const char* format;  // under the data directory
  int count;
};

// After the strings and the virtual strings, in the walk's order.
constexpr NumberedFiles kModuleFiles[] = {
    {"rim%d.d", kRemoteInputModules}, {"rom%d.d", kRemoteOutputModules}, {"ccs%d.d", kFloatCurrentSensors},
    {"ugm%d.d", kGroundMonitors},     {"mbi%d.d", kModbusInterfaces},
};

// Serves both %d and %c patterns, since a char argument travels as an int. A result over 127
// characters is cut off.
std::string Formatted(const char* format, int value) {
  char name[128];
  snprintf(name, sizeof name, format, value);
  return name;
}

std::string DataFile(const char* name) { return std::string(kDataDirectory) + "/" + name; }

std::string CombinedStringFile(char letter) { return DataFile(Formatted("vstring%c.d", letter).c_str()); }

std::string SplitStringFile(int entity) { return DataFile(Formatted("vstring%d.d", entity).c_str()); }

// A stat that fails for whatever reason counts as absent.
bool Exists(const std::string& devicePath) {
  struct stat info;
  return stat(DevicePath(devicePath).c_str(), &info) == 0;
}

void RetireIfPresent(const std::string& devicePath) {
  if (Exists(devicePath)) DeleteFile(DevicePath(devicePath).c_str());
}

int Answer(const std::string& devicePath) {
  if (DataFilesCountAsPresent()) return 1;
  return Exists(devicePath) ? 1 : 0;
}

// "%s/MA%02X%02X%02X" from the drive's mount path and the MAC address.
std::string ControllerFolder() {
  // Not tested for null here; BackupDatabaseToFlashDrive does that before calling.
  const CommonVolatileMemory* memory = ptrCommonVolatileMemory;
  char folder[160];
  // The precision stops the read at the array's size, even when the path fills it with no
  // terminator. MAC bytes 3 to 5 of 0A, 1B and 2C give the folder MA0A1B2C.
  snprintf(folder, sizeof folder, "%.*s/MA%02X%02X%02X", static_cast<int>(sizeof memory->flashDrivePath),
           memory->flashDrivePath, memory->mac[3], memory->mac[4], memory->mac[5]);
  // The mount path is published as the device names it.
  return DevicePath(folder);
}

}  // namespace

// Visits 100 to 121, then 201 to 221, 301 to 321 and so on, ending with 2201 to 2220. At 121 the
// remainder 21 exceeds 20, so the next number is (1 + 1) * 100 + 1 = 201.
void ForEachSplitStringNumber(const std::function<void(int entity)>& each) {
  for (int entity = 100; entity <= kSplitStringLast;) {
    each(entity);
    entity = entity % 100 > 20 ? (entity / 100 + 1) * 100 + 1 : entity + 1;
  }
}

// The path handed to the callback belongs to a temporary string and lasts for that call; a
// callback that keeps it must copy the text.
void ForEachDataFile(int strings, const std::function<void(const char* devicePath)>& each) {
  auto visit = [&](const std::string& path) { each(path.c_str()); };
  visit(DataFile("miscData.d"));
  for (int string = 1; string <= strings; ++string) visit(DataFile(Formatted("string%d.d", string).c_str()));
  for (int letter = 0; letter < kCombinedStrings; ++letter) visit(CombinedStringFile(static_cast<char>('A' + letter)));
  ForEachSplitStringNumber([&](int entity) { visit(SplitStringFile(entity)); });
  for (const NumberedFiles& files : kModuleFiles)
    for (int n = 1; n <= files.count; ++n) visit(DataFile(Formatted(files.format, n).c_str()));
  visit(DataFile("quorvel.d"));
  for (int group = 1; group <= kTemperatureGroups; ++group) visit(DataFile(Formatted("group%d.d", group).c_str()));
  for (int bank = 1; bank <= kBanks; ++bank) visit(DataFile(Formatted("bank%d.d", bank).c_str()));
}

// Returns the sum of CopyAnyFile's results, or -1 without shared memory or when a copy fails.
int BackupDatabaseToFlashDrive() {
  if (ptrCommonVolatileMemory == nullptr) return -1;
  const std::string backupFolder = ControllerFolder() + "/backup";
  if (CheckIfDirectoryExists(backupFolder.c_str()) != 0) CreateDirectory(backupFolder.c_str());

  // The first free number; when all are taken the last folder is used again.
  std::string folder;
  // A nonzero answer is taken as a missing folder. With back001 and back002 present, back003 is
  // created and used.
  for (int n = 1; n <= kMaxFlashBackups; ++n) {
    folder = backupFolder + Formatted("/back%03d", n);
    if (CheckIfDirectoryExists(folder.c_str()) != 0) {
      CreateDirectory(folder.c_str());
      break;
    }
  }
  char line[kLogTextMax + 1];
  snprintf(line, sizeof line, "Backup database to FlashDrive, %s", folder.c_str());
  LogDebug(line);
  ConsolePrintf("Backup to '%s'\n\r", folder.c_str());

  int copied = 0;
  bool failed = false;
  auto copy = [&](const std::string& devicePath) {
    // After one failure the walk still runs to its end, but the remaining files are passed over.
    if (failed) return;
    const std::string source = DevicePath(devicePath);
    // The substring keeps its slash, which joins the folder to the bare file name.
    const std::string destination = folder + source.substr(source.rfind('/'));
    const int result = CopyAnyFile(source.c_str(), destination.c_str(), 1);
    if (result < 0) failed = true;
    else copied += result;
  };
  ForEachDataFile(kBackupStringFiles, [&](const char* path) { copy(path); });
  copy(std::string(kDnp3Directory) + "/dnp3Data.d");
  copy(std::string(kDnp3Directory) + "/dnp3map.csv");
  return failed ? -1 : copied;
}

// Uses the backup's walk with its own string count. The DNP3 files are not in that walk, so they
// stay.
int BackupAndDeleteAllFiles() {
  LogDebug("user,Delete all database files");
  ForEachDataFile(kDeleteStringFiles, [](const char* path) { RetireIfPresent(path); });
  return 0;
}

int DeleteAllCombinedStringFiles() {
  for (int letter = 0; letter < kCombinedStrings; ++letter) DeleteCombinedStringFile('A' + letter);
  return 0;
}

// Takes the letter's character code: 65 to 67 reach a file, other values do nothing and still
// return 0.
int DeleteCombinedStringFile(int entity) {
  // Only the three letters name a combined virtual string's file.
  if (entity < 'A' || entity >= 'A' + kCombinedStrings) return 0;
  RetireIfPresent(CombinedStringFile(static_cast<char>(entity)));
  return 0;
}

int DeleteAllSplitStringFiles() {
  ForEachSplitStringNumber([](int entity) { RetireIfPresent(SplitStringFile(entity)); });
  return 0;
}

int DeleteAllQuorvelFiles() {
  RetireIfPresent(DataFile("quorvel.d"));
  for (int group = 1; group <= kTemperatureGroups; ++group)
    RetireIfPresent(DataFile(Formatted("group%d.d", group).c_str()));
  return 0;
}

// Without shared memory no request can be seen, so the file system decides.
int DataFilesCountAsPresent() {
  const CommonVolatileMemory* memory = ptrCommonVolatileMemory;
  if (memory == nullptr) return 0;
  // A database delete is always requested with a reboot; either one holds
  // back the writing of files that are missing.
  return memory->uiControllerResetRequired == kControllerResetRequest ||
                 memory->deleteDatabase == kDeleteDatabaseRequest
             ? 1
             : 0;
}

int DoesStringFileExist(int string) { return Answer(DataFile(Formatted("string%d.d", string).c_str())); }

// The low byte is the letter: 0x41 asks for vstringA.d.
int DoesCombinedStringFileExist(uint32_t entityID) {
  return Answer(CombinedStringFile(static_cast<char>(entityID & 0xFF)));
}

int DoesSplitStringFileExist(int entity) { return Answer(SplitStringFile(entity)); }

int DoesMiscDataFileExist() { return Answer(DataFile("miscData.d")); }
