// The object store: System V shared-memory segments with fixed keys, attached
// by every program, and the (refKey, offset) references that cross programs.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Cross-program references name a segment by refKey; stored as 32 bits.
enum class refKey : uint32_t {
  rk_none = 0, refString = 1, refJar = 2, refEntStat = 3, refRemUnit = 4, refRemInput = 5,
  refRemUgm = 6, refRemFcs = 7, rk_vstring = 8, rK_comConst = 9, rk_qvSys = 10, rk_qvGroup = 11,
  rk_qvTemp = 12, rk_ctlr = 13, rk_jarBirth = 14, rk_comVol = 15, rk_tarvix = 16, rk_bank = 17,
  rk_dnp3Grp1 = 18, rk_dnp3Grp20 = 19, rk_dnp3Grp30 = 20, rk_dnp3Grp110 = 21, rk_psEntExt = 22,
  rk_tarvixIn = 23, rk_tarvixOut = 24, rk_remMbi = 25, rk_remDev = 26,
};

struct CommonVolatileMemory;
struct CommonNonvolatileMemory;
struct CommonConstantMemory;

// Process-local addresses of the segments (null until attached). The full
// list, one per segment, is in SharedSegments.h.
extern CommonVolatileMemory* ptrCommonVolatileMemory;
extern CommonNonvolatileMemory* ptrCommonNonvolatileMemory;
extern CommonConstantMemory* ptrCommonConstantMemory;
extern int ActiveSegments;

void CreateAllSharedMemory();
// Creates the segment when it is missing and attaches it: its address, or
// (void*)-1 with errno set when it cannot be created (reported on the
// console). A failed attach ends the process.
void* AllocateAndAttachSharedMemory(key_t key, size_t size, int* ptrMemoryID);
void* AttachExistingSharedMemory(key_t key);
key_t DetachExistingSharedMemory(void* address);
int DetachSharedMemory(char* memoryPointer, key_t key, int destroy);
int DetachAllSharedMemory(int destroy);
char* GetRef(refKey eRef);
int GetSharedMemoryOffset(const char* ptr, refKey eRef);
char* GetSharedMemoryPointer(int offset, refKey eRef);
int InitSharedConstantMemory();
size_t AvailableMemory();
