// The R-Bus link against the simulated USART0, its DMA page and the remote
// modules of the plant: link results, frames on the wire, the set-up and the
// register programming order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CommonMemory.h"
#include "RBusFixture.h"

namespace {

using gn5sim::ModuleType;
using gn5sim::RemoteModule;
using rbustest::RBusTest;
using testing::ElementsAre;
using testing::ElementsAreArray;

// ------------------------------------------------------------ link results

struct Scripted {
  const char* name;
  // Runs before the exchange and may change the module's faults as well as the shared record the
  // link reads.
  std::function<void(RemoteModule&, CommonVolatileMemory&)> script;
  // Passed on to the exchange. With 0 a reply from another address is accepted with error 0; with
  // 1 it gives kRbusWrongAddress.
  uint8_t showErrors;
  int32_t error;
  // Bytes the link reports, not bytes sent: the replies that break off report 0 although some
  // bytes had arrived, while a bad sum still reports all 28.
  uint32_t actualRxLength;
};

class LinkResultTest : public RBusTest, public testing::WithParamInterface<Scripted> {};

TEST_P(LinkResultTest, TheReplyGivesItsCodeAndLength) {
  const Scripted& c = GetParam();
  RemoteModule& rim = Module(ModuleType::rim, 1);
  c.script(rim, cvm());
  const Message* m = TxToAndRxFromRemote(1, 1, kRbusTypeRim, 0, 0, c.showErrors);
  EXPECT_EQ(m->error, c.error) << c.name;
  EXPECT_EQ(m->actualRxLength, c.actualRxLength) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LinkResultTest,
    testing::Values(
        Scripted{"a whole reply", [](RemoteModule&, CommonVolatileMemory&) {}, 1, 0, 28},
        Scripted{"an absent module", [](RemoteModule& m, CommonVolatileMemory&) { m.faults.silent = true; }, 1,
                 kRbusTimeout, 0},
        Scripted{"a bad start byte", [](RemoteModule& m, CommonVolatileMemory&) { m.faults.start = 0x56; }, 1,
                 kRbusBadStartSeen, 0},
        Scripted{"a bad start byte while an upload runs",
                 [](RemoteModule& m, CommonVolatileMemory& c) {
                   // The same bad start byte gives two results: while an upload runs it is
                   // kRbusBadStart with the bytes received so far, otherwise kRbusBadStartSeen
                   // with length 0.
                   m.faults.start = 0x56;
                   c.uiUploadRunning = 1;
                 },
                 1, kRbusBadStart, 4},  // the bytes in when the link looked at the start byte
        Scripted{"a reply announcing 60 bytes", [](RemoteModule& m, CommonVolatileMemory&) { m.faults.length = 60; }, 1,
                 kRbusTooLong, 0},
        Scripted{"a bad sum", [](RemoteModule& m, CommonVolatileMemory&) { m.faults.badSum = true; }, 1, kRbusBadSum,
                 28},
        Scripted{"another address, errors shown", [](RemoteModule& m, CommonVolatileMemory&) { m.faults.address = 3; },
                 1, kRbusWrongAddress, 28},
        Scripted{"another address, errors not shown",
                 [](RemoteModule& m, CommonVolatileMemory&) { m.faults.address = 3; }, 0, 0, 28},
        Scripted{"a reply ending after 200 ms",
                 [](RemoteModule& m, CommonVolatileMemory&) {
                   // Three bytes arrive, then nothing for 200000 us. The link gives up during the
                   // gap, so the rest of the reply is not counted.
                   m.faults.gapAfter = 3;
                   m.faults.gapUs = 200000;
                 },
                 1, kRbusTimeout, 0},
        Scripted{"a truncated reply", [](RemoteModule& m, CommonVolatileMemory&) { m.faults.truncateTo = 10; }, 1,
                 kRbusTimeout, 0},
        Scripted{"a late first byte within the budget",
                 [](RemoteModule& m, CommonVolatileMemory&) { m.faults.lateUs = 60000; }, 1, 0, 28}),
    [](const testing::TestParamInfo<Scripted>& info) { return "Case" + std::to_string(info.index); });

TEST_F(RBusTest, AnAbsentModuleTimesOutAfterSeventyFiveMillisecondsOfSilence) {
  Module(ModuleType::rim, 1).faults.silent = true;
  const uint64_t before = time_.NowUs();
  const Message* m = TxToAndRxFromRemote(1, 1, kRbusTypeRim, 0, 0, 0);  // a probe
  EXPECT_EQ(m->error, kRbusTimeout);
  // 100 ms pause, 2 ms settle, 9 bytes out, then (32 + 40) x 1041 us.
  const uint64_t silence = time_.NowUs() - before - 102000 - 9 * gn5sim::kRbusModelByteUs;
  // 72 byte times of 1041 us are 74952 us; two byte times of slack allow for the steps in which
  // the link looks at the clock.
  EXPECT_NEAR(static_cast<double>(silence), 74952.0, 2.0 * kRbusByteTimeUs);
}

TEST_F(RBusTest, AKnownModuleThatTimesOutHoldsThePortWhileItMayStillAnswer) {
  RemoteModule& rim = Module(ModuleType::rim, 1);
  rim.faults.silent = true;
  uint64_t before = time_.NowUs();
  EXPECT_EQ(TxToAndRxFromRemote(1, 1, kRbusTypeRim, 0, 0, 1)->error, kRbusTimeout);
  // 100 ms pause and 2 ms settle, then 200 ms from the request's first byte.
  EXPECT_NEAR(static_cast<double>(time_.NowUs() - before - 102000), 200000.0, 4.0 * kRbusByteTimeUs);
  // A reply that comes too late is heard out before the port is given up.
  rim.faults.silent = false;
  // Late enough that the reply is still on its way when the 200 ms of the first half have run out.
  rim.faults.lateUs = 170000;
  before = time_.NowUs();
  EXPECT_EQ(TxToAndRxFromRemote(1, 1, kRbusTypeRim, 0, 0, 1)->error, kRbusTimeout);
  // In microseconds: pause and settle, nine request bytes, 3000, the lateness, 28 reply bytes and
  // three more byte times, together 316677. The port is thus held until the reply has passed, yet
  // the result remains a timeout.
  const double heard = 102000 + 9 * 1042 + 3000 + 170000 + 28 * 1042 + 3 * 1041;
  EXPECT_NEAR(static_cast<double>(time_.NowUs() - before), heard, 6.0 * kRbusByteTimeUs);
}

TEST_F(RBusTest, BytesThatArriveBeforeTheRequestHasLeftAreNotItsReply) {
  // A probe of the input module gets its reply 150 ms late, while the
  // relay output module's poll is leaving.
  Module(ModuleType::rim, 1).faults.lateUs = 150000;
  Module(ModuleType::rom, 1);
  // The probe gives up after about 75 ms of silence and does not hold the port, so the next
  // request starts while the late reply is still arriving.
  EXPECT_EQ(TxToAndRxFromRemote(1, 1, kRbusTypeRim, 0, 0, 0)->error, kRbusTimeout);
  const Message* m = TxToAndRxFromRemote(1, 1, kRbusTypeRom, 0, 0x80, 1);
  EXPECT_EQ(m->error, 0);
  // Byte 2 of the reply carries the module type, and the length of 14 also tells the relay
  // module's reply from the input module's 28 bytes.
  EXPECT_EQ(m->rxBuffer[2], kRbusTypeRom);
  EXPECT_EQ(m->actualRxLength, 14u);
}

TEST_F(RBusTest, AReplyOnTheOtherPortIsNotHeard) {
  RemoteModule& rim = Module(ModuleType::rim, 5);  // port 2, address 1
  rim.faults.lateUs = 150000;
  Module(ModuleType::rom, 1);
  EXPECT_EQ(TxToAndRxFromRemote(2, 1, kRbusTypeRim, 0, 0, 0)->error, kRbusTimeout);
  // Counted after the probe, so the difference below covers the second exchange alone. Bytes from
  // port 2 leaking through would push it above 14.
  const uint32_t stale = board().Usart0().BytesReceived();
  EXPECT_EQ(TxToAndRxFromRemote(1, 1, kRbusTypeRom, 0, 0x80, 1)->error, 0);
  EXPECT_EQ(board().Usart0().BytesReceived() - stale, 14u) << "only the relay module's reply reached the USART";
}

TEST_F(RBusTest, AnExchangeAwaitingNoByteThatGetsNoneReportsNothingReceived) {
  Message m;
  InitMessage(&m);
  m.txBuffer[0] = 0xAA;
  m.adjustedTxLength = 1;
  m.expectedRxLength = 1;
  // This field sets how many bytes are awaited. At 0 the exchange ends with kRbusNothingReceived,
  // not with a timeout, although expectedRxLength is 1.
  m.adjustedRxLength = 0;
  m.port = 1;
  EXPECT_EQ(SendAndReceiveRBusData(&m), 0u);
  EXPECT_EQ(m.error, kRbusNothingReceived);
}

TEST_F(RBusTest, AStalledTransmitterGivesATransmitTimeOut) {
  // The request cannot leave, and this gets its own code, so that it is not mistaken for a module
  // that does not answer.
  board().Usart0().stalled = true;
  const Message* m = TxToAndRxFromRemote(1, 1, kRbusTypeRim, 0, 0, 1);
  EXPECT_EQ(m->error, kRbusTransmitTimeout);
}

TEST_F(RBusTest, ANonModbusExchangeAskingForSixtyBytesWaitsForThirty) {
  Message m;
  InitMessage(&m);
  m.adjustedTxLength = 1;
  m.expectedRxLength = 60;
  m.adjustedRxLength = 60;
  m.port = 1;
  SendAndReceiveRBusData(&m);
  // The limit is written back into the caller's record: 60 becomes 30, and code that uses the
  // record again sees the lower value.
  EXPECT_EQ(m.adjustedRxLength, 30u);
}

// A link descheduled for several byte times between two looks finds more
// bytes in than it awaits: the reply is complete, not timed out.
struct SlowLooks {
  // The sleeper is handed over as a plain function, which cannot carry state, so the factor has to
  // be static.
  static inline int factor = 1;
  // Lets the model's clock run on by a multiple of the time asked for, as if the process had been
  // woken late.
  static void Sleep(uint32_t us) { rbustest::RbusClock::model->AdvanceUs(static_cast<uint64_t>(us) * factor); }
};

TEST_F(RBusTest, ALinkThatLooksLateStillTakesACompleteReply) {
  Module(ModuleType::rim, 1).faults.length = 10;  // announces 12 bytes and goes on sending
  SetBoardUsSleeper(&SlowLooks::Sleep);
  for (int factor : {2, 3, 5, 7}) {
    SlowLooks::factor = factor;
    Message m;
    InitMessage(&m);
    const uint8_t poll[9] = {0xAA, 7, 1, 1, 0, 0, 0x01, 0x08, 0x55};
    std::copy(poll, poll + 9, m.txBuffer);
    m.adjustedTxLength = 9;
    m.expectedRxLength = 30;
    // The link would wait for 32 bytes, but the length byte 10 announces 12 (two more than its
    // value), and those are enough to complete the reply.
    m.adjustedRxLength = 32;
    m.maxRxLength = 50;
    m.port = 1;
    SendAndReceiveRBusData(&m);
    EXPECT_EQ(m.error, 0) << "looks every " << factor << " byte times";
    // At least 12, not exactly 12: a late look also finds bytes that came in after the announced
    // end.
    EXPECT_GE(m.actualRxLength, 12u) << factor;
    time_.AdvanceMs(100);  // the rest of the reply goes by
  }
}

// ------------------------------------------------------------ frames on the wire

TEST_F(RBusTest, APollIsTheNineByteFrameWithItsSum) {
  // The sum travels high byte first, just ahead of the closing 55, so 0x18E appears as 01 8E.
  TxToAndRxFromRemote(1, 1, kRbusTypeRim, 0, 0, 1);
  TxToAndRxFromRemote(1, 1, kRbusTypeRom, 0x05, 0x80, 1);
  // AA+07+01+01+00+00+55 = 0x108; AA+07+02+01+05+80+55 = 0x18E.
  EXPECT_THAT(HeardFrames(), ElementsAre("AA 07 01 01 00 00 01 08 55", "AA 07 02 01 05 80 01 8E 55"));
  EXPECT_EQ(board().Rbus().MalformedFrames(), 0u);
}

TEST_F(RBusTest, TheBootloaderStartFrameCarriesSixtyThreeMinusItsFields) {
  UploadContext job{};
  job.cMsgAddress = 1;
  job.cMsgType = 1;
  job.cMsgHwVersion = 0x10;
  job.cMsgFwVersion = 0x14;
  job.eAddressMode = eUploadAddressMode::ulam_normal;
  job.ePort = eUploadPort::ulpt_B;
  Message m;
  InitMessage(&m);
  StartRbusUpload(&job, &m);
  // Lets the bytes still under way reach the simulated bus before its frames are looked at.
  time_.AdvanceMs(10);
  board().Poll();
  ASSERT_EQ(HeardFrames().size(), 1u);
  // The four fields behind C1 add up to 1 + 1 + 16 + 20 = 38, and 25 is sent as hex 19. C1 itself
  // is not part of the sum.
  EXPECT_EQ(HeardFrames()[0], "C1 01 01 10 14 19");  // 63 - 38 = 25
  EXPECT_EQ(board().Rbus().Heard()[0].port, 2);
  EXPECT_EQ(m.expectedRxLength, 3u);
  EXPECT_EQ(m.error, kRbusTimeout);  // no bootloader answers here

  // A record sent in global mode awaits no answer, so the missing bootloader that gave a timeout
  // above is no error here.
  job.eAddressMode = eUploadAddressMode::ulam_global;
  m.txBuffer[0] = 0x11;
  m.txLength = 1;
  SendRbusUploadRecord(&job, &m);
  EXPECT_EQ(m.expectedRxLength, 0u);
  EXPECT_EQ(m.error, 0);
}

// ------------------------------------------------------------ lines

TEST_F(RBusTest, ThePortSelectLinesRouteOnePortOrNone) {
  SelectRBusPort(1);
  EXPECT_EQ(board().RbusPort(), 1);
  SelectRBusPort(2);
  EXPECT_EQ(board().RbusPort(), 2);
  // A number that is neither 1 nor 2 disconnects both ports; the port chosen before does not stay
  // selected.
  for (uint16_t port : {0, 3}) {
    SelectRBusPort(port);
    EXPECT_EQ(board().RbusPort(), 0) << port;
  }
}

// Port 1 owns the lowest two bits and port 2 the next two. Port 2 set to error turns 0x0002 into
// 0x0006 and leaves port 1 alone; 0 and 3 in place of a port number change both pairs, as 0x0005
// and 0x000F show.
TEST_F(RBusTest, TheLedsChangeTheirTwoBitsOfWordOne) {
  cvm().SPIoutData[1] = 0;
  SetRBusLed(1, kRbusLedActivity);
  EXPECT_EQ(static_cast<uint16_t>(cvm().SPIoutData[1]), 0x0002);
  SetRBusLed(2, kRbusLedError);
  EXPECT_EQ(static_cast<uint16_t>(cvm().SPIoutData[1]), 0x0006);
  SetRBusLed(0, kRbusLedError);
  EXPECT_EQ(static_cast<uint16_t>(cvm().SPIoutData[1]), 0x0005);
  SetRBusLed(3, kRbusLedOff);
  EXPECT_EQ(static_cast<uint16_t>(cvm().SPIoutData[1]), 0x000F);
  // A state that does not fit in two bits must not spill into the neighbouring bits of the word.
  SetRBusLed(1, 7);
  EXPECT_EQ(static_cast<uint16_t>(cvm().SPIoutData[1]), 0x000F);
}

// ------------------------------------------------------------ set-up

TEST_F(RBusTest, AnExchangeReprogramsTheUsartBeforeTheFirstByteLeaves) {
  TxToAndRxFromRemote(1, 1, kRbusTypeRim, 0, 0, 1);
  const std::vector<std::string> writes = UartWrites();
  // The order is part of the check, so a register write added to the exchange has to be added here
  // too. The DMA pointers are the page at 0x23FF2000 plus 0x400 for receiving and 0x600 for
  // sending, and TCR holds the nine bytes of the poll.
  const std::vector<std::string> expected = {
      "W US0.IDR 0xFFFFFFFF", "W US0.CR 0xC",      "W US0.BRGR 0x35C",  "W US0.MR 0x8C1",     "W US0.RTOR 0x0",
      "W US0.RNCR 0x0",       "W US0.RPR 0x23FF2400", "W US0.RCR 0x32", "W US0.TNCR 0x0",     "W US0.TPR 0x23FF2600",
      "W US0.TCR 0x9",        "W US0.PTCR 0x101",  "W US0.CR 0x150",    "W US0.CR 0x80",      "W US0.PTCR 0x200",
      "W US0.CR 0x20",        "W US0.PTCR 0x2"};
  EXPECT_THAT(writes, ElementsAreArray(expected));
}

class RBusSetUpTest : public RBusTest {
 protected:
  // Keeps the fixture from setting up the bus, so that the tests below make the first call to
  // RbusUARTinit themselves.
  bool InitBus() const override { return false; }
};

TEST_F(RBusSetUpTest, TheFirstSetUpAdoptsTheKernelsPageAndProgramsTheUsartInOrder) {
  EXPECT_EQ(RbusUARTinit(), 0);
  // The page address is published in shared memory, where a later set-up finds it once
  // pbUartInitialized is 1.
  EXPECT_EQ(cvm().rbusDmaBufferBase, 0x23FF2000u);
  EXPECT_EQ(cvm().pbUartInitialized, 1);
  EXPECT_THAT(UartWrites(),
              ElementsAre("W US0.RPR 0x23FF2400", "W US0.RNPR 0x23FF2500", "W US0.TPR 0x23FF2600",
                          "W US0.TNPR 0x23FF2700", "W US0.CR 0x4", "W US0.CR 0x8", "W US0.IDR 0xFFFFFFFF",
                          "W US0.CR 0x150", "W US0.BRGR 0x35C", "W US0.MR 0x8C1", "W US0.RTOR 0x0",
                          "W US0.PTCR 0x202", "W US0.RCR 0x0", "W US0.RNCR 0x0"));
}

TEST_F(RBusSetUpTest, ALaterSetUpReusesThePublishedPage) {
  // Deliberately not the page the kernel offers, so the receive pointer shows which was used:
  // 0x23FF3000 + 0x400 means the published one.
  cvm().rbusDmaBufferBase = 0x23FF3000;
  cvm().pbUartInitialized = 1;
  EXPECT_EQ(RbusUARTinit(), 0);
  EXPECT_EQ(cvm().rbusDmaBufferBase, 0x23FF3000u);
  EXPECT_THAT(UartWrites()[0], "W US0.RPR 0x23FF3400");
  EXPECT_EQ(TxToAndRxFromRemote(1, 1, kRbusTypeRim, 0, 0, 1)->error, 0);
}

TEST_F(RBusSetUpTest, WithoutAKernelBufferTheSetUpAsksForAResetAndEnds) {
  board().Usart0().kernelRpr = 0;
  board().Usart0().kernelRcr = 0;
  // Loads the zeroed kernel values into the registers, so the set-up finds no receive buffer to
  // take its page from.
  board().Usart0().Reset();
  // The call ends the process, so it runs in a child; changes to ordinary memory made there are
  // lost to the test.
  EXPECT_EXIT(RbusUARTinit(), testing::ExitedWithCode(1), "");
  // The child's requests are in the store the test shares with it.
  EXPECT_EQ(cvm().uiControllerResetRequired, kControllerResetRequest);
  EXPECT_EQ(cvm().exitAllLoops, 1);
  // The message queue belongs to the kernel, so the child's error line can still be read after it
  // has ended.
  const std::vector<std::string> errors = boardtest::DrainQueue(kErrorQueueKey);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("R-BUS DMA Buffer Error"), std::string::npos);
}

