// The simulated battery packs: the CRC, both makes' register maps and the
// values encoded in them, the report-server-id answer, exception replies
// and silence, and libmodbus serving the same registers behind the module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BatteryPacks.h"
#include "PackLibmodbus.h"
#include "RBus.h"

namespace gn5sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds the eight bytes of a request: server, function, first register and count, the last two
// high byte first, then the CRC. Register 4095 is 0x0FFF and goes out as 0F FF. The server-id
// requests use the same shape with both numbers 0.
Bytes Request(uint8_t server, uint8_t function, uint16_t first, uint16_t count) {
  Bytes q = {server, function, static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first),
             static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
  AppendModbusCrc(q);
  return q;
}

// Reads one register and expects the pack's map to hold it. A refusal does not end the test, so
// the value is preset to a pattern that stands out in the caller's comparison.
uint16_t Register(const BatteryPack& pack, uint8_t function, uint16_t reg) {
  uint16_t value = 0xDEAD;
  EXPECT_TRUE(PackRegister(pack, function, reg, &value)) << reg;
  return value;
}

// One value set on a pack and the register that shows it.
struct RegisterCase {
  const char* what;
  // A plain function pointer, so the lambdas in the tables must not capture anything.
  void (*set)(PackValues&);
  uint16_t reg, value;
};

// Applies the cases in order (each keeps the ones before).
void ExpectRegisters(BatteryPack& pack, uint8_t function, const std::vector<RegisterCase>& cases) {
  for (const RegisterCase& c : cases) {
    // The value stays on the pack, which lets a later row with an empty setter check something
    // derived from earlier rows, such as the highest cell.
    c.set(pack.values);
    EXPECT_EQ(Register(pack, function, c.reg), c.value) << c.what;
  }
}

TEST(BatteryPacksTest, TheCrcMatchesThePartsRequest) {
  const Bytes q = Request(0x27, 0x04, 4095, 10);
  EXPECT_EQ(q, Bytes({0x27, 0x04, 0x0F, 0xFF, 0x00, 0x0A, 0x44, 0x2F}));
  // The CRC covers the six bytes before it and is sent low byte first: 0x2F44 appears in the frame
  // as 44 2F.
  EXPECT_EQ(ModbusCrc(q.data(), 6), 0x2F44);
  const Bytes standard = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};  // the textbook vector C5 CD
  EXPECT_EQ(ModbusCrc(standard.data(), standard.size()), 0xCDC5);
  // A narada pack answers at its number plus 38, so packs 1 and 8 are servers 39 and 46. A delta
  // pack answers at its own number.
  EXPECT_EQ(PackServer(PackMake::narada, 1), 39);
  EXPECT_EQ(PackServer(PackMake::narada, 8), 46);
  EXPECT_EQ(PackServer(PackMake::delta, 5), 5);
}

TEST(BatteryPacksTest, NaradaInputRegistersEncodeThePacksValues) {
  BatteryPack p(PackMake::narada, 3);
  // Voltage is cut to whole 10 mV, so 53125 mV reads 5312. Current is in 0.1 A around 10000:
  // -12300 mA gives 10000 - 123 = 9877, and 12700 mA gives 10127. Temperatures are tenths of a
  // degree plus 400, so -40 C is the lowest value that still encodes, as 0. Sixteen cells fill
  // 4109 to 4124.
  ExpectRegisters(p, 0x04, {
      {"voltage 10 mV", [](PackValues& v) { v.millivolts = 53125; }, 4095, 5312},
      {"current -12.3 A", [](PackValues& v) { v.milliamps = -12300; }, 4096, 9877},
      {"current 12.7 A", [](PackValues& v) { v.milliamps = 12700; }, 4096, 10127},
      {"remaining capacity", [](PackValues& v) { v.remainingCapacity = 61; }, 4097, 61},
      {"status word", [](PackValues& v) { v.status = 0x0203; }, 4102, 0x0203},
      {"state of charge 0.01 %", [](PackValues& v) { v.stateOfCharge = 87; }, 4103, 8700},
      {"cell count", [](PackValues& v) { v.cells = 20; }, 4108, 20},
      {"cell 1 mV", [](PackValues& v) { v.cellMillivolts[0] = 3412; }, 4109, 3412},
      {"cell 16 mV", [](PackValues& v) { v.cellMillivolts[15] = 3198; }, 4124, 3198},
      {"four sensors", [](PackValues&) {}, 4125, 4},
      {"sensor 1 at 25 C", [](PackValues& v) { v.celsiusTenths[0] = 250; }, 4126, 650},
      {"sensor 4 at -40 C", [](PackValues& v) { v.celsiusTenths[3] = -400; }, 4129, 0},
      {"no reading beyond", [](PackValues&) {}, 4141, 0},
  });
  uint16_t v;
  // The input map runs from 4095 to 4141, both included; these are its neighbours on either side.
  EXPECT_FALSE(PackRegister(p, 0x04, 4094, &v));
  EXPECT_FALSE(PackRegister(p, 0x04, 4142, &v));
  EXPECT_FALSE(PackRegister(p, 0x03, 4095, &v)) << "no holding registers";
  // An override wins over the computed value: the last current set above would read 10127 here.
  p.inputOverride[4096] = 1;
  EXPECT_EQ(Register(p, 0x04, 4096), 1);
}

