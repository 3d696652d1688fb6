// The three common records through which the programs talk outside the object
// records: requests and acknowledgements, heartbeats, ready markers and
// published state (volatile), the settings kept in the miscellaneous data
// file (nonvolatile), and the fixed texts alarm properties refer to
// (constant). Every program is built against these layouts and the
// nonvolatile record is read back from files of earlier runs, so offsets,
// padding and reserved fields are part of the format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "InterfaceRecords.h"
// writeNonvolatileDataFile is an update counter (the miscellaneous file's):
// raise, claim and clear it only as UpdateCounter.h says.
#include "UpdateCounter.h"

// Defines what the cooperating programs agree on: three fixed-layout records and the constants
// that are written into their fields. There are no functions here; one program stores a value in a
// field and another compares it with the same constant, so changing either a constant or a field
// affects both ends at once. The compile-time checks in the second half tie each record to exact
// byte positions. New fields therefore come out of the spare arrays, not from inserting members.
constexpr int kCommonVolatileMemoryKey = 9999;
constexpr int kCommonNonvolatileMemoryKey = 8888;
// The three keys must stay different, since each record has a segment of its own. The 9999 of
// kReDiscoverNow further down is a counter value and has nothing to do with the volatile key.
constexpr int kCommonConstantMemoryKey = 7777;

// ------------------------------------------------------------------- markers

constexpr uint32_t kCommonVolatileMemoryMarker = 0xBBB00BBB;
// The three markers differ from one another and from zero, so neither a zero-filled record nor one
// of the other records can pass for this one. With the top bit set they fit uint32_t but not
// int32_t.
constexpr uint32_t kCommonNonvolatileMemoryMarker = 0xAAA00AAA;
constexpr uint32_t kCommonConstantMemoryMarker = 0xCCC00CCC;

// -------------------------------------------- requests and acknowledgements

constexpr uint32_t kShutdownRequest = 0xAA0000AA;          // shutdownRequest, gn5WebShutdownRequest
// The 32-bit requests are spread bit patterns: a zeroed field, or one holding a plain 1, matches
// none of them. Compare for equality with the constant; a test for non-zero would accept more than
// the request.
constexpr uint32_t kControllerResetRequest = 0x10AAAA01;   // uiControllerResetRequired
constexpr uint32_t kDeleteDatabaseRequest = 0x55AA55AA;    // deleteDatabase
// 85 lies within 0 to 127, so it compares equal whether the platform's plain char is signed or
// unsigned. A value such as 0xAA would come back negative where char is signed.
constexpr char kUpdateIpv4Request = 85;                    // updateIpv4 (0x55)
constexpr uint32_t kTaskInitComplete = 0x55005500;         // every daemon's ready marker
// Differs from kTaskInitComplete, so a wait on mainTaskInitComplete must use this constant;
// comparing that field with 0x55005500 would never succeed.
constexpr uint32_t kMainTaskInitComplete = 0xCC0000CC;     // mainTaskInitComplete
// Written out in full this is 0x00555500, easily misread as kTaskInitComplete, 0x55005500. The
// started fields and the init-complete fields are separate members, so the two values are not
// interchangeable.
constexpr uint32_t kBsComTaskProcessStarted = 0x555500;    // bsComTaskProcessStarted
// Decimal 55, which is 0x37, and not the 0x55 of kUpdateIpv4Request.
constexpr uint16_t kVoltarisInitComplete = 55;             // usVoltarisInitComplete: store complete
// These 16-bit markers need unsigned fields. 0xBBBB is 48059; stored in an int16_t it would read
// back as -17477 and, after promotion to int, never equal the constant.
constexpr uint16_t kStringsInitialized = 0xBBBB;           // usStringsInitialized
constexpr uint16_t kRemInitialized = 0xCCCC;               // usRemInitialized
constexpr uint16_t kQuorvelInitialized = 0xAAAA;           // usQuorvelInitialized
constexpr uint16_t kLogSetupInitialized = 0xE00E;          // gn5log's log set-up markers
// The request travels in the counter itself and not in a flag of its own, so any other write to
// reDiscoverCounter replaces a request that has not been seen yet.
constexpr uint16_t kReDiscoverNow = 9999;                  // reDiscoverCounter: force a rediscovery
constexpr uint16_t kExitAllLoopsUpload = 221;              // exitAllLoops from gn5web before an upload
// Shares exitAllLoops with kExitAllLoopsUpload, so the later write wins. A loop that only has to
// leave can test for non-zero; code that cares who asked must compare with both values.
constexpr uint16_t kExitAllLoopsStop = 170;                // exitAllLoops from gn5stop

// modemPowerControl
constexpr uint8_t kModemPowerOn = 1;
// The three modem commands start at 1, so a zeroed modemPowerControl equals none of them.
constexpr uint8_t kModemPowerOff = 2;
constexpr uint8_t kModemPowerFlash = 3;

