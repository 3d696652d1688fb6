// Modbus interface modules and their packs scripted in place of the R-Bus
// exchange: each module keeps the answer of the last request it tunnelled
// and serves status, fetch and clear as the module does; packs of both makes
// answer their register maps (exception replies outside them). Tests can
// fail exchanges, force status flags, and read every frame the controller
// sent with its configuration byte.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FramedLine.h"
#include "RBus.h"
#include "Mbi.h"
#include "RBusLink.h"
#include "RemComFixture.h"

namespace mbitest {

struct ScriptedPack {
  uint8_t make = kMakeNarada;
  std::map<uint16_t, uint16_t> holding;  // function 0x03
  std::map<uint16_t, uint16_t> input;    // function 0x04
  std::vector<uint8_t> serverId;         // function 0x11 data
  int answerFrom = -1;                   // server address of its answers (-1: its own)
};

struct SentFrame {
  uint8_t module;
  uint8_t control;
  uint8_t config;
  std::vector<uint8_t> bytes;
};

inline std::string Hex(const std::vector<uint8_t>& bytes) { return gn5sim::FrameText(bytes); }

// A reply frame: 0x55, L, 5, module, body..., sum, 0x55.
inline std::vector<uint8_t> ReplyFrame(uint8_t module, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> f{0x55, 0, kRbusTypeMbi, module};
  f.insert(f.end(), body.begin(), body.end());
  f.resize(f.size() + 3);
  gn5sim::SealRbusFrame(f);
  return f;
}

// The module's own bytes 4 to 9: revisions, status flags, bus voltage count.
inline std::vector<uint8_t> ModuleBytes(uint8_t flags, uint16_t busCount = 1000) {
  return {41, 10, flags, static_cast<uint8_t>(busCount >> 8), static_cast<uint8_t>(busCount), 0};
}

// A fetch reply carrying a Modbus answer (server, function, count, data, CRC).
inline std::vector<uint8_t> FetchReply(uint8_t module, uint8_t server, uint8_t function,
                                       const std::vector<uint8_t>& data, int count = -1) {
  std::vector<uint8_t> body = ModuleBytes(0);
  std::vector<uint8_t> modbus{server, function, static_cast<uint8_t>(count < 0 ? data.size() : count)};
  modbus.insert(modbus.end(), data.begin(), data.end());
  const uint16_t crc = CRC16(modbus.data(), static_cast<uint32_t>(modbus.size()));
  modbus.push_back(static_cast<uint8_t>(crc));
  modbus.push_back(static_cast<uint8_t>(crc >> 8));
  body.insert(body.end(), modbus.begin(), modbus.end());
  return ReplyFrame(module, body);
}

inline std::vector<uint8_t> Registers(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> data;
  for (uint16_t v : values) {
    data.push_back(static_cast<uint8_t>(v >> 8));
    data.push_back(static_cast<uint8_t>(v));
  }
  return data;
}

// A Message holding a reply as the link leaves it.
inline Message Received(const std::vector<uint8_t>& reply) {
  Message m;
  InitMessage(&m);
  std::copy(reply.begin(), reply.end(), m.rxBuffer);
  m.actualRxLength = static_cast<uint32_t>(reply.size());
  return m;
}

class ScriptedMbi {
 public:
  static inline ScriptedMbi* active = nullptr;

  std::map<uint8_t, std::map<uint8_t, ScriptedPack>> packs;  // module -> pack address -> pack
  std::vector<uint8_t> present{1, 2, 3, 4};                  // modules that answer at all
  std::deque<int32_t> failNext;                              // link results of the next exchanges
  std::deque<uint8_t> flagsNext;                             // status flags forced on the next status answers
  std::vector<SentFrame> sent;

  ScriptedPack& Add(uint8_t module, uint8_t address, uint8_t make) {
    ScriptedPack& p = packs[module][address];
    p.make = make;
    return p;
  }
  // The frames sent, "<control>/<config>" each, e.g. "1/0 4/1 2/0".
  std::string Commands() const {
    std::string text;
    for (const SentFrame& f : sent)
      text += (text.empty() ? "" : " ") + std::to_string(f.control) + "/" + std::to_string(f.config);
    return text;
  }

