// The temperature-group detections of gn5bscom.
//
// Map: lookups; the run of a group (ProcessQuorvelGroup) and its service
// between cycles; the readings (ambient, measurements, current sensor, time
// since discharge); the detections; the breaker pulse; the alarm mapping.
#include "TemperatureGroups.h"

#include <cstdio>
#include <ctime>

#include "CommonMemory.h"
#include "Console.h"
#include "Discharge.h"
#include "EntityTable.h"
#include "JarReadings.h"
#include "Logging.h"
#include "RemoteObjects.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "StringObjects.h"
#include "TimeFunctions.h"
#include "UpdateCounter.h"
#include "VirtualStrings.h"
#include "Utilities.h"
#include "WallClock.h"
// The store's group set-up (its header shares this program's header name).
#include "../include/TemperatureGroups.h"

namespace {

// The sets share their numbers: a 2 means detected, sensor fault or failed communication depending
// on the field it is stored in.
constexpr uint16_t kNormal = 1, kDetected = 2;
constexpr uint16_t kSensorGood = 1, kSensorFault = 2, kSensorNotConfigured = 3;
constexpr uint16_t kComFailed = 2, kComNotConfigured = 3;
constexpr uint16_t kSystemOff = 2;
constexpr uint16_t kStatusNormal = 1, kStatusMajor = 2, kStatusMinor = 3, kStatusFailure = 4, kStatusTrouble = 5,
                   kStatusOff = 6;
constexpr uint16_t kMajorFlag = 0x02, kMinorFlag = 0x01;
// Counters stop at 65534, so they neither wrap to 0 nor reach 0xFFFF.
constexpr uint16_t kCountLimit = 0xFFFE;
// Bits of the current sensor's status byte that CurrentHigh accepts in place of a measured current
// above the limit.
constexpr uint8_t kOverRange = 0x08, kDischargeCurrent = 0x04;
constexpr uint16_t kOutputNormal = 1, kOutputOpen = 2;
// Starting value of the maximum delta, -100.0 C in tenths. It would satisfy the "below the limit"
// test of the aging check, which is one reason that check refuses to run without a working
// measurement.
constexpr int16_t kNoDelta = -1000;
constexpr size_t kOutputTextBytes = 36;

// What a run keeps between its runs: the system accumulators and when each
// group last ran.
struct ProgramState {
  // Group 1 clears these and group kMaxQuorvelGroups publishes them, so the groups must run in
  // ascending order for the system status to cover one complete sweep.
  uint16_t systemTrouble = 0, systemFailure = 0, systemFlags = 0;
  // Indexed by group number, so entry 0 stays unused. The flag tells a group that has not run yet
  // from one whose last run was at tick 0.
  bool ran[kMaxQuorvelGroups + 1] = {};
  uint32_t lastRun[kMaxQuorvelGroups + 1] = {};
};
// Each thread has its own copy, so the runs and the service between them share accumulators and
// run times only when called on the same thread.
thread_local ProgramState state;

// Unused key parts are 0. A row at or beyond the capacity is turned into kNoRow, so callers can
// index the matching table after that single comparison.
uint16_t Find(IndexColumn* index, uint16_t a, uint16_t b, uint16_t capacity) {
  if (index == nullptr) return kNoRow;
  const uint16_t key[3] = {a, b, 0};
  const uint16_t row = EntityFind(index, key);
  return row < capacity ? row : kNoRow;
}
uint16_t EntityRow(uint16_t id) { return Find(ptrEntPhysicalTableIndex, id, 0, kMaxEntities); }
uint16_t UnitRow(uint16_t id) { return Find(ptrVtlRaUnitIndex, id, 0, kMaxRemoteUnits); }
uint16_t InputRow(uint16_t id, uint16_t input) { return Find(ptrVtlRaInputIndex, id, input, kMaxRemoteInputs); }
uint16_t OutputRow(uint16_t id, uint16_t output) { return Find(ptrVtlRaOutputIndex, id, output, kMaxRemoteOutputs); }
uint16_t GroupRow(uint8_t group) { return Find(ptrVtlQuorvelGroupIndex, group, 0, kMaxQuorvelGroups); }

// These accessors give null for a missing table or a row out of range, so a lookup result can be
// passed in unchecked and one null test covers both cases.
VtlQuorvelGroupDefinations* Group(uint16_t row) {
  return ptrVtlQuorvelGroupObjects && row < kMaxQuorvelGroups ? &ptrVtlQuorvelGroupObjects[row] : nullptr;
}
VtlBatStringDefinations* StringAt(uint16_t row) {
  return ptrVtlBatStringObjects && row < kMaxStrings ? &ptrVtlBatStringObjects[row] : nullptr;
}
VtlRaOutputTableDefinations* Output(uint16_t row) {
  return ptrVtlRaOutputTableObjects && row < kMaxRemoteOutputs ? &ptrVtlRaOutputTableObjects[row] : nullptr;
}
VtlRaFcsTableDefinations* Fcs(uint16_t row) {
  return ptrVtlRaFcsTableObjects && row < kMaxFcs ? &ptrVtlRaFcsTableObjects[row] : nullptr;
}
// The row is used as an index without a check; pass one that EntityRow has found.
uint16_t ComStatusOf(uint16_t entityRow) { return ptrVtlEntityStatusTableObjects[entityRow].vtlEntityComStatus; }
// Without the alarm table the communication alarm reads as nominal.
uint16_t ComAlarmOf(uint16_t entityRow) {
  return ptrVtlEntityComStatusDP ? static_cast<uint16_t>(ptrVtlEntityComStatusDP[entityRow].enumDiscreteAlarmState)
                                 : static_cast<uint16_t>(DiscreteAlarmState::dasNominal);
}

void RaiseCount(uint16_t& count) {
  if (count < kCountLimit) ++count;
}

// A temperature input in 0.01 C as 0.1 C: signed division, a remainder
// above 4 rounds up (negative values are only truncated).
int16_t Tenths(int16_t hundredths) {
  // 254 gives 25, 255 gives 26 and -257 gives -25.
  return static_cast<int16_t>(hundredths / 10 + (hundredths % 10 > 4 ? 1 : 0));
}

// The first match wins, so an alarm hides failures and troubles: a major flag with two failures
// still gives major. Both counts are tested only for being nonzero, which lets the system status
// pass in ORed values.
uint16_t StatusOf(uint16_t flags, uint16_t failures, uint16_t troubles, bool systemOff) {
  if (systemOff) return kStatusOff;
  if (flags & kMajorFlag) return kStatusMajor;
  if (flags & kMinorFlag) return kStatusMinor;
  if (failures) return kStatusFailure;
  if (troubles) return kStatusTrouble;
  return kStatusNormal;
}

// Translates the result convention of the readings and detections: -1 is a failure, -2 a trouble,
// and 0 counts as neither.
void Count(int result, uint16_t& failures, uint16_t& troubles) {
  if (result == -1) ++failures;
  if (result == -2) ++troubles;
}

// The current must exceed the limit, equality is not enough; any of the given status bits counts
// as high whatever the measured value.
bool CurrentHigh(const VtlBatStringDefinations& s, const VtlRaFcsTableDefinations& fcs, int16_t limit, uint8_t bits) {
  return s.sVtlBatStringFloatCurrent > limit || (fcs.ucVtlRaFcsSensorStatus & bits) != 0;
}

// The format must take exactly three integers: group, module and output.
void PostBreakerLine(const char* format, uint8_t group, const VtlQuorvelGroupDefinations& g) {
  char line[kLogTextMax + 1];
  std::snprintf(line, sizeof line, format, group, g.ucVtlQuorvelGroupBreakerRomNumber,
                g.ucVtlQuorvelGroupBreakerRomOutput);
  LogEvent(line);
}

// Logs the breaker line of the reason once per episode.
void LogBreakerOnce(uint8_t group, VtlQuorvelGroupDefinations& g, BreakerReason reason, const char* thermal,
                    const char* highTemperature) {
  // Each reason has its own flag, but the opening line and the error line of one reason share it.
  // Whichever comes first suppresses the other until the flag is cleared.
  const bool runaway = reason == BreakerReason::thermalRunaway;
  const uint8_t flag = runaway ? kBreakerLoggedThermalRunaway : kBreakerLoggedHighTemperature;
  if (g.ucVtlQuorvelGroupBreakerLogFlags & flag) return;
  PostBreakerLine(runaway ? thermal : highTemperature, group, g);
  g.ucVtlQuorvelGroupBreakerLogFlags |= flag;
}

// Must hold before a run dereferences the tables or indexes the run state by group; the range test
// also keeps group 0 out.
bool Ready(uint8_t group) {
  const CommonVolatileMemory* c = ptrCommonVolatileMemory;
  return c && c->usQuorvelInitialized == kQuorvelInitialized && c->usRemInitialized == kRemInitialized &&
         c->usStringsInitialized == kStringsInitialized && ptrVtlQuorvelSystemObjects && ptrVtlQuorvelGroupObjects &&
         ptrVtlQuorvelTemperatureObjects && ptrVtlQuorvelGroupIndex && ptrVtlQuorvelTemperatureIndex && group >= 1 &&
         group <= kMaxQuorvelGroups;
}

// The breaker module's output row of a group, 32766 without one.
uint16_t BreakerOutputRow(const VtlQuorvelGroupDefinations& g) {
  // Module 0 stands for a group without a breaker. Otherwise the module's unit row must exist as
  // well as the output row.
  const uint8_t module = g.ucVtlQuorvelGroupBreakerRomNumber;
  if (module == 0) return kNoRow;
  const uint16_t id = static_cast<uint16_t>(kRomEntityBase + module);
  if (UnitRow(id) == kNoRow) return kNoRow;
  return OutputRow(id, g.ucVtlQuorvelGroupBreakerRomOutput);
}

}  // namespace

