// The alarm log and the version list as the console shows them.
#include <algorithm>
#include <cstring>

#include "AlarmProperties.h"
#include "CommonMemory.h"
#include "Console.h"
#include "DebugConsole.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "Utilities.h"

namespace {

// The C library's tm_year counts from 1900, so 124 prints as 2024; tm_mon counts from 0 and gets
// its own + 1 below.
constexpr int kTmYearBase = 1900;

// A fixed text field that may fill its whole width.
template <size_t N>
void PrintField(const char* format, const char (&field)[N]) {
  // One byte more than the field and zeroed, so the copy ends in a null even when all N characters
  // are used. N comes from the array's type, so a plain pointer cannot be passed.
  char text[N + 1] = {};
  std::memcpy(text, field, N);
  ConsolePrintf(format, text);
}

}  // namespace

// Entries come out in array order from slot 0, not in order of age; the next index is only shown
// in the heading.
void AlarmLogDisplay(const AlarmLog* log) {
  if (log == nullptr) return;
  ConsolePrintf("Alarm Log, %u Entries, NextIndex %u\r\n", log->usNumberOfEntries, log->usNextAvailableIndex);
  // The heading shows the count as stored, but the loop is held to the array's size so that a
  // larger count cannot read past it.
  const int entries = std::min<int>(log->usNumberOfEntries, kAlarmLogEntries);
  for (int p = 0; p < entries; ++p) {
    const AlarmLogEntry& entry = log->alarmLogEntry[p];
    const DeviceTm& t = entry.alarmLogDateAndTime;
    ConsolePrintf("%2d,", p);
    ConsolePrintf("%5u,", entry.usAlarmLogEntryIndex);
    ConsolePrintf("%04d-%02d-%02d,%02d:%02d:%02d", t.tm_year + kTmYearBase, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    ConsolePrintf(", ");
    OIDDisplay(entry.alarmLogOID.usOIDValue);
    ConsolePrintf(",");
    ConsolePrintf("%d", entry.sAlarmLogValue);
    ConsolePrintf(",");
    ConsolePrintf("%s", AlarmStateName(entry.eAlarmLogState));
    ConsolePrintf(",\n\r    ");
    PrintField("%s", entry.alarmLogText.cStringValue);
    CrLf();
  }
  CrLf();
}

// The version texts lie in shared memory as fixed-width fields, so each goes through PrintField
// instead of straight to %s.
void DisplayVersions() {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  ConsolePrintf("\n\rProcess Version Numbers\n\r");
  PrintField("GN5 main   Version %s\n\r", cvm->mainVersion);
  PrintField("GN5 snmp   Version %s\n\r", cvm->snmpVersion);
  PrintField("GN5 bscom  Version %s\n\r", cvm->bscomVersion);
  PrintField("GN5 remcom Version %s\n\r", cvm->remcomVersion);
  PrintField("GN5 web    Version %s\n\r", cvm->webVersion);
  PrintField("GN5 log    Version %s\n\r", cvm->logVersion);
  PrintField("GN5 dnp3   Version %s\n\r", cvm->dnp3Version);
  PrintField("GN5 modbus Version %s\n\r", cvm->modBusVersion);
  CrLf();
}
