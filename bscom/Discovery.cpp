// Sensor discovery.
//   - Discovery / DiscoverPort: the brackets (discovering, bulk change and
//     the re-sort) around the discovery of all ports or one.
//   - Discover, DetermineSensorType: the rounds and the sensor type.
//   - The skip rules shared by both discoveries.
//   - HvSensorDiscovery, AssignSensorID: addressed sensors.
//   - LvSensorDiscovery: voltage-ramp sensors, positions and polarity.
#include "Discovery.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "BatteryObjects.h"
#include "BatterySensorBus.h"
#include "BoardClock.h"
#include "BsCom.h"
#include "Console.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "StringObjects.h"
#include "VirtualStrings.h"

namespace {

constexpr uint16_t kDiscoveringStatus = static_cast<uint16_t>(StringStatus::discovering);
constexpr uint8_t kWiredBus = 1;
constexpr uint8_t kForceDiscovery = 3, kSkipWhenGood = 2;
constexpr uint8_t kForcedDiscoveries = 2;
constexpr uint32_t kProbeReplyLength = 10, kAssignReplyLength = 11, kRampReplyLength = 6;
constexpr uint32_t kNoAnswerPauseMs = 10;
constexpr uint32_t kAssignPauseMs = 1;
constexpr int kRampNotice = 15;  // mV-counts above the maximum that start a new size estimate
constexpr uint8_t kPolarityNegativeFirst = 2;
constexpr uint32_t kFreshDiscoveryPauseMs = 1000;  // after the string reset that precedes a type determination

// Consecutive ramp discoveries of each port in which a test fixture answered.
thread_local uint32_t fixtureRuns[7] = {};

CommonVolatileMemory* Cvm() { return ptrCommonVolatileMemory; }
bool FixtureInUse() { return ptrCommonNonvolatileMemory != nullptr && ptrCommonNonvolatileMemory->testFixture == 1; }

void Post(const char* format, const char* function, int a, int b = 0) {
  char line[kLogTextMax + 1];
  std::snprintf(line, sizeof line, format, function, a, b);
  LogDebug(line);
}

// The row of string p, the string created with no jars when missing.
uint16_t StringRowOrCreate(uint16_t p) {
  const uint16_t row = vstrings::StringRow(p);
  return row != kNoRow ? row : CreateBatteryString(p, 0, 0);
}

enum class Skip { no, returnRow, returnNone };

// The rules that let a discovery of string p be skipped.
Skip SkipRules(uint16_t p, uint16_t row, const char* function, const char* kind) {
  // Both callers have already checked the shared memory and the string record. A discharge is
  // tested before the counter is touched and gives the caller the existing row, while a string
  // skipped as good gives no row.
  if (CheckForDischargeOrNoCom(row)) return Skip::returnRow;
  VtlBatStringDefinations* s = vstrings::StringAt(row);
  const CommonVolatileMemory* c = Cvm();
  const bool started = c->usVoltarisInitComplete == kVoltarisInitComplete;
  // A pending request zeroes the count and lets the discovery run whatever the mode is. It must
  // stay set until the discovery is done, so Discover and DiscoverPort clear it afterwards.
  if (c->stringsToDiscover[p] != 0) {
    s->ucVtlBatStringDiscoveryCount = 0;
  } else if (s->ucVtlBatStringDiscovery == kForceDiscovery) {
    // From a count of 0, two calls leave the forced mode on. The third brings the count to 3,
    // above the limit of 2, and changes the mode, yet still runs its own discovery; the next call
    // is the first that can be skipped.
    ++s->ucVtlBatStringDiscoveryCount;
    if (s->ucVtlBatStringDiscoveryCount > kForcedDiscoveries) s->ucVtlBatStringDiscovery = kSkipWhenGood;
  } else if (s->ucVtlBatStringDiscovery == kSkipWhenGood && started) {
    if (s->ucVtlBatStringDiscoveryCount > kForcedDiscoveries &&
        s->usVtlBatStringSensorComStatus == static_cast<uint16_t>(ComStatus::normal)) {
      ConsolePrintf("%s String %d Skip %s Discovery\n\r", function, p, kind);
      return Skip::returnNone;
    }
  } else if (s->ucVtlBatStringDiscoveryCount < 255) {
    ++s->ucVtlBatStringDiscoveryCount;
  }
  return Skip::no;
}

// One 0xF0 probe of string p; true on a good reply.
bool Probe(uint16_t p, Message* m) {
  SetSensorFrame(m, {static_cast<uint8_t>(p), 0, 0, kBsProbe, 0}, kProbeReplyLength);
  TxToAndRxFromSensor(m);
  return m->error == 0;
}

void SortAfterDiscovery() { EndBulkChange(); }

}  // namespace

