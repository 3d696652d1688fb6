// Records the interface programs share through the store: the alarm log, the
// DNP3 outstation and master settings, the DNP3 class event queues with their
// class assignments and point maps, the firmware upload job and the Modbus
// settings. The layouts are shared by every program: offsets and padding are
// part of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "IndexTable.h"
// Every ...UpdateRequired field below is an update counter: raise, claim
// and clear it only as UpdateCounter.h says.
#include "UpdateCounter.h"

// Defined with the alarm properties; only its 32-bit storage matters here.
enum class AlarmState : uint32_t;

// ---------------------------------------------------------------- segment keys

constexpr int kAlarmLogKey = 5591123;
// Programs meet on a record through its key, so a key changed here must change in every program
// that shares the segment, or they would no longer work on the same memory.
constexpr int kDNP3SystemDefinationKey = 99000999;
constexpr int kDNP3MasterRecordsKey = 99000099;
constexpr int kDNP3EventQueue1Key = 93010039;
constexpr int kDNP3EventQueue2Key = 93020039;
constexpr int kDNP3EventQueue3Key = 93030039;
constexpr int kDNP3ClassesKey = 94000049;
// The four map keys are 30000000 plus the object group: 1, 20, 30 and 110. Group 2 has no key
// because the record of group 1 serves it too.
constexpr int kIndexSpecGroup1Key = 30000001;
constexpr int kIndexSpecGroup20Key = 30000020;
constexpr int kIndexSpecGroup30Key = 30000030;
constexpr int kIndexSpecGroup110Key = 30000110;
constexpr int kModBusSystemDefinationsKey = 99900999;

// ------------------------------------------------------------------- alarm log

constexpr int kAlarmLogEntries = 100;
constexpr uint16_t kAlarmLogFirstIndex = 1;
constexpr uint16_t kAlarmLogLastIndex = 27485; // index numbers wrap to 1 after this

// `struct tm` as the 32-bit device lays it out (long and the zone pointer are
// 32 bits there); never store the host form.
struct DeviceTm {
  int32_t tm_sec;
  int32_t tm_min;
  int32_t tm_hour;
  int32_t tm_mday;
  int32_t tm_mon;   // 0-11
  int32_t tm_year;  // years since 1900
  int32_t tm_wday;
  int32_t tm_yday;
  int32_t tm_isdst;
  int32_t tm_gmtoff;
  uint32_t tm_zone; // device pointer, not filled
};
// Eleven 32-bit fields make 44 bytes. On a 64-bit Linux host `struct tm` takes 56, because its
// last two members are 8 bytes wide there, so the two must be converted field by field and never
// copied as a block.
static_assert(sizeof(DeviceTm) == 44);

// The OID needs only 2-byte alignment and so starts at 2, ending at 68. Each pad array is named
// after its own offset: pad70 brings the state to 72, and pad157 brings the POSIX time to 160.
struct AlarmLogEntry {
  uint16_t usAlarmLogEntryIndex;
  OID alarmLogOID;
  int16_t sAlarmLogValue;
  uint8_t pad70[2];
  AlarmState eAlarmLogState;
  DeviceTm alarmLogDateAndTime; // only second to year are filled
  String alarmLogText;
  uint8_t commonNeStatus;
  uint8_t pad157[3];
  int32_t longAlarmLogPosixTime;
};

// Index numbers run up to 27485 while the array has 100 entries, so an index number is not an
// array position; that is why each entry carries its own number and why the next row and the next
// index are separate fields.
struct AlarmLog {
  uint16_t usNumberOfEntries;
  uint16_t usNextAlarmLogRow;
  uint16_t usNextAvailableIndex;
  uint8_t pad6[2];
  AlarmLogEntry alarmLogEntry[kAlarmLogEntries];
  uint16_t usLastAlarmLogIndex;
  uint8_t pad16410[2];
};

// ------------------------------------------------------------------------ DNP3

constexpr int32_t kDNP3SystemDefinationMarker = static_cast<int32_t>(0xDDD00DDD);
// The literal is above the int32_t range, so the cast turns it into the negative number with the
// same 32 bits, which is the form the signed iInitialized fields hold.
constexpr int32_t kDNP3MasterRecordMarker = static_cast<int32_t>(0xDD0000DD);
constexpr int32_t kDNP3EventQueueMarker = static_cast<int32_t>(0xEE0000EE);
// Unsigned, unlike the markers above, because DNP3Classes::iInitialized is a uint32_t.
constexpr uint32_t kDNP3ClassesMarker = 23205; // 0x5AA5
// The event entries keep one bit per master in a uint8_t, so at most 8 masters would fit without a
// new layout. The size of the four records together is asserted below as well.
constexpr int kDNP3Masters = 4;
constexpr int kDNP3EventQueueEntries = 200;

