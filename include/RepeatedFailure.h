// A repeated failure of one kind: reported ten times, then once with the
// detail "Error logging stopped after 10 failures", then on the console only.
// The run starts again once the failure has cleared.
#pragma once
#include <cstdint>

struct RepeatedFailure {
  uint32_t failures = 0;
  // Always -1.
  int Report(int err, const char* msg1, const char* msg2, const char* msg3);
  // The same rule for a line of the debug queue; the caller prints it.
  int PostDebug(const char* line);
  void Clear() { failures = 0; }
};
