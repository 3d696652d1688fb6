// The conversion of a module's or sensor's raw count into an engineering
// value, shared by both serial buses: raw x factor1 / factor2 rounded half
// up, then the offset and the slew limit.
#pragma once
#include <cstdint>

constexpr int16_t kNoOffsetNoSlew = 9999;

// raw x factor1 / factor2, rounded half up (factor2 0 gives 0); an offset of
// 9999 stores that as it is. Otherwise the offset is added (or the value
// subtracted from it with the negative-slope flag) and, once the store is
// complete (usVoltarisInitComplete 55) and slewStep is not 0, the target
// follows the slew limit: a change of more than a tenth of its present value
// is taken at once, a larger one than slewStep moves it by slewStep, a
// smaller one leaves it.
void ScaleReading(uint16_t raw, int16_t factor1, int16_t factor2, int16_t offset, uint8_t negativeSlope,
                  uint8_t slewStep, int16_t* target);
// The same into an unsigned 16-bit field, as the records keep some readings.
inline void ScaleReading(uint16_t raw, int16_t factor1, int16_t factor2, int16_t offset, uint8_t negativeSlope,
                         uint8_t slewStep, uint16_t* target) {
  ScaleReading(raw, factor1, factor2, offset, negativeSlope, slewStep, reinterpret_cast<int16_t*>(target));
}
