// Event, error and debug lines posted to the three System V message queues,
// error reports on the console, and the per-process debug gate.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

struct Message;
struct OID;
class TenfoldReport;

constexpr int kEventQueueKey = 3808;
constexpr int kErrorQueueKey = 7904;
constexpr int kDebugQueueKey = 12000;

// Only the controller's own programs (same user or group) post or read.
constexpr int kLogQueueMode = 0660;

constexpr int kLogTextMax = 200;       // characters of one posted line
constexpr size_t kLogTextArea = 220;   // bytes of text sent with every message

// One message of the log queues as the device lays it out. The host's queue
// type field is a `long`; the conversion happens in LogEvent/ReceiveLogMessage.
struct EventMsg {
  int32_t msgType;                // always 1
  char msgText[kLogTextMax + 1];  // zero-terminated
  uint8_t pad205[3];
};
static_assert(sizeof(EventMsg) == 208);
static_assert(offsetof(EventMsg, msgType) == 0);
static_assert(offsetof(EventMsg, msgText) == 4);

int InitLogQueues(const char* str);
int LogEvent(const char* event);
int LogError(const char* event);
int LogDebug(const char* event);
// A full queue is reported on the console at its 1st, 10th, 100th ...
// failed post of this process, with the count; this starts the count anew.
void ClearFailedPostCounts();
// A debug line formatted as printf does (cut to the posted length).
int LogDebugf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Takes the next message of a log queue without waiting. A longer message is
// cut to the record's text; msgText is always zero-terminated. Answers the
// number of text bytes taken, or -1 with errno set (ENOMSG: queue empty).
int ReceiveLogMessage(int queueId, EventMsg* out);

int HandleError(int err, const char* msg1, const char* msg2, const char* msg3);
int HandleErrorRestored(int err, const char* msg1, const char* msg2, const char* msg3);
int HandleErrorNoLog(int err, const char* msg1, const char* msg2, const char* msg3);
// HandleError for a failure that outside input can repeat at will (a
// client's junk, a peer that resets): the first is reported, then only the
// 10th, 100th ... of `report`, with the count after the detail
// ("Invalid Protocol (10 such so far)"); the others are neither printed nor
// posted, so they cannot crowd the other programs' lines out of the error
// queue. Always -1.
int HandleErrorTenfold(TenfoldReport& report, int err, const char* msg1, const char* msg2, const char* msg3);

// A repeated failure of one kind: reported ten times, then once with the
// detail "Error logging stopped after 10 failures", then on the console only.
// The run starts again once the failure has cleared.
struct RepeatedFailure {
  uint32_t failures = 0;
  // Always -1.
  int Report(int err, const char* msg1, const char* msg2, const char* msg3);
  // The same rule for a line of the debug queue; the caller prints it.
  int PostDebug(const char* line);
  void Clear() { failures = 0; }
};

// The debug gate; shared by the threads of one process.
extern std::atomic<int> telnetInitialized;
extern std::atomic<int> telnetInUse;
extern std::atomic<int> telnetDebugPtr;  // the gate's enable

void Debug_Init();
int StartTelnetDebug();
void StopTelnetDebug();

void ShowBuffer(const char* buffer, int size, int wait);
void DisplayRequest(uint16_t length, const uint8_t* buffer, unsigned txTime);
void DisplayResponse(unsigned length, const uint8_t* buffer, unsigned error, uint32_t rxTime, uint32_t txTime);
// The same displays of a bus exchange record, outside the debug gate.
void DisplayRequestMessage(const Message* message);
void DisplayResponseMessage(const Message* message);
void DisplayOid(const OID* source);
void OIDDisplay(const uint16_t* oid);
void OIDdisplay(const uint16_t* oid, uint16_t length);
