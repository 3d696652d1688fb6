// The WebSocket service over TLS, against independent peers: openssl
// s_client for the handshake and the certificate, Python's websockets with
// an SSL context for the whole exchange.
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "CommandOutput.h"
#include "Console.h"
#include "DevicePath.h"
#include "TemporaryRoot.h"
#include "WebTestSupport.h"
#include "WsServer.h"
#include "WsTls.h"

namespace {

// Runs the secure WebSocket server inside the test process on a fixed loopback port and drives it
// with outside clients and bare sockets. The fixture makes a temporary device root; a test then
// creates the certificate and key, starts the server and judges it by client output, exit status
// or socket behaviour. The certificate and key have to exist before StartServer can succeed.
// Shutdown goes through a request word in shared memory, and TearDown issues it for a server that
// is still running.
constexpr uint16_t kTestPort = 18082;

// The count includes ".", ".." and the descriptor opendir itself holds, so five open files give 8.
// Only the difference between two calls means anything.
int OpenDescriptors() {
  int n = 0;
  DIR* folder = opendir("/proc/self/fd");
  while (readdir(folder) != nullptr) ++n;
  closedir(folder);
  return n;
}

class WsTlsService : public WebStoreTest {
 protected:
  void SetUp() override {
    WebStoreTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so it has to be checked here too.
    if (IsSkipped()) return;
    root_ = folder_.MakeDeviceRoot("gn5wstls", {"/home/admin/www"});
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    // Stopping comes first: it writes through ptrCommonVolatileMemory and waits for the server's
    // threads, which should not outlive the folder or the base fixture's state.
    StopServer();
    folder_.Remove();
    WebStoreTest::TearDown();
  }

  // A self-signed certificate for the loopback address, and its key.
  void MakeCertificate() {
    int status = -1;
    const std::string out = CommandOutput(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=gn5-test -addext subjectAltName=IP:::1"
        " -keyout " + DevicePath(kWsPrivateKeyPath) + " -out " + DevicePath(kWsCertificatePath) + " 2>&1",
        &status);
    // A failed assertion leaves only this helper, not the test that called it.
    ASSERT_EQ(status, 0) << out;
    // The server refuses a key that group or others may read, so the mode is set whatever the
    // umask gave.
    ASSERT_EQ(chmod(DevicePath(kWsPrivateKeyPath).c_str(), 0600), 0);
  }

  bool StartServer(WsOptions options = {}) {
    // A port set by the caller is overwritten, because SClient and Connect use kTestPort.
    options.port = kTestPort;
    started_ = StartSecureWebSocketServer(options, &accepting_);
    return started_;
  }
  void StopServer() {
    if (!started_) return;
    // The join ends the accepting thread, so no new connection can appear while the loop below
    // waits for the open ones. The request is cleared last, or the next server would start with it
    // still pending.
    std::atomic_ref<uint32_t>(ptrCommonVolatileMemory->gn5WebShutdownRequest).store(kShutdownRequest);
    pthread_join(accepting_, nullptr);
    while (WsLiveConnections() != 0) usleep(1000);
    ptrCommonVolatileMemory->gn5WebShutdownRequest = 0;
    started_ = false;
  }

  std::string SClient(const std::string& options, int* status) const {
    // Empty input makes s_client leave after the handshake instead of waiting for typed text; its
    // exit status then tells whether the handshake succeeded.
    return CommandOutput("openssl s_client -connect [::1]:" + std::to_string(kTestPort) + " " + options +
                             " </dev/null 2>&1",
                         status);
  }

  static int Connect() { return ConnectLoopback(kTestPort); }

