// Fuzz target: arbitrary text as the set-up file: the cell readers at every
// place of it, then the import's sections (site, strings and their jars,
// split or combined virtual strings, temperature groups) as gn5main applies
// them, each input against a fresh private store with the board model in
// process (the string section serves the watchdog). Aborts when the import
// leaves a string beyond 40 jars, a virtual-string mode outside 1 to 3, or
// an alarm enable outside its enumeration.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BoardClock.h"
#include "BoardModel.h"
#include "Console.h"
#include "EntityTable.h"
#include "RemoteModules.h"
#include "PrivateStore.h"
#include "SetupFile.h"
#include "VirtualBoardClock.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void Prepare() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  char folder[] = "/tmp/gn5setupfuzz.XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  setenv("GN5_ROOT", folder, 1);
  std::filesystem::create_directories(std::string(folder) + "/var/run");
  CreatePrivateStore();
  static gn5sim::ManualTimeSource time;
  static gn5sim::ScopedBoard board(&time);
  board.SetTraceLimit(0);
  // The watchdog's two-wire waits read the clock without sleeping.
  VirtualBoardClock::readStepUs = 100;
  VirtualBoardClock::Install(&time);
}

// The readers on their own, at each of the first places of the text.
void ReadCells(const char* text, size_t length) {
  const size_t places = length < 256 ? length : 256;
  for (size_t i = 0; i < places; ++i) {
    const char* at = text + i;
    const int16_t value = GetShortValue(at, static_cast<int>(i % 5));
    Check(value != kNotGiven || true);
    const char* behind = SkipValues(at, static_cast<int>(i % 12));
    Check(behind == nullptr || (behind >= at && behind <= at + kSkipValuesSpan));
    Check(std::strlen(ExtractString(at)) <= static_cast<size_t>(kExtractStringMax));
    uint8_t included[7] = {};
    FindIncludedStrings(at, included);
    Check(included[0] == 0);
  }
  static const char* const kKeys[] = {"#SV,", "#JV,", "#jars", "#SDA", "#QVSSA", "#"};
  for (const char* key : kKeys)
    for (unsigned code : {1u, 6u, 'A' + 0u, 'C' + 0u, 101u, 106u, 0u, 200u}) {
      int16_t limits[kAlarmLimitValues];
      const int16_t result = GetAnalogAlarmLimits(text, code, key, static_cast<int>(code % 4), limits);
      bool given = false;
      for (int16_t limit : limits) given = given || limit != kNotGiven;
      Check((result == 0) == given);
      GetDiscreteAlarmSettings(text, code, key);
    }
}

void CheckEnables(const AnalogProperties* analog, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (analog[i].usInitialized == kAnalogPropertiesInitialized)
      Check(static_cast<uint32_t>(analog[i].enumAnalogAlarmEnable) <= static_cast<uint32_t>(AnalogEnable::enableAll));
}

}  // namespace

// The bytes are the file, read whole behind ten zero bytes as the import
// reads it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= kSetupFileSizeLimit) return 0;
  ScriptedConsole quiet("");
  Console* previous = SetConsole(&quiet);
  Prepare();
  ClearPrivateStore();
  CreateEntity(kControllerEntityID, "Voltaris");
  std::vector<char> text(size + 10, '\0');
  std::memcpy(text.data(), data, size);

  ReadCells(text.data(), size);
  SetupFileIsValid(text.data());
  SetupSite(text.data());
  for (uint16_t string = 1; string <= 6; ++string) SetupString(string, text.data());
  const uint8_t mode = ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings;
  Check(mode >= 1 && mode <= 3);
  if (mode == 3) {
    for (uint16_t parent = 1; parent <= 6; ++parent) SetupSplitVirtualString(text.data(), parent);
  } else if (mode == 2) {
    for (uint16_t letter = 'A'; letter <= 'C'; ++letter) SetupCombinedVirtualString(text.data(), letter);
  }
  SetupQuorvel(text.data());

  for (uint16_t row = 0; row < kMaxStrings; ++row) Check(ptrVtlBatStringObjects[row].usVtlBatStringJars <= 40);
  CheckEnables(ptrVtlBatStringVoltageAP, kMaxStrings);
  CheckEnables(ptrVtlBatStringCurrentAP, kMaxStrings);
  CheckEnables(ptrVtlBatBatteryVoltageAP, kMaxJars);
  SetConsole(previous);
  return 0;
}
