// Registration with the operator's firmware server: while fwserv.conf says
// notify, one 60-byte UDP datagram with the MAC address, model, IPv4 address
// and software version, first on the second call (about two minutes after
// start) and then after random spacings of up to 2047 calls (minutes).
//
// Datagram: '>' | MAC, 6 bytes | ",<model>,<IPv4 text>,<version><" | zero bytes to 60.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CommonMemory.h"
#include "ConfigFile.h"
#include "DevicePath.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "Supervisor.h"

namespace {

constexpr const char* kFunction = "RegisterWithServer()";
constexpr uint32_t kFirstDelay = 2;          // calls before the first datagram
constexpr uint32_t kDelayAfterNotifyOn = 3;  // calls after notify is switched on again
constexpr long kRandomDelayMask = 0x7FF;
constexpr size_t kMacBytes = 6;

struct FirmwareServerState {
  uint32_t presentTime = 0;  // calls since the last datagram
  uint32_t randomDelay = kFirstDelay;
  int Fd = -1;               // the socket, kept once bound
  sockaddr_in remaddr{};
  sockaddr_in myaddr{};
  uint16_t refusedPort = 0;  // a system port already reported
};

FirmwareServerState server;
Params param{};
// The list is large (its rows hold every value text); one for the process.
std::unique_ptr<ConfigParamList> configList;

// Opens and binds the socket for the port of this moment. A failure leaves
// no socket behind, so the next datagram tries again. 0 or -1.
int OpenRegistrationSocket(uint16_t port) {
  if (IsSystemPort(port)) {
    // Binding it would take the port of one of the controller's programs.
    if (server.refusedPort != port) {
      HandleError(-1, "Firmware Server Socket Bind", "Port of the controller's own programs", kFunction);
      server.refusedPort = port;
    }
    return -1;
  }
  server.refusedPort = 0;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return HandleError(errno, "Firmware Server Socket Open", "", kFunction);
  server.myaddr = sockaddr_in{};
  server.myaddr.sin_family = AF_INET;
  server.myaddr.sin_port = htons(port);
  server.myaddr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&server.myaddr), sizeof server.myaddr) != 0) {
    const int error = errno;
    close(fd);
    return HandleError(error, "Firmware Server Socket Bind", "", kFunction);
  }
  server.Fd = fd;
  return 0;
}

// The server's address and port from the settings. False when the settings
// name no server to send to: then nothing is sent, not even to an address
// set earlier (an unset one would reach this host itself).
bool SetServerAddress() {
  server.remaddr = sockaddr_in{};
  server.remaddr.sin_family = AF_INET;
  server.remaddr.sin_port = htons(param.serverPort);
  in_addr address{};
  const int converted = inet_pton(AF_INET, param.serverAddress, &address);
  if (converted < 0) {
    HandleError(errno, "Setting FirmwareServer Address", "inet_pton()", kFunction);
    return false;
  }
  if (converted == 0 || address.s_addr == htonl(INADDR_ANY)) {
    HandleError(EINVAL, "FirmwareServer IP Address", "inet_pton()", kFunction);
    return false;
  }
  server.remaddr.sin_addr = address;
  return true;
}

void BuildDatagram(uint8_t (&datagram)[kRegistrationDatagramBytes]) {
  std::memset(datagram, 0, sizeof datagram);
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  datagram[0] = '>';
  std::memcpy(datagram + 1, cvm->mac, kMacBytes);
  const char* address = reinterpret_cast<const char*>(cvm->ipv4String);
  const int addressLength = static_cast<int>(strnlen(address, sizeof cvm->ipv4String));
  char* text = reinterpret_cast<char*>(datagram + 1 + kMacBytes);
  std::snprintf(text, sizeof datagram - 1 - kMacBytes, ",%s,%.*s,%s<", kRegistrationModel, addressLength, address,
                kMainVersion);
}

}  // namespace

void ResetFirmwareServerState() {
  if (server.Fd >= 0) close(server.Fd);
  server = FirmwareServerState{};
  param = Params{};
}

int ReadFirmwareServerConfig(ConfigParamList* configPtr, Params* settings) {
  if (configPtr == nullptr || settings == nullptr) return -1;
  const std::string file = DevicePath(kFwServConfPath);
  const std::string backup = DevicePath(kFwServBackupPath);
  InitConfigFile(configPtr, file.c_str(), backup.c_str(), FileType::ftConfig);
  if (DeconstructConfigFile(configPtr, 0) != 0) {
    // A file that cannot be read names no server: registration is off.
    settings->enabled = 0;
    return -1;
  }
  const int notify = FindKeyInConfigList(configPtr, "notify");
  settings->enabled = notify >= 0 && GetEnabledFromConfigList(configPtr, notify, 0) ? 1 : 0;
  const int address = FindKeyInConfigList(configPtr, "serverIP");
  if (address >= 0) {
    if (const char* text = GetStringValueFromConfigList(configPtr, address, 0))
      std::snprintf(settings->serverAddress, sizeof settings->serverAddress, "%s", text);
  }
  const int port = FindKeyInConfigList(configPtr, "serverPort");
  if (port >= 0)
    settings->serverPort = static_cast<uint16_t>(GetNumberValueFromConfigList(configPtr, port, 0) & 0xFFFF);
  return 0;
}

void RegisterWithServer() {
  if (ptrCommonVolatileMemory == nullptr) return;
  if (!configList) configList = std::make_unique<ConfigParamList>();
  ++server.presentTime;
  ReadFirmwareServerConfig(configList.get(), &param);
  if (param.enabled == 0) {
    server.presentTime = 0;
    server.randomDelay = kDelayAfterNotifyOn;
    return;
  }
  if (server.presentTime < server.randomDelay) return;
  server.presentTime = 0;
  // Never seeded: every start draws the same spacings.
  server.randomDelay = static_cast<uint32_t>(random() & kRandomDelayMask);

  if (!SetServerAddress()) return;
  if (server.Fd < 0 && OpenRegistrationSocket(param.serverPort) != 0) return;
  uint8_t datagram[kRegistrationDatagramBytes];
  BuildDatagram(datagram);
  if (sendto(server.Fd, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&server.remaddr),
             sizeof server.remaddr) < 0)
    HandleError(errno, "Firmware Server Send", "sendto()", kFunction);
  LogDebug("main,Register with Firmware Server");
}
