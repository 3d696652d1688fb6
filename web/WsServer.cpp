// Divisions of this file:
//   request   the message envelope around the request and the answer
//   frames    one write per frame
//   connection the handshake, then frame by frame until close, error or idle
//   accept    the listening socket, the connection cap and the retries
#include "WsServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "Answers.h"
#include "Console.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "TenfoldReport.h"
#include "TimeFunctions.h"
#include "WebServer.h"
#include "WsConnection.h"
#include "WsFrame.h"
#include "WsHandshake.h"

namespace {

std::atomic<unsigned> liveConnections{0};
std::atomic<bool> stopRequested{false};

// The sockets of the connections being served, so that the stop can cut
// them; a socket is closed under the same lock, so its number is never cut
// after another connection took it.
struct OpenSockets {
  std::mutex lock;
  std::set<int> fds;
};
OpenSockets& Sockets() {
  static OpenSockets sockets;
  return sockets;
}

// Other programs, or this program's main thread, raise the requests while
// the service's threads watch them.
uint32_t Request(uint32_t& field) { return std::atomic_ref<uint32_t>(field).load(std::memory_order_relaxed); }

bool Stopping() {
  // Checked first: after the program's own stop the store may be gone.
  if (stopRequested.load()) return true;
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  return Request(cvm->uiControllerResetRequired) == kControllerResetRequest ||
         Request(cvm->shutdownRequest) == kShutdownRequest || Request(cvm->gn5WebShutdownRequest) == kShutdownRequest;
}

// What a client can make fail on every connection or message of its own
// (a reset at the right moment, a missing key, junk): each is reported on
// the tenfold rule.
TenfoldReport frameWriteFailures[16];  // by opcode
TenfoldReport handshakeWriteFailures;
TenfoldReport shortHandshakeWrites;

// ---------------------------------------------------------------- frames

// True when the whole frame went out. A frame written in part leaves the
// stream unusable, so the caller ends the connection on false.
bool SendFrame(WsTransport& io, WsOpcode opcode, const uint8_t* payload, size_t length, const char* what) {
  uint8_t frame[kWsMaxHeader + kWsMaxPayload];
  if (length > kWsMaxPayload) return false;
  const size_t head = WsFrameHeader(opcode, length, frame);
  if (length != 0) std::memcpy(frame + head, payload, length);
  const ssize_t n = io.Write(frame, head + length);
  if (n < 0)
    HandleErrorTenfold(frameWriteFailures[static_cast<uint8_t>(opcode) & 0x0F], errno, what, "write()",
                       "WS_HandleSocket()");
  return n == static_cast<ssize_t>(head + length);
}

void SendCloseCode(WsTransport& io, uint16_t code) {
  const uint8_t payload[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
  SendFrame(io, WsOpcode::close, payload, sizeof payload, "Sending WS Close");
}

// The connection's own socket; its send timeout bounds each write.
class PlainTransport : public WsTransport {
 public:
  explicit PlainTransport(int fd) : fd_(fd) {}
  ssize_t Read(void* into, size_t size) override {
    const ssize_t n = recv(fd_, into, size, 0);
    if (n >= 0) return n;
    if (errno == EINTR) return kWsAgain;
    ConsolePrintf("%s read() error - Closing TCP connection\n\r", "WS_HandleSocket()");
    return -1;
  }
  // What was written; less than `size` when the peer stopped taking bytes.
  ssize_t Write(const void* data, size_t size) override {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = send(fd_, static_cast<const uint8_t*>(data) + done, size - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR && !Stopping()) continue;
      if (done == 0) return -1;
      break;
    }
    return static_cast<ssize_t>(done);
  }

 private:
  int fd_;
};

// ------------------------------------------------------------ connection

struct Connection {
  explicit Connection(WsTransport& transport) : io(transport) {}
  WsTransport& io;
  WsParser parser;
  char handshake[kWsHandshakeMax] = {};
  size_t handshakeBytes = 0;
  bool connected = false;
  unsigned textMessages = 0;
  uint8_t answer[kWsAnswerBytes] = {};
};

// Answers an upgrade request that is refused with `status`; the caller ends
// the connection.
void Refuse(Connection& c, int status) {
  char text[160];
  const size_t length = WsRefusalAnswer(status, text, sizeof text);
  [[maybe_unused]] ssize_t n = c.io.Write(text, length);
}

// Answers the upgrade request once it is whole; the bytes behind it are the
// first frames. False when the connection must end.
bool Handshake(Connection& c) {
  const size_t end = WsHandshakeEnd(c.handshake, c.handshakeBytes);
  if (end == 0) {
    if (c.handshakeBytes < sizeof c.handshake) return true;
    HandleErrorTenfold(RefusedKeys(), -1, "WebSocket Receive Key", "request too long", "WS_ProcessKey()");
    Refuse(c, kWsHeaderTooLarge);
    return false;
  }
  if (const int refusal = WsCheckUpgrade(c.handshake, end); refusal != 0) {
    Refuse(c, refusal);
    return false;
  }
  char key[kWsAcceptKeyBytes];
  if (WS_ProcessKey(c.handshake, end, key) != 0) {
    HandleErrorTenfold(RefusedKeys(), -1, "WebSocket Receive Key", "", "WS_ProcessKey()");
    Refuse(c, kWsBadRequest);
    return false;
  }
  char text[256];
  const size_t length = WsHandshakeAnswer(key, text, sizeof text);
  const ssize_t n = c.io.Write(text, length);
  if (n < 0) {
    HandleErrorTenfold(handshakeWriteFailures, errno, "Handshake response", "write()", "WS_HandleSocket()");
    return false;
  }
  if (static_cast<size_t>(n) != length) {
    HandleErrorTenfold(shortHandshakeWrites, -1, "Handshake response length", "write()", "WS_HandleSocket()");
    return false;
  }
  c.connected = true;
  c.parser.Feed(reinterpret_cast<const uint8_t*>(c.handshake) + end, c.handshakeBytes - end);
  return true;
}

const char kTestLine[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz ";

// Acts on one frame (the parser lets only known opcodes through); false
// when the connection must end.
bool Act(Connection& c, const WsFrame& f) {
  switch (static_cast<WsOpcode>(f.opcode)) {
    case WsOpcode::text: {
      char text[512];
      const int n = std::snprintf(text, sizeof text, "Test Message %d, %s\n\r%s\n\r%s\n\r%s\n\r%s",
                                  static_cast<int>(++c.textMessages), kTestLine, kTestLine, kTestLine, kTestLine,
                                  kTestLine);
      return SendFrame(c.io, WsOpcode::text, reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(n),
                       "Sending WS Text");
    }
    case WsOpcode::binary:
      if (WS_DecodeReqProtocol(f.payload, f.length, c.answer) != 0) return true;
      return SendFrame(c.io, WsOpcode::binary, c.answer, kWsAnswerBytes, "Sending WS Binary");
    case WsOpcode::close:
      // An empty close is answered with an empty close.
      SendFrame(c.io, WsOpcode::close, f.payload, f.length, "Sending WS Close");
      return false;
    case WsOpcode::ping: return SendFrame(c.io, WsOpcode::pong, f.payload, f.length, "Sending WS Pong");
    default: return true;
  }
}

// Handles every whole frame received; false when the connection must end.
bool DrainFrames(Connection& c) {
  for (;;) {
    WsFrame frame;
    switch (c.parser.Next(&frame)) {
      case WsParse::needMore: return true;
      case WsParse::frame:
        if (!Act(c, frame)) return false;
        break;
      case WsParse::protocolError: SendCloseCode(c.io, kWsCloseProtocolError); return false;
      case WsParse::invalidText: SendCloseCode(c.io, kWsCloseInvalidData); return false;
      case WsParse::tooBig: SendCloseCode(c.io, kWsCloseTooBig); return false;
    }
  }
}

// Closing with unread bytes would reset the connection and could drop the
// close frame just sent: end our side, then read what is left for a moment.
void LingeringClose(int fd) {
  if (shutdown(fd, SHUT_WR) != 0) return;
  const uint32_t start = get_ms();
  uint8_t discard[512];
  while (get_ms() - start < 500) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 100) < 0) return;
    if ((waiting.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    if (recv(fd, discard, sizeof discard, MSG_DONTWAIT) <= 0) return;
  }
}

}  // namespace

