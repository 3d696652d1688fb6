/*
 * Handles the text side of opening a WebSocket, without touching a socket. WsHandshakeEnd tells
 * when the request is complete and WsCheckUpgrade whether it can be accepted; WS_ProcessKey then
 * derives the key that WsHandshakeAnswer puts in the reply, while WsRefusalAnswer words a
 * rejection. No state is kept between calls, and headers are read as views into the caller's
 * buffer, which must not change during a call.
 */
#include "WsHandshake.h"

#include <openssl/evp.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Utilities.h"

namespace {

// Fixed by RFC 6455: both ends append it to the client's key before hashing.
constexpr char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::string_view kKeyName = "Sec-WebSocket-Key";
constexpr size_t kMaxKey = 40;

bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

size_t WsHandshakeEnd(const char* data, size_t length) {
  const std::string_view text(data, length);
  const size_t at = text.find("\r\n\r\n");
  // The offset just past the blank line, where any further bytes begin: a match at 100 gives 104.
  // 0 means the request is still incomplete.
  return at == std::string_view::npos ? 0 : at + 4;
}

namespace {

// The value of the first header called `name` (any case), blanks around it
// taken off; false when the request has no such header.
bool HeaderValue(std::string_view text, std::string_view name, std::string_view* value) {
  size_t line = text.find('\n');  // the request line names no header
  while (line != std::string_view::npos && line + 1 < text.size()) {
    const size_t start = line + 1;
    line = text.find('\n', start);
    std::string_view header = text.substr(start, (line == std::string_view::npos ? text.size() : line) - start);
    if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
    // The size test comes first, so that the comparison stays inside this header line.
    if (header.size() <= name.size() || strncasecmp(header.data(), name.data(), name.size()) != 0) continue;
    size_t at = name.size();
    while (at < header.size() && Blank(header[at])) ++at;
    // A matching start is not enough: the colon must follow, so Upgrade-Insecure-Requests is not
    // taken for Upgrade.
    if (at >= header.size() || header[at] != ':') continue;
    header.remove_prefix(at + 1);
    while (!header.empty() && Blank(header.front())) header.remove_prefix(1);
    while (!header.empty() && Blank(header.back())) header.remove_suffix(1);
    *value = header;
    return true;
  }
  return false;
}

// True when the comma-separated list holds `token` (any case).
bool HasToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && Blank(item.front())) item.remove_prefix(1);
    while (!item.empty() && Blank(item.back())) item.remove_suffix(1);
    // Equal sizes are required because the comparison covers only the token's length; otherwise
    // "websocket2" would match.
    if (item.size() == token.size() && strncasecmp(item.data(), token.data(), token.size()) == 0) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

int WsCheckUpgrade(const char* request, size_t length) {
  const std::string_view text(request, length);
  std::string_view value;
  if (text.substr(0, 4) != "GET ") return kWsBadRequest;
  if (!HeaderValue(text, "Upgrade", &value) || !HasToken(value, "websocket")) return kWsBadRequest;
  // Has its own status because the answer to it names the supported version, 13.
  if (!HeaderValue(text, "Sec-WebSocket-Version", &value) || value != "13") return kWsUpgradeRequired;
  return 0;
}

int WS_ProcessKey(const char* request, size_t length, char* acceptKey) {
  std::string_view value;
  if (!HeaderValue(std::string_view(request, length), kKeyName, &value)) return -1;
  // sizeof kGuid counts the terminator, so there is room for 40 key characters, the 36 of the GUID
  // and a closing zero.
  char key[kMaxKey + sizeof kGuid] = {};
  size_t n = 0;
  for (size_t at = 0; at < value.size() && n < kMaxKey; ++at)
    if (!Blank(value[at])) key[n++] = value[at];
  if (n == 0) return -1;
  std::memcpy(key + n, kGuid, sizeof kGuid);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  // The terminator is left out of the hash: a key of 24 characters makes 60 bytes. The 20-byte
  // SHA-1 digest becomes 28 Base64 characters.
  if (EVP_Digest(key, n + sizeof kGuid - 1, digest, &digestLength, EVP_sha1(), nullptr) != 1) return -1;
  char* encoded = nullptr;
  if (Base64Encode(digest, digestLength, &encoded) != 0 || encoded == nullptr) {
    std::free(encoded);
    return -1;
  }
  // acceptKey must have room for kWsAcceptKeyBytes; it is written only on success.
  std::snprintf(acceptKey, kWsAcceptKeyBytes, "%s", encoded);
  std::free(encoded);
  return 0;
}

size_t WsRefusalAnswer(int status, char* out, size_t room) {
  const char* text = status == kWsUpgradeRequired
                         ? "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\nContent-Length: 0\r\n\r\n"
                     : status == kWsHeaderTooLarge
                         ? "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n\r\n"
                         : "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
  const int n = std::snprintf(out, room, "%s", text);
  // snprintf returns the length it wanted to write, so a result of room or more means the text was
  // cut; 0 tells the caller not to send it.
  return n > 0 && static_cast<size_t>(n) < room ? static_cast<size_t>(n) : 0;
}

// Expects the key from WS_ProcessKey and, like WsRefusalAnswer, returns 0 when the whole answer
// does not fit.
size_t WsHandshakeAnswer(const char* acceptKey, char* out, size_t room) {
  const int n = std::snprintf(out, room,
                              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: %s\r\n\r\n",
                              acceptKey);
  return n > 0 && static_cast<size_t>(n) < room ? static_cast<size_t>(n) : 0;
}
