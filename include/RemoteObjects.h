// Remote module, entity and temperature-group records: the physical entities
// (controller and R-Bus modules) with their status, the modules' inputs,
// outputs, float current sensors, ground monitors and battery packs, and the
// temperature-monitoring system with its groups and measurements. Like the
// battery records they are stored and sent byte for byte.
#pragma once
#include <cstddef>
#include <cstdint>

#include "BatteryObjects.h"
// Every ...UpdateRequired and ...DeleteRequired field below is an update
// counter: raise, claim and clear it only as UpdateCounter.h says.
#include "UpdateCounter.h"

// Limits within one parent.
constexpr int kMaxQuorvelTemperaturesPerGroup = 5;
constexpr int kMaxRaModulesPerKind = 8;  // input and output modules are numbered 1 to 8
constexpr int kMaxRaInputsPerModule = 6;
constexpr int kMaxRaDevicesPerMbi = 8;
constexpr size_t kVtlRaOutputSlotBytes = 252; // per-record allowance of the output segment

// Initialisation markers. Input, output and ground-monitor records get none.
constexpr uint16_t kEntityPhysicalMarker = 0xABAB;
constexpr uint16_t kVtlEntityStatusMarker = 0x5AA5;
constexpr uint16_t kVtlRaUnitMarker = 0x5AA5;
constexpr uint16_t kVtlRaFcsMarker = 0x5AA5;
constexpr uint16_t kVtlRaDeviceMarker = 0x5AA5;
constexpr uint16_t kVtlQuorvelSystemMarker = 0x6AA6;
constexpr uint16_t kVtlQuorvelGroupMarker = 0x7AA7;      // usInitialized and usPwrUpInitialized
constexpr uint16_t kVtlQuorvelTemperatureMarker = 0x4AA4;

// Leading bytes of each record kept in its data file.
constexpr size_t kEntityPhyStoredBytes = 488;
constexpr size_t kVtlEntityStatusStoredBytes = 48;
constexpr size_t kVtlRaUnitStoredBytes = 48;
constexpr size_t kVtlRaInputStoredBytes = 200;
constexpr size_t kVtlRaOutputStoredBytes = 160;
constexpr size_t kVtlRaFcsStoredBytes = 48;
constexpr size_t kVtlRaUgmStoredBytes = 48;
constexpr size_t kVtlRaDeviceStoredBytes = 160;
constexpr size_t kVtlQuorvelSystemStoredBytes = 64;
constexpr size_t kVtlQuorvelGroupStoredBytes = 100;
constexpr size_t kVtlQuorvelTemperatureStoredBytes = 64;

// Entity identifiers: the controller is 1; a module is its kind's base plus its
// number (input and output modules 1 to 8, float current sensors 1 to 6 by
// string, ground monitors 1 to 6, Modbus interfaces 1 to 4).
constexpr uint16_t kControllerEntityID = 1;
constexpr uint16_t kRimEntityBase = 110;
constexpr uint16_t kRomEntityBase = 120;
constexpr uint16_t kFcsEntityBase = 130;
constexpr uint16_t kUgmEntityBase = 140;
constexpr uint16_t kMbiEntityBase = 150;

enum class EntPhysicalClass : uint16_t { chassis = 3, container = 5, module = 9 };
enum class InputDigitalState : uint16_t { low = 1, high = 2 };
enum class InputMode : uint16_t { digital = 1, analog = 2 };
enum class DetectionStatus : uint16_t { normal = 1, detected = 2 }; // group and measurement status fields
enum class GroupEnable : uint8_t { enabled = 1, disabled = 2 };

// One ENTITY-MIB physical entity: the controller or a remote module.
struct EntityPhyDefinations {
  uint16_t usEntityPhysicalInitialized;  // initialisation marker, 0xABAB
  uint16_t usEntPhysicalIndex;  // entity identifier (the ENTITY-MIB entPhysicalIndex)
  char entPhysicalDescr[36];  // description
  uint16_t entPhysicalVendorType[32];  // vendor type OID arcs
  uint16_t entPhysicalContainedIn;  // containing entity: 1 (the controller) for modules
  uint16_t entPhysicalClass;  // EntPhysicalClass
  uint16_t entPhysicalParentRelPos;  // relative position in the parent
  int16_t sSpare1;
  char entPhysicalName[36];  // name, for example "RIM 1"
  char entPhysicalHardwareRev[36];  // hardware revision text
  char entPhysicalFirmwareRev[36];  // firmware revision text
  char entPhysicalSoftwareRev[36];  // software revision text
  char entPhysicalSerialNumber[36];  // serial number text
  char entPhysicalMfgName[36];  // manufacturer name, "Vantrel"
  char entPhysicalModelName[36];  // model name, for example "VTL-RIM-1"
  char entPhysicalAlias[36];  // alias
  char entPhysicalAssetID[36];  // asset identifier text
  int16_t entPhysicalIsFRU;  // field-replaceable unit: 1 true
  char userSetAlias;  // alias set by the operator
  char cSpare1;
  uint8_t entPhysicalType;  // entity type
  uint8_t entPhysicalSubType;  // entity sub-type
  uint8_t entPhysicalCompositeAlarm;  // composite alarm
  char cSpare2;
  uint16_t usEntPhysicalUpdateRequired;  // update counter
  int16_t sSpare2;
  int16_t sSpare[20];
};
static_assert(sizeof(EntityPhyDefinations) == 488);
static_assert(offsetof(EntityPhyDefinations, usEntityPhysicalInitialized) == 0);
static_assert(offsetof(EntityPhyDefinations, usEntPhysicalIndex) == 2);
static_assert(offsetof(EntityPhyDefinations, entPhysicalDescr) == 4);
static_assert(offsetof(EntityPhyDefinations, entPhysicalVendorType) == 40);
static_assert(offsetof(EntityPhyDefinations, entPhysicalContainedIn) == 104);
static_assert(offsetof(EntityPhyDefinations, entPhysicalClass) == 106);
static_assert(offsetof(EntityPhyDefinations, entPhysicalParentRelPos) == 108);
static_assert(offsetof(EntityPhyDefinations, sSpare1) == 110);
static_assert(offsetof(EntityPhyDefinations, entPhysicalName) == 112);
static_assert(offsetof(EntityPhyDefinations, entPhysicalHardwareRev) == 148);
static_assert(offsetof(EntityPhyDefinations, entPhysicalFirmwareRev) == 184);
static_assert(offsetof(EntityPhyDefinations, entPhysicalSoftwareRev) == 220);
static_assert(offsetof(EntityPhyDefinations, entPhysicalSerialNumber) == 256);
static_assert(offsetof(EntityPhyDefinations, entPhysicalMfgName) == 292);
static_assert(offsetof(EntityPhyDefinations, entPhysicalModelName) == 328);
static_assert(offsetof(EntityPhyDefinations, entPhysicalAlias) == 364);
static_assert(offsetof(EntityPhyDefinations, entPhysicalAssetID) == 400);
static_assert(offsetof(EntityPhyDefinations, entPhysicalIsFRU) == 436);
static_assert(offsetof(EntityPhyDefinations, userSetAlias) == 438);
static_assert(offsetof(EntityPhyDefinations, cSpare1) == 439);
static_assert(offsetof(EntityPhyDefinations, entPhysicalType) == 440);
static_assert(offsetof(EntityPhyDefinations, entPhysicalSubType) == 441);
static_assert(offsetof(EntityPhyDefinations, entPhysicalCompositeAlarm) == 442);
static_assert(offsetof(EntityPhyDefinations, cSpare2) == 443);
static_assert(offsetof(EntityPhyDefinations, usEntPhysicalUpdateRequired) == 444);
static_assert(offsetof(EntityPhyDefinations, sSpare2) == 446);
static_assert(offsetof(EntityPhyDefinations, sSpare) == 448);

