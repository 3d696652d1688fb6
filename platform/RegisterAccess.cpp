// Register access: volatile accesses into /dev/mem pages on the device; on a
// PC, accesses forwarded in order to the board model.
#include "RegisterAccess.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#ifdef GN5_DEVICE

namespace {
// Only one page is mapped, from the rounded-down address, so the low bits of physicalBase are
// added back here. With 4096-byte pages, a base of 0x10000024 maps 0x10000000 and register offset
// 8 lands at byte 0x2C of the page. The sum must stay below pageSize.
volatile uint32_t* Register(const Hardware_Map& map, uint32_t registerOffset) {
  auto* page = static_cast<volatile uint8_t*>(map.map_base);
  return reinterpret_cast<volatile uint32_t*>(page + (map.physicalBase & map.mapMask) + registerOffset);
}
}  // namespace

int OpenHardwareMap(Hardware_Map* map, uint32_t physicalBase) {
  map->pageSize = sysconf(_SC_PAGESIZE);
  map->mapMask = static_cast<unsigned long>(map->pageSize - 1);
  // mmap accepts only page-aligned offsets.
  map->offset = physicalBase & ~static_cast<uint64_t>(map->mapMask);
  map->physicalBase = physicalBase;
  map->map_base = nullptr;
  map->fd = open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
  return map->fd < 0 ? -1 : 0;
}

int MapHardwarePage(Hardware_Map* map) {
  void* page = mmap(nullptr, static_cast<size_t>(map->pageSize), PROT_READ | PROT_WRITE, MAP_SHARED, map->fd,
                    static_cast<off_t>(map->offset));
  if (page == MAP_FAILED) {
    map->map_base = nullptr;
    return -1;
  }
  map->map_base = page;
  return 0;
}

int UnmapHardwarePage(Hardware_Map* map) {
  // Unmapping twice, or after a failed map, counts as success.
  if (!map->map_base) return 0;
  const int result = munmap(map->map_base, static_cast<size_t>(map->pageSize));
  map->map_base = nullptr;
  return result;
}

int CloseHardwareMap(Hardware_Map* map) {
  if (map->fd < 0) return 0;
  const int result = close(map->fd);
  map->fd = -1;
  return result;
}

bool HardwareMapped(const Hardware_Map* map) {
  return map && map->map_base && map->map_base != MAP_FAILED;
}

int MapMemoryPage(Hardware_Map* map) { return MapHardwarePage(map); }

int UnmapMemoryPage(Hardware_Map* map) { return UnmapHardwarePage(map); }

uint32_t read32(const Hardware_Map& map, uint32_t registerOffset) { return *Register(map, registerOffset); }

void write32(const Hardware_Map& map, uint32_t registerOffset, uint32_t value) {
  *Register(map, registerOffset) = value;
}

#else  // PC: the board model

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "SimProtocol.h"
#include "DevicePath.h"
#include "SocketIo.h"

namespace {

// Stands for the /dev/mem descriptor; above any descriptor a process can hold.
constexpr int kModelDescriptor = 1 << 30;

// One connection to the simulator daemon per process.
class SocketBackend final : public RegisterBackend {
 public:
  uint32_t Read32(uint32_t physicalAddress) override {
    // A failed exchange reads as 0, just like a register holding 0; the difference shows only in
    // errno and on stderr.
    gn5sim::Reply reply{0};
    if (!Exchange({gn5sim::Op::Read, physicalAddress, 0}, &reply)) return 0;
    return reply.value;
  }
  void Write32(uint32_t physicalAddress, uint32_t value) override {
    gn5sim::Reply reply{0};
    // The reply is awaited though its value is dropped: this keeps requests and replies paired on
    // the stream, and the next access starts only after this one was answered.
    Exchange({gn5sim::Op::Write, physicalAddress, value}, &reply);
  }
  // True when connected (connecting first if needed).
  bool Ready() {
    if (fd_ >= 0 && owner_ != getpid()) {
      // A forked child shares its parent's connection: take one of its own.
      close(fd_);
      fd_ = -1;
    }
    return fd_ >= 0 || Connect();
  }

