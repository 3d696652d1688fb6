/*
 * Keeps a three-word output image in shared memory, shifts it to the board over SPI and reads one
 * input word back. The bit functions change the image atomically and touch no hardware; LoadSPI
 * sends it when it differs from what the calling thread last latched, then latches and reads the
 * inputs. SPIinit has to run first, because LoadSPI checks the register maps but does not open
 * them. LoadSPIwithRetrys repeats a failed pass.
 */
#include "Spi.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "BoardClock.h"
#include "BoardMap.h"
#include "CommonMemory.h"
#include "Console.h"
#include "Logging.h"
#include "SharedMemory.h"

using namespace board;

namespace {

// One budget covers the output and input waits of a LoadSPI call together, because they all count
// from the same start time.
constexpr uint32_t kShiftBudgetMs = 10;
constexpr int kLoadTries = 3;
constexpr uint32_t kLoadRetryPauseMs = 10;

// The image as last latched by this program; nothing is known at start, so
// the first call shifts the whole image.
thread_local uint16_t lastWritten[3];
// Kept per thread, so a thread's first LoadSPI shifts the image even if another thread has latched
// it already.
thread_local bool lastWrittenValid = false;

std::atomic_ref<int16_t> ImageWord(int word) { return std::atomic_ref<int16_t>(ptrCommonVolatileMemory->SPIoutData[word]); }

bool ValidWord(int word) { return ptrCommonVolatileMemory != nullptr && word >= 0 && word <= 2; }

// Waits for an SR bit until the shift's budget is spent.
bool WaitStatus(const Hardware_Map& map, uint32_t bit, uint32_t start) {
  for (;;) {
    if (read32(map, SPI_SR) & bit) return true;
    if (BoardMs() - start > kShiftBudgetMs) return false;
  }
}

int Latch(const Hardware_Map* pioMap, uint32_t pin, bool high) {
  if (pioMap == nullptr || !HardwareMapped(pioMap)) return -1;
  write32(*pioMap, kPioBankB + PIO_PER, pin);
  write32(*pioMap, kPioBankB + PIO_OER, pin);
  write32(*pioMap, kPioBankB + PIO_OWER, pin);
  // The set and clear registers act on the mask bits that are 1, so other pins of the bank keep
  // their level.
  write32(*pioMap, kPioBankB + (high ? PIO_SODR : PIO_CODR), pin);
  return 0;
}

// Select bits of word 2 for a requested port, or -1 when the request names none.
int SelectFor(unsigned port) {
  if (port == 0) return 0;
  // Port 3 gives 2 and port 6 gives 5; from 7 on the result is -1 and LoadSPI leaves the select
  // bits as they are.
  if (port <= 6) return static_cast<int>(port - 1);
  return -1;
}

int TimedOut(int retry, const char* msg1, const char* msg2) {
  if (retry > 0) HandleErrorNoLog(-1, msg1, msg2, "LoadSPI()");
  return 1;
}

}  // namespace

void SPIoutSetBits(int word, uint16_t bits) {
  if (ValidWord(word)) ImageWord(word).fetch_or(static_cast<int16_t>(bits));
}

void SPIoutClearBits(int word, uint16_t bits) {
  if (ValidWord(word)) ImageWord(word).fetch_and(static_cast<int16_t>(~bits));
}

void SPIoutToggleBits(int word, uint16_t bits) {
  if (ValidWord(word)) ImageWord(word).fetch_xor(static_cast<int16_t>(bits));
}

void SPIoutChangeBits(int word, uint16_t clearBits, uint16_t setBits) {
  if (!ValidWord(word)) return;
  std::atomic_ref<int16_t> image = ImageWord(word);
  int16_t old = image.load();
  // Clearing and setting happen in one exchange, so no reader sees the gap between them. A failed
  // exchange reloads old, and the new value is worked out again. With 0x0F in the image, clear
  // 0x0C and set 0x04 give 0x07.
  while (!image.compare_exchange_weak(old, static_cast<int16_t>((old & ~clearBits) | setBits))) {
  }
}

uint16_t SPIoutWord(int word) {
  if (!ValidWord(word)) return 0xFFFF;
  return static_cast<uint16_t>(ImageWord(word).load());
}

int SPIlatchHigh(const Hardware_Map* pioMap) { return Latch(pioMap, kOutputLatch, true); }
int SPIlatchLow(const Hardware_Map* pioMap) { return Latch(pioMap, kOutputLatch, false); }
int SPIInputlatchHigh(const Hardware_Map* pioMap) { return Latch(pioMap, kInputLatch, true); }
int SPIInputlatchLow(const Hardware_Map* pioMap) { return Latch(pioMap, kInputLatch, false); }

