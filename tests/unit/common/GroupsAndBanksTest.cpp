// Temperature groups, their measurements, the remote inputs that carry their
// sensors, and banks: what each creator and deleter leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "AlarmProperties.h"
#include "CommonMemory.h"
#include "EntityTable.h"
#include "IndexTable.h"
#include "PropertyRegistration.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "StoreFixture.h"
#include "TemperatureGroups.h"
#include "TimeFunctions.h"

namespace {

using GroupsAndBanksTest = StoreTest;

// Compares the whole record byte by byte, padding included, so it holds only if the complete
// record was filled and not just its fields.
template <typename Record>
bool FilledWith(const Record& record, uint8_t value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  return std::all_of(bytes, bytes + sizeof(Record), [value](uint8_t b) { return b == value; });
}

// Takes the module number and adds the entity base, so module 1 is entity 111. The row from Find
// is used as an array index at once, so the module and input must already exist.
VtlRaInputTableDefinations& Input(uint16_t module, uint16_t input) {
  return ptrVtlRaInputTableObjects[Find(ptrVtlRaInputIndex, {static_cast<uint16_t>(kRimEntityBase + module), input})];
}

// The scaling is kept as fractions: slope 5200 / 1000 = 5.2 and offset 23100 / 1000 = 23.1. The
// label is compared here too, although a changed label alone does not make the setup write again.
bool ConfiguredForTemperature(const VtlRaInputTableDefinations& in) {
  return in.usVtlRaInputMode == 2 && in.sVtlRaInputAnalogSlopeNumerator == 5200 &&
         in.sVtlRaInputAnalogSlopeDenominator == 1000 && in.sVtlRaInputAnalogOffsetNumerator == 23100 &&
         in.sVtlRaInputAnalogOffsetDenominator == 1000 && in.sVtlRaInputAnalogDecimalPlaces == 2 &&
         std::string(in.cVtlRaInputAnalogUnits) == "C" && std::string(in.cVtlRaInputText) == "Temperature";
}

// The digits of a group or temperature key are those of the property's OID without its row part:
// 1321314 belongs to 1.3.2.1.3.1.4, which the tests follow with the group number.
constexpr key_t kGroupKeys[] = {1321314, 1321315, 1321319, 13213113, 13213117};
constexpr key_t kTemperatureKeys[] = {1321416, 1321417, 1321418};
constexpr key_t kBankRuntime = 1114916;

// ------------------------------------------------------------------ groups

TEST_F(GroupsAndBanksTest, GroupNumbersOutsideOneToSixAreRefused) {
  // 0 and 7 lie just outside the range on either side, and 255 is the largest value the parameter
  // can hold.
  for (uint8_t group : {0, 7, 255}) {
    EXPECT_EQ(CreateQuorvelGroup(group, 1, 1), kNoRow) << int{group};
    EXPECT_EQ(DeleteGroup(group), kNoRow) << int{group};
  }
  EXPECT_EQ(RowsInUse(ptrVtlQuorvelGroupIndex), 0);
  // A refused group must not leave properties behind, so the number has to be checked before
  // registration.
  EXPECT_EQ(AllProperties().inUse, 0);
  for (uint8_t group = 1; group <= 6; ++group) EXPECT_NE(CreateQuorvelGroup(group, 0, 0), kNoRow) << int{group};
  EXPECT_EQ(RowsInUse(ptrVtlQuorvelGroupIndex), 6);
}

TEST_F(GroupsAndBanksTest, NewGroupGetsItsDefaultsAndFiveProperties) {
  // Taken before the group is created, as the lower bound for the discharge end time checked
  // further down.
  const uint32_t before = get_ms();
  const uint16_t row = CreateQuorvelGroup(3, 2, 4);
  ASSERT_NE(row, kNoRow);
  // Row and group number are different things: the index maps key 3 to the row that also selects
  // the record and its alarm properties.
  EXPECT_EQ(Find(ptrVtlQuorvelGroupIndex, {3}), row);
  const VtlQuorvelGroupDefinations& g = ptrVtlQuorvelGroupObjects[row];
  EXPECT_EQ(g.usInitialized, kVtlQuorvelGroupMarker);
  EXPECT_EQ(g.usPwrUpInitialized, kVtlQuorvelGroupMarker);
  EXPECT_EQ(g.ucVtlQuorvelGroupNumber, 3);
  EXPECT_EQ(g.ucVtlQuorvelGroupAmbientRimNumber, 2);
  EXPECT_EQ(g.ucVtlQuorvelGroupAmbientRimInput, 4);
  // Stored defaults.
  EXPECT_EQ(g.sVtlQuorvelGroupCriticalEventTemperature, 300);
  EXPECT_EQ(g.sVtlQuorvelGroupCriticalEventCurrent, 5000);
  EXPECT_EQ(g.uiVtlQuorvelGroupThermalRunawayTime, 72u);
  EXPECT_EQ(g.sVtlQuorvelGroupThermalRunawayTemperature, 200);
  EXPECT_EQ(g.sVtlQuorvelGroupThermalRunawayCurrent, 6000);
  EXPECT_EQ(g.uiVtlQuorvelGroupBatteryAgingTime, 48u);
  EXPECT_EQ(g.sVtlQuorvelGroupBatteryAgingTemperature, 200);
  EXPECT_EQ(g.sVtlQuorvelGroupBatteryAgingCurrent, 700);
  EXPECT_EQ(g.sVtlQuorvelGroupFloatBaselineCurrent, 50);
  EXPECT_EQ(g.ucVtlQuorvelGroupBreakerRomNumber, 0);
  EXPECT_EQ(g.ucVtlQuorvelGroupBreakerRomOutput, 1);
  EXPECT_EQ(g.ucVtlQuorvelGroupEnable, 1);
  EXPECT_EQ(g.ucVtlQuorvelGroupEnableBatterySensorDelta, 1);
  EXPECT_EQ(g.ucVtlQuorvelGroupPeriodicLoggingControl, 3);
  // Run-time defaults.
  EXPECT_EQ(g.sVtlQuorvelGroupAmbientTemperature, 32100);
  // 32100 marks a value without a reading, for the sensor status as well as for the temperature.
  EXPECT_EQ(g.usVtlQuorvelGroupAmbientSensorStatus, 32100);
  // The unsigned difference stays right when the millisecond counter wraps: before = 4294967290
  // and an end time of 4 give 10. An end time earlier than before becomes a huge number and fails.
  EXPECT_LT(g.uiVtlQuorvelGroupDischargeEndTime - before, 60000u);
  EXPECT_EQ(g.usVtlQuorvelGroupCriticalEventStatus, 1);
  EXPECT_EQ(g.usVtlQuorvelGroupThermalRunawayStatus, 1);
  EXPECT_EQ(g.usVtlQuorvelGroupBatteryAgingStatus, 1);
  EXPECT_EQ(g.usVtlQuorvelGroupRimComStatus, 3);
  EXPECT_EQ(g.usVtlQuorvelGroupStatus, 1);
  EXPECT_EQ(g.ucVtlQuorvelGroupHighTempStatus, 1);
  EXPECT_EQ(g.usVtlQuorvelGroupRimComAlarmStatus, 1);
  EXPECT_EQ(g.usVtlQuorvelGroupRomComAlarmStatus, 1);
  EXPECT_EQ(g.ucVtlQuorvelGroupLogNowControl, 1);
  EXPECT_EQ(g.usVtlQuorvelGroupUpdateRequired, 2);  // new ambient input, then the defaults

  for (key_t key : kGroupKeys) EXPECT_EQ(Registered(key).inUse, 1) << key;
  // Together with the check per key, the total shows that nothing was registered under another
  // key.
  EXPECT_EQ(AllProperties().inUse, 5);
  // These four columns are discrete properties and column 4 is analog, so they are looked up in
  // different tables. The last OID part is the group number, not the row.
  for (uint16_t column : {5, 9, 13, 17}) {
    EXPECT_EQ(OidStatus(ptrDiscretePropertyTable, Oid({1, 3, 2, 1, 3, 1, column, 3})), RowStatus::active) << column;
  }
  EXPECT_EQ(OidStatus(ptrAnalogPropertyTable, Oid({1, 3, 2, 1, 3, 1, 4, 3})), RowStatus::active);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ptrVtlQuorvelGroupAmbientTemperatureAP[row].strTrapText)),
            "Ambient Temperature");
  EXPECT_EQ(ptrVtlQuorvelGroupAmbientTemperatureAP[row].intLOLO, -500);
  EXPECT_EQ(ptrVtlQuorvelGroupAmbientTemperatureAP[row].intDeadband, 20);
}

