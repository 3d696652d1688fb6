// Reads what library code prints on the console of the calling thread, in
// place of capturing the process's standard output.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "Console.h"

// Collects console output for the life of the object; `input` is what the
// operator types.
class CapturedConsole {
 public:
  explicit CapturedConsole(std::string input = "") : console_(std::move(input)) { previous_ = SetConsole(&console_); }
  ~CapturedConsole() { SetConsole(previous_); }
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;
  std::string& output() { return console_.output; }

 private:
  ScriptedConsole console_;
  Console* previous_;
};

// What `body` prints on the console.
inline std::string ConsoleOutput(const std::function<void()>& body) {
  CapturedConsole console;
  body();
  return std::move(console.output());
}

// For a capture that spans several statements: StartConsoleCapture() begins,
// EndConsoleCapture() ends it and answers the text.
inline std::unique_ptr<CapturedConsole>& CurrentConsoleCapture() {
  thread_local std::unique_ptr<CapturedConsole> capture;
  return capture;
}

inline void StartConsoleCapture() {
  CurrentConsoleCapture().reset();
  CurrentConsoleCapture() = std::make_unique<CapturedConsole>();
}

inline std::string EndConsoleCapture() {
  std::unique_ptr<CapturedConsole> capture = std::move(CurrentConsoleCapture());
  return capture ? std::move(capture->output()) : std::string();
}
