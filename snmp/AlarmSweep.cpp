// Map: the gates and cursors of a sweep step; the analog state machine (the
// four levels, then the return to normal); the discrete state machine (per
// valid value, then the property's restore); the periodic routine.
#include "AlarmSweep.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "AlarmLog.h"
#include "Console.h"
#include "Dnp3EventQueue.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"
#include "Traps.h"
#include "UpdateCounter.h"

namespace {

uint16_t analogCursor = 0;
uint16_t discreteCursor = 0;
bool entityChangeFlagged = false;
AlarmTickSource tickSource = nullptr;

// A sweep is paced by time: each call checks the rows that are due by now,
// so that a whole table is swept in kSweepPeriodMs whatever its size, and a
// limit crossed anywhere in a large plant is reported within about two sweep
// periods. The order of the rows and of the log is that of a row per call.
struct SweepPace {
  uint32_t start = 0;  // tick at which the present sweep began
};
SweepPace analogPace;
SweepPace discretePace;

uint32_t Now() { return tickSource != nullptr ? tickSource() : get_ticks(); }

bool Persisted(uint32_t since) {
  return Now() - since >= ptrCommonNonvolatileMemory->minimumAlarmTime;
}

bool SweepAllowed(const CommonVolatileMemory* cvm) {
  const CommonNonvolatileMemory* cnvm = ptrCommonNonvolatileMemory;
  const VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  return cvm->snmpInitComplete != 0 && ptrAnalogPropertyTable != nullptr && ptrDiscretePropertyTable != nullptr &&
         cvm->usVoltarisInitComplete == kVoltarisInitComplete && cvm->ucSetupRunning == 0 &&
         cvm->usQuorvelInitialized == kQuorvelInitialized && (site == nullptr || site->ucVtlBatMaintenanceMode != 2) &&
         cnvm != nullptr && cnvm->alarmDetectionControl != kAlarmDetectionDisabled;
}

bool RowCheckable(const IndexRow* row) {
  return ptrCommonVolatileMemory->usVoltarisInitComplete == kVoltarisInitComplete &&
         row->eRowStatus == RowStatus::active && row->ucBlockAlarmCheck != 1;
}

// The property record of a row through this process's attachment of its
// segment; null (reported on the console) when it cannot be reached.
template <typename Record>
Record* ResolveProperty(const IndexRow* row, const char* start, const char* pointer, const char* function) {
  if (char* record = PropertyRowTarget(row)) return reinterpret_cast<Record*>(record);
  bool attached = false;
  size_t count = 0;
  const SharedSegment* segments = SharedSegmentTable(&count);
  for (size_t i = 0; i < count; ++i)
    if (segments[i].key == row->kTargetMemoryKey) attached = segments[i].get() != nullptr;
  char detail[48];
  if (!attached) {
    snprintf(detail, sizeof detail, "kTargetMemoryKey %d", row->kTargetMemoryKey);
    HandleErrorNoLog(-1, start, detail, function);
  } else {
    snprintf(detail, sizeof detail, "uiTargetMemoryOffset %u", row->uiTargetMemoryOffset);
    HandleErrorNoLog(-1, pointer, detail, function);
  }
  return nullptr;
}

// The watched value of a property: a 16-bit word at its offset of the
// segment its reference names; null when that segment is not here.
const void* WatchedValue(refKey eRef, int32_t valueOffset) {
  const char* base = GetRef(eRef);
  if (base == nullptr || valueOffset < 0) return nullptr;
  return base + valueOffset;
}

// ------------------------------------------------------------------- analog

bool IsMajor(cas state) { return state == cas::casHIHI || state == cas::casLOLO; }

struct AnalogVisit {
  AnalogProperties* ap;
  const IndexRow* row;
  int16_t value;
  cas startState;
  bool restoreQueued = false;
  char text[33] = {};
};

void QueueAnalogEvent(const AnalogVisit& visit, cas newState, cas previousState) {
  AddDNP3EventToQueue(&visit.row->oidIndex, static_cast<AlarmState>(newState), 0,
                      static_cast<AlarmState>(previousState));
}

void RaiseAnalog(AnalogVisit& visit, cas level) {
  AnalogProperties* ap = visit.ap;
  const cas previous = ap->enumCurrentAlarmState;
  ap->enumCurrentAlarmState = level;
  ap->intAlarmValue = visit.value;
  AlarmLogAddEntry(&visit.row->oidIndex, visit.value, static_cast<AlarmState>(level), visit.text, kAnalogAlarm);
  QueueAnalogEvent(visit, level, previous);
}

void ClearAnalog(AnalogVisit& visit) {
  const cas previous = visit.ap->enumCurrentAlarmState;
  visit.ap->enumCurrentAlarmState = cas::casNominal;
  visit.restoreQueued = true;
  QueueAnalogEvent(visit, cas::casNominal, previous);
}

// The restore's log entry: current alarm row removed, event line, log entry,
// trap and e-mail.
void LogAnalogRestore(AnalogVisit& visit) {
  AnalogProperties* ap = visit.ap;
  ap->intAlarmValue = visit.value == kNoReading ? int16_t{0} : visit.value;
  AlarmLogAddEntry(&visit.row->oidIndex, ap->intAlarmValue, AlarmState::heCommonNominal, visit.text, kAnalogAlarm);
}

// One level of the machine. Answers true when the call ends at this level.
struct Level {
  AnalogEnable bit;
  cas state;
  uint16_t pending;
  bool high;          // HIHI and HI alarm above their limit, LO and LOLO below
  cas outranking;     // the state that keeps this level from being raised
};

bool CheckLevel(AnalogVisit& visit, const Level& level, int16_t limit) {
  AnalogProperties* ap = visit.ap;
  const bool enabled = (ap->enumAnalogAlarmEnable & level.bit) == level.bit;
  const int32_t value = visit.value;
  const int32_t deadband = ap->intDeadband;
  auto release = [&] {
    if (ap->ePendingAlarmStatus == level.pending) ap->ePendingAlarmStatus = kPendingNone;
    if (ap->enumCurrentAlarmState == level.state) ClearAnalog(visit);
  };
  if (!enabled) {
    release();
    return false;
  }
  const bool beyond = level.high ? value > limit : value < limit;
  if (beyond && ap->enumCurrentAlarmState != level.outranking) {
    if (ap->enumCurrentAlarmState == level.state) {
      ap->ePendingAlarmStatus = kPendingNone;
    } else if (ap->ePendingAlarmStatus == level.pending) {
      if (Persisted(ap->lgAnalogAlarmDetectionTime)) RaiseAnalog(visit, level.state);
    } else {
      ap->ePendingAlarmStatus = level.pending;
      ap->lgAnalogAlarmDetectionTime = Now();
    }
    return true;
  }
  const bool back = level.high ? value < static_cast<int32_t>(limit) - deadband
                               : value > static_cast<int32_t>(limit) + deadband;
  if (back) release();
  return false;
}

constexpr Level kHIHI{AnalogEnable::enableHIHI, cas::casHIHI, kPendingHIHI, true, cas::casNominal};
constexpr Level kHI{AnalogEnable::enableHI, cas::casHI, kPendingHI, true, cas::casHIHI};
constexpr Level kLOLO{AnalogEnable::enableLOLO, cas::casLOLO, kPendingLOLO, false, cas::casNominal};
constexpr Level kLO{AnalogEnable::enableLO, cas::casLO, kPendingLO, false, cas::casLOLO};

// HIHI and LOLO have no state above them: `outranking` nominal would block
// them from a nominal start, so they take the raise branch whatever S is.
bool CheckLevelTop(AnalogVisit& visit, const Level& level, int16_t limit) {
  Level top = level;
  top.outranking = static_cast<cas>(0);
  return CheckLevel(visit, top, limit);
}

void ReturnToNormal(AnalogVisit& visit) {
  AnalogProperties* ap = visit.ap;
  ap->ePendingAlarmStatus = kPendingNone;
  ap->lgAnalogAlarmDetectionTime = 0;
  if (visit.startState == cas::casNominal) return;
  const bool queued = visit.restoreQueued;
  ap->enumCurrentAlarmState = cas::casNominal;
  LogAnalogRestore(visit);
  if (!queued) QueueAnalogEvent(visit, cas::casNominal, visit.startState);
}

void EvaluateAnalog(AnalogVisit& visit) {
  AnalogProperties* ap = visit.ap;
  if (visit.value == kNoReading) return ReturnToNormal(visit);
  if (ap->eSupported != Support::supported) {
    ConsolePrintf("%s Unsupported Analog Object '%s' eSup %d\r\n", "CheckForAnalogAlarms()", visit.text,
                  static_cast<int>(ap->eSupported));
    if (ap->eSupported == Support::unsupported) return ReturnToNormal(visit);
    ap->eSupported = Support::supported;
  }
  const bool ended = CheckLevelTop(visit, kHIHI, ap->intHIHI) || CheckLevel(visit, kHI, ap->intHI) ||
                     CheckLevelTop(visit, kLOLO, ap->intLOLO) || CheckLevel(visit, kLO, ap->intLO);
  if (ended) {
    // An alarm cleared at a higher level while a new level only began to
    // pend: its restore is logged now, so the current alarm table never
    // keeps a row of an alarm that is gone.
    if (visit.restoreQueued && ap->enumCurrentAlarmState == cas::casNominal) LogAnalogRestore(visit);
    return;
  }
  const cas state = ap->enumCurrentAlarmState;
  if ((state == cas::casNominal && visit.startState != cas::casNominal) ||
      (ap->enumAnalogAlarmEnable == AnalogEnable::disableAnalog && state != cas::casNominal))
    ReturnToNormal(visit);
}

void CountAnalog(cas state) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (state == cas::casNominal) return;
  if (IsMajor(state)) ++cvm->uiWorkingCountOfAnalogMajor;
  else ++cvm->uiWorkingCountOfAnalogMinor;
}

