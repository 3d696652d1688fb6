/*
 * Creates and erases battery jars across several tables that one slot number ties together.
 * CreateBattery looks up the string, adds an index row for the string and jar pair, and uses the
 * slot it gets back for the jar record, the birth certificate and the property records. A marker
 * in the jar record tells a filled record from a blank one, so a repeated create keeps the stored
 * readings. EraseJar clears the same slot again and then recounts the string's jars from the
 * index. The string has to exist before either of them does anything.
 */
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "EntityTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "StringObjects.h"
#include "TimeFunctions.h"

namespace {

// Both numbers are one-based and the upper limits are included, so 0 is refused while kMaxStrings
// itself passes.
bool JarKeyValid(uint16_t string, uint16_t jar) {
  return string >= 1 && string <= kMaxStrings && jar >= 1 && jar <= kMaxJarsPerString;
}

// Turns a result at or past kMaxStrings into kNoRow, so callers have one value to test before they
// index the string records.
uint16_t FindString(uint16_t string) {
  uint16_t key[3] = {string, 0, 0};
  uint16_t slot = EntityFind(ptrVtlBatStringIndex, key);
  return slot < kMaxStrings ? slot : kNoRow;
}

// The highest jar number of the string that has an active row, 0 for none.
uint16_t HighestJar(uint16_t string) {
  // Scans the whole index, since rows need not be in jar order. With active jars 1, 2 and 4 the
  // result is 4. Jar numbers above kMaxJarsPerString are passed over. The caller has checked the
  // index pointer.
  uint16_t highest = 0;
  for (uint16_t row = 0; row < ptrVtlBatBatteryIndex->usMaximumNumberOfRows; ++row) {
    const IndexRow* r = IndexRowAt(ptrVtlBatBatteryIndex, row);
    if (r->eRowStatus != RowStatus::active || static_cast<uint16_t>(r->sRowIndex[0]) != string) continue;
    uint16_t jar = static_cast<uint16_t>(r->sRowIndex[1]);
    if (jar > highest && jar <= kMaxJarsPerString) highest = jar;
  }
  return highest;
}

// Fills a blank record. The marker is cleared by the memset and written back last, so a record
// whose filling was cut short does not pass for a complete one.
void SetJarDefaults(VtlBatJarDefinations& j, uint16_t string, uint16_t jar, uint8_t nominalVoltage) {
  std::memset(&j, 0, sizeof j);
  j.usVtlBatJarSensorStatus = kNoReading16;
  j.usVtlBatJarSensorControl = 1;
  j.usVtlBatJarSensorLedControl = 1;
  j.usVtlBatJarElectrolyteLevel = 0;
  j.usVtlBatJarCellAdmittance = kNoReading16;
  j.sVtlBatJarCellAdmittanceChange = 0;
  j.ucVtlBatJarEqualizationCurrent = 0;
  // The field is signed, so it holds the bit pattern of kNoReading16; a comparison with the
  // constant needs the same cast.
  j.sVtlBatJarTemperature = static_cast<int16_t>(kNoReading16);
  // No reading yet: 0 would read as 0.00 V and raise the LOLO alarm.
  j.usVtlBatJarVoltage = kNoReading16;
  j.ucVtlBatJarTemperatureMeasurementStatus = 0;
  j.ucVtlBatJarElectrolyteCalibrationControl = 1;
  j.usVtlBatJarEqualizeSecondsPerHour = 0;
  j.usVtlBatJarEqualizeSeconds = 0;
  j.uiVtlBatJarVirtualStringEntityID = 0;
  j.ucVtlBatJarElectrolyteFaultCount = 16;
  j.iVtlBatJarAdmittanceStoppedTime = 0;
  j.iVtlBatJarTemperatureMeasureTime = 0;
  j.iVtlBatJarEqualizeStoppedTime = 0;
  j.ucVtlBatJarTemperatureCount = 0;
  j.vtlBatBatteryMeasurementDelayed = 0;
  j.usVtlBatJarRippleVoltage = kNoReading16;
  // The nominal voltage picks the wording: string 2, jar 5 at 2 V becomes "String 2, Cell 5", at
  // 12 V "String 2, Jar 5". Exactly 3 V still counts as a cell.
  std::snprintf(j.cVtlBatJarName, sizeof j.cVtlBatJarName,
                nominalVoltage <= 3 ? "String %d, Cell %d" : "String %d, Jar %d", string, jar);
  j.usVtlBatJarCellInitialAdmittance = 0;
  std::memset(j.cVtlBatJarInitialAdmittanceTime, 0, sizeof j.cVtlBatJarInitialAdmittanceTime);
  j.usVtlBatJarAdmittance = 0;
  j.usVtlBatJarAdmittanceErrorCode = 0;
  std::memset(j.cVtlBatJarAdmittanceTime, 0, sizeof j.cVtlBatJarAdmittanceTime);
  j.ucVtlBatJarAdmittanceRetries = 0;
  j.vtlBatBatteryMeasuredCellAdmittance = 0;
  j.vtlBatBatterySpuriousResistance = 0;
  j.vtlBatBatteryCalibrationFlags = 0;
  j.usVtlBatBatteryInitialized = kVtlBatJarMarker;
}

// Values 5, 4, 3 and 1 of the electrolyte level name texts of the constant memory.
struct ElectrolyteText {
  // Zero-based position in dvValues, so index 4 is value 5.
  int valueIndex;
  // An offset from the start of CommonConstantMemory, stored beside the key rK_comConst in place
  // of a pointer.
  size_t textOffset;
};
// Index 1, the second value, is left out on purpose of the table's loop: its trap text stays as
// registration left it.
constexpr ElectrolyteText kElectrolyteTexts[] = {
    {4, offsetof(CommonConstantMemory, electrolyteSensorText5)},
    {3, offsetof(CommonConstantMemory, electrolyteSensorText4)},
    {2, offsetof(CommonConstantMemory, electrolyteSensorText3)},
    {0, offsetof(CommonConstantMemory, electrolyteSensorText1)},
};

void SetElectrolyteTrapTexts(uint16_t slot) {
  // Without a property record for the slot there is nothing to label, and the jar is still
  // created.
  auto* dp = static_cast<DiscreteProperties*>(PropertyRecord(kJarProperties[kJarElectrolyteProperty], slot));
  if (dp == nullptr) return;
  for (const ElectrolyteText& text : kElectrolyteTexts) {
    dp->dvValues[text.valueIndex].eTrapTextKey = refKey::rK_comConst;
    dp->dvValues[text.valueIndex].iTrapTextOffset = static_cast<int32_t>(text.textOffset);
  }
}

void WritePlaceholderCertificate(VtlBatJarBirthCertificateDefinations& c) {
  // The clock is read once, so all the dates set from it in one certificate agree.
  int64_t now = GetUTCseconds();
  // The field size is passed in because the array decays to a pointer here; a longer text is cut
  // and still terminated.
  auto text = [](char* field, size_t size, const char* value) { std::snprintf(field, size, "%s", value); };
  text(c.cVtlBatJarSensorBirthModel, sizeof c.cVtlBatJarSensorBirthModel, "Test Model Number");
  c.llVtlBatJarSensorBirthAddress = 1234567890;
  c.usVtlBatJarBirthHWversion = 23;
  c.usVtlBatJarBirthFWversion = 45;
  c.llVtlBatJarBirthday = static_cast<uint64_t>(now);
  text(c.cVtlBatJarBirthLocation, sizeof c.cVtlBatJarBirthLocation, "Test Location");
  text(c.cVtlBatJarOperatorName, sizeof c.cVtlBatJarOperatorName, "Test operator Name");
  c.llVtlBatJarDeviceMAC = 0x010203040506;
  text(c.cVtlBatJarDeviceVersion, sizeof c.cVtlBatJarDeviceVersion, "ver 0.01");
  text(c.cVtlBatJarSerialNumber, sizeof c.cVtlBatJarSerialNumber, "ABC-123-xyz");
  text(c.cVtlBatJarModelNumber, sizeof c.cVtlBatJarModelNumber, "some Battery Model");
  c.usVtlBatJarBirthAdmittance = 6000;
  c.usVtlBatJarBirthVoltage = 12500;
  c.usVtlBatJarBirthTemperature = 20;
  text(c.cVtlBatJarBirthInfo, sizeof c.cVtlBatJarBirthInfo, "Birth Cert Info");
  text(c.cVtlBatJarBirthNotes, sizeof c.cVtlBatJarBirthNotes, "Birth Cert Notes");
  c.llVtlBatJarInstallDate = now;
  c.llVtlBatJarFirstControllerComDate = now;
  c.llVtlBatJarLastControllerComDate = now;
  c.llVtlBatJarLastFwUploadDate = now;
  c.llVtlBatJarAdmittanceInterval = 86400;
  c.llVtlBatJarVoltageInterval = 3600;
  c.usVtlBatJarLowVoltageThreshold = 10500;
  c.usVtlBatJarVoltageHystersis = 2;
  c.usVtlBatJarTemperatureHystersis = 3;
  c.usVtlBatJarAdmittanceHystersis = 200;
  text(c.cVtlBatJarRepairInfo, sizeof c.cVtlBatJarRepairInfo, "Repair Info");
  c.usVtlBatJarMaxVoltage = 0;
  c.usVtlBatJarMinVoltage = 16000;
  c.llVtlBatJarMaxVoltageTime = now;
  c.llVtlBatJarMinVoltageTime = now;
  c.llVtlBatJarMaxVoltageDuration = 3600;
  c.llVtlBatJarMinVoltageDuration = 3660;
  c.usVtlBatJarMaxTemperature = 0;
  c.usVtlBatJarMinTemperature = 16;
  c.llVtlBatJarMaxTemperatureTime = now;
  c.llVtlBatJarMinTemperatureTime = now;
  c.llVtlBatJarMaxTemperatureDuration = 3600;
  c.llVtlBatJarMinTemperatureDuration = 3660;
  c.usVtlBatJarMinAdmittance = 15000;
  c.llVtlBatJarMinAdmittanceTime = now;
  c.llVtlBatJarMinAdmittanceDuration = 3660;
  c.llVtlBatJarLoggingDataResetTime = 1;
  c.llVtlBatJarLastLowVoltageEventTime = now;
  c.llVtlBatJarTimeBelowLowVoltageThreshold = 360000;
  c.uiVtlBatJarRepowerCycles = 0;
  c.llVtlBatJarLastRepoweredTime = 0;
}

}  // namespace

