// Fuzz target: arbitrary 60-byte request records given to the settings
// writer over a seeded store (strings 1 and 2 of four jars, one module of
// each kind, temperature group 1 with a measurement). A 61st byte chooses
// the virtual-string set-up: none, combined string A, or string 1 split.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "EntityTable.h"
#include "PrivateStore.h"
#include "RemoteModules.h"
#include "SetData.h"
#include "StringObjects.h"
#include "TemperatureGroups.h"
#include "VirtualStrings.h"

namespace {

uint16_t Find(IndexColumn* table, uint16_t a) {
  const uint16_t key[3] = {a, 0, 0};
  return EntityFind(table, key);
}

void Seed(uint8_t setup) {
  ClearPrivateStore();
  if (CreateEntity(1, "Controller") == kNoRow) abort();
  if (CreateBatteryString(1, 4, 2) == kNoRow || CreateBatteryString(2, 4, 2) == kNoRow) abort();
  for (uint16_t module : {111, 121, 131, 141, 151}) CreateRem(module);
  CreateQuorvelGroup(1, 1, 1);
  CreateTemp(1, 1, 1, 2);
  VtlBatStringDefinations* strings = ptrVtlBatStringObjects;
  switch (setup % 3) {
    case 1:
      ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
      strings[Find(ptrVtlBatStringIndex, 1)].ucVtlBatStringVirtualString = 1;
      strings[Find(ptrVtlBatStringIndex, 2)].ucVtlBatStringVirtualString = 1;
      CreateVirtualString('A');
      AddJarsToCombinedVirtualString();
      break;
    case 2:
      ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 3;
      strings[Find(ptrVtlBatStringIndex, 1)].ucVtlBatStringJarsPerSubString = 2;
      strings[Find(ptrVtlBatStringIndex, 1)].ucVtlBatStringSubStringsPerString = 2;
      CreateSplitVirtualStrings(1);
      break;
    default: break;
  }
  // An upload program is taken to run: no input starts a process.
  ptrCommonVolatileMemory->uiUploadRunning = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    CreatePrivateStore();
    // The clock request journals under the root: a root of our own.
    static char root[] = "/tmp/gn5webfuzz.XXXXXX";
    if (mkdtemp(root) == nullptr || setenv("GN5_ROOT", root, 1) != 0) abort();
    SetWebPause([](uint32_t) {});
    if (getenv("GN5_FUZZ_VERBOSE") == nullptr && freopen("/dev/null", "w", stdout) == nullptr) abort();
    ready = true;
  }
  if (size < kWebRequestBytes) return 0;
  Seed(size > kWebRequestBytes ? data[kWebRequestBytes] : 0);
  uint8_t answer[kWebBufferBytes] = {};
  SetData(data, answer);
  // The writer owns bytes 4 to 49 only.
  for (size_t i = kWebAnswerBytes; i < kWebBufferBytes; ++i)
    if (answer[i] != 0) abort();
  return 0;
}
