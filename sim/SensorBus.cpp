// The battery-sensor bus of the plant: frame checks, the jar sensors'
// answers, the raw counts they report, the control commands and the
// default plant.
#include "SensorBus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ControlWords.h"
#include "ReadingScaling.h"
#include "SensorMeasurements.h"

namespace gn5sim {

namespace {

constexpr uint8_t kHeader = 0x55;
// The length byte counts from the byte after itself up to and including the sum, so whole frames
// run from 11 to 16 bytes.
constexpr uint8_t kShortestLengthByte = 6, kLongestLengthByte = 11;  // frames of 9 to 14 bytes before the sum
// Compared with bytes 5 to 9 of a frame: the one after the length byte, the two reference bytes,
// the command and the data byte.
constexpr uint8_t kStringReset[5] = {9, 0x1D, 0xFF, 0xFE, 0xFF};
// Appended behind the checksum when the extraBytes fault is set.
constexpr uint8_t kOverlongFill = 0xAA;
// Millivolts per count of the string voltage a ramp sensor reports.

uint16_t Clamp16(double value) { return static_cast<uint16_t>(std::clamp(std::lround(value), 0L, 65535L)); }

// High byte first, the order in which the checksums on this bus are sent too.
void Put16(std::vector<uint8_t>& r, size_t at, uint16_t value) {
  r[at] = static_cast<uint8_t>(value >> 8);
  r[at + 1] = static_cast<uint8_t>(value);
}

}  // namespace

// Solves millivolts = count * factor1 / factor2 for the count. With factors of 5 and 2, say, 13500
// mV becomes 5400. A first factor that is not positive gives 0 and spares the division.
uint16_t RawJarVoltage(const JarSensor& s) {
  const ScaleFactors f = JarVoltageFactors(s.jarType, s.hardware);
  return f.factor1 > 0 ? Clamp16(s.millivolts * f.factor2 / f.factor1) : 0;
}

// The offset belongs to the finished temperature, so it is taken off before scaling. A type and
// hardware without factors reports 0.
uint16_t RawTemperature(const JarSensor& s) {
  ScaleFactors f;
  if (!TemperatureFactors(s.jarType, s.hardware, &f) || f.factor1 <= 0) return 0;
  return Clamp16((s.celsius - f.offset) * f.factor2 / f.factor1);
}

// Dividing by 100 turns millivolts into tenths of a volt, the unit of the offset: 54010 mV becomes
// 540.1 before the offset and factors apply.
uint16_t RawStringVoltage(const JarSensor& s, double stringMillivolts) {
  const ScaleFactors f = StringVoltageFactors(s.jarType, s.hardware);
  return f.factor1 > 0 ? Clamp16((stringMillivolts / 100 - f.offset) * f.factor2 / f.factor1) : 0;
}

SensorBus::SensorBus(std::function<int()> selectedPort, std::function<bool()> enabled)
    : FramedLine(kSensorByteUs), selectedPort_(std::move(selectedPort)), enabled_(std::move(enabled)) {}

// Port and jar count from 1, and out-of-range values give null. The pointer goes stale when the
// port's sensor list changes.
JarSensor* SensorBus::Jar(int port, int jar) {
  if (port < 1 || port > kSensorPorts) return nullptr;
  std::vector<JarSensor>& sensors = ports_[port - 1].sensors;
  return jar >= 1 && jar <= static_cast<int>(sensors.size()) ? &sensors[jar - 1] : nullptr;
}

// Tells whether the selected port has a string plugged in. It does not depend on the bus being
// enabled or on any traffic.
bool SensorBus::StringPresentLow() const {
  const int port = selectedPort_();
  return port >= 1 && port <= kSensorPorts && ports_[port - 1].plugged;
}

// A short shows just while the line is held in break with the bus enabled, and for the port
// selected now.
bool SensorBus::ShortLow() const {
  const int port = selectedPort_();
  return breakOn_ && enabled_() && port >= 1 && port <= kSensorPorts && ports_[port - 1].shorted;
}

// Bytes sent while the bus is disabled, in a break or with no valid port selected are lost. The
// others gather in frame_ until the length is reached and EndFrame takes over.
void SensorBus::Transmitted(uint64_t tUs, uint8_t byte, uint64_t byteUs) {
  if (!enabled_() || breakOn_) return;
  const int port = selectedPort_();
  if (port < 1 || port > kSensorPorts) return;
  Take(tUs, byte, byteUs, port);
  // A nonzero length from the port's bootloaders replaces the normal framing, so header and length
  // byte are not consulted.
  if (const size_t bootLength = BootFrameLength(BootListeners(port))) {
    if (frame_.size() == bootLength) EndFrame(true);
    return;
  }
  // The length byte is the fifth, so nothing can be decided before five bytes are in.
  if (frame_[0] != kHeader || frame_.size() < 5) return;
  const uint8_t lengthByte = frame_[4];
  if (lengthByte < kShortestLengthByte || lengthByte > kLongestLengthByte) return;  // ends at the gap
  // Five bytes precede what the length byte counts: a value of 6 ends the frame at 11 bytes, 11 at
  // 16.
  if (frame_.size() == static_cast<size_t>(lengthByte) + 5) EndFrame(true);
}

// Offers the frame to the bootloaders first; one that is taken is not checked as a sensor command.
// A frame that did not reach its length counts as failed without its sum being looked at.
void SensorBus::EndFrame(bool complete) {
  if (OfferToBootloaders(BootListeners(framePort_), complete)) return;
  bool checked = complete;
  if (checked) {
    uint16_t sum = 0;
    // Sums the bytes before the last two, header included, and wraps at 16 bits.
    for (size_t i = 0; i + 2 < frame_.size(); ++i) sum = static_cast<uint16_t>(sum + frame_[i]);
    checked = frame_[frame_.size() - 2] == (sum >> 8) && frame_[frame_.size() - 1] == (sum & 0xFF);
  }
  // Record stands first in the condition, so a frame sent to an unplugged port is still recorded
  // though nobody answers it.
  if (Record(checked) && ports_[framePort_ - 1].plugged) Answer(framePort_, frame_, lastByteUs_);
  frame_.clear();
}

// Sorts a good frame in three steps: the reset of a whole string, the commands whose reference is
// a 16-bit value, and those meant for a sensor id. The shortest frame has 11 bytes, so f[8] is
// always there.
void SensorBus::Answer(int port, const std::vector<uint8_t>& f, uint64_t endUs) {
  std::vector<JarSensor>& sensors = ports_[port - 1].sensors;
  const uint8_t command = f[8];
  const uint16_t reference = static_cast<uint16_t>(f[6] << 8 | f[7]);
  // In an 11-byte frame, bytes 9 and 10 are the sum, so there is a data byte just in longer
  // frames.
  const uint8_t data = f.size() > 11 ? f[9] : 0;
  // Applies to the port's sensors together and gets no reply. Afterwards they have id 0, which the
  // commands by id below cannot reach.
  if (std::equal(kStringReset, kStringReset + 5, f.begin() + 5)) {
    for (JarSensor& s : sensors) {
      s.id = 0;
      s.lastRampReference = 0;
      s.equalizing = 1;
    }
    return;
  }
  // Builds the 12 bytes that several commands share; Send adds the sum. The string voltage is the
  // total of the port's jars, 54010 mV for port 1 of the default plant. Bytes 2 and 3 stay 0.
  const auto measurement = [&](const JarSensor& s, size_t index) {
    double string = 0;
    for (const JarSensor& other : sensors) string += other.millivolts;
    (void)index;
    std::vector<uint8_t> r(12, 0);
    r[0] = s.id;
    r[1] = s.firmware;
    r[4] = s.jarType;
    r[5] = s.probe;
    Put16(r, 6, RawTemperature(s));
    Put16(r, 8, RawJarVoltage(s));
    Put16(r, 10, RawStringVoltage(s, string));
    return r;
  };
  // These three use the whole 16-bit reference, so they must be handled before the check that it
  // is a plain id.
  switch (command) {
    case 0xF0:
      AnswerProbe(port, reference, endUs);
      return;
    case 0xF1:
      AnswerAssign(port, reference, data, endUs);
      return;
    case 0xFD:
      AnswerRamp(port, reference, data, endUs);
      return;
    default: break;
  }
  // An id fits in the low byte and is not 0. Without this check, id 0 would address the sensors
  // that have none yet.
  if (f[6] != 0 || f[7] == 0) return;
  // Starts the bootloader of the sensor with this id, or of the port's sensors together for
  // kBootAny. There is no reply, and a loader that already runs is not started again.
  if (command == 0x70) {
    for (JarSensor& s : sensors)
      if (!s.boot.Active() && (s.id == f[7] || f[7] == kBootAny)) EnterBootloader(s, endUs);
    return;
  }
  // Does not stop at the first match: sensors that share an id all carry out the command, and
  // their replies meet on the line.
  for (size_t i = 0; i < sensors.size(); ++i) {
    JarSensor& s = sensors[i];
    if (s.id != f[7] || s.boot.Active()) continue;
    // Brings the bleed up to the end of the frame first, so that the values read below belong to
    // that moment.
    AdvanceBleed(s, endUs);
    std::vector<uint8_t> r;
    switch (command) {
      case 0xA0: r = measurement(s, i); break;
      case 0xB0:
        s.led = data;
        r = measurement(s, i);
        break;
      case 0x80:
        s.electrolyteCalibrated = true;
        r = measurement(s, i);
        break;
      case 0xC0:
        r = AnswerAdmittance(s, data, endUs, measurement(s, i));
        // An empty answer means that the sensor has nothing to send for this command, so Send must
        // not add a sum to it.
        if (r.empty()) continue;
        break;
      case 0x90: case 0x91: case 0x92:
        r = AnswerEqualization(s, f, endUs);
        break;
      // An unknown command is met with silence.
      default: continue;
    }
    Send(s, r, endUs);
  }
}

// Adds the sum, applies the sensor's faults and schedules the bytes. A silent sensor has already
// carried out its command; just the reply is dropped, and it is not counted as answered.
void SensorBus::Send(JarSensor& s, std::vector<uint8_t> r, uint64_t endUs) {
  if (s.faults.silent) return;
  uint16_t sum = 0;
  for (uint8_t b : r) sum = static_cast<uint16_t>(sum + b);
  // Changed before it is split into bytes, so the carry into the high byte is right.
  if (s.faults.badChecksum) ++sum;
  r.push_back(static_cast<uint8_t>(sum >> 8));
  r.push_back(static_cast<uint8_t>(sum));
  r.insert(r.end(), s.faults.extraBytes, kOverlongFill);
  // Truncation comes after the sum and the extra bytes: a 12-byte measurement with 3 extra bytes
  // is 17 long, and "truncate 10" leaves its first 10, without a sum.
  if (s.faults.truncateTo && r.size() > s.faults.truncateTo) r.resize(s.faults.truncateTo);
  ++s.framesAnswered;
  const uint64_t start = endUs + s.turnaroundUs + s.faults.lateUs;
  for (size_t i = 0; i < r.size(); ++i) {
    // Bytes are timed by their end, so the first comes one byte time after the sensor's own
    // turnaround. With gapAfter 2, bytes 0 and 1 are on time and the others come later by gapUs.
    uint64_t t = start + (i + 1) * kSensorByteUs;
    if (s.faults.gapAfter && i >= s.faults.gapAfter) t += s.faults.gapUs;
    ScheduleShared(t, r[i]);
  }
}

// ---------------------------------------------------------------- control

std::string SensorBus::Describe() const {
  std::string out;
  char line[256];
  for (int p = 1; p <= kSensorPorts; ++p) {
    const SensorPort& port = ports_[p - 1];
    std::snprintf(line, sizeof line, "port%d %s%s sensors %zu\n", p, port.plugged ? "plugged" : "unplugged",
                  port.shorted ? " shorted" : "", port.sensors.size());
    out += line;
    for (size_t k = 0; k < port.sensors.size(); ++k) {
      const JarSensor& s = port.sensors[k];
      std::snprintf(line, sizeof line,
                    "  jar%zu %s id %u address 0x%06X type %u hw %u mv %.0f temp %.1f probe %u siemens %.0f "
                    "led %u eq %u fw %u%s%s answered %u\n",
                    k + 1, s.kind == SensorKind::addressed ? "addressed" : "ramp", s.id, s.address, s.jarType,
                    s.hardware, s.millivolts, s.celsius, s.probe, s.siemens, s.led, s.equalizing, s.firmware,
                    s.faults.silent ? " silent" : "", s.boot.Active() ? " bootloader" : "", s.framesAnswered);
      out += line;
    }
  }
  std::snprintf(line, sizeof line, "frames good %u malformed %u\n", GoodFrames(), MalformedFrames());
  return out + line;
}

// w[0] is the command word. This method sets *ok just to refuse, so the caller must start with it
// true.
std::string SensorBus::Control(const std::vector<std::string_view>& w, bool* ok) {
  const auto arg = [&w](size_t i) { return i < w.size() ? w[i] : std::string_view(); };
  const auto refuse = [ok](const char* usage) {
    *ok = false;
    return std::string("error: ") + usage + "\n";
  };
  constexpr const char* kUsage =
      "bus [port P plug|unplug|short|unshort|clear|collide N | add P addressed|ramp [KEY VALUE]... | jar P K KEY [VALUE] | "
      "frames [clear|N] | default | clear]";
  if (w.size() == 1) return Describe();
  uint32_t port = 0, jar = 0;
  if (arg(1) == "port" && ControlInteger(arg(2), &port) && port >= 1 && port <= kSensorPorts) {
    SensorPort& p = ports_[port - 1];
    // One action for each command. "clear" drops the sensors but keeps the plug, short and
    // collision settings; "collide" stores its number within the condition, hence the empty body.
    if (arg(3) == "plug") p.plugged = true;
    else if (arg(3) == "unplug") p.plugged = false;
    else if (arg(3) == "short") p.shorted = true;
    else if (arg(3) == "unshort") p.shorted = false;
    else if (arg(3) == "clear") p.sensors.clear();
    else if (arg(3) == "collide" && ControlInteger(arg(4), &p.collisions)) {}
    else return refuse(kUsage);
    return Describe();
  }
  // Sets one key and returns false for an unknown key or an unfit value. The jar and add commands
  // share it, so a new key works in both.
  const auto setKey = [&](JarSensor& s, std::string_view key, std::string_view value, std::string_view value2) {
    double d = 0;
    uint32_t u = 0;
    // The assignment's own value, true, is the result.
    if (key == "silent") return s.faults.silent = true;
    if (key == "refuse") return s.faults.refuseId = true;
    if (key == "nolatch") return s.faults.noLatch = true;
    if (key == "revive") {
      s.faults = SensorFaults{};
      s.boot.faults = BootFaults{};
      return true;
    }
    // The comma makes the result true for "off" as well, where the assignment itself yields false.
    if (key == "checksum") return (value == "on" || value == "off") && ((s.faults.badChecksum = value == "on"), true);
    if (!ControlNumber(value, &d)) return false;
    // The order of this chain matters: keys above the ControlInteger test accept fractions, those
    // below it need a whole number. Times are given in milliseconds and kept in microseconds.
    if (key == "voltage" || key == "mv") s.millivolts = d;
    else if (key == "temperature" || key == "temp") s.celsius = d;
    else if (key == "admittance" || key == "siemens") s.siemens = d;
    else if (key == "admittance-delay") s.admittanceDelayUs = static_cast<uint64_t>(d * 1000);
    else if (key == "bleed-fall") s.bleedFallMvPerSecond = d;
    else if (key == "late") s.faults.lateUs = static_cast<uint64_t>(d * 1000);
    else if (key == "turnaround") s.turnaroundUs = static_cast<uint64_t>(d * 1000);
    else if (!ControlInteger(value, &u)) return false;
    else if (key == "probe") s.probe = static_cast<uint8_t>(u & 7);
    else if (key == "type") s.jarType = static_cast<uint8_t>(u);
    else if (key == "hw") s.hardware = static_cast<uint8_t>(u);
    else if (key == "fw") s.firmware = static_cast<uint8_t>(u);
    else if (key == "class") s.voltageClass = static_cast<uint8_t>(u);
    else if (key == "address") s.address = u & 0xFFFFFF;
    else if (key == "id") s.id = static_cast<uint8_t>(u);
    else if (key == "admittance-counts") s.admittanceCounts = static_cast<int32_t>(u);
    else if (key == "admittance-constant") s.admittanceConstant = static_cast<int32_t>(u);
    else if (key == "admittance-volts") s.admittanceVoltageCounts = static_cast<int32_t>(u);
    else if (key == "truncate") s.faults.truncateTo = u;
    else if (key == "overlong") s.faults.extraBytes = u;
    else if (key == "gap" && ControlNumber(value2, &d)) {
      // The one key with two values: the byte count, then the pause in milliseconds.
      s.faults.gapAfter = u;
      s.faults.gapUs = static_cast<uint64_t>(d * 1000);
    } else return false;
    return true;
  };
  if (arg(1) == "add" && ControlInteger(arg(2), &port) && port >= 1 && port <= kSensorPorts &&
      (arg(3) == "addressed" || arg(3) == "ramp")) {
    // Built aside and added after its last key is accepted, so a refused command leaves the port
    // as it was.
    JarSensor s;
    s.kind = arg(3) == "ramp" ? SensorKind::ramp : SensorKind::addressed;
    std::vector<JarSensor>& sensors = ports_[port - 1].sensors;
    // Made from the port and the place in the list: the fourth sensor on port 2 gets 0x102004. An
    // address key can replace it.
    s.address = 0x100000 + static_cast<uint32_t>(port) * 0x1000 + static_cast<uint32_t>(sensors.size()) + 1;
    // Words go in pairs, so a key without a value, such as "silent", needs a filler word if
    // another key follows.
    for (size_t i = 4; i < w.size(); i += 2)
      if (!setKey(s, w[i], arg(i + 1), {})) return refuse(kUsage);
    sensors.push_back(s);
    return Describe();
  }
  if (arg(1) == "jar" && ControlInteger(arg(2), &port) && ControlInteger(arg(3), &jar)) {
    JarSensor* s = Jar(static_cast<int>(port), static_cast<int>(jar));
    std::string answer;
    // Bootloader commands are tried first, from word 4 on. The lambda resets the sensor just as a
    // bus command would, at the bus's present time.
    if (s && BootControl(s->boot, [&] { EnterBootloader(*s, nowUs_); }, w, 4, &answer, ok)) return answer;
    // Unlike add, this takes a single key for each command, with a second value for "gap".
    if (!s || !setKey(*s, arg(4), arg(5), arg(6))) return refuse(kUsage);
    return Describe();
  }
  if (arg(1) == "frames") return FramesCommand(arg(2), ok);
  if (arg(1) == "default") {
    LoadDefaultPlant();
    return Describe();
  }
  if (arg(1) == "clear" && w.size() == 2) {
    // Puts the ports back to their initial state, with plug, short and collision settings as well
    // as the sensors.
    for (SensorPort& p : ports_) p = SensorPort{};
    return Describe();
  }
  return refuse(kUsage);
}

// Fills ports 1 and 2 with four jars each, addressed sensors on the first and ramp sensors on the
// second. Other ports keep what they have.
void SensorBus::LoadDefaultPlant() {
  const double millivolts[4] = {13500, 13520, 13480, 13510};
  const double celsius[4] = {24, 25, 25, 26};
  for (int p = 1; p <= 2; ++p) {
    SensorPort& port = ports_[p - 1];
    // Starts from a fresh port, so faults and settings from earlier commands do not carry over.
    port = SensorPort{};
    port.plugged = true;
    for (int k = 0; k < 4; ++k) {
      JarSensor s;
      s.kind = p == 1 ? SensorKind::addressed : SensorKind::ramp;
      // The same scheme as the add command: 0x101001 to 0x101004 on port 1 and 0x102001 to
      // 0x102004 on port 2.
      s.address = 0x100000 + static_cast<uint32_t>(p) * 0x1000 + static_cast<uint32_t>(k) + 1;
      s.jarType = 12;
      s.hardware = p == 1 ? 114 : 115;
      s.voltageClass = 12;
      // Port 2 reads 10 mV higher for each jar, so its string comes to 54050 mV against 54010 and
      // the two can be told apart.
      s.millivolts = millivolts[k] + 10 * (p - 1);
      s.celsius = celsius[k];
      s.siemens = 450;
      port.sensors.push_back(s);
    }
  }
}

}  // namespace gn5sim
