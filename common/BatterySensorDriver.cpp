// The battery-sensor bus driver: USART1 at 2400 baud with its PDC, the DMA
// buffer page, the bus enable line and the two port inputs on PIOB.
//
//   maps ............ BsPIOmap, BsUARTmap, BsDmaBuffersMap and their open/close
//   BsUARTinit ...... the DMA page learnt from the kernel's buffer, USART set-up
//   transfer ........ SendAndReceiveBatterySensorData with its byte-time budgets
//   lines ........... bus enable, break, string present, short detect
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "BatterySensorBus.h"
#include "BoardClock.h"
#include "BoardMap.h"
#include "CommonMemory.h"
#include "Console.h"
#include "Logging.h"
#include "SharedMemory.h"

using namespace board;

namespace {

// Each thread has its own three maps, so a thread that wants to use the bus must run BsUARTinit
// itself; pages mapped by another thread do not show here.
thread_local Hardware_Map bsPioMap = kClosedHardwareMap;
thread_local Hardware_Map bsUartMap = kClosedHardwareMap;
thread_local Hardware_Map bsDmaMap = kClosedHardwareMap;

constexpr uint32_t kStringPresentSamples = 10;
constexpr uint32_t kSampleGapUs = 200;
constexpr uint32_t kSampleSettleUs = 10;
constexpr uint32_t kFatalPauseMs = 10000;
// One more than the longest message, so that the drain ends even on a line that does not go quiet.
constexpr uint32_t kStaleDrainLimit = kMessageBufferSize + 1;

uint32_t Uart(uint32_t reg) { return read32(bsUartMap, reg); }
void Uart(uint32_t reg, uint32_t value) { write32(bsUartMap, reg, value); }
void Pio(uint32_t reg, uint32_t value) { write32(bsPioMap, kPioBankB + reg, value); }

void SleepByteTimes(BoardPace* pace, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) pace->SleepUs(kBsByteTimeUs);
}

// The mask turns the physical base into its offset within the mapped page. The DMA page must be
// mapped before this is called, since map_base is not checked here.
uint8_t* DmaBuffer(uint32_t offset) {
  return static_cast<uint8_t*>(bsDmaMap.map_base) + (ptrCommonVolatileMemory->bsDmaBufferBase & bsDmaMap.mapMask) + offset;
}

// PB9 as a PIO output with synchronous writes, driven high or low.
void BusEnable(bool on) {
  // Without the PIO page the bus enable line is left as it is, and the caller is not told.
  if (!HardwareMapped(&bsPioMap)) return;
  Pio(PIO_PER, kBsEnable);
  Pio(PIO_OER, kBsEnable);
  Pio(PIO_OWER, kBsEnable);
  Pio(on ? PIO_SODR : PIO_CODR, kBsEnable);
}

// A pull-up input read through the PIO; glitch filter and multi-drive off.
void ConfigureInput(uint32_t pin) {
  Pio(PIO_IDR, pin);
  Pio(PIO_MDDR, pin);
  Pio(PIO_IFDR, pin);
  Pio(PIO_OWDR, pin);
  Pio(PIO_PUER, pin);
  Pio(PIO_PER, pin);
  Pio(PIO_ODR, pin);
}

bool PinLow(uint32_t pin) { return (read32(bsPioMap, kPioBankB + PIO_PDSR) & pin) == 0; }

// Leaves the map closed when the page cannot be mapped. errno is saved before the close, which may
// change it, and an open that failed without setting errno is reported as -1.
int MapDmaPage(uint32_t base, const char* openText, const char* mapText) {
  if (DmaBuffersOpen(&bsDmaMap, base) != 0) return HandleError(errno ? errno : -1, openText, "/dev/mem", "BsUARTinit()");
  if (MapMemoryPage(&bsDmaMap) != 0) {
    const int error = errno;
    CloseHardwareMap(&bsDmaMap);
    return HandleError(error, mapText, " ", "BsUARTinit()");
  }
  return 0;
}

// Bytes that a sensor is still sending from an earlier exchange (an
// over-long or late reply) are read off and thrown away until the line has
// been quiet for a byte time, so that they never open the next reply.
void DiscardStaleBytes(BoardPace* pace) {
  // This must run while the PDC receive channel is still disabled: the bytes then wait in US_RHR,
  // where the loop can take them, instead of landing in the DMA buffer and using up the count set
  // for the reply.
  Uart(US_CR, US_CR_RXEN);
  pace->SleepUs(kBsByteTimeUs);
  bool stale = false;
  for (uint32_t n = 0; n < kStaleDrainLimit && (Uart(US_CSR) & US_CSR_RXRDY); ++n) {
    Uart(US_RHR);
    stale = true;
    pace->SleepUs(kBsByteTimeUs);
  }
  if (stale) Uart(US_CR, US_CR_RSTRX | US_CR_RSTSTA);
}

}  // namespace

