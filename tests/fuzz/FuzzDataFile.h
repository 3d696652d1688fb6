// Fuzz entry of the data-file readers: any bytes, read as a data file.
#pragma once
#include <cstddef>
#include <cstdint>

// Reads `size` bytes as a data file with the object readers, against a
// private store in process memory, and aborts when a reader wrote outside
// the stored part of the record it restored. Always answers 0.
int FuzzDataFile(const uint8_t* data, size_t size);
