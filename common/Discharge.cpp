// Discharge detection of physical and virtual strings.
//
// Each check takes the first rule that holds as the cause; a decision to
// discharge enters the discharging state (from normal only, so that two
// programs checking the same string share one start time) or advances its
// counters from that start time.
#include "Discharge.h"

#include <atomic>
#include <cstdio>

#include "CommonMemory.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"
#include "VirtualStrings.h"

namespace {

constexpr uint16_t kNormal = static_cast<uint16_t>(DischargeStatus::normal);
constexpr uint16_t kDischarging = static_cast<uint16_t>(DischargeStatus::discharging);
constexpr uint8_t kSimulated = static_cast<uint8_t>(DischargeControl::simulated);
constexpr uint8_t kCurrentSensorDischarge = 2;
constexpr uint8_t kBatteryPackComms = 5;  // ucVtlBatStringCommunicationsOption of a battery pack
constexpr uint32_t kMsPerMinute = 60000;

constexpr uint8_t Cause(DischargeDetectedBy cause) { return static_cast<uint8_t>(cause); }

// Atomic because the clock may be replaced while another thread is reading it.
std::atomic<DischargeClock> dischargeClock{nullptr};

uint32_t Now() {
  const DischargeClock clock = dischargeClock.load(std::memory_order_relaxed);
  return clock != nullptr ? clock() : get_ticks();
}

// Until start-up is complete, the checks of physical strings return 0 and leave the records alone.
bool StartUpComplete() {
  return ptrCommonVolatileMemory != nullptr && ptrCommonVolatileMemory->usVoltarisInitComplete == kVoltarisInitComplete;
}

// Without the alarm array, or with a row outside it, there is no alarm. Only the two high states
// count, so a low current does not start a discharge.
bool HighCurrentAlarm(const AnalogProperties* array, uint16_t row, uint16_t capacity) {
  if (array == nullptr || row >= capacity) return false;
  const cas state = array[row].enumCurrentAlarmState;
  return state == cas::casHIHI || state == cas::casHI;
}

// A string voltage of 0 or 32100 is no reading, not a low voltage.
bool Reading(uint16_t voltage) { return voltage != 0 && voltage != kNoReading16; }

// The format must take exactly one integer. Text longer than a log line is cut off.
void PostString(const char* format, uint16_t string) {
  char line[kLogTextMax + 1];
  std::snprintf(line, sizeof line, format, string);
  LogDebug(line);
}

// The virtual string by its letter for a combined string, else by its ID.
void PostVirtualString(const char* text, const VtlBatVirtualStringDefinations& v) {
  char line[kLogTextMax + 1];
  const uint16_t id = v.usVtlBatVirtualStringEntityID;
  // Combined strings get a letter, 1 giving A and 3 giving C; substrings are shown by their
  // number.
  if (id < kFirstSubstringEntityID)
    std::snprintf(line, sizeof line, "%s%c", text, static_cast<char>(64 + id));
  else
    std::snprintf(line, sizeof line, "%s%d", text, id);
  LogDebug(line);
}

// The discharge fields a string and a virtual string both have.
struct DischargeState {
  // These are references, so EnterOrContinue writes straight into the record even though it gets
  // this struct by value.
  uint16_t& status;
  uint16_t& events;
  uint32_t& startTime;
  uint32_t& seconds;
  uint32_t& secondsTotal;
  uint16_t& updateRequired;
};

// The values must follow the order of the struct's members. Several have the same type, so a
// swapped pair would still compile.
DischargeState StateOf(VtlBatStringDefinations& s) {
  return {s.usVtlBatStringDischargeStatus, s.usVtlBatStringDischargeEvents,      s.uiVtlBatStringDischargeStartTime,
          s.uiVtlBatStringDischargeSeconds, s.uiVtlBatStringDischargeSecondsTotal, s.usVtlBatStringUpdateRequired};
}

DischargeState StateOf(VtlBatVirtualStringDefinations& v) {
  return {v.usVtlBatVirtualStringDischargeStatus,    v.usVtlBatVirtualStringDischargeEvents,
          v.uiVtlBatVirtualStringDischargeStartTime, v.uiVtlBatVirtualStringDischargeSeconds,
          v.uiVtlBatVirtualStringDischargeSecondsTotal, v.usVtlBatVirtualStringUpdateRequired};
}

// Counts one event per discharge and then measures from the start time at each call, adding only
// the new seconds to the total. With a start at 1000 ms, a call at 6500 gives 5 seconds and adds
// 5; the next at 9000 gives 8 and adds 3.
void EnterOrContinue(DischargeState d, uint32_t now) {
  if (d.status != kDischarging) {
    d.status = kDischarging;
    ++d.events;
    d.startTime = now;
    d.seconds = 0;
    RaiseUpdateCounter(d.updateRequired);
  }
  // The tick wraps; the difference of two readings does not.
  const uint32_t seconds = (now - d.startTime) / 1000;
  // Only after 49.7 days of one discharge does the difference come round:
  // count the time since then rather than going back.
  d.secondsTotal += seconds >= d.seconds ? seconds - d.seconds : seconds;
  d.seconds = seconds;
  RaiseUpdateCounter(d.updateRequired);  // the data file is rewritten while the discharge lasts
}

// Counts whole minutes, so 119999 ms is still 1. The unsigned difference stays right when the tick
// wraps between the two readings.
uint32_t MinutesSince(uint32_t startTime, uint32_t now) { return (now - startTime) / kMsPerMinute; }

}  // namespace

