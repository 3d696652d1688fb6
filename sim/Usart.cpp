// A USART with its PDC: bytes leave back to back at the programmed baud rate
// while the transmitter and its DMA transfer are on, and arriving bytes go
// to memory while the receiver and its DMA transfer are on (else into RHR).
// Time is caught up lazily: before every access (Advance) the line's bytes
// up to the present are moved.
#include "Usart.h"

#include <algorithm>
#include <climits>

#include "BoardMap.h"

namespace gn5sim {

using namespace board;

namespace {
constexpr uint32_t kCsrHeld = US_CSR;
}  // namespace

Usart::Usart(const char* name, TimeSource* time, DmaMemory* memory) : name_(name), time_(time), memory_(memory) {
  Reset();
}

void Usart::Reset() {
  mr_ = imr_ = brgr_ = rtor_ = ttgr_ = rhr_ = 0;
  // The receive pointer and count restart from the kernel values and not from zero, unlike the
  // other PDC registers.
  rpr_ = kernelRpr;
  rcr_ = kernelRcr;
  tpr_ = tcr_ = rnpr_ = rncr_ = tnpr_ = tncr_ = 0;
  rxOn_ = txOn_ = rxPdc_ = txPdc_ = false;
  // The line must hear that the break ended before the flag is cleared, or it would stay in break.
  if (breakOn_ && line_) line_->Break(time_->NowUs(), false);
  breakOn_ = false;
  rxrdy_ = overrun_ = rxbrk_ = false;
  holding_ = shifting_ = draining_ = false;
  txClockUs_ = time_->NowUs();
}

// Time of one character on the line, start bit included. UINT64_MAX means no baud rate is set, and
// callers must test for it before adding it to a time.
uint64_t Usart::ByteUs() const {
  const uint32_t cd = brgr_ & 0xFFFF;
  if (cd == 0) return UINT64_MAX;
  const uint32_t dataBits = 5 + ((mr_ & US_MR_CHRL_MASK) >> 6);
  // Parity codes from 4 up add no bit. With 8 data bits, no parity and one stop bit a character
  // has 10 bits, or 160 * cd master clocks; the result is rounded to the nearest microsecond.
  const uint32_t parity = ((mr_ & US_MR_PAR_MASK) >> 9) >= 4 ? 0 : 1;
  const uint32_t stopBits = ((mr_ & US_MR_NBSTOP_MASK) >> 12) == 2 ? 2 : 1;
  const uint64_t bits = 1 + dataBits + parity + stopBits;
  return (bits * 16 * cd * 1000000ull + kMasterClockHz / 2) / kMasterClockHz;
}

// Moves the next byte from memory into the holding register and the
// holding register into the shifter, at tUs.
void Usart::Feed(uint64_t tUs) {
  // Two rounds fill both places: the first passes a byte through to the shifter, the second
  // refills the holding register. With two bytes left, TCR therefore reads 0 while the first is
  // still on the line.
  for (int step = 0; step < 2; ++step) {
    if (!holding_ && txOn_ && txPdc_ && tcr_ > 0 && !stalled) {
      // An address outside the memory sends a zero and still counts, so the transfer ends as
      // usual.
      const uint8_t* byte = memory_ ? memory_->At(tpr_) : nullptr;
      holdingByte_ = byte ? *byte : 0;
      holding_ = true;
      ++tpr_;
      // Takes over the next buffer in the same step, so there is no gap between the two; clearing
      // TNCR frees the slot for another.
      if (--tcr_ == 0 && tncr_ > 0) {
        tpr_ = tnpr_;
        tcr_ = tncr_;
        tncr_ = 0;
      }
    }
    // A break or a missing baud rate keeps the byte in the holding register, while a byte already
    // in the shifter runs on.
    if (!shifting_ && holding_ && (txOn_ || draining_) && !breakOn_ && ByteUs() != UINT64_MAX) {
      shiftByte_ = holdingByte_;
      holding_ = false;
      shifting_ = true;
      shiftEndUs_ = tUs + ByteUs();
    }
  }
}

// With the receiver off the byte is lost and only counted as dropped.
void Usart::Deliver(uint8_t byte) {
  if (!rxOn_) {
    ++dropped_;
    return;
  }
  ++received_;
  if (rxPdc_ && rcr_ > 0) {
    // A byte for an address outside the memory is discarded, yet pointer and count move on as if
    // it had been stored.
    if (uint8_t* at = memory_ ? memory_->At(rpr_) : nullptr) *at = byte;
    ++rpr_;
    if (--rcr_ == 0 && rncr_ > 0) {
      rpr_ = rnpr_;
      rcr_ = rncr_;
      rncr_ = 0;
    }
    return;
  }
  // Without an active DMA count a byte goes to RHR. An unread one is overwritten, so the newest
  // survives and OVRE records the loss.
  if (rxrdy_) overrun_ = true;
  rhr_ = byte;
  rxrdy_ = true;
}

void Usart::Advance(uint64_t nowUs) {
  for (;;) {
    // Each byte starts at the moment the last one ended, not at nowUs, so late calls leave no
    // gaps. At 87 us per byte from time 0, Advance(200) finishes bytes at 87 and 174 and leaves
    // the third due at 261.
    Feed(txClockUs_);
    if (!shifting_ || shiftEndUs_ > nowUs) break;
    txClockUs_ = shiftEndUs_;
    shifting_ = false;
    ++sent_;
    if (line_) line_->Transmitted(shiftEndUs_, shiftByte_, ByteUs());
    if (!holding_) draining_ = false;
  }
  // After idle time the clock jumps to the present, so a byte queued later cannot start in the
  // past.
  txClockUs_ = std::max(txClockUs_, nowUs);
  if (!line_) return;
  // The line advances after the sent bytes were handed over, so it knows them before it is asked
  // for received ones.
  line_->Advance(nowUs);
  uint64_t at;
  uint8_t byte;
  while (line_->NextReceived(nowUs, &at, &byte)) Deliver(byte);
}

// The earliest time at which a byte finishes or arrives; UINT64_MAX when nothing is pending.
uint64_t Usart::NextDeadlineUs(uint64_t) const {
  uint64_t next = shifting_ ? shiftEndUs_ : UINT64_MAX;
  if (line_) next = std::min(next, line_->NextReceiveUs());
  return next;
}

// One byte time for the registers that byte traffic changes; 0 for the rest and when no baud rate
// is set.
uint64_t Usart::HoldUs(uint32_t offset) const {
  switch (offset) {
    case kCsrHeld: case PDC_RPR: case PDC_RCR: case PDC_TPR: case PDC_TCR: {
      const uint64_t byteUs = ByteUs();
      return byteUs == UINT64_MAX ? 0 : byteUs;
    }
    default: return 0;
  }
}

uint32_t Usart::Register(uint32_t offset) const {
  switch (offset) {
    case US_MR: return mr_;
    case US_IMR: return imr_;
    case US_CSR: {
      uint32_t csr = 0;
      if (rxrdy_) csr |= US_CSR_RXRDY;
      // TXRDY needs only the holding register empty; TXEMPTY below also waits for the shifter, so
      // it tells when the last byte has left.
      if (txOn_ && !holding_) csr |= US_CSR_TXRDY;
      if (rxbrk_) csr |= US_CSR_RXBRK;
      if (rcr_ == 0) csr |= US_CSR_ENDRX;
      if (tcr_ == 0) csr |= US_CSR_ENDTX;
      if (overrun_) csr |= US_CSR_OVRE;
      if (txOn_ && !holding_ && !shifting_) csr |= US_CSR_TXEMPTY;
      if (tcr_ == 0 && tncr_ == 0) csr |= US_CSR_TXBUFE;
      if (rcr_ == 0 && rncr_ == 0) csr |= US_CSR_RXBUFF;
      return csr;
    }
    case US_RHR: return rhr_;
    case US_BRGR: return brgr_;
    case US_RTOR: return rtor_;
    case US_TTGR: return ttgr_;
    case PDC_RPR: return rpr_;
    case PDC_RCR: return rcr_;
    case PDC_TPR: return tpr_;
    case PDC_TCR: return tcr_;
    case PDC_RNPR: return rnpr_;
    case PDC_RNCR: return rncr_;
    case PDC_TNPR: return tnpr_;
    case PDC_TNCR: return tncr_;
    case PDC_PTSR: return (rxPdc_ ? PDC_PTCR_RXTEN : 0) | (txPdc_ ? PDC_PTCR_TXTEN : 0);
    default: return 0;
  }
}

uint32_t Usart::Read(uint32_t offset) {
  const uint32_t value = Register(offset);
  // Reading frees RHR but leaves an overrun standing until RSTSTA or RSTRX.
  if (offset == US_RHR) rxrdy_ = false;
  return value;
}

void Usart::Write(uint32_t offset, uint32_t value) {
  const uint64_t now = time_->NowUs();
  switch (offset) {
    case US_CR:
      // The order matters when bits are combined: resets come before enables, so RSTTX with TXEN
      // gives an emptied transmitter that is on, and disables come last and win.
      if (value & US_CR_RSTRX) {
        rxOn_ = false;
        rxrdy_ = overrun_ = rxbrk_ = false;
      }
      if (value & US_CR_RSTTX) {
        txOn_ = false;
        holding_ = shifting_ = draining_ = false;
      }
      if (value & US_CR_RXEN) rxOn_ = true;
      if (value & US_CR_RXDIS) rxOn_ = false;
      if (value & US_CR_TXEN) txOn_ = true;
      // A disabled transmitter still finishes the characters it holds.
      if (value & US_CR_TXDIS) {
        // Must be worked out before txOn_ is cleared, since it depends on it.
        draining_ = txOn_ && (holding_ || shifting_);
        txOn_ = false;
      }
      if (value & US_CR_RSTSTA) overrun_ = rxbrk_ = false;
      // breakOn_ makes sure the line hears of changes only. Starting a break needs the transmitter
      // on, ending one does not.
      if ((value & US_CR_STTBRK) && txOn_ && !breakOn_) {
        breakOn_ = true;
        if (line_) line_->Break(now, true);
      }
      if ((value & US_CR_STPBRK) && breakOn_) {
        breakOn_ = false;
        if (line_) line_->Break(now, false);
      }
      break;
    case US_MR: mr_ = value; break;
    case US_IER: imr_ |= value; break;
    case US_IDR: imr_ &= ~value; break;
    case US_THR:
      // A byte written while the holding register is full is ignored, so a writer has to wait for
      // TXRDY.
      if (txOn_ && !holding_) {
        holdingByte_ = static_cast<uint8_t>(value);
        holding_ = true;
      }
      break;
    case US_BRGR: brgr_ = value & 0xFFFF; break;
    case US_RTOR: rtor_ = value & 0xFFFF; break;
    case US_TTGR: ttgr_ = value & 0xFF; break;
    case PDC_RPR: rpr_ = value; break;
    case PDC_RCR: rcr_ = value & 0xFFFF; break;
    case PDC_TPR: tpr_ = value; break;
    case PDC_TCR: tcr_ = value & 0xFFFF; break;
    case PDC_RNPR: rnpr_ = value; break;
    case PDC_RNCR: rncr_ = value & 0xFFFF; break;
    case PDC_TNPR: tnpr_ = value; break;
    case PDC_TNCR: tncr_ = value & 0xFFFF; break;
    case PDC_PTCR:
      if (value & PDC_PTCR_RXTEN) rxPdc_ = true;
      if (value & PDC_PTCR_RXTDIS) rxPdc_ = false;
      if (value & PDC_PTCR_TXTEN) txPdc_ = true;
      if (value & PDC_PTCR_TXTDIS) txPdc_ = false;
      break;
    default: break;
  }
  // Any write may be the one that lets sending begin, so the transmitter is fed at once. The clock
  // is moved up first so that the byte does not start before the write.
  txClockUs_ = std::max(txClockUs_, now);
  Feed(txClockUs_);
}

const char* Usart::RegisterName(uint32_t offset) const {
  switch (offset) {
    case US_CR: return "CR";
    case US_MR: return "MR";
    case US_IER: return "IER";
    case US_IDR: return "IDR";
    case US_IMR: return "IMR";
    case US_CSR: return "CSR";
    case US_RHR: return "RHR";
    case US_THR: return "THR";
    case US_BRGR: return "BRGR";
    case US_RTOR: return "RTOR";
    case US_TTGR: return "TTGR";
    case PDC_RPR: return "RPR";
    case PDC_RCR: return "RCR";
    case PDC_TPR: return "TPR";
    case PDC_TCR: return "TCR";
    case PDC_RNPR: return "RNPR";
    case PDC_RNCR: return "RNCR";
    case PDC_TNPR: return "TNPR";
    case PDC_TNCR: return "TNCR";
    case PDC_PTCR: return "PTCR";
    case PDC_PTSR: return "PTSR";
    default: return nullptr;
  }
}

}  // namespace gn5sim
