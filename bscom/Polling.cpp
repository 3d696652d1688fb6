// The polling cycle: one visit of each port 1..6 with its jars, the string
// roll-ups and summaries, the re-discovery cadence and the ready markers.
//   - InitBatterySensorPolling: the cycle state at program start.
//   - BatterySensorPolling: one cycle.
//   - VisitPort / VisitJar: one string and one jar of it.
//   - GetStringDischargeCurrentFromRim, UpdateSiteData, GetBirthCert.
#include <cstdio>
#include <cstring>

#include "AdmittanceMeasurement.h"
#include "BatteryObjects.h"
#include "BatterySensorBus.h"
#include "BoardClock.h"
#include "BsCom.h"
#include "Console.h"
#include "Discharge.h"
#include "Discovery.h"
#include "EntityTable.h"
#include "Equalization.h"
#include "JarReadings.h"
#include "Logging.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "TemperatureGroups.h"
#include "VirtualStringRollup.h"
#include "VirtualStrings.h"

namespace {

constexpr uint16_t Code(JarSensorStatus s) { return static_cast<uint16_t>(s); }
constexpr uint8_t kWiredBus = 1;
constexpr uint8_t kOptionReadElsewhere1 = 2, kOptionReadElsewhere2 = 5;
constexpr uint16_t kQuorvelOn = 1;
constexpr uint8_t kGroupEnabled = 1;
constexpr uint16_t kGroupMinor = 3, kGroupMajor = 2, kGroupWarning1 = 4, kGroupWarning2 = 5;
constexpr int16_t kLowestTemperature = -40, kHighestTemperature = 125;
constexpr uint32_t kStrapImpedance = 60;
constexpr uint16_t kAnalogInput = 2;
constexpr uint8_t kReversedPolarity = 2;
constexpr uint8_t kHvacDisabled = 2;
constexpr int kHighestRim = 8;

// Each thread has its own copy, so the polling functions and BsComProgramState must run on the
// same thread to share it.
thread_local BsComState state;

CommonVolatileMemory* Cvm() { return ptrCommonVolatileMemory; }
bool FixtureInUse() { return ptrCommonNonvolatileMemory != nullptr && ptrCommonNonvolatileMemory->testFixture == 1; }

// Unused key parts are 0. A key may have at most three parts, as more would write past k. A
// missing index gives kNoRow, the same result as a key that is not found.
uint16_t Find(IndexColumn* index, std::initializer_list<uint16_t> key) {
  if (index == nullptr) return kNoRow;
  uint16_t k[3] = {};
  size_t i = 0;
  for (uint16_t v : key) k[i++] = v;
  return EntityFind(index, k);
}

// Callers pass the result of Find straight in, so a failed lookup becomes null through the bounds
// test. This relies on kNoRow not being smaller than the table size.
template <typename T>
T* At(T* table, uint16_t row, uint16_t rows) {
  return table != nullptr && row < rows ? &table[row] : nullptr;
}

// A table that is not attached adds nothing. The row is not checked here, so the caller must pass
// one inside the table.
void MergeAnalog(const AnalogProperties* table, uint16_t row, unsigned bit, WorkingAlarmStatus* w) {
  if (table != nullptr) ProcessSummaryAlarmStatusAnalog(table[row].enumCurrentAlarmState, bit, w);
}
void MergeDiscrete(const DiscreteProperties* table, uint16_t row, unsigned bit, WorkingAlarmStatus* w) {
  if (table != nullptr) ProcessSummaryAlarmStatusDiscrete(table[row].enumDiscreteAlarmState, bit, w);
}

// The roll-up of one string's jars.
struct RollUp {
  // The extremes start inverted so that the first reading replaces them. For the temperatures, a
  // highest still below the lowest means that no jar gave a usable one.
  uint16_t lowest = 0xFFFF;
  uint16_t highest = 0;
  uint32_t total = 0;
  uint16_t read = 0;
  uint16_t warnings = 0;
  int16_t lowestTemperature = 32767;
  int16_t highestTemperature = -32768;
  uint32_t impedance = 0;
  uint16_t lowAdmittance = 0;
};

// The string's own properties, its float current sensor's and the
// temperature group's bits of the summary byte.
void MergeStringProperties(uint16_t p, uint16_t row, const VtlBatStringDefinations& s, WorkingAlarmStatus* w) {
  MergeDiscrete(ptrVtlBatStringSensorComStatusDP, row, kStringSensorComBit, w);
  // A string whose status is 0 or unread adds only its sensor communication state here, so alarm
  // states of values not yet established stay out of the summary.
  if (s.usVtlBatStringStatus != 0 && s.usVtlBatStringStatus != kNoReading16) {
    MergeAnalog(ptrVtlBatStringVoltageAP, row, kStringVoltageBit, w);
    MergeAnalog(ptrVtlBatStringCurrentAP, row, kStringCurrentBit, w);
    MergeAnalog(ptrVtlBatStringDischargeCurrentAP, row, kStringDischargeCurrentBit, w);
    MergeAnalog(ptrVtlBatStringRippleCurrentAP, row, kStringRippleCurrentBit, w);
    MergeAnalog(ptrVtlBatStringJarVoltageDeltaAP, row, kStringSpreadBit, w);
    MergeDiscrete(ptrVtlBatStringDischargeStatusDP, row, kStringDischargeStatusBit, w);
    MergeDiscrete(ptrVtlBatStringAggregateAdmitStatusDP, row, kStringAggregateAdmittanceBit, w);
  }
  const uint16_t fcsEntity = FcsEntityOfString(p);
  const uint16_t entityRow = Find(ptrEntPhysicalTableIndex, {fcsEntity});
  // The merge helpers do not check the row, so a failed lookup has to be stopped here.
  if (entityRow < kMaxEntities) MergeDiscrete(ptrVtlEntityComStatusDP, entityRow, kFcsEntityComBit, w);
  const uint16_t fcsRow = Find(ptrVtlRaFcsIndex, {fcsEntity});
  if (fcsRow < kMaxFcs) MergeDiscrete(ptrVtlRaFcsFloatSensorStatusDP, fcsRow, kFcsFloatStatusBit, w);

  const VtlQuorvelSystemDefinations* system = ptrVtlQuorvelSystemObjects;
  const VtlQuorvelGroupDefinations* group =
      At(ptrVtlQuorvelGroupObjects, Find(ptrVtlQuorvelGroupIndex, {p}), kMaxQuorvelGroups);
  // The group counts only while both the system and the group itself are switched on. Its status
  // goes straight into the string's summary byte and leaves the working major and minor totals
  // alone.
  if (system != nullptr && system->usVtlQuorvelSystemControl == kQuorvelOn && group != nullptr &&
      group->ucVtlQuorvelGroupEnable == kGroupEnabled) {
    const uint16_t status = group->usVtlQuorvelGroupStatus;
    if (status == kGroupMinor) w->workingStringSummaryStatus |= kSummaryMinor;
    if (status == kGroupMajor) w->workingStringSummaryStatus |= kSummaryMajor;
    if (status == kGroupWarning1 || status == kGroupWarning2) w->workingStringSummaryStatus |= kSummaryWarning;
  }
}

// One jar of string p; false when the cycle is to end.
bool VisitJar(uint16_t p, uint16_t stringRow, uint16_t k, RollUp* r, uint32_t* visited, WorkingAlarmStatus* w) {
  CommonVolatileMemory* c = Cvm();
  // False travels up through VisitPort and ends the whole cycle. The partial roll-up is dropped
  // there, so the string keeps the figures of its last full visit.
  if (BsComCycleInterrupted() || k > kMaxJarsPerString) return false;
  const uint16_t jarRow = vstrings::JarRow(p, k);
  VtlBatJarDefinations* jar = vstrings::JarAt(jarRow);
  const VtlBatStringDefinations* s = vstrings::StringAt(stringRow);
  // A jar without a record is skipped and not counted as visited, and the string's remaining jars
  // still get their turn.
  if (jar == nullptr || s == nullptr) return true;
  UpdateTheVirtualStringPollingArrow(jarRow, 1);
  ++*visited;
  c->presentJar = static_cast<uint8_t>(k);

  Message m;
  InitMessage(&m);
  const uint8_t option = s->ucVtlBatStringCommunicationsOption;
  if (option == kWiredBus) {
    GetSensorData(p, static_cast<uint8_t>(k), kBsReadMeasurements, 0, jarRow, &m);
    // Only a reply without error is decoded. After a failed exchange the old readings remain, and
    // the error in m reaches GetTheSensorStatus below.
    if (m.error == 0) UpdateBatteryData(p, k, &m);
    GetBirthCert(p, k, jarRow);
    // The LED and the electrolyte calibration are left alone while the discharge flag is set.
    if (c->cDischarge == 0) {
      ControlTheSensorLED(p, k, jarRow);
      if (jar->ucVtlBatJarElectrolyteCalibrationControl == 2) CalibrateElectrolyteLevel(p, k, jarRow);
    }
  } else {
    // These jars are not asked over the wired bus, so the message is made up for
    // GetTheSensorStatus. Options 2 and 5 count as answered without error, and any other option as
    // a failed measurement read.
    m.error = option == kOptionReadElsewhere1 || option == kOptionReadElsewhere2 ? 0 : kBsReadMeasurements;
  }
  // Runs after decoding, so the status is judged on the new readings. UpdateBatteryData in turn
  // uses the status stored here on the next visit to decide whether to decode at all.
  const uint16_t status = GetTheSensorStatus(stringRow, jarRow, &m);
  jar->usVtlBatJarSensorStatus = status;

  // Only normal jars enter the voltage total, the extremes and the temperatures. A jar in warning
  // is just counted, so the total can cover fewer jars than the string has.
  if (status == Code(JarSensorStatus::normal)) {
    const uint16_t v = jar->usVtlBatJarVoltageHiRes;
    ++r->read;
    r->total += v;
    if (v > r->highest) r->highest = v;
    if (v < r->lowest) r->lowest = v;
    const int16_t t = jar->sVtlBatJarTemperature;
    // A temperature outside -40 to 125 is ignored, but the jar's voltage has already been counted.
    if (t >= kLowestTemperature && t <= kHighestTemperature) {
      if (t > r->highestTemperature) r->highestTemperature = t;
      if (t < r->lowestTemperature) r->lowestTemperature = t;
    }
  } else if (status == Code(JarSensorStatus::warning)) {
    ++r->warnings;
  }
  const uint16_t admittance = jar->usVtlBatJarAdmittance;
  // Sums over every jar with a usable admittance, whatever its status. An admittance of 2000 adds
  // 500 + 60 = 560, so 24 such jars give 13440 for RippleVoltage.
  if (admittance != kNoReading16 && admittance != 0) r->impedance += 1000000u / admittance + kStrapImpedance;

  const VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  if (site != nullptr && (site->ucVtlBatEnableVirtualStrings == 1 || site->ucVtlBatEnableVirtualStrings == 2))
    Equalize(p, k);
  // Read after Equalize, so a status changed during this visit shows in the summary of the same
  // cycle.
  if (jar->vtlBatJarEqualizationStatus == 2 || jar->vtlBatJarEqualizationStatus == 9)
    w->workingStringSummaryStatus |= kSummaryEqualizing;
  if (jar->sVtlBatJarCellAdmittanceChange < s->sVtlBatStringAggregateAdmittanceThreshold) ++r->lowAdmittance;

  // In any other status the jar's alarm states are left out, so a jar that is absent or faulted
  // cannot raise the string's summary with old values.
  if (status == Code(JarSensorStatus::normal) || status == Code(JarSensorStatus::measuring) ||
      status == Code(JarSensorStatus::warning)) {
    MergeAnalog(ptrVtlBatBatteryVoltageAP, jarRow, kJarVoltageBit, w);
    MergeAnalog(ptrVtlBatBatteryCellCondChangeAP, jarRow, kJarAdmittanceChangeBit, w);
    MergeAnalog(ptrVtlBatBatteryTemperatureAP, jarRow, kJarTemperatureBit, w);
    MergeDiscrete(ptrVtlBatBatteryElectrolyteLevelDP, jarRow, kJarElectrolyteBit, w);
  }
  return true;
}

// The aggregate admittance status: jars whose admittance fell below the
// string's threshold, against the string's block threshold.
void UpdateAggregateAdmittance(uint16_t p, VtlBatStringDefinations* s) {
  const int16_t threshold = s->sVtlBatStringAggregateAdmittanceThreshold;
  const uint8_t t = s->ucVtlBatStringAggregateBlockThreshold;
  // The threshold is a negative change, so 0 or above switches the check off, as does a block
  // threshold of 0. The stored status then stays as it was.
  if (threshold >= 0 || t == 0) return;
  uint16_t n = 0;
  for (uint16_t k = 1; k <= s->usVtlBatStringJars && k <= kMaxJarsPerString; ++k) {
    const VtlBatJarDefinations* jar = vstrings::JarAt(vstrings::JarRow(p, k));
    if (jar != nullptr && jar->sVtlBatJarCellAdmittanceChange < threshold) ++n;
  }
  // With a block threshold above 2 the alarm has hysteresis. At 4, five low jars raise it, four
  // keep it up and three clear it. At 2 there is none: three raise it and two clear it.
  const bool inAlarm = s->usVtlBatStringAggregateAdmitStatus == static_cast<uint16_t>(AlarmStatus::alarm);
  s->usVtlBatStringAggregateAdmitStatus = n > t || (inAlarm && t > 2 && n >= t)
                                              ? static_cast<uint16_t>(AlarmStatus::alarm)
                                              : static_cast<uint16_t>(AlarmStatus::normal);
}

// A ripple voltage needs a summed impedance, a float current sensor with status 1 and a
// communicating entity behind it. If one is lacking, the result is the no-reading value and not 0.
uint16_t RippleVoltage(uint16_t p, const VtlBatStringDefinations& s, uint32_t impedance) {
  if (impedance == 0) return kNoReading16;
  const uint16_t fcsEntity = FcsEntityOfString(p);
  const VtlRaFcsTableDefinations* fcs = At(ptrVtlRaFcsTableObjects, Find(ptrVtlRaFcsIndex, {fcsEntity}), kMaxFcs);
  const VtlEntityStatusTableDefinations* entity =
      At(ptrVtlEntityStatusTableObjects, Find(ptrEntPhysicalTableIndex, {fcsEntity}), kMaxEntities);
  if (fcs == nullptr || fcs->usVtlRaFcsFloatSensorStatus != 1 || entity == nullptr || entity->vtlEntityComStatus != 1)
    return kNoReading16;
  // The product is formed in 32 bits before the division: a ripple current of 5 with an impedance
  // of 13440 gives 67200 / 10 = 6720.
  return static_cast<uint16_t>(static_cast<uint32_t>(s.usVtlBatStringRippleCurrent) * impedance / 10);
}

// One port; false when the cycle is to end.
bool VisitPort(uint16_t p, uint32_t* visited, WorkingAlarmStatus* physical, WorkingAlarmStatus* virtualStrings) {
  CommonVolatileMemory* c = Cvm();
  RaiseBsComHeartbeat();
  // Only the summary byte belongs to one port. The major and minor totals in the same structure
  // collect over all ports and must not be cleared here.
  physical->workingStringSummaryStatus = 0;
  c->presentJar = 0;
  // Runs before the string lookup, so a port without a string has its group processed too, and
  // MergeStringProperties later reads the status left by this run.
  ProcessQuorvelGroup(static_cast<uint8_t>(p));

  uint16_t row = vstrings::StringRow(p);
  // A port without a string is only reset or discovered on request. If discovery creates the
  // string, the normal visit follows in the same cycle; otherwise the cycle moves on to the next
  // port.
  if (row == kNoRow) {
    if (SelectPort(p, 1) != 0) return true;
    if (c->stringsToReset[p] != 0) ResetSensorsOnThisString(p, kStringResetFrames);
    if (c->stringsToDiscover[p] == 0) return true;
    DiscoverPort(p);
    row = vstrings::StringRow(p);
    if (row == kNoRow) return true;
  }
  // The ready flag has to be set before the first jar is visited, because UpdateBatteryData tests
  // it for each jar and clears it at the last one.
  UpdateElectrolyteReady(p);
  // On the fixture, an empty string triggers a reset and a full discovery. The rows may have
  // changed after that, so the port is left until the next cycle.
  if (FixtureInUse() && vstrings::StringAt(row)->usVtlBatStringJars == 0) {
    ResetSensorsOnThisString(p, kStringResetFrames);
    Discovery();
    return true;
  }
  MergeStringProperties(p, row, *vstrings::StringAt(row), physical);

  RollUp r;
  if (ptrVtlBatAgentObjects != nullptr) ptrVtlBatAgentObjects->ucVtlBatVirtualStringArrow = 0;
  // If the port cannot be selected, no jar is visited and the roll-up keeps its starting values.
  // The code below then stores no-reading values for the string.
  if (SelectPort(p, 1) == 0) {
    if (c->stringsToReset[p] != 0) ResetSensorsOnThisString(p, kStringResetFrames);
    if (c->stringsToDiscover[p] != 0) DiscoverPort(p);
    // Discovery can change or remove the string's row, so the row found earlier must not be used
    // any further.
    row = vstrings::StringRow(p);
    for (uint16_t k = 1; row != kNoRow && k <= vstrings::StringAt(row)->usVtlBatStringJars; ++k) {
      if (!VisitJar(p, row, k, &r, visited, physical)) return false;
      // A breaker pulse ends on time, not at its group's next run.
      ServiceTemperatureGroups();
    }
    if (row == kNoRow) return true;
  }

  // This only raises the flag. A string that is not discharging leaves it as it is, since another
  // string may have set it.
  if (CheckForStringDischarge(p) == 1) c->cDischarge = 1;
  // Called after the jar loop, so the string's status rests on the jar statuses of this visit.
  const uint16_t status = GetTheStringStatus(p);
  VtlBatStringDefinations* s = vstrings::StringAt(row);
  // A result of kNoRow means that there is no status to store, and the previous one is kept.
  if (status != kNoRow) s->usVtlBatStringStatus = status;
  if (r.warnings > 0) physical->workingStringSummaryStatus |= kSummaryWarning;
  if (r.read > 0) {
    s->usVtlBatStringJarVoltageDeltaHiRes = static_cast<uint16_t>(r.highest - r.lowest);
    s->usVtlBatStringJarVoltageHighestHiRes = r.highest;
    s->usVtlBatStringJarVoltageLowestHiRes = r.lowest;
  } else {
    // No jar read: no spread to show rather than 65535 - 0.
    s->usVtlBatStringJarVoltageDeltaHiRes = kNoReading16;
    s->usVtlBatStringJarVoltageHighestHiRes = kNoReading16;
    s->usVtlBatStringJarVoltageLowestHiRes = kNoReading16;
  }
  s->uiVtlBatStringJarVoltageTotalHiRes = r.total;
  // Counts the jars that were normal in this visit, not the sensors installed.
  s->ucVtlBatStringSensorCount = static_cast<uint8_t>(r.read);
  // Must come after the jar loop and the warning bit above, which still add to the byte.
  s->ucVtlBatStringSummaryStatus = physical->workingStringSummaryStatus;
  UpdateAggregateAdmittance(p, s);
  s->usVtlBatStringRippleVoltage = RippleVoltage(p, *s, r.impedance);
  // With no usable temperature this compares -32768 with 32767, which is false, so both fields
  // show no reading.
  const bool temperatures = r.highestTemperature >= r.lowestTemperature;
  s->sVtlBatStringHighestTemperature = temperatures ? r.highestTemperature : kNoReading;
  s->sVtlBatStringLowestTemperature = temperatures ? r.lowestTemperature : kNoReading;
  if (c->usRemInitialized == kRemInitialized) GetStringDischargeCurrentFromRim(p, row);
  // uiLoops counts completed cycles from 0, so the split virtual strings are first updated in the
  // fifth cycle, after four full rounds of readings.
  if (state.uiLoops > 3) UpdateSplitVirtualStrings(p, virtualStrings);
  SelectPort(0, 0);
  return true;
}

}  // namespace

