// Two programs raise the same record's update counter while the file writer
// claims what it saw and takes exactly that off: no raise may be lost, or a
// change stays unsaved.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "BatteryObjects.h"
#include "CommonMemory.h"
#include "DataFileObjects.h"

namespace {

// Fewer raises than the 16-bit counter holds, so that a writer that falls
// behind never sees it wrap.
constexpr int kRaisesPerProgram = 30000;
constexpr int kPrograms = 2;

// What the programs and the writer share, as they share the store.
struct SharedPage {
  std::atomic<int> ready;
  std::atomic<bool> go;
  VtlBatStringDefinations string;
  CommonVolatileMemory volatileMemory;
};

class UpdateCounterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    void* page = mmap(nullptr, sizeof(SharedPage), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    shared_ = new (page) SharedPage{};
  }
  void TearDown() override { munmap(shared_, sizeof(SharedPage)); }

  // Starts the raising programs; each waits for the others, then raises.
  template <typename Raise>
  void StartPrograms(Raise raise) {
    for (int p = 0; p < kPrograms; ++p) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        shared_->ready.fetch_add(1);
        while (!shared_->go.load()) {
        }
        for (int i = 0; i < kRaisesPerProgram; ++i) raise();
        _exit(0);
      }
      children_[p] = pid;
    }
    while (shared_->ready.load() != kPrograms) {
    }
    shared_->go.store(true);
  }

  // True while a raising program still runs; reaps those that ended.
  bool ProgramsRunning() {
    bool running = false;
    for (pid_t& child : children_) {
      if (child == 0) continue;
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == 0) {
        running = true;
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        child = 0;
      }
    }
    return running;
  }

  SharedPage* shared_ = nullptr;
  pid_t children_[kPrograms] = {};
};

TEST_F(UpdateCounterTest, RecordCounterRaisedByTwoProgramsWhileTheWriterClaimsAndClearsLosesNoRaise) {
  uint16_t& counter = shared_->string.usVtlBatStringUpdateRequired;
  StartPrograms([&] { RaiseUpdateCounter(counter); });
  uint64_t saved = 0;
  bool last = false;
  while (!last) {
    last = !ProgramsRunning();
    DataFileWriter file;
    saved += file.ClaimCounter(&counter);
    file.ClearClaimedCounters();
  }
  EXPECT_EQ(saved, uint64_t{kPrograms} * kRaisesPerProgram);
  EXPECT_EQ(ReadUpdateCounter(counter), 0);
}

TEST_F(UpdateCounterTest, NonvolatileRequestRaisedByTwoProgramsWhileTheWriterClaimsAndClearsLosesNoRaise) {
  uint32_t& request = shared_->volatileMemory.writeNonvolatileDataFile;
  StartPrograms([&] { RaiseUpdateCounter(request); });
  uint64_t saved = 0;
  bool last = false;
  while (!last) {
    last = !ProgramsRunning();
    const uint32_t seen = ReadUpdateCounter(request);
    ClearUpdateCounter(request, seen);
    saved += seen;
  }
  EXPECT_EQ(saved, uint64_t{kPrograms} * kRaisesPerProgram);
  EXPECT_EQ(ReadUpdateCounter(request), 0u);
}

TEST(UpdateCounter, ClearTakesOffWhatWasSeenAndNeverGoesBelowZero) {
  struct Case {
    uint16_t before;
    uint16_t seen;
    uint16_t after;
  };
  for (const Case& c : {Case{5, 3, 2}, Case{3, 3, 0}, Case{2, 7, 0}, Case{0, 0, 0}}) {
    uint16_t counter = c.before;
    ClearUpdateCounter(counter, c.seen);
    EXPECT_EQ(counter, c.after) << c.before << " less " << c.seen;
  }
}

}  // namespace
