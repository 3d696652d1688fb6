// Values of analog inputs (group 30), counters (group 20) and octet strings
// (group 110) from the object store, as the store holds them, and the
// master's writes into it. Contents:
//   - variation encoders
//   - analog inputs: site, string and jar objects, and their writes
//   - counters
//   - octet strings
#include <time.h>

#include <algorithm>
#include <type_traits>
#include <cstdio>
#include <cstring>

#include "ApplicationLayer.h"
#include "CommonMemory.h"
#include "Dnp3MapFile.h"
#include "IndexLayout.h"
#include "PointSources.h"
#include "TimeFunctions.h"
#include "UpdateCounter.h"

namespace {

// Serves reads and writes of single analog input, counter and octet string points against the
// store. Each handler resolves the index to a spec, hands a nonzero result straight back, and then
// takes the unit, jar or string branch in that order. Analog points are first described in an
// Analog record, which either Write stores through or a variation encoder reads from; counters and
// octet strings work on the store directly. A read loads the object prefix, then the value, and
// raises the header's object count when both succeeded. A write that changes a record also raises
// that record's update counter.
constexpr uint8_t kOnline = 0x01;
constexpr uint8_t kCommLost = 0x04;  // no reading: never the restart flag 0x02
// These are counts, not last numbers: string objects run from 0 to 53 and jar objects from 0 to
// 38. The analog handler checks against them before it calls StringAnalog or JarAnalog.
constexpr uint16_t kStringObjects = 54;
constexpr uint16_t kJarObjects = 39;
constexpr uint16_t kLocationWritable = 32;

// Masking to 16 bits lets the no-reading mark match however its field was widened: a signed -1 and
// an unsigned 65535 both become 0xFFFF.
uint8_t FlagsOf(int32_t value) { return (value & 0xFFFF) == static_cast<uint16_t>(kNoReading) ? kCommLost : kOnline; }

// CLOCK_BOOTTIME counts from boot, suspended time included, and does not jump when the wall clock
// is set, so a time change leaves the uptime steady.
uint32_t UpSeconds() {
  timespec t{};
  clock_gettime(CLOCK_BOOTTIME, &t);
  return static_cast<uint32_t>(t.tv_sec);
}

// A point of the analog input table: how to read it and, when writable, the
// range a write must keep to (else the fallback is stored).
struct Analog {
  // Stays false when the property behind the point is missing, which the handler reports as
  // kResultNoJar instead of sending the zero in value.
  bool produced = false;
  int32_t value = 0;
  uint8_t flags = kOnline;
  // At most one of these six pointers is set for a point; Write stores through the first that is
  // not null.
  int16_t* field16 = nullptr;  // where a write goes
  uint16_t* fieldU16 = nullptr;
  uint8_t* field8 = nullptr;
  uint32_t* field32 = nullptr;
  AnalogEnable* analogEnable = nullptr;
  DiscreteAlarmEnable* discreteEnable = nullptr;
  bool writable = false;
  // When set, low, high and fallback are not looked at.
  bool anyValue = false;
  int32_t low = 0, high = 0, fallback = 0;
  uint16_t* owner = nullptr;  // update counter of the record the write changes
};

// Gives the point a value but no place to write to; a writable point needs a pointer from Field or
// from the caller as well.
void Set(Analog* a, int32_t value) {
  a->produced = true;
  a->value = value;
}
// Reads the field and remembers its address under the pointer that matches its width and sign, so
// a later write stores exactly that many octets. An int16_t holding -1 reads as -1, a uint16_t
// holding 65535 as 65535. What is neither one nor two octets wide is treated as four. The point
// stays read-only until Writable or AnyValue is called.
template <typename T>
void Field(Analog* a, T& field) {
  Set(a, static_cast<int32_t>(field));
  if constexpr (sizeof(T) == 1) a->field8 = reinterpret_cast<uint8_t*>(&field);
  else if constexpr (sizeof(T) == 2 && std::is_signed_v<T>) a->field16 = &field;
  else if constexpr (sizeof(T) == 2) a->fieldU16 = &field;
  else a->field32 = reinterpret_cast<uint32_t*>(&field);
}
void Writable(Analog* a, int32_t low, int32_t high, int32_t fallback) {
  a->writable = true;
  a->low = low;
  a->high = high;
  a->fallback = fallback;
}
// Drops the range check but not the narrowing in Write: 70000 written to a 16-bit field is stored
// as 4464, its low 16 bits.
void AnyValue(Analog* a) {
  a->writable = true;
  a->anyValue = true;
}

// Limits, deadband and enable of an analog property: objects base to base+5.
void PropertyLimits(Analog* a, AnalogProperties* p, uint16_t offset) {
  // Leaving without Set keeps produced false, so the point is answered as absent.
  if (p == nullptr) return;
  switch (offset) {
    case 0: Field(a, p->intHIHI); AnyValue(a); return;
    case 1: Field(a, p->intHI); AnyValue(a); return;
    case 2: Field(a, p->intLO); AnyValue(a); return;
    case 3: Field(a, p->intLOLO); AnyValue(a); return;
    case 4: Field(a, p->intDeadband); AnyValue(a); return;
    // This is offset 5, the last one a remainder by 6 can give. The enable is an enum with a
    // pointer of its own, so Write can cast to its type. Values 0 to 15 are kept; a written 20
    // stores 0.
    default:
      Set(a, static_cast<int32_t>(p->enumAnalogAlarmEnable));
      a->analogEnable = &p->enumAnalogAlarmEnable;
      Writable(a, 0, 15, 0);
      return;
  }
}

// The index picks which of the property's values has its enable exposed. A write outside 1 to 3
// stores 1.
void DiscreteEnable(Analog* a, DiscreteProperties* p, int valueIndex) {
  if (p == nullptr) return;
  DiscreteAlarmEnable& enable = p->dvValues[valueIndex].enumDiscreteAlarmEnable;
  Set(a, static_cast<int32_t>(enable));
  a->discreteEnable = &enable;
  Writable(a, 1, 3, 1);
}

int32_t AlarmStateOf(const AnalogProperties* p) { return p != nullptr ? static_cast<int32_t>(p->enumCurrentAlarmState) : -1; }
int32_t AlarmStateOf(const DiscreteProperties* p) {
  return p != nullptr ? static_cast<int32_t>(p->enumDiscreteAlarmState) : -1;
}
// AlarmStateOf gives -1 for a missing property. Such a point is still answered, but with
// kCommLost, and the handler keeps that mark because it works out flags from the value only while
// they are kOnline.
void State(Analog* a, int32_t state) {
  Set(a, state);
  if (state == -1) a->flags = kCommLost;
}

// Call this only after StringOf returned true: p or v, whichever isVirtual selects, is then not
// null and is used without a check. Objects 0 to 20 are values and states, 21 to 50 the limits and
// enables of five analog properties, 51 to 53 the enables of discrete ones.
void StringAnalog(Analog* a, const StringSource& s, uint16_t n) {
  VtlBatStringDefinations* p = s.string;
  VtlBatVirtualStringDefinations* v = s.vstring;
  a->owner = s.isVirtual ? &v->usVtlBatVirtualStringUpdateRequired : &p->usVtlBatStringUpdateRequired;
  const bool vs = s.isVirtual;
  // The current sensor's entity, looked up only for its own points.
  const uint16_t sensor = n == 19 || n == 20 || n == 53 ? SensorEntityRow(s) : kNoRow;
  // Stays null when the string has no sensor entity or the status array is absent; objects 20 and
  // 53 handle that case themselves.
  DiscreteProperties* entityCom = sensor != kNoRow && ptrVtlEntityComStatusDP != nullptr ? &ptrVtlEntityComStatusDP[sensor]
                                                                                      : nullptr;
  switch (n) {
    case 0: Set(a, s.number); return;
    case 1: vs ? Field(a, v->usVtlBatVirtualStringJars) : Field(a, p->usVtlBatStringJars); return;
    case 2: vs ? Field(a, v->usVtlBatVirtualStringStatus) : Field(a, p->usVtlBatStringStatus); return;
    case 3:
      vs ? Field(a, v->usVtlBatVirtualStringControl) : Field(a, p->vtlBatStringControl);
      // Makes the value read signed, so a stored 65535 shows as -1. The write target that Field
      // recorded is not affected.
      a->value = static_cast<int16_t>(a->value);
      Writable(a, 1, 2, 1);
      return;
    case 4:
      vs ? Field(a, v->ucVtlBatVirtualStringEqualizationControl) : Field(a, p->ucVtlBatStringEqualizationControl);
      Writable(a, 1, 2, 1);
      return;
    case 5:
      vs ? Field(a, v->usVtlBatVirtualStringVoltage) : Field(a, p->usVtlBatStringVoltage);
      a->value = static_cast<int16_t>(a->value);
      AnyValue(a);
      return;
    case 6: State(a, AlarmStateOf(s.voltage)); return;
    case 7:
      vs ? Field(a, v->usVtlBatVirtualStringJarVoltageDeltaHiRes) : Field(a, p->usVtlBatStringJarVoltageDeltaHiRes);
      return;
    case 8: State(a, AlarmStateOf(s.jarVoltageDelta)); return;
    case 9: vs ? Field(a, v->sVtlBatVirtualStringCurrent) : Field(a, p->sVtlBatStringFloatCurrent); return;
    case 10: State(a, AlarmStateOf(s.current)); return;
    case 11:
      vs ? Field(a, v->sVtlBatVirtualStringDischargeCurrent) : Field(a, p->sVtlBatStringDischargeCurrent);
      return;
    case 12: State(a, AlarmStateOf(s.dischargeCurrent)); return;
    case 13: vs ? Field(a, v->usVtlBatVirtualStringRippleCurrent) : Field(a, p->usVtlBatStringRippleCurrent); return;
    case 14: State(a, AlarmStateOf(s.rippleCurrent)); return;
    case 15:
      vs ? Field(a, v->usVtlBatVirtualStringSensorComStatus) : Field(a, p->usVtlBatStringSensorComStatus);
      return;
    case 16: State(a, AlarmStateOf(s.sensorCom)); return;
    case 17:
      vs ? Field(a, v->usVtlBatVirtualStringDischargeStatus) : Field(a, p->usVtlBatStringDischargeStatus);
      return;
    case 18: State(a, AlarmStateOf(s.dischargeStatus)); return;
    case 19:
      Set(a, sensor != kNoRow && ptrVtlEntityStatusTableObjects != nullptr
                 ? ptrVtlEntityStatusTableObjects[sensor].vtlEntityComStatus
                 : 0);
      return;
    // Uses Set and not State: a string without a sensor entity reads 0 here, not -1 with kCommLost
    // as the other alarm states do.
    case 20: Set(a, entityCom != nullptr ? AlarmStateOf(entityCom) : 0); return;
    case 51: DiscreteEnable(a, s.sensorCom, 1); return;
    case 52: DiscreteEnable(a, s.dischargeStatus, 1); return;
    case 53:
      // The sensor's property belongs to the entity's record.
      DiscreteEnable(a, entityCom, 1);
      if (entityCom != nullptr && ptrVtlEntityStatusTableObjects != nullptr)
        a->owner = &ptrVtlEntityStatusTableObjects[sensor].usVtlEntityStatusUpdateRequired;
      return;
    default: break;
  }
  AnalogProperties* const limits[5] = {s.voltage, s.jarVoltageDelta, s.current, s.dischargeCurrent, s.rippleCurrent};
  // Thirty objects form five blocks of six, one per property in the order of the array. For n =
  // 40, 19 / 6 = 3 picks the discharge current and 19 % 6 = 1 its intHI. A null entry leaves the
  // point unproduced.
  if (n >= 21 && n <= 50) PropertyLimits(a, limits[(n - 21) / 6], static_cast<uint16_t>((n - 21) % 6));
}

// Relies on JarOf having returned true, so the jar record is there while each property may still
// be null. Objects 0 to 15 are values and states, 16 to 33 the limits and enables of three analog
// properties, 34 to 36 discrete enables.
void JarAnalog(Analog* a, const JarSource& jar, uint16_t n) {
  VtlBatJarDefinations* j = jar.jar;
  a->owner = &j->usVtlBatJarUpdateRequired;
  switch (n) {
    case 0: Field(a, j->usVtlBatJarSensorStatus); return;
    case 1:
      Field(a, j->usVtlBatJarSensorLedControl);
      a->value = static_cast<int16_t>(a->value);
      Writable(a, 1, 6, 1);
      return;
    case 2:
      Field(a, j->usVtlBatJarSensorControl);
      a->value = static_cast<int16_t>(a->value);
      Writable(a, 1, 4, 1);
      return;
    case 3: Field(a, j->usVtlBatJarPhysicalStringNumber); return;
    case 4: Field(a, j->usVtlBatJarPhysicalJarNumber); return;
    case 5: Field(a, j->usVtlBatJarVoltageHiRes); return;
    case 6: Field(a, j->usVtlBatJarVoltage); return;
    case 7: State(a, AlarmStateOf(jar.voltage)); return;
    case 8: Field(a, j->sVtlBatJarTemperature); return;
    case 9: State(a, AlarmStateOf(jar.temperature)); return;
    case 10: Field(a, j->usVtlBatJarCellAdmittance); return;
    case 11: Field(a, j->sVtlBatJarCellAdmittanceChange); return;
    case 12: State(a, AlarmStateOf(jar.admittanceChange)); return;
    case 13: Field(a, j->usVtlBatJarCellInitialAdmittance); return;
    case 14: Field(a, j->usVtlBatJarElectrolyteLevel); return;
    case 15: State(a, AlarmStateOf(jar.electrolyte)); return;
    // Objects 34, 35 and 36 expose the enables of values 0, 2 and 3 of the property; value 1 has
    // no object.
    case 34: DiscreteEnable(a, jar.electrolyte, 0); return;
    case 35: DiscreteEnable(a, jar.electrolyte, 2); return;
    case 36: DiscreteEnable(a, jar.electrolyte, 3); return;
    case 37: Field(a, j->uiVtlBatBatterySensorAddress); return;
    case 38: Set(a, 0); return;  // filled by the caller: the jar's number
    default: break;
  }
  AnalogProperties* const limits[3] = {jar.voltage, jar.temperature, jar.admittanceChange};
  // Three blocks of six, as for strings: n = 29 gives 13 / 6 = 2, the admittance change, and 13 %
  // 6 = 1, its intHI.
  if (n >= 16 && n <= 33) PropertyLimits(a, limits[(n - 16) / 6], static_cast<uint16_t>((n - 16) % 6));
}

// Stores a master's write: out of range becomes the fallback, then the low
// 16 or 8 bits go into the field; the owning record is marked for saving.
void Write(const Analog& a, int32_t value) {
  // Field records an address for read-only points too, so this flag and not the pointers decides.
  // A write to such a point changes nothing, and the handler still returns 0.
  if (!a.writable) return;
  // The range is tested on the full 32-bit value before it is narrowed. For a range of 1 to 2, a
  // written 65538 would narrow to an acceptable 2; tested here it is out of range and the fallback
  // 1 is stored.
  if (!a.anyValue && (value < a.low || value > a.high)) value = a.fallback;
  if (a.field16 != nullptr) *a.field16 = static_cast<int16_t>(value);
  else if (a.fieldU16 != nullptr) *a.fieldU16 = static_cast<uint16_t>(value);
  else if (a.field8 != nullptr) *a.field8 = static_cast<uint8_t>(value);
  else if (a.field32 != nullptr) *a.field32 = static_cast<uint32_t>(value);
  else if (a.analogEnable != nullptr) *a.analogEnable = static_cast<AnalogEnable>(value);
  else if (a.discreteEnable != nullptr) *a.discreteEnable = static_cast<DiscreteAlarmEnable>(value);
  if (a.owner != nullptr) RaiseUpdateCounter(*a.owner);
}

// Starts from a freshly initialised spec and looks the index up in the layout of the given group.
// A nonzero result is final: the handlers return it before they read the spec.
uint16_t Resolve(DNP3connectionContext* c, MessageBuffer* response, uint32_t index, int group, ObjectSpec* spec) {
  InitObjectSpec(spec);
  return static_cast<uint16_t>(IndexToRows(c, response, index, IndexSpecOfGroup(group), spec));
}

// Class 0 and classAll take in every point; any other class matches only points assigned to
// exactly that class.
bool InClass(const ObjectSpec& spec, DNP3Class cl) {
  return cl == DNP3Class::class0 || cl == DNP3Class::classAll || spec.clObjectClass == cl;
}

// Sets the parameter error indication in the response besides returning the code, for object
// numbers that have no point behind them.
uint16_t NotServed(DNP3connectionContext* c, MessageBuffer* response) {
  SetIIN2(c, response, kIIN2ParameterError);
  return kResultNotAtLevel;
}

}  // namespace

