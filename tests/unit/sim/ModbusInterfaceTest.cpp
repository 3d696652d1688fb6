// The simulated Modbus interface module on the R-Bus: frames built by hand
// go out on the line and its replies come back byte by byte; the store,
// ready, fetch and clear cycle; the delay and failure knobs; the record of
// the configuration byte; the control keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BoardModel.h"
#include "RBus.h"

namespace gn5sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Frames to MBI 1 with their sums worked out by hand.
const Bytes kPartFrame = {0xAA, 0x10, 0x05, 0x01, 0x01, 0x00, 0x08, 0x27, 0x04,
                          0x0F, 0xFF, 0x00, 0x0A, 0x44, 0x2F, 0x02, 0xD4, 0x55};  // server 39, 0x04, 4095, 10
// Byte 1 is the frame length less two, byte 4 the control and byte 5 the configuration. The sum
// stands high byte first before the closing 0x55: here 0xAA + 0x07 + 0x05 + 0x01 + 0x55 = 0x010C.
const Bytes kPoll = {0xAA, 0x07, 0x05, 0x01, 0x00, 0x00, 0x01, 0x0C, 0x55};
const Bytes kFetch = {0xAA, 0x08, 0x05, 0x01, 0x02, 0x00, 0x00, 0x01, 0x0F, 0x55};
const Bytes kClear = {0xAA, 0x08, 0x05, 0x01, 0x03, 0x00, 0x00, 0x01, 0x10, 0x55};
const Bytes kStatus = {0xAA, 0x08, 0x05, 0x01, 0x04, 0x00, 0x00, 0x01, 0x11, 0x55};
const Bytes kStatusConfig1 = {0xAA, 0x08, 0x05, 0x01, 0x04, 0x01, 0x00, 0x01, 0x12, 0x55};

// The frame with its R-Bus sum filled in: every byte but the two sum bytes.
Bytes WithSum(Bytes f) {
  // Whatever stands in the two sum bytes is ignored, so a received frame that comes back unchanged
  // from here had a correct sum. The frame needs at least three bytes, or the positions counted
  // from its end wrap around.
  uint16_t sum = 0;
  for (size_t i = 0; i < f.size(); ++i)
    if (i != f.size() - 3 && i != f.size() - 2) sum = static_cast<uint16_t>(sum + f[i]);
  f[f.size() - 3] = static_cast<uint8_t>(sum >> 8);
  f[f.size() - 2] = static_cast<uint8_t>(sum);
  return f;
}

// The 12-byte reply of MBI 1 (firmware 41, hardware 10, 54 V: count 84)
// showing `flags`.
Bytes ShortReply(uint8_t flags) { return WithSum({0x55, 0x0A, 0x05, 0x01, 41, 10, flags, 0x00, 84, 0, 0, 0x55}); }

// Registers travel high byte first, unlike the Modbus CRC: 0x14, 0xC0 gives 5312. The caller makes
// sure that at + 1 lies inside the reply.
uint16_t Word(const Bytes& r, size_t at) { return static_cast<uint16_t>(r[at] << 8 | r[at + 1]); }

// Drives the bus without threads or real time: Exchange moves now_ forward, feeds the bytes in and
// collects what came back up to then. MBI 1 is on the bus from the start and has no pack until a
// test adds one. Time only grows, so consecutive exchanges in a test continue the module's state:
// a request, the status polls that bring its answer into view, the fetch and the clear.
class ModbusInterfaceTest : public ::testing::Test {
 protected:
  // Sends `frame` on port 1 at 9600 baud and gathers the reply.
  Bytes Exchange(const Bytes& frame) {
    for (uint8_t b : frame) {
      // The clock moves first, so each byte is handed over at the end of its own time on the line.
      now_ += kRbusModelByteUs;
      bus_.Transmitted(now_, b, kRbusModelByteUs);
    }
    // Half a second of model time is far more than these replies take at 9600 baud, so an empty
    // result means no reply and not a late one.
    now_ += 500'000;
    bus_.Advance(now_);
    Bytes reply;
    uint64_t t;
    uint8_t b;
    while (bus_.NextReceived(now_, &t, &b)) reply.push_back(b);
    return reply;
  }
  // Status polls until one shows a flag; the polls taken (at most 20).
  int PollsUntilFlag(uint8_t* flags) {
    // Polling is not neutral: a stored answer comes into view through status polls, so the count
    // returned is the delay a test observes. Zero means that 20 polls passed without a flag.
    for (int n = 1; n <= 20; ++n) {
      const Bytes r = Exchange(kStatus);
      if (r.size() > 6 && r[6]) {
        *flags = r[6];
        return n;
      }
    }
    *flags = 0;
    return 0;
  }

