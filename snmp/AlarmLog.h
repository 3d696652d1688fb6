// The alarm log: a ring of the last 100 alarms and restores in shared
// memory, the current alarm table beside it and the event line of each.
#pragma once
#include <cstdint>
#include <ctime>

#include "AlarmProperties.h"
#include "InterfaceRecords.h"

constexpr int kAnalogAlarm = 1;
constexpr int kDiscreteAlarm = 0;

// Empties the log on its first call in the life of the process only.
void AlarmLogInitialize();
// Lets the next AlarmLogInitialize empty the log again (a fresh start).
void AlarmLogForgetInitialized();

// The broken-down local time of an entry (second to year; the rest 0).
struct tm AlarmLogEntryTime(const AlarmLogEntry& entry);

// Ring row (0 to 99) of the entry with log index `index`, or 32766.
uint16_t FindAlarmLogEntry(uint16_t index);

// Records one alarm or restore: current alarm table, event line, log entry,
// then the trap and e-mail. A null text is logged as "Alarm text Error".
// Always 0.
int AlarmLogAddEntry(const OID* oid, int16_t value, AlarmState state, const char* text, int alarmType);

// Builds the event line of an alarm or restore into `line` (at least 201
// bytes); answers its length.
int FormatEventLogEntry(char* line, const OID* oid, int16_t value, AlarmState state, const char* text,
                        int alarmType);
// Builds and posts the event line, retrying a full or missing queue for
// about a second. Always 0.
int ConstructEventLogEntry(const OID* oid, int16_t value, AlarmState state, const char* text, int alarmType);
