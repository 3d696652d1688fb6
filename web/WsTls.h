// The WebSocket service over TLS: the same handshake, framing and requests
// as the plain service, on its own port. gn5web starts it only when the
// environment variable GN5_WEB_TLS is 1.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "WsServer.h"

constexpr uint16_t kWsTlsPort = 8082;
// The server's certificate and private key, PEM.
constexpr const char* kWsCertificatePath = "/home/admin/www/gn5.crt";
constexpr const char* kWsPrivateKeyPath = "/home/admin/www/gn5.key";

// Whether the TLS service is to be started (GN5_WEB_TLS=1).
bool SecureWebSocketsWanted();

void InitializeSSL();

// Loads the certificate and key into one TLS context (TLS 1.2 at least),
// binds [::1]:options.port and starts the accept thread (joinable). False
// after reporting when any step fails.
bool StartSecureWebSocketServer(const WsOptions& options, pthread_t* thread);
