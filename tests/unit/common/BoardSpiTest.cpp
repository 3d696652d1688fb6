/*
 * Tests how the output image in shared memory is shifted to the board and the inputs are read
 * back. LoadSPI applies a port request to the image, sends the three words and pulses the output
 * latch if something changed, then captures the inputs. Most tests compare the image, the latched
 * words and the traced register accesses, since a change can sit in the image without having
 * reached the board. The others cover timeouts, retries, missing memory, simultaneous writers and
 * the message queue.
 */
#include <sys/ipc.h>
#include <sys/msg.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "BoardMap.h"

namespace {

using boardtest::BoardTest;
using boardtest::DriverClock;
using Lines = std::vector<std::string>;

class SpiTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(SPIinit(), 0);
  }
  // Both register blocks come from one trace, in the order they were accessed. A latch pulse that
  // came before the last word was sent would therefore fail the comparison.
  Lines ShiftAccesses() const { return Accesses(board::kSpi1, 0x4000, board::kPioB, 0x200); }
  uint16_t Image(int word) const { return SPIoutWord(word); }
  int Load(int retry = 0) { return LoadSPI(SpiMap(), retry); }
};

// Bit 25 of port B is made an output and driven high, then set up again and driven low. The high
// level followed by the low one is the pulse that latches the shifted words.
const Lines kOutputLatchPulse = {
    "W PIOB.PER 0x2000000", "W PIOB.OER 0x2000000", "W PIOB.OWER 0x2000000", "W PIOB.SODR 0x2000000",
    "W PIOB.PER 0x2000000", "W PIOB.OER 0x2000000", "W PIOB.OWER 0x2000000", "W PIOB.CODR 0x2000000",
};
// Bit 0 of CSR0 is set (0xD83) just for the input read and cleared again at the end (0xD82), so
// the next output shift finds the setting it needs. The pulse on bit 22 comes before the transfer,
// and writing 0 to TDR clocks in the word that RDR then returns.
const Lines kInputCapture = {
    "R SPI1.CSR0",         "W SPI1.CSR0 0xD83",  "W PIOB.PER 0x400000", "W PIOB.OER 0x400000",
    "W PIOB.OWER 0x400000", "W PIOB.SODR 0x400000", "W PIOB.PER 0x400000", "W PIOB.OER 0x400000",
    "W PIOB.OWER 0x400000", "W PIOB.CODR 0x400000", "W SPI1.TDR 0x0",     "R SPI1.SR",
    "R SPI1.RDR",          "R SPI1.CSR0",        "W SPI1.CSR0 0xD82",
};

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(SpiTest, SetUpWritesTheControllerAndTheImageOnceABoot) {
  EXPECT_EQ(cvm().spiInitialized, 1);
  EXPECT_EQ(Image(0), 0xFFFF);
  EXPECT_EQ(Image(1), 0xB7FF);
  EXPECT_EQ(Image(2), 0x8FFF);
  EXPECT_TRUE(board().Spi().Enabled());

  // A changed bit marks the image. If the second SPIinit wrote the defaults again, word 0 would be
  // back at 0xFFFF instead of 0xFFFE, and the outputs set by other programs would be lost.
  SPIoutClearBits(0, 0x0001);
  ResetSpiProgramState();  // another program sets up SPI later in the boot
  board().ClearTrace();
  ASSERT_EQ(SPIinit(), 0);
  EXPECT_EQ(Image(0), 0xFFFE);
  EXPECT_TRUE(Accesses(board::kSpi1, 0x4000).empty());
}

TEST_F(SpiTest, ShiftWritesThreeWordsPulsesTheOutputLatchAndCapturesTheInputs) {
  board().ClearTrace();
  ASSERT_EQ(Load(), 0);
  // The status is read before each word, and once more after the third so that the latch waits for
  // the transfer to finish.
  const Lines words = {"R SPI1.SR", "W SPI1.TDR 0xFFFF", "R SPI1.SR", "W SPI1.TDR 0xB7FF",
                       "R SPI1.SR", "W SPI1.TDR 0x8FFF", "R SPI1.SR"};
  EXPECT_EQ(ShiftAccesses(), Join({words, kOutputLatchPulse, kInputCapture}));
  EXPECT_EQ(board().LatchedWord(0), 0xFFFF);
  EXPECT_EQ(board().LatchedWord(1), 0xB7FF);
  EXPECT_EQ(board().LatchedWord(2), 0x8FFF);
  EXPECT_EQ(board().Spi().OutputLatches(), 1u);
}

