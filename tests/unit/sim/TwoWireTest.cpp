// The two-wire controller with the clock chip and the temperature sensor,
// driven with the controller's register sequences.
#include <gtest/gtest.h>

#include <vector>

#include "BoardModel.h"
#include "RegisterAccess.h"

namespace gn5sim {
namespace {

// How many status reads a wait may take before the test calls it a time-out.
constexpr int kPolls = 50;

// Gives the tests the register sequences of a bus master. Write and Read each run a complete
// transfer and report a time-out and a NACK alike as -1, while the tests of single status bits
// write the registers themselves.
class TwoWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OpenHardwareMap(&map, kTwiBase), 0);
    ASSERT_EQ(MapHardwarePage(&map), 0);
    write32(map, board::TWI_CR, board::TWI_CR_SWRST);
    // The reset takes the master enable away, and this value brings it back; without it the
    // controller moves nothing.
    write32(map, board::TWI_CR, 0x24);
  }

  // Waits for a status bit; NACKs seen on the way are collected.
  bool Wait(uint32_t bit) {
    for (int i = 0; i < kPolls; ++i) {
      const uint32_t sr = read32(map, board::TWI_SR);
      if (sr & board::TWI_SR_NACK) nacked = true;
      if (sr & bit) return true;
    }
    return false;
  }

  // 0, or -1 on time-out or NACK.
  int Write(uint8_t device, uint8_t reg, std::vector<uint8_t> data) {
    nacked = false;
    // Two reads empty the receive side of whatever an earlier, perhaps failed, transfer left
    // behind.
    read32(map, board::TWI_RHR);
    read32(map, board::TWI_RHR);
    write32(map, board::TWI_CR, 0x24);
    write32(map, board::TWI_MMR, static_cast<uint32_t>(device) << 16);
    bool ok = true;
    write32(map, board::TWI_THR, reg);
    for (uint8_t b : data) {
      // Wait stands before `&& ok` so that it runs even after an earlier failure and keeps
      // collecting NACKs.
      ok = Wait(board::TWI_SR_TXRDY) && ok;
      write32(map, board::TWI_THR, b);
    }
    ok = Wait(board::TWI_SR_TXCOMP) && ok;
    return ok && !nacked ? 0 : -1;
  }

  // Here the register number travels as an internal address of one byte, not as data. `length`
  // must be at least 1, because STOP is given only inside the loop.
  int Read(uint8_t device, uint8_t reg, size_t length, std::vector<uint8_t>* data) {
    nacked = false;
    data->clear();
    read32(map, board::TWI_RHR);
    read32(map, board::TWI_RHR);
    write32(map, board::TWI_CR, 0x24);
    write32(map, board::TWI_MMR, (static_cast<uint32_t>(device) << 16) | board::TWI_MMR_MREAD | (1u << 8));
    write32(map, board::TWI_IADR, reg);
    write32(map, board::TWI_CR, board::TWI_CR_START);
    bool ok = true;
    for (size_t i = 0; i < length; ++i) {
      // STOP must be requested before the last byte is taken out. Afterwards would be too late, as
      // the controller would already be fetching one more. For a single byte it follows START
      // directly.
      if (i == length - 1) write32(map, board::TWI_CR, board::TWI_CR_STOP);
      ok = Wait(board::TWI_SR_RXRDY) && ok;
      // A byte is stored even when the wait timed out, so `data` has `length` entries after a
      // failure too and only the return value tells whether they count.
      data->push_back(static_cast<uint8_t>(read32(map, board::TWI_RHR)));
    }
    ok = Wait(board::TWI_SR_TXCOMP) && ok;
    return ok && !nacked ? 0 : -1;
  }

  // Declared before the board, which keeps a pointer to it.
  ManualTimeSource time;
  ScopedBoard board{&time};
  Hardware_Map map = kClosedHardwareMap;
  // Cleared at the start of each Write and Read and set by Wait.
  bool nacked = false;
};

TEST_F(TwoWireTest, ClockRegistersWrittenAndReadBack) {
  // Seven BCD registers from 1 on: seconds, minutes, hours, weekday, day, month and year, so 0x24
  // is 2024.
  ASSERT_EQ(Write(kClockAddress, 1, {0x56, 0x34, 0x12, 0x03, 0x28, 0x02, 0x24}), 0);
  std::vector<uint8_t> data;
  ASSERT_EQ(Read(kClockAddress, 1, 7, &data), 0);
  EXPECT_EQ(data, (std::vector<uint8_t>{0x56, 0x34, 0x12, 0x03, 0x28, 0x02, 0x24}));
  int y, mo, d, h, mi, s, wd;
  ASSERT_TRUE(board.Clock().GetTime(&y, &mo, &d, &h, &mi, &s, &wd));
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(h, 12);
}

