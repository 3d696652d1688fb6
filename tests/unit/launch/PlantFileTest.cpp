// Plant files: what a line means, which lines are refused, and the board
// commands that lay a plant out on the simulated board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoardModel.h"
#include "DefaultPlant.h"
#include "RegisterAccess.h"

namespace {

using gn5launch::BoardCommands;
using gn5launch::ParsePlant;
using gn5launch::Plant;
using gn5launch::PlantSensors;

// The one text holds each kind of line along with a comment, an empty line and an indented line,
// none of which may upset the reading.
TEST(PlantFileTest, EveryKindOfLineIsRead) {
  Plant plant;
  std::string error;
  ASSERT_TRUE(ParsePlant("# two strings\n"
                         "\n"
                         "string 3 jars 2 bank 2 ramp\n"
                         "  string 1 jars 24 volts 2 unplugged\n"
                         "module rim 2\nmodule rom 8\nmodule fcs 6\nmodule ugm 1\nmodule mbi 4\n"
                         "group 4 ambient 2 1 measurement 2 5 measurement 2 6\n"
                         "group 6\n"
                         "bank 5\n"
                         "board bus jar 3 2 mv   12600\n",
                         &plant, &error))
      << error;
  ASSERT_EQ(plant.strings.size(), 2u);
  EXPECT_EQ(plant.strings[0].string, 3);
  EXPECT_EQ(plant.strings[0].jars, 2);
  // No "volts" was given for string 3, so 12 is the default; in the same way string 1, with no
  // "bank", gets bank 0.
  EXPECT_EQ(plant.strings[0].nominalVoltage, 12);
  EXPECT_EQ(plant.strings[0].bank, 2);
  EXPECT_EQ(plant.strings[0].sensors, PlantSensors::ramp);
  EXPECT_EQ(plant.strings[1].string, 1);
  EXPECT_EQ(plant.strings[1].jars, 24);
  EXPECT_EQ(plant.strings[1].nominalVoltage, 2);
  EXPECT_EQ(plant.strings[1].bank, 0);
  EXPECT_EQ(plant.strings[1].sensors, PlantSensors::unplugged);
  // A module is kept as one number with its own number as the last digit: rim 2 becomes 112 and
  // mbi 4 becomes 154.
  EXPECT_EQ(plant.modules, (std::vector<uint16_t>{112, 128, 136, 141, 154}));
  ASSERT_EQ(plant.groups.size(), 2u);
  EXPECT_EQ(plant.groups[1].group, 6);
  EXPECT_EQ(plant.groups[1].ambientRim, 0) << "enabled, without sensors";
  EXPECT_TRUE(plant.groups[1].measurements.empty());
  // There are six groups, and naming one is enough to enable it, so groups 4 and 6 leave these
  // four.
  EXPECT_EQ(plant.disabledGroups, (std::vector<uint8_t>{1, 2, 3, 5})) << "the groups not named";
  EXPECT_EQ(plant.groups[0].group, 4);
  EXPECT_EQ(plant.groups[0].ambientRim, 2);
  EXPECT_EQ(plant.groups[0].ambientInput, 1);
  ASSERT_EQ(plant.groups[0].measurements.size(), 2u);
  // The measurement's number comes from its place in the line; the two figures after the word are
  // the module and its input. "measurement 2 6", as the second, is measurement 2 on rim 2, input
  // 6.
  EXPECT_EQ(plant.groups[0].measurements[1].measurement, 2);
  EXPECT_EQ(plant.groups[0].measurements[1].rim, 2);
  EXPECT_EQ(plant.groups[0].measurements[1].input, 6);
  // Banks from "bank" lines come first, then those named only by a string, although the string's
  // line stands earlier in the text.
  EXPECT_EQ(plant.banks, (std::vector<uint16_t>{5, 2})) << "the bank a string names is made too";
  // The word "board" is taken off and the rest is joined with single blanks, so "mv   12600"
  // arrives as "mv 12600".
  EXPECT_EQ(plant.board, (std::vector<std::string>{"bus jar 3 2 mv 12600"}));

  // The plant filled above is passed again on purpose: parsing replaces what it held and adds
  // nothing to it.
  ASSERT_TRUE(ParsePlant("", &plant, &error));
  EXPECT_TRUE(plant.strings.empty() && plant.modules.empty() && plant.groups.empty() && plant.banks.empty());
  EXPECT_EQ(plant.disabledGroups.size(), 6u);
  EXPECT_TRUE(gn5launch::DefaultPlant().disabledGroups.empty()) << "gn5main makes the default plant's other groups";
}

TEST(PlantFileTest, LinesOutOfRangeTwiceOrUnknownAreRefusedWithTheirNumber) {
  // Many rows step just past a limit: string 7, jars 41, bank 17, rim 9. Where a group line is at
  // fault, "module rim 1" comes first, so the row fails for its own reason and not for a missing
  // module; "group 1 ambient 1 1" alone tests exactly that missing module.
  const char* refused[] = {
      "string 0 jars 4",
      "string 7 jars 4",
      "string 1 jars 0",
      "string 1 jars 41",
      "string 1",
      "string 1 jars 4 volts 6",
      "string 1 jars 4 bank 17",
      "string 1 jars 4 wireless",
      "string 1 jars 4x",
      "string 1 jars 4\nstring 1 jars 2",
      "module rim 9",
      "module fcs 7",
      "module mbi 5",
      "module rim",
      "module relay 1",
      "module rim 1 2",
      "module rom 1\nmodule rom 1",
      "group 1 ambient 1 1",
      "module rim 1\ngroup 7 ambient 1 1",
      "module rim 1\ngroup 1 ambient 1 7",
      "module rim 1\ngroup 1 ambient 1 1 measurement 1",
      "module rim 1\ngroup 1 ambient 1 1 measurement 2 2",
      ("module rim 1\ngroup 1 ambient 1 1 measurement 1 2 measurement 1 3 measurement 1 4 measurement 1 5 "
       "measurement 1 6 measurement 1 6"),
      "module rim 1\ngroup 1 ambient 1 1\ngroup 1 ambient 1 2",
      "group 1 measurement 1 2",
      "group 1 ambient",
      "bank 0",
      "bank 17",
      "bank 1 2",
      "board",
      "strings 1 jars 4",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    Plant plant;
    std::string error;
    EXPECT_FALSE(ParsePlant(text, &plant, &error));
    EXPECT_TRUE(error.starts_with("plant line ") || error.starts_with("plant group ")) << error;
  }
  Plant plant;
  std::string error;
  // Blank lines count towards the number, so the bad line is the third.
  EXPECT_FALSE(ParsePlant("module rim 1\n\nbank 99\n", &plant, &error));
  EXPECT_EQ(error, "plant line 3 not understood: bank 99");
}

TEST(PlantFileTest, TheBoardCarriesOnlyThePlantsSensorsAndModules) {
  Plant plant;
  std::string error;
  ASSERT_TRUE(ParsePlant("string 3 jars 2 ramp\nstring 5 jars 1 volts 2\nstring 1 jars 4 unplugged\n"
                         "module rim 2\nmodule fcs 3\n"
                         "group 1 ambient 2 1 measurement 2 4\n"
                         "board rbus fcs 3 current -2500\n",
                         &plant, &error))
      << error;
  gn5sim::ManualTimeSource time;
  gn5sim::BoardModel board(&time);
  // The commands build on one another and run in the order given, so the first one refused ends
  // the test.
  for (const std::string& command : BoardCommands(plant)) {
    bool ok = false;
    const std::string answer = board.Control(command, &ok);
    ASSERT_TRUE(ok) << command << ": " << answer;
  }
  bool ok = false;
  const std::string bus = board.Control("bus", &ok);
  // A string's number is its port. Port 1 has no sensors although string 1 has four jars, because
  // that string is unplugged.
  for (const char* port : {"port1 unplugged sensors 0", "port2 unplugged sensors 0", "port3 plugged sensors 2",
                           "port4 unplugged sensors 0", "port5 plugged sensors 1", "port6 unplugged sensors 0"})
    EXPECT_NE(bus.find(port), std::string::npos) << port << "\n" << bus;
  // The address carries string and jar: 0x103002 is string 3, jar 2. The voltages follow from the
  // nominal ones at 2.25 V for each 2 V: 13500 mV for 12 V and 2250 mV for 2 V.
  EXPECT_NE(bus.find("jar2 ramp id 0 address 0x103002 type 12 hw 115 mv 13500 temp 25.0"), std::string::npos) << bus;
  EXPECT_NE(bus.find("jar1 addressed id 0 address 0x105001 type 2 hw 112 mv 2250 temp 25.0"), std::string::npos) << bus;

  const std::string rbus = board.Control("rbus", &ok);
  EXPECT_EQ(rbus.find("rim1"), std::string::npos) << rbus;
  EXPECT_EQ(rbus.find("rom1"), std::string::npos) << rbus;
  EXPECT_NE(rbus.find("rim2 port 1 address 2 "), std::string::npos) << rbus;
  // The fourth value belongs to input 4, in tenths of a degree.
  EXPECT_NE(rbus.find("inputs 0 0 0 250 0 0"), std::string::npos) << "the measurement's input reads 25.0 C\n" << rbus;
  EXPECT_NE(rbus.find("fcs3 port 1 address 3 "), std::string::npos) << rbus;
  EXPECT_NE(rbus.find("current -2500"), std::string::npos) << "board lines come last\n" << rbus;
}

}  // namespace
