// Virtual string records: the defaults of a first initialisation, what every
// later one refreshes, and the run-time part's own defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "StoreFixture.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"
#include "VirtualStrings.h"

namespace {

using VirtualStringRecordTest = StoreTest;

// The field holds unsigned bytes, hence the cast. The string ends at the first zero byte, so bytes
// behind it take no part in a comparison.
std::string Name(const VtlBatVirtualStringDefinations& v) {
  return reinterpret_cast<const char*>(v.ucVtlBatVirtualStringName);
}

// Row 5 becomes entity 203, a split string with parent 2, substring 3 and 8 jars. The settings are
// checked first, then the run-time values, and last that the property tables can be searched for
// the row's entries.
TEST_F(VirtualStringRecordTest, AFirstInitialisationGivesTheDefaults) {
  VtlBatVirtualStringDefinations& v = ptrVtlBatVirtualStringObjects[5];
  // Differs from the default of 10 expected below, so run-time defaults that are not written over
  // old contents would show.
  v.usVtlBatVirtualStringStatus = 99;  // left over in the row
  // The install date is taken during the call, so the clock is read on both sides of it; a single
  // expected value would fail whenever a second passes in between.
  const uint32_t before = GetLocalPOSIXtime();
  // The answer is 1 for a first initialisation and 0 for a later one.
  EXPECT_EQ(InitializeVirtualString(5, 203, 1, 2, 3, 8), 1);
  const uint32_t after = GetLocalPOSIXtime();

  EXPECT_EQ(v.usVtlBatVirtualStringInitialized, kVtlBatVirtualStringMarker);
  EXPECT_EQ(Name(v), "Split String 2.3");
  EXPECT_EQ(v.usVtlBatVirtualStringControl, 1);
  EXPECT_EQ(v.uiVtlBatVirtualStringConnectionAdmittance, 100000u);
  EXPECT_EQ(v.ucVtlBatVirtualStringEqualizationControl, 2);
  EXPECT_EQ(v.ucVtlBatVirtualStringPolarityControl, 1);
  EXPECT_EQ(v.ucVtlBatVirtualStringPeriodicLoggingControl, 3);
  EXPECT_EQ(v.ucVtlBatVirtualStringDischargeLoggingControl, 2);
  EXPECT_EQ(v.usVtlBatVirtualStringDischargeThreshold, 0);
  EXPECT_EQ(v.usVtlBatVirtualStringDischargeTimeout, 120);
  EXPECT_EQ(v.ucVtlBatVirtualStringParentString, 2);
  EXPECT_EQ(v.ucVtlBatVirtualStringSubstringNumber, 3);
  EXPECT_EQ(v.ubVtlBatVirtualStringBatteryWarrantyPeriod, 1);
  EXPECT_GE(v.uiVtlBatVirtualStringBatteryInstallDate, before);
  EXPECT_LE(v.uiVtlBatVirtualStringBatteryInstallDate, after);
  EXPECT_EQ(v.uiVtlBatVirtualStringBatteryManufactureDate, 946702800u);
  EXPECT_EQ(v.ucVtlBatVirtualStringDischargeCurrentInput, 1);
  EXPECT_EQ(v.ucVtlBatVirtualStringDischargeCurrentPolarity, 1);
  EXPECT_EQ(v.ucVtlBatVirtualStringAggregateBlockThreshold, 1);
  EXPECT_EQ(v.sVtlBatVirtualStringAggregateAdmittanceThreshold, -40);
  EXPECT_EQ(v.usVtlBatVirtualStringRechargeStatus, 1);
  EXPECT_EQ(v.usVtlBatVirtualStringUpdateRequired, 1);
  // Split: jar count and starting jar of substring 3 of 8 jars each.
  EXPECT_EQ(v.usVtlBatVirtualStringJars, 8);
  // Substrings 1 and 2 take jars 1 to 16, so the third starts at (3 - 1) * 8 + 1 = 17.
  EXPECT_EQ(v.ucVtlBatVirtualStringParentStartingJar, 17);
  // 203 is below 256, so the mask leaves it unchanged; this case does not show what becomes of a
  // larger entity id.
  EXPECT_EQ(v.ucVtlBatVirtualStringNumber, 203 & 0xFF);
  EXPECT_EQ(v.ucVtlBatVirtualStringQualityFactor, 100);
  // Run-time part.
  EXPECT_EQ(v.usVtlBatVirtualStringVolatileInitialized, kVtlBatVirtualStringVolatileMarker);
  EXPECT_EQ(v.usVtlBatVirtualStringRow, 5);
  EXPECT_EQ(v.usVtlBatVirtualStringEntityID, 203);
  EXPECT_EQ(v.usVtlBatVirtualStringStatus, 10);
  EXPECT_EQ(v.usVtlBatVirtualStringSensorComStatus, 2);
  EXPECT_EQ(v.sVtlBatVirtualStringCurrent, 32100);
  EXPECT_EQ(v.usVtlBatVirtualStringRippleCurrent, 32100);
  EXPECT_EQ(v.sVtlBatVirtualStringDischargeCurrent, 32100);
  EXPECT_EQ(v.usVtlBatVirtualStringDischargeStatus, 1);
  EXPECT_EQ(v.ucVtlBatVirtualStringDischargeControl, 1);
  EXPECT_EQ(v.ucVtlBatVirtualStringCurrentSensorDischarge, 1);
  EXPECT_EQ(v.ucVtlBatVirtualStringVoltageDischarge, 1);
  EXPECT_EQ(v.ucVtlBatVirtualStringSensorControl, 1);
  EXPECT_EQ(v.usVtlBatVirtualStringAggregateAdmitStatus, 1);
  EXPECT_EQ(v.usVtlBatVirtualStringBatteryPackAlarmStatus, 1);
  EXPECT_EQ(v.ucVtlBatVirtualStringStateOfHealth, 250);
  EXPECT_EQ(v.usVtlBatVirtualStringRemaingCapacity, 32100);
  EXPECT_EQ(v.usVtlBatVirtualStringStateOfCharge, 32100);
  EXPECT_EQ(v.usVtlBatVirtualStringBatteryPackAlarms, 32100);

  // Its seven properties, under .4.6.1.column.203.
  for (const PropertyRow& property : kVirtualStringProperties) {
    OID oid;
    // An assert, because searching for an identifier that was not built would prove nothing.
    ASSERT_TRUE(MakePropertyOid(&oid, kVirtualStringPropertyObject, property.column, {203}));
    // A property whose values member is zero is looked up among the analog ones, any other among
    // the discrete ones.
    const uint16_t r = SearchForOid(property.values == 0 ? ptrAnalogPropertyTable : ptrDiscretePropertyTable, &oid);
    EXPECT_NE(r, kNoRow) << "column " << property.column;
  }
  EXPECT_EQ(ptrCommonVolatileMemory->sortDisabled, 0);
}

// Three calls on the same row: the first sets the defaults, the second finds both markers in
// place, and the third finds only the marker of the settings.
TEST_F(VirtualStringRecordTest, LaterInitialisationsKeepTheSettingsAndRefreshTheRest) {
  VtlBatVirtualStringDefinations& v = ptrVtlBatVirtualStringObjects[2];
  ASSERT_EQ(InitializeVirtualString(2, 3, 0, 0, 0, 0), 1);
  EXPECT_EQ(Name(v), "Virtual String C");
  EXPECT_EQ(v.usVtlBatVirtualStringJars, 0);
  std::memset(v.ucVtlBatVirtualStringName, 'x', sizeof v.ucVtlBatVirtualStringName);
  v.usVtlBatVirtualStringDischargeThreshold = 450;
  // The second call moves this total into the ui field and leaves zero here, so the 77 seconds are
  // neither lost nor held twice.
  v.usVtlBatVirtualStringOldDischargeSecondsTotal = 77;
  v.ucVtlBatVirtualStringBatteryBank = 17;
  v.ucVtlBatVirtualStringQualityFactor = 3;
  // Not the default of 10, so a run-time part that was wrongly reset would be noticed.
  v.usVtlBatVirtualStringStatus = 1;

  EXPECT_EQ(InitializeVirtualString(2, 3, 0, 0, 0, 0), 0);
  EXPECT_EQ(Name(v), std::string(32, 'x'));
  EXPECT_EQ(v.usVtlBatVirtualStringDischargeThreshold, 450);
  EXPECT_EQ(v.uiVtlBatVirtualStringDischargeSecondsTotal, 77u);
  EXPECT_EQ(v.usVtlBatVirtualStringOldDischargeSecondsTotal, 0);
  EXPECT_EQ(v.ucVtlBatVirtualStringBatteryBank, 0);
  EXPECT_EQ(v.ucVtlBatVirtualStringQualityFactor, 100);
  EXPECT_EQ(v.usVtlBatVirtualStringStatus, 1) << "the run-time part keeps its values";

  // A run-time part without its marker gets its defaults, and settings out
  // of range are mended.
  v.usVtlBatVirtualStringVolatileInitialized = 0;
  // 450 survived the previous call, while 0xFFFF goes back to the default of 0: a setting is
  // replaced only when its value is not acceptable.
  v.usVtlBatVirtualStringDischargeThreshold = 0xFFFF;
  v.usVtlBatVirtualStringDischargeTimeout = 0xFFFF;
  v.ucVtlBatVirtualStringDischargeCurrentRim = 9;
  v.ucVtlBatVirtualStringDischargeCurrentInput = 7;
  v.ucVtlBatVirtualStringDischargeCurrentPolarity = 0;
  v.ucVtlBatVirtualStringCurrentSensor = 7;
  // Still 0, since the two markers are independent: losing the run-time one does not make this a
  // first initialisation, which would have replaced the name as well.
  EXPECT_EQ(InitializeVirtualString(2, 3, 0, 0, 0, 0), 0);
  EXPECT_EQ(v.usVtlBatVirtualStringStatus, 10);
  EXPECT_EQ(v.usVtlBatVirtualStringDischargeThreshold, 0);
  EXPECT_EQ(v.usVtlBatVirtualStringDischargeTimeout, 120);
  EXPECT_EQ(v.ucVtlBatVirtualStringDischargeCurrentRim, 0);
  EXPECT_EQ(v.ucVtlBatVirtualStringDischargeCurrentInput, 1);
  EXPECT_EQ(v.ucVtlBatVirtualStringDischargeCurrentPolarity, 1);
  EXPECT_EQ(v.ucVtlBatVirtualStringCurrentSensor, 0);

  // The first index behind the last row. The answer equals that of a later initialisation, so a
  // caller cannot tell the two apart by it.
  EXPECT_EQ(InitializeVirtualString(kMaxVirtualStrings, 3, 0, 0, 0, 0), 0) << "no such row";
  EXPECT_EQ(InitializeVirtualStringCurrentAlarms(kMaxVirtualStrings), 0);
  // Row 2 exists, but its current sensor was set back to 0 just above, so there is nothing to set
  // up alarms for.
  EXPECT_EQ(InitializeVirtualStringCurrentAlarms(2), 0) << "no current sensor";
}

}  // namespace
