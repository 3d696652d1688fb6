// Posting to the log queues, error reports, the debug gate and the console
// dumps used by the debug tools.
#include "Logging.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <string>

#include "BusMessage.h"
#include "CommonMemory.h"
#include "Console.h"
#include "IndexTable.h"
#include "SharedMemory.h"
#include "TenfoldReport.h"

namespace {

// What msgsnd/msgrcv see on the host: the device's 32-bit type becomes a long.
struct PostedMessage {
  long mtype;
  char mtext[kLogTextArea];
};

// The text area has the size of EventMsg::msgText, so whatever msgrcv delivers fits the copy in
// ReceiveLogMessage.
struct ReceivedMessage {
  long mtype;
  char mtext[sizeof(EventMsg::msgText)];
};

// What differs between the queues, so that PostLine can serve them all. The two texts are printf
// formats and must take exactly the arguments noted beside them.
struct LogQueue {
  int key;
  const char* noQueue;     // QueueID
  const char* sendFailed;  // QueueID, result
  // Posts this process found the queue full. A flood of bad input fills a
  // queue faster than the logger drains it: the console is told of the 1st,
  // 10th, 100th ... failure only, not of each.
  TenfoldReport* failedSends;
};

// One counter for each queue, so a flood on one does not hide the first failure on another.
TenfoldReport eventSendsFailed;
TenfoldReport errorSendsFailed;
TenfoldReport debugSendsFailed;

constexpr LogQueue kEventQueue{
    kEventQueueKey,
    "LogEvent() ERROR - could not get Event QueueID, QueueID %d\n\r",
    "LogEvent() ERROR - could not queue event, QueueID %d, result %d\n\r", &eventSendsFailed};
constexpr LogQueue kErrorQueue{
    kErrorQueueKey,
    "LogError() ERROR - could not get Error QueueID, QueueID %d\a\n\r",
    "LogError() ERROR - could not queue Error, QueueID %d, result %d\a\n\r", &errorSendsFailed};
constexpr LogQueue kDebugQueue{
    kDebugQueueKey,
    "LogDebug() ERROR - could not get Debug QueueID, QueueID %d\n\r",
    "LogDebug() ERROR - could not queue Debug, QueueID %d, result %d\n\r", &debugSendsFailed};

constexpr size_t kErrorBufferSize = 400;
// Allowance for the fixed wording of the error line. "ERROR - ", " Failed! " and two separators
// take 21 characters and the terminator one, which leaves some margin.
constexpr size_t kErrorFixedLength = 29;

// The error line being built; threads of one program report independently.
thread_local char ErrorBuffer[kErrorBufferSize];

// This is the GNU strerror_r, which may return a static string and leave the buffer alone, so the
// returned pointer is what counts. A later call in the same thread can overwrite the text.
const char* SystemErrorText(int err) {
  thread_local char text[128];
  return strerror_r(err, text, sizeof text);
}

// Returns 0 when posted, -1 when the send failed and -2 when there is no queue. Failures go to the
// console alone, because HandleError would come back here through LogError. A null text posts an
// empty line.
int PostLine(const LogQueue& queue, const char* text) {
  // The caller's text stays as it is; only the posted copy is cut.
  PostedMessage msg{};
  // msgsnd requires a type above 0.
  msg.mtype = 1;
  if (text != nullptr) {
    std::memcpy(msg.mtext, text, strnlen(text, kLogTextMax));
  }

  // Opens the queue without creating it, so InitLogQueues must have run somewhere before the first
  // post.
  const int queueId = msgget(queue.key, kLogQueueMode);
  if (queueId < 0) {
    // Kept at once, since the console output that follows may change errno.
    const int err = errno;
    ConsolePrintf(queue.noQueue, queueId);
    ConsolePrintf("           %s\n\r", SystemErrorText(err));
    return -2;
  }
  // The size covers the whole text area without the type field, so all posts have one length.
  // IPC_NOWAIT makes a full queue fail at once, so logging does not hold up the caller.
  const int result = msgsnd(queueId, &msg, sizeof msg.mtext, IPC_NOWAIT);
  if (result < 0) {
    const int err = errno;
    uint32_t failures = 0;
    // The counter decides whether this failure is shown; the caller gets -1 either way.
    if (queue.failedSends->Count(&failures)) {
      ConsolePrintf(queue.sendFailed, queueId, result);
      ConsolePrintf("           %s\n\r", SystemErrorText(err));
      if (failures > 1) ConsolePrintf("           %u lines could not be queued\n\r", failures);
    }
    return -1;
  }
  return 0;
}

const char* OrBlank(const char* msg) { return msg != nullptr ? msg : " "; }

// Texts that add up to 371 characters give 400 with the allowance and pass; at 372 the line is not
// posted. The messages must not be null, so callers run them through OrBlank first.
bool TooLongToPost(int err, const char* msg1, const char* msg2, const char* msg3) {
  const size_t total = std::strlen(msg1) + std::strlen(msg2) + std::strlen(msg3) +
                       std::strlen(SystemErrorText(err)) + kErrorFixedLength;
  return total > kErrorBufferSize;
}

void PrintFailure(int err, const char* msg1, const char* msg2, const char* msg3) {
  ConsolePrintf("\n\r\aERROR - %s Failed!", msg1);
  ConsolePrintf(" %s, %s\n\r", msg2, msg3);
  // An err of -1 means that there is no system error to explain, so the line is left out.
  if (err != -1) ConsolePrintf("        %s\n\r", SystemErrorText(err));
}

int PostErrorLine(const char* msg1, const char* msg2, const char* msg3, const char* last) {
  std::snprintf(ErrorBuffer, sizeof ErrorBuffer, "ERROR - %s Failed! %s, %s, %s", msg1, msg2, msg3, last);
  return LogError(ErrorBuffer);
}

constexpr unsigned kBytesPerDisplayLine = 20;
constexpr const char* kDisplayIndent = "\r\n                   ";  // 19 blanks

void LineEnd() { ConsolePrintf("\n\r"); }

void PrintDisplayBytes(const uint8_t* buffer, unsigned length) {
  for (unsigned i = 0; i < length; ++i) {
    // Breaks before bytes 20, 40 and so on, but not before the first: 45 bytes make rows of 20, 20
    // and 5.
    if (i != 0 && i % kBytesPerDisplayLine == 0) ConsolePrintf("%s", kDisplayIndent);
    ConsolePrintf("%02X ", buffer[i]);
  }
}

void PrintDisplayChars(const uint8_t* buffer, unsigned length) {
  for (unsigned i = 0; i < length; ++i) {
    if (i != 0 && i % kBytesPerDisplayLine == 0) ConsolePrintf("%s", kDisplayIndent);
    if (buffer[i] >= 32 && buffer[i] <= 126) {
      // Each cell is three columns wide, like the "%02X " of the byte rows, so a character stands
      // under its byte.
      ConsolePrintf("%c  ", buffer[i]);
    } else {
      ConsolePrintf(".. ");
    }
  }
}

void PrintArcs(const uint16_t* arcs, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // The dot goes in front of all arcs but the first: 1, 3, 6 prints as 1.3.6, and a count of 0
    // prints nothing.
    ConsolePrintf(i == 0 ? "%u" : ".%u", static_cast<unsigned>(arcs[i]));
  }
}

}  // namespace

