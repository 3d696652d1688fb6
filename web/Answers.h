// The answer builder: the read block of every answer.
#pragma once
#include <cstdint>

// Fills the answer to a 60-byte request (after SetData, on the same buffer).
void GetData(const uint8_t* record, uint8_t* answer);
