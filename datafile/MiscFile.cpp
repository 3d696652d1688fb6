// miscData.d: the nonvolatile settings record, the site record with its
// alarm properties, and the controller's own entity (entity 1).
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "DataFileObjects.h"
#include "Console.h"
#include "DevicePath.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "StringFiles.h"

namespace {

constexpr uint16_t kControllerEntity = 1;

// Builds the whole file. 0, or -1 after the report of the object that failed.
int BuildMiscDataFile(DataFileWriter* file, uint16_t entityRow) {
  const char* function = "WriteMiscDataFile()";
  file->SetSegment(1, SegmentType::it_miscData, 2, 1, 2);
  file->SetSegment(2, SegmentType::it_entity, 2, 0, 2);
  for (int n = 3; n <= 6; ++n) file->ClearSegment(n);
  const SegmentSpec& one = file->Header().segmentOne;
  const SegmentSpec& two = file->Header().segmentTwo;
  if (WriteNonvolatileData(file) != 0) return HandleError(-1, "Write Nonvolatile Data", "", function);
  if (WriteSiteData(file) != 0) return HandleError(-1, "Write Site Data", "", function);
  if (WriteAnalogPropertyObjects(file, &one, &siteAnalogList, 0) != 0)
    return HandleError(-1, "Write Analog Property", "", function);
  if (WriteDiscretePropertyObjects(file, &one, &siteDiscreteList, 0) != 0)
    return HandleError(-1, "Write Discrete Property", "", function);
  if (WriteEntityData(file, kControllerEntity, entityRow) != 0)
    return HandleError(-1, "Write Entity Data", "", function);
  if (WriteDiscretePropertyObjects(file, &two, &entityDiscreteList, entityRow) != 0)
    return HandleError(-1, "Write Discrete Property", "entity", function);
  return 0;
}

uint16_t ControllerEntityRow(bool add) {
  if (ptrEntPhysicalTableIndex == nullptr) return kNoRow;
  const uint16_t key[3] = {kControllerEntity, 0, 0};
  uint16_t row = add ? EntityAdd(ptrEntPhysicalTableIndex, key, RowStatus::active)
                     : EntityFind(ptrEntPhysicalTableIndex, key);
  return row < kMaxEntities ? row : kNoRow;
}

}  // namespace

std::string MiscDataFilePath() { return DevicePath(kDataDirectory) + "/miscData.d"; }

int WriteMiscDataFile() {
  const char* function = "WriteMiscDataFile()";
  InitDataFileAccess(0);
  int result = -1;
  const uint16_t row = ControllerEntityRow(false);
  if (row == kNoRow) {
    char detail[32];
    snprintf(detail, sizeof detail, "entityID %d", kControllerEntity);
    HandleError(-1, "Entity Find", detail, function);
  } else {
    // Any program raises this request; what arrives while the file is built
    // is saved by the next pass.
    uint32_t* request = ptrCommonVolatileMemory ? &ptrCommonVolatileMemory->writeNonvolatileDataFile : nullptr;
    const uint32_t seen = request ? ReadUpdateCounter(*request) : 0;
    DataFileWriter file;
    if (BuildMiscDataFile(&file, row) == 0) {
      const std::string path = MiscDataFilePath();
      // A temporary file left by a crash keeps the mode it was made with.
      unlink(CommitTemporaryName(path.c_str()).c_str());
      if (file.CommitAndClearCounters(path.c_str(), kMiscDataFileMode) == 0) {
        result = 0;
        if (request) ClearUpdateCounter(*request, seen);
      }
    }
  }
  if (result != 0) HandleError(-1, "Write Misc Data File", "", function);
  return result;
}

int ReadMiscDataBytes(std::span<const uint8_t> bytes) {
  const char* function = "ReadMiscDataFile()";
  const uint16_t row = ControllerEntityRow(false);
  if (bytes.size() < sizeof(DataFileHeader)) {
    HandleError(ENODATA, "Header Read", "", function);
    return kFileRejected;
  }
  DataFileCursor file(bytes);
  DataFileHeader header;
  if (file.ReadHeader(&header, 0x3) != 0) {
    HandleError(-1, "Header checkCode", "", function);
    return kFileRejected;
  }
  // The first failing object ends the reading; it has reported itself.
  if (ReadNonvolatileData(&file) != 0 || ReadSiteData(&file) != 0 ||
      ReadAnalogPropertyObjects(&file, &header.segmentOne, &siteAnalogList, 0) != 0 ||
      ReadDiscretePropertyObjects(&file, &header.segmentOne, &siteDiscreteList, 0) != 0 ||
      ReadEntityData(&file, kControllerEntity, row == kNoRow ? -1 : row) != 0 ||
      ReadDiscretePropertyObjects(&file, &header.segmentTwo, &entityDiscreteList, row == kNoRow ? -1 : row) != 0)
    return kFileRejected;
  return kFileRead;
}

int ReadMiscDataFile() {
  const char* function = "ReadMiscDataFile()";
  InitDataFileAccess(0);
  ConsolePrintf("%s InitDataFileAccess sucessfull\n\r", function);
  if (ControllerEntityRow(true) == kNoRow) {
    char detail[32];
    snprintf(detail, sizeof detail, "entityID %d", kControllerEntity);
    HandleError(-1, "Entity Find", detail, function);
  }
  // A rejected file is replaced by the defaults (gn5main): it is retired first.
  return stringfiles::ReadDataFile(MiscDataFilePath(), 0, ReadMiscDataBytes);
}
