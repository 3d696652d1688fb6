// The jar reading rules of gn5bscom: decoding of a 0xA0 reply into the jar
// and string records, the string voltage, the jar sensor and string states,
// the sensor LED, and the electrolyte probe with its debounce, calibration
// and readiness hold-off.
#pragma once
#include <cstdint>

#include "BusMessage.h"

constexpr uint16_t kNothingDecoded = 32766;
constexpr uint32_t kElectrolyteHoldOffMs = 60000;
constexpr uint32_t kElectrolyteCalibrationExtraUs = 100000;

// gn5bscom's millisecond tick count; tests replace it (null restores it).
uint32_t BscomTicks();
void SetBscomTicks(uint32_t (*ticks)());

// 0, or 32766 when nothing was decoded (no controller entity, string or
// jar; a faulted, disabled or absent jar; hardware version 0).
uint16_t UpdateBatteryData(uint16_t string, uint16_t jar, const Message* reply);
// Sum of the string's jar voltages in 0.1 V, rounded; 0 without the string.
int16_t ComputeTheStringVoltage(uint16_t string);
uint16_t GetTheSensorStatus(uint16_t stringRow, uint16_t jarRow, const Message* lastPoll);
// The string's status, 32766 without the string; stores its sensor
// communication status.
uint16_t GetTheStringStatus(uint16_t string);
void ControlTheSensorLED(uint16_t string, uint16_t jar, uint16_t jarRow);
void HandleElectrolyteSensor(uint16_t string, uint16_t jar, uint16_t jarRow, uint8_t probe);
void CalibrateElectrolyteLevel(uint16_t string, uint16_t jar, uint16_t jarRow);
// The string's last jar has been handled: the ready flag is cleared and the
// time stamped, in the record (its low 16 bits) and in the process.
void StampElectrolyteTime(uint16_t string, uint32_t now);
// Sets the string's electrolyte ready flag once more than 60 s have passed
// since its last jar was handled.
void UpdateElectrolyteReady(uint16_t string);

#ifndef GN5_DEVICE
// Forgets the process's electrolyte stamps, as at program start.
void ResetJarReadingsProgramState();
#endif
