// Console displays of alarm property records, for the debug tools.
#include <cstdio>
#include <cstring>

#include "AlarmProperties.h"
#include "CommonMemory.h"
#include "Console.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"

namespace {

// Prints analog and discrete alarm property records as readable text, reading the live records and
// shared tables without taking a lock, so one display can mix values from different moments. Each
// display resolves the watched value through its reference and works out the remaining delay from
// the common minimum alarm time. The OID comes from the property table row the record names.
// Helper functions turn stored codes into words and give a fallback word for a value outside the
// enumerators. The discrete display runs between a start and a stop of the telnet debug output.
uint32_t MinimumAlarmMs() {
  return ptrCommonNonvolatileMemory != nullptr ? ptrCommonNonvolatileMemory->minimumAlarmTime : 0;
}

// The watched value, or null when its reference cannot be resolved.
const int16_t* WatchedValue(int valueOffset, refKey eRef) {
  // The reference is tested before the pointer is asked for, so an unset or unknown reference ends
  // here. Callers must handle the null.
  if (eRef == refKey::rk_none || GetRef(eRef) == nullptr) return nullptr;
  return reinterpret_cast<const int16_t*>(GetSharedMemoryPointer(valueOffset, eRef));
}

// Seconds until a pending change becomes an alarm (0 once it is due).
uint32_t SecondsLeft(uint32_t detectionTime) {
  // The unsigned difference stays right when the 32-bit count wraps: detection at 4294967000 and
  // now at 704 gives 1000 ms.
  const uint32_t elapsed = get_ms() - detectionTime;
  const uint32_t wait = MinimumAlarmMs();
  // Whole seconds, rounded down: a wait of 10000 ms with 2500 elapsed gives 7, and less than one
  // second left already shows 0. Without nonvolatile memory the wait is 0, so the result is 0 too.
  return elapsed >= wait ? 0 : (wait - elapsed) / 1000;
}

// A status with nothing pending, or an unknown one, prints nothing at all.
void PrintPending(uint16_t pending) {
  switch (pending) {
    case kPendingHIHI: ConsolePrintf("HIHI Alarm Pending"); break;
    case kPendingHI: ConsolePrintf("HI Alarm Pending"); break;
    case kPendingLO: ConsolePrintf("LO Alarm Pending"); break;
    case kPendingLOLO: ConsolePrintf("LOLO Alarm Pending"); break;
    default: break;
  }
}

void PrintStoreState() {
  // Volatile memory that is not attached counts as still initializing.
  const bool complete =
      ptrCommonVolatileMemory != nullptr && ptrCommonVolatileMemory->usVoltarisInitComplete == kVoltarisInitComplete;
  ConsolePrintf(complete ? "Voltaris Initialized ," : "Voltaris Initializing,");
}

void PrintOidOfRow(IndexColumn* table, uint16_t row) {
  // A record that is not registered names no valid row; the caller's OID label is then followed by
  // nothing.
  if (table == nullptr || row >= table->usMaximumNumberOfRows) return;
  const OID& oid = IndexRowAt(table, row)->oidIndex;
  // The stored length is limited so that a damaged row cannot run the display past the arcs.
  OIDdisplay(oid.usOIDValue, oid.usOIDLength < kMaxOidLength ? oid.usOIDLength : kMaxOidLength);
}

// The record's own text, which may fill its field without a terminator.
void PrintAnalogTrapText(const AnalogProperties& ap) {
  // One zeroed byte more than the field, so a text filling all of it still ends in a terminator.
  char text[sizeof ap.strTrapText + 1] = {};
  std::memcpy(text, ap.strTrapText, sizeof ap.strTrapText);
  // The text is passed as an argument and not as the format, so a percent sign in it prints as it
  // stands.
  ConsolePrintf("TrapText: '%s'\n\r", text);
}

// The words, the fallback included, are padded to 16 characters so that the columns of the value
// list line up.
const char* DiscreteStateWord(DiscreteAlarmState state) {
  switch (state) {
    case DiscreteAlarmState::dasNominal: return "NoAlarm         ";
    case DiscreteAlarmState::dasDiscreteMajor: return "MajorAlarm      ";
    case DiscreteAlarmState::dasDiscreteMinor: return "MinorAlarm      ";
  }
  // Shared memory can hold a number that is none of the enumerators; it ends up here.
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

// Returns string literals, so the caller must not free or change them.
const char* AlarmStateName(AlarmState state) {
  switch (state) {
    case AlarmState::heCommonNominal: return "Nom";
    case AlarmState::heCommonHIHI: return "HIHI";
    case AlarmState::heCommonHI: return "HI";
    case AlarmState::heCommonLO: return "LO";
    case AlarmState::heCommonLOLO: return "LOLO";
    case AlarmState::heCommonDiscreteMajor: return "DisMaj";
    case AlarmState::heCommonDiscreteMinor: return "DisMin";
  }
  return "????";
}

void AnalogPropertiesDisplay(const AnalogProperties* apPointer) {
  if (apPointer == nullptr) return;
  const AnalogProperties& ap = *apPointer;
  ConsolePrintf("\n\rAnalogPropertiesDisplay: %p, valueOffset %d, valueRef %d, indexRow %d\n\r",
                static_cast<const void*>(apPointer), ap.valueOffset, static_cast<int>(ap.eRef), ap.usAnalogIndexRow);
  ConsolePrintf("Initialized 0x%04x, Update %d, OID ", ap.usInitialized, ap.usUpdateRequired);
  PrintOidOfRow(ptrAnalogPropertyTable, ap.usAnalogIndexRow);
  ConsolePrintf("\n\r");
  const int16_t* value = WatchedValue(ap.valueOffset, ap.eRef);
  // An unresolved reference also prints 0, so a 0 here is not proof that the watched value is 0.
  ConsolePrintf("Present Value %d, ", value != nullptr ? *value : 0);
  PrintPending(ap.ePendingAlarmStatus);
  ConsolePrintf(", MinAlmTime %d S, ", static_cast<int>(MinimumAlarmMs() / 1000));
  PrintStoreState();
  ConsolePrintf(" AlarmDetectionTime %d, %u\n\r", static_cast<int>(ap.lgAnalogAlarmDetectionTime),
                SecondsLeft(ap.lgAnalogAlarmDetectionTime));

  // The enables are a bit mask and each bit is tested on its own: HIHI and LO set together print
  // "HIHI, LO, ".
  const auto enables = static_cast<uint32_t>(ap.enumAnalogAlarmEnable);
  ConsolePrintf("Alarms Enabled: ");
  if (enables == 0) ConsolePrintf("None, ");
  if (enables & static_cast<uint32_t>(AnalogEnable::enableHIHI)) ConsolePrintf("HIHI, ");
  if (enables & static_cast<uint32_t>(AnalogEnable::enableHI)) ConsolePrintf("HI, ");
  if (enables & static_cast<uint32_t>(AnalogEnable::enableLO)) ConsolePrintf("LO, ");
  if (enables & static_cast<uint32_t>(AnalogEnable::enableLOLO)) ConsolePrintf("LOLO, ");
  ConsolePrintf("Alarm Status: ");
  switch (ap.enumCurrentAlarmState) {
    case cas::casNominal: ConsolePrintf("Nominal"); break;
    case cas::casHIHI: ConsolePrintf("HIHI"); break;
    case cas::casHI: ConsolePrintf("HI"); break;
    case cas::casLO: ConsolePrintf("LO"); break;
    case cas::casLOLO: ConsolePrintf("LOLO"); break;
    default: ConsolePrintf("Invalid Alarm Status?"); break;
  }
  ConsolePrintf("\n\r");
  ConsolePrintf("HiHi = %4d     ", ap.intHIHI);
  ConsolePrintf("Hi   = %4d\n\r", ap.intHI);
  ConsolePrintf("Lo   = %4d     ", ap.intLO);
  ConsolePrintf("LoLo = %4d     ", ap.intLOLO);
  ConsolePrintf("Deadband = %4d\n\r", ap.intDeadband);
  PrintAnalogTrapText(ap);
  // Records of one array lie this many bytes apart; AnalogPropertyInit derives a record's offset
  // from the same size.
  ConsolePrintf("StructureLength = %d decimal\r\n", static_cast<int>(sizeof(AnalogProperties)));
}

void DiscretePropertiesStateDisplay(DiscreteAlarmState state) { ConsolePrintf("%s", DiscreteStateWord(state)); }

void DiscretePropertiesStorageDisplay(ObjectStorage storage) { ConsolePrintf("%s", StorageText(storage)); }

void DiscretePropertiesDisplay(const DiscreteProperties* dpPointer) {
  if (dpPointer == nullptr) return;
  // A refused start returns before anything is printed. From here on, each way out must reach
  // StopTelnetDebug.
  if (StartTelnetDebug() == 0) return;
  const DiscreteProperties& dp = *dpPointer;
  ConsolePrintf("\r\nDiscreteProperties: %p, init 0x%04x, ", static_cast<const void*>(dpPointer), dp.usInitialized);
  ConsolePrintf("eRef %d, indexRow %d\n\r", static_cast<int>(dp.eRef), dp.usDiscreteIndexRow);
  const int16_t* value = WatchedValue(dp.valueOffset, dp.eRef);
  if (value != nullptr) {
    ConsolePrintf("Present Value %d, valueOffset %d,", *value, dp.valueOffset);
    ConsolePrintf(" Values %d, valuePtr %p\n\r", dp.charDiscreteValues, static_cast<const void*>(value));
  } else {
    // Unlike the analog display, an unresolved reference is named here instead of being shown as
    // 0.
    ConsolePrintf("Uninitialized\n\r");
  }
  // The copy is terminated here whatever the record holds, although DiscretePropertyInit already
  // ends its own text at byte 31.
  char text[sizeof dp.strTrapText + 1] = {};
  std::memcpy(text, dp.strTrapText, sizeof dp.strTrapText);
  ConsolePrintf("TrapText: '%s', ", text);
  DiscretePropertiesStateDisplay(dp.enumDiscreteAlarmState);
  DiscretePropertiesStorageDisplay(dp.enumPropertiesStorage);
  ConsolePrintf(", MinAlmTime %d S\n\r", static_cast<int>(MinimumAlarmMs() / 1000));
  PrintStoreState();
  ConsolePrintf(" AlarmDetectionTime %u mS, Alarm in %u S\n\r", dp.lgDiscreteAlarmDetectionTime,
                SecondsLeft(dp.lgDiscreteAlarmDetectionTime));
  for (unsigned k = 0; k < kMaxDiscreteValues; ++k) {
    const ValidDiscreteValues& entry = dp.dvValues[k];
    // The list end marker stops the display, as it stops the search in
    // DiscretePropertiesFindValue. Unsupported values are not list ends: a record set up with 2
    // values lists the remaining entries as NotSupported.
    if (entry.usDiscreteValue == kDiscreteValueListEnd) break;
    ConsolePrintf("Value[%u], %p, ", k, static_cast<const void*>(&entry));
    ConsolePrintf("%d, ", entry.usDiscreteValue);
    ConsolePrintf("%d, ", entry.intAlarmValue);
    switch (entry.eDiscreteValueSupport) {
      case Support::supported: ConsolePrintf("Supported,    "); break;
      case Support::unsupported: ConsolePrintf("NotSupported, "); break;
      default: ConsolePrintf("Invalid?      "); break;
    }
    switch (entry.enumDiscreteAlarmEnable) {
      case DiscreteAlarmEnable::discreteEnableMajor: ConsolePrintf("MajorAlarmEnabled, "); break;
      case DiscreteAlarmEnable::discreteEnableMinor: ConsolePrintf("MinorAlarmEnabled, "); break;
      case DiscreteAlarmEnable::discreteDisable: ConsolePrintf("AlarmsDisabled,    "); break;
      default: ConsolePrintf("Invalid?           "); break;
    }
    DiscretePropertiesStateDisplay(entry.enumDiscreteAlarmState);
    ConsolePrintf(", %d \n\r", entry.ePendingAlarmStatus);
  }
  ConsolePrintf("StructureLength %d decimal, UpdateRequired %d\r\n", static_cast<int>(sizeof(DiscreteProperties)),
                dp.usUpdateRequired);
  StopTelnetDebug();
}