TenfoldReport& InvalidProtocolMessages() {
  static TenfoldReport report;
  return report;
}

TenfoldReport& RefusedKeys() {
  static TenfoldReport report;
  return report;
}

int WS_DecodeReqProtocol(const uint8_t* payload, size_t length, uint8_t* answer) {
  if (length < 3 || payload[2] != kWsProtocol) {
    HandleErrorTenfold(InvalidProtocolMessages(), -1, "WebSocket Message", "Invalid Protocol",
                       "WS_DecodeReqProtocol()");
    return -1;
  }
  const size_t stated = static_cast<size_t>(payload[0] << 8 | payload[1]);
  // A short message reads as if its missing bytes were 0.
  uint8_t record[kWebRequestBytes] = {};
  const size_t have = length - kWsEnvelopeHead < kWebRequestBytes ? length - kWsEnvelopeHead : kWebRequestBytes;
  if (length > kWsEnvelopeHead) std::memcpy(record, payload + kWsEnvelopeHead, have);
  uint8_t work[kWebBufferBytes];
  std::memset(work, 0, sizeof work);
  if (stated >= kWebRequestBytes) {
    ServeRequest(record, work);
  } else if (stated > 2) {
    std::lock_guard<std::mutex> hold(WebRequestLock());
    GetData(record, work);
  }
  std::memset(answer, 0, kWsAnswerBytes);
  answer[0] = static_cast<uint8_t>(kWebAnswerBytes >> 8);
  answer[1] = static_cast<uint8_t>(kWebAnswerBytes);
  answer[2] = kWsProtocol;
  std::memcpy(answer + kWsEnvelopeHead, work, kWebAnswerBytes);
  return 0;
}

