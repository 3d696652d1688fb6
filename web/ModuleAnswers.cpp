// The answers for the modules of the R-Bus and the temperature groups. Unlike
// the battery answers most module alarm states go out as 16-bit values.
#include <cstring>

#include "AnswerParts.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"
#include "WebObjects.h"

using answer::Put16;
using answer::Put32;
using answer::Put8;
using answer::PutRecord;
using answer::PutField;
using answer::State;

// The unit and entity tables are searched apart with the same number. A unit without an entity row
// still gets its record and alarm states; without a unit row just the common counters go out.
void GetRemUnitData(uint8_t* a, const uint16_t* key) {
  const uint16_t unit = WebEntityRow(ptrVtlRaUnitIndex, key[0]);
  if (unit != kNoRow) {
    PutRecord(a, 50, &ptrVtlRaUnitTableObjects[unit], sizeof(VtlRaUnitTableDefinations));
    const uint16_t entity = EntityRowOf(key[0]);
    if (entity != kNoRow) {
      const EntityPhyDefinations& e = ptrEntityPhyObjects[entity];
      const VtlEntityStatusTableDefinations& status = ptrVtlEntityStatusTableObjects[entity];
      // The terminator counts as part of the room, so a text that fills its whole field loses its
      // last character.
      PutField(a, 150, e.entPhysicalFirmwareRev, sizeof e.entPhysicalFirmwareRev);
      PutField(a, 186, e.entPhysicalHardwareRev, sizeof e.entPhysicalHardwareRev);
      Put16(a, 222, status.vtlEntityComStatus);
      Put16(a, 224, State(ptrVtlEntityComStatusDP[entity]));
      Put16(a, 226, status.vtlEntityCompositeStatus);
      Put16(a, 228, State(ptrVtlEntityCompositeStatusDP[entity]));
      PutField(a, 230, e.entPhysicalAlias, sizeof e.entPhysicalAlias);
    }
    // These go by the unit row, not the entity row: the two come from different tables and needn't
    // agree.
    Put16(a, 294, State(ptrVtlRaUnitTemperatureAP[unit]));
    Put16(a, 296, State(ptrVtlRaUnitHumidityAP[unit]));
    Put16(a, 298, State(ptrVtlRaUnitAcVoltageAP[unit]));
  }
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  Put16(a, 284, cvm->usVoltarisInitComplete);
  Put32(a, 286, cvm->totalRemPolls);
  Put32(a, 290, cvm->totalRemErrors);
  // Where an extra record follows from byte 300, one longer than 20 bytes replaces these counters.
  Put32(a, 320, cvm->uiBatterySensorPolls);
  Put32(a, 324, cvm->uiBatterySensorErrors);
}

void GetRemFcsData(uint8_t* a, const uint16_t* key) {
  const uint16_t row = WebIndexRow(ptrVtlRaFcsIndex, key[0]);
  // Leaving here keeps the unit answer that GetRemoteData has already put.
  if (row == kNoRow) return;
  // The unit's last alarm state ends at 299, so the record starts right behind it. Up to 100 bytes
  // fit before the state byte at 400.
  PutRecord(a, 300, &ptrVtlRaFcsTableObjects[row], sizeof(VtlRaFcsTableDefinations));
  Put8(a, 400, State(ptrVtlRaFcsFloatSensorStatusDP[row]));
}

void GetRemUgmData(uint8_t* a, const uint16_t* key) {
  const uint16_t row = WebIndexRow(ptrVtlRaUgmIndex, key[0]);
  if (row == kNoRow) return;
  PutRecord(a, 300, &ptrVtlRaUgmTableObjects[row], sizeof(VtlRaUgmTableDefinations));
  // Over the record's spare area.
  Put16(a, 380, State(ptrVtlRaUgmDifferentialVoltageAP[row]));
  // The four states take 380 to 387 and must follow the record copy, which could otherwise
  // overwrite them.
  Put16(a, 382, State(ptrVtlRaUgmCommonModeVoltageAP[row]));
  Put16(a, 384, State(ptrVtlRaUgmReferenceErrorAP[row]));
  Put16(a, 386, State(ptrVtlRaUgmTroubleAlarmDP[row]));
}

