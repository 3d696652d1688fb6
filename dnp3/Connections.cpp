// The TCP listener and the master connection threads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CommonMemory.h"
#include "ConsoleReports.h"
#include "Console.h"
#include "Dnp3MapFile.h"
#include "IndexLayout.h"
#include "LinkLayer.h"
#include "MasterBindings.h"
#include "Logging.h"
#include "Outstation.h"
#include "SharedSegments.h"
#include "TenfoldReport.h"
#include "TimeFunctions.h"
#include "Utilities.h"

namespace {

constexpr const char* kListener = "DNP3mainTCP()";
constexpr const char* kConnection = "DNP3connectionTCP()";
constexpr size_t kPeerTextMax = 50;

Dnp3ConnectionLimits limits;
std::atomic<int> openConnections{0};
std::atomic<int> acceptedConnections{0};
std::atomic<bool> listenerRunning{false};

// Live connections: a master's new connection ends its old one, and a
// connection a master record may serve ends the oldest silent one when the
// table is full. An entry's socket stays open while it is registered.
struct Registered {
  int id;
  int fd;
  uint32_t startMs;
  bool heard;   // a valid frame came
  bool ending;  // shut down, its thread on its way out
};
std::mutex registryLock;
std::vector<Registered> registry;

void Register(int id, int fd) {
  std::lock_guard<std::mutex> hold(registryLock);
  registry.push_back({id, fd, get_ms(), false, false});
}

void Unregister(int id) {
  std::lock_guard<std::mutex> hold(registryLock);
  std::erase_if(registry, [id](const Registered& r) { return r.id == id; });
}

// Its thread sees the end of the stream and closes it.
void EndConnection(int id) {
  std::lock_guard<std::mutex> hold(registryLock);
  for (Registered& r : registry) {
    if (r.id != id || r.ending) continue;
    r.ending = true;
    shutdown(r.fd, SHUT_RDWR);
  }
}

void NoteHeard(int id) {
  std::lock_guard<std::mutex> hold(registryLock);
  for (Registered& r : registry)
    if (r.id == id) r.heard = true;
}

// Ends the oldest connection that has sent no valid frame: its number, or
// -1 when all have.
int EndOldestSilent() {
  std::lock_guard<std::mutex> hold(registryLock);
  Registered* oldest = nullptr;
  for (Registered& r : registry)
    if (!r.heard && !r.ending && (oldest == nullptr || r.startMs - oldest->startMs > 0x80000000u)) oldest = &r;
  if (oldest == nullptr) return -1;
  oldest->ending = true;
  shutdown(oldest->fd, SHUT_RDWR);
  return oldest->id;
}

// Waits for octets; on a silent connection probes the master once with a
// link status request. False when the connection is to end.
bool WaitForOctets(DNP3connectionContext* context, uint32_t startMs) {
  for (;;) {
    uint32_t wait = limits.keepAliveMs;
    if (context->ucValidFrame == 0) {
      // A peer that sends no valid frame does not keep a slot.
      const uint32_t spent = get_ms() - startMs;
      if (spent >= limits.firstFrameMs) {
        if (const uint32_t n = Dnp3ReportCount(Dnp3Report::kSilentPeer))
          ConsolePrintf("%s %d No valid frame within %u ms - Closing TCP connection (%u)\n\r", kConnection,
                        context->conId, limits.firstFrameMs, n);
        return false;
      }
      wait = std::min(wait, limits.firstFrameMs - spent);
    }
    pollfd p{context->sockFd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(wait));
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (context->ucValidFrame == 0 && get_ms() - startMs >= limits.firstFrameMs) continue;
    if (context->ucLinkStatusPending != 0) {
      ConsolePrintf("%s %d Keep-alive time-out - Closing TCP connection\n\r", kConnection, context->conId);
      return false;
    }
    context->ucLinkStatusPending = 1;
    DNP3DataLinkLayerResponse(context, kRequestLinkStatus, 0, 0, nullptr);
    if (context->ucWriteFailed != 0) return false;
  }
}

void ReceiveLoop(DNP3connectionContext* context, MessageBuffer* rx) {
  const int fd = context->sockFd;
  const int id = context->conId;
  const uint32_t startMs = get_ms();
  for (;;) {
    context->sockFd = fd;
    context->conId = id;
    HandleRestart(context);
    if (!WaitForOctets(context, startMs)) break;
    InitDNP3Buffer(rx);
    const ssize_t got = read(fd, rx->ucData, kDnp3BufferSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      ConsolePrintf("%s read() error - Closing TCP connection\n\r", kConnection);
      break;
    }
    if (got == 0) {
      ConsolePrintf("%s %d TCP recv() responded with a zero length message\n\r", kConnection, id);
      break;
    }
    rx->usLength = static_cast<uint16_t>(got);
    context->uiProcessingStartMs = get_ms();
    {
      std::shared_lock<std::shared_mutex> hold(Dnp3MapLock());
      // The octets are copied into the connection's stream; rx then serves as
      // the frame buffer of each whole frame.
      uint8_t octets[kDnp3BufferSize];
      std::memcpy(octets, rx->ucData, static_cast<size_t>(got));
      RefreshLayouts();
      DNP3ReceiveOctets(context, octets, static_cast<size_t>(got), rx);
    }
    if (get_ms() - context->uiProcessingStartMs > kDnp3ProcessingTimeoutMs) {
      ConsolePrintf("%s DNP3 Timeout\r\n", kConnection);
      break;
    }
    if (context->ucWriteFailed != 0) {
      ConsolePrintf("%s %d write error - Closing TCP connection\n\r", kConnection, id);
      break;
    }
    if (context->ucEndConnection != 0) break;
  }
}

}  // namespace

