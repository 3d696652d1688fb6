// The virtual-string roll-ups. They keep nothing between cycles: every field
// is computed again from the strings and jars each time.
#include "VirtualStringRollup.h"

#include <algorithm>
#include <cstring>

#include "BatteryObjects.h"
#include "CommonMemory.h"
#include "Discharge.h"
#include "EntityTable.h"
#include "RemoteModules.h"
#include "RimDischargeCurrent.h"
#include "Rtc.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "VirtualStrings.h"

namespace {

// Summary mask bits of the virtual strings and their jars.
constexpr unsigned kJarVoltageBit = 0x1, kJarAdmittanceChangeBit = 0x2, kJarTemperatureBit = 0x4,
                   kJarElectrolyteBit = 0x8, kSensorComBit = 0x10, kVoltageBit = 0x100, kCurrentBit = 0x200,
                   kDischargeCurrentBit = 0x400, kRippleCurrentBit = 0x800, kSpreadBit = 0x1000,
                   kDischargeStatusBit = 0x2000, kEntityComBit = 0x4000, kFloatSensorBit = 0x8000,
                   kAggregateAdmittanceBit = 0x10000, kBatteryPackBit = 0x20000;
// Summary byte bits.
constexpr uint8_t kMinorByte = 0x01, kBleedingByte = 0x08, kComFailedByte = 0x10;
// Bits of the summary byte kept by the virtual-string records themselves
// (the measuring and polling-arrow indicators).
constexpr uint8_t kIndicatorBits = kVirtualStringMeasuringBit | kVirtualStringPolledBit;
// Type 4 shields a record's type and communication status from being overwritten in
// UpdateSubstring. Type 3 is stored for a combined string whose members differ in type.
constexpr uint16_t kBatteryPackType = 4, kMixedType = 3;
constexpr uint8_t kBatteryPackOption = 5;
// A virtual string holding this value passes measureNow to its jars during one roll-up and is then
// set back to 1.
constexpr uint8_t kSensorControlRequest = 2;
constexpr uint8_t kSimulatedDischarge = 2;

// The third key part is fixed at 0. Any row at or beyond the capacity becomes kNoRow, so callers
// have a single miss value to test before they index an array.
uint16_t Find(IndexColumn* index, uint16_t a, uint16_t b, uint16_t capacity) {
  if (index == nullptr) return kNoRow;
  const uint16_t key[3] = {a, b, 0};
  const uint16_t row = EntityFind(index, key);
  return row < capacity ? row : kNoRow;
}

// A missing property array or a kNoRow row adds nothing, so callers can pass lookup results
// straight in without checking them.
void MergeAnalog(const AnalogProperties* array, uint16_t row, unsigned mask, WorkingAlarmStatus* ws) {
  if (array != nullptr && row != kNoRow) ProcessSummaryAlarmStatusAnalog(array[row].enumCurrentAlarmState, mask, ws);
}
void MergeDiscrete(const DiscreteProperties* array, uint16_t row, unsigned mask, WorkingAlarmStatus* ws) {
  if (array != nullptr && row != kNoRow)
    ProcessSummaryAlarmStatusDiscrete(array[row].enumDiscreteAlarmState, mask, ws);
}

// Jar sensor states in which UpdateSubstring merges the jar's alarms. In any other state the jar
// still counts in the sums, but its alarm properties are left out.
bool StatusCounts(uint16_t status) {
  return status == 1 || status == 3 || status == 7;
}

// The sums a roll-up builds over its jars.
struct Sums {
  uint32_t total = 0;
  // The starting values are reversed extremes, so the first jar taken replaces both of them.
  uint16_t highest = 0, lowest = 0xFFFF;
  uint16_t read = 0;
  uint16_t lowAdmittance = 0;
  uint16_t status = static_cast<uint16_t>(StringStatus::normal);
  uint16_t com = static_cast<uint16_t>(ComStatus::normal);
  // Summary byte bits gathered outside the alarm merges. StoreSummary ORs them in at the end.
  uint8_t local = 0;
  // Jars whose sensor is not normal are kept out of the highest and lowest values, so a doubtful
  // reading cannot widen the spread. The total is not handled here, because the two roll-ups
  // obtain it differently.
  void Take(const VtlBatJarDefinations& jar) {
    if (jar.usVtlBatJarSensorStatus != static_cast<uint16_t>(JarSensorStatus::normal)) return;
    highest = std::max(highest, jar.usVtlBatJarVoltageHiRes);
    lowest = std::min(lowest, jar.usVtlBatJarVoltageHiRes);
  }
};

// The property arrays run parallel to the jar table, so one jar row indexes all four.
void MergeJar(uint16_t jarRow, WorkingAlarmStatus* ws) {
  MergeAnalog(ptrVtlBatBatteryVoltageAP, jarRow, kJarVoltageBit, ws);
  MergeAnalog(ptrVtlBatBatteryCellCondChangeAP, jarRow, kJarAdmittanceChangeBit, ws);
  MergeAnalog(ptrVtlBatBatteryTemperatureAP, jarRow, kJarTemperatureBit, ws);
  MergeDiscrete(ptrVtlBatBatteryElectrolyteLevelDP, jarRow, kJarElectrolyteBit, ws);
}

// The string rule: 2 above the block threshold, held at the threshold once
// in alarm (for thresholds above 2).
void SetAggregateStatus(VtlBatVirtualStringDefinations& v, uint16_t low) {
  const uint8_t t = v.ucVtlBatVirtualStringAggregateBlockThreshold;
  // With no block threshold, or an admittance threshold that is not negative, the check is off and
  // the stored status stays as it was.
  if (t == 0 || v.sVtlBatVirtualStringAggregateAdmittanceThreshold >= 0) return;
  // The hold gives one count of hysteresis. With a threshold of 4, five low jars set 2, a fall to
  // four keeps 2, and three return it to 1. With a threshold of 2 there is no hold, so two low
  // jars give 1.
  const bool held = v.usVtlBatVirtualStringAggregateAdmitStatus == 2 && t > 2 && low >= t;
  v.usVtlBatVirtualStringAggregateAdmitStatus = (low > t || held) ? 2 : 1;
}

// The ground monitor a virtual string names gets its number and voltage.
void FeedGroundMonitor(const VtlBatVirtualStringDefinations& v, char number) {
  const uint8_t g = v.ucVtlBatVirtualStringUGM;
  // Monitor numbers start at 1 while the array starts at 0, so 0 or a number above kMaxUgm means
  // there is no monitor to feed.
  if (g < 1 || g > kMaxUgm || ptrVtlRaUgmTableObjects == nullptr) return;
  VtlRaUgmTableDefinations& monitor = ptrVtlRaUgmTableObjects[g - 1];
  monitor.cVtlRaUgmVirtualString = number;
  // Both roll-ups call this before they recompute the voltage, so the monitor gets the value the
  // record held from before this pass.
  monitor.sVtlRaUgmVirtualStringVoltage = static_cast<int16_t>(v.usVtlBatVirtualStringVoltage);
}

void CopyCurrents(VtlBatVirtualStringDefinations& v, const VtlBatStringDefinations& s) {
  v.sVtlBatVirtualStringCurrent = s.sVtlBatStringFloatCurrent;
  v.sVtlBatVirtualStringDischargeCurrent = s.sVtlBatStringDischargeCurrent;
  v.usVtlBatVirtualStringRippleCurrent = s.usVtlBatStringRippleCurrent;
  v.ucVtlBatVirtualStringCurrentSensorDischarge = s.ucVtlBatStringCurrentSensorDischarge;
  // The length is that of the destination field, so the string's time field must be at least as
  // long.
  std::memcpy(v.ucVtlBatVirtualStringRippleCurrentTime, s.cVtlBatStringRippleCurrentTime,
              sizeof v.ucVtlBatVirtualStringRippleCurrentTime);
}

// The virtual string's own properties, for the states in which they count.
void MergeVirtualString(uint16_t row, uint16_t status, WorkingAlarmStatus* ws, bool batteryPack) {
  // In the remaining states the measured values do not count, and only the sensor communication
  // status below is merged.
  if (status == 1 || status == 4 || status == 5 || status == 6 || status == 7 || status == 9) {
    MergeAnalog(ptrVtlBatVirtualStringVoltageAP, row, kVoltageBit, ws);
    MergeAnalog(ptrVtlBatVirtualStringCurrentAP, row, kCurrentBit, ws);
    MergeAnalog(ptrVtlBatVirtualStringDischargeCurrentAP, row, kDischargeCurrentBit, ws);
    MergeAnalog(ptrVtlBatVirtualStringRippleCurrentAP, row, kRippleCurrentBit, ws);
    MergeAnalog(ptrVtlBatVirtualStringJarVoltageDeltaAP, row, kSpreadBit, ws);
    MergeDiscrete(ptrVtlBatVirtualStringDischargeStatusDP, row, kDischargeStatusBit, ws);
    MergeDiscrete(ptrVtlBatVirtualStringAggregateAdmitStatusDP, row, kAggregateAdmittanceBit, ws);
    if (batteryPack) MergeDiscrete(ptrVtlBatVirtualStringBatteryPackAlarmStatusDP, row, kBatteryPackBit, ws);
  }
  MergeDiscrete(ptrVtlBatVirtualStringSensorComStatusDP, row, kSensorComBit, ws);
}

void StoreSummary(VtlBatVirtualStringDefinations& v, const WorkingAlarmStatus& ws, uint8_t local) {
  // Apart from the two indicator bits the old byte is dropped, so an alarm that has cleared
  // disappears on the next pass.
  v.ucVtlBatVirtualStringSummaryStatus =
      static_cast<uint8_t>((v.ucVtlBatVirtualStringSummaryStatus & kIndicatorBits) | ws.workingStringSummaryStatus | local);
}

void StoreVoltages(VtlBatVirtualStringDefinations& v, const Sums& sums) {
  v.usVtlBatVirtualStringJarVoltageDeltaHiRes = static_cast<uint16_t>(sums.highest - sums.lowest);
  v.usVtlBatVirtualStringJarVoltageHighestHiRes = sums.highest;
  v.usVtlBatVirtualStringJarVoltageLowestHiRes = sums.lowest;
  v.uiVtlBatVirtualStringJarVoltageTotalHiRes = sums.total;
  v.ucVtlBatVirtualStringSensorCount = static_cast<uint8_t>(sums.read);
}

}  // namespace