// ----------------------------------------------------------------- discrete

// The own alarm text of a valid value, else the property's.
void DiscreteText(const DiscreteProperties* dp, const ValidDiscreteValues* entry, char (&text)[36]) {
  const char* own = nullptr;
  if (entry != nullptr && entry->eTrapTextKey != refKey::rk_none && entry->iTrapTextOffset != 0) {
    const char* base = GetRef(entry->eTrapTextKey);
    if (base != nullptr && entry->iTrapTextOffset > 0) own = base + entry->iTrapTextOffset;
  }
  if (own != nullptr) {
    snprintf(text, sizeof text, "%s", own);
    return;
  }
  const size_t length = strnlen(dp->strTrapText, sizeof dp->strTrapText);
  memcpy(text, dp->strTrapText, length);
  text[length] = '\0';
}

}  // namespace

void SetAlarmTickSource(AlarmTickSource source) { tickSource = source; }

void ResetAlarmSweep() {
  analogCursor = 0;
  discreteCursor = 0;
  analogPace = {};
  discretePace = {};
  entityChangeFlagged = false;
}

uint16_t AnalogSweepCursor() { return analogCursor; }
uint16_t DiscreteSweepCursor() { return discreteCursor; }

void FlagEntityConfigChange() { entityChangeFlagged = true; }