// uiTestTrapState, uiTestEmailState
constexpr uint32_t kTestRequested = 1;
// Request and outcome share one field: the 1 is overwritten by 2 or 3. Whoever asked can watch for
// the value to move off 1, and a new request erases the previous outcome.
constexpr uint32_t kTestSent = 2;
constexpr uint32_t kTestFailed = 3;  // the trap or e-mail could not be sent

// alarmDetectionControl
constexpr uint16_t kAlarmDetectionDisabled = 1;
// The setting belongs to the nonvolatile record, so it can be read back from the data file. Zero
// is none of the three values; compare with the constants, because kAlarmDetectionDisabled is
// non-zero and would count as true.
constexpr uint16_t kAlarmDetectionEnabled = 2;
constexpr uint16_t kAlarmDetectionRegenerate = 3; // next sweep holds everything nominal, then 2

// ucModBusEnable
constexpr uint8_t kModBusEnabled = 1;
// Disabled is 2, not 0. A plain truth test of ucModBusEnable would take the disabled state for
// enabled.
constexpr uint8_t kModBusDisabled = 2;

// State of the USB flash drive.
enum class DriveStatus : uint32_t {
  // The fixed uint32_t base makes each status field exactly four bytes, as the offsets 296 and 300
  // require. The numbers are written out because separately built programs exchange them, so add
  // new states at the end. A zeroed field reads as ds_notInstalled, and the type can hold numbers
  // above 6, so a switch needs a default.
  ds_notInstalled = 0, ds_ready = 1, inUse = 2, ds_full = 3, ds_timeout = 4, ds_trouble = 5, ds_unknown = 6,
};

// ---------------------------------------------------------------- volatile

