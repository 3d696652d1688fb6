// The request record's byte orders and text, as the pages lay them out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "WebRequest.h"

namespace {

// Fixes the byte layout of the request record by decoding hand-written bytes and by encoding known
// values. It also pins the text limit, the packing of IPv4 addresses and the ranges that decide
// what an update target refers to.
TEST(WebRequestCodec, ReadsEachFieldInItsOwnByteOrder) {
  uint8_t record[kWebRequestBytes] = {};
  // The 16-bit fields are little-endian, so 0x34 0x12 reads as 0x1234. The three values at offsets
  // 11, 15 and 19 are big-endian, so 0x00 0x00 0x01 0x00 reads as 0x100.
  const uint8_t head[] = {0x34, 0x12, 0x07, 0x6E, 0x01, 0x29, 0x03, 0x90, 0x05, 0x09, 0x0A,
                          0x01, 0x02, 0x03, 0x04, 0xF0, 0xE0, 0xD0, 0xC0, 0x00, 0x00, 0x01, 0x00};
  std::memcpy(record, head, sizeof head);
  const WebRequest r = DecodeWebRequest(record);
  EXPECT_EQ(r.stringCmd, 0x1234);
  EXPECT_EQ(r.jarCmd, 7);
  EXPECT_EQ(r.object, 0x016E);
  EXPECT_EQ(r.operation, 0x29);
  EXPECT_EQ(r.updateTarget, 0x9003);
  EXPECT_EQ(r.updateJar, 5);
  EXPECT_EQ(r.parameter, 9);
  EXPECT_EQ(r.parameter2, 10);
  EXPECT_EQ(r.value, 0x01020304u);
  EXPECT_EQ(r.value2, 0xF0E0D0C0u);
  EXPECT_EQ(r.value3, 0x00000100u);
}

TEST(WebRequestCodec, TextStopsAtThirtyTwoCharactersWhateverFollows) {
  struct Case {
    std::string sent;
    std::string read;
  } cases[] = {
      {"Main", "Main"},
      {std::string(32, 'x'), std::string(32, 'x')},
      {std::string(32, 'y') + "TAIL", std::string(32, 'y')},  // bytes 55 on are not text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    uint8_t record[kWebRequestBytes] = {};
    std::memcpy(record + 23, c.sent.data(), std::min<size_t>(c.sent.size(), kWebRequestBytes - 23));
    // Building a string from the text needs a closing zero, so the cases with 32 characters also
    // show that the decoder adds one after a full field.
    EXPECT_EQ(std::string(DecodeWebRequest(record).text), c.read);
  }
}

TEST(WebRequestCodec, Ipv4ValueKeepsTheFirstOctetInTheLowestByte) {
  EXPECT_EQ(WebIpv4Value(10, 1, 2, 3), 0x0302010Au);
  WebRequest r{};
  // Packs to 0x1401A8C0, with 192 (0xC0) lowest and 20 (0x14) highest. The big-endian write then
  // puts 20 first.
  r.value = WebIpv4Value(192, 168, 1, 20);
  uint8_t record[kWebRequestBytes];
  EncodeWebRequest(r, record);
  // Big-endian on the wire: the last octet comes first.
  const uint8_t wire[] = {20, 1, 168, 192};
  EXPECT_EQ(std::memcmp(record + 11, wire, 4), 0);
  EXPECT_EQ(DecodeWebRequest(record).value, r.value);
}

// Cases sit on both sides of the entity range: 99 and 2233 are outside, 100 and 2232 inside. A
// number that fits none of the ranges, such as 0xBFFF, counts as a string number.
TEST(WebRequestCodec, TargetRangesAreTestedInOrder) {
  struct Case {
    uint16_t target;
    WebTargetKind kind;
  } cases[] = {
      {0xC06F, WebTargetKind::remoteModule},     {0xCFFF, WebTargetKind::remoteModule},
      {0x9001, WebTargetKind::temperatureGroup}, {0x9FFF, WebTargetKind::temperatureGroup},
      {100, WebTargetKind::virtualEntity},       {2232, WebTargetKind::virtualEntity},
      {99, WebTargetKind::stringNumber},         {2233, WebTargetKind::stringNumber},
      {0, WebTargetKind::stringNumber},          {0xBFFF, WebTargetKind::stringNumber},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyUpdateTarget(c.target), c.kind) << c.target;
}

}  // namespace
