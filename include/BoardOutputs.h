// What the output image drives: the four controller relays from the site's
// control words and the alarm summaries, the modem-power line, and the
// sensor-port and USB LEDs.
#pragma once
#include <cstdint>

// Relay control word bits (uiVtlBatOutputControl).
constexpr uint32_t kOutputManual = 1u << 24;
constexpr uint32_t kOutputManualActive = 1u << 25;
constexpr uint32_t kOutputActiveLevel = 1u << 26;
constexpr uint32_t kOutputFollowMajor = 1u << 28;
constexpr uint32_t kOutputFollowMinor = 1u << 29;

// Port LED colours.
constexpr int kLedOff = 0;
constexpr int kLedGreen = 1;
constexpr int kLedRed = 2;
constexpr int kAllPorts = 255;

void OperateTheControllerOutputs();
// output 0 to 3; state zero clears its image bit, non-zero sets it.
void SetOutput(int output, int state);

void ModemPowerOn();
void ModemPowerOff();
void ModemPowerFlash();
void ModemPowerControl();
// The modem line into the image, then the image shifted out (gn5main alone).
void UpdateSPI();

int SetPortLED(int port);
void SetPortLedColorBasedOnStringAndQuorvel(int port, uint16_t stringRow, uint16_t groupRow);
void SetPortLedColorBasedOnStringOnly(int port, uint16_t stringRow, uint16_t groupRow);
int SetStringLED(int string, int color);
int SetUsbLed(int usb, int color);

#ifndef GN5_DEVICE
// Forgets the modem flash state, as if the program had just started.
void ResetOutputsProgramState();
#endif
