// Console dump of a DNP3 class event queue, for the technician.
#include "Console.h"
#include "Dnp3EventQueue.h"
#include "Logging.h"

namespace {

const char* StatusName(EventStatus s) {
  switch (s) {
    case EventStatus::esEmpty: return "empty";
    case EventStatus::esReady: return "ready";
    case EventStatus::esSent: return "sent";
  }
  // A value outside the three cases still yields a printable string for the dump's %s.
  return "unknown";
}

}  // namespace

// Prints nothing for a null queue or when StartTelnetDebug() returns 0. The null test comes first,
// so no start is left without the StopTelnetDebug() at the end.
void DisplayEventQueue(const DNP3EventQueue* queue) {
  if (queue == nullptr || StartTelnetDebug() == 0) return;
  // Stays -1, and is printed so, when no entry is ready.
  int oldest = -1;
  // Goes once round the ring from the slot after usInput to usInput itself. With usInput 2 and
  // only slots 0 and 1 ready, the index wraps and slot 0 is reported.
  for (int i = 1; i <= kDNP3EventQueueEntries; ++i) {
    const int at = (queue->usInput + i) % kDNP3EventQueueEntries;
    if (queue->eqeEntry[at].esEventStatus == EventStatus::esReady) {
      oldest = at;
      break;
    }
  }
  ConsolePrintf("DNP3 Event Queue: entries %u, class %u, input %u, send %u, oldest %d, size %d\n\r",
                queue->usEventsQueued, static_cast<unsigned>(queue->clClass), queue->usInput, queue->usSend,
                oldest, kDNP3EventQueueEntries);
  for (int i = 0; i < kDNP3EventQueueEntries; ++i) {
    const EventQueueEntry& e = queue->eqeEntry[i];
    // Sent entries are listed too, in slot order rather than by age; the row number can be matched
    // with the oldest slot above.
    if (e.esEventStatus == EventStatus::esEmpty) continue;
    ConsolePrintf("%3d %-5s object %u, unit %u, string %u, vstring %u, jar %u, entity %u, group %u, class %u, "
                  "state %u, type %u, time %u\n\r",
                  i, StatusName(e.esEventStatus), e.usEventObjectNum, e.usEventUnit, e.usEventString,
                  e.usEventVirtualString, e.usEventJar, e.usEventEntityId, e.ucEventGroup,
                  static_cast<unsigned>(e.clEventClass), static_cast<unsigned>(e.asEventState), e.ucEventType,
                  e.uiEventTime);
  }
  ConsolePrintf("%s Ready Events %d\n\r\n\r", "DisplayEventQueue()", CountReadyEvents(queue));
  StopTelnetDebug();
}