TEST_F(TwoWireTest, ReadStopsAfterTheByteInTheReceiveRegister) {
  ASSERT_EQ(Write(kClockAddress, 8, {0x11, 0x22}), 0);
  std::vector<uint8_t> data;
  // One byte: STOP right after START.
  ASSERT_EQ(Read(kClockAddress, 8, 1, &data), 0);
  EXPECT_EQ(data, std::vector<uint8_t>{0x11});
  // Completion without a waiting byte proves that STOP came in time and the chip sent nothing
  // beyond the one requested.
  EXPECT_EQ(read32(map, board::TWI_SR) & (board::TWI_SR_RXRDY | board::TWI_SR_TXCOMP), board::TWI_SR_TXCOMP) << "no further byte";
  ASSERT_EQ(Read(kClockAddress, 8, 2, &data), 0);
  EXPECT_EQ(data, (std::vector<uint8_t>{0x11, 0x22}));
}

TEST_F(TwoWireTest, ClockKeepsTime) {
  // 2.5 s later seconds, minutes, hours, day, month and year have all rolled over, to 1 January
  // 2032. The weekday moves on by one and wraps from 7 to 1.
  board.Clock().SetTime(2031, 12, 31, 23, 59, 58);
  int wd0 = board.Clock().Register(4);
  time.AdvanceMs(2500);
  std::vector<uint8_t> data;
  ASSERT_EQ(Read(kClockAddress, 1, 7, &data), 0);
  EXPECT_EQ(data, (std::vector<uint8_t>{0x00, 0x00, 0x00, static_cast<uint8_t>(wd0 % 7 + 1), 0x01, 0x01, 0x32}));
  // Writing the seconds restarts the second.
  time.AdvanceMs(700);
  ASSERT_EQ(Write(kClockAddress, 1, {0x10}), 0);
  // The clock was 1.2 s past midnight when 10 was written. Had the running second gone on, it
  // would have ended after 800 ms; the restarted one still shows 10 after 900 ms and ends at 1000.
  time.AdvanceMs(900);
  EXPECT_EQ(board.Clock().Register(1), 0x10);
  time.AdvanceMs(100);
  EXPECT_EQ(board.Clock().Register(1), 0x11);
}

// An invalid value is neither corrected nor counted on, and GetTime refuses to give a time made
// from it.
TEST_F(TwoWireTest, InvalidClockRegistersStandStill) {
  // Seconds with bit 7 set, as a failing chip might show them.
  board.Clock().SetRegister(1, 0x80);
  time.AdvanceMs(5000);
  EXPECT_EQ(board.Clock().Register(1), 0x80);
  int y, mo, d, h, mi, s, wd;
  EXPECT_FALSE(board.Clock().GetTime(&y, &mo, &d, &h, &mi, &s, &wd));
}

TEST_F(TwoWireTest, TemperatureReadings) {
  struct Case {
    double celsius;
    uint8_t whole, fraction;
  };
  // The two bytes are degrees x 256 in two's complement: 21.5 gives 0x1580 and -0.25 gives 0xFFC0.
  // Below zero the whole byte is therefore rounded down, with a positive fraction.
  for (const Case& c : std::vector<Case>{{25.0, 0x19, 0x00}, {0.0, 0x00, 0x00}, {-1.0, 0xFF, 0x00},
                                         {21.5, 0x15, 0x80}, {-0.25, 0xFF, 0xC0}, {0.0625, 0x00, 0x10}}) {
    board.Sensor().SetTemperature(c.celsius);
    std::vector<uint8_t> data;
    ASSERT_EQ(Read(kSensorAddress, 0, 2, &data), 0);
    EXPECT_EQ(data, (std::vector<uint8_t>{c.whole, c.fraction})) << c.celsius;
  }
}

TEST_F(TwoWireTest, SensorConfigurationTakesOneByte) {
  // The second byte is acknowledged but has no effect; had it been stored, the configuration would
  // read 0 and not 0x60.
  ASSERT_EQ(Write(kSensorAddress, 1, {0x60, 0x00}), 0);
  EXPECT_EQ(board.Sensor().Configuration(), 0x60);
  ASSERT_EQ(Write(kSensorAddress, 1, {0, 0}), 0);
  EXPECT_EQ(board.Sensor().Configuration(), 0);
  board.Sensor().SetTemperature(30);
  std::vector<uint8_t> data;
  ASSERT_EQ(Read(kSensorAddress, 0, 2, &data), 0);
  EXPECT_EQ(data[0], 30);
}

