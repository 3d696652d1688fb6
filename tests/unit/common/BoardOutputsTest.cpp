/*
 * Tests how settings in shared memory become relay, modem-power and LED levels on the simulated
 * board. The setters change bits in an output image that SPIoutWord reads back at once, but
 * UpdateSPI must run before the board's own Relay, ModemPower or UsbLed shows the change. The
 * fixture calls SPIinit before each test, so a test starts from the image which that call
 * prepares. The last test stands apart: it checks pin directions, pin levels and peripheral
 * clocks, which do not pass through the image.
 */
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "BoardMap.h"
#include "BoardOutputs.h"
#include "ConsoleCapture.h"
#include "IndexTable.h"

namespace {

using boardtest::BoardTest;
using boardtest::DriverClock;

class OutputsTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // A skip inside BoardTest::SetUp returns only from that function. Without this check SPIinit
    // would still run for a test already marked as skipped.
    if (IsSkipped()) return;
    ASSERT_EQ(SPIinit(), 0);
  }

  // Adds an active row for the number and returns its position. The number and status are filled
  // in before SortUsingHash so that the sort sees a complete row. The position is found before the
  // sort, yet callers use it afterwards to pick the matching element of the object array.
  static uint16_t AddRow(IndexColumn* index, uint16_t number) {
    const uint16_t row = FindFirstAvailableRow(index);
    IndexRow* r = IndexRowAt(index, row);
    r->sRowIndex[0] = static_cast<int16_t>(number);
    r->eRowStatus = RowStatus::active;
    IndexRowCountRaise(index);
    SortUsingHash(index);
    return row;
  }

  // 0 off, 1 green, 2 red, 3 both, from the image (an element lights on 0).
  static int PortColor(int port) {
    // A port owns two neighbouring bits, green below red. Port 3 uses bits 4 and 5, so 0x0FEF (bit
    // 4 clear) gives 1 and 0x0FDF (bit 5 clear) gives 2.
    const uint16_t word = SPIoutWord(2);
    const bool green = !(word & (1u << (2 * (port - 1))));
    const bool red = !(word & (1u << (2 * (port - 1) + 1)));
    return (green ? 1 : 0) | (red ? 2 : 0);
  }
};

TEST_F(OutputsTest, RelayControlWordsDriveTheLatchedOutputs) {
  struct Case {
    const char* name;
    uint32_t control;
    uint32_t major, vsMajor, minor, vsMinor;
    bool level;
  };
  // An active output takes its configured level and an inactive one takes the opposite. With
  // 0x14000001, major alarm 1 shares bit 0 with the mask, so the output is active and reads true,
  // while major alarm 2 shares no bit and it reads false. With 0x10000001 the level is 0, so the
  // results swap: alarm 1 gives false and no alarm gives true.
  const Case cases[] = {
      {"automatic major, level 1, major bit 0", 0x14000001, 1, 0, 0, 0, true},
      {"automatic major, level 1, virtual-string major bit 0", 0x14000001, 0, 1, 0, 0, true},
      {"automatic major, level 1, no alarm", 0x14000001, 0, 0, 0, 0, false},
      {"automatic major, level 1, alarm outside the mask", 0x14000001, 2, 0, 0, 0, false},
      {"automatic major ignores minor alarms", 0x14000001, 0, 0, 1, 1, false},
      {"automatic minor, level 1, minor bit 1", 0x24000002, 0, 0, 2, 0, true},
      {"automatic minor, level 1, virtual-string minor bit 1", 0x24000002, 0, 0, 0, 2, true},
      {"automatic minor ignores major alarms", 0x24000002, 2, 2, 0, 0, false},
      {"automatic, level 0, active", 0x10000001, 1, 0, 0, 0, false},
      {"automatic, level 0, inactive", 0x10000001, 0, 0, 0, 0, true},
      {"automatic without follow bits", 0x04000001, 1, 1, 1, 1, false},
      {"manual off, level 1", 0x05000000, 1, 1, 1, 1, false},
      {"manual on, level 1", 0x07000000, 0, 0, 0, 0, true},
      {"manual on, level 0", 0x03000000, 0, 0, 0, 0, false},
      {"manual off, level 0 (the first-time default)", 0x81000000, 0xFFFFFFFF, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    cvm().summaryMajorAlarmStatus = c.major;
    cvm().uiSummaryVSMajorAlarmStatus = c.vsMajor;
    cvm().summaryMinorAlarmStatus = c.minor;
    cvm().uiSummaryVSMinorAlarmStatus = c.vsMinor;
    for (int output = 1; output <= 4; ++output) {
      // The other three outputs are held at manual on, level 1, and must stay true whatever the
      // tested one does. A wrong index or a shared bit therefore shows up on a neighbour.
      for (int n = 0; n < 4; ++n) ptrVtlBatAgentObjects->uiVtlBatOutputControl[n] = 0x07000000;  // others on
      ptrVtlBatAgentObjects->uiVtlBatOutputControl[output - 1] = c.control;
      // The order matters: OperateTheControllerOutputs works out the levels from the alarm and
      // control words, then UpdateSPI carries them to the outputs that Relay reads.
      OperateTheControllerOutputs();
      UpdateSPI();
      for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(board().Relay(n), n == output ? c.level : true) << c.name << ", output " << output;
      }
    }
  }
  EXPECT_EQ(SPIoutWord(0) & 0xFFF0, 0xFFF0) << "the other bits stay";
}

