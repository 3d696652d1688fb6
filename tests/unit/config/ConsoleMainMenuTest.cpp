// The main menu: the /etc hand-over with gn5main, each item's effect on the
// shared request fields, and the end of the operator's input.
#include <string>

#include "ConsoleTestSupport.h"
#include "Logging.h"

namespace {

using cfgtest::Count;
using cfgtest::Sleeps;

class MainMenuTest : public cfgtest::ConsoleFixture {
protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    // A skip in the base SetUp returns from that function only, so it has to be tested again here;
    // cvm() would otherwise follow a pointer that may not be set.
    if (IsSkipped()) return;
    cvm().unmountStatus = 1;  // gn5main has /etc down already
  }
  int result_ = 0;
  // Run hands back the printed text alone, so the return value of MainMenu is kept in result_.
  std::string Menu(const std::string& input) {
    return Run(input, [&] { result_ = MainMenu(); });
  }
};

struct ItemCase {
  const char* name;
  const char* input;
  int result;
  char unmountRequest;
  uint32_t reset;
  uint32_t shutdown;
  uint32_t webShutdown;
  uint32_t deleteDatabase;
  int exitAllLoops;  // raised by
  const char* printed;
};
// GoogleTest finds this by the argument's type and prints the row's name instead of its raw bytes.
void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }


class MainMenuItemTest : public MainMenuTest, public testing::WithParamInterface<ItemCase> {};

TEST_P(MainMenuItemTest, SetsItsSharedFields) {
  const ItemCase& c = GetParam();
  // exitAllLoops is a counter, so the test compares its rise and not its value.
  const uint16_t loops = cvm().exitAllLoops;
  const std::string output = Menu(c.input);
  EXPECT_EQ(result_, c.result);
  EXPECT_EQ(cvm().unmountRequest, c.unmountRequest);
  EXPECT_EQ(cvm().uiControllerResetRequired, c.reset);
  EXPECT_EQ(cvm().shutdownRequest, c.shutdown);
  EXPECT_EQ(cvm().gn5WebShutdownRequest, c.webShutdown);
  EXPECT_EQ(cvm().deleteDatabase, c.deleteDatabase);
  EXPECT_EQ(cvm().exitAllLoops, loops + c.exitAllLoops);
  EXPECT_NE(output.find(c.printed), std::string::npos) << output;
}

// S serves two columns: the Shutdown row has it in shutdown, the WebOnly row in webShutdown, which
// are separate shared fields.
constexpr uint32_t R = kControllerResetRequest, S = kShutdownRequest, D = kDeleteDatabaseRequest;

// After the input come the result, unmountRequest, reset, shutdown, webShutdown, deleteDatabase
// and the rise of exitAllLoops. Reboot and Shutdown end the menu themselves with -1 and keep the
// unmount request up, so their input has no 99. Their question takes a small "y" only; "Y"
// declines, unlike in AreYouSure. Deleting asks twice, and the "x" between the answers feeds a
// wait for a key.
INSTANTIATE_TEST_SUITE_P(
    Items, MainMenuItemTest,
    testing::Values(
        ItemCase{"Exit99", "99\n", 0, 0, 0, 0, 0, 0, 0, "Enter an item #: \n\r"},
        ItemCase{"Exit98", "98\n", 0, 0, 0, 0, 0, 0, 0, "Enter an item #: \n\r"},
        ItemCase{"EndOfInput", "", 0, 0, 0, 0, 0, 0, 0, "Enter an item #: "},
        ItemCase{"RebootDeclined", "94\nn\n99\n", 0, 0, 0, 0, 0, 0, 0, "GN5 Reboot Request.  Are you sure? (y/n):"},
        ItemCase{"RebootUpperCaseY", "94\nY\n99\n", 0, 0, 0, 0, 0, 0, 0, "Are you sure? (y/n):"},
        ItemCase{"Reboot", "94\ny\n", -1, 1, R, 0, 0, 0, 0, "Reboot in approximately 20 seconds!\n\r\n\r\n\r"},
        ItemCase{"Shutdown", "95\ny\n", -1, 1, 0, S, 0, 0, 0, "Shutting Down all GN5 Programs!\n\r\n\r\n\r"},
        ItemCase{"ShutdownDeclined", "95\nn\n99\n", 0, 0, 0, 0, 0, 0, 0, "GN5 Shutdown Request.  Are you sure?"},
        ItemCase{"WebOnly", "91\ny\n99\n", 0, 0, 0, 0, S, 0, 0, "Shutting down gn5Web\n\r"},
        ItemCase{"DeleteDatabase", "81\ny\nx\ny\n99\n", 0, 0, R, 0, 0, D, 1,
                 " The Controller will reset in about 30 seconds\n\r\n\r"
                 "............................................................"},
        ItemCase{"DeleteDeclinedFirst", "81\nn\n99\n", 0, 0, 0, 0, 0, 0, 0, " Delete the Entire Database!  "},
        ItemCase{"DeleteDeclinedSecond", "81\ny\nx\nn\n99\n", 0, 0, 0, 0, 0, 0, 0,
                 " Then the controller will reset with an empty database.\n\r "},
        ItemCase{"Help", "90\n99\n", 0, 0, 0, 0, 0, 0, 0,
                 "GN5 Help and Hints\n\n\rHint - Use the 'Delete' key to backspace\n\r\n\r"},
        ItemCase{"Unknown", "13\n0\n99\n", 0, 0, 0, 0, 0, 0, 0,
                 " Unknown item, Try Again!\n\r\n\n\rMain Menu\n\r\n"},
        ItemCase{"BackupWithoutDrive", "89\n99\n", 0, 0, 0, 0, 0, 0, 0, "Backing up Database to Flash Drive\n\n\r"}),
    [](const testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.name); });

