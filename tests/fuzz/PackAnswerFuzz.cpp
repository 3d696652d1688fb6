// Fuzz entry of the battery packs' answers: any bytes, given as the reply
// of a Modbus interface module's fetch, through the answer check and the
// decoder of one request of either make, against a private store with the
// pack's strings made. Aborts when an answer the check refused reached the
// store, or when a decoder wrote past the pack's own records.
//
// An input is one selector byte and the fetch reply's bytes:
//   bits 0-2  the request (modulo 6: Narada 0x04 and 0x11; Delta 0x03, cells,
//             temperatures, pack values)
//   bit 7     sealed: the target makes the Modbus answer's server, function
//             and CRC and the reply's length right, so that the answer
//             reaches its decoder
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CommonMemory.h"
#include "Console.h"
#include "EntityTable.h"
#include "Mbi.h"
#include "PrivateStore.h"
#include "RBusLink.h"
#include "SharedSegments.h"
#include "VirtualStrings.h"

namespace {

constexpr uint8_t kMbi = 1;
struct Request {
  uint8_t make;
  uint8_t address;  // pack address
  uint8_t function;
  uint16_t first, registers;
  int (*decode)(const Message*, uint16_t regStart, uint16_t row, uint16_t virtualString);
};
int NaradaServerId(const Message* m, uint16_t, uint16_t row, uint16_t v) { return Narada_ProcessResponse_0x11(m, row, v); }
const Request kRequests[] = {
    {kMakeNarada, 3, kModbusReadInput, 4095, 46, Narada_ProcessResponse_0x04},
    {kMakeNarada, 3, kModbusReportServerId, 0, 0, NaradaServerId},
    {kMakeDelta, 5, kModbusReadHolding, 1, 25, Delta_ProcessResponse_0x03},
    {kMakeDelta, 5, kModbusReadInput, 1, 16, Delta_ProcessResponse_0x04A},
    {kMakeDelta, 5, kModbusReadInput, 51, 16, Delta_ProcessResponse_0x04B},
    {kMakeDelta, 5, kModbusReadInput, 151, 23, Delta_ProcessResponse_0x04D},
};

class Silent : public Console {
 public:
  int Get() override { return EOF; }
  void Put(std::string_view) override {}
  void Discard() override {}
};

void Seal(const Request& q, Message& m, uint32_t length) {
  uint8_t* r = m.rxBuffer;
  const uint32_t count = length - kModbusDataByte - 2 - 3;
  r[0] = kRbusReplyStart;
  r[1] = static_cast<uint8_t>(length - 2);
  r[kModbusServerByte] = q.make == kMakeNarada ? static_cast<uint8_t>(q.address + kNaradaServerOffset) : q.address;
  r[kModbusFunctionByte] = q.function;
  r[kModbusCountByte] = static_cast<uint8_t>(count);
  const uint16_t crc = CRC16(r + kModbusServerByte, kModbusDataByte + count - kModbusServerByte);
  r[kModbusDataByte + count] = static_cast<uint8_t>(crc);
  r[kModbusDataByte + count + 1] = static_cast<uint8_t>(crc >> 8);
  r[length - 1] = kRbusEnd;
  const uint16_t sum = RbusFrameSum(r, length);
  r[length - 3] = static_cast<uint8_t>(sum >> 8);
  r[length - 2] = static_cast<uint8_t>(sum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  static Silent silent;
  static uint16_t rows[2];
  if (!ready) {
    CreatePrivateStore();
    ClearPrivateStore();
    SetConsole(&silent);
    CreateMBI(kMbiRule.entityBase + kMbi, "ModBus Interface1   ");
    rows[0] = GetModbusStringRow(kMbi, 3, kMakeNarada);
    rows[1] = GetModbusStringRow(kMbi, 5, kMakeDelta);
    if (rows[0] == kNoRow || rows[1] == kNoRow) abort();
    ready = true;
  }
  if (size < 1) return 0;
  const Request& q = kRequests[(data[0] & 7) % 6];
  const uint16_t row = rows[q.make == kMakeNarada ? 0 : 1];
  const uint16_t virtualString = GetVirtualStringIndex(kMbi, q.address);
  Message m;
  InitMessage(&m);
  const uint32_t length = static_cast<uint32_t>(std::min<size_t>(size - 1, kMessageBufferSize));
  std::memcpy(m.rxBuffer, data + 1, length);
  m.actualRxLength = length;
  if ((data[0] & 0x80) && length >= kModbusDataByte + 1 + 2 + 3 && length - (kModbusDataByte + 5) <= 128)
    Seal(q, m, length);

  const size_t stringBytes = sizeof(VtlBatVirtualStringDefinations) * kMaxVirtualStrings;
  const size_t jarBytes = sizeof(VtlBatJarDefinations) * kMaxJars;
  static std::vector<uint8_t> strings(stringBytes), jars(jarBytes);
  std::memcpy(strings.data(), ptrVtlBatVirtualStringObjects, stringBytes);
  std::memcpy(jars.data(), ptrVtlBatBatteryObjects, jarBytes);
  if (CheckModBusResponseForErrors(kMbiRule.entityBase + kMbi, &m, q.function, q.address, q.make, q.registers) != 0) {
    if (std::memcmp(strings.data(), ptrVtlBatVirtualStringObjects, stringBytes) != 0) abort();
    return 0;
  }
  q.decode(&m, q.first, row, virtualString);
  // Only the pack's own virtual string and its cells (jars of its parent string) change.
  for (size_t r = 0; r < kMaxVirtualStrings; ++r) {
    const size_t at = r * sizeof(VtlBatVirtualStringDefinations);
    if (r != row && std::memcmp(strings.data() + at, &ptrVtlBatVirtualStringObjects[r], sizeof(VtlBatVirtualStringDefinations)) != 0)
      abort();
  }
  const uint16_t parent = static_cast<uint16_t>(virtualString / 100);
  for (size_t j = 0; j < kMaxJars; ++j) {
    const VtlBatJarDefinations& jar = ptrVtlBatBatteryObjects[j];
    if (std::memcmp(jars.data() + j * sizeof jar, &jar, sizeof jar) != 0 && jar.usVtlBatJarPhysicalStringNumber != parent)
      abort();
  }
  return 0;
}