Hardware_Map* BsPIOmap() { return &bsPioMap; }
Hardware_Map* BsUARTmap() { return &bsUartMap; }
Hardware_Map* BsDmaBuffersMap() { return &bsDmaMap; }

int UARTopen(Hardware_Map* map, uint32_t base) {
  if (map == nullptr) return -1;
  if (OpenHardwareMap(map, base) != 0) return HandleError(errno, "BS UART Open", "/dev/mem", "UARTopen()");
  return 0;
}

// Unlike UARTopen, a failure is not reported here; MapDmaPage reports it with the text that its
// caller chose.
int DmaBuffersOpen(Hardware_Map* map, uint32_t base) {
  if (map == nullptr) return -1;
  if (OpenHardwareMap(map, base) != 0) return -1;
  return 0;
}

int UARTclose(Hardware_Map* map) {
  if (map == nullptr) return -1;
  UnmapHardwarePage(map);
  return CloseHardwareMap(map);
}

int DmaBuffersClose(Hardware_Map* map) {
  if (map == nullptr) return -1;
  UnmapMemoryPage(map);
  return CloseHardwareMap(map);
}

// Needs the common memory to be attached, and opens the PIO only if this thread has not done so
// yet. The UART must be mapped before the DMA page, because the address of that page may have to
// be read from the UART's PDC registers.
int BsUARTinit() {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  if (c == nullptr) return -1;
  if (bsPioMap.fd < 0 && PIOinit(&bsPioMap) != 0) return -1;
  if (UARTopen(&bsUartMap, kUsart1) != 0) return -1;
  if (MapHardwarePage(&bsUartMap) != 0) {
    const int error = errno;
    CloseHardwareMap(&bsUartMap);
    return HandleError(error, "Map BS UART memory", " ", "BsUARTinit()");
  }
  int result = 0;
  // The first set-up learns the DMA page and keeps its address in common memory; later ones map
  // the same page from there. They could not learn it again, because the kernel's values in
  // PDC_RPR and PDC_RCR are overwritten further down.
  if (c->bsUartInitialized) {
    result = MapDmaPage(c->bsDmaBufferBase, "Open BS DMA memory", "Map BS DMA memory");
  } else {
    if (c->bsDmaBufferBase == 0) {
      const uint32_t rpr = Uart(PDC_RPR);
      const uint32_t rcr = Uart(PDC_RCR);
      if (rpr == 0 || rcr <= kBsKernelBufferMinCount) {
        ConsolePrintf("\n\r%s FATAL ERROR - The BS PDC Buffers were not initialized by Linux.\a\n\r\n\r",
                      "BsUARTinit()");
        HandleError(-1, "gn5bscom", "BS DMA Buffer Error", "BsUARTinit()");
        // Both requests are raised before the pause, so that they can be seen in common memory
        // during the ten seconds before this process exits.
        ++c->exitAllLoops;
        c->uiControllerResetRequired = kControllerResetRequest;
        BoardSleepMs(kFatalPauseMs);
        std::exit(1);
      }
      // Rounds the kernel's buffer address down to the start of its page. This works only for a
      // page size that is a power of two: with a page of 0x1000 bytes, 0x20001234 would become
      // 0x20001000.
      c->bsDmaBufferBase = rpr & ~(kBsDmaPageSize - 1);
    }
    MapDmaPage(c->bsDmaBufferBase, "BS DMA Buffer Open", "Map BS DMA memory");
    c->bsUartInitialized = 1;
  }
  const uint32_t base = c->bsDmaBufferBase;
  Uart(PDC_RPR, base + kBsRxBufferOffset);
  Uart(PDC_RNPR, base + kBsRxNextOffset);
  Uart(PDC_TPR, base + kBsTxBufferOffset);
  Uart(PDC_TNPR, base + kBsTxNextOffset);
  Uart(US_CR, US_CR_RSTRX);
  Uart(US_CR, US_CR_RSTTX);
  // The transfers poll the status register, so every UART interrupt is masked.
  Uart(US_IDR, 0xFFFFFFFF);
  Uart(US_BRGR, kBsUartBaudDivisor);
  Uart(US_MR, kBsUartMode);
  Uart(US_RTOR, 0);
  // Both channels stay off until a transfer has set its own addresses and counts.
  Uart(PDC_PTCR, PDC_PTCR_RXTDIS | PDC_PTCR_TXTDIS);
  Uart(PDC_RCR, 0);
  Uart(PDC_RNCR, 0);
  DisplayUARTregisters(&bsUartMap);
  return result;
}

