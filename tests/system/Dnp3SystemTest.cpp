// gn5dnp3 as a process: single instance, its settings file at first start,
// and a DNP3 master written from the standard exchanging link, transport and
// application frames with it over TCP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "AlarmSweep.h"
#include "ChildProcess.h"
#include "CommandOutput.h"
#include "CommonMemory.h"
#include "Dnp3EventQueue.h"
#include "Dnp3MapFile.h"
#include "EntityTable.h"
#include "Eventually.h"
#include "IndexLayout.h"
#include "ReadFile.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "StoreFixture.h"
#include "StringObjects.h"
#include "TemporaryRoot.h"
#include "UpdateCounter.h"

namespace {

const std::string kBinary = GN5_BINARY_DIR;
const std::string kSource = GN5_SOURCE_DIR;

bool PortOpen(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  const bool open = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  close(fd);
  return open;
}

class Dnp3SystemTest : public testing::Test {
 protected:
  // What a test lays into the store and the root before gn5dnp3 starts.
  virtual void Prepare() {}

  void SetUp() override {
    const char* inNamespaces = std::getenv("GN5_IN_NAMESPACES");
    if (inNamespaces == nullptr || std::string(inNamespaces) != "1") GTEST_SKIP() << "needs private namespaces";
    root_ = folder_.MakeDeviceRoot("gn5dnp3", {"/home/admin", "/var/log"});
    ASSERT_FALSE(root_.empty());
    Prepare();
    daemon_.Start({kBinary + "/gn5dnp3"}, root_ + "/gn5dnp3.log");
    ASSERT_TRUE(Eventually([] { return PortOpen(20000); }, 20)) << Log();
    if (!attached_) CreateAllSharedMemory();
    attached_ = true;
  }
  void TearDown() override {
    if (attached_) ptrCommonVolatileMemory->shutdownRequest = kShutdownRequest;
    if (!daemon_.Ended(15)) daemon_.Kill();
    if (HasFailure()) std::printf("---- gn5dnp3 console\n%s", Log().c_str());
    if (attached_) DetachAllSharedMemory(1);
    folder_.Remove();
  }
  std::string Log() const { return ReadFile(root_ + "/gn5dnp3.log"); }

  TemporaryRoot folder_;
  std::string root_;
  ChildProcess daemon_;
  bool attached_ = false;
};

TEST_F(Dnp3SystemTest, AMasterFromTheStandardIsServedFromLinkResetToApplicationResponses) {
  EXPECT_EQ(ptrCommonVolatileMemory->dnp3TaskInitComplete, kTaskInitComplete);
  EXPECT_STREQ(ptrCommonVolatileMemory->dnp3Version, "1.43");
  int status = -1;
  const std::string output = CommandOutput("python3 " + kSource + "/tests/system/dnp3_master.py 20000 2>&1", &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("PASS"), std::string::npos) << output;
}

TEST_F(Dnp3SystemTest, ASecondInstanceIsRefused) {
  int status = -1;
  const std::string output = CommandOutput(kBinary + "/gn5dnp3 2>&1", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("dnp3/main() is already running"), std::string::npos) << output;
  EXPECT_TRUE(PortOpen(20000));
}

TEST_F(Dnp3SystemTest, TheFirstStartWritesTheSettingsFileWithItsDefaults) {
  struct stat file {};
  ASSERT_EQ(stat((root_ + "/home/admin/dnp3/dnp3Data.d").c_str(), &file), 0) << Log();
  EXPECT_EQ(file.st_size, 976);
  EXPECT_EQ(ptrDNP3SystemObjects->usEnabled, 1);
  EXPECT_EQ(ptrDNP3SystemObjects->usOutstationTcpPort, 20000);
  EXPECT_STREQ(ptrDNP3MasterRecords[3].cMasterIp, "0.0.0.0");
}

// The site map of every object the outstation serves: object n at
// position n. Binary inputs of strings report in class 1 (their discrete
// sensor and current-sensor points, 22 on, in class 3), those of jars in
// class 2.
std::string MapSection(const char* tag, int count, int (*cl)(int)) {
  std::string s = std::string(tag) + "\r\n";
  for (int n = 0; n < count; ++n)
    s += std::to_string(n) + ",object " + std::to_string(n) + "," + std::to_string(cl(n)) + "\r\n";
  return s + "$\r\n";
}
std::string PlantMap() {
  auto none = [](int) { return 0; };
  std::string m = "#01\r\n0\r\n33\r\n22\r\n";
  m += MapSection("#01s", 33, [](int n) { return n < 22 ? 1 : 3; }) + MapSection("#01j", 22, [](int) { return 2; });
  m += "#20\r\n3\r\n3\r\n2\r\n" + MapSection("#20c", 3, none) + MapSection("#20s", 3, none) + MapSection("#20j", 2, none);
  m += "#30\r\n4\r\n54\r\n39\r\n" + MapSection("#30c", 4, none) + MapSection("#30s", 54, none) +
       MapSection("#30j", 39, none);
  m += "#110\r\n6\r\n1\r\n6\r\n" + MapSection("#110c", 6, none) + MapSection("#110s", 1, none) +
       MapSection("#110j", 6, none);
  return m;
}

// gn5dnp3 over a plant of six strings of 40 jars, with a map of every
// object, and the alarms a test master asks for queued as the alarm engine
// queues them.
class Dnp3PlantSystemTest : public Dnp3SystemTest {
 protected:
  void Prepare() override {
    mkdir((root_ + "/home/admin/dnp3").c_str(), 0777);
    std::ofstream(root_ + "/home/admin/dnp3/dnp3map.csv") << PlantMap();
    CreateAllSharedMemory();
    attached_ = true;
    for (uint16_t s = 1; s <= 6; ++s) ASSERT_NE(CreateBatteryString(s, 40, 2), kNoRow);
    const uint16_t controller[3] = {1, 0, 0};
    const uint16_t row = EntityAdd(ptrEntPhysicalTableIndex, controller, RowStatus::active);
    InitEntityObject(row, 1, "VTL-GN5", 3);
    std::snprintf(ptrVtlBatAgentObjects->cVtlBatLocation, 36, "Substation 7");
    ptrCommonVolatileMemory->usVoltarisInitComplete = kVoltarisInitComplete;
  }
  void TearDown() override {
    stop_ = true;
    if (queuer_.joinable()) queuer_.join();
    Dnp3SystemTest::TearDown();
  }

