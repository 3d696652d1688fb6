// Whole-database operations on the data files: the copy of every data file
// and of the DNP3 settings and map files to a new numbered folder on the USB
// flash drive, the factory delete that retires every data file into the
// numbered backups, and the existence tests of gn5main's save loop.
#pragma once
#include <cstdint>
#include <functional>

constexpr int kMaxFlashBackups = 998;
constexpr int kBackupStringFiles = 6;   // strings copied to the flash drive
constexpr int kDeleteStringFiles = 22;  // strings retired by the factory delete
constexpr const char* kDnp3Directory = "/home/admin/dnp3";

// Calls `each` with the device path (not yet passed through DevicePath) of
// every data file, in the order the whole-database operations walk them;
// `strings` is the number of string files walked.
void ForEachDataFile(int strings, const std::function<void(const char* devicePath)>& each);
// The split virtual-string numbers in the order they are walked: 100, then
// 101 to 121, 201 to 221, ... 2101 to 2121, then 2201 to 2220.
void ForEachSplitStringNumber(const std::function<void(int entity)>& each);

int BackupDatabaseToFlashDrive();
int BackupAndDeleteAllFiles();
int DeleteAllCombinedStringFiles();
int DeleteCombinedStringFile(int entity);
int DeleteAllSplitStringFiles();
int DeleteAllQuorvelFiles();

// 1 while no missing data file is to be written (a controller reboot or a
// database delete stands), else 0.
int DataFilesCountAsPresent();
int DoesStringFileExist(int string);
int DoesCombinedStringFileExist(uint32_t entityID);
int DoesSplitStringFileExist(int entity);
int DoesMiscDataFileExist();
