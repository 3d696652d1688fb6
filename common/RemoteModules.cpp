/*
 * Creates and deletes the table rows, defaults and alarm properties of five kinds of remote
 * module, the kind being chosen by the range an entity identifier falls in. A creator takes an
 * entity row and a unit row through BeginModule, adds rows of its own kind, registers properties
 * and, when the unit lacks its marker, stores defaults through FinishNewModule. A deleter drops an
 * index row first and uses the slot this gives back to remove the properties and clear the record.
 * The poller functions reach a property by slot, only while the property table still points at
 * that record.
 */
#include "RemoteModules.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <span>

#include "AlarmProperties.h"
#include "BatteryObjects.h"
#include "CommonMemory.h"
#include "Console.h"
#include "EntityTable.h"
#include "IndexTable.h"
#include "Logging.h"
#include "PropertyRegistration.h"
#include "RemoteObjects.h"
#include "SharedSegments.h"
#include "StringObjects.h"
#include "VirtualStrings.h"
#include "UpdateCounter.h"

namespace {

// ------------------------------------------------------------------ tables

struct ModuleKind {
  uint16_t first;
  uint16_t last;
  uint16_t base;  // identifier minus base is the module number
  const char* description;
  const char* model;
  const char* nameFormat;
  const char* deviceText;
  uint8_t unitProperties;  // leading rows of kUnitRows registered for the kind
};

// Identifier 113 less the base of 110 is module 3, so the name format gives "RIM 3". The last
// number lets the kind take all three unit rows: temperature, humidity and AC voltage.
constexpr ModuleKind kRim{kFirstRimEntity, kLastRimEntity, 110, "Remote Input Monitor", "VTL-RIM-1", "RIM %d", "RIM", 3};
constexpr ModuleKind kRom{kFirstRomEntity, kLastRomEntity, 120, "Remote Output Monitor", "VTL-ROM-1", "ROM %d", "ROM", 2};
constexpr ModuleKind kFcs{kFirstFcsEntity, kLastFcsEntity, 130, "Float Current Sensor", "VTL-FCS-1", "FCS %d", "FCS", 1};
constexpr ModuleKind kUgm{kFirstUgmEntity, kLastUgmEntity, 140, "Unintentional Ground Monitor", "VTL-UGM-1", "UGM %d",
                          "UGM", 3};
constexpr ModuleKind kMbi{kFirstMbiEntity, kLastMbiEntity, 150, "ModBus Interface", "VTL-MBI-1", "MBI %d", "MBI", 1};

constexpr PropertyObject kUnitObject =
    MakePropertyObject<VtlRaUnitTableDefinations>(refKey::refRemUnit, {1, 1, 1, 5, 1, 1, 1, 1});
// Temperature for every kind, humidity for input, output and ground modules,
// AC voltage for input and ground modules: each kind takes a leading part.
constexpr PropertyRow kUnitRows[] = {
    {3, 0, 111513, offsetof(VtlRaUnitTableDefinations, sVtlRaUnitTemperature), "Temperature", 10, 15, 40, 50, 2, 0},
    {4, 0, 111514, offsetof(VtlRaUnitTableDefinations, usVtlRaUnitHumidity), "Humidity", 10, 20, 70, 80, 2, 0},
    {5, 0, 1234, offsetof(VtlRaUnitTableDefinations, usVtlRaUnitAcVoltage), "AC Voltage", 90, 100, 130, 140, 5, 0},
};

constexpr PropertyObject kInputObject =
    MakePropertyObject<VtlRaInputTableDefinations>(refKey::refRemInput, {1, 1, 1, 5, 1, 2, 1, 1});
// The trap text of both is the input's own text.
constexpr PropertyRow kInputDigitalRow{4, 2, 111524, offsetof(VtlRaInputTableDefinations, usVtlRaInputDigitalState),
                                       nullptr};
constexpr PropertyRow kInputAnalogRow{
    9, 0, 111529, offsetof(VtlRaInputTableDefinations, vtlRaInputAnalogValue), nullptr, -1200, -800, 800, 1200, 10, 0};
constexpr PropertyRow kInputRows[] = {kInputDigitalRow, kInputAnalogRow};

constexpr PropertyObject kUgmObject =
    MakePropertyObject<VtlRaUgmTableDefinations>(refKey::refRemUgm, {1, 1, 1, 5, 1, 4, 1, 1});
constexpr PropertyRow kUgmRows[] = {
    {1, 0, 111541, offsetof(VtlRaUgmTableDefinations, sVtlRaUgmDifferentialVoltage), "Differential Voltage", -50, -20,
     20, 50, 2, 0},
    {2, 0, 111542, offsetof(VtlRaUgmTableDefinations, sVtlRaUgmCommonModeVoltage), "Common Mode Voltage", -50, -20, 20,
     50, 2, 0},
    {3, 0, 111543, offsetof(VtlRaUgmTableDefinations, sVtlRaUgmReferenceError), "Reference Error", -50, -20, 20, 50, 2,
     0},
    {4, 2, 111547, offsetof(VtlRaUgmTableDefinations, usVtlRaUgmTroubleAlarm), "Trouble"},
};

constexpr PropertyObject kFcsObject =
    MakePropertyObject<VtlRaFcsTableDefinations>(refKey::refRemFcs, {1, 1, 1, 5, 1, 5, 1, 1});
constexpr PropertyRow kFcsRows[] = {
    {1, 2, 111551, offsetof(VtlRaFcsTableDefinations, usVtlRaFcsFloatSensorStatus), "Current Sensor"},
};

constexpr PropertyObject kDeviceObject =
    MakePropertyObject<VtlRaDeviceTableDefinations>(refKey::rk_remDev, {1, 1, 1, 5, 1, 6, 1, 1});
constexpr PropertyRow kDeviceRows[] = {
    {7, 2, 1516117, offsetof(VtlRaDeviceTableDefinations, usVtlRaMbiDeviceComStatus), "Device Com Status"},
};

constexpr PropertyObject kEntityStatusObject =
    MakePropertyObject<VtlEntityStatusTableDefinations>(refKey::refEntStat, {1, 2, 1, 1, 1, 1});
// Trap texts are made from the entity's device text.
constexpr PropertyRow kEntityStatusRows[] = {
    {1, 3, 1211111, offsetof(VtlEntityStatusTableDefinations, vtlEntityComStatus), nullptr},
    {3, 2, 1211113, offsetof(VtlEntityStatusTableDefinations, vtlEntityCompositeStatus), nullptr},
};


constexpr uint8_t kSplitVirtualStrings = 3;  // ucVtlBatEnableVirtualStrings
// Marks a reading field that holds no value. At 32100 it fits below the int16_t limit of 32767, so
// signed and unsigned fields can hold the same mark.
constexpr uint16_t kNoReadingValue = 32100;

// ----------------------------------------------------------------- helpers

template <size_t N>
void CopyText(char (&destination)[N], const char* text) {
  // The text is cut to N - 1 characters and always terminated, and a null pointer gives an empty
  // string.
  std::snprintf(destination, N, "%s", text != nullptr ? text : "");
}

// The record in `row` of an array of `capacity`, or null.
template <typename Record>
Record* At(Record* array, uint16_t row, uint16_t capacity) {
  // Callers pass the result of Find or Delete straight in and check only the pointer. This works
  // because a row at or beyond the capacity, or an array that is not attached, gives null; kNoRow
  // must therefore stay outside each array.
  return array != nullptr && row < capacity ? array + row : nullptr;
}

// These accessors bind each array to its own capacity. A slot is good only for the array whose
// index gave it and for records kept in step with it, as the entity status records are with the
// entities.
EntityPhyDefinations* Entity(uint16_t row) { return At(ptrEntityPhyObjects, row, kMaxEntities); }
VtlRaUnitTableDefinations* Unit(uint16_t row) { return At(ptrVtlRaUnitTableObjects, row, kMaxRemoteUnits); }
VtlRaInputTableDefinations* Input(uint16_t row) { return At(ptrVtlRaInputTableObjects, row, kMaxRemoteInputs); }
VtlRaOutputTableDefinations* Output(uint16_t row) { return At(ptrVtlRaOutputTableObjects, row, kMaxRemoteOutputs); }
VtlRaFcsTableDefinations* Fcs(uint16_t row) { return At(ptrVtlRaFcsTableObjects, row, kMaxFcs); }
VtlRaUgmTableDefinations* Ugm(uint16_t row) { return At(ptrVtlRaUgmTableObjects, row, kMaxUgm); }
VtlRaDeviceTableDefinations* Device(uint16_t row) { return At(ptrVtlRaDeviceTableObjects, row, kMaxDevices); }

uint16_t Find(IndexColumn* index, std::initializer_list<uint16_t> key) {
  // The key has three columns, and those the caller leaves out are zero. The copy has no bound of
  // its own, so a list must not hold more than three values.
  uint16_t k[3] = {};
  std::copy(key.begin(), key.end(), k);
  return EntityFind(index, k);
}

uint16_t Delete(IndexColumn* index, std::initializer_list<uint16_t> key) {
  // The key is padded just as in Find, so both address the same row. Callers still need the slot
  // in the answer after the index entry has gone.
  uint16_t k[3] = {};
  std::copy(key.begin(), key.end(), k);
  return EntityDelete(index, k);
}

// "<prefix>, Port A - Addr 1": the module's port and address on the R-Bus.
template <size_t N>
void PortAlias(char (&destination)[N], const char* prefix, char port, int address) {
  std::snprintf(destination, N, "%s, Port %c - Addr %d", prefix, port, address);
}

// Input and output modules: addresses 1 to 4 on port A, then on port B.
template <size_t N>
void FourPerPortAlias(char (&destination)[N], int module) {
  // Module 3 becomes port A, address 3, and module 6 becomes port B, address 2.
  PortAlias(destination, "Default Name", module <= 4 ? 'A' : 'B', module <= 4 ? module : module - 4);
}

// True when `row` of a property table is the live registration of the
// property record at `offset` of the array `arrayKey`. A record's own row
// number is not enough: a record that was never registered reads row 0.
bool OwnsRow(IndexColumn* table, key_t arrayKey, uint32_t offset, uint16_t row) {
  // The row number comes from a stored record and may be stale, so it is checked against the table
  // size before IndexRowAt uses it.
  if (table == nullptr || row >= table->usMaximumNumberOfRows) return false;
  const IndexRow* r = IndexRowAt(table, row);
  // A freed row may since have been given to another property, so being in use is not proof
  // enough. The array key and the offset inside that array must both lead back to this very
  // record.
  return !IndexRowIsFree(r->eRowStatus) && r->kTargetMemoryKey == arrayKey && r->uiTargetMemoryOffset == offset;
}

bool OwnsAnalogRow(const PropertyRow& row, uint16_t slot) {
  // The marker is tested before the row number is used, as a record without it may hold zeros. The
  // offset passed on is that of the whole record: for slot 2 it is twice the size of
  // AnalogProperties.
  auto* ap = static_cast<AnalogProperties*>(PropertyRecord(row, slot));
  return ap != nullptr && ap->usInitialized == kAnalogPropertiesInitialized &&
         OwnsRow(ptrAnalogPropertyTable, row.arrayKey, sizeof(AnalogProperties) * slot, ap->usAnalogIndexRow);
}

bool OwnsDiscreteRow(const PropertyRow& row, uint16_t slot) {
  auto* dp = static_cast<DiscreteProperties*>(PropertyRecord(row, slot));
  return dp != nullptr && dp->usInitialized == kDiscretePropertiesInitialized &&
         OwnsRow(ptrDiscretePropertyTable, row.arrayKey, sizeof(DiscreteProperties) * slot, dp->usDiscreteIndexRow);
}

void SetEnabled(const PropertyRow& row, uint16_t slot, bool enabled) {
  // A count of zero values means an analog property, any other count a discrete one. The table,
  // the ownership test and the record must all follow from this same choice, since the record is
  // handed on as an untyped pointer.
  IndexColumn* table = row.values == 0 ? ptrAnalogPropertyTable : ptrDiscretePropertyTable;
  const bool owns = row.values == 0 ? OwnsAnalogRow(row, slot) : OwnsDiscreteRow(row, slot);
  // Without this exit, a record of zeros would act on row 0, which may belong to another property.
  if (!owns) return;
  void* record = PropertyRecord(row, slot);
  if (enabled) {
    EnablePropertyEntry(table, record);
  } else {
    DisablePropertyEntry(table, record);
  }
}

// Registers the two properties of an input; the mode then picks the live one.
void RegisterRimInputProperties(uint16_t entityID, uint16_t input, uint16_t row) {
  VtlRaInputTableDefinations* in = Input(row);
  if (in == nullptr) return;
  // The buffer is one byte longer than the field and starts as zeros, so a text that fills the
  // field without a terminator still ends properly.
  char text[sizeof in->cVtlRaInputText + 1] = {};
  std::memcpy(text, in->cVtlRaInputText, sizeof in->cVtlRaInputText);
  RegisterProperty(kInputObject, kInputDigitalRow, row, {entityID, input}, text);
  RegisterProperty(kInputObject, kInputAnalogRow, row, {entityID, input}, text);
  auto* dp = static_cast<DiscreteProperties*>(PropertyRecord(kInputDigitalRow, row));
  if (dp != nullptr) {
    // State 0 refers to the low text and state 1 to the high text. The entries hold a key and an
    // offset into the input record, so they point at the record's own text and a later change of
    // that text needs no new registration.
    dp->dvValues[0].eTrapTextKey = refKey::refRemInput;
    dp->dvValues[0].iTrapTextOffset = GetSharedMemoryOffset(in->cVtlRaInputLowText, refKey::refRemInput);
    dp->dvValues[1].eTrapTextKey = refKey::refRemInput;
    dp->dvValues[1].iTrapTextOffset = GetSharedMemoryOffset(in->cVtlRaInputHighText, refKey::refRemInput);
  }
  // Comes last, because SetEnabled acts only on properties that are already registered. Both have
  // been registered by now, and this leaves enabled just the one that fits the mode.
  ApplyRimInputMode(row);
}

struct ModuleRows {
  uint16_t entity = kNoRow;
  uint16_t unit = kNoRow;
};

bool CommonTablesAttached() {
  return ptrCommonVolatileMemory != nullptr && ptrEntPhysicalTableIndex != nullptr && ptrEntityPhyObjects != nullptr &&
         ptrVtlRaUnitIndex != nullptr && ptrVtlRaUnitTableObjects != nullptr;
}

// Steps shared by every kind up to the unit row: the entity with the kind's
// texts, then the unit's index row.
bool BeginModule(const ModuleKind& kind, uint16_t entityID, const char* description, ModuleRows* rows) {
  if (!CommonTablesAttached()) return false;
  if (entityID < kind.first || entityID > kind.last) return false;
  // Asked before CreateEntity, so that a refusal at this point does not leave an entity row behind
  // without its unit.
  if (CheckMaximumRows(ptrVtlRaUnitIndex) == static_cast<int16_t>(kNoRow)) return false;
  rows->entity = CreateEntity(entityID, description);
  EntityPhyDefinations* entity = Entity(rows->entity);
  if (entity == nullptr) return false;
  // Must follow CreateEntity, whose class of container and position 1 it replaces with module and
  // position 2. The kind's own description then takes the place of any text CreateEntity wrote.
  InitEntityCommon(rows->entity);
  CopyText(entity->entPhysicalDescr, kind.description);
  CopyText(entity->entPhysicalModelName, kind.model);
  std::snprintf(entity->entPhysicalName, sizeof entity->entPhysicalName, kind.nameFormat, entityID - kind.base);
  entity->usEntPhysicalIndex = entityID;
  const uint16_t key[1] = {entityID};
  rows->unit = EntityAdd(ptrVtlRaUnitIndex, key, RowStatus::active);
  // The unit record is not cleared here. Its marker still tells the creator whether the module is
  // known, with stored settings to keep, or seen for the first time.
  return Unit(rows->unit) != nullptr;
}

// Temperature, humidity and AC voltage, as the kind has them.
void RegisterUnitProperties(const ModuleKind& kind, uint16_t entityID, const ModuleRows& rows) {
  // The count takes rows from the front: 2 for an output module gives temperature and humidity
  // without AC voltage. DeleteUnitOf takes the same count, so what was registered here is what
  // gets removed.
  RegisterProperties(kUnitObject, std::span(kUnitRows).first(kind.unitProperties), rows.unit, {entityID});
}

// Stored defaults shared by every kind of a module seen for the first time.
void FinishNewModule(const ModuleRows& rows, const char* alias) {
  VtlRaUnitTableDefinations* unit = Unit(rows.unit);
  EntityPhyDefinations* entity = Entity(rows.entity);
  if (unit == nullptr || entity == nullptr) return;
  unit->usVtlRaUnitControl = 1;
  CopyText(entity->entPhysicalAlias, alias);
  CopyText(entity->entPhysicalAssetID, " ");
  CopyText(entity->entPhysicalSerialNumber, " ");
  // The markers go in after the defaults. From now on the creators find the module known and skip
  // this function, until DeleteUnitOf clears the unit record and the marker with it.
  unit->usVtlRaUnitInitialized = kVtlRaUnitMarker;
  entity->usEntityPhysicalInitialized = kEntityPhysicalMarker;
  // InitUnit sets the unit's counter to zero, so it has to run before this point; in the other
  // order the update request would be lost.
  RaiseUpdateCounter(unit->usVtlRaUnitUpdateRequired);
  RaiseUpdateCounter(entity->usEntPhysicalUpdateRequired);
}

// The entity's rows, its status properties and its record; the status record
// itself stays. Answers the entity's slot, or 32766 when it had none.
uint16_t DeleteEntityOf(uint16_t entityID) {
  if (ptrEntPhysicalTableIndex == nullptr) return kNoRow;
  // The index entry goes first and yields the slot. If the entity had none, Entity gives null
  // below and neither the properties nor a record is touched.
  const uint16_t row = Delete(ptrEntPhysicalTableIndex, {entityID});
  if (ptrEntPhysicalContainsTableIndex != nullptr && entityID != kControllerEntityID) {
    Delete(ptrEntPhysicalContainsTableIndex, {kControllerEntityID, entityID});
  }
  if (EntityPhyDefinations* entity = Entity(row)) {
    // The status properties use the entity's slot, so they must go with it; otherwise the next
    // entity given this slot would meet alarms left by the old one.
    RemoveProperties(kEntityStatusRows, row);
    std::memset(entity, 0, sizeof *entity);
  }
  return row;
}

uint16_t DeleteUnitOf(const ModuleKind& kind, uint16_t entityID) {
  if (ptrVtlRaUnitIndex == nullptr) return kNoRow;
  const uint16_t row = Delete(ptrVtlRaUnitIndex, {entityID});
  if (VtlRaUnitTableDefinations* unit = Unit(row)) {
    RemoveProperties(std::span(kUnitRows).first(kind.unitProperties), row);
    // Clearing also wipes the marker, so a module created again under this identifier counts as
    // new and gets its defaults afresh.
    std::memset(unit, 0, sizeof *unit);
  }
  return row;
}

bool InRange(const ModuleKind& kind, uint16_t entityID) { return entityID >= kind.first && entityID <= kind.last; }

}  // namespace

