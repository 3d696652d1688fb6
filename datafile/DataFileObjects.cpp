/*
 * Moves records between memory and the objects of a data file. One table, kKinds, describes each
 * record kind: version, sizes, marker, messages, and how old versions and the update counter are
 * treated. WriteRecordObject and ReadRecordObject work from a row of it, and the named functions
 * choose the row and the record. A save claims the update counters of the records it writes,
 * commits the file and only then clears them, so a failed save leaves them alone. Property records
 * are reached through lists that InitDataFileAccess builds from global pointers, which must be set
 * before it runs.
 */
#include "DataFileObjects.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

#include "Console.h"
#include "Logging.h"
#include "RemoteFiles.h"
#include "SharedSegments.h"
#include "Utilities.h"

// Holds kDataFileInitComplete once the property lists are built. InitDataFileAccess compares it
// with that constant, so another value counts as not initialized.
uint32_t DataFileInitComplete = 0;
// These lists keep copies of the array pointers, not the pointers' addresses. If an array is
// attached elsewhere later, its list is stale until InitDataFileAccess runs again with forceInit
// nonzero.
PropertyList siteAnalogList;
PropertyList siteDiscreteList;
PropertyList stringAnalogList;
PropertyList stringDiscreteList;
PropertyList vstringAnalogList;
PropertyList vstringDiscreteList;
PropertyList jarAnalogList;
PropertyList jarDiscreteList;
PropertyList entityDiscreteList;

