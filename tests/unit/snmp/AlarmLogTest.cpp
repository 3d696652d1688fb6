// The alarm log: the ring and its index, the entry fields, the event line.
#include "AlarmLog.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "AlarmTestSupport.h"
#include "SnmpRequest.h"

namespace {

using AlarmLogTest = AlarmFixture<>;

// Gives each entry its own loop number as value. Draining after every entry keeps a long run, such
// as 101 entries, from piling up messages in the event queue.
void AddEntries(AlarmFixture<>* fixture, int count, const OID& oid) {
  for (int k = 0; k < count; ++k) {
    AlarmLogAddEntry(&oid, static_cast<int16_t>(k), AlarmState::heCommonHI, "text", kAnalogAlarm);
    fixture->DrainEvents();
  }
}

TEST_F(AlarmLogTest, HundredAndFirstEntryOverwritesTheOldest) {
  const OID oid = StringVoltageOid();
  AddEntries(this, 101, oid);
  const AlarmLog* log = ptrAlarmLog;
  // The ring holds 100 rows, so entry 101 goes back to row 0 and takes the place of entry 1. The
  // next row is then 1, where entry 2, now the oldest, still stands. The count stays at 100 while
  // the index goes on rising.
  EXPECT_EQ(log->usNumberOfEntries, 100);
  EXPECT_EQ(log->alarmLogEntry[0].usAlarmLogEntryIndex, 101);
  EXPECT_EQ(log->usNextAlarmLogRow, 1);
  EXPECT_EQ(log->usLastAlarmLogIndex, 101);
  EXPECT_EQ(FindAlarmLogEntry(1), kNoRow);
  EXPECT_EQ(FindAlarmLogEntry(2), 1);
  EXPECT_EQ(FindAlarmLogEntry(101), 0);
}

TEST_F(AlarmLogTest, IndexStartsAgainAtOneAfter27485) {
  // Starting two short of the end makes three entries take 27484, 27485 and 1. The index passes
  // over 0 when it starts again.
  ptrAlarmLog->usNextAvailableIndex = 27484;
  AddEntries(this, 3, StringVoltageOid());
  EXPECT_EQ(ptrAlarmLog->alarmLogEntry[0].usAlarmLogEntryIndex, 27484);
  EXPECT_EQ(ptrAlarmLog->alarmLogEntry[1].usAlarmLogEntryIndex, 27485);
  EXPECT_EQ(ptrAlarmLog->alarmLogEntry[2].usAlarmLogEntryIndex, 1);
  EXPECT_EQ(ptrAlarmLog->usNextAvailableIndex, 2);
}

TEST_F(AlarmLogTest, FortyCharacterTextIsStoredAsThirtyTwoAndPostedWhole) {
  const std::string text(40, 'x');
  const OID oid = MakeOid({1, 3, 6});
  AlarmLogAddEntry(&oid, 312, AlarmState::heCommonHIHI, text.c_str(), kAnalogAlarm);
  const AlarmLogEntry& entry = ptrAlarmLog->alarmLogEntry[0];
  EXPECT_EQ(entry.alarmLogText.uiStringLength, 32u);
  // Compares 32 characters by count, so the check does not depend on a terminator following a text
  // that fills its limit.
  EXPECT_EQ(std::string(entry.alarmLogText.cStringValue, 32), std::string(32, 'x'));
  EXPECT_EQ(DrainEvents(), std::vector<std::string>{"Analog Alarm,1.3.6,312,HIHI," + text});
}

TEST_F(AlarmLogTest, EventLines) {
  struct Line {
    OID oid;
    int16_t value;
    int state;
    const char* text;
    int type;
    const char* expected;
  };
  const Line lines[] = {
      {MakeOid({1, 3, 6}), 312, 1, "Restored", kAnalogAlarm, "Analog Alarm,1.3.6,312,Nom,Restored"},
      {MakeOid({1, 3, 6}), -5, 4, "Low", kAnalogAlarm, "Analog Alarm,1.3.6,-5,LO,Low"},
      {MakeOid({1, 3, 6, 1}), 2, 6, nullptr, kDiscreteAlarm, "Discrete Alarm,1.3.6.1,2,DisMaj, "},
      {MakeOid({1}), 0, 9, "x", kDiscreteAlarm, "Discrete Alarm,1,0,????,x"},
  };
  for (const Line& line : lines) {
    char out[kLogTextMax + 1];
    FormatEventLogEntry(out, &line.oid, line.value, static_cast<AlarmState>(line.state), line.text, line.type);
    EXPECT_STREQ(out, line.expected);
  }
}

TEST_F(AlarmLogTest, EntryRecordsTheChangeAndItsTime) {
  const OID oid = StringVoltageOid();
  // Taken before the entry is made, so the entry's time can be equal to it but not earlier.
  const time_t before = time(nullptr);
  AlarmLogAddEntry(&oid, 524, AlarmState::heCommonHI, nullptr, kAnalogAlarm);
  const AlarmLogEntry& entry = ptrAlarmLog->alarmLogEntry[0];
  EXPECT_EQ(entry.usAlarmLogEntryIndex, 1);
  EXPECT_EQ(entry.sAlarmLogValue, 524);
  EXPECT_EQ(entry.eAlarmLogState, AlarmState::heCommonHI);
  EXPECT_STREQ(entry.alarmLogText.cStringValue, "Alarm text Error");
  EXPECT_GE(entry.longAlarmLogPosixTime, before);
  // An entry in an alarm state also puts a row in the current alarm table. The nominal entry for
  // the same OID below removes that row, while the log keeps both entries.
  EXPECT_EQ(ActiveRows(ptrCurrentAlarmTableIndex), 1);

  // Served as a DateAndTime: the year and the month as people count them.
  const Answer when = Get(Under(kHeCommonLogEntry, 5, {1}));
  ASSERT_EQ(when.result, noError);
  // Eight octets is the DateAndTime form without a UTC offset.
  ASSERT_EQ(when.text.size(), 8u);
  struct tm local {};
  const time_t at = entry.longAlarmLogPosixTime;
  localtime_r(&at, &local);
  const auto* bytes = reinterpret_cast<const uint8_t*>(when.text.data());
  // The year is sent high byte first. tm_year counts from 1900 and tm_mon from 0, hence the two
  // additions.
  EXPECT_EQ(bytes[0] * 256 + bytes[1], local.tm_year + 1900);
  EXPECT_EQ(bytes[2], local.tm_mon + 1);
  EXPECT_EQ(bytes[3], local.tm_mday);

  AlarmLogAddEntry(&oid, 500, AlarmState::heCommonNominal, "back", kAnalogAlarm);
  EXPECT_EQ(ActiveRows(ptrCurrentAlarmTableIndex), 0);
  EXPECT_EQ(ptrAlarmLog->usNumberOfEntries, 2);
}

TEST_F(AlarmLogTest, InitializeEmptiesTheLogOncePerProcess) {
  AddEntries(this, 3, StringVoltageOid());
  AlarmLogInitialize();
  // The fixture has already initialized the log, so this second call changes nothing. Only after
  // AlarmLogForgetInitialized does the next call empty the log and set the next index back to 1.
  EXPECT_EQ(ptrAlarmLog->usNumberOfEntries, 3);
  AlarmLogForgetInitialized();
  AlarmLogInitialize();
  EXPECT_EQ(ptrAlarmLog->usNumberOfEntries, 0);
  EXPECT_EQ(ptrAlarmLog->usNextAvailableIndex, 1);
  EXPECT_EQ(ptrAlarmLog->usLastAlarmLogIndex, 0);
}

}  // namespace