TEST(BatteryPacksTest, DeltaRegistersEncodeThePacksValuesAndIdentity) {
  BatteryPack p(PackMake::delta, 5);
  PackValues& v = p.values;
  v.cells = 20;
  // The two version bytes share one register, the first in the high half: 0x1 and 0x23 read as
  // 0x0123.
  v.software[0] = 0x1;
  v.software[1] = 0x23;
  v.hardware[0] = 0xAB;
  v.hardware[1] = 0xCD;
  v.model = "A100";
  v.serial = "DLT-0001";
  v.year = 2023;
  v.month = 6;
  v.day = 15;
  EXPECT_EQ(Register(p, 0x03, 1), 20);
  EXPECT_EQ(Register(p, 0x03, 9), 0x0123);
  EXPECT_EQ(Register(p, 0x03, 10), 0xABCD);
  // Text is packed two characters to a register, the first in the high byte. The model starts at
  // 11 and the serial number at 13, whose eight characters end in register 16.
  EXPECT_EQ(Register(p, 0x03, 11), 'A' << 8 | '1');
  EXPECT_EQ(Register(p, 0x03, 12), '0' << 8 | '0');
  EXPECT_EQ(Register(p, 0x03, 13), 'D' << 8 | 'L');
  EXPECT_EQ(Register(p, 0x03, 16), '0' << 8 | '1');
  // Registers behind the end of the serial number read 0, up to 22, the last before the year.
  EXPECT_EQ(Register(p, 0x03, 17), 0);
  EXPECT_EQ(Register(p, 0x03, 22), 0);
  EXPECT_EQ(Register(p, 0x03, 23), 2023);
  EXPECT_EQ(Register(p, 0x03, 24), 6);
  EXPECT_EQ(Register(p, 0x03, 25), 15);
  // Here temperatures are whole degrees plus 50, so -10 C gives 40 and 125 C gives 175. Current is
  // in 10 mA around 30000: -10000 mA gives 29000 and 1490 mA gives 30149. Capacity is multiplied
  // by ten, 61 to 610. The highest cell and the two temperature extremes are computed from rows
  // above them, so the order of the rows matters.
  ExpectRegisters(p, 0x04, {
      {"cell 1 mV", [](PackValues& x) { x.cellMillivolts[0] = 3412; }, 1, 3412},
      {"sensor 1 at 25 C", [](PackValues& x) { x.celsiusTenths[0] = 250; }, 51, 75},
      {"sensor 2 at -10 C", [](PackValues& x) { x.celsiusTenths[1] = -100; }, 52, 40},
      {"sensor 4 at 125 C", [](PackValues& x) { x.celsiusTenths[3] = 1250; }, 54, 175},
      {"voltage 10 mV", [](PackValues& x) { x.millivolts = 53125; }, 151, 5312},
      {"current -10 A", [](PackValues& x) { x.milliamps = -10000; }, 152, 29000},
      {"current 1.49 A", [](PackValues& x) { x.milliamps = 1490; }, 152, 30149},
      {"current 40 A", [](PackValues& x) { x.milliamps = 40000; }, 152, 34000},
      {"state of charge", [](PackValues& x) { x.stateOfCharge = 87; }, 155, 87},
      {"state of health", [](PackValues& x) { x.stateOfHealth = 91; }, 156, 91},
      {"highest cell", [](PackValues&) {}, 157, 3412},
      {"highest temperature", [](PackValues&) {}, 159, 175},
      {"lowest temperature", [](PackValues&) {}, 160, 40},
      {"discharge events", [](PackValues& x) { x.dischargeEvents = 12; }, 161, 12},
      {"status", [](PackValues& x) { x.status = 2; }, 164, 2},
      {"alarms", [](PackValues& x) { x.alarms = 0x0410; }, 165, 0x0410},
      {"remaining capacity 0.1 Ah", [](PackValues& x) { x.remainingCapacity = 61; }, 173, 610},
  });
  uint16_t value;
  // Holding registers end at 25. Input registers start at 1 and end at 173.
  EXPECT_FALSE(PackRegister(p, 0x03, 26, &value));
  EXPECT_FALSE(PackRegister(p, 0x04, 0, &value));
  EXPECT_FALSE(PackRegister(p, 0x04, 174, &value));
}