// ------------------------------------------------------------------ the run

int ProcessQuorvelGroup(uint8_t group) {
  // Gathers readings, runs the detections, then condenses alarms, failures and troubles into the
  // group status. The answer is 0 in every case; results are found in the store.
  if (!Ready(group)) return 0;
  state.ran[group] = true;
  // Stamped before the work and also for a disabled group, so the interval is measured from start
  // to start.
  state.lastRun[group] = BscomTicks();
  // Group 1 opens a new sweep, so what the previous sweep accumulated is dropped here.
  if (group == 1) state.systemTrouble = state.systemFailure = state.systemFlags = 0;
  uint16_t failures = 0, troubles = 0, flags = 0, summary = kSensorGood, working = 0, hihi = 0;
  int16_t maximumDelta = kNoDelta;
  uint16_t stringRow = kNoRow, breakerEntityRow = kNoRow, outputRow = kNoRow;
  VtlQuorvelSystemDefinations& system = *ptrVtlQuorvelSystemObjects;
  const bool systemOff = system.usVtlQuorvelSystemControl == kSystemOff;

  const uint16_t groupRow = GroupRow(group);
  VtlQuorvelGroupDefinations* gp = Group(groupRow);
  // The steps sit in a lambda called on the spot, so each early return inside it still reaches the
  // alarm flags, group status and system accumulators below.
  [&] {
    if (gp == nullptr) return;
    VtlQuorvelGroupDefinations& g = *gp;
    const auto clearDetections = [&g] {
      g.usVtlQuorvelGroupStatus = kNormal;
      g.usVtlQuorvelGroupCriticalEventStatus = kNormal;
      g.usVtlQuorvelGroupThermalRunawayStatus = kNormal;
      g.usVtlQuorvelGroupBatteryAgingStatus = kNormal;
    };
    if (systemOff) {
      system.usVtlQuorvelSystemStatus = kStatusOff;
      clearDetections();
      // Withdraws an open request that was still standing when the system was switched off; the
      // null test covers groups without a breaker.
      if (VtlRaOutputTableDefinations* out = Output(BreakerOutputRow(g))) out->usVtlRaOutputRequestedState = kOutputNormal;
      return;
    }
    // The tail still runs for a disabled group and replaces the normal status set here if one of
    // its alarms is active.
    if (g.ucVtlQuorvelGroupEnable != static_cast<uint8_t>(GroupEnable::enabled)) {
      clearDetections();
      return;
    }
    SetupAmbientTemperatureSensor(groupRow);
    stringRow = vstrings::StringRow(group);
    // The string is created on first use and looked up again, because the run can go on only with
    // a real row.
    if (stringRow == kNoRow) {
      CreateString(group);
      stringRow = vstrings::StringRow(group);
      if (stringRow == kNoRow) return;
    }
    VtlBatStringDefinations& s = *StringAt(stringRow);
    CheckForStringDischarge(group);
    // The ambient reading has to come first: the measurement deltas subtract it and depend on its
    // sensor status.
    Count(GetTheAmbientTemperature(group, groupRow, stringRow), failures, troubles);
    // The summary starts from the ambient sensor, and the readings can turn it to fault but not
    // back to good.
    summary = g.usVtlQuorvelGroupAmbientSensorStatus;
    Count(GetTheTemperatureReadings(group, groupRow, stringRow, &maximumDelta, &summary, &working, &flags, &hihi),
          failures, troubles);

    // A string without jars switches its jar delta off by storing 2; this run does not set it back
    // to 1 when jars appear.
    if (s.usVtlBatStringJars == 0) {
      g.ucVtlQuorvelGroupEnableBatterySensorDelta = 2;
    } else if (s.sVtlBatStringHighestTemperature != static_cast<int16_t>(kNoReading16) &&
               (s.usVtlBatStringStatus == 1 || s.usVtlBatStringStatus == 7 || s.usVtlBatStringStatus == 6) &&
               g.usVtlQuorvelGroupAmbientSensorStatus == kSensorGood && g.ucVtlQuorvelGroupEnableBatterySensorDelta == 1) {
      // The jar temperature is in whole degrees and the ambient in tenths: 31 and 254 give 310 -
      // 254 = 56, or 5.6 C.
      const int16_t delta =
          static_cast<int16_t>(s.sVtlBatStringHighestTemperature * 10 - g.sVtlQuorvelGroupAmbientTemperature);
      g.sVtlQuorvelMaximumBatterySensorDelta = delta;
      // The hottest jar competes with the measurement deltas, so the group can have a usable
      // maximum without any working temperature input.
      if (delta > maximumDelta) maximumDelta = delta;
    } else {
      g.sVtlQuorvelMaximumBatterySensorDelta = static_cast<int16_t>(kNoReading16);
    }
    g.sVtlQuorvelGroupMaximumDeltaTemp = maximumDelta;
    g.usVtlQuorvelGroupSummaryTempSensorStatus = summary;

    const uint16_t fcsID = static_cast<uint16_t>(kFcsEntityBase + group);
    const uint16_t sensorEntityRow = EntityRow(fcsID);
    const uint16_t sensorRow = Find(ptrVtlRaFcsIndex, fcsID, 0, kMaxFcs);
    // The return skips the breaker set-up and the detections, whose statuses keep their last
    // values.
    if (sensorEntityRow == kNoRow || sensorRow == kNoRow) {
      ++failures;
      g.usVtlQuorvelGroupCurrentSensorStatus = kComFailed;
      return;
    }
    g.usVtlQuorvelGroupCurrentSensorStatus = ComStatusOf(sensorEntityRow);

    if (const uint8_t module = g.ucVtlQuorvelGroupBreakerRomNumber; module != 0) {
      const uint16_t id = static_cast<uint16_t>(kRomEntityBase + module);
      const uint16_t entityRow = EntityRow(id);
      if (entityRow == kNoRow || UnitRow(id) == kNoRow) {
        g.usVtlQuorvelGroupRomComStatus = kComFailed;
        ++failures;
      } else {
        // Set only when both the entity and the unit exist; the tail uses it to decide whether the
        // module's communication alarm counts.
        breakerEntityRow = entityRow;
        g.usVtlQuorvelGroupRomComStatus = ComStatusOf(entityRow);
        // A module that exists but does not communicate is a trouble, whereas a missing module or
        // output is a failure.
        if (g.usVtlQuorvelGroupRomComStatus == kComFailed) ++troubles;
        g.usVtlQuorvelGroupRomComAlarmStatus = ComAlarmOf(entityRow);
        outputRow = OutputRow(id, g.ucVtlQuorvelGroupBreakerRomOutput);
        // The label, state names, type and mode are written again at every run, so changes made to
        // them elsewhere do not last.
        if (VtlRaOutputTableDefinations* out = Output(outputRow)) {
          char text[kOutputTextBytes];
          std::snprintf(text, sizeof text, "Group %d Circuit Breaker Control", group);
          CopyString(out->cVtlRaOutputText, text, kOutputTextBytes);
          CopyString(out->cVtlRaOutputState1Text, "Normal", kOutputTextBytes);
          CopyString(out->cVtlRaOutputState2Text, "Open Breaker", kOutputTextBytes);
          out->usVtlRaOutputType = 1;
          out->uiVtlRaOutputMode = 0;
        } else {
          g.usVtlQuorvelGroupRomComStatus = kComFailed;
          ++failures;
        }
      }
    }

    // The sensor status and the hours since discharge must be fresh before the detections: runaway
    // and aging test both.
    Count(CheckTheCurrentSensorStatus(group, groupRow, stringRow, sensorEntityRow, sensorRow), failures, troubles);
    Count(CalculateTimeSinceDischarge(group, groupRow, stringRow), failures, troubles);
    Count(CheckForCriticalEvent(group, groupRow, stringRow, sensorRow, working), failures, troubles);
    // This check and the runaway check drive the same output and share one pulse start time, so a
    // start set by one also moves the window of the other. The runaway check runs second and has
    // the last word in this pass.
    Count(CheckForHighTemperatureDisconnect(group, groupRow, outputRow, hihi), failures, troubles);
    Count(CheckForThermalRunaway(group, groupRow, stringRow, sensorRow, outputRow, working), failures, troubles);
    Count(CheckForBatteryAging(group, groupRow, stringRow, sensorRow, working), failures, troubles);
  }();

  // A found group makes groupRow a valid index for the alarm tables, even when the steps above
  // returned early.
  if (gp != nullptr) {
    flags |= CheckDiscreteAlarmStatus(ptrVtlQuorvelGroupAmbientSensorStatusDP[groupRow].enumDiscreteAlarmState);
    flags |= CheckDiscreteAlarmStatus(ptrVtlQuorvelGroupBatteryAgingStatusDP[groupRow].enumDiscreteAlarmState);
    flags |= CheckDiscreteAlarmStatus(ptrVtlQuorvelGroupThermalRunawayStatusDP[groupRow].enumDiscreteAlarmState);
    flags |= CheckDiscreteAlarmStatus(ptrVtlQuorvelGroupCriticalEventStatusDP[groupRow].enumDiscreteAlarmState);
    flags |= CheckAnalogAlarmStatus(ptrVtlQuorvelGroupAmbientTemperatureAP[groupRow].enumCurrentAlarmState);
  }
  // The string row is still kNoRow when the system is off or the group disabled, so the string's
  // current alarm is then left out.
  if (stringRow != kNoRow && ptrVtlBatStringCurrentAP)
    flags |= CheckAnalogAlarmStatus(ptrVtlBatStringCurrentAP[stringRow].enumCurrentAlarmState);
  if (gp != nullptr && gp->ucVtlQuorvelGroupBreakerRomNumber != 0 && breakerEntityRow != kNoRow)
    flags |= CheckDiscreteAlarmStatus(ptrVtlEntityComStatusDP[breakerEntityRow].enumDiscreteAlarmState);
  // Replaces the status that clearDetections or the system-off branch may have set.
  if (gp != nullptr) gp->usVtlQuorvelGroupStatus = StatusOf(flags, failures, troubles, systemOff);

  // ORing counts does not add them, 1 and 2 give 3, but StatusOf needs only zero or nonzero.
  state.systemTrouble |= troubles;
  state.systemFailure |= failures;
  state.systemFlags |= flags;
  // The system status is published once per sweep, after the last group has added its share.
  if (group == kMaxQuorvelGroups)
    system.usVtlQuorvelSystemStatus =
        StatusOf(state.systemFlags, state.systemFailure, state.systemTrouble, systemOff);
  return 0;
}

