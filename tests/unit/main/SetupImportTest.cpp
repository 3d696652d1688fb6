// The set-up file import on a started supervisor: the site fixture that the
// csv module writes (tests/data/setup/make_setup_fixtures.py) applied in the
// combined and the split mode, the file's retirement and the reboot request,
// and the files that are refused.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "SetupFixtures.h"
#include "DataFile.h"
#include "EntityTable.h"
#include "RemoteModules.h"
#include "SetupFile.h"
#include "SharedSegments.h"
#include "SupervisorTestSupport.h"
#include "VirtualStrings.h"

namespace supervisortest {
namespace {

namespace fs = std::filesystem;

// Runs the import against the shared segments of a started supervisor and reads the result back
// from the entity tables. The file tests write a set-up file into the data folder, call Import()
// for one LoadSetupFile pass, then look up rows by key and check limits, severities, the retired
// file, the reboot request and the log queues. The section tests leave the file out and hand short
// texts to the functions for strings, combined and split strings and temperature groups. The
// import runs only once the store is marked complete, which SetUp does. This constant holds the
// three texts a valid file needs; a "$" must still follow.
constexpr const char* kValidHead = "Vantrel,Initial Cell Admittance,String Voltage\r\n";

// Keys have three parts and the unused ones are 0, so a one-part table is searched with b left
// out: Row(ptrVtlBatBatteryIndex, 1, 7) is jar 7 of string 1. An absent key gives kNoRow, which
// must not be used as an index; hence the ASSERT_NE checks before rows are used.
uint16_t Row(IndexColumn* index, uint16_t a, uint16_t b = 0) {
  const uint16_t key[3] = {a, b, 0};
  return EntityFind(index, key);
}

// Takes the value's number as counted from 1, so value 2 reads element 1.
DiscreteAlarmEnable Severity(const DiscreteProperties& property, int value) {
  return property.dvValues[value - 1].enumDiscreteAlarmEnable;
}

// Filled by position in the tests, so the order of the members must not change. The numbers are
// the stored integers, already scaled: 56.4 with one decimal place is 564.
struct Limits {
  int16_t hihi, hi, lo, lolo, deadband;
  uint32_t enable;
};

// Uses EXPECT throughout so that one wrong record shows all its differing fields at once. It also
// requires the initialised mark, so a record whose numbers merely happen to match does not pass.
void ExpectLimits(const AnalogProperties& p, const Limits& l, const char* what) {
  EXPECT_EQ(p.intHIHI, l.hihi) << what;
  EXPECT_EQ(p.intHI, l.hi) << what;
  EXPECT_EQ(p.intLO, l.lo) << what;
  EXPECT_EQ(p.intLOLO, l.lolo) << what;
  EXPECT_EQ(p.intDeadband, l.deadband) << what;
  EXPECT_EQ(static_cast<uint32_t>(p.enumAnalogAlarmEnable), l.enable) << what;
  EXPECT_EQ(p.usInitialized, kAnalogPropertiesInitialized) << what;
}

class SetupImportTest : public SupervisorTest {
 protected:
  // The skip has to be asked for again here, because a skip or return in the base SetUp leaves
  // only that function.
  void SetUp() override {
    SupervisorTest::SetUp();
    if (IsSkipped()) return;
    Start();
    MarkStoreComplete();
    // With another value in this marker LoadSetupFile does nothing, and the import tests would
    // find an untouched store.
    cvm().usVoltarisInitComplete = kVoltarisInitComplete;
    // Set to ready so that the tests can see the import leave the marker as it found it.
    cvm().snmpInitComplete = kTaskInitComplete;
    // The modules the temperature groups name.
    ASSERT_NE(CreateRem(111), kNoRow);
    ASSERT_NE(CreateRem(121), kNoRow);
  }

  std::string DataFolder() const { return Path("/home/admin/data"); }

  // The site fixture in the data folder, in virtual-string mode `vst`.
  void WriteSiteFixture(int vst) {
    // The writer asserts inside its own function, which ends only that function; the wrapper
    // passes a failed generator run on to this one.
    ASSERT_NO_FATAL_FAILURE(WriteSetupFixtures(DataFolder(), vst));
    // The generator writes the battery model file as well; removing it leaves the set-up file as
    // the one input of the test.
    fs::remove(DataFolder() + "/batterySpecs.csv");
  }

  // Binary mode keeps "\r\n" and the byte count exactly as given, which the tests at the size
  // limit depend on. An existing file of that name is replaced.
  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(DataFolder() + "/" + name, std::ios::binary) << text;
  }

  // One call is one pass of the import. The console text is returned for the tests that count its
  // lines; the others drop it.
  std::string Import() {
    StartConsoleCapture();
    LoadSetupFile();
    return EndConsoleCapture();
  }

