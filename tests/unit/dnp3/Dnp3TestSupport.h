// What the outstation's tests share: a store with default DNP3 settings and
// a fresh buffer pool, a connection whose far end the test reads, frames
// built the way a master builds them (the CRC computed bit by bit from the
// polynomial, not from the outstation's table), and decoding of captured
// frames by tshark.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Console.h"
#include "ConsoleReports.h"
#include "Dnp3Context.h"
#include "Dnp3SettingsFile.h"
#include "LinkLayer.h"
#include "MasterBindings.h"
#include "MessageBuffer.h"
#include "Outstation.h"
#include "StoreFixture.h"
#include "TransportLayer.h"

using Octets = std::vector<uint8_t>;

// CRC-16/DNP, bit by bit: reflected polynomial 0xA6BC, initial 0, complemented.
inline uint16_t MasterCrc(const uint8_t* data, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA6BC) : static_cast<uint16_t>(crc >> 1);
  }
  return static_cast<uint16_t>(~crc);
}

inline void PutCrc(Octets* out, size_t from) {
  const uint16_t crc = MasterCrc(out->data() + from, out->size() - from);
  out->push_back(static_cast<uint8_t>(crc));
  out->push_back(static_cast<uint8_t>(crc >> 8));
}

// A link frame as a master sends it.
inline Octets MasterFrame(uint8_t control, uint16_t destination, uint16_t source, const Octets& data = {}) {
  Octets f = {0x05, 0x64, static_cast<uint8_t>(5 + data.size()), control, static_cast<uint8_t>(destination),
              static_cast<uint8_t>(destination >> 8), static_cast<uint8_t>(source), static_cast<uint8_t>(source >> 8)};
  PutCrc(&f, 0);
  for (size_t at = 0; at < data.size(); at += 16) {
    const size_t from = f.size();
    const size_t n = std::min<size_t>(16, data.size() - at);
    f.insert(f.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    PutCrc(&f, from);
  }
  return f;
}

// A frame as the outstation sent it, checked and taken apart.
struct Frame {
  uint8_t length = 0;
  uint8_t control = 0;
  uint16_t destination = 0;
  uint16_t source = 0;
  Octets data;
  bool crcOk = true;
  Octets raw;
  int function() const { return control & 0x0F; }
  bool prm() const { return control & 0x40; }
  bool fcb() const { return control & 0x20; }
  bool fcvDfc() const { return control & 0x10; }
};

// Splits a byte stream into frames; anything that is not one ends the split.
inline std::vector<Frame> SplitFrames(const Octets& s) {
  std::vector<Frame> frames;
  size_t at = 0;
  while (at + 10 <= s.size() && s[at] == 0x05 && s[at + 1] == 0x64) {
    Frame f;
    f.length = s[at + 2];
    f.control = s[at + 3];
    f.destination = static_cast<uint16_t>(s[at + 4] | s[at + 5] << 8);
    f.source = static_cast<uint16_t>(s[at + 6] | s[at + 7] << 8);
    uint16_t crc = MasterCrc(&s[at], 8);
    f.crcOk = s[at + 8] == (crc & 0xFF) && s[at + 9] == (crc >> 8);
    size_t p = at + 10;
    int left = f.length - 5;
    while (left > 0 && p < s.size()) {
      const int n = std::min(16, left);
      if (p + static_cast<size_t>(n) + 2 > s.size()) break;
      crc = MasterCrc(&s[p], static_cast<size_t>(n));
      f.crcOk = f.crcOk && s[p + n] == (crc & 0xFF) && s[p + n + 1] == (crc >> 8);
      f.data.insert(f.data.end(), s.begin() + static_cast<long>(p), s.begin() + static_cast<long>(p) + n);
      p += static_cast<size_t>(n) + 2;
      left -= n;
    }
    f.raw.assign(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(p));
    frames.push_back(f);
    at = p;
  }
  return frames;
}

// Everything waiting on a descriptor now (it is made non-blocking).
inline Octets Drain(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  Octets out;
  uint8_t block[4096];
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) out.insert(out.end(), block, block + n);
  return out;
}