namespace {

// A short record in a buffer has no system error of its own; this one says what happened.
constexpr int kShortRead = ENODATA;
// Size of the stack buffers through which records pass in both directions. KindsFit() rejects a
// table row with a larger record at compile time, so a bigger record needs this raised first.
constexpr size_t kLargestRecord = 1024;

// ------------------------------------------------------------------ hooks

// A restored alarm property starts nominal with nothing pending.
void ResetAnalogAlarm(uint8_t* stored) {
  // Works on the bytes read from the file, before they are copied to the live record, so the old
  // alarm state does not show there even briefly. The copy in and out avoids treating a byte
  // buffer as a structure.
  AnalogProperties record;
  memcpy(&record, stored, sizeof record);
  record.enumCurrentAlarmState = cas::casNominal;
  record.ePendingAlarmStatus = kPendingNone;
  record.lgAnalogAlarmDetectionTime = 0;
  memcpy(stored, &record, sizeof record);
}

void ResetDiscreteAlarm(uint8_t* stored) {
  // Besides the record's own alarm state, each entry of dvValues has a state and a pending status,
  // and these are reset too.
  DiscreteProperties record;
  memcpy(&record, stored, sizeof record);
  record.enumDiscreteAlarmState = DiscreteAlarmState::dasNominal;
  record.lgDiscreteAlarmDetectionTime = 0;
  for (ValidDiscreteValues& value : record.dvValues) {
    value.enumDiscreteAlarmState = DiscreteAlarmState::dasNominal;
    value.ePendingAlarmStatus = kPendingNone;
  }
  memcpy(stored, &record, sizeof record);
}

// ------------------------------------------------------------------ the table

constexpr RecordKind kKinds[] = {
    {   // nonvolatile
        .type = FileObjectType::nonvData, .currentVersion = 1, .storedLength = 468,
        .recordSize = sizeof(CommonNonvolatileMemory), .maxLength = 468, .copyFrom = 0,
        .markerOffset = 0, .markerBytes = 4, .marker = kCommonNonvolatileMemoryMarker,
        .markerRule = MarkerRule::reject, .oldVersion = OldVersionRule::notTested,
        .counterRule = CounterRule::none, .counterOffset = kNoField, .nameOffset = kNoField,
        .objectId = 1, .objectName = "NonvolatileData", .prepare = nullptr,
        .function = "ReadNonvolatileData()", .writeFunction = "WriteNonvolatileData()",
        .headerRead = nullptr,
        .headerReadPrinted = "ReadNonvolatileData() ERROR - Nonvolatile Data Header Read Failed, %u\n\r",
        .showHeaderOnBadRead = false, .lengthHeader = "Nonvolatile Data Header",
        .typeHeader = "Nonvolatile Data Header", .expectedTypeName = nullptr, .dataRead = nullptr,
        .dataReadDetail = "", .dataReadPrinted = "ReadNonvolatileData() ERROR - Nonvolatile Data Read Failed\n\r",
        .oldReadDetail = "", .oldVersionOp = nullptr, .oldLengthLine = nullptr,
        .uninitializedOp = "Nonvolatile Data", .uninitializedDetail = "Uninitialized data",
        .dumpUninitialized = false, .traced = true, .showOnFailure = false, .nullFileReported = false,
        .where = ObjectWhere::none,
    },
    {   // site
        .type = FileObjectType::siteData, .currentVersion = 1, .storedLength = kVtlBatAgentStoredBytes,
        .recordSize = sizeof(VtlBatAgentDefinations), .maxLength = 0, .copyFrom = 0,
        .markerOffset = 0, .markerBytes = 0, .marker = 0,
        .markerRule = MarkerRule::none, .oldVersion = OldVersionRule::notTested,
        .counterRule = CounterRule::clearAlways,
        .counterOffset = offsetof(VtlBatAgentDefinations, usVtlBatUpdateRequired), .nameOffset = kNoField,
        .objectId = 0, .objectName = "Site Data", .prepare = nullptr,
        .function = "ReadSiteData()", .writeFunction = "WriteSiteData()",
        .headerRead = "Read Site Data Header", .headerReadPrinted = nullptr, .showHeaderOnBadRead = false,
        .lengthHeader = nullptr, .typeHeader = nullptr, .expectedTypeName = nullptr,
        .dataRead = "Read Site Data", .dataReadDetail = "", .dataReadPrinted = nullptr,
        .oldReadDetail = "", .oldVersionOp = nullptr, .oldLengthLine = nullptr,
        .uninitializedOp = nullptr, .uninitializedDetail = nullptr,
        .dumpUninitialized = false, .traced = false, .showOnFailure = false, .nullFileReported = false,
        .where = ObjectWhere::none,
    },
    {   // entity data
        .type = FileObjectType::fot_entityData, .currentVersion = 1, .storedLength = kEntityPhyStoredBytes,
        .recordSize = sizeof(EntityPhyDefinations), .maxLength = kEntityPhyStoredBytes, .copyFrom = 0,
        .markerOffset = 0, .markerBytes = 2, .marker = kEntityPhysicalMarker,
        .markerRule = MarkerRule::keepRecord, .oldVersion = OldVersionRule::convert,
        .counterRule = CounterRule::clearOnRead,
        .counterOffset = offsetof(EntityPhyDefinations, usEntPhysicalUpdateRequired), .nameOffset = kNoField,
        .objectId = 0, .objectName = "Entity Data", .prepare = nullptr,
        .function = "ReadEntityData()", .writeFunction = "WriteEntityData()",
        .headerRead = "Read Entity Data Header", .headerReadPrinted = nullptr, .showHeaderOnBadRead = false,
        .lengthHeader = "Entity Data Header", .typeHeader = "Entity Data Header", .expectedTypeName = nullptr,
        .dataRead = "Entity Read", .dataReadDetail = "Read error", .dataReadPrinted = nullptr,
        .oldReadDetail = "Object read error", .oldVersionOp = nullptr,
        .oldLengthLine = "Read old record version length",
        .uninitializedOp = "Entity Data", .uninitializedDetail = "Uninitialized data",
        .dumpUninitialized = false, .traced = false, .showOnFailure = false, .nullFileReported = false,
        .where = ObjectWhere::entity,
    },
    {   // entity status
        .type = FileObjectType::fot_entityStatus, .currentVersion = 2,
        .storedLength = kVtlEntityStatusStoredBytes, .recordSize = sizeof(VtlEntityStatusTableDefinations),
        .maxLength = kVtlEntityStatusStoredBytes, .copyFrom = 0,
        .markerOffset = 0, .markerBytes = 2, .marker = kVtlEntityStatusMarker,
        .markerRule = MarkerRule::keepRecord, .oldVersion = OldVersionRule::convert,
        .counterRule = CounterRule::clearWhenRestored,
        .counterOffset = offsetof(VtlEntityStatusTableDefinations, usVtlEntityStatusUpdateRequired),
        .nameOffset = kNoField, .objectId = 0, .objectName = "Entity Status", .prepare = nullptr,
        .function = "ReadEntityData()", .writeFunction = "WriteEntityData()",
        .headerRead = "Read Entity Status Header", .headerReadPrinted = nullptr, .showHeaderOnBadRead = false,
        .lengthHeader = "Entity Status Data Header", .typeHeader = "Entity Status Data Header",
        .expectedTypeName = nullptr, .dataRead = "Entity Status Read", .dataReadDetail = "Read error",
        .dataReadPrinted = nullptr, .oldReadDetail = "Object read error", .oldVersionOp = nullptr,
        .oldLengthLine = "Read old record version length",
        .uninitializedOp = "Entity Status Data", .uninitializedDetail = "Uninitialized data",
        .dumpUninitialized = true, .traced = false, .showOnFailure = false, .nullFileReported = false,
        .where = ObjectWhere::entityStatus,
    },
    {   // string
        .type = FileObjectType::stringData, .currentVersion = 1, .storedLength = kVtlBatStringStoredBytes,
        .recordSize = sizeof(VtlBatStringDefinations), .maxLength = 0, .copyFrom = 0,
        .markerOffset = 0, .markerBytes = 2, .marker = kVtlBatStringMarker,
        .markerRule = MarkerRule::reject, .oldVersion = OldVersionRule::notTested,
        .counterRule = CounterRule::commasAlways,
        .counterOffset = offsetof(VtlBatStringDefinations, usVtlBatStringUpdateRequired),
        .nameOffset = offsetof(VtlBatStringDefinations, vtlBatStringName),
        .objectId = 0, .objectName = "String Data", .prepare = nullptr,
        .function = "ReadStringData()", .writeFunction = "WriteStringData()",
        .headerRead = nullptr,
        .headerReadPrinted = "ReadStringData() ERROR - String Data Header Read Failed, %u\n\r"
                             "                 %s\n\r",
        .showHeaderOnBadRead = false, .lengthHeader = nullptr, .typeHeader = nullptr,
        .expectedTypeName = nullptr, .dataRead = nullptr, .dataReadDetail = "",
        .dataReadPrinted = "ReadStringFile() ERROR - String Data Read Failed\n\r"
                           "                 %s\n\r",
        .oldReadDetail = "", .oldVersionOp = nullptr, .oldLengthLine = nullptr,
        .uninitializedOp = "String Data", .uninitializedDetail = "Uninitialized data",
        .dumpUninitialized = false, .traced = false, .showOnFailure = false, .nullFileReported = false,
        .where = ObjectWhere::none,
    },
    {   // virtual string
        .type = FileObjectType::fot_vstringData, .currentVersion = 1,
        .storedLength = kVtlBatVirtualStringStoredBytes, .recordSize = sizeof(VtlBatVirtualStringDefinations),
        .maxLength = 0, .copyFrom = 0, .markerOffset = 0, .markerBytes = 0, .marker = 0,
        .markerRule = MarkerRule::none, .oldVersion = OldVersionRule::notTested,
        .counterRule = CounterRule::clearAlways,
        .counterOffset = offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringUpdateRequired),
        .nameOffset = kNoField, .objectId = 15, .objectName = "Virtual String Data", .prepare = nullptr,
        .function = "ReadVirtualStringData()", .writeFunction = "WriteVirtualStringData()",
        .headerRead = "Read Virtual String Header", .headerReadPrinted = nullptr,
        .showHeaderOnBadRead = false, .lengthHeader = nullptr, .typeHeader = nullptr,
        .expectedTypeName = nullptr, .dataRead = "Read Virtual String Data", .dataReadDetail = "",
        .dataReadPrinted = nullptr, .oldReadDetail = "", .oldVersionOp = nullptr, .oldLengthLine = nullptr,
        .uninitializedOp = nullptr, .uninitializedDetail = nullptr,
        .dumpUninitialized = false, .traced = false, .showOnFailure = false, .nullFileReported = false,
        .where = ObjectWhere::none,
    },
    {   // jar
        .type = FileObjectType::fot_jarData, .currentVersion = 2, .storedLength = kVtlBatJarStoredBytes,
        .recordSize = sizeof(VtlBatJarDefinations), .maxLength = kVtlBatJarStoredBytes, .copyFrom = 0,
        .markerOffset = 0, .markerBytes = 2, .marker = kVtlBatJarMarker,
        .markerRule = MarkerRule::keepRecord, .oldVersion = OldVersionRule::convert,
        .counterRule = CounterRule::commasOnRead,
        .counterOffset = offsetof(VtlBatJarDefinations, usVtlBatJarUpdateRequired),
        .nameOffset = offsetof(VtlBatJarDefinations, cVtlBatJarName),
        .objectId = 0, .objectName = "Jar Data", .prepare = nullptr,
        .function = "ReadJarData()", .writeFunction = "WriteJarData()",
        .headerRead = "Jar Header Read", .headerReadPrinted = nullptr, .showHeaderOnBadRead = true,
        .lengthHeader = "Jar Data Header", .typeHeader = "Jar Data Header", .expectedTypeName = nullptr,
        .dataRead = "Jar Data Read", .dataReadDetail = "Read error", .dataReadPrinted = nullptr,
        .oldReadDetail = "Object read error", .oldVersionOp = nullptr,
        .oldLengthLine = "Read old record version length",
        .uninitializedOp = "Jar Data", .uninitializedDetail = "Uninitialized data",
        .dumpUninitialized = false, .traced = false, .showOnFailure = false, .nullFileReported = false,
        .where = ObjectWhere::jar,
    },
    {   // jar birth certificate
        .type = FileObjectType::fot_jarBirthCertificate, .currentVersion = 1,
        .storedLength = kVtlBatJarBirthCertStoredBytes,
        .recordSize = sizeof(VtlBatJarBirthCertificateDefinations), .maxLength = kVtlBatJarBirthCertStoredBytes,
        .copyFrom = 0, .markerOffset = 0, .markerBytes = 2, .marker = kVtlBatJarBirthCertMarker,
        .markerRule = MarkerRule::keepRecord, .oldVersion = OldVersionRule::skip,
        .counterRule = CounterRule::clearOnRead,
        .counterOffset = offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarBirthCertUpdateRequired),
        .nameOffset = kNoField, .objectId = 0, .objectName = "Jar Birth Certificate", .prepare = nullptr,
        .function = "ReadJarBirthCertificate()", .writeFunction = "WriteJarBirthCertificate()",
        .headerRead = "Birth Certificate Header Read", .headerReadPrinted = nullptr,
        .showHeaderOnBadRead = true, .lengthHeader = "Jar Data Header", .typeHeader = "Jar Data Header",
        .expectedTypeName = nullptr, .dataRead = "Jar Birth Certificate Read", .dataReadDetail = "Read error",
        .dataReadPrinted = nullptr, .oldReadDetail = "Object read error", .oldVersionOp = nullptr,
        .oldLengthLine = nullptr,
        .uninitializedOp = "Birth Certificate", .uninitializedDetail = "Uninitialized data in database",
        .dumpUninitialized = false, .traced = false, .showOnFailure = false, .nullFileReported = true,
        .where = ObjectWhere::jar,
    },
    {   // analog property
        .type = FileObjectType::analogData, .currentVersion = 1, .storedLength = 80,
        .recordSize = sizeof(AnalogProperties), .maxLength = sizeof(AnalogProperties), .copyFrom = 4,
        .markerOffset = offsetof(AnalogProperties, usInitialized), .markerBytes = 2,
        .marker = kAnalogPropertiesInitialized, .markerRule = MarkerRule::keepRecord,
        .oldVersion = OldVersionRule::fail, .counterRule = CounterRule::clearOnRead,
        .counterOffset = offsetof(AnalogProperties, usUpdateRequired), .nameOffset = kNoField,
        .objectId = 0, .objectName = "", .prepare = ResetAnalogAlarm,
        .function = "ReadAnalogProperty()", .writeFunction = "WriteAnalogProperty()",
        .headerRead = "Analog Property Header Read", .headerReadPrinted = nullptr, .showHeaderOnBadRead = false,
        .lengthHeader = nullptr, .typeHeader = "Analog Property Header Read", .expectedTypeName = "analogData",
        .dataRead = "Analog Property Read", .dataReadDetail = "", .dataReadPrinted = nullptr,
        .oldReadDetail = "", .oldVersionOp = "Analog Property Header Read", .oldLengthLine = nullptr,
        .uninitializedOp = nullptr, .uninitializedDetail = nullptr,
        .dumpUninitialized = false, .traced = false, .showOnFailure = true, .nullFileReported = false,
        .where = ObjectWhere::row,
    },
    {   // discrete property
        .type = FileObjectType::discreteData, .currentVersion = 2, .storedLength = 228,
        .recordSize = sizeof(DiscreteProperties), .maxLength = sizeof(DiscreteProperties), .copyFrom = 4,
        .markerOffset = offsetof(DiscreteProperties, usInitialized), .markerBytes = 2,
        .marker = kDiscretePropertiesInitialized, .markerRule = MarkerRule::keepRecord,
        .oldVersion = OldVersionRule::skipAndMark, .counterRule = CounterRule::clearOnRead,
        .counterOffset = offsetof(DiscreteProperties, usUpdateRequired), .nameOffset = kNoField,
        .objectId = 0, .objectName = "", .prepare = ResetDiscreteAlarm,
        .function = "ReadDiscreteProperty()", .writeFunction = "WriteDiscreteProperty()",
        .headerRead = "Discrete Property Header Read", .headerReadPrinted = nullptr,
        .showHeaderOnBadRead = true, .lengthHeader = nullptr, .typeHeader = "Discrete Property Header Read",
        .expectedTypeName = "discreteData", .dataRead = "Discrete Property Read",
        .dataReadDetail = "Object read error", .dataReadPrinted = nullptr, .oldReadDetail = "Object read error",
        .oldVersionOp = nullptr, .oldLengthLine = "Read old version length",
        .uninitializedOp = nullptr, .uninitializedDetail = nullptr,
        .dumpUninitialized = false, .traced = false, .showOnFailure = false, .nullFileReported = false,
        .where = ObjectWhere::row,
    },
};
// GetRecordKind uses the id as an index, so the table rows must stand in the order of
// RecordKindId. This checks only that the count matches the last id; two swapped rows would pass,
// so a new kind must go to the same position in both.
static_assert(std::size(kKinds) == static_cast<size_t>(RecordKindId::discreteProperty) + 1);

