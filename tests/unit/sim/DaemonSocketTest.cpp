// The register accessor's PC form against the simulator's socket server:
// one connection per process, accesses answered in order, control commands
// on the same socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "BoardModel.h"
#include "RegisterAccess.h"
#include "SimProtocol.h"
#include "SimServer.h"
#include "TemporaryRoot.h"

namespace gn5sim {
namespace {

// Runs the socket server on a thread of the test process and plays its client, through register
// accesses and through control commands. Because the board belongs to the fixture, a test can send
// an access over the socket and then read what reached the model from board.Trace() or
// board.Events(). SetUp publishes the socket path and starts the thread; TearDown raises the stop
// flag, joins, and only then looks at the result.
class DaemonSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = folder_.MakeFolder("gn5sim");
    ASSERT_FALSE(directory.empty());
    options.socketPath = directory + "/gn5sim.sock";
    options.eventsPath = directory + "/events";
    // Done before the thread starts, since changing the environment while another thread reads it
    // is not safe. The path must also be in place before a test opens its first map.
    setenv("GN5_SIM_SOCKET", options.socketPath.c_str(), 1);
    SetRegisterBackend(nullptr);
    // The thread works on the fixture's own members, so they must outlive it. result is a plain
    // int and may be read only after the join.
    server = std::thread([this] { result = RunServer(board, options, stop); });
  }
  void TearDown() override {
    stop = true;
    server.join();
    EXPECT_EQ(result, 0);
    EXPECT_NE(access(options.socketPath.c_str(), F_OK), 0) << "socket removed";
  }
  std::string Control(const std::string& command) {
    std::string answer;
    // Starts at a value that is not success, so a call that leaves the status untouched fails the
    // check below.
    uint32_t status = 9;
    EXPECT_TRUE(SendControl(options.socketPath, command, &answer, &status));
    EXPECT_EQ(status, 0u) << answer;
    return answer;
  }

  TemporaryRoot folder_;
  std::string directory;
  ServerOptions options;
  BoardModel board;
  std::atomic<bool> stop{false};
  int result = -1;
  std::thread server;
};

TEST_F(DaemonSocketTest, AccessesReachTheModelInOrder) {
  Hardware_Map map = kClosedHardwareMap;
  ASSERT_EQ(OpenHardwareMap(&map, kSpi1Base), 0);
  ASSERT_EQ(MapHardwarePage(&map), 0);
  EXPECT_TRUE(HardwareMapped(&map));
  write32(map, board::SPI_CR, board::SPI_CR_SPIEN);
  write32(map, board::SPI_CSR0, 0x0D82);
  EXPECT_EQ(read32(map, board::SPI_CSR0), 0x0D82u);
  EXPECT_EQ(read32(map, board::SPI_SR) & board::SPI_SR_TDRE, board::SPI_SR_TDRE);
  const auto trace = board.Trace();
  // Two writes and two reads make four entries; the TDRE mask is applied here after the read, so
  // trace[3] is the plain SR read.
  ASSERT_EQ(trace.size(), 4u);
  for (const TraceEntry& e : trace) EXPECT_EQ(e.pid, getpid());
  EXPECT_EQ(board.RegisterName(trace[0].address), "SPI1.CR");
  EXPECT_EQ(board.RegisterName(trace[3].address), "SPI1.SR");
  EXPECT_EQ(UnmapHardwarePage(&map), 0);
  EXPECT_FALSE(HardwareMapped(&map));
  EXPECT_EQ(CloseHardwareMap(&map), 0);
  EXPECT_EQ(map.fd, -1);
}

