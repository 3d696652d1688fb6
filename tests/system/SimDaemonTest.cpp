// The board simulator daemon with real processes: a gn5main-like shifter and
// a port requester sharing the controller's common memory, and the control
// client program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CommonMemory.h"
#include "SharedMemory.h"
#include "SimServer.h"
#include "Spi.h"

namespace {

using Clock = std::chrono::steady_clock;

class SimDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* inNamespaces = std::getenv("GN5_IN_NAMESPACES");
    if (!inNamespaces || std::string(inNamespaces) != "1")
      GTEST_SKIP() << "needs private namespaces (run through platform/in-namespaces)";
    char root[] = "/tmp/gn5simd.XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    root_ = root;
    setenv("GN5_ROOT", root_.c_str(), 1);
    std::filesystem::create_directories(root_ + "/var/run");
    socket_ = root_ + "/var/run/gn5sim.sock";
    setenv("GN5_SIM_SOCKET", socket_.c_str(), 1);
    // The daemon: the gn5sim program's body in a process of its own.
    daemon_ = fork();
    ASSERT_GE(daemon_, 0);
    if (daemon_ == 0) {
      const char* argv[] = {"gn5sim", "--watchdog-timeout-ms", "300", nullptr};
      _exit(gn5sim::SimDaemonMain(3, const_cast<char**>(argv)));
    }
  }

  void TearDown() override {
    for (pid_t pid : children_) Stop(pid);
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      int status = 0;
      waitpid(daemon_, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_FALSE(std::filesystem::exists(socket_)) << "socket removed on exit";
    }
    if (shared_) DetachAllSharedMemory(1);
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  static void Stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  std::string Control(const std::string& command) {
    std::string answer;
    uint32_t status = 1;
    EXPECT_TRUE(gn5sim::SendControl(socket_, command, &answer, &status)) << command;
    EXPECT_EQ(status, 0u) << command << ": " << answer;
    return answer;
  }

  // Runs a program of the build; its standard output and exit status.
  static std::string Run(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int result = pclose(pipe);
    *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
  }

  std::string root_, socket_;
  pid_t daemon_ = -1;
  std::vector<pid_t> children_;
  bool shared_ = false;
};

TEST_F(SimDaemonTest, RequestedPortsReachTheLatchedSelectBits) {
  CreateAllSharedMemory();
  ASSERT_NE(ptrCommonVolatileMemory, nullptr);
  shared_ = true;
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  cvm->usPortRequested = 0;

  // The shifter: sets SPI up and shifts on every pass of its loop, as gn5main does.
  const pid_t shifter = fork();
  ASSERT_GE(shifter, 0);
  if (shifter == 0) {
    if (SPIinit() != 0) _exit(3);
    for (;;) {
      UpdateSPI();
      usleep(20'000);
    }
  }
  children_.push_back(shifter);

  // The requester: asks for each port and checks the board's select lines
  // once the handshake has answered, within the handshake's 300 ms.
  const pid_t requester = fork();
  ASSERT_GE(requester, 0);
  if (requester == 0) {
    for (const int port : {1, 4, 6, 0, 1, 2, 2, 0, 1}) {
      cvm->usPortRequested = static_cast<uint16_t>(port);
      const auto start = Clock::now();
      while (cvm->usPortSelected != port) {
        if (Clock::now() - start > std::chrono::milliseconds(300)) {
          std::fprintf(stderr, "port %d not acknowledged\n", port);
          _exit(1);
        }
        usleep(2'000);
      }
      std::string answer;
      uint32_t status = 1;
      const std::string expected = "select " + std::to_string(port == 0 ? 0 : port - 1);
      if (!gn5sim::SendControl(socket_, "port", &answer, &status) || status != 0 ||
          !answer.starts_with(expected + " ")) {
        std::fprintf(stderr, "port %d: board shows %s", port, answer.c_str());
        _exit(2);
      }
    }
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(requester, &status, 0), requester);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // Only the shifter touched the registers; it latched the set-up image.
  Stop(shifter);
  children_.clear();
  const std::string trace = Control("trace dump");
  std::set<std::string> pids;
  for (size_t at = 0; at < trace.size();) {
    const size_t end = trace.find('\n', at);
    pids.insert(trace.substr(at, trace.find(' ', at) - at));
    at = end == std::string::npos ? trace.size() : end + 1;
  }
  EXPECT_EQ(pids, std::set<std::string>{std::to_string(shifter)});
  EXPECT_EQ(Control("outputs").substr(0, 31), "outputs 0xFFFF 0xB7FF 0x8FFF la");
}

TEST_F(SimDaemonTest, ControlProgramAndWatchdogReport) {
  const std::string ctl = std::string(GN5_BINARY_DIR) + "/gn5simctl";
  if (!std::filesystem::exists(ctl)) GTEST_SKIP() << "gn5simctl not built";
  int status = -1;
  EXPECT_EQ(Run(ctl + " button press", &status), "inputs 0xFBFF button pressed usb1 ok usb2 ok captures 0\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Run(ctl + " overcurrent 1 on", &status), "inputs 0xFAFF button pressed usb1 overcurrent usb2 ok captures 0\n");
  EXPECT_EQ(Run(ctl + " relays", &status), "relay1 1\nrelay2 1\nrelay3 1\nrelay4 1\n");
  EXPECT_EQ(Run(ctl + " temperature -1", &status),
            "temperature -1.0000 raw 0xFF00 config 0x00 fault none\n");
  EXPECT_EQ(Run(ctl + " clock set 2030-01-02 03:04:05", &status).substr(0, 25), "clock 2030-01-02 03:04:05");
  EXPECT_EQ(Run(ctl + " bogus 2>/dev/null", &status), "");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Run(ctl + " --socket " + root_ + "/none.sock modem 2>/dev/null", &status), "");
  EXPECT_EQ(status, 2);

  // The watchdog expires by itself; the launcher's file gets the line.
  Run(ctl + " clock reg 12 3", &status);
  const auto start = Clock::now();
  const std::string events = root_ + "/var/run/gn5sim.events";
  while (!std::filesystem::exists(events) && Clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Run("cat " + events, &status), "watchdog expired\n");
  EXPECT_EQ(Run(ctl + " watchdog", &status), "watchdog disabled remaining_ms 0 timeout_ms 300 serves 0 expiries 1\n");
}

}  // namespace