// The list is searched for as one piece, so order and spacing count too. Item 98 also leaves the
// menu but is not listed.
TEST_F(MainMenuTest, TheMenuListsEveryItem) {
  const std::string output = Menu("99\n");
  EXPECT_NE(output.find("\n\rMain Menu\n\r\nitem #\n\r  1 - IPv4\n\r  2 - IPv6\n\r  3 - SNMP\n\r  4 - Email\n\r"
                        "  5 - Firmware Server\n\r  6 - NTP\n\r  7 - FTP\n\r  8 - Change Web Page Settings\n\r"
                        "  9 - DNP3\n\r 10 - ModBus\n\r 11 - FTP Enable/Disable\n\r 12 - Lantronix Webpage\n\r\n\r"
                        " 81 - Delete the Entire Database\n\r 89 - Backup Database to Flash Drive\n\r"
                        " 90 - Help and Hints\n\r 91 - Shutdown gn5Web Only\n\r 94 - Reboot\n\r"
                        " 95 - Shutdown GN5 Completely\n\r 99 - Exit this Application\n\r\n\rEnter an item #: "),
            std::string::npos)
      << output;
  EXPECT_EQ(Count(output, " Unknown item"), 0u);
}

TEST_F(MainMenuTest, TheDeleteCountdownPrintsADotEverySecondForAMinute) {
  Menu("81\ny\nx\ny\n99\n");
  // One wait of 2000 ms for the hand-over plus 60 of 1000 ms make 61. The assert stops the test
  // before the indexing below could run past the end.
  ASSERT_EQ(Sleeps().size(), 61u);
  EXPECT_EQ(Sleeps()[0], 2000u) << "the /etc hand-over";
  for (size_t i = 1; i < Sleeps().size(); ++i) EXPECT_EQ(Sleeps()[i], 1000u);
}

TEST_F(MainMenuTest, TheConsoleWaitsForGn5MainToTakeEtcDown) {
  cvm().unmountStatus = 0;
  // gn5main answers during the console's third wait.
  SetConsoleSleep([](uint32_t ms) {
    Sleeps().push_back(ms);
    // The first two waits end with the status still 0 and lead to the lines "try 1" and "try 2".
    // The third sets it, so no "try 3" is printed.
    if (Sleeps().size() == 3) ptrCommonVolatileMemory->unmountStatus = 1;
  });
  cvm().unmountRequest = 0;
  const std::string output = Menu("99\n");
  // rfind with position 0 matches only at the start, so nothing may be printed before the standby
  // line.
  EXPECT_EQ(output.rfind("Standby for a moment while we stop the /etc Ram Disk\n\r"
                         "Waiting for the /etc RAM Disk to stop, try 1\n\r"
                         "Waiting for the /etc RAM Disk to stop, try 2\n\r\n\rMain Menu",
                         0),
            0u)
      << output;
  EXPECT_EQ(Sleeps(), (std::vector<uint32_t>{2000, 2000, 2000}));
  EXPECT_EQ(cvm().unmountRequest, 0) << "given back at the exit";
}

TEST_F(MainMenuTest, TheEmailScreenAsksForTheSettingsToBeReread) {
  // Cleared first, so the 1 must come from this visit. Opening the screen and leaving it with 98
  // is enough.
  cvm().reinitializeEmailSettings = 0;
  Menu("4\n98\n99\n");
  EXPECT_EQ(cvm().reinitializeEmailSettings, 1);
}

TEST_F(MainMenuTest, EachScreenReturnsToTheMenu) {
  // Every screen left at once, then the menu again; the XML screens find no
  // record and still return.
  const std::string output = Menu("1\n98\n2\n98\n3\n98\n5\n98\n6\n98\n7\n98\n8\n98\n9\n1\n98\n10\n98\n11\n98\n12\n98\n99\n");
  // Eleven screens are opened, items 1 to 12 without 4, and the menu is shown once before the
  // first: 11 + 1 = 12. Item 9 needs an extra "1" to choose a master.
  EXPECT_EQ(Count(output, "\n\rMain Menu\n\r\n"), 12u);
  for (const char* heading : {"SNMP Configuration Menu", "Firmware Server Configuration Menu", "FTP Configuration Menu",
                              "DNP3 Configuration Menu - Master 1", "ModBus Configuration Menu"}) {
    EXPECT_NE(output.find(heading), std::string::npos) << heading;
  }
  EXPECT_EQ(result_, 0);
}

}  // namespace
