// The battery-sensor bus driver and its frames against the simulated USART1,
// its DMA page and the jar sensors of the plant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SensorBusFixture.h"

namespace {

using bustest::SensorBusTest;
using Lines = std::vector<std::string>;

Message Request(std::initializer_list<uint8_t> body, uint32_t expected) {
  Message m;
  InitMessage(&m);
  uint32_t i = 5;
  for (uint8_t b : body) m.txBuffer[i++] = b;
  m.txLength = i;
  m.expectedRxLength = expected;
  return m;
}

TEST_F(SensorBusTest, AReadingRequestReachesTheSensorAndItsReplyComesBackThroughTheDmaPage) {
  Latch(1);
  AssignIds(1);
  Message m = Request({1, 0, 2, kBsReadMeasurements, 0}, kBsReplyLength);
  TxToAndRxFromSensor(&m);
  EXPECT_EQ(m.error, 0);
  EXPECT_EQ(m.actualRxLength, 14u);
  EXPECT_EQ(m.rxBuffer[0], 2);
  EXPECT_EQ(m.rxBuffer[4], 12);
  EXPECT_EQ(HeardFrames(), Lines{"55 12 34 56 07 01 00 02 A0 00 01 9B"});
  EXPECT_EQ(board().Bus().MalformedFrames(), 0u);
}

}  // namespace
