// gn5log's log files: the descriptor of one CSV log, its states, the result
// codes every writer shares, the program-wide descriptors, the file layer
// (open, append, close, header scan) and the flash drive (search, status).
//
// Line framing, shared by every log: comma-separated fields without quoting,
// each written with its trailing comma, the last comma replaced by CR LF. A
// data line begins "V11" (string logs: "V11 NNN" with the jar count), then
// "'LLLL" (the line's byte count, CR LF included), the local date and time;
// a header line begins "H11" and carries no length.
#pragma once
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

#include "CommonMemory.h"

enum class FileStatus : uint32_t {
  creating = 0,  // new or empty: its header is still to be written
  available = 1,
  loading = 2,
  readyToWrite = 3,
  writting = 4,
  readyToRead = 5,
  reading = 6,
  readyToReadNext = 7,
  readyToReadHeader = 8,
  readyToReadFileInfo = 9,
  readyToDelete = 10,
  fsAbort = 11,
  noMemory = 12,
};

// The once-per-period latch of the schedule.
enum class LogStatus : uint16_t { waiting = 1, done = 2 };

enum class HeaderType : uint32_t {
  none = 0,  // events, errors, debug
  ht_stringData = 1,
  ht_vstringData = 2,
  ht_stringDischarge = 3,
  ht_vStringDischarge = 4,
  ht_groupData = 5,
};

enum class DisState : uint32_t { ds_Idle = 1, ds_Start = 2, ds_Discharge = 3, ds_Stop = 4 };

// One CSV log file. Lives for the whole run; no file stays open between
// two operations.
struct FileSpec {
  char cFileName[64];      // "/MA%02X%02X%02X/<base>.csv" below the drive path
  char* cPtrBuffer;        // the line being built
  uint32_t uiBufferSize;   // kLogBufferSize, or 0 when it could not be had
  int32_t iLength;         // bytes of the buffer the next write appends
  FileStatus eStatus;
  uint16_t iLastError;
  uint16_t usString;       // string 1-6, descriptor index 1-32, group 1-6, or 0
  LogStatus eLogStatus;
  HeaderType eHeader;
  uint16_t usHeaderJars;   // jar count of the header last written or found
  uint16_t usEntityID;
  DisState eDisState;      // declared only
  FILE* fptr;
  int32_t iHeaderFilePointer;  // -1 after set-up, 0 once a first header went into a new file
  int32_t iEndFilePointer;     // file size after the last append
  uint16_t usDisStatus;        // 1 from "Discharge Start" to "Discharge End", 2 after it
  uint16_t usReStatus;         // 1 from "Recharge Start" to "Recharge End"
  uint16_t usInitialized;      // kFileSpecInitialized once set up
};

constexpr uint16_t kFileSpecInitialized = 0xABCD;
constexpr uint32_t kLogBufferSize = 2000;
// A line is abandoned once it leaves this many bytes of the buffer free or fewer.
constexpr uint32_t kLogBufferReserve = 100;

// Results of the writers; 0 means the line was written.
constexpr int kLogBusy = 176;          // descriptor neither available nor creating
constexpr int kLogNotFound = 177;      // no such string, virtual string or group
constexpr int kLogTextTooLong = 184;   // text length + 20 above the buffer
constexpr int kLogEventsOff = 185;     // event logging switched off in the site record
constexpr int kLogNoText = 186;
constexpr int kLogNotDischargeLog = 187;
constexpr int kLogLineTooLong = 216;   // the line would leave 100 bytes or fewer free
constexpr int kLogNoDrive = 240;       // drive neither ready nor in trouble
constexpr int kLogNoStore = 244;       // shared memory not attached

// The site record's drive status (NewDriveStatus).
constexpr uint16_t kSiteDriveRemoved = 1;
constexpr uint16_t kSiteDriveTrouble = 2;
constexpr uint16_t kSiteDriveReady = 5;

// USB LED 1 shows the drive; colour 2 while a log is being touched.
constexpr int kLedUsbFlash = 1;
constexpr int kLedBusy = 2;

