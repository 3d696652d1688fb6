// The vendor tables through the table engine over a store holding every kind
// of object: walks in increasing order that skip absent values, columns and
// rows; a SET table per table with ranges, update counters and the
// settings-save request; the special columns.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "SnmpLeaves.h"
#include "SnmpRequest.h"
#include "SnmpTables.h"
#include "StoreFixture.h"
#include "VendorStore.h"

namespace {

// Checks the vendor branch in both directions: a field set in the store must appear under its SNMP
// name, and a SET by name must reach the right record with its side effects. SetUp fills the store
// through PopulateVendorStore for each test, and the fixture's accessors turn row numbers into
// references to the records. Names are put together from the prefixes here, followed by a column
// and the index arcs. The table-driven tests run their cases in the listed order on one store, so
// an accepted write is still there for the cases after it.
const Arcs kBattery = Concat(kVendorRoot, {1, 1, 1, 4});
// The constants build on one another and are initialised from top to bottom, so a prefix has to
// stand above the names that use it.
const Arcs kStringEntry = Concat(kBattery, {3, 1});
const Arcs kJarEntry = Concat(kBattery, {4, 1});
const Arcs kVirtualStringEntry = Concat(kBattery, {6, 1});
const Arcs kVirtualJarEntry = Concat(kBattery, {7, 1});
const Arcs kBankEntry = Concat(kBattery, {19, 1});
const Arcs kRemote = Concat(kVendorRoot, {1, 1, 1, 5, 1});
const Arcs kUnitEntry = Concat(kRemote, {1, 1, 1});
const Arcs kInputEntry = Concat(kRemote, {2, 1, 1});
const Arcs kOutputEntry = Concat(kRemote, {3, 1, 1});
const Arcs kUgmEntry = Concat(kRemote, {4, 1, 1});
const Arcs kFcsEntry = Concat(kRemote, {5, 1, 1});
const Arcs kDeviceEntry = Concat(kRemote, {6, 1, 1});
const Arcs kQuorvel = Concat(kVendorRoot, {1, 3, 2, 1});
const Arcs kGroupEntry = Concat(kQuorvel, {3, 1});
const Arcs kTemperatureEntry = Concat(kQuorvel, {4, 1});
// Objects under this prefix are scalars, so their names end in the object number and 0 instead of
// a row index.
const Arcs kController = Concat(kVendorRoot, {1, 1, 1, 8, 1});

class VendorTablesTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A skip in the base SetUp does not end this function, and there may be no store to fill after
    // one.
    if (IsSkipped()) return;
    PopulateVendorStore();
  }
  // Tables with a single index leave b at 0, which is also what the unused third slot holds. The
  // result is used as an array index without a check, so callers must name a row that exists.
  uint16_t Row(IndexColumn* table, uint16_t a, uint16_t b = 0) {
    const uint16_t key[3] = {a, b, 0};
    return EntityFind(table, key);
  }
  // This and the next two accessors return the live record, so writing through the reference
  // changes what the following request answers.
  VtlBatStringDefinations& String(uint16_t n) { return ptrVtlBatStringObjects[Row(ptrVtlBatStringIndex, n)]; }
  VtlBatJarDefinations& Jar(uint16_t s, uint16_t j) { return ptrVtlBatBatteryObjects[Row(ptrVtlBatBatteryIndex, s, j)]; }
  VtlRaOutputTableDefinations& Output(uint16_t m, uint16_t o) {
    return ptrVtlRaOutputTableObjects[Row(ptrVtlRaOutputIndex, m, o)];
  }
};

// Compares each answer with the one before it; a repeated name fails just as a step backwards
// does. The ASSERT ends this helper only, and the calling test goes on.
void ExpectIncreasing(const std::vector<Answer>& answers) {
  for (size_t k = 1; k < answers.size(); ++k)
    ASSERT_TRUE(std::lexicographical_compare(answers[k - 1].name.begin(), answers[k - 1].name.end(),
                                             answers[k].name.begin(), answers[k].name.end()))
        << "answer " << k;
}

