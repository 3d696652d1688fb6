// The packs' register maps, their Modbus answers and their control keys.
#include "BatteryPacks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ControlWords.h"
#include "PackLibmodbus.h"

namespace gn5sim {

namespace {

// Encodes a battery pack's plain values into the register layouts of two pack makes and builds the
// Modbus RTU answers that carry them. PackAnswer is the entry for a request: it counts it, gets a
// raw answer from a libmodbus server or from ModelAnswer, then reshapes that answer for the fault
// settings in the pack. ModelAnswer fetches registers one at a time through PackRegister, which
// checks the map, then the overrides, then the encoder of the make. PackControl edits the same
// BatteryPack from text commands, so the model's next answer already shows the change.
constexpr uint8_t kNaradaServerOffset = 38;
// 125 registers make 250 data bytes, which still fit the one-byte length field of a read answer.
constexpr uint16_t kMaxReadRegisters = 125;
// Closes each of the four fields in the server-id data, the last one included.
constexpr uint8_t kServerIdEnd = '*';

// Narada input registers.
constexpr uint16_t kNaradaFirst = 4095, kNaradaLast = 4141;
// Register numbers are compared with the request's address field as it stands, with no shift by
// one. Cells fill 4109 to 4124, right up to the sensor count at 4125.
constexpr uint16_t kNaradaVoltage = 4095, kNaradaCurrent = 4096, kNaradaCapacity = 4097, kNaradaStatus = 4102,
                   kNaradaCharge = 4103, kNaradaCells = 4108, kNaradaCell1 = 4109, kNaradaSensors = 4125,
                   kNaradaTemperature1 = 4126;
// Current is stored with an offset so that discharge stays positive on the wire: -5000 mA becomes
// 10000 - 50 = 9950.
constexpr uint16_t kNaradaCurrentZero = 10000;  // 0.1 A
// 25.0 C is kept as 250 tenths and is sent as 400 + 250 = 650.
constexpr uint16_t kNaradaCelsiusZero = 400;    // 0.1 C

// Delta holding registers.
constexpr uint16_t kDeltaHoldingCount = 25;
// Text takes two characters per register: the model fills 11 and 12, the serial number 13 to 22.
constexpr uint16_t kDeltaCellCount = 1, kDeltaChargeAllowed = 2, kDeltaDischargeAllowed = 3, kDeltaSensors = 4,
                   kDeltaChargeVoltage = 5, kDeltaDepth = 6, kDeltaMaxCharge = 7, kDeltaMaxDischarge = 8,
                   kDeltaSoftware = 9, kDeltaHardware = 10, kDeltaModel = 11, kDeltaSerial = 13, kDeltaYear = 23,
                   kDeltaMonth = 24, kDeltaDay = 25;
// 20 bytes are ten registers, so the serial number ends at 22, just before the year at 23. A
// longer one would run into the date registers.
constexpr int kDeltaSerialBytes = 20;
// Delta input registers.
constexpr uint16_t kDeltaInputCount = 173;
// Cells use 1 to 16 and temperatures 51 to 54. The gaps between the named registers belong to the
// map and read 0 instead of raising an exception.
constexpr uint16_t kDeltaCell1 = 1, kDeltaTemperature1 = 51, kDeltaVoltage = 151, kDeltaCurrent = 152,
                   kDeltaRated = 153, kDeltaActual = 154, kDeltaCharge = 155, kDeltaHealth = 156,
                   kDeltaHighCell = 157, kDeltaLowCell = 158, kDeltaHighTemperature = 159,
                   kDeltaLowTemperature = 160, kDeltaEvents = 161, kDeltaStatus = 164, kDeltaAlarms = 165,
                   kDeltaRemaining = 173;
// Both the offset and the step differ from Narada's: -5000 mA becomes 30000 - 500 = 29500.
constexpr uint16_t kDeltaCurrentZero = 30000;  // 10 mA
// 25 C is sent as 75. Readings below -50 C would be negative and are clamped to 0.
constexpr int kDeltaCelsiusZero = 50;           // 1 C
// The registers carry tenths of an Ah, so the encoder multiplies this by 10.
constexpr uint16_t kRatedCapacity = 100;        // Ah

// Saturates instead of wrapping: -1 gives 0 and 70000 gives 65535. The 64-bit parameter lets
// callers pass sums and control numbers before they are narrowed.
uint16_t Clamp16(int64_t value) { return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 0xFFFF)); }

