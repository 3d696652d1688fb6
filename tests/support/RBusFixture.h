// An R-Bus test: the board fixture with the R-Bus link set up against the
// in-process board model, whose clock every wait and time stamp of the
// link (milliseconds and microseconds) reads and moves, and the default
// plant's four simulated modules on port 1.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "BoardMap.h"
#include "RBusLink.h"

namespace rbustest {

// The link's clocks are the model's.
struct RbusClock {
  static inline gn5sim::ManualTimeSource* model = nullptr;
  static uint32_t Ms() { return static_cast<uint32_t>(model->NowUs() / 1000); }
  static uint32_t Us() { return static_cast<uint32_t>(model->NowUs()); }
  static void SleepMs(uint32_t ms) { model->AdvanceMs(ms); }
  static void SleepUs(uint32_t us) { model->AdvanceUs(us); }
};

class RBusTest : public boardtest::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    if (IsSkipped()) return;
    RbusClock::model = &time_;
    SetBoardClock(&RbusClock::Ms);
    SetBoardSleeper(&RbusClock::SleepMs);
    SetBoardUsSleeper(&RbusClock::SleepUs);
    SetBoardUsClock(&RbusClock::Us);
    ResetRbusProgramState();
    if (InitBus()) {
      ASSERT_EQ(RbusUARTinit(), 0);
    }
    board().Rbus().ClearHeard();
    board().ClearTrace();
  }
  void TearDown() override {
    SetBoardUsSleeper(nullptr);
    SetBoardUsClock(nullptr);
    RbusClock::model = nullptr;
    BoardTest::TearDown();
  }
  virtual bool InitBus() const { return true; }

 public:
  gn5sim::RemoteModule& Module(gn5sim::ModuleType type, int number) {
    return board().Rbus().Add(type, number);
  }
  // The frames the modules heard, as hex text.
  std::vector<std::string> HeardFrames() const {
    std::vector<std::string> frames;
    for (const gn5sim::HeardFrame& f : board_->Rbus().Heard()) frames.push_back(gn5sim::FrameText(f.bytes));
    return frames;
  }
  // Writes to USART0 since the trace was cleared, "W US0.CR 0x150".
  std::vector<std::string> UartWrites() const {
    std::vector<std::string> writes;
    for (const std::string& line : Accesses(board::kUsart0, board::kUsartBlockSize))
      if (line[0] == 'W') writes.push_back(line);
    return writes;
  }
};

}  // namespace rbustest
