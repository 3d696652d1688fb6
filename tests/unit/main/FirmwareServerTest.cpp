// Registration with the firmware server, received on the wire: a plain UDP
// socket in a network namespace of its own, joined to the controller's by a
// veth pair, reports every datagram with its source port. A datagram the
// test sends itself marks the end of what the controller sent before it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CommonMemory.h"
#include "DevicePath.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "StoreFixture.h"
#include "Supervisor.h"
#include "SupervisorTestSupport.h"
#include "TemporaryRoot.h"

namespace {

using supervisortest::CountContaining;
using supervisortest::DrainQueue;

constexpr const char* kControllerAddress = "10.77.0.1";
constexpr const char* kServerAddress = "10.77.0.2";
constexpr uint16_t kServerPort = 40123;
// ReceivedBeforeMarker stops at a datagram with exactly these bytes, so the text must differ from
// anything the controller sends.
const std::string kMarker = "end of the controller's datagrams";

struct Datagram {
  // In host byte order; the child converts it before passing it on.
  uint16_t sourcePort = 0;
  std::string bytes;
};

// The server's side: a child in its own network namespace with one end of a
// veth pair and a UDP socket bound to the server's address and port.
class FarSide {
 public:
  // Empty when up, else what failed.
  std::string Start(uint16_t port) {
    // `control` carries the child's progress to the parent, `go` lets the child continue, and
    // `data` brings back the datagrams.
    int control[2], go[2], data[2];
    if (pipe(control) != 0 || pipe(go) != 0 || pipe(data) != 0) return "pipes";
    child_ = fork();
    if (child_ < 0) return "fork";
    if (child_ == 0) {
      close(control[0]);
      close(go[1]);
      close(data[0]);
      // Does not return, so the child never runs on into the test's own code.
      RunChild(port, control[1], go[0], data[1]);
    }
    // The parent gives up its copies of the child's ends. If the child exits early, the reads
    // below then meet the end of the pipe and report a failure instead of waiting for good.
    close(control[1]);
    close(go[0]);
    close(data[1]);
    data_ = data[0];
    char state = 0;
    // The child's 'u' says that its namespace exists. Moving the peer by process id before that
    // would leave it in the controller's own namespace.
    if (read(control[0], &state, 1) != 1 || state != 'u') return "the far side has no namespace";
    const std::string pid = std::to_string(child_);
    if (std::system(("ip link add fwtest0 type veth peer name fwpeer netns " + pid).c_str()) != 0 ||
        std::system((std::string("ip addr add ") + kControllerAddress + "/24 dev fwtest0").c_str()) != 0 ||
        std::system("ip link set fwtest0 up") != 0)
      return "veth pair";
    // Sent after the pair is made, because the child configures fwpeer next and would not find it
    // earlier.
    if (write(go[1], "g", 1) != 1) return "go";
    close(go[1]);
    // Waits for the bind, since a datagram that arrives before it would be lost.
    if (read(control[0], &state, 1) != 1 || state != 'r') return "the far side did not bind";
    close(control[0]);
    return "";
  }

  ~FarSide() {
    // 0 means that no child was started and -1 that fork failed. Neither may reach kill, which
    // would take them for the whole process group or for every process it may signal.
    if (child_ > 0) {
      kill(child_, SIGTERM);
      // Collects the child, so that no zombie stays behind after each test.
      waitpid(child_, nullptr, 0);
    }
    if (data_ >= 0) close(data_);
    // Deleting one end removes its peer too. The link may already have gone with the child's
    // namespace, so the error text is dropped.
    std::system("ip link del fwtest0 2>/dev/null");
  }

