// The scheduler of one Modbus interface module: discovery of the module,
// one exchange per step, alternating between identifying unknown pack
// addresses (trying one make per sweep) and the data cycle of the packs
// already identified, and the recovery probe of a failed module.
#include <cstdio>

#include "BoardClock.h"
#include "CommonMemory.h"
#include "Console.h"
#include "EntityTable.h"
#include "Mbi.h"
#include "RBusLink.h"
#include "RemCom.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "UpdateCounter.h"
#include "VirtualStrings.h"

namespace {

constexpr uint32_t kDiscoveryDrawAbove = 0x1FFFFFFE;  // about three draws in four
constexpr uint16_t kDisplayedStrings = 5;             // strings 1 to 5 decide the display
constexpr uint8_t kShowPhysicalStrings = 2, kHidePhysicalStrings = 1;
constexpr uint8_t kRecoveryConfig = 1;

bool InPackRange(uint8_t address) { return address >= 1 && address <= kPackAddresses; }

// Identification sweeps past address 8 since the program started, per
// module: the first sweep of each make runs through (the packs of a site are
// found at start), later ones try one address a round of the data cycle.
constexpr uint8_t kStartSweeps = 2;
uint8_t sweeps[kMbiCount] = {};

// The packs of the module that are identified.
bool AnyIdentified(uint8_t mbi) {
  // The make stays set when a pack fails, so a failed pack still counts as identified here.
  for (uint8_t a = 1; a <= kPackAddresses; ++a) {
    const VtlRaDeviceTableDefinations* pack = PackRecord(PackRow(mbi, a));
    if (pack != nullptr && pack->ucVtlRaMbiDeviceType != kMakeUnknown) return true;
  }
  return false;
}

}  // namespace

// Unknown leads to Narada as well as Delta does, so a module whose make was never set starts with
// Narada and then alternates.
uint8_t NextDeviceType(uint8_t type) { return type == kMakeNarada ? kMakeDelta : kMakeNarada; }

// Addresses without an identified pack are left out. AdvanceModBusAddress sets the failed bit on
// those it passes, and that bit must not make the module look faulty because of empty addresses.
uint8_t RollupDeviceStatus(uint8_t mbi) {
  uint8_t status = 0;
  for (uint8_t a = 1; a <= kPackAddresses; ++a) {
    const VtlRaDeviceTableDefinations* pack = PackRecord(PackRow(mbi, a));
    if (pack != nullptr && pack->ucVtlRaMbiDeviceType != kMakeUnknown)
      status |= pack->ucVtlRaMBIDeviceSummaryAlarmStatus;
  }
  return status;
}

// This can turn the display on as well as off: a single string among those looked at that has jars
// is enough for 2, and 1 results only when none has.
void ForcePhysicalStringsOff() {
  if (ptrVtlBatAgentObjects == nullptr) return;
  uint8_t display = kHidePhysicalStrings;
  for (uint16_t s = 1; s <= kDisplayedStrings; ++s) {
    const VtlBatStringDefinations* string = vstrings::StringAt(vstrings::StringRow(s));
    if (string != nullptr && string->usVtlBatStringJars != 0) display = kShowPhysicalStrings;
  }
  ptrVtlBatAgentObjects->ucVtlBatEnablePhysicalStringDisplay = display;
}

// Moves the data cursor to the next identified pack. The search starts behind the given address
// and tries that address last, so a lone pack at 3 is reached again by way of 4 to 8, 1 and 2.
// Passing 8 re-enables identification, which is how the two activities alternate. With no
// identified pack the answer is kNoPackAddress.
uint8_t AdvanceModBusAddress(uint8_t mbi, uint16_t unitRow, uint8_t a) {
  VtlRaUnitTableDefinations* unit = UnitRecord(unitRow);
  if (unit == nullptr) return kNoPackAddress;
  if (!InPackRange(a)) {
    a = 1;
    unit->ucVtlRaUnitDeviceAddress = 1;
    unit->ucVtlRaUnitDeviceDiscovery = 1;
  }
  for (int i = 0; i < kPackAddresses; ++i) {
    if (++a > kPackAddresses) {
      // The data cycle wrapped: identification of the unknown addresses resumes.
      a = 1;
      unit->ucVtlRaUnitDeviceDiscovery = 1;
    }
    VtlRaDeviceTableDefinations* pack = PackRecord(PackRow(mbi, a));
    if (pack == nullptr) continue;
    if (pack->ucVtlRaMbiDeviceType != kMakeUnknown) {
      unit->ucVtlRaUnitDeviceAddress = a;
      return a;
    }
    pack->ucVtlRaMBIDeviceSummaryAlarmStatus |= kSummaryComFailed;
  }
  return kNoPackAddress;
}

