// The extended alarm text by the alarm's OID: units and fixed-point forms,
// the jar temperature's two spaces, unit-less columns, virtual strings by
// letter or number, module texts, temperature-group status and names.
#include "AlarmText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "StoreFixture.h"

namespace {

// One row of the table in SuffixByTheOid. The loop there makes a log entry from oid and value,
// puts virtualStringMode into the agent's settings and then checks both results of
// BuildExtendedAlarmText: the text against expected and the return value against stringNumber.
struct TextCase {
  const char* what;
  OID oid;
  int16_t value;
  uint8_t virtualStringMode;
  std::string expected;
  // The function's return value, 0 where no plain string is concerned. Virtual strings count as
  // that too: the text may say "Virtual String 201" while the return value is 0.
  uint16_t stringNumber;
};

// Starts from a zeroed entry, so fields not set here read as 0. At most 32 characters are copied,
// without a terminator; the length field alone tells where the text ends.
AlarmLogEntry Entry(const OID& oid, int16_t value, const char* text) {
  AlarmLogEntry entry{};
  entry.alarmLogOID = oid;
  entry.sAlarmLogValue = value;
  const size_t n = strnlen(text, 32);
  memcpy(entry.alarmLogText.cStringValue, text, n);
  entry.alarmLogText.uiStringLength = static_cast<uint32_t>(n);
  return entry;
}

class AlarmTextTest : public StoreTest {};

TEST_F(AlarmTextTest, SuffixByTheOid) {
  // The column arc picks unit and scale, and the arcs after it give string and jar: 4, 1, 8, 2, 5
  // is column 8, string 2, jar 5. The same integer type carries tenths (524 is 52.4), hundredths
  // (1350 is 13.50) and thousandths (-250 is -0.250). The last row has the first row's tail under
  // another enterprise number and must get no suffix.
  const TextCase cases[] = {
      {"string voltage", Oid({1, 1, 1, 4, 3, 1, 6, 3}), 524, 1, "Alarm, String 3, 52.4 VDC", 3},
      {"string voltage 0", Oid({1, 1, 1, 4, 3, 1, 6, 3}), 0, 1, "Alarm, String 3, 0 VDC", 3},
      {"string voltage no reading", Oid({1, 1, 1, 4, 3, 1, 6, 3}), 32100, 1, "Alarm, String 3, NA VDC", 3},
      {"string current", Oid({1, 1, 1, 4, 3, 1, 7, 1}), -250, 1, "Alarm, String 1, -0.250 Amps", 1},
      {"string jar spread", Oid({1, 1, 1, 4, 3, 1, 10, 2}), 1500, 1, "Alarm, String 2, 1.500 VDC", 2},
      {"string without unit", Oid({1, 1, 1, 4, 3, 1, 12, 3}), 2, 1, "Alarm, String 3  ", 3},
      {"jar temperature", Oid({1, 1, 1, 4, 4, 1, 8, 2, 5}), 25, 1, "Alarm, String 2, Jar 5,  25 C", 2},
      {"jar voltage", Oid({1, 1, 1, 4, 4, 1, 7, 2, 5}), 1350, 1, "Alarm, String 2, Jar 5, 13.50 VDC", 2},
      {"jar admittance change", Oid({1, 1, 1, 4, 4, 1, 13, 1, 1}), -5, 1, "Alarm, String 1, Jar 1,  -5 %", 1},
      {"jar without unit", Oid({1, 1, 1, 4, 4, 1, 15, 1, 4}), 3, 1, "Alarm, String 1, Jar 4  ", 1},
      {"combined virtual string", Oid({1, 1, 1, 4, 6, 1, 6, 1}), 524, 2, "Alarm, Virtual String A, 52.4 VDC", 0},
      {"split virtual string", Oid({1, 1, 1, 4, 6, 1, 6, 201}), 524, 3, "Alarm, Virtual String 201, 52.4 VDC", 0},
      {"combined virtual jar", Oid({1, 1, 1, 4, 7, 1, 7, 2, 3}), 1200, 2, "Alarm, Virtual String B, Jar 3, 12.00 VDC", 0},
      {"split virtual jar", Oid({1, 1, 1, 4, 7, 1, 8, 202, 1}), 30, 3, "Alarm, Virtual String 202, Jar 1,  30 C", 0},
      {"input module", Oid({1, 1, 1, 5, 1, 1, 1, 1, 5, 112}), 200, 1, "Alarm, RIM 2", 0},
      {"ground monitor", Oid({1, 1, 1, 5, 1, 4, 1, 1, 2, 143}), 200, 1, "Alarm, UGM 3", 0},
      {"group system failed", Oid({1, 3, 2, 1, 1, 0}), 4, 1, "Alarm, Failed", 0},
      {"group system major", Oid({1, 3, 2, 1, 1, 0}), 2, 1, "Alarm, Major Alarm(s)", 0},
      {"group system minor", Oid({1, 3, 2, 1, 1, 0}), 3, 1, "Alarm, Minor Alarm(s)", 0},
      {"group system trouble", Oid({1, 3, 2, 1, 1, 0}), 5, 1, "Alarm, Trouble", 0},
      {"group system normal", Oid({1, 3, 2, 1, 1, 0}), 1, 1, "Alarm", 0},
      {"group", Oid({1, 3, 2, 1, 3, 1, 4, 2}), 300, 1, "Alarm, Quorvel Group 2", 0},
      {"measurement", Oid({1, 3, 2, 1, 4, 1, 6, 3, 2}), 300, 1, "Alarm, Quorvel Group 3, Temperature 2", 0},
      {"entity status output", Oid({1, 2, 1, 1, 1, 1, 1, 124}), 2, 1, "Alarm, ROM 4", 0},
      {"entity composite sensor", Oid({1, 2, 1, 1, 1, 1, 3, 135}), 2, 1, "Alarm, FCS 5", 0},
      {"entity of the controller", Oid({1, 2, 1, 1, 1, 1, 1, 1}), 2, 1, "Alarm", 0},
      {"other enterprise", MakeOid({1, 3, 6, 1, 4, 1, 9999, 1, 1, 1, 4, 3, 1, 6, 3}), 524, 1, "Alarm", 0},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to be set before the build, which reads it for virtual strings: in mode 2 the number 1
    // is written as A, in mode 3 the number 201 stays a number.
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = c.virtualStringMode;
    char text[kExtendedAlarmTextSize];
    const uint16_t string = BuildExtendedAlarmText(Entry(c.oid, c.value, "Alarm"), text, sizeof text);
    EXPECT_EQ(std::string(text), c.expected);
    EXPECT_EQ(string, c.stringNumber);
  }
}

TEST_F(AlarmTextTest, TheStoredTextIsAtMost32CharactersAndTheWholeFitsItsBuffer) {
  char text[kExtendedAlarmTextSize];
  const std::string stored(32, 'T');
  AlarmLogEntry entry = Entry(Oid({1, 1, 1, 4, 4, 1, 8, 2, 5}), 25, stored.c_str());
  BuildExtendedAlarmText(entry, text, sizeof text);
  EXPECT_EQ(std::string(text), stored + ", String 2, Jar 5,  25 C");
  // The stored text alone is 32 characters, so a buffer of 20 must end up with 19 of them and the
  // terminator.
  char small[20];
  BuildExtendedAlarmText(entry, small, sizeof small);
  EXPECT_EQ(strlen(small), sizeof small - 1);
}

}  // namespace
