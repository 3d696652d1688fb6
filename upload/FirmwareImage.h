// The firmware file of an upload: its text as read from /home/admin/firmware
// and the memory image the whole text gives, built and checked before any
// device is touched.
#pragma once

#include "ProtectedRange.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kFirmwareFileMax = 100000;
// A HEX line with its line end; longer lines are refused.
constexpr size_t kHexLineMax = 79;

// True for a plain name inside the firmware folder: letters, digits, '.',
// '_' and '-', not starting with '.', and short enough that the folder's
// path with it stays within 79 characters.
bool IsPlainFirmwareName(std::string_view name);

// Reads /home/admin/firmware/<name> into text. Answers the number of bytes
// read; -1 when the name is not plain, the file is not a regular file or
// does not open; -2 when the file is longer than kFirmwareFileMax (text then
// holds nothing). Failures but the last are reported through HandleError;
// an oversized file is the caller's to report as a fault of the file.
int ReadFirmwareFile(std::string_view name, std::string& text);

// The byte value of two hexadecimal digits, high first (either case).
uint8_t ASCIItoHex(const char* digits);

// What the pre-scan found. Every result but eScanOk refuses the file.
enum class FirmwareScan : int32_t {
  eScanOk = 0,
  eScanChecksum = -110,       // a line's digit pairs do not sum to 0
  eScanBadVector = -120,      // the vector lines are not acceptable
  eScanNoEndRecord = -130,    // the text ends without an end-of-file record
  eScanNoResetVector = -131,  // no data line starts at byte 0 to 7
  eScanOutOfOrder = -132,     // a data line starts below an earlier one
  eScanOverlap = -133,        // a data line fills a byte an earlier one filled
  eScanOutOfRange = -134,     // an extended address leaves the device's 64 KiB
  eScanTooLong = -135,        // the file is over kFirmwareFileMax bytes
  eScanBadLine = -136,        // a line is no record: its digits, length or count
};

// What is wrong, in words for the console and the error log.
const char* FirmwareScanText(FirmwareScan scan);

// The program memory a file fills below the protected range, bytes no line
// fills left 0xFF, with what the record builder needs besides.
struct FirmwareImage {
  std::array<uint8_t, kProtectedStart> bytes;
  // First data bytes (at most six) of the reset-vector line.
  std::array<uint8_t, 6> resetVector;
  uint8_t resetVectorLength = 0;
  // Number of 32-byte windows up to the last byte the file fills.
  uint16_t windowCount = 0;
  // Length of the text the image was built from.
  uint32_t fileLength = 0;
};

// Builds image from the whole text and checks it; on any result but
// eScanOk the image is not to be used. line receives the number (from 1) of
// the text line refused, 0 when the fault is not one line's.
FirmwareScan BuildFirmwareImage(std::string_view text, FirmwareImage& image, int* line = nullptr);

// The upload's file and status codes for a refused file: vector faults as
// a bad vector (113), every other fault as a file checksum error (107).
bool IsVectorFault(FirmwareScan scan);