  static Message* Exchange(Message* m, uint8_t) { return active->Answer(m); }

 private:
  std::map<uint8_t, std::vector<uint8_t>> stored_;  // module -> Modbus answer

  Message* Answer(Message* m) {
    const uint8_t module = m->txBuffer[3], control = m->txBuffer[4];
    sent.push_back(
        {module, control, m->txBuffer[5], std::vector<uint8_t>(m->txBuffer, m->txBuffer + m->adjustedTxLength)});
    m->error = 0;
    m->actualRxLength = 0;
    std::fill(std::begin(m->rxBuffer), std::end(m->rxBuffer), 0);
    if (!failNext.empty()) {
      m->error = failNext.front();
      failNext.pop_front();
      if (m->error != 0) return m;
    }
    if (std::find(present.begin(), present.end(), module) == present.end()) {
      m->error = kRbusTimeout;
      return m;
    }
    std::vector<uint8_t> reply;
    switch (control) {
      case kMbiSendRequest:
        Tunnel(module, m->txBuffer + 7);
        reply = ReplyFrame(module, ModuleBytes(0));
        break;
      case kMbiGetStatus: {
        uint8_t flags = stored_.count(module) ? kMbiAnswerReady : 0;
        if (!flagsNext.empty()) {
          flags = flagsNext.front();
          flagsNext.pop_front();
        }
        reply = ReplyFrame(module, ModuleBytes(flags));
        break;
      }
      case kMbiGetResponse: {
        std::vector<uint8_t> body = ModuleBytes(0);
        const std::vector<uint8_t>& answer = stored_[module];
        body.insert(body.end(), answer.begin(), answer.end());
        reply = ReplyFrame(module, body);
        break;
      }
      case kMbiClearResponse:
        stored_.erase(module);
        reply = ReplyFrame(module, ModuleBytes(0));
        break;
      default: reply = ReplyFrame(module, ModuleBytes(0));
    }
    std::copy(reply.begin(), reply.end(), m->rxBuffer);
    m->actualRxLength = static_cast<uint32_t>(reply.size());
    return m;
  }

