// The temperature-monitoring task, the maintenance timer and the controller
// status, driven through gn5main's passes on an injected clock; the
// annunciator is read off the simulated board's modem-power line.
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "EntityTable.h"
#include "GroupFiles.h"
#include "IndexTable.h"
#include "PropertyRegistration.h"
#include "RemoteObjects.h"
#include "SharedMemory.h"
#include "StoreFixture.h"
#include "TemperatureGroups.h"
#include "SupervisorTestSupport.h"
#include "UpdateCounter.h"

namespace supervisortest {
namespace {

// Runs the temperature, maintenance and controller-status code against the shared store and checks
// the fields it leaves there. Most tests call Start(), set fields the way another program would,
// run a pass or call one function directly, and read the same fields back. Readiness takes two
// passes, since the pass in which the task sets its marker has already tested for it. The
// maintenance tests move FakeClock::utc by hand, because sleeping advances only the driver clock.
// The annunciator tests instead count inner iterations and sample the modem line after each.
class TemperatureTaskTest : public SupervisorTest {
 protected:
  // What gn5bscom and gn5remcom mark once they know their objects.
  void MarkBusesReady() {
    // Leaves out usQuorvelInitialized, unlike MarkStoreComplete(), because setting that marker is
    // the work of the task under test.
    cvm().usStringsInitialized = kStringsInitialized;
    cvm().usRemInitialized = kRemInitialized;
  }

  VtlQuorvelSystemDefinations& system() { return *ptrVtlQuorvelSystemObjects; }

  // The modem-power line as the board's control interface reports it.
  bool ModemLine() {
    const std::string answer = board().Control("modem");
    // Any other answer is reported as a failure and then counts as off.
    EXPECT_TRUE(answer == "modem on\n" || answer == "modem off\n") << answer;
    return answer == "modem on\n";
  }

