#include "Equalization.h"

// Jars are not bled until the equalizer is in place.
void Equalize(uint16_t /*string*/, uint16_t /*jar*/) {}
