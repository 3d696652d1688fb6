// Group 60: class polls (events of classes 1 to 3, every static point for
// class 0), event reporting by class, and class assignment.
#include <algorithm>

#include "ApplicationLayer.h"
#include "Dnp3EventQueue.h"
#include "Dnp3MapFile.h"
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

// The class of a point at a level: its entry, class 0 beyond the table.
DNP3Class ClassOf(const ClassTable* table, uint16_t entries, uint16_t object) {
  return object < entries ? table[object].objectClass : DNP3Class::class0;
}

// Whether every point of the group is in the class now. A site position is
// its own object number; a string or jar position serves the object its map
// names.
bool EveryPointIn(int group, DNP3Class cl) {
  const IndexSpec* spec = IndexSpecOfGroup(group);
  GroupClassTables t{};
  if (spec == nullptr || !ClassTablesOfGroup(group, &t)) return false;
  for (uint16_t p = 0; p < std::min(spec->usDNP3ObjectsPerSite, kDnp3SitePositions); ++p)
    if (ClassOf(t.site, t.siteEntries, p) != cl) return false;
  for (uint16_t p = 0; p < std::min(spec->usDNP3ObjectsPerString, kDnp3StringPositions); ++p) {
    const uint16_t object = spec->usDNP3IndexToStringIndex[p];
    if (object != kDNP3Unmapped && ClassOf(t.string, t.stringEntries, object) != cl) return false;
  }
  for (uint16_t p = 0; p < std::min(spec->usDNP3ObjectsPerJar, kDnp3JarPositions); ++p) {
    const uint16_t object = spec->usDNP3IndexToJarIndex[p];
    if (object != kDNP3Unmapped && ClassOf(t.jar, t.jarEntries, object) != cl) return false;
  }
  return true;
}

}  // namespace

uint16_t AssignClassData(DNP3connectionContext* context, MessageBuffer* response, MessageBuffer* request,
                         const DnpObjectHeader* data, const DNP3Class* cl) {
  DisplayDnpObjectHeader(data, "Data Object Header");
  // The points named by index carry no data, only their indexes.
  if (data->ucObjectPrefixCode >= 1 && data->ucObjectPrefixCode <= 3) {
    for (uint32_t n = 0; n < data->uiObjectCount; ++n) {
      UnloadIndex(request, data->ucObjectPrefixCode, 0);
      if (request->usError != 0) return kResultBadHeader;
    }
  }
  DNP3Classes* classes = ptrDNP3Classes;
  const bool all = data->ucQualifier == 0x06;
  if (cl != nullptr && all && data->ucGroup == 30 && classes != nullptr) {
    SetObjectClassByGroup(classes->clStringGroup30, kClassStringEntries, *cl);
    SetObjectClassByGroup(classes->clJarGroup30, kClassJarEntries, *cl);
  }
  // A point left in another class (a site point, a class the map fixed, a
  // group or selection a master cannot assign) is reported, never answered
  // as assigned.
  const bool assigned = cl != nullptr && all && data->ucGroup != 2 && EveryPointIn(data->ucGroup, *cl);
  if (!assigned) SetIIN2(context, response, kIIN2ObjectUnknown);
  return 0;
}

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
    case kFnAssignClass:
      // Every header up to the next class header takes this class.
      while (RequestOctetsLeft(request) > 2 && PeekAtTheNextGroup(request) != 60) {
        DnpObjectHeader data{};
        if (UnloadDnpObjectHeader(request, &data) != 0) return kResultBadHeader;
        const uint16_t result = AssignClassData(context, response, request, &data, &cl);
        if (result != 0) return result;
      }
      return 0;
    default:
      return kResultNotServed;
  }
}
