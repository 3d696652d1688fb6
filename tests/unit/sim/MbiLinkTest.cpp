// The simulated Modbus interface module as the controller's own R-Bus link
// reaches it through USART0 and its DMA page: a whole tunnelled exchange,
// with the longest answer a pack gives, arrives intact and validated.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "RBusFixture.h"

namespace {

using gn5sim::ModuleType;
using rbustest::RBusTest;

// Sends the 10- or 18-byte command to MBI 1 with the link's own exchange.
const Message& Command(Message& m, uint8_t control, uint8_t config, const std::vector<uint8_t>& modbus,
                       uint32_t expected, uint32_t capacity) {
  InitMessage(&m);
  std::vector<uint8_t> f = {0xAA, 0, 0x05, 0x01, control, config, static_cast<uint8_t>(modbus.size())};
  f.insert(f.end(), modbus.begin(), modbus.end());
  f.push_back(0);
  f.push_back(0);
  f.push_back(0x55);
  f[1] = static_cast<uint8_t>(f.size() - 2);
  const uint16_t sum = RbusFrameSum(f.data(), static_cast<uint32_t>(f.size()));
  f[f.size() - 3] = static_cast<uint8_t>(sum >> 8);
  f[f.size() - 2] = static_cast<uint8_t>(sum);
  std::copy(f.begin(), f.end(), m.txBuffer);
  m.adjustedTxLength = static_cast<uint32_t>(f.size());
  m.expectedRxLength = expected;
  m.maxRxLength = capacity;
  m.port = 1;
  m.responseExpected = 1;
  m.ucRbusType = kRbusTypeMbi;
  return *TxAndRxMessage(&m, 1);
}

TEST_F(RBusTest, ATunnelledReadOfFortySixRegistersComesBackWhole) {
  gn5sim::ModbusInterface& mbi = *Module(ModuleType::mbi, 1).mbi;
  mbi.AddPack(1, gn5sim::PackMake::narada).values.cellMillivolts[15] = 3199;
  const std::vector<uint8_t> read = {0x27, 0x04, 0x0F, 0xFF, 0x00, 0x2E, 0x00, 0x00};
  std::vector<uint8_t> request = read;
  const uint16_t crc = gn5sim::ModbusCrc(request.data(), 6);
  request[6] = static_cast<uint8_t>(crc);
  request[7] = static_cast<uint8_t>(crc >> 8);

  Message m;
  EXPECT_EQ(Command(m, 1, 0, request, 12, 50).error, 0);
  EXPECT_EQ(m.actualRxLength, 12u);
  EXPECT_EQ(Command(m, 4, 0, {}, 12, 50).error, 0);
  EXPECT_EQ(m.rxBuffer[6], 0x02);
  EXPECT_EQ(Command(m, 2, 0, {}, 200, 250).error, 0);
  ASSERT_EQ(m.actualRxLength, 10u + 3 + 92 + 2 + 3);
  EXPECT_EQ(m.rxBuffer[10], 0x27);
  EXPECT_EQ(m.rxBuffer[12], 92);
  EXPECT_EQ(m.rxBuffer[13 + 2 * 29] << 8 | m.rxBuffer[14 + 2 * 29], 3199) << "register 4124, cell 16";
  EXPECT_EQ(Command(m, 3, 1, {}, 12, 50).error, 0);
  ASSERT_EQ(mbi.Commands().size(), 4u);
  EXPECT_EQ(mbi.Commands()[3].config, 1);
}

}  // namespace
