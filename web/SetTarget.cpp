// Target resolution: the update target of a request turned into the rows of
// the shared index tables that the objects and the save step use.
#include "SetTarget.h"

#include "Console.h"
#include "EntityTable.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "TemperatureGroups.h"
#include "WebObjects.h"

namespace {

// Looks up the group row and, when a jar is named, its temperature row. A missing row is created
// only when the operation and both parameters are nonzero, so a plain read leaves the tables as
// they are.
bool ResolveGroup(WebCall& call) {
  const WebRequest& r = call.req;
  WebTarget& t = call.target;
  const bool create = r.operation != 0 && r.parameter != 0 && r.parameter2 != 0;
  call.rows.group = WebEntityRow(ptrVtlQuorvelGroupIndex, t.group);
  if (call.rows.group == kWebNoRow && create) call.rows.group = CreateQuorvelGroup(t.group, r.parameter, r.parameter2);
  if (t.jar != 0) {
    call.rows.temp = WebEntityRow(ptrVtlQuorvelTemperatureIndex, t.group, t.jar);
    if (call.rows.temp == kWebNoRow && create)
      call.rows.temp = CreateTemp(t.group, t.jar, r.parameter, r.parameter2);
  }
  return true;  // each object decides what a missing row means
}

// The entity range picks the module type, and with it the index table searched last. A missing row
// ends the request with false; rows found before it stay set.
bool ResolveModule(WebCall& call) {
  const uint16_t d = call.target.module;
  const uint8_t p = call.target.jar;
  WebRows& rows = call.rows;
  auto common = [&](uint16_t second) {
    rows.entity = WebEntityRow(ptrEntPhysicalTableIndex, d);
    if (rows.entity == kWebNoRow) return false;
    rows.unit = WebEntityRow(ptrVtlRaUnitIndex, d, second);
    return rows.unit != kWebNoRow;
  };
  if (d >= kFirstRimEntity && d <= kLastRimEntity) {
    // Jar 0 addresses the module itself: unit row (d, 0) is enough and no input is looked up. With
    // jar 3, both unit (d, 3) and input (d, 3) must exist.
    if (!common(p)) return false;
    if (p != 0) rows.input = WebEntityRow(ptrVtlRaInputIndex, d, p);
    return p == 0 || rows.input != kWebNoRow;
  }
  if (d >= kFirstRomEntity && d <= kLastRomEntity) {
    if (!common(p)) return false;
    if (p != 0) rows.output = WebEntityRow(ptrVtlRaOutputIndex, d, p);
    return p == 0 || rows.output != kWebNoRow;
  }
  if (d >= kFirstFcsEntity && d <= kLastFcsEntity) {
    if (!common(p)) return false;
    // Unlike an input or output row, this one is required even when the jar number is 0.
    rows.fcs = WebEntityRow(ptrVtlRaFcsIndex, d, p);
    return rows.fcs != kWebNoRow;
  }
  if (d >= kFirstUgmEntity && d <= kLastUgmEntity) {
    // The rows are looked up with a fixed 1, whatever jar the request names.
    if (!common(1)) return false;
    rows.ugm = WebEntityRow(ptrVtlRaUgmIndex, d, 1);
    return rows.ugm != kWebNoRow;
  }
  if (d >= kFirstMbiEntity && d <= kLastMbiEntity) {
    if (!common(p)) return false;
    if (p != 0) rows.device = WebEntityRow(ptrVtlRaDeviceIndex, d, p);
    return p == 0 || rows.device != kWebNoRow;
  }
  if (d == 249 || d == 0) return true;  // names no module
  ConsolePrintf("%s ERROR - Bad Device Number %d\n\r", "SetData()", d);
  return false;
}

// The virtual jar of the target's virtual string; its row is the physical jar's.
bool ResolveVirtualJar(WebCall& call) {
  if (call.target.jar == 0) return true;
  // The key is vsEntity, so callers fill that in before they come here.
  call.rows.jar = WebIndexRow(ptrVtlBatVirtualBatteryIndex, call.target.vsEntity, call.target.jar);
  return ErrorCheck(call.rows.jar, call.answer) == 0;
}

bool ResolveBattery(WebCall& call) {
  WebTarget& t = call.target;
  WebRows& rows = call.rows;
  rows.entity = WebEntityRow(ptrEntPhysicalTableIndex, 1);
  if (ErrorCheck(rows.entity, call.answer)) {
    ConsolePrintf("SetData() Error - Voltaris Entity Not Found\n\r");
    return false;
  }
  if (t.string >= 1 && t.string <= 6) {
    rows.string = WebIndexRow(ptrVtlBatStringIndex, t.string, t.jar, 1);
    if (ErrorCheck(rows.string, call.answer)) return false;
    if (t.jar != 0) {
      rows.jar = WebIndexRow(ptrVtlBatBatteryIndex, t.string, t.jar, 1);
      if (ErrorCheck(rows.jar, call.answer)) return false;
    }
    return true;
  }
  if (t.string == 0 && t.vsEntity == 0) return true;  // the site itself
  const uint8_t mode = ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings;
  if (mode == 3) {
    if (t.vsEntity >= 101 && t.vsEntity <= 2232) {
      rows.vstring = WebIndexRow(ptrVtlBatVirtualStringIndex, t.vsEntity);
    } else if (t.string >= 65 && t.string <= 96) {
      // Numbers 65 to 96 count the virtual strings by logical row: 70 gives logical row 5.
      rows.vstring = FindIndexLogicalRow(ptrVtlBatVirtualStringIndex, static_cast<uint16_t>(t.string - 65));
    } else {
      return false;
    }
    if (ErrorCheck(rows.vstring, call.answer)) return false;
    // The virtual jar lookup needs the entity ID, which a request by string number did not bring;
    // it is read from the row just found.
    if (t.vsEntity == 0) t.vsEntity = ptrVtlBatVirtualStringObjects[rows.vstring].usVtlBatVirtualStringEntityID;
    return ResolveVirtualJar(call);
  }
  if (mode == 2 && t.string >= 65 && t.string <= 67) {
    // In this mode the virtual strings have the entities 1 to 3, so string number 66 becomes
    // entity 2.
    t.vsEntity = static_cast<uint16_t>(t.string - 64);
    rows.vstring = WebIndexRow(ptrVtlBatVirtualStringIndex, t.vsEntity);
    if (ErrorCheck(rows.vstring, call.answer)) return false;
    return ResolveVirtualJar(call);
  }
  // For other modes or numbers the request ends here without a mark in the answer.
  return false;
}

}  // namespace

void SplitUpdateTarget(const WebRequest& request, WebTarget* target) {
  *target = WebTarget{};
  target->kind = ClassifyUpdateTarget(request.updateTarget);
  target->jar = request.updateJar;
  const auto low = static_cast<uint8_t>(request.updateTarget & 0xFF);
  switch (target->kind) {
    case WebTargetKind::remoteModule: target->module = low; break;
    case WebTargetKind::temperatureGroup: target->group = low; break;
    // Entities run up to 2232 and need the full number; the other kinds keep just the low byte.
    case WebTargetKind::virtualEntity: target->vsEntity = request.updateTarget; break;
    case WebTargetKind::stringNumber: target->string = low; break;
  }
}

bool ResolveTarget(WebCall& call) {
  switch (call.target.kind) {
    case WebTargetKind::temperatureGroup: return ResolveGroup(call);
    case WebTargetKind::remoteModule: return ResolveModule(call);
    // Physical strings, virtual entities and the site share one path, because ResolveBattery tells
    // them apart by string and vsEntity.
    default: return ResolveBattery(call);
  }
}
