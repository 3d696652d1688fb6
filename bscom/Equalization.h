// The equalization (bleed) decision of one jar: whether its sensor should
// bleed it toward the string's nominal jar voltage, with the limits and
// currents of its jar type and sensor hardware.
#pragma once
#include <cstdint>

// Equalization status codes the controller sets (2 and 9 come from the sensor).
enum class EqualizationStatus : uint8_t {
  bleeding = 2, bleedingToo = 9, notNeeded = 6, disabled = 10, temperatureOld = 11, nominalOutOfRange = 13,
  sensorNotNormal = 14, stringNotNormal = 15, tooHot = 16, discharging = 18, noAnswer = 19, tooFewJars = 20,
  unsupported = 21,
};

// The parameters of one jar type and sensor hardware (voltages in mV).
struct EqualizationParameters {
  uint16_t nominalLow, nominalHigh;  // range of the nominal voltage, inclusive
  uint16_t targetMillivolts, divisor;
  uint16_t targetAtoD;               // target mV x 100 / divisor
  uint8_t highCurrent, lowCurrent;   // AtoD codes sent
  uint16_t aboveNominalOn, belowNominalOff, minimumSpread, currentThreshold;
};
// False for a jar type or hardware that cannot equalize.
bool GetEqualizationParameters(uint8_t jarType, uint16_t hardware, EqualizationParameters* parameters);

constexpr uint16_t kEqualizeSeconds = 240;  // longest bleed of one start

// Failed equalization exchanges of the program (stops at 0xFFFF).
extern thread_local uint16_t TotalEqualizeComErrors;

// The decision for jar `jar` of physical string `string`.
void Equalize(uint16_t string, uint16_t jar);
// Starts a bleed (0x90); true on a good reply.
bool StartEqualizing(uint16_t string, uint16_t jar, uint16_t targetAtoD, uint8_t current);
// Stops a bleed (0x91); true on a good reply.
bool StopEqualizing(uint16_t string, uint16_t jar);
