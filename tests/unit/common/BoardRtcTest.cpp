/*
 * Tests the exchange of time between a simulated clock chip on the TWI bus, the system clock and a
 * script that saves and loads the time. Tests set the chip directly or give it a bus fault, call
 * the driver, then look at the results, the traced bus accesses, the messages in the error and
 * debug queues and the journal of host actions. Traces and queues keep what earlier steps left, so
 * a test clears or drains them before the step it judges. Comparisons accurate to a second first
 * wait for a new second to begin.
 */
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "BoardMap.h"
#include "HostActions.h"

namespace {

using boardtest::BoardTest;
using boardtest::DrainQueue;
using gn5sim::TwiFault;

class RtcTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    if (IsSkipped()) return;
    // With UTC as the local zone, local and UTC times agree on any host, and the driver's message
    // can be expected to report a timezone offset of 0.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  void SetClock(time_t t) {
    tm utc{};
    gmtime_r(&t, &utc);
    // tm counts years from 1900 and months from 0, while the chip model takes the calendar values.
    // ClockSeconds undoes the same two offsets.
    board().Clock().SetTime(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  }

  time_t ClockSeconds() {
    int y, mo, d, h, mi, s, wd;
    // A time the model cannot give becomes -1, which matches none of the expected times, so the
    // comparison fails instead of using unset fields.
    if (!board().Clock().GetTime(&y, &mo, &d, &h, &mi, &s, &wd)) return -1;
    tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return timegm(&t);
  }

  // Starts just after a second of the system clock begins, so that a few
  // milliseconds of work never cross into the next one.
  static time_t FreshSecond() {
    const time_t start = time(nullptr);
    while (time(nullptr) == start) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return time(nullptr);
  }

  // Tells whether data was sent to the chip since the last ClearTrace, by looking for writes to
  // the transmit register. Reads leave no such line, so callers can tell a clock that was merely
  // read from one that was set.
  bool ClockWasWritten() {
    for (const std::string& line : Accesses(board::kTwi, 0x4000)) {
      if (line.rfind("W TWI.THR", 0) == 0) return true;
    }
    return false;
  }