// Returns the jar's slot, or kNoRow for a bad key, a missing table, an unknown string or an index
// that gives no usable slot. The string is looked up before the index row is added, so an unknown
// string leaves no orphan row behind.
uint16_t CreateBattery(uint16_t string, uint16_t jar, uint8_t nominalVoltage) {
  if (!JarKeyValid(string, jar) || ptrVtlBatBatteryIndex == nullptr || ptrVtlBatBatteryObjects == nullptr ||
      ptrVtlBatStringIndex == nullptr || ptrVtlBatStringObjects == nullptr)
    return kNoRow;
  uint16_t stringSlot = FindString(string);
  if (stringSlot == kNoRow) return kNoRow;
  uint16_t key[3] = {string, jar, 0};
  uint16_t slot = EntityAdd(ptrVtlBatBatteryIndex, key, RowStatus::active);
  // The slot indexes the jar records directly, so it must be below kMaxJars before the reference
  // is taken.
  if (slot >= kMaxJars) return kNoRow;
  VtlBatJarDefinations& j = ptrVtlBatBatteryObjects[slot];
  VtlBatStringDefinations& s = ptrVtlBatStringObjects[stringSlot];

  // Pending update and delete requests are dropped on each create, also for a record that is
  // otherwise kept.
  j.usVtlBatJarUpdateRequired = 0;
  j.usVtlBatJarDeleteRequired = 0;
  // Defaults go in only when the marker is absent. The counter raised is the string's, because its
  // set of jars has changed.
  if (j.usVtlBatBatteryInitialized != kVtlBatJarMarker) {
    SetJarDefaults(j, string, jar, nominalVoltage);
    RaiseUpdateCounter(s.usVtlBatStringUpdateRequired);
  }
  j.usVtlBatJarPhysicalStringNumber = string & 0xFF;
  j.usVtlBatJarPhysicalJarNumber = jar & 0xFF;
  j.uiVtlBatJarDischargeStartTime = 0;
  j.ucVtlBatJarDischargeHourRecorded = 55;
  j.ucVtlBatJarDischargeBlockUpdate = 55;
  // A record without an attempt time takes over the time of its last admittance value; in a
  // freshly filled record both are 0 and stay so.
  if (j.uiVtlBatJarAdmittanceAttemptPOSIXTime == 0)
    j.uiVtlBatJarAdmittanceAttemptPOSIXTime = j.uiVtlBatJarAdmittancePOSIXTime;

  // A failure in here is reported there and does not stop the create. The trap texts come after
  // RegisterProperties because they are written into the slot's property record.
  InitJarBirthCertificate(slot);
  RegisterProperties(kJarPropertyObject, kJarProperties, slot, {string, jar});
  SetElectrolyteTrapTexts(slot);

  // The count can only rise here: with a count of 8, creating jar 3 leaves 8 and creating jar 9
  // makes it 9. EraseJar is what lowers it.
  if (jar > s.usVtlBatStringJars) s.usVtlBatStringJars = jar;
  return slot;
}

