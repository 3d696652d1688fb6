// Operations of the miscellaneous, string and virtual-string files that
// gn5main calls but that have not landed in this tree yet. Each has its
// final name; the weak stand-ins of main/SupervisorStandIns.cpp do nothing.
// Remove a declaration here (and its stand-in) once its own header arrives.
#pragma once
#include <cstdint>

#include "BankFiles.h"
#include "Discharge.h"
#include "FlashBackup.h"
#include "RemoteFiles.h"
#include "VirtualStrings.h"

int WriteMiscDataFile();
int ReadMiscDataFile();
int WriteStringDataFile(int string);
int ReadStringDataFile(int string);
int WriteVirtualStringFile(int entityID);
int ReadVirtualStringFile(int entityID);
int DeleteStringFile(int string);
