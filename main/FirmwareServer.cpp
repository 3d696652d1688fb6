#include "Supervisor.h"

// Placeholder until the firmware-server registration is built: nothing is sent.
void RegisterWithServer() {}
