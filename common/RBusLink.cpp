// The R-Bus link: USART0 at 9600 baud in RS-485 mode with its PDC, the DMA
// buffer page, the two ports' select lines on PIOA, PIOB and PIOC.
//
//   maps ............ RbusPIOmap, RbusUARTmap, RbusDmaBuffersMap
//   RbusUARTinit .... the DMA page adopted from the kernel's buffer, USART set-up
//   exchange ........ SendAndReceiveRBusData with its microsecond budgets
//   frames .......... TxToAndRxFromRemote, TxAndRxMessage, the sum and its check
//   lines ........... port select, LEDs, break, trigger
//   upload .......... StartRbusUpload, SendRbusUploadRecord
#include "RBusLink.h"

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

thread_local Hardware_Map rbPioMap = kClosedHardwareMap;
thread_local Hardware_Map rbUartMap = kClosedHardwareMap;
thread_local Hardware_Map rbDmaMap = kClosedHardwareMap;
thread_local Message pollMessage;

constexpr uint32_t kTransmitAllowanceUs = 200000;
constexpr uint32_t kReceiveAllowanceBytes = 40;
constexpr uint32_t kLongReceiveLimitUs = 200000;
constexpr uint32_t kQuietBytes = 3;      // a line quiet this many byte times has ended its frame
constexpr uint32_t kFirstLookBytes = 3;  // the transmitter is first looked at this many bytes before the end
constexpr uint32_t kShortReplyCap = 50;  // a non-Modbus exchange awaits at most...
constexpr uint32_t kShortReplyAwaited = 30;  // ...this many bytes
constexpr uint32_t kSelectSettleMs = 2;
constexpr uint32_t kExchangePauseMs = 100;
constexpr uint32_t kFatalPauseMs = 10000;
constexpr uint32_t kUploadStartLength = 6;
constexpr uint32_t kUploadStartReply = 3;
constexpr uint8_t kUploadStartByte = 0xC1;
constexpr uint8_t kUploadCheckBase = 63;

// Green and red bits of each port's LED in SPI word 1.
struct LedBits {
  uint16_t green;
  uint16_t red;
};
constexpr LedBits kPort1Led{0x0001, 0x0002}, kPort2Led{0x0004, 0x0008}, kBothLeds{0x0005, 0x000A};

// One select line: its bank and bit, and its level for port 1, port 2 and neither.
struct SelectLine {
  uint32_t bank;
  uint32_t pin;
  bool port1, port2, neither;
};
constexpr SelectLine kPA5{kPioBankA, kRbusPA5, true, false, true};
constexpr SelectLine kPA4{kPioBankA, kRbusPA4, false, true, false};
constexpr SelectLine kPC1{kPioBankC, kRbusPC1, false, true, true};
constexpr SelectLine kPB8{kPioBankB, kRbusPB8, true, false, false};
constexpr SelectLine kPort1Order[] = {kPA5, kPA4, kPC1, kPB8};
constexpr SelectLine kPort2Order[] = {kPC1, kPB8, kPA5, kPA4};
constexpr SelectLine kNeitherOrder[] = {kPC1, kPB8, kPA5, kPA4};

uint32_t Uart(uint32_t reg) { return read32(rbUartMap, reg); }
void Uart(uint32_t reg, uint32_t value) { write32(rbUartMap, reg, value); }
void Pio(uint32_t bank, uint32_t reg, uint32_t value) { write32(rbPioMap, bank + reg, value); }

uint32_t DmaBase() { return ptrCommonVolatileMemory->rbusDmaBufferBase; }

uint8_t* DmaBuffer(uint32_t offset) {
  return static_cast<uint8_t*>(rbDmaMap.map_base) + (DmaBase() & rbDmaMap.mapMask) + offset;
}

void Drive(const SelectLine& line, bool high) {
  Pio(line.bank, PIO_PER, line.pin);
  Pio(line.bank, PIO_OER, line.pin);
  Pio(line.bank, high ? PIO_SODR : PIO_CODR, line.pin);
  Pio(line.bank, PIO_OWER, line.pin);
}

int MapDmaPage(uint32_t base, const char* openText, const char* mapText) {
  if (DmaBuffersOpen(&rbDmaMap, base) != 0) return HandleError(errno ? errno : -1, openText, "/dev/mem", "RbusUARTinit()");
  if (MapMemoryPage(&rbDmaMap) != 0) {
    const int error = errno;
    CloseHardwareMap(&rbDmaMap);
    return HandleError(error, mapText, " ", "RbusUARTinit()");
  }
  return 0;
}