  RBus bus_{[] { return 1; }};
  // Refers to a module owned by bus_, which must therefore be declared, and so built, before it.
  ModbusInterface& mbi_ = *bus_.Add(ModuleType::mbi, 1).mbi;
  uint64_t now_ = 1'000'000;
};

TEST_F(ModbusInterfaceTest, ModulesSitAtTheirNumberOnPortOne) {
  // Number 1 is already there from the fixture; adding it again must still leave Mbi(1) and the
  // returned module as one object.
  for (int n = 1; n <= 4; ++n) {
    const RemoteModule& m = bus_.Add(ModuleType::mbi, n);
    EXPECT_EQ(m.port, 1);
    EXPECT_EQ(m.address, n);
    EXPECT_EQ(bus_.Mbi(n), m.mbi.get());
  }
  EXPECT_EQ(bus_.Mbi(5), nullptr);
}

TEST_F(ModbusInterfaceTest, ThePartsFrameIsTunnelledAndItsAnswerFetchedByteByByte) {
  // Pack 1 of this make answers at server 39, the 0x27 in byte 7 of kPartFrame.
  BatteryPack& pack = mbi_.AddPack(1, PackMake::narada);
  pack.values.millivolts = 53120;
  pack.values.milliamps = -12300;
  EXPECT_EQ(Exchange(kPartFrame), ShortReply(0x00));
  // Bytes 7 to 14 are the tunnelled request, eight bytes with its CRC; the module must record them
  // unaltered.
  EXPECT_EQ(mbi_.Commands().back().modbus, Bytes(kPartFrame.begin() + 7, kPartFrame.begin() + 15));
  EXPECT_EQ(Exchange(kStatus), ShortReply(0x02));

  const Bytes r = Exchange(kFetch);
  // Ten bytes of module header, three of Modbus head, ten registers of two bytes, the CRC, then
  // two sum bytes and 0x55: 38 in all, so the length byte below is 36.
  ASSERT_EQ(r.size(), 10u + 3 + 20 + 2 + 3);
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 10), Bytes({0x55, 36, 0x05, 0x01, 41, 10, 0x02, 0x00, 84, 0x00}));
  EXPECT_EQ(r[10], 0x27);  // server 39
  EXPECT_EQ(r[11], 0x04);
  EXPECT_EQ(r[12], 20);
  EXPECT_EQ(Word(r, 13), 5312);   // 4095: 10 mV
  // -12300 mA is -123 tenths of an ampere, and 10000 - 123 = 9877; the offset keeps a negative
  // current in an unsigned register.
  EXPECT_EQ(Word(r, 15), 9877);   // 4096: 10000 + 0.1 A
  EXPECT_EQ(Word(r, 17), 95);     // 4097: remaining capacity
  EXPECT_EQ(Word(r, 29), 9500);   // 4103: 0.01 percent
  // The CRC covers the 3 head bytes and the 20 data bytes, r[10] to r[32], and follows them low
  // byte first.
  const uint16_t crc = ModbusCrc(r.data() + 10, 23);
  EXPECT_EQ(r[33], crc & 0xFF);
  EXPECT_EQ(r[34], crc >> 8);
  EXPECT_EQ(WithSum(r), r);
  EXPECT_EQ(r.back(), 0x55);
}

TEST_F(ModbusInterfaceTest, TheAnswerIsKeptUntilClearedAndDroppedByTheNextRequest) {
  mbi_.AddPack(1, PackMake::narada);
  const Bytes poll = Exchange(kPoll);
  ASSERT_EQ(poll.size(), 30u);
  EXPECT_EQ(poll[6], 0x00);
  Exchange(kPartFrame);
  // 13 bytes are the header and trailer with nothing between them: the fetch is answered, but
  // carries no data.
  EXPECT_EQ(Exchange(kFetch).size(), 13u) << "not ready before a status poll";
  Exchange(kStatus);
  const Bytes first = Exchange(kFetch);
  EXPECT_EQ(first.size(), 38u);
  EXPECT_EQ(Exchange(kFetch), first) << "a fetch does not consume the answer";
  EXPECT_EQ(Exchange(kClear), ShortReply(0x00));
  EXPECT_EQ(Exchange(kStatus), ShortReply(0x00));
  EXPECT_EQ(Exchange(kFetch).size(), 13u);
  EXPECT_TRUE(mbi_.StoredAnswer().empty());

  Exchange(kPartFrame);
  Exchange(kStatus);
  // The store holds the Modbus answer alone, 3 + 20 + 2 bytes, without the R-Bus framing.
  EXPECT_EQ(mbi_.StoredAnswer().size(), 25u);
  // With the pack gone the next request gets no new answer, so a store that is empty afterwards
  // shows that the request itself dropped the old one.
  mbi_.RemovePack(1);
  EXPECT_EQ(Exchange(kPartFrame), ShortReply(0x00)) << "the flags of a new request start clear";
  EXPECT_TRUE(mbi_.StoredAnswer().empty());
  EXPECT_EQ(Exchange(kStatus), ShortReply(0x08)) << "no pack answered";
}

