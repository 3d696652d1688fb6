// The XML record screens driven through a pseudo-terminal, as an operator
// at the console would use them.
#include "XmlScreens.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include "ConfigTestSupport.h"

using cfgtest::DeviceRoot;
using cfgtest::Eth0Item;

namespace {

using Change = std::pair<std::string, std::string>;
using Changes = std::map<std::string, Change>;

// A screen running in a child process on the slave side of a pty whose
// terminal reads lines (canonical mode) without echo and passes output
// untouched, so the transcript holds the program's bytes.
class PtyScreen {
public:
  // Forks at once: the child calls screen with the pty as its standard input and output, while the
  // parent returns with the master side in master_. When forkpty fails, pid_ is -1 and started()
  // returns false, so each test asserts started() before it talks to the screen.
  explicit PtyScreen(void (*screen)()) {
    // The flags left at zero matter as much as those set: without output processing a "\n" stays
    // one byte instead of becoming "\r\n", and without echo a typed "4" does not turn up in the
    // compared text.
    termios mode{};
    mode.c_cflag = CS8 | CREAD | CLOCAL;
    mode.c_lflag = ICANON;
    // The byte that EndInput sends to signal the end of input.
    mode.c_cc[VEOF] = 4;
    mode.c_cc[VMIN] = 1;
    cfsetispeed(&mode, B38400);
    cfsetospeed(&mode, B38400);
    pid_ = forkpty(&master_, nullptr, &mode, nullptr);
    if (pid_ == 0) {
      screen();
      // _exit leaves out the exit handlers inherited from the test program, but also the flushing
      // of stdio, so the last output of the screen has to be flushed first.
      std::fflush(stdout);
      _exit(0);
    }
  }
  // Covers a test that stops early: a child not yet reaped by Finish is killed and waited for, so
  // that neither a process nor a zombie is left. After Finish the pid may belong to another
  // process, hence the check of finished_.
  ~PtyScreen() {
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0; }

  // Output from the last point read up to and including text; fails the
  // test when it does not come.
  std::string Until(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t found;
    // The search starts at mark_, so a prompt handed out before cannot match again, and text that
    // has already arrived is found without another read. With "abc? def" unread, Until("? ")
    // returns "abc? " and leaves "def" for the next call.
    while ((found = transcript_.find(text, mark_)) == std::string::npos) {
      // A quiet interval of 200 ms is no failure while the child runs. The wait ends at the
      // deadline or when the pty has nothing more to give.
      if (std::chrono::steady_clock::now() > deadline || !ReadSome(200)) {
        ADD_FAILURE() << "missing: " << testing::PrintToString(text)
                      << "\nafter: " << testing::PrintToString(transcript_.substr(mark_));
        // mark_ stays where it was, so a later call still sees the unmatched output.
        return transcript_.substr(mark_);
      }
    }
    size_t end = found + text.size();
    std::string part = transcript_.substr(mark_, end - mark_);
    mark_ = end;
    return part;
  }

  // In canonical mode the terminal hands a line over when its newline arrives, and input carriage
  // returns are not translated here, so the line has to end in "\n" itself.
  void Type(const std::string& line) {
    std::string typed = line + "\n";
    EXPECT_EQ(write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  }

  // Waits for a prompt and answers it; the output up to the prompt.
  std::string Answer(const std::string& prompt, const std::string& line) {
    // The line goes out after the prompt has arrived, which ties each returned part to one step of
    // the dialogue. The part includes the prompt. When the prompt is missing, Until records the
    // failure and the line is typed all the same.
    std::string part = Until(prompt);
    Type(line);
    return part;
  }

  // At the start of a line this byte makes the screen's read return zero bytes. After unfinished
  // text it would just hand that text over, so it must not follow a partly typed line.
  void EndInput() {
    const char eof = 4;
    EXPECT_EQ(write(master_, &eof, 1), 1);
  }

  // Waits for the screen to return; the rest of its output.
  std::string Finish() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    // Output is read while waiting, because a child that fills the pty's buffer would block in its
    // write and could not exit.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      ReadSome(50);
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the screen did not return";
        // finished_ is still false here, so the destructor kills the child.
        return transcript_.substr(mark_);
      }
    }
    // Has to come before the draining loop: once it is set, ReadSome takes a quiet interval as the
    // end of the output. Before that, a quiet interval means that more may follow, and the loop
    // would go on.
    finished_ = true;
    while (ReadSome(50)) {
    }
    // A crash or a nonzero exit code fails the test even when the output was right.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string rest = transcript_.substr(mark_);
    mark_ = transcript_.size();
    return rest;
  }

