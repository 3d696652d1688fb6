// Three small duties of gn5main's loop: the temperature-monitoring system
// (its one-time start, its files, and its alarm annunciator on the modem
// power line), the site's maintenance timer, and the controller status.
#include <cstdint>

#include "BoardOutputs.h"
#include "CommonMemory.h"
#include "Console.h"
#include "GroupFiles.h"
#include "Logging.h"
#include "PropertyRegistration.h"
#include "SharedSegments.h"
#include "Supervisor.h"

namespace {

constexpr uint16_t kSystemControlOn = 2;
constexpr uint8_t kAnnunciatorFollowsStatus = 2;
constexpr uint16_t kSystemStatusOff = 1;     // control off
constexpr uint16_t kSystemStatusNormal = 6;  // control on, nothing detected

constexpr uint8_t kMaintenanceOff = 1;
constexpr uint8_t kMaintenanceOn = 2;

constexpr uint16_t kStatusDischarge = 1;
constexpr uint16_t kStatusMajor = 2;
constexpr uint16_t kStatusMinor = 3;
constexpr uint16_t kStatusNormal = 6;

constexpr PropertyObject kQuorvelSystemObject =
    MakePropertyObject<VtlQuorvelSystemDefinations>(refKey::rk_qvSys, {1, 3, 2, 1});
constexpr PropertyRow kQuorvelSystemStatusProperty = {
    1, 5, 13211, static_cast<uint32_t>(offsetof(VtlQuorvelSystemDefinations, usVtlQuorvelSystemStatus)),
    "Quorvel System Status"};

// QuorvelInit sets this mark once the files have been read, so it tells later code that the
// objects hold loaded values.
bool QuorvelStarted(const CommonVolatileMemory* cvm) { return cvm->usQuorvelInitialized == kQuorvelInitialized; }

// Signed, so that HandleMaintenanceMode sees a negative difference when the clock went back.
// Seconds are dropped: 119 seconds give 1 minute.
int32_t PresentUtcMinutes() { return static_cast<int32_t>(SupervisorUtcSeconds()) / 60; }

}  // namespace

// The body runs once. The mark in the common memory ends later calls at the first test, which is
// why QuorvelSystemTask can call this on every pass. Without common memory nothing is done and a
// later call tries again.
void QuorvelInit() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  VtlQuorvelSystemDefinations* system = ptrVtlQuorvelSystemObjects;
  if (cvm == nullptr || QuorvelStarted(cvm)) return;
  ReadAllQuorvelFiles();
  if (system != nullptr) {
    if (system->usVtlQuorvelSystemControl == kSystemControlOn) {
      // The line starts powered here; later passes of QuorvelSystemTask switch it off or flash it
      // to suit the status.
      if (system->ucVtlQuorvelAlarmAnnunciator == kAnnunciatorFollowsStatus) ModemPowerOn();
      system->usVtlQuorvelSystemStatus = kSystemStatusNormal;
    } else {
      system->usVtlQuorvelSystemStatus = kSystemStatusOff;
    }
  }
  RegisterProperty(kQuorvelSystemObject, kQuorvelSystemStatusProperty, 0, {0});
  // Set even when the system object is null, so the start is not repeated after this point.
  cvm->usQuorvelInitialized = kQuorvelInitialized;
  if (system != nullptr && system->usInitialized != kVtlQuorvelSystemMarker) {
    // No stored record: the system starts switched off.
    system->usVtlQuorvelSystemControl = 1;
    system->ucVtlQuorvelAlarmAnnunciator = 1;
    // With the marker in the written record, the next start takes it as stored and does not put
    // the defaults over it.
    system->usInitialized = kVtlQuorvelSystemMarker;
    WriteQuorvelSystemFile();
  }
}

// After the one-time start, a pass writes files and drives the line only once both the Rem and the
// strings marks are set.
void QuorvelSystemTask() {
  QuorvelInit();
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr) return;
  if (cvm->usRemInitialized != kRemInitialized || cvm->usStringsInitialized != kStringsInitialized) return;
  const VtlQuorvelSystemDefinations* system = ptrVtlQuorvelSystemObjects;
  if (system != nullptr && ptrVtlQuorvelGroupObjects != nullptr && ptrVtlQuorvelTemperatureObjects != nullptr) {
    WriteAllQuorvelFiles();
    if (!QuorvelStarted(cvm)) return;
  }
  // Zero stands for a missing system object and matches no branch that annunciates, so the line
  // then powers the modem.
  const int annunciator = system != nullptr ? system->ucVtlQuorvelAlarmAnnunciator : 0;
  ConsolePrintf("%s quorvelInitialized 0x%04X, Annunciator %d\n\r", "QuorvelSystemTask()",
                cvm->usQuorvelInitialized, annunciator);
  // Unless it annunciates, the line powers a modem.
  if (!QuorvelStarted(cvm) || system == nullptr || annunciator != kAnnunciatorFollowsStatus) {
    ModemPowerOn();
    return;
  }
  const uint16_t status = system->usVtlQuorvelSystemStatus;
  ConsolePrintf("%s systemStatus %d\n\r", "QuorvelSystemTask()", status);
  // Off and normal both mean there is nothing to announce, so the line stays dead; any other
  // status flashes it.
  if (status == kSystemStatusOff || status == kSystemStatusNormal)
    ModemPowerOff();
  else
    ModemPowerFlash();
}

