// Alarm properties in the store: defaults, texts, registration, removal,
// enable and disable, a full table, value look-up and the summary merges.
#include "AlarmProperties.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "CommonMemory.h"
#include "ConsoleCapture.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "StoreFixture.h"

namespace {

// Puts alarm property records through registration, re-registration, disabling and removal, then
// checks the result in up to three places: the record, its row in the property table and the
// current alarm table. A record holds its row number, the row holds the memory key and byte offset
// of the record, and the OID is what finds the row. The store tests register through two helpers
// with fixed limits and read records and rows by reference, so the effect of a later call shows in
// the same variables. The summary merge tests use no fixture and work on local structures alone.
constexpr uint16_t E = 32473;

// Both keys are only passed in at registration and expected back in the row's kTargetMemoryKey;
// the tests attach nothing with them.
constexpr key_t kJarVoltageKey = 111447;
constexpr key_t kElectrolyteKey = 1114415;
constexpr int kJarVoltageField = 12;  // any offset in the jar record will do here

// The store comes from StoreTest. Tests choose record numbers and OIDs separately, so a record can
// be registered under a second OID and one OID can move between records.
class AlarmPropertiesTest : public StoreTest {
 protected:
  // Gives a reference into the table, not a copy, so a row fetched before a call shows what that
  // call changed.
  static IndexRow& Row(IndexColumn* table, uint16_t r) { return *IndexRowAt(table, r); }

  // Only LOLO varies; LO 1100, HI 1500, HIHI 1600 and deadband 10 are fixed. jarRow picks the
  // record in the array and, through it, the offset expected in the table row.
  static void InitJarVoltage(uint16_t jarRow, const OID& oid, int16_t lolo, const char* text = "Battery Voltage") {
    AnalogPropertyInit(&oid, ptrVtlBatBatteryVoltageAP, kJarVoltageKey, jarRow, kJarVoltageField, refKey::refJar, 0,
                       lolo, 1100, 1500, 1600, 10, text);
  }
  // Passes on the result of the init call. The tests expect 1 when defaults are written and 0 when
  // settings are kept, but a refused call also gives 1, so the result alone does not prove a
  // registration.
  static uint32_t InitElectrolyte(uint16_t jarRow, const OID& oid, uint8_t values, const char* text = "Electrolyte Level",
                                  refKey eRef = refKey::refJar) {
    return DiscretePropertyInit(&oid, ptrVtlBatBatteryElectrolyteLevelDP, kElectrolyteKey, jarRow, 40, eRef, values,
                                text);
  }
};

TEST_F(AlarmPropertiesTest, AnalogDefaultsAndRegistration) {
  const OID oid = JarOid(7, 2, 5);
  InitJarVoltage(9, oid, 1000);
  // A reference to the record in the store: the checks after the second init below read the new
  // contents through it.
  const AnalogProperties& ap = ptrVtlBatBatteryVoltageAP[9];
  EXPECT_EQ(ap.valueOffset, kJarVoltageField);
  EXPECT_EQ(ap.eRef, refKey::refJar);
  EXPECT_EQ(ap.eSupported, Support::supported);
  EXPECT_EQ(ap.enumPropertiesStorage, ObjectStorage::nonVolatileStorage);
  EXPECT_EQ(ap.enumCurrentAlarmState, cas::casNominal);
  EXPECT_EQ(ap.ePendingAlarmStatus, kPendingNone);
  EXPECT_EQ(ap.enumAnalogAlarmEnable, AnalogEnable::disableAnalog);
  EXPECT_EQ(ap.intLOLO, 1000);
  EXPECT_EQ(ap.intLO, 1100);
  EXPECT_EQ(ap.intHI, 1500);
  EXPECT_EQ(ap.intHIHI, 1600);
  EXPECT_EQ(ap.intDeadband, 10);
  EXPECT_EQ(ap.usInitialized, kAnalogPropertiesInitialized);
  EXPECT_EQ(ap.usUpdateRequired, 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(ap.strTrapText), "Battery Voltage");

  const uint16_t r = ap.usAnalogIndexRow;
  ASSERT_NE(r, kNoRow);
  const IndexRow& row = Row(ptrAnalogPropertyTable, r);
  EXPECT_EQ(row.eRowStatus, RowStatus::active);
  EXPECT_EQ(SearchForOid(ptrAnalogPropertyTable, &oid), r);
  EXPECT_EQ(row.kTargetMemoryKey, kJarVoltageKey);
  // The offset counts bytes from the first record: 84 bytes a record times record 9 is 756. The
  // field's own offset, 12, is not part of it; that stays in the record's valueOffset.
  EXPECT_EQ(row.uiTargetMemoryOffset, 84u * 9);
  EXPECT_EQ(row.sRowIndex[0], 0);
  EXPECT_EQ(row.ucBlockAlarmCheck, 0);
  EXPECT_EQ(row.usLogicalPosition, 0);
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, 1);

