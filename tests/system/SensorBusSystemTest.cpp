// The battery-sensor bus across processes: a driver program maps the
// simulator daemon's DMA page and talks to the plant's jar sensors.
#include <gtest/gtest.h>

#include <filesystem>

#include "BatterySensorBus.h"
#include "BoardOutputs.h"
#include "BusMessage.h"
#include "Logging.h"
#include "SimDaemonFixture.h"
#include "Spi.h"

namespace {

class SensorBusSystemTest : public SimDaemonFixture {
 protected:
  SensorBusSystemTest() : SimDaemonFixture({}) {}
};

// Reads every jar of port 1; 0 when all four answered with their own id.
int PollPortOne() {
  InitLogQueues("bustest");
  if (SPIinit() != 0) return 10;
  ptrCommonVolatileMemory->usPortRequested = 1;
  UpdateSPI();
  if (ptrCommonVolatileMemory->usPortSelected != 1) return 11;
  if (BsUARTinit() != 0) return 12;
  for (uint8_t jar = 1; jar <= 4; ++jar) {
    Message m;
    GetSensorData(1, jar, kBsReadMeasurements, 0, 32766, &m);
    if (m.error != 0) return 20 + jar;
    if (m.rxBuffer[0] != jar || m.rxBuffer[4] != 12) return 30 + jar;
  }
  return 0;
}

TEST_F(SensorBusSystemTest, ADriverProcessReadsTheJarsThroughTheDaemonsDmaPage) {
  EXPECT_TRUE(std::filesystem::exists(socket_ + ".mem"));
  for (int jar = 1; jar <= 4; ++jar) Control("bus jar 1 " + std::to_string(jar) + " id " + std::to_string(jar));
  EXPECT_EQ(Finish(Start(PollPortOne, false)), 0);
  EXPECT_EQ(ptrCommonVolatileMemory->bsDmaBufferBase, 0x23FF1000u);
  const std::string state = Control("bus");
  EXPECT_NE(state.find("frames good 4 malformed 0"), std::string::npos) << state;
}

TEST_F(SensorBusSystemTest, ThePlantFileOfTheDaemonDescribesThePorts) {
  Control("bus port 1 clear");
  Control("bus add 1 addressed type 2 hw 112 mv 2150 id 1");
  const std::string state = Control("bus");
  EXPECT_NE(state.find("port1 plugged sensors 1"), std::string::npos) << state;
  EXPECT_NE(state.find("jar1 addressed id 1"), std::string::npos) << state;
}

}  // namespace
