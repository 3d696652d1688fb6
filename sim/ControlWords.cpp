/*
 * Converts a whole word with strtod; *value is overwritten even when the result is false.
 */
#include "ControlWords.h"

#include <cstdlib>
#include <string>

namespace gn5sim {

bool ControlNumber(std::string_view text, double* value) {
  const std::string s(text);
  char* end = nullptr;
  *value = std::strtod(s.c_str(), &end);
  return !s.empty() && end == s.c_str() + s.size();
}

}  // namespace gn5sim
