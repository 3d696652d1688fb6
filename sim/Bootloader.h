// The resident bootloader of the plant's PIC16F devices (jar sensors on the
// battery-sensor bus, remote modules on the R-Bus), as a firmware upload of
// the controller meets it. The two buses reset their devices into it
// (SensorBootloader.cpp, ModuleBootloader.cpp); the frames and records are
// the same on both and are handled here.
//
// Device-side rules (what a real bootloader decides and the controller's
// side leaves open):
// - Entry: a reset starts the bootloader. On the sensor bus a line break of
//   at least 1000 ms (the controller holds 1600 ms; its 40 ms short test is
//   no reset) resets every sensor of the selected port when it ends, and the
//   0x70 frame resets the sensor of its id (id 245: every sensor of the
//   port). On the R-Bus a break of at least 500 ms (the controller holds
//   1000 ms) resets every module of the port it was held on. A reset
//   sensor forgets its bus id; its bootloader answers to the id it had.
// - Waiting: after a reset the bootloader waits `waitUs` (3 s; 0: for ever)
//   for a handshake naming it. Without one it starts the application it
//   holds, or keeps waiting when that application is not whole (a transfer
//   took the opening record and not yet the closing one).
// - Handshake (C1 a t h f c, all six bytes summing to 0): it names this
//   device when the address is its own (a sensor: its id at the reset) or
//   245, the type its own (a sensor: 0; a module: 1 to 4) or 245, the
//   hardware version its own or 245 and the firmware version its own or 245
//   (any firmware when its application is not whole). Sensors compare their
//   versions in two-digit BCD as the controller sends them, modules the low
//   byte. A handshake naming it is answered with the processor type, the
//   bootloader version and 'K', and the device then stays in its
//   bootloader, taking records from number 0, until the closing record or
//   the next reset. A handshake with a wrong sum is answered 'N' by a device
//   whose address it carries. Address 245 is a broadcast: nobody answers the
//   handshake or the records that follow it. A good handshake naming
//   another device makes a loading device stop taking records.
// - Records (37 bytes, all summing to 0), answered one byte each:
//     'N' the frame is short, its sum is wrong or its length byte is not 32
//         (nothing written; the controller sends it again);
//     'K' written (or the record just taken, sent again);
//     'R' its number is not the next one (the transfer restarts at C1);
//     'B' its address is out of order: record 0 not at word 0x0E70, or a
//         window at or above word 0x0E70, not on a 16-word row, or not
//         above the window before it;
//     'V' the closing record (word 0x0E70 after record 0) carries no
//         application vector (data bytes 24, 25 not 0x8A 0x01).
//   The opening record makes the application not whole; the closing record
//   makes it whole and starts it at once (after its 'K'). The new
//   application reports the firmware version `newFirmware` when that is
//   set, else the low byte of word 0x0E6F when that word is a RETLW
//   (bytes k, 0x34 at byte addresses 0x1CDE, 0x1CDF), else the old one.
// - Answers come 5 ms (handshake) or 10 ms (a record: the row write) after
//   the frame's end, plus the fault delay.
// - Frames: while a device of the port is loading, a frame ends at 37 bytes
//   or at a silence; while devices only wait, a frame starting with 0xC1
//   ends at 6 bytes. Application frames of that port are therefore not
//   answered while one of its devices loads.
//
// Use from tests (in-process: model.Bus().Jar(P, K)->boot,
// model.Rbus().Module(kind, N)->boot), or as control words after
// "bus jar P K" / "rbus KIND N" (gn5simctl):
//   boot                     the bootloader's state, settings and counters
//   boot enter               reset into the bootloader now
//   image [FROM [TO]]        the memory image in hex (ParseImageText reads it)
//   boot-silent              takes frames, never answers
//   boot-refuse COUNT [A]    refuses the next COUNT records with A ('N' when
//                            not given; a letter or 0xHH), writing nothing
//   boot-late MS             every answer MS later
//   nobreak                  line breaks are not seen (no reset)
//   boot-wait MS             the wait for a handshake after a reset
//   newfw V                  the version the new application reports
//   pictype N, bootversion N the handshake's answer bytes
// "revive" clears the faults, these among them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gn5sim {

