// Delta battery packs: Modbus server = pack address; identification by a
// short holding-register read, then a data cycle of four reads per turn:
// identity (holding registers 1-25), cell voltages (input registers 1-16),
// temperatures (51-66) and pack values (151-173).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "Mbi.h"
#include "VirtualStrings.h"

namespace {

constexpr uint8_t kConfig = 1;             // every request, status poll and fetch
constexpr uint16_t kCurrentZero = 30000;   // register 152 at 0 A, 0.01 A a count
constexpr uint16_t kTemperatureZero = 50;  // registers 51 on: 1 C a count from -50 C
constexpr int kHighestCelsius = 124;
constexpr uint16_t kTemperatureBase = 50;  // register of temperature k is base + k
constexpr uint8_t kDeviceStatusBit = 0x01;
constexpr uint16_t kNoReadingValue = 32100;
constexpr uint16_t kPackAlarm = 2, kPackNoAlarm = 1;
constexpr int kEarliestYear = 1900;

// The temperature a sensor's register (k 1 to 4) gives, when it lies in the
// pack's range of 0 to 124 C; nothing is stored of any other.
std::optional<int16_t> SensorCelsius(uint16_t value) {
  const auto celsius = static_cast<uint16_t>(value - kTemperatureZero);
  if (celsius > kHighestCelsius) return std::nullopt;
  return static_cast<int16_t>(celsius);
}
bool SensorRegister(int k) { return k >= 1 && k <= 4; }

// A temperature answer none of whose four sensors reads within the range
// holds other values of the pack: a module one answer behind hands the cell
// voltages' answer of the same size to the temperature read (3.2 V reads as
// 3150 C). It is refused as a whole, so that such a pack does not go on
// counting as answering.
bool AnySensorInRange(const Message* m) {
  bool any = false;
  WalkRegisters(m, kTemperatureBase + 1, [&](uint16_t reg, uint16_t value) {
    if (SensorRegister(reg - kTemperatureBase) && SensorCelsius(value)) any = true;
    return true;
  });
  return any;
}

struct Read {
  uint8_t function;
  uint16_t first;
  uint16_t count;
  bool (*valuesPlausible)(const Message*) = nullptr;
};
constexpr Read kDiscover{kModbusReadHolding, 1, 10};
constexpr Read kIdentity{kModbusReadHolding, 1, 25};
constexpr Read kCells{kModbusReadInput, 1, 16};
constexpr Read kTemperatures{kModbusReadInput, kTemperatureBase + 1, 16, AnySensorInRange};
constexpr Read kPackValues{kModbusReadInput, 151, 23};

Message* Send(const Read& read, uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr) {
  return SendModBusRequest(port, rBusAddr, modBusAddr, read.function, read.first, read.count, kConfig, 1);
}

// Steps 1 and 2, 5 and 6, 9 and 10, 13 and 14: a request.
int RequestStep(const PackStep& step, const Read& read, uint8_t next) {
  return PackRequestStep(step, Send(read, step.port, step.rBusAddr, step.modBusAddr), next);
}

// Steps 8, 12 and 20: the answer stored when it passes, the cycle goes on
// to `next` (0: the turn ends) in every case.
using Processor = int (*)(const Message*, uint16_t, uint16_t, uint16_t);
int FetchStep(const PackStep& step, VtlRaDeviceTableDefinations* pack, const Read& read, Processor process,
              uint8_t next) {
  const Message* reply = GetModBusResponse(step.port, step.rBusAddr, kConfig, 1);
  AccountMbiReply(reply, step.entityRow, step.unitRow);
  const uint16_t vRow = GetModbusStringRow(step.mbi, step.modBusAddr, kMakeDelta);
  if (PackAnswerPasses(step, reply, read.function, read.count, kMakeDelta, vRow, read.valuesPlausible)) {
    if (PackString(vRow) != nullptr) process(reply, read.first, vRow, step.virtualString);
    pack->ucVtlRaMbiDeviceType = kMakeDelta;
  }
  if (next == 0) return EndPackTurn(step);
  pack->ucVtlRaMbiDeviceState = next;
  return 0;
}

}  // namespace

Message* Delta_SendRequest_Discover(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr) {
  return Send(kDiscover, port, rBusAddr, modBusAddr);
}
Message* Delta_SendRequest_0x03(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr) {
  return Send(kIdentity, port, rBusAddr, modBusAddr);
}
Message* Delta_SendRequest_0x04A(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr) {
  return Send(kCells, port, rBusAddr, modBusAddr);
}
Message* Delta_SendRequest_0x04B(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr) {
  return Send(kTemperatures, port, rBusAddr, modBusAddr);
}
Message* Delta_SendRequest_0x04D(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr) {
  return Send(kPackValues, port, rBusAddr, modBusAddr);
}