// Communications and composite status of the entity in the same slot of the entity table.
struct VtlEntityStatusTableDefinations {
  uint16_t usVtlEntityStatusInitialized;  // initialisation marker, 0x5AA5
  char nvSpare[46];
  uint16_t vtlEntityComStatus;  // ComStatus (its alarm property accepts 1 to 3)
  uint16_t vtlEntityCompositeStatus;  // composite alarm status: 1 normal, 2 alarm
  int32_t sequentialErrors;  // consecutive communication errors
  uint16_t usVtlEntityStatusUpdateRequired;  // update counter
  char spare[42];
};
static_assert(sizeof(VtlEntityStatusTableDefinations) == 100);
static_assert(offsetof(VtlEntityStatusTableDefinations, usVtlEntityStatusInitialized) == 0);
static_assert(offsetof(VtlEntityStatusTableDefinations, nvSpare) == 2);
static_assert(offsetof(VtlEntityStatusTableDefinations, vtlEntityComStatus) == 48);
static_assert(offsetof(VtlEntityStatusTableDefinations, vtlEntityCompositeStatus) == 50);
static_assert(offsetof(VtlEntityStatusTableDefinations, sequentialErrors) == 52);
static_assert(offsetof(VtlEntityStatusTableDefinations, usVtlEntityStatusUpdateRequired) == 56);
static_assert(offsetof(VtlEntityStatusTableDefinations, spare) == 58);

// Values common to every remote module.
struct VtlRaUnitTableDefinations {
  uint16_t usVtlRaUnitInitialized;  // initialisation marker, 0x5AA5
  uint16_t usVtlRaUnitControl;  // control, 1 enabled
  int16_t sSpare;
  uint8_t ucSpare1;
  uint8_t ucSpare2;
  int32_t ispare[10];
  uint16_t usVtlRaUnitStatus;  // module status, 1 at creation
  int16_t sVtlRaUnitTemperature;  // module temperature, degrees C; 32100 no reading
  uint16_t usVtlRaUnitHumidity;  // relative humidity, percent; 32100 no reading
  uint16_t usVtlRaUnitAcVoltage;  // AC voltage, V; 32100 no reading
  uint16_t usVtlRaUnitBusVoltage;  // bus voltage; 32100 no reading
  uint16_t usVtlRaUnitUpdateRequired;  // update counter
  uint32_t uiVtlRaUnitPolls;  // polls
  uint32_t uiVtlRaUnitErrors;  // poll errors
  uint32_t uiVtlRaUnitPollTimeMs;  // poll time, ms
  uint16_t usVtlRaUnitDeleteRequired;  // delete request counter
  uint8_t ucVtlRaSummaryAlarmStatus;  // summary alarm status bits
  uint8_t ucVtlRaUnitDeviceAddress;  // current Modbus device address being polled, 1 at creation
  uint8_t ucVtlRaUnitDeviceDiscoveryAddress;  // Modbus address being probed by discovery, 1 at creation
  uint8_t ucVtlRaUnitDeviceDiscovery;  // Modbus discovery on, 1 at creation
  uint8_t ucVtlRaUnitDeviceDiscoveryAddressFlag;  // discovery address flag, 0 at creation
  uint8_t ucVtlRaUnitDeviceDiscoveryType;  // discovery type, 1 at creation
  char cSpare[20];
};
static_assert(sizeof(VtlRaUnitTableDefinations) == 100);
static_assert(offsetof(VtlRaUnitTableDefinations, usVtlRaUnitInitialized) == 0);
static_assert(offsetof(VtlRaUnitTableDefinations, usVtlRaUnitControl) == 2);
static_assert(offsetof(VtlRaUnitTableDefinations, sSpare) == 4);
static_assert(offsetof(VtlRaUnitTableDefinations, ucSpare1) == 6);
static_assert(offsetof(VtlRaUnitTableDefinations, ucSpare2) == 7);
static_assert(offsetof(VtlRaUnitTableDefinations, ispare) == 8);
static_assert(offsetof(VtlRaUnitTableDefinations, usVtlRaUnitStatus) == 48);
static_assert(offsetof(VtlRaUnitTableDefinations, sVtlRaUnitTemperature) == 50);
static_assert(offsetof(VtlRaUnitTableDefinations, usVtlRaUnitHumidity) == 52);
static_assert(offsetof(VtlRaUnitTableDefinations, usVtlRaUnitAcVoltage) == 54);
static_assert(offsetof(VtlRaUnitTableDefinations, usVtlRaUnitBusVoltage) == 56);
static_assert(offsetof(VtlRaUnitTableDefinations, usVtlRaUnitUpdateRequired) == 58);
static_assert(offsetof(VtlRaUnitTableDefinations, uiVtlRaUnitPolls) == 60);
static_assert(offsetof(VtlRaUnitTableDefinations, uiVtlRaUnitErrors) == 64);
static_assert(offsetof(VtlRaUnitTableDefinations, uiVtlRaUnitPollTimeMs) == 68);
static_assert(offsetof(VtlRaUnitTableDefinations, usVtlRaUnitDeleteRequired) == 72);
static_assert(offsetof(VtlRaUnitTableDefinations, ucVtlRaSummaryAlarmStatus) == 74);
static_assert(offsetof(VtlRaUnitTableDefinations, ucVtlRaUnitDeviceAddress) == 75);
static_assert(offsetof(VtlRaUnitTableDefinations, ucVtlRaUnitDeviceDiscoveryAddress) == 76);
static_assert(offsetof(VtlRaUnitTableDefinations, ucVtlRaUnitDeviceDiscovery) == 77);
static_assert(offsetof(VtlRaUnitTableDefinations, ucVtlRaUnitDeviceDiscoveryAddressFlag) == 78);
static_assert(offsetof(VtlRaUnitTableDefinations, ucVtlRaUnitDeviceDiscoveryType) == 79);
static_assert(offsetof(VtlRaUnitTableDefinations, cSpare) == 80);

