/*
 * Runs the two-wire bus driver against a simulated clock chip and temperature sensor, and checks
 * the returned values together with the order of controller register accesses. A test puts a
 * device into a known state or gives it a fault, clears the trace, calls the driver and compares
 * what comes back. The failure tests also use the static members of DriverClock to measure time,
 * and drain the error queue to see what was reported. ResetTwiProgramState makes the driver behave
 * like a newly started program, so the tests of first access and of report counting depend on it.
 */
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "BoardMap.h"

namespace {

using boardtest::BoardTest;
using boardtest::DrainQueue;
using boardtest::DriverClock;
using gn5sim::TwiFault;
using Lines = std::vector<std::string>;

// Length of the address window, counted from board::kTwi, whose accesses are compared.
constexpr uint32_t kTwiSize = 0x4000;

class TwiTest : public BoardTest {
 protected:
  // Narrows the board's trace to the controller's window, so that accesses elsewhere cannot upset
  // the exact comparisons.
  Lines TwiAccesses() const { return Accesses(board::kTwi, kTwiSize); }
};

TEST_F(TwiTest, ClockReadReceivesAfterTwoDummyReadsAndStopsBeforeTheLastByte) {
  board().Clock().SetTime(2031, 7, 14, 9, 5, 58);
  board().ClearTrace();
  // Starting at -1 keeps an element the driver left unwritten from passing as a value read.
  int data[3] = {-1, -1, -1};
  ASSERT_EQ(ReadRTCdata(0, 1, 3, data), 0);
  // The clock holds its time in binary-coded decimal and the driver hands the bytes over
  // undecoded, so 58 seconds arrive as 0x58.
  EXPECT_EQ(data[0], 0x58);
  EXPECT_EQ(data[1], 0x05);
  // The mask keeps the six bits that hold the hour and leaves the two upper bits of the register
  // out of the comparison.
  EXPECT_EQ(data[2] & 0x3F, 0x09);
  // MMR 0x681100 combines device address 0x68 in the bits from 16 up, the read bit 0x1000 and
  // 0x100 for a one-byte internal address, which IADR then supplies. CR 0x1 starts the transfer.
  // CR 0x2 requests the stop while the last byte is still to come, because a later request would
  // let the controller clock in one byte too many. The final status read waits for the transfer to
  // complete.
  const Lines expected = {
      "R TWI.RHR", "R TWI.RHR", "W TWI.CR 0x24", "R TWI.MMR", "W TWI.MMR 0x681100", "W TWI.IADR 0x1",
      "W TWI.CR 0x1",
      "R TWI.SR", "R TWI.RHR",
      "R TWI.SR", "R TWI.RHR",
      "W TWI.CR 0x2", "R TWI.SR", "R TWI.RHR",
      "R TWI.SR",
  };
  EXPECT_EQ(TwiAccesses(), expected);
}

TEST_F(TwiTest, ClockWriteSendsTheRegisterAddressThenEachByteAfterTransmitReady) {
  const int data[2] = {0x30, 0x12};
  board().ClearTrace();
  ASSERT_EQ(WriteRTCdata(0, 1, 2, data), 0);
  // Here MMR carries neither the read bit nor an internal address size, so the register address
  // travels as the first data byte through THR. A status read precedes each following byte, since
  // THR must be empty before it is loaded again.
  const Lines expected = {
      "R TWI.RHR", "R TWI.RHR", "W TWI.CR 0x24", "R TWI.MMR", "W TWI.MMR 0x680000", "W TWI.THR 0x1",
      "R TWI.SR", "W TWI.THR 0x30",
      "R TWI.SR", "W TWI.THR 0x12",
      "R TWI.SR",
  };
  EXPECT_EQ(TwiAccesses(), expected);
  // One address was sent for two bytes, so the second lands in register 2 through the chip's own
  // address increment.
  EXPECT_EQ(board().Clock().Register(1), 0x30);
  EXPECT_EQ(board().Clock().Register(2), 0x12);
}

TEST_F(TwiTest, TemperatureReadTakesTwoBytesOfRegisterZero) {
  board().Sensor().SetTemperature(25.5);
  board().ClearTrace();
  int data[2] = {};
  ASSERT_EQ(ReadTemperatureData(0, 2, data), 0);
  // The first byte is whole degrees and the second the fraction in 1/256 degree: 25.5 gives 25 and
  // 0.5 * 256 = 128, which is 0x80.
  EXPECT_EQ(data[0], 25);
  EXPECT_EQ(data[1], 0x80);
  // With two bytes to read, the stop request already follows the first one.
  const Lines expected = {
      "R TWI.RHR", "R TWI.RHR", "W TWI.CR 0x24", "R TWI.MMR", "W TWI.MMR 0x481100", "W TWI.IADR 0x0",
      "W TWI.CR 0x1",
      "R TWI.SR", "R TWI.RHR",
      "W TWI.CR 0x2", "R TWI.SR", "R TWI.RHR",
      "R TWI.SR",
  };
  EXPECT_EQ(TwiAccesses(), expected);
}

TEST_F(TwiTest, SetUpResetsTheControllerAndLeavesTheWatchdogDisabled) {
  board().ClearTrace();
  EXPECT_EQ(TWIinit(), 0);
  const Lines lines = TwiAccesses();
  // The comparison ends after seven accesses; what follows them is judged by the device registers
  // below.
  const Lines head(lines.begin(), lines.begin() + 7);
  // The software reset 0x80 has to come first, because it would wipe out any setting made before
  // it. CWGR 0x60A0A holds a clock divider exponent of 6 and a count of 0x0A for both the high and
  // the low phase.
  const Lines expectedHead = {"W TWI.CR 0x80", "W TWI.CR 0x24", "W TWI.SMR 0x0",        "W TWI.IDR 0xFFFF",
                              "W TWI.MMR 0x0", "W TWI.CWGR 0x60A0A", "R TWI.SR"};
  EXPECT_EQ(head, expectedHead);
  EXPECT_FALSE(board().Clock().WatchdogEnabled());
  EXPECT_EQ(board().Clock().Register(9), 0x90);
  EXPECT_EQ(board().Clock().Register(10), 0xAA);
  EXPECT_EQ(board().Clock().Register(11), 0x00);
  EXPECT_EQ(board().Clock().Register(12) & 3, 2);
  EXPECT_EQ(board().Sensor().Configuration(), 0);
}

// Every fault of a device makes each kind of transaction fail, and the bus
// time spent stays within the transaction's 20 ms; a failed read then pauses.
TEST_F(TwiTest, AbsentRefusingAndStuckDevicesFailWithinTheBudget) {
  struct Case {
    TwiFault fault;
    bool clock;
    bool write;
  };
  // Refusal is tried with writes alone, while absence and a stuck bus are tried in both directions
  // on both devices.
  const Case cases[] = {
      {TwiFault::Absent, true, false}, {TwiFault::Absent, true, true}, {TwiFault::Absent, false, false},
      {TwiFault::Absent, false, true}, {TwiFault::Nack, true, true},   {TwiFault::Nack, false, true},
      {TwiFault::Stuck, true, false},  {TwiFault::Stuck, true, true},  {TwiFault::Stuck, false, false},
      {TwiFault::Stuck, false, true},
  };
  DriverClock::tickPerReading = true;
  for (const Case& c : cases) {
    // The device that is not addressed is set back to None, otherwise the fault of the preceding
    // case would still be active.
    board().Clock().fault = c.clock ? c.fault : TwiFault::None;
    board().Sensor().fault = c.clock ? TwiFault::None : c.fault;
    int data[7] = {1, 2, 3, 4, 5, 6, 7};
    const uint32_t start = DriverClock::now;
    DriverClock::slept = 0;
    int result;
    if (c.clock) {
      result = c.write ? WriteRTCdata(0, 1, 7, data) : ReadRTCdata(0, 1, 7, data);
    } else {
      result = c.write ? WriteTemperatureData(1, 2, data) : ReadTemperatureData(0, 2, data);
    }
    const std::string label = std::string(gn5sim::TwiFaultName(c.fault)) + (c.clock ? " clock " : " sensor ") +
                              (c.write ? "write" : "read");
    // The driver clock includes the time slept, so the sleep is subtracted below to leave the time
    // spent on the bus.
    EXPECT_EQ(result, -1) << label;
    // Every clock reading advances 1 ms: 21 readings exhaust the budget, and
    // each later wait of the transaction gives up at its first reading.
    EXPECT_LE(DriverClock::now - start - DriverClock::slept, 21u + 8u) << label;
    // A failed read sleeps for 20 ms before it returns, and a failed write returns at once.
    EXPECT_EQ(DriverClock::slept, c.write ? 0u : 20u) << label;
  }
  board().Clock().fault = TwiFault::None;
  board().Sensor().fault = TwiFault::None;
  int data[7] = {};
  EXPECT_EQ(ReadRTCdata(0, 1, 7, data), 0) << "the bus works again after the faults";
  EXPECT_EQ(ReadTemperatureData(0, 2, data), 0);
}

TEST_F(TwiTest, AWriteTheDeviceDoesNotAcknowledgeIsAFailure) {
  board().Clock().fault = TwiFault::Nack;
  const int value = kWatchdogEnable;
  EXPECT_EQ(WriteRTCdata(0, kRtcWatchdogControl, 1, &value), -1);
  // The refused byte must not have reached the chip, and EnableWatchdog has to pass the same
  // failure on to its caller.
  EXPECT_FALSE(board().Clock().WatchdogEnabled());
  EXPECT_EQ(EnableWatchdog(), -1);
}

TEST_F(TwiTest, MissingDataAndOversizedReadsFailWithoutABusAccess) {
  // This call comes before the trace is cleared, so the check for no bus access does not cover it.
  ASSERT_EQ(ReadRTCdata(0, 1, 1, nullptr), -1);
  int data[257] = {};
  board().ClearTrace();
  EXPECT_EQ(ReadRTCdata(0, 0, 257, data), -1);
  // A count of zero is refused in the same way as one above the limit.
  EXPECT_EQ(ReadTemperatureData(0, 0, data), -1);
  EXPECT_EQ(WriteRTCdata(0, 1, 1, nullptr), -1);
  EXPECT_TRUE(TwiAccesses().empty());
}

// Ten reports to the error queue, the eleventh with the cut-off detail, then
// the console only; each kind keeps its own count.
TEST_F(TwiTest, RepeatedFailuresAreReportedTenTimesThenCutOff) {
  struct Kind {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    int (*fail)();
    const char* report;
    const char* cutOff;
  };
  const Kind kinds[] = {
      {"clock read", [] { int d[7]; return ReadRTCdata(0, 1, 7, d); },
       "ERROR - I2C RTC Read Failed! Timeout, ReadRTCData(), No Error Number",
       "ERROR - I2C RTC Read Failed! Error logging stopped after 10 failures, ReadRTCData(), No Error Number"},
      {"clock write", [] { const int d[1] = {0}; return WriteRTCdata(0, 1, 1, d); },
       "ERROR - I2C RTC Write Failed! Timeout, WriteRTCData(), No Error Number",
       "ERROR - I2C RTC Write Failed! Error logging stopped after 10 failures, WriteRTCData(), No Error Number"},
      {"temperature", [] { return GetTemperature() == 32766 ? -1 : 0; },
       "ERROR - I2C Temperature Read Failed! Sensor absent, GetTemperature(), No Error Number",
       "ERROR - I2C Temperature Read Failed! Error logging stopped after 10 failures, GetTemperature(), No Error "
       "Number"},
  };
  board().Clock().fault = TwiFault::Absent;
  board().Sensor().fault = TwiFault::Absent;
  for (const Kind& k : kinds) {
    // Twelve calls cover ten reports, the cut-off line and one silent failure. The counts are not
    // reset between kinds, so a shared counter would silence the second kind from its first call.
    for (int call = 1; call <= 12; ++call) {
      EXPECT_EQ(k.fail(), -1) << k.name;
      const std::vector<std::string> posted = DrainQueue(kErrorQueueKey);
      if (call <= 10) {
        EXPECT_EQ(posted, std::vector<std::string>{k.report}) << k.name << " call " << call;
      } else if (call == 11) {
        EXPECT_EQ(posted, std::vector<std::string>{k.cutOff}) << k.name;
      } else {
        EXPECT_TRUE(posted.empty()) << k.name;
      }
    }
  }
  // Sensor writes go to the console only.
  const int zero[2] = {0, 0};
  EXPECT_EQ(WriteTemperatureData(1, 2, zero), -1);
  EXPECT_TRUE(DrainQueue(kErrorQueueKey).empty());
}

TEST_F(TwiTest, WatchdogIsEnabledServedAndDisabledAgainstTheChipsTimer) {
  // The timeout is 10 s, so serving after steps of 8 s is in time, while the 11 s wait at the end
  // is not.
  board().Clock().watchdogTimeoutUs = 10'000'000;
  ASSERT_EQ(TWIinit(), 0);
  EXPECT_FALSE(board().Clock().WatchdogEnabled());

  ASSERT_EQ(EnableWatchdog(), 0);
  EXPECT_TRUE(board().Clock().WatchdogEnabled());
  for (int i = 0; i < 5; ++i) {
    time_.AdvanceMs(8000);
    // Polling before the serve lets an expiry during the step be counted before the serve restarts
    // the timer.
    board().Poll();
    ASSERT_EQ(ResetWatchdog(), 0);
  }
  EXPECT_EQ(board().Clock().WatchdogServes(), 5u);
  EXPECT_EQ(board().Clock().WatchdogExpiries(), 0u) << "served in time for 40 s";

  ASSERT_EQ(DisableWatchdog(), 0);
  EXPECT_FALSE(board().Clock().WatchdogEnabled());
  // A minute is six times the timeout, so a watchdog that was still running would show an expiry.
  time_.AdvanceMs(60000);
  board().Poll();
  EXPECT_EQ(board().Clock().WatchdogExpiries(), 0u);

  ASSERT_EQ(EnableWatchdog(), 0);
  time_.AdvanceMs(11000);
  board().Poll();
  EXPECT_EQ(board().Clock().WatchdogExpiries(), 1u) << "not served";
}

TEST_F(TwiTest, AnotherProgramsFirstClockAccessLeavesTheWatchdogAndControllerAlone) {
  ASSERT_EQ(TWIinit(), 0);
  ASSERT_EQ(EnableWatchdog(), 0);
  board().ClearTrace();

  ResetTwiProgramState();  // a second program
  int data[7] = {};
  ASSERT_EQ(ReadRTCdata(0, 1, 7, data), 0);
  EXPECT_TRUE(board().Clock().WatchdogEnabled());
  // A software reset, a byte sent to the clock or a new bus speed would disturb the program that
  // already uses the bus. Searching backwards from position 0 matches a line only at its
  // beginning.
  for (const std::string& line : TwiAccesses()) {
    EXPECT_NE(line, "W TWI.CR 0x80");
    EXPECT_EQ(line.rfind("W TWI.THR", 0), std::string::npos) << "nothing written to the clock";
    EXPECT_EQ(line.rfind("W TWI.CWGR", 0), std::string::npos);
  }
}

TEST_F(TwiTest, BoardTemperatureReadings) {
  struct Case {
    const char* name;
    uint16_t raw;
    int16_t storedBefore;
    int expected;
    uint32_t reads;
  };
  // The raw value is a signed number of 1/256 degrees, and its upper byte gives the result: 0xFF80
  // is -0.5 and yields -1, and 0xEC00 yields 236 - 256 = -20. A zero fraction costs a second read,
  // and a reading that stays refused is tried ten times before 32766 is returned.
  const Case cases[] = {
      {"25.0 refused on the first try for its zero fraction", 0x1900, 20, 25, 2},
      {"25.5 accepted at once", 0x1980, 20, 25, 1},
      {"0.5 accepted while the last reading was near 0", 0x0080, 5, 0, 1},
      {"0.5 refused after a warm reading", 0x0080, 25, 32766, 10},
      {"0.0 always refused", 0x0000, 5, 32766, 10},
      {"-1.0 decoded with its sign", 0xFF00, 2, -1, 2},
      {"-0.5 in whole degrees", 0xFF80, 2, -1, 1},
      {"-20.0", 0xEC00, -15, -20, 2},
      {"121 refused", 0x7900, 25, 32766, 10},
  };
  for (const Case& c : cases) {
    // The earlier reading takes part in the decision: 0.5 is accepted after 5 but refused after
    // 25.
    ptrVtlBatAgentObjects->sVtlBatTemperature = c.storedBefore;
    board().Sensor().SetRaw(c.raw);
    const uint32_t readsBefore = board().Sensor().Reads();
    EXPECT_EQ(GetTemperature(), c.expected) << c.name;
    EXPECT_EQ(board().Sensor().Reads() - readsBefore, c.reads) << c.name;
    EXPECT_EQ(ptrVtlBatAgentObjects->sVtlBatTemperature, c.expected) << c.name << ": no stale value kept";
  }
}

// A failed reading replaces the last good one and its report names why.
TEST_F(TwiTest, NoBoardTemperatureReadingStoresNoneAndNamesTheCause) {
  struct Case {
    const char* name;
    TwiFault fault;
    double celsius;
    const char* detail;
  };
  const Case cases[] = {
      {"above the sensor's range", TwiFault::None, 125.0, "Out of range"},
      {"sensor absent", TwiFault::Absent, 25.5, "Sensor absent"},
      {"bus held", TwiFault::Stuck, 25.5, "Timeout"},
  };
  DriverClock::tickPerReading = true;  // a held bus runs out of time
  for (const Case& c : cases) {
    board().Sensor().fault = TwiFault::None;
    // A good reading of 25 is stored first, so that a stale value left behind by the failure would
    // be noticed.
    board().Sensor().SetTemperature(25.5);
    ASSERT_EQ(GetTemperature(), 25) << c.name;
    DrainQueue(kErrorQueueKey);
    board().Sensor().fault = c.fault;
    board().Sensor().SetTemperature(c.celsius);
    EXPECT_EQ(GetTemperature(), 32766) << c.name;
    EXPECT_EQ(ptrVtlBatAgentObjects->sVtlBatTemperature, 32766) << c.name;
    const std::vector<std::string> posted = DrainQueue(kErrorQueueKey);
    ASSERT_EQ(posted.size(), 1u) << c.name;
    EXPECT_EQ(posted[0], std::string("ERROR - I2C Temperature Read Failed! ") + c.detail +
                             ", GetTemperature(), No Error Number")
        << c.name;
    board().Sensor().fault = TwiFault::None;
    ResetTwiProgramState();  // a fresh cut-off count for the next case
  }
}

}  // namespace
