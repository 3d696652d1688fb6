// Battery object records: the site record, physical strings, jars with their
// birth certificates, virtual strings and banks. They lie in shared memory, are
// copied byte for byte into the data files and sent as they are to the web pages,
// so every field, spare and offset is part of a stored and wire format.
#pragma once
#include <cstddef>
#include <cstdint>

// Every ...UpdateRequired and ...DeleteRequired field below is an update
// counter: raise, claim and clear it only as UpdateCounter.h says.
#include "UpdateCounter.h"

// A measured field that has no reading yet holds the value of its width.
constexpr uint16_t kNoReading16 = 32100;
constexpr uint32_t kNoReading32 = 0x7FFFFFF8;
constexpr uint8_t kNoReading8 = 250;

// Initialisation markers, the first field of each record.
constexpr uint16_t kVtlBatAgentMarker = 0xA55A;
constexpr uint16_t kVtlBatStringMarker = 0xCCC6;
constexpr uint16_t kVtlBatJarMarker = 0xAAA6;
constexpr uint16_t kVtlBatJarBirthCertMarker = 0xAAA6;
constexpr uint16_t kVtlBatVirtualStringMarker = 0xAAAA;         // stored part
constexpr uint16_t kVtlBatVirtualStringVolatileMarker = 0xAAAA; // run-time part
constexpr uint16_t kVtlBatBankMarker = 0xAEEA;

// Leading bytes of each record kept in its data file.
constexpr size_t kVtlBatAgentStoredBytes = 268;
constexpr size_t kVtlBatStringStoredBytes = 220;
constexpr size_t kVtlBatJarStoredBytes = 140;
constexpr size_t kVtlBatJarBirthCertStoredBytes = 648;
constexpr size_t kVtlBatVirtualStringStoredBytes = 220;
constexpr size_t kVtlBatBankStoredBytes = 100;

// Entity identifiers: a split substring is parent * 100 + n; where one 16-bit
// value names a jar it is string * 256 + jar.
// Maintenance mode of the site: its time-out in minutes lies in this range;
// gn5main takes the default for a stored value outside it.
constexpr uint16_t kMaintenanceMinMinutes = 1;
constexpr uint16_t kMaintenanceMaxMinutes = 480;
constexpr uint16_t kMaintenanceDefaultMinutes = 240;

constexpr int kFirstCombinedVirtualString = 1; // shown as A
constexpr int kLastCombinedVirtualString = 3;  // shown as C
constexpr uint16_t SubstringEntityID(int parent, int n) { return static_cast<uint16_t>(parent * 100 + n); }
constexpr uint16_t JarEntityID(int string, int jar) { return static_cast<uint16_t>(string * 256 + jar); }

// Status codes. The record fields keep the width of their Type; these name the values.
enum class JarSensorStatus : uint16_t {
  normal = 1, sensorFault = 2, measuring = 3, disabled = 4, stringDisabled = 5, absent = 6, warning = 7,
  firmwareUpload = 8, noReading = kNoReading16,
};
enum class JarSensorControl : uint16_t { enabled = 1, measureNow = 2, disabled = 3, measureInitial = 4 };
// A string's sensor type (usVtlBatStringType), learned by discovery. Any
// other value (0, or a set-up file's nominal voltage) means not known yet.
constexpr uint16_t kSensorTypeUnknown = 0;
constexpr uint16_t kSensorTypeRamp = 1;
constexpr uint16_t kSensorTypeAddressed = 2;
constexpr uint16_t kSensorTypeWireless = 3;
constexpr bool SensorTypeLearned(uint16_t type) { return type >= kSensorTypeRamp && type <= kSensorTypeWireless; }
enum class StringStatus : uint16_t {
  normal = 1, disabled = 2, shortedPort = 3, jarAbsent = 4, sensorFault = 6, alarm = 7, discovering = 8,
  jarDisabled = 9, portDisconnected = 10, noJarAnswers = 11, firmwareUpload = 12,
};
enum class StringControl : uint16_t { enabled = 1, disabled = 2 };
enum class DischargeStatus : uint16_t { normal = 1, discharging = 2 };
enum class DischargeControl : uint8_t { normal = 1, simulated = 2 };
enum class DischargeDetectedBy : uint8_t {
  none = 0, floatCurrentSensor = 1, stringVoltage = 2, simulated = 3, virtualString = 4, remoteInputCurrent = 5,
  batteryPack = 6,
};
enum class ComStatus : uint16_t { normal = 1, failed = 2 }; // sensor and module communications
enum class AlarmStatus : uint16_t { normal = 1, alarm = 2 }; // aggregate admittance, battery pack alarms
enum class VirtualStringMode : uint8_t { off = 1, combined = 2, split = 3 };

// The one site and controller record.
struct VtlBatAgentDefinations {
  uint16_t usVtlBatInitialized;  // initialisation marker of the record
  uint16_t usVtlBatMeasurementInterval;  // admittance measurement interval setting
  uint16_t usVtlBatStrings;  // number of physical strings
  uint16_t sSpare;
  char cVtlBatLocation[36];  // site location text
  uint8_t vtlBatEventLoggingControl;  // event logging control setting
  char cSpare1;
  uint8_t ucVtlBatEnableVirtualStrings;  // VirtualStringMode
  uint8_t ucVtlBatEnablePhysicalStringDisplay;  // whether physical strings are shown
  uint32_t uiVtlBatOutputControl[4];  // controller relays: bit 24 manual, 25 manual on, 26 active level, 28/29 major/minor
  uint8_t ucVtlBatOperatingMode;  // operating mode
  uint8_t ucVtlHvacDisabled;  // HVAC disabled flag (written by the battery-sensor program)
  uint8_t cSpare3;
  uint8_t cSpare4;
  char cNotes[128];  // free notes text
  uint8_t ucVtlBatMaintenanceMode;  // maintenance mode on or off
  uint8_t ucSpare5;
  uint16_t usVtlBatMaintenanceTimeoutTime;  // maintenance mode time-out setting
  uint32_t iSpare[17];
  uint8_t ucVtlBatVirtualStringArrow;  // virtual string being polled (web polling arrow)
  uint8_t ucVtlBatDeviceType;  // device type of the controller
  uint16_t usVtlBatUpdateRequired;  // update counter of the site data file
  int16_t sVtlBatTemperature;  // board temperature from the board temperature sensor
  int16_t usVtlBatMaintenanceTimeRemaining;  // maintenance time remaining (older field)
  uint16_t usVtlVRFreeDriveSpace;  // free space of the controller's own storage, MiB
  uint16_t usVtlVRFreeThumbDriveSpace;  // free space of the USB flash drive, MiB
  uint32_t uiVtlBatMaintenanceStartTime;  // start time of maintenance mode
  uint32_t reserved;
  uint16_t usVtlBatMaintenanceRemaining;  // maintenance time remaining
  uint16_t usVtlVRThumbDriveStatus;  // USB flash drive status
  uint16_t usVtlBatControllerStatus;  // controller status
  uint16_t usSpare1;
  int32_t spare[4];
};
static_assert(sizeof(VtlBatAgentDefinations) == 312);
static_assert(offsetof(VtlBatAgentDefinations, usVtlBatInitialized) == 0);
static_assert(offsetof(VtlBatAgentDefinations, usVtlBatMeasurementInterval) == 2);
static_assert(offsetof(VtlBatAgentDefinations, usVtlBatStrings) == 4);
static_assert(offsetof(VtlBatAgentDefinations, sSpare) == 6);
static_assert(offsetof(VtlBatAgentDefinations, cVtlBatLocation) == 8);
static_assert(offsetof(VtlBatAgentDefinations, vtlBatEventLoggingControl) == 44);
static_assert(offsetof(VtlBatAgentDefinations, cSpare1) == 45);
static_assert(offsetof(VtlBatAgentDefinations, ucVtlBatEnableVirtualStrings) == 46);
static_assert(offsetof(VtlBatAgentDefinations, ucVtlBatEnablePhysicalStringDisplay) == 47);
static_assert(offsetof(VtlBatAgentDefinations, uiVtlBatOutputControl) == 48);
static_assert(offsetof(VtlBatAgentDefinations, ucVtlBatOperatingMode) == 64);
static_assert(offsetof(VtlBatAgentDefinations, ucVtlHvacDisabled) == 65);
static_assert(offsetof(VtlBatAgentDefinations, cSpare3) == 66);
static_assert(offsetof(VtlBatAgentDefinations, cSpare4) == 67);
static_assert(offsetof(VtlBatAgentDefinations, cNotes) == 68);
static_assert(offsetof(VtlBatAgentDefinations, ucVtlBatMaintenanceMode) == 196);
static_assert(offsetof(VtlBatAgentDefinations, ucSpare5) == 197);
static_assert(offsetof(VtlBatAgentDefinations, usVtlBatMaintenanceTimeoutTime) == 198);
static_assert(offsetof(VtlBatAgentDefinations, iSpare) == 200);
static_assert(offsetof(VtlBatAgentDefinations, ucVtlBatVirtualStringArrow) == 268);
static_assert(offsetof(VtlBatAgentDefinations, ucVtlBatDeviceType) == 269);
static_assert(offsetof(VtlBatAgentDefinations, usVtlBatUpdateRequired) == 270);
static_assert(offsetof(VtlBatAgentDefinations, sVtlBatTemperature) == 272);
static_assert(offsetof(VtlBatAgentDefinations, usVtlBatMaintenanceTimeRemaining) == 274);
static_assert(offsetof(VtlBatAgentDefinations, usVtlVRFreeDriveSpace) == 276);
static_assert(offsetof(VtlBatAgentDefinations, usVtlVRFreeThumbDriveSpace) == 278);
static_assert(offsetof(VtlBatAgentDefinations, uiVtlBatMaintenanceStartTime) == 280);
static_assert(offsetof(VtlBatAgentDefinations, reserved) == 284);
static_assert(offsetof(VtlBatAgentDefinations, usVtlBatMaintenanceRemaining) == 288);
static_assert(offsetof(VtlBatAgentDefinations, usVtlVRThumbDriveStatus) == 290);
static_assert(offsetof(VtlBatAgentDefinations, usVtlBatControllerStatus) == 292);
static_assert(offsetof(VtlBatAgentDefinations, usSpare1) == 294);
static_assert(offsetof(VtlBatAgentDefinations, spare) == 296);

