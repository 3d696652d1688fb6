// vstringA.d to vstringC.d (combined virtual strings) and vstring<id>.d
// (split substrings): one virtual string with its alarm properties.
#include <cerrno>
#include <cstdio>

#include "DataFileObjects.h"
#include "Console.h"
#include "DevicePath.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "StringFiles.h"
#include "VirtualStrings.h"

namespace {

// Identifiers below kFirstSplitVirtualStringID are character codes: 65 is 'A', which gives
// vstringA.d and table key 65 - 64 = 1. From there up an identifier is the parent string times 100
// plus the substring number, so 702 is substring 2 of string 7.
bool Combined(uint16_t entityID) { return entityID < kFirstSplitVirtualStringID; }

// The virtual-string table keys the combined strings 1 to 3, substrings by their identifier.
uint16_t TableKey(uint16_t entityID) { return Combined(entityID) ? static_cast<uint16_t>(entityID - 64) : entityID; }

// Takes a table key, not an entity identifier, and leaves the check of the table pointers to its
// callers. A result at or past the table's capacity becomes kNoRow, so one comparison is enough
// afterwards.
uint16_t FindVirtualStringRow(uint16_t key) {
  const uint16_t entity[3] = {key, 0, 0};
  uint16_t row = EntityFind(ptrVtlBatVirtualStringIndex, entity);
  return row < kMaxVirtualStrings ? row : kNoRow;
}

}  // namespace

std::string VirtualStringFilePath(uint16_t entityID) {
  char path[160];
  const std::string folder = DevicePath(kDataDirectory);
  // The same number is printed as a character or as digits: 66 gives vstringB.d, 701 gives
  // vstring701.d.
  if (Combined(entityID))
    snprintf(path, sizeof path, "%s/vstring%c.d", folder.c_str(), static_cast<char>(entityID));
  else
    snprintf(path, sizeof path, "%s/vstring%u.d", folder.c_str(), static_cast<unsigned>(entityID));
  return path;
}

// Answers -1 without a report when the tables are not attached or the string has no row; only a
// failed object or commit is reported.
int WriteVirtualStringFile(uint16_t entityID) {
  const char* function = "WriteVirtualStringFile()";
  InitDataFileAccess(0);
  if (ptrVtlBatVirtualStringIndex == nullptr || ptrVtlBatVirtualStringObjects == nullptr) return -1;
  // TableKey subtracts 64, so 64 would become key 0 and 63 would wrap to 65535.
  if (Combined(entityID) && entityID <= 64) return -1;
  const uint16_t row = FindVirtualStringRow(TableKey(entityID));
  if (row == kNoRow) return -1;

  DataFileWriter file;
  // Only segment 1 is used, which is why the reader asks ReadHeader for 0x1 where the physical
  // string file, with two segments, asks for 0x3.
  file.SetSegment(1, SegmentType::it_vstring, 1, 5, 4);
  for (int n = 2; n <= 6; ++n) file.ClearSegment(n);
  const SegmentSpec& one = file.Header().segmentOne;
  int result = 0;
  // The order is the file's layout and must match the reader's: data, analog, discrete. A failure
  // is remembered while the remaining objects are still tried.
  if (WriteVirtualStringData(&file, entityID, row) != 0) result = -1;
  if (WriteAnalogPropertyObjects(&file, &one, &vstringAnalogList, row) != 0) result = -1;
  if (WriteDiscretePropertyObjects(&file, &one, &vstringDiscreteList, row) != 0) result = -1;
  char detail[32];
  snprintf(detail, sizeof detail, "entity ID %u", static_cast<unsigned>(entityID));
  // A file short of an object would be rejected at start-up: the old file
  // and the counters stay, so the next pass tries again.
  if (result != 0 || file.CommitAndClearCounters(VirtualStringFilePath(entityID).c_str(), kStringDataFileMode) != 0) {
    HandleError(-1, "Write Virtual String File", detail, function);
    return -1;
  }
  return 0;
}

// The result decides the file's fate in ReadDataFile: a rejected file is moved out of the way, a
// refused one stays.
int ReadVirtualStringFileBytes(uint16_t entityID, std::span<const uint8_t> bytes) {
  const char* function = "ReadVirtualStringFile()";
  if (bytes.size() < sizeof(DataFileHeader)) {
    char detail[32];
    snprintf(detail, sizeof detail, "entity ID %u", static_cast<unsigned>(entityID));
    HandleError(ENODATA, "Virtual String File Read", detail, function);
    return kFileRejected;
  }
  DataFileCursor file(bytes);
  DataFileHeader header;
  if (file.ReadHeader(&header, 0x1) != 0) return kFileRejected;

  // The identifier itself is looked up, so the combined strings (keys 1 to
  // 3) are always made again, which finds them when they exist.
  uint16_t row = FindVirtualStringRow(entityID);
  if (row == kNoRow) row = CreateVirtualString(entityID);
  if (row >= kMaxVirtualStrings) {
    ConsolePrintf("%s ERROR - Cannot Create Virtual String?\n\r", function);
    // Having no row to load into is no fault of the file, so it is refused and stays for a later
    // attempt.
    return kFileRefused;
  }
  // Stops at the first object that fails; a row created above is not taken back.
  if (ReadVirtualStringData(&file, entityID, row) != 0 ||
      ReadAnalogPropertyObjects(&file, &header.segmentOne, &vstringAnalogList, row) != 0 ||
      ReadDiscretePropertyObjects(&file, &header.segmentOne, &vstringDiscreteList, row) != 0)
    return kFileRejected;

  if (Combined(entityID)) {
    InitializeVirtualString(row, entityID, 0, 0, 0, 0);
  } else {
    // For 702 the parent is 702 / 100 = 7 and the substring 702 % 100 = 2. A parent without a row
    // gives 0 jars per substring, so the physical string has to be in its table first.
    const uint16_t parent = entityID / 100;
    const uint16_t key[3] = {parent, 0, 0};
    const uint16_t parentRow = EntityFind(ptrVtlBatStringIndex, key);
    const uint16_t jarsPerSubstring =
        parentRow < kMaxStrings ? ptrVtlBatStringObjects[parentRow].ucVtlBatStringJarsPerSubString : 0;
    InitializeVirtualString(row, entityID, 1, parent, entityID % 100, jarsPerSubstring);
  }
  return kFileRead;
}

// The physical string tables are required as well, because a substring takes its jar count from
// its parent.
int ReadVirtualStringFile(uint16_t entityID) {
  InitDataFileAccess(0);
  if (ptrVtlBatVirtualStringIndex == nullptr || ptrVtlBatVirtualStringObjects == nullptr ||
      ptrVtlBatStringIndex == nullptr || ptrVtlBatStringObjects == nullptr)
    return -1;
  return stringfiles::ReadDataFile(VirtualStringFilePath(entityID), 1, [entityID](std::span<const uint8_t> bytes) {
    return ReadVirtualStringFileBytes(entityID, bytes);
  });
}