// Sends the message and, if expectedRxLength is not 0, waits for the reply. The outcome is in
// m->error; the return value is m->actualRxLength, which keeps the caller's value unless a reply
// was copied.
unsigned SendAndReceiveBatterySensorData(Message* m) {
  // A bus whose pages could not be mapped transfers nothing.
  if (ptrCommonVolatileMemory == nullptr || !HardwareMapped(&bsUartMap) || !HardwareMapped(&bsDmaMap)) {
    HandleErrorNoLog(-1, "BsUARTmap", "Null Pointer", "SendAndReceiveBatterySensorData()");
    m->error = kBsErrorTransmit;
    return m->actualRxLength;
  }
  // The shortened receive length is written back to the message, while the shortened send length
  // is used only here.
  m->adjustedRxLength = std::min(m->adjustedRxLength, kMessageBufferSize);
  const uint32_t txLength = std::min(m->adjustedTxLength, kMessageBufferSize);
  const uint32_t rxLength = m->adjustedRxLength;
  const uint32_t base = ptrCommonVolatileMemory->bsDmaBufferBase;
  std::memcpy(DmaBuffer(kBsTxBufferOffset), m->txBuffer, txLength);
  std::memset(DmaBuffer(kBsRxBufferOffset), 0, rxLength + 10);

  Uart(US_IDR, 0xFFFFFFFF);
  // Another divisor means that the UART was set up differently since BsUARTinit, so the mode and
  // the time-out are written again as well.
  if (Uart(US_BRGR) != kBsUartBaudDivisor) {
    Uart(US_BRGR, kBsUartBaudDivisor);
    Uart(US_MR, kBsUartMode);
    Uart(US_RTOR, 0);
  }
  // The receive side is prepared before anything is sent, so that a quick reply already finds its
  // buffer and count.
  Uart(US_CR, US_CR_RSTRX);
  Uart(PDC_RNCR, 0);
  Uart(PDC_RPR, base + kBsRxBufferOffset);
  Uart(PDC_RCR, rxLength);
  Uart(US_CR, US_CR_RSTTX);
  // TXBUFE rises only when the current and the next transmit counts are both 0, so a leftover next
  // count would hold up the wait below.
  Uart(PDC_TNCR, 0);
  Uart(PDC_TPR, base + kBsTxBufferOffset);
  Uart(PDC_TCR, txLength);

  // The waits of the transfer, counted in byte times, keep to deadlines;
  // each wait counts from its own start, however late this process saw it.
  BoardPace pace;
  DiscardStaleBytes(&pace);
  Uart(PDC_PTCR, PDC_PTCR_RXTEN | PDC_PTCR_TXTEN);
  Uart(US_CR, US_CR_RXEN | US_CR_TXEN);
  pace.Restart();

  // Allows one byte time for each byte and three more: 8 bytes get 11 waits before the transfer
  // counts as failed.
  for (uint32_t budget = txLength + 3; !(Uart(US_CSR) & US_CSR_TXBUFE);) {
    if (budget == 0) {
      m->error = kBsErrorTransmit;
      break;
    }
    pace.SleepUs(kBsByteTimeUs);
    --budget;
  }
  pace.Restart();
  if (m->expectedRxLength == 0 || m->error != 0) {
    Uart(US_CR, US_CR_RXDIS);
    Uart(PDC_PTCR, PDC_PTCR_RXTDIS);
    // TXBUFE tells that the PDC has handed over its last byte, not that the byte has left the
    // line; the wait gives it time to go out.
    SleepByteTimes(&pace, 3);
    return m->actualRxLength;
  }

  // Until the first byte arrives, the budget is the reply length, the extra time in whole byte
  // times and 10 more. A reply of 20 bytes without extra time gets 30 byte times.
  uint32_t budget = rxLength + m->uiExtraRxTimeUs * 1000u / (kBsByteTimeUs * 1000u) + 10;
  bool firstByteSeen = false;
  while (!(Uart(US_CSR) & US_CSR_ENDRX)) {
    if (budget == 0) {
      m->error = kBsErrorNoReply;
      break;
    }
    pace.SleepUs(kBsByteTimeUs);
    --budget;
    // PDC_RCR counts down from rxLength, so any other value means that a byte has arrived. From
    // then on only the reply itself is waited for: 20 byte times for 20 bytes, whatever was left
    // of the first budget.
    if (!firstByteSeen && Uart(PDC_RCR) != rxLength) {
      firstByteSeen = true;
      budget = rxLength;
      pace.Restart();
    }
  }
  Uart(US_CR, US_CR_RXDIS | US_CR_TXDIS);
  Uart(PDC_PTCR, PDC_PTCR_RXTDIS | PDC_PTCR_TXTDIS);
  if (m->error == 0) {
    // PDC_RPR has moved on by one for each byte stored, so its distance from the buffer start is
    // the number received. After a time-out nothing is copied, and a partial reply stays in the
    // DMA buffer.
    const uint32_t received = std::min(Uart(PDC_RPR) - (base + kBsRxBufferOffset), kMessageBufferSize);
    std::memcpy(m->rxBuffer, DmaBuffer(kBsRxBufferOffset), received);
    m->actualRxLength = received;
  }
  return m->actualRxLength;
}

