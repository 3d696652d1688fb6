// zelsnmp as a sub-agent of Debian's snmpd over AgentX, over a populated
// store: walks of the three roots with net-snmp's increasing-OID check,
// GETNEXT at scalars and between rows, and SETs through snmpset.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/msg.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "AlarmLog.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "SnmpPeers.h"
#include "StringObjects.h"
#include "VirtualStrings.h"

namespace {

namespace fs = std::filesystem;

const std::string kBinary = GN5_BINARY_DIR;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

class ZelsnmpSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* inNamespaces = std::getenv("GN5_IN_NAMESPACES");
    if (inNamespaces == nullptr || std::string(inNamespaces) != "1") GTEST_SKIP() << "needs private namespaces";
    char folder[] = "/tmp/gn5snmp.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    setenv("GN5_ROOT", root_.c_str(), 1);
    CreateAllSharedMemory();
    InitLogQueues("test");
    Populate();

    snmpd_.Start(SnmpdCommand(root_), root_ + "/snmpd.out", SnmpEnvironment(root_));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(root_ + "/var/agentx/master"); }, 10)) << ReadFile(root_ + "/snmpd.out");
    std::vector<std::string> environment = SnmpEnvironment(root_);
    environment.push_back("GN5_ROOT=" + root_);
    zelsnmp_.Start({kBinary + "/zelsnmp"}, root_ + "/zelsnmp.out", environment, SIGINT);
    CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
    ASSERT_TRUE(WaitFor([&] { return cvm->snmpInitComplete == kTaskInitComplete; }, 10)) << Log();
    cvm->usVoltarisInitComplete = kVoltarisInitComplete;  // gn5main's word that the store is complete
    ASSERT_TRUE(WaitFor([&] { return Run("snmpget", "public", kProductId).status == 0; }, 15)) << Log();
    // The log is emptied on the agent's first periodic pass; then fill it
    // past the wrap of its index.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ptrAlarmLog->usNextAvailableIndex = 27485 - 60;
    const OID oid = IndexRowAt(ptrAnalogPropertyTable, 0)->oidIndex;
    for (int k = 0; k < 120; ++k) {
      AlarmLogAddEntry(&oid, static_cast<int16_t>(k), k % 2 ? AlarmState::heCommonNominal : AlarmState::heCommonHI,
                       "String Voltage", kAnalogAlarm);
      DrainEvents();
    }
  }

  void TearDown() override {
    if (IsSkipped()) return;
    EXPECT_EQ(zelsnmp_.Stop(), 0) << Log();
    snmpd_.Stop();
    if (HasFailure()) std::printf("%s", Log().c_str());
    DetachAllSharedMemory(1);
    fs::remove_all(root_);
  }

  void Populate() {
    ptrCommonNonvolatileMemory->alarmDetectionControl = kAlarmDetectionDisabled;
    ptrCommonVolatileMemory->usQuorvelInitialized = kQuorvelInitialized;
    for (uint16_t entity : {1, 111, 121}) {
      uint16_t key[3] = {entity, 0, 0};
      const uint16_t row = EntityAdd(ptrEntPhysicalTableIndex, key, RowStatus::active);
      ASSERT_NE(row, kNoRow);
      InitEntityObject(row, entity, "VTL-GN5", 3);
    }
    snprintf(ptrEntityPhyObjects[0].entPhysicalAlias, 33, "%s", "Plant 7");
    uint16_t contains[3] = {1, 111, 0};
    EntityAdd(ptrEntPhysicalContainsTableIndex, contains, RowStatus::active);
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 3;
    for (uint16_t string : {1, 2, 3}) ASSERT_NE(CreateBatteryString(string, 8, 12), kNoRow);
    ptrVtlBatStringObjects[0].usVtlBatStringVoltage = kNoReading;
    ptrVtlBatStringObjects[1].ucVtlBatStringSubStringsPerString = 2;
    ptrVtlBatStringObjects[1].ucVtlBatStringJarsPerSubString = 4;
    ptrVtlBatStringObjects[1].usVtlBatStringReconfigureSplitStrings = 1;
    ASSERT_NE(CreateSplitVirtualStrings(2), kNoRow);
    SortAllIndexTables();
  }

  void DrainEvents() {
    const int queue = msgget(kEventQueueKey, 0);
    EventMsg msg{};
    while (queue >= 0 && ReceiveLogMessage(queue, &msg) >= 0) {
    }
  }

  CommandResult Run(const std::string& tool, const std::string& community, const std::string& args) {
    return RunCommand(Manager(tool, community, args));
  }

  std::string Log() { return "---- zelsnmp\n" + ReadFile(root_ + "/zelsnmp.out") + "---- snmpd\n" + ReadFile(root_ + "/snmpd.out"); }

  AnalogProperties* FirstAnalog(std::string* instance) {
    const IndexRow* row = IndexRowAt(ptrAnalogPropertyTable, NextLogicalRow(ptrAnalogPropertyTable, -1));
    *instance = std::to_string(row->oidIndex.usOIDLength);
    for (int k = 0; k < row->oidIndex.usOIDLength; ++k) *instance += "." + std::to_string(row->oidIndex.usOIDValue[k]);
    return reinterpret_cast<AnalogProperties*>(PropertyRowTarget(row));
  }

  static constexpr const char* kProductId = ".1.3.6.1.4.1.32473.1.2.1.1.2.0";
  std::string root_;
  ChildProcess snmpd_;
  ChildProcess zelsnmp_;
};

