#include "Supervisor.h"

// Placeholders until the temperature-monitoring task, maintenance mode and
// controller status are built: they leave every record as it is.
void QuorvelSystemTask() {}
void InitMaintenanceMode() {}
void HandleMaintenanceMode() {}
void GetControllerStatus() {}