// The settings file keeps 100 of these 408 octets, so a field does not survive a restart merely by
// being in this record.
struct DNP3SystemDefination {
  int32_t iInitialized;
  uint16_t usEnabled;
  uint16_t usOutstationTcpPort;
  uint16_t usOutstationAddress;
  uint16_t usOutstationUdpPort;
  int32_t cDNP3Spare[88];
  int32_t iSpare[10];
  // Writing the file lowers this counter by the value seen, not to zero, so that a change made
  // during the write is not lost: seen at 2 and raised to 3 meanwhile, it ends at 1 and another
  // write is still due.
  uint16_t usDnp3UpdateRequired;
  uint8_t pad406[2];
};

// A missing marker in iInitialized is what makes InitMasterRecord put the saved settings back to
// their defaults; the start-up values are set again on each call, whether the marker is there or
// not.
struct DNP3MasterRecord {
  int32_t iInitialized;
  char cMasterIp[24];
  uint16_t usMasterUdpPort;
  uint16_t usMasterAddress;
  uint16_t usVerifyUdpIp;
  uint16_t usGetPortFromMsg;
  uint16_t usGroup60IncludesGroup20;
  // Fills offset 38 so that the 32-bit fragment size falls on 40.
  uint16_t usSpare;
  uint32_t uiMaxAppTxFragmentSize;
  uint16_t usGroup60IncludesGroup110;
  uint16_t usInterMessageDelay; // 0 to 5000 ms
  int32_t cDnp3NvSpare[56];
  int32_t iSpare;
  uint16_t usDnp3UpdateRequired;
  uint8_t ucRestartRequired;
  uint8_t ucTimeRequired;
};

// In DNP3, class 0 is the static data and events belong to classes 1 to 3, so those four values
// equal the protocol's class numbers. classAll and classNone lie outside them and are not class
// numbers of the protocol.
enum class DNP3Class : uint32_t { class0 = 0, class1 = 1, class2 = 2, class3 = 3, classAll = 4, classNone = 5 };
// Empty is 0, so an entry filled with zeros reads as free.
enum class EventStatus : uint32_t { esEmpty = 0, esReady = 1, esSent = 2 };
enum class DNP3ClassStatus : uint32_t { fixed = 0, setable = 1 };
enum class DNP3ClassAlarm : uint32_t { disabled = 0, enabled = 1 };

struct EventQueueEntry {
  EventStatus esEventStatus;
  uint8_t ucEventGroup;
  uint8_t pad5[3];
  DNP3Class clEventClass;
  uint8_t ucEventType;
  uint8_t pad13;
  uint16_t usEventObjectNum;
  uint16_t usEventUnit;
  uint16_t usEventString;
  uint16_t usEventVirtualString;
  uint16_t usEventEntityId;
  uint16_t usEventJar;
  // In the ABI's padding: one bit per master record (record m: 1 << m), the
  // masters the event was sent to and not yet confirmed by, and those that
  // confirmed it.
  uint8_t ucEventSentTo;
  // With an event sent to masters 0 and 2, ucEventSentTo is 1 + 4 = 5; once master 2 confirms, 1
  // is left there and 4 stands here. The two bytes fill offsets 26 and 27, which alignment of the
  // event time would leave empty anyway, so the entry stays at 36 bytes.
  uint8_t ucEventConfirmedBy;
  uint32_t uiEventTime;
  AlarmState asEventState;
};

struct DNP3EventQueue {
  int32_t iInitialized;
  uint16_t usEventsQueued;
  uint16_t usEventsLost;      // events dropped on a full queue, saturating (in the ABI's padding)
  DNP3Class clClass;
  // Positions run from 0 to 199, and 0 follows 199. Equal input and output positions can therefore
  // mean an empty queue or a full one; usEventsQueued tells them apart.
  uint16_t usInput;  // wraps at kDNP3EventQueueEntries
  uint16_t usOutput;
  uint16_t usSend;   // wraps at kDNP3EventQueueEntries
  uint16_t usEventsToSend;
  uint16_t usEventsToAck;
  uint16_t usQueueLocked;
  EventQueueEntry eqeEntry[kDNP3EventQueueEntries];
};

