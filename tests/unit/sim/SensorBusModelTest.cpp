// The simulated battery-sensor bus: the USART's timing, the frame checks of
// the sensors, their raw counts and the control commands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "BoardMap.h"
#include "BoardModel.h"
#include "SimProtocol.h"

namespace {

using namespace gn5sim;
using namespace board;

// Works at register level, without the drivers. The clock stands still until a test moves it, and
// the model catches up when it is polled or when a register is read.
class SensorBusModelTest : public testing::Test {
 protected:
  ManualTimeSource time;
  BoardModel model{&time};

  void Write(uint32_t reg, uint32_t value) { model.Write32(kUsart1 + reg, value); }
  uint32_t Read(uint32_t reg) { return model.Read32(kUsart1 + reg); }
  // Port 1 selected and the bus on, as the drivers leave it.
  void Connect() {
    model.Write32(kSpi1Base + board::SPI_CR, board::SPI_CR_SPIEN);
    model.Write32(kSpi1Base + board::SPI_CSR0, 8u << 4);  // 16 bits a word
    // The three words fill the shift registers in this order. The select bits begin at bit 12 of
    // the last word, and 0x8FFF leaves them at 0, which is port 1.
    for (uint32_t word : {0xFFFFu, 0xFFFFu, 0x8FFFu}) model.Write32(kSpi1Base + board::SPI_TDR, word);
    // Shifted words do not reach the outputs by themselves; the latch edge is given directly here
    // instead of by a pulse on the pin.
    model.Spi().OutputLatchEdge();
    ASSERT_EQ(model.SelectBits(), 0);
    model.PioB().SetExternal(kBsEnablePin, true);
    // The pin is handed to the PIO controller, made an output and driven high, which switches the
    // bus on.
    model.Write32(kPiobBase + PIO_PER, kBsEnable);
    model.Write32(kPiobBase + PIO_OER, kBsEnable);
    model.Write32(kPiobBase + PIO_SODR, kBsEnable);
  }
  // Sends `bytes` from the DMA page at 2400 baud and waits `waitMs`.
  void Send(std::vector<uint8_t> bytes, uint32_t rxLength, uint64_t waitMs) {
    // Masking the low 12 bits gives the start of the 4 KB page. Replies are received at its start
    // and the request lies at offset 512, so a reply of up to 512 bytes cannot overwrite the
    // request.
    const uint32_t page = kUsart1KernelRpr & ~0xFFFu;
    std::memcpy(model.Memory().At(page + 512, bytes.size()), bytes.data(), bytes.size());
    Write(US_BRGR, 3440);
    Write(US_MR, 0x8C0);
    // Addresses and counts are loaded before the DMA channels and then the receiver and
    // transmitter are enabled, so the transfer never starts on half a set-up. An `rxLength` of 0
    // asks for no reception.
    Write(PDC_RPR, page);
    Write(PDC_RCR, rxLength);
    Write(PDC_TPR, page + 512);
    Write(PDC_TCR, static_cast<uint32_t>(bytes.size()));
    Write(PDC_PTCR, PDC_PTCR_RXTEN | PDC_PTCR_TXTEN);
    Write(US_CR, US_CR_RXEN | US_CR_TXEN);
    time.AdvanceMs(waitMs);
    model.Poll();
  }
};

TEST_F(SensorBusModelTest, BytesLeaveAtTwentyFourHundredBaud) {
  Connect();
  Send({0x55, 0, 0, 0, 7, 1, 0, 0, 0xA0, 0}, 0, 0);
  // A byte takes ten bit times with its start and stop bit: 10 / 2400 s is 4166.7 us, rounded to
  // 4167.
  EXPECT_EQ(model.Usart1().ByteUs(), 4167u);
  // One microsecond short of ten byte times: the tenth byte is still on the line, so nine count as
  // sent and the transmitter is not empty.
  time.AdvanceUs(4167 * 10 - 1);
  model.Poll();
  EXPECT_EQ(model.Usart1().BytesSent(), 9u);
  EXPECT_FALSE(Read(US_CSR) & US_CSR_TXEMPTY);
  time.AdvanceUs(1);
  // No poll comes before this read; reading the status register brings the model up to the present
  // time.
  EXPECT_TRUE(Read(US_CSR) & US_CSR_TXEMPTY);
  EXPECT_EQ(model.Usart1().BytesSent(), 10u);
}

// The jar has the id that the frame names, so the sum is the only reason for the silence: the
// bytes add up to 0x104 and the frame says 0x100. The receive counter stays at 14 because not one
// byte came back.
TEST_F(SensorBusModelTest, AFrameWithAWrongSumIsCountedAndGetsNoAnswer) {
  Connect();
  model.Bus().Jar(1, 1)->id = 1;
  Send({0x55, 1, 2, 3, 7, 1, 0, 1, 0xA0, 0, 0x01, 0x00}, 14, 200);
  EXPECT_EQ(model.Bus().MalformedFrames(), 1u);
  EXPECT_EQ(model.Bus().Jar(1, 1)->framesAnswered, 0u);
  EXPECT_EQ(Read(PDC_RCR), 14u);
}

// 200 ms is ample: twelve bytes out take 50 ms and fourteen back 58 ms, which leaves about 92 ms
// for the turnaround. A counter run down to 0 raises ENDRX, and the reply then stands at the start
// of the page.
TEST_F(SensorBusModelTest, AGoodFrameIsAnsweredIntoTheDmaPageAfterTheTurnaround) {
  Connect();
  model.Bus().Jar(1, 1)->id = 1;
  // 55 01 02 03 07 01 00 01 A0 00: sum 0x104.
  Send({0x55, 1, 2, 3, 7, 1, 0, 1, 0xA0, 0, 0x01, 0x04}, 14, 200);
  EXPECT_EQ(model.Bus().GoodFrames(), 1u);
  EXPECT_EQ(Read(PDC_RCR), 0u);
  EXPECT_TRUE(Read(US_CSR) & US_CSR_ENDRX);
  const uint8_t* reply = model.Memory().At(kUsart1KernelRpr & ~0xFFFu, 14);
  EXPECT_EQ(reply[0], 1);
  EXPECT_EQ(reply[4], 12);
}

// The same valid frame as above, but without Connect. Both counters stay at 0, so the frame was
// not even heard and rejected.
TEST_F(SensorBusModelTest, AnUnselectedPortOrABusSwitchedOffHearsNothing) {
  model.Bus().Jar(1, 1)->id = 1;
  Send({0x55, 1, 2, 3, 7, 1, 0, 1, 0xA0, 0, 0x01, 0x04}, 14, 200);
  EXPECT_EQ(model.Bus().GoodFrames() + model.Bus().MalformedFrames(), 0u);
}

// Counts worked out by hand from the sensor models' scales: value = counts x
// numerator / denominator + offset, inverted and rounded to the nearest count.
struct CountsCase {
  uint8_t type;
  uint8_t hw;
  double millivolts;
  double celsius;
  // Kept apart from the jar's own values because it is passed as an argument and is not set on the
  // sensor.
  double stringMillivolts;
  // The last three fields are the expected raw counts.
  uint16_t voltageCounts;
  uint16_t temperatureCounts;
  uint16_t stringCounts;
};

TEST(SensorCountsTest, TheSensorsReportCountsOnTheirOwnScales) {
  // Hardware 16, for example: 2100 x 1024 / 3100 = 693.7 gives 694, and (20 + 50) x 3303 / 1000 =
  // 231.2 gives 231. The rows for hardware 63 and 64 hold the same jar on both sides of a scale
  // change: 652 counts become 717.
  const CountsCase table[] = {
      // 13500 x 1024 / 16000 = 864; (25 + 50) x 1024 / 500 = 153.6; (540 - 5) x 10240 / 6700 = 817.7
      {12, 114, 13500, 25, 54000, 864, 154, 818},
      // 2150 x 1024 / 3000 = 733.9; (25 + 50) x 1024 / 300 = 256; (43 - 5) x 10240 / 6900 = 56.4
      {2, 112, 2150, 25, 4300, 734, 256, 56},
      // The older generations: 3100 and 3300 (2 V), 14700 and 15648 (12 V) mV
      // per 1024; temperatures 1000/3303 - 50 (hardware 16), 330/1024 - 50 (17
      // to 63), 100/217 - 117 (15 and older).
      {2, 16, 2100, 20, 4300, 694, 231, 61},
      {2, 63, 2100, 20, 4300, 652, 217, 57},
      {2, 64, 2100, 20, 4300, 717, 239, 57},
      {12, 10, 12600, 30, 50400, 878, 319, 800},
      {12, 63, 12600, 30, 50400, 825, 248, 751},
      // Hardware 129 counts degrees as they are.
      {12, 129, 12600, 30, 50400, 806, 30, 763},
      // 6 V and 16 V models; a model with no probe reports no temperature.
      {6, 101, 6300, 25, 6300, 768, 256, 71},
      {16, 118, 16800, 25, 16800, 800, 154, 78},
      {7, 1, 2000, 25, 2000, 683, 0, 51},
  };
  for (const CountsCase& c : table) {
    JarSensor s;
    s.jarType = c.type;
    s.hardware = c.hw;
    s.millivolts = c.millivolts;
    s.celsius = c.celsius;
    // The casts to int make the failure message show numbers; a uint8_t would be printed as a
    // character.
    EXPECT_EQ(RawJarVoltage(s), c.voltageCounts) << int(c.type) << "/" << int(c.hw);
    EXPECT_EQ(RawTemperature(s), c.temperatureCounts) << int(c.type) << "/" << int(c.hw);
    EXPECT_EQ(RawStringVoltage(s, c.stringMillivolts), c.stringCounts) << int(c.type) << "/" << int(c.hw);
  }
}

TEST_F(SensorBusModelTest, ControlCommandsChangeTheJarsAndPorts) {
  bool ok = false;
  model.Control("bus jar 1 2 voltage 12000", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(model.Bus().Jar(1, 2)->millivolts, 12000);
  model.Control("bus jar 1 2 silent", &ok);
  EXPECT_TRUE(model.Bus().Jar(1, 2)->faults.silent);
  model.Control("bus jar 1 2 revive", &ok);
  EXPECT_FALSE(model.Bus().Jar(1, 2)->faults.silent);
  // The gap comes after 3 bytes and is given in milliseconds, so 25 is stored as 25000 us.
  model.Control("bus jar 1 2 gap 3 25", &ok);
  EXPECT_EQ(model.Bus().Jar(1, 2)->faults.gapAfter, 3u);
  EXPECT_EQ(model.Bus().Jar(1, 2)->faults.gapUs, 25000u);
  model.Control("bus add 3 addressed type 2 hw 112 mv 2150 temp 31", &ok);
  EXPECT_TRUE(ok);
  // Fatal, because the next line follows the pointer. The first sensor added to port 3 becomes its
  // jar 1.
  ASSERT_NE(model.Bus().Jar(3, 1), nullptr);
  EXPECT_EQ(model.Bus().Jar(3, 1)->celsius, 31);
  model.Control("bus port 2 unplug", &ok);
  EXPECT_FALSE(model.Bus().Port(2).plugged);
  // Port and jar numbers out of range, a word where a number belongs and unknown kinds are all
  // reported through `ok`.
  for (const char* refused : {"bus jar 9 1 voltage 1", "bus jar 1 9 voltage 1", "bus jar 1 1 voltage x",
                              "bus port 7 plug", "bus add 1 wireless", "bus frames x"}) {
    model.Control(refused, &ok);
    EXPECT_FALSE(ok) << refused;
  }
}

}  // namespace
