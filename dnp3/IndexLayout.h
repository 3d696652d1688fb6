// The point index layout of each group: the site points, then one block per
// present virtual or physical string (its own points, then each jar's), and
// the resolution of an index into the object it denotes.
#pragma once
#include <cstdint>

#include "Dnp3Classes.h"
#include "Dnp3Context.h"
#include "InterfaceRecords.h"
#include "MessageBuffer.h"

constexpr int kIndexNotFound = 63;  // result of an index outside every block

void ComputeDNP3StringStartingIndexes(IndexSpec* spec);
// The four groups' layouts laid out again.
void ComputeAllStartingIndexes();
// Lays the four layouts out again when a map was read since the last layout
// or the plant they depend on has changed (strings, virtual strings and
// jars appeared or went, the virtual-string mode changed), and shows the
// new starting indexes on the console. Cheap when nothing changed: every
// connection calls it before each request. True when it laid out.
bool RefreshLayouts();
// 1-6 physical string, 65-96 virtual string, 0 none.
uint16_t GetStringFromIndex(int group, uint32_t index);
uint16_t GetJarFromIndex(int group, uint32_t index, uint16_t stringCode);
// Resolves an index of the group whose layout the IndexSpec gives. 0 or a result code;
// a string or virtual string without a record sets IIN2 parameter error.
int IndexToRows(DNP3connectionContext* context, MessageBuffer* response, uint32_t index, IndexSpec* spec,
                ObjectSpec* object);
