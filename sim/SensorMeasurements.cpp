/*
 * Keeps a jar sensor's admittance measurement and bleed in step with the time passed in, and
 * builds the replies that report them. All state lives in the JarSensor, and no timer runs here: a
 * bleed moves on only when AdvanceBleed is called. AnswerEqualization therefore settles the old
 * bleed before it acts on a command.
 */
#include "SensorMeasurements.h"

#include <algorithm>
#include <cmath>

namespace gn5sim {

namespace {

// The admittance counts a sensor aims at, and the contact admittance of 2 V cells.
constexpr double kAdmittanceCounts = 500;
constexpr int kContactCounts = 17;
constexpr uint8_t kStepRead = 3;
constexpr uint8_t kBleeding = 2, kIdle = 1;

void Put16(std::vector<uint8_t>& r, size_t at, uint16_t value) {
  r[at] = static_cast<uint8_t>(value >> 8);
  r[at + 1] = static_cast<uint8_t>(value);
}

uint16_t Clamp16(double value) { return static_cast<uint16_t>(std::clamp(std::lround(value), 0L, 65535L)); }

}  // namespace

// A read overwrites bytes 6 to 11 of `r`, so it must hold at least 12.
std::vector<uint8_t> AnswerAdmittance(JarSensor& s, uint8_t step, uint64_t nowUs, std::vector<uint8_t> r) {
  if (step != kStepRead) {
    s.admittanceRunning = true;
    s.admittanceStartUs = nowUs;
    ++s.admittanceStarts;
    return r;
  }
  if (s.admittanceRunning && nowUs - s.admittanceStartUs < s.admittanceDelayUs) return {};
  // Counts from which the controller's conversion gives back the admittance.
  const double constant = std::max(1.0, std::round(kAdmittanceCounts * s.siemens / s.millivolts));
  // Using the rounded constant lets the counts absorb its rounding: 1000 siemens at 2150 mV give
  // constant 233 and 500.95 counts, sent as 518 with the contact counts of type 2.
  const double counts = s.millivolts * constant / std::max(s.siemens, 1.0);
  const auto field = [](int32_t given, double worked) {
    return given >= 0 ? static_cast<uint16_t>(given) : Clamp16(worked);
  };
  Put16(r, 6, field(s.admittanceConstant, constant));
  Put16(r, 8, field(s.admittanceVoltageCounts, s.millivolts));
  Put16(r, 10, field(s.admittanceCounts, counts + (s.jarType == 2 ? kContactCounts : 0)));
  s.admittanceRunning = false;
  return r;
}

void AdvanceBleed(JarSensor& s, uint64_t nowUs) {
  if (s.equalizing != kBleeding) return;
  // Capped at the bleed's end, so a late call takes off no more than the full duration's fall.
  const uint64_t until = std::min(nowUs, s.bleedUntilUs);
  if (until > s.bleedSeenUs) {
    s.millivolts -= s.bleedFallMvPerSecond * static_cast<double>(until - s.bleedSeenUs) / 1e6;
    // Without this, the next call would subtract the same span again.
    s.bleedSeenUs = until;
  }
  if (nowUs >= s.bleedUntilUs) {
    s.equalizing = kIdle;
    s.bleedCurrent = 0;
  }
}

std::vector<uint8_t> AnswerEqualization(JarSensor& s, const std::vector<uint8_t>& f, uint64_t nowUs) {
  AdvanceBleed(s, nowUs);
  const uint8_t command = f[8];
  if (command == 0x90 && f.size() >= 16) {
    s.equalizing = kBleeding;
    s.bleedCurrent = f[9];
    s.bleedTarget = static_cast<uint16_t>(f[10] << 8 | f[11]);
    s.bleedSeenUs = nowUs;
    // Seconds, high byte first: 0x01 0x2C runs for 300 s.
    s.bleedUntilUs = nowUs + static_cast<uint64_t>(f[12] << 8 | f[13]) * 1000000;
  } else if (command == 0x91) {
    s.equalizing = kIdle;
    s.bleedCurrent = 0;
  }
  std::vector<uint8_t> r(12, 0);
  r[0] = s.id;
  r[1] = s.firmware;
  r[4] = s.jarType;
  r[6] = s.equalizing;
  return r;
}

}  // namespace gn5sim
