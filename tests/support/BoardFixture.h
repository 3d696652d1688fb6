// A board test: the board model linked in-process with a manual clock, the
// object store and the log queues of a private IPC namespace, a root
// directory of its own, and the drivers' clock replaced by a manual one.
#pragma once
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BoardClock.h"
#include "BoardModel.h"
#include "BoardOutputs.h"
#include "CommonMemory.h"
#include "Logging.h"
#include "Rtc.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "Spi.h"
#include "TemporaryRoot.h"

namespace boardtest {

// The drivers' milliseconds: still unless a test advances them or asks
// every reading to advance by one (so that a wait that never ends runs out).
struct DriverClock {
  static inline uint32_t now = 100000;
  static inline bool tickPerReading = false;
  static inline uint32_t slept = 0;
  static uint32_t Read() { return tickPerReading ? now++ : now; }
  static void Sleep(uint32_t ms) {
    now += ms;
    slept += ms;
  }
};

inline std::optional<std::string> TakeQueueText(int key) {
  const int id = msgget(key, 0);
  if (id < 0) return std::nullopt;
  struct {
    long mtype;
    char mtext[512];
  } buffer{};
  if (msgrcv(id, &buffer, sizeof buffer.mtext, 0, IPC_NOWAIT) < 0) return std::nullopt;
  return std::string(buffer.mtext);
}

inline std::vector<std::string> DrainQueue(int key) {
  std::vector<std::string> texts;
  while (auto text = TakeQueueText(key)) texts.push_back(*text);
  return texts;
}

class BoardTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* inNamespaces = std::getenv("GN5_IN_NAMESPACES");
    if (inNamespaces == nullptr || std::string(inNamespaces) != "1") {
      GTEST_SKIP() << "needs a private IPC namespace (run through platform/in-namespaces)";
    }
    root_ = folder_.MakeDeviceRoot("gn5board");
    ASSERT_FALSE(root_.empty());
    CreateAllSharedMemory();
    ASSERT_NE(ptrCommonVolatileMemory, nullptr);
    InitLogQueues("boardtest");
    DriverClock::now = 100000;
    DriverClock::tickPerReading = false;
    DriverClock::slept = 0;
    SetBoardClock(&DriverClock::Read);
    SetBoardSleeper(&DriverClock::Sleep);
    ResetTwiProgramState();
    ResetSpiProgramState();
    ResetOutputsProgramState();
    board_ = std::make_unique<gn5sim::ScopedBoard>(&time_);
    DrainQueue(kErrorQueueKey);
    DrainQueue(kDebugQueueKey);
  }

  void TearDown() override {
    board_.reset();
    SetBoardClock(nullptr);
    SetBoardSleeper(nullptr);
    if (!root_.empty()) {
      DetachAllSharedMemory(1);
      folder_.Remove();
    }
  }

  gn5sim::BoardModel& board() { return *board_; }
  CommonVolatileMemory& cvm() { return *ptrCommonVolatileMemory; }

  // The accesses to one peripheral (or two) since the trace was cleared, as
  // "W TWI.CR 0x24" or "R TWI.SR" (read values are left out).
  std::vector<std::string> Accesses(uint32_t base, uint32_t size, uint32_t base2 = 0, uint32_t size2 = 0) const {
    std::vector<std::string> lines;
    for (const gn5sim::TraceEntry& e : board_->Trace()) {
      const bool first = e.address >= base && e.address - base < size;
      const bool second = e.address >= base2 && e.address - base2 < size2;
      if (!first && !second) continue;
      std::string line = e.write ? "W " : "R ";
      line += board_->RegisterName(e.address);
      if (e.write) {
        char value[16];
        snprintf(value, sizeof value, " 0x%X", e.value);
        line += value;
      }
      lines.push_back(line);
    }
    return lines;
  }

  gn5sim::ManualTimeSource time_;
  std::unique_ptr<gn5sim::ScopedBoard> board_;
  TemporaryRoot folder_;
  std::string root_;
};

}  // namespace boardtest
