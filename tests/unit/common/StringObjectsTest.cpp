// Strings and jars: what each creator and eraser leaves behind in the index
// rows, the records and the alarm property tables; and the table-driven
// property registration they are built on.
#include "ConsoleCapture.h"
#include "StringObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "EntityTable.h"
#include "SharedSegments.h"
#include "StoreFixture.h"

namespace {

// The active rows of the analog and the discrete property table, taken together. Tests add the
// expected gain to a count from before a call and compare it with the count afterwards, so a row
// registered twice or left behind is noticed even when nobody asks for its OID.
struct PropertyCounts {
  int analog;
  int discrete;
  bool operator==(const PropertyCounts&) const = default;
};
// Counts the live tables at the moment of the call; a result kept in a variable is a snapshot that
// later changes do not touch.
PropertyCounts Counts() { return {ActiveRows(ptrAnalogPropertyTable), ActiveRows(ptrDiscretePropertyTable)}; }
PropertyCounts operator+(PropertyCounts a, PropertyCounts b) { return {a.analog + b.analog, a.discrete + b.discrete}; }
// Lets a failed comparison print both numbers instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const PropertyCounts& c) {
  return os << "{analog " << c.analog << ", discrete " << c.discrete << "}";
}

// Builds the OID by which a property is looked up. A refusal is recorded as a failure but does not
// stop the test, and the caller then holds an OID of length 0.
OID Oid(const PropertyObject& object, uint16_t column, std::initializer_list<uint16_t> arcs) {
  OID oid;
  EXPECT_TRUE(MakePropertyOid(&oid, object, column, arcs));
  return oid;
}

// The property's OID is an active row of its table.
bool Registered(const PropertyObject& object, const PropertyRow& row, std::initializer_list<uint16_t> arcs) {
  // The number of values decides where to search: 0 marks an analog property, anything else a
  // discrete one.
  OID oid = Oid(object, row.column, arcs);
  return SearchForOid(row.values == 0 ? ptrAnalogPropertyTable : ptrDiscretePropertyTable, &oid) != kNoRow;
}

// Answers the slot of a key, or kNoRow. A string is keyed by its number alone and a jar by string
// and jar number, so jar 1 of string 2 is asked for with 2, 1; the unused places of the three-part
// key stay 0.
uint16_t FindKey(IndexColumn* table, uint16_t a, uint16_t b = 0) {
  uint16_t key[3] = {a, b, 0};
  return EntityFind(table, key);
}

// ASSERT_NE returns from this helper only, so a failed add is reported while the calling test goes
// on.
void AddEntity(uint16_t entity) {
  uint16_t key[3] = {entity, 0, 0};
  ASSERT_NE(EntityAdd(ptrEntPhysicalTableIndex, key, RowStatus::active), kNoRow);
}

// Looks at each byte, padding included, and so proves that a record was wiped as a whole and not
// just reset field by field.
bool AllZero(const void* record, size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(record);
  return std::all_of(p, p + bytes, [](unsigned char c) { return c == 0; });
}

// These two hand out references into the shared arrays, so one taken before a call shows what the
// call changed. The slot must be a real row: kNoRow is not an index into the array.
VtlBatStringDefinations& StringRecord(uint16_t slot) { return ptrVtlBatStringObjects[slot]; }
VtlBatJarDefinations& JarRecord(uint16_t slot) { return ptrVtlBatBatteryObjects[slot]; }

using StringStoreTest = StoreTest;

// ---------------------------------------------------------------- registration

using PropertyRegistrationTest = StringStoreTest;

TEST_F(PropertyRegistrationTest, OidIsTheEnterpriseArcThePrefixTheColumnAndTheIndexes) {
  const uint16_t e = static_cast<uint16_t>(kEnterpriseNumber);
  struct Case {
    const PropertyObject& object;
    uint16_t column;
    std::initializer_list<uint16_t> arcs;
    std::vector<uint16_t> expected;
  };
  // Read from the left: 1.3.6.1.4.1 is the enterprises arc, e the enterprise number, 1.1.1.4.3.1
  // the prefix of the string object and 1.1.1.4.4.1 that of the jar object. The column and the
  // indexes follow, so column 15 of jar 40 in string 2 ends in 15, 2, 40.
  const Case cases[] = {
      {kStringPropertyObject, 6, {3}, {1, 3, 6, 1, 4, 1, e, 1, 1, 1, 4, 3, 1, 6, 3}},
      {kStringPropertyObject, 34, {22}, {1, 3, 6, 1, 4, 1, e, 1, 1, 1, 4, 3, 1, 34, 22}},
      {kJarPropertyObject, 15, {2, 40}, {1, 3, 6, 1, 4, 1, e, 1, 1, 1, 4, 4, 1, 15, 2, 40}},
  };
  for (const Case& c : cases) {
    OID oid = Oid(c.object, c.column, c.arcs);
    std::vector<uint16_t> arcs(oid.usOIDValue, oid.usOIDValue + oid.usOIDLength);
    EXPECT_EQ(arcs, c.expected);
    // The arcs behind the used length must be zero up to kMaxOidLength, so nothing undefined
    // trails the OID.
    EXPECT_TRUE(std::all_of(oid.usOIDValue + oid.usOIDLength, oid.usOIDValue + kMaxOidLength,
                            [](uint16_t arc) { return arc == 0; }));
  }
  // The expected arcs above take e from the constant itself and would match whatever its value, so
  // the number is pinned here separately.
  EXPECT_EQ(kEnterpriseNumber, 32473u) << "the build's enterprise number";
}