  // Again with other limits: the first limits stay, the row is the same and
  // the update counter rose only once.
  InitJarVoltage(9, oid, 900);
  EXPECT_EQ(ap.intLOLO, 1000);
  EXPECT_EQ(ap.usAnalogIndexRow, r);
  EXPECT_EQ(ap.usUpdateRequired, 1);
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, 1);

  // Without a record array the call must add no row, so the count stays at the one registered
  // above.
  AnalogPropertyInit(&oid, nullptr, kJarVoltageKey, 9, 0, refKey::refJar, 0, 0, 0, 0, 0, 0, "x");
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, 1);
}

// Registering again after a restart must not lose a standing alarm, while a store still being set
// up must start from nominal. The marker usVoltarisInitComplete decides which of the two happens.
TEST_F(AlarmPropertiesTest, AnalogAlarmStateIsKeptOnceTheStoreIsComplete) {
  const OID oid = JarOid(7, 1, 1);
  AnalogProperties& ap = ptrVtlBatBatteryVoltageAP[0];
  InitJarVoltage(0, oid, 1000);
  struct Case {
    uint16_t initComplete;
    cas expected;
  };
  // With marker 0 the LOLO state falls back to nominal and the detection time 1234 to 0. With
  // kVoltarisInitComplete both survive. The pending status is cleared in both passes.
  for (const Case& c : {Case{0, cas::casNominal}, Case{kVoltarisInitComplete, cas::casLOLO}}) {
    ptrCommonVolatileMemory->usVoltarisInitComplete = c.initComplete;
    // Set afresh in each pass, because the first pass wipes the state and the time that the second
    // one needs to find in place.
    ap.enumCurrentAlarmState = cas::casLOLO;
    ap.lgAnalogAlarmDetectionTime = 1234;
    ap.ePendingAlarmStatus = kPendingHI;
    InitJarVoltage(0, oid, 1000);
    EXPECT_EQ(ap.enumCurrentAlarmState, c.expected);
    EXPECT_EQ(ap.lgAnalogAlarmDetectionTime, c.expected == cas::casNominal ? 0u : 1234u);
    EXPECT_EQ(ap.ePendingAlarmStatus, kPendingNone);
  }
}

TEST_F(AlarmPropertiesTest, TrapTextLimits) {
  // The two record types end their text differently. The analog field may use all 32 bytes and
  // then has no terminator; the discrete field keeps its last byte for the zero. A text of 32
  // characters is therefore whole in one and cut to 31 in the other.
  struct Case {
    std::string text;
    std::string analog;    // the 32 bytes, up to the first zero
    std::string discrete;  // at most 31 characters
  };
  const std::string s31(31, 'a'), s32(32, 'b'), s40(40, 'c');
  const Case cases[] = {
      {"Temp", "Temp", "Temp"},
      {s31, s31, s31},
      {s32, s32, std::string(31, 'b')},
      {s40, std::string(32, 'c'), std::string(31, 'c')},
  };
  // Each case gets its own record and OIDs, so no text is left over from the case before. Record 1
  // ends up with "Temp", which the last checks of this test rely on.
  uint16_t jar = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AnalogProperties& ap = ptrVtlBatBatteryVoltageAP[jar];
    DiscreteProperties& dp = ptrVtlBatBatteryElectrolyteLevelDP[jar];
    // Filling the field with a non-zero byte first proves that the init pads the rest: after
    // "Temp", bytes 4 to 31 must be zero and not 'x'.
    std::memset(ap.strTrapText, 'x', sizeof ap.strTrapText);
    std::memset(dp.strTrapText, 'x', sizeof dp.strTrapText);
    InitJarVoltage(jar, JarOid(7, 1, jar), 1000, c.text.c_str());
    InitElectrolyte(jar, JarOid(15, 1, jar), 5, c.text.c_str());
    // The length is bounded by strnlen because a full field has no zero; reading it as a plain C
    // string would run past its end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ap.strTrapText), strnlen(reinterpret_cast<const char*>(ap.strTrapText), 32)), c.analog);
    // For the texts of 32 and 40 characters the expected size is already 32, so this loop checks
    // nothing there.
    for (size_t i = c.analog.size(); i < sizeof ap.strTrapText; ++i) EXPECT_EQ(ap.strTrapText[i], 0) << i;
    EXPECT_EQ(std::string(dp.strTrapText), c.discrete);
    EXPECT_EQ(dp.strTrapText[31], '\0');
    ++jar;
  }
  // An empty or missing text keeps the one already there.
  InitJarVoltage(1, JarOid(7, 1, 1), 1000, "");
  InitJarVoltage(1, JarOid(7, 1, 1), 1000, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(ptrVtlBatBatteryVoltageAP[1].strTrapText), "Temp");
}

