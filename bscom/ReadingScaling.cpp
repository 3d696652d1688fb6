/*
 * Chooses a multiplier, divisor, offset and slew step by jar type and hardware version; the
 * arithmetic itself is left to the caller. Each function builds its answer from constants and
 * keeps no state, so the calls need no order. The string factors fall back on the jar multipliers
 * for types they do not list.
 */
#include "ReadingScaling.h"

#include "CommonMemory.h"
#include "SharedMemory.h"

namespace {

constexpr int16_t kJarVoltageDivisor = 1024;
constexpr int16_t kStringVoltageDivisor = 10240;
constexpr int16_t kStringVoltageOffset = 5;

bool In(uint16_t h, uint16_t low, uint16_t high) { return h >= low && h <= high; }

// The bands are tested in order, so a later test sees what the earlier ones left: type 2 gives
// 3100 at version 16, 3300 at 17 and 0 at 64. An unlisted version gives 0 for types 2 and 12 but 1
// for types 6, 16 and 1.
int16_t JarVoltageFactor1(uint8_t jarType, uint16_t h) {
  switch (jarType) {
    case 2:
      if (h == 112 || h == 113 || h == 96 || h == 97) return 3000;
      if (h <= 16) return 3100;
      if (h <= 63) return 3300;
      if (h == 66 || h == 67) return 3000;
      return 0;
    case 12:
      if (In(h, 114, 117) || h == 98 || In(h, 128, 130)) return 16000;
      if (h <= 16) return 14700;
      if (h <= 63) return 15648;
      if (h == 64 || h == 65 || h == 80) return 16000;
      return 0;
    case 6: return h == 101 ? 8400 : 1;
    case 16: return h == 118 ? 21500 : 1;
    case 1: return h == 145 ? 3000 : 1;
    case 3: return 3000;
    case 4: return 5045;
    default: return 0;
  }
}

uint8_t JarVoltageSlew(uint8_t jarType) {
  switch (jarType) {
    case 2: case 1: case 3: return 1;
    case 6: return 3;
    default: return 0;
  }
}

}  // namespace

ScaleFactors JarVoltageFactors(uint8_t jarType, uint16_t hw) {
  return {JarVoltageFactor1(jarType, hw), kJarVoltageDivisor, 0, JarVoltageSlew(jarType)};
}

ScaleFactors StringVoltageFactors(uint8_t jarType, uint16_t h) {
  int16_t factor1;
  switch (jarType) {
    case 2:
      factor1 = h <= 16 ? 6389 : h <= 63 ? 6801 : (h == 67 || h == 96 || h == 97 || h == 112 || h == 113) ? 6900 : 6802;
      break;
    case 12: factor1 = h <= 16 ? 6389 : h <= 63 ? 6801 : 6700; break;
    case 3: case 4: factor1 = 6900; break;
    default: factor1 = JarVoltageFactor1(jarType, h); break;
  }
  return {factor1, kStringVoltageDivisor, kStringVoltageOffset, 1};
}

bool TemperatureFactors(uint8_t jarType, uint16_t h, ScaleFactors* f) {
  static constexpr ScaleFactors kEarly{100, 217, -117, 1}, kSixteen{1000, 3303, -50, 1}, kMiddle{330, 1024, -50, 1},
      kLate{300, 1024, -50, 1}, kHigh{500, 1024, -50, 1}, kDirect{1, 1, 0, 1};
  // Version 16 has its own factors here, whereas the voltage tables put it in the lowest band.
  const auto byVersion = [h](const ScaleFactors& late) { return h <= 15 ? kEarly : h == 16 ? kSixteen : h <= 63 ? kMiddle : late; };
  switch (jarType) {
    case 2: *f = byVersion(kLate); return true;
    case 12: *f = (h == 129 || h == 130) ? kDirect : byVersion(kHigh); return true;
    case 1: case 3: case 4: case 6: *f = kLate; return true;
    case 16: *f = kHigh; return true;
    // *f is left untouched for these types.
    default: return false;
  }
}

