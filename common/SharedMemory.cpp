/*
 * Creates, attaches and detaches the System V shared memory segments through which the programs
 * exchange their data. One table, kSegments, ties each key and size to the global pointer for that
 * segment, and the functions that create or detach everything simply walk it.
 * CreateAllSharedMemory has to run before the pointers are used, as they start out null. GetRef,
 * GetSharedMemoryOffset and GetSharedMemoryPointer turn addresses into offsets and back, because a
 * segment may be mapped at a different address in each program.
 */
#include "SharedMemory.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Console.h"
#include "Logging.h"
#include "SharedSegments.h"

// Defines one global pointer, initially null, for each entry of GN5_SEGMENT_POINTERS.
#define GN5_DEFINE_SEGMENT_POINTER(type, name) type* name = nullptr;
GN5_SEGMENT_POINTERS(GN5_DEFINE_SEGMENT_POINTER)
#undef GN5_DEFINE_SEGMENT_POINTER

int ActiveSegments = 0;

namespace {

// Segments are created readable and writable by the owner and its group
// only: the nonvolatile record holds the web passwords.
constexpr int kSegmentMode = 0660;

// Describes a segment of plain records. The pointer is a template argument, so the two lambdas
// capture nothing and the whole table can be built at compile time. The row count of 0 tells
// CreateAllSharedMemory that there is no index to initialise.
template <typename T, T** Pointer>
constexpr SharedSegment Record(key_t key, uint32_t bytes) {
  return {key, bytes, 0, IndexType::integerIndex, 0,
          [] { return static_cast<void*>(*Pointer); },
          [](void* address) { *Pointer = static_cast<T*>(address); }};
}

// Describes a segment holding an index column. Its size follows from the row count, which must not
// be 0, or CreateAllSharedMemory would treat it as plain records and leave the index
// uninitialised.
template <IndexColumn** Pointer>
constexpr SharedSegment Index(key_t key, uint16_t rows, IndexType type, uint8_t indexes) {
  return {key, static_cast<uint32_t>(IndexColumnBytes(rows)), rows, type, indexes,
          [] { return static_cast<void*>(*Pointer); },
          [](void* address) { *Pointer = static_cast<IndexColumn*>(address); }};
}

#define REC(key, type, count, ptr) Record<type, &ptr>(key, (count) * sizeof(type))
#define IDX(key, rows, type, indexes, ptr) Index<&ptr>(key, rows, IndexType::type, indexes)

// The order of the rows matters, since kSegmentBytes lists the expected sizes by position. Keys
// must be unique: shmget with a key already in use hands back that same segment, and two tables
// would then overwrite each other. Keys and sizes are shared with the other programs, so changing
// one here alone breaks the exchange.
constexpr SharedSegment kSegments[] = {
    REC(9999, CommonVolatileMemory, 1, ptrCommonVolatileMemory),
    REC(8888, CommonNonvolatileMemory, 1, ptrCommonNonvolatileMemory),
    REC(7777, CommonConstantMemory, 1, ptrCommonConstantMemory),
    IDX(113, kDiscretePropertyRows, oidIndex, 3, ptrDiscretePropertyTable),
    IDX(111, kAnalogPropertyRows, oidIndex, 0, ptrAnalogPropertyTable),
    IDX(112, kCurrentAlarmRows, oidIndex, 3, ptrCurrentAlarmTableIndex),
    REC(5591123, AlarmLog, 1, ptrAlarmLog),
    IDX(947111, kMaxEntities, integerIndex, 1, ptrEntPhysicalTableIndex),
    IDX(947133, kMaxEntities, integerIndex, 2, ptrEntPhysicalContainsTableIndex),
    REC(47111, EntityPhyDefinations, kMaxEntities, ptrEntityPhyObjects),
    REC(121, VtlEntityStatusTableDefinations, kMaxEntities, ptrVtlEntityStatusTableObjects),
    REC(1211111, DiscreteProperties, kMaxEntities, ptrVtlEntityComStatusDP),
    REC(1211113, DiscreteProperties, kMaxEntities, ptrVtlEntityCompositeStatusDP),
    REC(11141, VtlBatAgentDefinations, 1, ptrVtlBatAgentObjects),
    REC(111812, AnalogProperties, 1, ptrVtlVRFreeDriveSpaceAP),
    REC(111815, DiscreteProperties, 1, ptrVtlVRThumbDriveStatusDP),
    REC(1114180, DiscreteProperties, 1, ptrVtlBatControllerStatusDP),
    IDX(911143, kMaxStrings, integerIndex, 1, ptrVtlBatStringIndex),
    REC(11143, VtlBatStringDefinations, kMaxStrings, ptrVtlBatStringObjects),
    REC(111316, AnalogProperties, kMaxStrings, ptrVtlBatStringVoltageAP),
    REC(111317, AnalogProperties, kMaxStrings, ptrVtlBatStringCurrentAP),
    REC(1113110, AnalogProperties, kMaxStrings, ptrVtlBatStringJarVoltageDeltaAP),
    REC(1113111, AnalogProperties, kMaxStrings, ptrVtlBatStringDischargeCurrentAP),
    REC(11131613, AnalogProperties, kMaxStrings, ptrVtlBatStringRippleCurrentAP),
    REC(11131612, DiscreteProperties, kMaxStrings, ptrVtlBatStringDischargeStatusDP),
    REC(11131614, DiscreteProperties, kMaxStrings, ptrVtlBatStringSensorComStatusDP),
    REC(1113199, DiscreteProperties, kMaxStrings, ptrVtlBatStringAggregateAdmitStatusDP),
    IDX(911144, kMaxJars, integerIndex, 2, ptrVtlBatBatteryIndex),
    REC(11144, VtlBatJarDefinations, kMaxJars, ptrVtlBatBatteryObjects),
    REC(111448, AnalogProperties, kMaxJars, ptrVtlBatBatteryTemperatureAP),
    REC(111447, AnalogProperties, kMaxJars, ptrVtlBatBatteryVoltageAP),
    REC(1114413, AnalogProperties, kMaxJars, ptrVtlBatBatteryCellCondChangeAP),
    REC(1114415, DiscreteProperties, kMaxJars, ptrVtlBatBatteryElectrolyteLevelDP),
    REC(11149, VtlBatJarBirthCertificateDefinations, kMaxJars, ptrVtlBatJarBirthCertificateObjects),
    IDX(911146, kMaxVirtualStrings, integerIndex, 1, ptrVtlBatVirtualStringIndex),
    REC(11146, VtlBatVirtualStringDefinations, kMaxVirtualStrings, ptrVtlBatVirtualStringObjects),
    REC(1114616, AnalogProperties, kMaxVirtualStrings, ptrVtlBatVirtualStringVoltageAP),
    REC(1114617, AnalogProperties, kMaxVirtualStrings, ptrVtlBatVirtualStringCurrentAP),
    REC(11146110, AnalogProperties, kMaxVirtualStrings, ptrVtlBatVirtualStringJarVoltageDeltaAP),
    REC(11146111, AnalogProperties, kMaxVirtualStrings, ptrVtlBatVirtualStringDischargeCurrentAP),
    REC(11146113, AnalogProperties, kMaxVirtualStrings, ptrVtlBatVirtualStringRippleCurrentAP),
    REC(11146112, DiscreteProperties, kMaxVirtualStrings, ptrVtlBatVirtualStringDischargeStatusDP),
    REC(11146114, DiscreteProperties, kMaxVirtualStrings, ptrVtlBatVirtualStringSensorComStatusDP),
    REC(11146137, DiscreteProperties, kMaxVirtualStrings, ptrVtlBatVirtualStringAggregateAdmitStatusDP),
    REC(11146140, DiscreteProperties, kMaxVirtualStrings, ptrVtlBatVirtualStringBatteryPackAlarmStatusDP),
    IDX(911147, kMaxJars, integerIndex, 2, ptrVtlBatVirtualBatteryIndex),
    IDX(911151, kMaxRemoteUnits, integerIndex, 1, ptrVtlRaUnitIndex),
    REC(11151, VtlRaUnitTableDefinations, kMaxRemoteUnits, ptrVtlRaUnitTableObjects),
    REC(1234, AnalogProperties, kMaxRemoteUnits, ptrVtlRaUnitAcVoltageAP),
    REC(111513, AnalogProperties, kMaxRemoteUnits, ptrVtlRaUnitTemperatureAP),
    REC(111514, AnalogProperties, kMaxRemoteUnits, ptrVtlRaUnitHumidityAP),
    IDX(911152, kMaxRemoteInputs, integerIndex, 2, ptrVtlRaInputIndex),
    REC(11152, VtlRaInputTableDefinations, kMaxRemoteInputs, ptrVtlRaInputTableObjects),
    REC(111529, AnalogProperties, kMaxRemoteInputs, ptrVtlRaInputAnalogValueAP),
    REC(111524, DiscreteProperties, kMaxRemoteInputs, ptrVtlRaInputDigitalStateDP),
    IDX(911153, kMaxRemoteOutputs, integerIndex, 2, ptrVtlRaOutputIndex),
    // Sized 252 bytes an output, 8 more than the record needs; other
    // programs open it with that size.
    Record<VtlRaOutputTableDefinations, &ptrVtlRaOutputTableObjects>(11153, kMaxRemoteOutputs * 252),
    IDX(911155, kMaxFcs, integerIndex, 1, ptrVtlRaFcsIndex),
    REC(11155, VtlRaFcsTableDefinations, kMaxFcs, ptrVtlRaFcsTableObjects),
    REC(111551, DiscreteProperties, kMaxFcs, ptrVtlRaFcsFloatSensorStatusDP),
    IDX(911154, kMaxUgm, integerIndex, 1, ptrVtlRaUgmIndex),
    REC(11154, VtlRaUgmTableDefinations, kMaxUgm, ptrVtlRaUgmTableObjects),
    REC(111547, DiscreteProperties, kMaxUgm, ptrVtlRaUgmTroubleAlarmDP),
    REC(111542, AnalogProperties, kMaxUgm, ptrVtlRaUgmCommonModeVoltageAP),
    REC(111541, AnalogProperties, kMaxUgm, ptrVtlRaUgmDifferentialVoltageAP),
    REC(111543, AnalogProperties, kMaxUgm, ptrVtlRaUgmReferenceErrorAP),
    IDX(9111517, kMaxDevices, integerIndex, 2, ptrVtlRaDeviceIndex),
    REC(111517, VtlRaDeviceTableDefinations, kMaxDevices, ptrVtlRaDeviceTableObjects),
    REC(1516117, DiscreteProperties, kMaxDevices, ptrVtlRaMbiDeviceComStatusDP),
    REC(1321, VtlQuorvelSystemDefinations, 1, ptrVtlQuorvelSystemObjects),
    REC(13211, DiscreteProperties, 1, ptrVtlQuorvelSystemStatusDP),
    IDX(913213, kMaxQuorvelGroups, integerIndex, 1, ptrVtlQuorvelGroupIndex),
    REC(113213, VtlQuorvelGroupDefinations, kMaxQuorvelGroups, ptrVtlQuorvelGroupObjects),
    REC(1321314, AnalogProperties, kMaxQuorvelGroups, ptrVtlQuorvelGroupAmbientTemperatureAP),
    REC(1321315, DiscreteProperties, kMaxQuorvelGroups, ptrVtlQuorvelGroupAmbientSensorStatusDP),
    REC(1321319, DiscreteProperties, kMaxQuorvelGroups, ptrVtlQuorvelGroupCriticalEventStatusDP),
    REC(13213113, DiscreteProperties, kMaxQuorvelGroups, ptrVtlQuorvelGroupThermalRunawayStatusDP),
    REC(13213117, DiscreteProperties, kMaxQuorvelGroups, ptrVtlQuorvelGroupBatteryAgingStatusDP),
    IDX(913214, kMaxQuorvelTemperatures, integerIndex, 2, ptrVtlQuorvelTemperatureIndex),
    REC(13214, VtlQuorvelTemperatureDefinations, kMaxQuorvelTemperatures, ptrVtlQuorvelTemperatureObjects),
    REC(1321416, AnalogProperties, kMaxQuorvelTemperatures, ptrVtlQuorvelTemperatureAP),
    REC(1321418, AnalogProperties, kMaxQuorvelTemperatures, ptrVtlQuorvelTemperatureDeltaAP),
    REC(1321417, DiscreteProperties, kMaxQuorvelTemperatures, ptrVtlQuorvelTemperatureSensorStatusDP),
    REC(99000999, DNP3SystemDefination, 1, ptrDNP3SystemObjects),
    REC(99000099, DNP3MasterRecord, 4, ptrDNP3MasterRecords),
    REC(93010039, DNP3EventQueue, 1, ptrDNP3EventQueue1),
    REC(93020039, DNP3EventQueue, 1, ptrDNP3EventQueue2),
    REC(93030039, DNP3EventQueue, 1, ptrDNP3EventQueue3),
    REC(94000049, DNP3Classes, 1, ptrDNP3Classes),
    REC(30000001, IndexSpec, 1, ptrIndexSpecGroup1),
    REC(30000020, IndexSpec, 1, ptrIndexSpecGroup20),
    REC(30000030, IndexSpec, 1, ptrIndexSpecGroup30),
    REC(30000110, IndexSpec, 1, ptrIndexSpecGroup110),
    IDX(9111491, kMaxBanks, integerIndex, 1, ptrVtlBatBankIndex),
    REC(111491, VtlBatBankDefinations, kMaxBanks, ptrVtlBatBankObjects),
    REC(1114916, AnalogProperties, kMaxBanks, ptrVtlBatBankRemainingRuntimeAP),
    REC(99900999, ModBusSystemDefinations, 1, ptrModBusSystemObjects),
};
#undef REC
#undef IDX

constexpr size_t kSegmentCount = sizeof(kSegments) / sizeof(kSegments[0]);
// A row added to or removed from the table stops the build here, as a reminder to adjust
// kSegmentBytes too.
static_assert(kSegmentCount == 97);

// The bytes every program opens each segment with, in table order.
constexpr uint32_t kSegmentBytes[kSegmentCount] = {
    1692, 468, 2188, 172932, 432132, 10932, 16412, 4452, 4452, 19520, 4000, 9280, 9280, 312,
    84, 232, 232, 2508, 8008, 1848, 1848, 1848, 1848, 1848, 5104, 5104, 5104, 95172, 211200,
    73920, 73920, 73920, 204160, 661760, 3588, 12288, 2688, 2688, 2688, 2688, 2688, 7424,
    7424, 7424, 7424, 95172, 3588, 3200, 2688, 2688, 2688, 5316, 12096, 4032, 11136, 3588,
    8064, 780, 600, 1392, 780, 600, 1392, 504, 504, 504, 3588, 7168, 7424, 100, 232, 780,
    1032, 504, 1392, 1392, 1392, 1392, 5316, 4800, 4032, 4032, 11136, 408, 1120, 7224, 7224,
    7224, 4804, 592, 592, 592, 592, 1860, 3200, 1344, 444};

// Compares each computed size with the fixed one at the same position. The string voltage row, for
// example, is 22 records of 84 bytes, which makes 1848, and the remote output row is 32 times 252,
// which makes 8064. A field added to a shared record changes the product and stops the build.
constexpr bool SegmentSizesMatch() {
  for (size_t i = 0; i < kSegmentCount; ++i)
    if (kSegments[i].bytes != kSegmentBytes[i]) return false;
  return true;
}
static_assert(SegmentSizesMatch(), "a record layout no longer matches its segment size");

// Read through a reference that cannot be resolved: a caller that reads a
// value through it gets 0 and goes on. Cleared on every return, since a
// caller may have written through it.
thread_local uint32_t fallbackCell[2];

}  // namespace

