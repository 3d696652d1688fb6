// The float current sensor poller: the running average of the float
// current, discharges flagged by the sensor or seen in the average, and the
// hourly ripple measurement with its two-poll handshake.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "BoardClock.h"
#include "CommonMemory.h"
#include "Discharge.h"
#include "EntityTable.h"
#include "RBusLink.h"
#include "RemCom.h"
#include "RemoteModules.h"
#include "ScaleReading.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"

namespace {

constexpr uint8_t kMeasureRipple = 16;
constexpr uint8_t kOneShot1 = 32, kOneShot2 = 48;
constexpr uint32_t kRippleEveryMs = 3600000;
constexpr uint32_t kRippleDueAgainMs = 3599940;  // a minute short of the hour: due at the next answer
constexpr uint8_t kFlagGood = 0x01, kFlagDischarge = 0x04, kFlagNoFloat = 0x08;
constexpr int16_t kDischargeAverage = -3000;
constexpr uint8_t kNewerSignRule = 16;  // firmware above this reads the sign as I1 - I2
constexpr uint32_t kErrorPauseMs = 10;

uint16_t FindRow(IndexColumn* index, uint16_t key) {
  const uint16_t k[3] = {key, 0, 0};
  return index != nullptr ? EntityFind(index, k) : kNoRow;
}

// Count and total must be cleared together; the next sample then becomes the whole average.
void ClearAverage(VtlRaFcsTableDefinations& fcs) {
  fcs.uiVtlRaFcsSampleCount = 0;
  fcs.iVtlRaFcsSampleTotal = 0;
  fcs.sVtlRaFcsAverage = 0;
}

// Marker 2 means discharging and 1 not; the sensor's and the string's records are kept equal.
void SetDischarge(VtlRaFcsTableDefinations& fcs, VtlBatStringDefinations& s, uint8_t marker) {
  fcs.ucVtlFcsCurrentSensorDischarge = marker;
  s.ucVtlBatStringCurrentSensorDischarge = marker;
}

void SetFloatCurrent(VtlRaFcsTableDefinations& fcs, VtlBatStringDefinations& s, int16_t milliamps) {
  fcs.sVtlRaFcsFloatCurrent = milliamps;
  s.sVtlBatStringFloatCurrent = milliamps;
}

// A reading of the good sensor (flag 0x01 set).
void StoreReading(VtlRaFcsTableDefinations& fcs, VtlBatStringDefinations& s, const uint8_t* reply, uint8_t flags) {
  // The first two flagged polls only count and leave the old readings standing. Flagged samples
  // never enter the average.
  if (flags & kFlagDischarge) {
    // Declared on the third poll in a row with the flag.
    if (fcs.usVtlRaFcsDischargeStatusCount < 2) {
      ++fcs.usVtlRaFcsDischargeStatusCount;
    } else {
      SetDischarge(fcs, s, 2);
      SetFloatCurrent(fcs, s, 0);
    }
    return;
  }
  if (flags & kFlagNoFloat) {
    SetFloatCurrent(fcs, s, kNoReading);
    SetDischarge(fcs, s, 1);
    return;
  }
  fcs.usVtlRaFcsDischargeStatusCount = 0;
  const uint16_t i1 = ReplyWord(reply, 7), i2 = ReplyWord(reply, 9);
  // A polarity of 1 forces the newer rule whatever the firmware. For i1 = 100 and i2 = 300 the
  // newer rule gives negative, the older one positive.
  const bool newerRule = fcs.ucVtlRaFcsFloatCurrentPolarity == 1 || reply[4] > kNewerSignRule;
  const uint8_t negative = newerRule ? i1 < i2 : i1 >= i2;
  int16_t sample = 0;
  ScaleReading(static_cast<uint16_t>(std::abs(i1 - i2)), 1000, 5686, 0, negative, 0, &sample);
  // Once the window is full, the current average stands in for the sample that leaves, so no
  // history is stored. With 10 samples totalling 1000, a new 200 makes the total 1100 and the
  // average 110.
  if (fcs.uiVtlRaFcsSampleCount < fcs.usVtlRaFcsSamples) {
    fcs.iVtlRaFcsSampleTotal += sample;
    ++fcs.uiVtlRaFcsSampleCount;
  } else {
    fcs.iVtlRaFcsSampleTotal += sample - fcs.sVtlRaFcsAverage;
  }
  // The count stays 0 when the window is configured as 0. The signed cast matters: an unsigned
  // divisor would turn a negative total into a huge positive one.
  if (fcs.uiVtlRaFcsSampleCount != 0)
    fcs.sVtlRaFcsAverage = static_cast<int16_t>(fcs.iVtlRaFcsSampleTotal / static_cast<int32_t>(fcs.uiVtlRaFcsSampleCount));
  SetFloatCurrent(fcs, s, fcs.sVtlRaFcsAverage);
  // Exactly -3000 is not yet a discharge. On a discharge the ripple values keep their last
  // reading.
  if (fcs.sVtlRaFcsAverage < kDischargeAverage) {
    SetDischarge(fcs, s, 2);
    return;
  }
  SetDischarge(fcs, s, 1);
  ScaleReading(ReplyWord(reply, 13), 1000, 1105, 0, 0, 0, &fcs.usVtlRaFcsRippleCurrent);
  ScaleReading(ReplyWord(reply, 13), 1000, 1105, 0, 0, 0, &s.usVtlBatStringRippleCurrent);
  ScaleReading(ReplyWord(reply, 13), 10000, 1105, 0, 0, 0, &s.usVtlBatStringRippleCurrentHiRes);
}

}  // namespace