TEST_F(OutputsTest, SetOutputChangesOneBitOfWordZero) {
  // SetOutput counts from 0, unlike Relay, which counts from 1. Output 2 clears bit 2 and turns
  // 0xFFFF into 0xFFFB; a nonzero level such as 7 sets the bit again. Outputs 4 and -1 are out of
  // range and change nothing.
  SetOutput(2, 0);
  EXPECT_EQ(SPIoutWord(0), 0xFFFB);
  SetOutput(2, 7);
  EXPECT_EQ(SPIoutWord(0), 0xFFFF);
  SetOutput(4, 0);
  SetOutput(-1, 0);
  EXPECT_EQ(SPIoutWord(0), 0xFFFF);
}

TEST_F(OutputsTest, ModemLineFollowsItsSetting) {
  ModemPowerOff();
  EXPECT_EQ(cvm().modemPowerControl, kModemPowerOff);
  UpdateSPI();
  EXPECT_FALSE(board().ModemPower());
  ModemPowerOn();
  EXPECT_EQ(cvm().modemPowerControl, kModemPowerOn);
  UpdateSPI();
  EXPECT_TRUE(board().ModemPower());
  cvm().modemPowerControl = 0;
  // The line is still on from the step before, so its bit is cleared by hand. Only then does a
  // high level prove that UpdateSPI turned it on for the setting 0.
  SPIoutClearBits(0, kModemPowerBit);
  UpdateSPI();
  EXPECT_TRUE(board().ModemPower()) << "any other setting turns it on";
}

TEST_F(OutputsTest, ModemFlashHoldsEachPhaseForAtLeastTwoSeconds) {
  ModemPowerOff();
  UpdateSPI();
  ModemPowerFlash();
  EXPECT_EQ(cvm().modemPowerControl, kModemPowerFlash);
  const uint32_t start = DriverClock::now;
  bool level = board().ModemPower();
  ASSERT_FALSE(level);
  uint32_t lastChange = start;
  std::vector<uint32_t> phases;
  // UpdateSPI does the flashing, so each step advances the clock and then calls it. A change can
  // come up to one step late, hence the limit of 2050 ms. Even at that length nine phases fit in
  // 20 s (9 x 2050 = 18450 ms), so asking for eight leaves one to spare.
  for (int step = 0; step < 400; ++step) {  // 20 s in 50 ms steps
    DriverClock::now += 50;
    UpdateSPI();
    if (board().ModemPower() != level) {
      level = board().ModemPower();
      phases.push_back(DriverClock::now - lastChange);
      lastChange = DriverClock::now;
    }
  }
  ASSERT_GE(phases.size(), 8u);
  for (uint32_t phase : phases) {
    EXPECT_GE(phase, 2000u);
    EXPECT_LE(phase, 2050u);
  }
}

