// The store records and alarm properties behind a resolved point: a string
// or virtual string with its properties and current sensor, or a jar with
// its properties.
#pragma once
#include <cstdint>

#include "AlarmProperties.h"
#include "Dnp3Classes.h"
#include "SharedSegments.h"

struct StringSource {
  bool isVirtual;
  uint16_t row;
  uint16_t number;  // 1-6 physical, 1-32 virtual
  VtlBatStringDefinations* string;           // physical
  VtlBatVirtualStringDefinations* vstring;   // virtual
  AnalogProperties* voltage;
  AnalogProperties* jarVoltageDelta;
  AnalogProperties* current;
  AnalogProperties* dischargeCurrent;
  AnalogProperties* rippleCurrent;
  DiscreteProperties* sensorCom;
  DiscreteProperties* dischargeStatus;
  uint16_t sensorEntity;     // the current sensor's entity number, 0 when none
};

struct JarSource {
  uint16_t row;
  VtlBatJarDefinations* jar;
  AnalogProperties* voltage;
  AnalogProperties* temperature;
  AnalogProperties* admittanceChange;
  DiscreteProperties* electrolyte;
};

// The string the ObjectSpec resolved to (its row found); false when none.
bool StringOf(const ObjectSpec& spec, StringSource* out);
// The jar the ObjectSpec resolved to; false when its row is missing.
bool JarOf(const ObjectSpec& spec, JarSource* out);
// Row of an entity in the entity table, kNoRow when absent.
uint16_t EntityRow(uint16_t entity);
// Row of the string's current sensor entity, kNoRow when it has none.
inline uint16_t SensorEntityRow(const StringSource& s) {
  return s.sensorEntity != 0 ? EntityRow(s.sensorEntity) : kNoRow;
}

// 1 when the analog property is in the state, else 0 (also without one).
inline int InAnalogState(const AnalogProperties* p, cas state) {
  return p != nullptr && p->enumCurrentAlarmState == state ? 1 : 0;
}
// 1 when the discrete property (or its valid value) is in major or minor.
inline int InDiscreteAlarm(DiscreteAlarmState s) {
  return s == DiscreteAlarmState::dasDiscreteMajor || s == DiscreteAlarmState::dasDiscreteMinor ? 1 : 0;
}
