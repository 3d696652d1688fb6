// The battery-agent branch E.1.1.1.4: site scalars, strings, jars, virtual
// strings, virtual jars and banks, as column tables.
#include "VendorColumns.h"

namespace {

using Site = VtlBatAgentDefinations;
using Cvm = CommonVolatileMemory;
using Cnvm = CommonNonvolatileMemory;
using Str = VtlBatStringDefinations;
using Jar = VtlBatJarDefinations;
using VStr = VtlBatVirtualStringDefinations;
using Bank = VtlBatBankDefinations;
using Fcs = VtlRaFcsTableDefinations;

// Each row pairs an arc of the branch with a place in one of three records, and the arcs must be
// the ones that carry SiteScalars in kVendorBatteryBranch; 3, 4, 6, 7 and 19 are missing here
// because tables hang there. Rows 13 to 16 serve the four 32-bit words of uiVtlBatOutputControl,
// at byte offsets 0, 4, 8 and 12. Row 17 is written in the nonvolatile record, yet a successful
// set raises the update counter of the site record, as for row 1 or 5.
constexpr ScalarColumn kSiteScalars[] = {
    {RW(1, GN5_FIELD(Site, usVtlBatMeasurementInterval), 0, 32000), ScalarBase::site},
    {RO(2, GN5_FIELD(Site, usVtlBatStrings)), ScalarBase::site},
    {TextRW(5, GN5_FIELD(Site, cVtlBatLocation)), ScalarBase::site},
    {RO(8, GN5_FIELD(Site, ucVtlBatEnableVirtualStrings)), ScalarBase::site},
    {RO(9, GN5_FIELD(Cvm, uiBatterySensorPolls)), ScalarBase::volatileMemory},
    {RO(10, GN5_FIELD(Cvm, uiBatterySensorErrors)), ScalarBase::volatileMemory},
    {RO(11, GN5_FIELD(Cvm, totalRemPolls)), ScalarBase::volatileMemory},
    {RO(12, GN5_FIELD(Cvm, totalRemErrors)), ScalarBase::volatileMemory},
    {RO(13, Field{offsetof(Site, uiVtlBatOutputControl) + 0, Width::i32, 4}), ScalarBase::site},
    {RO(14, Field{offsetof(Site, uiVtlBatOutputControl) + 4, Width::i32, 4}), ScalarBase::site},
    {RO(15, Field{offsetof(Site, uiVtlBatOutputControl) + 8, Width::i32, 4}), ScalarBase::site},
    {RO(16, Field{offsetof(Site, uiVtlBatOutputControl) + 12, Width::i32, 4}), ScalarBase::site},
    {RW(17, GN5_FIELD(Cnvm, minimumAlarmTime), 0, 99999), ScalarBase::nonvolatileMemory},
    {RO(18, GN5_FIELD(Site, usVtlBatControllerStatus)), ScalarBase::site},
};

// The numbers are the MIB's column arcs and start at 2, so a request for column 1 finds no row and
// is answered as absent. The offsets of columns 19 and 35 count from the start of an Fcs record,
// not a Str record: they are valid only together with Rule::inFcs, which moves the place to the
// sensor's record first. A set of column 35 still raises the string's own update counter. Columns
// 15 and 17 accept -1 or 0, and both values store 0.
constexpr Column kStringColumns[] = {
    RO(2, GN5_FIELD(Str, usVtlBatStringJars)),
    RO(3, GN5_FIELD(Str, usVtlBatStringStatus)),
    RW(4, GN5_FIELD(Str, vtlBatStringControl), 1, 2),
    TextRW(5, GN5_FIELD(Str, vtlBatStringName)),
    RO(6, GN5_FIELD(Str, usVtlBatStringVoltage)),
    RW(7, GN5_FIELD(Str, sVtlBatStringFloatCurrent), -1000, 100),
    RW(8, GN5_FIELD(Str, ulVtlBatStringConnectionAdmittance), 100, 100000),
    RW(9, GN5_FIELD(Str, ucVtlBatStringEqualizationControl), 1, 2),
    RO(10, GN5_FIELD(Str, usVtlBatStringJarVoltageDeltaHiRes)),
    RO(11, GN5_FIELD(Str, sVtlBatStringDischargeCurrent)),
    RO(12, GN5_FIELD(Str, usVtlBatStringDischargeStatus)),
    RO(13, GN5_FIELD(Str, usVtlBatStringRippleCurrent)),
    RO(14, GN5_FIELD(Str, usVtlBatStringSensorComStatus)),
    RW(15, GN5_FIELD(Str, usVtlBatStringDischargeEvents), -1, 0, Rule::clearsCounter),
    RO(16, GN5_FIELD(Str, uiVtlBatStringDischargeSeconds)),
    RW(17, GN5_FIELD(Str, uiVtlBatStringDischargeSecondsTotal), -1, 0, Rule::clearsCounter),
    RW(18, GN5_FIELD(Str, usVtlBatStringDischargeThreshold), 0, 7000),
    RO(19, GN5_FIELD(Fcs, usVtlRaFcsFloatSensorStatus), Rule::inFcs),
    TextRW(20, GN5_FIELD(Str, cVtlBatStringBatteryModel)),
    RO(21, GN5_FIELD(Str, uiVtlBatStringBatteryInstallDate), Rule::dateOfDay),
    RO(22, GN5_FIELD(Str, uiVtlBatStringBatteryManufactureDate), Rule::dateOfDay),
    RO(23, GN5_FIELD(Str, ubVtlBatStringBatteryWarrantyPeriod)),
    RO(24, GN5_FIELD(Str, ucVtlBatStringVirtualString)),
    RO(25, GN5_FIELD(Str, ucVtlBatStringJarsPerSubString)),
    RO(26, GN5_FIELD(Str, ucVtlBatStringSubStringsPerString)),
    RO(27, GN5_FIELD(Str, ucVtlBatStringPolarityControl)),
    RW(28, GN5_FIELD(Str, ucVtlBatStringDischargeCurrentRim), 0, 8),
    RW(29, GN5_FIELD(Str, ucVtlBatStringDischargeCurrentInput), 1, 6),
    TextRW(30, GN5_FIELD(Str, cVtlBatStringBatteryManuf)),
    RO(31, GN5_FIELD(Str, ucVtlBatStringBatteryBank)),
    RW(32, GN5_FIELD(Str, ucVtlBatStringAggregateBlockThreshold), 0, 40),
    RW(33, GN5_FIELD(Str, sVtlBatStringAggregateAdmittanceThreshold), -100, 0),
    RO(34, GN5_FIELD(Str, usVtlBatStringAggregateAdmitStatus)),
    RW(35, GN5_FIELD(Fcs, ucVtlRaFcsFloatCurrentPolarity), 1, 2, Rule::inFcs),
    RW(36, GN5_FIELD(Str, ucVtlBatStringDischargeCurrentPolarity), 1, 2),
    RW(37, GN5_FIELD(Str, usVtlBatStringMaxRechargeLogTime), 0, 5760),
};

// Both the jar table and the virtual jar table use this list, so a change here shows in both.
// Columns 17 and 18 name a field only to fill the row: their rules answer from the index row,
// which gives each table its own index values for the same jar record. A successful set of column
// 11 also writes the current time into the field that column 12 reads. Columns 1 and 2 have no row
// and are answered as absent.
constexpr Column kJarColumns[] = {
    RO(3, GN5_FIELD(Jar, usVtlBatJarSensorStatus)),
    RW(4, GN5_FIELD(Jar, usVtlBatJarSensorControl), 1, 4),
    RW(5, GN5_FIELD(Jar, usVtlBatJarSensorLedControl), 1, 6),
    TextRW(6, GN5_FIELD(Jar, cVtlBatJarName)),
    RO(7, GN5_FIELD(Jar, usVtlBatJarVoltage)),
    RO(8, GN5_FIELD(Jar, sVtlBatJarTemperature)),
    RO(9, GN5_FIELD(Jar, usVtlBatJarCellAdmittance)),
    RO(10, GN5_FIELD(Jar, cVtlBatJarAdmittanceTime), Rule::dateAndTime),
    RW(11, GN5_FIELD(Jar, usVtlBatJarCellInitialAdmittance), 0, 10000, Rule::stampAdmittance),
    RO(12, GN5_FIELD(Jar, cVtlBatJarInitialAdmittanceTime), Rule::dateAndTime),
    RO(13, GN5_FIELD(Jar, sVtlBatJarCellAdmittanceChange)),
    RO(14, GN5_FIELD(Jar, usVtlBatJarSensorVersion)),
    RO(15, GN5_FIELD(Jar, usVtlBatJarElectrolyteLevel)),
    RO(16, GN5_FIELD(Jar, usVtlBatJarVoltageHiRes)),
    RO(17, GN5_FIELD(Jar, usVtlBatJarSensorStatus), Rule::firstIndex),
    RO(18, GN5_FIELD(Jar, usVtlBatJarSensorStatus), Rule::secondIndex),
    RO(19, GN5_FIELD(Jar, usVtlBatBatterySensorHardwareVersion), Rule::versionText),
    RW(20, GN5_FIELD(Jar, uiVtlBatBatterySensorAddress), 0, 16777214),
    RO(21, GN5_FIELD(Jar, vtlBatBatteryMeasuredCellAdmittance)),
    RO(22, GN5_FIELD(Jar, vtlBatBatterySpuriousResistance)),
};

// Column 8 has no row here, so it is answered as absent like column 1. Up to 23 the numbers run
// parallel to kStringColumns, after that they part: the discharge current rim is 28 there and 24
// here, the float current polarity 35 there and 41 here. Column 38 is the sensor number that
// VirtualStringFcs reads, so setting it to 0 makes columns 19 and 41 disappear, and setting it to
// 3 makes them read another sensor's record.
constexpr Column kVirtualStringColumns[] = {
    RO(2, GN5_FIELD(VStr, usVtlBatVirtualStringJars)),
    RO(3, GN5_FIELD(VStr, usVtlBatVirtualStringStatus)),
    RW(4, GN5_FIELD(VStr, usVtlBatVirtualStringControl), 1, 2),
    TextRW(5, GN5_FIELD(VStr, ucVtlBatVirtualStringName)),
    RO(6, GN5_FIELD(VStr, usVtlBatVirtualStringVoltage)),
    RW(7, GN5_FIELD(VStr, sVtlBatVirtualStringCurrent), -1000, 100),
    RW(9, GN5_FIELD(VStr, ucVtlBatVirtualStringEqualizationControl), 1, 2),
    RO(10, GN5_FIELD(VStr, usVtlBatVirtualStringJarVoltageDeltaHiRes)),
    RO(11, GN5_FIELD(VStr, sVtlBatVirtualStringDischargeCurrent)),
    RO(12, GN5_FIELD(VStr, usVtlBatVirtualStringDischargeStatus)),
    RO(13, GN5_FIELD(VStr, usVtlBatVirtualStringRippleCurrent)),
    RO(14, GN5_FIELD(VStr, usVtlBatVirtualStringSensorComStatus)),
    RW(15, GN5_FIELD(VStr, usVtlBatVirtualStringDischargeEvents), -1, 0, Rule::clearsCounter),
    RO(16, GN5_FIELD(VStr, uiVtlBatVirtualStringDischargeSeconds)),
    RW(17, GN5_FIELD(VStr, uiVtlBatVirtualStringDischargeSecondsTotal), -1, 0, Rule::clearsCounter),
    RW(18, GN5_FIELD(VStr, usVtlBatVirtualStringDischargeThreshold), 0, 7000),
    RO(19, GN5_FIELD(Fcs, usVtlRaFcsFloatSensorStatus), Rule::inFcs),
    TextRW(20, GN5_FIELD(VStr, cVtlBatVirtualStringBatteryModel)),
    RO(21, GN5_FIELD(VStr, uiVtlBatVirtualStringBatteryInstallDate), Rule::dateOfDay),
    RO(22, GN5_FIELD(VStr, uiVtlBatVirtualStringBatteryManufactureDate), Rule::dateOfDay),
    RO(23, GN5_FIELD(VStr, ubVtlBatVirtualStringBatteryWarrantyPeriod)),
    RW(24, GN5_FIELD(VStr, ucVtlBatVirtualStringDischargeCurrentRim), 0, 8),
    RW(25, GN5_FIELD(VStr, ucVtlBatVirtualStringDischargeCurrentInput), 1, 6),
    RO(26, GN5_FIELD(VStr, cVtlBatVirtualStringBatteryManuf)),
    RO(27, GN5_FIELD(VStr, ucVtlBatVirtualStringBatteryBank)),
    RO(28, GN5_FIELD(VStr, cVtlBatVirtualStringSerialNumber)),
    RO(29, GN5_FIELD(VStr, cVtlBatVirtualStringSoftwareVersion)),
    RO(30, GN5_FIELD(VStr, cVtlBatVirtualStringHardwareVersion)),
    RO(31, GN5_FIELD(VStr, usVtlBatVirtualStringRemaingCapacity)),
    RO(32, GN5_FIELD(VStr, usVtlBatVirtualStringStateOfCharge)),
    RO(33, GN5_FIELD(VStr, ucVtlBatVirtualStringStateOfHealth)),
    RO(34, GN5_FIELD(VStr, usVtlBatVirtualStringBatteryPackAlarms)),
    RW(35, GN5_FIELD(VStr, ucVtlBatVirtualStringAggregateBlockThreshold), 0, 40),
    RW(36, GN5_FIELD(VStr, sVtlBatVirtualStringAggregateAdmittanceThreshold), -100, 0),
    RO(37, GN5_FIELD(VStr, usVtlBatVirtualStringAggregateAdmitStatus)),
    RW(38, GN5_FIELD(VStr, ucVtlBatVirtualStringCurrentSensor), 0, 6),
    RW(39, GN5_FIELD(VStr, ucVtlBatVirtualStringUGM), 0, 6),
    RO(40, GN5_FIELD(VStr, usVtlBatVirtualStringBatteryPackAlarmStatus)),
    RW(41, GN5_FIELD(Fcs, ucVtlRaFcsFloatCurrentPolarity), 1, 2, Rule::inFcs),
    RW(42, GN5_FIELD(VStr, ucVtlBatVirtualStringDischargeCurrentPolarity), 1, 2),
    RW(43, GN5_FIELD(VStr, usVtlBatVirtualStringMaxRechargeLogTime), 0, 5760),
};

// Column 3 is the only writable one; a successful set of it raises the bank's update counter.
constexpr Column kBankColumns[] = {
    RO(2, GN5_FIELD(Bank, usVtlBatBankStrings)),
    RW(3, GN5_FIELD(Bank, usVtlBatBankEstimatedLoad), 0, 10000),
    RO(4, GN5_FIELD(Bank, usVtlBatBankVoltage)),
    RO(5, GN5_FIELD(Bank, sVtlBatBankMeasuredDischargeCurrent)),
    RO(6, GN5_FIELD(Bank, usVtlBatBankDischargeStatus)),
    RO(7, GN5_FIELD(Bank, usVtlBatBankTotalAmpHours)),
    RO(8, GN5_FIELD(Bank, usVtlBatBankTotalAdjustedAmpHours)),
    // The low 16 bits of the 32-bit run time (the record is little-endian).
    RO(9, Field{offsetof(Bank, uiVtlBatBankEstimatedRunTime), Width::s16, 2}),
    RO(10, GN5_FIELD(Bank, usVtlBatBankAdjustedEstimatedRuntime)),
    RO(11, GN5_FIELD(Bank, usVtlBatBankRemainingRuntime)),
    RO(12, GN5_FIELD(Bank, usVtlBatBankDischargeTime)),
};

// A string's float current sensor is the FCS entity 130 plus its number; a
// virtual string names the physical string whose sensor serves it.
uint16_t StringFcs(const uint8_t* /*record*/, const IndexRow* row) { return static_cast<uint16_t>(row->sRowIndex[0]); }
// The sensor comes from the record, not from the row index as for a physical string, because a
// virtual string's own number says nothing about which sensor serves it. With 3 stored,
// Rule::inFcs looks up entity 133; with 0 it answers that the value is absent.
uint16_t VirtualStringFcs(const uint8_t* record, const IndexRow* /*row*/) {
  return reinterpret_cast<const VStr*>(record)->ucVtlBatVirtualStringCurrentSensor;
}

// The index and the records are given as addresses of the global pointers, not as their present
// values: ServeVendorTable reads the pointers at each request and answers as absent while one of
// them is null. The null before StringFcs is the row test, so every row the index finds is served.
// StringFcs is needed for columns 19 and 35, which would be absent without it.
const VendorTable kStringTable = {&ptrVtlBatStringIndex, Records(&ptrVtlBatStringObjects), sizeof(Str), kStringColumns,
                                  offsetof(Str, usVtlBatStringUpdateRequired), nullptr, StringFcs};
// No column of a jar uses Rule::inFcs, so no sensor function is named.
const VendorTable kJarTable = {&ptrVtlBatBatteryIndex, Records(&ptrVtlBatBatteryObjects), sizeof(Jar), kJarColumns,
                               offsetof(Jar, usVtlBatJarUpdateRequired)};
// Only the index differs from kJarTable. ServeColumn uses the row found in the index directly as
// the record number, so row n of this index must belong to the jar in record n. A set through
// either table changes the same record and raises the same counter.
const VendorTable kVirtualJarTable = {&ptrVtlBatVirtualBatteryIndex, Records(&ptrVtlBatBatteryObjects), sizeof(Jar),
                                      kJarColumns, offsetof(Jar, usVtlBatJarUpdateRequired)};
// The members are filled by position, so the row test has to be written as null for
// VirtualStringFcs to land in the sensor member.
const VendorTable kVirtualStringTable = {&ptrVtlBatVirtualStringIndex,
                                         Records(&ptrVtlBatVirtualStringObjects),
                                         sizeof(VStr),
                                         kVirtualStringColumns,
                                         offsetof(VStr, usVtlBatVirtualStringUpdateRequired),
                                         nullptr,
                                         VirtualStringFcs};
// A bank has neither a row test nor columns in a sensor record, so the list ends with the update
// counter.
const VendorTable kBankTable = {&ptrVtlBatBankIndex, Records(&ptrVtlBatBankObjects), sizeof(Bank), kBankColumns,
                                offsetof(Bank, usVtlBatBankUpdateRequired)};

// A tree entry names a function that gets just the context and the position, so each table needs
// its own small function to bind its description. The position is that of the first arc after the
// column or scalar number; ColumnArc reads the arc before it.
int SiteScalars(snmp_context* ctx, uint16_t position) { return ServeVendorScalars(ctx, position, kSiteScalars); }
int StringTable(snmp_context* ctx, uint16_t position) { return ServeVendorTable(ctx, position, kStringTable); }
int JarTable(snmp_context* ctx, uint16_t position) { return ServeVendorTable(ctx, position, kJarTable); }
int VirtualStringTable(snmp_context* ctx, uint16_t position) { return ServeVendorTable(ctx, position, kVirtualStringTable); }
int VirtualJarTable(snmp_context* ctx, uint16_t position) { return ServeVendorTable(ctx, position, kVirtualJarTable); }
int BankTable(snmp_context* ctx, uint16_t position) { return ServeVendorTable(ctx, position, kBankTable); }

// A uniform header is followed by a single entry that serves all columns, while a plain header has
// one entry per arc. The number is the highest column in kStringColumns and must grow with it.
constexpr STBL kStringEntry[] = {Header(kUniform, 37), Handler(StringTable)};
// The level between table and columns has the single arc 1, so string voltage, column 6, lies at
// E.1.1.1.4.3.1.6 followed by the row's index.
constexpr STBL kStringTableTree[] = {Header(0, 1), Subtree(kStringEntry)};
constexpr STBL kJarEntry[] = {Header(kUniform, 22), Handler(JarTable)};
constexpr STBL kJarTableTree[] = {Header(0, 1), Subtree(kJarEntry)};
// 43 is the highest column number, not the count of rows: kVirtualStringColumns has 41, as 1 and 8
// are missing.
constexpr STBL kVirtualStringEntry[] = {Header(kUniform, 43), Handler(VirtualStringTable)};
constexpr STBL kVirtualStringTableTree[] = {Header(0, 1), Subtree(kVirtualStringEntry)};
// The same 22 as in kJarEntry, because both serve kJarColumns; the two must change together.
constexpr STBL kVirtualJarEntry[] = {Header(kUniform, 22), Handler(VirtualJarTable)};
constexpr STBL kVirtualJarTableTree[] = {Header(0, 1), Subtree(kVirtualJarEntry)};
constexpr STBL kBankEntry[] = {Header(kUniform, 12), Handler(BankTable)};
constexpr STBL kBankTableTree[] = {Header(0, 1), Subtree(kBankEntry)};

}  // namespace

