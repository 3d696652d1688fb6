// The battery model file (batterySpecs.csv) and what is derived from it per string:
// the run time at a current, interpolated in the model's 17 points, and the
// quality factor from the jars' admittance change; also the jar-type tables.
#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BankRunTime.h"
#include "DataFile.h"
#include "DevicePath.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SetupFile.h"
#include "SharedSegments.h"
#include "Supervisor.h"
#include "Utilities.h"

namespace {

constexpr const char* kModelFileFunction = "GetTheJarSpecs()";
constexpr int kCurrentsBehindModel = 5;  // the model's cell and four unread cells
constexpr uint32_t kModelReports = 10;

// A missing or unreadable file is met on every pass for every string.
RepeatedFailure modelFileFailure;
// Models not listed: ten reports, a final one, then silence, for the life of gn5main.
uint32_t modelNotFoundReports = 0;

// The first case-blind occurrence of `model` in the `length` bytes of text.
const char* FindModel(const char* text, size_t length, const char* model) {
  const size_t modelLength = std::strlen(model);
  // The sum on the left avoids an unsigned underflow when the model name is longer than the text,
  // and it keeps the comparison inside the bytes read.
  for (size_t at = 0; at + modelLength <= length; ++at)
    if (strncasecmp(text + at, model, modelLength) == 0) return text + at;
  return nullptr;
}

void ReportModelNotFound(const char* model) {
  if (modelNotFoundReports < kModelReports)
    HandleError(-1, "Battery spec find", model, kModelFileFunction);
  else if (modelNotFoundReports == kModelReports)
    HandleError(-1, "Final Message - Battery spec find", model, kModelFileFunction);
  // The counter stops at 11: values 0 to 9 give normal reports, 10 the final one, 11 none. It is
  // shared by all models, so a second unlisted model uses up the same ten.
  if (modelNotFoundReports <= kModelReports) ++modelNotFoundReports;
}

// 64 bits leave room for the scaled products in RunTimeAtMilliamps and for LLONG_MAX as the mark
// of an empty place.
struct Point {
  int64_t current;  // mA
  int64_t time;     // minutes
};

// The voltages are mV per cell and must be multiplied by the cells to get a jar: type 12 has 6 *
// 2120 = 12720 mV at open circuit.
struct JarTypeRow {
  uint8_t type;
  uint16_t cells;
  uint16_t cutoff;
  uint16_t openCircuit;
};
constexpr JarTypeRow kJarTypes[] = {
    {1, 1, 1000, 1200}, {2, 1, 1750, 2120}, {3, 2, 1000, 1200}, {4, 3, 1000, 1200},
    {6, 3, 1750, 2120}, {12, 6, 1750, 2120}, {16, 8, 1750, 2120},
};
// Stands in for a type not in the table, so the lookups need no error result; its figures equal
// those of type 2.
constexpr JarTypeRow kOtherJarType = {0, 1, 1750, 2120};

const JarTypeRow& JarTypeOf(uint8_t jarType) {
  for (const JarTypeRow& row : kJarTypes)
    if (row.type == jarType) return row;
  return kOtherJarType;
}

// Callers compare the result with kMaxJars before using it, which has to catch kNoRow as well.
uint16_t JarRowOf(uint16_t string, uint16_t jar) {
  const uint16_t key[3] = {string, jar, 0};
  return ptrVtlBatBatteryIndex != nullptr ? FindTheIndexRow(ptrVtlBatBatteryIndex, key) : kNoRow;
}

}  // namespace

void ResetBatteryModelFileState() {
  modelFileFailure.Clear();
  modelNotFoundReports = 0;
}

// Takes the model name from the curve and fills in only its currents. The caller must have zeroed
// them: points the row does not reach are left untouched, and the result is still 0. A failure
// returns 1, with the buffer released on each path.
int RunTime_GetJarSpecsFromFile(BatterySpecs* curve) {
  curve->cBatteryModel[sizeof curve->cBatteryModel - 1] = '\0';
  // An empty name would match at the first byte of any text, so names under two characters are
  // refused before the file is opened.
  if (std::strlen(curve->cBatteryModel) < 2) return 1;

  // One byte more than is read, so the text always ends in a NUL.
  char* text = static_cast<char*>(std::calloc(kBatterySpecsReadLimit + 1, 1));
  if (text == nullptr) {
    HandleError(errno, "Create file buffer", "", kModelFileFunction);
    return 1;
  }
  const std::string path = DevicePath(kBatterySpecsPath);
  FILE* file = OpenFile(path.c_str(), "r", 1);
  if (file == nullptr) {
    modelFileFailure.Report(errno, "File Open", path.c_str(), kModelFileFunction);
    std::free(text);
    return 1;
  }
  // Models beyond the read limit are not seen and count as not listed.
  const size_t length = std::fread(text, 1, kBatterySpecsReadLimit, file);
  CloseFile(path.c_str(), file);
  if (length == 0) {
    modelFileFailure.Report(errno, "File Read", path.c_str(), kModelFileFunction);
    std::free(text);
    return 1;
  }
  modelFileFailure.Clear();

  const char* model = FindModel(text, length, curve->cBatteryModel);
  if (model == nullptr) {
    ReportModelNotFound(curve->cBatteryModel);
    std::free(text);
    return 1;
  }
  const char* cell = SkipValues(model, kCurrentsBehindModel);
  // The cells follow the order of RunTime_SpecDischargeTimes, so position i belongs to its time i.
  // A cell without a value becomes 0, which the interpolation skips as no point.
  for (int i = 0; i < kCurvePoints && cell != nullptr; ++i) {
    const int16_t current = GetShortValue(cell, 0);
    curve->usDischargeCurrentToCutoff[i] = current == kNotGiven ? 0 : static_cast<uint16_t>(current);
    cell = SkipValues(cell, 1);
  }
  // Not earlier, because `cell` and `model` point into this buffer.
  std::free(text);
  return 0;
}

