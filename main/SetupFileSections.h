// What the string and virtual-string sections of the set-up file share.
#pragma once
#include <cstdint>

#include "AlarmProperties.h"
#include "EntityTable.h"

namespace setupfile {

// Row of a key in an entity table, or 32766 (also without the table).
inline uint16_t Row(IndexColumn* index, uint16_t a, uint16_t b = 0) {
  const uint16_t key[3] = {a, b, 0};
  return index != nullptr ? EntityFind(index, key) : kNoRow;
}

// The five string limit blocks' properties of one string or virtual string.
struct LimitTargets {
  AnalogProperties* voltage;
  AnalogProperties* jarVoltageDelta;
  AnalogProperties* current;
  AnalogProperties* dischargeCurrent;
  AnalogProperties* rippleCurrent;
};

// "#SV,", "#SDE,", "#SF,", "#SDC," and "#SR," in the object's column, each
// applied with InitializeAnalog (also when the block gave nothing).
void ApplyLimitBlocks(const char* text, unsigned columnCode, const LimitTargets& targets);
// The severity of value 2 from the key's row, then InitializeDiscrete.
void ApplySeverity(const char* text, unsigned columnCode, const char* key, DiscreteProperties* property);
// Creates float current sensor `sensor` (1 to 6) and, once it exists, marks
// its communications failed until heard and stores `enable` as the severity
// of its communication alarm. False when the sensor is none or not created.
bool FloatCurrentSensorAlarm(uint16_t sensor, const char* description, int16_t enable);

}  // namespace setupfile