// The count is optional and may be null. The returned table is constant and lives as long as the
// program, so the caller does not free it.
const SharedSegment* SharedSegmentTable(size_t* count) {
  if (count) *count = kSegmentCount;
  return kSegments;
}

// Creates the segment or, if the key already exists, opens the existing one, so the order in which
// the programs start does not matter. Opening fails if the existing segment is smaller than size.
// A failed shmget is returned as (void*)-1 with errno set, whereas a failed shmat ends the
// program.
void* AllocateAndAttachSharedMemory(key_t key, size_t size, int* ptrMemoryID) {
  int memoryID = shmget(key, size, IPC_CREAT | kSegmentMode);
  if (memoryID == -1) {
    int error = errno;
    ConsolePrintf("AllocateAndAttachSharedMemory() memoryID %d, size %d, key %d\n\r", memoryID,
                  static_cast<int>(size), static_cast<int>(key));
    ConsolePrintf("Allocate Error!! %d '%s'\a\n\r", error, strerror(error));
    // The console output may have changed errno, and CreateAllSharedMemory uses it as the exit
    // code.
    errno = error;
    return reinterpret_cast<void*>(-1);
  }
  void* address = shmat(memoryID, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    int error = errno;
    ConsolePrintf("\n\rAllocateAndAttachSharedMemory() memoryID %d, ptr %p", memoryID, address);
    ConsolePrintf(", Attach Error!!\n\r");
    exit(error);
  }
  // Counts only the segments attached through this function; DetachSharedMemory takes them off
  // again.
  ++ActiveSegments;
  if (ptrMemoryID) *ptrMemoryID = memoryID;
  return address;
}

