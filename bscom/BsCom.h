// gn5bscom, the program that owns the battery-sensor bus: its start-up, the
// loop of polling cycles with the polling block for gn5upload, one cycle
// over ports 1..6, and the values it publishes.
#pragma once
#include <cstdint>

#include "AlarmProperties.h"
#include "CommonMemory.h"
#include "SharedMemory.h"
#include "UpdateCounter.h"

constexpr uint16_t kBsComInstancePort = 30605;
constexpr const char* kBsComVersion = "1.43";
constexpr uint32_t kCyclePauseMs = 100;
// Loop passes (of 100 ms) after which gn5bscom lifts a forgotten block.
constexpr uint32_t kBlockReleasePasses = 1200;
// Re-discovery thresholds of the cycle counter, and the cycle counts at
// which they change.
constexpr uint16_t kStartThreshold = 10, kMiddleThreshold = 20, kLateThreshold = 100;
constexpr uint32_t kMiddleFromCycle = 50, kLateFromCycle = 500;
// While a discharge runs after this much uptime, only a forced re-discovery
// (counter above 9999) interrupts the polling.
constexpr uint32_t kDischargeRediscoveryUptimeS = 28800;
constexpr uint32_t kInitCompletePauseMs = 5000;
constexpr int kStringResetFrames = 10;

// Summary mask bits.
constexpr unsigned kJarVoltageBit = 0x1, kJarAdmittanceChangeBit = 0x2, kJarTemperatureBit = 0x4,
                   kJarElectrolyteBit = 0x8, kStringSensorComBit = 0x10, kStringVoltageBit = 0x100,
                   kStringCurrentBit = 0x200, kStringDischargeCurrentBit = 0x400, kStringRippleCurrentBit = 0x800,
                   kStringSpreadBit = 0x1000, kStringDischargeStatusBit = 0x2000, kFcsEntityComBit = 0x4000,
                   kFcsFloatStatusBit = 0x8000, kStringAggregateAdmittanceBit = 0x10000,
                   kQuorvelSystemBit = 0x40000;
// String summary byte bits set here (0x01 and 0x02 come with the masks).
constexpr uint8_t kSummaryMinor = 0x01, kSummaryMajor = 0x02, kSummaryEqualizing = 0x08, kSummaryWarning = 0x10;

// Process state of the cycle.
struct BsComState {
  // Completed cycles, stops at 0xFFFFFFFF: the one count that the rules
  // waiting for the cycles to settle (roll-ups, admittance) read.
  uint32_t uiLoops = 0;
  uint32_t UpdateVirtualBatteryIndex = 0;
  uint32_t blockedPasses = 0;             // loop passes spent blocked since the block was last raised
  uint8_t blockRequestSeen = 0;           // the block request's value at the last pass
};
BsComState& BsComProgramState();

// The heartbeat the process monitor watches: once per port visit, and on
// every step of a long wait inside one (ServeWhileWaiting).
inline void RaiseBsComHeartbeat() {
  if (ptrCommonVolatileMemory != nullptr) RaiseUpdateCounter(ptrCommonVolatileMemory->bsComTaskLoops);
}

// The cycle, and a discovery inside it, ends at the next port or jar: another
// program wants the bus (exitAllLoops), or the controller is stopping, when
// gn5main soon no longer switches the ports and every selection would fail.
inline bool BsComCycleInterrupted() {
  const CommonVolatileMemory* c = ptrCommonVolatileMemory;
  return c == nullptr || c->exitAllLoops != 0 || c->shutdownRequest == kShutdownRequest;
}

// What never pauses while gn5bscom waits long inside a port visit
// (discovery probes and ramp steps, admittance waits and reads): the
// heartbeat, and the temperature groups' safety checks with the end of a
// breaker pulse.
void ServeWhileWaiting();

// Start-up of the cycle state: markers cleared, settings corrected, the
// combined virtual strings built, all sensors reset and a full discovery.
void InitBatterySensorPolling();
// One cycle over ports 1..6; an exit or shutdown request ends it with nothing
// published.
void BatterySensorPolling();
// One pass of the program's loop without its 100 ms pause: the polling block
// or one cycle. False once a shutdown is requested.
bool BsComLoopPass();
// The string's discharge current from its remote input, once gn5remcom has
// built its modules.
void GetStringDischargeCurrentFromRim(uint16_t string, uint16_t stringRow);
void UpdateSiteData();
// Reserved for reading the sensor's birth certificate; does nothing.
void GetBirthCert(uint16_t string, uint16_t jar, uint16_t jarRow);

// The program: start, loop until shutdown, orderly end. Exit status 1.
int Gn5BsCom();
void BsComCrashHandler(int signalNumber);

#ifndef GN5_DEVICE
// Forgets the cycle state, as at program start.
void ResetBsComProgramState();
#endif
