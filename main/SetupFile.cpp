// Import of the set-up file dropped into the data folder: found and read once
// per pass, checked, applied section by section with alarm detection paused,
// then retired into the numbered backups, and a reboot requested so that the
// objects come back from the data files the loop writes meanwhile.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CommonMemory.h"
#include "Console.h"
#include "DataFile.h"
#include "DevicePath.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SetupFile.h"
#include "SharedSegments.h"
#include "Supervisor.h"
#include "Utilities.h"

namespace {

constexpr const char* kFunction = "LoadSetupFile()";
constexpr const char* kSetupFileNames[] = {"%s/SETUP.CSV", "%s/SETUP.csv", "%s/setup.CSV", "%s/setup.csv"};
constexpr int kSiteColumn = 9;

// A file too large or short-read stays in place and is met on every pass.
RepeatedFailure readFailure;

// One import: the file, its text, and whether alarm detection was paused by us.
struct SetupImport {
  std::string path;
  FILE* file = nullptr;
  char* text = nullptr;
  bool pausedAlarms = false;

  ~SetupImport() {
    if (file != nullptr) CloseFile(path.c_str(), file);
    std::free(text);
  }
};

bool OpenSetupFile(SetupImport* import) {
  const std::string folder = DevicePath(kDataDirectory);
  for (const char* form : kSetupFileNames) {
    char name[512];
    std::snprintf(name, sizeof name, form, folder.c_str());
    if (FILE* file = OpenFile(name, "r", 1)) {
      import->path = name;
      import->file = file;
      return true;
    }
  }
  return false;
}

// Reads the whole file behind zero bytes; false after a report.
bool ReadSetupFile(SetupImport* import) {
  struct stat status{};
  if (fstat(fileno(import->file), &status) != 0) {
    readFailure.Report(errno, "Setup File Read", import->path.c_str(), kFunction);
    return false;
  }
  const size_t size = static_cast<size_t>(status.st_size);
  import->text = static_cast<char*>(std::calloc(size + 10, 1));
  if (import->text == nullptr) {
    HandleError(errno, "malloc()", import->path.c_str(), kFunction);
    return false;
  }
  errno = 0;
  const size_t read = size < kSetupFileSizeLimit ? std::fread(import->text, 1, size, import->file) : 0;
  if (size >= kSetupFileSizeLimit || read != size) {
    readFailure.Report(errno, "Setup File Read", import->path.c_str(), kFunction);
    return false;
  }
  readFailure.Clear();
  return true;
}

uint16_t SiteEntityRow() {
  const uint16_t key[3] = {kControllerEntityID, 0, 0};
  return ptrEntPhysicalTableIndex != nullptr ? EntityFind(ptrEntPhysicalTableIndex, key) : kNoRow;
}

// The value in column 9 of a keyword searched before the first '$'.
int16_t SiteValue(const char* text, const char* key) {
  const char* row = FindSubString(text, key, '$');
  return row != nullptr ? GetShortValue(SkipValues(row, kSiteColumn), 0) : kNotGiven;
}

void ApplySetupFile(const char* text, CommonVolatileMemory* cvm) {
  cvm->ucSetupState = 2;
  SetupSite(text);

  cvm->ucSetupState = 3;
  for (uint16_t string = 1; string <= 6; ++string) SetupString(string, text);
  const uint8_t mode = ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings;
  if (mode == static_cast<uint8_t>(VirtualStringMode::split)) {
    for (uint16_t parent = 1; parent <= 6; ++parent) SetupSplitVirtualString(text, parent);
  } else if (mode == static_cast<uint8_t>(VirtualStringMode::combined)) {
    for (uint16_t letter = 'A'; letter <= 'C'; ++letter) SetupCombinedVirtualString(text, letter);
  }
  SetupQuorvel(text);
}

}  // namespace

void ResetSetupFileState() { readFailure.Clear(); }

bool SetupFileIsValid(const char* text) {
  if (FindSubString(text, "$", '\0') == nullptr) return false;
  for (const char* required : {"Vantrel", "Initial Cell Admittance", "String Voltage"})
    if (FindSubString(text, required, '$') == nullptr) return false;
  return true;
}

