// The battery packs on a Modbus interface module's Modbus RTU line, of both
// makes: a Narada pack answers as server pack address + 38 from its input
// registers 4095 to 4141 and its report-server-id answer; a Delta pack
// answers as server pack address from its holding registers 1 to 25 and its
// input registers 1 to 173. Each pack keeps its values in the units a person
// thinks in (mV, mA, 0.1 C, percent) and encodes them into the registers as
// its make does; single registers and the server-id data can be overridden
// for fault tests. A pack is silent to a request for another server, with a
// bad CRC or too short to parse; it answers an exception to a function it
// lacks (01), a register count outside 1 to 125 (03) and registers outside
// its map (02).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gn5sim {

class LibmodbusPack;

enum class PackMake : uint8_t { narada = 1, delta = 2 };
// Who answers the pack's 0x03/0x04 requests: this model, or a libmodbus RTU
// server holding the same registers (an independent check of the requests'
// CRC and framing). Other functions are always the model's.
enum class PackBackend : uint8_t { model, libmodbus };

constexpr uint8_t kModbusReadHolding = 0x03, kModbusReadInput = 0x04, kModbusReportServerId = 0x11;
constexpr uint8_t kModbusException = 0x80;
constexpr uint8_t kModbusIllegalFunction = 0x01, kModbusIllegalAddress = 0x02, kModbusIllegalValue = 0x03;
constexpr int kPackCells = 16;
constexpr int kPackTemperatureSensors = 4;

struct PackValues {
  uint16_t cells = kPackCells;  // the cell count the pack reports (may exceed 16)
  uint16_t cellMillivolts[kPackCells];
  int16_t celsiusTenths[kPackTemperatureSensors];  // sensors 1 to 4, 0.1 C
  uint32_t millivolts = 52800;
  int32_t milliamps = 0;             // charging positive, discharging negative
  uint16_t stateOfCharge = 95;       // percent
  uint16_t stateOfHealth = 98;       // percent (Delta)
  uint16_t remainingCapacity = 95;   // Ah
  uint16_t status = 0;               // Narada register 4102 (fault bits high, fault code low); Delta register 164
  uint16_t alarms = 0;               // Delta register 165
  uint16_t dischargeEvents = 0;      // Delta register 161
  // Identity. Narada: product style, software bytes, five hardware bytes and
  // serial number in the server-id answer. Delta: the model's first four
  // characters in registers 11-12, software major/minor in register 9, the
  // first two hardware bytes in register 10, a 20-byte serial number and the
  // production date.
  std::string model;
  uint8_t software[2] = {1, 2};
  uint8_t hardware[5] = {1, 0, 3, 0, 7};
  std::string serial;
  uint16_t year = 2023, month = 6, day = 15;
  PackValues();
};

struct BatteryPack {
  PackMake make = PackMake::narada;
  int address = 1;  // 1 to 8 on its module's line
  PackBackend backend = PackBackend::model;
  PackValues values;
  // Registers served instead of the values' encoding.
  std::map<uint16_t, uint16_t> inputOverride, holdingOverride;
  // The report-server-id data served instead of the identity's.
  std::optional<std::vector<uint8_t>> serverIdData;
  int answerFrom = -1;  // the server address its answers carry (-1: its own)
  uint16_t registersAtMost = 0;  // a read answers at most this many registers, count and CRC made for them (0: all)
  uint8_t exception = 0;         // every request is answered with this exception code (0: none)
  bool silent = false;
  uint32_t requests = 0, answers = 0;  // requests for this pack heard, answers given

  BatteryPack(PackMake make, int address);
  ~BatteryPack();
  BatteryPack(const BatteryPack&) = delete;
  BatteryPack& operator=(const BatteryPack&) = delete;
  // The libmodbus server of a pack with that backend (made on first use).
  std::unique_ptr<LibmodbusPack> server;
};

// The registers a make serves.
struct PackRegisterMap {
  uint16_t holdingFirst, holdingCount, inputFirst, inputCount;
};
PackRegisterMap RegisterMapOf(PackMake make);

// CRC-16/MODBUS (initial 0xFFFF, reflected polynomial 0xA001): the byte sent
// first is in bits 0-7.
uint16_t ModbusCrc(const uint8_t* bytes, size_t length);
// Appends the CRC, low byte first.
void AppendModbusCrc(std::vector<uint8_t>& frame);
// The server address a pack answers to.
uint8_t PackServer(PackMake make, int address);
// A register of the pack's map (overrides included); false outside the map.
bool PackRegister(const BatteryPack& pack, uint8_t function, uint16_t reg, uint16_t* value);
// The data of the pack's report-server-id answer.
std::vector<uint8_t> ServerIdData(const BatteryPack& pack);
// The model's answer to a request on the line, CRC included; empty when the
// pack stays silent.
std::vector<uint8_t> ModelAnswer(const BatteryPack& pack, const std::vector<uint8_t>& request);
// The pack's answer through its backend (and answerFrom); empty: silent.
// *error gets the reason when a libmodbus server cannot be had.
std::vector<uint8_t> PackAnswer(BatteryPack& pack, const std::vector<uint8_t>& request, std::string* error);

// "pack A ..." keys of the control interface, from w[i] to the end; the
// answer text is empty when every key was taken, else an error.
std::string PackControl(BatteryPack& pack, const std::vector<std::string_view>& w, size_t i);
std::string DescribePack(const BatteryPack& pack);
const char* MakeName(PackMake make);

}  // namespace gn5sim
