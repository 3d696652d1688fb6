// The remote input module poller: six inputs, temperature, humidity and AC
// mains of modules 1 to 8.
#include "CommonMemory.h"
#include "Console.h"
#include "EntityTable.h"
#include "RBusLink.h"
#include "RemCom.h"
#include "RemoteModules.h"
#include "ScaleReading.h"
#include "SharedMemory.h"
#include "SharedSegments.h"

namespace {

// Polls one input module per call and turns its reply into input readings, states and alarm
// severities. RimPoll finds the module's rows, leaves if it is not due, and probes for it if it
// has no entity row. Otherwise ControlByte tells the module which inputs use the wide range, and
// StoreInput scales each returned word by that same mode. The severities of inputs and unit are
// gathered in one summary byte, which RemAlarmStatus later ORs over all active units.
constexpr uint16_t kDigitalMode = 1;
constexpr uint16_t kWideRangeMode = 3;  // analog with the input's control bit set
constexpr int16_t kDigitalBand = 10;
constexpr int kAcByte = 23;
constexpr int kFirstInputByte = 11;

// Writes *row even when it returns null, and the row is then out of range or has no table behind
// it. Callers must test the pointer before they use the row.
VtlRaInputTableDefinations* InputOf(uint16_t entity, uint16_t input, uint16_t* row) {
  const uint16_t key[3] = {entity, input, 0};
  *row = ptrVtlRaInputIndex != nullptr ? EntityFind(ptrVtlRaInputIndex, key) : kNoRow;
  return ptrVtlRaInputTableObjects != nullptr && *row < kMaxRemoteInputs ? ptrVtlRaInputTableObjects + *row : nullptr;
}

// One bit per input, input 1 lowest: with inputs 2 and 5 in wide range mode the byte is 0x02 |
// 0x10 = 0x12. Inputs without a row leave their bit 0.
uint8_t ControlByte(uint16_t entity) {
  uint8_t control = 0;
  for (uint16_t i = 1; i <= kRimInputs; ++i) {
    uint16_t row;
    const VtlRaInputTableDefinations* in = InputOf(entity, i, &row);
    if (in != nullptr && in->usVtlRaInputMode == kWideRangeMode) control |= static_cast<uint8_t>(1u << (i - 1));
  }
  return control;
}

// The alarm that watches the input follows its mode; the other one is
// switched off, its enables cleared.
void FollowMode(const VtlRaInputTableDefinations& in, uint16_t row) {
  // Any mode other than 1 counts as analog here, wide range included.
  if (in.usVtlRaInputMode == kDigitalMode) {
    if (AnalogProperties* ap = RemAnalogProperty(RemProperty::inputAnalog, row))
      ap->enumAnalogAlarmEnable = AnalogEnable::disableAnalog;
    SetRemPropertyEnabled(RemProperty::inputAnalog, row, false);
    SetRemPropertyEnabled(RemProperty::inputDigital, row, true);
  } else {
    if (DiscreteProperties* dp = RemDiscreteProperty(RemProperty::inputDigital, row)) {
      // A discrete property carries an enable for each of its two values, so both are cleared.
      dp->dvValues[0].enumDiscreteAlarmEnable = DiscreteAlarmEnable::discreteDisable;
      dp->dvValues[1].enumDiscreteAlarmEnable = DiscreteAlarmEnable::discreteDisable;
    }
    SetRemPropertyEnabled(RemProperty::inputDigital, row, false);
    SetRemPropertyEnabled(RemProperty::inputAnalog, row, true);
  }
}

// One input's readings; answers the input's severities.
uint8_t StoreInput(VtlRaInputTableDefinations& in, uint16_t row, uint16_t count, uint16_t* composite) {
  FollowMode(in, row);
  // Must agree with ControlByte, which asked the module for the wide range on the same mode;
  // otherwise the count would be scaled for the wrong range.
  if (in.usVtlRaInputMode == kWideRangeMode) {
    ScaleReading(count, 4776, 1000, 0, 0, 1, &in.vtlRaInputAnalogRawValue);
  } else {
    ScaleReading(count, 240, 100, -1214, 0, 1, &in.vtlRaInputAnalogRawValue);
  }
  const int32_t value = in.vtlRaInputAnalogRawValue;
  // The band gives hysteresis: with a threshold of 500 the state becomes 2 above 510 and 1 below
  // 490, and from 490 to 510 it keeps its last value, so a reading near the threshold doesn't
  // flicker.
  if (value > in.sVtlRaInputDigitalThreshold + kDigitalBand) in.usVtlRaInputDigitalState = 2;
  if (value < in.sVtlRaInputDigitalThreshold - kDigitalBand) in.usVtlRaInputDigitalState = 1;
  const RemProperty live = in.usVtlRaInputMode == kDigitalMode ? RemProperty::inputDigital : RemProperty::inputAnalog;
  // Composite only moves from 1 to 2 within a poll, so one input off nominal marks the whole
  // module. Only the property that fits the mode is asked.
  if (*composite == 1 && !RemPropertyNominal(live, row)) *composite = 2;
  // A zero in either denominator skips the conversion and leaves the previous value. The offset is
  // taken times 100: a raw 250 with slope 2/1 and offset 5/1 gives 500 + 500 = 1000.
  if (in.sVtlRaInputAnalogSlopeDenominator != 0 && in.sVtlRaInputAnalogOffsetDenominator != 0) {
    in.vtlRaInputAnalogValue =
        static_cast<int16_t>(value * in.sVtlRaInputAnalogSlopeNumerator / in.sVtlRaInputAnalogSlopeDenominator +
                             in.sVtlRaInputAnalogOffsetNumerator * 100 / in.sVtlRaInputAnalogOffsetDenominator);
  }
  uint8_t severity = RemPropertySeverity(RemProperty::inputAnalog, row, 0);
  return RemPropertySeverity(RemProperty::inputDigital, row, severity);
}

}  // namespace

