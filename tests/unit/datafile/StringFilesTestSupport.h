// Fixture and helpers of the tests of the miscellaneous, string and
// virtual-string data files.
#pragma once
#include <fcntl.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "ConsoleCapture.h"
#include "DataFileObjects.h"
#include "DevicePath.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "StringFiles.h"
#include "StringObjects.h"
#include "TemporaryRoot.h"
#include "VirtualStrings.h"

namespace stringfiles_test {

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The copy is the object's raw memory, padding included, so two records compare equal only if
// their padding matches too. A shorter length takes just the leading bytes; it must not exceed
// sizeof(Record).
template <typename Record>
std::vector<uint8_t> BytesOf(const Record& record, size_t length = sizeof(Record)) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(p, p + length);
}

// A file that can't be opened gives the same empty vector as a file of zero length; use Exists to
// tell them apart.
inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  // An int, not a char, so that a data byte of 0xFF stays distinct from EOF and does not end the
  // loop early.
  int c;
  while ((c = fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  fclose(f);
  return bytes;
}

// Replaces the whole content of an existing file. A failed ASSERT leaves only this helper, so the
// calling test runs on unless it checks for fatal failures.
inline void PutFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  fclose(f);
}

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Receives until ReceiveLogMessage returns a negative value. The msgget flags of 0 open an
// existing queue without creating one, so a key with no queue yields an empty list.
inline std::vector<std::string> QueueLines(int key) {
  std::vector<std::string> lines;
  int id = msgget(key, 0);
  EventMsg msg;
  while (id >= 0 && ReceiveLogMessage(id, &msg) >= 0) lines.push_back(msg.msgText);
  return lines;
}

// An alarm property as the reference files have it: nominal, nothing pending.
inline void SetAnalog(AnalogProperties& a, int32_t valueOffset, refKey ref, uint32_t enable,
                      std::array<int16_t, 5> limits, const char* trapText) {
  const uint16_t indexRow = a.usAnalogIndexRow;  // the creator's, not stored
  a = AnalogProperties{};
  a.valueOffset = valueOffset;
  a.enumPropertiesStorage = ObjectStorage::nonVolatileStorage;
  a.eSupported = Support::supported;
  a.eRef = ref;
  a.enumAnalogAlarmEnable = static_cast<AnalogEnable>(enable);
  // The limits come in the order LOLO, LO, HI, HIHI, deadband.
  a.intLOLO = limits[0];
  a.intLO = limits[1];
  a.intHI = limits[2];
  a.intHIHI = limits[3];
  a.intDeadband = limits[4];
  // A text as long as the field fills it with no terminating zero, unlike in SetDiscrete, which
  // leaves the last byte alone.
  memcpy(a.strTrapText, trapText, std::min(strlen(trapText), sizeof a.strTrapText));
  a.enumCurrentAlarmState = cas::casNominal;
  a.ePendingAlarmStatus = kPendingNone;
  a.usUpdateRequired = 2;  // stored as 0
  a.usInitialized = kAnalogPropertiesInitialized;
  a.usAnalogIndexRow = indexRow;
}