// Moves the identification cursor to the next candidate, storing each address it passes. From 8 it
// goes to 1, which raises the flag that makes IdentifyBatteryPack change the make, and pauses
// identification. When none of the eight addresses is a candidate, the cursor has come full circle
// and the given address is returned.
uint8_t AdvanceModBusDiscoveryAddress(uint8_t mbi, uint16_t unitRow, uint8_t given) {
  VtlRaUnitTableDefinations* unit = UnitRecord(unitRow);
  if (unit == nullptr) return given;
  uint8_t d = given;
  for (int i = 0; i < kPackAddresses; ++i) {
    ++d;
    if (!InPackRange(d)) {
      // The sweep wrapped: identification pauses until the data cycle wraps.
      d = 1;
      unit->ucVtlRaUnitDeviceDiscoveryAddressFlag = 1;
      unit->ucVtlRaUnitDeviceDiscovery = 0;
      if (mbi >= 1 && mbi <= kMbiCount && sweeps[mbi - 1] < kStartSweeps) ++sweeps[mbi - 1];
    }
    unit->ucVtlRaUnitDeviceDiscoveryAddress = d;
    VtlRaDeviceTableDefinations* pack = PackRecord(PackRow(mbi, d));
    if (pack != nullptr && IdentificationCandidate(*pack)) {
      pack->ucVtlRaMbiDeviceDiscoveryState = 1;
      // After the sweeps at start, while packs are served, one address is
      // tried per round of their data cycle: a sweep over every empty address
      // would keep each pack from its turn for half a minute a round.
      if (mbi >= 1 && mbi <= kMbiCount && sweeps[mbi - 1] >= kStartSweeps && AnyIdentified(mbi))
        unit->ucVtlRaUnitDeviceDiscovery = 0;
      return d;
    }
  }
  return given;
}

// A failed pack keeps its make, so it stays in the data cycle and can recover there while
// identification tries its address too.
bool IdentificationCandidate(const VtlRaDeviceTableDefinations& pack) {
  // A pack that stopped answering may have been replaced, by one of the other make too.
  return pack.ucVtlRaMbiDeviceType == kMakeUnknown || pack.usVtlRaMbiDeviceComStatus == 2;
}

void ResetSweeps() {
  for (uint8_t& n : sweeps) n = 0;
}

void SetStartSweepsDone(uint8_t mbi) {
  if (mbi >= 1 && mbi <= kMbiCount) sweeps[mbi - 1] = kStartSweeps;
}

// The step goes back to 1 so that the pack's next turn starts with a fresh request, and the
// flagless run is cleared so that a part of it does not count against that turn.
int EndPackTurn(const PackStep& step) {
  if (VtlRaDeviceTableDefinations* pack = PackRecord(step.deviceRow)) pack->ucVtlRaMbiDeviceState = 1;
  ClearFlaglessStatusAnswers(step.mbi, step.modBusAddr);
  AdvanceModBusAddress(step.mbi, step.unitRow, step.modBusAddr);
  return 1;
}

int GiveUpIdentification(const PackStep& step, uint8_t* identificationStep) {
  *identificationStep = 1;
  if (VtlRaDeviceTableDefinations* pack = PackRecord(step.deviceRow)) pack->ucVtlRaMbiDeviceDiscoveryRetries = 0;
  AdvanceModBusDiscoveryAddress(step.mbi, step.unitRow, step.modBusAddr);
  return -1;
}

// With `most` at 3, the first three failures raise the retries from 0 to 3 and return 0; the
// fourth finds 3 and gives up. An address thus gets one attempt more than `most`.
int RetryIdentification(const PackStep& step, uint8_t* identificationStep, uint8_t most) {
  VtlRaDeviceTableDefinations* pack = PackRecord(step.deviceRow);
  if (pack == nullptr) return -1;
  if (pack->ucVtlRaMbiDeviceDiscoveryRetries >= most) return GiveUpIdentification(step, identificationStep);
  ++pack->ucVtlRaMbiDeviceDiscoveryRetries;
  return 0;
}

