// One look at the upload job and, when one is posted, the whole job: the
// file's pre-scan, the bus borrowed from its owner, the target marked, up to
// ten reset cycles with their handshakes and transfers, and the outcome.
//
// Map of the file:
//   job start ....... the console and debug lines, the handshake's payload
//   file check ...... the whole image built and checked before the bus is borrowed
//   target .......... the bus borrowed, the jar or string marked, the port selected
//   reset cycles .... reset, handshakes, transfer; the job's end
#include <cstdio>
#include <string>

#include "BatterySensorBus.h"
#include "BoardClock.h"
#include "CommonMemory.h"
#include "Console.h"
#include "Logging.h"
#include "ProgramRecords.h"
#include "SharedSegments.h"
#include "Upload.h"
#include "UpdateCounter.h"
#include "VirtualStrings.h"

namespace {

constexpr int kResetCycles = 10;
constexpr uint32_t kAfterResetMs = 100;
constexpr uint32_t kBetweenCyclesMs = 2000;
constexpr uint32_t kBeforeIdleMs = 10;
constexpr uint32_t kBeforeEndMs = 5000;
constexpr uint16_t kSensorPorts = 6;
constexpr uint16_t kAnyVersion = kUploadVersionUnknown;
constexpr const char* kUpload = "Upload()";

bool Idle(const UploadContext* ulc) { return ulc->eControl == eUploadControl::ulc_idle; }
bool Global(const UploadContext* ulc) { return ulc->eAddressMode == eUploadAddressMode::ulam_global; }
bool SensorJob(const UploadContext* ulc) { return ulc->eTarget == eUploadTarget::ult_batSensor; }
bool RbusJob(const UploadContext* ulc) { return ulc->eTarget == eUploadTarget::ult_rBus; }

// 14 becomes 0x14; "any" (245) stays as it is.
uint8_t Bcd(uint16_t version) {
  if (version == kAnyVersion) return static_cast<uint8_t>(version);
  return static_cast<uint8_t>(((version / 10) % 16) << 4 | version % 10);
}

void StartJob(UploadContext* ulc) {
  ConsolePrintf("%s START target %d, file '%s'\n\r", kUpload, static_cast<int>(ulc->eTarget), ulc->cFileName);
  LogDebugf("Start Upload, Target %d AddressMode %d File '%s', ", static_cast<int>(ulc->eTarget),
            static_cast<int>(ulc->eAddressMode), ulc->cFileName);
  if (RbusJob(ulc)) {
    LogDebugf("continued ---, Port %d Address %d Type %d", static_cast<int>(ulc->ePort), ulc->cTargetAddress,
              ulc->cTargetDeviceType);
  } else {
    LogDebugf("continued ---, String %d Sensor %d", ulc->usString, ulc->usSensor);
  }
  ulc->eProgress = eUploadProgress::ulpm_silent;
  ulc->cPicType = 0;
  ulc->cBootloaderVersion = 0;
  ulc->usTotalUploadRecords = 0;
  ulc->cBreakAttempts = 0;
  ulc->cC1Attempts = 0;
  const bool global = Global(ulc);
  if (SensorJob(ulc)) {
    ulc->cMsgAddress = static_cast<char>(global ? 245 : ulc->usSensor);
    ulc->cMsgType = 0;
    ulc->cMsgHwVersion = static_cast<char>(Bcd(ulc->usHwVersion));
    ulc->cMsgFwVersion = static_cast<char>(Bcd(ulc->usFwVersion));
  } else if (RbusJob(ulc)) {
    ulc->cMsgAddress = static_cast<char>(global ? 245 : ulc->cTargetAddress);
    ulc->cMsgType = ulc->cTargetDeviceType;
    ulc->cMsgHwVersion = static_cast<char>(ulc->usHwVersion);
    ulc->cMsgFwVersion = static_cast<char>(ulc->usFwVersion);
  }
}

// The console and the error log name a refused file's fault and its line;
// the pages keep the two codes they know (113 for the vectors, else 107).
void ReportRefusedFile(const UploadContext* ulc, FirmwareScan scan, int line) {
  const char* summary = scan == FirmwareScan::eScanChecksum ? "contains checksum errors"
                        : IsVectorFault(scan)                ? "contains invalid interrupt vector"
                                                             : FirmwareScanText(scan);
  ConsolePrintf("%s Hex file %s - Upload Aborted\n\r", kUpload, summary);
  char detail[200];
  if (line > 0) {
    std::snprintf(detail, sizeof detail, "file '%.80s' line %d: %s", ulc->cFileName, line, FirmwareScanText(scan));
  } else {
    std::snprintf(detail, sizeof detail, "file '%.80s': %s", ulc->cFileName, FirmwareScanText(scan));
  }
  HandleError(-1, "Hex File Check", detail, kUpload);
}

// Reads and checks the whole file; false (the job ended with its status)
// when it is missing or refused.
bool CheckFile(UploadContext* ulc, FirmwareImage& image) {
  ulc->eStatus = eUploadStatus::ulst_chkFile;
  ulc->eFileStatus = eUploadFileStatus::ulfs_chkFile;
  std::string text;
  const int length = ReadFirmwareFile(ulc->cFileName, text);
  if (length == -1) {
    ulc->eFileStatus = eUploadFileStatus::ulfs_fileNotFound;
    CleanupBeforeExit(ulc, eUploadStatus::ulst_fileNotFound);
    return false;
  }
  ulc->eFileStatus = eUploadFileStatus::ulfs_fileFound;
  int line = 0;
  const FirmwareScan scan = length < 0 ? FirmwareScan::eScanTooLong : BuildFirmwareImage(text, image, &line);
  if (scan == FirmwareScan::eScanOk) {
    ulc->usTotalUploadRecords = ProgramRecordCount(image);
    ulc->eFileStatus = eUploadFileStatus::ulfs_fileOk;
    return true;
  }
  ReportRefusedFile(ulc, scan, line);
  if (IsVectorFault(scan)) {
    ulc->eFileStatus = eUploadFileStatus::ulfs_badVector;
    CleanupBeforeExit(ulc, eUploadStatus::ulst_badVector);
  } else {
    ulc->eFileStatus = eUploadFileStatus::ulfs_fileChkSumErr;
    CleanupBeforeExit(ulc, eUploadStatus::ulst_fileChkSumErr);
  }
  return false;
}

// The jar (or every jar of the string) shows the upload until rediscovery.
void MarkSensorTarget(const UploadContext* ulc) {
  if (Global(ulc)) {
    if (VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(ulc->usString)))
      s->usVtlBatStringStatus = static_cast<uint16_t>(StringStatus::firmwareUpload);
  } else if (VtlBatJarDefinations* j = vstrings::JarAt(vstrings::JarRow(ulc->usString, ulc->usSensor))) {
    j->usVtlBatJarSensorStatus = static_cast<uint16_t>(JarSensorStatus::firmwareUpload);
    j->usVtlBatJarSensorVersion = 0;
  }
}