  // Everything the far side received before the test's marker.
  std::vector<Datagram> ReceivedBeforeMarker() {
    // The marker takes the same route to the same socket as the controller's datagrams, so it
    // comes out behind them. Each call reads up to its own marker, and the next call reports just
    // what was sent since.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Must be the port the child bound; StartServer sets it before starting the far side.
    to.sin_port = htons(port_);
    inet_pton(AF_INET, kServerAddress, &to.sin_addr);
    sendto(fd, kMarker.data(), kMarker.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
    std::vector<Datagram> received;
    for (;;) {
      Datagram d;
      if (!Next(&d)) {
        ADD_FAILURE() << "the marker never came";
        return received;
      }
      if (d.bytes == kMarker) return received;
      received.push_back(d);
    }
  }

  uint16_t port_ = 0;

 private:
  // Runs in the forked child and leaves through _exit, which skips the exit handlers and the
  // buffered output inherited from the test program.
  [[noreturn]] static void RunChild(uint16_t port, int control, int go, int data) {
    if (unshare(CLONE_NEWNET) != 0) _exit(1);
    if (write(control, "u", 1) != 1) _exit(1);
    char g = 0;
    // Holds the child until the parent has moved fwpeer into this namespace. If the parent ends
    // first, the read returns 0 and the child exits.
    if (read(go, &g, 1) != 1) _exit(1);
    // A new network namespace starts with its loopback down and without addresses, so both
    // interfaces are set up here.
    if (std::system("ip link set lo up") != 0 ||
        std::system((std::string("ip addr add ") + kServerAddress + "/24 dev fwpeer").c_str()) != 0 ||
        std::system("ip link set fwpeer up") != 0)
      _exit(1);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_port = htons(port);
    inet_pton(AF_INET, kServerAddress, &self.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) _exit(1);
    if (write(control, "r", 1) != 1) _exit(1);
    for (;;) {
      char buffer[2048];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 0) _exit(1);
      // Each record is the source port and the length, two bytes each, followed by the bytes. Next
      // reads them in this order; the length tells it where a datagram ends, as a pipe keeps no
      // boundaries. The buffer's 2048 bytes keep the length well within 16 bits.
      const uint16_t header[2] = {ntohs(from.sin_port), static_cast<uint16_t>(n)};
      if (write(data, header, sizeof header) != sizeof header || write(data, buffer, static_cast<size_t>(n)) != n)
        _exit(1);
    }
  }

  bool Next(Datagram* d) {
    pollfd p{data_, POLLIN, 0};
    // Waits up to ten seconds, so a lost marker fails the test instead of hanging it.
    if (poll(&p, 1, 10000) != 1) return false;
    uint16_t header[2];
    if (read(data_, header, sizeof header) != sizeof header) return false;
    d->sourcePort = header[0];
    d->bytes.resize(header[1]);
    size_t got = 0;
    // Header and bytes are written separately, and a read may return part of what was asked for,
    // so it is repeated until the datagram is complete.
    while (got < d->bytes.size()) {
      const ssize_t n = read(data_, d->bytes.data() + got, d->bytes.size() - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }

  pid_t child_ = 0;
  int data_ = -1;
};

class FirmwareServerTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped()) return;
    root_ = folder_.MakeDeviceRoot("gn5fwserv", {"/home/admin/conf/backup"});
    ASSERT_FALSE(root_.empty());
    InitLogQueues("test");
    // The registration state outlives a single test, so it is reset both here and in TearDown.
    // Otherwise the count of calls would carry over.
    ResetFirmwareServerState();
    CommonVolatileMemory& cvm = *ptrCommonVolatileMemory;
    // Starts with a zero byte, which shows that the address is sent as six raw bytes and not as a
    // string ending at the first zero.
    const uint8_t mac[6] = {0x00, 0x20, 0x4A, 0xAB, 0xCD, 0xEF};
    std::memcpy(cvm.mac, mac, sizeof mac);
    std::snprintf(reinterpret_cast<char*>(cvm.ipv4String), sizeof cvm.ipv4String, "%s", "192.168.2.200");
    // random() as the program finds it: never seeded.
    srandom(1);
  }

  void TearDown() override {
    ResetFirmwareServerState();
    folder_.Remove();
    StoreTest::TearDown();
  }

  void StartServer(uint16_t port = kServerPort) {
    far_.port_ = port;
    const std::string failure = far_.Start(port);
    ASSERT_EQ(failure, "");
  }

