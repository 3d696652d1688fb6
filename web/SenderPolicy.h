// Who may send requests to the UDP port: the controller itself (loopback and
// its own addresses, where the module's web server sends from), unless the
// run-time setting opens the port to any sender.
//
// The setting: key "requestSenders" in /home/admin/conf/gn5web.conf, value
// "any" or "local" (the default, also when the file or key is missing).
#pragma once
#include <sys/socket.h>

#include <cstdint>
#include <string>

constexpr const char* kWebConfigFile = "/home/admin/conf/gn5web.conf";
constexpr const char* kRequestSendersKey = "requestSenders";

// True when a request from this address is served.
bool SenderAllowed(const sockaddr* from, socklen_t length);
// Reads the setting now (a value other than local or any is reported once).
void LoadSenderSetting();
// Requests dropped because of their sender since the program started.
uint32_t RefusedSenders();
// Counts one dropped request (and reports the first of each tenfold).
void CountRefusedSender(const sockaddr* from, socklen_t length);
// Forgets the cached setting and addresses (the next check reads them again).
void ResetSenderPolicy();
