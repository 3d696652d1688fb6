// The bootloader handshake of one reset cycle: up to ten 'C1' frames, each
// answer judged on its own, and the record transfer after a 'K'.
#include "BoardClock.h"
#include "Console.h"
#include "Upload.h"

namespace {

// Sends the handshake frame until a device answers with its type, its version and a 'K', then
// hands over to TransferRecords. JudgeAnswer turns the shared receive message into a verdict and
// leaves status and device details in the context; HandshakeAttempts maps that verdict to a pause,
// another attempt or the end of the cycle.
constexpr int kAttempts = 10;
constexpr uint32_t kRetryPauseMs = 50;
constexpr uint32_t kBetweenAttemptsMs = 100;
constexpr const char* kUpload = "Upload()";

bool Idle(const UploadContext* ulc) { return ulc->eControl == eUploadControl::ulc_idle; }

// How one handshake answer is taken.
enum class Answer { retry, retryAtOnce, endCycle, gotK };

Answer JudgeAnswer(UploadContext* ulc) {
  const Message& m = UploadMessage();
  // Devices addressed all at once do not answer.
  if (ulc->eAddressMode == eUploadAddressMode::ulam_global) return Answer::gotK;
  const uint32_t n = m.actualRxLength;
  if (n == 0) {
    ulc->eStatus = eUploadStatus::ulst_noPicType;
    ConsolePrintf("Timeout waiting for picType - Retry Initial Handshake\n\r");
    return Answer::retry;
  }
  // This is tested before the type is stored, so an 'N' never lands in cPicType.
  if (m.rxBuffer[0] == 'N') {
    ulc->eStatus = eUploadStatus::ulst_chkSumErr;
    ConsolePrintf("Checksum Error -  Retry Initial Handshake\n\r");
    return Answer::retryAtOnce;
  }
  ulc->cPicType = static_cast<char>(m.rxBuffer[0]);
  // A short answer keeps what did arrive: two bytes store type and version, and only the missing
  // 'K' is reported.
  if (n < 2) {
    ulc->eStatus = eUploadStatus::ulst_noVersion;
    return Answer::retry;
  }
  ulc->cBootloaderVersion = static_cast<char>(m.rxBuffer[1]);
  if (n < 3) {
    ulc->eStatus = eUploadStatus::ulst_noInitialK;
    return Answer::retry;
  }
  if (m.rxBuffer[2] != 'K') {
    ulc->eStatus = eUploadStatus::ulst_noInitialK;
    ConsolePrintf("Expected the initial K, but receive a 0x%2x - Upload Aborted\n\r", m.rxBuffer[2]);
    return Answer::endCycle;
  }
  return Answer::gotK;
}

}  // namespace

TransferEnd HandshakeAttempts(UploadContext* ulc, const FirmwareImage& image) {
  ulc->eStatus = eUploadStatus::ulst_sendingC1;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    ulc->usUploadRecordNumber = 0;
    ulc->cC1Attempts = static_cast<char>(attempt + 1);
    if (attempt > 0) BoardSleepMs(kRetryPauseMs);
    ConsolePrintf("Sending 'C1' - Retry %d, Target %d, Port %d, AddressMode %d\n\r", attempt,
                  static_cast<int>(ulc->eTarget), static_cast<int>(ulc->ePort), static_cast<int>(ulc->eAddressMode));
    SendHandshake(ulc);
    const Answer answer = JudgeAnswer(ulc);
    if (answer == Answer::gotK) {
      ulc->eStatus = eUploadStatus::ulst_gotTheK;
      ConsolePrintf("%s 'K' received, Handshake Complete\n\r", kUpload);
      const TransferEnd end = TransferRecords(ulc, image);
      // A restart uses up this attempt and falls through to the checks below.
      if (end != TransferEnd::restart) return end;
    }
    // An upload set to idle ends here instead of sending another frame.
    if (Idle(ulc)) return TransferEnd::aborted;
    if (answer == Answer::endCycle) break;
    // An ordinary retry waits 100 + 50 = 150 ms before the next frame, one after 'N' only the 50
    // ms.
    if (answer != Answer::retryAtOnce) BoardSleepMs(kBetweenAttemptsMs);
  }
  return Idle(ulc) ? TransferEnd::aborted : TransferEnd::restart;
}
