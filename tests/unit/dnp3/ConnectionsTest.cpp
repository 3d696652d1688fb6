// The listener and the master connections over real TCP sockets on the
// test's own loopback: master matching, re-framing across reads, keep-alive,
// replacement, the connection cap, failed accepts, and what a connection
// leaves behind.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/msg.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "CommonMemory.h"
#include "Dnp3AppSupport.h"
#include "LogQueueLines.h"
#include "Logging.h"

namespace {

constexpr uint16_t kPort = 20000;

int CountEntries(const char* directory) {
  int n = 0;
  if (DIR* d = opendir(directory)) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Waits up to `ms` for a condition that other threads bring about.
template <typename F>
bool WaitFor(F condition, int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 5) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// A client socket from a loopback address of its own, connected to the
// outstation; -1 when the connection failed.
int Connect(const char* from = nullptr) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (from != nullptr) {
    // Bound first, the port is chosen without regard to a previous
    // connection of the same address that the outstation is still closing.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPort);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Frames read from a socket until `count` arrived or `ms` passed; sets
// *closed when the outstation closed the connection.
std::vector<Frame> ReadFrames(int fd, size_t count, int ms, bool* closed = nullptr) {
  Octets stream;
  std::vector<Frame> frames;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (frames.size() < count) {
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    uint8_t block[2048];
    const ssize_t n = read(fd, block, sizeof block);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    stream.insert(stream.end(), block, block + n);
    frames = SplitFrames(stream);
  }
  return frames;
}

bool ClosedByPeer(int fd, int ms) {
  bool closed = false;
  ReadFrames(fd, 1000, ms, &closed);
  return closed;
}

void Send(int fd, const Octets& octets) { ASSERT_EQ(write(fd, octets.data(), octets.size()), static_cast<ssize_t>(octets.size())); }

const Octets kLinkStatusRequest = MasterFrame(0xC9, 1, 0);

class ConnectionsTest : public Dnp3AppTest {
 protected:
  void SetUp() override {
    Dnp3AppTest::SetUp();
    if (IsSkipped()) return;
    InitLogQueues("test");
    // Lines earlier tests of this process left would fill the queues.
    for (int key : {kEventQueueKey, kErrorQueueKey, kDebugQueueKey}) TakeQueueLines(key);
    // Process-wide: another test may have initialised the application.
    savedTimeSource_ = ucTimeSource.exchange(0);
    Dnp3ConnectionLimits limits;
    limits.listenerStartDelayMs = 0;
    limits.acceptRetryMs = 10;
    limits.keepAliveMs = 60000;
    SetDnp3ConnectionLimits(limits);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      StopListener();
      SetDnp3ConnectionLimits(Dnp3ConnectionLimits{});
      ucTimeSource = savedTimeSource_;
    }
    Dnp3AppTest::TearDown();
  }
  void StartListener() {
    const int accepted = Dnp3ConnectionsAccepted();
    ASSERT_EQ(StartDnp3Listener(), 0);
    ASSERT_TRUE(WaitFor([] {
      const int fd = Connect("127.0.0.250");
      if (fd >= 0) close(fd);
      return fd >= 0;
    }));
    // The probe was taken in and has ended; the record it took is free again.
    ASSERT_TRUE(WaitFor([accepted] { return Dnp3ConnectionsAccepted() > accepted && Dnp3OpenConnections() == 0; }));
    Dnp3ForgetBindings();
  }
  void StopListener() {
    if (!Dnp3ListenerRunning()) return;
    ptrCommonVolatileMemory->dnp3ShutdownRequest = kShutdownRequest;
    const int fd = Connect("127.0.0.251");
    if (fd >= 0) close(fd);
    EXPECT_TRUE(WaitFor([] { return !Dnp3ListenerRunning() && Dnp3OpenConnections() == 0; }));
  }
  static int ErrorLines(const char* text) { return TakeQueueLinesHolding(kErrorQueueKey, text); }

  // The events of a class 1 poll on the connection (each frame's fragment
  // in one frame), answering its sequence number; -1 on no response.
  static int PollEvents(int fd, uint8_t sequence, std::vector<uint32_t>* indexes = nullptr) {
    Send(fd, MasterFrame(0xC4, 1, 0, {static_cast<uint8_t>(0xC0 | sequence), static_cast<uint8_t>(0xC0 | sequence), 0x01,
                                      0x3C, 0x02, 0x06}));
    auto frames = ReadFrames(fd, 1, 2000);
    if (frames.size() != 1 || frames[0].data.size() < 5) return -1;
    Fragment f;
    f.octets.assign(frames[0].data.begin() + 1, frames[0].data.end());
    DecodeObjects(&f);
    int events = 0;
    for (const DnpObject& o : f.objects) {
      if (o.group != 2) continue;
      ++events;
      if (indexes != nullptr) indexes->push_back(o.index);
    }
    return events;
  }
  static void ConfirmOn(int fd, uint8_t sequence) {
    Send(fd, MasterFrame(0xC4, 1, 0, {static_cast<uint8_t>(0xC0 | (sequence + 1)), static_cast<uint8_t>(0xC0 | sequence), 0x00}));
  }
  static int Queued() {
    int n = 0;
    for (const DNP3EventQueue* q : {ptrDNP3EventQueue1, ptrDNP3EventQueue2, ptrDNP3EventQueue3})
      for (const EventQueueEntry& e : q->eqeEntry) n += e.esEventStatus != EventStatus::esEmpty;
    return n;
  }
  static void QueueStringEvents(int count) {
    ObjectSpec spec{};
    InitObjectSpec(&spec);
    spec.usString = 1;
    for (int n = 0; n < count; ++n)
      AddEvent(ptrDNP3EventQueue1, &spec, 10, n % 2 ? AlarmState::heCommonNominal : AlarmState::heCommonHI, 1);
  }
  // Connections from 127.0.0.11 on that say nothing, each open before the
  // next.
  static std::vector<int> SilentConnections(int count) {
    std::vector<int> fds;
    char from[32];
    for (int n = 0; n < count; ++n) {
      const int open = Dnp3OpenConnections();
      std::snprintf(from, sizeof from, "127.0.0.%d", 11 + n);
      fds.push_back(Connect(from));
      EXPECT_TRUE(WaitFor([open] { return Dnp3OpenConnections() == open + 1; })) << n;
    }
    return fds;
  }
  uint8_t savedTimeSource_ = 0;
};

TEST_F(ConnectionsTest, APeerIsServedAsTheFirstMasterRecordThatMatchesIt) {
  std::strcpy(ptrDNP3MasterRecords[0].cMasterIp, "10.0.0.5");
  ptrDNP3MasterRecords[0].usMasterAddress = 5;
  ptrDNP3MasterRecords[1].usMasterAddress = 2;  // master 2 still accepts any peer
  StartListener();
  const int fd = Connect("127.0.0.7");
  ASSERT_GE(fd, 0);
  Send(fd, MasterFrame(0xC9, 1, 2));
  auto frames = ReadFrames(fd, 1, 2000);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].function(), kLinkStatus);
  EXPECT_EQ(frames[0].destination, 2);
  close(fd);
}