// Walks the points from short to long times, where currents normally fall, and looks for the
// neighbours above and below the load. Example: with 100 A for 60 minutes and 60 A for 120, a load
// of 80 A gives slope -60 * 1000000 / 40000 = -1500, and -20000 * -1500 / 1000000 + 60 = 90
// minutes.
uint16_t RunTimeAtMilliamps(const BatterySpecs* curve, uint32_t currentMilliamps) {
  const int64_t current = currentMilliamps;
  Point newestHigh{0, 0}, olderHigh{0, 0};
  Point newestLow{LLONG_MAX, LLONG_MAX}, olderLow{LLONG_MAX, LLONG_MAX};
  Point upper{}, lower{};
  bool haveUpper = false, haveLower = false;
  for (int i = 0; i < kCurvePoints; ++i) {
    if (curve->usDischargeCurrentToCutoff[i] == 0) continue;
    const Point point{static_cast<int64_t>(curve->usDischargeCurrentToCutoff[i]) * 1000,
                      RunTime_SpecDischargeTimes[i]};
    // With falling currents this pair settles on the first two points, the highest currents; the
    // low pair below moves along to the last two. They serve loads outside the table.
    if (point.current > olderHigh.current) {
      olderHigh = newestHigh;
      newestHigh = point;
    }
    if (point.current < olderLow.current) {
      olderLow = newestLow;
      newestLow = point;
    }
    if (point.current >= current) {
      upper = point;
      haveUpper = true;
    }
    if (point.current <= current) {
      lower = point;
      haveLower = true;
      // Stops at the first point at or below the load, but not before two points have been seen: a
      // load above the first point needs both of them to extrapolate.
      if (olderHigh.current > 0) break;
    }
  }
  // The load is below the whole table, so the line through the two lowest currents is extended.
  if (!haveLower) {
    lower = olderLow;
    upper = newestLow;
  } else if (!haveUpper) {
    lower = newestHigh;
    upper = olderHigh;
  }
  // A table without a usable pair gives no time rather than a division by 0.
  if (upper.current == LLONG_MAX || lower.current == LLONG_MAX) return 0;

  // Minutes per ampere in thousandths, cut toward zero as the table's
  // whole-ampere figures always were.
  int64_t slope = 1;
  if (upper.time != lower.time) {
    // Two times listed for one current would divide by 0.
    if (upper.current == lower.current) return static_cast<uint16_t>(upper.time);
    slope = (upper.time - lower.time) * 1000 * 1000 / (upper.current - lower.current);
  }
  const int64_t result = (current - upper.current) * slope / 1'000'000 + upper.time;
  // Extending the line to high loads can fall below zero: from 500 A for 1 minute and 400 A for 3,
  // a load of 600 A gives -1, returned as 0.
  return result < 0 ? 0 : static_cast<uint16_t>(result);
}

uint16_t RunTime_GetStringRunTimeFromBatterySpecs(const BatterySpecs* curve, uint16_t current) {
  return RunTimeAtMilliamps(curve, static_cast<uint32_t>(current) * 1000);
}

uint16_t GetNumberOfCellsPerJar(uint8_t jarType) { return JarTypeOf(jarType).cells; }
uint16_t GetCellCutoffVoltage(uint8_t jarType) { return JarTypeOf(jarType).cutoff; }
uint16_t GetCellOpenCircuitVoltage(uint8_t jarType) { return JarTypeOf(jarType).openCircuit; }

// 24 jars of type 2 have 50880 mV, returned as 508 tenths of a volt with the rest cut off.
uint16_t GetStringOpenCircuitVoltage(uint8_t jarType, uint16_t jars) {
  const uint32_t millivolts = static_cast<uint32_t>(jars) * GetNumberOfCellsPerJar(jarType) *
                              GetCellOpenCircuitVoltage(jarType);
  return static_cast<uint16_t>(millivolts / 100);
}