// Returns the clock used before, so that a caller can put it back; null selects the system tick.
DischargeClock SetDischargeClock(DischargeClock clock) { return dischargeClock.exchange(clock); }

// Enters or continues a discharge without testing any rule, and leaves the recorded cause as it
// was.
void HandleDischargeStatusAndTime(uint16_t stringRow, uint16_t /*string*/) {
  if (VtlBatStringDefinations* s = vstrings::StringAt(stringRow)) EnterOrContinue(StateOf(*s), Now());
}

void HandleVsStatusAndTime(VtlBatVirtualStringDefinations* vstringPtr) {
  if (vstringPtr != nullptr) EnterOrContinue(StateOf(*vstringPtr), Now());
}

// Looks only at the states that earlier checks stored and stops at the first discharge found.
// Virtual strings count only when the mode is on and they have been initialized.
int CheckForAnyDischarge() {
  if (!StartUpComplete()) return 0;
  for (uint16_t string = 1; string <= 6; ++string) {
    const VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(string));
    if (s != nullptr && s->usVtlBatStringDischargeStatus == kDischarging) return 1;
  }
  const VirtualStringMode mode = vstrings::SiteMode();
  if (mode == VirtualStringMode::off || ptrCommonVolatileMemory->virtualStringsInitialized != 1) return 0;
  IndexColumn* index = ptrVtlBatVirtualStringIndex;
  if (index == nullptr || ptrVtlBatVirtualStringObjects == nullptr) return 0;
  for (uint16_t row = 0; row < index->usMaximumNumberOfRows && row < kMaxVirtualStrings; ++row) {
    // The status is loaded atomically because the index is shared. A row that is not active may
    // still hold the state of a string that is gone, so it is skipped.
    if (std::atomic_ref<RowStatus>(IndexRowAt(index, row)->eRowStatus).load() != RowStatus::active) continue;
    if (ptrVtlBatVirtualStringObjects[row].usVtlBatVirtualStringDischargeStatus == kDischarging) return 1;
  }
  return 0;
}

