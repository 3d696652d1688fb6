// Decoding of a jar sensor's 0xA0 reply and the string voltage.
#include "JarReadings.h"

#include <ctime>

#include "AdmittanceMeasurement.h"
#include "BatteryObjects.h"
#include "CommonMemory.h"
#include "EntityTable.h"
#include "RemoteObjects.h"
#include "ReadingScaling.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"
#include "VirtualStrings.h"

namespace {

// The count must exceed this, so after a restart from 0 the eleventh reading is the first to be
// stamped.
constexpr uint8_t kTemperatureCountForStamp = 10;

uint32_t (*ticksSource)() = nullptr;

uint16_t Big16(const uint8_t* b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }

bool Discharging(const VtlBatStringDefinations& s) {
  return s.usVtlBatStringDischargeStatus == static_cast<uint16_t>(DischargeStatus::discharging);
}

// A stop time of 0 means there is nothing to wait for. The unsigned subtraction keeps the elapsed
// time right when the tick count wraps. Stopped at 100000 with a cooldown of 600000, a jar is held
// up to and including tick 700000.
bool Held(int32_t stop, int32_t cooldown, uint32_t now) {
  return stop != 0 && static_cast<int32_t>(now - static_cast<uint32_t>(stop)) <= cooldown;
}

// ScaleReading writes through an int16_t pointer while the voltage fields are unsigned. The
// language lets an object be accessed through its signed counterpart.
int16_t* Signed(uint16_t* field) { return reinterpret_cast<int16_t*>(field); }

}  // namespace

uint32_t BscomTicks() { return ticksSource ? ticksSource() : get_ticks(); }
void SetBscomTicks(uint32_t (*ticks)()) { ticksSource = ticks; }

// Jars without a record or a reading are left out of the sum, not estimated. 24 jars of 2252 mV
// give 54048, which is 540 with a remainder of 48 and stays 540; from 54050 on it would be 541.
int16_t ComputeTheStringVoltage(uint16_t string) {
  const VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(string));
  if (s == nullptr) return 0;
  uint32_t sum = 0;
  for (uint16_t k = 1; k <= s->usVtlBatStringJars && k <= kMaxJarsPerString; ++k) {
    const VtlBatJarDefinations* jar = vstrings::JarAt(vstrings::JarRow(string, k));
    if (jar && jar->usVtlBatJarVoltageHiRes != kNoReading16) sum += jar->usVtlBatJarVoltageHiRes;
  }
  return static_cast<int16_t>(sum / 100 + (sum % 100 >= 50 ? 1 : 0));
}

