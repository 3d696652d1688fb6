// The main loop's duties, pass by pass: saving what changed, the jar and
// string delete requests, the front-panel button, the USB over-current
// inputs, the database delete, the web page's IPv4 change, free space, the
// /etc handshake, the clock, and the Ethernet link.
#include <fcntl.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "BoardOutputs.h"
#include "ConsoleCapture.h"
#include "DataFile.h"
#include "EntityTable.h"
#include "IndexTable.h"
#include "RemoteModules.h"
#include "StringObjects.h"
#include "SupervisorTestSupport.h"
#include "VirtualStrings.h"

namespace supervisortest {
namespace {

using testing::HasSubstr;
using testing::Not;

class LoopTest : public SupervisorTest {
 protected:
  void SetUp() override {
    SupervisorTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Start();
  }

  // Strings 1 to 3 of four jars each, known to every program.
  void MakePlant() {
    // An ASSERT in a helper leaves the helper only; the test that called MakePlant() goes on with
    // whatever was created.
    for (uint16_t string = 1; string <= 3; ++string) ASSERT_NE(CreateBatteryString(string, 4, 2), kNoRow);
    // Without a complete store IsStringUpdateRequired() answers 0, so no raised counter would lead
    // to a string file being saved.
    MarkStoreComplete();
    Pass();  // settles the first-pass writes
    ClearUpdateCounters();
  }

  // What the data-file writers leave once a file is committed: the file, and
  // its counters cleared.
  void ClearUpdateCounters() {
    for (const std::string name : {"string1.d", "string2.d", "string3.d", "miscData.d"}) {
      const std::string path = Path("/home/admin/data/") + name;
      // Opening the stream creates a missing file empty; a file that is already there keeps its
      // contents.
      if (!std::filesystem::exists(path)) std::ofstream{path};
    }
    // Rows are cleared up to the table's limit, not just those in use. RecentAdmittance expects no
    // "Update" on the console at all, so one watched counter left standing would make it fail. A
    // new property array whose counter leads to a save has to be added to these lists.
    for (uint16_t row = 0; row < kMaxStrings; ++row) {
      ptrVtlBatStringObjects[row].usVtlBatStringUpdateRequired = 0;
      for (AnalogProperties* a : {ptrVtlBatStringVoltageAP, ptrVtlBatStringCurrentAP, ptrVtlBatStringJarVoltageDeltaAP,
                                  ptrVtlBatStringDischargeCurrentAP, ptrVtlBatStringRippleCurrentAP})
        a[row].usUpdateRequired = 0;
      for (DiscreteProperties* d : {ptrVtlBatStringDischargeStatusDP, ptrVtlBatStringSensorComStatusDP,
                                    ptrVtlBatStringAggregateAdmitStatusDP})
        d[row].usUpdateRequired = 0;
    }
    for (uint16_t row = 0; row < kMaxJars; ++row) {
      ptrVtlBatBatteryObjects[row].usVtlBatJarUpdateRequired = 0;
      for (AnalogProperties* a : {ptrVtlBatBatteryTemperatureAP, ptrVtlBatBatteryVoltageAP, ptrVtlBatBatteryCellCondChangeAP})
        a[row].usUpdateRequired = 0;
      ptrVtlBatBatteryElectrolyteLevelDP[row].usUpdateRequired = 0;
    }
    // These belong to the miscellaneous file, not to a string's file. The last of them is a plain
    // request flag rather than a counter of a record.
    site().usVtlBatUpdateRequired = 0;
    ptrVtlVRFreeDriveSpaceAP[0].usUpdateRequired = 0;
    ptrVtlVRThumbDriveStatusDP[0].usUpdateRequired = 0;
    ptrVtlBatControllerStatusDP[0].usUpdateRequired = 0;
    cvm().writeNonvolatileDataFile = 0;
  }

