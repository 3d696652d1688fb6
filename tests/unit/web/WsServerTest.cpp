// The WebSocket service over loopback: a raw client that controls every byte
// of the wire, and Python's websockets as an independent peer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CommandOutput.h"
#include "Console.h"
#include "LogQueueLines.h"
#include "WebTestSupport.h"
#include "WsFrame.h"
#include "WebServer.h"
#include "WsHandshake.h"
#include "WsServer.h"

namespace {

// Service, raw client, Python client and browser page all take the port from here.
constexpr uint16_t kTestPort = 18081;

// Runs the service on threads of the test process, so a test can compare what arrives on the wire
// directly with the objects in the store. Tests that only call the decoder leave the server
// unstarted.
class WsService : public WebStoreTest {
 protected:
  void StartServer(WsOptions options = {}) {
    options.port = kTestPort;
    // A failed assertion returns from this helper with started_ still false, which keeps TearDown
    // from joining a thread that was never created.
    ASSERT_TRUE(StartWebSocketServer(options, &accepting_));
    started_ = true;
  }
  void TearDown() override {
    if (started_) {
      // The order matters: the request makes the accepting thread end, the join makes sure of it,
      // and the wait lets the remaining connections finish before the base class tears down. The
      // atomic access is needed because server threads read the word at the same time.
      std::atomic_ref<uint32_t>(ptrCommonVolatileMemory->gn5WebShutdownRequest).store(kShutdownRequest);
      pthread_join(accepting_, nullptr);
      while (WsLiveConnections() != 0) usleep(1000);
    }
    WebStoreTest::TearDown();
  }

  static int Connect() { return ConnectLoopback(kTestPort); }
  static std::string Upgrade() {
    // Lower-case field names must be accepted too. The key is the sample from RFC 6455, so the
    // accept value in the answer is known beforehand.
    return "GET / HTTP/1.1\r\nHost: [::1]\r\nupgrade: websocket\r\nconnection: Upgrade\r\n"
           "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nsec-websocket-version: 13\r\n\r\n";
  }
  static std::vector<uint8_t> Masked(uint8_t first, const std::vector<uint8_t>& payload, bool mask = true) {
    std::vector<uint8_t> f(kWsMaxHeader);
    // WsFrameHeader serves only for the length field. The caller's `first` then replaces the whole
    // first byte, which allows any mix of FIN, reserved bits and opcode: 0x02 opens a fragmented
    // message, 0x80 ends one.
    const size_t n = WsFrameHeader(WsOpcode::binary, payload.size(), f.data());
    f.resize(n);
    f[0] = first;
    if (mask) {
      f[1] |= 0x80;
      for (uint8_t m : {1, 2, 3, 4}) f.push_back(m);
    }
    // The key bytes are 1, 2, 3, 4, so `1 + i % 4` is the key byte for position i.
    for (size_t i = 0; i < payload.size(); ++i) f.push_back(mask ? payload[i] ^ (1 + i % 4) : payload[i]);
    return f;
  }
  static std::vector<uint8_t> Request(uint16_t target, uint8_t jar, uint8_t protocol = 1) {
    // A 4-byte envelope, holding the length 60 high byte first and the protocol, is followed by a
    // 60-byte record of zeros. The target goes into the record low byte first: 258 would be stored
    // as 2, 1. Mind the two byte orders when changing fields.
    std::vector<uint8_t> m = {0, 60, protocol, 0};
    m.resize(64);
    m[4] = static_cast<uint8_t>(target);
    m[5] = static_cast<uint8_t>(target >> 8);
    m[6] = jar;
    return m;
  }
  static void Send(int fd, const std::string& s) { ASSERT_EQ(send(fd, s.data(), s.size(), 0), (ssize_t)s.size()); }
  static void Send(int fd, const std::vector<uint8_t>& s) {
    ASSERT_EQ(send(fd, s.data(), s.size(), 0), (ssize_t)s.size());
  }
  static std::string ReadHandshake(int fd) {
    // Reading one byte at a time stops exactly after the blank line, so frames sent right behind
    // the handshake stay in the socket for ReadFrame. If the server closes early, the text
    // received so far is returned.
    std::string text;
    char c;
    while (text.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) text += c;
    return text;
  }
  static void ReadExactly(int fd, uint8_t* to, size_t n) {
    // TCP may deliver a frame in several pieces, hence the loop. With n = 0 it never calls recv,
    // so an empty payload does not block.
    size_t got = 0;
    while (got < n) {
      const ssize_t r = recv(fd, to + got, n - got, 0);
      ASSERT_GT(r, 0) << "short read";
      got += static_cast<size_t>(r);
    }
  }
  struct Frame {
    uint8_t first = 0;
    std::vector<uint8_t> payload;
  };
  static Frame ReadFrame(int fd) {
    Frame f;
    uint8_t head[10];
    ReadExactly(fd, head, 2);
    // The first two bytes tell how much of the header is still to come: a 504-byte payload has the
    // code 126 and two more bytes. No mask is read, since server frames carry none.
    size_t extended = (head[1] & 0x7F) == 126 ? 2 : (head[1] & 0x7F) == 127 ? 8 : 0;
    ReadExactly(fd, head + 2, extended);
    f.first = head[0];
    f.payload.resize(WS_GetPayloadLength(head));
    ReadExactly(fd, f.payload.data(), f.payload.size());
    return f;
  }
  static bool PeerClosed(int fd) {
    uint8_t b;
    // recv returns 0 only after an orderly close by the server. The call waits for that; a stray
    // data byte or an error gives false.
    return recv(fd, &b, 1, 0) == 0;
  }