size_t CountUnder(const std::vector<Answer>& answers, const Arcs& prefix) {
  size_t n = 0;
  // StartsWith counts as 1 or 0, so the sum is the number of answers below the prefix, whatever
  // their column or row.
  for (const Answer& a : answers) n += StartsWith(a.name, prefix);
  return n;
}

TEST_F(VendorTablesTest, EachBranchWalksInIncreasingOrder) {
  // One walk serves all the checks below, so a branch that is missing from it shows as a count of
  // zero.
  const std::vector<Answer> all = Walk(kVendorRoot);
  ExpectIncreasing(all);
  for (const Arcs& entry : {kStringEntry, kJarEntry, kVirtualStringEntry, kVirtualJarEntry, kBankEntry, kUnitEntry,
                            kInputEntry, kOutputEntry, kUgmEntry, kFcsEntry, kDeviceEntry, kGroupEntry,
                            kTemperatureEntry, kController})
    EXPECT_GT(CountUnder(all, entry), 0u) << ::testing::PrintToString(entry);
  // Site scalars: 1, 2, 5 and 8 to 18.
  EXPECT_EQ(CountUnder(all, Concat(kBattery, {1})) + CountUnder(all, Concat(kBattery, {2})) +
                CountUnder(all, Concat(kBattery, {5})),
            3u);
}

TEST_F(VendorTablesTest, ValuesWithoutReadingColumnsAndRowsThatDoNotExistAreSkipped) {
  // String 2 has no voltage reading. GET refuses it, and the walk of the same column goes from row
  // 1 straight to row 3.
  EXPECT_EQ(Get(Concat(kStringEntry, {6, 2})).result, noSuchName);
  std::vector<Answer> voltages = Walk(Concat(kStringEntry, {6}));
  ASSERT_EQ(voltages.size(), 2u);
  EXPECT_EQ(voltages[0].name.back(), 1u);
  EXPECT_EQ(voltages[0].integer, 524);
  EXPECT_EQ(voltages[1].name.back(), 3u);
  // Column 8 of the virtual string table does not exist.
  EXPECT_EQ(Get(Concat(kVirtualStringEntry, {8, 201})).result, noSuchName);
  EXPECT_EQ(CountUnder(Walk(kVirtualStringEntry), Concat(kVirtualStringEntry, {8})), 0u);
  // The disabled group 2 and its measurement are absent.
  EXPECT_EQ(Get(Concat(kGroupEntry, {7, 2})).result, noSuchName);
  // The same column answers for group 1, so the refusal for group 2 comes from its row and not
  // from the column.
  EXPECT_EQ(Get(Concat(kGroupEntry, {7, 1})).result, noError);
  EXPECT_EQ(Get(Concat(kTemperatureEntry, {3, 2, 1})).result, noSuchName);
  for (const Answer& a : Walk(kGroupEntry)) EXPECT_EQ(a.name.back(), 1u);
  // Measurements are indexed by group and then by measurement number, so the group is the last arc
  // but one.
  for (const Answer& a : Walk(kTemperatureEntry)) EXPECT_EQ(a.name[a.name.size() - 2], 1u);
  // A ground monitor with its readings shows its seven columns.
  VtlRaUgmTableDefinations& ugm = ptrVtlRaUgmTableObjects[Row(ptrVtlRaUgmIndex, 141)];
  // The row exists from the start, but the five measured columns stay hidden until their fields
  // hold a reading.
  EXPECT_EQ(Walk(kUgmEntry).size(), 2u) << "trouble alarm and hints only, before the first reading";
  // Any real reading will do, and a negative one also shows that the sign does not hide a value.
  // The five fields join the two columns already there, which makes seven.
  for (int16_t* reading : {&ugm.sVtlRaUgmDifferentialVoltage, &ugm.sVtlRaUgmCommonModeVoltage,
                           &ugm.sVtlRaUgmReferenceError, &ugm.sVtlRaUgmNegativeBatteryVoltage,
                           &ugm.sVtlRaUgmPositiveBatteryVoltage})
    *reading = -12;
  EXPECT_EQ(Walk(kUgmEntry).size(), 7u);
  // 250 is no reading of an 8-bit value.
  String(1).ucVtlBatStringEqualizationControl = 250;
  // The other strings may still answer in this column, so the walk is checked for row 1 only.
  EXPECT_EQ(Get(Concat(kStringEntry, {9, 1})).result, noSuchName);
  for (const Answer& a : Walk(Concat(kStringEntry, {9}))) EXPECT_NE(a.name.back(), 1u);
  // The split substrings are rows 201 and 202.
  const std::vector<Answer> jars = Walk(Concat(kVirtualStringEntry, {2}));
  ASSERT_EQ(jars.size(), 2u);
  EXPECT_EQ(jars[0].name.back(), 201u);
  EXPECT_EQ(jars[1].name.back(), 202u);
}

