// The program's start-up preparation and the periodic routine's handling of
// the detection control.
#include "SnmpProgram.h"

#include <gtest/gtest.h>

#include "AlarmTestSupport.h"
#include "Console.h"
#include "Email.h"
#include "SubAgent.h"
#include "Traps.h"

namespace {

using SnmpProgramTest = AlarmFixture<>;

TEST_F(SnmpProgramTest, StoredEnabledStartsAsRegenerateAndReadsEnabledAfterTheFirstSweep) {
  struct Case {
    uint16_t stored, afterInit, afterSweep;
  };
  for (const Case c : {Case{2, 3, 2}, Case{1, 1, 1}}) {
    SCOPED_TRACE(c.stored);
    cnvm->alarmDetectionControl = c.stored;
    cvm->usVoltarisInitComplete = kVoltarisInitComplete;
    ScriptedConsole console("");
    Console* before = SetConsole(&console);
    SnmpInit();
    SetConsole(before);
    EXPECT_EQ(cnvm->alarmDetectionControl, c.afterInit);
    EXPECT_EQ(cvm->snmpInitComplete, 0u);
    EXPECT_EQ(cvm->usVoltarisInitComplete, 1);
    EXPECT_NE(console.output.find("SnmpInit() END"), std::string::npos);

    SnmpMain();  // not ready yet: nothing happens
    EXPECT_EQ(cnvm->alarmDetectionControl, c.afterInit);
    cvm->snmpInitComplete = kTaskInitComplete;
    cvm->usVoltarisInitComplete = kVoltarisInitComplete;
    SnmpMain();
    EXPECT_EQ(cnvm->alarmDetectionControl, c.afterSweep);
  }
}

int trapResult = 0;
int ScriptedTrap(int, int, const uint32_t*, size_t, const uint8_t*, size_t) { return trapResult; }
int NoRestart() { return 0; }
constexpr TrapIo kScriptedTrapIo = {ScriptedTrap, NoRestart};

// The test trap's state tells whether the trap went out.
TEST_F(SnmpProgramTest, TestTrapStateIsSentOrFailed) {
  SetTrapIo(&kScriptedTrapIo);
  for (const auto& [result, state] : {std::pair{0, kTestSent}, std::pair{-5, kTestFailed}}) {
    SCOPED_TRACE(result);
    trapResult = result;
    cvm->uiTestTrapState = kTestRequested;
    SnmpLoopPass();
    EXPECT_EQ(cvm->uiTestTrapState, state);
  }
  SetTrapIo(nullptr);
  ResetTrapFailureCount();
}

// Without mail.conf nothing can be sent: the test e-mail fails at once.
TEST_F(SnmpProgramTest, TestEmailWithoutSettingsFails) {
  cvm->uiTestEmailState = kTestRequested;
  SnmpLoopPass();
  EXPECT_EQ(cvm->uiTestEmailState, kTestFailed);
}

// What joining needs is checked before the library is touched. (Joining
// without a master: the system test.)
TEST_F(SnmpProgramTest, JoiningNeedsANameATableAndAContext) {
  EXPECT_EQ(init_ZEL_agent(nullptr, ZelMibs(), &scon, nullptr), -1);
  EXPECT_EQ(init_ZEL_agent(kAgentName, nullptr, &scon, nullptr), -2);
  EXPECT_EQ(init_ZEL_agent(kAgentName, ZelMibs(), nullptr, nullptr), -3);
}

}  // namespace