void CheckForAnalogAlarms(IndexRow* row) {
  if (!RowCheckable(row)) return;
  auto* ap = ResolveProperty<AnalogProperties>(row, "apStart", "apPointer", "CheckForAnalogAlarms()");
  if (ap == nullptr || ap->usInitialized != kAnalogPropertiesInitialized) return;
  const auto* place = static_cast<const int16_t*>(WatchedValue(ap->eRef, ap->valueOffset));
  if (place == nullptr) return;

  AnalogVisit visit{ap, row, *place, ap->enumCurrentAlarmState};
  memcpy(visit.text, ap->strTrapText, sizeof ap->strTrapText);
  visit.text[sizeof ap->strTrapText] = '\0';

  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (ptrCommonNonvolatileMemory->alarmDetectionControl == kAlarmDetectionRegenerate || cvm->snmpInitComplete == 0) {
    ap->enumCurrentAlarmState = cas::casNominal;
    return;
  }
  EvaluateAnalog(visit);
  // A property counts by its state, also while its value lies inside the
  // deadband.
  CountAnalog(ap->enumCurrentAlarmState);
}

void CheckForDiscreteAlarms(IndexRow* row, uint16_t rowNumber) {
  if (!RowCheckable(row)) return;
  auto* dp = ResolveProperty<DiscreteProperties>(row, "dpStart", "dpPointer", "CheckForDiscreteAlarms()");
  if (dp == nullptr) return;
  if (dp->eRef == refKey::rk_none) {
    if (dp->usInitialized == kDiscretePropertiesInitialized)
      ConsolePrintf("%s ERROR - dpPointer->eRef=0, row %d, init 0x%04x\n\r", "CheckForDiscreteAlarms()", rowNumber,
                    dp->usInitialized);
    return;
  }
  const auto* place = static_cast<const uint16_t*>(WatchedValue(dp->eRef, dp->valueOffset));
  if (place == nullptr) return;
  const uint16_t value = *place;
  if (dp->usInitialized != kDiscretePropertiesInitialized) return;
  char text[36];
  if (dp->charDiscreteValues == 0 || dp->charDiscreteValues > kMaxDiscreteValues) {
    DiscreteText(dp, nullptr, text);
    ConsolePrintf("%s ERROR - DiscreteValues %d, '%s'\n\r", "CheckForDiscreteAlarms()", dp->charDiscreteValues, text);
    return;
  }

  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const bool regenerate = ptrCommonNonvolatileMemory->alarmDetectionControl == kAlarmDetectionRegenerate ||
                          cvm->snmpInitComplete == 0;
  int newAlarms = 0;
  int restored = 0;
  for (int k = 0; k < dp->charDiscreteValues; ++k) {
    ValidDiscreteValues& entry = dp->dvValues[k];
    if (regenerate) {
      dp->enumDiscreteAlarmState = DiscreteAlarmState::dasNominal;
      entry.enumDiscreteAlarmState = DiscreteAlarmState::dasNominal;
      continue;
    }
    const bool major = entry.enumDiscreteAlarmEnable == DiscreteAlarmEnable::discreteEnableMajor;
    const bool minor = entry.enumDiscreteAlarmEnable == DiscreteAlarmEnable::discreteEnableMinor;
    if (value == static_cast<uint16_t>(kNoReading) || entry.eDiscreteValueSupport != Support::supported) {
      // A value that went away before it persisted starts afresh when it
      // comes back.
      entry.ePendingAlarmStatus = kPendingNone;
      if (entry.enumDiscreteAlarmState != DiscreteAlarmState::dasNominal) {
        entry.enumDiscreteAlarmState = DiscreteAlarmState::dasNominal;
        ++restored;
      }
    } else if ((major || minor) && value == entry.usDiscreteValue) {
      const DiscreteAlarmState level = major ? DiscreteAlarmState::dasDiscreteMajor : DiscreteAlarmState::dasDiscreteMinor;
      if (entry.enumDiscreteAlarmState == level) {
        entry.ePendingAlarmStatus = kPendingNone;
      } else if (entry.ePendingAlarmStatus == kPendingDiscrete) {
        if (Persisted(dp->lgDiscreteAlarmDetectionTime)) {
          entry.enumDiscreteAlarmState = level;
          entry.intAlarmValue = value;
          dp->enumDiscreteAlarmState = level;
          ++newAlarms;
          DiscreteText(dp, &entry, text);
          AlarmLogAddEntry(&row->oidIndex, static_cast<int16_t>(value), static_cast<AlarmState>(level), text,
                           kDiscreteAlarm);
          AddDNP3EventToQueue(&row->oidIndex, static_cast<AlarmState>(level), value, static_cast<AlarmState>(0));
        }
      } else {
        entry.ePendingAlarmStatus = kPendingDiscrete;
        dp->lgDiscreteAlarmDetectionTime = Now();
      }
    } else {
      entry.ePendingAlarmStatus = kPendingNone;
      if (entry.enumDiscreteAlarmState != DiscreteAlarmState::dasNominal) {
        entry.enumDiscreteAlarmState = DiscreteAlarmState::dasNominal;
        ++restored;
      }
    }
    if (entry.enumDiscreteAlarmState == DiscreteAlarmState::dasDiscreteMajor) ++cvm->uiWorkingCountOfDiscreteMajor;
    if (entry.enumDiscreteAlarmState == DiscreteAlarmState::dasDiscreteMinor) ++cvm->uiWorkingCountOfDiscreteMinor;
  }
  if (newAlarms == 0 && restored > 0) {
    dp->enumDiscreteAlarmState = DiscreteAlarmState::dasNominal;
    const bool own = value >= 1 && value <= dp->charDiscreteValues;
    DiscreteText(dp, own ? &dp->dvValues[value - 1] : nullptr, text);
    AlarmLogAddEntry(&row->oidIndex, static_cast<int16_t>(value), AlarmState::heCommonNominal, text, kDiscreteAlarm);
    AddDNP3EventToQueue(&row->oidIndex, AlarmState::heCommonNominal, value, static_cast<AlarmState>(0));
  }
}