// Attaches every segment of the table and fills in the global pointers. The loop does not tell new
// segments from existing ones, so InitIndexColumn is also called on an index that another program
// created earlier.
void CreateAllSharedMemory() {
  ActiveSegments = 0;
  for (const SharedSegment& segment : kSegments) {
    void* address = AllocateAndAttachSharedMemory(segment.key, segment.bytes, nullptr);
    // Every program relies on every segment: without one it cannot run.
    if (address == reinterpret_cast<void*>(-1)) exit(errno);
    segment.set(address);
    if (segment.indexRows != 0)
      InitIndexColumn(static_cast<IndexColumn*>(address), segment.indexCount, segment.indexType,
                      static_cast<int16_t>(segment.indexRows));
  }
  // Has to come after the loop, because it writes through ptrCommonConstantMemory, which is set
  // there.
  InitSharedConstantMemory();
}

// Only looks up a segment: size 0 and no IPC_CREAT mean that a missing key is an error and nothing
// gets created. Failure is reported and returned as (void*)-1, not as null, so callers have to
// compare with that value. The attachment is not counted in ActiveSegments.
void* AttachExistingSharedMemory(key_t key) {
  int memoryID = shmget(key, 0, 0);
  if (memoryID == -1) {
    HandleError(errno, "shmget()", " ", "AttachSharedMemory()");
    return reinterpret_cast<void*>(-1);
  }
  void* address = shmat(memoryID, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    HandleError(errno, "shmat()", " ", "AttachSharedMemory()");
    return reinterpret_cast<void*>(-1);
  }
  return address;
}

