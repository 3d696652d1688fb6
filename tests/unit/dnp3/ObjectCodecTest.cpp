// The object header and value codec: requests read within their length,
// responses written into buffer chains.
#include "Dnp3TestSupport.h"
#include "ObjectCodec.h"

namespace {

// Drives the codec from both ends: requests are decoded from octets through a read cursor, and
// responses are encoded into pool buffers that may grow into a chain. The reading tests load the
// fixture's one request buffer, take values off it in sequence and check that errors neither
// overrun the data nor lose the position. The writing tests share a response buffer that is
// allocated on first use and given back in teardown, and compare the octets written. A last test
// covers the class tables that go with group 60.
class ObjectCodecTest : public Dnp3Test {
 protected:
  void TearDown() override {
    DeallocateDNP3Buffer(response);
    Dnp3Test::TearDown();
  }
  // Refills the same buffer on every call, so a pointer from an earlier call then sees the new
  // octets. The copy has no length check, so the octets must fit the buffer.
  MessageBuffer* Request(const Octets& octets) {
    InitDNP3Buffer(&request);
    std::copy(octets.begin(), octets.end(), request.ucData);
    request.usLength = static_cast<uint16_t>(octets.size());
    StartReading(&request, 0);
    return &request;
  }
  MessageBuffer* Response() {
    if (response == nullptr) response = AllocateDNP3Buffer(BufferOwner::bo_applicationTx);
    return response;
  }
  // Shows only the first buffer of the chain, and needs an earlier call of Response().
  Octets Written() { return Octets(response->ucData, response->ucData + response->usLength); }