bool TakeTheBus(UploadContext* ulc) {
  if (RbusJob(ulc)) return BorrowRbus(ulc);
  if (!BorrowSensorBus(ulc)) return false;
  MarkSensorTarget(ulc);
  SelectPort(ulc->usString, 0);
  return true;
}

// The reset-only job ends after its first reset.
int FinishResetOnly(UploadContext* ulc) {
  LogDebugf("Upload Complete, Reset Only, Status %d", static_cast<int>(eUploadStatus::ulst_reseting));
  if (RbusJob(ulc)) {
    ConsolePrintf("Sent Reset - Target %d, Port %d, Address %d, Type %d\n\r", static_cast<int>(ulc->eTarget),
                  static_cast<int>(ulc->ePort), ulc->cTargetAddress, ulc->cTargetDeviceType);
  } else {
    ConsolePrintf("Sent Reset - Target %d, String %d, Sensor %d\n\r", static_cast<int>(ulc->eTarget), ulc->usString,
                  ulc->usSensor);
  }
  NoteDeviceDone();
  CleanupBeforeExit(ulc, eUploadStatus::ulst_reseting);
  ulc->eStatus = eUploadStatus::ulst_resetDone;
  ConsolePrintf("%s Reset Complete\n\r", kUpload);
  return 1;
}

// A good sensor upload changes the sensor's version: every port is found again.
void ForceRediscovery() {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  c->reDiscoverCounter = static_cast<uint16_t>(c->reDiscoverThreshold + 1);
  for (uint16_t string = 1; string <= kSensorPorts; ++string) {
    if (VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(string)))
      s->ucVtlBatStringDiscoveryCount = 0;
  }
}

}  // namespace

int Upload(UploadContext* ulc) {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  InitMessage(&UploadMessage());
  RaiseUpdateCounter(c->uiUploadRunning);
  if (c->usVoltarisInitComplete != kVoltarisInitComplete) return 0;
  // The last job's outcome stays for the pages until gn5web posts the next.
  if (ulc->eControl != eUploadControl::ulc_upload && ulc->eControl != eUploadControl::ulc_reset) return 0;

  StartJob(ulc);
  if (!SensorJob(ulc) && !RbusJob(ulc)) {
    CleanupBeforeExit(ulc, eUploadStatus::ulst_unknownDevice);
    return -1;
  }
  ulc->usUploadRecordNumber = 0;
  ulc->usTotalUploadRecords = 0;
  // Nothing is touched before the whole file has passed.
  FirmwareImage image{};
  const bool resetOnly = ulc->eControl == eUploadControl::ulc_reset;
  if (!resetOnly && !CheckFile(ulc, image)) return -1;
  if (!TakeTheBus(ulc)) return -1;

  ulc->eStatus = eUploadStatus::ulst_reseting;
  NoteDeviceLoading(ulc);
  TransferEnd end = TransferEnd::restart;
  for (int cycle = 0; cycle < kResetCycles; ++cycle) {
    ulc->cBreakAttempts = static_cast<char>(cycle + 1);
    ulc->eStatus = eUploadStatus::ulst_reseting;
    ResetTarget(ulc);
    BoardSleepMs(kAfterResetMs);
    if (resetOnly) return FinishResetOnly(ulc);
    end = HandshakeAttempts(ulc, image);
    ConsolePrintf("%s End C1 loop, status %d, control %d\n\r", kUpload, static_cast<int>(ulc->eStatus),
                  static_cast<int>(ulc->eControl));
    if (end != TransferEnd::restart || Idle(ulc)) break;
    BoardSleepMs(kBetweenCyclesMs);
  }
  NoteDeviceDone();
  if (end == TransferEnd::aborted || (end == TransferEnd::restart && Idle(ulc))) {
    ulc->eStatus = eUploadStatus::ulst_userAbort;
  } else if (end == TransferEnd::restart) {
    ulc->eStatus = eUploadStatus::ulst_noResp;
    ConsolePrintf("No response from Target - Upload Failed\n\r");
  }
  BoardSleepMs(kBeforeIdleMs);
  ulc->eControl = eUploadControl::ulc_idle;
  BoardSleepMs(kBeforeEndMs);
  LogDebugf("Upload Complete, Status %d", static_cast<int>(ulc->eStatus));
  if (SensorJob(ulc) && ulc->eStatus == eUploadStatus::ulst_uploadDone) ForceRediscovery();
  ReturnBothBuses();
  return 1;
}
