// The settings writer: one request record turned into changes of the shared
// records, the update counter that makes the supervisor save them, and the
// read-back of the setting into the answer head.
//
// A request that pauses (the modem flash, the forced reset, the upload
// start) is run in steps: SetDataStep answers how long to wait before the
// next step, so that the server can wait outside its lock.
#pragma once
#include <cstdint>

#include "AlarmProperties.h"
#include "WebRequest.h"

constexpr uint16_t kWebNoRow = 32766;

// The rows a request resolved, each kWebNoRow while not found.
struct WebRows {
  uint16_t entity = kWebNoRow, string = kWebNoRow, jar = kWebNoRow, vstring = kWebNoRow;
  uint16_t unit = kWebNoRow, input = kWebNoRow, output = kWebNoRow, fcs = kWebNoRow, ugm = kWebNoRow;
  uint16_t device = kWebNoRow, group = kWebNoRow, temp = kWebNoRow, bank = kWebNoRow;
};

// What the update target names.
struct WebTarget {
  WebTargetKind kind = WebTargetKind::stringNumber;
  uint8_t string = 0;     // 0 site, 1-6 physical, 65-96 virtual by letter or position
  uint8_t jar = 0;        // jar, virtual jar, input/output/device, measurement
  uint16_t vsEntity = 0;  // virtual string entity identifier (substring or 1-3)
  uint16_t module = 0;    // remote module entity identifier
  uint8_t group = 0;      // temperature group
};

enum class SettingKind : uint8_t { none, text, shortField, integer, word, wordByte, longField, byteField };

// The one setting of each kind a request selects.
struct WebSelection {
  AnalogProperties* analog = nullptr;
  DiscreteProperties* discrete = nullptr;
  DiscreteProperties* discreteArray = nullptr;  // copy-to-all over an array
  int arrayLength = 0;
  SettingKind kind = SettingKind::none;
  void* field[3] = {nullptr, nullptr, nullptr};
  uint16_t textBytes = 0;
};

struct WebObject;

// The working state of one request; nothing survives it.
struct WebCall {
  enum class Phase : uint8_t { start, global, object, write, done };
  WebRequest req{};
  uint8_t* answer = nullptr;
  WebTarget target;
  WebRows rows;
  WebSelection sel;
  const WebObject* entry = nullptr;
  Phase phase = Phase::start;
  uint8_t stage = 0;        // step within a pausing global operation or object
  uint32_t pauseMs = 0;     // asked for by the step just run
  bool refused = false;     // a range guard refused the request
};

// Starts a request: `record` is 60 bytes, `answer` the zeroed answer buffer.
void BeginSetData(WebCall* call, const uint8_t* record, uint8_t* answer);
// Runs the request up to its next pause: the milliseconds to wait before the
// next call, or 0 once the request is done.
uint32_t SetDataStep(WebCall* call);
// The whole request, pauses included (waited through WebPause).
void SetData(const uint8_t* record, uint8_t* answer);

// 1 and answer byte 49 := 100 when the row is 32766, else 0.
int ErrorCheck(uint16_t row, uint8_t* answer);

// The pause of the requests that wait; tests replace it (null: the real wait).
using WebPauseFunction = void (*)(uint32_t ms);
void SetWebPause(WebPauseFunction pause);
void WebPause(uint32_t ms);
