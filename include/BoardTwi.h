// What the two-wire drivers keep per program: their maps, the lock shared
// with the other programs, and the error-report cut-offs.
#pragma once
#include "RegisterAccess.h"

// A repeated failure of one kind is reported ten times, then once with the
// cut-off detail, then on the console only.
struct ReportCutOff {
  int failures = 0;
  // Always -1.
  int Report(const char* msg1, const char* msg2, const char* msg3);
};

struct TwiProgramState {
  Hardware_Map twiMap = kClosedHardwareMap;
  Hardware_Map pioMap = kClosedHardwareMap;  // for the interface's own pin set-up
  int lockFd = -1;
  ReportCutOff rtcWrites;
  ReportCutOff rtcReads;
  ReportCutOff temperatureReads;
  int sequentialRtcReadErrors = 0;
};

TwiProgramState& TwiState();

// Holds the two-wire controller for one transaction against every other
// program of the root (an flock on DevicePath("/var/run/gn5twi.lock")).
class TwiBusLock {
 public:
  TwiBusLock();
  ~TwiBusLock();
  TwiBusLock(const TwiBusLock&) = delete;
  TwiBusLock& operator=(const TwiBusLock&) = delete;

 private:
  bool held_ = false;
};