// Checks at compile time what the codec relies on without testing: a record fits the stack buffer,
// the stored part lies within the record, and marker, counter and name lie within the bytes they
// are used on. The counter offset must also be even, because CounterOf turns it into a uint16_t
// pointer. A maxLength of 0 means that no length is tested.
constexpr bool KindsFit() {
  for (const RecordKind& kind : kKinds) {
    if (kind.recordSize > kLargestRecord || kind.storedLength > kind.recordSize) return false;
    if (kind.maxLength != 0 && kind.maxLength > kind.recordSize) return false;
    if (kind.markerBytes != 0 && kind.markerOffset + kind.markerBytes > kind.storedLength) return false;
    if (kind.counterOffset != kNoField && (kind.counterOffset + 2u > kind.recordSize || kind.counterOffset % 2))
      return false;
    if (kind.nameOffset != kNoField && kind.nameOffset + kStripCommasSpan > kind.storedLength) return false;
  }
  return true;
}
static_assert(KindsFit(), "a record kind names bytes outside its record");

// The stored size of every record kind, as the files hold them.
static_assert(kKinds[0].storedLength == 468 && kKinds[1].storedLength == 268 && kKinds[2].storedLength == 488);
// Changing one of these sizes changes the layout of the objects, so it also calls for a new
// currentVersion in the row and a decision on how the old version is read.
static_assert(kKinds[3].storedLength == 48 && kKinds[4].storedLength == 220 && kKinds[5].storedLength == 220);
static_assert(kKinds[6].storedLength == 140 && kKinds[7].storedLength == 648);

// Points into the live record, not into a copy, so a change through it is seen by others who use
// the record. Null means that the kind has no counter.
uint16_t* CounterOf(const RecordKind& kind, void* record) {
  if (kind.counterOffset == kNoField) return nullptr;
  return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(record) + kind.counterOffset);
}

// Reads the marker from the stored bytes with memcpy, so its offset need not be aligned. A width
// other than 4 is read as 2, so callers handle MarkerRule::none before they compare.
uint32_t MarkerOf(const RecordKind& kind, const uint8_t* stored) {
  if (kind.markerBytes == 4) {
    uint32_t value;
    memcpy(&value, stored + kind.markerOffset, 4);
    return value;
  }
  uint16_t value;
  memcpy(&value, stored + kind.markerOffset, 2);
  return value;
}