  // The line sampled after each of `n` inner iterations (about 100 ms each).
  std::vector<bool> SampleLine(int n) {
    std::vector<bool> samples;
    for (int i = 0; i < n; ++i) {
      MainInnerIteration();
      samples.push_back(ModemLine());
    }
    return samples;
  }
};

TEST_F(TemperatureTaskTest, AFirstStartWithoutFilesSwitchesTheSystemOffAndWritesItsFile) {
  Start();
  MarkBusesReady();
  EXPECT_EQ(cvm().usQuorvelInitialized, 0);
  Pass();
  EXPECT_EQ(cvm().usQuorvelInitialized, kQuorvelInitialized);
  EXPECT_EQ(cvm().usVoltarisInitComplete, 0) << "the readiness test of this pass came before the task";
  Pass();
  EXPECT_EQ(cvm().usVoltarisInitComplete, kVoltarisInitComplete);

  // Without files the system gets its defaults: control 1 (off), annunciator 1 and status 1. With
  // annunciator 1 the modem line stays on.
  EXPECT_EQ(system().usInitialized, kVtlQuorvelSystemMarker);
  EXPECT_EQ(system().usVtlQuorvelSystemControl, 1);
  EXPECT_EQ(system().ucVtlQuorvelAlarmAnnunciator, 1);
  EXPECT_EQ(system().usVtlQuorvelSystemStatus, 1);
  EXPECT_TRUE(ModemLine()) << "the line powers a modem";
  // The system file has a fixed size, and a group file without measurements is 1612 bytes. Each
  // stored measurement adds 692 bytes, as the next boot test shows, so all six groups here are
  // empty.
  EXPECT_EQ(std::filesystem::file_size(Path("/home/admin/data/quorvel.d")), 572u);
  for (int group = 1; group <= 6; ++group) {
    const std::string file = Path("/home/admin/data/group") + std::to_string(group) + ".d";
    EXPECT_EQ(std::filesystem::file_size(file), 1612u) << file;
  }
  // The system status property, with its OID.
  EXPECT_EQ(OidStatus(ptrDiscretePropertyTable, Oid({1, 3, 2, 1, 1, 0})), RowStatus::active);
  EXPECT_STREQ(ptrVtlQuorvelSystemStatusDP[0].strTrapText, "Quorvel System Status");
}

TEST_F(TemperatureTaskTest, NoMarkerNoReadinessUntilTheBusesReportTheirObjects) {
  Start();
  // The task sets its own marker without waiting for the buses; only the overall readiness depends
  // on them. Three passes rule out that it merely lags by one.
  for (int pass = 0; pass < 3; ++pass) Pass();
  EXPECT_EQ(cvm().usQuorvelInitialized, kQuorvelInitialized);
  EXPECT_EQ(cvm().usVoltarisInitComplete, 0);
  // The two markers are set one at a time to show that neither is enough alone.
  cvm().usStringsInitialized = kStringsInitialized;
  Pass();
  EXPECT_EQ(cvm().usVoltarisInitComplete, 0) << "gn5remcom has not reported yet";
  cvm().usRemInitialized = kRemInitialized;
  Pass();
  EXPECT_EQ(cvm().usVoltarisInitComplete, kVoltarisInitComplete);
}

// The temperature group of the launcher's default plant: group 1 with its
// ambient sensor on input 1 and two measurements on inputs 2 and 3 of the
// input module 111.
struct PlantedMeasurement {
  uint8_t measurement, rim, input;
};
constexpr uint8_t kPlantedGroup = 1;
constexpr PlantedMeasurement kPlantedMeasurements[] = {{1, 1, 2}, {2, 1, 3}};

TEST_F(TemperatureTaskTest, ABootWithTheDefaultPlantsGroupFileRestoresTheGroupAndItsMeasurements) {
  // Its file, as a store that held the group wrote it.
  CreateAllSharedMemory();
  // Group 1 with its ambient sensor on module 1, input 1, the two values checked again after the
  // boot.
  ASSERT_NE(CreateQuorvelGroup(kPlantedGroup, 1, 1), kNoRow);
  for (const PlantedMeasurement& m : kPlantedMeasurements)
    ASSERT_NE(CreateTemp(kPlantedGroup, m.measurement, m.rim, m.input), kNoRow);
  ASSERT_EQ(WriteQuorvelGroupFile(kPlantedGroup), 0);
  // Drops the store that planted the group, so that rows found later can only have come from
  // group1.d. The kNoRow check after Start() confirms that nothing was left over.
  DetachAllSharedMemory(1);
  // 1612 + 2 * 692 = 2996 bytes: the group and its two measurements.
  ASSERT_EQ(std::filesystem::file_size(Path("/home/admin/data/group1.d")), 1612u + 2 * 692u);

  Start();
  EXPECT_EQ(Find(ptrVtlQuorvelGroupIndex, {kPlantedGroup}), kNoRow) << "groups wait for the task";
  MarkBusesReady();
  Pass();
  Pass();
  EXPECT_EQ(cvm().usVoltarisInitComplete, kVoltarisInitComplete);
  const uint16_t groupRow = Find(ptrVtlQuorvelGroupIndex, {kPlantedGroup});
  ASSERT_NE(groupRow, kNoRow);
  const VtlQuorvelGroupDefinations& group = ptrVtlQuorvelGroupObjects[groupRow];
  EXPECT_EQ(group.ucVtlQuorvelGroupAmbientRimNumber, 1);
  EXPECT_EQ(group.ucVtlQuorvelGroupAmbientRimInput, 1);
  for (const PlantedMeasurement& m : kPlantedMeasurements) {
    // A measurement is found by group and measurement number together, since the number alone is
    // unique only within its group.
    const uint16_t row = Find(ptrVtlQuorvelTemperatureIndex, {kPlantedGroup, m.measurement});
    ASSERT_NE(row, kNoRow) << "measurement " << int(m.measurement);
    EXPECT_EQ(ptrVtlQuorvelTemperatureObjects[row].ucVtlQuorvelTemperatureRimNumber, m.rim);
    EXPECT_EQ(ptrVtlQuorvelTemperatureObjects[row].ucVtlQuorvelTemperatureRimInput, m.input);
  }
  EXPECT_EQ(GetNumberOfTemperatureMeasurements(kPlantedGroup), 2);
  EXPECT_EQ(std::filesystem::file_size(Path("/home/admin/data/group1.d")), 1612u + 2 * 692u) << "kept as it was";
}

TEST_F(TemperatureTaskTest, ClearingTheMarkerStartsTheSystemAgainFromItsFiles) {
  Start();
  MarkBusesReady();
  Pass();
  system().ucVtlQuorvelAlarmAnnunciator = 2;
  system().usVtlQuorvelSystemControl = 2;
  // The raised counter is what makes the next pass write quorvel.d; it is back at 0 once the file
  // is saved. The later change to control 1 does not raise it, so the file still holds 2 when the
  // cleared marker makes the task read it again.
  RaiseUpdateCounter(system().usVtlQuorvelUpdateRequired);
  Pass();  // saved
  EXPECT_EQ(system().usVtlQuorvelUpdateRequired, 0);
  system().usVtlQuorvelSystemControl = 1;  // changed in memory, not saved
  cvm().usQuorvelInitialized = 0;           // as gn5web does after its change
  Pass();
  EXPECT_EQ(cvm().usQuorvelInitialized, kQuorvelInitialized);
  EXPECT_EQ(system().usVtlQuorvelSystemControl, 2) << "read again from quorvel.d";
  EXPECT_EQ(system().usVtlQuorvelSystemStatus, 6) << "control on: normal";
}

// ---------------------------------------------------------------- annunciator

enum class Line { on, off, flashing };

// An annunciator setting and a system status, with the behaviour of the modem line they must lead
// to.
struct AnnunciatorCase {
  uint8_t annunciator;
  uint16_t status;  // as gn5bscom's detections leave it
  Line line;
};

void PrintTo(const AnnunciatorCase& c, std::ostream* os) {
  *os << "annunciator " << int(c.annunciator) << ", status " << c.status;
}

class AnnunciatorTest : public TemperatureTaskTest, public testing::WithParamInterface<AnnunciatorCase> {};

// The fields are set after the first pass because the task's initialisation fills them itself. The
// pass that follows lets the new values take effect before sampling begins.
TEST_P(AnnunciatorTest, TheModemLineFollowsTheSystemStatusOnlyWhenAnnunciating) {
  const AnnunciatorCase c = GetParam();
  Start();
  MarkBusesReady();
  Pass();
  system().usVtlQuorvelSystemControl = 2;
  system().ucVtlQuorvelAlarmAnnunciator = c.annunciator;
  system().usVtlQuorvelSystemStatus = c.status;
  Pass();
  const std::vector<bool> samples = SampleLine(80);  // about eight seconds
  std::vector<int> phases;                           // iterations between changes
  int run = 1;
  // Measures run lengths. For the samples on, on, on, off the change at index 3 records a phase of
  // 3 and the count starts again at 1 for the new phase. The run still open at the end is not
  // recorded.
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i] != samples[i - 1]) {
      phases.push_back(run);
      run = 0;
    }
    ++run;
  }
  switch (c.line) {
    case Line::on:
      // Comparing the set of samples with a single value demands that the line held that state in
      // every sample.
      EXPECT_EQ(std::set<bool>(samples.begin(), samples.end()), std::set<bool>{true});
      break;
    case Line::off:
      EXPECT_EQ(std::set<bool>(samples.begin(), samples.end()), std::set<bool>{false});
      break;
    case Line::flashing:
      // Two recorded phases are needed, because the first may have begun before sampling and so be
      // cut short. The check therefore starts at index 1, where phases are whole: 20 iterations of
      // about 100 ms make two seconds.
      ASSERT_GE(phases.size(), 2u) << "the line toggles";
      for (size_t i = 1; i < phases.size(); ++i) EXPECT_GE(phases[i], 20) << "at least two seconds a phase";
      break;
  }
}

