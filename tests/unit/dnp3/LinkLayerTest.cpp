// The link layer: frame checks, the secondary station's answers, the frames
// it builds, and the re-framing of a TCP byte stream.
#include <sys/socket.h>

#include "Dnp3TestSupport.h"

namespace {

constexpr uint16_t kOutstation = 1;
constexpr uint16_t kMaster = 0;

Octets Request(uint8_t seq = 0xC0) { return {seq, 0xC1, 0x01, 0x3C, 0x02, 0x06}; }  // transport + app header + class 1 poll

class LinkLayerTest : public Dnp3Test {};

TEST(LinkCrcTest, TheTwoFramesOfTheResetExampleCarryTheirCrc) {
  const uint8_t reset[] = {0x05, 0x64, 0x05, 0xC0, 0x01, 0x00, 0x00, 0x00};
  const uint8_t ack[] = {0x05, 0x64, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00};
  EXPECT_EQ(DnpCrc(reset, 8), 0xF891);
  EXPECT_EQ(DnpCrc(ack, 8), 0xC0F9);
  for (int i = 0; i < 256; ++i) {
    const uint8_t octet = static_cast<uint8_t>(i);
    EXPECT_EQ(DnpCrc(&octet, 1), MasterCrc(&octet, 1)) << i;
  }
}

TEST_F(LinkLayerTest, ResetLinkStatesIsAcknowledgedAndTheSecondaryBecomesIdle) {
  Receive({0x05, 0x64, 0x05, 0xC0, 0x01, 0x00, 0x00, 0x00, 0x91, 0xF8});
  auto frames = Sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].raw, (Octets{0x05, 0x64, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0xF9, 0xC0}));
  EXPECT_EQ(context.uiLinkSecondaryState, kSecIdle);
  EXPECT_EQ(context.uiLinkEFCB, 1u);
}

TEST_F(LinkLayerTest, FramesThatFailACheckAreDroppedWithoutAnswer) {
  constexpr uint16_t kMaster5 = 5;  // a master address with neighbours on both sides
  ptrDNP3MasterRecords[0].usMasterAddress = kMaster5;
  Octets badHeader = MasterFrame(0xC0, kOutstation, kMaster5);
  badHeader[8] ^= 0xFF;
  Octets badBlock = MasterFrame(0xC4, kOutstation, kMaster5, Request());
  badBlock[12] ^= 0x01;
  Octets shortLength = {0x05, 0x64, 0x04, 0xC0, 0x01, 0x00, 0x05, 0x00};
  PutCrc(&shortLength, 0);  // a valid CRC over a LENGTH below 5
  const struct {
    const char* name;
    Octets frame;
    int code;
  } cases[] = {
      {"bad header CRC", badHeader, kBadHeaderCrc},
      {"bad block CRC", badBlock, kBadBlockCrc},
      {"LENGTH below 5", shortLength, kShortFrame},
      {"source above the master's", MasterFrame(0xC0, kOutstation, kMaster5 + 1), kWrongSource},
      {"source below the master's", MasterFrame(0xC0, kOutstation, kMaster5 - 1), kWrongSource},
      {"wrong destination", MasterFrame(0xC0, 9, kMaster5), kWrongDestination},
      {"reserved destination 0xFFFC", MasterFrame(0xC0, 0xFFFC, kMaster5), kWrongDestination},
      {"reserved destination 0xFFF0", MasterFrame(0xC0, 0xFFF0, kMaster5), kWrongDestination},
      {"nine octets", Octets(badHeader.begin(), badHeader.begin() + 9), kShortFrame},
  };
  for (const auto& c : cases) {
    MessageBuffer chunk;
    InitDNP3Buffer(&chunk);
    std::copy(c.frame.begin(), c.frame.end(), chunk.ucData);
    chunk.usLength = static_cast<uint16_t>(c.frame.size());
    EXPECT_EQ(DNP3DataLinkLayer(&context, &chunk), c.code) << c.name;
    EXPECT_TRUE(Sent().empty()) << c.name;
  }
  EXPECT_EQ(context.uiLinkSecondaryState, kSecUnReset);
  EXPECT_EQ(DNP3BuffersAvaliable(), kDnp3Buffers);
}

