// Stand-in for the DNP3 class event queue append until the outstation's
// queue code is linked here. It keeps the calls of this process so that the
// alarm sweep's tests can see what it would queue.
#pragma once
#include <vector>

#include "AlarmProperties.h"

void AddDNP3EventToQueue(const OID* oid, AlarmState newState, int value, AlarmState previousState);

struct Dnp3EventCall {
  OID oid;
  AlarmState newState;
  int value;
  AlarmState previousState;
};
std::vector<Dnp3EventCall>& Dnp3EventCalls();
