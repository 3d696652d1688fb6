// gn5log under test: a store, a root with a drive image mounted at
// /ltrx_user/sda1 (through FUSE, in the test's own mount namespace), an
// injected clock, a scripted console, and the independent CSV checker run
// over every log the test leaves on its drives.
#pragma once
#include <sys/msg.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CommonMemory.h"
#include "Console.h"
#include "DevicePath.h"
#include "FlashDrive.h"
#include "LogClock.h"
#include "LogFileRecord.h"
#include "LogProgram.h"
#include "LogWriters.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "StoreFixture.h"
#include "IndexTable.h"
#include "StringObjects.h"
#include "TemporaryRoot.h"

// The clock the tests move: local wall time and the monotonic counters.
struct FakeLogClock {
  // The state is static so that plain functions can serve as the clock. It outlives a test, which
  // is why SetUp sets all three again.
  static inline struct tm now {};
  static inline uint32_t ms = 0;
  static inline uint32_t slept = 0;
  static void LocalNow(struct tm* local) { *local = now; }
  static uint32_t Ms() { return ms; }
  static uint32_t Sec() { return ms / 1000; }
  // Returns at once and adds up the pauses; ms does not move, so a test has to advance it itself.
  static void Sleep(uint32_t pause) { slept += pause; }
  // 14 March 2024 at hh:mm:ss.
  static void Set(int hour, int minute, int second, int day = 14) {
    // Clears the fields not set below; the weekday and day of the year stay 0 and are not worked
    // out from the date.
    now = {};
    // Years count from 1900 and months from 0, so 2 is March.
    now.tm_year = 2024 - 1900;
    now.tm_mon = 2;
    now.tm_mday = day;
    now.tm_hour = hour;
    now.tm_min = minute;
    now.tm_sec = second;
  }
};

constexpr uint8_t kTestMac[6] = {0x00, 0x20, 0x4A, 0x12, 0xAB, 0x0C};
// The folder name is MA followed by the last three bytes of kTestMac in hex: 12, AB, 0C. The two
// constants have to change together.
constexpr const char* kControllerFolder = "/ltrx_user/sda1/MA12AB0C";

inline std::string ReadFile(const std::string& path) {
  // A missing file reads as an empty string, just like an empty one; use PathExists to tell them
  // apart.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\r\n", start);
    // A tail without CR LF still counts as a line, while a final CR LF adds no empty one. A lone
    // line feed does not split a line.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The comma-separated fields of a line (no quoting in these logs).
inline std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
    fields.push_back(line.substr(start, comma - start));
  // What follows the last comma is a field too, even when empty: "a,,b" gives three fields and an
  // empty line gives one.
  fields.push_back(line.substr(start));
  return fields;
}

inline bool PathExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Builds the whole surroundings of a test in SetUp and takes them down in reverse need: logs are
// checked while the drives are still mounted, drives are pulled before the root is removed. Base
// lets a test class bring its own gtest base, such as a parameterized one.
template <typename Base = ::testing::Test>
class LogFixture : public StoreFixture<Base> {
 protected:
  void SetUp() override {
    StoreFixture<Base>::SetUp();
    if (this->IsSkipped()) return;
    root_ = folder_.MakeDeviceRoot("gn5-log", {"/images"});
    // A failure here leaves root_ empty, and TearDown then skips everything that depends on the
    // root.
    ASSERT_FALSE(root_.empty());
    previousConsole_ = SetConsole(&console_);
    InitLogQueues("test");
    CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
    std::memcpy(cvm->mac, kTestMac, sizeof kTestMac);
    site().vtlBatEventLoggingControl = 2;
    site().ucVtlBatEnableVirtualStrings = 1;
    // Tests that expect 09:05:07 in a line rely on this time.
    FakeLogClock::Set(9, 5, 7);
    // 1000 seconds, which is on a ten-second tick; tests that must avoid the tick move to 1001000.
    FakeLogClock::ms = 1000000;
    FakeLogClock::slept = 0;
    const LogClock clock = ClockOf<FakeLogClock>();
    SetLogClock(&clock);
    // Descriptors, drive state and schedule belong to the process and would otherwise carry over
    // from the test before.
    ResetLogDescriptors();
    ResetDriveState();
    ResetSchedule();
    SetArchiveSizeLimit(0);
  }

  void TearDown() override {
    if (!root_.empty()) {
      // Has to come before the drives are pulled, since it reads the logs through their mount
      // points.
      CheckEveryLog();
      for (const std::string& point : mounted_) gn5sim::PullFlashDrive(point.c_str(), false, nullptr);
      // Detached lazily and with the result ignored, as not every test has something mounted
      // there.
      umount2((root_ + "/home/admin/logfiles").c_str(), MNT_DETACH);
      ResetLogDescriptors();
      SetLogClock(nullptr);
      SetConsole(previousConsole_);
      folder_.Remove();
    }
    StoreFixture<Base>::TearDown();
  }

  // Both accessors return references, so a test's assignments go straight into the store and the
  // shared memory.
  VtlBatAgentDefinations& site() { return *ptrVtlBatAgentObjects; }
  CommonVolatileMemory& cvm() { return *ptrCommonVolatileMemory; }

