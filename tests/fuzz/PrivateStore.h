// The store in the fuzzing process's own memory: fuzzing needs no System V
// keys, and every input can start from a blank store.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "SharedSegments.h"

namespace {

struct Segment {
  void* address;
  size_t bytes;
  const SharedSegment* layout;
};
std::vector<Segment> segments;

void CreatePrivateStore() {
  size_t count = 0;
  const SharedSegment* table = SharedSegmentTable(&count);
  for (size_t i = 0; i < count; ++i) {
    size_t bytes = (table[i].bytes + 4095) / 4096 * 4096;
    void* address = aligned_alloc(4096, bytes);
    if (address == nullptr) abort();
    table[i].set(address);
    segments.push_back({address, bytes, &table[i]});
  }
}

// Every input starts from the store gn5main's start-up finds.
void ClearPrivateStore() {
  for (const Segment& s : segments) {
    memset(s.address, 0, s.bytes);
    if (s.layout->indexRows != 0)
      InitIndexColumn(static_cast<IndexColumn*>(s.address), s.layout->indexCount, s.layout->indexType,
                      static_cast<int16_t>(s.layout->indexRows));
  }
}

}  // namespace
