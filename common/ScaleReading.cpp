/*
 * Turns a raw reading into a scaled value in *target and, once the controller is initialised,
 * limits how fast small changes move it. *target is also the previous value, so it must hold the
 * last result on entry.
 */
#include "ScaleReading.h"

#include <cstdlib>

#include "CommonMemory.h"
#include "SharedMemory.h"

void ScaleReading(uint16_t raw, int16_t factor1, int16_t factor2, int16_t offset, uint8_t negativeSlope,
                  uint8_t slewStep, int16_t* target) {
  if (factor2 == 0) {
    *target = 0;
    return;
  }
  const uint32_t product = static_cast<uint32_t>(raw * static_cast<int32_t>(factor1));
  const uint32_t divisor = static_cast<uint32_t>(static_cast<int32_t>(factor2));
  int32_t value = static_cast<int32_t>(product / divisor);
  // Half up exactly: with an odd divisor (217, 1105, 1) a remainder of
  // divisor / 2 truncated is below one half, and a divisor of 1 leaves none.
  if (2 * (product % divisor) >= divisor) ++value;
  if (offset == kNoOffsetNoSlew) {
    *target = static_cast<int16_t>(value);
    return;
  }
  value = static_cast<int16_t>(negativeSlope ? offset - value : value + offset);
  const CommonVolatileMemory* c = ptrCommonVolatileMemory;
  if (c == nullptr || c->usVoltarisInitComplete != kVoltarisInitComplete || slewStep == 0) {
    *target = static_cast<int16_t>(value);
    return;
  }
  const int32_t old = *target;
  const int32_t difference = std::abs(value - old);
  // With old 1000 and step 20, a value of 1200 differs by more than 100 and is taken whole, 1050
  // moves the target to 1020, and 1010 leaves it at 1000.
  if (difference > old / 10) {
    *target = static_cast<int16_t>(value);
  } else if (difference > slewStep) {
    *target = static_cast<int16_t>(value > old ? old + slewStep : old - slewStep);
  }
}