// One input of a remote input module.
struct VtlRaInputTableDefinations {
  uint16_t usVtlRaInputInitialized;  // initialisation marker
  uint16_t usVtlRaInputMode;  // input mode: 1 digital, 2 analog
  int16_t sVtlRaInputDigitalThreshold;  // digital threshold, default 100
  int16_t sVtlRaInputAnalogSlopeNumerator;  // analog scaling slope numerator, default 1
  int16_t sVtlRaInputAnalogSlopeDenominator;  // analog scaling slope denominator, default 1
  int16_t sVtlRaInputAnalogOffsetNumerator;  // analog scaling offset numerator, default 0
  int16_t sVtlRaInputAnalogOffsetDenominator;  // analog scaling offset denominator, default 1
  int16_t sVtlRaInputAnalogDecimalPlaces;  // decimal places of the scaled value, default 2
  char cVtlRaInputText[36];  // input text (also the trap text of its alarms)
  char cVtlRaInputLowText[36];  // text of the low (value 1) digital state
  char cVtlRaInputHighText[36];  // text of the high (value 2) digital state
  char cVtlRaInputAnalogUnits[36];  // units text of the analog value, default "VDC"
  int32_t iSpare[10];
  uint16_t usVtlRaInputDigitalState;  // digital state: 1 low, 2 high; 32100 no reading
  int16_t vtlRaInputAnalogRawValue;  // raw analog value; 32100 no reading
  int16_t vtlRaInputAnalogValue;  // scaled value, sVtlRaInputAnalogDecimalPlaces places; 32100 no reading
  int16_t sSpare;
  uint16_t usVtlRaInputUpdateRequired;  // update counter
  uint16_t sSpare1;
  int32_t Spare[10];
};
static_assert(sizeof(VtlRaInputTableDefinations) == 252);
static_assert(offsetof(VtlRaInputTableDefinations, usVtlRaInputInitialized) == 0);
static_assert(offsetof(VtlRaInputTableDefinations, usVtlRaInputMode) == 2);
static_assert(offsetof(VtlRaInputTableDefinations, sVtlRaInputDigitalThreshold) == 4);
static_assert(offsetof(VtlRaInputTableDefinations, sVtlRaInputAnalogSlopeNumerator) == 6);
static_assert(offsetof(VtlRaInputTableDefinations, sVtlRaInputAnalogSlopeDenominator) == 8);
static_assert(offsetof(VtlRaInputTableDefinations, sVtlRaInputAnalogOffsetNumerator) == 10);
static_assert(offsetof(VtlRaInputTableDefinations, sVtlRaInputAnalogOffsetDenominator) == 12);
static_assert(offsetof(VtlRaInputTableDefinations, sVtlRaInputAnalogDecimalPlaces) == 14);
static_assert(offsetof(VtlRaInputTableDefinations, cVtlRaInputText) == 16);
static_assert(offsetof(VtlRaInputTableDefinations, cVtlRaInputLowText) == 52);
static_assert(offsetof(VtlRaInputTableDefinations, cVtlRaInputHighText) == 88);
static_assert(offsetof(VtlRaInputTableDefinations, cVtlRaInputAnalogUnits) == 124);
static_assert(offsetof(VtlRaInputTableDefinations, iSpare) == 160);
static_assert(offsetof(VtlRaInputTableDefinations, usVtlRaInputDigitalState) == 200);
static_assert(offsetof(VtlRaInputTableDefinations, vtlRaInputAnalogRawValue) == 202);
static_assert(offsetof(VtlRaInputTableDefinations, vtlRaInputAnalogValue) == 204);
static_assert(offsetof(VtlRaInputTableDefinations, sSpare) == 206);
static_assert(offsetof(VtlRaInputTableDefinations, usVtlRaInputUpdateRequired) == 208);
static_assert(offsetof(VtlRaInputTableDefinations, sSpare1) == 210);
static_assert(offsetof(VtlRaInputTableDefinations, Spare) == 212);

// One relay output of a remote output module. Its segment allows 252 bytes per
// record; the record itself is 244 and the rest of the segment lies unused.
struct VtlRaOutputTableDefinations {
  uint16_t usVtlRaOutputInitialized;  // initialisation marker
  uint16_t usVtlRaOutputType;  // output type, 1 at creation
  uint32_t uiVtlRaOutputMode;  // output mode, 0 at creation
  char cVtlRaOutputText[36];  // output text
  char cVtlRaOutputState1Text[36];  // text of state 1
  char cVtlRaOutputState2Text[36];  // text of state 2
  uint16_t usVtlRaOutputRequestedState;  // requested relay state: 1 or 2
  int16_t sSpare;
  int32_t iSpare[10];
  uint16_t usVtlRaOutputPresentState;  // present relay state reported by the module
  int16_t sSpare1;
  char cVtlRaOutputPresentStateText[36];  // text of the present state
  uint16_t usVtlRaOutputUpdateRequired;  // update counter
  uint16_t sSpare2;
  int32_t spare[10];
};
static_assert(sizeof(VtlRaOutputTableDefinations) == 244);
static_assert(sizeof(VtlRaOutputTableDefinations) <= kVtlRaOutputSlotBytes);
static_assert(offsetof(VtlRaOutputTableDefinations, usVtlRaOutputInitialized) == 0);
static_assert(offsetof(VtlRaOutputTableDefinations, usVtlRaOutputType) == 2);
static_assert(offsetof(VtlRaOutputTableDefinations, uiVtlRaOutputMode) == 4);
static_assert(offsetof(VtlRaOutputTableDefinations, cVtlRaOutputText) == 8);
static_assert(offsetof(VtlRaOutputTableDefinations, cVtlRaOutputState1Text) == 44);
static_assert(offsetof(VtlRaOutputTableDefinations, cVtlRaOutputState2Text) == 80);
static_assert(offsetof(VtlRaOutputTableDefinations, usVtlRaOutputRequestedState) == 116);
static_assert(offsetof(VtlRaOutputTableDefinations, sSpare) == 118);
static_assert(offsetof(VtlRaOutputTableDefinations, iSpare) == 120);
static_assert(offsetof(VtlRaOutputTableDefinations, usVtlRaOutputPresentState) == 160);
static_assert(offsetof(VtlRaOutputTableDefinations, sSpare1) == 162);
static_assert(offsetof(VtlRaOutputTableDefinations, cVtlRaOutputPresentStateText) == 164);
static_assert(offsetof(VtlRaOutputTableDefinations, usVtlRaOutputUpdateRequired) == 200);
static_assert(offsetof(VtlRaOutputTableDefinations, sSpare2) == 202);
static_assert(offsetof(VtlRaOutputTableDefinations, spare) == 204);

