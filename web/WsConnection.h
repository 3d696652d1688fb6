// What the plain and the TLS WebSocket servers share: the transport a
// connection's bytes travel through, the connection loop over it and the
// accept thread.
#pragma once
#include <pthread.h>
#include <sys/types.h>

#include <cstddef>

#include "WsServer.h"

// A read that found nothing yet (a TLS record still incomplete).
constexpr ssize_t kWsAgain = -2;

class WsTransport {
 public:
  virtual ~WsTransport() = default;
  // Bytes read (more than 0), 0 when the peer ended, kWsAgain, or -1 on an
  // error, reported here.
  virtual ssize_t Read(void* into, size_t size) = 0;
  // Bytes written, or -1.
  virtual ssize_t Write(const void* data, size_t size) = 0;
  // Received bytes held inside the transport, which a poll of the socket
  // does not see.
  virtual bool Pending() const { return false; }
  // Ends the session before the socket is closed.
  virtual void End() {}
};

// Serves one connection through `io` until it ends; closes `fd`.
void ServeWsConnection(int fd, WsTransport& io, const WsOptions& options);

// What a connection thread runs: serves `fd` and closes it.
using WsServe = void (*)(int fd, const WsOptions& options, void* context);

struct WsListener {
  WsServe serve;
  void* context;                   // handed to serve
  void (*release)(void* context);  // when the accept thread ends; may be null
  const char* socketText;          // the failure texts' first part
  const char* busyAnswer;          // sent when every slot is taken; null: just close
};

// Closes a connection's socket (and forgets it for the stop's cut).
void WsCloseConnection(int fd);

// Binds [::1]:options.port and starts the accept thread (joinable). False
// after reporting when the socket cannot be bound; `listener.release` has
// then run.
bool StartWsListener(const WsOptions& options, const WsListener& listener, pthread_t* thread);
