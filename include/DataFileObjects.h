// Object and property records in data files: the object written for each
// kind of record, how a reader checks and restores it, the lists of alarm
// properties stored behind each record, and the update counters that tell
// gn5main which files to rewrite.
//
// A file is built whole in memory (DataFileWriter) and committed at once;
// a file is read from memory (DataFileCursor), never past its end.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "DataFile.h"
#include "UpdateCounter.h"

constexpr uint32_t kDataFileInitComplete = 0xAA5555AA;
constexpr uint32_t kPropertyListLength = 812;  // the list's size on the device
constexpr uint32_t kPropertyListVersion = 1;
constexpr int kPropertyListEntries = 20;
constexpr int kNoDataFileRow = 32766;

// One alarm-property kind stored behind each record of an object kind.
struct PropertyEntry {
  void* propertyPointer;  // this process's address of the property array; null ends the list
  uint32_t objectId;      // 1-based position in the list, written as the object's identifier
  char label[32];         // written as the object's name
};

// Process-local: the entries hold this process's addresses, so the list is
// never stored or shared and its host size differs from the device's 812.
struct PropertyList {
  uint32_t length;  // kPropertyListLength
  uint32_t version;
  PropertyEntry entry[kPropertyListEntries];
  int32_t checkCode;  // never verified
};
static_assert(sizeof(void*) != 4 || sizeof(PropertyList) == kPropertyListLength);

extern uint32_t DataFileInitComplete;
extern PropertyList siteAnalogList;
extern PropertyList siteDiscreteList;
extern PropertyList stringAnalogList;
extern PropertyList stringDiscreteList;
extern PropertyList vstringAnalogList;
extern PropertyList vstringDiscreteList;
extern PropertyList jarAnalogList;
extern PropertyList jarDiscreteList;
extern PropertyList entityDiscreteList;

// A data file being built, with the update counters of the records in it.
class DataFileWriter : public DataFileBuilder {
 public:
  // Records the counter's present value (the first claim of a counter holds)
  // and answers it.
  uint16_t ClaimCounter(uint16_t* counter);
  // Commits the file (CommitDataFile) and, only when that succeeded, clears
  // the claimed amounts. 0, or -1 with every counter left as it is.
  int CommitAndClearCounters(const char* fileName, mode_t mode);
  // Clears the claimed amounts now and forgets the claims.
  void ClearClaimedCounters();
  // Forgets the claims without clearing anything.
  void DropClaims() { claims_.clear(); }
  size_t ClaimCount() const { return claims_.size(); }

 private:
  struct Claim {
    uint16_t* counter;
    uint16_t seen;
  };
  std::vector<Claim> claims_;
};

// ------------------------------------------------------------ the object codec

// What a reader does with a stored record whose marker is not its creator's.
enum class MarkerRule : uint8_t {
  none,        // copied without a test
  keepRecord,  // reported, not copied; the object still reads
  reject,      // reported, not copied; the object fails
};

// What a reader does with an object version other than the current one.
enum class OldVersionRule : uint8_t {
  notTested,    // every version reads as the current one
  convert,      // restored as the current one, counter raised
  skip,         // read past, counter raised
  skipAndMark,  // read past, counter set to 1
  fail,         // the object fails before its data is read
};

// What a reader does with the record's update counter.
enum class CounterRule : uint8_t {
  none,
  clearAlways,        // 0, whatever happened to the object
  commasAlways,       // names: raised when a comma was replaced, else 0; whatever happened
  clearOnRead,        // 0 once a current object was read
  commasOnRead,       // as commasAlways, once a current object was read
  clearWhenRestored,  // 0 when restored, raised when its marker was wrong
};

// Which identifiers the old-version reports carry.
enum class ObjectWhere : uint8_t { none, entity, entityStatus, jar, row };

constexpr uint16_t kNoField = 0xFFFF;

// One row per record kind: everything in which the kinds differ.
struct RecordKind {
  FileObjectType type;
  uint32_t currentVersion;
  uint32_t storedLength;  // objectLength written; at most this much is ever copied back
  uint32_t recordSize;    // the whole record in memory
  uint32_t maxLength;     // longest objectLength accepted; 0: any (copied up to storedLength)
  uint16_t copyFrom;      // first byte restored (the properties keep their value reference)
  uint16_t markerOffset;
  uint8_t markerBytes;    // 0, 2 or 4
  uint32_t marker;
  MarkerRule markerRule;
  OldVersionRule oldVersion;
  CounterRule counterRule;
  uint16_t counterOffset;  // kNoField: none
  uint16_t nameOffset;     // a name whose commas become blanks; kNoField: none
  uint32_t objectId;       // written when the caller gives none
  const char* objectName;  // written when the caller gives none
  void (*prepare)(uint8_t* stored);  // adjusts a stored copy before it is restored
  // Messages.
  const char* function;           // "ReadJarData()"
  const char* writeFunction;      // "WriteJarData()"
  const char* headerRead;         // HandleError text of a short or malformed header
  const char* headerReadPrinted;  // or a printed line (count, error text)
  bool showHeaderOnBadRead;
  const char* lengthHeader;  // HandleError text of the length tests; null: silent
  const char* typeHeader;    // HandleError text of the type test; null: no type test
  const char* expectedTypeName;  // printed after a bad type ("analogData")
  const char* dataRead;          // HandleError text of a short record
  const char* dataReadDetail;
  const char* dataReadPrinted;   // or a printed line (error text)
  const char* oldReadDetail;     // short record of an old version
  const char* oldVersionOp;      // "Old Version" report when oldVersion is fail
  const char* oldLengthLine;     // "Read old record version length" ...
  const char* uninitializedOp;   // null: a wrong marker is not reported
  const char* uninitializedDetail;
  bool dumpUninitialized;
  bool traced;          // prints START, the object header and END
  bool showOnFailure;   // prints the object header and the record after a failure
  bool nullFileReported;  // a writer given no file reports "Pointer"
  ObjectWhere where;
};