// ------------------------------------------------------------------ entity

uint16_t CreateEntity(uint16_t entityID, const char* description) {
  if (ptrEntPhysicalTableIndex == nullptr || ptrEntityPhyObjects == nullptr) return kNoRow;
  const uint16_t key[1] = {entityID};
  const uint16_t row = EntityAdd(ptrEntPhysicalTableIndex, key, RowStatus::active);
  EntityPhyDefinations* entity = Entity(row);
  if (entity == nullptr) return kNoRow;
  // Every entity lies inside the controller, which lies inside nothing.
  if (ptrEntPhysicalContainsTableIndex != nullptr && entityID != kControllerEntityID) {
    const uint16_t contained[2] = {kControllerEntityID, entityID};
    EntityAdd(ptrEntPhysicalContainsTableIndex, contained, RowStatus::active);
  }
  if (description != nullptr && description[0] != '\0') CopyText(entity->entPhysicalDescr, description);
  // Integer division drops the last two digits: 113 / 100 * 100 is 100. For a module this is
  // provisional, since InitEntityCommon writes the controller's identifier over it.
  entity->entPhysicalContainedIn = static_cast<uint16_t>(entityID / 100 * 100);
  entity->entPhysicalClass = static_cast<uint16_t>(EntPhysicalClass::container);
  entity->entPhysicalParentRelPos = 1;
  entity->entPhysicalIsFRU = 1;
  return row;
}

