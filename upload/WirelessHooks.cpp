// The sensor-bus layer's wireless hooks: this controller has no wireless
// strings, so none is ever found or reset.
#include "IndexTable.h"
#include "Upload.h"

uint16_t SelectWirelessString(uint16_t /*string*/) { return kNoRow; }
uint16_t WirelessDiscovery(uint16_t /*string*/) { return kNoRow; }
void WirelessSendReset(uint16_t /*string*/) {}
