// Remaining run time of the 16 banks, once a pass: at rest from the capacity
// of the bank's strings at the estimated load, in a measured discharge from
// the capacity at the measured current less the time discharged and from the
// slope of the bank voltage towards its cut-off, whichever is shorter.
//
// A bank's strings are the physical strings 1 to 6, or the virtual strings
// while they are in use; both kinds are read through RunTimeString, so every
// step below is written once.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "BankRunTime.h"
#include "CommonMemory.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SetupFile.h"
#include "SharedSegments.h"
#include "Supervisor.h"

namespace {

constexpr uint16_t kMinutesUnknown = kRunTimeUnknown;
// In mV; bank voltages are held in tenths of a volt, so the slope moves only after a change of at
// least 2 counts.
constexpr int32_t kSlopeThresholdMv = 200;
// The 16-bit run times carry an alarm whose values are read as signed: a
// longer time would read as a negative (low) one, or wrap, so it is held
// here, below the no-reading codes.
constexpr uint32_t kLongestRunTimeMinutes = 32000;

// Narrows a 32-bit time to the 16-bit fields. The unknown code has to pass before the cap, or it
// would turn into a real-looking 32000. So 70000 becomes 32000, while 32766 stays 32766.
uint16_t RunTimeField(uint32_t minutes) {
  return minutes == kMinutesUnknown ? kMinutesUnknown
                                    : static_cast<uint16_t>(std::min(minutes, kLongestRunTimeMinutes));
}

// Latch set by RunTime_Init; once true, the start-up markers are not looked at again until
// ResetRunTimeState clears it.
bool initialized = false;

// Calls `visit` for the strings assigned to `bank`. The RunTimeString handed over is a temporary
// copy, but its batSpecFound and qualityFactor point into the shared row, so writes through them
// persist. With a table or index missing nothing is visited, and each caller falls back to its
// result for an empty bank.
template <typename Visit>
void ForEachStringInBank(uint16_t bank, Visit visit) {
  if (UsingVirtualStrings()) {
    IndexColumn* index = ptrVtlBatVirtualStringIndex;
    if (index == nullptr || ptrVtlBatVirtualStringObjects == nullptr) return;
    // The position counts through the index, not through the object table; the lookup below turns
    // it into a row. The second bound holds even if the index reports a higher active row than the
    // table has.
    for (uint16_t position = 0; position <= index->usHighestActiveRow && position < kMaxVirtualStrings; ++position) {
      const uint16_t row = FindIndexLogicalRow(index, position);
      // A position without a valid row is skipped rather than ending the walk, since later
      // positions may still hold strings.
      if (row >= kMaxVirtualStrings) continue;
      RunTimeString string = RunTimeStringOf(ptrVtlBatVirtualStringObjects[row]);
      if (string.bank == bank) visit(string);
    }
    return;
  }
  if (ptrVtlBatStringIndex == nullptr || ptrVtlBatStringObjects == nullptr) return;
  for (uint16_t number = 1; number <= 6; ++number) {
    const uint16_t key[3] = {number, 0, 0};
    const uint16_t row = FindTheIndexRow(ptrVtlBatStringIndex, key);
    if (row >= kMaxStrings) continue;
    RunTimeString string = RunTimeStringOf(ptrVtlBatStringObjects[row], number);
    if (string.bank == bank) visit(string);
  }
}

// The callers take this jar's type as the type of the whole string. Null means no parent string,
// no jar table or no such jar, and they then leave the string out.
const VtlBatJarDefinations* FirstJar(const RunTimeString& string) {
  if (string.jarString == 0 || ptrVtlBatBatteryIndex == nullptr || ptrVtlBatBatteryObjects == nullptr) return nullptr;
  const uint16_t key[3] = {string.jarString, string.firstJar, 0};
  const uint16_t row = FindTheIndexRow(ptrVtlBatBatteryIndex, key);
  return row < kMaxJars ? &ptrVtlBatBatteryObjects[row] : nullptr;
}

// Capacity of the bank at `load` A shared by its strings with jars.
struct Capacity {
  uint16_t ampHours = 0;
  uint16_t adjustedAmpHours = 0;
  bool known = false;  // a string of a listed model took part
};

// `stringsWithJars` must not be 0, as it divides the load; RunTime_UpdateBankData skips such banks
// before coming here. Example: 50 A over 4 strings is 12500 mA each, and a model lasting 240
// minutes at that current adds 240 * 12500 / 60000 = 50 Ah.
Capacity RunTime_GetBankAmpHours(uint16_t bank, uint16_t load, uint16_t stringsWithJars) {
  Capacity capacity;
  // In mA, so that a load below one ampere per string still counts.
  const uint32_t perString = static_cast<uint32_t>(load) * 1000 / stringsWithJars;
  ForEachStringInBank(bank, [&](RunTimeString& string) {
    const uint16_t minutes = RunTime_GetStringRunTime(string, perString);
    // Worked out before the test for an unlisted model, so the stored factor is refreshed for that
    // string too; RunTime_GetBankQualityFactor reads it back later in the pass.
    const uint8_t quality = RunTime_GetStringQuality(string);
    *string.qualityFactor = quality;
    // A model not in the file has no run time: it adds nothing.
    if (minutes == kRunTimeUnknown) return;
    // The product is taken in 64 bits because 65535 minutes at a large current in mA exceeds 32
    // bits. Dividing by 60000 turns mA minutes into Ah.
    const uint32_t ampHours = static_cast<uint32_t>(static_cast<uint64_t>(minutes) * perString / 60000);
    capacity.ampHours = static_cast<uint16_t>(capacity.ampHours + ampHours);
    // The quality is a percentage: 50 Ah at quality 80 count as 40 Ah.
    capacity.adjustedAmpHours = static_cast<uint16_t>(capacity.adjustedAmpHours + quality * ampHours / 100);
    capacity.known = true;
  });
  return capacity;
}

// Averages the factors stored in the strings, so RunTime_GetBankAmpHours must have run first in
// the same pass. Strings of unlisted models count here although they add no capacity. A bank
// without strings gets the neutral 100.
uint8_t RunTime_GetBankQualityFactor(uint16_t bank) {
  uint32_t sum = 0, count = 0;
  ForEachStringInBank(bank, [&](RunTimeString& string) {
    sum += *string.qualityFactor;
    ++count;
  });
  return count == 0 ? 100 : static_cast<uint8_t>(sum / count);
}

// Minutes the capacity lasts at `load`; 32766 for no load.
uint32_t RunTimeFromAmpHours(uint16_t ampHours, uint16_t load) {
  // 200 Ah at 50 A give 240 minutes. The zero test also keeps the division from failing when no
  // load is set for the bank.
  return load == 0 ? kMinutesUnknown : static_cast<uint32_t>(ampHours) * 60 / load;
}

// Writes both capacities and both run times together, so they agree on whether a model was found.
// Without a known capacity they hold no-reading codes, since a 0 would look like an empty battery.
void SetEstimates(VtlBatBankDefinations& b, const Capacity& capacity, uint16_t load) {
  if (!capacity.known) {
    b.usVtlBatBankTotalAmpHours = kNoReading16;
    b.usVtlBatBankTotalAdjustedAmpHours = kNoReading16;
    b.uiVtlBatBankEstimatedRunTime = kNoReading32;
    b.usVtlBatBankAdjustedEstimatedRuntime = kNoReading16;
    return;
  }
  b.usVtlBatBankTotalAmpHours = capacity.ampHours;
  b.usVtlBatBankTotalAdjustedAmpHours = capacity.adjustedAmpHours;
  // This field has 32 bits and takes the time uncapped; the adjusted one below has 16 bits and
  // goes through RunTimeField.
  b.uiVtlBatBankEstimatedRunTime = RunTimeFromAmpHours(capacity.ampHours, load);
  b.usVtlBatBankAdjustedEstimatedRuntime = RunTimeField(RunTimeFromAmpHours(capacity.adjustedAmpHours, load));
}

// The branch for a bank that is not in a measured discharge. Besides estimating from the
// configured load it wipes what the last discharge left behind, so that the next one starts from a
// clean state.
void RunTime_ComputeFromEstimates(VtlBatBankDefinations& b, uint16_t bank, uint16_t stringsWithJars) {
  const uint16_t load = b.usVtlBatBankEstimatedLoad;
  b.usVtlBatBankLoad = load;
  const Capacity capacity = RunTime_GetBankAmpHours(bank, load, stringsWithJars);
  // Zero means no discharge is being timed; RunTime_ComputeFromMeasurements takes its start time
  // when it finds this 0.
  b.uiVtlBatBankDischargeStartTime = 0;
  b.uiVtlBatBankPreviousVoltageTime = 0;
  b.iVtlBatBankVoltageSlope = 0;
  b.usVtlBatBankPreviousVoltage = 0;
  b.usVtlBatBankOpenCircuitVoltage = 0;
  // Clearing the flag lets the cut-off message be logged once more in the next discharge.
  b.ucVtlBatBankBelowCutoffVoltage = 0;
  // Overwrites the value RunTime_UpdateBankData has just computed, so a bank at rest shows a
  // cut-off of 0.
  b.usVtlBatBankCutoffVoltage = 0;
  SetEstimates(b, capacity, load);
  b.usVtlBatBankDischargeTime = 0;
  b.usVtlBatBankRemainingRuntimeAmpHour = kMinutesUnknown;
  b.usVtlBatBankRemainingRuntimeVoltageSlope = kMinutesUnknown;
  // Has to follow SetEstimates, which fills the adjusted estimate copied here. At rest no time is
  // deducted.
  b.usVtlBatBankRemainingRuntime = b.usVtlBatBankAdjustedEstimatedRuntime;
  b.ucVtlBatBankQualityFactor = RunTime_GetBankQualityFactor(bank);
}

// Keeps a reference voltage and its time in the bank and derives the slope in mV per minute from
// them. Example: a fall from 540 to 534 (tenths of a volt) in 3 minutes is -600 mV, so the slope
// is -200.
void RunTime_GetBankVoltageSlope(VtlBatBankDefinations& b, uint16_t bank) {
  b.usVtlBatBankOpenCircuitVoltage = GetBankOpenCircuitVoltage(bank);
  const uint32_t now = SupervisorMonotonicSeconds();
  // In the first minutes, or while the voltage is above open circuit, there is no usable fall yet:
  // the code after this block moves the reference to the present reading and sets the slope to 0.
  if (b.usVtlBatBankDischargeTime > 1 && b.usVtlBatBankVoltage <= b.usVtlBatBankOpenCircuitVoltage) {
    const int32_t delta = 100 * (static_cast<int32_t>(b.usVtlBatBankVoltage) - b.usVtlBatBankPreviousVoltage);
    const int32_t minutes = static_cast<int32_t>((now - b.uiVtlBatBankPreviousVoltageTime) / 60);
    // Too little time or change: the reference stays, so a slow fall adds up over several passes,
    // and the last slope remains in force. It also keeps the division below from meeting 0
    // minutes.
    if (minutes < 1 || std::abs(delta) < kSlopeThresholdMv) return;
    b.usVtlBatBankPreviousVoltage = b.usVtlBatBankVoltage;
    b.uiVtlBatBankPreviousVoltageTime = now;
    b.iVtlBatBankVoltageSlope = delta / minutes;
    return;
  }
  b.usVtlBatBankPreviousVoltage = b.usVtlBatBankVoltage;
  b.uiVtlBatBankPreviousVoltageTime = now;
  b.iVtlBatBankVoltageSlope = 0;
}

// A level or rising voltage does not lead to the cut-off, so it yields the unknown code.
uint16_t RunTime_GetRemainingRuntimeFromVoltageSlope(VtlBatBankDefinations& b, uint16_t bank) {
  RunTime_GetBankVoltageSlope(b, bank);
  if (b.iVtlBatBankVoltageSlope >= 0) return kMinutesUnknown;
  // Difference and slope are both negative above the cut-off, which makes the time positive:
  // cut-off 420, voltage 534 and slope -200 give -11400 / -200 = 57 minutes. Below the cut-off the
  // quotient is negative or 0, and the result is 0.
  const int32_t minutes =
      (static_cast<int32_t>(b.usVtlBatBankCutoffVoltage) - b.usVtlBatBankVoltage) * 100 / b.iVtlBatBankVoltageSlope;
  return minutes < 0 ? 0 : RunTimeField(static_cast<uint32_t>(minutes));
}

// Logs the crossing of the cut-off once per discharge, guarded by the flag in the bank, and a
// status line on each call. It must run after the remaining times are set, as it prints them.
void RunTime_HandleCutoffVoltage(VtlBatBankDefinations& b, uint16_t bank) {
  char line[kLogTextMax + 1];
  if (b.usVtlBatBankVoltage < b.usVtlBatBankCutoffVoltage && b.ucVtlBatBankBelowCutoffVoltage == 0) {
    std::snprintf(line, sizeof line, "System RunTime,Bank %d CUTOFF %d volts", bank, b.usVtlBatBankVoltage);
    LogDebug(line);
    b.ucVtlBatBankBelowCutoffVoltage = 1;
  }
  std::snprintf(line, sizeof line,
                "System RunTime,Bank %d Load %d Amps DischargeTime %d Min RemainingTime %d Min "
                "VoltageRemainingTime %d Min slope %d mV/Min",
                bank, b.usVtlBatBankLoad, b.usVtlBatBankDischargeTime, b.usVtlBatBankRemainingRuntime,
                b.usVtlBatBankRemainingRuntimeVoltageSlope, static_cast<int>(b.iVtlBatBankVoltageSlope));
  LogDebug(line);
}

// The branch for a measured discharge. The caller has made sure that the current is neither 0 nor
// the no-reading code.
void RunTime_ComputeFromMeasurements(VtlBatBankDefinations& b, uint16_t bank, uint16_t stringsWithJars) {
  const uint16_t load = b.sVtlBatBankMeasuredDischargeCurrent;
  b.usVtlBatBankLoad = load;
  const Capacity capacity = RunTime_GetBankAmpHours(bank, load, stringsWithJars);
  const uint32_t now = SupervisorMonotonicSeconds();
  // First pass of a discharge. The message has to come before SetEstimates, because it shows the
  // estimate made at rest, which is overwritten below.
  if (b.uiVtlBatBankDischargeStartTime == 0) {
    b.uiVtlBatBankDischargeStartTime = now;
    char line[kLogTextMax + 1];
    std::snprintf(line, sizeof line, "System RunTime(),Bank %d EstimatedLoad %d Amps EstimatedRunTime %d Min", bank,
                  b.usVtlBatBankEstimatedLoad, b.usVtlBatBankAdjustedEstimatedRuntime);
    LogDebug(line);
  }
  SetEstimates(b, capacity, load);
  // Set before the slope is computed, since RunTime_GetBankVoltageSlope tests this time to decide
  // whether it may measure.
  b.usVtlBatBankDischargeTime = static_cast<uint16_t>((now - b.uiVtlBatBankDischargeStartTime) / 60);

  if (!capacity.known) {
    b.usVtlBatBankRemainingRuntimeAmpHour = kNoReading16;
  } else {
    const uint16_t estimate = b.usVtlBatBankAdjustedEstimatedRuntime;
    // An estimate of 240 minutes after 30 minutes of discharge leaves 210; once the time
    // discharged reaches the estimate, 0 stays.
    b.usVtlBatBankRemainingRuntimeAmpHour =
        estimate > b.usVtlBatBankDischargeTime ? static_cast<uint16_t>(estimate - b.usVtlBatBankDischargeTime) : 0;
  }
  const uint16_t slope = RunTime_GetRemainingRuntimeFromVoltageSlope(b, bank);
  b.usVtlBatBankRemainingRuntimeVoltageSlope = slope;
  // Without a capacity the slope alone decides, and if that is unknown too the result is no
  // reading. Otherwise the smaller time wins; the unknown code 32766 lies above the 32000 cap, so
  // an unknown slope cannot win.
  if (!capacity.known)
    b.usVtlBatBankRemainingRuntime = slope == kMinutesUnknown ? kNoReading16 : slope;
  else
    b.usVtlBatBankRemainingRuntime = std::min(b.usVtlBatBankRemainingRuntimeAmpHour, slope);
  RunTime_HandleCutoffVoltage(b, bank);
  b.ucVtlBatBankQualityFactor = RunTime_GetBankQualityFactor(bank);
}

}  // namespace

