// Fuzz target: arbitrary text parsed as a key/value configuration file with
// both key delimiters, then every key looked up through the getters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "ConfigFile.h"
#include "Console.h"

namespace {

// The trap ends the process, so the fuzzer keeps the input; unlike assert, it stays active under
// NDEBUG.
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Searches only the field's own bytes, so a missing terminator is found without reading past it.
bool Terminated(const char* text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

void ParseAndLookUp(ConfigParamList* list, const uint8_t* data, size_t size, char delimiter) {
  InitConfigFile(list, "", "", FileType::ftConfig);
  list->keyDelimiter = delimiter;
  // Longer input is cut. At the full size no zero follows the text, so the parser has to go by
  // inputLength.
  size_t length = size < kConfigBufferSize ? size : kConfigBufferSize;
  // The list is reused, so text of an earlier parse must not remain behind a shorter one.
  std::memset(list->inputBuffer, 0, kConfigBufferSize);
  if (length > 0) std::memcpy(list->inputBuffer, data, length);
  list->inputLength = static_cast<int>(length);

  int result = DeconstructConfigFile(list, 1);
  Check(result == (length == 0 ? -1 : 0));
  Check(list->keys >= 0 && list->keys <= kConfigMaxKeys);
  const char* begin = list->inputBuffer;
  const char* end = begin + length;
  for (int row = 0; row < list->keys; ++row) {
    ConfigParameter& parameter = list->param[row];
    Check(Terminated(parameter.paramKey, sizeof parameter.paramKey));
    Check(Terminated(parameter.paramString, sizeof parameter.paramString));
    Check(parameter.paramPtr >= begin && parameter.paramPtr < end);
    // The next line may start exactly at the end, but a parameter may not.
    Check(parameter.nextLinePtr > parameter.paramPtr && parameter.nextLinePtr <= end);
    Check(parameter.oldValues <= kConfigMaxValues);
    for (int v = 0; v < kConfigMaxValues; ++v) {
      const Value& value = parameter.oldValue[v];
      Check(Terminated(value.stringValue, sizeof value.stringValue));
      // The valid values fill the first slots without gaps: with two old values, only slots 0 and
      // 1 are valid.
      Check((v < parameter.oldValues) == (value.valid == 1));
      Check(parameter.newValue[v].valid == 0);
    }
    int found = FindKeyInConfigList(list, parameter.paramKey);
    // A repeated key may be found at an earlier row, never at a later one.
    Check(found >= 0 && found <= row);
    char text[kConfigTextLength + 1];
    Check(GetConfigString(list, parameter.paramKey, text, sizeof text) == 0);
    for (int v = 0; v < kConfigMaxValues; ++v) {
      const char* string = GetStringValueFromConfigList(list, row, v);
      int number = GetNumberValueFromConfigList(list, row, v);
      // One value cannot be both text and a number; it may be neither.
      Check(string == nullptr || number == kConfigNoNumber);
      // Any answer is accepted; the call only has to survive.
      GetEnabledFromConfigList(list, row, v);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<ConfigParamList> list = std::make_unique<ConfigParamList>();
  ScriptedConsole quiet("");
  Console* previous = SetConsole(&quiet);
  ParseAndLookUp(list.get(), data, size, ' ');
  ParseAndLookUp(list.get(), data, size, '=');
  // quiet dies with this call, so the former console must be back first.
  SetConsole(previous);
  return 0;
}
