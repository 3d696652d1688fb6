// Elapsed-time counters, signal-proof sleeps, the present local and UTC time,
// the time-zone offset kept in nonvolatile memory, and the date/time texts and
// SNMP DateAndTime octets that the programs write.
//
// The calendar arguments are the host's struct tm; it is converted here and
// never stored in a shared record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

constexpr int kDateAndTimeLength = 8;   // SNMP DateAndTime without UTC offset
constexpr size_t kTimeAndDateStringSize = 33;

// A date and time as the web pages send it when they set the clock.
struct DateAndTime {
  uint32_t longNtpTime;    // seconds since 1900-01-01
  int32_t longPosixTime;   // seconds since 1970-01-01
  int16_t intYear;
  int16_t intMonth;
  int16_t intDay;
  int16_t intHour;
  int16_t intMinute;
  int16_t intSecond;
  int16_t intDeciSecond;
  char charDirFromUtc;     // '+' or '-'
  uint8_t pad23;
  int16_t intHrsFromUtc;
  int16_t intMinFromUtc;
};
static_assert(sizeof(DateAndTime) == 28);
static_assert(offsetof(DateAndTime, longPosixTime) == 4);
static_assert(offsetof(DateAndTime, intYear) == 8);
static_assert(offsetof(DateAndTime, intDeciSecond) == 20);
static_assert(offsetof(DateAndTime, charDirFromUtc) == 22);
static_assert(offsetof(DateAndTime, intHrsFromUtc) == 24);
static_assert(offsetof(DateAndTime, intMinFromUtc) == 26);

extern thread_local DateAndTime LocalTime;

// Clock readings folded into the wrapping 32-bit counts.
constexpr uint32_t MsOfTimespec(const timespec& ts) {
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}
constexpr uint32_t UsOfTimespec(const timespec& ts) {
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000u);
}
constexpr uint32_t NsOfTimespec(const timespec& ts) {
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000000000u +
                               static_cast<uint64_t>(ts.tv_nsec));
}

uint32_t get_sec();
uint32_t get_ms();
uint32_t get_ticks();
uint32_t get_us();
uint32_t get_ns();
uint32_t newGet_ns();

int msSleep(uint32_t millisec);
int usSleep(uint32_t microsec);
int nsSleep(uint32_t nanosec);

uint32_t GetUTCseconds();
uint32_t GetUtcPOSIXtime();
uint32_t GetLocalPOSIXtime();
void GetLocalDateAndTime(struct tm* dateAndTime);
void GetUTCDateAndTime(struct tm* dateAndTime);
int GetPresentSecond();
int GetPresentMinute();
int GetPresentHour();

int32_t GetTimeZoneOffset();
void SaveTimeZoneOffset(int32_t offset);
int TimeOffset();

int EncodeDateAndTime(uint8_t* ptrBuffer, const struct tm* ptrTime);
inline int EncodeDateAndTime(char* ptrBuffer, const struct tm* ptrTime) {
  return EncodeDateAndTime(reinterpret_cast<uint8_t*>(ptrBuffer), ptrTime);
}
int EncodedDateAndTimeToString(char* ptrString, const uint8_t* ptrTime);
inline int EncodedDateAndTimeToString(char* ptrString, const char* ptrTime) {
  return EncodedDateAndTimeToString(ptrString, reinterpret_cast<const uint8_t*>(ptrTime));
}

void DisplayTime();
void PrintDateAndTime(const struct tm* dateAndTime);
int PrintDateAndTimeToBuffer(const struct tm* dateAndTime, char* ptr);
char* CsvDateAndTime(char* buffer);
// The same text for a given local time: "%02d/%02d/%04d,%02d:%02d:%02d,"
// (month, day, year, hour, minute, second); answers the end of the text.
char* CsvDateAndTimeOf(char* buffer, const struct tm* local);
char* TimeAndDateString(const struct tm* ptrTime);
int GetTimeAndDateString(char* timeString, const struct tm* ptrTime);
