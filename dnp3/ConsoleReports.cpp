// Counting the repeated console lines of the outstation.
#include "ConsoleReports.h"

#include <atomic>

namespace {

std::atomic<uint32_t> counts[static_cast<int>(Dnp3Report::kCount)];

}  // namespace

uint32_t Dnp3ReportCount(Dnp3Report kind) {
  const uint32_t n = ++counts[static_cast<int>(kind)];
  uint32_t shown = 1;
  while (shown < n && shown <= UINT32_MAX / 10) shown *= 10;
  return shown == n ? n : 0;
}

void ResetDnp3Reports() {
  for (std::atomic<uint32_t>& c : counts) c = 0;
}