// ------------------------------------------------------------- brackets

void Discovery() {
  CommonVolatileMemory* c = Cvm();
  if (c == nullptr || BsComCycleInterrupted()) return;
  // The flag goes up before the bulk change opens and comes down after it is closed, so code that
  // respects it, such as Equalize, keeps off the records while the indexes may be unsorted.
  c->discovering = 1;
  BeginBulkChange();
  for (uint16_t p = 1; p <= 6; ++p) {
    if (BsComCycleInterrupted()) {
      // The counter stays above its threshold, so the next cycle discovers
      // again; the bracket is closed now, as a bulk change is a count that
      // every program shares.
      SortAfterDiscovery();
      c->discovering = 0;
      return;
    }
    if (SelectPort(p, 0) != 0) continue;
    const uint16_t type = DetermineSensorType(p);
    if (type != kNoRow) Discover(p, type);
  }
  SortAfterDiscovery();
  c->reDiscoverCounter = 0;
  c->discovering = 0;
}

void DiscoverPort(uint16_t p) {
  CommonVolatileMemory* c = Cvm();
  if (c == nullptr || p < 1 || p > 6) return;
  const VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(p));
  const uint16_t type = s ? s->usVtlBatStringType : kSensorTypeUnknown;
  c->discovering = 1;
  BeginBulkChange();
  Discover(p, type);
  SortAfterDiscovery();
  c->discovering = 0;
  // Discover clears the request when it ran a discovery, but not when the type could not be
  // determined. Clearing it here covers that path too.
  c->stringsToDiscover[p] = 0;
}

// A round either discovers or only learns the type for the next one. For a ramp string of unknown
// type, round one probes and gets type 1, then round two runs LvSensorDiscovery and returns. The
// limit of three ends the loop for a type that no branch handles.
uint16_t Discover(uint16_t p, uint16_t type) {
  CommonVolatileMemory* c = Cvm();
  for (int round = 0; round < 3; ++round) {
    if (type == kSensorTypeAddressed || type == kSensorTypeRamp) {
      uint16_t (*discover)(uint16_t) = type == kSensorTypeAddressed ? HvSensorDiscovery : LvSensorDiscovery;
      uint16_t row = discover(p);
      // In the first cycles after start a port is discovered three times,
      // so that sensors that missed one pass are found.
      if (row != kNoRow && c->usStringsInitialized != kStringsInitialized) {
        row = discover(p);
        row = discover(p);
      }
      if (p <= 6) c->stringsToDiscover[p] = 0;
      return row;
    }
    if (type == kSensorTypeWireless) {
      const uint16_t row = WirelessDiscovery(p);
      if (p <= 6) c->stringsToDiscover[p] = 0;
      return row;
    }
    type = DetermineSensorType(p);
    if (type == kNoRow) return kNoRow;
  }
  return kNoRow;
}

// Takes the first answer that applies: ramp while a test fixture is in use, wireless by the
// communications option, the stored type, and last the probes, where silence means ramp. The
// probed type is stored, so a string that has jars is not probed again on the next call.
uint16_t DetermineSensorType(uint16_t p) {
  uint16_t row = vstrings::StringRow(p);
  if (row == kNoRow) row = CreateString(p);
  VtlBatStringDefinations* s = vstrings::StringAt(row);
  if (s == nullptr) return kNoRow;
  if (FixtureInUse()) return kSensorTypeRamp;
  // With no jars the stored type is forgotten and the string probed afresh. The reset has to come
  // before the probes, and the pause gives the sensors time to restart.
  if (s->usVtlBatStringJars == 0) {
    s->usVtlBatStringType = kSensorTypeUnknown;
    ResetSensorsOnThisString(p, kStringResetFrames);
    s->usVtlBatStringStatus = kDiscoveringStatus;
    BoardSleepMs(kFreshDiscoveryPauseMs);
  }
  if (s->ucVtlBatStringCommunicationsOption != kWiredBus) return kSensorTypeWireless;
  // A type from elsewhere (a set-up file's "#volt", say) is not a sensor
  // type: the string is probed as if it had none.
  if (SensorTypeLearned(s->usVtlBatStringType)) return s->usVtlBatStringType;
  if (s->usVtlBatStringJars != 0) {
    // Addressed sensors that still carry their ids answer no probe.
    ResetSensorsOnThisString(p, kStringResetFrames);
    BoardSleepMs(kFreshDiscoveryPauseMs);
  }
  uint16_t type = kSensorTypeRamp;
  Message m;
  for (uint32_t i = 0; i < kTypeProbes; ++i) {
    ServeWhileWaiting();
    if (Probe(p, &m)) {
      type = kSensorTypeAddressed;
      break;
    }
  }
  s->usVtlBatStringType = type;
  return type;
}

