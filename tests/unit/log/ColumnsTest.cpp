// The column formatters of the data logs, value by value.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "LogWriters.h"

namespace {

// One row of the table below: a formatter already bound to its input, and the exact column it
// should write. The name appears only in failure messages.
struct Case {
  const char* name;
  // Takes the place to write at and answers the place after the text, so a log line can be built
  // by handing each answer to the next formatter.
  std::function<char*(char*)> write;
  const char* text;
};

std::string Written(const Case& c) {
  // Room enough for every row: the longest name gives 33 characters and a comma.
  char buffer[80] = {};
  char* end = c.write(buffer);
  // The answer must point at the closing null, not past it: "Auto," has to give 5. One character
  // too far would leave a null inside a line, and everything written after it would be lost to
  // string functions.
  EXPECT_EQ(static_cast<size_t>(end - buffer), std::string(buffer).size()) << c.name << ": the end it answers";
  // Converted into a std::string of its own up to the first null, so nothing refers to the local
  // array after the return.
  return buffer;
}

TEST(Columns, EachFormatterWritesItsTextAndComma) {
  // Inputs are whole numbers in the unit of their column: 543 is 54.3, 125 is 0.125 and 850 is
  // 8.50. A zero is written as a bare "0". Small negatives need care, since -125 / 1000 is 0 in
  // whole numbers and has lost its sign. The readings 32100 and 32766 mean no value, and "na" or
  // "NA" depends on the column, so the spelling must stay. A discharge cause counts only with
  // status 2. In names, commas and control characters each become a blank, so a name cannot add a
  // column or a row.
  const Case cases[] = {
      {"scheduled", [](char* p) { return AutoManual(0, p); }, "Auto,"},
      {"manual", [](char* p) { return AutoManual(1, p); }, "Man,"},
      {"other A/M", [](char* p) { return AutoManual(7, p); }, ","},
      {"string voltage", [](char* p) { return StringVoltage(543, p); }, "54.3,"},
      {"string voltage 0", [](char* p) { return StringVoltage(0, p); }, "0,"},
      {"string voltage no reading", [](char* p) { return StringVoltage(32100, p); }, "NA,"},
      {"string voltage not found", [](char* p) { return StringVoltage(32766, p); }, "NA,"},
      {"normal", [](char* p) { return StringDischargeStatus(1, 3, p); }, "Normal,"},
      {"by current sensor", [](char* p) { return StringDischargeStatus(2, 1, p); }, "Discharge (Current Sensor),"},
      {"by voltage", [](char* p) { return StringDischargeStatus(2, 2, p); }, "Discharge (String Voltage),"},
      {"simulated", [](char* p) { return StringDischargeStatus(2, 3, p); }, "Discharge (Simulated),"},
      {"by virtual string", [](char* p) { return StringDischargeStatus(2, 4, p); }, "Discharge (Virtual String),"},
      {"by input module", [](char* p) { return StringDischargeStatus(2, 5, p); },
       "Discharge (RIM Discharge Sensor),"},
      {"unknown cause", [](char* p) { return StringDischargeStatus(2, 9, p); }, "Discharge,"},
      {"other status", [](char* p) { return StringDischargeStatus(5, 1, p); }, ","},
      {"recharge", [](char* p) { return StringRechargeStatus(2, p); }, "Recharge (Post Discharge Time),"},
      {"no recharge", [](char* p) { return StringRechargeStatus(1, p); }, ","},
      {"float current", [](char* p) { return StringFloatCurrent(125, p); }, "0.125,"},
      {"float current negative", [](char* p) { return StringFloatCurrent(-125, p); }, "-0.125,"},
      {"float current 30 mA", [](char* p) { return StringFloatCurrent(30, p); }, "0.030,"},
      {"float current amperes", [](char* p) { return StringFloatCurrent(-12345, p); }, "-12.345,"},
      {"float current 0", [](char* p) { return StringFloatCurrent(0, p); }, "0,"},
      {"float current no reading", [](char* p) { return StringFloatCurrent(32100, p); }, "na,"},
      {"discharge current", [](char* p) { return StringDischargeCurrent(-42, p); }, "-42,"},
      {"discharge current 0", [](char* p) { return StringDischargeCurrent(0, p); }, "0,"},
      {"discharge current no reading", [](char* p) { return StringDischargeCurrent(32100, p); }, "na,"},
      {"ripple", [](char* p) { return StringRippleCurrent(4, p); }, "0.4,"},
      {"ripple 0", [](char* p) { return StringRippleCurrent(0, p); }, "0,"},
      {"ripple no reading", [](char* p) { return StringRippleCurrent(32100, p); }, "na,"},
      {"ripple not found", [](char* p) { return StringRippleCurrent(32766, p); }, "NA,"},
      {"jar delta", [](char* p) { return StringJarVoltageDelta(31, p); }, "0.031,"},
      {"jar delta 0", [](char* p) { return StringJarVoltageDelta(0, p); }, "0,"},
      {"sensors normal", [](char* p) { return SensorComStatus(1, p); }, "Normal,"},
      {"sensors failed", [](char* p) { return SensorComStatus(2, p); }, "Failed,"},
      {"sensors other", [](char* p) { return SensorComStatus(3, p); }, ","},
      {"remaining capacity", [](char* p) { return StringRemainingCapacity(1005, p); }, "100.5,"},
      {"remaining capacity no reading", [](char* p) { return StringRemainingCapacity(32100, p); }, "na,"},
      {"state of charge", [](char* p) { return StringStateOfCharge(850, p); }, "8.50,"},
      {"state of charge 0", [](char* p) { return StringStateOfCharge(0, p); }, "0,"},
      {"state of charge no reading", [](char* p) { return StringStateOfCharge(32100, p); }, "na,"},
      {"name with a comma", [](char* p) { return StringName("Bank 1, North", 33, p); }, "Bank 1  North,"},
      {"name with a line break", [](char* p) { return StringName("Bank1\r\nV11,FAKE", 33, p); }, "Bank1  V11 FAKE,"},
      {"name with tab and delete", [](char* p) { return StringName("A\tB\x7F", 33, p); }, "A B ,"},
      {"name of 33 characters", [](char* p) { return StringName("0123456789012345678901234567890123", 33, p); },
       "012345678901234567890123456789012,"},
  };
  // Goes on after a wrong row, so one run shows every column that changed.
  for (const Case& c : cases) EXPECT_EQ(Written(c), c.text) << c.name;
}

}  // namespace