void ServeWsConnection(int fd, WsTransport& io, const WsOptions& options) {
  auto c = std::make_unique<Connection>(io);
  const uint32_t accepted = get_ms();
  uint32_t quietSince = accepted;
  bool open = true;
  while (open && !Stopping()) {
    // Received bytes do not extend the handshake's time, so a client that
    // trickles them cannot hold a slot.
    if (!c->connected && get_ms() - accepted >= options.handshakeMs) break;
    if (!io.Pending()) {
      pollfd waiting{fd, POLLIN, 0};
      const int ready = poll(&waiting, 1, 200);  // short, so a stop request is seen
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) {
        if (get_ms() - quietSince >= options.idleMs) {
          if (c->connected) SendCloseCode(io, kWsCloseGoingAway);
          break;
        }
        continue;
      }
    }
    quietSince = get_ms();
    ssize_t n;
    if (!c->connected) {
      n = io.Read(c->handshake + c->handshakeBytes, sizeof c->handshake - c->handshakeBytes);
      if (n > 0) {
        c->handshakeBytes += static_cast<size_t>(n);
        open = Handshake(*c) && (!c->connected || DrainFrames(*c));
      }
    } else {
      size_t room = 0;
      uint8_t* at = c->parser.Space(&room);
      n = io.Read(at, room);
      if (n > 0) {
        c->parser.Commit(static_cast<size_t>(n));
        open = DrainFrames(*c);
      }
    }
    if (n == 0 || n == -1) break;
  }
  io.End();
  LingeringClose(fd);
  WsCloseConnection(fd);
}

void WsCloseConnection(int fd) {
  OpenSockets& open = Sockets();
  std::lock_guard<std::mutex> hold(open.lock);
  open.fds.erase(fd);
  if (close(fd) != 0) HandleError(errno, "TCPIP Close", "close()", "WS_HandleSocket()");
}

void ServeWsConnection(int fd, const WsOptions& options) {
  PlainTransport io(fd);
  ServeWsConnection(fd, io, options);
}

// --------------------------------------------------------------- accept

