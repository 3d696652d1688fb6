// The default DNP3 map of a fresh root (see Dnp3Map.h).
#include "Dnp3Map.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Dnp3SettingsFile.h"
#include "FlashBackup.h"

namespace gn5launch {
namespace {

// Objects the outstation serves per list, and the class of each binary
// input object (0: no events).
constexpr int kSite[4] = {0, 3, 4, 6};     // groups 1, 20, 30, 110
constexpr int kString[4] = {33, 3, 54, 1};
constexpr int kJar[4] = {22, 2, 39, 6};
constexpr const char* kTags[4] = {"#01", "#20", "#30", "#110"};

int StringClass(int object) {
  if (object >= 22 && object <= 24) return 3;  // sensor, current sensor, discharge
  return object >= 10 ? 1 : 0;                 // alarm levels; the status points report no events
}
int JarClass(int object) {
  if (object >= 18) return 3;  // electrolyte level
  return object >= 6 ? 2 : 0;  // alarm levels; the sensor status points report no events
}

std::string Section(const std::string& tag, int count, int group, int (*classOf)(int)) {
  std::string s = tag + "\r\n";
  for (int n = 0; n < count; ++n)
    s += std::to_string(n) + ",object " + std::to_string(n) + "," +
         std::to_string(group == 1 && classOf != nullptr ? classOf(n) : 0) + "\r\n";
  return s + "$\r\n";
}

}  // namespace

std::string DefaultDnp3Map() {
  std::string map;
  for (int g = 0; g < 4; ++g) {
    const std::string tag = kTags[g];
    const int group = g == 0 ? 1 : 0;
    map += tag + "\r\n" + std::to_string(kSite[g]) + "\r\n" + std::to_string(kString[g]) + "\r\n" +
           std::to_string(kJar[g]) + "\r\n";
    map += Section(tag + "c", kSite[g], group, nullptr);
    map += Section(tag + "s", kString[g], group, StringClass);
    map += Section(tag + "j", kJar[g], group, JarClass);
  }
  return map;
}

int SeedDnp3Map(const std::string& root, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(root + kDnp3Directory);
  const fs::path map = folder / kDnp3MapFileName;
  std::error_code failure;
  if (fs::exists(map, failure)) return 1;
  // As gn5dnp3 would make them itself: its folder is not for everyone.
  if (fs::create_directories(folder, failure))
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, failure);
  std::ofstream out(map, std::ios::binary);
  out << DefaultDnp3Map();
  out.close();
  if (!out) {
    *error = "the DNP3 map " + map.string() + " could not be written: " + std::strerror(errno);
    return -1;
  }
  return 0;
}

}  // namespace gn5launch