// convertLine chooses the wording for the log line of a conversion; otherwise the text suits the
// console line. For string 2, jar 7, row 6 a jar gives ', string 2, jar 7, row 6' or ' string 2,
// jar 7'. Kinds located by row have no console text.
std::string WhereText(const RecordKind& kind, const ObjectContext& where, bool convertLine) {
  char text[96] = "";
  switch (kind.where) {
    case ObjectWhere::none: break;
    case ObjectWhere::entity:
      snprintf(text, sizeof text, convertLine ? ", Entity Data entityID %d" : " entityID %d", where.entityID);
      break;
    case ObjectWhere::entityStatus:
      snprintf(text, sizeof text, convertLine ? ", Entity Status entityID %d" : " entityID %d", where.entityID);
      break;
    case ObjectWhere::jar:
      if (convertLine)
        snprintf(text, sizeof text, ", string %d, jar %d, row %d", where.string, where.jar, where.row);
      else
        snprintf(text, sizeof text, " string %d, jar %d", where.string, where.jar);
      break;
    case ObjectWhere::row:
      if (convertLine) snprintf(text, sizeof text, ", row %d", where.row);
      break;
  }
  return text;
}

// Called for a version that differs from the current one, so an object with a higher number is
// reported in the same words.
void ReportOldVersion(const RecordKind& kind, const ObjectHeader& header, const ObjectContext& where) {
  ConsolePrintf("%s ERROR - %s Old Version %u?%s\n\r", kind.function, header.objectName, header.objectVersion,
                WhereText(kind, where, false).c_str());
}

// Callers test oldLengthLine first, since it is printed here without a null check. The same event
// goes to the console with the length and to the log with both versions.
void ReportConverted(const RecordKind& kind, const ObjectHeader& header, const ObjectContext& where) {
  ConsolePrintf("%s %s %u\n\r", kind.function, kind.oldLengthLine, header.objectLength);
  char line[kLogTextMax + 1];
  snprintf(line, sizeof line, "%s, Convert %s ver %u to ver %u%s", kind.function, header.objectName,
           header.objectVersion, kind.currentVersion, WhereText(kind, where, true).c_str());
  LogDebug(line);
}

// A row gives either a complete console format or an operation name for HandleError. The error
// text is passed to the format in both cases; one without a %s, like that of the nonvolatile data,
// ignores the extra argument.
void ReportShortData(const RecordKind& kind, const char* detail) {
  if (kind.dataReadPrinted) {
    ConsolePrintf(kind.dataReadPrinted, strerror(kShortRead));
  } else {
    HandleError(kShortRead, kind.dataRead, detail, kind.function);
  }
}

// Reads and verifies the object header. 0, or -1 after the kind's reports.
int ReadKindHeader(DataFileCursor* file, const RecordKind& kind, ObjectHeader* header) {
  // The remaining bytes are tested here, although ReadObjectHeader tests them too, because
  // afterwards a short buffer could not be told from a damaged header, and the message needs the
  // number of bytes left. In this case header keeps the zeros the caller gave it, and those are
  // displayed.
  size_t available = file->Remaining();
  if (available < sizeof(ObjectHeader)) {
    if (kind.headerReadPrinted) {
      ConsolePrintf(kind.headerReadPrinted, static_cast<unsigned>(available), strerror(kShortRead));
    } else {
      HandleError(kShortRead, kind.headerRead, "", kind.function);
    }
    if (kind.showHeaderOnBadRead) DisplayObjectHeader(header);
    return -1;
  }
  int result = file->ReadObjectHeader(header);
  // The name is shown in reports: it ends within its field, whatever the file holds.
  header->objectName[sizeof header->objectName - 1] = '\0';
  // Only a wrong length is reported here, since VerifyCheckCode has already reported a wrong check
  // code. Both return nonzero, and the cursor then stands behind the object header.
  if (result != 0 && header->length != sizeof(ObjectHeader)) {
    if (kind.headerReadPrinted) {
      ConsolePrintf(kind.headerReadPrinted, static_cast<unsigned>(header->length), strerror(kShortRead));
    } else {
      HandleError(-1, kind.headerRead, "", kind.function);
    }
    if (kind.showHeaderOnBadRead) DisplayObjectHeader(header);
  }
  return result;
}

// The header's own tests: version (where it fails the object), type, length.
int TestKindHeader(const RecordKind& kind, const ObjectHeader& header) {
  // Only kinds with the fail rule, the analog properties, refuse another version here. The others
  // go on to ReadRecordObject, which converts or skips the object or does not look at the version.
  if (kind.oldVersion == OldVersionRule::fail && header.objectVersion != kind.currentVersion) {
    HandleError(-1, kind.oldVersionOp, "Old Version", kind.function);
    return -1;
  }
  // A null typeHeader switches the test off, so site, string and virtual string objects are
  // accepted whatever type their header names.
  auto typeTest = [&] {
    if (kind.typeHeader == nullptr || header.objectType == kind.type) return 0;
    HandleError(-1, kind.typeHeader, "Bad Object Type", kind.function);
    if (kind.expectedTypeName) {
      const std::string_view found = DecodeObjectType(&header);
      ConsolePrintf("%s ObjectType header '%.*s', expected '%s'\n\r", kind.function, static_cast<int>(found.size()),
                    found.data(), kind.expectedTypeName);
    }
    return -1;
  };
  // A length of 0 fails as well as one above maxLength; for a jar, maxLength is its stored size of
  // 140, so 140 passes and 141 is too long. Kinds without a lengthHeader fail silently here, and
  // their maxLength of 0 skips the test altogether.
  auto lengthTest = [&] {
    if (kind.maxLength == 0) return 0;
    const char* detail = nullptr;
    if (header.objectLength == 0) detail = "Object length zero";
    else if (header.objectLength > kind.maxLength) detail = "Data too long";
    if (detail == nullptr) return 0;
    if (kind.lengthHeader) HandleError(-1, kind.lengthHeader, detail, kind.function);
    return -1;
  };
  // Kinds that report their lengths test them first; the others their type.
  if (kind.lengthHeader) return lengthTest() != 0 || typeTest() != 0 ? -1 : 0;
  return typeTest() != 0 || lengthTest() != 0 ? -1 : 0;
}

// Raising marks the record as changed since the file was written; zero marks it as equal to the
// file. Kinds without a counter pass null.
void ApplyCounter(uint16_t* counter, bool raise) {
  if (counter == nullptr) return;
  if (raise) RaiseUpdateCounter(*counter);
  else SetUpdateCounter(*counter, 0);
}

// Edits the name in the record itself. A result of 1 from StripCommas counts as a changed name,
// and the reading side then raises the counter, because memory no longer matches the file.
bool StripName(const RecordKind& kind, void* record) {
  if (kind.nameOffset == kNoField) return false;
  return StripCommas(static_cast<char*>(record) + kind.nameOffset) == 1;
}