// With annunciator 2 the line is off for status 1 and 6 and flashes for 2, 3 and 5. With 1 or 0 it
// stays on whatever the status, even for status 3, which would otherwise flash.
INSTANTIATE_TEST_SUITE_P(Table, AnnunciatorTest,
                         testing::Values(AnnunciatorCase{2, 1, Line::off}, AnnunciatorCase{2, 6, Line::off},
                                         AnnunciatorCase{2, 2, Line::flashing},
                                         AnnunciatorCase{2, 3, Line::flashing},
                                         AnnunciatorCase{2, 5, Line::flashing}, AnnunciatorCase{1, 3, Line::on},
                                         AnnunciatorCase{1, 6, Line::on}, AnnunciatorCase{0, 3, Line::on}));

TEST_F(TemperatureTaskTest, TheAnnunciatorIsLeftAloneUntilTheBusesReportTheirObjects) {
  Start();
  Pass();
  // Annunciator 2 with status 6 would switch the line off, so a line that is still on proves that
  // the task held back. One pass after the markers are set it goes off.
  system().ucVtlQuorvelAlarmAnnunciator = 2;
  system().usVtlQuorvelSystemStatus = 6;
  Pass();
  EXPECT_TRUE(ModemLine()) << "still as the start left it";
  MarkBusesReady();
  Pass();
  EXPECT_FALSE(ModemLine());
}

// ------------------------------------------------------------- maintenance

struct TimeoutCase {
  uint16_t stored;
  uint16_t atStart;
};

class MaintenanceTimeoutTest : public TemperatureTaskTest, public testing::WithParamInterface<TimeoutCase> {};