void EnableBatterySensorCom() { BusEnable(true); }
void DisableBatterySensorCom() { BusEnable(false); }

// The bus is enabled first so that the break reaches it, and the PDC is stopped so that no data is
// sent. The break lasts until StopBatterySensorBreak, which also leaves the bus disabled.
void StartBatterySensorBreak() {
  EnableBatterySensorCom();
  Uart(PDC_TCR, 0);
  Uart(PDC_PTCR, PDC_PTCR_RXTDIS | PDC_PTCR_TXTDIS);
  Uart(US_CR, US_CR_TXEN);
  Uart(US_CR, US_CR_STTBRK);
}

void StopBatterySensorBreak() {
  Uart(US_CR, US_CR_STPBRK);
  Uart(US_CR, US_CR_TXDIS);
  DisableBatterySensorCom();
}

// The port is only checked for its range; the same pin is read for each port. All ten samples,
// spread over at least 2.1 ms, must be low: nine low and one high give 0.
int GetStringPresent(uint8_t port) {
  if (port < 1 || port > 6) return 0;
  if (!HardwareMapped(&bsPioMap)) {
    HandleErrorNoLog(-1, "BsPIOmap", "Null Pointer", "GetStringPresent()");
    return 0;
  }
  uint32_t low = 0;
  for (uint32_t i = 0; i < kStringPresentSamples; ++i) {
    BoardSleepUs(kSampleGapUs);
    ConfigureInput(kBsStringPresent);
    BoardSleepUs(kSampleSettleUs);
    if (PinLow(kBsStringPresent)) ++low;
  }
  return low == kStringPresentSamples ? 1 : 0;
}

// One sample decides, without the repeats of GetStringPresent. An unmapped PIO reads as no fault.
int GetStringFault() {
  if (!HardwareMapped(&bsPioMap)) return 0;
  ConfigureInput(kBsShortDetect);
  return PinLow(kBsShortDetect) ? 1 : 0;
}

// Reading US_RHR takes a waiting byte out of the receiver, so this must not be called while a
// reply is coming in.
void DisplayUARTregisters(const Hardware_Map* map) {
  if (map == nullptr || !HardwareMapped(map)) return;
  struct Named {
    const char* name;
    uint32_t reg;
  };
  static constexpr Named kShown[] = {
      {"MR", US_MR},       {"IMR", US_IMR},     {"CSR", US_CSR},     {"RHR", US_RHR},
      {"BRGR", US_BRGR},   {"RTOR", US_RTOR},   {"TTGR", US_TTGR},   {"PTSR", PDC_PTSR},
      {"RPR", PDC_RPR},    {"RCR", PDC_RCR},    {"RNPR", PDC_RNPR},  {"RNCR", PDC_RNCR},
      {"TPR", PDC_TPR},    {"TCR", PDC_TCR},    {"TNPR", PDC_TNPR},  {"TNCR", PDC_TNCR},
  };
  for (const Named& r : kShown)
    ConsolePrintf("%-5s 0x%08X 0x%08X\n\r", r.name, map->physicalBase + r.reg, read32(*map, r.reg));
}

// Each map is tested by itself, so this also suits a set-up that failed part way.
void CleanUpBS() {
  if (bsPioMap.fd >= 0) PIOclose(&bsPioMap);
  if (bsUartMap.fd >= 0) UARTclose(&bsUartMap);
  if (bsDmaMap.fd >= 0) DmaBuffersClose(&bsDmaMap);
}

// Gives a high pulse of about a microsecond on the trigger pin and leaves it low.
void Trigger() {
  if (!HardwareMapped(&bsPioMap)) return;
  Pio(PIO_PER, kBsTrigger);
  Pio(PIO_OER, kBsTrigger);
  Pio(PIO_OWER, kBsTrigger);
  Pio(PIO_SODR, kBsTrigger);
  BoardSleepUs(1);
  Pio(PIO_CODR, kBsTrigger);
}

// The bus ends up enabled, even if it was disabled before the call.
void PulseBatterySensorComDisableEnable() {
  DisableBatterySensorCom();
  BoardSleepUs(10);
  EnableBatterySensorCom();
}