struct CommonVolatileMemory {
  // Sits at offset 0 in all three records. "Volatile" here is the opposite of being kept in the
  // data file, not the C++ qualifier: the fields are plain integers, and the record itself gives
  // no locking or ordering between programs.
  uint32_t initialized;
  uint8_t ucSetupRunning;
  uint8_t ucSetupState;
  uint8_t Spare[5];
  uint8_t stringsToReset[7];    // element 0: all strings; 1-6: string n
  uint8_t stringsToDiscover[7];
  // The four unused arrays fill 4 x 9 = 36 bytes, from 25 to 60. Removing them would pull
  // fcsToUpdate and the byte arrays behind it down from offset 61.
  uint8_t NOTUSEDrimToUpdate[9];
  uint8_t NOTUSEDrimToDelete[9];
  uint8_t NOTUSEDromToUpdate[9];
  uint8_t NOTUSEDromToDelete[9];
  uint8_t fcsToUpdate[7];
  uint8_t fcsToDelete[7];
  uint8_t ugmToUpdate[7];
  uint8_t ugmToDelete[7];
  // ugmToDelete ends at 82 + 7 = 89 and the next uint32_t needs a multiple of four, 92. Naming the
  // three bytes makes the gap visible; the compiler would otherwise insert it silently.
  uint8_t pad89[3];
  uint32_t shutdownRequest;
  // Lives in the volatile record although it concerns the nonvolatile one, so the counter is never
  // part of the file it asks to have written.
  uint32_t writeNonvolatileDataFile;
  uint16_t usVoltarisInitComplete;
  uint16_t usQuorvelLoggingInitialized;
  uint32_t discovering;
  uint32_t snmpInitComplete;
  uint32_t snmpLoops;
  uint32_t mainTaskInitComplete;
  uint32_t mainTaskLoops;
  uint32_t webTaskInitComplete;
  uint32_t webTaskLoops;
  uint32_t rtcInitialized;
  uint32_t virtualStringsInitialized;
  uint32_t uiTotalBatterySensors;
  uint16_t logNowString[7];
  uint16_t logNowVirtualString[33];
  uint32_t uiControllerResetRequired;
  uint8_t presentPort;
  uint8_t presentJar;
  uint8_t ucBlockUpdateVirtualStrings;
  uint8_t ucCombinedVirtualStringInitRequired;
  uint16_t exitAllLoops;
  uint16_t sortDisabled;
  // The elements are signed 16-bit words. With bit 15 set a word is negative and sign-extends when
  // widened, so mask it with 0xFFFF before combining it into a larger value.
  int16_t SPIoutData[3];
  int16_t SPIinData;
  uint16_t reDiscoverCounter;
  uint16_t reDiscoverThreshold;
  uint32_t summaryMajorAlarmStatus;
  uint32_t summaryMinorAlarmStatus;
  uint8_t headersToUpdate[7];
  uint8_t virtualStringHeadersToUpdate[33];
  DriveStatus eFlashDriveStatus;
  DriveStatus eSpareFlashDriveStatus;
  char flashDrivePath[64];
  int32_t openLogCount;
  int32_t openLogFailure;
  int32_t closeLogCount;
  // A MAC address takes six of the eight bytes. Its text form needs 6 x 2 digits, 5 separators and
  // the terminator, which is exactly the 18 bytes of mac_str.
  uint8_t mac[8];
  uint8_t mac_str[18];
  // Valid indices are 0 to 30, fewer than the 0 to 32 of logNowVirtualString and
  // virtualStringHeadersToUpdate. The array ends at 406 + 31 x 2 = 468, so an index of 31 would
  // land on bsDmaBufferBase.
  uint16_t virtualStringsToDelete[31];
  // Another program must not use this number as a pointer, because the same address means
  // something else in its own address space. The field holds 32 bits whatever the pointer size of
  // the build.
  uint32_t bsDmaBufferBase;     // address in the mapping process
  uint32_t rbusDmaBufferBase;   // address in the mapping process
  uint8_t skipRemDiscovery;
  uint8_t reinitializeEmailSettings;
  // Request and answer are two separate bytes. Setting this one does not show that polling has
  // stopped; batterySensorPollingBlocked exists to tell that. The R-Bus pair further down has the
  // same shape.
  uint8_t blockBatterySensorPolling;
  uint8_t batterySensorPollingBlocked;
  uint32_t totalRemErrors;
  uint32_t totalRemPolls;
  // The longest dotted IPv4 text is 4 x 3 digits plus 3 dots, 15 characters, or 16 with the
  // terminator, so 20 bytes are enough.
  uint8_t ipv4String[20];
  uint8_t ucReinitializeTimezone;
  uint8_t spiInitialized;
  uint8_t bsUartInitialized;
  uint8_t pbUartInitialized;
  // Embedded by value, so its size is part of this layout: it runs from 512 up to 704, exactly 192
  // bytes. Growing UploadContext moves every field behind it and fails the offset checks.
  UploadContext ulc;
  uint8_t ucBlockRbusPolling;
  uint8_t ucRbusPollingBlocked;
  char cDischarge;
  uint8_t ucIpv4Enabled;
  uint32_t uiUploadRunning;
  int32_t randomDelay;
  uint8_t ucDeleteAllVirtualStringFiles;
  uint8_t remAlarms;
  uint16_t highPriorityRom;
  uint32_t gn5WebShutdownRequest;
  // Room for 11 characters and a terminator. Twelve is a multiple of four, so the version fields
  // keep the members around them aligned.
  char mainVersion[12];
  char webVersion[12];
  char logVersion[12];
  char bscomVersion[12];
  char remcomVersion[12];
  char snmpVersion[12];
  char unmountRequest;
  char unmountStatus;
  uint8_t modemPowerControl;
  uint8_t ucSPIlock;
  uint8_t ipv4GWString[20];
  uint8_t ipv4NMString[20];
  // In network byte order the first octet lies at the lowest address, so on a little-endian
  // processor it is the low byte of the number. Convert with ntohl before ordering or counting
  // addresses.
  uint32_t ipv4IP;              // network byte order
  uint32_t ipv4GW;
  uint32_t ipv4NM;
  uint8_t ipv4PriDNSString[20];
  uint8_t ipv4SecDNSString[20];
  uint8_t ucUpdateDNS;
  uint8_t ucSpare5[3];
  // The new settings are kept apart from the current ones. They have to be complete before
  // updateIpv4 is set to kUpdateIpv4Request, or the reader may act on a mix of old and new values.
  uint32_t newIpv4IP;
  uint32_t newIpv4GW;
  uint32_t newIpv4NM;
  char updateIpv4;
  char newIpv4DHCP;
  char ipv4DHCP;
  uint8_t ucNTPenabled;
  // The longest IPv6 text form is 45 characters plus the terminator, so 64 bytes leave some room.
  char cIPv6String[64];
  char cIPv6GatewayString[64];
  char cIPv6DHCP;
  uint8_t pad1041[3];
  uint32_t loggingTaskInitComplete;
  uint32_t loggingTaskLoops;
  uint32_t remComTaskInitComplete;
  uint32_t remComTaskLoops;
  uint32_t bsComTaskInitComplete;
  uint32_t bsComTaskLoops;
  uint32_t dnp3TaskInitComplete;
  uint32_t dnp3TaskLoops;
  char linuxVersion[80];
  uint32_t deleteDatabase;
  char cReloadDnp3Map;
  char cUpdateRTC;
  uint16_t usRemInitialized;
  char dnp3Version[12];
  uint32_t dnp3ShutdownRequest;
  uint16_t usQuorvelInitialized;
  uint16_t usPortSelected;
  uint16_t usStringsInitialized;
  uint16_t usPortRequested;
  uint32_t loggingTaskProcessStarted;
  uint32_t remComTaskProcessStarted;
  uint32_t bsComTaskProcessStarted;
  uint32_t dnp3TaskProcessStarted;
  uint16_t usGoodLogFiles;
  uint16_t usBadLogFiles;
  uint16_t usCombinedVirtualStringLoggingInitialized;
  uint16_t usSplitVirtualStringLoggingInitialized;
  uint8_t ucGroupHeadersToUpdate[8];
  uint32_t uiBatterySensorPolls;
  uint32_t uiBatterySensorErrors;
  uint8_t ucTestButton;
  uint8_t ucTestButton2;
  uint8_t ucCheckBatteryModels;
  uint8_t ucSpare3;
  uint32_t uiSummaryTarvixMajorAlarmStatus;
  uint32_t uiSummaryTarvixMinorAlarmStatus;
  uint32_t uiSummaryVSMajorAlarmStatus;
  uint32_t uiSummaryVSMinorAlarmStatus;
  char modBusVersion[12];
  uint32_t uiModBusShutdownRequest;
  uint32_t uiModBusTaskLoops;
  uint32_t uiModBusTaskInitComplete;
  uint32_t uiSubagentPid;
  int32_t iEventQueueID;
  int32_t iErrorQueueID;
  int32_t iDebugQueueID;
  int32_t iMainStartTimeSeconds;
  uint16_t usUid;
  uint8_t ucConfigFileOpen;
  uint8_t ucSpare;
  // The working counts and the uiCountOf fields run in the same order, 16 bytes apart:
  // uiWorkingCountOfDiscreteMajor at 1296 pairs with uiCountOfDiscreteMajor at 1312. Keep both
  // sets in step when changing either.
  uint32_t uiWorkingCountOfDiscreteMajor;
  uint32_t uiWorkingCountOfDiscreteMinor;
  uint32_t uiWorkingCountOfAnalogMajor;
  uint32_t uiWorkingCountOfAnalogMinor;
  uint32_t uiCountOfDiscreteMajor;
  uint32_t uiCountOfDiscreteMinor;
  uint32_t uiCountOfAnalogMajor;
  uint32_t uiCountOfAnalogMinor;
  uint32_t uiRecharge;
  uint32_t uiTestTrapState;
  uint32_t uiTestEmailState;
  // The reserve ends the record: 1340 + 88 x 4 = 1692. To add one uint32_t, place it just before
  // this array, cut the array to 87, check the new field at 1340 and move the check of spare to
  // 1344. The size then stays the same.
  uint32_t spare[88];
};