// Expects at most kMaxDiscreteValues enables, one per value. With two enables, rows 0 and 1 get
// the values 1 and 2 and are supported; all later rows get the end marker, disabled and
// unsupported.
inline void SetDiscrete(DiscreteProperties& d, int32_t valueOffset, refKey ref, const char* trapText,
                        std::initializer_list<uint32_t> enables, uint32_t delay) {
  const uint16_t indexRow = d.usDiscreteIndexRow;
  d = DiscreteProperties{};
  d.valueOffset = valueOffset;
  d.enumPropertiesStorage = ObjectStorage::nonVolatileStorage;
  d.eSupported = Support::supported;
  d.eRef = ref;
  memcpy(d.strTrapText, trapText, std::min(strlen(trapText), sizeof d.strTrapText - 1));
  d.charDiscreteValues = static_cast<uint8_t>(enables.size());
  for (int k = 0; k < kMaxDiscreteValues; ++k) {
    ValidDiscreteValues& v = d.dvValues[k];
    const bool used = k < static_cast<int>(enables.size());
    v.usDiscreteValue = used ? static_cast<uint16_t>(k + 1) : kDiscreteValueListEnd;
    // The test of used also keeps begin()[k] from reading past the end of the list.
    v.enumDiscreteAlarmEnable =
        used ? static_cast<DiscreteAlarmEnable>(enables.begin()[k]) : DiscreteAlarmEnable::discreteDisable;
    v.enumDiscreteAlarmState = DiscreteAlarmState::dasNominal;
    v.eDiscreteValueSupport = used ? Support::supported : Support::unsupported;
    v.ePendingAlarmStatus = kPendingNone;
  }
  d.enumDiscreteAlarmState = DiscreteAlarmState::dasNominal;
  d.uiAlarmDelayTime = delay;
  d.usUpdateRequired = 1;
  d.usInitialized = kDiscretePropertiesInitialized;
  d.usDiscreteIndexRow = indexRow;
}

// Returns the record in place, so writing to it changes the list's own memory. Nothing checks the
// cast: Record must be the entry's real type, as row advances by sizeof(Record).
template <typename Record>
Record& PropertyAt(const PropertyList& list, int entry, int row) {
  return static_cast<Record*>(list.entry[entry].propertyPointer)[row];
}

// One record of a file, in the order of its objects: what a reader may restore.
struct Watched {
  uint8_t* record;
  RecordKindId kind;
};

// A record's bytes, its update counter left out (readers set counters).
inline std::vector<uint8_t> WithoutCounter(const Watched& w) {
  const RecordKind& kind = GetRecordKind(w.kind);
  std::vector<uint8_t> bytes(w.record, w.record + kind.recordSize);
  // The counter takes two bytes: at offset 10, bytes 10 and 11 are cleared. Kinds without a
  // counter are compared whole.
  if (kind.counterOffset != kNoField) bytes[kind.counterOffset] = bytes[kind.counterOffset + 1] = 0;
  return bytes;
}

class StringFilesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temporaryRoot_.MakeDeviceRoot("gn5-stringfiles", {"/home/admin"});
    CheckDirectory();
    CreateAllSharedMemory();
    InitLogQueues("test");
    InitDataFileAccess(1);
  }
  void TearDown() override {
    // Drops any file I/O replacement a test has set, so it does not carry over into the next test.
    SetDataFileIo(nullptr);
    DetachAllSharedMemory(1);
    temporaryRoot_.Remove();
  }
  // A store as gn5main's start-up finds it: new segments, no objects.
  void FreshStore() {
    // Pointers and references into the old segments, such as those from PropertyAt or in a
    // Watched, must be fetched again afterwards. Files under root_ stay, so a test can save, call
    // this and load back.
    DetachAllSharedMemory(1);
    CreateAllSharedMemory();
    InitDataFileAccess(1);  // the lists hold this store's addresses
  }
  uint16_t AddControllerEntity() {
    const uint16_t key[3] = {1, 0, 0};
    return EntityAdd(ptrEntPhysicalTableIndex, key, RowStatus::active);
  }
  std::string Data(const std::string& name) { return DevicePath("/home/admin/data/" + name); }
  std::string Backup(const std::string& name) { return DevicePath("/home/admin/data/backup/" + name); }
  // Runs a reference writer into the data folder.
  void Golden(const char* script) {
    // The script gets goldenDir() as its only argument, not the folder Data() points into. The
    // shell splits the command at spaces, so neither path may contain any.
    std::string command =
        std::string("python3 ") + GN5_SOURCE_DIR + "/tests/data/golden/" + script + " " + goldenDir();
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string goldenDir() {
    std::string dir = root_ + "/golden";
    // The result is ignored because the folder already exists from the second call on.
    mkdir(dir.c_str(), 0777);
    return dir;
  }

  TemporaryRoot temporaryRoot_;
  // Empty until SetUp fills it, so goldenDir and Golden depend on SetUp having run.
  std::string root_;
};

}  // namespace stringfiles_test
