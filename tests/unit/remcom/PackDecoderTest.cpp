// What the answers of both makes of pack store in the pack's virtual string
// and its cells: register by register, as tables of cases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "MbiFixture.h"

namespace {

using mbitest::FetchReply;
using mbitest::MbiTest;
using mbitest::Received;

// Builds Modbus answers by hand, feeds them straight to the response handlers of the two pack
// makes, and reads back what they left in the shared records. For register reads, Answer turns a
// sparse map into a full block of register bytes and Received makes a message of it; the report
// server id cases supply raw bytes instead. The handlers get the row found in SetUp and the string
// number, and the tests then look through PackString and Cell. Records live on between calls
// within a test, so several tests first plant a marker to tell an untouched field from a written
// one.
constexpr uint16_t kNaradaString = 801;  // module 1, pack 3
constexpr uint16_t kDeltaString = 901;   // module 1, pack 5

class PackDecoderTest : public MbiTest {
 protected:
  void SetUp() override {
    MbiTest::SetUp();
    // A skip in the base SetUp only returns from that function, so without this check the module
    // would still be created.
    if (IsSkipped()) return;
    CreateModule(1);
    naradaRow_ = GetModbusStringRow(1, 3, kMakeNarada);
    deltaRow_ = GetModbusStringRow(1, 5, kMakeDelta);
    // A fatal failure here keeps the test body from running, so no test works with kNoRow by
    // accident.
    ASSERT_NE(naradaRow_, kNoRow);
    ASSERT_NE(deltaRow_, kNoRow);
  }

  // An answer of `count` registers from `first`, zero but for `values`.
  static Message Answer(uint16_t first, uint16_t count, const std::map<uint16_t, uint16_t>& values) {
    std::vector<uint8_t> data;
    // The sum is an int while r is 16 bits wide: a block reaching past register 65535 would make r
    // wrap and the loop never end. The highest block used here ends at 4140.
    for (uint16_t r = first; r < first + count; ++r) {
      const uint16_t v = values.count(r) ? values.at(r) : 0;
      // Modbus sends the high byte of a register first: 532 (0x0214) goes out as 0x02, 0x14.
      data.push_back(static_cast<uint8_t>(v >> 8));
      data.push_back(static_cast<uint8_t>(v));
    }
    return Received(FetchReply(1, 41, 4, data));
  }
  // The default of 46 registers covers 4095 to 4140 and so the temperatures at 4126 to 4129. The
  // handler returns -1 for a block of that length, which is why most callers ignore the result.
  int Narada(const std::map<uint16_t, uint16_t>& values, uint16_t count = 46) {
    const Message m = Answer(4095, count, values);
    return Narada_ProcessResponse_0x04(&m, 4095, naradaRow_, kNaradaString);
  }
  // Gives a reference to the record itself, so one taken before a second answer also shows what
  // that answer changed.
  VtlBatVirtualStringDefinations& NaradaString() { return PackString(kNaradaString); }
  VtlBatVirtualStringDefinations& DeltaString() { return PackString(kDeltaString); }