  // Returns the whole journal from its beginning on each call, so the count of lines grows over a
  // test and an unchanged size means that no new host action took place.
  static std::vector<std::string> Journal() {
    std::vector<std::string> lines;
    std::ifstream file(HostJournalPath());
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(RtcTest, ReadsTheClockIntoACalendarTime) {
  board().Clock().SetTime(2031, 7, 14, 9, 5, 58);
  tm t{};
  ASSERT_EQ(ReadRTCTimeWithRetrys(&t), 0);
  EXPECT_EQ(t.tm_year, 131);
  EXPECT_EQ(t.tm_mon, 6);
  EXPECT_EQ(t.tm_mday, 14);
  EXPECT_EQ(t.tm_hour, 9);
  EXPECT_EQ(t.tm_min, 5);
  EXPECT_EQ(t.tm_sec, 58);
  EXPECT_EQ(t.tm_wday, 1) << "14 July 2031 is a Monday";
  EXPECT_EQ(t.tm_isdst, -1);
  EXPECT_TRUE(DrainQueue(kErrorQueueKey).empty()) << "no retries needed";
}

TEST_F(RtcTest, ImplausibleClockReadingsAreRefusedAfterTenTries) {
  struct Case {
    const char* name;
    int year;
    int secondsRegister;  // -1: as set
    bool valid;
  };
  // Years 2021 to 2049 are accepted and their neighbours 2020 and 2050 refused. The seconds are
  // BCD: 0x59 is 59 and passes, while 0x92 has bit 7 set and is refused.
  const Case cases[] = {
      {"2020", 2020, -1, false}, {"2021", 2021, -1, true}, {"2049", 2049, -1, true},
      {"2050", 2050, -1, false}, {"seconds with bit 7", 2030, 0x80 | 0x12, false},
      {"seconds 59", 2030, 0x59, true},
  };
  for (const Case& c : cases) {
    board().Clock().SetTime(c.year, 3, 5, 8, 4, 9);
    if (c.secondsRegister >= 0) board().Clock().SetRegister(1, static_cast<uint8_t>(c.secondsRegister));
    DrainQueue(kErrorQueueKey);
    const uint32_t transfersBefore = board().TwiBus().Transfers();
    tm t{};
    EXPECT_EQ(ReadRTCTimeWithRetrys(&t), c.valid ? 0 : -1) << c.name;
    // An accepted reading costs one transfer. A refused one is tried ten times, which the message
    // counts as nine retries after the first try.
    EXPECT_EQ(board().TwiBus().Transfers() - transfersBefore, c.valid ? 1u : 10u) << c.name;
    const std::vector<std::string> errors = DrainQueue(kErrorQueueKey);
    if (c.valid) {
      EXPECT_TRUE(errors.empty()) << c.name;
    } else {
      // The transfers themselves succeed here, so the ten refusals leave a single summary message.
      // It shows the month and day that were read, which is why 03/05 can be expected.
      ASSERT_EQ(errors.size(), 1u) << c.name;
      EXPECT_EQ(errors[0].rfind("gn5main,Read time from RTC result -1 retries 9,03/05/", 0), 0u) << errors[0];
    }
  }
}

TEST_F(RtcTest, AnUnreadableClockIsReportedAfterTenTries) {
  board().Clock().fault = TwiFault::Absent;
  tm t{};
  EXPECT_EQ(ReadRTCTimeWithRetrys(&t), -1);
  const std::vector<std::string> errors = DrainQueue(kErrorQueueKey);
  // With the chip absent, each transfer fails as well, and the queue holds twelve messages instead
  // of one. The last two are the driver's failure report and the summary that an implausible
  // reading also gets.
  ASSERT_EQ(errors.size(), 12u);
  EXPECT_EQ(errors[10],
            "ERROR - After 10 retries RTC read Failed! Using ReadRTCdata(), ReadRTCTimeWithRetrys(), No Error Number");
  EXPECT_EQ(errors[11].rfind("gn5main,Read time from RTC result -1 retries 9,", 0), 0u);
}

TEST_F(RtcTest, WritesTheClockRegistersInBcd) {
  tm t{};
  t.tm_year = 2027 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 7;
  t.tm_wday = 5;
  ASSERT_EQ(WriteRTCTimeWithRetrys(&t), 0);
  // Registers 1 to 7 hold seconds, minutes, hours, weekday, day, month and year. The weekday is
  // stored from 1, so Friday (5 in tm) becomes 6, and month 11 becomes 12, written as 0x12. The
  // year keeps its last two digits, 2027 giving 0x27.
  const uint8_t expected[] = {0x07, 0x59, 0x23, 6, 0x31, 0x12, 0x27};
  for (int r = 1; r <= 7; ++r) EXPECT_EQ(board().Clock().Register(r), expected[r - 1]) << "register " << r;
  EXPECT_EQ(DrainQueue(kDebugQueueKey),
            std::vector<std::string>{"gn5main,Write time to RTC result 0 retries 0, 12/31/2027 5 23:59:07"});
}

TEST_F(RtcTest, YearsTheChipCannotHoldAreNotWritten) {
  struct Case {
    int year;
    int result;
  };
  // Writing accepts 2020 to 2099, a wider range than reading does. A refused year fails at once,
  // without touching the bus or retrying, so its message says result -1 with 0 retries.
  const Case cases[] = {{2019, -1}, {2020, 0}, {2050, 0}, {2099, 0}, {2100, -1}};
  for (const Case& c : cases) {
    tm t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = 0;
    t.tm_mday = 2;
    board().ClearTrace();
    DrainQueue(kDebugQueueKey);
    EXPECT_EQ(WriteRTCTimeWithRetrys(&t), c.result) << c.year;
    EXPECT_EQ(ClockWasWritten(), c.result == 0) << c.year;
    const std::vector<std::string> debug = DrainQueue(kDebugQueueKey);
    ASSERT_EQ(debug.size(), 1u) << c.year;
    EXPECT_EQ(debug[0], "gn5main,Write time to RTC result " + std::to_string(c.result) + " retries 0, 01/02/" +
                            std::to_string(c.year) + " 0 00:00:00");
  }
  // A 2020 date is written but not accepted when read back.
  tm t{};
  EXPECT_EQ(ReadRTCTimeWithRetrys(&t), -1);
}

TEST_F(RtcTest, AClockThatTakesNoWriteIsReportedAfterTenTries) {
  board().Clock().fault = TwiFault::Nack;
  const time_t now = time(nullptr);
  tm t{};
  gmtime_r(&now, &t);
  EXPECT_EQ(WriteRTCTimeWithRetrys(&t), -1);
  const std::vector<std::string> errors = DrainQueue(kErrorQueueKey);
  ASSERT_EQ(errors.size(), 11u);
  EXPECT_EQ(errors[10],
            "ERROR - After 10 retries RTC write Failed! Using WriteRTCdata(), WriteRTCTimeWithRetrys(), No Error "
            "Number");
  // Success and a refused year each leave a debug message, but a write that fails on the bus is
  // reported through the error queue alone.
  EXPECT_TRUE(DrainQueue(kDebugQueueKey).empty());
}

TEST_F(RtcTest, NtpDisabledLeavesTheClockAloneUnlessForced) {
  cvm().ucNTPenabled = 0;
  SetClock(time(nullptr) - 3600);
  board().ClearTrace();
  EXPECT_EQ(SetTimeInRTCchip(0), 0);
  // The chip is an hour behind, so an empty trace shows that the call returned before even reading
  // it.
  EXPECT_TRUE(Accesses(board::kTwi, 0x4000).empty());

  const time_t now = FreshSecond();
  EXPECT_EQ(SetTimeInRTCchip(1), 0);
  EXPECT_EQ(ClockSeconds(), now);
  bool reported = false;
  for (const std::string& line : DrainQueue(kDebugQueueKey)) {
    if (line.rfind("gn5main,Updated RTC time ", 0) == 0) {
      reported = true;
      // The chip is about 3600 s behind, yet the message says 100: a forced update reports this
      // fixed value and not the measured difference.
      EXPECT_NE(line.find(",timeDif 100,timezone offset 0"), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(reported);
}

TEST_F(RtcTest, ClockFollowsTheSystemTimeOnlyBeyondTenSeconds) {
  cvm().ucNTPenabled = 1;
  struct Case {
    int behind;
    bool written;
  };
  // The limit is strict and works both ways: 10 seconds behind or ahead is left alone, 11 is
  // corrected. A second passing between setting the chip and the call would turn 10 into 11, so
  // each case starts on a fresh second.
  for (const Case& c : {Case{10, false}, Case{-10, false}, Case{11, true}, Case{-11, true}, Case{0, false}}) {
    const time_t now = FreshSecond();
    SetClock(now - c.behind);
    board().ClearTrace();
    EXPECT_EQ(SetTimeInRTCchip(0), 0) << c.behind;
    EXPECT_EQ(ClockWasWritten(), c.written) << c.behind;
    EXPECT_EQ(ClockSeconds(), c.written ? now : now - c.behind) << c.behind;
  }
}

TEST_F(RtcTest, SixthSequentialReadErrorWritesTheSystemTime) {
  cvm().ucNTPenabled = 1;
  board().Clock().SetTime(2020, 6, 1, 0, 0, 0);  // unreadable as a time, but writable
  // Five failures in a row must leave the chip alone, so a passing read error cannot overwrite its
  // time. The sixth call writes the system time and returns 0.
  for (int call = 1; call <= 5; ++call) {
    board().ClearTrace();
    EXPECT_EQ(SetTimeInRTCchip(0), -1) << call;
    EXPECT_FALSE(ClockWasWritten()) << call;
  }
  const time_t now = FreshSecond();
  EXPECT_EQ(SetTimeInRTCchip(0), 0);
  EXPECT_EQ(ClockSeconds(), now);

  // The chip is made unreadable again to show that the successful write reset the count. Without
  // the reset, this seventh call would write at once.
  board().Clock().SetTime(2020, 6, 1, 0, 0, 0);
  board().ClearTrace();
  EXPECT_EQ(SetTimeInRTCchip(0), -1) << "the count starts again";
  EXPECT_FALSE(ClockWasWritten());
}

TEST_F(RtcTest, LinuxTimeIsSetFromTheClockWhenTheyDifferByMoreThanTenSeconds) {
  const time_t now = FreshSecond();
  SetClock(now + 100);
  EXPECT_EQ(SetLinuxTimeFromRTCchip(), 0);
  EXPECT_EQ(Journal(), std::vector<std::string>{"settimeofday, " + std::to_string(now + 100) + ".000000, 0"});
  const std::vector<std::string> debug = DrainQueue(kDebugQueueKey);
  // Other messages may come first, so the four expected ones are found by counting back from the
  // end.
  ASSERT_GE(debug.size(), 4u);
  const size_t n = debug.size();
  EXPECT_EQ(debug[n - 4], "SetLinuxTimeFromRTCchip() Set linux UTC time from RTC result 0 difference 100");
  EXPECT_EQ(debug[n - 3].rfind("SetLinuxTimeFromRTCchip() Local time ", 0), 0u);
  EXPECT_EQ(debug[n - 2].rfind("SetLinuxTimeFromRTCchip() UTC   time ", 0), 0u);
  EXPECT_EQ(debug[n - 1], "SetLinuxTimeFromRTCchip() Not Daylight Savings Time");

  // A new fresh second is needed because time has passed since the first one. The journal still
  // holds the earlier entry, so a size of 1 means no second settimeofday.
  SetClock(FreshSecond() - 10);
  EXPECT_EQ(SetLinuxTimeFromRTCchip(), 0);
  EXPECT_EQ(Journal().size(), 1u) << "10 seconds apart: left alone";
}

TEST_F(RtcTest, FailuresToSetLinuxTimeAreReported) {
  board().Clock().fault = TwiFault::Absent;
  EXPECT_EQ(SetLinuxTimeFromRTCchip(), -1);
  EXPECT_TRUE(Journal().empty());
  std::vector<std::string> errors = DrainQueue(kErrorQueueKey);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(),
            "ERROR - Reading time from RTC Failed! SetLinuxTimeFromRTCchip() Error reading time from RTC.  System time "
            "may be inaccurate., SetLinuxTimeFromRTCchip(), No Error Number");

  board().Clock().fault = TwiFault::None;
  // A difference of 1000 s is far beyond the limit, so the exact second does not matter here. The
  // injected failure applies to one call, and its EPERM supplies the text at the end of the
  // message.
  SetClock(time(nullptr) + 1000);
  ASSERT_EQ(HostInjectFailure("settimeofday", "", -1, EPERM, 1), 0);
  EXPECT_EQ(SetLinuxTimeFromRTCchip(), -1);
  errors = DrainQueue(kErrorQueueKey);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "ERROR - Set linux UTC time from RTC Failed! settimeofday(), SetLinuxTimeFromRTCchip(), Operation not "
            "permitted");
}

TEST_F(RtcTest, FakeHardwareClockRunsTheModulesScript) {
  EXPECT_EQ(SaveFakeHwClockTime(), 0);
  EXPECT_EQ(LoadFakeHwClockTime(), 0);
  const std::vector<std::string> expected = {"system, /home/admin/bin/fake-hwclock.sh save, 0",
                                             "system, /home/admin/bin/fake-hwclock.sh load, 0"};
  EXPECT_EQ(Journal(), expected);
  // 512 is how a wait status encodes exit code 2 (2 x 256). The function passes it on undecoded,
  // so callers should test for nonzero and not for -1.
  HostInjectFailure("system", "/home/admin/bin/fake-hwclock.sh", 512, 0, 1);
  EXPECT_EQ(SaveFakeHwClockTime(), 512) << "the shell's status is returned";
}

}  // namespace
