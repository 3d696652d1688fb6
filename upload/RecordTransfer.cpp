// The record transfer after a good handshake: each record is sent until the
// bootloader takes it, and the next one only then.
#include "BoardClock.h"
#include "Console.h"
#include "ProgramRecords.h"
#include "Upload.h"

namespace {

// Counts the first send too: one send and up to nine resends.
constexpr int kSends = 10;
constexpr uint32_t kResendPauseMs = 50;
constexpr uint32_t kAfterRecordMs = 100;

bool Idle(const UploadContext* ulc) { return ulc->eControl == eUploadControl::ulc_idle; }
bool Global(const UploadContext* ulc) { return ulc->eAddressMode == eUploadAddressMode::ulam_global; }

// What became of one record after up to ten sends.
enum class RecordEnd { accepted, restart, refused, unanswered, aborted };

RecordEnd SendUntilTaken(UploadContext* ulc, const ProgramRecord& record, bool last) {
  const Message& m = UploadMessage();
  const int number = ulc->usUploadRecordNumber;
  // Holds the outcome of the latest send, so the last one decides: nine silent sends and then 'N'
  // end as refused, nine 'N' and then silence as unanswered.
  RecordEnd end = RecordEnd::unanswered;
  for (int send = 0; send < kSends; ++send) {
    if (send > 0) {
      ConsolePrintf("Resending record %d\n\r", number);
      // Checked only before a resend, so a record once begun goes out at least once.
      if (Idle(ulc)) return RecordEnd::aborted;
      BoardSleepMs(kResendPauseMs);
    }
    SendRecord(ulc, reinterpret_cast<const uint8_t*>(&record), kProgramRecordLength);
    // A global job takes the record as accepted after a single send, whatever the answer. For one
    // device the length is tested first, so that a byte left from an earlier answer is not taken
    // for a 'K'.
    if (Global(ulc) || (m.actualRxLength > 0 && m.rxBuffer[0] == 'K')) {
      ulc->eStatus = last ? eUploadStatus::ulst_uploadDone : eUploadStatus::ulst_uploading;
      return RecordEnd::accepted;
    }
    if (m.actualRxLength == 0) {
      ulc->eStatus = eUploadStatus::ulst_noResp;
      ConsolePrintf("No response after sending record %d - Retry \n\r", number);
      end = RecordEnd::unanswered;
      continue;
    }
    const uint8_t answer = m.rxBuffer[0];
    // These answers leave eStatus as it was; only the returned outcome tells the caller to go back
    // to the handshake.
    if (answer == 'R' || answer == 'V' || answer == 'B') {
      ConsolePrintf("Bad response '%c' after sending record %d - Restart at 'C1'\n\r", answer, number);
      return RecordEnd::restart;
    }
    if (answer == 'N') {
      ulc->eStatus = eUploadStatus::ulst_recN;
      ConsolePrintf("Bad response 'N' after sending record %d - Retry\n\r", number);
      end = RecordEnd::refused;
      continue;
    }
    ConsolePrintf("Bad response '0x%2x' after sending record %d\n\r", answer, number);
    ulc->eStatus = eUploadStatus::ulst_badResp;
    return RecordEnd::restart;
  }
  return end;
}

}  // namespace

TransferEnd TransferRecords(UploadContext* ulc, const FirmwareImage& image) {
  ulc->usUploadRecordNumber = 0;
  while (!Idle(ulc)) {
    ProgramRecord record{};
    const int prepared = PrepareRecord(*ulc, image, false, static_cast<int>(ulc->eTarget), record);
    if (prepared != 0 && prepared != kRecordClosing) return TransferEnd::restart;
    const RecordEnd end = SendUntilTaken(ulc, record, prepared == kRecordClosing);
    BoardSleepMs(kAfterRecordMs);
    // Moves on before the outcome is looked at, so after a failure the number stands one past the
    // record that failed. The next transfer sets it back to 0.
    ++ulc->usUploadRecordNumber;
    switch (end) {
      case RecordEnd::accepted:
        // SendUntilTaken() sets ulst_uploadDone only for the closing record; another accepted
        // record leads to one more pass.
        if (ulc->eStatus == eUploadStatus::ulst_uploadDone) return TransferEnd::done;
        break;
      case RecordEnd::restart:
      case RecordEnd::unanswered:
        return TransferEnd::restart;
      // A refused record is never followed by the next one: the job fails.
      case RecordEnd::refused:
        return TransferEnd::refused;
      case RecordEnd::aborted:
        return TransferEnd::aborted;
    }
  }
  // Reached when the job was set idle between two records, or before the first.
  return TransferEnd::aborted;
}