  std::set<std::string> Backups() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path("/home/admin/data/backup")))
      names.insert(entry.path().filename().string());
    return names;
  }

  // Compares directory entries by exact spelling. "Setup.csv" counts as present here although the
  // import passes it by.
  bool SetupFilePresent() const {
    for (const auto& entry : fs::directory_iterator(DataFolder())) {
      const std::string name = entry.path().filename().string();
      if (name == "SETUP.CSV" || name == "setup.csv" || name == "Setup.csv") return true;
    }
    return false;
  }

  // The string must exist: the row found is used as an index without a check for kNoRow.
  VtlBatStringDefinations& String(uint16_t s) { return ptrVtlBatStringObjects[Row(ptrVtlBatStringIndex, s)]; }
};

TEST_F(SetupImportTest, TheSiteFixtureInCombinedModeBuildsTheSiteAndAsksForAReboot) {
  WriteSiteFixture(2);
  // Kept because the import has to raise this count by exactly one, whatever it was before.
  const uint16_t exitAllLoops = cvm().exitAllLoops;
  Import();

  // Site and controller rows.
  const uint16_t site = Row(ptrEntPhysicalTableIndex, 1);
  ASSERT_NE(site, kNoRow);
  EXPECT_STREQ(ptrEntityPhyObjects[site].entPhysicalAlias, "Plant, North");
  EXPECT_STREQ(ptrVtlBatAgentObjects->cVtlBatLocation, "Building 4, Room 12");
  EXPECT_EQ(ptrVtlBatAgentObjects->usVtlBatMeasurementInterval, 30);
  EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings, 2);
  EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlBatEnablePhysicalStringDisplay, 2);
  EXPECT_EQ(Severity(*ptrVtlBatControllerStatusDP, 1), DiscreteAlarmEnable::discreteEnableMajor);
  EXPECT_EQ(Severity(*ptrVtlBatControllerStatusDP, 2), DiscreteAlarmEnable::discreteEnableMinor);
  EXPECT_EQ(Severity(*ptrVtlBatControllerStatusDP, 3), DiscreteAlarmEnable::discreteDisable);

  // String 1 with its 24 jars.
  const uint16_t s1 = Row(ptrVtlBatStringIndex, 1);
  ASSERT_NE(s1, kNoRow);
  const VtlBatStringDefinations& one = ptrVtlBatStringObjects[s1];
  EXPECT_STREQ(one.vtlBatStringName, "Main Bank, String 1");
  EXPECT_EQ(one.usVtlBatStringJars, 24);
  EXPECT_EQ(one.usVtlBatStringType, 2);
  EXPECT_EQ(one.usVtlBatStringDischargeThreshold, 495);
  EXPECT_EQ(one.ucVtlBatStringEqualizationControl, 1);
  EXPECT_EQ(one.ucVtlBatStringPolarityControl, 1);  // "#volt" 2: the rule for 24 x 2 V type 2 does not apply
  EXPECT_EQ(one.ucVtlBatStringDiscovery, 1);
  EXPECT_EQ(one.ucVtlBatStringAggregateBlockThreshold, 3);
  // The threshold is signed; the minus in the cell has to survive the import.
  EXPECT_EQ(one.sVtlBatStringAggregateAdmittanceThreshold, -30);
  EXPECT_EQ(one.ucVtlBatStringVirtualString, 1);
  ExpectLimits(ptrVtlBatStringVoltageAP[s1], {564, 552, 504, 480, 5, 15}, "string voltage");
  ExpectLimits(ptrVtlBatStringJarVoltageDeltaAP[s1], {500, 250, 0, 0, 10, 12}, "jar voltage delta");
  ExpectLimits(ptrVtlBatStringCurrentAP[s1], {500, 300, -100, -200, 10, 15}, "float current");
  ExpectLimits(ptrVtlBatStringDischargeCurrentAP[s1], {300, 200, 0, 0, 5, 12}, "discharge current");
  ExpectLimits(ptrVtlBatStringRippleCurrentAP[s1], {55, 45, 0, 0, 2, 12}, "ripple current");
  EXPECT_EQ(Severity(ptrVtlBatStringDischargeStatusDP[s1], 2), DiscreteAlarmEnable::discreteEnableMinor);
  EXPECT_EQ(Severity(ptrVtlBatStringSensorComStatusDP[s1], 2), DiscreteAlarmEnable::discreteEnableMajor);
  EXPECT_EQ(Severity(ptrVtlBatStringAggregateAdmitStatusDP[s1], 2), DiscreteAlarmEnable::discreteEnableMajor);
  EXPECT_EQ(ptrVtlBatStringDischargeStatusDP[s1].usInitialized, kDiscretePropertiesInitialized);

  // The jars take string 1's column, then combined string A's (column 7).
  std::set<std::string> times;
  for (uint16_t jar = 1; jar <= 24; ++jar) {
    const uint16_t row = Row(ptrVtlBatBatteryIndex, 1, jar);
    ASSERT_NE(row, kNoRow) << jar;
    const VtlBatJarDefinations& j = ptrVtlBatBatteryObjects[row];
    // String 1's own column says 1500, as the split-mode test shows. Column 7 is applied after it
    // and leaves 1400, so this value proves the order of the two.
    EXPECT_EQ(j.usVtlBatJarCellInitialAdmittance, 1400) << jar;
    ExpectLimits(ptrVtlBatBatteryVoltageAP[row], {250, 240, 200, 190, 3, 15}, "jar voltage");
    ExpectLimits(ptrVtlBatBatteryTemperatureAP[row], {45, 40, 10, 5, 1, 15}, "jar temperature");
    EXPECT_EQ(Severity(ptrVtlBatBatteryElectrolyteLevelDP[row], 3), DiscreteAlarmEnable::discreteEnableMinor);
    EXPECT_EQ(Severity(ptrVtlBatBatteryElectrolyteLevelDP[row], 4), DiscreteAlarmEnable::discreteEnableMajor);
    // The length is passed because the stamp is taken as eight raw bytes; a zero among them must
    // not end the copy.
    times.insert(std::string(j.cVtlBatJarInitialAdmittanceTime, 8));
  }
  EXPECT_EQ(times.size(), 1u) << "one time for every jar of the import";
  EXPECT_EQ(Row(ptrVtlBatBatteryIndex, 1, 25), kNoRow);

  // String 2 has no jars: only its current limits and its sensor.
  const uint16_t s2 = Row(ptrVtlBatStringIndex, 2);
  ASSERT_NE(s2, kNoRow);
  // A string without jars still gets a row, since its current limits and its sensor need one.
  EXPECT_EQ(ptrVtlBatStringObjects[s2].usVtlBatStringJars, 0);
  EXPECT_EQ(ptrVtlBatStringCurrentAP[s2].intHIHI, 800);
  EXPECT_EQ(ptrVtlBatStringRippleCurrentAP[s2].intHIHI, 65);
  EXPECT_EQ(Row(ptrVtlBatStringIndex, 3), kNoRow);

  // The float current sensors of both strings; group 1's severities come last.
  const uint16_t fcs1 = Row(ptrEntPhysicalTableIndex, 131);
  const uint16_t fcs2 = Row(ptrEntPhysicalTableIndex, 132);
  ASSERT_NE(fcs1, kNoRow);
  ASSERT_NE(fcs2, kNoRow);
  EXPECT_EQ(ptrVtlEntityStatusTableObjects[fcs2].vtlEntityComStatus, 2);
  EXPECT_EQ(Severity(ptrVtlEntityComStatusDP[fcs2], 2), DiscreteAlarmEnable::discreteEnableMinor);
  EXPECT_EQ(Severity(ptrVtlEntityComStatusDP[fcs1], 2), DiscreteAlarmEnable::discreteEnableMinor);
  const uint16_t fcsRow1 = Row(ptrVtlRaFcsIndex, 131);
  ASSERT_NE(fcsRow1, kNoRow);
  EXPECT_EQ(Severity(ptrVtlRaFcsFloatSensorStatusDP[fcsRow1], 2), DiscreteAlarmEnable::discreteEnableMajor);

  // Combined strings A (string 1) and B (string 2).
  const uint16_t a = vstrings::VirtualStringRow(1);
  const uint16_t b = vstrings::VirtualStringRow(2);
  ASSERT_NE(a, kNoRow);
  ASSERT_NE(b, kNoRow);
  EXPECT_EQ(vstrings::VirtualStringRow(3), kNoRow);
  const VtlBatVirtualStringDefinations& va = ptrVtlBatVirtualStringObjects[a];
  EXPECT_STREQ(reinterpret_cast<const char*>(va.ucVtlBatVirtualStringName), "Combined A");
  EXPECT_EQ(va.usVtlBatVirtualStringDischargeThreshold, 482);
  EXPECT_EQ(va.ucVtlBatVirtualStringCurrentSensor, 1);
  EXPECT_EQ(va.ucVtlBatVirtualStringAggregateBlockThreshold, 4);
  EXPECT_EQ(va.sVtlBatVirtualStringAggregateAdmittanceThreshold, -25);
  EXPECT_EQ(ptrVtlBatVirtualStringVoltageAP[a].intHIHI, 570);
  EXPECT_EQ(Severity(ptrVtlBatVirtualStringDischargeStatusDP[a], 2), DiscreteAlarmEnable::discreteEnableMajor);
  EXPECT_EQ(Severity(ptrVtlBatVirtualStringSensorComStatusDP[a], 2), DiscreteAlarmEnable::discreteEnableMinor);
  EXPECT_EQ(ptrVtlBatStringObjects[s2].ucVtlBatStringVirtualString, 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(ptrVtlBatVirtualStringObjects[b].ucVtlBatVirtualStringName),
               "Combined B");

  // Temperature groups: all six exist; 1 and 2 as the file sets them.
  for (uint16_t g = 1; g <= 6; ++g) EXPECT_NE(Row(ptrVtlQuorvelGroupIndex, g), kNoRow) << g;
  const VtlQuorvelGroupDefinations& g1 = ptrVtlQuorvelGroupObjects[Row(ptrVtlQuorvelGroupIndex, 1)];
  const VtlQuorvelGroupDefinations& g2 = ptrVtlQuorvelGroupObjects[Row(ptrVtlQuorvelGroupIndex, 2)];
  EXPECT_EQ(g1.ucVtlQuorvelGroupEnable, 1);
  EXPECT_EQ(g2.ucVtlQuorvelGroupEnable, 2);
  EXPECT_EQ(g1.ucVtlQuorvelGroupAmbientRimNumber, 1);
  EXPECT_EQ(g2.ucVtlQuorvelGroupAmbientRimInput, 2);
  EXPECT_EQ(g1.sVtlQuorvelGroupCriticalEventTemperature, 355);
  EXPECT_EQ(g2.sVtlQuorvelGroupCriticalEventCurrent, 5500);
  EXPECT_EQ(g1.uiVtlQuorvelGroupThermalRunawayTime, 72u);
  EXPECT_EQ(g1.sVtlQuorvelGroupThermalRunawayCurrent, 6000);
  EXPECT_EQ(g1.uiVtlQuorvelGroupBatteryAgingTime, 36u);
  EXPECT_EQ(g1.sVtlQuorvelGroupBatteryAgingTemperature, 150);
  EXPECT_EQ(g1.sVtlQuorvelGroupBatteryAgingCurrent, 650);
  EXPECT_EQ(g1.sVtlQuorvelGroupFloatBaselineCurrent, 45);
  EXPECT_EQ(g1.ucVtlQuorvelGroupBreakerRomNumber, 1);
  EXPECT_EQ(g1.ucVtlQuorvelGroupBreakerRomOutput, 2);
  EXPECT_EQ(g2.ucVtlQuorvelGroupBreakerRomOutput, 1) << "output 5 is not stored";
  EXPECT_EQ(g2.ucVtlQuorvelGroupEnableBatterySensorDelta, 2);
  const uint16_t g1Row = Row(ptrVtlQuorvelGroupIndex, 1);
  EXPECT_EQ(Severity(ptrVtlQuorvelGroupCriticalEventStatusDP[g1Row], 2), DiscreteAlarmEnable::discreteEnableMinor);
  EXPECT_EQ(Severity(ptrVtlQuorvelGroupThermalRunawayStatusDP[g1Row], 2), DiscreteAlarmEnable::discreteEnableMajor);
  EXPECT_EQ(ptrVtlQuorvelGroupAmbientTemperatureAP[g1Row].intHIHI, 400);
  EXPECT_NE(Row(ptrVtlQuorvelTemperatureIndex, 1, 1), kNoRow);
  EXPECT_NE(Row(ptrVtlQuorvelTemperatureIndex, 1, 2), kNoRow);
  // An input number outside the accepted range skips its own probe and leaves the others of the
  // group in place.
  EXPECT_EQ(Row(ptrVtlQuorvelTemperatureIndex, 1, 3), kNoRow) << "input 7 makes no probe";
  // The key is the group and then the probe within it. The module input the probe is wired to is a
  // field of the row, here 6.
  const uint16_t probe = Row(ptrVtlQuorvelTemperatureIndex, 2, 2);
  ASSERT_NE(probe, kNoRow);
  EXPECT_EQ(ptrVtlQuorvelTemperatureObjects[probe].ucVtlQuorvelTemperatureRimInput, 6);
  EXPECT_EQ(ptrVtlQuorvelTemperatureAP[probe].intHIHI, 500);
  EXPECT_EQ(ptrVtlQuorvelTemperatureDeltaAP[probe].intHIHI, 80);
  EXPECT_EQ(Severity(ptrVtlQuorvelTemperatureSensorStatusDP[probe], 2), DiscreteAlarmEnable::discreteEnableMinor);
  EXPECT_EQ(Severity(*ptrVtlQuorvelSystemStatusDP, 2), DiscreteAlarmEnable::discreteEnableMajor);
  EXPECT_EQ(Severity(*ptrVtlQuorvelSystemStatusDP, 3), DiscreteAlarmEnable::discreteEnableMinor);
  EXPECT_EQ(Severity(*ptrVtlQuorvelSystemStatusDP, 4), DiscreteAlarmEnable::discreteDisable);
  EXPECT_EQ(ptrVtlQuorvelSystemObjects->ucVtlQuorvelAlarmAnnunciator, 2);
  EXPECT_EQ(ptrVtlQuorvelSystemObjects->usVtlQuorvelSystemControl, 1);
  EXPECT_EQ(Severity(ptrVtlEntityComStatusDP[Row(ptrEntPhysicalTableIndex, 111)], 2),
            DiscreteAlarmEnable::discreteEnableMajor);
  EXPECT_EQ(Severity(ptrVtlEntityComStatusDP[Row(ptrEntPhysicalTableIndex, 121)], 2),
            DiscreteAlarmEnable::discreteEnableMajor);

  // The end of the import.
  EXPECT_FALSE(SetupFilePresent());
  EXPECT_EQ(Backups().count("SETUP.bak01"), 1u);
  EXPECT_EQ(cvm().uiControllerResetRequired, kControllerResetRequest);
  EXPECT_EQ(cvm().snmpInitComplete, kTaskInitComplete);
  EXPECT_EQ(cvm().ucSetupRunning, 0);
  EXPECT_EQ(cvm().ucSetupState, 0);
  // The cast wraps the expected count the way the field itself does; without it 65535 + 1 would be
  // compared as 65536 against 0.
  EXPECT_EQ(cvm().exitAllLoops, static_cast<uint16_t>(exitAllLoops + 1));
  // Draining empties the queue, so it is done once and both messages are counted in the saved
  // copy.
  const std::vector<std::string> debug = DrainQueue(kDebugQueueKey);
  EXPECT_EQ(CountContaining(debug, "gn5main,Begin processing the setup file"), 1u);
  EXPECT_EQ(CountContaining(debug, "gn5main,Setup File processed without error"), 1u);
  EXPECT_TRUE(DrainQueue(kErrorQueueKey).empty());
}