// Mode 2 is set beforehand so that the test covers a restart in the middle of maintenance: the
// start time becomes the current minute and the whole timeout remains. Start times are kept in
// minutes, here 1,800,000,000 / 60 = 30,000,000.
TEST_P(MaintenanceTimeoutTest, AZeroOrTooLongTimeoutBecomes240AtStart) {
  Start();
  site().usVtlBatMaintenanceTimeoutTime = GetParam().stored;
  site().ucVtlBatMaintenanceMode = 2;  // on when the controller stopped
  InitMaintenanceMode();
  EXPECT_EQ(site().usVtlBatMaintenanceTimeoutTime, GetParam().atStart);
  EXPECT_EQ(site().uiVtlBatMaintenanceStartTime, FakeClock::utc / 60);
  EXPECT_EQ(site().usVtlBatMaintenanceRemaining, GetParam().atStart) << "the period starts over";
}

// The upper limit is 480 inclusive: 480 is kept, while 481 falls back to 240, not to the limit.
// Zero is replaced as well, but 1 is valid.
INSTANTIATE_TEST_SUITE_P(Table, MaintenanceTimeoutTest,
                         testing::Values(TimeoutCase{0, 240}, TimeoutCase{1, 1}, TimeoutCase{240, 240},
                                         TimeoutCase{480, 480}, TimeoutCase{481, 240}, TimeoutCase{500, 240},
                                         TimeoutCase{65535, 240}));

struct ModeCase {
  uint8_t mode;
  uint8_t after;
};

class MaintenanceModeTest : public TemperatureTaskTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(MaintenanceModeTest, OnlyOneAndTwoAreModes) {
  Start();
  site().ucVtlBatMaintenanceMode = GetParam().mode;
  // A leftover value, so that the reset to 0 can be seen. The ten minutes added next do the same
  // for the start time, which must move on to minute 30,000,010.
  site().usVtlBatMaintenanceRemaining = 99;
  FakeClock::utc += 600;
  HandleMaintenanceMode();
  EXPECT_EQ(site().ucVtlBatMaintenanceMode, GetParam().after);
  if (GetParam().after == 1) {
    EXPECT_EQ(site().usVtlBatMaintenanceRemaining, 0);
    EXPECT_EQ(site().uiVtlBatMaintenanceStartTime, FakeClock::utc / 60) << "the start follows the clock";
  }
}

// Only 2 survives as maintenance on; every other value in the table, 0 and 255 included, ends as
// 1, which is off.
INSTANTIATE_TEST_SUITE_P(Table, MaintenanceModeTest,
                         testing::Values(ModeCase{0, 1}, ModeCase{1, 1}, ModeCase{2, 2}, ModeCase{3, 1},
                                         ModeCase{7, 1}, ModeCase{255, 1}));

TEST_F(TemperatureTaskTest, MaintenanceCountsDownOnceAMinuteAndEndsAfterItsTimeout) {
  Start();
  site().usVtlBatMaintenanceTimeoutTime = 240;
  // Called while maintenance is off, so that the start time is set to the current minute before
  // the mode is switched on.
  HandleMaintenanceMode();
  site().ucVtlBatMaintenanceMode = 2;  // the web page
  DrainQueue(kDebugQueueKey);
  std::vector<int> remaining;
  // The period ends when more than 240 minutes have passed, not at 240. Minute 1 leaves 239,
  // minute 240 leaves 0 with the mode still on, and minute 241 switches it off. remaining[239] is
  // therefore the value of minute 240.
  for (int minute = 1; minute <= 241; ++minute) {
    FakeClock::utc += 60;
    HandleMaintenanceMode();
    remaining.push_back(site().usVtlBatMaintenanceRemaining);
    if (minute == 240) {
      EXPECT_EQ(site().ucVtlBatMaintenanceMode, 2) << "240 minutes are still within";
    }
  }
  EXPECT_EQ(std::vector<int>(remaining.begin(), remaining.begin() + 3), (std::vector<int>{239, 238, 237}));
  EXPECT_EQ(remaining[239], 0);
  EXPECT_EQ(site().ucVtlBatMaintenanceMode, 1) << "more than 240 minutes";
  EXPECT_EQ(remaining[240], 0);
  // One more call after the end, so that the count of exactly one message also shows that the end
  // is not logged again.
  FakeClock::utc += 60;
  HandleMaintenanceMode();
  EXPECT_EQ(CountContaining(DrainQueue(kDebugQueueKey), "System,Maintenance Mode End, Timeout"), 1u);
}

