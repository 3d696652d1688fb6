// The UDP loop over loopback: which datagrams are answered, who may send,
// and the liveness counter.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Console.h"
#include "SenderPolicy.h"
#include "WebServer.h"
#include "WebTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Runs the web loop one pass at a time in the test's own thread: a client sends first, the
// datagram waits in the server socket, WebLoopPass answers it, and the client then reads. The
// Senders tests need no socket and ask SenderAllowed directly with addresses they build. The debug
// queue, the wrong-length counter and the sender policy outlive a single case, so they are drained
// or reset before they are judged.
class WebLoop : public WebStoreTest {
 protected:
  void SetUp() override {
    WebStoreTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be asked for here
    // before a socket is opened. server_ then stays -1 and TearDown closes nothing.
    if (IsSkipped()) return;
    server_ = OpenWebSocket(kWebPort);
    ASSERT_GE(server_, 0);
  }
  void TearDown() override {
    if (server_ >= 0) close(server_);
    WebStoreTest::TearDown();
  }
  static int Client() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // 200000 microseconds, or 0.2 s. A missing answer then comes back as -1 from recv and does not
    // hang the test.
    timeval wait{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
  }
  static void SendTo(int fd, const std::vector<uint8_t>& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kWebPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(bytes.size()));
  }
  static ssize_t Answer(int fd, std::vector<uint8_t>* into) {
    // Cleared before each read so that bytes of an earlier answer cannot be taken for the new one.
    into->assign(kWebBufferBytes, 0);
    return recv(fd, into->data(), into->size(), 0);
  }
  // Reading removes the messages, so a call whose result is ignored serves to empty the queue. If
  // the queue does not exist, msgget gives -1 and the list is empty.
  static std::vector<std::string> DebugLines() {
    std::vector<std::string> lines;
    const int queue = msgget(kDebugQueueKey, 0);
    EventMsg message{};
    while (queue >= 0 && ReceiveLogMessage(queue, &message) >= 0) lines.emplace_back(message.msgText);
    return lines;
  }
  int server_ = -1;
};

TEST_F(WebLoop, OnlyDatagramsOfSixtyBytesAreAnswered) {
  struct Case {
    size_t length;
    bool answered;
  } cases[] = {{0, false}, {59, false}, {60, true}, {61, false}, {2001, false}};
  const int client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    DebugLines();
    // Without the reset, the second wrong length in the table would count as number 2 and go
    // unreported, since only the first and then each tenfold count is logged.
    WrongLengthDatagrams().Reset();
    std::vector<uint8_t> bytes(c.length, 0);
    // Three recognisable bytes that the answer must repeat; the datagram of length 0 has no room
    // for them.
    if (c.length >= 3) bytes[0] = 0x21, bytes[1] = 0x43, bytes[2] = 7;
    SendTo(client, bytes);
    WebLoopPass(server_);
    std::vector<uint8_t> answer;
    const ssize_t got = Answer(client, &answer);
    if (c.answered) {
      EXPECT_EQ(got, static_cast<ssize_t>(kWebAnswerBytes));
      EXPECT_EQ(answer[0], 0x21);
      EXPECT_EQ(answer[1], 0x43);
      EXPECT_EQ(answer[2], 7);
    } else {
      EXPECT_EQ(got, -1);
      // The loop can only report what fits its buffer, so the expected length is capped at
      // kWebBufferBytes.
      const std::string line =
          "gn5web,UDP message length " + std::to_string(std::min(c.length, kWebBufferBytes)) + " received";
      const std::vector<std::string> lines = DebugLines();
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
  }
  close(client);
}

// A flood of odd datagrams must not flood the debug log.
TEST_F(WebLoop, WrongLengthsAreReportedOnceThenEachTenfold) {
  const int client = Client();
  DebugLines();
  WrongLengthDatagrams().Reset();
  const std::vector<uint8_t> odd(61, 0);
  for (int i = 0; i < 100; ++i) {
    SendTo(client, odd);
    WebLoopPass(server_);
  }
  // The whole list is compared: of 100 datagrams only numbers 1, 10 and 100 leave a line, and the
  // other 97 are silent but still counted in Total().
  EXPECT_EQ(DebugLines(), (std::vector<std::string>{"gn5web,UDP message length 61 received",
                                                    "gn5web,UDP message length 61 received, 10 such so far",
                                                    "gn5web,UDP message length 61 received, 100 such so far"}));
  EXPECT_EQ(WrongLengthDatagrams().Total(), 100u);
  close(client);
}