// The argument packs the string into the high byte and the jar into the low byte: 0x0203 is string
// 2, jar 3. If the jar has no row, the erasing is skipped but the string's count is still
// refreshed.
void EraseJar(uint16_t stringAndJar) {
  uint16_t string = stringAndJar >> 8;
  uint16_t jar = stringAndJar & 0xFF;
  if (ptrVtlBatBatteryIndex == nullptr || ptrVtlBatBatteryObjects == nullptr || ptrVtlBatStringIndex == nullptr ||
      ptrVtlBatStringObjects == nullptr)
    return;
  uint16_t stringSlot = FindString(string);
  if (stringSlot == kNoRow) return;

  uint16_t key[3] = {string, jar, 0};
  uint16_t slot = EntityFind(ptrVtlBatBatteryIndex, key);
  if (slot < kMaxJars) {
    // This also wipes the marker field that CreateBattery checks before it keeps a record's
    // values.
    std::memset(&ptrVtlBatBatteryObjects[slot], 0, sizeof(VtlBatJarDefinations));
    if (ptrVtlBatJarBirthCertificateObjects)
      std::memset(&ptrVtlBatJarBirthCertificateObjects[slot], 0, sizeof(VtlBatJarBirthCertificateDefinations));
    // Properties are addressed by slot, so they go while the index row still ties the slot to this
    // jar. The row itself must be gone before HighestJar runs, which counts active rows.
    RemoveProperties(kJarProperties, slot);
    EntityDelete(ptrVtlBatBatteryIndex, key);
  }
  // The count names the highest jar that is left, whichever jar went.
  ptrVtlBatStringObjects[stringSlot].usVtlBatStringJars = HighestJar(string);
}

