// The set-up file: a spreadsheet exported as comma-separated text whose rows
// begin with '#' keywords. The cell readers shared by its sections (and by the
// battery model reader), the appliers of alarm limits and severities,
// and the sections that LoadSetupFile runs in turn.
//
// Every reader answers 32766 for a value that is not given; the buffer they
// scan is always NUL-terminated.
#pragma once
#include <cstdint>

#include "AlarmProperties.h"

constexpr int16_t kNotGiven = 32766;
constexpr int kAlarmLimitValues = 6;  // HIHI, HI, LO, LOLO, deadband, enable
constexpr int kSkipValuesSpan = 100;
constexpr int kExtractStringMax = 32;
constexpr uint32_t kSetupFileSizeLimit = 65536;  // the byte count read is kept in 16 bits

// Column of an object: 1 to 9 as they are, 'A' to 'C' 7 to 9, 101 to 106
// 10 to 15; 0 for any other code (nothing is given for the object).
int SetupColumn(unsigned columnCode);

// Position just behind the comma that is the `entries`-th one from
// startPointer; startPointer itself for 0; null at CR, LF, '$', the end of
// the text, beyond 100 characters, or without a start.
const char* SkipValues(const char* startPointer, int entries);
// Signed fixed-point number with 0 to 3 decimal places (cut off, not rounded);
// its fraction is looked for up to the next comma, the end of its row or '$'.
int16_t GetShortValue(const char* pointer, int decimalPlaces);
// A text cell, quoted or not, at most 32 characters, into a buffer owned by
// the reader (each call overwrites it). Empty for no cell.
const char* ExtractString(const char* filePointer);
// The number with `decimalPlaces` in the object's column of the key's row.
int16_t GetCellValue(const char* filePointer, unsigned columnCode, const char* key, int decimalPlaces);
// HIHI, HI, LO, LOLO, deadband (with decimalPlaces) and enable from the six
// rows below the key's row; 0 when one of them was given, else 32766.
int16_t GetAnalogAlarmLimits(const char* filePointer, unsigned columnCode, const char* key, int decimalPlaces,
                             int16_t* alarmLimits);
int16_t GetDiscreteAlarmSettings(const char* filePointer, unsigned columnCode, const char* key);
// Letters 'A' to 'C' of the one-character cells from startPointer into
// elements 1 to 6, in the order they appear.
void FindIncludedStrings(const char* startPointer, uint8_t* includedStrings);

// The given limits into the property, which is marked and saved; an enable
// word outside 0 to 15 is refused with a console line.
void InitializeAnalog(AnalogProperties* analog, const int16_t* alarmLimits);
void InitializeDiscrete(DiscreteProperties* discrete);
// The file's number 1 to 3 stored unchanged as the alarm enable of discrete
// value `value` (the site, string, virtual-string and jar rows): 1 disabled,
// 2 major, 3 minor. Any other number is refused with a console line and the
// entry keeps what it had.
void SetDiscreteRaw(DiscreteProperties* discrete, int value, int16_t enable);
// The temperature-group mapping: 1 disabled, 2 minor, 3 major; anything else
// is refused the same way.
void SetDiscrete(DiscreteProperties* discrete, int value, int16_t enable);

// The sections, each given the whole text.
void SetupString(uint16_t string, const char* filePointer);
void HandleQVIalarms(uint16_t string, const char* filePointer);
void SetupJars(uint16_t string, uint16_t jars, uint8_t voltage, const char* filePointer);
void SetupSplitVirtualString(const char* filePointer, uint16_t parentString);
void SetupCombinedVirtualString(const char* filePointer, uint16_t virtualString);
void SetupQuorvel(const char* ptrSetupFileBuffer);

// Whether the text is a set-up file: a '$', and before it "Vantrel",
// "Initial Cell Admittance" and "String Voltage".
bool SetupFileIsValid(const char* text);
// The site and controller rows.
void SetupSite(const char* text);
