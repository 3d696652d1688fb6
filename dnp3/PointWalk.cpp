// Runs of points under response object headers, and multi-fragment
// responses: a full fragment goes out asking for confirmation and the next
// is built only once the master has confirmed it.
#include "PointWalk.h"
#include "ConsoleReports.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "ApplicationLayer.h"
#include "Console.h"
#include "LinkLayer.h"
#include "Outstation.h"
#include "TimeFunctions.h"
#include "TransportLayer.h"

namespace {

int RangeOctets(uint8_t code) {
  switch (code) {
    case 0: return 2;
    case 1: return 4;
    case 2: return 8;
    case 7: return 1;
    case 8: return 2;
    case 9: return 4;
    default: return 0;
  }
}

// Waits for the CONFIRM of the fragment sent last, handing whatever arrives
// to the link layer. True when it came.
bool AwaitFragmentConfirm(DNP3connectionContext* c) {
  c->ucAwaitingConfirm = 1;
  c->ucFragmentConfirmed = 0;
  c->ucAbandoned = 0;
  MessageBuffer scratch;
  InitDNP3Buffer(&scratch);
  const uint8_t none = 0;
  // Frames that came with the request may already hold the confirmation.
  DNP3ReceiveOctets(c, &none, 0, &scratch);
  const uint32_t start = get_ms();
  while (c->ucFragmentConfirmed == 0 && c->ucAbandoned == 0 && c->ucWriteFailed == 0) {
    const uint32_t waited = get_ms() - start;
    const uint32_t limit = Dnp3Limits().confirmTimeoutMs;
    if (waited >= limit) break;
    pollfd p{c->sockFd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(limit - waited));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    uint8_t octets[kDnp3BufferSize];
    const ssize_t got = read(c->sockFd, octets, sizeof octets);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // The master went away: the connection ends after this request.
      c->ucWriteFailed = 1;
      break;
    }
    DNP3ReceiveOctets(c, octets, static_cast<size_t>(got), &scratch);
  }
  const bool confirmed = c->ucFragmentConfirmed != 0;
  if (!confirmed && c->ucAbandoned == 0 && Dnp3ReportCount(Dnp3Report::kFragmentUnconfirmed) != 0)
    ConsolePrintf("%s %d No confirmation of fragment %d - response abandoned\n\r", "SendFragmentAndContinue()",
                  c->conId, c->ucAwaitSeq);
  c->ucAwaitingConfirm = 0;
  c->ucFragmentConfirmed = 0;
  c->ucStopFraming = 0;
  // The processing timer measures the outstation, not the master's pace.
  c->uiProcessingStartMs = get_ms();
  return confirmed;
}

}  // namespace

MessageBuffer* SendFragmentAndContinue(DNP3connectionContext* context, MessageBuffer* response) {
  if (context == nullptr || response == nullptr || response->ptrAppCtl == nullptr) return nullptr;
  // Not the last fragment: it asks for confirmation and has no FIN.
  *response->ptrAppCtl = static_cast<uint8_t>((*response->ptrAppCtl | kAppCon) & ~kAppFin);
  RefreshClassBits(context, response);
  const uint8_t sequence = context->ucAppSequenceNum;
  context->ucAwaitSeq = sequence;
  // Every long response sends several: shown only at each tenfold.
  if (const uint32_t n = Dnp3ReportCount(Dnp3Report::kFragmentSent))
    ConsolePrintf("\n\r%s SEND  length %u, appSeq %d (%u)\n\r", "SendFragmentAndContinue()", GetTotalLength(response),
                  sequence, n);
  DNP3TransportTxLayer(context, response, 0);
  if (!AwaitFragmentConfirm(context)) return nullptr;
  context->ucAppSequenceNum = static_cast<uint8_t>((sequence + 1) & kAppSeqMask);
  MessageBuffer* next = LoadApplicationHeader(context, context->ucAppSequenceNum, kFnResponse);
  if (next != nullptr) *next->ptrAppCtl = static_cast<uint8_t>(*next->ptrAppCtl & ~(kAppFir | kAppFin));
  return next;
}

