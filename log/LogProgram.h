// gn5log's program run: start-up, one pass of the one-second loop, the stop
// (which drains the three queues into their logs first), the queue log
// writers and the crash handler.
#pragma once
#include <cstdint>

constexpr uint16_t kLogProgramPort = 30603;
constexpr const char* kLogProgramVersion = "1.43";

struct LogProgramState {
  int eventQueue = -1;
  int errorQueue = -1;
  int debugQueue = -1;
  bool tenSecondLatch = false;
  bool archiveLatch = false;
};

LogProgramState& LogState();

// Append one queued text to events.csv, errors.csv or debug.csv: 0, or a
// code of LogFileRecord.h (the text is dropped).
int HandleEventLog(const char* text);
int HandleErrorLog(const char* text);
int HandleDebugLog(const char* text);

// Queues: the identifier, or -1 after reporting `name` (to the error queue
// too when postFailure).
int OpenLogQueue(int key, const char* name, bool postFailure);
// Takes at most one message and hands its text to the writer: 1 when one
// was taken, 0 when the queue was empty, -1 after reporting a failure.
int ReceiveQueueLine(int queueId, int (*writer)(const char*), const char* name, bool postFailure);
// Writes every message waiting now; answers how many.
int DrainLogQueue(int queueId, int (*writer)(const char*));

// Start-up after the store is attached: the drive, the logs, the queues, the
// ready marker and the start lines.
void StartLogging();
// One pass of the loop, without its one-second sleep.
void LogLoopPass();
// Drains the three queues into their logs, then removes them.
void StopLogging();
// 1 while no shutdown is requested.
bool LogLoopContinues();
int Gn5Log(int argc, char** argv);

void SignalInit();
void mysighandler(int signalNumber);
