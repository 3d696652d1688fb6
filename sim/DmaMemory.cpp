/*
 * Holds one shared mapping of kDmaMemorySize bytes behind base_ and hands out pointers into it by
 * physical address. The mapping starts anonymous and can later be moved into a file. That move
 * replaces the mapping, so a pointer taken from At before it must not be used afterwards.
 */
#include "DmaMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "SimProtocol.h"

namespace gn5sim {

DmaMemory::DmaMemory() {
  void* page = mmap(nullptr, kDmaMemorySize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  base_ = page == MAP_FAILED ? nullptr : static_cast<uint8_t*>(page);
}

DmaMemory::~DmaMemory() {
  if (base_) munmap(base_, kDmaMemorySize);
  if (!path_.empty()) unlink(path_.c_str());
}

bool DmaMemory::UseFile(const std::string& path) {
  const std::string temporary = path + ".new";
  const int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  void* page = MAP_FAILED;
  // The file gets its full size before the rename gives it its final name, because touching a
  // mapped page beyond a file's end raises SIGBUS.
  if (ftruncate(fd, kDmaMemorySize) == 0)
    page = mmap(nullptr, kDmaMemorySize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int error = errno;
  close(fd);
  if (page == MAP_FAILED || rename(temporary.c_str(), path.c_str()) != 0) {
    const int failure = page == MAP_FAILED ? error : errno;
    if (page != MAP_FAILED) munmap(page, kDmaMemorySize);
    unlink(temporary.c_str());
    errno = failure;
    return false;
  }
  if (base_) {
    std::memcpy(page, base_, kDmaMemorySize);
    munmap(base_, kDmaMemorySize);
  }
  base_ = static_cast<uint8_t*>(page);
  path_ = path;
  return true;
}

void DmaMemory::DropFile() {
  if (path_.empty()) return;
  unlink(path_.c_str());
  path_.clear();
}

uint8_t* DmaMemory::At(uint64_t physical, size_t size) {
  if (!base_ || physical < kDmaMemoryBase || physical + size > kDmaMemoryBase + kDmaMemorySize) return nullptr;
  return base_ + (physical - kDmaMemoryBase);
}

}  // namespace gn5sim
