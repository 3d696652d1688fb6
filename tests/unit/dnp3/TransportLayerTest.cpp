// The transport layer: reassembly of request segments and segmenting of
// responses.
#include "Dnp3TestSupport.h"
#include "TimeFunctions.h"

namespace {

// Fragments the application layer was handed (and whether each was marked
// too long), and the response it gives.
std::vector<Octets> handed;
// Recorder() adds to both vectors in step, so entry i of each describes the same fragment. A test
// that indexes this one must clear it along with handed.
std::vector<bool> tooLong;
// Must be set before the segment that completes a request, because the response is built and sent
// within that call. Empty means that Recorder() returns no response at all.
Octets answer;

// The request is copied octet by octet instead of keeping its pointer, since its buffer is back in
// the pool when the transport layer returns.
MessageBuffer* Recorder(DNP3connectionContext*, MessageBuffer* request) {
  handed.emplace_back(request->ucData, request->ucData + request->usLength);
  tooLong.push_back(request->usError == kMergeTooBig);
  if (answer.empty()) return nullptr;
  MessageBuffer* response = AllocateDNP3Buffer(BufferOwner::bo_applicationTx);
  // Each round fills one buffer: the first is the response itself, later ones are hung on its
  // chain. An answer of 3000 octets becomes 2048 in the first buffer and 952 in the second.
  for (size_t at = 0; at < answer.size(); at += kDnp3BufferSize) {
    MessageBuffer* tail = at == 0 ? response : AddBufferToChain(response);
    const size_t n = std::min<size_t>(kDnp3BufferSize, answer.size() - at);
    AppendToBuffer(tail, answer.data() + at, static_cast<uint32_t>(n));
  }
  return response;
}

class TransportLayerTest : public Dnp3Test {
 protected:
  void SetUp() override {
    Dnp3Test::SetUp();
    if (IsSkipped()) return;
    handed.clear();
    tooLong.clear();
    answer.clear();
    SetApplicationLayer(Recorder);
  }
  // Puts the transport header in front of the data, so usLength is one more than the data. In the
  // header 0x80 is FIN, 0x40 is FIR and the low six bits are the sequence number: 0xC5 is a
  // complete fragment with sequence 5. The unit lives on the stack, so whatever the transport
  // layer keeps until the next segment has to be a copy.
  void Segment(uint8_t header, const Octets& data) {
    MessageBuffer unit;
    InitDNP3Buffer(&unit);
    unit.ucData[0] = header;
    std::copy(data.begin(), data.end(), unit.ucData + 1);
    unit.usLength = static_cast<uint16_t>(data.size() + 1);
    DNP3TransportLayer(&context, &unit);
  }
  // Transport headers and application lengths of the segments sent.
  std::vector<std::pair<uint8_t, size_t>> SegmentsSent() {
    std::vector<std::pair<uint8_t, size_t>> out;
    for (const Frame& f : Sent()) {
      EXPECT_TRUE(f.crcOk);
      // A frame without data has no transport header to read and is left out. For the others the
      // header octet is taken off the length.
      if (!f.data.empty()) out.push_back({f.data[0], f.data.size() - 1});
    }
    return out;
  }
};

TEST_F(TransportLayerTest, ASingleSegmentRequestIsAnsweredAtOnce) {
  Segment(0xC5, {1, 2, 3});
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0], (Octets{1, 2, 3}));
  EXPECT_EQ(context.ucLastRxSequenceNumber, 5);
  EXPECT_EQ(context.uiTransportRxState, kTransportIdle);
}