// Whole degrees of a tenths reading, rounded half away from zero.
int WholeCelsius(int16_t tenths) { return static_cast<int>(std::lround(tenths / 10.0)); }

// Packs two characters into one register, the first in the high byte. Positions past the end of
// the text count as 0, so short strings are padded: "A100" at 0 gives 0x4131.
uint16_t TextPair(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(i < text.size() ? text[i] : 0); };
  return static_cast<uint16_t>(byte(at) << 8 | byte(at + 1));
}

// Returns false outside the map and leaves *out untouched. Inside it the chain picks the encoding,
// and a register that matches no branch keeps the 0.
bool NaradaInput(const PackValues& v, uint16_t reg, uint16_t* out) {
  if (reg < kNaradaFirst || reg > kNaradaLast) return false;
  uint16_t value = 0;  // reserved and unused registers read 0
  // Voltage goes out in 10 mV steps, 52800 mV as 5280. The divisions here and for the current drop
  // the remainder, so 199 mA counts as one step of 100 mA.
  if (reg == kNaradaVoltage) value = Clamp16(v.millivolts / 10);
  else if (reg == kNaradaCurrent) value = Clamp16(kNaradaCurrentZero + v.milliamps / 100);
  else if (reg == kNaradaCapacity) value = v.remainingCapacity;
  else if (reg == kNaradaStatus) value = v.status;
  else if (reg == kNaradaCharge) value = Clamp16(v.stateOfCharge * 100);
  else if (reg == kNaradaCells) value = v.cells;
  else if (reg >= kNaradaCell1 && reg < kNaradaCell1 + kPackCells) value = v.cellMillivolts[reg - kNaradaCell1];
  else if (reg == kNaradaSensors) value = kPackTemperatureSensors;
  else if (reg >= kNaradaTemperature1 && reg < kNaradaTemperature1 + kPackTemperatureSensors)
    value = Clamp16(kNaradaCelsiusZero + v.celsiusTenths[reg - kNaradaTemperature1]);
  *out = value;
  return true;
}

// Encodes the settings and the identity. The limits are fixed numbers, while cell count, versions,
// text and date come from the pack's values.
bool DeltaHolding(const PackValues& v, uint16_t reg, uint16_t* out) {
  if (reg < 1 || reg > kDeltaHoldingCount) return false;
  uint16_t value = 0;
  switch (reg) {
    case kDeltaCellCount: value = v.cells; break;
    case kDeltaChargeAllowed: value = 1; break;
    case kDeltaDischargeAllowed: value = 1; break;
    case kDeltaSensors: value = kPackTemperatureSensors; break;
    case kDeltaChargeVoltage: value = 5760; break;  // 10 mV
    case kDeltaDepth: value = 90; break;            // percent
    case kDeltaMaxCharge: value = 50; break;        // A
    case kDeltaMaxDischarge: value = 100; break;    // A
    // Major goes in the high byte and minor in the low one, so version 1.2 reads 0x0102.
    case kDeltaSoftware: value = static_cast<uint16_t>(v.software[0] << 8 | v.software[1]); break;
    case kDeltaHardware: value = static_cast<uint16_t>(v.hardware[0] << 8 | v.hardware[1]); break;
    case kDeltaYear: value = v.year; break;
    case kDeltaMonth: value = v.month; break;
    case kDeltaDay: value = v.day; break;
    default:
      // The register's distance from the start of the field, times two, is the character position:
      // register 12 starts at character 2. Only four model characters fit, and a longer model is
      // cut.
      if (reg >= kDeltaModel && reg < kDeltaSerial) value = TextPair(v.model, 2u * (reg - kDeltaModel));
      else if (reg >= kDeltaSerial && reg < kDeltaSerial + kDeltaSerialBytes / 2)
        value = TextPair(v.serial, 2u * (reg - kDeltaSerial));
  }
  *out = value;
  return true;
}

