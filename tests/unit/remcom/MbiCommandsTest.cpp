// The Modbus interface commands on the wire, the Modbus CRC and the check of
// a fetched Modbus answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MbiFixture.h"

namespace {

using mbitest::FetchReply;
using mbitest::Received;
using remcomtest::RemComTest;
using testing::ElementsAre;

// One input and the CRC-16 it must give, as a number. On the wire the low byte goes first, so
// 0x2F44 is sent as 44 2F.
struct CrcCase {
  std::vector<uint8_t> bytes;
  uint16_t crc;
};

TEST(Crc16, MatchesTheModbusCheckValues) {
  const CrcCase cases[] = {
      {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37},  // the catalogue's check value
      {{0x27, 0x04, 0x0F, 0xFF, 0x00, 0x0A}, 0x2F44},
      {{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, 0xCDC5},
      {{}, 0xFFFF},
  };
  // The empty row leaves the start value 0xFFFF untouched. Its data() may be null, so CRC16 must
  // not read at length 0.
  for (const CrcCase& c : cases) EXPECT_EQ(CRC16(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.crc);
}

TEST_F(RemComTest, AModbusRequestTravelsAsTheEighteenByteFrame) {
  const Message* m = SendModBusRequest(1, 1, 39, 0x04, 4095, 10, 0, 1);
  // The length byte 0x10 is the 18 bytes less two, and 08 counts the Modbus bytes from 27 to 2F.
  // The sum 0x02D4 goes high byte first, unlike the CRC, and takes in both the leading AA and the
  // closing 55.
  EXPECT_THAT(HeardFrames(), ElementsAre("AA 10 05 01 01 00 08 27 04 0F FF 00 0A 44 2F 02 D4 55"));
  EXPECT_EQ(m->ucRbusType, kRbusTypeMbi);
  EXPECT_EQ(m->expectedRxLength, 12u);
  EXPECT_EQ(m->maxRxLength, 50u);
  EXPECT_EQ(m->error, kRbusTimeout) << "no module answers";
}

TEST_F(RemComTest, TheOtherCommandsAreTenByteFramesWithTheirReplySizes) {
  struct Case {
    Message* (*command)(uint16_t, uint8_t, uint8_t, uint8_t);
    uint8_t control;
    uint32_t expected, capacity;
  };
  const Case cases[] = {{GetModBusResponse, 2, 200, 250}, {ClearModBusResponse, 3, 12, 50}, {GetMbiStatus, 4, 12, 50}};
  for (const Case& c : cases) {
    // Drops the previous command's frame, since ElementsAre below demands exactly one.
    board().Rbus().ClearHeard();
    const Message* m = c.command(1, 3, 1, 1);
    std::vector<uint8_t> frame{0xAA, 8, 5, 3, c.control, 1, 0, 0, 0, 0x55};
    // Taken while bytes 7 and 8 are still zero. For control 2 the bytes add up to 0x0112, sent as
    // 01 12.
    const uint16_t sum = RbusFrameSum(frame.data(), 10);
    frame[7] = static_cast<uint8_t>(sum >> 8);
    frame[8] = static_cast<uint8_t>(sum);
    EXPECT_THAT(HeardFrames(), ElementsAre(mbitest::Hex(frame))) << int{c.control};
    EXPECT_EQ(m->expectedRxLength, c.expected);
    EXPECT_EQ(m->maxRxLength, c.capacity);
    EXPECT_EQ(m->port, 1);
    EXPECT_EQ(m->responseExpected, 1);
  }
}

TEST_F(RemComTest, AReportServerIdRequestCarriesFourZeroBytes) {
  SendModBusRequest(1, 2, 41, 0x11, 0, 0, 0, 1);
  const uint8_t request[] = {41, 0x11, 0, 0, 0, 0};
  const uint16_t crc = CRC16(request, 6);
  const std::string modbus =
      mbitest::Hex({41, 0x11, 0, 0, 0, 0, static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)});
  // Stops here if nothing was sent, because the next line indexes the first frame.
  ASSERT_EQ(HeardFrames().size(), 1u);
  // Each byte takes three characters in the text, two digits and a space, so byte 7, the Modbus
  // server, starts at character 21.
  EXPECT_EQ(HeardFrames()[0].substr(7 * 3, modbus.size()), modbus);
}

// One answer and the request it is checked against. The server is what the answer carries, while
// the address is the pack's own: a Narada pack at 7 answers as 45, a Delta pack as its address.
struct CheckCase {
  const char* what;
  uint8_t server;
  uint8_t function;
  size_t dataBytes;
  int count;  // the byte count the answer claims (-1: its own)
  uint8_t asked;
  uint16_t registers;  // asked (0: report server id)
  uint8_t address;
  uint8_t make;
  // A value of -2 flips the count byte instead.
  int flip;  // data byte whose lowest bit flips after the CRC was made (-1: none)
  int result;
};

TEST(ModbusAnswerCheck, AcceptsOnlyTheAnswerAsked) {
  // A refused row should differ from a good answer in as little as possible. The count of 130
  // matches its 65 registers, so only the 128-byte limit refuses it; the claimed 40 matches 20
  // registers but not the 20 bytes carried.
  const CheckCase cases[] = {
      {"128 data bytes", 1, 0x03, 128, -1, 0x03, 64, 1, kMakeDelta, -1, 0},
      {"a count of 129", 1, 0x03, 129, -1, 0x03, 64, 1, kMakeDelta, -1, -1},
      {"a count of 130", 45, 0x04, 130, -1, 0x04, 65, 7, kMakeNarada, -1, -1},
      {"a Narada answer from pack 7's server", 45, 0x04, 20, -1, 0x04, 10, 7, kMakeNarada, -1, 0},
      {"a Narada answer from pack 6's server", 44, 0x04, 20, -1, 0x04, 10, 7, kMakeNarada, -1, -1},
      {"a Narada answer from the pack address", 7, 0x04, 20, -1, 0x04, 10, 7, kMakeNarada, -1, -1},
      {"a Delta answer from another pack", 3, 0x03, 20, -1, 0x03, 10, 4, kMakeDelta, -1, -1},
      {"the wrong function", 4, 0x04, 20, -1, 0x03, 10, 4, kMakeDelta, -1, -1},
      {"an exception reply", 4, 0x83, 1, -1, 0x03, 10, 4, kMakeDelta, -1, -1},
      {"a count beyond the reply", 4, 0x03, 20, 40, 0x03, 20, 4, kMakeDelta, -1, -1},
      {"a count short of the reply", 4, 0x03, 20, 18, 0x03, 9, 4, kMakeDelta, -1, -1},
      {"a zero count", 4, 0x03, 0, -1, 0x03, 0, 4, kMakeDelta, -1, -1},
      {"sixteen registers for twenty-three asked", 4, 0x04, 32, -1, 0x04, 23, 4, kMakeDelta, -1, -1},
      {"twenty-three registers for sixteen asked", 4, 0x04, 46, -1, 0x04, 16, 4, kMakeDelta, -1, -1},
      {"a flipped bit under the old CRC", 4, 0x04, 32, -1, 0x04, 16, 4, kMakeDelta, 5, -1},
      {"a flipped bit in the count under the old CRC", 4, 0x04, 32, -1, 0x04, 16, 4, kMakeDelta, -2, -1},
      {"the report-server-id answer", 40, 0x11, 12, -1, 0x11, 0, 2, kMakeNarada, -1, 0},
      {"an empty report-server-id answer", 40, 0x11, 0, -1, 0x11, 0, 2, kMakeNarada, -1, -1},
  };
  for (const CheckCase& c : cases) {
    std::vector<uint8_t> reply = FetchReply(1, c.server, c.function, std::vector<uint8_t>(c.dataBytes, 7), c.count);
    if (c.flip != -1) {
      // The answer starts at byte 10 with server and function, so the count is byte 12 and the
      // data begin at 13. A flip of 5 turns byte 18 from 7 to 6.
      reply[c.flip == -2 ? 12 : 13 + c.flip] ^= 1;
      gn5sim::SealRbusFrame(reply);  // the module seals what it forwards
    }
    const Message m = Received(reply);
    // Entity 151 is module 1. The registers come last here, after address and make, unlike in the
    // struct.
    EXPECT_EQ(CheckModBusResponseForErrors(151, &m, c.asked, c.address, c.make, c.registers), c.result) << c.what;
  }
}

// Offsets count from the start of the whole reply: 13 is the first data byte, and 7 holds 0x03E8,
// the fixture's default of 1000.
TEST(ModbusAnswerCheck, ARegisterIsReadHighByteFirst) {
  const Message m = Received(FetchReply(1, 1, 3, {0x12, 0x34, 0xFF, 0xFE}));
  EXPECT_EQ(GetRegister(&m, 13), 0x1234);
  EXPECT_EQ(GetRegister(&m, 15), 0xFFFE);
  EXPECT_EQ(GetRegister(&m, 7), 1000) << "the bus voltage count";
}

}  // namespace