// Counterpart of AttachExistingSharedMemory. Null and the (void*)-1 of a failed attach are turned
// away without a report, so the result of an attach can be passed in unchecked. Despite the key_t
// type the result is a status: 0 when detached, -1 otherwise. The segment itself remains in the
// system.
key_t DetachExistingSharedMemory(void* address) {
  if (address == nullptr || address == reinterpret_cast<void*>(-1)) return -1;
  int result = shmdt(address);
  if (result == -1) {
    HandleError(errno, "shmdt()", " ", "DetachSharedMemory()");
    return -1;
  }
  return result;
}

// Detaches one segment and, if destroy is exactly 1 and the key is not 0, first marks it for
// removal. The order works because the system frees a marked segment only when the last program
// has detached. Errors during removal are printed but do not prevent the detach, and the return
// value speaks only of the detach.
int DetachSharedMemory(char* memoryPointer, key_t key, int destroy) {
  if (destroy == 1 && key != 0) {
    // The ID was not kept when the segment was created, so it is looked up again by key.
    int memoryID = shmget(key, 0, 0);
    if (memoryID == -1) {
      int error = errno;
      ConsolePrintf("DetachSharedMemory() memoryID %d, key %u, ptr %p\n\r", memoryID,
                    static_cast<unsigned>(key), static_cast<void*>(memoryPointer));
      ConsolePrintf("Get ID Error!! %d '%s'\n\r", error, strerror(error));
    } else if (shmctl(memoryID, IPC_RMID, nullptr) == -1) {
      int error = errno;
      ConsolePrintf("DetachSharedMemory() id %d, ", memoryID);
      ConsolePrintf("Destroy Error!! %d '%s'\n\r", error, strerror(error));
    }
  }
  // The address must be the one shmat returned; a pointer into the middle of the segment makes
  // shmdt fail.
  int result = shmdt(memoryPointer);
  if (result == -1) {
    int error = errno;
    ConsolePrintf("DetachSharedMemory() pointer %p, ", static_cast<void*>(memoryPointer));
    ConsolePrintf("Detach Error!! %d '%s'\n\r", error, strerror(error));
    ConsolePrintf("DetachSharedMemory() key %u\n\r", static_cast<unsigned>(key));
  } else {
    // Lowered only on success, so a segment that could not be detached stays in the count.
    --ActiveSegments;
  }
  return result;
}