// Encodes the live measurements. Cells and temperatures are indexed directly, and the other
// registers go through the switch, where the extremes are worked out afresh on each call.
bool DeltaInput(const PackValues& v, uint16_t reg, uint16_t* out) {
  if (reg < 1 || reg > kDeltaInputCount) return false;
  // Rounds to whole degrees before adding the offset, so 25.5 C becomes 26 and is sent as 76.
  const auto celsius = [](int16_t tenths) { return Clamp16(kDeltaCelsiusZero + WholeCelsius(tenths)); };
  uint16_t value = 0;  // reserved and unused registers read 0
  if (reg >= kDeltaCell1 && reg < kDeltaCell1 + kPackCells) {
    value = v.cellMillivolts[reg - kDeltaCell1];
  } else if (reg >= kDeltaTemperature1 && reg < kDeltaTemperature1 + kPackTemperatureSensors) {
    value = celsius(v.celsiusTenths[reg - kDeltaTemperature1]);
  } else {
    // Searches all 16 cell slots whatever cell count the pack reports, so the "cells" key does not
    // change the highest and lowest cell.
    const auto [lowCell, highCell] = std::minmax_element(std::begin(v.cellMillivolts), std::end(v.cellMillivolts));
    const auto [lowTemp, highTemp] = std::minmax_element(std::begin(v.celsiusTenths), std::end(v.celsiusTenths));
    switch (reg) {
      case kDeltaVoltage: value = Clamp16(v.millivolts / 10); break;
      case kDeltaCurrent: value = Clamp16(kDeltaCurrentZero + v.milliamps / 10); break;
      case kDeltaRated: value = kRatedCapacity * 10; break;
      // Multiplying before dividing keeps the tenths: 100 Ah at 98 percent gives 1000 * 98 / 100 =
      // 980, which is 98.0 Ah.
      case kDeltaActual: value = Clamp16(kRatedCapacity * 10 * v.stateOfHealth / 100); break;
      case kDeltaCharge: value = v.stateOfCharge; break;
      case kDeltaHealth: value = v.stateOfHealth; break;
      case kDeltaHighCell: value = *highCell; break;
      case kDeltaLowCell: value = *lowCell; break;
      case kDeltaHighTemperature: value = celsius(*highTemp); break;
      case kDeltaLowTemperature: value = celsius(*lowTemp); break;
      case kDeltaEvents: value = v.dischargeEvents; break;
      case kDeltaStatus: value = v.status; break;
      case kDeltaAlarms: value = v.alarms; break;
      case kDeltaRemaining: value = Clamp16(v.remainingCapacity * 10); break;
      default: break;
    }
  }
  *out = value;
  return true;
}

// Builds the five-byte error frame: server, function with its top bit set, code and CRC. A refused
// 0x03 comes back as 0x83, which is how a reader tells it from data.
std::vector<uint8_t> Exception(uint8_t server, uint8_t function, uint8_t code) {
  std::vector<uint8_t> a{server, static_cast<uint8_t>(function | kModbusException), code};
  AppendModbusCrc(a);
  return a;
}

}  // namespace

// The two arrays have no initializers in the struct, so they are filled here. Sixteen cells of
// 3300 mV add up to the default 52800 mV, but cells and pack voltage are set separately
// afterwards.
PackValues::PackValues() {
  std::fill(std::begin(cellMillivolts), std::end(cellMillivolts), uint16_t{3300});
  std::fill(std::begin(celsiusTenths), std::end(celsiusTenths), int16_t{250});
}

