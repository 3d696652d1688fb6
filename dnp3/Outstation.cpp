// Initialisation, restarts and the supervision loop of the outstation.
#include "Outstation.h"

#include <cstring>
#include <mutex>

#include "CommonMemory.h"
#include "Console.h"
#include "DataFile.h"
#include "Dnp3EventQueue.h"
#include "Dnp3MapFile.h"
#include "Dnp3SettingsFile.h"
#include "FlashBackup.h"
#include "IndexLayout.h"
#include "DevicePath.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "UpdateCounter.h"
#include "Utilities.h"

// Brings the DNP3 outstation up, restarts it on request and keeps its settings and maps current
// while it runs. DNP3systemInit lays defaults under the settings file and, if DNP3 is enabled,
// prepares the buffers and hands over to InitDNP3Application, which loads the maps; a warm restart
// runs the same path again from HandleRestart. The supervision loop writes changed settings back
// and reloads the maps when shared memory asks for it. Both map loads hold mapLock exclusively, so
// a reader under the shared lock meets no half-loaded map.
std::atomic<uint16_t> usRestartRequested{kNoRestart};
std::atomic<uint8_t> ucTimeSource{0};

namespace {

std::shared_mutex mapLock;
// Stays true across warm restarts, so the time source is set to the master just once and a later
// restart keeps the source then in force.
bool applicationInitialised = false;

bool AnySettingChanged() {
  if (ptrDNP3SystemObjects == nullptr || ptrDNP3MasterRecords == nullptr) return false;
  bool changed = ptrDNP3SystemObjects->usDnp3UpdateRequired != 0;
  for (int m = 0; m < kDNP3Masters; ++m) changed = changed || ptrDNP3MasterRecords[m].usDnp3UpdateRequired != 0;
  return changed;
}

void ApplyDefaults() {
  InitSystemObjects();
  for (int m = 0; m < kDNP3Masters; ++m) InitMasterRecord(m);
}

}  // namespace

std::shared_mutex& Dnp3MapLock() { return mapLock; }

void InitDNP3context(DNP3connectionContext* context) {
  if (context == nullptr) return;
  std::memset(context, 0, sizeof *context);
  context->iInitialized = kDnp3ContextMarker;
  // Zero is a valid descriptor, so the cleared value would not mean "no socket".
  context->sockFd = -1;
  context->ucAppState = 1;
  context->uiFunction24Time = static_cast<uint32_t>(time(nullptr));
}

void InitDNP3Application() {
  usRestartRequested = kNoRestart;
  InitDNP3EventQueues();
  {
    std::unique_lock<std::shared_mutex> hold(mapLock);
    InitAllClassTables();
    ReadTheMapFile();
    RefreshLayouts();
  }
  if (!applicationInitialised) {
    applicationInitialised = true;
    ucTimeSource = kTimeSourceMaster;
  }
}

void DNP3systemInit(int coldStart) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm != nullptr) cvm->dnp3ShutdownRequest = 0;
  const std::string path = Dnp3SettingsFilePath();
  FILE* probe = OpenFile(path.c_str(), "r", 1);
  if (probe != nullptr) {
    CloseFile(path.c_str(), probe);
    // Defaults go in before the file is read; in the other order they would overwrite what the
    // file set.
    ApplyDefaults();
    ReadDNP3File();
  } else {
    CreateDirectory(DevicePath(kDnp3Directory).c_str());
    ApplyDefaults();
    WriteDNP3File();
  }
  if (ptrDNP3SystemObjects == nullptr || ptrDNP3SystemObjects->usEnabled == kDnp3Disabled) {
    LogDebug("System,DNP3 is Disabled");
    return;
  }
  LogDebug("System,DNP3 is Enabled");
  InitDNP3Buffers(coldStart);
  InitDNP3Application();
}

int HandleRestart(DNP3connectionContext* context) {
  (void)context;
  const uint16_t request = usRestartRequested.load();
  if (request == kColdRestart) {
    ConsolePrintf("%s Cold Restart Requested\r\n", "HandleRestart()");
    LogDebug("DNP3,Requested Cold Start");
    if (ptrCommonVolatileMemory != nullptr) ptrCommonVolatileMemory->uiControllerResetRequired = kControllerResetRequest;
    return 1;
  }
  if (request == kWarmRestart) {
    ConsolePrintf("%s Warm Restart Requested\r\n", "HandleRestart()");
    LogDebug("DNP3,Requested Warm Start");
    DNP3systemInit(0);
    return 1;
  }
  // An unknown code is dropped, so it is not looked at again on the next call.
  if (request != kNoRestart) usRestartRequested = kNoRestart;
  return 0;
}

void Dnp3SupervisionPass() {
  if (AnySettingChanged()) WriteDNP3File();
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm != nullptr && cvm->cReloadDnp3Map != 0) {
    {
      std::unique_lock<std::shared_mutex> hold(mapLock);
      ReadTheMapFile();
      RefreshLayouts();
    }
    cvm->cReloadDnp3Map = 0;
  }
}

void Dnp3SupervisionLoop() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  while (cvm != nullptr && cvm->shutdownRequest != kShutdownRequest) {
    Dnp3SupervisionPass();
    // Sleeps in steps of 100 ms, 100 of them for the 10000 ms pause, so a shutdown request ends
    // the wait after about one step.
    for (uint32_t slept = 0; slept < kDnp3SupervisionMs && cvm->shutdownRequest != kShutdownRequest; slept += 100)
      sdelay(100);
    RaiseUpdateCounter(cvm->dnp3TaskLoops);
    if (ptrDNP3SystemObjects != nullptr && ptrDNP3SystemObjects->usEnabled != kDnp3Enabled)
      ConsolePrintf("%s DNP3 Disabled\n\r", "dnp3/main()");
  }
}
