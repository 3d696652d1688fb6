// Scaling of raw sensor counts: rounding, offsets, slew limiting and the
// factor tables.
#include <gtest/gtest.h>

#include "CommonMemory.h"
#include "ReadingScaling.h"
#include "StoreFixture.h"

namespace {

struct Scaling {
  const char* name;
  uint16_t raw;
  int16_t factor1, factor2, offset;
  uint8_t negativeSlope, slewStep;
  uint16_t initComplete;  // usVoltarisInitComplete
  int16_t old;
  int16_t expected;
};

class ScaleReadingTest : public StoreFixture<testing::TestWithParam<Scaling>> {};

TEST_P(ScaleReadingTest, GivesTheWorkedValue) {
  const Scaling& c = GetParam();
  ptrCommonVolatileMemory->usVoltarisInitComplete = c.initComplete;
  int16_t target = c.old;
  ScaleReading(c.raw, c.factor1, c.factor2, c.offset, c.negativeSlope, c.slewStep, &target);
  EXPECT_EQ(target, c.expected) << c.name;
}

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
        Scaling{"slew step 3 downward", 1990, 1, 1, 0, 0, 3, 55, 2000, 1997}),
    [](const testing::TestParamInfo<Scaling>& info) { return "Case" + std::to_string(info.index); });

struct Factor {
  uint8_t type;
  uint16_t hw;
  int16_t jarFactor1;
  uint8_t slew;
  int16_t stringFactor1;
};

TEST(ReadingFactorsTest, JarAndStringVoltageFactorsFollowTypeAndHardware) {
  const Factor table[] = {
      {2, 112, 3000, 1, 6900}, {2, 97, 3000, 1, 6900}, {2, 16, 3100, 1, 6389}, {2, 40, 3300, 1, 6801},
      {2, 67, 3000, 1, 6900},  {2, 64, 0, 1, 6802},    {12, 114, 16000, 0, 6700}, {12, 98, 16000, 0, 6700},
      {12, 129, 16000, 0, 6700}, {12, 10, 14700, 0, 6389}, {12, 50, 15648, 0, 6801}, {12, 80, 16000, 0, 6700},
      {12, 66, 0, 0, 6700},    {6, 101, 8400, 3, 8400}, {6, 100, 1, 3, 1},      {16, 118, 21500, 0, 21500},
      {1, 145, 3000, 1, 3000}, {1, 144, 1, 1, 1},       {3, 5, 3000, 1, 6900},   {4, 5, 5045, 0, 6900},
      {7, 5, 0, 0, 0},
  };
  for (const Factor& f : table) {
    const ScaleFactors jar = JarVoltageFactors(f.type, f.hw);
    EXPECT_EQ(jar.factor1, f.jarFactor1) << int(f.type) << "/" << f.hw;
    EXPECT_EQ(jar.factor2, 1024);
    EXPECT_EQ(jar.offset, 0);
    EXPECT_EQ(jar.slewStep, f.slew) << int(f.type);
    const ScaleFactors string = StringVoltageFactors(f.type, f.hw);
    EXPECT_EQ(string.factor1, f.stringFactor1) << int(f.type) << "/" << f.hw;
    EXPECT_EQ(string.factor2, 10240);
    EXPECT_EQ(string.offset, 5);
    EXPECT_EQ(string.slewStep, 1);
  }
}

TEST(ReadingFactorsTest, TemperatureFactorsFollowTypeAndHardware) {
  struct Row {
    uint8_t type;
    uint16_t hw;
    int16_t f1, f2, offset;
  };
  const Row table[] = {{2, 15, 100, 217, -117},  {2, 16, 1000, 3303, -50}, {2, 17, 330, 1024, -50},
                       {2, 64, 300, 1024, -50},  {12, 129, 1, 1, 0},       {12, 130, 1, 1, 0},
                       {12, 114, 500, 1024, -50}, {12, 15, 100, 217, -117}, {12, 16, 1000, 3303, -50},
                       {12, 63, 330, 1024, -50}, {1, 200, 300, 1024, -50}, {6, 0, 300, 1024, -50},
                       {16, 0, 500, 1024, -50}};
  for (const Row& r : table) {
    ScaleFactors f{};
    ASSERT_TRUE(TemperatureFactors(r.type, r.hw, &f)) << int(r.type);
    EXPECT_EQ(f.factor1, r.f1) << int(r.type) << "/" << r.hw;
    EXPECT_EQ(f.factor2, r.f2);
    EXPECT_EQ(f.offset, r.offset);
    EXPECT_EQ(f.slewStep, 1);
  }
  ScaleFactors none{};
  EXPECT_FALSE(TemperatureFactors(7, 100, &none));
}

}  // namespace