TEST(BatteryPacksTest, NaradaServerIdAnswerCarriesTheFourStarredFields) {
  BatteryPack p(PackMake::narada, 7);
  p.values.model = "ABC123";
  p.values.software[0] = 2;
  p.values.software[1] = 5;
  p.values.serial = "SN0042";
  // As the controller sends it: a first register and count of 0.
  const Bytes a = ModelAnswer(p, Request(45, 0x11, 0, 0));
  // The zero bytes are added as one-character strings, because a literal converted to std::string
  // ends at its first zero. The data comes to 7 + 3 + 6 + 7 = 23 bytes.
  const std::string data = "ABC123*\x02\x05*\x01" + std::string(1, '\0') + "\x03" + std::string(1, '\0') +
                           "\x07*SN0042*";
  // Three bytes precede the data (server, function, byte count) and two CRC bytes follow it. The
  // size must hold before the bytes are indexed.
  ASSERT_EQ(a.size(), 3 + data.size() + 2);
  EXPECT_EQ(a[0], 45);
  EXPECT_EQ(a[1], 0x11);
  EXPECT_EQ(a[2], data.size());
  EXPECT_EQ(std::string(a.begin() + 3, a.end() - 2), data);
  EXPECT_EQ(ModbusCrc(a.data(), a.size() - 2), a[a.size() - 2] | a[a.size() - 1] << 8);
  // Data set on the pack replaces the whole composed answer, leaving only the frame around it: 3 +
  // 2 + 2 = 7 bytes.
  p.serverIdData = Bytes{'X', 'Y'};
  EXPECT_EQ(ModelAnswer(p, Request(45, 0x11, 0, 0)).size(), 3u + 2 + 2);
}

TEST(BatteryPacksTest, ExceptionsOutsideTheMapAndSilenceForOthersRequests) {
  BatteryPack narada(PackMake::narada, 1);
  BatteryPack delta(PackMake::delta, 4);
  struct Case {
    const char* what;
    const BatteryPack* pack;
    Bytes request;
    int exception;  // -1: answers, -2: silent
  };
  Bytes badCrc = Request(39, 0x04, 4095, 46);
  // Byte 6 is the low half of the CRC. A damaged request gets silence and not an exception.
  badCrc[6] ^= 0xFF;
  // The ranges are tried at their edges: 4100 with 46 registers would end at 4145, past 4141,
  // while delta's 151 with 23 ends exactly at 173 and with 24 one beyond. An unsupported function
  // gives 0x01, a range outside the map 0x02, a count of 0 or 126 gives 0x03.
  const Case cases[] = {
      {"narada data cycle", &narada, Request(39, 0x04, 4095, 46), -1},
      {"narada past 4141", &narada, Request(39, 0x04, 4100, 46), 0x02},
      {"narada below 4095", &narada, Request(39, 0x04, 4094, 1), 0x02},
      {"narada holding", &narada, Request(39, 0x03, 4095, 1), 0x02},
      {"narada count 0", &narada, Request(39, 0x04, 4095, 0), 0x03},
      {"narada count 126", &narada, Request(39, 0x04, 4095, 126), 0x03},
      {"narada write", &narada, Request(39, 0x06, 4095, 1), 0x01},
      {"narada bad CRC", &narada, badCrc, -2},
      {"narada at its pack address", &narada, Request(1, 0x04, 4095, 1), -2},
      {"delta identity", &delta, Request(4, 0x03, 1, 25), -1},
      {"delta pack values", &delta, Request(4, 0x04, 151, 23), -1},
      {"delta past 173", &delta, Request(4, 0x04, 151, 24), 0x02},
      {"delta holding 26", &delta, Request(4, 0x03, 26, 1), 0x02},
      {"delta server id", &delta, Request(4, 0x11, 0, 0), 0x01},
      {"delta to another pack", &delta, Request(3, 0x03, 1, 10), -2},
  };
  for (const Case& c : cases) {
    const Bytes a = ModelAnswer(*c.pack, c.request);
    if (c.exception == -2) {
      EXPECT_TRUE(a.empty()) << c.what;
    } else if (c.exception == -1) {
      // Five bytes is the length of an exception too, so the function byte below, without its top
      // bit, is what tells a real answer apart.
      ASSERT_GE(a.size(), 5u) << c.what;
      EXPECT_EQ(a[1], c.request[1]) << c.what;
      // The low byte of the count is enough, as the answered cases ask for fewer than 256
      // registers: 46 registers make 92 data bytes.
      EXPECT_EQ(a[2], 2 * c.request[5]) << c.what;
    } else {
      // Server, function with the top bit set, exception code and two CRC bytes.
      EXPECT_EQ(a.size(), 5u) << c.what;
      EXPECT_EQ(a[1], c.request[1] | 0x80) << c.what;
      EXPECT_EQ(a[2], c.exception) << c.what;
    }
  }
  BatteryPack other(PackMake::narada, 2);
  // Pack 2 still listens at 40; only the server byte of its answer changes. The CRC check below
  // shows that the CRC is computed over the changed byte.
  other.answerFrom = 39;
  std::string error;
  const Bytes a = PackAnswer(other, Request(40, 0x04, 4095, 10), &error);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a[0], 39) << "a pack made to answer from another server";
  EXPECT_EQ(ModbusCrc(a.data(), a.size() - 2), a[a.size() - 2] | a[a.size() - 1] << 8);
}

