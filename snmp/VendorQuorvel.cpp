// The temperature-group branch E.1.3 (system scalars, groups, temperature
// measurements) and the controller objects E.1.1.1.8.1, as column tables;
// and the vendor agent level E.1.1.1 that holds the battery, remote-module
// and controller branches.
#include "EntityTable.h"
#include "VendorColumns.h"

// Only the addresses of these tables are needed, for the Subtree entries of kVendorAgentBranch.
// The address of an extern array is a constant expression, so constinit still holds there.
extern const STBL kVendorBatteryBranch[];
extern const STBL kVendorRemoteBranch[];

namespace {

using Sys = VtlQuorvelSystemDefinations;
using Group = VtlQuorvelGroupDefinations;
using Temp = VtlQuorvelTemperatureDefinations;
using Site = VtlBatAgentDefinations;
using Cvm = CommonVolatileMemory;

// The first number is the scalar's sub-id; kQuorvelObjects needs one handler at the same arc for
// each.
constexpr ScalarColumn kSystemScalars[] = {
    {RO(1, GN5_FIELD(Sys, usVtlQuorvelSystemStatus)), ScalarBase::quorvel},
    {RW(2, GN5_FIELD(Sys, usVtlQuorvelSystemControl), 1, 2), ScalarBase::quorvel},
};

// RO fills in the range 0 to 0, and equal limits mark a column read-only. GN5_FIELD takes the
// width from the member's type, so a 16-bit column with a negative minimum, such as -400, needs a
// signed member to come out as s16. Keep the rows in ascending column order.
constexpr Column kGroupColumns[] = {
    RW(2, GN5_FIELD(Group, ucVtlQuorvelGroupAmbientRimNumber), 0, 6),
    RW(3, GN5_FIELD(Group, ucVtlQuorvelGroupAmbientRimInput), 1, 6),
    RO(4, GN5_FIELD(Group, sVtlQuorvelGroupAmbientTemperature)),
    RO(5, GN5_FIELD(Group, usVtlQuorvelGroupAmbientSensorStatus)),
    RO(6, GN5_FIELD(Group, usVtlQuorvelGroupTimeSinceDischarge)),
    RW(7, GN5_FIELD(Group, sVtlQuorvelGroupCriticalEventTemperature), -400, 1000),
    RW(8, GN5_FIELD(Group, sVtlQuorvelGroupCriticalEventCurrent), 0, 10000),
    RO(9, GN5_FIELD(Group, usVtlQuorvelGroupCriticalEventStatus)),
    RW(10, GN5_FIELD(Group, uiVtlQuorvelGroupThermalRunawayTime), 0, 1000),
    RW(11, GN5_FIELD(Group, sVtlQuorvelGroupThermalRunawayTemperature), -400, 1000),
    RW(12, GN5_FIELD(Group, sVtlQuorvelGroupThermalRunawayCurrent), 0, 10000),
    RO(13, GN5_FIELD(Group, usVtlQuorvelGroupThermalRunawayStatus)),
    RW(14, GN5_FIELD(Group, uiVtlQuorvelGroupBatteryAgingTime), 0, 1000),
    RW(15, GN5_FIELD(Group, sVtlQuorvelGroupBatteryAgingTemperature), -400, 1000),
    RW(16, GN5_FIELD(Group, sVtlQuorvelGroupBatteryAgingCurrent), 0, 10000),
    RO(17, GN5_FIELD(Group, usVtlQuorvelGroupBatteryAgingStatus)),
    RW(18, GN5_FIELD(Group, sVtlQuorvelGroupFloatBaselineCurrent), -9999, 9999),
    RO(19, GN5_FIELD(Group, cVtlQuorvelGroupFloatBaselineTime)),
    RO(20, GN5_FIELD(Group, cVtlQuorvelGroupLastDischargeTime)),
    RO(21, GN5_FIELD(Group, ucVtlQuorvelGroupBreakerRomNumber)),
    RO(22, GN5_FIELD(Group, ucVtlQuorvelGroupBreakerRomOutput)),
};

// TextRW gives the range 0 to 32, so its limits differ and the name stays writable.
constexpr Column kTemperatureColumns[] = {
    TextRW(3, GN5_FIELD(Temp, cVtlQuorvelTemperatureName)),
    RW(4, GN5_FIELD(Temp, ucVtlQuorvelTemperatureRimNumber), 0, 6),
    RW(5, GN5_FIELD(Temp, ucVtlQuorvelTemperatureRimInput), 1, 6),
    RO(6, GN5_FIELD(Temp, sVtlQuorvelTemperature)),
    RO(7, GN5_FIELD(Temp, usVtlQuorvelTemperatureSensorStatus)),
    RO(8, GN5_FIELD(Temp, sVtlQuorvelTemperatureDelta)),
};

// Each offset counts from the start of the record its ScalarBase names. A Cvm field paired with
// ScalarBase::site would read unrelated bytes, so change the two together.
constexpr ScalarColumn kControllerScalars[] = {
    {RO(1, GN5_FIELD(Site, sVtlBatTemperature)), ScalarBase::site},
    {RO(2, GN5_FIELD(Site, usVtlVRFreeDriveSpace)), ScalarBase::site},
    {RO(3, GN5_FIELD(Site, usVtlVRFreeThumbDriveSpace)), ScalarBase::site},
    {RO(4, GN5_FIELD(Cvm, linuxVersion)), ScalarBase::volatileMemory},
    {RO(5, GN5_FIELD(Cvm, eFlashDriveStatus)), ScalarBase::volatileMemory},
    {RO(6, GN5_FIELD(Cvm, cDischarge), Rule::dischargeFlag), ScalarBase::volatileMemory},
    {RO(7, GN5_FIELD(Site, usVtlVRThumbDriveStatus)), ScalarBase::site},
};

constexpr uint8_t kGroupDisabled = 2;

// Only the value 2 hides a group; 0, 1 or any other value leaves it visible. The record comes as
// raw bytes to fit VendorTable::present, and must point to a Group.
bool GroupEnabled(const uint8_t* record) {
  return reinterpret_cast<const Group*>(record)->ucVtlQuorvelGroupEnable != kGroupDisabled;
}

// A measurement exists only while its group exists and is enabled.
bool MeasurementPresent(const uint8_t* record) {
  // Without the group tables no group can be confirmed, so the measurement counts as absent and
  // the null pointers are not followed.
  if (ptrVtlQuorvelGroupIndex == nullptr || ptrVtlQuorvelGroupObjects == nullptr) return false;
  // The group number is the first part of the key and the other parts are zero: group 3 is looked
  // up as {3, 0, 0}.
  const uint16_t key[3] = {reinterpret_cast<const Temp*>(record)->ucVtlQuorvelTemperatureGroupNumber, 0, 0};
  const uint16_t row = EntityFind(ptrVtlQuorvelGroupIndex, key);
  // A row number of the index is also the subscript of its record. The kNoRow test has to come
  // first, or a failed search would be used as a subscript.
  return row != kNoRow && GroupEnabled(reinterpret_cast<const uint8_t*>(&ptrVtlQuorvelGroupObjects[row]));
}

// Holds the addresses of the store's pointers, not their values, so it can be built before they
// are set. It is const and not constexpr because Records needs a reinterpret_cast. GroupEnabled
// filters whole rows.
const VendorTable kGroupTable = {&ptrVtlQuorvelGroupIndex, Records(&ptrVtlQuorvelGroupObjects), sizeof(Group),
                                 kGroupColumns, offsetof(Group, usVtlQuorvelGroupUpdateRequired), GroupEnabled};
// The filter looks at the group, not at the measurement's own record, so disabling a group hides
// its measurements while their records stay as they are.
const VendorTable kTemperatureTable = {&ptrVtlQuorvelTemperatureIndex,
                                       Records(&ptrVtlQuorvelTemperatureObjects),
                                       sizeof(Temp),
                                       kTemperatureColumns,
                                       offsetof(Temp, usVtlQuorvelTemperatureUpdateRequired),
                                       MeasurementPresent};

// A handler receives only the request and a position, so each table or scalar group needs its own
// function to bind its data.
int SystemScalars(snmp_context* ctx, uint16_t position) { return ServeVendorScalars(ctx, position, kSystemScalars); }
int GroupTable(snmp_context* ctx, uint16_t position) { return ServeVendorTable(ctx, position, kGroupTable); }
int TemperatureTable(snmp_context* ctx, uint16_t position) { return ServeVendorTable(ctx, position, kTemperatureTable); }
int ControllerScalars(snmp_context* ctx, uint16_t position) {
  return ServeVendorScalars(ctx, position, kControllerScalars);
}

// A header that counts no entries makes a level with nothing below it.
constexpr STBL kEmpty[] = {Header(0, 0)};
// One handler stands for all 22 columns and ServeVendorTable picks the column. The count has to
// reach the highest number in kGroupColumns; column 1 is within it but has no row there.
constexpr STBL kGroupEntry[] = {Header(kUniform, 22), Handler(GroupTable)};
constexpr STBL kGroupTableTree[] = {Header(0, 1), Subtree(kGroupEntry)};
// 8 is the highest number in kTemperatureColumns and must grow with it.
constexpr STBL kTemperatureEntry[] = {Header(kUniform, 8), Handler(TemperatureTable)};
constexpr STBL kTemperatureTableTree[] = {Header(0, 1), Subtree(kTemperatureEntry)};
// An entry's place is its arc: 1 and 2 are the system scalars, 3 the group table, 4 the
// temperature table. The level is not uniform, so SystemScalars is listed twice.
constexpr STBL kQuorvelObjects[] = {Header(0, 4), Handler(SystemScalars), Handler(SystemScalars),
                                    Subtree(kGroupTableTree), Subtree(kTemperatureTableTree)};
constexpr STBL kQuorvel2[] = {Header(0, 1), Subtree(kQuorvelObjects)};

// One entry for each sub-id from 1 to 7 in kControllerScalars. A new scalar needs a row there, an
// entry here and a higher count.
constexpr STBL kControllerObjects[] = {
    Header(0, 7),
    Handler(ControllerScalars), Handler(ControllerScalars), Handler(ControllerScalars), Handler(ControllerScalars),
    Handler(ControllerScalars), Handler(ControllerScalars), Handler(ControllerScalars),
};
constexpr STBL kControllerBranch[] = {Header(0, 1), Subtree(kControllerObjects)};

}  // namespace

// E.1.1.1: 4 battery, 5 remote modules, 8 controller; 1 to 3, 6 and 7 absent.
constinit const STBL kVendorAgentBranch[] = {
    Header(0, 8), Gap(1), Gap(1), Gap(1), Subtree(kVendorBatteryBranch), Subtree(kVendorRemoteBranch), Gap(1), Gap(1),
    Subtree(kControllerBranch),
};

// E.1.3: .1 an empty level, .2.1 the temperature-group objects.
constinit const STBL kVendorQuorvelBranch[] = {Header(0, 2), Subtree(kEmpty), Subtree(kQuorvel2)};