TEST_F(GroupsAndBanksTest, AmbientSensorOutOfRangeGetsNoneAndConfiguresNoInput) {
  // Gives the store real inputs that a wrongly accepted sensor number could have changed.
  ASSERT_NE(CreateRem(111), kNoRow);
  const uint16_t row = CreateQuorvelGroup(1, 9, 7);
  ASSERT_NE(row, kNoRow);
  // Module 9 and input 7 are replaced by the pair 0 and 1, where module 0 means no sensor.
  EXPECT_EQ(ptrVtlQuorvelGroupObjects[row].ucVtlQuorvelGroupAmbientRimNumber, 0);
  EXPECT_EQ(ptrVtlQuorvelGroupObjects[row].ucVtlQuorvelGroupAmbientRimInput, 1);
  // Mode 1 is what a new input starts with; the temperature setup would have made it 2.
  for (uint16_t i = 1; i <= 6; ++i) EXPECT_EQ(Input(1, i).usVtlRaInputMode, 1) << i;
}

TEST_F(GroupsAndBanksTest, GroupCreatedAgainMovesItsAmbientSensor) {
  // Both modules must exist, because the setup of the old and of the new input is checked.
  ASSERT_NE(CreateRem(111), kNoRow);
  ASSERT_NE(CreateRem(112), kNoRow);
  const uint16_t row = CreateQuorvelGroup(2, 1, 3);
  ASSERT_NE(row, kNoRow);
  VtlQuorvelGroupDefinations& g = ptrVtlQuorvelGroupObjects[row];
  EXPECT_TRUE(ConfiguredForTemperature(Input(1, 3)));
  // The baseline is taken after the first creation, which raises the counter itself; from here on
  // only the move may count.
  const uint16_t updates = g.usVtlQuorvelGroupUpdateRequired;
  const int properties = AllProperties().inUse;

  EXPECT_EQ(CreateQuorvelGroup(2, 2, 5), row);
  EXPECT_EQ(g.ucVtlQuorvelGroupAmbientRimNumber, 2);
  EXPECT_EQ(g.ucVtlQuorvelGroupAmbientRimInput, 5);
  // Module and input both change, yet the move counts as one update.
  EXPECT_EQ(g.usVtlQuorvelGroupUpdateRequired, updates + 1);
  EXPECT_TRUE(ConfiguredForTemperature(Input(2, 5)));
  EXPECT_TRUE(ConfiguredForTemperature(Input(1, 3)));  // the old input keeps its configuration
  // The group keeps the properties it has: moving its sensor registers none.
  EXPECT_EQ(AllProperties().inUse, properties);

  // The same assignment again changes nothing.
  EXPECT_EQ(CreateQuorvelGroup(2, 2, 5), row);
  EXPECT_EQ(g.usVtlQuorvelGroupUpdateRequired, updates + 1);
}

