// Console displays of alarm property records, for the debug tools.
#include <cstdio>
#include <cstring>

#include "AlarmProperties.h"
#include "CommonMemory.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"

namespace {

uint32_t MinimumAlarmMs() {
  return ptrCommonNonvolatileMemory != nullptr ? ptrCommonNonvolatileMemory->minimumAlarmTime : 0;
}

// The watched value, or null when its reference cannot be resolved.
const int16_t* WatchedValue(int valueOffset, refKey eRef) {
  if (eRef == refKey::rk_none || GetRef(eRef) == nullptr) return nullptr;
  return reinterpret_cast<const int16_t*>(GetSharedMemoryPointer(valueOffset, eRef));
}

// Seconds until a pending change becomes an alarm (0 once it is due).
uint32_t SecondsLeft(uint32_t detectionTime) {
  const uint32_t elapsed = get_ms() - detectionTime;
  const uint32_t wait = MinimumAlarmMs();
  return elapsed >= wait ? 0 : (wait - elapsed) / 1000;
}

void PrintPending(uint16_t pending) {
  switch (pending) {
    case kPendingHIHI: std::printf("HIHI Alarm Pending"); break;
    case kPendingHI: std::printf("HI Alarm Pending"); break;
    case kPendingLO: std::printf("LO Alarm Pending"); break;
    case kPendingLOLO: std::printf("LOLO Alarm Pending"); break;
    default: break;
  }
}

void PrintStoreState() {
  const bool complete =
      ptrCommonVolatileMemory != nullptr && ptrCommonVolatileMemory->usVoltarisInitComplete == kVoltarisInitComplete;
  std::printf(complete ? "Voltaris Initialized ," : "Voltaris Initializing,");
}

void PrintOidOfRow(IndexColumn* table, uint16_t row) {
  if (table == nullptr || row >= table->usMaximumNumberOfRows) return;
  const OID& oid = IndexRowAt(table, row)->oidIndex;
  OIDdisplay(oid.usOIDValue, oid.usOIDLength < kMaxOidLength ? oid.usOIDLength : kMaxOidLength);
}

// The record's own text, which may fill its field without a terminator.
void PrintAnalogTrapText(const AnalogProperties& ap) {
  char text[sizeof ap.strTrapText + 1] = {};
  std::memcpy(text, ap.strTrapText, sizeof ap.strTrapText);
  std::printf("TrapText: '%s'\n\r", text);
}

const char* DiscreteStateWord(DiscreteAlarmState state) {
  switch (state) {
    case DiscreteAlarmState::dasNominal: return "NoAlarm         ";
    case DiscreteAlarmState::dasDiscreteMajor: return "MajorAlarm      ";
    case DiscreteAlarmState::dasDiscreteMinor: return "MinorAlarm      ";
  }
  return "InvalidAlmStat? ";
}

const char* StorageText(ObjectStorage storage) {
  switch (storage) {
    case ObjectStorage::volatileStorage: return "Properties are Volatile";
    case ObjectStorage::nonVolatileStorage: return "Properties are Nonvolatile";
    case ObjectStorage::constant: return "Properties are constants";
  }
  return "Invalid Storage State?";
}

}  // namespace

void AnalogPropertiesDisplay(const AnalogProperties* apPointer) {
  if (apPointer == nullptr) return;
  const AnalogProperties& ap = *apPointer;
  std::printf("\n\rAnalogPropertiesDisplay: %p, valueOffset %d, valueRef %d, indexRow %d\n\r",
              static_cast<const void*>(apPointer), ap.valueOffset, static_cast<int>(ap.eRef), ap.usAnalogIndexRow);
  std::printf("Initialized 0x%04x, Update %d, OID ", ap.usInitialized, ap.usUpdateRequired);
  PrintOidOfRow(ptrAnalogPropertyTable, ap.usAnalogIndexRow);
  std::printf("\n\r");
  const int16_t* value = WatchedValue(ap.valueOffset, ap.eRef);
  std::printf("Present Value %d, ", value != nullptr ? *value : 0);
  PrintPending(ap.ePendingAlarmStatus);
  std::printf(", MinAlmTime %d S, ", static_cast<int>(MinimumAlarmMs() / 1000));
  PrintStoreState();
  std::printf(" AlarmDetectionTime %d, %u\n\r", static_cast<int>(ap.lgAnalogAlarmDetectionTime),
              SecondsLeft(ap.lgAnalogAlarmDetectionTime));

  const auto enables = static_cast<uint32_t>(ap.enumAnalogAlarmEnable);
  std::printf("Alarms Enabled: ");
  if (enables == 0) std::printf("None, ");
  if (enables & static_cast<uint32_t>(AnalogEnable::enableHIHI)) std::printf("HIHI, ");
  if (enables & static_cast<uint32_t>(AnalogEnable::enableHI)) std::printf("HI, ");
  if (enables & static_cast<uint32_t>(AnalogEnable::enableLO)) std::printf("LO, ");
  if (enables & static_cast<uint32_t>(AnalogEnable::enableLOLO)) std::printf("LOLO, ");
  std::printf("Alarm Status: ");
  switch (ap.enumCurrentAlarmState) {
    case cas::casNominal: std::printf("Nominal"); break;
    case cas::casHIHI: std::printf("HIHI"); break;
    case cas::casHI: std::printf("HI"); break;
    case cas::casLO: std::printf("LO"); break;
    case cas::casLOLO: std::printf("LOLO"); break;
    default: std::printf("Invalid Alarm Status?"); break;
  }
  std::printf("\n\r");
  std::printf("HiHi = %4d     ", ap.intHIHI);
  std::printf("Hi   = %4d\n\r", ap.intHI);
  std::printf("Lo   = %4d     ", ap.intLO);
  std::printf("LoLo = %4d     ", ap.intLOLO);
  std::printf("Deadband = %4d\n\r", ap.intDeadband);
  PrintAnalogTrapText(ap);
  std::printf("StructureLength = %d decimal\r\n", static_cast<int>(sizeof(AnalogProperties)));
}