// Mode 3 reads the same site but divides string 1: 24 jars at 12 per substring make 2 substrings.
TEST_F(SetupImportTest, TheSiteFixtureInSplitModeCutsString1IntoTwoSubstrings) {
  WriteSiteFixture(3);
  Import();
  EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings, 3);
  const VtlBatStringDefinations& parent = String(1);
  EXPECT_EQ(parent.ucVtlBatStringJarsPerSubString, 12);
  EXPECT_EQ(parent.ucVtlBatStringSubStringsPerString, 2);
  EXPECT_EQ(parent.ucVtlBatStringEqualizationControl, 2);
  for (uint16_t n = 1; n <= 2; ++n) {
    // Substrings live in the same table as combined strings but under ids built from the string
    // and the substring number, so number 1 stays free for combined string A and can be checked as
    // absent below.
    const uint16_t row = vstrings::VirtualStringRow(SubstringEntityID(1, n));
    ASSERT_NE(row, kNoRow) << n;
    EXPECT_EQ(ptrVtlBatVirtualStringObjects[row].usVtlBatVirtualStringDischargeThreshold, 246) << n;
    EXPECT_EQ(ptrVtlBatVirtualStringObjects[row].ucVtlBatVirtualStringAggregateBlockThreshold, 2) << n;
    // The four voltage limits are half of those of the whole string, 282 against 564 and 240
    // against 480, for half the jars.
    ExpectLimits(ptrVtlBatVirtualStringVoltageAP[row], {282, 276, 252, 240, 3, 15}, "substring voltage");
    EXPECT_EQ(Severity(ptrVtlBatVirtualStringDischargeStatusDP[row], 2), DiscreteAlarmEnable::discreteEnableMinor);
    EXPECT_EQ(Severity(ptrVtlBatVirtualStringAggregateAdmitStatusDP[row], 2),
              DiscreteAlarmEnable::discreteEnableMinor);
  }
  // Two substrings were asked for, so a third row would mean the loop ran too far.
  EXPECT_EQ(vstrings::VirtualStringRow(SubstringEntityID(1, 3)), kNoRow);
  EXPECT_EQ(vstrings::VirtualStringRow(1), kNoRow) << "no combined string in split mode";
  // String 2 was not split: its settings are cleared.
  EXPECT_EQ(String(2).ucVtlBatStringJarsPerSubString, 0);
  // The jars keep string 1's own column.
  EXPECT_EQ(ptrVtlBatBatteryObjects[Row(ptrVtlBatBatteryIndex, 1, 7)].usVtlBatJarCellInitialAdmittance, 1500);
  EXPECT_EQ(ptrVtlBatBatteryVoltageAP[Row(ptrVtlBatBatteryIndex, 1, 7)].intHIHI, 245);
  EXPECT_EQ(cvm().uiControllerResetRequired, kControllerResetRequest);
}

