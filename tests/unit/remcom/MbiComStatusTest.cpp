// Communications status of modules and packs, the two cursors, the mapping
// of packs to strings and the physical-string display rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "CommonMemory.h"
#include "MbiFixture.h"
#include "StringObjects.h"

namespace {

using mbitest::FetchReply;
using mbitest::MbiTest;
using mbitest::Received;

// Works on module 1, which is entity 151. The rows are looked up once after the module is made and
// passed to the handlers, which take table rows rather than entity numbers.
class MbiStatusTest : public MbiTest {
 protected:
  void SetUp() override {
    MbiTest::SetUp();
    if (IsSkipped()) return;
    CreateModule(1);
    rows_ = FindModuleRows(151);
  }
  // A pack's row is found by the entity of its module together with its address, here for module 1
  // only.
  uint16_t DeviceRow(uint8_t address) { return Row(ptrVtlRaDeviceIndex, 151, address); }
  ModuleRows rows_{};
};

// Packs are numbered through the modules, eight to each: n = (mbi - 1) * 8 + address. Two packs
// share a parent string, starting at 7, and the entity is the parent times 100 plus 1 or 2. Module
// 2, address 5 is pack 13, so parent 7 + 12 / 2 = 13 and entity 1301. Modules outside 1 to 4 and
// addresses outside 1 to 8 give 32766.
TEST(PackMapping, PackAddressesMapToSplitVirtualStrings) {
  struct Case {
    uint8_t mbi, address;
    uint16_t entity;
  };
  const Case cases[] = {{1, 1, 701},  {1, 2, 702},   {1, 3, 801},   {1, 8, 1002},  {2, 5, 1301}, {3, 4, 1602},
                        {4, 8, 2202}, {5, 1, 32766}, {0, 1, 32766}, {1, 0, 32766}, {1, 9, 32766}};
  for (const Case& c : cases)
    EXPECT_EQ(GetVirtualStringIndex(c.mbi, c.address), c.entity) << int{c.mbi} << "/" << int{c.address};
  // The two makes alternate, and a pack with no make yet starts with 1.
  EXPECT_EQ(NextDeviceType(1), 2);
  EXPECT_EQ(NextDeviceType(2), 1);
  EXPECT_EQ(NextDeviceType(0), 1);
}

// Status 1 is working and 2 is failed. Four failures in a row leave the module working, the fifth
// fails it, and a single success clears the run of errors.
TEST_F(MbiStatusTest, TheFifthFailedExchangeFailsTheModuleAndOneSuccessRestoresIt) {
  for (int n = 1; n <= 5; ++n) {
    HandleMbiComStatus(kRbusTimeout, rows_.entity, rows_.unit);
    EXPECT_EQ(Status(151).vtlEntityComStatus, n < 5 ? 1 : 2) << n;
  }
  // The run of errors stops at 5, while the poll and error totals go on counting to 6.
  HandleMbiComStatus(kRbusTimeout, rows_.entity, rows_.unit);
  EXPECT_EQ(Status(151).sequentialErrors, 5) << "no more counted once failed";
  EXPECT_EQ(Unit(151).uiVtlRaUnitPolls, 6u);
  EXPECT_EQ(Unit(151).uiVtlRaUnitErrors, 6u);
  EXPECT_EQ(cvm().totalRemErrors, 6u);
  EXPECT_EQ(cvm().SPIoutData[1] & 0x000F, 0x0005) << "both ports show the error colour";
  HandleMbiComStatus(0, rows_.entity, rows_.unit);
  EXPECT_EQ(Status(151).vtlEntityComStatus, 1);
  EXPECT_EQ(Status(151).sequentialErrors, 0);
  // Six failures and one success make 7 polls. This call lacks the entity row, so it must not add
  // an eighth even though the unit row is valid.
  HandleMbiComStatus(0, kNoRow, rows_.unit);
  EXPECT_EQ(Unit(151).uiVtlRaUnitPolls, 7u) << "nothing without the entity row";
}

// A pack is given up one failure earlier than a module, and its status is copied to the virtual
// string it feeds: address 3 of module 1 belongs to string 801.
TEST_F(MbiStatusTest, TheFourthFailedPackExchangeFailsThePackAndItsString) {
  // Asking for the row also creates the strings, so it has to come before PackString(801) is used.
  const uint16_t vRow = GetModbusStringRow(1, 3, kMakeNarada);
  const uint16_t device = DeviceRow(3);
  HandleDeviceComStatus(0, device, vRow);
  EXPECT_EQ(Pack(1, 3).usVtlRaMbiDeviceComStatus, 1);
  EXPECT_EQ(PackString(801).usVtlBatVirtualStringSensorComStatus, 1);
  for (int n = 1; n <= 4; ++n) {
    HandleDeviceComStatus(1, device, vRow);
    EXPECT_EQ(Pack(1, 3).usVtlRaMbiDeviceComStatus, n < 4 ? 1 : 2) << n;
    EXPECT_EQ(PackString(801).usVtlBatVirtualStringSensorComStatus, n < 4 ? 1 : 2) << n;
  }
  // One good exchange and four failed ones: the failures count as polls too.
  EXPECT_EQ(Pack(1, 3).uiVtlRaMbiDevicePolls, 5u);
  EXPECT_EQ(Pack(1, 3).uiVtlRaMbiDeviceErrors, 4u);
  HandleDeviceComStatus(0, device, vRow);
  EXPECT_EQ(Pack(1, 3).usVtlRaMbiDeviceComStatus, 1);
  EXPECT_EQ(PackString(801).usVtlBatVirtualStringSensorComStatus, 1);
}

// A poll count at its 32-bit maximum stays there instead of wrapping to 0, and the error count
// stops with it, so the two keep their proportion. The call has no string row, which the handler
// accepts.
TEST_F(MbiStatusTest, APackWhosePollCountStoppedCountsNothingMore) {
  Pack(1, 2).uiVtlRaMbiDevicePolls = 0xFFFFFFFF;
  Pack(1, 2).uiVtlRaMbiDeviceErrors = 17;
  HandleDeviceComStatus(1, DeviceRow(2), kNoRow);
  EXPECT_EQ(Pack(1, 2).uiVtlRaMbiDevicePolls, 0xFFFFFFFFu);
  EXPECT_EQ(Pack(1, 2).uiVtlRaMbiDeviceErrors, 17u);
}

// Revisions arrive as whole numbers and are shown with a point before the last digit: 41 becomes
// 4.1 and 10 becomes 1.0.
TEST_F(MbiStatusTest, AReplyGivesTheModulesRevisionsAndBusVoltage) {
  const Message m = Received(FetchReply(1, 1, 3, {0, 1}));  // firmware 41, hardware 10, bus count 1000
  HandleMbiData(&m, rows_.entity, rows_.unit);
  EXPECT_STREQ(Entity(151).entPhysicalFirmwareRev, "4.1");
  EXPECT_STREQ(Entity(151).entPhysicalHardwareRev, "1.0");
  EXPECT_EQ(Unit(151).usVtlRaUnitBusVoltage, 645);
  // The copy differs from the good reply in one data byte and carries an error, so an unchanged
  // revision shows that the error keeps the data from being used.
  Message failed = m;
  failed.rxBuffer[4] = 52;
  failed.error = kRbusTimeout;
  HandleMbiData(&failed, rows_.entity, rows_.unit);
  EXPECT_STREQ(Entity(151).entPhysicalFirmwareRev, "4.1") << "a failed exchange changes nothing";
}

// ------------------------------------------------------------ cursors

TEST_F(MbiStatusTest, WithNoPackIdentifiedTheDataCursorFindsNoneAndResumesDiscovery) {
  // Identification starts out paused here, so the 1 found afterwards was set by the cursor. The
  // result 255 lies outside the addresses 1 to 8 and means that no pack was found.
  Unit(151).ucVtlRaUnitDeviceDiscovery = 0;
  EXPECT_EQ(AdvanceModBusAddress(1, rows_.unit, 3), 255);
  EXPECT_EQ(Unit(151).ucVtlRaUnitDeviceDiscovery, 1);
  for (uint8_t a = 1; a <= 8; ++a) EXPECT_EQ(Pack(1, a).ucVtlRaMBIDeviceSummaryAlarmStatus & 0x10, 0x10) << int{a};
}

// Only packs with a known make are visited. With packs at 3 and 5 the cursor goes from 3 to 5,
// then past 8 and round to 3, and that wrap turns identification on again.
TEST_F(MbiStatusTest, TheDataCursorGoesToTheNextIdentifiedPackRoundTheEight) {
  Pack(1, 3).ucVtlRaMbiDeviceType = kMakeNarada;
  Pack(1, 5).ucVtlRaMbiDeviceType = kMakeDelta;
  Unit(151).ucVtlRaUnitDeviceDiscovery = 0;
  EXPECT_EQ(AdvanceModBusAddress(1, rows_.unit, 3), 5);
  EXPECT_EQ(Unit(151).ucVtlRaUnitDeviceAddress, 5);
  EXPECT_EQ(Unit(151).ucVtlRaUnitDeviceDiscovery, 0) << "no wrap yet";
  EXPECT_EQ(AdvanceModBusAddress(1, rows_.unit, 5), 3);
  EXPECT_EQ(Unit(151).ucVtlRaUnitDeviceDiscovery, 1) << "the wrap past 8 resumes identification";
  EXPECT_EQ(AdvanceModBusAddress(1, rows_.unit, 0), 3) << "an address outside 1 to 8 starts at 1";
  Pack(1, 3).ucVtlRaMbiDeviceType = kMakeUnknown;
  Pack(1, 5).ucVtlRaMbiDeviceType = kMakeUnknown;
  // With one pack left the search goes round the eight addresses and comes back to where it began.
  Pack(1, 1).ucVtlRaMbiDeviceType = kMakeNarada;
  EXPECT_EQ(AdvanceModBusAddress(1, rows_.unit, 1), 1) << "a single pack follows itself";
}

// A pack is passed over while it has a make and its status is 1. A pack without a make, or one
// whose status is 2, remains a candidate.
TEST_F(MbiStatusTest, TheIdentificationCursorSkipsServedPacksAndPausesOnTheWrap) {
  Pack(1, 5).ucVtlRaMbiDeviceDiscoveryState = 3;
  EXPECT_EQ(AdvanceModBusDiscoveryAddress(1, rows_.unit, 4), 5);
  EXPECT_EQ(Unit(151).ucVtlRaUnitDeviceDiscovery, 1) << "no pack served: the sweep goes on";
  Pack(1, 4).ucVtlRaMbiDeviceType = kMakeDelta;
  Pack(1, 4).usVtlRaMbiDeviceComStatus = 1;
  EXPECT_EQ(AdvanceModBusDiscoveryAddress(1, rows_.unit, 3), 5);
  EXPECT_EQ(Unit(151).ucVtlRaUnitDeviceDiscovery, 1) << "the sweeps at start run through";
  // From here on the start sweeps count as done, so an advance pauses identification while some
  // pack is served. Before this the same situation left it running.
  SetStartSweepsDone(1);
  // Set again so that the check below proves this call put the state back to 1.
  Pack(1, 5).ucVtlRaMbiDeviceDiscoveryState = 3;
  EXPECT_EQ(AdvanceModBusDiscoveryAddress(1, rows_.unit, 3), 5);
  EXPECT_EQ(Unit(151).ucVtlRaUnitDeviceDiscoveryAddress, 5);
  EXPECT_EQ(Pack(1, 5).ucVtlRaMbiDeviceDiscoveryState, 1);
  EXPECT_EQ(Unit(151).ucVtlRaUnitDeviceDiscovery, 0) << "a pack is served: one address a round of its data cycle";
  Unit(151).ucVtlRaUnitDeviceDiscovery = 1;
  // Going from 8 to 1 also sets the address flag, which marks a completed round.
  EXPECT_EQ(AdvanceModBusDiscoveryAddress(1, rows_.unit, 8), 1);
  EXPECT_EQ(Unit(151).ucVtlRaUnitDeviceDiscoveryAddressFlag, 1);
  EXPECT_EQ(Unit(151).ucVtlRaUnitDeviceDiscovery, 0);
  Pack(1, 4).usVtlRaMbiDeviceComStatus = 2;
  EXPECT_EQ(AdvanceModBusDiscoveryAddress(1, rows_.unit, 3), 4) << "a failed pack is tried again";
  // With no candidate left the search has to end by itself. It returns the address it was given
  // instead of looping on.
  for (uint8_t a = 1; a <= 8; ++a) {
    Pack(1, a).ucVtlRaMbiDeviceType = kMakeNarada;
    Pack(1, a).usVtlRaMbiDeviceComStatus = 1;
  }
  EXPECT_EQ(AdvanceModBusDiscoveryAddress(1, rows_.unit, 6), 6) << "all served: the address given";
  EXPECT_EQ(Unit(151).ucVtlRaUnitDeviceDiscoveryAddress, 6) << "after going once round";
}

// The status bits of the identified packs are combined with OR: 0x02 and 0x10 give 0x12. The bits
// of an address without a make are left out, even when they are set.
TEST_F(MbiStatusTest, TheRollUpTakesOnlyIdentifiedPacks) {
  Pack(1, 2).ucVtlRaMBIDeviceSummaryAlarmStatus = 0x10;
  Pack(1, 6).ucVtlRaMBIDeviceSummaryAlarmStatus = 0x02;
  EXPECT_EQ(RollupDeviceStatus(1), 0);
  Pack(1, 6).ucVtlRaMbiDeviceType = kMakeDelta;
  EXPECT_EQ(RollupDeviceStatus(1), 0x02);
  Pack(1, 2).ucVtlRaMbiDeviceType = kMakeNarada;
  EXPECT_EQ(RollupDeviceStatus(1), 0x12);
}

// ------------------------------------------------------------ strings

TEST_F(MbiStatusTest, APacksStringsAreMadeOnceAndVisibleThroughTheVirtualString) {
  // Starts from 1 so that the change to 3 can be seen when the first pack string is made.
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 1;
  // Module 2, address 5 is the first half of parent string 13. Making its virtual string 1301 also
  // makes the parent, with two substrings of 16 jars, and the sibling 1302.
  const uint16_t row = GetModbusStringRow(2, 5, kMakeDelta);
  ASSERT_NE(row, kNoRow);
  EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings, 3);
  const VtlBatStringDefinations& parent = ptrVtlBatStringObjects[Row(ptrVtlBatStringIndex, 13)];
  EXPECT_EQ(parent.usVtlBatStringJars, 32);
  EXPECT_EQ(parent.ucVtlBatStringJarsPerSubString, 16);
  EXPECT_EQ(parent.ucVtlBatStringSubStringsPerString, 2);
  EXPECT_EQ(parent.usVtlBatStringType, 4);
  EXPECT_EQ(parent.ucVtlBatStringCommunicationsOption, 5);
  EXPECT_STREQ(ptrVtlBatBatteryObjects[Row(ptrVtlBatBatteryIndex, 13, 17)].cVtlBatJarName, "String 13, Cell 17");
  EXPECT_EQ(PackString(1301).usVtlBatVirtualStringType, 4);
  EXPECT_EQ(PackString(1301).ucVtlBatVirtualStringPeriodicLoggingControl, 2);
  EXPECT_TRUE(HasString(1302)) << "the parent's other substring";
  // Cell 1 of substring 2 is jar 17 of the parent.
  EXPECT_EQ(Row(ptrVtlBatVirtualBatteryIndex, 1302, 1), Row(ptrVtlBatBatteryIndex, 13, 17));
  EXPECT_EQ(GetModbusStringRow(2, 5, kMakeDelta), row) << "found the second time";
  // Module 5 has no place in the mapping, so no string is made and no row is returned.
  EXPECT_EQ(GetModbusStringRow(5, 5, kMakeDelta), kNoRow);
}