// First runs the groups whose interval has passed, then goes over the breaker outputs of all
// groups, including those whose run was skipped.
void ServiceTemperatureGroups() {
  const uint32_t now = BscomTicks();
  for (uint8_t group = 1; group <= kMaxQuorvelGroups; ++group) {
    // Leaves the whole function, so the breaker outputs are not visited either while the store is
    // not ready.
    if (!Ready(group)) return;
    // Unsigned subtraction keeps the interval right when the ticks wrap: now 5 and last run
    // 0xFFFFFFFB differ by 10. A group that has not run yet is run at once.
    if (state.ran[group] && now - state.lastRun[group] < kGroupRunIntervalMs) continue;
    ProcessQuorvelGroup(group);
  }
  for (uint8_t group = 1; group <= kMaxQuorvelGroups; ++group) {
    const uint16_t groupRow = GroupRow(group);
    const VtlQuorvelGroupDefinations* g = Group(groupRow);
    if (g == nullptr) continue;
    const uint16_t outputRow = BreakerOutputRow(*g);
    const VtlRaOutputTableDefinations* out = Output(outputRow);
    if (out && out->usVtlRaOutputRequestedState == kOutputOpen &&
        now - g->uiVtlQuorvelCircuitBreakerStartTime >= kBreakerPulseMs)
      EndCircuitBreakerPulse(group, groupRow, outputRow);
  }
}

