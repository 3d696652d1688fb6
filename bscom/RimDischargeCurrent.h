// A discharge current read from a remote input module, as strings and
// virtual strings take it.
#pragma once
#include <cstdint>

// When input `input` of remote input module `rim` (1..8) is an analog input
// of a module that exists and communicates, *current becomes its value / 10
// (negated for polarity 2) and the module's entity row is answered; 32766
// otherwise, *current left as it is.
uint16_t DischargeCurrentFromRim(uint8_t rim, uint8_t input, uint8_t polarity, int16_t* current);
