/*
 * Gathers sent bytes into frame_ and keeps the bytes to be received in replies_, ordered by time.
 * Take and Advance detect the end of a frame and call the derived bus's EndFrame, which must leave
 * frame_ empty or the next byte joins the old frame. Frames pass through Record into the history
 * and the counters.
 */
#include "FramedLine.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace gn5sim {

namespace {
constexpr size_t kHeardKept = 256;
}  // namespace

// With a character time of 1000 us, a pause above 2500 us ends the pending frame, and byte times
// from 980 to 1020 us pass as the right baud rate. One byte outside that range marks the whole
// frame until the next one begins.
void FramedLine::Take(uint64_t tUs, uint8_t byte, uint64_t byteUs, int port) {
  if (!frame_.empty() && (tUs - lastByteUs_ > GapUs() || port != framePort_)) EndFrame(false);
  if (frame_.empty()) wrongBaud_ = false;
  const uint64_t tolerance = byteUs_ / 50;
  if (byteUs + tolerance < byteUs_ || byteUs > byteUs_ + tolerance) wrongBaud_ = true;
  frame_.push_back(byte);
  framePort_ = port;
  lastByteUs_ = tUs;
}

void FramedLine::Advance(uint64_t nowUs) {
  if (!frame_.empty() && nowUs - lastByteUs_ > GapUs()) EndFrame(false);
}

bool FramedLine::Record(bool checked) {
  const bool good = checked && !wrongBaud_;
  heard_.push_back({framePort_, frame_, good});
  while (heard_.size() > kHeardKept) heard_.pop_front();
  if (good) {
    ++good_;
  } else {
    ++malformed_;
  }
  return good;
}

void FramedLine::ScheduleShared(uint64_t tUs, uint8_t byte, int port) {
  // For 1000 us characters and tUs 5000, bytes at 4001 to 5999 overlap. The merged byte keeps the
  // earlier entry's time. The comparison with byteUs_ prevents an unsigned wrap near time 0.
  for (auto overlap = replies_.lower_bound(tUs >= byteUs_ ? tUs - byteUs_ + 1 : 0);
       overlap != replies_.end() && overlap->first < tUs + byteUs_; ++overlap) {
    if (overlap->second.port != port) continue;
    overlap->second.byte &= byte;
    return;
  }
  Schedule(tUs, byte, port);
}

size_t FramedLine::BootFrameLength(const std::vector<BootListener>& listeners) const {
  size_t length = 0;
  // The longest length wins, so a device expecting a record is not cut short by one waiting for a
  // handshake. frame_ must not be empty here.
  for (const BootListener& l : listeners) length = std::max(length, l.boot->FrameLength(frame_[0]));
  return length;
}

bool FramedLine::OfferToBootloaders(const std::vector<BootListener>& listeners, bool complete) {
  // The states are read before any frame is delivered, because Frame can change them. On false the
  // frame is left untouched for the caller.
  bool loading = false, active = false;
  for (const BootListener& l : listeners) {
    loading = loading || l.boot->Loading();
    active = active || l.boot->Active();
  }
  if (!loading && !(active && frame_[0] == kBootHandshakeStart)) return false;
  bool taken = false;
  // A frame at the wrong baud rate is withheld from the bootloaders but still consumed and counted
  // as malformed.
  if (!wrongBaud_) {
    // A frame cut short is known only at the silence after it.
    const uint64_t endUs = lastByteUs_ + (complete ? 0 : GapUs());
    for (const BootListener& l : listeners) {
      const BootAnswer answer = l.boot->Frame(frame_);
      taken = taken || answer.taken;
      for (size_t i = 0; i < answer.bytes.size(); ++i)
        ScheduleShared(endUs + answer.delayUs + (i + 1) * byteUs_, answer.bytes[i]);
      if (answer.started && l.boot->NewFirmware() >= 0) *l.firmware = static_cast<uint8_t>(l.boot->NewFirmware());
    }
  }
  Record(taken);
  frame_.clear();
  return true;
}

void FramedLine::ClearHeard() {
  heard_.clear();
  malformed_ = good_ = 0;
}

bool FramedLine::NextReceived(uint64_t untilUs, uint64_t* tUs, uint8_t* byte) {
  while (!replies_.empty() && replies_.begin()->first <= untilUs) {
    const auto [at, sent] = *replies_.begin();
    replies_.erase(replies_.begin());
    const int listening = ListeningPort();
    // The port is checked at delivery, not when the reply was scheduled; a byte for another port
    // is dropped for good.
    if (sent.port != 0 && listening != kEveryPort && sent.port != listening) continue;
    *tUs = at;
    *byte = sent.byte;
    return true;
  }
  return false;
}

uint64_t FramedLine::NextReceiveUs() const {
  uint64_t next = replies_.empty() ? UINT64_MAX : replies_.begin()->first;
  // The extra microsecond matches Advance, which needs a pause longer than the gap; without it a
  // caller would wake too early to end the frame.
  if (!frame_.empty()) next = std::min(next, lastByteUs_ + GapUs() + 1);
  return next;
}

std::string FrameText(const std::vector<uint8_t>& bytes) {
  std::string text;
  char byte[4];
  for (uint8_t b : bytes) {
    std::snprintf(byte, sizeof byte, text.empty() ? "%02X" : " %02X", b);
    text += byte;
  }
  return text;
}

std::string FramedLine::FramesCommand(std::string_view argument, bool* ok) {
  if (argument == "clear") {
    ClearHeard();
    return "frames cleared\n";
  }
  size_t n = 16;
  if (!argument.empty()) {
    const auto [end, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), n);
    if (ec != std::errc() || end != argument.data() + argument.size()) {
      *ok = false;
      return "error: frames [N|clear]\n";
    }
  }
  std::string out;
  // With 20 frames heard and n 16, the output starts at index 4, oldest first.
  const size_t first = heard_.size() > n ? heard_.size() - n : 0;
  for (size_t i = first; i < heard_.size(); ++i)
    out += "port" + std::to_string(heard_[i].port) + (heard_[i].good ? " good " : " malformed ") +
           FrameText(heard_[i].bytes) + "\n";
  return out;
}

}  // namespace gn5sim
