// The board's two-wire devices: the real-time clock with its watchdog (bus
// address 0x68) and the temperature sensor (0x48), the copying of time
// between the clock and Linux, and the module's fake hardware clock.
#pragma once
#include <cstdint>
#include <ctime>

constexpr uint32_t kRtcAddress = 0x68;
constexpr uint32_t kTemperatureAddress = 0x48;

// Clock registers.
constexpr int kRtcSeconds = 1;
constexpr int kRtcWatchdogServe = 9;  // a read of it serves the watchdog
constexpr int kRtcWatchdogControl = 12;
constexpr int kWatchdogEnable = 3;
constexpr int kWatchdogDisable = 2;

// Maps the interface and sets up the controller and both devices; the
// result of the watchdog-register write, or -1.
int TWIinit();

// Register transactions; each register value is one int of `data`.
// 0, or -1 when the bus timed out, a device did not acknowledge, or the
// interface is not mapped. A program's first transaction maps the interface
// without touching the controller's set-up or the watchdog.
int WriteRTCdata(int block, int address, int dataLength, const int* data);
int ReadRTCdata(int block, int address, int dataLength, int* data);  // at most 256 registers
int WriteTemperatureData(int address, int dataLength, const int* data);
int ReadTemperatureData(int address, int dataLength, int* data);

int ReadRTCTimeWithRetrys(struct tm* dateAndTime);
int WriteRTCTimeWithRetrys(const struct tm* dateAndTime);
int SetTimeInRTCchip(int forceUpdate);
int SetLinuxTimeFromRTCchip();

int EnableWatchdog();
int DisableWatchdog();
int ResetWatchdog();

// Board temperature in whole degrees Celsius, stored in the site record;
// 32766 (stored too) when ten tries gave no acceptable reading.
int GetTemperature();

int SaveFakeHwClockTime();
int LoadFakeHwClockTime();

#ifndef GN5_DEVICE
// Forgets this process's two-wire maps, error-report counters and lock, as
// if the program had just started (tests play several programs in one).
void ResetTwiProgramState();
#endif
