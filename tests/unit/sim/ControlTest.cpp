// Control commands and the access trace of the board model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoardModel.h"
#include "RegisterAccess.h"

namespace gn5sim {
namespace {

class ControlTest : public ::testing::Test {
 protected:
  // Runs one command and checks its success flag. The answer goes into the failure message, since
  // it holds the error text of a refused command.
  std::string Do(const std::string& command, bool expectOk = true) {
    bool ok = false;
    std::string answer = board.Control(command, &ok);
    EXPECT_EQ(ok, expectOk) << command << " -> " << answer;
    return answer;
  }
  // Shifts three words and latches them as the shifting code does.
  void ShiftAndLatch(uint16_t w0, uint16_t w1, uint16_t w2) {
    // The SPI must be enabled and its chip select set up before the words are written.
    board.Write32(kSpi1Base + board::SPI_CR, board::SPI_CR_SPIEN);
    board.Write32(kSpi1Base + board::SPI_CSR0, 0x0D82);
    for (uint16_t w : {w0, w1, w2}) board.Write32(kSpi1Base + board::SPI_TDR, w);
    const uint32_t mask = 1u << kOutputLatchPin;
    // The first three registers hand the pin to the PIO as a writable output. Clearing, setting
    // and clearing it then makes one pulse, which counts as a single latch.
    for (uint32_t reg : {board::PIO_PER, board::PIO_OER, board::PIO_OWER, board::PIO_CODR, board::PIO_SODR, board::PIO_CODR})
      board.Write32(kPiobBase + reg, mask);
  }