  // Fills both sides' buffers with answers the client never reads; true when
  // the client's own sends stopped going out (the server is stuck in a send)
  // or the server ended the connection.
  static bool StopReading(int fd) {
    const std::vector<uint8_t> request = Masked(0x82, Request(1, 1));
    int blocked = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (blocked < 50 && std::chrono::steady_clock::now() < until) {
      // MSG_DONTWAIT turns a full send buffer into EAGAIN instead of a wait, and MSG_NOSIGNAL
      // turns a closed connection into an error instead of a SIGPIPE that would end the test
      // program.
      if (send(fd, request.data(), request.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        if (errno != EAGAIN) return true;  // the server ended the connection
        ++blocked;
        usleep(10 * 1000);
      }
    }
    // Fifty refused sends, 10 ms apart, make about half a second without room. If the ten seconds
    // run out before that, the result is false.
    return blocked >= 50;
  }

  pthread_t accepting_{};
  // Tells whether accepting_ holds a thread that TearDown still has to join.
  bool started_ = false;
};

// The envelope's stated length, not the message's own, decides what runs:
// 60 or more the settings writer and the answer, above 2 the answer alone.
TEST_F(WsService, EnvelopeLengthDecidesWhatRuns) {
  struct Case {
    uint16_t stated;
    uint8_t protocol;
    int result;
    bool writes, answers;
  } cases[] = {
      {60, 1, 0, true, true},    {61, 1, 0, true, true},     {59, 1, 0, false, true},
      {3, 1, 0, false, true},    {2, 1, 0, false, false},    {60, 2, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stated << " protocol " << int(c.protocol));
    // The name is set back for each case, or a write by an earlier case would pass for one by this
    // case.
    std::snprintf(String(1).vtlBatStringName, sizeof String(1).vtlBatStringName, "%s", "Before");
    const std::vector<uint8_t> record = Record({.object = 6, .op = 7, .target = 1, .text = "After"});
    // The stated length is set independently of the bytes that follow, so the same record runs
    // with 2, 3, 59, 60 and 61.
    std::vector<uint8_t> message = {static_cast<uint8_t>(c.stated >> 8), static_cast<uint8_t>(c.stated), c.protocol, 0};
    message.insert(message.end(), record.begin(), record.end());
    message[4] = 1;  // read target: string 1
    // The 0xEE filling shows bytes the decoder left alone: when no answer is due, the echo and the
    // marker must still read 0, so they have to be cleared.
    std::vector<uint8_t> answer(kWsAnswerBytes, 0xEE);
    ASSERT_EQ(WS_DecodeReqProtocol(message.data(), message.size(), answer.data()), c.result);
    EXPECT_STREQ(String(1).vtlBatStringName, c.writes ? "After" : "Before");
    // With protocol 2 the decoder returns -1, and the content of the answer is not looked at.
    if (c.result != 0) continue;
    // The answer has an envelope of its own: 0x01F4 is 500, high byte first, then protocol 1.
    EXPECT_EQ(std::vector<uint8_t>(answer.begin(), answer.begin() + 4), (std::vector<uint8_t>{1, 0xF4, 1, 0}));
    EXPECT_EQ(answer[4], c.answers ? 1 : 0) << "echo of the read target";
    // The settings writer leaves 100 at offset 49 behind the envelope, so the marker separates a
    // request that wrote from one that only read.
    EXPECT_EQ(answer[4 + 49], c.writes ? 100 : 0) << "handled marker";
  }
}

TEST_F(WsService, HandshakeFollowedByFramesInTheSameWrite) {
  StartServer();
  const int fd = Connect();
  // Handshake and two requests leave in one send, so the server may read frame bytes together with
  // the header and must hand them on to the frame parser.
  std::string wire = Upgrade();
  for (uint8_t jar : {1, 2}) {
    const std::vector<uint8_t> f = Masked(0x82, Request(1, jar));
    wire.append(f.begin(), f.end());
  }
  Send(fd, wire);
  EXPECT_NE(ReadHandshake(fd).find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
  for (uint8_t jar : {1, 2}) {
    const Frame a = ReadFrame(fd);
    EXPECT_EQ(a.first, 0x82);
    ASSERT_EQ(a.payload.size(), kWsAnswerBytes);
    EXPECT_EQ(std::vector<uint8_t>(a.payload.begin(), a.payload.begin() + 4), (std::vector<uint8_t>{1, 0xF4, 1, 0}));
    // The echoed jar number proves that the answers come in the order of the requests.
    EXPECT_EQ(a.payload[6], jar);
    // The jar follows 50 bytes after the envelope and is compared with the store object itself,
    // byte for byte.
    EXPECT_EQ(0, std::memcmp(&a.payload[4 + 50], &Jar(1, jar), sizeof(VtlBatJarDefinations)));
  }
  close(fd);
}

TEST_F(WsService, ControlFramesAndProtocolFaults) {
  StartServer();
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    // A close reply carries its status high byte first: 0x03EA is 1002 for a protocol error,
    // 0x03EF is 1007 for bad text, and 0x03F1 is 1009 for a message too big. The fragments of 700
    // and 501 bytes make 1201, one over the limit.
    uint8_t reply;                 // first byte of the reply frame
    // A valid close is echoed with its code and reason. The accepted codes are tried at their
    // edges: 2999 and 5000 are refused, 3000 and 4999 echoed.
    std::vector<uint8_t> payload;  // of the reply
    bool closes;
  } cases[] = {
      {"empty ping", Masked(0x89, {}), 0x8A, {}, false},
      {"ping", Masked(0x89, {'a', 'b', 'c'}), 0x8A, {'a', 'b', 'c'}, false},
      {"close 1000", Masked(0x88, {0x03, 0xE8}), 0x88, {0x03, 0xE8}, true},
      {"empty close", Masked(0x88, {}), 0x88, {}, true},
      {"unmasked", Masked(0x82, Request(1, 1), false), 0x88, {0x03, 0xEA}, true},
      {"reserved bit", Masked(0xC2, Request(1, 1)), 0x88, {0x03, 0xEA}, true},
      {"oversize", Masked(0x82, std::vector<uint8_t>(1300)), 0x88, {0x03, 0xF1}, true},
      {"oversize in fragments",
       Joined({Masked(0x02, std::vector<uint8_t>(700)), Masked(0x80, std::vector<uint8_t>(501))}), 0x88, {0x03, 0xF1},
       true},
      {"continuation without a start", Masked(0x80, Request(1, 1)), 0x88, {0x03, 0xEA}, true},
      {"new message inside a fragmented one", Joined({Masked(0x02, {0, 60}), Masked(0x82, Request(1, 1))}), 0x88,
       {0x03, 0xEA}, true},
      // RFC 6455: unknown opcodes and close payloads no endpoint may send
      // fail the connection with 1002, text that is not UTF-8 with 1007.
      {"opcode 3", Masked(0x83, {1}), 0x88, {0x03, 0xEA}, true},
      {"opcode 7", Masked(0x87, {}), 0x88, {0x03, 0xEA}, true},
      {"opcode 11", Masked(0x8B, {}), 0x88, {0x03, 0xEA}, true},
      {"opcode 15", Masked(0x8F, {1, 2}), 0x88, {0x03, 0xEA}, true},
      {"close of one byte", Masked(0x88, {0x03}), 0x88, {0x03, 0xEA}, true},
      {"close 999", Masked(0x88, {0x03, 0xE7}), 0x88, {0x03, 0xEA}, true},
      {"close 0", Masked(0x88, {0x00, 0x00}), 0x88, {0x03, 0xEA}, true},
      {"close 1004", Masked(0x88, {0x03, 0xEC}), 0x88, {0x03, 0xEA}, true},
      {"close 1005", Masked(0x88, {0x03, 0xED}), 0x88, {0x03, 0xEA}, true},
      {"close 1006", Masked(0x88, {0x03, 0xEE}), 0x88, {0x03, 0xEA}, true},
      {"close 1015", Masked(0x88, {0x03, 0xF7}), 0x88, {0x03, 0xEA}, true},
      {"close 2999", Masked(0x88, {0x0B, 0xB7}), 0x88, {0x03, 0xEA}, true},
      {"close 5000", Masked(0x88, {0x13, 0x88}), 0x88, {0x03, 0xEA}, true},
      {"close 1001 with a reason", Masked(0x88, {0x03, 0xE9, 'b', 'y', 'e'}), 0x88, {0x03, 0xE9, 'b', 'y', 'e'}, true},
      {"close 1014", Masked(0x88, {0x03, 0xF6}), 0x88, {0x03, 0xF6}, true},
      {"close 3000", Masked(0x88, {0x0B, 0xB8}), 0x88, {0x0B, 0xB8}, true},
      {"close 4999", Masked(0x88, {0x13, 0x87}), 0x88, {0x13, 0x87}, true},
      {"close reason not UTF-8", Masked(0x88, {0x03, 0xE8, 0xC3, 0x28}), 0x88, {0x03, 0xEF}, true},
      {"text not UTF-8", Masked(0x81, {'a', 0xFF}), 0x88, {0x03, 0xEF}, true},
      {"text with a surrogate", Masked(0x81, {0xED, 0xA0, 0x80}), 0x88, {0x03, 0xEF}, true},
      {"text overlong", Masked(0x81, {0xC0, 0xAF}), 0x88, {0x03, 0xEF}, true},
      {"text cut inside a character", Masked(0x81, {'x', 0xE2, 0x82}), 0x88, {0x03, 0xEF}, true},
      {"text past U+10FFFF", Masked(0x81, {0xF4, 0x90, 0x80, 0x80}), 0x88, {0x03, 0xEF}, true},
  };
  // Each case needs its own connection, because most of them end it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = Connect();
    Send(fd, Upgrade());
    ReadHandshake(fd);
    Send(fd, c.frame);
    const Frame r = ReadFrame(fd);
    EXPECT_EQ(r.first, c.reply);
    EXPECT_EQ(r.payload, c.payload);
    // After a close frame the server must also shut the socket; after a pong the connection stays
    // open and the test closes it.
    if (c.closes) {
      EXPECT_TRUE(PeerClosed(fd));
    }
    close(fd);
  }
}

TEST_F(WsService, ValidUtf8TextGetsTheTestText) {
  StartServer();
  const int fd = Connect();
  Send(fd, Upgrade());
  ReadHandshake(fd);
  // "Grüße €𝄞": two-, three- and four-byte characters.
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\xF0\x9D\x84\x9E";
  Send(fd, Masked(0x81, std::vector<uint8_t>(text.begin(), text.end())));
  const Frame r = ReadFrame(fd);
  EXPECT_EQ(r.first, 0x81);
  // Only the first 16 characters are compared; the rest of the test text is left open.
  EXPECT_EQ(std::string(r.payload.begin(), r.payload.begin() + 16), "Test Message 1, ");
  close(fd);
}

TEST_F(WsService, UpgradeRequestsThatAreNotWebSocketVersion13AreRefused) {
  StartServer();
  // These fields are shared by most cases. Upgrade and the version are left out, so that a case
  // can omit or alter them alone.
  const std::string rest = "Host: [::1]\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  struct Case {
    const char* name;
    std::string request;
    const char* status;  // the answer's first line
  } cases[] = {
      {"POST", "POST / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n" + rest + "\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"no Upgrade", "GET / HTTP/1.1\r\nSec-WebSocket-Version: 13\r\n" + rest + "\r\n", "HTTP/1.1 400 Bad Request"},
      {"Upgrade to another protocol", "GET / HTTP/1.1\r\nUpgrade: h2c\r\nSec-WebSocket-Version: 13\r\n" + rest + "\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"version 8", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 8\r\n" + rest + "\r\n",
       "HTTP/1.1 426 Upgrade Required"},
      {"no version", "GET / HTTP/1.1\r\nUpgrade: websocket\r\n" + rest + "\r\n", "HTTP/1.1 426 Upgrade Required"},
      {"any case, among other tokens",
       "GET /ws HTTP/1.1\r\nupgrade: foo, WebSocket\r\nsec-websocket-version:13\r\n" + rest + "\r\n",
       "HTTP/1.1 101 Switching Protocols"},
      {"no key", "GET / HTTP/1.1\r\nHost: [::1]\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Version: 13\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"empty key", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key:  \r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"header larger than the handshake buffer",
       "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nCookie: " +
           std::string(kWsHandshakeMax, 'c') + "\r\n" + rest + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = Connect();
    Send(fd, c.request);
    const std::string answer = ReadHandshake(fd);
    // rfind with position 0 matches only at the very start, so the status has to be the beginning
    // of the answer.
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer;
    if (std::string(c.status).find("426") != std::string::npos) {
      // A 426 must name the version the server does speak, so that the client can try again with
      // it.
      EXPECT_NE(answer.find("\r\nSec-WebSocket-Version: 13\r\n"), std::string::npos) << answer;
    }
    if (std::string(c.status).find("101") == std::string::npos) {
      // A refusal ends the connection. Only after a 101 does the server keep it open, so waiting
      // for a close would block there.
      EXPECT_TRUE(PeerClosed(fd));
    }
    close(fd);
  }
}

// Bytes that trickle in do not extend the time a handshake may take.
TEST_F(WsService, AHandshakeMustFinishInItsTimeFromTheAccept) {
  // The limit is 600 ms while a byte arrives about every 100 ms. If each byte restarted the time,
  // the handshake would never run out.
  StartServer({.handshakeMs = 600});
  const int fd = Connect();
  const std::string partial = "GET / HTTP/1.1\r\nHost: [::1]\r\n";
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  for (size_t i = 0; i < 40 && !closed; ++i) {
    // The text holds no blank line, even when it is repeated from the start, so the header never
    // becomes complete. A failed send also counts as closed.
    closed = send(fd, &partial[i % partial.size()], 1, MSG_NOSIGNAL) != 1;
    usleep(100 * 1000);
    // Polling without a wait keeps PeerClosed from blocking while the server is still silent.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) == 1) closed = PeerClosed(fd);
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_TRUE(closed);
  // The lower bound shows that the server did not drop the client at once. It lies under 600
  // because the clock here starts only after the connection is made.
  EXPECT_GE(took.count(), 500);
  EXPECT_LT(took.count(), 2500);  // without the deadline: 4 s and more
  close(fd);
}

// Sixteen clients that never finish their handshake hold every slot for ten
// seconds at most: a page that retries is served within eleven.
TEST_F(WsService, TricklingHandshakesHoldTheSlotsForTenSecondsAtMost) {
  StartServer();
  std::vector<int> tricklers;
  for (int i = 0; i < 16; ++i) tricklers.push_back(Connect());
  // A successful connect only means that the system has queued the connection. The live count
  // tells when the server has taken all sixteen, for which up to two seconds are allowed.
  for (int i = 0; i < 200 && WsLiveConnections() != 16; ++i) usleep(10000);
  ASSERT_EQ(WsLiveConnections(), 16u);
  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      // The server closes these sockets during the test, so a send may fail; it must neither raise
      // a signal nor block.
      for (int fd : tricklers) [[maybe_unused]] ssize_t n = send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      usleep(200 * 1000);
    }
  });
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() - start < std::chrono::seconds(12)) {
    const int fd = Connect();
    Send(fd, Upgrade());
    // Only a 101 counts as served. Any other answer closes the attempt, and the next follows after
    // 250 ms.
    answered = ReadHandshake(fd).rfind("HTTP/1.1 101", 0) == 0;
    close(fd);
    if (!answered) usleep(250 * 1000);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  // The thread has to be stopped and joined before the sockets are closed, or it could send on a
  // descriptor number that has been given out again.
  done = true;
  trickle.join();
  for (int fd : tricklers) close(fd);
  EXPECT_TRUE(answered);
  EXPECT_LT(took, std::chrono::seconds(11));
}

