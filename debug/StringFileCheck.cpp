// The data-file check of a battery string (debug console key F).
//
// Every object is read into a record of its own size at most: an object
// whose length the file gives as longer than its record fails its check,
// and its bytes are passed over so the objects behind it stay in step.
#include "StringFileCheck.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "BatteryObjects.h"
#include "Console.h"
#include "DataFile.h"
#include "DataFileObjects.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "StringFiles.h"
#include "StringObjects.h"
#include "UpdateCounter.h"

namespace {

constexpr uint32_t kAnalogObjectVersion = 1;
constexpr uint32_t kDiscreteObjectVersion = 2;
constexpr uint32_t kJarObjectVersion = 2;
constexpr int kJarAnalogChecks = 3;

static_assert(sizeof(VtlBatStringDefinations) == 364);
static_assert(sizeof(AnalogProperties) == 84);
static_assert(sizeof(DiscreteProperties) == 232);
static_assert(sizeof(VtlBatJarDefinations) == 240);

// Bytes read; errno is that of the read, or 0 when the file simply ended.
size_t ReadBytes(FILE* file, void* destination, size_t count) {
  errno = 0;
  return std::fread(destination, 1, count, file);
}

// The error number of a read that fell short: end of file has none of its own.
int ReadError() { return errno != 0 ? errno : ENODATA; }

bool SkipBytes(FILE* file, uint32_t count) { return std::fseek(file, static_cast<long>(count), SEEK_CUR) == 0; }

// A check code over a structure's own length, read only when that length
// lies inside the structure.
int VerifyWithin(const void* block, uint32_t length, size_t size, int32_t code, const char* function) {
  if (length > size) {
    HandleError(-1, "Check Code Verify", "Length out of range", function);
    return -1;
  }
  return VerifyCheckCode(block, length, code);
}

void PrintErrorText(int error) { ConsolePrintf("                  %s\n\r", std::strerror(error)); }

void PrintBadType(const char* function, const ObjectHeader& header, const char* expected) {
  const std::string_view type = DecodeObjectType(&header);
  ConsolePrintf("%s ObjectType header '%.*s', expected '%s'\n\r", function, static_cast<int>(type.size()), type.data(),
                expected);
}

// Reads an object header: true when read whole, its length field agreeing
// with what was read (a verification over that length stays inside it).
bool ReadObjectHeader(FILE* file, ObjectHeader* header) {
  *header = ObjectHeader{};
  const size_t count = ReadBytes(file, header, sizeof *header);
  return count == sizeof *header && header->length == count;
}

uint16_t FindOrCreateJar(uint16_t string, uint16_t jar) {
  const uint16_t key[3] = {string, jar, 0};
  const uint16_t row = EntityFind(ptrVtlBatBatteryIndex, key);
  if (row < kMaxJars) return row;
  return CreateBattery(string, jar, 0);
}

// Steps 3 to 10 of the check, on the open file.
int CheckOpenStringFile(FILE* file, uint16_t string) {
  const char* function = "CheckStringFile()";
  DataFileHeader header{};
  if (ReadBytes(file, &header, sizeof header) < sizeof header) {
    HandleError(ReadError(), "String File Read", nullptr, function);
    return -1;
  }
  DisplayFileHeader(&header);
  int result = 0;
  if (VerifyWithin(&header.segmentOne, header.segmentOne.length, sizeof(SegmentSpec), header.segmentOne.checkCode,
                   function) != 0)
    result = -1;
  if (VerifyWithin(&header.segmentTwo, header.segmentTwo.length, sizeof(SegmentSpec), header.segmentTwo.checkCode,
                   function) != 0)
    result = -1;
  if (VerifyWithin(&header, header.length, sizeof header, header.checkCode, function) != 0) result = -1;
  if (result != 0) return result;

  if (CheckStringData(file, string) != 0) return -1;

  ConsolePrintf("%s Check %d analog property objects\n\r", function, header.segmentOne.analogObjects);
  for (int i = 0; i < header.segmentOne.analogObjects; ++i)
    if (CheckAnalogProperty(file) != 0) result = -1;
  if (result != 0) return result;

  ConsolePrintf("%s Check %d discrete property objects\n\r", function, header.segmentOne.discreteObjects);
  for (int i = 0; i < header.segmentOne.discreteObjects; ++i)
    if (CheckDiscreteProperty(file) != 0) return -1;

  const uint16_t key[3] = {string, 0, 0};
  const uint16_t stringRow = EntityFind(ptrVtlBatStringIndex, key);
  if (stringRow >= kMaxStrings) {
    // Without the string's record the number of jars is unknown.
    ConsolePrintf("%s ERROR - String %u not in the store?\n\r", function, static_cast<unsigned>(string));
    return -1;
  }
  uint16_t jars = ptrVtlBatStringObjects[stringRow].usVtlBatStringJars;
  if (jars > kMaxJarsPerString) jars = kMaxJarsPerString;
  ConsolePrintf("\n\rCheckStringFile() jars in this string %d ,result %d\n\r", jars, result);
  // A pass here tells of the headers only: the technician must not take it
  // for a check of the jars' readings and settings.
  if (jars > 0)
    ConsolePrintf("CheckStringFile() Note - only the headers of jar objects carry check codes: the data bytes of "
                  "the %d jar records are not verified by the file format\n\r",
                  jars);

  for (uint16_t jar = 1; jar <= jars; ++jar) {
    const uint16_t row = FindOrCreateJar(string, jar);
    if (row >= kMaxJars) {
      ConsolePrintf("CheckStringFile() ERROR - Cannot Create jar?\n\r");
      return -1;
    }
    if (CheckjarData(file, jar, row) != 0) return -1;
    for (int i = 0; i < kJarAnalogChecks && jarAnalogList.entry[i].propertyPointer != nullptr; ++i) {
      if (CheckAnalogProperty(file) != 0) {
        result = -1;
        break;
      }
    }
    if (result != 0) return result;
    if (jarDiscreteList.entry[0].propertyPointer != nullptr && CheckDiscreteProperty(file) != 0) result = -1;
    ConsolePrintf("CheckStringFile() string %u, jar %u, result %d\n\r", static_cast<unsigned>(string),
                  static_cast<unsigned>(jar), result);
  }
  return result;
}

}  // namespace

