/*
 * Works out the colours of the port and USB LEDs and writes them as bit changes to the SPI output
 * words. SetPortLED looks up the string and the group that belong to a port, and an enabled group
 * decides which of the two colour rules applies. Both rules end in SetStringLED, which turns a
 * port and colour into a bit mask. A port other than the one being polled gets the colour off.
 */
#include "BoardClock.h"
#include "BoardOutputs.h"
#include "CommonMemory.h"
#include "SharedSegments.h"
#include "Spi.h"

namespace {

constexpr uint32_t kGroupLedPauseMs = 1000;

// Null stands for a row past the table or a table that is not there; StringColor then falls back
// to its missingOrIdle colour.
const VtlBatStringDefinations* StringRecord(uint16_t row) {
  if (row >= kMaxStrings || ptrVtlBatStringObjects == nullptr) return nullptr;
  return &ptrVtlBatStringObjects[row];
}

const VtlQuorvelGroupDefinations* GroupRecord(uint16_t row) {
  if (row >= kMaxQuorvelGroups || ptrVtlQuorvelGroupObjects == nullptr) return nullptr;
  return &ptrVtlQuorvelGroupObjects[row];
}

uint16_t FindRow(IndexColumn* index, int number) {
  if (index == nullptr) return kNoRow;
  const uint16_t key[3] = {static_cast<uint16_t>(number), 0, 0};
  return FindTheEntityRow(index, key);
}

bool Polling(int port) { return ptrCommonVolatileMemory != nullptr && ptrCommonVolatileMemory->presentPort == port; }

// The string's colour; `missingOrIdle` is the colour of a missing string and
// of status 0.
int StringColor(int port, uint16_t stringRow, int missingOrIdle) {
  const VtlBatStringDefinations* string = StringRecord(stringRow);
  // This test also covers a null ptrCommonVolatileMemory, which is read below without another
  // check, so it has to come first.
  if (!Polling(port)) return kLedOff;
  if (string == nullptr) return missingOrIdle;
  const uint16_t status = string->usVtlBatStringStatus;
  // Until initialisation is complete no status shows red: status 7 is green before it and red
  // after it.
  if (status == 1 || status == 8 || ptrCommonVolatileMemory->usVoltarisInitComplete != kVoltarisInitComplete) {
    return kLedGreen;
  }
  if (status == 0) return missingOrIdle;
  if (status == 7 || status == 6 || status == 11) return kLedRed;
  // Status 10 is red only for a string that has jars; an empty one falls through to green.
  if (status == 10 && string->usVtlBatStringJars > 0) return kLedRed;
  return kLedGreen;
}

}  // namespace

void SetPortLedColorBasedOnStringOnly(int port, uint16_t stringRow, uint16_t /*groupRow*/) {
  SetStringLED(port, StringColor(port, stringRow, kLedOff));
}

void SetPortLedColorBasedOnStringAndQuorvel(int port, uint16_t stringRow, uint16_t groupRow) {
  int color;
  const VtlQuorvelGroupDefinations* group = GroupRecord(groupRow);
  if (!Polling(port)) {
    color = kLedOff;
  } else if (group != nullptr && group->usVtlQuorvelGroupStatus > 1) {
    color = kLedRed;
  } else {
    color = StringColor(port, stringRow, kLedGreen);
  }
  SetStringLED(port, color);
  // Blocks the caller for a second after lighting the LED, so the colour stands before the next
  // port is handled. A dark port costs no time.
  if (color != kLedOff) BoardSleepMs(kGroupLedPauseMs);
}

int SetPortLED(int port) {
  const uint16_t stringRow = FindRow(ptrVtlBatStringIndex, port);
  const uint16_t groupRow = FindRow(ptrVtlQuorvelGroupIndex, port);
  const VtlQuorvelGroupDefinations* group = GroupRecord(groupRow);
  if (group != nullptr && group->ucVtlQuorvelGroupEnable == 1) {
    SetPortLedColorBasedOnStringAndQuorvel(port, stringRow, groupRow);
  } else {
    SetPortLedColorBasedOnStringOnly(port, stringRow, groupRow);
  }
  return 0;
}

int SetStringLED(int string, int color) {
  uint16_t lit = 0;
  if (string >= kAllPorts) {
    if (color == kLedGreen) lit = kPortLedBits;
    if (color == kLedRed) lit = kPortLedRedBits;
  } else if (string >= 1 && string <= 6) {
    // Each port owns two neighbouring bits, green below red: port 3 has green on bit 4 and red on
    // bit 5.
    const int green = 2 * (string - 1);
    if (color == kLedGreen) lit = static_cast<uint16_t>(1u << green);
    if (color == kLedRed) lit = static_cast<uint16_t>(1u << (green + 1));
  } else if (string != 0) {
    return -1;
  }
  // All port LEDs off and the chosen elements lit, as one change of the word.
  SPIoutChangeBits(2, lit, static_cast<uint16_t>(kPortLedBits & ~lit));
  return 0;
}

int SetUsbLed(int usb, int color) {
  if (ptrCommonVolatileMemory == nullptr) return -1;
  int first;
  if (usb == 1) {
    first = 9;
  } else if (usb == 2) {
    first = 12;
  } else {
    return -1;
  }
  const auto bit1 = static_cast<uint16_t>(1u << first);
  const auto bit2 = static_cast<uint16_t>(1u << (first + 1));
  // Unlike the port LEDs, colour 0 sets both bits. Colours 1 and 2 set one and clear the other:
  // USB 2 with colour 1 sets bit 12 and clears bit 13.
  switch (color) {
    case 0: SPIoutSetBits(1, bit1 | bit2); break;
    case 1: SPIoutChangeBits(1, bit1, bit2); break;
    case 2: SPIoutChangeBits(1, bit2, bit1); break;
    default: return -1;
  }
  return 0;
}