// One physical string.
struct VtlBatStringDefinations {
  uint16_t usVtlBatStringInitialized;  // kVtlBatStringMarker once defaulted
  uint16_t usVtlBatStringJars;  // number of jars (highest jar number created, at most 40)
  uint16_t usVtlBatStringType;  // string type (sensor type; 0 by default)
  uint16_t vtlBatStringControl;  // 1 enabled, 2 disabled
  char vtlBatStringName[33];  // string name; default the word String, a blank and the string number
  uint8_t ucVtlBatStringCommunicationsOption;  // communications option 1 to 4, default 1
  uint8_t ucVtlBatStringPrimaryRadio;  // primary radio 0 to 3
  uint8_t ucVtlBatStringEqualizationControl;  // equalization control, default 2
  uint32_t ulVtlBatStringConnectionAdmittance;  // connection admittance, default 100000
  uint8_t ucVtlBatStringPolarityControl;  // sensor polarity control, default 1
  uint8_t ucVtlBatStringVirtualString;  // combined virtual string the string belongs to (0 none, at most 32)
  uint16_t usVtlBatStringDischargeEvents;  // count of discharges
  uint16_t usVtlBatStringOldDischargeSecondsTotal;  // older 16-bit total; moved into the 32-bit total at creation
  uint8_t vtlBatStringPeriodicLoggingControl;  // periodic logging control, default 3
  uint8_t vtlBatStringDischargeLoggingControl;  // discharge logging control, default 2
  uint16_t usVtlBatStringDischargeThreshold;  // discharge voltage threshold, 0.1 V; 0 means not set
  uint16_t usVtlBatStringDischargeTimeout;  // discharge time-out, default 120
  uint8_t ucVtlBatStringRepeaterRadio;  // repeater radio 0 to 4
  uint8_t ucVtlBatStringRemoteRadio;  // remote radio 0 to 2
  uint8_t ucVtlBatStringRemoteRadioDriver;  // remote radio driver 0 to 3
  uint8_t ucWirelessEqControl;  // wireless equalization control
  uint8_t ucVtlBatStringJarsPerSubString;  // jars per substring when the string is split (0 not split)
  uint8_t ucVtlBatStringSubStringsPerString;  // substrings per string when split
  char cVtlBatStringBatteryModel[33];  // battery model text
  uint8_t ubVtlBatStringBatteryWarrantyPeriod;  // battery warranty period, default 1
  uint32_t uiVtlBatStringBatteryInstallDate;  // POSIX seconds, default 946702800
  uint32_t uiVtlBatStringBatteryManufactureDate;  // POSIX seconds, default 946702800
  uint8_t ucVtlBatStringDiscovery;  // discovery request flag, default 1
  uint8_t ucVtlBatStringDischargeCurrentRim;  // remote input module 1 to 8 (0 none) giving the discharge current
  uint8_t ucVtlBatStringDischargeCurrentInput;  // input 1 to 6 of that module
  uint8_t ucVtlBatStringDischargeCurrentPolarity;  // polarity of that input, 1 or 2
  uint32_t uiVtlBatStringDischargeSecondsTotal;  // total seconds in discharge
  uint8_t ucVtlBatStringBatteryBank;  // bank the string belongs to (0 none, at most 16)
  uint8_t ucSpare;
  uint16_t usVtlBatStringLastDischargeDuration;  // duration of the last discharge
  uint32_t uiVtlBatStringLastDischargeTime;  // time of the last discharge
  char cVtlBatStringBatteryManuf[33];  // battery manufacturer text
  uint8_t ucVtlBatStringAggregateBlockThreshold;  // aggregate admittance block threshold, default 1
  int16_t sVtlBatStringAggregateAdmittanceThreshold;  // signed percent, default -40
  char spare[60];
  int16_t sVtlBatStringFloatCurrent;  // float current, signed mA; 32100 no reading
  uint16_t usVtlBatStringStatus;  // StringStatus
  uint16_t usVtlBatStringVoltage;  // string voltage, 0.1 V
  uint16_t vtlBatStringMeasurement;  // admittance measurement marker (written by admittance measurement)
  int16_t vtlBatStringAverageTemperature;  // average jar temperature, degrees C
  uint16_t usVtlBatStringJarVoltageDeltaHiRes;  // spread between highest and lowest jar voltage, mV
  uint16_t vtlBatStringNominalVoltage;  // nominal string voltage (set by equalization)
  int16_t sVtlBatStringDischargeCurrent;  // discharge current, whole A; 32100 no reading
  uint16_t usVtlBatStringDischargeStatus;  // discharge status: 1 normal, 2 discharge
  uint16_t usVtlBatStringRippleCurrent;  // ripple current, 0.1 A; 32100 no reading
  uint8_t cVtlBatStringRippleCurrentTime[10];  // time text of the last ripple measurement
  uint16_t usVtlBatStringSensorComStatus;  // sensor communications status: 1 normal, 2 failed
  uint16_t usVtlBatStringRippleVoltage;  // ripple voltage; 32100 no reading
  uint16_t uiVtlBatStringElectrolyteTime;  // millisecond tick of the last electrolyte check (16 bits kept)
  uint32_t uiVtlBatStringDischargeStartTime;  // start time of the current discharge
  int16_t sVtlBatStringDischargeTimer;  // discharge timer
  uint8_t ucVtlBatStringDischargeControl;  // discharge control: 1 normal, 2 simulated discharge
  uint8_t ucVtlBatStringCurrentSensorDischarge;  // discharge flag from the float current sensor, 1 none
  uint16_t usVtlBatStringJarVoltageLowestHiRes;  // lowest jar voltage, mV
  uint16_t usVtlBatStringJarVoltageHighestHiRes;  // highest jar voltage, mV
  uint32_t uiVtlBatStringJarVoltageTotalHiRes;  // sum of jar voltages, mV
  uint8_t ucVtlBatStringSummaryStatus;  // summary status bits
  uint8_t ucVtlBatStringSensorCount;  // number of sensors answering
  uint8_t ucVtlBatStringPolarityChangeInProcess;  // polarity change under way
  uint8_t ucVtlBatStringElectrolyteReady;  // electrolyte measurements ready
  uint16_t usVtlBatStringUpdateRequired;  // update counter of the string data file
  uint16_t usVtlBatStringDeleteRequired;  // delete request counter
  uint16_t usVtlBatStringReconfigureSplitStrings;  // request to rebuild the string's substrings
  uint8_t ucVtlBatStringDischargeDetectedBy;  // DischargeDetectedBy
  uint8_t ucVtlBatStringDiscoveryCount;  // discovery attempts
  int16_t sVtlBatStringHighestTemperature;  // highest jar temperature, degrees C
  int16_t sVtlBatStringLowestTemperature;  // lowest jar temperature, degrees C
  uint32_t uiVtlBatStringLastAdmittanceMeasTime;  // time of the last admittance measurement
  uint8_t ucVtlBatStringFcsSensorStatus;  // status of the string's float current sensor
  char spare3;
  uint16_t usVtlBatStringRippleCurrentHiRes;  // ripple current, 0.01 A
  uint32_t uiVtlBatStringDischargeSeconds;  // seconds of the current discharge
  uint16_t usSpare;
  uint8_t ucVtlBatStringQualityFactor;  // quality factor, percent, set to 100 at every creation
  uint8_t ucVtlBatStringBatSpecFound;  // the model was found in the battery model file
  uint16_t usVtlBatStringMaxCurrent;  // maximum current
  uint16_t usVtlBatStringTimeSinceDischarge;  // time since the last discharge
  uint32_t uiVtlBatStringPreviousVoltageTime;  // time of the previous voltage sample, POSIX seconds
  int32_t uiVtlBatStringVoltageSlope;  // string voltage slope
  uint16_t usVtlBatStringPreviousStringVoltage;  // previous string voltage sample, 0.1 V
  uint16_t usVtlBatStringAggregateAdmitStatus;  // aggregate admittance status: 1 normal, 2 alarm
  uint32_t uiVtlBatStringPolls;  // polls of the string's sensors
  uint32_t uiVtlBatStringErrors;  // polling errors
  uint16_t usVtlBatStringRechargeStatus;  // recharge logging status, 1 idle
  uint16_t usVtlBatStringMaxRechargeLogTime;  // maximum recharge logging time
  uint32_t uiVtlBatStringRechargeStartTime;  // recharge start time
  char spare2[28];
};
static_assert(sizeof(VtlBatStringDefinations) == 364);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringInitialized) == 0);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringJars) == 2);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringType) == 4);
static_assert(offsetof(VtlBatStringDefinations, vtlBatStringControl) == 6);
static_assert(offsetof(VtlBatStringDefinations, vtlBatStringName) == 8);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringCommunicationsOption) == 41);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringPrimaryRadio) == 42);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringEqualizationControl) == 43);
static_assert(offsetof(VtlBatStringDefinations, ulVtlBatStringConnectionAdmittance) == 44);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringPolarityControl) == 48);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringVirtualString) == 49);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringDischargeEvents) == 50);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringOldDischargeSecondsTotal) == 52);
static_assert(offsetof(VtlBatStringDefinations, vtlBatStringPeriodicLoggingControl) == 54);
static_assert(offsetof(VtlBatStringDefinations, vtlBatStringDischargeLoggingControl) == 55);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringDischargeThreshold) == 56);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringDischargeTimeout) == 58);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringRepeaterRadio) == 60);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringRemoteRadio) == 61);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringRemoteRadioDriver) == 62);
static_assert(offsetof(VtlBatStringDefinations, ucWirelessEqControl) == 63);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringJarsPerSubString) == 64);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringSubStringsPerString) == 65);
static_assert(offsetof(VtlBatStringDefinations, cVtlBatStringBatteryModel) == 66);
static_assert(offsetof(VtlBatStringDefinations, ubVtlBatStringBatteryWarrantyPeriod) == 99);
static_assert(offsetof(VtlBatStringDefinations, uiVtlBatStringBatteryInstallDate) == 100);
static_assert(offsetof(VtlBatStringDefinations, uiVtlBatStringBatteryManufactureDate) == 104);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringDiscovery) == 108);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringDischargeCurrentRim) == 109);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringDischargeCurrentInput) == 110);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringDischargeCurrentPolarity) == 111);
static_assert(offsetof(VtlBatStringDefinations, uiVtlBatStringDischargeSecondsTotal) == 112);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringBatteryBank) == 116);
static_assert(offsetof(VtlBatStringDefinations, ucSpare) == 117);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringLastDischargeDuration) == 118);
static_assert(offsetof(VtlBatStringDefinations, uiVtlBatStringLastDischargeTime) == 120);
static_assert(offsetof(VtlBatStringDefinations, cVtlBatStringBatteryManuf) == 124);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringAggregateBlockThreshold) == 157);
static_assert(offsetof(VtlBatStringDefinations, sVtlBatStringAggregateAdmittanceThreshold) == 158);
static_assert(offsetof(VtlBatStringDefinations, spare) == 160);
static_assert(offsetof(VtlBatStringDefinations, sVtlBatStringFloatCurrent) == 220);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringStatus) == 222);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringVoltage) == 224);
static_assert(offsetof(VtlBatStringDefinations, vtlBatStringMeasurement) == 226);
static_assert(offsetof(VtlBatStringDefinations, vtlBatStringAverageTemperature) == 228);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringJarVoltageDeltaHiRes) == 230);
static_assert(offsetof(VtlBatStringDefinations, vtlBatStringNominalVoltage) == 232);
static_assert(offsetof(VtlBatStringDefinations, sVtlBatStringDischargeCurrent) == 234);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringDischargeStatus) == 236);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringRippleCurrent) == 238);
static_assert(offsetof(VtlBatStringDefinations, cVtlBatStringRippleCurrentTime) == 240);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringSensorComStatus) == 250);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringRippleVoltage) == 252);
static_assert(offsetof(VtlBatStringDefinations, uiVtlBatStringElectrolyteTime) == 254);
static_assert(offsetof(VtlBatStringDefinations, uiVtlBatStringDischargeStartTime) == 256);
static_assert(offsetof(VtlBatStringDefinations, sVtlBatStringDischargeTimer) == 260);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringDischargeControl) == 262);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringCurrentSensorDischarge) == 263);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringJarVoltageLowestHiRes) == 264);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringJarVoltageHighestHiRes) == 266);
static_assert(offsetof(VtlBatStringDefinations, uiVtlBatStringJarVoltageTotalHiRes) == 268);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringSummaryStatus) == 272);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringSensorCount) == 273);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringPolarityChangeInProcess) == 274);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringElectrolyteReady) == 275);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringUpdateRequired) == 276);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringDeleteRequired) == 278);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringReconfigureSplitStrings) == 280);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringDischargeDetectedBy) == 282);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringDiscoveryCount) == 283);
static_assert(offsetof(VtlBatStringDefinations, sVtlBatStringHighestTemperature) == 284);
static_assert(offsetof(VtlBatStringDefinations, sVtlBatStringLowestTemperature) == 286);
static_assert(offsetof(VtlBatStringDefinations, uiVtlBatStringLastAdmittanceMeasTime) == 288);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringFcsSensorStatus) == 292);
static_assert(offsetof(VtlBatStringDefinations, spare3) == 293);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringRippleCurrentHiRes) == 294);
static_assert(offsetof(VtlBatStringDefinations, uiVtlBatStringDischargeSeconds) == 296);
static_assert(offsetof(VtlBatStringDefinations, usSpare) == 300);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringQualityFactor) == 302);
static_assert(offsetof(VtlBatStringDefinations, ucVtlBatStringBatSpecFound) == 303);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringMaxCurrent) == 304);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringTimeSinceDischarge) == 306);
static_assert(offsetof(VtlBatStringDefinations, uiVtlBatStringPreviousVoltageTime) == 308);
static_assert(offsetof(VtlBatStringDefinations, uiVtlBatStringVoltageSlope) == 312);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringPreviousStringVoltage) == 316);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringAggregateAdmitStatus) == 318);
static_assert(offsetof(VtlBatStringDefinations, uiVtlBatStringPolls) == 320);
static_assert(offsetof(VtlBatStringDefinations, uiVtlBatStringErrors) == 324);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringRechargeStatus) == 328);
static_assert(offsetof(VtlBatStringDefinations, usVtlBatStringMaxRechargeLogTime) == 330);
static_assert(offsetof(VtlBatStringDefinations, uiVtlBatStringRechargeStartTime) == 332);
static_assert(offsetof(VtlBatStringDefinations, spare2) == 336);

