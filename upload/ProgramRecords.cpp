// Program records from the memory image. The window start follows from the
// record number, so a transfer restarted from record 0 needs no other state.
#include "ProgramRecords.h"

#include "Console.h"
#include "TimeFunctions.h"

#include <algorithm>

namespace {

// Window 0 starts with the bootloader's jump to itself; the closing record
// puts the file's own reset vector behind the two bytes 0x8A, 0x01.
constexpr std::array<uint8_t, 4> kBootloaderJump = {0x8A, 0x15, 0x80, 0x2E};
constexpr std::array<uint8_t, 2> kClosingVectorHead = {0x8A, 0x01};
// The two head bytes take places 24 and 25, which leaves 26 to 31 for the vector:
// resetVectorLength must stay within 6, or the copy would run into check.
constexpr size_t kClosingVectorAt = 24;

// Fills everything but check. Number 300 goes out as 44, its low 8 bits; word address 0x0E70 goes
// out as 0x0E, then 0x70.
void StartRecord(ProgramRecord& record, uint16_t number, uint16_t wordAddress) {
  std::fill(std::begin(record.data), std::end(record.data), uint8_t{0xFF});
  record.recordNumber = static_cast<uint8_t>(number);
  record.wordAddressHigh = static_cast<uint8_t>(wordAddress >> 8);
  record.wordAddressLow = static_cast<uint8_t>(wordAddress);
  record.dataLength = kRecordDataLength;
}

// Opening and closing records: 16 bytes 0xFF, then 16 bytes 0x00.
void MakeBootloaderRecord(ProgramRecord& record, uint16_t number) {
  StartRecord(record, number, kBootloaderWordAddress);
  std::fill(std::begin(record.data) + 16, std::end(record.data), uint8_t{0x00});
}

// Must run last, since the sum covers each byte before check. A sum of 0x1234 gives 0x100 - 0x34 =
// 0xCC; a low byte of 0 gives 0x100, which the cast turns into 0.
void FinishRecord(ProgramRecord& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  unsigned sum = 0;
  for (size_t i = 0; i < offsetof(ProgramRecord, check); ++i) sum += bytes[i];
  record.check = static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

bool Verbose(const UploadContext& ulc) { return ulc.eProgress != eUploadProgress::ulpm_silent; }

}  // namespace

uint16_t ProgramRecordCount(const FirmwareImage& image) { return static_cast<uint16_t>(image.windowCount + 2); }

int PrepareRecordPic16F(const UploadContext& ulc, const FirmwareImage& image, bool silent, ProgramRecord& record) {
  uint16_t number = ulc.usUploadRecordNumber;
  // TransferRecords() takes this answer as a restart; record stays untouched.
  if (number > image.windowCount + 1) return kRecordPastEnd;
  int result = 0;
  if (number == 0) {
    MakeBootloaderRecord(record, number);
  } else if (number == image.windowCount + 1) {
    MakeBootloaderRecord(record, number);
    std::copy(kClosingVectorHead.begin(), kClosingVectorHead.end(), record.data + kClosingVectorAt);
    std::copy_n(image.resetVector.begin(), image.resetVectorLength,
                record.data + kClosingVectorAt + kClosingVectorHead.size());
    result = kRecordClosing;
  } else {
    // Record 1 carries window 0. Record 3 starts at byte 64, sent as word address 32, since a
    // program word fills two bytes of the image.
    uint32_t windowStart = kRecordDataLength * (number - 1u);
    StartRecord(record, number, static_cast<uint16_t>(windowStart / 2));
    std::copy_n(image.bytes.begin() + windowStart, kRecordDataLength, record.data);
    if (windowStart == 0) {
      // Runs after the window copy in order to overwrite it: bytes 0 to 3 become the jump, 4 to 23
      // stay 0xFF, and the file's own bytes count from 24 on.
      std::fill(record.data, record.data + kWindowZeroFileStart, uint8_t{0xFF});
      std::copy(kBootloaderJump.begin(), kBootloaderJump.end(), record.data);
      // ulpm_debug prints this even for a silent call.
      if (!silent || ulc.eProgress == eUploadProgress::ulpm_debug)
        ConsolePrintf("%s Processed Address zero Record - resetBuffer.\n\r%s Address zero Record.\n\r",
                      "PrepareRecordPic16F()", "PrepareRecordPic16F()");
    }
  }
  FinishRecord(record);
  return result;
}

int PrepareRecord(const UploadContext& ulc, const FirmwareImage& image, bool silent, int controllerType,
                  ProgramRecord& record) {
  if (Verbose(ulc))
    ConsolePrintf("PrepareRecord() type %u, recordNumber %d fileLength %d\n\r", static_cast<unsigned>(controllerType),
                  ulc.usUploadRecordNumber, static_cast<int>(image.fileLength));
  if (controllerType == kControllerBatterySensor || controllerType == kControllerRbusModule)
    return PrepareRecordPic16F(ulc, image, silent, record);
  // Type 0 and those above 5 wait 10 ms, the rest return at once; record keeps what the caller put
  // in it.
  if (controllerType == 0 || controllerType > kControllerRbusModule) msSleep(10);
  return 0;
}