// ------------------------------------------------------------- the readings

int GetTheAmbientTemperature(uint8_t /*group*/, uint16_t groupRow, uint16_t stringRow) {
  // Stores the group's ambient temperature in tenths together with its sensor status; the other
  // checks consult that status, not this result, to decide whether the ambient can be used.
  VtlQuorvelGroupDefinations* g = Group(groupRow);
  if (g == nullptr || StringAt(stringRow) == nullptr) return -1;
  const uint8_t module = g->ucVtlQuorvelGroupAmbientRimNumber;
  if (module == 0 || module > kMaxRaModulesPerKind) {
    g->usVtlQuorvelGroupRimComStatus = kComNotConfigured;
    g->usVtlQuorvelGroupAmbientSensorStatus = kSensorNotConfigured;
    return -1;
  }
  const uint16_t id = static_cast<uint16_t>(kRimEntityBase + module);
  const uint16_t entityRow = EntityRow(id);
  // An absent module is not counted against the group, but the not-configured status still keeps
  // deltas from being computed.
  if (entityRow == kNoRow) {
    g->usVtlQuorvelGroupRimComStatus = kComNotConfigured;
    g->usVtlQuorvelGroupAmbientSensorStatus = kSensorNotConfigured;
    return 0;
  }
  g->usVtlQuorvelGroupRimComStatus = ComStatusOf(entityRow);
  g->usVtlQuorvelGroupRimComAlarmStatus = ComAlarmOf(entityRow);
  // The last temperature stays in the store, marked as faulty by the sensor status.
  if (g->usVtlQuorvelGroupRimComStatus != 1) {
    g->usVtlQuorvelGroupAmbientSensorStatus = kSensorFault;
    return -1;
  }
  const uint16_t unitRow = UnitRow(id);
  const uint16_t inputRow = InputRow(id, g->ucVtlQuorvelGroupAmbientRimInput);
  if (unitRow == kNoRow || inputRow == kNoRow) return 0;
  const VtlRaInputTableDefinations& in = ptrVtlRaInputTableObjects[inputRow];
  if (in.vtlRaInputAnalogRawValue <= kGoodRawLimit) {
    RaiseCount(g->usVtlQuorvelGroupAmbientTempSensorGood);
    g->sVtlQuorvelGroupAmbientTemperature = Tenths(in.vtlRaInputAnalogValue);
    g->usVtlQuorvelGroupAmbientSensorStatus = kSensorGood;
    return 0;
  }
  RaiseCount(g->usVtlQuorvelGroupAmbientTempSensorErrors);
  // Stands in the module's own temperature for the bad input: 23 whole degrees become 230 tenths.
  // The fault status set below keeps this substitute out of the delta calculations.
  g->sVtlQuorvelGroupAmbientTemperature =
      static_cast<int16_t>(ptrVtlRaUnitTableObjects[unitRow].sVtlRaUnitTemperature * 10);
  g->usVtlQuorvelGroupAmbientSensorStatus = kSensorFault;
  return -2;
}

