// Cell readers of the set-up file and the appliers of the limits and
// severities they read.
#include <cstring>

#include "Console.h"
#include "SetupFile.h"
#include "Utilities.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Integer parts beyond these are taken as 0 so that the scaled value fits.
constexpr int32_t kIntegerCap[] = {32767, 3276, 327, 32};
constexpr int32_t kScale[] = {1, 10, 100, 1000};
// Dividing the thousandths by the entry for the wanted places cuts the surplus digits off. "3.456"
// with 2 places gives 3 * 100 + 456 / 10 = 345.
constexpr int32_t kFractionDivisor[] = {1000, 100, 10, 1};

bool EndsTheRow(char c) { return c == '\0' || c == '\r' || c == '\n' || c == '$'; }

// A value of the file outside its enumeration is refused, with one console
// line; the property keeps what it had. Nothing given is no value at all.
bool Accepted(int16_t value, int lowest, int highest, const char* what) {
  // An absent cell is the ordinary case for a sparse sheet, so it fails here silently and only a
  // number that was really written reaches the console line.
  if (value == kNotGiven) return false;
  if (value >= lowest && value <= highest) return true;
  ConsolePrintf("LoadSetupFile() %s %d refused, not %d to %d\n\r", what, value, lowest, highest);
  return false;
}

}  // namespace

// 'A' is 65 and lands on column 7, 101 lands on column 10. Codes 7 to 9 and 'A' to 'C' therefore
// name the same columns. GetCellValue and GetAnalogAlarmLimits turn the 0 into "not given", which
// SetupJars uses on purpose by passing column 0.
int SetupColumn(unsigned columnCode) {
  if (columnCode >= 1 && columnCode <= 9) return static_cast<int>(columnCode);
  if (columnCode >= 'A' && columnCode <= 'C') return static_cast<int>(columnCode) - 58;
  if (columnCode >= 101 && columnCode <= 106) return static_cast<int>(columnCode) - 91;
  return 0;
}

// Counts commas only, so a comma inside a quoted cell counts as a separator too. With "x,10,20"
// and 2 entries the answer points at "20".
const char* SkipValues(const char* startPointer, int entries) {
  if (startPointer == nullptr) return nullptr;
  if (entries == 0) return startPointer;
  int commas = 0;
  for (int i = 0; i < kSkipValuesSpan; ++i) {
    const char c = startPointer[i];
    // Tested before the comma count, so a row with too few cells gives null and never a cell of
    // the row below.
    if (c == '\0' || c == '\r' || c == '\n' || c == '$') return nullptr;
    // The position may hold an empty cell or the end of the row. GetShortValue finds no digit
    // there and answers kNotGiven.
    if (c == ',' && ++commas == entries) return startPointer + i + 1;
  }
  return nullptr;
}

// Works in three steps: the integer digits, up to three decimals held as thousandths, then both
// scaled to decimalPlaces. "-1.25" with 1 place becomes 1 * 10 + 250 / 100 = 12 and is returned as
// -12. The sign is applied last, so cutting off goes towards zero.
int16_t GetShortValue(const char* pointer, int decimalPlaces) {
  if (pointer == nullptr) return kNotGiven;
  const char* p = pointer;
  while (*p == ' ') ++p;
  const bool negative = *p == '-';
  if (negative) {
    ++p;
    while (*p == ' ') ++p;
  }
  // At least one digit has to stand before the decimal point; ".5" counts as not given, like an
  // empty or a text cell.
  if (!IsDigit(*p)) return kNotGiven;
  int32_t integer = 0;
  for (; IsDigit(*p); ++p) {
    // Only the low 16 bits of a plain integer are kept; the cap keeps the sum defined.
    if (integer < 1'000'000) integer = integer * 10 + (*p - '0');
  }
  int32_t thousandths = 0;
  // The fraction is the cell's own: the search stops with its row.
  while (!EndsTheRow(*p) && *p != ',' && *p != '.') ++p;
  if (*p == '.') {
    ++p;
    // The weight falls 100, 10, 1 and then 0, so ".2" is 200 thousandths and a fourth decimal is
    // ignored.
    for (int32_t weight = 100; weight > 0 && IsDigit(*p); weight /= 10, ++p) thousandths += (*p - '0') * weight;
  }
  // Has to come before the tables are used, which have entries for 0 to 3 only.
  if (decimalPlaces < 0 || decimalPlaces > 3) return kNotGiven;
  if (decimalPlaces > 0 && integer > kIntegerCap[decimalPlaces]) integer = 0;
  int32_t value = integer * kScale[decimalPlaces];
  if (decimalPlaces > 0) value += thousandths / kFractionDivisor[decimalPlaces];
  return static_cast<int16_t>(negative ? -value : value);
}

// Inside quotes commas and line ends belong to the text, and only the closing quote, the length
// limit or the end of the file's text stops the copy.
const char* ExtractString(const char* filePointer) {
  static char text[kExtractStringMax + 1];
  size_t length = 0;
  if (filePointer != nullptr) {
    const char* p = filePointer;
    const bool quoted = *p == '"';
    if (quoted) ++p;
    // Stopping at 32 characters leaves the last element of the buffer for the NUL.
    for (; *p != '\0' && length < kExtractStringMax; ++p) {
      if (*p == '"') break;
      // An unquoted cell ends with its row, also when no comma follows it.
      if (!quoted && (*p == ',' || *p == '\r' || *p == '\n')) break;
      text[length++] = *p;
    }
  }
  text[length] = '\0';
  return text;
}