// Adds 1000 + address to the serial number, so packs of one make at different addresses can be
// told apart: the Narada pack at address 3 gets NRD2023A1003.
BatteryPack::BatteryPack(PackMake m, int a) : make(m), address(a) {
  if (make == PackMake::narada) {
    values.model = "NPFC50";
    values.serial = "NRD2023A" + std::to_string(1000 + a);
  } else {
    values.model = "A100";
    values.serial = "DLT2023B" + std::to_string(1000 + a);
    values.status = 1;  // normal
  }
}

// Defined here and not in the header because the header only forward-declares LibmodbusPack, and
// unique_ptr needs the complete type to delete it.
BatteryPack::~BatteryPack() = default;

// Narada has a holding count of 0, so a well-formed holding read from it ends in an
// illegal-address exception, not an illegal-function one. Its input count is 4141 - 4095 + 1 = 47.
PackRegisterMap RegisterMapOf(PackMake make) {
  if (make == PackMake::narada) return {0, 0, kNaradaFirst, kNaradaLast - kNaradaFirst + 1};
  return {1, kDeltaHoldingCount, 1, kDeltaInputCount};
}

uint16_t ModbusCrc(const uint8_t* bytes, size_t length) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    // The bit shifted out decides whether the polynomial is mixed in, so the lowest bit of each
    // byte is handled first.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

void AppendModbusCrc(std::vector<uint8_t>& frame) {
  const uint16_t crc = ModbusCrc(frame.data(), frame.size());
  // The CRC goes low byte first, the opposite of register values, which ModelAnswer sends high
  // byte first.
  frame.push_back(static_cast<uint8_t>(crc));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
}

uint8_t PackServer(PackMake make, int address) {
  return static_cast<uint8_t>(make == PackMake::narada ? address + kNaradaServerOffset : address);
}

// Treats each function other than 0x03 as an input read, so callers must filter the function
// first. *value is written only when the result is true.
bool PackRegister(const BatteryPack& pack, uint8_t function, uint16_t reg, uint16_t* value) {
  const bool holding = function == kModbusReadHolding;
  const PackRegisterMap map = RegisterMapOf(pack.make);
  const uint16_t first = holding ? map.holdingFirst : map.inputFirst;
  const uint16_t count = holding ? map.holdingCount : map.inputCount;
  // The first test keeps the subtraction from going negative. With a count of 0 nothing passes.
  if (reg < first || reg - first >= count) return false;
  // Looked up only after the range check, so an override can change a register of the map but
  // cannot add one outside it.
  const std::map<uint16_t, uint16_t>& override = holding ? pack.holdingOverride : pack.inputOverride;
  if (const auto it = override.find(reg); it != override.end()) {
    *value = it->second;
    return true;
  }
  if (pack.make == PackMake::narada) return NaradaInput(pack.values, reg, value);
  return holding ? DeltaHolding(pack.values, reg, value) : DeltaInput(pack.values, reg, value);
}

// Joins model, software, hardware and serial number, each followed by the end mark. The version
// bytes go in raw, not as digits. The default Narada pack gives 6 + 2 + 5 + 12 bytes and four
// marks, 29 in all.
std::vector<uint8_t> ServerIdData(const BatteryPack& pack) {
  if (pack.serverIdData) return *pack.serverIdData;
  const PackValues& v = pack.values;
  std::vector<uint8_t> d(v.model.begin(), v.model.end());
  d.push_back(kServerIdEnd);
  d.insert(d.end(), std::begin(v.software), std::end(v.software));
  d.push_back(kServerIdEnd);
  d.insert(d.end(), std::begin(v.hardware), std::end(v.hardware));
  d.push_back(kServerIdEnd);
  d.insert(d.end(), v.serial.begin(), v.serial.end());
  d.push_back(kServerIdEnd);
  return d;
}

