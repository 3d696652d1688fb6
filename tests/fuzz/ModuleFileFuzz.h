// Fuzz entry of the remote-module and temperature-group file readers.
#pragma once
#include <cstddef>
#include <cstdint>

// Reads `size` bytes as one whole file: bits 0 to 5 of the selector choose it
// (0 to 31 the modules 111 to 154 in order, 32 to 37 the groups 1 to 6, 38
// the system file, above that an identifier of no module kind). The store
// must have been made. Always answers 0.
int FuzzModuleFile(uint8_t selector, const uint8_t* data, size_t size);
