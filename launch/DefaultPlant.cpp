// A fresh root's plant written into its data files (see DefaultPlant.h).
#include "DefaultPlant.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "BankFiles.h"
#include "DataFile.h"
#include "GroupFiles.h"
#include "Logging.h"
#include "RemoteFiles.h"
#include "RemoteModules.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "StringFiles.h"
#include "StringObjects.h"
#include "TemperatureGroups.h"

namespace gn5launch {
namespace {

namespace fs = std::filesystem;

// Writes a plant's data files into a root that has none. SeedPlant forks a child with a private
// IPC namespace, where WritePlant makes the shared memory, creates the objects in it, writes them
// to files and detaches. The files are taken from that store, so every object must exist before
// the first is written. A failure is printed with the object's kind and number and becomes -1,
// then the child's exit status, then SeedPlant's error text.
bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

int Fail(const char* what, unsigned number) {
  std::printf("gn5launch: plant: %s %u failed\n", what, number);
  return -1;
}

// The objects, in the order gn5main restores them: the modules first, so
// that a string finds its float current sensor.
int CreatePlant(const Plant& plant) {
  for (uint16_t module : plant.modules) {
    if (CreateRem(module) == kNoRow) return Fail("module", module);
  }
  for (const PlantString& s : plant.strings) {
    const uint16_t row = CreateBatteryString(s.string, s.jars, s.nominalVoltage);
    if (row == kNoRow) return Fail("string", s.string);
    ptrVtlBatStringObjects[row].ucVtlBatStringBatteryBank = s.bank;
    ++ptrVtlBatStringObjects[row].usVtlBatStringUpdateRequired;
  }
  for (const PlantGroup& g : plant.groups) {
    if (CreateQuorvelGroup(g.group, g.ambientRim, g.ambientInput) == kNoRow) return Fail("group", g.group);
    for (const PlantMeasurement& m : g.measurements) {
      if (CreateTemp(g.group, m.measurement, m.rim, m.input) == kNoRow) return Fail("measurement", m.measurement);
    }
  }
  // A disabled group is created like any other, without an ambient sensor, and then marked in its
  // row, so that it gets a file which says it is disabled.
  for (uint8_t group : plant.disabledGroups) {
    const uint16_t row = CreateQuorvelGroup(group, 0, 0);
    if (row == kNoRow) return Fail("group", group);
    ptrVtlQuorvelGroupObjects[row].ucVtlQuorvelGroupEnable = static_cast<uint8_t>(GroupEnable::disabled);
  }
  for (uint16_t bank : plant.banks) {
    if (CreateBank(bank) == kNoRow) return Fail("bank", bank);
  }
  return 0;
}

int WritePlantFiles(const Plant& plant) {
  // After every creation: a group has set the input module's inputs up
  // for its sensors, and the module's file keeps that.
  WriteAllRemFiles();
  for (const PlantString& s : plant.strings) {
    if (WriteStringDataFile(s.string) != 0) return Fail("string file", s.string);
  }
  WriteAllBankFiles();
  WriteAllQuorvelFiles();

  // The calls that write all modules, banks and groups give no result that is used here, so each
  // file is looked for afterwards. The strings need no such check: their writer returns a status.
  for (uint16_t module : plant.modules) {
    char name[160];
    GetFileName(module, name, sizeof name, nullptr);
    if (!Exists(name)) return Fail("module file", module);
  }
  for (uint16_t bank : plant.banks) {
    if (!Exists(BankFilePath(bank))) return Fail("bank file", bank);
  }
  for (const PlantGroup& g : plant.groups) {
    if (DoesGroupFileExist(g.group) == 0) return Fail("group file", g.group);
  }
  for (uint8_t group : plant.disabledGroups) {
    if (DoesGroupFileExist(group) == 0) return Fail("group file", group);
  }
  return 0;
}

}  // namespace

bool PlantFolderEmpty(const std::string& root) {
  std::error_code failure;
  // A folder that cannot be opened gives an empty iteration and so counts as empty. Only regular
  // files directly in the folder count, by their last extension: "a.d" does, "a.d.bak" does not.
  for (const fs::directory_entry& entry : fs::directory_iterator(root + kDataDirectory, failure)) {
    if (entry.is_regular_file(failure) && entry.path().extension() == ".d") return false;
  }
  return true;
}

int WritePlant(const Plant& plant) {
  CheckDirectory();
  CreateAllSharedMemory();
  InitLogQueues("gn5launch");
  int result = CreatePlant(plant);
  if (result == 0) result = WritePlantFiles(plant);
  // Detached after a failure too, so no path leaves the store attached.
  DetachAllSharedMemory(1);
  return result;
}

int SeedPlant(const std::string& root, const Plant& plant, const std::string& consolePath, std::string* error) {
  if (!PlantFolderEmpty(root)) return 1;
  // Text still buffered here would be copied by fork and written a second time when the child
  // flushes its stdout.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    return -1;
  }
  if (child == 0) {
    // The store lives and dies in a namespace of its own: nothing of it
    // meets the controller's or the host's.
    if (unshare(CLONE_NEWIPC) != 0) {
      std::fprintf(stderr, "gn5launch: plant: unshare: %s\n", std::strerror(errno));
      _exit(2);
    }
    const int console = open(consolePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (console < 0) _exit(3);
    dup2(console, 1);
    dup2(console, 2);
    close(console);
    // Set before WritePlant, whose files go under this root, and in the child only, so the
    // launcher's own environment stays as it was.
    setenv("GN5_ROOT", root.c_str(), 1);
    const int result = WritePlant(plant);
    // _exit does not flush stdio, and stdout into a file is buffered: without this the messages of
    // Fail would be lost.
    std::fflush(stdout);
    _exit(result == 0 ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = std::string("waitpid: ") + std::strerror(errno);
      return -1;
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "the plant could not be written (see " + consolePath + ")";
    return -1;
  }
  return 0;
}

}  // namespace gn5launch