private:
  // Tells whether more output may still come, not whether any came. A poll without data gives true
  // while the child counts as running and false once it has been reaped; a read that ends or fails
  // gives false. One call takes at most 4096 bytes, so callers loop.
  bool ReadSome(int milliseconds) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, milliseconds) <= 0) return !finished_;
    char buffer[4096];
    ssize_t count = read(master_, buffer, sizeof buffer);
    if (count <= 0) return false;
    transcript_.append(buffer, static_cast<size_t>(count));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  // Set once waitpid has reaped the child; ReadSome and the destructor depend on it.
  bool finished_ = false;
  std::string transcript_;
  // Index of the first byte of transcript_ not yet returned to the test. It moves forward with
  // successful calls of Until and with Finish.
  size_t mark_ = 0;
};

// Gives each test a device root with a known record and compares it with what the screen saved.
// The screen runs in another process, so its results are seen through files and the log queues,
// both set up before the fork.
class XmlScreens : public ::testing::Test {
protected:
  void SetUp() override {
    root.InstallRecord();
    cfgtest::CreateLogQueues();
    // A working copy from an earlier save, so the backup has one to keep.
    cfgtest::WriteFile(working, "<configrecord/>\n");
  }
  // Compares the record with the import file element by element; each pair holds the record's
  // value, then the import's. Tests compare the whole map, so a change that was not asked for
  // fails them as well. Call it after Finish, when the screen has done its writing.
  Changes ImportChanges() {
    EXPECT_TRUE(std::filesystem::exists(import));
    return cfgtest::Differences(cfgtest::ReadXmlElements(record), cfgtest::ReadXmlElements(import));
  }

  // Declared first, so the root is constructed before DevicePath builds the paths below.
  DeviceRoot root;
  std::string record = DevicePath(kXmlRecordPath);
  std::string import = DevicePath(kXmlImportPath);
  std::string working = DevicePath(kXmlConsoleWritePath);
  std::string backup = DevicePath(kXmlConsoleBackupPath);
};

// The tested menus end with this text, so its arrival means the screen is drawn and waits for an
// item.
constexpr const char* kPrompt = "Enter an item #: ";

// Builds the whole menu text for the installed record. The row arguments are appended to items 1
// to 4, as in " -> enable" for a pending change, or are empty; items 5 to 10 are fixed, so tests
// that change those look for single lines instead. With changed set, 98 and 99 offer to abandon or
// save; otherwise both just return.
std::string Ipv4Screen(const std::string& row1, const std::string& row2, const std::string& row3,
                       const std::string& row4, bool changed) {
  return std::string("\n\r\nIPv4 Menu\n\r\n") + "item #\n\r" + "   1 - Change Address (10.20.30.40)" + row1 +
         "\n\r" + "   2 - Change Gateway Address (10.0.0.1)" + row2 + "\n\r" + "   3 - Change Net Mask (255.0.0.0)" +
         row3 + "\n\r" + "   4 - Change the DHCP Client state (disable)" + row4 + "\n\r" +
         "   5 - Change Primary DNS (10.0.0.53)\n\r" + "   6 - Change Secondary DNS (None)\n\r" +
         "   7 - Change the MTU (1400 bytes)\n\r" + "   8 - Change the Device Long Name (Battery Room 2 Monitor)\n\r" +
         "   9 - Change the Device Short Name (room2)\n\r" + "  10 - Enable or Disable IPV4 (enable)\n\r" + "\n\r" +
         (changed ? " 98 - Abandon Changes and Return to Main Menu\n\r 99 - Save Changes and Return to Main Menu\n\r"
                  : " 98 - Return to Main Menu\n\r 99 - Return to Main Menu\n\r") +
         "\n\r" + kPrompt;
}