uint16_t LoadAnalogInputVariation(MessageBuffer* response, uint8_t variation, int32_t value, uint8_t flags) {
  switch (variation) {
    // The flag octet goes first, and if it fails the value is not attempted. The cast to an
    // unsigned type of the same width stops sign extension into LoadValue's 64 bits: -2 is passed
    // as 0xFFFFFFFE here and as 0xFFFE in variation 2.
    case 1: { uint16_t r = LoadValue(response, flags, 1); return r ? r : LoadValue(response, static_cast<uint32_t>(value), 4); }
    case 2: { uint16_t r = LoadValue(response, flags, 1); return r ? r : LoadValue(response, static_cast<uint16_t>(value), 2); }
    case 3: return LoadValue(response, static_cast<uint32_t>(value), 4);
    case 4: return LoadValue(response, static_cast<uint16_t>(value), 2);
    // In DNP3 these are the floating-point variations. They get a result code of their own,
    // distinct from that for an unknown variation.
    case 5:
    case 6: return kResultVariationRefused;
    default: return kResultUnknownType;
  }
}

// The forms without flags are 5 and 6 here, not 3 and 4 as for analog inputs; 3 and 4 end as an
// unknown type.
uint16_t LoadCounterVariation(MessageBuffer* response, uint8_t variation, int32_t value, uint8_t flags) {
  switch (variation) {
    case 1: { uint16_t r = LoadValue(response, flags, 1); return r ? r : LoadValue(response, static_cast<uint32_t>(value), 4); }
    case 2: { uint16_t r = LoadValue(response, flags, 1); return r ? r : LoadValue(response, static_cast<uint16_t>(value), 2); }
    case 5: return LoadValue(response, static_cast<uint32_t>(value), 4);
    case 6: return LoadValue(response, static_cast<uint16_t>(value), 2);
    default: return kResultUnknownType;
  }
}