  uint16_t naradaRow_ = kNoRow, deltaRow_ = kNoRow;
};

// ------------------------------------------------------------ Narada

struct NaradaCurrentCase {
  uint16_t value;
  // (value - 10000) * 100, held to the range of int16_t: 9877 gives -12300, while 10400 would be
  // 40000 and stops at 32767.
  int16_t milliamps;
  // Whole amperes with the sign turned round, halves rounded away from zero: 10125 is 12.5 A and
  // gives -13, 10124 gives -12. It comes from the unclamped current: 9000 gives 100, where the
  // clamped -32768 mA would give only 33.
  int16_t dischargeAmps;
};

TEST_F(PackDecoderTest, NaradaCurrentIsTenthsOfAnAmpereFromTenThousand) {
  const NaradaCurrentCase cases[] = {
      {9877, -12300, 12},  {10127, 12700, -13}, {10000, 0, 0},
      {10125, 12500, -13}, {10124, 12400, -12}, {9000, -32768, 100},  // -100 A: beyond the field, held at its end
      {10400, 32767, -40},
  };
  for (const NaradaCurrentCase& c : cases) {
    Narada({{4096, c.value}});
    EXPECT_EQ(NaradaString().sVtlBatVirtualStringCurrent, c.milliamps) << c.value;
    EXPECT_EQ(NaradaString().sVtlBatVirtualStringDischargeCurrent, c.dischargeAmps) << c.value;
    // The ripple current stays at 32100 whatever the measured current is.
    EXPECT_EQ(NaradaString().usVtlBatVirtualStringRippleCurrent, 32100);
  }
}

TEST_F(PackDecoderTest, NaradaPackValuesAndStatusBit) {
  // Voltage loses its last digit (532 gives 53), and the state of charge is cut, not rounded: 8750
  // gives 87. The 250 expected for the state of health is not a value in this answer, whose other
  // registers are zero.
  Narada({{4095, 532}, {4097, 77}, {4102, 0x0200}, {4103, 8750}, {4108, 16}});
  VtlBatVirtualStringDefinations& v = NaradaString();
  EXPECT_EQ(v.usVtlBatVirtualStringStatus, 1);
  EXPECT_EQ(v.usVtlBatVirtualStringVoltage, 53);
  EXPECT_EQ(v.usVtlBatVirtualStringRemaingCapacity, 77);
  EXPECT_EQ(v.ucVtlBatVirtualStringModBusDeviceStatus & 1, 1);
  EXPECT_EQ(v.usVtlBatVirtualStringStateOfCharge, 87);
  EXPECT_EQ(v.ucVtlBatVirtualStringStateOfHealth, 250);
  EXPECT_EQ(v.usVtlBatVirtualStringJars, 16);
  // High byte 0x01, low byte 0xFF: neighbouring bits must not count, and the bit set by the first
  // answer must be cleared again.
  Narada({{4102, 0x01FF}});
  EXPECT_EQ(v.ucVtlBatVirtualStringModBusDeviceStatus & 1, 0) << "only bit 0x02 of the high byte sets it";
}

TEST_F(PackDecoderTest, ANaradaCellCountAboveSixteenShowsSixteen) {
  Narada({{4108, 20}});
  EXPECT_EQ(NaradaString().usVtlBatVirtualStringJars, 16);
  // A count below the limit passes through unchanged, so 16 is a cap and not a fixed value.
  Narada({{4108, 12}});
  EXPECT_EQ(NaradaString().usVtlBatVirtualStringJars, 12);
}

TEST_F(PackDecoderTest, NaradaCellsGetTheirVoltages) {
  std::map<uint16_t, uint16_t> values;
  // Cell n is at register 4108 + n, directly after the cell count at 4108, so the sixteen voltages
  // fill 4109 to 4124.
  for (uint16_t n = 1; n <= 16; ++n) values[static_cast<uint16_t>(4108 + n)] = static_cast<uint16_t>(3300 + n);
  Narada(values);
  for (uint16_t n = 1; n <= 16; ++n) {
    EXPECT_EQ(Cell(kNaradaString, n).usVtlBatJarVoltageHiRes, 3300 + n) << n;
    // The coarse voltage is cut, not rounded: 3305 gives 330, and 3310 is the first to give 331.
    EXPECT_EQ(Cell(kNaradaString, n).usVtlBatJarVoltage, (3300 + n) / 10) << n;
  }
}

struct TemperatureCase {
  // The raw register, scaled differently by each make: Narada sends tenths of a degree offset by
  // 400 (650 is 25 degrees), Delta whole degrees offset by 50 (75 is 25 degrees).
  uint16_t value;
  int16_t celsius;  // on cell 1; 32100 where the reading is not stored
};

TEST_F(PackDecoderTest, NaradaTemperaturesAreStoredOnlyFromMinus39To124) {
  // Fractions are cut towards zero, so 405 (0.5) and 395 (-0.5) both give 0, and 1649 (124.9)
  // gives 124. The readings 0 (-40) and 1650 (125) lie just outside the range and are dropped.
  const TemperatureCase cases[] = {{650, 25}, {0, 32100}, {1650, 32100}, {10, -39}, {1649, 124}, {405, 0}, {395, 0}};
  for (const TemperatureCase& c : cases) {
    // A dropped reading leaves the old value standing, so without this reset the result of the
    // case before would show through.
    Cell(kNaradaString, 1).sVtlBatJarTemperature = 32100;
    Narada({{4126, c.value}});
    EXPECT_EQ(Cell(kNaradaString, 1).sVtlBatJarTemperature, c.celsius) << c.value;
  }
}

TEST_F(PackDecoderTest, TheFourNaradaSensorsServeCellsOneFiveNineAndThirteen) {
  Narada({{4126, 650}, {4127, 660}, {4128, 670}, {4129, 680}});
  EXPECT_EQ(Cell(kNaradaString, 1).sVtlBatJarTemperature, 25);
  EXPECT_EQ(Cell(kNaradaString, 5).sVtlBatJarTemperature, 26);
  EXPECT_EQ(Cell(kNaradaString, 9).sVtlBatJarTemperature, 27);
  EXPECT_EQ(Cell(kNaradaString, 13).sVtlBatJarTemperature, 28);
  // Cells without a sensor of their own keep 32100 and a measurement status of 1; they do not take
  // over the reading of the nearest sensor.
  for (uint16_t n : {2, 3, 4, 6, 7, 8, 10, 11, 12, 14, 15}) {
    EXPECT_EQ(Cell(kNaradaString, n).sVtlBatJarTemperature, 32100) << n;
    EXPECT_EQ(Cell(kNaradaString, n).ucVtlBatJarTemperatureMeasurementStatus, 1) << n;
  }
  // The time begins with the year in two bytes, high byte first; 0x07 fits the years 1792 to 2047.
  EXPECT_EQ(Cell(kNaradaString, 1).cVtlBatJarTemperatureMeasurementTime[0], 0x07) << "the year's high byte";
}

TEST_F(PackDecoderTest, ARegisterOutsideTheNaradaMapGivesMinusOneAfterStoring) {
  EXPECT_EQ(Narada({{4095, 530}}, 10), 0) << "registers 4095 to 4104";
  // -1 does not mean that nothing changed: the registers before the unknown one are already
  // stored, so 540 shows as 54. Each call sends another voltage to prove that it stored its own.
  EXPECT_EQ(Narada({{4095, 540}}, 11), -1) << "register 4105";
  EXPECT_EQ(NaradaString().usVtlBatVirtualStringVoltage, 54);
  // The cycle's read of 46 registers takes in 4105 to 4107 too: its answers
  // always give -1, which the cycle does not look at.
  EXPECT_EQ(Narada({{4095, 550}}), -1);
  EXPECT_EQ(NaradaString().usVtlBatVirtualStringVoltage, 55);
}

// ------------------------------------------------------------ report server id

struct ServerIdCase {
  const char* what;
  // The payload after the reply's framing: model text, software bytes, hardware bytes and serial
  // text, each closed by an asterisk.
  std::vector<uint8_t> data;
  int result;
  // In this and the next three fields, "old" means that the handler must leave the text as it was.
  const char* model;
  const char* software;
  const char* hardware;
  const char* serial;
};

// The braces pick the iterator-pair constructor, since iterators cannot become bytes. The text's
// terminating zero is not copied.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(PackDecoderTest, TheServerIdAnswerFillsTheIdentityTexts) {
  const std::vector<uint8_t> example =
      Join({Bytes("ABC123*"), {2, 5}, Bytes("*"), {1, 0, 3, 0, 7}, Bytes("*"), Bytes("SN0042*")});
  // Fields are stored in order as they are decoded, so a failure keeps the ones before it: a
  // serial of 23 characters gives -1 with model and versions already new. Too few hardware bytes
  // only skip that field, with result 0 and the serial still stored. Surplus version bytes are
  // ignored: {1, 2, 3, 4} gives V1.2. The hardware text holds 15 characters, which cuts
  // V200.201.202.203.204 to V200.201.202.20.
  const ServerIdCase cases[] = {
      {"the example", example, 0, "ABC123", "V2.5", "V1.0.3.0.7", "SN0042"},
      {"five bytes of 200 and more: held to the field",
       Join({Bytes("M*"), {9, 9}, Bytes("*"), {200, 201, 202, 203, 204}, Bytes("*"), Bytes("S1*")}), 0, "M", "V9.9",
       "V200.201.202.20", "S1"},
      {"a model without its end within 15 bytes", Bytes("ABCDEFGHIJKLMNOPQ*"), -1, "old", "old", "old", "old"},
      {"a serial number longer than 22",
       Join({Bytes("M*"), {1, 2}, Bytes("*"), {1, 2, 3, 4, 5}, Bytes("*"), Bytes("12345678901234567890123*")}), -1, "M",
       "V1.2", "V1.2.3.4.5", "old"},
      {"an answer that ends in the software version", Join({Bytes("M*"), {1}}), -1, "M", "old", "old", "old"},
      {"a hardware version of three bytes", Join({Bytes("M*"), {1, 2}, Bytes("*"), {1, 2, 3}, Bytes("*"), Bytes("S*")}),
       0, "M", "V1.2", "old", "S"},
      {"the longest fields",
       Join({Bytes("ABCDEFGHIJKLMNO*"),
             {1, 2, 3, 4},
             Bytes("*"),
             {1, 2, 3, 4, 5, 6, 7, 8},
             Bytes("*"),
             Bytes("1234567890123456789012*")}),
       0, "ABCDEFGHIJKLMNO", "V1.2", "V1.2.3.4.5", "1234567890123456789012"},
  };
  for (const ServerIdCase& c : cases) {
    VtlBatVirtualStringDefinations& v = NaradaString();
    // All four texts are reset for each case, or a text left by an earlier case could pass for a
    // new one.
    for (char* text : {v.cVtlBatVirtualStringBatteryModel, v.cVtlBatVirtualStringSoftwareVersion,
                       v.cVtlBatVirtualStringHardwareVersion, v.cVtlBatVirtualStringSerialNumber})
      std::strcpy(text, "old");
    const Message m = Received(FetchReply(1, 41, 0x11, c.data));
    EXPECT_EQ(Narada_ProcessResponse_0x11(&m, naradaRow_, kNaradaString), c.result) << c.what;
    EXPECT_STREQ(v.cVtlBatVirtualStringBatteryModel, c.model) << c.what;
    EXPECT_STREQ(v.cVtlBatVirtualStringSoftwareVersion, c.software) << c.what;
    EXPECT_STREQ(v.cVtlBatVirtualStringHardwareVersion, c.hardware) << c.what;
    EXPECT_STREQ(v.cVtlBatVirtualStringSerialNumber, c.serial) << c.what;
    // The maker's name is expected even where the result is -1. It is not among the texts reset
    // above, so it can stem from an earlier case.
    EXPECT_STREQ(v.cVtlBatVirtualStringBatteryManuf, "Narada") << c.what;
  }
}

