// The battery packs as the rest of the system sees them: pack address a of
// module m is split virtual string B(m) + O(a), a substring of 16 cells of a
// parent string of two; the pack's names, and what both makes store in its
// cells.
#include <cstdio>
#include <cstring>

#include "AlarmProperties.h"
#include "CommonMemory.h"
#include "Console.h"
#include "EntityTable.h"
#include "Mbi.h"
#include "RemCom.h"
#include "SharedSegments.h"
#include "StringObjects.h"
#include "TimeFunctions.h"
#include "UpdateCounter.h"
#include "VirtualStringRollup.h"
#include "VirtualStrings.h"

namespace {

// Maps a module and pack address to a virtual string number, creates the strings behind it on
// first use, and gives both makes one way to name packs and store cell values. Lookups return a
// null pointer or kNoRow when a table, row or number does not fit, and the functions here pass
// that on or skip the write. GetModbusStringRow comes first for a new pack, because naming and
// linking need the row it returns.
constexpr uint16_t kStringBase[kMbiCount] = {700, 1100, 1500, 1900};
// Module 2, address 3 gives 1100 + 101 = 1201: the hundreds are the parent string, 12, and the
// rest is the pack's place in it. Addresses 1 and 2 share a parent, as do 3 and 4, and so on, so a
// module takes four parents.
constexpr uint16_t kPackOffset[kPackAddresses] = {1, 2, 101, 102, 201, 202, 301, 302};
constexpr uint16_t kParentJars = 32;
constexpr uint8_t kCellVoltageCode = 3;  // names the jars "String %d, Cell %d"
constexpr uint8_t kJarsPerPack = 16, kPacksPerParent = 2;
constexpr uint16_t kPackStringType = 4;
constexpr uint8_t kFedByPacks = 5;  // ucVtlBatStringCommunicationsOption
constexpr uint8_t kPeriodicLoggingOn = 2;
constexpr uint8_t kTypeInitialized = 0xAA;
constexpr uint16_t kNoReadingValue = 32100;
constexpr uint16_t kSensorTemperatureRegisters = 4;

const char* const kDefaultMbiName = "Default MBI Name";
const char* const kDefaultDeviceName = "Default Device Name";
const char* const kSplitStringPrefix = "Split String ";
const char* const kJarPrefix = "String ";

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

VtlRaDeviceTableDefinations* PackRecord(uint16_t deviceRow) {
  return ptrVtlRaDeviceTableObjects != nullptr && deviceRow < kMaxDevices ? ptrVtlRaDeviceTableObjects + deviceRow
                                                                          : nullptr;
}

uint16_t PackRow(uint8_t mbi, uint8_t modBusAddr) {
  if (ptrVtlRaDeviceIndex == nullptr) return kNoRow;
  const uint16_t key[3] = {static_cast<uint16_t>(kMbiRule.entityBase + mbi), modBusAddr, 0};
  const uint16_t row = EntityFind(ptrVtlRaDeviceIndex, key);
  return row < kMaxDevices ? row : kNoRow;
}

VtlBatVirtualStringDefinations* PackString(uint16_t virtualStringRow) {
  return vstrings::VirtualStringAt(virtualStringRow);
}

// Cells count from 1, so 0 and anything above kPackCells give null. The store functions below rely
// on this to drop a cell number of 0.
VtlBatJarDefinations* PackCell(uint16_t virtualString, uint16_t n) {
  if (n < 1 || n > kPackCells) return nullptr;
  return vstrings::JarAt(vstrings::VirtualJarRow(virtualString, n));
}

// Numbers packs through all modules: with eight addresses a module, module 2, address 3 is pack
// 11.
int PackNumber(uint8_t mbi, uint8_t modBusAddr) { return (mbi - 1) * kPackAddresses + modBusAddr; }

// The record holds 16 bits, so currents beyond about 32.7 A are held at the limit instead of
// wrapping to the other sign: 40000 becomes 32767.
int16_t ClampCurrent(int32_t milliamps) {
  if (milliamps > INT16_MAX) return INT16_MAX;
  if (milliamps < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(milliamps);
}

// The range checks keep both table lookups in bounds, as module and address count from 1.
uint16_t GetVirtualStringIndex(uint8_t mbi, uint8_t modBusAddr) {
  if (mbi < 1 || mbi > kMbiCount || modBusAddr < 1 || modBusAddr > kPackAddresses) return kNoRow;
  return static_cast<uint16_t>(kStringBase[mbi - 1] + kPackOffset[modBusAddr - 1]);
}

// Finds the pack's row, creating the parent string and then its split strings if they are not
// there yet. Calling it again is harmless to the names and only rewrites the fixed settings;
// kNoRow means a bad address or a failed creation. The make is not used.
uint16_t GetModbusStringRow(uint8_t mbi, uint8_t modBusAddr, uint8_t) {
  const uint16_t v = GetVirtualStringIndex(mbi, modBusAddr);
  if (v == kNoRow) return kNoRow;
  const uint16_t parent = v / 100;
  uint16_t parentRow = vstrings::StringRow(parent);
  if (parentRow == kNoRow) {
    parentRow = CreateBatteryString(parent, kParentJars, kCellVoltageCode);
    if (vstrings::StringAt(parentRow) == nullptr) return kNoRow;
    RaiseUpdateCounter(vstrings::StringAt(parentRow)->usVtlBatStringUpdateRequired);
  }
  VtlBatStringDefinations* s = vstrings::StringAt(parentRow);
  if (s == nullptr) return kNoRow;
  // Written on every call, so a parent that already existed also has the two-by-16 layout before
  // it is split below.
  s->ucVtlBatStringJarsPerSubString = kJarsPerPack;
  s->ucVtlBatStringSubStringsPerString = kPacksPerParent;
  s->usVtlBatStringType = kPackStringType;
  s->ucVtlBatStringCommunicationsOption = kFedByPacks;

  uint16_t row = vstrings::VirtualStringRow(v);
  if (row == kNoRow) {
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::split);
    // Creation goes by parent and not by pack, so the pack's own row has to be looked up again
    // afterwards.
    CreateSplitVirtualStrings(parent);
    row = vstrings::VirtualStringRow(v);
  }
  VtlBatVirtualStringDefinations* record = PackString(row);
  if (record == nullptr) return kNoRow;
  record->usVtlBatVirtualStringType = kPackStringType;
  record->ucVtlBatVirtualStringPeriodicLoggingControl = kPeriodicLoggingOn;
  return row;
}

// Runs on every step of the Narada data cycle, so it must change nothing the second time. A name
// is replaced only while it is a default or the other make's name; the new name matches neither,
// so update counters are not raised again and names given by a user stay.
void PackDeviceInitialization(uint8_t make, uint8_t mbi, uint8_t modBusAddr, uint16_t entityRow, uint16_t deviceRow,
                              uint16_t virtualStringRow) {
  VtlRaDeviceTableDefinations* pack = PackRecord(deviceRow);
  if (pack == nullptr) return;
  const char* makeName = make == kMakeNarada ? "Narada" : "Delta";
  const int number = PackNumber(mbi, modBusAddr);

  if (ptrEntityPhyObjects != nullptr && entityRow < kMaxEntities) {
    EntityPhyDefinations& entity = ptrEntityPhyObjects[entityRow];
    if (std::strcmp(entity.entPhysicalAlias, kDefaultMbiName) == 0) {
      std::snprintf(entity.entPhysicalAlias, sizeof entity.entPhysicalAlias, "ModBus Interface %d", mbi);
      RaiseUpdateCounter(entity.usEntPhysicalUpdateRequired);
    }
  }
  char packName[sizeof VtlBatVirtualStringDefinations::ucVtlBatVirtualStringName];
  std::snprintf(packName, sizeof packName, "%s Battery Pack %d", makeName, number);
  // A pack replaced by one of the other make drops the names given to the old one.
  char oldName[sizeof packName];
  std::snprintf(oldName, sizeof oldName, "%s Battery Pack %d", make == kMakeNarada ? "Delta" : "Narada", number);
  if (std::strcmp(pack->cVtlRaDeviceName, kDefaultDeviceName) == 0 || std::strcmp(pack->cVtlRaDeviceName, oldName) == 0) {
    std::snprintf(pack->cVtlRaDeviceName, sizeof pack->cVtlRaDeviceName, "%s", packName);
    RaiseUpdateCounter(pack->usVtlRaDeviceUpdateRequired);
  }

  VtlBatVirtualStringDefinations* v = PackString(virtualStringRow);
  // Without a virtual string the module and device names are already done; the cells and links
  // wait for a later call.
  if (v == nullptr) return;
  const uint16_t entityID = v->usVtlBatVirtualStringEntityID;
  char* name = reinterpret_cast<char*>(v->ucVtlBatVirtualStringName);
  if (StartsWith(name, kSplitStringPrefix) || std::strcmp(name, oldName) == 0) {
    std::snprintf(name, sizeof v->ucVtlBatVirtualStringName, "%s", packName);
    RaiseUpdateCounter(v->usVtlBatVirtualStringUpdateRequired);
  }
  // Bounded twice, since the jar count is a stored value and may be lower than the cells a pack
  // can have.
  for (uint16_t n = 1; n <= v->usVtlBatVirtualStringJars && n <= kPackCells; ++n) {
    VtlBatJarDefinations* jar = PackCell(entityID, n);
    if (jar == nullptr) continue;
    char oldCell[sizeof oldName + 16];
    std::snprintf(oldCell, sizeof oldCell, "%s, Unit %d", oldName, n);
    if (!StartsWith(jar->cVtlBatJarName, kJarPrefix) && std::strcmp(jar->cVtlBatJarName, oldCell) != 0) continue;
    std::snprintf(jar->cVtlBatJarName, sizeof jar->cVtlBatJarName, "%s Battery Pack %d, Unit %d", makeName, number, n);
    RaiseUpdateCounter(jar->usVtlBatJarUpdateRequired);
  }
  // Links the two records both ways: the device points to its virtual string, and the string names
  // the module entity, address and make that feed it.
  pack->usVtlRaDeviceVirtualStringEntityID = static_cast<int16_t>(entityID);
  v->ucVtlBatVirtualStringBatteryPackMbi = static_cast<uint8_t>(kMbiRule.entityBase + mbi);
  v->ucVtlBatVirtualStringBatteryPackDevice = modBusAddr;
  v->ucVtlBatVirtualStringBatteryPackType = make;

  // The marker in the device record makes this happen once; otherwise each later call would
  // overwrite values stored since.
  if (pack->ucVtlRaMbiDeviceTypeInitialized != kTypeInitialized) {
    v->usVtlBatVirtualStringRippleCurrent = kNoReadingValue;
    v->usVtlBatVirtualStringSensorComStatus = kNoReadingValue;
    pack->ucVtlRaMbiDeviceTypeInitialized = kTypeInitialized;
  }
}

// Maps temperature number k to a cell so that 1 to 16 each reach a different one. The first four
// go to the first cell of each group of four: k = 3 gives 1 + 4 * 2 = 9. The cells they displace
// go to 5, 9 and 13, the others keep their own number, and anything outside 1 to 16 gives 0.
uint16_t PackTemperatureCell(uint16_t k) {
  if (k >= 1 && k <= kSensorTemperatureRegisters) return static_cast<uint16_t>(1 + 4 * (k - 1));
  // The registers after each sensor's stand for cells 2, 3 and 4 first.
  if (k == 5) return 2;
  if (k == 9) return 3;
  if (k == 13) return 4;
  return k <= kPackCells ? k : 0;
}

// The status and time are set even when the value is kNoReading, as the Narada parser passes for k
// above 4.
void StoreCellTemperature(uint16_t virtualString, uint16_t cell, int16_t celsius) {
  VtlBatJarDefinations* jar = PackCell(virtualString, cell);
  if (jar == nullptr) return;
  jar->sVtlBatJarTemperature = celsius;
  jar->ucVtlBatJarTemperatureMeasurementStatus = 1;
  EncodeDateAndTime(jar->cVtlBatJarTemperatureMeasurementTime, nullptr);
}

// Keeps two resolutions of one reading: 3345 mV is stored as 334 and 3345. The coarse value is
// cut, not rounded.
bool StoreCellVoltage(uint16_t virtualString, uint16_t cell, uint16_t millivolts) {
  VtlBatJarDefinations* jar = PackCell(virtualString, cell);
  if (jar == nullptr) return false;
  jar->usVtlBatJarVoltage = millivolts / 10;
  jar->usVtlBatJarVoltageHiRes = millivolts;
  return true;
}

void RollUpPack(uint16_t virtualString) {
  WorkingAlarmStatus working{};
  UpdateSubstring(virtualString, &working);
}