TEST_F(DaemonSocketTest, ForkedProcessTakesItsOwnConnection) {
  Hardware_Map map = kClosedHardwareMap;
  ASSERT_EQ(OpenHardwareMap(&map, kTwiBase), 0);
  ASSERT_EQ(MapHardwarePage(&map), 0);
  // Puts the parent's connection to use before the fork, so the child begins with an inherited one
  // and has to replace it for its entries to carry its own pid.
  write32(map, board::TWI_CWGR, 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (uint32_t i = 2; i < 200; ++i) write32(map, board::TWI_CWGR, i);
    // _exit skips the exit handlers and the fixture's teardown: the server thread does not exist
    // in the child and could not be joined there.
    _exit(read32(map, board::TWI_CWGR) == 199 ? 0 : 1);
  }
  int status = 0;
  // Waiting here also fixes the order of the trace: the parent's last write cannot come before the
  // child's accesses.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  write32(map, board::TWI_CWGR, 1000);
  const auto trace = board.Trace();
  ASSERT_EQ(trace.size(), 1u + 198 + 1 + 1);
  EXPECT_EQ(trace.front().pid, getpid());
  // Entries 1 to 198 are the child's writes of 2 to 199, so trace[1] holds 2 and trace[198] holds
  // 199. Entry 199 is its read, checked for the pid only.
  for (size_t i = 1; i <= 199; ++i) {
    EXPECT_EQ(trace[i].pid, child);
    if (i < 199) {
      EXPECT_EQ(trace[i].value, i + 1);
    }
  }
  EXPECT_EQ(trace.back().pid, getpid());
  EXPECT_EQ(trace.back().value, 1000u);
}

TEST_F(DaemonSocketTest, ControlOverTheSameSocket) {
  EXPECT_EQ(Control("button press"), "inputs 0xFBFF button pressed usb1 ok usb2 ok captures 0\n");
  EXPECT_EQ(Control("inputs"), "inputs 0xFBFF button pressed usb1 ok usb2 ok captures 0\n");
  std::string answer;
  uint32_t status = 0;
  // SendControl succeeds because an answer came back; the refusal of the command shows in the
  // status alone.
  ASSERT_TRUE(SendControl(options.socketPath, "nonsense", &answer, &status));
  EXPECT_EQ(status, 1u);
  Control("watchdog expire");
  Control("watchdog expire");
  // The launcher's file gets one line per expiry.
  FILE* events = std::fopen(options.eventsPath.c_str(), "r");
  ASSERT_NE(events, nullptr);
  char text[128] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, events);
  std::fclose(events);
  EXPECT_EQ(std::string(text, n), "watchdog expired\nwatchdog expired\n");
}

// A control frame may announce any length: one past the bound closes the
// client's connection before anything is allocated, and the board serves on.
TEST_F(DaemonSocketTest, AControlTextPastTheBoundClosesTheConnection) {
  Control("inputs");  // the server is up
  for (uint32_t length : {kMaxControlText + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(length);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", options.socketPath.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const Request request{Op::Control, 0, length};
    ASSERT_EQ(send(fd, &request, sizeof request, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof request));
    const std::string text = "inputs";
    // The result is ignored because the server may already have closed the connection;
    // MSG_NOSIGNAL keeps that from killing the test with SIGPIPE.
    send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    char reply[16];
    // Closed without an answer (reset, when the server left bytes unread).
    const ssize_t got = recv(fd, reply, sizeof reply, 0);
    EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << got;
    close(fd);
  }
  EXPECT_EQ(Control("inputs"), "inputs 0xFFFF button released usb1 ok usb2 ok captures 0\n");
}

TEST_F(DaemonSocketTest, WatchdogExpiresByItself) {
  Control("watchdog timeout 50");
  Control("clock reg 12 3");
  // Waits at most 300 times 10 ms, about 3 s, and leaves at the first event.
  for (int i = 0; i < 300 && board.Events().empty(); ++i) usleep(10'000);
  EXPECT_EQ(board.Events(), std::vector<std::string>{"watchdog expired"});
  EXPECT_EQ(Control("watchdog"), "watchdog disabled remaining_ms 0 timeout_ms 50 serves 0 expiries 1\n");
}

TEST(DaemonAbsentTest, OpeningAMapFailsWithoutASimulator) {
  setenv("GN5_SIM_SOCKET", "/nonexistent/gn5sim.sock", 1);
  SetRegisterBackend(nullptr);
  Hardware_Map map = kClosedHardwareMap;
  EXPECT_EQ(OpenHardwareMap(&map, kTwiBase), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(map.fd, -1);
  // A map that failed to open cannot be mapped either, so the failure is reported again to a
  // caller that missed the first one.
  EXPECT_EQ(MapHardwarePage(&map), -1);
  EXPECT_FALSE(HardwareMapped(&map));
}

}  // namespace
}  // namespace gn5sim