TEST_F(PackDecoderTest, NoRowStoresNothing) {
  const Message m = Received(FetchReply(1, 41, 0x11, Bytes("A*")));
  // The row is kNoRow in all three calls, and each handler must report that with -1.
  EXPECT_EQ(Narada_ProcessResponse_0x11(&m, kNoRow, kNaradaString), -1);
  EXPECT_EQ(Delta_ProcessResponse_0x03(&m, 1, kNoRow, kDeltaString), -1);
  EXPECT_EQ(Delta_ProcessResponse_0x04D(&m, 151, kNoRow, kDeltaString), -1);
}

// ------------------------------------------------------------ Delta

struct DeltaCurrentCase {
  uint16_t value;
  // (value - 30000) * 10, held to the range of int16_t: 30149 gives 1490, and 0 would be -300000
  // and stops at -32768.
  int16_t milliamps;
  // Sign turned round and halves rounded away from zero, from the unclamped current: 30150 is 1.5
  // A and gives -2, 30149 gives -1, and 0 gives the full 300.
  int16_t dischargeAmps;
};

TEST_F(PackDecoderTest, DeltaCurrentIsHundredthsOfAnAmpereFromThirtyThousand) {
  const DeltaCurrentCase cases[] = {
      {29000, -10000, 10}, {30149, 1490, -1}, {30150, 1500, -2}, {34000, 32767, -40}, {0, -32768, 300},
  };
  for (const DeltaCurrentCase& c : cases) {
    const Message m = Answer(151, 23, {{152, c.value}});
    EXPECT_EQ(Delta_ProcessResponse_0x04D(&m, 151, deltaRow_, kDeltaString), 0);
    EXPECT_EQ(DeltaString().sVtlBatVirtualStringCurrent, c.milliamps) << c.value;
    EXPECT_EQ(DeltaString().sVtlBatVirtualStringDischargeCurrent, c.dischargeAmps) << c.value;
    EXPECT_EQ(DeltaString().usVtlBatVirtualStringRippleCurrent, 32100);
  }
}