  void WriteConf(const std::string& text) {
    // Replaces the whole file. The stream is closed at the end of the statement, so the next call
    // reads the complete text.
    std::ofstream(root_ + kFwServConfPath) << text;
  }
  void Configure(const std::string& notify, uint16_t port = kServerPort) {
    WriteConf("# firmware server\nnotify " + notify + "\nserverIP " + kServerAddress + "\nserverPort " +
              std::to_string(port) + "\n");
  }

  void Calls(int n) {
    // The schedule counts calls, not time, so the tests can run through a spacing without waiting.
    for (int i = 0; i < n; ++i) RegisterWithServer();
  }

  static int OpenDescriptors() {
    int n = 0;
    // The descriptor that lists the folder is counted too. It is there in every count, so
    // comparing two counts still works.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  }

  TemporaryRoot folder_;
  std::string root_;
  FarSide far_;
};

TEST_F(FirmwareServerTest, TheDatagramCarriesMacModelAddressAndVersionPaddedTo60Bytes) {
  StartServer();
  Configure("enable");
  RegisterWithServer();
  EXPECT_TRUE(far_.ReceivedBeforeMarker().empty()) << "nothing on the first call";
  // Drops the reports up to here, so the count at the end covers the second call alone.
  DrainQueue(kDebugQueueKey);
  RegisterWithServer();
  const std::vector<Datagram> received = far_.ReceivedBeforeMarker();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].sourcePort, kServerPort) << "sent from the server's port number";
  std::string expected = ">";
  // The length is given because the first byte is zero; without it the string would be empty.
  expected += std::string("\x00\x20\x4A\xAB\xCD\xEF", 6);
  expected += ",VTL-QX-GN5,192.168.2.200,1.43<";
  // 1 for the opening sign, 6 for the address and 31 for the rest; the 22 zero bytes added next
  // make up the 60.
  ASSERT_EQ(expected.size(), 38u);
  expected.resize(60, '\0');
  EXPECT_EQ(received[0].bytes, expected);
  EXPECT_EQ(CountContaining(DrainQueue(kDebugQueueKey), "main,Register with Firmware Server"), 1u);
}

TEST_F(FirmwareServerTest, FirstOnTheSecondCallThenAfterTheRandomSpacing) {
  srandom(1);
  // Draws the number the program will draw first, then seeds again so that the program gets the
  // same one. The mask keeps it between 0 and 2047. With glibc the first value after srandom(1) is
  // 1804289383, which gives a spacing of 1383 calls.
  const uint32_t spacing = static_cast<uint32_t>(random() & 0x7FF);
  srandom(1);
  // The silent stretch below is spacing - 1 calls, which must be at least one to prove anything.
  ASSERT_GT(spacing, 1u);
  StartServer();
  Configure("enabled");
  Calls(2);
  EXPECT_EQ(far_.ReceivedBeforeMarker().size(), 1u);
  // Stops one call short of the spacing, so that a datagram sent one call early is caught here and
  // one sent late by the check after it.
  Calls(static_cast<int>(spacing) - 1);
  EXPECT_TRUE(far_.ReceivedBeforeMarker().empty()) << spacing - 1 << " calls after the first";
  Calls(1);
  EXPECT_EQ(far_.ReceivedBeforeMarker().size(), 1u) << spacing << " calls after the first";
}

struct NotifyCase {
  const char* line;  // the notify line, empty: none
  bool registers;
};

