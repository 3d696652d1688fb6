// An integrity poll (events of classes 1 to 3 and every static point) of a
// plant of six strings of 40 jars, answered by gn5dnp3's own connection
// thread over a loopback TCP connection: time, CPU (the whole process, and
// the connection thread alone), fragments, frames and octets per poll, and
// the octets the same points take in their most compact form. The master
// confirms every non-final fragment.
//
// The store's keys are fixed, so run it in its own namespaces:
//   platform/in-namespaces build/default/bench/bench_Dnp3IntegrityPoll
// Instructions per point: run the InProcess case under callgrind and divide
// DNP3ApplicationLayer's inclusive count by the points counter:
//   platform/in-namespaces valgrind --tool=callgrind --callgrind-out-file=/tmp/poll.cg
//     build/default/bench/bench_Dnp3IntegrityPoll --benchmark_filter=InProcess   (one line)
//   callgrind_annotate --inclusive=yes /tmp/poll.cg | grep DNP3ApplicationLayer
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "ApplicationLayer.h"
#include "Dnp3EventQueue.h"
#include "Dnp3MapFile.h"
#include "Dnp3SettingsFile.h"
#include "EntityTable.h"
#include "IndexLayout.h"
#include "LinkLayer.h"
#include "MessageBuffer.h"
#include "Outstation.h"
#include "SharedSegments.h"
#include "StringObjects.h"