// One float current sensor.
struct VtlRaFcsTableDefinations {
  uint16_t usVtlRaFcsInitialized;  // initialisation marker, 0x5AA5
  uint8_t ucSpare;
  char cSpace;
  uint16_t usVtlRaFcsSamples;  // samples averaged, 10 at creation
  uint8_t ucVtlRaFcsFloatCurrentPolarity;  // float current polarity, 1 at creation
  uint8_t ucVtlRaFcsDischargeCurrentPolarity;  // discharge current polarity, 1 at creation
  int32_t iSpare[10];
  uint32_t uiVtlRaFcsPollTime;  // poll time
  uint32_t uiVtlRaFcsRippleTime;  // ripple measurement time
  uint32_t uiVtlRaFcsDelayTime;  // delay time
  uint16_t uiVtlRaFcsSampleCount;  // samples taken
  uint16_t usVtlRaFcsDischargeStatusCount;  // discharge status count
  int32_t iVtlRaFcsSampleTotal;  // sum of the samples
  int16_t sVtlRaFcsAverage;  // average of the samples
  uint8_t ucVtlRaFcsCtlClr;  // control clear flag
  uint8_t ucVtlRaFcsRippleMeasurementControl;  // ripple measurement control, 0 at creation
  uint16_t usVtlRaFcsFloatSensorStatus;  // float current sensor status: 1 normal, 2 alarm
  uint8_t ucVtlRaFcsFloatSensorStatusCount;  // sensor status count
  uint8_t ucVtlRaFcsSensorStatus;  // sensor status
  uint16_t usVtlRaFcsUpdateRequired;  // update counter
  uint16_t spareShort;
  int16_t sVtlRaFcsFloatCurrent;  // float current, signed mA
  int16_t sVtlRaFcsDischargeCurrent;  // discharge current, whole A
  int16_t usVtlRaFcsRippleCurrent;  // ripple current, 0.1 A
  uint8_t ucVtlFcsCurrentSensorDischarge;  // discharge seen by the current sensor
  char cSpare1;
  uint8_t cVtlRaFCSRippleCurrentTime[9];  // time text of the last ripple measurement
  char cSpare2;
  int16_t sSpare;
};
static_assert(sizeof(VtlRaFcsTableDefinations) == 100);
static_assert(offsetof(VtlRaFcsTableDefinations, usVtlRaFcsInitialized) == 0);
static_assert(offsetof(VtlRaFcsTableDefinations, ucSpare) == 2);
static_assert(offsetof(VtlRaFcsTableDefinations, cSpace) == 3);
static_assert(offsetof(VtlRaFcsTableDefinations, usVtlRaFcsSamples) == 4);
static_assert(offsetof(VtlRaFcsTableDefinations, ucVtlRaFcsFloatCurrentPolarity) == 6);
static_assert(offsetof(VtlRaFcsTableDefinations, ucVtlRaFcsDischargeCurrentPolarity) == 7);
static_assert(offsetof(VtlRaFcsTableDefinations, iSpare) == 8);
static_assert(offsetof(VtlRaFcsTableDefinations, uiVtlRaFcsPollTime) == 48);
static_assert(offsetof(VtlRaFcsTableDefinations, uiVtlRaFcsRippleTime) == 52);
static_assert(offsetof(VtlRaFcsTableDefinations, uiVtlRaFcsDelayTime) == 56);
static_assert(offsetof(VtlRaFcsTableDefinations, uiVtlRaFcsSampleCount) == 60);
static_assert(offsetof(VtlRaFcsTableDefinations, usVtlRaFcsDischargeStatusCount) == 62);
static_assert(offsetof(VtlRaFcsTableDefinations, iVtlRaFcsSampleTotal) == 64);
static_assert(offsetof(VtlRaFcsTableDefinations, sVtlRaFcsAverage) == 68);
static_assert(offsetof(VtlRaFcsTableDefinations, ucVtlRaFcsCtlClr) == 70);
static_assert(offsetof(VtlRaFcsTableDefinations, ucVtlRaFcsRippleMeasurementControl) == 71);
static_assert(offsetof(VtlRaFcsTableDefinations, usVtlRaFcsFloatSensorStatus) == 72);
static_assert(offsetof(VtlRaFcsTableDefinations, ucVtlRaFcsFloatSensorStatusCount) == 74);
static_assert(offsetof(VtlRaFcsTableDefinations, ucVtlRaFcsSensorStatus) == 75);
static_assert(offsetof(VtlRaFcsTableDefinations, usVtlRaFcsUpdateRequired) == 76);
static_assert(offsetof(VtlRaFcsTableDefinations, spareShort) == 78);
static_assert(offsetof(VtlRaFcsTableDefinations, sVtlRaFcsFloatCurrent) == 80);
static_assert(offsetof(VtlRaFcsTableDefinations, sVtlRaFcsDischargeCurrent) == 82);
static_assert(offsetof(VtlRaFcsTableDefinations, usVtlRaFcsRippleCurrent) == 84);
static_assert(offsetof(VtlRaFcsTableDefinations, ucVtlFcsCurrentSensorDischarge) == 86);
static_assert(offsetof(VtlRaFcsTableDefinations, cSpare1) == 87);
static_assert(offsetof(VtlRaFcsTableDefinations, cVtlRaFCSRippleCurrentTime) == 88);
static_assert(offsetof(VtlRaFcsTableDefinations, cSpare2) == 97);
static_assert(offsetof(VtlRaFcsTableDefinations, sSpare) == 98);

