// string%d.d: one physical string with its alarm properties, then each of
// its jars with theirs. A jar object is placed on the jar its identifier
// names, so a jar missing from the table leaves a gap, never a shift.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DataFileObjects.h"
#include "Console.h"
#include "DevicePath.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "StringFiles.h"
#include "StringObjects.h"

namespace {

uint16_t FindStringRow(uint16_t string) {
  if (ptrVtlBatStringIndex == nullptr || ptrVtlBatStringObjects == nullptr) return kNoRow;
  const uint16_t key[3] = {string, 0, 0};
  uint16_t row = EntityFind(ptrVtlBatStringIndex, key);
  return row < kMaxStrings ? row : kNoRow;
}

uint16_t FindJarRow(uint16_t string, uint16_t jar) {
  if (ptrVtlBatBatteryIndex == nullptr || ptrVtlBatBatteryObjects == nullptr) return kNoRow;
  const uint16_t key[3] = {string, jar, 0};
  uint16_t row = EntityFind(ptrVtlBatBatteryIndex, key);
  return row < kMaxJars ? row : kNoRow;
}

// The object header at the cursor, if one is there whole and verifies;
// reports nothing (the object's reader reports what is wrong with it).
bool PeekObjectHeader(std::span<const uint8_t> bytes, const DataFileCursor& file, ObjectHeader* header) {
  if (file.Remaining() < sizeof(ObjectHeader)) return false;
  memcpy(header, bytes.data() + file.Position(), sizeof *header);
  return header->length == sizeof(ObjectHeader) && AddCheckCode(header, sizeof *header) == header->checkCode;
}

// Reports an object header that cannot be read where one is expected.
void ReportBadObjectHeader(DataFileCursor* file, const char* operation, uint16_t string) {
  ObjectHeader header{};
  file->ReadObjectHeader(&header);  // shows a check code failure
  char detail[32];
  snprintf(detail, sizeof detail, "String %u", static_cast<unsigned>(string));
  HandleError(ENODATA, operation, detail, "ReadStringFile()");
}

bool SegmentPresent(const SegmentSpec& segment) {
  return segment.length == sizeof(SegmentSpec) &&
         VerifyCheckCode(&segment, segment.length, segment.checkCode) == 0;
}

}  // namespace

std::string StringFilePath(uint16_t string) {
  char path[160];
  snprintf(path, sizeof path, "%s/string%u.d", DevicePath(kDataDirectory).c_str(), static_cast<unsigned>(string));
  return path;
}

int WriteStringFile(uint16_t string) {
  const char* function = "WriteStringFile()";
  const uint16_t row = FindStringRow(string);
  if (row == kNoRow) return -1;
  DataFileWriter file;
  file.SetSegment(1, SegmentType::it_string, 1, 5, 3);
  file.SetSegment(2, SegmentType::jar, 1, 3, 1);
  for (int n = 3; n <= 6; ++n) file.ClearSegment(n);
  const SegmentSpec& one = file.Header().segmentOne;
  const SegmentSpec& two = file.Header().segmentTwo;

  int result = 0;
  if (WriteStringData(&file, string, row) != 0) result = -1;
  if (WriteAnalogPropertyObjects(&file, &one, &stringAnalogList, row) != 0) result = -1;
  if (WriteDiscretePropertyObjects(&file, &one, &stringDiscreteList, row) != 0) result = -1;
  uint16_t jars = ptrVtlBatStringObjects[row].usVtlBatStringJars;
  if (jars > kMaxJarsPerString) jars = kMaxJarsPerString;
  for (uint16_t jar = 1; jar <= jars; ++jar) {
    const uint16_t jarRow = FindJarRow(string, jar);
    if (jarRow == kNoRow) continue;  // the jar's identifier keeps the others in place
    if (WriteJarData(&file, jar, jarRow) != 0) result = -1;
    if (WriteAnalogPropertyObjects(&file, &two, &jarAnalogList, jarRow) != 0) result = -1;
    if (WriteDiscretePropertyObjects(&file, &two, &jarDiscreteList, jarRow) != 0) result = -1;
  }

  char detail[32];
  snprintf(detail, sizeof detail, "String %u", static_cast<unsigned>(string));
  if (result != 0) {
    // A file short of an object would be rejected at start-up: keep the old
    // one, and the counters, so the next pass tries again.
    HandleError(-1, "Write String File", detail, function);
    return -1;
  }
  if (file.CommitAndClearCounters(StringFilePath(string).c_str(), kStringDataFileMode) != 0) {
    HandleError(-1, "Write String File", detail, function);
    return -1;
  }
  return 0;
}

