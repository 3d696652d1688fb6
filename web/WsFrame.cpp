/*
 * Turns a client's byte stream into whole WebSocket messages and builds the headers of frames sent
 * back. Bytes enter through Space and Commit, or through Feed; Next takes them out by way of
 * NextFrame, which unmasks one frame, then joins fragments in message_ and checks text and close
 * payloads. consumed_ marks a frame handed out but still lying in buffer_; the next Space, Feed or
 * Next moves the remaining bytes over it, so its payload must be used before then. Call Next until
 * it answers needMore before reading again, for then there is sure to be room.
 */
#include "WsFrame.h"

#include <cstring>

uint64_t WS_GetPayloadLength(const uint8_t* header) {
  const uint8_t short_length = header[1] & 0x7F;
  if (short_length < 126) return short_length;
  // 126 announces two length bytes and 127 eight, most significant first: 126, 0x01, 0x2C gives
  // 300.
  const int bytes = short_length == 126 ? 2 : 8;
  uint64_t length = 0;
  for (int i = 0; i < bytes; ++i) length = length << 8 | header[2 + i];
  return length;
}

size_t WsFrameHeader(WsOpcode opcode, uint64_t length, uint8_t* header) {
  header[0] = static_cast<uint8_t>(0x80 | static_cast<uint8_t>(opcode));
  if (length < 126) {
    header[1] = static_cast<uint8_t>(length);
    return 2;
  }
  if (length <= 0xFFFF) {
    header[1] = 126;
    header[2] = static_cast<uint8_t>(length >> 8);
    header[3] = static_cast<uint8_t>(length);
    return 4;
  }
  header[1] = 127;
  for (int i = 0; i < 8; ++i) header[2 + i] = static_cast<uint8_t>(length >> (56 - 8 * i));
  return 10;
}