TEST_F(XmlScreens, Ipv4DhcpEnableWritesTheEmptyAddressWithPrefix24) {
  PtyScreen screen(IPv4menu);
  ASSERT_TRUE(screen.started());
  EXPECT_EQ(screen.Answer(kPrompt, "4"),
            "\n\rStandby for a moment while we process the file\n\r"
            "SeparateIPandMask() START combined ip and mask '10.20.30.40/8'\r\n"
            "SeparateIPandMask() END ip '10.20.30.40', nm 8, '255.0.0.0'\r\n" +
                Ipv4Screen("", "", "", "", false));
  EXPECT_EQ(screen.Answer("? ", "e"), "\n\rEnable or Disable (disable) [e/d <enter>]? ");
  EXPECT_EQ(screen.Answer(kPrompt, "99"),
            "\n\r" + Ipv4Screen(" -> 0.0.0.0", " -> 0.0.0.0", " -> 255.255.255.0", " -> enable", true));
  EXPECT_EQ(screen.Until("moment.\n\r"),
            "\n\r"
            "\n\rThe changes will take affect following the next reset.\n\r\n"
            "CombineIPandMask() START ip '0.0.0.0', mask '255.255.255.0'\n\r"
            "CombineIPandMask() END   '0.0.0.0/24'\n\n"
            "Writing the file and making a backup, this may take a moment.\n\r");
  screen.Finish();

  EXPECT_EQ(ImportChanges(), (Changes{
                                 {Eth0Item("ip address"), {"10.20.30.40/8", "0.0.0.0/24"}},
                                 {Eth0Item("default gateway"), {"10.0.0.1", "0.0.0.0"}},
                                 {Eth0Item("dhcp"), {"disable", "enable"}},
                             }));
  // The backup holds the working copy that SetUp wrote, so the older copy was moved aside before
  // the new one took its place.
  EXPECT_EQ(cfgtest::ReadFile(backup + ".bak01"), "<configrecord/>\n");
  // The log names the DHCP change alone, although the address, gateway and mask changed with it.
  EXPECT_EQ(cfgtest::DrainQueue(kDebugQueueKey),
            (std::vector<std::string>{"User,Changed IPv4 DHCP Server from disable to enable",
                                      "User,Exit IPv4 Changes Saved"}));
}

// The name is edited before the address, and the save is still followed by the reset notice. The
// name contains "&", "<" and ">", which have to come back unchanged when the saved XML is parsed.
TEST_F(XmlScreens, Ipv4AddressKeepsItsPrefixAndTheLastChangeSetsTheNotice) {
  PtyScreen screen(IPv4menu);
  ASSERT_TRUE(screen.started());
  screen.Answer(kPrompt, "8");
  EXPECT_EQ(screen.Answer(": ", "Smith & Sons <North>"),
            "\n\rEnter new Long Name (Battery Room 2 Monitor) [name <enter>]: ");
  screen.Answer(kPrompt, "1");
  EXPECT_EQ(screen.Answer("): ", "10.20.30.41"), "\n\rEnter an IP Address (10.20.30.40): ");
  EXPECT_EQ(screen.Answer("? ", "y"), "Entered: 10.20.30.41  Are you sure (y/n <enter>)? ");
  screen.Answer(kPrompt, "99");
  EXPECT_EQ(screen.Until("reset.\n\r\n"), "\n\r\n\rThe changes will take affect following the next reset.\n\r\n");
  screen.Finish();

  EXPECT_EQ(ImportChanges(), (Changes{
                                 {Eth0Item("ip address"), {"10.20.30.40/8", "10.20.30.41/8"}},
                                 {"/configrecord/configgroup[@name='device']/configitem[@name='long name']/value",
                                  {"Battery Room 2 Monitor", "Smith & Sons <North>"}},
                             }));
  EXPECT_EQ(cfgtest::DrainQueue(kDebugQueueKey),
            (std::vector<std::string>{
                "User,Changed Long Name from 'Battery Room 2 Monitor' to 'Smith & Sons <North>'",
                "User,Changed IPv4 Address from 10.20.30.40 to 10.20.30.41", "User,Exit IPv4 Changes Saved"}));
}