int CheckForDischargeOrNoCom(uint16_t stringRow) {
  const CommonVolatileMemory* c = Cvm();
  const VtlBatStringDefinations* s = vstrings::StringAt(stringRow);
  return c != nullptr && s != nullptr && c->cDischarge != 0 && c->usVoltarisInitComplete == kVoltarisInitComplete &&
                 s->usVtlBatStringSensorComStatus == static_cast<uint16_t>(ComStatus::normal)
             ? 1
             : 0;
}

uint16_t InitBatteryData(uint16_t p, uint16_t k) {
  VtlBatJarDefinations* jar = vstrings::JarAt(vstrings::JarRow(p, k));
  if (jar == nullptr) return kNoRow;
  jar->usVtlBatJarSensorStatus = static_cast<uint16_t>(JarSensorStatus::normal);
  return 0;
}

uint16_t WirelessDiscovery(uint16_t) { return kNoRow; }
uint16_t SelectWirelessString(uint16_t) { return kNoRow; }

// ------------------------------------------------------ addressed sensors

int AssignSensorID(uint16_t p, uint8_t id, uint32_t address) {
  Message m;
  for (uint32_t i = 0; i < kAssignTries; ++i) {
    if (i > 0) BoardSleepMs(kAssignPauseMs);
    SetSensorFrame(&m, {static_cast<uint8_t>(p), static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), kBsAssignId, id},
                   kAssignReplyLength);
    TxToAndRxFromSensor(&m);
    if (m.error == 0) return 1;
  }
  return 0;
}

