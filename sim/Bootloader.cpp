// The PIC16F bootloader of the plant's devices: handshake, record checks,
// the memory image and the control words. The record layout is the
// uploader's own (ProgramRecords.h), so the two cannot disagree on it.
#include "Bootloader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <numeric>

#include "ProgramRecords.h"
#include "ProtectedRange.h"

namespace gn5sim {

namespace {

// The first four letters come from the handshake and record checks; 'V' is given only for a
// closing record whose data lacks the vector head.
constexpr uint8_t kAccept = 'K', kRefuse = 'N', kRenumber = 'R', kBadAddress = 'B', kNoVector = 'V';
// Record addresses count 16-bit words, while the data length counts bytes, so a record of 32 bytes
// covers a row of 16 words.
constexpr uint16_t kRowWords = kRecordDataLength / 2;
// The closing record's application vector: a PCLATH load ahead of the file's own vector.
constexpr size_t kVectorAt = 24;
constexpr uint8_t kVectorHead[2] = {0x8A, 0x01};
// Word 0x0E6F: RETLW k, the application's version.
constexpr uint32_t kVersionByte = kProtectedStart - 2;
constexpr uint8_t kRetlw = 0x34;

// Adds modulo 256. A frame carries a check byte that brings the total to zero, so callers accept
// it only when this returns 0.
uint8_t Sum(const std::vector<uint8_t>& bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

bool Names(uint8_t asked, uint8_t own) { return asked == own || asked == kBootAny; }

const char* StateName(BootState state) {
  switch (state) {
    case BootState::application: return "application";
    case BootState::waiting: return "waiting";
    case BootState::loading: return "loading";
  }
  return "?";
}

// Accepts decimal or 0x-prefixed hex and insists that the whole text is consumed: "0x1F" gives 31,
// while "12a", "-1", a bare "0x" and the empty text fail.
bool Unsigned(std::string_view text, uint64_t* value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Packs two decimal digits into one byte, so 18 becomes 0x18. The value must be 0 to 99, as a
// larger one spills into the tens nibble.
uint8_t BootBcd(unsigned value) { return static_cast<uint8_t>((value / 10) << 4 | value % 10); }

// Starts the wait for a handshake. The image and whole_ are left alone, so Advance can still fall
// back to an application that was complete before; the record sequence is reset later, by
// Handshake.
void Bootloader::Enter(uint64_t tUs, const BootIdentity& identity) {
  state_ = BootState::waiting;
  identity_ = identity;
  enteredUs_ = tUs;
  broadcast_ = false;
  ++entries;
}

// Returns true only on the call that leaves the boot wait for the application. A waitUs of 0 waits
// for ever, and a transfer in progress (loading) never times out here.
bool Bootloader::Advance(uint64_t nowUs) {
  if (state_ != BootState::waiting || waitUs == 0 || nowUs < enteredUs_ + waitUs) return false;
  if (!whole_) {
    enteredUs_ = nowUs;  // keeps waiting: there is nothing to start
    return false;
  }
  state_ = BootState::application;
  return true;
}

// Tells the receiver how many bytes to collect from the first one; 0 means the byte starts no boot
// frame. While loading, the first byte is a record number and may have any value, so it isn't
// examined.
size_t Bootloader::FrameLength(uint8_t first) const {
  if (state_ == BootState::loading) return kProgramRecordLength;
  if (state_ == BootState::waiting && first == kBootHandshakeStart) return kBootHandshakeLength;
  return 0;
}

// Dispatches one complete frame. The handshake test comes first, so a new handshake is also
// honoured in the middle of a transfer.
BootAnswer Bootloader::Frame(const std::vector<uint8_t>& frame) {
  BootAnswer answer;
  if (!Active() || frame.empty()) return answer;
  if (frame.size() == kBootHandshakeLength && frame[0] == kBootHandshakeStart) {
    answer = Handshake(frame);
    answer.delayUs = kBootHandshakeAnswerUs;
  } else if (state_ == BootState::loading) {
    answer = Record(frame);
    answer.delayUs = kBootRecordAnswerUs;
  }
  answer.delayUs += faults.lateUs;
  // Only the answer bytes are dropped. The frame has already taken effect, and taken, started and
  // the delay still reach the caller.
  if (faults.silent || broadcast_) answer.bytes.clear();
  return answer;
}

BootAnswer Bootloader::Handshake(const std::vector<uint8_t>& f) {
  BootAnswer answer;
  answer.taken = true;
  if (Sum(f) != 0) {
    // Only the device the frame seems to name says so.
    if (f[1] == identity_.address) answer.bytes = {kRefuse};
    return answer;
  }
  // The firmware number is compared only while the application is whole; with a partial image the
  // device answers whatever firmware the frame names.
  const bool named = Names(f[1], identity_.address) && Names(f[2], identity_.type) &&
                     Names(f[3], identity_.hardware) && (!whole_ || Names(f[4], identity_.firmware));
  if (!named) {
    // Another device's transfer: records are no longer ours.
    if (state_ == BootState::loading) state_ = BootState::waiting;
    return answer;
  }
  // Every accepted handshake restarts the transfer from record 0, even if one was under way.
  // whole_ stays as it was until the opening record is written.
  state_ = BootState::loading;
  broadcast_ = f[1] == kBootAny;
  expected_ = 0;
  anyTaken_ = false;
  last_.clear();
  lastWindow_ = -1;
  ++handshakes;
  if (!broadcast_) answer.bytes = {picType, version, kAccept};
  return answer;
}

// CheckRecord decides the answer letter without touching the image; only an accepted record that
// isn't a repeat changes the memory and the sequence.
BootAnswer Bootloader::Record(const std::vector<uint8_t>& f) {
  BootAnswer answer;
  answer.taken = true;
  const uint8_t letter = CheckRecord(f);
  answer.bytes = {letter};
  if (letter != kAccept) {
    ++recordsRefused;
    return answer;
  }
  // Beyond saving a rewrite, this keeps a repeated opening record from being taken for the closing
  // one: anyTaken_ is already true, so whole_ would be set and the application started.
  if (anyTaken_ && f == last_) return answer;  // its 'K' was lost: nothing new
  // The address arrives high byte first and counts words, hence the doubling for the byte image:
  // word 0x0010 is written from byte 0x0020.
  const uint16_t word = static_cast<uint16_t>(f[1] << 8 | f[2]);
  const uint8_t* data = &f[offsetof(ProgramRecord, data)];
  Write(uint32_t{word} * 2, data, kRecordDataLength);
  ++recordsTaken;
  if (word == kBootloaderWordAddress) {
    // The opening record clears the application's vector; the closing one
    // gives it back and starts the application.
    whole_ = anyTaken_;
    // The opening and closing records share one address, and only anyTaken_ tells them apart. It
    // must therefore be set after this block, not before.
    if (whole_) {
      state_ = BootState::application;
      answer.started = true;
    }
  } else {
    lastWindow_ = word;
  }
  anyTaken_ = true;
  last_ = f;
  // The record number is a single byte, so 255 is followed by 0.
  expected_ = static_cast<uint8_t>(expected_ + 1);
  return answer;
}

// The order of the checks matters: length comes first because the later ones index into the frame,
// and the repeat test must precede the number test, since a repeat carries the previous number and
// would be answered 'R'.
uint8_t Bootloader::CheckRecord(const std::vector<uint8_t>& f) {
  if (f.size() != kProgramRecordLength || Sum(f) != 0 || f[offsetof(ProgramRecord, dataLength)] != kRecordDataLength)
    return kRefuse;
  // Injected refusals use up one count for each well-formed record, repeats included; a damaged
  // record gets 'N' without using one.
  if (faults.refusals > 0) {
    --faults.refusals;
    return faults.refuseWith;
  }
  if (anyTaken_ && f == last_) return kAccept;
  if (f[0] != expected_) return kRenumber;
  const uint16_t word = static_cast<uint16_t>(f[1] << 8 | f[2]);
  const uint8_t* data = &f[offsetof(ProgramRecord, data)];
  // A transfer has to open at the bootloader's word address, so the application is marked partial
  // before any of its rows is overwritten.
  if (!anyTaken_) return word == kBootloaderWordAddress ? kAccept : kBadAddress;
  if (word == kBootloaderWordAddress)
    return data[kVectorAt] == kVectorHead[0] && data[kVectorAt + 1] == kVectorHead[1] ? kAccept : kNoVector;
  // Rows must be aligned and strictly ascending, though gaps are allowed. With 16-word rows, after
  // 0x0020 the row 0x0040 passes, while 0x0028 (unaligned) and 0x0010 (backwards) get 'B'.
  if (word > kBootloaderWordAddress || word % kRowWords != 0 || (lastWindow_ >= 0 && word <= lastWindow_))
    return kBadAddress;
  return kAccept;
}

// The image is allocated on the first write and filled with 0xFF, the same value ImageByte reports
// before any write. Bytes beyond the image end are dropped.
void Bootloader::Write(uint32_t address, const uint8_t* bytes, size_t count) {
  if (image_.empty()) image_.assign(kBootImageSize, 0xFF);
  for (size_t i = 0; i < count && address + i < kBootImageSize; ++i) image_[address + i] = bytes[i];
}

// A number set by the newfw command wins. Otherwise the version is read from the image, low byte
// first: bytes 0x12 0x34 form RETLW 0x12 and give 0x12. The result is -1 if neither is there.
int Bootloader::NewFirmware() const {
  if (newFirmware >= 0) return newFirmware;
  if (ImageByte(kVersionByte + 1) == kRetlw) return ImageByte(kVersionByte);
  return -1;
}

uint8_t Bootloader::ImageByte(uint32_t address) const {
  return address < image_.size() ? image_[address] : 0xFF;
}

std::vector<uint8_t> Bootloader::Image(uint32_t from, uint32_t to) const {
  std::vector<uint8_t> bytes;
  for (uint32_t a = from; a < to && a < kBootImageSize; ++a) bytes.push_back(ImageByte(a));
  return bytes;
}

// "image FROM TO", then lines of "AAAA" and up to 32 bytes in hex.
std::string Bootloader::ImageText(uint32_t from, uint32_t to) const {
  to = std::min(to, kBootImageSize);
  char head[48];
  std::snprintf(head, sizeof head, "image 0x%04X 0x%05X\n", from, to);
  std::string text = head;
  for (uint32_t line = from; line < to; line += kRecordDataLength) {
    char part[16];  // room for any 32-bit address
    std::snprintf(part, sizeof part, "%04X ", line);
    text += part;
    for (uint32_t a = line; a < std::min(to, line + uint32_t{kRecordDataLength}); ++a) {
      std::snprintf(part, sizeof part, "%02X", ImageByte(a));
      text += part;
    }
    text += '\n';
  }
  return text;
}

std::string Bootloader::Describe() const {
  char text[400];
  std::snprintf(text, sizeof text,
                "boot %s application %s address %u type %u hw 0x%02X fw 0x%02X next-record %u entries %u "
                "handshakes %u taken %u refused %u pictype 0x%02X bootversion 0x%02X wait_ms %llu newfw %d "
                "faults%s%s refuse %u 0x%02X late_ms %llu\n",
                StateName(state_), whole_ ? "whole" : "partial", identity_.address, identity_.type,
                identity_.hardware, identity_.firmware, expected_, entries, handshakes, recordsTaken,
                recordsRefused, picType, version, static_cast<unsigned long long>(waitUs / 1000), NewFirmware(),
                faults.silent ? " silent" : "", faults.breakUnseen ? " nobreak" : "", faults.refusals,
                faults.refuseWith, static_cast<unsigned long long>(faults.lateUs / 1000));
  return text;
}

// BootControl declines any word not listed here, so a new command needs an entry here as well as a
// branch there.
bool IsBootWord(std::string_view word) {
  return word == "boot" || word == "image" || word == "boot-silent" || word == "boot-refuse" ||
         word == "boot-late" || word == "nobreak" || word == "boot-wait" || word == "newfw" || word == "pictype" ||
         word == "bootversion";
}

// The return value says whether the word was a boot command at all, even a malformed one. *ok is
// written only on an error, so the caller must preset it to true.
bool BootControl(Bootloader& boot, const std::function<void()>& enter, const std::vector<std::string_view>& w,
                 size_t i, std::string* answer, bool* ok) {
  if (i >= w.size() || !IsBootWord(w[i])) return false;
  // Missing arguments read as empty text, which Unsigned rejects; required and optional arguments
  // can thus be tested without bounds checks.
  const auto arg = [&w](size_t k) { return k < w.size() ? w[k] : std::string_view(); };
  const std::string_view key = w[i];
  uint64_t a = 0, b = 0;
  bool good = true;
  if (key == "image") {
    uint64_t from = 0, to = kBootImageSize;
    good = (arg(i + 1).empty() || Unsigned(arg(i + 1), &from)) && (arg(i + 2).empty() || Unsigned(arg(i + 2), &to)) &&
           from < to && to <= kBootImageSize && i + 3 >= w.size();
    if (good) {
      *answer = boot.ImageText(static_cast<uint32_t>(from), static_cast<uint32_t>(to));
      return true;
    }
  } else if (key == "boot") {
    if (arg(i + 1) == "enter") enter();
    else good = arg(i + 1).empty();
  } else if (key == "boot-silent") {
    boot.faults.silent = true;
  } else if (key == "nobreak") {
    boot.faults.breakUnseen = true;
  } else if (key == "boot-refuse" && Unsigned(arg(i + 1), &a)) {
    boot.faults.refusals = static_cast<uint32_t>(a);
    const std::string_view with = arg(i + 2);
    // A single character is taken literally, so "B" and "5" mean their character codes; anything
    // longer must be a number up to 0xFF, such as 0x42.
    if (with.size() == 1) boot.faults.refuseWith = static_cast<uint8_t>(with[0]);
    else if (!with.empty() && Unsigned(with, &b) && b <= 0xFF) boot.faults.refuseWith = static_cast<uint8_t>(b);
    else good = with.empty();
    // Leaving out the letter restores 'N' rather than keeping the one from an earlier command.
    if (with.empty()) boot.faults.refuseWith = 'N';
  } else if (key == "boot-late" && Unsigned(arg(i + 1), &a)) {
    boot.faults.lateUs = a * 1000;
  } else if (key == "boot-wait" && Unsigned(arg(i + 1), &a)) {
    boot.waitUs = a * 1000;
  } else if (key == "newfw" && Unsigned(arg(i + 1), &a) && a <= 0xFF) {
    boot.newFirmware = static_cast<int>(a);
  } else if (key == "pictype" && Unsigned(arg(i + 1), &a) && a <= 0xFF) {
    boot.picType = static_cast<uint8_t>(a);
  } else if (key == "bootversion" && Unsigned(arg(i + 1), &a) && a <= 0xFF) {
    boot.version = static_cast<uint8_t>(a);
  } else {
    good = false;
  }
  if (!good) {
    *ok = false;
    *answer =
        "error: boot [enter] | image [FROM [TO]] | boot-silent | boot-refuse COUNT [A] | boot-late MS | nobreak | "
        "boot-wait MS | newfw V | pictype N | bootversion N\n";
    return true;
  }
  *answer = boot.Describe();
  return true;
}

// Reads back what ImageText prints. On failure *from and *bytes may hold the part parsed so far,
// so they count only when the result is true.
bool ParseImageText(std::string_view text, uint32_t* from, std::vector<uint8_t>* bytes) {
  bytes->clear();
  bool first = true;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("image ")) continue;
    if (line.size() < 5 || line[4] != ' ') return false;
    uint64_t address = 0;
    if (!Unsigned(std::string("0x").append(line.substr(0, 4)), &address)) return false;
    if (first) *from = static_cast<uint32_t>(address);
    if (address != *from + bytes->size()) return false;
    first = false;
    for (size_t k = 5; k < line.size(); k += 2) {
      uint64_t value = 0;
      // An odd digit at the end of a line fails here instead of being read as half a byte.
      if (k + 2 > line.size() || !Unsigned(std::string("0x").append(line.substr(k, 2)), &value)) return false;
      bytes->push_back(static_cast<uint8_t>(value));
    }
  }
  // Text with no data line, empty or just the header, is a failure, as *from was never set.
  return !first;
}

}  // namespace gn5sim
