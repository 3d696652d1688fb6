#include "WsFrame.h"

#include <cstring>

uint64_t WS_GetPayloadLength(const uint8_t* header) {
  const uint8_t short_length = header[1] & 0x7F;
  if (short_length < 126) return short_length;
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

void WsParser::Compact() {
  if (consumed_ == 0) return;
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

WsParse WsParser::NextFrame(WsFrame* frame) {
  Compact();
  if (filled_ < 2) return WsParse::needMore;
  const uint8_t b0 = buffer_[0];
  const uint8_t b1 = buffer_[1];
  // No extension is negotiated, so reserved bits are an error; a client
  // must mask every frame.
  if ((b0 & 0x70) != 0 || (b1 & 0x80) == 0) return WsParse::protocolError;
  const uint8_t opcode = b0 & 0x0F;
  const bool fin = (b0 & 0x80) != 0;
  const uint8_t short_length = b1 & 0x7F;
  const size_t extended = short_length == 126 ? 2 : short_length == 127 ? 8 : 0;
  if (filled_ < 2 + extended) return WsParse::needMore;
  const uint64_t length = WS_GetPayloadLength(buffer_);
  if (extended == 8 && (length >> 63) != 0) return WsParse::protocolError;
  if (opcode >= 8 && (length > 125 || !fin)) return WsParse::protocolError;
  if (length > kWsMaxPayload) return WsParse::tooBig;
  const size_t header = 2 + extended + 4;
  const size_t total = header + static_cast<size_t>(length);
  if (filled_ < total) return WsParse::needMore;
  const uint8_t* mask = buffer_ + 2 + extended;
  uint8_t* payload = buffer_ + header;
  for (size_t i = 0; i < length; ++i) payload[i] ^= mask[i % 4];
  consumed_ = total;
  frame->fin = fin;
  frame->opcode = opcode;
  frame->payload = payload;
  frame->length = static_cast<size_t>(length);
  return WsParse::frame;
}

WsParse WsParser::Next(WsFrame* frame) {
  for (;;) {
    WsFrame f;
    const WsParse result = NextFrame(&f);
    if (result != WsParse::frame) return result;
    if (f.opcode >= 8) {  // control frames may come between fragments
      *frame = f;
      return result;
    }
    const bool continuation = f.opcode == static_cast<uint8_t>(WsOpcode::continuation);
    if (continuation != fragmented_) return WsParse::protocolError;
    if (!continuation && f.fin) {  // a whole message: no copy
      *frame = f;
      return result;
    }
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
    return result;
  }
}
