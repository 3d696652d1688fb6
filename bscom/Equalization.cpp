// The equalization decision of a jar and the sensor's bleed commands.
#include "Equalization.h"

#include <cstring>

#include "BatteryObjects.h"
#include "BatterySensorBus.h"
#include "BoardClock.h"
#include "CommonMemory.h"
#include "Console.h"
#include "JarReadings.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "VirtualStrings.h"
#include "WallClock.h"

thread_local uint16_t TotalEqualizeComErrors = 0;

namespace {

constexpr int kTries = 5;
constexpr uint32_t kRetryPauseMs = 100;
constexpr uint16_t kLastHardwareWithoutBleed = 47;
constexpr int16_t kHottestJar = 70;
// Lies outside 0 to 23, so it cannot be mistaken for a real hour.
constexpr uint8_t kHourNotSet = 55;
constexpr uint8_t kControlEnabled = 1, kControlDisabled = 2;

constexpr uint8_t Code(EqualizationStatus s) { return static_cast<uint8_t>(s); }

bool Bleeding(uint8_t status) {
  return status == Code(EqualizationStatus::bleeding) || status == Code(EqualizationStatus::bleedingToo);
}

void CountFailure() {
  if (TotalEqualizeComErrors != 0xFFFF) ++TotalEqualizeComErrors;
}

// One equalization exchange with its tries; true on a good reply.
bool Exchange(uint16_t string, uint16_t jar, uint8_t command, const uint8_t* data, uint32_t dataLength, Message* m,
              bool pauseAfterSilence) {
  // The message is built anew for each try, since m also holds the previous reply. Five failed
  // tries add five to the error count. With pauseAfterSilence false, a try that got no reply is
  // repeated at once, while other errors still pause. There is no pause after the last try.
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    InitMessage(m);
    const uint8_t head[4] = {static_cast<uint8_t>(string), 0, static_cast<uint8_t>(jar), command};
    std::memcpy(m->txBuffer + 5, head, sizeof head);
    if (dataLength) std::memcpy(m->txBuffer + 9, data, dataLength);
    m->txLength = 9 + dataLength;
    m->expectedRxLength = kBsReplyLength;
    TxToAndRxFromSensor(m);
    if (m->error == 0) return true;
    CountFailure();
    if (attempt < kTries && (pauseAfterSilence || m->error != kBsErrorNoReply)) BoardSleepMs(kRetryPauseMs);
  }
  return false;
}

// The bleed ends: its seconds go into the hour's count.
void NoteBleedEnded(VtlBatJarDefinations& j, uint32_t now) {
  j.iVtlBatJarEqualizeStoppedTime = static_cast<int32_t>(now);
  // A start time of 0 means that no bleed is being timed, so the same one cannot be added twice. A
  // bleed from 10000 to 25500 adds 15 whole seconds; the unsigned difference also holds across a
  // wrap of the tick count.
  if (j.uiVtlBatJarDischargeStartTime != 0) {
    j.usVtlBatJarEqualizeSeconds =
        static_cast<uint16_t>(j.usVtlBatJarEqualizeSeconds + (now - j.uiVtlBatJarDischargeStartTime) / 1000);
    j.uiVtlBatJarDischargeStartTime = 0;
  }
}

void MoveHour(VtlBatJarDefinations& j, uint8_t hour) {
  j.usVtlBatJarEqualizeSecondsPerHour = j.usVtlBatJarEqualizeSeconds;
  j.usVtlBatJarEqualizeSeconds = 0;
  j.ucVtlBatJarDischargeHourRecorded = hour;
}

void CountHour(VtlBatJarDefinations& j) {
  // Second 50000 of the day is in hour 13. While the block flag is set, an hour not yet set is
  // only noted, and the next change of hour clears the flag. That change and later ones move the
  // gathered seconds.
  const uint8_t hour = static_cast<uint8_t>(BscomLocalSeconds() % 86400 / 3600);
  if (j.ucVtlBatJarDischargeBlockUpdate) {
    if (j.ucVtlBatJarDischargeHourRecorded == kHourNotSet) {
      j.ucVtlBatJarDischargeHourRecorded = hour;
    } else if (j.ucVtlBatJarDischargeHourRecorded != hour) {
      j.ucVtlBatJarDischargeBlockUpdate = 0;
      MoveHour(j, hour);
    }
  } else if (j.ucVtlBatJarDischargeHourRecorded != hour) {
    MoveHour(j, hour);
  }
}

// The bleed is stopped and the jar given the reason.
void StopWith(uint16_t string, uint16_t jar, VtlBatJarDefinations& j, EqualizationStatus status) {
  // The order matters: StopEqualizing stores the state the sensor reports, which would overwrite
  // the reason. The reason is stored even when the stop was not confirmed.
  StopEqualizing(string, jar);
  j.vtlBatJarEqualizationStatus = Code(status);
}

// The totals a decision compares the jar with.
struct Rollup {
  uint32_t total;
  uint16_t count, spread, lowest, highest;
};

}  // namespace

