// WebSocket framing (RFC 6455): the incremental parser of client frames and
// the header of server frames. No sockets here, so the parser can be fuzzed.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kWsMaxPayload = 1200;  // largest message accepted
constexpr size_t kWsMaxHeader = 14;     // 2 + 8-byte length + mask key

enum class WsOpcode : uint8_t { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

// Close status codes sent when a client breaks the protocol.
constexpr uint16_t kWsCloseNormal = 1000;
constexpr uint16_t kWsCloseGoingAway = 1001;
constexpr uint16_t kWsCloseProtocolError = 1002;
constexpr uint16_t kWsCloseInvalidData = 1007;
constexpr uint16_t kWsCloseTooBig = 1009;

enum class WsParse : uint8_t {
  needMore,       // no whole frame yet: read more
  frame,          // a frame is ready
  protocolError,  // unmasked frame, reserved bits or opcode, bad control
                  // frame, close payload no peer may send, continuation
                  // out of place: close 1002
  invalidText,    // text message or close reason not UTF-8: close 1007
  tooBig,         // message above kWsMaxPayload: close 1009
};

struct WsFrame {
  bool fin = false;
  uint8_t opcode = 0;
  const uint8_t* payload = nullptr;  // unmasked; valid until the next Next()
  size_t length = 0;
};

// Keeps the bytes of a connection across reads: a frame split over several
// reads is waited for, several frames in one read come out one by one. A
// fragmented message (a data frame without FIN, then continuation frames)
// comes out as one frame with FIN set and the first frame's opcode, once
// whole; control frames between its fragments come out as they arrive.
class WsParser {
 public:
  // Room to read into (never 0 while a frame is incomplete), then Commit.
  uint8_t* Space(size_t* room);
  void Commit(size_t bytes);
  // Copies in what fits; returns the bytes taken.
  size_t Feed(const uint8_t* bytes, size_t length);
  WsParse Next(WsFrame* frame);
  size_t Pending() const { return filled_ - consumed_; }

 private:
  void Compact();
  WsParse NextFrame(WsFrame* frame);
  uint8_t buffer_[kWsMaxHeader + kWsMaxPayload] = {};
  size_t filled_ = 0;
  size_t consumed_ = 0;
  // The fragments of a message received so far.
  bool fragmented_ = false;
  uint8_t messageOpcode_ = 0;
  size_t messageLength_ = 0;
  uint8_t message_[kWsMaxPayload] = {};
};

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or code points above U+10FFFF).
bool WsValidUtf8(const uint8_t* text, size_t length);
// True when a received close payload may be echoed: empty, or a status code
// an endpoint may send followed by a UTF-8 reason.
bool WsValidClosePayload(const uint8_t* payload, size_t length);

// The payload length of a frame's header (7-bit, 16-bit or 64-bit form);
// `header` must hold the extended length bytes the second byte announces.
uint64_t WS_GetPayloadLength(const uint8_t* header);
// Writes an unmasked server frame header with FIN set for `length` payload
// bytes; returns its size (2, 4 or 10).
size_t WsFrameHeader(WsOpcode opcode, uint64_t length, uint8_t* header);
