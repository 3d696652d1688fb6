// Key u: the R-Bus USART's registers, read through a mapping of its page
// that is opened for the view alone and closed after it.
#include <cerrno>

#include "BatterySensorBus.h"
#include "BoardMap.h"
#include "DebugConsole.h"
#include "Logging.h"
#include "RegisterAccess.h"

void DisplayRbusUartRegisters() {
  Hardware_Map map = kClosedHardwareMap;
  if (UARTopen(&map, board::kUsart0) != 0) return;
  if (MapHardwarePage(&map) != 0) {
    HandleError(errno, "Map UART memory", "/dev/mem", "ProcessInput()");
    CloseHardwareMap(&map);
    return;
  }
  DisplayUARTregisters(&map);
  UARTclose(&map);
}
