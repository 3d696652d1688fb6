/*
 * Checks the clock counters, sleeps, calendar texts and time-zone offsets of the time functions
 * against references computed here with libc calls. Tables of fixed moments are converted under a
 * chosen TZ, while functions that read the present time are run inside WithinOneSecond and
 * compared with the second it returns. The zone is process-wide state: a ZoneGuard must exist
 * before a test switches zones with ZoneGuard::Set, so that the old zone comes back at the end.
 * Tests that touch the stored offset or the debug queue derive from StoreFixture, which lends its
 * records to the global memory pointers.
 */
#include "ConsoleCapture.h"
#include "TimeFunctions.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CommonMemory.h"
#include "Logging.h"
#include "SharedMemory.h"

namespace {

// Sets TZ for one test and puts the previous zone back afterwards.
class ZoneGuard {
 public:
  // The old value is copied into a string before Set runs, because setenv may invalidate the
  // pointer that getenv returned. If TZ was not set at all, saved_ stays empty, which is a
  // different state from a TZ holding an empty text.
  explicit ZoneGuard(const std::string& zone) {
    const char* old = getenv("TZ");
    if (old != nullptr) saved_ = old;
    Set(zone);
  }
  // An absent TZ is removed again rather than set to an empty text, since libc treats the two
  // differently. The closing tzset makes libc adopt the restored zone.
  ~ZoneGuard() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // Static, so that a loop can switch zones many times under one guard without nesting saved
  // values. The tzset call is needed because localtime_r is not required to look at TZ again by
  // itself.
  static void Set(const std::string& zone) {
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// Points the store at records owned by the test.
class StoreFixture : public ::testing::Test {
 protected:
  // The fixture owns the records and the global pointers merely borrow them. GoogleTest builds a
  // new fixture object per test, so a counter or offset left by one test does not reach the next.
  void SetUp() override {
    volatileMemory_ = std::make_unique<CommonVolatileMemory>();
    nonvolatileMemory_ = std::make_unique<CommonNonvolatileMemory>();
    ptrCommonVolatileMemory = volatileMemory_.get();
    ptrCommonNonvolatileMemory = nonvolatileMemory_.get();
  }
  // The globals are cleared while the records still exist; the unique_ptr members free them later,
  // when the fixture is destroyed, so no global is left pointing at freed memory.
  void TearDown() override {
    ptrCommonVolatileMemory = nullptr;
    ptrCommonNonvolatileMemory = nullptr;
  }
  std::unique_ptr<CommonVolatileMemory> volatileMemory_;
  std::unique_ptr<CommonNonvolatileMemory> nonvolatileMemory_;
};

// struct tm counts years from 1900 and months from 0, so 29 March 2026 becomes tm_year 126, tm_mon
// 2, tm_mday 29. timegm ignores TZ, which lets the static table below be built before any zone is
// chosen.
time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return timegm(&fields);
}

// Converts in whatever zone ZoneGuard::Set chose last, so callers must set the zone first. The
// result is a separate copy that later conversions cannot overwrite.
struct tm LocalOf(time_t t) {
  struct tm fields{};
  localtime_r(&t, &fields);
  return fields;
}

// Runs `call` until the wall-clock second did not change around it, so that
// the result can be compared with the independent reading of that second.
template <typename Call>
time_t WithinOneSecond(Call call) {
  // The call may run more than once when the second ticks over during it. The lambdas passed in
  // must therefore overwrite their results instead of accumulating them.
  for (;;) {
    const time_t before = time(nullptr);
    call();
    if (time(nullptr) == before) return before;
  }
}

// ---------------------------------------------------------------------------
// Monotonic counters

struct WrapCase {
  timespec reading;
  uint32_t ms;
  uint32_t us;
  uint32_t ns;
};

// All three counts reach zero together at 4294967.296 s, because that is 2^32 ms, 1000 times 2^32
// us and 1000000 times 2^32 ns. One nanosecond earlier each is still 4294967295, and 1.5 ms later
// they read 1, 1500 and 1500000.
TEST(ClockCounts, FoldIntoWrappingThirtyTwoBits) {
  // Counts are taken modulo 2^32: 4294967.296 s is 2^32 ms, and also 2^32 us
  // after 4294.967296 s and 2^32 ns after 4.294967296 s.
  const WrapCase cases[] = {
      {{0, 0}, 0u, 0u, 0u},
      {{1, 999999999}, 1999u, 1999999u, 1999999999u},
      {{4, 294967295}, 4294u, 4294967u, 4294967295u},
      {{4, 294967296}, 4294u, 4294967u, 0u},
      {{4294967, 295999999}, 4294967295u, 4294967295u, 4294967295u},
      {{4294967, 296000000}, 0u, 0u, 0u},
      {{4294967, 297500000}, 1u, 1500u, 1500000u},
      {{4294, 967295999}, 4294967u, 4294967295u, 4294967295u},
      {{4294, 967296000}, 4294967u, 0u, 0u},
  };

  for (const WrapCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.reading.tv_sec) + "." + std::to_string(c.reading.tv_nsec));
    EXPECT_EQ(MsOfTimespec(c.reading), c.ms);
    EXPECT_EQ(UsOfTimespec(c.reading), c.us);
    EXPECT_EQ(NsOfTimespec(c.reading), c.ns);
  }
}

