// Map: the library side (sending, restarting the sub-agent); the alarm
// trap's variable list; sending with the failure count; the four traps.
#include "Traps.h"

#include <cstdio>

#include "AlarmLog.h"
#include "AlarmText.h"
#include "Console.h"
#include "Email.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "SubAgent.h"
#include "TenfoldReport.h"
#include "TimeFunctions.h"

namespace {

constexpr uint32_t kHmsEnterprise[] = {1, 3, 6, 1, 4, 1, 5591, 1};
// entConfigChange is 1.3.6.1.2.1.47.2.0.1: the library sends enterprise
// .0. specific as the SNMPv2 trap OID and the master turns it back into
// this enterprise and specific code for SNMPv1.
constexpr uint32_t kEntityNotifications[] = {1, 3, 6, 1, 2, 1, 47, 2};
constexpr int kConfigChangeSpecific = 1;
constexpr int kAlarmSpecific = 5;
constexpr int kEnterpriseSpecific = 6;
constexpr uint16_t kRestartAfter = 2;  // failures before the sub-agent is restarted

// The HMS common-log subtree H, BER-encoded after 1.3: 6.1.4.1.5591.1.11.2.1.1.1.2.
constexpr uint8_t kLogSubtree[] = {0x2B, 6, 1, 4, 1, 0xAB, 0x57, 1, 11, 2, 1, 1, 1, 2};
constexpr int kLogColumns[] = {2, 3, 4, 5, 6};  // H.3.1.c.L: OID, value, state, time, text

const char* TrapCommunityString = "public";

int LibrarySend(int generic, int specific, const uint32_t* enterprise, size_t enterpriseLength, const uint8_t* list,
                size_t listLength) {
  return snmp_trap1(generic, specific, enterprise, enterpriseLength, list, listLength, TrapCommunityString);
}

int LibraryRestart() {
  end_ZEL_agent(kAgentName);
  return init_ZEL_agent(kAgentName, ZelMibs(), &scon, kAgentLog);
}

constexpr TrapIo kLibraryIo = {LibrarySend, LibraryRestart};
const TrapIo* trapIo = &kLibraryIo;
uint16_t failureCount = 0;
// A run of failed traps (test traps the pages can ask for at will while no
// master is there) is reported on the tenfold rule; a sent trap ends it.
TenfoldReport failedTraps;
TenfoldReport restartsInARun;

void PrintTime() {
  struct tm now {};
  GetLocalDateAndTime(&now);
  ConsolePrintf("%02d:%02d:%02d\r\n", now.tm_hour, now.tm_min, now.tm_sec);
}

// Sends one trap; a failure is reported and counted, and past two in a row
// the sub-agent is joined to the master afresh.
int SendTrap(int generic, int specific, const uint32_t* enterprise, size_t enterpriseLength, const uint8_t* list,
             size_t listLength) {
  ConsolePrintf("\n\r%s START generic %d, specific %d, ", "SendTheTrap()", generic, specific);
  PrintTime();
  scon.flags = 0;  // the variables are read as a GET reads them
  const int result = trapIo->send(generic, specific, enterprise, enterpriseLength, list, listLength);
  if (result < 0) {
    ConsolePrintf("%s Trap Sending error! errorCount %d <<<<<<<<<<<<<<<<<<<<<<<<<\r\n", "SendTheTrap()",
                  failureCount);
    // The result is the send path's own code, not a system error number.
    char detail[96];
    std::snprintf(detail, sizeof detail, "SendTheTrap(): %s", TrapFailureText(result));
    HandleErrorTenfold(failedTraps, -1, "Trap send", detail, "zelagent");
    ++failureCount;
    // Without a master the library keeps trying to join by itself; a
    // restart would only start that over (and cost the library's memory).
    if (failureCount > kRestartAfter && result != kTrapNoMaster) {
      const int restarted = trapIo->restart();
      ConsolePrintf("%s Subagent Restarted, result %d\n\r", "SendTheTrap()", restarted);
      HandleErrorTenfold(restartsInARun, -1, "Too many Sequential traps", "Restart Subagent", "zelagent");
    }
  } else {
    failedTraps.Reset();
    restartsInARun.Reset();
  }
  ConsolePrintf("%s END   errorCount %d, errorCode %d\r\n", "SendTheTrap()", failureCount, result);
  return result;
}

}  // namespace

void SetTrapIo(const TrapIo* io) { trapIo = io != nullptr ? io : &kLibraryIo; }
uint16_t TrapFailureCount() { return failureCount; }
void ResetTrapFailureCount() {
  failureCount = 0;
  failedTraps.Reset();
  restartsInARun.Reset();
}

size_t BuildAlarmTrapList(uint16_t alarmLogIndex, uint8_t* list, size_t capacity) {
  size_t used = 0;
  auto item = [&](std::initializer_list<uint8_t> tail) {
    const size_t length = sizeof kLogSubtree + tail.size();
    if (used + 2 + length > capacity) return;
    list[used++] = 0x06;
    list[used++] = static_cast<uint8_t>(length);
    for (uint8_t b : kLogSubtree) list[used++] = b;
    for (uint8_t b : tail) list[used++] = b;
  };
  // Always three bytes, so that every index fits the same place.
  const auto i0 = static_cast<uint8_t>(0x80 | (alarmLogIndex >> 14));
  const auto i1 = static_cast<uint8_t>(0x80 | ((alarmLogIndex >> 7) & 0x7F));
  const auto i2 = static_cast<uint8_t>(alarmLogIndex & 0x7F);
  for (int column : kLogColumns) item({3, 1, static_cast<uint8_t>(column), i0, i1, i2});
  item({4, 0});
  return used;
}

int SendTheTrap(int generic, int specific) { return SendTrap(generic, specific, nullptr, 0, nullptr, 0); }

void SendAlarmTrap(uint16_t alarmLogIndex) {
  ConsolePrintf("\n\r%s START AlarmLogIndex %d \r\n", "SendAlarmTrap()", alarmLogIndex);
  uint8_t list[128];
  const size_t length = BuildAlarmTrapList(alarmLogIndex, list, sizeof list);
  if (SendTrap(kEnterpriseSpecific, kAlarmSpecific, kHmsEnterprise, std::size(kHmsEnterprise), list, length) >= 0)
    failureCount = 0;

  char text[kExtendedAlarmTextSize] = "";
  uint16_t stringNumber = 0;
  const uint16_t row = FindAlarmLogEntry(alarmLogIndex);
  AlarmState state = AlarmState::heCommonNominal;
  if (row != kNoRow) {
    const AlarmLogEntry& entry = ptrAlarmLog->alarmLogEntry[row];
    stringNumber = BuildExtendedAlarmText(entry, text, sizeof text);
    state = entry.eAlarmLogState;
  }
  ConsolePrintf("SendAlarmTrap() END '%s'\r\n", text);
  EmailAlarm(row, alarmLogIndex, text, state, stringNumber);
}

void SendConfigChangeTrap() {
  SendTrap(kEnterpriseSpecific, kConfigChangeSpecific, kEntityNotifications, std::size(kEntityNotifications), nullptr,
           0);
}