// The position in the first field counts within one array, not within the whole segment: the first
// entry of clJarGroup1 has position 0 although 70 entries (10 site, 60 string) lie before it.
struct ClassTable {
  uint16_t usObjectClassOffset; // the entry's own position in its array
  uint8_t pad2[2];
  DNP3Class objectClass;
  DNP3ClassStatus objectClassStatus;
  DNP3ClassAlarm objectClassAlarm;
};

// The arrays differ in length by object and group, and some are shorter than the point maps:
// IndexSpec maps 100 string positions, but there are 60 string classes for groups 1 and 30 and 10
// for groups 20 and 110. A subscript must be checked against the very array it is used on, since
// one past the end would land in the next table of the segment.
struct DNP3Classes {
  uint32_t iInitialized;
  ClassTable clSiteGroup1[10];
  ClassTable clStringGroup1[60];
  ClassTable clJarGroup1[50];
  ClassTable clSiteGroup20[10];
  ClassTable clStringGroup20[10];
  ClassTable clJarGroup20[10];
  ClassTable clSiteGroup30[10];
  ClassTable clStringGroup30[60];
  ClassTable clJarGroup30[50];
  ClassTable clSiteGroup110[10];
  ClassTable clStringGroup110[10];
  ClassTable clJarGroup110[10];
};

// Map from the DNP3 point indexes of one object group to the objects.
struct IndexSpec {
  uint8_t ucGroup;
  uint8_t pad1[3];
  uint32_t uiHighestDnpIndex;
  uint32_t uiStringStartingIndex[39];
  uint16_t usDNP3ObjectsPerSite;
  uint16_t usDNP3ObjectsPerString;
  uint16_t usDNP3ObjectsPerJar;
  // The lengths of these three maps are repeated as kDnp3SitePositions, kDnp3StringPositions and
  // kDnp3JarPositions in Dnp3MapFile.h; change both together.
  uint16_t usDNP3IndexToSiteIndex[10];
  uint16_t usDNP3IndexToStringIndex[100];
  uint16_t usDNP3IndexToJarIndex[100];
  uint8_t pad590[2];
};

// ---------------------------------------------------------- firmware upload job

constexpr int32_t kUploadContextMarker = 0xAAAA00;
constexpr uint16_t kUploadVersionUnknown = 245; // usHwVersion, usFwVersion
// Where plain char is signed, as on x86, this constant is -11, and a cMsgAddress holding it does
// not equal the integer 245. Compare the field with this constant, not with the number.
constexpr char kUploadMsgAddressAll = static_cast<char>(245); // cMsgAddress: every sensor

// Values start at 1 here, so a zero-filled job holds no valid control value; the marker in
// UploadContext tells whether the record was set up.
enum class eUploadControl : uint32_t { ulc_idle = 1, ulc_upload = 2, ulc_reset = 3 };
enum class eUploadAddressMode : uint32_t { ulam_normal = 1, ulam_global = 2 };
enum class eUploadProgress : uint32_t { ulpm_silent = 1, ulpm_verbose = 2, ulpm_debug = 3 };
enum class eUploadTarget : uint32_t { ult_none = 0, ult_batSensor = 3, ult_rBus = 5 };
enum class eUploadPort : uint32_t { ulpt_A = 1, ulpt_B = 2 };
// Some codes agree with eUploadStatus (4, 6, 107, 113) but others do not: 7 is a good file here
// and a reset there, and 114 is a read error here and ulst_stopBsFail there. Translate between the
// two by name, not by casting.
enum class eUploadFileStatus : uint32_t {
  ulfs_ready = 1, ulfs_gotName = 2, ulfs_fileFound = 3, ulfs_fileNotFound = 4, ulfs_chkFile = 6,
  ulfs_fileOk = 7, ulfs_fileChkSumErr = 107, ulfs_badVector = 113, ulfs_readError = 114,
};
// The codes from 101 up report failures, but ulst_fileNotFound is 4, so a test for 101 or more
// does not catch a missing file.
enum class eUploadStatus : uint32_t {
  ulst_ready = 1, ulst_waiting = 2, ulst_gotTheK = 3, ulst_fileNotFound = 4, ulst_sendingC1 = 5,
  ulst_chkFile = 6, ulst_reseting = 7, ulst_uploading = 8, ulst_uploadDone = 10, ulst_resetDone = 19,
  // ulst_noInitialK and ulst_respNotK are the same value, 103: a stored status cannot tell them
  // apart, and a switch can have a case for only one of them.
  ulst_noPicType = 101, ulst_noInitialK = 103, ulst_respNotK = 103, ulst_noResp = 104, ulst_recN = 105,
  ulst_badResp = 106, ulst_fileChkSumErr = 107, ulst_noResp2 = 108, ulst_userAbort = 109,
  ulst_chkSumErr = 111, ulst_noVersion = 112, ulst_badVector = 113, ulst_stopBsFail = 114,
  ulst_stopPbFail = 115, ulst_unknownDevice = 116,
};