// A second set-up (the test button) starts from closed maps, so that no
// press leaves a descriptor or a mapping behind.
void CloseUartAndDma() {
  if (rbUartMap.fd >= 0 || HardwareMapped(&rbUartMap)) UARTclose(&rbUartMap);
  if (rbDmaMap.fd >= 0 || HardwareMapped(&rbDmaMap)) DmaBuffersClose(&rbDmaMap);
}

// Adopts the kernel's receive buffer page, or ends the process.
void AdoptKernelBuffer(CommonVolatileMemory* c) {
  const uint32_t rpr = Uart(PDC_RPR);
  const uint32_t rcr = Uart(PDC_RCR);
  if (rpr != 0 && rcr >= kRbusKernelBufferMinCount) {
    c->rbusDmaBufferBase = rpr & ~(kRbusDmaPageSize - 1);
    return;
  }
  ConsolePrintf("%s FATAL ERROR - The R-BUS PDC Buffers were not initialized by Linux.\a\n\r", "RbusUARTinit()");
  HandleError(-1, "gn5remcom", "R-BUS DMA Buffer Error", "RbusUARTinit()");
  ++c->exitAllLoops;
  c->uiControllerResetRequired = kControllerResetRequest;
  BoardSleepMs(kFatalPauseMs);
  std::exit(1);
}

void ProgramUsart(uint32_t base) {
  Uart(PDC_RPR, base + kRbusRxBufferOffset);
  Uart(PDC_RNPR, base + kRbusRxNextOffset);
  Uart(PDC_TPR, base + kRbusTxBufferOffset);
  Uart(PDC_TNPR, base + kRbusTxNextOffset);
  Uart(US_CR, US_CR_RSTRX);
  Uart(US_CR, US_CR_RSTTX);
  Uart(US_IDR, 0xFFFFFFFF);
  Uart(US_CR, US_CR_RXEN | US_CR_TXEN | US_CR_RSTSTA);
  Uart(US_BRGR, kRbusUartBaudDivisor);
  Uart(US_MR, kRbusUartMode);
  Uart(US_RTOR, 0);
  Uart(PDC_PTCR, PDC_PTCR_RXTDIS | PDC_PTCR_TXTDIS);
  Uart(PDC_RCR, 0);
  Uart(PDC_RNCR, 0);
}

bool Elapsed(uint32_t startUs, uint32_t limitUs) { return BoardUs() - startUs > limitUs; }

// The receive half of an exchange (steps a to c of each turn). The turn
// looks at the receive pointer alone, which tells ENDRX as well (the
// counter ran out when maxRxLength bytes are in), so that the simulator can
// hold the one register a waiting turn reads.
void Receive(Message* m, uint32_t base, uint32_t receiveLimitUs) {
  const CommonVolatileMemory* c = ptrCommonVolatileMemory;
  const uint32_t capacity = std::min(m->maxRxLength, kMessageBufferSize);
  uint8_t awaited = static_cast<uint8_t>(m->adjustedRxLength);
  bool lengthTaken = false;
  uint32_t previous = 0;
  const uint32_t start = BoardUs();
  for (;;) {
    const uint32_t pointer = Uart(PDC_RPR) - (base + kRbusRxBufferOffset);
    if (pointer >= capacity) return;  // ENDRX
    if (!lengthTaken && previous > 2) {
      lengthTaken = true;
      receiveLimitUs = kLongReceiveLimitUs;
      const uint8_t* rx = DmaBuffer(kRbusRxBufferOffset);
      if (rx[0] != kRbusReplyStart) {
        if (c->uiUploadRunning == 0) m->error = kRbusBadStartSeen;
        return;
      }
      awaited = static_cast<uint8_t>(rx[1] + 2);
      if (awaited > m->maxRxLength) {
        m->error = kRbusTooLong;
        return;
      }
    }
    const uint32_t received = pointer & 0xFF;
    // At least, not exactly: a byte time lost between two looks must not
    // turn a complete reply into a time-out.
    if (received >= awaited) return;
    previous = received;
    const uint32_t elapsed = BoardUs() - start;
    if (elapsed > receiveLimitUs) {
      if (!(Uart(US_CSR) & US_CSR_ENDRX)) m->error = kRbusTimeout;
      return;
    }
    // Nothing can end before the bytes still awaited (before the length is
    // known: the first three) have come in, so the next look waits for them:
    // fewer looks, none of them later than a byte time.
    const uint32_t first = std::min<uint32_t>(awaited, 3);
    const uint32_t stillAwaited = lengthTaken ? awaited - received : received < first ? first - received : 1;
    const uint32_t untilLimit = receiveLimitUs - elapsed + kRbusByteTimeUs;
    BoardSleepUs(std::min(std::max(stillAwaited, 1u) * kRbusByteTimeUs, untilLimit));
  }
}

