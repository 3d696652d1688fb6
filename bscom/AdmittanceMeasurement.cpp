// Admittance measurement: the schedule of each jar, the measurement on the
// sensor and the conversion of its result.
//
// Map: the decision (HandleAdmittanceMeasurements), the measurement
// (RunAdmittanceMeasurement: hold-off, start, wait, read), the conversion
// (StoreAdmittance), the calibration and the contact admittance.
#include "AdmittanceMeasurement.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "BatteryObjects.h"
#include "BatterySensorBus.h"
#include "BoardClock.h"
#include "BsCom.h"
#include "CommonMemory.h"
#include "JarReadings.h"
#include "Logging.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"
#include "UpdateCounter.h"
#include "VirtualStringRollup.h"
#include "VirtualStrings.h"
#include "WallClock.h"

namespace {

// Step codes sent with kBsAdmittanceStep: two ways to start a measurement, and one to fetch its
// result.
constexpr uint8_t kStepStartSingle = 1, kStepStartDouble = 2, kStepRead = 3;
constexpr uint32_t kSettleMs = 100;
constexpr uint32_t kWaitStepMs = 1000;
constexpr uint32_t kWaitNewSensorsMs = 12000, kWaitOldSensorsMs = 20000;
constexpr uint16_t kNewSensorHardware = 111;
constexpr uint32_t kReadPauseMs = 200;
// One read at once and up to 30 more, each after a pause of 200 ms: at least 6 s before the
// measurement is given up.
constexpr int kReadTries = 31;
constexpr int32_t kMicroOhmsPerSiemens = 1000000;
constexpr int32_t kLargestAdmittance = 32767;
constexpr uint16_t kReportAbove = 20000;
// Compared with "at most", so a retry counter that starts at 0 allows three tries (0, 1 and 2).
constexpr uint16_t kFirstRetriesAllowed = 2;
constexpr uint8_t kStringMeasuringBit = 0x04;
constexpr uint16_t kCalibrationRequested = 0x01, kCalibrationDone = 0x02, kCalibrationKeep = 0x04;
// The marks include kCalibrationDone. The kept bits leave out the request bit 0x01, so a finished
// calibration does not run again on the next result.
constexpr uint16_t kCalibratedMarks = 0x82, kCalibrationFlagsKept = 0x7C;

constexpr uint16_t Code(JarSensorControl c) { return static_cast<uint16_t>(c); }
constexpr uint16_t Code(JarSensorStatus s) { return static_cast<uint16_t>(s); }

// Joins two bytes, high byte first, as a signed value: 0xFF 0xFE gives -2.
int16_t Big16(const uint8_t* b) { return static_cast<int16_t>(b[0] << 8 | b[1]); }

// n / d rounded half up as the sensors' arithmetic does it (remainder at
// least d / 2); n and d positive.
int32_t RoundedQuotient(int32_t n, int32_t d) { return n / d + (n % d >= d / 2 ? 1 : 0); }

// Takes three or four numbers; a format with three places ignores the last. Text longer than the
// log line is cut off by snprintf.
void PostDebug(const char* format, int a, int b, int c, int d = 0) {
  char line[kLogTextMax + 1];
  std::snprintf(line, sizeof line, format, a, b, c, d);
  LogDebug(line);
}

void PostDetails(int admittanceCounts, int voltageCounts, int constant, int contact, int calibrated,
                 int spuriousResistance) {
  PostDebug("gn5bscom, Admit AtoD %d  volt AtoD %d  magic # %d contact %d", admittanceCounts, voltageCounts, constant,
            contact);
  const CommonNonvolatileMemory* n = ptrCommonNonvolatileMemory;
  PostDebug("gn5bscom, jar_S_cal %d  spuriousR %d  2Vcal %d", calibrated, spuriousResistance,
            n ? n->conductanceCal2V : 0);
}

// One jar and its string, resolved once. RunAdmittanceMeasurement checks both pointers for null
// before it passes this on, so the helpers use them unchecked.
struct Target {
  uint16_t string, jar, stringRow, jarRow;
  VtlBatStringDefinations* s;
  VtlBatJarDefinations* j;
};

// Keeps the string's two signs of a running measurement in step: the state value (2 running, 1
// not) and one bit of the summary byte, whose other bits stay as they are.
void SetMeasuring(const Target& t, bool on) {
  t.s->vtlBatStringMeasurement = on ? 2 : 1;
  if (on)
    t.s->ucVtlBatStringSummaryStatus |= kStringMeasuringBit;
  else
    t.s->ucVtlBatStringSummaryStatus &= static_cast<uint8_t>(~kStringMeasuringBit);
}

// A measurement that produced no result: the request is dropped, the jar
// shows a warning.
int16_t Fail(const Target& t) {
  // Takes back a measureNow or measureInitial request, so the next poll does not start it again.
  // The last cell admittance is left alone and answered.
  t.j->usVtlBatJarSensorControl = Code(JarSensorControl::enabled);
  t.j->usVtlBatJarSensorStatus = Code(JarSensorStatus::warning);
  t.s->vtlBatStringMeasurement = 1;
  UpdateTheVirtualStringAdmittanceStatus(t.string, t.jar);
  return static_cast<int16_t>(t.j->usVtlBatJarCellAdmittance);
}

// The calibration request of the jar, handled on every good result.
void ApplyCalibrationFlags(const Target& t, const Message& reply, int16_t counts, int16_t cells, int16_t contact) {
  VtlBatJarDefinations& j = *t.j;
  const uint16_t flags = j.vtlBatBatteryCalibrationFlags;
  if (flags & kCalibrationRequested) {
    // Without a measured reference there is nothing to calibrate against. The request then removes
    // the calibration instead: resistance and flags go back to 0.
    if (j.vtlBatBatteryMeasuredCellAdmittance != 0) {
      CalibrateAdmittance(&reply, t.string, t.stringRow, t.jar, t.jarRow, counts, cells, contact);
    } else {
      j.vtlBatBatterySpuriousResistance = 0;
      j.vtlBatBatteryCalibrationFlags = 0;
    }
    RaiseUpdateCounter(j.usVtlBatJarUpdateRequired);
  } else if (flags & kCalibrationKeep) {
    // Clears the keep bit and leaves the done bit set: 0x86 becomes 0x82.
    j.vtlBatBatteryCalibrationFlags =
        static_cast<uint16_t>((flags & ~(kCalibrationDone | kCalibrationKeep)) | kCalibrationDone);
  }
}

// Converts a good result into the jar's admittance. *stored is set when a new
// cell admittance was kept.
int16_t StoreAdmittance(const Target& t, const Message& reply, bool* stored) {
  VtlBatJarDefinations& j = *t.j;
  const uint8_t* rx = reply.rxBuffer;
  // Layout of the reply: the jar type in byte 4, then three values of two bytes each, from bytes
  // 6, 8 and 10.
  const uint8_t type = rx[4];
  const int16_t constant = Big16(rx + 6), voltageCounts = Big16(rx + 8), counts = Big16(rx + 10);
  // Only type 2 has a contact correction; the string number serves as the port number.
  const int16_t contact = type == 2 ? ContactAdmittance(t.string) : 0;

  // Also guards the division below, whose divisor is then at least 3. With counts 10 and contact
  // 17 the difference is -7, and the error code becomes 8010.
  if (counts - contact <= 2) {
    j.usVtlBatJarAdmittanceErrorCode = static_cast<uint16_t>(counts + kAdmittanceTooLowBase);
    return Fail(t);
  }
  // Counts above 1024 are an error code of the sensor and no reading. The old cell admittance is
  // answered and *stored stays false, so it cannot become the initial value.
  if (counts > kSensorErrorLimit) {
    j.usVtlBatJarAdmittanceErrorCode = static_cast<uint16_t>(counts);
    if (counts == kSensorBusyError) j.uiVtlBatJarAdmittancePOSIXTime += kAdmittanceHoldOffSeconds;
    UpdateTheVirtualStringAdmittanceStatus(t.string, t.jar);
    return static_cast<int16_t>(j.usVtlBatJarCellAdmittance);
  }

  j.usVtlBatJarSensorStatus = Code(JarSensorStatus::normal);
  UpdateTheVirtualStringAdmittanceStatus(t.string, t.jar);
  // Half the type, at least 1: types 1 and 2 give 1 cell, 6 gives 3, 16 gives 8.
  const int16_t cells = static_cast<int16_t>(type / 2 > 0 ? type / 2 : 1);
  // Must come before the spurious resistance is read below, so that a new calibration already
  // applies to this reading.
  ApplyCalibrationFlags(t, reply, counts, cells, contact);

  const int32_t d = counts - contact;
  // With voltage counts 3000, constant 100 and d = 300 this gives 1000 S. The product of two
  // 16-bit values fits into 32 bits.
  const int32_t siemens = RoundedQuotient(static_cast<int32_t>(voltageCounts) * constant, d);
  const int16_t spurious = j.vtlBatBatterySpuriousResistance;
  if (siemens > kLargestAdmittance) {
    j.usVtlBatJarAdmittanceErrorCode = kAdmittanceTooBig;
    PostDebug("gn5bscom, ERROR - Too Big  str %d jar %d Admittance %d S", t.string, t.jar, siemens);
    PostDetails(counts, voltageCounts, constant, contact, kNoReading16, spurious);
    return Fail(t);
  }
  int32_t calibrated = siemens;
  // The correction is added as a series resistance in micro-ohms: 1000 S is 1000, plus 250 is
  // 1250, which is 800 S. A sum of 0 or less leaves the reading uncorrected.
  if (spurious != 0 && siemens != 0) {
    const int32_t resistance = RoundedQuotient(kMicroOhmsPerSiemens, siemens);
    if (resistance + spurious > 0) calibrated = RoundedQuotient(kMicroOhmsPerSiemens, resistance + spurious);
  }
  // Set before the plausibility check below, so it also shows a reading that is then discarded.
  j.usVtlBatJarAdmittance = static_cast<uint16_t>(calibrated);

  const CommonNonvolatileMemory* n = ptrCommonNonvolatileMemory;
  const int32_t cal2V = n ? n->conductanceCal2V : 0, cal12V = n ? n->conductanceCal12V : 0;
  const uint16_t initial = j.usVtlBatJarCellInitialAdmittance;
  int32_t cell;
  bool discarded = false;
  // Scales the reading to one cell by the type. The default multiplies by 6 after adding the 12 V
  // correction: 500 with a correction of 10 gives 3060.
  switch (type) {
    case 2: cell = calibrated + cal2V; break;
    case 6: cell = calibrated * 3; break;
    case 16: cell = calibrated * 8; break;
    case 1: cell = calibrated; break;
    default:
      cell = (calibrated + cal12V) * 6;
      // Above twice the initial value per cell the reading is not believed: with an initial 3000
      // the limit is 2 * 500 = 1000. An initial value of 0 switches the check off.
      discarded = initial != 0 && calibrated > 2 * (initial / 6);
      break;
  }
  if (discarded) {
    PostDebug("gn5bscom, string %d jar %d Admittance reading discarded New %d Initial %d", t.string, t.jar, calibrated,
              initial / 6);
  } else {
    j.usVtlBatJarCellAdmittance = static_cast<uint16_t>(cell);
    j.usVtlBatJarAdmittanceErrorCode = 0;
    *stored = true;
  }
  // The times are set for a discarded reading too; only the cell admittance, its error code and
  // *stored are left as they were.
  t.s->uiVtlBatStringLastAdmittanceMeasTime = BscomUtcSeconds();
  j.uiVtlBatJarAdmittancePOSIXTime = BscomLocalSeconds();
  struct tm local;
  GetLocalDateAndTime(&local);
  EncodeDateAndTime(j.cVtlBatJarAdmittanceTime, &local);
  const uint16_t now = j.usVtlBatJarCellAdmittance;
  // kNoReading16 marks a missing value, so it is not reported as a high admittance.
  if (now > kReportAbove && now != kNoReading16) {
    PostDebug("gn5bscom, string %d jar %d Admittance %d S", t.string, t.jar, now);
    PostDetails(counts, voltageCounts, constant, contact, calibrated, spurious);
  }
  return static_cast<int16_t>(now);
}

// Waits while the sensor measures; the heartbeat and the temperature groups
// go on meanwhile.
void WaitFor(uint32_t startMs, uint32_t limitMs) {
  // The unsigned difference stays right when the millisecond counter wraps. The limit is checked
  // only between steps, so the wait can end more than a second after it.
  while (BoardMs() - startMs <= limitMs) {
    BoardSleepMs(kWaitStepMs);
    ServeWhileWaiting();
  }
}

}  // namespace