std::atomic<int> telnetInitialized{0};
// Works as a lock on the debug display: StartTelnetDebug moves it from 0 to 1 and StopTelnetDebug
// sets it back.
std::atomic<int> telnetInUse{0};
std::atomic<int> telnetDebugPtr{0};

// Creates the queues, or opens those that exist, and publishes their IDs. A queue that fails is
// reported and the others are still tried; its negative ID is published as well.
int InitLogQueues(const char* str) {
  struct QueueSetUp {
    int key;
    const char* failed;  // program name
    // Pointer to the member that receives the ID, so one loop can fill three different fields.
    int32_t CommonVolatileMemory::*published;
  };
  static constexpr QueueSetUp kQueues[] = {
      {kEventQueueKey, "%s.InitLogQueues() ERROR - Event Queue failed to initialize\a\n\r",
       &CommonVolatileMemory::iEventQueueID},
      {kErrorQueueKey, "%s.InitLogQueues() ERROR - Error Queue failed to initialize\a\n\r",
       &CommonVolatileMemory::iErrorQueueID},
      {kDebugQueueKey, "%s.InitLogQueues() ERROR - Debug Queue failed to initialize\a\n\r",
       &CommonVolatileMemory::iDebugQueueID},
  };
  const char* program = str != nullptr ? str : "";
  int ids[3];
  for (size_t i = 0; i < 3; ++i) {
    ids[i] = msgget(kQueues[i].key, IPC_CREAT | kLogQueueMode);
    // The store may not be attached yet in a program that logs early.
    if (ptrCommonVolatileMemory != nullptr) ptrCommonVolatileMemory->*kQueues[i].published = ids[i];
    if (ids[i] < 0) {
      const int err = errno;
      ConsolePrintf(kQueues[i].failed, program);
      ConsolePrintf("                  %s\n\r", SystemErrorText(err));
    }
  }
  // The result speaks for the error queue alone, which is entry 1 of kQueues; changing the order
  // of the table would change what callers get.
  return ids[1];
}