bool StartEqualizing(uint16_t string, uint16_t jar, uint16_t targetAtoD, uint8_t current) {
  VtlBatJarDefinations* j = vstrings::JarAt(vstrings::JarRow(string, jar));
  if (j == nullptr) return false;
  j->iVtlBatJarEqualizeStoppedTime = static_cast<int32_t>(BscomTicks());
  const uint8_t data[5] = {current, static_cast<uint8_t>(targetAtoD >> 8), static_cast<uint8_t>(targetAtoD),
                           static_cast<uint8_t>(kEqualizeSeconds >> 8), static_cast<uint8_t>(kEqualizeSeconds)};
  Message m;
  if (!Exchange(string, jar, kBsStartEqualizing, data, sizeof data, &m, true)) return false;
  const uint8_t state = m.rxBuffer[6];
  // Only the change into bleeding takes the time; repeating the command during a bleed must not
  // move its start, or the seconds before would be lost. The old status is therefore compared
  // before it is replaced.
  if (Bleeding(state) && !Bleeding(j->vtlBatJarEqualizationStatus)) j->uiVtlBatJarDischargeStartTime = BscomTicks();
  j->vtlBatJarEqualizationStatus = state;
  return true;
}

bool StopEqualizing(uint16_t string, uint16_t jar) {
  VtlBatJarDefinations* j = vstrings::JarAt(vstrings::JarRow(string, jar));
  if (j == nullptr) return false;
  Message m;
  // An unconfirmed stop leaves current and status untouched, which lets Equalize send it again
  // during a discharge.
  if (!Exchange(string, jar, kBsStopEqualizing, nullptr, 0, &m, false)) return false;
  j->ucVtlBatJarEqualizationCurrent = 0;
  j->vtlBatJarEqualizationStatus = m.rxBuffer[6];
  return true;
}