TEST_F(AlarmPropertiesTest, DiscreteDefaultsKeptSettingsAndValueCountChange) {
  const OID oid = JarOid(15, 3, 4);
  DiscreteProperties& dp = ptrVtlBatBatteryElectrolyteLevelDP[20];
  EXPECT_EQ(InitElectrolyte(20, oid, 5), 1u);
  EXPECT_EQ(dp.usInitialized, kDiscretePropertiesInitialized);
  EXPECT_EQ(dp.charDiscreteValues, 5);
  EXPECT_EQ(dp.eRef, refKey::refJar);
  EXPECT_EQ(dp.valueOffset, 40);
  EXPECT_EQ(dp.enumDiscreteAlarmState, DiscreteAlarmState::dasNominal);
  EXPECT_EQ(dp.usUpdateRequired, 1);
  for (int k = 0; k < 5; ++k) {
    // Slots count from 0 and values from 1, so slot 0 holds value 1 and slot 4 holds value 5.
    EXPECT_EQ(dp.dvValues[k].usDiscreteValue, k + 1);
    EXPECT_EQ(dp.dvValues[k].enumDiscreteAlarmEnable, DiscreteAlarmEnable::discreteDisable);
    EXPECT_EQ(dp.dvValues[k].eDiscreteValueSupport, Support::supported);
    EXPECT_EQ(dp.dvValues[k].eTrapTextKey, refKey::rk_none);
  }
  const uint16_t r = dp.usDiscreteIndexRow;
  ASSERT_NE(r, kNoRow);
  // A discrete row carries the number of values in sRowIndex[0], whereas the analog row above has
  // 0 there.
  EXPECT_EQ(Row(ptrDiscretePropertyTable, r).sRowIndex[0], 5);
  // Discrete records take 232 bytes each, so record 20 starts at byte 4640.
  EXPECT_EQ(Row(ptrDiscretePropertyTable, r).uiTargetMemoryOffset, 232u * 20);
  EXPECT_EQ(Row(ptrDiscretePropertyTable, r).kTargetMemoryKey, kElectrolyteKey);

  // Settings made since stay when the marker and value count are unchanged.
  dp.dvValues[2].enumDiscreteAlarmEnable = DiscreteAlarmEnable::discreteEnableMajor;
  dp.dvValues[2].eTrapTextKey = refKey::rK_comConst;
  EXPECT_EQ(InitElectrolyte(20, oid, 5), 0u);
  EXPECT_EQ(dp.dvValues[2].enumDiscreteAlarmEnable, DiscreteAlarmEnable::discreteEnableMajor);
  EXPECT_EQ(dp.dvValues[2].eTrapTextKey, refKey::rK_comConst);
  EXPECT_EQ(dp.usDiscreteIndexRow, r);
  EXPECT_EQ(dp.usUpdateRequired, 1);

  // Another value count gives every default again.
  EXPECT_EQ(InitElectrolyte(20, oid, 2), 1u);
  EXPECT_EQ(dp.charDiscreteValues, 2);
  // Slot 2 lies beyond the new count of 2, yet its enable setting is reset as well; only slots 0
  // and 1 are marked supported.
  EXPECT_EQ(dp.dvValues[2].enumDiscreteAlarmEnable, DiscreteAlarmEnable::discreteDisable);
  EXPECT_EQ(dp.dvValues[1].eDiscreteValueSupport, Support::supported);
  EXPECT_EQ(dp.dvValues[2].eDiscreteValueSupport, Support::unsupported);
  EXPECT_EQ(dp.usUpdateRequired, 2);
  // The OID is unchanged, so the same row is used again and only its stored value count moves from
  // 5 to 2.
  EXPECT_EQ(Row(ptrDiscretePropertyTable, r).sRowIndex[0], 2);
  EXPECT_EQ(dp.usDiscreteIndexRow, r);

  // Value counts outside 1 to 5 become 5.
  for (uint8_t values : {uint8_t{0}, uint8_t{6}, uint8_t{255}}) {
    EXPECT_EQ(InitElectrolyte(21, JarOid(15, 3, 5), values), values == 0 ? 1u : 0u);
    EXPECT_EQ(ptrVtlBatBatteryElectrolyteLevelDP[21].charDiscreteValues, 5);
  }
}

