// The process monitor on an injected clock: the start delay, each watched
// daemon stalled just under and just over its limit, gn5dnp3's forgiven
// looks, a pending reboot, and the wall clock stepped or the counts wrapped.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "CommonMemory.h"
#include "Console.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "StoreFixture.h"
#include "Supervisor.h"
#include "SupervisorTestSupport.h"

namespace {

using supervisortest::CountContaining;
using supervisortest::DrainQueue;

struct MonitorClock {
  static inline uint32_t mono = 0;      // monotonic seconds
  static inline int64_t wall = 0;       // POSIX seconds of the local wall clock
  static inline int minute = -1;        // >= 0: the minute regardless of wall
  static uint32_t Mono() { return mono; }
  static int Minute() { return minute >= 0 ? minute : static_cast<int>((wall / 60) % 60); }
};

constexpr uint32_t kStartSeconds = 1000;
// An even minute, five seconds in.
constexpr int64_t kEvenMinute = 1'800'000'000 - 1'800'000'000 % 120 + 5;

class ProcessMonitorTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped()) return;
    InitLogQueues("test");
    MonitorClock::mono = kStartSeconds + 200;
    MonitorClock::wall = kEvenMinute;
    MonitorClock::minute = -1;
    SupervisorClock clock{};
    clock.monotonicSeconds = &MonitorClock::Mono;
    clock.presentMinute = &MonitorClock::Minute;
    SetSupervisorClock(&clock);
    ResetProcessMonitorState();
    cvm().iMainStartTimeSeconds = static_cast<int32_t>(kStartSeconds);
    previous_ = SetConsole(&console_);
  }

  void TearDown() override {
    SetConsole(previous_);
    SetSupervisorClock(nullptr);
    StoreTest::TearDown();
  }

  CommonVolatileMemory& cvm() { return *ptrCommonVolatileMemory; }
  bool RebootAsked() { return cvm().uiControllerResetRequired == kControllerResetRequest; }

  // One call on the given monotonic second and minute parity.
  void Call(uint32_t mono, bool evenMinute) {
    MonitorClock::mono = mono;
    MonitorClock::minute = evenMinute ? 2 : 3;
    ProcessMonitor();
  }
  // A two-minute check at `mono`: an odd minute, then the even one.
  void TwoMinuteLook(uint32_t mono) {
    Call(mono, false);
    Call(mono, true);
  }

  // One main-loop pass of ten seconds on the wall-driven clock; the daemons
  // in `counting` count once on it.
  void Pass(const std::vector<uint32_t*>& counting) {
    MonitorClock::minute = -1;
    MonitorClock::mono += 10;
    MonitorClock::wall += 10;
    for (uint32_t* loops : counting) ++*loops;
    ProcessMonitor();
  }

  std::vector<std::string> Errors() { return DrainQueue(kErrorQueueKey); }

  ScriptedConsole console_{""};
  Console* previous_ = nullptr;
};

// ------------------------------------------------------------ start delay

struct DelayCase {
  uint32_t start;
  uint32_t elapsed;
  bool looks;
};

void PrintTo(const DelayCase& c, std::ostream* os) { *os << "start " << c.start << " + " << c.elapsed << " s"; }

class StartDelayTest : public ProcessMonitorTest, public testing::WithParamInterface<DelayCase> {};

TEST_P(StartDelayTest, NothingIsLookedAtInTheFirstThreeMinutes) {
  const DelayCase c = GetParam();
  cvm().iMainStartTimeSeconds = static_cast<int32_t>(c.start);
  cvm().bsComTaskInitComplete = kTaskInitComplete;
  // Stalled from the start: only the delay keeps the monitor quiet.
  Call(c.start + c.elapsed, true);
  EXPECT_EQ(console_.output.find("Two minute check") != std::string::npos, c.looks) << console_.output;
  EXPECT_FALSE(RebootAsked());
}

INSTANTIATE_TEST_SUITE_P(Delay, StartDelayTest,
                         testing::Values(DelayCase{1000, 0, false}, DelayCase{1000, 179, false},
                                         DelayCase{1000, 180, true}, DelayCase{1000, 5000, true},
                                         // the monotonic count wraps within the delay and after it
                                         DelayCase{0xFFFFFFA0u, 179, false}, DelayCase{0xFFFFFFA0u, 180, true}));

// ------------------------------------------------------ two-minute check

struct StallCase {
  const char* program;
  uint32_t CommonVolatileMemory::*loops;
  uint32_t CommonVolatileMemory::*ready;
  bool isReady;
  uint32_t limit;        // 0: never looked at
  const char* report;    // text of the report, null: console only
  const char* detail;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.program << (c.isReady ? " ready" : " not ready"); }

