/*
 * Copies one setting from the record a request selected to a group of related records in shared
 * memory, such as the jars of a string or the strings beside it. The alarm copies take the source
 * values before their loop, because the source record can be among those written. Each walk looks
 * up a row per jar or string number through an index table and passes over numbers without a row.
 * The settings writer calls these functions after it has resolved the target's rows and selected
 * the source property, and they depend on both.
 */
#include "SetCopy.h"

#include <cstring>

#include "IndexTable.h"
#include "SharedSegments.h"
#include "UpdateCounter.h"
#include "WebObjects.h"

namespace {

// The target keeps its other fields, such as its alarm state and value offset. Its counter is
// raised last, once the new values are in place.
void CopyLimits(const AnalogProperties& from, AnalogProperties& to) {
  to.intHIHI = from.intHIHI;
  to.intHI = from.intHI;
  to.intLO = from.intLO;
  to.intLOLO = from.intLOLO;
  to.intDeadband = from.intDeadband;
  to.enumAnalogAlarmEnable = from.enumAnalogAlarmEnable;
  RaiseUpdateCounter(to.usUpdateRequired);
}

// The five enables of a source, each outside 1 to 3 taken as disabled.
void Enables(const DiscreteProperties& from, DiscreteAlarmEnable (&out)[kMaxDiscreteValues], bool clamp) {
  for (int i = 0; i < kMaxDiscreteValues; ++i) {
    // The range check applies only with clamp set; without it the value passes through unchanged.
    // The unsigned cast turns a negative value into a large one, so v > 3 catches that too.
    const auto v = static_cast<uint32_t>(from.dvValues[i].enumDiscreteAlarmEnable);
    out[i] = clamp && (v < 1 || v > 3) ? DiscreteAlarmEnable::discreteDisable : from.dvValues[i].enumDiscreteAlarmEnable;
  }
}

void WriteEnables(const DiscreteAlarmEnable (&enables)[kMaxDiscreteValues], DiscreteProperties& to) {
  for (int i = 0; i < kMaxDiscreteValues; ++i) to.dvValues[i].enumDiscreteAlarmEnable = enables[i];
}

// The jar rows of a physical string (by jar index) or of a virtual string
// (by the virtual-jar index), each handed to `each`; misses mark the answer.
template <typename Each>
void ForEachJar(WebCall& call, bool useVirtual, uint16_t stringOrEntity, uint16_t jars, Each each) {
  // Jar numbers start at 1 and the count is capped, so a record holding a larger count can't widen
  // the walk. A jar without a row doesn't stop the jars after it.
  IndexColumn* table = useVirtual ? ptrVtlBatVirtualBatteryIndex : ptrVtlBatBatteryIndex;
  if (jars > kMaxJarsPerString) jars = kMaxJarsPerString;
  for (uint16_t jar = 1; jar <= jars; ++jar) {
    const uint16_t row = WebIndexRow(table, stringOrEntity, jar);
    if (ErrorCheck(row, call.answer)) continue;
    each(row);
  }
}

}  // namespace

void CopyAnalogToJars(WebCall& call) {
  // The values are held locally because the walk also reaches the target jar's own record. In the
  // probe only the jar row changes, so the entry's property function returns the same property for
  // a different jar.
  const AnalogProperties source = *call.sel.analog;
  WebCall probe = call;
  auto copyTo = [&](uint16_t row) {
    probe.rows.jar = row;
    CopyLimits(source, *static_cast<AnalogProperties*>(call.entry->property(probe)));
  };
  // A physical string takes precedence over a virtual one; with neither row resolved nothing is
  // copied.
  if (call.rows.string != kWebNoRow) {
    ForEachJar(call, false, call.target.string, ptrVtlBatStringObjects[call.rows.string].usVtlBatStringJars, copyTo);
  } else if (call.rows.vstring != kWebNoRow) {
    ForEachJar(call, true, call.target.vsEntity,
               ptrVtlBatVirtualStringObjects[call.rows.vstring].usVtlBatVirtualStringJars, copyTo);
  }
}

void CopyAnalogToStrings(WebCall& call) {
  const AnalogProperties source = *call.sel.analog;
  WebCall probe = call;
  if (call.rows.vstring != kWebNoRow) {
    // The integer division drops the position within the parent: entity 203 gives 200, so 201 to
    // 220 are tried.
    const uint16_t parent = static_cast<uint16_t>(call.target.vsEntity / 100 * 100);
    for (uint16_t n = 1; n <= 20; ++n) {
      const uint16_t row = WebIndexRow(ptrVtlBatVirtualStringIndex, static_cast<uint16_t>(parent + n));
      if (ErrorCheck(row, call.answer)) continue;
      probe.rows.vstring = row;
      CopyLimits(source, *static_cast<AnalogProperties*>(call.entry->property(probe)));
    }
    return;
  }
  for (uint16_t s = 1; s <= 6; ++s) {
    const uint16_t row = WebIndexRow(ptrVtlBatStringIndex, s);
    if (ErrorCheck(row, call.answer)) continue;
    probe.rows.string = row;
    CopyLimits(source, *static_cast<AnalogProperties*>(call.entry->property(probe)));
  }
}

// valueIndex counts from 0 and must be below kMaxDiscreteValues; WriteDiscrete checks the
// request's value before subtracting 1. The jar numbers run up to the fixed limit rather than the
// string's own jar count.
void SetElectrolyteEnableOnString(WebCall& call, size_t valueIndex, DiscreteAlarmEnable enable) {
  ForEachJar(call, false, call.target.string, kMaxJarsPerString, [&](uint16_t row) {
    DiscreteProperties& p = ptrVtlBatBatteryElectrolyteLevelDP[row];
    p.dvValues[valueIndex].enumDiscreteAlarmEnable = enable;
    RaiseUpdateCounter(p.usUpdateRequired);
  });
}

