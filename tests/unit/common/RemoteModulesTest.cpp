// Creation and deletion of remote modules: the rows, records and alarm
// properties each kind leaves behind, and what deletion takes away again.
#include "RemoteModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "AlarmProperties.h"
#include "CommonMemory.h"
#include "EntityTable.h"
#include "IndexTable.h"
#include "PropertyRegistration.h"
#include "SharedSegments.h"
#include "StoreFixture.h"
#include "StringObjects.h"

namespace {

using RemoteModulesTest = StoreTest;

// ------------------------------------------------------------------ helpers

int OidRows(IndexColumn* table, const OID& oid) {
  // Every occupied row is counted instead of stopping at the first match, so a test can tell one
  // registration from a duplicate that a plain lookup would hide.
  int n = 0;
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const IndexRow* row = IndexRowAt(table, r);
    // The length check has to come before the comparison below, which reads usOIDLength values
    // from both sides. Without it, a row whose OID merely begins with the wanted one would be
    // counted too.
    if (IndexRowIsFree(row->eRowStatus) || row->oidIndex.usOIDLength != oid.usOIDLength) continue;
    n += std::equal(oid.usOIDValue, oid.usOIDValue + oid.usOIDLength, row->oidIndex.usOIDValue) ? 1 : 0;
  }
  return n;
}

// Every active row has a place in the logical order, the places run 0 to n-1
// without a gap, and a walk visits every active row once.
void ExpectNoGap(IndexColumn* table, const char* name) {
  SCOPED_TRACE(name);
  std::vector<uint16_t> positions;
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const IndexRow* row = IndexRowAt(table, r);
    // Rows in createAndWait, such as a switched-off alarm property, are in use but claim no place
    // in the order, so they are left out here and must not turn up in the walk either.
    if (row->eRowStatus == RowStatus::active) positions.push_back(row->usLogicalPosition);
  }
  std::sort(positions.begin(), positions.end());
  // After sorting, place i must stand at index i. Both faults fail this way: 0, 1, 3 (a gap) and
  // 0, 1, 1 (a duplicate) each differ at index 2. The ASSERT leaves only this helper, and the
  // calling test goes on.
  for (size_t i = 0; i < positions.size(); ++i) ASSERT_EQ(positions[i], i);
  size_t walked = 0;
  // The walk follows logical order but hands back physical row numbers. It starts from -1, before
  // the first row, and ends at kNoRow.
  for (uint16_t r = NextLogicalRow(table, -1); r != kNoRow; r = NextLogicalRow(table, static_cast<int16_t>(r))) {
    ++walked;
    // This bound also ends the walk if the order loops back on itself, because the count passes
    // the number of active rows after one extra step.
    ASSERT_LE(walked, positions.size());
  }
  EXPECT_EQ(walked, positions.size());
}

// strnlen keeps the read inside the field even when the text fills it without a terminator. The
// TEXT macro takes the size with sizeof, so it must be given the array member itself; for a
// pointer it would yield the size of the pointer.
std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
#define TEXT(field) Text(field, sizeof(field))

// Array keys of the properties, by owner.
constexpr key_t kUnitTemperature = 111513, kUnitHumidity = 111514, kUnitAcVoltage = 1234;
// Counts under one key add up over all owners of the property: one input module gives six under
// kInputDigital, and further input modules would add to the same figure.
constexpr key_t kInputDigital = 111524, kInputAnalog = 111529;
constexpr key_t kUgmDifferential = 111541, kUgmCommonMode = 111542, kUgmReference = 111543, kUgmTrouble = 111547;
constexpr key_t kFcsStatus = 111551, kDeviceComStatus = 1516117;
constexpr key_t kEntityComStatus = 1211111, kEntityComposite = 1211113;
constexpr key_t kStringFloatCurrent = 111317, kStringRippleCurrent = 11131613, kStringDischargeCurrent = 1113111;
constexpr key_t kVStringCurrent = 1114617, kVStringRippleCurrent = 11146113;

// ------------------------------------------------------------------- create

struct KindCase {
  // The last digit of the identifier reappears as the number in the default name, so 127 gives
  // "ROM 7" and 134 gives "FCS 4".
  uint16_t id;
  const char* description;
  const char* model;
  const char* name;
  const char* alias;
  // Prefix of the trap texts of the two entity status alarms, as in "RIM Communications" and "RIM
  // Composite Alarm".
  const char* deviceText;
  // Registered properties per array key after one creation.
  std::vector<std::pair<key_t, PropertyCount>> properties;
  // Totals over the whole property tables, which must agree with the list above. For 111,
  // temperature, humidity and AC voltage make 3 active analog rows, the inputs add 6 disabled
  // ones, and 6 digital inputs plus 2 entity statuses make 8 discrete rows.
  int analogActive, analogDisabled, discreteActive;
};

