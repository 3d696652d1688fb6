// The application layer: one request fragment in, one response (or none)
// out. Contents:
//   - the response header and its internal indications
//   - confirmations, restarts, delay measurement and recording the time
//   - reading the request's object headers and handing each to its group
#include <algorithm>
#include <ctime>

#include "ApplicationLayer.h"
#include "ConsoleReports.h"
#include "CommonMemory.h"
#include "Console.h"
#include "Dnp3EventQueue.h"
#include "Logging.h"
#include "MasterBindings.h"
#include "Outstation.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"
#include "TransportLayer.h"

std::atomic<uint16_t> usStartupMessageComplete{0};
std::atomic<uint16_t> usUnsolicitedRespMasterEnabled{0};
std::atomic<uint8_t> ucUnSolAppSeq{0};

namespace {

constexpr const char* kLayer = "DNP3ApplicationLayer()";
constexpr uint16_t kDefaultFragment = 2048;
constexpr uint8_t kTimeDelayGroup = 52;

// The classes with events this connection's master has not been sent.
uint8_t ClassBits(const DNP3connectionContext* c) {
  // Each queue owns one bit, however many events it holds: events waiting in queues 1 and 3 but
  // not in queue 2 give 0x02 | 0x08 = 0x0A.
  uint8_t bits = 0;
  if (CountReadyEventsFor(ptrDNP3EventQueue1, c->usMasterIndex) > 0) bits |= 0x02;
  if (CountReadyEventsFor(ptrDNP3EventQueue2, c->usMasterIndex) > 0) bits |= 0x04;
  if (CountReadyEventsFor(ptrDNP3EventQueue3, c->usMasterIndex) > 0) bits |= 0x08;
  return bits;
}

// One object of group 52 (time delay), qualifier 0x07, count 1.
MessageBuffer* TimeDelayResponse(DNP3connectionContext* c, uint8_t variation, uint16_t value) {
  MessageBuffer* response = LoadApplicationHeader(c, c->ucAppSequenceNum, kFnResponse);
  if (response == nullptr) return nullptr;
  DnpObjectHeader header{};
  header.ucGroup = kTimeDelayGroup;
  header.ucVariation = variation;
  header.ucRangeSpecifierCode = 7;
  header.uiObjectCount = 1;
  LoadDnpObjectHeader(response, &header);
  LoadValue(response, value, 2);
  return response;
}

// A CONFIRM: the events it confirms go. Confirmations are never answered.
void HandleConfirm(DNP3connectionContext* c, uint8_t control) {
  const uint8_t sequence = control & kAppSeqMask;
  if (control & kAppUns) {
    if (sequence == ucUnSolAppSeq && usStartupMessageComplete == 0) usStartupMessageComplete = 1;
    return;
  }
  if (c->ucAwaitingConfirm != 0) {
    if (sequence != c->ucAwaitSeq) return;  // a stale confirmation: keep waiting
    ConfirmDNP3Events(c->usMasterIndex, Dnp3MastersInUse());
    c->usConfirmationRequest = 0;
    c->ucFragmentConfirmed = 1;
    c->ucStopFraming = 1;
    return;
  }
  if (c->usConfirmationRequest == 0) return;
  // Cleared before the sequence is compared, so a mismatch ends the request for confirmation as
  // well. With 4 expected and 3 received the events stay unconfirmed, and a later CONFIRM with 4
  // is ignored unless a new request was made.
  c->usConfirmationRequest = 0;
  if (sequence == c->ucConfirmationSeq) {
    ConfirmDNP3Events(c->usMasterIndex, Dnp3MastersInUse());
    ConsolePrintf("%s Confirmation Received, class %d \r\n", kLayer, static_cast<int>(c->cConfirmClass));
  } else {
    if (const uint32_t n = Dnp3ReportCount(Dnp3Report::kConfirmMismatch))
      ConsolePrintf("%s Confirmation Received, Seq number mismatch %d, %d, class %d (%u)\r\n", kLayer, sequence,
                    c->ucConfirmationSeq, static_cast<int>(c->cConfirmClass), n);
  }
}

void RecordCurrentTime(DNP3connectionContext* c) {
  c->uiFunction24Time = GetUtcPOSIXtime();
  // Widened to 64 bits before the multiplication: 32 bits would overflow beyond 4294967 seconds.
  // Both fields come from one clock reading, so they name the same second.
  c->ulliDnp3OutstationTime = static_cast<uint64_t>(c->uiFunction24Time) * 1000u;
  c->ucTimeReady = 1;
}

// Reads the request's object headers into the response; the response the
// caller sends (the last fragment), or none. `startUpOnly`: the controller
// is not ready, and only the indications and the time are written; another
// object ends the request with function-not-supported.
MessageBuffer* AnswerWithObjects(DNP3connectionContext* c, MessageBuffer* request, uint8_t function,
                                 bool startUpOnly = false) {
  MessageBuffer* response = LoadApplicationHeader(c, c->ucAppSequenceNum, kFnResponse);
  if (response == nullptr) return nullptr;
  uint16_t result = 0;
  // A group, a variation and a qualifier take three octets, so fewer cannot start another object.
  // Any result but 0 ends the loop, and what was loaded up to then is still returned unless the
  // result is kResultAbandoned.
  while (result == 0 && RequestOctetsLeft(request) > 2) {
    const uint16_t next = PeekAtTheNextGroup(request);
    if (startUpOnly && next != 80 && next != 50) {
      SetIIN2(c, response, kIIN2NoFunctionCode);
      break;
    }
    result = DecodeObject(c, response, request, function);
  }
  if (result == kResultAbandoned || response == nullptr) {
    DeallocateDNP3Buffer(response);
    return nullptr;
  }
  return response;
}

// One request fragment (not a confirmation awaited by a fragment).
MessageBuffer* HandleRequest(DNP3connectionContext* c, MessageBuffer* request) {
  DNP3MasterRecord* master = MasterRecordOf(c);
  if (master != nullptr && master->uiMaxAppTxFragmentSize <= 10) master->uiMaxAppTxFragmentSize = kDefaultFragment;
  if (request == nullptr || request->usLength == 0) {
    if (Dnp3ReportCount(Dnp3Report::kShortRequest) != 0)
      DisplayDNP3Error("Received an Application message with no data?", 0, 0);
    return nullptr;
  }
  const bool tooLong = request->usError == kMergeTooBig;
  StartReading(request, 0);
  if (request->usLength < 2) {
    if (Dnp3ReportCount(Dnp3Report::kShortRequest) != 0)
      DisplayDNP3Error("Received an Application message less than 2 bytes long? length ", 1, request->usLength);
    return nullptr;
  }
  const uint8_t control = UnloadByte(request);
  const uint8_t function = UnloadByte(request);
  const bool broadcast = c->ucRequestBroadcast != 0;
  // Tested before the sequence and function are stored below, so a CONFIRM leaves those of the
  // last real request in place.
  if (function == kFnConfirm) {
    if (!tooLong) HandleConfirm(c, control);
    return nullptr;
  }
  c->ucAppSequenceNum = control & kAppSeqMask;
  c->ucAppConfirmRequest = (control & kAppCon) ? 1 : 0;
  c->ucAppFunction = function;
  // Cleared, then set again below if start-up is not complete. This must precede
  // LoadApplicationHeader, which copies IIN1 into the response.
  c->IIN1 = static_cast<uint8_t>(c->IIN1 & ~kIIN1DeviceTrouble);
  c->ucSameTxHeader = 0;
  c->ucAppGroup = 0;

  MessageBuffer* response = nullptr;
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const bool ready = cvm != nullptr && cvm->usVoltarisInitComplete == kVoltarisInitComplete;
  if (!ready) c->IIN1 |= kIIN1DeviceTrouble;
  if (tooLong) {
    // Cut down to what fits, a request would be carried out in part.
    response = LoadApplicationHeader(c, c->ucAppSequenceNum, kFnResponse);
    // Has to follow LoadApplicationHeader: that call clears the request bits kept in the context,
    // and before it there is no response to mark.
    SetIIN2(c, response, kIIN2ParameterError);
  } else if (!ready) {
    if (function == kFnWrite) {
      // A master's start-up writes (clear the restart, set the time) are
      // carried out, or it would repeat them without pause.
      response = AnswerWithObjects(c, request, function, true);
    } else {
      if (function == kFnRecordCurrentTime) RecordCurrentTime(c);
      response = LoadApplicationHeader(c, c->ucAppSequenceNum, kFnResponse);
    }
  } else {
    switch (function) {
      case kFnColdRestart:
      case kFnWarmRestart:
        response = TimeDelayResponse(c, 1, kRestartDelaySeconds);
        usRestartRequested = function == kFnColdRestart ? kColdRestart : kWarmRestart;
        break;
      case kFnDelayMeasure: {
        const uint32_t spent = get_ms() - c->uiProcessingStartMs;
        // The value field has two octets, so longer times are held at the top: 70000 ms is sent as
        // 65535, where a plain cast would give 4464.
        response = TimeDelayResponse(c, 2, static_cast<uint16_t>(spent > 0xFFFF ? 0xFFFF : spent));
        break;
      }
      case kFnRecordCurrentTime:
        RecordCurrentTime(c);
        response = LoadApplicationHeader(c, c->ucAppSequenceNum, kFnResponse);
        break;
      case kFnRead:
      case kFnWrite:
      case kFnDisableUnsolicited:
      case kFnAssignClass:
        response = AnswerWithObjects(c, request, function);
        break;
      default:
        // Freezes, controls, unsolicited reporting (never sent) and the rest.
        response = LoadApplicationHeader(c, c->ucAppSequenceNum, kFnResponse);
        SetIIN2(c, response, kIIN2NoFunctionCode);
        break;
    }
  }
  if (response == nullptr) return nullptr;
  if (broadcast) {
    // Acted on, never answered; the next response says it was seen.
    DeallocateDNP3Buffer(response);
    // Set after the response was built, because LoadApplicationHeader clears the flag when it
    // reports it; set before, it would be used up by the response just discarded.
    c->ucBroadcastPending = 1;
    return nullptr;
  }
  *response->ptrAppCtl |= kAppFin;
  // Events may have been reported or queued since the header was loaded, so the class bits are
  // counted again last.
  RefreshClassBits(c, response);
  return response;
}

}  // namespace

