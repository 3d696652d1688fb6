// SPI1 and the shift registers of the outputs and inputs.
#include "Peripherals.h"

namespace gn5sim {

namespace {
constexpr uint64_t kChainMask = 0xFFFFFFFFFFFFull;
constexpr uint32_t kLocalLoopback = 1u << 7;  // MR.LLB
}  // namespace

void Spi1::Reset() {
  enabled_ = false;
  mr_ = rdr_ = imr_ = 0;
  csr_ = {};
  rdrf_ = false;
}

uint32_t Spi1::Read(uint32_t offset) {
  const uint32_t value = Register(offset);
  if (offset == spi::RDR) rdrf_ = false;
  return value;
}

uint32_t Spi1::Register(uint32_t offset) const {
  using namespace spi;
  switch (offset) {
    case MR: return mr_;
    case RDR: return rdr_;
    case SR: {
      uint32_t sr = 0;
      if (rdrf_) sr |= SR_RDRF;
      if (enabled_ && !stalled) sr |= SR_TDRE | SR_TXEMPTY;
      if (enabled_) sr |= SR_SPIENS;
      return sr;
    }
    case IMR: return imr_;
    case CSR0: case CSR1: case CSR2: case CSR3: return csr_[(offset - CSR0) / 4];
    default: return 0;
  }
}

void Spi1::Write(uint32_t offset, uint32_t value) {
  using namespace spi;
  switch (offset) {
    case CR:
      if (value & CR_SWRST) {
        Reset();
        break;
      }
      if (value & CR_SPIDIS)
        enabled_ = false;
      else if (value & CR_SPIEN)
        enabled_ = true;
      break;
    case MR: mr_ = value; break;
    case TDR: {
      // A disabled or stalled controller does not take the word.
      if (!enabled_ || stalled) break;
      const uint32_t bitsField = (csr_[0] >> 4) & 0xF;
      const int bits = 8 + static_cast<int>(bitsField > 8 ? 8 : bitsField);
      const uint32_t mask = (1u << bits) - 1;
      const uint32_t word = value & mask;
      chain_ = ((chain_ << bits) | word) & kChainMask;
      const uint32_t received = static_cast<uint32_t>(inputShift_) >> (16 - bits);
      inputShift_ = static_cast<uint16_t>((static_cast<uint32_t>(inputShift_) << bits) | mask);
      rdr_ = (mr_ & kLocalLoopback) ? word : received;
      rdrf_ = true;
      ++transfers_;
      break;
    }
    case IER: imr_ |= value; break;
    case IDR: imr_ &= ~value; break;
    case CSR0: case CSR1: case CSR2: case CSR3: csr_[(offset - CSR0) / 4] = value; break;
    default: break;
  }
}

void Spi1::OutputLatchEdge() {
  latched_ = chain_;
  ++outputLatches_;
}

void Spi1::InputLatchEdge() {
  inputShift_ = inputWord;
  ++inputCaptures_;
}

const char* Spi1::RegisterName(uint32_t offset) const {
  using namespace spi;
  switch (offset) {
    case CR: return "CR";
    case MR: return "MR";
    case RDR: return "RDR";
    case TDR: return "TDR";
    case SR: return "SR";
    case IER: return "IER";
    case IDR: return "IDR";
    case IMR: return "IMR";
    case CSR0: return "CSR0";
    case CSR1: return "CSR1";
    case CSR2: return "CSR2";
    case CSR3: return "CSR3";
    default: return nullptr;
  }
}

}  // namespace gn5sim
