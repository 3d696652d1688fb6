// The part of a PIC16F's program memory that a firmware file may fill. The
// bootloader lives at the top of program memory; everything from there up
// (the configuration words and EEPROM at 0x4000 and above included) is
// never taken from a file.
#pragma once

#include <cstdint>

// First byte address the bootloader owns (word 0x0E70).
constexpr uint32_t kProtectedStart = 0x1CE0;
constexpr uint16_t kBootloaderWordAddress = kProtectedStart / 2;
static_assert(kBootloaderWordAddress == 0x0E70);

// Byte addresses a HEX file may name at all: 16 address bits, since the
// device's program, configuration and EEPROM areas all lie below 64 KiB.
constexpr uint32_t kDeviceAddressSpace = 0x10000;

// The reset vector the bootloader relocates (bytes 0 to 7) and the interrupt
// vector at byte 8, which a file must not fill, nor anything up to byte 24,
// the first byte of window 0 taken from the file.
constexpr uint32_t kResetVectorEnd = 8;
constexpr uint32_t kWindowZeroFileStart = 24;

// True for a byte address the image takes from the file.
constexpr bool InProgramRange(uint32_t byteAddress) { return byteAddress < kProtectedStart; }