TEST_F(SetupImportTest, AnInvalidFileIsRetiredWithoutBeingApplied) {
  // The third text comes after the "$", so the file fails the validity check although it contains
  // all three.
  WriteFile("SETUP.CSV", "Vantrel,String Voltage\r\n$\r\nInitial Cell Admittance\r\n#sn,Never\r\n");
  Import();
  EXPECT_FALSE(SetupFilePresent());
  EXPECT_EQ(Backups().count("SETUP.bak01"), 1u);
  // The file goes to the backup folder as after a good import, but no reboot is asked for, as
  // nothing was changed.
  EXPECT_EQ(cvm().uiControllerResetRequired, 0u);
  EXPECT_EQ(cvm().snmpInitComplete, kTaskInitComplete);
  const std::vector<std::string> errors = DrainQueue(kErrorQueueKey);
  EXPECT_EQ(CountContaining(errors, "Setup File"), 1u);
  EXPECT_EQ(CountContaining(errors, "Invalid file"), 1u);
}

// The content is the same both times; the name alone decides. The test relies on a file system
// that tells upper from lower case, as otherwise the first pass would find the file.
TEST_F(SetupImportTest, OnlyTheFourSpellingsAreLookedFor) {
  WriteFile("Setup.csv", std::string(kValidHead) + "$\r\n");
  Import();
  EXPECT_TRUE(fs::exists(DataFolder() + "/Setup.csv"));
  EXPECT_EQ(cvm().uiControllerResetRequired, 0u);
  fs::rename(DataFolder() + "/Setup.csv", DataFolder() + "/setup.csv");
  Import();
  EXPECT_FALSE(fs::exists(DataFolder() + "/setup.csv"));
  EXPECT_EQ(cvm().uiControllerResetRequired, kControllerResetRequest);
}

