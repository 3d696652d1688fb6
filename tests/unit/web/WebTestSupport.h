// A seeded store for the settings writer's tests, and requests built from
// their fields.
#pragma once
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "EntityTable.h"
#include "Logging.h"
#include "RemoteModules.h"
#include "SetData.h"
#include "SharedSegments.h"
#include "StoreFixture.h"
#include "StringObjects.h"
#include "TemperatureGroups.h"
#include "TemporaryRoot.h"
#include "VirtualStrings.h"
#include "WebRequest.h"

// A TCP connection to [::1]:port whose reads give up after 5 s.
inline int ConnectLoopback(uint16_t port) {
  const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  a.sin6_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect to port " << port;
  timeval wait{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return fd;
}

// A device root of the test's own (GN5_ROOT) with the folders it needs.
class TempRoot : public TemporaryRoot {
 public:
  explicit TempRoot(std::initializer_list<const char*> folders) { MakeDeviceRoot("gn5webtest", folders); }
};

struct Req {
  uint16_t object = 0;
  uint8_t op = 0;
  uint16_t target = 0;
  uint8_t jar = 0;
  uint32_t value = 0, value2 = 0, value3 = 0;
  uint8_t parameter = 0, parameter2 = 0;
  std::string text = {};
};

inline std::vector<uint8_t> Record(const Req& r) {
  WebRequest w{};
  w.object = r.object;
  w.operation = r.op;
  w.updateTarget = r.target;
  w.updateJar = r.jar;
  w.value = r.value;
  w.value2 = r.value2;
  w.value3 = r.value3;
  w.parameter = r.parameter;
  w.parameter2 = r.parameter2;
  std::strncpy(w.text, r.text.c_str(), kWebTextBytes);
  std::vector<uint8_t> record(kWebRequestBytes);
  EncodeWebRequest(w, record.data());
  return record;
}

// What a WebSocket peer printed as "answer <hex>" for a jar: the envelope
// (504 bytes, protocol 1), answer bytes 0 to 49, then the jar record.
inline void ExpectJarAnswer(const std::string& printed, const VtlBatJarDefinations& jar) {
  std::string expected;
  const auto* record = reinterpret_cast<const uint8_t*>(&jar);
  for (size_t i = 0; i < sizeof jar; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", record[i]);
    expected += hex;
  }
  const size_t at = printed.find("answer ");
  ASSERT_NE(at, std::string::npos) << printed;
  EXPECT_EQ(printed.substr(at + 7, 8), "01f40100");
  EXPECT_EQ(printed.substr(at + 7 + 2 * 54, expected.size()), expected);
}

// Wire bytes: the frames one after another.
inline std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline uint16_t Le16(const std::vector<uint8_t>& a, size_t at) { return static_cast<uint16_t>(a[at] | a[at + 1] << 8); }

// Strings 1 and 2 of four jars, the controller entity, one module of each
// kind and temperature group 1 with measurement 1.
class WebStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped()) return;
    InitLogQueues("gn5webtest");
    ASSERT_NE(CreateEntity(1, "Controller"), kNoRow);
    ASSERT_NE(CreateBatteryString(1, 4, 2), kNoRow);
    ASSERT_NE(CreateBatteryString(2, 4, 2), kNoRow);
    for (uint16_t module : {111, 121, 131, 141, 151}) ASSERT_NE(CreateRem(module), kNoRow) << module;
    ASSERT_NE(CreateQuorvelGroup(1, 1, 1), kNoRow);
    ASSERT_NE(CreateTemp(1, 1, 1, 2), kNoRow);
    SetWebPause([](uint32_t ms) { Pauses().push_back(ms); });
    Pauses().clear();
  }
  void TearDown() override {
    SetWebPause(nullptr);
    StoreTest::TearDown();
  }

  static std::vector<uint32_t>& Pauses() {
    static std::vector<uint32_t> pauses;
    return pauses;
  }

  std::vector<uint8_t> Send(const Req& r) {
    std::vector<uint8_t> answer(kWebBufferBytes, 0);
    const std::vector<uint8_t> record = Record(r);
    SetData(record.data(), answer.data());
    return answer;
  }

  static uint16_t Row(IndexColumn* table, uint16_t a, uint16_t b = 0) {
    const uint16_t key[3] = {a, b, 0};
    return EntityFind(table, key);
  }
  VtlBatStringDefinations& String(uint16_t s) { return ptrVtlBatStringObjects[Row(ptrVtlBatStringIndex, s)]; }
  VtlBatJarDefinations& Jar(uint16_t s, uint16_t j) { return ptrVtlBatBatteryObjects[Row(ptrVtlBatBatteryIndex, s, j)]; }

  // Makes combined string A of strings 1 and 2.
  void MakeCombinedA() {
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
    String(1).ucVtlBatStringVirtualString = 1;
    String(2).ucVtlBatStringVirtualString = 1;
    ASSERT_NE(CreateVirtualString('A'), kNoRow);
    AddJarsToCombinedVirtualString();
  }
  // Splits string 1 into two substrings of two jars.
  void MakeSplit() {
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 3;
    String(1).ucVtlBatStringJarsPerSubString = 2;
    String(1).ucVtlBatStringSubStringsPerString = 2;
    ASSERT_NE(CreateSplitVirtualStrings(1), kNoRow);
  }
};
