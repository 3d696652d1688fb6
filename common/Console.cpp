/*
 * Carries console text and key input through one replaceable Console per thread, with standard
 * input and output as the fallback. Printing and reading both go through CurrentConsole, so a
 * scripted console can stand in for the terminal.
 */
#include "Console.h"

#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

class StdioConsole : public Console {
public:
  int Get() override { return std::fgetc(stdin); }
  void Put(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  void Discard() override {
    // Input can wait in the stdio buffer and in the terminal's queue, so both are emptied; a pipe
    // or file has no such queue.
    __fpurge(stdin);
    if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
  }
};

thread_local Console* installedConsole = nullptr;
thread_local bool inputEnded = false;

int ReadNotingEnd() {
  int c = CurrentConsole().Get();
  inputEnded = c == EOF;
  return c;
}

} // namespace

Console& CurrentConsole() {
  static StdioConsole stdioConsole;
  return installedConsole ? *installedConsole : stdioConsole;
}

// The console is not owned here: it must outlive its use, and the caller can put the returned one
// back.
Console* SetConsole(Console* console) {
  Console* previous = installedConsole;
  installedConsole = console;
  return previous;
}

int ConsolePrintf(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args, so a second pass needs its own copy. A text of 511
  // characters fits the small buffer; one of 512 takes the second pass.
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return length;
  }
  if (static_cast<size_t>(length) < sizeof small) {
    CurrentConsole().Put(std::string_view(small, static_cast<size_t>(length)));
  } else {
    std::vector<char> big(static_cast<size_t>(length) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    CurrentConsole().Put(std::string_view(big.data(), static_cast<size_t>(length)));
  }
  va_end(again);
  return length;
}

void ConsoleWrite(std::string_view text) { CurrentConsole().Put(text); }

// Keeps the newline and returns a last line that has none. Null means that nothing was read.
char* ConsoleGetLine(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return nullptr;
  int count = 0;
  while (count < size - 1) {
    int c = ReadNotingEnd();
    if (c == EOF) break;
    buffer[count++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[count] = '\0';
  return count == 0 ? nullptr : buffer;
}

int ConsoleGetKey() { return ReadNotingEnd(); }

bool ConsoleInputEnded() { return inputEnded; }

int ScriptedConsole::Get() {
  if (pos_ >= input_.size()) return EOF;
  // Without the cast, a byte of 0xFF could be taken for EOF.
  return static_cast<unsigned char>(input_[pos_++]);
}

void ScriptedConsole::Discard() {
  // Nothing is pending once a whole line has been taken.
  if (pos_ == 0 || input_[pos_ - 1] == '\n') return;
  while (pos_ < input_.size() && input_[pos_++] != '\n') {
  }
}