  // Use this only for a string that exists: EXPECT_NE records a missing row but does not stop the
  // indexing after it. Tests that ask whether a string is gone use StringRow(), which hands kNoRow
  // back.
  VtlBatStringDefinations& String(uint16_t string) {
    const uint16_t key[3] = {string, 0, 0};
    const uint16_t row = EntityFind(ptrVtlBatStringIndex, key);
    EXPECT_NE(row, kNoRow);
    return ptrVtlBatStringObjects[row];
  }
  uint16_t StringRow(uint16_t string) {
    const uint16_t key[3] = {string, 0, 0};
    return EntityFind(ptrVtlBatStringIndex, key);
  }
  // A jar is keyed by string and jar number, a string by its number with zeros behind it. Tests
  // look rows up by key each time instead of assuming that row and number agree.
  uint16_t JarRow(uint16_t string, uint16_t jar) {
    const uint16_t key[3] = {string, jar, 0};
    return EntityFind(ptrVtlBatBatteryIndex, key);
  }
};

TEST_F(LoopTest, FirstPassSavesTheMiscellaneousFileAndPublishes) {
  const std::string output = Pass();
  EXPECT_THAT(output, HasSubstr("gn5main.main() Update MiscData file, total updates 1\n\r"));
  EXPECT_EQ(cvm().writeNonvolatileDataFile, 0u);
  EXPECT_EQ(cvm().mainTaskLoops, 1u);
  EXPECT_EQ(MainState().loops, 1u);
  EXPECT_EQ(cvm().usVoltarisInitComplete, 0) << "the other programs have not reported";
  MarkStoreComplete();
  Pass();
  EXPECT_EQ(cvm().usVoltarisInitComplete, kVoltarisInitComplete);
  // The waits of both passes add up to a multiple of 10 ms. The clock is the fake one, so the test
  // itself does not wait that long.
  EXPECT_EQ(FakeClock::sleptMs % 10, 0u);
}

TEST_F(LoopTest, StoreIsNotCompleteWithoutTheTemperatureSystem) {
  cvm().usStringsInitialized = kStringsInitialized;
  cvm().usRemInitialized = kRemInitialized;
  // Two of the initialisation flags are set and the temperature system's is left out. The field
  // holds a value of its own beforehand, so the pass is shown neither to publish completion nor to
  // reset the field.
  cvm().usVoltarisInitComplete = 7;
  Pass();
  EXPECT_EQ(cvm().usVoltarisInitComplete, 7);
}

// What was changed, and the file whose rewrite it must cause.
struct ChangeCase {
  const char* name;
  // The parameter values are built when the tests are registered, before any store exists. A
  // function taking the rows puts off the access until MakePlant() has run, and the lambdas must
  // capture nothing to convert to this pointer.
  void (*change)(uint16_t stringRow, uint16_t jarRow);
  const char* line;  // "" when the change must cause no rewrite
};
// Lets a failure message show the case's name instead of the raw bytes of the structure.
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class SavesTest : public LoopTest, public testing::WithParamInterface<ChangeCase> {};

TEST_P(SavesTest, ARaisedCounterRewritesExactlyThatFile) {
  MakePlant();
  // Read after MakePlant(), whose settling pass may itself save files, so that the differences
  // below belong to the one change.
  const uint32_t stringWrites = MainState().stringWrites;
  const uint32_t miscWrites = MainState().miscWrites;
  // String 2 has a neighbour on either side, and jar 3 is neither first nor last of its four, so a
  // row or number that is off by one would show up as another string's file.
  GetParam().change(StringRow(2), JarRow(2, 3));
  const std::string output = Pass();
  const std::string expected = GetParam().line;
  for (const char* other : {"Update string 1 file", "Update string 3 file"}) EXPECT_THAT(output, Not(HasSubstr(other)));
  // The expected text picks the branch: a string line must raise stringWrites by one and leave
  // miscWrites alone, any other line the reverse, and an empty one allows no update line whatever.
  if (expected.find("string 2") != std::string::npos) {
    EXPECT_THAT(output, HasSubstr(expected));
    EXPECT_EQ(MainState().stringWrites, stringWrites + 1);
    EXPECT_EQ(MainState().miscWrites, miscWrites);
  } else if (!expected.empty()) {
    EXPECT_THAT(output, HasSubstr(expected));
    EXPECT_EQ(MainState().stringWrites, stringWrites);
    EXPECT_EQ(MainState().miscWrites, miscWrites + 1);
  } else {
    EXPECT_THAT(output, Not(HasSubstr("Update")));
    EXPECT_EQ(MainState().stringWrites, stringWrites);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Counters, SavesTest,
    testing::Values(
        ChangeCase{"StringRecord",
                   [](uint16_t s, uint16_t) {
                     RaiseUpdateCounter(ptrVtlBatStringObjects[s].usVtlBatStringUpdateRequired);
                   },
                   "Update string 2 file"},
        ChangeCase{"StringProperty",
                   [](uint16_t s, uint16_t) {
                     RaiseUpdateCounter(ptrVtlBatStringSensorComStatusDP[s].usUpdateRequired);
                   },
                   "Update string 2 file"},
        ChangeCase{"JarRecord",
                   [](uint16_t, uint16_t j) {
                     // A jar has no file of its own; a change to it is saved with the string it
                     // belongs to, here string 2.
                     RaiseUpdateCounter(ptrVtlBatBatteryObjects[j].usVtlBatJarUpdateRequired);
                   },
                   "Update string 2 file"},
        ChangeCase{"JarProperty",
                   [](uint16_t, uint16_t j) { RaiseUpdateCounter(ptrVtlBatBatteryVoltageAP[j].usUpdateRequired); },
                   "Update string 2 file"},
        ChangeCase{"OldAdmittance",
                   [](uint16_t s, uint16_t) {
                     // The limit is half an hour, 1800 s. A measurement 1801 s old is past it and
                     // is saved.
                     ptrVtlBatStringObjects[s].uiVtlBatStringLastAdmittanceMeasTime = FakeClock::utc - 1801;
                   },
                   "Update string 2 file"},
        ChangeCase{"RecentAdmittance",
                   [](uint16_t s, uint16_t) {
                     // Exactly 1800 s old is not yet past the limit, so the comparison must stay
                     // strict.
                     ptrVtlBatStringObjects[s].uiVtlBatStringLastAdmittanceMeasTime = FakeClock::utc - 1800;
                   },
                   ""},
        ChangeCase{"SiteRecord",
                   [](uint16_t, uint16_t) { RaiseUpdateCounter(ptrVtlBatAgentObjects->usVtlBatUpdateRequired); },
                   "Update MiscData file"},
        ChangeCase{"ControllerStatusProperty",
                   [](uint16_t, uint16_t) { RaiseUpdateCounter(ptrVtlBatControllerStatusDP[0].usUpdateRequired); },
                   "Update MiscData file"},
        ChangeCase{"NonvolatileRequest", [](uint16_t, uint16_t) { ptrCommonVolatileMemory->writeNonvolatileDataFile = 1; },
                   "Update MiscData file"}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// A full drive: every pass tries the save again. Each file's failure is
// posted ten times, then once with the cut-off, then only on the console;
// nothing is told or counted as an update until a save succeeds, and a
// later failure is posted again.
const DataFileIo kFullDriveIo = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int, const void*, size_t) -> ssize_t {
      // Only the write step fails; open, fsync, close and rename are the real calls. errno has to
      // be set because the console text is expected to carry the system's wording for it.
      errno = ENOSPC;
      return -1;
    },
    ::fsync, ::close, ::rename,
};

TEST_F(LoopTest, SavesThatKeepFailingAreReportedTenTimesThenOnceAndNeverCounted) {
  MakePlant();
  DrainQueue(kErrorQueueKey);
  const uint32_t writes = MainState().stringWrites;
  const std::string file = Path("/home/admin/data/string2.d");
  SetDataFileIo(&kFullDriveIo);
  std::string output;
  // Fourteen passes cover all three stages: ten failures posted, the eleventh posted as the
  // cut-off, and three more that reach only the console.
  for (int pass = 0; pass < 14; ++pass) {
    ptrVtlBatStringObjects[StringRow(2)].usVtlBatStringUpdateRequired = 1;
    output = Pass();
    EXPECT_THAT(output, Not(HasSubstr("Update string 2 file")));
  }
  // `output` holds the fourteenth pass, well after the cut-off, so these lines show that the
  // console still names the error and the file when the queue no longer gets them.
  EXPECT_THAT(output, HasSubstr("No space left on device"));
  EXPECT_THAT(output, HasSubstr(file));
  EXPECT_THAT(output, Not(HasSubstr("File Open")));
  const std::vector<std::string> errors = DrainQueue(kErrorQueueKey);
  // The cut-off entry does not contain the path, otherwise this count would be 11.
  EXPECT_EQ(CountContaining(errors, file), 10u);
  EXPECT_EQ(CountContaining(errors, "File Write Failed! Error logging stopped after 10 failures"), 1u);
  EXPECT_EQ(MainState().stringWrites, writes);

  SetDataFileIo(nullptr);
  // Nothing raises the counter between the last failed pass and this one, so this save shows that
  // the change stayed pending through the failures.
  EXPECT_THAT(Pass(), HasSubstr("Update string 2 file"));
  EXPECT_EQ(MainState().stringWrites, writes + 1);
  // The successful save above ended the run of failures. One more failure must therefore be posted
  // with its path again, not swallowed as the continuation of a run already cut off.
  SetDataFileIo(&kFullDriveIo);
  ptrVtlBatStringObjects[StringRow(2)].usVtlBatStringUpdateRequired = 1;
  Pass();
  SetDataFileIo(nullptr);
  EXPECT_EQ(CountContaining(DrainQueue(kErrorQueueKey), file), 1u) << "a new run of failures";
}

TEST_F(LoopTest, AdmittanceIsSavedOnceAfterHalfAnHour) {
  MakePlant();
  // 3600 s is past the 1800 s limit, so the first question answers 1 and sets the time to 0. From
  // then on 0 has to mean that no measurement is waiting; taken as a time it would look very old
  // and cause a save in every pass.
  String(2).uiVtlBatStringLastAdmittanceMeasTime = FakeClock::utc - 3600;
  EXPECT_EQ(IsStringUpdateRequired(2), 1);
  EXPECT_EQ(String(2).uiVtlBatStringLastAdmittanceMeasTime, 0u);
  EXPECT_EQ(IsStringUpdateRequired(2), 0);
}

TEST_F(LoopTest, NothingIsSavedWhileAStringDiscoveryRunsOrTheStoreIsIncomplete) {
  MakePlant();
  // The counter is raised once and never again. The last call answering 1 shows that the two
  // refusals only put the save off and did not use up the request.
  ++String(1).usVtlBatStringUpdateRequired;
  cvm().discovering = 1;
  EXPECT_EQ(IsStringUpdateRequired(1), 0);
  cvm().discovering = 0;
  cvm().usVoltarisInitComplete = 0;
  EXPECT_EQ(IsStringUpdateRequired(1), 0);
  cvm().usVoltarisInitComplete = kVoltarisInitComplete;
  EXPECT_EQ(IsStringUpdateRequired(1), 1);
}

TEST_F(LoopTest, JarDeleteRequest) {
  MakePlant();
  // Raising the counter is the whole request; the next pass finds it and does the delete. The
  // other jars keep their numbers, so jar 4 is still found as jar 4 afterwards.
  ++ptrVtlBatBatteryObjects[JarRow(1, 3)].usVtlBatJarDeleteRequired;
  const std::string output = Pass();
  EXPECT_THAT(output, HasSubstr("HandleJarDelete() Delete string 1, jar 3\n\r"));
  EXPECT_EQ(JarRow(1, 3), kNoRow);
  EXPECT_NE(JarRow(1, 2), kNoRow);
  EXPECT_NE(JarRow(1, 4), kNoRow);
  EXPECT_THAT(output, HasSubstr("Update string 1 file")) << "the string's file follows the delete";
}

TEST_F(LoopTest, StringDeleteRequestTakesItsFloatCurrentSensorAlong) {
  MakePlant();
  ASSERT_NE(CreateRem(FcsEntityOfString(2)), kNoRow);
  // The sensor's unit is keyed by the entity derived from its string, 132 for string 2 as the
  // console line shows. The key stays usable after the delete to prove that the row is gone.
  const uint16_t unit[3] = {FcsEntityOfString(2), 0, 0};
  const uint16_t unitRow = FindTheEntityRow(ptrVtlRaUnitIndex, unit);
  ASSERT_NE(unitRow, kNoRow);
  ++String(2).usVtlBatStringDeleteRequired;
  const std::string output = Pass();
  EXPECT_THAT(output, HasSubstr("gn5main.main() Delete string 2 and associated FCS\n\r"));
  EXPECT_THAT(output, HasSubstr("gn5main.main() Delete FCS 132, unitRow"));
  EXPECT_EQ(StringRow(2), kNoRow);
  EXPECT_EQ(JarRow(2, 1), kNoRow);
  EXPECT_NE(StringRow(1), kNoRow);
  // stringsToDiscover is indexed by the string's number, not by its row, which no longer exists at
  // this point.
  EXPECT_EQ(cvm().stringsToDiscover[2], 1) << "the port is discovered again";
  EXPECT_EQ(cvm().stringsToDiscover[1], 0);
  EXPECT_EQ(FindTheEntityRow(ptrVtlRaUnitIndex, unit), kNoRow) << "the sensor went with its string";
}

TEST_F(LoopTest, NoDataFileIsWrittenWhileADatabaseDeleteStands) {
  MakePlant();
  // The delete stands before the pass starts, together with a string change, a site change, a
  // write request and a jar delete. Each of these would cause work on its own, so the quiet pass
  // shows that the database delete holds all of them back.
  cvm().deleteDatabase = kDeleteDatabaseRequest;
  ++String(1).usVtlBatStringUpdateRequired;
  ++site().usVtlBatUpdateRequired;
  cvm().writeNonvolatileDataFile = 1;
  ++ptrVtlBatBatteryObjects[JarRow(2, 2)].usVtlBatJarDeleteRequired;
  const uint32_t misc = MainState().miscWrites;
  const std::string output = Pass();
  EXPECT_THAT(output, Not(HasSubstr("Update")));
  EXPECT_EQ(MainState().miscWrites, misc);
  EXPECT_NE(JarRow(2, 2), kNoRow) << "no string is touched meanwhile";
  EXPECT_EQ(cvm().deleteDatabase, kDeleteDatabaseRequest) << "the delete repeats until the restart";
}

TEST_F(LoopTest, CombinedVirtualStringIsSavedAndDeletedOnRequest) {
  MakePlant();
  site().ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::combined);
  ASSERT_NE(CreateVirtualString('A'), kNoRow);
  std::string output = Pass();
  // Virtual string A appears as entity 65, the character code of 'A', while VirtualStringRow()
  // below finds the same string by the number 1.
  EXPECT_THAT(output, HasSubstr("gn5main.main() Update combined virtual string file, entityID 65, updates 1\n\r"))
      << "no file yet";
  // With the file in place its absence is no longer a reason to save, and the delete request has a
  // file to act on.
  std::ofstream{Path("/home/admin/data/vstringA.d")};
  cvm().ucDeleteAllVirtualStringFiles = 1;
  const uint16_t row = vstrings::VirtualStringRow(1);
  ASSERT_NE(row, kNoRow);
  RaiseUpdateCounter(ptrVtlBatVirtualStringObjects[row].usVtlBatVirtualStringDeleteRequired);
  output = Pass();
  EXPECT_THAT(output, HasSubstr("gn5main.main() virtualString A requesting deletion\n\r"));
  EXPECT_EQ(vstrings::VirtualStringRow(1), kNoRow);
  EXPECT_EQ(cvm().ucDeleteAllVirtualStringFiles, 1) << "waits while virtual strings are on";
  // The request to delete all files has been left standing since the earlier pass. Turning the
  // mode off is all that changes, and the next pass then carries it out and clears the flag.
  site().ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::off);
  Pass();
  EXPECT_EQ(cvm().ucDeleteAllVirtualStringFiles, 0);
}

// The front-panel button held for a number of inner iterations, then let go.
struct ButtonCase {
  int held;
  bool restores;
};
void PrintTo(const ButtonCase& c, std::ostream* out) { *out << "held " << c.held; }

class ButtonTest : public LoopTest, public testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonTest, HoldingSixtyIterationsRestoresTheFactoryAddress) {
  DrainQueue(kDebugQueueKey);
  StartConsoleCapture();
  board().SetButton(true);
  // The iterations work from the input word, not from the button itself, so every change on the
  // board needs an UpdateSPI() before they can see it.
  UpdateSPI();  // the input word as the board reads it now
  for (int i = 0; i < GetParam().held; ++i) MainInnerIteration();
  board().SetButton(false);
  UpdateSPI();
  for (int i = 0; i < 2; ++i) MainInnerIteration();
  EndConsoleCapture();
  const std::vector<std::string> debug = DrainQueue(kDebugQueueKey);
  // Held for 59 iterations nothing happens, at 60 the address is restored. Held for 150 there is
  // still one report, although 60 fits into it twice: a hold restores once, however long it lasts.
  EXPECT_EQ(CountContaining(debug, "User,Restored default IP v4 address"), GetParam().restores ? 1u : 0u);
  // Restoring the address also asks for a controller reset; a hold that is too short must leave
  // both the request and the stored address alone.
  EXPECT_EQ(cvm().uiControllerResetRequired, GetParam().restores ? kControllerResetRequest : 0u);
  EXPECT_EQ(MainState().buttonCount, 0u) << "let go: a new hold counts from 0";
  if (GetParam().restores) {
    EXPECT_EQ(RecordItem(kXPathIpv4Address), "192.168.2.200/24");
    EXPECT_EQ(RecordItem(kXPathIpv4Gateway), "192.168.2.201");
    EXPECT_EQ(RecordItem(kXPathDhcp), "disable");
    EXPECT_EQ(cvm().SPIoutData[0] & kButtonLedBit, 0);
  } else {
    EXPECT_EQ(RecordItem(kXPathIpv4Address), "10.20.30.40/8");
  }
}