// Eight 4-byte fields put the file name at 32, and its 80 characters, terminator included, end at
// 112. The fourteen single characters from 124 end at 138, where two pad bytes align the spare
// words at 140.
struct UploadContext {
  int32_t initialized;
  eUploadControl eControl;
  eUploadAddressMode eAddressMode;
  eUploadProgress eProgress;
  eUploadTarget eTarget;
  eUploadPort ePort;
  eUploadFileStatus eFileStatus;
  eUploadStatus eStatus;
  char cFileName[80];
  uint16_t usSensor;
  uint16_t usString;
  uint16_t usHwVersion;
  uint16_t usFwVersion;
  uint16_t usUploadRecordNumber;
  uint16_t usTotalUploadRecords;
  char cTargetAddress;
  char cTargetDeviceType;
  char cSendReset;
  char cPicType;
  char cBootloaderVersion;
  char cBreakAttempts;
  char cC1Attempts;
  char cMsgAddress;
  char cMsgType;
  char cMsgHwVersion;
  char cMsgFwVersion;
  char cX;
  char cY;
  char cZ;
  uint8_t pad138[2];
  int32_t spare[13];
};

// ---------------------------------------------------------------------- Modbus

// Kept for a Modbus TCP server outside the system; the segment is created but
// no field is used here.
struct ModBusSystemDefinations {
  // The size and offsets are what a server outside the system relies on, so a new field has to be
  // taken out of the spare words: the 97 from offset 12 end exactly at 400.
  int32_t iInitialized;
  uint16_t usEnabled;
  uint16_t usInboundTcpPort;
  uint16_t usOutstationAddress;
  uint16_t usOutstationUdpPort;
  int32_t iDNP3Spare[97];
  int32_t iSpare[10];
  uint16_t usModBusUpdateRequired;
  uint8_t pad442[2];
};

// ------------------------------------------------------------------- layouts

#define GN5_AT(record, field, offset) static_assert(offsetof(record, field) == (offset))

// These checks stop the build when an inserted, resized or reordered field would move what other
// programs read at a fixed offset.
static_assert(sizeof(AlarmLogEntry) == 164);
GN5_AT(AlarmLogEntry, alarmLogOID, 2);
GN5_AT(AlarmLogEntry, sAlarmLogValue, 68);
GN5_AT(AlarmLogEntry, eAlarmLogState, 72);
GN5_AT(AlarmLogEntry, alarmLogDateAndTime, 76);
// Reaches into the nested date: it starts at 76 and the year is its sixth 32-bit field, so 76 + 5
// * 4 = 96. A host `struct tm` of another size would fail the checks that follow.
GN5_AT(AlarmLogEntry, alarmLogDateAndTime.tm_year, 96);
GN5_AT(AlarmLogEntry, alarmLogText, 120);
GN5_AT(AlarmLogEntry, commonNeStatus, 156);
GN5_AT(AlarmLogEntry, longAlarmLogPosixTime, 160);

// 8 bytes of header, 100 entries of 164 bytes and 4 closing bytes make 16412.
static_assert(sizeof(AlarmLog) == 16412);
GN5_AT(AlarmLog, usNextAlarmLogRow, 2);
GN5_AT(AlarmLog, usNextAvailableIndex, 4);
GN5_AT(AlarmLog, alarmLogEntry, 8);
GN5_AT(AlarmLog, usLastAlarmLogIndex, 16408);