TEST_F(WsService, AClientThatStopsReadingLosesItsConnection) {
  StartServer({.sendTimeoutMs = 300});
  const int fd = Connect();
  Send(fd, Upgrade());
  ReadHandshake(fd);
  ASSERT_TRUE(StopReading(fd));
  // Up to three seconds are allowed for a send timeout of 300 ms, and the loop ends as soon as the
  // connection is gone.
  for (int i = 0; i < 300 && WsLiveConnections() != 0; ++i) usleep(10000);
  EXPECT_EQ(WsLiveConnections(), 0u);
  close(fd);
}

TEST_F(WsService, TheStopEndsAConnectionStuckInASend) {
  // With a send timeout of a minute, only the stop itself can end the connection within the two
  // seconds checked below.
  StartServer({.sendTimeoutMs = 60 * 1000});
  const int fd = Connect();
  Send(fd, Upgrade());
  ReadHandshake(fd);
  ASSERT_TRUE(StopReading(fd));
  // StopReading also returns true when the server hung up. This makes sure that the connection is
  // still there to be stopped.
  ASSERT_EQ(WsLiveConnections(), 1u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(StopWebSocketServers(&accepting_, 1));
  // The accepting thread has already been handled by the stop; joining it again in TearDown would
  // be undefined.
  started_ = false;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(WsLiveConnections(), 0u);
  close(fd);
}

TEST_F(WsService, FragmentedRequestIsAnsweredOnceWhole) {
  StartServer();
  const int fd = Connect();
  Send(fd, Upgrade());
  ReadHandshake(fd);
  const std::vector<uint8_t> request = Request(1, 2);
  // Envelope head, a ping, the record in two pieces, an empty last fragment.
  Send(fd, Joined({Masked(0x02, {request.begin(), request.begin() + 4}), Masked(0x89, {'x'}),
                   Masked(0x00, {request.begin() + 4, request.begin() + 30}),
                   Masked(0x00, {request.begin() + 30, request.end()}), Masked(0x80, {}),
                   Masked(0x82, Request(1, 3))}));
  // The ping arrives while the message is still incomplete, so its pong has to come before the
  // answer.
  const Frame pong = ReadFrame(fd);
  EXPECT_EQ(pong.first, 0x8A);
  EXPECT_EQ(pong.payload, (std::vector<uint8_t>{'x'}));
  // The second request names jar 3. If the fragments of the first were answered separately, the
  // next frame would not carry that number.
  for (uint8_t jar : {2, 3}) {
    const Frame a = ReadFrame(fd);
    EXPECT_EQ(a.first, 0x82);
    ASSERT_EQ(a.payload.size(), kWsAnswerBytes);
    EXPECT_EQ(a.payload[6], jar);
    EXPECT_EQ(0, std::memcmp(&a.payload[4 + 50], &Jar(1, jar), sizeof(VtlBatJarDefinations)));
  }
  close(fd);
}

TEST_F(WsService, WrongProtocolGetsNoAnswerAndTheConnectionGoesOn) {
  StartServer();
  const int fd = Connect();
  Send(fd, Upgrade());
  ReadHandshake(fd);
  Send(fd, Masked(0x82, Request(1, 1, 2)));
  Send(fd, Masked(0x82, Request(1, 3)));
  const Frame a = ReadFrame(fd);
  // The first frame to arrive already belongs to the second request, which shows that the one with
  // protocol 2 got no answer.
  EXPECT_EQ(a.payload[6], 3);
  close(fd);
}

// A client that sends junk without end must not fill the error log, which
// every program shares: the first is reported, then each tenfold.
TEST_F(WsService, JunkMessagesAreReportedOnceThenEachTenfold) {
  StartServer();
  // The counter and the error queue may hold entries from earlier tests, and both must be empty
  // for the exact comparison below.
  InvalidProtocolMessages().Reset();
  TakeQueueLines(kErrorQueueKey);
  const int fd = Connect();
  Send(fd, Upgrade());
  ReadHandshake(fd);
  std::vector<uint8_t> junk;
  for (int k = 0; k < 100; ++k) {
    // The protocol byte runs from 2 to 101 and so never reaches the valid 1.
    const std::vector<uint8_t> frame = Masked(0x82, Request(1, 1, static_cast<uint8_t>(2 + k % 200)));
    junk.insert(junk.end(), frame.begin(), frame.end());
  }
  Send(fd, junk);
  Send(fd, Masked(0x82, Request(1, 3)));
  // Messages on one connection are handled in order, so once this answer is here all hundred junk
  // messages have been counted and reported. Taking the lines earlier could miss some.
  EXPECT_EQ(ReadFrame(fd).payload[6], 3) << "the connection goes on";
  close(fd);
  const std::string line = "ERROR - WebSocket Message Failed! Invalid Protocol";
  const std::string end = ", WS_DecodeReqProtocol(), No Error Number";
  // Of 100 messages the 1st, 10th and 100th are reported, and only the later two lines carry a
  // count.
  EXPECT_EQ(TakeQueueLines(kErrorQueueKey), (std::vector<std::string>{line + end, line + " (10 such so far)" + end,
                                                                      line + " (100 such so far)" + end}));
  EXPECT_EQ(InvalidProtocolMessages().Total(), 100u);
}

TEST_F(WsService, IdleConnectionsAreClosedAndConnectionsAreCapped) {
  StartServer({.maxConnections = 1, .idleMs = 300});
  const int first = Connect();
  Send(first, Upgrade());
  ReadHandshake(first);
  const int second = Connect();
  char busy[64] = {};
  // The refusal comes unasked: the second client has sent nothing. The buffer is zeroed and one
  // byte is held back, so the text is always terminated.
  ASSERT_GT(recv(second, busy, sizeof busy - 1, 0), 0);
  EXPECT_EQ(std::string(busy).rfind("HTTP/1.1 503", 0), 0u) << busy;
  close(second);
  // The idle one goes with 1001.
  const Frame r = ReadFrame(first);
  EXPECT_EQ(r.first, 0x88);
  // 0x03E9 is 1001, the code for an endpoint that is going away.
  EXPECT_EQ(r.payload, (std::vector<uint8_t>{0x03, 0xE9}));
  EXPECT_TRUE(PeerClosed(first));
  close(first);
}

TEST_F(WsService, PythonWebsocketsClient) {
  if (system("/usr/bin/python3 -c 'import websockets' 2>/dev/null") != 0) GTEST_SKIP() << "python3-websockets missing";
  StartServer();
  VtlBatJarDefinations& jar = Jar(2, 3);
  auto* bytes = reinterpret_cast<uint8_t*>(&jar);
  // The factor 3 is odd, so the byte values repeat only after 256 steps and a field read from a
  // shifted offset gives wrong values.
  for (size_t i = 0; i < sizeof jar; ++i) bytes[i] = static_cast<uint8_t>(i * 3 + 1);
  // Starting at -1 keeps a status that was never filled in from passing as success.
  int status = -1;
  const std::string text = CommandOutput(
      "/usr/bin/python3 " GN5_SOURCE_DIR "/tests/system/ws_client.py " + std::to_string(kTestPort) + " 2 3 2>&1", &status);
  EXPECT_EQ(status, 0) << text;
  ExpectJarAnswer(text, jar);
  // The script prints one such mark for each stage, so a missing mark tells which stage failed.
  EXPECT_NE(text.find("pipelined ok"), std::string::npos) << text;
  EXPECT_NE(text.find("ping ok"), std::string::npos) << text;
  EXPECT_NE(text.find("long ok"), std::string::npos) << text;
  EXPECT_NE(text.find("fragmented ok"), std::string::npos) << text;
  EXPECT_NE(text.find("close 1000"), std::string::npos) << text;
}

// The UDP loop renames a string while four WebSocket clients read strings
// and jars: every request is answered, and the last name is whole. Run once
// under ThreadSanitizer as well.
TEST_F(WsService, UdpAndFourWebSocketClientsOnTheSameObjects) {
  StartServer();
  const int udp = OpenWebSocket(kWebPort);
  ASSERT_GE(udp, 0);
  constexpr int kRequests = 100;
  std::atomic<int> answered{0};
  // Four readers and one renamer. The count is set before any thread starts, so the loop below
  // cannot see 0 too early.
  std::atomic<int> running{5};
  std::vector<std::thread> clients;
  for (int k = 0; k < 4; ++k) {
    // k is captured by value because it changes while the threads start; the counters are shared
    // by reference.
    clients.emplace_back([&, k] {
      const int fd = Connect();
      Send(fd, Upgrade());
      ReadHandshake(fd);
      for (int i = 0; i < kRequests; ++i) {
        // Clients 0 and 2 read string 1, which is being renamed, and clients 1 and 3 read string
        // 2; the jars go round from 0 to 3.
        Send(fd, Masked(0x82, Request(1 + k % 2, static_cast<uint8_t>(i % 4))));
        if (ReadFrame(fd).payload.size() == kWsAnswerBytes) ++answered;
      }
      close(fd);
      --running;
    });
  }
  std::atomic<int> renamed{0};
  clients.emplace_back([&] {
    const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // If a datagram gets lost, the receive gives up after five seconds and the count falls short,
    // instead of the test hanging.
    timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_addr = in6addr_loopback;
    to.sin6_port = htons(kWebPort);
    for (int i = 0; i < kRequests; ++i) {
      const std::vector<uint8_t> record = Record(Req{.object = 6, .op = 7, .target = 1, .text = "Name" + std::to_string(i)});
      sendto(fd, record.data(), record.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      uint8_t answer[kWebBufferBytes];
      // The next rename is sent only after this receive returns. With all answers in, the names
      // are applied in order and Name99 is the last.
      if (recv(fd, answer, sizeof answer, 0) > 0) ++renamed;
    }
    close(fd);
    --running;
  });
  while (running.load() != 0) WebLoopPass(udp);
  // The test thread itself has served the UDP socket until all five were done. The joins come
  // before the counters are read and go out of scope.
  for (std::thread& client : clients) client.join();
  close(udp);
  EXPECT_EQ(answered.load(), 4 * kRequests);
  EXPECT_EQ(renamed.load(), kRequests);
  EXPECT_STREQ(String(1).vtlBatStringName, "Name99");
}

// A real browser: headless Chromium loads a page that asks for a jar over
// the service and shows the answer; a screenshot goes to the build's
// test-output folder.
TEST_F(WsService, BrowserReadsAJar) {
  if (system("command -v chromium >/dev/null && /usr/bin/python3 -c 'import websockets' 2>/dev/null") != 0)
    GTEST_SKIP() << "chromium or python3-websockets missing";
  StartServer();
  VtlBatJarDefinations& jar = Jar(2, 3);
  auto* bytes = reinterpret_cast<uint8_t*>(&jar);
  // The pattern differs from the one in the Python test, so content left over from there would not
  // match.
  for (size_t i = 0; i < sizeof jar; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  const std::string folder = GN5_BINARY_DIR "/test-output";
  ASSERT_EQ(system(("mkdir -p " + folder).c_str()), 0);
  const std::string page = "file://" GN5_SOURCE_DIR "/tests/system/ws_page.html?port=" + std::to_string(kTestPort) +
                           "&target=2&jar=3";
  // The page address stands in single quotes because the shell would otherwise take its "&" as the
  // end of a command.
  const std::string command = "/usr/bin/python3 " GN5_SOURCE_DIR "/tests/system/browser_check.py '" + page +
                              "' answer 'answer ' " + folder + "/ws-browser.png 60 2>&1";
  int status = -1;
  const std::string text = CommandOutput(command, &status);
  EXPECT_EQ(status, 0) << text;
  ExpectJarAnswer(text, jar);
}

}  // namespace