// The DNS addresses need a confirming "y" after the entry, while the IPv4 state is taken from the
// single answer "d". The secondary DNS starts from the text "None" instead of an address.
TEST_F(XmlScreens, Ipv4DnsAndStateReachTheRecord) {
  PtyScreen screen(IPv4menu);
  ASSERT_TRUE(screen.started());
  screen.Answer(kPrompt, "5");
  screen.Answer("): ", "10.0.0.54");
  screen.Answer("? ", "y");
  screen.Answer(kPrompt, "6");
  screen.Answer("): ", "10.0.0.55");
  screen.Answer("? ", "y");
  screen.Answer(kPrompt, "10");
  screen.Answer("? ", "d");
  screen.Answer(kPrompt, "99");
  screen.Finish();
  EXPECT_EQ(ImportChanges(), (Changes{
                                 {Eth0Item("primary dns"), {"10.0.0.53", "10.0.0.54"}},
                                 {Eth0Item("secondary dns"), {"None", "10.0.0.55"}},
                                 {Eth0Item("ipv4 state"), {"enable", "disable"}},
                             }));
}

TEST_F(XmlScreens, Ipv4RefusesANetMaskWithoutAPrefix) {
  PtyScreen screen(IPv4menu);
  ASSERT_TRUE(screen.started());
  screen.Answer(kPrompt, "3");
  screen.Answer("): ", "255.0.255.0");
  EXPECT_EQ(screen.Answer("? ", "y"), "Entered: 255.0.255.0  Are you sure (y/n <enter>)? ");
  // The mask is refused after the confirmation, with a bell and a message. The menu that follows
  // shows no pending change, and its 98 line offers a plain return.
  EXPECT_EQ(screen.Answer(kPrompt, "98"), "\n\r\aInvalid Net Mask!\n\r" + Ipv4Screen("", "", "", "", false));
  screen.Finish();
  EXPECT_FALSE(std::filesystem::exists(import));
  EXPECT_EQ(cfgtest::DrainQueue(kDebugQueueKey), std::vector<std::string>{"User,Exit IPv4 Changes Not Saved"});
}

TEST_F(XmlScreens, Ipv4MtuAndShortNameLimits) {
  // The steps build on each other, so their order matters: 100 is accepted, 1501 is refused and
  // must leave 100 in place, then 1500 is accepted. The empty entry keeps the earlier value and
  // prints no message. Names of 20 characters pass, while 21 characters or a tab are refused.
  struct Step {
    const char* item;
    std::string entry;
    const char* error; // null when accepted
    const char* shown; // the item's line afterwards
  } steps[] = {
      {"7", "99", "\aValue Too Small!\n\r", "   7 - Change the MTU (1400 bytes)\n\r"},
      {"7", "100", nullptr, "   7 - Change the MTU (1400 bytes) -> 100 bytes\n\r"},
      {"7", "1501", "\aValue Too Big!\n\r", "   7 - Change the MTU (1400 bytes) -> 100 bytes\n\r"},
      {"7", "1500", nullptr, "   7 - Change the MTU (1400 bytes) -> 1500 bytes\n\r"},
      {"7", "", "", "   7 - Change the MTU (1400 bytes) -> 1500 bytes\n\r"},
      {"7", "15x", "Input Error? - Invalid Character\n\r", "   7 - Change the MTU (1400 bytes) -> 1500 bytes\n\r"},
      {"9", std::string(21, 's'), "\aToo Long or Bad value!\n\r", "   9 - Change the Device Short Name (room2)\n\r"},
      {"9", std::string(20, 's'), nullptr,
       "   9 - Change the Device Short Name (room2) -> ssssssssssssssssssss\n\r"},
      {"9", "bad\tname", "\aInvalid Character, Try Again: \aToo Long or Bad value!\n\r",
       "   9 - Change the Device Short Name (room2) -> ssssssssssssssssssss\n\r"},
  };
  PtyScreen screen(IPv4menu);
  ASSERT_TRUE(screen.started());
  // Consumes the first menu. Each round below ends by consuming the next prompt, so the loop can
  // type its item straight away.
  screen.Until(kPrompt);
  for (const Step& step : steps) {
    screen.Type(step.item);
    screen.Answer(": ", step.entry);
    std::string after = screen.Until(kPrompt);
    std::string title = "\n\r\nIPv4 Menu";
    ASSERT_NE(after.find(title), std::string::npos) << step.entry;
    // What lies between the answer and the menu title is the message. It is empty for an accepted
    // entry, because the title text searched for includes the line breaks in front of it.
    std::string message = after.substr(0, after.find(title));
    EXPECT_EQ(message, std::string(step.error ? step.error : "")) << step.item << " " << step.entry;
    EXPECT_NE(after.find(step.shown), std::string::npos) << step.item << " " << step.entry;
  }
  // The loop has already consumed the prompt, so Answer would wait here for one that does not
  // come.
  screen.Type("98");
  screen.Finish();
  EXPECT_FALSE(std::filesystem::exists(import));
  // Accepted entries are logged when they are made, even though the session ends without saving.
  // The second MTU line starts from the pending 100 bytes, not from the 1400 of the record;
  // refused entries leave no line.
  EXPECT_EQ(cfgtest::DrainQueue(kDebugQueueKey),
            (std::vector<std::string>{"User,Changed MTU from 1400 bytes to 100 bytes",
                                      "User,Changed MTU from 100 bytes to 1500 bytes",
                                      "User,Changed Short Name from 'room2' to 'ssssssssssssssssssss'",
                                      "User,Exit IPv4 Changes Not Saved"}));
}