  // Queues alarms whenever the master leaves the file queue-now.
  void StartQueuing() {
    queuer_ = std::thread([this] {
      const std::string flag = root_ + "/queue-now";
      while (!stop_) {
        std::ifstream in(flag);
        std::string what;
        if (in && std::getline(in, what) && !what.empty()) {
          Queue(what);
          std::remove(flag.c_str());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  static void Queue(const std::string& what) {
    auto string = [](uint16_t column, uint16_t s) { return Oid({1, 1, 1, 4, 3, 1, column, s}); };
    auto sensorFault = [&](uint16_t s) {
      OID oid = string(14, s);
      AddDNP3EventToQueue(&oid, AlarmState::heCommonDiscreteMajor, 2, AlarmState::heCommonNominal);
    };
    if (what == "few") {
      for (uint16_t s = 1; s <= 3; ++s) sensorFault(s);
      return;
    }
    for (int n = 0; n < 60; ++n) {  // string voltage HI and back, class 1
      OID oid = string(6, static_cast<uint16_t>(1 + n % 6));
      if (n % 2 == 0) AddDNP3EventToQueue(&oid, AlarmState::heCommonHI, 0, AlarmState::heCommonNominal);
      else AddDNP3EventToQueue(&oid, AlarmState::heCommonNominal, 0, AlarmState::heCommonHI);
    }
    for (uint16_t j = 1; j <= 4; ++j) {  // jar voltage HIHI, class 2
      OID oid = Oid({1, 1, 1, 4, 4, 1, 7, 2, j});
      AddDNP3EventToQueue(&oid, AlarmState::heCommonHIHI, 0, AlarmState::heCommonNominal);
    }
    for (uint16_t s = 4; s <= 6; ++s) sensorFault(s);  // class 3
  }

  std::string RunMaster(const std::string& scenario, const std::string& environment = "") {
    ComputeAllStartingIndexes();
    // Every analog input, those of a current sensor the plant lacks offline.
    const uint32_t analog = ptrIndexSpecGroup30->uiHighestDnpIndex + 1;
    int status = -1;
    const std::string output =
        CommandOutput(environment + " EXPECT_ANALOG=" + std::to_string(analog) + " python3 " + kSource +
                       "/tests/system/dnp3_app_master.py 20000 " + root_ + " " + scenario + " 2>&1",
                   &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("PASS"), std::string::npos) << output;
    return output;
  }

  std::thread queuer_;
  std::atomic<bool> stop_{false};
};

TEST_F(Dnp3PlantSystemTest, AStandardMasterIsServedFromStartUpThroughPollsReadsWritesAndTimeSync) {
  ASSERT_TRUE(Eventually([] { return ptrCommonVolatileMemory->dnp3TaskInitComplete == kTaskInitComplete; }, 10));
  StartQueuing();
  RunMaster("full");
  EXPECT_EQ(ptrVtlBatStringVoltageAP[0].intHIHI, 1500);  // the master's write reached the alarm sweep's limit
  EXPECT_NE(ReadUpdateCounter(ptrVtlBatStringObjects[0].usVtlBatStringUpdateRequired), 0);
}

// zelsnmp's alarm state machine sees a jar above its voltage limit; the
// event it queues reaches the master.
TEST_F(Dnp3PlantSystemTest, AJarAlarmFoundByTheAlarmSweepReachesTheMasterAsAnEvent) {
  ASSERT_TRUE(Eventually([] { return ptrCommonVolatileMemory->dnp3TaskInitComplete == kTaskInitComplete; }, 10));
  const uint16_t key[3] = {3, 5, 0};
  const uint16_t jarRow = FindTheIndexRow(ptrVtlBatBatteryIndex, key);
  ASSERT_NE(jarRow, kNoRow);
  ptrVtlBatBatteryVoltageAP[jarRow].enumAnalogAlarmEnable = AnalogEnable::enableAll;
  ptrVtlBatBatteryObjects[jarRow].usVtlBatJarVoltage = 1700;  // above HIHI
  ptrCommonVolatileMemory->snmpInitComplete = kTaskInitComplete;
  ptrCommonNonvolatileMemory->alarmDetectionControl = kAlarmDetectionEnabled;
  OID oid = JarOid(7, 3, 5);
  const uint16_t property = SearchForOid(ptrAnalogPropertyTable, &oid);
  ASSERT_NE(property, kNoRow);
  // The first visit sees the level begin, the next one raises it.
  for (int visit = 0; visit < 3 && CountReadyEvents(ptrDNP3EventQueue2) == 0; ++visit)
    CheckForAnalogAlarms(IndexRowAt(ptrAnalogPropertyTable, property));
  ASSERT_EQ(CountReadyEvents(ptrDNP3EventQueue2), 1);
  ComputeAllStartingIndexes();
  // String 3's block, its 33 points, four jars of 22, the HIHI point (6).
  const uint32_t index = ptrIndexSpecGroup1->uiStringStartingIndex[35] + 33 + 4 * 22 + 6;
  setenv("EXPECT_INDEX", std::to_string(index).c_str(), 1);
  RunMaster("sweep");
  unsetenv("EXPECT_INDEX");
}

TEST_F(Dnp3PlantSystemTest, TwoMastersBothGetEveryEventAndTheQueuesEmptyOnlyAfterBothConfirmed) {
  ASSERT_TRUE(Eventually([] { return ptrCommonVolatileMemory->dnp3TaskInitComplete == kTaskInitComplete; }, 10));
  StartQueuing();
  RunMaster("masters");
  for (const DNP3EventQueue* q : {ptrDNP3EventQueue1, ptrDNP3EventQueue2, ptrDNP3EventQueue3})
    for (const EventQueueEntry& e : q->eqeEntry) EXPECT_EQ(e.esEventStatus, EventStatus::esEmpty);
}

// Real sockets from loopback addresses of their own: four connections that
// say nothing, then the master; then a master's reconnections, the newer
// connection speaking first every other round.
TEST_F(Dnp3PlantSystemTest, SilentConnectionsLockNoMasterOutAndAMastersNewestConnectionServesIt) {
  ASSERT_TRUE(Eventually([] { return ptrCommonVolatileMemory->dnp3TaskInitComplete == kTaskInitComplete; }, 10));
  RunMaster("lockout");
}

TEST_F(Dnp3PlantSystemTest, RequestsAtTheLimitsAreRefusedOrAnsweredAsAsked) {
  ASSERT_TRUE(Eventually([] { return ptrCommonVolatileMemory->dnp3TaskInitComplete == kTaskInitComplete; }, 10));
  const int16_t limit = ptrVtlBatStringVoltageAP[0].intHIHI;
  RunMaster("limits");
  EXPECT_EQ(ptrVtlBatStringVoltageAP[0].intHIHI, limit);
  EXPECT_EQ(ptrDNP3Classes->clJarGroup1[6].objectClass, DNP3Class::class2);  // no class assigned
  EXPECT_NE(Log().find("Request of 2057 octets refused"), std::string::npos) << Log();
}

// Six strings of 40 jars take 17 fragments an integrity poll: in normal
// service the console gets no line for each of them.
TEST_F(Dnp3PlantSystemTest, RepeatedIntegrityPollsAddNoConsoleLinePerFragment) {
  ASSERT_TRUE(Eventually([] { return ptrCommonVolatileMemory->dnp3TaskInitComplete == kTaskInitComplete; }, 10));
  const std::string output = RunMaster("polls", "CONSOLE_LOG=" + root_ + "/gn5dnp3.log POLLS=10 MAX_CONSOLE_PER_POLL=40");
  const size_t figures = output.find("console:");
  if (figures != std::string::npos) std::printf("%s", output.substr(figures, output.find('\n', figures) - figures + 1).c_str());
}

TEST_F(Dnp3PlantSystemTest, AWarmRestartEmptiesTheQueuesAndAColdOneAsksForAReboot) {
  ASSERT_TRUE(Eventually([] { return ptrCommonVolatileMemory->dnp3TaskInitComplete == kTaskInitComplete; }, 10));
  Queue("many");
  RunMaster("warm");
  EXPECT_EQ(CountReadyEvents(ptrDNP3EventQueue1), 0);
  RunMaster("cold");
  EXPECT_TRUE(Eventually([] { return ptrCommonVolatileMemory->uiControllerResetRequired == kControllerResetRequest; }, 5));
}

}  // namespace