TEST_F(SetupImportTest, NothingRunsWhileADiscoveryRunsOrTheStoreIsIncomplete) {
  WriteFile("SETUP.CSV", std::string(kValidHead) + "$\r\n");
  cvm().discovering = 1;
  Import();
  // Cleared before the second pass so that the incomplete store is the one reason left for the
  // import to hold back.
  cvm().discovering = 0;
  cvm().usVoltarisInitComplete = 1;
  Import();
  EXPECT_TRUE(SetupFilePresent());
  EXPECT_EQ(cvm().uiControllerResetRequired, 0u);
}

// The counterpart of the ready case: the import has to restore the marker it found, not simply set
// it to ready at the end.
TEST_F(SetupImportTest, AZelsnmpThatWasNotReadyIsNotMadeReady) {
  cvm().snmpInitComplete = 0;
  WriteFile("SETUP.CSV", std::string(kValidHead) + "$\r\n");
  Import();
  EXPECT_EQ(cvm().uiControllerResetRequired, kControllerResetRequest);
  EXPECT_EQ(cvm().snmpInitComplete, 0u);
}

// A valid file padded to `bytes` with a label row.
std::string ValidFileOfSize(size_t bytes) {
  std::string text = std::string(kValidHead) + "#sl,Padded\r\n";
  const std::string end = "\r\n$\r\n";
  // `bytes` must be at least 65, the 48 of the head, 12 of the label row and 5 of the end, or the
  // unsigned subtraction wraps. For 65535 it adds 65470 fill characters. The "$" stands behind
  // them, so a read cut short would lose it and the file would be invalid.
  text += std::string(bytes - text.size() - end.size(), 'x') + end;
  return text;
}

