#include "AdmittanceMeasurement.h"

// Scheduled measurements start here once the measurement sequence is in
// place; until then a poll never starts one.
void HandleAdmittanceMeasurements(uint16_t /*string*/, uint16_t /*stringRow*/, uint16_t /*jar*/, uint16_t /*jarRow*/) {}