// A record kind with no marker, no version test and no name handling, as the
// remote-module and temperature-group records are stored.
constexpr RecordKind PlainRecordKind(FileObjectType type, uint32_t storedLength, uint32_t recordSize,
                                     uint16_t counterOffset, CounterRule counterRule, const char* name,
                                     const char* function, const char* writeFunction) {
  RecordKind kind{};
  kind.type = type;
  kind.currentVersion = 1;
  kind.storedLength = storedLength;
  kind.recordSize = recordSize;
  kind.maxLength = 0;
  kind.markerRule = MarkerRule::none;
  kind.oldVersion = OldVersionRule::notTested;
  kind.counterRule = counterRule;
  kind.counterOffset = counterOffset;
  kind.nameOffset = kNoField;
  kind.objectName = name;
  kind.function = function;
  kind.writeFunction = writeFunction;
  kind.headerRead = "Header Read";
  kind.dataRead = "Data Read";
  kind.dataReadDetail = "";
  kind.oldReadDetail = "";
  kind.where = ObjectWhere::none;
  return kind;
}

struct ObjectContext {
  int entityID = 0;
  int string = 0;
  int jar = 0;
  int row = 0;
};

enum class RecordKindId : uint8_t {
  nonvolatile, site, entityData, entityStatus, string, virtualString, jar, jarBirthCertificate,
  analogProperty, discreteProperty,
};
const RecordKind& GetRecordKind(RecordKindId id);

// Appends the object of one record: its header and its stored part, the
// counter claimed and carried as 0. objectId and name 0/null: the kind's own.
int WriteRecordObject(DataFileWriter* file, const RecordKind& kind, void* record, uint32_t objectId,
                      const char* name);
// Reads, checks and restores the object of one record. 0 or -1.
int ReadRecordObject(DataFileCursor* file, const RecordKind& kind, void* record, const ObjectContext& where);

// ------------------------------------------------------------ the named entries

void InitDataFileAccess(int forceInit);
void InitPropertyList(PropertyList* propList);
// Fills a list with (label, property array) entries numbered from 1. A null
// array ends the list there: -1, else 0.
int FillPropertyList(PropertyList* list, std::initializer_list<std::pair<const char*, void*>> entries);

int WriteNonvolatileData(DataFileWriter* file);
int ReadNonvolatileData(DataFileCursor* file);
int WriteSiteData(DataFileWriter* file);
int ReadSiteData(DataFileCursor* file);
int WriteEntityData(DataFileWriter* file, int entityID, int entityRow);
int ReadEntityData(DataFileCursor* file, int entityID, int entityRow);
int WriteStringData(DataFileWriter* file, int string, int stringRow);
int ReadStringData(DataFileCursor* file, int string, int stringRow);
int WriteVirtualStringData(DataFileWriter* file, int vstring, int vstringRow);
int ReadVirtualStringData(DataFileCursor* file, int vstring, int vstringRow);
int WriteJarData(DataFileWriter* file, int jar, int jarRow);
int ReadJarData(DataFileCursor* file, int jar, int jarRow, int string);
int WriteJarBirthCertificate(DataFileWriter* file, int jar, int jarRow);
int ReadJarBirthCertificate(DataFileCursor* file, int jar, int jarRow, int string);
int WriteAnalogProperty(DataFileWriter* file, const PropertyEntry* ptrPropertyEntry, int row);
int ReadAnalogProperty(DataFileCursor* file, const PropertyEntry* ptrPropertyEntry, int row);
int WriteDiscreteProperty(DataFileWriter* file, const PropertyEntry* ptrPropertyEntry, int row);
int ReadDiscreteProperty(DataFileCursor* file, const PropertyEntry* ptrPropertyEntry, int row);
int WriteAnalogPropertyObjects(DataFileWriter* file, const SegmentSpec* header, const PropertyList* list, int row);
int ReadAnalogPropertyObjects(DataFileCursor* file, const SegmentSpec* header, const PropertyList* list, int row);
int WriteDiscretePropertyObjects(DataFileWriter* file, const SegmentSpec* header, const PropertyList* list, int row);
int ReadDiscretePropertyObjects(DataFileCursor* file, const SegmentSpec* header, const PropertyList* list, int row);