DNP3MasterRecord* MasterRecordOf(const DNP3connectionContext* context) {
  if (context == nullptr || ptrDNP3MasterRecords == nullptr || context->usMasterIndex >= kDNP3Masters) return nullptr;
  return &ptrDNP3MasterRecords[context->usMasterIndex];
}

// The record's size applies when it is above 10, else the default, and the buffer size caps both.
// A record of 10 therefore gives 2048 and one of 11 gives 11, provided a buffer holds that much.
uint32_t FragmentLimit(const DNP3connectionContext* context) {
  const DNP3MasterRecord* master = MasterRecordOf(context);
  uint32_t limit = master != nullptr && master->uiMaxAppTxFragmentSize > 10 ? master->uiMaxAppTxFragmentSize
                                                                            : kDefaultFragment;
  return limit < kDnp3BufferSize ? limit : kDnp3BufferSize;
}

// Bits are added, never cleared. The context keeps them until LoadApplicationHeader next drops the
// request bits, and the response is marked at once through its pointer; either argument can be
// null.
void SetIIN2(DNP3connectionContext* context, MessageBuffer* response, uint8_t bits) {
  if (context != nullptr) context->IIN2 |= bits;
  if (response != nullptr && response->ptrIIN2 != nullptr) *response->ptrIIN2 |= bits;
}

