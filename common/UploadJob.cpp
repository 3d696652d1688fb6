/*
 * Fills an upload record with its starting values and marks it initialized, once per record; the
 * release store makes the fields visible to a reader that loads the marker with acquire.
 */
#include "UploadJob.h"

#include <atomic>

#include "Logging.h"

void UploadInit(UploadContext* ulc) {
  // A marked record is left untouched, so calling again cannot wipe the settings of a job.
  if (ulc == nullptr || ulc->initialized == kUploadContextMarker) return;
  ulc->eControl = eUploadControl::ulc_idle;
  ulc->eStatus = eUploadStatus::ulst_ready;
  ulc->cFileName[0] = '\0';
  ulc->eFileStatus = eUploadFileStatus::ulfs_ready;
  ulc->eProgress = eUploadProgress::ulpm_silent;
  ulc->eTarget = eUploadTarget::ult_batSensor;
  ulc->usSensor = 1;
  ulc->usString = 1;
  ulc->usFwVersion = kUploadVersionUnknown;
  ulc->usHwVersion = kUploadVersionUnknown;
  ulc->usUploadRecordNumber = 0;
  ulc->usTotalUploadRecords = 0;
  ulc->eAddressMode = eUploadAddressMode::ulam_normal;
  ulc->cTargetDeviceType = 3;
  ulc->ePort = eUploadPort::ulpt_A;
  ulc->cTargetAddress = 1;
  ulc->cSendReset = 1;
  ulc->cPicType = 0;
  ulc->cMsgAddress = 0;
  ulc->cMsgType = 0;
  // The marker last: the upload program trusts a marked record.
  std::atomic_ref<int32_t>(ulc->initialized).store(kUploadContextMarker, std::memory_order_release);
  LogDebug("System,Upload Initialized");
}
