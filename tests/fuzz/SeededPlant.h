// The plant the request targets answer from: strings 1 and 2 of four jars,
// one module of each kind, temperature group 1 with a measurement.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "EntityTable.h"
#include "PrivateStore.h"
#include "RemoteModules.h"
#include "StringObjects.h"
#include "TemperatureGroups.h"

namespace {

void SeedPlant() {
  ClearPrivateStore();
  if (CreateEntity(1, "Controller") == kNoRow) abort();
  if (CreateBatteryString(1, 4, 2) == kNoRow || CreateBatteryString(2, 4, 2) == kNoRow) abort();
  for (uint16_t module : {111, 121, 131, 141, 151}) CreateRem(module);
  CreateQuorvelGroup(1, 1, 1);
  CreateTemp(1, 1, 1, 2);
}

// The store `fresh` seeds, for each input: seeded once, then put back from
// its snapshot, far cheaper than seeding every time.
template <typename Fresh>
void SeedOnce(StoreSnapshot& snapshot, Fresh fresh) {
  if (snapshot.Taken()) {
    snapshot.Restore();
    return;
  }
  fresh();
  snapshot.Take();
}

}  // namespace