void SetupSite(const char* text) {
  VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  const uint16_t entityRow = SiteEntityRow();
  if (site == nullptr || entityRow == kNoRow) return;

  // Each of the three rows is searched from the one before it.
  if (const char* name = FindSubString(text, "#sn,", '\0')) {
    const char* alias = ExtractString(SkipValues(name, 1));
    if (alias[0] != '\0') CopyString(ptrEntityPhyObjects[entityRow].entPhysicalAlias, alias,
                                     sizeof ptrEntityPhyObjects[entityRow].entPhysicalAlias);
    if (const char* location = FindSubString(name, "#sl,", '\0')) {
      const char* where = ExtractString(SkipValues(location, 1));
      if (where[0] != '\0') CopyString(site->cVtlBatLocation, where, sizeof site->cVtlBatLocation);
      if (const char* interval = FindSubString(location, "#si,,,,,,,,,", '\0')) {
        const int16_t value = GetShortValue(SkipValues(interval, kSiteColumn), 0);
        if (value != kNotGiven) site->usVtlBatMeasurementInterval = static_cast<uint16_t>(value);
      }
    }
  }

  for (const char* service : {"#snmp,", "#tftp,", "#telnet,", "#web,", "#debug,", "#log,", "#dnp3,"}) {
    const int16_t value = SiteValue(text, service);
    if (value == 0 || value == 1) ConsolePrintf("%s %s %d\n\r", kFunction, service, value);
  }

  switch (SiteValue(text, "#vst,")) {
    case 2: site->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::combined); break;
    case 3: site->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::split); break;
    default: site->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::off); break;
  }
  site->ucVtlBatEnablePhysicalStringDisplay = 2;

  const struct {
    const char* key;
    int value;
  } controllerStatus[] = {{"#csdis,", 1}, {"#csmaj,", 2}, {"#csmin,", 3}};
  for (const auto& row : controllerStatus) {
    const int16_t enable = SiteValue(text, row.key);
    if (enable >= 1 && enable <= 3) SetDiscreteRaw(ptrVtlBatControllerStatusDP, row.value, enable);
  }
}

void LoadSetupFile() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr || cvm->discovering != 0 || cvm->usVoltarisInitComplete != kVoltarisInitComplete) return;

  SetupImport import;
  cvm->ucSetupState = 1;
  if (OpenSetupFile(&import)) {
    LogDebug("gn5main,Begin processing the setup file");
    if (!ReadSetupFile(&import)) {
      // Kept, and tried again on the next pass.
    } else if (!SetupFileIsValid(import.text)) {
      HandleError(-1, "Setup File", "Invalid file", kFunction);
      CloseFile(import.path.c_str(), import.file);
      import.file = nullptr;
      DeleteFile(import.path.c_str());
    } else {
      cvm->ucSetupRunning = 1;
      // Only a ready marker taken away here is given back: a zelsnmp that
      // never finished starting must not look ready.
      import.pausedAlarms = cvm->snmpInitComplete == kTaskInitComplete;
      cvm->snmpInitComplete = 0;
      const uint16_t entityRow = SiteEntityRow();
      if (entityRow != kNoRow && ptrVtlBatAgentObjects != nullptr) {
        ApplySetupFile(import.text, cvm);
        RaiseUpdateCounter(ptrVtlBatAgentObjects->usVtlBatUpdateRequired);
        RaiseUpdateCounter(ptrEntityPhyObjects[entityRow].usEntPhysicalUpdateRequired);
        CloseFile(import.path.c_str(), import.file);
        import.file = nullptr;
        DeleteFile(import.path.c_str());
        LogDebug("gn5main,Setup File processed without error");
        RaiseUpdateCounter(cvm->exitAllLoops);
        cvm->uiControllerResetRequired = kControllerResetRequest;
      }
    }
  } else {
    readFailure.Clear();
  }
  cvm->ucSetupRunning = 0;
  cvm->ucSetupState = 0;
  if (import.pausedAlarms) cvm->snmpInitComplete = kTaskInitComplete;
}