BsComState& BsComProgramState() { return state; }

// Does the two duties that a long wait must not hold up: the heartbeat, otherwise raised at each
// port, and the temperature groups, otherwise serviced after each jar.
void ServeWhileWaiting() {
  RaiseBsComHeartbeat();
  ServiceTemperatureGroups();
}

// Does nothing, so the call in VisitJar adds no bus traffic.
void GetBirthCert(uint16_t, uint16_t, uint16_t) {}

void UpdateSiteData() {
  EntityPhyDefinations* controller =
      At(ptrEntityPhyObjects, Find(ptrEntPhysicalTableIndex, {kControllerEntityID}), kMaxEntities);
  // Without the controller's entity row nothing is written, not even the HVAC flag, which lives in
  // another record.
  if (controller == nullptr) return;
  std::snprintf(controller->entPhysicalFirmwareRev, sizeof controller->entPhysicalFirmwareRev, " ");
  std::snprintf(controller->entPhysicalSoftwareRev, sizeof controller->entPhysicalSoftwareRev, "%s", kBsComVersion);
  if (ptrVtlBatAgentObjects != nullptr) ptrVtlBatAgentObjects->ucVtlHvacDisabled = kHvacDisabled;
}

void GetStringDischargeCurrentFromRim(uint16_t string, uint16_t stringRow) {
  VtlBatStringDefinations* s = vstrings::StringAt(stringRow);
  if (s == nullptr) return;
  const uint8_t rim = s->ucVtlBatStringDischargeCurrentRim;
  // A string with no module assigned, or a number above 8, shows no reading. This differs from the
  // failures below, where the last known current stays in place.
  if (rim == 0 || rim > kHighestRim) {
    s->sVtlBatStringDischargeCurrent = kNoReading;
    return;
  }
  const uint16_t entity = static_cast<uint16_t>(kRimEntityBase + rim);
  const VtlEntityStatusTableDefinations* status =
      At(ptrVtlEntityStatusTableObjects, Find(ptrEntPhysicalTableIndex, {entity}), kMaxEntities);
  const VtlRaInputTableDefinations* input = At(
      ptrVtlRaInputTableObjects, Find(ptrVtlRaInputIndex, {entity, s->ucVtlBatStringDischargeCurrentInput}),
      kMaxRemoteInputs);
  // The module must be known and communicating, and its input must be set to analog. Otherwise the
  // current is not touched.
  if (status == nullptr || status->vtlEntityComStatus != 1 || Find(ptrVtlRaUnitIndex, {entity}) == kNoRow ||
      input == nullptr || input->usVtlRaInputMode != kAnalogInput)
    return;
  // The division truncates toward zero before the sign is applied, so 1239 gives 123 and, with
  // reversed polarity, -123.
  int current = input->vtlRaInputAnalogValue / 10;
  if (s->ucVtlBatStringDischargeCurrentPolarity == kReversedPolarity) current = -current;
  s->sVtlBatStringDischargeCurrent = static_cast<int16_t>(current);
  (void)string;
}