// An entry of {0, 0} is a check in its own right: it demands that the kind does not register that
// property, as with the AC voltage of the output monitor. When a creator gains or loses a
// property, both the list and the totals of its kind need changing.
const KindCase kKinds[] = {
    {111, "Remote Input Monitor", "VTL-RIM-1", "RIM 1", "Default Name, Port A - Addr 1", "RIM",
     {{kUnitTemperature, {1, 0}}, {kUnitHumidity, {1, 0}}, {kUnitAcVoltage, {1, 0}}, {kInputDigital, {6, 0}},
      {kInputAnalog, {0, 6}}, {kEntityComStatus, {1, 0}}, {kEntityComposite, {1, 0}}},
     3, 6, 8},
    {127, "Remote Output Monitor", "VTL-ROM-1", "ROM 7", "Default Name, Port B - Addr 3", "ROM",
     {{kUnitTemperature, {1, 0}}, {kUnitHumidity, {1, 0}}, {kUnitAcVoltage, {0, 0}}, {kEntityComStatus, {1, 0}},
      {kEntityComposite, {1, 0}}},
     2, 0, 2},
    {134, "Float Current Sensor", "VTL-FCS-1", "FCS 4", "Default FCS Name", "FCS",
     {{kUnitTemperature, {1, 0}}, {kUnitHumidity, {0, 0}}, {kFcsStatus, {1, 0}}, {kEntityComStatus, {1, 0}},
      {kEntityComposite, {1, 0}}},
     1, 0, 3},
    {145, "Unintentional Ground Monitor", "VTL-UGM-1", "UGM 5", "UGM, Port B - Addr 2", "UGM",
     {{kUnitTemperature, {1, 0}}, {kUnitHumidity, {1, 0}}, {kUnitAcVoltage, {1, 0}}, {kUgmDifferential, {1, 0}},
      {kUgmCommonMode, {1, 0}}, {kUgmReference, {1, 0}}, {kUgmTrouble, {1, 0}}, {kEntityComStatus, {1, 0}},
      {kEntityComposite, {1, 0}}},
     6, 0, 3},
    {153, "ModBus Interface", "VTL-MBI-1", "MBI 3", "Default MBI Name", "MBI",
     {{kUnitTemperature, {1, 0}}, {kUnitHumidity, {0, 0}}, {kDeviceComStatus, {8, 0}}, {kEntityComStatus, {1, 0}},
      {kEntityComposite, {1, 0}}},
     1, 0, 10},
};

TEST_F(RemoteModulesTest, CreateLeavesRowsRecordsAndPropertiesOfEachKind) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.id);
    // A fresh store for each kind.
    DetachAllSharedMemory(1);
    // The exact row counts at the end of the pass hold only for an empty store, which the zero
    // total below confirms. Rows left from the previous kind would be added to them.
    CreateAllSharedMemory();
    const PropertyCount before = AllProperties();
    EXPECT_EQ(before.total(), 0);

    // CreateRem returns the row in the unit index, not in the entity index. The two can differ, so
    // unit records are read with unitRow, and entity and status records with entityRow.
    const uint16_t unitRow = CreateRem(c.id);
    ASSERT_NE(unitRow, kNoRow);
    EXPECT_EQ(Find(ptrVtlRaUnitIndex, {c.id}), unitRow);
    const uint16_t entityRow = Find(ptrEntPhysicalTableIndex, {c.id});
    ASSERT_NE(entityRow, kNoRow);
    // The containment key names the container first, here entity 1, and the contained module
    // second.
    EXPECT_NE(Find(ptrEntPhysicalContainsTableIndex, {1, c.id}), kNoRow);

    const EntityPhyDefinations& e = ptrEntityPhyObjects[entityRow];
    EXPECT_EQ(e.usEntityPhysicalInitialized, kEntityPhysicalMarker);
    EXPECT_EQ(e.usEntPhysicalIndex, c.id);
    EXPECT_EQ(TEXT(e.entPhysicalDescr), c.description);
    EXPECT_EQ(TEXT(e.entPhysicalModelName), c.model);
    EXPECT_EQ(TEXT(e.entPhysicalName), c.name);
    EXPECT_EQ(TEXT(e.entPhysicalAlias), c.alias);
    EXPECT_EQ(TEXT(e.entPhysicalMfgName), "Vantrel");
    // These three fields hold a single blank, not an empty string.
    EXPECT_EQ(TEXT(e.entPhysicalSoftwareRev), " ");
    EXPECT_EQ(TEXT(e.entPhysicalAssetID), " ");
    EXPECT_EQ(TEXT(e.entPhysicalSerialNumber), " ");
    EXPECT_EQ(e.entPhysicalClass, 9);
    EXPECT_EQ(e.entPhysicalContainedIn, 1);
    EXPECT_EQ(e.entPhysicalParentRelPos, 2);
    EXPECT_EQ(e.entPhysicalIsFRU, 1);
    EXPECT_EQ(e.usEntPhysicalUpdateRequired, 1);

    const VtlRaUnitTableDefinations& u = ptrVtlRaUnitTableObjects[unitRow];
    EXPECT_EQ(u.usVtlRaUnitInitialized, kVtlRaUnitMarker);
    EXPECT_EQ(u.usVtlRaUnitControl, 1);
    EXPECT_EQ(u.usVtlRaUnitStatus, 1);
    // The unit's measured values all start at 32100, the same figure a string's currents return to
    // when their sensor is deleted.
    EXPECT_EQ(u.sVtlRaUnitTemperature, 32100);
    EXPECT_EQ(u.usVtlRaUnitHumidity, 32100);
    EXPECT_EQ(u.usVtlRaUnitAcVoltage, 32100);
    EXPECT_EQ(u.usVtlRaUnitBusVoltage, 32100);
    EXPECT_EQ(u.ucVtlRaUnitDeviceDiscoveryType, 1);

    // Status records and both status alarm arrays have no index of their own here; they share the
    // row number of the entity.
    const VtlEntityStatusTableDefinations& status = ptrVtlEntityStatusTableObjects[entityRow];
    EXPECT_EQ(status.usVtlEntityStatusInitialized, kVtlEntityStatusMarker);
    EXPECT_EQ(status.vtlEntityComStatus, 1);
    EXPECT_EQ(Text(ptrVtlEntityComStatusDP[entityRow].strTrapText, 35), std::string(c.deviceText) + " Communications");
    EXPECT_EQ(ptrVtlEntityComStatusDP[entityRow].charDiscreteValues, 3);
    EXPECT_EQ(Text(ptrVtlEntityCompositeStatusDP[entityRow].strTrapText, 35),
              std::string(c.deviceText) + " Composite Alarm");
    // The last number of each OID is the module identifier, so every module has its own row for
    // the same property.
    EXPECT_EQ(OidStatus(ptrDiscretePropertyTable, Oid({1, 2, 1, 1, 1, 1, 1, c.id})), RowStatus::active);
    EXPECT_EQ(OidStatus(ptrDiscretePropertyTable, Oid({1, 2, 1, 1, 1, 1, 3, c.id})), RowStatus::active);
    EXPECT_EQ(OidStatus(ptrAnalogPropertyTable, Oid({1, 1, 1, 5, 1, 1, 1, 1, 3, c.id})), RowStatus::active);

    for (const auto& [key, expected] : c.properties) {
      SCOPED_TRACE(key);
      EXPECT_EQ(Registered(key).active, expected.active);
      EXPECT_EQ(Registered(key).disabled, expected.disabled);
    }
    const PropertyCount after = AllProperties();
    // The list above cannot notice a property registered under a key it does not name. Counting
    // the rows of both tables does: for 111 it expects 3 + 6 = 9 analog and 8 discrete rows.
    EXPECT_EQ(RowsInUse(ptrAnalogPropertyTable), c.analogActive + c.analogDisabled);
    EXPECT_EQ(RowsInUse(ptrDiscretePropertyTable), c.discreteActive);
    EXPECT_EQ(after.disabled, c.analogDisabled);
  }
}