TEST_F(GroupsAndBanksTest, RemoteInputSetUpForTemperatureOnlyWhenNeeded) {
  ASSERT_NE(CreateRem(114), kNoRow);
  const uint16_t inputRow = Find(ptrVtlRaInputIndex, {114, 2});
  VtlRaInputTableDefinations& in = ptrVtlRaInputTableObjects[inputRow];
  // The same input has two alarms that differ in the column, 9 for analog and 4 for digital; 114
  // and 2 name the module entity and the input.
  const OID analog = Oid({1, 1, 1, 5, 1, 2, 1, 1, 9, 114, 2});
  const OID digital = Oid({1, 1, 1, 5, 1, 2, 1, 1, 4, 114, 2});
  ASSERT_EQ(OidStatus(ptrDiscretePropertyTable, digital), RowStatus::active);
  // Both rows exist from the start, but one of them waits. A new input is digital, so its analog
  // alarm is in createAndWait.
  ASSERT_EQ(OidStatus(ptrAnalogPropertyTable, analog), RowStatus::createAndWait);

  SetupRimInputForTemperatureSensor(inputRow);
  EXPECT_TRUE(ConfiguredForTemperature(in));
  EXPECT_EQ(in.usVtlRaInputUpdateRequired, 1);
  // The input became analog: its analog alarm is the live one now.
  EXPECT_EQ(OidStatus(ptrAnalogPropertyTable, analog), RowStatus::active);
  EXPECT_EQ(OidStatus(ptrDiscretePropertyTable, digital), RowStatus::createAndWait);

  // Already configured: not written again.
  std::strcpy(in.cVtlRaInputText, "Cabinet 2");
  SetupRimInputForTemperatureSensor(inputRow);
  // The label is not among the settings compared, so a text chosen later survives and the update
  // counter stays at 1.
  EXPECT_EQ(in.usVtlRaInputUpdateRequired, 1);
  EXPECT_EQ(std::string(in.cVtlRaInputText), "Cabinet 2");

  // Any setting that differs makes it write the whole configuration.
  struct Change {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*apply)(VtlRaInputTableDefinations&);
  };
  const Change changes[] = {
      {"mode", [](VtlRaInputTableDefinations& i) { i.usVtlRaInputMode = 1; }},
      {"slope", [](VtlRaInputTableDefinations& i) { i.sVtlRaInputAnalogSlopeNumerator = 5000; }},
      {"offset", [](VtlRaInputTableDefinations& i) { i.sVtlRaInputAnalogOffsetDenominator = 100; }},
      {"decimals", [](VtlRaInputTableDefinations& i) { i.sVtlRaInputAnalogDecimalPlaces = 1; }},
      {"units", [](VtlRaInputTableDefinations& i) { std::strcpy(i.cVtlRaInputAnalogUnits, "F"); }},
  };
  // The previous pass leaves a full configuration, so a pass differs in the one setting it
  // changes. The first also starts with the label "Cabinet 2", which the rewrite turns back into
  // "Temperature".
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.apply(in);
    // Read after the change and before the setup, so the check below counts exactly one write for
    // this pass.
    const uint16_t updates = in.usVtlRaInputUpdateRequired;
    SetupRimInputForTemperatureSensor(inputRow);
    EXPECT_TRUE(ConfiguredForTemperature(in));
    EXPECT_EQ(in.usVtlRaInputUpdateRequired, updates + 1);
    EXPECT_EQ(OidStatus(ptrAnalogPropertyTable, analog), RowStatus::active);
  }
}

