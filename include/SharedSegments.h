// The segments of the object store, their keys and capacities, and the
// process-local address of each.
#pragma once
#include <cstdint>

#include "AlarmProperties.h"
#include "BatteryObjects.h"
#include "CommonMemory.h"
#include "IndexTable.h"
#include "InterfaceRecords.h"
#include "RemoteObjects.h"
#include "SharedMemory.h"

// Table capacities shared by every program: a segment created by one program
// is opened by the others with the same size.
constexpr uint16_t kMaxStrings = 22;
// Enters kMaxJars as a factor, so raising it by one adds 22 jars to the total, one for each of the
// kMaxStrings strings.
constexpr uint16_t kMaxJarsPerString = 40;
// 22 x 40 = 880. The product is computed as int and then stored in 16 bits, so a result above
// 65535 would wrap without a compile error: 1700 strings of 40 jars make 68000, which would be
// stored as 2464. Check the product when raising either factor.
constexpr uint16_t kMaxJars = kMaxStrings * kMaxJarsPerString;
// Set on its own, not derived from kMaxStrings: raising the number of physical strings leaves the
// virtual ones at 32.
constexpr uint16_t kMaxVirtualStrings = 32;
constexpr uint16_t kMaxEntities = 40;
// A new value here, as for the other capacities, needs all programs rebuilt together and the old
// segments removed. A System V segment keeps the size it was created with, and opening it with a
// larger size fails with EINVAL.
constexpr uint16_t kMaxRemoteUnits = 30;
constexpr uint16_t kMaxRemoteInputs = 48;
constexpr uint16_t kMaxRemoteOutputs = 32;
constexpr uint16_t kMaxFcs = 6;
constexpr uint16_t kMaxUgm = 6;
constexpr uint16_t kMaxDevices = 32;
constexpr uint16_t kMaxQuorvelGroups = 6;
constexpr uint16_t kMaxQuorvelTemperatures = 48;
constexpr uint16_t kMaxBanks = 16;
// Kept within 16 bits because SharedSegment::indexRows, which holds the capacity of an index
// table, is a uint16_t.
constexpr uint16_t kAnalogPropertyRows = 1600;
constexpr uint16_t kDiscretePropertyRows = 800;
// Far below the 1600 + 800 = 2400 rows of the two property tables, so this limit does not allow
// for a current alarm on every property at once.
constexpr uint16_t kCurrentAlarmRows = 100;