// One ground monitor.
struct VtlRaUgmTableDefinations {
  uint16_t usVtlRaUgmInitialized;  // initialisation marker
  int16_t sSpare;
  int32_t iSpare[11];
  int16_t sVtlRaUgmNegativeBatteryVoltage;  // negative terminal to ground, 0.1 V; 32100 no reading
  int16_t sVtlRaUgmPositiveBatteryVoltage;  // positive terminal to ground, 0.1 V; 32100 no reading
  int16_t sVtlRaUgmV3Voltage;  // third measured voltage, 0.1 V; 32100 no reading
  int16_t sVtlRaUgmDifferentialVoltage;  // differential voltage, 0.1 V; 32100 no reading
  int16_t sVtlRaUgmCommonModeVoltage;  // common-mode voltage, 0.1 V; 32100 no reading
  int16_t sVtlRaUgmReferenceError;  // reference error, 0.1 V; 32100 no reading
  uint16_t usVtlRaUgmTroubleAlarm;  // trouble alarm: 1 normal, 2 trouble
  uint16_t usVtlRaUgmTroubleHints;  // trouble hint bits
  char cVtlRaUgmVirtualString;  // virtual string the monitor serves
  char cClearVirtualStringData;  // request to clear the virtual string data
  int16_t sVtlRaUgmVirtualStringVoltage;  // voltage of that virtual string, 0.1 V
  uint16_t usVtlRaUgmUpdateRequired;  // update counter
  uint16_t sSpare2;
  int32_t spare[7];
};
static_assert(sizeof(VtlRaUgmTableDefinations) == 100);
static_assert(offsetof(VtlRaUgmTableDefinations, usVtlRaUgmInitialized) == 0);
static_assert(offsetof(VtlRaUgmTableDefinations, sSpare) == 2);
static_assert(offsetof(VtlRaUgmTableDefinations, iSpare) == 4);
static_assert(offsetof(VtlRaUgmTableDefinations, sVtlRaUgmNegativeBatteryVoltage) == 48);
static_assert(offsetof(VtlRaUgmTableDefinations, sVtlRaUgmPositiveBatteryVoltage) == 50);
static_assert(offsetof(VtlRaUgmTableDefinations, sVtlRaUgmV3Voltage) == 52);
static_assert(offsetof(VtlRaUgmTableDefinations, sVtlRaUgmDifferentialVoltage) == 54);
static_assert(offsetof(VtlRaUgmTableDefinations, sVtlRaUgmCommonModeVoltage) == 56);
static_assert(offsetof(VtlRaUgmTableDefinations, sVtlRaUgmReferenceError) == 58);
static_assert(offsetof(VtlRaUgmTableDefinations, usVtlRaUgmTroubleAlarm) == 60);
static_assert(offsetof(VtlRaUgmTableDefinations, usVtlRaUgmTroubleHints) == 62);
static_assert(offsetof(VtlRaUgmTableDefinations, cVtlRaUgmVirtualString) == 64);
static_assert(offsetof(VtlRaUgmTableDefinations, cClearVirtualStringData) == 65);
static_assert(offsetof(VtlRaUgmTableDefinations, sVtlRaUgmVirtualStringVoltage) == 66);
static_assert(offsetof(VtlRaUgmTableDefinations, usVtlRaUgmUpdateRequired) == 68);
static_assert(offsetof(VtlRaUgmTableDefinations, sSpare2) == 70);
static_assert(offsetof(VtlRaUgmTableDefinations, spare) == 72);

// One battery pack behind a Modbus interface module.
struct VtlRaDeviceTableDefinations {
  uint16_t usVtlRaDeviceInitialized;  // initialisation marker, 0x5AA5
  uint8_t ucVtlRaMbiDeviceNumber;  // device number 1 to 8 behind the Modbus interface
  uint8_t ucVtlRaMbiDeviceType;  // battery pack type found by identification, 0 none
  uint32_t uiVtlRaDeviceSpare;
  char cVtlRaDeviceName[36];  // device name, default "Default Device Name"
  char cVtlRaDeviceSpare1[36];
  char cVtlRaDeviceSpare2[36];
  uint16_t usVtlRaDeviceSpare;
  int16_t usVtlRaDeviceVirtualStringEntityID;  // split virtual string presenting the pack
  int32_t iSpare[10];
  uint8_t ucVtlRaMbiDeviceState;  // Modbus state machine state, 1 at creation
  uint8_t ucVtlRaMbiDeviceVstringsCreated;  // virtual strings created for the pack
  uint16_t usVtlRaMbiDeviceComStatus;  // communications status: 1 normal, 2 failed (2 at creation)
  uint32_t uiVtlRaMbiDevicePolls;  // polls
  uint32_t uiVtlRaMbiDeviceErrors;  // errors
  uint16_t usVtlRaMbiDeviceSequentialErrors;  // consecutive errors
  uint16_t usVtlRaDeviceUpdateRequired;  // update counter
  uint8_t ucVtlRaMbiDeviceRetries;  // retries
  uint8_t ucVtlRaMbiDeviceTypeInitialized;  // pack type initialised
  uint8_t ucVtlRaMbiDeviceDiscoveryState;  // identification state, 1 at creation
  uint8_t ucVtlRaMBIDeviceSummaryAlarmStatus;  // summary alarm status
  uint8_t ucVtlRaMbiDeviceDiscoveryRetries;  // identification retries
  uint8_t uc[3];
  int32_t spare[10];
};
static_assert(sizeof(VtlRaDeviceTableDefinations) == 224);
static_assert(offsetof(VtlRaDeviceTableDefinations, usVtlRaDeviceInitialized) == 0);
static_assert(offsetof(VtlRaDeviceTableDefinations, ucVtlRaMbiDeviceNumber) == 2);
static_assert(offsetof(VtlRaDeviceTableDefinations, ucVtlRaMbiDeviceType) == 3);
static_assert(offsetof(VtlRaDeviceTableDefinations, uiVtlRaDeviceSpare) == 4);
static_assert(offsetof(VtlRaDeviceTableDefinations, cVtlRaDeviceName) == 8);
static_assert(offsetof(VtlRaDeviceTableDefinations, cVtlRaDeviceSpare1) == 44);
static_assert(offsetof(VtlRaDeviceTableDefinations, cVtlRaDeviceSpare2) == 80);
static_assert(offsetof(VtlRaDeviceTableDefinations, usVtlRaDeviceSpare) == 116);
static_assert(offsetof(VtlRaDeviceTableDefinations, usVtlRaDeviceVirtualStringEntityID) == 118);
static_assert(offsetof(VtlRaDeviceTableDefinations, iSpare) == 120);
static_assert(offsetof(VtlRaDeviceTableDefinations, ucVtlRaMbiDeviceState) == 160);
static_assert(offsetof(VtlRaDeviceTableDefinations, ucVtlRaMbiDeviceVstringsCreated) == 161);
static_assert(offsetof(VtlRaDeviceTableDefinations, usVtlRaMbiDeviceComStatus) == 162);
static_assert(offsetof(VtlRaDeviceTableDefinations, uiVtlRaMbiDevicePolls) == 164);
static_assert(offsetof(VtlRaDeviceTableDefinations, uiVtlRaMbiDeviceErrors) == 168);
static_assert(offsetof(VtlRaDeviceTableDefinations, usVtlRaMbiDeviceSequentialErrors) == 172);
static_assert(offsetof(VtlRaDeviceTableDefinations, usVtlRaDeviceUpdateRequired) == 174);
static_assert(offsetof(VtlRaDeviceTableDefinations, ucVtlRaMbiDeviceRetries) == 176);
static_assert(offsetof(VtlRaDeviceTableDefinations, ucVtlRaMbiDeviceTypeInitialized) == 177);
static_assert(offsetof(VtlRaDeviceTableDefinations, ucVtlRaMbiDeviceDiscoveryState) == 178);
static_assert(offsetof(VtlRaDeviceTableDefinations, ucVtlRaMBIDeviceSummaryAlarmStatus) == 179);
static_assert(offsetof(VtlRaDeviceTableDefinations, ucVtlRaMbiDeviceDiscoveryRetries) == 180);
static_assert(offsetof(VtlRaDeviceTableDefinations, uc) == 181);
static_assert(offsetof(VtlRaDeviceTableDefinations, spare) == 184);

