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
