// Console lines that a master's requests or connections can cause without
// limit: each kind is shown the first time, then at its 10th, 100th, ...
// occurrence with the count, so that a misbehaving master cannot fill the
// console.
#pragma once
#include <cstdint>

enum class Dnp3Report : int {
  kShortRequest, kConfirmMismatch, kFragmentUnconfirmed, kHeaderTakenOut, kAttributeError, kNoBuffer,
  kPeerRefused, kSilentPeer, kSilentEnded, kSuperseded, kNoRecordFree, kRequestTooLong, kFragmentSent, kCount,
};

// Counts one occurrence of the kind: its count when the line is to be shown
// now, else 0.
uint32_t Dnp3ReportCount(Dnp3Report kind);
// Forgets the counts (tests).
void ResetDnp3Reports();
