// gn5main, the supervisor: start-up with the first-time defaults of the
// common records, the main loop that saves changed objects and serves the
// other programs' requests, the network settings kept in the module's XML
// record, the upload job's idle values, the reboot countdown, the orderly
// exit and the crash handler.
//
// Every piece is callable on its own so that tests can run the start-up, one
// pass of the loop, or one inner iteration, on a clock of their own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "InterfaceRecords.h"
#include "Logging.h"
#include "SystemPorts.h"

constexpr const char* kMainVersion = "1.43";

// Texts of the build: the factory passwords of the web pages.
#ifndef GN5_DEFAULT_USER_PASSWORD
#define GN5_DEFAULT_USER_PASSWORD "pilk"
#endif
#ifndef GN5_DEFAULT_ADMIN_PASSWORD
#define GN5_DEFAULT_ADMIN_PASSWORD "trosk"
#endif

constexpr uint32_t kRebootCountStart = 4;
constexpr int kInnerIterations = 100;
constexpr int kSpiRefreshesPerIteration = 10;
constexpr uint32_t kSpiRefreshPauseMs = 10;
constexpr uint32_t kOnceAMinutePasses = 6;
constexpr uint16_t kButtonHoldIterations = 60;
constexpr uint32_t kAdmittanceSaveDelaySeconds = 1800;
// The alarm engine and the managers read the field as a signed 16-bit
// value, where 32100 means no reading.
constexpr uint16_t kDriveSpaceMaxMiB = 32000;
constexpr const char* kFactoryIpv4Address = "192.168.2.200";
// Only drives mounted below this folder are ever unmounted.
constexpr const char* kFlashDriveMountRoot = "/ltrx_user";

// Bits of the SPI image and input word the loop serves.
constexpr uint16_t kButtonInputBit = 0x0400;          // SPIinData, 0 while held
constexpr uint16_t kUsbFlashOverCurrentBit = 0x0100;  // SPIinData, 0 while overloaded
constexpr uint16_t kUsbSpareOverCurrentBit = 0x0200;
constexpr uint16_t kUsbFlashSwitchBit = 0x0800;       // SPIoutData[1]
constexpr uint16_t kUsbFlashLedBit = 0x0400;
constexpr uint16_t kUsbSpareSwitchBit = 0x4000;
constexpr uint16_t kUsbSpareLedBit = 0x2000;
constexpr uint16_t kButtonLedBit = 0x0020;            // SPIoutData[0]
constexpr uint16_t kDhcpServerLedBits = 0x0999;       // SPIoutData[2]

// gn5main's process-local state.
struct MainProgramState {
  uint32_t loops = 0;
  uint32_t rebootCount = kRebootCountStart;
  uint32_t stringWrites = 0;
  uint32_t virtualStringWrites = 0;
  uint32_t miscWrites = 0;
  int spiQueueID = -1;
  uint16_t oldSPIdata[3] = {0, 0, 0};
  uint32_t count = 0;        // SPI refreshes of HandleSPiQueue
  uint32_t buttonCount = 0;
  int unmounted = 0;
  uint8_t lastHour = 24;     // no hour seen yet
  uint32_t good = 0;
  RepeatedFailure usbFlashOverCurrent;
  RepeatedFailure usbSpareOverCurrent;
  RepeatedFailure spiQueueFailure;
  RepeatedFailure linkDown;
};

MainProgramState& MainState();
// Back to the start values, as if gn5main had just started.
void ResetMainProgramState();

// The clock of the supervisor's waits and time-driven duties. Null members
// (or a null argument) mean the real clock.
struct SupervisorClock {
  void (*sleepMs)(uint32_t milliseconds) = nullptr;
  int (*presentHour)() = nullptr;        // local hour 0 to 23
  uint32_t (*utcSeconds)() = nullptr;    // POSIX seconds
  uint32_t (*monotonicSeconds)() = nullptr;  // seconds of the monotonic clock
  int (*presentMinute)() = nullptr;      // local minute 0 to 59
};
void SetSupervisorClock(const SupervisorClock* clock);
void SupervisorSleepMs(uint32_t milliseconds);
int SupervisorPresentHour();
uint32_t SupervisorUtcSeconds();
uint32_t SupervisorMonotonicSeconds();
int SupervisorPresentMinute();

// ------------------------------------------------------------ start-up, exit

