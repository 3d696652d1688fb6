#include "Supervisor.h"

// Placeholder until the set-up file import is built: no file is read.
void LoadSetupFile() {}
