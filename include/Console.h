// The operator's console as the configuration functions see it: a source of
// input characters, a sink for output and a way to discard pending input.
// Programs use the standard streams; tests install a scripted console.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

class Console {
public:
  virtual ~Console() = default;
  virtual int Get() = 0;                       // next input character, or EOF
  virtual void Put(std::string_view text) = 0; // written out at once
  virtual void Discard() = 0;                  // drop input typed ahead
};

// The console of the calling thread: standard input and output unless
// another was installed. SetConsole(nullptr) returns to the standard streams;
// the answer is the console installed before.
Console& CurrentConsole();
Console* SetConsole(Console* console);

int ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsoleWrite(std::string_view text);
// Reads like fgets: at most size-1 characters, up to and including a line
// feed; null when nothing could be read.
char* ConsoleGetLine(char* buffer, int size);
int ConsoleGetKey();
// True once a read of the calling thread met the end of the input.
bool ConsoleInputEnded();

// Input given as text, as an operator would type it one line per prompt:
// discarding drops what is left of the line being read, never lines not yet
// reached. Everything written is collected in output.
class ScriptedConsole : public Console {
public:
  explicit ScriptedConsole(std::string input) : input_(std::move(input)) {}
  int Get() override;
  void Put(std::string_view text) override { output.append(text); }
  void Discard() override;
  std::string output;

private:
  std::string input_;
  size_t pos_ = 0;
};