int IdentifyBatteryPack(const PackStep& step) {
  VtlRaUnitTableDefinations* unit = UnitRecord(step.unitRow);
  VtlRaDeviceTableDefinations* pack = PackRecord(step.deviceRow);
  if (unit == nullptr || pack == nullptr) return -1;
  // The make changes here, on the first identification step after a wrap, so that a whole sweep
  // asks for one make. The flag is cleared at once, or the make would change on every step.
  if (unit->ucVtlRaUnitDeviceDiscoveryAddressFlag == 1) {
    unit->ucVtlRaUnitDeviceDiscoveryAddressFlag = 0;
    unit->ucVtlRaUnitDeviceDiscoveryType = NextDeviceType(unit->ucVtlRaUnitDeviceDiscoveryType);
    pack->ucVtlRaMbiDeviceDiscoveryState = 1;
    pack->ucVtlRaMbiDeviceDiscoveryRetries = 0;
  }
  int result;
  switch (unit->ucVtlRaUnitDeviceDiscoveryType) {
    case kMakeNarada:
      result = Narada_IdentifyStateMachine(step);
      if (result == 1) pack->ucVtlRaMbiDeviceType = kMakeNarada;
      return result;
    case kMakeDelta:
      result = Delta_IdentifyStateMachine(step);
      if (result == 1) pack->ucVtlRaMbiDeviceType = kMakeDelta;
      return result;
    // No make chosen yet: nothing is sent and only the cursor moves, until its wrap raises the
    // flag and NextDeviceType picks Narada. The 1 returned here does not mean that a pack was
    // identified.
    default: AdvanceModBusDiscoveryAddress(step.mbi, step.unitRow, step.modBusAddr); return 1;
  }
}

int ModBusStateMachine(const PackStep& step) {
  const VtlRaDeviceTableDefinations* pack = PackRecord(step.deviceRow);
  if (pack == nullptr) return -1;
  ConsolePrintf("\n\r%s START deviceRow %d, deviceType %d, modBusAddr %d, state %d\n\r", "ModBusStateMachine()",
                step.deviceRow, pack->ucVtlRaMbiDeviceType, step.modBusAddr, pack->ucVtlRaMbiDeviceState);
  int result = 1;
  if (pack->ucVtlRaMbiDeviceType == kMakeNarada)
    result = Narada_ModBusStateMachine(step);
  else if (pack->ucVtlRaMbiDeviceType == kMakeDelta)
    result = Delta_ModBusStateMachine(step);
  ConsolePrintf("%s END   result %d \n\r", "ModBusStateMachine()", result);
  return result;
}

namespace {

// Step 3 of the scheduler: a module not known yet answers the probe.
void DiscoverMbi(int mbi) {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  if (c->skipRemDiscovery == 1 || RemRandom() <= kDiscoveryDrawAbove) return;
  const Message* reply = PollModule(kMbiRule, kMbiPort, static_cast<uint8_t>(mbi), kMbiPoll, 0, 0);
  if (reply->error != 0) return;
  char description[32];
  std::snprintf(description, sizeof description, "ModBus Interface%d   ", mbi);
  // The site's string mode is touched only once the module's records exist, and the update counter
  // is raised only when the mode really changes.
  if (CreateMBI(static_cast<uint16_t>(kMbiRule.entityBase + mbi), description) == kNoRow) return;
  VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  if (site != nullptr && site->ucVtlBatEnableVirtualStrings != static_cast<uint8_t>(VirtualStringMode::split)) {
    site->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::split);
    RaiseUpdateCounter(site->usVtlBatUpdateRequired);
  }
}

uint8_t PackSummary(uint16_t deviceRow) {
  const VtlRaDeviceTableDefinations* pack = PackRecord(deviceRow);
  uint8_t summary = RemPropertySeverity(RemProperty::deviceComStatus, deviceRow, 0);
  if (pack != nullptr && pack->usVtlRaMbiDeviceComStatus == 2) summary |= kSummaryComFailed;
  return summary;
}

}  // namespace