void InitEntityCommon(uint16_t entityRow) {
  EntityPhyDefinations* entity = Entity(entityRow);
  if (entity == nullptr) return;
  CopyText(entity->entPhysicalMfgName, "Vantrel");
  CopyText(entity->entPhysicalSoftwareRev, " ");
  entity->entPhysicalClass = static_cast<uint16_t>(EntPhysicalClass::module);
  entity->entPhysicalParentRelPos = 2;
  entity->entPhysicalContainedIn = kControllerEntityID;
}

void InitUnit(uint16_t unitRow) {
  VtlRaUnitTableDefinations* unit = Unit(unitRow);
  if (unit == nullptr) return;
  unit->usVtlRaUnitStatus = 1;
  unit->usVtlRaUnitAcVoltage = kNoReadingValue;
  unit->usVtlRaUnitBusVoltage = kNoReadingValue;
  unit->sVtlRaUnitTemperature = static_cast<int16_t>(kNoReadingValue);
  unit->usVtlRaUnitHumidity = kNoReadingValue;
  unit->uiVtlRaUnitPollTimeMs = 0;
  unit->uiVtlRaUnitPolls = 0;
  unit->uiVtlRaUnitErrors = 0;
  unit->ucVtlRaSummaryAlarmStatus = 0;
  // Earlier update and delete requests are dropped alike, so a module being set up again does not
  // carry an old request along.
  SetUpdateCounter(unit->usVtlRaUnitUpdateRequired, 0);
  SetUpdateCounter(unit->usVtlRaUnitDeleteRequired, 0);
  unit->ucVtlRaUnitDeviceAddress = 1;
  unit->ucVtlRaUnitDeviceDiscoveryAddress = 1;
  unit->ucVtlRaUnitDeviceDiscovery = 1;
  unit->ucVtlRaUnitDeviceDiscoveryAddressFlag = 0;
  unit->ucVtlRaUnitDeviceDiscoveryType = 1;
  // Only an unset control gets the default of 1; any other stored value survives, which matters
  // for the kinds that call this on every creation.
  if (unit->usVtlRaUnitControl == 0) unit->usVtlRaUnitControl = 1;
}

