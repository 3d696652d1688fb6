// The battery-sensor bus driver and its frames against the simulated USART1,
// its DMA page and the jar sensors of the plant.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "CommonMemory.h"
#include "Logging.h"
#include "SensorBusFixture.h"

namespace {

using bustest::SensorBusTest;
using boardtest::DrainQueue;
using testing::HasSubstr;
using Lines = std::vector<std::string>;

// The body starts at index 5 because the first five bytes belong to the header, three address
// bytes and the length. txLength counts those five too, so a body of 5 bytes gives 10. An expected
// length of 0 means that no reply is awaited.
Message Request(std::initializer_list<uint8_t> body, uint32_t expected) {
  Message m;
  InitMessage(&m);
  uint32_t i = 5;
  for (uint8_t b : body) m.txBuffer[i++] = b;
  m.txLength = i;
  m.expectedRxLength = expected;
  return m;
}

// A whole frame ready for the transfer alone, as the frame layer leaves it.
Message Framed(std::initializer_list<uint8_t> body, uint32_t expected) {
  // Tests that call SendAndReceiveBatterySensorData directly skip the framing done by
  // TxToAndRxFromSensor, so the frame has to be completed here.
  Message m = Request(body, expected);
  m.txBuffer[0] = kBsFrameHeader;
  for (int i = 0; i < 3; ++i) m.txBuffer[1 + i] = bustest::kMac[3 + i];
  // The length byte counts what follows it, including the two sum bytes still to be added:
  // txLength 10 gives 7, the 5 body bytes plus 2. It has to be in place before AddChecksum,
  // because the sum covers it.
  m.txBuffer[4] = static_cast<uint8_t>(m.txLength - 3);
  m.adjustedTxLength = AddChecksum(&m);
  // The reply ends in a two-byte sum as well, which the expected length leaves out.
  m.adjustedRxLength = expected + 2;
  return m;
}

// Counts lines that contain the text, so a line holding it twice still counts once.
size_t Count(const Lines& lines, const std::string& text) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// ------------------------------------------------------------ frames on the wire

struct GoldenFrame {
  const char* kind;
  // The fixture is passed in so that a row can latch another port or look up a jar's row before it
  // sends.
  std::function<void(SensorBusTest&)> send;
  Lines wire;  // every frame the sensors heard, worked out by hand
};

class GoldenFrameTest : public SensorBusTest, public testing::WithParamInterface<GoldenFrame> {};

TEST_P(GoldenFrameTest, TheFrameOnTheWireIsTheOneWorkedOutByHand) {
  MakeString(1, 4);
  MakeString(2, 4);
  AssignIds(1);
  // With this set, port requests get acknowledged. Without it SelectPort ends in a time-out, which
  // would upset a row that selects a port.
  bustest::BusClock::mainRunning = true;
  // Port 1 is the default for the rows. Those that address string 2 latch port 2 themselves before
  // sending.
  Latch(1);
  GetParam().send(*this);
  EXPECT_EQ(HeardFrames(), GetParam().wire) << GetParam().kind;
  EXPECT_EQ(board().Bus().MalformedFrames(), 0u);
}

// The message and its error are dropped, which suits rows where just the bytes sent matter.
void Exchange(std::initializer_list<uint8_t> body, uint32_t expected) {
  Message m = Request(body, expected);
  TxToAndRxFromSensor(&m);
}

// The length 07 covers the five body bytes and the sum. The bytes before the sum add up to 0x41A,
// sent high byte first as 04 1A.
const std::string kReset1 = "55 12 34 56 07 09 1D FF FE FF 04 1A";

// In each row the last two bytes are the sum of all bytes before them, high byte first. For the
// 0xA0 read, 55 + 12 + 34 + 56 + 07 + 01 + 00 + 02 + A0 + 00 is 0x19B, hence 01 9B. The 0x90 row
// has nine body bytes, so its length is 14 - 3 = 0x0B. A change to any byte of a row therefore
// means working out its sum again.
INSTANTIATE_TEST_SUITE_P(
    EveryRequestKind, GoldenFrameTest,
    testing::Values(
        GoldenFrame{"0xA0 read",
                    [](SensorBusTest& t) {
                      Message m;
                      // String, jar, command and data byte appear in this order on the wire: 01,
                      // 00 02, A0, 00.
                      GetSensorData(1, 2, kBsReadMeasurements, 0, t.JarRowOf(1, 2), &m);
                    },
                    {"55 12 34 56 07 01 00 02 A0 00 01 9B"}},
        GoldenFrame{"0xB0 LED",
                    [](SensorBusTest& t) {
                      Message m;
                      GetSensorData(1, 2, kBsSetLed, 3, t.JarRowOf(1, 2), &m);
                    },
                    {"55 12 34 56 07 01 00 02 B0 03 01 AE"}},
        GoldenFrame{"0xC0 admittance step",
                    [](SensorBusTest& t) {
                      // The test body latched port 1, so the port of string 2 must be latched
                      // before its sensors can hear the frame.
                      t.Latch(2);
                      Message m;
                      GetSensorData(2, 3, kBsAdmittanceStep, 3, t.JarRowOf(2, 3), &m);
                    },
                    {"55 12 34 56 07 02 00 03 C0 03 01 C0"}},
        GoldenFrame{"0x80 electrolyte calibration",
                    [](SensorBusTest&) { Exchange({1, 0, 4, kBsCalibrateElectrolyte, 0}, 12); },
                    {"55 12 34 56 07 01 00 04 80 00 01 7D"}},
        GoldenFrame{"0x90 start equalizing, 14 bytes before the sum",
                    [](SensorBusTest&) { Exchange({1, 0, 2, kBsStartEqualizing, 29, 0x02, 0xDD, 0x00, 0xF0}, 12); },
                    {"55 12 34 56 0B 01 00 02 90 1D 02 DD 00 F0 03 7B"}},
        GoldenFrame{"0x91 stop equalizing", [](SensorBusTest&) { Exchange({1, 0, 2, kBsStopEqualizing}, 12); },
                    {"55 12 34 56 06 01 00 02 91 01 8B"}},
        GoldenFrame{"0x92 equalization state", [](SensorBusTest&) { Exchange({1, 0, 2, kBsEqualizationState}, 12); },
                    {"55 12 34 56 06 01 00 02 92 01 8C"}},
        GoldenFrame{"0xF0 probe", [](SensorBusTest&) { Exchange({1, 0, 0, kBsProbe, 0}, 10); },
                    {"55 12 34 56 07 01 00 00 F0 00 01 E9"}},
        GoldenFrame{"0xF1 assign id", [](SensorBusTest&) { Exchange({1, 0x10, 0x01, kBsAssignId, 1}, 11); },
                    {"55 12 34 56 07 01 10 01 F1 01 01 FC"}},
        GoldenFrame{"0xFD ramp step and position",
                    [](SensorBusTest& t) {
                      t.Latch(2);
                      // The first frame waits for a 6-byte reply, while the second expects none
                      // and returns without a receive wait. Both must show up on the wire, in this
                      // order.
                      Exchange({2, 0x03, 0xF1, kBsRampStep, 0}, 6);
                      Exchange({2, 0x03, 0xF1, kBsRampStep, 1}, 0);
                    },
                    {"55 12 34 56 07 02 03 F1 FD 00 02 EB", "55 12 34 56 07 02 03 F1 FD 01 02 EC"}},
        GoldenFrame{"0x70 reset one sensor", [](SensorBusTest&) { ResetOneSensor(1, 3, 1); },
                    {"55 12 34 56 06 01 00 03 70 01 6B"}},
        GoldenFrame{"string reset", [](SensorBusTest&) { ResetSensorsOnThisString(1, 2); }, {kReset1, kReset1}}),
    [](const testing::TestParamInfo<GoldenFrame>& info) { return "Kind" + std::to_string(info.index); });

TEST_F(SensorBusTest, AReplyWhoseSumIsOffByOneIsErrorFive) {
  Latch(1);
  AssignIds(1);
  Sensor(1, 2).faults.badChecksum = true;
  Message m = Request({1, 0, 2, kBsReadMeasurements, 0}, kBsReplyLength);
  TxToAndRxFromSensor(&m);
  EXPECT_EQ(m.error, kBsErrorChecksum);
  // One failed exchange counts once: TxToAndRxFromSensor does not try again by itself. The repeats
  // come from GetSensorData.
  EXPECT_EQ(m.errorCount, 1);
  // The transfer itself succeeded, so the full length is recorded although the sum is wrong. A
  // missing reply leaves the length as it was.
  EXPECT_EQ(m.actualRxLength, 14u);
}

TEST_F(SensorBusTest, AFrameWithOneDataByteIsTwelveBytesWithLengthSeven) {
  // With no reply expected, the outcome depends on the framing alone, so neither a latched port
  // nor assigned ids are needed.
  Message m = Request({1, 0, 2, kBsReadMeasurements, 0}, 0);
  TxToAndRxFromSensor(&m);
  // txLength stays at the 10 bytes without the sum. The two sum bytes appear only in
  // adjustedTxLength, and the length byte is 10 - 3 = 7.
  EXPECT_EQ(m.txLength, 10u);
  EXPECT_EQ(m.adjustedTxLength, 12u);
  EXPECT_EQ(m.txBuffer[4], 7);
}

// ------------------------------------------------------------ transfer budgets

struct Timing {
  const char* name;
  std::function<void(gn5sim::JarSensor&)> fault;
  // Lengthens the receive budget for this one message: a reply 90 ms late fails with 0 here and
  // succeeds with 100000.
  uint32_t extraRxTimeUs;
  int32_t error;
  uint32_t length;  // actualRxLength afterwards (kept from before on an error)
};

class TransferTimingTest : public SensorBusTest, public testing::WithParamInterface<Timing> {};

TEST_P(TransferTimingTest, TheBudgetsDecideTheOutcome) {
  Latch(1);
  AssignIds(1);
  GetParam().fault(Sensor(1, 2));
  Message m = Request({1, 0, 2, kBsReadMeasurements, 0}, kBsReplyLength);
  // Set after Request has initialised the message, and before the exchange that reads it.
  m.uiExtraRxTimeUs = GetParam().extraRxTimeUs;
  TxToAndRxFromSensor(&m);
  EXPECT_EQ(m.error, GetParam().error);
  EXPECT_EQ(m.actualRxLength, GetParam().length);
  EXPECT_EQ(board().Bus().MalformedFrames(), 0u);
}

// The request ends about 50 ms after the transfer starts and the transmit
// wait about 42 ms; the 14-byte reply takes 58 ms. The receive budget is 24
// byte times (100.8 ms) from the transmit wait, restarted at 14 byte times
// when the first byte is seen.
INSTANTIATE_TEST_SUITE_P(
    Budgets, TransferTimingTest,
    testing::Values(
        Timing{"prompt", [](gn5sim::JarSensor&) {}, 0, 0, 14},
        Timing{"slow turnaround inside the budget", [](gn5sim::JarSensor& s) { s.turnaroundUs = 60000; }, 0, 0, 14},
        Timing{"late first byte finishing only thanks to the restart",
               [](gn5sim::JarSensor& s) { s.faults.lateUs = 70000; }, 0, 0, 14},
        Timing{"first byte after the budget", [](gn5sim::JarSensor& s) { s.faults.lateUs = 90000; }, 0,
               kBsErrorNoReply, 0},
        Timing{"extra time lets the late sensor answer", [](gn5sim::JarSensor& s) { s.faults.lateUs = 90000; },
               100000, 0, 14},
        Timing{"short gap inside the reply", [](gn5sim::JarSensor& s) {
                 // The restarted budget is 14 byte times, 58.8 ms at 4.2 ms each. After the first
                 // byte 13 remain, taking 54.6 ms, so a 2 ms gap still fits with 56.6 ms.
                 s.faults.gapAfter = 1;
                 s.faults.gapUs = 2000;
               }, 0, 0, 14},
        Timing{"long gap inside the reply", [](gn5sim::JarSensor& s) {
                 // The same sum with a 20 ms gap comes to 74.6 ms, beyond the restarted 58.8 ms,
                 // so the reply counts as missing even though its first byte arrived.
                 s.faults.gapAfter = 1;
                 s.faults.gapUs = 20000;
               }, 0, kBsErrorNoReply, 0},
        Timing{"silent", [](gn5sim::JarSensor& s) { s.faults.silent = true; }, 0, kBsErrorNoReply, 0},
        Timing{"truncated", [](gn5sim::JarSensor& s) { s.faults.truncateTo = 10; }, 0, kBsErrorNoReply, 0},
        Timing{"over-long", [](gn5sim::JarSensor& s) { s.faults.extraBytes = 6; }, 0, 0, 14}),
    [](const testing::TestParamInfo<Timing>& info) { return "Case" + std::to_string(info.index); });

TEST_F(SensorBusTest, ASensorThatNeverAnswersCostsTheWholeBudget) {
  Latch(1);
  // No ids are assigned in this test, so nothing answers to address 9.
  Message m = Request({1, 0, 9, kBsReadMeasurements, 0}, kBsReplyLength);
  // The driver clock counts milliseconds. With a byte time of 4200 us, the 35 byte times checked
  // below are 147 ms.
  const uint32_t before = boardtest::DriverClock::now;
  TxToAndRxFromSensor(&m);
  EXPECT_EQ(m.error, kBsErrorNoReply);
  // One byte time before the start, 10 for the transmit wait, 14 + 10 for the reply.
  EXPECT_EQ(boardtest::DriverClock::now - before, (1 + 10 + 24) * kBsByteTimeUs / 1000);
}

TEST_F(SensorBusTest, AnOverLongReplyNeverLeaksIntoTheNextExchange) {
  Latch(1);
  AssignIds(1);
  // The sensor sends 30 bytes more than the 14 the transfer takes, so it is still talking when the
  // first exchange is complete.
  Sensor(1, 2).faults.extraBytes = 30;
  Message m = Request({1, 0, 2, kBsReadMeasurements, 0}, kBsReplyLength);
  TxToAndRxFromSensor(&m);
  // If the first exchange failed, the second would say nothing about leftovers, so the test stops
  // here.
  ASSERT_EQ(m.error, 0);
  Message next = Request({1, 0, 3, kBsReadMeasurements, 0}, kBsReplyLength);
  TxToAndRxFromSensor(&next);
  EXPECT_EQ(next.error, 0);
  // The reply starts with the address of the jar that was asked. A leftover byte from jar 2 would
  // shift or replace it.
  EXPECT_EQ(next.rxBuffer[0], 3);
  EXPECT_EQ(next.rxBuffer[4], 12);
}

TEST_F(SensorBusTest, SeveralSensorsAnsweringAtOnceGiveACorruptReply) {
  Latch(1);
  AssignIds(1);
  // Two sensors now share id 2 and both answer the same request.
  Sensor(1, 3).id = 2;
  // A different voltage makes the two replies differ, so that their overlap on the line damages
  // the bytes.
  Sensor(1, 3).millivolts = 11000;
  Message m = Request({1, 0, 2, kBsReadMeasurements, 0}, kBsReplyLength);
  TxToAndRxFromSensor(&m);
  EXPECT_EQ(m.error, kBsErrorChecksum);
}

TEST_F(SensorBusTest, AStalledTransmitterIsErrorSeventeenAfterItsBudget) {
  Latch(1);
  board().Usart1().stalled = true;
  // The transfer is called directly, without the frame layer around it, so the frame must already
  // be complete.
  Message m = Framed({1, 0, 2, kBsReadMeasurements, 0}, kBsReplyLength);
  // A recognisable earlier length: finding 7 again afterwards shows that a failed transmit leaves
  // the field alone.
  m.actualRxLength = 7;
  // The 19 byte times checked below are 79.8 ms, which the integer division cuts to 79.
  const uint32_t before = boardtest::DriverClock::now;
  SendAndReceiveBatterySensorData(&m);
  EXPECT_EQ(m.error, kBsErrorTransmit);
  EXPECT_EQ(m.actualRxLength, 7u);
  // One byte time before the start, 12 + 3 for the transmit wait, 3 after it.
  EXPECT_EQ(boardtest::DriverClock::now - before, (1 + 15 + 3) * kBsByteTimeUs / 1000);
}

TEST_F(SensorBusTest, ARequestWithoutReplyReturnsThreeByteTimesAfterTheTransmitWait) {
  Latch(1);
  // Four body bytes make txLength 9 and, with the sum, an 11-byte frame.
  Message m = Framed({1, 0, 2, kBsResetSensor}, 0);
  m.actualRxLength = 7;
  const uint32_t before = boardtest::DriverClock::now;
  EnableBatterySensorCom();
  // Without a reply the return value is the length already in the message, here the 7 stored
  // above, and not 0.
  EXPECT_EQ(SendAndReceiveBatterySensorData(&m), 7u);
  DisableBatterySensorCom();
  EXPECT_EQ(m.error, 0);
  // The 11 bytes leave the DMA transfer after 9 byte times.
  EXPECT_EQ(boardtest::DriverClock::now - before, (1 + 9 + 3) * kBsByteTimeUs / 1000);
  EXPECT_EQ(HeardFrames(), Lines{"55 12 34 56 06 01 00 02 70 01 6A"});
}

TEST_F(SensorBusTest, TheReceiveTransferIsCutTo256Bytes) {
  Latch(1);
  Message m = Framed({1, 0, 2, kBsReadMeasurements, 0}, 300);
  // Framed would have asked for 302 bytes. Either way the count is above the limit of 256.
  m.adjustedRxLength = 300;
  SendAndReceiveBatterySensorData(&m);
  // The cut is written back to the message. In the programming sequence below, the next receive
  // buffer starts 0x100 bytes after the first, so a longer transfer would run into it.
  EXPECT_EQ(m.adjustedRxLength, 256u);
  EXPECT_THAT(UartAccesses(), testing::Contains("W US1.RCR 0x100"));
}

// ------------------------------------------------------------ register programming

TEST_F(SensorBusTest, OneTransferProgramsTheUsartInItsOrder) {
  Latch(1);
  AssignIds(1);
  // Drops the accesses made by the setup, so that the trace begins with the transfer under test.
  board().ClearTrace();
  Message m = Request({1, 0, 2, kBsReadMeasurements, 0}, kBsReplyLength);
  TxToAndRxFromSensor(&m);
  ASSERT_EQ(m.error, 0);
  const Lines all = UartAccesses();
  // The receive side is programmed before the transmit side. The counts are those of this
  // exchange: 0xE is the 14-byte reply and 0xC the 12-byte request. The list is compared in order,
  // so swapping two register accesses in the driver fails the test.
  const Lines start = {"W US1.IDR 0xFFFFFFFF", "R US1.BRGR",          "W US1.CR 0x4",        "W US1.RNCR 0x0",
                       "W US1.RPR 0x23FF1000", "W US1.RCR 0xE",       "W US1.CR 0x8",        "W US1.TNCR 0x0",
                       "W US1.TPR 0x23FF1200", "W US1.TCR 0xC",       "W US1.CR 0x10",       "R US1.CSR",
                       "W US1.PTCR 0x101",     "W US1.CR 0x50",       "R US1.CSR"};
  // The iterator arithmetic below needs at least this many entries, hence a check that stops the
  // test.
  ASSERT_GE(all.size(), start.size());
  EXPECT_EQ(Lines(all.begin(), all.begin() + static_cast<long>(start.size())), start);
  // Between start and end the driver polls the status a number of times that depends on timing, so
  // just the two ends of the trace are compared.
  const Lines end = {"R US1.CSR", "W US1.CR 0xA0", "W US1.PTCR 0x202", "R US1.RPR"};
  EXPECT_EQ(Lines(all.end() - static_cast<long>(end.size()), all.end()), end);
}

TEST_F(SensorBusTest, ABaudRateChangedByAnotherUserIsWrittenBack) {
  // Stands in for another user of the USART: the divisor no longer matches the 0xD70 that the
  // driver programmed.
  write32(*BsUARTmap(), board::US_BRGR, 100);
  board().ClearTrace();
  Message m = Request({1, 0, 2, kBsReadMeasurements, 0}, 0);
  TxToAndRxFromSensor(&m);
  const Lines all = UartAccesses();
  // Entry 0 is the interrupt disable. The mismatch found by the read then brings three writes,
  // divisor, mode and time-out. In the undisturbed transfer above, the same read is followed
  // directly by a control write.
  EXPECT_EQ(Lines(all.begin() + 1, all.begin() + 5),
            (Lines{"R US1.BRGR", "W US1.BRGR 0xD70", "W US1.MR 0x8C0", "W US1.RTOR 0x0"}));
}

class BusInitTest : public SensorBusTest {
 protected:
  // Keeps the fixture from starting the bus, so that each test makes the first BsUARTinit call
  // itself and can prepare the registers beforehand.
  bool InitBus() const override { return false; }
};

// The four buffers lie 0x100 apart in one page: receive, next receive, transmit and next transmit
// at offsets 0, 0x100, 0x200 and 0x300. Both a first and a later start must write exactly this
// sequence.
const Lines kProgramming = {"W US1.RPR 0x23FF1000", "W US1.RNPR 0x23FF1100", "W US1.TPR 0x23FF1200",
                            "W US1.TNPR 0x23FF1300", "W US1.CR 0x4",         "W US1.CR 0x8",
                            "W US1.IDR 0xFFFFFFFF",  "W US1.BRGR 0xD70",     "W US1.MR 0x8C0",
                            "W US1.RTOR 0x0",        "W US1.PTCR 0x202",     "W US1.RCR 0x0",
                            "W US1.RNCR 0x0"};

// A first start reads the receive registers and a later one does not. Leaving out the reads lets
// both be compared with the same list. Entries must not be empty, since the first character is
// looked at.
Lines Writes(const Lines& accesses) {
  Lines writes;
  for (const std::string& a : accesses)
    if (a[0] == 'W') writes.push_back(a);
  return writes;
}

TEST_F(BusInitTest, TheFirstStartAdoptsThePageOfTheKernelsReceiveBuffer) {
  ASSERT_EQ(BsUARTinit(), 0);
  // The page address is kept in the common store, where a later program finds it again.
  EXPECT_EQ(cvm().bsDmaBufferBase, 0x23FF1000u);
  EXPECT_EQ(cvm().bsUartInitialized, 1);
  const Lines all = UartAccesses();
  // The kernel's pointer and count must be read first, because the programming that follows
  // overwrites the receive pointer.
  EXPECT_EQ(Lines(all.begin(), all.begin() + 2), (Lines{"R US1.RPR", "R US1.RCR"}));
  EXPECT_EQ(Writes(all), kProgramming);
  EXPECT_TRUE(HardwareMapped(BsDmaBuffersMap()));
}

TEST_F(BusInitTest, ALaterProgramReusesThePageWithoutLookingAtTheReceiveRegisters) {
  ASSERT_EQ(BsUARTinit(), 0);
  // Clears what belongs to the program while the common store keeps the page address, which is the
  // situation of a second program starting.
  ResetSensorBusProgramState();
  // A receive pointer of 0 is fatal on a first start, so success here shows that the address came
  // from the store.
  board().Usart1().Write(board::PDC_RPR, 0);  // what the first program left behind is not looked at
  board().ClearTrace();
  ASSERT_EQ(BsUARTinit(), 0);
  const Lines all = UartAccesses();
  EXPECT_EQ(all.front(), "W US1.RPR 0x23FF1000");
  EXPECT_EQ(Writes(all), kProgramming);
}

using BusInitDeathTest = BusInitTest;

TEST_F(BusInitDeathTest, NoKernelBufferIsFatalAndAsksForAReboot) {
  // The first case has no buffer address at all. The second has one, but its count of 1023 is one
  // short of the 1024 bytes that four 256-byte buffers take.
  for (const auto& [rpr, rcr] : {std::pair<uint32_t, uint32_t>{0, 4032}, {0x23FF1040, 1023}}) {
    board().Usart1().Write(board::PDC_RPR, rpr);
    board().Usart1().Write(board::PDC_RCR, rcr);
    // Both flags are cleared for each case, otherwise the second would pass on what the first left
    // behind.
    cvm().exitAllLoops = 0;
    cvm().uiControllerResetRequired = 0;
    // The call runs in a child process that exits. The checks after it see the child's writes
    // because the store is memory shared between processes.
    EXPECT_EXIT(BsUARTinit(), testing::ExitedWithCode(1), "");
    EXPECT_EQ(cvm().uiControllerResetRequired, kControllerResetRequest);
    EXPECT_EQ(cvm().exitAllLoops, 1);
    EXPECT_EQ(cvm().bsDmaBufferBase, 0u);
    EXPECT_EQ(cvm().bsUartInitialized, 0);
  }
  // The messages of both children are collected here, one for each case.
  const Lines errors = DrainQueue(kErrorQueueKey);
  EXPECT_EQ(Count(errors, "BS DMA Buffer Error"), 2u);
}

// ------------------------------------------------------------ addressed exchange

TEST_F(SensorBusTest, TenFailuresFaultTheJarWithOneLineAndTheNextGoodReplyRecoversIt) {
  MakeString(1, 4);
  Latch(1);
  AssignIds(1);
  VtlBatJarDefinations& jar = JarRecord(1, 2);
  jar.usVtlBatJarSensorStatus = 1;
  // Removes lines queued during the setup, so that the comparison below can demand exactly one.
  DrainQueue(kDebugQueueKey);
  Sensor(1, 2).faults.silent = true;
  Message m;
  // Each call tries ten times before it gives up, so three calls make the 30 polls and 30 errors
  // checked below.
  for (int cycle = 0; cycle < 3; ++cycle) GetSensorData(1, 2, kBsReadMeasurements, 0, JarRowOf(1, 2), &m);
  EXPECT_EQ(m.error, kBsErrorNoReply);
  EXPECT_EQ(jar.usVtlBatJarSensorStatus, 2);
  EXPECT_EQ(jar.vtlBatBatteryPolls, 30);
  EXPECT_EQ(jar.vtlBatBatteryErrors, 30);
  EXPECT_EQ(StringRecord(1).uiVtlBatStringErrors, 30u);
  EXPECT_EQ(cvm().uiBatterySensorErrors, 30u);
  EXPECT_EQ(TotalComErrors, 30u);
  // Three failed cycles give one line, because the report belongs to the change of status to 2 and
  // not to each failure.
  EXPECT_EQ(DrainQueue(kDebugQueueKey), Lines{"gn5bscom, string 1 jar 2 Battery sensor fault"});

  Sensor(1, 2).faults.silent = false;
  // A good reply ends the tries at once: two calls add two polls, 30 to 32, and the recovery is
  // reported once.
  GetSensorData(1, 2, kBsReadMeasurements, 0, JarRowOf(1, 2), &m);
  GetSensorData(1, 2, kBsReadMeasurements, 0, JarRowOf(1, 2), &m);
  EXPECT_EQ(m.error, 0);
  EXPECT_EQ(jar.usVtlBatJarSensorStatus, 1);
  EXPECT_EQ(jar.vtlBatBatteryPolls, 32);
  EXPECT_EQ(DrainQueue(kDebugQueueKey), Lines{"gn5bscom, string 1 jar 2 Battery sensor recovered"});
}

TEST_F(SensorBusTest, ARecoveredJarWithAnAdmittanceTimeButNoAdmittanceBecomesAWarning) {
  MakeString(1, 4);
  Latch(1);
  AssignIds(1);
  VtlBatJarDefinations& jar = JarRecord(1, 2);
  jar.usVtlBatJarSensorStatus = 2;
  jar.usVtlBatJarCellAdmittance = 0;
  // A time is recorded although the admittance is 0, so the recovery takes the status from 2 to 7
  // instead of back to 1.
  jar.cVtlBatJarAdmittanceTime[0] = 7;
  Message m;
  GetSensorData(1, 2, kBsReadMeasurements, 0, JarRowOf(1, 2), &m);
  EXPECT_EQ(jar.usVtlBatJarSensorStatus, 7);
}

TEST_F(SensorBusTest, AnAbsentJarStaysAbsentAndReportsNothingCycleAfterCycle) {
  MakeString(1, 4);
  Latch(1);
  // Status 6 must survive the failed tries. For the jar in the fault test above, the same failures
  // led to status 2 and a line in the queue.
  JarRecord(1, 4).usVtlBatJarSensorStatus = 6;
  // Takes the last sensor off the port, so that nothing is there to answer for jar 4.
  board().Bus().Port(1).sensors.pop_back();
  DrainQueue(kDebugQueueKey);
  Message m;
  for (int cycle = 0; cycle < 3; ++cycle) GetSensorData(1, 4, kBsReadMeasurements, 0, JarRowOf(1, 4), &m);
  EXPECT_EQ(JarRecord(1, 4).usVtlBatJarSensorStatus, 6);
  EXPECT_TRUE(DrainQueue(kDebugQueueKey).empty());
}

TEST_F(SensorBusTest, AFailedAdmittanceStepOrLedOfAFaultedJarReturnsAfterOneTryCountingNoError) {
  MakeString(1, 4);
  Latch(1);
  VtlBatJarDefinations& jar = JarRecord(1, 2);
  Message m;
  // The admittance step is sent while the jar is not yet faulted, and gets a single try all the
  // same.
  GetSensorData(1, 2, kBsAdmittanceStep, 3, JarRowOf(1, 2), &m);
  // Set between the calls because the single try of the LED command is checked for a faulted jar.
  jar.usVtlBatJarSensorStatus = 2;
  GetSensorData(1, 2, kBsSetLed, 1, JarRowOf(1, 2), &m);
  EXPECT_EQ(m.error, kBsErrorNoReply);
  // One poll for each of the two calls, compared with ten for a failed reading. The error counters
  // stay at 0.
  EXPECT_EQ(jar.vtlBatBatteryPolls, 2);
  EXPECT_EQ(jar.vtlBatBatteryErrors, 0);
  EXPECT_EQ(TotalComErrors, 0u);
}

TEST_F(SensorBusTest, WithTheTestFixtureTheExchangeStopsAfterFourTries) {
  MakeString(1, 4);
  Latch(1);
  // This flag lowers the limit from ten tries to four. The jar is still marked faulted at the end.
  ptrCommonNonvolatileMemory->testFixture = 1;
  Message m;
  GetSensorData(1, 2, kBsReadMeasurements, 0, JarRowOf(1, 2), &m);
  ptrCommonNonvolatileMemory->testFixture = 0;
  EXPECT_EQ(JarRecord(1, 2).vtlBatBatteryErrors, 4);
  EXPECT_EQ(JarRecord(1, 2).usVtlBatJarSensorStatus, 2);
}

// ------------------------------------------------------------ port selection

TEST_F(SensorBusTest, GnMainSwitchesTheRequestedPortAndTheSelectionIsAcknowledged) {
  MakeString(2, 4);
  bustest::BusClock::mainRunning = true;
  // The second argument asks for the short test as part of the selection.
  EXPECT_EQ(SelectPort(2, 1), 0);
  EXPECT_EQ(cvm().usPortSelected, 2);
  EXPECT_EQ(cvm().presentPort, 2);
  EXPECT_EQ(board().SelectBits(), 1);
  EXPECT_EQ(SelectPortStatistics().selectCount, 1u);
  EXPECT_EQ(SelectPortStatistics().totalSelectTime, 10u);
  // Selecting port 0 withdraws the request and succeeds without a string.
  EXPECT_EQ(SelectPort(0, 0), 0);
  EXPECT_EQ(cvm().usPortRequested, 0);
}

TEST_F(SensorBusTest, ASilentSwitcherTimesOutWithTenReportsThenOneCutOffLine) {
  MakeString(1, 4);
  DrainQueue(kErrorQueueKey);
  // mainRunning is not set here, so no request is acknowledged. Calls 1 to 10 each queue a report,
  // call 11 queues the suppression line and call 12 queues nothing, which gives 11 lines.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(SelectPort(1, 0), kBsErrorSelectTimeout);
  const Lines errors = DrainQueue(kErrorQueueKey);
  EXPECT_EQ(errors.size(), 11u);
  EXPECT_EQ(Count(errors, "Timeout waiting select port 1, has port 0"), 10u);
  EXPECT_THAT(errors.back(), HasSubstr("Begin suppressing port select error messages"));
  // Suppression concerns the messages alone: all 12 failures are still counted.
  EXPECT_EQ(SelectPortStatistics().selectFailed, 12u);
}

// Once the controller stops, gn5main switches no port any more: a time-out
// then is reported nowhere.
TEST_F(SensorBusTest, AfterTheStopRequestATimeOutIsNotReported) {
  MakeString(1, 4);
  DrainQueue(kErrorQueueKey);
  cvm().shutdownRequest = kShutdownRequest;
  // The caller still gets the time-out as the result; just the queue stays empty.
  EXPECT_EQ(SelectPort(1, 0), kBsErrorSelectTimeout);
  EXPECT_THAT(DrainQueue(kErrorQueueKey), testing::IsEmpty());
}

TEST_F(SensorBusTest, AnUnpluggedPortIsNineteenAndItsStringDisconnectedOnce) {
  MakeString(3, 4);
  board().Control("bus port 3 plug");
  bustest::BusClock::mainRunning = true;
  // The port has to be seen connected first, so that the unplugging is a change to report.
  ASSERT_EQ(SelectPort(3, 1), 0);
  board().Control("bus port 3 unplug");
  DrainQueue(kDebugQueueKey);
  EXPECT_EQ(SelectPort(3, 1), kBsErrorNoString);
  // The second failure returns the same error but adds no line, since the string already has
  // status 10.
  EXPECT_EQ(SelectPort(3, 1), kBsErrorNoString);
  EXPECT_EQ(StringRecord(3).usVtlBatStringStatus, 10);
  EXPECT_EQ(DrainQueue(kDebugQueueKey), Lines{"gn5bscom, Port 3 Disconnected"});
  board().Control("bus port 3 plug");
  EXPECT_EQ(SelectPort(3, 1), 0);
  EXPECT_EQ(StringRecord(3).usVtlBatStringStatus, 1);
  EXPECT_EQ(DrainQueue(kDebugQueueKey), Lines{"gn5bscom, Port 3 Reconnected"});
}

TEST_F(SensorBusTest, AnEmptyPortOfAStringWithoutJarsGivesStatusZero) {
  // With no jars in its record the string goes to status 0, while the four-jar string above goes
  // to 10.
  MakeString(4, 0);
  StringRecord(4).usVtlBatStringStatus = 1;
  bustest::BusClock::mainRunning = true;
  EXPECT_EQ(SelectPort(4, 0), kBsErrorNoString);
  EXPECT_EQ(StringRecord(4).usVtlBatStringStatus, 0);
}

TEST_F(SensorBusTest, APluggedPortWithoutAStringRecordAsksForItsDiscovery) {
  // No string record is made for port 5. The selection still succeeds and leaves a discovery
  // request behind.
  board().Control("bus port 5 plug");
  bustest::BusClock::mainRunning = true;
  DrainQueue(kDebugQueueKey);
  EXPECT_EQ(SelectPort(5, 0), 0);
  EXPECT_EQ(cvm().stringsToDiscover[5], 1);
  EXPECT_EQ(DrainQueue(kDebugQueueKey), Lines{"gn5bscom, Port 5 Connected"});
}

TEST_F(SensorBusTest, AShortedPortIsEighteenReportedOnceAndRestoredWhenTheShortGoes) {
  MakeString(1, 4);
  StringRecord(1).usVtlBatStringStatus = 1;
  board().Control("bus port 1 short");
  bustest::BusClock::mainRunning = true;
  DrainQueue(kErrorQueueKey);
  EXPECT_EQ(SelectPort(1, 1), kBsErrorShorted);
  // The repeat returns the error again without a second report, as the string already has status
  // 3.
  EXPECT_EQ(SelectPort(1, 1), kBsErrorShorted);
  EXPECT_EQ(StringRecord(1).usVtlBatStringStatus, 3);
  // The short is still present at this point, but without the test the selection succeeds.
  EXPECT_EQ(SelectPort(1, 0), 0);  // no short test, no verdict
  Lines errors = DrainQueue(kErrorQueueKey);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("Short Test"));
  EXPECT_THAT(errors[0], HasSubstr("Port 1"));
  board().Control("bus port 1 unshort");
  // The recovery is noticed by a selection with the short test, which restores status 1 and queues
  // the second message.
  EXPECT_EQ(SelectPort(1, 1), 0);
  EXPECT_EQ(StringRecord(1).usVtlBatStringStatus, 1);
  errors = DrainQueue(kErrorQueueKey);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("Normal"));
}

