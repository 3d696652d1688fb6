// Operations of the data-file, virtual-string and discharge pieces that
// gn5main calls but that have not landed in this tree yet. Each has its
// final name and signature; the weak stand-ins of main/SupervisorStandIns.cpp
// do nothing and give way to the real definitions. Remove a declaration here
// (and its stand-in) once its own header arrives.
#pragma once
#include <cstdint>

// Miscellaneous, string and virtual-string files.
int WriteMiscDataFile();
int ReadMiscDataFile();
int WriteStringDataFile(uint16_t string);
int ReadStringDataFile(uint16_t string);
int WriteVirtualStringFile(uint16_t entityID);
int ReadVirtualStringFile(uint16_t entityID);
int DeleteStringFile(uint16_t string);

// Bank files.
void ReadAllBankFiles();
void WriteAllBankFiles();

// Factory delete and existence tests.
int BackupAndDeleteAllFiles();
int DeleteAllCombinedStringFiles();
int DeleteCombinedStringFile(uint16_t entity);
int DeleteAllSplitStringFiles();
int DoesStringFileExist(uint16_t string);
int DoesCombinedStringFileExist(uint16_t entityID);
int DoesSplitStringFileExist(uint16_t entity);
int DoesMiscDataFileExist();

// Remote-module files.
void ReadAllRemFiles();
void WriteAllRemFiles();
void DeleteRequiredRemFiles();

// Virtual strings.
#if __has_include("VirtualStrings.h")
#include "VirtualStrings.h"
#else
void InitCombinedVirtualStrings(int forceInit);
void AddJarsToCombinedVirtualString();
uint16_t CreateSplitVirtualStrings(uint16_t parentString);
void DeleteVirtualString(uint16_t entityID);
void DeleteReferencesToVirtualStrings(uint16_t entityID);
#endif

// Discharge detection.
#if __has_include("Discharge.h")
#include "Discharge.h"
#else
int CheckForAnyDischarge();
uint16_t CheckForStringDischarge(uint16_t string);
#endif