void InitEntityExtensionAlarms(uint16_t entityID, uint16_t entityRow, const char* deviceText) {
  // The status record is not looked up by identifier: it sits at the entity's row number. An
  // unattached table or a row out of range ends the call, and no communication or composite alarm
  // is registered.
  VtlEntityStatusTableDefinations* status = At(ptrVtlEntityStatusTableObjects, entityRow, kMaxEntities);
  if (status == nullptr) return;
  status->vtlEntityComStatus = 1;
  status->sequentialErrors = 0;
  status->usVtlEntityStatusInitialized = kVtlEntityStatusMarker;
  const char* device = deviceText != nullptr ? deviceText : "";
  char text[64];
  // The device text "RIM" gives "RIM Communications" here and "RIM Composite Alarm" below. Modules
  // of one kind share these texts and are told apart by the entity identifier in the key.
  std::snprintf(text, sizeof text, "%s Communications", device);
  RegisterProperty(kEntityStatusObject, kEntityStatusRows[0], entityRow, {entityID}, text);
  std::snprintf(text, sizeof text, "%s Composite Alarm", device);
  RegisterProperty(kEntityStatusObject, kEntityStatusRows[1], entityRow, {entityID}, text);
}

void InitVirtualStringFcsAlarms(uint16_t vStringRow, uint16_t vStringEntityID) {
  if (vStringRow >= kMaxVirtualStrings) return;
  // The bracket puts off sorting to its end. Brackets nest: when CreateFCS calls this, its own
  // bracket is still open and the sort waits for that one.
  BulkChange bulk;
  RegisterProperties(kVirtualStringPropertyObject, kVirtualStringFcsProperties, vStringRow, {vStringEntityID});
}

void ApplyRimInputMode(uint16_t inputRow) {
  const VtlRaInputTableDefinations* in = Input(inputRow);
  if (in == nullptr) return;
  // Any mode that is not digital, a bad value included, is taken as analog, so one of the two
  // properties is always chosen.
  const bool digital = in->usVtlRaInputMode == static_cast<uint16_t>(InputMode::digital);
  // Enable first, so that the input never has both alarms off in between.
  SetEnabled(digital ? kInputDigitalRow : kInputAnalogRow, inputRow, true);
  SetEnabled(digital ? kInputAnalogRow : kInputDigitalRow, inputRow, false);
}

// ------------------------------------------------------------ poller access

namespace {

// Maps a poller's name for a property to its row. The slot that goes with it belongs to that
// property's own array: a unit row for the unit values, an entity row for the status, an input row
// for the inputs.
const PropertyRow& RowOf(RemProperty property) {
  switch (property) {
    case RemProperty::unitTemperature: return kUnitRows[0];
    case RemProperty::unitHumidity: return kUnitRows[1];
    case RemProperty::unitAcVoltage: return kUnitRows[2];
    case RemProperty::entityComStatus: return kEntityStatusRows[0];
    case RemProperty::entityComposite: return kEntityStatusRows[1];
    case RemProperty::inputDigital: return kInputDigitalRow;
    case RemProperty::inputAnalog: return kInputAnalogRow;
    case RemProperty::ugmDifferential: return kUgmRows[0];
    case RemProperty::ugmCommonMode: return kUgmRows[1];
    case RemProperty::ugmReferenceError: return kUgmRows[2];
    case RemProperty::ugmTrouble: return kUgmRows[3];
    case RemProperty::deviceComStatus: return kDeviceRows[0];
  }
  return kUnitRows[0];
}

}  // namespace

