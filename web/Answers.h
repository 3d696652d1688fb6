// The answer builder: the read block of every answer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "TenfoldReport.h"

// Scrambles the web passwords of the identity answer; the page receives it
// in the same answer and undoes the scrambling.
constexpr uint16_t kWebPasswordKey = 0x5A3C;
constexpr size_t kWebPasswordBytes = 20;

// Fills the answer to a 60-byte request (after SetData, on the same buffer).
void GetData(const uint8_t* record, uint8_t* answer);
// Read targets no answer serves (reported once, then each tenfold).
TenfoldReport& UnprocessedTargets();