void UpdateSplitVirtualStrings(uint16_t parentString, WorkingAlarmStatus* alarmStatus) {
  const CommonVolatileMemory* c = ptrCommonVolatileMemory;
  // A nonzero block flag in common memory holds the split roll-up off entirely, leaving the
  // records as they are.
  if (vstrings::SiteMode() != VirtualStringMode::split || c == nullptr || c->ucBlockUpdateVirtualStrings != 0) return;
  if (vstrings::StringAt(vstrings::StringRow(parentString)) == nullptr) return;
  // Every possible substring number is tried. UpdateSubstring returns early for those that have no
  // record.
  for (uint16_t n = 1; n <= kMaxSubstringsPerString; ++n)
    UpdateSubstring(SubstringEntityID(parentString, n), alarmStatus);
}

void UpdateSubstring(uint16_t substring, WorkingAlarmStatus* alarmStatus) {
  // The last two digits number the substring within its parent: 302 is substring 2 of string 3.
  const uint16_t parent = static_cast<uint16_t>(substring / 100);
  const uint16_t parentRow = vstrings::StringRow(parent);
  const VtlBatStringDefinations* p = vstrings::StringAt(parentRow);
  const uint16_t row = vstrings::VirtualStringRow(substring);
  VtlBatVirtualStringDefinations* vp = vstrings::VirtualStringAt(row);
  if (p == nullptr || vp == nullptr || alarmStatus == nullptr) return;
  VtlBatVirtualStringDefinations& v = *vp;
  WorkingAlarmStatus& ws = *alarmStatus;
  v.usVtlBatVirtualStringEntityID = substring;

  Sums sums;
  // Only the summary byte starts afresh for each substring. The major and minor words belong to
  // the caller and go on accumulating across substrings.
  ws.workingStringSummaryStatus = 0;
  FeedGroundMonitor(v, static_cast<char>(row + 1));

  // Only the parents on the sensor ports have float current sensors.
  const uint16_t fcs = FcsEntityOfString(parent);
  // Only the first substring of a parent is given the parent's sensor number, and only if that
  // sensor's unit is in the unit index.
  if (substring % 100 == 1 && fcs != 0 && Find(ptrVtlRaUnitIndex, fcs, 0, kMaxRemoteUnits) != kNoRow)
    v.ucVtlBatVirtualStringCurrentSensor = static_cast<uint8_t>(parent);
  if (p->ucVtlBatStringCommunicationsOption != kBatteryPackOption && v.ucVtlBatVirtualStringCurrentSensor <= 6)
    CopyCurrents(v, *p);
  // This must follow CopyCurrents, since both are given the same discharge current field and a rim
  // input, where configured, has to have the last word. The returned row is needed below for the
  // communication alarm.
  const uint16_t rimEntityRow =
      DischargeCurrentFromRim(v.ucVtlBatVirtualStringDischargeCurrentRim, v.ucVtlBatVirtualStringDischargeCurrentInput,
                              v.ucVtlBatVirtualStringDischargeCurrentPolarity, &v.sVtlBatVirtualStringDischargeCurrent);

  sums.status = GetTheSplitStringStatus(substring);
  // Anything other than normal is reduced to failed, which feeds both the stored status and the
  // summary byte.
  if (v.usVtlBatVirtualStringSensorComStatus != static_cast<uint16_t>(ComStatus::normal))
    sums.com = static_cast<uint16_t>(ComStatus::failed);

  // The configured jar count is capped by the table limit. Jars missing from the index are
  // skipped, so the sensor count can be lower than the configured count.
  for (uint16_t k = 1; k <= v.usVtlBatVirtualStringJars && k <= kMaxVirtualJarsPerString; ++k) {
    const uint16_t jarRow = Find(ptrVtlBatVirtualBatteryIndex, substring, k, kMaxJars);
    VtlBatJarDefinations* jar = vstrings::JarAt(jarRow);
    if (jar == nullptr) continue;
    ++sums.read;
    if (v.ucVtlBatVirtualStringSensorControl == kSensorControlRequest)
      jar->usVtlBatJarSensorControl = static_cast<uint16_t>(JarSensorControl::measureNow);
    if (jar->usVtlBatJarSensorStatus == static_cast<uint16_t>(JarSensorStatus::measuring)) sums.local |= kMinorByte;
    // The total takes in every jar found, whatever its sensor status, because the string voltage
    // is derived from it. Take applies the stricter test for the extremes.
    sums.total += jar->usVtlBatJarVoltageHiRes;
    sums.Take(*jar);
    // Equalize is addressed by the parent string and the physical jar number, not by the
    // substring's own numbering. It runs first so that the status tested next is the one it leaves
    // behind.
    Equalize(parent, jar->usVtlBatJarPhysicalJarNumber);
    if (jar->vtlBatJarEqualizationStatus == 2 || jar->vtlBatJarEqualizationStatus == 9)
      ws.workingStringSummaryStatus |= kBleedingByte;
    // The comparison is strict: with a threshold of -30, a change of -31 counts as low and -30
    // does not.
    if (jar->sVtlBatJarCellAdmittanceChange < v.sVtlBatVirtualStringAggregateAdmittanceThreshold) ++sums.lowAdmittance;
    if (StatusCounts(jar->usVtlBatJarSensorStatus)) MergeJar(jarRow, &ws);
  }

  // Converts the high-resolution total to string units, rounding half up: 5449 gives 54 and 5450
  // gives 55.
  v.usVtlBatVirtualStringVoltage = static_cast<uint16_t>(sums.total / 100 + (sums.total % 100 > 49 ? 1 : 0));
  v.usVtlBatVirtualStringStatus = sums.status;
  StoreVoltages(v, sums);
  SetAggregateStatus(v, sums.lowAdmittance);
  if (v.usVtlBatVirtualStringType != kBatteryPackType) {
    // Parents outside 1 to 6 do not pass on their type, so the substring keeps the one it has.
    if (parent >= 1 && parent <= 6) v.usVtlBatVirtualStringType = p->usVtlBatStringType;
    v.usVtlBatVirtualStringSensorComStatus = sums.com;
  }
  // Cleared after the jar loop, so that every jar has seen the request and the next pass does not
  // repeat it.
  if (v.ucVtlBatVirtualStringSensorControl == kSensorControlRequest) v.ucVtlBatVirtualStringSensorControl = 1;
  // Receives the record itself, so this pass's voltage, currents and status are stored before the
  // call.
  HandleVirtualStringDischarge(&v, row, parentRow);

  MergeVirtualString(row, sums.status, &ws, true);
  // The rim's communication alarm counts in the same states as the measured values in
  // MergeVirtualString. Without a rim row, MergeDiscrete adds nothing.
  if (sums.status == 1 || sums.status == 4 || sums.status == 5 || sums.status == 6 || sums.status == 7 ||
      sums.status == 9)
    MergeDiscrete(ptrVtlEntityComStatusDP, rimEntityRow, kEntityComBit, &ws);
  if (sums.com == static_cast<uint16_t>(ComStatus::failed)) sums.local |= kComFailedByte;
  StoreSummary(v, ws, sums.local);
}