TEST_F(PropertyRegistrationTest, AnOidLongerThan32ArcsIsRefusedAndLeftEmpty) {
  PropertyObject deep = MakePropertyObject<VtlBatStringDefinations>(
      refKey::refString, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  OID oid;
  // A stale length that the first call has to replace and not add to.
  oid.usOIDLength = 5;
  // 7 + 12 + 1 + 12 = 32 arcs fit; one more does not.
  EXPECT_TRUE(MakePropertyOid(&oid, deep, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(oid.usOIDLength, 32);
  EXPECT_FALSE(MakePropertyOid(&oid, deep, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  // The refusal must also clear the 32 of the call before, so that a caller who ignores the result
  // holds an empty OID and not the previous one.
  EXPECT_EQ(oid.usOIDLength, 0);
  PropertyRow row{1, 0, 111316, 224, "x"};
  // RegisterProperty has to pass the refusal on as kNoRow and must not have added a row by then.
  EXPECT_EQ(RegisterProperty(deep, row, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), kNoRow);
  EXPECT_EQ(Counts(), (PropertyCounts{0, 0}));
}

TEST_F(PropertyRegistrationTest, PropertyArraysAreFoundByKeyAndRecordType) {
  struct Case {
    key_t key;
    void* analog;
    void* discrete;
  };
  // Key and record type must both fit. A discrete array asked for as an analog one answers null
  // and the reverse, since otherwise its records would be read through the wrong struct. Keys of
  // segments that hold no properties answer null for both kinds.
  const Case cases[] = {
      {111316, ptrVtlBatStringVoltageAP, nullptr},
      {11131614, nullptr, ptrVtlBatStringSensorComStatusDP},
      {1114415, nullptr, ptrVtlBatBatteryElectrolyteLevelDP},
      {111, nullptr, nullptr},     // an index table
      {11143, nullptr, nullptr},   // the string records
      {424242, nullptr, nullptr},  // no such segment
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<void*>(AnalogPropertyArray(c.key)), c.analog) << c.key;
    EXPECT_EQ(static_cast<void*>(DiscretePropertyArray(c.key)), c.discrete) << c.key;
  }
}

TEST_F(PropertyRegistrationTest, RegisteringInitialisesTheRecordAndPointsTheRowAtIt) {
  const PropertyRow& voltage = kStringProperties[0];
  // Slot and string number are separate: 2 picks the record in the arrays, while {3} only ends the
  // OID. They differ here so that mixing them up would show.
  uint16_t row = RegisterProperty(kStringPropertyObject, voltage, 2, {3});
  ASSERT_NE(row, kNoRow);
  const AnalogProperties& ap = ptrVtlBatStringVoltageAP[2];
  // The offset runs from the start of the string records to the measured field of slot 2: two
  // whole records plus the field's place within a record. Together with eRef it names the value
  // without a pointer, which would hold in one process only.
  EXPECT_EQ(ap.valueOffset, static_cast<int32_t>(2 * sizeof(VtlBatStringDefinations) +
                                                 offsetof(VtlBatStringDefinations, usVtlBatStringVoltage)));
  EXPECT_EQ(ap.eRef, refKey::refString);
  EXPECT_EQ(ap.usInitialized, kAnalogPropertiesInitialized);
  // The link runs both ways: the record names its index row, and the row, checked further down,
  // names the record by segment key and byte offset.
  EXPECT_EQ(ap.usAnalogIndexRow, row);
  // The limits rise from LOLO to HIHI with the deadband last. They are filled in although the
  // alarm itself starts disabled.
  EXPECT_EQ(std::vector<int16_t>({ap.intLOLO, ap.intLO, ap.intHI, ap.intHIHI, ap.intDeadband}),
            std::vector<int16_t>({400, 450, 580, 600, 10}));
  EXPECT_EQ(ap.enumAnalogAlarmEnable, AnalogEnable::disableAnalog);
  EXPECT_STREQ(reinterpret_cast<const char*>(ap.strTrapText), "String Voltage");
  const IndexRow* index = IndexRowAt(ptrAnalogPropertyTable, row);
  EXPECT_EQ(index->kTargetMemoryKey, 111316);
  EXPECT_EQ(index->uiTargetMemoryOffset, 2 * sizeof(AnalogProperties));

  const PropertyRow& discharge = kStringProperties[2];
  // The optional last argument sets the trap text; the call for the voltage went without it and
  // got "String Voltage".
  uint16_t drow = RegisterProperty(kStringPropertyObject, discharge, 2, {3}, "Own Text");
  ASSERT_NE(drow, kNoRow);
  const DiscreteProperties& dp = ptrVtlBatStringDischargeStatusDP[2];
  EXPECT_EQ(dp.charDiscreteValues, 2);
  EXPECT_EQ(dp.usDiscreteIndexRow, drow);
  EXPECT_STREQ(dp.strTrapText, "Own Text");
  // The row index holds the slot 2 and not the string number 3 that ends the OID.
  EXPECT_EQ(IndexRowAt(ptrDiscretePropertyTable, drow)->sRowIndex[0], 2);
  EXPECT_EQ(IndexRowAt(ptrDiscretePropertyTable, drow)->uiTargetMemoryOffset, 2 * sizeof(DiscreteProperties));
  EXPECT_EQ(Counts(), (PropertyCounts{1, 1}));
}

TEST_F(PropertyRegistrationTest, RemovingFreesTheRowAndZeroesTheRecord) {
  RegisterProperties(kStringPropertyObject, kStringProperties, 4, {5});
  // The five entries of kStringProperties are two analog and three discrete ones, each counted in
  // its own table.
  ASSERT_EQ(Counts(), (PropertyCounts{2, 3}));
  // The call is told the slot 4 but not the string number 5, so the index rows have to be found
  // from the slot alone. The loop then looks for the OIDs that end in 5 to show that the right
  // rows went.
  RemoveProperties(kStringProperties, 4);
  EXPECT_EQ(Counts(), (PropertyCounts{0, 0}));
  for (const PropertyRow& row : kStringProperties) {
    EXPECT_FALSE(Registered(kStringPropertyObject, row, {5})) << row.column;
    // The two kinds of record have their own structs, so the size to check follows the kind.
    EXPECT_TRUE(AllZero(PropertyRecord(row, 4), row.values ? sizeof(DiscreteProperties) : sizeof(AnalogProperties)));
  }
}

TEST_F(PropertyRegistrationTest, ASlotBeyondItsArrayIsRefused) {
  // kMaxStrings and kMaxJars are the first slots past the end. Accepting one would write behind
  // the array, into whatever follows it.
  EXPECT_EQ(RegisterProperty(kStringPropertyObject, kStringProperties[0], kMaxStrings, {1}), kNoRow);
  EXPECT_EQ(RegisterProperty(kJarPropertyObject, kJarProperties[3], kMaxJars, {1, 1}), kNoRow);
  EXPECT_EQ(PropertyRecord(kJarProperties[3], kMaxJars), nullptr);
  // The last slot is still accepted, which pins the limit at exactly kMaxJars.
  EXPECT_NE(PropertyRecord(kJarProperties[3], kMaxJars - 1), nullptr);
  EXPECT_EQ(Counts(), (PropertyCounts{0, 0}));
}

// ---------------------------------------------------------------- strings

using StringObjectsTest = StringStoreTest;

// Of the three analog rows, two come from kStringProperties and one from
// kStringDischargeCurrentProperties. Float and ripple current are counted apart, because they
// depend on a sensor entity.
constexpr PropertyCounts kStringCounts{2 + 1, 3};     // voltage, delta, discharge current; three discrete
constexpr PropertyCounts kStringFcsCounts{2, 0};      // float and ripple current
// What one jar adds; its single discrete property is the electrolyte level.
constexpr PropertyCounts kJarCounts{3, 1};

TEST_F(StringObjectsTest, ANewStringGetsItsDefaults) {
  uint16_t slot = CreateString(3);
  ASSERT_LT(slot, kMaxStrings);
  const VtlBatStringDefinations& s = StringRecord(slot);
  EXPECT_STREQ(s.vtlBatStringName, "String 3");
  // The values are widened to long so that fields of different width and sign fit one table, and
  // each is checked with EXPECT under its name, so one wrong default does not hide the next.
  struct Field {
    const char* name;
    long actual;
    long expected;
  };
  // Voltage, ripple and discharge current start as kNoReading16 and not as 0, which could be taken
  // for a measured zero. The float current starts at -1 instead.
  const Field fields[] = {
      {"marker", s.usVtlBatStringInitialized, kVtlBatStringMarker},
      {"jars", s.usVtlBatStringJars, 0},
      {"control", s.vtlBatStringControl, 1},
      {"quality factor", s.ucVtlBatStringQualityFactor, 100},
      {"communications option", s.ucVtlBatStringCommunicationsOption, 1},
      {"connection admittance", static_cast<long>(s.ulVtlBatStringConnectionAdmittance), 100000},
      {"equalization", s.ucVtlBatStringEqualizationControl, 2},
      {"polarity", s.ucVtlBatStringPolarityControl, 1},
      {"periodic logging", s.vtlBatStringPeriodicLoggingControl, 3},
      {"discharge logging", s.vtlBatStringDischargeLoggingControl, 2},
      {"discharge timeout", s.usVtlBatStringDischargeTimeout, 120},
      {"warranty", s.ubVtlBatStringBatteryWarrantyPeriod, 1},
      {"install date", static_cast<long>(s.uiVtlBatStringBatteryInstallDate), 946702800},
      {"manufacture date", static_cast<long>(s.uiVtlBatStringBatteryManufactureDate), 946702800},
      {"discovery", s.ucVtlBatStringDiscovery, 1},
      {"discharge current input", s.ucVtlBatStringDischargeCurrentInput, 1},
      {"discharge current polarity", s.ucVtlBatStringDischargeCurrentPolarity, 1},
      {"aggregate block threshold", s.ucVtlBatStringAggregateBlockThreshold, 1},
      {"aggregate threshold", s.sVtlBatStringAggregateAdmittanceThreshold, -40},
      {"update required", s.usVtlBatStringUpdateRequired, 1},
      {"recharge status", s.usVtlBatStringRechargeStatus, 1},
      {"sensor com status", s.usVtlBatStringSensorComStatus, 1},
      {"float current", s.sVtlBatStringFloatCurrent, -1},
      {"discharge status", s.usVtlBatStringDischargeStatus, 1},
      {"voltage (no reading)", s.usVtlBatStringVoltage, kNoReading16},
      {"ripple current", s.usVtlBatStringRippleCurrent, kNoReading16},
      {"ripple voltage", s.usVtlBatStringRippleVoltage, kNoReading16},
      {"discharge current", s.sVtlBatStringDischargeCurrent, kNoReading16},
      {"discharge control", s.ucVtlBatStringDischargeControl, 1},
      {"current sensor discharge", s.ucVtlBatStringCurrentSensorDischarge, 1},
      {"voltage slope", s.uiVtlBatStringVoltageSlope, 1},
      {"status", s.usVtlBatStringStatus, 1},
      {"aggregate admittance status", s.usVtlBatStringAggregateAdmitStatus, 1},
  };
  for (const Field& f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;
  EXPECT_NE(s.uiVtlBatStringPreviousVoltageTime, 0u);
  EXPECT_EQ(ptrVtlBatAgentObjects->usVtlBatStrings, 1);
}

TEST_F(StringObjectsTest, ANewStringRegistersItsPropertiesButNoSensorOnes) {
  PropertyCounts before = Counts();
  CreateString(3);
  EXPECT_EQ(Counts(), before + kStringCounts);
  for (const PropertyRow& row : kStringProperties) EXPECT_TRUE(Registered(kStringPropertyObject, row, {3}));
  for (const PropertyRow& row : kStringDischargeCurrentProperties)
    EXPECT_TRUE(Registered(kStringPropertyObject, row, {3}));
  // There is no sensor entity in the table here, so the float and ripple current rows must be
  // absent, not merely inactive in the count.
  for (const PropertyRow& row : kStringFcsProperties) EXPECT_FALSE(Registered(kStringPropertyObject, row, {3}));
}

TEST_F(StringObjectsTest, CreatingAgainKeepsTheSettingsAndRefreshesTheRest) {
  uint16_t slot = CreateString(3);
  // The reference stays on the shared record, so it shows the effect of the second CreateString
  // without another lookup.
  VtlBatStringDefinations& s = StringRecord(slot);
  // Each field gets a value that differs from its default, so that keeping and resetting can be
  // told apart. Name, control and discharge threshold must survive the second call; quality
  // factor, communications option and battery bank must go back from 55, 4 and 17 to 100, 1 and 0.
  std::strcpy(s.vtlBatStringName, "Main Bank");
  s.vtlBatStringControl = 2;
  s.usVtlBatStringDischargeThreshold = 480;
  s.ucVtlBatStringQualityFactor = 55;
  s.ucVtlBatStringCommunicationsOption = 4;
  s.ucVtlBatStringBatteryBank = 17;
  s.usVtlBatStringOldDischargeSecondsTotal = 900;
  s.usVtlBatStringUpdateRequired = 0;
  PropertyCounts before = Counts();

  EXPECT_EQ(CreateString(3), slot);
  EXPECT_STREQ(s.vtlBatStringName, "Main Bank");
  EXPECT_EQ(s.vtlBatStringControl, 2);
  EXPECT_EQ(s.usVtlBatStringDischargeThreshold, 480);
  EXPECT_EQ(s.ucVtlBatStringQualityFactor, 100);
  EXPECT_EQ(s.ucVtlBatStringCommunicationsOption, 1);
  EXPECT_EQ(s.ucVtlBatStringBatteryBank, 0);
  // The second create moves the seconds: the 900 from the old counter turn up in the total and the
  // old counter is cleared, so the time is neither lost nor left to be added again.
  EXPECT_EQ(s.uiVtlBatStringDischargeSecondsTotal, 900u);
  EXPECT_EQ(s.usVtlBatStringOldDischargeSecondsTotal, 0);
  // The first create set this to 1 and the test cleared it. Staying at 0 shows that creating an
  // existing string asks for no new update.
  EXPECT_EQ(s.usVtlBatStringUpdateRequired, 0);
  // Registering the same OIDs again has to end up with the same number of rows, not a second set.
  EXPECT_EQ(Counts(), before);
  EXPECT_EQ(ActiveRows(ptrVtlBatStringIndex), 1);
  EXPECT_EQ(ptrVtlBatAgentObjects->usVtlBatStrings, 1);
}

TEST_F(StringObjectsTest, NumbersOutsideOneTo22AreRefusedBeforeAnythingChanges) {
  // 0 and 23 lie just outside the range on either side; the larger ones lie well beyond it.
  for (uint16_t string : {0, 23, 40, 255, 0xFFFF}) {
    EXPECT_EQ(CreateString(string), kNoRow) << string;
    EXPECT_EQ(CreateBatteryString(string, 2, 12), kNoRow) << string;
  }
  EXPECT_EQ(ActiveRows(ptrVtlBatStringIndex), 0);
  EXPECT_EQ(Counts(), (PropertyCounts{0, 0}));
  // Both ends of the range are accepted. The results are slots and not numbers: string 22 is the
  // first one made and gets slot 0, string 1 gets slot 1, so the refused calls above used up no
  // slot.
  EXPECT_EQ(CreateString(22), 0);
  EXPECT_EQ(CreateString(1), 1);
}

TEST_F(StringObjectsTest, FloatAndRippleCurrentFollowTheStringsOwnSensorEntity) {
  struct Case {
    uint16_t string;
    uint16_t entity;  // present in the entity table, 0: none
    bool sensorProperties;
  };
  // The sensor of strings 1 to 6 has the entity number 130 plus the string number, so 131 belongs
  // to string 1 and 136 to string 6. The same sum gives 137, 141 and 151 for strings 7, 11 and 21,
  // which must not count as their sensors, so the sum alone is not enough and the string number
  // has to be limited as well.
  const Case cases[] = {
      {1, 131, true}, {6, 136, true}, {2, 0, false},
      {2, 133, false},   // another string's sensor
      {11, 141, false},  // a ground monitor, not a sensor of string 11
      {21, 151, false},  // a Modbus interface
      {7, 137, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.string);
    // Called by hand because the fixture runs these once per test, while each case needs a store
    // without the strings and entities of the case before.
    TearDown();
    SetUp();
    if (c.entity) AddEntity(c.entity);
    // Counted after the entity is added, so the difference is due to CreateString alone.
    PropertyCounts before = Counts();
    CreateString(c.string);
    EXPECT_EQ(Counts(), before + kStringCounts + (c.sensorProperties ? kStringFcsCounts : PropertyCounts{0, 0}));
    for (const PropertyRow& row : kStringFcsProperties)
      EXPECT_EQ(Registered(kStringPropertyObject, row, {c.string}), c.sensorProperties);
  }
}

TEST_F(StringObjectsTest, CreatingAgainOnceTheSensorExistsAddsFloatAndRippleCurrent) {
  CreateString(2);
  PropertyCounts before = Counts();
  AddEntity(132);
  CreateString(2);
  // Only the two sensor rows may come on top; the rows from the first create must not be doubled.
  EXPECT_EQ(Counts(), before + kStringFcsCounts);
  for (const PropertyRow& row : kStringFcsProperties) EXPECT_TRUE(Registered(kStringPropertyObject, row, {2}));
}

TEST_F(StringObjectsTest, EraseLeavesNoRowRecordOrPropertyOfTheStringOrItsJars) {
  AddEntity(132);
  // Taken with the sensor entity in place but before the string exists, so it is the state the
  // erase has to lead back to.
  PropertyCounts empty = Counts();
  uint16_t slot = CreateBatteryString(2, 3, 12);
  ASSERT_NE(slot, kNoRow);
  // That is 3 + 2 + 3 * 3 = 14 analog rows and 3 + 0 + 3 * 1 = 6 discrete ones on top of the
  // start.
  ASSERT_EQ(Counts(), empty + kStringCounts + kStringFcsCounts + kJarCounts + kJarCounts + kJarCounts);
  // Looked up while the jar exists, because its key leads to no slot after the erase.
  uint16_t jarSlot = FindKey(ptrVtlBatBatteryIndex, 2, 1);

  EraseString(2);
  EXPECT_EQ(Counts(), empty);
  for (const PropertyRow& row : kStringProperties) EXPECT_FALSE(Registered(kStringPropertyObject, row, {2}));
  EXPECT_EQ(FindKey(ptrVtlBatStringIndex, 2), kNoRow);
  EXPECT_EQ(ActiveRows(ptrVtlBatBatteryIndex), 0);
  EXPECT_TRUE(AllZero(&StringRecord(slot), sizeof(VtlBatStringDefinations)));
  EXPECT_TRUE(AllZero(&JarRecord(jarSlot), sizeof(VtlBatJarDefinations)));
  EXPECT_EQ(FindKey(ptrEntPhysicalTableIndex, 132), kNoRow) << "the string's float current sensor";
  // Both requests are stored under the string number 2 and not under the slot, which is a
  // different number in general.
  EXPECT_EQ(ptrCommonVolatileMemory->stringsToReset[2], 10);
  EXPECT_EQ(ptrCommonVolatileMemory->fcsToDelete[2], 1);
  EXPECT_EQ(ptrVtlBatAgentObjects->usVtlBatStrings, 0);
}

TEST_F(StringObjectsTest, ARecreatedStringInTheSameSlotHasFreshProperties) {
  uint16_t slot = CreateString(4);
  // Moves one alarm setting away from its default, so a record taken over from string 4 without
  // being rewritten would give itself away.
  ptrVtlBatStringSensorComStatusDP[slot].dvValues[1].enumDiscreteAlarmEnable = DiscreteAlarmEnable::discreteEnableMajor;
  EraseString(4);
  // The freed slot goes to the next string, so string 9 works on the same records that string 4
  // had, while its OIDs now end in 9.
  EXPECT_EQ(CreateString(9), slot);
  EXPECT_EQ(Counts(), kStringCounts);
  EXPECT_FALSE(Registered(kStringPropertyObject, kStringProperties[3], {4}));
  EXPECT_TRUE(Registered(kStringPropertyObject, kStringProperties[3], {9}));
  EXPECT_EQ(ptrVtlBatStringSensorComStatusDP[slot].dvValues[1].enumDiscreteAlarmEnable,
            DiscreteAlarmEnable::discreteDisable);
}

TEST_F(StringObjectsTest, EraseOfAStringWithoutASensorPortWritesNoPortRequest) {
  for (uint16_t string : {7, 12, 22}) {
    SCOPED_TRACE(string);
    ASSERT_NE(CreateBatteryString(string, 2, 12), kNoRow);
    // Copies the whole volatile block, so that one comparison covers each request field at once.
    // For string 2, which has a sensor port, the same erase leaves values in stringsToReset and
    // fcsToDelete.
    CommonVolatileMemory before = *ptrCommonVolatileMemory;
    EraseString(string);
    EXPECT_EQ(std::memcmp(&before, ptrCommonVolatileMemory, sizeof before), 0);
    EXPECT_EQ(FindKey(ptrVtlBatStringIndex, string), kNoRow);
  }
  EXPECT_EQ(Counts(), (PropertyCounts{0, 0}));
}

TEST_F(StringObjectsTest, EraseRemovesEveryJarWhateverTheJarCountSays) {
  CreateBatteryString(5, 6, 2);
  // The stored count now says 2 while jars 1 to 6 exist. An erase that ran only up to the count
  // would leave jars 3 to 6 behind with their properties.
  StringRecord(FindKey(ptrVtlBatStringIndex, 5)).usVtlBatStringJars = 2;
  EraseString(5);
  EXPECT_EQ(ActiveRows(ptrVtlBatBatteryIndex), 0);
  EXPECT_EQ(Counts(), (PropertyCounts{0, 0}));
}

TEST_F(StringObjectsTest, EraseDisablesTheSensorDeltaOfTheGroupWithTheSameNumber) {
  for (bool groupsRunning : {true, false}) {
    SCOPED_TRACE(groupsRunning);
    TearDown();
    SetUp();
    uint16_t key[3] = {3, 0, 0};
    uint16_t group = EntityAdd(ptrVtlQuorvelGroupIndex, key, RowStatus::active);
    ASSERT_LT(group, kMaxQuorvelGroups);
    ptrVtlQuorvelGroupObjects[group].ucVtlQuorvelGroupEnableBatterySensorDelta = 1;
    // This marker decides the outcome. With it, erasing string 3 turns the setting of group 3 from
    // 1 to 2 and flags the group for an update; without it the group keeps its 1 and no update is
    // asked for.
    if (groupsRunning) ptrCommonVolatileMemory->usQuorvelInitialized = kQuorvelInitialized;
    CreateString(3);
    EraseString(3);
    EXPECT_EQ(ptrVtlQuorvelGroupObjects[group].ucVtlQuorvelGroupEnableBatterySensorDelta, groupsRunning ? 2 : 1);
    EXPECT_EQ(ptrVtlQuorvelGroupObjects[group].usVtlQuorvelGroupUpdateRequired, groupsRunning ? 1 : 0);
  }
}

TEST_F(StringObjectsTest, EraseOfAMissingStringChangesNoString) {
  CreateString(1);
  PropertyCounts before = Counts();
  // 2 is a valid number with no string behind it, while 0 and 300 are out of range; string 1 must
  // come through all three calls.
  EraseString(2);
  EraseString(0);
  EraseString(300);
  EXPECT_EQ(Counts(), before);
  EXPECT_EQ(ptrVtlBatAgentObjects->usVtlBatStrings, 1);
  // Erasing a string 2 that exists writes a reset request here, so the request must depend on the
  // string having been found.
  EXPECT_EQ(ptrCommonVolatileMemory->stringsToReset[2], 0);
}

// ---------------------------------------------------------------- jars

using JarObjectsTest = StringStoreTest;

TEST_F(JarObjectsTest, ANewJarGetsItsDefaults) {
  uint16_t stringSlot = CreateString(1);
  // CreateString leaves this flag at 1. It is cleared first so that the 1 expected below can only
  // come from adding the jar.
  StringRecord(stringSlot).usVtlBatStringUpdateRequired = 0;
  uint16_t slot = CreateBattery(1, 3, 12);
  ASSERT_LT(slot, kMaxJars);
  const VtlBatJarDefinations& j = JarRecord(slot);
  struct Field {
    const char* name;
    long actual;
    long expected;
  };
  // The string's jar count is 3 although this is its only jar, because it holds the highest jar
  // number and is no tally. The update flag is raised on the string, while the jar's own stays at
  // 0.
  const Field fields[] = {
      {"marker", j.usVtlBatBatteryInitialized, kVtlBatJarMarker},
      {"sensor status", j.usVtlBatJarSensorStatus, kNoReading16},
      {"sensor control", j.usVtlBatJarSensorControl, 1},
      {"LED control", j.usVtlBatJarSensorLedControl, 1},
      {"voltage (no reading)", j.usVtlBatJarVoltage, kNoReading16},
      {"temperature", j.sVtlBatJarTemperature, kNoReading16},
      {"cell admittance", j.usVtlBatJarCellAdmittance, kNoReading16},
      {"ripple voltage", j.usVtlBatJarRippleVoltage, kNoReading16},
      {"electrolyte level", j.usVtlBatJarElectrolyteLevel, 0},
      {"electrolyte calibration", j.ucVtlBatJarElectrolyteCalibrationControl, 1},
      {"electrolyte fault count", j.ucVtlBatJarElectrolyteFaultCount, 16},
      {"string number", j.usVtlBatJarPhysicalStringNumber, 1},
      {"jar number", j.usVtlBatJarPhysicalJarNumber, 3},
      {"discharge hour recorded", j.ucVtlBatJarDischargeHourRecorded, 55},
      {"discharge block update", j.ucVtlBatJarDischargeBlockUpdate, 55},
      {"update required", j.usVtlBatJarUpdateRequired, 0},
      {"string jar count", StringRecord(stringSlot).usVtlBatStringJars, 3},
      {"string update required", StringRecord(stringSlot).usVtlBatStringUpdateRequired, 1},
  };
  for (const Field& f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;
}

TEST_F(JarObjectsTest, TheNameSaysCellUpTo3VoltsAndJarAbove) {
  struct Case {
    uint8_t nominal;
    const char* name;
  };
  // 3 and 4 lie on either side of the boundary: 3 is the last nominal voltage that gives "Cell"
  // and 4 the first that gives "Jar".
  const Case cases[] = {{2, "String 4, Cell 7"}, {3, "String 4, Cell 7"}, {4, "String 4, Jar 7"},
                        {12, "String 4, Jar 7"}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    CreateString(4);
    EXPECT_STREQ(JarRecord(CreateBattery(4, 7, c.nominal)).cVtlBatJarName, c.name);
  }
}

TEST_F(JarObjectsTest, ANewJarRegistersFourPropertiesAndTheElectrolyteTexts) {
  CreateString(2);
  PropertyCounts before = Counts();
  uint16_t slot = CreateBattery(2, 5, 12);
  EXPECT_EQ(Counts(), before + kJarCounts);
  for (const PropertyRow& row : kJarProperties) EXPECT_TRUE(Registered(kJarPropertyObject, row, {2, 5}));
  // This alarm is switched on from the start, unlike the string voltage alarm, which is registered
  // disabled.
  EXPECT_EQ(ptrVtlBatBatteryCellCondChangeAP[slot].enumAnalogAlarmEnable, AnalogEnable::enableAll);

  const DiscreteProperties& level = ptrVtlBatBatteryElectrolyteLevelDP[slot];
  EXPECT_EQ(level.charDiscreteValues, 5);
  // The text at position k belongs to value k + 1. The second value has no text, which the record
  // shows by the key rk_none.
  const char* texts[] = {"Electrolyte Sensor Connection", nullptr, "Electrolyte Level Low",
                         "Electrolyte Level Warning", "Electrolyte Sensor Com"};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k + 1);
    const ValidDiscreteValues& v = level.dvValues[k];
    if (texts[k] == nullptr) {
      EXPECT_EQ(v.eTrapTextKey, refKey::rk_none);
      continue;
    }
    // The record holds an offset and a key into the common constant memory, not the text itself,
    // so the text has to be fetched through GetSharedMemoryPointer.
    EXPECT_EQ(v.eTrapTextKey, refKey::rK_comConst);
    EXPECT_STREQ(GetSharedMemoryPointer(v.iTrapTextOffset, v.eTrapTextKey), texts[k]);
  }
}

TEST_F(JarObjectsTest, RefusalsChangeNothing) {
  CreateString(1);
  PropertyCounts before = Counts();
  struct Case {
    uint16_t string, jar;
  };
  // In turn: string 0, jar 0, jars 41 and 300 beyond the 40 a string can have, string 23 out of
  // range, and string 2, which is a valid number but was not created. A jar cannot exist without
  // its string.
  const Case cases[] = {{0, 1}, {1, 0}, {1, 41}, {1, 300}, {23, 1}, {2, 1}};
  for (const Case& c : cases) EXPECT_EQ(CreateBattery(c.string, c.jar, 12), kNoRow) << c.string << "/" << c.jar;
  EXPECT_EQ(ActiveRows(ptrVtlBatBatteryIndex), 0);
  EXPECT_EQ(Counts(), before);
  // The count follows the highest jar number, so a refused 41 or 300 must not have raised it on
  // the way.
  EXPECT_EQ(StringRecord(FindKey(ptrVtlBatStringIndex, 1)).usVtlBatStringJars, 0);
}

TEST_F(JarObjectsTest, CreatingAgainKeepsTheSettingsAndClearsTheCounters) {
  CreateString(1);
  uint16_t slot = CreateBattery(1, 2, 12);
  VtlBatJarDefinations& j = JarRecord(slot);
  // Name and sensor control are settings and must outlast the second create; the update and delete
  // flags and the discharge marker are working state and must return to their start values.
  std::strcpy(j.cVtlBatJarName, "Pilot cell");
  j.usVtlBatJarSensorControl = 3;
  j.usVtlBatJarUpdateRequired = 4;
  j.usVtlBatJarDeleteRequired = 1;
  j.ucVtlBatJarDischargeHourRecorded = 0;
  j.uiVtlBatJarAdmittancePOSIXTime = 1700000000;
  PropertyCounts before = Counts();
  // The nominal voltage changes from 12 to 2, which would name a new jar "String 1, Cell 2"; for
  // an existing jar the name in the record wins.
  EXPECT_EQ(CreateBattery(1, 2, 2), slot);
  EXPECT_STREQ(j.cVtlBatJarName, "Pilot cell");
  EXPECT_EQ(j.usVtlBatJarSensorControl, 3);
  EXPECT_EQ(j.usVtlBatJarUpdateRequired, 0);
  EXPECT_EQ(j.usVtlBatJarDeleteRequired, 0);
  EXPECT_EQ(j.ucVtlBatJarDischargeHourRecorded, 55);
  // The time of the last admittance reading is carried over as the time of the last attempt.
  EXPECT_EQ(j.uiVtlBatJarAdmittanceAttemptPOSIXTime, 1700000000u);
  EXPECT_EQ(Counts(), before);
}

TEST_F(JarObjectsTest, TheJarCountIsTheHighestJarThatIsLeft) {
  CreateString(3);
  uint16_t slot = FindKey(ptrVtlBatStringIndex, 3);
  for (uint16_t jar : {1, 2, 3}) CreateBattery(3, jar, 12);
  struct Step {
    bool create;
    uint16_t jar;
    uint16_t count;
  };
  // With jars 1, 2 and 3 present, adding 7 gives a count of 7 for four jars. Erasing 2 changes
  // nothing, erasing 7 brings the count down to 3, and erasing 3 takes it straight to 1, because
  // jar 2 is already gone. The last step erases jar 1 a second time and must leave the count at 0.
  const Step steps[] = {
      {true, 7, 7},  {false, 2, 7},  // a jar below the highest leaves the count
      {false, 7, 3},                 // the highest goes: the next one below
      {false, 5, 3},                 // a jar that does not exist changes nothing
      {false, 3, 1}, {false, 1, 0}, {false, 1, 0},
  };
  for (const Step& s : steps) {
    if (s.create)
      CreateBattery(3, s.jar, 12);
    else
      EraseJar(JarEntityID(3, s.jar));
    EXPECT_EQ(StringRecord(slot).usVtlBatStringJars, s.count) << (s.create ? "create " : "erase ") << s.jar;
  }
  // No jar is left at this point, so only the rows of the string itself may remain.
  EXPECT_EQ(Counts(), kStringCounts);
}

TEST_F(JarObjectsTest, EraseClearsTheJarAndTheBirthCertificateOfItsSlotOnly) {
  CreateBatteryString(2, 3, 12);
  // Both slots are looked up before the erase, since jar 2 can no longer be found by its key
  // afterwards.
  uint16_t gone = FindKey(ptrVtlBatBatteryIndex, 2, 2);
  uint16_t kept = FindKey(ptrVtlBatBatteryIndex, 2, 3);
  PropertyCounts before = Counts();
  EraseJar(JarEntityID(2, 2));
  EXPECT_EQ(FindKey(ptrVtlBatBatteryIndex, 2, 2), kNoRow);
  EXPECT_TRUE(AllZero(&JarRecord(gone), sizeof(VtlBatJarDefinations)));
  // A jar's record and its birth certificate share one slot number. Both are wiped for jar 2,
  // while the markers in the slot of jar 3 show that the neighbour was left alone.
  EXPECT_TRUE(AllZero(&ptrVtlBatJarBirthCertificateObjects[gone], sizeof(VtlBatJarBirthCertificateDefinations)));
  EXPECT_EQ(ptrVtlBatJarBirthCertificateObjects[kept].usVtlBatJarBirthCertInitialized, kVtlBatJarBirthCertMarker);
  EXPECT_EQ(JarRecord(kept).usVtlBatBatteryInitialized, kVtlBatJarMarker);
  // PropertyCounts has no subtraction, so the two numbers are compared one by one.
  EXPECT_EQ(Counts().analog, before.analog - kJarCounts.analog);
  EXPECT_EQ(Counts().discrete, before.discrete - kJarCounts.discrete);
  for (const PropertyRow& row : kJarProperties) EXPECT_FALSE(Registered(kJarPropertyObject, row, {2, 2}));
}

TEST_F(JarObjectsTest, TheBirthCertificateHoldsThePlaceholders) {
  CreateString(1);
  uint16_t slot = CreateBattery(1, 1, 12);
  const VtlBatJarBirthCertificateDefinations& c = ptrVtlBatJarBirthCertificateObjects[slot];
  EXPECT_EQ(c.usVtlBatJarBirthCertInitialized, kVtlBatJarBirthCertMarker);
  EXPECT_EQ(c.usVtlBatJarBirthCertVersion, 1);
  EXPECT_EQ(c.usVtlBatJarBirthCertUpdateRequired, 1);
  EXPECT_STREQ(c.cVtlBatJarSensorBirthModel, "Test Model Number");
  EXPECT_STREQ(c.cVtlBatJarOperatorName, "Test operator Name");
  EXPECT_STREQ(c.cVtlBatJarModelNumber, "some Battery Model");
  EXPECT_EQ(c.llVtlBatJarSensorBirthAddress, 1234567890u);
  EXPECT_EQ(c.llVtlBatJarDeviceMAC, 0x010203040506);
  EXPECT_EQ(c.usVtlBatJarMinVoltage, 16000);
  EXPECT_EQ(c.llVtlBatJarTimeBelowLowVoltageThreshold, 360000);
  EXPECT_EQ(c.llVtlBatJarLoggingDataResetTime, 1);
  EXPECT_GT(c.llVtlBatJarBirthday, 0u);
  // Byte 120 of the record holds the MAC's low byte first.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&c);
  // Stored low byte first, 0x010203040506 puts 0x06 at byte 120 and its highest byte 0x01 at byte
  // 125. Should a field move within the struct, this check fails even though access by name still
  // works.
  EXPECT_EQ(bytes[120], 0x06);
  EXPECT_EQ(bytes[125], 0x01);

  InitJarBirthCertificate(slot);
  EXPECT_EQ(c.usVtlBatJarBirthCertUpdateRequired, 0) << "only a new certificate is counted for saving";
}

TEST_F(JarObjectsTest, ABirthCertificateBeyondTheTableIsReported) {
  StartConsoleCapture();
  // kMaxJars is the first slot past the end of the table.
  InitJarBirthCertificate(kMaxJars);
  std::string console = EndConsoleCapture();
  EXPECT_NE(console.find("jarRow too big"), std::string::npos) << console;
  EXPECT_NE(console.find("InitJarBirthCertificate()"), std::string::npos) << console;

  // Keeps the address, since the global pointer is about to be set to null and is the usual way to
  // reach the table.
  VtlBatJarBirthCertificateDefinations* table = ptrVtlBatJarBirthCertificateObjects;
  ptrVtlBatJarBirthCertificateObjects = nullptr;
  StartConsoleCapture();
  InitJarBirthCertificate(0);
  console = EndConsoleCapture();
  // Put back before the checks, so that whatever uses the store next finds the table again.
  ptrVtlBatJarBirthCertificateObjects = table;
  EXPECT_NE(console.find("ptrVtlBatJarBirthCertificateObjects = Null"), std::string::npos) << console;
  // No jar was created in this test, so slot 0 must still be all zero; a write that got through
  // despite the null pointer would show here.
  EXPECT_TRUE(AllZero(&table[0], sizeof table[0]));
}

TEST_F(JarObjectsTest, CreateBatteryStringMakesTheStringAndItsFirstJars) {
  struct Case {
    uint16_t jars;
    uint16_t presentCount;  // the string's count before the call
    bool refused;
    uint16_t jarsAfter;
  };
  // Asking for 0 jars falls back on the count already in the string, so a stored 3 yields jars 1
  // to 3. Asking for 41 is refused, yet the string itself has been made by then and stays without
  // jars; 40 is the largest number accepted.
  const Case cases[] = {{4, 0, false, 4}, {40, 0, false, 40}, {0, 3, false, 3}, {41, 0, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jars);
    TearDown();
    SetUp();
    // Sets only the count: the string says 3 but has no jars yet, so the jars found afterwards
    // come from the call under test.
    if (c.presentCount) StringRecord(CreateString(6)).usVtlBatStringJars = c.presentCount;
    uint16_t slot = CreateBatteryString(6, c.jars, 12);
    EXPECT_EQ(slot == kNoRow, c.refused);
    EXPECT_NE(FindKey(ptrVtlBatStringIndex, 6), kNoRow) << "the string stays";
    EXPECT_EQ(ActiveRows(ptrVtlBatBatteryIndex), c.jarsAfter);
    for (uint16_t jar = 1; jar <= c.jarsAfter; ++jar) EXPECT_NE(FindKey(ptrVtlBatBatteryIndex, 6, jar), kNoRow);
  }
}

// ---------------------------------------------------------------- the full string plant

// The active rows of an OID table in its walk order, checked strictly increasing.
int WalkInOrder(IndexColumn* table) {
  // The walk reports -1 when no step was out of order. Starting from 0 makes the check fail if the
  // walk never sets the variable.
  int disorder = 0;
  const int walked = WalkOidTable(table, &disorder);
  EXPECT_EQ(disorder, -1) << "first walk step out of order";
  return walked;
}

TEST_F(StringObjectsTest, EveryStringAndJarOfTheLargestPlantIsRegisteredAndWalksInOrder) {
  // These are the sensors of strings 1 to 6, so exactly six strings get the float and ripple
  // current rows counted below.
  for (uint16_t sensor = 131; sensor <= 136; ++sensor) AddEntity(sensor);
  {
    // Lives until the inner block closes, so the counts, searches and walks below run after the
    // bulk change has ended.
    BulkChange bracket;
    for (uint16_t string = 1; string <= kMaxStrings; ++string)
      ASSERT_NE(CreateBatteryString(string, kMaxJarsPerString, 2), kNoRow) << string;
  }
  // For 22 strings of 40 jars this comes to 22 * 3 + 6 * 2 + 880 * 3 = 2718 analog and 22 * 3 +
  // 880 * 1 = 946 discrete rows.
  const PropertyCounts expected{kMaxStrings * kStringCounts.analog + 6 * kStringFcsCounts.analog +
                                    kMaxJars * kJarCounts.analog,
                                kMaxStrings * kStringCounts.discrete + kMaxJars * kJarCounts.discrete};
  EXPECT_EQ(Counts(), expected);
  // Looks up each property by its OID in the full tables. The jar check is an ASSERT, because a
  // broken search would otherwise report thousands of failures.
  for (uint16_t string = 1; string <= kMaxStrings; ++string) {
    for (const PropertyRow& row : kStringProperties) EXPECT_TRUE(Registered(kStringPropertyObject, row, {string}));
    for (uint16_t jar = 1; jar <= kMaxJarsPerString; ++jar)
      for (const PropertyRow& row : kJarProperties)
        ASSERT_TRUE(Registered(kJarPropertyObject, row, {string, jar})) << string << "/" << jar << " " << row.column;
  }
  // The walk has to reach as many rows as are active, so a row that the count sees but the walk
  // order skips is noticed.
  EXPECT_EQ(WalkInOrder(ptrAnalogPropertyTable), expected.analog);
  EXPECT_EQ(WalkInOrder(ptrDiscretePropertyTable), expected.discrete);
}

}  // namespace
