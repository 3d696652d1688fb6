// The 60-byte request record of the web pages and the head of the 500-byte
// answer that the settings writer fills. The pages build these records
// byte by byte, so offsets and byte orders are the protocol: the three
// 32-bit values are big-endian, every other multi-byte field little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t kWebPort = 30704;
constexpr uint16_t kWebInstancePort = 30604;
constexpr const char* kWebVersion = "1.43";

constexpr size_t kWebRequestBytes = 60;
constexpr size_t kWebAnswerBytes = 500;   // sent back
constexpr size_t kWebBufferBytes = 2000;  // receive and answer buffers
constexpr size_t kWebTextBytes = 32;      // characters of `text` that reach a record

// The record as it lies on the wire.
struct WebRequestRecord {
  uint8_t stringCmd[2];    // little-endian
  uint8_t jarCmd;
  uint8_t object[2];       // little-endian
  uint8_t operation;
  uint8_t updateTarget[2]; // little-endian
  uint8_t updateJar;
  uint8_t parameter;
  uint8_t parameter2;
  uint8_t value[4];        // big-endian
  uint8_t value2[4];       // big-endian
  uint8_t value3[4];       // big-endian
  char text[32];           // byte 55 (the one behind it) is forced to 0
  uint8_t unused[5];
};
static_assert(sizeof(WebRequestRecord) == kWebRequestBytes);
static_assert(offsetof(WebRequestRecord, jarCmd) == 2);
static_assert(offsetof(WebRequestRecord, object) == 3);
static_assert(offsetof(WebRequestRecord, operation) == 5);
static_assert(offsetof(WebRequestRecord, updateTarget) == 6);
static_assert(offsetof(WebRequestRecord, updateJar) == 8);
static_assert(offsetof(WebRequestRecord, parameter) == 9);
static_assert(offsetof(WebRequestRecord, parameter2) == 10);
static_assert(offsetof(WebRequestRecord, value) == 11);
static_assert(offsetof(WebRequestRecord, value2) == 15);
static_assert(offsetof(WebRequestRecord, value3) == 19);
static_assert(offsetof(WebRequestRecord, text) == 23);
static_assert(offsetof(WebRequestRecord, unused) == 55);

// The request in host form.
struct WebRequest {
  uint16_t stringCmd;
  uint8_t jarCmd;
  uint16_t object;
  uint8_t operation;
  uint16_t updateTarget;
  uint8_t updateJar;
  uint8_t parameter;
  uint8_t parameter2;
  uint32_t value;
  uint32_t value2;
  uint32_t value3;
  char text[kWebTextBytes + 1];  // always terminated
};

// Decodes a record of exactly 60 bytes.
WebRequest DecodeWebRequest(const uint8_t* record);
// The inverse, for clients and tests: `record` receives 60 bytes.
void EncodeWebRequest(const WebRequest& request, uint8_t* record);

// What `updateTarget` names, tested in this order.
enum class WebTargetKind : uint8_t { remoteModule, temperatureGroup, virtualEntity, stringNumber };
WebTargetKind ClassifyUpdateTarget(uint16_t updateTarget);

// Offsets of the answer head.
namespace web_answer {
constexpr size_t kStringCmd = 0;   // 2 bytes
constexpr size_t kJarCmd = 2;
constexpr size_t kHiHi = 4;
constexpr size_t kHi = 6;
constexpr size_t kLo = 8;
constexpr size_t kLoLo = 10;
constexpr size_t kDeadband = 12;
constexpr size_t kEnable = 14;
constexpr size_t kState = 16;      // also the word or byte read-back
constexpr size_t kPresent = 18;
constexpr size_t kObject = 22;
constexpr size_t kString = 24;
constexpr size_t kJar = 26;
constexpr size_t kDiscreteEnables = 28;  // five 16-bit values
constexpr size_t kHandled = 49;
constexpr size_t kReadBlock = 50;
constexpr uint8_t kHandledMark = 100;
}  // namespace web_answer

// The IPv4 address fields the pages send keep the first octet in the lowest
// byte (network order read as a little-endian word), as the store keeps them.
constexpr uint32_t WebIpv4Value(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 | static_cast<uint32_t>(c) << 16 |
         static_cast<uint32_t>(d) << 24;
}
