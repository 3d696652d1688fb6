// Bank files: each of the 16 banks keeps its record and the alarm property of
// its remaining run time in bank%d.d under the data directory.
//
// A bank is always found by its key in the bank table. A bank file that a
// reader rejects is retired into the numbered backups, and the bank is given
// its defaults and a fresh file.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "DataFileObjects.h"

constexpr uint16_t kMaxBankNumber = 16;
constexpr uint32_t kBankDatabaseInitialized = 0xBBBB;
constexpr uint32_t kBankObjectVersion = 1;
constexpr uint32_t kBankFileLength = 460;

extern PropertyList bankAnalogList;
extern PropertyList bankDiscreteList;

// The device path of bank%d.d, passed through DevicePath.
std::string BankFilePath(int bank);

void ReadAllBankFiles();
void WriteAllBankFiles();
// Number of reasons to write the bank file: the bank's own update counter
// and the counter of its remaining-run-time property, each 1.
int IsBankUpdateRequired(int bank, int bankRow);
int ReadBankFile(int bank);
int WriteBankFile(int bank);
int ReadBankData(DataFileCursor* file, int bank, int bankRow);
// Restores a bank that exists in bankRow from the bytes of its file (path
// names it in reports), touching no file. 0, or -1 when the file is bad.
int RestoreBankFile(std::span<const uint8_t> bytes, int bank, int bankRow, const char* path);
int WriteBankData(DataFileWriter* file, int bank, int bankRow);
int DoesBankFileExist(int bank);
void InitBankDatabase();
int InitBankPropertyLists();

// Total bank files written by WriteAllBankFiles in this process.
uint32_t BankFileWriteCount();