TEST_F(XmlScreens, NtpRedrawsOn99WithoutChangesAndLeavesOn98) {
  const std::string ntpScreen =
      "\n\r\nNTP Menu\n\r\n"
      "item #\n\r"
      "  1 - Enable or Disable NTP (SNTP)\n\r"
      "  2 - Edit the NTP Server Name (ntp.example.net)\n\r"
      "  3 - Change Time Zone (UTC)\n\r"
      "  4 - Change Time Offset (0)\n\r"
      "\n\r"
      " 98 - Return to Main Menu\n\r"
      "\n\r"
      "Enter an item #: ";
  PtyScreen screen(NTPmenu);
  ASSERT_TRUE(screen.started());
  // Without changes the menu offers no 99, and typing it draws the menu again. The standby line is
  // missing from the second drawing, as the file is processed once at the start.
  EXPECT_EQ(screen.Answer(kPrompt, "99"), "\n\rStandby for a moment while we process the XML file\n\r" + ntpScreen);
  EXPECT_EQ(screen.Answer(kPrompt, "98"), "\n\r" + ntpScreen);
  EXPECT_EQ(screen.Finish(), "\n\r");
  EXPECT_FALSE(std::filesystem::exists(import));
  EXPECT_EQ(cfgtest::DrainQueue(kDebugQueueKey), std::vector<std::string>{"User,Exit NTP Changes Not Saved"});
}

TEST_F(XmlScreens, NtpServerNameIsSavedInTheServerValue) {
  PtyScreen screen(NTPmenu);
  ASSERT_TRUE(screen.started());
  screen.Answer(kPrompt, "2");
  EXPECT_EQ(screen.Answer(": ", "pool.example.org"),
            "\n\rEnter new Server Name (ntp.example.net) [new name <enter>]: ");
  // The menu keeps the stored name in parentheses and shows the pending one after the arrow until
  // the save.
  EXPECT_NE(screen.Answer(kPrompt, "99").find("  2 - Edit the NTP Server Name (ntp.example.net) -> pool.example.org\n\r"),
            std::string::npos);
  EXPECT_EQ(screen.Until("moment.\n\r"),
            "\n\r"
            "\n\rThe changes will take affect following the next reset,\n\r  and may not appear in the menu until "
            "then.\n\r\n"
            "Writing XML file and making backup, this may take a moment.\n\r");
  screen.Finish();
  EXPECT_EQ(ImportChanges(),
            (Changes{{"/configrecord/configgroup[@name='clock']/configitem[@name='ntp']/value[@name='server']",
                      {"ntp.example.net", "pool.example.org"}}}));
  EXPECT_EQ(cfgtest::DrainQueue(kDebugQueueKey),
            (std::vector<std::string>{
                "User,Changed NTP Server Name from Config,old ntp.example.net,new pool.example.org",
                "User,Exit NTP Changes Saved"}));
}

