// Re-framing of the byte stream of a TCP connection: a read may hold several
// frames or part of one; each whole frame goes to the link layer alone.
#include <cstring>

#include "LinkLayer.h"

namespace {

void Drop(DNP3connectionContext* c, size_t count) {
  const size_t n = count < c->usStreamLength ? count : c->usStreamLength;
  std::memmove(c->ucStream, c->ucStream + n, c->usStreamLength - n);
  c->usStreamLength = static_cast<uint16_t>(c->usStreamLength - n);
}

// Octets of the frame at the start of the stream; 0 while it is incomplete,
// -1 when the start cannot be a frame.
int FrameAtStart(const DNP3connectionContext* c) {
  const uint8_t* s = c->ucStream;
  const int have = c->usStreamLength;
  if (have >= 1 && s[0] != kLinkStart1) return -1;
  if (have >= 2 && s[1] != kLinkStart2) return -1;
  if (have < kLinkHeaderLength) return 0;
  if (CheckBlockCRC(s, 8) != 0 || s[2] < 5) return -1;
  const int size = LinkFrameSize(s[2]);
  return have >= size ? size : 0;
}

}  // namespace

int DNP3ReceiveOctets(DNP3connectionContext* context, const uint8_t* data, size_t length, MessageBuffer* scratch) {
  if (context == nullptr || scratch == nullptr) return 0;
  int frames = 0;
  size_t taken = 0;
  while ((taken < length || context->usStreamLength > 0) && context->ucWriteFailed == 0 &&
         context->ucStopFraming == 0 && context->ucEndConnection == 0) {
    const size_t room = kDnp3StreamCapacity - context->usStreamLength;
    const size_t take = length - taken < room ? length - taken : room;
    std::memcpy(context->ucStream + context->usStreamLength, data + taken, take);
    context->usStreamLength = static_cast<uint16_t>(context->usStreamLength + take);
    taken += take;
    bool progress = false;
    for (;;) {
      const int size = FrameAtStart(context);
      if (size < 0) {
        Drop(context, 1);  // hunt for the next start octets
        progress = true;
        continue;
      }
      if (size == 0) break;
      InitDNP3Buffer(scratch);
      std::memcpy(scratch->ucData, context->ucStream, static_cast<size_t>(size));
      scratch->usLength = static_cast<uint16_t>(size);
      Drop(context, static_cast<size_t>(size));
      DNP3DataLinkLayer(context, scratch);
      ++frames;
      progress = true;
      if (context->ucWriteFailed != 0 || context->ucStopFraming != 0 || context->ucEndConnection != 0) break;
    }
    if (!progress && taken >= length) break;
  }
  return frames;
}
