// The R-Bus of the plant: frame checks, the modules' replies with the raw
// counts they report, the control commands and the default plant.
#include "RBus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ControlWords.h"
#include "RBusLink.h"

namespace gn5sim {

namespace {

constexpr uint8_t kRequestStart = 0xAA, kReplyStart = 0x55, kEnd = 0x55;
// Sent in place of a count when the module's humidity or AC voltage is negative, meaning that
// nothing is connected.
constexpr uint16_t kNoSensor = 0xFFFF;
constexpr uint8_t kRelaySet = 0x80;
constexpr uint8_t kMeasureRipple = 16;
constexpr uint16_t kCurrentBase = 10000;  // counts of both current channels at 0 A

// Rounds to the nearest count and stops at 0xFFFE, so that a large reading cannot turn into
// kNoSensor. Negative values become 0.
uint16_t Count(double value) { return static_cast<uint16_t>(std::clamp(std::lround(value), 0L, 0xFFFEL)); }

// High byte first, as the frame check in EndFrame reads it. The caller must have room for both
// bytes.
void Put16(std::vector<uint8_t>& r, size_t at, uint16_t value) {
  r[at] = static_cast<uint8_t>(value >> 8);
  r[at + 1] = static_cast<uint8_t>(value);
}

// The count whose humidity the controller computes as `percent`.
uint16_t HumidityCount(int percent) {
  // The formula is integer arithmetic with truncating divisions, so it is searched and not
  // inverted. It rises over this range, so the first hit is the smallest count: for 45 percent,
  // 1332 gives 44 and 1333 gives 45.
  for (int32_t x = 1; x < 7000; ++x) {
    const int32_t h = (x * 405 / 100 - ((x * x / 1000) * 28) / 100 - 400) / 100;
    if (h >= percent) return static_cast<uint16_t>(x);
  }
  // Reached when no smaller count gives the humidity asked for.
  return 7000;
}

// 25 degrees gives 75 * 1024 / 330 = 232.7, so count 233.
uint16_t TemperatureCount(double celsius) { return Count((celsius + 50) * 1024 / 330); }
// The offset lets negative voltages fit an unsigned count: -270 tenths gives 413, 0 gives 506 and
// 270 gives 599.
uint16_t GroundCount(int tenths) { return Count((tenths + 1469) * 1000.0 / 2904); }

const char* KindName(ModuleType type) {
  switch (type) {
    case ModuleType::rim: return "rim";
    case ModuleType::rom: return "rom";
    case ModuleType::fcs: return "fcs";
    case ModuleType::ugm: return "ugm";
    case ModuleType::mbi: return "mbi";
  }
  return "?";
}

// Accepts the exact lower-case names that KindName prints. On failure *type is left unset, so
// callers must test the result before they use it.
bool ParseKind(std::string_view text, ModuleType* type) {
  if (text == "rim") *type = ModuleType::rim;
  else if (text == "rom") *type = ModuleType::rom;
  else if (text == "fcs") *type = ModuleType::fcs;
  else if (text == "ugm") *type = ModuleType::ugm;
  else if (text == "mbi") *type = ModuleType::mbi;
  else return false;
  return true;
}

// The highest number that the add and remove commands accept: 8 for rim and rom, 4 for mbi, 6 for
// fcs and ugm.
int KindLimit(ModuleType type) {
  return type == ModuleType::rim || type == ModuleType::rom ? 8 : type == ModuleType::mbi ? 4 : 6;
}

}  // namespace

// Numbers fill port 1 first and go on at address 1 of port 2. Rim 5 thus sits on port 2 at address
// 1, and ugm 4 likewise, as a port takes three of those. The number is not checked here.
void RbusPlace(ModuleType type, int number, int* port, uint8_t* address) {
  const int perPort = type == ModuleType::ugm ? 3 : type == ModuleType::fcs ? 6 : 4;
  *port = number <= perPort ? 1 : 2;
  *address = static_cast<uint8_t>(number <= perPort ? number : number - perPort);
}

// Builds the reply in a zeroed buffer, cuts it to the kind's length and seals it. dataEnd is the
// index of the last data byte; a new field must move it along and stay within the 32 bytes.
// Relays, the ripple counter and lastControl change in the module as a side effect.
std::vector<uint8_t> ModuleReply(RemoteModule& m, uint8_t control, uint8_t aux) {
  size_t dataEnd = 10;
  std::vector<uint8_t> r(32, 0);
  r[2] = static_cast<uint8_t>(m.type);
  r[3] = m.address;
  r[4] = m.firmware;
  r[5] = m.hardware;
  const uint16_t humidity = m.humidity < 0 ? kNoSensor : HumidityCount(m.humidity);
  const uint16_t ac = m.acVolts < 0 ? kNoSensor : Count(m.acVolts * 1000.0 / 910);
  switch (m.type) {
    case ModuleType::rim:
      Put16(r, 7, TemperatureCount(m.celsius));
      Put16(r, 9, humidity);
      for (int i = 0; i < 6; ++i) {
        // The poll's control byte picks the range, bit 0 for the first input, and the scale has to
        // match it. An input value of 250 is count 610 in the normal range and 52 in the wide one.
        const bool wide = (control >> i) & 1u;  // the input's high-voltage range
        Put16(r, 11 + 2 * i, wide ? Count(m.inputs[i] * 1000.0 / 4776) : Count((m.inputs[i] + 1214) * 100.0 / 240));
      }
      Put16(r, 23, ac);
      dataEnd = 24;
      break;
    case ModuleType::rom:
      // The relays move just when aux carries the set bit; a plain poll leaves them. This comes
      // before r[6] is filled, so the reply already shows the new state.
      if (aux & kRelaySet) m.relays = control & 0x0F;
      r[6] = m.relays;
      Put16(r, 7, TemperatureCount(m.celsius));
      Put16(r, 9, humidity);
      dataEnd = 10;
      break;
    case ModuleType::ugm:
      Put16(r, 7, TemperatureCount(m.celsius));
      Put16(r, 9, humidity);
      Put16(r, 11, GroundCount(m.reference));
      Put16(r, 13, GroundCount(m.negative));
      Put16(r, 15, GroundCount(m.positive));
      Put16(r, 17, ac);
      dataEnd = 18;
      break;
    case ModuleType::fcs: {
      if (control == kMeasureRipple) ++m.rippleCommands;
      // The magnitude goes to one of two channels and the other stays at its base. 50 mA is 284
      // counts, so the first channel reports 10284 and the second 10000; at -50 mA they swap.
      const uint16_t counts = Count(std::abs(m.floatMilliamps) * 5686.0 / 1000);
      r[6] = m.flags;
      Put16(r, 7, static_cast<uint16_t>(kCurrentBase + (m.floatMilliamps >= 0 ? counts : 0)));
      Put16(r, 9, static_cast<uint16_t>(kCurrentBase + (m.floatMilliamps < 0 ? counts : 0)));
      Put16(r, 13, Count(m.rippleTenths * 1105.0 / 1000));
      Put16(r, 17, BusVoltageCount(m.busVolts));
      dataEnd = 18;
      break;
    }
    case ModuleType::mbi:  // answered by its ModbusInterface
      break;
  }
  m.lastControl = control;
  // Four more than the last data index: that byte's own place, two for the sum and one for the end
  // byte. An input module's reply is thus 28 bytes, a relay module's 14.
  r.resize(dataEnd + 4);
  // Set before sealing, so that the sum is computed over the finished frame.
  r[0] = kReplyStart;
  SealRbusFrame(r);
  return r;
}

// The length byte leaves out the start byte and itself, so a 14-byte frame carries 12. Length and
// end byte are written before the sum is computed over the buffer. The start byte is the caller's
// job.
void SealRbusFrame(std::vector<uint8_t>& frame) {
  frame[1] = static_cast<uint8_t>(frame.size() - 2);
  frame.back() = kEnd;
  Put16(frame, frame.size() - 3, RbusFrameSum(frame.data(), static_cast<uint32_t>(frame.size())));
}

// 54 V gives 83.7, so count 84.
uint16_t BusVoltageCount(int volts) { return Count(volts * 1000.0 / 645); }

RBus::RBus(std::function<int()> selectedPort) : FramedLine(kRbusModelByteUs), selectedPort_(std::move(selectedPort)) {}

// A linear search. The pointer goes stale when a module is added or removed, so use it at once.
RemoteModule* RBus::Module(ModuleType type, int number) {
  for (RemoteModule& m : modules_)
    if (m.type == type && m.number == number) return &m;
  return nullptr;
}

ModbusInterface* RBus::Mbi(int number) {
  RemoteModule* m = Module(ModuleType::mbi, number);
  return m ? m->mbi.get() : nullptr;
}

// Adding a module that exists returns it unchanged, which keeps kind and number unique. The
// reference points into modules_ and may dangle after the next Add.
RemoteModule& RBus::Add(ModuleType type, int number) {
  if (RemoteModule* m = Module(type, number)) return *m;
  RemoteModule m;
  m.type = type;
  m.number = number;
  RbusPlace(type, number, &m.port, &m.address);
  if (type == ModuleType::mbi) {
    m.mbi = std::make_shared<ModbusInterface>();
    // Replaces the record's default firmware version of 17 for this kind.
    m.firmware = 41;
  }
  modules_.push_back(m);
  return modules_.back();
}

// Asks for the selected port at each byte; with no port selected the byte is lost. Frames are cut
// by length here, and EndFrame then judges and answers them.
void RBus::Transmitted(uint64_t tUs, uint8_t byte, uint64_t byteUs) {
  const int port = selectedPort_();
  if (port != 1 && port != 2) return;
  Take(tUs, byte, byteUs, port);
  // A nonzero length from the bootloaders takes precedence over the poll framing below, so start
  // and length byte are not looked at then.
  if (const size_t bootLength = BootFrameLength(BootListeners(port))) {
    if (frame_.size() == bootLength) EndFrame(true);
    return;
  }
  if (frame_[0] != kRequestStart || frame_.size() < 2) return;
  // The length byte leaves out two bytes: a value of 7 ends the frame at 9 bytes.
  if (frame_.size() == static_cast<size_t>(frame_[1]) + 2) EndFrame(true);
}

// Bootloaders get the frame first, and one that takes it ends the matter before it is checked as a
// poll. Otherwise the frame is recorded, and a good one goes to the module it names.
void RBus::EndFrame(bool complete) {
  if (OfferToBootloaders(BootListeners(framePort_), complete)) return;
  const auto length = static_cast<uint32_t>(frame_.size());
  // Nine bytes are the least a poll can have: start, length, type, address, control, aux, two for
  // the sum and the end. This is also what lets Answer read f[4] and f[5] without a check of its
  // own.
  const bool checked = complete && length >= 9 && frame_.back() == kEnd &&
                       RbusFrameSum(frame_.data(), length) == (frame_[length - 3] << 8 | frame_[length - 2]);
  if (Record(checked)) {
    // Port, type and address must match, and a module whose bootloader runs stays quiet. The
    // search stops at the first match.
    for (RemoteModule& m : modules_)
      if (m.port == framePort_ && static_cast<uint8_t>(m.type) == frame_[2] && m.address == frame_[3] &&
          !m.boot.Active()) {
        Answer(m, frame_, lastByteUs_);
        break;
      }
  }
  frame_.clear();
}

// Gets the true reply, then applies the faults in a fixed order: those that reseal the frame,
// those that just remake the sum, then start byte and truncation. A silent module leaves before
// the reply is built, so a relay command has no effect on it.
void RBus::Answer(RemoteModule& m, const std::vector<uint8_t>& f, uint64_t endUs) {
  if (m.faults.silent) return;
  const uint8_t relaysBefore = m.relays;
  std::vector<uint8_t> r = m.mbi ? m.mbi->Reply(m, f) : ModuleReply(m, f[4], f[5]);
  if (r.empty()) return;
  if (m.mbi) m.lastControl = f[4];  // ModuleReply keeps it for the others
  // Compared with the state before the poll, so a command that repeats the present relay state
  // does not move the time.
  if (m.relays != relaysBefore) m.relaysChangedUs = endUs;
  const ModuleFaults& faults = m.faults;
  // Replies that are well formed, yet not what the kind sends.
  if (faults.type >= 0 || (faults.shortTo >= 4 && r.size() > faults.shortTo)) {
    if (faults.type >= 0) r[2] = static_cast<uint8_t>(faults.type);
    if (faults.shortTo >= 4 && r.size() > faults.shortTo) r.resize(faults.shortTo);
    // Length, sum and end byte are made anew for the changed frame. An input module's 28-byte
    // reply with "short 14" gets length byte 12 and its sum in bytes 11 and 12.
    SealRbusFrame(r);
  }
  if (faults.address >= 0) r[3] = static_cast<uint8_t>(faults.address);
  if (faults.length >= 0) r[1] = static_cast<uint8_t>(faults.length);
  // The sum is made again after a false address or length, so that this field is the one thing
  // wrong. badSum adds one on top of whichever sum applies.
  if (faults.address >= 0 || faults.length >= 0 || faults.badSum)
    Put16(r, r.size() - 3,
          static_cast<uint16_t>(RbusFrameSum(r.data(), static_cast<uint32_t>(r.size())) + (faults.badSum ? 1 : 0)));
  // Changed after the sum, which is not made again for it.
  if (faults.start >= 0) r[0] = static_cast<uint8_t>(faults.start);
  // Comes last, so the cut takes away bytes of the finished frame, sum and end byte first, with no
  // resealing.
  if (faults.truncateTo && r.size() > faults.truncateTo) r.resize(faults.truncateTo);
  ++m.framesAnswered;
  const uint64_t start = endUs + turnaroundUs + faults.lateUs;
  for (size_t i = 0; i < r.size(); ++i) {
    // A byte counts as received at its end, hence i + 1: the first arrives one byte time after the
    // turnaround. With gapAfter 3, bytes 0 to 2 are on time and the rest come later by gapUs.
    uint64_t t = start + (i + 1) * kRbusModelByteUs;
    if (faults.gapAfter && i >= faults.gapAfter) t += faults.gapUs;
    // Two modules talking at once garble each other's bytes.
    ScheduleShared(t, r[i], m.port);
  }
}

// ---------------------------------------------------------------- control

std::string RBus::Describe() const {
  std::string out;
  char line[360];
  for (const RemoteModule& m : modules_) {
    std::snprintf(line, sizeof line,
                  "%s%d port %d address %u fw %u hw %u temp %.1f humidity %d ac %d inputs %d %d %d %d %d %d relays 0x%X "
                  "changed %.3f reference %d negative %d positive %d current %d ripple %d bus %d flags 0x%02X "
                  "control %u ripples %u %s%sanswered %u\n",
                  KindName(m.type), m.number, m.port, m.address, m.firmware, m.hardware, m.celsius, m.humidity,
                  m.acVolts, m.inputs[0], m.inputs[1], m.inputs[2], m.inputs[3], m.inputs[4], m.inputs[5], m.relays,
                  static_cast<double>(m.relaysChangedUs) / 1e6, m.reference, m.negative, m.positive, m.floatMilliamps,
                  m.rippleTenths, m.busVolts, m.flags, m.lastControl, m.rippleCommands,
                  m.faults.silent ? "silent " : "", m.boot.Active() ? "bootloader " : "", m.framesAnswered);
    out += line;
    if (m.mbi) out += m.mbi->Describe();
  }
  std::snprintf(line, sizeof line, "frames good %u malformed %u\n", GoodFrames(), MalformedFrames());
  return out + line;
}

// w[0] is the command word itself. This method sets *ok just to refuse, so the caller has to start
// with it true. Most commands that succeed answer with the new state of the bus.
std::string RBus::Control(const std::vector<std::string_view>& w, bool* ok) {
  // Missing words read as empty, so the tests below need no length checks.
  const auto arg = [&w](size_t i) { return i < w.size() ? w[i] : std::string_view(); };
  const auto refuse = [ok](const char* usage) {
    *ok = false;
    return std::string("error: ") + usage + "\n";
  };
  constexpr const char* kUsage =
      "rbus [add|remove rim|rom|fcs|ugm|mbi N | rim|rom|fcs|ugm|mbi N KEY [VALUE]... | frames [clear|N] | default | clear]";
  if (w.size() == 1) return Describe();
  ModuleType type;
  int64_t number = 0;
  // The order matters: ParseKind fills in type before KindLimit reads it, and number is
  // range-checked before it is narrowed to int.
  if ((arg(1) == "add" || arg(1) == "remove") && ParseKind(arg(2), &type) && ControlInteger(arg(3), &number) && number >= 1 &&
      number <= KindLimit(type)) {
    if (arg(1) == "add") {
      Add(type, static_cast<int>(number));
    } else {
      // Removing a module that is not there is no error; the answer simply lists what remains.
      std::erase_if(modules_, [&](const RemoteModule& m) { return m.type == type && m.number == number; });
    }
    return Describe();
  }
  if (ParseKind(arg(1), &type) && ControlInteger(arg(2), &number)) {
    RemoteModule* m = Module(type, static_cast<int>(number));
    if (m == nullptr) return refuse("no such module");
    if (m->mbi && arg(3) == "commands") return m->mbi->CommandsText(arg(4), ok);
    std::string answer;
    // Bootloader commands are tried before the module's own keys, from word 3 on. The lambda
    // starts the loader at the bus's present time with this module's identity.
    if (BootControl(m->boot, [&] { m->boot.Enter(nowUs_, ModuleBootIdentity(*m)); }, w, 3, &answer, ok))
      return answer;
    // Takes keys from left to right, and each branch moves i past the words it used. Keys before a
    // refused one stay applied: "humidity 60 bogus" is refused, yet the humidity is 60.
    for (size_t i = 3; i < w.size();) {
      const std::string_view key = w[i];
      int64_t v = 0;
      double d = 0;
      std::string error;
      // A Modbus module's own keys come first; a result of 0 hands the word to the common keys
      // below.
      const size_t taken = m->mbi ? m->mbi->ControlKeys(w, i, &error) : 0;
      if (!error.empty()) {
        *ok = false;
        return "error: " + error + "\n";
      }
      if (taken) {
        i += taken;
      } else if (key == "silent") {
        m->faults.silent = true;
        i += 1;
      } else if (key == "revive") {
        m->faults = ModuleFaults{};
        // Clears the faults set on the loader as well, but does not end a running one.
        m->boot.faults = BootFaults{};
        i += 1;
      } else if (key == "checksum" && (arg(i + 1) == "on" || arg(i + 1) == "off")) {
        m->faults.badSum = arg(i + 1) == "on";
        i += 2;
      } else if (key == "input" && ControlInteger(arg(i + 1), &number) && number >= 1 && number <= 6 &&
                 ControlInteger(arg(i + 2), &v)) {
        // number, no longer needed for the module, now holds the input, counted from 1 in the
        // command.
        m->inputs[number - 1] = static_cast<int16_t>(v);
        i += 3;
      } else if (key == "gap" && ControlInteger(arg(i + 1), &v) && ControlNumber(arg(i + 2), &d)) {
        m->faults.gapAfter = static_cast<uint32_t>(v);
        // Given in milliseconds, with fractions, and kept in microseconds: 12.5 becomes 12500.
        m->faults.gapUs = static_cast<uint64_t>(d * 1000);
        i += 3;
      } else if ((key == "temperature" || key == "late") && ControlNumber(arg(i + 1), &d)) {
        if (key == "temperature") m->celsius = d;
        else m->faults.lateUs = static_cast<uint64_t>(d * 1000);
        i += 2;
      } else if (ControlInteger(arg(i + 1), &v)) {
        // Whole-number keys share one parsed value. Setting relays here leaves relaysChangedUs
        // alone, as that records changes made by polls.
        if (key == "humidity") m->humidity = static_cast<int>(v);
        else if (key == "ac") m->acVolts = static_cast<int>(v);
        else if (key == "relays") m->relays = static_cast<uint8_t>(v & 0x0F);
        else if (key == "reference") m->reference = static_cast<int>(v);
        else if (key == "negative") m->negative = static_cast<int>(v);
        else if (key == "positive") m->positive = static_cast<int>(v);
        else if (key == "current") m->floatMilliamps = static_cast<int>(v);
        else if (key == "ripple") m->rippleTenths = static_cast<int>(v);
        else if (key == "bus") m->busVolts = static_cast<int>(v);
        else if (key == "flags") m->flags = static_cast<uint8_t>(v);
        else if (key == "fw") m->firmware = static_cast<uint8_t>(v);
        else if (key == "hw") m->hardware = static_cast<uint8_t>(v);
        else if (key == "truncate") m->faults.truncateTo = static_cast<uint32_t>(v);
        else if (key == "address") m->faults.address = static_cast<int>(v);
        else if (key == "start") m->faults.start = static_cast<int>(v);
        else if (key == "length") m->faults.length = static_cast<int>(v);
        else if (key == "type") m->faults.type = static_cast<int>(v);
        else if (key == "short") m->faults.shortTo = static_cast<uint32_t>(v);
        else return refuse(kUsage);
        i += 2;
      } else {
        return refuse(kUsage);
      }
    }
    return Describe();
  }
  if (arg(1) == "frames") return FramesCommand(arg(2), ok);
  if (arg(1) == "default") {
    LoadDefaultPlant();
    return Describe();
  }
  // Asks for exactly two words, so trailing words cannot empty the plant by mistake.
  if (arg(1) == "clear" && w.size() == 2) {
    modules_.clear();
    return Describe();
  }
  return refuse(kUsage);
}

// Starts from an empty list, so modules added earlier, their faults and their counters are gone.
void RBus::LoadDefaultPlant() {
  modules_.clear();
  Add(ModuleType::rim, 1).inputs[1] = 250;  // the group's measurement inputs read about 25 degrees
  // Looked up again and not kept as a reference, since a later Add can move the records.
  Module(ModuleType::rim, 1)->inputs[2] = 260;
  Add(ModuleType::rom, 1);
  Add(ModuleType::fcs, 1);
  Add(ModuleType::ugm, 1);
}

}  // namespace gn5sim
