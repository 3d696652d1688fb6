// Map: the fixed-point value forms; the module texts; the suffix rules by
// the OID's arcs, tried in a fixed order.
#include "AlarmText.h"

#include <cstdio>
#include <cstring>

#include "PropertyRegistration.h"
#include "SharedSegments.h"
#include "Utilities.h"

namespace {

// Appends to a bounded text.
struct Text {
  char* data;
  size_t size;
  size_t used;
  void Add(const char* format, auto... args) {
    // Leaves when only the terminator's place is left; written as a sum, the test also holds for
    // size 0, where size - 1 would wrap.
    if (used + 1 >= size) return;
    const int n = snprintf(data + used, size - used, format, args...);
    if (n > 0) used = used + static_cast<size_t>(n) < size ? used + static_cast<size_t>(n) : size - 1;
  }
  // The ", " that ends the object's part becomes two spaces when no value follows.
  void NoValue() {
    if (used >= 2 && data[used - 2] == ',' && data[used - 1] == ' ') data[used - 2] = ' ';
  }
};

// The display routines write "value,"; the comma is not wanted here.
template <typename Writer>
void AddFixed(Text& text, Writer writer, int16_t value, const char* unit) {
  // The zeroed buffer keeps the number terminated whatever the writer does at its end, and end >
  // number guards the look back at the last character.
  char number[16] = {};
  char* end = writer(static_cast<uint16_t>(value), number);
  if (end > number && end[-1] == ',') end[-1] = '\0';
  text.Add("%s%s", number, unit);
}

// The column arc of the OID selects scale and unit. Columns without a value form only lose the
// trailing comma.
void AddStringValue(Text& text, uint16_t column, int16_t value) {
  switch (column) {
    case 6: AddFixed(text, Display1DecimalPlace, value, " VDC"); break;
    case 7: AddFixed(text, Display3SignedDecimalPlaces, value, " Amps"); break;
    case 10: AddFixed(text, Display3DecimalPlaces, value, " VDC"); break;
    default: text.NoValue(); break;
  }
}

// Column numbers differ in meaning from those of AddStringValue: 7 is a voltage here but a current
// there, so the two cannot share a switch.
void AddJarValue(Text& text, uint16_t column, int16_t value) {
  switch (column) {
    case 7: AddFixed(text, Display2DecimalPlaces, value, " VDC"); break;
    case 8: text.Add(" %d C", value); break;
    case 13: text.Add(" %d %s", value, "%"); break;
    default: text.NoValue(); break;
  }
}

// Combined virtual strings 1 to 3 are shown as the letters A to C; split
// substrings (parent * 100 + n) by their number.
void AddVirtualString(Text& text, uint16_t vString, uint16_t jar) {
  const bool combined = ptrVtlBatAgentObjects != nullptr &&
                        ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings ==
                            static_cast<uint8_t>(VirtualStringMode::combined) &&
                        vString >= kFirstCombinedVirtualString && vString <= kLastCombinedVirtualString;
  // Adding 64 turns 1 into 'A' (65) and 3 into 'C' (67); the range test above keeps other numbers
  // out of this form.
  if (combined)
    text.Add(", Virtual String %c", static_cast<char>(vString + 64));
  else
    text.Add(", Virtual String %u", static_cast<unsigned>(vString));
  // Jar 0 stands for the string as a whole and is not shown.
  if (jar != 0) text.Add(", Jar %u", static_cast<unsigned>(jar));
  text.Add(", ");
}

}  // namespace

// Numbers the device from 1 within its range: entity 123 gives 123 - (121 - 1) = 3, so ", ROM 3".
// An entity outside the ranges gives an empty text, which callers can append unchecked. The buffer
// must hold at least one byte.
const char* GetDeviceString(uint16_t entity, char* text, size_t size) {
  struct Kind {
    uint16_t first, last;
    const char* name;
  };
  static constexpr Kind kKinds[] = {{111, 118, "RIM"}, {121, 128, "ROM"}, {131, 136, "FCS"}, {141, 146, "UGM"}};
  text[0] = '\0';
  for (const Kind& kind : kKinds)
    if (entity >= kind.first && entity <= kind.last)
      snprintf(text, size, ", %s %d", kind.name, entity - (kind.first - 1));
  return text;
}

