#include "VirtualStringRollup.h"

// Virtual strings keep what the set-up wrote until the roll-ups are in place.
void UpdateSplitVirtualStrings(uint16_t /*parentString*/, WorkingAlarmStatus* /*alarmStatus*/) {}
void UpdateSubstring(uint16_t /*substring*/, WorkingAlarmStatus* /*alarmStatus*/) {}
void UpdateCombinedVirtualStrings() {}