int CheckStringFile(uint16_t string) {
  ConsolePrintf("\n\rCheckStringFile() START string %u\n\r", static_cast<unsigned>(string));
  InitDataFileAccess(1);
  const std::string path = StringFilePath(string);
  FILE* file = OpenFile(path.c_str(), "rb", 1);
  // A string without a file has nothing to check.
  const int result = file != nullptr ? CheckOpenStringFile(file, string) : 0;
  CloseFile(path.c_str(), file);
  ConsolePrintf("CheckStringFile() END   result %d\n\r", result);
  return result;
}

int CheckStringData(FILE* file, uint16_t string) {
  if (file == nullptr) return -1;
  ConsolePrintf("CheckStringData() START string %u, file %p\n\r", static_cast<unsigned>(string),
                static_cast<void*>(file));
  int result = 0;
  ObjectHeader header{};
  const size_t count = ReadBytes(file, &header, sizeof header);
  if (count < sizeof header) {
    const int error = ReadError();
    ConsolePrintf("CheckStringData() ERROR - String Data Header Read Failed, %u\n\r", static_cast<unsigned>(count));
    PrintErrorText(error);
    result = -1;
  } else {
    DisplayObjectHeader(&header);
    VtlBatStringDefinations scratch;
    if (header.objectLength > sizeof scratch) {
      ConsolePrintf("CheckStringData() ERROR - String Data Too Long, %u\n\r", header.objectLength);
      result = -1;
    } else if (ReadBytes(file, &scratch, header.objectLength) < header.objectLength) {
      const int error = ReadError();
      ConsolePrintf("CheckStringFile() ERROR - String Data Read Failed\n\r");
      PrintErrorText(error);
      result = -1;
    }
  }
  ConsolePrintf("CheckStringData() END   result %d\n\r", result);
  return result;
}

