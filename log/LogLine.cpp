/*
 * Builds one CSV line field by field in a descriptor's buffer and hands it to the file layer. Data
 * or Header opens the line, Put, Text and the column formatters move end_ forward, and Write
 * closes the line and appends it. Overflow is sticky: once a field fails to fit, later ones are
 * skipped and Finish refuses the line, so callers need not test each step.
 */
#include "LogLine.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kDataMark = "V11";
constexpr const char* kHeaderMark = "H11";
constexpr const char* kLengthPlaceholder = "'0000,";

}  // namespace

char* CopyLogText(const char* text, size_t size, bool commas, char* end) {
  const size_t length = strnlen(text, size);
  for (size_t i = 0; i < length; ++i) {
    // Where char is signed, bytes from 0x80 up would otherwise compare as negative, thus below
    // 0x20, and be blanked.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool control = c < 0x20 || c == 0x7F;
    *end++ = control || (commas && c == ',') ? ' ' : text[i];
  }
  return end;
}

LogLine::LogLine(FileSpec* spec) : spec_(spec), end_(spec->cPtrBuffer) {
  if (end_ != nullptr) *end_ = '\0';
}

LogLine LogLine::Data(FileSpec* spec, int jars, const char* timeText) {
  LogLine line(spec);
  if (jars >= 0) {
    line.Put("%s %03d,", kDataMark, jars);
  } else {
    line.Put("%s,", kDataMark);
  }
  // Skips the apostrophe to the first of the four digits: after "V11," the placeholder starts at
  // offset 4 and its digits at 5.
  line.lengthPlace_ = line.end_ + 1;
  line.Put("%s", kLengthPlaceholder);
  line.Put("%s", timeText);
  return line;
}

LogLine LogLine::Header(FileSpec* spec, int jars) {
  LogLine line(spec);
  if (jars >= 0) {
    line.Put("%s %03d Jars,", kHeaderMark, jars);
  } else {
    line.Put("%s,", kHeaderMark);
  }
  return line;
}

bool LogLine::Room(uint32_t bytes) {
  if (overflowed_ || spec_->cPtrBuffer == nullptr) {
    overflowed_ = true;
    return false;
  }
  const uint32_t used = static_cast<uint32_t>(end_ - spec_->cPtrBuffer);
  // Equality counts as overflow because the terminator needs a byte: with 2000 bytes and 1990
  // used, 9 more fit and 10 do not.
  if (used + bytes >= spec_->uiBufferSize) overflowed_ = true;
  return !overflowed_;
}

void LogLine::Put(const char* format, ...) {
  if (!Room(1)) return;
  const size_t room = spec_->uiBufferSize - static_cast<size_t>(end_ - spec_->cPtrBuffer);
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(end_, room, format, arguments);
  va_end(arguments);
  if (written < 0 || static_cast<size_t>(written) >= room) {
    overflowed_ = true;
    end_ = spec_->cPtrBuffer + spec_->uiBufferSize - 1;
    return;
  }
  end_ += written;
}

void LogLine::Text(const char* text, size_t size, bool commas) {
  // The text, its comma and the terminator.
  if (!Room(static_cast<uint32_t>(strnlen(text, size)) + 2)) return;
  end_ = CopyLogText(text, size, commas, end_);
  *end_++ = ',';
  *end_ = '\0';
}

bool LogLine::GroupTooLong() {
  if (overflowed_) {
    spec_->eStatus = FileStatus::available;
    return true;
  }
  return CheckBufferLength(spec_, end_) != 0;
}

int LogLine::Finish() {
  if (GroupTooLong()) return kLogLineTooLong;
  if (end_ == spec_->cPtrBuffer || end_[-1] != ',') {
    // Every field ends in a comma; a line without one is not ours to write.
    spec_->eStatus = FileStatus::available;
    return kLogLineTooLong;
  }
  // The comma becomes CR and the old terminator LF, so the line grows by one byte; the length is
  // filled in afterwards to count both.
  end_[-1] = '\r';
  *end_++ = '\n';
  *end_ = '\0';
  if (lengthPlace_ != nullptr) AddLengthToRecord(lengthPlace_, spec_->cPtrBuffer);
  spec_->iLength = static_cast<int32_t>(end_ - spec_->cPtrBuffer);
  return 0;
}

int LogLine::Write() {
  const int finished = Finish();
  if (finished != 0) return finished;
  spec_->eStatus = FileStatus::readyToWrite;
  const int result = WriteFile(spec_);
  spec_->eStatus = FileStatus::available;
  return result;
}
