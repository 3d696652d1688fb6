// The firmware upload job's first-time values, set by gn5main at boot and by
// gn5upload at its start, whichever comes first.
#pragma once

#include "InterfaceRecords.h"

// Sets the job's defaults and its marker unless the marker is there already;
// posts "System,Upload Initialized" when it did.
void UploadInit(UploadContext* ulc);
