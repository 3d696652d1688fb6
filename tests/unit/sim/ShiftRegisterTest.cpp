// SPI1, the latch pins and the shift registers of the board model, reached
// through the register accessor as the drivers reach them.
#include <gtest/gtest.h>

#include "BoardModel.h"
#include "RegisterAccess.h"

namespace gn5sim {
namespace {

// Maps the SPI page and the page that holds port B, then works in the drivers' order: shift words
// through SPI1, pulse a latch pin, look at the board or read the captured word back.
class ShiftRegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OpenHardwareMap(&spiMap, kSpi1Base), 0);
    ASSERT_EQ(MapHardwarePage(&spiMap), 0);
    ASSERT_EQ(OpenHardwareMap(&pioMap, 0xFFFFF000), 0);
    ASSERT_EQ(MapHardwarePage(&pioMap), 0);
    write32(spiMap, board::SPI_CR, board::SPI_CR_SPIEN);
    write32(spiMap, board::SPI_CSR0, 0x0D82);
    // Both latch pins start low, since the registers act on a rising edge and the first pulse must
    // produce one.
    Latch(kOutputLatchPin, false);
    Latch(kInputLatchPin, false);
  }
  // The mapping starts at 0xFFFFF000, so the registers of port B are reached by their distance
  // from that address. The pin is made a PIO output before its level is set.
  void Latch(int pin, bool high) {
    const uint32_t bank = kPiobBase - 0xFFFFF000, mask = 1u << pin;
    write32(pioMap, bank + board::PIO_PER, mask);
    write32(pioMap, bank + board::PIO_OER, mask);
    write32(pioMap, bank + board::PIO_OWER, mask);
    write32(pioMap, bank + (high ? board::PIO_SODR : board::PIO_CODR), mask);
  }
  // The first word ends up as latched word 0 and the last as word 2. The latch may rise only when
  // the transmitter is empty; earlier, the last word would still be on its way.
  void Shift(uint16_t w0, uint16_t w1, uint16_t w2) {
    for (uint16_t w : {w0, w1, w2}) {
      ASSERT_TRUE(read32(spiMap, board::SPI_SR) & board::SPI_SR_TDRE);
      write32(spiMap, board::SPI_TDR, w);
    }
    ASSERT_TRUE(read32(spiMap, board::SPI_SR) & board::SPI_SR_TXEMPTY);
    Latch(kOutputLatchPin, true);
    Latch(kOutputLatchPin, false);
  }
  // The pulse freezes the inputs in the register. SPI receives only while it sends, so a dummy
  // word of 0 is written to clock them in.
  uint16_t Capture() {
    Latch(kInputLatchPin, true);
    Latch(kInputLatchPin, false);
    write32(spiMap, board::SPI_TDR, 0);
    EXPECT_TRUE(read32(spiMap, board::SPI_SR) & board::SPI_SR_TXEMPTY);
    return static_cast<uint16_t>(read32(spiMap, board::SPI_RDR));
  }

  ScopedBoard board;
  Hardware_Map spiMap = kClosedHardwareMap, pioMap = kClosedHardwareMap;
};

TEST_F(ShiftRegisterTest, OutputsChangeOnlyOnTheLatchEdge) {
  Shift(0xFFF0, 0xB7FF, 0x8FFF);
  EXPECT_EQ(board.LatchedWord(0), 0xFFF0);
  EXPECT_EQ(board.LatchedWord(1), 0xB7FF);
  EXPECT_EQ(board.LatchedWord(2), 0x8FFF);
  for (uint16_t w : {0xFFFF, 0xFFFF, 0xFFFF}) write32(spiMap, board::SPI_TDR, w);
  EXPECT_EQ(board.LatchedWord(0), 0xFFF0) << "no latch edge yet";
  Latch(kOutputLatchPin, true);
  EXPECT_EQ(board.LatchedWord(0), 0xFFFF);
}

TEST_F(ShiftRegisterTest, InputWordCapturedOnThePulse) {
  board.SetButton(true);
  board.SetUsbOverCurrent(2, true);
  // The inputs are active low: a pressed button or an over-current clears its bit, and idle inputs
  // read as ones.
  EXPECT_EQ(Capture(), 0xFFFF & ~kInButton & ~kInUsb2OverCurrent);
  board.SetButton(false);
  board.SetUsbOverCurrent(2, false);
  write32(spiMap, board::SPI_TDR, 0);
  EXPECT_EQ(read32(spiMap, board::SPI_RDR), 0xFFFFu) << "no new capture: the register was refilled with ones";
  EXPECT_EQ(Capture(), 0xFFFF);
}

TEST_F(ShiftRegisterTest, DecodedOutputs) {
  // Relays 1 and 3 high, modem on; R-Bus 1 green, USB 1 colour 2; port 4 red, select bits 3.
  Shift(0xFFF5, static_cast<uint16_t>(0xB7FF & ~0x0001 & ~0x0400), static_cast<uint16_t>(0x8FFF & ~0x0080) | 0x3000);
  EXPECT_TRUE(board.Relay(1));
  EXPECT_FALSE(board.Relay(2));
  EXPECT_TRUE(board.Relay(3));
  EXPECT_TRUE(board.ModemPower());
  EXPECT_EQ(board.RbusLed(1), (LedLight{true, false}));
  EXPECT_EQ(board.UsbLed(1), (LedLight{false, true}));
  EXPECT_EQ(board.UsbLed(2), (LedLight{false, false}));
  EXPECT_EQ(board.SensorPortLed(4), (LedLight{false, true}));
  EXPECT_EQ(board.SelectBits(), 3);
  EXPECT_FALSE(board.UsbPortSwitchedOff(1));
}

// A stalled controller shows neither ready flag, so a driver's wait runs out. A disabled one drops
// the word, and as the set-up shifts nothing, the transfer count is still 0.
TEST_F(ShiftRegisterTest, StalledOrDisabledControllerTakesNoWord) {
  board.Spi().stalled = true;
  EXPECT_FALSE(read32(spiMap, board::SPI_SR) & (board::SPI_SR_TDRE | board::SPI_SR_TXEMPTY));
  board.Spi().stalled = false;
  write32(spiMap, board::SPI_CR, board::SPI_CR_SPIDIS);
  write32(spiMap, board::SPI_TDR, 0x1234);
  EXPECT_EQ(board.Spi().Transfers(), 0u);
}

}  // namespace
}  // namespace gn5sim
