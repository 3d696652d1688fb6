// The wall-clock seconds gn5bscom stamps its measurements with and times its
// admittance schedule and temperature groups by; tests replace them.
#pragma once
#include <cstdint>

// Local POSIX seconds (GetLocalPOSIXtime) and UTC seconds (GetUTCseconds).
uint32_t BscomLocalSeconds();
uint32_t BscomUtcSeconds();
// Null restores the real clock.
void SetBscomSeconds(uint32_t (*local)(), uint32_t (*utc)());
