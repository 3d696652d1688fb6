// The UDP and TCP ports the controller's own programs hold: each program's
// single-instance port and the web pages' request port. Nothing the operator
// configures may take one of them.
#pragma once
#include <cstdint>

constexpr uint16_t kConfigInstancePort = 30600;   // gn5config
constexpr uint16_t kMainInstancePort = 30601;     // gn5main
constexpr uint16_t kSnmpInstancePort = 30602;     // zelsnmp
constexpr uint16_t kLogInstancePort = 30603;      // gn5log
constexpr uint16_t kWebInstancePort = 30604;      // gn5web
constexpr uint16_t kBsComInstancePort = 30605;    // gn5bscom
constexpr uint16_t kRemComInstancePort = 30606;   // gn5remcom
constexpr uint16_t kUploadInstancePort = 30607;   // gn5upload
constexpr uint16_t kDnp3InstancePort = 30608;     // gn5dnp3
constexpr uint16_t kWebRequestPort = 30704;       // gn5web's request records

constexpr bool IsSystemPort(uint16_t port) {
  return (port >= kConfigInstancePort && port <= kDnp3InstancePort) || port == kWebRequestPort;
}
