/*
 * Carries out the operations that act on a string, a new jar or the whole controller rather than
 * on one selected setting. They set flags, counters and states in shared memory, except that
 * creating a jar adds records directly. The settings writer asks IsGlobalOperation first and then
 * calls RunGlobalOperation, again after each pause, with the target's rows already resolved. A
 * result of write leads to the save step, while end finishes the request without it.
 */
#include "SetGlobal.h"

#include "Console.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "StringObjects.h"
#include "UpdateCounter.h"

namespace {

void MeasureAdmittanceNow(WebCall& call, uint16_t string) {
  for (uint16_t jar = 1; jar <= kMaxJarsPerString; ++jar) {
    const uint16_t row = WebIndexRow(ptrVtlBatBatteryIndex, string, jar);
    if (row == kWebNoRow) continue;
    // Only the request is stored in the jar record, so this returns without waiting for a
    // measurement. Jars without a row are skipped.
    ptrVtlBatBatteryObjects[row].usVtlBatJarSensorControl = static_cast<uint16_t>(JarSensorControl::measureNow);
  }
  (void)call;
}

// Raises a delete counter and leaves the record itself in place. A split virtual string is tried
// first, then a combined one, then the physical string, so a virtual target doesn't reach a
// physical string's counter.
Hook Delete(WebCall& call) {
  const WebTarget& t = call.target;
  const WebRows& r = call.rows;
  if (r.vstring != kWebNoRow && t.vsEntity >= 101 && t.vsEntity <= 2232) {
    RaiseUpdateCounter(ptrVtlBatVirtualStringObjects[r.vstring].usVtlBatVirtualStringDeleteRequired);
    LogDebugf("Web User,Delete Split Virtual String %d from Web page", t.vsEntity);
  } else if (r.vstring != kWebNoRow && t.string >= 65 && t.string <= 67) {
    RaiseUpdateCounter(ptrVtlBatVirtualStringObjects[r.vstring].usVtlBatVirtualStringDeleteRequired);
    LogDebugf("Web User,Delete Combined Virtual String %c from Web page", t.string);
  } else if (r.string != kWebNoRow) {
    RaiseUpdateCounter(ptrVtlBatStringObjects[r.string].usVtlBatStringDeleteRequired);
    LogDebugf("Web User,Delete String %d from Web page", t.string);
  } else {
    LogDebugf("Web User,Attempt to Delete String %d from Web page Failed", t.string);
  }
  // Raised and marked even when no row was found and only the failed attempt was logged.
  RaiseUpdateCounter(ptrCommonVolatileMemory->exitAllLoops);
  WebMark(call);
  return Hook::write;
}

Hook ResetString(WebCall& call) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const uint8_t s = call.target.string;
  ConsolePrintf("%s Reset String %d, count %d, discharge %d\n\r", "SetData()", s,
                s <= 6 ? cvm->stringsToReset[s] : 0, cvm->cDischarge);
  // During a discharge nothing is reset, yet the request is still marked as handled.
  if (call.target.kind == WebTargetKind::stringNumber && s <= 6 && cvm->cDischarge == 0) {
    RaiseUpdateCounter(cvm->stringsToReset[s]);
    LogDebugf("Web User,Reset String %d from Web page", s);
  }
  WebMark(call);
  return Hook::write;
}

Hook FlashModemPower(WebCall& call) {
  // The first pass sets 2 and asks for 2000 ms. Follow then raises the stage, so the second pass
  // skips this block and sets 1.
  if (call.stage == 0) {
    ptrCommonVolatileMemory->modemPowerControl = 2;
    call.pauseMs = 2000;
    return Hook::pause;
  }
  ptrCommonVolatileMemory->modemPowerControl = 1;
  LogDebugf("Web User,Flash Modem Power from Web page");
  WebMark(call);
  return Hook::write;
}

Hook CreateJar(WebCall& call) {
  const WebRequest& r = call.req;
  // Only the six sensor ports and their 40 jars are made from the pages.
  if (r.object < 1 || r.object > 6 || r.parameter < 1 || r.parameter > kMaxJarsPerString) return Hook::end;
  // The string must exist before its jar, so it is created when missing. A failure in either step
  // ends the request unmarked and without a save step.
  uint16_t stringRow = WebIndexRow(ptrVtlBatStringIndex, r.object);
  if (stringRow == kWebNoRow) stringRow = CreateString(r.object);
  if (stringRow == kWebNoRow) return Hook::end;
  ptrVtlBatStringObjects[stringRow].usVtlBatStringType = 2;
  const uint16_t jarRow = CreateBattery(r.object, r.parameter, r.parameter2);
  if (jarRow == kWebNoRow) return Hook::end;
  ptrVtlBatBatteryObjects[jarRow].uiVtlBatBatterySensorAddress = r.value;
  ptrVtlBatBatteryObjects[jarRow].ucVtlBatJarType = r.parameter2;
  // The rows were resolved before this jar existed. Filling them in lets the save step find the
  // jar's string.
  call.target.jar = r.parameter;
  call.rows.jar = jarRow;
  call.rows.string = stringRow;
  WebMark(call);
  return Hook::write;
}

}  // namespace

// Must name the same operations as the switch in RunGlobalOperation: one missing here would be
// looked up in the object tables instead.
bool IsGlobalOperation(uint8_t operation) {
  return operation == 16 || operation == 17 || operation == 30 || (operation >= 81 && operation <= 86) ||
         operation == 99;
}

Hook RunGlobalOperation(WebCall& call) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  switch (call.req.operation) {
    case 16: return Delete(call);
    case 17: return ResetString(call);
    case 30: MeasureAdmittanceNow(call, call.target.string); break;
    case 81: return FlashModemPower(call);
    case 82:
      for (uint16_t s = 1; s <= 6; ++s) MeasureAdmittanceNow(call, s);
      break;
    case 83:
      cvm->reDiscoverCounter = kReDiscoverNow;
      // Raised after the rediscover counter is set, so that loops which leave find the request
      // already there.
      RaiseUpdateCounter(cvm->exitAllLoops);
      break;
    case 84: return CreateJar(call);
    case 85: cvm->uiTestTrapState = kTestRequested; break;
    case 86: cvm->uiTestEmailState = kTestRequested; break;
    default: break;  // 99: the save step alone
  }
  // Shared end of the operations that only set a flag; those with a result of their own return
  // from the switch.
  WebMark(call);
  return Hook::write;
}
