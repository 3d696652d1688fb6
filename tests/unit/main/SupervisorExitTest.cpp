// The reboot countdown over the passes, the orderly exit (plain shutdown and
// reboot) and the crash handler.
#include <sys/shm.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>

#include "ConsoleCapture.h"
#include "SupervisorTestSupport.h"

namespace supervisortest {
namespace {

using testing::HasSubstr;

// Segments of the store that still exist under their keys.
std::vector<key_t> SegmentsLeft() {
  std::vector<key_t> left;
  size_t count = 0;
  const SharedSegment* segments = SharedSegmentTable(&count);
  // Without IPC_CREAT shmget() only looks a key up, so asking never makes the segment, and size 0
  // matches a segment of any size. A segment marked for removal loses its key at once even while a
  // process is still attached, which is why a test may hold a view and still expect an empty list.
  for (size_t i = 0; i < count; ++i)
    if (shmget(segments[i].key, 0, 0) >= 0) left.push_back(segments[i].key);
  return left;
}

// A second attachment, as another daemon holds it.
template <typename Record>
Record* AttachLikeADaemon(key_t key) {
  const int id = shmget(key, 0, 0);
  if (id < 0) return nullptr;
  // shmat() reports failure as -1 cast to a pointer, not as null, so it is turned into nullptr for
  // the callers' ASSERT_NE. The caller detaches the view with shmdt().
  void* address = shmat(id, nullptr, 0);
  return address == reinterpret_cast<void*>(-1) ? nullptr : static_cast<Record*>(address);
}

class ExitTest : public SupervisorTest {
 protected:
  void SetUp() override {
    SupervisorTest::SetUp();
    // A skip or fatal failure in the base SetUp() returns from that function only, so it is asked
    // for here before Start() runs.
    if (IsSkipped() || HasFatalFailure()) return;
    Start();
  }
};

TEST_F(ExitTest, RebootIsCountedDownOverFourPasses) {
  Pass();
  cvm().uiControllerResetRequired = kControllerResetRequest;
  // The count stands at 4 and falls by one in each pass that sees the request. At 1 the shutdown
  // is requested, yet the loop runs one more pass; 0 ends it.
  const struct {
    uint32_t count;
    bool shutdown;
    bool continues;
  } passes[] = {{3, false, true}, {2, false, true}, {1, true, true}, {0, true, false}};
  for (const auto& p : passes) {
    ASSERT_TRUE(MainLoopContinues());
    FakeClock::sleptMs = 0;
    const std::string output = Pass();
    EXPECT_THAT(output, HasSubstr("gn5main.main() Pending reboot " + std::to_string(p.count) + "\n\r"));
    EXPECT_EQ(MainState().rebootCount, p.count);
    EXPECT_EQ(cvm().shutdownRequest == kShutdownRequest, p.shutdown) << p.count;
    EXPECT_EQ(MainLoopContinues(), p.continues) << p.count;
    if (p.count == 1) {
      EXPECT_THAT(output, HasSubstr("gn5main.main() Shutting down processes\n\r"));
      EXPECT_EQ(cnvm().uiResetSource, 0u) << "an orderly reboot is not counted as a watchdog reset";
      EXPECT_THAT(output, HasSubstr("Update MiscData file")) << "the same pass saves it";
      EXPECT_EQ(FakeClock::sleptMs, 10000u) << "10 s for the daemons, then the short inner wait";
    }
  }
}

TEST_F(ExitTest, WithdrawnRequestIsForgotten) {
  // Both values stop short of the pass that brings the count to 1 and writes the shutdown request.
  // With two passes the count reads 4 - 2 = 2 and must return to 4.
  for (int standing : {1, 2}) {
    cvm().uiControllerResetRequired = kControllerResetRequest;
    for (int i = 0; i < standing; ++i) Pass();
    EXPECT_EQ(MainState().rebootCount, 4u - standing);
    cvm().uiControllerResetRequired = 0;  // as gn5stop writes it
    Pass();
    EXPECT_EQ(MainState().rebootCount, 4u);
    EXPECT_NE(cvm().shutdownRequest, kShutdownRequest);
    EXPECT_TRUE(MainLoopContinues());
  }
}

TEST_F(ExitTest, PlainShutdownLeavesEverySegmentGone) {
  // This view keeps the memory readable after MainExit() has removed the segment and cleared
  // ptrCommonVolatileMemory, so the final values are read through it and not through cvm().
  CommonVolatileMemory* daemonView = AttachLikeADaemon<CommonVolatileMemory>(kCommonVolatileMemoryKey);
  ASSERT_NE(daemonView, nullptr);
  std::filesystem::create_directories(Path("/ltrx_user/usb1"));
  std::strcpy(cvm().flashDrivePath, "/ltrx_user/usb1");
  const int spiQueue = MainState().spiQueueID;
  std::filesystem::remove(HostJournalPath());

  cvm().shutdownRequest = kShutdownRequest;
  Pass();
  ASSERT_FALSE(MainLoopContinues()) << "the pass in which the request is seen is the last";
  StartConsoleCapture();
  EXPECT_EQ(MainExit(), 1);
  const std::string output = EndConsoleCapture();

  EXPECT_TRUE(SegmentsLeft().empty());
  EXPECT_EQ(ptrCommonVolatileMemory, nullptr);
  EXPECT_LT(msgget(kSpiQueueKey, 0), 0) << "the SPI queue " << spiQueue << " is removed";
  EXPECT_EQ(daemonView->shutdownRequest, kShutdownRequest) << "a daemon still in its pass sees the request";
  EXPECT_EQ(daemonView->uiControllerResetRequired, 0u);
  EXPECT_THAT(output, HasSubstr("gn5main.main() Shutting down, reset 0x00000000, shutdown 0xAA0000AA\n\r"));
  EXPECT_THAT(output, testing::EndsWith("gn5main.main() Shutdown\n\r"));
  const std::vector<std::string> journal = Journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0], "system, /home/admin/bin/fake-hwclock.sh save, 0");
  // rfind() from position 0 is a starts-with test; the rest of the entry is left open.
  EXPECT_EQ(journal[1].rfind("umount2, /ltrx_user/usb1 ", 0), 0u) << journal[1];
  shmdt(daemonView);
}

