// The object table of the settings writer: one row per object number and
// target kind, naming the row the target must have, the setting it selects
// (an alarm property, a plain field or both) and the extra effect it has.
// The core walks the table in order; the first row whose object number
// matches and whose needs are met is the request's.
#pragma once
#include <cstddef>
#include <cstdint>

#include "IndexTable.h"
#include "SetData.h"

// The row of the target an object needs.
enum class Need : uint8_t {
  any, entity, site, string0to6, string, jar, stringForm, virtualForm, vstring,
  input, unit, fcs, output, ugm, device, group, temp, groupTarget,
};

// What a hook tells the core to do next.
enum class Hook : uint8_t {
  write,    // write the selection as the operation says
  nothing,  // select nothing; the save step and read-back still run
  end,      // the request ends here: no save step, no read-back
  pause,    // wait call.pauseMs, then run the hook again with the next stage
};

// Which copy-to-all an alarm object takes part in.
enum class Copy : uint8_t { none, toJars, toStrings, dischargeStatus, sensorComStatus, electrolyte, fcsArray };

enum class AlarmKind : uint8_t { none, analog, discrete };

using Locate = void* (*)(WebCall&);
using HookFunction = Hook (*)(WebCall&);

struct WebObject {
  uint16_t object = 0;
  Need need = Need::any;
  uint8_t requiredOp = 0;  // 0: any operation
  AlarmKind alarm = AlarmKind::none;
  Locate property = nullptr;
  SettingKind kind = SettingKind::none;
  Locate field[3] = {nullptr, nullptr, nullptr};
  uint16_t textBytes = 0;
  HookFunction hook = nullptr;
  Copy copy = Copy::none;

  constexpr WebObject Then(HookFunction h) const {
    WebObject o = *this;
    o.hook = h;
    return o;
  }
  constexpr WebObject Only(uint8_t op) const {
    WebObject o = *this;
    o.requiredOp = op;
    return o;
  }
  constexpr WebObject Copies(Copy c) const {
    WebObject o = *this;
    o.copy = c;
    return o;
  }
  // An alarm object that also selects a plain field.
  constexpr WebObject AndField(SettingKind k, Locate f1, Locate f2 = nullptr) const {
    WebObject o = *this;
    o.kind = k;
    o.field[0] = f1;
    o.field[1] = f2;
    return o;
  }
};

constexpr WebObject Analog(uint16_t object, Need need, Locate property) {
  WebObject o;
  o.object = object;
  o.need = need;
  o.alarm = AlarmKind::analog;
  o.property = property;
  return o;
}
constexpr WebObject Discrete(uint16_t object, Need need, Locate property) {
  WebObject o = Analog(object, need, property);
  o.alarm = AlarmKind::discrete;
  return o;
}
constexpr WebObject Field(uint16_t object, Need need, SettingKind kind, Locate f1, Locate f2 = nullptr,
                          Locate f3 = nullptr) {
  WebObject o;
  o.object = object;
  o.need = need;
  o.kind = kind;
  o.field[0] = f1;
  o.field[1] = f2;
  o.field[2] = f3;
  return o;
}
constexpr WebObject Text(uint16_t object, Need need, Locate f, uint16_t bytes) {
  WebObject o = Field(object, need, SettingKind::text, f);
  o.textBytes = bytes;
  return o;
}
constexpr WebObject Action(uint16_t object, Need need, HookFunction hook) {
  WebObject o;
  o.object = object;
  o.need = need;
  o.hook = hook;
  return o;
}

// The parts of the table, in the order the core walks them.
const WebObject* SiteObjects(size_t* count);
const WebObject* BatteryObjects(size_t* count);
const WebObject* ModuleObjects(size_t* count);
const WebObject* UploadObjects(size_t* count);

// Locators of the table rows: the address of a field of the target's record.
#define WEB_SITE(f) [](WebCall&) -> void* { return &ptrVtlBatAgentObjects->f; }
#define WEB_CVM(f) [](WebCall&) -> void* { return &ptrCommonVolatileMemory->f; }
#define WEB_CNVM(f) [](WebCall&) -> void* { return &ptrCommonNonvolatileMemory->f; }
#define WEB_ULC(f) [](WebCall&) -> void* { return &ptrCommonVolatileMemory->ulc.f; }
#define WEB_AT(array, row, f) [](WebCall& c) -> void* { return &array[c.rows.row].f; }
#define WEB_ROW(array, row) [](WebCall& c) -> void* { return &array[c.rows.row]; }
#define WEB_ONE(record) [](WebCall&) -> void* { return record; }
#define WEB_TEXT(array, row, f) WEB_AT(array, row, f), static_cast<uint16_t>(sizeof(array->f))

// Shared helpers of the object rows and the core.
// Rows by a key of up to three words: FindTheIndexRow and EntityFind.
uint16_t WebIndexRow(IndexColumn* table, uint16_t a, uint16_t b = 0, uint16_t c = 0);
uint16_t WebEntityRow(IndexColumn* table, uint16_t a, uint16_t b = 0, uint16_t c = 0);
void WebMark(WebCall& call);
// A range guard's answer: nothing written, the answer left unmarked, the request ends.
Hook WebRefuse(WebCall& call);
