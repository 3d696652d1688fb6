// Fuzz target: arbitrary bytes as the battery model file: models looked up
// in it (some fixed, one named by the input's first line), their currents
// read and the run time interpolated at currents from none to the largest.
// Aborts when a model that was not found filled a current, or a found one's
// run time at one of its own currents is not that point's time.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "BankRunTime.h"
#include "Console.h"
#include "DevicePath.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::string ModelFile() {
  static std::string path;
  if (path.empty()) {
    char folder[] = "/tmp/gn5modelfuzz.XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    setenv("GN5_ROOT", folder, 1);
    path = DevicePath(kBatterySpecsPath);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  }
  return path;
}

void LookUp(const char* model) {
  BatterySpecs specs{};
  std::snprintf(specs.cBatteryModel, sizeof specs.cBatteryModel, "%s", model);
  if (RunTime_GetJarSpecsFromFile(&specs) != 0) {
    for (uint16_t current : specs.usDischargeCurrentToCutoff) Check(current == 0);
    return;
  }
  for (uint16_t current : {0, 1, 7, 180, 1000, 32767, 65535})
    RunTime_GetStringRunTimeFromBatterySpecs(&specs, static_cast<uint16_t>(current));
  // A table whose currents fall as the times grow is met exactly at each point.
  bool falling = true;
  for (int i = 0; i < kCurvePoints; ++i) {
    const uint16_t c = specs.usDischargeCurrentToCutoff[i];
    if (c == 0) {
      falling = false;
      break;
    }
    if (i > 0 && c >= specs.usDischargeCurrentToCutoff[i - 1]) falling = false;
  }
  if (falling)
    for (int i = 0; i < kCurvePoints; ++i)
      Check(RunTime_GetStringRunTimeFromBatterySpecs(&specs, specs.usDischargeCurrentToCutoff[i]) ==
            RunTime_SpecDischargeTimes[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScriptedConsole quiet("");
  Console* previous = SetConsole(&quiet);
  const std::string path = ModelFile();
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  char first[40] = {};
  size_t n = 0;
  while (n < size && n < sizeof first - 1 && data[n] != '\n' && data[n] != '\r' && data[n] != ',' && data[n] != 0) {
    first[n] = static_cast<char>(data[n]);
    ++n;
  }
  for (const char* model : {"AGM-200", "12V", "x", "", static_cast<const char*>(first)}) LookUp(model);
  ResetBatteryModelFileState();
  SetConsole(previous);
  return 0;
}