TEST_F(SetupImportTest, AFileOf65535BytesIsRead) {
  WriteFile("SETUP.CSV", ValidFileOfSize(65535));
  // Checks the test's own file first, so that a slip in the padding is not taken for a wrong size
  // limit.
  ASSERT_EQ(fs::file_size(DataFolder() + "/SETUP.CSV"), 65535u);
  Import();
  EXPECT_FALSE(SetupFilePresent());
  EXPECT_EQ(cvm().uiControllerResetRequired, kControllerResetRequest);
}

// One byte above the largest size read. Such a file is neither applied nor retired, so each pass
// meets it again, and the error log needs a limit of its own.
TEST_F(SetupImportTest, AFileOf65536BytesIsKeptAndReportedTenTimesThenOnce) {
  WriteFile("SETUP.CSV", ValidFileOfSize(65536));
  std::string console;
  for (int pass = 0; pass < 14; ++pass) console += Import();
  EXPECT_TRUE(SetupFilePresent());
  EXPECT_EQ(cvm().uiControllerResetRequired, 0u);
  EXPECT_EQ(cvm().snmpInitComplete, kTaskInitComplete);
  const std::vector<std::string> errors = DrainQueue(kErrorQueueKey);
  // Of the 14 passes the first ten log the failure and the eleventh adds that logging stops; the
  // last three reach the console but not the queue.
  EXPECT_EQ(CountContaining(errors, "Setup File Read"), 11u);
  EXPECT_EQ(CountContaining(errors, "Error logging stopped after 10 failures"), 1u);
  EXPECT_EQ(Occurrences(console, "Setup File Read"), 14u) << "the console still tells every pass";

  // Once the file is gone and a new one arrives, the count starts again.
  fs::remove(DataFolder() + "/SETUP.CSV");
  // The pass without a file is what resets the failure count. Without it the next failure would be
  // the fifteenth in a row and would stay out of the log.
  Import();
  WriteFile("SETUP.CSV", ValidFileOfSize(65536));
  Import();
  EXPECT_EQ(CountContaining(DrainQueue(kErrorQueueKey), "Setup File Read"), 1u);
}

// ------------------------------------------------- sections on small texts

class SetupSectionTest : public SetupImportTest {};

// Each string reads its own column, so string 3's values stand in the third cell. Current is
// stored unscaled (900) and ripple with one decimal place (7.5 as 75).
TEST_F(SetupSectionTest, AStringWithoutJarsNeedsBothCurrentBlocks) {
  const std::string both =
      "#jars,,,,\r\n#SF,\r\nHIHI,,,900\r\n#SR,\r\nHIHI,,,7.5\r\n";
  SetupString(3, both.c_str());
  const uint16_t row = Row(ptrVtlBatStringIndex, 3);
  ASSERT_NE(row, kNoRow);
  EXPECT_EQ(ptrVtlBatStringObjects[row].usVtlBatStringJars, 0);
  EXPECT_EQ(ptrVtlBatStringCurrentAP[row].intHIHI, 900);
  EXPECT_EQ(ptrVtlBatStringRippleCurrentAP[row].intHIHI, 75);

  // The same limit in string 4's column but no ripple block: one block alone does not bring a
  // string without jars into being.
  SetupString(4, "#jars,,,,\r\n#SF,\r\nHIHI,,,,900\r\n");
  EXPECT_EQ(Row(ptrVtlBatStringIndex, 4), kNoRow);
}

