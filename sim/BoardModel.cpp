// The board: routing of physical addresses, wiring of the parts, the trace
// and the control commands.
#include "BoardModel.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "ControlWords.h"

namespace gn5sim {

// Maps physical register addresses to simulated peripherals and wires those to each other and to
// two serial buses. A register access takes the mutex, brings the parts up to the present time
// with PollLocked, hands the offset to the peripheral that owns the range and records the access
// in the trace. Rising edges on two port B pins are passed to the SPI part, whose latched words
// the relay, LED, modem and port decoders read. Control runs text commands on the same parts under
// the same mutex, using the variants whose names end in Locked.
std::string LedText(LedLight light, bool usb) {
  // The case of both colours has to come first, or the single tests below would report just one of
  // them.
  if (light.first && light.second) return "both";
  if (light.first) return usb ? "color1" : "green";
  if (light.second) return usb ? "color2" : "red";
  return "off";
}

namespace {
// Returns the caller's time source if there is one. Otherwise it makes a steady one and leaves it
// in *own, so the raw pointer stays valid as long as that owner does.
TimeSource* OrOwn(TimeSource* time, std::unique_ptr<TimeSource>* own) {
  if (time) return time;
  *own = std::make_unique<SteadyTimeSource>();
  return own->get();
}
}  // namespace

// OrOwn writes ownTime_ while time_ is being initialized, and clock_ takes time_. The members must
// therefore be declared in the order ownTime_, time_, clock_, since declaration order decides.
BoardModel::BoardModel(TimeSource* time)
    : time_(OrOwn(time, &ownTime_)), clock_(time_) {
  // These ranges are both the address map and the list that polling and reset walk through. The
  // clock and the sensor are not in it, as they are reached through twi_.
  Attach(kPioaBase, 0x200, &pioA_);
  Attach(kPiobBase, 0x200, &pioB_);
  Attach(kPiocBase, 0x200, &pioC_);
  Attach(kPmcBase, 0x100, &pmc_);
  Attach(kSpi1Base, 0x4000, &spi_);
  Attach(kTwiBase, 0x4000, &twi_);
  Attach(kUsart0Base, 0x4000, &usart0_);
  Attach(kUsart1Base, 0x4000, &usart1_);
  // The kernel values are set before Reset because a reset is what puts them into effect.
  usart0_.kernelRpr = kUsart0KernelRpr;
  usart0_.kernelRcr = kUsart0KernelRcr;
  usart1_.kernelRpr = kUsart1KernelRpr;
  usart1_.kernelRcr = kUsart1KernelRcr;
  usart0_.Reset();
  usart1_.Reset();
  // USART1 carries the battery-sensor bus and USART0 the R-Bus, each starting with its default
  // plant.
  usart1_.Attach(&bus_);
  bus_.LoadDefaultPlant();
  usart0_.Attach(&rbus_);
  rbus_.LoadDefaultPlant();
  // Must follow LoadDefaultPlant, so that the present and short inputs start from the loaded
  // sensors.
  UpdateBusLines();
  twi_.AttachDevice(kClockAddress, &clock_);
  twi_.AttachDevice(kSensorAddress, &sensor_);
  // Only rising edges act, and the second argument is ignored. One write that raises both pins
  // triggers both latches, output first.
  pioB_.AddListener([this](uint32_t rising, uint32_t) {
    if (rising & (1u << kOutputLatchPin)) spi_.OutputLatchEdge();
    if (rising & (1u << kInputLatchPin)) spi_.InputLatchEdge();
  });
  clock_.onExpiry = [this] { Emit("watchdog expired"); };
}

BoardModel::~BoardModel() = default;

// Stores the pointer without taking ownership. Overlaps are not checked, and Find would take the
// range attached first.
void BoardModel::Attach(uint32_t base, uint32_t size, Peripheral* peripheral) {
  std::lock_guard lock(mutex_);
  ranges_.push_back({base, size, peripheral});
}

// Returns a pointer into ranges_, which a later Attach can invalidate. Subtracting the base before
// comparing with the size avoids an overflow of base + size at the top of the address space.
const BoardModel::Range* BoardModel::Find(uint32_t address) const {
  for (const Range& r : ranges_)
    if (address >= r.base && address - r.base < r.size) return &r;
  return nullptr;
}

// Falls back in steps: peripheral and register name, then peripheral and offset, then the bare
// address. Takes no lock, since TraceTextLocked calls it with the mutex held.
std::string BoardModel::RegisterName(uint32_t address) const {
  char text[48];
  const Range* r = Find(address);
  const char* reg = r ? r->peripheral->RegisterName(address - r->base) : nullptr;
  if (r && reg)
    std::snprintf(text, sizeof text, "%s.%s", r->peripheral->Name(), reg);
  else if (r)
    std::snprintf(text, sizeof text, "%s+0x%02X", r->peripheral->Name(), address - r->base);
  else
    std::snprintf(text, sizeof text, "0x%08X", address);
  return text;
}

// Accesses from inside this process are traced under its own pid, while Access lets a caller name
// another one.
uint32_t BoardModel::Read32(uint32_t physicalAddress) {
  return Access(static_cast<int32_t>(getpid()), false, physicalAddress, 0);
}

void BoardModel::Write32(uint32_t physicalAddress, uint32_t value) {
  Access(static_cast<int32_t>(getpid()), true, physicalAddress, value);
}

// The one path for both reads and writes. For a read the value passed in is ignored, and for a
// write the same value is returned.
uint32_t BoardModel::Access(int32_t pid, bool write, uint32_t address, uint32_t value) {
  std::lock_guard lock(mutex_);
  // Time moves on before the access, so a status register shows what has happened up to now and
  // not up to the previous access.
  PollLocked(false);
  // The low two address bits are dropped, so any byte address within a word reaches that word's
  // register.
  const Range* r = Find(address & ~3u);
  if (!r) {
    // An address without a peripheral is counted. Reads give 0 and writes have no effect, but both
    // still enter the trace.
    ++unmapped_;
    if (!write) value = 0;
  } else if (write) {
    r->peripheral->Write((address & ~3u) - r->base, value);
  } else {
    value = r->peripheral->Read((address & ~3u) - r->base);
  }
  // A write may have changed what the bus presents, so the input pins are brought up to date
  // before the next access can read them.
  UpdateBusLines();
  if (tracing_) {
    // Records the address as given, not the aligned one, and for a read the value that was
    // returned.
    trace_.push_back({pid, time_->NowUs(), address, value, write});
    while (trace_.size() > traceLimit_) trace_.pop_front();
  }
  return value;
}

// Copies the entries under the lock, so the caller can walk them while accesses go on.
std::vector<TraceEntry> BoardModel::Trace() const {
  std::lock_guard lock(mutex_);
  return {trace_.begin(), trace_.end()};
}

void BoardModel::ClearTrace() {
  std::lock_guard lock(mutex_);
  trace_.clear();
}

void BoardModel::SetTracing(bool on) {
  std::lock_guard lock(mutex_);
  tracing_ = on;
}

void BoardModel::SetTraceLimit(size_t limit) {
  std::lock_guard lock(mutex_);
  // At least one entry is kept, even for a limit of 0. Shrinking drops the oldest entries at once.
  traceLimit_ = std::max<size_t>(limit, 1);
  while (trace_.size() > traceLimit_) trace_.pop_front();
}

std::string BoardModel::TraceText(size_t lastEntries) const {
  std::lock_guard lock(mutex_);
  return TraceTextLocked(lastEntries);
}

std::string BoardModel::TraceTextLocked(size_t lastEntries) const {
  std::string out;
  // 0 asks for everything, as does a number not below the count. With 20 entries and 5 asked for,
  // printing starts at index 15.
  const size_t first = lastEntries && lastEntries < trace_.size() ? trace_.size() - lastEntries : 0;
  char line[96];
  for (size_t i = first; i < trace_.size(); ++i) {
    const TraceEntry& e = trace_[i];
    std::snprintf(line, sizeof line, "%" PRId32 " %" PRIu64 " %c %s 0x%08X\n", e.pid, e.timeUs,
                  e.write ? 'W' : 'R', RegisterName(e.address).c_str(), e.value);
    out += line;
  }
  return out;
}

// Stores the event before calling the handler. Takes no lock itself, because a watchdog expiry
// comes from within PollLocked, where the mutex is already held, so the handler runs under it too.
void BoardModel::Emit(const std::string& event) {
  events_.push_back(event);
  if (onEvent) onEvent(event);
}

std::vector<std::string> BoardModel::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void BoardModel::Poll() {
  std::lock_guard lock(mutex_);
  PollLocked(false);
}

// Needs the mutex. All peripherals advance to one and the same time, then the watchdog is checked,
// and the bus inputs come last because they depend on the result. The flag is passed on to the
// clock for the "watchdog expire" command.
void BoardModel::PollLocked(bool forceWatchdog) {
  const uint64_t now = time_->NowUs();
  for (const Range& r : ranges_) r.peripheral->Advance(now);
  clock_.Poll(forceWatchdog);
  UpdateBusLines();
}

// The selected sensor port drives the string-present and short inputs
// whenever what it presents changes ("pin" commands set them in between).
void BoardModel::UpdateBusLines() {
  const bool present = bus_.StringPresentLow(), shorted = bus_.ShortLow();
  // Both inputs are active low, so a present string drives the pin to 0. Writing only on a change
  // lets a level set by "pin" stand until the bus itself changes, and the first call drives both
  // pins regardless.
  if (!busLinesSet_ || present != busPresent_) pioB_.SetExternal(kBsPresentPin, !present);
  if (!busLinesSet_ || shorted != busShorted_) pioB_.SetExternal(kBsShortPin, !shorted);
  busLinesSet_ = true;
  busPresent_ = present;
  busShorted_ = shorted;
}

// The lock covers only the lookup, not what the caller later does through the returned pointer.
uint8_t* BoardModel::MemoryPage(uint64_t physicalPage, size_t size) {
  std::lock_guard lock(mutex_);
  return memory_.At(physicalPage, size);
}

bool BoardModel::UseMemoryFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  return memory_.UseFile(path);
}

