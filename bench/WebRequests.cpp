// Requests per second over loopback: gn5web's UDP loop answering a page's
// alarm-setting read, side by side with a bare UDP echo server on the same
// socket (non-blocking IPv6, woken by poll). One client sends a request and
// waits for its answer, as a page does. The store's keys are fixed, so run
// it in its own namespaces:
//   platform/in-namespaces build/default/bench/bench_WebRequests
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "EntityTable.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "StringObjects.h"
#include "WebRequest.h"
#include "WebServer.h"

namespace {

constexpr uint16_t kPort = kWebPort;

int Client() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return fd;
}

// The read of string 1's voltage alarm settings.
std::vector<uint8_t> Request() {
  WebRequest r{};
  r.object = 7;
  r.updateTarget = 1;
  std::vector<uint8_t> record(kWebRequestBytes);
  EncodeWebRequest(r, record.data());
  return record;
}

void PingPong(benchmark::State& state, int client) {
  const std::vector<uint8_t> request = Request();
  uint8_t answer[kWebBufferBytes];
  for (auto _ : state) {
    if (send(client, request.data(), request.size(), 0) < 0 || recv(client, answer, sizeof answer, 0) <= 0) {
      state.SkipWithError("no answer");
      break;
    }
  }
  state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

bool StoreReady() {
  static bool ready = false;
  if (ready) return true;
  if (getenv("GN5_IN_NAMESPACES") == nullptr) return false;
  CreateAllSharedMemory();
  CreateEntity(1, "Controller");
  CreateBatteryString(1, 24, 2);
  ready = true;
  return true;
}

// Runs `serve` (one pass a call) on a thread over the request socket while
// the client measures.
template <typename Serve>
void Against(benchmark::State& state, Serve serve) {
  const int fd = OpenWebSocket(kPort);
  if (fd < 0) {
    state.SkipWithError("no socket");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread server([&] {
    while (!stop.load()) serve(fd);
  });
  const int client = Client();
  PingPong(state, client);
  stop = true;
  server.join();
  close(client);
  close(fd);
}

void UdpEcho(benchmark::State& state) {
  Against(state, [](int fd) {
    uint8_t buffer[kWebBufferBytes];
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 10) <= 0) return;
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
    if (n >= 0) sendto(fd, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length);
  });
}

void Gn5webLoop(benchmark::State& state) {
  if (!StoreReady()) {
    state.SkipWithError("run in private namespaces (platform/in-namespaces)");
    return;
  }
  Against(state, WebLoopPass);
}

}  // namespace

BENCHMARK(UdpEcho)->UseRealTime()->MinTime(2.0);
BENCHMARK(Gn5webLoop)->UseRealTime()->MinTime(2.0);