// One call does one step for one module: the discovery probe, an identification step, a data step
// or the recovery probe. Position is kept between calls in the unit and pack records, so a
// conversation with a pack stretches over many calls.
int MbiPoll(int mbi) {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  if (mbi < 1 || mbi > kMbiCount || c == nullptr || c->exitAllLoops != 0) return 0;
  const uint16_t entity = static_cast<uint16_t>(kMbiRule.entityBase + mbi);
  const ModuleRows rows = FindModuleRows(entity);
  VtlRaUnitTableDefinations* unit = UnitRecord(rows.unit);
  // A module without a unit record has no due time to test and passes on to discovery, where the
  // random draw limits the probes instead.
  if (unit != nullptr && !ModuleDue(kMbiRule, unit)) return 0;

  VtlEntityStatusTableDefinations* status = EntityStatus(rows.entity);
  if (status == nullptr) {
    DiscoverMbi(mbi);
    return 0;
  }
  if (unit == nullptr) return 0;

  const auto rBusAddr = static_cast<uint8_t>(mbi);
  uint8_t a = unit->ucVtlRaUnitDeviceAddress;
  ForcePhysicalStringsOff();
  const uint16_t virtualString = GetVirtualStringIndex(rBusAddr, a);
  const uint16_t deviceRow = PackRow(rBusAddr, a);
  if (PackRecord(deviceRow) == nullptr) return 0;

  uint8_t d = unit->ucVtlRaUnitDeviceDiscoveryAddress;
  uint16_t targetRow = kNoRow;
  if (InPackRange(d)) {
    targetRow = PackRow(rBusAddr, d);
    const VtlRaDeviceTableDefinations* target = PackRecord(targetRow);
    // The cursor can rest on a pack that has been identified meanwhile; it is moved on so that
    // this call is not spent on a pack already known.
    if (target != nullptr && !IdentificationCandidate(*target) && unit->ucVtlRaUnitDeviceDiscovery == 1) {
      d = AdvanceModBusDiscoveryAddress(rBusAddr, rows.unit, d);
      targetRow = InPackRange(d) ? PackRow(rBusAddr, d) : kNoRow;
    }
  }

  const VtlRaDeviceTableDefinations* target = PackRecord(targetRow);
  // The discovery field is read again because the advance above may have cleared it, at a wrap or
  // after the sweeps at start. The call then goes to the data cycle instead.
  if (target != nullptr && IdentificationCandidate(*target) && unit->ucVtlRaUnitDeviceDiscovery == 1 &&
      status->vtlEntityComStatus == 1) {
    IdentifyBatteryPack({rBusAddr, entity, rows.unit, rows.entity, targetRow, GetVirtualStringIndex(rBusAddr, d),
                         kMbiPort, rBusAddr, d});
  } else if (status->vtlEntityComStatus == 1) {
    if (PackRecord(deviceRow)->ucVtlRaMbiDeviceType == kMakeUnknown) {
      a = AdvanceModBusAddress(rBusAddr, rows.unit, a);
      if (a == kNoPackAddress) return 0;
    }
    ModBusStateMachine({rBusAddr, entity, rows.unit, rows.entity, deviceRow, virtualString, kMbiPort, rBusAddr, a});
    PackRecord(deviceRow)->ucVtlRaMBIDeviceSummaryAlarmStatus = PackSummary(deviceRow);
  } else {
    // While the module's status is not 1 its packs are left alone. A good reply to this command
    // sets the status to 1 through HandleMbiComStatus, and the next due call resumes with the
    // packs.
    const Message* reply = ClearModBusResponse(kMbiPort, rBusAddr, kRecoveryConfig, 1);
    AccountMbiReply(reply, rows.entity, rows.unit);
  }

  // The module's own failure bit is handed through both severity calls, and the packs' bits are
  // added last. A failed pack therefore shows 0x10 in the module's summary even when the module
  // itself answers.
  uint8_t summary = status->vtlEntityComStatus == 2 ? kSummaryComFailed : 0;
  summary = RemPropertySeverity(RemProperty::entityComStatus, rows.entity, summary);
  summary = RemPropertySeverity(RemProperty::entityComposite, rows.entity, summary);
  unit->ucVtlRaSummaryAlarmStatus = summary | RollupDeviceStatus(rBusAddr);
  return 0;
}