TEST_F(GroupsAndBanksTest, AmbientSensorNeedsAnExistingModuleAndInput) {
  // Module 3 does not exist; module 1 exists with its six inputs.
  ASSERT_NE(CreateRem(111), kNoRow);
  // Module 3 is within the accepted range, so the group is created and keeps the number even
  // though no such module exists. An out-of-range number such as 9 is replaced by 0 instead.
  const uint16_t absent = CreateQuorvelGroup(4, 3, 1);
  ASSERT_NE(absent, kNoRow);
  EXPECT_EQ(ptrVtlQuorvelGroupObjects[absent].ucVtlQuorvelGroupAmbientRimNumber, 3);
  for (uint16_t i = 1; i <= 6; ++i) EXPECT_FALSE(ConfiguredForTemperature(Input(1, i))) << i;
  // Both setup functions must accept kNoRow and simply return, since a lookup of an absent input
  // gives that value.
  SetupAmbientTemperatureSensor(kNoRow);
  SetupTemperatureSensor(kNoRow);
  EXPECT_NE(CreateQuorvelGroup(5, 1, 6), kNoRow);
  EXPECT_TRUE(ConfiguredForTemperature(Input(1, 6)));
}

// ------------------------------------------------------------ measurements

TEST_F(GroupsAndBanksTest, MeasurementNumbersAreCheckedBeforeAnythingIsAdded) {
  struct Case {
    uint8_t group, measurement;
    bool accepted;
  };
  // 6.5 takes both numbers at their upper limit; the refused pairs each have one number just
  // outside its range, so a missing check on either side shows up.
  const Case cases[] = {{1, 1, true}, {6, 5, true}, {1, 6, false}, {7, 1, false}, {0, 1, false}, {1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.group} << "." << int{c.measurement});
    EXPECT_EQ(CreateTemp(c.group, c.measurement, 0, 0) != kNoRow, c.accepted);
    // Deleting is tried for the refused pairs only, so that the two accepted measurements are
    // still there for the counts after the loop.
    if (!c.accepted) {
      EXPECT_EQ(DeleteTemp(c.group, c.measurement), kNoRow);
    }
  }
  EXPECT_EQ(RowsInUse(ptrVtlQuorvelTemperatureIndex), 2);
  // Two accepted measurements with three properties each make 6; a refused one that had registered
  // something would raise this.
  EXPECT_EQ(AllProperties().inUse, 6);
}