// One jar; slot n of the jar table pairs with birth certificate n.
struct VtlBatJarDefinations {
  uint16_t usVtlBatBatteryInitialized;  // kVtlBatJarMarker once defaulted
  uint16_t usVtlBatJarSensorControl;  // JarSensorControl
  uint16_t usVtlBatJarSensorLedControl;  // sensor LED control, default 1
  int16_t usSpare1;
  char cVtlBatJarName[36];  // default "String %d, Jar %d" ("String %d, Cell %d" at 3 V nominal or less)
  uint16_t usVtlBatJarCellInitialAdmittance;  // reference admittance, siemens; 32100 not yet measured
  int16_t usSpare2;
  char cVtlBatJarInitialAdmittanceTime[12];  // time text of the initial admittance
  uint16_t usSpare3;
  int16_t vtlBatBatteryMeasuredCellAdmittance;  // measured cell admittance used for calibration
  int16_t vtlBatBatterySpuriousResistance;  // spurious resistance (calibration)
  uint16_t vtlBatBatteryCalibrationFlags;  // calibration flags
  uint16_t usVtlBatBatterySensorHardwareVersion;  // sensor hardware version
  uint8_t ucVtlBatJarWirelessAdmitMeasurementControl;  // wireless admittance measurement control
  char cSpare1;
  uint32_t uiVtlBatBatterySensorAddress;  // sensor bus address of the jar's sensor
  uint32_t uiVtlBatJarAdmittancePOSIXTime;  // time of the last admittance measurement, POSIX seconds
  uint16_t usVtlBatJarCellAdmittance;  // cell admittance, siemens; 32100 no reading
  uint16_t usVtlBatJarAdmittanceErrorCode;  // error code of the last admittance measurement
  char cVtlBatJarAdmittanceTime[12];  // time text of the last admittance measurement
  uint16_t usVtlBatJarAdmittance;  // admittance, siemens
  int16_t sSpare1;
  uint32_t uiVtlBatJarAdmittanceAttemptPOSIXTime;  // time of the last admittance attempt, POSIX seconds
  uint8_t spare[36];
  uint16_t usVtlBatJarSensorStatus;  // JarSensorStatus; 32100 before the first reading
  uint16_t usVtlBatJarVoltage;  // jar voltage, 0.01 V
  int16_t sVtlBatJarTemperature;  // jar temperature, degrees C; 32100 no reading
  int16_t sVtlBatJarCellAdmittanceChange;  // against the initial admittance, signed percent
  uint16_t usVtlBatJarSensorVersion;  // sensor firmware version
  uint8_t ucSpare1;
  uint8_t ucSpare;
  uint32_t NOTUSEDvtlBatBatteryMeasurementTime;
  uint16_t usVtlBatJarElectrolyteLevel;  // electrolyte level state 1 to 5 (0 none)
  uint8_t ucVtlBatJarType;  // jar type
  uint8_t vtlBatBatteryLastLEDcontrol;  // last LED control sent
  uint16_t vtlBatBatteryErrors;  // polling errors
  uint16_t vtlBatBatteryMeasurementDelayed;  // admittance measurement delayed
  uint16_t usVtlBatJarVoltageHiRes;  // jar voltage, mV
  uint16_t vtlBatBatteryPolls;  // polls
  uint16_t usVtlBatJarRippleVoltage;  // ripple voltage; 32100 no reading
  uint8_t ucVtlBatJarAdmittanceRetries;  // admittance retries
  uint8_t ucVtlBatJarTemperatureCount;  // temperature readings counted
  int32_t iVtlBatJarEqualizeStoppedTime;  // time equalization stopped
  int32_t iVtlBatJarAdmittanceStoppedTime;  // time admittance measurement stopped
  uint8_t vtlBatJarEqualizationStatus;  // equalization status
  uint8_t ucVtlBatJarEqualizationCurrent;  // equalization current
  uint8_t ucVtlBatJarTemperatureMeasurementStatus;  // temperature measurement status
  uint8_t ucVtlBatJarElectrolyteCalibrationControl;  // electrolyte calibration control, default 1
  int32_t iVtlBatJarTemperatureMeasureTime;  // time of the last temperature measurement
  uint8_t ucVtlBatJarWirelessAdmitMeasurementStatus;  // wireless admittance measurement status
  uint8_t cSpare8;
  uint16_t uiVtlBatJarSecSinceTempMeasurement;  // seconds since the last temperature measurement
  uint16_t usVtlBatJarEqualizeSecondsPerHour;  // equalization seconds in the current hour
  uint16_t usVtlBatJarEqualizeSeconds;  // equalization seconds
  uint16_t usVtlBatJarPhysicalStringNumber;  // physical string number (set at every creation)
  uint16_t usVtlBatJarPhysicalJarNumber;  // physical jar number (set at every creation)
  uint16_t uiVtlBatJarVirtualStringEntityID;  // virtual string the jar belongs to (0 none)
  uint8_t ucVtlBatJarElectrolyteFaultCount;  // electrolyte fault count, 16 at creation
  uint8_t ucSpare6;
  uint16_t usVtlBatJarUpdateRequired;  // update counter for the jar's stored part
  uint16_t usVtlBatJarDeleteRequired;  // delete request counter
  char cVtlBatJarTemperatureMeasurementTime[12];  // holds an 8-byte DateAndTime
  uint32_t uiVtlBatJarDischargeStartTime;  // discharge start time seen by equalization
  uint8_t ucVtlBatJarDischargeHourRecorded;  // discharge hour recorded marker, 55 at creation
  uint8_t ucVtlBatJarDischargeBlockUpdate;  // discharge block update marker, 55 at creation
  char spare2[14];
};
static_assert(sizeof(VtlBatJarDefinations) == 240);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatBatteryInitialized) == 0);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarSensorControl) == 2);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarSensorLedControl) == 4);
static_assert(offsetof(VtlBatJarDefinations, usSpare1) == 6);
static_assert(offsetof(VtlBatJarDefinations, cVtlBatJarName) == 8);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarCellInitialAdmittance) == 44);
static_assert(offsetof(VtlBatJarDefinations, usSpare2) == 46);
static_assert(offsetof(VtlBatJarDefinations, cVtlBatJarInitialAdmittanceTime) == 48);
static_assert(offsetof(VtlBatJarDefinations, usSpare3) == 60);
static_assert(offsetof(VtlBatJarDefinations, vtlBatBatteryMeasuredCellAdmittance) == 62);
static_assert(offsetof(VtlBatJarDefinations, vtlBatBatterySpuriousResistance) == 64);
static_assert(offsetof(VtlBatJarDefinations, vtlBatBatteryCalibrationFlags) == 66);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatBatterySensorHardwareVersion) == 68);
static_assert(offsetof(VtlBatJarDefinations, ucVtlBatJarWirelessAdmitMeasurementControl) == 70);
static_assert(offsetof(VtlBatJarDefinations, cSpare1) == 71);
static_assert(offsetof(VtlBatJarDefinations, uiVtlBatBatterySensorAddress) == 72);
static_assert(offsetof(VtlBatJarDefinations, uiVtlBatJarAdmittancePOSIXTime) == 76);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarCellAdmittance) == 80);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarAdmittanceErrorCode) == 82);
static_assert(offsetof(VtlBatJarDefinations, cVtlBatJarAdmittanceTime) == 84);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarAdmittance) == 96);
static_assert(offsetof(VtlBatJarDefinations, sSpare1) == 98);
static_assert(offsetof(VtlBatJarDefinations, uiVtlBatJarAdmittanceAttemptPOSIXTime) == 100);
static_assert(offsetof(VtlBatJarDefinations, spare) == 104);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarSensorStatus) == 140);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarVoltage) == 142);
static_assert(offsetof(VtlBatJarDefinations, sVtlBatJarTemperature) == 144);
static_assert(offsetof(VtlBatJarDefinations, sVtlBatJarCellAdmittanceChange) == 146);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarSensorVersion) == 148);
static_assert(offsetof(VtlBatJarDefinations, ucSpare1) == 150);
static_assert(offsetof(VtlBatJarDefinations, ucSpare) == 151);
static_assert(offsetof(VtlBatJarDefinations, NOTUSEDvtlBatBatteryMeasurementTime) == 152);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarElectrolyteLevel) == 156);
static_assert(offsetof(VtlBatJarDefinations, ucVtlBatJarType) == 158);
static_assert(offsetof(VtlBatJarDefinations, vtlBatBatteryLastLEDcontrol) == 159);
static_assert(offsetof(VtlBatJarDefinations, vtlBatBatteryErrors) == 160);
static_assert(offsetof(VtlBatJarDefinations, vtlBatBatteryMeasurementDelayed) == 162);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarVoltageHiRes) == 164);
static_assert(offsetof(VtlBatJarDefinations, vtlBatBatteryPolls) == 166);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarRippleVoltage) == 168);
static_assert(offsetof(VtlBatJarDefinations, ucVtlBatJarAdmittanceRetries) == 170);
static_assert(offsetof(VtlBatJarDefinations, ucVtlBatJarTemperatureCount) == 171);
static_assert(offsetof(VtlBatJarDefinations, iVtlBatJarEqualizeStoppedTime) == 172);
static_assert(offsetof(VtlBatJarDefinations, iVtlBatJarAdmittanceStoppedTime) == 176);
static_assert(offsetof(VtlBatJarDefinations, vtlBatJarEqualizationStatus) == 180);
static_assert(offsetof(VtlBatJarDefinations, ucVtlBatJarEqualizationCurrent) == 181);
static_assert(offsetof(VtlBatJarDefinations, ucVtlBatJarTemperatureMeasurementStatus) == 182);
static_assert(offsetof(VtlBatJarDefinations, ucVtlBatJarElectrolyteCalibrationControl) == 183);
static_assert(offsetof(VtlBatJarDefinations, iVtlBatJarTemperatureMeasureTime) == 184);
static_assert(offsetof(VtlBatJarDefinations, ucVtlBatJarWirelessAdmitMeasurementStatus) == 188);
static_assert(offsetof(VtlBatJarDefinations, cSpare8) == 189);
static_assert(offsetof(VtlBatJarDefinations, uiVtlBatJarSecSinceTempMeasurement) == 190);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarEqualizeSecondsPerHour) == 192);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarEqualizeSeconds) == 194);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarPhysicalStringNumber) == 196);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarPhysicalJarNumber) == 198);
static_assert(offsetof(VtlBatJarDefinations, uiVtlBatJarVirtualStringEntityID) == 200);
static_assert(offsetof(VtlBatJarDefinations, ucVtlBatJarElectrolyteFaultCount) == 202);
static_assert(offsetof(VtlBatJarDefinations, ucSpare6) == 203);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarUpdateRequired) == 204);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarDeleteRequired) == 206);
static_assert(offsetof(VtlBatJarDefinations, cVtlBatJarTemperatureMeasurementTime) == 208);
static_assert(offsetof(VtlBatJarDefinations, uiVtlBatJarDischargeStartTime) == 220);
static_assert(offsetof(VtlBatJarDefinations, ucVtlBatJarDischargeHourRecorded) == 224);
static_assert(offsetof(VtlBatJarDefinations, ucVtlBatJarDischargeBlockUpdate) == 225);
static_assert(offsetof(VtlBatJarDefinations, spare2) == 226);

