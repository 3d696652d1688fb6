// gn5main's start-up: the fixed order from the single-instance port to the
// first pass of the loop, and the first-time defaults of the common records
// and the site record.
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "BankFiles.h"
#include "BoardMap.h"
#include "BoardOutputs.h"
#include "CommonMemory.h"
#include "Console.h"
#include "DataFile.h"
#include "Discharge.h"
#include "EntityTable.h"
#include "FlashBackup.h"
#include "HostActions.h"
#include "Logging.h"
#include "PropertyRegistration.h"
#include "RemoteFiles.h"
#include "RemoteModules.h"
#include "Rtc.h"
#include "SharedSegments.h"
#include "Spi.h"
#include "StringFiles.h"
#include "StringObjects.h"
#include "Supervisor.h"
#include "TimeFunctions.h"
#include "UpdateCounter.h"
#include "UploadJob.h"
#include "Utilities.h"
#include "VirtualStrings.h"

namespace {

// Brings the supervisor from an empty process to its first loop pass and supplies defaults for
// records that have none. MainStartup sets the order: instance check, shared memory, watchdog and
// hardware, network settings, then the saved records from the common data to the virtual strings,
// and last the sorting of the tables and the move to a daemon. Later steps read what earlier ones
// stored in shared memory, so moving one can leave it working on unset data. Marker values in the
// records tell the Init functions whether defaults are still needed. Gn5Main chains this start-up
// with the loop and the exit.
constexpr const char* kFunction = "gn5main.main()";
constexpr uint16_t kControllerEntity = 1;
constexpr const char* kControllerDescription = "Voltaris";
constexpr const char* kControllerModel = "VTL-QX-GN5";
constexpr uint16_t kControllerPhysicalClass = 3;
constexpr int kDhcpAddressTries = 11;
// Passed to WaitForEth0 as a number of attempts; with one second between them it comes to about
// two minutes.
constexpr int kCarrierWaitSeconds = 120;

// The site record's three properties.
constexpr PropertyObject kSiteDriveObject = MakePropertyObject<VtlBatAgentDefinations>(refKey::rk_ctlr, {1, 1, 1, 8, 1});
constexpr PropertyObject kSiteObject = MakePropertyObject<VtlBatAgentDefinations>(refKey::rk_ctlr, {1, 1, 1, 4});
// Gives a field's byte offset in the site record, which is how a property row names the value it
// stands for.
#define GN5_SITE_FIELD(field) static_cast<uint32_t>(offsetof(VtlBatAgentDefinations, field))
constexpr PropertyRow kFreeDriveSpaceProperty = {
    2, 0, 111812, GN5_SITE_FIELD(usVtlVRFreeDriveSpace), "Free Drive Space", 2, 5, 999, 999, 2, 3};
constexpr PropertyRow kThumbDriveStatusProperty = {
    7, 5, 111815, GN5_SITE_FIELD(usVtlVRThumbDriveStatus), "Thumb Drive Status"};
constexpr PropertyRow kControllerStatusProperty = {
    18, 5, 1114180, GN5_SITE_FIELD(usVtlBatControllerStatus), "Controller Status"};
#undef GN5_SITE_FIELD

// Taking the array by reference keeps its size of 32 known. A longer password is cut to 31
// characters and a terminator, and the clearing leaves no remains of an earlier, longer one.
void CopyPassword(uint8_t (&destination)[32], const char* password) {
  std::memset(destination, 0, sizeof destination);
  std::snprintf(reinterpret_cast<char*>(destination), sizeof destination, "%s", password);
}

void SetControllerEntity(uint16_t row) {
  // Accepts kNoRow, so callers can pass on the answer of CreateEntity directly.
  if (row != kNoRow) InitEntityObject(row, kControllerEntity, kControllerModel, kControllerPhysicalClass);
}

// The watchdog runs from before the network is brought up, and the start-up
// may wait minutes for an address or a carrier: each second serves it.
void StartupWait(uint32_t milliseconds) {
  constexpr uint32_t kServeEveryMs = 1000;
  while (milliseconds > 0) {
    // The last step takes the remainder: 2500 ms is slept as 1000, 1000 and 500.
    const uint32_t step = milliseconds < kServeEveryMs ? milliseconds : kServeEveryMs;
    SupervisorSleepMs(step);
    ResetWatchdog();
    milliseconds -= step;
  }
}

void GetDhcpAddress(CommonVolatileMemory* cvm) {
  ConsolePrintf("%s The GN5 is configured to get an IPv4 address from a DHCP server.\n\r", kFunction);
  // Points into the shared record, so the address found is stored there without a further copy.
  char* address = reinterpret_cast<char*>(cvm->ipv4String);
  int tries = 0;
  // Up to 11 tries with a second after each failure. The error is reported on the last one alone,
  // and start-up goes on without an address. A success at the first try prints as try 0.
  while (tries < kDhcpAddressTries) {
    if (ipv4_eth0(address) == 0) break;
    StartupWait(1000);
    if (tries == kDhcpAddressTries - 1) HandleError(-1, "Get IPv4", "ipv4_eth0()", kFunction);
    ++tries;
  }
  ConsolePrintf("%s IPv4 Address '%s', try %d\n\r", kFunction, address, tries);

  char* gateway = reinterpret_cast<char*>(cvm->ipv4GWString);
  tries = 0;
  for (;;) {
    // Preset to the value that means no gateway, so a lookup that leaves the buffer alone counts
    // as a failed try.
    char found[20] = "0.0.0.0";
    get_gatewayip(found, sizeof found);
    std::snprintf(gateway, sizeof cvm->ipv4GWString, "%s", found);
    // The count rises just while no gateway is found. The loop leaves before the wait on the
    // eleventh failure, which makes 11 lookups but 10 waits.
    if (std::strcmp(gateway, "0.0.0.0") != 0 || ++tries >= kDhcpAddressTries) break;
    StartupWait(1000);
  }
  ConsolePrintf("%s IPv4 Gateway '%s', try %d\n\r", kFunction, gateway, tries);
}

void RunShellCommand(const char* command, const char* word) {
  // Just -1 is reported, with errno as the reason; any other status from the command is ignored.
  if (HostSystem(command) == -1) HandleError(errno, "system()", word, kFunction);
}

// At the factory address the controller serves addresses to a computer
// attached directly, showing the ports green and red meanwhile.
void StartFactoryDhcpServer(CommonVolatileMemory* cvm) {
  SPIoutClearBits(2, kDhcpServerLedBits);
  UpdateSPI();
  EnableIpv4IfDisabled();
  ConsolePrintf("\n\r%s Starting the DHCP Server\n\r", kFunction);
  // The DHCP server expects its lease file to exist, even if empty, before it starts.
  RunShellCommand("touch /home/admin/data/dhcpd.leases", "touch");
  // Zero means no carrier came within the wait. That requests a reboot, which the loop's countdown
  // carries out later, so the start-up still runs to its end. An error answer of -1 does not
  // request one.
  if (WaitForEth0(kCarrierWaitSeconds) == 0) cvm->uiControllerResetRequired = kControllerResetRequest;
  RunShellCommand("dhcpd -cf /home/admin/conf/dhcpd.conf -lf /home/admin/data/dhcpd.leases", "dhcpd");
  ConsolePrintf("\n\r");
  StartupWait(3000);
  SPIoutSetBits(2, kDhcpServerLedBits);
  UpdateSPI();
}

void RestoreFactoryDefaults(CommonVolatileMemory* cvm, CommonNonvolatileMemory* cnvm) {
  ConsolePrintf("\n\rRestoring Factory Defaults.\n\r");
  cnvm->testFixture = 0;
  BackupAndDeleteAllFiles();
  // InitBatAgentObjects rewrites the record just when its marker differs, so the marker is cleared
  // to force the defaults in.
  if (ptrVtlBatAgentObjects != nullptr) ptrVtlBatAgentObjects->usVtlBatInitialized = 0;
  InitBatAgentObjects();
  // The same for the common record: with its marker standing, InitCommonNonvolatileMemory would
  // return without changing anything.
  cnvm->initialized = 0;
  InitCommonNonvolatileMemory();
  cnvm->testFixture = 0;
  if (cvm != nullptr) RaiseUpdateCounter(cvm->writeNonvolatileDataFile);
  ConsolePrintf("Factory Defaults Restored\n\r\n\r");
  LogDebug("gn5main,Default values restored");
}

}  // namespace

