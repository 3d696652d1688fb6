// Admittance measurement of the jars: the per-poll schedule, the sensor's
// start, wait and read, the conversion of its counts into siemens with the
// contact correction and calibration, and the change against the jar's
// initial (reference) admittance.
#pragma once
#include <cstdint>

#include "BusMessage.h"

constexpr uint32_t kAdmittanceHoldOffSeconds = 300;
constexpr uint16_t kContactAdmittanceDefault = 17;
constexpr const char* kContactAdmittanceVariable = "VTL_LEADACID_1_CELL_CONTACT_ADMITTANCE";
// Error codes kept in usVtlBatJarAdmittanceErrorCode besides the sensor's own
// (above 1024, stored as received).
constexpr uint16_t kAdmittanceTooLowBase = 8000;  // + the counts
constexpr uint16_t kAdmittanceTooBig = 0x8000;
constexpr int16_t kSensorErrorLimit = 1024;
constexpr int16_t kSensorBusyError = 6144;  // also moves the last measurement 300 s later

// The per-poll decision for one jar (from the fifth polling cycle on) and the
// change of its cell admittance against the initial admittance.
void HandleAdmittanceMeasurements(uint16_t string, uint16_t stringRow, uint16_t jar, uint16_t jarRow);

// What one measurement request came to.
struct AdmittanceOutcome {
  int16_t cellAdmittance;  // as MeasureAdmittance answers it
  bool attempted;          // the sensor was asked to measure
  bool measured;           // a new cell admittance was stored
};
AdmittanceOutcome RunAdmittanceMeasurement(uint16_t string, uint16_t jar);
// The jar's cell admittance afterwards; 0 with the test fixture or during the
// hold-off of a requested measurement; 32100 when the string or jar is
// missing or a discharge blocks the measurement.
int16_t MeasureAdmittance(uint16_t string, uint16_t jar);
// Derives the jar's spurious (series) resistance from the measured reference
// admittance and marks the jar calibrated.
void CalibrateAdmittance(const Message* reply, uint16_t string, uint16_t stringRow, uint16_t jar, uint16_t jarRow,
                         int16_t admittanceCounts, int16_t cellCount, int16_t contactAdmittance);
// The variable's value (atoi, truncated to 16 bits), or `fallback` when unset.
int16_t GetEnvVarShort(const char* name, int16_t fallback);
// The contact admittance of 2 V lead-acid cells on a port: the port's own
// variable, else the general one, else 17.
int16_t ContactAdmittance(uint16_t port);
