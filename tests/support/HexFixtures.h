// Intel HEX fixtures for the upload tests: lines built with their checksum,
// and files made by srec_cat from binary pieces.
#pragma once

#include "CommandOutput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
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

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs srec_cat with the arguments given; false (and a failure) when it fails.
inline bool SrecCat(const std::string& arguments) {
  int status = 0;
  std::string output = CommandOutput("srec_cat " + arguments + " 2>&1", &status);
  EXPECT_EQ(status, 0) << "srec_cat " << arguments << "\n" << output;
  return status == 0;
}

// Bytes that look like a program and differ from line to line.
inline std::vector<uint8_t> ProgramBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

// A firmware file made by srec_cat in dir: the reset-vector bytes at 0,
// programLength program bytes at 0x18, the configuration word at 0x400E,
// in lines of blockSize bytes. expected receives srec_cat's image of it
// cropped to the program range, unfilled bytes 0xFF. Answers the HEX text
// ("" after a failure).
inline std::string SrecCatFirmware(const std::string& dir, size_t programLength, uint32_t seed, int blockSize,
                                   std::vector<uint8_t>& expected) {
  WriteBytes(dir + "/vector.bin", {0x00, 0x30, 0x8A, 0x00, 0xE4, 0x2F, 0x00, 0x00});
  WriteBytes(dir + "/program.bin", ProgramBytes(programLength, seed));
  WriteBytes(dir + "/config.bin", {0x3F, 0x3F});
  if (!SrecCat(dir + "/vector.bin -binary " + dir + "/program.bin -binary -offset 0x18 " + dir +
               "/config.bin -binary -offset 0x400E -o " + dir + "/firmware.hex -intel -output_block_size=" +
               std::to_string(blockSize)))
    return "";
  if (!SrecCat(dir + "/firmware.hex -intel -crop 0 0x1CE0 -fill 0xFF 0 0x1CE0 -o " + dir + "/expected.bin -binary"))
    return "";
  expected = ReadBytes(dir + "/expected.bin");
  std::vector<uint8_t> hex = ReadBytes(dir + "/firmware.hex");
  return std::string(hex.begin(), hex.end());
}
