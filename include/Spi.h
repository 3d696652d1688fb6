// The board's output shift chain and input word on SPI1: the image of the
// outputs in CommonVolatileMemory (SPIoutData), which any program changes
// and gn5main alone shifts out, the latch lines, the sensor-port select
// handshake and the SPI message queue.
#pragma once
#include <cstdint>

#include "RegisterAccess.h"

constexpr int kSpiQueueKey = 3264;

// The image as set up once per boot.
constexpr uint16_t kInitialSpiOut0 = 0xFFFF;
constexpr uint16_t kInitialSpiOut1 = 0xB7FF;
constexpr uint16_t kInitialSpiOut2 = 0x8FFF;

// Image bits.
constexpr uint16_t kModemPowerBit = 1u << 4;         // word 0
constexpr uint16_t kPortLedBits = 0x0FFF;            // word 2: port p green 2(p-1), red 2(p-1)+1
constexpr uint16_t kPortLedRedBits = 0x0AAA;
constexpr uint16_t kPortSelectBits = 0x7000;         // word 2: selected port - 1
constexpr int kPortSelectShift = 12;
constexpr uint16_t kRebootPortLedMask = 0xF555;      // every red element lit

// Changes of the image words. Every change is one atomic operation on the
// shared word, so that bit changes of different programs never undo each
// other. `word` is 0 to 2; they do nothing without common memory.
void SPIoutSetBits(int word, uint16_t bits);
void SPIoutClearBits(int word, uint16_t bits);
// Clears `clearBits`, then sets `setBits`, as one change.
void SPIoutChangeBits(int word, uint16_t clearBits, uint16_t setBits);
void SPIoutToggleBits(int word, uint16_t bits);
uint16_t SPIoutWord(int word);

// Maps SPI1 and, once per boot, sets up the controller and the image.
// 0, or the HandleError result of a failed mapping.
int SPIinit();
// Up to three tries of LoadSPI 10 ms apart; the last result.
int LoadSPIwithRetrys();
// 0 success, 1 time-out, -1 no common memory or no map.
int LoadSPI(const Hardware_Map* spiMap, int retry);

int SPIlatchHigh(const Hardware_Map* pioMap);
int SPIlatchLow(const Hardware_Map* pioMap);
int SPIInputlatchHigh(const Hardware_Map* pioMap);
int SPIInputlatchLow(const Hardware_Map* pioMap);

int InitSpiQueue();
int SpiEvent(int event);

#ifndef GN5_DEVICE
// Forgets the last image written and the modem flash state, as if the
// program had just started.
void ResetSpiProgramState();
#endif
