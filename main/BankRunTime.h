// Remaining run time of the banks: the battery model file with the
// currents each model delivers to cut-off, the run time of a string at a
// current interpolated from it, the strings' quality factors, the jar-type
// tables, and the estimate of each bank at rest and in a measured discharge.
#pragma once
#include <cstddef>
#include <cstdint>

#include "BatteryObjects.h"

constexpr const char* kBatterySpecsPath = "/home/admin/conf/batterySpecs.csv";
constexpr size_t kBatterySpecsReadLimit = 40000;
constexpr int kCurvePoints = 17;
constexpr uint16_t RunTime_SpecDischargeTimes[kCurvePoints] = {1,   3,   5,   10,  15,  30,  45,  60,  120,
                                                                180, 240, 300, 360, 420, 480, 600, 1200};
constexpr uint16_t kRunTimeUnknown = 32766;
constexpr uint8_t kBatSpecNotFound = 1;
constexpr uint8_t kBatSpecFound = 2;

// One model's ratings while a string's run time is computed.
struct BatterySpecs {
  char cBatteryModel[33];
  uint16_t usCellsPerJar;
  uint16_t usAmpHourRating;
  uint16_t usExpectedLifeYears;
  uint16_t usSpecifiedAdmittance;
  uint16_t usDischargeCurrentToCutoff[kCurvePoints];  // A; 0: no point
  int32_t iRunTimeAtCurrent[kCurvePoints];
  int32_t iAmphoursAtCurrent[kCurvePoints];
};
static_assert(sizeof(BatterySpecs) == 212);
static_assert(offsetof(BatterySpecs, usCellsPerJar) == 34);
static_assert(offsetof(BatterySpecs, usDischargeCurrentToCutoff) == 42);
static_assert(offsetof(BatterySpecs, iRunTimeAtCurrent) == 76);
static_assert(offsetof(BatterySpecs, iAmphoursAtCurrent) == 144);

// Forgets the failures counted so far (a new gn5main, tests).
void ResetBatteryModelFileState();
// 0 when the model was found in the file and its currents filled.
int RunTime_GetJarSpecsFromFile(BatterySpecs* curve);
// Minutes (0 to 65535) at `current` A, interpolated in the model's points
// and extrapolated beyond them.
uint16_t RunTime_GetStringRunTimeFromBatterySpecs(const BatterySpecs* curve, uint16_t current);
// The same at a current in mA, for loads that are no whole number of amperes
// per string; at whole amperes it is the same figure.
uint16_t RunTimeAtMilliamps(const BatterySpecs* curve, uint32_t currentMilliamps);

uint16_t GetNumberOfCellsPerJar(uint8_t jarType);
uint16_t GetCellCutoffVoltage(uint8_t jarType);       // mV
uint16_t GetCellOpenCircuitVoltage(uint8_t jarType);  // mV
uint16_t GetStringOpenCircuitVoltage(uint8_t jarType, uint16_t jars);  // 0.1 V

// A physical or virtual string as the estimation reads it.
struct RunTimeString {
  uint16_t jars;
  uint16_t voltage;          // 0.1 V
  uint16_t dischargeStatus;
  int16_t dischargeCurrent;  // A; 32100 no reading
  uint8_t bank;
  const char* model;         // 33 characters at most
  uint8_t* batSpecFound;
  uint8_t* qualityFactor;
  uint16_t jarString;        // physical string holding its jars; 0 none
  uint16_t firstJar;         // the first of them
};
RunTimeString RunTimeStringOf(VtlBatStringDefinations& string, uint16_t stringNumber);
RunTimeString RunTimeStringOf(VtlBatVirtualStringDefinations& virtualString);

// Minutes at `currentMilliamps`, or 32766 when the model is not listed; notes
// in the string whether it was.
uint16_t RunTime_GetStringRunTime(const RunTimeString& string, uint32_t currentMilliamps);
uint16_t RunTime_GetStringRunTime_Physical(VtlBatStringDefinations* string, uint16_t current);
uint16_t RunTime_GetStringRunTime_Virtual(VtlBatVirtualStringDefinations* virtualString, uint16_t current);
// Mean admittance change of the string's jars, percent; 32766 without one.
int16_t RunTime_GetStringAverageAdmittanceChange(const RunTimeString& string);
int16_t RunTime_GetStringQualityAdjustmentForAdmittanceChange(const RunTimeString& string);
uint8_t RunTime_GetStringQuality(const RunTimeString& string);
uint8_t RunTime_GetStringQuality_Physical(VtlBatStringDefinations* string, uint16_t stringNumber);
uint8_t RunTime_GetStringQuality_Virtual(VtlBatVirtualStringDefinations* virtualString);

// ------------------------------------------------------------------ banks

// True once the other programs know their objects; stays true after.
bool RunTime_Init();
void RunTime_UpdateBankData();
bool UsingVirtualStrings();
uint16_t RunTime_GetNumStringsInBank(uint16_t bank);
uint16_t RunTime_GetBankVoltage(uint16_t bank);
uint16_t RunTime_GetBankCutoffVoltage(uint16_t bank);
uint16_t RunTime_GetBankDischargeStatus(uint16_t bank);
uint16_t RunTime_GetMeasuredBankDischargeCurrent(uint16_t bank);
uint16_t GetBankOpenCircuitVoltage(uint16_t bank);