// Builds the same header as DataFileBuilder::AddObject, which does not hand its own back. It
// serves only the trace output, so a change to the header fields there must be repeated here.
ObjectHeader MakeObjectHeader(FileObjectType type, uint32_t version, uint32_t id, const char* name,
                              uint32_t length) {
  ObjectHeader header{};
  header.length = sizeof header;
  header.version = 1;
  header.objectType = type;
  header.objectVersion = version;
  header.objectLength = length;
  header.objectId = id;
  if (name) strncpy(header.objectName, name, sizeof header.objectName - 1);
  header.checkCode = AddCheckCode(&header, sizeof header);
  return header;
}


bool RowIn(int row, int rows) { return row >= 0 && row < rows; }

// Folds a missing array and a row out of range into one null, which the codec answers with -1.
// Thus most named functions need no range test of their own.
template <typename Record>
Record* RowOf(Record* array, int row, int rows) {
  return array != nullptr && RowIn(row, rows) ? array + row : nullptr;
}

// The entry holds no row count, so only negative rows and kNoDataFileRow are refused; the caller
// must keep row within the array. size is the distance between rows and must be that of the
// array's real record type, since propertyPointer has none: row 3 with size 80 starts at byte 240.
void* PropertyRow(const PropertyEntry* entry, int row, size_t size) {
  if (entry == nullptr || entry->propertyPointer == nullptr || row < 0 || row == kNoDataFileRow) return nullptr;
  return static_cast<uint8_t*>(entry->propertyPointer) + static_cast<size_t>(row) * size;
}

}  // namespace

// ------------------------------------------------------------------ counters

uint16_t DataFileWriter::ClaimCounter(uint16_t* counter) {
  // A counter claimed before keeps its first value. If a record is written twice into one file and
  // changes in between, the value seen first is the older one, and the later change is not taken
  // for part of the earlier reading.
  for (const Claim& claim : claims_)
    if (claim.counter == counter) return claim.seen;
  uint16_t seen = ReadUpdateCounter(*counter);
  claims_.push_back({counter, seen});
  return seen;
}

// The counters are cleared only after the commit succeeded. On failure they and the claims stay as
// they are, so the records still count as changed and a later save can pick them up.
int DataFileWriter::CommitAndClearCounters(const char* fileName, mode_t mode) {
  if (CommitDataFile(fileName, Bytes(), mode) != 0) return -1;
  ClearClaimedCounters();
  return 0;
}

void DataFileWriter::ClearClaimedCounters() {
  // Passes the value seen at the claim along with the counter, so a change made during the save
  // can be told apart. The pointers lead into live records, which must still be attached at this
  // point.
  for (const Claim& claim : claims_) ClearUpdateCounter(*claim.counter, claim.seen);
  claims_.clear();
}

// ------------------------------------------------------------------ the codec

const RecordKind& GetRecordKind(RecordKindId id) { return kKinds[static_cast<size_t>(id)]; }

// Appends one record as an object to the writer's memory; nothing reaches the disk before the
// commit. The steps are ordered: strip the name, claim the counter, copy the record, clear the
// counter in the copy, append. The live record is changed only by the stripping, and its counter
// stays raised until the file is committed.
int WriteRecordObject(DataFileWriter* file, const RecordKind& kind, void* record, uint32_t objectId,
                      const char* name) {
  if (file == nullptr) {
    if (kind.nullFileReported) HandleError(-1, "Pointer", "file", kind.writeFunction);
    return -1;
  }
  if (record == nullptr) return -1;
  // An id of 0 means the kind's own: 1 for nonvolatile data, 15 for virtual strings. Other kinds
  // have 0 there, so 0 stays 0.
  if (objectId == 0) objectId = kind.objectId;
  if (name == nullptr) name = kind.objectName;
  if (kind.traced) ConsolePrintf("%s START FILE* %p\n\r", kind.writeFunction, static_cast<void*>(file));
  // Done before the copy, so that file and memory hold the same name.
  StripName(kind, record);
  uint16_t* counter = CounterOf(kind, record);
  // The counter is read before the record is copied. Read afterwards, it could include a change
  // that came too late for the copy, and clearing it would lose that change.
  if (counter) file->ClaimCounter(counter);
  uint8_t stored[kLargestRecord];
  // Copies storedLength bytes, which may be fewer than the record has; fields beyond them are
  // never saved, and a counter lying there needs no clearing in the copy.
  memcpy(stored, record, kind.storedLength);
  // A stored record carries a cleared counter.
  if (counter && kind.counterOffset + 2u <= kind.storedLength) memset(stored + kind.counterOffset, 0, 2);
  file->AddObject(kind.type, kind.currentVersion, objectId, name, stored, kind.storedLength);
  if (kind.traced) {
    // Rebuilt for display from the same values that went to AddObject.
    ObjectHeader header = MakeObjectHeader(kind.type, kind.currentVersion, objectId, name, kind.storedLength);
    DisplayObjectHeader(&header);
    ConsolePrintf("%s END   result %d\n\r", kind.writeFunction, 0);
  }
  return 0;
}

