// The program's start-up preparation and the periodic routine's handling of
// the detection control.
#include "SnmpProgram.h"

#include <gtest/gtest.h>

#include "AlarmTestSupport.h"
#include "Console.h"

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

}  // namespace
