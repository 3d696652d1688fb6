// Objects of the firmware upload job: every one starts the upload program
// first; object 120 posts the job and object 121 names the file.
#include <cstring>
#include <iterator>

#include "Console.h"
#include "SharedSegments.h"
#include "UploadStart.h"
#include "WebObjects.h"

namespace {

constexpr uint32_t kPortA = static_cast<uint32_t>(eUploadPort::ulpt_A);
constexpr uint32_t kPortB = static_cast<uint32_t>(eUploadPort::ulpt_B);

bool KnownPort(uint32_t port) { return port == kPortA || port == kPortB; }
bool KnownTarget(uint32_t target) {
  return target == static_cast<uint32_t>(eUploadTarget::ult_none) ||
         target == static_cast<uint32_t>(eUploadTarget::ult_batSensor) ||
         target == static_cast<uint32_t>(eUploadTarget::ult_rBus);
}
bool KnownControl(uint32_t control) { return control >= 1 && control <= 3; }
bool KnownAddressMode(uint32_t mode) { return mode == 1 || mode == 2; }


// The start of the upload program and its waits: stage 0 starts it, stage 1
// follows its 10 ms; `waitSecond` adds the one-second wait of the file name.
// Answers Hook::write once the object's own work may run.
Hook Started(WebCall& c, bool waitSecond) {
  if (c.stage == 0) {
    if (StartUploadProcess(c.req.operation)) {
      c.pauseMs = 10;
      return Hook::pause;
    }
    c.stage = 1;
  } else if (c.stage == 1) {
    ConsolePrintf("%s Start gn5upload \n\r", "StartUploadProcess()");
  }
  if (waitSecond && c.stage == 1) {
    c.pauseMs = 1000;
    return Hook::pause;
  }
  return Hook::write;
}

Hook Plain(WebCall& c) { return Started(c, false); }

Hook Port(WebCall& c) {
  if (c.req.operation == 8 && !KnownPort(c.req.value)) return WebRefuse(c);
  return Started(c, false);
}

Hook AddressMode(WebCall& c) {
  if (c.req.operation == 8 && !KnownAddressMode(c.req.value)) return WebRefuse(c);
  return Started(c, false);
}

Hook Target(WebCall& c) {
  if (c.req.operation == 8 && !KnownTarget(c.req.value)) return WebRefuse(c);
  return Started(c, false);
}

// A refused name also takes back the name accepted before it, so that no
// job can load the previous file in its place.
void ForgetFileName(UploadContext& ulc) {
  std::memset(ulc.cFileName, 0, sizeof ulc.cFileName);
  if (ulc.eFileStatus == eUploadFileStatus::ulfs_gotName) ulc.eFileStatus = eUploadFileStatus::ulfs_ready;
}

Hook FileName(WebCall& c) {
  if (c.req.operation == 7 && !IsPlainFileName(c.req.text)) {
    ForgetFileName(ptrCommonVolatileMemory->ulc);
    return WebRefuse(c);
  }
  if (Hook h = Started(c, true); h != Hook::write) return h;
  if (c.req.operation != 0) {
    UploadContext& ulc = ptrCommonVolatileMemory->ulc;
    if (ulc.eStatus == eUploadStatus::ulst_fileNotFound || ulc.eStatus == eUploadStatus::ulst_uploadDone)
      ulc.eStatus = eUploadStatus::ulst_ready;
    ulc.eFileStatus = eUploadFileStatus::ulfs_gotName;
    ulc.cBreakAttempts = 0;
    ulc.cC1Attempts = 0;
    ulc.cPicType = 0;
    ulc.cBootloaderVersion = 0;
    ulc.usUploadRecordNumber = 0;
    ulc.usTotalUploadRecords = 0;
  }
  return Hook::write;
}

Hook StartJob(WebCall& c) {
  const WebRequest& r = c.req;
  if (r.operation != 0 && c.stage == 0) {
    // A job the upload program does not know is refused before anything moves.
    const bool rbus = r.value2 == static_cast<uint32_t>(eUploadTarget::ult_rBus);
    if ((r.operation == 8 && !KnownControl(r.value)) || !KnownTarget(r.value2) || (rbus && !KnownPort(r.parameter)))
      return WebRefuse(c);
    // An upload loads only a file named for it since the last job.
    const bool upload = r.operation == 8 && r.value == static_cast<uint32_t>(eUploadControl::ulc_upload);
    if (upload && ptrCommonVolatileMemory->ulc.eFileStatus != eUploadFileStatus::ulfs_gotName) return WebRefuse(c);
  }
  if (Hook h = Started(c, false); h != Hook::write) return h;
  if (r.operation == 0) return Hook::write;
  UploadContext& ulc = ptrCommonVolatileMemory->ulc;
  ulc.usString = c.target.string;
  ulc.usSensor = c.target.jar;
  if (KnownPort(r.parameter)) ulc.ePort = static_cast<eUploadPort>(r.parameter);
  ulc.cTargetAddress = static_cast<char>(r.parameter2);
  ulc.cTargetDeviceType = static_cast<char>(r.value3 & 0xFF);
  ulc.eTarget = static_cast<eUploadTarget>(r.value2);
  ulc.eStatus = eUploadStatus::ulst_waiting;
  ulc.usUploadRecordNumber = 0;
  ptrCommonVolatileMemory->exitAllLoops = kExitAllLoopsUpload;
  ConsolePrintf("%s Obj 120, target %d, string %d, sensor %d, device %d, port %d\n\r", "SetData()",
                static_cast<int>(r.value2), ulc.usString, ulc.usSensor, ulc.cTargetDeviceType, r.parameter);
  return Hook::write;
}

const WebObject kUploadObjects[] = {
    Field(116, Need::any, SettingKind::integer, WEB_ULC(ePort)).Then(Port),
    Field(117, Need::any, SettingKind::byteField, WEB_ULC(cTargetAddress)).Then(Plain),
    Field(118, Need::any, SettingKind::byteField, WEB_ULC(cTargetDeviceType)).Then(Plain),
    Field(119, Need::any, SettingKind::integer, WEB_ULC(eAddressMode)).Then(AddressMode),
    Field(120, Need::any, SettingKind::integer, WEB_ULC(eControl)).Then(StartJob),
    Text(121, Need::any, WEB_ULC(cFileName), sizeof(UploadContext::cFileName)).Then(FileName),
    Field(122, Need::any, SettingKind::integer, WEB_ULC(eTarget)).Then(Target),
    Field(123, Need::any, SettingKind::shortField, WEB_ULC(usString)).Then(Plain),
    Field(124, Need::any, SettingKind::shortField, WEB_ULC(usSensor)).Then(Plain),
    Field(125, Need::any, SettingKind::shortField, WEB_ULC(usHwVersion)).Then(Plain),
    Field(126, Need::any, SettingKind::shortField, WEB_ULC(usFwVersion)).Then(Plain),
    Field(127, Need::any, SettingKind::byteField, WEB_ULC(cSendReset)).Then(Plain),
};

}  // namespace

const WebObject* UploadObjects(size_t* count) {
  *count = std::size(kUploadObjects);
  return kUploadObjects;
}
