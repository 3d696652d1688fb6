// Building one line or header in a descriptor's buffer. Every write is
// bounded by the buffer: a line that would not fit leaves the builder
// overflowed, and the writer abandons it (216) as it does a line that leaves
// 100 bytes or fewer free.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "LogFileRecord.h"

// Copies at most size characters of text to end (no terminator) with every
// control character, CR and LF among them, made a space, so that the text
// can neither end its line early nor start a forged one; with commas, a
// comma too (a name fills one field). Answers the new end.
char* CopyLogText(const char* text, size_t size, bool commas, char* end);

class LogLine {
 public:
  // Starts a data line: "V11" (with " %03d" of jars when jars >= 0), then
  // the length placeholder "'0000," and the date-and-time text.
  static LogLine Data(FileSpec* spec, int jars, const char* timeText);
  // Starts a header line: "H11" (with " %03d Jars" when jars >= 0) and a comma.
  static LogLine Header(FileSpec* spec, int jars);

  void Put(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Appends a text that came from outside the log (a queued line, a name)
  // and its trailing comma, cleaned as CopyLogText does.
  void Text(const char* text, size_t size, bool commas);
  // Appends one column written by a formatter of the form
  // char* F(value, char* end); never past the buffer.
  template <typename Formatter, typename... Values>
  void Column(Formatter formatter, Values... values) {
    if (!Room(kColumnRoom)) return;
    end_ = formatter(values..., end_);
  }
  // A field group is complete: true when the line must be abandoned (the
  // descriptor is then available again).
  bool GroupTooLong();
  // Replaces the last comma with CR LF, fills in the length of a data line
  // and sets iLength: 0, or kLogLineTooLong (descriptor available again).
  int Finish();
  // Finishes the line and appends it: 0, a code of Finish, or -1 from the
  // append; the descriptor is available again in every case.
  int Write();
  char* end() const { return end_; }

 private:
  static constexpr uint32_t kColumnRoom = 64;  // the longest column text and more
  explicit LogLine(FileSpec* spec);
  bool Room(uint32_t bytes);

  FileSpec* spec_;
  char* end_;
  char* lengthPlace_ = nullptr;
  bool overflowed_ = false;
};