TEST_F(SpiTest, UnchangedImageIsNotLatchedAgainButTheInputsAreRead) {
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(static_cast<uint16_t>(cvm().SPIinData), 0xFFFF);
  board().SetButton(true);
  board().SetUsbOverCurrent(1, true);
  board().ClearTrace();
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(ShiftAccesses(), kInputCapture);
  EXPECT_EQ(board().Spi().OutputLatches(), 1u);
  // The two active inputs pull bits 10 and 8 low, so the word drops from 0xFFFF to 0xFAFF even
  // though no output was shifted.
  EXPECT_EQ(static_cast<uint16_t>(cvm().SPIinData), 0xFFFF & ~0x0400 & ~0x0100);
}

TEST_F(SpiTest, PortRequestsSetTheSelectBitsAndAreAcknowledgedOnceLatched) {
  struct Case {
    uint16_t requested;
    int select;          // bits 12 to 14 latched afterwards
    uint16_t selected;   // usPortSelected afterwards
  };
  // Ports 1 to 6 select their number less one: port 4 puts 3 into bits 12 to 14. Port 0 shares the
  // value 0 with port 1. The order of the rows matters, because the refused port 7 must keep the
  // values left by 0x0103, which are select 2 and port 3.
  const Case cases[] = {
      {4, 3, 4}, {0, 0, 0}, {6, 5, 6}, {1, 0, 1}, {0x0103, 2, 3},  // only the low byte counts
      {7, 2, 3},                                                   // no such port: nothing changes
  };
  for (const Case& c : cases) {
    cvm().usPortRequested = c.requested;
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(board().SelectBits(), c.select) << c.requested;
    EXPECT_EQ((Image(2) >> 12) & 7, c.select) << c.requested;
    EXPECT_EQ(cvm().usPortSelected, c.selected) << c.requested;
    EXPECT_EQ(Image(2) & 0x8FFF, 0x8FFF) << "the other bits stay";
  }
}

TEST_F(SpiTest, PortOneAfterPortZeroIsAcknowledgedThoughNothingChanges) {
  cvm().usPortRequested = 0;
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(cvm().usPortSelected, 0);
  const uint32_t latches = board().Spi().OutputLatches();
  // Ports 0 and 1 have the same select bits, so a driver that acknowledged a request only after a
  // new latch would leave the requester waiting.
  cvm().usPortRequested = 1;
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(cvm().usPortSelected, 1);
  EXPECT_EQ(board().Spi().OutputLatches(), latches) << "the same select bits need no new latch";
  EXPECT_EQ(board().SelectBits(), 0);
}

TEST_F(SpiTest, ATimedOutShiftIsNotLatchedAcknowledgedOrCountedAsWritten) {
  ASSERT_EQ(Load(), 0);
  const uint32_t latches = board().Spi().OutputLatches();
  board().Spi().stalled = true;
  SetOutput(2, 0);
  cvm().usPortRequested = 3;
  // The clock advances each time the driver reads it, so the wait for the stalled controller
  // reaches its timeout instead of looping for ever.
  DriverClock::tickPerReading = true;
  board().ClearTrace();
  EXPECT_EQ(Load(0), 1);
  EXPECT_EQ(Load(1), 1);
  EXPECT_EQ(board().Spi().OutputLatches(), latches);
  EXPECT_EQ(cvm().usPortSelected, 0) << "port 3 is not selected yet";
  EXPECT_EQ(board().LatchedWord(0), 0xFFFF);

  const Lines stalled = ShiftAccesses();
  EXPECT_EQ(std::count(stalled.begin(), stalled.end(), "W PIOB.SODR 0x2000000"), 0);

  board().Spi().stalled = false;
  // Both waiting changes go out with the next good shift: output 2 gives 0xFFFB and port 3 gives
  // select 2. Had the failed attempts been recorded as written, the image would look unchanged and
  // nothing would be sent.
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(board().LatchedWord(0), 0xFFFB);
  EXPECT_EQ(board().SelectBits(), 2);
  EXPECT_EQ(cvm().usPortSelected, 3);
}

