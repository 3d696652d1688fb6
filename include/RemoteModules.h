// Creation and deletion of the remote modules on the R-Bus (input and output
// modules, float current sensors, ground monitors, Modbus interfaces) and of
// the ENTITY-MIB physical entities they are: entity, unit and kind records,
// their index rows and their alarm properties, all from one entity identifier.
#pragma once
#include <cstdint>

#include "AlarmProperties.h"

// Identifier ranges of the module kinds.
constexpr uint16_t kFirstRimEntity = 111, kLastRimEntity = 118;
constexpr uint16_t kFirstRomEntity = 121, kLastRomEntity = 128;
constexpr uint16_t kFirstFcsEntity = 131, kLastFcsEntity = 136;
constexpr uint16_t kFirstUgmEntity = 141, kLastUgmEntity = 146;
constexpr uint16_t kFirstMbiEntity = 151, kLastMbiEntity = 154;
constexpr uint16_t kRimInputs = 6;
constexpr uint16_t kRomOutputs = 4;
constexpr uint16_t kMbiDevices = 8;

// What the pollers of a kind share (and the uploader, which finds a module's
// entity by kind, port and address): its type byte, entity base, numbers,
// ports, timing and error limit.
struct ModuleKindRule {
  uint8_t type;
  uint16_t entityBase;
  int count;            // numbers 1 to count
  int perPort;          // numbers above it are on port 2
  uint32_t intervalMs;  // a poll is due this long after the last
  int32_t errorLimit;   // communications fail when sequential errors exceed it
  uint32_t counterCap;  // the unit's poll and error counters stop here
  const char* name;
  uint32_t minReply;    // bytes of the shortest reply that holds every field read (sum and end byte included)
};
constexpr ModuleKindRule kRimRule{1, 110, 8, 4, 1000, 4, 0xFFFFFF, "RIM", 28};
constexpr ModuleKindRule kRomRule{2, 120, 8, 4, 1000, 2, 0xFFFFFF, "ROM", 14};
constexpr ModuleKindRule kFcsRule{3, 130, 6, 6, 4000, 2, 0xFFFFFFFF, "FCS", 22};
constexpr ModuleKindRule kUgmRule{4, 140, 6, 3, 1000, 4, 0xFFFFFF, "UGM", 22};
constexpr ModuleKindRule kMbiRule{5, 150, 4, 4, 1000, 4, 0xFFFFFFFF, "MBI", 12};

// The float current sensor of physical string s is entity 130 + s, for the
// strings 1 to 6 only: above them the identifiers belong to ground monitors
// and Modbus interfaces. 0 when the string has no float current sensor.
constexpr uint16_t FcsEntityOfString(unsigned string) {
  return string >= 1 && string <= 6 ? static_cast<uint16_t>(130 + string) : 0;
}

// Dispatch by identifier range. CreateRem answers the module's unit slot, or
// 32766 when refused or for an identifier outside every range.
uint16_t CreateRem(uint16_t entityID);
void DeleteRem(uint16_t entityID);

uint16_t CreateRIM(uint16_t entityID, uint16_t inputs, const char* description);
uint16_t CreateROM(uint16_t entityID, uint16_t outputs, const char* description);
uint16_t CreateFCS(uint16_t entityID, const char* description);
uint16_t CreateUGM(uint16_t entityID, const char* description);
uint16_t CreateMBI(uint16_t entityID, const char* description);

void DeleteRIM(uint16_t entityID);
void DeleteROM(uint16_t entityID);
void DeleteFCS(uint16_t entityID);
void DeleteUGM(uint16_t entityID);
void DeleteMBI(uint16_t entityID);

// The physical entity and its place in the containment table; answers the
// entity's slot or 32766. Entity 1 (the controller) contains the others and
// is never listed as containing itself.
uint16_t CreateEntity(uint16_t entityID, const char* description);
void InitEntityCommon(uint16_t entityRow);
void InitUnit(uint16_t unitRow);
// Communications and composite-alarm status of an entity (modules and the
// controller), with their two properties; deviceText names the entity in traps.
void InitEntityExtensionAlarms(uint16_t entityID, uint16_t entityRow, const char* deviceText);
// Float and ripple current properties of a virtual string served by a float
// current sensor.
void InitVirtualStringFcsAlarms(uint16_t vStringRow, uint16_t vStringEntityID);

// Makes a remote input's alarm follow its mode: the digital-state property
// is enabled and the analog-value property disabled for a digital input, the
// other way round for an analog one. Call it wherever the mode becomes known
// or changes (creation, restore of the settings, an operator's change).
void ApplyRimInputMode(uint16_t inputRow);

// The alarm properties of a module that its poller reads for the summary and
// composite status and switches on activation. The slot is the row of the
// record the property watches: the unit row (temperature, humidity, AC
// voltage), the entity row (communications, composite), the input row or the
// ground monitor row, the battery pack's device row.
enum class RemProperty {
  unitTemperature, unitHumidity, unitAcVoltage, entityComStatus, entityComposite, inputDigital, inputAnalog,
  ugmDifferential, ugmCommonMode, ugmReferenceError, ugmTrouble, deviceComStatus,
};
// The registered analog or discrete record, or null (not attached, never
// registered, or the other kind).
AnalogProperties* RemAnalogProperty(RemProperty property, uint16_t slot);
DiscreteProperties* RemDiscreteProperty(RemProperty property, uint16_t slot);
// Severity of a registered property (2 major, 1 minor) ORed into `summary`.
uint8_t RemPropertySeverity(RemProperty property, uint16_t slot, uint8_t summary);
// True unless a registered property is out of its nominal state.
bool RemPropertyNominal(RemProperty property, uint16_t slot);
// Sets the property's table entry active or waiting, when it is registered.
void SetRemPropertyEnabled(RemProperty property, uint16_t slot, bool enabled);
