// Objects of physical strings, their jars and virtual strings: names, alarm
// properties, discharge settings, logging switches, admittance values and
// calibration, sensor addresses, polarity, radios, virtual-string membership,
// split layout and mode.
#include <cstring>
#include <iterator>

#include "Console.h"
#include "EntityTable.h"
#include "Logging.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"
#include "UpdateCounter.h"
#include "VirtualStrings.h"
#include "WebObjects.h"

namespace {

using Jar = VtlBatJarDefinations;
using Str = VtlBatStringDefinations;
using VStr = VtlBatVirtualStringDefinations;

// These three accessors use the resolved row unchecked. A hook that can run without the row, such
// as one registered with Need::any, has to compare it with kWebNoRow first.
Jar& JarOf(WebCall& c) { return ptrVtlBatBatteryObjects[c.rows.jar]; }
Str& StringOf(WebCall& c) { return ptrVtlBatStringObjects[c.rows.string]; }
VStr& VirtualOf(WebCall& c) { return ptrVtlBatVirtualStringObjects[c.rows.vstring]; }


void StampNow(char* field) { EncodeDateAndTime(field, nullptr); }

// ----------------------------------------------------------- sets of jars

// The jars that a whole-string operation reaches (object 4 operation 11 and
// object 5 operations 10 and 11), each handed to `each`; for a plain string
// the string's counter is raised once when `oneStringCounter`.
template <typename Each>
void ForJarSet(WebCall& c, bool oneStringCounter, Each each) {
  // Changes one jar and then raises that jar's own counter, so the counter moves after the new
  // values are in place.
  auto jar = [&](uint16_t row) {
    each(ptrVtlBatBatteryObjects[row]);
    RaiseUpdateCounter(ptrVtlBatBatteryObjects[row].usVtlBatJarUpdateRequired);
  };
  // The set is chosen in a fixed order: first the physical strings combined with the target's
  // string, then the jars of a virtual string, and last the plain string. Either row may be
  // missing here, because the operations that use this are registered with Need::any.
  const bool stringKnown = c.rows.string != kWebNoRow;
  const bool jarKnown = c.rows.jar != kWebNoRow;
  if (stringKnown && StringOf(c).ucVtlBatStringVirtualString != 0) {
    // The string belongs to a combined string, so the operation spreads to each physical string
    // with the same member number. If strings 1 and 4 both hold 2, a request for string 1 also
    // changes the jars of string 4.
    const uint8_t member = StringOf(c).ucVtlBatStringVirtualString;
    for (uint16_t s = 1; s <= 6; ++s) {
      const uint16_t sRow = WebIndexRow(ptrVtlBatStringIndex, s);
      if (ErrorCheck(sRow, c.answer) || ptrVtlBatStringObjects[sRow].ucVtlBatStringVirtualString != member) continue;
      // The string's own jar count ends the loop, and kMaxJarsPerString caps it should the stored
      // count be larger.
      for (uint16_t j = 1; j <= ptrVtlBatStringObjects[sRow].usVtlBatStringJars && j <= kMaxJarsPerString; ++j) {
        const uint16_t jRow = WebIndexRow(ptrVtlBatBatteryIndex, s, j);
        if (!ErrorCheck(jRow, c.answer)) jar(jRow);
      }
    }
  } else if ((!stringKnown || !jarKnown || JarOf(c).uiVtlBatJarVirtualStringEntityID != 0) &&
             c.rows.vstring != kWebNoRow) {
    // The index is keyed by the virtual entity but yields rows of the physical jar table, so the
    // change lands in the same records that a physical string uses. Jar numbers 1 to 20 are tried,
    // and those without a row are skipped.
    for (uint16_t j = 1; j <= 20; ++j) {
      const uint16_t jRow = WebIndexRow(ptrVtlBatVirtualBatteryIndex, c.target.vsEntity, j);
      if (!ErrorCheck(jRow, c.answer)) jar(jRow);
    }
  } else if (stringKnown && jarKnown) {
    // A plain string tries the full range of jar numbers instead of stopping at the string's jar
    // count; numbers without a row are passed over.
    for (uint16_t j = 1; j <= kMaxJarsPerString; ++j) {
      const uint16_t jRow = WebIndexRow(ptrVtlBatBatteryIndex, c.target.string, j);
      if (ErrorCheck(jRow, c.answer)) continue;
      // Here the jars change without raising their own counters; the string's counter, raised once
      // after the loop, stands for them together. The two branches above ignore this flag and
      // count per jar.
      if (oneStringCounter) {
        each(ptrVtlBatBatteryObjects[jRow]);
      } else {
        jar(jRow);
      }
    }
    if (oneStringCounter) RaiseUpdateCounter(StringOf(c).usVtlBatStringUpdateRequired);
  }
}

// The number shown in log lines. A string number wins over the entity, so a virtual string
// addressed as 66 is logged as 66 and not as the entity it was resolved to.
uint16_t SetNumber(const WebCall& c) { return c.target.string != 0 ? c.target.string : c.target.vsEntity; }

// ------------------------------------------------------------------ jars

Hook NameWholeString(WebCall& c) {
  // Asks for the single string counter, so naming a plain string raises one counter instead of one
  // per jar.
  ForJarSet(c, true, [&](Jar& j) {
    std::memcpy(j.cVtlBatJarName, c.req.text, std::strlen(c.req.text) + 1);
  });
  LogDebugf("Web User,Set jar name for entire string %d", SetNumber(c));
  WebMark(c);
  return Hook::nothing;
}

// Operation 10 takes each jar's own measured admittance as its new starting value, so the jars may
// end up with different values. Operation 11 gives the whole set the one value from the request.
// Both stamp the time jar by jar and raise the jar counters.
Hook InitialAdmittanceOfSet(WebCall& c) {
  const bool copyMeasured = c.req.operation == 10;
  ForJarSet(c, false, [&](Jar& j) {
    j.usVtlBatJarCellInitialAdmittance = copyMeasured ? j.usVtlBatJarCellAdmittance : static_cast<uint16_t>(c.req.value);
    StampNow(j.cVtlBatJarInitialAdmittanceTime);
  });
  if (copyMeasured) {
    LogDebugf("Web User,Copy cell admittance to initial cell admittance for entire string %d", SetNumber(c));
  } else {
    LogDebugf("Web User,Set initial cell admittance to %u for entire string %d", c.req.value, SetNumber(c));
  }
  WebMark(c);
  return Hook::nothing;
}

// The single-jar form. Operation 8 stamps the time here and leaves storing the value to the field
// it is attached to, by returning Hook::write. Operation 9 copies the measured value itself and
// returns Hook::nothing, so that the request's value does not replace the copy.
Hook InitialAdmittance(WebCall& c) {
  Jar& j = JarOf(c);
  if (c.req.operation == 8) {
    StampNow(j.cVtlBatJarInitialAdmittanceTime);
    WebMark(c);
    return Hook::write;
  }
  if (c.req.operation == 9) {
    j.usVtlBatJarCellInitialAdmittance = j.usVtlBatJarCellAdmittance;
    StampNow(j.cVtlBatJarInitialAdmittanceTime);
    WebMark(c);
  }
  return Hook::nothing;
}

// Gives the jar a new sensor address and keeps addresses distinct within the string by swapping.
// If jar 3 has address 12, jar 7 has 20 and the request sets jar 3 to 20, then jar 7 receives 12
// and jar 3 receives 20.
Hook SensorAddress(WebCall& c) {
  // A jar reached through a virtual string has a jar row but no string row. Without the string
  // there is no range of jars to search for the present holder of the address.
  if (c.rows.string == kWebNoRow) return Hook::end;
  Jar& target = JarOf(c);
  for (uint16_t j = 1; j <= StringOf(c).usVtlBatStringJars && j <= kMaxJarsPerString; ++j) {
    const uint16_t row = WebIndexRow(ptrVtlBatBatteryIndex, c.target.string, j);
    // The target's own row is skipped, or a request that repeats its present address would find
    // the jar itself as the holder.
    if (row == kWebNoRow || row == c.rows.jar) continue;
    Jar& other = ptrVtlBatBatteryObjects[row];
    if (other.uiVtlBatBatterySensorAddress != c.req.value) continue;
    // The target's old address is handed over before it is overwritten below; in the reverse order
    // both jars would end with the new address.
    other.uiVtlBatBatterySensorAddress = target.uiVtlBatBatterySensorAddress;
    RaiseUpdateCounter(other.usVtlBatJarUpdateRequired);
    break;
  }
  target.uiVtlBatBatterySensorAddress = c.req.value;
  RaiseUpdateCounter(target.usVtlBatJarUpdateRequired);
  WebMark(c);
  return Hook::nothing;
}

// Picks the way a measurement is requested by the communications option of the request's string.
// Option 1 uses the jar's sensor control word; other options, or a missing string row, use the
// wireless control byte. No counter is raised here.
void RequestMeasurement(WebCall& c, Jar& j) {
  if (c.rows.string != kWebNoRow && StringOf(c).ucVtlBatStringCommunicationsOption == 1) {
    j.usVtlBatJarSensorControl = static_cast<uint16_t>(JarSensorControl::measureNow);
  } else {
    // Only the low four bits become 6 and the high four are kept: 0x31 turns into 0x36.
    j.ucVtlBatJarWirelessAdmitMeasurementControl =
        static_cast<uint8_t>((j.ucVtlBatJarWirelessAdmitMeasurementControl & 0xF0) | 6);
  }
}

// Handles three operations on one jar: 8 enters a measured value, 18 enters it and starts a
// calibration, and 19 passes the jar's value on to the other jars of its set. Other operations
// change nothing, and all of them finish with Hook::end.
Hook MeasuredAdmittance(WebCall& c) {
  Jar& j = JarOf(c);
  // The request's low 16 bits are read as a signed number, so 65535 becomes -1.
  const auto value = static_cast<int16_t>(c.req.value);
  const int s = c.target.string;
  const int n = c.target.jar;
  switch (c.req.operation) {
    case 8:
      // Only a real change is logged, but the value is stored and the resistance cleared in either
      // case.
      if (j.vtlBatBatteryMeasuredCellAdmittance != value)
        LogDebugf("Web User,Change Measured Admittance Str %d Jar %d to %d from Web page", s, n, value);
      j.vtlBatBatteryMeasuredCellAdmittance = value;
      j.vtlBatBatterySpuriousResistance = 0;
      WebMark(c);
      break;
    case 18:
      LogDebugf("Web User,Calibrate Admittance Str %d Jar %d Measured Admittance %d from Web page", s, n, value);
      j.vtlBatBatteryMeasuredCellAdmittance = value;
      j.vtlBatBatterySpuriousResistance = 0;
      RequestMeasurement(c, j);
      // The jar number goes into the high byte and 1 into the low byte: jar 5 gives 5 * 256 + 1 =
      // 1281.
      j.vtlBatBatteryCalibrationFlags = static_cast<uint16_t>(n * 256 + 1);
      WebMark(c);
      break;
    case 19: {
      // Without the physical string there is neither a member number nor a string to spread the
      // value over, so the request ends unmarked.
      if (c.rows.string == kWebNoRow) break;
      const uint8_t member = StringOf(c).ucVtlBatStringVirtualString;
      // Applied to each receiving jar, the source jar included, for which the copy changes
      // nothing. The lambda uses s and n of the source, so the flags say where the value came from
      // and not which jar received it.
      auto receive = [&](uint16_t row) {
        Jar& r = ptrVtlBatBatteryObjects[row];
        r.vtlBatBatteryMeasuredCellAdmittance = j.vtlBatBatteryMeasuredCellAdmittance;
        // The high byte carries the source jar and the low byte is 4. In a plain string jar 5
        // gives 5 * 256 + 4 = 1284. In a combined string the jars are numbered through from 0 with
        // 40 per string, so string 2, jar 5 is 44 and gives 11268. String 6, jar 40 is 239, which
        // still fits in the high byte.
        const int flags = member != 0 ? ((s - 1) * 40 + n - 1) * 256 + 4 : n * 256 + 4;
        // A receiver whose spurious resistance is 0 gets no flags. Operations 8 and 18 set that
        // resistance to 0, so the source jar itself is in this state right after them.
        r.vtlBatBatteryCalibrationFlags = r.vtlBatBatterySpuriousResistance == 0 ? 0 : static_cast<uint16_t>(flags);
        RequestMeasurement(c, r);
      };
      for (uint16_t str = 1; str <= 6; ++str) {
        // Without a member number only the request's own string passes. With one, all six are
        // looked at and the test below keeps those that share the number.
        if (member == 0 ? str != s : false) continue;
        const uint16_t sRow = WebIndexRow(ptrVtlBatStringIndex, str);
        if (sRow == kWebNoRow) continue;
        if (member != 0 && ptrVtlBatStringObjects[sRow].ucVtlBatStringVirtualString != member) continue;
        for (uint16_t jar = 1; jar <= ptrVtlBatStringObjects[sRow].usVtlBatStringJars && jar <= kMaxJarsPerString;
             ++jar) {
          const uint16_t row = WebIndexRow(ptrVtlBatBatteryIndex, str, jar);
          if (row != kWebNoRow) receive(row);
        }
      }
      WebMark(c);
      break;
    }
    default: break;
  }
  return Hook::end;  // no save step, no read-back
}

// Removes nothing itself: it raises the jar's delete counter and leaves the record as it is. The
// log line uses the target's numbers, which are still valid at this point.
Hook DeleteJar(WebCall& c) {
  RaiseUpdateCounter(JarOf(c).usVtlBatJarDeleteRequired);
  WebMark(c);
  LogDebugf("Web User,Delete string %d, jar %d", c.target.string, c.target.jar);
  return Hook::nothing;
}

// --------------------------------------------------------------- strings

Hook NameAllStrings(WebCall& c) {
  // Covers the six physical strings, not the virtual ones. The request's own string is treated
  // like the rest, and each string raises its own counter because each record changes.
  for (uint16_t s = 1; s <= 6; ++s) {
    const uint16_t row = WebIndexRow(ptrVtlBatStringIndex, s);
    if (row == kWebNoRow) continue;
    Str& str = ptrVtlBatStringObjects[row];
    std::memcpy(str.vtlBatStringName, c.req.text, std::strlen(c.req.text) + 1);
    RaiseUpdateCounter(str.usVtlBatStringUpdateRequired);
  }
  LogDebugf("Web User,Set string name to '%s' for all strings", c.req.text);
  WebMark(c);
  return Hook::nothing;
}

// Changing the polarity is costly: the jars are marked for deletion and the string for reset and
// discovery. All of this depends on a real change, so sending the present polarity again just
// marks the request.
Hook Polarity(WebCall& c) {
  Str& s = StringOf(c);
  uint32_t value = c.req.value;
  // The setting is 1 or 2, and anything else falls back to 1. A request for 0 on a string that
  // already has 1 therefore counts as no change.
  if (value == 0 || value > 2) value = 1;
  if (value != s.ucVtlBatStringPolarityControl) {
    s.ucVtlBatStringPolarityControl = static_cast<uint8_t>(value);
    s.ucVtlBatStringPolarityChangeInProcess = 1;
    for (uint16_t j = 1; j <= s.usVtlBatStringJars && j <= kMaxJarsPerString; ++j) {
      const uint16_t row = WebIndexRow(ptrVtlBatBatteryIndex, c.target.string, j);
      // The delete counters are raised for the jars that have a row, before the string's reset and
      // discovery are requested below.
      if (row != kWebNoRow) RaiseUpdateCounter(ptrVtlBatBatteryObjects[row].usVtlBatJarDeleteRequired);
    }
    LogDebugf("Web User,Change String %d Polarity to %d", c.target.string, static_cast<int>(value));
    // These arrays are indexed by the string number, from 1 to 6, and not by the row in the string
    // table.
    RaiseUpdateCounter(ptrCommonVolatileMemory->stringsToReset[c.target.string]);
    RaiseUpdateCounter(ptrCommonVolatileMemory->stringsToDiscover[c.target.string]);
  }
  WebMark(c);
  return Hook::nothing;
}

// Adds a log line for a set operation and leaves the value to the field. Values other than 1 and 2
// are passed on without a line.
Hook Equalization(WebCall& c) {
  if (c.req.operation == 41) {
    if (c.req.value == 1) LogDebugf("Web User,String %u Equalization Enabled", c.target.string);
    if (c.req.value == 2) LogDebugf("Web User,String %u Equalization Disabled", c.target.string);
  }
  return Hook::write;
}

Hook PeriodicLogging(WebCall& c) {
  if (c.req.operation != 0) {
    static constexpr const char* kLines[] = {"Web User,String %u Disable Perodic Logging",
                                             "Web User,String %u Enable Hourly Perodic Logging",
                                             "Web User,String %u Enable Daily Perodic Logging"};
    // Values count from 1 and the lines from 0, so 2 selects the hourly line. The range test
    // guards the array; a value outside it goes unlogged but still reaches the field.
    if (c.req.value >= 1 && c.req.value <= 3) LogDebugf(kLines[c.req.value - 1], c.target.string);
  }
  return Hook::write;
}

// Operation 27 clears the counters of all physical and virtual strings, and 26 those of the target
// string. It is registered with Need::any because 27 needs no target, so 26 has to test the string
// row itself.
Hook DischargeCounters(WebCall& c) {
  if (c.req.operation == 27) {
    for (uint16_t s = 1; s <= 6; ++s) {
      const uint16_t row = WebIndexRow(ptrVtlBatStringIndex, s);
      if (row == kWebNoRow) continue;
      Str& str = ptrVtlBatStringObjects[row];
      str.uiVtlBatStringDischargeSecondsTotal = 0;
      str.usVtlBatStringDischargeEvents = 0;
      str.uiVtlBatStringDischargeSeconds = 0;
      RaiseUpdateCounter(str.usVtlBatStringUpdateRequired);
    }
    // The virtual strings are walked by row up to the table's size, without going through their
    // entity numbers.
    for (uint16_t row = 0; row < ptrVtlBatVirtualStringIndex->usMaximumNumberOfRows; ++row) {
      VStr& v = ptrVtlBatVirtualStringObjects[row];
      // Rows whose three counters are already 0 are skipped. This avoids raising update counters,
      // and the work that follows from them, for rows that have nothing to clear.
      if (v.uiVtlBatVirtualStringDischargeSecondsTotal == 0 && v.usVtlBatVirtualStringDischargeEvents == 0 &&
          v.uiVtlBatVirtualStringDischargeSeconds == 0)
        continue;
      v.uiVtlBatVirtualStringDischargeSecondsTotal = 0;
      v.usVtlBatVirtualStringDischargeEvents = 0;
      v.uiVtlBatVirtualStringDischargeSeconds = 0;
      RaiseUpdateCounter(v.usVtlBatVirtualStringUpdateRequired);
    }
    LogDebugf("Web User,Reset discharge time and event count for all strings");
    WebMark(c);
  } else if (c.req.operation == 26 && c.rows.string != kWebNoRow) {
    // The single-string form clears the total and the event count; the seconds in
    // uiVtlBatStringDischargeSeconds stay as they are.
    StringOf(c).uiVtlBatStringDischargeSecondsTotal = 0;
    StringOf(c).usVtlBatStringDischargeEvents = 0;
    LogDebugf("Web User,Reset Discharge Seconds and Events for String %d", c.target.string);
    WebMark(c);
  }
  return Hook::nothing;
}

// Keeps the virtual strings in step when a physical string joins or leaves a combined string. It
// works before the new number is stored, because Hook::write leaves that to the field, so the
// string still holds its old number throughout.
Hook Membership(WebCall& c) {
  Str& s = StringOf(c);
  // Not a member, or a member of combined string A, B or C.
  if (c.req.value > static_cast<uint32_t>(kLastCombinedVirtualString) && c.req.operation != 0) return WebRefuse(c);
  const auto value = static_cast<uint8_t>(c.req.value);
  // With an unchanged number there is nothing to create or delete. Returning here also keeps a
  // repeated request from running the creation again.
  if (value == s.ucVtlBatStringVirtualString) {
    if (c.req.operation != 0) WebMark(c);
    return Hook::nothing;
  }
  if (c.req.operation == 0) return Hook::write;
  if (value >= kFirstCombinedVirtualString && value <= kLastCombinedVirtualString) {
    // The creator names a combined string by its letter.
    CreateVirtualString(static_cast<uint16_t>('A' - 1 + value));
  } else if (value == 0) {
    // Counts the strings that hold the old number. The leaving string is still among them, so a
    // count of 1 means that it is the last member.
    int members = 0;
    // The rows are read directly, so their status has to be checked: an inactive row may still
    // carry an old member number and would hide that the combined string is now empty.
    for (uint16_t row = 0; row < 6; ++row)
      if (IndexRowAt(ptrVtlBatStringIndex, row)->eRowStatus == RowStatus::active &&
          ptrVtlBatStringObjects[row].ucVtlBatStringVirtualString == s.ucVtlBatStringVirtualString)
        ++members;
    if (members <= 1 && s.ucVtlBatStringVirtualString >= 1 && s.ucVtlBatStringVirtualString <= 3) {
      const uint16_t row = WebEntityRow(ptrVtlBatVirtualStringIndex, s.ucVtlBatStringVirtualString);
      // The last member is leaving, so the combined string's own row is marked for deletion. Its
      // entity number is the same as the member number.
      if (row != kWebNoRow) RaiseUpdateCounter(ptrVtlBatVirtualStringObjects[row].usVtlBatVirtualStringDeleteRequired);
    }
  }
  return Hook::write;
}

Hook SplitLayout(WebCall& c) {
  const uint32_t jars = c.req.value;
  const uint32_t substrings = c.req.value2;
  // Operations 26 and 41 are the ones checked for range; the rest go on to the field unchecked by
  // this test.
  const bool writes = c.req.operation == 26 || c.req.operation == 41;
  // The product in 64 bits: 0x80000000 jars times 2 must not wrap to 0.
  if (writes && (jars < 1 || substrings < 1 || substrings > kMaxSubstringsPerString ||
                 uint64_t{jars} * substrings > kMaxJarsPerString))
    return WebRefuse(c);
  // Operation 26 brings both halves of the layout and is stored here, so that the two values
  // change together. Other operations leave the storing to the field.
  if (c.req.operation != 26) return Hook::write;
  Str& s = StringOf(c);
  // The split strings are rebuilt only when one of the two numbers differs, so saving the same
  // layout again causes no reconfiguration.
  if (jars != s.ucVtlBatStringJarsPerSubString || substrings != s.ucVtlBatStringSubStringsPerString) {
    s.ucVtlBatStringJarsPerSubString = static_cast<uint8_t>(jars);
    s.ucVtlBatStringSubStringsPerString = static_cast<uint8_t>(substrings);
    RaiseUpdateCounter(s.usVtlBatStringReconfigureSplitStrings);
  }
  WebMark(c);
  return Hook::nothing;
}

// Derives the separate radio flags from the communications option, which the field stores
// afterwards. Values other than 2, 3 and 4 leave the flags alone.
Hook RadioFlags(WebCall& c) {
  Str& s = StringOf(c);
  switch (c.req.value) {
    case 2:
      // The other flags are cleared only on the step from no primary radio to having one. A string
      // that already has its primary radio keeps them.
      if (s.ucVtlBatStringPrimaryRadio == 0) {
        s.ucVtlBatStringPrimaryRadio = 1;
        s.ucVtlBatStringRepeaterRadio = 0;
        s.ucVtlBatStringRemoteRadio = 0;
        s.ucVtlBatStringRemoteRadioDriver = 0;
      }
      break;
    case 3:
      if (s.ucVtlBatStringPrimaryRadio == 0) {
        s.ucVtlBatStringPrimaryRadio = 1;
        s.ucVtlBatStringRepeaterRadio = 0;
      }
      if (s.ucVtlBatStringRemoteRadio == 0) {
        s.ucVtlBatStringRemoteRadio = 1;
        // The driver flag is set together with the remote radio, when that was off before. If the
        // remote radio is already on, the present driver setting survives.
        s.ucVtlBatStringRemoteRadioDriver = 1;
      }
      break;
    case 4:
      // This option needs both radios: the repeater and the primary are switched on if they are
      // off, and the remote flags are not touched.
      if (s.ucVtlBatStringRepeaterRadio == 0) s.ucVtlBatStringRepeaterRadio = 1;
      if (s.ucVtlBatStringPrimaryRadio == 0) s.ucVtlBatStringPrimaryRadio = 1;
      break;
    default: break;
  }
  return Hook::write;
}

// ------------------------------------------------------ string or virtual

Hook BatteryText(WebCall& c) {
  // The absence of a virtual row identifies the string form. A changed model or maker text then
  // raises the shared counter for checking the battery models.
  if (c.req.operation != 0 && c.rows.vstring == kWebNoRow) {
    StringOf(c).ucVtlBatStringBatSpecFound = 1;
    RaiseUpdateCounter(ptrCommonVolatileMemory->ucCheckBatteryModels);
  }
  return Hook::write;
}

// Serves both the string and the virtual-string form of the object. Operation 0 ends the request
// at once, so nothing is logged or stored for it.
Hook CurrentPolarity(WebCall& c) {
  if (c.req.operation == 0) return Hook::end;
  const bool physical = c.target.string >= 1 && c.target.string <= 6;
  // Both formats take the same two integers in the same order, which lets one argument list serve
  // either. The line goes to the log and the console, and the console gets its line end
  // separately.
  const char* line = physical ? "Web User,Change Discharge Current Polarity for String %d to %d"
                              : "Web User,Change Discharge Current Polarity for Virtual String %d to %d";
  LogDebugf(line, SetNumber(c), static_cast<int>(c.req.value));
  ConsolePrintf(line, SetNumber(c), static_cast<int>(c.req.value));
  ConsolePrintf("\n\r");
  return Hook::write;
}

Hook Bank(WebCall& c) {
  if (c.req.operation != 0) {
    // Numbers 1 to 6 are physical strings; the wording follows the target while SetNumber supplies
    // the matching number.
    const bool physical = c.target.string >= 1 && c.target.string <= 6;
    LogDebugf(physical ? "Web User,Set string %d to bank %d" : "Web User,Set virtual string %d to bank %d",
              SetNumber(c), static_cast<int>(c.req.value));
  }
  return Hook::write;
}

// -------------------------------------------------------- virtual strings

Hook CurrentSensor(WebCall& c) {
  VStr& v = VirtualOf(c);
  const auto sensor = static_cast<uint8_t>(c.req.value);
  // 0 leaves the virtual string without a sensor; 1 to 6 name the sensor of that string.
  if (c.req.value > 6 && (c.req.operation != 0 || sensor != v.ucVtlBatVirtualStringCurrentSensor)) return WebRefuse(c);
  if (sensor != v.ucVtlBatVirtualStringCurrentSensor) {
    v.ucVtlBatVirtualStringCurrentSensor = sensor;
    // Runs only when the sensor changes, so repeating the present sensor leaves the alarms
    // untouched. Sensor 0 means none and has no entity to set them up from.
    if (sensor != 0) InitVirtualStringFcsAlarms(c.rows.vstring, FcsEntityOfString(sensor));
  }
  return Hook::write;
}

// When a virtual string moves to another ground monitor, the old one is told to drop the data it
// holds for it. This has to happen before Hook::write, since the stored number is the only link to
// the old monitor.
Hook GroundMonitor(WebCall& c) {
  VStr& v = VirtualOf(c);
  if (c.req.value > kMaxUgm && c.req.operation == 41) return WebRefuse(c);
  const uint8_t present = v.ucVtlBatVirtualStringUGM;
  // A stored number outside 1 to kMaxUgm names no monitor, and an unchanged one needs no clearing.
  if (present >= 1 && present <= kMaxUgm && present != c.req.value) {
    const uint16_t row = WebEntityRow(ptrVtlRaUgmIndex, static_cast<uint16_t>(kUgmEntityBase + present), 1);
    if (row != kWebNoRow) ptrVtlRaUgmTableObjects[row].cClearVirtualStringData = 1;
  }
  return Hook::write;
}

// Switches the site between no virtual strings (1), combined (2) and split (3). It first clears
// the settings of the mode being left, then requests the follow-up work, and finally lets the
// field store the new mode.
Hook VirtualStringMode(WebCall& c) {
  if (c.req.operation == 0) return Hook::end;
  const uint32_t value = c.req.value;
  if (value < 1 || value > 3) return WebRefuse(c);
  VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  for (uint16_t row = 0; row < 6; ++row) {
    Str& s = ptrVtlBatStringObjects[row];
    // The split layout has meaning only in mode 3 and the membership only in mode 2. Mode 1
    // therefore clears both, while modes 2 and 3 each clear what belongs to the other.
    if (value != 3) {
      s.ucVtlBatStringJarsPerSubString = 0;
      s.ucVtlBatStringSubStringsPerString = 0;
    }
    if (value != 2) s.ucVtlBatStringVirtualString = 0;
    RaiseUpdateCounter(s.usVtlBatStringUpdateRequired);
  }
  if (value == 1) {
    site->ucVtlBatEnablePhysicalStringDisplay = 2;
    RaiseUpdateCounter(site->usVtlBatUpdateRequired);
    RaiseUpdateCounter(ptrCommonVolatileMemory->ucDeleteAllVirtualStringFiles);
    LogDebugf("Web User,Disable Virtual Strings");
  } else if (value == 2) {
    RaiseUpdateCounter(ptrCommonVolatileMemory->ucCombinedVirtualStringInitRequired);
    LogDebugf("Web User,Enable Combined Virtual Strings");
  } else {
    LogDebugf("Web User,Enable Split Virtual Strings");
  }
  // A reset is needed when the site leaves an active virtual mode, such as 2 to 3 or 3 to 1, but
  // not when it goes from 1 to 2 or 3. The test reads the old mode, so it must come before the
  // field stores the new one.
  if (site->ucVtlBatEnableVirtualStrings != value && site->ucVtlBatEnableVirtualStrings != 1) {
    RaiseUpdateCounter(ptrCommonVolatileMemory->exitAllLoops);
    ptrCommonVolatileMemory->uiControllerResetRequired = kControllerResetRequest;
    LogDebugf("Web User,Force Reset in 30 seconds");
  }
  RaiseUpdateCounter(site->usVtlBatUpdateRequired);
  return Hook::write;
}

// Shorthands that tie a field to its table and to the matching resolved row, so a table line
// cannot pair a string field with a jar row. They are undefined again after the table.
#define STR(f) WEB_AT(ptrVtlBatStringObjects, string, f)
#define JAR(f) WEB_AT(ptrVtlBatBatteryObjects, jar, f)
#define VS(f) WEB_AT(ptrVtlBatVirtualStringObjects, vstring, f)

// Binds each object number to the row it needs, the place of its data and an optional hook. A
// number may occur more than once: Only limits an entry to one operation, and stringForm and
// virtualForm separate the two kinds of target. For object 4, operation 11 names a whole set of
// jars and needs no row, while the text entry needs one jar. When adding an operation-specific
// entry, keep it above the general entry of the same number, as the existing ones are.
const WebObject kBatteryObjects[] = {
    // Jars.
    Analog(1, Need::jar, WEB_ROW(ptrVtlBatBatteryVoltageAP, jar)).Copies(Copy::toJars),
    Analog(2, Need::jar, WEB_ROW(ptrVtlBatBatteryTemperatureAP, jar)).Copies(Copy::toJars),
    Analog(3, Need::jar, WEB_ROW(ptrVtlBatBatteryCellCondChangeAP, jar)).Copies(Copy::toJars),
    Action(4, Need::any, NameWholeString).Only(11),
    Text(4, Need::jar, WEB_TEXT(ptrVtlBatBatteryObjects, jar, cVtlBatJarName)),
    Action(5, Need::any, InitialAdmittanceOfSet).Only(10),
    Action(5, Need::any, InitialAdmittanceOfSet).Only(11),
    Field(5, Need::jar, SettingKind::word, JAR(usVtlBatJarCellInitialAdmittance)).Then(InitialAdmittance),
    Action(12, Need::jar, SensorAddress).Only(8),
    Action(13, Need::jar, MeasuredAdmittance),
    Action(15, Need::jar, DeleteJar).Only(15),
    Discrete(20, Need::jar, WEB_ROW(ptrVtlBatBatteryElectrolyteLevelDP, jar)).Copies(Copy::electrolyte),
    Field(22, Need::jar, SettingKind::word, JAR(usVtlBatJarSensorControl)),
    Field(23, Need::jar, SettingKind::word, JAR(usVtlBatJarSensorLedControl)),
    Field(31, Need::jar, SettingKind::word, JAR(vtlBatBatteryPolls), JAR(vtlBatBatteryErrors)),
    Field(48, Need::jar, SettingKind::byteField, JAR(ucVtlBatJarElectrolyteCalibrationControl)),
    Field(130, Need::jar, SettingKind::byteField, JAR(ucVtlBatJarWirelessAdmitMeasurementControl)),
    // Physical strings.
    Action(6, Need::string, NameAllStrings).Only(11),
    Text(6, Need::string, WEB_TEXT(ptrVtlBatStringObjects, string, vtlBatStringName)),
    Analog(7, Need::string, WEB_ROW(ptrVtlBatStringVoltageAP, string)).Copies(Copy::toStrings),
    Analog(8, Need::string, WEB_ROW(ptrVtlBatStringCurrentAP, string)).Copies(Copy::toStrings),
    Action(19, Need::string, Polarity).Only(41),
    Field(24, Need::string, SettingKind::byteField, STR(ucVtlBatStringEqualizationControl)).Then(Equalization),
    Analog(25, Need::string, WEB_ROW(ptrVtlBatStringJarVoltageDeltaAP, string)),
    Discrete(26, Need::string, WEB_ROW(ptrVtlBatStringDischargeStatusDP, string)).Copies(Copy::dischargeStatus),
    Analog(27, Need::string, WEB_ROW(ptrVtlBatStringDischargeCurrentAP, string)),
    Analog(28, Need::string, WEB_ROW(ptrVtlBatStringRippleCurrentAP, string)).Copies(Copy::toStrings),
    Field(29, Need::string, SettingKind::byteField, STR(ucVtlBatStringDiscovery)),
    Discrete(30, Need::string, WEB_ROW(ptrVtlBatStringSensorComStatusDP, string)).Copies(Copy::sensorComStatus),
    Field(33, Need::string, SettingKind::byteField, STR(vtlBatStringPeriodicLoggingControl)).Then(PeriodicLogging),
    Field(34, Need::string, SettingKind::byteField, STR(vtlBatStringDischargeLoggingControl)),
    Field(37, Need::string, SettingKind::word, STR(usVtlBatStringDischargeThreshold)),
    Field(38, Need::string, SettingKind::shortField, STR(usVtlBatStringDischargeTimeout)),
    Field(39, Need::string, SettingKind::byteField, STR(ucVtlBatStringDischargeControl)),
    Action(40, Need::any, DischargeCounters),
    Field(41, Need::string, SettingKind::byteField, STR(ucVtlBatStringVirtualString)).Then(Membership),
    Field(49, Need::string, SettingKind::byteField, STR(ucVtlBatStringJarsPerSubString),
          STR(ucVtlBatStringSubStringsPerString))
        .Then(SplitLayout),
    Field(160, Need::string, SettingKind::byteField, STR(ucVtlBatStringCommunicationsOption)).Then(RadioFlags),
    // The primary radio's own byte: equalization control lies behind it.
    Field(161, Need::string, SettingKind::wordByte, STR(ucVtlBatStringPrimaryRadio)),
    Field(162, Need::string, SettingKind::word, STR(ucVtlBatStringRepeaterRadio)),
    Field(242, Need::string, SettingKind::byteField, STR(ucVtlBatStringDischargeCurrentRim),
          STR(ucVtlBatStringDischargeCurrentInput)),
    Field(261, Need::string, SettingKind::longField, STR(uiVtlBatStringPolls), STR(uiVtlBatStringErrors)).Only(26),
    Field(447, Need::string, SettingKind::shortField, STR(usVtlBatStringMaxRechargeLogTime)),
    // A string form and a virtual-string form.
    Text(103, Need::stringForm, WEB_TEXT(ptrVtlBatStringObjects, string, cVtlBatStringBatteryModel)).Then(BatteryText),
    Text(103, Need::virtualForm, WEB_TEXT(ptrVtlBatVirtualStringObjects, vstring, cVtlBatVirtualStringBatteryModel)),
    Field(104, Need::stringForm, SettingKind::longField, STR(uiVtlBatStringBatteryInstallDate)),
    Field(104, Need::virtualForm, SettingKind::longField, VS(uiVtlBatVirtualStringBatteryInstallDate)),
    Field(105, Need::stringForm, SettingKind::longField, STR(uiVtlBatStringBatteryManufactureDate)),
    Field(105, Need::virtualForm, SettingKind::longField, VS(uiVtlBatVirtualStringBatteryManufactureDate)),
    Field(106, Need::stringForm, SettingKind::byteField, STR(ubVtlBatStringBatteryWarrantyPeriod)),
    Field(106, Need::virtualForm, SettingKind::byteField, VS(ubVtlBatVirtualStringBatteryWarrantyPeriod)),
    Field(107, Need::stringForm, SettingKind::byteField, STR(ucVtlBatStringDischargeCurrentPolarity))
        .Then(CurrentPolarity),
    Field(107, Need::virtualForm, SettingKind::byteField, VS(ucVtlBatVirtualStringDischargeCurrentPolarity))
        .Then(CurrentPolarity),
    Text(108, Need::stringForm, WEB_TEXT(ptrVtlBatStringObjects, string, cVtlBatStringBatteryManuf)).Then(BatteryText),
    Text(108, Need::virtualForm, WEB_TEXT(ptrVtlBatVirtualStringObjects, vstring, cVtlBatVirtualStringBatteryManuf)),
    Field(431, Need::stringForm, SettingKind::byteField, STR(ucVtlBatStringBatteryBank)).Then(Bank),
    Field(431, Need::virtualForm, SettingKind::byteField, VS(ucVtlBatVirtualStringBatteryBank)).Then(Bank),
    Field(440, Need::stringForm, SettingKind::byteField, STR(ucVtlBatStringAggregateBlockThreshold)),
    Field(440, Need::virtualForm, SettingKind::byteField, VS(ucVtlBatVirtualStringAggregateBlockThreshold)),
    Field(441, Need::stringForm, SettingKind::shortField, STR(sVtlBatStringAggregateAdmittanceThreshold)),
    Field(441, Need::virtualForm, SettingKind::shortField, VS(sVtlBatVirtualStringAggregateAdmittanceThreshold)),
    Discrete(442, Need::stringForm, WEB_ROW(ptrVtlBatStringAggregateAdmitStatusDP, string)),
    Discrete(442, Need::virtualForm, WEB_ROW(ptrVtlBatVirtualStringAggregateAdmitStatusDP, vstring)),
    // Virtual strings.
    Analog(43, Need::vstring, WEB_ROW(ptrVtlBatVirtualStringVoltageAP, vstring)).Copies(Copy::toStrings),
    Analog(44, Need::vstring, WEB_ROW(ptrVtlBatVirtualStringJarVoltageDeltaAP, vstring))
        .Copies(Copy::toStrings)
        .AndField(SettingKind::word, VS(usVtlBatVirtualStringJarVoltageDeltaHiRes)),
    Discrete(45, Need::vstring, WEB_ROW(ptrVtlBatVirtualStringSensorComStatusDP, vstring))
        .Copies(Copy::sensorComStatus)
        .AndField(SettingKind::word, VS(usVtlBatVirtualStringSensorComStatus)),
    Discrete(46, Need::vstring, WEB_ROW(ptrVtlBatVirtualStringDischargeStatusDP, vstring))
        .Copies(Copy::dischargeStatus)
        .AndField(SettingKind::word, VS(usVtlBatVirtualStringDischargeStatus)),
    Field(227, Need::vstring, SettingKind::word,
          [](WebCall& c) -> void* { return &ptrCommonVolatileMemory->logNowVirtualString[c.rows.vstring]; }),
    Analog(228, Need::vstring, WEB_ROW(ptrVtlBatVirtualStringRippleCurrentAP, vstring)).Copies(Copy::toStrings),
    Analog(229, Need::vstring, WEB_ROW(ptrVtlBatVirtualStringDischargeCurrentAP, vstring)).Copies(Copy::toStrings),
    Analog(230, Need::vstring, WEB_ROW(ptrVtlBatVirtualStringCurrentAP, vstring)).Copies(Copy::toStrings),
    Field(231, Need::vstring, SettingKind::byteField, VS(ucVtlBatVirtualStringCurrentSensor)).Then(CurrentSensor),
    Field(232, Need::vstring, SettingKind::byteField, VS(ucVtlBatVirtualStringPeriodicLoggingControl)),
    Field(233, Need::vstring, SettingKind::byteField, VS(ucVtlBatVirtualStringDischargeLoggingControl)),
    Field(234, Need::vstring, SettingKind::word, VS(usVtlBatVirtualStringDischargeThreshold)),
    Field(235, Need::vstring, SettingKind::shortField, VS(usVtlBatVirtualStringDischargeTimeout)),
    Field(236, Need::vstring, SettingKind::byteField, VS(ucVtlBatVirtualStringDischargeControl)),
    // The low 16 bits of the total lie first (little-endian record).
    Field(237, Need::vstring, SettingKind::word, VS(uiVtlBatVirtualStringDischargeSecondsTotal),
          VS(usVtlBatVirtualStringDischargeEvents)),
    Field(238, Need::vstring, SettingKind::byteField, VS(ucVtlBatVirtualStringSensorControl)),
    Field(239, Need::vstring, SettingKind::byteField, VS(ucVtlBatVirtualStringEqualizationControl)),
    Text(240, Need::vstring, WEB_TEXT(ptrVtlBatVirtualStringObjects, vstring, ucVtlBatVirtualStringName)),
    Field(241, Need::vstring, SettingKind::byteField, VS(ucVtlBatVirtualStringUGM)).Then(GroundMonitor),
    Field(243, Need::vstring, SettingKind::byteField, VS(ucVtlBatVirtualStringDischargeCurrentRim),
          VS(ucVtlBatVirtualStringDischargeCurrentInput)),
    Discrete(445, Need::vstring, WEB_ROW(ptrVtlBatVirtualStringBatteryPackAlarmStatusDP, vstring)),
    Field(448, Need::vstring, SettingKind::shortField, VS(usVtlBatVirtualStringMaxRechargeLogTime)),
    // The site's virtual-string mode.
    Field(42, Need::any, SettingKind::byteField, WEB_SITE(ucVtlBatEnableVirtualStrings)).Then(VirtualStringMode),
};

#undef STR
#undef JAR
#undef VS

}  // namespace

// Hands out the table itself, not a copy. It has static storage, so the pointer stays valid while
// the program runs; count must point to a variable, as it is written without a test.
const WebObject* BatteryObjects(size_t* count) {
  *count = std::size(kBatteryObjects);
  return kBatteryObjects;
}