// The one temperature-monitoring system record.
struct VtlQuorvelSystemDefinations {
  uint16_t usInitialized;  // initialisation marker
  uint16_t usVtlQuorvelSystemControl;  // system control
  uint16_t sSpare;
  char reserved[10];
  uint8_t ucVtlQuorvelAlarmAnnunciator;  // alarm annunciator setting
  char cSpare[47];
  uint16_t usVtlQuorvelSystemStatus;  // system status
  uint16_t usVtlQuorvelUpdateRequired;  // update counter
  uint16_t usSpare;
  uint16_t reserved2;  // second reserved field of the record; the name only tells it apart
  char spare1[28];
};
static_assert(sizeof(VtlQuorvelSystemDefinations) == 100);
static_assert(offsetof(VtlQuorvelSystemDefinations, usInitialized) == 0);
static_assert(offsetof(VtlQuorvelSystemDefinations, usVtlQuorvelSystemControl) == 2);
static_assert(offsetof(VtlQuorvelSystemDefinations, sSpare) == 4);
static_assert(offsetof(VtlQuorvelSystemDefinations, reserved) == 6);
static_assert(offsetof(VtlQuorvelSystemDefinations, ucVtlQuorvelAlarmAnnunciator) == 16);
static_assert(offsetof(VtlQuorvelSystemDefinations, cSpare) == 17);
static_assert(offsetof(VtlQuorvelSystemDefinations, usVtlQuorvelSystemStatus) == 64);
static_assert(offsetof(VtlQuorvelSystemDefinations, usVtlQuorvelUpdateRequired) == 66);
static_assert(offsetof(VtlQuorvelSystemDefinations, usSpare) == 68);
static_assert(offsetof(VtlQuorvelSystemDefinations, reserved2) == 70);
static_assert(offsetof(VtlQuorvelSystemDefinations, spare1) == 72);

