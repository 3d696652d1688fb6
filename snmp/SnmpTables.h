// The standard tables of the sub-agent: ENTITY-MIB, the SCTE HMS property,
// current alarm, discrete property and common tables, and the vendor entity
// status table with the product number.
#pragma once
#include <cstdint>

#include "SnmpEngine.h"

// The tick the agent started at; entLastChangeTime counts from it.
void SetAgentStartTicks(uint32_t ticks);
// entLastChangeTime in hundredths of a second since the agent started (0
// when nothing changed).
uint32_t EntLastChangeTime();
