// Group 60: class polls (events of classes 1 to 3, every static point for
// class 0), event reporting by class, and class assignment.
#include <algorithm>

#include "ApplicationLayer.h"
#include "Dnp3EventQueue.h"
#include "SharedSegments.h"

namespace {

constexpr uint8_t kClassPollVariation = 2;  // static points and events with flags (and time)
constexpr uint8_t kCounterPollVariation = 1;

uint8_t* PendingOf(DNP3connectionContext* c, DNP3Class cl) {
  switch (cl) {
    case DNP3Class::class1: return &c->ucPendingGroup60Class1Req;
    case DNP3Class::class2: return &c->ucPendingGroup60Class2Req;
    case DNP3Class::class3: return &c->ucPendingGroup60Class3Req;
    default: return &c->ucPendingGroup60Class0Req;
  }
}

void ClearPending(DNP3connectionContext* c) {
  c->ucPendingGroup60Class0Req = c->ucPendingGroup60Class1Req = 0;
  c->ucPendingGroup60Class2Req = c->ucPendingGroup60Class3Req = 0;
}

uint16_t ClassPoll(DNP3connectionContext* c, MessageBuffer*& response, MessageBuffer* request,
                   DnpObjectHeader* header) {
  ++*PendingOf(c, VariationToClass(header->ucVariation));
  // Every group 60 header that follows belongs to the same poll.
  while (PeekAtTheNextGroup(request) == 60) {
    DnpObjectHeader next{};
    const uint16_t result = UnloadDnpObjectHeader(request, &next);
    if (result != 0) {
      ClearPending(c);
      return kResultBadHeader;
    }
    ++*PendingOf(c, VariationToClass(next.ucVariation));
  }
  uint16_t result = 0;
  DNP3Class classes[3];
  int count = 0;
  for (DNP3Class cl : {DNP3Class::class1, DNP3Class::class2, DNP3Class::class3})
    if (*PendingOf(c, cl) != 0) classes[count++] = cl;
  if (count > 0) result = SendEventObjects(c, response, classes, count, kClassPollVariation, 0);
  c->ucSameTxHeader = 0;
  const bool integrity = c->ucPendingGroup60Class0Req != 0;
  if (integrity && result == 0) result = SendAllGroup1Objects(c, response, DNP3Class::class0, kClassPollVariation);
  const DNP3MasterRecord* master = MasterRecordOf(c);
  if (integrity && result == 0 && master != nullptr && master->usGroup60IncludesGroup20 == 1)
    result = SendAllGroup20Objects(c, response, DNP3Class::class0, kCounterPollVariation);
  if (integrity && result == 0) result = SendAllGroup30Objects(c, response, DNP3Class::class0, kClassPollVariation);
  c->ucSameTxHeader = 0;
  if (integrity && result == 0) {
    // The master has everything again: lost events are no longer news.
    c->uiEventsLostSeen = CountLostEvents();
    if (response != nullptr && response->ptrIIN2 != nullptr)
      *response->ptrIIN2 = static_cast<uint8_t>(*response->ptrIIN2 & ~kIIN2EventOverflow);
  }
  ClearPending(c);
  return result;
}

}  // namespace

uint16_t HandleGroup60(DNP3connectionContext* context, MessageBuffer*& response, MessageBuffer* request,
                       uint8_t function, DnpObjectHeader* header) {
  const DNP3Class cl = VariationToClass(header->ucVariation);
  DNP3Classes* classes = ptrDNP3Classes;
  const IndexSpec* g30 = ptrIndexSpecGroup30;
  switch (function) {
    case kFnRead:
      return ClassPoll(context, response, request, header);
    case kFnDisableUnsolicited:
      if (header->ucQualifier == 0x06 && classes != nullptr && g30 != nullptr) {
        ControlEventsByClass(classes->clStringGroup30, std::min<int>(g30->usDNP3ObjectsPerString, kClassStringEntries),
                             cl, DNP3ClassAlarm::disabled);
        ControlEventsByClass(classes->clJarGroup30, std::min<int>(g30->usDNP3ObjectsPerJar, kClassJarEntries), cl,
                             DNP3ClassAlarm::disabled);
      }
      return 0;
    case kFnAssignClass: {
      DnpObjectHeader data{};
      const uint16_t result = UnloadDnpObjectHeader(request, &data);
      DisplayDnpObjectHeader(&data, "Data Object Header");
      if (result != 0) return kResultBadHeader;
      if (data.ucGroup == 30 && data.ucQualifier == 0x06 && classes != nullptr) {
        SetObjectClassByGroup(classes->clStringGroup30, kClassStringEntries, cl);
        SetObjectClassByGroup(classes->clJarGroup30, kClassJarEntries, cl);
      }
      return 0;
    }
    default:
      return kResultNotServed;
  }
}
