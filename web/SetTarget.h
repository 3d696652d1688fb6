// Target resolution of the settings writer.
#pragma once
#include "SetData.h"

// The update target split by its range (no look-ups).
void SplitUpdateTarget(const WebRequest& request, WebTarget* target);
// Finds (and for a temperature group, may create) the target's rows. False
// when the request ends here; rows the request names but the store lacks
// have then marked the answer where the protocol says so.
bool ResolveTarget(WebCall& call);