AnalogProperties* RemAnalogProperty(RemProperty property, uint16_t slot) {
  const PropertyRow& row = RowOf(property);
  // Answers null for a discrete property too, so the cast below cannot meet a record of the wrong
  // type. A slot whose property was never registered or has been removed gives null as well.
  if (row.values != 0 || !OwnsAnalogRow(row, slot)) return nullptr;
  return static_cast<AnalogProperties*>(PropertyRecord(row, slot));
}

DiscreteProperties* RemDiscreteProperty(RemProperty property, uint16_t slot) {
  const PropertyRow& row = RowOf(property);
  if (row.values == 0 || !OwnsDiscreteRow(row, slot)) return nullptr;
  return static_cast<DiscreteProperties*>(PropertyRecord(row, slot));
}

uint8_t RemPropertySeverity(RemProperty property, uint16_t slot, uint8_t summary) {
  if (RowOf(property).values == 0) return GetAnalogAlarmStatus(RemAnalogProperty(property, slot), summary);
  return GetDiscreteAlarmStatus(RemDiscreteProperty(property, slot), summary);
}

bool RemPropertyNominal(RemProperty property, uint16_t slot) {
  if (RowOf(property).values == 0) {
    const AnalogProperties* ap = RemAnalogProperty(property, slot);
    // A property that is not registered counts as nominal, so a caller waiting for the nominal
    // state is not held up by a property the module does not have.
    return ap == nullptr || ap->enumCurrentAlarmState == cas::casNominal;
  }
  const DiscreteProperties* dp = RemDiscreteProperty(property, slot);
  return dp == nullptr || dp->enumDiscreteAlarmState == DiscreteAlarmState::dasNominal;
}

void SetRemPropertyEnabled(RemProperty property, uint16_t slot, bool enabled) {
  SetEnabled(RowOf(property), slot, enabled);
}

// ---------------------------------------------------------------- dispatch

uint16_t CreateRem(uint16_t entityID) {
  // The empty description leaves the texts to the kind, and inputs and outputs are asked for in
  // full number. The answer is the slot in the unit array, or kNoRow when creation fails or the
  // identifier belongs to no kind.
  if (InRange(kRim, entityID)) return CreateRIM(entityID, kRimInputs, "");
  if (InRange(kRom, entityID)) return CreateROM(entityID, kRomOutputs, "");
  if (InRange(kFcs, entityID)) return CreateFCS(entityID, "");
  if (InRange(kUgm, entityID)) return CreateUGM(entityID, "");
  if (InRange(kMbi, entityID)) return CreateMBI(entityID, "");
  return kNoRow;
}

void DeleteRem(uint16_t entityID) {
  if (InRange(kRim, entityID)) {
    DeleteRIM(entityID);
  } else if (InRange(kRom, entityID)) {
    DeleteROM(entityID);
  } else if (InRange(kFcs, entityID)) {
    DeleteFCS(entityID);
  } else if (InRange(kUgm, entityID)) {
    DeleteUGM(entityID);
  } else if (InRange(kMbi, entityID)) {
    DeleteMBI(entityID);
  }
}

// ---------------------------------------------------------------- creators

uint16_t CreateRIM(uint16_t entityID, uint16_t inputs, const char* description) {
  if (ptrVtlRaInputIndex == nullptr || ptrVtlRaInputTableObjects == nullptr) return kNoRow;
  ModuleRows rows;
  if (!BeginModule(kRim, entityID, description, &rows)) return kNoRow;
  // The second column starts at 0 here, while the inputs are looked up below as 1 to kRimInputs. A
  // larger request is cut to kRimInputs, the highest number the lookups and DeleteRIM reach.
  uint16_t key[2] = {entityID, 0};
  CreateRows(ptrVtlRaInputIndex, key, std::min(inputs, kRimInputs));

  VtlRaUnitTableDefinations* unit = Unit(rows.unit);
  // Taken once, while the marker is still untouched, because two blocks below depend on it. A
  // known module skips both and keeps its readings, texts and settings; CreateFCS and CreateMBI
  // differ, as they reset the unit every time.
  const bool fresh = unit->usVtlRaUnitInitialized != kVtlRaUnitMarker;
  if (fresh) {
    InitUnit(rows.unit);
    for (uint16_t i = 1; i <= kRimInputs; ++i) {
      if (VtlRaInputTableDefinations* in = Input(Find(ptrVtlRaInputIndex, {entityID, i}))) {
        in->usVtlRaInputDigitalState = kNoReadingValue;
        in->vtlRaInputAnalogRawValue = static_cast<int16_t>(kNoReadingValue);
        in->vtlRaInputAnalogValue = static_cast<int16_t>(kNoReadingValue);
      }
    }
  }
  RegisterUnitProperties(kRim, entityID, rows);
  InitEntityExtensionAlarms(entityID, rows.entity, kRim.deviceText);

  const int module = entityID - kRim.base;
  if (fresh) {
    for (uint16_t i = 1; i <= kRimInputs; ++i) {
      VtlRaInputTableDefinations* in = Input(Find(ptrVtlRaInputIndex, {entityID, i}));
      // A missing input ends the call before the marker is set, so the next CreateRIM takes the
      // module as new and writes the defaults again.
      if (in == nullptr) return kNoRow;
      std::snprintf(in->cVtlRaInputText, sizeof in->cVtlRaInputText, "RIM %d, Input %d text ", module, i);
      std::snprintf(in->cVtlRaInputLowText, sizeof in->cVtlRaInputLowText, "RIM %d, Input %d, low text", module, i);
      std::snprintf(in->cVtlRaInputHighText, sizeof in->cVtlRaInputHighText, "RIM %d, Input %d, high text", module,
                    i);
      in->usVtlRaInputMode = static_cast<uint16_t>(InputMode::digital);
      in->sVtlRaInputDigitalThreshold = 100;
      // A slope of 1/1 and an offset of 0/1 leave a value unscaled, and neither denominator is
      // zero.
      in->sVtlRaInputAnalogSlopeNumerator = 1;
      in->sVtlRaInputAnalogSlopeDenominator = 1;
      in->sVtlRaInputAnalogOffsetNumerator = 0;
      in->sVtlRaInputAnalogOffsetDenominator = 1;
      in->sVtlRaInputAnalogDecimalPlaces = 2;
      CopyText(in->cVtlRaInputAnalogUnits, "VDC");
    }
    char alias[36];
    FourPerPortAlias(alias, module);
    FinishNewModule(rows, alias);
  }
  // Runs for new and known modules alike, and after the defaults: registration copies the input's
  // text and looks at its mode, which a new module does not have until then. Inputs without a row
  // are passed over.
  for (uint16_t i = 1; i <= kRimInputs; ++i) {
    const uint16_t inputRow = Find(ptrVtlRaInputIndex, {entityID, i});
    if (Input(inputRow) != nullptr) RegisterRimInputProperties(entityID, i, inputRow);
  }
  return rows.unit;
}