// A module without a unit record skips the due check, so an absent one reaches ProbeModule on
// every pass and is held back by the one-in-ten draw there. A newly created module gets its first
// real poll on a later call.
void RimPoll(int n) {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  if (c->exitAllLoops != 0 || n < 1 || n > kRimRule.count) return;
  const auto entity = static_cast<uint16_t>(kRimRule.entityBase + n);
  const ModuleRows rows = FindModuleRows(entity);
  VtlRaUnitTableDefinations* unit = UnitRecord(rows.unit);
  if (unit != nullptr && !ModuleDue(kRimRule, unit)) return;
  if (rows.entity == kNoRow) {
    if (ProbeModule(kRimRule, n) != nullptr) CreateRIM(entity, kRimInputs, "RIM");
    return;
  }
  const uint8_t control = ControlByte(entity);
  if (unit == nullptr) return;
  uint16_t port;
  uint8_t address;
  ModulePlace(kRimRule, n, &port, &address);
  const Message* reply = PollModule(kRimRule, port, address, control, 0, 1);
  CountPoll(kRimRule, unit);
  VtlEntityStatusTableDefinations* status = EntityStatus(rows.entity);
  uint8_t summary = 0;
  if (reply->error != 0) {
    SetRBusLed(port, kRbusLedError);
    CountFailure(kRimRule, unit, status);
    // The equality keeps the console quiet on later failures: with a limit of 5 it prints at a
    // count of 6 and not at 7 or more.
    if (status != nullptr && status->vtlEntityComStatus == 2 && status->sequentialErrors == kRimRule.errorLimit + 1)
      ConsolePrintf("%s RIM Com Fault, Address %d, Error %d\n\r", "RimPoll()", n, reply->error);
  } else {
    // Called after each good poll; a module that is already enabled needs no handling, so the
    // result is dropped.
    EnableRIM(entity);
    CountSuccess(rows.entity, reply);
    uint16_t composite = UnitNominal(rows.unit) ? 1 : 2;
    StoreUnitEnvironment(unit, reply->rxBuffer, kAcByte);
    for (uint16_t i = 1; i <= kRimInputs; ++i) {
      uint16_t row;
      VtlRaInputTableDefinations* in = InputOf(entity, i, &row);
      if (in == nullptr) continue;
      // Input 1 is read at byte 11 and input 6 at byte 21, just before the AC word at 23.
      summary |= StoreInput(*in, row, ReplyWord(reply->rxBuffer, kFirstInputByte + 2 * (i - 1)), &composite);
    }
    if (status != nullptr) status->vtlEntityCompositeStatus = composite;
  }
  // Runs after failures too. The summary is then 0, so input alarms drop out and only the unit and
  // entity status severities count.
  unit->ucVtlRaSummaryAlarmStatus = UnitSeverity(rows, summary);
}
