/*
 * Moves battery bank records between memory and one data file per bank. A file holds the bank's
 * record and then its runtime property, and is read back in the same order. Update counters mark
 * unsaved changes: they stop a read from overwriting the bank, make WriteAllBankFiles save it, and
 * are cleared once a write is committed. A file that fails a check is set aside, and the bank gets
 * defaults and a fresh file. The property lists must be built before either direction, so the read
 * and write paths call InitBankDatabase first.
 */
#include "BankFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "BatteryObjects.h"
#include "Console.h"
#include "DevicePath.h"
#include "EntityTable.h"
#include "FlashBackup.h"
#include "IndexTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "TemperatureGroups.h"
#include "TimeFunctions.h"

PropertyList bankAnalogList;
PropertyList bankDiscreteList;

namespace {

constexpr const char* kReadFunction = "ReadBankGroupFile()";
constexpr const char* kWriteDataFunction = "WriteGroupData()";
constexpr const char* kBankObjectName = "Bank";
constexpr mode_t kBankFileMode = 0644;
// A buffer has no system error of its own for a file that ends too soon.
constexpr int kShortRead = ENODATA;

uint32_t initialized = 0;
// Counts the saves WriteAllBankFiles starts, whatever their result; files written by ReadBankFile
// are not in it.
uint32_t writeCount = 0;

VtlBatBankDefinations* BankRecord(int bankRow) {
  if (ptrVtlBatBankObjects == nullptr || bankRow < 0 || bankRow >= kMaxBanks) return nullptr;
  return ptrVtlBatBankObjects + bankRow;
}

AnalogProperties* RemainingRuntimeProperty(int bankRow) {
  if (ptrVtlBatBankRemainingRuntimeAP == nullptr || bankRow < 0 || bankRow >= kMaxBanks) return nullptr;
  return ptrVtlBatBankRemainingRuntimeAP + bankRow;
}

uint16_t FindBank(int bank) {
  // The range is checked before the cast: bank 65537 would otherwise shrink to 1 and find the
  // wrong row.
  if (bank <= 0 || bank > 0xFFFF) return kNoRow;
  const uint16_t key[1] = {static_cast<uint16_t>(bank)};
  return EntityFind(ptrVtlBatBankIndex, key);
}

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// A start stored before a restart of the monotonic clock lies in its future.
void ClearStaleDischargeStart(VtlBatBankDefinations* record) {
  // A stored start of 5000 with the clock now at 100 becomes 0; a start equal to or below the
  // clock is kept.
  if (record->uiVtlBatBankDischargeStartTime > get_sec()) record->uiVtlBatBankDischargeStartTime = 0;
}

// The file was rejected: keep it as evidence in the numbered backups, then
// give the bank its defaults and a good file.
void ReplaceRejectedBankFile(int bank, const std::string& path) {
  // Has to run before WriteBankFile, which puts a new file at the same path.
  DeleteFile(path.c_str());
  if (VtlBatBankDefinations* record = BankRecord(FindBank(bank)))
    memset(record, 0, kVtlBatBankStoredBytes);  // without its marker the creator writes every default
  CreateBank(static_cast<uint16_t>(bank));
  WriteBankFile(bank);
}

}  // namespace

std::string BankFilePath(int bank) {
  char name[64];
  snprintf(name, sizeof name, "%s/bank%d.d", kDataDirectory, bank);
  return DevicePath(name);
}

// The analog entry points at the start of the property array; the bank row given to the property
// functions tells the banks apart. The check codes are computed last, over the filled lists.
int InitBankPropertyLists() {
  InitPropertyList(&bankAnalogList);
  InitPropertyList(&bankDiscreteList);
  PropertyEntry& entry = bankAnalogList.entry[0];
  entry.propertyPointer = ptrVtlBatBankRemainingRuntimeAP;
  entry.objectId = 1;
  strncpy(entry.label, "BankRemainingRuntimeAP", sizeof entry.label - 1);
  bankAnalogList.checkCode = AddCheckCode(&bankAnalogList, bankAnalogList.length);
  bankDiscreteList.checkCode = AddCheckCode(&bankDiscreteList, bankDiscreteList.length);
  return 0;
}