static_assert(sizeof(DNP3SystemDefination) == 408);
GN5_AT(DNP3SystemDefination, usEnabled, 4);
GN5_AT(DNP3SystemDefination, usOutstationTcpPort, 6);
GN5_AT(DNP3SystemDefination, usOutstationAddress, 8);
GN5_AT(DNP3SystemDefination, usOutstationUdpPort, 10);
GN5_AT(DNP3SystemDefination, cDNP3Spare, 12);
GN5_AT(DNP3SystemDefination, iSpare, 364);
GN5_AT(DNP3SystemDefination, usDnp3UpdateRequired, 404);

static_assert(sizeof(DNP3MasterRecord) == 280);
static_assert(sizeof(DNP3MasterRecord[kDNP3Masters]) == 1120);
GN5_AT(DNP3MasterRecord, cMasterIp, 4);
GN5_AT(DNP3MasterRecord, usMasterUdpPort, 28);
GN5_AT(DNP3MasterRecord, usMasterAddress, 30);
GN5_AT(DNP3MasterRecord, usVerifyUdpIp, 32);
GN5_AT(DNP3MasterRecord, usGetPortFromMsg, 34);
GN5_AT(DNP3MasterRecord, usGroup60IncludesGroup20, 36);
GN5_AT(DNP3MasterRecord, usSpare, 38);
GN5_AT(DNP3MasterRecord, uiMaxAppTxFragmentSize, 40);
GN5_AT(DNP3MasterRecord, usGroup60IncludesGroup110, 44);
GN5_AT(DNP3MasterRecord, usInterMessageDelay, 46);
GN5_AT(DNP3MasterRecord, cDnp3NvSpare, 48);
GN5_AT(DNP3MasterRecord, iSpare, 272);
GN5_AT(DNP3MasterRecord, usDnp3UpdateRequired, 276);
GN5_AT(DNP3MasterRecord, ucRestartRequired, 278);
GN5_AT(DNP3MasterRecord, ucTimeRequired, 279);

static_assert(sizeof(EventQueueEntry) == 36);
GN5_AT(EventQueueEntry, ucEventGroup, 4);
GN5_AT(EventQueueEntry, clEventClass, 8);
GN5_AT(EventQueueEntry, ucEventType, 12);
GN5_AT(EventQueueEntry, usEventObjectNum, 14);
GN5_AT(EventQueueEntry, usEventUnit, 16);
GN5_AT(EventQueueEntry, usEventString, 18);
GN5_AT(EventQueueEntry, usEventVirtualString, 20);
GN5_AT(EventQueueEntry, usEventEntityId, 22);
GN5_AT(EventQueueEntry, usEventJar, 24);
GN5_AT(EventQueueEntry, ucEventSentTo, 26);
GN5_AT(EventQueueEntry, ucEventConfirmedBy, 27);
GN5_AT(EventQueueEntry, uiEventTime, 28);
GN5_AT(EventQueueEntry, asEventState, 32);

// 24 + 200 * 36 = 7224, so a change of the queue length or of the entry size shows up here.
static_assert(sizeof(DNP3EventQueue) == 7224);
GN5_AT(DNP3EventQueue, usEventsQueued, 4);
GN5_AT(DNP3EventQueue, usEventsLost, 6);
GN5_AT(DNP3EventQueue, clClass, 8);
GN5_AT(DNP3EventQueue, usInput, 12);
GN5_AT(DNP3EventQueue, usOutput, 14);
GN5_AT(DNP3EventQueue, usSend, 16);
GN5_AT(DNP3EventQueue, usEventsToSend, 18);
GN5_AT(DNP3EventQueue, usEventsToAck, 20);
GN5_AT(DNP3EventQueue, usQueueLocked, 22);
GN5_AT(DNP3EventQueue, eqeEntry, 24);

static_assert(sizeof(ClassTable) == 16);
GN5_AT(ClassTable, objectClass, 4);
GN5_AT(ClassTable, objectClassStatus, 8);
GN5_AT(ClassTable, objectClassAlarm, 12);

// The marker takes 4 bytes and the twelve tables hold 300 entries of 16 bytes, 4804 in all.
static_assert(sizeof(DNP3Classes) == 4804);
GN5_AT(DNP3Classes, clSiteGroup1, 4);
GN5_AT(DNP3Classes, clStringGroup1, 164);
GN5_AT(DNP3Classes, clJarGroup1, 1124);
GN5_AT(DNP3Classes, clSiteGroup20, 1924);
GN5_AT(DNP3Classes, clStringGroup20, 2084);
GN5_AT(DNP3Classes, clJarGroup20, 2244);
GN5_AT(DNP3Classes, clSiteGroup30, 2404);
GN5_AT(DNP3Classes, clStringGroup30, 2564);
GN5_AT(DNP3Classes, clJarGroup30, 3524);
GN5_AT(DNP3Classes, clSiteGroup110, 4324);
GN5_AT(DNP3Classes, clStringGroup110, 4484);
GN5_AT(DNP3Classes, clJarGroup110, 4644);

