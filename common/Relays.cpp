/*
 * Drives the four controller outputs and the modem power bit through the SPIout bit calls, from
 * control words held in common memory. ModemPowerOn, ModemPowerOff and ModemPowerFlash only store
 * the wanted mode; ModemPowerControl turns it into a bit, and UpdateSPI runs that step before
 * LoadSPIwithRetrys. Without regular UpdateSPI calls a flashing modem line stands still.
 */
#include "BoardClock.h"
#include "BoardOutputs.h"
#include "CommonMemory.h"
#include "SharedSegments.h"
#include "Spi.h"

namespace {

constexpr uint32_t kFlashPhaseMs = 2000;

// Time of the modem line's last toggle or change.
thread_local uint32_t modemChangeTime = 0;

}  // namespace

void SetOutput(int output, int state) {
  if (output < 0 || output > 3) return;
  const auto bit = static_cast<uint16_t>(1u << output);
  if (state) {
    SPIoutSetBits(0, bit);
  } else {
    SPIoutClearBits(0, bit);
  }
}

void OperateTheControllerOutputs() {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  if (cvm == nullptr || site == nullptr) return;
  const uint32_t major = cvm->summaryMajorAlarmStatus | cvm->uiSummaryVSMajorAlarmStatus;
  const uint32_t minor = cvm->summaryMinorAlarmStatus | cvm->uiSummaryVSMinorAlarmStatus;
  for (int n = 1; n <= 4; ++n) {
    const uint32_t w = site->uiVtlBatOutputControl[n - 1];
    bool active;
    if (w & kOutputManual) {
      active = (w & kOutputManualActive) != 0;
    } else {
      active = ((w & kOutputFollowMajor) && (w & major)) || ((w & kOutputFollowMinor) && (w & minor));
    }
    const bool level = (w & kOutputActiveLevel) != 0;
    // The level bit picks the polarity: with it clear, an active output is driven to 0 and an idle
    // one to 1.
    SetOutput(n - 1, active ? level : !level);
  }
}

void ModemPowerOn() {
  if (ptrCommonVolatileMemory) ptrCommonVolatileMemory->modemPowerControl = kModemPowerOn;
}

void ModemPowerOff() {
  if (ptrCommonVolatileMemory) ptrCommonVolatileMemory->modemPowerControl = kModemPowerOff;
}

void ModemPowerFlash() {
  if (ptrCommonVolatileMemory) ptrCommonVolatileMemory->modemPowerControl = kModemPowerFlash;
}

void ModemPowerControl() {
  if (ptrCommonVolatileMemory == nullptr) return;
  const uint8_t control = ptrCommonVolatileMemory->modemPowerControl;
  const uint32_t now = BoardMs();
  if (control == kModemPowerOff) {
    SPIoutClearBits(0, kModemPowerBit);
    modemChangeTime = now;
  } else if (control == kModemPowerFlash) {
    // Unsigned subtraction survives the wrap of the clock: from 0xFFFFFF00 to 0x00000800 is 2304
    // ms, over the limit, so the bit toggles.
    if (now - modemChangeTime > kFlashPhaseMs) {
      SPIoutToggleBits(0, kModemPowerBit);
      modemChangeTime = now;
    }
  } else {
    // Values other than off and flash land here, so an unknown mode keeps the modem powered.
    SPIoutSetBits(0, kModemPowerBit);
    if (control == kModemPowerOn) modemChangeTime = now;
  }
}

void UpdateSPI() {
  ModemPowerControl();
  LoadSPIwithRetrys();
}

#ifndef GN5_DEVICE
void ResetOutputsProgramState() { modemChangeTime = 0; }
#endif
