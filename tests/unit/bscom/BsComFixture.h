// gn5bscom on the in-process board: the sensor-bus fixture with gn5main
// switching ports, the program's ticks on the drivers' clock, the controller
// entity, an empty plant to fill per test, and the debug lines posted.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BsCom.h"
#include "Discovery.h"
#include "JarReadings.h"
#include "RemoteModules.h"
#include "SensorBusFixture.h"

namespace bscomtest {

using Lines = std::vector<std::string>;

class BsComTest : public bustest::SensorBusTest {
 protected:
  void SetUp() override {
    SensorBusTest::SetUp();
    if (IsSkipped()) return;
    bustest::BusClock::mainRunning = true;
    SetBscomTicks(&boardtest::DriverClock::Read);
    BsComProgramState() = BsComState{};
    ResetDiscoveryProgramState();
    ResetJarReadingsProgramState();
    ASSERT_NE(CreateEntity(1, "Voltaris"), kNoRow);
    for (int p = 1; p <= 6; ++p) board().Bus().Port(p) = gn5sim::SensorPort{};
    // One discovery run a port unless a test asks for the start-up's three.
    cvm().usStringsInitialized = kStringsInitialized;
    cvm().reDiscoverThreshold = kStartThreshold;
    ptrCommonNonvolatileMemory->jars23or24 = 24;
    ptrCommonNonvolatileMemory->testFixture = 0;
    debug_.clear();
  }
  void TearDown() override {
    SetBscomTicks(nullptr);
    SensorBusTest::TearDown();
  }

  // Adds a sensor to a plugged port; the sim's jar k is the k-th added.
  gn5sim::JarSensor& Add(int port, gn5sim::SensorKind kind, double millivolts = 2150, uint8_t voltageClass = 2) {
    gn5sim::SensorPort& p = board().Bus().Port(port);
    p.plugged = true;
    gn5sim::JarSensor s;
    s.kind = kind;
    s.address = 0x100000 + static_cast<uint32_t>(port) * 0x1000 + static_cast<uint32_t>(p.sensors.size()) + 1;
    s.millivolts = millivolts;
    s.voltageClass = voltageClass;
    p.sensors.push_back(s);
    return p.sensors.back();
  }
  std::vector<int> Ids(int port) {
    std::vector<int> ids;
    for (const gn5sim::JarSensor& s : board().Bus().Port(port).sensors) ids.push_back(s.id);
    return ids;
  }
  // Debug lines posted since the last call.
  const Lines& Debug() {
    for (const std::string& line : boardtest::DrainQueue(kDebugQueueKey)) debug_.push_back(line);
    return debug_;
  }
  bool Posted(const std::string& text) {
    const Lines& lines = Debug();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  // Frames heard with command byte `command`.
  int FramesOf(uint8_t command) {
    int n = 0;
    for (const gn5sim::HeardFrame& f : board().Bus().Heard())
      if (f.bytes.size() > 8 && f.bytes[8] == command) ++n;
    return n;
  }
  uint32_t Now() const { return boardtest::DriverClock::now; }

  Lines debug_;
};

}  // namespace bscomtest