TEST_F(AlarmPropertiesTest, DiscreteWithoutReferenceIsRefused) {
  const OID oid = JarOid(15, 1, 1);
  StartConsoleCapture();
  // A refusal answers 1, just as a first registration does. The row count and the record's marker
  // below are what show that nothing was registered.
  EXPECT_EQ(InitElectrolyte(6, oid, 5, "Electrolyte Level", refKey::rk_none), 1u);
  EXPECT_EQ(EndConsoleCapture(), "DiscretePropertyInit() ERROR - eRef = 0, row 6\n\r");
  EXPECT_EQ(ptrDiscretePropertyTable->intNumberOfRows, 0);
  EXPECT_EQ(ptrVtlBatBatteryElectrolyteLevelDP[6].usInitialized, 0);
  EXPECT_EQ(DiscretePropertyInit(&oid, nullptr, kElectrolyteKey, 6, 0, refKey::refJar, 5, "x"), 1u);
}

TEST_F(AlarmPropertiesTest, RemovalFreesTheRowZeroesTheRecordAndEndsItsAlarm) {
  const OID a = JarOid(7, 1, 1), b = JarOid(7, 1, 2);
  InitJarVoltage(0, a, 1000);
  InitJarVoltage(1, b, 1000);
  const uint16_t ra = ptrVtlBatBatteryVoltageAP[0].usAnalogIndexRow;
  // The alarm entry is filed under the same OID as the property, which is how removing the
  // property can find and end it. The value 950 lies below the LOLO limit of 1000.
  ASSERT_EQ(CurrentAlarmTableUpdate(&a, 950, AlarmState::heCommonLOLO), 0);
  ASSERT_EQ(ptrCurrentAlarmTableIndex->intNumberOfRows, 1);

  AnalogPropertyRemove(&ptrVtlBatBatteryVoltageAP[0]);
  const IndexRow& row = Row(ptrAnalogPropertyTable, ra);
  EXPECT_EQ(row.eRowStatus, RowStatus::notInService);
  // Removal through the record clears the OID, key and offset in the row. Removal by OID, tested
  // further down, leaves the OID there.
  EXPECT_EQ(row.oidIndex.usOIDLength, 0);
  EXPECT_EQ(row.kTargetMemoryKey, 0);
  EXPECT_EQ(row.uiTargetMemoryOffset, 0u);
  EXPECT_EQ(SearchForOid(ptrAnalogPropertyTable, &a), kNoRow);
  EXPECT_EQ(SearchForOid(ptrCurrentAlarmTableIndex, &a), kNoRow);
  EXPECT_EQ(ptrCurrentAlarmTableIndex->intNumberOfRows, 0);
  const AnalogProperties zero{};
  // Comparing the whole record byte by byte catches any field that the zeroing leaves out, which
  // single field checks could miss.
  EXPECT_EQ(std::memcmp(&ptrVtlBatBatteryVoltageAP[0], &zero, sizeof zero), 0);
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, 1);

  // The last property leaves the count at 1; a record without its marker,
  // or one removed already, changes nothing.
  AnalogPropertyRemove(&ptrVtlBatBatteryVoltageAP[1]);
  // The count does not drop to 0 with the last property, so it cannot tell an empty table from one
  // with a single row. Walking the logical order can: it gives kNoRow at once.
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, 1);
  EXPECT_EQ(NextLogicalRow(ptrAnalogPropertyTable, -1), kNoRow);
  AnalogPropertyRemove(&ptrVtlBatBatteryVoltageAP[1]);
  AnalogPropertyRemove(nullptr);
  EXPECT_EQ(RemovePropertyEntry(nullptr, &ptrVtlBatBatteryVoltageAP[1]), kNoRow);

  // A zeroed record names row 0; removing it again leaves row 0 to the
  // property that holds it now.
  const OID c = JarOid(7, 1, 3);
  InitJarVoltage(5, c, 1000);
  // The checks that follow need the new property in row 0, the row a zeroed record points to, so
  // the test stops here if it landed elsewhere.
  ASSERT_EQ(ptrVtlBatBatteryVoltageAP[5].usAnalogIndexRow, 0);
  // The answer is the row named in the record, even though that row was not freed. A returned row
  // number is no sign of a removal.
  EXPECT_EQ(RemovePropertyEntry(ptrAnalogPropertyTable, &ptrVtlBatBatteryVoltageAP[1]), 0);
  EXPECT_EQ(SearchForOid(ptrAnalogPropertyTable, &c), 0);

  // Discrete records are found through their own row field.
  const OID d = JarOid(15, 1, 1);
  InitElectrolyte(0, d, 5);
  const uint16_t rd = ptrVtlBatBatteryElectrolyteLevelDP[0].usDiscreteIndexRow;
  DiscretePropertyRemove(&ptrVtlBatBatteryElectrolyteLevelDP[0]);
  EXPECT_EQ(Row(ptrDiscretePropertyTable, rd).eRowStatus, RowStatus::notInService);
  EXPECT_EQ(ptrVtlBatBatteryElectrolyteLevelDP[0].usInitialized, 0);
}

