// PIO banks and the PMC of the board model.
#include <gtest/gtest.h>

#include <vector>

#include "BoardModel.h"

namespace gn5sim {
namespace {

struct PinWrite {
  uint32_t bank;
  uint32_t reg;
  uint32_t value;
};

// The controller's pin set-up.
constexpr PinWrite kSetup[] = {
    {kPioaBase, pio::IDR, 0xFFFFFFFF},  {kPioaBase, pio::MDDR, 0xFFFFFFFF}, {kPioaBase, pio::IFDR, 0xFFFFFFFF},
    {kPioaBase, pio::PER, 0x00000030},  {kPioaBase, pio::PDR, 0x01800007},  {kPioaBase, pio::ASR, 0x0180000F},
    {kPioaBase, pio::BSR, 0x00000000},  {kPioaBase, pio::OER, 0x0100003E},  {kPioaBase, pio::OWDR, 0x0180000E},
    {kPioaBase, pio::OWER, 0x00000030}, {kPioaBase, pio::SODR, 0x00000010}, {kPioaBase, pio::CODR, 0x00000020},
    {kPioaBase, pio::PUER, 0x01800000}, {kPiobBase, pio::IDR, 0xFFFFFFFF},  {kPiobBase, pio::MDDR, 0xFFFFFFFF},
    {kPiobBase, pio::IFDR, 0xFFFFFFFF}, {kPiobBase, pio::PDR, 0x140000F7},  {kPiobBase, pio::PER, 0x01800308},
    {kPiobBase, pio::ASR, 0x040000F7},  {kPiobBase, pio::OER, 0x0400035E},  {kPiobBase, pio::ODR, 0x01800000},
    {kPiobBase, pio::OWDR, 0x018000A6}, {kPiobBase, pio::OWER, 0x00000308}, {kPiobBase, pio::CODR, 0x00000308},
    {kPiobBase, pio::PUER, 0x1D8000F0}, {kPiocBase, pio::IDR, 0xFFFFFFFF},  {kPiocBase, pio::MDDR, 0xFFFFFFFF},
    {kPiocBase, pio::IFDR, 0xFFFFFFFF}, {kPiocBase, pio::PER, 0x00000002},  {kPiocBase, pio::OER, 0x00000002},
    {kPiocBase, pio::OWER, 0x00000002}, {kPiocBase, pio::CODR, 0x00000002},
};

TEST(PioTest, PinSetupDrivesItsOutputs) {
  BoardModel board;
  for (const PinWrite& w : kSetup) board.Write32(w.bank + w.reg, w.value);
  struct Pin {
    PioBank* bank;
    int pin;
    bool level;
  };
  for (const Pin& p : std::vector<Pin>{{&board.PioA(), 4, true},
                                       {&board.PioA(), 5, false},
                                       {&board.PioB(), 3, false},
                                       {&board.PioB(), 8, false},
                                       {&board.PioB(), 9, false},
                                       {&board.PioC(), 1, false}}) {
    EXPECT_TRUE(p.bank->Driven(p.pin)) << p.bank->Name() << p.pin;
    EXPECT_EQ(p.bank->Level(p.pin), p.level) << p.bank->Name() << p.pin;
  }
  // String fault and present: inputs the outside sets.
  EXPECT_FALSE(board.PioB().Driven(23));
  board.PioB().SetExternal(24, false);
  EXPECT_EQ(board.Read32(kPiobBase + pio::PDSR) & (3u << 23), 1u << 23);
  EXPECT_EQ(board.Read32(kPiobBase + pio::PSR) & 0x140000F7, 0u) << "peripheral pins";
  EXPECT_EQ(board.Read32(kPiobBase + pio::ABSR) & 0x040000F7, 0u) << "peripheral A";
  EXPECT_EQ(board.Read32(kPiobBase + pio::OWSR), 0x00000308u);
}

TEST(PioTest, DirectWriteOnlyWhereEnabled) {
  BoardModel board;
  board.Write32(kPioaBase + pio::OER, 0xFF);
  board.Write32(kPioaBase + pio::OWER, 0x0F);
  board.Write32(kPioaBase + pio::ODSR, 0xFF);
  EXPECT_EQ(board.Read32(kPioaBase + pio::ODSR), 0x0Fu);
  EXPECT_EQ(board.Read32(kPioaBase + pio::PDSR) & 0xFF, 0x0Fu);
  board.Write32(kPioaBase + pio::PDR, 0x01);
  EXPECT_EQ(board.Read32(kPioaBase + pio::PDSR) & 0xFF, 0x0Fu) << "a peripheral pin is at the outside level";
  board.Write32(kPioaBase + pio::ODR, 0xF0);
  EXPECT_EQ(board.Read32(kPioaBase + pio::PDSR) & 0xFF, 0xFFu);
}

TEST(PioTest, LatchEdgesOnlyWhenRising) {
  BoardModel board;
  const uint32_t mask = 1u << kOutputLatchPin;
  // An undriven line is high; becoming a low output is a falling edge.
  for (uint32_t reg : {pio::PER, pio::OWER, pio::CODR, pio::OER}) board.Write32(kPiobBase + reg, mask);
  EXPECT_EQ(board.Spi().OutputLatches(), 0u);
  board.Write32(kPiobBase + pio::SODR, mask);
  board.Write32(kPiobBase + pio::SODR, mask);
  EXPECT_EQ(board.Spi().OutputLatches(), 1u);
  board.Write32(kPiobBase + pio::ODSR, 0);
  board.Write32(kPiobBase + pio::ODSR, mask);
  EXPECT_EQ(board.Spi().OutputLatches(), 2u);
  board.ResetBoard();
  EXPECT_EQ(board.Spi().OutputLatches(), 2u) << "lines settle at reset without edges";
}

TEST(PioTest, PeripheralClocksRecorded) {
  BoardModel board;
  board.Write32(kPmcBase + pmc::PCER, 0x0380091C);
  EXPECT_EQ(board.Read32(kPmcBase + pmc::PCSR), 0x0380091Cu);
  board.Write32(kPmcBase + pmc::PCDR, 0x00000800);
  EXPECT_EQ(board.Read32(kPmcBase + pmc::PCSR), 0x0380011Cu);
  EXPECT_EQ(board.RegisterName(kPmcBase + pmc::PCER), "PMC.PCER");
}

}  // namespace
}  // namespace gn5sim
