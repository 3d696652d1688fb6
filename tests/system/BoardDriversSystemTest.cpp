// The board drivers as the programs run them, in processes of their own
// against the simulator daemon: a gn5main-like loop that serves the watchdog,
// drives the relays and shifts the outputs, a sensor-program-like port
// requester, and two programs sharing the two-wire bus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "BoardMap.h"
#include "BoardOutputs.h"
#include "CommonMemory.h"
#include "Eventually.h"
#include "IndexTable.h"
#include "Rtc.h"
#include "SharedSegments.h"
#include "SimDaemonFixture.h"
#include "SimServer.h"
#include "Spi.h"
#include "TimeFunctions.h"

namespace {

class BoardDriversSystemTest : public SimDaemonFixture {
 protected:
  BoardDriversSystemTest() : SimDaemonFixture({"--clock", "now"}) {}
};

// gn5main's start and inner loop as far as the board goes: clock, watchdog,
// outputs set up, then every 100 ms the watchdog served, the relays worked
// out and the image shifted.
int MainLikeLoop() {
  if (TWIinit() != 0 || EnableWatchdog() != 0) return 10;
  if (PMCinit() != 0 || SPIinit() != 0) return 11;
  ModemPowerOn();
  for (;;) {
    if (ResetWatchdog() != 0) return 12;
    OperateTheControllerOutputs();
    UpdateSPI();
    msSleep(100);
  }
}

TEST_F(BoardDriversSystemTest, PortRequestsAreLatchedWithinTheHandshakeTime) {
  ptrCommonVolatileMemory->usPortRequested = 0;
  ptrVtlBatAgentObjects->uiVtlBatOutputControl[1] = 0x03000000;  // relay 2 manual on, active low
  // String 1 exists and is in alarm.
  const uint16_t row = FindFirstAvailableRow(ptrVtlBatStringIndex);
  ASSERT_LT(row, kMaxStrings);
  IndexRowAt(ptrVtlBatStringIndex, row)->sRowIndex[0] = 1;
  IndexRowAt(ptrVtlBatStringIndex, row)->eRowStatus = RowStatus::active;
  IndexRowCountRaise(ptrVtlBatStringIndex);
  SortUsingHash(ptrVtlBatStringIndex);
  ptrVtlBatStringObjects[row].usVtlBatStringStatus = 7;
  ptrCommonVolatileMemory->usVoltarisInitComplete = kVoltarisInitComplete;
  const pid_t board = Start(MainLikeLoop);
  // The handshake is timed from the board program's first pass, not from its
  // start-up, which a loaded machine can stretch past the bound.
  ASSERT_TRUE(Eventually(
      [&] {
        unsigned latches = 0;
        return std::sscanf(Control("outputs").c_str(), "outputs %*x %*x %*x latches %u", &latches) == 1 &&
               latches > 0;
      },
      30));

  // Like the sensor program: ask for a port, poll every 10 ms for up to
  // 300 ms, light the port's LED, then check what the board selected.
  const pid_t requester = Start(
      [this] {
        CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
        for (const int port : {1, 3, 6, 0, 4, 1, 5, 5, 2, 0, 1}) {
          cvm->usPortRequested = static_cast<uint16_t>(port);
          cvm->presentPort = static_cast<uint8_t>(port);
          const uint32_t start = get_ms();
          while (cvm->usPortSelected != port) {
            if (get_ms() - start > 300) {
              fprintf(stderr, "port %d not selected within 300 ms\n", port);
              return 1;
            }
            msSleep(10);
          }
          if (port != 0) SetPortLED(port);
          std::string answer;
          uint32_t status = 1;
          const std::string expected = "select " + std::to_string(port == 0 ? 0 : port - 1) + " ";
          if (!gn5sim::SendControl(socket_, "port", &answer, &status) || status != 0 ||
              !answer.starts_with(expected)) {
            fprintf(stderr, "port %d: the board shows %s", port, answer.c_str());
            return 2;
          }
        }
        return 0;
      },
      false);
  EXPECT_EQ(Finish(requester), 0);

  // Port 1 was the last: with the image shifted once more, its LED shows
  // the string's alarm and the other ports are dark.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string leds = Control("leds");
  EXPECT_NE(leds.find("port1 red\n"), std::string::npos) << leds;
  for (int port = 2; port <= 6; ++port) {
    EXPECT_NE(leds.find("port" + std::to_string(port) + " off\n"), std::string::npos) << leds;
  }
  EXPECT_EQ(Control("relays"), "relay1 1\nrelay2 0\nrelay3 1\nrelay4 1\n");
  EXPECT_EQ(Control("modem"), "modem on\n");
  EXPECT_EQ(Control("watchdog").rfind("watchdog enabled", 0), 0u);
  // The latched words: the set-up image with relay 2 (word 0 bit 1) and
  // port 1's red element (word 2 bit 1) low and port 1 selected.
  EXPECT_EQ(Control("outputs").substr(0, 31), "outputs 0xFFFD 0xB7FF 0x8FFD la");

  // Only the board's program touched the registers; the requester went
  // through the common memory alone.
  const std::string trace = Control("trace dump");
  std::set<std::string> pids;
  for (size_t at = 0; at < trace.size();) {
    const size_t end = trace.find('\n', at);
    pids.insert(trace.substr(at, trace.find(' ', at) - at));
    at = end == std::string::npos ? trace.size() : end + 1;
  }
  EXPECT_EQ(pids, std::set<std::string>{std::to_string(board)});
}

// Two programs on the one two-wire controller: every transaction of each
// succeeds because they never overlap.
TEST_F(BoardDriversSystemTest, TwoProgramsShareTheTwoWireBus) {
  Control("temperature 31.5");
  const auto program = [](bool main) {
    return [main] {
      if (main && TWIinit() != 0) return 20;
      for (int i = 0; i < 150; ++i) {
        tm t{};
        if (ReadRTCTimeWithRetrys(&t) != 0) return 21;
        if (main && ResetWatchdog() != 0) return 22;
        if (GetTemperature() != 31) return 23;
        int data[2] = {};
        if (ReadTemperatureData(0, 2, data) != 0 || data[0] != 31 || data[1] != 0x80) return 24;
      }
      return 0;
    };
  };
  const pid_t first = Start(program(true), false);
  const pid_t second = Start(program(false), false);
  EXPECT_EQ(Finish(first), 0);
  EXPECT_EQ(Finish(second), 0);
}

}  // namespace