// Reception starts again at the head of the buffer once the last bytes are
// in the transmitter, which leaves them a byte time or two to go out before
// any module can answer.
void RearmReception(const Message* m, uint32_t base, uint32_t maxRx) {
  Uart(PDC_PTCR, PDC_PTCR_RXTDIS);
  Uart(US_CR, US_CR_RSTRX);
  std::memset(DmaBuffer(kRbusRxBufferOffset), 0, std::min(m->adjustedRxLength, kMessageBufferSize));
  Uart(PDC_RPR, base + kRbusRxBufferOffset);
  Uart(PDC_RCR, maxRx);
  Uart(PDC_PTCR, PDC_PTCR_RXTEN);
  Uart(US_CR, US_CR_RXEN);
}

// A known module that did not answer in time may answer yet: the port is
// held, listening, until the latest a reply may start and the line has been
// quiet for a few byte times since, so that a late reply cannot run into
// the next exchange (on RS-485 two talkers garble each other).
void WaitOutLateReply(uint32_t base, uint32_t sentUs) {
  uint32_t last = Uart(PDC_RPR) - base;
  uint32_t quietSince = BoardUs();
  while (!Elapsed(sentUs, kLongReceiveLimitUs) || !Elapsed(quietSince, kQuietBytes * kRbusByteTimeUs)) {
    if (Elapsed(sentUs, 2 * kLongReceiveLimitUs)) return;  // a module that does not stop talking
    BoardSleepUs(kQuietBytes * kRbusByteTimeUs);
    const uint32_t now = Uart(PDC_RPR) - base;
    if (now != last) {
      last = now;
      quietSince = BoardUs();
    }
  }
}

void ReportFailedValidation(const Message* m, const char* format, uint32_t last) {
  ConsolePrintf(format, "TxToAndRxFromRemote()", m->port, m->error, m->responseExpected, m->txBuffer[2], last);
  DisplayRequestMessage(m);
  DisplayResponseMessage(m);
}

// Wait, activity LED, exchange with time stamps, LED off: what both frame
// exchanges share.
void TimedExchange(Message* m) {
  BoardSleepMs(kExchangePauseMs);
  SetRBusLed(m->port, kRbusLedActivity);
  m->txTime = static_cast<int32_t>(BoardMs());
  m->rxTime = 0;
  SendAndReceiveRBusData(m);
  m->rxTime = static_cast<int32_t>(BoardMs());
}

// An upload frame to the job's port, with time stamps: a device addressed
// alone answers `reply` bytes, a global address none.
void SendUploadFrame(const UploadContext* ulc, Message* m, uint32_t reply) {
  const bool global = ulc->eAddressMode == eUploadAddressMode::ulam_global;
  m->expectedRxLength = m->adjustedRxLength = global ? 0 : reply;
  m->port = static_cast<uint16_t>(ulc->ePort);
  m->error = 0;
  m->actualRxLength = 0;
  m->txTime = static_cast<int32_t>(BoardMs());
  SendAndReceiveRBusData(m);
  m->rxTime = static_cast<int32_t>(BoardMs());
}

}  // namespace

Hardware_Map* RbusPIOmap() { return &rbPioMap; }
Hardware_Map* RbusUARTmap() { return &rbUartMap; }
Hardware_Map* RbusDmaBuffersMap() { return &rbDmaMap; }