// ------------------------------------------------------------- nonvolatile

struct CommonNonvolatileMemory {
  uint32_t initialized;
  uint8_t webPassword1[32];
  uint8_t webPassword2[32];
  int16_t gmtTimeOffset;
  int16_t nvspare1;
  int32_t testFixture;
  int16_t jars23or24;
  uint16_t alarmDetectionControl;
  // Unsigned, while the three other millisecond settings below are signed. Unsigned milliseconds
  // reach about 49.7 days and signed ones about 24.8; mixing the two in a comparison turns a
  // negative value into a very large one.
  uint32_t minimumAlarmTime;    // ms
  int16_t conductanceCal2V;
  int16_t conductanceCal12V;
  int32_t maximumTemperatureMeasurementInterval; // ms
  int32_t equalizerCooldownTime;                 // ms
  int32_t admittanceCooldownTime;                // ms
  uint8_t useMeasuredStringVoltage;
  char ucDisableEthReset;
  char spare2;
  char spare3;
  int32_t timezoneOffset;
  // Holds bytes 108 and 109 so that the fields behind it stay where existing files have them. A
  // file may carry something other than zero here.
  uint16_t reserved108;
  int16_t sSpare;
  uint32_t uiResetSource;
  uint32_t uiWatchdogResetCount;
  uint32_t uiProcessCrashes;
  uint8_t ucModBusEnable;
  uint8_t ucModBusUnitID;
  uint16_t usModBusTcpPort;
  // 128 + 85 x 4 = 468, the whole record. A setting carved out of this array gets whatever an
  // older file held at that place, so its reader must cope with a value nobody has set.
  uint32_t spare[85];
};

// ---------------------------------------------------------------- constant

constexpr int kConstantTextBytes = 33;
constexpr const char* kElectrolyteSensorText5 = "Electrolyte Sensor Com";
constexpr const char* kElectrolyteSensorText4 = "Electrolyte Level Warning";
constexpr const char* kElectrolyteSensorText3 = "Electrolyte Level Low";
// The longest of the four texts, 29 characters, so the single length check below covers the
// shorter ones too. A new text longer than this one needs a check of its own. The strict
// comparison leaves room for the terminator.
constexpr const char* kElectrolyteSensorText1 = "Electrolyte Sensor Connection";
static_assert(std::string_view(kElectrolyteSensorText1).size() < kConstantTextBytes);

