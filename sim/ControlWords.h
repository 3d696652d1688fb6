// Numbers in the words of a control command.
#pragma once
#include <charconv>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace gn5sim {

// A decimal or 0x-prefixed hexadecimal integer, the whole word, in range of T.
template <typename T>
  requires std::is_integral_v<T>
bool ControlInteger(std::string_view text, T* value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// A decimal number, the whole word.
bool ControlNumber(std::string_view text, double* value);

}  // namespace gn5sim
