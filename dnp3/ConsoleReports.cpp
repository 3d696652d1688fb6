// Counting the repeated console lines of the outstation.
#include "ConsoleReports.h"

#include "TenfoldReport.h"

namespace {

TenfoldReport reports[static_cast<int>(Dnp3Report::kCount)];

}  // namespace

uint32_t Dnp3ReportCount(Dnp3Report kind) {
  uint32_t n = 0;
  return reports[static_cast<int>(kind)].Count(&n) ? n : 0;
}

void ResetDnp3Reports() {
  for (TenfoldReport& r : reports) r.Reset();
}