void ResetRunTimeState() {
  initialized = false;
  ResetBatteryModelFileState();
}

// Evaluated anew on each call, so a change of mode takes effect without a restart. Without the
// agent object the physical strings are used.
bool UsingVirtualStrings() {
  if (ptrVtlBatAgentObjects == nullptr) return false;
  const uint8_t mode = ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings;
  return mode == static_cast<uint8_t>(VirtualStringMode::combined) ||
         mode == static_cast<uint8_t>(VirtualStringMode::split);
}

// Two general markers must be set before the strings are considered. In virtual mode either the
// virtual or the physical string marker is enough; otherwise only the physical one counts.
bool RunTime_Init() {
  if (initialized) return true;
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr || cvm->usRemInitialized != kRemInitialized ||
      cvm->usVoltarisInitComplete != kVoltarisInitComplete)
    return false;
  initialized = (UsingVirtualStrings() && cvm->virtualStringsInitialized == 1) ||
                cvm->usStringsInitialized == kStringsInitialized;
  return initialized;
}

uint16_t RunTime_GetNumStringsInBank(uint16_t bank) {
  uint16_t count = 0;
  ForEachStringInBank(bank, [&](RunTimeString& string) { count += string.jars > 0 ? 1 : 0; });
  return count;
}

// Mean over the bank's strings, including those without jars; 0 for an empty bank.
uint16_t RunTime_GetBankVoltage(uint16_t bank) {
  uint32_t sum = 0, count = 0;
  ForEachStringInBank(bank, [&](RunTimeString& string) {
    sum += string.voltage;
    ++count;
  });
  return count == 0 ? 0 : static_cast<uint16_t>(sum / count);
}

