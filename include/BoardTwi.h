// What the two-wire drivers keep per program: their maps, the lock shared
// with the other programs, and the error-report cut-offs.
#pragma once
#include "Logging.h"
#include "RegisterAccess.h"

struct TwiProgramState {
  Hardware_Map twiMap = kClosedHardwareMap;
  Hardware_Map pioMap = kClosedHardwareMap;  // for the interface's own pin set-up
  int lockFd = -1;
  RepeatedFailure rtcWrites;
  RepeatedFailure rtcReads;
  RepeatedFailure temperatureReads;
  int sequentialRtcReadErrors = 0;
  bool lastReadUnacknowledged = false;  // the last failed read: no device answered its address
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
