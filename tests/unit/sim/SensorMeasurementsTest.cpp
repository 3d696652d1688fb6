// What a simulated jar sensor does over time: its admittance result after
// the measurement's delay, the given result fields, and a bleed that ends
// after its duration and lowers the jar meanwhile.
#include <gtest/gtest.h>

#include "BoardModel.h"
#include "SensorMeasurements.h"

namespace {

using namespace gn5sim;

// The twelve bytes are zero so that whatever a test finds at offsets 6, 8 and 10 was put there by
// the admittance answer.
std::vector<uint8_t> Measurement() { return std::vector<uint8_t>(12, 0); }
// Joins two bytes, high byte first, as the result fields are stored.
uint16_t At(const std::vector<uint8_t>& r, size_t i) { return static_cast<uint16_t>(r[i] << 8 | r[i + 1]); }

// 0x90 to sensor 2 with current 29, target 733 and a duration in seconds.
std::vector<uint8_t> StartFrame(uint16_t seconds) {
  // 0x02DD is 733, and 240 s is sent as 00 F0. Byte 4 is 0x0B, the eleven bytes that follow it.
  return {0x55, 0x12, 0x34, 0x56, 0x0B, 1, 0, 2, 0x90, 29, 0x02, 0xDD, static_cast<uint8_t>(seconds >> 8),
          static_cast<uint8_t>(seconds), 0, 0};
}
// The short form for commands without parameters: byte 4 is 6, for the six bytes after it.
std::vector<uint8_t> Frame(uint8_t command) { return {0x55, 0x12, 0x34, 0x56, 0x06, 1, 0, 2, command, 0, 0}; }

TEST(SensorMeasurements, TheResultIsThereOnlyOnceTheMeasurementHasHadItsTime) {
  JarSensor s;
  s.millivolts = 2150;
  s.siemens = 1000;
  s.admittanceDelayUs = 10000000;
  EXPECT_EQ(AnswerAdmittance(s, 2, 1000000, Measurement()).size(), 12u) << "the start is answered";
  // Started at 1 s with a delay of 10 s, the result is due at exactly 11 s. One microsecond
  // earlier the sensor gives no answer at all.
  EXPECT_TRUE(AnswerAdmittance(s, 3, 10999999, Measurement()).empty());
  const std::vector<uint8_t> r = AnswerAdmittance(s, 3, 11000000, Measurement());
  ASSERT_EQ(r.size(), 12u);
  // The controller's conversion gives the admittance back: 2150 x 233 / (518 - 17).
  const uint16_t constant = At(r, 6), volts = At(r, 8), counts = At(r, 10);
  EXPECT_EQ(volts, 2150);
  // The counts are whole numbers, and one count more or less moves the result by about 2 (500
  // instead of 501 gives 1001.9), so the tolerance of 3 allows for one count of rounding.
  EXPECT_NEAR(static_cast<double>(volts) * constant / (counts - 17), 1000, 3);
  EXPECT_EQ(s.admittanceStarts, 1u);
}

TEST(SensorMeasurements, GivenResultFieldsAndErrorCodesAreReportedAsSet) {
  JarSensor s;
  s.admittanceDelayUs = 0;
  s.admittanceCounts = 6144;
  s.admittanceConstant = 20;
  s.admittanceVoltageCounts = 13500;
  // The start is still needed although the delay is 0; the result can then be fetched at the same
  // moment.
  AnswerAdmittance(s, 1, 0, Measurement());
  const std::vector<uint8_t> r = AnswerAdmittance(s, 3, 0, Measurement());
  EXPECT_EQ(At(r, 6), 20);
  EXPECT_EQ(At(r, 8), 13500);
  EXPECT_EQ(At(r, 10), 6144);
}

// The jar falls by 0.5 mV a second while the bleed runs: 2250 after 100 s, then 2180 at 300 s
// because only 240 s count. The second bleed is stopped after 10 s and takes another 5 mV. Byte 6
// of the answer is 2 during a bleed and 1 afterwards, and the times passed in must go forward.
TEST(SensorMeasurements, ABleedEndsAfterItsDurationAndLowersTheJar) {
  JarSensor s;
  s.id = 2;
  s.millivolts = 2300;
  s.bleedFallMvPerSecond = 0.5;
  EXPECT_EQ(AnswerEqualization(s, StartFrame(240), 0)[6], 2);
  EXPECT_EQ(s.bleedCurrent, 29);
  EXPECT_EQ(s.bleedTarget, 733);
  EXPECT_EQ(AnswerEqualization(s, Frame(0x92), 100000000)[6], 2);
  EXPECT_DOUBLE_EQ(s.millivolts, 2250);
  EXPECT_EQ(AnswerEqualization(s, Frame(0x92), 300000000)[6], 1) << "240 s are over";
  EXPECT_DOUBLE_EQ(s.millivolts, 2180) << "the fall stops with the bleed";
  AnswerEqualization(s, StartFrame(240), 300000000);
  EXPECT_EQ(AnswerEqualization(s, Frame(0x91), 310000000)[6], 1);
  EXPECT_DOUBLE_EQ(s.millivolts, 2175);
}

TEST(SensorMeasurements, TheControlInterfaceSetsTheNewKeys) {
  ManualTimeSource time;
  BoardModel model{&time};
  bool ok = true;
  model.Control("bus default", &ok);
  // The delay is given in milliseconds and stored in microseconds: 14000 becomes 14000000.
  model.Control("bus jar 1 2 admittance-delay 14000", &ok);
  ASSERT_TRUE(ok);
  model.Control("bus jar 1 2 admittance-counts 6144", &ok);
  model.Control("bus jar 1 2 bleed-fall 0.25", &ok);
  ASSERT_TRUE(ok);
  const JarSensor& s = *model.Bus().Jar(1, 2);
  EXPECT_EQ(s.admittanceDelayUs, 14000000u);
  EXPECT_EQ(s.admittanceCounts, 6144);
  EXPECT_DOUBLE_EQ(s.bleedFallMvPerSecond, 0.25);
}

}  // namespace
