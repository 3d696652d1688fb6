// The store with one string as the alarm engine sees it at run time: the
// controller started, detection on, an injected millisecond tick, the event
// queue drained into a list, and the DNP3 appends and log entries of each
// step collected as short words.
#pragma once
#include <gtest/gtest.h>
#include <sys/msg.h>

#include <string>
#include <vector>

#include "AlarmLog.h"
#include "AlarmSweep.h"
#include "Dnp3Classes.h"
#include "Dnp3EventQueue.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "StoreFixture.h"
#include "StringObjects.h"

// String 1's voltage and sensor communications status properties.
inline OID StringVoltageOid() { return Oid({1, 1, 1, 4, 3, 1, 6, 1}); }
inline OID StringComStatusOid() { return Oid({1, 1, 1, 4, 3, 1, 14, 1}); }

inline uint32_t testTicks = 0;
inline uint32_t TestTicks() { return testTicks; }

template <typename Base = ::testing::Test>
class AlarmFixture : public StoreFixture<Base> {
 public:
  void SetUp() override {
    StoreFixture<Base>::SetUp();
    if (this->IsSkipped()) return;
    InitLogQueues("test");
    cvm = ptrCommonVolatileMemory;
    cnvm = ptrCommonNonvolatileMemory;
    cvm->snmpInitComplete = kTaskInitComplete;
    cvm->usVoltarisInitComplete = kVoltarisInitComplete;
    cvm->usQuorvelInitialized = kQuorvelInitialized;
    cnvm->alarmDetectionControl = kAlarmDetectionEnabled;
    cnvm->minimumAlarmTime = 1000;
    testTicks = 5000;
    SetAlarmTickSource(TestTicks);
    ResetAlarmSweep();
    AlarmLogForgetInitialized();
    AlarmLogInitialize();
    // The outstation is ready and reports string 1's alarms in class 1.
    cvm->dnp3TaskInitComplete = kTaskInitComplete;
    InitDNP3EventQueues();
    InitAllClassTables();
    for (uint16_t object : {10, 11, 12, 13, 22}) ptrDNP3Classes->clStringGroup1[object].objectClass = DNP3Class::class1;
    slot = CreateString(1);
    ASSERT_NE(slot, kNoRow);
  }
  void TearDown() override {
    SetAlarmTickSource(nullptr);
    StoreFixture<Base>::TearDown();
  }

  // Event lines posted so far, oldest first.
  std::vector<std::string> DrainEvents() {
    std::vector<std::string> lines;
    const int queue = msgget(kEventQueueKey, 0);
    EventMsg msg{};
    while (queue >= 0 && ReceiveLogMessage(queue, &msg) >= 0) lines.emplace_back(msg.msgText);
    return lines;
  }

  // "L<state>:<value>" for each log entry after index `lastIndex`, then
  // "Q<object>:<state>" for each DNP3 event queued since the last call.
  std::string NewEvents(uint16_t* lastIndex) {
    std::string words;
    AlarmLog* log = ptrAlarmLog;
    while (*lastIndex != log->usLastAlarmLogIndex) {
      *lastIndex = static_cast<uint16_t>(*lastIndex == kAlarmLogLastIndex ? 1 : *lastIndex + 1);
      const uint16_t row = FindAlarmLogEntry(*lastIndex);
      if (row == kNoRow) break;
      const AlarmLogEntry& e = log->alarmLogEntry[row];
      words += " L" + std::to_string(static_cast<int>(e.eAlarmLogState)) + ":" + std::to_string(e.sAlarmLogValue);
    }
    const DNP3EventQueue* queue = ptrDNP3EventQueue1;
    for (; queueInput != queue->usInput; queueInput = static_cast<uint16_t>((queueInput + 1) % kDNP3EventQueueEntries)) {
      const EventQueueEntry& e = queue->eqeEntry[queueInput];
      words += " Q" + std::to_string(e.usEventObjectNum) + ":" + std::to_string(static_cast<int>(e.asEventState));
    }
    DrainEvents();
    return words;
  }

  IndexRow* PropertyRow(IndexColumn* table, const OID& oid) {
    const uint16_t r = SearchForOid(table, &oid);
    EXPECT_NE(r, kNoRow);
    return r == kNoRow ? nullptr : IndexRowAt(table, r);
  }

  // String 1's voltage property with the limits LOLO 400, LO 450, HI 580,
  // HIHI 600, deadband 10, and every limit enabled.
  AnalogProperties* StringVoltage(IndexRow** row = nullptr) {
    IndexRow* r = PropertyRow(ptrAnalogPropertyTable, StringVoltageOid());
    if (row != nullptr) *row = r;
    auto* ap = reinterpret_cast<AnalogProperties*>(PropertyRowTarget(r));
    ap->intLOLO = 400;
    ap->intLO = 450;
    ap->intHI = 580;
    ap->intHIHI = 600;
    ap->intDeadband = 10;
    ap->enumAnalogAlarmEnable = AnalogEnable::enableAll;
    return ap;
  }

  CommonVolatileMemory* cvm = nullptr;
  CommonNonvolatileMemory* cnvm = nullptr;
  uint16_t slot = kNoRow;
  uint16_t queueInput = 0;
};

