// Intel HEX fixtures for the upload tests: lines built with their checksum,
// and files made by srec_cat from binary pieces.
#pragma once

#include "CommandOutput.h"
#include "HexLines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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