TEST_F(VendorTablesTest, SpecialColumns) {
  // The version is kept as two hex digits: 0x23 is answered as the text 2.3, the high digit before
  // the point and the low one after it.
  Jar(1, 2).usVtlBatBatterySensorHardwareVersion = 0x23;
  const Answer version = Get(Concat(kJarEntry, {19, 1, 2}));
  EXPECT_EQ(version.type, kAsnOctetString);
  EXPECT_EQ(version.text, "2.3");
  // Columns 17 and 18 answer 1 and 2, the same numbers as the row's own index.
  EXPECT_EQ(Get(Concat(kJarEntry, {17, 1, 2})).integer, 1);
  EXPECT_EQ(Get(Concat(kJarEntry, {18, 1, 2})).integer, 2);
  const Answer installed = Get(Concat(kStringEntry, {21, 1}));
  EXPECT_EQ(installed.text.size(), 8u);
  // The flag is served one higher than it is stored: 1 reads as 2, and 0 reads as 1.
  ptrCommonVolatileMemory->cDischarge = 1;
  EXPECT_EQ(Get(Concat(kController, {6, 0})).integer, 2);
  ptrCommonVolatileMemory->cDischarge = 0;
  EXPECT_EQ(Get(Concat(kController, {6, 0})).integer, 1);
  // The string's float current sensor is FCS 131; string 2 has none.
  EXPECT_EQ(Get(Concat(kStringEntry, {19, 1})).result, noError);
  EXPECT_EQ(Get(Concat(kStringEntry, {19, 2})).result, noSuchName);
  // The requested state exists only under manual control.
  Output(121, 1).uiVtlRaOutputMode = 1;
  // The row itself exists, so it is the output's mode alone that takes this column away.
  EXPECT_EQ(Get(Concat(kOutputEntry, {7, 121, 1})).result, noSuchName);
  for (const Answer& a : Walk(Concat(kOutputEntry, {7}))) EXPECT_NE(a.name.back(), 1u) << "output 1 is automatic";
}