int RbusUARTinit() {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  if (c == nullptr) return -1;
  ConsolePrintf("%s START, base %p, initialized %d\n\r", "RbusUARTinit()",
                reinterpret_cast<void*>(static_cast<uintptr_t>(c->rbusDmaBufferBase)), c->pbUartInitialized);
  if (!HardwareMapped(&rbPioMap)) {
    PIOinit(&rbPioMap);
  } else if (c->ucTestButton != 0) {
    ConsolePrintf("%s Reinitialize R-BUS PIO, TestButton\n\r", "RbusUARTinit()");
    PIOinit(&rbPioMap);
    c->ucTestButton = 0;
    if (c->ucTestButton2 != 1) return 0;
  }
  CloseUartAndDma();
  int result = 0;
  if (UARTopen(&rbUartMap, kUsart0) != 0) {
    result = -1;
  } else if (MapHardwarePage(&rbUartMap) != 0) {
    const int error = errno;
    CloseHardwareMap(&rbUartMap);
    result = HandleError(error, "Map R-BUS UART memory", " ", "RbusUARTinit()");
  } else if (c->pbUartInitialized) {
    result = MapDmaPage(c->rbusDmaBufferBase, "Open R-Bus DMA memory", "Map R-Bus DMA memory");
  } else {
    ConsolePrintf("%s UART not Initialized\n\r", "RbusUARTinit()");
    DisplayUARTregisters(&rbUartMap);
    if (c->rbusDmaBufferBase == 0) AdoptKernelBuffer(c);
    result = MapDmaPage(c->rbusDmaBufferBase, "R-Bus DMA Buffer Open", "Map R-BUS DMA memory");
    ConsolePrintf("%s UART map %p, DMA map %p\n\r", "RbusUARTinit()", rbUartMap.map_base, rbDmaMap.map_base);
    c->pbUartInitialized = 1;
  }
  if (HardwareMapped(&rbUartMap)) {
    ProgramUsart(c->rbusDmaBufferBase);
    DisplayUARTregisters(&rbUartMap);
  }
  ConsolePrintf("%s END, base 0x%08X, result %d\n\r", "RbusUARTinit()", c->rbusDmaBufferBase, result);
  return result;
}

uint32_t SendAndReceiveRBusData(Message* m) {
  if (ptrCommonVolatileMemory == nullptr || !HardwareMapped(&rbUartMap) || !HardwareMapped(&rbDmaMap)) {
    HandleErrorNoLog(-1, "RbusUARTmap", "Null Pointer", "SendAndReceiveRBusData()");
    m->error = kRbusTransmitTimeout;
    return m->actualRxLength;
  }
  const uint32_t txLength = std::min(m->adjustedTxLength, kMessageBufferSize);
  const uint32_t transmitLimitUs = txLength * kRbusByteTimeUs + kTransmitAllowanceUs;
  const uint32_t receiveLimitUs = (m->adjustedRxLength + kReceiveAllowanceBytes) * kRbusByteTimeUs;
  if (m->ucRbusType != kRbusTypeMbi && m->adjustedRxLength > kShortReplyCap) m->adjustedRxLength = kShortReplyAwaited;
  const uint32_t maxRx = std::min(m->maxRxLength, kMessageBufferSize);
  const uint32_t base = DmaBase();
  std::memcpy(DmaBuffer(kRbusTxBufferOffset), m->txBuffer, txLength);
  std::memset(DmaBuffer(kRbusRxBufferOffset), 0, std::min(m->adjustedRxLength, kMessageBufferSize));

  SelectRBusPort(m->port);
  BoardSleepMs(kSelectSettleMs);

  Uart(US_IDR, 0xFFFFFFFF);
  Uart(US_CR, US_CR_RSTRX | US_CR_RSTTX);
  Uart(US_BRGR, kRbusUartBaudDivisor);
  Uart(US_MR, kRbusUartMode);
  Uart(US_RTOR, 0);
  Uart(PDC_RNCR, 0);
  Uart(PDC_RPR, base + kRbusRxBufferOffset);
  Uart(PDC_RCR, maxRx);
  Uart(PDC_TNCR, 0);
  Uart(PDC_TPR, base + kRbusTxBufferOffset);
  Uart(PDC_TCR, txLength);
  Uart(PDC_PTCR, PDC_PTCR_RXTEN | PDC_PTCR_TXTEN);
  Uart(US_CR, US_CR_RXEN | US_CR_TXEN | US_CR_RSTSTA);

  const uint32_t start = BoardUs();
  // Bytes that come in while the request is still leaving are no reply to
  // it (the late reply of a module polled before): when there are any,
  // reception starts over once the request has left.
  bool staleBytes = false;
  // The last byte reaches the transmitter two byte times before the end of
  // the request: the first look waits until shortly before.
  if (txLength > kFirstLookBytes) BoardSleepUs((txLength - kFirstLookBytes) * kRbusByteTimeUs);
  while (!(Uart(US_CSR) & US_CSR_TXBUFE)) {
    if (!staleBytes) staleBytes = Uart(PDC_RPR) != base + kRbusRxBufferOffset;
    if (Elapsed(start, transmitLimitUs)) {
      if (!(Uart(US_CSR) & US_CSR_TXBUFE)) m->error = kRbusTransmitTimeout;
      break;
    }
    BoardSleepUs(kRbusByteTimeUs);
  }
  Uart(US_CR, US_CR_TXDIS);
  Uart(PDC_PTCR, PDC_PTCR_TXTDIS);

  if (m->expectedRxLength == 0 || m->error != 0) {
    Uart(US_CR, US_CR_RXDIS);
    Uart(PDC_PTCR, PDC_PTCR_RXTDIS);
    BoardSleepUs(3 * kRbusByteTimeUs);
  } else {
    if (staleBytes) RearmReception(m, base, maxRx);
    Receive(m, base, receiveLimitUs);
    if (m->error == kRbusTimeout && m->responseExpected == 1) WaitOutLateReply(base, start);
    Uart(US_CR, US_CR_RXDIS);
    Uart(PDC_PTCR, PDC_PTCR_RXTDIS);
    if (m->error == 0) {
      const uint32_t received = std::min(Uart(PDC_RPR) - (base + kRbusRxBufferOffset), maxRx);
      std::memcpy(m->rxBuffer, DmaBuffer(kRbusRxBufferOffset), received);
      m->actualRxLength = received;
    }
  }
  DisableRBusPorts();
  if (m->error == 0 && m->actualRxLength == 0 && m->expectedRxLength != 0) m->error = kRbusNothingReceived;
  return m->actualRxLength;
}

