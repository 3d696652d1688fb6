#include "TemperatureGroups.h"

// Groups detect nothing until their detections are in place.
int ProcessQuorvelGroup(uint8_t /*group*/) { return 0; }