void SetDnp3ConnectionLimits(const Dnp3ConnectionLimits& newLimits) { limits = newLimits; }
const Dnp3ConnectionLimits& Dnp3Limits() { return limits; }
int Dnp3OpenConnections() { return openConnections.load(); }
int Dnp3ConnectionsAccepted() { return acceptedConnections.load(); }
bool Dnp3ListenerRunning() { return listenerRunning.load(); }

bool Dnp3TakeMaster(DNP3connectionContext* context, uint16_t source) {
  if (context == nullptr || context->cPeer[0] == '\0' || ptrDNP3MasterRecords == nullptr) return false;
  int replaced = -1;
  const int master = Dnp3BindMaster(context->cPeer, context->conId, &replaced, source);
  if (master == kNoMaster) return false;  // no master at that link address: only the frame is dropped
  if (master < 0) {
    context->ucEndConnection = 1;
    const bool superseded = master == kSuperseded;
    if (const uint32_t n = Dnp3ReportCount(superseded ? Dnp3Report::kSuperseded : Dnp3Report::kNoRecordFree))
      ConsolePrintf(superseded ? "%s %d '%s' was replaced by its master's newer connection - Closing TCP connection (%u)\n\r"
                               : "%s %d '%s' finds every master record held by another master - Closing TCP connection (%u)\n\r",
                    kConnection, context->conId, context->cPeer, n);
    return false;
  }
  if (replaced >= 0) {
    ConsolePrintf("%s %d replaces connection %d of master %d\n\r", kConnection, context->conId, replaced, master + 1);
    EndConnection(replaced);
  }
  NoteHeard(context->conId);
  const DNP3MasterRecord& record = ptrDNP3MasterRecords[master];
  context->usMasterIndex = static_cast<uint16_t>(master);
  if (record.ucRestartRequired == 1) context->IIN1 |= kIIN1DeviceRestart;
  if (record.ucTimeRequired == 1 && ucTimeSource.load() == kTimeSourceMaster) context->IIN1 |= kIIN1NeedTime;
  return true;
}

void* DNP3connectionTCP(void* argument) {
  auto context = std::make_unique<DNP3connectionContext>();
  InitDNP3context(context.get());
  std::unique_ptr<ws_arg> arg(static_cast<ws_arg*>(argument));
  const int fd = arg->fd;
  const int id = arg->id;
  arg.reset();
  context->sockFd = fd;
  context->conId = id;
  // Every frame leaves when it is written: the last frame of a fragment
  // must not wait for the master to acknowledge the ones before it.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  char peer[kPeerTextMax + 1] = "";
  sockaddr_in address{};
  socklen_t size = sizeof address;
  // A peer that resets at once fails this; it can do so on every connection.
  static TenfoldReport vanishedPeers;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    HandleErrorTenfold(vanishedPeers, errno, "Get Master IP", "getpeername()", kConnection);
  else
    inet_ntop(AF_INET, &address.sin_addr, peer, sizeof peer);

  auto rx = std::make_unique<MessageBuffer>();
  InitDNP3Buffer(rx.get());

  if (!Dnp3MayServe(peer)) {
    if (const uint32_t n = Dnp3ReportCount(Dnp3Report::kPeerRefused)) {
      for (int m = 0; ptrDNP3MasterRecords != nullptr && m < kDNP3Masters; ++m)
        ConsolePrintf("%s Master %d, IP Address Mismatch\n\r%s expected %.24s, received %s\n\r", kConnection, m + 1,
                      kConnection, ptrDNP3MasterRecords[m].cMasterIp, peer);
      ConsolePrintf("%s Master IP Address not found. '%s' (%u)\n\r", kConnection, peer, n);
    }
  } else {
    // Bound to its master record by its first valid frame (Dnp3TakeMaster).
    std::snprintf(context->cPeer, sizeof context->cPeer, "%s", peer);
    context->usMasterIndex = kNoMasterIndex;
    ReceiveLoop(context.get(), rx.get());
    if (context->usMasterIndex < kDNP3Masters) Dnp3ConnectionEnded(context->usMasterIndex, id);
  }
  Unregister(id);

  // A reassembly in progress goes back to the pool with the connection.
  DeallocateDNP3Buffer(context->spRxApplicationData);
  context->spRxApplicationData = nullptr;
  if (close(fd) != 0) HandleError(errno, "TCPIP Close", "close()", kConnection);
  context->iInitialized = 0;
  ConsolePrintf("%s %d Terminate Thread, availableBuffers %d\n\r\n\r", kConnection, id, DNP3BuffersAvaliable());
  --openConnections;
  return nullptr;
}