TEST_F(SensorBusTest, TheShortTestBreaksTheLineAndSamplesTheShortInputDuringTheBreak) {
  bustest::BusClock::mainRunning = true;
  Latch(1);
  board().Control("bus port 1 short");
  EXPECT_EQ(PortShorted(), 1);
  // The break must be over on return, otherwise the line would stay blocked for the next frame.
  EXPECT_FALSE(board().Usart1().BreakOn());
  EXPECT_EQ(GetStringFault(), 0);  // the short shows only during a break
  board().Control("bus port 1 unshort");
  EXPECT_EQ(PortShorted(), 0);
}

TEST_F(SensorBusTest, AStringOnAnotherBusIsNotSelected) {
  MakeString(2, 4);
  // The bus option is checked before any port is requested: mainRunning is off, so a request would
  // have ended in a time-out instead of this error.
  StringRecord(2).ucVtlBatStringCommunicationsOption = 2;
  EXPECT_EQ(SelectPort(2, 1), kBsErrorNotWired);
  // Port 7 is likewise refused at once and does not wait for an acknowledgement.
  EXPECT_EQ(SelectPort(7, 1), kBsErrorNoString);
}

TEST_F(SensorBusTest, StringPresenceNeedsThePortSelectedAndAStringPlugged) {
  Latch(1);
  EXPECT_EQ(GetStringPresent(1), 1);
  // Port 1 is the one latched, so asking about 0 or 7 gives 0 although a string is plugged in.
  EXPECT_EQ(GetStringPresent(0), 0);
  EXPECT_EQ(GetStringPresent(7), 0);
  Latch(3);
  // Here the port asked about is selected, but no string is plugged into it.
  EXPECT_EQ(GetStringPresent(3), 0);
}