  MessageBuffer request{};
  MessageBuffer* response = nullptr;
};

TEST_F(ObjectCodecTest, RequestHeadersDecodeByTheirQualifier) {
  const struct {
    Octets octets;
    uint16_t result;
    uint8_t group, variation, prefix, range;
    // The qualifier octet splits into a prefix code (bits 4 to 6) and a range code (bits 0 to 3):
    // 0x5B gives 5 and 11, 0x28 gives 2 and 8. A range fills start and stop and leaves the count
    // at 0, and a count does the reverse. On a bad or cut-off range the group, variation and codes
    // are still reported, but a header under three octets yields nothing.
    uint32_t start, stop, count;
  } cases[] = {
      {{0x3C, 0x02, 0x06}, 0, 60, 2, 0, 6, 0, 0, 0},
      {{0x1E, 0x01, 0x00, 0x05, 0x09}, 0, 30, 1, 0, 0, 5, 9, 0},
      {{0x1E, 0x01, 0x01, 0x05, 0x01, 0x09, 0x01}, 0, 30, 1, 0, 1, 0x105, 0x109, 0},
      {{0x02, 0x00, 0x07, 0x03}, 0, 2, 0, 0, 7, 0, 0, 3},
      {{0x02, 0x00, 0x08, 0x03, 0x01}, 0, 2, 0, 0, 8, 0, 0, 0x103},
      {{0x32, 0x01, 0x17, 0x01}, 0, 50, 1, 1, 7, 0, 0, 1},
      {{0x50, 0x01, 0x5B, 0x01}, 0, 80, 1, 5, 11, 0, 0, 1},
      {{0x01, 0x02, 0x09, 0x01, 0x00, 0x00, 0x00}, kResultBadHeader, 1, 2, 0, 9, 0, 0, 0},
      {{0x01, 0x02, 0x05}, kResultBadHeader, 1, 2, 0, 5, 0, 0, 0},
      // A 4-octet virtual-address range is no accepted qualifier: its range is not read.
      {{0x01, 0x02, 0x05, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}, kResultBadHeader, 1, 2, 0, 5, 0, 0, 0},
      {{0x01, 0x02}, kResultHeaderShort, 0, 0, 0, 0, 0, 0, 0},
      // Requests that end inside the range field: a parameter error, nothing read past them.
      {{0x1E, 0x01, 0x01, 0x05}, kResultRequestShort, 30, 1, 0, 1, 0, 0, 0},
      {{0x02, 0x00, 0x28}, kResultRequestShort, 2, 0, 2, 8, 0, 0, 0},
  };
  for (const auto& c : cases) {
    DnpObjectHeader h{};
    EXPECT_EQ(UnloadDnpObjectHeader(Request(c.octets), &h), c.result) << int{c.octets[0]};
    EXPECT_EQ(h.ucGroup, c.group);
    EXPECT_EQ(h.ucVariation, c.variation);
    EXPECT_EQ(h.ucObjectPrefixCode, c.prefix);
    EXPECT_EQ(h.ucRangeSpecifierCode, c.range);
    EXPECT_EQ(h.uiStartIndex, c.start);
    EXPECT_EQ(h.uiStopIndex, c.stop);
    EXPECT_EQ(h.uiObjectCount, c.count);
    // The cursor must stay within the request for failed headers as well.
    EXPECT_LE(request.ucPointer, request.ucData + request.usLength);
  }
}

TEST_F(ObjectCodecTest, ReadsThatRunOutConsumeNothingAndFlagTheRequest) {
  MessageBuffer* r = Request({0x01, 0x02, 0x03});
  // Four octets are asked for and three are there, so the result is 0 and the cursor stays put. As
  // 0 can also be a real value, the error field is what tells the two apart.
  EXPECT_EQ(UnloadLong(r), 0u);
  EXPECT_EQ(r->usError, kResultRequestShort);
  EXPECT_EQ(RequestOctetsLeft(r), 3);
  // The error does not block later reads: the two octets 0x01, 0x02 still come off, low octet
  // first.
  EXPECT_EQ(UnloadInt(r), 0x0201);
  EXPECT_EQ(UnloadInt48(r), 0u);
  EXPECT_EQ(UnloadByte(r), 0x03);
  EXPECT_EQ(RequestOctetsLeft(r), 0);
  EXPECT_EQ(UnloadByte(r), 0);
  EXPECT_EQ(r->usRemainingLength, 0);  // never wraps
  // At the end of the request the peek returns a number too large for a one-octet group, so it
  // cannot be taken for a real one.
  EXPECT_EQ(PeekAtTheNextGroup(r), 32766);
  // A remaining count larger than the data (a corrupt cursor) is bounded by the data.
  Request({0x01, 0x02});
  request.usRemainingLength = 500;
  EXPECT_EQ(RequestOctetsLeft(&request), 2);
}

TEST_F(ObjectCodecTest, IndexesValuesAndAttributesComeOffTheRequest) {
  MessageBuffer* r = Request({0x05, 0x34, 0x12, 0x01, 0x78, 0x56, 0x34, 0x12, 0x01, 0x10, 0x20, 0x01, 0x12});
  // Prefix code 0 takes no octets and returns the previous index plus 1. Starting from the largest
  // 32-bit value makes the first sum wrap to 0.
  uint32_t previous = 0xFFFFFFFF;
  for (uint32_t expected : {0u, 1u, 2u}) EXPECT_EQ(previous = UnloadIndex(r, 0, previous), expected);
  EXPECT_EQ(UnloadIndex(r, 1, 0), 5u);
  EXPECT_EQ(UnloadIndex(r, 2, 0), 0x1234u);
  // An index size that is not handled gives 0 and consumes nothing, so the next read starts at the
  // flags octet 0x01. The unknown variation 7 below behaves the same way.
  EXPECT_EQ(UnloadIndex(r, 4, 0), 0u);
  EXPECT_EQ(UnloadValue(r, 1), 0x12345678u);  // flags, then 32 bits
  EXPECT_EQ(UnloadValue(r, 2), 0x2010u);      // flags, then 16 bits
  EXPECT_EQ(UnloadValue(r, 7), 0u);
  EXPECT_EQ(UnloadInt(r), 0x1201);  // what follows is still in step
}

TEST_F(ObjectCodecTest, AttributeTextsAreBoundedByTheDestinationAndTheRequest) {
  char text[8];
  uint32_t value = 0;
  // An attribute is a type octet, a length octet and its data: here a text of 10 octets, then a
  // number of 2.
  MessageBuffer* r = Request({0x01, 0x0A, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0x02, 0x02, 0x34, 0x12});
  EXPECT_EQ(UnloadAttribute(r, text, sizeof text, &value), 0);
  // The 8-octet destination holds seven characters and the terminator.
  EXPECT_STREQ(text, "abcdefg");
  EXPECT_EQ(UnloadAttribute(r, text, sizeof text, &value), 0);  // the text's tail was passed over
  EXPECT_EQ(value, 0x1234u);
  r = Request({0x01, 0xFF, 'a', 'b'});  // claims 255 octets
  EXPECT_EQ(UnloadAttribute(r, text, sizeof text, &value), kResultRequestShort);
  // A text cut off by the end of the request is reported as an error, yet the part that was there
  // is delivered and terminated.
  EXPECT_STREQ(text, "ab");
  EXPECT_EQ(RequestOctetsLeft(r), 0);
  // The type is the known number type, but a length of 3 is not accepted. The last case has a type
  // that is itself unknown.
  r = Request({0x02, 0x03, 1, 2, 3});
  EXPECT_EQ(UnloadAttribute(r, text, sizeof text, &value), kResultVirtualRange);
  r = Request({0x09, 0x01, 1});
  EXPECT_EQ(UnloadAttribute(r, text, sizeof text, &value), kResultUnknownType);
}

TEST_F(ObjectCodecTest, AHeaderWithARangeIsWrittenAndItsCountFilled) {
  DnpObjectHeader h{};
  h.ucGroup = 30;
  h.ucVariation = 2;
  h.ucRangeSpecifierCode = 1;
  h.uiStartIndex = 5;
  h.uiStopIndex = 9;
  EXPECT_EQ(LoadDnpObjectHeader(Response(), &h), 0);
  EXPECT_EQ(Written(), (Octets{30, 2, 0x01, 0x05, 0x00, 0x09, 0x00}));
  // The count is derived from the range while writing: 9 - 5 + 1 = 5.
  EXPECT_EQ(h.uiObjectCount, 5u);
  // The pointer is left on the range field, behind group, variation and qualifier, so that the
  // field can be rewritten once the real count is known.
  EXPECT_EQ(response->ptrRange, response->ucData + 3);
}

TEST_F(ObjectCodecTest, TwelveBitsPackIntoTwoOctets) {
  MessageBuffer* out = Response();
  // The first bit goes into the lowest position: 1, 0, 1, 1, 0, 0, 0, 1 is 1 + 4 + 8 + 128 = 0x8D.
  // The other four bits fill the low half of a second octet.
  for (int bit : {1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1}) EXPECT_EQ(LoadValue(out, static_cast<uint64_t>(bit), 0), 0);
  EXPECT_EQ(LoadValue(out, kBitClose, 0), 0);
  EXPECT_EQ(Written(), (Octets{0x8D, 0x0F}));
  EXPECT_EQ(LoadValue(out, kBitClose, 0), 0);  // nothing open: nothing happens
  // A value other than 0 or 1 is refused and must not open a new octet, hence the unchanged length
  // below.
  EXPECT_EQ(LoadValue(out, 2, 0), kResultBadBit);
  EXPECT_EQ(out->usLength, 2);
}

TEST_F(ObjectCodecTest, ARangeRewriteTakesOutAnEmptyHeaderOrAddsToTheCount) {
  DnpObjectHeader h{};
  h.ucGroup = 2;
  h.ucVariation = 2;
  h.ucObjectPrefixCode = 2;
  h.ucRangeSpecifierCode = 8;
  MessageBuffer* out = Response();
  // These four octets stand in for a response header, which must survive when the empty object
  // header behind it is removed. The length is passed explicitly because the text contains zero
  // octets.
  AppendToBuffer(out, reinterpret_cast<const uint8_t*>("\xC0\x81\x00\x00"), 4);
  ASSERT_EQ(LoadDnpObjectHeader(out, &h), 0);
  EXPECT_EQ(out->usLength, 9);
  // No objects were counted, so the whole header goes: group, variation, qualifier and the
  // two-octet count.
  EXPECT_EQ(ReLoadRange(&context, out, &h), 0);
  EXPECT_EQ(out->usLength, 4);  // 5 octets taken out
  EXPECT_NE(console_.output.find("ReloadRange() backup 5"), std::string::npos);

  ASSERT_EQ(LoadDnpObjectHeader(out, &h), 0);
  ReloadShort(out->ptrRange, 2);  // a previous call wrote 2
  // This flag says that the header continues one from an earlier call, so the 3 new objects are
  // added to the 2 already in the field instead of replacing them.
  context.ucSameTxHeader = 1;
  h.uiObjectCount = 3;
  EXPECT_EQ(ReLoadRange(&context, out, &h), 0);
  EXPECT_EQ(GetShort(out->ptrRange), 5);
}

TEST_F(ObjectCodecTest, TextsArePaddedOrCutToTheirLength) {
  MessageBuffer* out = Response();
  // Twelve characters are cut to 11 without a terminator, while the shorter text below is filled
  // up with spaces.
  EXPECT_EQ(LoadString(out, "abcdefghijkl", 11), 0);
  EXPECT_EQ(LoadString(out, "xy", 4), 0);
  EXPECT_EQ(Written(), (Octets{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'x', 'y', ' ', ' '}));
  EXPECT_EQ(LoadString(out, nullptr, 4), kResultMissing);
}

TEST_F(ObjectCodecTest, NothingIsSplitAcrossTwoBuffersOfTheChain) {
  MessageBuffer* out = Response();
  // The length is set by hand to bring the buffer close to the mark without writing that much
  // data.
  out->usLength = kSuccessorFrom - 2;
  // The mark is no hard end: a value begun 2 octets before it may finish 2 octets behind it. The
  // next value would begin past the mark, so it opens a new buffer.
  EXPECT_EQ(LoadValue(out, 0x11223344, 4), 0);  // fits before the mark
  EXPECT_EQ(out->usLength, kSuccessorFrom + 2);
  EXPECT_EQ(LoadValue(out, 0xAABB, 2), 0);      // past the mark: a successor
  MessageBuffer* second = out->ucpNextBufferInChain;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->usLength, 2);
  EXPECT_EQ(second->ucData[0], 0xBB);
  second->usLength = kSuccessorFrom - 10;
  // The head of the chain is still what is passed in, and the writer finds the last buffer itself.
  // The text does not fit behind the 10 octets left before the mark, so it moves on whole and the
  // second buffer keeps its length.
  EXPECT_EQ(LoadString(out, "a text of thirty-six octets.........", 36), 0);
  ASSERT_NE(second->ucpNextBufferInChain, nullptr);  // the whole text moved on
  EXPECT_EQ(second->ucpNextBufferInChain->usLength, 36);
  EXPECT_EQ(GetTotalLength(out), static_cast<uint32_t>(kSuccessorFrom + 2 + kSuccessorFrom - 10 + 36));
}

