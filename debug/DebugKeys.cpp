// The keys of the debug console and the store views they print. Rows are
// 0-based; a view of a row that does not exist prints 32766 or a "not
// found" line and skips the record.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "AlarmProperties.h"
#include "BatteryObjects.h"
#include "CommonMemory.h"
#include "Console.h"
#include "DebugConsole.h"
#include "EntityTable.h"
#include "IndexTable.h"
#include "Logging.h"
#include "RemoteObjects.h"
#include "SharedSegments.h"
#include "StringFileCheck.h"
#include "TimeFunctions.h"
#include "Utilities.h"

namespace {

// The record totals shown are those of the battery-sensor bus: six ports
// of 40 jars, and the sixteen banks.
constexpr int kBusStrings = 6;
// Six ports of 40 jars make 240 records, and at 240 bytes each that is the 57600 asserted below.
constexpr int kBusJars = kBusStrings * kMaxJarsPerString;
// These pin the sizes the console prints and the dumps run over: 6 strings of 364 bytes make 2184,
// 16 banks of 200 make 3200. Changing a record's layout stops the build here until the figures are
// looked at again.
static_assert(sizeof(VtlBatJarDefinations) * kBusJars == 57600);
static_assert(sizeof(VtlBatStringDefinations) * kBusStrings == 2184);
static_assert(sizeof(VtlBatBankDefinations) * kMaxBanks == 3200);
static_assert(sizeof(ValidDiscreteValues) == 32);
static_assert(sizeof(IndexColumn) == 132);
// Keys '8' and '9' print this offset, for finding the field in the record dump above it.
static_assert(offsetof(VtlEntityStatusTableDefinations, vtlEntityCompositeStatus) == 50);
static_assert(sizeof(VtlEntityStatusTableDefinations) == 100);

// Entity identifiers, not rows: each is looked up in an index before a record is touched.
constexpr uint16_t kRim1 = 111, kRim2 = 112, kRim5 = 115, kFcs3 = 133;
// Substrings 1 and 2 of physical string 7, by the rule parent * 100 + substring.
constexpr uint16_t kSplitStringA = 701, kSplitStringB = 702;
constexpr uint16_t kElectrolyteString = 3, kElectrolyteJar = 1;
constexpr uint16_t kQuorvelGroup1 = 1;

// Unused key parts are 0, so a one-part key such as 111 is searched as {111, 0, 0}. The answer may
// lie outside the table; pass it to Exists before using it as a subscript.
uint16_t Find(IndexColumn* table, uint16_t first, uint16_t second = 0) {
  const uint16_t key[3] = {first, second, 0};
  return EntityFind(table, key);
}

// The capacity must be that of the table about to be read. The not-found value 32766 fails here
// because it is past the end, with no separate test for it.
bool Exists(uint16_t row, uint16_t capacity) { return row < capacity; }

void Dump(const void* record, size_t size) { ShowBuffer(static_cast<const char*>(record), static_cast<int>(size), 0); }

// Key 'B' prints the index through IndexColumnDisplay, 'b' only through IndexColumnHeaderDisplay;
// the addresses follow either way. The total size counts the 240 jars of the bus, not the capacity
// kMaxJars.
void JarIndex(bool full) {
  ConsolePrintf("\n\rBattery Index");
  if (full) {
    IndexColumnDisplay(ptrVtlBatBatteryIndex, 0);
  } else {
    IndexColumnHeaderDisplay(ptrVtlBatBatteryIndex, 0);
  }
  ConsolePrintf("Battery Rows %p rowSize %d, totalSize %d\n\r", static_cast<void*>(ptrVtlBatBatteryObjects),
                static_cast<int>(sizeof(VtlBatJarDefinations)),
                static_cast<int>(sizeof(VtlBatJarDefinations) * kBusJars));
  ConsolePrintf("Battery Temperature Properties %p\n\r", static_cast<void*>(ptrVtlBatBatteryTemperatureAP));
  ConsolePrintf("Battery Voltage Properties %p\n\r", static_cast<void*>(ptrVtlBatBatteryVoltageAP));
  ConsolePrintf("Battery Conductance Properties %p\n\r", static_cast<void*>(ptrVtlBatBatteryCellCondChangeAP));
}

// Apart from the index heading, everything here is read by position, without a lookup. The first
// rows are shown whether or not a string has been created in them.
void StringIndex() {
  ConsolePrintf("\n\rString Index\n\r");
  ConsolePrintf("vtlBatAgentObjects.vtlBatStrings %d", ptrVtlBatAgentObjects->usVtlBatStrings);
  IndexColumnHeaderDisplay(ptrVtlBatStringIndex, 0);
  ConsolePrintf("String Rows %p rowSize %d, totalSize %d\n\r", static_cast<void*>(ptrVtlBatStringObjects),
                static_cast<int>(sizeof(VtlBatStringDefinations)),
                static_cast<int>(sizeof(VtlBatStringDefinations) * kBusStrings));
  ConsolePrintf("String Voltage Properties %p\n\r", static_cast<void*>(ptrVtlBatStringVoltageAP));
  ConsolePrintf("String Current Properties %p\n\r", static_cast<void*>(ptrVtlBatStringCurrentAP));
  ConsolePrintf("String Current Properties %p\n\r", static_cast<void*>(ptrVtlBatStringDischargeCurrentAP));
  for (int row = 0; row < 3; ++row)
    ConsolePrintf("Jars in index %d %d\n", row, ptrVtlBatStringObjects[row].usVtlBatStringJars);
  for (int row = 0; row < 2; ++row) {
    const VtlBatStringDefinations& s = ptrVtlBatStringObjects[row];
    const AnalogProperties& current = ptrVtlBatStringDischargeCurrentAP[row];
    // The label is the row plus one, so row 0 prints as string 1. It equals the string's
    // identifier only while the strings sit in the table in numerical order.
    const int n = row + 1;
    ConsolePrintf("String %d discharge current %d\n", n, s.sVtlBatStringDischargeCurrent);
    ConsolePrintf("String %d discharge status %d\n", n, s.usVtlBatStringDischargeStatus);
    ConsolePrintf("String %d discharge source %d\n", n, s.ucVtlBatStringDischargeDetectedBy);
    ConsolePrintf("String %d discharge current alarm state %d\n", n, static_cast<int>(current.enumCurrentAlarmState));
    ConsolePrintf("String %d discharge current alarm hihi %d\n", n, current.intHIHI);
  }
}

// Like the string view, this reads the first three rows by position. The total size here covers
// the full kMaxBanks table.
void BankIndex() {
  ConsolePrintf("\n\rBank Index\n\r");
  IndexColumnHeaderDisplay(ptrVtlBatBankIndex, 0);
  ConsolePrintf("Banks Rows %p rowSize %d, totalSize %d\n\r", static_cast<void*>(ptrVtlBatBankObjects),
                static_cast<int>(sizeof(VtlBatBankDefinations)),
                static_cast<int>(sizeof(VtlBatBankDefinations) * kMaxBanks));
  for (int row = 0; row < 3; ++row)
    ConsolePrintf("Banks in index %d %d\n", row, ptrVtlBatBankObjects[row].usVtlBatBankStrings);
  ConsolePrintf("ptrVtlBatVirtualStringObjects[0].ucVtlBatVirtualStringBatteryBank = %d",
                ptrVtlBatVirtualStringObjects[0].ucVtlBatVirtualStringBatteryBank);
}

// The case of the key works the other way round from the jar index: 'a' prints the table in full,
// 'A' the short form.
void AnalogTable(bool full) {
  if (full) {
    ConsolePrintf("\n\rAnalog Properties");
    IndexColumnDisplay(ptrAnalogPropertyTable, 0);
  } else {
    ConsolePrintf("\n\rAnalog Property Index");
    IndexColumnHeaderDisplay(ptrAnalogPropertyTable, 0);
  }
  ConsolePrintf("Analog Rows %p Size %d\n\r", static_cast<void*>(ptrAnalogPropertyTable),
                static_cast<int>(sizeof(AnalogProperties)));
}

void DiscreteTable() {
  ConsolePrintf("\n\rDiscrete Properties");
  IndexColumnDisplay(ptrDiscretePropertyTable, 0);
  ConsolePrintf("Discrete Rows %p Size %d\n\r", static_cast<void*>(ptrDiscretePropertyTable),
                static_cast<int>(sizeof(DiscreteProperties)));
  // A fixed choice of rows, shown as strings 1, 4, 5 and 6; the record addressed is the row
  // itself, without a lookup.
  for (int row : {0, 3, 4, 5}) {
    ConsolePrintf("\n\rString %d Discharge Status", row + 1);
    DiscretePropertiesDisplay(&ptrVtlBatStringDischargeStatusDP[row]);
  }
}

// The alarm index is followed by the voltage properties of the first two string rows, so an alarm
// can be compared with the limits and state behind it.
void CurrentAlarms() {
  ConsolePrintf("\n\rCurrent Alarm Table");
  IndexColumnDisplay(ptrCurrentAlarmTableIndex, 0);
  for (int row = 0; row < 2; ++row) {
    ConsolePrintf("\n\rString %d Voltage", row + 1);
    AnalogPropertiesDisplay(&ptrVtlBatStringVoltageAP[row]);
  }
}

void EntityTable() {
  ConsolePrintf("\n\rEntity Physical Table");
  IndexColumnDisplay(ptrEntPhysicalTableIndex, 0);
  ConsolePrintf("Entity Rows %p Size %d\n\r", static_cast<void*>(ptrEntityPhyObjects),
                static_cast<int>(sizeof(EntityPhyDefinations)));
  ConsolePrintf("Index Overhead %d\n\r", static_cast<int>(sizeof(IndexColumn)));
  // The row is printed before it is tested, so a missing RIM 1 still leaves a line on the console;
  // only the dump is skipped.
  const uint16_t row = Find(ptrEntPhysicalTableIndex, kRim1);
  ConsolePrintf("RIM 1 Status table, row %d\n\r", row);
  if (Exists(row, kMaxEntities)) Dump(&ptrVtlEntityStatusTableObjects[row], sizeof(VtlEntityStatusTableDefinations));
}

// The two float sensor records are rows 0 and 1. Key '5' is the one that finds a sensor by its
// entity.
void FcsTable() {
  ConsolePrintf("\n\rFcs Table");
  IndexColumnDisplay(ptrVtlRaFcsIndex, 0);
  for (int row = 0; row < 2; ++row) DiscretePropertiesDisplay(&ptrVtlRaFcsFloatSensorStatusDP[row]);
}

// The listing comes before the sort, so it shows the table as it stood when the key was pressed;
// what SortUsingHash changes is seen at the next press. Unlike FullIndex this is more than a view,
// since the table passed in is the live one.
void ShowAndSort(const char* heading, IndexColumn* table) {
  ConsolePrintf("%s", heading);
  IndexColumnDisplay(table, 0);
  SortUsingHash(table);
}

void FullIndex(const char* heading, IndexColumn* table) {
  ConsolePrintf("%s", heading);
  IndexColumnDisplay(table, 0);
}

// Row 0 is dumped without an existence test, so with no unit configured the dump shows whatever
// that row holds.
void RemoteUnits() {
  FullIndex("\n\rRem Unit Table", ptrVtlRaUnitIndex);
  ConsolePrintf("\n\rFirst Rem Unit\n\r");
  Dump(&ptrVtlRaUnitTableObjects[0], sizeof(VtlRaUnitTableDefinations));
}

// The format must take exactly two integers, the entity and then the row, because the two callers
// differ only in their leading line break.
void SplitVirtualString(const char* format, uint16_t entity) {
  const uint16_t row = Find(ptrVtlBatVirtualStringIndex, entity);
  ConsolePrintf(format, entity, row);
  if (!Exists(row, kMaxVirtualStrings)) {
    ConsolePrintf("Row not found?\n\r");
    return;
  }
  const VtlBatVirtualStringDefinations& v = ptrVtlBatVirtualStringObjects[row];
  // The stored name may fill its field without a terminator. The zeroed buffer is one byte longer,
  // so the copy can be printed with %s.
  char name[sizeof v.ucVtlBatVirtualStringName + 1] = {};
  std::memcpy(name, v.ucVtlBatVirtualStringName, sizeof v.ucVtlBatVirtualStringName);
  ConsolePrintf("Jars in this Virtual String %d\n\r", v.usVtlBatVirtualStringJars);
  ConsolePrintf("Parent String %d\n\r", v.ucVtlBatVirtualStringParentString);
  ConsolePrintf("Substring %d\n\r", v.ucVtlBatVirtualStringSubstringNumber);
  ConsolePrintf("Parent Starting Jar %d\n\r", v.ucVtlBatVirtualStringParentStartingJar);
  ConsolePrintf("EntityID %d\n\r", v.usVtlBatVirtualStringEntityID);
  ConsolePrintf("String Name '%s'\n\r", name);
}

// Prints the index first, then looks up 701 and 702 in it; either may be missing without stopping
// the other.
void VirtualStrings() {
  FullIndex("\n\rVirtual String Index", ptrVtlBatVirtualStringIndex);
  SplitVirtualString("\n\rVirtual String %d, row %d\r\n", kSplitStringA);
  CrLf();
  SplitVirtualString("Virtual String %d, row %d\r\n", kSplitStringB);
}

void ElectrolyteLevel() {
  // Jars need both key parts: string 3, jar 1 is searched as {3, 1, 0}.
  const uint16_t row = Find(ptrVtlBatBatteryIndex, kElectrolyteString, kElectrolyteJar);
  ConsolePrintf("Discrete properties string %d, jar %d, row %d1\r\n", kElectrolyteString, kElectrolyteJar, row);
  if (Exists(row, kMaxJars)) {
    DiscretePropertiesDisplay(&ptrVtlBatBatteryElectrolyteLevelDP[row]);
  } else {
    ConsolePrintf("row not found?\n\r");
  }
}

void RecordSizes() {
  ConsolePrintf("\n\rRecord Sizes\n\r");
  ConsolePrintf("size of ValidDiscreteValues %d \n\r", static_cast<int>(sizeof(ValidDiscreteValues)));
}

// The pointer is used as it is, with no row, because this status is a single record for the whole
// system.
void QuorvelSystemStatus() {
  ConsolePrintf("Quorvel System Status\n\r");
  DiscretePropertiesDisplay(ptrVtlQuorvelSystemStatusDP);
}

// Puts the virtual and the physical current next to each other for comparison. All three records
// are row 0, taken by position and not looked up.
void CurrentsOfString1() {
  ConsolePrintf("Virtual String 1.1 Current");
  AnalogPropertiesDisplay(&ptrVtlBatVirtualStringCurrentAP[0]);
  ConsolePrintf("Physical String 1 Current");
  AnalogPropertiesDisplay(&ptrVtlBatStringCurrentAP[0]);
  ConsolePrintf("Physical String 1 Discharge Alarm, time %0xx", get_ms());
  DiscretePropertiesDisplay(&ptrVtlBatStringDischargeStatusDP[0]);
}

void ThermalRunaway() {
  const uint16_t row = Find(ptrVtlQuorvelGroupIndex, kQuorvelGroup1);
  ConsolePrintf("Quorvel group %d, row %d\n\r", kQuorvelGroup1, row);
  // The group and row are already on the console, so a missing group ends the view after that one
  // line. The same pattern is used by the entity views below.
  if (!Exists(row, kMaxQuorvelGroups)) return;
  ConsolePrintf("Thermal Runaway Status %d\n\r", ptrVtlQuorvelGroupObjects[row].usVtlQuorvelGroupThermalRunawayStatus);
  DiscretePropertiesDisplay(&ptrVtlQuorvelGroupThermalRunawayStatusDP[row]);
}

void FloatSensor3() {
  const uint16_t row = Find(ptrVtlRaFcsIndex, kFcs3);
  ConsolePrintf("FCS 3 Sensor Status %d\n\r", row);
  if (!Exists(row, kMaxFcs)) return;
  // Shows the raw status value first and then its property record, both from the same row, so that
  // a difference between the two can be seen.
  ConsolePrintf("usVtlRaFcsFloatSensorStatus %d\n\r", ptrVtlRaFcsTableObjects[row].usVtlRaFcsFloatSensorStatus);
  ConsolePrintf("entity %d Sensor Status properties, row %d\n\r", kFcs3, row);
  DiscretePropertiesDisplay(&ptrVtlRaFcsFloatSensorStatusDP[row]);
}

// Remote inputs are keyed by unit and input number, here {112, 1, 0}; a missing input prints only
// the row.
void Rim2Input1() {
  const uint16_t row = Find(ptrVtlRaInputIndex, kRim2, 1);
  ConsolePrintf("RIM 2, Input 1, entity %d, row %d\n\r", kRim2, row);
  if (Exists(row, kMaxRemoteInputs)) DiscretePropertiesDisplay(&ptrVtlRaInputDigitalStateDP[row]);
}

// Does not test the row; callers must have checked it against kMaxEntities, or the dump would read
// beyond the table. The table's address is printed so that a record can be located in memory.
void EntityStatusDump(uint16_t row) {
  ConsolePrintf("RIM 1 Status table, row %d, tableStart %p\n\r", row,
                static_cast<void*>(ptrVtlEntityStatusTableObjects));
  Dump(&ptrVtlEntityStatusTableObjects[row], sizeof(VtlEntityStatusTableDefinations));
}

// Shows the communication status properties and then the entity's whole status record, both found
// by the one row.
void EntityComStatus(uint16_t entity) {
  const uint16_t row = Find(ptrEntPhysicalTableIndex, entity);
  ConsolePrintf("entity %d Com properties, row %d\n\r", entity, row);
  if (!Exists(row, kMaxEntities)) return;
  DiscretePropertiesDisplay(&ptrVtlEntityComStatusDP[row]);
  EntityStatusDump(row);
}

// Serves keys '8' and '9' with different entities. It follows EntityComStatus, then adds the two
// offsets needed to find the field by hand.
void EntityCompositeStatus(uint16_t entity) {
  const uint16_t row = Find(ptrEntPhysicalTableIndex, entity);
  ConsolePrintf("entity %d Composite Status properties, row %d\n\r", entity, row);
  if (!Exists(row, kMaxEntities)) return;
  DiscretePropertiesDisplay(&ptrVtlEntityCompositeStatusDP[row]);
  EntityStatusDump(row);
  ConsolePrintf("offsetof CompositeStatus %d\n\r",
                static_cast<int>(offsetof(VtlEntityStatusTableDefinations, vtlEntityCompositeStatus)));
  // Records are 100 bytes, so row 3 starts at offset 300 and its composite status lies at 300 + 50
  // = 350 from the printed table start.
  ConsolePrintf("table offset %d\n\r", static_cast<int>(row * sizeof(VtlEntityStatusTableDefinations)));
}

}  // namespace