std::vector<uint8_t> ModelAnswer(const BatteryPack& pack, const std::vector<uint8_t>& q) {
  const uint8_t server = PackServer(pack.make, pack.address);
  // Four bytes are the least a frame can have: server, function and two CRC bytes. The size is
  // tested before q[0] is read and before 2 is subtracted from it below.
  if (pack.silent || q.size() < 4 || q[0] != server) return {};
  if (ModbusCrc(q.data(), q.size() - 2) != (q[q.size() - 2] | q[q.size() - 1] << 8)) return {};
  const uint8_t function = q[1];
  std::vector<uint8_t> a{server, function};
  if (function == kModbusReadHolding || function == kModbusReadInput) {
    if (q.size() != 8) return {};
    const uint16_t first = static_cast<uint16_t>(q[2] << 8 | q[3]);
    const uint16_t count = static_cast<uint16_t>(q[4] << 8 | q[5]);
    // The count is judged before the addresses, so a count of 0 gets code 03 even at an address
    // outside the map. This also guarantees that 2 * count fits the length byte.
    if (count < 1 || count > kMaxReadRegisters) return Exception(server, function, kModbusIllegalValue);
    a.push_back(static_cast<uint8_t>(2 * count));
    // The counter is wider than a register number, so first + count can pass 65535 without
    // wrapping to 0.
    for (uint32_t reg = first; reg < first + count; ++reg) {
      uint16_t value;
      // One bad register refuses the whole read, and the bytes gathered so far are dropped. A
      // Narada read of three registers from 4140 fails at 4142.
      if (reg > 0xFFFF || !PackRegister(pack, function, static_cast<uint16_t>(reg), &value))
        return Exception(server, function, kModbusIllegalAddress);
      a.push_back(static_cast<uint8_t>(value >> 8));
      a.push_back(static_cast<uint8_t>(value));
    }
  } else if (function == kModbusReportServerId && pack.make == PackMake::narada) {
    // Taken as the bare request and as the controller sends it, with a
    // first register and a count of 0.
    if (q.size() != 4 && q.size() != 8) return {};
    const std::vector<uint8_t> data = ServerIdData(pack);
    // The length is one byte, so longer override data is cut to 255 bytes, and the next line
    // copies just that many by reading the length back.
    a.push_back(static_cast<uint8_t>(std::min<size_t>(data.size(), 0xFF)));
    a.insert(a.end(), data.begin(), data.begin() + a.back());
  } else {
    return Exception(server, function, kModbusIllegalFunction);
  }
  AppendModbusCrc(a);
  return a;
}

// The order of the steps matters: a forced exception replaces the answer first, then a read is
// shortened, then the sender is changed. Both later steps make a new CRC, so the result is still a
// well-formed frame.
std::vector<uint8_t> PackAnswer(BatteryPack& pack, const std::vector<uint8_t>& request, std::string* error) {
  // Counts whatever carries this pack's address, even with a bad CRC or while the pack is silent.
  if (request.size() >= 2 && request[0] == PackServer(pack.make, pack.address)) ++pack.requests;
  std::vector<uint8_t> a;
  const bool viaLibmodbus = pack.backend == PackBackend::libmodbus && request.size() >= 2 &&
                            (request[1] == kModbusReadHolding || request[1] == kModbusReadInput);
  if (viaLibmodbus && !pack.silent) {
    // Opened on the first read and kept afterwards. While no server could be had, the answer stays
    // empty and the next read tries again.
    if (!pack.server) pack.server = LibmodbusPack::Open(pack.make, PackServer(pack.make, pack.address), error);
    if (pack.server) a = pack.server->Exchange(pack, request);
  } else {
    a = ModelAnswer(pack, request);
  }
  const bool ownRequest = request.size() >= 2 && request[0] == PackServer(pack.make, pack.address);
  // Looks at the address only, so a forced exception is also given to a request that the model
  // would have ignored for its CRC or length.
  if (ownRequest && !pack.silent && pack.exception != 0) a = Exception(request[0], request[1], pack.exception);
  // Exception frames have the top bit set in the function byte, so they are never shortened.
  const bool read = a.size() >= 5 && (a[1] == kModbusReadHolding || a[1] == kModbusReadInput);
  // With a limit of 2, a ten-register answer has 20 > 4 data bytes: it is cut to 3 + 4 bytes,
  // which also drops the old CRC, its length byte becomes 4, and a new CRC follows.
  if (read && pack.registersAtMost != 0 && a[2] > 2 * pack.registersAtMost) {
    a.resize(3 + 2 * pack.registersAtMost);
    a[2] = static_cast<uint8_t>(2 * pack.registersAtMost);
    AppendModbusCrc(a);
  }
  if (a.size() >= 4 && pack.answerFrom >= 0) {
    a[0] = static_cast<uint8_t>(pack.answerFrom);
    // Removes the old CRC, which covered the former address byte.
    a.resize(a.size() - 2);
    AppendModbusCrc(a);
  }
  if (!a.empty()) ++pack.answers;
  return a;
}