// Unsigned subtraction cancels the wrap. For the 2500 ms span the start count is 4294966000 and
// the end count is 4294968500 - 4294967296 = 1204; 1204 - 4294966000 modulo 2^32 gives 2500 again.
TEST(ClockCounts, DifferenceAcrossTheMillisecondWrapStaysRight) {
  struct Span {
    timespec before, after;
    uint32_t elapsedMs;
  };
  const Span spans[] = {
      {{4294967, 290000000}, {4294967, 300000000}, 10u},  // 4294967290 -> 4 (wrapped)
      {{4294967, 295000000}, {4294967, 296000000}, 1u},   // last value -> 0
      {{4294966, 0}, {4294968, 500000000}, 2500u},
      {{8589934, 591000000}, {8589934, 593000000}, 2u},   // second wrap
  };
  for (const Span& s : spans) {
    const uint32_t start = MsOfTimespec(s.before);
    const uint32_t end = MsOfTimespec(s.after);
    EXPECT_EQ(static_cast<uint32_t>(end - start), s.elapsedMs);
  }
}

// Gives the unreduced reference: 64 bits hold several centuries of nanoseconds. The seconds are
// widened before the multiplication so that the product is formed in 64 bits.
uint64_t RawNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Each counter lies between two independent readings of its clock, taken in
// the counter's unit and compared as wrapping differences.
TEST(ClockCounts, CountersFollowTheirClocks) {
  struct Counter {
    const char* name;
    clockid_t clock;
    // Nanoseconds in one step of the counter; dividing a RawNs reading by it gives the count
    // before reduction to 32 bits.
    uint64_t unitNs;
    uint32_t (*read)();
  };
  const Counter counters[] = {
      {"get_ms", CLOCK_MONOTONIC, 1000000ull, get_ms},
      {"get_ticks", CLOCK_MONOTONIC, 1000000ull, get_ticks},
      {"get_us", CLOCK_MONOTONIC_RAW, 1000ull, get_us},
      {"get_ns", CLOCK_MONOTONIC, 1ull, get_ns},
      {"get_sec", CLOCK_MONOTONIC, 1000000000ull, get_sec},
  };
  for (const Counter& c : counters) {
    SCOPED_TRACE(c.name);
    // The division comes before the cast. Cutting the nanoseconds to 32 bits first would lose the
    // high part and give a count that has nothing to do with the counter's.
    const uint32_t before = static_cast<uint32_t>(RawNs(c.clock) / c.unitNs);
    const uint32_t value = c.read();
    const uint32_t after = static_cast<uint32_t>(RawNs(c.clock) / c.unitNs);
    // With before 4294967295, value 0 and after 1 this compares 1 <= 2 and passes across the wrap.
    // A value one step below before gives a difference of 4294967295 and fails.
    EXPECT_LE(static_cast<uint32_t>(value - before), static_cast<uint32_t>(after - before));
  }
  // Unlike get_ns, which may use the full 32-bit range, this reading has to stay below one
  // second's worth of nanoseconds.
  for (int i = 0; i < 100; ++i) EXPECT_LT(newGet_ns(), 1000000000u);
}

