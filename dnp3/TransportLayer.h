// The DNP3 transport function: reassembly of request segments into one
// application fragment, and segmenting of response fragments.
#pragma once
#include "Dnp3Context.h"
#include "MessageBuffer.h"

constexpr uint8_t kTransportFin = 0x80;
constexpr uint8_t kTransportFir = 0x40;
constexpr uint8_t kTransportSeqMask = 0x3F;
constexpr int kTransportSegmentData = 216;  // application octets per segment sent

enum TransportRxState : uint32_t { kTransportIdle = 0, kTransportAssembly = 1 };

// One link user data unit (header octet and application octets). Any
// response has been sent when it returns. A request longer than one buffer
// reaches the application layer with the segments that fitted and usError
// kMergeTooBig, to be refused whole.
void DNP3TransportLayer(DNP3connectionContext* context, MessageBuffer* unit);
// Sends a fragment (a buffer chain) as segments, confirmed or not, and
// releases the chain.
void DNP3TransportTxLayer(DNP3connectionContext* context, MessageBuffer* fragment, int confirm);

// The application layer: answers one request fragment with a response
// fragment (a buffer chain the caller sends and releases), or none.
MessageBuffer* DNP3ApplicationLayer(DNP3connectionContext* context, MessageBuffer* request);

// The layer the transport hands complete fragments to; tests put their own
// in place. Null restores DNP3ApplicationLayer.
using ApplicationLayerFunction = MessageBuffer* (*)(DNP3connectionContext* context, MessageBuffer* request);
void SetApplicationLayer(ApplicationLayerFunction function);