// Shared memory must be attached before this call, as neither pointer is checked. The ready
// markers are cleared first, so readers do not take the figures of an earlier run for finished
// ones.
void InitBatterySensorPolling() {
  CommonVolatileMemory* c = Cvm();
  CommonNonvolatileMemory* n = ptrCommonNonvolatileMemory;
  c->usVoltarisInitComplete = 0;
  c->usStringsInitialized = 0;
  c->virtualStringsInitialized = 0;
  state = BsComState{};
  c->discovering = 0;
  c->reDiscoverCounter = 0;
  c->summaryMajorAlarmStatus = 0;
  c->summaryMinorAlarmStatus = 0;
  c->uiTotalBatterySensors = 0;
  c->presentPort = 0;
  c->exitAllLoops = 0;
  // These are milliseconds, matching BscomTicks: 10 minutes, 15 minutes and one hour. Each start
  // overwrites whatever was stored.
  n->admittanceCooldownTime = 600000;
  n->equalizerCooldownTime = 900000;
  n->maximumTemperatureMeasurementInterval = 3600000;
  // Only 23 and 24 are accepted; any other stored value, such as 0 in fresh memory, becomes 24.
  if (n->jars23or24 != 23 && n->jars23or24 != 24) n->jars23or24 = 24;
  InitCombinedVirtualStrings(1);
  AddJarsToCombinedVirtualString();
  state.UpdateVirtualBatteryIndex = 1;
  UpdateSiteData();
  ResetAllSensors();
  // Cleared between the reset and the discovery, so errors of the start-up reset are not counted
  // but those of the first discovery are.
  TotalComErrors = 0;
  Discovery();
  c->reDiscoverThreshold = kStartThreshold;
}

