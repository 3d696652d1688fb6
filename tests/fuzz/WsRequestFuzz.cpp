// Fuzz target: arbitrary WebSocket request messages (the envelope of a
// 60-byte request record) decoded and answered over a seeded store. The
// first byte chooses the virtual-string set-up; the rest is the message.
#include <cstddef>
#include <cstdint>

#include "WebFuzzStore.h"
#include "WebRequest.h"
#include "WsServer.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PrepareWebFuzzing();
  if (size < 1) return 0;
  Seed(data[0]);
  static uint8_t answer[kWsAnswerBytes + 1];
  answer[kWsAnswerBytes] = 0xA5;
  const int result = WS_DecodeReqProtocol(data + 1, size - 1, answer);
  Check(result == 0 || result == -1);
  Check(answer[kWsAnswerBytes] == 0xA5);
  if (result == 0) {
    Check(answer[0] == (kWebAnswerBytes >> 8) && answer[1] == (kWebAnswerBytes & 0xFF));
    Check(answer[2] == kWsProtocol);
  }
  return 0;
}