// Asks the peripheral without advancing time first, and gives 0 where nothing is mapped.
uint64_t BoardModel::HoldUs(uint32_t address) {
  std::lock_guard lock(mutex_);
  const Range* r = Find(address & ~3u);
  return r ? r->peripheral->HoldUs((address & ~3u) - r->base) : 0;
}

// Unlike Access, this goes through the peripheral's Peek, adds no trace entry and does not count
// unmapped addresses.
uint32_t BoardModel::Peek(uint32_t address) {
  std::lock_guard lock(mutex_);
  PollLocked(false);
  const Range* r = Find(address & ~3u);
  return r ? r->peripheral->Peek((address & ~3u) - r->base) : 0;
}

// Returns a delay from now, not a point in time. UINT64_MAX means that nothing is pending.
uint64_t BoardModel::NextDeadlineUs() {
  std::lock_guard lock(mutex_);
  const uint64_t now = time_->NowUs();
  // The watchdog already gives a remaining time, while the peripherals give absolute times that
  // are converted below. With 800 us left on the watchdog, now at 1000 and a peripheral due at
  // 1500, the result is 500.
  uint64_t next = clock_.WatchdogEnabled() ? clock_.WatchdogRemainingUs() : UINT64_MAX;
  for (const Range& r : ranges_) {
    const uint64_t at = r.peripheral->NextDeadlineUs(now);
    // UINT64_MAX must be skipped before subtracting, or "no deadline" would turn into a very large
    // finite one. A deadline already past counts as 0.
    if (at != UINT64_MAX) next = std::min(next, at > now ? at - now : 0);
  }
  return next;
}