uint16_t HandleAnalogInputValue(DNP3connectionContext* context, MessageBuffer* response, uint8_t function,
                                DNP3Class cl, uint32_t index, DnpObjectHeader* header, int32_t value) {
  (void)cl;
  ObjectSpec spec;
  uint16_t result = Resolve(context, response, index, 30, &spec);
  if (result != 0) return result;
  Analog a;
  // The unit branch is tested against kDNP3NoObject because 0 is a real unit object. A spec that
  // names neither a unit object nor a jar is treated as a string.
  if (spec.usUnitObjectNum != kDNP3NoObject) {
    const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
    switch (spec.usUnitObjectNum) {
      case 0: Set(&a, 2); break;
      case 1: Set(&a, ptrVtlBatAgentObjects != nullptr ? ptrVtlBatAgentObjects->usVtlBatStrings : 0); break;
      case 2: Set(&a, cvm != nullptr && cvm->usVoltarisInitComplete == kVoltarisInitComplete ? 1 : 0); break;
      case 3: Set(&a, cvm != nullptr ? static_cast<int32_t>(cvm->discovering) : 0); break;
      default: return kResultNoJar;
    }
  } else if (spec.usJar != 0) {
    JarSource jar;
    // Jar object numbers above 100 are reported as no jar, while 39 to 100 get NotServed and with
    // it the parameter error: 50 sets the indication, 101 does not.
    if (!JarOf(spec, &jar) || spec.usJarObjectNum > 100) return kResultNoJar;
    if (spec.usJarObjectNum >= kJarObjects) return NotServed(context, response);
    JarAnalog(&a, jar, spec.usJarObjectNum);
    // The number comes from the spec, since JarAnalog sees only the jar's record and properties.
    if (spec.usJarObjectNum == 38) Set(&a, spec.usJar);
  } else {
    StringSource string;
    if (!StringOf(spec, &string)) return kResultNoString;
    // Tested before the count, so that an index without an object behind it does not raise the
    // parameter error.
    if (spec.usStringObjectNum == kDNP3Unmapped || spec.usStringObjectNum == kDNP3NoObject) return kResultNoJar;
    if (spec.usStringObjectNum >= kStringObjects) return NotServed(context, response);
    StringAnalog(&a, string, spec.usStringObjectNum);
  }
  if (!a.produced) return kResultNoJar;  // a property the point needs is missing
  if (function == kFnWrite) {
    Write(a, value);
    return 0;
  }
  // For a function that is neither read nor write, the call only tests whether the point exists,
  // and 0 says it does.
  if (function != kFnRead) return 0;
  // A mark already set by State is kept; only a point still online is judged by its value.
  if (a.flags == kOnline) a.flags = FlagsOf(a.value);
  result = LoadObjectPrefix(response, header->ucObjectPrefixCode, index, ObjectOctets(30, header->ucVariation));
  if (result == 0) result = LoadAnalogInputVariation(response, header->ucVariation, a.value, a.flags);
  // Counted after prefix and value are both loaded, so a failed point is not included in the
  // header's count.
  if (result == 0) ++header->uiObjectCount;
  return result;
}

