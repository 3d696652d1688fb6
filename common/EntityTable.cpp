#include "EntityTable.h"

uint16_t EntityAdd(IndexColumn*, const uint16_t*, RowStatus) { return kNoRow; }
uint16_t EntityAddRow(IndexColumn*, const uint16_t*, RowStatus, unsigned, unsigned) { return kNoRow; }
void CreateRows(IndexColumn*, uint16_t*, uint16_t) {}
uint16_t EntityFind(IndexColumn*, const uint16_t*) { return kNoRow; }
uint16_t EntityDelete(IndexColumn*, const uint16_t*) { return kNoRow; }
uint16_t InitEntityObject(uint16_t, uint16_t, const char*, uint16_t) { return 0; }
uint16_t BeginBulkChange() { return 0; }
uint16_t EndBulkChange() { return 0; }
void SortAllIndexTables() {}
