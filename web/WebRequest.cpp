/*
 * Converts requests between the 60-byte wire record and host form, and sorts update targets into
 * kinds by number range. Decoding and encoding mirror each other field by field, so a change to
 * one needs the same change in the other. Nothing is kept between calls.
 */
#include "WebRequest.h"

#include <cstring>

#include "Utilities.h"

WebRequest DecodeWebRequest(const uint8_t* record) {
  // The record consists of byte-sized members only, so it has no padding and can be laid over a
  // buffer at any address. The caller must supply all 60 bytes.
  const auto* r = reinterpret_cast<const WebRequestRecord*>(record);
  WebRequest request{};
  request.stringCmd = CharsToIntLH(r->stringCmd);
  request.jarCmd = r->jarCmd;
  request.object = CharsToIntLH(r->object);
  request.operation = r->operation;
  request.updateTarget = CharsToIntLH(r->updateTarget);
  request.updateJar = r->updateJar;
  request.parameter = r->parameter;
  request.parameter2 = r->parameter2;
  request.value = CharsToLong(r->value);
  request.value2 = CharsToLong(r->value2);
  request.value3 = CharsToLong(r->value3);
  // Byte 55 is the terminator whatever the page sent.
  std::memcpy(request.text, r->text, kWebTextBytes);
  request.text[kWebTextBytes] = '\0';
  return request;
}

namespace {
// Writes the highest byte first: 0x01020304 becomes 01 02 03 04.
void PutLong(uint32_t value, uint8_t* p) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}
}  // namespace

void EncodeWebRequest(const WebRequest& request, uint8_t* record) {
  // Clearing first leaves the unused bytes at the end as 0.
  std::memset(record, 0, kWebRequestBytes);
  auto* r = reinterpret_cast<WebRequestRecord*>(record);
  IntegerToCharsLH(request.stringCmd, r->stringCmd);
  r->jarCmd = request.jarCmd;
  IntegerToCharsLH(request.object, r->object);
  r->operation = request.operation;
  IntegerToCharsLH(request.updateTarget, r->updateTarget);
  r->updateJar = request.updateJar;
  r->parameter = request.parameter;
  r->parameter2 = request.parameter2;
  PutLong(request.value, r->value);
  PutLong(request.value2, r->value2);
  PutLong(request.value3, r->value3);
  std::memcpy(r->text, request.text, kWebTextBytes);
}

// The ranges do not overlap and include both ends: 2232 is a virtual entity, while 99 and 2233
// fall through to string numbers.
WebTargetKind ClassifyUpdateTarget(uint16_t updateTarget) {
  if (updateTarget >= 0xC000 && updateTarget <= 0xCFFF) return WebTargetKind::remoteModule;
  if (updateTarget >= 0x9000 && updateTarget <= 0x9FFF) return WebTargetKind::temperatureGroup;
  if (updateTarget >= 100 && updateTarget <= 2232) return WebTargetKind::virtualEntity;
  return WebTargetKind::stringNumber;
}