uint16_t HandleCounterValue(DNP3connectionContext* context, MessageBuffer* response, uint8_t function, DNP3Class cl,
                            uint32_t index, DnpObjectHeader* header, int32_t value) {
  (void)value;  // a write clears whatever was written
  ObjectSpec spec;
  uint16_t result = Resolve(context, response, index, 20, &spec);
  if (result != 0) return result;
  // A point of another class is no error: nothing is loaded, the count stays as it is and 0 is
  // returned.
  if (!InClass(spec, cl)) return 0;
  // Signed only because the encoder takes it so. A total of 3000000000 turns negative here and is
  // sent with the same 32 bits, so the master still reads 3000000000 from a 32-bit variation.
  int32_t counter = 0;
  if (spec.usUnitObjectNum != kDNP3NoObject) {
    const CommonNonvolatileMemory* nv = ptrCommonNonvolatileMemory;
    switch (spec.usUnitObjectNum) {
      case 0: counter = static_cast<int32_t>(UpSeconds()); break;
      case 1: counter = nv != nullptr ? static_cast<int32_t>(nv->uiWatchdogResetCount) : 0; break;
      case 2: counter = nv != nullptr ? static_cast<int32_t>(nv->uiProcessCrashes) : 0; break;
      default: return kResultNoString;
    }
    // A write to a unit counter is accepted without effect. The jar counters and string object 1
    // behave the same; only string objects 0 and 2 can be cleared.
    if (function == kFnWrite) return 0;
  } else if (spec.usJar != 0) {
    JarSource jar;
    if (!JarOf(spec, &jar)) return kResultNoJar;
    if (spec.usJarObjectNum >= 2) return NotServed(context, response);
    counter = spec.usJarObjectNum == 0 ? jar.jar->usVtlBatJarEqualizeSecondsPerHour : jar.jar->usVtlBatJarEqualizeSeconds;
    if (function == kFnWrite) return 0;
  } else {
    StringSource s;
    if (!StringOf(spec, &s)) return kResultNoString;
    const bool vs = s.isVirtual;
    // Bound without a null check because StringOf returned true, which means the record that
    // isVirtual selects exists.
    uint16_t& owner = vs ? s.vstring->usVtlBatVirtualStringUpdateRequired : s.string->usVtlBatStringUpdateRequired;
    switch (spec.usStringObjectNum) {
      case 0: {
        uint16_t& events = vs ? s.vstring->usVtlBatVirtualStringDischargeEvents : s.string->usVtlBatStringDischargeEvents;
        counter = events;
        if (function == kFnWrite) {
          // Events are cleared in the store itself and the owner's counter is raised, or the
          // change would not be marked for saving. The return skips the response, as a write loads
          // no value.
          events = 0;
          RaiseUpdateCounter(owner);
          return 0;
        }
        break;
      }
      case 1:
        counter = static_cast<int32_t>(vs ? s.vstring->uiVtlBatVirtualStringDischargeSeconds
                                          : s.string->uiVtlBatStringDischargeSeconds);
        if (function == kFnWrite) return 0;
        break;
      case 2: {
        uint32_t& total = vs ? s.vstring->uiVtlBatVirtualStringDischargeSecondsTotal
                             : s.string->uiVtlBatStringDischargeSecondsTotal;
        counter = static_cast<int32_t>(total);
        if (function == kFnWrite) {
          total = 0;
          RaiseUpdateCounter(owner);
          return 0;
        }
        break;
      }
      default: return kResultNoJar;
    }
  }
  if (function != kFnRead) return 0;
  result = LoadObjectPrefix(response, header->ucObjectPrefixCode, index, ObjectOctets(20, header->ucVariation));
  // The flag is fixed to online; counters get no no-reading test such as FlagsOf makes for analog
  // values.
  if (result == 0) result = LoadCounterVariation(response, header->ucVariation, counter, kOnline);
  if (result == 0) ++header->uiObjectCount;
  return result;
}

