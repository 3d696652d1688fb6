// Fuzz target: a master's byte stream to the outstation, through the link,
// transport and application layers. The input is a script: byte 0 sets the
// size of each read (1 to 256), so frames are cut at every place and several
// arrive in one read; then records [kind][n][n octets]: a kind with bit 7
// set appends the octets as they are (noise, broken frames), any other makes
// them the user data of a frame with valid CRCs whose control octet is
// 0xC4 ^ kind (0: unconfirmed user data) and whose destination is the
// outstation, or the broadcast address when bit 6 is set. Aborts when a
// buffer of the pool is not given back or a response frame is malformed.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ApplicationLayer.h"
#include "Console.h"
#include "Dnp3EventQueue.h"
#include "Dnp3MapFile.h"
#include "Dnp3SettingsFile.h"
#include "EntityTable.h"
#include "IndexLayout.h"
#include "LinkLayer.h"
#include "MasterBindings.h"
#include "Outstation.h"
#include "PrivateStore.h"
#include "StringObjects.h"

namespace {

class Silent : public Console {
 public:
  int Get() override { return -1; }
  void Put(std::string_view) override {}
  void Discard() override {}
};

std::string Section(const char* tag, int count) {
  std::string s = std::string(tag) + "\r\n";
  for (int n = 0; n < count; ++n) s += std::to_string(n) + ",o," + std::to_string(1 + n % 3) + "\r\n";
  return s + "$\r\n";
}

void Setup() {
  static Silent silent;
  SetConsole(&silent);
  CreatePrivateStore();
  ClearPrivateStore();
  for (uint16_t s = 1; s <= 2; ++s) CreateBatteryString(s, 3, 2);
  const uint16_t controller[3] = {1, 0, 0};
  InitEntityObject(EntityAdd(ptrEntPhysicalTableIndex, controller, RowStatus::active), 1, "VTL-GN5", 3);
  InitSystemObjects();
  for (int m = 0; m < kDNP3Masters; ++m) InitMasterRecord(m);
  ptrCommonVolatileMemory->usVoltarisInitComplete = kVoltarisInitComplete;
  ptrCommonVolatileMemory->dnp3TaskInitComplete = kTaskInitComplete;
  InitDNP3Buffers(1);
  InitAllClassTables();
  const std::string map = "#01\r\n0\r\n33\r\n22\r\n" + Section("#01s", 33) + Section("#01j", 22) +
                          "#20\r\n3\r\n3\r\n2\r\n" + Section("#20c", 3) + Section("#20s", 3) + Section("#20j", 2) +
                          "#30\r\n4\r\n54\r\n39\r\n" + Section("#30c", 4) + Section("#30s", 54) +
                          Section("#30j", 39) + "#110\r\n6\r\n1\r\n6\r\n" + Section("#110c", 6) +
                          Section("#110s", 1) + Section("#110j", 6);
  ProcessTheMapFile(map.c_str(), map.size());
  ComputeAllStartingIndexes();
  // A fragment waits for no confirmation: the fuzzer never sends one in time.
  Dnp3ConnectionLimits limits;
  limits.confirmTimeoutMs = 0;
  SetDnp3ConnectionLimits(limits);
}

void AppendFrame(std::vector<uint8_t>* out, uint8_t control, uint16_t destination, const uint8_t* data, size_t n) {
  const uint8_t head[8] = {0x05, 0x64, static_cast<uint8_t>(5 + n), control, static_cast<uint8_t>(destination),
                           static_cast<uint8_t>(destination >> 8), 0, 0};
  auto crc = [out](const uint8_t* block, size_t size) {
    const uint16_t c = DnpCrc(block, size);
    out->insert(out->end(), block, block + size);
    out->push_back(static_cast<uint8_t>(c));
    out->push_back(static_cast<uint8_t>(c >> 8));
  };
  crc(head, 8);
  for (size_t at = 0; at < n; at += 16) crc(data + at, n - at < 16 ? n - at : 16);
}

// Every frame the outstation wrote starts right and fits its length.
void CheckFrames(const std::vector<uint8_t>& s) {
  size_t at = 0;
  while (at < s.size()) {
    if (s.size() - at < 10 || s[at] != 0x05 || s[at + 1] != 0x64 || s[at + 2] < 5) abort();
    const size_t size = static_cast<size_t>(LinkFrameSize(s[at + 2]));
    if (s.size() - at < size) abort();
    at += size;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    Setup();
    ready = true;
  }
  if (size == 0) return 0;
  const size_t step = static_cast<size_t>(data[0]) + 1;
  std::vector<uint8_t> stream;
  for (size_t at = 1; at + 2 <= size;) {
    const uint8_t kind = data[at];
    size_t n = data[at + 1];
    at += 2;
    if (n > size - at) n = size - at;
    if (kind & 0x80) {
      stream.insert(stream.end(), data + at, data + at + n);
    } else {
      if (n > 250) n = 250;
      AppendFrame(&stream, static_cast<uint8_t>(0xC4 ^ kind), (kind & 0x40) ? 0xFFFF : 1, data + at, n);
    }
    at += n;
  }

  InitDNP3EventQueues();
  ObjectSpec spec{};
  InitObjectSpec(&spec);
  spec.usString = 1;
  for (int n = 0; n < 4; ++n)
    AddEvent(EventQueueOfClass(static_cast<DNP3Class>(1 + n % 3)), &spec, static_cast<uint16_t>(10 + n),
             AlarmState::heCommonHI, 1);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) abort();
  int big = 1 << 22;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  auto* context = new DNP3connectionContext;
  InitDNP3context(context);
  context->sockFd = sv[0];
  MessageBuffer scratch;
  std::vector<uint8_t> written;
  uint8_t block[65536];
  for (size_t at = 0; at < stream.size(); at += step) {
    const size_t n = stream.size() - at < step ? stream.size() - at : step;
    InitDNP3Buffer(&scratch);
    DNP3ReceiveOctets(context, stream.data() + at, n, &scratch);
    for (ssize_t got; (got = read(sv[1], block, sizeof block)) > 0;) written.insert(written.end(), block, block + got);
  }
  usRestartRequested = kNoRestart;
  DeallocateDNP3Buffer(context->spRxApplicationData);
  delete context;
  close(sv[0]);
  close(sv[1]);
  CheckFrames(written);
  if (DNP3BuffersAvaliable() != kDnp3Buffers) abort();
  return 0;
}