TEST_F(LinkLayerTest, BroadcastAddressesAreServedLikeTheOutstationsOwn) {
  for (uint16_t destination : {0xFFFD, 0xFFFE, 0xFFFF}) {
    Receive(MasterFrame(0xC9, destination, kMaster));  // request link status
    auto frames = Sent();
    ASSERT_EQ(frames.size(), 1u) << destination;
    EXPECT_EQ(frames[0].function(), kLinkStatus);
    EXPECT_EQ(frames[0].source, kOutstation);
  }
}

TEST_F(LinkLayerTest, AConfirmedFrameRepeatedWithTheSameFcbIsAcknowledgedButNotPassedUpAgain) {
  static int fragments;
  fragments = 0;
  SetApplicationLayer([](DNP3connectionContext*, MessageBuffer*) -> MessageBuffer* {
    ++fragments;
    return nullptr;
  });
  Receive(MasterFrame(0xC0, kOutstation, kMaster));  // reset: expects FCB 1
  Sent();
  const Octets confirmed = MasterFrame(0xF3, kOutstation, kMaster, Request());  // FCB 1, FCV
  Receive(confirmed);
  Receive(confirmed);
  auto frames = Sent();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].function(), kAck);
  EXPECT_EQ(frames[1].function(), kAck);
  EXPECT_EQ(fragments, 1);
  Receive(MasterFrame(0xD3, kOutstation, kMaster, Request(0xC1)));  // FCB 0: the next one
  EXPECT_EQ(fragments, 2);
}

TEST_F(LinkLayerTest, TheSecondaryAnswersEachPrimaryFunctionAsTheTableSays) {
  const struct {
    uint8_t control;
    int answer;  // -1: no answer
  } cases[] = {
      {0xC9, kLinkStatus},    // request link status
      {0xD9, kNotSupported},  // the same with FCV
      {0xC2, kNotSupported},  // test link states without FCV
      {0xD2, kNack},          // test link states before a reset
      {0xC3, kNotSupported},  // confirmed user data without FCV
      {0xCE, kNotSupported},  // function 14
      {0xD4, -1},             // unconfirmed user data with FCV
  };
  for (const auto& c : cases) {
    Receive(MasterFrame(c.control, kOutstation, kMaster));
    auto frames = Sent();
    if (c.answer < 0) {
      EXPECT_TRUE(frames.empty()) << std::hex << int{c.control};
      continue;
    }
    ASSERT_EQ(frames.size(), 1u) << std::hex << int{c.control};
    EXPECT_EQ(frames[0].function(), c.answer) << std::hex << int{c.control};
    EXPECT_FALSE(frames[0].prm());
    EXPECT_EQ(frames[0].length, 5);
  }
}

// After a reset the frame count bit tells a new frame from a repeat: one
// row per frame of the sequence, with the answer, whether the data went up
// and the FCB expected next.
TEST_F(LinkLayerTest, InIdleTheFrameCountBitTellsANewFrameFromARepeat) {
  static int fragments;
  fragments = 0;
  SetApplicationLayer([](DNP3connectionContext*, MessageBuffer*) -> MessageBuffer* {
    ++fragments;
    return nullptr;
  });
  const struct {
    const char* name;
    uint8_t control;
    bool data;
    int answer;  // -1: none
    int up;      // fragments passed up so far
    uint32_t expected;
  } rows[] = {
      {"reset", 0xC0, false, kAck, 0, 1},
      {"test, FCB as expected", 0xF2, false, kAck, 0, 0},
      {"test repeated", 0xF2, false, -1, 0, 0},
      {"test, the next FCB", 0xD2, false, kAck, 0, 1},
      {"confirmed data, FCB as expected", 0xF3, true, kAck, 1, 0},
      {"confirmed data repeated", 0xF3, true, kAck, 1, 0},
      {"confirmed data, the next FCB", 0xD3, true, kAck, 2, 1},
      {"confirmed data, an FCB out of turn", 0xD3, true, kAck, 2, 1},
  };
  for (const auto& r : rows) {
    Receive(MasterFrame(r.control, kOutstation, kMaster, r.data ? Request() : Octets{}));
    auto frames = Sent();
    if (r.answer < 0) {
      EXPECT_TRUE(frames.empty()) << r.name;
    } else {
      ASSERT_EQ(frames.size(), 1u) << r.name;
      EXPECT_EQ(frames[0].function(), r.answer) << r.name;
    }
    EXPECT_EQ(fragments, r.up) << r.name;
    EXPECT_EQ(context.uiLinkEFCB, r.expected) << r.name;
  }
}