TEST_F(RBusTest, ATestButtonReinitialisationLeavesNoDescriptorOrMappingBehind) {
  for (int press = 0; press < 3; ++press) {
    // Both flags together ask for the full set-up. RbusUARTinit clears ucTestButton, so it must be
    // set again for each press.
    cvm().ucTestButton = 1;
    cvm().ucTestButton2 = 1;
    EXPECT_EQ(RbusUARTinit(), 0);
    EXPECT_EQ(cvm().ucTestButton, 0);
  }
  EXPECT_EQ(TxToAndRxFromRemote(1, 1, kRbusTypeRim, 0, 0, 1)->error, 0);
  CleanUpRbus();
  // After three set-ups one clean-up must be enough: both mappings gone and both descriptors back
  // at -1.
  EXPECT_FALSE(HardwareMapped(RbusUARTmap()));
  EXPECT_FALSE(HardwareMapped(RbusDmaBuffersMap()));
  EXPECT_EQ(RbusUARTmap()->fd, -1);
  EXPECT_EQ(RbusDmaBuffersMap()->fd, -1);
}

TEST_F(RBusTest, TheTestButtonAloneReinitialisesThePinsAndLeavesTheUsart) {
  cvm().ucTestButton = 1;
  // With the second flag at 0 the USART gets no register write at all, but the request is still
  // marked as done by clearing ucTestButton.
  cvm().ucTestButton2 = 0;
  EXPECT_EQ(RbusUARTinit(), 0);
  EXPECT_TRUE(UartWrites().empty());
  EXPECT_EQ(cvm().ucTestButton, 0);
}

}  // namespace