TEST_F(AlarmPropertiesTest, RemovalByOidKeepsTheRecordAndForgetsTheRow) {
  const OID own = JarOid(7, 1, 3);
  const OID other = JarOid(7, 4, 9);
  InitJarVoltage(2, own, 1000);
  const uint16_t r = ptrVtlBatBatteryVoltageAP[2].usAnalogIndexRow;
  // An alarm under this OID, at 1700 above the HIHI limit of 1600, gives the removal something to
  // end.
  CurrentAlarmTableUpdate(&own, 1700, AlarmState::heCommonHIHI);

  EXPECT_EQ(RemovePropertyEntryByOid(ptrAnalogPropertyTable, &own), r);
  EXPECT_EQ(Row(ptrAnalogPropertyTable, r).eRowStatus, RowStatus::notInService);
  EXPECT_EQ(Row(ptrAnalogPropertyTable, r).oidIndex.usOIDLength, own.usOIDLength);  // the OID stays
  EXPECT_EQ(SearchForOid(ptrCurrentAlarmTableIndex, &own), kNoRow);
  EXPECT_EQ(ptrVtlBatBatteryVoltageAP[2].usInitialized, kAnalogPropertiesInitialized);
  // The record stays initialised but no longer names a row, so it cannot claim the freed row once
  // another property has it.
  EXPECT_EQ(ptrVtlBatBatteryVoltageAP[2].usAnalogIndexRow, kNoRow);
  // The row still contains the OID, but it is out of service and no longer found by a search, so a
  // second removal finds nothing.
  EXPECT_EQ(RemovePropertyEntryByOid(ptrAnalogPropertyTable, &own), kNoRow);
  EXPECT_EQ(RemovePropertyEntryByOid(ptrAnalogPropertyTable, nullptr), kNoRow);

  // The freed row goes to another property; removing the first record later
  // leaves that property registered.
  InitJarVoltage(7, other, 1000);
  // The next registration takes the freed row. Without this reuse, the removal below would not
  // show whether a foreign row is spared.
  ASSERT_EQ(ptrVtlBatBatteryVoltageAP[7].usAnalogIndexRow, r);
  AnalogPropertyRemove(&ptrVtlBatBatteryVoltageAP[2]);
  EXPECT_EQ(SearchForOid(ptrAnalogPropertyTable, &other), r);
  EXPECT_EQ(ptrVtlBatBatteryVoltageAP[2].usInitialized, 0);
}

// Before a row is freed, it must point back to the record being removed. Otherwise a stale row
// number would unregister another jar's property.
TEST_F(AlarmPropertiesTest, ARowNamingAnotherRecordIsNotFreedByThisOne) {
  const OID own = JarOid(7, 2, 1), other = JarOid(7, 2, 2);
  InitJarVoltage(3, own, 1000);
  InitJarVoltage(4, other, 1000);
  // A record whose row field names a row of another record (a stale field).
  ptrVtlBatBatteryVoltageAP[3].usAnalogIndexRow = ptrVtlBatBatteryVoltageAP[4].usAnalogIndexRow;
  const uint16_t r = ptrVtlBatBatteryVoltageAP[4].usAnalogIndexRow;
  // Record 3 is zeroed and its stale row number returned, while the row itself stays with record
  // 4.
  EXPECT_EQ(RemovePropertyEntry(ptrAnalogPropertyTable, &ptrVtlBatBatteryVoltageAP[3]), r);
  EXPECT_EQ(SearchForOid(ptrAnalogPropertyTable, &other), r);
  EXPECT_EQ(ptrVtlBatBatteryVoltageAP[3].usInitialized, 0);
}

TEST_F(AlarmPropertiesTest, ARecordUnderTwoOidsIsRemovedUnderBoth) {
  const OID own = JarOid(7, 2, 6);
  // The arc E follows 1.3.6.1.4.1, the branch for private enterprises. This second OID has its own
  // place in the table but is bound to record 45, the one also registered as own.
  const OID virtualJar = MakeOid({1, 3, 6, 1, 4, 1, E, 1, 1, 1, 4, 7, 1, 7, 1, 46});
  AnalogProperties& ap = ptrVtlBatBatteryVoltageAP[45];
  InitJarVoltage(45, own, 1000);
  const uint16_t p = ap.usAnalogIndexRow;
  InitJarVoltage(45, virtualJar, 1000);
  // The record has room for one row number, so the second registration replaces p with v although
  // row p is still active.
  const uint16_t v = ap.usAnalogIndexRow;
  ASSERT_NE(p, v);

  // Taking the virtual jar away leaves the record naming its own row ...
  EXPECT_EQ(RemovePropertyEntryByOid(ptrAnalogPropertyTable, &virtualJar), v);
  // Here the field goes back to p instead of kNoRow, because the record is still registered under
  // its own OID.
  EXPECT_EQ(ap.usAnalogIndexRow, p);
  // ... which its removal then frees.
  InitJarVoltage(45, virtualJar, 1000);
  // The record was last registered under the virtual OID, so freeing only the row it names would
  // leave the other one active and pointing at a zeroed record. Both must go.
  AnalogPropertyRemove(&ap);
  EXPECT_EQ(SearchForOid(ptrAnalogPropertyTable, &own), kNoRow);
  EXPECT_EQ(SearchForOid(ptrAnalogPropertyTable, &virtualJar), kNoRow);
  EXPECT_EQ(NextLogicalRow(ptrAnalogPropertyTable, -1), kNoRow);
}