void InitCommonVolatileMemory() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr) {
    ConsolePrintf("InitCommonVolatileMemory() ERROR - Bad pointer %p\n\r", static_cast<void*>(cvm));
    return;
  }
  // A segment that already carries the marker keeps its values. MainStartup therefore clears the
  // fields that must start afresh in each run by itself.
  if (cvm->initialized == kCommonVolatileMemoryMarker) return;
  cvm->shutdownRequest = 0;
  SetUpdateCounter(cvm->writeNonvolatileDataFile, 0);
  std::memset(cvm->stringsToReset, 0, sizeof cvm->stringsToReset);
  std::memset(cvm->fcsToDelete, 0, sizeof cvm->fcsToDelete);
  cvm->usVoltarisInitComplete = 0;
  cvm->discovering = 0;
  cvm->exitAllLoops = 0;
  cvm->sortDisabled = 0;
  cvm->snmpInitComplete = 0;
  cvm->snmpLoops = 0;
  cvm->mainTaskInitComplete = 0;
  cvm->mainTaskLoops = 0;
  cvm->webTaskInitComplete = 0;
  cvm->webTaskLoops = 0;
  cvm->dnp3TaskInitComplete = 0;
  cvm->dnp3TaskLoops = 0;
  cvm->loggingTaskInitComplete = 0;
  cvm->loggingTaskLoops = 0;
  cvm->remComTaskInitComplete = 0;
  cvm->remComTaskLoops = 0;
  cvm->bsComTaskInitComplete = 0;
  cvm->bsComTaskLoops = 0;
  cvm->presentPort = 0;
  cvm->presentJar = 0;
  // Both USB ports powered again after an over-current of the last run.
  SPIoutClearBits(1, kUsbFlashSwitchBit | kUsbSpareSwitchBit);
  // The release order makes the fields written above visible to another program that reads the
  // marker with acquire order and finds it set.
  std::atomic_ref<uint32_t>(cvm->initialized).store(kCommonVolatileMemoryMarker, std::memory_order_release);
  cvm->eFlashDriveStatus = DriveStatus::ds_unknown;
  mac_eth0(reinterpret_cast<char*>(cvm->mac_str), cvm->mac);
  cvm->modemPowerControl = kModemPowerOn;
}

