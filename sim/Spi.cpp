// SPI1 and the shift registers of the outputs and inputs.
#include "Peripherals.h"

namespace gn5sim {

namespace {
// The output chain is 48 bits long: each word enters at the low end and bits pushed past bit 47
// are lost.
constexpr uint64_t kChainMask = 0xFFFFFFFFFFFFull;
constexpr uint32_t kLocalLoopback = 1u << 7;  // SPI_MR.LLB
}  // namespace

void Spi1::Reset() {
  enabled_ = false;
  mr_ = rdr_ = imr_ = 0;
  csr_ = {};
  rdrf_ = false;
}

// The read side effect is kept here, so Register can show any register without disturbing RDRF.
uint32_t Spi1::Read(uint32_t offset) {
  const uint32_t value = Register(offset);
  if (offset == board::SPI_RDR) rdrf_ = false;
  return value;
}

uint32_t Spi1::Register(uint32_t offset) const {
  using namespace board;
  switch (offset) {
    case SPI_MR: return mr_;
    case SPI_RDR: return rdr_;
    case SPI_SR: {
      uint32_t sr = 0;
      if (rdrf_) sr |= SPI_SR_RDRF;
      // While stalled, TDRE and TXEMPTY stay low although SPIENS still shows the controller
      // enabled, so code polling for readiness keeps waiting.
      if (enabled_ && !stalled) sr |= SPI_SR_TDRE | SPI_SR_TXEMPTY;
      if (enabled_) sr |= SPI_SR_SPIENS;
      return sr;
    }
    case SPI_IMR: return imr_;
    case SPI_CSR0: case SPI_CSR1: case SPI_CSR2: case SPI_CSR3: return csr_[(offset - SPI_CSR0) / 4];
    default: return 0;
  }
}

void Spi1::Write(uint32_t offset, uint32_t value) {
  using namespace board;
  switch (offset) {
    case SPI_CR:
      if (value & SPI_CR_SWRST) {
        Reset();
        break;
      }
      // Disable wins when both bits are set in one write.
      if (value & SPI_CR_SPIDIS)
        enabled_ = false;
      else if (value & SPI_CR_SPIEN)
        enabled_ = true;
      break;
    case SPI_MR: mr_ = value; break;
    case SPI_TDR: {
      // A disabled or stalled controller does not take the word.
      if (!enabled_ || stalled) break;
      // The word length comes from CSR0 alone, whichever CSR was written last. Codes 0 to 8 give 8
      // to 16 bits, and larger codes are held at 16.
      const uint32_t bitsField = (csr_[0] >> 4) & 0xF;
      const int bits = 8 + static_cast<int>(bitsField > 8 ? 8 : bitsField);
      const uint32_t mask = (1u << bits) - 1;
      const uint32_t word = value & mask;
      chain_ = ((chain_ << bits) | word) & kChainMask;
      // Input leaves from the top, and ones fill in behind it. With 0xA55A captured and 8-bit
      // words, the transfers receive 0xA5, then 0x5A, then 0xFF.
      const uint32_t received = static_cast<uint32_t>(inputShift_) >> (16 - bits);
      inputShift_ = static_cast<uint16_t>((static_cast<uint32_t>(inputShift_) << bits) | mask);
      // Loopback replaces only the received value: the output chain and the input register have
      // shifted all the same.
      rdr_ = (mr_ & kLocalLoopback) ? word : received;
      rdrf_ = true;
      ++transfers_;
      break;
    }
    case SPI_IER: imr_ |= value; break;
    case SPI_IDR: imr_ &= ~value; break;
    case SPI_CSR0: case SPI_CSR1: case SPI_CSR2: case SPI_CSR3: csr_[(offset - SPI_CSR0) / 4] = value; break;
    default: break;
  }
}

// Copies the whole chain at once, so the outputs keep their old state while words are still being
// shifted through.
void Spi1::OutputLatchEdge() {
  latched_ = chain_;
  ++outputLatches_;
}

// Takes a snapshot of the inputs; later changes of inputWord stay invisible to transfers until the
// next edge.
void Spi1::InputLatchEdge() {
  inputShift_ = inputWord;
  ++inputCaptures_;
}

const char* Spi1::RegisterName(uint32_t offset) const {
  using namespace board;
  switch (offset) {
    case SPI_CR: return "CR";
    case SPI_MR: return "MR";
    case SPI_RDR: return "RDR";
    case SPI_TDR: return "TDR";
    case SPI_SR: return "SR";
    case SPI_IER: return "IER";
    case SPI_IDR: return "IDR";
    case SPI_IMR: return "IMR";
    case SPI_CSR0: return "CSR0";
    case SPI_CSR1: return "CSR1";
    case SPI_CSR2: return "CSR2";
    case SPI_CSR3: return "CSR3";
    default: return nullptr;
  }
}

}  // namespace gn5sim