TEST_F(PackDecoderTest, DeltaPackValues) {
  // The 23 registers run from 151 to 173. Only the low byte of 156 is the state of health (0x1263
  // gives 0x63), and 173 loses its last digit: 995 gives 99.
  const Message m = Answer(151, 23, {{151, 532}, {155, 87}, {156, 0x1263}, {161, 4}, {165, 0x0010}, {173, 995}});
  EXPECT_EQ(Delta_ProcessResponse_0x04D(&m, 151, deltaRow_, kDeltaString), 0);
  VtlBatVirtualStringDefinations& v = DeltaString();
  EXPECT_EQ(v.usVtlBatVirtualStringVoltage, 53);
  EXPECT_EQ(v.usVtlBatVirtualStringStateOfCharge, 87);
  EXPECT_EQ(v.ucVtlBatVirtualStringStateOfHealth, 0x63);
  EXPECT_EQ(v.usVtlBatVirtualStringDischargeEvents, 4);
  EXPECT_EQ(v.usVtlBatVirtualStringBatteryPackAlarms, 0x10);
  EXPECT_EQ(v.usVtlBatVirtualStringBatteryPackAlarmStatus, 2);
  EXPECT_EQ(v.usVtlBatVirtualStringRemaingCapacity, 99);
  // With the alarm register at zero the alarm status must fall back from 2 to 1, not stay latched.
  const Message clear = Answer(151, 23, {});
  Delta_ProcessResponse_0x04D(&clear, 151, deltaRow_, kDeltaString);
  EXPECT_EQ(v.usVtlBatVirtualStringBatteryPackAlarmStatus, 1);
}