namespace {


// Rows the cursor may reach (exclusive) on this call: at least one further
// row, at most the whole table.
uint32_t RowsDue(const SweepPace& pace, uint16_t cursor, uint32_t rows) {
  const uint32_t elapsed = Now() - pace.start;
  const uint64_t due = static_cast<uint64_t>(rows) * elapsed / kSweepPeriodMs + 1;
  return static_cast<uint32_t>(std::max<uint64_t>(cursor + 1u, std::min<uint64_t>(due, rows)));
}

// Checks the analog row under the cursor and advances it; true when the
// sweep wrapped, after publishing the counts.
bool AnalogStep(CommonVolatileMemory* cvm, IndexColumn* analog) {
  if (analogCursor <= analog->usMaximumNumberOfRows) CheckForAnalogAlarms(IndexRowAt(analog, analogCursor));
  if (++analogCursor <= analog->usHighestActiveRow) return false;
  analogCursor = 0;
  cvm->uiCountOfAnalogMinor = cvm->uiWorkingCountOfAnalogMinor;
  cvm->uiCountOfAnalogMajor = cvm->uiWorkingCountOfAnalogMajor;
  cvm->uiWorkingCountOfAnalogMinor = 0;
  cvm->uiWorkingCountOfAnalogMajor = 0;
  return true;
}

bool DiscreteStep(CommonVolatileMemory* cvm, IndexColumn* discrete) {
  if (discreteCursor <= discrete->usMaximumNumberOfRows)
    CheckForDiscreteAlarms(IndexRowAt(discrete, discreteCursor), discreteCursor);
  if (++discreteCursor <= discrete->usHighestActiveRow) return false;
  discreteCursor = 0;
  // The controller status summarises the other alarms; it is not one.
  const DiscreteProperties* status = ptrVtlBatControllerStatusDP;
  if (status != nullptr) {
    if (status->enumDiscreteAlarmState == DiscreteAlarmState::dasDiscreteMajor && cvm->uiWorkingCountOfDiscreteMajor > 0)
      --cvm->uiWorkingCountOfDiscreteMajor;
    else if (status->enumDiscreteAlarmState == DiscreteAlarmState::dasDiscreteMinor &&
             cvm->uiWorkingCountOfDiscreteMinor > 0)
      --cvm->uiWorkingCountOfDiscreteMinor;
  }
  cvm->uiCountOfDiscreteMajor = cvm->uiWorkingCountOfDiscreteMajor;
  cvm->uiCountOfDiscreteMinor = cvm->uiWorkingCountOfDiscreteMinor;
  cvm->uiWorkingCountOfDiscreteMajor = 0;
  cvm->uiWorkingCountOfDiscreteMinor = 0;
  return true;
}

// The rows of one table due on this call; the table's lock is looked at
// before each row, as another program may start re-sorting it meanwhile.
template <typename Step>
void SweepTable(CommonVolatileMemory* cvm, IndexColumn* table, uint16_t& cursor, SweepPace& pace, Step step,
                const char* lockedLine, bool oneRow) {
  if (table->eIndexLock != IndexLock::accessOk) {
    ConsolePrintf(lockedLine, "CheckAllAlarms()");
    return;
  }
  if (cursor == 0) pace.start = Now();
  const uint32_t due = RowsDue(pace, cursor, table->usHighestActiveRow + 1u);
  while (table->eIndexLock == IndexLock::accessOk) {
    if (step(cvm, table) || oneRow || cursor >= due) break;
  }
}

}  // namespace

