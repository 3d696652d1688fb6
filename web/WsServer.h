// The WebSocket service of gn5web: the same 60-byte requests as the UDP port,
// over TCP on the IPv6 loopback, one thread per connection.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "TenfoldReport.h"

constexpr uint16_t kWsPort = 8081;

struct WsOptions {
  uint16_t port = kWsPort;
  unsigned maxConnections = 16;
  size_t threadStack = 256 * 1024;
  uint32_t idleMs = 10 * 60 * 1000;  // a connection silent this long is closed
  uint32_t handshakeMs = 10 * 1000;  // from the accept, however the bytes trickle in
  uint32_t sendTimeoutMs = 5000;     // a frame not taken whole by then ends the connection
  uint32_t retryMs = 1000;           // pause after a failed accept or thread start
};

// The answer envelope: 16-bit big-endian record length, protocol 1, a spare
// byte, then the record.
constexpr size_t kWsEnvelopeHead = 4;
constexpr uint8_t kWsProtocol = 1;
constexpr size_t kWsAnswerBytes = kWsEnvelopeHead + 500;

// Decodes one request message into `answer` (kWsAnswerBytes); 0 when the
// answer is ready, -1 when nothing is to be sent.
int WS_DecodeReqProtocol(const uint8_t* payload, size_t length, uint8_t* answer);

// Messages refused for a protocol other than 1, and upgrade requests refused
// for their key (none, or a request too long to hold one): the counts of
// their tenfold error reports.
TenfoldReport& InvalidProtocolMessages();
TenfoldReport& RefusedKeys();

// Serves one connection on `fd` until it ends; closes `fd`.
void ServeWsConnection(int fd, const WsOptions& options);

// Binds [::1]:port and starts the accept thread (joinable). False after
// reporting when the socket cannot be bound.
bool StartWebSocketServer(const WsOptions& options, pthread_t* thread);
// Connections being served now.
unsigned WsLiveConnections();
// Ends every WebSocket service: joins the accept threads, cuts the sockets of
// the connections (a thread blocked on a client that stopped reading wakes)
// and waits up to `waitMs` for their threads, so nothing touches the store
// once it is detached. False when some connection thread is still running.
bool StopWebSocketServers(pthread_t* threads, size_t count, uint32_t waitMs = 5000);
