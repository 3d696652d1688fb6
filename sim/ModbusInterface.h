// A Modbus interface module (MBI): an R-Bus module of type 5 (MBI m answers
// at address m on port 1) that tunnels Modbus RTU requests to the battery
// packs on its own Modbus line and keeps the last answer until it is
// fetched or cleared. Its R-Bus commands (control byte 4 of the request):
//   0 poll     30-byte reply
//   1 send     18-byte request: byte 6 = 8, bytes 7-14 the Modbus request;
//              12-byte reply; the packs on the line hear the request, the
//              answer is stored and the ready flag raised
//   2 fetch    reply with the stored answer from byte 10 (none: 13 bytes)
//   3 clear    discards the stored answer and its flags; 12-byte reply
//   4 status   12-byte reply
// Every reply: 0x55, length, 5, address, firmware (byte 4) and hardware
// (byte 5) revision in tenths, status flags (byte 6), bus voltage count
// (bytes 7-8, high first), byte 9 unused, the R-Bus sum and 0x55.
// Status flags: 0x02 an answer is ready; 0x04 the line carried a garbled
// answer (two packs answered at once); 0x08 no pack answered; 0x10 the
// module refused the request (byte 6 not 8, or a short frame). The outcome
// of a send shows only after `delayPolls` status polls; sending again drops
// the previous answer. The configuration byte (byte 5) of every command is
// recorded but does not change what the module does.
//
// In a unit test (tests/support/RBusFixture.h gives Module(); a bare
// gn5sim::BoardModel has board.Rbus().Add()):
//   gn5sim::ModbusInterface& mbi = *Module(gn5sim::ModuleType::mbi, 1).mbi;  // MBI 1: port 1, address 1
//   gn5sim::BatteryPack& narada = mbi.AddPack(3, gn5sim::PackMake::narada);  // answers as server 41
//   narada.values.cellMillivolts[0] = 3412;
//   narada.values.milliamps = -12300;
//   gn5sim::BatteryPack& delta = mbi.AddPack(5, gn5sim::PackMake::delta, gn5sim::PackBackend::libmodbus);
//   delta.inputOverride[152] = 29000;                  // one register as the test wants it
//   mbi.delayPolls = 2;                                // two status polls without a flag per request
//   mbi.faultFlags = 0x08; mbi.faultRequests = 4;      // the next four requests fail with 0x08
//   Module(gn5sim::ModuleType::mbi, 1).faults.silent = true;   // the module stops answering
//   ... run the controller ...
//   EXPECT_EQ(mbi.Commands().back().config, 1);        // the configuration byte of the last command
// References to the ModbusInterface and its packs stay valid while the
// module exists (adding other modules does not move them). The control
// interface has the same knobs: "rbus add mbi 1", "rbus mbi 1 pack 3
// narada", "rbus mbi 1 pack 5 delta libmodbus", "rbus mbi 1 pack 3 cell 1
// 3412 current -12300", "rbus mbi 1 delay 2", "rbus mbi 1 fault 0x08 4",
// "rbus mbi 1 flip 4", "rbus mbi 1 behind on", "rbus mbi 1 commands" (see
// BoardModel's help).
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BatteryPacks.h"

namespace gn5sim {

struct RemoteModule;

constexpr uint8_t kMbiPoll = 0, kMbiSend = 1, kMbiFetch = 2, kMbiClear = 3, kMbiStatus = 4;
constexpr uint8_t kMbiReady = 0x02, kMbiGarbled = 0x04, kMbiNoAnswer = 0x08, kMbiRefused = 0x10;
constexpr int kMbiPacks = 8;

// A command as the module heard it.
struct MbiCommand {
  uint8_t control;
  uint8_t config;                // the configuration byte (request byte 5)
  std::vector<uint8_t> modbus;   // the tunnelled request of a send
};

class ModbusInterface {
 public:
  // The module's reply to a good R-Bus request carrying its type and
  // address, sum and end byte included; empty for a control byte it does
  // not know. `module` gives the revisions, the bus voltage and the address.
  std::vector<uint8_t> Reply(const RemoteModule& module, const std::vector<uint8_t>& frame);

  // A pack of `make` at address 1 to 8 (replacing the one there).
  BatteryPack& AddPack(int address, PackMake make, PackBackend backend = PackBackend::model);
  BatteryPack* Pack(int address);
  void RemovePack(int address);

  // Fault knobs.
  uint32_t delayPolls = 0;     // status polls after a send that show no flag yet
  bool neverReady = false;     // status polls never show a flag
  uint8_t faultFlags = 0;      // shown instead of the outcome of a send
  uint32_t faultRequests = 0;  // sends faultFlags applies to (0: every send while set)
  // A module that spoils what it forwards: flips the lowest bit of answer
  // byte `flipAt` - 1 (1: the server address, 4: the first data byte) in
  // every fetch, leaving the answer's CRC as the pack made it (0: none).
  uint32_t flipAt = 0;
  // A module one answer behind: each send keeps the answer to the request
  // before it, shown ready as if it were the new one.
  bool oneBehind = false;

  // The commands heard (the last 256).
  const std::deque<MbiCommand>& Commands() const { return commands_; }
  void ClearCommands() { commands_.clear(); }
  // The stored answer (empty: none) and the flags the next status reply
  // would show once the delay has passed.
  const std::vector<uint8_t>& StoredAnswer() const { return answer_; }
  uint8_t Outcome() const { return outcome_; }
  // Why the last request got no answer, when a libmodbus pack said so.
  const std::string& LastRefusal() const { return refusal_; }

  // "rbus mbi N KEY..." keys from w[i]; returns the words taken (0: not
  // a key of the module) or sets *error.
  size_t ControlKeys(const std::vector<std::string_view>& w, size_t i, std::string* error);
  // "rbus mbi N commands [K|clear]".
  std::string CommandsText(std::string_view argument, bool* ok);
  std::string Describe() const;

 private:
  void Tunnel(const std::vector<uint8_t>& frame);

  std::array<std::unique_ptr<BatteryPack>, kMbiPacks> packs_;
  std::deque<MbiCommand> commands_;
  std::vector<uint8_t> answer_;
  std::vector<uint8_t> previous_;  // the answer before, for oneBehind
  uint8_t outcome_ = 0;       // flags the send's outcome shows
  uint8_t shown_ = 0;         // flags status replies show now
  uint32_t pollsToWait_ = 0;
  std::string refusal_;
};

}  // namespace gn5sim
