// Settings writer core. Divisions of this file:
//   helpers        marks, debug lines, pauses
//   the request    BeginSetData / SetDataStep / SetData: decode, resolve, global
//                  operations, object dispatch, write, save step, read-back
//   write          the operations of each setting kind
//   save step      the one update counter a request raises
//   read-back      bytes 4 to 37 of the answer
#include "SetData.h"

#include <time.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Console.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SetCopy.h"
#include "SetGlobal.h"
#include "SetTarget.h"
#include "SharedSegments.h"
#include "UpdateCounter.h"
#include "Utilities.h"
#include "WebObjects.h"

namespace wa = web_answer;

// ------------------------------------------------------------------ helpers

void WebMark(WebCall& call) { call.answer[wa::kHandled] = wa::kHandledMark; }

// Takes back a mark that may already be set and ends the request: Follow turns the returned value
// into the done phase, so no write, save step or read-back follows.
Hook WebRefuse(WebCall& call) {
  call.answer[wa::kHandled] = 0;
  call.refused = true;
  return Hook::end;
}

// The table is searched by a three-part key. Callers must compare the result with kWebNoRow before
// using it as an array index.
uint16_t WebIndexRow(IndexColumn* table, uint16_t a, uint16_t b, uint16_t c) {
  const uint16_t key[3] = {a, b, c};
  return FindTheIndexRow(table, key);
}

uint16_t WebEntityRow(IndexColumn* table, uint16_t a, uint16_t b, uint16_t c) {
  const uint16_t key[3] = {a, b, c};
  return EntityFind(table, key);
}

// A missing row still counts as handled. The return value lets a caller skip that record inside a
// loop or give up altogether.
int ErrorCheck(uint16_t row, uint8_t* answer) {
  if (row != kWebNoRow) return 0;
  answer[wa::kHandled] = wa::kHandledMark;
  return 1;
}

namespace {

// Atomic, so that the function can be replaced while another thread is about to pause.
std::atomic<WebPauseFunction> pauseFunction{nullptr};

void Put16(uint8_t* answer, size_t at, uint16_t value) { IntegerToCharsLH(value, answer + at); }

}  // namespace

void SetWebPause(WebPauseFunction pause) { pauseFunction.store(pause); }