void BoardModel::ResetBoard() {
  std::lock_guard lock(mutex_);
  ResetLocked();
}

// Needs the mutex. The loop covers the mapped peripherals only, so the clock keeps its time and
// just its register 12 is cleared.
void BoardModel::ResetLocked() {
  for (const Range& r : ranges_) r.peripheral->Reset();
  UpdateBusLines();
  clock_.SetRegister(12, 0);
}

// This and the decoders below take no lock, which lets ControlLocked call them while it holds the
// mutex.
uint16_t BoardModel::LatchedWord(int word) const { return spi_.LatchedWord(word); }

// Outputs count from 1, so relay 1 is bit 0 and relay 4 is bit 3. The modem's bit 4 comes right
// after them.
bool BoardModel::Relay(int output) const { return (LatchedWord(0) >> (output - 1)) & 1u; }

bool BoardModel::ModemPower() const { return (LatchedWord(0) >> 4) & 1u; }

// Gives 0 to 7, one less than the port number shown to the user: 0x3000 in word 2 gives 3, which
// is port 4.
int BoardModel::SelectBits() const { return (LatchedWord(2) >> 12) & 7; }

// All four lines must match one of two exactly opposite patterns. Any mixed state, as while the
// lines are being switched one by one, gives 0 for no port.
int BoardModel::RbusPort() const {
  const bool pc1 = pioC_.Level(1), pb8 = pioB_.Level(8), pa5 = pioA_.Level(5), pa4 = pioA_.Level(4);
  if (!pc1 && pb8 && pa5 && !pa4) return 1;
  if (pc1 && !pb8 && !pa5 && pa4) return 2;
  return 0;
}

