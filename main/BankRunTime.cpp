#include "Supervisor.h"

// Placeholder until the bank run-time estimation is built: banks are not updated.
void RunTime2() {}
void ResetRunTimeState() {}