uint16_t RbusFrameSum(const uint8_t* frame, uint32_t length) {
  uint16_t sum = 0;
  for (uint32_t i = 0; i < length; ++i)
    if (length < 3 || (i + 3 != length && i + 2 != length)) sum = static_cast<uint16_t>(sum + frame[i]);
  return sum;
}

int32_t ValidateRbusReply(const uint8_t* reply, uint32_t length) {
  if (length == 0 || reply[0] != kRbusReplyStart) return kRbusBadStart;
  // The sum bytes lie where the length byte puts them, or the frame is not whole.
  if (length < 4 || reply[1] + 2u != length) return kRbusBadSum;
  const uint16_t carried = static_cast<uint16_t>(reply[length - 3] << 8 | reply[length - 2]);
  return RbusFrameSum(reply, length) == carried ? 0 : kRbusBadSum;
}

Message* TxToAndRxFromRemote(uint16_t port, uint8_t address, uint8_t type, uint8_t control, uint8_t aux,
                             uint8_t showErrors) {
  Message* m = &pollMessage;
  InitMessage(m);
  m->maxRxLength = kRbusPollMaxReply;
  const uint8_t frame[kRbusPollLength] = {kRbusRequestStart, kRbusPollLength - 2, type, address, control, aux, 0, 0,
                                          kRbusEnd};
  std::memcpy(m->txBuffer, frame, sizeof frame);
  const uint16_t sum = RbusFrameSum(frame, kRbusPollLength);
  m->txBuffer[6] = static_cast<uint8_t>(sum >> 8);
  m->txBuffer[7] = static_cast<uint8_t>(sum);
  m->expectedRxLength = kRbusPollExpectedReply;
  m->port = port;
  m->responseExpected = showErrors;
  m->adjustedTxLength = kRbusPollLength;
  m->adjustedRxLength = kRbusPollAwaited;
  TimedExchange(m);
  if (m->error == 0 && m->responseExpected == 1) {
    m->error = ValidateRbusReply(m->rxBuffer, m->actualRxLength);
    if (m->error == 0 && m->rxBuffer[3] != address) m->error = kRbusWrongAddress;
    if (m->error != 0)
      ReportFailedValidation(m, "%s port %d, ERROR %d, responseExpected %d, type %d, address %d\n\r", address);
  } else if (showErrors == 1) {
    RbusTrigger();
  }
  SetRBusLed(port, kRbusLedOff);
  return m;
}

Message* TxAndRxMessage(Message* m, uint8_t showErrors) {
  m->error = 0;
  m->actualRxLength = 0;
  m->adjustedRxLength = m->expectedRxLength + 2;
  TimedExchange(m);
  if (m->error == 0 && m->responseExpected == 1) {
    m->error = ValidateRbusReply(m->rxBuffer, m->actualRxLength);
    if (m->error != 0 && showErrors != 0) {
      ConsolePrintf("%s port %d, ERROR %d, responseExpected %d, type %d, adjustedLength %d\n\r", "TxAndRxMessage()",
                    m->port, m->error, m->responseExpected, kRbusTypeMbi, m->adjustedRxLength);
      DisplayRequestMessage(m);
      DisplayResponseMessage(m);
    }
  } else if (m->error != 0 && showErrors == 1) {
    RbusTrigger();
  }
  SetRBusLed(m->port, kRbusLedOff);
  return m;
}

