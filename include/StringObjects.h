// Creation and erasure of physical strings and their jars: index rows, record
// defaults, names, alarm properties and the string's jar count.
#pragma once
#include <cstddef>
#include <cstdint>

#include "BatteryObjects.h"
#include "PropertyRegistration.h"

constexpr PropertyObject kStringPropertyObject =
    MakePropertyObject<VtlBatStringDefinations>(refKey::refString, {1, 1, 1, 4, 3, 1});
constexpr PropertyObject kJarPropertyObject =
    MakePropertyObject<VtlBatJarDefinations>(refKey::refJar, {1, 1, 1, 4, 4, 1});

#define GN5_STRING_FIELD(field) static_cast<uint32_t>(offsetof(VtlBatStringDefinations, field))
#define GN5_JAR_FIELD(field) static_cast<uint32_t>(offsetof(VtlBatJarDefinations, field))

// Registered for every string, in this order.
inline constexpr PropertyRow kStringProperties[] = {
    {6, 0, 111316, GN5_STRING_FIELD(usVtlBatStringVoltage), "String Voltage", 400, 450, 580, 600, 10, 0},
    {10, 0, 1113110, GN5_STRING_FIELD(usVtlBatStringJarVoltageDeltaHiRes), "Jar Voltage Delta", 0, 0, 100, 200, 10,
     0},
    {12, 2, 11131612, GN5_STRING_FIELD(usVtlBatStringDischargeStatus), "Discharge"},
    {14, 2, 11131614, GN5_STRING_FIELD(usVtlBatStringSensorComStatus), "Sensor Com Fault"},
    {34, 2, 1113199, GN5_STRING_FIELD(usVtlBatStringAggregateAdmitStatus), "Aggregate Admittance"},
};
// Registered next, only while the string's float current sensor exists.
inline constexpr PropertyRow kStringFcsProperties[] = {
    {7, 0, 111317, GN5_STRING_FIELD(sVtlBatStringFloatCurrent), "Float Current", -200, -100, 100, 200, 10, 0},
    {13, 0, 11131613, GN5_STRING_FIELD(usVtlBatStringRippleCurrent), "Ripple Current", 0, 0, 100, 200, 10, 0},
};
// Registered last, for every string.
inline constexpr PropertyRow kStringDischargeCurrentProperties[] = {
    {11, 0, 1113111, GN5_STRING_FIELD(sVtlBatStringDischargeCurrent), "Discharge Current", 0, 0, 100, 200, 10, 0},
};

// Registered for every jar, in this order.
inline constexpr PropertyRow kJarProperties[] = {
    {7, 0, 111447, GN5_JAR_FIELD(usVtlBatJarVoltage), "Battery Voltage", 1000, 1100, 1500, 1600, 10, 0},
    {8, 0, 111448, GN5_JAR_FIELD(sVtlBatJarTemperature), "Battery Temperature", 10, 15, 35, 40, 4, 0},
    {13, 0, 1114413, GN5_JAR_FIELD(sVtlBatJarCellAdmittanceChange), "Admittance Change", -40, -20, 20, 40, 5, 15},
    {15, 5, 1114415, GN5_JAR_FIELD(usVtlBatJarElectrolyteLevel), "Electrolyte Level"},
};
constexpr size_t kJarElectrolyteProperty = 3;

#undef GN5_STRING_FIELD
#undef GN5_JAR_FIELD

// Slot of the string (0 to 21), or 32766 when refused (numbers outside 1 to 22).
uint16_t CreateString(uint16_t string);
void EraseString(uint16_t string);
// Slot of the jar, or 32766 when refused (jars outside 1 to 40, a missing string).
uint16_t CreateBattery(uint16_t string, uint16_t jar, uint8_t nominalVoltage);
// stringAndJar: string * 256 + jar.
void EraseJar(uint16_t stringAndJar);
// The string and its jars 1 to `jars` (0: the string's present count); the
// string's slot, or 32766 at the first refusal.
uint16_t CreateBatteryString(uint16_t string, uint16_t jars, uint8_t nominalVoltage);
void InitJarBirthCertificate(uint16_t jarRow);
