// A device bootloader played by a script, attached to one USART of the
// in-process board in place of the plant: it gathers the controller's bytes
// into frames (a silence of two and a half characters ends one), tells the
// handshake (6 bytes from 0xC1), the program record (37 bytes) and the
// sensor-bus bootloader message apart, counts breaks, and answers each
// frame as the test's script says after a turnaround.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRecords.h"
#include "ProtectedRange.h"
#include "Usart.h"

namespace uploadtest {

enum class FrameKind { handshake, record, message, other };

struct Frame {
  FrameKind kind;
  std::vector<uint8_t> bytes;
  uint64_t endUs;
  int port;  // the port the board routed the bus to
};

class ScriptedBootloader : public gn5sim::SerialLine {
 public:
  explicit ScriptedBootloader(uint64_t byteUs, uint64_t turnaroundUs) : byteUs_(byteUs), turnaroundUs_(turnaroundUs) {}

  // The answer to the n-th handshake (from 0); by default PIC type 0x10,
  // bootloader version 2 and 'K'.
  std::function<std::vector<uint8_t>(int n)> handshake = [](int) { return std::vector<uint8_t>{0x10, 0x02, 'K'}; };
  // The answer to the n-th record sent (from 0); none: silence. By default 'K'.
  std::function<std::optional<uint8_t>(int n, const std::vector<uint8_t>& record)> record =
      [](int, const std::vector<uint8_t>&) { return std::optional<uint8_t>('K'); };

  void Transmitted(uint64_t tUs, uint8_t byte, uint64_t /*byteUs*/) override {
    Advance(tUs - 1);
    frame_.push_back(byte);
    lastUs_ = tUs;
  }
  void Break(uint64_t tUs, bool on) override {
    Advance(tUs);
    if (on) {
      ++breaks;
      breakStartUs_ = tUs;
      breakPorts.push_back(port ? port() : 0);
    } else {
      breakLengthsUs.push_back(tUs - breakStartUs_);
      breakEndsUs.push_back(tUs);
    }
  }
  bool NextReceived(uint64_t untilUs, uint64_t* tUs, uint8_t* byte) override {
    Advance(untilUs);
    auto it = replies_.begin();
    if (it == replies_.end() || it->first > untilUs) return false;
    *tUs = it->first;
    *byte = it->second;
    replies_.erase(it);
    return true;
  }
  uint64_t NextReceiveUs() const override { return replies_.empty() ? UINT64_MAX : replies_.begin()->first; }
  void Advance(uint64_t nowUs) override {
    if (!frame_.empty() && nowUs > lastUs_ + byteUs_ * 5 / 2) EndFrame();
  }

  // The port the bus is routed to (0 when not told).
  std::function<int()> port;
  // Ends a frame still being gathered (after the last transfer of a job).
  void Flush() { Advance(UINT64_MAX); }

  // What was heard.
  std::vector<Frame> frames;
  int breaks = 0;
  std::vector<uint64_t> breakLengthsUs;
  // When each break ended, and the port the bus was routed to at its start.
  std::vector<uint64_t> breakEndsUs;
  std::vector<int> breakPorts;
  int handshakes = 0, recordSends = 0;
  // The records taken (answered 'K'), in order.
  std::vector<std::vector<uint8_t>> accepted;

  std::vector<Frame> Frames(FrameKind kind) const {
    std::vector<Frame> found;
    for (const Frame& f : frames)
      if (f.kind == kind) found.push_back(f);
    return found;
  }
  // The program memory the accepted window records give, 0xFF elsewhere.
  std::vector<uint8_t> Image() const {
    std::vector<uint8_t> image(kProtectedStart, 0xFF);
    for (const std::vector<uint8_t>& r : accepted) {
      const uint32_t at = (static_cast<uint32_t>(r[1]) << 8 | r[2]) * 2u;
      if (at >= kProtectedStart) continue;
      for (size_t i = 0; i < kRecordDataLength && at + i < kProtectedStart; ++i) image[at + i] = r[4 + i];
    }
    return image;
  }

 private:
  static FrameKind Classify(const std::vector<uint8_t>& f) {
    if (f.size() == 6 && f[0] == 0xC1) return FrameKind::handshake;
    if (f.size() == kProgramRecordLength) return FrameKind::record;
    if (f.size() >= 5 && f[0] == 0x55 && f.size() == f[4] + 5u) return FrameKind::message;
    return FrameKind::other;
  }
  void Reply(const std::vector<uint8_t>& bytes) {
    uint64_t t = lastUs_ + turnaroundUs_;
    for (uint8_t b : bytes) {
      replies_.emplace(t, b);
      t += byteUs_;
    }
  }
  void EndFrame() {
    const FrameKind kind = Classify(frame_);
    frames.push_back({kind, frame_, lastUs_, port ? port() : 0});
    if (kind == FrameKind::handshake) {
      Reply(handshake(handshakes++));
    } else if (kind == FrameKind::record) {
      const std::optional<uint8_t> answer = record(recordSends++, frame_);
      if (answer) {
        if (*answer == 'K') accepted.push_back(frame_);
        Reply({*answer});
      }
    }
    frame_.clear();
  }

  uint64_t byteUs_, turnaroundUs_;
  std::vector<uint8_t> frame_;
  uint64_t lastUs_ = 0, breakStartUs_ = 0;
  std::multimap<uint64_t, uint8_t> replies_;
};

}  // namespace uploadtest