TEST_F(ConnectionsTest, APeerMatchingNoMasterIsClosedWithoutTraffic) {
  for (int m = 0; m < kDNP3Masters; ++m) std::strcpy(ptrDNP3MasterRecords[m].cMasterIp, "10.0.0.9");
  StartListener();
  const int fd = Connect("127.0.0.7");
  ASSERT_GE(fd, 0);
  Send(fd, kLinkStatusRequest);
  bool closed = false;
  EXPECT_TRUE(ReadFrames(fd, 1, 2000, &closed).empty());
  EXPECT_TRUE(closed);
  close(fd);
}

TEST_F(ConnectionsTest, TwoFramesInOneWriteAndAFrameSplitOverTwoWritesAreAllAnswered) {
  StartListener();
  const int fd = Connect();
  Octets two = kLinkStatusRequest;
  const Octets reset = MasterFrame(0xC0, 1, 0);
  two.insert(two.end(), reset.begin(), reset.end());
  Send(fd, two);
  auto frames = ReadFrames(fd, 2, 2000);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].function(), kLinkStatus);
  EXPECT_EQ(frames[1].function(), kAck);

  const Octets request = MasterFrame(0xC4, 1, 0, {0xC0, 0xC0, 0x01, 0x3C, 0x02, 0x06});
  Send(fd, Octets(request.begin(), request.begin() + 7));
  EXPECT_TRUE(ReadFrames(fd, 1, 50).empty());
  Send(fd, Octets(request.begin() + 7, request.end()));
  frames = ReadFrames(fd, 1, 2000);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].function(), kUnconfirmedUserData);
  ASSERT_GE(frames[0].data.size(), 5u);
  EXPECT_EQ(frames[0].data[2], 0x81);
  EXPECT_EQ(frames[0].data[3] & (kIIN1DeviceRestart | kIIN1NeedTime), kIIN1DeviceRestart);  // no time source
  close(fd);
}