size_t Lines(const std::string& text, const std::string& prefix) {
  size_t n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
  return n;
}

TEST_F(ZelsnmpSystemTest, BulkWalkOfEachRootPassesTheIncreasingCheck) {
  const std::pair<const char*, size_t> roots[] = {
      {".1.3.6.1.2.1.47", 40}, {".1.3.6.1.4.1.5591", 1000}, {".1.3.6.1.4.1.32473", 8}};
  for (const auto& [root, least] : roots) {
    SCOPED_TRACE(root);
    const CommandResult walk = Run("snmpbulkwalk", "public", root);
    EXPECT_EQ(walk.status, 0) << walk.output.substr(0, 2000);
    EXPECT_EQ(walk.output.find("not increasing"), std::string::npos);
    EXPECT_GE(Lines(walk.output, root), least);
  }
  // The log table after its index wrapped: 100 entries, in index order.
  const CommandResult log = Run("snmpbulkwalk", "public", ".1.3.6.1.4.1.5591.1.11.2.1.1.1.2.3.1.3");
  EXPECT_EQ(Lines(log.output, ".1.3.6.1.4.1.5591.1.11.2.1.1.1.2.3.1.3."), 100u);
  EXPECT_EQ(log.output.find("not increasing"), std::string::npos);
}

TEST_F(ZelsnmpSystemTest, WalkAcrossTheThreeRootsAndTheMastersOwn) {
  const CommandResult walk = Run("snmpbulkwalk", "public", ".1.3.6.1");
  EXPECT_EQ(walk.status, 0) << walk.output.substr(0, 2000);
  EXPECT_EQ(walk.output.find("not increasing"), std::string::npos);
  for (const char* root : {".1.3.6.1.2.1.47.", ".1.3.6.1.4.1.5591.", ".1.3.6.1.4.1.32473."})
    EXPECT_GT(walk.output.find(root), 0u) << root;
  EXPECT_NE(walk.output.find(".1.3.6.1.2.1.47."), std::string::npos);
  EXPECT_NE(walk.output.find(".1.3.6.1.4.1.5591."), std::string::npos);
  EXPECT_NE(walk.output.find(".1.3.6.1.4.1.32473."), std::string::npos);
}

TEST_F(ZelsnmpSystemTest, GetNextOnEachScalarsInstanceMovesOn) {
  for (const std::string& scalar : std::vector<std::string>{".1.3.6.1.2.1.47.1.4.1.0", ".1.3.6.1.4.1.5591.1.11.2.1.1.1.2.1.0",
                                   ".1.3.6.1.4.1.5591.1.11.2.1.1.1.2.2.0", ".1.3.6.1.4.1.5591.1.11.2.1.1.1.2.4.0",
                                   std::string(kProductId)}) {
    const CommandResult next = Run("snmpgetnext", "public", scalar);
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(next.output.rfind(scalar + " ", 0), std::string::npos) << next.output;
  }
  EXPECT_NE(Run("snmpget", "public", ".1.3.6.1.4.1.5591.1.11.2.1.1.1.2.4.0").output.find("\"Plant 7\""), std::string::npos);
}

