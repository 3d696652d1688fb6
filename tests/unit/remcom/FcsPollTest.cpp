// The float current sensor poller: the sign rule, the running average and
// its discharge threshold, the sensor's own discharge flag, the sensor
// failure and the hourly ripple handshake on the injected clock.
#include <gtest/gtest.h>

#include <cstring>

#include "CommonMemory.h"
#include "RemComFixture.h"
#include "StringObjects.h"
#include "TemperatureGroups.h"

namespace {

using gn5sim::ModuleType;
using remcomtest::RemComTest;

class FcsTest : public RemComTest {
 protected:
  void SetUp() override {
    RemComTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_NE(CreateBatteryString(1, 4, 12), kNoRow);
    ASSERT_NE(CreateFCS(131, "Float Current Sensor, String 1"), kNoRow);
    Fcs(131).uiVtlRaFcsRippleTime = 1000;  // the hour has not passed
  }

 public:
  gn5sim::RemoteModule& Sensor() { return Module(ModuleType::fcs, 1); }
  VtlBatStringDefinations& String() { return ptrVtlBatStringObjects[Row(ptrVtlBatStringIndex, 1)]; }
  void Poll() {
    Wait(4000);
    FcsPoll(1);
  }
};

struct Sign {
  uint8_t polarity;
  uint8_t firmware;
  int16_t sample;
};

TEST_F(FcsTest, TheSignOfTheCurrentFollowsPolarityAndFirmware) {
  // I1 above I2 by 1001 counts: 1 001 000 / 5686 rounds to 176.
  // Only firmware above 16 reads the sign as I1 - I2 whatever the polarity.
  for (const Sign& s : {Sign{2, 14, -176}, Sign{2, 16, -176}, Sign{2, 17, 176}, Sign{1, 14, 176}, Sign{1, 17, 176}}) {
    Fcs(131).ucVtlRaFcsFloatCurrentPolarity = s.polarity;
    Fcs(131).uiVtlRaFcsSampleCount = 0;
    Fcs(131).iVtlRaFcsSampleTotal = 0;
    Sensor().firmware = s.firmware;
    Sensor().floatMilliamps = 176;  // 1000.7 counts: the module reports 1001
    Poll();
    EXPECT_EQ(Fcs(131).sVtlRaFcsFloatCurrent, s.sample) << int(s.polarity) << "/" << int(s.firmware);
    EXPECT_EQ(String().sVtlBatStringFloatCurrent, s.sample);
  }
  EXPECT_EQ(HeardFrames().back(), "AA 07 03 01 00 00 01 0A 55");
}

TEST_F(FcsTest, ThePolarityTravelsInTheAuxByte) {
  Fcs(131).ucVtlRaFcsFloatCurrentPolarity = 2;
  Poll();
  EXPECT_EQ(HeardFrames().back(), "AA 07 03 01 00 01 01 0B 55");
}

TEST_F(FcsTest, TheRunningAverageDischargesBelowMinusThreeAmperes) {
  Sensor().floatMilliamps = -3100;
  Sensor().rippleTenths = 30;
  for (int i = 0; i < 10; ++i) Poll();
  EXPECT_EQ(Fcs(131).uiVtlRaFcsSampleCount, 10);
  EXPECT_EQ(Fcs(131).sVtlRaFcsAverage, -3100);
  EXPECT_EQ(Fcs(131).ucVtlFcsCurrentSensorDischarge, 2);
  EXPECT_EQ(String().ucVtlBatStringCurrentSensorDischarge, 2);
  EXPECT_NE(String().usVtlBatStringRippleCurrent, 30) << "no ripple while discharging";
  // The average moves by a tenth of each new sample's difference.
  Sensor().floatMilliamps = 900;
  Poll();
  EXPECT_EQ(Fcs(131).sVtlRaFcsAverage, -2700);
  EXPECT_EQ(Fcs(131).ucVtlFcsCurrentSensorDischarge, 1);
  EXPECT_EQ(String().usVtlBatStringRippleCurrent, 30);
  EXPECT_EQ(String().usVtlBatStringRippleCurrentHiRes, 299);  // 33 counts
  EXPECT_EQ(Unit(131).usVtlRaUnitBusVoltage, 54);
}

// Only an average below -3 A is a discharge; a ripple count of 1105 is
// 100.0 A, 10000 in hundredths.
TEST_F(FcsTest, AnAverageOfExactlyMinusThreeAmperesIsNoDischarge) {
  Sensor().floatMilliamps = -3000;
  Sensor().rippleTenths = 1000;
  for (int i = 0; i < 10; ++i) Poll();
  EXPECT_EQ(Fcs(131).sVtlRaFcsAverage, -3000);
  EXPECT_EQ(Fcs(131).ucVtlFcsCurrentSensorDischarge, 1);
  EXPECT_EQ(String().ucVtlBatStringCurrentSensorDischarge, 1);
  EXPECT_EQ(Fcs(131).usVtlRaFcsRippleCurrent, 1000);
  EXPECT_EQ(String().usVtlBatStringRippleCurrent, 1000);
  EXPECT_EQ(String().usVtlBatStringRippleCurrentHiRes, 10000);
}

TEST_F(FcsTest, TheSensorsDischargeFlagCountsOnTheThirdPollInARow) {
  Sensor().floatMilliamps = 40;
  Poll();
  ASSERT_EQ(String().sVtlBatStringFloatCurrent, 40);
  Sensor().flags = 0x05;
  Poll();
  Poll();
  EXPECT_EQ(String().ucVtlBatStringCurrentSensorDischarge, 1);
  EXPECT_EQ(String().sVtlBatStringFloatCurrent, 40);
  Poll();
  EXPECT_EQ(String().ucVtlBatStringCurrentSensorDischarge, 2);
  EXPECT_EQ(Fcs(131).ucVtlFcsCurrentSensorDischarge, 2);
  EXPECT_EQ(String().sVtlBatStringFloatCurrent, 0);
  EXPECT_EQ(Fcs(131).sVtlRaFcsFloatCurrent, 0);
  EXPECT_EQ(String().ucVtlBatStringFcsSensorStatus, 0x05);
}

TEST_F(FcsTest, ASensorWithoutItsGoodFlagFailsOnTheThirdPoll) {
  Sensor().flags = 0x00;
  Poll();
  Poll();
  EXPECT_EQ(Fcs(131).usVtlRaFcsFloatSensorStatus, 1);
  Poll();
  EXPECT_EQ(Fcs(131).usVtlRaFcsFloatSensorStatus, 2);
  EXPECT_EQ(String().sVtlBatStringFloatCurrent, 32100);
  EXPECT_EQ(String().usVtlBatStringRippleCurrent, 32100);
  Sensor().flags = 0x09;  // good again, but no float reading
  Poll();
  EXPECT_EQ(Fcs(131).usVtlRaFcsFloatSensorStatus, 1);
  EXPECT_EQ(String().sVtlBatStringFloatCurrent, 32100);
}

TEST_F(FcsTest, TheHourlyRippleMeasurementTakesTwoPollsAndIsStamped) {
  Poll();
  EXPECT_EQ(Sensor().lastControl, 0);
  Wait(3600000);
  Poll();  // due: the command goes out with this poll
  EXPECT_EQ(Sensor().lastControl, 16);
  EXPECT_EQ(Fcs(131).ucVtlRaFcsCtlClr, 16);
  EXPECT_EQ(Fcs(131).uiVtlRaFcsRippleTime, rbustest::RbusClock::Ms());
  Poll();  // confirmed: nothing more is sent, the measurement is stamped
  EXPECT_EQ(Fcs(131).uiVtlRaFcsSampleCount, 1) << "the average restarted while the command stood";
  EXPECT_EQ(Sensor().lastControl, 0);
  EXPECT_EQ(Fcs(131).ucVtlRaFcsCtlClr, 0);
  EXPECT_EQ(Fcs(131).ucVtlRaFcsRippleMeasurementControl, 0);
  EXPECT_NE(String().cVtlBatStringRippleCurrentTime[0] | String().cVtlBatStringRippleCurrentTime[1], 0);
  EXPECT_EQ(0, std::memcmp(String().cVtlBatStringRippleCurrentTime, Fcs(131).cVtlRaFCSRippleCurrentTime, 8));
  EXPECT_EQ(Sensor().rippleCommands, 1u);
  Poll();
  EXPECT_EQ(Sensor().lastControl, 0) << "not again within the hour";
}

TEST_F(FcsTest, ALinkFailureWhileTheCommandIsSentDropsTheHandshake) {
  Wait(3600000);
  Poll();
  ASSERT_EQ(Fcs(131).ucVtlRaFcsCtlClr, 16);
  Sensor().faults.silent = true;
  Poll();
  EXPECT_EQ(Fcs(131).ucVtlRaFcsCtlClr, 0);
  EXPECT_EQ(Fcs(131).ucVtlRaFcsRippleMeasurementControl, 0);
  Poll();
  Poll();  // the third error: communications failed, ripple due again at the next answer
  EXPECT_EQ(Status(131).vtlEntityComStatus, 2);
  Sensor().faults.silent = false;
  Poll();  // the good poll that restores communications finds the ripple due only after it
  Poll();
  EXPECT_EQ(Sensor().lastControl, 16);
}

TEST_F(FcsTest, ASensorWithoutItsStringIsSkippedOnlyWhileItsGroupIsDisabled) {
  ASSERT_NE(CreateFCS(132, "Float Current Sensor, String 2"), kNoRow);
  Module(ModuleType::fcs, 2);
  ASSERT_NE(CreateQuorvelGroup(2, 1, 1), kNoRow);
  ptrVtlQuorvelGroupObjects[Row(ptrVtlQuorvelGroupIndex, 2)].ucVtlQuorvelGroupEnable = 2;
  Wait(4000);
  FcsPoll(2);
  EXPECT_EQ(Unit(132).uiVtlRaUnitPolls, 0u);
  ptrVtlQuorvelGroupObjects[Row(ptrVtlQuorvelGroupIndex, 2)].ucVtlQuorvelGroupEnable = 1;
  Wait(4000);
  FcsPoll(2);
  EXPECT_EQ(Unit(132).uiVtlRaUnitPolls, 1u);
  EXPECT_EQ(Unit(132).usVtlRaUnitBusVoltage, 54);
}

}  // namespace