TEST_F(ObjectCodecTest, Group60VariationsNameTheirClassesAndOnlySetableEntriesChange) {
  EXPECT_EQ(VariationToClass(2), DNP3Class::class1);
  EXPECT_EQ(VariationToClass(3), DNP3Class::class2);
  EXPECT_EQ(VariationToClass(4), DNP3Class::class3);
  // Variations run one ahead of the classes, as variation 1 stands for class 0.
  EXPECT_EQ(VariationToClass(1), DNP3Class::class0);
  ClassTable table[3];
  InitDefaultClass(table, 3);
  // Only the middle entry is opened for change, so its neighbours show whether the status is
  // respected.
  table[1].objectClassStatus = DNP3ClassStatus::setable;
  SetObjectClassByGroup(table, 3, DNP3Class::class2);
  EXPECT_EQ(table[0].objectClass, DNP3Class::class0);
  EXPECT_EQ(table[1].objectClass, DNP3Class::class2);
  // Enabling goes by the class an entry has now. The middle entry was just moved to class 2, and
  // the last one is still in class 0 and stays disabled.
  ControlEventsByClass(table, 3, DNP3Class::class2, DNP3ClassAlarm::enabled);
  EXPECT_EQ(table[1].objectClassAlarm, DNP3ClassAlarm::enabled);
  EXPECT_EQ(table[2].objectClassAlarm, DNP3ClassAlarm::disabled);
}

}  // namespace
