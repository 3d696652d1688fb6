// Groups 20 (counters), 30 (analog inputs) and 110 (octet strings): range,
// count and all-object reads, and writes.
#include <algorithm>

#include "ApplicationLayer.h"
#include "Dnp3MapFile.h"
#include "IndexLayout.h"
#include "PointWalk.h"

namespace {

// Compared with the whole qualifier octet in HandleStatic, so it matches only with an index prefix
// code of 0.
constexpr uint8_t kAllQualifier = 0x06;
constexpr uint8_t kOctetStringVariation = 32;

// One point's value routine, the same shape for the three groups.
using ValueRoutine = uint16_t (*)(DNP3connectionContext*, MessageBuffer*, uint8_t, DNP3Class, uint32_t,
                                  DnpObjectHeader*, MessageBuffer*, int32_t);

// The three adapters let one pointer type serve every group. Counter and Analog take the value to
// write in `v` and drop the request; OctetString drops `v` and passes the request on, as a text
// does not fit an int32_t. Reads hand in null and 0.
uint16_t Counter(DNP3connectionContext* c, MessageBuffer* r, uint8_t f, DNP3Class cl, uint32_t i, DnpObjectHeader* h,
                 MessageBuffer*, int32_t v) {
  return HandleCounterValue(c, r, f, cl, i, h, v);
}
uint16_t Analog(DNP3connectionContext* c, MessageBuffer* r, uint8_t f, DNP3Class cl, uint32_t i, DnpObjectHeader* h,
                MessageBuffer*, int32_t v) {
  return HandleAnalogInputValue(c, r, f, cl, i, h, v);
}
uint16_t OctetString(DNP3connectionContext* c, MessageBuffer* r, uint8_t f, DNP3Class cl, uint32_t i,
                     DnpObjectHeader* h, MessageBuffer* request, int32_t) {
  return HandleOctetStringValue(c, r, f, cl, i, h, request);
}

// Ties a group number, which selects the index layout and the object size, to the routine that
// reads or writes one of its points.
struct Group {
  uint8_t number;
  ValueRoutine value;
};

// Octets in front of each object: codes 1 to 3 are an index of 1, 2 or 4 octets, codes 4 to 6 a
// size of 1, 2 or 4. The mask keeps the lookup inside the table.
uint16_t PrefixOctets(uint8_t prefixCode) {
  static constexpr uint16_t kOctets[8] = {0, 1, 2, 4, 1, 2, 4, 0};
  return kOctets[prefixCode & 7];
}

// A group without an index layout gives kDnp3NoBlock, which callers must test before using the
// result as an index.
uint32_t HighestIndex(uint8_t group) {
  const IndexSpec* spec = IndexSpecOfGroup(group);
  return spec == nullptr ? kDnp3NoBlock : spec->uiHighestDnpIndex;
}

// Reads the points of [first, last] under start-stop headers: every index
// the layout holds, one that cannot be produced offline. For an explicit
// read, indexes past the layout are a parameter error.
uint16_t ReadPoints(DNP3connectionContext* c, const Group& g, PointWalk* walk, uint32_t first,
                    uint32_t last, bool explicitRead) {
  return WalkRange(walk, HighestIndex(g.number), first, last, explicitRead,
                   [&](MessageBuffer* r, DnpObjectHeader* h, uint32_t index) {
                     return g.value(c, r, kFnRead, DNP3Class::class0, index, h, nullptr, 0);
                   });
}

// A start-stop read of [first, last] answered under start-stop headers.
uint16_t ReadRange(DNP3connectionContext* c, MessageBuffer*& response, const Group& g, uint8_t variation,
                   uint32_t first, uint32_t last, bool explicitRead) {
  const uint32_t highest = HighestIndex(g.number);
  // The index width follows the highest index that can really be answered, not the one asked for.
  // A read of 0 to 1000 with a highest index of 99 gives 99 and so 1-octet indexes; with a highest
  // index of 500 it gives 500 and 2-octet ones.
  const uint32_t widest = highest == kDnp3NoBlock ? last : std::min(last, highest);
  PointWalk walk;
  // The walk keeps the address of the caller's response pointer, so the caller sees the next
  // fragment, or null, when a full one is sent on the way.
  WalkStart(&walk, c, &response, g.number, variation, StaticRangeQualifier(widest), ObjectOctets(g.number, variation));
  // With this set, WalkOffline refuses a missing point in a variation without flags instead of
  // answering a 0 that looks like a reading.
  walk.single = explicitRead && first == last;
  return ReadPoints(c, g, &walk, first, last, explicitRead);
}

uint16_t ReadByCount(DNP3connectionContext* c, MessageBuffer*& response, MessageBuffer* request, const Group& g,
                     const DnpObjectHeader* asked, uint8_t variation) {
  // A count without index prefixes asks for the first points: they answer
  // under start-stop headers, as every static read does that named no
  // indexes.
  if (asked->ucObjectPrefixCode == 0) {
    // Must come before the subtraction below, where a count of 0 would wrap to 0xFFFFFFFF. A count
    // of 10 reads indexes 0 to 9.
    if (asked->uiObjectCount == 0) return 0;
    return ReadRange(c, response, g, variation, 0, asked->uiObjectCount - 1, true);
  }
  const uint8_t qualifier = asked->ucQualifier;
  PointWalk walk;
  const uint8_t prefixCode = (qualifier >> 4) & 7;
  // A text sent with its size is at most one text buffer long.
  const uint16_t object = g.number == 110 && prefixCode >= 4 ? 64 : ObjectOctets(g.number, variation);
  // WalkBefore tests the room for a point with this size, so it has to include the prefix.
  // Qualifier 0x28 has prefix code 2 and adds 2 octets per object.
  WalkStart(&walk, c, &response, g.number, variation, qualifier,
            static_cast<uint16_t>(PrefixOctets(prefixCode) + object));
  walk.single = asked->uiObjectCount == 1;
  const uint32_t highest = HighestIndex(g.number);
  bool outside = false;
  uint32_t index = 0xFFFFFFFFu;
  for (uint32_t n = 0; n < asked->uiObjectCount; ++n) {
    index = UnloadIndex(request, asked->ucObjectPrefixCode, index);
    if (request->usError != 0) return kResultBadHeader;
    if (highest == kDnp3NoBlock || index > highest) {
      outside = true;
      // The list goes on, since a later index may lie inside the layout; WalkRange can stop at the
      // first one outside because its indexes only rise.
      continue;
    }
    uint16_t fatal = 0;
    // The point goes into `r`, not into a pointer taken earlier, because WalkBefore may just have
    // moved the walk to a new fragment. The routine's own result is dropped: only `fatal` ends the
    // walk.
    WalkPoint(&walk, index, &fatal, [&](MessageBuffer* r, DnpObjectHeader* h) {
      return g.value(c, r, kFnRead, DNP3Class::class0, index, h, nullptr, 0);
    });
    // After an abandoned response the pointer is null, so this returns before the steps below that
    // use it.
    if (fatal != 0) return fatal;
  }
  if (outside) SetIIN2(c, response, kIIN2ParameterError);
  return WalkEnd(&walk);
}

// Writes of groups 20 and 30: one value per index of the range or list.
uint16_t WriteValues(DNP3connectionContext* c, MessageBuffer* response, MessageBuffer* request, const Group& g,
                     const DnpObjectHeader* h) {
  // Codes 0 to 2 are start-stop ranges; with the others each value carries its own index.
  const bool range = h->ucRangeSpecifierCode <= 2;
  if (range && h->uiStartIndex > h->uiStopIndex) return kResultBadHeader;
  // Both ends count: 5 to 7 is 3 values.
  const uint32_t count = range ? (h->uiStopIndex >= h->uiStartIndex ? h->uiStopIndex - h->uiStartIndex + 1 : 0)
                               : h->uiObjectCount;
  // One below the start, because the loop adds 1 before use. A start of 0 wraps to 0xFFFFFFFF and
  // back to 0, which unsigned arithmetic allows.
  uint32_t index = range ? h->uiStartIndex - 1 : 0xFFFFFFFFu;
  uint16_t last = 0;
  // Ends when the request has no octets left, even if the count is higher.
  for (uint32_t n = 0; n < count && RequestOctetsLeft(request) > 0; ++n) {
    index = range ? index + 1 : UnloadIndex(request, h->ucObjectPrefixCode, index);
    const int32_t value = static_cast<int32_t>(UnloadValue(request, h->ucVariation));
    // Tested after both index and value are taken, so an incomplete value is not written. Values
    // written earlier stay written.
    if (request->usError != 0) return kResultBadHeader;
    // The routine gets a fresh copy for each value, so changes it makes to the header cannot reach
    // the next round.
    DnpObjectHeader unused = *h;
    last = g.value(c, response, kFnWrite, DNP3Class::class0, index, &unused, nullptr, value);
    // An unknown index is reported, but the values after it are still written.
    if (last == kIndexNotFound) SetIIN2(c, response, kIIN2ParameterError);
  }
  return 0;
}

}  // namespace