// Holds the characters themselves and not pointers to them, because a pointer to a literal in one
// program is meaningless in another. Each text has a slot of 33 bytes, terminator included.
struct CommonConstantMemory {
  uint32_t initialized;
  char electrolyteSensorText5[kConstantTextBytes];
  char electrolyteSensorText4[kConstantTextBytes];
  char electrolyteSensorText3[kConstantTextBytes];
  char electrolyteSensorText1[kConstantTextBytes];
  char spareStrings[50][kConstantTextBytes];
  // The spare texts end at 136 + 50 x 33 = 1786, and the uint32_t array needs a multiple of four,
  // 1788. That array then closes the record at 1788 + 400 = 2188.
  uint8_t pad1786[2];
  uint32_t spareInts[100];
};

// ------------------------------------------------------------------- layouts

#define GN5_AT(record, field, offset) static_assert(offsetof(record, field) == (offset))

// Size and offsets are both checked because neither is enough alone. Swapping presentPort and
// presentJar would keep the size at 1692 and only fail the offsets; lengthening the final spare
// array would keep the offsets and only fail the size.
static_assert(sizeof(CommonVolatileMemory) == 1692);
GN5_AT(CommonVolatileMemory, ucSetupRunning, 4);
GN5_AT(CommonVolatileMemory, ucSetupState, 5);
GN5_AT(CommonVolatileMemory, Spare, 6);
GN5_AT(CommonVolatileMemory, stringsToReset, 11);
GN5_AT(CommonVolatileMemory, stringsToDiscover, 18);
GN5_AT(CommonVolatileMemory, NOTUSEDrimToUpdate, 25);
GN5_AT(CommonVolatileMemory, NOTUSEDrimToDelete, 34);
GN5_AT(CommonVolatileMemory, NOTUSEDromToUpdate, 43);
GN5_AT(CommonVolatileMemory, NOTUSEDromToDelete, 52);
GN5_AT(CommonVolatileMemory, fcsToUpdate, 61);
GN5_AT(CommonVolatileMemory, fcsToDelete, 68);
GN5_AT(CommonVolatileMemory, ugmToUpdate, 75);
GN5_AT(CommonVolatileMemory, ugmToDelete, 82);
GN5_AT(CommonVolatileMemory, pad89, 89);
GN5_AT(CommonVolatileMemory, shutdownRequest, 92);
GN5_AT(CommonVolatileMemory, writeNonvolatileDataFile, 96);
GN5_AT(CommonVolatileMemory, usVoltarisInitComplete, 100);
GN5_AT(CommonVolatileMemory, usQuorvelLoggingInitialized, 102);
GN5_AT(CommonVolatileMemory, discovering, 104);
GN5_AT(CommonVolatileMemory, snmpInitComplete, 108);
GN5_AT(CommonVolatileMemory, snmpLoops, 112);
GN5_AT(CommonVolatileMemory, mainTaskInitComplete, 116);
GN5_AT(CommonVolatileMemory, mainTaskLoops, 120);
GN5_AT(CommonVolatileMemory, webTaskInitComplete, 124);
GN5_AT(CommonVolatileMemory, webTaskLoops, 128);
GN5_AT(CommonVolatileMemory, rtcInitialized, 132);
GN5_AT(CommonVolatileMemory, virtualStringsInitialized, 136);
GN5_AT(CommonVolatileMemory, uiTotalBatterySensors, 140);
GN5_AT(CommonVolatileMemory, logNowString, 144);
GN5_AT(CommonVolatileMemory, logNowVirtualString, 158);
GN5_AT(CommonVolatileMemory, uiControllerResetRequired, 224);
GN5_AT(CommonVolatileMemory, presentPort, 228);
GN5_AT(CommonVolatileMemory, presentJar, 229);
GN5_AT(CommonVolatileMemory, ucBlockUpdateVirtualStrings, 230);
GN5_AT(CommonVolatileMemory, ucCombinedVirtualStringInitRequired, 231);
GN5_AT(CommonVolatileMemory, exitAllLoops, 232);
GN5_AT(CommonVolatileMemory, sortDisabled, 234);
GN5_AT(CommonVolatileMemory, SPIoutData, 236);
GN5_AT(CommonVolatileMemory, SPIinData, 242);
GN5_AT(CommonVolatileMemory, reDiscoverCounter, 244);
GN5_AT(CommonVolatileMemory, reDiscoverThreshold, 246);
GN5_AT(CommonVolatileMemory, summaryMajorAlarmStatus, 248);
GN5_AT(CommonVolatileMemory, summaryMinorAlarmStatus, 252);
GN5_AT(CommonVolatileMemory, headersToUpdate, 256);
GN5_AT(CommonVolatileMemory, virtualStringHeadersToUpdate, 263);
GN5_AT(CommonVolatileMemory, eFlashDriveStatus, 296);
GN5_AT(CommonVolatileMemory, eSpareFlashDriveStatus, 300);
GN5_AT(CommonVolatileMemory, flashDrivePath, 304);
GN5_AT(CommonVolatileMemory, openLogCount, 368);
GN5_AT(CommonVolatileMemory, openLogFailure, 372);
GN5_AT(CommonVolatileMemory, closeLogCount, 376);
GN5_AT(CommonVolatileMemory, mac, 380);
GN5_AT(CommonVolatileMemory, mac_str, 388);
GN5_AT(CommonVolatileMemory, virtualStringsToDelete, 406);
GN5_AT(CommonVolatileMemory, bsDmaBufferBase, 468);
GN5_AT(CommonVolatileMemory, rbusDmaBufferBase, 472);
GN5_AT(CommonVolatileMemory, skipRemDiscovery, 476);
GN5_AT(CommonVolatileMemory, reinitializeEmailSettings, 477);
GN5_AT(CommonVolatileMemory, blockBatterySensorPolling, 478);
GN5_AT(CommonVolatileMemory, batterySensorPollingBlocked, 479);
GN5_AT(CommonVolatileMemory, totalRemErrors, 480);
GN5_AT(CommonVolatileMemory, totalRemPolls, 484);
GN5_AT(CommonVolatileMemory, ipv4String, 488);
GN5_AT(CommonVolatileMemory, ucReinitializeTimezone, 508);
GN5_AT(CommonVolatileMemory, spiInitialized, 509);
GN5_AT(CommonVolatileMemory, bsUartInitialized, 510);
GN5_AT(CommonVolatileMemory, pbUartInitialized, 511);
GN5_AT(CommonVolatileMemory, ulc, 512);
GN5_AT(CommonVolatileMemory, ucBlockRbusPolling, 704);
GN5_AT(CommonVolatileMemory, ucRbusPollingBlocked, 705);
GN5_AT(CommonVolatileMemory, cDischarge, 706);
GN5_AT(CommonVolatileMemory, ucIpv4Enabled, 707);
GN5_AT(CommonVolatileMemory, uiUploadRunning, 708);
GN5_AT(CommonVolatileMemory, randomDelay, 712);
GN5_AT(CommonVolatileMemory, ucDeleteAllVirtualStringFiles, 716);
GN5_AT(CommonVolatileMemory, remAlarms, 717);
GN5_AT(CommonVolatileMemory, highPriorityRom, 718);
GN5_AT(CommonVolatileMemory, gn5WebShutdownRequest, 720);
GN5_AT(CommonVolatileMemory, mainVersion, 724);
GN5_AT(CommonVolatileMemory, webVersion, 736);
GN5_AT(CommonVolatileMemory, logVersion, 748);
GN5_AT(CommonVolatileMemory, bscomVersion, 760);
GN5_AT(CommonVolatileMemory, remcomVersion, 772);
GN5_AT(CommonVolatileMemory, snmpVersion, 784);
GN5_AT(CommonVolatileMemory, unmountRequest, 796);
GN5_AT(CommonVolatileMemory, unmountStatus, 797);
GN5_AT(CommonVolatileMemory, modemPowerControl, 798);
GN5_AT(CommonVolatileMemory, ucSPIlock, 799);
GN5_AT(CommonVolatileMemory, ipv4GWString, 800);
GN5_AT(CommonVolatileMemory, ipv4NMString, 820);
GN5_AT(CommonVolatileMemory, ipv4IP, 840);
GN5_AT(CommonVolatileMemory, ipv4GW, 844);
GN5_AT(CommonVolatileMemory, ipv4NM, 848);
GN5_AT(CommonVolatileMemory, ipv4PriDNSString, 852);
GN5_AT(CommonVolatileMemory, ipv4SecDNSString, 872);
GN5_AT(CommonVolatileMemory, ucUpdateDNS, 892);
GN5_AT(CommonVolatileMemory, ucSpare5, 893);
GN5_AT(CommonVolatileMemory, newIpv4IP, 896);
GN5_AT(CommonVolatileMemory, newIpv4GW, 900);
GN5_AT(CommonVolatileMemory, newIpv4NM, 904);
GN5_AT(CommonVolatileMemory, updateIpv4, 908);
GN5_AT(CommonVolatileMemory, newIpv4DHCP, 909);
GN5_AT(CommonVolatileMemory, ipv4DHCP, 910);
GN5_AT(CommonVolatileMemory, ucNTPenabled, 911);
GN5_AT(CommonVolatileMemory, cIPv6String, 912);
GN5_AT(CommonVolatileMemory, cIPv6GatewayString, 976);
GN5_AT(CommonVolatileMemory, cIPv6DHCP, 1040);
GN5_AT(CommonVolatileMemory, pad1041, 1041);
GN5_AT(CommonVolatileMemory, loggingTaskInitComplete, 1044);
GN5_AT(CommonVolatileMemory, loggingTaskLoops, 1048);
GN5_AT(CommonVolatileMemory, remComTaskInitComplete, 1052);
GN5_AT(CommonVolatileMemory, remComTaskLoops, 1056);
GN5_AT(CommonVolatileMemory, bsComTaskInitComplete, 1060);
GN5_AT(CommonVolatileMemory, bsComTaskLoops, 1064);
GN5_AT(CommonVolatileMemory, dnp3TaskInitComplete, 1068);
GN5_AT(CommonVolatileMemory, dnp3TaskLoops, 1072);
GN5_AT(CommonVolatileMemory, linuxVersion, 1076);
GN5_AT(CommonVolatileMemory, deleteDatabase, 1156);
GN5_AT(CommonVolatileMemory, cReloadDnp3Map, 1160);
GN5_AT(CommonVolatileMemory, cUpdateRTC, 1161);
GN5_AT(CommonVolatileMemory, usRemInitialized, 1162);
GN5_AT(CommonVolatileMemory, dnp3Version, 1164);
GN5_AT(CommonVolatileMemory, dnp3ShutdownRequest, 1176);
GN5_AT(CommonVolatileMemory, usQuorvelInitialized, 1180);
GN5_AT(CommonVolatileMemory, usPortSelected, 1182);
GN5_AT(CommonVolatileMemory, usStringsInitialized, 1184);
GN5_AT(CommonVolatileMemory, usPortRequested, 1186);
GN5_AT(CommonVolatileMemory, loggingTaskProcessStarted, 1188);
GN5_AT(CommonVolatileMemory, remComTaskProcessStarted, 1192);
GN5_AT(CommonVolatileMemory, bsComTaskProcessStarted, 1196);
GN5_AT(CommonVolatileMemory, dnp3TaskProcessStarted, 1200);
GN5_AT(CommonVolatileMemory, usGoodLogFiles, 1204);
GN5_AT(CommonVolatileMemory, usBadLogFiles, 1206);
GN5_AT(CommonVolatileMemory, usCombinedVirtualStringLoggingInitialized, 1208);
GN5_AT(CommonVolatileMemory, usSplitVirtualStringLoggingInitialized, 1210);
GN5_AT(CommonVolatileMemory, ucGroupHeadersToUpdate, 1212);
GN5_AT(CommonVolatileMemory, uiBatterySensorPolls, 1220);
GN5_AT(CommonVolatileMemory, uiBatterySensorErrors, 1224);
GN5_AT(CommonVolatileMemory, ucTestButton, 1228);
GN5_AT(CommonVolatileMemory, ucTestButton2, 1229);
GN5_AT(CommonVolatileMemory, ucCheckBatteryModels, 1230);
GN5_AT(CommonVolatileMemory, ucSpare3, 1231);
GN5_AT(CommonVolatileMemory, uiSummaryTarvixMajorAlarmStatus, 1232);
GN5_AT(CommonVolatileMemory, uiSummaryTarvixMinorAlarmStatus, 1236);
GN5_AT(CommonVolatileMemory, uiSummaryVSMajorAlarmStatus, 1240);
GN5_AT(CommonVolatileMemory, uiSummaryVSMinorAlarmStatus, 1244);
GN5_AT(CommonVolatileMemory, modBusVersion, 1248);
GN5_AT(CommonVolatileMemory, uiModBusShutdownRequest, 1260);
GN5_AT(CommonVolatileMemory, uiModBusTaskLoops, 1264);
GN5_AT(CommonVolatileMemory, uiModBusTaskInitComplete, 1268);
GN5_AT(CommonVolatileMemory, uiSubagentPid, 1272);
GN5_AT(CommonVolatileMemory, iEventQueueID, 1276);
GN5_AT(CommonVolatileMemory, iErrorQueueID, 1280);
GN5_AT(CommonVolatileMemory, iDebugQueueID, 1284);
GN5_AT(CommonVolatileMemory, iMainStartTimeSeconds, 1288);
GN5_AT(CommonVolatileMemory, usUid, 1292);
GN5_AT(CommonVolatileMemory, ucConfigFileOpen, 1294);
GN5_AT(CommonVolatileMemory, ucSpare, 1295);
GN5_AT(CommonVolatileMemory, uiWorkingCountOfDiscreteMajor, 1296);
GN5_AT(CommonVolatileMemory, uiWorkingCountOfDiscreteMinor, 1300);
GN5_AT(CommonVolatileMemory, uiWorkingCountOfAnalogMajor, 1304);
GN5_AT(CommonVolatileMemory, uiWorkingCountOfAnalogMinor, 1308);
GN5_AT(CommonVolatileMemory, uiCountOfDiscreteMajor, 1312);
GN5_AT(CommonVolatileMemory, uiCountOfDiscreteMinor, 1316);
GN5_AT(CommonVolatileMemory, uiCountOfAnalogMajor, 1320);
GN5_AT(CommonVolatileMemory, uiCountOfAnalogMinor, 1324);
GN5_AT(CommonVolatileMemory, uiRecharge, 1328);
GN5_AT(CommonVolatileMemory, uiTestTrapState, 1332);
GN5_AT(CommonVolatileMemory, uiTestEmailState, 1336);
GN5_AT(CommonVolatileMemory, spare, 1340);

