// The DNP3 settings file: one system object and four master objects, each the
// saved prefix of its shared record.
#include "Dnp3SettingsFile.h"

#include <cstring>
#include <vector>

#include "Console.h"
#include "DataFile.h"
#include "DataFileObjects.h"
#include "DevicePath.h"
#include "FlashBackup.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "UpdateCounter.h"

// The fixed file length is made of one file header, then an object header and saved prefix for the
// system, then the same pair for each master. Changing a prefix length or the number of masters
// stops the build here until kDnp3SettingsFileLength is changed with it.
static_assert(sizeof(DataFileHeader) + sizeof(ObjectHeader) + kDnp3SystemSavedLength +
                  kDNP3Masters * (sizeof(ObjectHeader) + kDnp3MasterSavedLength) ==
              kDnp3SettingsFileLength);
// The writer takes this many bytes from the start of the shared record, so a longer prefix would
// run past the record's end.
static_assert(kDnp3SystemSavedLength <= sizeof(DNP3SystemDefination));
static_assert(kDnp3MasterSavedLength <= sizeof(DNP3MasterRecord));
// The update counters and start-up flags lie beyond the saved prefixes.
static_assert(offsetof(DNP3SystemDefination, usDnp3UpdateRequired) >= kDnp3SystemSavedLength);
static_assert(offsetof(DNP3MasterRecord, usDnp3UpdateRequired) >= kDnp3MasterSavedLength);

std::string Dnp3SettingsFilePath() {
  return DevicePath(std::string(kDnp3Directory) + "/" + kDnp3SettingsFileName);
}

// ReadTheMapFile comes through here with each spelling it tries, so the map is looked for in the
// directory of the settings file.
std::string Dnp3MapFilePath(const char* name) { return DevicePath(std::string(kDnp3Directory) + "/" + name); }

// Fills in defaults when the marker is missing; a record that carries the marker keeps its port,
// address and enable setting.
void InitSystemObjects() {
  DNP3SystemDefination* system = ptrDNP3SystemObjects;
  if (system == nullptr) return;
  if (system->iInitialized != kDNP3SystemDefinationMarker) {
    system->usEnabled = kDnp3Enabled;
    system->usOutstationTcpPort = kDnp3DefaultTcpPort;
    system->usOutstationAddress = kDnp3DefaultOutstationAddress;
    // Defaults count as an unsaved change.
    RaiseUpdateCounter(system->usDnp3UpdateRequired);
    // Set after the fields, so a run cut off before this line fills in the defaults again.
    system->iInitialized = kDNP3SystemDefinationMarker;
  }
  // Outside the marker test: the UDP port returns to the default on each call, whatever the record
  // held.
  system->usOutstationUdpPort = kDnp3DefaultTcpPort;
}

void InitMasterRecord(int master) {
  if (ptrDNP3MasterRecords == nullptr || master < 0 || master >= kDNP3Masters) return;
  DNP3MasterRecord* m = &ptrDNP3MasterRecords[master];
  if (m->iInitialized != kDNP3MasterRecordMarker) {
    m->uiMaxAppTxFragmentSize = kDnp3DefaultFragmentSize;
    // Clears the whole field first, so no bytes of a longer, earlier address remain behind the new
    // text's terminator.
    std::memset(m->cMasterIp, 0, sizeof m->cMasterIp);
    std::strcpy(m->cMasterIp, kDnp3AnyMaster);
    m->usMasterAddress = 0;
    m->usInterMessageDelay = 0;
    m->usGroup60IncludesGroup110 = 0;
    m->usGroup60IncludesGroup20 = 0;
    RaiseUpdateCounter(m->usDnp3UpdateRequired);
    m->iInitialized = kDNP3MasterRecordMarker;
  }
  // These five are set on each call, marked record or not, and so replace whatever the record
  // held.
  m->usMasterUdpPort = kDnp3DefaultTcpPort;
  m->usVerifyUdpIp = 1;
  m->usGetPortFromMsg = 1;
  m->ucRestartRequired = 1;
  m->ucTimeRequired = 1;
  // Catches a record that has its marker but a zero fragment size; the counter is raised so the
  // replacement counts as a change.
  if (m->uiMaxAppTxFragmentSize == 0) {
    m->uiMaxAppTxFragmentSize = kDnp3DefaultFragmentSize;
    RaiseUpdateCounter(m->usDnp3UpdateRequired);
  }
}