  TemporaryRoot folder_;
  std::string root_;
  pthread_t accepting_{};
  bool started_ = false;
};

TEST_F(WsTlsService, HandshakeShowsTheCertificateAndRefusesOldProtocols) {
  MakeCertificate();
  ASSERT_TRUE(StartServer());
  int status = -1;
  const std::string modern = SClient("-tls1_2", &status);
  EXPECT_EQ(status, 0) << modern;
  EXPECT_NE(modern.find("gn5-test"), std::string::npos) << modern;
  EXPECT_NE(modern.find("Protocol  : TLSv1.2"), std::string::npos) << modern;
  // The client offers TLS 1.1 alone, at a security level that allows it.
  const std::string old = SClient("-tls1_1 -cipher DEFAULT@SECLEVEL=0", &status);
  EXPECT_NE(status, 0) << old;
  // The certificate's name must be absent: the refusal comes before the server has sent its
  // certificate.
  EXPECT_EQ(old.find("gn5-test"), std::string::npos) << old;
  EXPECT_NE(old.find("protocol version"), std::string::npos) << old;
}

TEST_F(WsTlsService, OnlyAeadSuitesWithForwardSecrecy) {
  MakeCertificate();
  ASSERT_TRUE(StartServer());
  // The rows with -cipher also pin TLS 1.2, since that option does not limit TLS 1.3 suites and a
  // refused row could otherwise still connect.
  struct Case {
    const char* client;
    bool accepted;
  } cases[] = {
      {"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", true},
      {"-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384", true},
      {"-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", true},
      {"-tls1_3", true},
      {"-tls1_2 -cipher ECDHE-RSA-AES128-SHA", false},   // CBC with SHA-1
      {"-tls1_2 -cipher ECDHE-RSA-AES256-SHA384", false},  // CBC
      {"-tls1_2 -cipher AES128-SHA", false},           // no forward secrecy, CBC
      {"-tls1_2 -cipher AES128-GCM-SHA256", false},    // no forward secrecy
      {"-tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    int status = -1;
    const std::string out = SClient(c.client, &status);
    EXPECT_EQ(status == 0, c.accepted) << out;
    EXPECT_EQ(out.find("gn5-test") != std::string::npos, c.accepted) << out;
  }
}

TEST_F(WsTlsService, ClientRenegotiationIsRefused) {
  MakeCertificate();
  ASSERT_TRUE(StartServer());
  // s_client renegotiates when it reads a line "R".
  int status = -1;
  // The first sleep lets the handshake finish before "R" is read, and the second keeps the input
  // open until the refusal arrives. TLS 1.2 is pinned because TLS 1.3 has no renegotiation.
  const std::string out = CommandOutput("(sleep 1; echo R; sleep 2) | openssl s_client -tls1_2 -connect [::1]:" +
                                            std::to_string(kTestPort) + " 2>&1",
                                        &status);
  EXPECT_NE(out.find("RENEGOTIATING"), std::string::npos) << out;
  EXPECT_NE(out.find("no renegotiation"), std::string::npos) << out;
}

TEST_F(WsTlsService, AKeyThatOthersMayReadIsRefused) {
  MakeCertificate();
  for (mode_t mode : {0640, 0604, 0660}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(DevicePath(kWsPrivateKeyPath).c_str(), mode), 0);
    ScriptedConsole console("");
    Console* previous = SetConsole(&console);
    const bool started = StartServer();
    // The previous console returns before the checks, since the scripted one lives only for this
    // pass of the loop.
    SetConsole(previous);
    EXPECT_FALSE(started);
    EXPECT_NE(console.output.find("group or others may read it, chmod 600"), std::string::npos) << console.output;
  }
  // Owner-only 0400 passes, so the rule concerns the group and other bits, not an exact 0600. It
  // also shows that the mode alone caused the refusals above.
  ASSERT_EQ(chmod(DevicePath(kWsPrivateKeyPath).c_str(), 0400), 0);
  EXPECT_TRUE(StartServer());
}

// A plain-text refusal would land in the client's TLS handshake.
TEST_F(WsTlsService, AFullServiceClosesWithoutAnswering) {
  MakeCertificate();
  ASSERT_TRUE(StartServer({.maxConnections = 1}));
  const int holder = Connect();
  // A connect can complete in the kernel's queue before the server counts it, so this waits up to
  // 500 x 10 ms = 5 s for the only slot to be taken.
  for (int i = 0; i < 500 && WsLiveConnections() != 1; ++i) usleep(10000);
  ASSERT_EQ(WsLiveConnections(), 1u);
  const int refused = Connect();
  char byte = 0;
  // A result of 0 is an orderly close; 1 would be an answer and -1 an error such as a reset.
  EXPECT_EQ(recv(refused, &byte, 1, 0), 0) << "closed without a byte";
  close(refused);
  close(holder);
}

// The TLS handshake counts toward the upgrade's time: bytes that trickle in
// do not extend it.
TEST_F(WsTlsService, ATlsHandshakeThatTricklesIsClosedInTime) {
  MakeCertificate();
  ASSERT_TRUE(StartServer({.handshakeMs = 600}));
  const int fd = Connect();
  // The start of a ClientHello record, one byte at a time.
  const uint8_t hello[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0xFC, 0x03, 0x03};
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  // The record header announces 0x0200 = 512 bytes after its own five, so 40 single bytes never
  // complete it. With 600 ms allowed, the close should show after about six or seven rounds.
  for (size_t i = 0; i < 40 && !closed; ++i) {
    closed = send(fd, &hello[i % sizeof hello], 1, MSG_NOSIGNAL) != 1;
    usleep(100 * 1000);
    char byte;
    // Without waiting, 0 means the server has closed, while -1 usually means that nothing has
    // arrived yet and the loop goes on.
    closed = closed || recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_TRUE(closed);
  EXPECT_LT(took.count(), 2500);  // without the deadline: 4 s and more
  close(fd);
}

TEST_F(WsTlsService, PythonWebsocketsOverTls) {
  if (system("/usr/bin/python3 -c 'import websockets' 2>/dev/null") != 0) GTEST_SKIP() << "python3-websockets missing";
  MakeCertificate();
  ASSERT_TRUE(StartServer());
  VtlBatJarDefinations& jar = Jar(2, 3);
  auto* bytes = reinterpret_cast<uint8_t*>(&jar);
  // The step 5 is odd, so the values repeat only after 256 bytes (2, 7, 12 and so on), and a
  // shifted or swapped byte shows up in the comparison.
  for (size_t i = 0; i < sizeof jar; ++i) bytes[i] = static_cast<uint8_t>(i * 5 + 2);
  int status = -1;
  const std::string text = CommandOutput("/usr/bin/python3 " GN5_SOURCE_DIR "/tests/system/ws_client.py " +
                                             std::to_string(kTestPort) + " 2 3 " + DevicePath(kWsCertificatePath) +
                                             " 2>&1",
                                         &status);
  EXPECT_EQ(status, 0) << text;
  // The 504-byte answer needs the 16-bit length form.
  ExpectJarAnswer(text, jar);
  for (const char* check : {"pipelined ok", "ping ok", "long ok", "fragmented ok", "close 1000"})
    EXPECT_NE(text.find(check), std::string::npos) << check << "\n" << text;
}

TEST_F(WsTlsService, MissingCertificateOrKeyIsReportedAndNothingListens) {
  ASSERT_FALSE(StartServer());
  int status = -1;
  SClient("-tls1_2", &status);
  EXPECT_NE(status, 0);
  MakeCertificate();
  // With the key gone and the certificate left, this covers the second half of the pair.
  ASSERT_EQ(unlink(DevicePath(kWsPrivateKeyPath).c_str()), 0);
  EXPECT_FALSE(StartServer());
}

TEST_F(WsTlsService, ConnectionsReleaseTheirThreadsAndDescriptors) {
  MakeCertificate();
  ASSERT_TRUE(StartServer());
  int status = -1;
  SClient("-tls1_2", &status);  // settles what the first connection sets up once
  while (WsLiveConnections() != 0) usleep(1000);
  const int before = OpenDescriptors();
  for (int i = 0; i < 5; ++i) {
    SClient("-tls1_2", &status);
    EXPECT_EQ(status, 0);
  }
  // A peer that speaks no TLS at all.
  const int plain = Connect();
  const char request[] = "GET / HTTP/1.1\r\n\r\n";
  ASSERT_EQ(send(plain, request, sizeof request - 1, 0), static_cast<ssize_t>(sizeof request - 1));
  char discard[256];
  // Reading until the server closes or resets the connection makes sure it has dealt with the
  // plain request before this end closes.
  while (recv(plain, discard, sizeof discard, 0) > 0) {
  }
  close(plain);
  while (WsLiveConnections() != 0) usleep(1000);
  // The server shares this process, so its sockets are counted here. One descriptor leaked per
  // connection would give before + 6: five TLS clients and the plain one. The wait above keeps a
  // connection still ending from being counted as a leak.
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