// After this the next failure on a queue counts as the first again and reaches the console.
void ClearFailedPostCounts() {
  eventSendsFailed.Reset();
  errorSendsFailed.Reset();
  debugSendsFailed.Reset();
}

int LogEvent(const char* event) { return PostLine(kEventQueue, event); }
int LogError(const char* event) { return PostLine(kErrorQueue, event); }
int LogDebug(const char* event) { return PostLine(kDebugQueue, event); }

int LogDebugf(const char* format, ...) {
  char line[kLogTextMax + 1];
  va_list args;
  va_start(args, format);
  // A longer line is cut to kLogTextMax characters and stays terminated.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return LogDebug(line);
}

// Takes one message without waiting and returns its length in bytes, or -1 with the reason in
// errno; an empty queue gives ENOMSG. The caller's record is changed only on success.
int ReceiveLogMessage(int queueId, EventMsg* out) {
  if (out == nullptr) {
    errno = EINVAL;
    return -1;
  }
  ReceivedMessage msg{};
  // Type 0 takes the oldest message of whatever type. MSG_NOERROR cuts an oversized one; without
  // it the call would fail and leave that message at the head of the queue.
  const ssize_t received = msgrcv(queueId, &msg, sizeof msg.mtext, 0, IPC_NOWAIT | MSG_NOERROR);
  if (received < 0) return -1;
  *out = EventMsg{};
  out->msgType = static_cast<int32_t>(msg.mtype);
  std::memcpy(out->msgText, msg.mtext, static_cast<size_t>(received));
  // A message that fills the whole area may carry no terminator, so one is forced at kLogTextMax.
  out->msgText[kLogTextMax] = '\0';
  return static_cast<int>(received);
}

// Returns -1 in all cases, so a caller can report and fail in a single return statement. The
// console gets the report even when the line is too long to post. Pass -1 as err when no errno
// applies.
int HandleError(int err, const char* msg1, const char* msg2, const char* msg3) {
  msg1 = OrBlank(msg1);
  msg2 = OrBlank(msg2);
  msg3 = OrBlank(msg3);
  // If the line turns out too long to post, the buffer is then empty and does not show the
  // previous error.
  ErrorBuffer[0] = '\0';
  PrintFailure(err, msg1, msg2, msg3);
  if (TooLongToPost(err, msg1, msg2, msg3)) return -1;
  PostErrorLine(msg1, msg2, msg3, err == -1 ? "No Error Number" : SystemErrorText(err));
  return -1;
}

// Reports the failures that the counter picks out and returns -1 for the silent ones too. The
// first reads like a plain HandleError; a later one carries its number, as in "(10 such so far)".
int HandleErrorTenfold(TenfoldReport& report, int err, const char* msg1, const char* msg2, const char* msg3) {
  uint32_t count = 0;
  if (!report.Count(&count)) return -1;
  if (count == 1) return HandleError(err, msg1, msg2, msg3);
  // No comma: the error line's fields stay where a reader expects them.
  char detail[kLogTextMax + 1];
  std::snprintf(detail, sizeof detail, "%s (%u such so far)", OrBlank(msg2), count);
  return HandleError(err, msg1, detail, msg3);
}

// The counterpart of HandleError for a condition that has cleared, hence the result 0. Here err is
// used just for the length check.
int HandleErrorRestored(int err, const char* msg1, const char* msg2, const char* msg3) {
  msg1 = OrBlank(msg1);
  msg2 = OrBlank(msg2);
  msg3 = OrBlank(msg3);
  ErrorBuffer[0] = '\0';
  ConsolePrintf("\n\r\aERROR - %s Normal", msg1);
  ConsolePrintf(" %s, %s\n\r", msg2, msg3);
  if (TooLongToPost(err, msg1, msg2, msg3)) return 0;
  // The posted line keeps the "Failed!" wording; its last field, "Normal", is what marks it as a
  // recovery.
  PostErrorLine(msg1, msg2, msg3, "Normal");
  return 0;
}

