// The factor tables of the jar sensors' readings.
#include <gtest/gtest.h>

#include "CommonMemory.h"
#include "ReadingScaling.h"
#include "StoreFixture.h"

namespace {

// Checks table-driven lookups that pick scaling factors from a sensor type and a hardware version.
// Each row of the first table feeds both the jar and the string voltage lookup and carries only
// the values that differ from row to row; the shared ones are compared as constants in the loop.
// The second test does the same for temperatures and ends with a type that has no factors.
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
      // The generations' boundaries.
      {2, 17, 3300, 1, 6801},  {2, 63, 3300, 1, 6801}, {2, 66, 3000, 1, 6802},   {2, 113, 3000, 1, 6900},
      {2, 96, 3000, 1, 6900},  {2, 65, 0, 1, 6802},    {12, 16, 14700, 0, 6389}, {12, 17, 15648, 0, 6801},
      {12, 63, 15648, 0, 6801}, {12, 64, 16000, 0, 6700}, {12, 117, 16000, 0, 6700}, {12, 118, 0, 0, 6700},
  };
  for (const Factor& f : table) {
    const ScaleFactors jar = JarVoltageFactors(f.type, f.hw);
    // The cast makes the uint8_t type print as a number; streamed as it is, 12 would come out as a
    // control character.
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
  // For type 2, versions 15, 16 and 17 give three different sets, so there is a boundary on each
  // side of 16.
  const Row table[] = {{2, 15, 100, 217, -117},  {2, 16, 1000, 3303, -50}, {2, 17, 330, 1024, -50},
                       {2, 64, 300, 1024, -50},  {12, 129, 1, 1, 0},       {12, 130, 1, 1, 0},
                       {12, 114, 500, 1024, -50}, {12, 15, 100, 217, -117}, {12, 16, 1000, 3303, -50},
                       {12, 63, 330, 1024, -50}, {1, 200, 300, 1024, -50}, {6, 0, 300, 1024, -50},
                       {16, 0, 500, 1024, -50}};
  for (const Row& r : table) {
    ScaleFactors f{};
    // ASSERT ends the test here, because without a true result the fields below hold nothing worth
    // comparing.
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
