// A supervisor test: its own root with the module's XML record, the board
// model in-process, the store and log queues of a private IPC namespace, and
// clocks that never wait.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "BoardClock.h"
#include "BoardModel.h"
#include "BoardOutputs.h"
#include "CommonMemory.h"
#include "ConsoleCapture.h"
#include "HostActions.h"
#include "Logging.h"
#include "Rtc.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "Spi.h"
#include "Supervisor.h"
#include "TemporaryRoot.h"
#include "XmlConfig.h"

namespace supervisortest {

// Gives a test a device root of its own, a simulated board and static clock values that move only
// when code sleeps on them or a test changes them. SetUp installs all of this before any
// supervisor code runs. A test then either calls Start() or creates the store itself, changes
// fields through cvm() and its siblings, and drives the loop with Pass(). Results are read back
// from the log queues, the host journal, the captured console and the XML record. TearDown takes
// the board and clocks out again, because they are installed process-wide.
struct FakeClock {
  static inline uint32_t driverMs = 100000;
  static inline uint64_t sleptMs = 0;
  static inline int hour = 10;
  static inline uint32_t utc = 1'800'000'000;
  static uint32_t DriverRead() { return driverMs; }
  static void DriverSleep(uint32_t ms) { driverMs += ms; }
  static void Sleep(uint32_t ms) {
    sleptMs += ms;
    driverMs += ms;
  }
  static int Hour() { return hour; }
  static uint32_t Utc() { return utc; }
};

// Looks the queue up without creating it, so a queue that does not exist and an empty one both
// answer nullopt at once instead of blocking. Type 0 takes the oldest message whatever its type,
// and MSG_NOERROR cuts text beyond 512 bytes instead of failing.
inline std::optional<std::string> TakeQueueText(int key) {
  const int id = msgget(key, 0);
  if (id < 0) return std::nullopt;
  struct {
    long mtype;
    char mtext[512];
  } buffer{};
  if (msgrcv(id, &buffer, sizeof buffer.mtext, 0, IPC_NOWAIT | MSG_NOERROR) < 0) return std::nullopt;
  return std::string(buffer.mtext);
}

inline std::vector<std::string> DrainQueue(int key) {
  std::vector<std::string> texts;
  while (auto text = TakeQueueText(key)) texts.push_back(*text);
  return texts;
}

// Counts lines, not hits: a line that holds the part twice still adds one.
inline size_t CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.find(part) != std::string::npos;
  return n;
}

inline size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Resumes behind each hit, so overlapping hits are not counted: "aa" in "aaaa" gives 2. The part
  // must not be empty, since its length is what moves the search on.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class SupervisorTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* inNamespaces = std::getenv("GN5_IN_NAMESPACES");
    // The queues and shared memory are System V objects with fixed keys, so outside a private
    // namespace a test would share them with other processes. Skipping here leaves root_ empty,
    // which TearDown relies on.
    if (inNamespaces == nullptr || std::string(inNamespaces) != "1") {
      GTEST_SKIP() << "needs private namespaces (run through platform/in-namespaces)";
    }
    root_ = folder_.MakeDeviceRoot("gn5main", {"/home/admin/data/backup", "/home/admin/conf/backup",
                                                "/ltrx_user/pwxcr", "/etc", "/var/log", "/var/run", "/home/admin/bin"});
    ASSERT_FALSE(root_.empty());
    std::filesystem::copy_file(std::string(GN5_SOURCE_DIR) + "/tests/data/pwse1000-synthetic.xcr",
                               Path(kXmlRecordPath));

    // The clock values are static and would otherwise carry over from the preceding test in the
    // same process.
    FakeClock::driverMs = 100000;
    FakeClock::sleptMs = 0;
    FakeClock::hour = 10;
    FakeClock::utc = 1'800'000'000;
    SetBoardClock(&FakeClock::DriverRead);
    SetBoardSleeper(&FakeClock::DriverSleep);
    const SupervisorClock clock{&FakeClock::Sleep, &FakeClock::Hour, &FakeClock::Utc};
    SetSupervisorClock(&clock);
    ResetTwiProgramState();
    ResetSpiProgramState();
    ResetOutputsProgramState();
    ResetMainProgramState();
    board_ = std::make_unique<gn5sim::ScopedBoard>(&time_);
    board_->SetTracing(false);
  }

  void TearDown() override {
    // An empty root means SetUp stopped before it installed anything, so there is nothing to undo.
    if (root_.empty()) return;
    signal(SIGSEGV, SIG_DFL);
    board_.reset();
    SetBoardClock(nullptr);
    SetBoardSleeper(nullptr);
    SetSupervisorClock(nullptr);
    HostClearInjections();
    DetachAllSharedMemory(1);
    folder_.Remove();
  }

  // The start-up of gn5main up to its first pass, with the queues drained.
  void Start() {
    StartConsoleCapture();
    const int status = MainStartup();
    startOutput_ = EndConsoleCapture();
    // A failed ASSERT leaves only Start(), not the test that called it.
    ASSERT_EQ(status, 0) << startOutput_;
    ASSERT_NE(ptrCommonVolatileMemory, nullptr);
    DrainQueue(kErrorQueueKey);
    DrainQueue(kDebugQueueKey);
  }

  // The markers of the other programs that make the store count as complete.
  void MarkStoreComplete() {
    cvm().usStringsInitialized = kStringsInitialized;
    cvm().usRemInitialized = kRemInitialized;
    cvm().usQuorvelInitialized = kQuorvelInitialized;
  }

  // One pass; answers what it printed.
  std::string Pass() {
    StartConsoleCapture();
    MainLoopPass();
    return EndConsoleCapture();
  }

  // Plain concatenation, so the device path has to begin with a slash.
  std::string Path(const char* devicePath) const { return root_ + devicePath; }

  std::vector<std::string> Journal() const {
    std::vector<std::string> lines;
    std::ifstream file(HostJournalPath());
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  // The item of the module's record as the controller would boot with it,
  // after the module applied its import file.
  std::string RecordItem(const char* xpath) {
    HostApplyXmlImport();
    ConfigParamList* list = new ConfigParamList;
    const std::string record = Path(kXmlRecordPath);
    InitXmlFile(list, record.c_str(), "", "");
    // The two placeholder texts tell a record that could not be read from an item that is not in
    // it; either one fails a comparison with a real value.
    std::string value = "<unreadable>";
    if (ReadXmlFile(list) == 0) {
      InitXmlValue(list, 1, xpath);
      value = GetXmlValue(list, 1) == 0 ? list->param[1].oldValue[0].stringValue : "<missing>";
    }
    CloseXmlFile(list);
    delete list;
    return value;
  }

  // These return the live shared objects, so a write is what the supervisor sees next. They may be
  // used only once Start() or CreateAllSharedMemory() has set the pointers.
  CommonVolatileMemory& cvm() { return *ptrCommonVolatileMemory; }
  CommonNonvolatileMemory& cnvm() { return *ptrCommonNonvolatileMemory; }
  VtlBatAgentDefinations& site() { return *ptrVtlBatAgentObjects; }
  gn5sim::BoardModel& board() { return *board_; }

  // Declared ahead of board_, which holds its address, so that it is destroyed after the board.
  gn5sim::ManualTimeSource time_;
  std::unique_ptr<gn5sim::ScopedBoard> board_;
  TemporaryRoot folder_;
  std::string root_;
  std::string startOutput_;
};

}  // namespace supervisortest