void InitBankDatabase() {
  // Built once per process; again only if the property array was attached anew.
  if (initialized == kBankDatabaseInitialized &&
      bankAnalogList.entry[0].propertyPointer == ptrVtlBatBankRemainingRuntimeAP)
    return;
  if (InitBankPropertyLists() == 0) initialized = kBankDatabaseInitialized;
}

int DoesBankFileExist(int bank) {
  // When files count as present the disk is not looked at, so WriteAllBankFiles saves only banks
  // with pending changes.
  if (DataFilesCountAsPresent()) return 1;
  return FileExists(BankFilePath(bank)) ? 1 : 0;
}

// Returns the number of reasons to save, 0 to 2: one for the record, one for its alarm settings.
// It may also change the bank: a pending counter on a record without its marker leads to
// CreateBank instead of a reason.
int IsBankUpdateRequired(int bank, int bankRow) {
  VtlBatBankDefinations* record = BankRecord(bankRow);
  if (bankRow == kNoRow || record == nullptr) return 0;
  int reasons = 0;
  if (ReadUpdateCounter(record->usVtlBatBankUpdateRequired) != 0) {
    if (record->usVtlBatBankInitialized == kVtlBatBankMarker) ++reasons;
    else CreateBank(static_cast<uint16_t>(bank));
  }
  // A change of the alarm settings alone is saved as well.
  const AnalogProperties* property = RemainingRuntimeProperty(bankRow);
  if (property != nullptr && ReadUpdateCounter(property->usUpdateRequired) != 0) ++reasons;
  return reasons;
}

int WriteBankData(DataFileWriter* file, int bank, int bankRow) {
  VtlBatBankDefinations* record = BankRecord(bankRow);
  if (file == nullptr || record == nullptr) return HandleError(-1, "Header Write", "", kWriteDataFunction);
  // The counter lies behind the stored part; it is cleared once the file is committed.
  file->ClaimCounter(&record->usVtlBatBankUpdateRequired);
  file->AddObject(FileObjectType::fot_bank, kBankObjectVersion, static_cast<uint32_t>(bank), kBankObjectName,
                  record, kVtlBatBankStoredBytes);
  return 0;
}

// Adds the objects to a writer that learns the path only at the commit. If a part fails, the
// commit is skipped and the present file stays as it is.
int WriteBankFile(int bank) {
  const char* function = "WriteBankFile()";
  const uint16_t bankRow = FindBank(bank);
  if (bankRow == kNoRow || BankRecord(bankRow) == nullptr) return -1;
  InitBankDatabase();
  DataFileWriter file;
  file.SetSegment(1, SegmentType::it_bank, 1, 1, 0);
  file.Header().segmentTwo.length = 0;  // its other fields keep their initial values
  int result = WriteBankData(&file, bank, bankRow);
  if (WriteAnalogPropertyObjects(&file, &file.Header().segmentOne, &bankAnalogList, bankRow) != 0) result = -1;
  if (result == 0) result = file.CommitAndClearCounters(BankFilePath(bank).c_str(), kBankFileMode);
  ConsolePrintf("%s END   result %d, bank %d, bankRow %d\n\r", function, result, bank, bankRow);
  return result;
}