void SelectRBusPort(uint16_t port) {
  if (!HardwareMapped(&rbPioMap)) return;
  for (uint32_t bank : {kPioBankA, kPioBankB, kPioBankC}) {
    Pio(bank, PIO_IDR, 0xFFFFFFFF);
    Pio(bank, PIO_MDDR, 0xFFFFFFFF);
    Pio(bank, PIO_IFDR, 0xFFFFFFFF);
  }
  if (port == 1) {
    for (const SelectLine& line : kPort1Order) Drive(line, line.port1);
  } else if (port == 2) {
    for (const SelectLine& line : kPort2Order) Drive(line, line.port2);
  } else {
    DisableRBusPorts();
  }
}

void DisableRBusPorts() {
  if (!HardwareMapped(&rbPioMap)) return;
  for (const SelectLine& line : kNeitherOrder) Drive(line, line.neither);
}

void StartRbusBreak(uint16_t port) {
  SelectRBusPort(port);
  if (!HardwareMapped(&rbUartMap)) return;
  Uart(PDC_TCR, 0);
  Uart(PDC_PTCR, PDC_PTCR_RXTDIS | PDC_PTCR_TXTDIS);
  Uart(US_CR, US_CR_TXEN);
  Uart(US_CR, US_CR_STTBRK);
}

void StopRbusBreak() {
  if (HardwareMapped(&rbUartMap)) {
    Uart(US_CR, US_CR_STPBRK);
    Uart(US_CR, US_CR_TXDIS);
  }
  DisableRBusPorts();
}

void SetRBusLed(uint16_t port, int colour) {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  if (c == nullptr) return;
  const LedBits bits = port == 1 ? kPort1Led : port == 2 ? kPort2Led : kBothLeds;
  auto word = static_cast<uint16_t>(c->SPIoutData[1]);
  switch (colour) {
    case kRbusLedOff: word = static_cast<uint16_t>(word | bits.green | bits.red); break;
    case kRbusLedActivity: word = static_cast<uint16_t>((word & ~bits.green) | bits.red); break;
    case kRbusLedError: word = static_cast<uint16_t>((word & ~bits.red) | bits.green); break;
    default: return;
  }
  c->SPIoutData[1] = static_cast<int16_t>(word);
}

void StartRbusUpload(UploadContext* ulc, Message* m) {
  const uint8_t fields[4] = {static_cast<uint8_t>(ulc->cMsgAddress), static_cast<uint8_t>(ulc->cMsgType),
                             static_cast<uint8_t>(ulc->cMsgHwVersion), static_cast<uint8_t>(ulc->cMsgFwVersion)};
  m->txBuffer[0] = kUploadStartByte;
  uint8_t check = kUploadCheckBase;
  for (int i = 0; i < 4; ++i) {
    m->txBuffer[1 + i] = fields[i];
    check = static_cast<uint8_t>(check - fields[i]);
  }
  m->txBuffer[5] = check;
  m->adjustedTxLength = kUploadStartLength;
  SendUploadFrame(ulc, m, kUploadStartReply);
}

void SendRbusUploadRecord(UploadContext* ulc, Message* m) {
  m->adjustedTxLength = m->txLength;
  SendUploadFrame(ulc, m, 1);
}

void RbusTrigger() {
  if (!HardwareMapped(&rbPioMap)) return;
  Pio(kPioBankB, PIO_PER, kRbusTrigger);
  Pio(kPioBankB, PIO_OER, kRbusTrigger);
  Pio(kPioBankB, PIO_OWER, kRbusTrigger);
  Pio(kPioBankB, PIO_SODR, kRbusTrigger);
  BoardSleepUs(1);
  Pio(kPioBankB, PIO_CODR, kRbusTrigger);
}

void CleanUpRbus() {
  if (rbPioMap.fd >= 0 || HardwareMapped(&rbPioMap)) PIOclose(&rbPioMap);
  CloseUartAndDma();
}

#ifndef GN5_DEVICE
void ResetRbusProgramState() {
  rbPioMap = rbUartMap = rbDmaMap = kClosedHardwareMap;
}
#endif
