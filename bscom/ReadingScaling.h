// The conversion of a jar sensor's raw counts into jar and string readings:
// the factors by jar type and sensor hardware version, and the scaling with
// rounding and slew limiting. The board simulator's sensors invert the same
// tables to produce their counts.
#pragma once
#include <cstdint>

#include "ScaleReading.h"

struct ScaleFactors {
  int16_t factor1;  // multiplier
  int16_t factor2;  // divisor; 0 gives a reading of 0
  int16_t offset;   // 9999: neither offset nor slew limiting
  uint8_t slewStep;
};

// Jar voltage (mV) of a sensor of jar type `jarType` and hardware `hw`.
ScaleFactors JarVoltageFactors(uint8_t jarType, uint16_t hw);
// Measured string voltage (0.1 V) reported by the end jar's sensor.
ScaleFactors StringVoltageFactors(uint8_t jarType, uint16_t hw);
// The string voltage as a test fixture reports it.
constexpr ScaleFactors kFixtureStringVoltageFactors{6802, 10240, 5, 1};
// Jar temperature (whole degrees C); false for jar types without one.
bool TemperatureFactors(uint8_t jarType, uint16_t hw, ScaleFactors* factors);
