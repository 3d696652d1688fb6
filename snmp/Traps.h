// Traps and alarm e-mail of the alarm engine.
#pragma once
#include <cstdint>

#include "AlarmProperties.h"

// The alarm trap of the log entry with index `alarmLogIndex`, followed by its
// e-mail.
void SendAlarmTrap(uint16_t alarmLogIndex);
// The ENTITY-MIB configuration-change trap.
void SendConfigChangeTrap();
// A trap without variables: warm start (1, 0) and test (6, 0).
int SendTheTrap(int generic, int specific);
void EmailAlarm(uint16_t ringRow, uint16_t alarmLogIndex, const char* extendedText, AlarmState state,
                uint16_t stringNumber);
void TestEmail();
