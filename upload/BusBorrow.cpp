// Borrowing a bus from the program that owns it: the polling block, the
// owner's acknowledgement, the renewal during a transfer and the return.
#include <atomic>

#include "BoardClock.h"
#include "CommonMemory.h"
#include "Console.h"
#include "SharedSegments.h"
#include "Upload.h"
#include "UpdateCounter.h"

namespace {

constexpr int kHandOverChecks = 60;
constexpr uint32_t kHandOverCheckMs = 1000;
constexpr const char* kUpload = "Upload()";

// The request is a counter the owner compares with the value it saw last;
// 0 means no block, so the count skips it.
void RaiseBlock(uint8_t& block) {
  std::atomic_ref<uint8_t> value(block);
  uint8_t now = value.load();
  while (!value.compare_exchange_weak(now, static_cast<uint8_t>(now == 0xFF ? 1 : now + 1))) {
  }
}

bool Acknowledged(const uint8_t& flag) { return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(flag)).load() != 0; }

}  // namespace

bool BorrowSensorBus(UploadContext* ulc) {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  RaiseBlock(c->blockBatterySensorPolling);
  for (int check = 0; check < kHandOverChecks && !Acknowledged(c->batterySensorPollingBlocked); ++check) {
    // gn5bscom sees the block only between its loops.
    RaiseUpdateCounter(c->exitAllLoops);
    ConsolePrintf("%s Waiting for Battery Sensor Polling to stop, seconds %d\n\r", kUpload, check);
    BoardSleepMs(kHandOverCheckMs);
  }
  if (!Acknowledged(c->batterySensorPollingBlocked)) {
    SetUpdateCounter(c->blockBatterySensorPolling, 0);
    SetUpdateCounter(c->exitAllLoops, 0);
    ulc->eStatus = eUploadStatus::ulst_stopBsFail;
    ulc->eControl = eUploadControl::ulc_idle;
    ConsolePrintf("%s Upload Aborted\n\r", kUpload);
    return false;
  }
  SetUpdateCounter(c->exitAllLoops, 0);
  return true;
}

bool BorrowRbus(UploadContext* ulc) {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  RaiseBlock(c->ucBlockRbusPolling);
  for (int check = 0; check < kHandOverChecks && !Acknowledged(c->ucRbusPollingBlocked); ++check) {
    ConsolePrintf("%s Waiting for R-Bus Polling to stop, seconds %d\n\r", kUpload, check);
    BoardSleepMs(kHandOverCheckMs);
  }
  if (!Acknowledged(c->ucRbusPollingBlocked)) {
    SetUpdateCounter(c->ucBlockRbusPolling, 0);
    ulc->eStatus = eUploadStatus::ulst_stopPbFail;
    ulc->eControl = eUploadControl::ulc_idle;
    return false;
  }
  return true;
}

void RenewBusBlock(const UploadContext* ulc) {
  if (ulc->eTarget == eUploadTarget::ult_batSensor) RaiseBlock(ptrCommonVolatileMemory->blockBatterySensorPolling);
}

void ReturnBothBuses() {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  SetUpdateCounter(c->ucBlockRbusPolling, 0);
  SetUpdateCounter(c->blockBatterySensorPolling, 0);
}