// The maximum is reset here, but the working count, alarm flags and HIHI count are only added to,
// so the caller must start them at 0.
int GetTheTemperatureReadings(uint8_t group, uint16_t groupRow, uint16_t /*stringRow*/, int16_t* maximumDelta,
                              uint16_t* summarySensorStatus, uint16_t* workingMeasurements, uint16_t* alarmFlags,
                              uint16_t* hihiCount) {
  *maximumDelta = kNoDelta;
  const VtlQuorvelGroupDefinations* g = Group(groupRow);
  int result = 0;
  // A trouble does not replace a failure, while a failure overwrites a trouble, so the worse
  // result survives in whatever order the measurements come.
  const auto trouble = [&result] {
    if (result != -1) result = -2;
  };
  for (uint8_t m = 1; m <= kMaxQuorvelTemperaturesPerGroup; ++m) {
    const uint16_t row = Find(ptrVtlQuorvelTemperatureIndex, group, m, kMaxQuorvelTemperatures);
    // Measurement numbers without a row are passed over and cost the group nothing.
    if (row == kNoRow) continue;
    VtlQuorvelTemperatureDefinations& t = ptrVtlQuorvelTemperatureObjects[row];
    SetupTemperatureSensor(row);
    *alarmFlags |= CheckDiscreteAlarmStatus(ptrVtlQuorvelTemperatureSensorStatusDP[row].enumDiscreteAlarmState);
    *alarmFlags |= CheckAnalogAlarmStatus(ptrVtlQuorvelTemperatureAP[row].enumCurrentAlarmState);
    *alarmFlags |= CheckAnalogAlarmStatus(ptrVtlQuorvelTemperatureDeltaAP[row].enumCurrentAlarmState);
    // The alarm state is read before this run stores its temperature, so it does not reflect the
    // new reading. It is counted even if the input turns out below to be unusable.
    if (ptrVtlQuorvelTemperatureAP[row].enumCurrentAlarmState == cas::casHIHI) ++*hihiCount;

    const uint8_t module = t.ucVtlQuorvelTemperatureRimNumber;
    if (module == 0 || module > kMaxRaModulesPerKind) {
      t.sVtlQuorvelTemperature = static_cast<int16_t>(kNoReading16);
      t.usVtlQuorvelTemperatureSensorStatus = kSensorNotConfigured;
      trouble();
      continue;
    }
    const uint16_t id = static_cast<uint16_t>(kRimEntityBase + module);
    const uint16_t entityRow = EntityRow(id);
    if (entityRow == kNoRow) {
      t.usVtlQuorvelTemperatureRimComStatus = kComNotConfigured;
      t.usVtlQuorvelTemperatureSensorStatus = kSensorNotConfigured;
      trouble();
      continue;
    }
    t.usVtlQuorvelTemperatureRimComStatus = ComStatusOf(entityRow);
    t.usVtlQuorvelTemperatureRimComAlarmStatus = ComAlarmOf(entityRow);
    // Failed and not configured both count as a failure here.
    if (t.usVtlQuorvelTemperatureRimComStatus >= kComFailed) {
      t.usVtlQuorvelTemperatureSensorStatus = kSensorFault;
      result = -1;
      continue;
    }
    const uint16_t inputRow = InputRow(id, t.ucVtlQuorvelTemperatureRimInput);
    if (UnitRow(id) == kNoRow || inputRow == kNoRow) continue;
    const VtlRaInputTableDefinations& in = ptrVtlRaInputTableObjects[inputRow];
    if (in.vtlRaInputAnalogRawValue <= kGoodRawLimit) {
      RaiseCount(t.usVtlQuorvelTemperatureSensorGood);
      t.sVtlQuorvelTemperature = Tenths(in.vtlRaInputAnalogValue);
      t.usVtlQuorvelTemperatureSensorStatus = kSensorGood;
      // Counted before the ambient is considered: an input can be working while its delta is
      // unavailable.
      ++*workingMeasurements;
      if (g && g->usVtlQuorvelGroupAmbientSensorStatus == kSensorGood) {
        // Both values are in tenths: 312 against an ambient of 254 gives 58, or 5.8 C.
        t.sVtlQuorvelTemperatureDelta =
            static_cast<int16_t>(t.sVtlQuorvelTemperature - g->sVtlQuorvelGroupAmbientTemperature);
        if (t.sVtlQuorvelTemperatureDelta > *maximumDelta) *maximumDelta = t.sVtlQuorvelTemperatureDelta;
      } else {
        // The no-reading mark replaces the old delta and is kept out of the maximum.
        t.sVtlQuorvelTemperatureDelta = static_cast<int16_t>(kNoReading16);
      }
    } else {
      RaiseCount(t.usVtlQuorvelTemperatureSensorErrors);
      t.usVtlQuorvelTemperatureSensorStatus = kSensorFault;
      *summarySensorStatus = kSensorFault;
      trouble();
    }
  }
  return result;
}