// One temperature group; group g belongs to physical string g.
struct VtlQuorvelGroupDefinations {
  uint16_t usInitialized;  // initialisation marker of the stored part, 0x7AA7
  uint8_t ucVtlQuorvelGroupAmbientRimNumber;  // remote input module 1 to 8 (0 none) of the ambient sensor
  uint8_t ucVtlQuorvelGroupAmbientRimInput;  // input 1 to 6 of that module
  int16_t sVtlQuorvelGroupCriticalEventTemperature;  // critical-event temperature, 0.1 degrees C, default 300
  int16_t sVtlQuorvelGroupCriticalEventCurrent;  // critical-event current, mA, default 5000
  uint32_t uiVtlQuorvelGroupThermalRunawayTime;  // thermal-runaway time, hours, default 72
  int16_t sVtlQuorvelGroupThermalRunawayTemperature;  // 0.1 degrees C, default 200
  int16_t sVtlQuorvelGroupThermalRunawayCurrent;  // thermal-runaway current, mA, default 6000
  uint32_t uiVtlQuorvelGroupBatteryAgingTime;  // battery-aging time, hours, default 48
  int16_t sVtlQuorvelGroupBatteryAgingTemperature;  // battery-aging temperature, 0.1 degrees C, default 200
  int16_t sVtlQuorvelGroupBatteryAgingCurrent;  // battery-aging current, mA, default 700
  int16_t sVtlQuorvelGroupFloatBaselineCurrent;  // float baseline current, mA, default 50
  char cVtlQuorvelGroupFloatBaselineTime[10];  // time text of the float baseline
  uint32_t uiVtlQuorvelGroupLastDischargeTime;  // time of the last discharge
  char cVtlQuorvelGroupLastDischargeTime[12];  // time text of the last discharge
  uint8_t ucVtlQuorvelGroupBreakerRomNumber;  // remote output module (1 to 8, 0 none) that drives the breaker
  uint8_t ucVtlQuorvelGroupBreakerRomOutput;  // output of that module, default 1
  uint8_t ucVtlQuorvelGroupEnableBatterySensorDelta;  // battery-sensor delta check: 1 enabled, 2 disabled
  uint8_t ucVtlQuorvelGroupEnable;  // group: 1 enabled, 2 disabled
  uint8_t ucVtlQuorvelGroupPeriodicLoggingControl;  // periodic logging control, default 3
  uint8_t ucVtlQuorvelGroupLogNowControl;  // log-now control, 1 at power-up
  char nvSpare[42];
  int16_t sVtlQuorvelGroupAmbientTemperature;  // ambient temperature, 0.1 degrees C; 32100 no reading
  uint16_t usVtlQuorvelGroupAmbientSensorStatus;  // 1 normal, 2 alarm; 32100 before the first reading
  uint32_t uiVtlQuorvelGroupDischargeEndTime;  // millisecond tick of the end of the last discharge
  uint16_t usVtlQuorvelGroupTimeSinceDischarge;  // time since the last discharge
  uint16_t usVtlQuorvelGroupCriticalEventStatus;  // critical-event status: 1 normal, 2 detected
  uint16_t usVtlQuorvelGroupThermalRunawayStatus;  // thermal-runaway status: 1 normal, 2 detected
  uint16_t usVtlQuorvelGroupBatteryAgingStatus;  // battery-aging status: 1 normal, 2 detected
  uint16_t usVtlQuorvelGroupRimComStatus;  // ambient module com status, 3 at power-up
  uint16_t usVtlQuorvelGroupAmbientTempSensorErrors;  // ambient sensor error count
  uint16_t usVtlQuorvelGroupAmbientTempSensorGood;  // ambient sensor good count
  int16_t sVtlQuorvelGroupMaximumDeltaTemp;  // largest temperature delta of the group, 0.1 degrees C
  uint16_t usVtlQuorvelGroupSummaryTempSensorStatus;  // summary of the temperature sensors' status
  uint16_t usVtlQuorvelGroupCurrentSensorStatus;  // current sensor status
  uint16_t usVtlQuorvelGroupStatus;  // group status
  uint8_t ucVtlQuorvelGroupNumber;  // group number (set at every creation)
  uint8_t ucSpare;
  uint32_t uiVtlQuorvelCircuitBreakerStartTime;  // start of the breaker pulse
  uint16_t usVtlQuorvelGroupRomComStatus;  // communications status of the breaker's module
  uint16_t usVtlQuorvelGroupUpdateRequired;  // update counter
  int16_t sVtlQuorvelMaximumBatterySensorDelta;  // largest jar temperature delta
  uint16_t usVtlQuorvelGroupRimComAlarmStatus;  // ambient module com alarm status, 1 at power-up
  uint32_t uiVtlQuorvelGroupHiHiStartTime;  // start of the HIHI temperature condition
  uint8_t ucVtlQuorvelGroupHighTempStatus;  // high temperature status, 1 at power-up
  uint8_t ucVtlQuorvelGroupBreakerLogFlags;  // breaker logging flags
  uint16_t usPwrUpInitialized;  // initialisation marker of the run-time part, 0x7AA7
  uint32_t uiVtlQuorvelGroupBatteryAgingStartTime;  // start of the battery-aging condition
  uint32_t uiVtlQuorvelGroupThermalRunawayStartTime;  // start of the thermal-runaway condition
  uint16_t usVtlQuorvelGroupRomComAlarmStatus;  // breaker module com alarm status, 1 at power-up
  char vSpare[10];
};
static_assert(sizeof(VtlQuorvelGroupDefinations) == 172);
static_assert(offsetof(VtlQuorvelGroupDefinations, usInitialized) == 0);
static_assert(offsetof(VtlQuorvelGroupDefinations, ucVtlQuorvelGroupAmbientRimNumber) == 2);
static_assert(offsetof(VtlQuorvelGroupDefinations, ucVtlQuorvelGroupAmbientRimInput) == 3);
static_assert(offsetof(VtlQuorvelGroupDefinations, sVtlQuorvelGroupCriticalEventTemperature) == 4);
static_assert(offsetof(VtlQuorvelGroupDefinations, sVtlQuorvelGroupCriticalEventCurrent) == 6);
static_assert(offsetof(VtlQuorvelGroupDefinations, uiVtlQuorvelGroupThermalRunawayTime) == 8);
static_assert(offsetof(VtlQuorvelGroupDefinations, sVtlQuorvelGroupThermalRunawayTemperature) == 12);
static_assert(offsetof(VtlQuorvelGroupDefinations, sVtlQuorvelGroupThermalRunawayCurrent) == 14);
static_assert(offsetof(VtlQuorvelGroupDefinations, uiVtlQuorvelGroupBatteryAgingTime) == 16);
static_assert(offsetof(VtlQuorvelGroupDefinations, sVtlQuorvelGroupBatteryAgingTemperature) == 20);
static_assert(offsetof(VtlQuorvelGroupDefinations, sVtlQuorvelGroupBatteryAgingCurrent) == 22);
static_assert(offsetof(VtlQuorvelGroupDefinations, sVtlQuorvelGroupFloatBaselineCurrent) == 24);
static_assert(offsetof(VtlQuorvelGroupDefinations, cVtlQuorvelGroupFloatBaselineTime) == 26);
static_assert(offsetof(VtlQuorvelGroupDefinations, uiVtlQuorvelGroupLastDischargeTime) == 36);
static_assert(offsetof(VtlQuorvelGroupDefinations, cVtlQuorvelGroupLastDischargeTime) == 40);
static_assert(offsetof(VtlQuorvelGroupDefinations, ucVtlQuorvelGroupBreakerRomNumber) == 52);
static_assert(offsetof(VtlQuorvelGroupDefinations, ucVtlQuorvelGroupBreakerRomOutput) == 53);
static_assert(offsetof(VtlQuorvelGroupDefinations, ucVtlQuorvelGroupEnableBatterySensorDelta) == 54);
static_assert(offsetof(VtlQuorvelGroupDefinations, ucVtlQuorvelGroupEnable) == 55);
static_assert(offsetof(VtlQuorvelGroupDefinations, ucVtlQuorvelGroupPeriodicLoggingControl) == 56);
static_assert(offsetof(VtlQuorvelGroupDefinations, ucVtlQuorvelGroupLogNowControl) == 57);
static_assert(offsetof(VtlQuorvelGroupDefinations, nvSpare) == 58);
static_assert(offsetof(VtlQuorvelGroupDefinations, sVtlQuorvelGroupAmbientTemperature) == 100);
static_assert(offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupAmbientSensorStatus) == 102);
static_assert(offsetof(VtlQuorvelGroupDefinations, uiVtlQuorvelGroupDischargeEndTime) == 104);
static_assert(offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupTimeSinceDischarge) == 108);
static_assert(offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupCriticalEventStatus) == 110);
static_assert(offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupThermalRunawayStatus) == 112);
static_assert(offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupBatteryAgingStatus) == 114);
static_assert(offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupRimComStatus) == 116);
static_assert(offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupAmbientTempSensorErrors) == 118);
static_assert(offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupAmbientTempSensorGood) == 120);
static_assert(offsetof(VtlQuorvelGroupDefinations, sVtlQuorvelGroupMaximumDeltaTemp) == 122);
static_assert(offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupSummaryTempSensorStatus) == 124);
static_assert(offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupCurrentSensorStatus) == 126);
static_assert(offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupStatus) == 128);
static_assert(offsetof(VtlQuorvelGroupDefinations, ucVtlQuorvelGroupNumber) == 130);
static_assert(offsetof(VtlQuorvelGroupDefinations, ucSpare) == 131);
static_assert(offsetof(VtlQuorvelGroupDefinations, uiVtlQuorvelCircuitBreakerStartTime) == 132);
static_assert(offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupRomComStatus) == 136);
static_assert(offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupUpdateRequired) == 138);
static_assert(offsetof(VtlQuorvelGroupDefinations, sVtlQuorvelMaximumBatterySensorDelta) == 140);
static_assert(offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupRimComAlarmStatus) == 142);
static_assert(offsetof(VtlQuorvelGroupDefinations, uiVtlQuorvelGroupHiHiStartTime) == 144);
static_assert(offsetof(VtlQuorvelGroupDefinations, ucVtlQuorvelGroupHighTempStatus) == 148);
static_assert(offsetof(VtlQuorvelGroupDefinations, ucVtlQuorvelGroupBreakerLogFlags) == 149);
static_assert(offsetof(VtlQuorvelGroupDefinations, usPwrUpInitialized) == 150);
static_assert(offsetof(VtlQuorvelGroupDefinations, uiVtlQuorvelGroupBatteryAgingStartTime) == 152);
static_assert(offsetof(VtlQuorvelGroupDefinations, uiVtlQuorvelGroupThermalRunawayStartTime) == 156);
static_assert(offsetof(VtlQuorvelGroupDefinations, usVtlQuorvelGroupRomComAlarmStatus) == 160);
static_assert(offsetof(VtlQuorvelGroupDefinations, vSpare) == 162);

