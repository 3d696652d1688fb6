// The chip's peripherals as the board model plays them, and the devices on
// its two-wire bus. Each peripheral sees accesses at offsets of its register
// block; the board model (BoardModel.h) routes physical addresses to them.
// Transfers complete at once: a status bit a driver waits for is set by the
// first status read after the access that starts the transfer, unless a fault
// holds it back.
#pragma once
#include <array>
#include <cstdint>
#include <climits>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "BoardMap.h"

namespace gn5sim {

// Monotonic microseconds; tests inject a manual source.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual uint64_t NowUs() = 0;
};

class SteadyTimeSource : public TimeSource {
 public:
  uint64_t NowUs() override;
};

class ManualTimeSource : public TimeSource {
 public:
  explicit ManualTimeSource(uint64_t startUs = 1'000'000) : now_(startUs) {}
  uint64_t NowUs() override { return now_; }
  void AdvanceUs(uint64_t us) { now_ += us; }
  void AdvanceMs(uint64_t ms) { now_ += ms * 1000; }

 private:
  uint64_t now_;
};

// A register block at a physical address range.
class Peripheral {
 public:
  virtual ~Peripheral() = default;
  virtual const char* Name() const = 0;
  virtual uint32_t Read(uint32_t offset) = 0;
  virtual void Write(uint32_t offset, uint32_t value) = 0;
  // Register name for traces, or null.
  virtual const char* RegisterName(uint32_t /*offset*/) const { return nullptr; }
  // Power-on state.
  virtual void Reset() = 0;
  // Time-driven behaviour (transfers at a baud rate, timers), run before
  // every access and control command and by the daemon's poll loop.
  virtual void Advance(uint64_t /*nowUs*/) {}
  // The time (of the model's time source) at which Advance next has
  // something to do; UINT64_MAX: nothing pending.
  virtual uint64_t NextDeadlineUs(uint64_t /*nowUs*/) const { return UINT64_MAX; }
  // How long a read of this register that would answer what the same
  // client read last may be held back waiting for a change (0: never), so
  // that a driver polling a status or counter does not spin.
  virtual uint64_t HoldUs(uint32_t /*offset*/) const { return 0; }
  // The register's value without the side effects of a read.
  virtual uint32_t Peek(uint32_t /*offset*/) const { return 0; }
};

// ---------------------------------------------------------------- PIO banks
// One PIO bank. A pin the PIO drives (PIO-controlled, output enabled) is at
// its ODSR level; any other pin is at the level the outside world gives it
// (SetExternal; high by default, as the pull-ups hold idle lines).
class PioBank : public Peripheral {
 public:
  explicit PioBank(const char* name) : name_(name) { Reset(); }
  const char* Name() const override { return name_; }
  uint32_t Read(uint32_t offset) override;
  void Write(uint32_t offset, uint32_t value) override;
  const char* RegisterName(uint32_t offset) const override;
  void Reset() override;

  uint32_t Levels() const;  // PDSR
  bool Level(int pin) const { return (Levels() >> pin) & 1u; }
  bool Driven(int pin) const { return (psr_ & osr_ & (1u << pin)) != 0; }
  void SetExternal(int pin, bool level);
  uint32_t Register(uint32_t offset) const;  // status registers without side effects
  // Called after every change of pin levels with the pins that rose and fell
  // (not at a power-on reset, where the lines settle without edges).
  using Listener = std::function<void(uint32_t rising, uint32_t falling)>;
  void AddListener(Listener listener) { listeners_.push_back(std::move(listener)); }

 private:
  void Apply(uint32_t before);
  const char* name_;
  std::vector<Listener> listeners_;
  uint32_t psr_ = 0, osr_ = 0, ifsr_ = 0, odsr_ = 0, imr_ = 0, isr_ = 0, mdsr_ = 0, pusr_ = 0,
           absr_ = 0, owsr_ = 0;
  uint32_t external_ = 0;
};

// ---------------------------------------------------------------- PMC
// Power management: peripheral clock enables are recorded, nothing is gated.
class Pmc : public Peripheral {
 public:
  Pmc() { Reset(); }
  const char* Name() const override { return "PMC"; }
  uint32_t Read(uint32_t offset) override;
  void Write(uint32_t offset, uint32_t value) override;
  const char* RegisterName(uint32_t offset) const override;
  void Reset() override;
  uint32_t PeripheralClocks() const { return pcsr_; }