void InitCommonNonvolatileMemory() {
  CommonNonvolatileMemory* cnvm = ptrCommonNonvolatileMemory;
  if (cnvm == nullptr) {
    ConsolePrintf("%s ERROR - Bad pointer %p\n\r", "InitCommonNonvolatileMemory()", static_cast<void*>(cnvm));
    return;
  }
  // The marker means the passwords and settings are already in place, and they must not be
  // replaced by defaults.
  if (cnvm->initialized == kCommonNonvolatileMemoryMarker) return;
  CopyPassword(cnvm->webPassword1, GN5_DEFAULT_USER_PASSWORD);
  CopyPassword(cnvm->webPassword2, GN5_DEFAULT_ADMIN_PASSWORD);
  cnvm->jars23or24 = 24;
  cnvm->testFixture = 0;
  cnvm->gmtTimeOffset = 0;
  cnvm->alarmDetectionControl = kAlarmDetectionEnabled;
  cnvm->minimumAlarmTime = 0;
  cnvm->useMeasuredStringVoltage = 0;
  // The standard port of Modbus over TCP.
  cnvm->usModBusTcpPort = 502;
  cnvm->ucModBusUnitID = 5;
  cnvm->ucModBusEnable = kModBusDisabled;
  cnvm->ucDisableEthReset = 1;
  // Set after the defaults above, so that the record is marked as filled just once they are in.
  cnvm->initialized = kCommonNonvolatileMemoryMarker;
  // A nonzero counter asks for the data file to be written.
  if (ptrCommonVolatileMemory != nullptr) SetUpdateCounter(ptrCommonVolatileMemory->writeNonvolatileDataFile, 1);
}

void InitBatAgentObjects() {
  VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  if (site == nullptr) return;
  // Registered on each call, before the marker is looked at, because the properties are needed for
  // a record that keeps its values as well.
  RegisterProperty(kSiteDriveObject, kFreeDriveSpaceProperty, 0, {0});
  RegisterProperty(kSiteDriveObject, kThumbDriveStatusProperty, 0, {0});
  RegisterProperty(kSiteObject, kControllerStatusProperty, 0, {0});

  if (site->usVtlBatInitialized != kVtlBatAgentMarker) {
    // Fields not named below start at zero. The defaults follow, with the marker after them.
    std::memset(static_cast<void*>(site), 0, sizeof *site);
    site->usVtlVRFreeThumbDriveSpace = 0;
    site->usVtlBatControllerStatus = 6;
    site->usVtlVRThumbDriveStatus = 5;
    site->vtlBatEventLoggingControl = 2;
    site->usVtlBatMeasurementInterval = 0;
    std::snprintf(site->cVtlBatLocation, sizeof site->cVtlBatLocation, "%s", "Default Site Location");
    for (uint32_t& control : site->uiVtlBatOutputControl) control = 0x81000000;
    site->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::off);
    site->ucVtlBatEnablePhysicalStringDisplay = 1;
    site->sVtlBatTemperature = 32766;
    site->usVtlBatInitialized = kVtlBatAgentMarker;
    RaiseUpdateCounter(site->usVtlBatUpdateRequired);
  }
  // Outside the marker test, so a record that kept its values gets the device type too.
  site->ucVtlBatDeviceType = 1;
  ConsolePrintf("InitBatAgentObjects() Device Type %d\n\r", site->ucVtlBatDeviceType);
}

