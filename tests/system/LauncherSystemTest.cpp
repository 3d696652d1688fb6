// The launcher boots a controller in its own namespaces, reboots it and
// stops it. Here a stand-in plays gn5main: it makes the volatile record,
// counts its loops, obeys the shutdown request and asks for a reboot when a
// file appears under the root.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/reboot.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CommonMemory.h"
#include "DevicePath.h"
#include "HostActions.h"
#include "XmlConfig.h"

namespace {

namespace fs = std::filesystem;

const std::string kBinary = GN5_BINARY_DIR;
const std::string kSynthetic = std::string(GN5_SOURCE_DIR) + "/tests/data/pwse1000-synthetic.xcr";

// Run by the launcher in place of gn5main (never by ctest: disabled).
TEST(LauncherStandIn, DISABLED_Main) {
  const bool inherited = shmget(kCommonVolatileMemoryKey, 0, 0) >= 0;
  const int id = shmget(kCommonVolatileMemoryKey, sizeof(CommonVolatileMemory), IPC_CREAT | 0666);
  ASSERT_GE(id, 0);
  auto* record = static_cast<CommonVolatileMemory*>(shmat(id, nullptr, 0));
  ASSERT_NE(record, reinterpret_cast<void*>(-1));
  std::printf("stand-in: store %s, GN5_IN_NAMESPACES=%s\n", inherited ? "inherited" : "fresh",
              std::getenv("GN5_IN_NAMESPACES"));
  std::fflush(stdout);
  record->mainTaskInitComplete = kMainTaskInitComplete;
  const std::string trigger = DevicePath("/standin.reboot");
  for (;;) {
    ++record->mainTaskLoops;
    if (record->shutdownRequest == kShutdownRequest) {
      std::printf("stand-in: shutdown\n");
      std::fflush(stdout);
      shmctl(id, IPC_RMID, nullptr);
      std::_Exit(1);
    }
    if (access(trigger.c_str(), F_OK) == 0) {
      unlink(trigger.c_str());
      HostReboot(RB_AUTOBOOT);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class LauncherSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/gn5launchsys.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    self_ = fs::read_symlink("/proc/self/exe").string();
  }

  void TearDown() override {
    if (launcher_ > 0) {
      kill(launcher_, SIGTERM);
      int status = 0;
      if (!Eventually([&] { return waitpid(launcher_, &status, WNOHANG) == launcher_; }, 60)) {
        kill(launcher_, SIGKILL);
        waitpid(launcher_, nullptr, 0);
      }
    }
    std::error_code gone;
    if (getenv("KEEPOUT") == nullptr) fs::remove(root_ + ".out", gone);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void Start() {
    const std::string out = root_ + ".out";
    launcher_ = fork();
    ASSERT_GE(launcher_, 0);
    if (launcher_ == 0) {
      std::freopen(out.c_str(), "w", stdout);
      dup2(fileno(stdout), 2);
      const std::string main = self_ + " --gtest_also_run_disabled_tests --gtest_filter=LauncherStandIn.DISABLED_Main";
      execl((kBinary + "/gn5launch").c_str(), "gn5launch", "run", "--root", root_.c_str(), "--fresh", "--bin",
            kBinary.c_str(), "--record", kSynthetic.c_str(), "--main", main.c_str(), "--status-every", "1",
            "--stop-timeout", "20", nullptr);
      _exit(127);
    }
  }

  std::string Output() const { return ReadFile(root_ + ".out"); }
  std::string Status() const { return ReadFile(root_ + "/var/run/gn5launch.status"); }
  std::string Console() const { return ReadFile(root_ + "/var/log/gn5main.console"); }

  static bool Eventually(const std::function<bool()>& done, int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
  }

  // Boot n is up with the stand-in ready and counting.
  bool BootReady(int boot) {
    return Eventually([&] {
      const std::string status = Status();
      return status.find("[boot " + std::to_string(boot) + " ") != std::string::npos &&
             status.find("gn5main pid") != std::string::npos &&
             status.find("running, ready, heartbeat") != std::string::npos &&
             status.find(" advancing") != std::string::npos;
    });
  }

  // gn5launch exec ...: the tool's output and exit status.
  std::string Exec(const std::string& command, int* status = nullptr) {
    const std::string line = kBinary + "/gn5launch exec --root " + root_ + " " + command + " 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    std::string text;
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    const int result = pclose(pipe);
    if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return text;
  }

  // The host actions of the controller, without the daemon() calls of the
  // built daemons that the launcher starts beside the stand-in.
  std::vector<std::string> Journal() const {
    std::vector<std::string> lines;
    std::ifstream file(root_ + "/var/log/gn5host.journal");
    for (std::string line; std::getline(file, line);)
      if (line.rfind("daemon,", 0) != 0) lines.push_back(line);
    return lines;
  }

  void WriteImport(const std::string& text) {
    std::ofstream(root_ + kXmlImportPath + std::string(".tmp")) << text;
    fs::rename(root_ + kXmlImportPath + std::string(".tmp"), root_ + kXmlImportPath);
  }

  std::string root_;
  std::string self_;
  pid_t launcher_ = 0;
};

TEST_F(LauncherSystemTest, BootsTheControllerInItsOwnNamespaces) {
  Start();
  ASSERT_TRUE(BootReady(1)) << Output() << Status();
  EXPECT_NE(Status().find("gn5sim pid"), std::string::npos);
  EXPECT_NE(Status().find("console " + root_ + "/var/log/gn5main.console"), std::string::npos);
  EXPECT_NE(Console().find("stand-in: store fresh, GN5_IN_NAMESPACES=1"), std::string::npos) << Console();

  // eth0 with the record's address and gateway, inside only.
  int status = -1;
  EXPECT_NE(Exec("ip -4 -o addr show dev eth0", &status).find("inet 10.20.30.40/8"), std::string::npos);
  EXPECT_EQ(status, 0);
  EXPECT_NE(Exec("ip route show default").find("default via 10.0.0.1 dev eth0"), std::string::npos);
  EXPECT_EQ(std::system("ip -4 -o addr | grep -q 10.20.30.40"), 1 << 8) << "the address stays inside";

  // The store lives in the controller's IPC namespace only.
  EXPECT_LT(shmget(kCommonVolatileMemoryKey, 0, 0), 0);
  EXPECT_NE(Exec("ipcs -m").find("0x0000270f"), std::string::npos);
  // Its PID namespace: the launcher's init is process 1.
  EXPECT_NE(Exec("cat /proc/1/cmdline").find("__init"), std::string::npos);
  Exec("false", &status);
  EXPECT_EQ(status, 1) << "the tool's exit status";

  // One launcher per root.
  const std::string second = kBinary + "/gn5launch run --root " + root_ + " --bin " + kBinary + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(second.c_str()), 1 << 8);
}

TEST_F(LauncherSystemTest, RebootAppliesTheImportFileAndStartsWithFreshSharedMemory) {
  Start();
  ASSERT_TRUE(BootReady(1)) << Output();
  std::string record = ReadFile(kSynthetic);
  const std::string before = "<value>10.20.30.40/8</value>";
  record.replace(record.find(before), before.size(), "<value>10.9.8.7/16</value>");
  WriteImport(record);
  std::ofstream(root_ + "/standin.reboot");
  ASSERT_TRUE(BootReady(2)) << Output();
  EXPECT_NE(Output().find("reboot of the controller (gn5main asked for a reboot)"), std::string::npos);
  EXPECT_NE(Exec("ip -4 -o addr show dev eth0").find("inet 10.9.8.7/16"), std::string::npos);
  EXPECT_EQ(ReadFile(root_ + kXmlRecordPath), record);
  EXPECT_EQ(Count(Console(), "stand-in: store fresh"), 2u) << Console();
  EXPECT_EQ(Count(Console(), "store inherited"), 0u);

  // A broken import file does not replace the record.
  WriteImport("<configrecord><configgroup></configrecord>");
  std::ofstream(root_ + "/standin.reboot");
  ASSERT_TRUE(BootReady(3)) << Output();
  EXPECT_EQ(ReadFile(root_ + kXmlRecordPath), record);
  EXPECT_TRUE(fs::exists(root_ + "/ltrx_user/pwxcr/pwse1000_import.rejected"));
  EXPECT_NE(Exec("ip -4 -o addr show dev eth0").find("inet 10.9.8.7/16"), std::string::npos);

  const std::vector<std::string> expected = {
      "reboot, 0x01234567, 0",
      "xmlimport, /ltrx_user/pwxcr/pwse1000_import.xcr, 0",
      "reboot, 0x01234567, 0",
      "xmlimport, /ltrx_user/pwxcr/pwse1000_import.xcr, -1",
  };
  EXPECT_EQ(Journal(), expected);
}

TEST_F(LauncherSystemTest, WatchdogExpiryRebootsTheController) {
  Start();
  ASSERT_TRUE(BootReady(1)) << Output();
  const std::string expire =
      kBinary + "/gn5simctl --socket " + root_ + "/var/run/gn5sim.sock watchdog expire >/dev/null";
  ASSERT_EQ(std::system(expire.c_str()), 0);
  ASSERT_TRUE(BootReady(2)) << Output();
  EXPECT_NE(Output().find("reboot of the controller (the watchdog expired)"), std::string::npos);
  EXPECT_EQ(Count(Console(), "stand-in: store fresh"), 2u) << Console();
  EXPECT_TRUE(Journal().empty()) << "nothing asked the host for the reboot";
}

TEST_F(LauncherSystemTest, CtrlCStopsTheProgramsThroughTheirRequestThenTheBoard) {
  Start();
  ASSERT_TRUE(BootReady(1)) << Output();
  const std::string status = Status();
  const size_t at = status.find("gn5sim pid ");
  ASSERT_NE(at, std::string::npos);
  const pid_t sim = static_cast<pid_t>(std::atoi(status.c_str() + at + 11));
  ASSERT_GT(sim, 0);

  kill(launcher_, SIGINT);
  int result = 0;
  ASSERT_TRUE(Eventually([&] { return waitpid(launcher_, &result, WNOHANG) == launcher_; }, 60)) << Output();
  launcher_ = 0;
  EXPECT_TRUE(WIFEXITED(result) && WEXITSTATUS(result) == 0) << result;
  EXPECT_NE(Console().find("stand-in: shutdown"), std::string::npos) << "the program stopped by itself";
  const std::string out = Output();
  const size_t asked = out.find("the controller's programs are asked to stop");
  const size_t ended = out.find("gn5main pid");
  const size_t board = out.find("stopped gn5sim");
  ASSERT_NE(asked, std::string::npos) << out;
  ASSERT_NE(board, std::string::npos) << out;
  EXPECT_LT(asked, board);
  EXPECT_NE(out.find("exited with status 1", ended), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(root_ + "/var/run/gn5launch.state"));
  EXPECT_NE(kill(sim, 0), 0) << "the board simulator is gone";
  int execStatus = 0;
  Exec("true", &execStatus);
  EXPECT_EQ(execStatus, 125) << "no controller to enter";
}

}  // namespace
