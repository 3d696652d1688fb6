// The WebSocket frame parser fed as a socket would feed it: whole, split,
// pipelined, and with the faults a client can make; and the handshake key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "WebTestSupport.h"
#include "WsFrame.h"
#include "WsHandshake.h"

namespace {

// A masked client frame.
std::vector<uint8_t> ClientFrame(uint8_t opcode, const std::vector<uint8_t>& payload, bool masked = true,
                                 uint8_t extraBits = 0) {
  // The buffer starts at the largest header size because WsFrameHeader picks the length form
  // itself and returns the bytes it used; the resize then cuts the unused tail.
  std::vector<uint8_t> f(kWsMaxHeader);
  const size_t head = WsFrameHeader(static_cast<WsOpcode>(opcode), payload.size(), f.data());
  f.resize(head);
  // Lets a caller set reserved bits next to FIN and the opcode: 0x82 with 0x40 goes out as 0xC2.
  f[0] |= extraBits;
  const uint8_t mask[4] = {0x37, 0xFA, 0x21, 0x3D};
  if (masked) {
    // The top bit of the second byte announces a mask. The four key bytes must follow the length
    // field directly, so they are appended before the payload.
    f[1] |= 0x80;
    f.insert(f.end(), mask, mask + 4);
  }
  for (size_t i = 0; i < payload.size(); ++i) f.push_back(masked ? payload[i] ^ mask[i % 4] : payload[i]);
  return f;
}

// A counting pattern makes a shifted or wrongly unmasked byte visible. It wraps at 256: with seed
// 9, the byte at index 247 is 0.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i);
  return v;
}

TEST(WsParser, TwoFramesInOneReadComeOutInOrder) {
  std::vector<uint8_t> wire = ClientFrame(2, Bytes(64, 1));
  const std::vector<uint8_t> second = ClientFrame(9, {'a', 'b', 'c'});
  wire.insert(wire.end(), second.begin(), second.end());
  WsParser p;
  // Feed returns how many bytes it took. Both frames, 70 and 9 bytes with header and mask, must go
  // in at once.
  ASSERT_EQ(p.Feed(wire.data(), wire.size()), wire.size());
  WsFrame f;
  ASSERT_EQ(p.Next(&f), WsParse::frame);
  EXPECT_EQ(f.opcode, 2);
  EXPECT_EQ(std::vector<uint8_t>(f.payload, f.payload + f.length), Bytes(64, 1));
  ASSERT_EQ(p.Next(&f), WsParse::frame);
  EXPECT_EQ(f.opcode, 9);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.payload), f.length), "abc");
  EXPECT_EQ(p.Next(&f), WsParse::needMore);
}

TEST(WsParser, AFrameArrivingByteByByteIsWaitedFor) {
  // The sizes sit on the edges of the format: 0 has only a header, 125 is the last one-byte
  // length, 126 the first with two extra length bytes, and 1200 the largest payload the parser
  // accepts.
  for (size_t size : {0u, 125u, 126u, 1200u}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> wire = ClientFrame(2, Bytes(size, 9));
    WsParser p;
    WsFrame f;
    // The loop stops one byte short of the end, so each proper prefix has to give needMore,
    // including those that end inside the length field or the mask. An empty frame is 6 bytes long
    // and gives five such prefixes.
    for (size_t i = 0; i + 1 < wire.size(); ++i) {
      p.Feed(&wire[i], 1);
      ASSERT_EQ(p.Next(&f), WsParse::needMore) << i;
    }
    p.Feed(&wire.back(), 1);
    ASSERT_EQ(p.Next(&f), WsParse::frame);
    EXPECT_EQ(std::vector<uint8_t>(f.payload, f.payload + f.length), Bytes(size, 9));
  }
}

TEST(WsParser, FiftyPipelinedRequestsThroughSmallReads) {
  std::vector<uint8_t> wire;
  for (int i = 0; i < 50; ++i) {
    const std::vector<uint8_t> f = ClientFrame(2, Bytes(64, static_cast<uint8_t>(i)));
    wire.insert(wire.end(), f.begin(), f.end());
  }
  WsParser p;
  size_t fed = 0;
  int seen = 0;
  WsFrame f;
  while (fed < wire.size()) {
    size_t room = 0;
    uint8_t* at = p.Space(&room);
    // A frame here takes 70 bytes, so the first 97-byte read holds one frame and 27 bytes of the
    // next. The parser has to keep that rest until later reads complete it.
    const size_t n = std::min<size_t>({room, 97, wire.size() - fed});  // reads end mid-frame
    std::memcpy(at, wire.data() + fed, n);
    p.Commit(n);
    fed += n;
    // Draining before the next Space call matters, as the outer loop only advances when there is
    // room to write.
    while (p.Next(&f) == WsParse::frame) {
      // The first payload byte is the frame's own number, so a lost, repeated or swapped frame
      // shows up here.
      EXPECT_EQ(f.payload[0], static_cast<uint8_t>(seen));
      ++seen;
    }
  }
  EXPECT_EQ(seen, 50);
}