// A known address gets back the number of its jar, a new one gets the first jar without an
// address, and a sensor left without a number gets the parked id. Each sensor placed restarts the
// run of unproductive probes, and the search ends when that run is used up.
uint16_t HvSensorDiscovery(uint16_t p) {
  static const char* kFunction = "HvSensorDiscovery()";
  CommonVolatileMemory* c = Cvm();
  const uint16_t row = StringRowOrCreate(p);
  VtlBatStringDefinations* s = vstrings::StringAt(row);
  if (c == nullptr || s == nullptr) return kNoRow;
  switch (SkipRules(p, row, kFunction, "HV")) {
    case Skip::returnRow: return row;
    case Skip::returnNone: return kNoRow;
    case Skip::no: break;
  }
  // Jars without a sensor address are removed first, and the rest are counted. The count can be
  // below the highest jar number: sensors at jars 1, 2 and 4 give 3, and it becomes 4 once the
  // sensor of jar 4 answers.
  uint16_t jars = 0;
  for (uint16_t k = 1; k <= kMaxJarsPerString; ++k) {
    const VtlBatJarDefinations* jar = vstrings::JarAt(vstrings::JarRow(p, k));
    if (jar == nullptr) continue;
    if (jar->uiVtlBatBatterySensorAddress != 0) {
      ++jars;
    } else {
      const uint16_t key[2] = {p, k};
      EntityDelete(ptrVtlBatBatteryIndex, key);
    }
  }
  s->usVtlBatStringJars = jars;
  if (s->usVtlBatStringStatus == 0) s->usVtlBatStringStatus = kDiscoveringStatus;
  s->usVtlBatStringType = kSensorTypeAddressed;

  // Times each known address was given its id again in this discovery.
  std::map<uint32_t, uint32_t> reassigned;
  int discovered = 0;
  uint32_t n = 0;
  Message m;
  for (uint32_t i = 0; i < kUnproductiveProbes; ++i) {
    if (BsComCycleInterrupted()) return kNoRow;
    ServeWhileWaiting();
    // Placing a sensor sets i back to 0, while n only rises, so a sensor that answers endlessly
    // cannot keep the loop alive.
    if (++n > kMaxProbes) {
      Post("gn5bscom,%s,One or more sensors on port %d will not accept sensor ID", kFunction, p);
      return kNoRow;
    }
    if (!Probe(p, &m)) {
      BoardSleepMs(kNoAnswerPauseMs);
      continue;
    }
    s->usVtlBatStringStatus = kDiscoveringStatus;
    const uint32_t address = static_cast<uint32_t>(m.rxBuffer[7]) << 16 | m.rxBuffer[8] << 8 | m.rxBuffer[9];
    const uint16_t hardware = m.rxBuffer[3];
    const uint8_t jarType = m.rxBuffer[4];
    // In a jar record address 0 means that no sensor is there, so a sensor reporting 0 could not
    // be remembered.
    if (address == 0) continue;
    uint16_t id = 0;
    if (s->usVtlBatStringJars > 0) {
      // Searches all possible jar numbers and not just up to the count, because the numbers can
      // have gaps. Sensors placed earlier in this run are found here as well.
      for (uint16_t k = 1; k <= kMaxJarsPerString && id == 0; ++k) {
        VtlBatJarDefinations* jar = vstrings::JarAt(vstrings::JarRow(p, k));
        if (jar == nullptr || jar->uiVtlBatBatterySensorAddress != address) continue;
        // A sensor that keeps asking for an id it was given will not keep
        // one; waiting for it would hold the port's discovery for hours.
        if (++reassigned[address] > kMaxIdReassignments) {
          Post("gn5bscom,%s,One or more sensors on port %d will not accept sensor ID", kFunction, p);
          return kNoRow;
        }
        // The outcome needs no check: a sensor that did not take the id answers a later probe and
        // comes through here again, up to the limit above.
        AssignSensorID(p, static_cast<uint8_t>(k), address);
        id = k;
        ++discovered;
        i = 0;
        if (hardware != 0) jar->usVtlBatBatterySensorHardwareVersion = hardware;
        RaiseUpdateCounter(jar->usVtlBatJarUpdateRequired);
      }
    }
    if (id == 0) {
      // Only the lowest jar without an address is tried; the break below ends the search whether
      // or not the sensor accepted. The address is stored only after acceptance, so otherwise the
      // jar stays free for the next sensor.
      for (uint16_t k = 1; k <= kMaxJarsPerString; ++k) {
        uint16_t jarRow = vstrings::JarRow(p, k);
        if (jarRow == kNoRow) {
          if (CreateBattery(p, k, jarType) == kNoRow) return kNoRow;
          jarRow = vstrings::JarRow(p, k);
        }
        VtlBatJarDefinations* jar = vstrings::JarAt(jarRow);
        if (jar == nullptr) return kNoRow;
        if (jar->uiVtlBatBatterySensorAddress != 0) continue;
        if (AssignSensorID(p, static_cast<uint8_t>(k), address)) {
          jar->uiVtlBatBatterySensorAddress = address;
          jar->usVtlBatBatterySensorHardwareVersion = hardware;
          InitBatteryData(p, k);
          RaiseUpdateCounter(jar->usVtlBatJarUpdateRequired);
          id = k;
          ++discovered;
          i = 0;
        }
        break;
      }
    }
    if (id == 0) {
      AssignSensorID(p, kParkedSensorId, address);
      Post("gn5bscom,%s,Too many sensors on port %d", kFunction, p);
    } else if (id > s->usVtlBatStringJars) {
      s->usVtlBatStringJars = id;
    }
  }
  if (discovered > 0) Post("gn5bscom,%s,Discovered %d Battery Sensors on port %d", kFunction, discovered, p);
  return row;
}

// ---------------------------------------------------- voltage-ramp sensors