// Module 2, address 3 is pack 11 and feeds string 1201. The first initialization writes the names,
// links the pack and its string to each other, and marks the pack as initialized.
TEST_F(MbiStatusTest, APacksNamesComeWithItsFirstDataStep) {
  const uint16_t row = GetModbusStringRow(2, 3, kMakeNarada);
  ASSERT_NE(CreateMBI(152, "ModBus Interface"), kNoRow);
  const ModuleRows rows = FindModuleRows(152);
  // This alias counts as not yet named by the operator, so the initialization may replace it with
  // a numbered one.
  std::strcpy(Entity(152).entPhysicalAlias, "Default MBI Name");
  PackDeviceInitialization(kMakeNarada, 2, 3, rows.entity, Row(ptrVtlRaDeviceIndex, 152, 3), row);
  EXPECT_STREQ(Entity(152).entPhysicalAlias, "ModBus Interface 2");
  EXPECT_STREQ(Pack(2, 3).cVtlRaDeviceName, "Narada Battery Pack 11");
  EXPECT_STREQ(reinterpret_cast<const char*>(PackString(1201).ucVtlBatVirtualStringName), "Narada Battery Pack 11");
  EXPECT_STREQ(Cell(1201, 1).cVtlBatJarName, "Narada Battery Pack 11, Unit 1");
  EXPECT_STREQ(Cell(1201, 16).cVtlBatJarName, "Narada Battery Pack 11, Unit 16");
  EXPECT_EQ(Pack(2, 3).usVtlRaDeviceVirtualStringEntityID, 1201);
  EXPECT_EQ(PackString(1201).ucVtlBatVirtualStringBatteryPackMbi, 152);
  EXPECT_EQ(PackString(1201).ucVtlBatVirtualStringBatteryPackDevice, 3);
  EXPECT_EQ(PackString(1201).ucVtlBatVirtualStringBatteryPackType, 1);
  EXPECT_EQ(PackString(1201).usVtlBatVirtualStringSensorComStatus, 32100) << "first time only";
  EXPECT_EQ(Pack(2, 3).ucVtlRaMbiDeviceTypeInitialized, 0xAA);
  // A pack of the other make in its place takes over the names given to
  // the old one; names the operator gave stay.
  std::strcpy(Cell(1201, 2).cVtlBatJarName, "Top cell");
  // Begins with the generated name but goes on after it. It has to survive, so only a name equal
  // to the whole generated text may be replaced.
  std::strcpy(Cell(1201, 3).cVtlBatJarName, "Narada Battery Pack 11, Unit 3 spare");
  // Replaces the starting value 32100, so that a later initialization writing it again would show
  // in the last check.
  PackString(1201).usVtlBatVirtualStringSensorComStatus = 1;
  PackDeviceInitialization(kMakeDelta, 2, 3, rows.entity, Row(ptrVtlRaDeviceIndex, 152, 3), row);
  EXPECT_STREQ(Cell(1201, 2).cVtlBatJarName, "Top cell");
  EXPECT_STREQ(Cell(1201, 1).cVtlBatJarName, "Delta Battery Pack 11, Unit 1");
  EXPECT_STREQ(Cell(1201, 3).cVtlBatJarName, "Narada Battery Pack 11, Unit 3 spare");
  EXPECT_STREQ(Pack(2, 3).cVtlRaDeviceName, "Delta Battery Pack 11");
  EXPECT_STREQ(reinterpret_cast<const char*>(PackString(1201).ucVtlBatVirtualStringName), "Delta Battery Pack 11");
  EXPECT_EQ(PackString(1201).ucVtlBatVirtualStringBatteryPackType, 2);
  // The make changes once more, but the pack no longer has its generated name, so the new make's
  // name is not written over it.
  std::strcpy(Pack(2, 3).cVtlRaDeviceName, "Rack 2 top");
  PackDeviceInitialization(kMakeNarada, 2, 3, rows.entity, Row(ptrVtlRaDeviceIndex, 152, 3), row);
  EXPECT_STREQ(Pack(2, 3).cVtlRaDeviceName, "Rack 2 top");
  EXPECT_EQ(PackString(1201).usVtlBatVirtualStringSensorComStatus, 1);
}

// The display value is 2 as soon as one of the strings 1 to 5 exists and 1 otherwise. In the last
// row string 5 decides and string 6 has no influence.
TEST_F(MbiStatusTest, OnlyStringsOneToFiveDecideThePhysicalStringDisplay) {
  struct Case {
    std::vector<uint16_t> strings;
    uint8_t display;
  };
  const Case cases[] = {{{}, 1}, {{6}, 1}, {{6, 7}, 1}, {{1}, 2}, {{5}, 2}, {{5, 6}, 2}};
  for (const Case& c : cases) {
    // Removes the strings of the row before. The range ends at 7 because that is the highest
    // number in the table.
    for (uint16_t s = 1; s <= 7; ++s)
      if (Row(ptrVtlBatStringIndex, s) != kNoRow) EraseString(s);
    for (uint16_t s : c.strings) ASSERT_NE(CreateBatteryString(s, 4, 12), kNoRow);
    ForcePhysicalStringsOff();
    EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlBatEnablePhysicalStringDisplay, c.display) << c.strings.size();
  }
}

}  // namespace
