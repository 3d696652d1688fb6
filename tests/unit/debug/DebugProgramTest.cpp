// The console's run: its start-up lines and test messages, the key loop that
// ends with the input, the exit keys or the controller's stop, and the
// R-Bus USART registers read through the simulated board.
#include <gtest/gtest.h>

#include <sys/shm.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include "BoardMap.h"
#include "BoardModel.h"
#include "CommonMemory.h"
#include "DebugTestSupport.h"
#include "RegisterAccess.h"

namespace {

using namespace debugtest;

// Runs the console's start, key loop and end inside the test process, with typed keys supplied and
// the output captured. The loop's result tells how it ended: exitNow after an exit key, carryOn
// when the input ran out or a stop was requested. Pauses go to the recorder that the base fixture
// installs, so their number shows how many keys were handled without any waiting. A second fixture
// adds a simulated board, whose trace shows which registers a view touched.
class DebugProgramTest : public DebugTest {
 protected:
  // The loop over typed keys; its console output.
  std::string Loop(const std::string& keys, KeyResult* result) {
    CapturedConsole console(keys);
    *result = DebugKeyLoop();
    return console.output();
  }
};

TEST_F(DebugProgramTest, StartUpShowsTheVersionsAndSendsATestLineToEachQueue) {
  std::strcpy(ptrCommonVolatileMemory->mainVersion, "1.43");
  // Empties the three queues first, because the checks below expect the start-up line to be the
  // only one in each.
  TakeQueueLines(kDebugQueueKey);
  TakeQueueLines(kEventQueueKey);
  TakeQueueLines(kErrorQueueKey);
  std::string out;
  {
    // The inner block ends the capture before the checks run, so their own messages do not go into
    // it.
    CapturedConsole console;
    StartDebugConsole();
    out = console.output();
  }
  EXPECT_TRUE(out.starts_with("gn5debug() START\rgn5debug() Starting daemon\r\n"
                              "sizeof(VtlBatAgentDefinations) = 312\n\r\n\rProcess Version Numbers\n\r"
                              "GN5 main   Version 1.43\n\r"))
      << out;
  EXPECT_TRUE(out.ends_with("GN5 modbus Version \n\r\n\rgn5debug() Type q to exit\r\n"
                            "gn5debug() Test messages sent to Debug, Error, and Event Queues\r"))
      << out;
  const std::vector<std::string> line = {"User,Test Message from gn5debug,Version 1.43"};
  EXPECT_EQ(TakeQueueLines(kDebugQueueKey), line);
  EXPECT_EQ(TakeQueueLines(kEventQueueKey), line);
  EXPECT_EQ(TakeQueueLines(kErrorQueueKey), line);
}

TEST_F(DebugProgramTest, TheLoopEndsAtTheEndOfTheInputAfterAPausePerKey) {
  KeyResult result = KeyResult::exitNow;
  const std::string out = Loop("Sz", &result);
  EXPECT_EQ(result, KeyResult::carryOn);
  EXPECT_TRUE(out.starts_with("\n\rRecord Sizes\n\r"));
  EXPECT_TRUE(Contains(out, "Process Version Numbers"));
  // One pause for each of the two keys and none for the end of the input.
  EXPECT_EQ(RecordedPauses::pauses, (std::vector<uint32_t>{1000, 1000}));
}

TEST_F(DebugProgramTest, ExitKeyEndsTheLoopAtOnceAndLeavesTheRestUnread) {
  KeyResult result = KeyResult::carryOn;
  const std::string out = Loop("SqS", &result);
  EXPECT_EQ(result, KeyResult::exitNow);
  EXPECT_EQ(Count(out, "Record Sizes"), 1u);
  EXPECT_TRUE(out.ends_with("\n\rExit Debug \r"));
  // Only the first 'S' pauses: 'q' returns at once, and the second 'S' is never handled, which is
  // why its text appears once.
  EXPECT_EQ(RecordedPauses::pauses, std::vector<uint32_t>{1000});
}

TEST_F(DebugProgramTest, TheLoopEndsWhenAnyProgramAskedTheControllerToStop) {
  KeyResult result = KeyResult::exitNow;
  // Set before the loop starts, so the stop has to be noticed before the first key is read.
  ptrCommonVolatileMemory->shutdownRequest = kShutdownRequest;
  EXPECT_EQ(Loop("SSS", &result), "") << "no key is read";
  EXPECT_EQ(result, KeyResult::carryOn);
  // Withdrawn again, or the next loop would end before it reads 'Q'.
  ptrCommonVolatileMemory->shutdownRequest = 0;
  // Asked while a key is handled: tested after the key's pause.
  EXPECT_EQ(Count(Loop("QS", &result), "Shutdown GN5"), 1u);
  EXPECT_EQ(result, KeyResult::exitNow);
}

TEST_F(DebugProgramTest, AStopSignalEndsTheLoopAndTheEndDetachesWithoutRemoving) {
  // Must come before the raise: the default action of SIGTERM would end the whole test process.
  RouteDebugStopSignals();
  raise(SIGTERM);
  EXPECT_TRUE(DebugStopRequested());
  KeyResult result = KeyResult::exitNow;
  EXPECT_EQ(Loop("SSS", &result), "");
  EXPECT_EQ(result, KeyResult::carryOn);
  EXPECT_EQ(Key('G'), "") << "the alarm generator stops with the console";
  std::string out;
  {
    CapturedConsole console;
    EndDebugConsole();
    out = console.output();
  }
  EXPECT_EQ(out, "gn5debug() Shutting down\n\rgn5debug() END\n\r");
  // The store is detached from here on, so nothing may go through the global pointers until the
  // segments are attached again below.
  EXPECT_EQ(ptrCommonVolatileMemory, nullptr);
  // With size 0 and no create flag, shmget only looks up an existing segment and returns -1 if
  // there is none.
  EXPECT_GE(shmget(kCommonVolatileMemoryKey, 0, 0), 0) << "the store stays for the other programs";
  CreateAllSharedMemory();  // for the fixture's own end
}

class DebugUsartTest : public DebugTest {
 protected:
  void SetUp() override {
    DebugTest::SetUp();
    // A skip in the base SetUp returns from that function only, so it has to be tested here before
    // the board is built.
    if (IsSkipped()) return;
    board_ = std::make_unique<gn5sim::ScopedBoard>(&time_);
  }
  void TearDown() override {
    // The board goes first, in the reverse order of set-up; after a skip the pointer is empty and
    // reset does nothing.
    board_.reset();
    DebugTest::TearDown();
  }
  // Declared before the board, which holds its address, so that it is destroyed after it.
  gn5sim::ManualTimeSource time_;
  std::unique_ptr<gn5sim::ScopedBoard> board_;
};

TEST_F(DebugUsartTest, UShowsTheRbusUsartRegistersReadThroughTheBoard) {
  // Set up as gn5remcom would leave it.
  Hardware_Map map = kClosedHardwareMap;
  ASSERT_EQ(OpenHardwareMap(&map, board::kUsart0), 0);
  ASSERT_EQ(MapHardwarePage(&map), 0);
  write32(map, board::US_MR, 0x8C0);
  write32(map, board::US_BRGR, 0x1234);
  write32(map, board::US_RTOR, 0x20);
  UnmapHardwarePage(&map);
  CloseHardwareMap(&map);
  // Drops the set-up's own writes, so the trace holds only what the key causes.
  board_->ClearTrace();

  const std::string out = Key('u');
  EXPECT_TRUE(out.starts_with("\n\r \n\rMR    0xFFFB0004 0x000008C0\n\r")) << out;
  EXPECT_TRUE(Contains(out, "BRGR  0xFFFB0020 0x00001234\n\r")) << out;
  EXPECT_TRUE(Contains(out, "RTOR  0xFFFB0024 0x00000020\n\r")) << out;
  // The line break before and the space after each name keep MR from matching inside IMR.
  for (const char* name : {"MR", "IMR", "CSR", "RHR", "BRGR", "RTOR", "TTGR", "PTSR", "RPR", "RCR", "RNPR", "RNCR",
                           "TPR", "TCR", "TNPR", "TNCR"})
    EXPECT_TRUE(Contains(out, "\n\r" + std::string(name) + " ")) << name;
  size_t writes = 0;
  for (const gn5sim::TraceEntry& e : board_->Trace()) writes += e.write ? 1 : 0;
  EXPECT_EQ(writes, 0u) << "a view writes nothing";
  // One access for each of the 16 names above; with no writes among them, each register is read
  // once.
  EXPECT_EQ(board_->Trace().size(), 16u);
}

}  // namespace