// The row is looked up by OID, so the second registration gets the same row. Its offset must move
// from record 10 to record 30, 84 times 30 or 2520 bytes, or readers would go on using the old
// jar's record.
TEST_F(AlarmPropertiesTest, RegisteringAgainPointsTheRowAtTheRecordRegistering) {
  // A virtual jar bound to one physical jar's record, then to another's.
  const OID virtualJar = MakeOid({1, 3, 6, 1, 4, 1, E, 1, 1, 1, 4, 7, 1, 7, 1, 1});
  InitJarVoltage(10, virtualJar, 1000);
  const uint16_t r = ptrVtlBatBatteryVoltageAP[10].usAnalogIndexRow;
  InitJarVoltage(30, virtualJar, 1000);
  EXPECT_EQ(ptrVtlBatBatteryVoltageAP[30].usAnalogIndexRow, r);
  EXPECT_EQ(Row(ptrAnalogPropertyTable, r).uiTargetMemoryOffset, 84u * 30);
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, 1);
}

// Disabling keeps the row reserved for its record but takes it out of the logical order, so
// neither searches nor walks see it. Enabling puts it back in the same row.
TEST_F(AlarmPropertiesTest, DisableAndEnable) {
  const OID digital = MakeOid({1, 3, 6, 1, 4, 1, E, 1, 1, 1, 5, 1, 2, 1, 1, 4, 111, 1});
  DiscreteProperties* dp = &ptrVtlRaInputDigitalStateDP[0];
  DiscretePropertyInit(&digital, ptrVtlRaInputDigitalStateDP, 111524, 0, 8, refKey::refRemInput, 2, "Input 1");
  const uint16_t r = dp->usDiscreteIndexRow;
  IndexRow& row = Row(ptrDiscretePropertyTable, r);

  EXPECT_EQ(DisablePropertyEntry(ptrDiscretePropertyTable, dp), r);
  EXPECT_EQ(row.eRowStatus, RowStatus::createAndWait);
  EXPECT_EQ(row.usLogicalPosition, kNoRow);
  EXPECT_EQ(SearchForOid(ptrDiscretePropertyTable, &digital), kNoRow);
  EXPECT_EQ(NextLogicalRow(ptrDiscretePropertyTable, -1), kNoRow);
  // Disabling a disabled row changes nothing and still answers its row number.
  EXPECT_EQ(DisablePropertyEntry(ptrDiscretePropertyTable, dp), r);
  const uint16_t claimed = FindFirstAvailableRow(ptrDiscretePropertyTable);  // a disabled row is not free
  EXPECT_EQ(claimed, r == 0 ? 1 : 0);
  // The search for a free row also claims the one it returns, so the test hands it back by setting
  // the status to notInService.
  Row(ptrDiscretePropertyTable, claimed).eRowStatus = RowStatus::notInService;

  EXPECT_EQ(EnablePropertyEntry(ptrDiscretePropertyTable, dp), r);
  EXPECT_EQ(row.eRowStatus, RowStatus::active);
  EXPECT_EQ(row.usLogicalPosition, 0);

  // Registering a disabled property again brings its row back.
  DisablePropertyEntry(ptrDiscretePropertyTable, dp);
  DiscretePropertyInit(&digital, ptrVtlRaInputDigitalStateDP, 111524, 0, 8, refKey::refRemInput, 2, "Input 1");
  EXPECT_EQ(dp->usDiscreteIndexRow, r);
  EXPECT_EQ(row.eRowStatus, RowStatus::active);

  // A record without a row, and a row since freed, are refused.
  DiscreteProperties unregistered{};
  // Set on purpose, as the zero from the initialiser would name row 0, which is a real row.
  unregistered.usDiscreteIndexRow = kNoRow;
  EXPECT_EQ(EnablePropertyEntry(ptrDiscretePropertyTable, &unregistered), kNoRow);
  // Rows run from 0 to the maximum less one, so this number is the first one out of range.
  unregistered.usDiscreteIndexRow = ptrDiscretePropertyTable->usMaximumNumberOfRows;
  EXPECT_EQ(DisablePropertyEntry(ptrDiscretePropertyTable, &unregistered), kNoRow);
  // Row 700 is in range but not in service. The call must refuse it and, as the next check shows,
  // leave its status alone.
  unregistered.usDiscreteIndexRow = 700;
  EXPECT_EQ(EnablePropertyEntry(ptrDiscretePropertyTable, &unregistered), kNoRow);
  EXPECT_EQ(Row(ptrDiscretePropertyTable, 700).eRowStatus, RowStatus::notInService);
}

