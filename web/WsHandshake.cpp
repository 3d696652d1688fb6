#include "WsHandshake.h"

#include <openssl/evp.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Utilities.h"

namespace {

constexpr char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::string_view kKeyName = "Sec-WebSocket-Key";
constexpr size_t kMaxKey = 40;

bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

size_t WsHandshakeEnd(const char* data, size_t length) {
  const std::string_view text(data, length);
  const size_t at = text.find("\r\n\r\n");
  return at == std::string_view::npos ? 0 : at + 4;
}

int WS_ProcessKey(const char* request, size_t length, char* acceptKey) {
  const std::string_view text(request, length);
  size_t line = text.find('\n');  // the request line names no header
  while (line != std::string_view::npos && line + 1 < text.size()) {
    const size_t start = line + 1;
    line = text.find('\n', start);
    const std::string_view header = text.substr(start, (line == std::string_view::npos ? text.size() : line) - start);
    if (header.size() <= kKeyName.size() || strncasecmp(header.data(), kKeyName.data(), kKeyName.size()) != 0)
      continue;
    size_t at = kKeyName.size();
    while (at < header.size() && Blank(header[at])) ++at;
    if (at >= header.size() || header[at] != ':') continue;
    ++at;
    char key[kMaxKey + sizeof kGuid] = {};
    size_t n = 0;
    for (; at < header.size() && n < kMaxKey; ++at) {
      const char c = header[at];
      if (c == '\r' || c == '\n') break;
      if (!Blank(c)) key[n++] = c;
    }
    if (n == 0) return -1;
    std::memcpy(key + n, kGuid, sizeof kGuid);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(key, n + sizeof kGuid - 1, digest, &digestLength, EVP_sha1(), nullptr) != 1) return -1;
    char* encoded = nullptr;
    if (Base64Encode(digest, digestLength, &encoded) != 0 || encoded == nullptr) {
      std::free(encoded);
      return -1;
    }
    std::snprintf(acceptKey, kWsAcceptKeyBytes, "%s", encoded);
    std::free(encoded);
    return 0;
  }
  return -1;
}

size_t WsHandshakeAnswer(const char* acceptKey, char* out, size_t room) {
  const int n = std::snprintf(out, room,
                              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: %s\r\n\r\n",
                              acceptKey);
  return n > 0 && static_cast<size_t>(n) < room ? static_cast<size_t>(n) : 0;
}
