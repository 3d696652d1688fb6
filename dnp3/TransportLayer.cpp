// The transport layer: one reassembly per connection, segments of at most
// 216 application octets out.
#include "TransportLayer.h"

#include "Console.h"
#include "ConsoleReports.h"
#include "LinkLayer.h"
#include "Logging.h"

namespace {

ApplicationLayerFunction applicationLayer = DNP3ApplicationLayer;

void Release(DNP3connectionContext* c) {
  DeallocateDNP3Buffer(c->spRxApplicationData);
  c->spRxApplicationData = nullptr;
  c->uiTransportRxState = kTransportIdle;
}

// Appends the unit's octets after its header to the fragment. A request
// that outgrows one buffer would be carried out cut down: from then on only
// its octets are counted, and it is refused whole when it is complete.
void Take(DNP3connectionContext* c, MessageBuffer* fragment, const MessageBuffer* unit) {
  const uint32_t octets = unit->usLength - 1u;
  c->uiRxFragmentOctets += octets;
  if (c->ucRxTooLong != 0) return;
  if (fragment->usLength + octets > kDnp3BufferSize) {
    c->ucRxTooLong = 1;
    return;
  }
  MergeDNP3Buffers(fragment, unit, 1);
}

// A new fragment begins with this unit.
void Begin(DNP3connectionContext* c, MessageBuffer* fragment, const MessageBuffer* unit) {
  c->ucRxTooLong = 0;
  c->uiRxFragmentOctets = 0;
  Take(c, fragment, unit);
}

void Answer(DNP3connectionContext* c, MessageBuffer* fragment) {
  if (c->ucRxTooLong != 0) {
    // The application layer answers it with a parameter error and acts on
    // nothing of it.
    fragment->usError = kMergeTooBig;
    if (const uint32_t n = Dnp3ReportCount(Dnp3Report::kRequestTooLong))
      ConsolePrintf("DNP3TransportLayer() %d Request of %u octets refused, longer than %u (%u)\n\r", c->conId,
                    c->uiRxFragmentOctets, static_cast<unsigned>(kDnp3BufferSize), n);
    c->ucRxTooLong = 0;
  }
  MessageBuffer* response = applicationLayer(c, fragment);
  if (response != nullptr) DNP3TransportTxLayer(c, response, 0);
}

// A new fragment holding just this unit; answered at once when final.
void StartFragment(DNP3connectionContext* c, const MessageBuffer* unit, bool final, uint8_t seq) {
  MessageBuffer* fragment = AllocateDNP3Buffer(BufferOwner::bo_transportRx);
  c->ucLastRxSequenceNumber = seq;
  if (fragment == nullptr) return;  // no buffer: the unit is dropped
  Begin(c, fragment, unit);
  if (final) {
    Answer(c, fragment);
    DeallocateDNP3Buffer(fragment);
    return;
  }
  c->spRxApplicationData = fragment;
  c->uiTransportRxState = kTransportAssembly;
}

}  // namespace

void SetApplicationLayer(ApplicationLayerFunction function) {
  applicationLayer = function != nullptr ? function : DNP3ApplicationLayer;
}

void DNP3TransportLayer(DNP3connectionContext* context, MessageBuffer* unit) {
  if (context == nullptr || unit == nullptr || unit->usLength == 0) return;
  const uint8_t header = unit->ucData[0];
  const bool fin = header & kTransportFin;
  const bool fir = header & kTransportFir;
  const uint8_t seq = header & kTransportSeqMask;

  if (context->uiTransportRxState != kTransportAssembly || context->spRxApplicationData == nullptr) {
    context->uiTransportRxState = kTransportIdle;
    if (fir) StartFragment(context, unit, fin, seq);
    return;
  }
  const uint8_t last = context->ucLastRxSequenceNumber;
  const uint8_t next = static_cast<uint8_t>((last + 1) & kTransportSeqMask);
  if (!fir && !fin && seq == last) return;  // a repeated segment
  if (!fir && fin && seq == last) {
    Release(context);
    return;
  }
  if (!fir && seq == next) {
    Take(context, context->spRxApplicationData, unit);
    context->ucLastRxSequenceNumber = seq;
    if (fin) {
      MessageBuffer* fragment = context->spRxApplicationData;
      context->spRxApplicationData = nullptr;
      context->uiTransportRxState = kTransportIdle;
      Answer(context, fragment);
      DeallocateDNP3Buffer(fragment);
    }
    return;
  }
  if (!fir) {
    Release(context);
    return;
  }
  if (!fin) {
    // A new first segment starts the assembly again from this unit.
    MessageBuffer* fragment = context->spRxApplicationData;
    EmptyDNP3Buffer(fragment);
    Begin(context, fragment, unit);
    context->ucLastRxSequenceNumber = seq;
    return;
  }
  Release(context);
  StartFragment(context, unit, true, seq);
}

void DNP3TransportTxLayer(DNP3connectionContext* context, MessageBuffer* fragment, int confirm) {
  if (context == nullptr || fragment == nullptr) return;
  uint32_t remaining = GetTotalLength(fragment);
  uint32_t offset = 0;
  bool first = true;
  // The fragment's frames leave in one write.
  DNP3GatherFrames(context);
  while (remaining > 0 && context->ucWriteFailed == 0) {
    MessageBuffer* segment = AllocateDNP3Buffer(BufferOwner::bo_transportTx);
    if (segment == nullptr) {
      if (Dnp3ReportCount(Dnp3Report::kNoBuffer) != 0)
        HandleError(-1, "DNP3 - transport tx", "No Buffers", "DNP3TransportTxLayer()");
      break;
    }
    const bool last = remaining <= kTransportSegmentData;
    const uint32_t length = last ? remaining : kTransportSegmentData;
    context->ucLastTxSequenceNumber = static_cast<uint8_t>((context->ucLastTxSequenceNumber + 1) & kTransportSeqMask);
    segment->ucData[0] = static_cast<uint8_t>(context->ucLastTxSequenceNumber | (last ? kTransportFin : 0) |
                                              (first ? kTransportFir : 0));
    const uint32_t copied = GetBufferData(fragment, offset, length, segment->ucData + 1);
    if (copied == 0) {
      DeallocateDNP3Buffer(segment);
      break;
    }
    remaining -= copied;
    offset += length;
    segment->usLength = static_cast<uint16_t>(length + 1);
    // The link layer releases the segment once it is written.
    DNP3LinkLayerStateMachine(context, confirm ? kSendConfirmed : kSendUnconfirmed, 1, 0, 0, 0, segment);
    first = false;
  }
  DNP3FlushFrames(context);
  DeallocateDNP3Buffer(fragment);
}