void WalkStart(PointWalk* walk, DNP3connectionContext* context, MessageBuffer** response, uint8_t group,
               uint8_t variation, uint8_t qualifier, uint16_t objectOctets) {
  *walk = PointWalk{};
  walk->context = context;
  walk->response = response;
  walk->header.ucGroup = group;
  walk->header.ucVariation = variation;
  walk->header.ucQualifier = qualifier;
  walk->header.ucObjectPrefixCode = (qualifier >> 4) & 7;
  walk->header.ucRangeSpecifierCode = qualifier & 0x0F;
  walk->contiguous = walk->header.ucRangeSpecifierCode <= 5;
  walk->packed = group == 1 && variation == 1;
  walk->objectOctets = objectOctets;
}

uint16_t WalkEnd(PointWalk* walk) {
  if (!walk->open) return 0;
  MessageBuffer* response = *walk->response;
  if (walk->packed) LoadValue(response, kBitClose, 0);
  walk->open = false;
  // Each header is complete in itself: its count is what was put under it.
  walk->context->ucSameTxHeader = 0;
  return ReLoadRange(walk->context, response, &walk->header);
}

uint16_t WalkBefore(PointWalk* walk, uint32_t index) {
  if (walk->open && walk->contiguous && index != walk->last + 1) WalkEnd(walk);
  MessageBuffer* response = *walk->response;
  if (response == nullptr) return kResultNoBuffer;
  const uint16_t headerOctets = static_cast<uint16_t>(3 + RangeOctets(walk->header.ucRangeSpecifierCode));
  const uint16_t point = walk->packed ? (response->usBitCount == 0 ? 1 : 0) : walk->objectOctets;
  const uint32_t limit = FragmentLimit(walk->context);
  if (GetTotalLength(response) + point + (walk->open ? 0 : headerOctets) > limit) {
    WalkEnd(walk);
    response = SendFragmentAndContinue(walk->context, response);
    *walk->response = response;
    if (response == nullptr) return kResultAbandoned;
  }
  if (!walk->open) {
    walk->header.uiStartIndex = index;
    walk->header.uiStopIndex = 0;
    walk->header.uiObjectCount = 0;
    response->usBitCount = 0;
    const uint16_t result = LoadDnpObjectHeader(response, &walk->header);
    if (result != 0) return result;
    walk->header.uiObjectCount = 0;
    walk->open = true;
    walk->last = index - 1;
  }
  return 0;
}

uint8_t StaticRangeQualifier(uint32_t last) { return last <= 0xFF ? 0x00 : 0x01; }

uint16_t WalkOffline(PointWalk* walk, uint32_t index) {
  const uint8_t variation = walk->header.ucVariation;
  int valueOctets = -1;  // octets of the value; -1: the group has no stand-in
  bool flagged = true;
  switch (walk->header.ucGroup) {
    case 1:
      valueOctets = 0;
      flagged = variation == 2;
      break;
    case 20:
      valueOctets = variation == 1 || variation == 5 ? 4 : 2;
      flagged = variation <= 2;
      break;
    case 30:
      valueOctets = variation == 1 || variation == 3 ? 4 : 2;
      flagged = variation <= 2;
      break;
    default:
      break;
  }
  if (valueOctets < 0) return 0;
  if (!flagged && walk->single) {
    SetIIN2(walk->context, *walk->response, kIIN2ParameterError);
    return 0;
  }
  MessageBuffer* response = *walk->response;
  constexpr uint8_t kOffline = 0x00;  // neither ONLINE nor a reading
  uint16_t result = 0;
  if (walk->packed) {
    result = LoadValue(response, 0, 0);
  } else {
    result = LoadObjectPrefix(response, walk->header.ucObjectPrefixCode, index, 0);
    if (result == 0 && flagged) result = LoadValue(response, kOffline, 1);
    if (result == 0 && valueOctets > 0) result = LoadValue(response, 0, valueOctets);
  }
  if (result == 0) ++walk->header.uiObjectCount;
  return result;
}

void WalkAfter(PointWalk* walk, uint32_t index, uint32_t countBefore) {
  if (walk->header.uiObjectCount == countBefore) return;
  walk->last = index;
  walk->header.uiStopIndex = index;
}
