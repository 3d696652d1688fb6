// Roll-ups of jars and strings into split substrings and combined virtual
// strings: voltages, status, jar counts, currents, admittance and discharge
// status, summary bits and alarm masks.
//
// Linked into gn5bscom and gn5remcom (library gn5_rollup). The substring
// roll-up asks the program for each jar's equalization decision: the program
// that links the roll-up provides Equalize (gn5bscom its equalizer,
// gn5remcom one that does nothing).
#pragma once
#include <cstdint>

#include "AlarmProperties.h"

void Equalize(uint16_t string, uint16_t jar);

// The substrings of one physical string (split mode, while no rebuild runs).
void UpdateSplitVirtualStrings(uint16_t parentString, WorkingAlarmStatus* alarmStatus);
// One substring, entity ID parent x 100 + n.
void UpdateSubstring(uint16_t substring, WorkingAlarmStatus* alarmStatus);
// Virtual strings 1 to 3 (combined mode); publishes the OR of their alarm
// masks as the virtual-string summary words.
void UpdateCombinedVirtualStrings();