// The good run is 0x42 (FIR, 2), 0x03 (3), 0x84 (FIN, 4). A second 3 is dropped, so its 9 never
// shows up. A new FIR throws away what was gathered and starts again with 7. After 2, a 5 ends the
// assembly, and the FIN with 6 then has nothing to complete. A FIN that repeats 2 delivers nothing
// either.
TEST_F(TransportLayerTest, SegmentsAreReassembledOnceInOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint8_t, Octets>> segments;
    std::vector<Octets> fragments;
  } cases[] = {
      {"in order", {{0x42, {1}}, {0x03, {2}}, {0x84, {3}}}, {{1, 2, 3}}},
      {"a repeated middle", {{0x42, {1}}, {0x03, {2}}, {0x03, {9}}, {0x84, {3}}}, {{1, 2, 3}}},
      {"a new first segment", {{0x42, {1}}, {0x03, {2}}, {0x42, {7}}, {0x03, {8}}, {0x84, {3}}}, {{7, 8, 3}}},
      {"a gap", {{0x42, {1}}, {0x05, {2}}, {0x86, {3}}}, {}},
      {"FIN repeating the last", {{0x42, {1}}, {0x82, {2}}}, {}},
      {"FIN without FIR", {{0x81, {1}}}, {}},
      {"FIR FIN during an assembly", {{0x42, {1}}, {0xC9, {5}}}, {{5}}},
  };
  for (const Case& c : cases) {
    // The context is not reset between cases. Each one must therefore end idle and with a full
    // pool, or a leftover assembly would spoil the next.
    handed.clear();
    for (const auto& [header, data] : c.segments) Segment(header, data);
    EXPECT_EQ(handed, c.fragments) << c.name;
    EXPECT_EQ(context.uiTransportRxState, kTransportIdle) << c.name;
    EXPECT_EQ(DNP3BuffersAvaliable(), kDnp3Buffers) << c.name;
  }
}

// Cut down, a longer request would be carried out in part: the application
// layer gets it marked, to refuse it whole.
TEST_F(TransportLayerTest, AFragmentPast2048OctetsIsHandedOnMarkedTooLong) {
  // 1992 + 56 is exactly 2048 and still fits; 1992 + 57 = 2049 is the first length to be refused.
  const struct {
    size_t last;    // octets of the final segment after 8 x 249 = 1992
    bool refused;
  } cases[] = {{56, false}, {57, true}, {249, true}};
  for (const auto& c : cases) {
    handed.clear();
    tooLong.clear();
    Segment(0x40, Octets(249, 0xAA));
    for (uint8_t seq = 1; seq < 8; ++seq) Segment(seq, Octets(249, seq));
    Segment(0x88, Octets(c.last, 0x08));
    ASSERT_EQ(handed.size(), 1u) << c.last;
    EXPECT_EQ(tooLong[0], c.refused) << c.last;
    // A refused fragment holds the 1992 octets gathered before the last segment, because a merge
    // that does not fit adds nothing.
    EXPECT_EQ(handed[0].size(), c.refused ? 1992u : 2048u) << c.last;
    EXPECT_EQ(DNP3BuffersAvaliable(), kDnp3Buffers) << c.last;
  }
  // One line for each refused request, and those only at every tenfold.
  EXPECT_NE(console_.output.find("Request of 2049 octets refused, longer than 2048 (1)"), std::string::npos)
      << console_.output;
  // The third case, 1992 + 249 = 2241 octets, is the second refusal and must not print a line of
  // its own.
  EXPECT_EQ(console_.output.find("(2)"), std::string::npos) << console_.output;
  EXPECT_EQ(console_.output.find("MergeDNP3Buffers()"), std::string::npos) << console_.output;
  // A refusal does not carry into the next request.
  handed.clear();
  tooLong.clear();
  Segment(0xC9, {1, 2});
  ASSERT_EQ(tooLong.size(), 1u);
  EXPECT_FALSE(tooLong[0]);
}

// The sequence number runs on from one response to the next, so the cases depend on their order:
// the first uses 1, the second 2 and 3, the third 4 to 6. For 500 octets the cuts are 216 + 216 +
// 68, with FIR on the first segment and FIN on the last.
TEST_F(TransportLayerTest, ResponsesAreCutInto216OctetSegments) {
  const struct {
    size_t octets;
    std::vector<std::pair<uint8_t, size_t>> segments;  // transport header, application octets
  } cases[] = {
      {216, {{0xC1, 216}}},
      {217, {{0x42, 216}, {0x83, 1}}},
      {500, {{0x44, 216}, {0x05, 216}, {0x86, 68}}},
      {0, {}},
  };
  for (const auto& c : cases) {
    answer.assign(c.octets, 0x5A);
    if (c.octets == 0) answer.clear();
    Segment(0xC0, {0xC0, 0x01});
    EXPECT_EQ(SegmentsSent(), c.segments) << c.octets;
  }
}