uint16_t UpdateBatteryData(uint16_t string, uint16_t k, const Message* reply) {
  const uint16_t controller[1] = {kControllerEntityID};
  if (ptrEntPhysicalTableIndex == nullptr || EntityFind(ptrEntPhysicalTableIndex, controller) == kNoRow)
    return kNothingDecoded;
  const uint16_t stringRow = vstrings::StringRow(string);
  const uint16_t jarRow = vstrings::JarRow(string, k);
  VtlBatStringDefinations* s = vstrings::StringAt(stringRow);
  VtlBatJarDefinations* jar = vstrings::JarAt(jarRow);
  if (s == nullptr || jar == nullptr) return kNothingDecoded;
  // This is the status stored by the previous visit. Such a jar keeps its old readings until
  // GetTheSensorStatus gives it another status.
  const uint16_t status = jar->usVtlBatJarSensorStatus;
  if (status == static_cast<uint16_t>(JarSensorStatus::sensorFault) ||
      status == static_cast<uint16_t>(JarSensorStatus::disabled) ||
      status == static_cast<uint16_t>(JarSensorStatus::absent))
    return kNothingDecoded;

  const uint32_t now = BscomTicks();
  const uint8_t* rx = reply->rxBuffer;
  const uint8_t type = rx[4];
  // Type and sensor version are stored before the hardware check, so they are updated even when
  // the hardware version is 0 and the rest of the reply is dropped.
  jar->ucVtlBatJarType = type;
  jar->usVtlBatJarSensorVersion = static_cast<uint16_t>(rx[1] * 16);
  const uint16_t h = jar->usVtlBatBatterySensorHardwareVersion;
  if (h == 0) return kNothingDecoded;

  const ScaleFactors v = JarVoltageFactors(type, h);
  // The jar voltage is decoded before the string voltage, because ComputeTheStringVoltage below
  // sums this field and must see the new value.
  ScaleReading(Big16(rx + 8), v.factor1, v.factor2, v.offset, 0, Discharging(*s) ? 0 : v.slewStep,
               Signed(&jar->usVtlBatJarVoltageHiRes));
  const uint16_t hiRes = jar->usVtlBatJarVoltageHiRes;
  // Rounds half up to tens of millivolts: 2254 becomes 225 and 2255 becomes 226.
  jar->usVtlBatJarVoltage = static_cast<uint16_t>(hiRes / 10 + (hiRes % 10 > 4 ? 1 : 0));

  // An admittance of 0 would divide by zero. With 2000 the impedance is 500, and a high-resolution
  // ripple current of 40 gives 500 x 40 / 100 = 200.
  if (s->usVtlBatStringRippleCurrent != kNoReading16 && jar->usVtlBatJarAdmittance != kNoReading16 &&
      jar->usVtlBatJarAdmittance != 0) {
    const int32_t impedance = 1000000 / static_cast<int32_t>(jar->usVtlBatJarAdmittance);
    jar->usVtlBatJarRippleVoltage =
        static_cast<uint16_t>(impedance * static_cast<int32_t>(s->usVtlBatStringRippleCurrentHiRes) / 100);
  } else {
    jar->usVtlBatJarRippleVoltage = kNoReading16;
  }

  const CommonNonvolatileMemory* n = ptrCommonNonvolatileMemory;
  // Three sources for the string voltage, in order of precedence: the fixture takes it from any
  // jar's reply, the default is the sum of the jars, and the measured value comes from one end
  // jar.
  if (n && n->testFixture == 1) {
    const ScaleFactors f = kFixtureStringVoltageFactors;
    ScaleReading(Big16(rx + 10), f.factor1, f.factor2, f.offset, 0, f.slewStep, Signed(&s->usVtlBatStringVoltage));
  } else if (!n || n->useMeasuredStringVoltage != 1 || s->usVtlBatStringType == 2) {
    s->usVtlBatStringVoltage = static_cast<uint16_t>(ComputeTheStringVoltage(string));
  } else {
    // Polarity control 2 picks the last jar and 1 the first. Replies of the other jars leave the
    // string voltage as it is.
    const bool endJar = (s->ucVtlBatStringPolarityControl == 2 && k == s->usVtlBatStringJars) ||
                        (s->ucVtlBatStringPolarityControl == 1 && k == 1);
    if (endJar) {
      const ScaleFactors f = StringVoltageFactors(type, h);
      ScaleReading(Big16(rx + 10), f.factor1, f.factor2, f.offset, 0, f.slewStep, Signed(&s->usVtlBatStringVoltage));
    }
  }

  // A recent bleed or admittance measurement holds off the temperature until its cooldown is over.
  // Discharge lifts the hold at once, and without nonvolatile memory there is none.
  const bool heldOff = !Discharging(*s) && n &&
                       (Held(jar->iVtlBatJarEqualizeStoppedTime, n->equalizerCooldownTime, now) ||
                        Held(jar->iVtlBatJarAdmittanceStoppedTime, n->admittanceCooldownTime, now));
  if (heldOff) {
    // The last temperature stays in the record. Restarting the count means a fresh run of readings
    // is needed before the measurement time is stamped again.
    jar->ucVtlBatJarTemperatureMeasurementStatus = 2;
    jar->ucVtlBatJarTemperatureCount = 0;
  } else {
    ScaleFactors t;
    if (TemperatureFactors(type, h, &t))
      ScaleReading(Big16(rx + 6), t.factor1, t.factor2, t.offset, 0, t.slewStep, &jar->sVtlBatJarTemperature);
    ++jar->ucVtlBatJarTemperatureCount;
    if (jar->ucVtlBatJarTemperatureCount > kTemperatureCountForStamp)
      jar->iVtlBatJarTemperatureMeasureTime = static_cast<int32_t>(now);
    jar->ucVtlBatJarTemperatureMeasurementStatus = 1;
    struct tm local;
    GetLocalDateAndTime(&local);
    EncodeDateAndTime(reinterpret_cast<uint8_t*>(jar->cVtlBatJarTemperatureMeasurementTime), &local);
  }

  if (s->ucVtlBatStringElectrolyteReady) {
    HandleElectrolyteSensor(string, k, jarRow, rx[5]);
    // The stamp clears the ready flag, so it must wait for the last jar. Clearing it earlier would
    // leave the remaining jars without a probe reading in this pass.
    if (k == s->usVtlBatStringJars) {
      StampElectrolyteTime(string, now);
    }
  }
  HandleAdmittanceMeasurements(string, stringRow, k, jarRow);
  return 0;
}
