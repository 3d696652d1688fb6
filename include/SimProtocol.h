// The frames exchanged with the simulator daemon over its Unix stream socket.
// A register client sends Hello once, then Read/Write requests; each is
// answered before the next is sent, so the accesses of one process reach the
// model in order and a write has taken effect when write32 returns.
// A control client sends Control frames followed by `value` bytes of command
// text; the answer is a ControlReply followed by `length` bytes of text.
#pragma once
#include <cstdint>

namespace gn5sim {

enum class Op : uint32_t { Hello = 1, Read = 2, Write = 3, Control = 4 };

struct Request {
  Op op;
  uint32_t address;  // physical address for Read/Write
  uint32_t value;    // Write: the value; Hello: the client's process id; Control: text length
};
static_assert(sizeof(Request) == 12);

struct Reply {
  uint32_t value;  // Read: the register; Write/Hello: 0
};
static_assert(sizeof(Reply) == 4);

struct ControlReply {
  uint32_t status;  // 0 done, 1 refused
  uint32_t length;
};
static_assert(sizeof(ControlReply) == 8);

constexpr uint32_t kMaxControlText = 1u << 20;

// Physical memory the simulated DMA controllers reach: the serial buses'
// buffer pages. The daemon keeps it in a file (SimulatorMemoryPath) that
// drivers map page by page at (physical address - kDmaMemoryBase).
constexpr uint64_t kDmaMemoryBase = 0x23FF0000;
constexpr uint64_t kDmaMemorySize = 0x10000;

}  // namespace gn5sim
