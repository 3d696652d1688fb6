// Appending a run of points under response object headers: the header is
// opened in front of the first point, closed and opened again where a range
// header would have a gap, and carried into the next fragment when the
// master's fragment size is reached. Every size is tested before a point is
// appended, so a fragment never exceeds the master's maximum.
#pragma once
#include <cstdint>

#include "ApplicationLayer.h"
#include "Dnp3Context.h"
#include "Dnp3MapFile.h"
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
  bool single;             // an explicit read of one point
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
// A point whose value cannot be produced (its record, property or sensor is
// missing) keeps its index in every variation: it is appended as value 0,
// without the ONLINE flag when the variation carries flags. Without flags the
// value could pass for a reading, so a point asked for alone (`single`) is
// refused with a parameter error instead. 0 or kResultNoBuffer.
uint16_t WalkOffline(PointWalk* walk, uint32_t index);
// The start-stop qualifier of static points whose indexes stay at or below
// `last`: 1-octet indexes while they fit, else 2-octet.
uint8_t StaticRangeQualifier(uint32_t last);
// Closes the open header (its range brought in line, a partly filled octet
// of bits closed).
uint16_t WalkEnd(PointWalk* walk);

// One point of a walk: room and an open header, the point's value routine
// `produce(response, header)`, and the offline stand-in when the routine
// could not produce the point. Answers the routine's result; *fatal holds a
// result that ends the walk (no buffer, an abandoned response), else 0.
template <typename Produce>
uint16_t WalkPoint(PointWalk* walk, uint32_t index, uint16_t* fatal, Produce&& produce) {
  *fatal = WalkBefore(walk, index);
  if (*fatal != 0) return *fatal;
  const uint32_t before = walk->header.uiObjectCount;
  const uint16_t result = produce(*walk->response, &walk->header);
  if (result == kResultNoBuffer) {
    *fatal = result;
    return result;
  }
  if (result != 0 && walk->header.uiObjectCount == before) *fatal = WalkOffline(walk, index);
  WalkAfter(walk, index, before);
  return result;
}

// The points [first, last] of a layout whose highest index is `highest`
// (kDnp3NoBlock: none), each through `produce(response, header, index)`;
// the walk is ended. For an explicit read, indexes past the layout are a
// parameter error.
template <typename Produce>
uint16_t WalkRange(PointWalk* walk, uint32_t highest, uint32_t first, uint32_t last, bool explicitRead,
                   Produce&& produce) {
  bool outside = false;
  for (uint32_t index = first; index <= last; ++index) {
    if (highest == kDnp3NoBlock || index > highest) {
      outside = explicitRead;
      break;
    }
    uint16_t fatal = 0;
    WalkPoint(walk, index, &fatal, [&](MessageBuffer* r, DnpObjectHeader* h) { return produce(r, h, index); });
    if (fatal != 0) return fatal;
    if (index == 0xFFFFFFFFu) break;
  }
  if (outside) SetIIN2(walk->context, *walk->response, kIIN2ParameterError);
  return WalkEnd(walk);
}

// Sends the response fragment asking for its confirmation, waits for the
// master's CONFIRM and opens the next fragment. Null when the confirmation
// did not come (the response is abandoned; the fragment was sent).
MessageBuffer* SendFragmentAndContinue(DNP3connectionContext* context, MessageBuffer* response);
