// The debug console's keys over a seeded store: each view's text against the
// records it shows, the alarm log with its state names and times, the
// versions, the test actions and the keys that end the console.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "BatteryObjects.h"
#include "CommonMemory.h"
#include "DebugTestSupport.h"
#include "RemoteModules.h"
#include "StringObjects.h"
#include "TemperatureGroups.h"

namespace {

using namespace debugtest;

// Presses single console keys and compares the printed text, or the records changed, with a store
// the test has seeded. Each test writes records through the global store pointers or the Create
// functions, then calls the fixture's Key(), which captures what ProcessInput prints. Seeding must
// come before the key, since a view prints what the store holds at that moment. Many views print
// table addresses and row numbers, which differ between runs, so the expected text is built at run
// time from the same pointers and index lookups. Fixed figures such as row sizes are written out,
// so a changed record layout shows up here.
std::string Pointer(const void* address) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", address);
  return text;
}

class DebugKeysTest : public DebugTest {};

TEST_F(DebugKeysTest, StringViewShowsTheSiteCountJarCountsAndDischargeOfTheFirstTwoRows) {
  // Gives strings 1, 2 and 3 their number plus 3 jars, so the jar lines below must read 4, 5 and 6
  // and a swapped row would show.
  for (uint16_t string = 1; string <= 3; ++string) ASSERT_LT(CreateBatteryString(string, string + 3, 0), kMaxStrings);
  // The view prints this stored count in its heading, so the test sets it to match the three
  // strings it made.
  ptrVtlBatAgentObjects->usVtlBatStrings = 3;
  VtlBatStringDefinations& first = ptrVtlBatStringObjects[Find(ptrVtlBatStringIndex, 1)];
  first.sVtlBatStringDischargeCurrent = -17;
  first.usVtlBatStringDischargeStatus = 2;
  first.ucVtlBatStringDischargeDetectedBy = 1;
  // The view prints the alarm state as a number, and casHIHI is expected to appear as 2.
  ptrVtlBatStringDischargeCurrentAP[Find(ptrVtlBatStringIndex, 1)].enumCurrentAlarmState = cas::casHIHI;
  const std::string out = Key('s');
  EXPECT_TRUE(out.starts_with("\n\rString Index\n\rvtlBatAgentObjects.vtlBatStrings 3\n\rIndex Column, ")) << out;
  // The total is the whole table, not the rows in use: 2184 / 364 gives 6 rows although only 3
  // strings exist.
  EXPECT_TRUE(Contains(out, "String Rows " + Pointer(ptrVtlBatStringObjects) + " rowSize 364, totalSize 2184\n\r"));
  EXPECT_TRUE(Contains(out, "String Voltage Properties " + Pointer(ptrVtlBatStringVoltageAP) + "\n\r"));
  EXPECT_EQ(Count(out, "String Current Properties "), 2u);
  EXPECT_TRUE(Contains(out, "Jars in index 0 4\nJars in index 1 5\nJars in index 2 6\n"));
  // Only string 1 was seeded. String 2's 32100 is what its record holds without the test writing
  // it, so the two blocks cannot be confused.
  EXPECT_TRUE(Contains(out, "String 1 discharge current -17\nString 1 discharge status 2\nString 1 discharge source 1\n"
                            "String 1 discharge current alarm state 2\nString 1 discharge current alarm hihi 200\n"
                            "String 2 discharge current 32100\n"));
  // Matching the end proves that the discharge part stops after string 2, even though string 3
  // exists and has its jar count listed.
  EXPECT_TRUE(out.ends_with("String 2 discharge current alarm hihi 200\n")) << out;
}

