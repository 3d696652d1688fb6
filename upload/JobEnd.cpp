// The job's early end, the device a crash would leave loading, and the
// console dump of the job's fields.
#include <atomic>
#include <csignal>
#include <cstdio>

#include "Console.h"
#include "Logging.h"
#include "Upload.h"

namespace {

// Copied at the reset: gn5web may write the next job's fields meanwhile.
struct LoadingDevice {
  // The crash handler may read this flag at any moment, so it is a volatile sig_atomic_t, read and
  // written in one piece. The plain fields below mean something only while it is 1.
  volatile sig_atomic_t loading;
  bool sensor, global;
  int port, address, type, string, sensorAddress;
};
LoadingDevice gLoading{};

}  // namespace

// Upload() calls this once per job, before the first reset cycle, while the flag is still 0, so a
// crash during the copying below reports no device.
void NoteDeviceLoading(const UploadContext* ulc) {
  gLoading.sensor = ulc->eTarget == eUploadTarget::ult_batSensor;
  gLoading.global = ulc->eAddressMode == eUploadAddressMode::ulam_global;
  gLoading.port = static_cast<int>(ulc->ePort);
  // Going through uint8_t keeps a byte such as 200 from showing as -56 where char is signed.
  gLoading.address = static_cast<uint8_t>(ulc->cTargetAddress);
  gLoading.type = static_cast<uint8_t>(ulc->cTargetDeviceType);
  gLoading.string = ulc->usString;
  gLoading.sensorAddress = ulc->usSensor;
  // Keeps the compiler from moving the field stores past the flag; otherwise a signal arriving
  // here could find loading at 1 with the fields of an older job.
  std::atomic_signal_fence(std::memory_order_release);
  gLoading.loading = 1;
}

void NoteDeviceDone() { gLoading.loading = 0; }

void CrashDetail(char* text, size_t size) {
  constexpr const char* kCrash = "ABNORMAL TERMINATION";
  if (!gLoading.loading) {
    std::snprintf(text, size, "%s", kCrash);
    return;
  }
  // Pairs with the release fence in NoteDeviceLoading(): the fields are read only after the flag
  // was seen set.
  std::atomic_signal_fence(std::memory_order_acquire);
  const LoadingDevice& d = gLoading;
  constexpr const char* kLeft = "is left in its bootloader: a new upload job for";
  if (d.sensor && d.global) {
    std::snprintf(text, size, "%s, every sensor of string %d %s the string restores it", kCrash, d.string, kLeft);
  } else if (d.sensor) {
    std::snprintf(text, size, "%s, sensor %d of string %d %s it restores the port", kCrash, d.sensorAddress,
                  d.string, kLeft);
  } else if (d.global) {
    std::snprintf(text, size, "%s, every R-Bus module on port %d %s the port restores it", kCrash, d.port, kLeft);
  } else {
    std::snprintf(text, size, "%s, R-Bus module address %d type %d on port %d %s it restores the port", kCrash,
                  d.address, d.type, d.port, kLeft);
  }
}

// Leaves the loading note alone, so a caller that has already reset a device calls
// NoteDeviceDone() first, as FinishResetOnly() does.
void CleanupBeforeExit(UploadContext* ulc, eUploadStatus status) {
  ulc->eStatus = status;
  ulc->eControl = eUploadControl::ulc_idle;
  ReturnBothBuses();
  // ulst_reseting counts as a good end because the reset-only job passes it here and sets
  // ulst_resetDone afterwards.
  if (status == eUploadStatus::ulst_uploadDone || status == eUploadStatus::ulst_resetDone ||
      status == eUploadStatus::ulst_reseting)
    return;
  // The fixed text takes 42 characters and the name at most 80, which leaves 37 for the four
  // numbers; snprintf cuts whatever exceeds that.
  char detail[160];
  std::snprintf(detail, sizeof detail, "file '%.80s' status %d, target %d, string %d, sensor %d", ulc->cFileName,
                static_cast<int>(status), static_cast<int>(ulc->eTarget), ulc->usString, ulc->usSensor);
  HandleError(-1, "gn5upload", detail, "gn5upload()");
}

void DisplayUploadInfo(const UploadContext* ulc) {
  ConsolePrintf("Upload Info:\n\r");
  ConsolePrintf("  initialized 0x%X, control %d, address mode %d, progress %d, target %d, port %d\n\r",
                static_cast<unsigned>(ulc->initialized), static_cast<int>(ulc->eControl),
                static_cast<int>(ulc->eAddressMode), static_cast<int>(ulc->eProgress), static_cast<int>(ulc->eTarget),
                static_cast<int>(ulc->ePort));
  ConsolePrintf("  file '%.80s', file status %d, status %d\n\r", ulc->cFileName, static_cast<int>(ulc->eFileStatus),
                static_cast<int>(ulc->eStatus));
  ConsolePrintf("  string %d, sensor %d, hardware %d, firmware %d\n\r", ulc->usString, ulc->usSensor, ulc->usHwVersion,
                ulc->usFwVersion);
  // The number counts from 0 and moves on after each record sent, the closing one too: a finished
  // file of 3 windows shows "record 5 of 5".
  ConsolePrintf("  record %d of %d\n\r", ulc->usUploadRecordNumber, ulc->usTotalUploadRecords);
  ConsolePrintf("  address %d, device type %d, send reset %d, pic type %d, bootloader %d\n\r",
                static_cast<uint8_t>(ulc->cTargetAddress), static_cast<uint8_t>(ulc->cTargetDeviceType),
                static_cast<uint8_t>(ulc->cSendReset), static_cast<uint8_t>(ulc->cPicType),
                static_cast<uint8_t>(ulc->cBootloaderVersion));
  // Hex suits the sensor versions, which StartJob() packs as BCD: 14 shows as 0x14. A global job's
  // address 245 shows as 0xF5.
  ConsolePrintf("  break attempts %d, C1 attempts %d, message 0x%02X 0x%02X 0x%02X 0x%02X\n\r",
                static_cast<uint8_t>(ulc->cBreakAttempts), static_cast<uint8_t>(ulc->cC1Attempts),
                static_cast<uint8_t>(ulc->cMsgAddress), static_cast<uint8_t>(ulc->cMsgType),
                static_cast<uint8_t>(ulc->cMsgHwVersion), static_cast<uint8_t>(ulc->cMsgFwVersion));
}