// All five kinds are created one after another in the same store, so the closing walk meets
// indexes that several creators have added to in turn.
TEST_F(RemoteModulesTest, KindRecordsGetTheirDefaults) {
  const uint16_t rim = CreateRem(116);
  ASSERT_NE(rim, kNoRow);
  for (uint16_t i = 1; i <= 6; ++i) {
    // Inputs are keyed by module and input number, counted from 1. The row found serves both the
    // input record and its digital alarm entry.
    const uint16_t row = Find(ptrVtlRaInputIndex, {116, i});
    ASSERT_NE(row, kNoRow);
    const VtlRaInputTableDefinations& in = ptrVtlRaInputTableObjects[row];
    const std::string n = std::to_string(i);
    // The trailing blank is part of the stored default, and the trap text checked further down
    // carries it as well.
    EXPECT_EQ(TEXT(in.cVtlRaInputText), "RIM 6, Input " + n + " text ");
    EXPECT_EQ(TEXT(in.cVtlRaInputLowText), "RIM 6, Input " + n + ", low text");
    EXPECT_EQ(TEXT(in.cVtlRaInputHighText), "RIM 6, Input " + n + ", high text");
    EXPECT_EQ(in.usVtlRaInputMode, 1);
    EXPECT_EQ(in.sVtlRaInputDigitalThreshold, 100);
    EXPECT_EQ(in.sVtlRaInputAnalogSlopeNumerator, 1);
    EXPECT_EQ(in.sVtlRaInputAnalogSlopeDenominator, 1);
    EXPECT_EQ(in.sVtlRaInputAnalogOffsetNumerator, 0);
    EXPECT_EQ(in.sVtlRaInputAnalogOffsetDenominator, 1);
    EXPECT_EQ(in.sVtlRaInputAnalogDecimalPlaces, 2);
    EXPECT_EQ(TEXT(in.cVtlRaInputAnalogUnits), "VDC");
    EXPECT_EQ(in.usVtlRaInputDigitalState, 32100);
    EXPECT_EQ(in.vtlRaInputAnalogRawValue, 32100);
    EXPECT_EQ(in.vtlRaInputAnalogValue, 32100);
    // The digital state's values name the input's own texts.
    const DiscreteProperties& dp = ptrVtlRaInputDigitalStateDP[row];
    EXPECT_EQ(Text(dp.strTrapText, 35), "RIM 6, Input " + n + " text ");
    EXPECT_EQ(dp.dvValues[0].eTrapTextKey, refKey::refRemInput);
    // Pointers are compared here, not characters. The alarm value refers to the text inside the
    // input's record by key and offset, so a text edited later is the one the alarm shows, without
    // registering it again.
    EXPECT_EQ(GetSharedMemoryPointer(dp.dvValues[0].iTrapTextOffset, refKey::refRemInput), in.cVtlRaInputLowText);
    EXPECT_EQ(GetSharedMemoryPointer(dp.dvValues[1].iTrapTextOffset, refKey::refRemInput), in.cVtlRaInputHighText);
    EXPECT_EQ(OidStatus(ptrDiscretePropertyTable, Oid({1, 1, 1, 5, 1, 2, 1, 1, 4, 116, i})), RowStatus::active);
    // Both alarms of an input are registered from the start, but with the default mode 1 only the
    // digital one is active. This is where the six disabled analog rows of an input module come
    // from.
    EXPECT_EQ(OidStatus(ptrAnalogPropertyTable, Oid({1, 1, 1, 5, 1, 2, 1, 1, 9, 116, i})), RowStatus::createAndWait);
  }

  ASSERT_NE(CreateRem(122), kNoRow);
  for (uint16_t o = 1; o <= 4; ++o) {
    const VtlRaOutputTableDefinations& out = ptrVtlRaOutputTableObjects[Find(ptrVtlRaOutputIndex, {122, o})];
    const std::string n = std::to_string(o);
    EXPECT_EQ(TEXT(out.cVtlRaOutputText), "ROM 2, Output " + n + " text");
    EXPECT_EQ(TEXT(out.cVtlRaOutputState1Text), "ROM 2, Output " + n + ", State 1 text");
    EXPECT_EQ(TEXT(out.cVtlRaOutputState2Text), "ROM 2, Output " + n + ", State 2 text");
    EXPECT_EQ(out.usVtlRaOutputType, 1);
    EXPECT_EQ(out.uiVtlRaOutputMode, 0u);
    EXPECT_EQ(out.usVtlRaOutputRequestedState, 1);
  }

  ASSERT_NE(CreateRem(143), kNoRow);
  const VtlRaUgmTableDefinations& ugm = ptrVtlRaUgmTableObjects[Find(ptrVtlRaUgmIndex, {143})];
  // The braced list compiles only while all six fields have the same type, because its element
  // type is deduced from them.
  for (int16_t v : {ugm.sVtlRaUgmNegativeBatteryVoltage, ugm.sVtlRaUgmPositiveBatteryVoltage, ugm.sVtlRaUgmV3Voltage,
                    ugm.sVtlRaUgmDifferentialVoltage, ugm.sVtlRaUgmCommonModeVoltage, ugm.sVtlRaUgmReferenceError}) {
    EXPECT_EQ(v, 32100);
  }
  EXPECT_EQ(ugm.usVtlRaUgmTroubleAlarm, 1);

  ASSERT_NE(CreateRem(132), kNoRow);
  const VtlRaFcsTableDefinations& fcs = ptrVtlRaFcsTableObjects[Find(ptrVtlRaFcsIndex, {132})];
  EXPECT_EQ(fcs.usVtlRaFcsInitialized, kVtlRaFcsMarker);
  EXPECT_EQ(fcs.usVtlRaFcsSamples, 10);
  EXPECT_EQ(fcs.ucVtlRaFcsFloatCurrentPolarity, 1);
  EXPECT_EQ(fcs.ucVtlRaFcsDischargeCurrentPolarity, 1);
  EXPECT_EQ(fcs.usVtlRaFcsFloatSensorStatus, 1);

  ASSERT_NE(CreateRem(151), kNoRow);
  for (uint16_t d = 1; d <= 8; ++d) {
    const uint16_t row = Find(ptrVtlRaDeviceIndex, {151, d});
    ASSERT_NE(row, kNoRow);
    const VtlRaDeviceTableDefinations& dev = ptrVtlRaDeviceTableObjects[row];
    EXPECT_EQ(dev.usVtlRaDeviceInitialized, kVtlRaDeviceMarker);
    EXPECT_EQ(dev.ucVtlRaMbiDeviceNumber, d);
    // A device's communication status starts at 2, whereas the module's own entity status starts
    // at 1.
    EXPECT_EQ(dev.usVtlRaMbiDeviceComStatus, 2);
    EXPECT_EQ(dev.ucVtlRaMbiDeviceState, 1);
    EXPECT_EQ(dev.ucVtlRaMbiDeviceDiscoveryState, 1);
    EXPECT_EQ(TEXT(dev.cVtlRaDeviceName), "Default Device Name");
    EXPECT_EQ(dev.usVtlRaDeviceUpdateRequired, 1);
    EXPECT_EQ(OidStatus(ptrDiscretePropertyTable, Oid({1, 1, 1, 5, 1, 6, 1, 1, 7, 151, d})), RowStatus::active);
  }
  // Every table the creators sorted walks without a gap.
  for (auto [table, name] : {std::pair{ptrEntPhysicalTableIndex, "entities"}, {ptrVtlRaUnitIndex, "units"},
                             {ptrAnalogPropertyTable, "analog"}, {ptrDiscretePropertyTable, "discrete"}}) {
    // A failed ASSERT inside the helper ends only that call, so the remaining tables are still
    // walked.
    ExpectNoGap(table, name);
  }
}