void DiscretePropertiesStateDisplay(DiscreteAlarmState state) { std::printf("%s", DiscreteStateWord(state)); }

void DiscretePropertiesStorageDisplay(ObjectStorage storage) { std::printf("%s", StorageText(storage)); }

void DiscretePropertiesDisplay(const DiscreteProperties* dpPointer) {
  if (dpPointer == nullptr) return;
  if (StartTelnetDebug() == 0) return;
  const DiscreteProperties& dp = *dpPointer;
  std::printf("\r\nDiscreteProperties: %p, init 0x%04x, ", static_cast<const void*>(dpPointer), dp.usInitialized);
  std::printf("eRef %d, indexRow %d\n\r", static_cast<int>(dp.eRef), dp.usDiscreteIndexRow);
  const int16_t* value = WatchedValue(dp.valueOffset, dp.eRef);
  if (value != nullptr) {
    std::printf("Present Value %d, valueOffset %d,", *value, dp.valueOffset);
    std::printf(" Values %d, valuePtr %p\n\r", dp.charDiscreteValues, static_cast<const void*>(value));
  } else {
    std::printf("Uninitialized\n\r");
  }
  char text[sizeof dp.strTrapText + 1] = {};
  std::memcpy(text, dp.strTrapText, sizeof dp.strTrapText);
  std::printf("TrapText: '%s', ", text);
  DiscretePropertiesStateDisplay(dp.enumDiscreteAlarmState);
  DiscretePropertiesStorageDisplay(dp.enumPropertiesStorage);
  std::printf(", MinAlmTime %d S\n\r", static_cast<int>(MinimumAlarmMs() / 1000));
  PrintStoreState();
  std::printf(" AlarmDetectionTime %u mS, Alarm in %u S\n\r", dp.lgDiscreteAlarmDetectionTime,
              SecondsLeft(dp.lgDiscreteAlarmDetectionTime));
  for (unsigned k = 0; k < kMaxDiscreteValues; ++k) {
    const ValidDiscreteValues& entry = dp.dvValues[k];
    if (entry.usDiscreteValue == kDiscreteValueListEnd) break;
    std::printf("Value[%u], %p, ", k, static_cast<const void*>(&entry));
    std::printf("%d, ", entry.usDiscreteValue);
    std::printf("%d, ", entry.intAlarmValue);
    switch (entry.eDiscreteValueSupport) {
      case Support::supported: std::printf("Supported,    "); break;
      case Support::unsupported: std::printf("NotSupported, "); break;
      default: std::printf("Invalid?      "); break;
    }
    switch (entry.enumDiscreteAlarmEnable) {
      case DiscreteAlarmEnable::discreteEnableMajor: std::printf("MajorAlarmEnabled, "); break;
      case DiscreteAlarmEnable::discreteEnableMinor: std::printf("MinorAlarmEnabled, "); break;
      case DiscreteAlarmEnable::discreteDisable: std::printf("AlarmsDisabled,    "); break;
      default: std::printf("Invalid?           "); break;
    }
    DiscretePropertiesStateDisplay(entry.enumDiscreteAlarmState);
    std::printf(", %d \n\r", entry.ePendingAlarmStatus);
  }
  std::printf("StructureLength %d decimal, UpdateRequired %d\r\n", static_cast<int>(sizeof(DiscreteProperties)),
              dp.usUpdateRequired);
  StopTelnetDebug();
}
