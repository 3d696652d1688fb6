// Fuzz target: the outstation's two files. Byte 0 chooses: even, the rest is
// a map file (dnp3map.csv), read into the point maps and laid out over a
// small plant; odd, the rest is the settings file (dnp3Data.d), read into
// the settings records. Aborts when a map names a position or a count
// outside its table, a layout does not end where the plant does, or a read
// spills past the master records.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "Console.h"
#include "DevicePath.h"
#include "Dnp3MapFile.h"
#include "Dnp3SettingsFile.h"
#include "EntityTable.h"
#include "FlashBackup.h"
#include "IndexLayout.h"
#include "PrivateStore.h"
#include "SharedSegments.h"
#include "StringObjects.h"

namespace {

class Silent : public Console {
 public:
  int Get() override { return -1; }
  void Put(std::string_view) override {}
  void Discard() override {}
};

std::string root;

void Setup() {
  static Silent silent;
  SetConsole(&silent);
  char folder[] = "/tmp/gn5fuzzdnp3XXXXXX";
  if (mkdtemp(folder) == nullptr) abort();
  root = folder;
  setenv("GN5_ROOT", root.c_str(), 1);
  std::system(("mkdir -p " + root + kDnp3Directory).c_str());
  CreatePrivateStore();
  ClearPrivateStore();
  for (uint16_t s = 1; s <= 2; ++s) CreateBatteryString(s, 3, 2);
}

void CheckMaps() {
  for (int group : kDnp3MapGroups) {
    const IndexSpec* spec = IndexSpecOfGroup(group);
    if (spec->usDNP3ObjectsPerSite > kDnp3SitePositions || spec->usDNP3ObjectsPerString > kDnp3StringPositions ||
        spec->usDNP3ObjectsPerJar > kDnp3JarPositions)
      abort();
    for (int p = 0; p < spec->usDNP3ObjectsPerString; ++p)
      if (spec->usDNP3IndexToStringIndex[p] >= kDnp3SectionLines && spec->usDNP3IndexToStringIndex[p] != kDNP3Unmapped)
        abort();
    for (int p = 0; p < spec->usDNP3ObjectsPerJar; ++p)
      if (spec->usDNP3IndexToJarIndex[p] >= kDnp3SectionLines && spec->usDNP3IndexToJarIndex[p] != kDNP3Unmapped)
        abort();
    // Two strings of three jars and the site: the layout ends where they do.
    const uint32_t points = spec->usDNP3ObjectsPerSite +
                            2u * (spec->usDNP3ObjectsPerString == 0 ? 0 : spec->usDNP3ObjectsPerString + 3u * spec->usDNP3ObjectsPerJar);
    if (spec->uiHighestDnpIndex != points - 1) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    Setup();
    ready = true;
  }
  if (size == 0) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  if ((data[0] & 1) == 0) {
    InitAllClassTables();
    ProcessTheMapFile(text, size - 1);
    ComputeAllStartingIndexes();
    CheckMaps();
    return 0;
  }
  const std::string path = Dnp3SettingsFilePath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text, static_cast<std::streamsize>(size - 1));
  }
  // Bytes just past the records must stay as they were.
  const uint8_t* after = reinterpret_cast<const uint8_t*>(ptrDNP3MasterRecords + kDNP3Masters);
  InitSystemObjects();
  for (int m = 0; m < kDNP3Masters; ++m) InitMasterRecord(m);
  ReadDNP3File();
  for (int i = 0; i < 64; ++i)
    if (after[i] != 0) abort();
  return 0;
}