// The site's virtual-string modes, and the entities 65 to 67 that stand for
// combined virtual strings 1 to 3 (the letters A to C).
constexpr uint8_t kModeCombined = 2;
constexpr uint8_t kModeSplit = 3;
constexpr uint16_t kCombinedEntityBase = 64;

constexpr int kMaxLogStrings = 6;
constexpr int kMaxLogVirtualStrings = 32;
constexpr int kMaxLogGroups = 6;

// The program's descriptors; index 0 of each array is unused.
extern FileSpec ErrorLog;
extern FileSpec EventFile;
extern FileSpec DebugLog;
extern FileSpec StringFileSpecs[kMaxLogStrings + 1];
extern FileSpec StringDischargeFileSpecs[kMaxLogStrings + 1];
extern FileSpec VirtualStringFileSpecs[kMaxLogVirtualStrings + 1];
extern FileSpec VirtualStringDischargeFileSpecs[kMaxLogVirtualStrings + 1];
extern FileSpec GroupLogFileSpecs[kMaxLogGroups + 1];

// Frees every descriptor's buffer and forgets the set-ups, as at program start.
void ResetLogDescriptors();

// ------------------------------------------------------------- file layer

// 1 when it set the descriptor up now, 0 when it was set up before.
int InitFileSpec(FileSpec* spec, const char* baseName, HeaderType header, uint16_t entity, uint32_t bufferSize);
// The open stream, or null. position (may be null) receives the position
// right after opening (the size for the append modes).
FILE* OpenLogFile(FileSpec* spec, const char* mode, int32_t* position);
void CloseLogFile(FileSpec* spec);
// Appends iLength bytes of the buffer and flushes them to the medium: 0, or
// -1 (nothing of the line stays in the file then).
int WriteFile(FileSpec* spec);
// System calls of the append, replaceable so tests can fail any step.
struct LogFileIo {
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*fsync)(int fd);
};
// Null restores the system calls.
void SetLogFileIo(const LogFileIo* io);
// The controller folder on a mounted FAT drive: 0, or -1.
int LogCheckDirectory();
int DoesLogFileExist(FileSpec* spec);
int NonexistantOrEmpty(FileSpec* spec);
// Jar count of the last header line, 0 without one, 32766 when unopenable.
uint16_t FindTheCurrentHeader(FileSpec* spec);
void AddLengthToRecord(char* lengthPlace, const char* line);
// 1 (and the descriptor made available) once the line leaves 100 bytes or
// fewer of the buffer free.
int CheckBufferLength(FileSpec* spec, const char* end);
void DisplayFileSpec(const FileSpec* spec);
// Full path under the root of the descriptor's file; false without a drive.
bool LogFilePath(const FileSpec* spec, char* path, size_t size);

// ------------------------------------------------------------- flash drive

// The mount points tried, in order: "/ltrx_user/sda1" to "/ltrx_user/sdi1".
constexpr const char* kDriveMountPointFormat = "/ltrx_user/sd%c1";
constexpr const char* kLogFilesFolder = "/home/admin/logfiles";
constexpr char kFirstDriveLetter = 'a';
constexpr char kLastDriveLetter = 'i';

// "%s/MA%02X%02X%02X" of a drive path (device form, not under the root).
void ControllerFolderOf(const char* drivePath, char* folder, size_t size);
// True for a mount point of the drive search holding a FAT file system.
bool IsFatDrive(const char* drivePath);
int FindTheFlashDrive(char* drivePath);
void UpdateFlashDriveStatus();
int CheckChars(const char* fileName);
// True while the drive accepts lines (ready or in trouble).
bool DriveUsable();
// A write failed with err: false when the drive is out of space.
bool DriveHasRoom(int err);
// A write found the drive out of space: the status is full until a refresh
// sees room again; reported ten times, then once more, then on the console.
void MarkDriveFull(int err, const char* fileName);
// A line went whole onto the drive: the next lack of space is reported anew.
void DriveWriteSucceeded();
// Forgets the drive's state, as at program start.
void ResetDriveState();