TEST_F(ExitTest, ExitMakesTheEtcRamDiskAgain) {
  cvm().unmountRequest = 1;
  Pass();
  ASSERT_TRUE(HostEtcUnmounted());
  cvm().shutdownRequest = kShutdownRequest;
  StartConsoleCapture();
  EXPECT_EQ(MainExit(), 1);
  EndConsoleCapture();
  EXPECT_FALSE(HostEtcUnmounted());
}

// Runs `body` in a child process; answers its wait status.
template <typename Body>
int InChild(Body body) {
  // Text still in the buffer would be copied into the child and could be printed twice.
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    // Reached only when `body` returns. The child must not run on into the remaining tests, and 99
    // differs from the 0 and 1 expected of an exit or a crash.
    _exit(99);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST_F(ExitTest, RebootEndsTheRunWithFreshSharedMemoryToCome) {
  // What the child changes in ordinary variables is lost with it. The checks therefore use what
  // both processes see: segment keys, the events file and the journal.
  const int status = InChild([] {
    ptrCommonVolatileMemory->uiControllerResetRequired = kControllerResetRequest;
    while (MainLoopContinues()) MainLoopPass();
    MainExit();
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the PC form of reboot ends the process";
  EXPECT_TRUE(SegmentsLeft().empty());
  EXPECT_THAT(ReadText(HostEventsPath()), HasSubstr("reboot requested"));
  EXPECT_EQ(CountContaining(Journal(), "reboot, 0x01234567"), 1u);
}

TEST_F(ExitTest, CrashCountsItselfStopsTheDaemonsAndRemovesTheStore) {
  Pass();
  CommonVolatileMemory* volatileView = AttachLikeADaemon<CommonVolatileMemory>(kCommonVolatileMemoryKey);
  CommonNonvolatileMemory* nonvolatileView = AttachLikeADaemon<CommonNonvolatileMemory>(kCommonNonvolatileMemoryKey);
  ASSERT_NE(volatileView, nullptr);
  ASSERT_NE(nonvolatileView, nullptr);
  nonvolatileView->uiProcessCrashes = 4;
  // With /etc unmounted, an orderly exit would make the RAM disk again and journal the command.
  // The unchanged journal length shows that the crash handler does not.
  cvm().unmountRequest = 1;
  Pass();
  ASSERT_TRUE(HostEtcUnmounted());
  const size_t journalBefore = Journal().size();

  // The body only raises the signal, so the handler must already be in place before the fork.
  // WIFEXITED with status 1 shows that the handler ended the process, not the signal's default
  // action.
  const int status = InChild([] { raise(SIGSEGV); });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(nonvolatileView->uiProcessCrashes, 5u);
  EXPECT_EQ(nonvolatileView->uiResetSource, 0u);
  EXPECT_EQ(volatileView->shutdownRequest, kShutdownRequest);
  EXPECT_TRUE(SegmentsLeft().empty());
  EXPECT_EQ(Journal().size(), journalBefore) << "no shell command, no unmount";
  shmdt(volatileView);
  shmdt(nonvolatileView);
}

}  // namespace
}  // namespace supervisortest
