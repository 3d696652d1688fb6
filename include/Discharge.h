// Discharge detection: whether each physical string on the sensor ports and
// each virtual string is discharging, why, since when and for how long, and
// whether the site as a whole has a discharge.
#pragma once
#include <cstdint>

#include "BatteryObjects.h"

// Causes kept in the detected-by fields (DischargeDetectedBy); a virtual
// string adds the battery pack.
constexpr uint8_t kDischargeByBatteryPack = 6;

// 1 when any string or virtual string is discharging, else 0 (also before
// start-up completes).
int CheckForAnyDischarge();
// 1 when physical string 1 to 6 discharges; 0 when not, before start-up
// completes or for a string that does not exist; 32766 for another number
// or when the string tables are missing.
int CheckForStringDischarge(uint16_t string);
// 1 when the virtual string discharges, else 0. parentStringRow is the row of
// a split substring's parent string, or 32766.
int HandleVirtualStringDischarge(VtlBatVirtualStringDefinations* vstringPtr, uint16_t vStringRow,
                                 uint16_t parentStringRow);
// Enter or continue the discharging state.
void HandleDischargeStatusAndTime(uint16_t stringRow, uint16_t string);
void HandleVsStatusAndTime(VtlBatVirtualStringDefinations* vstringPtr);

// The millisecond tick read here (get_ticks unless replaced, for tests);
// null restores get_ticks. Answers the clock replaced.
using DischargeClock = uint32_t (*)();
DischargeClock SetDischargeClock(DischargeClock clock);
