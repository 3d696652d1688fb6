// gn5config as an operator meets it: the program on a pseudo-terminal driven
// by tests/system/console_pty.py, which waits for each prompt before typing,
// over a seeded store and a test root, while the test plays gn5main's side of
// the /etc hand-over.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CommandOutput.h"
#include "CommonMemory.h"
#include "DevicePath.h"
#include "Dnp3SettingsFile.h"
#include "InterfaceRecords.h"
#include "LauncherFixture.h"
#include "Logging.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "SystemPorts.h"
#include "TemporaryRoot.h"

namespace {

// The build passes both folders in as macros holding string literals. As std::string objects they
// can be joined with + to the paths and command lines below.
const std::string kBinary = GN5_BINARY_DIR;
const std::string kSource = GN5_SOURCE_DIR;

using Step = std::vector<std::string>;

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      // An escape is six characters and the terminating null, seven bytes in all, so eight are
      // enough.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A step is a verb and, except for eof, one argument. RunOnTerminal() writes it as a JSON array,
// so Send("99") reaches the driver as ["send","99"].
Step Expect(const std::string& text) { return {"expect", text}; }
Step Send(const std::string& line) { return {"send", line}; }
Step Eof() { return {"eof"}; }
Step Signal(const std::string& name) { return {"signal", name}; }

// Runs `program` (a command line) on a terminal through the steps: the
// driver's output, its exit status in *status; the program's output in
// *transcript. `base` names the script and transcript files.
std::string RunOnTerminal(const std::vector<Step>& steps, const std::string& base, const std::string& program,
                          int* status, std::string* transcript) {
  std::string json = "[";
  for (const Step& step : steps) {
    // Only the opening bracket is there before the first step, so a length above 1 means that a
    // comma is due.
    json += json.size() > 1 ? ",[" : "[";
    for (size_t i = 0; i < step.size(); ++i) json += (i ? "," : "") + JsonText(step[i]);
    json += "]";
  }
  json += "]";
  const std::string script = base + ".script.json";
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before the driver starts.
  std::ofstream(script) << json;
  // The paths and the program go into the command line unquoted. This lets `program` carry its own
  // arguments, but `base` must not contain spaces. The redirection puts the driver's error
  // messages into the returned output.
  const std::string output = CommandOutput(
      "python3 " + kSource + "/tests/system/console_pty.py " + script + " " + base + ".transcript " + program + " 2>&1",
      status);
  *transcript = ReadFile(base + ".transcript");
  // Both files go once the transcript is read. A later run with the same base then cannot take an
  // old transcript for its own.
  std::filesystem::remove(script);
  std::filesystem::remove(base + ".transcript");
  return output;
}

// Reading removes the messages, so each call returns only what was logged since the last one. A
// test that checks several lines has to keep the result. The queue is looked up without being
// created, and a missing one gives an empty list.
std::vector<std::string> DrainDebugQueue() {
  std::vector<std::string> lines;
  EventMsg message{};
  const int id = msgget(kDebugQueueKey, 0);
  while (id >= 0 && ReceiveLogMessage(id, &message) >= 0) lines.emplace_back(message.msgText);
  return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

// The UDP port is free again (no gn5config holds it).
bool PortFree(uint16_t port) {
  // Tries to bind the port on all local addresses without address reuse, so a socket already
  // holding it on one of them makes the bind fail. A bind that fails for another reason also
  // counts as not free. Closing the descriptor gives the port back after the probe.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return free;
}

// Runs gn5config against shared memory and log queues made by the test process itself. SetUp()
// builds the store and starts a thread that answers the /etc requests, Console() plays one
// session, and the tests then compare the shared records, the log queue and the files with what
// the session should have left.
class Gn5ConfigSystemTest : public testing::Test {
protected:
  void SetUp() override {
    const char* inNamespaces = std::getenv("GN5_IN_NAMESPACES");
    // A skip here leaves SetUp() at once, but GoogleTest still calls TearDown(). That is why
    // TearDown() checks that the thread was started and the memory attached.
    if (inNamespaces == nullptr || std::string(inNamespaces) != "1") GTEST_SKIP() << "needs private namespaces";
    root_.MakeDeviceRoot("gn5config", {"/home/admin/conf", "/home/admin/dnp3", "/ltrx_user/pwxcr"});
    // The shared memory has to exist before the record setup below and before the thread starts,
    // which uses the pointer without a check.
    CreateAllSharedMemory();
    InitLogQueues("test");
    InitSystemObjects();
    for (int m = 0; m < kDNP3Masters; ++m) InitMasterRecord(m);
    // Drops what the setup itself may have logged, because one test compares the whole queue with
    // an exact list.
    DrainDebugQueue();
    // gn5main's side: /etc is down while the console asks for it.
    gn5main_ = std::thread([this] {
      while (!stop_) {
        CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
        // The status follows the request in both directions, within about 20 ms: 1 while the
        // request is 1, and 0 for any other value.
        cvm->unmountStatus = cvm->unmountRequest == 1 ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  void TearDown() override {
    // The thread must have ended before the memory is detached, since it reads and writes the
    // shared record on each pass. Joining it also matters because destroying a running std::thread
    // ends the process.
    stop_ = true;
    if (gn5main_.joinable()) gn5main_.join();
    if (HasFailure()) std::printf("---- transcript\n%s\n---- driver\n%s\n", transcript_.c_str(), driver_.c_str());
    if (ptrCommonVolatileMemory != nullptr) DetachAllSharedMemory(1);
  }

  // Runs gn5config through the steps; the driver's last line ("EXIT 1").
  std::string Console(const std::vector<Step>& steps) {
    // This status is the driver's and must be 0. The exit status of gn5config comes separately, in
    // the driver's last line. Starting from -1 keeps a status that was never set from passing as
    // success.
    int status = -1;
    driver_ = RunOnTerminal(steps, root_.path() + "/console", kBinary + "/gn5config", &status, &transcript_);
    EXPECT_EQ(status, 0) << driver_;
    // The search starts before the final newline, so it finds the one that ends the line before.
    // For "ok\nEXIT 1\n", 10 characters long, it finds position 2, and the substring starts at 3
    // with 10 - 2 - 2 = 6 characters, "EXIT 1". With a single line, npos wraps around and the
    // length comes out as the size less 1. The output has to end in a newline, or its last
    // character is lost.
    const size_t last = driver_.rfind('\n', driver_.size() - 2);
    return driver_.substr(last == std::string::npos ? 0 : last + 1, driver_.size() - last - 2);
  }

  CommonVolatileMemory& cvm() { return *ptrCommonVolatileMemory; }

  TemporaryRoot root_;
  std::thread gn5main_;
  // Atomic because the test's thread sets it while the gn5main_ thread polls it.
  std::atomic<bool> stop_{false};
  std::string transcript_;
  std::string driver_;
};

// The Exit line is part of the text because "Enter an item #: " alone also appears in the SNMP
// menu. Waiting for this step after a screen therefore shows that the program is back at the main
// menu.
const Step kMenuPrompt = Expect(" 99 - Exit this Application\n\r\n\rEnter an item #: ");

TEST_F(Gn5ConfigSystemTest, StartsWaitsForEtcAndEndsNormallyOn99) {
  EXPECT_EQ(Console({Expect("\n\n\rGN5 Configuration Program, Version 1.43\r\n"),
                     Expect("Standby for a moment while we stop the /etc Ram Disk\n\r"), kMenuPrompt, Send("99"),
                     Expect("gn5config.main() END \n\r")}),
            "EXIT 1");
  EXPECT_EQ(cvm().unmountRequest, 0);
  const auto lines = DrainDebugQueue();
  // Compares the whole queue, so an extra line or a changed order fails too.
  EXPECT_EQ(lines, (std::vector<std::string>{"User,Start gn5config Version 1.43", "User,Normal Termination gn5config"}));
  EXPECT_TRUE(PortFree(kConfigInstancePort));
}

// One console session and the values that the four request fields of the shared record must hold
// after it.
struct MenuCase {
  const char* name;
  std::vector<Step> steps;
  char unmountRequest;
  uint32_t reset, shutdown, webShutdown;
};
// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages
// instead of the bytes of the struct.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class Gn5ConfigMenuTest : public Gn5ConfigSystemTest, public testing::WithParamInterface<MenuCase> {};

TEST_P(Gn5ConfigMenuTest, EachRequestReachesTheStore) {
  const MenuCase& c = GetParam();
  std::vector<Step> steps = {kMenuPrompt};
  steps.insert(steps.end(), c.steps.begin(), c.steps.end());
  EXPECT_EQ(Console(steps), "EXIT 1");
  // All four fields are checked in every case, so a request that lands in the wrong field fails as
  // well. Only Reboot and Shutdown leave the unmount request at 1; the other cases must have it
  // withdrawn by the end.
  EXPECT_EQ(cvm().unmountRequest, c.unmountRequest);
  EXPECT_EQ(cvm().uiControllerResetRequired, c.reset);
  EXPECT_EQ(cvm().shutdownRequest, c.shutdown);
  EXPECT_EQ(cvm().gn5WebShutdownRequest, c.webShutdown);
}

// Reboot, Shutdown, item 98 and the end of input finish the program by themselves. The other cases
// return to the menu and need the closing 99. The names become part of the test names, so they
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Items, Gn5ConfigMenuTest,
    testing::Values(
        MenuCase{"Exit98", {Send("98"), Expect("gn5config.main() END \n\r")}, 0, 0, 0, 0},
        MenuCase{"RebootDeclined", {Send("94"), Expect("Are you sure? (y/n):"), Send("n"), kMenuPrompt, Send("99")},
                 0, 0, 0, 0},
        MenuCase{"Reboot",
                 {Send("94"), Expect("GN5 Reboot Request.  Are you sure? (y/n):"), Send("y"),
                  Expect("Reboot in approximately 20 seconds!\n\r\n\r\n\r"), Expect("gn5config.main() END \n\r")},
                 1, kControllerResetRequest, 0, 0},
        MenuCase{"Shutdown",
                 {Send("95"), Expect("GN5 Shutdown Request.  Are you sure? (y/n):"), Send("y"),
                  Expect("Shutting Down all GN5 Programs!")},
                 1, 0, kShutdownRequest, 0},
        MenuCase{"WebOnly",
                 {Send("91"), Expect(" Shutdown gn5Web Only.  Are you sure? (y/n):"), Send("y"),
                  Expect("Shutting down gn5Web\n\r"), kMenuPrompt, Send("99")},
                 0, 0, 0, kShutdownRequest},
        MenuCase{"Unknown", {Send("13"), Expect(" Unknown item, Try Again!\n\r\n"), kMenuPrompt, Send("99")}, 0, 0, 0,
                 0},
        MenuCase{"EndOfInputAtTheMenu", {Eof(), Expect("gn5config.main() END \n\r")}, 0, 0, 0, 0},
        MenuCase{"EndOfInputInAScreen",
                 {Send("9"), Expect("Select a Master (1 to 4): "), Send("1"), Expect(" 99 - Save Changes"),
                  Send("9"), Expect("Enter new Outstation TCP Port (20000) [# <enter>]: "), Eof(),
                  Expect("gn5config.main() END \n\r")},
                 0, 0, 0, 0}),
    [](const testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

TEST_F(Gn5ConfigSystemTest, SigtermDuringAScreenGivesEtcBackAndThePort) {
  // Gives the SNMP screen an item 1 to edit. The signal arrives while the new value is being asked
  // for, and the last check shows that the file was left as it was.
  std::ofstream(DevicePath("/home/admin/conf/snmpd.conf")) << "sysLocation lab\n";
  EXPECT_EQ(Console({kMenuPrompt, Send("3"), Expect("Enter an item #: "), Send("1"), Expect("Enter New Value [1]: "),
                     Signal("TERM"), Expect("gn5config.main() END  ABNORMAL TERMINATION \n\r")}),
            "EXIT 1");
  EXPECT_EQ(cvm().unmountRequest, 0);
  EXPECT_TRUE(Contains(DrainDebugQueue(), "System,Abnormal Termination gn5config"));
  EXPECT_TRUE(PortFree(kConfigInstancePort));
  EXPECT_EQ(ReadFile(DevicePath("/home/admin/conf/snmpd.conf")), "sysLocation lab\n");
}

TEST_F(Gn5ConfigSystemTest, HangUpAndInterruptEndLikeTermination) {
  // The second round also depends on the first having freed the instance port, as gn5config would
  // otherwise refuse to start and never show its menu.
  for (const char* signal : {"HUP", "INT"}) {
    EXPECT_EQ(Console({kMenuPrompt, Signal(signal), Expect("ABNORMAL TERMINATION")}), "EXIT 1") << signal;
    EXPECT_EQ(cvm().unmountRequest, 0) << signal;
  }
}

TEST_F(Gn5ConfigSystemTest, ASecondInstanceIsRefusedAndTouchesNothing) {
  // The test holds the instance port itself and so plays the first gn5config. The zeroed address
  // stands for all local addresses.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kConfigInstancePort);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  cvm().unmountRequest = 0;
  EXPECT_EQ(Console({Expect("gn5config is already running\n\r")}), "EXIT 1");
  // The message must be the entire output, so the refusal comes before the banner and the menu.
  EXPECT_EQ(transcript_, "gn5config is already running\n\r");
  EXPECT_EQ(cvm().unmountRequest, 0);
  close(fd);
}

TEST_F(Gn5ConfigSystemTest, ADnp3PortSavedOnTheConsoleIsInTheRecordForGn5Dnp3ToSave) {
  // The field counts updates, so the test compares it with its value before the session. Master 1
  // on the console is record 0 here.
  const uint16_t counter = ptrDNP3MasterRecords[0].usDnp3UpdateRequired;
  EXPECT_EQ(Console({kMenuPrompt, Send("9"), Expect("Select a Master (1 to 4): "), Send("1"),
                     Expect(" 99 - Save Changes and Exit this Menu\n\r\n\r"), Send("9"),
                     Expect("Enter new Outstation TCP Port (20000) [# <enter>]: "), Send("20001"),
                     Expect("  9 - Outstation TCP Port (20000) -> 20001\n\r"), Send("99"),
                     Expect("\n\rThe changes will take affect following the next reset.\n\r\n"), kMenuPrompt,
                     Send("99")}),
            "EXIT 1");
  EXPECT_EQ(ptrDNP3SystemObjects->usOutstationTcpPort, 20001);
  EXPECT_EQ(ptrDNP3MasterRecords[0].usDnp3UpdateRequired, counter + 1);
  const auto lines = DrainDebugQueue();
  EXPECT_TRUE(Contains(lines, "User,Changed DNP3 Outstation TCP Port from 20000 to 20001"));
  EXPECT_TRUE(Contains(lines, "User,Exit DNP3 Changes Saved"));
}

TEST_F(Gn5ConfigSystemTest, TheSnmpFileIsRebuiltWithItsBackup) {
  const std::string path = DevicePath("/home/admin/conf/snmpd.conf");
  std::ofstream(path) << "# placed by the installer\nsysLocation lab\n";
  EXPECT_EQ(Console({kMenuPrompt, Send("3"), Expect("\n\r\nSNMP Configuration Menu\n\r"),
                     Expect("  1 - sysLocation (lab)\n\r"), Expect("Enter an item #: "), Send("1"),
                     Expect("Enter New Value [1]: "), Send("hall"), Expect("Enter an item #: "), Send("99"),
                     Expect("ReconstructConfigFile() File update successful\n\r"), kMenuPrompt, Send("99")}),
            "EXIT 1");
  const std::string saved = ReadFile(path);
  // The first line is the revision mark, whose text varies, so it is cut off for the exact
  // comparison. The next check looks only at how that line begins.
  EXPECT_EQ(saved.substr(saved.find('\n') + 1), "# placed by the installer\nsysLocation hall\n");
  EXPECT_EQ(saved.rfind("#!# Revised ", 0), 0u);
  EXPECT_EQ(ReadFile(DevicePath("/home/admin/conf/backup/snmpd.conf.bak01")),
            "# placed by the installer\nsysLocation lab\n");
  struct stat file {};
  ASSERT_EQ(stat(path.c_str(), &file), 0);
  // The rebuilt file must be readable and writable by its owner only.
  EXPECT_EQ(file.st_mode & 0777, 0600u);
}

}  // namespace

// The whole controller booted by the launcher (gn5main, gn5dnp3 and the
// board): the operator runs gn5config inside it with gn5launch exec, as the
// launcher's README shows, and gn5main does its side of the /etc hand-over.
class Gn5ConfigInControllerTest : public LauncherFixture {
 protected:
  Gn5ConfigInControllerTest() : LauncherFixture("gn5cfgboot") {}

  void SetUp() override {
    LauncherFixture::SetUp();
    Launch({"--fresh", "--bin", ProgramFolder({"gn5main", "gn5dnp3"}), "--record",
            kSource + "/tests/data/pwse1000-synthetic.xcr"});
  }

  // Adds the last console session to the diagnostics of the base fixture.
  std::string Diagnostics() const override {
    return "---- transcript\n" + transcript_ + "\n---- driver\n" + driver_ + "\n";
  }

  // Waits for gn5dnp3 to be up in the given boot. Its line has to come after the boot's marker,
  // and the pattern asks for a running and ready program. The space after the number keeps boot 2
  // from matching boot 20.
  bool Dnp3Ready(int boot, int seconds) {
    const std::string boot_ = "[boot " + std::to_string(boot) + " ";
    return Eventually(
        [&] {
          const std::string status = Status();
          return status.find(boot_) != std::string::npos &&
                 status.find("gn5dnp3 pid") != std::string::npos &&
                 status.find("gn5dnp3 pid", status.find(boot_)) != std::string::npos &&
                 std::regex_search(status, std::regex("gn5dnp3 pid [0-9]+ running, ready"));
        },
        seconds);
  }

  // gn5config inside the controller on a terminal; the driver's last line.
  std::string Console(const std::vector<Step>& steps) {
    int status = -1;
    // The script and transcript are named after the root and so lie beside that folder, outside
    // the controller's files. The whole driver output is returned here, which is why the callers
    // search it for "EXIT 1".
    driver_ = RunOnTerminal(steps, root_, kBinary + "/gn5launch exec --root " + root_ + " " + kBinary + "/gn5config",
                            &status, &transcript_);
    EXPECT_EQ(status, 0) << driver_;
    return driver_;
  }

  // The outstation's TCP port as the settings file holds it.
  int SavedTcpPort() {
    // Returns the saved port, -1 when the settings reader fails, or -2 when the file's text is
    // empty. The caller polls, so either negative value just means another try.
    const std::string file = ReadFile(root_ + "/home/admin/dnp3/dnp3Data.d");
    // The file's outstation segment holds the record from its start; the
    // reader of the file kind answers for the layout.
    setenv("GN5_ROOT", root_.c_str(), 1);
    // Loads the file into shared memory of the test process, apart from the controller's own
    // store. The port is copied before the memory is detached, and the root variable is cleared
    // again afterwards.
    CreateAllSharedMemory();
    const int read = ReadDNP3File();
    const int port = read == 0 ? ptrDNP3SystemObjects->usOutstationTcpPort : -1;
    DetachAllSharedMemory(1);
    unsetenv("GN5_ROOT");
    return file.empty() ? -2 : port;
  }

  std::string transcript_, driver_;
};

TEST_F(Gn5ConfigInControllerTest, ADnp3PortChangedOnTheConsoleIsSavedAndServedAfterTheReboot) {
  const char* inNamespaces = std::getenv("GN5_IN_NAMESPACES");
  if (inNamespaces == nullptr || std::string(inNamespaces) != "1") GTEST_SKIP() << "needs private namespaces";
  ASSERT_TRUE(Dnp3Ready(1, 120));
  // The default port has to be in the file first, so that 20001 found there later can only come
  // from the console session.
  ASSERT_TRUE(Eventually([&] { return SavedTcpPort() == 20000; }, 30));

  EXPECT_NE(Console({kMenuPrompt, Send("9"), Expect("Select a Master (1 to 4): "), Send("1"),
                     Expect(" 99 - Save Changes and Exit this Menu\n\r\n\r"), Send("9"),
                     Expect("Enter new Outstation TCP Port (20000) [# <enter>]: "), Send("20001"),
                     Expect("  9 - Outstation TCP Port (20000) -> 20001\n\r"), Send("99"), kMenuPrompt, Send("99"),
                     Expect("gn5config.main() END \n\r")})
                .find("EXIT 1"),
            std::string::npos);
  // gn5dnp3 saves the records on its next pass.
  EXPECT_TRUE(Eventually([&] { return SavedTcpPort() == 20001; }, 30));

  // The console's reboot: gn5dnp3 starts again from its settings file.
  EXPECT_NE(Console({kMenuPrompt, Send("94"), Expect("Are you sure? (y/n):"), Send("y"),
                     Expect("Reboot in approximately 20 seconds!")})
                .find("EXIT 1"),
            std::string::npos);
  // The time allowed covers the announced delay of about 20 seconds, the shutdown and a complete
  // second boot.
  ASSERT_TRUE(Dnp3Ready(2, 240)) << ReadFile(root_ + "/var/run/gn5launch.status");
  const std::string probe =
      "python3 -c \"import socket,sys; socket.create_connection(('127.0.0.1', int(sys.argv[1])), 5); print('open')\"";
  // The outstation opens its listener a moment after its ready marker.
  int status = -1;
  EXPECT_TRUE(Eventually([&] { return Exec(probe + " 20001", &status).find("open") != std::string::npos; }, 30));
  EXPECT_EQ(status, 0);
  // Checked only after the new port has answered, so a refusal cannot simply mean that the
  // outstation is not listening yet. A failed connection raises an exception in Python, which
  // gives a nonzero exit status.
  Exec(probe + " 20000", &status);
  EXPECT_NE(status, 0) << "the old port is given up";
}
