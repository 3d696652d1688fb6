// Appending a run of points under response object headers: the header is
// opened in front of the first point, closed and opened again where a range
// header would have a gap, and carried into the next fragment when the
// master's fragment size is reached. Every size is tested before a point is
// appended, so a fragment never exceeds the master's maximum.
#pragma once
#include <cstdint>

#include "Dnp3Context.h"
#include "MessageBuffer.h"
#include "ObjectCodec.h"

struct PointWalk {
  DNP3connectionContext* context;
  MessageBuffer** response;
  DnpObjectHeader header;  // the open response header (group, variation, codes)
  uint16_t objectOctets;   // most octets one point takes, its prefix included
  bool open;
  bool contiguous;         // a range header: its points may have no gap
  bool packed;             // group 1 variation 1: points are bits
  uint32_t last;           // index of the last point appended
};

// A walk writing headers of the group, variation and qualifier given.
void WalkStart(PointWalk* walk, DNP3connectionContext* context, MessageBuffer** response, uint8_t group,
               uint8_t variation, uint8_t qualifier, uint16_t objectOctets);
// Before the point at `index`: room for it in this fragment (else the
// fragment is sent and the walk continues in the next one) and an open
// header. 0, kResultNoBuffer, or kResultAbandoned.
uint16_t WalkBefore(PointWalk* walk, uint32_t index);
// After the point's routine: notes it when something was appended.
void WalkAfter(PointWalk* walk, uint32_t index, uint32_t countBefore);
// Closes the open header (its range brought in line, a partly filled octet
// of bits closed).
uint16_t WalkEnd(PointWalk* walk);

// Sends the response fragment asking for its confirmation, waits for the
// master's CONFIRM and opens the next fragment. Null when the confirmation
// did not come (the response is abandoned; the fragment was sent).
MessageBuffer* SendFragmentAndContinue(DNP3connectionContext* context, MessageBuffer* response);