// Needs the string's float current and the module's communication; either one lacking marks the
// sensor as failed, which stops the runaway and aging checks.
int CheckTheCurrentSensorStatus(uint8_t group, uint16_t groupRow, uint16_t stringRow, uint16_t sensorEntityRow,
                                uint16_t sensorRow) {
  VtlQuorvelGroupDefinations* g = Group(groupRow);
  const VtlBatStringDefinations* s = StringAt(stringRow);
  const VtlRaFcsTableDefinations* fcs = Fcs(sensorRow);
  if (g == nullptr || s == nullptr || fcs == nullptr || sensorEntityRow >= kMaxEntities) return -1;
  if (s->sVtlBatStringFloatCurrent == static_cast<int16_t>(kNoReading16) ||
      ComStatusOf(sensorEntityRow) == kComFailed) {
    g->usVtlQuorvelGroupCurrentSensorStatus = kComFailed;
    return -1;
  }
  if (fcs->usVtlRaFcsFloatSensorStatus == kSensorFault) {
    ConsolePrintf("CheckTheCurrentSensorStatus() Group %d Current Sensor Unplugged\n\r", group);
    return -1;
  }
  g->usVtlQuorvelGroupCurrentSensorStatus = kNormal;
  return 0;
}

// Keeps the moment of the last discharge, as seconds and as encoded local time, and derives the
// whole hours since then.
int CalculateTimeSinceDischarge(uint8_t /*group*/, uint16_t groupRow, uint16_t stringRow) {
  VtlQuorvelGroupDefinations* g = Group(groupRow);
  const VtlBatStringDefinations* s = StringAt(stringRow);
  if (g == nullptr || s == nullptr) return -1;
  const uint32_t now = BscomUtcSeconds();
  const auto stamp = [g, now] {
    g->uiVtlQuorvelGroupLastDischargeTime = now;
    struct tm local;
    GetLocalDateAndTime(&local);
    EncodeDateAndTime(g->cVtlQuorvelGroupLastDischargeTime, &local);
  };
  // 0 means that no time has been recorded yet; starting from now keeps the hours from being
  // counted from the clock's epoch.
  if (g->uiVtlQuorvelGroupLastDischargeTime == 0) stamp();
  if (s->usVtlBatStringDischargeStatus == static_cast<uint16_t>(DischargeStatus::discharging)) {
    // While the string discharges, the hours stay 0 and the stamp moves along, so counting starts
    // from the last run that saw the discharge.
    g->usVtlQuorvelGroupTimeSinceDischarge = 0;
    stamp();
    RaiseUpdateCounter(g->usVtlQuorvelGroupUpdateRequired);
  } else {
    // Whole hours, rounded down: 7199 seconds give 1.
    g->usVtlQuorvelGroupTimeSinceDischarge =
        static_cast<uint16_t>((now - g->uiVtlQuorvelGroupLastDischargeTime) / 3600);
  }
  return 0;
}

// ------------------------------------------------------------ the detections

int CheckForCriticalEvent(uint8_t /*group*/, uint16_t groupRow, uint16_t stringRow, uint16_t sensorRow,
                          uint16_t workingMeasurements) {
  // Without a good ambient, a working measurement and a good current sensor the answer is -1 and
  // the earlier event status stays.
  VtlQuorvelGroupDefinations* g = Group(groupRow);
  const VtlBatStringDefinations* s = StringAt(stringRow);
  const VtlRaFcsTableDefinations* fcs = Fcs(sensorRow);
  if (g == nullptr || s == nullptr || fcs == nullptr || workingMeasurements == 0 ||
      g->usVtlQuorvelGroupAmbientSensorStatus != kSensorGood || fcs->usVtlRaFcsFloatSensorStatus != 1)
    return -1;
  // Heat and current must both be high; a discharge or over-range bit stands in for the current.
  const bool detected = g->sVtlQuorvelGroupMaximumDeltaTemp > g->sVtlQuorvelGroupCriticalEventTemperature &&
                        CurrentHigh(*s, *fcs, g->sVtlQuorvelGroupCriticalEventCurrent, kOverRange | kDischargeCurrent);
  g->usVtlQuorvelGroupCriticalEventStatus = detected ? kDetected : kNormal;
  return 0;
}

