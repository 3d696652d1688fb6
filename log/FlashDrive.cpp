// The USB flash drive: which mount point holds it, whether it is still the
// FAT drive it was, its file counts, the bind mount onto the log folder, and
// the status published to the other programs.
#include <dirent.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "BoardOutputs.h"
#include "CommonMemory.h"
#include "DevicePath.h"
#include "HostActions.h"
#include "LogFileRecord.h"
#include "Logging.h"
#include "Logging.h"
#include "SharedSegments.h"

namespace {

constexpr const char* kErrorLogName = "errors.csv";
constexpr mode_t kFolderMode = 0777;

struct DriveState {
  bool full = false;
  RepeatedFailure fullReports;
};

DriveState drive;

std::string ErrorLogOf(const char* drivePath) {
  char folder[128];
  ControllerFolderOf(drivePath, folder, sizeof folder);
  return std::string(folder) + "/" + kErrorLogName;
}

bool Exists(const std::string& devicePath) { return access(DevicePath(devicePath).c_str(), F_OK) == 0; }

// Counts the controller folder's regular files and the badly named ones.
void CountLogFiles(const char* drivePath) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  char folder[128];
  ControllerFolderOf(drivePath, folder, sizeof folder);
  uint16_t files = 0;
  uint16_t bad = 0;
  DIR* directory = opendir(DevicePath(folder).c_str());
  if (directory == nullptr) {
    HandleErrorNoLog(errno, "Directory Open", folder, "FindTheFlashDrive()");
  } else {
    const std::string local = DevicePath(folder);
    for (const dirent* entry = readdir(directory); entry != nullptr; entry = readdir(directory)) {
      struct stat status {};
      if (stat((local + "/" + entry->d_name).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
      ++files;
      if (CheckChars(entry->d_name)) ++bad;
    }
    closedir(directory);
  }
  cvm->usGoodLogFiles = static_cast<uint16_t>(files - bad);
  cvm->usBadLogFiles = bad;
}

// The known drive is kept, or given up (false). Its free space plays no
// part: a drive with little room left still takes lines, and one with none
// is marked full by the write that finds it so.
bool KeepKnownDrive(const char* drivePath) {
  const std::string errors = ErrorLogOf(drivePath);
  FILE* stream = std::fopen(DevicePath(errors).c_str(), "r");
  if (stream == nullptr) {
    HandleErrorNoLog(errno, "fopen()", errors.c_str(), "FindTheFlashDrive()");
    return false;
  }
  std::fclose(stream);
  CountLogFiles(drivePath);
  return true;
}

// A mount point holding a FAT drive whose controller folder and error log
// exist or could be made.
bool UsableMountPoint(const char* mountPoint) {
  if (!IsFatDrive(mountPoint)) return false;
  char folder[128];
  ControllerFolderOf(mountPoint, folder, sizeof folder);
  const std::string local = DevicePath(folder);
  if (mkdir(local.c_str(), kFolderMode) != 0 && errno != EEXIST) return false;
  const std::string errors = DevicePath(ErrorLogOf(mountPoint));
  FILE* stream = std::fopen(errors.c_str(), "a");
  if (stream == nullptr) return false;
  std::fclose(stream);
  return true;
}

void FlushDrives() {
#ifdef GN5_DEVICE
  sync();
#endif
  // On a PC every line is flushed to its own file as it is written.
}

void Publish(DriveStatus status, uint16_t siteStatus, int ledColour) {
  ptrCommonVolatileMemory->eFlashDriveStatus = status;
  if (ptrVtlBatAgentObjects != nullptr) ptrVtlBatAgentObjects->usVtlVRThumbDriveStatus = siteStatus;
  SetUsbLed(kLedUsbFlash, ledColour);
}

}  // namespace

void ControllerFolderOf(const char* drivePath, char* folder, size_t size) {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  std::snprintf(folder, size, "%s/MA%02X%02X%02X", drivePath, cvm->mac[3], cvm->mac[4], cvm->mac[5]);
}

bool IsFatDrive(const char* drivePath) {
  struct statfs info {};
  return drivePath != nullptr && drivePath[0] == '/' && HostStatfs(drivePath, &info) == 0 &&
         info.f_type == MSDOS_SUPER_MAGIC;
}

int CheckChars(const char* fileName) {
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(fileName); *c != '\0'; ++c)
    if (*c < '-' || *c > 'z' || *c == '?') return 1;
  return 0;
}