TEST_F(RemoteModulesTest, AliasesFollowPortAndAddress) {
  struct Case {
    uint16_t id;
    const char* alias;
  };
  // Input and output monitors have four addresses on each port: last digits 1 to 4 are port A and
  // 5 to 8 are port B, so 128 is address 8 - 4 = 4 on B. Ground monitors have three on each port,
  // so 144 is already address 1 on B. The other two kinds get a fixed text on first creation.
  const Case cases[] = {
      {111, "Default Name, Port A - Addr 1"}, {114, "Default Name, Port A - Addr 4"},
      {115, "Default Name, Port B - Addr 1"}, {118, "Default Name, Port B - Addr 4"},
      {121, "Default Name, Port A - Addr 1"}, {128, "Default Name, Port B - Addr 4"},
      {141, "UGM, Port A - Addr 1"},          {143, "UGM, Port A - Addr 3"},
      {144, "UGM, Port B - Addr 1"},          {146, "UGM, Port B - Addr 3"},
      {136, "Default FCS Name"},              {154, "Default MBI Name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_NE(CreateRem(c.id), kNoRow);
    EXPECT_EQ(TEXT(ptrEntityPhyObjects[Find(ptrEntPhysicalTableIndex, {c.id})].entPhysicalAlias), c.alias);
  }
}

TEST_F(RemoteModulesTest, IdentifiersOutsideEveryRangeAreRefusedAndIgnored) {
  // One valid module is present first, so a refused creation or a stray deletion would have rows
  // and properties to disturb.
  ASSERT_NE(CreateRem(111), kNoRow);
  const PropertyCount properties = AllProperties();
  const int entities = RowsInUse(ptrEntPhysicalTableIndex);
  const int units = RowsInUse(ptrVtlRaUnitIndex);
  // Most of these sit directly beside a valid range: 110 and 119 around 111 to 118, 120 and 129
  // around 121 to 128, 130 and 137 around 131 to 136, 140 and 147 around 141 to 146, 150 and 155
  // around 151 to 154. The ends of the 16-bit range are tried as well.
  for (uint16_t id : {0, 1, 110, 119, 120, 129, 130, 137, 140, 147, 150, 155, 200, 65535}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(CreateRem(id), kNoRow);
    DeleteRem(id);
    EXPECT_EQ(RowsInUse(ptrEntPhysicalTableIndex), entities);
    EXPECT_EQ(RowsInUse(ptrVtlRaUnitIndex), units);
    EXPECT_EQ(AllProperties().total(), properties.total());
  }
  // The creators called directly refuse identifiers of another kind too.
  EXPECT_EQ(CreateRIM(121, 6, ""), kNoRow);
  // Of the five direct calls, 121, 111 and 151 are valid identifiers of another kind, while 137
  // and 155 lie just past the end of the creator's own range.
  EXPECT_EQ(CreateROM(111, 4, ""), kNoRow);
  EXPECT_EQ(CreateFCS(137, ""), kNoRow);
  EXPECT_EQ(CreateUGM(151, ""), kNoRow);
  EXPECT_EQ(CreateMBI(155, ""), kNoRow);
  EXPECT_EQ(RowsInUse(ptrEntPhysicalTableIndex), entities);
}

TEST_F(RemoteModulesTest, FloatCurrentSensorsBelongToStringsOneToSix) {
  // The sensor of string n is entity 130 + n, so string 2 gives 132. The result 0 means no sensor.
  // Strings 11, 21 and 22 show that the last digit alone does not decide.
  const std::pair<unsigned, uint16_t> cases[] = {{0, 0}, {1, 131}, {2, 132}, {6, 136}, {7, 0}, {11, 0}, {21, 0}, {22, 0}};
  for (auto [string, entity] : cases) EXPECT_EQ(FcsEntityOfString(string), entity) << string;
}

TEST_F(RemoteModulesTest, ContainmentListsModulesButNotTheController) {
  // Entity 1 is the container itself. It goes through the same entity creation as a module but
  // must not be listed as contained in itself.
  ASSERT_NE(CreateEntity(1, "Voltaris"), kNoRow);
  EXPECT_EQ(Find(ptrEntPhysicalContainsTableIndex, {1, 1}), kNoRow);
  EXPECT_EQ(RowsInUse(ptrEntPhysicalContainsTableIndex), 0);
  ASSERT_NE(CreateRem(111), kNoRow);
  ASSERT_NE(CreateRem(141), kNoRow);
  EXPECT_NE(Find(ptrEntPhysicalContainsTableIndex, {1, 111}), kNoRow);
  EXPECT_NE(Find(ptrEntPhysicalContainsTableIndex, {1, 141}), kNoRow);
  EXPECT_EQ(RowsInUse(ptrEntPhysicalContainsTableIndex), 2);
  DeleteRem(111);
  EXPECT_EQ(Find(ptrEntPhysicalContainsTableIndex, {1, 111}), kNoRow);
  EXPECT_EQ(RowsInUse(ptrEntPhysicalContainsTableIndex), 1);
  // With one entry left, no gap means that module 141 now has place 0, so deletion has to close up
  // the order and not just free the row.
  ExpectNoGap(ptrEntPhysicalContainsTableIndex, "containment");
}

// ------------------------------------------------------------- re-creation

TEST_F(RemoteModulesTest, InputModuleCreatedAgainKeepsItsInputsAndRegistersEachPropertyOnce) {
  ASSERT_NE(CreateRem(112), kNoRow);
  const uint16_t row2 = Find(ptrVtlRaInputIndex, {112, 2});
  // This reference is used again after the second creation. The checks through it work only
  // because the input keeps its physical row.
  VtlRaInputTableDefinations& in2 = ptrVtlRaInputTableObjects[row2];
  std::strcpy(in2.cVtlRaInputText, "Battery room door");
  // The mode is written straight into the record without ApplyRimInputMode, so the alarms still
  // match the digital mode until the second creation brings them into line.
  in2.usVtlRaInputMode = static_cast<uint16_t>(InputMode::analog);
  const PropertyCount before = AllProperties();

  ASSERT_NE(CreateRem(112), kNoRow);
  EXPECT_EQ(TEXT(in2.cVtlRaInputText), "Battery room door");
  EXPECT_EQ(in2.usVtlRaInputMode, 2);
  // No second row for an OID whose property had been disabled.
  EXPECT_EQ(AllProperties().total(), before.total());
  for (uint16_t i = 1; i <= 6; ++i) {
    EXPECT_EQ(OidRows(ptrAnalogPropertyTable, Oid({1, 1, 1, 5, 1, 2, 1, 1, 9, 112, i})), 1) << i;
    EXPECT_EQ(OidRows(ptrDiscretePropertyTable, Oid({1, 1, 1, 5, 1, 2, 1, 1, 4, 112, i})), 1) << i;
  }
  // Input 2 is analog now: its analog alarm is live and its digital one off.
  EXPECT_EQ(OidStatus(ptrAnalogPropertyTable, Oid({1, 1, 1, 5, 1, 2, 1, 1, 9, 112, 2})), RowStatus::active);
  EXPECT_EQ(OidStatus(ptrDiscretePropertyTable, Oid({1, 1, 1, 5, 1, 2, 1, 1, 4, 112, 2})), RowStatus::createAndWait);
  EXPECT_EQ(OidStatus(ptrAnalogPropertyTable, Oid({1, 1, 1, 5, 1, 2, 1, 1, 9, 112, 1})), RowStatus::createAndWait);
  // Only the state of the rows moves: of six inputs, one is now live as analog and five as
  // digital, while each input still has one row in both tables.
  EXPECT_EQ(Registered(kInputAnalog).active, 1);
  EXPECT_EQ(Registered(kInputDigital).active, 5);
}

TEST_F(RemoteModulesTest, InputModeChangeSwitchesTheLiveAlarm) {
  ASSERT_NE(CreateRem(113), kNoRow);
  const uint16_t row = Find(ptrVtlRaInputIndex, {113, 4});
  const OID analog = Oid({1, 1, 1, 5, 1, 2, 1, 1, 9, 113, 4});
  const OID digital = Oid({1, 1, 1, 5, 1, 2, 1, 1, 4, 113, 4});
  struct Step {
    InputMode mode;
    RowStatus analog, digital;
  };
  // The analog step appears twice on purpose: applying a mode that is already in force must change
  // nothing.
  const Step steps[] = {{InputMode::analog, RowStatus::active, RowStatus::createAndWait},
                        {InputMode::analog, RowStatus::active, RowStatus::createAndWait},
                        {InputMode::digital, RowStatus::createAndWait, RowStatus::active}};
  for (const Step& s : steps) {
    ptrVtlRaInputTableObjects[row].usVtlRaInputMode = static_cast<uint16_t>(s.mode);
    // The call receives only the row, so the new mode has to be in the record beforehand.
    ApplyRimInputMode(row);
    EXPECT_EQ(OidStatus(ptrAnalogPropertyTable, analog), s.analog);
    EXPECT_EQ(OidStatus(ptrDiscretePropertyTable, digital), s.digital);
  }
  // A row without a registered input changes nothing elsewhere.
  const PropertyCount before = AllProperties();
  // kNoRow is what a failed lookup returns, so it has to be turned away before it is used as an
  // index.
  ApplyRimInputMode(40);
  ApplyRimInputMode(kNoRow);
  EXPECT_EQ(AllProperties().active, before.active);
}

TEST_F(RemoteModulesTest, FloatCurrentSensorCreatedAgainResetsCountersAndAlias) {
  const uint16_t unitRow = CreateRem(131);
  ASSERT_NE(unitRow, kNoRow);
  const uint16_t fcsRow = Find(ptrVtlRaFcsIndex, {131});
  VtlRaFcsTableDefinations& fcs = ptrVtlRaFcsTableObjects[fcsRow];
  fcs.uiVtlRaFcsSampleCount = 7;
  fcs.iVtlRaFcsSampleTotal = 700;
  // The value differs from the default of 1, so a second creation that wrote the defaults again
  // would be noticed.
  fcs.ucVtlRaFcsFloatCurrentPolarity = 2;
  EntityPhyDefinations& e = ptrEntityPhyObjects[Find(ptrEntPhysicalTableIndex, {131})];
  std::strcpy(e.entPhysicalAlias, "String 1 shunt");
  const PropertyCount before = AllProperties();

  // The existing unit row is returned again, so callers may treat creation and re-creation alike.
  EXPECT_EQ(CreateRem(131), unitRow);
  EXPECT_EQ(fcs.uiVtlRaFcsSampleCount, 0);
  EXPECT_EQ(fcs.iVtlRaFcsSampleTotal, 0);
  EXPECT_EQ(fcs.ucVtlRaFcsFloatCurrentPolarity, 2);  // stored setting
  // The second creation overwrites an edited alias, and with the port and address text, not with
  // the "Default FCS Name" of a first creation.
  EXPECT_EQ(TEXT(e.entPhysicalAlias), "Default Name, Port A - Addr 1");
  EXPECT_EQ(AllProperties().total(), before.total());
  // Zero means that every bulk bracket opened on this path was closed again. A count left above
  // zero would keep sorting switched off for later changes.
  EXPECT_EQ(ptrCommonVolatileMemory->sortDisabled, 0);
}

TEST_F(RemoteModulesTest, ModbusInterfaceGetsTheDeviceRowsThatAreLeft) {
  ASSERT_NE(CreateRem(151), kNoRow);
  ASSERT_NE(CreateRem(152), kNoRow);
  ASSERT_NE(CreateRem(153), kNoRow);
  // Three interfaces take 3 x 8 = 24 device rows and these fillers take 4 more, which leaves 4 for
  // the next interface. The first key number, 200, belongs to no module, so the fillers cannot be
  // mistaken for devices.
  for (uint16_t i = 1; i <= 4; ++i) {
    const uint16_t key[2] = {200, i};
    ASSERT_NE(EntityAdd(ptrVtlRaDeviceIndex, key, RowStatus::active), kNoRow);
  }
  ASSERT_NE(CreateRem(154), kNoRow);
  for (uint16_t d = 1; d <= 8; ++d) {
    // Running out of rows does not fail the creation: devices 1 to 4 get a row and 5 to 8 are left
    // out.
    EXPECT_EQ(Find(ptrVtlRaDeviceIndex, {154, d}) != kNoRow, d <= 4) << d;
  }
  // 3 x 8 + 4 = 28. The filler rows were added to the index alone and register no property.
  EXPECT_EQ(Registered(kDeviceComStatus).active, 28);
  const VtlRaDeviceTableDefinations& dev = ptrVtlRaDeviceTableObjects[Find(ptrVtlRaDeviceIndex, {154, 4})];
  EXPECT_EQ(dev.usVtlRaDeviceInitialized, kVtlRaDeviceMarker);
  EXPECT_EQ(OidStatus(ptrDiscretePropertyTable, Oid({1, 1, 1, 5, 1, 6, 1, 1, 7, 154, 4})), RowStatus::active);
}

// ---------------------------------------------------------------- deletion

TEST_F(RemoteModulesTest, DeleteTakesBackEveryRowRecordAndProperty) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.id);
    // Another module of another kind stays through the deletion.
    const uint16_t other = c.id == 111 ? 121 : 111;
    ASSERT_NE(CreateRem(other), kNoRow);
    // Taken with the other module in place but before the one under test, so deletion has to lead
    // back to exactly these figures.
    const PropertyCount before = AllProperties();
    const int entities = RowsInUse(ptrEntPhysicalTableIndex);
    const int units = RowsInUse(ptrVtlRaUnitIndex);

    ASSERT_NE(CreateRem(c.id), kNoRow);
    // Both row numbers must be fetched before the deletion. Afterwards the index no longer leads
    // to the records, whose bytes are checked below.
    const uint16_t entityRow = Find(ptrEntPhysicalTableIndex, {c.id});
    const uint16_t unitRow = Find(ptrVtlRaUnitIndex, {c.id});
    DeleteRem(c.id);

    EXPECT_EQ(Find(ptrEntPhysicalTableIndex, {c.id}), kNoRow);
    EXPECT_EQ(Find(ptrEntPhysicalContainsTableIndex, {1, c.id}), kNoRow);
    EXPECT_EQ(Find(ptrVtlRaUnitIndex, {c.id}), kNoRow);
    EXPECT_EQ(RowsInUse(ptrEntPhysicalTableIndex), entities);
    EXPECT_EQ(RowsInUse(ptrVtlRaUnitIndex), units);
    EXPECT_EQ(AllProperties().active, before.active);
    // Disabled properties are compared separately, because the analog alarms of an input module
    // wait in createAndWait and a removal that looked only at active rows would leave them behind.
    EXPECT_EQ(AllProperties().disabled, before.disabled);
    for (const auto& [key, expected] : c.properties) {
      if (key == kUnitTemperature || key == kUnitHumidity || key == kUnitAcVoltage || key == kEntityComStatus ||
          key == kEntityComposite) {
        continue;  // the other module keeps its own
      }
      EXPECT_EQ(Registered(key).total(), 0) << key;
    }
    const auto* entityBytes = reinterpret_cast<const uint8_t*>(&ptrEntityPhyObjects[entityRow]);
    // The whole record must be zero, marker included, so the next entity to receive this row finds
    // nothing of the old one.
    EXPECT_TRUE(std::all_of(entityBytes, entityBytes + sizeof(EntityPhyDefinations), [](uint8_t b) { return b == 0; }));
    const auto* unitBytes = reinterpret_cast<const uint8_t*>(&ptrVtlRaUnitTableObjects[unitRow]);
    EXPECT_TRUE(
        std::all_of(unitBytes, unitBytes + sizeof(VtlRaUnitTableDefinations), [](uint8_t b) { return b == 0; }));
    // The entity status record outlives the module.
    EXPECT_EQ(ptrVtlEntityStatusTableObjects[entityRow].usVtlEntityStatusInitialized, kVtlEntityStatusMarker);
    // Only the bystander's own rows may remain: six inputs if it is 111, four outputs if it is
    // 121.
    EXPECT_EQ(RowsInUse(ptrVtlRaInputIndex), other == 111 ? 6 : 0);
    EXPECT_EQ(RowsInUse(ptrVtlRaOutputIndex), other == 121 ? 4 : 0);
    EXPECT_EQ(RowsInUse(ptrVtlRaFcsIndex), 0);
    EXPECT_EQ(RowsInUse(ptrVtlRaUgmIndex), 0);
    EXPECT_EQ(RowsInUse(ptrVtlRaDeviceIndex), 0);
    // The store is not rebuilt between kinds here, so the bystander has to go as well for the next
    // pass to start empty.
    DeleteRem(other);
    EXPECT_EQ(AllProperties().total(), 0);
  }
}

