// gn5main's start-up: the single instance, the first-time defaults of the
// three records and the site properties, the network items read and forced
// in the module's record, the factory-address DHCP server and the reset cause.
#include <sys/shm.h>

#include <cstring>

#include "AlarmProperties.h"
#include "ConsoleCapture.h"
#include "EntityTable.h"
#include "IndexTable.h"
#include "PropertyRegistration.h"
#include "SupervisorTestSupport.h"
#include "UploadJob.h"
#include "Utilities.h"

namespace supervisortest {
namespace {

using testing::HasSubstr;

// CheckPort takes the instance port for this process first, so MainStartup finds it in use, prints
// one line and returns 1. The null record pointer shows that the port is tested before any shared
// memory is attached; a second start must not disturb records that a running supervisor is using.
TEST_F(SupervisorTest, SecondInstanceTouchesNothing) {
  ASSERT_EQ(CheckPort(kMainInstancePort), 0) << "this process plays the running gn5main";
  StartConsoleCapture();
  EXPECT_EQ(MainStartup(), 1);
  EXPECT_EQ(EndConsoleCapture(), "gn5main is already running\n\r");
  EXPECT_EQ(ptrCommonVolatileMemory, nullptr);
  // With size 0 and no IPC_CREAT flag, shmget only looks the key up. A negative result therefore
  // means that no segment exists, and the check itself cannot create one.
  EXPECT_LT(shmget(kCommonVolatileMemoryKey, 0, 0), 0) << "no store was created";
}

TEST_F(SupervisorTest, FirstStartGivesTheDefaults) {
  Start();
  // Volatile record.
  EXPECT_EQ(cvm().initialized, kCommonVolatileMemoryMarker);
  EXPECT_EQ(cvm().mainTaskInitComplete, kMainTaskInitComplete);
  EXPECT_STREQ(cvm().mainVersion, "1.43");
  EXPECT_EQ(cvm().eFlashDriveStatus, DriveStatus::ds_unknown);
  EXPECT_EQ(cvm().modemPowerControl, kModemPowerOn);
  // Both switch bits are masked out together, so the test fails if either one is set after a first
  // start.
  EXPECT_EQ(cvm().SPIoutData[1] & (kUsbFlashSwitchBit | kUsbSpareSwitchBit), 0);
  EXPECT_EQ(cvm().usVoltarisInitComplete, 0);
  EXPECT_EQ(cvm().usQuorvelInitialized, 0);
  EXPECT_GE(cvm().writeNonvolatileDataFile, 1u) << "the miscellaneous file is written on the first pass";
  EXPECT_GT(MainState().spiQueueID, 0);
  // Nonvolatile record.
  EXPECT_EQ(cnvm().initialized, kCommonNonvolatileMemoryMarker);
  EXPECT_STREQ(reinterpret_cast<const char*>(cnvm().webPassword1), GN5_DEFAULT_USER_PASSWORD);
  EXPECT_STREQ(reinterpret_cast<const char*>(cnvm().webPassword2), GN5_DEFAULT_ADMIN_PASSWORD);
  EXPECT_EQ(cnvm().jars23or24, 24);
  EXPECT_EQ(cnvm().alarmDetectionControl, 2);
  EXPECT_EQ(cnvm().usModBusTcpPort, 502);
  EXPECT_EQ(cnvm().ucModBusUnitID, 5);
  EXPECT_EQ(cnvm().ucModBusEnable, 2);
  EXPECT_EQ(cnvm().ucDisableEthReset, 1);
  EXPECT_EQ(cnvm().uiResetSource, 1u);
  // A first start is not counted as a watchdog reset. The source is left at 1, which makes the
  // next start count unless something clears it to 0 before then; see
  // ResetCauseCountsRunsThatEndedWithoutTheCountdown.
  EXPECT_EQ(cnvm().uiWatchdogResetCount, 0u);
  // Site record.
  EXPECT_EQ(site().usVtlBatInitialized, kVtlBatAgentMarker);
  EXPECT_STREQ(site().cVtlBatLocation, "Default Site Location");
  for (uint32_t control : site().uiVtlBatOutputControl) EXPECT_EQ(control, 0x81000000u);
  EXPECT_EQ(site().ucVtlBatEnableVirtualStrings, 1);
  EXPECT_EQ(site().ucVtlBatEnablePhysicalStringDisplay, 1);
  EXPECT_EQ(site().usVtlBatControllerStatus, 6);
  EXPECT_EQ(site().usVtlVRThumbDriveStatus, 5);
  EXPECT_EQ(site().vtlBatEventLoggingControl, 2);
  EXPECT_EQ(site().sVtlBatTemperature, 32766);
  EXPECT_EQ(site().ucVtlBatDeviceType, 1);
  EXPECT_GE(site().usVtlBatUpdateRequired, 1);
  // The controller's entity and the site's three properties.
  const uint16_t entity[3] = {1, 0, 0};
  EXPECT_NE(EntityFind(ptrEntPhysicalTableIndex, entity), kNoRow);
  const AnalogProperties& space = ptrVtlVRFreeDriveSpaceAP[0];
  EXPECT_EQ(space.usInitialized, kAnalogPropertiesInitialized);
  // Only the two low limits can raise an alarm: 5 for low and 2 for low-low. The high limits below
  // carry 999 but their enable bits stay clear, so the equality also guards against extra bits
  // being switched on.
  EXPECT_EQ(space.enumAnalogAlarmEnable, AnalogEnable::enableLOLO | AnalogEnable::enableLO);
  EXPECT_EQ(space.intLOLO, 2);
  EXPECT_EQ(space.intLO, 5);
  EXPECT_EQ(space.intHI, 999);
  EXPECT_EQ(space.intHIHI, 999);
  EXPECT_EQ(space.intDeadband, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(space.strTrapText)), "Free Drive Space");
  // Each property record stores only a row number; its OID is read from that row of the analog or
  // discrete table. The arcs listed here are the part that follows the common enterprise prefix.
  const struct {
    const OID* oid;
    std::vector<uint16_t> arcs;
  } oids[] = {
      {&IndexRowAt(ptrAnalogPropertyTable, space.usAnalogIndexRow)->oidIndex, {1, 1, 1, 8, 1, 2, 0}},
      {&IndexRowAt(ptrDiscretePropertyTable, ptrVtlVRThumbDriveStatusDP[0].usDiscreteIndexRow)->oidIndex,
       {1, 1, 1, 8, 1, 7, 0}},
      {&IndexRowAt(ptrDiscretePropertyTable, ptrVtlBatControllerStatusDP[0].usDiscreteIndexRow)->oidIndex,
       {1, 1, 1, 4, 18, 0}},
  };
  for (const auto& o : oids) {
    // The full OID is the enterprise prefix with the listed arcs appended. Building the actual
    // vector from usOIDLength makes one comparison cover both the length and every arc, so a
    // missing trailing 0 fails as well.
    std::vector<uint16_t> expected(std::begin(kEnterpriseArcs), std::end(kEnterpriseArcs));
    expected.insert(expected.end(), o.arcs.begin(), o.arcs.end());
    EXPECT_EQ(std::vector<uint16_t>(o.oid->usOIDValue, o.oid->usOIDValue + o.oid->usOIDLength), expected);
  }
  EXPECT_STREQ(ptrVtlBatControllerStatusDP[0].strTrapText, "Controller Status");
  EXPECT_EQ(ptrVtlBatControllerStatusDP[0].charDiscreteValues, 5);
  // The upload job is idle and aimed at sensor 1 of string 1 on port A.
  EXPECT_EQ(cvm().ulc.initialized, kUploadContextMarker);
  EXPECT_EQ(cvm().ulc.eControl, eUploadControl::ulc_idle);
  EXPECT_EQ(cvm().ulc.ePort, eUploadPort::ulpt_A);
  // Printed and journalled steps.
  EXPECT_THAT(startOutput_, HasSubstr("gn5main.main() START Version 1.43\r\n"));
  EXPECT_THAT(startOutput_, HasSubstr("gn5main.main() The GN5 has a static IPv4 address '10.20.30.40'\n\r"));
  EXPECT_THAT(startOutput_, HasSubstr("gn5main.main() NTP enabled\n\r"));
  EXPECT_THAT(startOutput_, HasSubstr("InitBatAgentObjects() Device Type 1\n\r"));
  const std::vector<std::string> journal = Journal();
  // The arguments 1 1 tell daemon() to keep the working directory and to leave the standard
  // streams open, so console output still appears after the process detaches.
  EXPECT_EQ(CountContaining(journal, "daemon, 1 1, 0"), 1u);
  EXPECT_EQ(CountContaining(journal, "system, /home/admin/bin/fake-hwclock.sh load"), 1u);
}

TEST_F(SupervisorTest, StartPublishesTheRecordsNetworkItems) {
  Start();
  EXPECT_STREQ(reinterpret_cast<const char*>(cvm().ipv4String), "10.20.30.40");
  EXPECT_STREQ(reinterpret_cast<const char*>(cvm().ipv4NMString), "255.0.0.0");
  EXPECT_STREQ(reinterpret_cast<const char*>(cvm().ipv4GWString), "10.0.0.1");
  EXPECT_EQ(cvm().ipv4IP, 0x281E140Au) << "first octet in the lowest byte";
  EXPECT_EQ(cvm().ipv4NM, 0x000000FFu);
  EXPECT_EQ(cvm().ipv4GW, 0x0100000Au);
  EXPECT_EQ(cvm().ipv4DHCP, 0);
  EXPECT_EQ(cvm().newIpv4DHCP, 0);
  EXPECT_EQ(cvm().ucIpv4Enabled, 1);
  EXPECT_EQ(cvm().ucNTPenabled, 1);
  EXPECT_STREQ(cvm().linuxVersion, "9.9.0.1R7");
  EXPECT_FALSE(HostEtcUnmounted()) << "/etc is made again after each write";
}

// The adjustment is called directly instead of through a whole start, so the test has to create
// the shared memory and the log queues itself. The return value tells whether the record was
// changed: 1 on the first call, 0 once nothing differs.
TEST_F(SupervisorTest, DiscoveryUpnpAndTelnetAreForcedOff) {
  CreateAllSharedMemory();
  InitLogQueues("test");
  const char* items[] = {"/configrecord/configgroup[@name='discovery']/configitem[@name='state']/value",
                         "/configrecord/configgroup[@name='discovery']/configitem[@name='upnp state']/value",
                         "/configrecord/configgroup[@name='telnet']/configitem[@name='state']/value"};
  StartConsoleCapture();
  EXPECT_EQ(AdjustXMLconfiguration(), 1) << "discovery and telnet were on";
  for (const char* xpath : items) EXPECT_EQ(RecordItem(xpath), "disable") << xpath;
  EXPECT_EQ(AdjustXMLconfiguration(), 0) << "all three off: the record is not written";
  EndConsoleCapture();
  EXPECT_FALSE(std::filesystem::exists(Path("/home/admin/conf/backup/pwse1000_IP.xcr.bak01"))) << "no backup";
  EXPECT_EQ(CountContaining(DrainQueue(kDebugQueueKey), "System,Disable Discovery and upnp"), 1u);
  // One unmount over two calls proves that the second call left /etc alone. The single debug
  // message above shows the same for the log.
  EXPECT_EQ(CountContaining(Journal(), "umount2, /etc"), 1u);
  EXPECT_FALSE(HostEtcUnmounted());
}

TEST_F(SupervisorTest, SerialLinesAreForcedToTheirSettings) {
  CreateAllSharedMemory();
  InitLogQueues("test");
  const std::string baud2 = "/configrecord/configgroup[@name='line'][@instance='2']/configitem[@name='baud rate']/value";
  StartConsoleCapture();
  EXPECT_EQ(AdjustXMLlineConfiguration(), 1) << "line 2 ran at 4800 bits per second";
  EXPECT_EQ(RecordItem(baud2.c_str()), "2400 bits per second");
  EXPECT_EQ(RecordItem("/configrecord/configgroup[@name='line'][@instance='1']/configitem[@name='baud rate']/value"),
            "9600 bits per second");
  EXPECT_EQ(AdjustXMLlineConfiguration(), 0);
  // A failed unmount is reported and the settings written all the same.
  std::string record = ReadText(Path(kXmlRecordPath));
  // The 20 characters replaced are the whole searched element: 7 for the opening tag, 5 for RS232
  // and 8 for the closing tag. The record now differs from the forced settings again, which makes
  // the next call write.
  record.replace(record.find("<value>RS232</value>"), 20, "<value>RS485</value>");
  std::ofstream(Path(kXmlRecordPath), std::ios::trunc) << record;
  // The next umount2 of /etc fails once with EBUSY. The adjustment must log the error, carry on
  // and still return 1 with RS232 restored.
  HostInjectFailure("umount2", "/etc", -1, EBUSY, 1);
  EXPECT_EQ(AdjustXMLlineConfiguration(), 1);
  EndConsoleCapture();
  EXPECT_EQ(RecordItem("/configrecord/configgroup[@name='line'][@instance='2']/configitem[@name='interface']/value"),
            "RS232");
  EXPECT_EQ(CountContaining(DrainQueue(kErrorQueueKey), "Unmount /etc Failed! changes will not be permanent"), 1u);
  EXPECT_FALSE(HostEtcUnmounted());
}

// Both start-up adjustments reach the import file together: one reboot
// applies the disabled discovery and telnet and the serial lines.
TEST_F(SupervisorTest, OneStartAppliesBothRecordAdjustments) {
  Start();
  EXPECT_EQ(RecordItem("/configrecord/configgroup[@name='telnet']/configitem[@name='state']/value"), "disable");
  EXPECT_EQ(RecordItem("/configrecord/configgroup[@name='discovery']/configitem[@name='state']/value"), "disable");
  EXPECT_EQ(RecordItem("/configrecord/configgroup[@name='line'][@instance='2']/configitem[@name='baud rate']/value"),
            "2400 bits per second");
  StartConsoleCapture();
  // A rerun after the start returns 0, so the record has reached its final state and does not ask
  // for another change on each start.
  EXPECT_EQ(AdjustXMLstartupConfiguration(), 0) << "nothing left to change";
  EndConsoleCapture();
}

// One carrier state and whether the start is expected to request a reboot because of it.
struct CarrierCase {
  int carrier;  // injected carrier of eth0
  bool reboot;
};
// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const CarrierCase& c, std::ostream* out) { *out << "carrier " << c.carrier; }

class FactoryAddressTest : public SupervisorTest, public testing::WithParamInterface<CarrierCase> {};

// The record is given the factory address with IPv4 switched off. The start must switch IPv4 on
// and launch the DHCP server in both cases, and request a reboot only when eth0 has no carrier.
TEST_P(FactoryAddressTest, StartsTheDhcpServerAndRebootsWithoutCarrier) {
  std::string record = ReadText(Path(kXmlRecordPath));
  record.replace(record.find("10.20.30.40/8"), 13, "192.168.2.200/24");
  // The line break and the six spaces have to match the record exactly. If they did not, find
  // would return npos and replace would throw std::out_of_range.
  const std::string ipv4On = "<configitem name=\"ipv4 state\">\n      <value>enable</value>";
  record.replace(record.find(ipv4On), ipv4On.size(), "<configitem name=\"ipv4 state\">\n      <value>disable</value>");
  std::ofstream(Path(kXmlRecordPath), std::ios::trunc) << record;
  // The carrier is read again on each try, so the injection has to outlast the whole wait; 1000
  // uses leave ample room.
  ASSERT_EQ(HostInjectFailure("carrier", "eth0", GetParam().carrier, 0, 1000), 0);
  StartConsoleCapture();
  ASSERT_EQ(MainStartup(), 0);
  startOutput_ = EndConsoleCapture();
  EXPECT_EQ(CountContaining(DrainQueue(kDebugQueueKey), "System,Enable IPv4"), 1u) << "IPv4 is switched on";
  EXPECT_EQ(cvm().uiControllerResetRequired == kControllerResetRequest, GetParam().reboot);
  // Without a carrier the start sleeps for at least two minutes, with one for at least three
  // seconds. These are lower bounds because other start-up sleeps add to the same total.
  EXPECT_GE(FakeClock::sleptMs, GetParam().reboot ? 120000u : 3000u);
  // While a reboot is pending the port LEDs show that instead.
  if (!GetParam().reboot) {
    EXPECT_EQ(cvm().SPIoutData[2] & kDhcpServerLedBits, kDhcpServerLedBits);
  }
  const std::vector<std::string> journal = Journal();
  // dhcpd does not start when its lease file is missing, hence the touch of the same path that is
  // passed with -lf.
  EXPECT_EQ(CountContaining(journal, "system, touch /home/admin/data/dhcpd.leases, 0"), 1u);
  EXPECT_EQ(
      CountContaining(journal, "system, dhcpd -cf /home/admin/conf/dhcpd.conf -lf /home/admin/data/dhcpd.leases, 0"),
      1u);
  EXPECT_THAT(startOutput_, HasSubstr("Starting the DHCP Server"));
}

// The board's watchdog (60 s) runs while the start waits two minutes for a
// carrier that never comes: it must not reset the board part-way.
TEST_F(SupervisorTest, AStartWithoutCarrierServesTheWatchdogThroughItsWait) {
  std::string record = ReadText(Path(kXmlRecordPath));
  record.replace(record.find("10.20.30.40/8"), 13, "192.168.2.200/24");
  std::ofstream(Path(kXmlRecordPath), std::ios::trunc) << record;
  ASSERT_EQ(HostInjectFailure("carrier", "eth0", 0, 0, 1000), 0);
  // The timeout is given in microseconds: 60 s, half of the 120 s wait. At least one service has
  // to fall inside the wait, or the board model would record an expiry.
  board().Clock().watchdogTimeoutUs = 60'000'000;
  // The supervisor's sleeps pass on the board too.
  static gn5sim::ManualTimeSource* boardTime;
  // The sleep function below captures nothing, so it reaches the board through static pointers.
  // They are assigned separately from their declaration because a static initializer would run
  // once only and could keep the address of an earlier fixture.
  static gn5sim::BoardModel* model;
  boardTime = &time_;
  model = &board();
  // Each sleep adds to the fake total, moves the board's time by the same amount and then polls
  // the model, so an expired watchdog is noticed during the wait and not only after it. Hour and
  // date still come from FakeClock.
  const SupervisorClock clock{[](uint32_t ms) {
                                FakeClock::Sleep(ms);
                                boardTime->AdvanceMs(ms);
                                model->Poll();
                              },
                              &FakeClock::Hour, &FakeClock::Utc};
  SetSupervisorClock(&clock);
  StartConsoleCapture();
  ASSERT_EQ(MainStartup(), 0);
  startOutput_ = EndConsoleCapture();
  EXPECT_GE(FakeClock::sleptMs, 120000u) << "the whole carrier wait";
  // Zero expiries would also be seen with the watchdog switched off, so the test first proves that
  // it is running.
  EXPECT_TRUE(board().Clock().WatchdogEnabled());
  EXPECT_EQ(board().Clock().WatchdogExpiries(), 0u);
  EXPECT_EQ(cvm().uiControllerResetRequired, kControllerResetRequest) << "no carrier: an orderly reboot instead";
}

INSTANTIATE_TEST_SUITE_P(Carrier, FactoryAddressTest, testing::Values(CarrierCase{0, true}, CarrierCase{1, false}),
                         [](const testing::TestParamInfo<CarrierCase>& info) {
                           // Test name suffixes may hold only letters, digits and underscores and
                           // must be unique, so the PrintTo text, which has a space, could not
                           // serve here.
                           return info.param.reboot ? std::string("NoCarrier") : std::string("Carrier");
                         });

// A time method and server to write into the record, with the ucNTPenabled value expected after
// reading it.
struct NtpCase {
  const char* method;
  const char* server;
  uint8_t enabled;
};
void PrintTo(const NtpCase& c, std::ostream* out) { *out << c.method << " '" << c.server << "'"; }

class NtpSettingTest : public SupervisorTest, public testing::WithParamInterface<NtpCase> {};

TEST_P(NtpSettingTest, NtpNeedsTheNetworkMethodAndAServer) {
  std::string record = ReadText(Path(kXmlRecordPath));
  // ASSERT_NE may be used only in a function returning void, which this lambda is. It reports a
  // text that is not in the record before replace could throw on npos.
  auto replace = [&record](const std::string& from, const std::string& to) {
    const size_t at = record.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    record.replace(at, from.size(), to);
  };
  replace("<value>SNTP</value>", std::string("<value>") + GetParam().method + "</value>");
  replace("<value name=\"server\">ntp.example.net</value>",
          std::string("<value name=\"server\">") + GetParam().server + "</value>");
  std::ofstream(Path(kXmlRecordPath), std::ios::trunc) << record;
  CreateAllSharedMemory();
  GetValuesFromXMLFile();
  EXPECT_EQ(cvm().ucNTPenabled, GetParam().enabled);
}

// Only SNTP with a non-empty server enables NTP. The last case shows that the method is compared
// without regard to case and that a numeric address counts as a server.
INSTANTIATE_TEST_SUITE_P(Methods, NtpSettingTest,
                         testing::Values(NtpCase{"SNTP", "ntp.example.net", 1}, NtpCase{"SNTP", "", 0},
                                         NtpCase{"Manual", "ntp.example.net", 0}, NtpCase{"sntp", "10.0.0.9", 1}),
                         [](const testing::TestParamInfo<NtpCase>& info) {
                           return std::string(info.param.method) + (*info.param.server ? "_Server" : "_NoServer");
                         });

// WaitForEth0 sleeps one second for each try without a carrier: five tries at 0 give 5000 ms. A
// present carrier (1) and a missing carrier file (-1) are both answered at once, without any
// sleep.
TEST_F(SupervisorTest, CarrierAnswers) {
  CreateAllSharedMemory();
  const struct {
    int carrier;  // injected: 1, 0, or -1 for no carrier file
    int tries;
    int expected;
  } cases[] = {{1, 5, 1}, {0, 5, 0}, {-1, 5, -1}};
  for (const auto& c : cases) {
    // The injection of the previous case still has uses left, so it is removed before the next is
    // set. The sleep total is cleared too, so that each case measures its own wait.
    HostClearInjections();
    HostInjectFailure("carrier", "eth0", c.carrier, 0, 100);
    FakeClock::sleptMs = 0;
    StartConsoleCapture();
    EXPECT_EQ(WaitForEth0(c.tries), c.expected) << c.carrier;
    EndConsoleCapture();
    EXPECT_EQ(FakeClock::sleptMs, c.expected == 0 ? 5000u : 0u) << c.carrier;
  }
}

// A source still at 1 means that the last run did not end through the countdown, so the count
// rises: 0 to 1, 41 to 42. A source of 0 leaves the count at 7. Either way the source is 1
// afterwards, ready for the run now starting.
TEST_F(SupervisorTest, ResetCauseCountsRunsThatEndedWithoutTheCountdown) {
  CreateAllSharedMemory();
  const struct {
    uint32_t source;
    uint32_t count;
    uint32_t sourceAfter;
    uint32_t countAfter;
  } cases[] = {{1, 0, 1, 1}, {1, 41, 1, 42}, {0, 7, 1, 7}};
  for (const auto& c : cases) {
    cnvm().uiResetSource = c.source;
    cnvm().uiWatchdogResetCount = c.count;
    CountResetCause();
    EXPECT_EQ(cnvm().uiResetSource, c.sourceAfter);
    EXPECT_EQ(cnvm().uiWatchdogResetCount, c.countAfter);
  }
}

TEST_F(SupervisorTest, DefaultsOnlyWhereTheMarkerIsMissing) {
  CreateAllSharedMemory();
  InitLogQueues("test");
  cnvm().initialized = kCommonNonvolatileMemoryMarker;
  // 23 differs from the first-time value of 24, so the check fails if the initialisation ignores
  // the marker and writes its defaults.
  cnvm().jars23or24 = 23;
  InitCommonNonvolatileMemory();
  EXPECT_EQ(cnvm().jars23or24, 23);
  site().usVtlBatInitialized = kVtlBatAgentMarker;
  std::strcpy(site().cVtlBatLocation, "Plant 9");
  // Unlike the location, the device type is written on every start, so the 7 must be replaced
  // although the marker is present.
  site().ucVtlBatDeviceType = 7;
  StartConsoleCapture();
  InitBatAgentObjects();
  EndConsoleCapture();
  EXPECT_STREQ(site().cVtlBatLocation, "Plant 9");
  EXPECT_EQ(site().ucVtlBatDeviceType, 1) << "set whatever the marker";
  cvm().initialized = kCommonVolatileMemoryMarker;
  // A marked volatile record keeps its running values, so a restarted supervisor continues with
  // the counters it finds.
  cvm().mainTaskLoops = 99;
  InitCommonVolatileMemory();
  EXPECT_EQ(cvm().mainTaskLoops, 99u);
}

TEST_F(SupervisorTest, UploadInitLeavesAMarkedJobAlone) {
  CreateAllSharedMemory();
  InitLogQueues("test");
  // Messages queued during set-up are discarded here, so the emptiness check below speaks for
  // UploadInit alone.
  DrainQueue(kDebugQueueKey);
  UploadContext& job = cvm().ulc;
  job.initialized = kUploadContextMarker;
  // An active upload to sensor 17 differs from the first-time values, idle and sensor 1, so any
  // overwriting of a marked job would show.
  job.eControl = eUploadControl::ulc_upload;
  job.usSensor = 17;
  UploadInit(&job);
  EXPECT_EQ(job.eControl, eUploadControl::ulc_upload);
  EXPECT_EQ(job.usSensor, 17);
  EXPECT_TRUE(DrainQueue(kDebugQueueKey).empty());

  // Clearing the marker makes the same job count as new: the running upload is dropped to idle and
  // the sensor goes back to 1.
  job.initialized = 0;
  job.cX = 9;
  UploadInit(&job);
  EXPECT_EQ(job.initialized, kUploadContextMarker);
  EXPECT_EQ(job.eControl, eUploadControl::ulc_idle);
  EXPECT_EQ(job.eStatus, eUploadStatus::ulst_ready);
  EXPECT_EQ(job.eFileStatus, eUploadFileStatus::ulfs_ready);
  EXPECT_EQ(job.eProgress, eUploadProgress::ulpm_silent);
  EXPECT_EQ(job.eTarget, eUploadTarget::ult_batSensor);
  EXPECT_EQ(job.eAddressMode, eUploadAddressMode::ulam_normal);
  EXPECT_EQ(job.ePort, eUploadPort::ulpt_A);
  EXPECT_EQ(job.usSensor, 1);
  EXPECT_EQ(job.usString, 1);
  EXPECT_EQ(job.usFwVersion, 245);
  EXPECT_EQ(job.usHwVersion, 245);
  EXPECT_EQ(job.cTargetDeviceType, 3);
  EXPECT_EQ(job.cTargetAddress, 1);
  EXPECT_EQ(job.cSendReset, 1);
  EXPECT_EQ(job.cFileName[0], '\0');
  EXPECT_EQ(job.cX, 9) << "fields without a first-time value keep theirs";
  // Comparing the whole queue, not just searching it, proves that the initialisation logs exactly
  // one message.
  EXPECT_EQ(DrainQueue(kDebugQueueKey), std::vector<std::string>{"System,Upload Initialized"});
}

}  // namespace
}  // namespace supervisortest