// One temperature measurement of a group.
struct VtlQuorvelTemperatureDefinations {
  uint16_t usInitialized;  // initialisation marker, 0x4AA4
  uint8_t ucVtlQuorvelTemperatureGroupNumber;  // group number 1 to 6
  uint8_t ucVtlQuorvelTemperatureNumber;  // measurement number 1 to 5
  char cVtlQuorvelTemperatureName[36];  // default "Group %d, Measurement %d"
  uint8_t ucVtlQuorvelTemperatureRimNumber;  // remote input module (1 to 8, 0 none) of the sensor
  uint8_t ucVtlQuorvelTemperatureRimInput;  // input 1 to 6 of that module
  char spare[22];
  int16_t sVtlQuorvelTemperature;  // temperature, 0.1 degrees C
  uint16_t usVtlQuorvelTemperatureSensorStatus;  // sensor status: 1 normal, 2 alarm
  int16_t sVtlQuorvelTemperatureDelta;  // temperature delta, 0.1 degrees C
  uint16_t usVtlQuorvelTemperatureRimComStatus;  // communications status of the sensor's module
  uint16_t usVtlQuorvelTemperatureSensorErrors;  // sensor error count
  uint16_t usVtlQuorvelTemperatureSensorGood;  // sensor good count
  uint16_t usVtlQuorvelTemperatureUpdateRequired;  // update counter
  uint16_t usVtlQuorvelTemperatureRimComAlarmStatus;  // communications alarm status of the sensor's module
  char vSpare[20];
};
static_assert(sizeof(VtlQuorvelTemperatureDefinations) == 100);
static_assert(offsetof(VtlQuorvelTemperatureDefinations, usInitialized) == 0);
static_assert(offsetof(VtlQuorvelTemperatureDefinations, ucVtlQuorvelTemperatureGroupNumber) == 2);
static_assert(offsetof(VtlQuorvelTemperatureDefinations, ucVtlQuorvelTemperatureNumber) == 3);
static_assert(offsetof(VtlQuorvelTemperatureDefinations, cVtlQuorvelTemperatureName) == 4);
static_assert(offsetof(VtlQuorvelTemperatureDefinations, ucVtlQuorvelTemperatureRimNumber) == 40);
static_assert(offsetof(VtlQuorvelTemperatureDefinations, ucVtlQuorvelTemperatureRimInput) == 41);
static_assert(offsetof(VtlQuorvelTemperatureDefinations, spare) == 42);
static_assert(offsetof(VtlQuorvelTemperatureDefinations, sVtlQuorvelTemperature) == 64);
static_assert(offsetof(VtlQuorvelTemperatureDefinations, usVtlQuorvelTemperatureSensorStatus) == 66);
static_assert(offsetof(VtlQuorvelTemperatureDefinations, sVtlQuorvelTemperatureDelta) == 68);
static_assert(offsetof(VtlQuorvelTemperatureDefinations, usVtlQuorvelTemperatureRimComStatus) == 70);
static_assert(offsetof(VtlQuorvelTemperatureDefinations, usVtlQuorvelTemperatureSensorErrors) == 72);
static_assert(offsetof(VtlQuorvelTemperatureDefinations, usVtlQuorvelTemperatureSensorGood) == 74);
static_assert(offsetof(VtlQuorvelTemperatureDefinations, usVtlQuorvelTemperatureUpdateRequired) == 76);
static_assert(offsetof(VtlQuorvelTemperatureDefinations, usVtlQuorvelTemperatureRimComAlarmStatus) == 78);
static_assert(offsetof(VtlQuorvelTemperatureDefinations, vSpare) == 80);

// The run-time part of each record starts right after its stored part.
static_assert(sizeof(EntityPhyDefinations) == kEntityPhyStoredBytes);
static_assert(offsetof(VtlEntityStatusTableDefinations, vtlEntityComStatus) == kVtlEntityStatusStoredBytes);
static_assert(offsetof(VtlRaUnitTableDefinations, usVtlRaUnitStatus) == kVtlRaUnitStoredBytes);
static_assert(offsetof(VtlRaInputTableDefinations, usVtlRaInputDigitalState) == kVtlRaInputStoredBytes);
static_assert(offsetof(VtlRaOutputTableDefinations, usVtlRaOutputPresentState) == kVtlRaOutputStoredBytes);
static_assert(offsetof(VtlRaFcsTableDefinations, uiVtlRaFcsPollTime) == kVtlRaFcsStoredBytes);
static_assert(offsetof(VtlRaUgmTableDefinations, sVtlRaUgmNegativeBatteryVoltage) == kVtlRaUgmStoredBytes);
static_assert(offsetof(VtlRaDeviceTableDefinations, ucVtlRaMbiDeviceState) == kVtlRaDeviceStoredBytes);
static_assert(offsetof(VtlQuorvelSystemDefinations, usVtlQuorvelSystemStatus) == kVtlQuorvelSystemStoredBytes);
static_assert(offsetof(VtlQuorvelGroupDefinations, sVtlQuorvelGroupAmbientTemperature) == kVtlQuorvelGroupStoredBytes);
static_assert(offsetof(VtlQuorvelTemperatureDefinations, sVtlQuorvelTemperature) == kVtlQuorvelTemperatureStoredBytes);

// Each table fits its segment (exactly, but for the outputs' wider slots).
static_assert(40 * sizeof(EntityPhyDefinations) == 19520);
static_assert(40 * sizeof(VtlEntityStatusTableDefinations) == 4000);
static_assert(30 * sizeof(VtlRaUnitTableDefinations) == 3000);
static_assert(48 * sizeof(VtlRaInputTableDefinations) == 12096);
static_assert(32 * kVtlRaOutputSlotBytes == 8064);
static_assert(6 * sizeof(VtlRaFcsTableDefinations) == 600);
static_assert(6 * sizeof(VtlRaUgmTableDefinations) == 600);
static_assert(32 * sizeof(VtlRaDeviceTableDefinations) == 7168);
static_assert(sizeof(VtlQuorvelSystemDefinations) == 100);
static_assert(6 * sizeof(VtlQuorvelGroupDefinations) == 1032);
static_assert(48 * sizeof(VtlQuorvelTemperatureDefinations) == 4800);
