// A battery pack's 0x03/0x04 exchanges served by libmodbus instead of the
// model: a libmodbus RTU server on the slave end of a pseudo-terminal pair,
// with a register mapping of the pack's make that is refreshed from the
// pack before each request. The module writes the raw request into the
// master end; libmodbus checks its CRC, framing and server address and
// answers, with exception replies for registers outside its mapping; the
// module reads back whatever libmodbus sent.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BatteryPacks.h"

typedef struct _modbus modbus_t;
typedef struct _modbus_mapping_t modbus_mapping_t;

namespace gn5sim {

class LibmodbusPack {
 public:
  // A server for `server` with the map of `make`; null with *error set.
  static std::unique_ptr<LibmodbusPack> Open(PackMake make, uint8_t server, std::string* error);
  ~LibmodbusPack();
  LibmodbusPack(const LibmodbusPack&) = delete;
  LibmodbusPack& operator=(const LibmodbusPack&) = delete;

  // libmodbus's answer to `request` from the pack's present registers;
  // empty when libmodbus did not answer (bad CRC, another server, a frame
  // it could not read).
  std::vector<uint8_t> Exchange(const BatteryPack& pack, const std::vector<uint8_t>& request);
  // Why the last exchange got no answer ("" after an answer).
  const std::string& LastRefusal() const { return refusal_; }

 private:
  LibmodbusPack() = default;
  void Refresh(const BatteryPack& pack);
  void Drain();

  int master_ = -1;
  modbus_t* context_ = nullptr;
  modbus_mapping_t* mapping_ = nullptr;
  PackRegisterMap map_{};
  std::string refusal_;
};

}  // namespace gn5sim