// Answers 1 when the link has a carrier and 0 when none came in the given number of attempts. A
// file that cannot be opened or read ends the wait at once with the answer of HandleError.
int WaitForEth0(int retrys) {
  const std::string path = HostCarrierPath("eth0");
  for (int attempt = 0; attempt < retrys; ++attempt) {
    // Opened anew for each attempt, so that each read gets the present state of the link.
    FILE* file = OpenFile(path.c_str(), "r", 1);
    if (file == nullptr) return HandleError(-1, "File Open", path.c_str(), "WaitForEth0");
    char text[10];
    const size_t got = std::fread(text, 1, sizeof text, file);
    CloseFile(path.c_str(), file);
    // A carrier file holds one digit and a line end, so a full buffer means this is something
    // else. Linux refuses the read while the interface is switched down, which gives 0 bytes. The
    // text has no terminator, and just its first character is looked at.
    if (got == 0 || got == sizeof text) return HandleError(-1, "File Read", "", "WaitForEth0");
    if (text[0] == '1') return 1;
    StartupWait(1000);
  }
  return 0;
}

void CountResetCause() {
  // Needs the saved record, so it runs after ReadMiscDataFile. Example: a start that finds 0
  // writes 1; if power then fails, the next start finds that 1 and raises the count. MainStartup
  // raises the write counter right afterwards so that the 1 gets saved.
  CommonNonvolatileMemory* cnvm = ptrCommonNonvolatileMemory;
  if (cnvm == nullptr) return;
  // A run that ended neither by the countdown nor by the crash handler left
  // the source at 1: a watchdog reset, a power loss or a plain shutdown.
  if (cnvm->uiResetSource == 1)
    ++cnvm->uiWatchdogResetCount;
  else
    cnvm->uiResetSource = 1;
}

