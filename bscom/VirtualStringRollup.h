// Roll-ups of jars into split substrings and combined virtual strings.
#pragma once
#include <cstdint>

#include "AlarmProperties.h"

void UpdateSplitVirtualStrings(uint16_t parentString, WorkingAlarmStatus* alarmStatus);
void UpdateSubstring(uint16_t substring, WorkingAlarmStatus* alarmStatus);
void UpdateCombinedVirtualStrings();
