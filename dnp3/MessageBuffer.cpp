// The message buffer pool: allocated once, first fit, one lock for every
// allocation and release.
#include "MessageBuffer.h"
#include "ConsoleReports.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Console.h"
#include "Logging.h"

// Hands out fixed-size buffers from one array and takes them back a chain at a time.
// AllocateDNP3Buffer marks the first available buffer as in use, AddBufferToChain links further
// ones behind a head buffer, and the length and copy helpers walk those links. A release goes
// through Clear, which makes a buffer available again. InitDNP3Buffers with a non-zero argument
// has to run first, since until then the pool is null and allocation fails. uiDFC is raised by a
// failed allocation and lowered by a release or an initialisation.
std::atomic<uint32_t> uiDFC{0};

namespace {

MessageBuffer* pool = nullptr;
std::mutex poolLock;

bool InPool(const MessageBuffer* b) { return pool != nullptr && b >= pool && b < pool + kDnp3Buffers; }

void Clear(MessageBuffer* b) {
  std::memset(b->ucData, 0, sizeof b->ucData);
  b->usLength = b->usRemainingLength = b->usError = b->usTotalLength = 0;
  b->usBitCount = 0;
  b->ucPointer = nullptr;
  b->ptrAppCtl = b->ptrIIN1 = b->ptrIIN2 = b->ptrRange = b->ptrObjectHeader = nullptr;
  b->ucpNextBufferInChain = nullptr;
  b->uiTotalBufferSize = kDnp3BufferSize;
  b->eStatus = BufferStatus::bs_available;
  b->eOwner = BufferOwner::bo_none;
}

// The caller holds poolLock, so that finding a free buffer and marking it are one step for other
// threads. The contents are not cleared here: Clear did that at the release or when the pool was
// set up.
MessageBuffer* TakeLocked(BufferOwner owner) {
  for (int i = 0; pool != nullptr && i < kDnp3Buffers; ++i) {
    if (pool[i].eStatus != BufferStatus::bs_available) continue;
    pool[i].eStatus = BufferStatus::bs_inUse;
    pool[i].eOwner = owner;
    return &pool[i];
  }
  uiDFC = 1;
  return nullptr;
}

}  // namespace

void InitDNP3Buffers(int coldStart) {
  std::lock_guard<std::mutex> hold(poolLock);
  // The new array's fields hold no defined values yet; with coldStart non-zero the loop below
  // clears each buffer without first reading its status.
  if (coldStart != 0 && pool == nullptr) pool = new MessageBuffer[kDnp3Buffers];
  // A warm restart leaves the buffers other connections hold to them; they
  // come back when those connections release them.
  for (int i = 0; pool != nullptr && i < kDnp3Buffers; ++i)
    if (coldStart != 0 || pool[i].eStatus != BufferStatus::bs_inUse) Clear(&pool[i]);
  uiDFC = 0;
}

void ClearDNP3Buffer(int number) {
  if (pool != nullptr && number >= 0 && number < kDnp3Buffers) Clear(&pool[number]);
}

void InitDNP3Buffer(MessageBuffer* buffer) {
  if (buffer != nullptr) Clear(buffer);
}

MessageBuffer* AllocateDNP3Buffer(BufferOwner owner) {
  std::lock_guard<std::mutex> hold(poolLock);
  return TakeLocked(owner);
}

void DeallocateDNP3Buffer(MessageBuffer* buffer) {
  std::lock_guard<std::mutex> hold(poolLock);
  if (!InPool(buffer)) return;
  for (int n = 0; buffer != nullptr && n < kDnp3Buffers; ++n) {
    // Read before Clear, which nulls the link; the rest of the chain would otherwise stay in use.
    MessageBuffer* next = buffer->ucpNextBufferInChain;
    Clear(buffer);
    buffer = InPool(next) ? next : nullptr;
  }
  uiDFC = 0;
}

void EmptyDNP3Buffer(MessageBuffer* buffer) {
  if (buffer == nullptr) return;
  std::memset(buffer->ucData, 0, sizeof buffer->ucData);
  buffer->usLength = buffer->usRemainingLength = buffer->usError = buffer->usTotalLength = 0;
  buffer->ucPointer = nullptr;
  buffer->ptrIIN1 = buffer->ptrIIN2 = buffer->ptrRange = nullptr;
  // Owner and chain link are kept, so an emptied buffer stays with its holder and in its chain.
  buffer->eStatus = BufferStatus::bs_inUse;
}