TEST_F(GroupsAndBanksTest, NewMeasurementHasNoReadingAndThreeProperties) {
  // Entity 115 is module 5, whose input 6 the measurement uses as its sensor.
  ASSERT_NE(CreateRem(115), kNoRow);
  const uint16_t row = CreateTemp(2, 4, 5, 6);
  ASSERT_NE(row, kNoRow);
  EXPECT_EQ(Find(ptrVtlQuorvelTemperatureIndex, {2, 4}), row);
  // A reference into the store, so the checks after the second creation see what that call wrote.
  const VtlQuorvelTemperatureDefinations& t = ptrVtlQuorvelTemperatureObjects[row];
  EXPECT_EQ(t.usInitialized, kVtlQuorvelTemperatureMarker);
  EXPECT_EQ(t.ucVtlQuorvelTemperatureGroupNumber, 2);
  EXPECT_EQ(t.ucVtlQuorvelTemperatureNumber, 4);
  EXPECT_EQ(std::string(t.cVtlQuorvelTemperatureName), "Group 2, Measurement 4");
  EXPECT_EQ(t.ucVtlQuorvelTemperatureRimNumber, 5);
  EXPECT_EQ(t.ucVtlQuorvelTemperatureRimInput, 6);
  // No reading yet: not 0, which would read as 0.0 degrees C (a LOLO alarm).
  EXPECT_EQ(t.sVtlQuorvelTemperature, 32100);
  EXPECT_EQ(t.sVtlQuorvelTemperatureDelta, 32100);
  EXPECT_EQ(t.usVtlQuorvelTemperatureSensorStatus, 1);
  EXPECT_EQ(t.usVtlQuorvelTemperatureUpdateRequired, 2);  // new sensor input, then the marker
  EXPECT_TRUE(ConfiguredForTemperature(Input(5, 6)));
  for (key_t key : kTemperatureKeys) EXPECT_EQ(Registered(key).inUse, 1) << key;
  EXPECT_EQ(AllProperties().inUse, 3 + 12 + 3 + 2);  // and the module's own
  // Columns 6 and 8 are analog and column 7 is discrete; the OID ends with both key parts, group 2
  // and measurement 4.
  for (uint16_t column : {6, 8}) {
    EXPECT_EQ(OidStatus(ptrAnalogPropertyTable, Oid({1, 3, 2, 1, 4, 1, column, 2, 4})), RowStatus::active);
  }
  EXPECT_EQ(OidStatus(ptrDiscretePropertyTable, Oid({1, 3, 2, 1, 4, 1, 7, 2, 4})), RowStatus::active);

  // Created again: the same row, no new properties, the reading untouched.
  ptrVtlQuorvelTemperatureObjects[row].sVtlQuorvelTemperature = 215;
  EXPECT_EQ(CreateTemp(2, 4, 5, 6), row);
  // Writing the defaults again would have put 32100 back over this reading.
  EXPECT_EQ(t.sVtlQuorvelTemperature, 215);
  EXPECT_EQ(t.usVtlQuorvelTemperatureUpdateRequired, 2);
  // The same total as the sum above: 3 + 12 + 3 + 2 = 20.
  EXPECT_EQ(AllProperties().inUse, 20);
}

TEST_F(GroupsAndBanksTest, MeasurementWithoutSensorInputGetsNone) {
  // Module 9 is out of range while input 2 is a valid number. The pair is replaced as a whole, so
  // the input becomes 1 as well.
  const uint16_t row = CreateTemp(1, 1, 9, 2);
  ASSERT_NE(row, kNoRow);
  EXPECT_EQ(ptrVtlQuorvelTemperatureObjects[row].ucVtlQuorvelTemperatureRimNumber, 0);
  EXPECT_EQ(ptrVtlQuorvelTemperatureObjects[row].ucVtlQuorvelTemperatureRimInput, 1);
}

