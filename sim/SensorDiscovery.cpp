// The jar sensors' side of discovery: addressed sensors answering the probe
// for a sensor without an id and taking the id given to their address, and
// voltage-ramp sensors answering the falling reference with the string
// voltage they see and taking the position sent at that reference.
#include <cmath>

#include "SensorBus.h"
#include "Utilities.h"

namespace gn5sim {

namespace {

// Millivolts per count of the string voltage a ramp sensor reports.
constexpr double kRampUnitMv = 90, kRampUnitMvHighClass = 72;

std::vector<uint8_t> ProbeReply(const JarSensor& s) {
  std::vector<uint8_t> r(10, 0);
  r[0] = 0xF0;
  r[1] = s.firmware;
  r[3] = s.hardware;
  r[4] = s.jarType;
  r[7] = static_cast<uint8_t>(s.address >> 16);
  r[8] = static_cast<uint8_t>(s.address >> 8);
  r[9] = static_cast<uint8_t>(s.address);
  return r;
}

}  // namespace

// Sensors without an id answer; the bus settles on the lowest address
// unless the port is set to collide, when all of them answer at once.
void SensorBus::AnswerProbe(int port, uint16_t reference, uint64_t endUs) {
  if (reference != 0) return;
  SensorPort& p = ports_[port - 1];
  std::vector<JarSensor*> waiting;
  JarSensor* first = nullptr;
  for (JarSensor& s : p.sensors) {
    if (s.kind != SensorKind::addressed || s.id != 0 || s.faults.silent || s.boot.Active()) continue;
    waiting.push_back(&s);
    if (!first || s.address < first->address) first = &s;
  }
  if (!first) return;
  if (p.collisions > 0 && waiting.size() > 1) {
    --p.collisions;
    for (JarSensor* s : waiting) Send(*s, ProbeReply(*s), endUs);
    return;
  }
  Send(*first, ProbeReply(*first), endUs);
}

void SensorBus::AnswerAssign(int port, uint16_t addressLow, uint8_t id, uint64_t endUs) {
  for (JarSensor& s : ports_[port - 1].sensors) {
    if (s.kind != SensorKind::addressed || (s.address & 0xFFFF) != addressLow || s.boot.Active()) continue;
    if (!s.faults.silent && !s.faults.refuseId) s.id = id;
    std::vector<uint8_t> r(11, 0);
    r[0] = 0xF1;
    r[1] = s.firmware;
    r[2] = id;
    Send(s, r, endUs);
  }
}

// Jar 1 sees the whole string; each sensor answers the first reference at
// or below what it sees, and takes the position sent at that reference.
void SensorBus::AnswerRamp(int port, uint16_t reference, uint8_t position, uint64_t endUs) {
  std::vector<JarSensor>& sensors = ports_[port - 1].sensors;
  double below = 0;
  for (size_t i = sensors.size(); i-- > 0;) {
    JarSensor& s = sensors[i];
    below += s.millivolts;
    if (s.kind != SensorKind::ramp || s.id != 0 || s.faults.silent || s.boot.Active()) continue;
    if (position != 0) {
      if (s.lastRampReference == reference && !s.faults.noLatch) s.id = position;
      continue;
    }
    const double unit = s.voltageClass > 6 ? kRampUnitMvHighClass : kRampUnitMv;
    const int16_t seen = static_cast<int16_t>(std::lround(below / unit));
    if (seen < reference) continue;
    s.lastRampReference = reference;
    std::vector<uint8_t> r(6, 0);
    r[0] = 0xFD;
    r[1] = s.firmware;
    r[2] = s.hardware;
    r[3] = s.voltageClass;
    ShortToCharsHL(static_cast<uint16_t>(seen), &r[4]);
    Send(s, r, endUs);
  }
}

}  // namespace gn5sim
