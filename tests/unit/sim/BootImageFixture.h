// A whole firmware image for the bootloader tests: a file made by srec_cat,
// its program records as the uploader builds them, and the comparison of a
// device's memory image with srec_cat's image of the same file.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HexFixtures.h"
#include "Bootloader.h"
#include "ProgramRecords.h"
#include "TemporaryRoot.h"

namespace bootimage {

// The version the test files' application reports: RETLW 0x27 as the last
// word below the bootloader.
constexpr uint8_t kFileVersion = 0x27;

struct Firmware {
  std::vector<std::vector<uint8_t>> records;  // in sending order
  std::vector<uint8_t> expected;               // srec_cat's image, 0 to 0x1CE0, unfilled 0xFF
};

// srec_cat makes the file: the reset vector at 0, program bytes from 0x18
// up to the version word at 0x1CDE, and a configuration word at 0x400E
// (beyond the range a device takes), in lines of 16 bytes. The records
// come from the uploader's reader and record builder.
inline bool MakeFirmware(Firmware& firmware) {
  TemporaryRoot root;
  const std::string dir = root.MakeFolder("gn5-boot");
  WriteBytes(dir + "/vector.bin", {0x00, 0x30, 0x8A, 0x00, 0xE4, 0x2F, 0x00, 0x00});
  WriteBytes(dir + "/program.bin", ProgramBytes(0x1CDE - 0x18, 7));
  WriteBytes(dir + "/version.bin", {kFileVersion, 0x34});
  WriteBytes(dir + "/config.bin", {0x3F, 0x3F});
  if (!SrecCat(dir + "/vector.bin -binary " + dir + "/program.bin -binary -offset 0x18 " + dir +
               "/version.bin -binary -offset 0x1CDE " + dir + "/config.bin -binary -offset 0x400E -o " + dir +
               "/firmware.hex -intel -output_block_size=16") ||
      !SrecCat(dir + "/firmware.hex -intel -crop 0 0x1CE0 -fill 0xFF 0 0x1CE0 -o " + dir + "/expected.bin -binary"))
    return false;
  firmware.expected = ReadBytes(dir + "/expected.bin");
  const std::vector<uint8_t> hex = ReadBytes(dir + "/firmware.hex");
  FirmwareImage image;
  EXPECT_EQ(BuildFirmwareImage(std::string(hex.begin(), hex.end()), image), FirmwareScan::eScanOk);
  UploadContext ulc{};
  ulc.eProgress = eUploadProgress::ulpm_silent;
  firmware.records.clear();
  for (uint16_t number = 0; number < ProgramRecordCount(image); ++number) {
    ulc.usUploadRecordNumber = number;
    ProgramRecord record{};
    PrepareRecordPic16F(ulc, image, true, record);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    firmware.records.emplace_back(bytes, bytes + kProgramRecordLength);
  }
  return firmware.expected.size() == kProtectedStart;
}

// The device holds srec_cat's bytes from 24 up to the bootloader, the
// bootloader's jump in place of the reset vector at 0 (and nothing up to
// 24), and the file's reset vector in the bootloader's vector slot behind
// 8A 01.
inline void ExpectImageOfFile(const gn5sim::Bootloader& boot, const std::vector<uint8_t>& expected) {
  const auto from = [&](uint32_t a, uint32_t b) { return std::vector<uint8_t>(expected.begin() + a, expected.begin() + b); };
  EXPECT_EQ(boot.Image(kWindowZeroFileStart, kProtectedStart), from(kWindowZeroFileStart, kProtectedStart));
  std::vector<uint8_t> jump(kWindowZeroFileStart, 0xFF);
  jump[0] = 0x8A, jump[1] = 0x15, jump[2] = 0x80, jump[3] = 0x2E;
  EXPECT_EQ(boot.Image(0, kWindowZeroFileStart), jump);
  EXPECT_EQ(boot.Image(kProtectedStart + 24, kProtectedStart + 26), (std::vector<uint8_t>{0x8A, 0x01}));
  EXPECT_EQ(boot.Image(kProtectedStart + 26, kProtectedStart + 32), from(0, 6));
}

}  // namespace bootimage