void RefreshClassBits(const DNP3connectionContext* context, MessageBuffer* response) {
  if (context == nullptr || response == nullptr || response->ptrIIN1 == nullptr) return;
  *response->ptrIIN1 = static_cast<uint8_t>((*response->ptrIIN1 & ~kIIN1ClassBits) | ClassBits(context));
}

// The buffer returned belongs to the caller; null means none could be had. The call also changes
// the context, using up the pending broadcast mark and dropping the request bits of IIN2, so call
// it once for each fragment.
MessageBuffer* LoadApplicationHeader(DNP3connectionContext* context, uint8_t sequence, uint8_t function) {
  MessageBuffer* response = AllocateDNP3Buffer(BufferOwner::bo_applicationTx);
  if (response == nullptr) {
    if (Dnp3ReportCount(Dnp3Report::kNoBuffer) != 0) HandleError(-1, "Allocate buffer", "DNP3", "LoadApplicationHeader()");
    return nullptr;
  }
  uint8_t iin1 = static_cast<uint8_t>(context->IIN1 | ClassBits(context));
  if (context->ucBroadcastPending != 0) {
    iin1 |= kIIN1Broadcast;
    context->ucBroadcastPending = 0;
  }
  uint8_t iin2 = static_cast<uint8_t>(context->IIN2 & ~kIIN2RequestBits);
  context->IIN2 = iin2;
  // Added to the local copy only, so the overflow is worked out afresh for each header and shows
  // until uiEventsLostSeen reaches the lost count.
  if (CountLostEvents() > context->uiEventsLostSeen) iin2 |= kIIN2EventOverflow;
  const uint8_t header[4] = {static_cast<uint8_t>(kAppFir | kAppFin | (sequence & kAppSeqMask)), function, iin1, iin2};
  AppendToBuffer(response, header, sizeof header);
  // These point into the buffer, so SetIIN2 and RefreshClassBits can change the header after
  // objects were appended. They rely on the header being the buffer's first four octets.
  response->ptrAppCtl = &response->ucData[0];
  response->ptrIIN1 = &response->ucData[2];
  response->ptrIIN2 = &response->ucData[3];
  return response;
}