// Reads the next object into a live record. The object header is read and tested, the record bytes
// go into a local buffer, and only if the marker is right are they copied to the target; at the
// end the kind's rule sets the update counter. Returns 0 also when an old object was skipped or
// when an uninitialized one was passed over under keepRecord, so 0 does not prove that the record
// was filled.
int ReadRecordObject(DataFileCursor* file, const RecordKind& kind, void* record, const ObjectContext& where) {
  if (file == nullptr || record == nullptr) return -1;
  if (kind.traced) ConsolePrintf("%s START FILE* %p\n\r", kind.function, static_cast<void*>(file));
  uint8_t* target = static_cast<uint8_t*>(record);
  uint16_t* counter = CounterOf(kind, record);
  // Zeroed because failure reports display it even if nothing was read.
  ObjectHeader header{};
  int result = -1;
  bool readCurrent = false;  // a current object was read whole
  bool restored = false;
  if (ReadKindHeader(file, kind, &header) == 0) {
    if (kind.traced) DisplayObjectHeader(&header);
    if (TestKindHeader(kind, header) == 0) {
      // Kinds with notTested count each version as current, so the branches for old versions below
      // do not apply to them.
      const bool current =
          kind.oldVersion == OldVersionRule::notTested || header.objectVersion == kind.currentVersion;
      if (!current) ReportOldVersion(kind, header, where);
      // The buffer starts as zeros, so an object too short to reach the marker yields zero bytes
      // there instead of leftovers from the stack, and so do the hooks that read a whole structure
      // from it.
      alignas(8) uint8_t stored[kLargestRecord] = {};
      long copied = -1;
      // Skipping moves the cursor past the record, so the next read starts at the next object
      // header. The result 0 then means no bytes copied, not a failure.
      if (!current && (kind.oldVersion == OldVersionRule::skip || kind.oldVersion == OldVersionRule::skipAndMark))
        copied = file->SkipRecord(header) == 0 ? 0 : -1;
      else
        copied = file->ReadRecord(header, stored, kind.storedLength);
      if (copied < 0) {
        ReportShortData(kind, current ? kind.dataReadDetail : kind.oldReadDetail);
      } else if (!current && kind.oldVersion != OldVersionRule::convert) {
        // Reached by jar birth certificates and discrete properties of another version. The live
        // record keeps its content, and its counter is set or raised so that it counts as changed
        // and can be saved in the current version. The result is 0, so reading the file goes on.
        if (kind.oldLengthLine) ReportConverted(kind, header, where);
        if (counter) {
          if (kind.oldVersion == OldVersionRule::skipAndMark) SetUpdateCounter(*counter, 1);
          else RaiseUpdateCounter(*counter);
        }
        result = 0;
      } else {
        // Conversion maps no fields: the old object's bytes go to the same offsets. A jar object
        // of 120 bytes fills bytes 0 to 119 and leaves 120 to 139 of the record as they were, so a
        // new version may only append fields if older files are to be read this way.
        if (!current && kind.oldLengthLine) ReportConverted(kind, header, where);
        const size_t length = static_cast<size_t>(copied);
        bool markerGood = kind.markerRule == MarkerRule::none || MarkerOf(kind, stored) == kind.marker;
        if (markerGood) {
          if (kind.prepare) kind.prepare(stored);
          // For properties copyFrom is 4, so the live record keeps its own first four bytes and an
          // 80-byte analog object supplies bytes 4 to 79. The comparison also stops the
          // subtraction from wrapping when the object is not longer than that.
          if (length > kind.copyFrom) memcpy(target + kind.copyFrom, stored + kind.copyFrom, length - kind.copyFrom);
          restored = true;
          result = 0;
        } else {
          // A wrong marker means the saved record had not been initialized. The target is left
          // untouched; under reject this fails the read, under keepRecord the read goes on with
          // what is in memory. Kinds without uninitializedOp, the properties, say nothing.
          if (kind.uninitializedOp) HandleError(-1, kind.uninitializedOp, kind.uninitializedDetail, kind.function);
          if (kind.dumpUninitialized) {
            ShowBuffer(reinterpret_cast<const char*>(stored), static_cast<int>(kind.storedLength), 0);
            ConsolePrintf("\n\r");
          }
          result = kind.markerRule == MarkerRule::reject ? -1 : 0;
        }
        // An old object leaves the counter raised, even when its marker was wrong, so that the
        // record counts as due for saving in the current version. It comes after the copy, which
        // may have overwritten the counter with the stored value.
        if (!current) {
          if (counter) RaiseUpdateCounter(*counter);
        } else {
          readCurrent = true;
        }
      }
    }
  }
  // The rules run last because the copy above may have put the file's counter bytes into the live
  // record. The two 'always' rules act even if nothing could be read; the others act only after a
  // current object was read, which leaves a counter raised for an old version as it is.
  switch (kind.counterRule) {
    case CounterRule::none: break;
    case CounterRule::clearAlways: ApplyCounter(counter, false); break;
    // The name is stripped in the live record even after a failed read. The counter ends at zero
    // unless the name changed, in which case memory differs from the file and it is raised.
    case CounterRule::commasAlways: ApplyCounter(counter, StripName(kind, record)); break;
    case CounterRule::clearOnRead:
      // readCurrent is also true when the marker was wrong, so for keepRecord kinds the counter is
      // cleared although the record kept its earlier content.
      if (readCurrent) ApplyCounter(counter, false);
      break;
    case CounterRule::commasOnRead:
      if (readCurrent) ApplyCounter(counter, StripName(kind, record));
      break;
    case CounterRule::clearWhenRestored:
      // Entity status differs here: if the file held an uninitialized record, the counter is
      // raised instead of cleared, so the one in memory counts as not yet saved.
      if (readCurrent) ApplyCounter(counter, !restored);
      break;
  }
  if (result != 0 && kind.showOnFailure) {
    // On this path nothing was copied, so the dump shows the live record as it was before the
    // read, next to the header that was found.
    DisplayObjectHeader(&header);
    ShowBuffer(static_cast<const char*>(record), static_cast<int>(kind.recordSize), 0);
    ConsolePrintf("\n\r");
  }
  if (kind.traced) ConsolePrintf("%s END   result %d\n\r", kind.function, result);
  return result;
}

// ------------------------------------------------------------------ property lists

int FillPropertyList(PropertyList* list, std::initializer_list<std::pair<const char*, void*>> entries) {
  InitPropertyList(list);
  int n = 0;
  int result = 0;
  for (const auto& [label, array] : entries) {
    // Stops at the first missing array and drops the entries after it. Leaving a gap would not
    // help, because EachProperty ends at the first null pointer. With the third of five arrays
    // missing, the list keeps entries 1 and 2 and the result is -1.
    if (array == nullptr) {
      result = -1;
      break;
    }
    PropertyEntry& entry = list->entry[n];
    entry.propertyPointer = array;
    // The id is the position in the list plus 1, and it is written to the file as the object's id.
    // The number of labels must not exceed the entries a PropertyList has room for, since n is not
    // tested.
    entry.objectId = static_cast<uint32_t>(n + 1);
    strncpy(entry.label, label, sizeof entry.label - 1);
    ++n;
  }
  // Computed after the entries are in place, as it sums over them.
  list->checkCode = AddCheckCode(list, list->length);
  return result;
}

void InitPropertyList(PropertyList* propList) {
  *propList = PropertyList{};
  propList->length = kPropertyListLength;
  propList->version = kPropertyListVersion;
}

