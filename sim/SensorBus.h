// The battery-sensor bus as the plant presents it: six ports behind the
// board's multiplexer, each with its string-present and short lines, and
// the jar sensors of each port answering the controller's frames. Only the
// sensors of the selected port hear a frame, and only while the bus
// interface is on. Frames that fail the header, length or checksum check
// get no answer and are counted.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bootloader.h"
#include "FramedLine.h"

namespace gn5sim {

constexpr int kSensorPorts = 6;
constexpr uint64_t kSensorByteUs = 4167;  // 2400 baud, 8N1

enum class SensorKind { addressed, ramp };

// Faults a sensor can be given.
struct SensorFaults {
  bool silent = false;
  uint64_t lateUs = 0;        // added before the first byte of a reply
  uint32_t gapAfter = 0;      // a pause after this many bytes of a reply (0: none)
  uint64_t gapUs = 0;
  uint32_t truncateTo = 0;    // at most this many bytes of a reply, checksum included (0: whole)
  uint32_t extraBytes = 0;    // bytes sent after the checksum
  bool badChecksum = false;   // the reply's sum is one too high
  bool refuseId = false;      // acknowledges an id but keeps none
  bool noLatch = false;       // answers the ramp but never takes its position
  // Sent as they are, in place of each of its replies (no sum added): a
  // sensor that says anything at all (empty: its own replies).
  std::vector<uint8_t> reply;
};

struct JarSensor {
  SensorKind kind = SensorKind::addressed;
  uint32_t address = 0;       // 24-bit factory address (addressed sensors)
  uint8_t id = 0;             // bus id; 0 until assigned
  uint8_t jarType = 2;
  uint8_t hardware = 112;
  uint8_t firmware = 3;
  uint8_t voltageClass = 2;   // reported by ramp sensors
  double millivolts = 2150;
  double celsius = 25;
  uint8_t probe = 1;          // electrolyte probe code
  double siemens = 1000;      // the admittance the sensor measures
  // Admittance measurement: the result is ready this long after the start
  // (the sensor stays silent to reads before). Values of 0 and above replace
  // the result's fields worked out from siemens and millivolts (counts above
  // 1024 are the sensor's error codes).
  uint64_t admittanceDelayUs = 10000000;
  int32_t admittanceCounts = -1, admittanceConstant = -1, admittanceVoltageCounts = -1;
  // Bleeding lowers the jar by this much per second (0: it holds).
  double bleedFallMvPerSecond = 0;
  uint64_t turnaroundUs = 10000;
  SensorFaults faults;
  // What the controller told it.
  uint8_t led = 0;
  uint8_t equalizing = 1;     // 2 while bleeding
  uint8_t bleedCurrent = 0;   // current code of the running bleed
  uint16_t bleedTarget = 0;   // target AtoD of the running bleed
  uint64_t bleedUntilUs = 0;  // the bleed ends by itself then
  uint64_t bleedSeenUs = 0;   // the bleed's effect is applied up to here
  uint64_t admittanceStartUs = 0;
  bool admittanceRunning = false;
  uint32_t admittanceStarts = 0;
  bool electrolyteCalibrated = false;
  uint32_t lastRampReference = 0;  // the ramp step it answered last (0: none)
  uint32_t framesAnswered = 0;
  // Its firmware loader (SensorBootloader.cpp); while it runs, the sensor
  // answers nothing else.
  Bootloader boot;
};

struct SensorPort {
  bool plugged = false;
  bool shorted = false;
  uint32_t collisions = 0;  // probes still answered by every sensor without an id
  std::vector<JarSensor> sensors;  // jar k is sensors[k - 1]
};

class SensorBus : public FramedLine {
 public:
  // `selectedPort` answers the port the multiplexer connects (1..6),
  // `enabled` whether the bus interface is on.
  SensorBus(std::function<int()> selectedPort, std::function<bool()> enabled);

  void Transmitted(uint64_t tUs, uint8_t byte, uint64_t byteUs) override;
  void Break(uint64_t tUs, bool on) override;
  void Advance(uint64_t nowUs) override;

  // The two inputs on PIOB as the selected port drives them.
  bool StringPresentLow() const;
  bool ShortLow() const;

  SensorPort& Port(int port) { return ports_[port - 1]; }
  // Jar k of a port, or null.
  JarSensor* Jar(int port, int jar);
  // "bus ..." control commands; the answer text, *ok false when refused.
  std::string Control(const std::vector<std::string_view>& words, bool* ok);
  // The default plant: ports 1 and 2 with four 12 V jars each, addressed
  // sensors on port 1, voltage-ramp sensors on port 2.
  void LoadDefaultPlant();

 private:
  void EndFrame(bool complete) override;
  void Answer(int port, const std::vector<uint8_t>& frame, uint64_t endUs);
  void Send(JarSensor& sensor, std::vector<uint8_t> reply, uint64_t endUs);
  // Discovery commands (SensorDiscovery.cpp).
  void AnswerProbe(int port, uint16_t reference, uint64_t endUs);
  void AnswerAssign(int port, uint16_t addressLow, uint8_t id, uint64_t endUs);
  void AnswerRamp(int port, uint16_t reference, uint8_t position, uint64_t endUs);
  // Bootloaders (SensorBootloader.cpp).
  void EnterBootloader(JarSensor& sensor, uint64_t tUs);
  std::vector<BootListener> BootListeners(int port);
  std::string Describe() const;

  std::function<int()> selectedPort_;
  std::function<bool()> enabled_;
  SensorPort ports_[kSensorPorts];
  bool breakOn_ = false;
  uint64_t breakStartUs_ = 0;
  int breakPort_ = 0;  // the port the break is held on (0: none, or the bus was off)
  uint64_t nowUs_ = 0;
};

// The handshake bytes that name a sensor: its id, type 0, its versions in BCD.
BootIdentity SensorBootIdentity(const JarSensor& sensor);

// Raw counts of a 0xA0 reply from the jar's values, on the sensor model's
// own scales (SensorCounts.cpp).
uint16_t RawJarVoltage(const JarSensor& sensor);
uint16_t RawTemperature(const JarSensor& sensor);
uint16_t RawStringVoltage(const JarSensor& sensor, double stringMillivolts);

}  // namespace gn5sim
