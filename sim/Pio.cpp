// PIO banks and the PMC.
#include <chrono>

#include "Peripherals.h"

namespace gn5sim {

// Microseconds of the steady clock, which is not set back when the wall clock changes. Its epoch
// is arbitrary, so just the difference of two readings means anything.
uint64_t SteadyTimeSource::NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Sets the registers directly and does not go through Apply, so listeners hear nothing of a level
// that a reset changes. The listeners stay registered. With no output enabled, the 32 pins then
// read the external level, which is high.
void PioBank::Reset() {
  psr_ = 0xFFFFFFFF;  // every pin under PIO control, as an input
  osr_ = ifsr_ = odsr_ = imr_ = isr_ = mdsr_ = pusr_ = absr_ = owsr_ = 0;
  external_ = 0xFFFFFFFF;
}

// A pin is driven when both its PSR and OSR bits are set; it then shows its ODSR bit, otherwise
// the external level. A pin with OSR set but PSR clear therefore still reads the outside.
uint32_t PioBank::Levels() const {
  const uint32_t driven = psr_ & osr_;
  return (odsr_ & driven) | (external_ & ~driven);
}

// The pin must be 0 to 31, as it is a shift count. The level is kept even while the bank drives
// the pin, and shows once the pin is released.
void PioBank::SetExternal(int pin, bool level) {
  const uint32_t before = Levels();
  if (level)
    external_ |= 1u << pin;
  else
    external_ &= ~(1u << pin);
  Apply(before);
}

// Takes the levels from before a change and tells the listeners which pins rose and which fell.
// Before 0101 and after 0110 gives risen 0010 and fallen 0001.
void PioBank::Apply(uint32_t before) {
  const uint32_t after = Levels();
  if (before == after) return;
  for (const Listener& listener : listeners_) listener(after & ~before, before & ~after);
}

// Looks a register up without side effects; Read adds the clearing of ISR. Offsets without a
// readable value give 0.
uint32_t PioBank::Register(uint32_t offset) const {
  using namespace board;
  switch (offset) {
    case PIO_PSR: return psr_;
    case PIO_OSR: return osr_;
    case PIO_IFSR: return ifsr_;
    case PIO_ODSR: return odsr_;
    case PIO_PDSR: return Levels();
    case PIO_IMR: return imr_;
    case PIO_ISR: return isr_;
    case PIO_MDSR: return mdsr_;
    case PIO_PUSR: return pusr_;
    case PIO_ABSR: return absr_;
    case PIO_OWSR: return owsr_;
    default: return 0;
  }
}

uint32_t PioBank::Read(uint32_t offset) {
  const uint32_t value = Register(offset);
  // Reading ISR clears it, so the value has to be fetched first.
  if (offset == board::PIO_ISR) isr_ = 0;
  return value;
}

// The enable and disable registers act on the 1 bits of the value and leave the other pins alone.
// Writes to read-only or unknown offsets change nothing.
void PioBank::Write(uint32_t offset, uint32_t value) {
  using namespace board;
  const uint32_t before = Levels();
  switch (offset) {
    case PIO_PER: psr_ |= value; break;
    case PIO_PDR: psr_ &= ~value; break;
    case PIO_OER: osr_ |= value; break;
    case PIO_ODR: osr_ &= ~value; break;
    case PIO_IFER: ifsr_ |= value; break;
    case PIO_IFDR: ifsr_ &= ~value; break;
    case PIO_SODR: odsr_ |= value; break;
    case PIO_CODR: odsr_ &= ~value; break;
    // A direct write reaches just the pins enabled in OWSR. With ODSR 1100, OWSR 0110 and value
    // 0010 the result is 1010.
    case PIO_ODSR: odsr_ = (odsr_ & ~owsr_) | (value & owsr_); break;
    case PIO_IER: imr_ |= value; break;
    case PIO_IDR: imr_ &= ~value; break;
    case PIO_MDER: mdsr_ |= value; break;
    case PIO_MDDR: mdsr_ &= ~value; break;
    case PIO_PUDR: pusr_ |= value; break;  // PIO_PUSR bit set: pull-up disabled
    case PIO_PUER: pusr_ &= ~value; break;
    case PIO_ASR: absr_ &= ~value; break;
    case PIO_BSR: absr_ |= value; break;
    case PIO_OWER: owsr_ |= value; break;
    case PIO_OWDR: owsr_ &= ~value; break;
    default: break;
  }
  // Comparing whole levels covers writes that move a pin indirectly: SODR on an input is silent,
  // and the later OER reports the edge if the outside was low.
  Apply(before);
}

const char* PioBank::RegisterName(uint32_t offset) const {
  using namespace board;
  switch (offset) {
    case PIO_PER: return "PER";
    case PIO_PDR: return "PDR";
    case PIO_PSR: return "PSR";
    case PIO_OER: return "OER";
    case PIO_ODR: return "ODR";
    case PIO_OSR: return "OSR";
    case PIO_IFER: return "IFER";
    case PIO_IFDR: return "IFDR";
    case PIO_IFSR: return "IFSR";
    case PIO_SODR: return "SODR";
    case PIO_CODR: return "CODR";
    case PIO_ODSR: return "ODSR";
    case PIO_PDSR: return "PDSR";
    case PIO_IER: return "IER";
    case PIO_IDR: return "IDR";
    case PIO_IMR: return "IMR";
    case PIO_ISR: return "ISR";
    case PIO_MDER: return "MDER";
    case PIO_MDDR: return "MDDR";
    case PIO_MDSR: return "MDSR";
    case PIO_PUDR: return "PUDR";
    case PIO_PUER: return "PUER";
    case PIO_PUSR: return "PUSR";
    case PIO_ASR: return "ASR";
    case PIO_BSR: return "BSR";
    case PIO_ABSR: return "ABSR";
    case PIO_OWER: return "OWER";
    case PIO_OWDR: return "OWDR";
    case PIO_OWSR: return "OWSR";
    default: return nullptr;
  }
}

// Besides the two clock masks this forgets what was written to the other offsets, so they read 0
// again.
void Pmc::Reset() {
  scsr_ = 0x00000001;  // processor clock
  pcsr_ = 0;
  other_.clear();
}

// The set and clear registers read 0; offsets without a model read back the last value written, or
// 0 before that.
uint32_t Pmc::Read(uint32_t offset) {
  using namespace board;
  switch (offset) {
    case PMC_SCSR: return scsr_;
    case PMC_PCSR: return pcsr_;
    case PMC_SCER: case PMC_SCDR: case PMC_PCER: case PMC_PCDR: return 0;
    default: {
      const auto it = other_.find(offset);
      return it == other_.end() ? 0 : it->second;
    }
  }
}

void Pmc::Write(uint32_t offset, uint32_t value) {
  using namespace board;
  switch (offset) {
    case PMC_SCER: scsr_ |= value; break;
    case PMC_SCDR: scsr_ &= ~value; break;
    case PMC_PCER: pcsr_ |= value & ~3u; break;  // identifiers 0 and 1 have no clock to switch
    case PMC_PCDR: pcsr_ &= ~value; break;
    // Status registers are caught here so that a write to them is dropped and does not land in
    // other_.
    case PMC_SCSR: case PMC_PCSR: break;
    default: other_[offset] = value; break;
  }
}

// Null means that the offset has no name here, although Read and Write still accept it.
const char* Pmc::RegisterName(uint32_t offset) const {
  using namespace board;
  switch (offset) {
    case PMC_SCER: return "SCER";
    case PMC_SCDR: return "SCDR";
    case PMC_SCSR: return "SCSR";
    case PMC_PCER: return "PCER";
    case PMC_PCDR: return "PCDR";
    case PMC_PCSR: return "PCSR";
    default: return nullptr;
  }
}

}  // namespace gn5sim