// The column number is the string's number, so the 45 belongs to string 2. The count is refused as
// a whole and not lowered to 40.
TEST_F(SetupSectionTest, AnExplicitCountAbove40CreatesNothing) {
  SetupString(2, "#jars,,45\r\n");
  EXPECT_EQ(Row(ptrVtlBatStringIndex, 2), kNoRow);
}

// A written 0 does not remove jars. The string keeps its 6, and the rows that follow, here the
// initial admittance, are still applied to each of them.
TEST_F(SetupSectionTest, ACountOf0KeepsTheJarsOfAnExistingString) {
  ASSERT_NE(CreateBatteryString(2, 6, 2), kNoRow);
  SetupString(2, "#jars,,0\r\n#init,,1234\r\n");
  EXPECT_EQ(String(2).usVtlBatStringJars, 6);
  for (uint16_t jar = 1; jar <= 6; ++jar)
    EXPECT_EQ(ptrVtlBatBatteryObjects[Row(ptrVtlBatBatteryIndex, 2, jar)].usVtlBatJarCellInitialAdmittance, 1234);
}

// Polarity control becomes 2 only through the combination of 24 jars, "#type" 2 and "#volt" 1; the
// site fixture has "#volt" 2 and ends with 1. The stored string type comes from "#volt", not from
// "#type", which is why it reads 1 here.
TEST_F(SetupSectionTest, TwentyFourTwoVoltJarsOfType2SetPolarityControl) {
  SetupString(1, "#jars,24\r\n#type,2\r\n#volt,1\r\n");
  EXPECT_EQ(String(1).ucVtlBatStringPolarityControl, 2);
  EXPECT_EQ(String(1).usVtlBatStringType, 1);
  EXPECT_EQ(String(1).ucVtlBatStringEqualizationControl, 2) << "\"#eq\" absent";
  // "#volt" is stored as written, whatever it is.
  SetupString(2, "#jars,,2\r\n#type,,2\r\n#volt,,12\r\n");
  EXPECT_EQ(String(2).usVtlBatStringType, 12);
  EXPECT_EQ(String(2).ucVtlBatStringPolarityControl, 1);
}

// Discovery's sensor type (1 voltage ramp, 2 addressed, 3 wireless) is kept
// across an import: "#volt" stands in only for a type not known yet.
TEST_F(SetupSectionTest, ALearnedSensorTypeIsKept) {
  const struct {
    uint16_t before;
    const char* volt;
    uint16_t after;
  } cases[] = {{kSensorTypeAddressed, "12", kSensorTypeAddressed}, {kSensorTypeRamp, "2", kSensorTypeRamp},
               {kSensorTypeWireless, "12", kSensorTypeWireless},   {kSensorTypeUnknown, "12", 12},
               {12, "2", 2},                                        {kSensorTypeAddressed, "", kSensorTypeAddressed}};
  for (const auto& c : cases) {
    ASSERT_NE(CreateBatteryString(1, 4, 12), kNoRow);
    // Written after the string is created, so each case starts from its own type and not from the
    // 12 passed on creation or the result of the case before.
    String(1).usVtlBatStringType = c.before;
    SetupString(1, (std::string("#jars,4\r\n#volt,") + c.volt + "\r\n").c_str());
    EXPECT_EQ(String(1).usVtlBatStringType, c.after) << c.before << " with #volt " << c.volt;
    EXPECT_EQ(String(1).usVtlBatStringJars, 4);
  }
}

// A cell of 0 is a given value, so the sensor's entity 131 is made, but its communication status
// must not become 2, as it does for string 2 in the site fixture.
TEST_F(SetupSectionTest, SensorCommunications0CreatesTheSensorButLeavesItsAlarm) {
  SetupString(1, "#jars,2\r\n#SCC,0\r\n");
  const uint16_t entity = Row(ptrEntPhysicalTableIndex, 131);
  ASSERT_NE(entity, kNoRow);
  EXPECT_NE(ptrVtlEntityStatusTableObjects[entity].vtlEntityComStatus, 2);
}