// One turn for sensor n, counted from 1: an unknown module is probed and created, a known one
// polled and its answer stored. The ripple control and ucVtlRaFcsCtlClr carry a measurement from
// one call to the next.
void FcsPoll(int n) {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  if (c->exitAllLoops != 0 || n < 1 || n > kFcsRule.count) return;
  const auto entity = static_cast<uint16_t>(kFcsRule.entityBase + n);
  const ModuleRows rows = FindModuleRows(entity);
  VtlRaUnitTableDefinations* unit = UnitRecord(rows.unit);
  if (unit != nullptr && !ModuleDue(kFcsRule, unit)) return;
  if (rows.entity == kNoRow || unit == nullptr) {
    if (ProbeModule(kFcsRule, n) != nullptr) {
      char description[] = "Float Current Sensor, String x";
      // Overwrites the x, the last character before the NUL; one digit is written, so n must not
      // exceed 9.
      description[sizeof description - 2] = static_cast<char>('0' + n);
      CreateFCS(entity, description);
    }
    return;
  }
  const uint16_t fcsRow = FindRow(ptrVtlRaFcsIndex, entity);
  if (fcsRow >= kMaxFcs || ptrVtlRaFcsTableObjects == nullptr) return;
  VtlRaFcsTableDefinations& fcs = ptrVtlRaFcsTableObjects[fcsRow];
  const uint16_t stringRow = FindRow(ptrVtlBatStringIndex, static_cast<uint16_t>(n));
  VtlBatStringDefinations* s =
      stringRow < kMaxStrings && ptrVtlBatStringObjects != nullptr ? ptrVtlBatStringObjects + stringRow : nullptr;
  // Without a string, a group of the same number that is not enabled ends the turn; with no group
  // row either, the sensor is still polled.
  if (s == nullptr) {
    const uint16_t groupRow = FindRow(ptrVtlQuorvelGroupIndex, static_cast<uint16_t>(n));
    if (groupRow < kMaxQuorvelGroups && ptrVtlQuorvelGroupObjects != nullptr &&
        ptrVtlQuorvelGroupObjects[groupRow].ucVtlQuorvelGroupEnable != 1)
      return;
  }
  VtlEntityStatusTableDefinations* status = EntityStatus(rows.entity);

  const uint32_t now = BoardMs();
  if (fcs.ucVtlRaFcsRippleMeasurementControl == kMeasureRipple) ClearAverage(fcs);
  // Unsigned subtraction survives the wrap of the millisecond clock: now 1000 and time 4294967000
  // give 1296.
  if (now - fcs.uiVtlRaFcsRippleTime > kRippleEveryMs && CheckForAnyDischarge() == 0 && status != nullptr &&
      status->vtlEntityComStatus == 1 && fcs.ucVtlRaFcsRippleMeasurementControl == 0)
    fcs.ucVtlRaFcsRippleMeasurementControl = kMeasureRipple;
  uint8_t command = 0;
  // The first poll of a measurement sends the command, and its answer copies it to
  // ucVtlRaFcsCtlClr. The second poll therefore sends 0, and its answer ends the measurement and
  // clears both fields.
  if (fcs.ucVtlRaFcsCtlClr == 0) {
    command = fcs.ucVtlRaFcsRippleMeasurementControl;
    if (command == kOneShot1 || command == kOneShot2) ClearAverage(fcs);
  }

  uint16_t port;
  uint8_t address;
  ModulePlace(kFcsRule, n, &port, &address);
  const uint8_t aux = fcs.ucVtlRaFcsFloatCurrentPolarity == 2 ? 1 : 0;
  const Message* reply = PollModule(kFcsRule, port, address, command, aux, 1);
  CountPoll(kFcsRule, unit);
  if (reply->error != 0) {
    // Taken before CountFailure, which can change the status, so that only the change to 2 is
    // acted on.
    const bool failing = status != nullptr && status->vtlEntityComStatus != 2;
    CountFailure(kFcsRule, unit, status);
    // Leaves 60 ms of the hour to run, so ripple is measured soon after the module answers again.
    if (failing && status->vtlEntityComStatus == 2) fcs.uiVtlRaFcsRippleTime = BoardMs() - kRippleDueAgainMs;
    // A failure on the second poll abandons the ripple measurement. A failure on the first keeps
    // the request, and the command is sent again.
    if (fcs.ucVtlRaFcsCtlClr == kMeasureRipple || fcs.ucVtlRaFcsRippleMeasurementControl == 0) {
      fcs.ucVtlRaFcsCtlClr = 0;
      fcs.ucVtlRaFcsRippleMeasurementControl = 0;
    }
    BoardSleepMs(kErrorPauseMs);
    return;
  }
  const uint8_t* rx = reply->rxBuffer;
  // The hour runs from the answered command, not from the result.
  if (command == kMeasureRipple) fcs.uiVtlRaFcsRippleTime = BoardMs();
  CountSuccess(rows.entity, reply);
  ScaleReading(ReplyWord(rx, 17), 645, 1000, 0, 0, 0, &unit->usVtlRaUnitBusVoltage);
  const uint8_t flags = rx[6];
  fcs.ucVtlRaFcsSensorStatus = flags;
  // With no string record the current has nowhere to go, so any measurement under way is dropped
  // too.
  if (s == nullptr) {
    fcs.ucVtlRaFcsRippleMeasurementControl = 0;
    fcs.ucVtlRaFcsCtlClr = 0;
    return;
  }
  if (fcs.ucVtlRaFcsCtlClr == kMeasureRipple) {
    fcs.ucVtlRaFcsRippleMeasurementControl = 0;
    fcs.ucVtlRaFcsCtlClr = 0;
    uint8_t stamp[8];
    EncodeDateAndTime(stamp, nullptr);
    std::memcpy(s->cVtlBatStringRippleCurrentTime, stamp, sizeof stamp);
    std::memcpy(fcs.cVtlRaFCSRippleCurrentTime, stamp, sizeof stamp);
  } else if (fcs.ucVtlRaFcsCtlClr == kOneShot1 || fcs.ucVtlRaFcsCtlClr == kOneShot2) {
    fcs.ucVtlRaFcsRippleMeasurementControl = 0;
    fcs.ucVtlRaFcsCtlClr = 0;
  } else {
    fcs.ucVtlRaFcsCtlClr = command;
  }
  s->ucVtlBatStringFcsSensorStatus = flags;
  if (flags & kFlagGood) {
    fcs.ucVtlRaFcsFloatSensorStatusCount = 0;
    fcs.usVtlRaFcsFloatSensorStatus = 1;
    StoreReading(fcs, *s, rx, flags);
  } else {
    // Stops at 255, since wrapping to 0 would make a long-failed sensor look newly failed.
    if (fcs.ucVtlRaFcsFloatSensorStatusCount < UINT8_MAX) ++fcs.ucVtlRaFcsFloatSensorStatusCount;
    // The first two polls without the good flag keep the old readings; the third marks them as
    // missing.
    if (fcs.ucVtlRaFcsFloatSensorStatusCount <= 2) return;
    fcs.usVtlRaFcsFloatSensorStatus = 2;
    SetFloatCurrent(fcs, *s, kNoReading);
    s->usVtlBatStringRippleCurrent = static_cast<uint16_t>(kNoReading);
    SetDischarge(fcs, *s, 1);
  }
}
