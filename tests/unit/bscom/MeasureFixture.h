// A gn5bscom measurement test: the sensor-bus test with string 1 of four
// 12 V jars on port 1 (their sensors answering to their jar numbers), the
// port connected, and gn5bscom's clocks following the drivers' clock, so
// that every wait of the code under test moves the tick count, the wall
// clock and the simulated sensors together.
#pragma once
#include <cstdlib>

#include "AdmittanceMeasurement.h"
#include "CommonMemory.h"
#include "BsCom.h"
#include "EntityTable.h"
#include "JarReadings.h"
#include "RemoteModules.h"
#include "SensorBusFixture.h"
#include "TemperatureGroups.h"
#include "WallClock.h"

namespace measuretest {

constexpr uint32_t kEpoch = 1'700'000'000;  // local seconds when the drivers' clock reads 0

struct Clock {
  static uint32_t Ticks() { return boardtest::DriverClock::now; }
  static uint32_t Local() { return kEpoch + boardtest::DriverClock::now / 1000; }
  static uint32_t Utc() { return kEpoch - 3600 + boardtest::DriverClock::now / 1000; }
};

class MeasureTest : public bustest::SensorBusTest {
 protected:
  void SetUp() override {
    SensorBusTest::SetUp();
    if (IsSkipped()) return;
    for (const char* name : {"VTL_LEADACID_1_CELL_CONTACT_ADMITTANCE", "VTL_LEADACID_1_CELL_CONTACT_ADMITTANCE_PORT1",
                             "VTL_LEADACID_1_CELL_CONTACT_ADMITTANCE_PORT3"})
      unsetenv(name);
    SetBscomTicks(&Clock::Ticks);
    SetBscomSeconds(&Clock::Local, &Clock::Utc);
    ResetTemperatureGroupsProgramState();
    BsComProgramState() = BsComState{};
    BsComProgramState().uiLoops = 10;
    ASSERT_NE(CreateEntity(1, "Voltaris"), kNoRow);
    MakeString(1, 4);
    AssignIds(1);
    bustest::BusClock::mainRunning = true;
    Latch(1);
    for (uint16_t k = 1; k <= 4; ++k) {
      VtlBatJarDefinations& jar = JarRecord(1, k);
      jar.usVtlBatJarSensorStatus = 1;
      jar.usVtlBatBatterySensorHardwareVersion = 114;
      jar.ucVtlBatJarType = 12;
    }
    ptrVtlBatAgentObjects->usVtlBatMeasurementInterval = 2;
  }
  void TearDown() override {
    SetBscomTicks(nullptr);
    SetBscomSeconds(nullptr, nullptr);
    BsComProgramState() = BsComState{};
    SensorBusTest::TearDown();
  }

 public:
  // Time passes for the code, the wall clock and the sensors.
  void Wait(uint32_t ms) { bustest::BusClock::SleepMs(ms); }
  // The sensor of jar k hands back exactly these result fields.
  void Result(uint16_t jar, int32_t voltageCounts, int32_t constant, int32_t counts, uint8_t type = 12) {
    gn5sim::JarSensor& s = Sensor(1, jar);
    s.admittanceVoltageCounts = voltageCounts;
    s.admittanceConstant = constant;
    s.admittanceCounts = counts;
    s.jarType = type;
    JarRecord(1, jar).ucVtlBatJarType = type;
  }
};

}  // namespace measuretest