namespace {

// Jars a string is expected to have from the highest string voltage seen.
uint16_t ExpectedJars(int maximum, uint8_t voltageClass, bool* negativeFirst) {
  *negativeFirst = false;
  // The first threshold exceeded decides. A maximum of 600 means 3 jars with a class above 6, but
  // 24 (or the stored 23) with a lower class, and only this last case asks for negative-first
  // numbering. Exactly 280 is not above its limit and gives 6.
  if (FixtureInUse()) return 1;
  if (voltageClass > 6) return maximum > 713 ? 4 : maximum > 520 ? 3 : maximum > 312 ? 2 : 1;
  if (maximum > 569) {
    *negativeFirst = true;
    const int16_t jars = ptrCommonNonvolatileMemory ? ptrCommonNonvolatileMemory->jars23or24 : 24;
    return static_cast<uint16_t>(jars == 23 ? 23 : 24);
  }
  return maximum > 280 ? 12 : maximum > 168 ? 6 : maximum > 98 ? 4 : 1;
}

// Positions between two answers: larger voltage differences leave room for
// sensors that did not answer. Answers come in falling voltage, so only the
// size of the difference counts.
uint16_t PositionStep(int voltage, int previous, uint8_t voltageClass) {
  // The first answer has nothing to compare with and moves one place. After 500, an answer of 440
  // differs by 60: two places with a class up to 6, leaving one position empty, but one place with
  // a higher class.
  if (previous == 0) return 1;
  const int d = std::abs(voltage - previous);
  if (voltageClass > 6) return d > 451 ? 3 : d > 271 ? 2 : 1;
  return d > 75 ? 3 : d > 45 ? 2 : 1;
}

void SendRampFrame(uint16_t p, int reference, uint8_t data, uint32_t replyLength, Message* m) {
  SetSensorFrame(m, {static_cast<uint8_t>(p), static_cast<uint8_t>(reference >> 8), static_cast<uint8_t>(reference), kBsRampStep, data},
                 replyLength);
  TxToAndRxFromSensor(m);
}

}  // namespace