TEST_F(DebugKeysTest, JarViewsShowTheHeaderOrTheWholeIndexAndTheSixPortTotals) {
  // One string with two jars gives exactly two active index rows, which the count at the end of
  // this test relies on.
  ASSERT_LT(CreateBatteryString(1, 2, 0), kMaxStrings);
  const std::string header = Key('b');
  const std::string full = Key('B');
  for (const std::string& out : {header, full}) {
    EXPECT_TRUE(out.starts_with("\n\rBattery Index\n\rIndex Column, ")) << out;
    // 57600 / 240 is 240, so the table has as many rows as one record has bytes; the two equal
    // figures are separate things.
    EXPECT_TRUE(Contains(out, "Battery Rows " + Pointer(ptrVtlBatBatteryObjects) + " rowSize 240, totalSize 57600\n\r"));
    EXPECT_TRUE(Contains(out, "Battery Temperature Properties " + Pointer(ptrVtlBatBatteryTemperatureAP) + "\n\r"));
    EXPECT_TRUE(Contains(out, "Battery Voltage Properties " + Pointer(ptrVtlBatBatteryVoltageAP) + "\n\r"));
    EXPECT_TRUE(out.ends_with("Battery Conductance Properties " + Pointer(ptrVtlBatBatteryCellCondChangeAP) + "\n\r"));
  }
  // The two keys differ only by case: 'b' leaves out the row listing, 'B' includes it. Both still
  // end with the same address lines, so the listing comes before those.
  EXPECT_FALSE(Contains(header, "Row  Lrow Status"));
  EXPECT_TRUE(Contains(full, "Row  Lrow Status"));
  EXPECT_EQ(Count(full, " active "), 2u) << full;
}

TEST_F(DebugKeysTest, BankViewShowsTheStringCountsOfTheFirstThreeBanks) {
  // Bank rows 0 and 2 are filled and row 1 is left alone, so the view must print a 0 for the gap
  // instead of skipping to the next filled bank.
  ptrVtlBatBankObjects[0].usVtlBatBankStrings = 2;
  ptrVtlBatBankObjects[2].usVtlBatBankStrings = 1;
  ptrVtlBatVirtualStringObjects[0].ucVtlBatVirtualStringBatteryBank = 4;
  const std::string out = Key('k');
  EXPECT_TRUE(out.starts_with("\n\rBank Index\n\r\n\rIndex Column, "));
  // 3200 / 200 gives 16 bank rows, of which the view lists the string counts of three.
  EXPECT_TRUE(Contains(out, "Banks Rows " + Pointer(ptrVtlBatBankObjects) + " rowSize 200, totalSize 3200\n\r"));
  // The last line ends without a line break, so adding one to the view would fail this match.
  EXPECT_TRUE(out.ends_with("Banks in index 0 2\nBanks in index 1 0\nBanks in index 2 1\n"
                            "ptrVtlBatVirtualStringObjects[0].ucVtlBatVirtualStringBatteryBank = 4"));
}