// Writes the frames to a capture through text2pcap, as TCP from port `from`
// to port `to`, and answers tshark's fields for each frame (tab separated,
// one line a frame) followed by any expert message lines.
struct TsharkResult {
  std::vector<std::string> lines;
  std::string expert;
};
inline TsharkResult DecodeWithTshark(const std::vector<std::pair<bool, Octets>>& frames, const std::string& fields) {
  TsharkResult result;
  char dir[] = "/tmp/dnp3capXXXXXX";
  if (mkdtemp(dir) == nullptr) return result;
  const std::string text = std::string(dir) + "/frames.txt";
  const std::string pcap = std::string(dir) + "/frames.pcap";
  {
    std::ofstream out(text);
    for (const auto& [fromMaster, bytes] : frames) {
      out << (fromMaster ? "I" : "O") << "\n000000";
      char hex[4];
      for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, " %02x", b);
        out << hex;
      }
      out << "\n";
    }
  }
  // Inbound frames go from the master's port to 20000, outbound back.
  const std::string make = "text2pcap -q -D -T 40000,20000 " + text + " " + pcap + " 2>/dev/null";
  if (std::system(make.c_str()) != 0) return result;
  auto run = [](const std::string& command) {
    std::string output;
    if (FILE* p = popen(command.c_str(), "r")) {
      char line[1024];
      while (std::fgets(line, sizeof line, p)) output += line;
      pclose(p);
    }
    return output;
  };
  const std::string decode = run("tshark -n -r " + pcap + " -d tcp.port==20000,dnp3 -T fields -E separator=/t " + fields +
                                 " 2>/dev/null");
  size_t at = 0;
  while (at < decode.size()) {
    size_t end = decode.find('\n', at);
    if (end == std::string::npos) end = decode.size();
    result.lines.push_back(decode.substr(at, end - at));
    at = end + 1;
  }
  result.expert = run("tshark -n -r " + pcap + " -d tcp.port==20000,dnp3 -q -z expert,warn 2>/dev/null | grep -iE 'warn|error|malformed' || true");
  std::system(("rm -rf " + std::string(dir)).c_str());
  return result;
}

inline bool TsharkAvailable() { return std::system("command -v tshark >/dev/null 2>&1 && command -v text2pcap >/dev/null 2>&1") == 0; }

// The store with the DNP3 records at their defaults, the pool ready, and a
// connection context whose socket's far end is `peer`.
class Dnp3Test : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped()) return;
    previous_ = SetConsole(&console_);
    InitSystemObjects();
    for (int m = 0; m < kDNP3Masters; ++m) InitMasterRecord(m);
    ptrCommonVolatileMemory->usVoltarisInitComplete = kVoltarisInitComplete;  // a controller that is up
    InitDNP3Buffers(1);
    Dnp3ForgetBindings();
    ResetDnp3Reports();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    InitDNP3context(&context);
    context.sockFd = sv[0];
    peer = sv[1];
  }
  void TearDown() override {
    SetApplicationLayer(nullptr);
    if (peer >= 0) close(peer);
    if (context.sockFd >= 0) close(context.sockFd);
    DeallocateDNP3Buffer(context.spRxApplicationData);
    SetConsole(previous_);
    StoreTest::TearDown();
  }

  // Hands the master's octets to the outstation as one read.
  void Receive(const Octets& octets) {
    MessageBuffer rx;
    InitDNP3Buffer(&rx);
    DNP3ReceiveOctets(&context, octets.data(), octets.size(), &rx);
  }
  std::vector<Frame> Sent() { return SplitFrames(Drain(peer)); }

  DNP3connectionContext context{};
  int peer = -1;
  ScriptedConsole console_{""};
  Console* previous_ = nullptr;
};