int WriteDNP3File() {
  DNP3SystemDefination* system = ptrDNP3SystemObjects;
  DNP3MasterRecord* masters = ptrDNP3MasterRecords;
  if (system == nullptr || masters == nullptr) return -1;
  DataFileWriter file;
  // The closing zeros are the analog and discrete property counts: a record here has no property
  // objects behind it.
  file.SetSegment(1, SegmentType::it_dnp3System, 1, 0, 0);
  file.SetSegment(2, SegmentType::it_dnp3Master, kDNP3Masters, 0, 0);
  file.ClaimCounter(&system->usDnp3UpdateRequired);
  file.AddObject(FileObjectType::fot_dnp3System, 1, 0, "DNP3 System Data", system, kDnp3SystemSavedLength);
  for (int m = 0; m < kDNP3Masters; ++m) {
    char name[32];
    std::snprintf(name, sizeof name, "DNP3 Master %d Data", m);
    file.ClaimCounter(&masters[m].usDnp3UpdateRequired);
    file.AddObject(FileObjectType::fot_dnp3Master, 1, static_cast<uint32_t>(m), name, &masters[m],
                   kDnp3MasterSavedLength);
  }
  const std::string path = Dnp3SettingsFilePath();
  if (file.CommitAndClearCounters(path.c_str(), kDnp3SettingsFileMode) != 0) {
    HandleError(-1, "DNP3 File Open", " ", "WriteDNP3File()");
    return -1;
  }
  return 0;
}

namespace {

// One object into the start of its record. 0 or -1.
int ReadObject(DataFileCursor* cursor, FileObjectType type, void* record, uint32_t capacity, const char* what,
               const char* operation) {
  ObjectHeader header{};
  if (cursor->Remaining() < sizeof header) {
    char op[48];
    std::snprintf(op, sizeof op, "Read %s Header", what);
    HandleError(-1, op, " ", "ReadDNP3File()");
    return -1;
  }
  if (cursor->ReadObjectHeader(&header) != 0) return -1;
  DisplayObjectHeader(&header);
  // The first test that matches names the fault, so an empty object of the wrong type is reported
  // as "Object length zero". The length is checked against the record before anything is copied.
  const char* fault = nullptr;
  if (header.objectLength == 0) fault = "Object length zero";
  else if (header.objectLength > capacity) fault = "Data too long";
  else if (header.objectType != type) fault = "Bad Object Type";
  if (fault != nullptr) {
    HandleError(-1, operation, fault, "ReadDNP3File()");
    return -1;
  }
  if (cursor->ReadRecord(header, record, capacity) != static_cast<long>(header.objectLength)) {
    char op[48];
    std::snprintf(op, sizeof op, "Read %s Data", what);
    HandleError(-1, op, " ", "ReadDNP3File()");
    return -1;
  }
  return 0;
}

}  // namespace

// Objects are put in place one by one: when master 2 is broken, the system and masters 0 and 1
// already hold the file's values and the answer is -1.
int ReadDNP3File() {
  DNP3SystemDefination* system = ptrDNP3SystemObjects;
  DNP3MasterRecord* masters = ptrDNP3MasterRecords;
  if (system == nullptr || masters == nullptr) return -1;
  std::vector<uint8_t> bytes;
  if (ReadWholeFile(Dnp3SettingsFilePath().c_str(), &bytes, 1) != 0) return -1;
  DataFileCursor cursor(bytes);
  DataFileHeader header{};
  if (cursor.Remaining() < sizeof header) {
    HandleError(-1, "DNP3 File Header Read", " ", "ReadDNP3File()");
    return -1;
  }
  if (cursor.ReadHeader(&header, 0x3) != 0) return -1;
  DisplayFileHeader(&header);
  // Copied to a scratch record first: a short object leaves the record whole.
  DNP3SystemDefination systemCopy = *system;
  if (ReadObject(&cursor, FileObjectType::fot_dnp3System, &systemCopy, sizeof systemCopy, "DNP3 System",
                 "DNP3 System Data Header") != 0)
    return -1;
  *system = systemCopy;
  // With four masters, a file that lists six has its first four read, and one that lists two
  // leaves masters 2 and 3 as they are.
  const int count = header.segmentTwo.segmentObjects < kDNP3Masters ? header.segmentTwo.segmentObjects : kDNP3Masters;
  for (int m = 0; m < count; ++m) {
    DNP3MasterRecord masterCopy = masters[m];
    if (ReadObject(&cursor, FileObjectType::fot_dnp3Master, &masterCopy, sizeof masterCopy, "DNP3 Master",
                   "DNP3 Master Data Header") != 0)
      return -1;
    // Position in the file picks the record; the object's id is not compared.
    masters[m] = masterCopy;
  }
  return 0;
}