TEST_F(PackDecoderTest, TheDeltaPackStatusRegisterSetsKeepsOrClearsTheBit) {
  struct Case {
    uint8_t before;
    uint16_t value;
    uint8_t after;
  };
  // 2 sets the bit, 0 and 3 clear it, and 1 keeps whatever was there, which is why 1 is tried from
  // both starting states.
  for (const Case& c : {Case{0, 1, 0}, Case{1, 1, 1}, Case{0, 2, 1}, Case{1, 3, 0}, Case{1, 0, 0}}) {
    DeltaString().ucVtlBatVirtualStringModBusDeviceStatus = c.before;
    const Message m = Answer(151, 23, {{164, c.value}});
    Delta_ProcessResponse_0x04D(&m, 151, deltaRow_, kDeltaString);
    EXPECT_EQ(DeltaString().ucVtlBatVirtualStringModBusDeviceStatus, c.after) << c.value;
  }
}

TEST_F(PackDecoderTest, TheDeltaIdentityAnswer) {
  std::map<uint16_t, uint16_t> values{{1, 20},      {9, 0x0105}, {10, 0x1A2B}, {11, 0x4142},
                                      {12, 0x4344}, {23, 2023},  {24, 6},      {25, 15}};
  const char serial[] = "DELTA-SERIAL-0000042";
  // Two characters per register, the first in the high byte. The 20 characters fill registers 13
  // to 22 with no terminating zero, and the year follows at once in 23, so the handler has to end
  // the text itself.
  for (int i = 0; i < 10; ++i)
    values[static_cast<uint16_t>(13 + i)] = static_cast<uint16_t>(serial[2 * i] << 8 | serial[2 * i + 1]);
  const Message m = Answer(1, 25, values);
  // The answer was built with function code 4, yet the handler for 0x03 takes it.
  EXPECT_EQ(Delta_ProcessResponse_0x03(&m, 1, deltaRow_, kDeltaString), 0);
  VtlBatVirtualStringDefinations& v = DeltaString();
  EXPECT_EQ(v.usVtlBatVirtualStringStatus, 1);
  EXPECT_EQ(v.usVtlBatVirtualStringJars, 16) << "20 cells show as 16";
  EXPECT_STREQ(v.cVtlBatVirtualStringSoftwareVersion, "V1.05");
  EXPECT_STREQ(v.cVtlBatVirtualStringHardwareVersion, "VW1A2B");
  EXPECT_STREQ(v.cVtlBatVirtualStringBatteryModel, "VT48ABCD");
  EXPECT_STREQ(v.cVtlBatVirtualStringBatteryManuf, "Delta");
  EXPECT_STREQ(v.cVtlBatVirtualStringSerialNumber, serial);
  // Noon UTC on 15 June 2023: day 19523 since 1970, times 86400, plus 43200.
  EXPECT_EQ(v.uiVtlBatVirtualStringBatteryManufactureDate, 1686830400u);
}