TEST_F(RemoteModulesTest, DeletingAFloatCurrentSensorKeepsTheStringsDischargeCurrent) {
  // Sensor 132 is the one that serves string 2, by 130 + 2.
  ASSERT_NE(CreateRem(132), kNoRow);
  const uint16_t stringRow = CreateString(2);
  ASSERT_NE(stringRow, kNoRow);
  EXPECT_EQ(Registered(kStringFloatCurrent).active, 1);
  EXPECT_EQ(Registered(kStringRippleCurrent).active, 1);
  EXPECT_EQ(Registered(kStringDischargeCurrent).active, 1);
  VtlBatStringDefinations& s = ptrVtlBatStringObjects[stringRow];
  // The readings and the discharge setting are given values unlike those expected after deletion,
  // so that each reset shows.
  s.sVtlBatStringFloatCurrent = 150;
  s.usVtlBatStringRippleCurrent = 12;
  s.sVtlBatStringDischargeCurrent = 3;
  s.ucVtlBatStringCurrentSensorDischarge = 2;
  const uint16_t updates = s.usVtlBatStringUpdateRequired;
  const PropertyCount before = AllProperties();

  DeleteRem(132);
  EXPECT_EQ(s.sVtlBatStringFloatCurrent, 32100);
  EXPECT_EQ(s.usVtlBatStringRippleCurrent, 32100);
  EXPECT_EQ(s.sVtlBatStringDischargeCurrent, 32100);
  EXPECT_EQ(s.ucVtlBatStringCurrentSensorDischarge, 1);
  // Four fields are reset but the update counter rises by one only, so the deletion asks for a
  // single update of the string.
  EXPECT_EQ(s.usVtlBatStringUpdateRequired, updates + 1);
  EXPECT_EQ(Registered(kStringFloatCurrent).total(), 0);
  EXPECT_EQ(Registered(kStringRippleCurrent).total(), 0);
  // The discharge current's value is reset like the others, yet its property stays registered and
  // active; only the float and ripple properties go.
  EXPECT_EQ(Registered(kStringDischargeCurrent).active, 1);
  EXPECT_EQ(OidStatus(ptrAnalogPropertyTable, Oid({1, 1, 1, 4, 3, 1, 11, 2})), RowStatus::active);
  // Float, ripple, sensor status, unit temperature, two entity statuses.
  EXPECT_EQ(AllProperties().total(), before.total() - 6);
  EXPECT_EQ(ptrCommonVolatileMemory->sortDisabled, 0);
}

