// What the bootloader tests share: the opening record, the answer of an
// upload exchange, control commands, and a whole firmware image (a file made
// by srec_cat, its program records as the uploader builds them, and the
// comparison of a device's memory image with srec_cat's image of the file).
#pragma once
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "BoardModel.h"
#include "Bootloader.h"
#include "BusMessage.h"
#include "HexFixtures.h"
#include "ProgramRecords.h"
#include "TemporaryRoot.h"

namespace bootimage {

using Bytes = std::vector<uint8_t>;

inline Bytes Repeat(size_t count, uint8_t value) { return Bytes(count, value); }

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Number, word address, 32, the data, and the check byte that makes all 37 sum to 0.
inline Bytes Record(uint8_t number, uint16_t word, const Bytes& data) {
  Bytes r = Join({{number, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), 0x20}, data});
  r.push_back(static_cast<uint8_t>(0x100 - (std::accumulate(r.begin(), r.end(), 0u) & 0xFF)));
  return r;
}

// The opening record byte for byte: word 0x0E70, 16 x FF, 16 x 00, check 0x72.
inline const Bytes kOpening = Join({{0x00, 0x0E, 0x70, 0x20}, Repeat(16, 0xFF), Repeat(16, 0x00), {0x72}});
// Window 0 of the file ":0800000000308A00E42F00002B" with eight bytes at 0x0018.
inline const Bytes kWindow0 =
    Record(1, 0, Join({{0x8A, 0x15, 0x80, 0x2E}, Repeat(20, 0xFF), Bytes{1, 2, 3, 4, 5, 6, 7, 8}}));
// Its closing record: the file's reset vector behind 8A 01.
inline const Bytes kClosing =
    Record(2, 0x0E70, Join({Repeat(16, 0xFF), Repeat(8, 0x00), {0x8A, 0x01, 0x00, 0x30, 0x8A, 0x00, 0xE4, 0x2F}}));

// A fresh exchange record holding a program record to send.
inline void LoadRecord(Message& m, const Bytes& record) {
  InitMessage(&m);
  std::copy(record.begin(), record.end(), m.txBuffer);
  m.txLength = static_cast<uint32_t>(record.size());
}

// The bytes an upload exchange received; none after a link error.
inline Bytes Received(const Message& m) {
  return m.error == 0 ? Bytes(m.rxBuffer, m.rxBuffer + m.actualRxLength) : Bytes{};
}

// A control command the model must take; its answer.
inline std::string Control(gn5sim::BoardModel& board, const std::string& command) {
  bool ok = false;
  std::string answer = board.Control(command, &ok);
  EXPECT_TRUE(ok) << command << ": " << answer;
  return answer;
}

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
