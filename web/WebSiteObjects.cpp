// Objects of the site and controller as a whole: texts, logging switches,
// the clock, the network settings, tests, reboot, counters, maintenance mode
// and the entity objects shared with the remote modules.
#include <sys/time.h>
#include <time.h>

#include <iterator>

#include "Console.h"
#include "HostActions.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "TenfoldReport.h"
#include "UpdateCounter.h"
#include "WebObjects.h"

namespace {

// 70 years with 17 leap days are 25567 days of 86400 seconds.
constexpr uint32_t kNtpPosixOffset = 2208988800u;  // 1900 to 1970

// Read back by the pages, read by nothing else.
uint8_t scratchByte;

// Only adds a log line for operations other than 0; Hook::write leaves the storing to the field
// named in the table.
Hook MeasurementInterval(WebCall& c) {
  if (c.req.operation != 0) LogDebugf("Web User,Set admittance measurement interval to %u", c.req.value);
  return Hook::write;
}

// Works only through counters: element 0 of stringsToReset is raised whatever string the request
// targets. No field stands behind this object, hence Hook::nothing.
Hook ResetAllStrings(WebCall& c) {
  RaiseUpdateCounter(ptrCommonVolatileMemory->stringsToReset[0]);
  RaiseUpdateCounter(ptrCommonVolatileMemory->exitAllLoops);
  LogDebugf("Web User,Reset All Strings from Web page");
  WebMark(c);
  return Hook::nothing;
}

Hook OutputControl(WebCall& c) {
  if (c.req.parameter > 3) return Hook::nothing;
  // The table entry names element 0; this redirects the write to the element the parameter
  // selects, so parameter 2 writes uiVtlBatOutputControl[2]. The check above must come first, as
  // it bounds the index.
  c.sel.field[0] = &ptrVtlBatAgentObjects->uiVtlBatOutputControl[c.req.parameter];
  return Hook::write;
}

// The value itself only lands in scratchByte. The effect lies in the counter and the log flag,
// which operation 0 leaves alone.
Hook TestButton2(WebCall& c) {
  if (c.req.operation != 0) {
    RaiseUpdateCounter(ptrCommonVolatileMemory->ucTestButton2);
    ptrCommonVolatileMemory->logNowVirtualString[0] = 1;
  }
  return Hook::write;
}

Hook SetClock(WebCall& c) {
  const uint32_t value = c.req.value;
  ConsolePrintf("%s value 0X%08X, NTP_POSIX_OFFSET 0X%08lX\n\r", "SetData()", value,
                static_cast<unsigned long>(kNtpPosixOffset));
  uint32_t posix = value;
  // Both epochs are accepted: a value above the offset is taken as NTP seconds, any other as POSIX
  // seconds. So 3900000000 becomes 1691011200, while 1700000000 is used unchanged.
  if (value > kNtpPosixOffset) {
    posix = value - kNtpPosixOffset;
    ConsolePrintf("%s Adjust time, NTP Time 0X%08lX, POSIX Time 0X%08lX\n\r", "SetData()",
                  static_cast<unsigned long>(value), static_cast<unsigned long>(posix));
  }
  const timeval tv{static_cast<time_t>(posix), 0};
  HostSetTimeOfDay(&tv);  // a failure is not reported; the hardware clock is asked for anyway
  // Raised after the system time is set, so that whoever acts on the new count does not run ahead
  // of the change.
  RaiseUpdateCounter(ptrCommonVolatileMemory->cUpdateRTC);
  LogDebugf("Web User,Set Time from PC, POSIX Time 0X%08lX", static_cast<unsigned long>(posix));
  const time_t when = posix;
  struct tm local {};
  // The broken-down local time serves only the console text below; the clock itself was set from
  // the POSIX seconds.
  localtime_r(&when, &local);
  char text[40];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  ConsolePrintf("%s POSIX Time 0X%08lX,  %s\n\r", "SetData()", static_cast<unsigned long>(posix), text);
  WebMark(c);
  return Hook::nothing;
}

Hook MinimumAlarmTime(WebCall&) {
  // minimumAlarmTime lives in the nonvolatile block, so a change to it also has to be announced
  // through this counter, as in ResetWatchdogCounts.
  RaiseUpdateCounter(ptrCommonVolatileMemory->writeNonvolatileDataFile);
  return Hook::write;
}

Hook UsbOverCurrentReset(WebCall& c) {
  if (c.req.operation == 0) return Hook::nothing;
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  RaiseUpdateCounter(cvm->ucTestButton);
  auto bits = static_cast<uint16_t>(cvm->SPIoutData[1]);
  // Clears bits 11 and 14, sets bits 10 and 13 and keeps the other twelve: 0x4800 becomes 0x2400.
  // The word is built in a local copy and stored once, so the shared value never shows the bits
  // cleared but not yet set.
  bits = static_cast<uint16_t>((bits & ~((1u << 11) | (1u << 14))) | (1u << 10) | (1u << 13));
  cvm->SPIoutData[1] = static_cast<int16_t>(bits);
  // Each request posts it: a page that repeats it must not fill the error log.
  static TenfoldReport resets;
  HandleErrorTenfold(resets, -1, "USB Host Port", "Reset Over Current", "SetData()");
  return Hook::nothing;
}

// Runs in two calls. Stage 0 logs and asks for a pause of 2000 ms, during which ServeRequest gives
// up the lock; the later stage raises exitAllLoops and posts the reset request. A value other than
// 0 does nothing at either stage.
Hook ForceReset(WebCall& c) {
  if (c.req.value != 0) return Hook::nothing;
  if (c.stage == 0) {
    LogDebugf("Web User,Force Controller Reset in 30 seconds (254/254)");
    c.pauseMs = 2000;
    return Hook::pause;
  }
  RaiseUpdateCounter(ptrCommonVolatileMemory->exitAllLoops);
  ptrCommonVolatileMemory->uiControllerResetRequired = kControllerResetRequest;
  WebMark(c);
  return Hook::nothing;
}

// Row n of the index describes element n of the battery objects, so the index decides whose
// counters are cleared; rows that are not active keep theirs. Answers -1 without touching anything
// when either table is absent.
int ResetAllBSErrorCounters() {
  IndexColumn* index = ptrVtlBatBatteryIndex;
  if (index == nullptr || ptrVtlBatBatteryObjects == nullptr) return -1;
  for (uint16_t row = 0; row < index->usMaximumNumberOfRows; ++row) {
    if (IndexRowAt(index, row)->eRowStatus != RowStatus::active) continue;
    ptrVtlBatBatteryObjects[row].vtlBatBatteryPolls = 0;
    ptrVtlBatBatteryObjects[row].vtlBatBatteryErrors = 0;
  }
  return 0;
}

Hook BatterySensorCounters(WebCall&) {
  // The result is ignored on purpose of the flow: absent tables do not keep the two totals of
  // object 260 from being written.
  ResetAllBSErrorCounters();
  return Hook::write;
}

Hook NewIpv4(WebCall& c) {
  // Operation 39 brings the whole set of network values in one request and posts it for use. Other
  // operations go straight to the plain write and post nothing.
  if (c.req.operation != 39) return Hook::write;
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  cvm->newIpv4IP = c.req.value;
  cvm->newIpv4GW = c.req.value2;
  cvm->newIpv4NM = c.req.value3;
  cvm->newIpv4DHCP = static_cast<char>(c.req.parameter);
  // Set after the four values, so that the request is not posted while they are only partly filled
  // in.
  cvm->updateIpv4 = kUpdateIpv4Request;
  ConsolePrintf("%s obj 354, OP 39, newIpv4IP 0x%08X, DHCP %d\n\r", "SetData()", cvm->newIpv4IP, c.req.parameter);
  return Hook::write;
}

Hook ResetWatchdogCounts(WebCall& c) {
  ptrCommonNonvolatileMemory->uiWatchdogResetCount = 0;
  ptrCommonNonvolatileMemory->uiProcessCrashes = 0;
  // Raised once both counts are zero, so that a save made in answer to it does not pick up the old
  // numbers.
  RaiseUpdateCounter(ptrCommonVolatileMemory->writeNonvolatileDataFile);
  LogDebugf("Web User,Reset watchdog count et al");
  WebMark(c);
  return Hook::nothing;
}

Hook MaintenanceTimeout(WebCall& c) {
  VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  // Outside the range a timeout would keep every alarm off for days, or
  // end maintenance at once; nothing of such a request is taken.
  if (c.req.value < kMaintenanceMinMinutes || c.req.value > kMaintenanceMaxMinutes) return WebRefuse(c);
  LogDebugf("Web User,Set Maintenance Mode Timeout to %d minutes", static_cast<int>(c.req.value));
  // A new timeout can shorten a running countdown but not lengthen it: with 90 minutes remaining,
  // 60 cuts it to 60, while 120 leaves it at 90. At 0 remaining nothing changes.
  if (c.req.value < site->usVtlBatMaintenanceRemaining)
    site->usVtlBatMaintenanceRemaining = static_cast<uint16_t>(c.req.value);
  return Hook::write;
}

Hook MaintenanceMode(WebCall& c) {
  VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  // Value 2 loads the countdown with the configured timeout, and any other value zeroes it.
  // ucVtlBatMaintenanceMode still holds the old mode here, because the field is written after the
  // hook, so only a change is logged: from 1 to 2 as a start, from 2 to another value as an end.
  // Repeating 2 restarts the countdown without a log line.
  if (c.req.value == 2) {
    site->usVtlBatMaintenanceRemaining = site->usVtlBatMaintenanceTimeoutTime;
    if (site->ucVtlBatMaintenanceMode == 1) LogDebugf("Web User,Maintenance Mode Start");
  } else {
    site->usVtlBatMaintenanceRemaining = 0;
    if (site->ucVtlBatMaintenanceMode == 2) LogDebugf("Web User,Maintenance Mode End");
  }
  return Hook::write;
}

// Ties each object number to its storage and, through Then, to a hook whose result decides whether
// that storage is written. Rows are not in numeric order (101 stands before 100), so a lookup must
// not assume sorting. The lambdas pick an array element by the request's target string at the time
// of the call.
const WebObject kSiteObjects[] = {
    Text(9, Need::entity, WEB_TEXT(ptrEntityPhyObjects, entity, entPhysicalAlias)),
    Text(101, Need::entity, WEB_TEXT(ptrEntityPhyObjects, entity, entPhysicalAlias)),
    Discrete(100, Need::entity, WEB_ROW(ptrVtlEntityComStatusDP, entity)),
    Discrete(102, Need::entity, WEB_ROW(ptrVtlEntityCompositeStatusDP, entity)),
    Text(10, Need::any, WEB_SITE(cVtlBatLocation), sizeof(VtlBatAgentDefinations::cVtlBatLocation)),
    Field(11, Need::any, SettingKind::word, WEB_SITE(usVtlBatMeasurementInterval)).Then(MeasurementInterval),
    Action(14, Need::site, ResetAllStrings).Only(14),
    Analog(17, Need::any, WEB_ONE(ptrVtlVRFreeDriveSpaceAP)),
    Text(18, Need::any, WEB_SITE(cNotes), sizeof(VtlBatAgentDefinations::cNotes)),
    Field(21, Need::string0to6, SettingKind::byteField,
          [](WebCall& c) -> void* { return &ptrCommonVolatileMemory->stringsToDiscover[c.target.string]; }),
    Field(32, Need::any, SettingKind::byteField, WEB_SITE(vtlBatEventLoggingControl)),
    Field(35, Need::string0to6, SettingKind::word,
          [](WebCall& c) -> void* { return &ptrCommonVolatileMemory->logNowString[c.target.string]; }),
    Field(36, Need::any, SettingKind::longField, WEB_SITE(uiVtlBatOutputControl[0])).Then(OutputControl),
    Field(47, Need::any, SettingKind::byteField, WEB_SITE(ucVtlBatEnablePhysicalStringDisplay)),
    Field(109, Need::any, SettingKind::byteField, WEB_ONE(&scratchByte)).Then(TestButton2),
    Action(110, Need::any, SetClock).Only(40),
    Field(111, Need::any, SettingKind::longField, WEB_CNVM(minimumAlarmTime)).Then(MinimumAlarmTime),
    Action(112, Need::any, UsbOverCurrentReset),
    Discrete(113, Need::any, WEB_ONE(ptrVtlVRThumbDriveStatusDP)),
    Field(114, Need::any, SettingKind::byteField, WEB_CNVM(ucDisableEthReset)),
    Action(254, Need::any, ForceReset).Only(254),
    Field(260, Need::any, SettingKind::longField, WEB_CVM(uiBatterySensorPolls), WEB_CVM(uiBatterySensorErrors))
        .Then(BatterySensorCounters)
        .Only(26),
    Field(353, Need::any, SettingKind::byteField, WEB_CVM(newIpv4DHCP)),
    Field(354, Need::any, SettingKind::longField, WEB_CVM(newIpv4IP), WEB_CVM(newIpv4GW), WEB_CVM(newIpv4NM))
        .Then(NewIpv4),
    Action(355, Need::any, ResetWatchdogCounts).Only(43),
    Field(443, Need::any, SettingKind::shortField, WEB_SITE(usVtlBatMaintenanceTimeoutTime)).Then(MaintenanceTimeout),
    Field(444, Need::any, SettingKind::byteField, WEB_SITE(ucVtlBatMaintenanceMode)).Then(MaintenanceMode),
    Discrete(446, Need::any, WEB_ONE(ptrVtlBatControllerStatusDP)),
};

}  // namespace

const WebObject* SiteObjects(size_t* count) {
  *count = std::size(kSiteObjects);
  // The table has static storage, so the pointer stays valid for the whole run, and the count
  // follows the table when rows are added.
  return kSiteObjects;
}
