// Decoding of jar readings into the records: voltages, temperatures with
// their hold-offs, the string voltage and the electrolyte probe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CommonMemory.h"
#include "JarReadings.h"
#include "EntityTable.h"
#include "RemoteModules.h"
#include "SensorBusFixture.h"

namespace {

using boardtest::DrainQueue;
using Lines = std::vector<std::string>;

// Replaces the tick source with a counter that the tests move by hand, so that hold-offs of
// minutes are checked without waiting. Tests build a raw reply with Reply, pass it through Decode
// and then look at the jar and string records it changed. The counter is static because
// SetBscomTicks takes a plain function, so its value outlives a test and SetUp has to set it
// again.
struct Ticks {
  static inline uint32_t now = 1'000'000;
  static uint32_t Read() { return now; }
};

// Builds a sensor's answer as it lies in the receive buffer, with the 16-bit raw values stored
// high byte first. The temperature, voltage and string values are raw counts, not degrees or
// volts; the conversion depends on the jar type and on the hardware version held in the jar
// record. The default firmware 3 ends up in the record as 48.
Message Reply(uint8_t type, uint16_t rawTemperature, uint16_t rawVoltage, uint16_t rawString = 0, uint8_t probe = 1,
              uint8_t firmware = 3) {
  Message m;
  InitMessage(&m);
  m.rxBuffer[1] = firmware;
  m.rxBuffer[4] = type;
  m.rxBuffer[5] = probe;
  m.rxBuffer[6] = static_cast<uint8_t>(rawTemperature >> 8);
  m.rxBuffer[7] = static_cast<uint8_t>(rawTemperature);
  m.rxBuffer[8] = static_cast<uint8_t>(rawVoltage >> 8);
  m.rxBuffer[9] = static_cast<uint8_t>(rawVoltage);
  m.rxBuffer[10] = static_cast<uint8_t>(rawString >> 8);
  m.rxBuffer[11] = static_cast<uint8_t>(rawString);
  m.actualRxLength = 14;
  return m;
}

// The reply is taken by value, so the decoder works on a copy that belongs to this call alone.
uint16_t Decode(uint16_t string, uint16_t jar, Message reply) { return UpdateBatteryData(string, jar, &reply); }

// Prepares one string of four working jars under controller 1, with the decoder's program state
// reset. Tests then change single record fields before they decode.
class JarReadingsTest : public bustest::SensorBusTest {
 protected:
  void SetUp() override {
    SensorBusTest::SetUp();
    if (IsSkipped()) return;
    Ticks::now = 1'000'000;
    SetBscomTicks(&Ticks::Read);
    ResetJarReadingsProgramState();
    // The controller must exist, because a reply for a jar without one decodes nothing.
    ASSERT_NE(CreateEntity(1, "Voltaris"), kNoRow);
    MakeString(1, 4);
    for (uint16_t k = 1; k <= 4; ++k) {
      VtlBatJarDefinations& jar = JarRecord(1, k);
      jar.usVtlBatJarSensorStatus = 1;
      jar.usVtlBatBatterySensorHardwareVersion = 114;
    }
    // While the store is not complete a decoded voltage goes straight into the record. With it
    // complete the value would creep up in steps and the exact voltages expected here would not
    // appear.
    cvm().usVoltarisInitComplete = 0;
    // 15 minutes after a bleed and 10 minutes after an admittance measurement; the hold-off cases
    // are placed on either side of these.
    ptrCommonNonvolatileMemory->equalizerCooldownTime = 900000;
    ptrCommonNonvolatileMemory->admittanceCooldownTime = 600000;
    ptrCommonNonvolatileMemory->useMeasuredStringVoltage = 0;
  }
  void TearDown() override {
    // The tick source is detached before the base fixture is torn down, so the override does not
    // carry over into other tests.
    SetBscomTicks(nullptr);
    SensorBusTest::TearDown();
  }
};

// 12 V jar, hardware 114: 864 x 16000 / 1024 = 13500 mV; (25 + 50) x 1024 / 500
// = 153.6, sent as 154, reads back 154 x 500 / 1024 = 75.2 -> 75 - 50 = 25 C.
TEST_F(JarReadingsTest, AReplyIsDecodedIntoTheJarRecord) {
  EXPECT_EQ(Decode(1, 2, Reply(12, 154, 864)), 0);
  const VtlBatJarDefinations& jar = JarRecord(1, 2);
  EXPECT_EQ(jar.ucVtlBatJarType, 12);
  EXPECT_EQ(jar.usVtlBatJarSensorVersion, 48);
  EXPECT_EQ(jar.usVtlBatJarVoltageHiRes, 13500);
  EXPECT_EQ(jar.usVtlBatJarVoltage, 1350);
  EXPECT_EQ(jar.sVtlBatJarTemperature, 25);
  EXPECT_EQ(jar.ucVtlBatJarTemperatureCount, 1);
  EXPECT_EQ(jar.ucVtlBatJarTemperatureMeasurementStatus, 1);
}

// The hundredths are rounded, not cut: 2156 mV becomes 216, where dropping the last digit would
// give 215.
TEST_F(JarReadingsTest, TheCentivoltReadingRoundsTheMillivolts) {
  // Type 3: 3000 / 1024 per count. 734 -> 2150.4 -> 2150; 736 -> 2156.25 -> 2156.
  JarRecord(1, 1).usVtlBatBatterySensorHardwareVersion = 5;
  Decode(1, 1, Reply(3, 0, 734));
  EXPECT_EQ(JarRecord(1, 1).usVtlBatJarVoltageHiRes, 2150);
  EXPECT_EQ(JarRecord(1, 1).usVtlBatJarVoltage, 215);
  Decode(1, 1, Reply(3, 0, 736));
  EXPECT_EQ(JarRecord(1, 1).usVtlBatJarVoltageHiRes, 2156);
  EXPECT_EQ(JarRecord(1, 1).usVtlBatJarVoltage, 216);
}

// The impedance in micro-ohms is 1000000 divided by the admittance, so 500 gives 2000, and 2000
// times 12.34 A gives 24680. With 3000 the quotient is cut to 333 before it is multiplied, giving
// 4109 where 333.3 would give 4113.
struct JarRipple {
  const char* name;
  uint16_t rippleCurrent;       // the string's, whole amperes
  uint16_t rippleCurrentHiRes;  // the string's, 0.01 A
  uint16_t admittance;
  uint16_t expected;
};

class JarRippleTest : public JarReadingsTest, public testing::WithParamInterface<JarRipple> {};

// The string's ripple current through the jar's impedance, in whole
// micro-ohms before it is scaled.
TEST_P(JarRippleTest, TheStringsRippleCurrentThroughTheJarsImpedance) {
  const JarRipple& c = GetParam();
  StringRecord(1).usVtlBatStringRippleCurrent = c.rippleCurrent;
  StringRecord(1).usVtlBatStringRippleCurrentHiRes = c.rippleCurrentHiRes;
  JarRecord(1, 2).usVtlBatJarAdmittance = c.admittance;
  // A leftover value shows that the missing-reading cases really write kNoReading16 and do not
  // just leave the field alone.
  JarRecord(1, 2).usVtlBatJarRippleVoltage = 7;
  Decode(1, 2, Reply(12, 154, 864));
  EXPECT_EQ(JarRecord(1, 2).usVtlBatJarRippleVoltage, c.expected) << c.name;
}

// The third case has a valid fine current of 1234 but no whole-ampere reading, and the missing one
// wins. Admittance 0 has to be caught as well, since the impedance is found by dividing by it.
INSTANTIATE_TEST_SUITE_P(Cases, JarRippleTest,
                         testing::Values(JarRipple{"2000 micro-ohms, 12.34 A", 12, 1234, 500, 24680},
                                         JarRipple{"333 micro-ohms, not 333.3", 12, 1234, 3000, 4109},
                                         JarRipple{"no ripple current", kNoReading16, 1234, 500, kNoReading16},
                                         JarRipple{"no admittance", 12, 1234, kNoReading16, kNoReading16},
                                         JarRipple{"admittance 0", 12, 1234, 0, kNoReading16}),
                         [](const testing::TestParamInfo<JarRipple>& info) { return "Case" + std::to_string(info.index); });

// The type is stored before the hardware version is examined, so it changes even though the call
// reports that nothing was decoded. The voltage and the temperature count must stay as they were.
TEST_F(JarReadingsTest, HardwareVersionZeroDecodesNothingButTheTypeAndFirmware) {
  JarRecord(1, 2).usVtlBatBatterySensorHardwareVersion = 0;
  JarRecord(1, 2).usVtlBatJarVoltageHiRes = 1234;
  EXPECT_EQ(Decode(1, 2, Reply(12, 154, 864)), kNothingDecoded);
  EXPECT_EQ(JarRecord(1, 2).usVtlBatJarVoltageHiRes, 1234);
  EXPECT_EQ(JarRecord(1, 2).ucVtlBatJarType, 12);
  EXPECT_EQ(JarRecord(1, 2).ucVtlBatJarTemperatureCount, 0);
}

TEST_F(JarReadingsTest, FaultedDisabledOrAbsentJarsAndAMissingControllerDecodeNothing) {
  for (uint16_t status : {2, 4, 6}) {
    JarRecord(1, 2).usVtlBatJarSensorStatus = status;
    EXPECT_EQ(Decode(1, 2, Reply(12, 154, 864)), kNothingDecoded) << status;
    // Type 0 shows that these jars are turned away earlier than one with hardware version 0, whose
    // type is still recorded.
    EXPECT_EQ(JarRecord(1, 2).ucVtlBatJarType, 0) << status;
  }
  EXPECT_EQ(Decode(1, 9, Reply(12, 154, 864)), kNothingDecoded);
  const uint16_t controller[1] = {1};
  EntityDelete(ptrEntPhysicalTableIndex, controller);
  // Jar 1 is still in working order and was not touched by the loop, so the deleted controller is
  // the only thing that can stop this reply.
  EXPECT_EQ(Decode(1, 1, Reply(12, 154, 864)), kNothingDecoded);
}

// The raw count of 700 is ignored for this pairing, and the reading is a plain 0.
TEST_F(JarReadingsTest, ATypeTwoSensorWithHardware64ReadsZeroVolts) {
  JarRecord(1, 1).usVtlBatBatterySensorHardwareVersion = 64;
  Decode(1, 1, Reply(2, 0, 700));
  EXPECT_EQ(JarRecord(1, 1).usVtlBatJarVoltageHiRes, 0);
}

// Each reply moves the recorded voltage one step towards the measured one, here from 2000 to 2001
// although 2150 was read. During a discharge the measured value is taken at once, because a slewed
// reading would lag far behind the real fall.
TEST_F(JarReadingsTest, OnceTheStoreIsCompleteTheJarVoltageSlewsExceptDuringADischarge) {
  VtlBatJarDefinations& jar = JarRecord(1, 1);
  jar.usVtlBatBatterySensorHardwareVersion = 5;  // type 3: slew step 1
  jar.usVtlBatJarVoltageHiRes = 2000;
  cvm().usVoltarisInitComplete = 55;
  Decode(1, 1, Reply(3, 0, 734));  // 2150
  EXPECT_EQ(jar.usVtlBatJarVoltageHiRes, 2001);
  StringRecord(1).usVtlBatStringDischargeStatus = 2;
  Decode(1, 1, Reply(3, 0, 734));
  EXPECT_EQ(jar.usVtlBatJarVoltageHiRes, 2150);
}

// Times are given as ages and turned into stop times by the test. An age has to stay below the
// 1000000 ticks the clock starts at, or the stop time would reach 0, which stands for never.
struct HoldOff {
  const char* name;
  int32_t equalizeStoppedAgoMs;   // 0: never
  int32_t admittanceStoppedAgoMs;
  bool discharging;
  bool held;
};

class TemperatureHoldOffTest : public JarReadingsTest, public testing::WithParamInterface<HoldOff> {};

// A held temperature keeps the old 30 degrees, sets status 2 and resets the run of good readings
// from 5 to 0. An accepted one stores 25, sets status 1 and raises the run to 6. Losing the run
// matters because the measure time is stamped only after more than ten in a row.
TEST_P(TemperatureHoldOffTest, ARecentBleedOrMeasurementHoldsTheTemperatureOff) {
  const HoldOff& c = GetParam();
  VtlBatJarDefinations& jar = JarRecord(1, 2);
  jar.sVtlBatJarTemperature = 30;
  jar.ucVtlBatJarTemperatureCount = 5;
  jar.iVtlBatJarEqualizeStoppedTime = c.equalizeStoppedAgoMs ? static_cast<int32_t>(Ticks::now) - c.equalizeStoppedAgoMs : 0;
  jar.iVtlBatJarAdmittanceStoppedTime = c.admittanceStoppedAgoMs ? static_cast<int32_t>(Ticks::now) - c.admittanceStoppedAgoMs : 0;
  if (c.discharging) StringRecord(1).usVtlBatStringDischargeStatus = 2;
  Decode(1, 2, Reply(12, 154, 864));
  EXPECT_EQ(jar.sVtlBatJarTemperature, c.held ? 30 : 25) << c.name;
  EXPECT_EQ(jar.ucVtlBatJarTemperatureMeasurementStatus, c.held ? 2 : 1) << c.name;
  EXPECT_EQ(jar.ucVtlBatJarTemperatureCount, c.held ? 0 : 6) << c.name;
}

// Either hold-off is enough on its own: a bleed that ended 16 minutes ago is past its 15, but a
// measurement 9 minutes ago is still inside its 10. A discharge overrides both.
INSTANTIATE_TEST_SUITE_P(Cases, TemperatureHoldOffTest,
                         testing::Values(HoldOff{"none", 0, 0, false, false},
                                         HoldOff{"bleed stopped 5 minutes ago", 300000, 0, false, true},
                                         HoldOff{"bleed stopped 16 minutes ago", 960000, 0, false, false},
                                         HoldOff{"measured 9 minutes ago", 0, 540000, false, true},
                                         HoldOff{"measured 11 minutes ago", 0, 660000, false, false},
                                         HoldOff{"old bleed, recent measurement", 960000, 540000, false, true},
                                         HoldOff{"a discharge takes it anyway", 300000, 0, true, false}),
                         [](const testing::TestParamInfo<HoldOff>& info) { return "Case" + std::to_string(info.index); });

// The limit is strict. Ten readings leave the old stamp of 7 in place and the eleventh replaces
// it.
TEST_F(JarReadingsTest, MoreThanTenTemperaturesInARowStampTheMeasureTime) {
  VtlBatJarDefinations& jar = JarRecord(1, 2);
  jar.iVtlBatJarTemperatureMeasureTime = 7;
  for (int i = 0; i < 10; ++i) Decode(1, 2, Reply(12, 154, 864));
  EXPECT_EQ(jar.iVtlBatJarTemperatureMeasureTime, 7);
  Decode(1, 2, Reply(12, 154, 864));
  EXPECT_EQ(jar.iVtlBatJarTemperatureMeasureTime, static_cast<int32_t>(Ticks::now));
}

// The sum is in millivolts and the result in tenths of a volt, so 4299 gives 43 only if it is
// rounded; cutting it would give 42. A jar without a reading is left out, or its marker value
// would swamp the sum. String 5 does not exist and gives 0.
TEST_F(JarReadingsTest, TheStringVoltageIsTheRoundedSumOfItsJars) {
  const uint16_t hiRes[4] = {2149, 2150, kNoReading16, 0};
  for (uint16_t k = 1; k <= 4; ++k) JarRecord(1, k).usVtlBatJarVoltageHiRes = hiRes[k - 1];
  EXPECT_EQ(ComputeTheStringVoltage(1), 43);  // 4299 mV
  JarRecord(1, 4).usVtlBatJarVoltageHiRes = 1;
  EXPECT_EQ(ComputeTheStringVoltage(1), 43);  // 4300 mV
  EXPECT_EQ(ComputeTheStringVoltage(5), 0);
}

// The polarity control decides which end of the string carries the measurement: with 1 it is the
// first jar, with 2 the last, here jar 4. The voltage is set back to 0 before the second half so
// that the earlier 544 cannot pass for a new reading.
TEST_F(JarReadingsTest, OnlyTheEndJarReportsAMeasuredStringVoltage) {
  ptrCommonNonvolatileMemory->useMeasuredStringVoltage = 1;
  StringRecord(1).usVtlBatStringType = 1;
  StringRecord(1).ucVtlBatStringPolarityControl = 1;
  StringRecord(1).usVtlBatStringVoltage = 0;
  // 12 V, hardware 114: 6700 / 10240 per count plus 5. 824 -> 539.1 -> 539 + 5.
  Decode(1, 2, Reply(12, 154, 864, 824));
  EXPECT_EQ(StringRecord(1).usVtlBatStringVoltage, 0);
  Decode(1, 1, Reply(12, 154, 864, 824));
  EXPECT_EQ(StringRecord(1).usVtlBatStringVoltage, 544);
  StringRecord(1).ucVtlBatStringPolarityControl = 2;
  StringRecord(1).usVtlBatStringVoltage = 0;
  Decode(1, 1, Reply(12, 154, 864, 824));
  EXPECT_EQ(StringRecord(1).usVtlBatStringVoltage, 0);
  Decode(1, 4, Reply(12, 154, 864, 824));
  EXPECT_EQ(StringRecord(1).usVtlBatStringVoltage, 544);
}

// ------------------------------------------------------------ electrolyte

struct Probe {
  const char* name;
  uint16_t hardware;
  uint16_t startLevel;
  std::vector<uint8_t> codes;
  uint16_t level;
  int debounce = -1;  // the debounce byte afterwards (-1: not checked)
};

class ElectrolyteTest : public JarReadingsTest, public testing::WithParamInterface<Probe> {};

// The codes go directly to the handler, which bypasses both the reply decoding and the string's
// ready flag. The debounce byte starts at 0 so that every case counts from the beginning.
TEST_P(ElectrolyteTest, TheProbeCodesAreDebouncedIntoTheLevel) {
  const Probe& p = GetParam();
  VtlBatJarDefinations& jar = JarRecord(1, 2);
  jar.usVtlBatBatterySensorHardwareVersion = p.hardware;
  jar.usVtlBatJarElectrolyteLevel = p.startLevel;
  jar.ucVtlBatJarElectrolyteFaultCount = 0;
  for (uint8_t code : p.codes) HandleElectrolyteSensor(1, 2, JarRowOf(1, 2), code);
  EXPECT_EQ(jar.usVtlBatJarElectrolyteLevel, p.level) << p.name;
  if (p.debounce >= 0) {
    EXPECT_EQ(jar.ucVtlBatJarElectrolyteFaultCount, p.debounce) << p.name;
  }
}

// The tail allows calls to be nested into mixed runs. Six 2s, one 4 and ten 2s come from three
// nested calls: sixteen 2s in all, but the last unbroken run is 10, one short of the eleven
// needed.
std::vector<uint8_t> Repeat(uint8_t code, int n, std::vector<uint8_t> tail = {}) {
  std::vector<uint8_t> codes(static_cast<size_t>(n), code);
  codes.insert(codes.end(), tail.begin(), tail.end());
  return codes;
}

// Codes 2 and 3 need eleven in a row, code 6 needs six, and code 1 acts at once. The debounce byte
// keeps the code's family in its high four bits and the count in its low four, so twenty 2s end at
// 0x3F. Letting the count pass 15 would change the family and make the run look like a different
// code.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElectrolyteTest,
    testing::Values(Probe{"no probe on this hardware", 114, 4, {2}, 1},
                    Probe{"code 1 at once", 100, 1, {1}, 2},
                    Probe{"code 2 ten times is not enough", 100, 2, Repeat(2, 10), 2},
                    Probe{"code 2 the eleventh time", 100, 2, Repeat(2, 11), 3},
                    Probe{"code 4 in between restarts the count", 100, 2, Repeat(2, 6, Repeat(4, 1, Repeat(2, 10))), 2},
                    Probe{"code 3 eleven times", 100, 2, Repeat(3, 11), 4},
                    Probe{"high bits of the byte are ignored", 100, 2, Repeat(0xF3, 11), 4},
                    Probe{"code 6 five times is not enough", 96, 2, Repeat(6, 5), 2},
                    Probe{"code 6 the sixth time", 111, 2, Repeat(6, 6), 5},
                    Probe{"code 0 counts as 6 unless the level is 1", 100, 2, Repeat(0, 6), 5},
                    Probe{"code 0 at level 1 stays 1", 100, 1, Repeat(0, 6), 1},
                    // The count stops at 15 and never spills into the family.
                    Probe{"code 2 twenty times", 100, 2, Repeat(2, 20), 3, 0x3F},
                    Probe{"code 6 twenty times", 100, 2, Repeat(6, 20), 5, 0x6F},
                    Probe{"code 3 twenty times", 100, 2, Repeat(3, 20), 4, 0x4F}),
    [](const testing::TestParamInfo<Probe>& info) { return "Case" + std::to_string(info.index); });