TEST_F(ConnectionsTest, ThousandConnectCloseCyclesLeaveNoThreadOrDescriptorBehind) {
  StartListener();
  const int threads = CountEntries("/proc/self/task");
  const int descriptors = CountEntries("/proc/self/fd");
  char from[32];
  for (int i = 0; i < 1000; ++i) {
    // Every tenth ends orderly after a request, from an address of its own
    // (a new connection from one address would replace the one before);
    // the others are reset by the peer at once.
    const bool orderly = i % 10 == 0;
    std::snprintf(from, sizeof from, "127.0.%d.%d", orderly ? 2 : 1, i % 250 + 1);
    // The listen queue holds five: each connection is let in before the next.
    const int accepted = Dnp3ConnectionsAccepted();
    const int fd = Connect(from);
    ASSERT_GE(fd, 0) << i;
    ASSERT_TRUE(WaitFor([accepted] { return Dnp3ConnectionsAccepted() > accepted; })) << i;
    if (orderly) {
      Send(fd, kLinkStatusRequest);
    } else {
      linger reset{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    close(fd);
  }
  ASSERT_TRUE(WaitFor([] { return Dnp3OpenConnections() == 0; }));
  // The count at the start may still hold the probe's thread on its way out.
  EXPECT_TRUE(WaitFor([&] { return CountEntries("/proc/self/task") <= threads; }));
  EXPECT_LE(CountEntries("/proc/self/fd"), descriptors);
  EXPECT_EQ(DNP3BuffersAvaliable(), kDnp3Buffers);
}

TEST_F(ConnectionsTest, ANewConnectionFromAMastersAddressReplacesItsOldOne) {
  StartListener();
  const int first = Connect("127.0.0.5");
  Send(first, kLinkStatusRequest);
  ASSERT_EQ(ReadFrames(first, 1, 2000).size(), 1u);
  const int other = Connect("127.0.0.6");  // another master host: kept
  Send(other, kLinkStatusRequest);
  ASSERT_EQ(ReadFrames(other, 1, 2000).size(), 1u);
  const int second = Connect("127.0.0.5");
  Send(second, kLinkStatusRequest);
  EXPECT_EQ(ReadFrames(second, 1, 2000).size(), 1u);
  EXPECT_TRUE(ClosedByPeer(first, 2000));
  Send(other, kLinkStatusRequest);
  EXPECT_EQ(ReadFrames(other, 1, 2000).size(), 1u);
  for (int fd : {first, second, other}) close(fd);
}

TEST_F(ConnectionsTest, AnIdleConnectionIsProbedThenClosed) {
  Dnp3ConnectionLimits limits = Dnp3Limits();
  limits.keepAliveMs = 100;
  SetDnp3ConnectionLimits(limits);
  StartListener();
  const int answering = Connect("127.0.0.3");
  const int silent = Connect("127.0.0.4");
  for (int round = 0; round < 3; ++round) {
    auto frames = ReadFrames(answering, 1, 2000);
    ASSERT_EQ(frames.size(), 1u) << round;
    EXPECT_TRUE(frames[0].prm());
    EXPECT_EQ(frames[0].function(), kRequestLinkStatus);
    Send(answering, MasterFrame(0x0B, 1, 0));  // LINK STATUS
  }
  auto probe = ReadFrames(silent, 1, 2000);
  ASSERT_EQ(probe.size(), 1u);
  EXPECT_EQ(probe[0].function(), kRequestLinkStatus);
  EXPECT_TRUE(ClosedByPeer(silent, 2000));
  close(answering);
  close(silent);
}

TEST_F(ConnectionsTest, ConnectionsBeyondTheCapAreRefused) {
  Dnp3ConnectionLimits limits = Dnp3Limits();
  limits.maxConnections = 2;
  SetDnp3ConnectionLimits(limits);
  StartListener();
  const int a = Connect("127.0.0.11");
  const int b = Connect("127.0.0.12");
  // Both heard from: neither makes room for a newcomer.
  for (int fd : {a, b}) {
    Send(fd, kLinkStatusRequest);
    ASSERT_EQ(ReadFrames(fd, 1, 2000).size(), 1u);
  }
  const int c = Connect("127.0.0.13");
  EXPECT_TRUE(ClosedByPeer(c, 2000));
  Send(a, kLinkStatusRequest);
  EXPECT_EQ(ReadFrames(a, 1, 2000).size(), 1u);
  EXPECT_EQ(ErrorLines("Connection limit"), 1);
  close(b);
  ASSERT_TRUE(WaitFor([] { return Dnp3OpenConnections() == 1; }));
  const int d = Connect("127.0.0.14");
  Send(d, kLinkStatusRequest);
  EXPECT_EQ(ReadFrames(d, 1, 2000).size(), 1u);
  for (int fd : {a, c, d}) close(fd);
}

TEST_F(ConnectionsTest, TheListenerOutlivesAcceptFailures) {
  StartListener();
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  // No descriptor left for the accepted socket.
  rlimit none = saved;
  const int lowestFree = dup(0);  // descriptors are numbered from the lowest free one
  close(lowestFree);
  none.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPort);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  int reports = 0;
  EXPECT_TRUE(WaitFor([&] { return (reports += ErrorLines("accept()")) > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // several retries, one report
  reports += ErrorLines("accept()");
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  // One report for a run of failed retries, never one per retry; a descriptor
  // freed meanwhile by another thread of this process can end a run and let a
  // second one begin.
  EXPECT_GE(reports, 1);
  EXPECT_LE(reports, 2);
  Send(client, kLinkStatusRequest);
  EXPECT_EQ(ReadFrames(client, 1, 3000).size(), 1u);
  EXPECT_TRUE(Dnp3ListenerRunning());
  close(client);
}

TEST_F(ConnectionsTest, APeerClosingDuringADelayedMultiFrameResponseLeavesTheOutstationRunning) {
  signal(SIGPIPE, SIG_DFL);  // as the test runs it, a SIGPIPE would end the process
  ptrDNP3MasterRecords[0].usInterMessageDelay = 30;
  static int calls;
  calls = 0;
  SetApplicationLayer([](DNP3connectionContext*, MessageBuffer*) -> MessageBuffer* {
    ++calls;
    MessageBuffer* response = AllocateDNP3Buffer(BufferOwner::bo_applicationTx);
    std::memset(response->ucData, 0x11, 2000);
    response->usLength = 2000;  // ten segments, 30 ms apart
    return response;
  });
  StartListener();
  const int fd = Connect();
  Send(fd, MasterFrame(0xC4, 1, 0, {0xC0, 0xC0, 0x01, 0x3C, 0x02, 0x06}));
  ASSERT_EQ(ReadFrames(fd, 1, 2000).size(), 1u);
  linger abort{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(fd);  // reset: the next writes fail
  ASSERT_TRUE(WaitFor([] { return Dnp3OpenConnections() == 0; }));
  EXPECT_EQ(calls, 1);
  const int again = Connect();
  Send(again, kLinkStatusRequest);
  EXPECT_EQ(ReadFrames(again, 1, 2000).size(), 1u);
  close(again);
  ASSERT_TRUE(WaitFor([] { return Dnp3OpenConnections() == 0; }));
  EXPECT_EQ(DNP3BuffersAvaliable(), kDnp3Buffers);
}

// ---------------------------------------------------------- events and masters

TEST_F(ConnectionsTest, AnEventSentOnAConnectionThatEndedBeforeItsConfirmationComesOnTheNext) {
  Plant(1, 2);
  QueueStringEvents(2);
  StartListener();
  // Closed by the master, then replaced by the master's next connection.
  const int first = Connect("127.0.0.5");
  ASSERT_EQ(PollEvents(first, 1), 2);
  close(first);
  ASSERT_TRUE(WaitFor([] { return Dnp3OpenConnections() == 0; }));
  const int second = Connect("127.0.0.5");
  ASSERT_EQ(PollEvents(second, 2), 2);
  const int third = Connect("127.0.0.5");  // the same master again: its first frame replaces the second
  ASSERT_EQ(PollEvents(third, 3), 2);
  EXPECT_TRUE(ClosedByPeer(second, 2000));
  EXPECT_EQ(Queued(), 2);  // each slot once
  ConfirmOn(third, 3);
  EXPECT_TRUE(WaitFor([] { return Queued() == 0; }));
  for (int fd : {second, third}) close(fd);
}

TEST_F(ConnectionsTest, TwoMastersOnTwoAddressesBothGetEveryEventAndTheQueueEmptiesAfterBoth) {
  Plant(1, 2);
  StartListener();
  const int a = Connect("127.0.0.5");
  const int b = Connect("127.0.0.6");
  ASSERT_EQ(PollEvents(a, 1), 0);
  ASSERT_EQ(PollEvents(b, 1), 0);  // both bound, each to a record of its own
  QueueStringEvents(3);
  std::vector<uint32_t> seenA, seenB;
  ASSERT_EQ(PollEvents(a, 2, &seenA), 3);
  ConfirmOn(a, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Queued(), 3);  // B has not had them yet
  ASSERT_EQ(PollEvents(b, 2, &seenB), 3);
  EXPECT_EQ(seenA, seenB);
  ConfirmOn(b, 2);
  EXPECT_TRUE(WaitFor([] { return Queued() == 0; }));
  for (int fd : {a, b}) close(fd);
}

TEST_F(ConnectionsTest, AConnectionWithoutAValidFrameIsClosedAtItsLimit) {
  Dnp3ConnectionLimits limits = Dnp3Limits();
  limits.firstFrameMs = 300;
  SetDnp3ConnectionLimits(limits);
  StartListener();
  const int silent = Connect("127.0.0.21");
  const int noisy = Connect("127.0.0.22");
  const int master = Connect("127.0.0.23");
  Send(noisy, Octets(200, 0x05));  // never a valid frame
  Send(master, kLinkStatusRequest);
  ASSERT_EQ(ReadFrames(master, 1, 2000).size(), 1u);
  EXPECT_TRUE(ClosedByPeer(silent, 3000));
  EXPECT_TRUE(ClosedByPeer(noisy, 3000));
  Send(master, kLinkStatusRequest);
  EXPECT_EQ(ReadFrames(master, 1, 2000).size(), 1u);  // heard from: it stays
  for (int fd : {silent, noisy, master}) close(fd);
}

TEST_F(ConnectionsTest, AConfiguredMasterEndsTheOldestSilentConnectionWhenTheTableIsFull) {
  Dnp3ConnectionLimits limits = Dnp3Limits();
  limits.maxConnections = 2;
  SetDnp3ConnectionLimits(limits);
  // No default record: a peer at another address cannot be a master, and
  // the silent connections come from masters' addresses.
  const char* addresses[kDNP3Masters] = {"127.0.0.9", "127.0.0.11", "127.0.0.12", "10.0.0.3"};
  for (int m = 0; m < kDNP3Masters; ++m) std::strcpy(ptrDNP3MasterRecords[m].cMasterIp, addresses[m]);
  StartListener();
  const int oldest = Connect("127.0.0.11");
  ASSERT_TRUE(WaitFor([] { return Dnp3OpenConnections() == 1; }));
  const int younger = Connect("127.0.0.12");
  ASSERT_TRUE(WaitFor([] { return Dnp3OpenConnections() == 2; }));
  const int stranger = Connect("127.0.0.13");  // not a master: refused
  EXPECT_TRUE(ClosedByPeer(stranger, 2000));
  const int configured = Connect("127.0.0.9");
  Send(configured, kLinkStatusRequest);
  EXPECT_EQ(ReadFrames(configured, 1, 2000).size(), 1u);
  EXPECT_TRUE(ClosedByPeer(oldest, 2000));
  Send(younger, kLinkStatusRequest);
  EXPECT_EQ(ReadFrames(younger, 1, 2000).size(), 1u);
  for (int fd : {oldest, younger, stranger, configured}) close(fd);
}

TEST_F(ConnectionsTest, AFifthAddressFindsNoDefaultRecordWhileFourMastersAreConnected) {
  StartListener();
  std::vector<int> fds;
  char from[32];
  for (int m = 0; m < kDNP3Masters; ++m) {
    std::snprintf(from, sizeof from, "127.0.0.%d", 31 + m);
    fds.push_back(Connect(from));
    Send(fds.back(), kLinkStatusRequest);
    ASSERT_EQ(ReadFrames(fds.back(), 1, 2000).size(), 1u) << m;
  }
  const int fifth = Connect("127.0.0.35");
  Send(fifth, kLinkStatusRequest);
  bool closed = false;
  EXPECT_TRUE(ReadFrames(fifth, 1, 2000, &closed).empty());
  EXPECT_TRUE(closed);
  close(fds[0]);  // a master leaves: its record goes to the new address
  ASSERT_TRUE(WaitFor([] { return Dnp3OpenConnections() == kDNP3Masters - 1; }));
  const int again = Connect("127.0.0.35");
  Send(again, kLinkStatusRequest);
  EXPECT_EQ(ReadFrames(again, 1, 2000).size(), 1u);
  for (int fd : fds) close(fd);
  close(fifth);
  close(again);
}

// ------------------------------------------------ silent connections, reconnects

// Connections that never send a valid frame hold no master record: a master
// that comes back while four of them are open is served at once, with its
// own record and the events it missed, and a new master takes a free one.
TEST_F(ConnectionsTest, SilentConnectionsFromFourAddressesLockNoMasterOut) {
  Plant(1, 2);
  StartListener();
  const int before = Connect("127.0.0.20");
  ASSERT_EQ(PollEvents(before, 1), 0);
  close(before);
  ASSERT_TRUE(WaitFor([] { return Dnp3OpenConnections() == 0; }));
  const std::vector<int> silent = SilentConnections(kDNP3Masters);
  EXPECT_EQ(Dnp3MastersInUse(), Dnp3MasterBit(0));  // the master's record, held for it
  QueueStringEvents(2);
  const int again = Connect("127.0.0.20");
  EXPECT_EQ(PollEvents(again, 2), 2);
  const int other = Connect("127.0.0.21");
  EXPECT_EQ(PollEvents(other, 1), 2);
  EXPECT_EQ(Dnp3MastersInUse(), Dnp3MasterBit(0) | Dnp3MasterBit(1));
  for (int fd : silent) EXPECT_FALSE(ClosedByPeer(fd, 0));
  for (int fd : silent) close(fd);
  close(again);
  close(other);
}

TEST_F(ConnectionsTest, AMasterAtANewAddressEndsTheOldestSilentConnectionWhenTheTableIsFull) {
  Dnp3ConnectionLimits limits = Dnp3Limits();
  limits.maxConnections = kDNP3Masters;
  SetDnp3ConnectionLimits(limits);
  StartListener();
  const std::vector<int> silent = SilentConnections(kDNP3Masters);
  const int master = Connect("127.0.0.22");
  Send(master, kLinkStatusRequest);
  EXPECT_EQ(ReadFrames(master, 1, 2000).size(), 1u);
  EXPECT_TRUE(ClosedByPeer(silent[0], 2000));
  EXPECT_FALSE(ClosedByPeer(silent[1], 0));
  for (int fd : silent) close(fd);
  close(master);
}

// Two connections of one master accepted one after the other: whichever of
// them speaks first, the one accepted later serves the master and the
// earlier one ends; round after round, as a master that reconnects fast.
TEST_F(ConnectionsTest, TheConnectionAcceptedLastServesItsMasterWhicheverSpeaksFirst) {
  StartListener();
  const struct {
    const char* name;
    bool newerSpeaksFirst;
  } orders[] = {{"the older speaks first", false}, {"the newer speaks first", true}};
  int live = Connect("127.0.0.5");
  Send(live, kLinkStatusRequest);
  ASSERT_EQ(ReadFrames(live, 1, 2000).size(), 1u);
  for (int round = 0; round < 26; ++round) {
    const auto& order = orders[round % 2];
    const int accepted = Dnp3ConnectionsAccepted();
    const int older = Connect("127.0.0.5");
    const int newer = Connect("127.0.0.5");
    ASSERT_TRUE(WaitFor([accepted] { return Dnp3ConnectionsAccepted() >= accepted + 2; })) << round;
    const int first = order.newerSpeaksFirst ? newer : older;
    const int second = order.newerSpeaksFirst ? older : newer;
    Send(first, kLinkStatusRequest);
    ASSERT_EQ(ReadFrames(first, 1, 2000).size(), 1u) << order.name << ' ' << round;
    Send(second, kLinkStatusRequest);
    if (order.newerSpeaksFirst) {
      bool closed = false;
      EXPECT_TRUE(ReadFrames(older, 1, 2000, &closed).empty()) << order.name << ' ' << round;
      EXPECT_TRUE(closed) << order.name << ' ' << round;
    } else {
      EXPECT_EQ(ReadFrames(newer, 1, 2000).size(), 1u) << order.name << ' ' << round;
      EXPECT_TRUE(ClosedByPeer(older, 2000)) << order.name << ' ' << round;
    }
    EXPECT_TRUE(ClosedByPeer(live, 2000)) << order.name << ' ' << round;
    Send(newer, kLinkStatusRequest);
    EXPECT_EQ(ReadFrames(newer, 1, 2000).size(), 1u) << order.name << ' ' << round;
    close(older);
    close(live);
    live = newer;
  }
  close(live);
}

}  // namespace