// The fallback is used only when the variable is unset. Text that is no number gives 0, as atoi
// does.
int16_t GetEnvVarShort(const char* name, int16_t fallback) {
  const char* value = std::getenv(name);
  return value ? static_cast<int16_t>(std::atoi(value)) : fallback;
}

// Reads the environment on every call. Port 3 looks for the general name with _PORT3 appended, and
// falls back to the general value.
int16_t ContactAdmittance(uint16_t port) {
  const int16_t general = GetEnvVarShort(kContactAdmittanceVariable, kContactAdmittanceDefault);
  char name[64];
  std::snprintf(name, sizeof name, "%s_PORT%u", kContactAdmittanceVariable, static_cast<unsigned>(port));
  return GetEnvVarShort(name, general);
}

// Finds the series resistance that makes the present reading match the reference. A reading of
// 1000 S is 1000 micro-ohms, and a reference of 1250 S is 800; for one cell the result is -200.
// StoreAdmittance then computes 1000 - 200 = 800 micro-ohms, which is 1250 S.
void CalibrateAdmittance(const Message* reply, uint16_t string, uint16_t /*stringRow*/, uint16_t jar, uint16_t jarRow,
                         int16_t admittanceCounts, int16_t cellCount, int16_t contactAdmittance) {
  VtlBatJarDefinations* j = vstrings::JarAt(jarRow);
  // Equal counts and contact would make the divisor below 0.
  if (j == nullptr || reply == nullptr || admittanceCounts == contactAdmittance) return;
  const int32_t v = Big16(reply->rxBuffer + 8), c = Big16(reply->rxBuffer + 6);
  const int32_t siemens = RoundedQuotient(v * c, admittanceCounts - contactAdmittance);
  if (siemens == 0) return;
  const int32_t resistance = RoundedQuotient(kMicroOhmsPerSiemens, siemens);
  const int32_t reference = j->vtlBatBatteryMeasuredCellAdmittance;
  if (reference == 0) return;
  const int32_t referenceResistance = RoundedQuotient(kMicroOhmsPerSiemens, reference);
  // The reference holds for one cell while the reading covers cellCount cells in series, hence the
  // factor.
  j->vtlBatBatterySpuriousResistance = static_cast<int16_t>(cellCount * referenceResistance - resistance);
  // Counts jars from 0 across all strings, so string and jar start at 1. It goes into the high
  // byte of the flags, where its low eight bits are kept.
  const uint16_t position = static_cast<uint16_t>((string - 1) * kMaxJarsPerString + (jar - 1));
  j->vtlBatBatteryCalibrationFlags = static_cast<uint16_t>(
      (position << 8) | (j->vtlBatBatteryCalibrationFlags & kCalibrationFlagsKept) | kCalibratedMarks);
}

