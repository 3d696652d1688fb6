// The simulated board: the chip's peripherals at their physical addresses,
// the devices and shift registers wired to them, an access trace, and the
// control commands of tests and people.
//
// In a unit test (every unit_<folder> links gn5sim):
//   #include "BoardModel.h"
//   gn5sim::ManualTimeSource time;          // optional: injected clock
//   gn5sim::BoardModel board(&time);        // null: the steady clock
//   SetRegisterBackend(&board);             // this process's read32/write32 now reach `board`
//   ... drive the code under test, then inspect board.Relay(1), board.Trace(), ...
//   SetRegisterBackend(nullptr);            // before `board` goes away
// or use gn5sim::ScopedBoard (below), which installs and removes itself.
// The daemon (gn5sim) hosts one BoardModel for every process of a controller;
// gn5simctl sends it the commands of Control().
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "DmaMemory.h"
#include "Peripherals.h"
#include "RBus.h"
#include "RegisterAccess.h"
#include "SensorBus.h"
#include "Usart.h"

namespace gn5sim {

// Physical bases of the register blocks.
constexpr uint32_t kPioaBase = 0xFFFFF400, kPiobBase = 0xFFFFF600, kPiocBase = 0xFFFFF800;
constexpr uint32_t kPmcBase = 0xFFFFFC00;
constexpr uint32_t kSpi1Base = 0xFFFCC000;
constexpr uint32_t kTwiBase = 0xFFFAC000;
constexpr uint8_t kClockAddress = 0x68, kSensorAddress = 0x48;
// The USARTs and the receive buffers their kernel drivers leave behind.
constexpr uint32_t kUsart0Base = 0xFFFB0000, kUsart1Base = 0xFFFB4000;
constexpr uint32_t kUsart1KernelRpr = 0x23FF1040, kUsart1KernelRcr = 4032;
constexpr uint32_t kUsart0KernelRpr = 0x23FF2040, kUsart0KernelRcr = 4032;
// Battery-sensor bus lines on PIOB.
constexpr int kBsEnablePin = 9, kBsShortPin = 23, kBsPresentPin = 24;
// Latch pins of the shift registers on PIOB.
constexpr int kOutputLatchPin = 25, kInputLatchPin = 22;
// Input word bits, low while active.
constexpr uint16_t kInUsb1OverCurrent = 1u << 8, kInUsb2OverCurrent = 1u << 9, kInButton = 1u << 10;

struct TraceEntry {
  int32_t pid;
  uint64_t timeUs;  // the model's time source
  uint32_t address;
  uint32_t value;   // written, or returned by the read
  bool write;
};

// Elements of a two-colour LED that are lit (an element lights on 0).
// Sensor and R-Bus port LEDs: first green, second red. USB LEDs: colour 1, colour 2.
struct LedLight {
  bool first;
  bool second;
  bool operator==(const LedLight&) const = default;
};
// "off", "green", "red", "both" (port LEDs) or "off", "color1", "color2", "both" (USB).
std::string LedText(LedLight light, bool usb);

class BoardModel : public RegisterBackend {
 public:
  explicit BoardModel(TimeSource* time = nullptr);
  ~BoardModel() override;
  BoardModel(const BoardModel&) = delete;
  BoardModel& operator=(const BoardModel&) = delete;

  // RegisterBackend: accesses of this process (pid = getpid()).
  uint32_t Read32(uint32_t physicalAddress) override;
  void Write32(uint32_t physicalAddress, uint32_t value) override;
  uint8_t* MemoryPage(uint64_t physicalPage, size_t size) override;
  // One access on behalf of process `pid` (the daemon's clients).
  uint32_t Access(int32_t pid, bool write, uint32_t physicalAddress, uint32_t value);

  // How long a read of this address that finds nothing new may be held,
  // and the register's value without side effects (the daemon's holds).
  uint64_t HoldUs(uint32_t physicalAddress);
  uint32_t Peek(uint32_t physicalAddress);
  // Keeps the DMA memory in a file other processes map (the daemon).
  bool UseMemoryFile(const std::string& path);
  // Adds a peripheral at [base, base + size). Later serial controllers and
  // their DMA channels attach here.
  void Attach(uint32_t base, uint32_t size, Peripheral* peripheral);
  // "TWI.SR", "PIOB.SODR", or the address in hex.
  std::string RegisterName(uint32_t physicalAddress) const;