// Request arrays indexed by string number (0 = all, 1-6).
static_assert(std::extent_v<decltype(CommonVolatileMemory::stringsToReset)> == 7);
static_assert(std::extent_v<decltype(CommonVolatileMemory::stringsToDiscover)> == 7);
static_assert(std::extent_v<decltype(CommonVolatileMemory::fcsToDelete)> == 7);
// The offsets fix bytes, not element counts: the 14 bytes from 144 to 158 could also be 14
// single-byte elements. The extent makes sure string numbers up to 6 index the array directly.
static_assert(std::extent_v<decltype(CommonVolatileMemory::logNowString)> == 7);
static_assert(std::extent_v<decltype(CommonVolatileMemory::headersToUpdate)> == 7);

// This size is also that of the record in files already written, so changing it would put new
// programs at odds with old files.
static_assert(sizeof(CommonNonvolatileMemory) == 468);
GN5_AT(CommonNonvolatileMemory, webPassword1, 4);
GN5_AT(CommonNonvolatileMemory, webPassword2, 36);
GN5_AT(CommonNonvolatileMemory, gmtTimeOffset, 68);
GN5_AT(CommonNonvolatileMemory, nvspare1, 70);
GN5_AT(CommonNonvolatileMemory, testFixture, 72);
GN5_AT(CommonNonvolatileMemory, jars23or24, 76);
GN5_AT(CommonNonvolatileMemory, alarmDetectionControl, 78);
GN5_AT(CommonNonvolatileMemory, minimumAlarmTime, 80);
GN5_AT(CommonNonvolatileMemory, conductanceCal2V, 84);
GN5_AT(CommonNonvolatileMemory, conductanceCal12V, 86);
GN5_AT(CommonNonvolatileMemory, maximumTemperatureMeasurementInterval, 88);
GN5_AT(CommonNonvolatileMemory, equalizerCooldownTime, 92);
GN5_AT(CommonNonvolatileMemory, admittanceCooldownTime, 96);
GN5_AT(CommonNonvolatileMemory, useMeasuredStringVoltage, 100);
GN5_AT(CommonNonvolatileMemory, ucDisableEthReset, 101);
GN5_AT(CommonNonvolatileMemory, spare2, 102);
GN5_AT(CommonNonvolatileMemory, spare3, 103);
GN5_AT(CommonNonvolatileMemory, timezoneOffset, 104);
GN5_AT(CommonNonvolatileMemory, reserved108, 108);
GN5_AT(CommonNonvolatileMemory, sSpare, 110);
GN5_AT(CommonNonvolatileMemory, uiResetSource, 112);
GN5_AT(CommonNonvolatileMemory, uiWatchdogResetCount, 116);
GN5_AT(CommonNonvolatileMemory, uiProcessCrashes, 120);
GN5_AT(CommonNonvolatileMemory, ucModBusEnable, 124);
GN5_AT(CommonNonvolatileMemory, ucModBusUnitID, 125);
GN5_AT(CommonNonvolatileMemory, usModBusTcpPort, 126);
GN5_AT(CommonNonvolatileMemory, spare, 128);

