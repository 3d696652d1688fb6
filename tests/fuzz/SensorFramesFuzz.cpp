// Fuzz target: whatever a jar sensor sends back, through the bus driver's
// receive path (the USART, its DMA buffer and the byte-time budgets, on the
// in-process board model and a virtual clock), the frame check and the
// decoders of a reading, a discovery answer and an admittance result, each
// input against a fresh private store. Aborts when a reply that failed its
// check changed the jar, or a decoded reading breaks its own rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "AdmittanceMeasurement.h"
#include "BatterySensorBus.h"
#include "BoardClock.h"
#include "BoardModel.h"
#include "BoardOutputs.h"
#include "Console.h"
#include "EntityTable.h"
#include "RemoteModules.h"
#include "JarReadings.h"
#include "PrivateStore.h"
#include "Spi.h"
#include "StringObjects.h"
#include "VirtualBoardClock.h"
#include "VirtualStrings.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr uint8_t kMac[8] = {0x00, 0x20, 0x4A, 0x12, 0x34, 0x56, 0, 0};

struct Bench {
  gn5sim::ManualTimeSource time;
  std::unique_ptr<gn5sim::ScopedBoard> board;
  uint32_t dmaBase = 0;
};

// The board with port 1 selected and the bus driver set up, once.
Bench& TheBench() {
  static Bench* bench = [] {
    auto* b = new Bench;
    CreatePrivateStore();
    ClearPrivateStore();
    b->board = std::make_unique<gn5sim::ScopedBoard>(&b->time);
    b->board->SetTraceLimit(0);
    VirtualBoardClock::Install(&b->time);
    SetBscomTicks(&VirtualBoardClock::Ms);
    SPIinit();
    ptrCommonVolatileMemory->usPortRequested = 1;
    UpdateSPI();
    if (BsUARTinit() != 0) std::abort();
    b->dmaBase = ptrCommonVolatileMemory->bsDmaBufferBase;
    return b;
  }();
  return *bench;
}

// A fresh store with string 1 of one 12 V jar, and the driver's shared state
// as it was.
uint16_t FreshJar(const Bench& bench, uint8_t hardware) {
  ClearPrivateStore();
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  c->bsDmaBufferBase = bench.dmaBase;
  c->bsUartInitialized = 1;
  c->usPortRequested = 1;
  c->usPortSelected = 1;
  std::memcpy(c->mac, kMac, sizeof kMac);
  CreateEntity(kControllerEntityID, "Voltaris");
  if (CreateBatteryString(1, 1, 12) == kNoRow) std::abort();
  const uint16_t row = vstrings::JarRow(1, 1);
  VtlBatJarDefinations* jar = vstrings::JarAt(row);
  jar->usVtlBatJarSensorStatus = 1;
  jar->usVtlBatBatterySensorHardwareVersion = hardware;
  return row;
}

// The jar's readings, for comparing before and after.
std::vector<uint8_t> Snapshot(uint16_t jarRow) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(vstrings::JarAt(jarRow));
  return std::vector<uint8_t>(bytes, bytes + sizeof(VtlBatJarDefinations));
}

void Exchange(uint8_t command, uint8_t high, uint8_t low, uint32_t replyLength, Message* m) {
  SetSensorFrame(m, {1, high, low, command, 0}, replyLength);
  TxToAndRxFromSensor(m);
  Check(m->actualRxLength <= kMessageBufferSize);
  Check(m->error == 0 || m->error == kBsErrorNoReply || m->error == kBsErrorChecksum);
}

}  // namespace

// Byte 0: which exchange (bits 0-1) and how late the sensor answers (the
// rest, in ms); byte 1: the sensor's hardware version; byte 2: after how
// many bytes it pauses for 30 ms (0: never); the rest is what it sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  ScriptedConsole quiet("");
  Console* previous = SetConsole(&quiet);
  Bench& bench = TheBench();
  const uint16_t jarRow = FreshJar(bench, data[1]);
  gn5sim::SensorPort& port = bench.board->Bus().Port(1);
  port = gn5sim::SensorPort{};
  port.plugged = true;
  gn5sim::JarSensor sensor;
  sensor.id = 1;
  sensor.faults.lateUs = static_cast<uint64_t>(data[0] >> 2) * 1000;
  sensor.faults.gapAfter = data[2];
  sensor.faults.gapUs = 30000;
  sensor.faults.reply.assign(data + 3, data + std::min<size_t>(size, 3 + 2 * kMessageBufferSize));
  if (sensor.faults.reply.empty()) sensor.faults.silent = true;
  port.sensors.push_back(sensor);

  Message m;
  switch (data[0] & 3) {
    case 0: {
      // A reading: only a reply that passed its check reaches the jar.
      const std::vector<uint8_t> before = Snapshot(jarRow);
      GetSensorData(1, 1, kBsReadMeasurements, 0, jarRow, &m);
      if (m.error == 0) {
        UpdateBatteryData(1, 1, &m);
        const VtlBatJarDefinations* jar = vstrings::JarAt(jarRow);
        const uint16_t hiRes = jar->usVtlBatJarVoltageHiRes;
        Check(jar->usVtlBatJarVoltage == hiRes / 10 + (hiRes % 10 > 4 ? 1 : 0));
        Check(jar->ucVtlBatJarType == m.rxBuffer[4]);
      } else {
        const VtlBatJarDefinations* jar = vstrings::JarAt(jarRow);
        Check(jar->usVtlBatJarSensorStatus == 2);
        Check(jar->usVtlBatJarVoltageHiRes == reinterpret_cast<const VtlBatJarDefinations*>(before.data())
                                                  ->usVtlBatJarVoltageHiRes);
      }
      break;
    }
    case 1:
      // Discovery's answers: the probe and a ramp step.
      Exchange(kBsProbe, 0, 0, 10, &m);
      Exchange(kBsRampStep, 0x03, 0xF1, 6, &m);
      break;
    default: {
      // An admittance result, read after the sensor's measuring time.
      const int16_t cell = MeasureAdmittance(1, 1);
      const VtlBatJarDefinations* jar = vstrings::JarAt(jarRow);
      Check(static_cast<uint16_t>(cell) == jar->usVtlBatJarCellAdmittance);
      Check(jar->usVtlBatJarSensorControl == 1);
      break;
    }
  }
  SetConsole(previous);
  return 0;
}