// Takes one jar through the whole measurement and blocks until it is over, which takes many
// seconds. The checks come first and leave attempted false; from the start command on, every path
// clears the string's measuring state again.
AdmittanceOutcome RunAdmittanceMeasurement(uint16_t string, uint16_t jar) {
  AdmittanceOutcome out{0, false, false};
  const CommonNonvolatileMemory* n = ptrCommonNonvolatileMemory;
  if (n && n->testFixture == 1) return out;
  Target t{string, jar, vstrings::StringRow(string), vstrings::JarRow(string, jar), nullptr, nullptr};
  t.s = vstrings::StringAt(t.stringRow);
  t.j = vstrings::JarAt(t.jarRow);
  out.cellAdmittance = static_cast<int16_t>(kNoReading16);
  if (t.s == nullptr || t.j == nullptr) return out;
  VtlBatJarDefinations& j = *t.j;
  const bool requested = j.usVtlBatJarSensorControl == Code(JarSensorControl::measureNow);
  const CommonVolatileMemory* c = ptrCommonVolatileMemory;
  // A discharge holds back scheduled measurements but not an operator's measureNow. The answer is
  // then still kNoReading16.
  if (c && c->cDischarge == 1 && !requested) return out;
  out.cellAdmittance = static_cast<int16_t>(j.usVtlBatJarCellAdmittance);
  if (j.usVtlBatJarSensorStatus == Code(JarSensorStatus::sensorFault)) return out;

  const uint32_t now = BscomLocalSeconds();
  const uint32_t attempt = j.uiVtlBatJarAdmittanceAttemptPOSIXTime;
  // An attempt time later than now, as after the clock was set back, does not block. With an
  // attempt at 1000 and now 1100, 200 s remain.
  if (attempt != 0 && attempt <= now && now - attempt < kAdmittanceHoldOffSeconds) {
    j.vtlBatBatteryMeasurementDelayed = static_cast<uint16_t>(attempt + kAdmittanceHoldOffSeconds - now);
    // The 0 tells HandleAdmittanceMeasurements to keep the measureNow request until the hold-off
    // is over.
    if (requested) out.cellAdmittance = 0;
    return out;
  }

  out.attempted = true;
  j.vtlBatBatteryMeasurementDelayed = 0;
  j.usVtlBatJarSensorStatus = Code(JarSensorStatus::measuring);
  t.s->vtlBatStringMeasurement = 2;
  BoardSleepMs(kSettleMs);
  // Stamped before the sensor is started, so a failed measurement begins the hold-off as well.
  j.uiVtlBatJarAdmittanceAttemptPOSIXTime = now;
  SetMeasuring(t, true);
  UpdateTheVirtualStringAdmittanceStatus(string, jar);

  const uint8_t type = j.ucVtlBatJarType;
  const uint8_t step = (type == 1 || type == 2 || type == 16) ? kStepStartDouble : kStepStartSingle;
  Message m;
  // Taken before the start command, so the time on the bus counts towards the wait.
  const uint32_t started = BoardMs();
  GetSensorData(string, static_cast<uint8_t>(jar), kBsAdmittanceStep, step, t.jarRow, &m);
  UpdateCombinedVirtualStrings();
  WaitFor(started, j.usVtlBatBatterySensorHardwareVersion > kNewSensorHardware ? kWaitNewSensorsMs : kWaitOldSensorsMs);

  bool good = false;
  // Asks until a reply comes without a bus error. The first read follows the wait directly,
  // without a pause.
  for (int i = 0; i < kReadTries && !good; ++i) {
    if (i > 0) {
      BoardSleepMs(kReadPauseMs);
      ServeWhileWaiting();
    }
    GetSensorData(string, static_cast<uint8_t>(jar), kBsAdmittanceStep, kStepRead, t.jarRow, &m);
    good = m.error == 0;
  }
  j.iVtlBatJarAdmittanceStoppedTime = static_cast<int32_t>(BscomTicks());
  SetMeasuring(t, false);
  if (!good) {
    out.cellAdmittance = Fail(t);
    return out;
  }
  out.cellAdmittance = StoreAdmittance(t, m, &out.measured);
  return out;
}