// Writes the stored text, then a suffix chosen by the OID. The answer is the string number for the
// string and jar rules and 0 for all others, virtual strings included.
uint16_t BuildExtendedAlarmText(const AlarmLogEntry& entry, char* data, size_t size) {
  if (size == 0) return 0;
  Text text{data, size, 0};
  data[0] = '\0';
  // The stored text may fill its field without a terminator, so its length is bounded here and
  // passed as the precision.
  const size_t stored = strnlen(entry.alarmLogText.cStringValue, sizeof entry.alarmLogText.cStringValue);
  text.Add("%.*s", static_cast<int>(stored), entry.alarmLogText.cStringValue);

  const OID& oid = entry.alarmLogOID;
  const uint16_t n = oid.usOIDLength < kMaxOidLength ? oid.usOIDLength : kMaxOidLength;
  // Arcs past the OID's end read as 0.
  auto a = [&](int k) -> uint16_t { return k < n ? oid.usOIDValue[k] : 0; };
  const int16_t v = entry.sAlarmLogValue;
  // Arcs count from 0, so a(6) is the one after 1.3.6.1.4.1. Under another enterprise the stored
  // text stays as it is.
  if (a(6) != kEnterpriseNumber) return 0;
  char module[16];

  // In the string and jar rules a(13) is the column, a(14) the string and a(15) the jar; the
  // length test makes sure those arcs are really there.
  if (a(10) == 4 && n >= 15 && a(11) == 3) {
    text.Add(", String %u, ", a(14));
    AddStringValue(text, a(13), v);
    return a(14);
  }
  if (a(10) == 4 && n >= 15 && a(11) == 6) {
    AddVirtualString(text, a(14), 0);
    AddStringValue(text, a(13), v);
    return 0;
  }
  if (a(10) == 4 && n >= 16 && a(11) == 4) {
    text.Add(", String %u, Jar %u, ", a(14), a(15));
    AddJarValue(text, a(13), v);
    return a(14);
  }
  if (a(10) == 4 && n >= 16 && a(11) == 7) {
    AddVirtualString(text, a(14), a(15));
    AddJarValue(text, a(13), v);
    return 0;
  }
  // An OID of 15 or 16 arcs passes as well; a(16) then reads as 0, which lies in no device range,
  // so nothing is appended.
  if (a(10) == 5 && n >= 15 && a(11) == 1 && (a(12) == 1 || a(12) == 4) && a(13) == 1 && a(14) == 1) {
    text.Add("%s", GetDeviceString(a(16), module, sizeof module));
    return 0;
  }
  if (a(9) == 2 && n >= 12 && a(10) == 1) {
    if (a(11) == 1) {
      static constexpr const char* kStatus[] = {nullptr, nullptr, ", Major Alarm(s)", ", Minor Alarm(s)", ", Failed",
                                                ", Trouble"};
      // The range test keeps negative values and the two null places of the table away from the
      // format call.
      if (v >= 2 && v <= 5) text.Add("%s", kStatus[v]);
      return 0;
    }
    if (a(11) == 3 && a(12) == 1) {
      text.Add(", Quorvel Group %d", a(14));
      return 0;
    }
    if (a(11) == 4 && a(12) == 1) {
      text.Add(", Quorvel Group %d, Temperature %d", a(14), a(15));
      return 0;
    }
  }
  // Needs a(9) to be 1, so an OID that matched no inner rule of the block above adds nothing here.
  if (a(8) == 2 && a(9) == 1 && a(10) == 1 && (a(13) == 1 || a(13) == 3))
    text.Add("%s", GetDeviceString(a(14), module, sizeof module));
  return 0;
}