// Keys are case-sensitive, and upper and lower case are often unrelated views. Every key but 'q'
// and 'Q' answers carryOn, including characters with no case of their own.
KeyResult ProcessInput(int key) {
  switch (key) {
    case 'b': JarIndex(false); break;
    case 'B': JarIndex(true); break;
    case 's': StringIndex(); break;
    case 'k': BankIndex(); break;
    case 'A': AnalogTable(false); break;
    case 'a': AnalogTable(true); break;
    case 'D': FullIndex("\n\rModBus Device Index", ptrVtlRaDeviceIndex); break;
    case 'd': DiscreteTable(); break;
    case 'c': CurrentAlarms(); break;
    case 'e': EntityTable(); break;
    case 'f': FcsTable(); break;
    case 'F':
      ConsolePrintf("\n\rCheck String 1 File");
      CheckStringFile(1);
      break;
    case 'g': ShowAndSort("\n\rQuorvels Group Table", ptrVtlQuorvelGroupIndex); break;
    case 't': ShowAndSort("\n\rQuorvels Temperature Table", ptrVtlQuorvelTemperatureIndex); break;
    // These two keys change records that other programs own, so they are test actions and not
    // views.
    case 'G': AlarmGenerator(); break;
    case 'I': SetCurrentAlarmsSupported(); break;
    case 'i': FullIndex("\n\rRIM Inputs", ptrVtlRaInputIndex); break;
    case 'L': AlarmLogDisplay(ptrAlarmLog); break;
    case 'q':
      ConsolePrintf("\n\rExit Debug \r");
      // Ends this console only: the counter belongs to this process, and the controller goes on
      // running.
      ++ShutdownDebug;
      return KeyResult::exitNow;
    case 'Q':
      ConsolePrintf("\n\rShutdown GN5 \r");
      // Written to the memory shared with the other processes, so this asks the whole controller
      // to stop. The console leaves too, but ShutdownDebug is not raised.
      ptrCommonVolatileMemory->shutdownRequest = kShutdownRequest;
      return KeyResult::exitNow;
    case 'S': RecordSizes(); break;
    case 'u':
      ConsolePrintf("\n\r \n\r");
      DisplayRbusUartRegisters();
      break;
    case 'U': RemoteUnits(); break;
    case 'V': FullIndex("\n\rVirtual Battery Index", ptrVtlBatVirtualBatteryIndex); break;
    case 'v': VirtualStrings(); break;
    case 'x': ElectrolyteLevel(); break;
    case 'z': DisplayVersions(); break;
    case '2': QuorvelSystemStatus(); break;
    case '3': CurrentsOfString1(); break;
    case '4': ThermalRunaway(); break;
    case '5': FloatSensor3(); break;
    case '6': Rim2Input1(); break;
    case '7': EntityComStatus(kRim1); break;
    case '8': EntityCompositeStatus(kRim1); break;
    case '9': EntityCompositeStatus(kRim5); break;
    // EOF lands here as well and does nothing; ending on the end of input is left to the key loop.
    default: break;
  }
  return KeyResult::carryOn;
}