// Two bits per port, and a cleared bit means lit. Port 3 uses bits 4 and 5, port 6 bits 10 and 11,
// just below the select bits of the same word.
LedLight BoardModel::SensorPortLed(int port) const {
  const uint16_t w = LatchedWord(2);
  const int bit = 2 * (port - 1);
  return {((w >> bit) & 1u) == 0, ((w >> (bit + 1)) & 1u) == 0};
}

LedLight BoardModel::RbusLed(int port) const {
  const uint16_t w = LatchedWord(1);
  const int bit = 2 * (port - 1);
  return {((w >> bit) & 1u) == 0, ((w >> (bit + 1)) & 1u) == 0};
}

// Each USB port has three bits in word 1, two for the colours and then the power switch: 9 to 11
// for the first, 12 to 14 for the second.
LedLight BoardModel::UsbLed(int usb) const {
  const uint16_t w = LatchedWord(1);
  const int bit = usb == 1 ? 9 : 12;
  return {((w >> bit) & 1u) == 0, ((w >> (bit + 1)) & 1u) == 0};
}

bool BoardModel::UsbPortSwitchedOff(int usb) const {
  // Here a set bit means off, while for the LEDs a cleared bit means on.
  return (LatchedWord(1) >> (usb == 1 ? 11 : 14)) & 1u;
}

// The input bits are active low, so pressing clears the bit and releasing sets it. A wiring change
// must keep this in step with the "button" command, which edits the same bit.
void BoardModel::SetButton(bool pressed) {
  std::lock_guard lock(mutex_);
  if (pressed)
    spi_.inputWord &= static_cast<uint16_t>(~kInButton);
  else
    spi_.inputWord |= kInButton;
}

void BoardModel::SetUsbOverCurrent(int usb, bool overCurrent) {
  std::lock_guard lock(mutex_);
  // Any number other than 1 selects the second port.
  const uint16_t bit = usb == 1 ? kInUsb1OverCurrent : kInUsb2OverCurrent;
  if (overCurrent)
    spi_.inputWord &= static_cast<uint16_t>(~bit);
  else
    spi_.inputWord |= bit;
}

uint16_t BoardModel::InputWord() const { return spi_.inputWord; }

// ---------------------------------------------------------------- control commands

