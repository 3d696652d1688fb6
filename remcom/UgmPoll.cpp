// The ground monitor poller: the string's terminals against ground, the
// derived common-mode and differential voltages and the trouble hint.
#include <cstdlib>

#include "BoardClock.h"
#include "CommonMemory.h"
#include "EntityTable.h"
#include "RBusLink.h"
#include "RemCom.h"
#include "RemoteModules.h"
#include "ScaleReading.h"
#include "SharedMemory.h"
#include "SharedSegments.h"

namespace {

// Reads one ground monitor per call, scales its three voltages and judges whether the battery
// string is grounded or off its expected voltage. UgmPoll matches monitor n with string n, takes
// the expected voltage from that string or from a virtual one, and passes it to UgmHint.
// Common-mode and differential voltages are derived only when the hint is 0. Severities are
// gathered on every completed poll, from stored values if the exchange failed.
constexpr int kAcByte = 17;
constexpr uint32_t kErrorPauseMs = 10;
constexpr int16_t kGroundedBand = 18;  // 1.8 V either side of ground
constexpr int16_t kCommonModeOffset = 16;
constexpr int16_t kDifferentialOffset = 33;

}  // namespace

// The order of the tests decides the answer, since the first match wins: a terminal on the wrong
// side of ground comes before one close to ground, and the string voltage is compared only when
// both terminals look right.
uint16_t UgmHint(int16_t negative, int16_t positive, bool stringKnown, int32_t expected, int32_t tolerance) {
  if (negative > 0) return 1;
  if (positive < 0) return 2;
  // Positive values have already returned, so this catches -18 to 0: -10 gives 1, while -19 goes
  // on.
  if (negative >= -kGroundedBand && negative <= kGroundedBand) return 1;
  if (positive >= -kGroundedBand && positive <= kGroundedBand) return 2;
  if (negative >= positive) return 2;
  const int32_t measured = positive - negative;
  // With terminals at -270 and 270 the measured voltage is 540; against 480 with a tolerance of 48
  // the difference of 60 gives 11. At 520 the difference is 40 and the hint stays 0.
  if (stringKnown && std::abs(measured - expected) > tolerance) return 11;
  return 0;
}

