/*
 * Reads the board temperature over the two-wire bus in up to ten tries, dropping readings that
 * look wrong. The first accepted value is stored in the site record and returned in whole degrees;
 * if none is accepted, the no-temperature value takes its place.
 */
#include <cstdint>

#include "BoardClock.h"
#include "BoardTwi.h"
#include "Rtc.h"
#include "SharedSegments.h"

namespace {

constexpr int kTries = 10;
constexpr uint32_t kRetryPauseMs = 1;
constexpr int kNoTemperature = 32766;
constexpr int kHighestPlausible = 120;

}  // namespace

int GetTemperature() {
  VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  const int stored = site ? site->sVtlBatTemperature : kNoTemperature;
  // Why the last try gave no reading, for the report.
  const char* cause = "Timeout";
  for (int attempt = 0; attempt < kTries; ++attempt) {
    int bytes[2] = {};
    if (ReadTemperatureData(0, 2, bytes) != 0) {
      cause = TwiState().lastReadUnacknowledged ? "Sensor absent" : "Timeout";
      BoardSleepMs(kRetryPauseMs);
      continue;
    }
    // The whole degrees arrive in two's complement.
    const int whole = static_cast<int8_t>(bytes[0] & 0xFF);
    const int fraction = bytes[1] & 0xFF;
    cause = "Implausible reading";
    if (whole > kHighestPlausible) {
      cause = "Out of range";
      continue;
    }
    if (whole == 0 && fraction == 0) continue;
    // A fraction of 0 on the first try is read again; from the second try on it is accepted.
    if (fraction == 0 && attempt == 0) continue;
    // A sudden 0 is doubted when the stored value is more than 10 degrees away: after 25 it is
    // refused, after 5 it is taken.
    if (whole == 0 && (stored < -10 || stored > 10)) continue;
    if (site) site->sVtlBatTemperature = static_cast<int16_t>(whole);
    return whole;
  }
  // A stale value would pass for a current one.
  if (site) site->sVtlBatTemperature = static_cast<int16_t>(kNoTemperature);
  TwiState().temperatureReads.Report(-1, "I2C Temperature Read", cause, "GetTemperature()");
  return kNoTemperature;
}
