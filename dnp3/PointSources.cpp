// Finding the records and properties behind a point.
#include "PointSources.h"

#include "EntityTable.h"

namespace {

// Turns the rows resolved for a point into pointers to its store record and alarm properties.
// StringOf and JarOf clear their output and fill it through At, which gives null for an absent
// array or a kNoRow row, so one missing property leaves the others usable. Their result tells only
// whether the record itself was found; callers still test each property pointer before using it.
template <typename T>
T* At(T* array, uint16_t row) {
  return array != nullptr && row != kNoRow ? &array[row] : nullptr;
}

}  // namespace

uint16_t EntityRow(uint16_t entity) {
  if (ptrEntPhysicalTableIndex == nullptr) return kNoRow;
  const uint16_t key[3] = {entity, 0, 0};
  return EntityFind(ptrEntPhysicalTableIndex, key);
}

bool StringOf(const ObjectSpec& spec, StringSource* out) {
  *out = StringSource{};
  // The virtual string is tried first, so a spec that carries both kinds resolves to the virtual
  // one.
  if (spec.usVirtualStringRow != kNoRow && spec.usVirtualString != 0) {
    const uint16_t r = spec.usVirtualStringRow;
    out->isVirtual = true;
    out->row = r;
    out->number = spec.usVirtualString;
    out->vstring = At(ptrVtlBatVirtualStringObjects, r);
    out->voltage = At(ptrVtlBatVirtualStringVoltageAP, r);
    out->jarVoltageDelta = At(ptrVtlBatVirtualStringJarVoltageDeltaAP, r);
    out->current = At(ptrVtlBatVirtualStringCurrentAP, r);
    out->dischargeCurrent = At(ptrVtlBatVirtualStringDischargeCurrentAP, r);
    out->rippleCurrent = At(ptrVtlBatVirtualStringRippleCurrentAP, r);
    out->sensorCom = At(ptrVtlBatVirtualStringSensorComStatusDP, r);
    out->dischargeStatus = At(ptrVtlBatVirtualStringDischargeStatusDP, r);
    // Sensor 3 becomes entity 133. With sensor 0 the entity stays 0, which SensorEntityRow takes
    // as no sensor.
    if (out->vstring != nullptr && out->vstring->ucVtlBatVirtualStringCurrentSensor != 0)
      out->sensorEntity = static_cast<uint16_t>(out->vstring->ucVtlBatVirtualStringCurrentSensor + 130);
    return out->vstring != nullptr;
  }
  if (spec.usStringRow == kNoRow) return false;
  const uint16_t r = spec.usStringRow;
  out->row = r;
  out->number = spec.usString;
  out->string = At(ptrVtlBatStringObjects, r);
  out->voltage = At(ptrVtlBatStringVoltageAP, r);
  out->jarVoltageDelta = At(ptrVtlBatStringJarVoltageDeltaAP, r);
  out->current = At(ptrVtlBatStringCurrentAP, r);
  out->dischargeCurrent = At(ptrVtlBatStringDischargeCurrentAP, r);
  out->rippleCurrent = At(ptrVtlBatStringRippleCurrentAP, r);
  out->sensorCom = At(ptrVtlBatStringSensorComStatusDP, r);
  out->dischargeStatus = At(ptrVtlBatStringDischargeStatusDP, r);
  // A physical string has no sensor field to consult here: its own number selects the entity, so
  // string 6 uses entity 136.
  out->sensorEntity = static_cast<uint16_t>(spec.usString + 130);
  return out->string != nullptr;
}

bool JarOf(const ObjectSpec& spec, JarSource* out) {
  *out = JarSource{};
  const uint16_t r = spec.usJarRow;
  if (r == kNoRow || ptrVtlBatBatteryObjects == nullptr) return false;
  out->row = r;
  out->jar = &ptrVtlBatBatteryObjects[r];
  out->voltage = At(ptrVtlBatBatteryVoltageAP, r);
  out->temperature = At(ptrVtlBatBatteryTemperatureAP, r);
  out->admittanceChange = At(ptrVtlBatBatteryCellCondChangeAP, r);
  out->electrolyte = At(ptrVtlBatBatteryElectrolyteLevelDP, r);
  return true;
}