// Checks the records and settings first, then asks the sensor for its state, and only then
// compares the jar's voltage with the nominal one. It relies on voltage totals already gathered
// for the string or virtual string, and returns without a command when their sensor count is 0.
void Equalize(uint16_t string, uint16_t jarNumber) {
  const CommonVolatileMemory* c = ptrCommonVolatileMemory;
  const CommonNonvolatileMemory* n = ptrCommonNonvolatileMemory;
  if (c == nullptr || n == nullptr || c->usVoltarisInitComplete != kVoltarisInitComplete || c->discovering) return;
  VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(string));
  VtlBatJarDefinations* jp = vstrings::JarAt(vstrings::JarRow(string, jarNumber));
  if (s == nullptr || jp == nullptr) return;
  VtlBatJarDefinations& j = *jp;

  // A discharge keeps every bleed stopped until it ends; a stop the sensor
  // did not confirm is sent again on the next decision.
  if (c->cDischarge) {
    // The discharging status doubles as the mark that the stop was confirmed, so it is written
    // only after StopEqualizing succeeds. StopWith would not do here, since it sets the status
    // regardless.
    if (j.vtlBatJarEqualizationStatus != Code(EqualizationStatus::discharging) && StopEqualizing(string, jarNumber))
      j.vtlBatJarEqualizationStatus = Code(EqualizationStatus::discharging);
    return;
  }

  VtlBatVirtualStringDefinations* v = nullptr;
  const uint16_t vID = s->ucVtlBatStringVirtualString != 0 ? s->ucVtlBatStringVirtualString
                                                           : j.uiVtlBatJarVirtualStringEntityID;
  if (vID != 0) {
    v = vstrings::VirtualStringAt(vstrings::VirtualStringRow(vID));
    if (v == nullptr) {
      j.vtlBatJarEqualizationStatus = Code(EqualizationStatus::discharging);
      return;
    }
  }
  // One jar with such a sensor turns the control off for its whole string; when there is no
  // virtual string, the other jars then stop at the control check below.
  if (j.usVtlBatBatterySensorHardwareVersion <= kLastHardwareWithoutBleed) {
    s->ucVtlBatStringEqualizationControl = kControlDisabled;
    return;
  }
  if (s->usVtlBatStringJars < 2 || (s->ucVtlBatStringVirtualString != 0 && v->usVtlBatVirtualStringJars < 2)) {
    j.vtlBatJarEqualizationStatus = Code(EqualizationStatus::tooFewJars);
    return;
  }
  CountHour(j);
  if (BscomTicks() - static_cast<uint32_t>(j.iVtlBatJarTemperatureMeasureTime) >
      static_cast<uint32_t>(n->maximumTemperatureMeasurementInterval)) {
    StopWith(string, jarNumber, j, EqualizationStatus::temperatureOld);
    return;
  }
  const VirtualStringMode mode = vstrings::SiteMode();
  // With a virtual string in split or combined mode, its control decides and the string's is not
  // asked; in other modes neither is. A control other than 1 is written back as 2.
  if (v == nullptr) {
    if (s->ucVtlBatStringEqualizationControl != kControlEnabled) {
      s->ucVtlBatStringEqualizationControl = kControlDisabled;
      StopWith(string, jarNumber, j, EqualizationStatus::disabled);
      return;
    }
  } else if (mode == VirtualStringMode::split || mode == VirtualStringMode::combined) {
    if (v->ucVtlBatVirtualStringEqualizationControl != kControlEnabled) {
      v->ucVtlBatVirtualStringEqualizationControl = kControlDisabled;
      StopWith(string, jarNumber, j, EqualizationStatus::disabled);
      return;
    }
  }

  Message m;
  if (!Exchange(string, jarNumber, kBsEqualizationState, nullptr, 0, &m, true)) {
    j.vtlBatJarEqualizationStatus = Code(EqualizationStatus::noAnswer);
    return;
  }
  const uint8_t state = m.rxBuffer[6];
  // The old status is needed to notice that a bleed has ended, so this test stands before the new
  // state is stored.
  if (!Bleeding(state) && Bleeding(j.vtlBatJarEqualizationStatus)) NoteBleedEnded(j, BscomTicks());
  j.vtlBatJarEqualizationStatus = state;

  // The string whose jars the nominal voltage is taken from.
  VtlBatVirtualStringDefinations* source = nullptr;
  // Split mode takes the figures from the jar's own virtual string, combined mode from the
  // string's. Where that gives none, the totals of the string itself are used.
  if (mode == VirtualStringMode::split) {
    source = j.uiVtlBatJarVirtualStringEntityID != 0
                 ? vstrings::VirtualStringAt(vstrings::VirtualStringRow(j.uiVtlBatJarVirtualStringEntityID))
                 : nullptr;
  } else if (mode == VirtualStringMode::combined && s->ucVtlBatStringVirtualString != 0) {
    source = v;
  }
  const Rollup r = source ? Rollup{source->uiVtlBatVirtualStringJarVoltageTotalHiRes,
                                   source->ucVtlBatVirtualStringSensorCount,
                                   source->usVtlBatVirtualStringJarVoltageDeltaHiRes,
                                   source->usVtlBatVirtualStringJarVoltageLowestHiRes,
                                   source->usVtlBatVirtualStringJarVoltageHighestHiRes}
                          : Rollup{s->uiVtlBatStringJarVoltageTotalHiRes, s->ucVtlBatStringSensorCount,
                                   s->usVtlBatStringJarVoltageDeltaHiRes, s->usVtlBatStringJarVoltageLowestHiRes,
                                   s->usVtlBatStringJarVoltageHighestHiRes};
  if (r.count == 0) {
    ConsolePrintf("Equalize() Attempt to Divide By Zero! String %d, vString %d, SumCount %d\n\r", string, vID, r.count);
    return;
  }
  // Nominal is the middle between the lowest and highest jar, not the average: 2200 and 2300 give
  // 2250 however the others lie.
  const uint16_t nominal = static_cast<uint16_t>((r.highest + r.lowest) / 2);
  s->vtlBatStringNominalVoltage = nominal;
  if (source) source->usVtlBatVirtualStringNominalVoltage = nominal;

  EqualizationParameters p;
  if (!GetEqualizationParameters(j.ucVtlBatJarType, j.usVtlBatBatterySensorHardwareVersion, &p)) {
    StopWith(string, jarNumber, j, EqualizationStatus::unsupported);
    return;
  }
  if (nominal < p.nominalLow || nominal > p.nominalHigh) {
    StopWith(string, jarNumber, j, EqualizationStatus::nominalOutOfRange);
    return;
  }
  if (j.usVtlBatJarSensorStatus != static_cast<uint16_t>(JarSensorStatus::normal)) {
    StopWith(string, jarNumber, j, EqualizationStatus::sensorNotNormal);
    return;
  }
  if (s->usVtlBatStringStatus != static_cast<uint16_t>(StringStatus::normal) &&
      s->usVtlBatStringStatus != static_cast<uint16_t>(StringStatus::alarm)) {
    StopWith(string, jarNumber, j, EqualizationStatus::stringNotNormal);
    return;
  }
  if (j.sVtlBatJarTemperature > kHottestJar) {
    StopWith(string, jarNumber, j, EqualizationStatus::tooHot);
    return;
  }
  const bool low = r.spread < p.currentThreshold;
  // Set before the comparison, because a confirmed stop puts it back to 0.
  j.ucVtlBatJarEqualizationCurrent = low ? 1 : 2;
  const int32_t voltage = j.usVtlBatJarVoltageHiRes;
  // Between the two limits no command is sent and a bleed goes on as it is. With nominal 2250, 5
  // below and 10 above, 2245 or less stops, 2261 or more starts, and 2246 to 2260 changes nothing.
  // A spread under the minimum stops the bleed whatever the jar's voltage.
  if (voltage <= nominal - p.belowNominalOff || r.spread < p.minimumSpread) {
    StopWith(string, jarNumber, j, EqualizationStatus::notNeeded);
  } else if (voltage > nominal + p.aboveNominalOn) {
    StartEqualizing(string, jarNumber, p.targetAtoD, low ? p.lowCurrent : p.highCurrent);
  }
}