int MainStartup() {
  ResetMainProgramState();
  MainProgramState& state = MainState();

  // Comes before the shared memory is created, so a second instance leaves the records of the
  // running one alone.
  if (CheckPort(kMainInstancePort) != 0) {
    ConsolePrintf("gn5main is already running\n\r");
    return 1;
  }
  ConsolePrintf("gn5main.main() START Version %s\r\n", kMainVersion);
  ConsolePrintf("gn5main.main() pid %d, uid %d\n\r", static_cast<int>(getpid()), static_cast<int>(getuid()));
  SignalInit();
  CreateAllSharedMemory();
  InitCommonVolatileMemory();
  // Read after CreateAllSharedMemory, since the pointers are of use just once the segments exist.
  // They may still be null, hence the checks further down.
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  CommonNonvolatileMemory* cnvm = ptrCommonNonvolatileMemory;
  if (cvm != nullptr) {
    // Cleared here as well, because InitCommonVolatileMemory skips a segment that was already
    // marked.
    cvm->deleteDatabase = 0;
    cvm->usVoltarisInitComplete = 0;
    cvm->usRemInitialized = 0;
    cvm->usStringsInitialized = 0;
    cvm->usQuorvelInitialized = 0;
    cvm->usUid = static_cast<uint16_t>(getuid() & 0xFFFF);
    cvm->ucConfigFileOpen = 0;
    cvm->iMainStartTimeSeconds = static_cast<int32_t>(SupervisorMonotonicSeconds());
  }
  InitLogQueues("gn5main");
  PMCinit();
  TWIinit();
  // From here on, long steps have to serve the watchdog, as StartupWait and the ResetWatchdog
  // calls between the file reads do.
  EnableWatchdog();
  if (cvm != nullptr) std::snprintf(cvm->mainVersion, sizeof cvm->mainVersion, "%s", kMainVersion);
  char line[kLogTextMax + 1];
  std::snprintf(line, sizeof line, "gn5main,Start gn5main,Version %s", kMainVersion);
  LogDebug(line);
  SetLinuxTimeFromRTCchip();
  LoadFakeHwClockTime();
  Debug_Init();

  SPIinit();
  ConsolePrintf("gn5main.main() SPI Init Done\n\r");
  // Kept in the program state so that MainExit can remove the queue; a negative ID means there is
  // none to remove.
  state.spiQueueID = InitSpiQueue();
  ConsolePrintf("gn5main.main() SPI Queue Init Done\n\r");

  GetValuesFromXMLFile();
  if (cvm != nullptr) {
    ConsolePrintf(cvm->ucNTPenabled ? "%s NTP enabled\n\r" : "%s NTP disabled\n\r", kFunction);
    if (cvm->ipv4DHCP == 1)
      GetDhcpAddress(cvm);
    else
      ConsolePrintf("%s The GN5 has a static IPv4 address '%s'\n\r", kFunction,
                    reinterpret_cast<char*>(cvm->ipv4String));
    // Tested after both branches, so it applies to a static address and to a leased one alike.
    if (std::strcmp(reinterpret_cast<char*>(cvm->ipv4String), kFactoryIpv4Address) == 0) StartFactoryDhcpServer(cvm);
  }
  AdjustXMLstartupConfiguration();

  ConsolePrintf("gn5main.main() Read miscData File\n\r");
  uint16_t entityRow = CreateEntity(kControllerEntity, kControllerDescription);
  if (entityRow != kNoRow) {
    SetControllerEntity(entityRow);
    InitEntityExtensionAlarms(kControllerEntity, entityRow, "GN5");
  }
  // With no usable data file, the defaults are put in, the controller's entity is set up again and
  // the file is written at once, without waiting for the loop.
  if (ReadMiscDataFile() == -1) {
    InitCommonNonvolatileMemory();
    // A second attempt just for the case that the first found no row; otherwise the row from above
    // is used again.
    if (entityRow == kNoRow) entityRow = CreateEntity(kControllerEntity, kControllerDescription);
    SetControllerEntity(entityRow);
    WriteMiscDataFile();
  }
  // The flag comes from the data file read above. The restore clears it, so it does not repeat at
  // the next start.
  if (cnvm != nullptr && cnvm->testFixture != 0) RestoreFactoryDefaults(cvm, cnvm);
  CountResetCause();
  if (cvm != nullptr) RaiseUpdateCounter(cvm->writeNonvolatileDataFile);

  ReadAllRemFiles();
  ConsolePrintf("gn5main.main() Done Read Rem Files\n\r");
  InitBatAgentObjects();
  ResetWatchdog();
  ReadAllBankFiles();
  InitMaintenanceMode();

  ConsolePrintf("gn5main.main() Read String Files\n\r");
  for (uint16_t string = 1; string <= 6; ++string) {
    // An answer of 0 means no string came from the file, and the string is created instead.
    if (ReadStringDataFile(string) == 0) CreateString(string);
    ResetWatchdog();
  }
  ConsolePrintf("gn5main.main() Read Virtual String Files\n\r");
  // The mode is a field of the site record, so InitBatAgentObjects has to run before this.
  if (ptrVtlBatAgentObjects != nullptr) ReadVirtualStringFiles(ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings);

  ResetWatchdog();
  // Sorting is allowed again before the tables are sorted, and this waits until the files above
  // have added their rows. Tables that do not exist are skipped.
  if (cvm != nullptr) cvm->sortDisabled = 0;
  for (IndexColumn* table :
       {ptrDiscretePropertyTable, ptrAnalogPropertyTable, ptrVtlBatVirtualStringIndex, ptrVtlBatVirtualBatteryIndex}) {
    if (table != nullptr) SortUsingHash(table);
  }

  ConsolePrintf("gn5main.main() Starting daemon\r\n");
  HostDaemon(1, 1);
  // Printed a second time because becoming a daemon forks, and the process goes on under a new
  // pid.
  ConsolePrintf("gn5main.main() daemon pid %d\n\r", static_cast<int>(getpid()));
  GetEth0IPv4Address();
  // Tells the other programs that the records are loaded; set any earlier, it would announce
  // tables still being filled or sorted.
  if (cvm != nullptr) cvm->mainTaskInitComplete = kMainTaskInitComplete;
  state.stringWrites = 0;
  state.virtualStringWrites = 0;
  HandleSPiQueue(state.spiQueueID);
  ResetWatchdog();
  GetDriveSpace();
  TimeOffset();
  if (cvm != nullptr) {
    cvm->ulc.initialized = 0;
    UploadInit(&cvm->ulc);
  }
  return 0;
}

int Gn5Main(int /*argc*/, char** /*argv*/) {
  // Console lines appear as they are printed, also when the console is a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int status = MainStartup();
  // A refused start returns directly. MainExit would act on shared memory and hardware that this
  // process never set up.
  if (status != 0) return status;
  while (MainLoopContinues()) MainLoopPass();
  return MainExit();
}
