// Creation and deletion of temperature groups and their temperature
// measurements, the set-up of the remote inputs that carry their sensors, and
// the creation of banks.
#pragma once
#include <cstdint>

constexpr uint8_t kMaxGroupNumber = 6;
constexpr uint8_t kMaxMeasurementNumber = 5;

// Slot of the group or measurement, or 32766 when refused.
uint16_t CreateQuorvelGroup(uint8_t group, uint8_t rim, uint8_t input);
uint16_t DeleteGroup(uint8_t group);
uint16_t CreateTemp(uint8_t group, uint8_t measurement, uint8_t rim, uint8_t input);
uint16_t DeleteTemp(uint8_t group, uint8_t measurement);

void SetupAmbientTemperatureSensor(uint16_t groupRow);
void SetupTemperatureSensor(uint16_t temperatureRow);
void SetupRimInputForTemperatureSensor(uint16_t inputRow);

// Slot of the bank, or 32766 when refused.
uint16_t CreateBank(uint16_t bank);
