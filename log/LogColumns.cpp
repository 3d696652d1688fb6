// The column formatters of the string, virtual-string and group logs, and
// the per-jar blocks.
#include <cstdio>
#include <cstring>

#include "EntityTable.h"
#include "IndexTable.h"
#include "LogLine.h"
#include "LogWriters.h"
#include "SharedSegments.h"
#include "Utilities.h"

// Filled by GetTheRowForEachJar and read by JarRecord, so the fill must come before the per-jar
// blocks of the same string. Jars count from 1; slot 0 is unused.
uint16_t JarRows[kMaxLineJars + 1];

namespace {

// Fits in an int16_t, so signed fields can hold it too and the casts below keep its value.
constexpr uint16_t kNoReadingValue = 32100;

char* Text(char* end, const char* text) { return end + std::sprintf(end, "%s", text); }

}  // namespace

char* AutoManual(int manual, char* end) {
  if (manual == 0) return Text(end, "Auto,");
  if (manual == 1) return Text(end, "Man,");
  return Text(end, ",");
}

char* StringVoltage(uint16_t value, char* end) { return Display1DecimalPlace(value, end); }

// The cause counts only for status 2: with cause 2 the text is Discharge (String Voltage), with an
// unlisted cause such as 9 plain Discharge. A status other than 1 or 2 leaves the column empty.
char* StringDischargeStatus(uint16_t status, uint8_t cause, char* end) {
  if (status == 1) return Text(end, "Normal,");
  if (status != 2) return Text(end, ",");
  switch (cause) {
    case 1: return Text(end, "Discharge (Current Sensor),");
    case 2: return Text(end, "Discharge (String Voltage),");
    case 3: return Text(end, "Discharge (Simulated),");
    case 4: return Text(end, "Discharge (Virtual String),");
    case 5: return Text(end, "Discharge (RIM Discharge Sensor),");
    default: return Text(end, "Discharge,");
  }
}

char* StringRechargeStatus(uint16_t status, char* end) {
  return Text(end, status == 2 ? "Recharge (Post Discharge Time)," : ",");
}

// The marker is tested before formatting; otherwise 32100 would be printed as if it were a
// measured current.
char* StringFloatCurrent(int16_t milliamps, char* end) {
  if (milliamps == static_cast<int16_t>(kNoReadingValue)) return DisplayNa(end);
  return Display3SignedDecimalPlaces(static_cast<uint16_t>(milliamps), end);
}

char* StringDischargeCurrent(int16_t amps, char* end) {
  if (amps == static_cast<int16_t>(kNoReadingValue)) return DisplayNa(end);
  return end + std::sprintf(end, "%d,", amps);
}

char* StringRippleCurrent(uint16_t value, char* end) {
  if (value == kNoReadingValue) return DisplayNa(end);
  return Display1DecimalPlace(value, end);
}

char* StringJarVoltageDelta(uint16_t millivolts, char* end) { return Display3DecimalPlaces(millivolts, end); }

char* SensorComStatus(uint16_t status, char* end) {
  if (status == 1) return Text(end, "Normal,");
  if (status == 2) return Text(end, "Failed,");
  return Text(end, ",");
}

char* StringRemainingCapacity(uint16_t value, char* end) {
  if (value == kNoReadingValue) return DisplayNa(end);
  return Display1DecimalPlace(value, end);
}

char* StringStateOfCharge(uint16_t value, char* end) {
  if (value == kNoReadingValue) return DisplayNa(end);
  return Display2DecimalPlaces(value, end);
}

// The comma and the terminator are added after the copied name, so the buffer needs two bytes
// beyond it.
char* StringName(const char* name, size_t size, char* end) {
  end = CopyLogText(name, size, true, end);
  *end++ = ',';
  *end = '\0';
  return end;
}

// Slots past jars keep the rows of an earlier call, so the blocks that follow must not ask for
// more jars than were filled here. Without an index, each jar asked for gets kNoRow.
void GetTheRowForEachJar(int jars, uint16_t key, int virtualFlag) {
  IndexColumn* index = virtualFlag != 0 ? ptrVtlBatVirtualBatteryIndex : ptrVtlBatBatteryIndex;
  for (int jar = 1; jar <= jars && jar <= kMaxLineJars; ++jar) {
    const uint16_t jarKey[3] = {key, static_cast<uint16_t>(jar), 0};
    JarRows[jar] = index != nullptr ? FindTheIndexRow(index, jarKey) : kNoRow;
  }
}

namespace {

// Rows from the virtual and the plain index lead into the same jar table. The jar number is not
// checked here; the callers' loops hold it to 1 through kMaxLineJars.
const VtlBatJarDefinations* JarRecord(int jar) {
  const uint16_t row = JarRows[jar];
  if (row == kNoRow || row >= kMaxJars || ptrVtlBatBatteryObjects == nullptr) return nullptr;
  return &ptrVtlBatBatteryObjects[row];
}

// Two kinds of gap are kept apart: a jar without a record goes to DisplayComma, a jar whose field
// holds the marker to DisplayNa.
char* JarVoltage(const VtlBatJarDefinations* jar, char* end) {
  if (jar == nullptr) return DisplayComma(end);
  if (jar->usVtlBatJarVoltageHiRes == kNoReadingValue) return DisplayNa(end);
  return Display3DecimalPlaces(jar->usVtlBatJarVoltageHiRes, end);
}

char* JarAdmittance(const VtlBatJarDefinations* jar, char* end) {
  if (jar == nullptr) return DisplayComma(end);
  if (jar->usVtlBatJarCellAdmittance == kNoReadingValue) return DisplayNa(end);
  return end + std::sprintf(end, "%u,", static_cast<unsigned>(jar->usVtlBatJarCellAdmittance));
}

char* JarTemperature(const VtlBatJarDefinations* jar, char* end) {
  if (jar == nullptr) return DisplayComma(end);
  if (jar->sVtlBatJarTemperature == static_cast<int16_t>(kNoReadingValue)) return DisplayNa(end);
  return end + std::sprintf(end, "%d,", static_cast<int>(jar->sVtlBatJarTemperature));
}

}  // namespace

// A jar without a record still gets its column, so jar 3 stays third when jar 2 has none.
void VoltageForEachJar(LogLine& line, int jars) {
  for (int jar = 1; jar <= jars && jar <= kMaxLineJars; ++jar) line.Column(JarVoltage, JarRecord(jar));
}

void AdmittanceForEachJar(LogLine& line, int jars) {
  for (int jar = 1; jar <= jars && jar <= kMaxLineJars; ++jar) line.Column(JarAdmittance, JarRecord(jar));
}

// Reads the same JarRows as the voltage and admittance blocks, so one fill serves all three.
void TemperatureForEachJar(LogLine& line, int jars) {
  for (int jar = 1; jar <= jars && jar <= kMaxLineJars; ++jar) line.Column(JarTemperature, JarRecord(jar));
}