// The birth certificate of one jar's sensor.
struct VtlBatJarBirthCertificateDefinations {
  uint16_t usVtlBatJarBirthCertInitialized;  // initialisation marker, 0xAAA6
  uint16_t usVtlBatJarBirthCertVersion;  // record version, 1
  uint16_t usVtlBatJarBirthHWversion;  // sensor hardware version at birth
  uint16_t usVtlBatJarBirthFWversion;  // sensor firmware version at birth
  uint64_t llVtlBatJarSensorBirthAddress;  // sensor address at birth
  char cVtlBatJarSensorBirthModel[32];  // sensor model
  uint64_t llVtlBatJarBirthday;  // birth time, POSIX seconds
  char cVtlBatJarBirthLocation[32];  // birth location
  char cVtlBatJarOperatorName[32];  // operator name
  int64_t llVtlBatJarDeviceMAC;  // device MAC address
  char cVtlBatJarDeviceVersion[16];  // device version text
  char cVtlBatJarSerialNumber[32];  // serial number
  char cVtlBatJarModelNumber[32];  // battery model number
  uint16_t usVtlBatJarBirthAdmittance;  // admittance at birth
  uint16_t usVtlBatJarBirthVoltage;  // voltage at birth
  uint16_t usVtlBatJarBirthTemperature;  // temperature at birth
  uint16_t usSpare;
  char cVtlBatJarBirthInfo[32];  // birth information text
  char cVtlBatJarBirthNotes[32];  // birth notes text
  int64_t llVtlBatJarInstallDate;  // install date, POSIX seconds
  int64_t llVtlBatJarFirstControllerComDate;  // first communication with a controller
  int64_t llVtlBatJarLastControllerComDate;  // last communication with a controller
  int64_t llVtlBatJarLastFwUploadDate;  // last firmware upload
  char cVtlBatJarBatterySensorID;  // battery sensor identifier
  char cSpare;
  int16_t sSpare;
  int32_t iSpare;
  int64_t llVtlBatJarAdmittanceInterval;  // admittance interval
  int64_t llVtlBatJarVoltageInterval;  // voltage interval
  uint16_t usVtlBatJarLowVoltageThreshold;  // low voltage threshold
  uint16_t usVtlBatJarVoltageHystersis;  // voltage hysteresis
  uint16_t usVtlBatJarTemperatureHystersis;  // temperature hysteresis
  uint16_t usVtlBatJarAdmittanceHystersis;  // admittance hysteresis
  char cVtlBatJarRepairInfo[32];  // repair information text
  int32_t birthCertPartTwo;  // start of the second part (statistics)
  uint16_t usVtlBatJarMaxVoltage;  // maximum voltage seen
  uint16_t usVtlBatJarMinVoltage;  // minimum voltage seen
  int64_t llVtlBatJarMaxVoltageTime;  // time of the maximum voltage
  int64_t llVtlBatJarMinVoltageTime;  // time of the minimum voltage
  int64_t llVtlBatJarMaxVoltageDuration;  // duration at the maximum voltage
  int64_t llVtlBatJarMinVoltageDuration;  // duration at the minimum voltage
  int64_t llVtlBatJarMaxTemperatureTime;  // time of the maximum temperature
  int64_t llVtlBatJarMinTemperatureTime;  // time of the minimum temperature
  int64_t llVtlBatJarMaxTemperatureDuration;  // duration at the maximum temperature
  int64_t llVtlBatJarMinTemperatureDuration;  // duration at the minimum temperature
  uint16_t usVtlBatJarMaxTemperature;  // maximum temperature seen
  uint16_t usVtlBatJarMinTemperature;  // minimum temperature seen
  uint16_t usVtlBatJarMinAdmittance;  // minimum admittance seen
  int16_t spare1;
  int64_t llVtlBatJarMinAdmittanceTime;  // time of the minimum admittance
  int64_t llVtlBatJarMinAdmittanceDuration;  // duration at the minimum admittance
  int64_t llVtlBatJarLastLowVoltageEventTime;  // time of the last low-voltage event
  int64_t llVtlBatJarTimeBelowLowVoltageThreshold;  // time below the low voltage threshold
  uint32_t uiSpare;
  uint32_t uiVtlBatJarRepowerCycles;  // repower cycles
  int64_t llVtlBatJarLastRepoweredTime;  // last repower time
  char cVtlBatJarRepairHistory[32];  // repair history text
  int64_t llVtlBatJarLoggingDataResetTime;  // time the logging data was reset
  int64_t llVtlBatJarDataReadFromSensor;  // time the data was read from the sensor
  char nvSpare[96];
  uint16_t usVtlBatJarBirthCertUpdateRequired;  // update counter
  char vSpare[102];
};
static_assert(sizeof(VtlBatJarBirthCertificateDefinations) == 752);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarBirthCertInitialized) == 0);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarBirthCertVersion) == 2);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarBirthHWversion) == 4);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarBirthFWversion) == 6);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarSensorBirthAddress) == 8);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, cVtlBatJarSensorBirthModel) == 16);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarBirthday) == 48);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, cVtlBatJarBirthLocation) == 56);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, cVtlBatJarOperatorName) == 88);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarDeviceMAC) == 120);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, cVtlBatJarDeviceVersion) == 128);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, cVtlBatJarSerialNumber) == 144);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, cVtlBatJarModelNumber) == 176);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarBirthAdmittance) == 208);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarBirthVoltage) == 210);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarBirthTemperature) == 212);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usSpare) == 214);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, cVtlBatJarBirthInfo) == 216);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, cVtlBatJarBirthNotes) == 248);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarInstallDate) == 280);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarFirstControllerComDate) == 288);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarLastControllerComDate) == 296);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarLastFwUploadDate) == 304);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, cVtlBatJarBatterySensorID) == 312);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, cSpare) == 313);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, sSpare) == 314);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, iSpare) == 316);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarAdmittanceInterval) == 320);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarVoltageInterval) == 328);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarLowVoltageThreshold) == 336);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarVoltageHystersis) == 338);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarTemperatureHystersis) == 340);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarAdmittanceHystersis) == 342);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, cVtlBatJarRepairInfo) == 344);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, birthCertPartTwo) == 376);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarMaxVoltage) == 380);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarMinVoltage) == 382);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarMaxVoltageTime) == 384);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarMinVoltageTime) == 392);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarMaxVoltageDuration) == 400);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarMinVoltageDuration) == 408);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarMaxTemperatureTime) == 416);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarMinTemperatureTime) == 424);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarMaxTemperatureDuration) == 432);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarMinTemperatureDuration) == 440);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarMaxTemperature) == 448);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarMinTemperature) == 450);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarMinAdmittance) == 452);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, spare1) == 454);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarMinAdmittanceTime) == 456);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarMinAdmittanceDuration) == 464);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarLastLowVoltageEventTime) == 472);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarTimeBelowLowVoltageThreshold) == 480);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, uiSpare) == 488);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, uiVtlBatJarRepowerCycles) == 492);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarLastRepoweredTime) == 496);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, cVtlBatJarRepairHistory) == 504);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarLoggingDataResetTime) == 536);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, llVtlBatJarDataReadFromSensor) == 544);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, nvSpare) == 552);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarBirthCertUpdateRequired) == 648);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, vSpare) == 650);