  // An image of sizeKiB at /ltrx_user/sd<letter>1 (leaveFreeKiB > 0:
  // nearly full).
  void AttachDrive(char letter = 'a', uint32_t sizeKiB = 4096, uint32_t leaveFreeKiB = 0) {
    const std::string point = std::string("/ltrx_user/sd") + letter + "1";
    const std::string image = root_ + "/images/sd" + letter + ".img";
    std::string error;
    ASSERT_EQ(gn5sim::MakeFlashDriveImage(image, sizeKiB, &error), 0) << error;
    ASSERT_EQ(gn5sim::AttachFlashDrive(image, point.c_str(), &error), 0) << error;
    // Reached only when the attach succeeded, because a failed ASSERT returns from the helper; the
    // list therefore holds just what TearDown has to pull.
    mounted_.push_back(point);
    if (leaveFreeKiB > 0) {
      ASSERT_EQ(gn5sim::FillFlashDrive(point.c_str(), leaveFreeKiB, &error), 0) << error;
    }
  }
  void AttachForeign(char letter) {
    const std::string point = std::string("/ltrx_user/sd") + letter + "1";
    std::string error;
    ASSERT_EQ(gn5sim::AttachForeignDrive(point.c_str(), &error), 0) << error;
    // A foreign drive is listed too, so the checker also runs over it.
    mounted_.push_back(point);
  }
  void PullDrive(char letter = 'a', bool removeFolder = false) {
    const std::string point = std::string("/ltrx_user/sd") + letter + "1";
    std::string error;
    ASSERT_EQ(gn5sim::PullFlashDrive(point.c_str(), removeFolder, &error), 0) << error;
    // Off the list, the drive is neither checked nor pulled again in TearDown.
    std::erase(mounted_, point);
  }

  // The device path's file under the root.
  std::string Local(const std::string& devicePath) const { return root_ + devicePath; }
  std::string LogText(const char* name) const { return ReadFile(Local(std::string(kControllerFolder) + "/" + name)); }
  std::vector<std::string> LogLines(const char* name) const { return Lines(LogText(name)); }

  // String n with `jars` jars, named, with readings: jar j at 12000 + j mV,
  // admittance 1000 + j, temperature 20 + j.
  VtlBatStringDefinations& MakeString(uint16_t n, uint16_t jars, const char* name = nullptr) {
    const uint16_t row = CreateBatteryString(n, jars, 12);
    EXPECT_NE(row, kNoRow);
    VtlBatStringDefinations& record = ptrVtlBatStringObjects[row];
    record.usVtlBatStringJars = jars;
    // Without a name the record keeps the one it was created with.
    if (name != nullptr) std::snprintf(record.vtlBatStringName, sizeof record.vtlBatStringName, "%s", name);
    // The raw units differ by field: 543 is logged as 54.3 V, the float current 125 as 0.125 A and
    // the ripple current 4 as 0.4 A.
    record.usVtlBatStringVoltage = 543;
    record.usVtlBatStringDischargeStatus = 1;
    record.sVtlBatStringFloatCurrent = 125;
    record.sVtlBatStringDischargeCurrent = 0;
    record.usVtlBatStringRippleCurrent = 4;
    record.usVtlBatStringJarVoltageDeltaHiRes = 31;
    record.usVtlBatStringSensorComStatus = 1;
    for (uint16_t jar = 1; jar <= jars; ++jar) {
      // The index key is string, jar and a third part that is 0 for these records; a jar with no
      // row is left out.
      const uint16_t key[3] = {n, jar, 0};
      const uint16_t jarRow = FindTheIndexRow(ptrVtlBatBatteryIndex, key);
      if (jarRow == kNoRow) continue;
      VtlBatJarDefinations& j = ptrVtlBatBatteryObjects[jarRow];
      j.usVtlBatJarVoltageHiRes = static_cast<uint16_t>(12000 + jar);
      j.usVtlBatJarCellAdmittance = static_cast<uint16_t>(1000 + jar);
      j.sVtlBatJarTemperature = static_cast<int16_t>(20 + jar);
    }
    return record;
  }

  static std::string TimeText(int hour, int minute, int second) {
    char text[32];
    // The trailing comma is part of the text, as the log writers are handed the date and time
    // fields ready to be followed by the next one.
    std::snprintf(text, sizeof text, "03/14/2024,%02d:%02d:%02d,", hour, minute, second);
    return text;
  }

  // The debug queue's lines, taken off the queue.
  std::vector<std::string> DebugQueue() {
    std::vector<std::string> lines;
    // Without IPC_CREAT a missing queue is not made but gives -1, and the result is an empty list.
    // Messages are consumed, so a second call returns only what was posted since.
    const int id = msgget(kDebugQueueKey, 0);
    EventMsg message;
    while (id >= 0 && ReceiveLogMessage(id, &message) >= 0) lines.push_back(message.msgText);
    return lines;
  }

  // The independent checker over every log of the mounted drives.
  void CheckEveryLog() {
    for (const std::string& point : mounted_) {
      const std::string folder = Local(point);
      // The checker's output and errors go to a file under the root, so that a failure can show
      // them in the test's message.
      const std::string command = "python3 " GN5_SOURCE_DIR "/tests/support/check_gn5_logs.py '" + folder +
                                  "' > '" + root_ + "/checker.txt' 2>&1";
      // EXPECT rather than ASSERT, so one bad drive does not keep the others from being checked.
      EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(root_ + "/checker.txt");
    }
  }

  ScriptedConsole console_{""};
  Console* previousConsole_ = nullptr;
  TemporaryRoot folder_;
  std::string root_;
  // Device paths without the root, in the order attached.
  std::vector<std::string> mounted_;
};

using LogTest = LogFixture<>;