// GoogleTest finds this by the type of its argument. Without it the case would be printed as raw
// bytes, including a pointer that can change between runs.
void PrintTo(const NotifyCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

// WithParamInterface adds just the parameter, because the fixture already brings testing::Test.
class NotifyTest : public FirmwareServerTest, public testing::WithParamInterface<NotifyCase> {};

TEST_P(NotifyTest, OnlyEnableOrEnabledInAnyCaseRegisters) {
  StartServer();
  // Address and port are valid in every case, so the notify line alone decides. An empty line
  // leaves the file without that key.
  WriteConf(std::string(GetParam().line) + "\nserverIP " + kServerAddress + "\nserverPort " +
            std::to_string(kServerPort) + "\n");
  // Counted after StartServer, which keeps the read end of the data pipe open in this process.
  const int before = OpenDescriptors();
  // The second call sends and the third falls within the spacing, so a case that registers gives
  // exactly one datagram.
  Calls(3);
  EXPECT_EQ(far_.ReceivedBeforeMarker().size(), GetParam().registers ? 1u : 0u);
  if (!GetParam().registers) {
    EXPECT_EQ(OpenDescriptors(), before) << "no socket while off";
  }
}

INSTANTIATE_TEST_SUITE_P(Words, NotifyTest,
                         testing::Values(NotifyCase{"notify enable", true}, NotifyCase{"notify Enabled", true},
                                         NotifyCase{"notify ENABLE", true}, NotifyCase{"notify yes", false},
                                         NotifyCase{"notify disabled", false}, NotifyCase{"notify 1", false},
                                         NotifyCase{"", false}));

TEST_F(FirmwareServerTest, AMissingOrUnreadableFileTurnsRegistrationOff) {
  StartServer();
  const int before = OpenDescriptors();
  Calls(5);  // no fwserv.conf at all
  EXPECT_TRUE(far_.ReceivedBeforeMarker().empty());
  EXPECT_EQ(OpenDescriptors(), before) << "no socket";

  Configure("enable");
  // The calls made while off do not count toward the start. The first call that finds it on begins
  // a period, and two more are needed, whereas a freshly reset state sends on the second.
  Calls(3);  // off until now: the third call sends
  ASSERT_EQ(far_.ReceivedBeforeMarker().size(), 1u);
  // Removed, then unreadable (a folder in its place): off at once, although
  // the settings read before said on.
  std::filesystem::remove(root_ + kFwServConfPath);
  Calls(3);
  // The name exists but has no text to read, which is a different failure from the missing file
  // just before.
  std::filesystem::create_directory(root_ + kFwServConfPath);
  Calls(3);
  EXPECT_TRUE(far_.ReceivedBeforeMarker().empty());
  std::filesystem::remove(root_ + kFwServConfPath);
  Configure("enable");
  Calls(2);
  EXPECT_TRUE(far_.ReceivedBeforeMarker().empty()) << "back on: the third call sends";
  Calls(1);
  EXPECT_EQ(far_.ReceivedBeforeMarker().size(), 1u);
}

// A setting that names no server sends nothing at all: not to the server
// named before, and not to "any", which this host would deliver to itself.
TEST_F(FirmwareServerTest, WithoutAValidServerAddressNothingIsSentAndTheReportSaysWhy) {
  // One good registration comes first, so that a valid address is already known and could wrongly
  // be used again.
  StartServer();
  Configure("enable");
  Calls(2);
  ASSERT_EQ(far_.ReceivedBeforeMarker().size(), 1u);
  DrainQueue(kErrorQueueKey);
  // A malformed number, a host name and the "any" address. inet_pton accepts the last as well
  // written, yet it has to end in the same report.
  for (const char* address : {"10.77.0.x", "fw.example.net", "0.0.0.0"}) {
    // One call while off ends the period, so each address starts afresh with the same three calls.
    WriteConf("notify off\n");
    Calls(1);
    WriteConf(std::string("notify enable\nserverIP ") + address + "\nserverPort " + std::to_string(kServerPort) +
              "\n");
    DrainQueue(kDebugQueueKey);
    Calls(3);  // on again: the third call would send
    EXPECT_TRUE(far_.ReceivedBeforeMarker().empty()) << address;
    EXPECT_EQ(CountContaining(DrainQueue(kDebugQueueKey), "Register with Firmware Server"), 0u) << address;
    // The whole queue is compared: one report for the three calls, and no other error.
    EXPECT_EQ(DrainQueue(kErrorQueueKey),
              std::vector<std::string>{
                  "ERROR - FirmwareServer IP Address Failed! inet_pton(), RegisterWithServer(), Invalid argument"})
        << address;
  }
  WriteConf("notify off\n");
  Calls(1);
  Configure("enable");
  Calls(3);
  EXPECT_EQ(far_.ReceivedBeforeMarker().size(), 1u) << "a valid address again";
}

class SystemPortTest : public FirmwareServerTest, public testing::WithParamInterface<uint16_t> {};

TEST_P(SystemPortTest, APortOfTheControllersOwnProgramsIsNeverBoundAndRefusedOnce) {
  const uint16_t port = GetParam();
  // The far side listens on this very port in its own namespace, so a datagram sent to it in spite
  // of the refusal would be seen.
  StartServer(port);
  Configure("enable", port);
  DrainQueue(kErrorQueueKey);
  const int before = OpenDescriptors();
  // The first period begins from the reset state and needs two calls. The three that follow are
  // each switched off for one call and then need three.
  Calls(2);
  for (int period = 0; period < 3; ++period) {
    Configure("disable", port);
    Calls(1);
    Configure("enable", port);
    Calls(3);
  }
  EXPECT_TRUE(far_.ReceivedBeforeMarker().empty());
  EXPECT_EQ(OpenDescriptors(), before) << "no socket is left behind";
  // Four periods reach the point of sending, but the refusal is reported for just one of them.
  EXPECT_EQ(CountContaining(DrainQueue(kErrorQueueKey), "Firmware Server Socket Bind"), 1u) << "told once";
  // The port is still free for its program.
  const int own = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // Binding here fails if the controller holds the port on any address, so this also catches a
  // socket that the count above might miss.
  EXPECT_EQ(bind(own, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(own);
}

INSTANTIATE_TEST_SUITE_P(Ports, SystemPortTest, testing::Values(30600, 30601, 30604, 30605, 30608, 30704));

TEST_F(FirmwareServerTest, AFailedBindLeavesNoSocketAndTheNextPeriodTriesAgain) {
  StartServer();
  Configure("enable");
  DrainQueue(kErrorQueueKey);
  // Another socket of this namespace holds the port for the first period.
  const int holder = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kServerPort);
  // Bound to every address of this namespace, so the controller's own bind to the same port must
  // fail.
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Taken with the holder open, so the comparison after the calls shows just what the controller
  // left behind.
  const int before = OpenDescriptors();
  Calls(2);
  EXPECT_TRUE(far_.ReceivedBeforeMarker().empty());
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(CountContaining(DrainQueue(kErrorQueueKey), "Firmware Server Socket Bind"), 1u);
  close(holder);
  // Switching off and on starts a new period, in which the third call tries the bind again, now
  // with the port free.
  Configure("disable");
  Calls(1);
  Configure("enable");
  Calls(3);
  const std::vector<Datagram> received = far_.ReceivedBeforeMarker();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].sourcePort, kServerPort) << "bound to its port this time";
}

