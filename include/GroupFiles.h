// Temperature-group files: quorvel.d with the one system record, and
// group1.d to group6.d, each with its group record, the group's temperature
// measurements and the alarm properties of each.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "DataFile.h"
#include "DataFileObjects.h"

constexpr uint16_t kQuorvelDatabaseInitComplete = 0xBBBB;

// Guard of InitQuorvelDatabase: kQuorvelDatabaseInitComplete once the lists
// were built in this process.
extern uint16_t QuorvelDatabaseInitComplete;

extern PropertyList quorvelSystemAnalogList;
extern PropertyList quorvelSystemDiscreteList;
extern PropertyList quorvelGroupAnalogList;
extern PropertyList quorvelGroupDiscreteList;
extern PropertyList quorvelTemperatureAnalogList;
extern PropertyList quorvelTemperatureDiscreteList;

void InitQuorvelDatabase();
int InitQuorvelSystemPropertyLists();
int InitQuorvelGroupPropertyLists();
int InitQuorvelTemperaturePropertyLists();

void ReadAllQuorvelFiles();
void WriteAllQuorvelFiles();

// Readers answer 0 or -1. A file whose contents are rejected is retired to
// the numbered backups and replaced by the records in memory.
int ReadQuorvelSystemFile();
int WriteQuorvelSystemFile();
int ReadQuorvelGroupFile(int group);
int WriteQuorvelGroupFile(int group);

// Read files held in memory (no retiring, no writing). *contentFault, when
// given, says whether a failure lay in the file's bytes. 0 or -1.
int ReadQuorvelSystemBytes(std::span<const uint8_t> bytes, const char* fileName, bool* contentFault);
int ReadQuorvelGroupBytes(int group, std::span<const uint8_t> bytes, const char* fileName, bool* contentFault);
// Build the files in memory without committing them. 0 or -1.
int BuildQuorvelSystemFile(DataFileWriter* file);
int BuildQuorvelGroupFile(int group, DataFileWriter* file);

int IsGroupUpdateRequired(int group, int groupRow);
int GetNumberOfTemperatureMeasurements(int group);
int DoesGroupFileExist(int group);
int DoesQuorvelFileExist();

int WriteSystemData(DataFileWriter* file);
int ReadSystemData(DataFileCursor* file);
int WriteGroupData(DataFileWriter* file, int group, int groupRow);
int ReadGroupData(DataFileCursor* file, int group, int groupRow);
int WriteTempMeasData(DataFileWriter* file, int measurement, int measurementRow);
int ReadTempMeasData(DataFileCursor* file, int group, int* measurementRow);

enum class GroupRecordKindId : uint8_t { system, group, temperature };
const RecordKind& GetGroupRecordKind(GroupRecordKindId id);
