// PIO banks and the PMC.
#include <chrono>

#include "Peripherals.h"

namespace gn5sim {

uint64_t SteadyTimeSource::NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void PioBank::Reset() {
  psr_ = 0xFFFFFFFF;  // every pin under PIO control, as an input
  osr_ = ifsr_ = odsr_ = imr_ = isr_ = mdsr_ = pusr_ = absr_ = owsr_ = 0;
  external_ = 0xFFFFFFFF;
}

uint32_t PioBank::Levels() const {
  const uint32_t driven = psr_ & osr_;
  return (odsr_ & driven) | (external_ & ~driven);
}

void PioBank::SetExternal(int pin, bool level) {
  const uint32_t before = Levels();
  if (level)
    external_ |= 1u << pin;
  else
    external_ &= ~(1u << pin);
  Apply(before);
}

void PioBank::Apply(uint32_t before) {
  const uint32_t after = Levels();
  if (before == after) return;
  for (const Listener& listener : listeners_) listener(after & ~before, before & ~after);
}

uint32_t PioBank::Register(uint32_t offset) const {
  using namespace pio;
  switch (offset) {
    case PSR: return psr_;
    case OSR: return osr_;
    case IFSR: return ifsr_;
    case ODSR: return odsr_;
    case PDSR: return Levels();
    case IMR: return imr_;
    case ISR: return isr_;
    case MDSR: return mdsr_;
    case PUSR: return pusr_;
    case ABSR: return absr_;
    case OWSR: return owsr_;
    default: return 0;
  }
}

uint32_t PioBank::Read(uint32_t offset) {
  const uint32_t value = Register(offset);
  if (offset == pio::ISR) isr_ = 0;
  return value;
}

void PioBank::Write(uint32_t offset, uint32_t value) {
  using namespace pio;
  const uint32_t before = Levels();
  switch (offset) {
    case PER: psr_ |= value; break;
    case PDR: psr_ &= ~value; break;
    case OER: osr_ |= value; break;
    case ODR: osr_ &= ~value; break;
    case IFER: ifsr_ |= value; break;
    case IFDR: ifsr_ &= ~value; break;
    case SODR: odsr_ |= value; break;
    case CODR: odsr_ &= ~value; break;
    case ODSR: odsr_ = (odsr_ & ~owsr_) | (value & owsr_); break;
    case IER: imr_ |= value; break;
    case IDR: imr_ &= ~value; break;
    case MDER: mdsr_ |= value; break;
    case MDDR: mdsr_ &= ~value; break;
    case PUDR: pusr_ |= value; break;  // PUSR bit set: pull-up disabled
    case PUER: pusr_ &= ~value; break;
    case ASR: absr_ &= ~value; break;
    case BSR: absr_ |= value; break;
    case OWER: owsr_ |= value; break;
    case OWDR: owsr_ &= ~value; break;
    default: break;
  }
  Apply(before);
}

const char* PioBank::RegisterName(uint32_t offset) const {
  using namespace pio;
  switch (offset) {
    case PER: return "PER";
    case PDR: return "PDR";
    case PSR: return "PSR";
    case OER: return "OER";
    case ODR: return "ODR";
    case OSR: return "OSR";
    case IFER: return "IFER";
    case IFDR: return "IFDR";
    case IFSR: return "IFSR";
    case SODR: return "SODR";
    case CODR: return "CODR";
    case ODSR: return "ODSR";
    case PDSR: return "PDSR";
    case IER: return "IER";
    case IDR: return "IDR";
    case IMR: return "IMR";
    case ISR: return "ISR";
    case MDER: return "MDER";
    case MDDR: return "MDDR";
    case MDSR: return "MDSR";
    case PUDR: return "PUDR";
    case PUER: return "PUER";
    case PUSR: return "PUSR";
    case ASR: return "ASR";
    case BSR: return "BSR";
    case ABSR: return "ABSR";
    case OWER: return "OWER";
    case OWDR: return "OWDR";
    case OWSR: return "OWSR";
    default: return nullptr;
  }
}

void Pmc::Reset() {
  scsr_ = 0x00000001;  // processor clock
  pcsr_ = 0;
  other_.clear();
}

uint32_t Pmc::Read(uint32_t offset) {
  using namespace pmc;
  switch (offset) {
    case SCSR: return scsr_;
    case PCSR: return pcsr_;
    case SCER: case SCDR: case PCER: case PCDR: return 0;
    default: {
      const auto it = other_.find(offset);
      return it == other_.end() ? 0 : it->second;
    }
  }
}

void Pmc::Write(uint32_t offset, uint32_t value) {
  using namespace pmc;
  switch (offset) {
    case SCER: scsr_ |= value; break;
    case SCDR: scsr_ &= ~value; break;
    case PCER: pcsr_ |= value & ~3u; break;  // identifiers 0 and 1 have no clock to switch
    case PCDR: pcsr_ &= ~value; break;
    case SCSR: case PCSR: break;
    default: other_[offset] = value; break;
  }
}

const char* Pmc::RegisterName(uint32_t offset) const {
  using namespace pmc;
  switch (offset) {
    case SCER: return "SCER";
    case SCDR: return "SCDR";
    case SCSR: return "SCSR";
    case PCER: return "PCER";
    case PCDR: return "PCDR";
    case PCSR: return "PCSR";
    default: return nullptr;
  }
}

}  // namespace gn5sim
