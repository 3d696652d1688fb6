// The simulated R-Bus modules: their places, the reply layouts the pollers
// decode, the relays they echo, and their control commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoardModel.h"
#include "RBus.h"
#include "RBusLink.h"

namespace gn5sim {
namespace {

// Reads a 16-bit value stored high byte first: bytes 0x00 0xE9 give 233. Both `at` and `at + 1`
// must lie inside the reply.
uint16_t Word(const std::vector<uint8_t>& r, size_t at) { return static_cast<uint16_t>(r[at] << 8 | r[at + 1]); }

TEST(RBusModelTest, ModulesSitWhereTheControllerPollsThem) {
  struct Place {
    ModuleType type;
    int number, port, address;
  };
  // The rows straddle the step from port 1 to port 2. RIM 4 is the fourth address of port 1 and
  // RIM 5 the first of port 2, while the UGMs already cross over between 3 and 4, so the split
  // depends on the module type.
  for (const Place& p : {Place{ModuleType::rim, 4, 1, 4}, Place{ModuleType::rim, 5, 2, 1}, Place{ModuleType::rom, 8, 2, 4},
                         Place{ModuleType::ugm, 3, 1, 3}, Place{ModuleType::ugm, 4, 2, 1}, Place{ModuleType::fcs, 6, 1, 6}}) {
    int port;
    uint8_t address;
    RbusPlace(p.type, p.number, &port, &address);
    EXPECT_EQ(port, p.port) << p.number;
    EXPECT_EQ(address, p.address) << p.number;
  }
}

TEST(RBusModelTest, EachKindsReplyHasItsLengthTypeAddressAndSum) {
  struct Layout {
    ModuleType type;
    size_t length;
  };
  for (const Layout& l : {Layout{ModuleType::rim, 28}, Layout{ModuleType::rom, 14}, Layout{ModuleType::ugm, 22},
                          Layout{ModuleType::fcs, 22}}) {
    RemoteModule m;
    m.type = l.type;
    m.address = 3;
    const std::vector<uint8_t> r = ModuleReply(m, 0, 0);
    // Fatal on purpose: the checks below index the reply from both ends and would read outside a
    // shorter one.
    ASSERT_EQ(r.size(), l.length);
    EXPECT_EQ(r[0], 0x55);
    EXPECT_EQ(r[1], l.length - 2);
    EXPECT_EQ(r[2], static_cast<uint8_t>(l.type));
    EXPECT_EQ(r[3], 3);
    EXPECT_EQ(r.back(), 0x55);
    uint16_t sum = 0;
    // The sum covers both 0x55 frame bytes and leaves out only its own two bytes, which stand just
    // before the last byte.
    for (size_t i = 0; i < r.size(); ++i)
      if (i != r.size() - 3 && i != r.size() - 2) sum = static_cast<uint16_t>(sum + r[i]);
    EXPECT_EQ(Word(r, r.size() - 3), sum);
  }
}

TEST(RBusModelTest, TheCountsInvertTheControllersScaling) {
  RemoteModule rim;
  rim.celsius = 25;
  rim.acVolts = -1;
  rim.inputs[0] = 2388;
  std::vector<uint8_t> r = ModuleReply(rim, 0x01, 0);
  EXPECT_EQ(Word(r, 7), 233);       // 233 x 330 / 1024 = 75.1: 25 C
  EXPECT_EQ(Word(r, 11), 500);      // the wide range: 500 x 4776 / 1000 = 2388
  EXPECT_EQ(Word(r, 23), 0xFFFF);   // no transformer
  RemoteModule fcs;
  fcs.type = ModuleType::fcs;
  fcs.floatMilliamps = -176;
  fcs.rippleTenths = 1000;
  r = ModuleReply(fcs, 16, 0);
  // Both words are promoted to int before the subtraction, so a swapped pair would show up as a
  // negative number and not wrap to a large positive one.
  EXPECT_EQ(Word(r, 9) - Word(r, 7), 1001);  // I2 above I1: a negative current
  EXPECT_EQ(Word(r, 13), 1105);
  EXPECT_EQ(fcs.rippleCommands, 1u);
}

// The three calls work on one module, so their order matters. The first sets relays 0x05, the
// second asks for 0x0F without the 0x80 flag and still gets 0x05 echoed, and the third clears them
// with the flag set.
TEST(RBusModelTest, ARelayModuleTakesItsRelaysOnlyFromASetRequest) {
  RemoteModule rom;
  rom.type = ModuleType::rom;
  EXPECT_EQ(ModuleReply(rom, 0x05, 0x80)[6], 0x05);
  EXPECT_EQ(ModuleReply(rom, 0x0F, 0x00)[6], 0x05);
  EXPECT_EQ(ModuleReply(rom, 0x00, 0x80)[6], 0x00);
}

// A relay poll to ROM 1 on port 1 whose last byte goes out at `endUs`.
void SendRelayPoll(RBus& bus, uint8_t relays, uint64_t endUs) {
  uint8_t frame[9] = {0xAA, 7, static_cast<uint8_t>(ModuleType::rom), 1, relays, 0x80, 0, 0, 0x55};
  // The sum is taken while its two bytes are still zero, then stored high byte first.
  const uint16_t sum = RbusFrameSum(frame, sizeof frame);
  frame[6] = static_cast<uint8_t>(sum >> 8);
  frame[7] = static_cast<uint8_t>(sum);
  // Counts back from the end: the ninth byte goes out at `endUs` and the first one eight byte
  // times earlier. `endUs` must therefore be at least eight byte times, or the unsigned time
  // wraps.
  for (size_t i = 0; i < sizeof frame; ++i)
    bus.Transmitted(endUs - (sizeof frame - 1 - i) * kRbusModelByteUs, frame[i], kRbusModelByteUs);
}

TEST(RBusModelTest, ARelayModuleKeepsWhenAPollLastChangedItsRelays) {
  RBus bus([] { return 1; });
  // A reference to the module held by the bus, so the effect of each poll can be read through it
  // without another lookup.
  RemoteModule& rom = bus.Add(ModuleType::rom, 1);
  struct Poll {
    uint8_t relays;
    uint64_t endUs, changedUs;
  };
  // Unchanged relays keep the time of their last change.
  const Poll polls[] = {{0x00, 1'000'000, 0},
                        {0x01, 2'000'000, 2'000'000},
                        {0x01, 3'000'000, 2'000'000},
                        {0x00, 17'000'000, 17'000'000},
                        {0x00, 18'000'000, 17'000'000}};
  // One module takes the polls in order. The first sends 0x00 to relays that are already off, so
  // the change time stays 0. The third repeats 0x01 and keeps 2 s.
  for (const Poll& p : polls) {
    SendRelayPoll(bus, p.relays, p.endUs);
    EXPECT_EQ(rom.relays, p.relays) << p.endUs;
    EXPECT_EQ(rom.relaysChangedUs, p.changedUs) << p.endUs;
  }
  EXPECT_EQ(rom.framesAnswered, 5u);
  bool ok = false;
  // Microseconds are printed as seconds with three decimals, so 17'000'000 becomes 17.000. The
  // text is searched for as a part of the answer, up to the blank after that number.
  EXPECT_NE(bus.Control({"rbus"}, &ok).find("rom1 port 1 address 1 fw 17 hw 10 temp 25.0 humidity 45 ac 120 "
                                             "inputs 0 0 0 0 0 0 relays 0x0 changed 17.000 "),
            std::string::npos);
}

TEST(RBusModelTest, ControlCommandsChangeModulesAndTheirFaults) {
  ManualTimeSource time;
  BoardModel board(&time);
  bool ok = false;
  // One command can carry several settings. Inputs are numbered from 1 in the command and from 0
  // in the array, so `input 2` lands in `inputs[1]`.
  board.Control("rbus rim 1 temperature 31 input 2 700 silent", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(board.Rbus().Module(ModuleType::rim, 1)->celsius, 31);
  EXPECT_EQ(board.Rbus().Module(ModuleType::rim, 1)->inputs[1], 700);
  EXPECT_TRUE(board.Rbus().Module(ModuleType::rim, 1)->faults.silent);
  board.Control("rbus add ugm 5", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(board.Rbus().Module(ModuleType::ugm, 5)->port, 2);
  EXPECT_EQ(board.Rbus().Module(ModuleType::ugm, 5)->address, 2);
  board.Control("rbus rom 3 silent", &ok);
  EXPECT_FALSE(ok);
  board.Control("rbus fcs 1 current", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(board.Control("rbus port"), "rbus port 0\n");
  board.Control("usart0 kernel 0x23FF5040 2048", &ok);
  EXPECT_TRUE(ok);
  // The value is looked for only after a reset, so the register has to hold the address from the
  // command once the board has restarted.
  board.ResetBoard();
  EXPECT_EQ(board.Usart0().Register(0x100), 0x23FF5040u);
}

}  // namespace
}  // namespace gn5sim
