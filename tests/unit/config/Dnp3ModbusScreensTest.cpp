// The DNP3 and Modbus screens: every field at and beyond its range, the
// order in which a save stores the fields with its "User," lines, the map
// reload request, and the Modbus settings of the nonvolatile record.
#include <cstring>
#include <string>
#include <vector>

#include "ConsoleTestSupport.h"
#include "Logging.h"

namespace {

using cfgtest::Count;
using cfgtest::DrainQueue;

class Dnp3ScreenTest : public cfgtest::ConsoleFixture {
protected:
  std::string Dnp3(const std::string& input) { return Run(input, [&] { DNP3Menu(list_.get()); }); }
  std::string ModBus(const std::string& input) { return Run(input, [&] { ModBusMenu(list_.get()); }); }
  DNP3SystemDefination& system() { return *ptrDNP3SystemObjects; }
  // Takes the master's number as the operator types it, 1 to 4, and turns it into the array index.
  DNP3MasterRecord& master(int m) { return ptrDNP3MasterRecords[m - 1]; }
};

TEST_F(Dnp3ScreenTest, TheChosenMastersKeysShowItsRecord) {
  master(2).usMasterAddress = 77;
  // Eleven characters and the terminator make 12 bytes.
  std::memcpy(master(2).cMasterIp, "192.168.5.6", 12);
  const std::string output = Dnp3("5\n2\n98\n");
  EXPECT_EQ(Count(output, "Select a Master (1 to 4): "), 2u) << "master 5 is asked again";
  EXPECT_NE(output.find("\n\rSelected Master 2\n\r"), std::string::npos);
  EXPECT_NE(output.find("\n\r\nDNP3 Configuration Menu - Master 2\n\r\n"), std::string::npos);
  for (const char* line : {"  1 - DNP3 Enable/Disable All Masters (Enable)\n\r",
                           "  2 - Master 2 IP Address (192.168.5.6)\n\r", "  3 - Master 2 DNP3 Address (77)\n\r",
                           "  9 - Outstation TCP Port (20000)\n\r",
                           " 11 - Master 2 Maximum Tx Fragment Size (2048)\n\r",
                           " 12 - Master 2 Inter Message Delay [0 to 5000mS] (0)\n\r",
                           " 97 - Reload the DNP3 Map\n\r"}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << output;
  }
  // Leaving with 98 posts this one line, and the comparison fails on any other line in the queue.
  EXPECT_EQ(DrainQueue(kDebugQueueKey), std::vector<std::string>{"User,Exit DNP3 Changes Not Saved"});
}

struct FieldCase {
  const char* name;
  // The test adds the master's number before this text and a line end and 99 after it. EmptyEntry
  // is thus typed as "1", "9", an empty line and "99".
  std::string entry;  // item and answer lines after the master's number
  const char* message;  // printed, or ""
  bool waits;           // the message is followed by "Type any key to continue. "
  bool stored;
  int expected;  // the field's value after the save
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }


class Dnp3FieldTest : public Dnp3ScreenTest, public testing::WithParamInterface<FieldCase> {};

// Reads the field behind a menu item, from the record of master 1 or from the settings the masters
// share. A new item needs its own case: with the default, the value would be -1 before and after,
// and a row that expects a refusal would pass without testing anything. Item 2, the IP address, is
// text and has no case.
int FieldOf(int item) {
  const DNP3SystemDefination& s = *ptrDNP3SystemObjects;
  const DNP3MasterRecord& m = ptrDNP3MasterRecords[0];
  switch (item) {
    case 3: return m.usMasterAddress;
    case 4: return m.usMasterUdpPort;
    case 8: return s.usOutstationAddress;
    case 9: return s.usOutstationTcpPort;
    case 10: return s.usOutstationUdpPort;
    case 11: return static_cast<int>(m.uiMaxAppTxFragmentSize);
    case 12: return m.usInterMessageDelay;
    case 1: return s.usEnabled;
    case 5: return m.usVerifyUdpIp;
    case 6: return m.usGetPortFromMsg;
    case 7: return m.usGroup60IncludesGroup20;
    default: return -1;
  }
}

TEST_P(Dnp3FieldTest, TakesValuesInsideItsRangeOnly) {
  const FieldCase& c = GetParam();
  // stoi stops at the line end, so "11\n100\nx" gives item 11.
  const int item = std::stoi(c.entry);
  const int before = FieldOf(item);
  const uint16_t counter = master(1).usDnp3UpdateRequired;
  const std::string output = Dnp3("1\n" + c.entry + "\n99\n");
  if (*c.message) {
    const size_t at = output.find(c.message);
    // Must be an assert: the next line adds to this position, which would be meaningless if the
    // message was not found.
    ASSERT_NE(at, std::string::npos) << output;
    // The wait prompt is 26 characters long and has to follow the message directly.
    EXPECT_EQ(output.compare(at + std::strlen(c.message), 26, "Type any key to continue. ") == 0, c.waits);
  }
  EXPECT_EQ(FieldOf(item), c.stored ? c.expected : before);
  // A save raises the master's counter by one, while a refused or empty entry leaves it alone even
  // though the screen is left with 99. FragmentSameAsBefore shows that an accepted entry counts
  // even if the value stays the same.
  EXPECT_EQ(master(1).usDnp3UpdateRequired, counter + (c.stored ? 1 : 0));
}

// The rows try the limits and values beyond them, such as 32000 and 32001 for a port. Items 11 and
// 12 wait for a key after a refusal, so those rows carry an extra "x"; without it the wait would
// take the 99 and the screen would never see it. In rows that are not stored the last number is
// unused. Enable fields hold 1 for enabled and 2 for disabled.
INSTANTIATE_TEST_SUITE_P(
    Fields, Dnp3FieldTest,
    testing::Values(FieldCase{"AddressTop", "3\n65535", "", false, true, 65535},
                    FieldCase{"AddressAbove", "3\n70000", "\aValue Too Big!\n\r", false, false, 0},
                    FieldCase{"MasterUdpPortTop", "4\n32000", "", false, true, 32000},
                    FieldCase{"MasterUdpPortAbove", "4\n32001", "\aValue Too Big!\n\r", false, false, 0},
                    FieldCase{"OutstationAddressZero", "8\n0", "", false, true, 0},
                    FieldCase{"OutstationAddressAbove", "8\n65536", "\aValue Too Big!\n\r", false, false, 0},
                    FieldCase{"TcpPort", "9\n20001", "", false, true, 20001},
                    FieldCase{"TcpPortAbove", "9\n32001", "\aValue Too Big!\n\r", false, false, 0},
                    FieldCase{"UdpPortZero", "10\n0", "", false, true, 0},
                    FieldCase{"UdpPortAbove", "10\n40000", "\aValue Too Big!\n\r", false, false, 0},
                    FieldCase{"FragmentBottom", "11\n250", "", false, true, 250},
                    FieldCase{"FragmentTop", "11\n32000", "", false, true, 32000},
                    FieldCase{"FragmentSameAsBefore", "11\n2048", "", false, true, 2048},
                    FieldCase{"FragmentBelow", "11\n100\nx", "\aValue Too Small!\n\r", true, false, 0},
                    FieldCase{"FragmentAbove", "11\n40000\nx", "\aValue Too Big!\n\r", true, false, 0},
                    FieldCase{"DelayTop", "12\n5000", "", false, true, 5000},
                    FieldCase{"DelayAbove", "12\n5001\nx", "\aValue Too Big!\n\r", true, false, 0},
                    FieldCase{"EmptyEntry", "9\n", "", false, false, 0},
                    FieldCase{"DisableAll", "1\nd", "\a\r\nReset Required <<<<", false, true, 2},
                    FieldCase{"OtherKeyAtEnable", "1\nx", "", false, false, 0},
                    FieldCase{"VerifyUdpIp", "5\nE", "", false, true, 1},
                    FieldCase{"PortFromMessage", "6\nD", "", false, true, 2},
                    FieldCase{"Group60", "7\nd", "", false, true, 2}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

TEST_F(Dnp3ScreenTest, ASaveStoresInItsOrderWithTheUserLines) {
  // The switches start at the opposite of what is typed below, because an unchanged value posts no
  // line.
  system().usEnabled = 1;
  master(3).usGroup60IncludesGroup20 = 2;
  master(3).usVerifyUdpIp = 1;
  master(3).usGetPortFromMsg = 1;
  std::memcpy(master(3).cMasterIp, "10.0.0.1", 9);
  DrainQueue(kDebugQueueKey);
  // The items are typed as 12, 11, 4, 10, 9, 8, 3, 2, 6, 5, 7, 1 and the lines are expected in
  // exactly the reverse order. This proves that the save follows its own fixed order and not that
  // of the typing.
  const std::string input =
      "3\n"
      "12\n250\n11\n4096\n4\n20010\n10\n20002\n9\n20003\n8\n9\n3\n44\n"
      "2\n10.0.0.9\ny\n\n"
      "6\nd\n5\nd\n7\ne\n1\nd\n"
      "99\n";
  const std::string output = Dnp3(input);
  EXPECT_NE(output.find("\n\rThe changes will take affect following the next reset.\n\r\n"), std::string::npos);
  EXPECT_EQ(DrainQueue(kDebugQueueKey),
            (std::vector<std::string>{
                "User,Disabled DNP3",
                "User,Enabled Group60 includes Group20",
                "User,Disabled Verify UDP IP Address",
                "User,Disabled respond to the UDP port specified in the messqage",
                "User,Changed IPv4 Address from 10.0.0.1 to 10.0.0.9",
                "User,Changed DNP3 Master 3 Address from 0 to 44",
                "User,Changed DNP3 Outstation Address from 1 to 9",
                "User,Changed DNP3 Outstation TCP Port from 20000 to 20003",
                "User,Changed DNP3 Outstation UDP Port from 20000 to 20002",
                "User,Changed DNP3 Master 3 UDP Port from 20000 to 20010",
                "User,Changed DNP3 Master 3 Maximum Tx Fragment from 2048 to 4096",
                "User,Changed DNP3 Master 3 Inter Message Delay from 0mS to 250mS",
                "User,Exit DNP3 Changes Saved",
            }));
  EXPECT_EQ(system().usEnabled, 2);
  EXPECT_STREQ(master(3).cMasterIp, "10.0.0.9");
  EXPECT_EQ(master(3).usMasterAddress, 44);
  EXPECT_EQ(master(3).uiMaxAppTxFragmentSize, 4096u);
  EXPECT_EQ(master(1).usMasterAddress, 0) << "the other masters stay";
}

TEST_F(Dnp3ScreenTest, AnEnableSavedUnchangedPostsNoLineAndNoResetNote) {
  // The field is 1 already, so the "e" typed below changes nothing. The counter still rises by
  // one, since an entry was made, but no line tells of a change.
  master(1).usVerifyUdpIp = 1;
  const uint16_t counter = master(1).usDnp3UpdateRequired;
  DrainQueue(kDebugQueueKey);
  const std::string output = Dnp3("1\n5\ne\n99\n");
  EXPECT_EQ(output.find("take affect"), std::string::npos);
  EXPECT_EQ(master(1).usDnp3UpdateRequired, counter + 1);
  EXPECT_EQ(DrainQueue(kDebugQueueKey), std::vector<std::string>{"User,Exit DNP3 Changes Saved"});
}

TEST_F(Dnp3ScreenTest, ReloadingTheMapLeavesWithoutSaving) {
  cvm().cReloadDnp3Map = 0;
  DrainQueue(kDebugQueueKey);
  // Item 97 leaves the screen at once, which is why no 98 or 99 follows. The port 20005 entered
  // before it is dropped and the old 20000 stays.
  const std::string output = Dnp3("1\n9\n20005\n96\n97\n");
  EXPECT_NE(output.find("The Map file will be reloaded\n\r"), std::string::npos);
  EXPECT_EQ(Count(output, " Unknown item, Try Again!\n\r\n"), 1u) << "96 is no item here";
  EXPECT_EQ(cvm().cReloadDnp3Map, 1);
  EXPECT_EQ(system().usOutstationTcpPort, 20000);
  EXPECT_EQ(DrainQueue(kDebugQueueKey), std::vector<std::string>{"User,Exit DNP3 Changes Not Saved"});
}

TEST_F(Dnp3ScreenTest, EndOfInputLeavesWithoutSaving) {
  // The input ends at four points: before a master is chosen, at the item prompt, after a port was
  // entered, and at the question that confirms an address. Nothing entered up to there may reach
  // the records.
  for (const char* input : {"", "2\n", "2\n9\n20009\n", "2\n2\n10.1.1.1\n"}) {
    Dnp3(input);
    EXPECT_EQ(system().usOutstationTcpPort, 20000) << input;
    EXPECT_STREQ(master(2).cMasterIp, "0.0.0.0") << input;
  }
}

TEST_F(Dnp3ScreenTest, ModBusSettingsAreSavedWithTheirLines) {
  nvm().ucModBusEnable = kModBusDisabled;
  nvm().ucModBusUnitID = 5;
  nvm().usModBusTcpPort = 502;
  const uint32_t before = cvm().writeNonvolatileDataFile;
  DrainQueue(kDebugQueueKey);
  // Typed in turn are unit ID 12, port 32001, which is refused, port 1502, enable, the unknown
  // item 96 and the save. The lines come in item order, 1, 2, 3, though the items were typed 3, 2,
  // 1, and three changed settings raise the write counter once.
  const std::string output = ModBus("3\n12\n2\n32001\n2\n1502\n1\ne\n96\n99\n");
  EXPECT_NE(output.find("\n\r\nModBus Configuration Menu\n\r\n"), std::string::npos);
  EXPECT_NE(output.find("A reset is required for any changes to take effect\n\r\n"), std::string::npos);
  EXPECT_NE(output.find("  1 - ModBus Enable/Disable (Disable)\n\r"), std::string::npos) << output;
  // An entry waits beside the present value until the save, and the menu shows both.
  EXPECT_NE(output.find("  3 - ModBus Unit ID (5) -> 12\n\r"), std::string::npos) << output;
  EXPECT_NE(output.find("\aValue Too Big!\n\r"), std::string::npos);
  EXPECT_EQ(Count(output, " Unknown item, Try Again!\n\r\n"), 1u);
  EXPECT_EQ(nvm().ucModBusEnable, kModBusEnabled);
  EXPECT_EQ(nvm().usModBusTcpPort, 1502);
  EXPECT_EQ(nvm().ucModBusUnitID, 12);
  EXPECT_EQ(cvm().writeNonvolatileDataFile, before + 1);
  EXPECT_EQ(DrainQueue(kDebugQueueKey), (std::vector<std::string>{
                                            "User,Enabled ModBus",
                                            "User,Changed ModBus TCP Port from 502 to 1502",
                                            "User,Changed ModBus Unit ID from 5 to 12",
                                            "User,Exit ModBus Changes Saved",
                                        }));
}

TEST_F(Dnp3ScreenTest, ModBusRefusesAUnitIdItsFieldCannotHold) {
  nvm().ucModBusUnitID = 5;
  // 255 is the largest value eight bits can hold; 256 would turn into 0 there, so it is refused
  // and the item is asked for again.
  const std::string output = ModBus("3\n256\n3\n255\n99\n");
  EXPECT_NE(output.find("\aValue Too Big!\n\r"), std::string::npos);
  EXPECT_EQ(nvm().ucModBusUnitID, 255);
}

// Three visits save nothing: 99 without an entry, 98 with port 600 waiting, and the end of input
// with 700 waiting. The first shows that 99 alone is not a save. Each visit posts one line, hence
// the three equal strings.
TEST_F(Dnp3ScreenTest, ModBusLeftWithoutChangesOrAtTheEndOfInputSavesNothing) {
  const uint32_t before = cvm().writeNonvolatileDataFile;
  DrainQueue(kDebugQueueKey);
  ModBus("99\n");
  ModBus("2\n600\n98\n");
  ModBus("2\n700\n");
  EXPECT_EQ(cvm().writeNonvolatileDataFile, before);
  EXPECT_EQ(DrainQueue(kDebugQueueKey), std::vector<std::string>(3, "User,Exit ModBus Changes Not Saved"));
}

}  // namespace
