// The raw counts a jar sensor puts into its measurement reply. Each sensor
// model's front end maps what it measures onto counts in its own linear way:
// value = counts x numerator / denominator + offset. The figures below are
// the sensor models' own, by the jar type a sensor is built for and its
// hardware version; the simulated sensor inverts them (rounding to the
// nearest count) and never asks the controller's code how it will read them
// back, so that a wrong table or a wrong sum in the controller shows as a
// wrong reading.
#include <algorithm>
#include <cmath>

#include "SensorBus.h"

namespace gn5sim {

namespace {

struct Linear {
  double numerator;
  double denominator;
  double offset;
};

// Jar voltage in mV: every model counts 1024 steps over its full scale.
double JarFullScaleMv(uint8_t type, uint8_t hw) {
  switch (type) {
    case 2:
      if (hw == 112 || hw == 113 || hw == 96 || hw == 97 || hw == 66 || hw == 67) return 3000;
      if (hw <= 16) return 3100;
      if (hw <= 63) return 3300;
      return 3000;  // a model the controller has no table for
    case 12:
      if (hw <= 16) return 14700;
      if (hw <= 63) return 15648;
      return 16000;
    case 6: return 8400;
    case 16: return 21500;
    case 4: return 5045;
    default: return 3000;  // types 1 and 3, and any other
  }
}

// The string voltage the end jar's sensor sees, in 0.1 V: 10240 steps over
// the full scale, 0.5 V above zero.
double StringFullScaleDv(uint8_t type, uint8_t hw) {
  switch (type) {
    case 2:
      if (hw <= 16) return 6389;
      if (hw <= 63) return 6801;
      if (hw == 67 || hw == 96 || hw == 97 || hw == 112 || hw == 113) return 6900;
      return 6802;
    case 12:
      if (hw <= 16) return 6389;
      if (hw <= 63) return 6801;
      return 6700;
    case 3:
    case 4: return 6900;
    default: return JarFullScaleMv(type, hw);  // these models count it on the jar's scale
  }
}

// Temperature in whole degrees C; false for models without a probe.
bool TemperatureScale(uint8_t type, uint8_t hw, Linear* scale) {
  const auto byGeneration = [hw](Linear late) {
    if (hw <= 15) return Linear{100, 217, -117};
    if (hw == 16) return Linear{1000, 3303, -50};
    if (hw <= 63) return Linear{330, 1024, -50};
    return late;
  };
  switch (type) {
    case 2: *scale = byGeneration({300, 1024, -50}); return true;
    case 12:
      *scale = (hw == 129 || hw == 130) ? Linear{1, 1, 0} : byGeneration({500, 1024, -50});
      return true;
    case 1:
    case 3:
    case 4:
    case 6: *scale = {300, 1024, -50}; return true;
    case 16: *scale = {500, 1024, -50}; return true;
    default: return false;
  }
}

uint16_t Counts(double value, const Linear& scale) {
  const double counts = (value - scale.offset) * scale.denominator / scale.numerator;
  return static_cast<uint16_t>(std::clamp(std::lround(counts), 0L, 65535L));
}

}  // namespace

uint16_t RawJarVoltage(const JarSensor& s) {
  return Counts(s.millivolts, {JarFullScaleMv(s.jarType, s.hardware), 1024, 0});
}

uint16_t RawTemperature(const JarSensor& s) {
  Linear scale{};
  return TemperatureScale(s.jarType, s.hardware, &scale) ? Counts(s.celsius, scale) : 0;
}

uint16_t RawStringVoltage(const JarSensor& s, double stringMillivolts) {
  return Counts(stringMillivolts / 100, {StringFullScaleDv(s.jarType, s.hardware), 10240, 5});
}

}  // namespace gn5sim