 private:
  uint32_t scsr_ = 0, pcsr_ = 0;
  std::map<uint32_t, uint32_t> other_;
};

// ---------------------------------------------------------------- SPI1 with the shift registers
// SPI1 and the board's shift registers on it: every transfer shifts its word
// into the 48-bit output chain (the first of three words ends farthest, in
// image word 0) and receives the 16-bit input register, which is then
// refilled with ones. A rising edge of the output latch (PB25) copies the
// chain to the outputs; a rising edge of the input latch (PB22) loads the
// input word into the input register.
class Spi1 : public Peripheral {
 public:
  Spi1() { Reset(); }
  const char* Name() const override { return "SPI1"; }
  uint32_t Read(uint32_t offset) override;
  void Write(uint32_t offset, uint32_t value) override;
  const char* RegisterName(uint32_t offset) const override;
  void Reset() override;  // the controller; the latched outputs keep their state

  void OutputLatchEdge();
  void InputLatchEdge();
  // A register's value without the side effects of a read.
  uint32_t Register(uint32_t offset) const;

  uint64_t Chain() const { return chain_; }
  uint64_t Latched() const { return latched_; }
  uint16_t LatchedWord(int word) const { return static_cast<uint16_t>(latched_ >> (32 - 16 * word)); }
  uint32_t OutputLatches() const { return outputLatches_; }
  uint32_t InputCaptures() const { return inputCaptures_; }
  uint32_t Transfers() const { return transfers_; }
  bool Enabled() const { return enabled_; }
  // The 16 input bits as the board presents them.
  uint16_t inputWord = 0xFFFF;
  // A stalled controller never empties its transmit register.
  bool stalled = false;

 private:
  bool enabled_ = false;
  uint32_t mr_ = 0, rdr_ = 0, imr_ = 0;
  std::array<uint32_t, 4> csr_{};
  bool rdrf_ = false;
  uint64_t chain_ = 0xFFFFFFFFFFFFull;
  uint64_t latched_ = 0xFFFFFFFFFFFFull;
  uint16_t inputShift_ = 0xFFFF;
  uint32_t outputLatches_ = 0, inputCaptures_ = 0, transfers_ = 0;
};

// ---------------------------------------------------------------- two-wire bus and devices
enum class TwiFault : uint32_t {
  None,
  Absent,  // the address is not acknowledged
  Nack,    // the address is acknowledged, the first byte after it is not
  Stuck,   // once addressed, the device holds the clock low until the next transfer is set up
};
const char* TwiFaultName(TwiFault fault);
bool ParseTwiFault(std::string_view text, TwiFault* fault);

// True for a calendar date the clock chip can hold (2000 to 2099).
bool ValidClockDate(int year, int month, int day);

// A device on the two-wire bus, seeing the bus conditions and bytes.
class TwiDevice {
 public:
  virtual ~TwiDevice() = default;
  virtual void Start(bool read) = 0;  // (repeated) start addressed to this device
  virtual bool WriteByte(uint8_t byte) = 0;  // true when acknowledged
  virtual uint8_t ReadByte() = 0;
  virtual void Stop() {}
  TwiFault fault = TwiFault::None;
};

// The two-wire controller in master mode. Write transfers start with the
// first THR write (address, internal address, then each byte as written);
// read transfers start with CR START (address, internal address, repeated
// start, then one byte each time the receive register was emptied). A STOP
// requested during a read makes the byte in RHR (or the next one) the last.
// NACK is set with TXCOMP when a byte is not acknowledged and cleared by the
// SR read that returns it; the rest of that transfer is dropped.
class Twi : public Peripheral {
 public:
  Twi() { Reset(); }
  const char* Name() const override { return "TWI"; }
  uint32_t Read(uint32_t offset) override;
  void Write(uint32_t offset, uint32_t value) override;
  const char* RegisterName(uint32_t offset) const override;
  void Reset() override;

  void AttachDevice(uint8_t address, TwiDevice* device) { devices_[address] = device; }
  // A register's value without the side effects of a read.
  uint32_t Register(uint32_t offset) const;
  uint32_t Transfers() const { return transfers_; }

