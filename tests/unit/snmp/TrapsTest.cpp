// The traps through a replaceable sender: the alarm trap's variable list
// with its log-index encodings, the test and configuration-change traps, and
// the failure count that restarts the sub-agent.
#include "Traps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AlarmTestSupport.h"
#include "LogQueueLines.h"
#include "SnmpEngine.h"
#include "SubAgent.h"

namespace {

struct Sent {
  int generic;
  int specific;
  std::vector<uint32_t> enterprise;
  std::vector<uint8_t> list;
};

std::vector<Sent> sent;
int sendResult = 1;
int restarts = 0;

int FakeSend(int generic, int specific, const uint32_t* enterprise, size_t enterpriseLength, const uint8_t* list,
             size_t listLength) {
  sent.push_back({generic, specific, std::vector<uint32_t>(enterprise, enterprise + enterpriseLength),
                  std::vector<uint8_t>(list, list + listLength)});
  return sendResult;
}
int FakeRestart() {
  ++restarts;
  return 0;
}
constexpr TrapIo kFakeIo = {FakeSend, FakeRestart};

// The OIDs of a BER variable list.
std::vector<std::vector<uint32_t>> Items(const std::vector<uint8_t>& list) {
  std::vector<std::vector<uint32_t>> items;
  for (size_t at = 0; at + 2 <= list.size();) {
    EXPECT_EQ(list[at], 0x06);
    const size_t length = list[at + 1];
    uint32_t arcs[kMaxObjid];
    const int n = zelBER2oid(list.data() + at + 2, length, arcs, kMaxObjid);
    items.emplace_back(arcs, arcs + n);
    at += 2 + length;
  }
  return items;
}

const std::vector<uint32_t> kLog = {1, 3, 6, 1, 4, 1, 5591, 1, 11, 2, 1, 1, 1, 2};

std::vector<uint32_t> LogArc(std::initializer_list<uint32_t> tail) {
  std::vector<uint32_t> arcs = kLog;
  arcs.insert(arcs.end(), tail);
  return arcs;
}

class TrapsTest : public AlarmFixture<> {
 protected:
  void SetUp() override {
    AlarmFixture<>::SetUp();
    if (IsSkipped()) return;
    sent.clear();
    sendResult = 1;
    restarts = 0;
    SetTrapIo(&kFakeIo);
    ResetTrapFailureCount();
  }
  void TearDown() override {
    SetTrapIo(nullptr);
    AlarmFixture<>::TearDown();
  }
  void AddAlarm() {
    const OID oid = StringVoltageOid();
    AlarmLogAddEntry(&oid, 600, AlarmState::heCommonHI, "String Voltage", kAnalogAlarm);
  }
};

TEST_F(TrapsTest, LogIndexIsWrittenAsThreeBase128BytesInTheFiveTableVariables) {
  for (uint16_t index : {1, 127, 128, 16383, 16384, 27485}) {
    SCOPED_TRACE(index);
    uint8_t list[128];
    const size_t length = BuildAlarmTrapList(index, list, sizeof list);
    const auto items = Items(std::vector<uint8_t>(list, list + length));
    ASSERT_EQ(items.size(), 6u);
    for (uint32_t column = 2; column <= 6; ++column) EXPECT_EQ(items[column - 2], LogArc({3, 1, column, index}));
    EXPECT_EQ(items[5], LogArc({4, 0}));
    // Every index takes the same three bytes at the end of the first item.
    EXPECT_EQ(list[1], 20);
    EXPECT_EQ(list[19] & 0x80, 0x80);
    EXPECT_EQ(list[20] & 0x80, 0x80);
    EXPECT_EQ(list[21] & 0x80, 0);
  }
  uint8_t list[128];
  BuildAlarmTrapList(27485, list, sizeof list);
  EXPECT_EQ(list[19], 0x81);
  EXPECT_EQ(list[20], 0xD6);
  EXPECT_EQ(list[21], 0x5D);
}

TEST_F(TrapsTest, AlarmTrapNamesItsLogEntryAndTestTrapCarriesNoVariables) {
  AddAlarm();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].generic, 6);
  EXPECT_EQ(sent[0].specific, 5);
  EXPECT_EQ(sent[0].enterprise, (std::vector<uint32_t>{1, 3, 6, 1, 4, 1, 5591, 1}));
  const auto items = Items(sent[0].list);
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0], LogArc({3, 1, 2, ptrAlarmLog->usLastAlarmLogIndex}));

  SendTheTrap(6, 0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].generic, 6);
  EXPECT_EQ(sent[1].specific, 0);
  EXPECT_TRUE(sent[1].enterprise.empty());
  EXPECT_TRUE(sent[1].list.empty());
}

