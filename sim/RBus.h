// The R-Bus as the plant presents it: two RS-485 ports behind the four PIO
// select lines, and the remote modules on them (input modules, relay output
// modules, float current sensors, ground monitors, Modbus interface modules
// with their battery packs, see ModbusInterface.h). A module hears a frame
// only on its own port and answers only a good frame carrying its own type
// and address, after a turnaround, at 9600 baud. Frames that fail the start,
// length, sum or end check get no answer and are counted.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Bootloader.h"
#include "FramedLine.h"
#include "ModbusInterface.h"

namespace gn5sim {

constexpr uint64_t kRbusModelByteUs = 1042;  // 9600 baud, 8N1

enum class ModuleType : uint8_t { rim = 1, rom = 2, fcs = 3, ugm = 4, mbi = 5 };

struct ModuleFaults {
  bool silent = false;
  uint64_t lateUs = 0;      // added before the first byte of a reply
  uint32_t gapAfter = 0;    // a pause after this many bytes of a reply (0: none)
  uint64_t gapUs = 0;
  uint32_t truncateTo = 0;  // at most this many bytes of a reply (0: whole)
  bool badSum = false;      // the reply's sum is one too high
  int address = -1;         // the reply carries this address (-1: its own)
  int start = -1;           // the reply's first byte (-1: 0x55)
  int length = -1;          // the reply's length byte (-1: the true one)
  int type = -1;            // the reply carries this type (-1: its own), sum made for it
  uint32_t shortTo = 0;     // a whole reply of only this many bytes, length and sum made for it (0: all)
};

struct RemoteModule {
  ModuleType type = ModuleType::rim;
  int number = 1;           // within its kind, as the controller numbers it
  int port = 1;
  uint8_t address = 1;
  uint8_t firmware = 17;
  uint8_t hardware = 10;
  // Input, output and ground modules.
  double celsius = 25;
  int humidity = 45;        // percent; < 0: no sensor
  int acVolts = 120;        // < 0: no transformer
  int16_t inputs[6] = {0, 0, 0, 0, 0, 0};  // the input values the controller reads (its raw value)
  uint8_t relays = 0;       // relay states, bit r - 1 for relay r
  uint64_t relaysChangedUs = 0;  // when a poll last changed them (bus time; 0: never)
  // Ground monitor, 0.1 V.
  int reference = 0, negative = -270, positive = 270;  // the default plant's 54 V string
  // Float current sensor.
  int floatMilliamps = 50;
  int rippleTenths = 12;    // 0.1 A
  int busVolts = 54;        // also the Modbus interface's bus voltage
  uint8_t flags = 0x01;     // 0x01 good, 0x04 discharge, 0x08 no float reading
  uint8_t lastControl = 0;  // the control byte of the last frame answered
  uint32_t rippleCommands = 0;
  ModuleFaults faults;
  uint32_t framesAnswered = 0;
  // A Modbus interface module's commands and packs (shared by copies of the record).
  std::shared_ptr<ModbusInterface> mbi;
  // Its firmware loader (ModuleBootloader.cpp); while it runs, the module
  // answers no poll.
  Bootloader boot;
};

class RBus : public FramedLine {
 public:
  // `selectedPort` answers the port the select lines route (1, 2; else 0).
  explicit RBus(std::function<int()> selectedPort);

  void Transmitted(uint64_t tUs, uint8_t byte, uint64_t byteUs) override;
  void Break(uint64_t tUs, bool on) override;
  void Advance(uint64_t nowUs) override;

  // The module of a kind and number, or null.
  RemoteModule* Module(ModuleType type, int number);
  RemoteModule& Add(ModuleType type, int number);
  // Modbus interface module `number` (1 to 4), or null.
  ModbusInterface* Mbi(int number);
  const std::vector<RemoteModule>& Modules() const { return modules_; }
  uint64_t turnaroundUs = 3000;
  // "rbus ..." control commands; the answer text, *ok false when refused.
  std::string Control(const std::vector<std::string_view>& words, bool* ok);
  // One module of each kind, number 1, on port 1 at address 1.
  void LoadDefaultPlant();

 private:
  void EndFrame(bool complete) override;
  int ListeningPort() const override { return selectedPort_(); }
  void Answer(RemoteModule& module, const std::vector<uint8_t>& frame, uint64_t endUs);
  // Bootloaders (ModuleBootloader.cpp).
  std::vector<BootListener> BootListeners(int port);
  std::string Describe() const;

  std::function<int()> selectedPort_;
  std::vector<RemoteModule> modules_;
  bool breakOn_ = false;
  uint64_t breakStartUs_ = 0;
  int breakPort_ = 0;  // the port the break is held on (0: none)
  uint64_t nowUs_ = 0;
};

// The handshake bytes that name a module: address, type, versions.
BootIdentity ModuleBootIdentity(const RemoteModule& module);

// Port and address of module `number` of a kind, as the controller polls it.
void RbusPlace(ModuleType type, int number, int* port, uint8_t* address);
// The module's reply to a poll with `control` and `aux`, sum and end byte
// included, before any fault (the module's relays follow a set request).
std::vector<uint8_t> ModuleReply(RemoteModule& module, uint8_t control, uint8_t aux);
// The count a module reports for a bus voltage in whole volts.
uint16_t BusVoltageCount(int volts);
// Completes a frame whose last three bytes are room for the sum and the end
// byte: its length byte, sum and end byte.
void SealRbusFrame(std::vector<uint8_t>& frame);

}  // namespace gn5sim