// Works through the whole table even if single segments fail; such failures appear on the console
// only, and the result is 0 in any case. With destroy set to 1 the segments are removed for the
// other programs as well, once those detach.
int DetachAllSharedMemory(int destroy) {
  for (const SharedSegment& segment : kSegments) {
    DetachSharedMemory(static_cast<char*>(segment.get()), segment.key, destroy);
    // The mapping is gone, so a pointer left in place would crash on use. With null, GetRef
    // returns null and GetSharedMemoryPointer falls back to its zero cell.
    segment.set(nullptr);
  }
  return 0;
}

// Maps a reference key to the start of its segment. Null has two meanings: the key is unknown,
// which is printed, or the segment is not attached, which is not. A new key needs a case here
// before offsets can be formed with it.
char* GetRef(refKey eRef) {
  void* base = nullptr;
  switch (eRef) {
    case refKey::refString: base = ptrVtlBatStringObjects; break;
    case refKey::refJar: base = ptrVtlBatBatteryObjects; break;
    case refKey::refEntStat: base = ptrVtlEntityStatusTableObjects; break;
    case refKey::refRemUnit: base = ptrVtlRaUnitTableObjects; break;
    case refKey::refRemInput: base = ptrVtlRaInputTableObjects; break;
    case refKey::refRemUgm: base = ptrVtlRaUgmTableObjects; break;
    case refKey::refRemFcs: base = ptrVtlRaFcsTableObjects; break;
    case refKey::rk_vstring: base = ptrVtlBatVirtualStringObjects; break;
    case refKey::rK_comConst: base = ptrCommonConstantMemory; break;
    case refKey::rk_qvSys: base = ptrVtlQuorvelSystemObjects; break;
    case refKey::rk_qvGroup: base = ptrVtlQuorvelGroupObjects; break;
    case refKey::rk_qvTemp: base = ptrVtlQuorvelTemperatureObjects; break;
    case refKey::rk_ctlr: base = ptrVtlBatAgentObjects; break;
    case refKey::rk_jarBirth: base = ptrVtlBatJarBirthCertificateObjects; break;
    case refKey::rk_comVol: base = ptrCommonVolatileMemory; break;
    case refKey::rk_bank: base = ptrVtlBatBankObjects; break;
    case refKey::rk_dnp3Grp1: base = ptrIndexSpecGroup1; break;
    case refKey::rk_dnp3Grp20: base = ptrIndexSpecGroup20; break;
    case refKey::rk_dnp3Grp30: base = ptrIndexSpecGroup30; break;
    case refKey::rk_dnp3Grp110: base = ptrIndexSpecGroup110; break;
    case refKey::rk_remDev: base = ptrVtlRaDeviceTableObjects; break;
    default:
      ConsolePrintf("GetRef() ERROR - Unknown reference key %d, ptr %p\n\r", static_cast<int>(eRef),
                    static_cast<void*>(nullptr));
      return nullptr;
  }
  return static_cast<char*>(base);
}