uint16_t SendAllGroup20Objects(DNP3connectionContext* context, MessageBuffer*& response, DNP3Class cl,
                               uint8_t variation) {
  (void)cl;
  const uint32_t highest = HighestIndex(20);
  if (highest == kDnp3NoBlock || highest >= kWalkIndexLimit) return 0;
  // The variation asked for; a class poll asks for counters with flags.
  const uint8_t answered = variation == 2 || variation == 5 || variation == 6 ? variation : 1;
  return ReadRange(context, response, {20, Counter}, answered, 0, highest, false);
}

uint16_t SendAllGroup30Objects(DNP3connectionContext* context, MessageBuffer*& response, DNP3Class cl,
                               uint8_t variation) {
  (void)cl;
  const uint32_t highest = HighestIndex(30);
  if (highest == kDnp3NoBlock) return 0;
  // A poll through group 60, the class objects, gets variation 2, as does a variation outside 1 to
  // 4; a direct request for variation 3 keeps 3.
  const uint8_t answered = context->ucAppGroup == 60 || variation < 1 || variation > 4 ? 2 : variation;
  // A longer layout is cut to the indexes below kWalkIndexLimit.
  return ReadRange(context, response, {30, Analog}, answered, 0, std::min(highest, kWalkIndexLimit - 1), false);
}

