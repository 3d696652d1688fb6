// CRC-16/DNP (polynomial 0x3D65, bit-reversed, initial 0, complemented).
#include "LinkLayer.h"

namespace {

// Computes the check octets that close each link block and verifies them on receipt. BuildTable
// works out the effect of every octet value at compile time, computeCRC uses that table to take in
// one octet, and DnpCrc runs it over a block for both AddBlockCRC and CheckBlockCRC.
constexpr uint16_t kReversedPolynomial = 0xA6BC;

constexpr auto BuildTable() {
  struct Table {
    uint16_t entry[256];
  } t{};
  for (int i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ kReversedPolynomial) : crc >> 1;
    t.entry[i] = crc;
  }
  return t;
}

constexpr auto kTable = BuildTable();

}  // namespace

const uint16_t crcLookUpTable[256] = {
#define E(i) kTable.entry[i]
#define R(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
    R(0),   R(8),   R(16),  R(24),  R(32),  R(40),  R(48),  R(56),  R(64),  R(72),  R(80),
    R(88),  R(96),  R(104), R(112), R(120), R(128), R(136), R(144), R(152), R(160), R(168),
    R(176), R(184), R(192), R(200), R(208), R(216), R(224), R(232), R(240), R(248),
#undef R
#undef E
};

uint16_t computeCRC(uint16_t crc, uint8_t octet) {
  // The bit-reversed form shifts right, so the low octet of the CRC meets the new data.
  return static_cast<uint16_t>(crcLookUpTable[(crc ^ octet) & 0xFF] ^ (crc >> 8));
}

uint16_t DnpCrc(const uint8_t* block, size_t size) {
  uint16_t crc = 0;
  for (size_t i = 0; i < size; ++i) crc = computeCRC(crc, block[i]);
  return static_cast<uint16_t>(~crc);
}

// Writes two octets past size, low octet first, and answers where the next block begins; the
// buffer needs that room.
uint8_t* AddBlockCRC(uint8_t* block, int size) {
  const uint16_t crc = DnpCrc(block, static_cast<size_t>(size));
  block[size] = static_cast<uint8_t>(crc);
  block[size + 1] = static_cast<uint8_t>(crc >> 8);
  return block + size + 2;
}

// Reads block[size] and block[size + 1], so the caller must have both.
int CheckBlockCRC(const uint8_t* block, int size) {
  const uint16_t crc = DnpCrc(block, static_cast<size_t>(size));
  return block[size] == static_cast<uint8_t>(crc) && block[size + 1] == static_cast<uint8_t>(crc >> 8) ? 0 : 1;
}
