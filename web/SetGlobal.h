// The global operations of the settings writer: they act before the object
// number is looked at and then go on to the save step with no setting.
#pragma once
#include <cstdint>

#include "WebObjects.h"

bool IsGlobalOperation(uint8_t operation);
// Runs the request's global operation (again, with the next stage, after a pause).
Hook RunGlobalOperation(WebCall& call);
