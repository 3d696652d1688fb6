// Scaling of raw counts: rounding, offsets, slew limiting.
#include <gtest/gtest.h>

#include "CommonMemory.h"
#include "ScaleReading.h"
#include "StoreFixture.h"

namespace {

// One row is one call of ScaleReading and the value it must leave behind. Rows are filled by
// position and the members after the name are all integers, so a member added in the middle could
// shift the later values without a compile error.
struct Scaling {
  const char* name;
  uint16_t raw;
  // The scaled value is raw x factor1 / factor2. An offset of 9999 is a marker, not a number to
  // add: raw 2150 with factors of 1 stays 2150.
  int16_t factor1, factor2, offset;
  uint8_t negativeSlope, slewStep;
  uint16_t initComplete;  // usVoltarisInitComplete
  int16_t old;
  int16_t expected;
};

class ScaleReadingTest : public StoreFixture<testing::TestWithParam<Scaling>> {};

TEST_P(ScaleReadingTest, GivesTheWorkedValue) {
  const Scaling& c = GetParam();
  // Slewing depends on this word, so it is set before the call. The rows with 0 or 1 take the new
  // value at once, while those with 55 may be held or stepped.
  ptrCommonVolatileMemory->usVoltarisInitComplete = c.initComplete;
  // The same variable carries the old reading in and the result out, so the constant row is copied
  // first.
  int16_t target = c.old;
  ScaleReading(c.raw, c.factor1, c.factor2, c.offset, c.negativeSlope, c.slewStep, &target);
  EXPECT_EQ(target, c.expected) << c.name;
}

// Two rows guard the rounding against a truncated half: 217 / 2 gives 108, yet a remainder of 108
// must round down to 76, and 1 / 2 gives 0, yet a divisor of 1 must not turn 25 into 26. For the
// slew, 2150 against 2000 differs by 150, under a tenth (200), and moves one step to 2001; 2300
// against 2001 differs by 299 and is taken whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleReadingTest,
    testing::Values(
        // 1000 x 3300 / 1024 = 3222 remainder 672, at least 512: rounded up.
        Scaling{"rounds half up", 1000, 3300, 1024, 0, 0, 1, 0, 0, 3223},
        Scaling{"a remainder below half rounds down", 1, 1, 3, 0, 0, 0, 0, 0, 0},
        Scaling{"a remainder of half rounds up", 2, 1, 4, 0, 0, 0, 0, 0, 1},
        Scaling{"a divisor of 1 adds nothing", 25, 1, 1, 0, 0, 0, 0, 0, 25},
        // 6 x 100 / 217 = 2 remainder 166: above half; 166 x 100 / 217 = 76 remainder 108: below.
        Scaling{"odd divisor above half", 6, 100, 217, 0, 0, 0, 0, 0, 3},
        Scaling{"odd divisor: 108 of 217 is below half", 166, 100, 217, 0, 0, 0, 0, 0, 76},
        Scaling{"divisor 0 reads 0", 1000, 3300, 0, 0, 0, 1, 0, 77, 0},
        Scaling{"offset 9999: no offset and no slew", 2150, 1, 1, 9999, 0, 1, 55, 2000, 2150},
        Scaling{"negative slope subtracts from the offset", 100, 1, 1, 50, 1, 0, 0, 0, -50},
        Scaling{"temperature offset", 250, 500, 1024, -50, 0, 1, 0, 0, 72},
        Scaling{"no slew before the store is complete", 2150, 1, 1, 0, 0, 1, 0, 2000, 2150},
        Scaling{"slew step 0 takes the value", 2150, 1, 1, 0, 0, 0, 55, 2000, 2150},
        Scaling{"within a tenth: one slew step toward it", 2150, 1, 1, 0, 0, 1, 55, 2000, 2001},
        Scaling{"within a slew step: unchanged", 2002, 1, 1, 0, 0, 1, 55, 2001, 2001},
        Scaling{"beyond a tenth: jumps", 2300, 1, 1, 0, 0, 1, 55, 2001, 2300},
        Scaling{"slew step 3 downward", 1990, 1, 1, 0, 0, 3, 55, 2000, 1997},
        // The module readings' worked cases.
        Scaling{"temperature count 1023", 1023, 330, 1024, -50, 0, 0, 0, 0, 280},
        Scaling{"offset 9999 ignores the sign and the slew", 1023, 330, 1024, 9999, 1, 1, 55, 0, 330},
        Scaling{"before the store is ready: no slew", 1024 * 77 / 330, 330, 1024, -50, 0, 1, 0, 25, 27},
        Scaling{"a store not yet 55 takes the value", 1024 * 77 / 330, 330, 1024, -50, 0, 1, 1, 25, 27},
        Scaling{"ready: one count more is held", 1024 * 76 / 330, 330, 1024, -50, 0, 1, 55, 25, 25},
        Scaling{"ready: two counts more step by one", 1024 * 77 / 330 + 1, 330, 1024, -50, 0, 1, 55, 25, 26},
        Scaling{"ready: beyond a tenth jumps", 1024 * 79 / 330 + 1, 330, 1024, -50, 0, 1, 55, 25, 29},
        Scaling{"ready: a negative old value jumps", 1024 * 77 / 330, 330, 1024, -50, 0, 1, 55, -40, 27},
        Scaling{"ground reference 506 is 0", 506, 2904, 1000, -1469, 0, 1, 0, 0, 0},
        Scaling{"float current, negative slope", 1000, 1000, 5686, 0, 1, 0, 0, 0, -176},
        Scaling{"ripple 1105 is 100.0 A", 1105, 1000, 1105, 0, 0, 0, 0, 0, 1000},
        Scaling{"ripple high resolution", 1105, 10000, 1105, 0, 0, 0, 0, 0, 10000},
        Scaling{"AC count 15 is 14", 15, 910, 1000, 0, 0, 1, 0, 0, 14}),
    [](const testing::TestParamInfo<Scaling>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
