// A USART of the chip with its peripheral DMA controller, as the serial-bus
// drivers program it: control, mode and baud-rate registers, the status
// bits, the break, and the PDC's pointer and counter pairs moving bytes
// between the line and DMA memory at the programmed baud rate in the
// model's time. What is on the other end of the line is a SerialLine.
#pragma once
#include <cstdint>

#include "DmaMemory.h"
#include "Peripherals.h"

namespace gn5sim {

// The far end of a USART's line.
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // A byte has left the USART, its stop bit ending at tUs; byteUs is the
  // character time the USART sends at.
  virtual void Transmitted(uint64_t tUs, uint8_t byte, uint64_t byteUs) = 0;
  virtual void Break(uint64_t /*tUs*/, bool /*on*/) {}
  // The next byte arriving at the USART at or before untilUs (taken off the
  // line), false when none.
  virtual bool NextReceived(uint64_t untilUs, uint64_t* tUs, uint8_t* byte) = 0;
  // When the next byte arrives, or UINT64_MAX.
  virtual uint64_t NextReceiveUs() const = 0;
  virtual void Advance(uint64_t /*nowUs*/) {}
};

class Usart : public Peripheral {
 public:
  Usart(const char* name, TimeSource* time, DmaMemory* memory);
  const char* Name() const override { return name_; }
  uint32_t Read(uint32_t offset) override;
  void Write(uint32_t offset, uint32_t value) override;
  const char* RegisterName(uint32_t offset) const override;
  void Reset() override;
  void Advance(uint64_t nowUs) override;
  uint64_t NextDeadlineUs(uint64_t nowUs) const override;
  uint64_t HoldUs(uint32_t offset) const override;
  uint32_t Peek(uint32_t offset) const override { return Register(offset); }

  void Attach(SerialLine* line) { line_ = line; }
  // A register without the side effects of a read.
  uint32_t Register(uint32_t offset) const;
  // The character time at the programmed baud rate (UINT64_MAX when off).
  uint64_t ByteUs() const;
  bool BreakOn() const { return breakOn_; }
  // The receive pointer and counter the kernel's driver leaves at power-on.
  uint32_t kernelRpr = 0, kernelRcr = 0;
  // A stalled transmitter takes no byte from its DMA transfer.
  bool stalled = false;
  uint32_t BytesSent() const { return sent_; }
  uint32_t BytesReceived() const { return received_; }
  uint32_t BytesDropped() const { return dropped_; }

 private:
  void Feed(uint64_t tUs);
  void Deliver(uint8_t byte);
  const char* name_;
  TimeSource* time_;
  DmaMemory* memory_;
  SerialLine* line_ = nullptr;
  uint32_t mr_ = 0, imr_ = 0, brgr_ = 0, rtor_ = 0, ttgr_ = 0, rhr_ = 0;
  uint32_t rpr_ = 0, rcr_ = 0, tpr_ = 0, tcr_ = 0, rnpr_ = 0, rncr_ = 0, tnpr_ = 0, tncr_ = 0;
  bool rxOn_ = false, txOn_ = false, rxPdc_ = false, txPdc_ = false, breakOn_ = false;
  bool rxrdy_ = false, overrun_ = false, rxbrk_ = false;
  bool holding_ = false, shifting_ = false, draining_ = false;
  uint8_t holdingByte_ = 0, shiftByte_ = 0;
  uint64_t shiftEndUs_ = 0, txClockUs_ = 0;
  uint32_t sent_ = 0, received_ = 0, dropped_ = 0;
};

}  // namespace gn5sim