  // Declared before the board, which holds a pointer to it, so that it is built first and
  // destroyed last.
  ManualTimeSource time;
  BoardModel board{&time};
};

TEST_F(ControlTest, OutputsDecoded) {
  // The relays are the low four bits of the first word, relay 1 lowest: 6 is 0110, so relays 2 and
  // 3 are on. 0x5000 puts 5 into bits 12 to 14 of the third word, which selects port 6.
  ShiftAndLatch(0xFFE6, 0xB7FF & ~0x0002 & ~0x1000, (0x8FFF & ~0x0400) | 0x5000);
  EXPECT_EQ(Do("relays"), "relay1 0\nrelay2 1\nrelay3 1\nrelay4 0\n");
  EXPECT_EQ(Do("modem"), "modem off\n");
  EXPECT_EQ(Do("port"), "select 5 port 6\n");
  EXPECT_EQ(Do("leds"),
            "port1 off\nport2 off\nport3 off\nport4 off\nport5 off\nport6 green\n"
            "rbus1 red\nrbus2 off\nusb1 off\nusb2 color1\n");
  EXPECT_EQ(Do("outputs"), "outputs 0xFFE6 0xA7FD 0xDBFF latches 1 transfers 3\n");
}

TEST_F(ControlTest, InputsSet) {
  struct Case {
    const char* command;
    uint16_t word;
  };
  // The inputs are active low and each command builds on the one before. The button clears 0x0400
  // and the overcurrents 0x0100 and 0x0200, so all three together give 0xF8FF.
  for (const Case& c : std::vector<Case>{{"button press", 0xFBFF},
                                         {"overcurrent 1 on", 0xFAFF},
                                         {"overcurrent 2 on", 0xF8FF},
                                         {"button release", 0xFCFF},
                                         {"overcurrent 1 off", 0xFDFF},
                                         {"overcurrent 2 off", 0xFFFF}}) {
    Do(c.command);
    EXPECT_EQ(board.InputWord(), c.word) << c.command;
  }
  EXPECT_EQ(Do("inputs"), "inputs 0xFFFF button released usb1 ok usb2 ok captures 0\n");
}

TEST_F(ControlTest, ChipsSetAndFailed) {
  Do("temperature -1");
  // The raw value is in 1/256 degree as two's complement: -1 gives 0xFF00, and 0x1980 is 6528 /
  // 256 = 25.5.
  EXPECT_EQ(board.Sensor().Raw(), 0xFF00);
  Do("temperature raw 0x1980");
  EXPECT_EQ(Do("temperature"), "temperature 25.5000 raw 0x1980 config 0x00 fault none\n");
  Do("temperature fault stuck");
  EXPECT_EQ(board.Sensor().fault, TwiFault::Stuck);
  Do("clock set 2049-12-31 23:59:59");
  // The registers are BCD, from seconds to year, with the weekday in fourth place. Weekdays count
  // from Sunday as 1, so this Friday is 6.
  EXPECT_EQ(Do("clock"), "clock 2049-12-31 23:59:59 weekday 6 regs 59 59 23 06 31 12 49 fault none\n");
  Do("clock reg 7 0x50");
  EXPECT_EQ(board.Clock().Register(7), 0x50);
  Do("clock fault absent");
  EXPECT_EQ(board.Clock().fault, TwiFault::Absent);
  Do("clock fault none");
  EXPECT_EQ(board.Clock().fault, TwiFault::None);
}

TEST_F(ControlTest, WatchdogExpiredOnRequest) {
  std::vector<std::string> events;
  board.onEvent = [&events](const std::string& e) { events.push_back(e); };
  Do("watchdog timeout 5000");
  // Writing this register turns the watchdog on with the timeout set just before.
  board.Clock().SetRegister(12, 3);
  EXPECT_EQ(Do("watchdog"), "watchdog enabled remaining_ms 5000 timeout_ms 5000 serves 0 expiries 0\n");
  time.AdvanceMs(4000);
  EXPECT_EQ(Do("watchdog"), "watchdog enabled remaining_ms 1000 timeout_ms 5000 serves 0 expiries 0\n");
  // Expires at once, although 1000 ms remain. The event reaches both the callback and the list
  // that the events command prints, and the watchdog is disabled afterwards.
  Do("watchdog expire");
  EXPECT_EQ(events, std::vector<std::string>{"watchdog expired"});
  EXPECT_EQ(Do("events"), "watchdog expired\n");
  EXPECT_EQ(Do("watchdog"), "watchdog disabled remaining_ms 0 timeout_ms 5000 serves 0 expiries 1\n");
}

TEST_F(ControlTest, PinsFromOutside) {
  EXPECT_EQ(Do("pin PB23 0"), "PB23 0 input\n");
  EXPECT_FALSE(board.PioB().Level(23));
  EXPECT_EQ(board.Read32(kPiobBase + board::PIO_PDSR) & (1u << 23), 0u);
  // Once the pin is an output, the level the chip drives wins over the 0 applied from outside.
  board.Write32(kPiobBase + board::PIO_OER, 1u << 23);
  board.Write32(kPiobBase + board::PIO_SODR, 1u << 23);
  EXPECT_EQ(Do("pin PB23"), "PB23 1 driven\n");
}

TEST_F(ControlTest, RefusedCommands) {
  // Several of these sit just past a limit: clock register 16, the value 0x100 for a byte, pin
  // PA32, hour 24, and 29 February in a year that is not a leap year.
  for (const char* command : {"frobnicate", "button", "overcurrent 3 on", "temperature 200", "temperature abc",
                              "temperature fault broken", "clock set 1999-01-01 00:00:00", "clock set 2024-13-01 00:00:00",
                              "clock set 2023-02-29 00:00:00", "clock set 2024-01-01 24:00:00",
                              "clock reg 16 1", "clock reg 1 0x100", "watchdog timeout 0", "pin PD1 1", "pin PA32",
                              "pin PA1 2", "spi stall maybe", "trace limit 0"}) {
    const std::string answer = Do(command, false);
    EXPECT_TRUE(answer.starts_with("error: ")) << command;
  }
}

TEST_F(ControlTest, ResetKeepsTimeAndOutputs) {
  ShiftAndLatch(0xFFF0, 0xB7FF, 0x8FFF);
  board.Clock().SetTime(2030, 6, 1, 12, 0, 0);
  board.Clock().SetRegister(12, 3);
  Do("reset");
  EXPECT_EQ(board.LatchedWord(0), 0xFFF0);
  EXPECT_EQ(board.Clock().Register(7), 0x30);
  // The register write above had enabled the watchdog, and ShiftAndLatch the SPI; the reset turns
  // both off while the latched outputs and the clock's time survive.
  EXPECT_FALSE(board.Clock().WatchdogEnabled());
  EXPECT_FALSE(board.Spi().Enabled());
}

TEST_F(ControlTest, TraceRecordsEveryAccessInOrder) {
  board.Access(100, true, kTwiBase + board::TWI_CR, 0x24);
  time.AdvanceUs(5);
  board.Access(200, false, kTwiBase + board::TWI_SR, 0);
  board.Access(100, true, kPiobBase + board::PIO_SODR, 1u << 25);
  // An access to an address with no known register is still recorded and reads as 0.
  board.Access(100, false, 0x12345678, 0);
  const std::vector<TraceEntry> trace = board.Trace();
  ASSERT_EQ(trace.size(), 4u);
  EXPECT_EQ(trace[0].pid, 100);
  EXPECT_TRUE(trace[0].write);
  EXPECT_EQ(trace[1].pid, 200);
  // The trace keeps the value the read returned, not the 0 passed in.
  EXPECT_EQ(trace[1].value, board::TWI_SR_TXCOMP | board::TWI_SR_TXRDY);
  EXPECT_EQ(trace[1].timeUs, trace[0].timeUs + 5);
  EXPECT_EQ(board.RegisterName(trace[2].address), "PIOB.SODR");
  EXPECT_EQ(board.RegisterName(kTwiBase + 0x40), "TWI+0x40");
  // The dump shows the newest two entries, oldest first. The time source starts at 1000000 and was
  // advanced by 5.
  EXPECT_EQ(Do("trace dump 2"), "100 1000005 W PIOB.SODR 0x02000000\n100 1000005 R 0x12345678 0x00000000\n");
  // Lowering the limit drops the oldest entry, so the first one left is from process 200.
  Do("trace limit 3");
  EXPECT_EQ(board.Trace().front().pid, 200);
  Do("trace off");
  board.Access(1, false, kTwiBase + board::TWI_SR, 0);
  // Switching the trace off stops new entries but keeps those already there.
  EXPECT_EQ(board.Trace().size(), 3u);
  Do("trace clear");
  EXPECT_TRUE(board.Trace().empty());
}

}  // namespace
}  // namespace gn5sim