// ------------------------------------------------------------ resets and uploads

TEST_F(SensorBusTest, ResettingAStringSendsTheResetFramesAndAsksForADiscovery) {
  MakeString(1, 4);
  AssignIds(1);
  bustest::BusClock::mainRunning = true;
  cvm().stringsToReset[1] = 1;
  // The second argument is the number of reset frames to send.
  ResetSensorsOnThisString(1, 3);
  EXPECT_EQ(HeardFrames(), (Lines{kReset1, kReset1, kReset1}));
  // The reset wipes the ids, so the string is marked for discovery, and its own request flag is
  // cleared as done.
  EXPECT_EQ(cvm().stringsToDiscover[1], 1);
  EXPECT_EQ(cvm().stringsToReset[1], 0);
  EXPECT_EQ(Sensor(1, 2).id, 0);  // the sensors forgot their ids
}

TEST_F(SensorBusTest, ResettingAllSensorsForcesADiscovery) {
  bustest::BusClock::mainRunning = true;
  // Entry 0 stands for all strings, the others for one each.
  cvm().stringsToReset[0] = 1;
  ResetAllSensors();
  EXPECT_EQ(cvm().stringsToReset[0], 0);
  // Here the discovery is forced through the shared counter and not through a string's own entry.
  EXPECT_EQ(cvm().reDiscoverCounter, kReDiscoverNow);
  // Ports 1 and 2 of the plant are plugged: ten frames each.
  EXPECT_EQ(HeardFrames().size(), 20u);
}