// Steps the reference from 1009 down to 9 and gives a sensor that answers its position before the
// next step. Jar records are filled after the ramp, so an interrupted one returns before that.
// Positions count up from 1, or down from the expected size when the polarity is negative-first.
uint16_t LvSensorDiscovery(uint16_t p) {
  static const char* kFunction = "LvSensorDiscovery()";
  CommonVolatileMemory* c = Cvm();
  uint16_t row = StringRowOrCreate(p);
  VtlBatStringDefinations* s = vstrings::StringAt(row);
  if (c == nullptr || s == nullptr || p > 6) return kNoRow;
  switch (SkipRules(p, row, kFunction, "LV")) {
    case Skip::returnRow: return row;
    case Skip::returnNone: return kNoRow;
    case Skip::no: break;
  }
  BoardSleepMs(kRampStartPauseMs);
  if (s->usVtlBatStringStatus == 0) s->usVtlBatStringStatus = kDiscoveringStatus;
  s->usVtlBatStringType = kSensorTypeRamp;

  uint16_t size = s->usVtlBatStringJars;
  int position = 0;      // the position given last (0: none yet)
  int maximum = 0;
  int previous = 0;      // the previous answer's voltage (0: none)
  uint16_t expected = 0;
  uint16_t answers = 0;
  uint8_t voltageClass = 0;
  uint16_t hardware[kMaxJarsPerString + 1] = {};
  bool fixtureSeen = false;
  bool assigned = false;
  Message m;
  for (int reference = kRampTop; reference > 0; reference -= kRampStep) {
    if (BsComCycleInterrupted()) return kNoRow;
    ServeWhileWaiting();
    SendRampFrame(p, reference, 0, kRampReplyLength, &m);
    if (m.error == kBsErrorChecksum) {
      char line[kLogTextMax + 1];
      std::snprintf(line, sizeof line, "%s, Corrupted Response  RefStrV %d  MaxStrV %d  Addr %d", kFunction, reference,
                    maximum, position);
      LogDebug(line);
      DisplayResponseMessage(&m);
      BoardSleepMs(kRampPositionPauseMs);
      continue;
    }
    if (m.error != 0) continue;
    s->usVtlBatStringStatus = kDiscoveringStatus;
    if (m.rxBuffer[2] == kTestFixtureHardware) {
      // One odd reply must not retire every data file at the next boot:
      // fixture mode needs the fixture in consecutive discoveries.
      fixtureSeen = true;
      // The counter is updated only after the ramp, hence the + 1 for this discovery: with two
      // fixture discoveries behind it, this one makes three and stores the mode.
      if (!FixtureInUse() && fixtureRuns[p] + 1 >= kFixtureConfirmations && ptrCommonNonvolatileMemory) {
        ptrCommonNonvolatileMemory->testFixture = 1;
        RaiseUpdateCounter(c->writeNonvolatileDataFile);
        LogDebug("Test,Begin test fixture mode");
      }
    }
    const int voltage = static_cast<int16_t>(m.rxBuffer[4] << 8 | m.rxBuffer[5]);
    const uint8_t answerClass = m.rxBuffer[3];
    if (voltage > maximum + kRampNotice) {
      if (maximum == 0) maximum = voltage;
      bool negativeFirst = false;
      expected = ExpectedJars(maximum, answerClass, &negativeFirst);
      // Only a string with no known jars has its polarity chosen here; an existing string keeps
      // its own, and so does one whose polarity change is in progress.
      if (negativeFirst && size == 0 && s->ucVtlBatStringPolarityChangeInProcess == 0)
        s->ucVtlBatStringPolarityControl = kPolarityNegativeFirst;
      if (size == 0) {
        size = expected;
      } else if (size != expected) {
        size = expected;
        ResetSensorsOnThisString(p, kStringResetFrames);
        // The loop still subtracts one step, so 1019 makes the ramp start again at 1009. The reset
        // comes first because sensors that already took a position have to answer again. With size
        // now equal to the estimate and maximum kept, the same answers do not cause another
        // restart.
        reference = kRampTop + kRampStep;
        position = 0;
        answers = 0;
        continue;
      }
    }
    const uint16_t step = PositionStep(voltage, previous, answerClass);
    if (s->ucVtlBatStringPolarityControl == kPolarityNegativeFirst) {
      // Starting one past the end lets the subtraction below serve the first answer too: expected
      // 24 gives 25, and a step of 1 makes the first position 24.
      if (answers == 0) {
        size = expected;
        position = expected + 1;
      }
      position -= step;
      if (position <= 0) {
        ConsolePrintf("%s String %d, Jar 1 most positive, Ran out of addresses \a\n\r", kFunction, p);
        break;
      }
    } else {
      // A sensor that never takes its position answers every step; the
      // positions end with the largest string.
      if (position + step > kMaxJarsPerString) {
        ConsolePrintf("%s String %d, Jar %d most positive, Ran out of addresses \a\n\r", kFunction, p,
                      kMaxJarsPerString);
        break;
      }
      position += step;
    }
    ++answers;
    if (size < position) size = static_cast<uint16_t>(position);
    hardware[position] = m.rxBuffer[2];
    voltageClass = answerClass;
    SendRampFrame(p, reference, static_cast<uint8_t>(position), 0, &m);
    assigned = true;
    previous = voltage;
    BoardSleepMs(kRampPositionPauseMs);
  }
  // One ramp without a fixture answer starts the run over at 0. Skipped and interrupted
  // discoveries do not get here and leave the run as it was.
  fixtureRuns[p] = fixtureSeen ? fixtureRuns[p] + 1 : 0;

  int discovered = 0;
  if (assigned) {
    if (size < position) size = static_cast<uint16_t>(position);
    if (size > kMaxJarsPerString) size = kMaxJarsPerString;
    row = CreateBatteryString(p, size, voltageClass);
    s = vstrings::StringAt(row);
    if (s == nullptr) {
      ConsolePrintf("%s String %d CreateBatteryString() error, Addr %d\n\r", kFunction, p, position);
      return kNoRow;
    }
    s->usVtlBatStringJars = size;
    // Each jar record up to size is marked normal and counted, including places the larger steps
    // left open. Their hardware entry is 0, so the version already stored for them stays.
    for (uint16_t k = 1; k <= size; ++k) {
      VtlBatJarDefinations* jar = vstrings::JarAt(vstrings::JarRow(p, k));
      if (jar == nullptr) continue;
      if (hardware[k] != 0) jar->usVtlBatBatterySensorHardwareVersion = hardware[k];
      jar->usVtlBatJarSensorStatus = static_cast<uint16_t>(JarSensorStatus::normal);
      ++discovered;
    }
  }
  // Cleared even when nothing answered, so a polarity change lasts for one finished ramp.
  s->ucVtlBatStringPolarityChangeInProcess = 0;
  if (discovered > 0) Post("gn5bscom,%s,Discovered %d Battery Sensors on port %d", kFunction, discovered, p);
  return row;
}

#ifndef GN5_DEVICE
void ResetDiscoveryProgramState() {
  for (uint32_t& runs : fixtureRuns) runs = 0;
}
#endif