TEST_F(JarReadingsTest, TheProbeIsReadOnlyWhileTheStringIsReadyAndTheLastJarStampsTheRound) {
  JarRecord(1, 2).usVtlBatBatterySensorHardwareVersion = 100;
  JarRecord(1, 4).usVtlBatBatterySensorHardwareVersion = 100;
  JarRecord(1, 2).usVtlBatJarElectrolyteLevel = 1;
  // Code 1 needs no debouncing, so the unchanged level shows that the probe was skipped, not that
  // it was still being counted.
  Decode(1, 2, Reply(12, 154, 864, 0, 1));
  EXPECT_EQ(JarRecord(1, 2).usVtlBatJarElectrolyteLevel, 1);
  StringRecord(1).ucVtlBatStringElectrolyteReady = 1;
  Decode(1, 2, Reply(12, 154, 864, 0, 1));
  EXPECT_EQ(JarRecord(1, 2).usVtlBatJarElectrolyteLevel, 2);
  EXPECT_EQ(StringRecord(1).ucVtlBatStringElectrolyteReady, 1);
  Ticks::now = 0x12345678;
  // Jar 4 is the last of the string and closes the round: it clears the ready flag and stores the
  // time. The record keeps the low 16 bits of the ticks, so 0x12345678 is stored as 0x5678.
  Decode(1, 4, Reply(12, 154, 864, 0, 1));
  EXPECT_EQ(StringRecord(1).ucVtlBatStringElectrolyteReady, 0);
  EXPECT_EQ(StringRecord(1).uiVtlBatStringElectrolyteTime, 0x5678);
}