int16_t MeasureAdmittance(uint16_t string, uint16_t jar) { return RunAdmittanceMeasurement(string, jar).cellAdmittance; }

// Decides from the jar's control value whether to measure in this poll, then settles the request
// and the retry counter. The percentage at the end is renewed even when nothing was measured,
// except after the early returns.
void HandleAdmittanceMeasurements(uint16_t string, uint16_t /*stringRow*/, uint16_t jarNumber, uint16_t jarRow) {
  if (BsComProgramState().uiLoops <= 3) return;
  VtlBatJarDefinations* j = vstrings::JarAt(jarRow);
  VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  if (j == nullptr || site == nullptr) return;
  // With no attempt yet the stored time is 0 and the difference is huge, so the jar is due at
  // once.
  const uint32_t sinceAttempt = BscomLocalSeconds() - j->uiVtlBatJarAdmittanceAttemptPOSIXTime;
  // The shortest schedule is two hours; a setting of 1 is raised and published as changed.
  if (site->usVtlBatMeasurementInterval == 1) {
    site->usVtlBatMeasurementInterval = 2;
    RaiseUpdateCounter(site->usVtlBatUpdateRequired);
  }
  const uint16_t interval = site->usVtlBatMeasurementInterval;
  const uint16_t control = j->usVtlBatJarSensorControl;
  // Without a schedule only the operator's one-shot requests are served.
  if (interval == 0 && control != Code(JarSensorControl::measureNow) &&
      control != Code(JarSensorControl::measureInitial))
    return;

  switch (control) {
    case Code(JarSensorControl::enabled):
      if ((j->uiVtlBatJarAdmittancePOSIXTime == 0 || j->usVtlBatJarCellAdmittance == kNoReading16) &&
          j->ucVtlBatJarAdmittanceRetries <= kFirstRetriesAllowed) {
        // A first measurement that did not happen (hold-off, discharge, a
        // faulted sensor) is no failed try.
        if (!RunAdmittanceMeasurement(string, jarNumber).attempted) break;
        // Still no reading after a started measurement counts as a failed first try. After the
        // third, the jar waits for the normal interval.
        if (j->usVtlBatJarCellAdmittance == kNoReading16) {
          ++j->ucVtlBatJarAdmittanceRetries;
        } else {
          RaiseUpdateCounter(j->usVtlBatJarUpdateRequired);
          j->ucVtlBatJarAdmittanceRetries = 0;
        }
      } else if (sinceAttempt > static_cast<uint32_t>(interval) * 3600u) {
        // The interval is in hours and runs from the last attempt, good or failed: 24 means more
        // than 86400 s. Clearing the counter gives a jar without a reading three quick tries
        // again.
        MeasureAdmittance(string, jarNumber);
        j->ucVtlBatJarAdmittanceRetries = 0;
      }
      break;
    case Code(JarSensorControl::measureInitial): {
      // Only a value read from the sensor now may become the reference.
      const AdmittanceOutcome o = RunAdmittanceMeasurement(string, jarNumber);
      // During the hold-off nothing is measured, so the request stays and is tried again at the
      // next poll.
      if (o.measured && o.cellAdmittance != 0) {
        j->usVtlBatJarCellInitialAdmittance = static_cast<uint16_t>(o.cellAdmittance);
        j->usVtlBatJarSensorControl = Code(JarSensorControl::enabled);
        struct tm local;
        GetLocalDateAndTime(&local);
        EncodeDateAndTime(j->cVtlBatJarInitialAdmittanceTime, &local);
        RaiseUpdateCounter(j->usVtlBatJarUpdateRequired);
      }
      j->ucVtlBatJarAdmittanceRetries = 0;
      break;
    }
    case Code(JarSensorControl::measureNow):
      // A 0 means the measurement was put off by the hold-off, so the request stays in place.
      if (MeasureAdmittance(string, jarNumber) != 0) {
        j->usVtlBatJarSensorControl = Code(JarSensorControl::enabled);
        RaiseUpdateCounter(j->usVtlBatJarUpdateRequired);
      }
      j->ucVtlBatJarAdmittanceRetries = 0;
      break;
    default:
      // The other control values are served only while the jar has no initial admittance. Each
      // started measurement counts, and after three the jar becomes enabled.
      if (j->usVtlBatJarCellInitialAdmittance != kNoReading16) break;
      if (j->ucVtlBatJarAdmittanceRetries > kFirstRetriesAllowed) {
        j->usVtlBatJarSensorControl = Code(JarSensorControl::enabled);
      } else if (RunAdmittanceMeasurement(string, jarNumber).attempted) {
        ++j->ucVtlBatJarAdmittanceRetries;
        RaiseUpdateCounter(j->usVtlBatJarUpdateRequired);
      }
      break;
  }

  // Change in whole percent, cut towards zero: initial 3000 and cell 2400 give -20. It is 0 while
  // either value is missing or the last measurement left an error code.
  const int32_t initial = j->usVtlBatJarCellInitialAdmittance, cell = j->usVtlBatJarCellAdmittance;
  int32_t change = 0;
  if (initial != 0 && initial != kNoReading16 && cell != 0 && cell != kNoReading16 &&
      j->usVtlBatJarAdmittanceErrorCode == 0)
    change = cell >= initial ? (cell - initial) * 100 / initial : -((initial - cell) * 100 / initial);
  j->sVtlBatJarCellAdmittanceChange = static_cast<int16_t>(change);
}