// Sums jars * cells * cell cut-off in mV per string, then averages and converts to tenths of a
// volt: 24 jars of type 2 give 24 * 1 * 1750 = 42000 mV, stored as 420. Strings whose first jar is
// not found stay out of the mean instead of pulling it down.
uint16_t RunTime_GetBankCutoffVoltage(uint16_t bank) {
  uint32_t sum = 0, count = 0;
  ForEachStringInBank(bank, [&](RunTimeString& string) {
    const VtlBatJarDefinations* jar = FirstJar(string);
    if (jar == nullptr) return;
    sum += static_cast<uint32_t>(string.jars) * GetNumberOfCellsPerJar(jar->ucVtlBatJarType) *
           GetCellCutoffVoltage(jar->ucVtlBatJarType);
    ++count;
  });
  return count == 0 ? 0 : static_cast<uint16_t>(sum / count / 100);
}

// One discharging string is enough to mark the whole bank.
uint16_t RunTime_GetBankDischargeStatus(uint16_t bank) {
  uint16_t status = static_cast<uint16_t>(DischargeStatus::normal);
  ForEachStringInBank(bank, [&](RunTimeString& string) {
    if (string.dischargeStatus == static_cast<uint16_t>(DischargeStatus::discharging))
      status = static_cast<uint16_t>(DischargeStatus::discharging);
  });
  return status;
}