TEST_F(TwoWireTest, FaultyDevicesFailAndLeaveTheOtherWorking) {
  // The clock fails in three ways while the temperature sensor shares its bus. The sensor is read
  // straight after the failed transfers, so they must not leave the controller blocked, and the
  // clock has to work again as soon as its fault is removed.
  for (const TwiFault fault : {TwiFault::Absent, TwiFault::Nack, TwiFault::Stuck}) {
    SCOPED_TRACE(TwiFaultName(fault));
    board.Clock().fault = fault;
    std::vector<uint8_t> data;
    EXPECT_EQ(Write(kClockAddress, 12, {3}), -1);
    EXPECT_FALSE(board.Clock().WatchdogEnabled()) << "an unacknowledged write changes nothing";
    EXPECT_EQ(Read(kClockAddress, 1, 7, &data), -1);
    ASSERT_EQ(Read(kSensorAddress, 0, 2, &data), 0);
    board.Clock().fault = TwiFault::None;
    EXPECT_EQ(Read(kClockAddress, 1, 7, &data), 0);
  }
}

TEST_F(TwoWireTest, NackIsReportedOnceWithTransmissionComplete) {
  board.Sensor().fault = TwiFault::Absent;
  write32(map, board::TWI_CR, 0x24);
  write32(map, board::TWI_MMR, static_cast<uint32_t>(kSensorAddress) << 16);
  write32(map, board::TWI_THR, 1);
  // Both flags have to come from a single read, because that read clears the NACK; the next line
  // finds it gone.
  EXPECT_EQ(read32(map, board::TWI_SR) & (board::TWI_SR_NACK | board::TWI_SR_TXCOMP), board::TWI_SR_NACK | board::TWI_SR_TXCOMP);
  EXPECT_EQ(read32(map, board::TWI_SR) & board::TWI_SR_NACK, 0u);
}

// With none of these bits set, a wait can end only by running out of reads, unlike with an absent
// device, which answers at once with a NACK.
TEST_F(TwoWireTest, StuckDeviceHoldsEveryStatusBit) {
  board.Sensor().fault = TwiFault::Stuck;
  write32(map, board::TWI_CR, 0x24);
  write32(map, board::TWI_MMR, static_cast<uint32_t>(kSensorAddress) << 16);
  write32(map, board::TWI_THR, 1);
  EXPECT_EQ(read32(map, board::TWI_SR) & (board::TWI_SR_TXRDY | board::TWI_SR_TXCOMP | board::TWI_SR_RXRDY), 0u);
}

TEST_F(TwoWireTest, WatchdogAgainstTheTimer) {
  std::vector<std::string> events;
  board.onEvent = [&events](const std::string& e) { events.push_back(e); };
  // Ten seconds. Reading register 9 at 9 s restarts the timer, so nothing has happened at 18 s.
  // Reading register 8 does not restart it, and the watchdog expires at 19 s.
  board.Clock().watchdogTimeoutUs = 10'000'000;
  std::vector<uint8_t> data;
  ASSERT_EQ(Write(kClockAddress, 12, {3}), 0);
  EXPECT_TRUE(board.Clock().WatchdogEnabled());
  time.AdvanceMs(9000);
  board.Poll();
  ASSERT_EQ(Read(kClockAddress, 9, 1, &data), 0);  // served
  time.AdvanceMs(9000);
  board.Poll();
  EXPECT_TRUE(events.empty());
  ASSERT_EQ(Read(kClockAddress, 8, 1, &data), 0);  // not the watchdog register
  time.AdvanceMs(1000);
  board.Poll();
  ASSERT_EQ(events, std::vector<std::string>{"watchdog expired"});
  EXPECT_FALSE(board.Clock().WatchdogEnabled()) << "fires once";
  time.AdvanceMs(20000);
  board.Poll();
  EXPECT_EQ(events.size(), 1u);

  // In register 12, 3 switches the watchdog on and 2 switches it off again, so the 20 s that
  // follow add no expiry.
  ASSERT_EQ(Write(kClockAddress, 12, {3}), 0);
  ASSERT_EQ(Write(kClockAddress, 12, {2}), 0);
  time.AdvanceMs(20000);
  board.Poll();
  EXPECT_EQ(events.size(), 1u) << "disabled";
  EXPECT_EQ(board.Clock().WatchdogExpiries(), 1u);
}

TEST_F(TwoWireTest, ControllerWithoutMasterEnableMovesNothing) {
  // Resets the controller and leaves out the enable that SetUp gives. The two bytes written next
  // would switch the clock's watchdog on, so a transfer that slipped through would be seen there.
  write32(map, board::TWI_CR, board::TWI_CR_SWRST);
  write32(map, board::TWI_MMR, static_cast<uint32_t>(kClockAddress) << 16);
  write32(map, board::TWI_THR, 12);
  write32(map, board::TWI_THR, 3);
  EXPECT_EQ(read32(map, board::TWI_SR) & board::TWI_SR_TXRDY, 0u);
  EXPECT_FALSE(board.Clock().WatchdogEnabled());
  EXPECT_EQ(board.TwiBus().Transfers(), 0u);
}

}  // namespace
}  // namespace gn5sim