int HandleErrorNoLog(int err, const char* msg1, const char* msg2, const char* msg3) {
  ErrorBuffer[0] = '\0';
  PrintFailure(err, OrBlank(msg1), OrBlank(msg2), OrBlank(msg3));
  return -1;
}

namespace {
constexpr const char* kCutOffDetail = "Error logging stopped after 10 failures";
constexpr uint32_t kReportedFailures = 10;
}  // namespace

// Failures 1 to 10 are reported in full, the 11th carries the cut-off notice in place of msg2, and
// from the 12th on the console alone is told.
int RepeatedFailure::Report(int err, const char* msg1, const char* msg2, const char* msg3) {
  ++failures;
  if (failures <= kReportedFailures) return HandleError(err, msg1, msg2, msg3);
  if (failures == kReportedFailures + 1) return HandleError(err, msg1, kCutOffDetail, msg3);
  return HandleErrorNoLog(err, msg1, msg2, msg3);
}

// Counts in the same field as Report, so mixed calls use up one allowance of ten. From the 12th
// failure on it returns 0 without posting.
int RepeatedFailure::PostDebug(const char* line) {
  ++failures;
  if (failures <= kReportedFailures) return LogDebug(line);
  if (failures == kReportedFailures + 1) return LogDebug((std::string(line) + "," + kCutOffDetail).c_str());
  return 0;
}

void Debug_Init() {
  telnetInUse = 0;
  telnetDebugPtr = 1;
  // Set last, so a thread that sees it finds the other two flags already in place.
  telnetInitialized = 1;
}

int StartTelnetDebug() {
  // telnetDebugPtr starts at 0, so displays stay silent until it is set, as Debug_Init does.
  if (telnetInUse != 0 || telnetDebugPtr == 0) return 0;
  if (telnetInitialized == 0) return 1;
  int free = 0;
  // Two threads may both have passed the test above; the exchange lets one of them in and the
  // other gets 0. The local must hold 0, the value expected in the flag.
  return telnetInUse.compare_exchange_strong(free, 1) ? 1 : 0;
}

// Does not check who holds the display, so call it only after StartTelnetDebug has returned 1.
void StopTelnetDebug() {
  if (telnetInUse != 0 && telnetInitialized != 0) telnetInUse = 0;
}

void ShowBuffer(const char* buffer, int size, int wait) {
  if (buffer == nullptr) {
    ConsolePrintf("ShowBuffer() Null pointer, Abort\n\r");
    return;
  }
  // A size of 0 is accepted and prints just the heading; 1024 is the largest dump.
  if (size < 0 || size > 1024) {
    ConsolePrintf("ShowBuffer() Size out of range, Abort\n\r");
    return;
  }
  ConsolePrintf("     Address ");
  ConsolePrintf(" +0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +A +B +C +D +E +F\n\r");
  const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
  for (int start = 0, line = 0; start < size; start += 16, ++line) {
    const int count = std::min(16, size - start);
    // The first column is the row number, not the byte offset: the row that starts at byte 32
    // shows 002.
    ConsolePrintf("%03X %p ", static_cast<unsigned>(line), static_cast<const void*>(bytes + start));
    for (int i = 0; i < count; ++i) ConsolePrintf("%02X ", bytes[start + i]);
    ConsolePrintf("'");
    for (int i = 0; i < count; ++i) {
      // Unsigned, so bytes from 128 up do not compare as negative and turn into dots; they are
      // printed as they are.
      const uint8_t c = bytes[start + i];
      ConsolePrintf("%c", c < 32 ? '.' : c);
    }
    ConsolePrintf("'\n\r");
  }
  // Blocks until a key arrives, so pass 1 only where someone is at the console.
  if (wait == 1) {
    ConsolePrintf("ShowBuffer() Type any character to continue:");
    ConsoleGetKey();
    ConsolePrintf("ShowBuffer() Continuing\n\r");
  }
}