TEST_F(DebugKeysTest, FixedFiguresOfThePropertyEntityAndSizeViews) {
  struct Case {
    int key;
    std::string begins;
    std::string holds;
  };
  // The table is built inside the test because Pointer() needs the addresses that SetUp attached;
  // as a static table it would be filled before the store exists.
  const Case cases[] = {
      {'A', "\n\rAnalog Property Index\n\rIndex Column, ",
       "Analog Rows " + Pointer(ptrAnalogPropertyTable) + " Size 84\n\r"},
      {'a', "\n\rAnalog Properties\n\rIndex Column, ", "Analog Rows " + Pointer(ptrAnalogPropertyTable) + " Size 84\n\r"},
      {'d', "\n\rDiscrete Properties\n\rIndex Column, ",
       "Discrete Rows " + Pointer(ptrDiscretePropertyTable) + " Size 232\n\r"},
      {'e', "\n\rEntity Physical Table\n\rIndex Column, ",
       "Entity Rows " + Pointer(ptrEntityPhyObjects) + " Size 488\n\rIndex Overhead 132\n\rRIM 1 Status table, row 32766\n\r"},
      {'S', "\n\rRecord Sizes\n\rsize of ValidDiscreteValues 32 \n\r", ""},
      {'D', "\n\rModBus Device Index\n\rIndex Column, ColumnPointer " + Pointer(ptrVtlRaDeviceIndex), ""},
      {'i', "\n\rRIM Inputs\n\rIndex Column, ColumnPointer " + Pointer(ptrVtlRaInputIndex), ""},
      {'V', "\n\rVirtual Battery Index\n\rIndex Column, ColumnPointer " + Pointer(ptrVtlBatVirtualBatteryIndex), ""},
      {'c', "\n\rCurrent Alarm Table\n\rIndex Column, ColumnPointer " + Pointer(ptrCurrentAlarmTableIndex), "\n\rString 2 Voltage"},
      {'f', "\n\rFcs Table\n\rIndex Column, ColumnPointer " + Pointer(ptrVtlRaFcsIndex), ""},
  };
  for (const Case& c : cases) {
    // Adds the key's character to any failure in this pass, since all the cases share the same two
    // checks.
    SCOPED_TRACE(std::string(1, static_cast<char>(c.key)));
    const std::string out = Key(c.key);
    EXPECT_TRUE(out.starts_with(c.begins)) << out;
    EXPECT_TRUE(Contains(out, c.holds)) << out;
  }
  // The loop checks only how the text begins; this compares all of it, so nothing may follow the
  // size line.
  EXPECT_EQ(Key('S'), "\n\rRecord Sizes\n\rsize of ValidDiscreteValues 32 \n\r");
  const std::string discrete = Key('d');
  for (int string : {1, 4, 5, 6})
    EXPECT_TRUE(Contains(discrete, "\n\rString " + std::to_string(string) + " Discharge Status")) << string;
}