// Gives the distance in bytes from the start of the segment, a number that means the same in every
// program. The jar segment has 880 records in 211200 bytes, 240 each, so a pointer to the third
// jar yields 480. The segment must be attached and ptr must point into it.
int GetSharedMemoryOffset(const char* ptr, refKey eRef) {
  const char* base = GetRef(eRef);
  return static_cast<int>(reinterpret_cast<intptr_t>(ptr) - reinterpret_cast<intptr_t>(base));
}

// Reverses GetSharedMemoryOffset when called with the same key. The result is never null: if the
// reference cannot be resolved, the error is reported and the caller gets the address of
// fallbackCell.
char* GetSharedMemoryPointer(int offset, refKey eRef) {
  char detail[40];
  // This only adds a report. The call goes on, GetRef finds no case for the key and returns null,
  // and the fallback below is used.
  if (eRef == refKey::rk_none) {
    ConsolePrintf("GetSharedMemoryPointer() ERROR - eRef = 0\n\r");
    snprintf(detail, sizeof detail, "eRef=%d", static_cast<int>(eRef));
    HandleErrorNoLog(-1, "eRef value", detail, "GetSharedMemoryPointer()");
  }
  char* base = GetRef(eRef);
  // Offset 0 counts as "no reference", so the very first byte of a segment cannot be reached this
  // way, even though GetSharedMemoryOffset returns 0 for it.
  if (base != nullptr && offset != 0) return base + offset;
  snprintf(detail, sizeof detail, "ref=%p", static_cast<void*>(base));
  HandleErrorNoLog(-1, "pointer", detail, "GetSharedMemoryPointer()");
  // The cell offers eight zero bytes, enough for one value of up to 64 bits but not for a whole
  // record.
  fallbackCell[0] = 0;
  fallbackCell[1] = 0;
  return reinterpret_cast<char*>(fallbackCell);
}

