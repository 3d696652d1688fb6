// The remote-module records as gn5remcom would keep them, for tests of the
// programs that read them: modules created with their entities, and their
// communication status, input readings, float current and output state set
// as a polled module would leave them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "EntityTable.h"
#include "RemoteModules.h"
#include "SharedSegments.h"

namespace remoteplant {

inline uint16_t Row(IndexColumn* index, uint16_t a, uint16_t b = 0) {
  const uint16_t key[3] = {a, b, 0};
  return EntityFind(index, key);
}

// A module of the plant (entity 111..154), communicating.
inline void AddModule(uint16_t entityID) {
  ASSERT_NE(CreateRem(entityID), kNoRow) << entityID;
  ptrVtlEntityStatusTableObjects[Row(ptrEntPhysicalTableIndex, entityID)].vtlEntityComStatus = 1;
}

inline void SetComStatus(uint16_t entityID, uint16_t status) {
  ptrVtlEntityStatusTableObjects[Row(ptrEntPhysicalTableIndex, entityID)].vtlEntityComStatus = status;
}

inline void SetComAlarm(uint16_t entityID, DiscreteAlarmState state) {
  ptrVtlEntityComStatusDP[Row(ptrEntPhysicalTableIndex, entityID)].enumDiscreteAlarmState = state;
}

inline VtlRaInputTableDefinations& Input(uint8_t rim, uint8_t input) {
  return ptrVtlRaInputTableObjects[Row(ptrVtlRaInputIndex, static_cast<uint16_t>(kRimEntityBase + rim), input)];
}

// A temperature sensor's reading: the raw value (above 1000: open or out of
// range) and the value in 0.01 C.
inline void SetTemperature(uint8_t rim, uint8_t input, int16_t raw, int16_t hundredths) {
  VtlRaInputTableDefinations& in = Input(rim, input);
  in.vtlRaInputAnalogRawValue = raw;
  in.vtlRaInputAnalogValue = hundredths;
}

inline VtlRaUnitTableDefinations& Unit(uint16_t entityID) {
  return ptrVtlRaUnitTableObjects[Row(ptrVtlRaUnitIndex, entityID)];
}

inline VtlRaOutputTableDefinations& Output(uint8_t rom, uint8_t output) {
  return ptrVtlRaOutputTableObjects[Row(ptrVtlRaOutputIndex, static_cast<uint16_t>(kRomEntityBase + rom), output)];
}

inline VtlRaFcsTableDefinations& Fcs(uint16_t string) {
  return ptrVtlRaFcsTableObjects[Row(ptrVtlRaFcsIndex, FcsEntityOfString(string))];
}

// The float current sensor of string `string` reporting, as gn5remcom
// copies it into the string: float current (mA), sensor status and flags.
inline void SetFloatCurrent(uint16_t string, int16_t milliamps, uint16_t sensorStatus = 1, uint8_t flags = 0) {
  VtlRaFcsTableDefinations& f = Fcs(string);
  f.sVtlRaFcsFloatCurrent = milliamps;
  f.usVtlRaFcsFloatSensorStatus = sensorStatus;
  f.ucVtlRaFcsSensorStatus = flags;
  ptrVtlBatStringObjects[Row(ptrVtlBatStringIndex, string)].sVtlBatStringFloatCurrent = milliamps;
}

}  // namespace remoteplant