TEST_F(FirmwareServerTest, ReadsTheThreeKeysAndKeepsAddressAndPortWhenTheyAreMissing) {
  auto list = std::make_unique<ConfigParamList>();
  // One object serves all the reads, which is how the values kept from an earlier file can be
  // seen.
  Params param{};
  WriteConf("notify Enable\nserverIP 10.1.2.3\nserverPort 65600\n");
  ASSERT_EQ(ReadFirmwareServerConfig(list.get(), &param), 0);
  EXPECT_EQ(param.enabled, 1);
  EXPECT_STREQ(param.serverAddress, "10.1.2.3");
  // 65600 - 65536 = 64.
  EXPECT_EQ(param.serverPort, 64) << "the low 16 bits";
  WriteConf("notify off\nserverPort many\n");
  ASSERT_EQ(ReadFirmwareServerConfig(list.get(), &param), 0);
  EXPECT_EQ(param.enabled, 0);
  EXPECT_STREQ(param.serverAddress, "10.1.2.3") << "kept";
  EXPECT_EQ(param.serverPort, 65535) << "not a number";
  std::filesystem::remove(root_ + kFwServConfPath);
  // A missing file is told apart from one that says off by the -1; both leave registration
  // disabled.
  EXPECT_EQ(ReadFirmwareServerConfig(list.get(), &param), -1);
  EXPECT_EQ(param.enabled, 0);
}

}  // namespace
