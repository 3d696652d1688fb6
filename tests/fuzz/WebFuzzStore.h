// The store the web request targets answer from: the seeded plant with a
// virtual-string set-up chosen by the input.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzRoot.h"
#include "SeededPlant.h"
#include "SetData.h"
#include "VirtualStrings.h"

namespace {

uint16_t Find(IndexColumn* table, uint16_t a) {
  const uint16_t key[3] = {a, 0, 0};
  return EntityFind(table, key);
}

// Once a process: the private store, a root of our own (the clock request
// journals under it), no pauses, a quiet console.
void PrepareWebFuzzing() {
  static bool ready = false;
  if (ready) return;
  CreatePrivateStore();
  MakeFuzzRoot("gn5webfuzz");
  SetWebPause([](uint32_t) {});
  if (getenv("GN5_FUZZ_VERBOSE") == nullptr && freopen("/dev/null", "w", stdout) == nullptr) abort();
  ready = true;
}

// setup % 3: no virtual strings, combined string A, or string 1 split.
void SeedFresh(uint8_t setup) {
  SeedPlant();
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

// The same store for each input, from a snapshot of each set-up.
void Seed(uint8_t setup) {
  static StoreSnapshot snapshots[3];
  SeedOnce(snapshots[setup % 3], [setup] { SeedFresh(setup); });
}

}  // namespace