namespace {

// The request part of a bus exchange display.
void PrintRequest(int length, const uint8_t* buffer, unsigned count, unsigned txTime) {
  // The heading shows the length the caller claims, while count is the number of bytes that may be
  // read from the buffer.
  ConsolePrintf("              Req  Bytes Transmitted %d \n\r", length);
  ConsolePrintf("%013u", txTime);
  ConsolePrintf(" Req  ");
  PrintDisplayBytes(buffer, count);
  LineEnd();
  ConsolePrintf("         mSec      ");
  PrintDisplayChars(buffer, count);
  LineEnd();
}

// The bytes and characters of a response display, then two line ends.
void PrintResponseBytes(const uint8_t* buffer, unsigned count) {
  ConsolePrintf(" Resp ");
  PrintDisplayBytes(buffer, count);
  LineEnd();
  ConsolePrintf("                   ");
  PrintDisplayChars(buffer, count);
  LineEnd();
  LineEnd();
}

}  // namespace

void DisplayRequest(uint16_t length, const uint8_t* buffer, unsigned txTime) {
  // If another display is running this one is dropped, not delayed. A null buffer still prints the
  // heading, with no bytes.
  if (StartTelnetDebug() == 0) return;
  PrintRequest(static_cast<int>(length), buffer, buffer != nullptr ? length : 0, txTime);
  StopTelnetDebug();
}

void DisplayResponse(unsigned length, const uint8_t* buffer, unsigned error, uint32_t rxTime, uint32_t txTime) {
  if (StartTelnetDebug() == 0) return;
  ConsolePrintf("%013u", rxTime);
  ConsolePrintf(" Resp ");
  ConsolePrintf("Error=%u, Bytes Received=%d\n\r", error, static_cast<int>(length));
  // Unsigned 32-bit subtraction gives the right interval across a wrap of the timer: sent at
  // 0xFFFFFFF0 and received at 0x10 makes 32.
  ConsolePrintf("%08lu", static_cast<unsigned long>(static_cast<uint32_t>(rxTime - txTime)));
  PrintResponseBytes(buffer, buffer != nullptr ? length : 0);
  StopTelnetDebug();
}

// Unlike DisplayRequest this does not claim the telnet display, so it prints whatever the state of
// the flags.
void DisplayRequestMessage(const Message* message) {
  if (message == nullptr) return;
  // A length past the buffer shows only what the buffer holds.
  const unsigned count = std::min(message->adjustedTxLength, kMessageBufferSize);
  PrintRequest(static_cast<int>(message->adjustedTxLength), message->txBuffer, count,
               static_cast<unsigned>(message->txTime));
}

void DisplayResponseMessage(const Message* message) {
  if (message == nullptr) return;
  // The heading below shows the received length as reported, and the dump stops at the end of the
  // buffer.
  const unsigned count = std::min(message->actualRxLength, kMessageBufferSize);
  ConsolePrintf("%013u", static_cast<unsigned>(message->rxTime));
  ConsolePrintf(" Resp ");
  ConsolePrintf("Error=%u, Bytes Received=%d, Expected=%d\n\r", static_cast<unsigned>(message->error),
              static_cast<int>(message->actualRxLength), static_cast<int>(message->adjustedRxLength));
  ConsolePrintf("%013u", static_cast<unsigned>(message->rxTime - message->txTime));
  PrintResponseBytes(message->rxBuffer, count);
}

void DisplayOid(const OID* source) {
  if (source == nullptr) {
    ConsolePrintf("DisplayOid() ERROR - Bad Pointer");
    return;
  }
  // Prints the stored length as it is, then at most kMaxOidLength arcs: five arcs show as
  // 5-1.3.6.1.4.
  ConsolePrintf("%u-", static_cast<unsigned>(source->usOIDLength));
  PrintArcs(source->usOIDValue, std::min<size_t>(source->usOIDLength, kMaxOidLength));
}

void OIDDisplay(const uint16_t* oid) {
  if (oid == nullptr) {
    ConsolePrintf("OIDDisplay() ERROR - Bad Pointer");
    return;
  }
  // The array carries no length, so the first 0 ends it: 1, 3, 0, 5 prints as 1.3.
  size_t count = 0;
  while (count < kMaxOidLength && oid[count] != 0) ++count;
  PrintArcs(oid, count);
}

// Differs from OIDDisplay in name by case alone. It prints arcs of 0 as well, and the array must
// hold at least length entries, since no limit is applied here.
void OIDdisplay(const uint16_t* oid, uint16_t length) {
  if (oid == nullptr) {
    ConsolePrintf("OIDDisplay() ERROR - Bad Pointer");
    return;
  }
  PrintArcs(oid, length);
}