// The key's row is searched for anew in the whole text on each call, so the order of rows in the
// file does not matter to callers. Unknown column, missing key, short row and empty cell all end
// in the same kNotGiven.
int16_t GetCellValue(const char* filePointer, unsigned columnCode, const char* key, int decimalPlaces) {
  const int column = SetupColumn(columnCode);
  if (column == 0 || filePointer == nullptr) return kNotGiven;
  const char* row = FindSubString(filePointer, key, '\0');
  if (row == nullptr) return kNotGiven;
  return GetShortValue(SkipValues(row, column), decimalPlaces);
}

int16_t GetAnalogAlarmLimits(const char* filePointer, unsigned columnCode, const char* key, int decimalPlaces,
                             int16_t* alarmLimits) {
  // Filled first so that callers can hand the array to InitializeAnalog whichever return is taken.
  for (int i = 0; i < kAlarmLimitValues; ++i) alarmLimits[i] = kNotGiven;
  const int column = SetupColumn(columnCode);
  if (column == 0 || filePointer == nullptr || decimalPlaces < 0 || decimalPlaces > 3) return kNotGiven;
  const char* row = FindSubString(filePointer, key, '\0');
  if (row == nullptr) return kNotGiven;
  bool given = false;
  for (int i = 0; i < kAlarmLimitValues; ++i) {
    // Stepping on before reading makes the key's own row a mere heading; its cells are never read
    // as limits.
    row = NextLine(row);
    const char* cell = SkipValues(row, column);
    // A row too short for the column ends the block: earlier values stand, later ones stay not
    // given. An empty cell only leaves its own element not given. A null row also ends here,
    // before NextLine could be handed it.
    if (cell == nullptr) break;
    // The last row is the enable word, a plain integer.
    alarmLimits[i] = GetShortValue(cell, i + 1 < kAlarmLimitValues ? decimalPlaces : 0);
    given = given || alarmLimits[i] != kNotGiven;
  }
  return given ? 0 : kNotGiven;
}

int16_t GetDiscreteAlarmSettings(const char* filePointer, unsigned columnCode, const char* key) {
  return GetCellValue(filePointer, columnCode, key, 0);
}

// Elements that no letter fills are left alone, so the caller has to clear the array beforehand;
// it needs at least 7 elements, as element 0 is unused.
void FindIncludedStrings(const char* startPointer, uint8_t* includedStrings) {
  if (startPointer == nullptr) return;
  constexpr int kLastOffset = 12;
  constexpr int kLastElement = 6;
  int element = 1;
  for (int offset = 0; offset <= kLastOffset && element <= kLastElement; ++offset) {
    const char c = startPointer[offset];
    if (c == '\0' || c == '\r' || c == '\n') return;
    // A cell is one character and its comma, so cells start at even offsets: "A,C" puts 'A' in
    // element 1 and 'C' in element 2.
    if (offset % 2 != 0) continue;
    if (c == 'A' || c == 'B' || c == 'C') includedStrings[element++] = static_cast<uint8_t>(c);
  }
}

void InitializeAnalog(AnalogProperties* analog, const int16_t* alarmLimits) {
  if (analog == nullptr) return;
  // The order has to match the rows that GetAnalogAlarmLimits reads, since the index links the
  // two.
  int16_t* const fields[] = {&analog->intHIHI, &analog->intHI, &analog->intLO, &analog->intLOLO,
                             &analog->intDeadband};
  for (int i = 0; i < 5; ++i)
    if (alarmLimits[i] != kNotGiven) *fields[i] = alarmLimits[i];
  if (Accepted(alarmLimits[5], 0, static_cast<int>(AnalogEnable::enableAll), "Alarm enable"))
    analog->enumAnalogAlarmEnable = static_cast<AnalogEnable>(alarmLimits[5]);
  // Done even if no limit was given: the property then counts as initialized with the values it
  // already held.
  analog->usInitialized = kAnalogPropertiesInitialized;
  RaiseUpdateCounter(analog->usUpdateRequired);
}

// Touches no severity, so callers store those with SetDiscreteRaw or SetDiscrete, which do not
// raise the counter themselves.
void InitializeDiscrete(DiscreteProperties* discrete) {
  if (discrete == nullptr) return;
  discrete->usInitialized = kDiscretePropertiesInitialized;
  RaiseUpdateCounter(discrete->usUpdateRequired);
}

void SetDiscreteRaw(DiscreteProperties* discrete, int value, int16_t enable) {
  if (discrete == nullptr || value < 1 || value > kMaxDiscreteValues) return;
  if (!Accepted(enable, static_cast<int>(DiscreteAlarmEnable::discreteDisable),
                static_cast<int>(DiscreteAlarmEnable::discreteEnableMinor), "Severity"))
    return;
  // Values count from 1, the array from 0: value 2 is element 1.
  discrete->dvValues[value - 1].enumDiscreteAlarmEnable = static_cast<DiscreteAlarmEnable>(enable);
}

// Numbers 2 and 3 mean the opposite of what they mean to SetDiscreteRaw, so the two are not
// interchangeable: a 3 in the file is major here and minor there.
void SetDiscrete(DiscreteProperties* discrete, int value, int16_t enable) {
  if (discrete == nullptr || value < 1 || value > kMaxDiscreteValues || !Accepted(enable, 1, 3, "Severity")) return;
  DiscreteAlarmEnable mapped;
  switch (enable) {
    case 1: mapped = DiscreteAlarmEnable::discreteDisable; break;
    case 2: mapped = DiscreteAlarmEnable::discreteEnableMinor; break;
    case 3: mapped = DiscreteAlarmEnable::discreteEnableMajor; break;
    // Accepted has already turned other numbers away; this branch keeps mapped from being used
    // without a value.
    default: return;
  }
  discrete->dvValues[value - 1].enumDiscreteAlarmEnable = mapped;
}
