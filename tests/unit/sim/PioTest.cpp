// PIO banks and the PMC of the board model.
#include <gtest/gtest.h>

#include <vector>

#include "BoardModel.h"

namespace gn5sim {
namespace {

// Checks pin levels and clock bits by writing the registers as the controller does and reading
// them back, either through status registers or from the model's banks. Each test builds its own
// board, so a pin starts undriven and its line high. A level follows from several registers
// together: whether the PIO or a peripheral has the pin, whether it is an output, and the output
// data. The latch test adds the link to the SPI model, which counts rising edges on one pin of
// bank B.
struct PinWrite {
  uint32_t bank;
  uint32_t reg;
  uint32_t value;
};

// The controller's pin set-up.
constexpr PinWrite kSetup[] = {
    {kPioaBase, board::PIO_IDR, 0xFFFFFFFF},  {kPioaBase, board::PIO_MDDR, 0xFFFFFFFF}, {kPioaBase, board::PIO_IFDR, 0xFFFFFFFF},
    {kPioaBase, board::PIO_PER, 0x00000030},  {kPioaBase, board::PIO_PDR, 0x01800007},  {kPioaBase, board::PIO_ASR, 0x0180000F},
    {kPioaBase, board::PIO_BSR, 0x00000000},  {kPioaBase, board::PIO_OER, 0x0100003E},  {kPioaBase, board::PIO_OWDR, 0x0180000E},
    {kPioaBase, board::PIO_OWER, 0x00000030}, {kPioaBase, board::PIO_SODR, 0x00000010}, {kPioaBase, board::PIO_CODR, 0x00000020},
    {kPioaBase, board::PIO_PUER, 0x01800000}, {kPiobBase, board::PIO_IDR, 0xFFFFFFFF},  {kPiobBase, board::PIO_MDDR, 0xFFFFFFFF},
    {kPiobBase, board::PIO_IFDR, 0xFFFFFFFF}, {kPiobBase, board::PIO_PDR, 0x140000F7},  {kPiobBase, board::PIO_PER, 0x01800308},
    {kPiobBase, board::PIO_ASR, 0x040000F7},  {kPiobBase, board::PIO_OER, 0x0400035E},  {kPiobBase, board::PIO_ODR, 0x01800000},
    {kPiobBase, board::PIO_OWDR, 0x018000A6}, {kPiobBase, board::PIO_OWER, 0x00000308}, {kPiobBase, board::PIO_CODR, 0x00000308},
    {kPiobBase, board::PIO_PUER, 0x1D8000F0}, {kPiocBase, board::PIO_IDR, 0xFFFFFFFF},  {kPiocBase, board::PIO_MDDR, 0xFFFFFFFF},
    {kPiocBase, board::PIO_IFDR, 0xFFFFFFFF}, {kPiocBase, board::PIO_PER, 0x00000002},  {kPiocBase, board::PIO_OER, 0x00000002},
    {kPiocBase, board::PIO_OWER, 0x00000002}, {kPiocBase, board::PIO_CODR, 0x00000002},
};

TEST(PioTest, PinSetupDrivesItsOutputs) {
  BoardModel board;
  // The order of the table is kept, because set and clear registers act on the state left by
  // earlier writes.
  for (const PinWrite& w : kSetup) board.Write32(w.bank + w.reg, w.value);
  struct Pin {
    PioBank* bank;
    int pin;
    bool level;
  };
  // The expected levels come from the SODR and CODR rows: 0x10 sets pin 4 of bank A and 0x20
  // clears pin 5, while 0x308 clears pins 3, 8 and 9 of bank B.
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
  // Pin 24 is pulled low from outside and pin 23 is left alone, so of the two bits only 23 reads
  // as high.
  EXPECT_EQ(board.Read32(kPiobBase + board::PIO_PDSR) & (3u << 23), 1u << 23);
  EXPECT_EQ(board.Read32(kPiobBase + board::PIO_PSR) & 0x140000F7, 0u) << "peripheral pins";
  EXPECT_EQ(board.Read32(kPiobBase + board::PIO_ABSR) & 0x040000F7, 0u) << "peripheral A";
  EXPECT_EQ(board.Read32(kPiobBase + board::PIO_OWSR), 0x00000308u);
}

TEST(PioTest, DirectWriteOnlyWhereEnabled) {
  BoardModel board;
  board.Write32(kPioaBase + board::PIO_OER, 0xFF);
  board.Write32(kPioaBase + board::PIO_OWER, 0x0F);
  board.Write32(kPioaBase + board::PIO_ODSR, 0xFF);
  // All eight pins are outputs, but only the low four accept a direct write; the upper four keep
  // their zero and drive their lines low.
  EXPECT_EQ(board.Read32(kPioaBase + board::PIO_ODSR), 0x0Fu);
  EXPECT_EQ(board.Read32(kPioaBase + board::PIO_PDSR) & 0xFF, 0x0Fu);
  board.Write32(kPioaBase + board::PIO_PDR, 0x01);
  EXPECT_EQ(board.Read32(kPioaBase + board::PIO_PDSR) & 0xFF, 0x0Fu) << "a peripheral pin is at the outside level";
  // Turned into inputs, the upper four pins stop pulling their lines low, and the undriven lines
  // read high: 0x0F becomes 0xFF.
  board.Write32(kPioaBase + board::PIO_ODR, 0xF0);
  EXPECT_EQ(board.Read32(kPioaBase + board::PIO_PDSR) & 0xFF, 0xFFu);
}

TEST(PioTest, LatchEdgesOnlyWhenRising) {
  BoardModel board;
  const uint32_t mask = 1u << kOutputLatchPin;
  // An undriven line is high; becoming a low output is a falling edge.
  for (uint32_t reg : {board::PIO_PER, board::PIO_OWER, board::PIO_CODR, board::PIO_OER}) board.Write32(kPiobBase + reg, mask);
  EXPECT_EQ(board.Spi().OutputLatches(), 0u);
  board.Write32(kPiobBase + board::PIO_SODR, mask);
  // Setting a pin that is already high makes no edge, so two writes count as one latch.
  board.Write32(kPiobBase + board::PIO_SODR, mask);
  EXPECT_EQ(board.Spi().OutputLatches(), 1u);
  // The same edge made through ODSR; it reaches the pin only because OWER was written for it
  // above.
  board.Write32(kPiobBase + board::PIO_ODSR, 0);
  board.Write32(kPiobBase + board::PIO_ODSR, mask);
  EXPECT_EQ(board.Spi().OutputLatches(), 2u);
  board.ResetBoard();
  EXPECT_EQ(board.Spi().OutputLatches(), 2u) << "lines settle at reset without edges";
}

TEST(PioTest, PeripheralClocksRecorded) {
  BoardModel board;
  board.Write32(kPmcBase + board::PMC_PCER, 0x0380091C);
  EXPECT_EQ(board.Read32(kPmcBase + board::PMC_PCSR), 0x0380091Cu);
  // The disable register clears the bits written as one and leaves the others: 0x0380091C without
  // 0x800 is 0x0380011C.
  board.Write32(kPmcBase + board::PMC_PCDR, 0x00000800);
  EXPECT_EQ(board.Read32(kPmcBase + board::PMC_PCSR), 0x0380011Cu);
  EXPECT_EQ(board.RegisterName(kPmcBase + board::PMC_PCER), "PMC.PCER");
}

}  // namespace
}  // namespace gn5sim