// Builds all property lists once; further calls return at once unless forceInit is nonzero. The
// record arrays must be attached before, because a null pointer shortens its list. The order
// within each list is also the order of objects in the files, and reading goes by position, so new
// properties belong at the end.
void InitDataFileAccess(int forceInit) {
  if (DataFileInitComplete == kDataFileInitComplete && forceInit == 0) return;
  FillPropertyList(&siteAnalogList, {{"FreeDriveSpaceAP", ptrVtlVRFreeDriveSpaceAP}});
  FillPropertyList(&siteDiscreteList, {{"ThumbDriveStatusDP", ptrVtlVRThumbDriveStatusDP},
                               {"ControllerStatusDP", ptrVtlBatControllerStatusDP}});
  // The position gives the id: StringVoltageAP becomes object 1 and StringRippleCurrentAP object
  // 5. The labels are written as the object names.
  FillPropertyList(&stringAnalogList, {{"StringVoltageAP", ptrVtlBatStringVoltageAP},
                               {"StringCurrentAP", ptrVtlBatStringCurrentAP},
                               {"StringJarVoltageDeltaAP", ptrVtlBatStringJarVoltageDeltaAP},
                               {"StringDischargeCurrentAP", ptrVtlBatStringDischargeCurrentAP},
                               {"StringRippleCurrentAP", ptrVtlBatStringRippleCurrentAP}});
  FillPropertyList(&stringDiscreteList, {{"StringDischargeStatusDP", ptrVtlBatStringDischargeStatusDP},
                                 {"StringSensorComStatusDP", ptrVtlBatStringSensorComStatusDP},
                                 {"StringAggregateAdmitStatusDP", ptrVtlBatStringAggregateAdmitStatusDP}});
  FillPropertyList(&vstringAnalogList,
           {{"VirtualStringVoltageAP", ptrVtlBatVirtualStringVoltageAP},
            {"VirtualStringCurrentAP", ptrVtlBatVirtualStringCurrentAP},
            {"VirtualStringJarVoltageDeltaAP", ptrVtlBatVirtualStringJarVoltageDeltaAP},
            {"VirtualStringDischargeCurrentAP", ptrVtlBatVirtualStringDischargeCurrentAP},
            {"VirtualStringRippleCurrentAP", ptrVtlBatVirtualStringRippleCurrentAP}});
  FillPropertyList(&vstringDiscreteList,
           {{"VirtualStringDischargeStatusDP", ptrVtlBatVirtualStringDischargeStatusDP},
            {"VirtualStringSensorComStatusDP", ptrVtlBatVirtualStringSensorComStatusDP},
            {"VirtualStringAggregateAdmitStatusDP", ptrVtlBatVirtualStringAggregateAdmitStatusDP},
            {"VirtualStringBatteryPackAlarmStatusDP", ptrVtlBatVirtualStringBatteryPackAlarmStatusDP}});
  FillPropertyList(&jarAnalogList, {{"BatteryTemperatureAP", ptrVtlBatBatteryTemperatureAP},
                            {"BatteryVoltageAP", ptrVtlBatBatteryVoltageAP},
                            {"BatteryCellCondChangeAP", ptrVtlBatBatteryCellCondChangeAP}});
  FillPropertyList(&jarDiscreteList, {{"BatteryElectrolyteLevelDP", ptrVtlBatBatteryElectrolyteLevelDP}});
  FillPropertyList(&entityDiscreteList, {{"EntityComStatusDP", ptrVtlEntityComStatusDP},
                                 {"EntityCompositeStatusDP", ptrVtlEntityCompositeStatusDP}});
  // The remote-module lists are built in the same pass.
  InitRemUnitPropertyLists();
  InitRemInputPropertyLists();
  InitRemOutputPropertyLists();
  InitRemFcsPropertyLists();
  InitRemUgmPropertyLists();
  InitRemMbiPropertyLists();
  // Set last, so the flag is not raised while lists are still being built.
  DataFileInitComplete = kDataFileInitComplete;
}

// ------------------------------------------------------------------ the named entries

int WriteNonvolatileData(DataFileWriter* file) {
  // Id 0 and a null name select the row's own values, here 1 and 'NonvolatileData'. If the pointer
  // is null, the codec returns -1.
  return WriteRecordObject(file, GetRecordKind(RecordKindId::nonvolatile), ptrCommonNonvolatileMemory, 0, nullptr);
}

int ReadNonvolatileData(DataFileCursor* file) {
  return ReadRecordObject(file, GetRecordKind(RecordKindId::nonvolatile), ptrCommonNonvolatileMemory, {});
}

int WriteSiteData(DataFileWriter* file) {
  return WriteRecordObject(file, GetRecordKind(RecordKindId::site), ptrVtlBatAgentObjects, 0, nullptr);
}

int ReadSiteData(DataFileCursor* file) {
  // Site data has no marker, so what the object holds is copied without a test for initialization,
  // and the counter is cleared even after a failed read.
  return ReadRecordObject(file, GetRecordKind(RecordKindId::site), ptrVtlBatAgentObjects, {});
}

// An entity takes two objects in a row, data and then status, and ReadEntityData expects them in
// that order. Both records are looked up before either is written, so a missing table does not
// leave half a pair in the file.
int WriteEntityData(DataFileWriter* file, int entityID, int entityRow) {
  EntityPhyDefinations* entity = RowOf(ptrEntityPhyObjects, entityRow, kMaxEntities);
  VtlEntityStatusTableDefinations* status = RowOf(ptrVtlEntityStatusTableObjects, entityRow, kMaxEntities);
  if (file == nullptr || entity == nullptr || status == nullptr) return -1;
  const uint32_t id = static_cast<uint32_t>(entityID);
  int result = WriteRecordObject(file, GetRecordKind(RecordKindId::entityData), entity, id, nullptr);
  if (WriteRecordObject(file, GetRecordKind(RecordKindId::entityStatus), status, id, nullptr) != 0) result = -1;
  return result;
}

// Reads the pair written by WriteEntityData. If the data object fails, the status object is not
// read and the cursor may stand in the middle of the pair, so the caller cannot simply go on with
// the next entity. An uninitialized data record gives 0, and the status is still read.
int ReadEntityData(DataFileCursor* file, int entityID, int entityRow) {
  const char* function = "ReadEntityData()";
  if (ptrEntityPhyObjects == nullptr)
    return HandleError(-1, "Function", "ptrEntityPhyObjects = Null", function);
  if (file == nullptr || !RowIn(entityRow, kMaxEntities)) return -1;
  ObjectContext where;
  where.entityID = entityID;
  where.row = entityRow;
  if (ReadRecordObject(file, GetRecordKind(RecordKindId::entityData), ptrEntityPhyObjects + entityRow, where) != 0)
    return -1;
  // Tested only after the data object was read, so the entity's data is already restored when this
  // is reported.
  if (ptrVtlEntityStatusTableObjects == nullptr)
    return HandleError(-1, "Function", "ptrEntityStatusObjects = Null", function);
  return ReadRecordObject(file, GetRecordKind(RecordKindId::entityStatus),
                          ptrVtlEntityStatusTableObjects + entityRow, where);
}

// The string number becomes the object id, while stringRow selects the record; the two are
// independent. A row out of range gives a null record and thus -1.
int WriteStringData(DataFileWriter* file, int string, int stringRow) {
  VtlBatStringDefinations* record = RowOf(ptrVtlBatStringObjects, stringRow, kMaxStrings);
  return WriteRecordObject(file, GetRecordKind(RecordKindId::string), record, static_cast<uint32_t>(string),
                           nullptr);
}

int ReadStringData(DataFileCursor* file, int string, int stringRow) {
  // Strings use the reject rule, so an uninitialized record in the file fails the read, unlike
  // entities and jars, where the record in memory is kept and the result is 0.
  VtlBatStringDefinations* record = RowOf(ptrVtlBatStringObjects, stringRow, kMaxStrings);
  ObjectContext where;
  where.string = string;
  where.row = stringRow;
  return ReadRecordObject(file, GetRecordKind(RecordKindId::string), record, where);
}

int WriteVirtualStringData(DataFileWriter* file, int vstring, int vstringRow) {
  (void)vstring;  // every virtual string is written under the kind's constant identifier
  // Id 0 picks the kind's 15 for each row, so the objects cannot be told apart by id and must be
  // read back in the order they were written.
  VtlBatVirtualStringDefinations* record = RowOf(ptrVtlBatVirtualStringObjects, vstringRow, kMaxVirtualStrings);
  return WriteRecordObject(file, GetRecordKind(RecordKindId::virtualString), record, 0, nullptr);
}

