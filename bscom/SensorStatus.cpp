// The jar sensor status, the string status and the sensor LED.
#include <cstdio>

#include "AlarmProperties.h"
#include "BatteryObjects.h"
#include "BatterySensorBus.h"
#include "CommonMemory.h"
#include "EntityTable.h"
#include "JarReadings.h"
#include "Logging.h"
#include "RemoteModules.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "VirtualStrings.h"

namespace {

// constexpr lets these conversions serve as case labels in Priority as well as in comparisons with
// the store's uint16_t fields.
constexpr uint16_t Code(StringStatus s) { return static_cast<uint16_t>(s); }
constexpr uint16_t Code(JarSensorStatus s) { return static_cast<uint16_t>(s); }
constexpr uint16_t kLedNormal = 1, kLedAlarm = 5;

// A missing table or a row out of range counts as no alarm, so callers need not test for either.
bool Analog(const AnalogProperties* table, uint16_t row) {
  return table && row < kMaxJars && table[row].enumCurrentAlarmState != cas::casNominal;
}
bool Discrete(const DiscreteProperties* table, uint16_t row) {
  return table && row < kMaxJars && table[row].enumDiscreteAlarmState != DiscreteAlarmState::dasNominal;
}

// Both the string status and the LED use this test, so they agree on which jars are in alarm.
bool JarAlarm(uint16_t jarRow) {
  return Analog(ptrVtlBatBatteryVoltageAP, jarRow) || Analog(ptrVtlBatBatteryTemperatureAP, jarRow) ||
         Analog(ptrVtlBatBatteryCellCondChangeAP, jarRow) || Discrete(ptrVtlBatBatteryElectrolyteLevelDP, jarRow);
}

bool EntityExists(uint16_t id) {
  const uint16_t key[1] = {id};
  return ptrEntPhysicalTableIndex != nullptr && EntityFind(ptrEntPhysicalTableIndex, key) != kNoRow;
}

// The string-level start state: 7 when one of its own values is in alarm.
bool StringAlarm(uint16_t string, uint16_t row) {
  if (Analog(ptrVtlBatStringVoltageAP, row) || Analog(ptrVtlBatStringJarVoltageDeltaAP, row) ||
      Discrete(ptrVtlBatStringDischargeStatusDP, row) || Discrete(ptrVtlBatStringAggregateAdmitStatusDP, row))
    return true;
  // The current alarms count when the string's current sensor entity exists and its properties
  // carry the initialized mark; the mark is tested before the alarm states are read.
  return EntityExists(FcsEntityOfString(string)) && ptrVtlBatStringCurrentAP &&
         ptrVtlBatStringCurrentAP[row].usInitialized == kAnalogPropertiesInitialized &&
         (Analog(ptrVtlBatStringCurrentAP, row) || Analog(ptrVtlBatStringDischargeCurrentAP, row) ||
          Analog(ptrVtlBatStringRippleCurrentAP, row));
}

// Order of the states a jar can raise: a string status is only ever raised
// to one of higher priority within one evaluation.
int Priority(uint16_t state) {
  // Jars reporting sensor fault, alarm and absent in turn take a normal string to priority 2,
  // leave it there, then lift it to 3.
  switch (state) {
    case Code(StringStatus::jarDisabled): return 4;
    case Code(StringStatus::jarAbsent): return 3;
    case Code(StringStatus::sensorFault): return 2;
    case Code(StringStatus::alarm): return 1;
    default: return 0;
  }
}
uint16_t Raise(uint16_t state, uint16_t candidate) { return Priority(candidate) > Priority(state) ? candidate : state; }

// Both callers post this just before they change a jar to sensorFault, so the stored status limits
// it to one line per change.
void PostDisconnected(const VtlBatJarDefinations& jar) {
  char line[kLogTextMax + 1];
  std::snprintf(line, sizeof line, "gn5bscom, string %d jar %d Battery sensor fault because port was disconnected",
                jar.usVtlBatJarPhysicalStringNumber, jar.usVtlBatJarPhysicalJarNumber);
  LogDebug(line);
}

}  // namespace

// The checks run from the strongest cause to the weakest: disabled string, disabled jar,
// disconnected port, stored status, last poll. An unknown string or jar gives 0.
uint16_t GetTheSensorStatus(uint16_t stringRow, uint16_t jarRow, const Message* lastPoll) {
  const VtlBatStringDefinations* s = vstrings::StringAt(stringRow);
  VtlBatJarDefinations* jar = vstrings::JarAt(jarRow);
  if (s == nullptr || jar == nullptr) return 0;
  // The disabled tests come before the port test, so a disabled string or jar is neither logged
  // nor marked faulty when the port is disconnected.
  if (s->vtlBatStringControl == static_cast<uint16_t>(StringControl::disabled)) return Code(JarSensorStatus::stringDisabled);
  if (jar->usVtlBatJarSensorControl == static_cast<uint16_t>(JarSensorControl::disabled)) return Code(JarSensorStatus::disabled);
  if (s->usVtlBatStringStatus == Code(StringStatus::portDisconnected)) {
    if (jar->usVtlBatJarSensorStatus != Code(JarSensorStatus::sensorFault)) {
      PostDisconnected(*jar);
      jar->usVtlBatJarSensorStatus = Code(JarSensorStatus::sensorFault);
    }
    return Code(JarSensorStatus::sensorFault);
  }
  // Absent and warning outrank the poll: a good answer does not clear them here, so the stored
  // status has to be changed elsewhere first.
  if (jar->usVtlBatJarSensorStatus == Code(JarSensorStatus::absent)) return Code(JarSensorStatus::absent);
  if (jar->usVtlBatJarSensorStatus == Code(JarSensorStatus::warning)) return Code(JarSensorStatus::warning);
  // Without a last poll the sensor counts as normal.
  return lastPoll && lastPoll->error != 0 ? Code(JarSensorStatus::sensorFault) : Code(JarSensorStatus::normal);
}