// The one list of segment pointers, as pairs of record type and pointer name. The caller passes a
// macro as X and gets it expanded once per pair, so declarations, definitions or other per-pointer
// code made from the list cannot drift apart. It has 97 pairs, matching the 97 rows of the segment
// table; a new segment needs both. Every line but the last must end in its backslash, and a //
// comment inside would swallow the pairs after it.
#define GN5_SEGMENT_POINTERS(X)                                        \
  X(CommonVolatileMemory, ptrCommonVolatileMemory)                     \
  X(CommonNonvolatileMemory, ptrCommonNonvolatileMemory)               \
  X(CommonConstantMemory, ptrCommonConstantMemory)                     \
  X(OidIndexColumn, ptrDiscretePropertyTable)                          \
  X(OidIndexColumn, ptrAnalogPropertyTable)                            \
  X(OidIndexColumn, ptrCurrentAlarmTableIndex)                         \
  X(AlarmLog, ptrAlarmLog)                                             \
  X(IntIndexColumn, ptrEntPhysicalTableIndex)                          \
  X(IntIndexColumn, ptrEntPhysicalContainsTableIndex)                  \
  X(EntityPhyDefinations, ptrEntityPhyObjects)                         \
  X(VtlEntityStatusTableDefinations, ptrVtlEntityStatusTableObjects)   \
  X(DiscreteProperties, ptrVtlEntityComStatusDP)                       \
  X(DiscreteProperties, ptrVtlEntityCompositeStatusDP)                 \
  X(VtlBatAgentDefinations, ptrVtlBatAgentObjects)                     \
  X(AnalogProperties, ptrVtlVRFreeDriveSpaceAP)                        \
  X(DiscreteProperties, ptrVtlVRThumbDriveStatusDP)                    \
  X(DiscreteProperties, ptrVtlBatControllerStatusDP)                   \
  X(IntIndexColumn, ptrVtlBatStringIndex)                              \
  X(VtlBatStringDefinations, ptrVtlBatStringObjects)                   \
  X(AnalogProperties, ptrVtlBatStringVoltageAP)                        \
  X(AnalogProperties, ptrVtlBatStringCurrentAP)                        \
  X(AnalogProperties, ptrVtlBatStringJarVoltageDeltaAP)                \
  X(AnalogProperties, ptrVtlBatStringDischargeCurrentAP)               \
  X(AnalogProperties, ptrVtlBatStringRippleCurrentAP)                  \
  X(DiscreteProperties, ptrVtlBatStringDischargeStatusDP)              \
  X(DiscreteProperties, ptrVtlBatStringSensorComStatusDP)              \
  X(DiscreteProperties, ptrVtlBatStringAggregateAdmitStatusDP)         \
  X(IntIndexColumn, ptrVtlBatBatteryIndex)                             \
  X(VtlBatJarDefinations, ptrVtlBatBatteryObjects)                     \
  X(AnalogProperties, ptrVtlBatBatteryTemperatureAP)                   \
  X(AnalogProperties, ptrVtlBatBatteryVoltageAP)                       \
  X(AnalogProperties, ptrVtlBatBatteryCellCondChangeAP)                \
  X(DiscreteProperties, ptrVtlBatBatteryElectrolyteLevelDP)            \
  X(VtlBatJarBirthCertificateDefinations, ptrVtlBatJarBirthCertificateObjects) \
  X(IntIndexColumn, ptrVtlBatVirtualStringIndex)                       \
  X(VtlBatVirtualStringDefinations, ptrVtlBatVirtualStringObjects)     \
  X(AnalogProperties, ptrVtlBatVirtualStringVoltageAP)                 \
  X(AnalogProperties, ptrVtlBatVirtualStringCurrentAP)                 \
  X(AnalogProperties, ptrVtlBatVirtualStringJarVoltageDeltaAP)         \
  X(AnalogProperties, ptrVtlBatVirtualStringDischargeCurrentAP)        \
  X(AnalogProperties, ptrVtlBatVirtualStringRippleCurrentAP)           \
  X(DiscreteProperties, ptrVtlBatVirtualStringDischargeStatusDP)       \
  X(DiscreteProperties, ptrVtlBatVirtualStringSensorComStatusDP)       \
  X(DiscreteProperties, ptrVtlBatVirtualStringAggregateAdmitStatusDP)  \
  X(DiscreteProperties, ptrVtlBatVirtualStringBatteryPackAlarmStatusDP) \
  X(IntIndexColumn, ptrVtlBatVirtualBatteryIndex)                      \
  X(IntIndexColumn, ptrVtlRaUnitIndex)                                 \
  X(VtlRaUnitTableDefinations, ptrVtlRaUnitTableObjects)               \
  X(AnalogProperties, ptrVtlRaUnitAcVoltageAP)                         \
  X(AnalogProperties, ptrVtlRaUnitTemperatureAP)                       \
  X(AnalogProperties, ptrVtlRaUnitHumidityAP)                          \
  X(IntIndexColumn, ptrVtlRaInputIndex)                                \
  X(VtlRaInputTableDefinations, ptrVtlRaInputTableObjects)             \
  X(AnalogProperties, ptrVtlRaInputAnalogValueAP)                      \
  X(DiscreteProperties, ptrVtlRaInputDigitalStateDP)                   \
  X(IntIndexColumn, ptrVtlRaOutputIndex)                               \
  X(VtlRaOutputTableDefinations, ptrVtlRaOutputTableObjects)           \
  X(IntIndexColumn, ptrVtlRaFcsIndex)                                  \
  X(VtlRaFcsTableDefinations, ptrVtlRaFcsTableObjects)                 \
  X(DiscreteProperties, ptrVtlRaFcsFloatSensorStatusDP)                \
  X(IntIndexColumn, ptrVtlRaUgmIndex)                                  \
  X(VtlRaUgmTableDefinations, ptrVtlRaUgmTableObjects)                 \
  X(DiscreteProperties, ptrVtlRaUgmTroubleAlarmDP)                     \
  X(AnalogProperties, ptrVtlRaUgmCommonModeVoltageAP)                  \
  X(AnalogProperties, ptrVtlRaUgmDifferentialVoltageAP)                \
  X(AnalogProperties, ptrVtlRaUgmReferenceErrorAP)                     \
  X(IntIndexColumn, ptrVtlRaDeviceIndex)                               \
  X(VtlRaDeviceTableDefinations, ptrVtlRaDeviceTableObjects)           \
  X(DiscreteProperties, ptrVtlRaMbiDeviceComStatusDP)                  \
  X(VtlQuorvelSystemDefinations, ptrVtlQuorvelSystemObjects)           \
  X(DiscreteProperties, ptrVtlQuorvelSystemStatusDP)                   \
  X(IntIndexColumn, ptrVtlQuorvelGroupIndex)                           \
  X(VtlQuorvelGroupDefinations, ptrVtlQuorvelGroupObjects)             \
  X(AnalogProperties, ptrVtlQuorvelGroupAmbientTemperatureAP)          \
  X(DiscreteProperties, ptrVtlQuorvelGroupAmbientSensorStatusDP)       \
  X(DiscreteProperties, ptrVtlQuorvelGroupCriticalEventStatusDP)       \
  X(DiscreteProperties, ptrVtlQuorvelGroupThermalRunawayStatusDP)      \
  X(DiscreteProperties, ptrVtlQuorvelGroupBatteryAgingStatusDP)        \
  X(IntIndexColumn, ptrVtlQuorvelTemperatureIndex)                     \
  X(VtlQuorvelTemperatureDefinations, ptrVtlQuorvelTemperatureObjects) \
  X(AnalogProperties, ptrVtlQuorvelTemperatureAP)                      \
  X(AnalogProperties, ptrVtlQuorvelTemperatureDeltaAP)                 \
  X(DiscreteProperties, ptrVtlQuorvelTemperatureSensorStatusDP)        \
  X(DNP3SystemDefination, ptrDNP3SystemObjects)                        \
  X(DNP3MasterRecord, ptrDNP3MasterRecords)                            \
  X(DNP3EventQueue, ptrDNP3EventQueue1)                                \
  X(DNP3EventQueue, ptrDNP3EventQueue2)                                \
  X(DNP3EventQueue, ptrDNP3EventQueue3)                                \
  X(DNP3Classes, ptrDNP3Classes)                                       \
  X(IndexSpec, ptrIndexSpecGroup1)                                     \
  X(IndexSpec, ptrIndexSpecGroup20)                                    \
  X(IndexSpec, ptrIndexSpecGroup30)                                    \
  X(IndexSpec, ptrIndexSpecGroup110)                                   \
  X(IntIndexColumn, ptrVtlBatBankIndex)                                \
  X(VtlBatBankDefinations, ptrVtlBatBankObjects)                       \
  X(AnalogProperties, ptrVtlBatBankRemainingRuntimeAP)                 \
  X(ModBusSystemDefinations, ptrModBusSystemObjects)