// Goes through three stages while HIHI persists: the hold time starts, the hold runs out and fixes
// the pulse start, then the output is pulsed once.
int CheckForHighTemperatureDisconnect(uint8_t group, uint16_t groupRow, uint16_t outputRow, uint16_t hihiCount) {
  VtlQuorvelGroupDefinations* g = Group(groupRow);
  if (g == nullptr) return -1;
  // A group without a breaker has nothing to open, which is not a failure; a configured breaker
  // whose output is missing is one.
  if (g->ucVtlQuorvelGroupBreakerRomNumber == 0) return 0;
  if (Output(outputRow) == nullptr) return -1;
  const uint32_t now = BscomTicks();
  // Ends the episode: the next HIHI must hold for the full time again and may log again. An output
  // still open is left to the other release paths.
  if (hihiCount == 0) {
    g->ucVtlQuorvelGroupHighTempStatus = kNormal;
    g->uiVtlQuorvelGroupHiHiStartTime = 0;
    g->ucVtlQuorvelGroupBreakerLogFlags &= static_cast<uint8_t>(~kBreakerLoggedHighTemperature);
    return 0;
  }
  // 0 means the hold is not running, so the first pass with HIHI only starts it.
  if (g->uiVtlQuorvelGroupHiHiStartTime == 0) {
    g->uiVtlQuorvelGroupHiHiStartTime = now;
    return 0;
  }
  if (now - g->uiVtlQuorvelGroupHiHiStartTime <= kHighTemperatureHoldMs) return 0;
  // Taken once per episode. The status stays detected while HIHI lasts, so the pulse start is not
  // renewed and the breaker is not pulsed again after a completed pulse.
  if (g->ucVtlQuorvelGroupHighTempStatus == kNormal) {
    g->uiVtlQuorvelCircuitBreakerStartTime = now;
    g->ucVtlQuorvelGroupHighTempStatus = kDetected;
  }
  // Each pass with failed communication moves the start to now, so the full pulse length is
  // available once the module answers.
  if (g->usVtlQuorvelGroupRomComStatus == kComFailed) {
    // The pulse waits for the module.
    LogCircuitBreakerError(group, groupRow, outputRow, BreakerReason::highTemperatureDisconnect);
    g->uiVtlQuorvelCircuitBreakerStartTime = now;
    return -1;
  }
  // The open request is repeated at each pass inside the window; the log flag keeps that to one
  // line.
  if (now - g->uiVtlQuorvelCircuitBreakerStartTime < kBreakerPulseMs)
    StartCircuitBreakerPulse(group, groupRow, outputRow, BreakerReason::highTemperatureDisconnect);
  else
    EndCircuitBreakerPulse(group, groupRow, outputRow);
  return 0;
}

int CheckForThermalRunaway(uint8_t group, uint16_t groupRow, uint16_t stringRow, uint16_t sensorRow,
                           uint16_t outputRow, uint16_t workingMeasurements) {
  VtlQuorvelGroupDefinations* g = Group(groupRow);
  const VtlBatStringDefinations* s = StringAt(stringRow);
  const VtlRaFcsTableDefinations* fcs = Fcs(sensorRow);
  if (g == nullptr || s == nullptr || fcs == nullptr) return -1;
  const uint32_t now = BscomTicks();
  const bool breaker = g->ucVtlQuorvelGroupBreakerRomNumber != 0;
  // The jar delta can replace the temperature inputs: with it enabled, the check runs even if no
  // measurement works.
  if (g->usVtlQuorvelGroupAmbientSensorStatus != kSensorGood ||
      (g->ucVtlQuorvelGroupEnableBatterySensorDelta != 1 && workingMeasurements == 0) ||
      g->usVtlQuorvelGroupCurrentSensorStatus != kNormal) {
    g->usVtlQuorvelGroupThermalRunawayStatus = kNormal;
    g->ucVtlQuorvelGroupBreakerLogFlags &= static_cast<uint8_t>(~kBreakerLoggedThermalRunaway);
    // Even when detection is impossible, a breaker opened earlier is released once the release
    // time has passed. A group without a breaker passes kNoRow, which the call ignores.
    if (now - g->uiVtlQuorvelCircuitBreakerStartTime > kBreakerReleaseMs)
      EndCircuitBreakerPulse(group, groupRow, outputRow);
    return -1;
  }
  // All three must hold. The time is compared in whole hours and includes the limit: with a limit
  // of 24, a discharge 23 hours 59 minutes ago counts as 23 and still blocks detection.
  const bool detected =
      g->usVtlQuorvelGroupTimeSinceDischarge >= g->uiVtlQuorvelGroupThermalRunawayTime &&
      g->sVtlQuorvelGroupMaximumDeltaTemp > g->sVtlQuorvelGroupThermalRunawayTemperature &&
      CurrentHigh(*s, *fcs, g->sVtlQuorvelGroupThermalRunawayCurrent, kOverRange | kDischargeCurrent);
  int result = 0;
  if (detected) {
    // Only the change from normal sets the two start times, so a lasting runaway gives one pulse
    // and not a new one at each run.
    if (g->usVtlQuorvelGroupThermalRunawayStatus == kNormal) {
      g->uiVtlQuorvelGroupThermalRunawayStartTime = now;
      g->uiVtlQuorvelCircuitBreakerStartTime = now;
      g->usVtlQuorvelGroupThermalRunawayStatus = kDetected;
    }
    if (breaker) {
      if (Output(outputRow) == nullptr) {
        result = -1;
      } else if (g->usVtlQuorvelGroupRomComStatus == kComFailed) {
        LogCircuitBreakerError(group, groupRow, outputRow, BreakerReason::thermalRunaway);
        // Postpones the pulse as in the high-temperature check, but the result stays 0 here.
        g->uiVtlQuorvelCircuitBreakerStartTime = now;
      } else if (now - g->uiVtlQuorvelCircuitBreakerStartTime < kBreakerPulseMs) {
        StartCircuitBreakerPulse(group, groupRow, outputRow, BreakerReason::thermalRunaway);
      } else {
        EndCircuitBreakerPulse(group, groupRow, outputRow);
      }
    }
  } else {
    // The hold counts from the first detection, not from the last pass that met the conditions:
    // after an event longer than the hold, the first pass without them clears the status.
    if (now - g->uiVtlQuorvelGroupThermalRunawayStartTime > kThermalRunawayHoldMs) {
      g->uiVtlQuorvelGroupThermalRunawayStartTime = 0;
      g->usVtlQuorvelGroupThermalRunawayStatus = kNormal;
    }
    if (breaker) {
      if (Output(outputRow) == nullptr) {
        result = -1;
      } else if (now - g->uiVtlQuorvelCircuitBreakerStartTime > kBreakerReleaseMs) {
        EndCircuitBreakerPulse(group, groupRow, outputRow);
        g->ucVtlQuorvelGroupBreakerLogFlags &= static_cast<uint8_t>(~kBreakerLoggedThermalRunaway);
      }
    }
  }
  return result;
}