int FindTheFlashDrive(char* drivePath) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr || ptrVtlBatAgentObjects == nullptr || drivePath == nullptr) return -1;
  const size_t size = sizeof cvm->flashDrivePath;
  // The known drive is tested as a FAT drive again each time: a pulled
  // drive leaves its mount point behind on the module's own flash.
  if (drivePath[0] != '\0' && IsFatDrive(drivePath) && Exists(ErrorLogOf(drivePath))) {
    if (KeepKnownDrive(drivePath)) return 0;
  } else {
    for (char letter = kFirstDriveLetter; letter <= kLastDriveLetter; ++letter) {
      char mountPoint[32];
      std::snprintf(mountPoint, sizeof mountPoint, kDriveMountPointFormat, letter);
      if (!UsableMountPoint(mountPoint)) continue;
      std::memset(drivePath, 0, size);
      std::snprintf(drivePath, size, "%s", mountPoint);
      HostUmount2(kLogFilesFolder, 0);
      if (HostBindMount(mountPoint, kLogFilesFolder) != 0)
        HandleErrorNoLog(errno, "mount --bind", mountPoint, "FindTheFlashDrive()");
      CountLogFiles(drivePath);
      return 0;
    }
  }
  std::memset(drivePath, 0, size);
  // The counts describe the drive that is there: none.
  cvm->usGoodLogFiles = 0;
  cvm->usBadLogFiles = 0;
  return -1;
}

void UpdateFlashDriveStatus() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr) return;
  SetUsbLed(kLedUsbFlash, kLedBusy);
  FlushDrives();
  FindTheFlashDrive(cvm->flashDrivePath);
  const bool present = cvm->flashDrivePath[0] != '\0' && Exists(cvm->flashDrivePath);
  if (!present) {
    Publish(DriveStatus::ds_notInstalled, kSiteDriveRemoved, kLedOff);
    cvm->usGoodLogFiles = 0;
    cvm->usBadLogFiles = 0;
    if (ptrVtlBatAgentObjects != nullptr) ptrVtlBatAgentObjects->usVtlVRFreeThumbDriveSpace = 0;
    drive.full = false;
  } else if (cvm->usBadLogFiles != 0) {
    Publish(DriveStatus::ds_trouble, kSiteDriveTrouble, kLedGreen);
  } else if (drive.full && !DriveHasRoom(0)) {
    Publish(DriveStatus::ds_full, kSiteDriveTrouble, kLedGreen);
  } else {
    drive.full = false;
    Publish(DriveStatus::ds_ready, kSiteDriveReady, kLedGreen);
  }
}

bool DriveUsable() {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  return cvm != nullptr &&
         (cvm->eFlashDriveStatus == DriveStatus::ds_ready || cvm->eFlashDriveStatus == DriveStatus::ds_trouble);
}

bool DriveHasRoom(int err) {
  if (err == ENOSPC || err == EDQUOT) return false;
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr || cvm->flashDrivePath[0] == '\0') return true;
  char folder[128];
  ControllerFolderOf(cvm->flashDrivePath, folder, sizeof folder);
  struct statvfs info {};
  // Some FAT drivers answer a full drive with EIO; the free blocks tell.
  if (HostStatvfs(folder, &info) != 0) return true;
  return info.f_bavail > 0;
}

void MarkDriveFull(int err, const char* fileName) {
  drive.full = true;
  if (ptrCommonVolatileMemory != nullptr) Publish(DriveStatus::ds_full, kSiteDriveTrouble, kLedGreen);
  drive.fullReports.Report(err, "File Write", fileName, "WriteFile()");
}

void DriveWriteSucceeded() { drive.fullReports.Clear(); }

void ResetDriveState() { drive = DriveState{}; }
