// Status codes of virtual strings: the status of a split substring derived
// from its parent and its jars, and the merge of two string status codes.
#include <iterator>

#include "EntityTable.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "VirtualStrings.h"

namespace {

constexpr uint16_t S(StringStatus status) { return static_cast<uint16_t>(status); }
constexpr uint16_t J(JarSensorStatus status) { return static_cast<uint16_t>(status); }

// A property in alarm; a record never registered (no marker) is not.
bool InAlarm(const AnalogProperties* array, uint16_t row) {
  if (array == nullptr) return false;
  const AnalogProperties& ap = array[row];
  return ap.usInitialized == kAnalogPropertiesInitialized && ap.enumCurrentAlarmState != cas::casNominal;
}

bool InAlarm(const DiscreteProperties* array, uint16_t row) {
  if (array == nullptr) return false;
  const DiscreteProperties& dp = array[row];
  return dp.usInitialized == kDiscretePropertiesInitialized &&
         dp.enumDiscreteAlarmState != DiscreteAlarmState::dasNominal;
}

bool EntityExists(uint16_t entity) {
  if (entity == 0 || ptrEntPhysicalTableIndex == nullptr) return false;
  const uint16_t key[3] = {entity, 0, 0};
  return EntityFind(ptrEntPhysicalTableIndex, key) < kMaxEntities;
}

}  // namespace

uint16_t GetTheSplitStringStatus(uint16_t entityID) {
  const uint16_t row = vstrings::VirtualStringRow(entityID);
  VtlBatVirtualStringDefinations* v = vstrings::VirtualStringAt(row);
  if (v == nullptr) return kNoRow;
  if (v->usVtlBatVirtualStringControl == S(StringStatus::disabled)) return S(StringStatus::disabled);
  if (v->usVtlBatVirtualStringStatus == S(StringStatus::shortedPort)) return S(StringStatus::shortedPort);

  const uint16_t parentString = entityID / 100;
  const VtlBatStringDefinations* parent = vstrings::StringAt(vstrings::StringRow(parentString));
  uint16_t status = S(StringStatus::normal);
  uint16_t jarCommunication = static_cast<uint16_t>(ComStatus::normal);

  if (parent != nullptr && parent->usVtlBatStringStatus == S(StringStatus::portDisconnected)) {
    status = S(StringStatus::portDisconnected);
  } else if (InAlarm(ptrVtlBatVirtualStringVoltageAP, row) || InAlarm(ptrVtlBatVirtualStringJarVoltageDeltaAP, row) ||
             InAlarm(ptrVtlBatVirtualStringDischargeStatusDP, row)) {
    status = S(StringStatus::alarm);
  } else if (entityID % 100 == 1 && EntityExists(FcsEntityOfString(parentString))) {
    // The sensor's values reach the first substring through its own
    // properties, registered while the sensor feeds it.
    if (InAlarm(ptrVtlBatVirtualStringCurrentAP, row) || InAlarm(ptrVtlBatVirtualStringDischargeCurrentAP, row) ||
        InAlarm(ptrVtlBatVirtualStringRippleCurrentAP, row))
      status = S(StringStatus::alarm);
  }

  uint16_t notCommunicating = 0;
  const uint16_t jars = v->usVtlBatVirtualStringJars;
  for (uint16_t number = 1; number <= jars && number <= kMaxVirtualJarsPerString; ++number) {
    const uint16_t key[3] = {entityID, number, 0};
    const uint16_t jarRow = ptrVtlBatVirtualBatteryIndex ? EntityFind(ptrVtlBatVirtualBatteryIndex, key) : kNoRow;
    VtlBatJarDefinations* jar = vstrings::JarAt(jarRow);
    if (jar == nullptr) continue;

    if (parent != nullptr && parent->ucVtlBatStringCommunicationsOption == 5) {
      // A battery pack's cells answer through the pack.
      jar->usVtlBatJarSensorStatus = J(JarSensorStatus::normal);
      continue;
    }
    if (parent != nullptr && parent->usVtlBatStringStatus == S(StringStatus::portDisconnected)) {
      jar->usVtlBatJarSensorStatus = J(JarSensorStatus::sensorFault);
      jarCommunication = static_cast<uint16_t>(ComStatus::failed);
      continue;
    }
    const uint16_t jarStatus = jar->usVtlBatJarSensorStatus;
    if (jarStatus == J(JarSensorStatus::sensorFault)) jarCommunication = static_cast<uint16_t>(ComStatus::failed);
    if (jarStatus == J(JarSensorStatus::disabled) || jarStatus == J(JarSensorStatus::absent) ||
        jarStatus == J(JarSensorStatus::sensorFault))
      ++notCommunicating;
    // A disabled jar outranks an absent one, that a faulty sensor, that an alarm.
    if (status == S(StringStatus::jarDisabled)) continue;
    if (jarStatus == J(JarSensorStatus::disabled)) {
      status = S(StringStatus::jarDisabled);
    } else if (status != S(StringStatus::jarAbsent)) {
      if (jarStatus == J(JarSensorStatus::absent)) {
        status = S(StringStatus::jarAbsent);
      } else if (status != S(StringStatus::sensorFault)) {
        if (jarStatus == J(JarSensorStatus::sensorFault)) {
          status = S(StringStatus::sensorFault);
        } else if (InAlarm(ptrVtlBatBatteryVoltageAP, jarRow) || InAlarm(ptrVtlBatBatteryTemperatureAP, jarRow) ||
                   InAlarm(ptrVtlBatBatteryCellCondChangeAP, jarRow)) {
          status = S(StringStatus::alarm);
        }
      }
    }
  }

  // A substring without jars has no jar that answers either.
  if (notCommunicating == jars) status = S(StringStatus::noJarAnswers);
  if (v->usVtlBatVirtualStringType != 4) v->usVtlBatVirtualStringSensorComStatus = jarCommunication;
  return status;
}

uint16_t MergeStringStatus(uint16_t status, uint16_t newStatus) {
  // The first of these either side holds wins: shorted port, disconnected,
  // no jar answers, discovering, alarm, sensor fault, disabled, jar absent,
  // 5, jar disabled.
  static constexpr uint16_t kPrecedence[] = {3, 10, 11, 8, 7, 6, 2, 4, 5, 9};
  for (uint16_t code : kPrecedence)
    if (status == code || newStatus == code) return code;
  return newStatus;
}