// Unsigned 16-bit fields are answered unsigned, signed ones signed; 32100
// is no reading in both.
TEST_F(VendorTablesTest, SixteenBitFieldsAreServedByTheirSign) {
  // The place points into the live record. It is typed as unsigned for all cases, so the signed
  // temperature needs a cast, and -5 is stored as the bit pattern 65531.
  struct Case {
    const char* what;
    Arcs name;
    uint16_t* place;
    uint16_t stored;
    int result;
    int32_t integer;
  };
  auto* site = ptrVtlBatAgentObjects;
  // 40000 tells the two kinds apart: read as a signed 16-bit number it would come back as -25536.
  const Case cases[] = {
      {"thumb drive space 40000", Concat(kController, {3, 0}), &site->usVtlVRFreeThumbDriveSpace, 40000, noError, 40000},
      {"thumb drive space 65535", Concat(kController, {3, 0}), &site->usVtlVRFreeThumbDriveSpace, 65535, noError, 65535},
      {"thumb drive space none", Concat(kController, {3, 0}), &site->usVtlVRFreeThumbDriveSpace, 32100, noSuchName, 0},
      {"string voltage 40000", Concat(kStringEntry, {6, 1}), &String(1).usVtlBatStringVoltage, 40000, noError, 40000},
      {"board temperature -5", Concat(kController, {1, 0}), reinterpret_cast<uint16_t*>(&site->sVtlBatTemperature),
       static_cast<uint16_t>(-5), noError, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    *c.place = c.stored;
    const Answer a = Get(c.name);
    EXPECT_EQ(a.result, c.result);
    // The integer has a meaning only when the GET succeeded, so it is not compared for the missing
    // reading.
    if (c.result == noError) {
      EXPECT_EQ(a.integer, c.integer);
    }
  }
}

// An integer case carries its value in value and a string case in text; the field that is not used
// stays 0 or empty.
struct SetCase {
  const char* what;
  Arcs name;
  uint8_t type;
  int32_t value;
  std::string text;
  int expected;
};

TEST_F(VendorTablesTest, SetTable) {
  // Makes output 2 automatic while output 1 keeps its manual mode, so the same column accepts a
  // SET for one and gives noCreation for the other.
  Output(121, 2).uiVtlRaOutputMode = 1;
  // One character more than the 32 the name may have.
  const std::string longText(33, 'x');
  // Many ranges are tried with a pair, the limit and the value just past it: 7000 and 7001, 10000
  // and 10001, -400 and -401. An object that can only be read gives notWritable, while a row or
  // column instance that does not exist gives noCreation.
  const SetCase cases[] = {
      {"string control", Concat(kStringEntry, {4, 1}), kAsnInteger, 2, "", noError},
      {"string control range", Concat(kStringEntry, {4, 1}), kAsnInteger, 3, "", wrongValue},
      {"string voltage read-only", Concat(kStringEntry, {6, 1}), kAsnInteger, 500, "", notWritable},
      {"string name", Concat(kStringEntry, {5, 1}), kAsnOctetString, 0, "Main", noError},
      {"string name too long", Concat(kStringEntry, {5, 1}), kAsnOctetString, 0, longText, wrongLength},
      {"string name wrong type", Concat(kStringEntry, {5, 1}), kAsnInteger, 1, "", wrongType},
      {"discharge events cleared", Concat(kStringEntry, {15, 1}), kAsnInteger, 0, "", noError},
      {"discharge events positive", Concat(kStringEntry, {15, 1}), kAsnInteger, 1, "", wrongValue},
      {"float current low", Concat(kStringEntry, {7, 1}), kAsnInteger, -1001, "", wrongValue},
      {"discharge threshold", Concat(kStringEntry, {18, 1}), kAsnInteger, 7000, "", noError},
      {"discharge threshold above", Concat(kStringEntry, {18, 1}), kAsnInteger, 7001, "", wrongValue},
      {"admittance 32-bit", Concat(kStringEntry, {8, 1}), kAsnInteger, 100000, "", noError},
      {"admittance below", Concat(kStringEntry, {8, 1}), kAsnInteger, 99, "", wrongValue},
      {"polarity of the sensor", Concat(kStringEntry, {35, 1}), kAsnInteger, 2, "", noError},
      {"polarity without sensor", Concat(kStringEntry, {35, 2}), kAsnInteger, 2, "", noCreation},
      {"jar initial admittance", Concat(kJarEntry, {11, 1, 2}), kAsnInteger, 500, "", noError},
      {"jar address above", Concat(kJarEntry, {20, 1, 2}), kAsnInteger, 16777215, "", wrongValue},
      {"jar of no string", Concat(kJarEntry, {4, 9, 1}), kAsnInteger, 1, "", noCreation},
      {"virtual jar LED", Concat(kVirtualJarEntry, {5, 201, 1}), kAsnInteger, 6, "", noError},
      {"virtual string sensor", Concat(kVirtualStringEntry, {38, 201}), kAsnInteger, 6, "", noError},
      {"virtual string sensor range", Concat(kVirtualStringEntry, {38, 201}), kAsnInteger, 7, "", wrongValue},
      {"bank load", Concat(kBankEntry, {3, 1}), kAsnInteger, 10000, "", noError},
      {"bank load range", Concat(kBankEntry, {3, 1}), kAsnInteger, 10001, "", wrongValue},
      {"bank voltage read-only", Concat(kBankEntry, {4, 1}), kAsnInteger, 1, "", notWritable},
      {"unit control", Concat(kUnitEntry, {2, 111}), kAsnInteger, 8, "", noError},
      {"unit control range", Concat(kUnitEntry, {2, 111}), kAsnInteger, 9, "", wrongValue},
      {"slope denominator 0", Concat(kInputEntry, {11, 111, 1}), kAsnInteger, 0, "", wrongValue},
      {"slope denominator", Concat(kInputEntry, {11, 111, 1}), kAsnInteger, 5, "", noError},
      {"input text", Concat(kInputEntry, {5, 111, 1}), kAsnOctetString, 0, "Door", noError},
      {"manual output", Concat(kOutputEntry, {7, 121, 1}), kAsnInteger, 2, "", noError},
      {"automatic output", Concat(kOutputEntry, {7, 121, 2}), kAsnInteger, 2, "", noCreation},
      {"output mode", Concat(kOutputEntry, {3, 121, 1}), kAsnInteger, 0, "", wrongValue},
      {"ground monitor", Concat(kUgmEntry, {1, 141}), kAsnInteger, 0, "", notWritable},
      {"sensor status", Concat(kFcsEntry, {1, 131}), kAsnInteger, 1, "", notWritable},
      {"device name", Concat(kDeviceEntry, {3, 151, 1}), kAsnOctetString, 0, "Pack A", noError},
      {"device polls", Concat(kDeviceEntry, {5, 151, 1}), kAsnInteger, 0, "", notWritable},
      {"critical temperature low", Concat(kGroupEntry, {7, 1}), kAsnInteger, -401, "", wrongValue},
      {"critical temperature", Concat(kGroupEntry, {7, 1}), kAsnInteger, -400, "", noError},
      {"runaway time 32-bit", Concat(kGroupEntry, {10, 1}), kAsnInteger, 1000, "", noError},
      {"disabled group", Concat(kGroupEntry, {7, 2}), kAsnInteger, 0, "", noCreation},
      {"measurement name", Concat(kTemperatureEntry, {3, 1, 1}), kAsnOctetString, 0, "Top", noError},
      {"measurement of disabled group", Concat(kTemperatureEntry, {3, 2, 1}), kAsnOctetString, 0, "Top", noCreation},
      {"measurement module", Concat(kTemperatureEntry, {4, 1, 1}), kAsnInteger, 6, "", noError},
      {"system control", Concat(kQuorvel, {2, 0}), kAsnInteger, 2, "", noError},
      {"system control range", Concat(kQuorvel, {2, 0}), kAsnInteger, 3, "", wrongValue},
      {"system status", Concat(kQuorvel, {1, 0}), kAsnInteger, 1, "", notWritable},
      {"interval range", Concat(kBattery, {1, 0}), kAsnInteger, 32001, "", wrongValue},
      {"location", Concat(kBattery, {5, 0}), kAsnOctetString, 0, "Hall B", noError},
      {"minimum alarm time above", Concat(kBattery, {17, 0}), kAsnInteger, 100000, "", wrongValue},
      {"minimum alarm time", Concat(kBattery, {17, 0}), kAsnInteger, 5000, "", noError},
      {"controller temperature", Concat(kController, {1, 0}), kAsnInteger, 20, "", notWritable},
      {"controller discharge", Concat(kController, {6, 0}), kAsnInteger, 1, "", notWritable},
      {"controller drive", Concat(kController, {7, 0}), kAsnInteger, 1, "", notWritable},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case, because accepted writes earlier in the list may have raised it.
    const uint16_t settingsSaves = ptrCommonVolatileMemory->writeNonvolatileDataFile;
    EXPECT_EQ(Set(c.name, c.type, c.value, c.text), c.expected);
    if (c.expected != noError) {
      // A refused SET must not ask for the settings to be saved.
      EXPECT_EQ(ptrCommonVolatileMemory->writeNonvolatileDataFile, settingsSaves);
      // There is nothing to read back after a refusal, and some of these names have no instance at
      // all.
      continue;
    }
    // The value has to come back exactly as written. That is why the discharge case above carries
    // 0: an accepted -1 is stored as 0 and would not match here.
    const Answer read = Get(c.name);
    ASSERT_EQ(read.result, noError);
    if (c.type == kAsnOctetString)
      EXPECT_EQ(read.text, c.text);
    else
      EXPECT_EQ(read.integer, c.value);
  }
}

// The MIB gives the discharge counters the range -1 to 0: a SET restarts the
// count, whichever of the two it carries, as a DNP3 write of them does.
TEST_F(VendorTablesTest, AnyAcceptedValueClearsADischargeCounter) {
  // Row 201 is the first of the split substrings and has discharge counters of its own.
  VtlBatVirtualStringDefinations& split = ptrVtlBatVirtualStringObjects[Row(ptrVtlBatVirtualStringIndex, 201)];
  // The counters are 16 or 32 bits wide and lie in different records, so each case brings its own
  // functions to set and read the field as a 32-bit number.
  struct Counter {
    const char* what;
    Arcs name;
    std::function<void(uint32_t)> preset;
    std::function<uint32_t()> stored;
  };
  const Counter counters[] = {
      {"string events", Concat(kStringEntry, {15, 1}), [&](uint32_t v) { String(1).usVtlBatStringDischargeEvents = v; },
       [&] { return uint32_t{String(1).usVtlBatStringDischargeEvents}; }},
      {"string seconds", Concat(kStringEntry, {17, 1}),
       [&](uint32_t v) { String(1).uiVtlBatStringDischargeSecondsTotal = v; },
       [&] { return String(1).uiVtlBatStringDischargeSecondsTotal; }},
      {"virtual string events", Concat(kVirtualStringEntry, {15, 201}),
       [&](uint32_t v) { split.usVtlBatVirtualStringDischargeEvents = static_cast<uint16_t>(v); },
       [&] { return uint32_t{split.usVtlBatVirtualStringDischargeEvents}; }},
      {"virtual string seconds", Concat(kVirtualStringEntry, {17, 201}),
       [&](uint32_t v) { split.uiVtlBatVirtualStringDischargeSecondsTotal = v; },
       [&] { return split.uiVtlBatVirtualStringDischargeSecondsTotal; }},
  };
  struct Value {
    uint8_t type;
    int32_t value;
    int expected;
  };
  // The two accepted values are followed by their neighbours on both sides, 1 and -2, and by a
  // string in place of a number.
  const Value values[] = {{kAsnInteger, -1, noError},  {kAsnInteger, 0, noError},  {kAsnInteger, 1, wrongValue},
                          {kAsnInteger, -2, wrongValue}, {kAsnOctetString, 0, wrongType}};
  for (const Counter& c : counters) {
    for (const Value& v : values) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(v.value) + " type " + std::to_string(v.type));
      // Set again before every value, so a cleared counter shows as 0 and a refused write as an
      // unchanged 12.
      c.preset(12);
      EXPECT_EQ(Set(c.name, v.type, v.value, ""), v.expected);
      EXPECT_EQ(c.stored(), v.expected == noError ? 0u : 12u);
      if (v.expected == noError) {
        // After -1 the counter also reads 0, so the written number itself is never served.
        EXPECT_EQ(Get(c.name).integer, 0);
      }
    }
  }
}

