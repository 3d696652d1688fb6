// What the plant's two serial buses share: the controller's bytes gathered
// into frames (a silence of two and a half characters, a change of port or
// a complete frame ends one), the frames heard, and the reply bytes
// scheduled for the USART to receive.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Bootloader.h"
#include "Usart.h"

namespace gn5sim {

// A frame as the plant heard it.
struct HeardFrame {
  int port;
  std::vector<uint8_t> bytes;
  bool good;
};

// "AA 07 01 ...": a frame's bytes in hex.
std::string FrameText(const std::vector<uint8_t>& bytes);

// A device's bootloader as the bus offers it frames, with the firmware
// version its new application is to report.
struct BootListener {
  Bootloader* boot;
  uint8_t* firmware;
};

class FramedLine : public SerialLine {
 public:
  bool NextReceived(uint64_t untilUs, uint64_t* tUs, uint8_t* byte) override;
  uint64_t NextReceiveUs() const override;
  void Advance(uint64_t nowUs) override;

  // Frames heard (the last 256) and the counts of good and malformed ones.
  const std::deque<HeardFrame>& Heard() const { return heard_; }
  uint32_t MalformedFrames() const { return malformed_; }
  uint32_t GoodFrames() const { return good_; }
  void ClearHeard();

 protected:
  // `byteUs`: the character time of the bus.
  explicit FramedLine(uint64_t byteUs) : byteUs_(byteUs) {}
  // Adds a byte sent at tUs (at the USART's byteUs) to the frame of `port`,
  // ending a pending frame first at a silence or a change of port.
  void Take(uint64_t tUs, uint8_t byte, uint64_t byteUs, int port);
  // Ends the frame being gathered (complete: its length is in).
  virtual void EndFrame(bool complete) = 0;
  // Records the frame as heard, good when `checked` and sent at the bus's
  // baud rate; answers whether it was good (the caller clears the frame).
  bool Record(bool checked);
  // Reply byte at tUs, on `port` (0: whatever port is listened to).
  void Schedule(uint64_t tUs, uint8_t byte, int port = 0) { replies_.emplace(tUs, LineByte{byte, port}); }
  // Reply byte at tUs from one of several devices that may talk at once:
  // where two bytes overlap on one port, the line carries the AND of their
  // bits.
  void ScheduleShared(uint64_t tUs, uint8_t byte, int port = 0);
  // The port whose line reaches the USART at present (0: none); bytes sent
  // on another port are lost.
  static constexpr int kEveryPort = -1;
  virtual int ListeningPort() const { return kEveryPort; }

  // The length at which the frame being gathered ends for the bootloaders
  // (0: not theirs, or at a silence).
  size_t BootFrameLength(const std::vector<BootListener>& listeners) const;
  // Offers the frame to the bootloaders of its port (the frame is then
  // recorded and cleared); false when it is not theirs.
  bool OfferToBootloaders(const std::vector<BootListener>& listeners, bool complete);
  // The "frames [N|clear]" control command.
  std::string FramesCommand(std::string_view argument, bool* ok);

  std::vector<uint8_t> frame_;
  int framePort_ = 0;
  uint64_t lastByteUs_ = 0;
  struct LineByte {
    uint8_t byte;
    int port;
  };
  std::multimap<uint64_t, LineByte> replies_;

 private:
  uint64_t GapUs() const { return byteUs_ * 5 / 2; }
  uint64_t byteUs_;
  bool wrongBaud_ = false;
  std::deque<HeardFrame> heard_;
  uint32_t malformed_ = 0, good_ = 0;
};

}  // namespace gn5sim