// Strings without a reading are left out of the sum. If none has one the result is 0, which sends
// the bank to the estimates in RunTime_UpdateBankData.
uint16_t RunTime_GetMeasuredBankDischargeCurrent(uint16_t bank) {
  int32_t sum = 0;
  ForEachStringInBank(bank, [&](RunTimeString& string) {
    if (string.dischargeCurrent != static_cast<int16_t>(kNoReading16)) sum += string.dischargeCurrent;
  });
  return static_cast<uint16_t>(sum);
}

uint16_t GetBankOpenCircuitVoltage(uint16_t bank) {
  uint16_t voltage = kMinutesUnknown;
  bool found = false;
  ForEachStringInBank(bank, [&](RunTimeString& string) {
    // The walk cannot be stopped early, so strings after the first match return at once.
    if (found) return;
    if (const VtlBatJarDefinations* jar = FirstJar(string)) {
      voltage = GetStringOpenCircuitVoltage(jar->ucVtlBatJarType, string.jars);
      found = true;
    }
  });
  return voltage;
}

void RunTime_UpdateBankData() {
  if (ptrVtlBatBankObjects == nullptr) return;
  // Banks are numbered from 1 and the array from 0. Counting down ends at 0, which an unsigned
  // counter can still hold.
  for (uint16_t bank = kMaxBanks; bank >= 1; --bank) {
    VtlBatBankDefinations& b = ptrVtlBatBankObjects[bank - 1];
    if (b.usVtlBatBankInitialized != kVtlBatBankMarker) continue;
    const uint16_t strings = RunTime_GetNumStringsInBank(bank);
    b.usVtlBatBankStrings = strings;
    b.usVtlBatBankVoltage = RunTime_GetBankVoltage(bank);
    b.usVtlBatBankCutoffVoltage = RunTime_GetBankCutoffVoltage(bank);
    b.usVtlBatBankDischargeStatus = RunTime_GetBankDischargeStatus(bank);
    // Leaves before the load is divided by the string count. The fields set above are already
    // current, while the run times keep their former values and the update counter is not raised.
    if (strings == 0) continue;

    const uint16_t measured = RunTime_GetMeasuredBankDischargeCurrent(bank);
    b.sVtlBatBankMeasuredDischargeCurrent = measured;
    if (b.usVtlBatBankDischargeStatus == static_cast<uint16_t>(DischargeStatus::discharging) && measured != 0 &&
        measured != kNoReading16)
      RunTime_ComputeFromMeasurements(b, bank, strings);
    else
      RunTime_ComputeFromEstimates(b, bank, strings);
    // Raised only after the chosen branch has written its fields.
    RaiseUpdateCounter(b.usVtlBatBankUpdateRequired);
  }
}

void RunTime2() {
  if (!RunTime_Init()) return;
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  // Clearing the request is all that is needed: the model file is read again for each string on
  // every pass.
  if (cvm->ucCheckBatteryModels != 0) cvm->ucCheckBatteryModels = 0;
  RunTime_UpdateBankData();
}