namespace {

struct WsArg {
  int fd;
  uint32_t number;
  WsOptions options;
  WsListener listener;
};

void* WS_HandleSocket(void* argument) {
  std::unique_ptr<WsArg> arg(static_cast<WsArg*>(argument));
  arg->listener.serve(arg->fd, arg->options, arg->listener.context);
  liveConnections.fetch_sub(1);
  return nullptr;
}

struct Listener {
  int fd;
  WsOptions options;
  WsListener listener;
};

void Pause(uint32_t ms) {
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

// Starts the connection's thread; false when it could not be started.
bool StartConnection(int fd, uint32_t number, const WsOptions& options, const WsListener& listener) {
  auto* arg = new WsArg{fd, number, options, listener};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, options.threadStack);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  liveConnections.fetch_add(1);
  {
    OpenSockets& open = Sockets();
    std::lock_guard<std::mutex> hold(open.lock);
    open.fds.insert(fd);
  }
  const int result = pthread_create(&thread, &attributes, WS_HandleSocket, arg);
  pthread_attr_destroy(&attributes);
  if (result == 0) return true;
  {
    OpenSockets& open = Sockets();
    std::lock_guard<std::mutex> hold(open.lock);
    open.fds.erase(fd);
  }
  liveConnections.fetch_sub(1);
  delete arg;
  errno = result;
  return false;
}

void* WS_HandleWebSockets(void* argument) {
  std::unique_ptr<Listener> listener(static_cast<Listener*>(argument));
  const WsOptions& options = listener->options;
  uint32_t number = 0;
  bool failing = false;  // a failure is reported once until the next success
  while (!Stopping()) {
    pollfd waiting{listener->fd, POLLIN, 0};
    if (poll(&waiting, 1, 200) <= 0) continue;
    const int fd = accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
      if (!failing) HandleError(errno, listener->listener.socketText, "accept()", "WS_HandleWebSockets()");
      failing = true;
      Pause(options.retryMs);
      continue;
    }
    // Answers go out one frame per write: do not hold them back for more.
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // A client that stops reading holds a send no longer than this.
    const timeval sendWait{static_cast<time_t>(options.sendTimeoutMs / 1000),
                           static_cast<suseconds_t>(options.sendTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendWait, sizeof sendWait);
    if (liveConnections.load() >= options.maxConnections) {
      const char* busy = listener->listener.busyAnswer;
      if (busy != nullptr) [[maybe_unused]] ssize_t n = send(fd, busy, std::strlen(busy), MSG_NOSIGNAL | MSG_DONTWAIT);
      close(fd);
      continue;
    }
    if (!StartConnection(fd, number, options, listener->listener)) {
      if (!failing) HandleError(errno, "Creating new thread", "pthread_create()", "WS_HandleWebSockets()");
      failing = true;
      close(fd);
      Pause(options.retryMs);
      continue;
    }
    failing = false;
    ++number;
  }
  close(listener->fd);
  if (listener->listener.release != nullptr) listener->listener.release(listener->listener.context);
  ConsolePrintf("%s Thread Terminated, bindResult %d\r\n", "WS_HandleWebSockets()", 0);
  return nullptr;
}

void ServePlain(int fd, const WsOptions& options, void*) { ServeWsConnection(fd, options); }

const char kBusyAnswer[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";

}  // namespace

unsigned WsLiveConnections() { return liveConnections.load(); }

bool StopWebSocketServers(pthread_t* threads, size_t count, uint32_t waitMs) {
  stopRequested.store(true);
  for (size_t i = 0; i < count; ++i) pthread_join(threads[i], nullptr);
  // Idle threads see the stop within one poll (200 ms); one blocked in a
  // send to a client that reads nothing wakes when its socket is cut.
  {
    OpenSockets& open = Sockets();
    std::lock_guard<std::mutex> hold(open.lock);
    for (int fd : open.fds) shutdown(fd, SHUT_RDWR);
  }
  const uint32_t start = get_ms();
  while (liveConnections.load() != 0) {
    if (get_ms() - start >= waitMs) return false;
    Pause(10);
  }
  return true;
}

bool StartWsListener(const WsOptions& options, const WsListener& listener, pthread_t* thread) {
  auto fail = [&] {
    if (listener.release != nullptr) listener.release(listener.context);
    return false;
  };
  if (ptrCommonVolatileMemory->uiControllerResetRequired == kControllerResetRequest) return fail();
  stopRequested.store(false);  // a service started again after a stop
  const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    HandleError(errno, "Socket Open", "socket()", "WS_HandleWebSockets()");
    return fail();
  }
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  address.sin6_port = htons(options.port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    HandleError(errno, "Web Data Socket", "bind()", "WS_HandleWebSockets()");
    close(fd);
    ConsolePrintf("%s Thread Terminated, bindResult %d\r\n", "WS_HandleWebSockets()", 1);
    return fail();
  }
  if (listen(fd, 5) != 0) {
    HandleError(errno, listener.socketText, "listen()", "WS_HandleWebSockets()");
    close(fd);
    return fail();
  }
  auto* accepting = new Listener{fd, options, listener};
  if (pthread_create(thread, nullptr, WS_HandleWebSockets, accepting) != 0) {
    HandleError(errno, "Creating new thread", "pthread_create()", "WS_HandleWebSockets()");
    close(fd);
    delete accepting;
    return fail();
  }
  return true;
}

bool StartWebSocketServer(const WsOptions& options, pthread_t* thread) {
  return StartWsListener(options, WsListener{ServePlain, nullptr, nullptr, "Web socket", kBusyAnswer}, thread);
}