const char* MakeName(PackMake make) { return make == PackMake::narada ? "narada" : "delta"; }

std::string DescribePack(const BatteryPack& p) {
  const PackValues& v = p.values;
  char line[512];
  // Shows cells 1, 2 and 16 only, enough to see one cell that was set apart from the rest. The
  // temporary string behind the "from" text lives until the call ends, so its c_str() stays valid.
  std::snprintf(line, sizeof line,
                "  pack %d %s server %u %s cells %u mv %u %u .. %u temperatures %.1f %.1f %.1f %.1f voltage %u "
                "current %d soc %u soh %u capacity %u status 0x%04X alarms 0x%04X events %u model %s serial %s "
                "%s%srequests %u answers %u\n",
                p.address, MakeName(p.make), PackServer(p.make, p.address),
                p.backend == PackBackend::libmodbus ? "libmodbus" : "model", v.cells, v.cellMillivolts[0],
                v.cellMillivolts[1], v.cellMillivolts[kPackCells - 1], v.celsiusTenths[0] / 10.0,
                v.celsiusTenths[1] / 10.0, v.celsiusTenths[2] / 10.0, v.celsiusTenths[3] / 10.0, v.millivolts,
                v.milliamps, v.stateOfCharge, v.stateOfHealth, v.remainingCapacity, v.status, v.alarms,
                v.dischargeEvents, v.model.c_str(), v.serial.c_str(), p.silent ? "silent " : "",
                p.answerFrom >= 0 ? ("from " + std::to_string(p.answerFrom) + " ").c_str() : "", p.requests,
                p.answers);
  return line;
}

