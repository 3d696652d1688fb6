// The pieces the answer builders share: little-endian puts, record copies,
// alarm-state bytes, row look-ups, and the builders of each target kind.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "AlarmProperties.h"
#include "IndexTable.h"
#include "Utilities.h"

namespace answer {

inline void Put8(uint8_t* answer, size_t at, uint32_t value) { answer[at] = static_cast<uint8_t>(value); }
// A wider field given as 16 bits keeps its low 16 bits.
inline void Put16(uint8_t* answer, size_t at, uint32_t value) {
  IntegerToCharsLH(static_cast<uint16_t>(value), answer + at);
}
inline void Put32(uint8_t* answer, size_t at, uint32_t value) { LongToCharsLH(value, answer + at); }
// The record's bytes as they lie in the store.
inline void PutRecord(uint8_t* answer, size_t at, const void* record, size_t bytes) {
  std::memcpy(answer + at, record, bytes);
}
// A terminated text of at most `room` bytes with its terminator; the bytes
// behind the terminator stay as they were (0).
inline void PutText(uint8_t* answer, size_t at, const char* text, size_t room) {
  size_t n = 0;
  while (n + 1 < room && text[n] != '\0') ++n;
  std::memcpy(answer + at, text, n);
  answer[at + n] = 0;
}

// A fixed-size text field of the store, read no further than its size.
template <size_t N>
void PutField(uint8_t* answer, size_t at, const char (&field)[N], size_t room) {
  char text[N + 1];
  std::memcpy(text, field, N);
  text[N] = '\0';
  PutText(answer, at, text, room);
}
template <size_t N>
void PutField(uint8_t* answer, size_t at, const uint8_t (&field)[N], size_t room) {
  PutField(answer, at, reinterpret_cast<const char(&)[N]>(field), room);
}

inline uint8_t State(const AnalogProperties& p) { return static_cast<uint8_t>(p.enumCurrentAlarmState); }
inline uint8_t State(const DiscreteProperties& p) { return static_cast<uint8_t>(p.enumDiscreteAlarmState); }

}  // namespace answer

// The physical entity's row by its identifier, kNoRow when absent.
uint16_t EntityRowOf(uint16_t entity);

// The upload status block at `base` (400 or 420).
void GetUploadData(size_t base, uint8_t* answer);
// 20 bytes at `destination`: `password` exclusive-or the key, shifted right
// one bit per byte; applying it twice gives the password back.
void EncodePassword(uint8_t* destination, const uint8_t* password, uint16_t key);
// Half `part` (1 or 2) of the jar sensor's birth certificate at bytes 50 to 425.
void GetJarBirthCertData(uint8_t* answer, const uint16_t* key, int part);

// Battery answers; key is (first number, second number, 0).
void GetStringData(uint8_t* answer, uint16_t* key);
uint16_t GetVirtualStringData(uint8_t* answer, uint16_t* key, uint16_t entity);
void GetJarData(uint8_t* answer, const uint16_t* key);
void GetVirtualJarData(uint8_t* answer, const uint16_t* key);

// Remote-module and temperature-group answers.
void GetRemUnitData(uint8_t* answer, const uint16_t* key);
void GetRemInputData(uint8_t* answer, const uint16_t* key);
void GetRemOutputData(uint8_t* answer, const uint16_t* key);
void GetRemFcsData(uint8_t* answer, const uint16_t* key);
void GetRemUgmData(uint8_t* answer, const uint16_t* key);
void GetRemMbiDeviceData(uint8_t* answer, const uint16_t* key);
void GetGroupData(uint8_t* answer, const uint16_t* key);