// One virtual string: its stored part mirrors a string's settings, its run-time part a
// string's measurements plus the values of a battery pack read through a Modbus interface.
struct VtlBatVirtualStringDefinations {
  uint16_t usVtlBatVirtualStringInitialized;  // initialisation marker of the stored part
  uint16_t usVtlBatVirtualStringJars;  // number of jars
  uint16_t usVtlBatVirtualStringType;  // type (as a physical string's type)
  uint16_t usVtlBatVirtualStringControl;  // control, as a physical string's
  uint8_t ucVtlBatVirtualStringName[33];  // name
  uint8_t VirtualSpare2;
  uint8_t ucVtlBatVirtualStringEqualizationControl;  // equalization control
  uint8_t ucVtlBatVirtualStringPolarityControl;  // polarity control
  uint32_t uiVtlBatVirtualStringConnectionAdmittance;  // connection admittance
  uint16_t usVtlBatVirtualStringDischargeEvents;  // count of discharges
  uint16_t usVtlBatVirtualStringOldDischargeSecondsTotal;  // older 16-bit total of discharge seconds
  uint8_t ucVtlBatVirtualStringPeriodicLoggingControl;  // periodic logging control
  uint8_t ucVtlBatVirtualStringDischargeLoggingControl;  // discharge logging control
  uint16_t usVtlBatVirtualStringDischargeThreshold;  // discharge voltage threshold, 0.1 V
  uint16_t usVtlBatVirtualStringDischargeTimeout;  // discharge time-out
  uint8_t ucVtlBatVirtualStringCurrentSensor;  // physical string whose float current sensor serves it (0 none)
  uint8_t ucVtlBatVirtualStringParentString;  // parent physical string of a substring
  uint8_t ucVtlBatVirtualStringSubstringNumber;  // substring number within the parent
  uint8_t ucVtlBatVirtualStringParentStartingJar;  // first jar of the parent in this substring
  uint8_t ucVtlBatVirtualStringUGM;  // ground monitor assigned to the virtual string
  uint8_t VirtualSpare1;
  uint16_t usVtlBatVirtualStringEntityID;  // 1 to 3 combined A to C; parent * 100 + n for substrings
  char cVtlBatVirtualStringBatteryModel[33];  // battery model text
  uint8_t ubVtlBatVirtualStringBatteryWarrantyPeriod;  // battery warranty period
  uint32_t uiVtlBatVirtualStringBatteryInstallDate;  // battery install date, POSIX seconds
  uint32_t uiVtlBatVirtualStringBatteryManufactureDate;  // battery manufacture date, POSIX seconds
  uint8_t ucVtlBatVirtualStringDischargeCurrentRim;  // remote input module giving the discharge current
  uint8_t ucVtlBatVirtualStringDischargeCurrentInput;  // its input
  uint8_t ucVtlBatVirtualStringDischargeCurrentPolarity;  // its polarity
  char cSpare;
  uint32_t uiVtlBatVirtualStringDischargeSecondsTotal;  // total seconds in discharge
  uint8_t ucVtlBatVirtualStringBatteryBank;  // bank
  char cVtlBatVirtualStringBatteryManuf[33];  // battery manufacturer text
  uint8_t ucVtlBatVirtualStringAggregateBlockThreshold;  // aggregate admittance block threshold
  uint8_t cSpare2;
  int16_t sVtlBatVirtualStringAggregateAdmittanceThreshold;  // aggregate admittance threshold, signed percent
  uint16_t usVtlBatVirtualStringRechargeStatus;  // recharge logging status
  uint16_t usVtlBatVirtualStringMaxRechargeLogTime;  // maximum recharge logging time
  uint16_t sSpare;
  uint32_t uiVtlBatVirtualStringRechargeStartTime;  // recharge start time
  char spare[56];
  int16_t sVtlBatVirtualStringCurrent;  // float current, signed mA
  uint16_t usVtlBatVirtualStringStatus;  // status (string status codes)
  uint16_t usVtlBatVirtualStringVoltage;  // voltage, 0.1 V
  uint16_t usVtlBatVirtualStringMeasurement;  // measurement in progress marker
  int16_t sVtlBatVirtualStringAverageTemperature;  // average temperature, degrees C
  uint16_t usVtlBatVirtualStringJarVoltageDeltaHiRes;  // jar voltage spread, mV
  uint16_t usVtlBatVirtualStringNominalVoltage;  // nominal voltage
  int16_t sVtlBatVirtualStringDischargeCurrent;  // discharge current, whole A
  uint16_t usVtlBatVirtualStringDischargeStatus;  // discharge status: 1 normal, 2 discharge
  uint16_t usVtlBatVirtualStringRippleCurrent;  // ripple current, 0.1 A
  uint8_t ucVtlBatVirtualStringRippleCurrentTime[9];  // time text of the last ripple measurement
  uint8_t ucVtlBatVirtualStringDischargeControl;  // discharge control
  uint16_t usVtlBatVirtualStringSensorComStatus;  // sensor communications status: 1 normal, 2 failed
  uint16_t usSpare;
  int16_t sVtlBatVirtualStringDischargeTimer;  // discharge timer
  uint32_t uiVtlBatVirtualStringDischargeStartTime;  // start time of the current discharge
  uint8_t ucVtlBatVirtualStringCurrentSensorDischarge;  // discharge flag from the current sensor
  uint8_t ucVtlBatVirtualStringVoltageDischarge;  // discharge flag from the voltage
  uint8_t ucVtlBatVirtualStringSummaryStatus;  // summary status bits
  uint8_t ucVtlBatVirtualStringNumber;  // virtual string number
  uint16_t usVtlBatVirtualStringRow;  // own row in the virtual string table
  uint8_t ucVtlBatVirtualStringSensorCount;  // number of sensors answering
  uint8_t ucVtlBatVirtualStringSensorControl;  // sensor control
  uint32_t uiVtlBatVirtualStringJarVoltageTotalHiRes;  // sum of jar voltages, mV
  uint16_t usVtlBatVirtualStringUpdateRequired;  // update counter
  uint16_t usVtlBatVirtualStringDeleteRequired;  // delete request counter
  uint16_t usVtlBatVirtualStringJarVoltageLowestHiRes;  // lowest jar voltage, mV
  uint16_t usVtlBatVirtualStringJarVoltageHighestHiRes;  // highest jar voltage, mV
  uint16_t usVtlBatVirtualStringVolatileInitialized;  // initialisation marker of the run-time part
  uint8_t ucVtlBatVirtualStringDischargeDetectedBy;  // how the discharge was detected (as for strings)
  uint8_t spareChar;
  uint32_t uiVtlBatVirtualStringDischargeSeconds;  // seconds of the current discharge
  uint16_t usSpare2;
  uint8_t ucVtlBatVirtualStringQualityFactor;  // quality factor, percent
  uint8_t ucVtlBatVirtualStringBatSpecFound;  // the model was found in the battery model file
  uint16_t usVtlBatVirtualStringMaxCurrent;  // maximum current
  uint16_t usVtlBatVirtualStringTimeSinceDischarge;  // time since the last discharge
  uint32_t uiVtlBatVirtualStringPreviousVoltageTime;  // time of the previous voltage sample
  int32_t uiVtlBatVirtualStringVoltageSlope;  // voltage slope
  uint16_t usVtlBatVirtualStringPreviousStringVoltage;  // previous voltage sample, 0.1 V
  uint16_t usVtlBatVirtualStringAggregateAdmitStatus;  // aggregate admittance status: 1 normal, 2 alarm
  char cVtlBatVirtualStringSoftwareVersion[16];  // battery pack software version text
  char cVtlBatVirtualStringHardwareVersion[16];  // battery pack hardware version text
  char cVtlBatVirtualStringSerialNumber[24];  // battery pack serial number text
  uint8_t ucVtlBatVirtualStringModBusDeviceStatus;  // battery pack Modbus device status
  uint8_t ucVtlBatVirtualStringStateOfHealth;  // battery pack state of health; 250 no reading
  uint16_t usVtlBatVirtualStringRemaingCapacity;  // battery pack remaining capacity; 32100 no reading
  uint16_t usVtlBatVirtualStringStateOfCharge;  // battery pack state of charge; 32100 no reading
  uint16_t usVtlBatVirtualStringBatteryPackAlarms;  // battery pack alarm bits; 32100 none read
  uint16_t usVtlBatVirtualStringBatteryPackAlarmStatus;  // battery pack alarm status: 1 normal, 2 alarm
  uint8_t ucVtlBatVirtualStringBatteryPackMbi;  // Modbus interface module of the pack
  uint8_t ucVtlBatVirtualStringBatteryPackDevice;  // device number of the pack behind that module
  uint8_t ucVtlBatVirtualStringBatteryPackType;  // pack type
  char spare2[7];
};
static_assert(sizeof(VtlBatVirtualStringDefinations) == 384);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringInitialized) == 0);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringJars) == 2);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringType) == 4);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringControl) == 6);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringName) == 8);
static_assert(offsetof(VtlBatVirtualStringDefinations, VirtualSpare2) == 41);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringEqualizationControl) == 42);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringPolarityControl) == 43);
static_assert(offsetof(VtlBatVirtualStringDefinations, uiVtlBatVirtualStringConnectionAdmittance) == 44);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringDischargeEvents) == 48);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringOldDischargeSecondsTotal) == 50);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringPeriodicLoggingControl) == 52);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringDischargeLoggingControl) == 53);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringDischargeThreshold) == 54);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringDischargeTimeout) == 56);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringCurrentSensor) == 58);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringParentString) == 59);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringSubstringNumber) == 60);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringParentStartingJar) == 61);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringUGM) == 62);
static_assert(offsetof(VtlBatVirtualStringDefinations, VirtualSpare1) == 63);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringEntityID) == 64);
static_assert(offsetof(VtlBatVirtualStringDefinations, cVtlBatVirtualStringBatteryModel) == 66);
static_assert(offsetof(VtlBatVirtualStringDefinations, ubVtlBatVirtualStringBatteryWarrantyPeriod) == 99);
static_assert(offsetof(VtlBatVirtualStringDefinations, uiVtlBatVirtualStringBatteryInstallDate) == 100);
static_assert(offsetof(VtlBatVirtualStringDefinations, uiVtlBatVirtualStringBatteryManufactureDate) == 104);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringDischargeCurrentRim) == 108);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringDischargeCurrentInput) == 109);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringDischargeCurrentPolarity) == 110);
static_assert(offsetof(VtlBatVirtualStringDefinations, cSpare) == 111);
static_assert(offsetof(VtlBatVirtualStringDefinations, uiVtlBatVirtualStringDischargeSecondsTotal) == 112);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringBatteryBank) == 116);
static_assert(offsetof(VtlBatVirtualStringDefinations, cVtlBatVirtualStringBatteryManuf) == 117);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringAggregateBlockThreshold) == 150);
static_assert(offsetof(VtlBatVirtualStringDefinations, cSpare2) == 151);
static_assert(offsetof(VtlBatVirtualStringDefinations, sVtlBatVirtualStringAggregateAdmittanceThreshold) == 152);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringRechargeStatus) == 154);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringMaxRechargeLogTime) == 156);
static_assert(offsetof(VtlBatVirtualStringDefinations, sSpare) == 158);
static_assert(offsetof(VtlBatVirtualStringDefinations, uiVtlBatVirtualStringRechargeStartTime) == 160);
static_assert(offsetof(VtlBatVirtualStringDefinations, spare) == 164);
static_assert(offsetof(VtlBatVirtualStringDefinations, sVtlBatVirtualStringCurrent) == 220);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringStatus) == 222);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringVoltage) == 224);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringMeasurement) == 226);
static_assert(offsetof(VtlBatVirtualStringDefinations, sVtlBatVirtualStringAverageTemperature) == 228);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringJarVoltageDeltaHiRes) == 230);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringNominalVoltage) == 232);
static_assert(offsetof(VtlBatVirtualStringDefinations, sVtlBatVirtualStringDischargeCurrent) == 234);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringDischargeStatus) == 236);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringRippleCurrent) == 238);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringRippleCurrentTime) == 240);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringDischargeControl) == 249);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringSensorComStatus) == 250);
static_assert(offsetof(VtlBatVirtualStringDefinations, usSpare) == 252);
static_assert(offsetof(VtlBatVirtualStringDefinations, sVtlBatVirtualStringDischargeTimer) == 254);
static_assert(offsetof(VtlBatVirtualStringDefinations, uiVtlBatVirtualStringDischargeStartTime) == 256);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringCurrentSensorDischarge) == 260);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringVoltageDischarge) == 261);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringSummaryStatus) == 262);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringNumber) == 263);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringRow) == 264);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringSensorCount) == 266);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringSensorControl) == 267);
static_assert(offsetof(VtlBatVirtualStringDefinations, uiVtlBatVirtualStringJarVoltageTotalHiRes) == 268);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringUpdateRequired) == 272);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringDeleteRequired) == 274);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringJarVoltageLowestHiRes) == 276);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringJarVoltageHighestHiRes) == 278);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringVolatileInitialized) == 280);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringDischargeDetectedBy) == 282);
static_assert(offsetof(VtlBatVirtualStringDefinations, spareChar) == 283);
static_assert(offsetof(VtlBatVirtualStringDefinations, uiVtlBatVirtualStringDischargeSeconds) == 284);
static_assert(offsetof(VtlBatVirtualStringDefinations, usSpare2) == 288);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringQualityFactor) == 290);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringBatSpecFound) == 291);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringMaxCurrent) == 292);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringTimeSinceDischarge) == 294);
static_assert(offsetof(VtlBatVirtualStringDefinations, uiVtlBatVirtualStringPreviousVoltageTime) == 296);
static_assert(offsetof(VtlBatVirtualStringDefinations, uiVtlBatVirtualStringVoltageSlope) == 300);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringPreviousStringVoltage) == 304);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringAggregateAdmitStatus) == 306);
static_assert(offsetof(VtlBatVirtualStringDefinations, cVtlBatVirtualStringSoftwareVersion) == 308);
static_assert(offsetof(VtlBatVirtualStringDefinations, cVtlBatVirtualStringHardwareVersion) == 324);
static_assert(offsetof(VtlBatVirtualStringDefinations, cVtlBatVirtualStringSerialNumber) == 340);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringModBusDeviceStatus) == 364);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringStateOfHealth) == 365);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringRemaingCapacity) == 366);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringStateOfCharge) == 368);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringBatteryPackAlarms) == 370);
static_assert(offsetof(VtlBatVirtualStringDefinations, usVtlBatVirtualStringBatteryPackAlarmStatus) == 372);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringBatteryPackMbi) == 374);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringBatteryPackDevice) == 375);
static_assert(offsetof(VtlBatVirtualStringDefinations, ucVtlBatVirtualStringBatteryPackType) == 376);
static_assert(offsetof(VtlBatVirtualStringDefinations, spare2) == 377);