// ptrCommonVolatileMemory and its two siblings are declared in SharedMemory.h.
#define GN5_DECLARE_SEGMENT_POINTER(type, name) extern type* name;
// Turns each pair into a declaration: X(AlarmLog, ptrAlarmLog) becomes "extern AlarmLog*
// ptrAlarmLog;". The helper macro supplies the semicolon, so none follows here. The three
// common-memory pointers are thereby declared a second time, which C++ accepts as long as the
// types agree with SharedMemory.h. No storage is created: each pointer still needs exactly one
// definition in the program.
GN5_SEGMENT_POINTERS(GN5_DECLARE_SEGMENT_POINTER)
#undef GN5_DECLARE_SEGMENT_POINTER

// One row of the segment table, in creation order.
struct SharedSegment {
  // Identifies the segment across programs, so it must differ in every row: two rows with the same
  // key would attach the same memory and overwrite each other's data.
  key_t key;
  // Size of the whole segment, not of one record. It has to cover the full capacity, since an
  // attached segment does not grow.
  uint32_t bytes;
  uint16_t indexRows;      // capacity of an index table, 0 for a record segment
  // Describes an index table, so it matters where indexRows is not 0.
  IndexType indexType;
  // Eight bits wide, so at most 255.
  uint8_t indexCount;
  // A function rather than a stored address, because the pointers have different types and their
  // values change when a segment is attached or detached. Null until attached. The address holds
  // in this process alone; another program may have the same segment elsewhere, which is why
  // references between programs use refKey and offset.
  void* (*get)();          // this process's address of the segment
  // Stores the address in the typed pointer, so code walking the table needs no knowledge of the
  // record type. Test the result of AllocateAndAttachSharedMemory before passing it on: its
  // failure value is (void*)-1, which a later null check would take for an attached segment.
  void (*set)(void*);
};

// The whole table (97 rows).
const SharedSegment* SharedSegmentTable(size_t* count);
