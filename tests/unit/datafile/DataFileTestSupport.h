// Helpers shared by the data-file tests: object listing, text and alarm
// property fills, and the records the reference writers put in their files.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "BatteryObjects.h"
#include "CommonMemory.h"
#include "ConsoleCapture.h"
#include "DataFile.h"
#include "DataFileObjects.h"
#include "SharedSegments.h"

namespace datafile_test {

// Gives the data-file tests ways to build records, look into files and make I/O fail. The Set
// functions fill caller-owned records with known values, which BytesOf turns into raw bytes for
// comparison. ReadBytes and WriteBytes move whole files, and ObjectsOf lists the objects in such
// bytes as entries of this struct. kFaultyIo goes to SetDataFileIo, and Fault::step then chooses
// which of its calls fails.
struct ObjectSeen {
  FileObjectType type;
  uint32_t id;
  uint32_t length;
  std::string name;
};

// The objects of a file, walked by their lengths.
inline std::vector<ObjectSeen> ObjectsOf(const std::vector<uint8_t>& bytes, DataFileHeader* header = nullptr) {
  std::vector<ObjectSeen> seen;
  DataFileCursor cursor(bytes);
  DataFileHeader h;
  // An unreadable header gives an empty list and leaves the caller's header untouched.
  if (cursor.ReadHeader(&h, 0) != 0) return seen;
  if (header) *header = h;
  ObjectHeader object;
  while (cursor.Remaining() > 0 && cursor.ReadObjectHeader(&object) == 0) {
    // Listed before its record is skipped, so an object whose record cannot be skipped still
    // appears, as the last entry.
    seen.push_back({object.objectType, object.objectId, object.objectLength, object.objectName});
    if (cursor.SkipRecord(object) != 0) break;
  }
  return seen;
}

// Cuts a text that is too long, leaving the field's last byte 0.
template <size_t N>
void SetText(char (&field)[N], const char* text) {
  // Zeroing the whole field first keeps bytes of an earlier, longer text from staying behind the
  // new one.
  memset(field, 0, N);
  // With N = 8, the nine characters of "admin-one" are cut to seven and byte 7 stays 0.
  memcpy(field, text, std::min(strlen(text), N - 1));
}
// The char overload cannot bind to a uint8_t array, so byte fields need their own.
template <size_t N>
void SetText(uint8_t (&field)[N], const char* text) {
  memset(field, 0, N);
  memcpy(field, text, std::min(strlen(text), N - 1));
}

// An analog property as the independent writers lay it out.
inline void SetAnalog(AnalogProperties* a, int valueOffset, refKey ref, std::initializer_list<int16_t> limits,
                      int16_t deadband, const char* trap) {
  // Clears exactly 80 bytes; if the record is longer, the caller must have set the rest.
  memset(reinterpret_cast<uint8_t*>(a), 0, 80);
  a->valueOffset = valueOffset;
  a->enumPropertiesStorage = ObjectStorage::nonVolatileStorage;
  a->eSupported = Support::supported;
  a->eRef = ref;
  a->enumAnalogAlarmEnable = AnalogEnable::enableAll;
  // The list must hold at least four values, in the order LOLO, LO, HI, HIHI, because they are
  // read without a look at its size.
  const int16_t* l = limits.begin();
  a->intLOLO = l[0];
  a->intLO = l[1];
  a->intHI = l[2];
  a->intHIHI = l[3];
  a->intDeadband = deadband;
  SetText(a->strTrapText, trap);
  a->enumCurrentAlarmState = cas::casNominal;
  a->ePendingAlarmStatus = kPendingNone;
  a->usUpdateRequired = 1;  // carried as 0
  a->usInitialized = kAnalogPropertiesInitialized;
}

// A discrete property with `values` values, the second one raising a major alarm.
inline void SetDiscrete(DiscreteProperties* d, int valueOffset, refKey ref, int values, const char* trap,
                        uint32_t delay) {
  // Clears exactly 228 bytes; anything the record holds beyond them keeps what the caller left
  // there.
  memset(reinterpret_cast<uint8_t*>(d), 0, 228);
  d->valueOffset = valueOffset;
  d->enumPropertiesStorage = ObjectStorage::nonVolatileStorage;
  d->eSupported = Support::supported;
  d->eRef = ref;
  SetText(d->strTrapText, trap);
  d->charDiscreteValues = static_cast<uint8_t>(values);
  // Every slot is filled, not just the valid ones. With values = 3, slots 0 to 2 hold 1, 2 and 3,
  // and the later slots hold the end marker and count as unsupported.
  for (int k = 0; k < kMaxDiscreteValues; ++k) {
    ValidDiscreteValues& v = d->dvValues[k];
    const bool valid = k < values;
    v.usDiscreteValue = valid ? static_cast<uint16_t>(k + 1) : kDiscreteValueListEnd;
    // The condition groups as (valid && k == 1), so with a single value no slot raises an alarm.
    v.enumDiscreteAlarmEnable = valid && k == 1 ? DiscreteAlarmEnable::discreteEnableMajor
                                                : DiscreteAlarmEnable::discreteDisable;
    v.enumDiscreteAlarmState = DiscreteAlarmState::dasNominal;
    v.eDiscreteValueSupport = valid ? Support::supported : Support::unsupported;
    v.ePendingAlarmStatus = kPendingNone;
  }
  d->enumDiscreteAlarmState = DiscreteAlarmState::dasNominal;
  d->uiAlarmDelayTime = delay;
  d->usUpdateRequired = 2;  // carried as 0
  d->usInitialized = kDiscretePropertiesInitialized;
}

// The nonvolatile record the reference writers put in their files.
inline void SetGoldenNonvolatile(CommonNonvolatileMemory& nv) {
  // Resets the whole record, so fields not named below have their default values whatever the
  // caller passed in.
  nv = CommonNonvolatileMemory{};
  nv.initialized = kCommonNonvolatileMemoryMarker;
  strcpy(reinterpret_cast<char*>(nv.webPassword1), "admin-one");
  strcpy(reinterpret_cast<char*>(nv.webPassword2), "second pass");
  nv.gmtTimeOffset = -60;
  nv.jars23or24 = 24;
  nv.alarmDetectionControl = 2;
  nv.minimumAlarmTime = 5000;
  nv.conductanceCal2V = -3;
  nv.conductanceCal12V = 7;
  nv.maximumTemperatureMeasurementInterval = 3600000;
  nv.equalizerCooldownTime = 900000;
  nv.admittanceCooldownTime = 600000;
  nv.useMeasuredStringVoltage = 1;
  nv.ucDisableEthReset = 1;
  nv.timezoneOffset = -3600;
  nv.uiResetSource = 1;
  nv.uiWatchdogResetCount = 3;
  nv.uiProcessCrashes = 2;
  nv.ucModBusEnable = 2;
  nv.ucModBusUnitID = 5;
  nv.usModBusTcpPort = 502;
  // Needs an array of at least 85 entries. Being nonzero, it lets a comparison notice when this
  // part of the record is dropped or shifted.
  nv.spare[84] = 0x5EED;
}

// The stored fields of the reference writers' string record; the caller
// clears the record first, as much of it as its test needs.
inline void SetGoldenStringFields(VtlBatStringDefinations& s, uint16_t jars) {
  s.usVtlBatStringInitialized = kVtlBatStringMarker;
  s.usVtlBatStringJars = jars;
  s.vtlBatStringControl = 1;
  // strcpy writes the 16 characters and a 0 but leaves the bytes after them alone, so a byte
  // comparison depends on the caller having cleared the field.
  strcpy(s.vtlBatStringName, "Main Bank String");
  s.ucVtlBatStringCommunicationsOption = 1;
  s.ucVtlBatStringEqualizationControl = 2;
  s.ulVtlBatStringConnectionAdmittance = 100000;
  s.ucVtlBatStringPolarityControl = 1;
  s.usVtlBatStringDischargeEvents = 7;
  s.vtlBatStringPeriodicLoggingControl = 3;
  s.vtlBatStringDischargeLoggingControl = 2;
  s.usVtlBatStringDischargeThreshold = 520;
  s.usVtlBatStringDischargeTimeout = 120;
  strcpy(s.cVtlBatStringBatteryModel, "GNB-100");
  s.ubVtlBatStringBatteryWarrantyPeriod = 1;
  s.uiVtlBatStringBatteryInstallDate = 946702800;
  s.uiVtlBatStringBatteryManufactureDate = 946702800;
  s.ucVtlBatStringDiscovery = 1;
  s.ucVtlBatStringDischargeCurrentPolarity = 1;
  s.uiVtlBatStringDischargeSecondsTotal = 3600;
  s.ucVtlBatStringBatteryBank = 1;
  s.usVtlBatStringLastDischargeDuration = 60;
  s.uiVtlBatStringLastDischargeTime = 1700000000;
  strcpy(s.cVtlBatStringBatteryManuf, "Vendor");
  s.ucVtlBatStringAggregateBlockThreshold = 1;
  s.sVtlBatStringAggregateAdmittanceThreshold = -40;
  s.usVtlBatStringUpdateRequired = 2;
}

// An empty part is found in every text.
inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Asks only whether the path can be reached, not whether it can be read.
inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A file that cannot be opened gives an empty vector, just as an empty file does; use Exists to
// tell them apart.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, so the file is closed by the end of this statement and can be read
  // back at once. Earlier content is replaced.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Copies the bytes from `from` up to but not including `to`, padding included; 4 and 8 give four
// bytes. Needs from <= to <= sizeof(Record).
template <typename Record>
std::vector<uint8_t> BytesOf(const Record& record, size_t from = 0, size_t to = sizeof(Record)) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(p + from, p + to);
}

// Fails the chosen step of a commit (through SetDataFileIo).
struct Fault {
  // Takes "write", "fsync" or "rename"; null lets every step through. The value is shared by all
  // tests in the program and stays until it is set again.
  static inline const char* step = nullptr;
};
// The entries match the members of DataFileIo by position, so their order must follow that struct.
// Opening and closing always go to the system.
inline const DataFileIo kFaultyIo = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int fd, const void* buffer, size_t count) -> ssize_t {
      // Sets errno as the real call would, so that code reading it after the -1 sees a full disk.
      // Nothing reaches the file.
      if (Fault::step && !strcmp(Fault::step, "write")) { errno = ENOSPC; return -1; }
      return ::write(fd, buffer, count);
    },
    [](int fd) { if (Fault::step && !strcmp(Fault::step, "fsync")) { errno = EIO; return -1; } return ::fsync(fd); },
    ::close,
    [](const char* from, const char* to) {
      // Fails before either name is touched, so the source file remains and the target keeps its
      // old content.
      if (Fault::step && !strcmp(Fault::step, "rename")) { errno = EIO; return -1; }
      return ::rename(from, to);
    },
};

}  // namespace datafile_test