// Float current sensors and Modbus interfaces are torn down in a bulk bracket;
// every index they touched must walk without a gap afterwards.
TEST_F(RemoteModulesTest, BulkDeletionsLeaveNoGapInAnyTouchedIndex) {
  struct Case {
    std::vector<uint16_t> create;
    uint16_t remove;
  };
  // The first two cases remove the middle one of three neighbours, where a missing renumbering
  // would leave a hole. The third removes the only sensor, so that index must be empty and still
  // walk correctly.
  const Case cases[] = {{{131, 132, 133, 111}, 132}, {{151, 152, 153, 141}, 152}, {{131, 151}, 131}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remove);
    for (uint16_t id : c.create) ASSERT_NE(CreateRem(id), kNoRow);
    DeleteRem(c.remove);
    EXPECT_EQ(ptrCommonVolatileMemory->sortDisabled, 0);
    for (auto [table, name] :
         {std::pair{ptrEntPhysicalTableIndex, "entities"}, {ptrEntPhysicalContainsTableIndex, "containment"},
          {ptrVtlRaUnitIndex, "units"}, {ptrVtlRaFcsIndex, "float current sensors"}, {ptrVtlRaDeviceIndex, "devices"},
          {ptrAnalogPropertyTable, "analog"}, {ptrDiscretePropertyTable, "discrete"},
          {ptrCurrentAlarmTableIndex, "current alarms"}}) {
      ExpectNoGap(table, name);
    }
    // This list includes the module already removed, so a second deletion of the same identifier
    // must pass without effect.
    for (uint16_t id : c.create) DeleteRem(id);
    EXPECT_EQ(AllProperties().total(), 0);
    EXPECT_EQ(RowsInUse(ptrEntPhysicalTableIndex), 0);
  }
}