void Delta_DeviceInitialization(uint8_t mbi, uint8_t modBusAddr, uint16_t, uint16_t entityRow, uint16_t deviceRow,
                                uint16_t virtualStringRow) {
  PackDeviceInitialization(kMakeDelta, mbi, modBusAddr, entityRow, deviceRow, virtualStringRow);
}

int Delta_IdentifyStateMachine(const PackStep& step) {
  return IdentifyStep(
      step, {kMakeDelta, Delta_SendRequest_Discover, kConfig, kConfig, kModbusReadHolding, kDiscover.count, 2});
}

int Delta_ModBusStateMachine(const PackStep& step) {
  VtlRaDeviceTableDefinations* pack = PackRecord(step.deviceRow);
  if (pack == nullptr) return -1;
  uint16_t vRow = kNoRow;
  if (pack->ucVtlRaMbiDeviceVstringsCreated == 1) {
    vRow = GetModbusStringRow(step.mbi, step.modBusAddr, kMakeDelta);
    // Without its virtual string the pack cannot be served; the module goes
    // on to its other packs rather than staying on this one.
    if (vRow == kNoRow) {
      EndPackTurn(step);
      return -1;
    }
  }
  Delta_DeviceInitialization(step.mbi, step.modBusAddr, step.unitRow, step.entityRow, step.deviceRow, vRow);
  uint8_t& state = pack->ucVtlRaMbiDeviceState;
  uint8_t& retries = pack->ucVtlRaMbiDeviceRetries;

  switch (state) {
    case 1:
    case 2: return RequestStep(step, kIdentity, 3);
    case 5:
    case 6: return RequestStep(step, kCells, 7);
    case 9:
    case 10: return RequestStep(step, kTemperatures, 11);
    case 13:
    case 14:
    case 17:
    case 18: return RequestStep(step, kPackValues, 19);
    case 3:
    case 7:
    case 11:
    case 15:
    case 19: return PackStatusStep(step, vRow, {kConfig, false, true});
    case 4: {
      const Message* reply = GetModBusResponse(step.port, step.rBusAddr, kConfig, 1);
      AccountMbiReply(reply, step.entityRow, step.unitRow);
      vRow = GetModbusStringRow(step.mbi, step.modBusAddr, kMakeDelta);
      retries = 0;
      if (reply->error != 0) {
        state = 1;  // the same pack starts over on the next pass
        return 0;
      }
      if (PackAnswerPasses(step, reply, kIdentity.function, kIdentity.count, kMakeDelta, vRow) &&
          PackString(vRow) != nullptr) {
        Delta_ProcessResponse_0x03(reply, kIdentity.first, vRow, step.virtualString);
        RollUpPack(step.virtualString);
      }
      state = 5;
      return 0;
    }
    case 8: return FetchStep(step, pack, kCells, Delta_ProcessResponse_0x04A, 9);
    case 12: return FetchStep(step, pack, kTemperatures, Delta_ProcessResponse_0x04B, 13);
    case 20: return FetchStep(step, pack, kPackValues, Delta_ProcessResponse_0x04D, 0);
    default: HandleDeviceComStatus(1, step.deviceRow, vRow); return EndPackTurn(step);
  }
}

uint32_t NoonUtc(int year, int month, int day) {
  // Days from 1970-01-01 of a proleptic Gregorian date.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = (month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
  return static_cast<uint32_t>(days * 86400 + 12 * 3600);
}