// One bank.
struct VtlBatBankDefinations {
  uint16_t usVtlBatBankInitialized;  // initialisation marker, 0xAEEA
  uint8_t ucVtlBatBankDischargeCurrentRim;  // remote input module giving the bank's discharge current
  uint8_t ucVtlBatBankDischargeCurrentInput;  // its input
  uint16_t usVtlBatBankEstimatedLoad;  // estimated load, A, default 50
  uint16_t usSpare;
  uint32_t uiVtlBatBankDischargeStartTime;  // monotonic seconds since boot
  char cSpare[88];
  uint32_t uiVtlBatBankEstimatedRunTime;  // estimated run time, minutes
  uint16_t usSpare2;
  uint16_t usVtlBatBankTotalAmpHours;  // total capacity, Ah
  uint16_t usVtlBatBankAdjustedEstimatedRuntime;  // adjusted estimated run time, minutes
  uint16_t usVtlBatBankRemainingRuntime;  // minutes
  uint16_t usVtlBatBankStrings;  // number of strings in the bank
  uint16_t usVtlBatBankLoad;  // load, A
  uint16_t usVtlBatBankDischargeTime;  // discharge time
  uint16_t sVtlBatBankMeasuredDischargeCurrent;  // measured discharge current
  uint8_t ucVtlBatBankQualityFactor;  // quality factor, percent, default 100
  uint8_t ucVtlBatBankBelowCutoffVoltage;  // below cut-off voltage flag
  uint16_t usVtlBatBankTotalAdjustedAmpHours;  // total adjusted capacity, Ah
  uint16_t usVtlBatBankUpdateRequired;  // update counter
  uint16_t usVtlBatBankVoltage;  // bank voltage, 0.1 V
  uint16_t usVtlBatBankCutoffVoltage;  // cut-off voltage
  uint16_t usVtlBatBankRemainingRuntimeVoltageSlope;  // remaining run time from the voltage slope, minutes
  int32_t iVtlBatBankVoltageSlope;  // voltage slope
  uint16_t usVtlBatBankRemainingRuntimeAmpHour;  // remaining run time from the capacity, minutes
  uint16_t usVtlBatBankOpenCircuitVoltage;  // open-circuit voltage
  uint16_t usVtlBatBankPreviousVoltage;  // previous voltage sample, 0.1 V
  uint16_t usVtlBatBankDischargeStatus;  // discharge status: 1 normal, 2 discharge
  uint32_t uiVtlBatBankPreviousVoltageTime;  // time of the previous voltage sample, monotonic seconds
  char spare[52];
};
static_assert(sizeof(VtlBatBankDefinations) == 200);
static_assert(offsetof(VtlBatBankDefinations, usVtlBatBankInitialized) == 0);
static_assert(offsetof(VtlBatBankDefinations, ucVtlBatBankDischargeCurrentRim) == 2);
static_assert(offsetof(VtlBatBankDefinations, ucVtlBatBankDischargeCurrentInput) == 3);
static_assert(offsetof(VtlBatBankDefinations, usVtlBatBankEstimatedLoad) == 4);
static_assert(offsetof(VtlBatBankDefinations, usSpare) == 6);
static_assert(offsetof(VtlBatBankDefinations, uiVtlBatBankDischargeStartTime) == 8);
static_assert(offsetof(VtlBatBankDefinations, cSpare) == 12);
static_assert(offsetof(VtlBatBankDefinations, uiVtlBatBankEstimatedRunTime) == 100);
static_assert(offsetof(VtlBatBankDefinations, usSpare2) == 104);
static_assert(offsetof(VtlBatBankDefinations, usVtlBatBankTotalAmpHours) == 106);
static_assert(offsetof(VtlBatBankDefinations, usVtlBatBankAdjustedEstimatedRuntime) == 108);
static_assert(offsetof(VtlBatBankDefinations, usVtlBatBankRemainingRuntime) == 110);
static_assert(offsetof(VtlBatBankDefinations, usVtlBatBankStrings) == 112);
static_assert(offsetof(VtlBatBankDefinations, usVtlBatBankLoad) == 114);
static_assert(offsetof(VtlBatBankDefinations, usVtlBatBankDischargeTime) == 116);
static_assert(offsetof(VtlBatBankDefinations, sVtlBatBankMeasuredDischargeCurrent) == 118);
static_assert(offsetof(VtlBatBankDefinations, ucVtlBatBankQualityFactor) == 120);
static_assert(offsetof(VtlBatBankDefinations, ucVtlBatBankBelowCutoffVoltage) == 121);
static_assert(offsetof(VtlBatBankDefinations, usVtlBatBankTotalAdjustedAmpHours) == 122);
static_assert(offsetof(VtlBatBankDefinations, usVtlBatBankUpdateRequired) == 124);
static_assert(offsetof(VtlBatBankDefinations, usVtlBatBankVoltage) == 126);
static_assert(offsetof(VtlBatBankDefinations, usVtlBatBankCutoffVoltage) == 128);
static_assert(offsetof(VtlBatBankDefinations, usVtlBatBankRemainingRuntimeVoltageSlope) == 130);
static_assert(offsetof(VtlBatBankDefinations, iVtlBatBankVoltageSlope) == 132);
static_assert(offsetof(VtlBatBankDefinations, usVtlBatBankRemainingRuntimeAmpHour) == 136);
static_assert(offsetof(VtlBatBankDefinations, usVtlBatBankOpenCircuitVoltage) == 138);
static_assert(offsetof(VtlBatBankDefinations, usVtlBatBankPreviousVoltage) == 140);
static_assert(offsetof(VtlBatBankDefinations, usVtlBatBankDischargeStatus) == 142);
static_assert(offsetof(VtlBatBankDefinations, uiVtlBatBankPreviousVoltageTime) == 144);
static_assert(offsetof(VtlBatBankDefinations, spare) == 148);

