// The temperature-group detections gn5bscom runs for each of the six groups:
// ambient and probe temperatures and their deltas, the current sensor, time
// since discharge, critical event, high-temperature disconnect, thermal
// runaway and battery aging, the breaker pulse, and the group and system
// status.
//
// Results: 0 done, -1 counts as a failure, -2 as trouble. Rows are 32766
// when not found.
#pragma once
#include <cstdint>

#include "AlarmProperties.h"

constexpr uint32_t kHighTemperatureHoldMs = 120000;   // HIHI lasting longer opens the breaker
constexpr uint32_t kBreakerPulseMs = 15000;           // the breaker is held open this long
constexpr uint32_t kBreakerReleaseMs = 10000;         // without thermal runaway a pulse ends after this
constexpr uint32_t kThermalRunawayHoldMs = 60000;
constexpr uint32_t kBatteryAgingHoldMs = 172800000;  // 48 hours
// The detections run at least this often, whatever the length of a cycle.
constexpr uint32_t kGroupRunIntervalMs = 60000;
constexpr int16_t kGoodRawLimit = 1000;  // a raw input value above it is a sensor fault

enum class BreakerReason : uint8_t { thermalRunaway = 0, highTemperatureDisconnect = 1 };
constexpr uint8_t kBreakerLoggedThermalRunaway = 0x01, kBreakerLoggedHighTemperature = 0x10;

// One run of group `group` (1 to 6), in the polling cycle's visit of its port.
int ProcessQuorvelGroup(uint8_t group);
// Runs the groups whose last run is a minute old, and ends every breaker
// pulse that has lasted its length. Called between the jar polls of a cycle
// and wherever gn5bscom waits long (ServeWhileWaiting), so that neither
// waits for the next visit of a port.
void ServiceTemperatureGroups();

int GetTheAmbientTemperature(uint8_t group, uint16_t groupRow, uint16_t stringRow);
int GetTheTemperatureReadings(uint8_t group, uint16_t groupRow, uint16_t stringRow, int16_t* maximumDelta,
                              uint16_t* summarySensorStatus, uint16_t* workingMeasurements, uint16_t* alarmFlags,
                              uint16_t* hihiCount);
int CheckTheCurrentSensorStatus(uint8_t group, uint16_t groupRow, uint16_t stringRow, uint16_t sensorEntityRow,
                                uint16_t sensorRow);
int CalculateTimeSinceDischarge(uint8_t group, uint16_t groupRow, uint16_t stringRow);
int CheckForCriticalEvent(uint8_t group, uint16_t groupRow, uint16_t stringRow, uint16_t sensorRow,
                          uint16_t workingMeasurements);
int CheckForHighTemperatureDisconnect(uint8_t group, uint16_t groupRow, uint16_t outputRow, uint16_t hihiCount);
int CheckForThermalRunaway(uint8_t group, uint16_t groupRow, uint16_t stringRow, uint16_t sensorRow,
                           uint16_t outputRow, uint16_t workingMeasurements);
int CheckForBatteryAging(uint8_t group, uint16_t groupRow, uint16_t stringRow, uint16_t sensorRow,
                         uint16_t workingMeasurements);
void StartCircuitBreakerPulse(uint8_t group, uint16_t groupRow, uint16_t outputRow, BreakerReason reason);
void EndCircuitBreakerPulse(uint8_t group, uint16_t groupRow, uint16_t outputRow);
void LogCircuitBreakerError(uint8_t group, uint16_t groupRow, uint16_t outputRow, BreakerReason reason);

// 2 for a major alarm state, 1 for a minor one, 0 otherwise.
uint16_t CheckAnalogAlarmStatus(cas alarmState);
uint16_t CheckDiscreteAlarmStatus(DiscreteAlarmState alarmState);

#ifndef GN5_DEVICE
// Forgets the system accumulators and the run times, as at program start.
void ResetTemperatureGroupsProgramState();
#endif
