// Numbers in the words of a control command.
#pragma once
#include <cstdint>
#include <string_view>

namespace gn5sim {

// A decimal or 0x-prefixed hexadecimal integer, the whole word.
bool ControlInteger(std::string_view text, int64_t* value);
// A decimal number, the whole word.
bool ControlNumber(std::string_view text, double* value);

}  // namespace gn5sim