namespace {

using Octets = std::vector<uint8_t>;

std::string Section(const char* tag, int count) {
  std::string s = std::string(tag) + "\r\n";
  for (int n = 0; n < count; ++n) s += std::to_string(n) + ",object," + std::to_string(n < 22 ? 1 : 2) + "\r\n";
  return s + "$\r\n";
}

// Every object of every list is a point.
std::string Map() {
  return "#01\r\n0\r\n33\r\n22\r\n" + Section("#01s", 33) + Section("#01j", 22) + "#20\r\n3\r\n3\r\n2\r\n" +
         Section("#20c", 3) + Section("#20s", 3) + Section("#20j", 2) + "#30\r\n4\r\n54\r\n39\r\n" +
         Section("#30c", 4) + Section("#30s", 54) + Section("#30j", 39);
}

int savedConsole = -1;

void RestoreConsole() {
  fflush(stdout);
  if (savedConsole >= 0) dup2(savedConsole, STDOUT_FILENO);
  if (savedConsole >= 0) close(savedConsole);
  savedConsole = -1;
}

bool Prepare(benchmark::State& state) {
  if (getenv("GN5_IN_NAMESPACES") == nullptr) {
    state.SkipWithError("run through platform/in-namespaces: it would replace this machine's store");
    return false;
  }
  // The outstation traces to the console; keep the figures readable.
  fflush(stdout);
  savedConsole = dup(STDOUT_FILENO);
  if (FILE* null = fopen("/dev/null", "w")) {
    dup2(fileno(null), STDOUT_FILENO);
    fclose(null);
  }
  CreateAllSharedMemory();
  for (uint16_t s = 1; s <= 6; ++s) CreateBatteryString(s, 40, 2);
  const uint16_t controller[3] = {1, 0, 0};
  InitEntityObject(EntityAdd(ptrEntPhysicalTableIndex, controller, RowStatus::active), 1, "VTL-GN5", 3);
  InitSystemObjects();
  for (int m = 0; m < kDNP3Masters; ++m) InitMasterRecord(m);
  ptrCommonVolatileMemory->usVoltarisInitComplete = kVoltarisInitComplete;
  ptrCommonVolatileMemory->dnp3TaskInitComplete = kTaskInitComplete;
  InitDNP3Buffers(1);
  InitDNP3EventQueues();
  InitAllClassTables();
  const std::string map = Map();
  ProcessTheMapFile(map.c_str(), map.size());
  ComputeAllStartingIndexes();
  return true;
}

uint16_t Crc(const uint8_t* data, size_t n) { return DnpCrc(data, n); }

Octets Frame(const Octets& data) {
  Octets f = {0x05, 0x64, static_cast<uint8_t>(5 + data.size()), 0xC4, 1, 0, 0, 0};
  uint16_t crc = Crc(f.data(), 8);
  f.push_back(static_cast<uint8_t>(crc));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  for (size_t at = 0; at < data.size(); at += 16) {
    const size_t n = std::min<size_t>(16, data.size() - at);
    f.insert(f.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    crc = Crc(data.data() + at, n);
    f.push_back(static_cast<uint8_t>(crc));
    f.push_back(static_cast<uint8_t>(crc >> 8));
  }
  return f;
}

struct PollFigures {
  int fragments = 0, frames = 0;
  size_t octets = 0;
  int points = 0;
};

// The master's side: reads frames until the final fragment, confirming the
// others.
class Master {
 public:
  explicit Master(int fd) : fd_(fd) {}
  void Send(const Octets& app) {
    Octets data = {static_cast<uint8_t>(0xC0 | (tseq_++ & 0x3F))};
    data.insert(data.end(), app.begin(), app.end());
    const Octets f = Frame(data);
    [[maybe_unused]] ssize_t n = write(fd_, f.data(), f.size());
  }
  PollFigures Poll(uint8_t seq) {
    static const uint8_t kPoll[] = {0x01, 0x3C, 0x02, 0x06, 0x3C, 0x03, 0x06, 0x3C, 0x04, 0x06, 0x3C, 0x01, 0x06};
    Octets app = {static_cast<uint8_t>(0xC0 | seq)};
    app.insert(app.end(), std::begin(kPoll), std::end(kPoll));
    Send(app);
    PollFigures figures;
    Octets fragment;
    for (;;) {
      Octets f = NextFrame();
      if (f.empty()) break;
      ++figures.frames;
      figures.octets += f.size();
      const Octets data = UserData(f);
      if (data.empty()) continue;
      if (data[0] & 0x40) fragment.clear();
      fragment.insert(fragment.end(), data.begin() + 1, data.end());
      if (!(data[0] & 0x80)) continue;
      ++figures.fragments;
      figures.points += Points(fragment);
      if (fragment[0] & 0x40) break;  // FIN
      Send({static_cast<uint8_t>(0xC0 | (fragment[0] & 0x0F)), 0x00});
    }
    return figures;
  }

 private:
  Octets NextFrame() {
    for (;;) {
      if (stream_.size() >= 10) {
        const int length = stream_[2];
        const size_t size = static_cast<size_t>(LinkFrameSize(length));
        if (stream_.size() >= size) {
          Octets f(stream_.begin(), stream_.begin() + static_cast<long>(size));
          stream_.erase(stream_.begin(), stream_.begin() + static_cast<long>(size));
          return f;
        }
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return {};
      uint8_t block[4096];
      const ssize_t n = read(fd_, block, sizeof block);
      if (n <= 0) return {};
      stream_.insert(stream_.end(), block, block + n);
    }
  }
  static Octets UserData(const Octets& f) {
    Octets data;
    for (size_t at = 10; at < f.size();) {
      const size_t n = std::min<size_t>(16, f.size() - at - 2);
      data.insert(data.end(), f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + n));
      at += n + 2;
    }
    return data;
  }
  // Objects under the fragment's headers (0x00, 0x01 and 0x28).
  static int Points(const Octets& o) {
    int points = 0;
    size_t at = 4;
    while (at + 3 <= o.size()) {
      const int group = o[at], variation = o[at + 1], qualifier = o[at + 2];
      at += 3;
      int count = 0;
      int prefix = 0;
      if (qualifier == 0x28) {
        count = o[at] | o[at + 1] << 8;
        at += 2;
        prefix = 2;
      } else if (qualifier == 0x00) {
        count = o[at + 1] - o[at] + 1;
        at += 2;
      } else if (qualifier == 0x01) {
        count = (o[at + 2] | o[at + 3] << 8) - (o[at] | o[at + 1] << 8) + 1;
        at += 4;
      } else {
        return points;
      }
      const int size = group == 1 ? 1 : group == 2 ? (variation == 2 ? 7 : 1) : group == 20 ? 5 : group == 30 ? 3 : 0;
      at += static_cast<size_t>(count * (size + prefix));
      points += count;
    }
    return points;
  }
  int fd_;
  int tseq_ = 0;
  Octets stream_;
};

double CpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The octets on the wire of a response of `appOctets` application octets in
// `fragments` fragments: 216 octets a transport segment, a link frame each.
double WireOctets(double appOctets, int fragments) {
  double total = 0;
  const double perFragment = appOctets / fragments;
  for (int f = 0; f < fragments; ++f) {
    double left = perFragment;
    while (left > 0) {
      const double segment = left > 216 ? 216 : left;
      const double user = segment + 1;
      total += 10 + user + 2 * std::ceil(user / 16);
      left -= segment;
    }
  }
  return total;
}

// The most compact encoding of the poll's points: binary and analog inputs
// with flags (1 and 3 octets) in full fragments of 2048 octets, each with
// its application header, and one start-stop header (2-octet indexes) per
// fragment and group met in it.
double MinimalOctets(int binary, int analog) {
  const double objects = binary * 1.0 + analog * 3.0;
  auto app = [objects](int fragments) { return objects + fragments * 4.0 + (fragments + 1) * 7.0; };
  int fragments = 1;
  while (app(fragments) > fragments * 2048.0) ++fragments;
  return WireOctets(app(fragments), fragments);
}

void IntegrityPollOverLoopback(benchmark::State& state) {
  if (!Prepare(state)) return;
  const int listening = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
  listen(listening, 1);
  const int master = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(master, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // a master sends its confirmations at once
  connect(master, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int served = accept(listening, nullptr, nullptr);
  close(listening);
  // gn5dnp3's own connection thread serves the connection.
  std::thread outstation(DNP3connectionTCP, new ws_arg{served, 0});
  clockid_t threadClock{};
  pthread_getcpuclockid(outstation.native_handle(), &threadClock);
  Master m(master);
  uint8_t seq = 0;
  PollFigures figures;
  double cpu = 0;
  double threadCpu = 0;
  for (auto _ : state) {
    const double before = CpuSeconds();
    const double threadBefore = CpuSeconds(threadClock);
    figures = m.Poll(seq);
    cpu += CpuSeconds() - before;
    threadCpu += CpuSeconds(threadClock) - threadBefore;
    seq = static_cast<uint8_t>((seq + figures.fragments) & 0x0F);
  }
  const int binary = static_cast<int>(ptrIndexSpecGroup1->uiHighestDnpIndex + 1);
  const int analog = static_cast<int>(ptrIndexSpecGroup30->uiHighestDnpIndex + 1);
  state.counters["fragments"] = figures.fragments;
  state.counters["frames"] = figures.frames;
  state.counters["octets"] = static_cast<double>(figures.octets);
  state.counters["points"] = figures.points;
  state.counters["cpu_ms_per_poll"] = 1000.0 * cpu / static_cast<double>(state.iterations());
  state.counters["thread_cpu_ms_per_poll"] = 1000.0 * threadCpu / static_cast<double>(state.iterations());
  state.counters["minimal_octets"] = MinimalOctets(binary, analog);
  state.counters["octets_over_minimal_pct"] = 100.0 * (static_cast<double>(figures.octets) / MinimalOctets(binary, analog) - 1);
  shutdown(master, SHUT_RDWR);
  close(master);
  outstation.join();
  DetachAllSharedMemory(1);
  RestoreConsole();
}
BENCHMARK(IntegrityPollOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

// The application layer alone over a socket pair, the confirmations of every
// fragment waiting in the socket: the figure callgrind divides by points.
void IntegrityPollInProcess(benchmark::State& state) {
  if (!Prepare(state)) return;
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  int buffer = 4 << 20;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  DNP3connectionContext* context = new DNP3connectionContext;
  InitDNP3context(context);
  context->sockFd = sv[0];
  Master m(sv[1]);
  MessageBuffer rx;
  int points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int n = 1; n < 64; ++n) m.Send({static_cast<uint8_t>(0xC0 | (n & 0x0F)), 0x00});
    state.ResumeTiming();
    const Octets poll = Frame({0xC0, 0xC0, 0x01, 0x3C, 0x02, 0x06, 0x3C, 0x03, 0x06, 0x3C, 0x04, 0x06, 0x3C, 0x01, 0x06});
    InitDNP3Buffer(&rx);
    DNP3ReceiveOctets(context, poll.data(), poll.size(), &rx);
    state.PauseTiming();
    // What is left: the confirmations not needed, and the frames sent.
    uint8_t drain[65536];
    while (recv(sv[1], drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
    while (recv(sv[0], drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
    context->usStreamLength = 0;
    points = static_cast<int>(ptrIndexSpecGroup1->uiHighestDnpIndex + 1 + ptrIndexSpecGroup30->uiHighestDnpIndex + 1);
    state.ResumeTiming();
  }
  state.counters["points"] = points;
  close(sv[0]);
  close(sv[1]);
  delete context;
  DetachAllSharedMemory(1);
  RestoreConsole();
}
BENCHMARK(IntegrityPollInProcess)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