// The evaluated state is returned, not stored; what is written is the string's communication
// status, the status of jars on a disconnected port, and possibly the rediscovery counter. An
// unknown string gives kNoRow.
uint16_t GetTheStringStatus(uint16_t string) {
  const uint16_t row = vstrings::StringRow(string);
  VtlBatStringDefinations* s = vstrings::StringAt(row);
  if (s == nullptr) return kNoRow;
  const uint16_t status = s->usVtlBatStringStatus;
  // Status 0 is passed back without looking at the jars.
  if (status == 0) return 0;
  if (s->vtlBatStringControl == static_cast<uint16_t>(StringControl::disabled)) return Code(StringStatus::disabled);
  if (status == Code(StringStatus::shortedPort)) return Code(StringStatus::shortedPort);

  const bool disconnected = status == Code(StringStatus::portDisconnected);
  uint16_t state = disconnected              ? Code(StringStatus::portDisconnected)
                   : StringAlarm(string, row) ? Code(StringStatus::alarm)
                                              : Code(StringStatus::normal);
  uint16_t comStatus = static_cast<uint16_t>(ComStatus::normal);
  uint16_t silent = 0;
  for (uint16_t k = 1; k <= s->usVtlBatStringJars && k <= kMaxJarsPerString; ++k) {
    const uint16_t jarRow = vstrings::JarRow(string, k);
    VtlBatJarDefinations* jar = vstrings::JarAt(jarRow);
    // A jar without a row is skipped and not counted as silent, so its string cannot reach
    // noJarAnswers.
    if (jar == nullptr) continue;
    const uint16_t jarStatus = jar->usVtlBatJarSensorStatus;
    if (disconnected) {
      if (jarStatus != Code(JarSensorStatus::sensorFault)) {
        PostDisconnected(*jar);
        jar->usVtlBatJarSensorStatus = Code(JarSensorStatus::sensorFault);
      }
      comStatus = static_cast<uint16_t>(ComStatus::failed);
      continue;
    }
    // One faulty sensor fails the string's communication status; disabled and absent jars do not.
    if (jarStatus == Code(JarSensorStatus::sensorFault)) comStatus = static_cast<uint16_t>(ComStatus::failed);
    if (jarStatus == Code(JarSensorStatus::disabled) || jarStatus == Code(JarSensorStatus::absent) ||
        jarStatus == Code(JarSensorStatus::sensorFault))
      ++silent;
    if (jarStatus == Code(JarSensorStatus::disabled))
      state = Raise(state, Code(StringStatus::jarDisabled));
    else if (jarStatus == Code(JarSensorStatus::absent))
      state = Raise(state, Code(StringStatus::jarAbsent));
    else if (jarStatus == Code(JarSensorStatus::sensorFault))
      state = Raise(state, Code(StringStatus::sensorFault));
    else if (JarAlarm(jarRow))
      state = Raise(state, Code(StringStatus::alarm));
  }
  // A string with no jars also matches, 0 against 0. On a disconnected port the loop skips the
  // count, so there the match needs a jar count of 0.
  if (silent == s->usVtlBatStringJars) {
    if (!disconnected) state = Code(StringStatus::noJarAnswers);
    CommonVolatileMemory* c = ptrCommonVolatileMemory;
    if (c) {
      // Moves the counter up to ten below the threshold, never down: with a threshold of 60, a
      // counter of 5 becomes 50 and one of 55 stays. A threshold of 10 or less changes nothing.
      const int pull = static_cast<int>(c->reDiscoverThreshold) - 10;
      if (pull > 0 && c->reDiscoverCounter < pull) c->reDiscoverCounter = static_cast<uint16_t>(pull);
    }
  }
  s->usVtlBatStringSensorComStatus = comStatus;
  return state;
}

void ControlTheSensorLED(uint16_t string, uint16_t jarNumber, uint16_t jarRow) {
  VtlBatJarDefinations* jar = vstrings::JarAt(jarRow);
  if (jar == nullptr) return;
  uint16_t code = jar->usVtlBatJarSensorLedControl;
  // An alarm replaces the normal code alone; another requested code is sent as it is.
  if (code == kLedNormal && JarAlarm(jarRow)) code = kLedAlarm;
  // Normal is not resent once it has been accepted, while other codes are sent at every call.
  if (code == jar->vtlBatBatteryLastLEDcontrol && code == kLedNormal) return;
  Message m;
  GetSensorData(string, static_cast<uint8_t>(jarNumber), kBsSetLed, static_cast<uint8_t>(code), jarRow, &m);
  // The code is remembered after an error-free exchange, so a failed return to normal is tried
  // again at the next call.
  if (m.error == 0) jar->vtlBatBatteryLastLEDcontrol = static_cast<uint8_t>(code);
}