void UpdateCombinedVirtualStrings() {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  if (vstrings::SiteMode() != VirtualStringMode::combined || c == nullptr) return;
  AddJarsToCombinedVirtualString();
  // Every virtual string's alarms reach the published words.
  uint32_t major = 0, minor = 0;
  for (uint16_t number = kFirstCombinedVirtualString; number <= kLastCombinedVirtualString; ++number) {
    const uint16_t row = vstrings::VirtualStringRow(number);
    VtlBatVirtualStringDefinations* vp = vstrings::VirtualStringAt(row);
    if (vp == nullptr) continue;
    VtlBatVirtualStringDefinations& v = *vp;
    // Each virtual string walks six strings and their jars, so the watchdog is reset once per
    // virtual string.
    ResetWatchdog();
    // Fresh for each virtual string, so one string's alarms do not show in the next one's summary
    // byte.
    WorkingAlarmStatus ws{};
    Sums sums;
    uint16_t voltage = 0, jars = 0, type = 0;
    bool firstMember = true;
    uint16_t lastStringRow = kNoRow;
    // Adding 64 turns the number into an ASCII capital letter, 1 becoming A. Substrings pass a
    // plain number instead.
    FeedGroundMonitor(v, static_cast<char>(number + 64));

    for (uint16_t string = 1; string <= 6; ++string) {
      const uint16_t stringRow = vstrings::StringRow(string);
      VtlBatStringDefinations* s = vstrings::StringAt(stringRow);
      if (s == nullptr) continue;
      lastStringRow = stringRow;
      // This stands before the membership test, so the string that supplies the currents need not
      // be a member. Sensor 0 zeroes them, and a number above 6 leaves them untouched.
      if (v.ucVtlBatVirtualStringCurrentSensor == string) {
        CopyCurrents(v, *s);
      } else if (v.ucVtlBatVirtualStringCurrentSensor == 0) {
        v.sVtlBatVirtualStringCurrent = 0;
        v.sVtlBatVirtualStringDischargeCurrent = 0;
        v.usVtlBatVirtualStringRippleCurrent = 0;
      }
      // Repeated for each string because the copy or zeroing just above may have overwritten the
      // discharge current again.
      DischargeCurrentFromRim(v.ucVtlBatVirtualStringDischargeCurrentRim, v.ucVtlBatVirtualStringDischargeCurrentInput,
                              v.ucVtlBatVirtualStringDischargeCurrentPolarity, &v.sVtlBatVirtualStringDischargeCurrent);
      if (s->ucVtlBatStringVirtualString != number) continue;

      // From here on only members are handled. Control settings flow down from the virtual string
      // to its members, while measurements flow up.
      s->ucVtlBatStringEqualizationControl = v.ucVtlBatVirtualStringEqualizationControl;
      // Discharge control is passed down only for this value, so otherwise a member keeps its own
      // control and timeout.
      if (v.ucVtlBatVirtualStringDischargeControl == kSimulatedDischarge) {
        s->ucVtlBatStringDischargeControl = v.ucVtlBatVirtualStringDischargeControl;
        s->usVtlBatStringDischargeTimeout = v.usVtlBatVirtualStringDischargeTimeout;
      }
      s->vtlBatStringPeriodicLoggingControl = v.ucVtlBatVirtualStringPeriodicLoggingControl;
      s->vtlBatStringDischargeLoggingControl = v.ucVtlBatVirtualStringDischargeLoggingControl;
      sums.status = MergeStringStatus(sums.status, s->usVtlBatStringStatus);
      // The voltage is the sum of the members' own string voltages, not a rounding of the jar
      // total as in UpdateSubstring.
      voltage = static_cast<uint16_t>(voltage + s->usVtlBatStringVoltage);
      jars = static_cast<uint16_t>(jars + s->usVtlBatStringJars);
      sums.total += s->uiVtlBatStringJarVoltageTotalHiRes;
      sums.read = static_cast<uint16_t>(sums.read + s->ucVtlBatStringSensorCount);
      // The member's whole summary byte is carried up, so its jar conditions need not be worked
      // out again here.
      sums.local |= s->ucVtlBatStringSummaryStatus;
      if (s->usVtlBatStringSensorComStatus != static_cast<uint16_t>(ComStatus::normal))
        sums.com = static_cast<uint16_t>(ComStatus::failed);
      // The first member sets the type and any different one makes it mixed: types 1, 1 stay 1,
      // while 1, 2 give 3. Once mixed, it stays mixed.
      if (firstMember)
        type = s->usVtlBatStringType;
      else if (type != s->usVtlBatStringType)
        type = kMixedType;
      firstMember = false;
      // The jars are visited for the extremes, the low admittance count and the measure request.
      // Totals and sensor counts already came from the string records.
      for (uint16_t k = 1; k <= s->usVtlBatStringJars && k <= kMaxJarsPerString; ++k) {
        VtlBatJarDefinations* jar = vstrings::JarAt(vstrings::JarRow(string, k));
        if (jar == nullptr) continue;
        if (v.ucVtlBatVirtualStringSensorControl == kSensorControlRequest)
          jar->usVtlBatJarSensorControl = static_cast<uint16_t>(JarSensorControl::measureNow);
        sums.Take(*jar);
        if (jar->sVtlBatJarCellAdmittanceChange < v.sVtlBatVirtualStringAggregateAdmittanceThreshold)
          ++sums.lowAdmittance;
      }
    }

    v.usVtlBatVirtualStringVoltage = voltage;
    v.usVtlBatVirtualStringStatus = sums.status;
    v.usVtlBatVirtualStringType = type;
    v.usVtlBatVirtualStringJars = jars;
    StoreVoltages(v, sums);
    v.usVtlBatVirtualStringSensorComStatus = sums.com;
    if (v.ucVtlBatVirtualStringSensorControl == kSensorControlRequest) v.ucVtlBatVirtualStringSensorControl = 1;
    HandleVirtualStringDischarge(&v, row, lastStringRow);
    // The low jars of all members are counted together against the one block threshold.
    SetAggregateStatus(v, sums.lowAdmittance);

    MergeVirtualString(row, sums.status, &ws, false);
    // A sensor number without a float current sensor unit gives 0 and skips both merges. Otherwise
    // the unit's sensor status and its communication status are looked up under separate keys.
    if (const uint16_t fcs = FcsEntityOfString(v.ucVtlBatVirtualStringCurrentSensor); fcs != 0) {
      MergeDiscrete(ptrVtlRaFcsFloatSensorStatusDP, Find(ptrVtlRaFcsIndex, fcs, 1, kMaxFcs), kFloatSensorBit, &ws);
      MergeDiscrete(ptrVtlEntityComStatusDP, Find(ptrEntPhysicalTableIndex, fcs, 0, kMaxEntities), kEntityComBit, &ws);
    }
    StoreSummary(v, ws, sums.local);
    major |= ws.workingSummaryMajorAlarmStatus;
    minor |= ws.workingSummaryMinorAlarmStatus;
  }
  // Published once after the loop, so readers do not see words that are still being built. Both
  // start from zero each pass, so cleared alarms drop out.
  c->uiSummaryVSMajorAlarmStatus = major;
  c->uiSummaryVSMinorAlarmStatus = minor;
}
