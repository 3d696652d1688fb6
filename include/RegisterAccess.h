// Register access of the board's peripherals. Drivers keep the device's
// open/map/close steps (Hardware_Map) and touch registers only through
// read32/write32. On the device these are volatile accesses into the page
// mapped from /dev/mem; on a PC every access goes, in order, to the board
// model: the simulator daemon over its socket, or a model linked in-process.
// A PC build never opens /dev/mem.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct Hardware_Map {
  int fd;                 // /dev/mem descriptor (a placeholder above any real descriptor on a PC)
  long pageSize;
  void* map_base;         // mapped page; on a PC a non-null token that is never dereferenced
  uint64_t offset;        // file offset of the page: physical base with the page bits cleared
  unsigned long mapMask;  // pageSize - 1
  uint32_t physicalBase;  // physical base of the peripheral's register block
};

// An unopened map: fd -1, map_base null.
constexpr Hardware_Map kClosedHardwareMap{-1, 0, nullptr, 0, 0, 0};

// The steps of the device, each returning 0, or -1 with errno set, and
// reporting nothing, so that each driver reports them in its own words.
// Open: page size, mask and offset from physicalBase, and /dev/mem opened
// read-write and synchronous (on a PC: the board model is reachable).
int OpenHardwareMap(Hardware_Map* map, uint32_t physicalBase);
// Map: the page mapped shared, readable and writable.
int MapHardwarePage(Hardware_Map* map);
// Unmap the page (map_base becomes null) / close the descriptor (fd becomes -1).
int UnmapHardwarePage(Hardware_Map* map);
int CloseHardwareMap(Hardware_Map* map);
// True once the page is mapped and until it is unmapped.
bool HardwareMapped(const Hardware_Map* map);

// A page of memory that a peripheral's DMA reads and writes (the serial
// buses' buffers), mapped for direct access through map_base: on the device
// the /dev/mem page, on a PC the simulator's shared memory file (or the
// in-process model's memory). 0, or -1 with errno set.
int MapMemoryPage(Hardware_Map* map);
int UnmapMemoryPage(Hardware_Map* map);

// The register at registerOffset from the block's physical base. The map
// must be mapped (HardwareMapped).
uint32_t read32(const Hardware_Map& map, uint32_t registerOffset);
void write32(const Hardware_Map& map, uint32_t registerOffset, uint32_t value);

#ifndef GN5_DEVICE
// The PC form's backend: every access of this process, in order.
class RegisterBackend {
 public:
  virtual ~RegisterBackend() = default;
  virtual uint32_t Read32(uint32_t physicalAddress) = 0;
  virtual void Write32(uint32_t physicalAddress, uint32_t value) = 0;
  // The DMA memory at [physicalPage, physicalPage + size) when the model is
  // in this process; null sends MapMemoryPage to the daemon's memory file.
  virtual uint8_t* MemoryPage(uint64_t /*physicalPage*/, size_t /*size*/) { return nullptr; }
};
// Replaces the backend of this process (tests link the board model in-process).
// Null restores the default: one connection to the simulator daemon, whose
// socket is $GN5_SIM_SOCKET or DevicePath("/var/run/gn5sim.sock"). A process
// started by fork() opens its own connection on its first access.
void SetRegisterBackend(RegisterBackend* backend);
// The daemon's socket path as the default backend uses it.
std::string SimulatorSocketPath();
// The daemon's DMA memory file: the socket path with ".mem" appended.
std::string SimulatorMemoryPath();
#endif