int SPIinit() {
  if (!HardwareMapped(SpiPioMap())) PIOinit(SpiPioMap());
  Hardware_Map* spiMap = SpiMap();
  if (!HardwareMapped(spiMap)) {
    if (SPIopen(spiMap) != 0) return -1;
    if (MapRegisterPage(spiMap, "Map SPI memory", "SPIinit()") != 0) return -1;
  }
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm != nullptr && cvm->spiInitialized == 0) {
    write32(*spiMap, SPI_CR, 1);
    write32(*spiMap, SPI_IDR, 0xFFFF);
    write32(*spiMap, SPI_MR, read32(*spiMap, SPI_MR) & 0xFF7F);
    write32(*spiMap, SPI_CSR0, 0x0D82);
    SPIlatchLow(SpiPioMap());
    SPIInputlatchLow(SpiPioMap());
    ImageWord(2).store(static_cast<int16_t>(kInitialSpiOut2));
    ImageWord(1).store(static_cast<int16_t>(kInitialSpiOut1));
    ImageWord(0).store(static_cast<int16_t>(kInitialSpiOut0));
    // Set last; programs that start later find it set, map the registers for themselves and leave
    // the live image alone.
    cvm->spiInitialized = 1;
  }
  return 0;
}

int LoadSPI(const Hardware_Map* spiMap, int retry) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr) return -1;
  // Done before the port select below, so that the select bits of a valid request are put back
  // after this clear.
  if (cvm->uiControllerResetRequired == kControllerResetRequest) SPIoutClearBits(2, static_cast<uint16_t>(~kRebootPortLedMask));

  const uint32_t start = BoardMs();
  const unsigned port = cvm->usPortRequested & 0xFF;
  const int select = SelectFor(port);
  if (select >= 0) SPIoutChangeBits(2, kPortSelectBits, static_cast<uint16_t>(select << kPortSelectShift));

  const Hardware_Map* pioMap = SpiPioMap();
  if (spiMap == nullptr || !HardwareMapped(spiMap) || !HardwareMapped(pioMap)) {
    return HandleErrorNoLog(-1, "SPI Access", "Null Map", "LoadSPI()");
  }

  // One copy is compared, shifted and recorded; a change made by another program meanwhile is
  // picked up on the next call.
  const uint16_t image[3] = {SPIoutWord(0), SPIoutWord(1), SPIoutWord(2)};
  if (!lastWrittenValid || image[0] != lastWritten[0] || image[1] != lastWritten[1] || image[2] != lastWritten[2]) {
    for (uint16_t word : image) {
      if (!WaitStatus(*spiMap, SPI_SR_TDRE, start)) return TimedOut(retry, "SPI Write", "Wait for word timeout");
      write32(*spiMap, SPI_TDR, word);
    }
    // TDRE means only that the next word may be loaded; TXEMPTY means the last one has left the
    // shifter, and latching sooner would catch it half shifted.
    if (!WaitStatus(*spiMap, SPI_SR_TXEMPTY, start)) return TimedOut(retry, "SPI Write", "Wait for last word timeout");
    SPIlatchHigh(pioMap);
    SPIlatchLow(pioMap);
    // Only a latched image counts as written: a shift cut short is redone.
    for (int i = 0; i < 3; ++i) lastWritten[i] = image[i];
    lastWrittenValid = true;
  }
  // Ports 0 and 1 share their select bits, so the request is acknowledged
  // by what is latched, not by whether this call latched anything.
  if (select >= 0 && lastWrittenValid && ((lastWritten[2] & kPortSelectBits) >> kPortSelectShift) == select) {
    cvm->usPortSelected = static_cast<uint16_t>(port);
  }

  write32(*spiMap, SPI_CSR0, read32(*spiMap, SPI_CSR0) | SPI_CSR_CPOL);
  SPIInputlatchHigh(pioMap);
  SPIInputlatchLow(pioMap);
  // The zero word makes the clock run so that the latched inputs shift in; no output latch pulse
  // follows, so the outputs hold.
  write32(*spiMap, SPI_TDR, 0);
  const bool received = WaitStatus(*spiMap, SPI_SR_TXEMPTY, start);
  if (received) cvm->SPIinData = static_cast<int16_t>(read32(*spiMap, SPI_RDR) & 0xFFFF);
  // The output shift needs the idle-low clock back, also after a time-out.
  write32(*spiMap, SPI_CSR0, read32(*spiMap, SPI_CSR0) & ~SPI_CSR_CPOL);
  if (!received) return TimedOut(retry, "SPI Read", "Wait for byte timeout");
  return 0;
}

int LoadSPIwithRetrys() {
  int result = -1;
  for (int attempt = 0; attempt < kLoadTries; ++attempt) {
    if (attempt > 0) BoardSleepMs(kLoadRetryPauseMs);
    result = LoadSPI(SpiMap(), attempt);
    if (result == 0) break;
  }
  return result;
}

int InitSpiQueue() {
  // Only the controller's own programs open it, as the log queues.
  const int id = msgget(kSpiQueueKey, IPC_CREAT | kLogQueueMode);
  if (id < 0) return HandleError(errno, "SPI Queue Creation", " ", "InitSPiQueue()");
  ConsolePrintf("InitSpiQueue() SPI Queue initialized, ID %d\n\r", id);
  return id;
}

int SpiEvent(int /*event*/) { return 0; }

#ifndef GN5_DEVICE
// Clears the flag of the calling thread alone; the shared image and spiInitialized stay, so a
// later SPIinit maps the registers again without resetting the image.
void ResetSpiProgramState() {
  lastWrittenValid = false;
  *SpiMap() = kClosedHardwareMap;
  *SpiPioMap() = kClosedHardwareMap;
}
#endif
