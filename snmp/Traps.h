// Traps of the alarm engine: warm start, test, alarm and configuration
// change, sent through the master agent the sub-agent is joined to.
#pragma once
#include <cstddef>
#include <cstdint>

#include "AlarmProperties.h"

// The alarm trap of the log entry with index `alarmLogIndex`, followed by its
// e-mail.
void SendAlarmTrap(uint16_t alarmLogIndex);
// The ENTITY-MIB configuration-change trap (entConfigChange).
void SendConfigChangeTrap();
// A trap without variables through the library's plain trap call: warm
// start (1, 0) and test (6, 0). Answers the sender's result.
int SendTheTrap(int generic, int specific);

// The alarm trap's six variables as BER-encoded OIDs, the log index written
// as three base-128 bytes in each of the first five; answers the bytes.
size_t BuildAlarmTrapList(uint16_t alarmLogIndex, uint8_t* list, size_t capacity);

// What sending touches outside the program: the trap call (1 for a sent
// notification, 0 for a plain trap, negative on failure) and the restart of
// the sub-agent (its init result). Tests replace it; null restores the
// library's.
struct TrapIo {
  int (*send)(int generic, int specific, const uint32_t* enterprise, size_t enterpriseLength, const uint8_t* list,
              size_t listLength);
  int (*restart)();
};
void SetTrapIo(const TrapIo* io);
// Consecutive failures of the alarm trap.
uint16_t TrapFailureCount();
void ResetTrapFailureCount();