TEST_F(PackDecoderTest, ADeltaManufactureDateNeedsDayMonthAndAYearFrom1900) {
  struct Case {
    uint16_t year, month, day;
    uint32_t date;
  };
  const Case cases[] = {{2023, 6, 15, 1686830400u}, {2023, 6, 0, 1u},     {2023, 0, 15, 1u},
                        {1899, 6, 15, 1u},          {1970, 1, 1, 43200u}, {2024, 2, 29, 1709208000u}};
  for (const Case& c : cases) {
    // 1 is no result of a valid date here, so finding it afterwards shows that the date was
    // refused and the field left alone.
    DeltaString().uiVtlBatVirtualStringBatteryManufactureDate = 1;
    const Message m = Answer(1, 25, {{23, c.year}, {24, c.month}, {25, c.day}});
    Delta_ProcessResponse_0x03(&m, 1, deltaRow_, kDeltaString);
    EXPECT_EQ(DeltaString().uiVtlBatVirtualStringBatteryManufactureDate, c.date)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST_F(PackDecoderTest, DeltaCellVoltagesAndAMissingJar) {
  std::map<uint16_t, uint16_t> values;
  // Register 1 is the voltage of cell 1 in this block, while in the identity answer register 1 is
  // the cell count; the handler called decides the meaning.
  for (uint16_t n = 1; n <= 16; ++n) values[n] = static_cast<uint16_t>(3200 + n);
  const Message m = Answer(1, 16, values);
  EXPECT_EQ(Delta_ProcessResponse_0x04A(&m, 1, deltaRow_, kDeltaString), 0);
  for (uint16_t n = 1; n <= 16; ++n) {
    EXPECT_EQ(Cell(kDeltaString, n).usVtlBatJarVoltageHiRes, 3200 + n);
    EXPECT_EQ(Cell(kDeltaString, n).usVtlBatJarVoltage, (3200 + n) / 10);
  }
  // Seventeen registers are one more than there are cells, and the surplus one turns the result
  // into -1.
  const Message beyond = Answer(1, 17, values);
  EXPECT_EQ(Delta_ProcessResponse_0x04A(&beyond, 1, deltaRow_, kDeltaString), -1) << "register 17";
}

TEST_F(PackDecoderTest, DeltaTemperaturesFrom0To124) {
  const TemperatureCase cases[] = {{75, 25}, {40, 32100}, {175, 32100}, {50, 0}, {174, 124}};
  for (const TemperatureCase& c : cases) {
    Cell(kDeltaString, 1).sVtlBatJarTemperature = 32100;
    const Message m = Answer(51, 16, {{51, c.value}});
    // A reading out of range (40 is -10 degrees, 175 is 125) is dropped without an error: the
    // result stays 0.
    EXPECT_EQ(Delta_ProcessResponse_0x04B(&m, 51, deltaRow_, kDeltaString), 0);
    EXPECT_EQ(Cell(kDeltaString, 1).sVtlBatJarTemperature, c.celsius) << c.value;
  }
  // Registers 51 to 54 serve cells 1, 5, 9 and 13. The fifth value, 99, would be 49 degrees and
  // must not turn up in cell 2 or 16.
  const Message all = Answer(51, 16, {{51, 75}, {52, 76}, {53, 77}, {54, 78}, {55, 99}});
  Delta_ProcessResponse_0x04B(&all, 51, deltaRow_, kDeltaString);
  EXPECT_EQ(Cell(kDeltaString, 5).sVtlBatJarTemperature, 26);
  EXPECT_EQ(Cell(kDeltaString, 9).sVtlBatJarTemperature, 27);
  EXPECT_EQ(Cell(kDeltaString, 13).sVtlBatJarTemperature, 28);
  EXPECT_EQ(Cell(kDeltaString, 2).sVtlBatJarTemperature, 32100);
  EXPECT_EQ(Cell(kDeltaString, 16).sVtlBatJarTemperature, 32100);
}

}  // namespace