TEST_F(SetupSectionTest, ACombinedStringWithoutAMemberIsNotCreated) {
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
  ASSERT_NE(CreateBatteryString(1, 2, 2), kNoRow);
  ASSERT_NE(CreateBatteryString(2, 2, 2), kNoRow);
  ASSERT_NE(CreateBatteryString(3, 2, 2), kNoRow);
  // The letters are dealt out without the 0: the first A goes to string 1 and the second to string
  // 2, so string 3 gets none. B has no member and therefore no row.
  const char* text = "#ivs,A,0,A\r\n";
  SetupCombinedVirtualString(text, 'A');
  SetupCombinedVirtualString(text, 'B');
  EXPECT_NE(vstrings::VirtualStringRow(1), kNoRow);
  EXPECT_EQ(vstrings::VirtualStringRow(2), kNoRow);
  EXPECT_EQ(String(1).ucVtlBatStringVirtualString, 1);
  EXPECT_EQ(String(2).ucVtlBatStringVirtualString, 1);
  EXPECT_EQ(String(3).ucVtlBatStringVirtualString, 0);
}

TEST_F(SetupSectionTest, NoSensorIsMadeForACombinedStringWithoutACurrentSensor) {
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
  ASSERT_NE(CreateBatteryString(1, 2, 2), kNoRow);
  // "#csa" empty: sensor 0, which names no float current sensor (130 is none).
  SetupCombinedVirtualString("#ivs,A\r\n#SCC,,,,,,,2\r\n", 'A');
  const uint16_t row = vstrings::VirtualStringRow(1);
  ASSERT_NE(row, kNoRow);
  EXPECT_EQ(ptrVtlBatVirtualStringObjects[row].ucVtlBatVirtualStringCurrentSensor, 0);
  // Entity 130 would be 130 plus sensor 0. Both the entity table and the unit table are checked,
  // since a sensor has a row in each.
  EXPECT_EQ(Row(ptrEntPhysicalTableIndex, 130), kNoRow);
  EXPECT_EQ(Row(ptrVtlRaUnitIndex, 130), kNoRow);
}

TEST_F(SetupSectionTest, SplitSettingsCleared) {
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 3;
  ASSERT_NE(CreateBatteryString(2, 24, 2), kNoRow);
  String(2).ucVtlBatStringJarsPerSubString = 6;
  String(2).ucVtlBatStringSubStringsPerString = 4;
  // The text names 12 jars per substring and nothing else of a split. Both settings must go to 0,
  // so that the earlier division of 4 times 6 jars does not outlive the import.
  SetupSplitVirtualString("#jss,,12\r\n", 2);
  EXPECT_EQ(String(2).ucVtlBatStringJarsPerSubString, 0);
  EXPECT_EQ(String(2).ucVtlBatStringSubStringsPerString, 0);
}

TEST_F(SetupSectionTest, GroupSeveritiesAndSingleValues) {
  // Group 1 reads the first cell and group 2 the second. Group 1 has probe module 0, so its inputs
  // count for nothing; group 2 has module 1 but the inputs 7 and 0. Neither group gets a probe,
  // each for a different reason.
  const char* text =
      "#QVSSA,3,2,1,9\r\n#QVAA,\r\n#cemdt,35.5\r\n#cefcl,5.5\r\n#ceal,2\r\n#qvgjtr,0,1\r\n#qvgjt1,1,7\r\n"
      "#qvgjt2,1,0\r\n#qvgcbo,,4\r\n";
  // Set beforehand so that an untouched value can be told from a default.
  ptrVtlQuorvelSystemObjects->ucVtlQuorvelAlarmAnnunciator = 3;
  SetupQuorvel(text);
  EXPECT_EQ(ptrVtlQuorvelSystemObjects->ucVtlQuorvelAlarmAnnunciator, 3) << "an empty cell leaves it";
  // The critical event rows hold one value for the whole site, and it must reach all six groups.
  // 35.5 is stored with one decimal place as 355, 5.5 with three as 5500, and severity 2 is mapped
  // to minor here, where a string row would store major.
  for (uint16_t g = 1; g <= 6; ++g) {
    const uint16_t row = Row(ptrVtlQuorvelGroupIndex, g);
    ASSERT_NE(row, kNoRow);
    EXPECT_EQ(ptrVtlQuorvelGroupObjects[row].sVtlQuorvelGroupCriticalEventTemperature, 355);
    EXPECT_EQ(ptrVtlQuorvelGroupObjects[row].sVtlQuorvelGroupCriticalEventCurrent, 5500);
    EXPECT_EQ(Severity(ptrVtlQuorvelGroupCriticalEventStatusDP[row], 2), DiscreteAlarmEnable::discreteEnableMinor);
  }
  // Output 4 is accepted, whereas the site fixture's 5 is not stored.
  EXPECT_EQ(ptrVtlQuorvelGroupObjects[Row(ptrVtlQuorvelGroupIndex, 2)].ucVtlQuorvelGroupBreakerRomOutput, 4);
  EXPECT_EQ(Row(ptrVtlQuorvelTemperatureIndex, 1, 1), kNoRow) << "probe module 0";
  EXPECT_EQ(Row(ptrVtlQuorvelTemperatureIndex, 2, 1), kNoRow) << "input 7";
  EXPECT_EQ(Row(ptrVtlQuorvelTemperatureIndex, 2, 2), kNoRow) << "input 0";
}

}  // namespace
}  // namespace supervisortest
