// The message buffer pool of the outstation: 32 buffers of 2048 octets shared
// by every connection, chains of buffers for long responses, and the
// pool-exhausted flag the link layer reports as DFC.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int kDnp3Buffers = 32;
constexpr uint16_t kDnp3BufferSize = 2048;
constexpr uint16_t kMergeTooBig = 17;

enum class BufferStatus : uint32_t { bs_uninitialized = 0, bs_available = 1, bs_inUse = 2 };
enum class BufferOwner : uint32_t {
  bo_none = 0, bo_network = 1, bo_linkLayer = 2, bo_transportRx = 3, bo_transportTx = 4,
  bo_applicationRx = 5, bo_applicationTx = 6,
};

struct MessageBuffer {
  uint8_t ucData[kDnp3BufferSize];
  uint16_t usLength;
  uint16_t usRemainingLength;  // octets behind the cursor still to read
  uint8_t* ucPointer;          // read cursor
  uint16_t usError;
  BufferStatus eStatus;
  BufferOwner eOwner;
  int16_t usBitCount;
  uint8_t* ptrAppCtl;
  uint8_t* ptrIIN1;
  uint8_t* ptrIIN2;
  uint8_t* ptrRange;
  uint8_t* ptrObjectHeader;
  MessageBuffer* ucpNextBufferInChain;
  uint32_t uiTotalBufferSize;
  uint16_t usTotalLength;
};

// 1 after an allocation found the pool empty, 0 after any release.
extern std::atomic<uint32_t> uiDFC;

void InitDNP3Buffers(int coldStart);
void ClearDNP3Buffer(int number);
void InitDNP3Buffer(MessageBuffer* buffer);
MessageBuffer* AllocateDNP3Buffer(BufferOwner owner);
void DeallocateDNP3Buffer(MessageBuffer* buffer);
void EmptyDNP3Buffer(MessageBuffer* buffer);
MessageBuffer* AddBufferToChain(MessageBuffer* first);
MessageBuffer* FindLastBufferInChain(MessageBuffer* first);
uint32_t GetTotalLength(const MessageBuffer* first);
uint32_t GetBufferData(const MessageBuffer* chain, uint32_t start, uint32_t count, uint8_t* destination);
int MergeDNP3Buffers(MessageBuffer* old, const MessageBuffer* added, int option);
int DNP3BuffersAvaliable();
// Pool buffer n (0 to 31), or null; for the console dump and tests.
MessageBuffer* DNP3PoolBuffer(int number);

// Appends octets to a buffer; false (nothing appended) past 2048.
bool AppendToBuffer(MessageBuffer* buffer, const uint8_t* data, uint32_t count);

// Console dumps.
void DNP3BufferPoolDisplay();
void DNP3BufferInfo(const MessageBuffer* buffer);
void DisplayStatus(const MessageBuffer* buffer);
void DisplayOwner(const MessageBuffer* buffer);
