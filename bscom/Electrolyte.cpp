// The electrolyte probe: debounce of its codes into the jar's level, its
// calibration, and the hold-off between two rounds of a string.
#include <cstring>

#include "BatteryObjects.h"
#include "BatterySensorBus.h"
#include "JarReadings.h"
#include "SharedSegments.h"
#include "VirtualStrings.h"

namespace {

constexpr uint16_t kProbeHardwareLow = 96, kProbeHardwareHigh = 111;
constexpr uint8_t kCountMax = 15;

// The record keeps only the low 16 bits of the stamp, which wrap every
// 65.5 s; the hold-off is measured against the full tick count kept here.
struct ElectrolyteStamp {
  bool known;
  uint32_t ticks;
};
thread_local ElectrolyteStamp stamps[kMaxStrings + 1];

// Counts consecutive readings of one code family; the first only arms it.
// True once the count exceeds `needed`.
bool Debounce(uint8_t* counter, uint8_t family, uint8_t needed) {
  if ((*counter >> 4) != family) {
    *counter = static_cast<uint8_t>(family << 4);
    return false;
  }
  uint8_t count = *counter & 0x0F;
  if (count < kCountMax) ++count;
  *counter = static_cast<uint8_t>(family << 4 | count);
  return count > needed;
}

}  // namespace

void HandleElectrolyteSensor(uint16_t /*string*/, uint16_t /*jar*/, uint16_t jarRow, uint8_t probe) {
  VtlBatJarDefinations* jar = vstrings::JarAt(jarRow);
  if (jar == nullptr) return;
  const uint16_t h = jar->usVtlBatBatterySensorHardwareVersion;
  if (h < kProbeHardwareLow || h > kProbeHardwareHigh) {
    jar->usVtlBatJarElectrolyteLevel = 1;
    return;
  }
  uint8_t* counter = &jar->ucVtlBatJarElectrolyteFaultCount;
  const uint8_t code = probe & 7;
  switch (code) {
    case 1:
      jar->usVtlBatJarElectrolyteLevel = 2;
      *counter = 0;
      break;
    case 2:
      if (Debounce(counter, 3, 9)) jar->usVtlBatJarElectrolyteLevel = 3;
      break;
    case 3:
      if (Debounce(counter, 4, 9)) jar->usVtlBatJarElectrolyteLevel = 4;
      break;
    case 0:
      if (jar->usVtlBatJarElectrolyteLevel == 1) {
        *counter = 0;
        break;
      }
      [[fallthrough]];
    case 6:
      if (Debounce(counter, 6, 4)) jar->usVtlBatJarElectrolyteLevel = 5;
      break;
    default:
      *counter = 0;
      break;
  }
}

void CalibrateElectrolyteLevel(uint16_t string, uint16_t jarNumber, uint16_t jarRow) {
  VtlBatJarDefinations* jar = vstrings::JarAt(jarRow);
  if (jar == nullptr || jar->usVtlBatJarSensorStatus == static_cast<uint16_t>(JarSensorStatus::sensorFault)) return;
  Message m;
  InitMessage(&m);
  const uint8_t body[5] = {static_cast<uint8_t>(string), 0, static_cast<uint8_t>(jarNumber), kBsCalibrateElectrolyte, 0};
  std::memcpy(m.txBuffer + 5, body, sizeof body);
  m.txLength = 10;
  m.expectedRxLength = kBsReplyLength;
  m.uiExtraRxTimeUs = kElectrolyteCalibrationExtraUs;
  TxToAndRxFromSensor(&m);
  if (m.error == 0) jar->ucVtlBatJarElectrolyteCalibrationControl = 1;
}

void StampElectrolyteTime(uint16_t string, uint32_t now) {
  VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(string));
  if (s == nullptr) return;
  s->ucVtlBatStringElectrolyteReady = 0;
  s->uiVtlBatStringElectrolyteTime = static_cast<uint16_t>(now);
  if (string <= kMaxStrings) stamps[string] = {true, now};
}

void UpdateElectrolyteReady(uint16_t string) {
  VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(string));
  if (s == nullptr || string > kMaxStrings) return;
  const uint32_t now = BscomTicks();
  ElectrolyteStamp& stamp = stamps[string];
  if (!stamp.known) {
    // A stamp left by an earlier run: its age is only known modulo 65.5 s.
    const uint16_t age = static_cast<uint16_t>(static_cast<uint16_t>(now) - s->uiVtlBatStringElectrolyteTime);
    stamp = {true, now - age};
  }
  if (now - stamp.ticks > kElectrolyteHoldOffMs) s->ucVtlBatStringElectrolyteReady = 1;
}

#ifndef GN5_DEVICE
void ResetJarReadingsProgramState() {
  for (ElectrolyteStamp& stamp : stamps) stamp = {};
}
#endif