// libmodbus serves the same registers: its answers equal the model's, it
// stays silent on a bad CRC and answers exceptions outside its map.
class LibmodbusPackTest : public ::testing::TestWithParam<PackMake> {};

// Runs once for each make. The model's answer is the reference, so exceptions are compared byte
// for byte as well as data.
TEST_P(LibmodbusPackTest, LibmodbusAnswersAsTheModelDoes) {
  BatteryPack p(GetParam(), 2);
  p.values.milliamps = -10000;
  p.values.cellMillivolts[3] = 3412;
  p.backend = PackBackend::libmodbus;
  const uint8_t server = PackServer(p.make, 2);
  std::vector<Bytes> requests;
  if (p.make == PackMake::narada) {
    // The last two requests draw exceptions: 4140 with 5 registers runs past 4141, and this make
    // has no holding registers.
    requests = {Request(server, 0x04, 4095, 46), Request(server, 0x04, 4095, 10), Request(server, 0x04, 4140, 5),
                Request(server, 0x03, 4095, 1)};
  } else {
    // The last three draw exceptions: 170 with 10 and 20 with 10 run past the maps' ends at 173
    // and 25, and 126 registers are too many for one request.
    requests = {Request(server, 0x03, 1, 25), Request(server, 0x04, 1, 16), Request(server, 0x04, 51, 16),
                Request(server, 0x04, 151, 23), Request(server, 0x04, 170, 10), Request(server, 0x03, 20, 10),
                Request(server, 0x04, 1, 126)};
  }
  std::string error;
  for (const Bytes& q : requests) {
    const Bytes a = PackAnswer(p, q, &error);
    // The server exists once libmodbus has handled a request. Checking it first protects the calls
    // through the pointer below and shows that the model did not answer in its place.
    ASSERT_NE(p.server, nullptr) << error;
    EXPECT_FALSE(a.empty()) << p.server->LastRefusal();
    EXPECT_EQ(a, ModelAnswer(p, q)) << FrameText(q);
  }
  Bytes bad = requests[0];
  bad.back() ^= 0x01;
  EXPECT_TRUE(PackAnswer(p, bad, &error).empty());
  EXPECT_EQ(p.server->LastRefusal(), "Invalid CRC");
  // Request gives this frame a valid CRC, so the address is the one reason left to refuse it.
  Bytes other = Request(static_cast<uint8_t>(server + 1), requests[0][1], 1, 1);
  EXPECT_TRUE(PackAnswer(p, other, &error).empty());
  EXPECT_EQ(p.server->LastRefusal(), "another server");
  EXPECT_EQ(PackAnswer(p, requests[1], &error), ModelAnswer(p, requests[1])) << "serves on after a refusal";
}

// The make's name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(BothMakes, LibmodbusPackTest, ::testing::Values(PackMake::narada, PackMake::delta),
                         [](const auto& info) { return std::string(MakeName(info.param)); });

// Function 0x11 is answered by the model even with the libmodbus backend chosen; the server
// pointer staying null shows that no libmodbus server was started for it.
TEST(LibmodbusPackTest, ANaradaServerIdStaysWithTheModel) {
  BatteryPack p(PackMake::narada, 1);
  p.backend = PackBackend::libmodbus;
  std::string error;
  const Bytes q = Request(39, 0x11, 0, 0);
  EXPECT_EQ(PackAnswer(p, q, &error), ModelAnswer(p, q));
  EXPECT_EQ(p.server, nullptr);
}

}  // namespace
}  // namespace gn5sim
