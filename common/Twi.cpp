/*
 * Talks to the RTC and the temperature device over the two-wire bus by polling memory-mapped
 * controller registers. The public read and write functions pass a device address to
 * ReadTransaction or WriteTransaction, which map the registers if needed, take the TwiBusLock
 * shared between programs, and run under one time budget. TWIinit resets and configures the
 * controller, then sets up both devices through those same functions. Mappings, lock descriptor
 * and error reporting live in a thread_local state, so each thread has its own.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "BoardClock.h"
#include "BoardMap.h"
#include "BoardTwi.h"
#include "Console.h"
#include "DevicePath.h"
#include "Logging.h"
#include "Rtc.h"

using namespace board;

namespace {

constexpr uint32_t kTransactionBudgetMs = 20;
constexpr int kMaxReadRegisters = 256;

thread_local TwiProgramState state;

// Maps the interface, nothing more: set-up and watchdog belong to TWIinit.
bool MapTwi() {
  if (HardwareMapped(&state.twiMap)) return true;
  if (TWIopen(&state.twiMap) != 0) return false;
  return MapRegisterPage(&state.twiMap, "Map TWI memory", "TWIinit()") == 0;
}

// The waits of one transaction, bounded together from its start.
class Transaction {
 public:
  explicit Transaction(const Hardware_Map& map) : map_(map), start_(BoardMs()) {}

  // True once the status bit is set; false after a time-out or when the
  // device did not acknowledge.
  bool Wait(uint32_t statusBit) {
    // A refusal is remembered, so later waits return at once without touching the bus.
    if (nacked_) return false;
    for (;;) {
      // Status is read before the clock is checked, so a bit already set still counts after the
      // budget has run out. failed_ stays set once a wait has timed out.
      const uint32_t status = read32(map_, TWI_SR);
      if (status & TWI_SR_NACK) {
        nacked_ = failed_ = true;
        return false;
      }
      if (status & statusBit) return true;
      if (BoardMs() - start_ > kTransactionBudgetMs) {
        failed_ = true;
        return false;
      }
    }
  }
  bool nacked() const { return nacked_; }
  bool failed() const { return failed_; }

 private:
  const Hardware_Map& map_;
  uint32_t start_;
  bool nacked_ = false;
  bool failed_ = false;
};

// Replaces the device address, direction and internal address size and keeps the other mode bits.
// Device 0x50, for example, shifts to 0x500000.
void SelectDevice(const Hardware_Map& map, uint32_t device, uint32_t modeBits) {
  uint32_t mode = read32(map, TWI_MMR);
  mode &= ~(TWI_MMR_DADR_MASK | TWI_MMR_MREAD | TWI_MMR_IADRSZ_MASK);
  write32(map, TWI_MMR, mode | ((device << 16) & TWI_MMR_DADR_MASK) | modeBits);
}

int WriteTransaction(uint32_t device, int address, int dataLength, const int* data) {
  if (!MapTwi()) return -1;
  if (data == nullptr || dataLength < 0) return -1;
  const Hardware_Map& map = state.twiMap;
  TwiBusLock lock;
  // Created after the lock, so time spent waiting for another program does not use up the budget.
  Transaction t(map);
  read32(map, TWI_RHR);
  read32(map, TWI_RHR);
  write32(map, TWI_CR, TWI_CR_MASTER);
  SelectDevice(map, device, 0);
  // For writes the register address travels as the first data byte; with a dataLength of 0 it is
  // the only byte sent.
  write32(map, TWI_THR, static_cast<uint32_t>(address) & 0xFF);
  for (int i = 0; i < dataLength; ++i) {
    // After a time-out the remaining bytes are still offered; a device that
    // refused the transfer gets nothing more.
    if (!t.Wait(TWI_SR_TXRDY) && t.nacked()) break;
    write32(map, TWI_THR, static_cast<uint32_t>(data[i]) & 0xFF);
  }
  t.Wait(TWI_SR_TXCOMP);
  return t.failed() ? -1 : 0;
}

int ReadTransaction(uint32_t device, int address, int dataLength, int* data) {
  if (!MapTwi()) return -1;
  if (data == nullptr || dataLength < 1 || dataLength > kMaxReadRegisters) return -1;
  const Hardware_Map& map = state.twiMap;
  bool failed;
  {
    TwiBusLock lock;
    Transaction t(map);
    // The results are dropped on purpose: a byte left from an earlier transfer would otherwise be
    // taken for data[0].
    read32(map, TWI_RHR);
    read32(map, TWI_RHR);
    write32(map, TWI_CR, TWI_CR_MASTER);
    SelectDevice(map, device, TWI_MMR_MREAD | TWI_MMR_IADRSZ_1);
    write32(map, TWI_IADR, static_cast<uint32_t>(address) & 0xFF);
    write32(map, TWI_CR, TWI_CR_START);
    for (int i = 0; i < dataLength; ++i) {
      // STOP must be requested before the last byte arrives, so that the controller ends the
      // transfer after it. For a single byte it directly follows START.
      if (i == dataLength - 1) write32(map, TWI_CR, TWI_CR_STOP);
      if (!t.Wait(TWI_SR_RXRDY) && t.nacked()) break;
      // Also reached after a time-out, so a failed read may leave register contents in data.
      data[i] = static_cast<int>(read32(map, TWI_RHR) & 0xFF);
    }
    t.Wait(TWI_SR_TXCOMP);
    failed = t.failed();
    state.lastReadUnacknowledged = failed && t.nacked();
  }
  if (failed) {
    // Sleeps after the lock is released, so other programs can use the bus meanwhile.
    BoardSleepMs(kTransactionBudgetMs);
    return -1;
  }
  return 0;
}

}  // namespace

TwiProgramState& TwiState() { return state; }

// The descriptor is opened once per thread and kept. Locks must not be nested: both would share
// it, and the inner destructor would release the lock for the outer one as well.
TwiBusLock::TwiBusLock() {
  if (state.lockFd < 0) {
    const std::string directory = DevicePath("/var/run");
    mkdir(directory.c_str(), 0755);
    // Every program takes the lock as root: nobody else may hold the bus.
    state.lockFd = open((directory + "/gn5twi.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  }
  // Without the lock file the transaction still runs, as it would alone.
  if (state.lockFd >= 0) {
    while (flock(state.lockFd, LOCK_EX) != 0) {
      if (errno != EINTR) return;
    }
    held_ = true;
  }
}

TwiBusLock::~TwiBusLock() {
  if (held_) flock(state.lockFd, LOCK_UN);
}

int TWIinit() {
  if (!HardwareMapped(&state.pioMap)) PIOinit(&state.pioMap);
  if (!HardwareMapped(&state.twiMap)) {
    if (TWIopen(&state.twiMap) != 0) return -1;
    if (MapRegisterPage(&state.twiMap, "Map TWI memory", "TWIinit()") != 0) return -1;
  }
  const Hardware_Map& map = state.twiMap;
  const auto base = reinterpret_cast<uintptr_t>(map.map_base);
  ConsolePrintf("%s map_base 0x%08X, twiBase %p\n\r", "TWIinit()", static_cast<unsigned>(base),
                reinterpret_cast<void*>(base + (map.physicalBase & map.mapMask)));
  uint32_t status;
  {
    // A reset in the middle of another program's transaction would break it.
    TwiBusLock lock;
    // Reset comes first so that it cannot undo the settings below.
    write32(map, TWI_CR, TWI_CR_RESET);
    write32(map, TWI_CR, TWI_CR_MASTER);
    write32(map, TWI_SMR, 0);
    // Completion is found by polling TWI_SR, so the interrupts are masked off.
    write32(map, TWI_IDR, 0xFFFF);
    write32(map, TWI_MMR, 0);
    write32(map, TWI_CWGR, 0x00060A0A);
    status = read32(map, TWI_SR);
  }
  if (StartTelnetDebug()) {
    ConsolePrintf("TWI Base (aka I2C)\n\r");
    // MMR, SMR and CWGR are printed as written above; only SR was read back from the controller.
    ConsolePrintf("    MMR  0x%08X\n\r", 0u);
    ConsolePrintf("    SMR  0x%08X\n\r", 0u);
    ConsolePrintf("    CWGR 0x%08X\n\r", 0x00060A0Au);
    ConsolePrintf("    SR   0x%08X\n\r", status);
    StopTelnetDebug();
  }
  const int zero = 0, setup9 = 0x90, setup10 = 0xAA, disable = kWatchdogDisable;
  // The bus lock has been released by now, because each of these writes takes it for itself.
  WriteRTCdata(0, kRtcWatchdogControl, 1, &zero);
  WriteRTCdata(0, 11, 1, &zero);
  WriteRTCdata(0, kRtcWatchdogServe, 1, &setup9);
  // Only this write decides the return value of TWIinit.
  const int result = WriteRTCdata(0, kRtcWatchdogControl, 1, &disable);
  WriteRTCdata(0, 10, 1, &setup10);
  const int configuration[2] = {0, 0};
  WriteTemperatureData(1, 2, configuration);
  return result;
}

int WriteRTCdata(int /*block*/, int address, int dataLength, const int* data) {
  if (WriteTransaction(kRtcAddress, address, dataLength, data) == 0) return 0;
  return state.rtcWrites.Report(-1, "I2C RTC Write", "Timeout", "WriteRTCData()");
}

