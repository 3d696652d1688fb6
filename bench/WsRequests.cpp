// WebSocket requests per second over loopback against gn5web's WebSocket
// service: lock-step (one request, then its answer) and pipelined (50 in
// flight), on 1 and 8 connections (one client thread each); and the resident
// memory one idle connection costs a fresh process. Run in its own namespaces:
//   platform/in-namespaces build/default/bench/bench_WsRequests
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "EntityTable.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "StringObjects.h"
#include "WsFrame.h"
#include "WsServer.h"

namespace {

constexpr uint16_t kPort = 18181;

bool StoreReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    if (getenv("GN5_IN_NAMESPACES") == nullptr) return;
    CreateAllSharedMemory();
    CreateEntity(1, "Controller");
    CreateBatteryString(1, 24, 2);
    ready = true;
  });
  return ready;
}

bool ServerReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    if (!StoreReady()) return;
    pthread_t thread;
    WsOptions options;
    options.port = kPort;
    options.maxConnections = 200;
    ready = StartWebSocketServer(options, &thread);
    if (ready) pthread_detach(thread);
  });
  return ready;
}

int Connect(uint16_t port = kPort) {
  const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  a.sin6_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  const std::string upgrade = "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  send(fd, upgrade.data(), upgrade.size(), 0);
  std::string reply;
  char c;
  while (reply.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) reply += c;
  return fd;
}

// A masked binary frame with jar 2 of string 1's request.
std::vector<uint8_t> RequestFrame() {
  std::vector<uint8_t> payload = {0, 60, 1, 0, 1, 0, 2};
  payload.resize(64);
  std::vector<uint8_t> frame = {0x82, 0x80 | 64, 9, 8, 7, 6};
  for (size_t i = 0; i < payload.size(); ++i) frame.push_back(payload[i] ^ frame[2 + i % 4]);
  return frame;
}

constexpr size_t kAnswerFrame = 4 + kWsAnswerBytes;

bool ReadAnswers(int fd, size_t count) {
  static thread_local std::vector<uint8_t> buffer(kAnswerFrame * 50);
  size_t want = kAnswerFrame * count;
  while (want > 0) {
    const ssize_t n = recv(fd, buffer.data(), want < buffer.size() ? want : buffer.size(), 0);
    if (n <= 0) return false;
    want -= static_cast<size_t>(n);
  }
  return true;
}

void WsRequests(benchmark::State& state) {
  if (!ServerReady()) {
    state.SkipWithError("run in private namespaces (platform/in-namespaces)");
    return;
  }
  const auto inFlight = static_cast<size_t>(state.range(0));
  const int fd = Connect();
  std::vector<uint8_t> burst;
  const std::vector<uint8_t> one = RequestFrame();
  for (size_t i = 0; i < inFlight; ++i) burst.insert(burst.end(), one.begin(), one.end());
  for (auto _ : state) {
    if (send(fd, burst.data(), burst.size(), 0) != static_cast<ssize_t>(burst.size()) || !ReadAnswers(fd, inFlight)) {
      state.SkipWithError("no answer");
      break;
    }
  }
  close(fd);
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * inFlight), benchmark::Counter::kIsRate);
}

long ResidentKiB() {
  FILE* f = fopen("/proc/self/status", "r");
  char line[256];
  long kib = 0;
  while (f != nullptr && fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  if (f != nullptr) fclose(f);
  return kib;
}

// The resident growth of a fresh process (the server started in it, nothing
// cached yet) while 100 connections are opened and left idle after their
// handshake, per connection (its thread stack, its buffers, a new malloc
// arena of its thread): measured in a child of its own each repetition, so
// the figure repeats. -1 when the child failed.
double FreshProcessKiBPerConnection(uint16_t port) {
  int result[2];
  if (pipe(result) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    WsOptions options;
    options.port = port;
    options.maxConnections = 200;
    pthread_t thread;
    double perConnection = -1;
    if (StartWebSocketServer(options, &thread)) {
      usleep(100000);
      const long before = ResidentKiB();
      std::vector<int> fds;
      for (int i = 0; i < 100; ++i) fds.push_back(Connect(port));
      usleep(200000);
      perConnection = static_cast<double>(ResidentKiB() - before) / 100.0;
    }
    [[maybe_unused]] ssize_t n = write(result[1], &perConnection, sizeof perConnection);
    _exit(0);  // the connections and the server end with the process
  }
  close(result[1]);
  double perConnection = -1;
  if (child < 0 || read(result[0], &perConnection, sizeof perConnection) != sizeof perConnection) perConnection = -1;
  close(result[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return perConnection;
}

void IdleConnectionMemory(benchmark::State& state) {
  if (!StoreReady()) {
    state.SkipWithError("run in private namespaces (platform/in-namespaces)");
    return;
  }
  static uint16_t port = kPort + 1;
  double perConnection = 0;
  for (auto _ : state) {
    perConnection = FreshProcessKiBPerConnection(port++);
    if (perConnection < 0) {
      state.SkipWithError("the measuring process failed");
      break;
    }
  }
  state.counters["KiB/connection"] = perConnection;
}

}  // namespace

BENCHMARK(WsRequests)->Arg(1)->Arg(50)->Threads(1)->Threads(8)->UseRealTime()->MinTime(1.0);
BENCHMARK(IdleConnectionMemory)->Iterations(1)->Repetitions(3)->UseRealTime();