TEST(WsParser, ProtocolFaultsAreRecognisedFromTheHeader) {
  struct Case {
    const char* name;
    std::vector<uint8_t> wire;
    WsParse expected;
  } cases[] = {
      {"unmasked", ClientFrame(2, Bytes(10, 0), false), WsParse::protocolError},
      {"reserved bit 1", ClientFrame(2, Bytes(10, 0), true, 0x40), WsParse::protocolError},
      {"reserved bit 3", ClientFrame(2, Bytes(10, 0), true, 0x10), WsParse::protocolError},
      {"long ping", ClientFrame(9, Bytes(126, 0)), WsParse::protocolError},
      {"oversize", ClientFrame(2, Bytes(1201, 0)), WsParse::tooBig},
      {"64-bit length", ClientFrame(2, Bytes(70000, 0)), WsParse::tooBig},
      {"empty ping", ClientFrame(9, {}), WsParse::frame},
      {"empty close", ClientFrame(8, {}), WsParse::frame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WsParser p;
    // The count Feed returns is not checked, because the verdict rests on the header: the
    // 70000-byte frame must be refused whether or not all of it was taken.
    p.Feed(c.wire.data(), c.wire.size());
    WsFrame f;
    EXPECT_EQ(p.Next(&f), c.expected);
  }
}

// A client frame with FIN cleared when `fin` is false.
std::vector<uint8_t> Fragment(uint8_t opcode, const std::vector<uint8_t>& payload, bool fin) {
  std::vector<uint8_t> f = ClientFrame(opcode, payload);
  // FIN is the top bit of the first byte, so 0x82 becomes 0x02. The opcode, mask and payload stay
  // as ClientFrame built them.
  if (!fin) f[0] &= 0x7F;
  return f;
}

// Feeds `wire` in reads of `step` bytes; every frame that comes out, as
// opcode and payload, and the result that ended the feeding.
struct Parsed {
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> frames;
  WsParse last = WsParse::needMore;
};
Parsed ParseAll(const std::vector<uint8_t>& wire, size_t step) {
  Parsed out;
  WsParser p;
  for (size_t fed = 0; fed < wire.size();) {
    size_t room = 0;
    uint8_t* at = p.Space(&room);
    const size_t n = std::min({room, step, wire.size() - fed});
    std::memcpy(at, wire.data() + fed, n);
    p.Commit(n);
    fed += n;
    WsFrame f;
    // The assignment inside the condition keeps the result that ended the draining, so `last`
    // holds needMore or a fault once the loop is left.
    while ((out.last = p.Next(&f)) == WsParse::frame) {
      // Fragments are joined inside the parser, so even a message sent in pieces must come out
      // with FIN set.
      EXPECT_TRUE(f.fin);
      out.frames.emplace_back(f.opcode, std::vector<uint8_t>(f.payload, f.payload + f.length));
    }
    // After a fault nothing more is fed; only needMore leads to another read.
    if (out.last != WsParse::needMore) break;
  }
  return out;
}

TEST(WsParser, FragmentedMessageComesOutWholeWithControlFramesBetween) {
  const std::vector<uint8_t> message = Bytes(64, 40);
  // The 64 bytes travel as 3, 37, 24 and 0 bytes. The message is complete only with the empty last
  // fragment, so both pings come out ahead of it although they were sent after its start.
  const std::vector<uint8_t> wire =
      Joined({Fragment(2, {message.begin(), message.begin() + 3}, false), ClientFrame(9, {'p'}),
              Fragment(0, {message.begin() + 3, message.begin() + 40}, false), ClientFrame(9, {}),
              Fragment(0, {message.begin() + 40, message.end()}, false), Fragment(0, {}, true),
              ClientFrame(2, Bytes(5, 7))});
  // One byte at a time cuts at each possible place, 7 cuts inside headers and payloads, and 1214
  // exceeds the 112 bytes of the whole wire.
  for (size_t step : {1u, 7u, 1214u}) {
    SCOPED_TRACE(step);
    const Parsed parsed = ParseAll(wire, step);
    EXPECT_EQ(parsed.last, WsParse::needMore);
    ASSERT_EQ(parsed.frames.size(), 4u);
    EXPECT_EQ(parsed.frames[0], std::make_pair(uint8_t{9}, std::vector<uint8_t>{'p'}));
    EXPECT_EQ(parsed.frames[1], std::make_pair(uint8_t{9}, std::vector<uint8_t>{}));
    // The joined message carries opcode 2 from its first fragment, not the 0 of the continuations.
    EXPECT_EQ(parsed.frames[2], std::make_pair(uint8_t{2}, message));
    EXPECT_EQ(parsed.frames[3], std::make_pair(uint8_t{2}, Bytes(5, 7)));
  }
}

TEST(WsParser, FragmentedMessagesKeepTheSizeLimitAndTheOrder) {
  struct Case {
    const char* name;
    std::vector<uint8_t> wire;
    // The limit applies to the joined size: 600 + 600 = 1200 passes, 600 + 601 is too big. Three
    // pieces of 400 and one of 1 are refused as well, although the message never ended.
    size_t frames;  // that come out before `last`
    WsParse last;
  } cases[] = {
      {"largest message in fragments",
       Joined({Fragment(1, std::vector<uint8_t>(600, 'a'), false), Fragment(0, std::vector<uint8_t>(600, 'b'), true)}),
       1, WsParse::needMore},
      {"one byte too many", Joined({Fragment(2, Bytes(600, 0), false), Fragment(0, Bytes(601, 0), true)}), 0,
       WsParse::tooBig},
      {"too many in small pieces",
       Joined({Fragment(2, Bytes(400, 0), false), Fragment(0, Bytes(400, 0), false),
               Fragment(0, Bytes(400, 0), false), Fragment(0, Bytes(1, 0), false)}),
       0, WsParse::tooBig},
      {"continuation without a start", Fragment(0, Bytes(10, 0), true), 0, WsParse::protocolError},
      {"continuation after a whole message", Joined({ClientFrame(2, Bytes(4, 0)), Fragment(0, Bytes(4, 0), true)}),
       1, WsParse::protocolError},
      {"new message inside a fragmented one",
       Joined({Fragment(2, Bytes(10, 0), false), ClientFrame(2, Bytes(10, 0))}), 0, WsParse::protocolError},
      {"new fragmented message inside one",
       Joined({Fragment(1, Bytes(10, 0), false), Fragment(2, Bytes(10, 0), false)}), 0, WsParse::protocolError},
      {"fragmented ping", Fragment(9, Bytes(10, 0), false), 0, WsParse::protocolError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = ParseAll(c.wire, 1214);
    EXPECT_EQ(parsed.frames.size(), c.frames);
    EXPECT_EQ(parsed.last, c.last);
  }
}

TEST(WsFrameHeader, UsesTheShortestLengthForm) {
  struct Case {
    // Up to 125 the length is the second byte itself. The code 126 announces two big-endian bytes,
    // so 504 becomes 0x01 0xF8, and 127 announces eight.
    uint64_t length;
    std::vector<uint8_t> header;
  } cases[] = {
      {0, {0x82, 0}},
      {125, {0x82, 125}},
      {126, {0x82, 126, 0, 126}},
      {504, {0x82, 0x7E, 0x01, 0xF8}},
      {65536, {0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    uint8_t header[kWsMaxHeader];
    const size_t n = WsFrameHeader(WsOpcode::binary, c.length, header);
    EXPECT_EQ(std::vector<uint8_t>(header, header + n), c.header) << c.length;
    // Reading the length back from the same header checks writer and reader against each other.
    EXPECT_EQ(WS_GetPayloadLength(header), c.length);
  }
}

TEST(WsHandshake, AcceptKeyOfTheRfcSample) {
  // The same key in three spellings: usual, lower case without a blank after the colon, and upper
  // case with blanks around the colon and at the end. All must give the same accept value.
  const std::string requests[] = {
      "GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
      "GET / HTTP/1.1\r\nsec-websocket-key:dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
      "GET / HTTP/1.1\r\nSEC-WEBSOCKET-KEY :  dGhlIHNhbXBsZSBub25jZQ==  \r\n\r\n",
  };
  for (const std::string& r : requests) {
    char key[kWsAcceptKeyBytes];
    ASSERT_EQ(WS_ProcessKey(r.data(), r.size(), key), 0) << r;
    EXPECT_STREQ(key, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  }
  // A field whose name merely ends in the wanted name must not be taken for it.
  const std::string none = "GET / HTTP/1.1\r\nX-Sec-WebSocket-Key: abc\r\n\r\n";
  char key[kWsAcceptKeyBytes];
  EXPECT_EQ(WS_ProcessKey(none.data(), none.size(), key), -1);
}

TEST(WsHandshake, EndIsTheBlankLineAndFramesMayFollow) {
  const std::string r = "GET / HTTP/1.1\r\nHost: x\r\n\r\n\x82\x80";
  // The result is the offset just past the blank line, so the two frame bytes behind it are left
  // for the parser. The first 20 bytes end within "Host", and 0 stands for a header that is not
  // complete yet.
  EXPECT_EQ(WsHandshakeEnd(r.data(), r.size()), r.size() - 2);
  EXPECT_EQ(WsHandshakeEnd(r.data(), 20), 0u);
}

}  // namespace
