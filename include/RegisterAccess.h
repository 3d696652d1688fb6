// Register access of the board's peripherals. Drivers keep the device's
// open/map/close steps (Hardware_Map) and touch registers only through
// read32/write32. On the device these are volatile accesses into the page
// mapped from /dev/mem; on a PC every access goes, in order, to the board
// model: the simulator daemon over its socket, or a model linked in-process.
#pragma once
#include <cstdint>

struct Hardware_Map {
  int fd;                 // /dev/mem descriptor (-1 on a PC)
  long pageSize;
  void* map_base;         // mapped page (null on a PC)
  uint64_t offset;        // file offset of the page: physical base with the page bits cleared
  unsigned long mapMask;  // pageSize - 1
  uint32_t physicalBase;  // physical base of the peripheral's register block
};

// 0 on success, -1 after a HandleError report.
int OpenHardwareMap(Hardware_Map* map, uint32_t physicalBase);
void CloseHardwareMap(Hardware_Map* map);

uint32_t read32(const Hardware_Map& map, uint32_t registerOffset);
void write32(const Hardware_Map& map, uint32_t registerOffset, uint32_t value);

#ifndef GN5_DEVICE
// The PC form's backend: every access of this process, in order.
class RegisterBackend {
 public:
  virtual ~RegisterBackend() = default;
  virtual uint32_t Read32(uint32_t physicalAddress) = 0;
  virtual void Write32(uint32_t physicalAddress, uint32_t value) = 0;
};
// Replaces the backend of this process (tests link the board model in-process).
// Null restores the default: one connection to the simulator daemon, whose
// socket is $GN5_SIM_SOCKET or DevicePath("/var/run/gn5sim.sock").
void SetRegisterBackend(RegisterBackend* backend);
#endif