TEST_F(OutputsTest, SetStringLedLightsOnePortAllPortsOrNone) {
  struct Case {
    int string;
    int color;
    int result;
    uint16_t ledBits;  // bits 0 to 11 of word 2 afterwards
  };
  // A valid call replaces the whole pattern, so a colour that is neither 1 nor 2 simply leaves the
  // LEDs off. For all ports, colour 1 clears all twelve bits (0x0000) and lights both elements,
  // while colour 2 clears just the odd, red bits (0x0555).
  const Case cases[] = {
      {3, 1, 0, 0x0FEF},   {3, 2, 0, 0x0FDF},   {6, 1, 0, 0x0BFF},   {1, 2, 0, 0x0FFD},
      {3, 5, 0, 0x0FFF},   {255, 1, 0, 0x0000}, {255, 2, 0, 0x0555}, {300, 1, 0, 0x0000},
      {255, 0, 0, 0x0FFF}, {0, 1, 0, 0x0FFF},
  };
  for (const Case& c : cases) {
    // Port 4 is lit first so that a call which fails to clear the other ports is noticed. Bits 12
    // to 15 get the mixed pattern 0x5000 because a wrong write of all ones or all zeros there
    // would then show.
    SetStringLED(4, kLedRed);
    SPIoutChangeBits(2, 0xF000, 0x5000);
    EXPECT_EQ(SetStringLED(c.string, c.color), c.result) << c.string << "," << c.color;
    EXPECT_EQ(SPIoutWord(2), 0x5000 | c.ledBits) << c.string << "," << c.color;
  }
  for (int string : {7, 9, 254, -1}) {
    SetStringLED(4, kLedRed);
    // The red LED on port 4 gives the refused call something to destroy: -1 must come back before
    // any bit is touched, even the clearing of the old pattern.
    const uint16_t before = SPIoutWord(2);
    EXPECT_EQ(SetStringLED(string, kLedGreen), -1) << string;
    EXPECT_EQ(SPIoutWord(2), before) << string;
  }
}

TEST_F(OutputsTest, UsbLedsUseTheirTwoBitsOfWordOne) {
  struct Case {
    int usb;
    int color;
    int result;
    uint16_t set;    // of bits 9, 10, 12, 13 (all set before)
  };
  // USB 1 uses bits 9 and 10, USB 2 bits 12 and 13, and a cleared bit lights its element. USB 2
  // with colour 1 clears bit 12, so 0x3600 becomes 0x2600. A bad port or colour returns -1 and
  // leaves all four bits set.
  const Case cases[] = {
      {1, 0, 0, 0x3600}, {1, 1, 0, 0x3400}, {1, 2, 0, 0x3200}, {2, 0, 0, 0x3600},
      {2, 1, 0, 0x2600}, {2, 2, 0, 0x1600}, {3, 1, -1, 0x3600}, {0, 1, -1, 0x3600},
      {1, 3, -1, 0x3600}, {2, -1, -1, 0x3600},
  };
  for (const Case& c : cases) {
    SPIoutSetBits(1, 0x3600);
    EXPECT_EQ(SetUsbLed(c.usb, c.color), c.result) << c.usb << "," << c.color;
    EXPECT_EQ(SPIoutWord(1) & 0x3600, c.set) << c.usb << "," << c.color;
    EXPECT_EQ(SPIoutWord(1) & ~0x3600 & 0xFFFF, 0xB7FF & ~0x3600 & 0xFFFF);
  }
  UpdateSPI();
  EXPECT_EQ(gn5sim::LedText(board().UsbLed(1), true), "off");
  // The pointer is put back before the test ends, because later code in this process reaches
  // shared memory through it.
  CommonVolatileMemory* saved = ptrCommonVolatileMemory;
  ptrCommonVolatileMemory = nullptr;
  EXPECT_EQ(SetUsbLed(1, 1), -1);
  ptrCommonVolatileMemory = saved;
}