TEST_F(VendorTablesTest, WritesRaiseTheRecordsCounterAndEightAndThirtyTwoBitWritesAskForTheSave) {
  // A case names the object, a value it accepts, the counter of the record that owns it, and
  // whether the write should ask for the settings save.
  struct Counted {
    const char* what;
    Arcs name;
    int32_t value;
    std::function<uint16_t()> counter;
    bool save;
  };
  // The 16-bit writes leave the save request alone, while the 8-bit and 32-bit ones raise it.
  // Column 35 sets a field of the string's sensor, yet the counter that rises is the string's own.
  const Counted cases[] = {
      {"string 16-bit", Concat(kStringEntry, {18, 1}), 100, [&] { return String(1).usVtlBatStringUpdateRequired; }, false},
      {"string 8-bit", Concat(kStringEntry, {9, 1}), 1, [&] { return String(1).usVtlBatStringUpdateRequired; }, true},
      {"string 32-bit", Concat(kStringEntry, {17, 1}), 0, [&] { return String(1).usVtlBatStringUpdateRequired; }, true},
      {"sensor field of the string", Concat(kStringEntry, {35, 1}), 1,
       [&] { return String(1).usVtlBatStringUpdateRequired; }, true},
      {"jar", Concat(kJarEntry, {4, 1, 1}), 3, [&] { return Jar(1, 1).usVtlBatJarUpdateRequired; }, false},
      {"bank", Concat(kBankEntry, {3, 1}), 60, [&] { return ptrVtlBatBankObjects[0].usVtlBatBankUpdateRequired; }, false},
      {"output", Concat(kOutputEntry, {7, 121, 1}), 1, [&] { return Output(121, 1).usVtlRaOutputUpdateRequired; }, false},
      {"site", Concat(kBattery, {1, 0}), 30, [&] { return ptrVtlBatAgentObjects->usVtlBatUpdateRequired; }, false},
      {"quorvel", Concat(kQuorvel, {2, 0}), 1, [&] { return ptrVtlQuorvelSystemObjects->usVtlQuorvelUpdateRequired; }, false},
  };
  for (const Counted& c : cases) {
    SCOPED_TRACE(c.what);
    // Several cases share the counter of string 1, so the test compares the rise of each write and
    // not a total.
    const uint16_t before = c.counter();
    const uint16_t saves = ptrCommonVolatileMemory->writeNonvolatileDataFile;
    ASSERT_EQ(SetInteger(c.name, c.value), noError);
    // The cast makes the expected value wrap as the 16-bit field does: after 65535 comes 0, where
    // plain int arithmetic would expect 65536.
    EXPECT_EQ(c.counter(), static_cast<uint16_t>(before + 1));
    EXPECT_EQ(ptrCommonVolatileMemory->writeNonvolatileDataFile, static_cast<uint16_t>(saves + (c.save ? 1 : 0)));
  }
}

TEST_F(VendorTablesTest, InitialAdmittanceStampsTheTime) {
  VtlBatJarDefinations& jar = Jar(1, 3);
  // Clears the stamp first, so a valid year below can only come from this SET.
  memset(jar.cVtlBatJarInitialAdmittanceTime, 0, sizeof jar.cVtlBatJarInitialAdmittanceTime);
  ASSERT_EQ(SetInteger(Concat(kJarEntry, {11, 1, 3}), 800), noError);
  EXPECT_EQ(jar.usVtlBatJarCellInitialAdmittance, 800);
  const Answer stamp = Get(Concat(kJarEntry, {12, 1, 3}));
  ASSERT_EQ(stamp.text.size(), 8u);
  // The first two bytes hold the year with the high byte first: 7 and 232 make 7 * 256 + 232 =
  // 2024. The casts matter because char may be signed, and 232 would then count as a negative
  // number.
  const int year = static_cast<uint8_t>(stamp.text[0]) << 8 | static_cast<uint8_t>(stamp.text[1]);
  // A lower bound is enough to show that a real time was written, but it relies on the clock of
  // the test machine being set.
  EXPECT_GE(year, 2024);
}

}  // namespace
