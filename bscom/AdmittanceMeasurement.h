// The per-poll admittance decision of a jar.
#pragma once
#include <cstdint>

void HandleAdmittanceMeasurements(uint16_t string, uint16_t stringRow, uint16_t jar, uint16_t jarRow);
