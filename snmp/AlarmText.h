// The extended alarm text: an alarm log entry's text followed by what the
// alarm's OID names (string, jar, virtual string, module, temperature group)
// and the value with its unit. The alarm e-mail carries it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "InterfaceRecords.h"

constexpr size_t kExtendedAlarmTextSize = 100;

// Writes the extended text of `entry` into `text` (at most size - 1
// characters and a zero); answers the physical string the alarm belongs to,
// 0 when none.
uint16_t BuildExtendedAlarmText(const AlarmLogEntry& entry, char* text, size_t size);

// ", RIM 3" and the like for a module's entity identifier; "" for others.
const char* GetDeviceString(uint16_t entity, char* text, size_t size);
