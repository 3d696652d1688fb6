// The R-Bus commands of a Modbus interface module, the Modbus request it
// carries with its CRC, and the check of the Modbus answer it returns.
#include <algorithm>
#include <cstring>

#include "Console.h"
#include "Mbi.h"
#include "RBusLink.h"

namespace {

constexpr uint8_t kModbusRequestBytes = 8;
constexpr uint32_t kShortFrame = 10;  // commands 2, 3 and 4
constexpr uint32_t kFrameTrailer = 3;  // sum (2) and end byte after the data
constexpr uint32_t kCrcBytes = 2;

struct CommandShape {
  uint8_t control;
  uint32_t expected;  // expectedRxLength
  uint32_t capacity;  // maxRxLength
};
constexpr CommandShape kSendShape{kMbiSendRequest, 12, 50};
constexpr CommandShape kFetchShape{kMbiGetResponse, 200, 250};
constexpr CommandShape kClearShape{kMbiClearResponse, 12, 50};
constexpr CommandShape kStatusShape{kMbiGetStatus, 12, 50};

MbiExchange exchange = TxAndRxMessage;

// 0xAA, L, 5, address, control, configuration, data count, data, sum, 0x55.
Message* Command(Message* m, const CommandShape& shape, uint16_t port, uint8_t rBusAddr, uint8_t configByte,
                 const uint8_t* data, uint8_t dataLength, uint8_t showErrors) {
  InitMessage(m);
  const uint32_t length = kShortFrame + dataLength;
  uint8_t* f = m->txBuffer;
  f[0] = kRbusRequestStart;
  f[1] = static_cast<uint8_t>(length - 2);
  f[2] = kRbusTypeMbi;
  f[3] = rBusAddr;
  f[4] = shape.control;
  f[5] = configByte;
  f[6] = dataLength;
  if (dataLength != 0) std::memcpy(f + 7, data, dataLength);
  f[length - 1] = kRbusEnd;
  const uint16_t sum = RbusFrameSum(f, length);
  f[length - 3] = static_cast<uint8_t>(sum >> 8);
  f[length - 2] = static_cast<uint8_t>(sum);
  m->txLength = length;
  m->adjustedTxLength = length;
  m->expectedRxLength = shape.expected;
  m->maxRxLength = shape.capacity;
  m->port = port;
  m->responseExpected = 1;
  m->ucRbusType = kRbusTypeMbi;
  exchange(m, showErrors);
  // The link tests start byte and sum only: a reply of another module or
  // kind is no answer of this one.
  if (m->error == 0) m->error = CheckModuleReply(kMbiRule, m, rBusAddr);
  return m;
}

}  // namespace

void SetMbiExchange(MbiExchange replacement) { exchange = replacement != nullptr ? replacement : TxAndRxMessage; }

uint16_t CRC16(const uint8_t* bytes, uint32_t length) {
  uint16_t crc = 0xFFFF;
  for (uint32_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

Message* GetMbiStatus(uint16_t port, uint8_t rBusAddr, uint8_t configByte, uint8_t showErrors) {
  static Message m;
  return Command(&m, kStatusShape, port, rBusAddr, configByte, nullptr, 0, showErrors);
}

Message* SendModBusRequest(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr, uint8_t modBusCmd, uint16_t regStart,
                           uint16_t regCount, uint8_t configByte, uint8_t showErrors) {
  static Message m;
  uint8_t request[kModbusRequestBytes] = {modBusAddr,
                                          modBusCmd,
                                          static_cast<uint8_t>(regStart >> 8),
                                          static_cast<uint8_t>(regStart),
                                          static_cast<uint8_t>(regCount >> 8),
                                          static_cast<uint8_t>(regCount),
                                          0,
                                          0};
  const uint16_t crc = CRC16(request, 6);
  request[6] = static_cast<uint8_t>(crc);
  request[7] = static_cast<uint8_t>(crc >> 8);
  return Command(&m, kSendShape, port, rBusAddr, configByte, request, kModbusRequestBytes, showErrors);
}

Message* GetModBusResponse(uint16_t port, uint8_t rBusAddr, uint8_t configByte, uint8_t showErrors) {
  static Message m;
  return Command(&m, kFetchShape, port, rBusAddr, configByte, nullptr, 0, showErrors);
}

Message* ClearModBusResponse(uint16_t port, uint8_t rBusAddr, uint8_t configByte, uint8_t showErrors) {
  static Message m;
  return Command(&m, kClearShape, port, rBusAddr, configByte, nullptr, 0, showErrors);
}

uint16_t GetRegister(const Message* message, int bufferIndex) {
  if (bufferIndex < 0 || bufferIndex + 1 >= static_cast<int>(kMessageBufferSize)) return 0;
  return static_cast<uint16_t>(message->rxBuffer[bufferIndex] << 8 | message->rxBuffer[bufferIndex + 1]);
}

int CheckModBusResponseForErrors(uint16_t entity, const Message* message, uint8_t functionCode, uint8_t modBusAddr,
                                 uint8_t deviceType, uint16_t registers) {
  const uint8_t* r = message->rxBuffer;
  const uint32_t length = std::min(message->actualRxLength, kMessageBufferSize);
  const auto refuse = [entity](const char* why, int got, int wanted) {
    ConsolePrintf("CheckModBusResponseForErrors() entity %d, %s %d, expected %d\n\r", entity, why, got, wanted);
    return -1;
  };
  // Server address, function, count and CRC: the smallest answer.
  constexpr uint32_t kSmallest = kModbusDataByte + kCrcBytes + kFrameTrailer;
  if (length < kSmallest) return refuse("reply of", static_cast<int>(length), static_cast<int>(kSmallest));
  // A Narada pack answers from its own server address, pack address + 38;
  // any other address is another pack's answer.
  const uint8_t server =
      deviceType == kMakeNarada ? static_cast<uint8_t>(modBusAddr + kNaradaServerOffset) : modBusAddr;
  if (r[kModbusServerByte] != server) return refuse("server", r[kModbusServerByte], server);
  // An exception answer carries the function with its top bit set.
  if (r[kModbusFunctionByte] != functionCode) return refuse("function", r[kModbusFunctionByte], functionCode);
  const uint8_t count = r[kModbusCountByte];
  if (count == 0 || count > kModbusMostDataBytes) return refuse("byte count", count, registers * 2);
  // A read answers exactly the registers asked: any other count is the
  // answer to another request.
  if (registers != 0 && count != registers * 2) return refuse("byte count", count, registers * 2);
  // The module forwards the answer whole, its CRC after the data, and ends
  // its frame there.
  if (kModbusDataByte + count + kCrcBytes + kFrameTrailer != length)
    return refuse("reply of", static_cast<int>(length), static_cast<int>(kModbusDataByte + count + kCrcBytes + kFrameTrailer));
  const uint32_t crcAt = kModbusDataByte + count;
  const uint16_t carried = static_cast<uint16_t>(r[crcAt] | r[crcAt + 1] << 8);
  const uint16_t crc = CRC16(r + kModbusServerByte, crcAt - kModbusServerByte);
  if (carried != crc) return refuse("CRC", carried, crc);
  return 0;
}