TEST_F(AlarmPropertiesTest, AFullTableIsReportedOnceAndKeepsItsRows) {
  const char* inNamespaces = std::getenv("GN5_IN_NAMESPACES");
  // Runs only when the variable is exactly "1". The test drains the error queue and compares the
  // full list of messages, so a message from another process would make it fail.
  if (inNamespaces == nullptr || std::string(inNamespaces) != "1") GTEST_SKIP() << "needs a private IPC namespace";
  StartConsoleCapture();
  InitLogQueues("gn5test");
  IndexColumn* table = ptrDiscretePropertyTable;
  const uint16_t capacity = table->usMaximumNumberOfRows;
  {
    // The bracket covers the whole fill and ends with this block, before the count and the order
    // are checked.
    BulkChange bracket;
    for (uint16_t i = 0; i < capacity; ++i) {
      // Spreads the index over two arcs that both start at 1: 0 gives 1.1, 99 gives 1.100, 100
      // gives 2.1 and 250 gives 3.51. All OIDs differ and come in rising order.
      const OID oid = MakeOid({1, 3, 6, 1, 4, 1, E, 9, static_cast<uint16_t>(i / 100 + 1), static_cast<uint16_t>(i % 100 + 1)});
      ASSERT_EQ(AddPropertyEntry(table, &oid, 0, 2, kElectrolyteKey), i);
    }
  }
  EXPECT_EQ(table->intNumberOfRows, capacity);
  // Three refused additions against a single message expected below show that a full table is
  // reported once and not at every attempt.
  for (uint16_t extra = 1; extra <= 3; ++extra) {
    const OID oid = MakeOid({1, 3, 6, 1, 4, 1, E, 10, extra});
    EXPECT_EQ(AddPropertyEntry(table, &oid, 0, 2, kElectrolyteKey), kNoRow);
  }
  // An OID already registered still answers its row.
  const OID first = MakeOid({1, 3, 6, 1, 4, 1, E, 9, 1, 1});
  EXPECT_EQ(AddPropertyEntry(table, &first, 0, 2, kElectrolyteKey), 0);
  const std::string console = EndConsoleCapture();

  // The queue is read until the receive call gives a negative result, so the comparison covers
  // every message waiting there, not just the first.
  std::vector<std::string> errors;
  EventMsg message{};
  while (ReceiveLogMessage(ptrCommonVolatileMemory->iErrorQueueID, &message) >= 0) errors.emplace_back(message.msgText);
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "ERROR - Register Property Failed! Discrete Property Table Full, AddPropertyEntry(), "
                        "No Error Number"}));
  EXPECT_NE(console.find("Discrete Property Table Full"), std::string::npos);

  // Every row kept its place, in strictly increasing order.
  uint16_t count = 0;
  // Starting from -1 asks for the first row and kNoRow ends the walk. In the loop step previous
  // takes r before r moves on; the other order would compare each row with itself.
  for (uint16_t r = NextLogicalRow(table, -1), previous = kNoRow; r != kNoRow;
       previous = r, r = NextLogicalRow(table, static_cast<int16_t>(r))) {
    if (previous != kNoRow) {
      const OID& a = Row(table, previous).oidIndex;
      const OID& b = Row(table, r).oidIndex;
      // Compares arc by arc as numbers, so 9.1.2 comes before 9.1.10. Equal OIDs fail too, which
      // rules out duplicates.
      EXPECT_TRUE(std::lexicographical_compare(a.usOIDValue, a.usOIDValue + a.usOIDLength, b.usOIDValue,
                                               b.usOIDValue + b.usOIDLength));
    }
    ++count;
  }
  // The count shows that the walk reached every row; a broken link would end it early with the
  // order still correct.
  EXPECT_EQ(count, capacity);
}

