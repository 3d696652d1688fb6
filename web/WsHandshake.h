// The WebSocket upgrade handshake: the end of the client's request, its key
// and the server's answer.
#pragma once
#include <cstddef>

constexpr size_t kWsHandshakeMax = 4096;  // a browser's request with its cookies
constexpr size_t kWsAcceptKeyBytes = 29;  // 28 Base64 characters and the terminator

// The HTTP answers refusing an upgrade.
constexpr int kWsBadRequest = 400;
constexpr int kWsUpgradeRequired = 426;    // not WebSocket version 13
constexpr int kWsHeaderTooLarge = 431;     // no end of the request within kWsHandshakeMax

// Bytes up to and including the blank line that ends the request, or 0 while
// it has not arrived whole.
size_t WsHandshakeEnd(const char* data, size_t length);
// The accept key of the request's Sec-WebSocket-Key header (its name matched
// in any case) into `acceptKey`; 0, or -1 when the request carries no key.
int WS_ProcessKey(const char* request, size_t length, char* acceptKey);
// Whether the request may be upgraded: 0; 400 when it is not a GET or asks
// for no websocket upgrade; 426 when it does not speak version 13.
int WsCheckUpgrade(const char* request, size_t length);
// The answer refusing an upgrade with `status` (400, 426 or 431); its length.
size_t WsRefusalAnswer(int status, char* out, size_t room);
// The 101 answer for `acceptKey`; its length, 0 when `room` is too small.
size_t WsHandshakeAnswer(const char* acceptKey, char* out, size_t room);