// E.1.1.1.4: scalars and the five tables.
extern const STBL kVendorBatteryBranch[];
// An entry's place in the array is its arc, so removing or inserting one renumbers all that
// follow, and the 19 in the header must equal the number of entries. The extern declaration above
// gives the const array external linkage, which it would not have by itself. constinit makes the
// compiler reject an initializer that would have to run at program start.
constinit const STBL kVendorBatteryBranch[] = {
    Header(0, 19),
    Handler(SiteScalars),              // 1
    Handler(SiteScalars),              // 2
    Subtree(kStringTableTree),         // 3
    Subtree(kJarTableTree),            // 4
    Handler(SiteScalars),              // 5
    Subtree(kVirtualStringTableTree),  // 6
    Subtree(kVirtualJarTableTree),     // 7
    Handler(SiteScalars),              // 8
    Handler(SiteScalars),              // 9
    Handler(SiteScalars),              // 10
    Handler(SiteScalars),              // 11
    Handler(SiteScalars),              // 12
    Handler(SiteScalars),              // 13
    Handler(SiteScalars),              // 14
    Handler(SiteScalars),              // 15
    Handler(SiteScalars),              // 16
    Handler(SiteScalars),              // 17
    Handler(SiteScalars),              // 18
    Subtree(kBankTableTree),           // 19
};