int CheckAnalogProperty(FILE* file) {
  const char* function = "CheckAnalogProperty()";
  const char* operation = "Analog Property Header Read";
  if (file == nullptr) return -1;
  ConsolePrintf("%s START \n\r", function);
  int result = -1;
  ObjectHeader header;
  if (!ReadObjectHeader(file, &header)) {
    HandleError(ReadError(), operation, nullptr, function);
  } else if (header.objectVersion != kAnalogObjectVersion) {
    HandleError(-1, operation, "Old Version", function);
  } else if (header.objectType != FileObjectType::analogData) {
    HandleError(-1, operation, "Bad Object Type", function);
    PrintBadType(function, header, "analogData");
  } else {
    DisplayObjectHeader(&header);
    const int code = VerifyCheckCode(&header, header.length, header.checkCode);
    AnalogProperties scratch;
    if (header.objectLength > sizeof scratch) {
      HandleError(-1, operation, "Object Too Long", function);
      SkipBytes(file, header.objectLength);
    } else if (ReadBytes(file, &scratch, header.objectLength) < header.objectLength) {
      HandleError(ReadError(), operation, nullptr, function);
    } else {
      result = code == 0 ? 0 : -1;
    }
  }
  ConsolePrintf("%s END   result %u\n\r", function, static_cast<unsigned>(result));
  return result;
}

int CheckDiscreteProperty(FILE* file) {
  const char* function = "CheckDiscreteProperty()";
  const char* operation = "Discrete Property Header Read";
  if (file == nullptr) return -1;
  ConsolePrintf("\n\r%s START \n\r", function);
  int result = -1;
  ObjectHeader header;
  if (!ReadObjectHeader(file, &header)) {
    HandleError(ReadError(), operation, nullptr, function);
    DisplayObjectHeader(&header);
  } else {
    DisplayObjectHeader(&header);
    DiscreteProperties scratch;
    if (header.objectVersion != kDiscreteObjectVersion) {
      ConsolePrintf("%s ERROR - Old Version?\n\r", function);
    } else if (header.objectType != FileObjectType::discreteData) {
      HandleError(-1, operation, "Bad Object Type", function);
      PrintBadType(function, header, "discreteData");
    } else if (VerifyCheckCode(&header, header.length, header.checkCode) != 0) {
      // reported by the verification
    } else if (header.objectLength == 0 || header.objectLength > sizeof scratch) {
      // nothing is read
    } else if (ReadBytes(file, &scratch, header.objectLength) < header.objectLength) {
      HandleError(ReadError(), "Discrete Property Read", nullptr, function);
    } else {
      result = 0;
    }
  }
  ConsolePrintf("%s END   result %d\n\r", function, result);
  return result;
}

int CheckjarData(FILE* file, uint16_t jar, uint16_t row) {
  const char* function = "CheckjarData()";
  if (file == nullptr || row >= kMaxJars) return -1;
  int result = 0;
  ObjectHeader header;
  if (!ReadObjectHeader(file, &header)) {
    ConsolePrintf("%s ERROR - Jar Data Header Failed\n\r", function);
    result = -1;
  }
  if (header.objectVersion != kJarObjectVersion) {
    ConsolePrintf("%s ERROR - Old Version?\n\r", function);
    result = -1;
  }
  if (VerifyWithin(&header, header.length, sizeof header, header.checkCode, function) != 0) result = -1;
  VtlBatJarDefinations& record = ptrVtlBatBatteryObjects[row];
  if (result != 0) return result;

  VtlBatJarDefinations stored;
  if (header.objectLength > sizeof stored) {
    ConsolePrintf("%s ERROR - Jar Data Too Long, %u\n\r", function, header.objectLength);
    SkipBytes(file, header.objectLength);
    return -1;
  }
  // Read aside first: a short read leaves the store's record whole.
  std::memcpy(&stored, &record, sizeof stored);
  if (ReadBytes(file, &stored, header.objectLength) < header.objectLength) {
    ConsolePrintf("%s ERROR - Jar Data Read\n\r", function);
    return -1;
  }
  const uint16_t unsaved = ReadUpdateCounter(record.usVtlBatJarUpdateRequired);
  if (unsaved != 0) {
    // The store holds a change the file does not have yet: loading the file
    // would lose it, and clearing the counter would keep it from being saved.
    stored.usVtlBatJarUpdateRequired = unsaved;
    const bool same = std::memcmp(&stored, &record, sizeof stored) == 0;
    ConsolePrintf("%s jar %u, row %u has unsaved changes (update counter %u): kept, the file's record %s\n\r",
                  function, static_cast<unsigned>(jar), static_cast<unsigned>(row), static_cast<unsigned>(unsaved),
                  same ? "is the same" : "differs");
    return 0;
  }
  std::memcpy(&record, &stored, header.objectLength);
  SetUpdateCounter(record.usVtlBatJarUpdateRequired, 0);
  return 0;
}