// Returns 1 for a discharge and 0 for none or no decision. A string number outside 1 to 6, or
// missing tables, gives kNoRow, which is not 0 either, so a caller must compare with 1.
int CheckForStringDischarge(uint16_t string) {
  if (!StartUpComplete()) return 0;
  if (string < 1 || string > 6 || ptrVtlBatStringIndex == nullptr || ptrVtlBatStringObjects == nullptr) return kNoRow;
  const uint16_t row = vstrings::StringRow(string);
  VtlBatStringDefinations* s = vstrings::StringAt(row);
  if (s == nullptr) return 0;
  const uint32_t now = Now();

  // Stays null for a string that belongs to no combined virtual string, and the last rule is then
  // skipped.
  const VtlBatVirtualStringDefinations* combined =
      s->ucVtlBatStringVirtualString != 0
          ? vstrings::VirtualStringAt(vstrings::VirtualStringRow(s->ucVtlBatStringVirtualString))
          : nullptr;

  uint8_t cause = Cause(DischargeDetectedBy::none);
  if (Reading(s->usVtlBatStringVoltage) && s->usVtlBatStringVoltage < s->usVtlBatStringDischargeThreshold) {
    // A port that is disconnected, shorted or being discovered gives no
    // voltage to trust: the state stays as it is.
    const uint16_t status = s->usVtlBatStringStatus;
    if (status == static_cast<uint16_t>(StringStatus::portDisconnected) ||
        status == static_cast<uint16_t>(StringStatus::shortedPort) ||
        status == static_cast<uint16_t>(StringStatus::discovering)) {
      // Only the cause is cleared. A running discharge keeps its start time, so if it continues
      // later, the time in between is counted as well.
      s->ucVtlBatStringDischargeDetectedBy = Cause(DischargeDetectedBy::none);
      return 0;
    }
    cause = Cause(DischargeDetectedBy::stringVoltage);
  } else if (s->ucVtlBatStringDischargeCurrentRim != 0 &&
             HighCurrentAlarm(ptrVtlBatStringDischargeCurrentAP, row, kMaxStrings)) {
    cause = Cause(DischargeDetectedBy::remoteInputCurrent);
  } else if (s->ucVtlBatStringCurrentSensorDischarge == kCurrentSensorDischarge) {
    cause = Cause(DischargeDetectedBy::floatCurrentSensor);
  } else if (s->ucVtlBatStringDischargeControl == kSimulated) {
    cause = Cause(DischargeDetectedBy::simulated);
  } else if (combined != nullptr && combined->usVtlBatVirtualStringDischargeStatus == kDischarging) {
    // The members follow their virtual string into discharge. HandleVirtualStringDischarge does
    // not read the discharge status of a string, so the two states cannot keep each other going.
    cause = Cause(DischargeDetectedBy::virtualString);
  }

  if (cause == Cause(DischargeDetectedBy::simulated)) {
    // This must come before EnterOrContinue, which sets the status and would hide that the
    // discharge is new.
    if (s->usVtlBatStringDischargeStatus != kDischarging) PostString("User,Begin simulated discharge string %d", string);
    EnterOrContinue(StateOf(*s), now);
    // The start time is read after EnterOrContinue, which renews it for a new discharge; the time
    // of an earlier one could end the simulation at once.
    const uint32_t minutes = MinutesSince(s->uiVtlBatStringDischargeStartTime, now);
    const uint16_t timeout = s->usVtlBatStringDischargeTimeout;
    s->sVtlBatStringDischargeTimer = static_cast<int16_t>(static_cast<int32_t>(timeout) - static_cast<int32_t>(minutes));
    // With a timeout of 30 the timer shows 1 at minute 29 and 0 at minute 30, when the control
    // goes back to normal. This call still returns 1; the next check no longer finds the
    // simulation and ends the discharge if no other rule holds.
    if (minutes >= timeout) {
      PostString("System,Simulated discharge timeout string %d", string);
      s->ucVtlBatStringDischargeControl = static_cast<uint8_t>(DischargeControl::normal);
    }
  } else if (cause != Cause(DischargeDetectedBy::none)) {
    EnterOrContinue(StateOf(*s), now);
  } else {
    // The end is logged and the update counter raised only on the change itself, not at each later
    // check of a resting string. The seconds and the total keep their last values.
    if (s->usVtlBatStringDischargeStatus == kDischarging) {
      PostString("System,End discharge string %d", string);
      RaiseUpdateCounter(s->usVtlBatStringUpdateRequired);
    }
    s->usVtlBatStringDischargeStatus = kNormal;
    s->sVtlBatStringDischargeTimer = static_cast<int16_t>(s->usVtlBatStringDischargeTimeout);
  }
  s->ucVtlBatStringDischargeDetectedBy = cause;
  return cause != Cause(DischargeDetectedBy::none) ? 1 : 0;
}

