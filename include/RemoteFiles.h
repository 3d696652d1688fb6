// Remote-module files: one data file per module on the R-Bus (rim1.d ...
// mbi4.d) with its unit record, its inputs, outputs, sensor, monitor or
// devices, their alarm properties and its physical entity. gn5main reads them
// all at start-up, rewrites a module's file when its records changed or the
// file is missing, and retires the file of a module marked for deletion.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "DataFile.h"
#include "DataFileObjects.h"

// Property lists of the module kinds, built by InitDataFileAccess.
extern PropertyList remUnitAnalogList;
extern PropertyList remUnitDiscreteList;
extern PropertyList remInputAnalogList;
extern PropertyList remInputDiscreteList;
extern PropertyList remOutputAnalogList;
extern PropertyList remOutputDiscreteList;
extern PropertyList remFcsAnalogList;
extern PropertyList remFcsDiscreteList;
extern PropertyList remUgmAnalogList;
extern PropertyList remUgmDiscreteList;
extern PropertyList remDeviceAnalogList;
extern PropertyList remDeviceDiscreteList;

void InitRemUnitPropertyLists();
void InitRemInputPropertyLists();
void InitRemOutputPropertyLists();
void InitRemFcsPropertyLists();
void InitRemUgmPropertyLists();
void InitRemMbiPropertyLists();

void ReadAllRemFiles();
void WriteAllRemFiles();
void DeleteRequiredRemFiles();

// 0 when the whole file was read, -1 otherwise (also when there is none). A
// file whose contents are rejected is retired to the numbered backups, so
// that the module's records in memory replace it on the next save.
int ReadRemFile(int entityID);
// Reads a module file held in memory (no retiring). *contentFault, when
// given, says whether a failure lay in the file's bytes rather than in the
// store. 0 or -1.
int ReadRemFileBytes(int entityID, std::span<const uint8_t> bytes, const char* fileName, bool* contentFault);
// Builds the module's file and commits it whole; the update counters seen are
// cleared only after the commit. 0 or -1 (nothing written without a unit row).
int WriteRemFile(int entityID);
// Builds the module's file in memory without committing it. 0 or -1.
int BuildRemFile(int entityID, DataFileWriter* file);

// The module's file name (through DevicePath) and, when segment is not null,
// its segment two's type and counts. 0.
int GetFileName(int entityID, char* fileName, size_t size, SegmentSpec* segment);

int IsRimUpdateRequired(int entityID, int unitRow);
int IsRomUpdateRequired(int entityID, int unitRow);
int IsFcsUpdateRequired(int entityID, int unitRow);
int IsUgmUpdateRequired(int entityID, int unitRow);
int IsMbiUpdateRequired(int entityID, int unitRow);

// 1 when the module's file exists or a reboot is pending, else 0.
int DoesRIMfileExist(int entityID);
int DoesROMfileExist(int entityID);
int DoesCCSfileExist(int entityID);
int DoesUGMfileExist(int entityID);
int DoesMBIfileExist(int entityID);

int WriteUnitData(DataFileWriter* file, int entityID, int row);
int WriteInputData(DataFileWriter* file, int entityID, int row);
int WriteOutputData(DataFileWriter* file, int entityID, int row);
int WriteDeviceData(DataFileWriter* file, int entityID, int row);
int WriteFcsData(DataFileWriter* file, int entityID);
int WriteUgmData(DataFileWriter* file, int entityID);

int ReadUnitData(DataFileCursor* file, int entityID, int row);
int ReadInputData(DataFileCursor* file, int entityID, int row);
int ReadOutputData(DataFileCursor* file, int entityID, int row);
int ReadFcsData(DataFileCursor* file, int entityID, int row);
int ReadUgmData(DataFileCursor* file, int entityID, int row);
int ReadDeviceData(DataFileCursor* file, int entityID, int row);

// Record kinds of the module records (the object codec's table rows).
enum class RemRecordKindId : uint8_t { unit, input, output, fcs, ugm, device };
const RecordKind& GetRemRecordKind(RemRecordKindId id);
