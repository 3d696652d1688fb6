// A battery-sensor bus test: the board fixture with the bus driver
// initialised against the in-process board model, the driver's sleeps moving
// the model's time, the object store with strings to poll, and gn5main's
// switching of the sensor port played on the driver's 10 ms waits.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "BatterySensorBus.h"
#include "BoardFixture.h"
#include "BoardMap.h"
#include "BoardOutputs.h"
#include "SharedSegments.h"
#include "Spi.h"
#include "StringObjects.h"
#include "VirtualStrings.h"

namespace bustest {

// The driver's clock and the model's move together.
struct BusClock {
  static inline gn5sim::ManualTimeSource* model = nullptr;
  static inline uint32_t usRemainder = 0;
  static inline bool mainRunning = false;  // gn5main latches the requested port
  static inline bool inMain = false;
  static inline uint32_t mainPasses = 0;
  static void SleepUs(uint32_t us) {
    if (model) model->AdvanceUs(us);
    usRemainder += us;
    boardtest::DriverClock::now += usRemainder / 1000;
    boardtest::DriverClock::slept += usRemainder / 1000;
    usRemainder %= 1000;
  }
  static void SleepMs(uint32_t ms) {
    if (model) model->AdvanceMs(ms);
    boardtest::DriverClock::now += ms;
    boardtest::DriverClock::slept += ms;
    if (mainRunning && !inMain) {
      inMain = true;
      UpdateSPI();
      ++mainPasses;
      inMain = false;
    }
  }
};

constexpr uint8_t kMac[8] = {0x00, 0x20, 0x4A, 0x12, 0x34, 0x56, 0, 0};

class SensorBusTest : public boardtest::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    if (IsSkipped()) return;
    BusClock::model = &time_;
    BusClock::usRemainder = 0;
    BusClock::mainRunning = false;
    BusClock::mainPasses = 0;
    SetBoardSleeper(&BusClock::SleepMs);
    SetBoardUsSleeper(&BusClock::SleepUs);
    ResetSensorBusProgramState();
    std::memcpy(cvm().mac, kMac, sizeof kMac);
    ASSERT_EQ(SPIinit(), 0);
    if (InitBus()) {
      ASSERT_EQ(BsUARTinit(), 0);
    }
    board().Bus().ClearHeard();
    board().ClearTrace();
  }
  void TearDown() override {
    SetBoardUsSleeper(nullptr);
    BusClock::model = nullptr;
    BusClock::mainRunning = false;
    BoardTest::TearDown();
  }
  virtual bool InitBus() const { return true; }

 public:

  // Connects the bus to a port as gn5main would on a request.
  void Latch(uint16_t port) {
    cvm().usPortRequested = port;
    UpdateSPI();
  }
  // A string of `jars` 12 V jars whose sensors are polled on the wired bus.
  uint16_t MakeString(uint16_t string, uint16_t jars) {
    const uint16_t row = CreateBatteryString(string, jars, 12);
    EXPECT_NE(row, kNoRow);
    return row;
  }
  VtlBatStringDefinations& StringRecord(uint16_t string) { return *vstrings::StringAt(vstrings::StringRow(string)); }
  VtlBatJarDefinations& JarRecord(uint16_t string, uint16_t jar) {
    return *vstrings::JarAt(vstrings::JarRow(string, jar));
  }
  uint16_t JarRowOf(uint16_t string, uint16_t jar) { return vstrings::JarRow(string, jar); }
  // The sensors of a port answer to their jar numbers.
  void AssignIds(int port) {
    int k = 1;
    for (gn5sim::JarSensor& s : board().Bus().Port(port).sensors) s.id = static_cast<uint8_t>(k++);
  }
  gn5sim::JarSensor& Sensor(int port, int jar) { return *board().Bus().Jar(port, jar); }
  // The frames the sensors heard, as hex text.
  std::vector<std::string> HeardFrames() const {
    std::vector<std::string> frames;
    for (const gn5sim::HeardFrame& f : board_->Bus().Heard()) {
      std::string text;
      char byte[4];
      for (uint8_t b : f.bytes) {
        std::snprintf(byte, sizeof byte, text.empty() ? "%02X" : " %02X", b);
        text += byte;
      }
      frames.push_back(text);
    }
    return frames;
  }
  std::vector<std::string> UartAccesses() const { return Accesses(board::kUsart1, board::kUsartBlockSize); }
};

}  // namespace bustest
