// The answers for strings, virtual strings and their jars: the record copy,
// the alarm states of its properties and what the same page shows beside it
// (the bank, the float current sensor module, the ground monitor).
#include <cstring>

#include "AnswerParts.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"
#include "WebObjects.h"

using answer::Put16;
using answer::Put32;
using answer::Put8;
using answer::PutRecord;
using answer::State;

namespace {

// Fills bytes from 448 to 463 for both kinds of string answer. It needs no string row, so the page
// gets these values even when the string is unknown.
void PutCommonStatus(uint8_t* a) {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  Put8(a, 448, cvm->presentJar);
  Put8(a, 449, cvm->presentPort);
  Put8(a, 450, ptrVtlBatAgentObjects->ucVtlBatVirtualStringArrow);
  Put16(a, 451, static_cast<uint32_t>(cvm->eFlashDriveStatus));
  Put8(a, 455, cvm->discovering);
  Put16(a, 456, cvm->usVoltarisInitComplete);
  Put16(a, 458, cvm->uiTotalBatterySensors);
  Put32(a, 460, get_sec());
}

// Banks are numbered 1 to 16 and kept in table order, without a search.
void PutBank(uint8_t* a, size_t base, uint8_t bank) {
  // A bank of 0 or beyond the table leaves the 14 bytes from base untouched. Bank 1 is row 0.
  if (bank < 1 || bank > kMaxBanks) return;
  const VtlBatBankDefinations& b = ptrVtlBatBankObjects[bank - 1];
  Put16(a, base + 0, b.usVtlBatBankEstimatedLoad);
  Put16(a, base + 2, b.sVtlBatBankMeasuredDischargeCurrent);
  Put8(a, base + 4, b.usVtlBatBankDischargeStatus);
  Put16(a, base + 5, b.usVtlBatBankTotalAmpHours);
  Put16(a, base + 7, b.usVtlBatBankTotalAdjustedAmpHours);
  Put16(a, base + 9, b.usVtlBatBankAdjustedEstimatedRuntime);
  Put16(a, base + 11, b.usVtlBatBankRemainingRuntime);
  Put8(a, base + 13, State(ptrVtlBatBankRemainingRuntimeAP[bank - 1]));
}

// The float current sensor module `e`: its link, bus voltage and sensor.
void PutCurrentSensor(uint8_t* a, uint16_t e) {
  // Three tables are searched with the same identifier, each on its own: a module missing from one
  // still gets the bytes of the others.
  const uint16_t entity = EntityRowOf(e);
  if (entity != kNoRow) {
    Put8(a, 464, ptrVtlEntityStatusTableObjects[entity].vtlEntityComStatus);
    Put8(a, 465, State(ptrVtlEntityComStatusDP[entity]));
  }
  const uint16_t unit = WebEntityRow(ptrVtlRaUnitIndex, e);
  if (unit != kNoRow) Put16(a, 470, ptrVtlRaUnitTableObjects[unit].usVtlRaUnitBusVoltage);
  const uint16_t fcs = WebIndexRow(ptrVtlRaFcsIndex, e);
  if (fcs != kNoRow) {
    Put8(a, 480, ptrVtlRaFcsTableObjects[fcs].ucVtlRaFcsRippleMeasurementControl);
    Put8(a, 481, ptrVtlRaFcsTableObjects[fcs].usVtlRaFcsFloatSensorStatus);
    Put8(a, 482, State(ptrVtlRaFcsFloatSensorStatusDP[fcs]));
  }
}

// The jar answer of a row of the jar table (a virtual jar's row is its
// physical jar's).
void PutJar(uint8_t* a, uint16_t row) {
  // Without a row only the upload block and the polling position go out. The block covers 400 to
  // 467 and is put after the record, so it would replace a record reaching that far; the alarm
  // states lie beyond it, from 480.
  if (row != kNoRow) {
    PutRecord(a, 50, &ptrVtlBatBatteryObjects[row], sizeof(VtlBatJarDefinations));
    Put8(a, 480, State(ptrVtlBatBatteryVoltageAP[row]));
    Put8(a, 481, State(ptrVtlBatBatteryTemperatureAP[row]));
    Put8(a, 482, State(ptrVtlBatBatteryCellCondChangeAP[row]));
    Put8(a, 483, State(ptrVtlBatBatteryElectrolyteLevelDP[row]));
  }
  GetUploadData(400, a);
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  Put8(a, 490, cvm->presentJar);
  Put8(a, 491, cvm->presentPort);
  Put8(a, 492, cvm->discovering);
}

}  // namespace

