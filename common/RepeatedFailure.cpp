/*
 * Counts failures and limits how many are reported in full: the first ten pass unchanged, the
 * eleventh carries the cut-off notice, later errors go to HandleErrorNoLog and later debug lines
 * are dropped. Both methods advance the same count.
 */
#include "RepeatedFailure.h"

#include <string>

#include "Logging.h"

namespace {

constexpr const char* kCutOffDetail = "Error logging stopped after 10 failures";
constexpr uint32_t kReportedFailures = 10;

}  // namespace

int RepeatedFailure::Report(int err, const char* msg1, const char* msg2, const char* msg3) {
  ++failures;
  if (failures <= kReportedFailures) return HandleError(err, msg1, msg2, msg3);
  if (failures == kReportedFailures + 1) return HandleError(err, msg1, kCutOffDetail, msg3);
  return HandleErrorNoLog(err, msg1, msg2, msg3);
}

int RepeatedFailure::PostDebug(const char* line) {
  ++failures;
  if (failures <= kReportedFailures) return LogDebug(line);
  if (failures == kReportedFailures + 1) return LogDebug((std::string(line) + "," + kCutOffDetail).c_str());
  return 0;
}