TEST_F(DebugKeysTest, ViewsOfRowsThatDoNotExistShowTheRowOrNotFoundAndNoRecord) {
  struct Case {
    int key;
    std::string whole;
  };
  // 32766 is the row printed when a lookup finds nothing. In the 'x' text the row is followed
  // directly by a 1, so 32766 and 1 read as 327661; a found row is joined in the same way.
  const Case cases[] = {
      {'5', "FCS 3 Sensor Status 32766\n\r"},
      {'6', "RIM 2, Input 1, entity 112, row 32766\n\r"},
      {'7', "entity 111 Com properties, row 32766\n\r"},
      {'8', "entity 111 Composite Status properties, row 32766\n\r"},
      {'9', "entity 115 Composite Status properties, row 32766\n\r"},
      {'4', "Quorvel group 1, row 32766\n\r"},
      {'x', "Discrete properties string 3, jar 1, row 327661\r\nrow not found?\n\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(Key(c.key), c.whole) << static_cast<char>(c.key);
  // This view prints other text first, so only its end is compared: both virtual strings are
  // looked up, and a miss on 701 must not stop the lookup of 702.
  const std::string v = Key('v');
  EXPECT_TRUE(v.ends_with("\n\rVirtual String 701, row 32766\r\nRow not found?\n\r\n\r"
                          "Virtual String 702, row 32766\r\nRow not found?\n\r"))
      << v;
}

TEST_F(DebugKeysTest, ViewsOfModulesThatExistShowTheirStatusAndRecords) {
  // Entity numbers 111, 112 and 133 are the ones the views look up themselves; with others the
  // views would print their not-found row.
  ASSERT_NE(CreateRIM(111, 6, "RIM 1"), kNoRow);
  ASSERT_NE(CreateRIM(112, 6, "RIM 2"), kNoRow);
  ASSERT_NE(CreateFCS(133, "FCS 3"), kNoRow);
  const uint16_t fcs = Find(ptrVtlRaFcsIndex, 133);
  ptrVtlRaFcsTableObjects[fcs].usVtlRaFcsFloatSensorStatus = 2;
  const uint16_t entity = Find(ptrEntPhysicalTableIndex, 111);

  const std::string five = Key('5');
  // The sensor status is written to the module's own row and printed from there, and the
  // properties line repeats the same row number.
  EXPECT_TRUE(five.starts_with("FCS 3 Sensor Status " + std::to_string(fcs) + "\n\rusVtlRaFcsFloatSensorStatus 2\n\r"
                               "entity 133 Sensor Status properties, row " + std::to_string(fcs) + "\n\r"))
      << five;
  EXPECT_TRUE(Contains(five, "DiscreteProperties: " + Pointer(&ptrVtlRaFcsFloatSensorStatusDP[fcs])));

  const std::string six = Key('6');
  EXPECT_TRUE(six.starts_with("RIM 2, Input 1, entity 112, row " + std::to_string(Find(ptrVtlRaInputIndex, 112, 1))));
  // Tells a found input from a missing one: without the module the view prints the row line alone
  // and no properties.
  EXPECT_TRUE(Contains(six, "DiscreteProperties: "));

  const std::string eight = Key('8');
  EXPECT_TRUE(eight.starts_with("entity 111 Composite Status properties, row " + std::to_string(entity) + "\n\r"));
  EXPECT_TRUE(Contains(eight, "RIM 1 Status table, row " + std::to_string(entity) + ", tableStart " +
                                  Pointer(ptrVtlEntityStatusTableObjects) + "\n\r"));
  // The offset is the entity's row times 100 bytes, so row 2 would print 200. A change in the size
  // of a status record must be carried into this factor.
  EXPECT_TRUE(eight.ends_with("offsetof CompositeStatus 50\n\rtable offset " + std::to_string(entity * 100) + "\n\r"))
      << eight;
  EXPECT_TRUE(Contains(Key('7'), "entity 111 Com properties, row " + std::to_string(entity)));
  EXPECT_TRUE(Contains(Key('e'), "RIM 1 Status table, row " + std::to_string(entity) + "\n\r"));
  const std::string units = Key('U');
  EXPECT_TRUE(units.starts_with("\n\rRem Unit Table\n\rIndex Column, "));
  EXPECT_TRUE(Contains(units, "\n\rFirst Rem Unit\n\r"));
}

TEST_F(DebugKeysTest, SplitVirtualStringViewShowsTheRecordOfAStringThatExists) {
  // Index keys have three parts; a virtual string is found by the first alone, and the unused
  // parts must be 0 here as in Find().
  const uint16_t key[3] = {701, 0, 0};
  const uint16_t row = EntityAdd(ptrVtlBatVirtualStringIndex, key, RowStatus::active);
  // The row is used as an array index straight after this, so a failed add has to end the test
  // first.
  ASSERT_LT(row, kMaxVirtualStrings);
  VtlBatVirtualStringDefinations& v = ptrVtlBatVirtualStringObjects[row];
  v.usVtlBatVirtualStringJars = 16;
  v.ucVtlBatVirtualStringParentString = 7;
  v.ucVtlBatVirtualStringSubstringNumber = 1;
  v.ucVtlBatVirtualStringParentStartingJar = 1;
  v.usVtlBatVirtualStringEntityID = 701;
  // Copies 7 bytes: the six characters of the name and its terminator.
  std::memcpy(v.ucVtlBatVirtualStringName, "Pack 1", 7);
  const std::string out = Key('v');
  // 702 is deliberately not created, so one output shows both the record of a found string and the
  // message for a missing one.
  EXPECT_TRUE(Contains(out, "\n\rVirtual String 701, row " + std::to_string(row) +
                                "\r\nJars in this Virtual String 16\n\rParent String 7\n\rSubstring 1\n\r"
                                "Parent Starting Jar 1\n\rEntityID 701\n\rString Name 'Pack 1'\n\r\n\r"
                                "Virtual String 702, row 32766\r\nRow not found?\n\r"))
      << out;
}

TEST_F(DebugKeysTest, AlarmLogShowsEachEntryWithItsStateNameAndItsTimeAsPeopleReadIt) {
  AlarmLog& log = *ptrAlarmLog;
  // Must run before the entries are written: with a count of 0 the view prints its heading and
  // closing blank line only.
  EXPECT_EQ(Key('L'), "Alarm Log, 0 Entries, NextIndex 0\r\n\n\r") << "an empty log";

  struct Entry {
    uint32_t state;
    int16_t value;
    const char* name;
  };
  // States 1 to 7 each have a name. 0 and 9 lie on either side of that range and must print as
  // question marks, not index past the names.
  const Entry entries[] = {{1, 312, "Nom"},     {2, 250, "HIHI"},   {3, 120, "HI"},     {4, -5, "LO"},
                           {5, -40, "LOLO"},    {6, 2, "DisMaj"},   {7, 3, "DisMin"},   {0, 0, "????"},
                           {9, 1, "????"}};
  const int n = static_cast<int>(std::size(entries));
  for (int p = 0; p < n; ++p) {
    AlarmLogEntry& e = log.alarmLogEntry[p];
    // The entry's number is kept apart from its position in the table, and each line shows both:
    // position 3 is printed with 27483.
    e.usAlarmLogEntryIndex = static_cast<uint16_t>(27480 + p);
    e.alarmLogOID = OID{};
    e.alarmLogOID.usOIDLength = 3;
    e.alarmLogOID.usOIDValue[0] = 1;
    e.alarmLogOID.usOIDValue[1] = 3;
    e.alarmLogOID.usOIDValue[2] = static_cast<uint16_t>(6 + p);
    e.sAlarmLogValue = entries[p].value;
    e.eAlarmLogState = static_cast<AlarmState>(entries[p].state);
    e.alarmLogDateAndTime = DeviceTm{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 must come out as 2026-01; printing
    // the raw fields would fail the comparison.
    e.alarmLogDateAndTime.tm_year = 126;  // 2026
    e.alarmLogDateAndTime.tm_mon = 0;     // January
    e.alarmLogDateAndTime.tm_mday = 9;
    e.alarmLogDateAndTime.tm_hour = 8;
    e.alarmLogDateAndTime.tm_min = 5;
    e.alarmLogDateAndTime.tm_sec = p;
    std::memset(e.alarmLogText.cStringValue, 0, sizeof e.alarmLogText.cStringValue);
    std::snprintf(e.alarmLogText.cStringValue, sizeof e.alarmLogText.cStringValue, "Text %d", p);
  }
  // A text of the full 32 characters carries no terminator.
  std::memset(log.alarmLogEntry[8].alarmLogText.cStringValue, 'T', 32);
  // The view lists as many entries as this count says, so it must equal the number of entries
  // filled above.
  log.usNumberOfEntries = static_cast<uint16_t>(n);
  // Printed as stored. It lies inside the range 27480 to 27488 used above, so a view that worked
  // out the next index from the last entry would fail.
  log.usNextAvailableIndex = 27485;
  const std::string out = Key('L');
  std::string expected = "Alarm Log, 9 Entries, NextIndex 27485\r\n";
  for (int p = 0; p < n; ++p) {
    char line[160];
    // Builds the line independently of the view. For p = 3 it gives position 3, number 27483, time
    // 08:05:03, OID 1.3.9, value -5 and the name LO. The last entry expects exactly 32 characters,
    // so the view must limit the text by length and not run on to the next bytes.
    std::snprintf(line, sizeof line, "%2d,%5d,2026-01-09,08:05:%02d, 1.3.%d,%d,%s,\n\r    %s\n\r", p, 27480 + p, p,
                  6 + p, entries[p].value, entries[p].name,
                  p == 8 ? std::string(32, 'T').c_str() : ("Text " + std::to_string(p)).c_str());
    expected += line;
  }
  expected += "\n\r";
  EXPECT_EQ(out, expected);
}

TEST_F(DebugKeysTest, VersionListShowsTheEightProgramsInOrder) {
  std::strcpy(ptrCommonVolatileMemory->mainVersion, "1.43");
  std::strcpy(ptrCommonVolatileMemory->snmpVersion, "1.42");
  std::strcpy(ptrCommonVolatileMemory->logVersion, "1.41");
  // Fills the field to its last byte, leaving no terminator. The expected twelve W's mean the view
  // has to stop at the field's size.
  std::memset(ptrCommonVolatileMemory->webVersion, 'W', sizeof ptrCommonVolatileMemory->webVersion);
  EXPECT_EQ(Key('z'),
            "\n\rProcess Version Numbers\n\r"
            "GN5 main   Version 1.43\n\r"
            "GN5 snmp   Version 1.42\n\r"
            "GN5 bscom  Version \n\r"
            "GN5 remcom Version \n\r"
            "GN5 web    Version WWWWWWWWWWWW\n\r"
            "GN5 log    Version 1.41\n\r"
            "GN5 dnp3   Version \n\r"
            "GN5 modbus Version \n\r"
            "\n\r");
}

TEST_F(DebugKeysTest, GroupAndTemperatureKeysSortTheirIndexAfterShowingIt) {
  const uint16_t key[3] = {2, 0, 0};
  const uint16_t row = EntityAddRow(ptrVtlQuorvelGroupIndex, key, RowStatus::active, 3, 0);
  ASSERT_EQ(row, 3);
  // Read before the key is pressed, because handling the key changes it.
  const uint16_t unsorted = IndexRowAt(ptrVtlQuorvelGroupIndex, row)->usLogicalPosition;
  const std::string out = Key('g');
  EXPECT_TRUE(out.starts_with("\n\rQuorvels Group Table\n\rIndex Column, "));
  EXPECT_EQ(unsorted, kNoRow);
  // The row had no logical position before the key and is the only group, so sorting puts it
  // first, at position 0, while it stays in physical row 3.
  EXPECT_EQ(IndexRowAt(ptrVtlQuorvelGroupIndex, row)->usLogicalPosition, 0);
  EXPECT_TRUE(Key('t').starts_with("\n\rQuorvels Temperature Table\n\rIndex Column, "));
}

TEST_F(DebugKeysTest, ThermalRunawayAndElectrolyteViewsOfObjectsThatExist) {
  ASSERT_NE(CreateQuorvelGroup(1, 1, 1), kNoRow);
  const uint16_t group = Find(ptrVtlQuorvelGroupIndex, 1);
  ptrVtlQuorvelGroupObjects[group].usVtlQuorvelGroupThermalRunawayStatus = 2;
  const std::string four = Key('4');
  EXPECT_TRUE(four.starts_with("Quorvel group 1, row " + std::to_string(group) + "\n\rThermal Runaway Status 2\n\r"))
      << four;
  ASSERT_LT(CreateBatteryString(3, 1, 0), kMaxStrings);
  const uint16_t jar = Find(ptrVtlBatBatteryIndex, 3, 1);
  const std::string x = Key('x');
  // The row number and a 1 are printed with nothing between them, so jar row 0 would appear as 01.
  EXPECT_TRUE(x.starts_with("Discrete properties string 3, jar 1, row " + std::to_string(jar) + "1\r\n")) << x;
  EXPECT_TRUE(Contains(x, "TrapText: 'Electrolyte Level'"));
  EXPECT_TRUE(Key('2').starts_with("Quorvel System Status\n\r"));
  const std::string three = Key('3');
  EXPECT_TRUE(three.starts_with("Virtual String 1.1 Current\n\rAnalogPropertiesDisplay: "));
  EXPECT_TRUE(Contains(three, "Physical String 1 Current\n\rAnalogPropertiesDisplay: "));
  // Compared only up to the time, whose value is not fixed by the test.
  EXPECT_TRUE(Contains(three, "Physical String 1 Discharge Alarm, time "));
}

TEST_F(DebugKeysTest, SupportKeyMakesTheCurrentAlarmsOfTheFirstSixStringsSupported) {
  // Seeds 8 rows as unsupported, two more than the key changes, so that rows 6 and 7 reveal a loop
  // that runs too far.
  for (int row = 0; row < 8; ++row) {
    ptrVtlBatStringCurrentAP[row].eSupported = Support::unsupported;
    ptrVtlBatStringDischargeCurrentAP[row].eSupported = Support::unsupported;
    ptrVtlBatStringRippleCurrentAP[row].eSupported = Support::unsupported;
  }
  EXPECT_EQ(Key('I'), "Set all the Current Alarms to supported\n\r");
  for (int row = 0; row < 8; ++row) {
    const Support expected = row < 6 ? Support::supported : Support::unsupported;
    EXPECT_EQ(ptrVtlBatStringCurrentAP[row].eSupported, expected) << row;
    EXPECT_EQ(ptrVtlBatStringDischargeCurrentAP[row].eSupported, expected) << row;
    EXPECT_EQ(ptrVtlBatStringRippleCurrentAP[row].eSupported, expected) << row;
  }
}

// Stands in for the console's pause and notes the voltage at the moment the generator would wait,
// the only time each level can be seen from outside. The members are static because the hook is a
// plain function pointer with no object behind it.
struct GeneratorSeen {
  static inline std::vector<uint16_t> voltages;
  static void Sleep(uint32_t ms) {
    EXPECT_EQ(ms, kGeneratorPauseMs);
    voltages.push_back(ptrVtlBatVirtualStringObjects[0].usVtlBatVirtualStringVoltage);
  }
};

TEST_F(DebugKeysTest, AlarmGeneratorSwingsTheFirstVirtualStringFor101Loops) {
  // Replaces the recorder installed by SetUp, so the run takes no real time; TearDown removes
  // whichever hook is set.
  SetDebugSleeper(&GeneratorSeen::Sleep);
  // The list is static and outlives a test, so a repeated run would otherwise add to the old
  // readings.
  GeneratorSeen::voltages.clear();
  const std::string out = Key('G');
  EXPECT_EQ(Count(out, "Alarm Generator. loop "), 101u);
  EXPECT_TRUE(out.starts_with("Alarm Generator. loop 0 \n\r\n\r"));
  EXPECT_TRUE(out.ends_with("Alarm Generator. loop 100 \n\r\n\r"));
  // Each of the 101 loops pauses twice, once at 0 and once at 9990, which gives 202 readings: even
  // positions are low and odd ones high.
  ASSERT_EQ(GeneratorSeen::voltages.size(), 202u) << "8 s at each level, about 27 minutes";
  for (size_t i = 0; i < GeneratorSeen::voltages.size(); ++i)
    EXPECT_EQ(GeneratorSeen::voltages[i], i % 2 == 0 ? 0 : 9990) << i;
}

TEST_F(DebugKeysTest, ExitKeysEndAtOnceAndQAlsoStopsTheController) {
  KeyResult result = KeyResult::carryOn;
  // A global that keeps its value between tests, so it is cleared to show that the key itself sets
  // it.
  ShutdownDebug = 0;
  EXPECT_EQ(Key('q', &result), "\n\rExit Debug \r");
  EXPECT_EQ(result, KeyResult::exitNow);
  EXPECT_EQ(ShutdownDebug, 1);
  // 'q' ends only this console. This has to be checked before 'Q' is pressed, as 'Q' writes the
  // request that stops the controller.
  EXPECT_NE(ptrCommonVolatileMemory->shutdownRequest, kShutdownRequest);
  EXPECT_EQ(Key('Q', &result), "\n\rShutdown GN5 \r");
  EXPECT_EQ(result, KeyResult::exitNow);
  EXPECT_EQ(ptrCommonVolatileMemory->shutdownRequest, kShutdownRequest);
}

TEST_F(DebugKeysTest, OtherCharactersAndTheEndOfInputDoNothing) {
  for (int key : {EOF, int{'\n'}, int{' '}, int{'w'}, int{'0'}, int{'1'}, int{'Z'}, 0x7F}) {
    // Starts from the opposite value, so the check passes only if handling the key really returned
    // carryOn.
    KeyResult result = KeyResult::exitNow;
    EXPECT_EQ(Key(key, &result), "") << key;
    EXPECT_EQ(result, KeyResult::carryOn);
  }
}

}  // namespace
