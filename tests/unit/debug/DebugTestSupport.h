// The debug console's tests: a store and a device root of their own, the
// log queues, the console captured, and the console's pauses recorded.
#pragma once
#include <gtest/gtest.h>
#include <sys/msg.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ConsoleCapture.h"
#include "DataFileObjects.h"
#include "DebugConsole.h"
#include "EntityTable.h"
#include "LogQueueLines.h"
#include "Logging.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "TemporaryRoot.h"

namespace debugtest {

// Gives each console test its own device root and shared store, and turns one key press into the
// text it prints. SetUp attaches the store before the log queues and data file access are set up,
// and TearDown undoes it. The pause hook is replaced by a recorder, so no test waits.
inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice
  // in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct RecordedPauses {
  static inline std::vector<uint32_t> pauses;
  static void Sleep(uint32_t ms) { pauses.push_back(ms); }
};

class DebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* inNamespaces = std::getenv("GN5_IN_NAMESPACES");
    // The skip leaves attached_ false, and TearDown, which still runs, then detaches nothing.
    if (inNamespaces == nullptr || std::string(inNamespaces) != "1")
      GTEST_SKIP() << "needs a private IPC namespace (run through platform/in-namespaces)";
    root_ = root.MakeDeviceRoot("gn5-debug", {"/home/admin/data"});
    CreateAllSharedMemory();
    InitLogQueues("test");
    Debug_Init();
    InitDataFileAccess(1);
    // The list is static and would otherwise still hold the previous test's pauses.
    RecordedPauses::pauses.clear();
    SetDebugSleeper(&RecordedPauses::Sleep);
    attached_ = true;
  }
  void TearDown() override {
    SetDebugSleeper(nullptr);
    if (attached_) DetachAllSharedMemory(1);
    attached_ = false;
    root.Remove();
  }
  // A store as gn5main's start-up finds it: new segments, no objects.
  void FreshStore() {
    // Row pointers taken before this call belong to the old segments and must be fetched again.
    DetachAllSharedMemory(1);
    CreateAllSharedMemory();
    InitDataFileAccess(1);
  }
  // What one key prints.
  static std::string Key(int key, KeyResult* result = nullptr) {
    CapturedConsole console;
    const KeyResult r = ProcessInput(key);
    // The result is optional; callers interested only in the text pass nothing.
    if (result != nullptr) *result = r;
    return console.output();
  }
  static uint16_t Find(IndexColumn* table, uint16_t first, uint16_t second = 0) {
    const uint16_t key[3] = {first, second, 0};
    return EntityFind(table, key);
  }

  TemporaryRoot root;
  std::string root_;
  bool attached_ = false;
};

}  // namespace debugtest