// The tick reading must fall between two millisecond readings. A count with another origin or unit
// would land outside that narrow bracket.
TEST(ClockCounts, TicksAndMillisecondsAreOneCount) {
  const uint32_t ms = get_ms();
  const uint32_t ticks = get_ticks();
  const uint32_t ms2 = get_ms();
  EXPECT_LE(static_cast<uint32_t>(ticks - ms), static_cast<uint32_t>(ms2 - ms));
}

// ---------------------------------------------------------------------------
// Sleeps

std::atomic<int> signalsSeen{0};
// Runs in signal context, where little is permitted; incrementing a lock-free atomic is.
void CountSignal(int) { signalsSeen.fetch_add(1); }

// Installs a handler that interrupts system calls (no SA_RESTART) and sends
// the calling thread one signal after `delay`.
class Interrupter {
 public:
  // The handler is installed and the counter reset before the thread starts. A SIGUSR1 arriving
  // without a handler would end the process by its default action.
  explicit Interrupter(std::chrono::milliseconds delay) {
    struct sigaction action{};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous_);
    signalsSeen = 0;
    // Taken here, in the thread that will sleep. Inside the lambda pthread_self would name the
    // helper thread, and the sleep would not be interrupted.
    const pthread_t target = pthread_self();
    thread_ = std::thread([target, delay] {
      std::this_thread::sleep_for(delay);
      pthread_kill(target, SIGUSR1);
    });
  }
  // Joins before restoring the old handler, so that a late signal still meets CountSignal. The
  // joinable test covers the case where Join was already called, since joining twice throws.
  ~Interrupter() {
    if (thread_.joinable()) thread_.join();
    sigaction(SIGUSR1, &previous_, nullptr);
  }
  // Once this returns the signal has been sent, so the test can then read signalsSeen.
  void Join() { thread_.join(); }

 private:
  struct sigaction previous_{};
  std::thread thread_;
};