// The hold-off ends after more than 60000 ms, so exactly 60000 is still too early and 60001 is
// enough.
TEST_F(JarReadingsTest, TheElectrolyteHoldOffIsMeasuredOnTheFullTickCount) {
  StampElectrolyteTime(1, Ticks::now);
  const uint32_t stamp = Ticks::now;
  Ticks::now = stamp + 60000;
  UpdateElectrolyteReady(1);
  EXPECT_EQ(StringRecord(1).ucVtlBatStringElectrolyteReady, 0);
  Ticks::now = stamp + 60001;
  UpdateElectrolyteReady(1);
  EXPECT_EQ(StringRecord(1).ucVtlBatStringElectrolyteReady, 1);

  // 66.5 s later the low 16 bits look only 1 s old; still ready.
  StampElectrolyteTime(1, stamp);
  Ticks::now = stamp + 65536 + 1000;
  UpdateElectrolyteReady(1);
  EXPECT_EQ(StringRecord(1).ucVtlBatStringElectrolyteReady, 1);
}

// Writing the record directly leaves just the 16-bit stamp to go by. At 1000000 ticks the low bits
// are 16960 and the stamp is 52496; their difference, wrapped at 65536, is the true 30000. After
// 30001 more it is 60001, and the string is ready. This works while the real age is under 65536
// ms.
TEST_F(JarReadingsTest, AStampLeftByAnEarlierRunCountsByItsLowBits) {
  StringRecord(1).uiVtlBatStringElectrolyteTime = static_cast<uint16_t>(Ticks::now - 30000);
  UpdateElectrolyteReady(1);
  EXPECT_EQ(StringRecord(1).ucVtlBatStringElectrolyteReady, 0);
  Ticks::now += 30001;
  UpdateElectrolyteReady(1);
  EXPECT_EQ(StringRecord(1).ucVtlBatStringElectrolyteReady, 1);
}