 private:
  bool Connect() {
    const std::string path = SimulatorSocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating NUL must fit too, so a path exactly as long as sun_path is refused.
    if (path.size() >= sizeof address.sun_path) {
      errno = ENAMETOOLONG;
      return Failed(path.c_str());
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Failed(path.c_str());
    // A daemon started together with this process may not have its socket yet.
    int waits = tried_ ? 0 : 20;
    // Only the first attempt waits, at most 20 sleeps of 50 ms or about a second. Later ones fail
    // at once, since callers hold gMutex meanwhile.
    tried_ = true;
    int result;
    while ((result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address)) != 0 &&
           errno == ENOENT && waits-- > 0)
      usleep(50'000);
    if (result != 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return Failed(path.c_str());
    }
    // Both fields are set before the Hello because Exchange calls Ready, which would otherwise
    // call Connect again without end.
    fd_ = fd;
    owner_ = getpid();
    gn5sim::Reply reply{0};
    if (!Exchange({gn5sim::Op::Hello, 0, static_cast<uint32_t>(owner_)}, &reply)) return false;
    // Cleared only after the daemon has answered, so an outage with many failed attempts is
    // reported once.
    reported_ = false;
    return true;
  }

  // Returns false so that callers can pass the failure straight on, and restores errno, which
  // printing may change.
  bool Failed(const char* path) {
    const int error = errno;
    if (!reported_) {
      std::fprintf(stderr, "register access: board simulator %s: %s\n", path, std::strerror(error));
      reported_ = true;
    }
    errno = error;
    return false;
  }

  // One request and its whole reply, sent as raw structs, so both ends must agree on their layout.
  // After any failure the stream position is unknown, so the connection is dropped; the request is
  // not repeated, and the next access reconnects through Ready.
  bool Exchange(const gn5sim::Request& request, gn5sim::Reply* reply) {
    if (!Ready()) return false;
    if (!SendAll(fd_, &request, sizeof request) || !ReceiveAll(fd_, reply, sizeof *reply)) {
      const int error = errno ? errno : EPIPE;
      close(fd_);
      fd_ = -1;
      errno = error;
      return Failed("connection");
    }
    return true;
  }

  int fd_ = -1;
  pid_t owner_ = 0;
  bool reported_ = false;
  bool tried_ = false;
};

// Guards gInstalled and gSocket. It is held for a whole exchange, or one thread could receive the
// reply meant for another.
std::mutex gMutex;
RegisterBackend* gInstalled = nullptr;
SocketBackend gSocket;

// Call with gMutex held.
RegisterBackend& Backend() { return gInstalled ? *gInstalled : gSocket; }

}  // namespace

std::string SimulatorSocketPath() {
  const char* path = std::getenv("GN5_SIM_SOCKET");
  return path && *path ? std::string(path) : DevicePath("/var/run/gn5sim.sock");
}

// Follows the socket path, so overriding that moves both: /tmp/a.sock gives /tmp/a.sock.mem.
std::string SimulatorMemoryPath() { return SimulatorSocketPath() + ".mem"; }

// The backend stays the caller's and must outlive its installation; nullptr goes back to the
// daemon. Once this returns, no read or write is still running in the previous backend.
void SetRegisterBackend(RegisterBackend* backend) {
  std::lock_guard lock(gMutex);
  gInstalled = backend;
}

int OpenHardwareMap(Hardware_Map* map, uint32_t physicalBase) {
  map->pageSize = sysconf(_SC_PAGESIZE);
  map->mapMask = static_cast<unsigned long>(map->pageSize - 1);
  map->offset = physicalBase & ~static_cast<uint64_t>(map->mapMask);
  map->physicalBase = physicalBase;
  map->map_base = nullptr;
  map->fd = -1;
  std::lock_guard lock(gMutex);
  // An installed backend needs no daemon. Otherwise the connection is made here, so a missing
  // simulator fails the open, and fd stays -1.
  if (!gInstalled && !gSocket.Ready()) return -1;
  map->fd = kModelDescriptor;
  return 0;
}

// Needs a map that OpenHardwareMap completed. Page 0 gets the token 1, because a null map_base
// would read as unmapped.
int MapHardwarePage(Hardware_Map* map) {
  if (map->fd != kModelDescriptor) {
    errno = EBADF;
    return -1;
  }
  // A token naming the page; register accesses never go through it.
  map->map_base = reinterpret_cast<void*>(static_cast<uintptr_t>(map->offset ? map->offset : 1u));
  return 0;
}

int UnmapHardwarePage(Hardware_Map* map) {
  map->map_base = nullptr;
  return 0;
}

namespace {
// Pages mapped from the daemon's memory file, to be unmapped; in-process
// model memory is the model's.
thread_local void* gFileMappings[8];
}  // namespace

int MapMemoryPage(Hardware_Map* map) {
  if (map->fd != kModelDescriptor) {
    errno = EBADF;
    return -1;
  }
  const size_t size = static_cast<size_t>(map->pageSize);
  // The whole page must lie inside the DMA memory, not just its first byte.
  if (map->offset < gn5sim::kDmaMemoryBase || map->offset + size > gn5sim::kDmaMemoryBase + gn5sim::kDmaMemorySize) {
    errno = ENXIO;  // no memory behind that address
    return -1;
  }
  {
    // The lock covers only the use of gInstalled; the file mapping below touches no shared state.
    std::lock_guard lock(gMutex);
    if (gInstalled) {
      uint8_t* page = gInstalled->MemoryPage(map->offset, size);
      if (!page) {
        errno = ENXIO;
        return -1;
      }
      map->map_base = page;
      return 0;
    }
  }
  const int fd = open(SimulatorMemoryPath().c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  void* page = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                    static_cast<off_t>(map->offset - gn5sim::kDmaMemoryBase));
  // Saved because close may overwrite the errno of a failed mmap. A mapping outlives its
  // descriptor, so closing here is right in both cases.
  const int error = errno;
  close(fd);
  if (page == MAP_FAILED) {
    errno = error;
    return -1;
  }
  // The slots belong to the calling thread, so the thread that maps a page must also unmap it.
  for (void*& slot : gFileMappings)
    if (!slot) {
      slot = page;
      break;
    }
  map->map_base = page;
  return 0;
}

int UnmapMemoryPage(Hardware_Map* map) {
  if (!map->map_base) return 0;
  int result = 0;
  // A page from an installed backend is in no slot, so it is only forgotten here and its memory
  // stays with the model.
  for (void*& slot : gFileMappings)
    if (slot == map->map_base) {
      result = munmap(slot, static_cast<size_t>(map->pageSize));
      slot = nullptr;
    }
  map->map_base = nullptr;
  return result;
}

int CloseHardwareMap(Hardware_Map* map) {
  if (map->fd < 0) return 0;
  // The model descriptor is just a number, so there is nothing to close; any other descriptor is
  // refused and left open.
  const bool ours = map->fd == kModelDescriptor;
  map->fd = -1;
  if (!ours) {
    errno = EBADF;
    return -1;
  }
  return 0;
}

bool HardwareMapped(const Hardware_Map* map) { return map && map->map_base; }

// Sends the full physical address and does not consult map_base, so the page token plays no part.
uint32_t read32(const Hardware_Map& map, uint32_t registerOffset) {
  std::lock_guard lock(gMutex);
  return Backend().Read32(map.physicalBase + registerOffset);
}

void write32(const Hardware_Map& map, uint32_t registerOffset, uint32_t value) {
  std::lock_guard lock(gMutex);
  Backend().Write32(map.physicalBase + registerOffset, value);
}

#endif