TEST_F(GroupsAndBanksTest, DeleteTempFillsTheRecordAndRemovesItsProperties) {
  // The group is created first because deleting one of its measurements is also recorded in the
  // group's record.
  const uint16_t groupRow = CreateQuorvelGroup(1, 0, 0);
  const uint16_t row = CreateTemp(1, 2, 0, 0);
  ASSERT_NE(row, kNoRow);
  // Read after the measurement was created, so the difference checked below comes from the
  // deletion alone.
  const uint16_t groupUpdates = ptrVtlQuorvelGroupObjects[groupRow].usVtlQuorvelGroupUpdateRequired;

  EXPECT_EQ(DeleteTemp(1, 2), row);
  EXPECT_TRUE(FilledWith(ptrVtlQuorvelTemperatureObjects[row], 0xFF));
  for (key_t key : kTemperatureKeys) EXPECT_EQ(Registered(key).inUse, 0) << key;
  // The group's counter goes up by one, which is how the loss of a measurement shows in the group
  // itself.
  EXPECT_EQ(ptrVtlQuorvelGroupObjects[groupRow].usVtlQuorvelGroupUpdateRequired, groupUpdates + 1);
  EXPECT_EQ(Find(ptrVtlQuorvelTemperatureIndex, {1, 2}), kNoRow);
  EXPECT_EQ(DeleteTemp(1, 2), kNoRow);

  // The slot used again gets defaults over the 0xFF bytes.
  EXPECT_EQ(CreateTemp(1, 2, 0, 0), row);
  // Without fresh defaults the reading would still consist of the filled bytes.
  EXPECT_EQ(ptrVtlQuorvelTemperatureObjects[row].sVtlQuorvelTemperature, 32100);
  EXPECT_EQ(ptrVtlQuorvelTemperatureObjects[row].usInitialized, kVtlQuorvelTemperatureMarker);
  for (key_t key : kTemperatureKeys) EXPECT_EQ(Registered(key).inUse, 1) << key;
}

TEST_F(GroupsAndBanksTest, DeleteGroupDeletesItsMeasurements) {
  const uint16_t groupRow = CreateQuorvelGroup(4, 0, 0);
  // A second group with a measurement of its own shows whether the deletion reaches too far.
  const uint16_t other = CreateQuorvelGroup(5, 0, 0);
  uint16_t temperatureRows[5];
  // The rows are remembered here because the index can no longer find them once the group is gone.
  for (uint8_t m = 1; m <= 5; ++m) temperatureRows[m - 1] = CreateTemp(4, m, 0, 0);
  ASSERT_NE(CreateTemp(5, 1, 0, 0), kNoRow);
  // Two groups with five properties and six measurements with three: 10 + 18 = 28.
  EXPECT_EQ(AllProperties().inUse, 2 * 5 + 6 * 3);

  EXPECT_EQ(DeleteGroup(4), groupRow);
  EXPECT_EQ(Find(ptrVtlQuorvelGroupIndex, {4}), kNoRow);
  // For the group the two markers are checked, not the whole record; both must lose their value so
  // that a later creation starts from defaults.
  EXPECT_EQ(ptrVtlQuorvelGroupObjects[groupRow].usInitialized, 0xFFFF);
  EXPECT_EQ(ptrVtlQuorvelGroupObjects[groupRow].usPwrUpInitialized, 0xFFFF);
  for (uint16_t row : temperatureRows) EXPECT_TRUE(FilledWith(ptrVtlQuorvelTemperatureObjects[row], 0xFF)) << row;
  EXPECT_EQ(RowsInUse(ptrVtlQuorvelTemperatureIndex), 1);
  // Of the 28 properties, 5 go with the group and 5 * 3 = 15 with its measurements, which leaves
  // 8.
  EXPECT_EQ(AllProperties().inUse, 5 + 3);  // group 5 and its measurement stay
  EXPECT_EQ(ptrVtlQuorvelGroupObjects[other].usInitialized, kVtlQuorvelGroupMarker);
  EXPECT_EQ(DeleteGroup(4), kNoRow);

  // Created again in the same store: defaults and properties come back.
  EXPECT_EQ(CreateQuorvelGroup(4, 0, 0), groupRow);
  EXPECT_EQ(ptrVtlQuorvelGroupObjects[groupRow].usInitialized, kVtlQuorvelGroupMarker);
  EXPECT_EQ(ptrVtlQuorvelGroupObjects[groupRow].sVtlQuorvelGroupAmbientTemperature, 32100);
  // The measurements do not return with the group: two groups with five properties and the one
  // remaining measurement give 13.
  EXPECT_EQ(AllProperties().inUse, 2 * 5 + 3);
}