// The sensor answers after 150 ms, and the single expected frame shows that the call waited for it
// and did not send again. The control goes from 2, a pending request, to 1 once the calibration is
// done.
TEST_F(JarReadingsTest, CalibrationSendsOneFrameWithExtraTimeAndMarksTheProbeCalibrated) {
  Latch(1);
  AssignIds(1);
  JarRecord(1, 3).ucVtlBatJarElectrolyteCalibrationControl = 2;
  Sensor(1, 3).turnaroundUs = 150000;  // answers only within the extra time
  CalibrateElectrolyteLevel(1, 3, JarRowOf(1, 3));
  EXPECT_EQ(HeardFrames(), Lines{"55 12 34 56 07 01 00 03 80 00 01 7C"});
  EXPECT_TRUE(Sensor(1, 3).electrolyteCalibrated);
  EXPECT_EQ(JarRecord(1, 3).ucVtlBatJarElectrolyteCalibrationControl, 1);

  JarRecord(1, 4).ucVtlBatJarElectrolyteCalibrationControl = 2;
  // A jar with sensor status 2 gets no frame and its request stays at 2, so it is not reported as
  // calibrated.
  JarRecord(1, 4).usVtlBatJarSensorStatus = 2;
  board().Bus().ClearHeard();
  CalibrateElectrolyteLevel(1, 4, JarRowOf(1, 4));
  EXPECT_TRUE(HeardFrames().empty());
  EXPECT_EQ(JarRecord(1, 4).ucVtlBatJarElectrolyteCalibrationControl, 2);
}

}  // namespace
