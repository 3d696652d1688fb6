// Intel HEX lines written out with their checksum, for tests and benchmarks
// that need a firmware file without srec_cat.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One HEX line with a correct checksum and a CR LF line end.
inline std::string HexLine(uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  std::string line = ":";
  char digits[3];
  for (uint8_t b : bytes) {
    sum += b;
    std::snprintf(digits, sizeof digits, "%02X", b);
    line += digits;
  }
  std::snprintf(digits, sizeof digits, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + digits + "\r\n";
}

inline std::string DataLine(uint16_t address, size_t count, uint8_t first = 0x10) {
  std::vector<uint8_t> data(count);
  for (size_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(first + i);
  return HexLine(address, 0, data);
}

inline const std::string kEndLine = ":00000001FF\r\n";
inline const std::string kResetVectorLine = ":0800000000308A00E42F00002B\r\n";

// Bytes that look like a program and differ from line to line.
inline std::vector<uint8_t> ProgramBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}
