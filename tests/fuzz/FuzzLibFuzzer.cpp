// libFuzzer's entry points for the data-file readers.
#include <cstdio>

#include "FuzzDataFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The readers report every fault of a broken file on the console.
  return freopen("/dev/null", "w", stdout) == nullptr ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDataFile(data, size); }
