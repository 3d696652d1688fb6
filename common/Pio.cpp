/*
 * Brings up the board's pin controller and peripheral clocks through memory-mapped registers.
 * PIOinit plays a fixed table of bank, register and value into the PIO page, and PMCinit makes a
 * single write to the PMC page. Both open and map their page only if it is not mapped yet, but
 * repeat the register writes on each call.
 */
#include <cerrno>
#include <cstdio>

#include "BoardMap.h"
#include "Console.h"
#include "Logging.h"

using namespace board;

namespace {

struct PinWrite {
  uint32_t bank;
  uint32_t reg;
  uint32_t value;
};

// The pin set-up, in the order it is written.
constexpr PinWrite kPinSetup[] = {
    {kPioBankA, PIO_IDR, 0xFFFFFFFF},  {kPioBankA, PIO_MDDR, 0xFFFFFFFF}, {kPioBankA, PIO_IFDR, 0xFFFFFFFF},
    {kPioBankA, PIO_PER, 0x00000030},  {kPioBankA, PIO_PDR, 0x01800007},  {kPioBankA, PIO_ASR, 0x0180000F},
    {kPioBankA, PIO_BSR, 0x00000000},  {kPioBankA, PIO_OER, 0x0100003E},  {kPioBankA, PIO_OWDR, 0x0180000E},
    {kPioBankA, PIO_OWER, 0x00000030}, {kPioBankA, PIO_SODR, 0x00000010}, {kPioBankA, PIO_CODR, 0x00000020},
    {kPioBankA, PIO_PUER, 0x01800000},

    {kPioBankB, PIO_IDR, 0xFFFFFFFF},  {kPioBankB, PIO_MDDR, 0xFFFFFFFF}, {kPioBankB, PIO_IFDR, 0xFFFFFFFF},
    {kPioBankB, PIO_PDR, 0x140000F7},  {kPioBankB, PIO_PER, 0x01800308},  {kPioBankB, PIO_ASR, 0x040000F7},
    {kPioBankB, PIO_OER, 0x0400035E},  {kPioBankB, PIO_ODR, 0x01800000},  {kPioBankB, PIO_OWDR, 0x018000A6},
    {kPioBankB, PIO_OWER, 0x00000308}, {kPioBankB, PIO_CODR, 0x00000308}, {kPioBankB, PIO_PUER, 0x1D8000F0},

    {kPioBankC, PIO_IDR, 0xFFFFFFFF},  {kPioBankC, PIO_MDDR, 0xFFFFFFFF}, {kPioBankC, PIO_IFDR, 0xFFFFFFFF},
    {kPioBankC, PIO_PER, 0x00000002},  {kPioBankC, PIO_OER, 0x00000002},  {kPioBankC, PIO_OWER, 0x00000002},
    {kPioBankC, PIO_CODR, 0x00000002},
};

}  // namespace

int PIOinit(Hardware_Map* pioMap) {
  if (pioMap == nullptr) pioMap = GeneralPioMap();
  if (!HardwareMapped(pioMap)) {
    if (OpenHardwareMap(pioMap, kPioPage) != 0) return HandleError(errno, "PIO Open", "/dev/mem", "PIOinit()");
    if (MapRegisterPage(pioMap, "Map PIO memory", "PIOinit()") != 0) return -1;
  }
  // Order matters, since later rows act on pins that earlier ones set up. In bank A, 0x30 puts
  // bits 4 and 5 under PIO control and opens them to output data writes, then SODR 0x10 raises bit
  // 4 and CODR 0x20 lowers bit 5.
  for (const PinWrite& w : kPinSetup) write32(*pioMap, w.bank + w.reg, w.value);
  ConsolePrintf("%s PIOs Initialized\n\r", "PIOinit()");
  return 0;
}

int PMCinit() {
  Hardware_Map* pmcMap = PmcMap();
  if (!HardwareMapped(pmcMap)) {
    if (PMCopen(pmcMap) != 0) return -1;
    if (MapRegisterPage(pmcMap, "Map PMC memory", "PMCinit()") != 0) return -1;
  }
  write32(*pmcMap, PMC_PCER, kPeripheralClocks);
  return 0;
}
