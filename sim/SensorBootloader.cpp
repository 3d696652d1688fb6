// The jar sensors' bootloaders on the battery-sensor bus: the resets that
// start them, a long break on the selected port or the 0x70 frame (rules
// in Bootloader.h).
#include "SensorBus.h"

namespace gn5sim {

namespace {
// The controller's short test breaks the line for 40 ms, its reset for 1600 ms.
constexpr uint64_t kSensorResetBreakUs = 1'000'000;
}  // namespace

BootIdentity SensorBootIdentity(const JarSensor& s) {
  return {s.id, 0, BootBcd(s.hardware), BootBcd(s.firmware)};
}

// A reset: the sensor forgets its id and what it was doing.
void SensorBus::EnterBootloader(JarSensor& s, uint64_t tUs) {
  s.boot.Enter(tUs, SensorBootIdentity(s));
  s.id = 0;
  s.lastRampReference = 0;
  s.equalizing = 1;
  s.admittanceRunning = false;
}

void SensorBus::Break(uint64_t tUs, bool on) {
  if (on && !frame_.empty()) EndFrame(false);
  if (on && !breakOn_) {
    breakStartUs_ = tUs;
    breakPort_ = enabled_() ? selectedPort_() : 0;
  }
  if (!on && breakOn_ && breakPort_ >= 1 && breakPort_ <= kSensorPorts && selectedPort_() == breakPort_ &&
      ports_[breakPort_ - 1].plugged && tUs - breakStartUs_ >= kSensorResetBreakUs)
    for (JarSensor& s : ports_[breakPort_ - 1].sensors)
      if (!s.boot.faults.breakUnseen) EnterBootloader(s, tUs);
  breakOn_ = on;
}

void SensorBus::Advance(uint64_t nowUs) {
  nowUs_ = nowUs;
  for (SensorPort& port : ports_)
    for (JarSensor& s : port.sensors) s.boot.Advance(nowUs);
  FramedLine::Advance(nowUs);
}

// An unplugged port's sensors hear nothing.
std::vector<BootListener> SensorBus::BootListeners(int port) {
  std::vector<BootListener> listeners;
  if (ports_[port - 1].plugged)
    for (JarSensor& s : ports_[port - 1].sensors) listeners.push_back({&s.boot, &s.firmware});
  return listeners;
}

}  // namespace gn5sim
