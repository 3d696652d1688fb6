// Trap sending and e-mail come with the next step of the alarm engine; their
// callers are in place.
#include "Traps.h"

void SendAlarmTrap(uint16_t /*alarmLogIndex*/) {}

void SendConfigChangeTrap() {}

int SendTheTrap(int /*generic*/, int /*specific*/) { return 0; }

void EmailAlarm(uint16_t /*ringRow*/, uint16_t /*alarmLogIndex*/, const char* /*extendedText*/, AlarmState /*state*/,
                uint16_t /*stringNumber*/) {}

void TestEmail() {}