TEST_F(LinkLayerTest, UnconfirmedRequestsAreAnsweredWithoutAReset) {
  Receive(MasterFrame(0xC4, kOutstation, kMaster, Request(0xC5)));
  auto frames = Sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].function(), kUnconfirmedUserData);
  EXPECT_TRUE(frames[0].prm());
  EXPECT_TRUE(frames[0].crcOk);
  ASSERT_EQ(frames[0].data.size(), 5u);
  EXPECT_EQ(frames[0].data[0], 0xC1);  // transport: FIR FIN, sequence 1
  EXPECT_EQ(frames[0].data[1], 0xC1);  // application: FIR FIN, the request's sequence
  EXPECT_EQ(frames[0].data[2], 0x81);
  EXPECT_EQ(context.ucLastRxSequenceNumber, 5);
}

TEST_F(LinkLayerTest, AfterThe33rdAllocationSecondaryRepliesCarryDfcUntilARelease) {
  std::vector<MessageBuffer*> held;
  for (int i = 0; i < kDnp3Buffers; ++i) held.push_back(AllocateDNP3Buffer(BufferOwner::bo_network));
  EXPECT_EQ(uiDFC.load(), 0u);
  EXPECT_EQ(AllocateDNP3Buffer(BufferOwner::bo_network), nullptr);
  EXPECT_EQ(uiDFC.load(), 1u);
  // With the pool empty nothing can be received or sent.
  Receive(MasterFrame(0xC9, kOutstation, kMaster));
  EXPECT_TRUE(Sent().empty());
  // A frame built while the flag stands (another connection's buffers came
  // back through its own chain) carries it.
  MessageBuffer* spare = held.back();
  held.pop_back();
  DeallocateDNP3Buffer(spare);
  EXPECT_EQ(uiDFC.load(), 0u);
  uiDFC = 1;
  DNP3DataLinkLayerResponse(&context, kAck, 1, 0, nullptr);
  auto frames = Sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].fcvDfc());
  DeallocateDNP3Buffer(held.back());
  EXPECT_EQ(uiDFC.load(), 0u);
  held.pop_back();
  for (MessageBuffer* b : held) DeallocateDNP3Buffer(b);
  EXPECT_EQ(DNP3BuffersAvaliable(), kDnp3Buffers);
}

TEST_F(LinkLayerTest, TwoFramesInOneReadAndOneFrameOverTwoReadsAreAllServed) {
  Octets two = MasterFrame(0xC9, kOutstation, kMaster);
  const Octets reset = MasterFrame(0xC0, kOutstation, kMaster);
  two.insert(two.end(), reset.begin(), reset.end());
  Receive(two);
  auto frames = Sent();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].function(), kLinkStatus);
  EXPECT_EQ(frames[1].function(), kAck);

  const Octets request = MasterFrame(0xC4, kOutstation, kMaster, Octets(40, 0x00));
  for (size_t cut : {1, 9, 10, 11, 30}) {
    Receive(Octets(request.begin(), request.begin() + static_cast<long>(cut)));
    EXPECT_TRUE(Sent().empty()) << cut;
    EXPECT_EQ(context.usStreamLength, cut);
    Receive(Octets(request.begin() + static_cast<long>(cut), request.end()));
    EXPECT_EQ(context.usStreamLength, 0) << cut;
  }
}