// Brings a stored timeout outside the limits back to the default before the first calculation with
// it. Both limits themselves are accepted.
void InitMaintenanceMode() {
  VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  if (site == nullptr) return;
  if (site->usVtlBatMaintenanceTimeoutTime < kMaintenanceMinMinutes ||
      site->usVtlBatMaintenanceTimeoutTime > kMaintenanceMaxMinutes)
    site->usVtlBatMaintenanceTimeoutTime = kMaintenanceDefaultMinutes;
  // A period that was on when the controller stopped starts over.
  site->uiVtlBatMaintenanceStartTime = static_cast<uint32_t>(PresentUtcMinutes());
  HandleMaintenanceMode();
}

// Works from the start minute and the present minute, not from a count of calls, so the rate of
// calls does not matter. With a timeout of 60 and a start at 1000, minute 1045 leaves 15, minute
// 1060 leaves 0 with the mode still on, and minute 1061 switches it off.
void HandleMaintenanceMode() {
  VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  if (site == nullptr) return;
  const int32_t now = PresentUtcMinutes();
  const uint16_t timeout = site->usVtlBatMaintenanceTimeoutTime;
  // Serves the timeout and also each pass without maintenance, so a mode value other than on is
  // turned into off.
  const auto off = [&] {
    site->ucVtlBatMaintenanceMode = kMaintenanceOff;
    site->uiVtlBatMaintenanceStartTime = static_cast<uint32_t>(now);
    site->usVtlBatMaintenanceRemaining = 0;
  };
  if (site->ucVtlBatMaintenanceMode == kMaintenanceOn) {
    // While off the start follows the clock, so a period starts at the last call.
    int32_t elapsed = now - static_cast<int32_t>(site->uiVtlBatMaintenanceStartTime);
    if (elapsed < 0) {
      // The clock went back: keep the minutes already spent instead of
      // counting the step as maintenance time still to come.
      const uint16_t remaining = site->usVtlBatMaintenanceRemaining;
      // With a timeout of 60 and 45 remaining, 15 minutes are spent and the start moves to now
      // minus 15. A remaining value above the timeout counts as nothing spent, which keeps the
      // result from going negative.
      const int32_t spent = remaining <= timeout ? timeout - remaining : 0;
      site->uiVtlBatMaintenanceStartTime = static_cast<uint32_t>(now - spent);
      elapsed = spent;
    }
    if (elapsed <= timeout) {
      // The elapsed time lies between 0 and the timeout here, so the low 16 bits are enough even
      // when they wrap: 5 minus 65530 gives 11.
      const auto elapsed16 = static_cast<uint16_t>(static_cast<uint16_t>(now) -
                                                   static_cast<uint16_t>(site->uiVtlBatMaintenanceStartTime));
      site->usVtlBatMaintenanceRemaining = static_cast<uint16_t>(timeout - elapsed16);
    } else {
      off();
      LogDebug("System,Maintenance Mode End, Timeout");
    }
  } else {
    off();
  }
  ConsolePrintf("%s Mode %d, remainingTime %d, timeout %d Minutes\n\r", "HandleMaintenanceMode()",
                site->ucVtlBatMaintenanceMode, site->usVtlBatMaintenanceRemaining, timeout);
}

// The order of the tests is the order of severity: discharge hides major alarms, and major alarms
// hide minor ones. Two minor alarms with no major one and no discharge give status 3.
void GetControllerStatus() {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  if (cvm == nullptr || site == nullptr) return;
  uint16_t status = kStatusNormal;
  if (cvm->cDischarge != 0)
    status = kStatusDischarge;
  else if (cvm->uiCountOfAnalogMajor != 0 || cvm->uiCountOfDiscreteMajor != 0)
    status = kStatusMajor;
  else if (cvm->uiCountOfAnalogMinor != 0 || cvm->uiCountOfDiscreteMinor != 0)
    status = kStatusMinor;
  site->usVtlBatControllerStatus = status;
  ConsolePrintf("%s END   ControllerStatus %d\n\r", "GetControllerStatus()", status);
}