// The header checks do not stop at the first mismatch, so each one is reported, and result stays
// -1 once set. The caller then rejects the whole file.
int ReadBankData(DataFileCursor* file, int bank, int bankRow) {
  VtlBatBankDefinations* record = BankRecord(bankRow);
  if (file == nullptr || record == nullptr) return -1;
  int result = 0;
  if (file->Remaining() < sizeof(ObjectHeader)) {
    HandleError(kShortRead, "Header Read", "", kReadFunction);
    result = -1;
  } else {
    ObjectHeader header{};
    const bool verified = file->ReadObjectHeader(&header) == 0;
    if (!verified) {
      HandleError(-1, "Header checkCode", "", kReadFunction);
      result = -1;
    }
    if (header.objectType != FileObjectType::fot_bank) {
      HandleError(-1, "Header objectType", "", kReadFunction);
      result = -1;
    }
    if (header.objectId != static_cast<uint32_t>(bank)) {
      HandleError(-1, "Header objectId", "", kReadFunction);
      result = -1;
    }
    // After a failed check code nothing in the header can be trusted, its
    // length least of all: the object fails without touching the record.
    if (verified) {
      alignas(VtlBatBankDefinations) uint8_t stored[kVtlBatBankStoredBytes];
      // Starting from the record's present bytes means that whatever ReadRecord leaves unwritten
      // keeps its current value. The record itself is untouched until the read and the marker have
      // passed.
      memcpy(stored, record, sizeof stored);
      const long copied = file->ReadRecord(header, stored, sizeof stored);
      uint16_t marker;
      // The marker is taken from the first two bytes of the stored part, so that field has to stay
      // at the front of the record.
      memcpy(&marker, stored, sizeof marker);
      if (copied < 0) {
        HandleError(kShortRead, "Data Read", "", kReadFunction);
        result = -1;
      } else if (marker != kVtlBatBankMarker) {
        HandleError(-1, "Bank Data", "Uninitialized data", kReadFunction);
        result = -1;
      } else {
        memcpy(record, stored, sizeof stored);
        ClearStaleDischargeStart(record);
      }
    }
  }
  SetUpdateCounter(record->usVtlBatBankUpdateRequired, 0);
  return result;
}

int RestoreBankFile(std::span<const uint8_t> bytes, int bank, int bankRow, const char* path) {
  DataFileCursor file(bytes);
  DataFileHeader header{};
  if (file.Remaining() < sizeof header) return HandleError(kShortRead, "Header Read", path, kReadFunction);
  if (file.ReadHeader(&header, 1u) != 0) return HandleError(-1, "Header Error Check", path, kReadFunction);
  // Each step moves the same cursor, so the order must match the one in which WriteBankFile adds
  // the objects.
  if (ReadBankData(&file, bank, bankRow) != 0) return -1;
  if (ReadAnalogPropertyObjects(&file, &header.segmentOne, &bankAnalogList, bankRow) != 0) return -1;
  return ReadDiscretePropertyObjects(&file, &header.segmentOne, &bankDiscreteList, bankRow);
}

// Returns 0 when the file was loaded or the bank holds unsaved changes, and nonzero when the file
// was missing or rejected or no row could be had. After a missing or rejected file the bank still
// runs on its defaults.
int ReadBankFile(int bank) {
  InitBankDatabase();
  const uint16_t existing = FindBank(bank);
  if (const VtlBatBankDefinations* record = BankRecord(existing))
    if (ReadUpdateCounter(record->usVtlBatBankUpdateRequired) != 0) return 0;  // holds unsaved changes

  const std::string path = BankFilePath(bank);
  if (!FileExists(path)) {
    CreateBank(static_cast<uint16_t>(bank));
    WriteBankFile(bank);
    return -1;
  }
  // The bank exists whatever its file holds: a bad file gives way to the defaults.
  const uint16_t bankRow = CreateBank(static_cast<uint16_t>(bank));
  if (bankRow == kNoRow) return HandleError(-1, "Create", path.c_str(), kReadFunction);
  std::vector<uint8_t> bytes;
  int result = ReadWholeFile(path.c_str(), &bytes, 0);
  if (result == 0) result = RestoreBankFile(bytes, bank, bankRow, path.c_str());
  if (result != 0) ReplaceRejectedBankFile(bank, path);
  return result;
}

void ReadAllBankFiles() {
  InitDataFileAccess(0);
  InitBankDatabase();
  for (int bank = 1; bank <= kMaxBankNumber; ++bank) ReadBankFile(bank);
}

void WriteAllBankFiles() {
  for (int bank = 1; bank <= kMaxBankNumber; ++bank) {
    const int required = IsBankUpdateRequired(bank, FindBank(bank));
    // A bank without pending changes is still written when its file is missing.
    if (required == 0 && DoesBankFileExist(bank) != 0) continue;
    WriteBankFile(bank);
    ++writeCount;
    ConsolePrintf("WriteAllBankFiles() Update bank %d file, total updates %u\n\r", bank, writeCount);
  }
}

uint32_t BankFileWriteCount() { return writeCount; }