TEST_F(OutputsTest, PortLedColourFromTheStringAndItsTemperatureGroup) {
  struct Case {
    const char* name;
    uint8_t presentPort;
    bool string;
    uint16_t status;
    uint16_t jars;
    bool initComplete;
    uint8_t groupEnable;  // 0: no group
    uint16_t groupStatus;
    int color;
  };
  // Port 3 is the one under test, and a presentPort of 1 or 2 leaves it off whatever its string or
  // group says. An enabled group (1) can override a healthy string with red, or lift status 0 from
  // off to green, but it does not hide a string alarm. Group statuses 0 and 1 both count as normal
  // here.
  const Case cases[] = {
      {"not polled", 2, true, 1, 4, true, 0, 0, kLedOff},
      {"no string", 3, false, 0, 0, true, 0, 0, kLedOff},
      {"ok", 3, true, 1, 4, true, 0, 0, kLedGreen},
      {"discovering", 3, true, 8, 4, true, 0, 0, kLedGreen},
      {"status 0", 3, true, 0, 4, true, 0, 0, kLedOff},
      {"status 0 while starting", 3, true, 0, 4, false, 0, 0, kLedGreen},
      {"alarm while starting", 3, true, 7, 4, false, 0, 0, kLedGreen},
      {"alarm", 3, true, 7, 4, true, 0, 0, kLedRed},
      {"jar faulted", 3, true, 6, 4, true, 0, 0, kLedRed},
      {"disconnected with jars", 3, true, 10, 4, true, 0, 0, kLedRed},
      {"disconnected without jars", 3, true, 10, 0, true, 0, 0, kLedGreen},
      {"no jar answers", 3, true, 11, 4, true, 0, 0, kLedRed},
      {"a jar absent", 3, true, 4, 4, true, 0, 0, kLedGreen},
      {"group disabled", 3, true, 0, 4, true, 2, 5, kLedOff},
      {"group in alarm", 3, true, 1, 4, true, 1, 2, kLedRed},
      {"group in alarm, not polled", 1, true, 1, 4, true, 1, 2, kLedOff},
      {"group normal, no string", 3, false, 0, 0, true, 1, 1, kLedGreen},
      {"group normal, status 0", 3, true, 0, 4, true, 1, 1, kLedGreen},
      {"group normal, string alarm", 3, true, 7, 4, true, 1, 0, kLedRed},
  };
  for (const Case& c : cases) {
    // Rows added for one case would otherwise still be found in the next. The new store also needs
    // its own SPIinit before the LED calls.
    DetachAllSharedMemory(1);  // a fresh store for each case
    CreateAllSharedMemory();
    ASSERT_EQ(SPIinit(), 0);
    cvm().presentPort = c.presentPort;
    cvm().usVoltarisInitComplete = c.initComplete ? kVoltarisInitComplete : 0;
    if (c.string) {
      const uint16_t row = AddRow(ptrVtlBatStringIndex, 3);
      ptrVtlBatStringObjects[row].usVtlBatStringStatus = c.status;
      ptrVtlBatStringObjects[row].usVtlBatStringJars = c.jars;
    }
    if (c.groupEnable) {
      const uint16_t row = AddRow(ptrVtlQuorvelGroupIndex, 3);
      ptrVtlQuorvelGroupObjects[row].ucVtlQuorvelGroupEnable = c.groupEnable;
      ptrVtlQuorvelGroupObjects[row].usVtlQuorvelGroupStatus = c.groupStatus;
    }
    // Every port starts lit, so the later check that the other five are off proves that SetPortLED
    // cleared them.
    SetStringLED(255, kLedGreen);
    DriverClock::slept = 0;
    EXPECT_EQ(SetPortLED(3), 0) << c.name;
    EXPECT_EQ(PortColor(3), c.color) << c.name;
    for (int other : {1, 2, 4, 5, 6}) EXPECT_EQ(PortColor(other), kLedOff) << c.name << ", port " << other;
    // A pause of 1000 ms is expected just when an enabled group leads to a lit LED. The case
    // "group in alarm, not polled" ends dark and so must not wait.
    const bool paused = c.groupEnable == 1 && c.color != kLedOff;
    EXPECT_EQ(DriverClock::slept, paused ? 1000u : 0u) << c.name;
  }
}

TEST_F(OutputsTest, PinSetUpDrivesItsOutputsAndEnablesThePeripheralClocks) {
  StartConsoleCapture();
  ASSERT_EQ(PIOinit(nullptr), 0);
  EXPECT_EQ(EndConsoleCapture(), "PIOinit() PIOs Initialized\n\r");
  EXPECT_TRUE(HardwareMapped(GeneralPioMap()));
  struct Pin {
    gn5sim::PioBank& bank;
    int pin;
    bool level;
  };
  const Pin pins[] = {{board().PioA(), 4, true},  {board().PioA(), 5, false}, {board().PioB(), 3, false},
                      {board().PioB(), 8, false}, {board().PioB(), 9, false}, {board().PioC(), 1, false}};
  for (const Pin& p : pins) {
    EXPECT_TRUE(p.bank.Driven(p.pin)) << p.bank.Name() << p.pin;
    EXPECT_EQ(p.bank.Level(p.pin), p.level) << p.bank.Name() << p.pin;
  }
  ASSERT_EQ(PMCinit(), 0);
  // The mask limits the check to the clocks that must be on, so further enabled clocks do not fail
  // the test.
  EXPECT_EQ(board().PmcBlock().PeripheralClocks() & 0x0380091C, 0x0380091Cu);
  EXPECT_EQ(PIOclose(GeneralPioMap()), 0);
  EXPECT_FALSE(HardwareMapped(GeneralPioMap()));
}

}  // namespace