  // Trace of every access since the last clear (the oldest dropped beyond `limit`).
  std::vector<TraceEntry> Trace() const;
  void ClearTrace();
  void SetTracing(bool on);
  void SetTraceLimit(size_t limit);
  // One line per entry: "<pid> <timeUs> R|W <name> 0x<value>\n".
  std::string TraceText(size_t lastEntries = 0) const;

  // Control commands ("help" lists them). Returns the answer text; *ok false
  // for an unknown or malformed command.
  std::string Control(std::string_view line, bool* ok = nullptr);
  // Time-driven behaviour (the watchdog). Accesses and Control poll too.
  void Poll();
  // Microseconds until Poll has something to do (UINT64_MAX: nothing pending).
  uint64_t NextDeadlineUs();
  // Events for the launcher, e.g. "watchdog expired".
  std::function<void(const std::string&)> onEvent;
  std::vector<std::string> Events() const;

  // Power-on reset of the chip; the clock chip keeps its time, the outputs
  // keep their latched state, the watchdog stops.
  void ResetBoard();

  // The board's outputs as last latched.
  uint16_t LatchedWord(int word) const;  // image words 0 to 2
  bool Relay(int output) const;          // 1 to 4: the output's bit
  bool ModemPower() const;
  int SelectBits() const;                // bits 12 to 14 of word 2
  int RbusPort() const;                  // the R-Bus port the select lines route: 1, 2, or 0
  LedLight SensorPortLed(int port) const;  // 1 to 6
  LedLight RbusLed(int port) const;        // 1, 2
  LedLight UsbLed(int usb) const;          // 1, 2
  bool UsbPortSwitchedOff(int usb) const;  // 1, 2
  // The board's inputs.
  void SetButton(bool pressed);
  void SetUsbOverCurrent(int usb, bool overCurrent);
  uint16_t InputWord() const;

  // The parts, for tests that work on one of them directly (not locked:
  // use them while no other thread accesses the model).
  TimeSource& Time() { return *time_; }
  PioBank& PioA() { return pioA_; }
  PioBank& PioB() { return pioB_; }
  PioBank& PioC() { return pioC_; }
  Pmc& PmcBlock() { return pmc_; }
  Spi1& Spi() { return spi_; }
  Twi& TwiBus() { return twi_; }
  ClockChip& Clock() { return clock_; }
  TemperatureSensor& Sensor() { return sensor_; }
  std::mutex& Mutex() { return mutex_; }
  Usart& Usart0() { return usart0_; }
  Usart& Usart1() { return usart1_; }
  SensorBus& Bus() { return bus_; }
  RBus& Rbus() { return rbus_; }
  DmaMemory& Memory() { return memory_; }

 private:
  struct Range {
    uint32_t base;
    uint32_t size;
    Peripheral* peripheral;
  };
  const Range* Find(uint32_t address) const;
  std::string ControlLocked(std::string_view line, bool* ok);
  void PollLocked(bool forceWatchdog);
  void ResetLocked();
  std::string TraceTextLocked(size_t lastEntries) const;
  void Emit(const std::string& event);
  void UpdateBusLines();

  mutable std::mutex mutex_;
  std::unique_ptr<TimeSource> ownTime_;
  TimeSource* time_;
  PioBank pioA_{"PIOA"}, pioB_{"PIOB"}, pioC_{"PIOC"};
  Pmc pmc_;
  Spi1 spi_;
  Twi twi_;
  ClockChip clock_;
  TemperatureSensor sensor_;
  DmaMemory memory_;
  Usart usart0_{"US0", time_, &memory_};
  Usart usart1_{"US1", time_, &memory_};
  SensorBus bus_{[this] { return SelectBits() + 1; }, [this] { return pioB_.Level(kBsEnablePin); }};
  RBus rbus_{[this] { return RbusPort(); }};
  std::vector<Range> ranges_;
  bool busLinesSet_ = false, busPresent_ = false, busShorted_ = false;
  bool tracing_ = true;
  size_t traceLimit_ = 1u << 18;
  std::deque<TraceEntry> trace_;
  std::vector<std::string> events_;
  uint32_t unmapped_ = 0;
};

// A board model installed as this process's register backend for its lifetime.
class ScopedBoard : public BoardModel {
 public:
  explicit ScopedBoard(TimeSource* time = nullptr) : BoardModel(time) { SetRegisterBackend(this); }
  ~ScopedBoard() override { SetRegisterBackend(nullptr); }
};

}  // namespace gn5sim