// Alarms stay off for at most the timeout, however the clock is set meanwhile.
TEST_F(TemperatureTaskTest, AClockStepBackDuringMaintenanceCannotStretchIt) {
  Start();
  site().usVtlBatMaintenanceTimeoutTime = 240;
  HandleMaintenanceMode();
  site().ucVtlBatMaintenanceMode = 2;
  int minutesOn = 0;
  // The bound of 600 stops the loop if maintenance does not end. Without handling of the clock
  // step the day set back would keep the mode on for 1440 further minutes, and minutesOn would run
  // far past its limit of 242.
  for (int minute = 1; minute <= 600 && site().ucVtlBatMaintenanceMode == 2; ++minute) {
    FakeClock::utc += 60;
    if (minute == 100) FakeClock::utc -= 24 * 3600;  // the clock set back a day
    // Cancels the minute just added, so this call sees the same time as the one before.
    if (minute == 150) FakeClock::utc -= 60;         // and back one more minute
    HandleMaintenanceMode();
    EXPECT_LE(site().usVtlBatMaintenanceRemaining, 240) << "minute " << minute;
    if (site().ucVtlBatMaintenanceMode == 2) ++minutesOn;
  }
  EXPECT_EQ(site().ucVtlBatMaintenanceMode, 1);
  EXPECT_LE(minutesOn, 242) << "the steps back count as no maintenance time";
  EXPECT_GE(minutesOn, 239) << "nor do they end it early";
}

TEST_F(TemperatureTaskTest, MaintenanceEndsOnTheLoopsMinuteTimer) {
  Start();
  site().usVtlBatMaintenanceTimeoutTime = 1;
  Pass();  // pass 1
  site().ucVtlBatMaintenanceMode = 2;
  std::vector<uint32_t> passesInMaintenance;
  for (int pass = 2; pass <= 24; ++pass) {
    // Ten seconds a pass make six passes a minute, and pass n runs (n - 1) * 10 seconds after the
    // start. The timer calls therefore come at 50, 110 and 170 seconds, which are 0, 1 and 2 whole
    // minutes. Only the last is more than the timeout of 1.
    FakeClock::utc += 10;
    Pass();
    if (site().ucVtlBatMaintenanceMode == 2) passesInMaintenance.push_back(MainState().loops);
  }
  // Switched on after pass 1, with the start the boot's timer call left:
  // the calls of passes 6 and 12 are within the minute, the one of pass 18
  // is two minutes after the start and ends it; the passes between do not look.
  ASSERT_FALSE(passesInMaintenance.empty());
  // The list holds the passes after which the mode was still on, so the pass that ended it is the
  // one following the last entry.
  const uint32_t ended = passesInMaintenance.back() + 1;
  EXPECT_EQ(ended, 18u) << "ended by the once-a-minute block";
  EXPECT_EQ(site().ucVtlBatMaintenanceMode, 1);
}

// -------------------------------------------------------- controller status

struct StatusCase {
  char discharge;
  uint32_t analogMajor, discreteMajor, analogMinor, discreteMinor;
  uint16_t status;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << "discharge " << int(c.discharge) << ", major " << c.analogMajor << "/" << c.discreteMajor << ", minor "
      << c.analogMinor << "/" << c.discreteMinor;
}

class ControllerStatusTest : public TemperatureTaskTest, public testing::WithParamInterface<StatusCase> {};

// The counts are written straight into the store and the function is called without a pass, so
// only the ranking of the counts is tested.
TEST_P(ControllerStatusTest, DischargeThenMajorThenMinorThenNormal) {
  const StatusCase c = GetParam();
  Start();
  cvm().cDischarge = c.discharge;
  cvm().uiCountOfAnalogMajor = c.analogMajor;
  cvm().uiCountOfDiscreteMajor = c.discreteMajor;
  cvm().uiCountOfAnalogMinor = c.analogMinor;
  cvm().uiCountOfDiscreteMinor = c.discreteMinor;
  GetControllerStatus();
  EXPECT_EQ(site().usVtlBatControllerStatus, c.status);
}

// Discharge gives 1 even with majors present, and a single discrete major gives 2 against ten
// minors. Minors alone give 3 and nothing at all gives 6. Analog and discrete counts weigh the
// same, and the size of a count does not matter, only that it is above zero.
INSTANTIATE_TEST_SUITE_P(Table, ControllerStatusTest,
                         testing::Values(StatusCase{0, 0, 0, 0, 0, 6}, StatusCase{1, 0, 0, 0, 0, 1},
                                         StatusCase{1, 3, 2, 1, 1, 1}, StatusCase{0, 1, 0, 0, 0, 2},
                                         StatusCase{0, 0, 1, 5, 5, 2}, StatusCase{0, 0, 0, 1, 0, 3},
                                         StatusCase{0, 0, 0, 0, 4, 3}));

}  // namespace
}  // namespace supervisortest