// Follows the same pattern as CheckForStringDischarge, but tests neither start-up nor port status.
// vStringRow must be the row of vstringPtr, since it picks the current alarm; a parent row of
// kMaxStrings or more means no parent.
int HandleVirtualStringDischarge(VtlBatVirtualStringDefinations* vstringPtr, uint16_t vStringRow,
                                 uint16_t parentStringRow) {
  if (vstringPtr == nullptr) return 0;
  VtlBatVirtualStringDefinations& v = *vstringPtr;
  const uint32_t now = Now();

  // The parent of a split substring, while its string is in the store.
  const VtlBatStringDefinations* parent = nullptr;
  if (ptrVtlBatStringIndex != nullptr && parentStringRow < kMaxStrings &&
      std::atomic_ref<RowStatus>(IndexRowAt(ptrVtlBatStringIndex, parentStringRow)->eRowStatus).load() ==
          RowStatus::active)
    parent = vstrings::StringAt(parentStringRow);

  uint8_t cause = Cause(DischargeDetectedBy::none);
  // The lowest bit of the device status counts only when the parent is a battery pack, and it then
  // comes before the voltage.
  if (parent != nullptr && parent->ucVtlBatStringCommunicationsOption == kBatteryPackComms &&
      (v.ucVtlBatVirtualStringModBusDeviceStatus & 0x01) != 0) {
    cause = kDischargeByBatteryPack;
  } else if (v.usVtlBatVirtualStringVoltage != 0 &&
             v.usVtlBatVirtualStringVoltage < v.usVtlBatVirtualStringDischargeThreshold) {
    cause = Cause(DischargeDetectedBy::stringVoltage);
  } else if (v.ucVtlBatVirtualStringDischargeCurrentRim != 0 &&
             HighCurrentAlarm(ptrVtlBatVirtualStringDischargeCurrentAP, vStringRow, kMaxVirtualStrings)) {
    cause = Cause(DischargeDetectedBy::remoteInputCurrent);
  } else if (v.ucVtlBatVirtualStringCurrentSensorDischarge == kCurrentSensorDischarge) {
    cause = Cause(DischargeDetectedBy::floatCurrentSensor);
  } else if (v.ucVtlBatVirtualStringDischargeControl == kSimulated) {
    cause = Cause(DischargeDetectedBy::simulated);
  }

  if (cause == Cause(DischargeDetectedBy::simulated)) {
    if (v.usVtlBatVirtualStringDischargeStatus != kDischarging)
      PostVirtualString("User,Begin simulated discharge virtual string ", v);
    EnterOrContinue(StateOf(v), now);
    // The subtraction is signed, so a late check gives a timer below 0 instead of a huge value:
    // timeout 30 after 32 minutes gives -2.
    const int32_t timer = static_cast<int32_t>(v.usVtlBatVirtualStringDischargeTimeout) -
                          static_cast<int32_t>(MinutesSince(v.uiVtlBatVirtualStringDischargeStartTime, now));
    v.sVtlBatVirtualStringDischargeTimer = static_cast<int16_t>(timer);
    // As for a physical string, only the control is reset here, and the discharge itself ends at a
    // later check.
    if (timer < 1) {
      PostVirtualString("System,Simulated discharge timeout virtual string ", v);
      v.ucVtlBatVirtualStringDischargeControl = static_cast<uint8_t>(DischargeControl::normal);
    }
  } else if (cause != Cause(DischargeDetectedBy::none)) {
    EnterOrContinue(StateOf(v), now);
  } else {
    if (v.usVtlBatVirtualStringDischargeStatus == kDischarging) {
      PostVirtualString("System,Discharge end virtual string ", v);
      RaiseUpdateCounter(v.usVtlBatVirtualStringUpdateRequired);
    }
    v.usVtlBatVirtualStringDischargeStatus = kNormal;
    // The timer shows the full timeout while the string rests, ready for the next simulation.
    v.sVtlBatVirtualStringDischargeTimer = static_cast<int16_t>(v.usVtlBatVirtualStringDischargeTimeout);
  }
  // The cause is stored at each check, so it can change during one discharge without a new event
  // being counted.
  v.ucVtlBatVirtualStringDischargeDetectedBy = cause;
  return cause != Cause(DischargeDetectedBy::none) ? 1 : 0;
}