class TwoMinuteCheckTest : public ProcessMonitorTest, public testing::WithParamInterface<StallCase> {};

TEST_P(TwoMinuteCheckTest, StalledJustUnderItsLimitPassesAndJustOverRestarts) {
  const StallCase c = GetParam();
  cvm().*c.ready = c.isReady ? kTaskInitComplete : 0;
  cvm().*c.loops = 7;
  // The other daemons of the two-minute check keep counting.
  const auto othersCount = [&] {
    for (uint32_t CommonVolatileMemory::*loops :
         {&CommonVolatileMemory::loggingTaskLoops, &CommonVolatileMemory::uiModBusTaskLoops,
          &CommonVolatileMemory::bsComTaskLoops, &CommonVolatileMemory::remComTaskLoops})
      if (loops != c.loops) ++(cvm().*loops);
  };
  const uint32_t baseline = kStartSeconds + 300;
  TwoMinuteLook(baseline);
  const uint32_t limit = c.limit != 0 ? c.limit : 5000;
  for (uint32_t t = baseline + 120; t <= baseline + limit; t += 120) {
    othersCount();
    TwoMinuteLook(t);
  }
  othersCount();
  TwoMinuteLook(baseline + limit);
  EXPECT_FALSE(RebootAsked()) << "stalled for exactly " << limit << " s";
  othersCount();
  TwoMinuteLook(baseline + limit + 1);
  if (c.limit == 0) {
    EXPECT_FALSE(RebootAsked()) << c.program << " is not watched while not ready";
    EXPECT_TRUE(Errors().empty());
    return;
  }
  EXPECT_TRUE(RebootAsked()) << c.program << " stalled for " << limit + 1 << " s";
  const std::vector<std::string> errors = Errors();
  if (c.report == nullptr) {
    EXPECT_TRUE(errors.empty()) << "gn5log's failure is told on the console only";
    EXPECT_NE(console_.output.find("Logging Process Failed\n\rController will be restarted  "), std::string::npos);
  } else {
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(std::string("ERROR - ") + c.report + " Failed! " + c.detail + ", ProcessMonitor()", 0),
              0u)
        << errors[0];
  }
}