TEST_F(XmlScreens, FtpDisableIsSavedWithoutNotice) {
  PtyScreen screen(FTPmenu);
  ASSERT_TRUE(screen.started());
  // Item 5 is not on this menu; the message it causes comes ahead of the next menu.
  EXPECT_EQ(screen.Answer(kPrompt, "5"),
            "\n\rStandby for a moment while we process the XML file\n\r"
            "\n\r\nFTP Menu\n\r\n"
            "item #\n\r"
            "  1 - Enable or Disable FTP (enable)\n\r"
            "\n\r"
            " 98 - Return to Main Menu\n\r"
            "\n\r"
            "Enter an item #: ");
  EXPECT_EQ(screen.Answer(kPrompt, "1"), "\n\r Unknown item, Try Again!\n\r\n"
                                         "\n\r\nFTP Menu\n\r\n"
                                         "item #\n\r"
                                         "  1 - Enable or Disable FTP (enable)\n\r"
                                         "\n\r"
                                         " 98 - Return to Main Menu\n\r"
                                         "\n\r"
                                         "Enter an item #: ");
  screen.Answer("? ", "d");
  EXPECT_EQ(screen.Answer(kPrompt, "99"), "\n\r"
                                          "\n\r\nFTP Menu\n\r\n"
                                          "item #\n\r"
                                          "  1 - Enable or Disable FTP (enable) -> disable\n\r"
                                          "\n\r"
                                          " 98 - Abandon Changes and Return to Main Menu\n\r"
                                          " 99 - Save Changes and Return to Main Menu\n\r"
                                          "\n\r"
                                          "Enter an item #: ");
  // Until starts right behind the menu prompt, so a reset notice printed before the writing line
  // would show up in this comparison.
  EXPECT_EQ(screen.Until("moment.\n\r"), "\n\rWriting XML file and making backup, this may take a moment.\n\r");
  screen.Finish();
  EXPECT_EQ(ImportChanges(), (Changes{{"/configrecord/configgroup[@name='ftp server']/configitem[@name='state']/value",
                                       {"enable", "disable"}}}));
  EXPECT_EQ(cfgtest::DrainQueue(kDebugQueueKey),
            (std::vector<std::string>{"User,Changed FTP from enable to disable", "User,Exit FTP Changes Saved"}));
}

// An answer other than e or d leaves the state as it was: after "x" the menu shows no arrow and no
// line for saving. The capital "D" counts as d.
TEST_F(XmlScreens, WebServerIgnoresOtherKeysThenSaves) {
  PtyScreen screen(LantronixWebmenu);
  ASSERT_TRUE(screen.started());
  screen.Answer(kPrompt, "1");
  screen.Answer("? ", "x");
  std::string unchanged = screen.Answer(kPrompt, "1");
  EXPECT_NE(unchanged.find("  1 - Enable or Disable Lantronix Webpage (enable)\n\r\n\r 98 - Return to Main Menu\n\r"),
            std::string::npos);
  EXPECT_EQ(screen.Answer("? ", "D"), "\n\rEnable or Disable (enable) [e/d <enter>]? ");
  screen.Answer(kPrompt, "99");
  screen.Finish();
  EXPECT_EQ(ImportChanges(), (Changes{{"/configrecord/configgroup[@name='http server']/configitem[@name='state']/value",
                                       {"enable", "disable"}}}));
  EXPECT_EQ(cfgtest::DrainQueue(kDebugQueueKey),
            (std::vector<std::string>{"User,Changed Lantronix Webpage from enable to disable",
                                      "User,Exit Lantronix Webpage Changes Saved"}));
}