 private:
  enum class State { Idle, Writing, Reading, Hung };
  // Start, address and internal address; null when the transfer ended or hung.
  TwiDevice* Address(bool read);
  bool Send(uint8_t byte);  // false (transfer ended with NACK) when refused
  void LoadNext();
  void End(bool nack);
  void Abandon();

  std::map<uint8_t, TwiDevice*> devices_;
  State state_ = State::Idle;
  TwiDevice* current_ = nullptr;
  bool masterEnabled_ = false;
  uint32_t mmr_ = 0, smr_ = 0, iadr_ = 0, cwgr_ = 0, imr_ = 0;
  uint32_t rhr_ = 0;
  bool rxrdy_ = false, txcomp_ = true, nack_ = false, stopRequested_ = false, lastInRhr_ = false;
  bool firstByte_ = false;
  uint32_t transfers_ = 0;
};

// The battery-backed clock at 0x68 with its watchdog. Registers 0 to 15 with
// an auto-incrementing pointer (the first byte of a write sets it): 0
// hundredths, 1 seconds, 2 minutes, 3 hours, 4 weekday, 5 date, 6 month,
// 7 year (BCD). The time runs while its registers hold a valid date; writing
// the seconds restarts the second. Register 12: low bits 3 enable the
// watchdog (and restart its timer), anything else disables it; a read of
// register 9 serves it. When the timer runs out the watchdog fires once,
// disables itself, and onExpiry is called.
class ClockChip : public TwiDevice {
 public:
  explicit ClockChip(TimeSource* time);
  void Start(bool read) override;
  bool WriteByte(uint8_t byte) override;
  uint8_t ReadByte() override;

  // Registers with the time brought up to date, without side effects.
  uint8_t Register(int index);
  void SetRegister(int index, uint8_t value);
  // Sets registers 0 to 7 from a calendar time (year 2000 to 2099).
  void SetTime(int year, int month, int day, int hour, int minute, int second);
  // True and the time when registers 1 to 7 hold a valid date.
  bool GetTime(int* year, int* month, int* day, int* hour, int* minute, int* second, int* weekday);

  bool WatchdogEnabled() const { return watchdogEnabled_; }
  uint32_t WatchdogExpiries() const { return expiries_; }
  uint32_t WatchdogServes() const { return serves_; }
  uint64_t watchdogTimeoutUs = 60'000'000;
  // Remaining time before the watchdog fires (0 when disabled).
  uint64_t WatchdogRemainingUs();
  // Fires the watchdog when its time has run out; `force` fires it now.
  void Poll(bool force = false);
  std::function<void()> onExpiry;

 private:
  void Tick();
  TimeSource* time_;
  std::array<uint8_t, 16> regs_{};
  int pointer_ = 0;
  bool pointerNext_ = false;
  uint64_t secondStartUs_;
  bool watchdogEnabled_ = false;
  uint64_t lastServeUs_ = 0;
  uint32_t expiries_ = 0, serves_ = 0;
};

// The board temperature sensor at 0x48: pointer register (first byte of a
// write), 0 temperature (two bytes, whole degrees in two's complement then
// the fraction in 1/256 degree, 1/16 resolution), 1 configuration (one
// byte), 2 hysteresis and 3 limit (two bytes). Reads repeat the register's
// bytes.
class TemperatureSensor : public TwiDevice {
 public:
  TemperatureSensor() = default;
  void Start(bool read) override;
  bool WriteByte(uint8_t byte) override;
  uint8_t ReadByte() override;

  void SetTemperature(double celsius);  // rounded to 1/16 degree
  void SetRaw(uint16_t raw) { regs_[0] = raw; }
  uint16_t Raw() const { return regs_[0]; }
  uint8_t Configuration() const { return static_cast<uint8_t>(regs_[1]); }
  uint32_t Reads() const { return reads_; }

 private:
  std::array<uint16_t, 4> regs_{0x1900, 0, 0x4B00, 0x5000};
  int pointer_ = 0;
  int byteIndex_ = 0;
  bool pointerNext_ = false;
  uint32_t reads_ = 0;
};

}  // namespace gn5sim
