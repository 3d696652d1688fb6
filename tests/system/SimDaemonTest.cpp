// The board simulator daemon with real processes: the control client
// program and the watchdog running out by itself.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "Bootloader.h"
#include "SimDaemonFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class SimDaemonTest : public SimDaemonFixture {
 protected:
  // The 300 ms limit lets the watchdog run out within the test, and the final watchdog report
  // repeats it as timeout_ms 300.
  SimDaemonTest() : SimDaemonFixture({"--watchdog-timeout-ms", "300"}) {}

  // Runs a program of the build; its standard output and exit status.
  static std::string Run(const std::string& command, int* status) {
    std::string output;
    // The command goes through the shell and only its standard output is captured, so calls
    // expected to fail redirect their error text themselves.
    FILE* pipe = popen(command.c_str(), "r");
    // When no pipe can be opened, the status keeps the caller's earlier value.
    if (!pipe) return output;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // Reading to the end comes first; pclose then waits for the program and returns its wait
    // status, which becomes -1 below unless the program exited normally.
    const int result = pclose(pipe);
    *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
  }
};

TEST_F(SimDaemonTest, ControlProgramAndWatchdogReport) {
  const std::string ctl = std::string(GN5_BINARY_DIR) + "/gn5simctl";
  if (!std::filesystem::exists(ctl)) GTEST_SKIP() << "gn5simctl not built";
  int status = -1;
  EXPECT_EQ(Run(ctl + " button press", &status), "inputs 0xFBFF button pressed usb1 ok usb2 ok captures 0\n");
  EXPECT_EQ(status, 0);
  // The daemon keeps its state between client runs: the press cleared 0x0400 (0xFBFF), and the
  // overcurrent clears 0x0100 as well, giving 0xFAFF.
  EXPECT_EQ(Run(ctl + " overcurrent 1 on", &status), "inputs 0xFAFF button pressed usb1 overcurrent usb2 ok captures 0\n");
  EXPECT_EQ(Run(ctl + " relays", &status), "relay1 1\nrelay2 1\nrelay3 1\nrelay4 1\n");
  // The raw word counts 256 steps per degree in two's complement, so -1 degree is -256, or 0xFF00.
  EXPECT_EQ(Run(ctl + " temperature -1", &status),
            "temperature -1.0000 raw 0xFF00 config 0x00 fault none\n");
  // The first 25 characters are "clock " and the 19 of the date and time; what follows is not
  // compared.
  EXPECT_EQ(Run(ctl + " clock set 2030-01-02 03:04:05", &status).substr(0, 25), "clock 2030-01-02 03:04:05");
  // A rejected command exits with 1, while a socket that does not exist exits with 2.
  EXPECT_EQ(Run(ctl + " bogus 2>/dev/null", &status), "");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Run(ctl + " --socket " + root_ + "/none.sock modem 2>/dev/null", &status), "");
  EXPECT_EQ(status, 2);

  // The watchdog expires by itself; the launcher's file gets the line.
  Run(ctl + " clock reg 12 3", &status);
  const auto start = Clock::now();
  const std::string events = root_ + "/var/run/gn5sim.events";
  // The wait ends after five seconds at most; without the file, cat prints nothing and the next
  // check fails.
  while (!std::filesystem::exists(events) && Clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Run("cat " + events, &status), "watchdog expired\n");
  EXPECT_EQ(Run(ctl + " watchdog", &status), "watchdog disabled remaining_ms 0 timeout_ms 300 serves 0 expiries 1\n");
}

// The devices' bootloaders through the control program: entered, given a
// fault, and their memory image read back from the program's output.
TEST_F(SimDaemonTest, ControlProgramReachesTheBootloadersAndTheirImages) {
  const std::string ctl = std::string(GN5_BINARY_DIR) + "/gn5simctl";
  if (!std::filesystem::exists(ctl)) GTEST_SKIP() << "gn5simctl not built";
  int status = -1;
  EXPECT_EQ(Run(ctl + " rbus rim 1 boot enter", &status).substr(0, 40), "boot waiting application whole address 1");
  EXPECT_EQ(status, 0);
  EXPECT_NE(Run(ctl + " rbus", &status).find("rim1 port 1 address 1 fw 17 hw 10"), std::string::npos);
  // The character B is reported as its ASCII code, 0x42.
  EXPECT_NE(Run(ctl + " bus jar 1 2 boot-refuse 3 B", &status).find("refuse 3 0x42"), std::string::npos);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Run(ctl + " bus jar 1 2 boot-refuse many 2>/dev/null", &status), "");
  EXPECT_EQ(status, 1);
  uint32_t from = 0;
  std::vector<uint8_t> bytes;
  // The end address is exclusive: 0x1D00 - 0x1CE0 is 0x20, hence the 32 bytes expected below.
  ASSERT_TRUE(gn5sim::ParseImageText(Run(ctl + " rbus rim 1 image 0x1CE0 0x1D00", &status), &from, &bytes));
  EXPECT_EQ(from, 0x1CE0u);
  EXPECT_EQ(bytes, std::vector<uint8_t>(32, 0xFF));
  // Without a range the whole image is printed, and the parsed bytes must replace the 32 from
  // before for the size to match.
  ASSERT_TRUE(gn5sim::ParseImageText(Run(ctl + " bus jar 1 1 image", &status), &from, &bytes));
  EXPECT_EQ(bytes.size(), gn5sim::kBootImageSize);
}

}  // namespace