TEST_F(SensorBusTest, TheUploadHandshakeSumsToZeroAndIsTimed) {
  Latch(1);
  // The empty braces zero the members that are not set below.
  UploadContext job{};
  job.usString = 1;
  job.cMsgAddress = 3;
  job.cMsgType = 12;
  job.cMsgHwVersion = 114;
  job.cMsgFwVersion = 5;
  Message m;
  InitMessage(&m);
  StartSensorUpload(&job, &m);
  // This handshake has no header or length. Its last byte brings the sum to a multiple of 256: C1
  // + 03 + 0C + 72 + 05 is 0x147, and adding B9 gives 0x200.
  EXPECT_EQ(HeardFrames(), Lines{"C1 03 0C 72 05 B9"});
  EXPECT_EQ(m.error, kBsErrorNoReply);  // no bootloader answers on the plant
  // Both times are recorded even though the exchange ended without a reply.
  EXPECT_GT(m.rxTime, m.txTime);
  // Forgets the handshake, so that the next comparison sees just the bootloader frames.
  board().Bus().ClearHeard();
  // Entering the bootloader sends the single-sensor reset for address 3 three times, byte for byte
  // the frame that ResetOneSensor puts on the wire.
  StartSensorBootloader(&job, &m);
  EXPECT_EQ(HeardFrames(), (Lines{"55 12 34 56 06 01 00 03 70 01 6B", "55 12 34 56 06 01 00 03 70 01 6B",
                                  "55 12 34 56 06 01 00 03 70 01 6B"}));
}

}  // namespace