uint16_t CreateROM(uint16_t entityID, uint16_t outputs, const char* description) {
  if (ptrVtlRaOutputIndex == nullptr || ptrVtlRaOutputTableObjects == nullptr) return kNoRow;
  ModuleRows rows;
  if (!BeginModule(kRom, entityID, description, &rows)) return kNoRow;
  uint16_t key[2] = {entityID, 0};
  CreateRows(ptrVtlRaOutputIndex, key, std::min(outputs, kRomOutputs));

  const bool fresh = Unit(rows.unit)->usVtlRaUnitInitialized != kVtlRaUnitMarker;
  if (fresh) InitUnit(rows.unit);
  RegisterUnitProperties(kRom, entityID, rows);
  InitEntityExtensionAlarms(entityID, rows.entity, kRom.deviceText);
  // A known module is done here: its output texts, modes and requested states stay as stored. No
  // properties are registered for single outputs, so nothing is left to do for them.
  if (!fresh) return rows.unit;

  const int module = entityID - kRom.base;
  for (uint16_t o = 1; o <= kRomOutputs; ++o) {
    VtlRaOutputTableDefinations* out = Output(Find(ptrVtlRaOutputIndex, {entityID, o}));
    if (out == nullptr) break;
    std::snprintf(out->cVtlRaOutputText, sizeof out->cVtlRaOutputText, "ROM %d, Output %d text", module, o);
    std::snprintf(out->cVtlRaOutputState1Text, sizeof out->cVtlRaOutputState1Text, "ROM %d, Output %d, State 1 text",
                  module, o);
    std::snprintf(out->cVtlRaOutputState2Text, sizeof out->cVtlRaOutputState2Text, "ROM %d, Output %d, State 2 text",
                  module, o);
    out->usVtlRaOutputType = 1;
    out->uiVtlRaOutputMode = 0;
    out->usVtlRaOutputRequestedState = 1;
  }
  char alias[36];
  FourPerPortAlias(alias, module);
  FinishNewModule(rows, alias);
  return rows.unit;
}

uint16_t CreateUGM(uint16_t entityID, const char* description) {
  if (ptrVtlRaUgmIndex == nullptr || ptrVtlRaUgmTableObjects == nullptr) return kNoRow;
  ModuleRows rows;
  if (!BeginModule(kUgm, entityID, description, &rows)) return kNoRow;
  const uint16_t key[1] = {entityID};
  const uint16_t ugmRow = EntityAdd(ptrVtlRaUgmIndex, key, RowStatus::active);
  VtlRaUgmTableDefinations* ugm = Ugm(ugmRow);
  if (ugm == nullptr) return kNoRow;

  const bool fresh = Unit(rows.unit)->usVtlRaUnitInitialized != kVtlRaUnitMarker;
  if (fresh) {
    InitUnit(rows.unit);
    const auto none = static_cast<int16_t>(kNoReadingValue);
    ugm->sVtlRaUgmNegativeBatteryVoltage = none;
    ugm->sVtlRaUgmPositiveBatteryVoltage = none;
    ugm->sVtlRaUgmV3Voltage = none;
    ugm->sVtlRaUgmDifferentialVoltage = none;
    ugm->sVtlRaUgmCommonModeVoltage = none;
    ugm->sVtlRaUgmReferenceError = none;
    ugm->usVtlRaUgmTroubleAlarm = 1;
    ugm->usVtlRaUgmTroubleHints = 0;
    ugm->cVtlRaUgmVirtualString = 0;
    ugm->sVtlRaUgmVirtualStringVoltage = 0;
    ugm->cClearVirtualStringData = 0;
  }
  RegisterUnitProperties(kUgm, entityID, rows);
  // The slot is the one in the monitor array, since DeleteUGM removes these properties by that
  // slot; the unit's slot may be another number.
  RegisterProperties(kUgmObject, kUgmRows, ugmRow, {entityID});
  InitEntityExtensionAlarms(entityID, rows.entity, kUgm.deviceText);
  if (fresh) {
    // Addresses 1 to 3 on port A, then on port B.
    const int monitor = entityID - kUgm.base;
    char alias[36];
    // Monitor 3 is port A, address 3, and monitor 5 is port B, address 2. FourPerPortAlias does
    // not fit, as it splits after 4.
    PortAlias(alias, "UGM", monitor <= 3 ? 'A' : 'B', monitor <= 3 ? monitor : monitor - 3);
    FinishNewModule(rows, alias);
  }
  return rows.unit;
}

