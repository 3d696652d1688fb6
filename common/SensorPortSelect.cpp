// Port selection of the battery-sensor bus: the request to gn5main, which
// switches the multiplexer in its main loop, the presence and short tests of
// the selected port and the string states they decide.
#include <cstdio>

#include "BatterySensorBus.h"
#include "BoardClock.h"
#include "BoardOutputs.h"
#include "CommonMemory.h"
#include "Logging.h"
#include "SharedMemory.h"
#include "VirtualStrings.h"

namespace {

constexpr uint16_t kHighestPort = 6;
constexpr uint8_t kWiredBus = 1;
constexpr int kSelectBudgetMs = 300;
constexpr int kSelectPollMs = 10;
constexpr uint32_t kReportedTimeouts = 10;
constexpr uint32_t kStatisticsEvery = 1000;
// Lies 301 below the 32-bit maximum, while a successful selection adds at most 290 ms, so the
// total cannot wrap.
constexpr uint32_t kTotalTimeLimit = 0xFFFFFED2;
constexpr uint32_t kEmptyPortPauseMs = 100;
constexpr uint16_t kStatusNone = 0;
constexpr uint16_t kStatusNormal = static_cast<uint16_t>(StringStatus::normal);
constexpr uint16_t kStatusShorted = static_cast<uint16_t>(StringStatus::shortedPort);
constexpr uint16_t kStatusDisconnected = static_cast<uint16_t>(StringStatus::portDisconnected);

// Each thread keeps its own statistics, so SelectPortStatistics shows only the selections of the
// thread that calls it.
thread_local PortSelectStatistics stats{};

void PostPort(const char* format, int port) {
  char line[kLogTextMax + 1];
  std::snprintf(line, sizeof line, format, port);
  LogDebug(line);
}

// Reports the first ten time-outs of the run, then that the rest are not.
void ReportTimeout(uint16_t requested, uint16_t selected) {
  ++stats.selectFailed;
  if (stats.selectFailed <= kReportedTimeouts) {
    char detail[80];
    std::snprintf(detail, sizeof detail, "Timeout waiting select port %d, has port %d", requested, selected);
    HandleError(-1, "Port Select", detail, "SelectPort()");
  } else if (stats.selectFailed == kReportedTimeouts + 1) {
    HandleError(-1, "Port Select", "Begin suppressing port select error messages", "SelectPort()");
  }
}

// Once the total or the count reaches its limit, both stay frozen and the average reads 0.
void CountSelection(int waitedMs) {
  if (stats.totalSelectTime > kTotalTimeLimit || stats.selectCount == 0xFFFFFFFF) {
    stats.avgSelectTime = 0;
    return;
  }
  stats.totalSelectTime += static_cast<uint32_t>(waitedMs);
  ++stats.selectCount;
  stats.avgSelectTime = stats.totalSelectTime / stats.selectCount;
  // Posts at most one line per thousand selections, and only if a time-out has been added since
  // the last such line.
  if (stats.selectCount % kStatisticsEvery == 0 && stats.selectFailed != stats.lastFailedCount) {
    stats.lastFailedCount = stats.selectFailed;
    char line[kLogTextMax + 1];
    std::snprintf(line, sizeof line, "SelectPort(), AvgSelectTime %u mS  SelectCount %u  SelectFailed %u",
                  stats.avgSelectTime, stats.selectCount, stats.selectFailed);
    LogDebug(line);
  }
}

}  // namespace

const PortSelectStatistics& SelectPortStatistics() { return stats; }

// Writes the request to shared memory, then polls until usPortSelected matches it. Returns 0 when
// the port is ready and a kBsError code otherwise. Port 0 withdraws the selection without waiting
// for an answer.
int SelectPort(uint16_t port, int shortTest) {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  if (c == nullptr) return kBsErrorSelectTimeout;
  if (port == 0) {
    c->usPortSelected = 0;
    c->usPortRequested = 0;
    return 0;
  }
  if (port > kHighestPort) return kBsErrorNoString;
  // Asking for the port that is already selected leaves this value alone, so the loop below ends
  // at once and a wait of 0 ms is counted.
  if (c->usPortSelected != port) c->usPortSelected = 0;
  c->usPortRequested = port;
  VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(port));
  // The request has already been written at this point and stays in place; only the wait and the
  // tests are skipped.
  if (s && s->ucVtlBatStringCommunicationsOption != kWiredBus) return kBsErrorNotWired;
  c->presentPort = static_cast<uint8_t>(port);
  SetPortLED(port);

  int budget = kSelectBudgetMs;
  // The budget of 300 ms is lowered before each sleep, so a time-out comes after 29 sleeps of 10
  // ms, about 290 ms.
  while (c->usPortSelected != c->usPortRequested) {
    budget -= kSelectPollMs;
    if (budget <= 0) {
      // Once the controller stops, gn5main ends its loop and switches no
      // port any more: a time-out then is no fault of the bus.
      if (c->shutdownRequest != kShutdownRequest) ReportTimeout(c->usPortRequested, c->usPortSelected);
      return kBsErrorSelectTimeout;
    }
    BoardSleepMs(kSelectPollMs);
  }
  CountSelection(kSelectBudgetMs - budget);

  if (GetStringPresent(static_cast<uint8_t>(port))) {
    // As long as the port has no string record, every selection that finds a string present asks
    // for discovery again.
    if (s == nullptr) {
      ++c->stringsToDiscover[port];
      PostPort("gn5bscom, Port %d Connected", port);
    } else if (s->usVtlBatStringStatus == kStatusDisconnected) {
      s->usVtlBatStringStatus = kStatusNormal;
      PostPort("gn5bscom, Port %d Reconnected", port);
    }
  } else {
    SetPortLED(port);
    if (s != nullptr) {
      // A string without jars loses its status silently. For the others the line is posted only on
      // the change to disconnected, not on every later selection.
      if (s->usVtlBatStringJars == 0) {
        s->usVtlBatStringStatus = kStatusNone;
      } else if (s->usVtlBatStringStatus != kStatusDisconnected) {
        s->usVtlBatStringStatus = kStatusDisconnected;
        PostPort("gn5bscom, Port %d Disconnected", port);
      }
    }
    BoardSleepMs(kEmptyPortPauseMs);
    return kBsErrorNoString;
  }

  if (shortTest) {
    char detail[16];
    std::snprintf(detail, sizeof detail, "Port %d", port);
    // The status check reports a short once, when it begins, and its end once, when the test
    // passes again. Without a string record the short is still returned to the caller but not
    // reported.
    if (PortShorted()) {
      if (s && s->usVtlBatStringStatus != kStatusShorted) {
        HandleError(-1, "Short Test", detail, "SelectPort()");
        s->usVtlBatStringStatus = kStatusShorted;
      }
      return kBsErrorShorted;
    }
    if (s && s->usVtlBatStringStatus == kStatusShorted) {
      HandleErrorRestored(-1, "Short Test", detail, "SelectPort()");
      s->usVtlBatStringStatus = kStatusNormal;
    }
  }
  return 0;
}

#ifndef GN5_DEVICE
// Built only where GN5_DEVICE is not defined. The statistics and the error total are per thread,
// so only those of the calling thread are cleared, while the hardware maps are set back to closed.
void ResetSensorBusProgramState() {
  stats = {};
  TotalComErrors = 0;
  *BsPIOmap() = kClosedHardwareMap;
  *BsUARTmap() = kClosedHardwareMap;
  *BsDmaBuffersMap() = kClosedHardwareMap;
}
#endif