int ReadVirtualStringData(DataFileCursor* file, int vstring, int vstringRow) {
  VtlBatVirtualStringDefinations* record = RowOf(ptrVtlBatVirtualStringObjects, vstringRow, kMaxVirtualStrings);
  ObjectContext where;
  where.entityID = vstring;
  where.row = vstringRow;
  return ReadRecordObject(file, GetRecordKind(RecordKindId::virtualString), record, where);
}

int WriteJarData(DataFileWriter* file, int jar, int jarRow) {
  VtlBatJarDefinations* record = RowOf(ptrVtlBatBatteryObjects, jarRow, kMaxJars);
  return WriteRecordObject(file, GetRecordKind(RecordKindId::jar), record, static_cast<uint32_t>(jar), nullptr);
}

// A missing table is reported by name, while a row out of range only yields -1 from the codec.
// string and jar serve the messages alone; jarRow decides which record is filled.
int ReadJarData(DataFileCursor* file, int jar, int jarRow, int string) {
  if (ptrVtlBatBatteryObjects == nullptr)
    return HandleError(-1, "Function", "ptrVtlBatJarObjects = Null", "ReadJarData()");
  ObjectContext where;
  where.string = string;
  where.jar = jar;
  where.row = jarRow;
  return ReadRecordObject(file, GetRecordKind(RecordKindId::jar), RowOf(ptrVtlBatBatteryObjects, jarRow, kMaxJars),
                          where);
}

// Of all the kinds, this is the one for which WriteRecordObject reports a null writer.
int WriteJarBirthCertificate(DataFileWriter* file, int jar, int jarRow) {
  VtlBatJarBirthCertificateDefinations* record = RowOf(ptrVtlBatJarBirthCertificateObjects, jarRow, kMaxJars);
  return WriteRecordObject(file, GetRecordKind(RecordKindId::jarBirthCertificate), record,
                           static_cast<uint32_t>(jar), nullptr);
}

// A certificate of another version is skipped, not converted: the one in memory stays and its
// counter is raised.
int ReadJarBirthCertificate(DataFileCursor* file, int jar, int jarRow, int string) {
  if (ptrVtlBatJarBirthCertificateObjects == nullptr)
    return HandleError(-1, "Function", "ptrVtlBatJarBirthCertificateObjects = Null", "ReadJarBirthCertificate()");
  ObjectContext where;
  where.string = string;
  where.jar = jar;
  where.row = jarRow;
  return ReadRecordObject(file, GetRecordKind(RecordKindId::jarBirthCertificate),
                          RowOf(ptrVtlBatJarBirthCertificateObjects, jarRow, kMaxJars), where);
}

// The null test comes before the entry's id and label are used, since PropertyRow also returns
// null for a null entry.
int WriteAnalogProperty(DataFileWriter* file, const PropertyEntry* ptrPropertyEntry, int row) {
  void* record = PropertyRow(ptrPropertyEntry, row, sizeof(AnalogProperties));
  if (record == nullptr) return -1;
  return WriteRecordObject(file, GetRecordKind(RecordKindId::analogProperty), record, ptrPropertyEntry->objectId,
                           ptrPropertyEntry->label);
}

// No separate test is needed, because the codec refuses a null record and the entry is not used
// afterwards. Position alone ties object and entry together: the id and name found in the file are
// not compared with the entry.
int ReadAnalogProperty(DataFileCursor* file, const PropertyEntry* ptrPropertyEntry, int row) {
  void* record = PropertyRow(ptrPropertyEntry, row, sizeof(AnalogProperties));
  ObjectContext where;
  where.row = row;
  return ReadRecordObject(file, GetRecordKind(RecordKindId::analogProperty), record, where);
}

int WriteDiscreteProperty(DataFileWriter* file, const PropertyEntry* ptrPropertyEntry, int row) {
  void* record = PropertyRow(ptrPropertyEntry, row, sizeof(DiscreteProperties));
  if (record == nullptr) return -1;
  return WriteRecordObject(file, GetRecordKind(RecordKindId::discreteProperty), record,
                           ptrPropertyEntry->objectId, ptrPropertyEntry->label);
}

// An object of another version is skipped and the counter set to 1, so the settings in memory win
// over the old ones. An analog property of another version fails the read instead.
int ReadDiscreteProperty(DataFileCursor* file, const PropertyEntry* ptrPropertyEntry, int row) {
  void* record = PropertyRow(ptrPropertyEntry, row, sizeof(DiscreteProperties));
  ObjectContext where;
  where.row = row;
  return ReadRecordObject(file, GetRecordKind(RecordKindId::discreteProperty), record, where);
}

namespace {

// Calls each for the entries in list order and stops at count, at the end of the list or at the
// first empty entry, whichever comes first: a count of 5 on a list of 3 filled entries makes 3
// calls. A failure does not end the loop but turns the result into -1, so the remaining properties
// are still handled. File is the writer or the cursor, so both directions share one order.
template <typename File, typename Each>
int EachProperty(File* file, uint16_t count, const PropertyList* list, int row, Each each) {
  if (list == nullptr) return -1;
  int result = 0;
  for (int i = 0; i < count && i < kPropertyListEntries && list->entry[i].propertyPointer != nullptr; ++i)
    if (each(file, &list->entry[i], row) != 0) result = -1;
  return result;
}

}  // namespace

// The number of objects comes from the segment description, which must therefore carry the same
// analogObjects as the one stored in the file header; the reader counts by it.
int WriteAnalogPropertyObjects(DataFileWriter* file, const SegmentSpec* header, const PropertyList* list, int row) {
  if (header == nullptr) return -1;
  return EachProperty(file, header->analogObjects, list, row, WriteAnalogProperty);
}

// Here header is the segment as read from the file, so the file decides how many objects are
// expected. A file with fewer analog objects than the list fills the first entries and leaves the
// others as they are.
int ReadAnalogPropertyObjects(DataFileCursor* file, const SegmentSpec* header, const PropertyList* list, int row) {
  if (header == nullptr) return -1;
  return EachProperty(file, header->analogObjects, list, row, ReadAnalogProperty);
}

int WriteDiscretePropertyObjects(DataFileWriter* file, const SegmentSpec* header, const PropertyList* list,
                                 int row) {
  if (header == nullptr) return -1;
  return EachProperty(file, header->discreteObjects, list, row, WriteDiscreteProperty);
}

int ReadDiscretePropertyObjects(DataFileCursor* file, const SegmentSpec* header, const PropertyList* list,
                                int row) {
  if (header == nullptr) return -1;
  // Goes by discreteObjects, while the analog reader goes by analogObjects. The two sets are
  // separate runs of objects, so a caller must read them in the order they were written.
  return EachProperty(file, header->discreteObjects, list, row, ReadDiscreteProperty);
}
