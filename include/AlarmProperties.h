// Alarm properties: the settings and state kept beside every value that can
// raise an alarm, and the records of the current alarm table. The records are
// stored raw in the data files and sent as they lie to the web pages, so their
// layouts are formats.
#pragma once
#include <cstddef>
#include <cstdint>

#include "IndexTable.h"
#include "SharedMemory.h"
// usUpdateRequired of each property is an update counter: raise, claim and
// clear it only as UpdateCounter.h says.
#include "UpdateCounter.h"

constexpr uint16_t kAnalogPropertiesInitialized = 0xAAAA;
constexpr uint16_t kDiscretePropertiesInitialized = 0xA55A;
constexpr int kMaxDiscreteValues = 5;
constexpr uint16_t kDiscreteValueListEnd = 32767; // ends the list of valid values

enum class ObjectStorage : uint32_t { volatileStorage = 1, nonVolatileStorage = 2, constant = 3 };
enum class Support : uint32_t { unsupported = 1, supported = 2 };

// A bit set of the analog limits that raise alarms.
enum class AnalogEnable : uint32_t {
  disableAnalog = 0, enableLOLO = 1, enableLO = 2, enableHI = 4, enableHIHI = 8, enableAll = 15,
};
constexpr AnalogEnable operator|(AnalogEnable a, AnalogEnable b) {
  return static_cast<AnalogEnable>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr AnalogEnable operator&(AnalogEnable a, AnalogEnable b) {
  return static_cast<AnalogEnable>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}

// Analog alarm state; the numbers are those of AlarmState.
enum class cas : uint32_t { casNominal = 1, casHIHI = 2, casHI = 3, casLO = 4, casLOLO = 5 };

enum class DiscreteAlarmEnable : uint32_t { discreteDisable = 1, discreteEnableMajor = 2, discreteEnableMinor = 3 };
enum class DiscreteAlarmState : uint32_t { dasNominal = 1, dasDiscreteMajor = 6, dasDiscreteMinor = 7 };

// The state recorded in the current alarm table, the alarm log and DNP3 events.
enum class AlarmState : uint32_t {
  heCommonNominal = 1, heCommonHIHI = 2, heCommonHI = 3, heCommonLO = 4, heCommonLOLO = 5,
  heCommonDiscreteMajor = 6, heCommonDiscreteMinor = 7,
};

// Codes of the 16-bit pending-change fields (a change waiting for the minimum
// alarm time).
constexpr uint16_t kPendingNone = 1;
constexpr uint16_t kPendingHIHI = 3;
constexpr uint16_t kPendingHI = 4;
constexpr uint16_t kPendingLO = 5;
constexpr uint16_t kPendingLOLO = 6;
constexpr uint16_t kPendingDiscrete = 2; // a valid value of a discrete property

struct AnalogProperties {
  int32_t valueOffset;
  ObjectStorage enumPropertiesStorage;
  Support eSupported;
  refKey eRef;
  AnalogEnable enumAnalogAlarmEnable;
  int16_t intLOLO;
  int16_t intLO;
  int16_t intHI;
  int16_t intHIHI;
  int16_t intDeadband;
  uint8_t strTrapText[32]; // zero-terminated only when shorter than 32
  uint8_t pad62[2];
  cas enumCurrentAlarmState;
  int16_t intAlarmValue;
  uint16_t ePendingAlarmStatus;
  uint32_t lgAnalogAlarmDetectionTime;
  uint16_t usUpdateRequired;
  uint16_t usInitialized;
  uint16_t usAnalogIndexRow;
  uint8_t pad82[2];
};
static_assert(sizeof(AnalogProperties) == 84);
static_assert(offsetof(AnalogProperties, valueOffset) == 0);
static_assert(offsetof(AnalogProperties, enumPropertiesStorage) == 4);
static_assert(offsetof(AnalogProperties, eSupported) == 8);
static_assert(offsetof(AnalogProperties, eRef) == 12);
static_assert(offsetof(AnalogProperties, enumAnalogAlarmEnable) == 16);
static_assert(offsetof(AnalogProperties, intLOLO) == 20);
static_assert(offsetof(AnalogProperties, intLO) == 22);
static_assert(offsetof(AnalogProperties, intHI) == 24);
static_assert(offsetof(AnalogProperties, intHIHI) == 26);
static_assert(offsetof(AnalogProperties, intDeadband) == 28);
static_assert(offsetof(AnalogProperties, strTrapText) == 30);
static_assert(offsetof(AnalogProperties, enumCurrentAlarmState) == 64);
static_assert(offsetof(AnalogProperties, intAlarmValue) == 68);
static_assert(offsetof(AnalogProperties, ePendingAlarmStatus) == 70);
static_assert(offsetof(AnalogProperties, lgAnalogAlarmDetectionTime) == 72);
static_assert(offsetof(AnalogProperties, usUpdateRequired) == 76);
static_assert(offsetof(AnalogProperties, usInitialized) == 78);
static_assert(offsetof(AnalogProperties, usAnalogIndexRow) == 80);

struct ValidDiscreteValues {
  uint16_t usDiscreteValue; // kDiscreteValueListEnd ends the list
  uint8_t pad2[2];
  DiscreteAlarmEnable enumDiscreteAlarmEnable;
  DiscreteAlarmState enumDiscreteAlarmState;
  Support eDiscreteValueSupport;
  uint32_t ptrTrapTextOBSOLETE;
  uint16_t intAlarmValue;
  uint16_t ePendingAlarmStatus;
  refKey eTrapTextKey; // rk_none: no text of its own
  int32_t iTrapTextOffset;
};
static_assert(sizeof(ValidDiscreteValues) == 32);
static_assert(offsetof(ValidDiscreteValues, usDiscreteValue) == 0);
static_assert(offsetof(ValidDiscreteValues, enumDiscreteAlarmEnable) == 4);
static_assert(offsetof(ValidDiscreteValues, enumDiscreteAlarmState) == 8);
static_assert(offsetof(ValidDiscreteValues, eDiscreteValueSupport) == 12);
static_assert(offsetof(ValidDiscreteValues, ptrTrapTextOBSOLETE) == 16);
static_assert(offsetof(ValidDiscreteValues, intAlarmValue) == 20);
static_assert(offsetof(ValidDiscreteValues, ePendingAlarmStatus) == 22);
static_assert(offsetof(ValidDiscreteValues, eTrapTextKey) == 24);
static_assert(offsetof(ValidDiscreteValues, iTrapTextOffset) == 28);

struct DiscreteProperties {
  int32_t valueOffset;
  ObjectStorage enumPropertiesStorage;
  Support eSupported;
  refKey eRef; // rk_none is refused
  char strTrapText[35];
  uint8_t charDiscreteValues; // valid values in use, 1 to 5
  ValidDiscreteValues dvValues[kMaxDiscreteValues];
  DiscreteAlarmState enumDiscreteAlarmState;
  uint32_t lgDiscreteAlarmDetectionTime;
  uint32_t uiAlarmDelayTime;
  uint16_t usUpdateRequired;
  uint16_t usInitialized;
  uint16_t usDiscreteIndexRow;
  uint8_t pad230[2];
};
static_assert(sizeof(DiscreteProperties) == 232);
static_assert(offsetof(DiscreteProperties, valueOffset) == 0);
static_assert(offsetof(DiscreteProperties, enumPropertiesStorage) == 4);
static_assert(offsetof(DiscreteProperties, eSupported) == 8);
static_assert(offsetof(DiscreteProperties, eRef) == 12);
static_assert(offsetof(DiscreteProperties, strTrapText) == 16);
static_assert(offsetof(DiscreteProperties, charDiscreteValues) == 51);
static_assert(offsetof(DiscreteProperties, dvValues) == 52);
static_assert(offsetof(DiscreteProperties, enumDiscreteAlarmState) == 212);
static_assert(offsetof(DiscreteProperties, lgDiscreteAlarmDetectionTime) == 216);
static_assert(offsetof(DiscreteProperties, uiAlarmDelayTime) == 220);
static_assert(offsetof(DiscreteProperties, usUpdateRequired) == 224);
static_assert(offsetof(DiscreteProperties, usInitialized) == 226);
static_assert(offsetof(DiscreteProperties, usDiscreteIndexRow) == 228);

// Process-local working record of the summary roll-ups.
struct WorkingAlarmStatus {
  uint32_t workingSummaryMajorAlarmStatus;
  uint32_t workingSummaryMinorAlarmStatus;
  uint8_t workingStringSummaryStatus;
};
static_assert(sizeof(WorkingAlarmStatus) == 12);


constexpr int16_t kNoReading = 32100; // a watched value that has no reading

// Initialises and registers the analog property of object row `row`:
// `apPointer` is the property array (the start of its segment) and the record
// is apPointer[row]. Defaults are written only to a record without its marker;
// a record already marked keeps the settings restored from the data files.
void AnalogPropertyInit(const OID* oid, AnalogProperties* apPointer, key_t analogMemoryKey, uint16_t row,
                        int valueOffset, refKey eRef, int16_t enable, int16_t lolo, int16_t lo, int16_t hi,
                        int16_t hihi, int16_t deadband, const char* text);
// As above for a discrete property of `values` valid values (1 to 5, others
// become 5). Answers 1 when it set the defaults now or refused, 0 when the
// record was already initialised.
uint32_t DiscretePropertyInit(const OID* oid, DiscreteProperties* dpPointer, key_t discreteMemoryKey, uint16_t row,
                              int valueOffset, refKey eRef, uint8_t values, const char* text);
// Registers an OID in a property table; an OID already there answers its row.
// A full table answers 32766 (and is reported once per table and process).
uint16_t AddPropertyEntry(IndexColumn* indexTablePointer, const OID* oid, unsigned propertyOffset,
                          uint16_t maxDiscreteIndex, key_t memoryKey);

void AnalogPropertyRemove(AnalogProperties* apPointer);
void DiscretePropertyRemove(DiscreteProperties* dpPointer);
// `propertyPointer` is an AnalogProperties record for the analog property
// table, a DiscreteProperties record for the discrete one.
uint16_t RemovePropertyEntry(IndexColumn* indexTablePointer, void* propertyPointer);
uint16_t RemovePropertyEntryByOid(OidIndexColumn* indexTablePointer, const OID* propertyOid);
uint16_t DisablePropertyEntry(IndexColumn* indexTablePointer, void* propertyPointer);
uint16_t EnablePropertyEntry(IndexColumn* indexTablePointer, void* propertyPointer);

// This process's address of the record a property row points at; null when
// its segment is not one of the store's or is not attached here.
char* PropertyRowTarget(const IndexRow* row);

uint16_t DiscretePropertiesFindValue(const DiscreteProperties* dpPointer, uint16_t usOIDValueIndex);

// Summary-status merging: major states set `mask` in the major word and 2 in
// the string summary, minor states `mask` in the minor word and 1.
void ProcessSummaryAlarmStatusAnalog(cas alarmState, unsigned mask, WorkingAlarmStatus* alarmStatus);
void ProcessSummaryAlarmStatusDiscrete(DiscreteAlarmState alarmState, unsigned mask, WorkingAlarmStatus* alarmStatus);
uint8_t GetAnalogAlarmStatus(const AnalogProperties* apPointer, uint8_t summaryStatus);
uint8_t GetDiscreteAlarmStatus(const DiscreteProperties* dpPointer, uint8_t summaryStatus);

// Lists, updates or (state nominal) removes a value in the current alarm
// table. 0, or 32766 when a new alarm finds no free row.
int CurrentAlarmTableUpdate(const OID* oid, int16_t value, AlarmState state);

// The state as the alarm log and its event lines name it: "Nom", "HIHI",
// "HI", "LO", "LOLO", "DisMaj", "DisMin", or "????" for any other value.
const char* AlarmStateName(AlarmState state);

void AnalogPropertiesDisplay(const AnalogProperties* apPointer);
void DiscretePropertiesDisplay(const DiscreteProperties* dpPointer);
void DiscretePropertiesStateDisplay(DiscreteAlarmState state);
void DiscretePropertiesStorageDisplay(ObjectStorage storage);
