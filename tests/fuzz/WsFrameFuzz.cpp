// Fuzz target: arbitrary bytes from a WebSocket client. The first byte sets
// the size of each read (1 to 256), so frames are cut at every place; the
// rest goes to the frame parser, and the same bytes to the handshake key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "WsFrame.h"
#include "WsHandshake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = static_cast<size_t>(data[0]) + 1;
  const uint8_t* bytes = data + 1;
  const size_t length = size - 1;

  char key[kWsAcceptKeyBytes];
  const auto* text = reinterpret_cast<const char*>(bytes);
  const size_t end = WsHandshakeEnd(text, length);
  if (end > length) abort();
  WS_ProcessKey(text, length, key);

  WsParser parser;
  size_t fed = 0;
  while (fed < length) {
    size_t room = 0;
    uint8_t* at = parser.Space(&room);
    if (room == 0) abort();  // a frame that fits is always waited for
    size_t n = length - fed < step ? length - fed : step;
    if (n > room) n = room;
    for (size_t i = 0; i < n; ++i) at[i] = bytes[fed + i];
    parser.Commit(n);
    fed += n;
    for (;;) {
      WsFrame frame;
      const WsParse result = parser.Next(&frame);
      if (result == WsParse::frame) {
        if (frame.length > kWsMaxPayload) abort();
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < frame.length; ++i) sum = sum + frame.payload[i];
        continue;
      }
      if (result != WsParse::needMore) return 0;  // the connection would close
      break;
    }
  }
  return 0;
}