TEST_F(XmlScreens, Ipv6AddressIsWrittenWithItsPrefix) {
  PtyScreen screen(IPv6menu);
  ASSERT_TRUE(screen.started());
  std::string first = screen.Answer(kPrompt, "3");
  // Searched for rather than compared whole, so text printed ahead of the menu does not matter.
  EXPECT_NE(first.find("\n\r\nIPv6 Menu\n\r\nitem #\n\r"
                       "  1 - Enable or Disable IPv6 (disable)\n\r"
                       "  2 - Enable or Disable IPv6 DHCP (enable)\n\r"
                       "  3 - Change Address (2001:db8:10::40/48/0)\n\r"
                       "  4 - Change Default Gateway (2001:db8:10::1)\n\r"
                       "  5 - Change Domain (plant.example.net)\n\r"
                       "  6 - Change Primary DNS (2001:db8:10::53)\n\r"
                       "  7 - Change Secondary DNS ()\n\r"
                       "\n\r 98 - Return to Main Menu\n\r 99 - Return to Main Menu\n\r\n\rEnter an item #: "),
            std::string::npos)
      << first;
  // The stored "2001:db8:10::40/48/0" is reduced to the bare address for the prompt. The suffix
  // "/48/0" is put back behind the new address in the menu, the log and the saved value.
  EXPECT_EQ(screen.Answer("): ", "2001:db8:10::41"),
            "\n\rExtractIPv6addressFromString() Network 48\n\rEnter an IP Address (2001:db8:10::40): ");
  screen.Answer("? ", "y");
  EXPECT_NE(screen.Answer(kPrompt, "99").find("  3 - Change Address (2001:db8:10::40/48/0) -> 2001:db8:10::41/48/0\n\r"),
            std::string::npos);
  EXPECT_EQ(screen.Until("moment.\n\r"),
            "\n\r\n\rThe changes will take affect following the next reset.\n\r\n"
            "Writing XML file and making backup, this may take a moment.\n\r");
  screen.Finish();
  EXPECT_EQ(ImportChanges(), (Changes{{Eth0Item("ipv6 address"), {"2001:db8:10::40/48/0", "2001:db8:10::41/48/0"}}}));
  EXPECT_EQ(cfgtest::DrainQueue(kDebugQueueKey),
            (std::vector<std::string>{"User,Changed IPv6 from 2001:db8:10::40/48/0, to 2001:db8:10::41/48/0",
                                      "User,Exit IPv6 Changes Saved"}));
}

// An address the record holds without a prefix is written without one.
TEST_F(XmlScreens, Ipv6AddressWithoutAPrefixStaysWithout) {
  std::string text = cfgtest::ReadFile(record);
  const std::string prefixed = "2001:db8:10::40/48/0";
  // The record has to be changed before the screen starts, because the screen reads it then. If
  // the prefixed address were not in the text, replace would throw for the invalid position, and
  // the test could not pass on an unchanged record.
  text.replace(text.find(prefixed), prefixed.size(), "2001:db8:10::40");
  cfgtest::WriteFile(record, text);
  PtyScreen screen(IPv6menu);
  ASSERT_TRUE(screen.started());
  screen.Answer(kPrompt, "3");
  screen.Answer("): ", "2001:db8:10::41");
  screen.Answer("? ", "y");
  screen.Answer(kPrompt, "99");
  screen.Finish();
  EXPECT_EQ(ImportChanges(), (Changes{{Eth0Item("ipv6 address"), {"2001:db8:10::40", "2001:db8:10::41"}}}));
}

TEST_F(XmlScreens, EndOfInputLeavesWithoutSaving) {
  PtyScreen screen(FTPmenu);
  ASSERT_TRUE(screen.started());
  screen.Answer(kPrompt, "1");
  screen.Answer("? ", "d");
  // Waits until the answer "d" has been processed, so that the end-of-input byte stands at the
  // start of a line.
  screen.Until(kPrompt);
  screen.EndInput();
  screen.Finish();
  // The end of input counts as leaving without saving: the change was logged when it was entered,
  // but no import file is written. Finish has also checked that the screen exited normally.
  EXPECT_FALSE(std::filesystem::exists(import));
  EXPECT_EQ(cfgtest::DrainQueue(kDebugQueueKey), (std::vector<std::string>{"User,Changed FTP from enable to disable",
                                                                           "User,Exit FTP Changes Not Saved"}));
}

} // namespace