uint16_t HandleOctetStringValue(DNP3connectionContext* context, MessageBuffer* response, uint8_t function,
                                DNP3Class cl, uint32_t index, DnpObjectHeader* header, MessageBuffer* request) {
  ObjectSpec spec;
  uint16_t result = Resolve(context, response, index, 110, &spec);
  if (result != 0) return result;
  if (!InClass(spec, cl)) return 0;
  // Entity 1 is looked up for every octet string, jar and string names included: without its row
  // none of them is answered. Its alias is unit object 0.
  const uint16_t controller = EntityRow(1);
  if (controller == kNoRow || ptrEntityPhyObjects == nullptr) return kResultNoController;
  char text[64];
  // Thirty-two blanks are what a point reads as when its source is absent, for example the address
  // texts without the shared memory.
  std::memset(text, ' ', 32);
  text[32] = '\0';
  // Takes the source up to its terminator or its capacity, so a field filled to the brim without
  // one is not overrun. At most 63 octets are copied, which leaves room for the terminator in
  // text.
  auto copy = [&text](const void* source, size_t capacity) {
    const size_t n = strnlen(static_cast<const char*>(source), std::min(capacity, sizeof text - 1));
    std::memcpy(text, source, n);
    text[n] = '\0';
  };
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (spec.usUnitObjectNum != kDNP3NoObject) {
    switch (spec.usUnitObjectNum) {
      case 0: copy(ptrEntityPhyObjects[controller].entPhysicalAlias, 36); break;
      case 1:
        if (ptrVtlBatAgentObjects == nullptr) return kResultMissing;
        if (function == kFnWrite) {
          // The location keeps its terminator: the rest of the field is zeroed.
          VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
          // The variation of group 110 is the length of the string; 0 stands for 32 here. A
          // variation of 40 stores 32 octets, and the loop below passes over the other 8, so the
          // cursor ends up behind the whole text.
          const uint16_t length = std::min<uint16_t>(header->ucVariation == 0 ? 32 : header->ucVariation,
                                                     kLocationWritable);
          char written[kLocationWritable + 1] = {};
          const uint16_t take = std::min<uint16_t>(length, RequestOctetsLeft(request));
          // With no octets left in the request the stored location is kept instead of being
          // blanked.
          if (take == 0) return 0;
          UnloadOctetString(request, reinterpret_cast<uint8_t*>(written), take);
          // The rest of a longer text is passed over.
          for (uint32_t i = take; i < header->ucVariation && RequestOctetsLeft(request) > 0; ++i) UnloadByte(request);
          // Clearing the whole field first removes the tail of a longer old text. The copy then
          // ends at the first zero octet of the new one.
          std::memset(site->cVtlBatLocation, 0, sizeof site->cVtlBatLocation);
          std::memcpy(site->cVtlBatLocation, written, strnlen(written, take));
          RaiseUpdateCounter(site->usVtlBatUpdateRequired);
          return 0;
        }
        copy(ptrVtlBatAgentObjects->cVtlBatLocation, 36);
        break;
      case 2: if (cvm != nullptr) copy(cvm->mac_str, sizeof cvm->mac_str); break;
      case 3: if (cvm != nullptr) copy(cvm->ipv4String, sizeof cvm->ipv4String); break;
      // The precision limits the version to 12 characters, which gives at most 20 with the 8 in
      // front of it.
      case 4: std::snprintf(text, sizeof text, "dnp3Ver %.12s", cvm != nullptr ? cvm->dnp3Version : ""); break;
      case 5: {
        const uint32_t up = UpSeconds();
        // Days, hours, minutes and seconds, each padded with a blank to two places: 93784 seconds
        // give " 1: 2: 3: 4".
        std::snprintf(text, sizeof text, "%2u:%2u:%2u:%2u", up / 86400, up / 3600 % 24, up / 60 % 60, up % 60);
        break;
      }
      default: return NotServed(context, response);
    }
  } else if (spec.usJar != 0) {
    JarSource jar;
    if (!JarOf(spec, &jar)) return kResultNoJar;
    const VtlBatJarDefinations* j = jar.jar;
    switch (spec.usJarObjectNum) {
      case 0: copy(j->cVtlBatJarName, sizeof j->cVtlBatJarName); break;
      case 1:
        // Each half of the low octet is one part of the version: 0x21 reads "2.1".
        std::snprintf(text, sizeof text, "%u.%u", (j->usVtlBatBatterySensorHardwareVersion >> 4) & 0x0F,
                      j->usVtlBatBatterySensorHardwareVersion & 0x0F);
        break;
      case 2:
        // The high octet is printed in decimal and the low one in hexadecimal, so 0x0312 reads
        // "3.12".
        std::snprintf(text, sizeof text, "%u.%2x", (j->usVtlBatJarSensorVersion >> 8) & 0xFF,
                      j->usVtlBatJarSensorVersion & 0xFF);
        break;
      case 3: EncodedDateAndTimeToString(text, j->cVtlBatJarTemperatureMeasurementTime); break;
      case 4: EncodedDateAndTimeToString(text, j->cVtlBatJarAdmittanceTime); break;
      case 5: EncodedDateAndTimeToString(text, j->cVtlBatJarInitialAdmittanceTime); break;
      default: return NotServed(context, response);
    }
  } else {
    StringSource s;
    if (!StringOf(spec, &s)) return kResultNoString;
    if (s.isVirtual) copy(s.vstring->ucVtlBatVirtualStringName, sizeof s.vstring->ucVtlBatVirtualStringName);
    else copy(s.string->vtlBatStringName, sizeof s.string->vtlBatStringName);
  }
  // Writes to points other than the location also end here, with nothing stored.
  if (function != kFnRead) return 0;
  // Prefix codes 4 to 6 carry an object size in DNP3, so the text can go out at its own length:
  // "abc" takes 3 octets. Without a size the master relies on the variation, and the length has to
  // equal it.
  const bool sizePrefix = header->ucObjectPrefixCode >= 4 && header->ucObjectPrefixCode <= 6;
  // Changed in the caller's header, so the caller also sees 32 as the variation used.
  if (header->ucVariation == 0) header->ucVariation = 32;
  const uint16_t length = sizePrefix ? static_cast<uint16_t>(strnlen(text, sizeof text)) : header->ucVariation;
  result = LoadObjectPrefix(response, header->ucObjectPrefixCode, index, length);
  // An empty text with a size prefix is sent as the prefix alone, with size 0, and still counts as
  // an object.
  if (result == 0 && length > 0) result = LoadString(response, text, length);
  if (result == 0) ++header->uiObjectCount;
  return result;
}