// Takes the slot of the jar, not its number. Both checks report and return, as the function has no
// result to hand back.
void InitJarBirthCertificate(uint16_t jarRow) {
  if (ptrVtlBatJarBirthCertificateObjects == nullptr) {
    HandleError(-1, "Function", "ptrVtlBatJarBirthCertificateObjects = Null", "InitJarBirthCertificate()");
    return;
  }
  if (jarRow >= kMaxJars) {
    HandleError(-1, "Function", "jarRow too big", "InitJarBirthCertificate()");
    return;
  }
  VtlBatJarBirthCertificateDefinations& c = ptrVtlBatJarBirthCertificateObjects[jarRow];
  c.usVtlBatJarBirthCertUpdateRequired = 0;
  if (c.usVtlBatJarBirthCertInitialized != kVtlBatJarBirthCertMarker) {
    std::memset(&c, 0, sizeof c);
    c.usVtlBatJarBirthCertVersion = 1;
    WritePlaceholderCertificate(c);
    c.usVtlBatJarBirthCertInitialized = kVtlBatJarBirthCertMarker;
    // Raised after the memset, which would otherwise set the counter back to 0.
    RaiseUpdateCounter(c.usVtlBatJarBirthCertUpdateRequired);
  }
  WritePlaceholderCertificate(c);
}
