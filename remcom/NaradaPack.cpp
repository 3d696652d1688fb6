// Narada battery packs: Modbus server pack address + 38; identification by
// a short input-register read, then a data cycle of one input-register read
// (pack values, cells, temperatures) and one report-server-id exchange
// (model, versions, serial number) per turn.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "Mbi.h"

namespace {

constexpr uint16_t kFirstRegister = 4095;
constexpr uint16_t kDiscoverRegisters = 10, kDataRegisters = 46;
constexpr uint8_t kRequestConfig = 0, kIdentifyStatusConfig = 1, kDataStatusConfig = 0, kFetchConfig = 0;
constexpr uint8_t kMostFetchRetries = 3;
constexpr uint16_t kCurrentZero = 10000;    // register 4096 at 0 A, 0.1 A a count
constexpr uint16_t kTemperatureZero = 400;  // registers 4126 on: 0.1 C a count from -40 C
constexpr int kLowestCelsius = -39, kHighestCelsius = 124;
constexpr uint16_t kTemperatureBase = 4125;  // register of temperature k is base + k
constexpr uint8_t kAlarmBit = 0x02;          // high byte of register 4102
constexpr uint8_t kDeviceStatusBit = 0x01;
constexpr uint8_t kNoHealth = 250;
constexpr uint16_t kNoReadingValue = 32100;
constexpr uint8_t kFieldEnd = '*';
constexpr size_t kLongestModel = 15, kLongestSoftware = 4, kLongestHardware = 8, kLongestSerial = 22;

uint8_t Server(uint8_t modBusAddr) { return static_cast<uint8_t>(modBusAddr + kNaradaServerOffset); }

// The next field of a server-ID answer, ended by '*' within `longest`
// bytes; false when the end is not there (an over-long field or a short
// answer), and the parse stops.
bool NextField(std::span<const uint8_t> data, size_t* at, size_t longest, std::span<const uint8_t>* field) {
  for (size_t i = 0; i <= longest && *at + i < data.size(); ++i) {
    if (data[*at + i] != kFieldEnd) continue;
    *field = data.subspan(*at, i);
    *at += i + 1;
    return true;
  }
  return false;
}

template <size_t N>
void CopyField(char (&destination)[N], std::span<const uint8_t> field) {
  const size_t n = std::min(field.size(), N - 1);
  std::memcpy(destination, field.data(), n);
  destination[n] = '\0';
}

}  // namespace

Message* Narada_SendRequest_Discover(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr) {
  return SendModBusRequest(port, rBusAddr, Server(modBusAddr), kModbusReadInput, kFirstRegister, kDiscoverRegisters,
                           kRequestConfig, 1);
}

Message* Narada_SendRequest_0x04(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr) {
  return SendModBusRequest(port, rBusAddr, Server(modBusAddr), kModbusReadInput, kFirstRegister, kDataRegisters,
                           kRequestConfig, 1);
}

Message* Narada_SendRequest_0x11(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr) {
  return SendModBusRequest(port, rBusAddr, Server(modBusAddr), kModbusReportServerId, 0, 0, kRequestConfig, 1);
}

void Narada_DeviceInitialization(uint8_t mbi, uint8_t modBusAddr, uint16_t, uint16_t entityRow, uint16_t deviceRow,
                                 uint16_t virtualStringRow) {
  PackDeviceInitialization(kMakeNarada, mbi, modBusAddr, entityRow, deviceRow, virtualStringRow);
}

int Narada_IdentifyStateMachine(const PackStep& step) {
  return IdentifyStep(step, {kMakeNarada, Narada_SendRequest_Discover, kIdentifyStatusConfig, kFetchConfig,
                             kModbusReadInput, kDiscoverRegisters, 1});
}

int Narada_ModBusStateMachine(const PackStep& step) {
  VtlRaDeviceTableDefinations* pack = PackRecord(step.deviceRow);
  if (pack == nullptr) return -1;
  uint16_t vRow =
      pack->ucVtlRaMbiDeviceVstringsCreated == 1 ? GetModbusStringRow(step.mbi, step.modBusAddr, kMakeNarada) : kNoRow;
  Narada_DeviceInitialization(step.mbi, step.modBusAddr, step.unitRow, step.entityRow, step.deviceRow, vRow);
  uint8_t& state = pack->ucVtlRaMbiDeviceState;
  uint8_t& retries = pack->ucVtlRaMbiDeviceRetries;

  switch (state) {
    case 1:
    case 2: {
      const Message* reply = Narada_SendRequest_0x04(step.port, step.rBusAddr, step.modBusAddr);
      if (reply->error == 0) StoreMbiBusVoltage(reply, step.unitRow);
      return PackRequestStep(step, reply, 3);
    }
    case 3:
    case 7: return PackStatusStep(step, vRow, {kDataStatusConfig, true, false});
    case 4: {
      const Message* reply = GetModBusResponse(step.port, step.rBusAddr, kFetchConfig, 1);
      AccountMbiReply(reply, step.entityRow, step.unitRow);
      vRow = GetModbusStringRow(step.mbi, step.modBusAddr, kMakeNarada);
      if (reply->error != 0) {
        // Lost on the R-Bus: the module still holds the answer.
        if (retries >= kMostFetchRetries) {
          retries = 0;
          return EndPackTurn(step);
        }
        ++retries;
        return 0;
      }
      // A refused answer would come back the same from another fetch: it
      // counts against the pack and the cycle goes on.
      if (PackAnswerPasses(step, reply, kModbusReadInput, kDataRegisters, kMakeNarada, vRow) &&
          PackString(vRow) != nullptr) {
        Narada_ProcessResponse_0x04(reply, kFirstRegister, vRow, step.virtualString);
        RollUpPack(step.virtualString);
      }
      state = 5;
      retries = 0;
      return 0;
    }
    case 5:
    case 6: {
      return PackRequestStep(step, Narada_SendRequest_0x11(step.port, step.rBusAddr, step.modBusAddr), 7);
    }
    case 8: {
      const Message* reply = GetModBusResponse(step.port, step.rBusAddr, kFetchConfig, 1);
      AccountMbiReply(reply, step.entityRow, step.unitRow);
      vRow = GetModbusStringRow(step.mbi, step.modBusAddr, kMakeNarada);
      if (PackAnswerPasses(step, reply, kModbusReportServerId, 0, kMakeNarada, vRow)) {
        if (PackString(vRow) != nullptr) Narada_ProcessResponse_0x11(reply, vRow, step.virtualString);
        pack->ucVtlRaMbiDeviceType = kMakeNarada;
      }
      return EndPackTurn(step);
    }
    default: HandleDeviceComStatus(1, step.deviceRow, vRow); return EndPackTurn(step);
  }
}