void GetRemInputData(uint8_t* a, const uint16_t* key) {
  // GetRemoteData passes on inputs 1 to 6 only. An input without a row leaves the read block as it
  // was.
  const uint16_t row = WebEntityRow(ptrVtlRaInputIndex, key[0], key[1]);
  if (row == kNoRow) return;
  PutRecord(a, 50, &ptrVtlRaInputTableObjects[row], sizeof(VtlRaInputTableDefinations));
  // Over the record's spare area.
  const DiscreteProperties& digital = ptrVtlRaInputDigitalStateDP[row];
  // Each of the two digital values has its own alarm state, beside the state of the whole property
  // at 294.
  Put16(a, 290, static_cast<uint32_t>(digital.dvValues[0].enumDiscreteAlarmState));
  Put16(a, 292, static_cast<uint32_t>(digital.dvValues[1].enumDiscreteAlarmState));
  Put16(a, 294, State(digital));
  Put16(a, 296, State(ptrVtlRaInputAnalogValueAP[row]));
}

// No alarm states are added here: the record goes out alone, and the bytes behind it stay as they
// were.
void GetRemOutputData(uint8_t* a, const uint16_t* key) {
  const uint16_t row = WebEntityRow(ptrVtlRaOutputIndex, key[0], key[1]);
  if (row == kNoRow) return;
  PutRecord(a, 50, &ptrVtlRaOutputTableObjects[row], sizeof(VtlRaOutputTableDefinations));
}

void GetRemMbiDeviceData(uint8_t* a, const uint16_t* key) {
  const uint16_t row = WebEntityRow(ptrVtlRaDeviceIndex, key[0], key[1]);
  if (row == kNoRow) return;
  PutRecord(a, 50, &ptrVtlRaDeviceTableObjects[row], sizeof(VtlRaDeviceTableDefinations));
  Put16(a, 294, State(ptrVtlRaMbiDeviceComStatusDP[row]));
}

// Layers three records: the group's, one temperature sensor's if asked for, and the system's. An
// unknown group still gets the system record and the polling position.
void GetGroupData(uint8_t* a, const uint16_t* key) {
  const uint16_t group = WebEntityRow(ptrVtlQuorvelGroupIndex, key[0]);
  if (group != kNoRow) {
    PutRecord(a, 50, &ptrVtlQuorvelGroupObjects[group], sizeof(VtlQuorvelGroupDefinations));
    Put32(a, 240, get_ms());
    Put8(a, 245, State(ptrVtlQuorvelGroupAmbientTemperatureAP[group]));
    Put8(a, 246, State(ptrVtlQuorvelGroupAmbientSensorStatusDP[group]));
    Put8(a, 247, State(ptrVtlQuorvelGroupBatteryAgingStatusDP[group]));
    Put8(a, 248, State(ptrVtlQuorvelGroupThermalRunawayStatusDP[group]));
    Put8(a, 249, State(ptrVtlQuorvelGroupCriticalEventStatusDP[group]));
    // A second key of 0 or above 6 gets the group without a sensor and skips the search.
    const uint16_t temp = key[1] >= 1 && key[1] <= 6 ? WebEntityRow(ptrVtlQuorvelTemperatureIndex, key[0], key[1])
                                                     : kNoRow;
    if (temp != kNoRow) {
      // Up to 147 bytes fit before the states at 397 to 399. The system record then starts at 400.
      PutRecord(a, 250, &ptrVtlQuorvelTemperatureObjects[temp], sizeof(VtlQuorvelTemperatureDefinations));
      Put8(a, 397, State(ptrVtlQuorvelTemperatureAP[temp]));
      Put8(a, 398, State(ptrVtlQuorvelTemperatureSensorStatusDP[temp]));
      Put8(a, 399, State(ptrVtlQuorvelTemperatureDeltaAP[temp]));
    }
  }
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  Put8(a, 238, cvm->presentJar);
  Put8(a, 239, cvm->presentPort);
  Put8(a, 244, State(ptrVtlQuorvelSystemStatusDP[0]));
  PutRecord(a, 400, ptrVtlQuorvelSystemObjects, sizeof(VtlQuorvelSystemDefinations));
}