int CheckForBatteryAging(uint8_t /*group*/, uint16_t groupRow, uint16_t stringRow, uint16_t sensorRow,
                         uint16_t workingMeasurements) {
  // When a precondition below fails, the status and start time are left alone, so a hold already
  // running continues across the gap.
  VtlQuorvelGroupDefinations* g = Group(groupRow);
  const VtlBatStringDefinations* s = StringAt(stringRow);
  const VtlRaFcsTableDefinations* fcs = Fcs(sensorRow);
  if (g == nullptr || s == nullptr || fcs == nullptr || workingMeasurements == 0 ||
      g->usVtlQuorvelGroupAmbientSensorStatus != kSensorGood || fcs->usVtlRaFcsFloatSensorStatus != 1 ||
      g->usVtlQuorvelGroupCurrentSensorStatus != kNormal)
    return -1;
  // The aging current is a percentage of the float baseline.
  const int16_t threshold = static_cast<int16_t>(static_cast<int32_t>(g->sVtlQuorvelGroupBatteryAgingCurrent) *
                                                 g->sVtlQuorvelGroupFloatBaselineCurrent / 100);
  // Aging is a high current without heat, so the delta must be below its limit. With a setting of
  // 150 and a baseline of 40 the threshold is 60. The discharge bit is not accepted here, only
  // over-range.
  const bool holds = g->usVtlQuorvelGroupTimeSinceDischarge >= g->uiVtlQuorvelGroupBatteryAgingTime &&
                     g->sVtlQuorvelGroupMaximumDeltaTemp < g->sVtlQuorvelGroupBatteryAgingTemperature &&
                     CurrentHigh(*s, *fcs, threshold, kOverRange);
  // One evaluated pass without the conditions clears both status and start, so the next hold
  // begins from nothing.
  if (!holds) {
    g->usVtlQuorvelGroupBatteryAgingStatus = kNormal;
    g->uiVtlQuorvelGroupBatteryAgingStartTime = 0;
    return 0;
  }
  const uint32_t now = BscomTicks();
  if (g->uiVtlQuorvelGroupBatteryAgingStartTime == 0) g->uiVtlQuorvelGroupBatteryAgingStartTime = now;
  // Unlike runaway, the status changes only after the conditions have held longer than the hold
  // time.
  if (now - g->uiVtlQuorvelGroupBatteryAgingStartTime > kBatteryAgingHoldMs)
    g->usVtlQuorvelGroupBatteryAgingStatus = kDetected;
  return 0;
}

// ------------------------------------------------------------------ breaker

void StartCircuitBreakerPulse(uint8_t group, uint16_t groupRow, uint16_t outputRow, BreakerReason reason) {
  // Both the group and the output must exist, otherwise nothing is logged and nothing requested.
  VtlQuorvelGroupDefinations* g = Group(groupRow);
  VtlRaOutputTableDefinations* out = Output(outputRow);
  if (g == nullptr || out == nullptr) return;
  LogBreakerOnce(group, *g, reason, "Open Circuit Breaker - Thermal Runaway, Group %d, ROM %d, Output %d",
                 "Open Circuit Breaker - High Temperature Disconnect, Group %d, ROM %d, Output %d");
  out->usVtlRaOutputRequestedState = kOutputOpen;
}

void EndCircuitBreakerPulse(uint8_t /*group*/, uint16_t groupRow, uint16_t outputRow) {
  VtlRaOutputTableDefinations* out = Output(outputRow);
  if (Group(groupRow) == nullptr || out == nullptr) return;
  // Acts only on a real change, so callers may repeat it at each pass without raising the update
  // counter again.
  if (out->usVtlRaOutputRequestedState != kOutputNormal) {
    out->usVtlRaOutputRequestedState = kOutputNormal;
    RaiseUpdateCounter(out->usVtlRaOutputUpdateRequired);
  }
}

// Records a failed opening without touching the output; the callers move the pulse start
// themselves.
void LogCircuitBreakerError(uint8_t group, uint16_t groupRow, uint16_t outputRow, BreakerReason reason) {
  VtlQuorvelGroupDefinations* g = Group(groupRow);
  if (g == nullptr || Output(outputRow) == nullptr) return;
  LogBreakerOnce(group, *g, reason, "Error Opening Circuit Breaker - Thermal Runaway, Group %d, ROM %d, Output %d",
                 "Error Opening Circuit Breaker - High Temperature Disconnect, Group %d, ROM %d, Output %d");
}

// ---------------------------------------------------------------- alarm map

uint16_t CheckAnalogAlarmStatus(cas alarmState) {
  // The shared mapping expects a table and a row, so the single state is wrapped in a zeroed
  // one-entry table and read as row 0.
  AnalogProperties property{};
  property.enumCurrentAlarmState = alarmState;
  return GetAnalogAlarmStatus(&property, 0);
}

// Same wrapping as for the analog state, so both kinds give flags that can be ORed together.
uint16_t CheckDiscreteAlarmStatus(DiscreteAlarmState alarmState) {
  DiscreteProperties property{};
  property.enumDiscreteAlarmState = alarmState;
  return GetDiscreteAlarmStatus(&property, 0);
}

#ifndef GN5_DEVICE
// Clears the calling thread's copy only; the groups count as not yet run afterwards, and the store
// is not touched.
void ResetTemperatureGroupsProgramState() { state = ProgramState{}; }
#endif
