/*
 * Moves a whole buffer over a stream socket, continuing after partial transfers and signals; on
 * false, part of it may already have gone.
 */
#include "SocketIo.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

bool SendAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReceiveAll(int fd, void* data, size_t size) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // recv leaves errno alone when the peer closes, so callers get a definite error.
      if (n == 0) errno = ECONNRESET;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