void UgmPoll(int n) {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  if (c->exitAllLoops != 0 || n < 1 || n > kUgmRule.count) return;
  const auto entity = static_cast<uint16_t>(kUgmRule.entityBase + n);
  const ModuleRows rows = FindModuleRows(entity);
  VtlRaUnitTableDefinations* unit = UnitRecord(rows.unit);
  if (unit != nullptr && !ModuleDue(kUgmRule, unit)) return;
  if (rows.entity == kNoRow) {
    if (ProbeModule(kUgmRule, n) != nullptr) CreateUGM(entity, "UGM");
    return;
  }
  const uint16_t key[3] = {entity, 0, 0};
  const uint16_t ugmRow = ptrVtlRaUgmIndex != nullptr ? EntityFind(ptrVtlRaUgmIndex, key) : kNoRow;
  // A monitor needs its own row besides the unit row; without both there is nowhere to store a
  // reply, so the module isn't polled.
  if (unit == nullptr || ugmRow >= kMaxUgm || ptrVtlRaUgmTableObjects == nullptr) return;
  VtlRaUgmTableDefinations& ugm = ptrVtlRaUgmTableObjects[ugmRow];
  uint16_t port;
  uint8_t address;
  ModulePlace(kUgmRule, n, &port, &address);
  const Message* reply = PollModule(kUgmRule, port, address, 0, 0, 1);
  CountPoll(kUgmRule, unit);
  uint8_t summary = 0;
  if (reply->error != 0) {
    SetRBusLed(port, kRbusLedError);
    CountFailure(kUgmRule, unit, EntityStatus(rows.entity));
    BoardSleepMs(kErrorPauseMs);
  } else {
    EnableUGM(entity);
    CountSuccess(rows.entity, reply);
    // The composite status is nominal only if the unit and all four monitor properties are.
    const bool nominal = UnitNominal(rows.unit) && RemPropertyNominal(RemProperty::ugmDifferential, ugmRow) &&
                         RemPropertyNominal(RemProperty::ugmCommonMode, ugmRow) &&
                         RemPropertyNominal(RemProperty::ugmReferenceError, ugmRow) &&
                         RemPropertyNominal(RemProperty::ugmTrouble, ugmRow);
    if (VtlEntityStatusTableDefinations* status = EntityStatus(rows.entity))
      status->vtlEntityCompositeStatus = nominal ? 1 : 2;
    StoreUnitEnvironment(unit, reply->rxBuffer, kAcByte);
    // Handled before the string comparison below, so a cleared virtual string no longer sets the
    // expected voltage in this same poll. Resetting the request makes it act once.
    if (ugm.cClearVirtualStringData == 1) {
      ugm.sVtlRaUgmVirtualStringVoltage = 0;
      ugm.cVtlRaUgmVirtualString = 0;
      ugm.cClearVirtualStringData = 0;
    }
    ScaleReading(ReplyWord(reply->rxBuffer, 11), 2904, 1000, -1469, 0, 1, &ugm.sVtlRaUgmV3Voltage);
    ScaleReading(ReplyWord(reply->rxBuffer, 13), 2904, 1000, -1469, 0, 1, &ugm.sVtlRaUgmNegativeBatteryVoltage);
    ScaleReading(ReplyWord(reply->rxBuffer, 15), 2904, 1000, -1469, 0, 1, &ugm.sVtlRaUgmPositiveBatteryVoltage);
    const int16_t negative = ugm.sVtlRaUgmNegativeBatteryVoltage, positive = ugm.sVtlRaUgmPositiveBatteryVoltage;
    // The V3 reading itself serves as the reference error, without further calculation.
    ugm.sVtlRaUgmReferenceError = ugm.sVtlRaUgmV3Voltage;
    const uint16_t stringKey[3] = {static_cast<uint16_t>(n), 0, 0};
    const uint16_t stringRow = ptrVtlBatStringIndex != nullptr ? EntityFind(ptrVtlBatStringIndex, stringKey) : kNoRow;
    const bool stringKnown = stringRow < kMaxStrings && ptrVtlBatStringObjects != nullptr;
    int32_t expected = 0, tolerance = 0;
    if (stringKnown) {
      const int32_t own = ptrVtlBatStringObjects[stringRow].usVtlBatStringVoltage;
      // A tenth of the string's own voltage, even when a virtual string supplies the expected
      // value: 480 allows 48 either way.
      tolerance = own / 10;
      expected = ugm.cVtlRaUgmVirtualString != 0 ? ugm.sVtlRaUgmVirtualStringVoltage : own;
    }
    const uint16_t hint = UgmHint(negative, positive, stringKnown, expected, tolerance);
    // With a hint present, both derived voltages keep the values of the last poll without trouble.
    if (hint == 0) {
      ugm.sVtlRaUgmCommonModeVoltage =
          static_cast<int16_t>((std::abs(positive) - std::abs(negative)) / 2 - kCommonModeOffset);
      ugm.sVtlRaUgmDifferentialVoltage = static_cast<int16_t>(positive + negative - kDifferentialOffset);
    }
    // The alarm state is 2 for any hint and 1 for none; the hint itself is stored beside it. A
    // failed poll leaves both as they were.
    ugm.usVtlRaUgmTroubleAlarm = hint != 0 ? 2 : 1;
    ugm.usVtlRaUgmTroubleHints = hint;
  }
  // Each call takes the summary so far and returns it with its own property added, so the order of
  // the four doesn't matter but the chain must not be broken.
  for (RemProperty p : {RemProperty::ugmDifferential, RemProperty::ugmCommonMode, RemProperty::ugmReferenceError,
                        RemProperty::ugmTrouble})
    summary = RemPropertySeverity(p, ugmRow, summary);
  unit->ucVtlRaSummaryAlarmStatus = UnitSeverity(rows, summary);
}