int Narada_ProcessResponse_0x04(const Message* message, uint16_t regStart, uint16_t virtualStringRow,
                                uint16_t virtualString) {
  VtlBatVirtualStringDefinations* v = PackString(virtualStringRow);
  if (v == nullptr) return -1;
  v->usVtlBatVirtualStringStatus = 1;
  return WalkRegisters(message, regStart, [&](uint16_t reg, uint16_t value) {
    if (reg == 4095) {
      v->usVtlBatVirtualStringVoltage = value / 10;
    } else if (reg == 4096) {
      const int32_t c = value - kCurrentZero;
      v->sVtlBatVirtualStringCurrent = ClampCurrent(c * 100);
      v->sVtlBatVirtualStringDischargeCurrent = static_cast<int16_t>(-(c / 10 + (c % 10 > 4 ? 1 : 0)));
      v->usVtlBatVirtualStringRippleCurrent = kNoReadingValue;
    } else if (reg == 4097) {
      v->usVtlBatVirtualStringRemaingCapacity = value;
    } else if ((reg >= 4098 && reg <= 4101) || reg == 4104 || reg == 4125) {
      // alarm and fault words, cycle count, number of temperature sensors
    } else if (reg == 4102) {
      if ((value >> 8) & kAlarmBit)
        v->ucVtlBatVirtualStringModBusDeviceStatus |= kDeviceStatusBit;
      else
        v->ucVtlBatVirtualStringModBusDeviceStatus &= static_cast<uint8_t>(~kDeviceStatusBit);
    } else if (reg == 4103) {
      v->usVtlBatVirtualStringStateOfCharge = value / 100;
      v->ucVtlBatVirtualStringStateOfHealth = kNoHealth;
    } else if (reg == 4108) {
      // A pack shows 16 cells whatever it claims.
      v->usVtlBatVirtualStringJars = std::min<uint16_t>(value, kPackCells);
    } else if (reg >= 4109 && reg <= 4124) {
      StoreCellVoltage(virtualString, static_cast<uint16_t>(reg - 4108), value);
    } else if (reg >= 4126 && reg <= 4141) {
      const uint16_t k = reg - kTemperatureBase;
      const uint16_t cell = PackTemperatureCell(k);
      if (k > 4) {
        StoreCellTemperature(virtualString, cell, kNoReading);
      } else {
        const int celsius = (static_cast<int>(value) - kTemperatureZero) / 10;
        if (celsius >= kLowestCelsius && celsius <= kHighestCelsius)
          StoreCellTemperature(virtualString, cell, static_cast<int16_t>(celsius));
      }
    } else {
      return false;
    }
    return true;
  });
}

int Narada_ProcessResponse_0x11(const Message* message, uint16_t virtualStringRow, uint16_t) {
  VtlBatVirtualStringDefinations* v = PackString(virtualStringRow);
  if (v == nullptr) return -1;
  std::snprintf(v->cVtlBatVirtualStringBatteryManuf, sizeof v->cVtlBatVirtualStringBatteryManuf, "Narada");
  const std::span<const uint8_t> data = AnswerData(message);
  size_t at = 0;
  std::span<const uint8_t> field;
  // Each field is taken only whole: a field without its end leaves it and
  // the fields after it as they were.
  if (!NextField(data, &at, kLongestModel, &field)) return -1;
  CopyField(v->cVtlBatVirtualStringBatteryModel, field);
  if (!NextField(data, &at, kLongestSoftware, &field)) return -1;
  if (field.size() >= 2)
    std::snprintf(v->cVtlBatVirtualStringSoftwareVersion, sizeof v->cVtlBatVirtualStringSoftwareVersion, "V%d.%d",
                  field[0], field[1]);
  if (!NextField(data, &at, kLongestHardware, &field)) return -1;
  // Five bytes of up to 255 need 20 characters; the field keeps 15.
  if (field.size() >= 5) {
    char text[24];
    std::snprintf(text, sizeof text, "V%d.%d.%d.%d.%d", field[0], field[1], field[2], field[3], field[4]);
    CopyField(v->cVtlBatVirtualStringHardwareVersion,
              std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
  }
  if (!NextField(data, &at, kLongestSerial, &field)) return -1;
  CopyField(v->cVtlBatVirtualStringSerialNumber, field);
  return 0;
}