TEST_F(TrapsTest, ConfigurationChangeIsEntConfigChange) {
  SendConfigChangeTrap();
  ASSERT_EQ(sent.size(), 1u);
  // The library sends enterprise.0.specific: 1.3.6.1.2.1.47.2.0.1.
  EXPECT_EQ(sent[0].generic, 6);
  EXPECT_EQ(sent[0].specific, 1);
  EXPECT_EQ(sent[0].enterprise, (std::vector<uint32_t>{1, 3, 6, 1, 2, 1, 47, 2}));
  EXPECT_TRUE(sent[0].list.empty());
}

TEST_F(TrapsTest, ThreeFailuresInARowRestartTheSubAgentAndEachFurtherOneAgain) {
  sendResult = -3;
  AddAlarm();
  AddAlarm();
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(TrapFailureCount(), 2);
  AddAlarm();
  EXPECT_EQ(restarts, 1);
  AddAlarm();
  EXPECT_EQ(restarts, 2);
  // Plain traps do not end the run; a good alarm trap does.
  sendResult = 0;
  SendTheTrap(6, 0);
  EXPECT_EQ(TrapFailureCount(), 4);
  sendResult = 1;
  AddAlarm();
  EXPECT_EQ(TrapFailureCount(), 0);
  sendResult = -3;
  AddAlarm();
  AddAlarm();
  EXPECT_EQ(restarts, 2);
  // Without a master the failures count, but the library's own retries
  // are left to join it.
  sendResult = 1;
  AddAlarm();
  sendResult = kTrapNoMaster;
  for (int k = 0; k < 4; ++k) AddAlarm();
  EXPECT_EQ(TrapFailureCount(), 4);
  EXPECT_EQ(restarts, 2);
}

// A failed trap says why in words (the send path's codes are no system
// error numbers), and a run of them, as test traps asked for while no master
// is there, is reported on the tenfold rule until a trap goes again.
TEST_F(TrapsTest, AFailedTrapSaysWhyAndARunOfThemIsReportedOnTheTenfoldRule) {
  TakeQueueLines(kErrorQueueKey);
  sendResult = kTrapNoMaster;
  for (int k = 0; k < 10; ++k) SendTheTrap(6, 0);
  const std::string line = "ERROR - Trap send Failed! SendTheTrap(): no SNMP master agent has the sub-agent";
  const std::string end = ", zelagent, No Error Number";
  EXPECT_EQ(TakeQueueLines(kErrorQueueKey), (std::vector<std::string>{line + end, line + " (10 such so far)" + end}));
  sendResult = 0;
  SendTheTrap(6, 0);
  sendResult = kTrapNoMaster;
  SendTheTrap(6, 0);
  SendTheTrap(6, 0);
  EXPECT_EQ(TakeQueueLines(kErrorQueueKey), std::vector<std::string>{line + end}) << "a new run";
  ResetTrapFailureCount();
  sendResult = kTrapUnreadable;
  SendTheTrap(6, 0);
  EXPECT_EQ(TakeQueueLines(kErrorQueueKey),
            std::vector<std::string>{"ERROR - Trap send Failed! SendTheTrap(): a variable of the trap cannot be read" +
                                     end});
}

}  // namespace

namespace {

// The library's plain trap call takes the generic types 0 to 5 with no
// variables; only an enterprise-specific trap (6) reads its variable list,
// and an item that is not an OID refuses it. No master agent has this
// process, so a trap that gets as far as sending is not sent (-5).
TEST(TrapSendTest, OnlyEnterpriseSpecificTrapsReadTheirVariables) {
  const uint32_t enterprise[] = {1, 3, 6, 1, 4, 1, 5591, 1};
  const uint8_t notAnOid[] = {0x04, 0x01, 0x41};
  for (int generic = 0; generic <= 6; ++generic) {
    SCOPED_TRACE(generic);
    snmp_context ctx{};
    EXPECT_EQ(snmp_trapMT(&ctx, generic, 0, enterprise, std::size(enterprise), notAnOid, sizeof notAnOid),
              generic <= 5 ? kTrapNoMaster : kTrapNotAnOid);
  }
}

}  // namespace
