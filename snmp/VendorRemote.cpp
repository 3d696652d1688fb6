// The remote-agent branch E.1.1.1.5.1: units, inputs, outputs, ground
// monitors, float current sensors and battery-pack devices, as column tables.
#include "VendorColumns.h"

namespace {

using Unit = VtlRaUnitTableDefinations;
using Input = VtlRaInputTableDefinations;
using Output = VtlRaOutputTableDefinations;
using Ugm = VtlRaUgmTableDefinations;
using Fcs = VtlRaFcsTableDefinations;
using Device = VtlRaDeviceTableDefinations;

// usVtlRaUnitControl is the one writable column, so a successful SET on this table can only have
// come through column 2.
constexpr Column kUnitColumns[] = {
    RO(1, GN5_FIELD(Unit, usVtlRaUnitStatus)),
    RW(2, GN5_FIELD(Unit, usVtlRaUnitControl), 0, 8),
    RO(3, GN5_FIELD(Unit, sVtlRaUnitTemperature)),
    RO(4, GN5_FIELD(Unit, usVtlRaUnitHumidity)),
    RO(5, GN5_FIELD(Unit, usVtlRaUnitAcVoltage)),
    RO(6, GN5_FIELD(Unit, usVtlRaUnitBusVoltage)),
    RO(7, GN5_FIELD(Unit, uiVtlRaUnitPolls)),
    RO(8, GN5_FIELD(Unit, uiVtlRaUnitErrors)),
};

// Both denominators start at 1, which keeps zero out of the accepted range, while the numerators
// may be negative or zero. A slope of 1.5 can be given as 3 in column 10 and 2 in column 11. Slope
// and offset parts are separate columns, each with its own range.
constexpr Column kInputColumns[] = {
    RW(2, GN5_FIELD(Input, usVtlRaInputMode), 0, 3),
    RW(3, GN5_FIELD(Input, sVtlRaInputDigitalThreshold), 0, 1000),
    RO(4, GN5_FIELD(Input, usVtlRaInputDigitalState)),
    TextRW(5, GN5_FIELD(Input, cVtlRaInputText)),
    TextRW(6, GN5_FIELD(Input, cVtlRaInputLowText)),
    TextRW(7, GN5_FIELD(Input, cVtlRaInputHighText)),
    RO(8, GN5_FIELD(Input, vtlRaInputAnalogRawValue)),
    RO(9, GN5_FIELD(Input, vtlRaInputAnalogValue)),
    RW(10, GN5_FIELD(Input, sVtlRaInputAnalogSlopeNumerator), -32000, 32000),
    RW(11, GN5_FIELD(Input, sVtlRaInputAnalogSlopeDenominator), 1, 32000),
    RW(12, GN5_FIELD(Input, sVtlRaInputAnalogOffsetNumerator), -32000, 32000),
    RW(13, GN5_FIELD(Input, sVtlRaInputAnalogOffsetDenominator), 1, 32000),
    TextRW(14, GN5_FIELD(Input, cVtlRaInputAnalogUnits)),
    RW(15, GN5_FIELD(Input, sVtlRaInputAnalogDecimalPlaces), 0, 2),
};

// Column 3 uses RO with refuseSet, so a SET gets that rule's error. Column 7 exists only for
// outputs under manual control, so a GETNEXT walk passes over the other rows there, and its set of
// rows can change between two walks.
constexpr Column kOutputColumns[] = {
    RO(2, GN5_FIELD(Output, usVtlRaOutputType)),
    RO(3, GN5_FIELD(Output, uiVtlRaOutputMode), Rule::refuseSet),
    TextRW(4, GN5_FIELD(Output, cVtlRaOutputText)),
    TextRW(5, GN5_FIELD(Output, cVtlRaOutputState1Text)),
    TextRW(6, GN5_FIELD(Output, cVtlRaOutputState2Text)),
    RW(7, GN5_FIELD(Output, usVtlRaOutputRequestedState), 1, 2, Rule::manualOnly),
    RO(8, GN5_FIELD(Output, usVtlRaOutputPresentState)),
    RO(9, GN5_FIELD(Output, cVtlRaOutputPresentStateText)),
};

// Every column is read-only, so no SET can raise this table's update counter.
constexpr Column kUgmColumns[] = {
    RO(1, GN5_FIELD(Ugm, sVtlRaUgmDifferentialVoltage)),
    RO(2, GN5_FIELD(Ugm, sVtlRaUgmCommonModeVoltage)),
    RO(3, GN5_FIELD(Ugm, sVtlRaUgmReferenceError)),
    RO(4, GN5_FIELD(Ugm, usVtlRaUgmTroubleAlarm)),
    RO(5, GN5_FIELD(Ugm, sVtlRaUgmNegativeBatteryVoltage)),
    RO(6, GN5_FIELD(Ugm, sVtlRaUgmPositiveBatteryVoltage)),
    RO(7, GN5_FIELD(Ugm, usVtlRaUgmTroubleHints)),
};

// The status lies in the sensor's own record, so this column needs no Rule::inFcs.
constexpr Column kFcsColumns[] = {
    RO(1, GN5_FIELD(Fcs, usVtlRaFcsFloatSensorStatus)),
};

// Column 3, the name, is the only one that can be set. The list starts at 2, so column 1 is not
// answered from it.
constexpr Column kDeviceColumns[] = {
    RO(2, GN5_FIELD(Device, ucVtlRaMbiDeviceType)),
    TextRW(3, GN5_FIELD(Device, cVtlRaDeviceName)),
    RO(4, GN5_FIELD(Device, ucVtlRaMbiDeviceState)),
    RO(5, GN5_FIELD(Device, uiVtlRaMbiDevicePolls)),
    RO(6, GN5_FIELD(Device, uiVtlRaMbiDeviceErrors)),
    RO(7, GN5_FIELD(Device, usVtlRaMbiDeviceComStatus)),
};

// With no present function given, every active row is served. The index and the records must
// belong to the same table, since row n of one describes record n of the other.
const VendorTable kUnitTable = {&ptrVtlRaUnitIndex, Records(&ptrVtlRaUnitTableObjects), sizeof(Unit), kUnitColumns,
                                offsetof(Unit, usVtlRaUnitUpdateRequired)};
// The counter's offset is taken inside Input, so a successful SET marks the very input that was
// changed.
const VendorTable kInputTable = {&ptrVtlRaInputIndex, Records(&ptrVtlRaInputTableObjects), sizeof(Input), kInputColumns,
                                 offsetof(Input, usVtlRaInputUpdateRequired)};
// No row filter is needed for the manual-only column: its rule hides that one value, while a
// present function would hide the whole output.
const VendorTable kOutputTable = {&ptrVtlRaOutputIndex, Records(&ptrVtlRaOutputTableObjects), sizeof(Output),
                                  kOutputColumns, offsetof(Output, usVtlRaOutputUpdateRequired)};
// The descriptor has no default for the update counter's offset, so it is given even though this
// table has no writable column.
const VendorTable kUgmTable = {&ptrVtlRaUgmIndex, Records(&ptrVtlRaUgmTableObjects), sizeof(Ugm), kUgmColumns,
                               offsetof(Ugm, usVtlRaUgmUpdateRequired)};
// fcsOf stays null, as no column of this table carries Rule::inFcs.
const VendorTable kFcsTable = {&ptrVtlRaFcsIndex, Records(&ptrVtlRaFcsTableObjects), sizeof(Fcs), kFcsColumns,
                               offsetof(Fcs, usVtlRaFcsUpdateRequired)};
const VendorTable kDeviceTable = {&ptrVtlRaDeviceIndex, Records(&ptrVtlRaDeviceTableObjects), sizeof(Device),
                                  kDeviceColumns, offsetof(Device, usVtlRaDeviceUpdateRequired)};

// These six functions differ only in the descriptor they bind. The position goes through
// unchanged, because ServeVendorTable reads the column from the arc before it.
int UnitTable(snmp_context* ctx, uint16_t position) { return ServeVendorTable(ctx, position, kUnitTable); }
int InputTable(snmp_context* ctx, uint16_t position) { return ServeVendorTable(ctx, position, kInputTable); }
int OutputTable(snmp_context* ctx, uint16_t position) { return ServeVendorTable(ctx, position, kOutputTable); }
int UgmTable(snmp_context* ctx, uint16_t position) { return ServeVendorTable(ctx, position, kUgmTable); }
int FcsTable(snmp_context* ctx, uint16_t position) { return ServeVendorTable(ctx, position, kFcsTable); }
int DeviceTable(snmp_context* ctx, uint16_t position) { return ServeVendorTable(ctx, position, kDeviceTable); }

// Each group .N holds its table at .N.1 with the entry .N.1.1.
constexpr STBL kUnitEntry[] = {Header(kUniform, 8), Handler(UnitTable)};
// The count must reach the highest number in kInputColumns, here 15; a column added above it needs
// a higher count as well as its row.
constexpr STBL kInputEntry[] = {Header(kUniform, 15), Handler(InputTable)};
// Covers columns up to 9, though kOutputColumns starts at 2; a request for column 1 finds no row
// in that list.
constexpr STBL kOutputEntry[] = {Header(kUniform, 9), Handler(OutputTable)};
constexpr STBL kUgmEntry[] = {Header(kUniform, 7), Handler(UgmTable)};
constexpr STBL kFcsEntry[] = {Header(kUniform, 1), Handler(FcsTable)};
// 7 is the highest column number, not the number of rows: kDeviceColumns has six.
constexpr STBL kDeviceEntry[] = {Header(kUniform, 7), Handler(DeviceTable)};
// A level with the single arc 1, from a table to its entry. Below a group N the unit temperature
// is reached as N.1.1.3: table, entry, column 3.
constexpr STBL kUnitTableTree[] = {Header(0, 1), Subtree(kUnitEntry)};
constexpr STBL kInputTableTree[] = {Header(0, 1), Subtree(kInputEntry)};
constexpr STBL kOutputTableTree[] = {Header(0, 1), Subtree(kOutputEntry)};
constexpr STBL kUgmTableTree[] = {Header(0, 1), Subtree(kUgmEntry)};
constexpr STBL kFcsTableTree[] = {Header(0, 1), Subtree(kFcsEntry)};
constexpr STBL kDeviceTableTree[] = {Header(0, 1), Subtree(kDeviceEntry)};
// The same single arc again, from a group to its table.
constexpr STBL kUnitGroup[] = {Header(0, 1), Subtree(kUnitTableTree)};
constexpr STBL kInputGroup[] = {Header(0, 1), Subtree(kInputTableTree)};
constexpr STBL kOutputGroup[] = {Header(0, 1), Subtree(kOutputTableTree)};
constexpr STBL kUgmGroup[] = {Header(0, 1), Subtree(kUgmTableTree)};
constexpr STBL kFcsGroup[] = {Header(0, 1), Subtree(kFcsTableTree)};
constexpr STBL kDeviceGroup[] = {Header(0, 1), Subtree(kDeviceTableTree)};
// The count in the header must match the six groups listed after it.
constexpr STBL kRemoteGroups[] = {Header(kSparse, 6),     Subtree(kUnitGroup), Subtree(kInputGroup),
                                  Subtree(kOutputGroup),  Subtree(kUgmGroup),  Subtree(kFcsGroup),
                                  Subtree(kDeviceGroup)};

}  // namespace

// E.1.1.1.5
extern const STBL kVendorRemoteBranch[];
// A const at namespace scope is local to its file unless declared extern first; without the line
// above, kVendorAgentBranch could not link to this table. constinit fixes the contents before any
// code runs, so the order in which files are initialised does not matter.
constinit const STBL kVendorRemoteBranch[] = {Header(0, 1), Subtree(kRemoteGroups)};