void BatterySensorPolling() {
  CommonVolatileMemory* c = Cvm();
  const CommonNonvolatileMemory* n = ptrCommonNonvolatileMemory;
  Message m;
  InitMessage(&m);
  UpdateSiteData();
  // Entry 0 stands for all sensors; entries 1 to 6 are the single ports handled in VisitPort.
  if (c->stringsToReset[0] != 0) ResetAllSensors();
  // Stops at 0xFFFF, because a wrap to 0 would put off the next discovery by a whole interval.
  if (c->reDiscoverCounter != 0xFFFF) ++c->reDiscoverCounter;
  const uint32_t uptimeS = BscomTicks() / 1000;
  // The counter must have passed the threshold and the fixture must be off. In addition, a
  // discharge postpones the discovery, unless the program has only just started or the counter has
  // passed kReDiscoverNow.
  if ((uptimeS < kDischargeRediscoveryUptimeS || c->cDischarge == 0 || c->reDiscoverCounter > kReDiscoverNow) &&
      c->reDiscoverCounter > c->reDiscoverThreshold && n->testFixture == 0)
    Discovery();
  // The late stage is tested first so that it wins when both limits are passed. A new threshold
  // takes effect in the next cycle, since this cycle's test is already done.
  if (state.uiLoops > kLateFromCycle)
    c->reDiscoverThreshold = kLateThreshold;
  else if (state.uiLoops > kMiddleFromCycle)
    c->reDiscoverThreshold = kMiddleThreshold;
  // The fixture is excluded from the timed discovery above. It searches in each cycle instead,
  // until at least two strings are known.
  if (FixtureInUse() && ptrVtlBatAgentObjects != nullptr && ptrVtlBatAgentObjects->usVtlBatStrings < 2) Discovery();

  WorkingAlarmStatus physical{}, virtualStrings{};
  c->exitAllLoops = 0;
  uint32_t visited = 0;
  for (uint16_t p = 1; p <= 6; ++p) {
    // Leaving here skips all the publishing below, so the shared totals stay those of the last
    // complete cycle and uiLoops does not advance.
    if (BsComCycleInterrupted()) return;
    if (!VisitPort(p, &visited, &physical, &virtualStrings)) return;
  }
  // In the other modes the virtual string totals gathered here are not written out.
  if (vstrings::SiteMode() == VirtualStringMode::split) {
    c->uiSummaryVSMajorAlarmStatus = virtualStrings.workingSummaryMajorAlarmStatus;
    c->uiSummaryVSMinorAlarmStatus = virtualStrings.workingSummaryMinorAlarmStatus;
  }
  if (state.uiLoops > 3) UpdateCombinedVirtualStrings();
  if (ptrVtlQuorvelSystemStatusDP != nullptr)
    ProcessSummaryAlarmStatusDiscrete(ptrVtlQuorvelSystemStatusDP[0].enumDiscreteAlarmState, kQuorvelSystemBit,
                                      &physical);
  // Copied only after all six ports and the system status have been merged, so readers do not see
  // a half-built summary.
  c->summaryMajorAlarmStatus = physical.workingSummaryMajorAlarmStatus;
  c->summaryMinorAlarmStatus = physical.workingSummaryMinorAlarmStatus;
  // A cycle that reached no jar keeps the earlier count instead of showing 0.
  if (visited > 0) c->uiTotalBatterySensors = visited;
  // uiLoops is tested before it is advanced. The virtual strings are therefore marked ready in the
  // sixth complete cycle and the physical strings in the eighth.
  if (state.uiLoops > 6) c->usStringsInitialized = kStringsInitialized;
  if (state.uiLoops > 4) c->virtualStringsInitialized = 1;
  // True in one cycle only, because the counter below stops at its maximum and does not wrap. The
  // pause and the message so come once per start.
  if (state.uiLoops == 7) {
    BoardSleepMs(kInitCompletePauseMs);
    LogDebug("gn5bscom, Battery Sensor Initialization Complete");
  }
  if (state.uiLoops != 0xFFFFFFFF) ++state.uiLoops;
  SelectPort(0, 0);
}