TEST_F(ModbusInterfaceTest, AnAnswerShowsOnlyAfterTheDelayedStatusPolls) {
  mbi_.AddPack(1, PackMake::narada);
  uint8_t flags;
  for (uint32_t delay : {0u, 1u, 3u}) {
    mbi_.delayPolls = delay;
    Exchange(kPartFrame);
    // A delay of 3 means three polls without a flag and the answer on the fourth; a delay of 0
    // shows it on the first.
    EXPECT_EQ(PollsUntilFlag(&flags), static_cast<int>(delay) + 1) << delay;
    EXPECT_EQ(flags, 0x02);
  }
  mbi_.neverReady = true;
  Exchange(kPartFrame);
  EXPECT_EQ(PollsUntilFlag(&flags), 0) << "a hung module never shows a flag";
  EXPECT_EQ(Exchange(kFetch).size(), 13u);
}

TEST_F(ModbusInterfaceTest, FailureFlagsReplaceTheAnswerForTheCountedRequests) {
  mbi_.AddPack(1, PackMake::narada);
  uint8_t flags;
  for (uint8_t fault : {0x04, 0x08, 0x10}) {
    // Both knobs are set again for each flag, because the module clears faultFlags once the
    // counted requests are used up. Requests 1 and 2 show the fault, request 3 shows 0x02.
    mbi_.faultFlags = fault;
    mbi_.faultRequests = 2;
    for (int request = 1; request <= 3; ++request) {
      Exchange(kPartFrame);
      EXPECT_EQ(PollsUntilFlag(&flags), 1);
      EXPECT_EQ(flags, request <= 2 ? fault : 0x02) << int(fault) << " request " << request;
    }
    EXPECT_EQ(mbi_.faultFlags, 0);
  }
}

TEST_F(ModbusInterfaceTest, TheLineItselfRaisesEachFailureFlag) {
  uint8_t flags;
  // No pack at server 39.
  Exchange(kPartFrame);
  EXPECT_EQ(PollsUntilFlag(&flags), 1);
  EXPECT_EQ(flags, 0x08);
  // Two packs answering at once: pack 1 of a Narada line answers as 39, and
  // a second pack made to answer to 39 as well.
  mbi_.AddPack(1, PackMake::narada);
  mbi_.AddPack(2, PackMake::narada).inputOverride[4095] = 1;
  mbi_.Pack(2)->address = 1;
  Exchange(kPartFrame);
  PollsUntilFlag(&flags);
  EXPECT_EQ(flags, 0x04);
  // A tunnel request whose byte 6 is not 8 (sum fixed up by hand).
  Bytes refused = kPartFrame;
  refused[6] = 0x07;
  // Lowering byte 6 by one lowers the sum from 0x02D4 to 0x02D3. With the old sum the frame would
  // get no reply at all, and the 0x10 flag would never show.
  refused[16] = 0xD3;
  Exchange(refused);
  PollsUntilFlag(&flags);
  EXPECT_EQ(flags, 0x10);
}

TEST_F(ModbusInterfaceTest, ASilentModuleAndABadSumGetNoReply) {
  bus_.Module(ModuleType::mbi, 1)->faults.silent = true;
  EXPECT_TRUE(Exchange(kStatus).empty());
  bus_.Module(ModuleType::mbi, 1)->faults.silent = false;
  Bytes bad = kStatus;
  // Byte 8 is the low sum byte of the ten-byte frame; the content stays valid, so only the sum can
  // be the reason for the silence.
  bad[8] ^= 1;
  EXPECT_TRUE(Exchange(bad).empty());
  EXPECT_EQ(Exchange(kStatus), ShortReply(0x00));
  // The sum is correct for address 2, so the silence comes from the address.
  const Bytes toMbi2 = {0xAA, 0x08, 0x05, 0x02, 0x04, 0x00, 0x00, 0x01, 0x12, 0x55};
  EXPECT_TRUE(Exchange(toMbi2).empty()) << "no MBI 2 on the bus";
}

