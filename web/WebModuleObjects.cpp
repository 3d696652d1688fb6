// Objects of the remote modules on the R-Bus, of the temperature groups with
// their measurements and the temperature-monitoring system, and of the banks.
#include <iterator>

#include "Console.h"
#include "Logging.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "TemperatureGroups.h"
#include "TimeFunctions.h"
#include "UpdateCounter.h"
#include "WebObjects.h"

namespace {

// Clears the sample count, the running total and the average together, because an average is only
// meaningful when all three describe the same samples. UnitCounters and FcsPolarity call it on a
// write, so that samples gathered before the change do not mix with later ones.
void ResetAveraging(VtlRaFcsTableDefinations& fcs) {
  fcs.uiVtlRaFcsSampleCount = 0;
  fcs.iVtlRaFcsSampleTotal = 0;
  fcs.sVtlRaFcsAverage = 0;
}

// Runs before the core stores the word selected by object 51. Returning write leaves the ordinary
// store or read to the core.
Hook InputMode(WebCall& c) {
  // Operation 8 is the only one that applies the mode here; with any other operation the hook
  // changes nothing itself.
  if (c.req.operation == 8) {
    // The input's alarms follow its mode at once.
    ptrVtlRaInputTableObjects[c.rows.input].usVtlRaInputMode = static_cast<uint16_t>(c.req.value);
    // ApplyRimInputMode gets only the row number, not the mode, so the new mode must already be in
    // the table when it is called. The cast above keeps the low 16 bits, so a value of 0x10002
    // would be stored as 2.
    ApplyRimInputMode(c.rows.input);
  }
  return Hook::write;
}

Hook UnitCounters(WebCall& c) {
  // Operation 0 is a read and must leave the averaging alone. Object 77 needs only a unit row, so
  // the target may have no fcs row; kWebNoRow must be ruled out before it is used as an array
  // index.
  if (c.req.operation != 0 && c.rows.fcs != kWebNoRow) ResetAveraging(ptrVtlRaFcsTableObjects[c.rows.fcs]);
  return Hook::write;
}

Hook FcsPolarity(WebCall& c) {
  // No test for kWebNoRow is needed here, since object 75 is listed with Need::fcs and its row is
  // matched only when the target has one.
  if (c.req.operation != 0) ResetAveraging(ptrVtlRaFcsTableObjects[c.rows.fcs]);
  return Hook::write;
}

// Zeroes the poll and error counters of every active unit and every active device. It returns 0
// when done, or -1 with nothing changed when one of the four tables is not available; all pointers
// are tested first, so a missing device table does not leave the units half handled.
int ResetAllRemErrorCounters() {
  if (ptrVtlRaUnitIndex == nullptr || ptrVtlRaUnitTableObjects == nullptr || ptrVtlRaDeviceTableObjects == nullptr ||
      ptrVtlRaDeviceIndex == nullptr)
    return -1;
  for (uint16_t row = 0; row < ptrVtlRaUnitIndex->usMaximumNumberOfRows; ++row) {
    // An index row and its object record share the same row number, so the status found in the
    // index decides whether the record is touched. Rows that are not active keep their counters.
    if (IndexRowAt(ptrVtlRaUnitIndex, row)->eRowStatus != RowStatus::active) continue;
    ptrVtlRaUnitTableObjects[row].uiVtlRaUnitPolls = 0;
    ptrVtlRaUnitTableObjects[row].uiVtlRaUnitErrors = 0;
  }
  for (uint16_t row = 0; row < ptrVtlRaDeviceIndex->usMaximumNumberOfRows; ++row) {
    if (IndexRowAt(ptrVtlRaDeviceIndex, row)->eRowStatus != RowStatus::active) continue;
    ptrVtlRaDeviceTableObjects[row].uiVtlRaMbiDevicePolls = 0;
    ptrVtlRaDeviceTableObjects[row].uiVtlRaMbiDeviceErrors = 0;
  }
  return 0;
}

// Clears the individual counters, while the returned write lets the core handle the two totals
// selected by object 79. The table limits that object to operation 26, so a plain read never gets
// here. The result of the reset is ignored: the totals are written even if the tables were
// missing.
Hook RemCounters(WebCall&) {
  ResetAllRemErrorCounters();
  return Hook::write;
}

Hook FloatSensorStatus(WebCall& c) {
  ConsolePrintf("%s object 91, op %d\n\r", "SetData()", c.req.operation);
  return Hook::write;
}

// Records which module the request addresses before the core handles its requested state. The
// number is relative to kRomEntityBase, so the module at the base itself is stored as 0.
Hook OutputFirst(WebCall& c) {
  ptrCommonVolatileMemory->highPriorityRom = static_cast<uint16_t>(c.target.module - kRomEntityBase);
  return Hook::write;
}

// Clears the counters and sets the device type to 0, then raises the record's update counter after
// those changes, so whoever watches the counter finds the cleared values. Nothing is selected for
// the core to write, yet its save step and read-back still run.
Hook DeleteDevice(WebCall& c) {
  VtlRaDeviceTableDefinations& d = ptrVtlRaDeviceTableObjects[c.rows.device];
  d.uiVtlRaMbiDevicePolls = 0;
  d.uiVtlRaMbiDeviceErrors = 0;
  d.ucVtlRaMbiDeviceType = 0;
  RaiseUpdateCounter(d.usVtlRaDeviceUpdateRequired);
  LogDebugf("Web User,Delete MBI %d, Device %d", static_cast<int>(c.req.value), static_cast<int>(c.req.value2));
  return Hook::nothing;
}

// ------------------------------------------------------------------ groups

Hook CreateGroupOrMeasurement(WebCall& c) {
  // A read has nothing to create, and ending here also skips the save step and read-back.
  if (c.req.operation == 0) return Hook::end;
  const uint8_t group = c.target.group;
  if (c.req.value == 0) {
    const uint16_t row = CreateQuorvelGroup(group, c.req.parameter, c.req.parameter2);
    if (row != kWebNoRow) c.rows.group = row;
  } else if (c.req.parameter != 0 && c.req.value <= kMaxMeasurementNumber) {
    const uint16_t row = CreateTemp(group, static_cast<uint8_t>(c.req.value), c.req.parameter, c.req.parameter2);
    // A failed creation returns kWebNoRow, and the row found earlier is then kept. The request is
    // marked below in either case.
    if (row != kWebNoRow) c.rows.temp = row;
  }
  WebMark(c);
  return Hook::nothing;
}

// Selects the module number of a group's ambient sensor (measurement 0) or of one of its
// measurements. Object 302 uses Need::groupTarget rather than Need::group because the group may
// not exist yet: a write creates it first, while a read of a missing group only marks the request
// and selects nothing.
Hook InputModuleOfGroup(WebCall& c) {
  const uint8_t group = c.target.group;
  const uint8_t measurement = c.target.jar;
  const bool acts = c.req.operation != 0;
  if (c.rows.group == kWebNoRow && acts) c.rows.group = CreateQuorvelGroup(group, c.req.parameter, c.req.parameter2);
  if (acts)
    ConsolePrintf("SetData() Obj 302, value %d, tempMeas %d, GrpRow %d, tempRow %d\n\r", static_cast<int>(c.req.value),
                  measurement, c.rows.group, c.rows.temp);
  if (c.rows.group == kWebNoRow) {
    WebMark(c);
    return Hook::nothing;
  }
  if (measurement != 0) {
    // Writing module number 0 to a measurement deletes it. The operation is tested as well,
    // because a read may also carry value 0 and must not delete anything.
    if (c.req.value == 0 && acts) {
      DeleteTemp(group, measurement);
      // The row must be forgotten after the deletion, so that later steps do not use a record that
      // no longer belongs to the measurement.
      c.rows.temp = kWebNoRow;
      WebMark(c);
      return Hook::nothing;
    }
    // Unlike InputOfGroup, this hook does not create a missing measurement, so there is no field
    // to select.
    if (c.rows.temp == kWebNoRow) return Hook::nothing;
    c.sel.field[0] = &ptrVtlQuorvelTemperatureObjects[c.rows.temp].ucVtlQuorvelTemperatureRimNumber;
  } else {
    c.sel.field[0] = &ptrVtlQuorvelGroupObjects[c.rows.group].ucVtlQuorvelGroupAmbientRimNumber;
  }
  // The field address alone is not enough: the kind tells the core to treat it as a single byte.
  // Both branches select byte fields, so it is set once here.
  c.sel.kind = SettingKind::byteField;
  return Hook::write;
}

// Companion of InputModuleOfGroup for the input number on the module. Need::group guarantees the
// group row, so only the measurement may have to be created, and only a write does that.
Hook InputOfGroup(WebCall& c) {
  const uint8_t measurement = c.target.jar;
  if (measurement != 0) {
    if (c.req.operation != 0) {
      const uint16_t row = CreateTemp(c.target.group, measurement, c.req.parameter, c.req.parameter2);
      // If CreateTemp yields no row, a row already found for the target stays in use; only when
      // there is neither does the hook select nothing.
      if (row != kWebNoRow) c.rows.temp = row;
    }
    if (c.rows.temp == kWebNoRow) return Hook::nothing;
    c.sel.field[0] = &ptrVtlQuorvelTemperatureObjects[c.rows.temp].ucVtlQuorvelTemperatureRimInput;
  } else {
    c.sel.field[0] = &ptrVtlQuorvelGroupObjects[c.rows.group].ucVtlQuorvelGroupAmbientRimInput;
  }
  c.sel.kind = SettingKind::byteField;
  return Hook::write;
}

Hook FloatBaseline(WebCall& c) {
  // The time stamp belongs to the baseline current, so it is renewed on each write of object 317
  // and left alone on a read.
  if (c.req.operation != 0)
    EncodeDateAndTime(ptrVtlQuorvelGroupObjects[c.rows.group].cVtlQuorvelGroupFloatBaselineTime, nullptr);
  return Hook::write;
}

Hook Annunciator(WebCall& c) {
  // Only value 1 touches the modem power. Any other value leaves it as it is, so this hook never
  // switches the modem off.
  if (c.req.value == 1) ptrCommonVolatileMemory->modemPowerControl = kModemPowerOn;
  RaiseUpdateCounter(ptrVtlQuorvelSystemObjects->usVtlQuorvelUpdateRequired);
  return Hook::write;
}

Hook SystemControl(WebCall&) {
  RaiseUpdateCounter(ptrVtlQuorvelSystemObjects->usVtlQuorvelUpdateRequired);
  return Hook::write;
}

// ------------------------------------------------------------------- banks

Hook BankLoad(WebCall& c) {
  // Banks are numbered from 1 in the request and from 0 in the arrays: parameter 1 selects row 0
  // and kMaxBanks the last permitted row. Without this test, parameter 0 would become row 65535
  // after the subtraction and the cast.
  if (c.req.parameter < 1 || c.req.parameter > kMaxBanks) return Hook::nothing;
  c.rows.bank = static_cast<uint16_t>(c.req.parameter - 1);
  c.sel.kind = SettingKind::shortField;
  c.sel.field[0] = &ptrVtlBatBankObjects[c.rows.bank].usVtlBatBankEstimatedLoad;
  if (c.req.operation != 0)
    LogDebugf("Web User,Set bank %d estimated load to %d Amps", c.req.parameter, static_cast<int>(c.req.value));
  return Hook::write;
}

Hook BankRunTime(WebCall& c) {
  if (c.req.parameter < 1 || c.req.parameter > kMaxBanks) return Hook::nothing;
  c.rows.bank = static_cast<uint16_t>(c.req.parameter - 1);
  // Selects an alarm property instead of a plain field, so sel.kind is not set as it is in
  // BankLoad. The bank limits and the numbering are the same.
  c.sel.analog = &ptrVtlBatBankRemainingRuntimeAP[c.rows.bank];
  return Hook::write;
}

// Shorthands for the table below. Each expands to a lambda without captures that computes the
// address when it is called, so the table can be built before the record pointers are set, and one
// row serves whichever record the request resolves to. They are undefined after the table to keep
// such short names from leaking further.
#define IN(f) WEB_AT(ptrVtlRaInputTableObjects, input, f)
#define UNIT(f) WEB_AT(ptrVtlRaUnitTableObjects, unit, f)
#define FCS(f) WEB_AT(ptrVtlRaFcsTableObjects, fcs, f)
#define OUT(f) WEB_AT(ptrVtlRaOutputTableObjects, output, f)
#define UGM(f) WEB_AT(ptrVtlRaUgmTableObjects, ugm, f)
#define DEV(f) WEB_AT(ptrVtlRaDeviceTableObjects, device, f)
#define GRP(f) WEB_AT(ptrVtlQuorvelGroupObjects, group, f)
// The system record is single, so this locator ignores the call and needs no row; its objects are
// listed with Need::any.
#define SYS(f) [](WebCall&) -> void* { return &ptrVtlQuorvelSystemObjects->f; }

// Order and needs both matter, because the first row that matches the object number and whose
// needs are met wins. Numbers 90 and 91 occur twice: for a device target without an fcs row,
// object 90 passes over the Need::fcs entry and reaches the poll and error counters. A new entry
// that reuses a number must therefore differ in its need or operation, or stand before the broader
// one. WEB_TEXT supplies two arguments, the locator and the field's size, so text limits follow
// the record's declaration.
const WebObject kModuleObjects[] = {
    // Remote input modules.
    Text(50, Need::input, WEB_TEXT(ptrVtlRaInputTableObjects, input, cVtlRaInputText)),
    Field(51, Need::input, SettingKind::word, IN(usVtlRaInputMode)).Then(InputMode),
    Text(52, Need::input, WEB_TEXT(ptrVtlRaInputTableObjects, input, cVtlRaInputLowText)),
    Text(53, Need::input, WEB_TEXT(ptrVtlRaInputTableObjects, input, cVtlRaInputHighText)),
    Field(54, Need::input, SettingKind::word, IN(sVtlRaInputDigitalThreshold)),
    Text(55, Need::input, WEB_TEXT(ptrVtlRaInputTableObjects, input, cVtlRaInputAnalogUnits)),
    Field(56, Need::input, SettingKind::word, IN(sVtlRaInputAnalogSlopeNumerator), IN(sVtlRaInputAnalogSlopeDenominator)),
    Field(57, Need::input, SettingKind::word, IN(sVtlRaInputAnalogOffsetNumerator),
          IN(sVtlRaInputAnalogOffsetDenominator)),
    Discrete(58, Need::input, WEB_ROW(ptrVtlRaInputDigitalStateDP, input)),
    Analog(59, Need::input, WEB_ROW(ptrVtlRaInputAnalogValueAP, input)),
    Field(60, Need::input, SettingKind::word, IN(sVtlRaInputAnalogDecimalPlaces)),
    // Every module.
    Analog(70, Need::unit, WEB_ROW(ptrVtlRaUnitTemperatureAP, unit)),
    Analog(71, Need::unit, WEB_ROW(ptrVtlRaUnitHumidityAP, unit)),
    Analog(72, Need::unit, WEB_ROW(ptrVtlRaUnitAcVoltageAP, unit)),
    Field(73, Need::unit, SettingKind::word, UNIT(usVtlRaUnitControl)),
    Field(77, Need::unit, SettingKind::longField, UNIT(uiVtlRaUnitPolls), UNIT(uiVtlRaUnitErrors)).Then(UnitCounters),
    Field(78, Need::unit, SettingKind::word, UNIT(usVtlRaUnitDeleteRequired)),
    Field(79, Need::any, SettingKind::longField, WEB_CVM(totalRemPolls), WEB_CVM(totalRemErrors))
        .Then(RemCounters)
        .Only(26),
    // Float current sensors.
    Field(75, Need::fcs, SettingKind::byteField, FCS(ucVtlRaFcsFloatCurrentPolarity)).Then(FcsPolarity),
    Field(76, Need::fcs, SettingKind::byteField, FCS(ucVtlRaFcsDischargeCurrentPolarity)),
    Field(90, Need::fcs, SettingKind::byteField, FCS(ucVtlRaFcsRippleMeasurementControl)),
    Discrete(91, Need::fcs, WEB_ROW(ptrVtlRaFcsFloatSensorStatusDP, fcs)).Copies(Copy::fcsArray).Then(FloatSensorStatus),
    // Relay output modules.
    Field(80, Need::output, SettingKind::word, OUT(usVtlRaOutputRequestedState)).Then(OutputFirst),
    Text(81, Need::output, WEB_TEXT(ptrVtlRaOutputTableObjects, output, cVtlRaOutputText)),
    Text(82, Need::output, WEB_TEXT(ptrVtlRaOutputTableObjects, output, cVtlRaOutputState1Text)),
    Text(83, Need::output, WEB_TEXT(ptrVtlRaOutputTableObjects, output, cVtlRaOutputState2Text)),
    Field(84, Need::output, SettingKind::longField, OUT(uiVtlRaOutputMode)),
    // Battery packs behind Modbus interfaces.
    Discrete(89, Need::device, WEB_ROW(ptrVtlRaMbiDeviceComStatusDP, device)),
    Field(90, Need::device, SettingKind::longField, DEV(uiVtlRaMbiDevicePolls), DEV(uiVtlRaMbiDeviceErrors)),
    Text(91, Need::device, WEB_TEXT(ptrVtlRaDeviceTableObjects, device, cVtlRaDeviceName)),
    Action(92, Need::device, DeleteDevice),
    // Ground monitors.
    Analog(95, Need::ugm, WEB_ROW(ptrVtlRaUgmCommonModeVoltageAP, ugm))
        .AndField(SettingKind::word, UGM(sVtlRaUgmCommonModeVoltage)),
    Analog(96, Need::ugm, WEB_ROW(ptrVtlRaUgmDifferentialVoltageAP, ugm))
        .AndField(SettingKind::word, UGM(sVtlRaUgmDifferentialVoltage)),
    Analog(97, Need::ugm, WEB_ROW(ptrVtlRaUgmReferenceErrorAP, ugm))
        .AndField(SettingKind::word, UGM(sVtlRaUgmReferenceError)),
    Discrete(98, Need::ugm, WEB_ROW(ptrVtlRaUgmTroubleAlarmDP, ugm)).AndField(SettingKind::word, UGM(usVtlRaUgmTroubleAlarm)),
    // Temperature groups and their measurements.
    Field(300, Need::group, SettingKind::byteField, GRP(ucVtlQuorvelGroupEnable)),
    Action(301, Need::groupTarget, CreateGroupOrMeasurement),
    Action(302, Need::groupTarget, InputModuleOfGroup),
    Action(303, Need::group, InputOfGroup),
    Field(304, Need::group, SettingKind::shortField, GRP(sVtlQuorvelGroupCriticalEventTemperature)),
    Field(305, Need::group, SettingKind::shortField, GRP(sVtlQuorvelGroupCriticalEventCurrent)),
    Field(306, Need::group, SettingKind::integer, GRP(uiVtlQuorvelGroupThermalRunawayTime)),
    Field(307, Need::group, SettingKind::shortField, GRP(sVtlQuorvelGroupThermalRunawayTemperature)),
    Field(308, Need::group, SettingKind::shortField, GRP(sVtlQuorvelGroupThermalRunawayCurrent)),
    Field(309, Need::group, SettingKind::integer, GRP(uiVtlQuorvelGroupBatteryAgingTime)),
    Field(310, Need::group, SettingKind::shortField, GRP(sVtlQuorvelGroupBatteryAgingTemperature)),
    Field(311, Need::group, SettingKind::shortField, GRP(sVtlQuorvelGroupBatteryAgingCurrent)),
    Discrete(312, Need::group, WEB_ROW(ptrVtlQuorvelGroupCriticalEventStatusDP, group)),
    Discrete(313, Need::group, WEB_ROW(ptrVtlQuorvelGroupThermalRunawayStatusDP, group)),
    Discrete(314, Need::group, WEB_ROW(ptrVtlQuorvelGroupBatteryAgingStatusDP, group)),
    Analog(315, Need::group, WEB_ROW(ptrVtlQuorvelGroupAmbientTemperatureAP, group)),
    Discrete(316, Need::group, WEB_ROW(ptrVtlQuorvelGroupAmbientSensorStatusDP, group)),
    Field(317, Need::group, SettingKind::shortField, GRP(sVtlQuorvelGroupFloatBaselineCurrent)).Then(FloatBaseline),
    Field(319, Need::group, SettingKind::byteField, GRP(ucVtlQuorvelGroupEnableBatterySensorDelta)),
    Text(320, Need::temp, WEB_TEXT(ptrVtlQuorvelTemperatureObjects, temp, cVtlQuorvelTemperatureName)),
    Analog(321, Need::temp, WEB_ROW(ptrVtlQuorvelTemperatureAP, temp)),
    Analog(322, Need::temp, WEB_ROW(ptrVtlQuorvelTemperatureDeltaAP, temp))
        .AndField(SettingKind::shortField, WEB_AT(ptrVtlQuorvelTemperatureObjects, temp, sVtlQuorvelTemperatureDelta)),
    Discrete(323, Need::temp, WEB_ROW(ptrVtlQuorvelTemperatureSensorStatusDP, temp)),
    Field(324, Need::group, SettingKind::byteField, GRP(ucVtlQuorvelGroupBreakerRomNumber),
          GRP(ucVtlQuorvelGroupBreakerRomOutput)),
    Field(326, Need::any, SettingKind::byteField, SYS(ucVtlQuorvelAlarmAnnunciator)).Then(Annunciator),
    Discrete(330, Need::any, WEB_ONE(ptrVtlQuorvelSystemStatusDP)),
    Field(331, Need::any, SettingKind::shortField, SYS(usVtlQuorvelSystemControl)).Then(SystemControl),
    Field(333, Need::group, SettingKind::byteField, GRP(ucVtlQuorvelGroupLogNowControl)),
    Field(334, Need::group, SettingKind::byteField, GRP(ucVtlQuorvelGroupPeriodicLoggingControl)),
    // Banks, by the bank number in `parameter`.
    Action(430, Need::any, BankLoad),
    Action(432, Need::any, BankRunTime),
};

#undef IN
#undef UNIT
#undef FCS
#undef OUT
#undef UGM
#undef DEV
#undef GRP
#undef SYS

}  // namespace

// Hands the core this part of the table and its length. count must not be null; the array has
// static storage, so the pointer stays valid and is not to be freed.
const WebObject* ModuleObjects(size_t* count) {
  *count = std::size(kModuleObjects);
  return kModuleObjects;
}