// The whole program: start-up, loop, exit. Answers the exit status.
int Gn5Main(int argc, char** argv);
// Steps of the start-up up to the first pass: 0 to go on, 1 when another
// gn5main holds the instance port (nothing else is touched then).
int MainStartup();
void SignalInit();
void mysighandler(int signalNumber);
void InitCommonVolatileMemory();
void InitCommonNonvolatileMemory();
void InitBatAgentObjects();
int WaitForEth0(int retrys);
// uiResetSource and uiWatchdogResetCount at start.
void CountResetCause();
// One step of the reboot countdown (once a pass).
void HandleRebootCountdown();
// True while the loop is to run another pass.
bool MainLoopContinues();
// The orderly exit after the loop: ends in a reboot or answers the exit
// status of a plain shutdown (1). Answers 0 when a reboot call returned.
int MainExit();

// ----------------------------------------------------------------- main loop

void MainLoopPass();
// One of the 100 iterations of a pass's inner wait; false once a shutdown
// is requested (the wait ends).
bool MainInnerIteration();
void HandleSPiQueue(int spiQueueID);
void HandleWiFiButton();
void HandleUsbOverCurrent();
void HandleEtcUnmount();
int UnmountEtc();
void MountEtc();
int UnmountUsbFlashDrive();
void HandleJarDelete(uint16_t string, uint16_t jar);
int IsStringUpdateRequired(uint16_t string);
uint16_t IsVirtualStringUpdateRequired(uint16_t row);
int IsMiscDataUpdateRequired();
void UpdateTime();
void GetDriveSpace();
void GetUsbFlashDriveSpace();
void RestoreDefaults();
int CheckLink(const char* interfaceName);
void GetEth0IPv4Address();
// MiB from a block size and a block count, held at 65535 when larger.
uint16_t DriveSpaceMiB(uint64_t blockSize, uint64_t blocks);

// --------------------------------------------------- network settings (XML)

int GetValuesFromXMLFile();
int AdjustXMLconfiguration();
int AdjustXMLlineConfiguration();
// Both adjustments in one read and one write of the record, so that one
// import (one reboot) applies them together.
int AdjustXMLstartupConfiguration();
int EnableIpv4IfDisabled();
struct ConfigParamList;
int UpdateXMLstringValue(ConfigParamList* list, int row, const char* path, const char* value);
int ProcessWebXmlChanges();

// Device paths of the supervisor's working copy of the record.
constexpr const char* kXmlMainWritePath = "/home/admin/conf/pwse1000_IP.new";
constexpr const char* kXmlMainBackupPath = "/home/admin/conf/backup/pwse1000_IP.xcr";

// ------------------------------------------- duties that live in their files

// main/ProcessMonitor.cpp: one look at the daemons' loop counters a pass;
// a stalled daemon ends in RestartGN5.
void ProcessMonitor();
void RestartGN5();
void ResetProcessMonitorState();
// main/FirmwareServer.cpp: once a minute; reads fwserv.conf and now and then
// sends the registration datagram.
struct ConfigParamList;
constexpr const char* kFwServConfPath = "/home/admin/conf/fwserv.conf";
constexpr const char* kFwServBackupPath = "/home/admin/conf/backup/fwserv.conf";
constexpr size_t kRegistrationDatagramBytes = 60;
constexpr const char* kRegistrationModel = "VTL-QX-GN5";
// The firmware server's settings from fwserv.conf.
struct Params {
  char enabled;              // 1: notify reads "enable" or "enabled"
  char serverAddress[80];    // dotted IPv4 text
  uint16_t serverPort;       // the server's port and the local port sent from
};
// 0, or -1 when fwserv.conf is missing or unreadable: registration is then
// off (enabled 0); the address and port keep their values.
int ReadFirmwareServerConfig(ConfigParamList* configPtr, Params* param);
void RegisterWithServer();
void ResetFirmwareServerState();
// main/TemperatureMonitoring.cpp
void QuorvelInit();
void QuorvelSystemTask();
void InitMaintenanceMode();
void HandleMaintenanceMode();
void GetControllerStatus();
// main/SetupFile.cpp: once a pass; imports a set-up file found in the data
// folder and requests the reboot that follows.
void LoadSetupFile();
void ResetSetupFileState();
// main/BankRunTime.cpp: once a pass; the banks' remaining run time.
void RunTime2();
void ResetRunTimeState();