void CopyDiscreteJarAlarms(WebCall& call) {
  WebMark(call);
  if (call.req.object != 20) return;
  DiscreteAlarmEnable enables[kMaxDiscreteValues];
  Enables(*call.sel.discrete, enables, false);
  auto copyTo = [&](uint16_t row) { WriteEnables(enables, ptrVtlBatBatteryElectrolyteLevelDP[row]); };
  const uint8_t s = call.target.string;
  if (call.target.kind == WebTargetKind::stringNumber && s < 7) {
    const uint16_t row = WebIndexRow(ptrVtlBatStringIndex, s);
    if (ErrorCheck(row, call.answer)) return;
    ForEachJar(call, false, s, ptrVtlBatStringObjects[row].usVtlBatStringJars, copyTo);
    return;
  }
  // A combined string by its letter, or a split substring: its own virtual jars.
  uint16_t entity = call.target.vsEntity;
  // Letters 65 to 67 become entities 1 to 3, so 66 gives 2. In mode 3 the entity from the target
  // stands instead, and an entity of 0 ends the copy.
  if (s >= 65 && s <= 67 && ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings != 3) entity = s - 64;
  if (entity == 0) return;
  const uint16_t row = WebIndexRow(ptrVtlBatVirtualStringIndex, entity);
  if (ErrorCheck(row, call.answer)) return;
  ForEachJar(call, true, entity, ptrVtlBatVirtualStringObjects[row].usVtlBatVirtualStringJars, copyTo);
}

void CopyDiscreteStringAlarms(WebCall& call) {
  WebMark(call);
  const bool physical = call.rows.string != kWebNoRow;
  if (!physical && call.rows.vstring == kWebNoRow) return;
  // A physical target gets entity 0, so in mode 3 its parent is 0 and the range check there ends
  // the copy.
  const uint16_t entity = physical ? 0 : call.target.vsEntity;
  const bool discharge = call.entry->copy == Copy::dischargeStatus;
  DiscreteAlarmEnable enables[kMaxDiscreteValues];
  Enables(*call.sel.discrete, enables, true);
  auto toVirtual = [&](uint16_t id) {
    const uint16_t row = WebIndexRow(ptrVtlBatVirtualStringIndex, id);
    if (ErrorCheck(row, call.answer)) return;
    WriteEnables(enables, discharge ? ptrVtlBatVirtualStringDischargeStatusDP[row]
                                    : ptrVtlBatVirtualStringSensorComStatusDP[row]);
    RaiseUpdateCounter(ptrVtlBatVirtualStringObjects[row].usVtlBatVirtualStringUpdateRequired);
  };
  switch (ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings) {
    case 3: {
      // Entity 214 gives parent 200 and the siblings 201 to 232. Parents run from 100 to 600 in
      // hundreds.
      const uint16_t parent = static_cast<uint16_t>(entity / 100 * 100);
      if (parent < 100 || parent > 600) return;
      for (uint16_t n = 1; n <= 32; ++n) toVirtual(static_cast<uint16_t>(parent + n));
      return;
    }
    case 2:
      // Combined strings: the three of them are siblings.
      for (uint16_t id = 1; id <= 3; ++id) toVirtual(id);
      return;
    default:
      for (uint16_t s = 1; s <= 6; ++s) {
        const uint16_t row = WebIndexRow(ptrVtlBatStringIndex, s);
        if (row == kWebNoRow) continue;
        WriteEnables(enables, discharge ? ptrVtlBatStringDischargeStatusDP[row] : ptrVtlBatStringSensorComStatusDP[row]);
        RaiseUpdateCounter(ptrVtlBatStringObjects[row].usVtlBatStringUpdateRequired);
      }
  }
}

void CopyDiscreteAlarms(const DiscreteProperties* source, DiscreteProperties* array, int count) {
  if (source == nullptr || array == nullptr || count <= 0) return;
  DiscreteAlarmEnable enables[kMaxDiscreteValues];
  Enables(*source, enables, false);
  for (int i = 0; i < count; ++i) {
    // An element without the initialized mark is left untouched, counter included.
    if (array[i].usInitialized != kDiscretePropertiesInitialized) continue;
    WriteEnables(enables, array[i]);
    RaiseUpdateCounter(array[i].usUpdateRequired);
  }
}

void NameSiblingVirtualStrings(WebCall& call) {
  const uint16_t parent = static_cast<uint16_t>(call.target.vsEntity / 100 * 100);
  for (uint16_t n = 1; n <= 32; ++n) {
    const uint16_t row = WebIndexRow(ptrVtlBatVirtualStringIndex, static_cast<uint16_t>(parent + n));
    if (ErrorCheck(row, call.answer)) continue;
    VtlBatVirtualStringDefinations& v = ptrVtlBatVirtualStringObjects[row];
    // One byte is kept for the terminator, so a longer name is cut to fit the field.
    const size_t length = std::min(std::strlen(call.req.text), sizeof v.ucVtlBatVirtualStringName - 1);
    std::memcpy(v.ucVtlBatVirtualStringName, call.req.text, length);
    v.ucVtlBatVirtualStringName[length] = 0;
    RaiseUpdateCounter(v.usVtlBatVirtualStringUpdateRequired);
  }
}