// The result points into `s`, so it must not outlive it. The jars of a physical string are
// numbered from 1.
RunTimeString RunTimeStringOf(VtlBatStringDefinations& s, uint16_t stringNumber) {
  return {s.usVtlBatStringJars,
          s.usVtlBatStringVoltage,
          s.usVtlBatStringDischargeStatus,
          s.sVtlBatStringDischargeCurrent,
          s.ucVtlBatStringBatteryBank,
          s.cVtlBatStringBatteryModel,
          &s.ucVtlBatStringBatSpecFound,
          &s.ucVtlBatStringQualityFactor,
          stringNumber,
          1};
}

// A virtual string has no jars of its own in the jar table: they are looked up under its parent
// string, from its starting jar on.
RunTimeString RunTimeStringOf(VtlBatVirtualStringDefinations& v) {
  return {v.usVtlBatVirtualStringJars,
          v.usVtlBatVirtualStringVoltage,
          v.usVtlBatVirtualStringDischargeStatus,
          v.sVtlBatVirtualStringDischargeCurrent,
          v.ucVtlBatVirtualStringBatteryBank,
          v.cVtlBatVirtualStringBatteryModel,
          &v.ucVtlBatVirtualStringBatSpecFound,
          &v.ucVtlBatVirtualStringQualityFactor,
          v.ucVtlBatVirtualStringParentString,
          v.ucVtlBatVirtualStringParentStartingJar};
}

uint16_t RunTime_GetStringRunTime(const RunTimeString& string, uint32_t currentMilliamps) {
  // The zeroing matters: currents missing in the file must read as no point.
  BatterySpecs curve{};
  CopyString(curve.cBatteryModel, string.model, sizeof curve.cBatteryModel);
  if (RunTime_GetJarSpecsFromFile(&curve) != 0) {
    *string.batSpecFound = kBatSpecNotFound;
    return kRunTimeUnknown;
  }
  *string.batSpecFound = kBatSpecFound;
  return RunTimeAtMilliamps(&curve, currentMilliamps);
}

// String number 0 makes the jars unreachable, which does no harm here because the run time needs
// only the model.
uint16_t RunTime_GetStringRunTime_Physical(VtlBatStringDefinations* string, uint16_t current) {
  return RunTime_GetStringRunTime(RunTimeStringOf(*string, 0), static_cast<uint32_t>(current) * 1000);
}

uint16_t RunTime_GetStringRunTime_Virtual(VtlBatVirtualStringDefinations* virtualString, uint16_t current) {
  return RunTime_GetStringRunTime(RunTimeStringOf(*virtualString), static_cast<uint32_t>(current) * 1000);
}

int16_t RunTime_GetStringAverageAdmittanceChange(const RunTimeString& string) {
  if (string.jarString == 0 || ptrVtlBatBatteryObjects == nullptr) return kNotGiven;
  int16_t sum = 0;  // kept in 16 bits
  int counted = 0;
  // The string's jars are taken as consecutive numbers from firstJar on.
  for (uint16_t n = 0; n < string.jars; ++n) {
    const uint16_t row = JarRowOf(string.jarString, static_cast<uint16_t>(string.firstJar + n));
    if (row >= kMaxJars) continue;
    const int16_t change = ptrVtlBatBatteryObjects[row].sVtlBatJarCellAdmittanceChange;
    // Jars without a value, like those without a row, are not counted, so they do not pull the
    // mean towards 0.
    if (change == kNotGiven) continue;
    sum = static_cast<int16_t>(sum + change);
    ++counted;
  }
  return counted == 0 ? kNotGiven : static_cast<int16_t>(sum / counted);
}

// One percent of quality for five percent of admittance change, cut toward zero: -12 gives -2, and
// -4 gives 0. Without any value the quality is not adjusted.
int16_t RunTime_GetStringQualityAdjustmentForAdmittanceChange(const RunTimeString& string) {
  const int16_t mean = RunTime_GetStringAverageAdmittanceChange(string);
  return mean == kNotGiven ? 0 : static_cast<int16_t>(mean / 5);
}

// A mean change of -20 percent gives 100 - 4 = 96.
uint8_t RunTime_GetStringQuality(const RunTimeString& string) {
  return static_cast<uint8_t>(100 + RunTime_GetStringQualityAdjustmentForAdmittanceChange(string));
}

// Needs the real string number: with 0 no jar would be found and the quality would come out as
// 100.
uint8_t RunTime_GetStringQuality_Physical(VtlBatStringDefinations* string, uint16_t stringNumber) {
  return RunTime_GetStringQuality(RunTimeStringOf(*string, stringNumber));
}

uint8_t RunTime_GetStringQuality_Virtual(VtlBatVirtualStringDefinations* virtualString) {
  return RunTime_GetStringQuality(RunTimeStringOf(*virtualString));
}
