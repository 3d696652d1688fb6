#include "Supervisor.h"

// Placeholder until the process monitor is built: no heartbeat is watched.
void ProcessMonitor() {}