bool WsValidUtf8(const uint8_t* text, size_t length) {
  size_t i = 0;
  while (i < length) {
    const uint8_t b = text[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t more;
    uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms.
    if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
      if (b == 0xE0) low = 0xA0;   // overlong
      if (b == 0xED) high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
      if (b == 0xF0) low = 0x90;   // overlong
      if (b == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // Keeps the reads below inside the text: a character with more = 2 needs three bytes, so it
    // fails when only two are left.
    if (length - i <= more) return false;
    if (text[i + 1] < low || text[i + 1] > high) return false;
    for (size_t k = 2; k <= more; ++k)
      if ((text[i + k] & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

namespace {

// Status codes a peer may put in a close frame: 1004 to 1006 and 1015 are
// reserved or only reported locally, 1016 to 2999 are unassigned.
bool SendableCloseCode(uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

bool KnownOpcode(uint8_t opcode) { return opcode <= 2 || (opcode >= 8 && opcode <= 10); }

}  // namespace

bool WsValidClosePayload(const uint8_t* payload, size_t length) {
  if (length == 0) return true;
  if (length == 1) return false;
  // The code is sent high byte first: 0x03, 0xE8 is 1000. The reason after it is checked in
  // Checked, not here.
  return SendableCloseCode(static_cast<uint16_t>(payload[0] << 8 | payload[1]));
}

void WsParser::Compact() {
  if (consumed_ == 0) return;
  // Source and destination may overlap, which memcpy does not allow.
  std::memmove(buffer_, buffer_ + consumed_, filled_ - consumed_);
  filled_ -= consumed_;
  consumed_ = 0;
}

uint8_t* WsParser::Space(size_t* room) {
  Compact();
  *room = sizeof buffer_ - filled_;
  return buffer_ + filled_;
}

void WsParser::Commit(size_t bytes) {
  // Clamped to the free space, so filled_ cannot pass the end of buffer_.
  filled_ += bytes < sizeof buffer_ - filled_ ? bytes : sizeof buffer_ - filled_;
}

size_t WsParser::Feed(const uint8_t* bytes, size_t length) {
  size_t room = 0;
  uint8_t* at = Space(&room);
  const size_t taken = length < room ? length : room;
  std::memcpy(at, bytes, taken);
  Commit(taken);
  return taken;
}

// Leaves consumed_ at 0 on needMore or an error, so the same header is parsed afresh on the next
// call.
WsParse WsParser::NextFrame(WsFrame* frame) {
  Compact();
  if (filled_ < 2) return WsParse::needMore;
  const uint8_t b0 = buffer_[0];
  const uint8_t b1 = buffer_[1];
  // No extension is negotiated, so reserved bits are an error; a client
  // must mask every frame.
  if ((b0 & 0x70) != 0 || (b1 & 0x80) == 0) return WsParse::protocolError;
  const uint8_t opcode = b0 & 0x0F;
  if (!KnownOpcode(opcode)) return WsParse::protocolError;
  const bool fin = (b0 & 0x80) != 0;
  const uint8_t short_length = b1 & 0x7F;
  const size_t extended = short_length == 126 ? 2 : short_length == 127 ? 8 : 0;
  if (filled_ < 2 + extended) return WsParse::needMore;
  const uint64_t length = WS_GetPayloadLength(buffer_);
  if (extended == 8 && (length >> 63) != 0) return WsParse::protocolError;
  if (opcode >= 8 && (length > 125 || !fin)) return WsParse::protocolError;
  // Tested before waiting for the payload: a longer frame might never fit in buffer_, and needMore
  // would then repeat without end.
  if (length > kWsMaxPayload) return WsParse::tooBig;
  const size_t header = 2 + extended + 4;
  const size_t total = header + static_cast<size_t>(length);
  if (filled_ < total) return WsParse::needMore;
  const uint8_t* mask = buffer_ + 2 + extended;
  uint8_t* payload = buffer_ + header;
  // Unmasks in place, with the four key bytes repeating: payload[5] uses mask[1].
  for (size_t i = 0; i < length; ++i) payload[i] ^= mask[i % 4];
  consumed_ = total;
  frame->fin = fin;
  frame->opcode = opcode;
  frame->payload = payload;
  frame->length = static_cast<size_t>(length);
  return WsParse::frame;
}

namespace {

// A whole message or control frame checked for what RFC 6455 lets through.
WsParse Checked(const WsFrame& f) {
  if (f.opcode == static_cast<uint8_t>(WsOpcode::close)) {
    if (!WsValidClosePayload(f.payload, f.length)) return WsParse::protocolError;
    if (f.length > 2 && !WsValidUtf8(f.payload + 2, f.length - 2)) return WsParse::invalidText;
  }
  if (f.opcode == static_cast<uint8_t>(WsOpcode::text) && !WsValidUtf8(f.payload, f.length))
    return WsParse::invalidText;
  return WsParse::frame;
}

}  // namespace

WsParse WsParser::Next(WsFrame* frame) {
  for (;;) {
    WsFrame f;
    const WsParse result = NextFrame(&f);
    if (result != WsParse::frame) return result;
    if (f.opcode >= 8) {  // control frames may come between fragments
      *frame = f;
      return Checked(f);
    }
    const bool continuation = f.opcode == static_cast<uint8_t>(WsOpcode::continuation);
    // A continuation needs an open message, and a new data frame needs that none is open.
    if (continuation != fragmented_) return WsParse::protocolError;
    if (!continuation && f.fin) {  // a whole message: no copy
      *frame = f;
      return Checked(f);
    }
    // messageLength_ never exceeds the limit, so the subtraction cannot wrap. With 1000 bytes
    // held, 200 more fit and 201 are refused.
    if (f.length > kWsMaxPayload - messageLength_) return WsParse::tooBig;
    if (f.length != 0) std::memcpy(message_ + messageLength_, f.payload, f.length);
    messageLength_ += f.length;
    if (!continuation) {
      fragmented_ = true;
      messageOpcode_ = f.opcode;
    }
    if (!f.fin) continue;
    fragmented_ = false;
    frame->fin = true;
    frame->opcode = messageOpcode_;
    frame->payload = message_;
    frame->length = messageLength_;
    messageLength_ = 0;
    // Text is checked only once joined, since a character may be split between two fragments.
    return Checked(*frame);
  }
}