TEST_F(RemoteModulesTest, CallersBulkBracketStaysOpenThroughCreationAndDeletion) {
  // The return value is the nesting depth, kept in sortDisabled. Kinds that use a bracket of their
  // own are chosen, as these could close the caller's by mistake.
  EXPECT_EQ(BeginBulkChange(), 1);
  ASSERT_NE(CreateRem(133), kNoRow);
  ASSERT_NE(CreateRem(151), kNoRow);
  EXPECT_EQ(ptrCommonVolatileMemory->sortDisabled, 1);
  DeleteRem(133);
  // Brackets are counted, not switched: a deletion may go from 1 to 2 but has to come back to 1.
  // Setting the counter to 0 would turn sorting on in the middle of the caller's change.
  EXPECT_EQ(ptrCommonVolatileMemory->sortDisabled, 1);
  EXPECT_EQ(EndBulkChange(), 0);
  // The order is examined only after the outermost bracket is closed, since the places need not be
  // up to date while sorting is disabled.
  ExpectNoGap(ptrEntPhysicalTableIndex, "entities");
  ExpectNoGap(ptrVtlRaDeviceIndex, "devices");
  ExpectNoGap(ptrDiscretePropertyTable, "discrete");
}

TEST_F(RemoteModulesTest, DeletingAModbusInterfaceAsksToDeleteItsPacksVirtualStrings) {
  ASSERT_NE(CreateRem(151), kNoRow);
  const uint16_t vKey[1] = {101};
  const uint16_t vRow = EntityAdd(ptrVtlBatVirtualStringIndex, vKey, RowStatus::active);
  ASSERT_NE(vRow, kNoRow);
  const uint16_t deviceRow = Find(ptrVtlRaDeviceIndex, {151, 3});
  // The device refers to its virtual string by entity identifier, 101, not by row, so deletion has
  // to look the row up.
  ptrVtlRaDeviceTableObjects[deviceRow].usVtlRaDeviceVirtualStringEntityID = 101;

  DeleteRem(151);
  // The virtual string is only marked for deletion through a flag in its record, whereas the
  // device rows and their properties are gone when the call returns.
  EXPECT_EQ(ptrVtlBatVirtualStringObjects[vRow].usVtlBatVirtualStringDeleteRequired, 1);
  EXPECT_EQ(RowsInUse(ptrVtlRaDeviceIndex), 0);
  EXPECT_EQ(Registered(kDeviceComStatus).total(), 0);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&ptrVtlRaDeviceTableObjects[deviceRow]);
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(VtlRaDeviceTableDefinations), [](uint8_t b) { return b == 0; }));
}