// The run-time part of each record starts right after its stored part.
static_assert(offsetof(VtlBatAgentDefinations, ucVtlBatVirtualStringArrow) == kVtlBatAgentStoredBytes);
static_assert(offsetof(VtlBatStringDefinations, sVtlBatStringFloatCurrent) == kVtlBatStringStoredBytes);
static_assert(offsetof(VtlBatJarDefinations, usVtlBatJarSensorStatus) == kVtlBatJarStoredBytes);
static_assert(offsetof(VtlBatJarBirthCertificateDefinations, usVtlBatJarBirthCertUpdateRequired) ==
              kVtlBatJarBirthCertStoredBytes);
static_assert(offsetof(VtlBatVirtualStringDefinations, sVtlBatVirtualStringCurrent) == kVtlBatVirtualStringStoredBytes);
static_assert(offsetof(VtlBatBankDefinations, uiVtlBatBankEstimatedRunTime) == kVtlBatBankStoredBytes);

// Each table fills its segment exactly (capacities 22, 880, 880, 32, 16).
static_assert(sizeof(VtlBatAgentDefinations) == 312);
static_assert(22 * sizeof(VtlBatStringDefinations) == 8008);
static_assert(880 * sizeof(VtlBatJarDefinations) == 211200);
static_assert(880 * sizeof(VtlBatJarBirthCertificateDefinations) == 661760);
static_assert(32 * sizeof(VtlBatVirtualStringDefinations) == 12288);
static_assert(16 * sizeof(VtlBatBankDefinations) == 3200);