void CheckAllAlarms() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr || !SweepAllowed(cvm)) return;
  // Regenerating resets only the rows under the cursors.
  const bool oneRow = ptrCommonNonvolatileMemory->alarmDetectionControl == kAlarmDetectionRegenerate;
  SweepTable(cvm, ptrAnalogPropertyTable, analogCursor, analogPace, AnalogStep, "%s Analog table is locked\n\r",
             oneRow);
  SweepTable(cvm, ptrDiscretePropertyTable, discreteCursor, discretePace, DiscreteStep,
             "%s Discrete table is locked\n\r", oneRow);
}

void SnmpMain() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  CommonNonvolatileMemory* cnvm = ptrCommonNonvolatileMemory;
  if (cvm == nullptr || cnvm == nullptr || cvm->snmpInitComplete == 0) return;
  AlarmLogInitialize();
  if (cvm->usVoltarisInitComplete != 0) {
    const bool regenerate = cnvm->alarmDetectionControl == kAlarmDetectionRegenerate;
    CheckAllAlarms();
    if (regenerate) {
      cnvm->alarmDetectionControl = kAlarmDetectionEnabled;
      RaiseUpdateCounter(cvm->writeNonvolatileDataFile);
    }
  }
  if (entityChangeFlagged) {
    SendConfigChangeTrap();
    entityChangeFlagged = false;
  }
}