int ReadStringFileBytes(uint16_t string, std::span<const uint8_t> bytes) {
  const char* function = "ReadStringFile()";
  if (bytes.size() < sizeof(DataFileHeader)) {
    char detail[32];
    snprintf(detail, sizeof detail, "String %u", static_cast<unsigned>(string));
    HandleError(ENODATA, "String File Read", detail, function);
    return kFileRejected;
  }
  DataFileCursor file(bytes);
  DataFileHeader header;
  if (file.ReadHeader(&header, 0x3) != 0) return kFileRejected;

  uint16_t row = FindStringRow(string);
  if (row == kNoRow) row = CreateString(string);
  if (row >= kMaxStrings) {
    ConsolePrintf("ReadStringFile() ERROR - Cannot Create String?\n\r");
    return kFileRefused;
  }
  if (ReadStringData(&file, string, row) != 0 ||
      ReadAnalogPropertyObjects(&file, &header.segmentOne, &stringAnalogList, row) != 0 ||
      ReadDiscretePropertyObjects(&file, &header.segmentOne, &stringDiscreteList, row) != 0)
    return kFileRejected;

  // The jars, each on the jar its object names, up to the end of the file or
  // the birth certificates.
  const bool certificates = SegmentPresent(header.segmentThree);
  ObjectHeader next;
  while (file.Remaining() > 0) {
    if (!PeekObjectHeader(bytes, file, &next)) {
      ReportBadObjectHeader(&file, "Jar Header Read", string);
      return kFileRejected;
    }
    if (certificates && next.objectType == FileObjectType::fot_jarBirthCertificate) break;
    if (next.objectType != FileObjectType::fot_jarData) {
      HandleError(-1, "Jar Data Header", "Bad Object Type", function);
      return kFileRejected;
    }
    if (next.objectId < 1 || next.objectId > kMaxJarsPerString) {
      HandleError(-1, "Jar Data Header", "Bad jar number", function);
      return kFileRejected;
    }
    const uint16_t jar = static_cast<uint16_t>(next.objectId);
    uint16_t jarRow = FindJarRow(string, jar);
    if (jarRow == kNoRow) jarRow = CreateBattery(string, jar, 0);
    if (jarRow >= kMaxJars) {
      // The string is restored in part and will be saved again: keep the file's evidence.
      ConsolePrintf("ReadStringFile() ERROR - Cannot Create jar?\n\r");
      return kFileRejected;
    }
    if (ReadJarData(&file, jar, jarRow, string) != 0 ||
        ReadAnalogPropertyObjects(&file, &header.segmentTwo, &jarAnalogList, jarRow) != 0 ||
        ReadDiscretePropertyObjects(&file, &header.segmentTwo, &jarDiscreteList, jarRow) != 0)
      return kFileRejected;
  }

  // Birth certificates, each on the jar it names; the first for a jar that
  // does not exist ends them.
  while (certificates && file.Remaining() > 0) {
    if (!PeekObjectHeader(bytes, file, &next)) {
      ReportBadObjectHeader(&file, "Birth Certificate Header Read", string);
      return kFileRejected;
    }
    if (next.objectId < 1 || next.objectId > kMaxJarsPerString) break;
    const uint16_t jar = static_cast<uint16_t>(next.objectId);
    const uint16_t jarRow = FindJarRow(string, jar);
    if (jarRow == kNoRow) break;
    if (ReadJarBirthCertificate(&file, jar, jarRow, string) != 0) return kFileRejected;
  }
  return kFileRead;
}

int ReadStringFile(uint16_t string) {
  return stringfiles::ReadDataFile(StringFilePath(string), 1, [string](std::span<const uint8_t> bytes) {
    return ReadStringFileBytes(string, bytes);
  });
}

int WriteStringDataFile(uint16_t string) {
  InitDataFileAccess(0);
  return WriteStringFile(string);
}

int ReadStringDataFile(uint16_t string) {
  InitDataFileAccess(0);
  return ReadStringFile(string);
}

int DeleteStringFile(uint16_t string) {
  const std::string path = StringFilePath(string);
  int result = DeleteFile(path.c_str());
  char line[kLogTextMax + 1];
  snprintf(line, sizeof line, "GN5main,Delete string %u, file '%s' result %d", static_cast<unsigned>(string),
           path.c_str(), result);
  LogDebug(line);
  return result;
}

namespace stringfiles {

int ReadDataFile(const std::string& path, int suppressMissing,
                 const std::function<int(std::span<const uint8_t>)>& read) {
  std::vector<uint8_t> bytes;
  if (ReadWholeFile(path.c_str(), &bytes, suppressMissing) != 0) return -1;
  const int result = read(bytes);
  // Kept in the numbered backups, so the evidence survives what replaces it.
  if (result == kFileRejected) DeleteFile(path.c_str());
  return result == kFileRead ? 0 : -1;
}

}  // namespace stringfiles