uint16_t CreateFCS(uint16_t entityID, const char* description) {
  if (ptrVtlRaFcsIndex == nullptr || ptrVtlRaFcsTableObjects == nullptr) return kNoRow;
  BulkChange bulk;
  ModuleRows rows;
  if (!BeginModule(kFcs, entityID, description, &rows)) return kNoRow;
  const uint16_t key[1] = {entityID};
  const uint16_t fcsRow = EntityAdd(ptrVtlRaFcsIndex, key, RowStatus::active);
  VtlRaFcsTableDefinations* fcs = Fcs(fcsRow);
  if (fcs == nullptr) return kNoRow;

  const bool fresh = Unit(rows.unit)->usVtlRaUnitInitialized != kVtlRaUnitMarker;
  // Runs on every creation, known sensor or not, so readings, sample sums and counts start over.
  // The polarities below are spared for a sensor that already has its marker.
  InitUnit(rows.unit);
  fcs->ucVtlRaFcsRippleMeasurementControl = 0;
  fcs->uiVtlRaFcsSampleCount = 0;
  fcs->iVtlRaFcsSampleTotal = 0;
  fcs->sVtlRaFcsAverage = 0;
  fcs->usVtlRaFcsSamples = 10;
  fcs->usVtlRaFcsDischargeStatusCount = 0;
  fcs->usVtlRaFcsFloatSensorStatus = 1;
  fcs->ucVtlRaFcsFloatSensorStatusCount = 0;
  EntityPhyDefinations* entity = Entity(rows.entity);
  PortAlias(entity->entPhysicalAlias, "Default Name", 'A', entityID - kFcs.base);
  CopyText(entity->entPhysicalAssetID, " ");
  CopyText(entity->entPhysicalHardwareRev, " ");
  CopyText(entity->entPhysicalFirmwareRev, " ");
  // The sensor record has its own marker. With it in place the two polarities keep their stored
  // values; without it both become 1.
  if (fcs->usVtlRaFcsInitialized != kVtlRaFcsMarker) {
    fcs->ucVtlRaFcsFloatCurrentPolarity = 1;
    fcs->ucVtlRaFcsDischargeCurrentPolarity = 1;
  }
  RegisterUnitProperties(kFcs, entityID, rows);
  RegisterProperties(kFcsObject, kFcsRows, fcsRow, {entityID});
  InitEntityExtensionAlarms(entityID, rows.entity, kFcs.deviceText);
  if (fresh) {
    FinishNewModule(rows, "Default FCS Name");
    fcs->usVtlRaFcsInitialized = kVtlRaFcsMarker;
  }

  // The sensor also serves the first substring of its split string.
  const uint16_t string = entityID - kFcs.base;
  // Sensor and string share a number: entity 132 is sensor 2 on string 2. The link is made only in
  // split mode and when the string and virtual string tables are attached; otherwise the sensor is
  // created without it.
  if (ptrVtlBatAgentObjects != nullptr && ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings == kSplitVirtualStrings &&
      ptrVtlBatStringIndex != nullptr && ptrVtlBatStringObjects != nullptr && ptrVtlBatVirtualStringIndex != nullptr &&
      ptrVtlBatVirtualStringObjects != nullptr) {
    const VtlBatStringDefinations* s = At(ptrVtlBatStringObjects, Find(ptrVtlBatStringIndex, {string}), kMaxStrings);
    const uint16_t vString = SubstringEntityID(string, 1);
    const uint16_t vRow = Find(ptrVtlBatVirtualStringIndex, {vString});
    VtlBatVirtualStringDefinations* v = At(ptrVtlBatVirtualStringObjects, vRow, kMaxVirtualStrings);
    // A string with zero jars per substring is not split, so it has no first substring to link.
    if (s != nullptr && s->ucVtlBatStringJarsPerSubString != 0 && v != nullptr) {
      v->ucVtlBatVirtualStringCurrentSensor = static_cast<uint8_t>(string);
      InitVirtualStringFcsAlarms(vRow, vString);
    }
  }
  return rows.unit;
}

uint16_t CreateMBI(uint16_t entityID, const char* description) {
  if (ptrVtlRaDeviceIndex == nullptr || ptrVtlRaDeviceTableObjects == nullptr) return kNoRow;
  BulkChange bulk;
  ModuleRows rows;
  if (!BeginModule(kMbi, entityID, description, &rows)) return kNoRow;

  VtlRaUnitTableDefinations* unit = Unit(rows.unit);
  const bool fresh = unit->usVtlRaUnitInitialized != kVtlRaUnitMarker;
  InitUnit(rows.unit);
  // The loop makes one row per device number, keyed by the interface and that number. Polls,
  // errors and states start over each time.
  for (uint16_t d = 1; d <= kMbiDevices; ++d) {
    const uint16_t key[2] = {entityID, d};
    const uint16_t deviceRow = EntityAdd(ptrVtlRaDeviceIndex, key, RowStatus::active);
    VtlRaDeviceTableDefinations* device = Device(deviceRow);
    if (device == nullptr) break;
    device->usVtlRaMbiDeviceComStatus = 2;
    device->uiVtlRaMbiDevicePolls = 0;
    device->uiVtlRaMbiDeviceErrors = 0;
    device->usVtlRaMbiDeviceSequentialErrors = 0;
    device->ucVtlRaMbiDeviceVstringsCreated = 0;
    device->ucVtlRaMbiDeviceState = 1;
    device->ucVtlRaMbiDeviceDiscoveryState = 1;
    device->ucVtlRaMbiDeviceNumber = static_cast<uint8_t>(d);
    // The slot is the device's row, not the unit's, and the key carries the device number so that
    // the devices of one interface stay distinct.
    RegisterProperties(kDeviceObject, kDeviceRows, deviceRow, {entityID, d});
    // Name and type are settings. They are written only for a device without the marker, so a
    // known device keeps them while its counters are cleared. The update request is raised just
    // for the new one.
    if (device->usVtlRaDeviceInitialized != kVtlRaDeviceMarker) {
      CopyText(device->cVtlRaDeviceName, "Default Device Name");
      device->ucVtlRaMbiDeviceType = 0;
      RaiseUpdateCounter(device->usVtlRaDeviceUpdateRequired);
    }
    device->usVtlRaDeviceInitialized = kVtlRaDeviceMarker;
  }
  EntityPhyDefinations* entity = Entity(rows.entity);
  PortAlias(entity->entPhysicalAlias, "Default Name", 'A', entityID - kMbi.base);
  CopyText(entity->entPhysicalAssetID, " ");
  CopyText(entity->entPhysicalHardwareRev, " ");
  CopyText(entity->entPhysicalFirmwareRev, " ");

  RegisterUnitProperties(kMbi, entityID, rows);
  InitEntityExtensionAlarms(entityID, rows.entity, kMbi.deviceText);
  if (fresh) FinishNewModule(rows, "Default MBI Name");
  unit->ucVtlRaUnitDeviceDiscoveryAddress = 1;
  unit->ucVtlRaUnitDeviceAddress = 1;
  unit->ucVtlRaUnitDeviceDiscovery = 1;
  return rows.unit;
}

// ---------------------------------------------------------------- deleters

void DeleteRIM(uint16_t entityID) {
  ConsolePrintf("DeleteRIM() START Entity %d \n\r", entityID);
  if (!InRange(kRim, entityID)) return;
  DeleteEntityOf(entityID);
  const uint16_t unitRow = DeleteUnitOf(kRim, entityID);
  if (ptrVtlRaInputIndex != nullptr) {
    for (uint16_t i = 1; i <= kRimInputs; ++i) {
      // All possible inputs are tried, as fewer may have been created. A missing one gives a null
      // record and the loop goes on.
      const uint16_t row = Delete(ptrVtlRaInputIndex, {entityID, i});
      if (VtlRaInputTableDefinations* in = Input(row)) {
        RemoveProperties(kInputRows, row);
        std::memset(in, 0, sizeof *in);
      }
    }
  }
  ConsolePrintf("DeleteRIM() END   row %d\n\r", unitRow);
}

void DeleteROM(uint16_t entityID) {
  if (!InRange(kRom, entityID)) return;
  DeleteEntityOf(entityID);
  DeleteUnitOf(kRom, entityID);
  if (ptrVtlRaOutputIndex == nullptr) return;
  for (uint16_t o = 1; o <= kRomOutputs; ++o) {
    // No properties were registered for single outputs, so deleting the index row and clearing the
    // record is enough.
    if (VtlRaOutputTableDefinations* out = Output(Delete(ptrVtlRaOutputIndex, {entityID, o}))) {
      std::memset(out, 0, sizeof *out);
    }
  }
}

