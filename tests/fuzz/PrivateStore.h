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

// A copy of the whole store, taken once after seeding and put back for each
// input: far cheaper than seeding every time.
struct StoreSnapshot {
  std::vector<std::vector<unsigned char>> bytes;
  bool Taken() const { return !bytes.empty(); }
  void Take() {
    bytes.clear();
    for (const Segment& s : segments) {
      const unsigned char* at = static_cast<const unsigned char*>(s.address);
      bytes.emplace_back(at, at + s.bytes);
    }
  }
  void Restore() const {
    for (size_t i = 0; i < segments.size(); ++i) memcpy(segments[i].address, bytes[i].data(), segments[i].bytes);
  }
};

}  // namespace