// The chain is 2048 + 952 octets. Nine segments take 1944 from the first buffer, so the tenth has
// to join its last 104 octets to 112 from the second.
TEST_F(TransportLayerTest, AResponseLongerThanOneBufferIsSentFromItsChain) {
  answer.assign(3000, 0);
  // The values repeat only after 256 octets, so a lost or doubled segment of 216 would show in the
  // comparison.
  for (size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(i);
  Segment(0xC0, {0xC0, 0x01});
  Octets received;
  for (const Frame& f : Sent()) received.insert(received.end(), f.data.begin() + 1, f.data.end());
  EXPECT_EQ(received, answer);
  EXPECT_EQ(DNP3BuffersAvaliable(), kDnp3Buffers);
}

TEST_F(TransportLayerTest, AnInterMessageDelayPacesEveryFrame) {
  ptrDNP3MasterRecords[0].usInterMessageDelay = 20;
  answer.assign(500, 1);
  const uint32_t start = get_ms();
  Segment(0xC0, {0xC0, 0x01});
  // Only a lower bound is checked, as a sleep may run over. The unsigned difference stays right
  // even if the millisecond count wraps between the two readings.
  EXPECT_GE(get_ms() - start, 60u);  // three frames, each followed by 20 ms
  EXPECT_EQ(SegmentsSent().size(), 3u);
}

TEST_F(TransportLayerTest, APeerThatClosesDuringADelayedResponseEndsOnlyThatResponse) {
  // With the default action, a SIGPIPE from writing to the closed peer would kill the whole test
  // program, so reaching the checks below proves that none was raised.
  signal(SIGPIPE, SIG_DFL);
  ptrDNP3MasterRecords[0].usInterMessageDelay = 5;
  answer.assign(1500, 1);  // seven segments
  shutdown(peer, SHUT_RD);
  close(peer);
  peer = -1;
  Segment(0xC0, {0xC0, 0x01});
  EXPECT_EQ(context.ucWriteFailed, 1);
  // The response goes back to the pool although part of it was never sent.
  EXPECT_EQ(DNP3BuffersAvaliable(), kDnp3Buffers);
}

// ------------------------------------------------------------------ the pool

class BufferPoolTest : public Dnp3Test {};

TEST_F(BufferPoolTest, The33rdAllocationFailsAndOneReleaseClearsTheFlag) {
  std::vector<MessageBuffer*> held;
  for (int i = 0; i < kDnp3Buffers; ++i) {
    held.push_back(AllocateDNP3Buffer(BufferOwner::bo_linkLayer));
    ASSERT_EQ(held.back(), DNP3PoolBuffer(i));  // first fit by number
  }
  EXPECT_EQ(AllocateDNP3Buffer(BufferOwner::bo_linkLayer), nullptr);
  EXPECT_EQ(uiDFC.load(), 1u);
  DeallocateDNP3Buffer(held[7]);
  EXPECT_EQ(uiDFC.load(), 0u);
  // Buffer 7 is the only free one, so first fit has to return the same pointer. That keeps held
  // correct for the release loop below.
  EXPECT_EQ(AllocateDNP3Buffer(BufferOwner::bo_linkLayer), held[7]);
  for (MessageBuffer* b : held) DeallocateDNP3Buffer(b);
  DeallocateDNP3Buffer(held[0]);  // released twice: no harm
  EXPECT_EQ(DNP3BuffersAvaliable(), kDnp3Buffers);
}

// Both additions are given the first buffer, yet the third ends up behind the second: the chain is
// followed to its end before linking. The total of 3 x 2048 octets is kept in the first buffer.
TEST_F(BufferPoolTest, ReleasingTheFirstBufferOfAChainReleasesAllOfIt) {
  MessageBuffer* first = AllocateDNP3Buffer(BufferOwner::bo_applicationTx);
  MessageBuffer* second = AddBufferToChain(first);
  MessageBuffer* third = AddBufferToChain(first);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(FindLastBufferInChain(first), third);
  EXPECT_EQ(second->eOwner, BufferOwner::bo_applicationTx);
  EXPECT_EQ(first->uiTotalBufferSize, 3u * kDnp3BufferSize);
  third->usLength = 5;
  third->ucData[0] = 0x77;
  EXPECT_EQ(DNP3BuffersAvaliable(), kDnp3Buffers - 3);
  DeallocateDNP3Buffer(first);
  EXPECT_EQ(DNP3BuffersAvaliable(), kDnp3Buffers);
  // Reading through the old pointer works because a released buffer stays part of the pool.
  EXPECT_EQ(third->ucData[0], 0);  // nothing survives in a free buffer
  EXPECT_EQ(third->ucpNextBufferInChain, nullptr);
}

// The fill patterns differ by 0x80 at equal offsets, so each octet tells which buffer it came
// from. A read of 16 at 2040 takes 8 octets from the first buffer, ending in 0xFF, and 8 from the
// second, 0x80 to 0x87. At 4090 only 4096 - 4090 = 6 are left.
TEST_F(BufferPoolTest, ChainDataIsCopiedAcrossBufferBoundaries) {
  MessageBuffer* first = AllocateDNP3Buffer(BufferOwner::bo_applicationTx);
  MessageBuffer* second = AddBufferToChain(first);
  for (int i = 0; i < kDnp3BufferSize; ++i) {
    first->ucData[i] = static_cast<uint8_t>(i);
    second->ucData[i] = static_cast<uint8_t>(0x80 + i);
  }
  // The data was written directly, so the lengths must be set by hand; GetTotalLength() adds these
  // up.
  first->usLength = second->usLength = kDnp3BufferSize;
  EXPECT_EQ(GetTotalLength(first), 4096u);
  uint8_t out[16] = {};
  EXPECT_EQ(GetBufferData(first, 2040, 16, out), 16u);
  EXPECT_EQ(out[0], static_cast<uint8_t>(2040));
  EXPECT_EQ(out[7], static_cast<uint8_t>(2047));
  EXPECT_EQ(out[8], 0x80);
  EXPECT_EQ(out[15], 0x87);
  EXPECT_EQ(GetBufferData(first, 4090, 16, out), 6u);  // the chain ends first
  DeallocateDNP3Buffer(first);
}

// The last argument leaves out one leading octet of the added buffer, as for a transport header.
// So 2000 + 99 = 2099 is too long, while 2000 + 48 = 2048 just fits.
TEST_F(BufferPoolTest, AMergePast2048OctetsLeavesTheOldBufferAlone) {
  MessageBuffer* old = AllocateDNP3Buffer(BufferOwner::bo_transportRx);
  MessageBuffer* added = AllocateDNP3Buffer(BufferOwner::bo_transportRx);
  old->usLength = 2000;
  added->usLength = 100;
  EXPECT_EQ(MergeDNP3Buffers(old, added, 1), kMergeTooBig);
  EXPECT_EQ(old->usLength, 2000);
  added->usLength = 49;
  EXPECT_EQ(MergeDNP3Buffers(old, added, 1), 0);
  EXPECT_EQ(old->usLength, 2048);
  DeallocateDNP3Buffer(old);
  DeallocateDNP3Buffer(added);
}

TEST_F(BufferPoolTest, AWarmRestartLeavesTheBuffersOtherConnectionsHold) {
  MessageBuffer* held = AllocateDNP3Buffer(BufferOwner::bo_transportRx);
  held->usLength = 3;
  // Had this reset the whole pool, the status, the length and the free count would all show it.
  InitDNP3Buffers(0);
  EXPECT_EQ(held->eStatus, BufferStatus::bs_inUse);
  EXPECT_EQ(held->usLength, 3);
  EXPECT_EQ(DNP3BuffersAvaliable(), kDnp3Buffers - 1);
  DeallocateDNP3Buffer(held);
}

}  // namespace