int Delta_ProcessResponse_0x03(const Message* message, uint16_t regStart, uint16_t virtualStringRow, uint16_t) {
  VtlBatVirtualStringDefinations* v = PackString(virtualStringRow);
  if (v == nullptr) return -1;
  v->usVtlBatVirtualStringStatus = 1;
  char model[9] = "VT48xxxx";
  char serial[21] = {};
  int year = 0, month = 0;
  return WalkRegisters(message, regStart, [&](uint16_t reg, uint16_t value) {
    const char high = static_cast<char>(value >> 8), low = static_cast<char>(value);
    if (reg == 1) {
      v->usVtlBatVirtualStringJars = std::min<uint16_t>(value, kPackCells);
    } else if (reg >= 2 && reg <= 8) {
      // permissions, sensors, charge voltage, depth of discharge, limits
    } else if (reg == 9) {
      std::snprintf(v->cVtlBatVirtualStringSoftwareVersion, sizeof v->cVtlBatVirtualStringSoftwareVersion, "V%1X.%02X",
                    value >> 8, value & 0xFF);
    } else if (reg == 10) {
      std::snprintf(v->cVtlBatVirtualStringHardwareVersion, sizeof v->cVtlBatVirtualStringHardwareVersion, "VW%4X",
                    value);
    } else if (reg == 11 || reg == 12) {
      const int at = 4 + (reg - 11) * 2;
      model[at] = high;
      model[at + 1] = low;
      if (reg == 12) {
        std::snprintf(v->cVtlBatVirtualStringBatteryModel, sizeof v->cVtlBatVirtualStringBatteryModel, "%s", model);
        std::snprintf(v->cVtlBatVirtualStringBatteryManuf, sizeof v->cVtlBatVirtualStringBatteryManuf, "Delta");
      }
    } else if (reg >= 13 && reg <= 22) {
      const int at = (reg - 13) * 2;
      serial[at] = high;
      serial[at + 1] = low;
      if (reg == 22)
        std::snprintf(v->cVtlBatVirtualStringSerialNumber, sizeof v->cVtlBatVirtualStringSerialNumber, "%s", serial);
    } else if (reg == 23) {
      year = value;
    } else if (reg == 24) {
      month = value;
    } else if (reg == 25) {
      if (value != 0 && month != 0 && year >= kEarliestYear)
        v->uiVtlBatVirtualStringBatteryManufactureDate = NoonUtc(year, month, value);
    } else {
      return false;
    }
    return true;
  });
}

int Delta_ProcessResponse_0x04A(const Message* message, uint16_t regStart, uint16_t virtualStringRow,
                                uint16_t virtualString) {
  if (PackString(virtualStringRow) == nullptr) return -1;
  return WalkRegisters(message, regStart, [&](uint16_t reg, uint16_t value) {
    if (reg < 1 || reg > kPackCells) return false;
    // A cell without its jar gets the substring's jars attached again and is
    // stored on the next answer.
    if (!StoreCellVoltage(virtualString, reg, value)) AddJarsToSubstring(virtualString);
    return true;
  });
}

int Delta_ProcessResponse_0x04B(const Message* message, uint16_t regStart, uint16_t virtualStringRow,
                                uint16_t virtualString) {
  if (PackString(virtualStringRow) == nullptr) return -1;
  return WalkRegisters(message, regStart, [&](uint16_t reg, uint16_t value) {
    const int k = reg - kTemperatureBase;
    if (k < 1 || k > static_cast<int>(kPackCells)) return false;
    const uint16_t cell = PackTemperatureCell(static_cast<uint16_t>(k));
    if (!SensorRegister(k)) {
      StoreCellTemperature(virtualString, cell, kNoReading);
    } else if (const std::optional<int16_t> celsius = SensorCelsius(value)) {
      StoreCellTemperature(virtualString, cell, *celsius);
    }
    return true;
  });
}

int Delta_ProcessResponse_0x04D(const Message* message, uint16_t regStart, uint16_t virtualStringRow, uint16_t) {
  VtlBatVirtualStringDefinations* v = PackString(virtualStringRow);
  if (v == nullptr) return -1;
  return WalkRegisters(message, regStart, [&](uint16_t reg, uint16_t value) {
    if (reg == 151) {
      v->usVtlBatVirtualStringVoltage = value / 10;
    } else if (reg == 152) {
      const int32_t c = value - kCurrentZero;
      v->sVtlBatVirtualStringCurrent = ClampCurrent(c * 10);
      v->sVtlBatVirtualStringDischargeCurrent = static_cast<int16_t>(-(c / 100 + (c % 100 > 49 ? 1 : 0)));
      v->usVtlBatVirtualStringRippleCurrent = kNoReadingValue;
    } else if (reg == 155) {
      v->usVtlBatVirtualStringStateOfCharge = value;
    } else if (reg == 156) {
      v->ucVtlBatVirtualStringStateOfHealth = static_cast<uint8_t>(value);
    } else if (reg == 161) {
      v->usVtlBatVirtualStringDischargeEvents = value;
    } else if (reg == 164) {
      if (value == 2)
        v->ucVtlBatVirtualStringModBusDeviceStatus |= kDeviceStatusBit;
      else if (value != 1)
        v->ucVtlBatVirtualStringModBusDeviceStatus &= static_cast<uint8_t>(~kDeviceStatusBit);
    } else if (reg == 165) {
      v->usVtlBatVirtualStringBatteryPackAlarms = value;
      v->usVtlBatVirtualStringBatteryPackAlarmStatus = value != 0 ? kPackAlarm : kPackNoAlarm;
    } else if (reg == 173) {
      v->usVtlBatVirtualStringRemaingCapacity = value / 10;
    } else if (!((reg >= 153 && reg <= 154) || (reg >= 157 && reg <= 160) || (reg >= 162 && reg <= 172))) {
      return false;
    }
    return true;
  });
}