void WebPause(uint32_t ms) {
  // The pointer is loaded once, so the test and the call use the same function even if SetWebPause
  // runs in between.
  if (WebPauseFunction pause = pauseFunction.load()) {
    pause(ms);
    return;
  }
  // nanosleep needs a nanosecond part below one second: 2500 ms becomes 2 s and 500,000,000 ns. If
  // a signal interrupts the sleep, the remaining time is written back to wait and the loop sleeps
  // just that rest.
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

// -------------------------------------------------------------------- write

namespace {

// Tells whether the target has what a table entry needs, mostly by whether the matching row was
// found. An entry's property and field functions run only after this test, so they can index with
// the row it names.
bool ObjectNeedMet(const WebCall& c, Need need) {
  const WebRows& r = c.rows;
  const WebTarget& t = c.target;
  switch (need) {
    case Need::any: return true;
    case Need::entity: return r.entity != kWebNoRow;
    // The kind is tested as well, because string is 0 by default and so doesn't prove by itself
    // that the site is meant.
    case Need::site: return t.kind == WebTargetKind::stringNumber && t.string == 0;
    case Need::string0to6: return t.kind == WebTargetKind::stringNumber && t.string <= 6;
    case Need::string: return r.string != kWebNoRow;
    case Need::jar: return r.jar != kWebNoRow;
    // This case and the next exclude each other by string number, so one object can have an entry
    // for each form. String 3 with a row fits this one; string 65 with a virtual row fits the
    // next.
    case Need::stringForm: return t.string >= 1 && t.string <= 6 && r.string != kWebNoRow;
    case Need::virtualForm: return !(t.string >= 1 && t.string <= 6) && r.vstring != kWebNoRow;
    case Need::vstring: return r.vstring != kWebNoRow;
    case Need::input: return r.input != kWebNoRow;
    case Need::unit: return r.unit != kWebNoRow;
    case Need::fcs: return r.fcs != kWebNoRow;
    case Need::output: return r.output != kWebNoRow;
    case Need::ugm: return r.ugm != kWebNoRow;
    case Need::device: return r.device != kWebNoRow;
    case Need::group: return r.group != kWebNoRow;
    case Need::temp: return r.temp != kWebNoRow;
    case Need::groupTarget: return t.kind == WebTargetKind::temperatureGroup;
  }
  return false;
}

// The tables are searched in the listed order and the first fit wins, so an entry with a narrower
// need or a required operation has to stand before a more general one for the same object. A
// requiredOp of 0 accepts any operation. With no fit the result is null and the request ends
// unmarked.
const WebObject* FindObject(const WebCall& call) {
  using Part = const WebObject* (*)(size_t*);
  for (Part part : {SiteObjects, BatteryObjects, ModuleObjects, UploadObjects}) {
    size_t count = 0;
    const WebObject* rows = part(&count);
    for (size_t i = 0; i < count; ++i) {
      const WebObject& o = rows[i];
      if (o.object != call.req.object || !ObjectNeedMet(call, o.need)) continue;
      if (o.requiredOp != 0 && o.requiredOp != call.req.operation) continue;
      return &o;
    }
  }
  return nullptr;
}

// Turns the chosen entry into addresses within the shared records, using the rows resolved before.
// It starts from an empty selection, and fields the entry doesn't define stay null; WritePlain
// relies on that to tell how many values a setting has.
void Select(WebCall& call) {
  const WebObject& o = *call.entry;
  call.sel = WebSelection{};
  if (o.alarm == AlarmKind::analog) call.sel.analog = static_cast<AnalogProperties*>(o.property(call));
  if (o.alarm == AlarmKind::discrete) call.sel.discrete = static_cast<DiscreteProperties*>(o.property(call));
  // Only this copy kind gets an array; for others it stays null, which makes CopyDiscreteAlarms
  // return without writing.
  if (o.copy == Copy::fcsArray) {
    call.sel.discreteArray = ptrVtlRaFcsFloatSensorStatusDP;
    call.sel.arrayLength = kMaxFcs;
  }
  call.sel.kind = o.kind;
  for (int i = 0; i < 3; ++i)
    if (o.field[i] != nullptr) call.sel.field[i] = o.field[i](call);
  call.sel.textBytes = o.textBytes;
}

// The type of the value passed in decides how many bytes are written, so callers cast to the width
// of the field: a uint8_t cast changes one byte and leaves its neighbours alone. The byte copy
// also works for an untyped address of any alignment.
template <typename T>
void Store(void* field, T value) {
  std::memcpy(field, &value, sizeof value);
}

// Analog operations; true when the request ends here.
bool WriteAnalog(WebCall& call) {
  AnalogProperties* p = call.sel.analog;
  const uint32_t v = call.req.value;
  // The mark is set in advance and taken back by an operation that doesn't fit. Such an operation
  // still returns false, so the read-back follows.
  WebMark(call);
  switch (call.req.operation) {
    // The cast keeps the low 16 bits as a signed number, so a request value of 65526 is stored as
    // -10.
    case 1: p->intHIHI = static_cast<int16_t>(v); break;
    case 2: p->intHI = static_cast<int16_t>(v); break;
    case 3: p->intLO = static_cast<int16_t>(v); break;
    case 4: p->intLOLO = static_cast<int16_t>(v); break;
    case 5: p->intDeadband = static_cast<int16_t>(v); break;
    case 6: p->enumAnalogAlarmEnable = static_cast<AnalogEnable>(v); break;
    // The copy runs only for an entry declared for it. It raises the counters of the records it
    // writes, and returning true skips the save step and read-back of the target.
    case 12:
      if (call.entry->copy != Copy::toJars) {
        call.answer[wa::kHandled] = 0;
        break;
      }
      CopyAnalogToJars(call);
      WebMark(call);
      return true;
    case 13:
      if (call.entry->copy != Copy::toStrings) {
        call.answer[wa::kHandled] = 0;
        break;
      }
      CopyAnalogToStrings(call);
      WebMark(call);
      return true;
    default: call.answer[wa::kHandled] = 0; break;
  }
  return false;
}

// Discrete operations; true when a range guard refused the request.
bool WriteDiscrete(WebCall& call) {
  DiscreteProperties* p = call.sel.discrete;
  const uint8_t op = call.req.operation;
  WebMark(call);
  // Operations 20 to 22 change this property alone, 23 to 25 the same value on the jars of the
  // whole string.
  if (op >= 20 && op <= 25) {
    // A valid value the property does not have is refused, not written.
    const uint8_t values = p->charDiscreteValues > kMaxDiscreteValues ? kMaxDiscreteValues : p->charDiscreteValues;
    // Values count from 1. With three values, 0 and 4 are refused, and the caller clears the mark
    // on true.
    if (call.req.value < 1 || call.req.value > values) return true;
    static constexpr DiscreteAlarmEnable kEnables[3] = {DiscreteAlarmEnable::discreteDisable,
                                                        DiscreteAlarmEnable::discreteEnableMinor,
                                                        DiscreteAlarmEnable::discreteEnableMajor};
    // Both groups of three share one table: 21 gives index 1, minor, and 24 gives 4 % 3 = 1, minor
    // too.
    const DiscreteAlarmEnable enable = kEnables[(op - 20) % 3];
    const size_t index = call.req.value - 1;
    if (op <= 22) {
      p->dvValues[index].enumDiscreteAlarmEnable = enable;
      RaiseUpdateCounter(p->usUpdateRequired);
    } else {
      SetElectrolyteEnableOnString(call, index, enable);
    }
    ConsolePrintf("setData() Set discrete update required\n\r");
    return false;
  }
  switch (op) {
    case 31: CopyDiscreteJarAlarms(call); break;
    case 32: CopyDiscreteStringAlarms(call); break;
    case 33:
      CopyDiscreteAlarms(p, call.sel.discreteArray, call.sel.arrayLength);
      WebMark(call);
      break;
    // A plain read, operation 0, also lands here: it changes nothing, leaves the mark at 0 and
    // goes on to the read-back.
    default: call.answer[wa::kHandled] = 0; break;
  }
  return false;
}

// The plain kinds; an operation that does not fit the kind writes nothing.
void WritePlain(WebCall& call) {
  const WebSelection& s = call.sel;
  const WebRequest& r = call.req;
  const uint8_t op = r.operation;
  void* const* f = s.field;
  // Nothing is selected after a global operation or a hook that cleared the selection, so this is
  // the normal way through for them. Alarm entries without plain fields leave here too.
  if (f[0] == nullptr) return;
  switch (s.kind) {
    case SettingKind::none: return;
    case SettingKind::text:
      if (op == 7) {
        // textBytes includes the terminator, so a 16-byte field takes 15 characters. It must be at
        // least 1 for a text entry, as the subtraction is unsigned.
        const size_t length = std::min<size_t>(std::strlen(r.text), s.textBytes - 1u);
        std::memcpy(f[0], r.text, length);
        static_cast<char*>(f[0])[length] = '\0';
        WebMark(call);
      } else if (op == 90 && call.rows.vstring != kWebNoRow) {
        NameSiblingVirtualStrings(call);
        WebMark(call);
      }
      return;
    case SettingKind::shortField:
    case SettingKind::word:
      // Operation 8 writes one 16-bit value for both kinds. Only a word with a second field
      // accepts the pair of operation 26.
      if (op == 8) {
        Store(f[0], static_cast<uint16_t>(r.value));
        WebMark(call);
      } else if (op == 26 && s.kind == SettingKind::word && f[1] != nullptr) {
        Store(f[0], static_cast<uint16_t>(r.value));
        Store(f[1], static_cast<uint16_t>(r.value2));
        WebMark(call);
      } else if (op == 91 && s.kind == SettingKind::word) {
        WebMark(call);  // no field of the jars was ever chosen for it
      }
      return;
    // Takes the same operation as a word but stores a single byte, so 300 would be kept as 44.
    case SettingKind::wordByte:
      if (op == 8) {
        Store(f[0], static_cast<uint8_t>(r.value));
        WebMark(call);
      }
      return;
    case SettingKind::integer:
      if (op == 8) {
        Store(f[0], r.value);
        WebMark(call);
      }
      return;
    case SettingKind::longField:
      // The number of fields the entry defines decides which operation fits: three need 39, two
      // need 26 and one needs 40. Any other pairing writes nothing and sets no mark, so a pair or
      // triple isn't half written.
      if (f[2] != nullptr && op == 39) {
        Store(f[0], r.value);
        Store(f[1], r.value2);
        Store(f[2], r.value3);
        WebMark(call);
      } else if (f[2] == nullptr && f[1] != nullptr && op == 26) {
        Store(f[0], r.value);
        Store(f[1], r.value2);
        WebMark(call);
      } else if (f[1] == nullptr && op == 40) {
        Store(f[0], r.value);
        WebMark(call);
      }
      return;
    case SettingKind::byteField:
      if (op == 41) {
        Store(f[0], static_cast<uint8_t>(r.value));
        // The second byte is optional; without a field for it, value2 is ignored.
        if (f[1] != nullptr) Store(f[1], static_cast<uint8_t>(r.value2));
        WebMark(call);
      }
      return;
  }
}

// ---------------------------------------------------------------- save step

void RaiseStringCounterOfJar(uint16_t jarRow) {
  // The jar record holds the number of its physical string, not a row, so it has to be looked up.
  // If that string has no row, no counter is raised.
  const uint16_t row = WebIndexRow(ptrVtlBatStringIndex, ptrVtlBatBatteryObjects[jarRow].usVtlBatJarPhysicalStringNumber);
  if (row != kWebNoRow) RaiseUpdateCounter(ptrVtlBatStringObjects[row].usVtlBatStringUpdateRequired);
}

// Picks one branch by what the target resolved to, and the order decides when several rows are
// set: bank, remote module, temperature group, jar of a physical string, virtual string, physical
// string, site. A string target without a row reaches none of them and raises nothing.
void SaveStep(WebCall& call) {
  const WebRows& r = call.rows;
  const WebTarget& t = call.target;
  // For other kinds the module number is taken as 0, which is outside each module range below.
  const uint16_t d = t.kind == WebTargetKind::remoteModule ? t.module : 0;
  if (r.bank != kWebNoRow) {
    RaiseUpdateCounter(ptrVtlBatBankObjects[r.bank].usVtlBatBankUpdateRequired);
  } else if (d >= 111 && d <= 118) {
    // These modules have a unit row and an input row, each with its own counter, and either can be
    // missing.
    if (r.unit != kWebNoRow) RaiseUpdateCounter(ptrVtlRaUnitTableObjects[r.unit].usVtlRaUnitUpdateRequired);
    if (r.input != kWebNoRow) RaiseUpdateCounter(ptrVtlRaInputTableObjects[r.input].usVtlRaInputUpdateRequired);
  } else if ((d >= 121 && d <= 128) || (d >= 131 && d <= 136) || (d >= 141 && d <= 146)) {
    if (r.unit != kWebNoRow) RaiseUpdateCounter(ptrVtlRaUnitTableObjects[r.unit].usVtlRaUnitUpdateRequired);
  } else if (r.group != kWebNoRow) {
    RaiseUpdateCounter(ptrVtlQuorvelGroupObjects[r.group].usVtlQuorvelGroupUpdateRequired);
    if (r.temp != kWebNoRow)
      RaiseUpdateCounter(ptrVtlQuorvelTemperatureObjects[r.temp].usVtlQuorvelTemperatureUpdateRequired);
  } else if (t.jar != 0 && r.string != kWebNoRow) {
    // A jar change sets a bit in the string's field instead of counting up, so repeating it leaves
    // the field the same. The atomic update keeps a change made to the field by someone else at
    // the same moment.
    std::atomic_ref<uint16_t>(ptrVtlBatStringObjects[r.string].usVtlBatStringUpdateRequired).fetch_or(0x20);
  } else if (r.vstring != kWebNoRow) {
    RaiseUpdateCounter(ptrVtlBatVirtualStringObjects[r.vstring].usVtlBatVirtualStringUpdateRequired);
    // A virtual jar is the physical jar: its string's file keeps the change.
    if (r.jar != kWebNoRow) RaiseStringCounterOfJar(r.jar);
  } else if (t.string != 0 && r.string != kWebNoRow) {
    RaiseUpdateCounter(ptrVtlBatStringObjects[r.string].usVtlBatStringUpdateRequired);
  } else if (t.string == 0 && t.jar == 0) {
    // Only a target with neither string nor jar gets here, so a string that wasn't found isn't
    // taken for the site.
    RaiseUpdateCounter(ptrVtlBatAgentObjects->usVtlBatUpdateRequired);
  }
}

// ---------------------------------------------------------------- read-back


int16_t PresentValue(int32_t offset, refKey ref) {
  // A property without an offset, a reference or an attached segment reads as 0 instead of
  // following a bad address.
  if (offset == 0 || ref == refKey::rk_none || GetRef(ref) == nullptr) return 0;
  int16_t value = 0;
  std::memcpy(&value, GetSharedMemoryPointer(offset, ref), sizeof value);
  return value;
}

// For the two excluded kinds the low byte isn't reported as a string and 0 goes back. Otherwise
// 0x0241 gives 0x41, which is 65.
uint16_t TargetStringByte(const WebCall& call) {
  const WebTargetKind k = call.target.kind;
  if (k == WebTargetKind::remoteModule || k == WebTargetKind::temperatureGroup) return 0;
  return call.req.updateTarget & 0xFF;
}

// Reads from the records after the write, so the answer shows what was stored, including a value
// cut to the field's width. An analog property comes first, then a discrete one, then a plain
// field.
void ReadBack(WebCall& call) {
  uint8_t* a = call.answer;
  const WebSelection& s = call.sel;
  if (const AnalogProperties* p = s.analog) {
    Put16(a, wa::kHiHi, static_cast<uint16_t>(p->intHIHI));
    Put16(a, wa::kHi, static_cast<uint16_t>(p->intHI));
    Put16(a, wa::kLo, static_cast<uint16_t>(p->intLO));
    Put16(a, wa::kLoLo, static_cast<uint16_t>(p->intLOLO));
    Put16(a, wa::kDeadband, static_cast<uint16_t>(p->intDeadband));
    Put16(a, wa::kEnable, static_cast<uint16_t>(p->enumAnalogAlarmEnable));
    Put16(a, wa::kState, static_cast<uint16_t>(p->enumCurrentAlarmState));
    Put16(a, wa::kPresent, static_cast<uint16_t>(PresentValue(p->valueOffset, p->eRef)));
    Put16(a, wa::kObject, call.req.object);
    Put16(a, wa::kString, TargetStringByte(call));
    a[wa::kJar] = call.target.jar;
    return;
  }
  if (const DiscreteProperties* p = s.discrete) {
    Put16(a, wa::kState, static_cast<uint16_t>(p->enumDiscreteAlarmState));
    Put16(a, wa::kPresent, static_cast<uint16_t>(PresentValue(p->valueOffset, p->eRef)));
    Put16(a, wa::kObject, call.req.object);
    Put16(a, wa::kString, TargetStringByte(call));
    // Each enable takes two bytes, so the fourth one starts 6 bytes after the first.
    for (int i = 0; i < kMaxDiscreteValues; ++i)
      Put16(a, wa::kDiscreteEnables + 2 * i, static_cast<uint16_t>(p->dvValues[i].enumDiscreteAlarmEnable));
    return;
  }
  if (s.field[0] == nullptr) return;
  // Only word, byteField and wordByte values are sent back; for other kinds the answer keeps what
  // it held.
  if (s.kind == SettingKind::word) {
    uint16_t value = 0;
    std::memcpy(&value, s.field[0], sizeof value);
    Put16(a, wa::kState, value);
  } else if (s.kind == SettingKind::byteField || s.kind == SettingKind::wordByte) {
    a[wa::kState] = *static_cast<const uint8_t*>(s.field[0]);
    a[wa::kState + 1] = 0;
  }
}

// ---------------------------------------------------------------- the request

void Trace(const WebCall& call) {
  const WebRequest& r = call.req;
  ConsolePrintf("%s START Target 0x%04X, Jar %d, object %d, operation %d\n\r", "SetData()", r.updateTarget,
                r.updateJar, r.object, r.operation);
  // The values are logged as signed numbers, so a limit of -10 doesn't appear as 4294967286.
  LogDebugf("Web User,Web Request op %d; obj %d; target 0x%04X; jar %d; v1 %d; v2 %d; v3 %d", r.operation,
            r.object, r.updateTarget, r.updateJar, static_cast<int32_t>(r.value), static_cast<int32_t>(r.value2),
            static_cast<int32_t>(r.value3));
}

void DumpRequest(const uint8_t* record) {
  // Sixteen bytes at three characters each take 48, which leaves room for the terminator.
  char line[16 * 3 + 8];
  // The first 50 bytes are shown in four lines, starting at 000, 010, 020 and 030; the last holds
  // two bytes.
  for (size_t start = 0; start < 50; start += 16) {
    size_t at = 0;
    for (size_t i = start; i < start + 16 && i < 50; ++i)
      at += static_cast<size_t>(std::snprintf(line + at, sizeof line - at, "%02X ", record[i]));
    ConsolePrintf("%03zX %s\n\r", start, line);
  }
}

// What a hook or a global operation asked for.
uint32_t Follow(WebCall& call, Hook next) {
  switch (next) {
    case Hook::pause:
      // The phase stays as it is, so the next step calls the same hook again and the higher stage
      // tells it where to go on.
      ++call.stage;
      return call.pauseMs;
    case Hook::end: call.phase = WebCall::Phase::done; return 0;
    // An empty selection lets the write phase run for its save step while no field is written.
    case Hook::nothing: call.sel = WebSelection{}; [[fallthrough]];
    case Hook::write: call.phase = WebCall::Phase::write; return 0;
  }
  return 0;
}

}  // namespace

// Resets the whole call, so one object can serve several requests in turn. The answer pointer is
// kept, not the buffer's content, so the buffer must outlive the last step. Plain reads, operation
// 0, are neither traced nor dumped.
void BeginSetData(WebCall* call, const uint8_t* record, uint8_t* answer) {
  *call = WebCall{};
  call->req = DecodeWebRequest(record);
  call->answer = answer;
  if (call->req.operation != 0) {
    Trace(*call);
    DumpRequest(record);
  }
}

// Moves one request through start, then global or object, then write, until it is done or has to
// wait. All progress is kept in the call, so the caller must pass the same one after each wait.
// Once done, further calls return 0 and change nothing.
uint32_t SetDataStep(WebCall* callPointer) {
  WebCall& call = *callPointer;
  for (;;) {
    call.pauseMs = 0;
    switch (call.phase) {
      case WebCall::Phase::start:
        // Set in advance, so that each early return below leaves the request finished.
        call.phase = WebCall::Phase::done;
        if (call.req.object == 0) return 0;
        SplitUpdateTarget(call.req, &call.target);
        // The rows are resolved before the split, because global operations such as delete and
        // reset use them as well.
        if (!ResolveTarget(call)) return 0;
        call.phase = IsGlobalOperation(call.req.operation) ? WebCall::Phase::global : WebCall::Phase::object;
        break;
      case WebCall::Phase::global:
        if (uint32_t ms = Follow(call, RunGlobalOperation(call)); ms != 0) return ms;
        // A global operation enters the write phase only for the save step; without a selection it
        // can't touch a field.
        if (call.phase == WebCall::Phase::write) call.sel = WebSelection{};
        break;
      case WebCall::Phase::object:
        // The entry is looked up and selected once. When a hook continues after a pause, its entry
        // and selection are still those of the first step.
        if (call.entry == nullptr) {
          call.entry = FindObject(call);
          if (call.entry == nullptr) {
            call.phase = WebCall::Phase::done;
            return 0;
          }
          Select(call);
        }
        if (call.entry->hook == nullptr) {
          call.phase = WebCall::Phase::write;
        } else if (uint32_t ms = Follow(call, call.entry->hook(call)); ms != 0) {
          return ms;
        }
        break;
      case WebCall::Phase::write: {
        call.phase = WebCall::Phase::done;
        // Operation 0 skips the analog write and goes straight to the read-back. True means a copy
        // operation has done everything already.
        if (call.sel.analog != nullptr && call.req.operation != 0 && WriteAnalog(call)) return 0;
        if (call.sel.discrete != nullptr) {
          if (WriteDiscrete(call)) {
            call.answer[wa::kHandled] = 0;  // refused: nothing written
            return 0;
          }
        } else {
          WritePlain(call);
        }
        // The counter is raised after the fields are written, so a save it triggers finds the new
        // values.
        if (call.req.operation != 0) SaveStep(call);
        ReadBack(call);
        return 0;
      }
      case WebCall::Phase::done: return 0;
    }
  }
}

// Blocks the calling thread for as long as the request pauses; a caller holding a lock should run
// the steps itself.
void SetData(const uint8_t* record, uint8_t* answer) {
  WebCall call;
  BeginSetData(&call, record, answer);
  while (uint32_t ms = SetDataStep(&call)) WebPause(ms);
}
