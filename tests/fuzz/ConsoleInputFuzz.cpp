// Fuzz target: arbitrary operator input typed at the configuration
// console. The first byte chooses the input function (the rest is what the
// operator types); the text is also parsed as IPv4 and IPv6 address texts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Console.h"
#include "ConsoleInput.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool Terminated(const char* text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

void CheckOctets(const int octets[4]) {
  for (int i = 0; i < 4; ++i) Check(octets[i] >= 0 && octets[i] <= 255);
}

void ParseAddresses(const std::string& text) {
  int octets[4] = {};
  if (ExtractIPv4addressFromString(text.c_str(), octets) == 0) CheckOctets(octets);
  unsigned char address[16] = {};
  unsigned char prefix = 255;
  int result = ExtractIPv6addressFromString(text.c_str(), address, &prefix);
  Check(result == 1 || result == -1);
  Check(prefix == 255 || prefix < 128);
}

void TypeAt(uint8_t choice, const std::string& typed) {
  ScriptedConsole console(typed);
  Console* previous = SetConsole(&console);
  switch (choice % 9) {
    case 0: {
      int number = GetInteger();
      Check(number == kNoNumberEntered || (number >= 0 && number <= 99999999));
      break;
    }
    case 1:
    case 2: {
      StringBuffer buffer{};
      int length = GetString(&buffer, choice % 9 == 2);
      Check(Terminated(buffer.line, sizeof buffer.line));
      Check(length == -1 || (length >= 0 && length < static_cast<int>(sizeof buffer.line)));
      break;
    }
    case 3: Check(GetEnableOrDisable("enable") >= -1); break;
    case 4: Check(GetSNTPOrManual("SNTP") >= -1); break;
    case 5: {
      int answer = AreYouSure();
      Check(answer == 0 || answer == 1);
      break;
    }
    case 6: {
      IPaddress ip{{192, 168, 2, 200}, {}, {}, {}, 255};
      int result = GetIPv4address(&ip);
      Check(result == 0 || result == -1);
      CheckOctets(ip.newIP4);
      Check(CompareIPs(&ip) == 0 || CompareIPs(&ip) == 1);
      break;
    }
    case 7: {
      IPaddress ip{{}, {}, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {}, 255};
      int result = GetIPv6address(&ip);
      Check(result == 1 || result == -1);
      Check(ip.netIP6 == 255 || ip.netIP6 < 128);
      break;
    }
    default: {
      // Several prompts in a row read from one stream of keys.
      StringBuffer buffer{};
      GetInteger();
      GetString(&buffer, 0);
      GetEnableOrDisable("disable");
      WaitForAnyKey();
      GetInteger();
      break;
    }
  }
  // Address texts never hold a zero byte: the parsers see the text up to one.
  ParseAddresses(typed.c_str());
  SetConsole(previous);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string typed(reinterpret_cast<const char*>(data) + 1, size - 1);
  TypeAt(data[0], typed);
  return 0;
}