void DeleteUGM(uint16_t entityID) {
  ConsolePrintf("DeleteUGM() START, Entity %d \n\r", entityID);
  if (!InRange(kUgm, entityID)) return;
  const uint16_t entityRow = DeleteEntityOf(entityID);
  const uint16_t unitRow = DeleteUnitOf(kUgm, entityID);
  uint16_t ugmRow = kNoRow;
  if (ptrVtlRaUgmIndex != nullptr) {
    ugmRow = Delete(ptrVtlRaUgmIndex, {entityID});
    if (VtlRaUgmTableDefinations* ugm = Ugm(ugmRow)) {
      RemoveProperties(kUgmRows, ugmRow);
      std::memset(ugm, 0, sizeof *ugm);
    }
  }
  ConsolePrintf("DeleteUGM() END, entityRow %d, unitRow %d, ugmRow %d\n\r", entityRow, unitRow, ugmRow);
}

void DeleteFCS(uint16_t entityID) {
  // StopTelnetDebug is called only after a StartTelnetDebug that answered nonzero. The pair is
  // closed at once, so the early return below cannot leave it open.
  if (StartTelnetDebug() != 0) {
    ConsolePrintf("DeleteFCS() START, Entity %d \n\r", entityID);
    StopTelnetDebug();
  }
  if (!InRange(kFcs, entityID)) return;
  // The tables sort once, when the last bracket closes.
  BulkChange bulk;
  const uint16_t entityRow = DeleteEntityOf(entityID);
  if (ptrVtlRaFcsIndex != nullptr) {
    const uint16_t fcsRow = Delete(ptrVtlRaFcsIndex, {entityID});
    if (VtlRaFcsTableDefinations* fcs = Fcs(fcsRow)) {
      RemoveProperties(kFcsRows, fcsRow);
      std::memset(fcs, 0, sizeof *fcs);
    }
  }
  const uint16_t unitRow = DeleteUnitOf(kFcs, entityID);

  // The sensor number is also the number of its battery string, as in CreateFCS: entity 132 leads
  // to string 2.
  const uint16_t string = entityID - kFcs.base;
  uint16_t stringRow = kNoRow;
  if (ptrVtlBatStringIndex != nullptr) stringRow = Find(ptrVtlBatStringIndex, {string});
  if (VtlBatStringDefinations* s = At(ptrVtlBatStringObjects, stringRow, kMaxStrings)) {
    // The string itself stays, but it has lost its current sensor. The currents go to the
    // no-reading mark, so that the last measured values do not linger.
    s->sVtlBatStringFloatCurrent = static_cast<int16_t>(kNoReadingValue);
    s->usVtlBatStringRippleCurrent = kNoReadingValue;
    s->sVtlBatStringDischargeCurrent = static_cast<int16_t>(kNoReadingValue);
    s->ucVtlBatStringCurrentSensorDischarge = 1;
    RemoveProperties(kStringFcsProperties, stringRow);
    RaiseUpdateCounter(s->usVtlBatStringUpdateRequired);
  }
  if (ptrVtlBatAgentObjects != nullptr && ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings == kSplitVirtualStrings &&
      ptrVtlBatVirtualStringIndex != nullptr) {
    // Undoes the link CreateFCS made. Jars per substring are not asked for here, so a link made
    // before that setting changed is still cut.
    const uint16_t vString = SubstringEntityID(string, 1);
    const uint16_t vRow = Find(ptrVtlBatVirtualStringIndex, {vString});
    if (VtlBatVirtualStringDefinations* v = At(ptrVtlBatVirtualStringObjects, vRow, kMaxVirtualStrings)) {
      v->ucVtlBatVirtualStringCurrentSensor = 0;
      RemoveProperties(kVirtualStringFcsProperties, vRow);
      ConsolePrintf("DeleteFCS() Virtual String %d\n\r", vString);
    }
  }
  if (StartTelnetDebug() != 0) {
    ConsolePrintf("DeleteFCS() END unitRow %d, stringRow %d, entityRow %d, Entity %d\n\r", unitRow, stringRow,
                  entityRow, entityID);
    StopTelnetDebug();
  }
}

void DeleteMBI(uint16_t entityID) {
  ConsolePrintf("DeleteMBI() START, Entity %d \n\r", entityID);
  if (!InRange(kMbi, entityID)) return;
  // The tables sort once, when the last bracket closes.
  BulkChange bulk;
  const uint16_t entityRow = DeleteEntityOf(entityID);
  const uint16_t unitRow = DeleteUnitOf(kMbi, entityID);
  uint16_t vRow = kNoRow;
  if (ptrVtlRaDeviceIndex != nullptr) {
    for (uint16_t d = 1; d <= kMbiDevices; ++d) {
      const uint16_t deviceRow = Delete(ptrVtlRaDeviceIndex, {entityID, d});
      VtlRaDeviceTableDefinations* device = Device(deviceRow);
      // A gap does not end the loop, as later device numbers may still have rows.
      if (device == nullptr) continue;
      // Has to be read before the record is cleared, because clearing wipes the link to the
      // virtual string.
      const auto vString = static_cast<uint16_t>(device->usVtlRaDeviceVirtualStringEntityID);
      RemoveProperties(kDeviceRows, deviceRow);
      std::memset(device, 0, sizeof *device);
      // Zero stands for no virtual string, and then no search is made and the row stays kNoRow.
      vRow = vString != 0 && ptrVtlBatVirtualStringIndex != nullptr ? Find(ptrVtlBatVirtualStringIndex, {vString})
                                                                     : kNoRow;
      if (VtlBatVirtualStringDefinations* v = At(ptrVtlBatVirtualStringObjects, vRow, kMaxVirtualStrings)) {
        // The virtual string is not deleted here. Raising the counter only asks for it, so this
        // function leaves its row and record in place.
        RaiseUpdateCounter(v->usVtlBatVirtualStringDeleteRequired);
      }
      char line[kLogTextMax + 1];
      std::snprintf(line, sizeof line, "DeleteMBI(), Delete Device %d row %d, and associated virtual string %d row %d",
                    d, deviceRow, vString, vRow);
      LogDebug(line);
      ConsolePrintf("%s\n\r", line);
    }
  }
  // The row printed as stringRow is the one found for the last device that had a record, or kNoRow
  // if there was none.
  ConsolePrintf("DeleteMBI() END unitRow %d, stringRow %d, entityRow %d, entity %d\n\r", unitRow, vRow, entityRow,
                entityID);
}