TEST_F(ModbusInterfaceTest, EveryCommandsConfigurationByteIsRecorded) {
  mbi_.AddPack(1, PackMake::narada);
  // The two status polls differ only in their configuration byte, 1 and then 0, which shows that
  // the byte is recorded per command and not carried over.
  for (const Bytes* f : {&kPoll, &kPartFrame, &kStatusConfig1, &kStatus, &kFetch, &kClear}) Exchange(*f);
  ASSERT_EQ(mbi_.Commands().size(), 6u);
  const uint8_t controls[] = {0, 1, 4, 4, 2, 3};
  const uint8_t configs[] = {0, 0, 1, 0, 0, 0};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(mbi_.Commands()[i].control, controls[i]) << i;
    EXPECT_EQ(mbi_.Commands()[i].config, configs[i]) << i;
  }
  EXPECT_EQ(mbi_.Commands()[1].modbus.size(), 8u);
  EXPECT_TRUE(mbi_.Commands()[2].modbus.empty());
}

// A send frame to MBI 1 around `modbus` (eight bytes).
Bytes SendFrame(const Bytes& modbus, uint8_t config) {
  // Seven head bytes, eight of Modbus, two for the sum and the closing 0x55. The length and byte 6
  // in the head are fixed, so modbus must hold exactly eight bytes.
  Bytes f(18, 0);
  const Bytes head = {0xAA, 0x10, 0x05, 0x01, 0x01, config, 0x08};
  std::copy(head.begin(), head.end(), f.begin());
  std::copy(modbus.begin(), modbus.end(), f.begin() + 7);
  f[17] = 0x55;
  return WithSum(f);
}

TEST_F(ModbusInterfaceTest, ALibmodbusPackAnswersThroughTheModule) {
  BatteryPack& pack = mbi_.AddPack(5, PackMake::delta, PackBackend::libmodbus);
  pack.values.milliamps = -10000;
  const Bytes values = {0x05, 0x04, 0x00, 0x97, 0x00, 0x17, 0x00, 0x00};  // 151, 23 registers
  Bytes good = values;
  // The CRC is taken over the first six bytes and appended low byte first, the reverse of the
  // register order.
  const uint16_t crc = ModbusCrc(good.data(), 6);
  good[6] = static_cast<uint8_t>(crc);
  good[7] = static_cast<uint8_t>(crc >> 8);
  uint8_t flags;

  Exchange(SendFrame(good, 1));
  EXPECT_EQ(PollsUntilFlag(&flags), 1);
  EXPECT_EQ(flags, 0x02) << mbi_.LastRefusal();
  Bytes r = Exchange(kFetch);
  ASSERT_EQ(r.size(), 10u + 3 + 46 + 2 + 3);
  EXPECT_EQ(Bytes(r.begin() + 10, r.begin() + 13), Bytes({0x05, 0x04, 46}));
  // The reply starts at register 151 in bytes 13 and 14, so 152, the current, is at 15; -10000 mA
  // reads as 29000 there.
  EXPECT_EQ(Word(r, 15), 29000);
  // The answer between header and trailer must match the model's own byte for byte, whichever
  // backend produced it.
  EXPECT_EQ(Bytes(r.begin() + 10, r.end() - 3), ModelAnswer(pack, good));

  Bytes badCrc = good;
  badCrc[7] ^= 0x40;
  Exchange(SendFrame(badCrc, 1));
  PollsUntilFlag(&flags);
  EXPECT_EQ(flags, 0x08) << "libmodbus does not answer a bad CRC";
  EXPECT_EQ(mbi_.LastRefusal(), "Invalid CRC");

  Bytes outside = {0x05, 0x04, 0x00, 0x97, 0x00, 0x18, 0x00, 0x00};  // 151 to 174
  const uint16_t outsideCrc = ModbusCrc(outside.data(), 6);
  outside[6] = static_cast<uint8_t>(outsideCrc);
  outside[7] = static_cast<uint8_t>(outsideCrc >> 8);
  Exchange(SendFrame(outside, 1));
  PollsUntilFlag(&flags);
  EXPECT_EQ(flags, 0x02);
  r = Exchange(kFetch);
  // A Modbus exception is five bytes: server, function with its top bit set, code and CRC. It
  // counts as an answer, hence the 0x02 flag above.
  ASSERT_EQ(r.size(), 10u + 5 + 3);
  EXPECT_EQ(Bytes(r.begin() + 10, r.begin() + 13), Bytes({0x05, 0x84, 0x02}));
  // All three requests reached the pack, but the one with the bad CRC got no answer.
  EXPECT_EQ(pack.requests, 3u);
  EXPECT_EQ(pack.answers, 2u);
}

