// What a jar sensor does over time: the admittance measurement with its
// delay and error codes, and the bleed (equalization) with its duration and
// the fall of the jar's voltage.
#pragma once
#include <cstdint>
#include <vector>

#include "SensorBus.h"

namespace gn5sim {

// The reply to an admittance step (1 or 2 start, 3 read); empty: no answer.
// `measurement` is the sensor's 0xA0 reply, the start's answer.
std::vector<uint8_t> AnswerAdmittance(JarSensor& sensor, uint8_t step, uint64_t nowUs,
                                      std::vector<uint8_t> measurement);
// The reply to 0x90 (start, with its current, target and duration), 0x91
// (stop) or 0x92 (state) in `frame`.
std::vector<uint8_t> AnswerEqualization(JarSensor& sensor, const std::vector<uint8_t>& frame, uint64_t nowUs);
// Applies the running bleed up to `nowUs`: the jar falls, and the bleed
// ends once its duration has passed.
void AdvanceBleed(JarSensor& sensor, uint64_t nowUs);

}  // namespace gn5sim