namespace {

// Also the answer to an empty line. It is written by hand, so a command added to ControlLocked or
// to a bus needs its line here too.
constexpr const char* kHelp =
    "status                          outputs, inputs, clock, watchdog, sensor\n"
    "relays | leds | modem | port    the latched outputs, decoded\n"
    "outputs                         the three latched words and the latch count\n"
    "inputs                          the input word\n"
    "button press|release\n"
    "overcurrent 1|2 on|off          USB port over-current\n"
    "temperature [DEGREES|raw 0xHHLL|fault none|absent|nack|stuck]\n"
    "clock [set YYYY-MM-DD HH:MM:SS|set now|reg N VALUE|fault none|absent|nack|stuck]\n"
    "watchdog [expire|timeout MS]\n"
    "pin PA|PB|PC<n> [0|1]           a pin's level / the level the outside gives it\n"
    "spi stall on|off\n"
    "trace [on|off|clear|dump [N]|limit N]\n"
    "events                          events reported so far\n"
    "reset                           power-on reset (the clock keeps its time)\n"
    "bus [port P plug|unplug|short|unshort|clear]   the battery-sensor bus and its ports\n"
    "bus default|clear               the default plant's sensors / no sensor and every port unplugged\n"
    "bus add P addressed|ramp [type T hw H fw F mv MV temp C probe N siemens S address A class C]\n"
    "bus jar P K voltage MV|temperature C|probe N|admittance S|silent|revive|late MS|gap AFTER MS|\n"
    "            truncate N|overlong N|checksum on|off|turnaround MS|id N\n"
    "bus jar P K boot [enter]|image [FROM [TO]]|boot-silent|boot-refuse COUNT [A]|boot-late MS|nobreak|\n"
    "            boot-wait MS|newfw V|pictype N|bootversion N   the sensor's bootloader (sim/Bootloader.h)\n"
    "bus frames [N|clear]            frames heard on the bus\n"
    "usart1 kernel RPR RCR           the buffer the kernel's driver leaves (at the next reset)\n"
    "usart1 stall on|off             the transmitter takes no byte\n"
    "rbus [add|remove KIND N]        the R-Bus modules (KIND rim, rom, fcs, ugm, mbi)\n"
    "rbus default|clear              the default plant's modules / none\n"
    "rbus KIND N silent|revive|temperature C|humidity P|ac V|input I VALUE|relays BITS|reference|negative|positive DV|\n"
    "            current MA|ripple A10|bus V|flags F|fw F|hw H|late MS|gap AFTER MS|truncate N|checksum on|off|\n"
    "            address A|start B|length L|type T|short N\n"
    "rbus mbi N delay POLLS|forever|fault FLAGS [SENDS]|flip BYTE|behind on|off|commands [K|clear]\n"
    "rbus mbi N pack A narada|delta [libmodbus]   a battery pack (A 1 to 8) on the module's line\n"
    "rbus mbi N pack A remove|silent|revive|backend libmodbus|model|cells N|mv MV|cell K MV|temperature S C|\n"
    "            voltage MV|current MA|soc P|soh P|capacity AH|status S|alarms A|events E|model TEXT|serial TEXT|\n"
    "            software MAJ MIN|hardware B1..B5|date Y M D|input R V|holding R V|from SERVER|registers N|\n"
    "            exception CODE\n"
    "rbus KIND N boot [enter]|image [FROM [TO]]|boot-silent|boot-refuse COUNT [A]|boot-late MS|nobreak|\n"
    "            boot-wait MS|newfw V|pictype N|bootversion N   the module's bootloader\n"
    "rbus frames [N|clear]           frames heard on the R-Bus\n"
    "rbus port                       the port the select lines route\n"
    "usart0 kernel RPR RCR           the buffer the kernel's driver leaves (at the next reset)\n";

// The words are views into the line, so the line must outlive them. Runs of blanks count as one
// separator and give no empty words.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n' || line[i] == '\r')) ++i;
    const size_t start = i;
    while (i < line.size() && !(line[i] == ' ' || line[i] == '\t' || line[i] == '\n' || line[i] == '\r')) ++i;
    // Trailing blanks leave i equal to start, and that must not add an empty word.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace

// Polls before the command, so what it prints is current. ok may be null when the caller does not
// want the result.
std::string BoardModel::Control(std::string_view line, bool* ok) {
  std::lock_guard lock(mutex_);
  PollLocked(false);
  bool good = true;
  std::string out = ControlLocked(line, &good);
  if (ok) *ok = good;
  return out;
}

std::string BoardModel::ControlLocked(std::string_view line, bool* ok) {
  const std::vector<std::string_view> w = Words(line);
  // Marks the command as failed and makes the error text in one step, so a branch can simply
  // return it.
  const auto refuse = [ok](std::string text) {
    *ok = false;
    return "error: " + text + "\n";
  };
  // Shared by the helpers below. Each one copies its text into a string before returning, so
  // "status" can chain them without one overwriting another.
  char buf[160];
  const auto arg = [&w](size_t i) { return i < w.size() ? w[i] : std::string_view(); };
  if (w.empty() || w[0] == "help") return kHelp;
  const std::string_view cmd = w[0];

  const auto relays = [&] {
    std::string s;
    for (int n = 1; n <= 4; ++n) {
      std::snprintf(buf, sizeof buf, "relay%d %d\n", n, Relay(n) ? 1 : 0);
      s += buf;
    }
    return s;
  };
  const auto leds = [&] {
    std::string s;
    for (int p = 1; p <= 6; ++p) s += "port" + std::to_string(p) + " " + LedText(SensorPortLed(p), false) + "\n";
    for (int p = 1; p <= 2; ++p) s += "rbus" + std::to_string(p) + " " + LedText(RbusLed(p), false) + "\n";
    for (int u = 1; u <= 2; ++u) s += "usb" + std::to_string(u) + " " + LedText(UsbLed(u), true) + "\n";
    return s;
  };
  const auto modem = [&] { return std::string("modem ") + (ModemPower() ? "on" : "off") + "\n"; };
  const auto port = [&] {
    std::snprintf(buf, sizeof buf, "select %d port %d\n", SelectBits(), SelectBits() + 1);
    return std::string(buf);
  };
  const auto outputs = [&] {
    std::snprintf(buf, sizeof buf, "outputs 0x%04X 0x%04X 0x%04X latches %u transfers %u\n",
                  LatchedWord(0), LatchedWord(1), LatchedWord(2), spi_.OutputLatches(), spi_.Transfers());
    return std::string(buf);
  };
  const auto inputs = [&] {
    // Set bits mean idle here: a button bit of 1 prints as released, and a USB bit of 1 as ok.
    std::snprintf(buf, sizeof buf, "inputs 0x%04X button %s usb1 %s usb2 %s captures %u\n", spi_.inputWord,
                  (spi_.inputWord & kInButton) ? "released" : "pressed",
                  (spi_.inputWord & kInUsb1OverCurrent) ? "ok" : "overcurrent",
                  (spi_.inputWord & kInUsb2OverCurrent) ? "ok" : "overcurrent", spi_.InputCaptures());
    return std::string(buf);
  };
  const auto clock = [&] {
    int y, mo, d, h, mi, s, wd;
    std::string text = "clock ";
    // The fields are filled in only when GetTime succeeds. The raw registers are printed in either
    // case, so an invalid time can still be examined.
    if (clock_.GetTime(&y, &mo, &d, &h, &mi, &s, &wd)) {
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d weekday %d", y, mo, d, h, mi, s, wd);
      text += buf;
    } else {
      text += "invalid";
    }
    std::snprintf(buf, sizeof buf, " regs %02X %02X %02X %02X %02X %02X %02X fault %s\n", clock_.Register(1),
                  clock_.Register(2), clock_.Register(3), clock_.Register(4), clock_.Register(5),
                  clock_.Register(6), clock_.Register(7), TwiFaultName(clock_.fault));
    return text + buf;
  };
  const auto watchdog = [&] {
    std::snprintf(buf, sizeof buf, "watchdog %s remaining_ms %" PRIu64 " timeout_ms %" PRIu64 " serves %u expiries %u\n",
                  clock_.WatchdogEnabled() ? "enabled" : "disabled", clock_.WatchdogRemainingUs() / 1000,
                  clock_.watchdogTimeoutUs / 1000, clock_.WatchdogServes(), clock_.WatchdogExpiries());
    return std::string(buf);
  };
  const auto temperature = [&] {
    // The raw value is signed with 1/256 degree per step: 0x1980 prints as 25.5, and 0xFF00 as -1
    // thanks to the cast.
    std::snprintf(buf, sizeof buf, "temperature %.4f raw 0x%04X config 0x%02X fault %s\n",
                  static_cast<int16_t>(sensor_.Raw()) / 256.0, sensor_.Raw(), sensor_.Configuration(),
                  TwiFaultName(sensor_.fault));
    return std::string(buf);
  };

  if (cmd == "status")
    return outputs() + relays() + modem() + port() + leds() + inputs() + clock() + watchdog() + temperature();
  if (cmd == "relays") return relays();
  if (cmd == "leds") return leds();
  if (cmd == "modem") return modem();
  if (cmd == "port") return port();
  if (cmd == "outputs") return outputs();
  if (cmd == "inputs") return inputs();

  if (cmd == "button") {
    if (arg(1) == "press")
      spi_.inputWord &= static_cast<uint16_t>(~kInButton);
    else if (arg(1) == "release")
      spi_.inputWord |= kInButton;
    else
      return refuse("button press|release");
    return inputs();
  }
  if (cmd == "overcurrent") {
    // 0 stands for an unknown port and is refused together with a wrong on/off word, before any
    // bit changes.
    const uint16_t bit = arg(1) == "1" ? kInUsb1OverCurrent : arg(1) == "2" ? kInUsb2OverCurrent : 0;
    if (!bit || (arg(2) != "on" && arg(2) != "off")) return refuse("overcurrent 1|2 on|off");
    if (arg(2) == "on")
      spi_.inputWord &= static_cast<uint16_t>(~bit);
    else
      spi_.inputWord |= bit;
    return inputs();
  }
  if (cmd == "temperature") {
    if (w.size() == 1) return temperature();
    uint64_t raw;
    double degrees;
    TwiFault fault;
    if (arg(1) == "raw" && ControlInteger(arg(2), &raw) && raw <= 0xFFFF)
      sensor_.SetRaw(static_cast<uint16_t>(raw));
    else if (arg(1) == "fault" && ParseTwiFault(arg(2), &fault))
      sensor_.fault = fault;
    else if (w.size() == 2 && ControlNumber(arg(1), &degrees) && degrees >= -55 && degrees <= 125)
      sensor_.SetTemperature(degrees);
    else
      return refuse("temperature DEGREES (-55 to 125) | raw 0xHHLL | fault none|absent|nack|stuck");
    return temperature();
  }
  if (cmd == "clock") {
    if (w.size() == 1) return clock();
    TwiFault fault;
    uint64_t index, value;
    if (arg(1) == "fault" && ParseTwiFault(arg(2), &fault)) {
      clock_.fault = fault;
    } else if (arg(1) == "reg" && ControlInteger(arg(2), &index) && index <= 15 && ControlInteger(arg(3), &value) &&
               value <= 0xFF) {
      clock_.SetRegister(static_cast<int>(index), static_cast<uint8_t>(value));
    } else if (arg(1) == "set" && arg(2) == "now") {
      // Uses the host's local time. tm counts years from 1900 and months from 0, hence the two
      // additions.
      const time_t now = time(nullptr);
      struct tm local;
      localtime_r(&now, &local);
      clock_.SetTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    } else if (arg(1) == "set" && w.size() == 4) {
      int y, mo, d, h, mi, s;
      const std::string text = std::string(arg(2)) + " " + std::string(arg(3));
      char tail;
      // The extra %c catches trailing text: a clean date and time gives exactly 6 fields, while
      // "03:04:05x" gives 7 and is refused.
      if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6 ||
          !ValidClockDate(y, mo, d) || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
          s > 59)
        return refuse("clock set YYYY-MM-DD HH:MM:SS (2000 to 2099)");
      clock_.SetTime(y, mo, d, h, mi, s);
    } else {
      return refuse("clock [set YYYY-MM-DD HH:MM:SS|set now|reg N VALUE|fault none|absent|nack|stuck]");
    }
    return clock();
  }
  if (cmd == "watchdog") {
    // The timeout is kept in microseconds, so the limit of UINT64_MAX / 1000 keeps the
    // multiplication below from overflowing.
    uint64_t ms;
    if (w.size() == 1) return watchdog();
    if (arg(1) == "expire")
      PollLocked(true);
    else if (arg(1) == "timeout" && ControlInteger(arg(2), &ms) && ms > 0 && ms < UINT64_MAX / 1000)
      clock_.watchdogTimeoutUs = ms * 1000;
    else
      return refuse("watchdog [expire|timeout MS]");
    return watchdog();
  }
  if (cmd == "pin") {
    const std::string_view name = arg(1);
    uint64_t pin;
    PioBank* bank = name.starts_with("PA") ? &pioA_ : name.starts_with("PB") ? &pioB_ : name.starts_with("PC") ? &pioC_ : nullptr;
    // The bank is tested first, which ensures that the name has at least the two letters that
    // substr(2) skips.
    if (!bank || !ControlInteger(name.substr(2), &pin) || pin > 31) return refuse("pin PA|PB|PC<n> [0|1]");
    if (w.size() == 3) {
      if (arg(2) != "0" && arg(2) != "1") return refuse("pin PA|PB|PC<n> [0|1]");
      bank->SetExternal(static_cast<int>(pin), arg(2) == "1");
    }
    // Prints the level read back from the bank, not the one just requested. The name is a view
    // without a terminating zero, so its length is passed along.
    std::snprintf(buf, sizeof buf, "%.*s %d %s\n", static_cast<int>(name.size()), name.data(),
                  bank->Level(static_cast<int>(pin)) ? 1 : 0, bank->Driven(static_cast<int>(pin)) ? "driven" : "input");
    return buf;
  }
  if (cmd == "spi") {
    if (arg(1) != "stall" || (arg(2) != "on" && arg(2) != "off")) return refuse("spi stall on|off");
    spi_.stalled = arg(2) == "on";
    return std::string("spi stall ") + (spi_.stalled ? "on" : "off") + "\n";
  }
  if (cmd == "trace") {
    // Stays 0 when no number is given, which makes the dump print the whole trace.
    uint64_t n = 0;
    if (w.size() == 1 || arg(1) == "dump") {
      if (w.size() > 2 && !ControlInteger(arg(2), &n)) return refuse("trace dump [N]");
      return TraceTextLocked(n);
    }
    if (arg(1) == "on")
      tracing_ = true;
    else if (arg(1) == "off")
      tracing_ = false;
    else if (arg(1) == "clear")
      trace_.clear();
    else if (arg(1) == "limit" && ControlInteger(arg(2), &n) && n > 0) {
      // Takes effect at once, dropping the oldest entries, so the count printed below is already
      // within the new limit.
      traceLimit_ = n;
      while (trace_.size() > traceLimit_) trace_.pop_front();
    } else
      return refuse("trace [on|off|clear|dump [N]|limit N]");
    std::snprintf(buf, sizeof buf, "trace %s entries %zu limit %zu\n", tracing_ ? "on" : "off", trace_.size(),
                  traceLimit_);
    return buf;
  }
  if (cmd == "events") {
    std::string s;
    for (const std::string& e : events_) s += e + "\n";
    return s;
  }
  if (cmd == "reset") {
    ResetLocked();
    return "reset\n";
  }
  if (cmd == "bus") {
    std::string answer = bus_.Control(w, ok);
    // Plugging or shorting a port changes what the bus presents. Doing this here means the pins
    // are right when the answer returns, not only after the next poll.
    UpdateBusLines();
    return answer;
  }
  // Answered here because the routed port follows from the pins of the three PIO banks, not from
  // the R-Bus. It must come before the general "rbus" branch, which would pass it on.
  if (cmd == "rbus" && arg(1) == "port" && w.size() == 2) return "rbus port " + std::to_string(RbusPort()) + "\n";
  if (cmd == "rbus") return rbus_.Control(w, ok);
  if (cmd == "usart0") {
    uint64_t rpr, rcr;
    // The pointer may use 32 bits but the count only 16. Both are checked before anything is
    // stored, so a refused command leaves the old pair intact.
    if (arg(1) != "kernel" || !ControlInteger(arg(2), &rpr) || !ControlInteger(arg(3), &rcr) || rpr > 0xFFFFFFFF ||
        rcr > 0xFFFF)
      return refuse("usart0 kernel RPR RCR");
    usart0_.kernelRpr = static_cast<uint32_t>(rpr);
    usart0_.kernelRcr = static_cast<uint32_t>(rcr);
    std::snprintf(buf, sizeof buf, "usart0 kernel 0x%08X %u\n", usart0_.kernelRpr, usart0_.kernelRcr);
    return buf;
  }
  // Must stand before the plain "usart1" branch, which accepts only "kernel" and would refuse a
  // stall command.
  if (cmd == "usart1" && arg(1) == "stall" && (arg(2) == "on" || arg(2) == "off")) {
    usart1_.stalled = arg(2) == "on";
    return std::string("usart1 stall ") + (usart1_.stalled ? "on" : "off") + "\n";
  }
  if (cmd == "usart1") {
    uint64_t rpr, rcr;
    if (arg(1) != "kernel" || !ControlInteger(arg(2), &rpr) || !ControlInteger(arg(3), &rcr) || rpr > 0xFFFFFFFF ||
        rcr > 0xFFFF)
      return refuse("usart1 kernel RPR RCR");
    usart1_.kernelRpr = static_cast<uint32_t>(rpr);
    usart1_.kernelRcr = static_cast<uint32_t>(rcr);
    std::snprintf(buf, sizeof buf, "usart1 kernel 0x%08X %u\n", usart1_.kernelRpr, usart1_.kernelRcr);
    return buf;
  }
  // Reached only when no branch above returned, so each command has to end in its own return.
  return refuse("unknown command (try help)");
}

}  // namespace gn5sim