INSTANTIATE_TEST_SUITE_P(Holds, ButtonTest,
                         testing::Values(ButtonCase{1, false}, ButtonCase{59, false}, ButtonCase{60, true},
                                         ButtonCase{150, true}),
                         [](const testing::TestParamInfo<ButtonCase>& info) {
                           return "Held" + std::to_string(info.param.held);
                         });

struct OverCurrentCase {
  int usb;
  uint16_t switchBit;
  uint16_t ledBit;
  const char* port;
};
void PrintTo(const OverCurrentCase& c, std::ostream* out) { *out << c.port; }

class OverCurrentTest : public LoopTest, public testing::WithParamInterface<OverCurrentCase> {};

TEST_P(OverCurrentTest, PortIsSwitchedOffAndReportedTenTimesThenOnce) {
  const OverCurrentCase& c = GetParam();
  DrainQueue(kErrorQueueKey);
  board().SetUsbOverCurrent(c.usb, true);
  UpdateSPI();
  StartConsoleCapture();
  // Of 25 iterations with the input active, ten post the failure, the eleventh posts the cut-off
  // and the other 14 report on the console only.
  for (int i = 0; i < 25; ++i) MainInnerIteration();
  const std::string console = EndConsoleCapture();
  // The two output bits work in opposite senses: the switch bit is set to turn the port off, while
  // the LED bit is cleared.
  EXPECT_NE(cvm().SPIoutData[1] & c.switchBit, 0);
  EXPECT_EQ(cvm().SPIoutData[1] & c.ledBit, 0);
  EXPECT_TRUE(board().UsbPortSwitchedOff(c.usb));
  // 3 - usb is the other port, 2 for 1 and 1 for 2; it must keep its power.
  EXPECT_FALSE(board().UsbPortSwitchedOff(3 - c.usb));
  const std::vector<std::string> errors = DrainQueue(kErrorQueueKey);
  EXPECT_EQ(errors.size(), 11u);
  EXPECT_EQ(CountContaining(errors, std::string(c.port) + " Failed! Over Current"), 10u);
  EXPECT_EQ(CountContaining(errors, std::string(c.port) + " Failed! Error logging stopped after 10 failures"), 1u);
  EXPECT_EQ(Occurrences(console, c.port), 25u) << "the console shows every one";

  // Cleared and back: a new run of reports.
  board().SetUsbOverCurrent(c.usb, false);
  UpdateSPI();
  // One iteration has to see the input inactive, as this is what ends the run of failures.
  // Switching it off and on between iterations would go unnoticed.
  MainInnerIteration();
  board().SetUsbOverCurrent(c.usb, true);
  UpdateSPI();
  StartConsoleCapture();
  MainInnerIteration();
  EndConsoleCapture();
  EXPECT_EQ(CountContaining(DrainQueue(kErrorQueueKey), "Failed! Over Current"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ports, OverCurrentTest,
                         testing::Values(OverCurrentCase{1, kUsbFlashSwitchBit, kUsbFlashLedBit, "USB Flash Drive Port"},
                                         OverCurrentCase{2, kUsbSpareSwitchBit, kUsbSpareLedBit, "USB Spare Port"}),
                         [](const testing::TestParamInfo<OverCurrentCase>& info) {
                           return "Usb" + std::to_string(info.param.usb);
                         });

TEST_F(LoopTest, FailingSpiQueueIsReportedTenTimesThenOnce) {
  DrainQueue(kErrorQueueKey);
  // With the queue removed, every receive on the old ID fails. The 30 calls then give ten reports,
  // one cut-off and 19 that are not posted.
  msgctl(MainState().spiQueueID, IPC_RMID, nullptr);
  StartConsoleCapture();
  for (int i = 0; i < 30; ++i) HandleSPiQueue(MainState().spiQueueID);
  EndConsoleCapture();
  const std::vector<std::string> errors = DrainQueue(kErrorQueueKey);
  EXPECT_EQ(errors.size(), 11u);
  // Unlike the data-file failures, the cut-off entry here carries the same name as the ten before
  // it, hence 11.
  EXPECT_EQ(CountContaining(errors, "SPI Queue Handler"), 11u);
  EXPECT_EQ(CountContaining(errors, "Error logging stopped after 10 failures"), 1u);
}

TEST_F(LoopTest, SpiQueueMessageAndImageChangeRefreshTheOutputs) {
  const uint32_t before = MainState().count;
  HandleSPiQueue(MainState().spiQueueID);
  const uint32_t settled = MainState().count;
  // Start-up may or may not have left a change waiting, so the first call is allowed one refresh.
  // Counting exactly begins from the settled value.
  EXPECT_LE(settled - before, 1u);
  HandleSPiQueue(MainState().spiQueueID);
  EXPECT_EQ(MainState().count, settled) << "nothing changed, nothing waiting";
  // A changed output image is reason enough for a refresh, without any message in the queue.
  // Afterwards the board's latched word must match the image.
  SPIoutToggleBits(0, 0x0001);
  HandleSPiQueue(MainState().spiQueueID);
  EXPECT_EQ(MainState().count, settled + 1);
  EXPECT_EQ(board().LatchedWord(0), SPIoutWord(0));
  struct {
    long mtype;
    char mtext[16];
  } message{1, "refresh"};
  // System V messages begin with a long type that must be above 0, and the size passed to msgsnd()
  // leaves that field out.
  ASSERT_EQ(msgsnd(MainState().spiQueueID, &message, sizeof message.mtext, 0), 0);
  HandleSPiQueue(MainState().spiQueueID);
  EXPECT_EQ(MainState().count, settled + 2);
}

TEST_F(LoopTest, ShutdownRequestEndsTheInnerWaitAtOnce) {
  cvm().shutdownRequest = kShutdownRequest;
  // The fake clock is set to 0 after the request is made, so the pass must skip its wait
  // altogether and not merely shorten it.
  FakeClock::sleptMs = 0;
  Pass();
  EXPECT_EQ(FakeClock::sleptMs, 0u);
  EXPECT_FALSE(MainLoopContinues());
}

TEST_F(LoopTest, FreeSpaceSaturatesInsteadOfWrapping) {
  // MiB are block size times blocks divided by 2^20, rounded down: 4096 x 256 gives 1, 4096 x 255
  // gives 0. Results stop at 32000. 65536 MiB would wrap to 0 in the 16-bit field, 32768 would
  // turn negative if read as signed, and the last case overflows even a 64-bit product, so the
  // limit must apply before the value is narrowed or multiplied out.
  const struct {
    uint64_t blockSize;
    uint64_t available;
    uint16_t mib;
  } cases[] = {
      {4096, 256, 1}, {4096, 255, 0}, {4096, 2560, 10}, {4096, (uint64_t{32000} << 8), 32000},
      {4096, (uint64_t{32001} << 8), 32000}, {4096, (uint64_t{32768} << 8), 32000},
      {4096, (uint64_t{65536} << 8), 32000}, {4096, uint64_t{1} << 40, 32000}, {65536, ~uint64_t{0}, 32000},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(HostSetFreeSpace("/home/admin", c.blockSize, c.available, c.available), 0);
    GetDriveSpace();
    EXPECT_EQ(site().usVtlVRFreeDriveSpace, c.mib) << c.blockSize << " x " << c.available;
  }
  HostInjectFailure("statvfs", "/home/admin", -1, EIO, 1);
  StartConsoleCapture();
  GetDriveSpace();
  EndConsoleCapture();
  // The last case left 32000 here. A failed query replaces it with 0 and does not keep an old
  // figure.
  EXPECT_EQ(site().usVtlVRFreeDriveSpace, 0);
  EXPECT_EQ(CountContaining(DrainQueue(kErrorQueueKey), "statvfs()"), 1u);
}

TEST_F(LoopTest, FlashDriveSpaceOfTheControllersFolder) {
  std::strcpy(cvm().flashDrivePath, "/ltrx_user/usb1");
  // The folder's name ends in the last three address bytes, each as two upper-case hex digits: 0A,
  // B1 and 2C give MA0AB12C. The leading zero of 0A must not be lost.
  cvm().mac[3] = 0x0A;
  cvm().mac[4] = 0xB1;
  cvm().mac[5] = 0x2C;
  // 3 << 10 blocks of 1024 bytes are 3 MiB. The other block count, 1, would round down to 0, so
  // the result tells which of the two was used.
  ASSERT_EQ(HostSetFreeSpace("/ltrx_user/usb1/MA0AB12C", 1024, 1, 3 << 10), 0);
  GetUsbFlashDriveSpace();
  EXPECT_EQ(site().usVtlVRFreeThumbDriveSpace, 3) << "all free blocks count";
  cvm().flashDrivePath[0] = '\0';
  site().usVtlVRFreeThumbDriveSpace = 77;
  GetUsbFlashDriveSpace();
  EXPECT_EQ(site().usVtlVRFreeThumbDriveSpace, 77) << "no drive, no look-up";
}

TEST_F(LoopTest, OnlyDrivesUnderTheirMountFolderAreUnmounted) {
  std::filesystem::create_directories(Path("/ltrx_user/usb1"));
  // A path must lie below the mount folder. The folder itself, a neighbour that merely begins with
  // the same letters and any way out through ".." answer -1 without a call to umount2; an empty
  // path answers 0, also without one.
  const struct {
    const char* path;
    int result;
    bool unmounted;
  } cases[] = {
      {"/ltrx_user/usb1", 0, true},       {"/home/admin", -1, false},   {"/ltrx_user/../etc", -1, false},
      {"/ltrx_user", -1, false},          {"/ltrx_userx/usb1", -1, false}, {"", 0, false},  // no drive: nothing to do
      {"/ltrx_user/usb1/..", -1, false},
  };
  for (const auto& c : cases) {
    // The journal is emptied for each path, so that the count below belongs to that case alone.
    std::filesystem::remove(HostJournalPath());
    std::memset(cvm().flashDrivePath, 0, sizeof cvm().flashDrivePath);
    std::strcpy(cvm().flashDrivePath, c.path);
    StartConsoleCapture();
    EXPECT_EQ(UnmountUsbFlashDrive(), c.result) << c.path;
    EndConsoleCapture();
    EXPECT_EQ(CountContaining(Journal(), "umount2,"), c.unmounted ? 1u : 0u) << c.path;
  }
  // A path that fills the field without a terminating zero is never read past it.
  std::memset(cvm().flashDrivePath, 'a', sizeof cvm().flashDrivePath);
  StartConsoleCapture();
  EXPECT_EQ(UnmountUsbFlashDrive(), -1);
  EndConsoleCapture();
}

TEST_F(LoopTest, EtcHandshakeWithTheConsole) {
  std::filesystem::remove(HostJournalPath());
  cvm().unmountRequest = 1;
  StartConsoleCapture();
  HandleEtcUnmount();
  // The request still stands, and the second call must not unmount again. The totals below depend
  // on it: one unmount here and one failed attempt later make two.
  HandleEtcUnmount();
  EXPECT_TRUE(HostEtcUnmounted());
  EXPECT_EQ(cvm().unmountStatus, 1);
  cvm().unmountRequest = 0;
  HandleEtcUnmount();
  EXPECT_FALSE(HostEtcUnmounted());
  EXPECT_EQ(cvm().unmountStatus, 0);
  // A failed unmount makes the RAM disk again at once.
  HostInjectFailure("umount2", "/etc", -1, EBUSY, 1);
  cvm().unmountRequest = 1;
  HandleEtcUnmount();
  EndConsoleCapture();
  EXPECT_FALSE(HostEtcUnmounted());
  EXPECT_EQ(MainState().unmounted, 0);
  const std::vector<std::string> journal = Journal();
  EXPECT_EQ(CountContaining(journal, "umount2, /etc"), 2u);
  // One RAM disk was made when the request was withdrawn, the other straight after the failed
  // unmount, while that request was still standing.
  EXPECT_EQ(CountContaining(journal, "system, /sbin/ltrx_make_etc_ramdisk, 0"), 2u);
  EXPECT_EQ(CountContaining(DrainQueue(kErrorQueueKey), "Remount"), 1u);
}

TEST_F(LoopTest, ClockIsSavedAtEveryNewHourAndWhenTheWebSetsIt) {
  std::filesystem::remove(HostJournalPath());
  const char* kSave = "system, /home/admin/bin/fake-hwclock.sh save";
  StartConsoleCapture();
  UpdateTime();
  EXPECT_EQ(CountContaining(Journal(), kSave), 0u) << "the first call only notes the hour";
  FakeClock::hour = 11;
  // Two calls within the new hour give one save: the first also notes the hour, so the second
  // finds no change.
  UpdateTime();
  UpdateTime();
  EXPECT_EQ(CountContaining(Journal(), kSave), 1u);
  // The flag causes a save although the hour is the same, and it is cleared so that one setting of
  // the clock is saved once.
  cvm().cUpdateRTC = 1;
  UpdateTime();
  EndConsoleCapture();
  EXPECT_EQ(CountContaining(Journal(), kSave), 2u);
  EXPECT_EQ(cvm().cUpdateRTC, 0);
}

TEST_F(LoopTest, LinkWithoutCarrierIsReportedTenTimesThenOnce) {
  // A veth pair has carrier only while both ends are up, so the test can take the link away and
  // bring it back. This needs the ip tool and the right to create interfaces.
  ASSERT_EQ(std::system("ip link add eth0 type veth peer name eth0peer"), 0);
  ASSERT_EQ(std::system("ip link set eth0 down"), 0);
  DrainQueue(kDebugQueueKey);
  StartConsoleCapture();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(CheckLink("eth0"), 0);
  EndConsoleCapture();
  const std::vector<std::string> debug = DrainQueue(kDebugQueueKey);
  EXPECT_EQ(debug.size(), 11u);
  EXPECT_EQ(CountContaining(debug, "gn5main,Attempt to bring up eth0"), 11u);
  EXPECT_EQ(CountContaining(debug, "Error logging stopped after 10 failures"), 1u);
  // Only the reports stop after the cut-off. Each of the 20 calls still tries to bring the
  // interface up.
  EXPECT_EQ(CountContaining(Journal(), "ioctl, SIOCSIFFLAGS eth0"), 20u);

  ASSERT_EQ(std::system("ip link set eth0peer up"), 0);
  ASSERT_EQ(std::system("ip link set eth0 up"), 0);
  int state = 0;
  // Carrier can take a moment to appear after both ends are up. Up to 200 tries with a real 10 ms
  // sleep allow it about 2 s.
  for (int i = 0; i < 200 && state != 1; ++i) {
    state = CheckLink("eth0");
    if (state != 1) usleep(10000);
  }
  EXPECT_EQ(state, 1);
  EXPECT_EQ(MainState().linkDown.failures, 0u) << "a new loss is reported again";
  // An interface that does not exist answers -1, apart from 0 for one without carrier and 1 for a
  // working link.
  EXPECT_EQ(CheckLink("nosuchif0"), -1);
}

TEST_F(LoopTest, AddressCheckAsksForARebootOnAMismatch) {
  ASSERT_EQ(std::system("ip link add eth0 type veth peer name eth0peer"), 0);
  ASSERT_EQ(std::system("ip addr add 10.20.30.41/8 dev eth0"), 0);
  const struct {
    char disable;
    const char* configured;
    uint8_t ipv4Enabled;
    bool reboot;
  } cases[] = {
      {1, "10.20.30.40", 1, false}, {0, "10.20.30.40", 1, true}, {0, "10.20.30.41", 1, false},
      {0, "0.0.0.0", 1, false},     {0, "10.20.30.40", 0, false},
  };
  for (const auto& c : cases) {
    cnvm().ucDisableEthReset = c.disable;
    std::strcpy(reinterpret_cast<char*>(cvm().ipv4String), c.configured);
    cvm().ucIpv4Enabled = c.ipv4Enabled;
    // Cleared for each case, as the request raised by the second one would otherwise still stand
    // in those after it.
    cvm().uiControllerResetRequired = 0;
    StartConsoleCapture();
    GetEth0IPv4Address();
    EndConsoleCapture();
    EXPECT_EQ(cvm().uiControllerResetRequired == kControllerResetRequest, c.reboot) << c.configured;
  }
}

}  // namespace
}  // namespace supervisortest