int ReadRTCdata(int /*block*/, int address, int dataLength, int* data) {
  if (data != nullptr) {
    // Clears old contents so that they cannot pass for a reading if the read fails. Lengths above
    // kMaxReadRegisters are refused below, hence the second limit.
    for (int i = 0; i < dataLength && i < kMaxReadRegisters; ++i) data[i] = 0;
  }
  if (ReadTransaction(kRtcAddress, address, dataLength, data) == 0) return 0;
  return state.rtcReads.Report(-1, "I2C RTC Read", "Timeout", "ReadRTCData()");
}

int WriteTemperatureData(int address, int dataLength, const int* data) {
  if (WriteTransaction(kTemperatureAddress, address, dataLength, data) == 0) return 0;
  return HandleErrorNoLog(-1, "I2C Temperature Write", "Timeout", "WriteTemperatureData()");
}

// Unlike ReadRTCdata, this neither clears data first nor reports a failure; the caller has just
// the -1.
int ReadTemperatureData(int address, int dataLength, int* data) {
  return ReadTransaction(kTemperatureAddress, address, dataLength, data);
}

int EnableWatchdog() {
  const int value = kWatchdogEnable;
  return WriteRTCdata(0, kRtcWatchdogControl, 1, &value);
}

int DisableWatchdog() {
  const int value = kWatchdogDisable;
  return WriteRTCdata(0, kRtcWatchdogControl, 1, &value);
}

// Works by reading the serve register, not writing it; the value read is dropped.
int ResetWatchdog() {
  int value = 0;
  return ReadRTCdata(0, kRtcWatchdogServe, 1, &value);
}

#ifndef GN5_DEVICE
// Affects the calling thread's state only. The descriptor is closed before its number is
// overwritten, which would otherwise leak it.
void ResetTwiProgramState() {
  if (state.lockFd >= 0) close(state.lockFd);
  state = TwiProgramState{};
}
#endif
