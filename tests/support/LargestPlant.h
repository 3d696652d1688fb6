// The largest plant the controller takes: 22 strings of 40 jars, every
// remote module, six temperature groups of five measurements and 16 banks.
#pragma once
#include <cstdint>

#include "EntityTable.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "StringObjects.h"
// bscom/ has a header of the same name; system tests see both folders.
#include "../../include/TemperatureGroups.h"

// Module identifiers: inputs, outputs, float current sensors, ground
// monitors and Modbus interfaces.
inline constexpr struct { uint16_t first, last; } kLargestPlantModules[] = {
    {111, 118}, {121, 128}, {131, 136}, {141, 146}, {151, 154}};

// Builds the plant; answers how many creations failed.
inline int BuildLargestPlant() {
  int failures = 0;
  for (const auto& range : kLargestPlantModules)
    for (uint16_t id = range.first; id <= range.last; ++id) failures += CreateRem(id) == kNoRow;
  for (uint16_t string = 1; string <= kMaxStrings; ++string)
    failures += CreateBatteryString(string, kMaxJarsPerString, 2) == kNoRow;
  // Each group's ambient sensor and measurements on consecutive inputs.
  unsigned sensor = 0;
  auto next = [&sensor](uint8_t* rim, uint8_t* input) {
    *rim = static_cast<uint8_t>(1 + sensor / 6);
    *input = static_cast<uint8_t>(1 + sensor % 6);
    ++sensor;
  };
  for (uint8_t group = 1; group <= kMaxQuorvelGroups; ++group) {
    uint8_t rim, input;
    next(&rim, &input);
    failures += CreateQuorvelGroup(group, rim, input) == kNoRow;
    for (uint8_t measurement = 1; measurement <= 5; ++measurement) {
      next(&rim, &input);
      failures += CreateTemp(group, measurement, rim, input) == kNoRow;
    }
  }
  for (uint16_t bank = 1; bank <= kMaxBanks; ++bank) failures += CreateBank(bank) == kNoRow;
  return failures;
}