// The record goes first and the single bytes after it, since a long record could otherwise cover
// them. The part behind the row check runs for an unknown string too.
void GetStringData(uint8_t* a, uint16_t* key) {
  const uint16_t s = key[0];
  const uint16_t row = WebIndexRow(ptrVtlBatStringIndex, s);
  if (row != kNoRow) {
    const VtlBatStringDefinations& str = ptrVtlBatStringObjects[row];
    PutRecord(a, 50, &str, sizeof str);
    PutBank(a, 421, str.ucVtlBatStringBatteryBank);
    Put8(a, 436, State(ptrVtlBatStringAggregateAdmitStatusDP[row]));
    Put8(a, 437, State(ptrVtlBatStringSensorComStatusDP[row]));
    Put8(a, 438, State(ptrVtlBatStringRippleCurrentAP[row]));
    Put8(a, 439, State(ptrVtlBatStringDischargeCurrentAP[row]));
    Put8(a, 440, State(ptrVtlBatStringDischargeStatusDP[row]));
    Put8(a, 441, State(ptrVtlBatStringJarVoltageDeltaAP[row]));
    Put8(a, 443, State(ptrVtlVRThumbDriveStatusDP[0]));
    Put8(a, 444, State(ptrVtlBatStringVoltageAP[row]));
    Put8(a, 445, State(ptrVtlBatStringCurrentAP[row]));
    Put16(a, 446, str.ucVtlBatStringPolarityControl);
  }
  PutCommonStatus(a);
  // String 2 has its current sensor at entity 132 and its ground monitor at entity 142.
  const auto sensor = static_cast<uint16_t>(s + 130);
  PutCurrentSensor(a, sensor);
  const uint16_t monitor = EntityRowOf(static_cast<uint16_t>(sensor + 10));
  if (monitor != kNoRow) Put16(a, 490, State(ptrVtlEntityCompositeStatusDP[monitor]));
}

// Returns the string's entity identifier, or 0 when the jar index is locked or no row fits; the
// common status is in the answer by then in both cases. Look-ups by number write that number back
// to key[0], so the caller's key may be changed.
uint16_t GetVirtualStringData(uint8_t* a, uint16_t* key, uint16_t entity) {
  PutCommonStatus(a);
  // While jars are being added to virtual strings their records are half made.
  if (ptrVtlBatVirtualBatteryIndex->eIndexLock == IndexLock::locked) return 0;
  IndexColumn* index = ptrVtlBatVirtualStringIndex;
  // Kept apart because key[0] may be overwritten below.
  const uint16_t target = key[0];
  const uint8_t mode = ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings;
  uint16_t row = kNoRow;
  // Mode 3 with an entity searches for that identifier, such as 101. Mode 2 numbers strings from
  // 1, so target 65 searches for 1. Otherwise, and in mode 3 without an entity, target 65 means
  // logical position 0.
  if (mode == 3 && entity != 0) {
    key[0] = entity;
    row = WebIndexRow(index, key[0]);
  } else if (mode == 2) {
    key[0] = static_cast<uint16_t>(target - 64);
    row = WebIndexRow(index, key[0]);
  } else if (target >= 65) {
    row = FindIndexLogicalRow(index, static_cast<uint16_t>(target - 65));
  }
  // The row indexes every string table below, so it must lie within the table's size as well as be
  // found.
  if (row == kNoRow || row >= kMaxVirtualStrings) return 0;
  const VtlBatVirtualStringDefinations& vs = ptrVtlBatVirtualStringObjects[row];
  // Positions count from 0 inside and from 1 on the page. Byte 48 lies ahead of the record.
  Put8(a, 48, IndexRowAt(index, row)->usLogicalPosition + 1u);
  // The common status is already in place from byte 448, so a record longer than 398 bytes would
  // overwrite it.
  PutRecord(a, 50, &vs, sizeof vs);
  Put16(a, 435, index->usHighestActiveRow);
  Put8(a, 437, State(ptrVtlBatVirtualStringSensorComStatusDP[row]));
  Put8(a, 438, State(ptrVtlBatVirtualStringRippleCurrentAP[row]));
  Put8(a, 439, State(ptrVtlBatVirtualStringDischargeCurrentAP[row]));
  Put8(a, 440, State(ptrVtlBatVirtualStringDischargeStatusDP[row]));
  Put8(a, 441, State(ptrVtlBatVirtualStringJarVoltageDeltaAP[row]));
  Put8(a, 443, State(ptrVtlBatVirtualStringAggregateAdmitStatusDP[row]));
  Put8(a, 444, State(ptrVtlBatVirtualStringVoltageAP[row]));
  Put8(a, 445, State(ptrVtlBatVirtualStringCurrentAP[row]));
  Put8(a, 446, State(ptrVtlBatVirtualStringBatteryPackAlarmStatusDP[row]));
  // The sensor comes from the record and not from the string's own number: sensor 2 gives entity
  // 132.
  PutCurrentSensor(a, static_cast<uint16_t>(vs.ucVtlBatVirtualStringCurrentSensor + 130));
  // The current sensor's bytes end at 482, so the bank's 14 bytes take 483 to 496.
  PutBank(a, 483, vs.ucVtlBatVirtualStringBatteryBank);
  return vs.usVtlBatVirtualStringEntityID;
}

void GetJarData(uint8_t* a, const uint16_t* key) { PutJar(a, WebIndexRow(ptrVtlBatBatteryIndex, key[0], key[1])); }

void GetVirtualJarData(uint8_t* a, const uint16_t* key) {
  PutJar(a, WebIndexRow(ptrVtlBatVirtualBatteryIndex, key[0], key[1]));
}
