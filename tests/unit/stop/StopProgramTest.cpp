// gn5stop against the in-process board: the outputs blanked before the
// pause that lets gn5main shift them out, the watchdog turned off, the
// requests written in order, and its lines on the debug queue.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "BoardMap.h"
#include "ConsoleCapture.h"
#include "StopProgram.h"

namespace {

using boardtest::BoardTest;
using boardtest::DrainQueue;

// What the board had seen when gn5stop paused.
struct PauseSeen {
  // The sleeper is handed over as a bare function pointer, which carries no object, so what it
  // records and the board it looks at live in statics shared by the tests of this file.
  static inline std::vector<uint32_t> pauses;
  static inline size_t traceAtPause = 0;
  static inline gn5sim::BoardModel* board = nullptr;
  static void Sleep(uint32_t ms) {
    pauses.push_back(ms);
    // SetUp empties the trace, so a size of 0 here means that no board access came before the
    // pause.
    traceAtPause = board->Trace().size();
  }
};

class StopProgramTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // A skip inside the base set-up returns from that function alone; without this check the lines
    // below would still run.
    if (IsSkipped()) return;
    PauseSeen::pauses.clear();
    PauseSeen::board = &board();
    SetStopSleeper(&PauseSeen::Sleep);
    // gn5main's clock set-up with the watchdog running, then gn5stop's own
    // first access to the two-wire bus.
    ASSERT_EQ(TWIinit(), 0);
    ASSERT_EQ(EnableWatchdog(), 0);
    ResetTwiProgramState();
    // The set-up's own bus accesses must go, or traceAtPause would count them as gn5stop's.
    board().ClearTrace();
    DrainQueue(kDebugQueueKey);
  }
  void TearDown() override {
    SetStopSleeper(nullptr);
    BoardTest::TearDown();
  }

  // Runs gn5stop; answers its console output.
  std::string RunStop(int* status) {
    CapturedConsole console;
    *status = Gn5Stop();
    return console.output();
  }
};

TEST_F(StopProgramTest, BlanksTheOutputsDisablesTheWatchdogAndAsksEveryProgramToStop) {
  // Three different words, none of them 0xFFFF, and a pending reset request: a run that wrote
  // nothing could not pass.
  cvm().SPIoutData[0] = 0x0123;
  cvm().SPIoutData[1] = 0x0456;
  cvm().SPIoutData[2] = 0x0789;
  cvm().uiControllerResetRequired = kControllerResetRequest;
  cvm().exitAllLoops = 0;
  int status = 0;
  const std::string out = RunStop(&status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "gn5stop.main() START\n\rgn5stop.main() END \n\r");

  // Compared as 16 unsigned bits, because a signed word with these bits would widen to -1 and not
  // match 0xFFFF.
  for (int word = 0; word < 3; ++word) EXPECT_EQ(static_cast<uint16_t>(cvm().SPIoutData[word]), 0xFFFF) << word;
  EXPECT_EQ(cvm().exitAllLoops, 0xAA);
  EXPECT_EQ(cvm().shutdownRequest, kShutdownRequest);
  EXPECT_EQ(cvm().uiControllerResetRequired, 0u) << "the pending reboot is cancelled";
  EXPECT_FALSE(board().Clock().WatchdogEnabled());

  // Asserted, because traceAtPause tells nothing unless the sleeper was called.
  ASSERT_EQ(PauseSeen::pauses, std::vector<uint32_t>{2000});
  EXPECT_EQ(PauseSeen::traceAtPause, 0u) << "the watchdog is turned off only after the pause";
  EXPECT_FALSE(Accesses(board::kTwi, 0x4000).empty());

  EXPECT_EQ(DrainQueue(kDebugQueueKey),
            (std::vector<std::string>{"User,Start gn5stop", "User,Normal Termination gn5stop"}));
  EXPECT_TRUE(DrainQueue(kErrorQueueKey).empty());
}

TEST_F(StopProgramTest, TheClosingLineIsQueuedBeforeTheStopIsAsked) {
  // gn5log drains its queues once it sees the request and then removes
  // them: the closing line must already be there.
  int status = 0;
  RunStop(&status);
  // Flags of 0 open the queue without creating it, so a queue that is not there gives -1.
  const int id = msgget(kDebugQueueKey, 0);
  ASSERT_GE(id, 0);
  msqid_ds info{};
  ASSERT_EQ(msgctl(id, IPC_STAT, &info), 0);
  // IPC_STAT counts the messages without taking them: the start line and the closing line.
  EXPECT_EQ(info.msg_qnum, 2u);
  EXPECT_EQ(cvm().shutdownRequest, kShutdownRequest);
}

TEST_F(StopProgramTest, TwoRunsInARowWriteTheSameValues) {
  int status = 0;
  RunStop(&status);
  // Spoils one word between the runs, so the second run has to write it again.
  cvm().SPIoutData[0] = 0x10;
  RunStop(&status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(static_cast<uint16_t>(cvm().SPIoutData[0]), 0xFFFF);
  EXPECT_EQ(cvm().shutdownRequest, kShutdownRequest);
  // Nothing was drained in between: two lines from each run.
  EXPECT_EQ(DrainQueue(kDebugQueueKey).size(), 4u);
}

// No store of the right size: the report on the console only, status 1.
TEST(StopProgramWithoutStore, ASegmentThatCannotBeHadIsReportedAndEndsTheRun) {
  // The test occupies the store's real key, which outside a private namespace could belong to a
  // running system.
  const char* inNamespaces = std::getenv("GN5_IN_NAMESPACES");
  if (inNamespaces == nullptr || std::string(inNamespaces) != "1") GTEST_SKIP() << "needs a private IPC namespace";
  // shmget refuses a size above that of the existing segment: with 16 bytes under the key, the
  // 1692 asked for give memoryID -1.
  const int small = shmget(kCommonVolatileMemoryKey, 16, IPC_CREAT | 0666);
  ASSERT_GE(small, 0);
  InitLogQueues("test");
  SetStopSleeper([](uint32_t) {});
  CapturedConsole console;
  EXPECT_EQ(Gn5Stop(), 1);
  SetStopSleeper(nullptr);
  const std::string out = console.output();
  EXPECT_NE(out.find("AllocateAndAttachSharedMemory() memoryID -1, size 1692, key 9999\n\r"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR - AllocateAndAttachSharedMemory() Failed! , gn5stop.main()\n\r"), std::string::npos) << out;
  EXPECT_EQ(out.find("END"), std::string::npos);
  EXPECT_TRUE(DrainQueue(kErrorQueueKey).empty()) << "the console only";
  EXPECT_EQ(DrainQueue(kDebugQueueKey), std::vector<std::string>{"User,Start gn5stop"});
  // A System V segment outlives the process; left behind, it would hold the key at 16 bytes for
  // whoever asks next.
  shmctl(small, IPC_RMID, nullptr);
}

TEST_F(StopProgramTest, ACrashDetachesTheSegmentAndSaysSo) {
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(channel[1], STDOUT_FILENO);
    SignalInit();
    // The handler has to end the child with status 1; if it returned, the 0 below would show it.
    raise(SIGSEGV);
    _exit(0);
  }
  // While the parent holds a write end, read never reports the end of the pipe and the loop below
  // would hang.
  close(channel[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(out, "gn5stop.main() END  ABNORMAL TERMINATION \n\r");
  // The message queue lives in the kernel, so the parent can read what the child queued before it
  // died.
  EXPECT_EQ(DrainQueue(kDebugQueueKey), std::vector<std::string>{"System,Abnormal Termination gn5stop"});
}

}  // namespace