  // The pack's answer to a Modbus request, kept until fetched or cleared;
  // nothing when no pack has that server address.
  void Tunnel(uint8_t module, const uint8_t* request) {
    stored_.erase(module);
    const uint8_t server = request[0], function = request[1];
    const uint16_t first = static_cast<uint16_t>(request[2] << 8 | request[3]);
    const uint16_t count = static_cast<uint16_t>(request[4] << 8 | request[5]);
    for (auto& [address, pack] : packs[module]) {
      const uint8_t own = pack.make == kMakeNarada ? static_cast<uint8_t>(address + kNaradaServerOffset) : address;
      if (own != server) continue;
      const uint8_t from = pack.answerFrom < 0 ? own : static_cast<uint8_t>(pack.answerFrom);
      std::vector<uint8_t> answer{from, function};
      if (function == kModbusReportServerId) {
        answer.push_back(static_cast<uint8_t>(pack.serverId.size()));
        answer.insert(answer.end(), pack.serverId.begin(), pack.serverId.end());
      } else {
        const std::map<uint16_t, uint16_t>& map = function == kModbusReadHolding ? pack.holding : pack.input;
        bool inMap = true;
        for (uint16_t r = first; r < first + count; ++r) inMap = inMap && map.count(r) != 0;
        if (!inMap) {
          answer = {from, static_cast<uint8_t>(function | 0x80), 2};
        } else {
          answer.push_back(static_cast<uint8_t>(count * 2));
          for (uint16_t r = first; r < first + count; ++r) {
            answer.push_back(static_cast<uint8_t>(map.at(r) >> 8));
            answer.push_back(static_cast<uint8_t>(map.at(r)));
          }
        }
      }
      const uint16_t crc = CRC16(answer.data(), static_cast<uint32_t>(answer.size()));
      answer.push_back(static_cast<uint8_t>(crc));
      answer.push_back(static_cast<uint8_t>(crc >> 8));
      stored_[module] = answer;
    }
  }
};

// A Narada pack whose registers 4095 to 4140 are all present.
inline void FillNarada(ScriptedPack& p) {
  for (uint16_t r = 4095; r <= 4140; ++r) p.input[r] = 0;
  p.input[4095] = 532;    // 53.2 V
  p.input[4096] = 10000;  // 0 A
  p.input[4103] = 9000;   // 90 %
  p.input[4108] = 16;
  for (uint16_t r = 4109; r <= 4124; ++r) p.input[r] = 3325;
  for (uint16_t r = 4126; r <= 4129; ++r) p.input[r] = 650;  // 25 C
  const char id[] = "NPFC48*";
  p.serverId.assign(id, id + sizeof id - 1);
  for (uint8_t b : std::vector<uint8_t>{1, 2, '*', 1, 0, 3, 0, 7, '*'}) p.serverId.push_back(b);
  for (char c : std::string("NAR0001*")) p.serverId.push_back(static_cast<uint8_t>(c));
}

// A Delta pack with its four maps.
inline void FillDelta(ScriptedPack& p) {
  for (uint16_t r = 1; r <= 25; ++r) p.holding[r] = 0;
  p.holding[1] = 16;
  p.holding[9] = 0x0105;
  p.holding[10] = 0x1A2B;
  p.holding[11] = ('A' << 8) | 'B';
  p.holding[12] = ('C' << 8) | 'D';
  p.holding[13] = ('S' << 8) | 'N';
  p.holding[23] = 2023;
  p.holding[24] = 6;
  p.holding[25] = 15;
  for (uint16_t r = 1; r <= 16; ++r) p.input[r] = 3300;
  for (uint16_t r = 51; r <= 66; ++r) p.input[r] = 0;
  for (uint16_t r = 51; r <= 54; ++r) p.input[r] = 75;  // 25 C
  for (uint16_t r = 151; r <= 173; ++r) p.input[r] = 0;
  p.input[151] = 512;
  p.input[152] = 30000;
  p.input[155] = 80;
  p.input[156] = 99;
}

// The store's module, pack and pack-string records at hand, and the
// scheduler stepped as the pass runs it.
class MbiStoreTest : public remcomtest::RemComTest {
 public:
  static constexpr uint16_t MbiEntity(uint8_t module) { return static_cast<uint16_t>(150 + module); }
  VtlRaDeviceTableDefinations& Pack(uint8_t module, uint8_t address) {
    return ptrVtlRaDeviceTableObjects[Row(ptrVtlRaDeviceIndex, MbiEntity(module), address)];
  }
  VtlBatVirtualStringDefinations& PackString(uint16_t entity) {
    return ptrVtlBatVirtualStringObjects[Row(ptrVtlBatVirtualStringIndex, entity)];
  }
  bool HasString(uint16_t entity) const { return Row(ptrVtlBatVirtualStringIndex, entity) != kNoRow; }
  VtlBatJarDefinations& Cell(uint16_t entity, uint16_t n) {
    return ptrVtlBatBatteryObjects[Row(ptrVtlBatVirtualBatteryIndex, entity, n)];
  }
  // One scheduler step of the module, a second after the last.
  void Step(uint8_t module, int steps = 1) {
    for (int i = 0; i < steps; ++i) {
      Wait(1000);
      MbiPoll(module);
    }
  }
  // Steps of the module until `done` holds; the steps taken, or -1 after `most`.
  int StepUntil(uint8_t module, const std::function<bool()>& done, int most) {
    for (int n = 1; n <= most; ++n) {
      Step(module);
      if (done()) return n;
    }
    return -1;
  }
  void CreateModule(uint8_t module) {
    ASSERT_NE(CreateMBI(MbiEntity(module), "ModBus Interface"), kNoRow);
    Status(MbiEntity(module)).vtlEntityComStatus = 1;
  }
};

// The module commands answered by scripted modules.
class MbiTest : public MbiStoreTest {
 protected:
  void SetUp() override {
    MbiStoreTest::SetUp();
    if (IsSkipped()) return;
    ScriptedMbi::active = &mbi_;
    SetMbiExchange(&ScriptedMbi::Exchange);
  }
  void TearDown() override {
    SetMbiExchange(nullptr);
    ScriptedMbi::active = nullptr;
    MbiStoreTest::TearDown();
  }

 public:
  ScriptedMbi mbi_;
};

}  // namespace mbitest
