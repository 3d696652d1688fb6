// Fuzz target: arbitrary 60-byte request records given to the settings
// writer over a seeded store (strings 1 and 2 of four jars, one module of
// each kind, temperature group 1 with a measurement). A 61st byte chooses
// the virtual-string set-up: none, combined string A, or string 1 split.
#include <cstddef>
#include <cstdint>

#include "WebFuzzStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PrepareWebFuzzing();
  if (size < kWebRequestBytes) return 0;
  Seed(size > kWebRequestBytes ? data[kWebRequestBytes] : 0);
  uint8_t answer[kWebBufferBytes] = {};
  SetData(data, answer);
  // The writer owns bytes 4 to 49 only.
  for (size_t i = kWebAnswerBytes; i < kWebBufferBytes; ++i)
    if (answer[i] != 0) abort();
  return 0;
}
