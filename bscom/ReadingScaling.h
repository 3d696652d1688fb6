// The conversion of a jar sensor's raw counts into jar and string readings:
// the factors by jar type and sensor hardware version, and the scaling with
// rounding and slew limiting. The board simulator's sensors invert the same
// tables to produce their counts.
#pragma once
#include <cstdint>

struct ScaleFactors {
  int16_t factor1;  // multiplier
  int16_t factor2;  // divisor; 0 gives a reading of 0
  int16_t offset;   // 9999: neither offset nor slew limiting
  uint8_t slewStep;
};

constexpr int16_t kNoOffsetNoSlew = 9999;

// Jar voltage (mV) of a sensor of jar type `jarType` and hardware `hw`.
ScaleFactors JarVoltageFactors(uint8_t jarType, uint16_t hw);
// Measured string voltage (0.1 V) reported by the end jar's sensor.
ScaleFactors StringVoltageFactors(uint8_t jarType, uint16_t hw);
// The string voltage as a test fixture reports it.
constexpr ScaleFactors kFixtureStringVoltageFactors{6802, 10240, 5, 1};
// Jar temperature (whole degrees C); false for jar types without one.
bool TemperatureFactors(uint8_t jarType, uint16_t hw, ScaleFactors* factors);

// raw x factor1 / factor2, rounded half up, then the offset (subtracted from
// it with the negative-slope flag) and, once the store is complete, the slew
// limit against the target's present value.
void ScaleReading(uint16_t raw, int16_t factor1, int16_t factor2, int16_t offset, uint8_t negativeSlope,
                  uint8_t slewStep, int16_t* target);