MessageBuffer* FindLastBufferInChain(MessageBuffer* first) {
  MessageBuffer* b = first;
  for (int n = 1; b != nullptr && b->ucpNextBufferInChain != nullptr; ++n) {
    // n is the position of b, so a full chain of 32 ends normally; a link out of the 32nd buffer
    // means a loop, and that buffer is returned.
    if (n >= kDnp3Buffers) {
      HandleError(-1, "Find last buffer in chain", "DNP3", "FindLastBufferInChain()");
      break;
    }
    b = b->ucpNextBufferInChain;
  }
  return b;
}

MessageBuffer* AddBufferToChain(MessageBuffer* first) {
  if (first == nullptr) return nullptr;
  MessageBuffer* last = FindLastBufferInChain(first);
  MessageBuffer* added = AllocateDNP3Buffer(first->eOwner);
  if (added == nullptr) {
    if (Dnp3ReportCount(Dnp3Report::kNoBuffer) != 0) HandleError(-1, "Allocate buffer", "DNP3", "AddBufferToChain()");
    return nullptr;
  }
  last->ucpNextBufferInChain = added;
  // The head carries the capacity of the whole chain: 2048 for one buffer, 4096 after the first
  // addition.
  first->uiTotalBufferSize += kDnp3BufferSize;
  return added;
}

uint32_t GetTotalLength(const MessageBuffer* first) {
  uint32_t total = 0;
  for (int n = 0; first != nullptr && n < kDnp3Buffers; ++n, first = first->ucpNextBufferInChain)
    total += first->usLength;
  return total;
}

uint32_t GetBufferData(const MessageBuffer* chain, uint32_t start, uint32_t count, uint8_t* destination) {
  uint32_t copied = 0;
  uint32_t offset = start;
  for (int n = 0; chain != nullptr && n < kDnp3Buffers && copied < count; ++n, chain = chain->ucpNextBufferInChain) {
    const uint32_t length = chain->usLength;
    if (offset >= length) {
      offset -= length;
      continue;
    }
    // With lengths 2000 and 500, start 1990 and count 30 take 10 octets here, then 20 from offset
    // 0 of the next buffer. A chain that ends early gives a result below count.
    const uint32_t take = std::min(length - offset, count - copied);
    std::memcpy(destination + copied, chain->ucData + offset, take);
    copied += take;
    offset = 0;
  }
  return copied;
}

int MergeDNP3Buffers(MessageBuffer* old, const MessageBuffer* added, int option) {
  if (old == nullptr || added == nullptr) return 0;
  // Option 1 drops the first octet of the added buffer: 200 and 250 octets then make 449.
  const uint32_t skip = option == 1 && added->usLength > 0 ? 1 : 0;
  const uint32_t total = static_cast<uint32_t>(old->usLength) + added->usLength - skip;
  if (total > kDnp3BufferSize) {
    ConsolePrintf("MergeDNP3Buffers() Error, Resulting Buffer too big! %u\a\r\n", total);
    return kMergeTooBig;
  }
  std::memcpy(old->ucData + old->usLength, added->ucData + skip, added->usLength - skip);
  old->usLength = static_cast<uint16_t>(total);
  return 0;
}

bool AppendToBuffer(MessageBuffer* buffer, const uint8_t* data, uint32_t count) {
  if (buffer == nullptr || static_cast<uint32_t>(buffer->usLength) + count > kDnp3BufferSize) return false;
  std::memcpy(buffer->ucData + buffer->usLength, data, count);
  buffer->usLength = static_cast<uint16_t>(buffer->usLength + count);
  return true;
}

int DNP3BuffersAvaliable() {
  std::lock_guard<std::mutex> hold(poolLock);
  int available = 0;
  for (int i = 0; pool != nullptr && i < kDnp3Buffers; ++i) available += pool[i].eStatus == BufferStatus::bs_available;
  return available;
}

MessageBuffer* DNP3PoolBuffer(int number) {
  return pool != nullptr && number >= 0 && number < kDnp3Buffers ? &pool[number] : nullptr;
}