// One pass of the program's loop: either a full polling cycle or one blocked pass. False tells the
// caller to stop, on a shutdown request or when shared memory is not attached.
bool BsComLoopPass() {
  CommonVolatileMemory* c = Cvm();
  if (c == nullptr || c->shutdownRequest == kShutdownRequest) return false;
  // Read once, so the whole pass acts on one value even if another process changes the request
  // meanwhile.
  const uint8_t block = c->blockBatterySensorPolling;
  if (block != 0) {
    // gn5upload raises the request again while it sends, so that a transfer
    // longer than the release time keeps the bus.
    if (block != state.blockRequestSeen) state.blockedPasses = 0;
    // A request with a different value restarts the count of blocked passes, while a repeated one
    // lets it run on.
    state.blockRequestSeen = block;
    // The seconds shown are passes divided by ten, so pass 57 prints 5.
    ConsolePrintf("gn5BsCom() Sensor Polling Blocked, seconds %d\n\r", state.blockedPasses / 10);
    ++state.blockedPasses;
    // Tells the requester that the request was seen and that this pass runs no polling cycle.
    c->batterySensorPollingBlocked = 1;
    // A block that gn5upload forgot to lift is lifted here.
    if (state.blockedPasses > kBlockReleasePasses) c->blockBatterySensorPolling = 0;
  } else {
    // Withdrawn before polling starts, so the acknowledgement does not stand while the bus is in
    // use. Clearing the counters gives the next block its full release time.
    c->batterySensorPollingBlocked = 0;
    state.blockedPasses = 0;
    state.blockRequestSeen = 0;
    BatterySensorPolling();
  }
  return true;
}

#ifndef GN5_DEVICE
// Only the calling thread's cycle state is reset, so a test must call this on the thread that
// polls.
void ResetBsComProgramState() {
  state = BsComState{};
  ResetDiscoveryProgramState();
  ResetJarReadingsProgramState();
  ResetSensorBusProgramState();
}
#endif