TEST(ModbusInterfaceControlTest, ModulesPacksAndKnobsFromTheControlInterface) {
  ManualTimeSource time;
  BoardModel board(&time);
  // Runs one command and checks whether it was accepted; with expectOk false the refusal is what
  // is tested, and the answer appears in the message on a mismatch.
  const auto run = [&board](const std::string& command, bool expectOk = true) {
    bool ok = false;
    const std::string answer = board.Control(command, &ok);
    EXPECT_EQ(ok, expectOk) << command << " -> " << answer;
    return answer;
  };
  EXPECT_EQ(board.Rbus().Mbi(1), nullptr) << "no Modbus interface in the default plant";
  run("rbus add mbi 2");
  run("rbus add mbi 5", false);
  run("rbus mbi 2 pack 3 narada");
  run("rbus mbi 2 pack 5 delta libmodbus");
  // One command may carry several settings in a row. Cells and temperatures count from 1 here and
  // from 0 in the model: cell 1 is cellMillivolts[0], and temperature 2 of 31.5 becomes 315 in
  // celsiusTenths[1].
  run("rbus mbi 2 pack 3 cell 1 3412 current -12300 temperature 2 31.5 model ABC123 serial SN0042 hardware 1 0 3 0 7");
  run("rbus mbi 2 pack 5 cells 20 soc 87 soh 91 date 2024 2 29 input 152 29000 status 2 from 9");
  run("rbus mbi 2 delay 2 fault 0x08 4 fw 43");
  ModbusInterface* mbi = board.Rbus().Mbi(2);
  ASSERT_NE(mbi, nullptr);
  EXPECT_EQ(board.Rbus().Module(ModuleType::mbi, 2)->firmware, 43);
  EXPECT_EQ(mbi->delayPolls, 2u);
  EXPECT_EQ(mbi->faultFlags, 0x08);
  EXPECT_EQ(mbi->faultRequests, 4u);
  const BatteryPack* narada = mbi->Pack(3);
  ASSERT_NE(narada, nullptr);
  EXPECT_EQ(narada->values.cellMillivolts[0], 3412);
  EXPECT_EQ(narada->values.milliamps, -12300);
  EXPECT_EQ(narada->values.celsiusTenths[1], 315);
  EXPECT_EQ(narada->values.model, "ABC123");
  EXPECT_EQ(narada->values.hardware[4], 7);
  const BatteryPack* delta = mbi->Pack(5);
  ASSERT_NE(delta, nullptr);
  EXPECT_EQ(delta->backend, PackBackend::libmodbus);
  EXPECT_EQ(delta->values.cells, 20);
  EXPECT_EQ(delta->values.day, 29);
  EXPECT_EQ(delta->inputOverride.at(152), 29000);
  EXPECT_EQ(delta->answerFrom, 9);
  const std::string described = run("rbus");
  EXPECT_NE(described.find("mbi2 port 1 address 2 fw 43"), std::string::npos) << described;
  EXPECT_NE(described.find("pack 3 narada server 41 model"), std::string::npos) << described;
  EXPECT_NE(described.find("pack 5 delta server 5 libmodbus"), std::string::npos) << described;
  run("rbus mbi 2 pack 3 wattage 5", false);
  run("rbus mbi 2 pack 9 narada", false);
  // Pack 4 was never added, and setting a value does not create it.
  run("rbus mbi 2 pack 4 soc 5", false);
  // Ends the life of the pack that delta points to; the pointer must not be used from here on.
  run("rbus mbi 2 pack 5 remove");
  EXPECT_EQ(mbi->Pack(5), nullptr);
  run("rbus mbi 2 delay forever");
  EXPECT_TRUE(mbi->neverReady);
  // The settings above are made directly in the model and are not recorded as R-Bus commands.
  EXPECT_EQ(run("rbus mbi 2 commands"), "");
  run("rbus mbi 2 silent");
  EXPECT_TRUE(board.Rbus().Module(ModuleType::mbi, 2)->faults.silent);
}

}  // namespace
}  // namespace gn5sim