TEST_F(ZelsnmpSystemTest, GetNextBetweenRows) {
  const CommandResult next = Run("snmpgetnext", "public", ".1.3.6.1.2.1.47.1.1.1.1.7.50");
  EXPECT_EQ(next.output.rfind(".1.3.6.1.2.1.47.1.1.1.1.7.111 ", 0), 0u) << next.output;
  const CommandResult get = Run("snmpget", "public", ".1.3.6.1.2.1.47.1.1.1.1.7.50");
  EXPECT_NE(get.output.find("No Such Instance"), std::string::npos) << get.output;
}

TEST_F(ZelsnmpSystemTest, SetTable) {
  std::string instance;
  AnalogProperties* ap = FirstAnalog(&instance);
  const std::string entry = ".1.3.6.1.4.1.5591.1.1.1.1.";
  const int16_t hihi = ap->intHIHI;
  const int16_t hi = ap->intHI;
  const uint16_t counter = ap->usUpdateRequired;
  struct Refused {
    const char* what;
    std::string args;
  };
  const Refused refused[] = {
      {"wrong type", entry + "4." + instance + " s 100"},
      {"out of range by one", entry + "4." + instance + " i 32001"},
      {"read-only", entry + "3." + instance + " i 2"},
      {"absent column", entry + "8." + instance + " i 2"},
      {"wide arc", entry + "4.65537 i 1"},
      {"extra arc", entry + "4." + instance + ".99 i 1"},
      {"second binding bad", entry + "4." + instance + " i 100 " + entry + "5." + instance + " i 32001"},
      {"long string", ".1.3.6.1.2.1.47.1.1.1.1.14.111 s " + std::string(33, 'a')},
      {"control character", ".1.3.6.1.2.1.47.1.1.1.1.14.111 x 41420A43"},
      {"enable of two bytes", entry + "2." + instance + " x 0500"},
  };
  for (const Refused& r : refused) {
    const CommandResult set = Run("snmpset", "private", r.args);
    EXPECT_NE(set.status, 0) << r.what << ": " << set.output;
    std::printf("%-22s %s", r.what, set.output.c_str());
  }
  EXPECT_EQ(ap->intHIHI, hihi);
  EXPECT_EQ(ap->intHI, hi);
  EXPECT_EQ(ap->usUpdateRequired, counter);
  EXPECT_EQ(ptrEntityPhyObjects[1].entPhysicalAlias[0] == 'a', false);

  const CommandResult good = Run("snmpset", "private", entry + "4." + instance + " i -32000 " + entry + "2." + instance + " x 05");
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_EQ(ap->intHIHI, -32000);
  EXPECT_EQ(static_cast<uint32_t>(ap->enumAnalogAlarmEnable) & 0xFF, 5u);
  EXPECT_EQ(ap->usUpdateRequired, counter + 2);

  const uint16_t entityCounter = ptrEntityPhyObjects[1].usEntPhysicalUpdateRequired;
  EXPECT_EQ(Run("snmpset", "private", ".1.3.6.1.2.1.47.1.1.1.1.14.111 s Rack-2").status, 0);
  EXPECT_STREQ(ptrEntityPhyObjects[1].entPhysicalAlias, "Rack-2");
  EXPECT_EQ(ptrEntityPhyObjects[1].usEntPhysicalUpdateRequired, entityCounter + 1);
  EXPECT_EQ(Run("snmpset", "public", entry + "4." + instance + " i 5").status == 0, false);
}

}  // namespace

namespace {

TEST_F(ZelsnmpSystemTest, SecondInstanceIsRefusedAndTestRequestsAreServed) {
  const CommandResult second = RunCommand("GN5_ROOT=" + root_ + " " + kBinary + "/zelsnmp");
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.output.find("zelagent is already running"), std::string::npos) << second.output;

  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  cvm->uiTestTrapState = kTestRequested;
  cvm->uiTestEmailState = kTestRequested;
  EXPECT_TRUE(WaitFor([&] { return cvm->uiTestTrapState == kTestSent && cvm->uiTestEmailState == kTestSent; }, 5));
  const uint32_t loops = cvm->snmpLoops;
  EXPECT_TRUE(WaitFor([&] { return cvm->snmpLoops > loops + 10; }, 5)) << "the heartbeat counts";
  EXPECT_STREQ(cvm->snmpVersion, "1.43");
}

}  // namespace