TEST_F(WebLoop, EachSenderGetsItsOwnAnswer) {
  const int first = Client();
  const int second = Client();
  std::vector<uint8_t> a(kWebRequestBytes, 0), b(kWebRequestBytes, 0);
  a[0] = 1;
  b[0] = 2;
  SendTo(first, a);
  SendTo(second, b);
  // Both datagrams are already waiting, so each answer must go to the address its own request came
  // from. The first byte, 1 or 2, tells them apart.
  WebLoopPass(server_);
  WebLoopPass(server_);
  std::vector<uint8_t> answer;
  ASSERT_EQ(Answer(first, &answer), static_cast<ssize_t>(kWebAnswerBytes));
  EXPECT_EQ(answer[0], 1);
  ASSERT_EQ(Answer(second, &answer), static_cast<ssize_t>(kWebAnswerBytes));
  EXPECT_EQ(answer[0], 2);
  close(first);
  close(second);
}

TEST_F(WebLoop, EveryPassCountsIdleOrNot) {
  const uint32_t before = ptrCommonVolatileMemory->webTaskLoops;
  // Nothing is sent here, so these are idle passes; each must still add one to the counter.
  for (int i = 0; i < 3; ++i) WebLoopPass(server_);
  EXPECT_EQ(ptrCommonVolatileMemory->webTaskLoops, before + 3);
}

class Senders : public testing::Test {
 protected:
  // The policy is kept between calls, so it is reset on both sides of a test: neither an earlier
  // setting nor the one made here carries over.
  void SetUp() override { ResetSenderPolicy(); }
  void TearDown() override { ResetSenderPolicy(); }
  static bool Allowed(const char* address) {
    sockaddr_storage s{};
    socklen_t length = 0;
    if (std::string(address).find(':') == std::string::npos) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&s);
      v4->sin_family = AF_INET;
      inet_pton(AF_INET, address, &v4->sin_addr);
      length = sizeof *v4;
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&s);
      v6->sin6_family = AF_INET6;
      inet_pton(AF_INET6, address, &v6->sin6_addr);
      length = sizeof *v6;
    }
    return SenderAllowed(reinterpret_cast<sockaddr*>(&s), length);
  }
  void Setting(const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the policy is reset. Opening it also drops the previous setting.
    std::ofstream(root_.path() + kWebConfigFile) << text;
    ResetSenderPolicy();
  }
  TempRoot root_{"/home/admin/conf"};
};

// No setting file exists here. All of 127.x.x.x counts as local, and a mapped address is judged by
// the IPv4 address inside it.
TEST_F(Senders, OnlyTheControllerItselfByDefault) {
  struct Case {
    const char* address;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", true},   {"127.1.2.3", true}, {"::1", true},          {"::ffff:127.0.0.1", true},
      {"192.0.2.7", false},  {"::ffff:192.0.2.7", false}, {"2001:db8::1", false}, {"10.0.0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Allowed(c.address), c.allowed) << c.address;
}

TEST_F(Senders, TheSettingOpensThePortToAnySender) {
  struct Case {
    const char* file;
    bool foreign;
  } cases[] = {
      {"requestSenders any\n", true},
      {"requestSenders local\n", false},
      {"requestSenders anything\n", false},
      {"# nothing set\n", false},
  };
  // "anything" begins with "any" but must not open the port: the word has to match as a whole.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Setting(c.file);
    EXPECT_EQ(Allowed("192.0.2.7"), c.foreign);
    EXPECT_TRUE(Allowed("127.0.0.1"));
  }
}

// A value that is neither "local" nor "any" is said once, and the port stays
// closed to other hosts.
TEST_F(Senders, AnUnknownValueIsReportedOnceAndTakenAsLocal) {
  ScriptedConsole console("");
  Console* previous = SetConsole(&console);
  // The capital letter matters: "Any" is not "any".
  Setting("requestSenders Any\n");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Allowed("192.0.2.7"));
  // An explicit load of the same setting must not repeat the message either.
  LoadSenderSetting();
  // Put back before the checks, because console lives on this function's stack.
  SetConsole(previous);
  const std::string text = console.output;
  const std::string line = "requestSenders 'Any' is neither local nor any: taken as local";
  const size_t first = text.find(line);
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(line, first + 1), std::string::npos) << text;
  // The same console is used again below, so the earlier message must go first.
  console.output.clear();
  for (const char* known : {"requestSenders local\n", "requestSenders any\n", "# nothing\n"}) {
    SetConsole(&console);
    Setting(known);
    Allowed("192.0.2.7");
    SetConsole(previous);
  }
  EXPECT_EQ(console.output.find("neither"), std::string::npos) << console.output;
}

}  // namespace