uint16_t SendAllGroup110Objects(DNP3connectionContext* context, MessageBuffer*& response, DNP3Class cl,
                                uint8_t variation) {
  (void)cl;
  (void)variation;
  const uint32_t highest = HighestIndex(110);
  if (highest == kDnp3NoBlock || highest >= kWalkIndexLimit) return 0;
  // Answered as variation 32 whatever variation was asked for.
  return ReadRange(context, response, {110, OctetString}, kOctetStringVariation, 0, highest, false);
}

namespace {

// Sorts a request by variation, function and qualifier, in that order, so for groups 20 and 30 a
// refused variation stops writes as well as reads.
uint16_t HandleStatic(DNP3connectionContext* c, MessageBuffer*& response, MessageBuffer* request, uint8_t function,
                      DnpObjectHeader* h, const Group& g) {
  uint8_t variation = h->ucVariation;
  if (g.number == 20) {
    // Variation 0 leaves the choice to the outstation.
    if (variation == 0) variation = 2;
    // Delta counters (3, 4) are not kept.
    if (variation == 3 || variation == 4 || variation > 6) return kResultVariationRefused;
  } else if (g.number == 30) {
    if (variation == 0) variation = 2;
    if (variation > 4) return kResultVariationRefused;
  }
  if (function == kFnWrite) {
    if (g.number == 110) {
      const uint32_t index = h->ucRangeSpecifierCode <= 2 ? h->uiStartIndex
                                                           : UnloadIndex(request, h->ucObjectPrefixCode, 0xFFFFFFFFu);
      // A copy, so the request's header stays as it was parsed.
      DnpObjectHeader written = *h;
      const uint16_t result = HandleOctetStringValue(c, response, kFnWrite, DNP3Class::class0, index, &written, request);
      if (result == kIndexNotFound) SetIIN2(c, response, kIIN2ParameterError);
      return 0;
    }
    return WriteValues(c, response, request, g, h);
  }
  // Only group 110 gets here with another function, as HandleGroup20 and HandleGroup30 return
  // before calling.
  if (function != kFnRead) return g.number == 110 ? kResultNotServed : 0;
  // Has to precede the range test: code 6 is above 2 and would otherwise be read as a count.
  if (h->ucQualifier == kAllQualifier) {
    if (g.number == 20) return SendAllGroup20Objects(c, response, DNP3Class::class0, variation);
    if (g.number == 30) return SendAllGroup30Objects(c, response, DNP3Class::class0, variation);
    return SendAllGroup110Objects(c, response, DNP3Class::class0, variation);
  }
  if (g.number == 110) variation = h->ucVariation == 0 ? kOctetStringVariation : h->ucVariation;
  if (h->ucRangeSpecifierCode <= 2) {
    // A reversed range is refused here; WalkRange would pass over it without an error.
    if (h->uiStartIndex > h->uiStopIndex) return kResultBadHeader;
    return ReadRange(c, response, g, variation, h->uiStartIndex, h->uiStopIndex, true);
  }
  return ReadByCount(c, response, request, g, h, variation);
}

}  // namespace

uint16_t HandleGroup20(DNP3connectionContext* context, MessageBuffer*& response, MessageBuffer* request,
                       uint8_t function, DnpObjectHeader* header) {
  if (function != kFnRead && function != kFnWrite) return 0;
  return HandleStatic(context, response, request, function, header, {20, Counter});
}

uint16_t HandleGroup30(DNP3connectionContext* context, MessageBuffer*& response, MessageBuffer* request,
                       uint8_t function, DnpObjectHeader* header) {
  if (function != kFnRead && function != kFnWrite) return 0;
  return HandleStatic(context, response, request, function, header, {30, Analog});
}

uint16_t HandleGroup110(DNP3connectionContext* context, MessageBuffer*& response, MessageBuffer* request,
                        uint8_t function, DnpObjectHeader* header) {
  // Functions other than read and write are passed on too, and HandleStatic answers them with
  // kResultNotServed.
  return HandleStatic(context, response, request, function, header, {110, OctetString});
}