// The signal comes after about 200 ms. A sleep that gave up on interruption would return far short
// of the 1500 ms or 1200 ms demanded, while one that carries on with the remainder meets the
// bound.
TEST(Sleeps, ResumeAfterASignalUntilTheWholeTimeHasPassed) {
  struct Case {
    const char* name;
    int (*sleep)(uint32_t);
    uint32_t amount;
    uint64_t wholeNs;
  };
  const Case cases[] = {
      {"msSleep", msSleep, 1500u, 1500000000ull},
      {"usSleep", usSleep, 1200000u, 1200000000ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t start = RawNs(CLOCK_MONOTONIC);
    Interrupter interrupter(std::chrono::milliseconds(200));
    EXPECT_EQ(c.sleep(c.amount), 1);
    // Read before Join, so that waiting for the helper thread cannot make a sleep that was too
    // short look complete.
    const uint64_t elapsed = RawNs(CLOCK_MONOTONIC) - start;
    interrupter.Join();
    EXPECT_EQ(signalsSeen.load(), 1);
    EXPECT_GE(elapsed, c.wholeNs);
  }
}

// Success is 1 for msSleep and usSleep but 0 for nsSleep, and a zero sleep also counts as success.
// Only a lower bound is checked, because the scheduler may wake the thread late.
TEST(Sleeps, ShortSleepsReturnTheirResults) {
  struct Case {
    const char* name;
    int (*sleep)(uint32_t);
    uint32_t amount;
    uint64_t wholeNs;
    int result;
  };
  const Case cases[] = {
      {"msSleep", msSleep, 20u, 20000000ull, 1},
      {"msSleep zero", msSleep, 0u, 0ull, 1},
      {"usSleep", usSleep, 15000u, 15000000ull, 1},
      {"nsSleep", nsSleep, 10000000u, 10000000ull, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t start = RawNs(CLOCK_MONOTONIC);
    EXPECT_EQ(c.sleep(c.amount), c.result);
    EXPECT_GE(RawNs(CLOCK_MONOTONIC) - start, c.wholeNs);
  }
}

// ---------------------------------------------------------------------------
// Calendar texts and DateAndTime octets across daylight-saving changes

struct CalendarCase {
  const char* zone;
  time_t when;
  // Needed to tell the two passes through the repeated autumn hour apart, since their clock
  // readings alone look alike.
  int isdst;
  // The year is stored high octet first: 7 * 256 + 234 = 2026. Month, day, hour, minute and second
  // follow, and the eighth octet is 0 in these rows.
  uint8_t octets[8];
  // The three texts differ in layout: this one pads with spaces, the printed one pads with zeros,
  // and the last puts the time first and leaves month and day unpadded.
  const char* encodedText;   // EncodedDateAndTimeToString
  const char* printed;       // PrintDateAndTime / PrintDateAndTimeToBuffer
  const char* timeAndDate;   // TimeAndDateString / GetTimeAndDateString
};

// POSIX zone rules count hours west, so CET-1 is one hour east of Greenwich. M3.5.0 is the last
// Sunday of March at the default 02:00 and M10.5.0/3 the last Sunday of October at 03:00, which in
// 2026 are the 29th and the 25th.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kUsEastern = "EST5EDT,M3.2.0,M11.1.0";

// The rows around a change come in pairs one second apart in UTC. In the eastern zone 06:59:59 UTC
// less 5 hours is 01:59:59, and 07:00:00 UTC less 4 hours is already 03:00:00.
const CalendarCase kCalendarCases[] = {
    // Spring forward in Central Europe: 01:59:59 CET is followed by 03:00:00 CEST.
    {kCentralEurope, Utc(2026, 3, 29, 0, 59, 59), 0, {7, 234, 3, 29, 1, 59, 59, 0},
     " 3/29/2026  1:59:59", "03/29/2026 01:59:59", "01:59:59 3-29-2026"},
    {kCentralEurope, Utc(2026, 3, 29, 1, 0, 0), 1, {7, 234, 3, 29, 3, 0, 0, 0},
     " 3/29/2026  3: 0: 0", "03/29/2026 03:00:00", "03:00:00 3-29-2026"},
    // Fall back: 02:59:59 CEST is followed by 02:00:00 CET.
    {kCentralEurope, Utc(2026, 10, 25, 0, 59, 59), 1, {7, 234, 10, 25, 2, 59, 59, 0},
     "10/25/2026  2:59:59", "10/25/2026 02:59:59", "02:59:59 10-25-2026"},
    {kCentralEurope, Utc(2026, 10, 25, 1, 0, 0), 0, {7, 234, 10, 25, 2, 0, 0, 0},
     "10/25/2026  2: 0: 0", "10/25/2026 02:00:00", "02:00:00 10-25-2026"},
    {kCentralEurope, Utc(2026, 12, 14, 18, 36, 12), 0, {7, 234, 12, 14, 19, 36, 12, 0},
     "12/14/2026 19:36:12", "12/14/2026 19:36:12", "19:36:12 12-14-2026"},
    {kCentralEurope, Utc(2027, 2, 1, 8, 5, 3), 0, {7, 235, 2, 1, 9, 5, 3, 0},
     " 2/ 1/2027  9: 5: 3", "02/01/2027 09:05:03", "09:05:03 2-1-2027"},
    // The same changes in a zone west of Greenwich.
    {kUsEastern, Utc(2026, 3, 8, 6, 59, 59), 0, {7, 234, 3, 8, 1, 59, 59, 0},
     " 3/ 8/2026  1:59:59", "03/08/2026 01:59:59", "01:59:59 3-8-2026"},
    {kUsEastern, Utc(2026, 3, 8, 7, 0, 0), 1, {7, 234, 3, 8, 3, 0, 0, 0},
     " 3/ 8/2026  3: 0: 0", "03/08/2026 03:00:00", "03:00:00 3-8-2026"},
    {kUsEastern, Utc(2026, 11, 1, 5, 59, 59), 1, {7, 234, 11, 1, 1, 59, 59, 0},
     "11/ 1/2026  1:59:59", "11/01/2026 01:59:59", "01:59:59 11-1-2026"},
    {kUsEastern, Utc(2026, 11, 1, 6, 0, 0), 0, {7, 234, 11, 1, 1, 0, 0, 0},
     "11/ 1/2026  1: 0: 0", "11/01/2026 01:00:00", "01:00:00 11-1-2026"},
    {kUsEastern, Utc(2026, 12, 31, 23, 59, 59), 0, {7, 234, 12, 31, 18, 59, 59, 0},
     "12/31/2026 18:59:59", "12/31/2026 18:59:59", "18:59:59 12-31-2026"},
};

TEST(CalendarTexts, EncodeAndPrintAcrossDaylightSavingChanges) {
  ZoneGuard guard("UTC0");
  for (const CalendarCase& c : kCalendarCases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.printed);
    ZoneGuard::Set(c.zone);
    const struct tm local = LocalOf(c.when);
    EXPECT_EQ(local.tm_isdst, c.isdst);

    // Four octets longer than the encoding and filled with 0xEE, so that a ninth octet written by
    // mistake would show.
    uint8_t octets[12];
    memset(octets, 0xEE, sizeof octets);
    EXPECT_EQ(EncodeDateAndTime(octets, &local), 8);
    EXPECT_EQ(std::vector<uint8_t>(octets, octets + 8), std::vector<uint8_t>(c.octets, c.octets + 8));
    EXPECT_EQ(octets[8], 0xEE) << "wrote past the 8 octets";

    char text[64];
    memset(text, 'x', sizeof text);
    // The count excludes the terminator: 10 characters of date, a space and 8 of time make 19. The
    // input is the octets just encoded, so this also checks the round trip.
    EXPECT_EQ(EncodedDateAndTimeToString(text, octets), 19);
    EXPECT_STREQ(text, c.encodedText);

    memset(text, 'x', sizeof text);
    PrintDateAndTimeToBuffer(&local, text);
    EXPECT_STREQ(text, c.printed);
    StartConsoleCapture();
    PrintDateAndTime(&local);
    EXPECT_EQ(EndConsoleCapture(), c.printed);

    EXPECT_STREQ(TimeAndDateString(&local), c.timeAndDate);
    memset(text, 'x', sizeof text);
    GetTimeAndDateString(text, &local);
    EXPECT_STREQ(text, c.timeAndDate);
  }
}

// In a char array the octet 234 may be held as -22. Decoding has to take it as unsigned: 7 * 256 +
// 234 is 2026, whereas 7 * 256 - 22 would be 1770.
TEST(CalendarTexts, EncodedTextTakesTheRecordFieldType) {
  char field[12] = {};  // the records keep the octets in a char[12]
  const struct tm when = [] {
    struct tm fields{};
    fields.tm_year = 2026 - 1900;
    fields.tm_mon = 11;
    fields.tm_mday = 14;
    fields.tm_hour = 19;
    fields.tm_min = 36;
    fields.tm_sec = 12;
    return fields;
  }();
  EXPECT_EQ(EncodeDateAndTime(field, &when), 8);
  char text[32];
  EXPECT_EQ(EncodedDateAndTimeToString(text, field), 19);
  EXPECT_STREQ(text, "12/14/2026 19:36:12");
}

TEST(CalendarTexts, TimeAndDateStringKeepsOneBufferThatEachCallClears) {
  struct tm longer{};
  longer.tm_year = 2026 - 1900;
  longer.tm_mon = 11;
  longer.tm_mday = 31;
  longer.tm_hour = 23;
  longer.tm_min = 59;
  longer.tm_sec = 59;
  struct tm shorter = longer;
  shorter.tm_mon = 0;
  shorter.tm_mday = 1;
  char* first = TimeAndDateString(&longer);
  EXPECT_STREQ(first, "23:59:59 12-31-2026");
  char* second = TimeAndDateString(&shorter);
  // Both calls return the same address, so the text behind an earlier result is replaced by the
  // next call; callers that need it longer must copy it.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(second, "23:59:59 1-1-2026");
  // The first text has 19 characters and the second 17. If the buffer were not cleared, the final
  // 6 of the longer text would survive behind the new terminator at index 18.
  for (size_t i = strlen(second); i < kTimeAndDateStringSize; ++i) EXPECT_EQ(second[i], '\0') << i;
}

// The functions that read the present time agree with an independent reading
// of the same second, in zones on both sides of a change.
TEST(CalendarTexts, PresentTimeInEveryForm) {
  ZoneGuard guard("UTC0");
  // The half-hour zone would expose arithmetic that assumes whole hours.
  for (const char* zone : {kCentralEurope, kUsEastern, "UTC0", "IST-5:30"}) {
    SCOPED_TRACE(zone);
    ZoneGuard::Set(zone);

    struct tm filled{};
    time_t second = WithinOneSecond([&] { GetLocalDateAndTime(&filled); });
    struct tm expected = LocalOf(second);
    // mktime reads the fields as local time in the current zone, so it gives the second back only
    // if they were filled for that zone.
    EXPECT_EQ(mktime(&filled), second);
    EXPECT_EQ(filled.tm_isdst, expected.tm_isdst);

    second = WithinOneSecond([&] { GetUTCDateAndTime(&filled); });
    EXPECT_EQ(timegm(&filled), second);

    int hour = 0, minute = 0, present = 0;
    // The three getters share one window; otherwise a minute could turn between them and mix
    // fields of two moments.
    second = WithinOneSecond([&] {
      hour = GetPresentHour();
      minute = GetPresentMinute();
      present = GetPresentSecond();
    });
    expected = LocalOf(second);
    EXPECT_EQ(hour, expected.tm_hour);
    EXPECT_EQ(minute, expected.tm_min);
    EXPECT_EQ(present, expected.tm_sec);

    char buffer[64];
    memset(buffer, 'x', sizeof buffer);
    char* end = nullptr;
    second = WithinOneSecond([&] { end = CsvDateAndTime(buffer); });
    expected = LocalOf(second);
    char want[64];
    snprintf(want, sizeof want, "%02d/%02d/%04d,%02d:%02d:%02d,", expected.tm_mon + 1, expected.tm_mday,
             expected.tm_year + 1900, expected.tm_hour, expected.tm_min, expected.tm_sec);
    EXPECT_STREQ(buffer, want);
    // 10 characters of date, a comma, 8 of time and a comma make 20, so the returned pointer
    // stands on the terminator, ready for the next field.
    EXPECT_EQ(end, buffer + 20);

    uint8_t octets[8];
    // A null tm asks for the present local time. The expected octets come from encoding the same
    // second explicitly.
    second = WithinOneSecond([&] { EncodeDateAndTime(octets, nullptr); });
    uint8_t wantOctets[8];
    expected = LocalOf(second);
    EncodeDateAndTime(wantOctets, &expected);
    EXPECT_EQ(memcmp(octets, wantOctets, 8), 0);

    std::string text;
    // Copied into a std::string because the comparison below calls the function again, which
    // rewrites its shared buffer.
    second = WithinOneSecond([&] { text = TimeAndDateString(nullptr); });
    expected = LocalOf(second);
    EXPECT_EQ(text, TimeAndDateString(&expected));

    second = WithinOneSecond([&] { GetTimeAndDateString(buffer, nullptr); });
    expected = LocalOf(second);
    EXPECT_STREQ(buffer, TimeAndDateString(&expected));

    std::string shown;
    // The capture starts inside the lambda, so a repeated attempt begins with its own capture and
    // shown holds one line.
    second = WithinOneSecond([&] {
      StartConsoleCapture();
      DisplayTime();
      shown = EndConsoleCapture();
    });
    char ctimeText[64];
    ctime_r(&second, ctimeText);
    EXPECT_EQ(shown, ctimeText);
    EXPECT_EQ(shown.back(), '\n');
  }
}

// The field begins at index 4 and is 20 characters long, so it ends at 24, with its commas at 4 +
// 10 = 14 and at 23.
TEST(CalendarTexts, CsvFieldsChainAlongALine) {
  ZoneGuard guard(kCentralEurope);
  char line[64] = "V11,";
  char* end = CsvDateAndTime(line + 4);
  EXPECT_EQ(end, line + 24);
  EXPECT_EQ(line[23], ',');
  EXPECT_EQ(line[14], ',');
  EXPECT_EQ(*end, '\0');
}

TEST(EpochSeconds, FollowTheSystemClock) {
  uint32_t utc = 0, posix = 0;
  const time_t second = WithinOneSecond([&] {
    utc = GetUTCseconds();
    posix = GetUtcPOSIXtime();
  });
  EXPECT_EQ(utc, static_cast<uint32_t>(second));
  EXPECT_EQ(posix, static_cast<uint32_t>(second));

  // Shifted by the kernel's zone, whatever the process's TZ says.
  ZoneGuard guard(kUsEastern);
  uint32_t local = 0;
  const time_t at = WithinOneSecond([&] { local = GetLocalPOSIXtime(); });
  timeval tv{};
  struct timezone kernelZone{};
  gettimeofday(&tv, &kernelZone);
  // tz_minuteswest is positive west of Greenwich, so a kernel zone of 300 would give the UTC
  // seconds less 18000.
  EXPECT_EQ(local, static_cast<uint32_t>(at - 60L * kernelZone.tz_minuteswest));
}

// ---------------------------------------------------------------------------
// Time-zone offsets, with the present moment inside or outside a
// daylight-saving period

// A zone whose daylight-saving period starts or ends two days from today, so
// that the present moment, and the UTC fields of it read as local time, are
// inside (or outside) it whatever the date and hour are.
std::string ZoneAroundToday(const std::string& standard, const std::string& daylight, bool inDaylightSaving) {
  ZoneGuard::Set(standard);  // day of the year in the zone's standard time
  const struct tm today = LocalOf(time(nullptr));
  // Clamps day 365 of a leap year to 364, keeping the day inside the modulo 365 arithmetic below.
  const int day = today.tm_yday > 364 ? 364 : today.tm_yday;
  int start = 0, end = 0;
  if (inDaylightSaving) {
    // Adding 363 modulo 365 steps back two days without going negative. Day 100 gives 98 to 102;
    // day 1 gives 364 to 3, a period that runs across the new year.
    start = (day + 363) % 365;
    end = (day + 2) % 365;
  } else {
    start = (day + 2) % 365;
    end = (day + 3) % 365;
  }
  // Yields for example "XST-1XDT,98,102", where plain numbers are zero-based days of the year. TZ
  // is still the standard zone at this point, so the caller has to set the returned rule itself.
  return standard + daylight + "," + std::to_string(start) + "," + std::to_string(end);
}

struct OffsetCase {
  const char* standard;     // POSIX zone: name and hours west of Greenwich
  const char* daylight;     // daylight-saving name, one hour ahead
  bool inDaylightSaving;
  int32_t zoneOffset;       // GetTimeZoneOffset: UTC minus local time
  int localOffset;          // TimeOffset: local time minus UTC
};

// The two offsets are negatives of each other. YST5 in daylight time is 5 - 1 = 4 hours west,
// giving 14400 and -14400; ZST-5:30 in daylight time is 6.5 hours east, giving -23400 and 23400.
const OffsetCase kOffsetCases[] = {
    {"XST-1", "XDT", false, -3600, 3600},
    {"XST-1", "XDT", true, -7200, 7200},
    {"YST5", "YDT", false, 18000, -18000},
    {"YST5", "YDT", true, 14400, -14400},
    {"ZST-5:30", "ZDT", false, -19800, 19800},
    {"ZST-5:30", "ZDT", true, -23400, 23400},
    {"UTC0", "", false, 0, 0},
};

class TimeZoneOffset : public StoreFixture {};

TEST_F(TimeZoneOffset, BothSidesOfTheChangeAndSaved) {
  ZoneGuard guard("UTC0");
  for (const OffsetCase& c : kOffsetCases) {
    // The row without a daylight name is used as it stands, since a start and end day would have
    // no second zone to switch to.
    const std::string zone = *c.daylight == '\0' ? std::string(c.standard)
                                                 : ZoneAroundToday(c.standard, c.daylight, c.inDaylightSaving);
    SCOPED_TRACE(zone);
    ZoneGuard::Set(zone);
    // Stops the test if the built rule does not put the present moment on the intended side,
    // because the expected offsets would then not apply.
    ASSERT_EQ(LocalOf(time(nullptr)).tm_isdst, c.inDaylightSaving ? 1 : 0);

    // 12345 matches no row's offset, so each call has a change to store and must raise the write
    // counter from 7 to 8.
    nonvolatileMemory_->timezoneOffset = 12345;
    volatileMemory_->writeNonvolatileDataFile = 7;
    StartConsoleCapture();
    EXPECT_EQ(GetTimeZoneOffset(), c.zoneOffset);
    const std::string printed = EndConsoleCapture();
    EXPECT_EQ(printed, "GetTimeZoneOffset() isdst " + std::to_string(c.inDaylightSaving ? 1 : 0) + ", offset " +
                           std::to_string(c.zoneOffset) + "\n\r");
    EXPECT_EQ(nonvolatileMemory_->timezoneOffset, c.zoneOffset);
    EXPECT_EQ(volatileMemory_->writeNonvolatileDataFile, 8u);

    EXPECT_EQ(TimeOffset(), c.localOffset);
  }
}

TEST_F(TimeZoneOffset, TimeOffsetPostsItsLineToTheDebugQueue) {
  // The queues have fixed keys: only inside the test's own IPC namespace.
  if (const char* inside = getenv("GN5_IN_NAMESPACES"); inside == nullptr || strcmp(inside, "1") != 0) {
    GTEST_SKIP() << "needs its own IPC namespace (run through ctest)";
  }
  ASSERT_GE(InitLogQueues("TimeFunctionsTest"), 0);
  ASSERT_GE(volatileMemory_->iDebugQueueID, 0);
  ZoneGuard guard("UTC0");
  for (const OffsetCase& c : kOffsetCases) {
    const std::string zone = *c.daylight == '\0' ? std::string(c.standard)
                                                 : ZoneAroundToday(c.standard, c.daylight, c.inDaylightSaving);
    SCOPED_TRACE(zone);
    ZoneGuard::Set(zone);
    EXPECT_EQ(TimeOffset(), c.localOffset);
    EventMsg message{};
    // Takes out the one line just posted, so the next row reads its own message rather than this
    // one's.
    ASSERT_GE(ReceiveLogMessage(volatileMemory_->iDebugQueueID, &message), 0);
    const std::string want = "time_offset(), Local time offset from GMT " + std::to_string(c.localOffset) +
                             " seconds  DST " + std::to_string(c.inDaylightSaving ? 1 : 0);
    EXPECT_STREQ(message.msgText, want.c_str());
  }
}

// An equal offset leaves the counter at 3 and a different one makes it 4. The 0 to 0 row shows
// that zero is an ordinary stored value, not a sign that nothing was saved yet.
TEST_F(TimeZoneOffset, SaveRaisesTheWriteCounterOnlyOnAChange) {
  struct Case {
    int32_t stored;
    int32_t offset;
    uint32_t raisedBy;
  };
  const Case cases[] = {
      {-3600, -3600, 0u}, {-3600, -7200, 1u}, {0, 0, 0u}, {0, 18000, 1u}, {18000, -19800, 1u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + " -> " + std::to_string(c.offset));
    nonvolatileMemory_->timezoneOffset = c.stored;
    volatileMemory_->writeNonvolatileDataFile = 3;
    SaveTimeZoneOffset(c.offset);
    EXPECT_EQ(nonvolatileMemory_->timezoneOffset, c.offset);
    EXPECT_EQ(volatileMemory_->writeNonvolatileDataFile, 3u + c.raisedBy);
  }
}

}  // namespace
