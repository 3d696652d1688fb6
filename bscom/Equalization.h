// The equalization (bleed) decision of one jar.
#pragma once
#include <cstdint>

void Equalize(uint16_t string, uint16_t jar);