// The jar map ends at 390 + 100 * 2 = 590, and two pad bytes round the record up to the 4-byte
// alignment its 32-bit fields need.
static_assert(sizeof(IndexSpec) == 592);
GN5_AT(IndexSpec, uiHighestDnpIndex, 4);
GN5_AT(IndexSpec, uiStringStartingIndex, 8);
GN5_AT(IndexSpec, usDNP3ObjectsPerSite, 164);
GN5_AT(IndexSpec, usDNP3ObjectsPerString, 166);
GN5_AT(IndexSpec, usDNP3ObjectsPerJar, 168);
GN5_AT(IndexSpec, usDNP3IndexToSiteIndex, 170);
GN5_AT(IndexSpec, usDNP3IndexToStringIndex, 190);
GN5_AT(IndexSpec, usDNP3IndexToJarIndex, 390);

static_assert(sizeof(UploadContext) == 192);
GN5_AT(UploadContext, eControl, 4);
GN5_AT(UploadContext, eAddressMode, 8);
GN5_AT(UploadContext, eProgress, 12);
GN5_AT(UploadContext, eTarget, 16);
GN5_AT(UploadContext, ePort, 20);
GN5_AT(UploadContext, eFileStatus, 24);
GN5_AT(UploadContext, eStatus, 28);
GN5_AT(UploadContext, cFileName, 32);
GN5_AT(UploadContext, usSensor, 112);
GN5_AT(UploadContext, usString, 114);
GN5_AT(UploadContext, usHwVersion, 116);
GN5_AT(UploadContext, usFwVersion, 118);
GN5_AT(UploadContext, usUploadRecordNumber, 120);
GN5_AT(UploadContext, usTotalUploadRecords, 122);
GN5_AT(UploadContext, cTargetAddress, 124);
GN5_AT(UploadContext, cTargetDeviceType, 125);
GN5_AT(UploadContext, cSendReset, 126);
GN5_AT(UploadContext, cPicType, 127);
GN5_AT(UploadContext, cBootloaderVersion, 128);
GN5_AT(UploadContext, cBreakAttempts, 129);
GN5_AT(UploadContext, cC1Attempts, 130);
GN5_AT(UploadContext, cMsgAddress, 131);
GN5_AT(UploadContext, cMsgType, 132);
GN5_AT(UploadContext, cMsgHwVersion, 133);
GN5_AT(UploadContext, cMsgFwVersion, 134);
GN5_AT(UploadContext, cX, 135);
GN5_AT(UploadContext, cY, 136);
GN5_AT(UploadContext, cZ, 137);
GN5_AT(UploadContext, spare, 140);

static_assert(sizeof(ModBusSystemDefinations) == 444);
GN5_AT(ModBusSystemDefinations, usEnabled, 4);
GN5_AT(ModBusSystemDefinations, usInboundTcpPort, 6);
GN5_AT(ModBusSystemDefinations, usOutstationAddress, 8);
GN5_AT(ModBusSystemDefinations, usOutstationUdpPort, 10);
GN5_AT(ModBusSystemDefinations, iDNP3Spare, 12);
GN5_AT(ModBusSystemDefinations, iSpare, 400);
GN5_AT(ModBusSystemDefinations, usModBusUpdateRequired, 440);

#undef GN5_AT

// Segments are shared byte for byte between processes and files.
static_assert(std::is_trivially_copyable_v<AlarmLog> && std::is_standard_layout_v<AlarmLog>);
// Both properties must hold for the members too, so this also covers EventQueueEntry; a virtual
// method, a std::string or a copy constructor of its own in either type would fail the build.
static_assert(std::is_trivially_copyable_v<DNP3EventQueue> && std::is_standard_layout_v<DNP3EventQueue>);
static_assert(std::is_trivially_copyable_v<DNP3Classes> && std::is_standard_layout_v<DNP3Classes>);
static_assert(std::is_trivially_copyable_v<UploadContext> && std::is_standard_layout_v<UploadContext>);
