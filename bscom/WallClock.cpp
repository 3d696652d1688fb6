/*
 * Answers local and UTC seconds from a replaceable function for each, falling back to the system
 * time functions while that function is null.
 */
#include "WallClock.h"

#include "TimeFunctions.h"

namespace {
uint32_t (*localSource)() = nullptr;
uint32_t (*utcSource)() = nullptr;
}  // namespace

uint32_t BscomLocalSeconds() { return localSource ? localSource() : GetLocalPOSIXtime(); }
uint32_t BscomUtcSeconds() { return utcSource ? utcSource() : GetUTCseconds(); }

void SetBscomSeconds(uint32_t (*local)(), uint32_t (*utc)()) {
  localSource = local;
  utcSource = utc;
}
