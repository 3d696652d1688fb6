// Sensor discovery: which jar sensors hang on a port and which jar number
// (bus id) each one answers to. Addressed sensors are found by probing for
// sensors without an id; voltage-ramp sensors by a falling reference value
// that each sensor answers once with the string voltage it sees.
#pragma once
#include <cstdint>

#include "BatteryObjects.h"

// The id that parks an addressed sensor off the polled range.
constexpr uint8_t kParkedSensorId = 41;
// Probes of one addressed discovery: it ends after this many in a row find
// no new sensor, and in any case after the total.
constexpr uint32_t kUnproductiveProbes = 200;
constexpr uint32_t kMaxProbes = 8000;
// A sensor that answers the probe again after being given its id this many
// times will not keep an id: the port's discovery gives up on it.
constexpr uint32_t kMaxIdReassignments = 5;
constexpr uint32_t kTypeProbes = 100;
constexpr uint32_t kAssignTries = 10;
// Voltage ramp: reference values from the top down.
constexpr int kRampTop = 1009;
constexpr int kRampStep = 10;
constexpr uint32_t kRampPositionPauseMs = 900;
constexpr uint32_t kRampStartPauseMs = 1000;
// A test fixture's ramp answer (hardware byte) and the consecutive
// discoveries of a port that must see it before fixture mode is stored.
constexpr uint8_t kTestFixtureHardware = 0xFE;
constexpr uint32_t kFixtureConfirmations = 3;

// Discovers ports 1..6 and re-sorts the indexes; returns at once on an exit
// request.
void Discovery();
// Discovers one port with its stored sensor type, re-sorts the indexes and
// clears the port's discovery request.
void DiscoverPort(uint16_t port);
// At most three rounds of type determination and discovery; the string's
// row, or 32766.
uint16_t Discover(uint16_t string, uint16_t type);
// 1 ramp, 2 addressed, 3 wireless; 32766 when the string record cannot be
// created. A stored type outside 1..3 counts as not yet known.
uint16_t DetermineSensorType(uint16_t string);
// The string's row, or 32766 (skipped, interrupted, refused or failed).
uint16_t HvSensorDiscovery(uint16_t string);
uint16_t LvSensorDiscovery(uint16_t string);
// 1 when the sensor with this address accepted the id within ten tries.
int AssignSensorID(uint16_t string, uint8_t id, uint32_t address);
// Marks the jar discovered (sensor status 1); 0, or 32766 without the jar.
uint16_t InitBatteryData(uint16_t string, uint16_t jar);
// 1 when the string's discovery is skipped during a discharge.
int CheckForDischargeOrNoCom(uint16_t stringRow);
// The wireless type has no discovery.
uint16_t WirelessDiscovery(uint16_t string);
uint16_t SelectWirelessString(uint16_t string);

#ifndef GN5_DEVICE
// Forgets the process's discovery state (fixture confirmations), as at
// program start.
void ResetDiscoveryProgramState();
#endif