TEST_F(AlarmPropertiesTest, FindValue) {
  DiscreteProperties dp{};
  for (int k = 0; k < 5; ++k) dp.dvValues[k].usDiscreteValue = static_cast<uint16_t>(k + 1);
  DiscreteProperties shortList{};
  // The end mark in slot 2 stops the look-up, so value 3 in slot 3 is not found although it is
  // stored there, while value 2 in slot 1 is.
  const uint16_t listed[] = {1, 2, kDiscreteValueListEnd, 3, 4};
  for (int k = 0; k < 5; ++k) shortList.dvValues[k].usDiscreteValue = listed[k];
  struct Case {
    const DiscreteProperties* dp;
    uint16_t value;
    uint16_t expected;
  };
  // The answer is a slot number from 0, so value 5 gives 4. Values 0 and 6 and a null record give
  // kNoRow.
  const Case cases[] = {
      {&dp, 0, kNoRow},        {&dp, 1, 0},         {&dp, 5, 4},       {&dp, 6, kNoRow},
      {&shortList, 2, 1},      {&shortList, 3, kNoRow}, {nullptr, 1, kNoRow},
  };
  for (const Case& c : cases) EXPECT_EQ(DiscretePropertiesFindValue(c.dp, c.value), c.expected) << c.value;
}

TEST(SummaryMerge, AnalogStatesMergeByLevel) {
  struct Case {
    cas state;
    uint32_t major, minor;
    uint8_t summary;
  };
  // HIHI and LOLO are major and add 2 to the summary; HI and LO are minor and add 1. The undefined
  // state 9 must add nothing.
  const Case cases[] = {
      {cas::casNominal, 0, 0, 0},      {cas::casHIHI, 0x10, 0, 2}, {cas::casLOLO, 0x10, 0, 2},
      {cas::casHI, 0, 0x10, 1},        {cas::casLO, 0, 0x10, 1},   {static_cast<cas>(9), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    // Both words start with a bit already set, to show that merging adds bits and does not
    // overwrite them. HIHI makes the major word 0x1 | 0x10 = 0x11 and leaves the minor word at
    // 0x2.
    WorkingAlarmStatus status{0x1, 0x2, 0};
    ProcessSummaryAlarmStatusAnalog(c.state, 0x10, &status);
    EXPECT_EQ(status.workingSummaryMajorAlarmStatus, 0x1u | c.major);
    EXPECT_EQ(status.workingSummaryMinorAlarmStatus, 0x2u | c.minor);
    EXPECT_EQ(status.workingStringSummaryStatus, c.summary);
    AnalogProperties ap{};
    ap.enumCurrentAlarmState = c.state;
    // The status passed in is kept: 0x40 with a HIHI state gives 0x42.
    EXPECT_EQ(GetAnalogAlarmStatus(&ap, 0x40), 0x40 | c.summary);
  }
  // A null status has nothing to check afterwards; the call only has to return. The null record on
  // the next line gives back the 5 it was passed.
  ProcessSummaryAlarmStatusAnalog(cas::casHIHI, 1, nullptr);
  EXPECT_EQ(GetAnalogAlarmStatus(nullptr, 5), 5);
}

TEST(SummaryMerge, DiscreteStatesMergeByLevel) {
  struct Case {
    DiscreteAlarmState state;
    uint32_t major, minor;
    uint8_t summary;
  };
  const Case cases[] = {
      {DiscreteAlarmState::dasNominal, 0, 0, 0},
      {DiscreteAlarmState::dasDiscreteMajor, 0x4, 0, 2},
      {DiscreteAlarmState::dasDiscreteMinor, 0, 0x4, 1},
      {static_cast<DiscreteAlarmState>(3), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    // The summary starts at 1 so that a minor alarm meets a bit already set: 1 | 1 stays 1, where
    // adding would give 2. A major alarm gives 3.
    WorkingAlarmStatus status{0, 0, 1};
    ProcessSummaryAlarmStatusDiscrete(c.state, 0x4, &status);
    EXPECT_EQ(status.workingSummaryMajorAlarmStatus, c.major);
    EXPECT_EQ(status.workingSummaryMinorAlarmStatus, c.minor);
    EXPECT_EQ(status.workingStringSummaryStatus, 1 | c.summary);
    DiscreteProperties dp{};
    dp.enumDiscreteAlarmState = c.state;
    EXPECT_EQ(GetDiscreteAlarmStatus(&dp, 0), c.summary);
  }
  // A major and a minor alarm together give both bits.
  WorkingAlarmStatus status{};
  // The discrete alarm uses position 0x1 and the analog one 0x2, both on the same status. Each
  // lands in the word for its own level, and the summary collects 2 | 1 = 3.
  ProcessSummaryAlarmStatusDiscrete(DiscreteAlarmState::dasDiscreteMajor, 0x1, &status);
  ProcessSummaryAlarmStatusAnalog(cas::casLO, 0x2, &status);
  EXPECT_EQ(status.workingSummaryMajorAlarmStatus, 0x1u);
  EXPECT_EQ(status.workingSummaryMinorAlarmStatus, 0x2u);
  EXPECT_EQ(status.workingStringSummaryStatus, 3);
}

}  // namespace