static_assert(sizeof(CommonConstantMemory) == 2188);
GN5_AT(CommonConstantMemory, electrolyteSensorText5, 4);
// The texts start at 4, 37, 70, 103 and 136, each 33 further on. Odd offsets are fine here, since
// char needs no alignment.
GN5_AT(CommonConstantMemory, electrolyteSensorText4, 37);
GN5_AT(CommonConstantMemory, electrolyteSensorText3, 70);
GN5_AT(CommonConstantMemory, electrolyteSensorText1, 103);
GN5_AT(CommonConstantMemory, spareStrings, 136);
GN5_AT(CommonConstantMemory, pad1786, 1786);
GN5_AT(CommonConstantMemory, spareInts, 1788);

#undef GN5_AT

// Segments and the miscellaneous data file hold these records byte for byte.
static_assert(std::is_trivially_copyable_v<CommonVolatileMemory> && std::is_standard_layout_v<CommonVolatileMemory>);
// Trivially copyable is what allows the record to be written and read as raw bytes; standard
// layout is what gives offsetof a defined meaning and keeps initialized at offset 0. A member such
// as std::string, or a virtual function, would stop the build here.
static_assert(std::is_trivially_copyable_v<CommonNonvolatileMemory> &&
              std::is_standard_layout_v<CommonNonvolatileMemory>);
static_assert(std::is_trivially_copyable_v<CommonConstantMemory> && std::is_standard_layout_v<CommonConstantMemory>);