TEST_F(LinkLayerTest, NoiseBeforeAFrameIsPassedOver) {
  Octets noisy = {0x00, 0x05, 0x05, 0x64, 0x02};
  const Octets status = MasterFrame(0xC9, kOutstation, kMaster);
  noisy.insert(noisy.end(), status.begin(), status.end());
  Receive(noisy);
  auto frames = Sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].function(), kLinkStatus);
}

TEST_F(LinkLayerTest, AWriteToAClosedPeerEndsTheResponseWithoutASignal) {
  signal(SIGPIPE, SIG_DFL);  // the daemon would die here if a write raised it
  close(peer);
  peer = -1;
  Receive(MasterFrame(0xC9, kOutstation, kMaster));
  EXPECT_EQ(context.ucWriteFailed, 1);
  EXPECT_EQ(DNP3BuffersAvaliable(), kDnp3Buffers);
}

TEST_F(LinkLayerTest, FramesTheOutstationSendsDecodeCleanlyInTshark) {
  if (!TsharkAvailable()) GTEST_SKIP() << "tshark and text2pcap are needed";
  std::vector<std::pair<bool, Octets>> capture;
  auto exchange = [&](const Octets& in) {
    capture.push_back({true, in});
    Receive(in);
    for (const Frame& f : Sent()) capture.push_back({false, f.raw});
  };
  exchange(MasterFrame(0xC0, kOutstation, kMaster));                      // reset -> ACK
  exchange(MasterFrame(0xC9, kOutstation, kMaster));                      // link status
  exchange(MasterFrame(0xF3, kOutstation, kMaster, Request(0xC2)));       // confirmed -> ACK + response
  exchange(MasterFrame(0xC4, kOutstation, kMaster, Request(0xC3)));       // unconfirmed -> response
  ASSERT_EQ(capture.size(), 9u);
  auto decoded = DecodeWithTshark(capture, "-e dnp3.ctl.prm -e dnp3.ctl.prifunc -e dnp3.ctl.secfunc -e dnp3.dst -e dnp3.src -e dnp3.tr.fin -e dnp3.tr.fir "
                                  "-e dnp3.tr.seq -e dnp3.al.func -e dnp.hdr.CRC.status");
  ASSERT_EQ(decoded.lines.size(), 9u) << decoded.expert;
  EXPECT_EQ(decoded.expert, "");
  // Outbound frames: secondary function, addresses master 0 from outstation 1.
  auto field = [&](int line, int column) {
    std::string l = decoded.lines[static_cast<size_t>(line)];
    for (int c = 0; c < column; ++c) l = l.substr(l.find('\t') + 1);
    return l.substr(0, l.find('\t'));
  };
  EXPECT_EQ(field(1, 2), "0");   // ACK
  EXPECT_EQ(field(3, 2), "11");  // LINK STATUS
  EXPECT_EQ(field(5, 2), "0");   // ACK of the confirmed data
  EXPECT_EQ(field(6, 1), "4");   // the response as unconfirmed user data
  EXPECT_EQ(field(6, 0), "1");   // PRM
  EXPECT_EQ(field(6, 3), "0");   // to the master
  EXPECT_EQ(field(6, 4), "1");   // from the outstation
  EXPECT_EQ(field(6, 5), "1");   // FIN
  EXPECT_EQ(field(6, 6), "1");   // FIR
  EXPECT_EQ(field(6, 7), "1");   // first transport sequence
  EXPECT_EQ(field(6, 8), "129");  // RESPONSE
  EXPECT_EQ(field(8, 7), "2");
  for (int line = 0; line < 9; ++line) EXPECT_EQ(field(line, 9), "1") << "header CRC of frame " << line;
}

}  // namespace