// -------------------------------------------------------------------- banks

TEST_F(GroupsAndBanksTest, NewBankGetsItsDefaultsAndOneProperty) {
  // Bank 0 is refused, and the next check shows that nothing was registered for it.
  EXPECT_EQ(CreateBank(0), kNoRow);
  EXPECT_EQ(AllProperties().inUse, 0);
  const uint16_t row = CreateBank(7);
  ASSERT_NE(row, kNoRow);
  EXPECT_EQ(Find(ptrVtlBatBankIndex, {7}), row);
  const VtlBatBankDefinations& b = ptrVtlBatBankObjects[row];
  EXPECT_EQ(b.usVtlBatBankInitialized, kVtlBatBankMarker);
  EXPECT_EQ(b.ucVtlBatBankQualityFactor, 100);
  EXPECT_EQ(b.usVtlBatBankEstimatedLoad, 50);
  // 0 means that no discharge has started; the restart test below relies on the same value.
  EXPECT_EQ(b.uiVtlBatBankDischargeStartTime, 0u);
  EXPECT_EQ(b.iVtlBatBankVoltageSlope, 0);
  // The time comes from a running clock, so the test can ask for no more than a value other than
  // 0.
  EXPECT_NE(b.uiVtlBatBankPreviousVoltageTime, 0u);
  EXPECT_EQ(b.usVtlBatBankUpdateRequired, 1);
  EXPECT_EQ(Registered(kBankRuntime).inUse, 1);
  EXPECT_EQ(OidStatus(ptrAnalogPropertyTable, Oid({1, 1, 1, 4, 19, 1, 11, 7})), RowStatus::active);
  EXPECT_EQ(ptrVtlBatBankRemainingRuntimeAP[row].intLO, 120);
  EXPECT_EQ(ptrVtlBatBankRemainingRuntimeAP[row].intLOLO, 30);

  // Created again: the same row and property, the counter untouched.
  EXPECT_EQ(CreateBank(7), row);
  EXPECT_EQ(b.usVtlBatBankUpdateRequired, 1);
  EXPECT_EQ(AllProperties().inUse, 1);
  // Bank 7 is in this range and already exists, so the loop adds 15 banks and the runtime property
  // count ends at 16, not 17.
  for (uint16_t bank = 1; bank <= 16; ++bank) EXPECT_NE(CreateBank(bank), kNoRow) << bank;
  EXPECT_EQ(Registered(kBankRuntime).inUse, 16);
  EXPECT_EQ(CreateBank(17), kNoRow);  // the table is full
}

// A start time later than the current second count cannot belong to the present run, so creating
// the bank again clears it.
TEST_F(GroupsAndBanksTest, BankDischargeStartFromBeforeARestartIsCleared) {
  const uint16_t row = CreateBank(2);
  ASSERT_NE(row, kNoRow);
  VtlBatBankDefinations& b = ptrVtlBatBankObjects[row];
  const uint32_t now = get_sec();
  struct Case {
    uint32_t start, expected;
  };
  // The first start lies an hour ahead and must become 0; ten seconds ago must be kept. The
  // condition avoids an unsigned wrap: with now = 4, now - 10 would be 4294967290 and look like a
  // time ahead.
  const Case cases[] = {{now + 3600, 0}, {now > 10 ? now - 10 : 0, now > 10 ? now - 10 : 0}, {0, 0}};
  for (const Case& c : cases) {
    b.uiVtlBatBankDischargeStartTime = c.start;
    // The bank already exists, so this call writes no defaults; a start time that changes here was
    // changed by the check for a restart.
    EXPECT_EQ(CreateBank(2), row);
    EXPECT_EQ(b.uiVtlBatBankDischargeStartTime, c.expected) << c.start;
  }
}

}  // namespace
