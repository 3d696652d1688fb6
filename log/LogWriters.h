// The writers of gn5log's data logs: the column formatters, the string logs
// (str_NN, dis_NN), the virtual-string logs (vs_, vsd_), the group logs
// (group_N), the logging schedule and the archiving of large logs. Each
// writer returns 0 when its line was written, else a code of LogFileRecord.h.
#pragma once
#include <cstdint>
#include <ctime>

#include "BatteryObjects.h"
#include "LogFileRecord.h"

class LogLine;

// ------------------------------------------------------------ columns
// Each writes its field with the trailing comma and returns the new end.
char* AutoManual(int manual, char* end);
char* StringVoltage(uint16_t value, char* end);
char* StringDischargeStatus(uint16_t status, uint8_t cause, char* end);
char* StringRechargeStatus(uint16_t status, char* end);
char* StringFloatCurrent(int16_t milliamps, char* end);
char* StringDischargeCurrent(int16_t amps, char* end);
char* StringRippleCurrent(uint16_t value, char* end);
char* StringJarVoltageDelta(uint16_t millivolts, char* end);
char* SensorComStatus(uint16_t status, char* end);
char* StringRemainingCapacity(uint16_t value, char* end);
char* StringStateOfCharge(uint16_t value, char* end);
// A name in its column: commas and control characters become spaces.
char* StringName(const char* name, size_t size, char* end);

// The jar rows of the line being built: JarRows[1..jars], 32766 for a jar
// without a row. Strings have at most 40 jars, virtual strings 240.
constexpr int kMaxLineJars = 240;
extern uint16_t JarRows[kMaxLineJars + 1];
void GetTheRowForEachJar(int jars, uint16_t key, int virtualFlag);
void VoltageForEachJar(LogLine& line, int jars);
void AdmittanceForEachJar(LogLine& line, int jars);
void TemperatureForEachJar(LogLine& line, int jars);

// ------------------------------------------------------------ string logs
// The record of physical string n, or null.
VtlBatStringDefinations* FindLogString(uint16_t string);
constexpr uint16_t kStartCode = 1;
constexpr uint16_t kDischargeEndCode = 2;
constexpr uint16_t kVirtualDischargeEndCode = 3;
constexpr uint16_t kRechargeEndCode = 0;

int CreateStringFile(FileSpec* spec);
int CreateStringDischargeFile(FileSpec* spec);
int WriteStringHeader(FileSpec* spec);
int WriteStringDischargeHeader(FileSpec* spec);
int LogStringData(uint16_t string, const char* timeText, int manual);
int LogStringDischarge(uint16_t string, const char* timeText, int manual);
int LogStringRecharge(uint16_t string, const char* timeText, int manual);
int WriteStringLogEntry(FileSpec* spec, const char* timeText, int manual);
int WriteStringDischargeEntry(FileSpec* spec, const char* timeText, int manual);
int WriteStringRechargeEntry(FileSpec* spec, const char* timeText, int manual);
int WriteDischargeLogStartOrEnd(FileSpec* spec, uint16_t number, const char* timeText, uint16_t code, int virtualFlag);
int WriteRechargeLogStartOrEnd(FileSpec* spec, uint16_t number, const char* timeText, uint16_t code, int virtualFlag);

// ------------------------------------------------------------ virtual strings
void InitAllCombinedVirtualStringLogFiles();
void InitAllSplitVirtualStringLogFiles();
void InitSplitVirtualStringLogFiles(uint16_t entity, uint16_t row);
int CreateSplitStringFile(FileSpec* spec);
int LogVirtualStringData(uint16_t i, const char* timeText, int manual);
int LogVirtualStringDischarge(uint16_t i, const char* timeText, int manual);
int LogVirtualStringRecharge(uint16_t i, const char* timeText, int manual);
void LogIncludedStringData(uint16_t i, int discharge, const char* timeText, int manual);
void LogIncludedStringDataForRecharge(uint16_t i, int recharge, const char* timeText, int manual);
int StartOrStopRechargeLoggingVS(int start, const char* timeText, uint16_t i, uint16_t row);
int WriteVirtualStringLogHeader(FileSpec* spec);
int WriteVirtualStringDischargeLogHeader(FileSpec* spec);
int WriteVirtualStringLogEntry(FileSpec* spec, uint16_t i, const char* timeText, int manual);
int WriteVirtualStringDischargeLogEntry(FileSpec* spec, uint16_t i, const char* timeText, int manual);
int WriteVirtualStringRechargeLogEntry(FileSpec* spec, uint16_t i, const char* timeText, int manual);
void AddPhysicalStrings(LogLine& line, uint16_t combined);
// Row of the virtual string a descriptor names (65 to 67 stand for 1 to 3), or 32766.
uint16_t VirtualStringRowOf(const FileSpec* spec);

// ------------------------------------------------------------ groups
void QuorvelLoggingTask(const struct tm* local);
void InitAllGroupLogFiles();
int LogGroupData(uint16_t group, const char* timeText, int manual);
int WriteGroupLogHeader(FileSpec* spec);
int WriteGroupLogEntry(FileSpec* spec, uint16_t group, const char* timeText, int manual);

// ------------------------------------------------------------ schedule
void LoggingSystemInit();
void LoggingSystemTask();
void InitializeFiles();
void UpdateHeaders();
void UpdateFileHeader(uint16_t number, FileSpec* spec);
int StartOrStopRechargeLogging(int start, const char* timeText, uint16_t string, uint16_t row);
// The schedule's pass counter and latches, as at program start.
void ResetSchedule();
// A window of the schedule: the file's latch moves; true when a line is due.
bool WindowDue(FileSpec* spec, bool open, bool closed);

// ------------------------------------------------------------ archiving
constexpr int64_t kArchiveSizeLimit = 100000000;
// Tests lower the limit; 0 restores it.
void SetArchiveSizeLimit(int64_t bytes);
void ArchiveLogFiles();
int ArchiveIfRequired(const char* logPath, const char* archiveFolder, int dischargeLog);
int ArchiveFile(const char* logPath, const char* archiveFolder);
int RemoveOldestArchiveFile(const char* archiveFolder, const char* baseName, int highest);
void RenameArchiveFiles(const char* archiveFolder, const char* baseName, int highest);
int64_t GetFileSize(const char* path);
