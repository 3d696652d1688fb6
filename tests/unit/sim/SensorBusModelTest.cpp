// The simulated battery-sensor bus: the USART's timing, the frame checks of
// the sensors, their raw counts and the control commands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "BoardMap.h"
#include "BoardModel.h"
#include "ReadingScaling.h"
#include "SimProtocol.h"

namespace {

using namespace gn5sim;
using namespace board;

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
    for (uint32_t word : {0xFFFFu, 0xFFFFu, 0x8FFFu}) model.Write32(kSpi1Base + board::SPI_TDR, word);
    model.Spi().OutputLatchEdge();
    ASSERT_EQ(model.SelectBits(), 0);
    model.PioB().SetExternal(kBsEnablePin, true);
    model.Write32(kPiobBase + PIO_PER, kBsEnable);
    model.Write32(kPiobBase + PIO_OER, kBsEnable);
    model.Write32(kPiobBase + PIO_SODR, kBsEnable);
  }
  // Sends `bytes` from the DMA page at 2400 baud and waits `waitMs`.
  void Send(std::vector<uint8_t> bytes, uint32_t rxLength, uint64_t waitMs) {
    const uint32_t page = kUsart1KernelRpr & ~0xFFFu;
    std::memcpy(model.Memory().At(page + 512, bytes.size()), bytes.data(), bytes.size());
    Write(US_BRGR, 3440);
    Write(US_MR, 0x8C0);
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
  EXPECT_EQ(model.Usart1().ByteUs(), 4167u);
  time.AdvanceUs(4167 * 10 - 1);
  model.Poll();
  EXPECT_EQ(model.Usart1().BytesSent(), 9u);
  EXPECT_FALSE(Read(US_CSR) & US_CSR_TXEMPTY);
  time.AdvanceUs(1);
  EXPECT_TRUE(Read(US_CSR) & US_CSR_TXEMPTY);
  EXPECT_EQ(model.Usart1().BytesSent(), 10u);
}

TEST_F(SensorBusModelTest, AFrameWithAWrongSumIsCountedAndGetsNoAnswer) {
  Connect();
  model.Bus().Jar(1, 1)->id = 1;
  Send({0x55, 1, 2, 3, 7, 1, 0, 1, 0xA0, 0, 0x01, 0x00}, 14, 200);
  EXPECT_EQ(model.Bus().MalformedFrames(), 1u);
  EXPECT_EQ(model.Bus().Jar(1, 1)->framesAnswered, 0u);
  EXPECT_EQ(Read(PDC_RCR), 14u);
}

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

TEST_F(SensorBusModelTest, AnUnselectedPortOrABusSwitchedOffHearsNothing) {
  model.Bus().Jar(1, 1)->id = 1;
  Send({0x55, 1, 2, 3, 7, 1, 0, 1, 0xA0, 0, 0x01, 0x04}, 14, 200);
  EXPECT_EQ(model.Bus().GoodFrames() + model.Bus().MalformedFrames(), 0u);
}

TEST_F(SensorBusModelTest, RawCountsScaleBackToThePlantsValues) {
  for (int port = 1; port <= 2; ++port)
    for (int jar = 1; jar <= 4; ++jar) {
      const JarSensor& s = *model.Bus().Jar(port, jar);
      const ScaleFactors v = JarVoltageFactors(s.jarType, s.hardware);
      int16_t millivolts = 0;
      ScaleReading(RawJarVoltage(s), v.factor1, v.factor2, v.offset, 0, 0, &millivolts);
      EXPECT_NEAR(millivolts, s.millivolts, 8) << port << "/" << jar;
      ScaleFactors t;
      ASSERT_TRUE(TemperatureFactors(s.jarType, s.hardware, &t));
      int16_t celsius = 0;
      ScaleReading(RawTemperature(s), t.factor1, t.factor2, t.offset, 0, 0, &celsius);
      EXPECT_NEAR(celsius, s.celsius, 1) << port << "/" << jar;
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
  model.Control("bus jar 1 2 gap 3 25", &ok);
  EXPECT_EQ(model.Bus().Jar(1, 2)->faults.gapAfter, 3u);
  EXPECT_EQ(model.Bus().Jar(1, 2)->faults.gapUs, 25000u);
  model.Control("bus add 3 addressed type 2 hw 112 mv 2150 temp 31", &ok);
  EXPECT_TRUE(ok);
  ASSERT_NE(model.Bus().Jar(3, 1), nullptr);
  EXPECT_EQ(model.Bus().Jar(3, 1)->celsius, 31);
  model.Control("bus port 2 unplug", &ok);
  EXPECT_FALSE(model.Bus().Port(2).plugged);
  for (const char* refused : {"bus jar 9 1 voltage 1", "bus jar 1 9 voltage 1", "bus jar 1 1 voltage x",
                              "bus port 7 plug", "bus add 1 wireless", "bus frames x"}) {
    model.Control(refused, &ok);
    EXPECT_FALSE(ok) << refused;
  }
}

}  // namespace
