/*
 * A null OID is dropped before the dereference; other calls append, in order, to one
 * function-local list.
 */
#include "Dnp3EventStandIn.h"

std::vector<Dnp3EventCall>& Dnp3EventCalls() {
  static std::vector<Dnp3EventCall> calls;
  return calls;
}

void AddDNP3EventToQueue(const OID* oid, AlarmState newState, int value, AlarmState previousState) {
  if (oid == nullptr) return;
  Dnp3EventCalls().push_back({*oid, newState, value, previousState});
}
