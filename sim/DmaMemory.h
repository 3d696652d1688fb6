// The physical memory the simulated DMA controllers reach (the serial
// buses' buffer pages): anonymous shared memory, or a file that drivers in
// other processes map page by page.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace gn5sim {

class DmaMemory {
 public:
  DmaMemory();
  ~DmaMemory();
  DmaMemory(const DmaMemory&) = delete;
  DmaMemory& operator=(const DmaMemory&) = delete;

  // Moves the contents into `path` (created or replaced) and keeps them
  // there; false with errno set when the file cannot be made.
  bool UseFile(const std::string& path);
  // Back to anonymous memory; the file is removed.
  void DropFile();
  // The byte at a physical address, or null outside the memory.
  uint8_t* At(uint64_t physical, size_t size = 1);

 private:
  uint8_t* base_ = nullptr;
  std::string path_;
};

}  // namespace gn5sim