constexpr uint8_t kBootAny = 245;
constexpr uint8_t kBootHandshakeStart = 0xC1;
constexpr size_t kBootHandshakeLength = 6;
constexpr uint32_t kBootImageSize = 0x10000;  // the device's 64 KiB address space
constexpr uint64_t kBootWaitUs = 3'000'000;
constexpr uint64_t kBootHandshakeAnswerUs = 5000, kBootRecordAnswerUs = 10000;

enum class BootState : uint8_t { application, waiting, loading };

struct BootFaults {
  bool silent = false;       // takes frames but never answers
  uint32_t refusals = 0;     // the next this many records are refused ...
  uint8_t refuseWith = 'N';  // ... with this answer
  uint64_t lateUs = 0;       // added before every answer
  bool breakUnseen = false;  // a line break does not reset the device
};

// The handshake bytes 1 to 4 that name a device.
struct BootIdentity {
  uint8_t address = 0, type = 0, hardware = 0, firmware = 0;
};

// What a frame brought about.
struct BootAnswer {
  std::vector<uint8_t> bytes;  // to send, the first `delayUs` after the frame
  uint64_t delayUs = 0;
  bool taken = false;          // the frame was the bootloader's (handshake or record)
  bool started = false;        // the new application starts
};

class Bootloader {
 public:
  // A reset: the bootloader runs from tUs, named by `identity`.
  void Enter(uint64_t tUs, const BootIdentity& identity);
  // Leaves a wait that has run out; true when the application starts now.
  bool Advance(uint64_t nowUs);
  BootState State() const { return state_; }
  bool Active() const { return state_ != BootState::application; }
  bool Loading() const { return state_ == BootState::loading; }
  // The length at which a frame starting with `first` ends (0: at a silence
  // or, with no device waiting for it, not the bootloader's).
  size_t FrameLength(uint8_t first) const;
  // A frame heard while active.
  BootAnswer Frame(const std::vector<uint8_t>& frame);
  // The version the application started by the last closing record
  // reports, or -1 to keep the old one.
  int NewFirmware() const;
  bool ApplicationWhole() const { return whole_; }

  // The memory image, erased (0xFF) where no record wrote.
  uint8_t ImageByte(uint32_t address) const;
  std::vector<uint8_t> Image(uint32_t from, uint32_t to) const;
  std::string ImageText(uint32_t from, uint32_t to) const;
  std::string Describe() const;

  uint8_t picType = 0x16;
  uint8_t version = 0x12;
  uint64_t waitUs = kBootWaitUs;
  int newFirmware = -1;
  BootFaults faults;
  // Counters since the device was made.
  uint32_t entries = 0, handshakes = 0, recordsTaken = 0, recordsRefused = 0;

 private:
  BootAnswer Handshake(const std::vector<uint8_t>& frame);
  BootAnswer Record(const std::vector<uint8_t>& frame);
  uint8_t CheckRecord(const std::vector<uint8_t>& frame);
  void Write(uint32_t address, const uint8_t* bytes, size_t count);

  BootState state_ = BootState::application;
  BootIdentity identity_;
  bool whole_ = true;
  bool broadcast_ = false;
  uint64_t enteredUs_ = 0;
  uint8_t expected_ = 0;       // the next record number
  bool anyTaken_ = false;      // a record was taken since the handshake
  std::vector<uint8_t> last_;  // the record taken last
  int lastWindow_ = -1;        // word address of the window taken last
  std::vector<uint8_t> image_;  // empty until the first write
};

// Two-digit BCD of a version, tens in the high nibble, as the controller
// writes a sensor's versions into the handshake.
uint8_t BootBcd(unsigned value);

// The bootloader control words at w[i]... of one device (see above). False
// when they are not bootloader words; else *answer holds the reply and *ok
// is false for malformed words.
// "boot enter" calls `enter`, the bus's reset of the device.
bool BootControl(Bootloader& boot, const std::function<void()>& enter, const std::vector<std::string_view>& w,
                 size_t i, std::string* answer, bool* ok);
// True for a word that BootControl takes first.
bool IsBootWord(std::string_view word);
// Reads the text of an "image" answer back: the bytes from *from on.
bool ParseImageText(std::string_view text, uint32_t* from, std::vector<uint8_t>* bytes);

}  // namespace gn5sim