namespace {

// A thread nobody joins; 0 or the pthread error.
int StartDetached(void* (*body)(void*), void* argument) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, body, argument);
  pthread_attr_destroy(&attributes);
  return error;
}

// Reports a failure once until the listener has succeeded again.
void ReportOnce(bool* reported, int error, const char* operation, const char* detail) {
  if (*reported) return;
  *reported = true;
  HandleError(error, operation, detail, kListener);
}

int OpenListeningSocket() {
  const uint16_t port = ptrDNP3SystemObjects != nullptr ? ptrDNP3SystemObjects->usOutstationTcpPort : 0;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    HandleError(errno, "Socket Open", "socket()", kListener);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    HandleError(errno, "Data Socket", "bind()", kListener);
    close(fd);
    return -1;
  }
  ConsolePrintf("%s Socket Bind Successful, port %d\r\n", kListener, port);
  if (listen(fd, 5) != 0) {
    HandleError(errno, "Socket", "listen()", kListener);
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void* DNP3mainTCP(void* /*unused*/) {
  listenerRunning = true;
  sdelay(limits.listenerStartDelayMs);
  const int listening = OpenListeningSocket();
  int bindResult = listening < 0 ? -1 : 0;
  int nextId = 0;
  bool acceptReported = false;
  bool threadReported = false;
  bool capReported = false;
  while (listening >= 0) {
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const int fd = accept4(listening, reinterpret_cast<sockaddr*>(&from), &fromSize, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      // Out of descriptors or a network hiccup: the listener stays.
      ReportOnce(&acceptReported, errno, "Socket", "accept()");
      sdelay(limits.acceptRetryMs);
      continue;
    }
    acceptReported = false;
    char peer[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, peer, sizeof peer);
    // A master is never locked out by connections that say nothing: the
    // oldest of them makes room for any peer a record may serve.
    bool full = openConnections.load() >= limits.maxConnections;
    if (full && Dnp3MayServe(peer)) {
      const int ended = EndOldestSilent();
      if (ended >= 0) {
        full = false;
        if (const uint32_t n = Dnp3ReportCount(Dnp3Report::kSilentEnded))
          ConsolePrintf("%s %d Silent connection ended: '%s' let in (%u)\n\r", kListener, ended, peer, n);
      }
    }
    if (full) {
      ReportOnce(&capReported, -1, "Connection limit", "connection refused");
      close(fd);
    } else {
      capReported = false;
      const int id = nextId++;
      auto* arg = new ws_arg{fd, id};
      ++openConnections;
      // Registered before its thread runs, so that a master coming next
      // finds every connection that may make room for it.
      Register(id, fd);
      const int error = StartDetached(DNP3connectionTCP, arg);
      if (error != 0) {
        Unregister(id);
        --openConnections;
        delete arg;
        close(fd);
        ReportOnce(&threadReported, error, "Creating new thread", "pthread_create()");
      } else {
        threadReported = false;
      }
    }
    // Counted once its thread runs (or it was refused), never before.
    ++acceptedConnections;
    if (ptrCommonVolatileMemory != nullptr && ptrCommonVolatileMemory->dnp3ShutdownRequest == kShutdownRequest) break;
  }
  ConsolePrintf("%s Thread Terminated, bindResult %d\r\n", kListener, bindResult);
  HandleError(-1, "Thread", " ", kListener);
  if (listening >= 0) close(listening);
  listenerRunning = false;
  return nullptr;
}

int StartDnp3Listener() { return StartDetached(DNP3mainTCP, nullptr); }
