// One run of a temperature-monitoring group's detections.
#pragma once
#include <cstdint>

int ProcessQuorvelGroup(uint8_t group);
