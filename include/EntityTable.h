// Entity tables: integer-keyed index tables used as the directory of one kind
// of object. The physical row a key occupies is the object's row in its
// parallel record and property arrays.
//
// Also the bulk-change bracket: while any program holds one open, no index
// table is re-sorted; the last one to close sorts every table once.
#pragma once
#include <cstdint>

#include "IndexTable.h"

constexpr uint16_t kEntityPhysicalInitialized = 0xABAB;

// Keys are `ucNumberOfIndexes` unsigned 16-bit values.
uint16_t EntityAdd(IndexColumn* indexPointer, const uint16_t* intEntity, RowStatus eEntityStatus);
// Places a key at a row the caller chose, without sorting (the caller sorts
// once after its batch). processID is a lock value the caller may hold.
uint16_t EntityAddRow(IndexColumn* indexPointer, const uint16_t* intEntity, RowStatus eEntityStatus, unsigned row,
                      unsigned processID);
// Adds (entity[0], 1) to (entity[0], rows) as active; entity[1] is left at rows.
void CreateRows(IndexColumn* pointer, uint16_t* entity, uint16_t rows);
uint16_t EntityFind(IndexColumn* indexPointer, const uint16_t* intEntity);
uint16_t EntityDelete(IndexColumn* indexPointer, const uint16_t* intEntity);
// First values of the ENTITY-MIB physical record at `row`: 1 when it set
// them, 0 when the row is 32766 or the record was already initialised.
uint16_t InitEntityObject(uint16_t row, uint16_t entityID, const char* modelName, uint16_t phyClass);

// Bulk-change bracket over `sortDisabled`, a count shared by every program:
// each Begin raises it, each End lowers it (never below 0). Tables sort only
// while it is 0, so no caller ends another's bracket. The End that brings it
// to 0 sorts every index table of the store once; it answers the count left.
uint16_t BeginBulkChange();
uint16_t EndBulkChange();

// Holds a bulk-change bracket for its scope.
class BulkChange {
 public:
  BulkChange() { BeginBulkChange(); }
  ~BulkChange() { EndBulkChange(); }
  BulkChange(const BulkChange&) = delete;
  BulkChange& operator=(const BulkChange&) = delete;
};

// Sorts every index table of the store that is attached in this process.
void SortAllIndexTables();