using CVM = CommonVolatileMemory;
INSTANTIATE_TEST_SUITE_P(
    Limits, TwoMinuteCheckTest,
    testing::Values(
        StallCase{"gn5log", &CVM::loggingTaskLoops, &CVM::loggingTaskInitComplete, true, 600, nullptr, ""},
        StallCase{"gn5log", &CVM::loggingTaskLoops, &CVM::loggingTaskInitComplete, false, 0, nullptr, ""},
        StallCase{"modbus", &CVM::uiModBusTaskLoops, &CVM::uiModBusTaskInitComplete, true, 600, "ModBus Process",
                  "Controller will be restarted"},
        StallCase{"modbus", &CVM::uiModBusTaskLoops, &CVM::uiModBusTaskInitComplete, false, 0, nullptr, ""},
        StallCase{"gn5bscom", &CVM::bsComTaskLoops, &CVM::bsComTaskInitComplete, true, 1200, "BS Com Process",
                  "Controller will be restarted"},
        StallCase{"gn5bscom", &CVM::bsComTaskLoops, &CVM::bsComTaskInitComplete, false, 1800, "BS Com Process",
                  "Controller will be restarted - initializing"},
        StallCase{"gn5remcom", &CVM::remComTaskLoops, &CVM::remComTaskInitComplete, true, 600, "R-Bus Com Process",
                  "Controller will be restarted"},
        StallCase{"gn5remcom", &CVM::remComTaskLoops, &CVM::remComTaskInitComplete, false, 1800,
                  "R-Bus Com Process", "Controller will be restarted - initializing"}),
    [](const testing::TestParamInfo<StallCase>& info) {
      std::string name = std::string(info.param.program) + (info.param.isReady ? "Ready" : "NotReady");
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// ------------------------------------------------------- per-minute checks

struct LookCase {
  const char* program;
  uint32_t CommonVolatileMemory::*loops;
  uint32_t CommonVolatileMemory::*ready;
  const char* report;
};

void PrintTo(const LookCase& c, std::ostream* os) { *os << c.program; }

class PerMinuteCheckTest : public ProcessMonitorTest, public testing::WithParamInterface<LookCase> {};

TEST_P(PerMinuteCheckTest, ACountThatMovedBetweenTwoLooksPassesAndOneThatStoodRestarts) {
  const LookCase c = GetParam();
  cvm().*c.ready = kTaskInitComplete;
  uint32_t t = kStartSeconds + 300;
  Call(t, false);  // baselines
  for (int look = 0; look < 5; ++look) {
    ++(cvm().*c.loops);
    ++cvm().bsComTaskLoops;
    ++cvm().remComTaskLoops;
    t += 120;
    TwoMinuteLook(t);
  }
  EXPECT_FALSE(RebootAsked()) << "one count between looks is enough";
  ++cvm().bsComTaskLoops;
  ++cvm().remComTaskLoops;
  TwoMinuteLook(t + 120);
  EXPECT_TRUE(RebootAsked());
  const std::vector<std::string> errors = Errors();
  EXPECT_EQ(CountContaining(errors, std::string(c.report) + " Failed! Controller will be restarted"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Programs, PerMinuteCheckTest,
                         testing::Values(LookCase{"gn5web", &CVM::webTaskLoops, &CVM::webTaskInitComplete,
                                                  "Web Process"},
                                         LookCase{"zelsnmp", &CVM::snmpLoops, &CVM::snmpInitComplete,
                                                  "SNMP Subagent Process"}),
                         [](const testing::TestParamInfo<LookCase>& info) { return std::string(info.param.program); });

TEST_F(ProcessMonitorTest, NotReadyPerMinuteProgramsAreNotLookedAt) {
  uint32_t t = kStartSeconds + 300;
  Call(t, false);
  for (int look = 0; look < 10; ++look) {
    ++cvm().bsComTaskLoops;
    ++cvm().remComTaskLoops;
    t += 120;
    TwoMinuteLook(t);
  }
  EXPECT_FALSE(RebootAsked());
}

// gn5web ends on the console's web-only request with its marker still set;
// the controller goes on without it, and a restarted gn5web is watched again.
TEST_F(ProcessMonitorTest, AWebOnlyShutdownIsNotAStalledWebServer) {
  cvm().webTaskInitComplete = kTaskInitComplete;
  uint32_t t = kStartSeconds + 300;
  Call(t, false);
  const auto looks = [&](int n, bool webCounts) {
    for (int look = 0; look < n; ++look) {
      if (webCounts) ++cvm().webTaskLoops;
      ++cvm().bsComTaskLoops;
      ++cvm().remComTaskLoops;
      t += 120;
      TwoMinuteLook(t);
    }
  };
  looks(2, true);
  cvm().gn5WebShutdownRequest = kShutdownRequest;
  looks(5, false);
  EXPECT_FALSE(RebootAsked()) << "stopped on request";
  EXPECT_EQ(CountContaining(Errors(), "Web Process"), 0u);

  cvm().gn5WebShutdownRequest = 0;  // started again: it clears the request
  looks(2, true);
  EXPECT_FALSE(RebootAsked());
  looks(1, false);
  EXPECT_TRUE(RebootAsked()) << "a restarted gn5web that stalls is caught";
}

TEST_F(ProcessMonitorTest, Dnp3IsRebootedAtItsFourthStalledLookNotBefore) {
  cvm().dnp3TaskInitComplete = kTaskInitComplete;
  std::vector<uint32_t*> alive = {&cvm().bsComTaskLoops, &cvm().remComTaskLoops};
  // Passes until the wall clock has seen `looks` more even minutes.
  const auto passLooks = [&](int looks, const std::vector<uint32_t*>& counting) {
    for (int seen = 0; seen < looks;) {
      const bool wasOdd = MonitorClock::Minute() % 2 != 0;
      Pass(counting);
      if (wasOdd && MonitorClock::Minute() % 2 == 0) ++seen;
      if (RebootAsked()) return;
    }
  };
  Pass(alive);  // baselines, in an even minute
  passLooks(3, alive);
  EXPECT_FALSE(RebootAsked()) << "three stalled looks are forgiven";
  // One count in between forgives again from the start.
  std::vector<uint32_t*> withDnp3 = alive;
  withDnp3.push_back(&cvm().dnp3TaskLoops);
  Pass(withDnp3);
  passLooks(1, alive);  // the look that sees the count
  passLooks(3, alive);
  EXPECT_FALSE(RebootAsked());
  passLooks(1, alive);
  EXPECT_TRUE(RebootAsked()) << "the fourth stalled look";
  EXPECT_EQ(CountContaining(Errors(), "DNP3 Process Failed! Controller will be restarted"), 1u);
}

// ------------------------------------------------------ a pending reboot

TEST_F(ProcessMonitorTest, APendingRebootSuppressesEveryCheck) {
  for (uint32_t CommonVolatileMemory::*ready :
       {&CVM::loggingTaskInitComplete, &CVM::uiModBusTaskInitComplete, &CVM::bsComTaskInitComplete,
        &CVM::remComTaskInitComplete, &CVM::webTaskInitComplete, &CVM::dnp3TaskInitComplete, &CVM::snmpInitComplete})
    cvm().*ready = kTaskInitComplete;
  cvm().uiControllerResetRequired = kControllerResetRequest;
  for (int pass = 0; pass < 6 * 60 * 2; ++pass) Pass({});  // two hours, nothing counting
  EXPECT_TRUE(console_.output.empty()) << console_.output;
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ProcessMonitorTest, AfterOneFailureTheNextPassReportsNothingMore) {
  cvm().webTaskInitComplete = kTaskInitComplete;
  cvm().snmpInitComplete = kTaskInitComplete;
  std::vector<uint32_t*> snmpOnly = {&cvm().bsComTaskLoops, &cvm().remComTaskLoops, &cvm().snmpLoops};
  while (!RebootAsked()) Pass(snmpOnly);
  EXPECT_EQ(CountContaining(Errors(), "Web Process"), 1u);
  for (int pass = 0; pass < 6 * 30; ++pass) Pass({});
  EXPECT_TRUE(Errors().empty()) << "zelsnmp stalled too, but the reboot is pending";
}

// ------------------------------------------------- wall clock and wraps

TEST_F(ProcessMonitorTest, WallClockStepsBackwardsMakeNoFalseRebootAndSkipNoCheck) {
  cvm().webTaskInitComplete = kTaskInitComplete;
  cvm().snmpInitComplete = kTaskInitComplete;
  cvm().dnp3TaskInitComplete = kTaskInitComplete;
  std::vector<uint32_t*> fast = {&cvm().bsComTaskLoops, &cvm().remComTaskLoops, &cvm().webTaskLoops,
                                 &cvm().dnp3TaskLoops};
  std::vector<uint32_t*> all = fast;
  all.push_back(&cvm().snmpLoops);
  // zelsnmp counts every 90 s: alive, but not between two looks a minute apart.
  int64_t steppedCycle = -1;
  for (int pass = 0; pass < 6 * 60; ++pass) {
    Pass(pass % 9 == 0 ? all : fast);
    // Just after an odd minute began, the clock goes back into the even
    // minute before it (as an NTP correction or a time set from the web).
    const int64_t cycle = MonitorClock::wall / 120;
    if (MonitorClock::wall % 120 >= 60 && MonitorClock::wall % 120 < 70 && cycle != steppedCycle) {
      MonitorClock::wall -= 15;
      steppedCycle = cycle;
    }
    ASSERT_FALSE(RebootAsked()) << "pass " << pass << "\n" << Errors().front();
  }
  // An hour back: the checks go on at the next even minute.
  MonitorClock::wall -= 3600;
  const uint32_t stepped = MonitorClock::mono;
  while (!RebootAsked() && MonitorClock::mono - stepped < 3600) Pass(fast);
  EXPECT_TRUE(RebootAsked());
  EXPECT_LE(MonitorClock::mono - stepped, 260u) << "zelsnmp stopped at the step; found within about two looks";
  EXPECT_EQ(CountContaining(Errors(), "SNMP Subagent Process"), 1u);
}

TEST_F(ProcessMonitorTest, CountersAndTheMonotonicClockWrapWithoutAFalseStall) {
  cvm().webTaskInitComplete = kTaskInitComplete;
  cvm().bsComTaskInitComplete = kTaskInitComplete;
  cvm().webTaskLoops = 0xFFFFFFF0u;
  cvm().bsComTaskLoops = 0xFFFFFFF0u;
  cvm().iMainStartTimeSeconds = static_cast<int32_t>(0xFFFFF800u);
  MonitorClock::mono = 0xFFFFF800u + 200;
  std::vector<uint32_t*> alive = {&cvm().bsComTaskLoops, &cvm().remComTaskLoops, &cvm().webTaskLoops};
  for (int pass = 0; pass < 6 * 60; ++pass) Pass(alive);  // an hour across both wraps
  EXPECT_LT(MonitorClock::mono, 0x1000u) << "the monotonic count wrapped";
  EXPECT_LT(cvm().webTaskLoops, 0x1000u) << "the loop counts wrapped";
  EXPECT_FALSE(RebootAsked());
  // gn5bscom stops just after the wrap: found once 1200 s have passed since
  // the check that last saw it count, not at once and not never.
  std::vector<uint32_t*> withoutBsCom = {&cvm().remComTaskLoops, &cvm().webTaskLoops};
  const uint32_t stopped = MonitorClock::mono;
  while (!RebootAsked() && MonitorClock::mono - stopped < 3600) Pass(withoutBsCom);
  EXPECT_GT(MonitorClock::mono - stopped, 1200u);
  EXPECT_LE(MonitorClock::mono - stopped, 1200u + 2 * 130u);
  EXPECT_EQ(CountContaining(Errors(), "BS Com Process Failed! Controller will be restarted,"), 1u);
}

}  // namespace