// Takes several keys from one line and applies them in order. Keys before a faulty one stay
// applied, because nothing is rolled back.
std::string PackControl(BatteryPack& p, const std::vector<std::string_view>& w, size_t i) {
  // A missing word reads as empty, so the branches can look ahead without checking the length.
  const auto arg = [&w](size_t k) { return k < w.size() ? w[k] : std::string_view(); };
  PackValues& v = p.values;
  while (i < w.size()) {
    const std::string_view key = w[i];
    int64_t a = 0, b = 0, c = 0;
    double d = 0;
    if (key == "silent" || key == "revive") {
      // "silent" leaves the other fault settings alone, while "revive" also clears from, registers
      // and exception. Register overrides survive both.
      p.silent = key == "silent";
      if (key == "revive") {
        p.answerFrom = -1;
        p.registersAtMost = 0;
        p.exception = 0;
      }
      i += 1;
    } else if (key == "backend" && (arg(i + 1) == "libmodbus" || arg(i + 1) == "model")) {
      p.backend = arg(i + 1) == "libmodbus" ? PackBackend::libmodbus : PackBackend::model;
      i += 2;
    } else if ((key == "model" || key == "serial") && !arg(i + 1).empty()) {
      (key == "model" ? v.model : v.serial) = std::string(arg(i + 1));
      i += 2;
    } else if (key == "cell" && ControlInteger(arg(i + 1), &a) && a >= 1 && a <= kPackCells &&
               ControlInteger(arg(i + 2), &b)) {
      v.cellMillivolts[a - 1] = Clamp16(b);
      i += 3;
    } else if (key == "temperature" && ControlInteger(arg(i + 1), &a) && a >= 1 && a <= kPackTemperatureSensors &&
               ControlNumber(arg(i + 2), &d)) {
      // Clamped while still a long, before narrowing: 25.3 becomes 253 and an extreme number stops
      // at the int16_t limits.
      v.celsiusTenths[a - 1] = static_cast<int16_t>(std::clamp(std::lround(d * 10), -32768L, 32767L));
      i += 3;
    } else if ((key == "input" || key == "holding") && ControlInteger(arg(i + 1), &a) && a >= 0 && a <= 0xFFFF &&
               ControlInteger(arg(i + 2), &b)) {
      (key == "input" ? p.inputOverride : p.holdingOverride)[static_cast<uint16_t>(a)] = static_cast<uint16_t>(b);
      i += 3;
    } else if (key == "software" && ControlInteger(arg(i + 1), &a) && ControlInteger(arg(i + 2), &b)) {
      v.software[0] = static_cast<uint8_t>(a);
      v.software[1] = static_cast<uint8_t>(b);
      i += 3;
    } else if (key == "date" && ControlInteger(arg(i + 1), &a) && ControlInteger(arg(i + 2), &b) &&
               ControlInteger(arg(i + 3), &c)) {
      v.year = Clamp16(a);
      v.month = Clamp16(b);
      v.day = Clamp16(c);
      i += 4;
    } else if (key == "hardware") {
      size_t n = 0;
      // Stops at the first word that is no integer, so further keys may follow: "hardware 1 2
      // cells 15" sets two bytes, keeps the other three and goes on at "cells".
      for (; n < 5 && ControlInteger(arg(i + 1 + n), &a); ++n) v.hardware[n] = static_cast<uint8_t>(a);
      if (n == 0) return "error: hardware B1 [B2..B5]";
      i += 1 + n;
    } else if (ControlInteger(arg(i + 1), &a)) {
      // The keys left all take one integer, so they share a single parse and a single advance by
      // 2.
      if (key == "cells") v.cells = Clamp16(a);
      else if (key == "mv") std::fill(std::begin(v.cellMillivolts), std::end(v.cellMillivolts), Clamp16(a));
      else if (key == "voltage") v.millivolts = static_cast<uint32_t>(std::max<int64_t>(a, 0));
      else if (key == "current") v.milliamps = static_cast<int32_t>(a);
      else if (key == "soc") v.stateOfCharge = Clamp16(a);
      else if (key == "soh") v.stateOfHealth = Clamp16(a);
      else if (key == "capacity") v.remainingCapacity = Clamp16(a);
      else if (key == "status") v.status = Clamp16(a);
      else if (key == "alarms") v.alarms = Clamp16(a);
      else if (key == "events") v.dischargeEvents = Clamp16(a);
      else if (key == "from") p.answerFrom = a < 0 ? -1 : static_cast<int>(a & 0xFF);
      else if (key == "registers") p.registersAtMost = Clamp16(a);
      else if (key == "exception") p.exception = static_cast<uint8_t>(a);
      else return "error: unknown pack key " + std::string(key);
      i += 2;
    } else {
      // Also reached by a known key whose number is missing or unreadable, such as "soc" at the
      // end of the line.
      return "error: unknown pack key " + std::string(key);
    }
  }
  return "";
}

}  // namespace gn5sim