// Fills in the shared texts once for all programs. Returns 1 if this call wrote them, and 0 if
// they were already there or the segment is not attached.
int InitSharedConstantMemory() {
  CommonConstantMemory* constant = ptrCommonConstantMemory;
  if (constant == nullptr || constant->initialized == kCommonConstantMemoryMarker) return 0;
  // Taking the field as a reference to an array keeps its size known, so sizeof is 33 and not the
  // size of a pointer. A longer text would be cut to 32 characters; the longest one here has 29.
  auto copy = [](char (&field)[33], const char* text) { snprintf(field, sizeof field, "%s", text); };
  copy(constant->electrolyteSensorText5, "Electrolyte Sensor Com");
  copy(constant->electrolyteSensorText4, "Electrolyte Level Warning");
  copy(constant->electrolyteSensorText3, "Electrolyte Level Low");
  copy(constant->electrolyteSensorText1, "Electrolyte Sensor Connection");
  // Set last, so a run that stops halfway leaves the marker unset and the next call writes the
  // texts again.
  constant->initialized = kCommonConstantMemoryMarker;
  return 1;
}

// Gives the total physical memory of the machine, not the part currently free: 262144 pages of
// 4096 bytes, for example, make 1 GiB.
size_t AvailableMemory() {
  return static_cast<size_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}
