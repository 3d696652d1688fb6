// Index tables: fixed-capacity row tables in shared memory, keyed by up to
// three 16-bit integers or by an OID, walked in key order through each
// row's logical position.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t kNoRow = 32766;            // no row, not found
constexpr uint16_t kIndexColumnFlag = 0xCCCC; // table initialised
constexpr int16_t kIndexRowFlag = static_cast<int16_t>(0xEEEE);
constexpr int kMaxOidLength = 32;

struct OID {
  uint16_t usOIDLength;
  uint16_t usOIDValue[kMaxOidLength];
};
static_assert(sizeof(OID) == 66);

struct String {
  uint32_t uiStringLength;
  char cStringValue[32];
};
static_assert(sizeof(String) == 36);

enum class IndexType : uint32_t { integerIndex = 1, oidIndex = 2, stringIndex = 5 };
enum class IndexLock : uint32_t { accessOk = 1, locked = 2, addJarsToSubstring = 3, addJarsToVirtualString = 4 };
enum class RowStatus : uint32_t { active = 1, notInService = 2, notReady = 3, createAndGo = 4, createAndWait = 5, destroy = 6 };

struct IndexRow {
  int16_t rowFlag;
  OID oidIndex;
  int16_t sRowIndex[3];
  uint8_t pad74[2];
  uint32_t ptrProperties;
  RowStatus eRowStatus;
  uint32_t longHashHigh;
  uint32_t longHashLow;
  uint16_t usLogicalPosition;
  uint8_t pad94[2];
  int32_t kTargetMemoryKey;
  uint32_t uiTargetMemoryOffset;
  uint8_t ucBlockAlarmCheck;
  char cSpare[3];
};
static_assert(sizeof(IndexRow) == 108);
static_assert(offsetof(IndexRow, oidIndex) == 2);
static_assert(offsetof(IndexRow, sRowIndex) == 68);
static_assert(offsetof(IndexRow, ptrProperties) == 76);
static_assert(offsetof(IndexRow, eRowStatus) == 80);
static_assert(offsetof(IndexRow, longHashHigh) == 84);
static_assert(offsetof(IndexRow, longHashLow) == 88);
static_assert(offsetof(IndexRow, usLogicalPosition) == 92);
static_assert(offsetof(IndexRow, kTargetMemoryKey) == 96);
static_assert(offsetof(IndexRow, uiTargetMemoryOffset) == 100);
static_assert(offsetof(IndexRow, ucBlockAlarmCheck) == 104);

// One layout under three names: the name says which kind of key it holds.
struct IndexColumn {
  uint16_t intColumnFlag;
  uint16_t intNumberOfRows;
  uint16_t usMaximumNumberOfRows;
  uint16_t ucharSizeOfRow;
  IndexType itRowIndexType;
  uint8_t ucNumberOfIndexes;
  uint8_t pad13[3];
  IndexLock eIndexLock;
  uint16_t usHighestActiveRow;
  uint8_t pad22[2];
  IndexRow Row[1]; // capacity + 1 rows follow in the segment; the last is a spare
};
using IntIndexColumn = IndexColumn;
using OidIndexColumn = IndexColumn;
static_assert(offsetof(IndexColumn, itRowIndexType) == 8);
static_assert(offsetof(IndexColumn, ucNumberOfIndexes) == 12);
static_assert(offsetof(IndexColumn, eIndexLock) == 16);
static_assert(offsetof(IndexColumn, usHighestActiveRow) == 20);
static_assert(offsetof(IndexColumn, Row) == 24);
static_assert(sizeof(IndexColumn) == 132);

// Bytes of the segment that holds an index table of `rows` rows.
constexpr size_t IndexColumnBytes(size_t rows) { return 24 + 108 * (rows + 1); }
static_assert(IndexColumnBytes(1600) == 172932);

// Row r of a table (the rows run past the one the header type declares).
inline IndexRow* IndexRowAt(IndexColumn* column, size_t row) {
  return reinterpret_cast<IndexRow*>(reinterpret_cast<char*>(column) + offsetof(IndexColumn, Row)) + row;
}

// A row is free unless it holds or is being given a key.
constexpr bool IndexRowIsFree(RowStatus status) {
  return status != RowStatus::active && status != RowStatus::notReady && status != RowStatus::createAndGo &&
         status != RowStatus::createAndWait;
}

// Flag bit of IndexFindRow: an empty key asks for the first row in logical order.
constexpr uint8_t kIndexFindFirst = 0x01;

// Set by IndexFindRow for the SNMP handlers: the integer index that follows a
// matched OID, or 1 when the first row was asked for.
extern thread_local uint32_t uiDiscreteValueIndex;

void InitIndexColumn(IndexColumn* indexPointer, uint8_t indexes, IndexType type, int16_t maxRows);

// Lowest free row, claimed for the caller: its status is notReady until the
// caller writes the row's final status (a caller that gives up sets it back
// to notInService). Two programs adding at once never get the same row.
uint16_t FindFirstAvailableRow(IndexColumn* columnPointer);
// Claims a row the caller chose, if its status is still `seen`: the status
// becomes notReady as above. False when another program got there first.
bool IndexRowClaim(IndexColumn* indexPointer, uint16_t row, RowStatus seen);
// Row count, changed atomically: raised by one but never past the capacity;
// lowered by one only while above `floor`.
void IndexRowCountRaise(IndexColumn* indexPointer);
void IndexRowCountLower(IndexColumn* indexPointer, uint16_t floor);

int16_t CheckMaximumRows(IndexColumn* indexPointer);
void IndexRowDelete(IndexColumn* indexPointer, uint16_t indexRow);
uint16_t SearchForOid(OidIndexColumn* columnPointer, const OID* oid);
void copyOIDfar(OID* destination, const OID* source);
uint16_t FindTheEntityRow(IndexColumn* indexPointer, const uint16_t* entityPointer);
uint16_t FindTheIndexRow(IndexColumn* indexPointer, const uint16_t* entityPointer);

// Look-up of the SNMP handlers. An OID or string key is its length L followed
// by L arcs; in a table with exactly one integer index that index follows the
// arcs. Integer keys are the table's indexes. Nothing beyond the key is read.
uint16_t IndexFindRow(IndexColumn* columnPointer, const uint16_t* oidPointer, uint8_t flags);

uint16_t NextLogicalRow(IndexColumn* indexPointer, int16_t row);
uint16_t FindIndexLogicalRow(IndexColumn* indexPointer, uint16_t logicalPosition);

// Recomputes every logical position: OID and string keys in SNMP index order
// (length, then the arcs), integer keys by their hash; equal keys take their
// places in reverse physical order. Skipped while sorting is suspended.
void SortUsingHash(IndexColumn* columnPointer);
void OidHash(OidIndexColumn* columnPointer, uint16_t row);
uint32_t IntegerHash(IndexColumn* indexPointer, int16_t row);
uint16_t LockIndexTable(IndexColumn* indexPointer, uint16_t processID);

void IndexColumnHeaderDisplay(IndexColumn* columnPointer, int startDebug);
void IndexColumnDisplay(IndexColumn* columnPointer, int startDebug);
void IndexRowDisplay(IndexRow* rowPointer);