TEST_F(SpiTest, RetriesThreeTimesTenMillisecondsApart) {
  board().Spi().stalled = true;
  SetOutput(0, 0);
  DriverClock::tickPerReading = true;
  DriverClock::slept = 0;
  EXPECT_EQ(LoadSPIwithRetrys(), 1);
  // Three tries have two pauses of 10 ms between them, with none after the last failure. The
  // successful call further down does not sleep at all.
  EXPECT_EQ(DriverClock::slept, 20u);
  board().Spi().stalled = false;
  DriverClock::slept = 0;
  EXPECT_EQ(LoadSPIwithRetrys(), 0);
  EXPECT_EQ(DriverClock::slept, 0u);
  EXPECT_EQ(board().LatchedWord(0), 0xFFFE);
}

TEST_F(SpiTest, APendingRebootLightsEveryRedElement) {
  SetStringLED(3, kLedGreen);
  cvm().uiControllerResetRequired = kControllerResetRequest;
  ASSERT_EQ(Load(), 0);
  for (int port = 1; port <= 6; ++port) {
    // In the pair, first is green and second is red. Red is added to what is already lit, so port
    // 3 shows both elements while the others show red alone.
    EXPECT_TRUE(board().SensorPortLed(port).second) << port;
    EXPECT_EQ(board().SensorPortLed(port).first, port == 3) << port;
  }
}

TEST_F(SpiTest, WithoutMemoryOrMapNothingIsShifted) {
  const Hardware_Map closed = kClosedHardwareMap;
  board().ClearTrace();
  EXPECT_EQ(LoadSPI(&closed, 0), -1);
  EXPECT_EQ(LoadSPI(nullptr, 0), -1);
  CommonVolatileMemory* saved = ptrCommonVolatileMemory;
  // The pointer is restored before the trace is read and the fixture is torn down.
  ptrCommonVolatileMemory = nullptr;
  EXPECT_EQ(Load(), -1);
  ptrCommonVolatileMemory = saved;
  EXPECT_TRUE(ShiftAccesses().empty());
}

// Programs change bits of the same word at once; no change may undo another.
TEST_F(SpiTest, ConcurrentBitChangesOfTheSameWordAreNeverLost) {
  constexpr int kRounds = 1000000;
  const uint16_t before = Image(1);
  std::atomic<int> ready{0};
  // Each thread spins until all three have arrived, so that the loops overlap. Started one by one,
  // a thread could finish before the next begins and no collision would be tested.
  const auto together = [&ready] {
    ready.fetch_add(1);
    while (ready.load() < 3) {
    }
  };
  std::thread a([&] {
    together();
    for (int i = 0; i < kRounds; ++i) SPIoutToggleBits(1, 0x0001);
  });
  std::thread b([&] {
    together();
    for (int i = 0; i < kRounds; ++i) {
      SPIoutClearBits(1, 0x0004);
      SPIoutSetBits(1, 0x0004);
    }
  });
  std::thread c([&] {
    together();
    for (int i = 0; i < kRounds; ++i) SetUsbLed(1, i % 3);
  });
  a.join();
  b.join();
  c.join();
  // An even number of toggles returns bit 0 to its first value, and thread b ends by setting bit
  // 2. A lost update in any thread could write back an old copy of the word and leave one of them
  // wrong. Bits 9 and 10 belong to the USB LED that thread c keeps changing, so the next check
  // leaves them out.
  EXPECT_EQ(Image(1) & 0x0005, before & 0x0005);
  EXPECT_EQ(Image(1) & ~0x0605 & 0xFFFF, before & ~0x0605 & 0xFFFF);
}

TEST_F(SpiTest, QueueIsCreatedAndEventsSendNothing) {
  const int id = InitSpiQueue();
  ASSERT_GE(id, 0);
  EXPECT_EQ(msgget(kSpiQueueKey, 0), id);
  // A second call must find the existing queue and not create another, since programs share it by
  // key.
  EXPECT_EQ(InitSpiQueue(), id);
  EXPECT_EQ(SpiEvent(1), 0);
  msqid_ds state{};
  ASSERT_EQ(msgctl(id, IPC_STAT, &state), 0);
  EXPECT_EQ(state.msg_qnum, 0u);
  EXPECT_EQ(state.msg_perm.mode & 0777, 0660) << "like every other queue and segment";
}

}  // namespace