TEST_F(RemoteModulesTest, SplitStringSensorServesItsFirstSubstring) {
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::split);
  const uint16_t stringRow = CreateString(3);
  ASSERT_NE(stringRow, kNoRow);
  ptrVtlBatStringObjects[stringRow].ucVtlBatStringJarsPerSubString = 12;
  // 301 is the first substring of string 3: 3 x 100 + 1. Split mode, a jar count per substring and
  // this row are all in place before the sensor is created.
  const uint16_t vKey[1] = {301};
  const uint16_t vRow = EntityAdd(ptrVtlBatVirtualStringIndex, vKey, RowStatus::active);
  ASSERT_NE(vRow, kNoRow);

  ASSERT_NE(CreateRem(133), kNoRow);
  // The sensor is recorded by the number of its string, 3, not by its entity identifier, 133.
  EXPECT_EQ(ptrVtlBatVirtualStringObjects[vRow].ucVtlBatVirtualStringCurrentSensor, 3);
  EXPECT_EQ(OidStatus(ptrAnalogPropertyTable, Oid({1, 1, 1, 4, 6, 1, 7, 301})), RowStatus::active);
  EXPECT_EQ(OidStatus(ptrAnalogPropertyTable, Oid({1, 1, 1, 4, 6, 1, 13, 301})), RowStatus::active);
  EXPECT_EQ(ptrCommonVolatileMemory->sortDisabled, 0);

  DeleteRem(133);
  // Deleting the sensor sets the link back to 0, and both current properties of the substring go
  // with it.
  EXPECT_EQ(ptrVtlBatVirtualStringObjects[vRow].ucVtlBatVirtualStringCurrentSensor, 0);
  EXPECT_EQ(Registered(kVStringCurrent).total(), 0);
  EXPECT_EQ(Registered(kVStringRippleCurrent).total(), 0);
}

TEST_F(RemoteModulesTest, SensorOfAnUnsplitStringServesNoSubstring) {
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::split);
  ASSERT_NE(CreateString(4), kNoRow);  // no jars per substring
  const uint16_t vKey[1] = {401};
  // Split mode and the first substring's row are set up as in the preceding test, so the missing
  // jar count is what keeps the sensor from being assigned.
  const uint16_t vRow = EntityAdd(ptrVtlBatVirtualStringIndex, vKey, RowStatus::active);
  ASSERT_NE(CreateRem(134), kNoRow);
  EXPECT_EQ(ptrVtlBatVirtualStringObjects[vRow].ucVtlBatVirtualStringCurrentSensor, 0);
  EXPECT_EQ(Registered(kVStringCurrent).total(), 0);
}

}  // namespace
