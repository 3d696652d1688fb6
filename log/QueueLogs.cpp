// The three queue logs: events.csv, errors.csv and debug.csv, one line per
// message of the event, error and debug queues.
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstring>

#include "BoardOutputs.h"
#include "CommonMemory.h"
#include "LogClock.h"
#include "LogFileRecord.h"
#include "LogLine.h"
#include "LogProgram.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"

namespace {

constexpr uint8_t kEventLoggingOn = 2;
// Room the framing needs beside the text.
constexpr size_t kFramingBytes = 20;

enum class QueueLog { event, error, debug };

int WriteQueueLine(FileSpec* spec, const char* text, QueueLog kind) {
  // Every check is made; the last one that applies gives the code.
  const bool store = ptrCommonVolatileMemory != nullptr && ptrVtlBatAgentObjects != nullptr;
  int code = 0;
  if (!store) code = kLogNoStore;
  if (text == nullptr) code = kLogNoText;
  if (store && text != nullptr && kind == QueueLog::event &&
      ptrVtlBatAgentObjects->vtlBatEventLoggingControl != kEventLoggingOn)
    code = kLogEventsOff;
  if (text != nullptr && std::strlen(text) + kFramingBytes > kLogBufferSize) code = kLogTextTooLong;
  if (!DriveUsable()) code = kLogNoDrive;
  if (spec->eStatus != FileStatus::available && spec->eStatus != FileStatus::creating) code = kLogBusy;
  SetUsbLed(kLedUsbFlash, kLedBusy);
  if (code != 0) return code;

  spec->eStatus = FileStatus::loading;
  struct tm local {};
  LogLocalNow(&local);
  char timeText[32];
  CsvDateAndTimeOf(timeText, &local);
  LogLine line = LogLine::Data(spec, -1, timeText);
  // The text keeps its commas: its first field names the actor.
  line.Text(text, std::strlen(text), false);
  return line.Write();
}

}  // namespace

int HandleEventLog(const char* text) { return WriteQueueLine(&EventFile, text, QueueLog::event); }
int HandleErrorLog(const char* text) { return WriteQueueLine(&ErrorLog, text, QueueLog::error); }
int HandleDebugLog(const char* text) { return WriteQueueLine(&DebugLog, text, QueueLog::debug); }

int OpenLogQueue(int key, const char* name, bool postFailure) {
  const int id = msgget(key, IPC_CREAT | kLogQueueMode);
  if (id < 0) {
    if (postFailure) {
      HandleError(errno, name, " ", "main()");
    } else {
      HandleErrorNoLog(errno, name, " ", "main()");
    }
  }
  return id;
}

int ReceiveQueueLine(int queueId, int (*writer)(const char*), const char* name, bool postFailure) {
  EventMsg message{};
  if (ReceiveLogMessage(queueId, &message) < 0) {
    if (errno == ENOMSG || errno == EAGAIN) return 0;
    if (postFailure) {
      HandleError(errno, name, " ", "main()");
    } else {
      HandleErrorNoLog(errno, name, " ", "main()");
    }
    return -1;
  }
  writer(message.msgText);
  return 1;
}

int DrainLogQueue(int queueId, int (*writer)(const char*)) {
  if (queueId < 0) return 0;
  struct msqid_ds status {};
  if (msgctl(queueId, IPC_STAT, &status) != 0) return 0;
  // What waits now is drained; a sender that keeps posting cannot hold the stop.
  int drained = 0;
  for (msgqnum_t left = status.msg_qnum; left > 0; --left) {
    EventMsg message{};
    if (ReceiveLogMessage(queueId, &message) < 0) break;
    writer(message.msgText);
    ++drained;
  }
  return drained;
}
