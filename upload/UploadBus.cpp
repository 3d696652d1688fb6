// The job's three kinds of transmission on the target's bus: the reset, the
// handshake and a program record, through the sensor-bus layer or the R-Bus
// link. Each clears the exchange's outcome first, so that every answer is
// judged on its own.
#include <cstring>

#include "BatterySensorBus.h"
#include "BoardClock.h"
#include "Console.h"
#include "RBusLink.h"
#include "Upload.h"

namespace {

constexpr uint32_t kBootloaderMessageSettleMs = 2200;
constexpr uint32_t kSensorBreakMs = 1600;
constexpr uint32_t kRbusBreakMs = 1000;
constexpr uint32_t kAfterBreakMs = 300;
constexpr char kResetByMessage = 2;
constexpr const char* kUpload = "Upload()";

thread_local Message exchange;

bool OnSensorBus(const UploadContext* ulc) { return ulc->eTarget == eUploadTarget::ult_batSensor; }

void ClearOutcome(Message& m) {
  m.error = 0;
  m.actualRxLength = 0;
}

}  // namespace

Message& UploadMessage() { return exchange; }

void ResetTarget(UploadContext* ulc) {
  RenewBusBlock(ulc);
  if (OnSensorBus(ulc) && ulc->cSendReset == kResetByMessage) {
    ConsolePrintf("%s Sending Message\n\r", kUpload);
    StartSensorBootloader(ulc, &exchange);
    BoardSleepMs(kBootloaderMessageSettleMs);
  } else if (OnSensorBus(ulc)) {
    ConsolePrintf("%s Sending Battery Sensor Break\n\r", kUpload);
    StartBatterySensorBreak();
    BoardSleepMs(kSensorBreakMs);
    StopBatterySensorBreak();
    BoardSleepMs(kAfterBreakMs);
  } else {
    ConsolePrintf("%s Sending R-Bus Break\n\r", kUpload);
    StartRbusBreak(static_cast<uint16_t>(ulc->ePort));
    BoardSleepMs(kRbusBreakMs);
    StopRbusBreak();
    BoardSleepMs(kAfterBreakMs);
    ResetRemVersion(ulc);
  }
}

void SendHandshake(UploadContext* ulc) {
  RenewBusBlock(ulc);
  ClearOutcome(exchange);
  if (OnSensorBus(ulc)) {
    StartSensorUpload(ulc, &exchange);
  } else {
    StartRbusUpload(ulc, &exchange);
  }
}

void SendRecord(UploadContext* ulc, const uint8_t* record, uint32_t length) {
  RenewBusBlock(ulc);
  std::memcpy(exchange.txBuffer, record, length);
  exchange.txLength = length;
  ClearOutcome(exchange);
  if (OnSensorBus(ulc)) {
    SendUploadRecord(ulc, &exchange);
  } else {
    SendRbusUploadRecord(ulc, &exchange);
  }
}