// Reads one object header and has its group handle it. Anything but 0 stops AnswerWithObjects; the
// response is passed by reference, so the caller goes on with whichever buffer it names
// afterwards.
uint16_t DecodeObject(DNP3connectionContext* context, MessageBuffer*& response, MessageBuffer* request,
                      uint8_t function) {
  DnpObjectHeader header{};
  uint16_t result = UnloadDnpObjectHeader(request, &header);
  context->ucAppGroup = header.ucGroup;
  context->ucSameTxHeader = 0;
  if (result != 0) {
    SetIIN2(context, response, kIIN2ParameterError);
    return kResultBadHeader;
  }
  // Points named before any class header have no class to take.
  if (function == kFnAssignClass && header.ucGroup != 60)
    return AssignClassData(context, response, request, &header, nullptr);
  GroupHandler handler = nullptr;
  switch (header.ucGroup) {
    case 0: handler = HandleGroup0; break;
    case 1: handler = HandleGroup1; break;
    case 2: handler = HandleGroup2; break;
    case 20: handler = HandleGroup20; break;
    case 30: handler = HandleGroup30; break;
    case 50: handler = HandleGroup50; break;
    case 60: handler = HandleGroup60; break;
    case 80: handler = HandleGroup80; break;
    case 110: handler = HandleGroup110; break;
    default: break;
  }
  if (handler == nullptr) {
    SetIIN2(context, response, kIIN2ObjectUnknown);
    return kResultUnknownGroup;
  }
  result = handler(context, response, request, function, &header);
  // Turns the handler's result into an indication. kResultUnknownGroup means no function code
  // here, while the same result returned above for a group without a handler goes with object
  // unknown. Results not listed set no bit.
  switch (result) {
    case kResultHeaderShort:
    case kResultVariationRefused:
      SetIIN2(context, response, kIIN2ObjectUnknown);
      break;
    case kResultBadHeader:
    case kResultBadIndication:
      SetIIN2(context, response, kIIN2ParameterError);
      break;
    case kResultUnknownGroup:  // a function the group does not serve
    case kResultNotServed:
      SetIIN2(context, response, kIIN2NoFunctionCode);
      break;
    default:
      break;
  }
  return result;
}

// While ucAwaitingConfirm is set, a call returns null and leaves its outcome in the context: the
// flags of a confirmed fragment, or a stashed request with ucAbandoned. Otherwise it answers the
// request, then any request stashed in the meantime, and returns only the last response.
MessageBuffer* DNP3ApplicationLayer(DNP3connectionContext* context, MessageBuffer* request) {
  if (context == nullptr) return nullptr;
  if (context->ucAwaitingConfirm != 0) {
    // A fragment waits: its CONFIRM continues the response; any other
    // request ends it and is answered once the response is given up.
    if (request == nullptr || request->usLength < 2) return nullptr;
    if (request->ucData[1] == kFnConfirm) {
      if (request->usError != kMergeTooBig) HandleConfirm(context, request->ucData[0]);
      return nullptr;
    }
    // Copied because it is answered only after this call has returned. A further request arriving
    // before then overwrites it, so the latest one is answered.
    context->usStashLength = request->usLength;
    context->ucStashTooLong = request->usError == kMergeTooBig ? 1 : 0;
    std::copy(request->ucData, request->ucData + request->usLength, context->ucStash);
    context->ucAbandoned = 1;
    context->ucStopFraming = 1;
    return nullptr;
  }
  MessageBuffer* response = HandleRequest(context, request);
  // A loop, not a single test: answering the stashed request can itself leave a fragment waiting
  // and stash another. The response of the overtaken request is released first.
  while (context->usStashLength != 0) {
    DeallocateDNP3Buffer(response);
    MessageBuffer* stashed = AllocateDNP3Buffer(BufferOwner::bo_transportRx);
    if (stashed == nullptr) {
      // Without a buffer the stash is dropped and its request goes unanswered; a length left
      // standing would bring the old request up again at the next call.
      context->usStashLength = 0;
      return nullptr;
    }
    AppendToBuffer(stashed, context->ucStash, context->usStashLength);
    if (context->ucStashTooLong != 0) stashed->usError = kMergeTooBig;
    // Cleared before HandleRequest runs, because that call may fill the stash again; cleared
    // afterwards, the newer request would be lost.
    context->usStashLength = 0;
    response = HandleRequest(context, stashed);
    DeallocateDNP3Buffer(stashed);
  }
  return response;
}
