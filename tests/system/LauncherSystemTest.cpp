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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CommandOutput.h"
#include "CommonMemory.h"
#include "ControllerStore.h"
#include "DevicePath.h"
#include "EntityTable.h"
#include "HostActions.h"
#include "LauncherFixture.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "XmlConfig.h"

namespace {

namespace fs = std::filesystem;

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
  const std::string trigger = DevicePath("/standin.reboot"), flood = DevicePath("/standin.flood");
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
    // A flood of console lines, 20 MB in about four seconds.
    if (access(flood.c_str(), F_OK) == 0) {
      unlink(flood.c_str());
      for (int line = 1; line <= 160000; ++line) {
        std::printf("stand-in: flood line %06d %0100d\n", line, 0);
        if (line % 1000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      std::printf("stand-in: flood done\n");
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class LauncherSystemTest : public LauncherFixture {
 protected:
  LauncherSystemTest() : LauncherFixture("gn5launchsys") {}

  void SetUp() override {
    LauncherFixture::SetUp();
    self_ = fs::read_symlink("/proc/self/exe").string();
  }

  // fresh: the root is emptied first (the first start of a test); more:
  // further gn5launch arguments.
  void Start(bool fresh = true, const std::vector<std::string>& more = {}) {
    const std::string main = self_ + " --gtest_also_run_disabled_tests --gtest_filter=LauncherStandIn.DISABLED_Main";
    // The stand-in with one daemon beside it.
    std::vector<std::string> args = {"--bin", ProgramFolder({"gn5dnp3"}), "--record", kSynthetic, "--main", main,
                                     "--stop-timeout", "20"};
    if (fresh) args.push_back("--fresh");
    args.insert(args.end(), more.begin(), more.end());
    Launch(args);
  }

  // The PID namespace of a process ("pid:[4026532845]"), "" when it is gone.
  static std::string PidNamespace(pid_t pid) {
    std::error_code error;
    const fs::path link = fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/pid", error);
    return error ? "" : link.string();
  }

  // The processes of the PID namespace `space`.
  static std::vector<pid_t> InNamespace(const std::string& space) {
    std::vector<pid_t> pids;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(name));
      if (PidNamespace(pid) == space && Alive(pid)) pids.push_back(pid);
    }
    return pids;
  }

  // Running, not just unreaped. What ends while this test is its reaper (the
  // orphans of a killed launcher) is reaped here.
  static bool Alive(pid_t pid) {
    waitpid(pid, nullptr, WNOHANG);
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t name = stat.rfind(')');
    return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z';
  }

  // The pid of `program` in the status lines, 0 when none.
  pid_t StatusPid(const std::string& program) const {
    const std::string status = Status();
    const size_t at = status.find(program + " pid ");
    return at == std::string::npos ? 0 : static_cast<pid_t>(std::atoi(status.c_str() + at + program.size() + 5));
  }

  std::string Console() const { return LauncherFixture::Console("gn5main"); }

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

  // Stops the launcher as Ctrl-C does; true when it ended by itself.
  bool Interrupt() { return Stop(SIGINT, false); }

  // The reboots and imports in the journal: the daemons that the launcher
  // starts beside the stand-in journal their own actions too.
  std::vector<std::string> Journal() const {
    std::vector<std::string> lines;
    std::ifstream file(root_ + "/var/log/gn5host.journal");
    for (std::string line; std::getline(file, line);)
      if (line.starts_with("reboot, ") || line.starts_with("xmlimport, ")) lines.push_back(line);
    return lines;
  }

  void WriteImport(const std::string& text) {
    std::ofstream(root_ + kXmlImportPath + std::string(".tmp")) << text;
    fs::rename(root_ + kXmlImportPath + std::string(".tmp"), root_ + kXmlImportPath);
  }

  std::string self_;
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
  // The program enables the board's watchdog; a reboot is a power-on reset
  // of the board, which leaves it off.
  ASSERT_EQ(SimCtl("clock reg 12 3").find("clock"), 0u);
  ASSERT_EQ(SimCtl("watchdog").rfind("watchdog enabled", 0), 0u);
  std::ofstream(root_ + "/standin.reboot");
  ASSERT_TRUE(BootReady(2)) << Output();
  EXPECT_EQ(SimCtl("watchdog").rfind("watchdog disabled", 0), 0u) << SimCtl("watchdog");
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

// A power cycle applies a pending import file as a reboot does: here the
// controller is stopped after the web page's address change and started
// cold.
TEST_F(LauncherSystemTest, AColdStartAppliesAPendingImportFile) {
  Start();
  ASSERT_TRUE(BootReady(1)) << Output();
  ASSERT_TRUE(Interrupt()) << Output();
  std::string record = ReadFile(kSynthetic);
  const std::string before = "<value>10.20.30.40/8</value>";
  record.replace(record.find(before), before.size(), "<value>10.9.8.7/16</value>");
  WriteImport(record);
  fs::remove(root_ + "/var/run/gn5launch.status");  // the first run's

  Start(false);
  ASSERT_TRUE(BootReady(1)) << Output();
  EXPECT_NE(Output().find("the module applied its XML import file"), std::string::npos) << Output();
  EXPECT_NE(Exec("ip -4 -o addr show dev eth0").find("inet 10.9.8.7/16"), std::string::npos);
  EXPECT_EQ(ReadFile(root_ + kXmlRecordPath), record);
}

// gn5main killed: the launcher says so, and what happens next.
TEST_F(LauncherSystemTest, ACrashOfTheSupervisorSaysWhenTheWatchdogReboots) {
  Start();
  ASSERT_TRUE(BootReady(1)) << Output();
  ASSERT_EQ(SimCtl("clock reg 12 3").find("clock"), 0u);  // served by gn5main on the device
  const std::string status = Status();
  const size_t at = status.find("gn5main pid ");
  ASSERT_NE(at, std::string::npos);
  const pid_t main = static_cast<pid_t>(std::atoi(status.c_str() + at + 12));
  ASSERT_GT(main, 0);
  kill(main, SIGKILL);
  ASSERT_TRUE(Eventually([&] { return Output().find("crashed, killed by Killed") != std::string::npos; })) << Output();
  EXPECT_NE(Output().find("the board's watchdog will reboot the controller in "), std::string::npos) << Output();
  ASSERT_TRUE(Eventually([&] { return Status().find("crashed") != std::string::npos; })) << Status();
  // The daemons beside it stay ready; gn5main's own line must not say so.
  const std::string now = Status();
  const size_t line = now.find("gn5main pid ");
  ASSERT_NE(line, std::string::npos) << now;
  const std::string mainLine = now.substr(line, now.find('\n', line) - line);
  EXPECT_EQ(mainLine.find(", ready"), std::string::npos) << "a killed program is not ready: " << now;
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

// A program that floods its console: the file is cut each time it passes
// 4 MiB, the part before kept as <program>.console.1.
TEST_F(LauncherSystemTest, AFloodedConsoleKeepsItsLastMegabytes) {
  Start();
  ASSERT_TRUE(BootReady(1)) << Output();
  std::ofstream(root_ + "/standin.flood");
  const std::string console = root_ + "/var/log/gn5main.console";
  uintmax_t largest = 0;
  ASSERT_TRUE(Eventually(
      [&] {
        largest = std::max({largest, FileSize(console), FileSize(console + ".1")});
        return Console().find("stand-in: flood done") != std::string::npos;
      },
      60));
  constexpr uintmax_t kMiB = 1 << 20;
  EXPECT_LT(largest, 8 * kMiB) << "the file was cut in time";
  EXPECT_LE(fs::file_size(console), 4 * kMiB);
  EXPECT_GT(fs::file_size(console + ".1"), 3 * kMiB);
  EXPECT_LE(fs::file_size(console + ".1"), largest);
  const std::string kept = Console();
  EXPECT_NE(kept.find("---- gn5launch: the console passed 4096 KiB, what it held before is in "
                      "gn5main.console.1 ----\n"),
            std::string::npos)
      << kept.substr(0, 200);
  EXPECT_TRUE(kept.ends_with("stand-in: flood done\n")) << kept.substr(kept.size() - 200);
  EXPECT_EQ(Count(kept + ReadFile(console + ".1"), "stand-in: store fresh"), 0u) << "the start is long gone";
  EXPECT_TRUE(BootReady(1)) << "the controller goes on";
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
  EXPECT_NE(out.find("stopped (exit status 1)", ended), std::string::npos) << "a stop, not a failure: " << out;
  EXPECT_EQ(out.find("crashed"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(root_ + "/var/run/gn5launch.state"));
  EXPECT_NE(kill(sim, 0), 0) << "the board simulator is gone";
  int execStatus = 0;
  Exec("true", &execStatus);
  EXPECT_EQ(execStatus, 125) << "no controller to enter";
}

// However the launcher ends, its controller ends with it: killed (nothing
// can stop the programs in order then) every process of the controller ends
// at once, the flash drive's driver too, and the drive's loop device is
// freed; hung up (its terminal closed) it stops them in order, as it does
// for Ctrl-C, also after a tool ran inside at the boot (the drive's).
TEST_F(LauncherSystemTest, EveryProcessOfTheControllerEndsWithItsLauncher) {
  struct Case {
    int signal;
    std::vector<std::string> more;
  };
  const std::vector<std::string> drive = {"--drive", "8192"};
  for (const Case& c : {Case{SIGKILL, drive}, Case{SIGHUP, {}}, Case{SIGINT, drive}}) {
    SCOPED_TRACE(strsignal(c.signal));
    fs::remove(root_ + "/var/run/gn5launch.status");  // the last round's
    Start(true, c.more);
    ASSERT_TRUE(BootReady(1)) << Output();
    ASSERT_TRUE(Eventually([&] { return StatusPid("gn5dnp3") > 0; })) << Status();
    const std::string space = PidNamespace(InitPid());
    ASSERT_FALSE(space.empty());
    std::vector<pid_t> processes = InNamespace(space);
    processes.push_back(StatusPid("gn5sim"));
    for (const char* program : {"gn5main", "gn5dnp3"})
      EXPECT_NE(std::find(processes.begin(), processes.end(), StatusPid(program)), processes.end()) << program;
    EXPECT_NE(std::find(processes.begin(), processes.end(), InitPid()), processes.end());
    if (!c.more.empty()) {
      EXPECT_TRUE(std::any_of(processes.begin(), processes.end(), [](pid_t pid) {
        return ReadFile("/proc/" + std::to_string(pid) + "/comm").starts_with("mount.exfat");
      })) << "the drive's driver runs inside";
    }
    const bool snmpd = StatusPid("snmpd") > 0;
    EXPECT_GE(processes.size(), snmpd ? 5u : 4u) << "the board, the namespace's first process and three programs";

    kill(launcher_, c.signal);
    int status = 0;
    ASSERT_TRUE(Eventually([&] { return waitpid(launcher_, &status, WNOHANG) == launcher_; }, 60)) << Output();
    launcher_ = 0;
    const auto survivors = [&] {
      std::string left;
      for (const pid_t pid : processes)
        if (Alive(pid)) left += " " + std::to_string(pid) + " " + ReadFile("/proc/" + std::to_string(pid) + "/comm");
      return left;
    };
    EXPECT_TRUE(Eventually([&] { return survivors().empty(); }, 30)) << "still running:" << survivors();
    EXPECT_TRUE(InNamespace(space).empty()) << "nothing new started inside meanwhile";
    if (!c.more.empty()) {
      const std::string loops = "losetup -j " + root_ + "/var/lib/gn5drive/sda.img 2>&1";
      EXPECT_TRUE(Eventually([&] { return CommandOutput(loops).empty(); }, 30)) << CommandOutput(loops);
    }
    if (c.signal == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Output();
    EXPECT_NE(Console().find("stand-in: shutdown"), std::string::npos) << "stopped through its request\n" << Console();
    EXPECT_NE(Output().find("stopped gn5sim"), std::string::npos) << Output();
    EXPECT_FALSE(fs::exists(root_ + "/var/run/gn5launch.state"));
  }
}

// A controller that runs on while its launcher is gone (as one of a launcher
// that did not yet take it along): the state names as launcher a pid that
// is now another program's. A new run on the root is refused before it
// touches anything, and says what runs.
TEST_F(LauncherSystemTest, ARunOnARootWhoseControllerStillRunsIsRefused) {
  Start();
  ASSERT_TRUE(BootReady(1)) << Output();
  const std::string statePath = root_ + "/var/run/gn5launch.state";
  std::string state = ReadFile(statePath);
  const std::string launcherLine = "launcher " + std::to_string(launcher_) + "\n";
  ASSERT_EQ(state.find(launcherLine), 0u) << state;
  state.replace(0, launcherLine.size(), "launcher " + std::to_string(getpid()) + "\n");
  std::ofstream(statePath) << state;
  std::ofstream(root_ + "/var/log/kept") << "kept";

  int status = 0;
  // Bounded: a run that is not refused boots and runs on.
  const std::string refused = CommandOutput("timeout 60 " + kBinary + "/gn5launch run --fresh --root " + root_ +
                                                " --bin " + ProgramFolder({"gn5dnp3"}) + " --record " + kSynthetic +
                                                " 2>&1",
                                            &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(refused, "gn5launch: the controller of an ended launcher still runs on " + root_ + " (namespace pid " +
                         std::to_string(InitPid()) + ", gn5sim pid " + std::to_string(StatusPid("gn5sim")) +
                         "): end it before booting another\n");
  EXPECT_TRUE(fs::exists(root_ + "/var/log/kept")) << "the root was not emptied";
  EXPECT_EQ(ReadFile(statePath), state);
  EXPECT_TRUE(BootReady(1)) << "the controller goes on";
  EXPECT_EQ(Count(Console(), "stand-in: store fresh"), 1u) << "no second controller";
}

}  // namespace

namespace {

// A plant named by the test: the board carries its sensors and modules
// only, and gn5main restores its objects only from the fresh root's files.
class LauncherPlantTest : public LauncherFixture {
 protected:
  LauncherPlantTest() : LauncherFixture("gn5plantsys") {}

  // The strings (with their jars), the modules, whether group 2 (which the
  // plant does not name) is enabled, and group 4's sensors as gn5main
  // restored them.
  std::string StorePlant() const {
    return controllerstore::InStore(InitPid(), [] {
      if (!controllerstore::AttachStore()) return std::string("no store");
      std::string text;
      for (uint16_t string = 1; string <= kMaxStrings; ++string) {
        const uint16_t key[3] = {string, 0, 0};
        const uint16_t row = EntityFind(ptrVtlBatStringIndex, key);
        if (row >= kMaxStrings) continue;
        text += "string " + std::to_string(string) + " jars " +
                std::to_string(ptrVtlBatStringObjects[row].usVtlBatStringJars) + " bank " +
                std::to_string(ptrVtlBatStringObjects[row].ucVtlBatStringBatteryBank) + "\n";
      }
      text += "modules";
      for (uint16_t module = kFirstRimEntity; module <= kLastMbiEntity; ++module) {
        const uint16_t key[3] = {module, 0, 0};
        if (EntityFind(ptrVtlRaUnitIndex, key) != kNoRow) text += " " + std::to_string(module);
      }
      const uint16_t otherKey[3] = {2, 0, 0};
      const uint16_t other = EntityFind(ptrVtlQuorvelGroupIndex, otherKey);
      if (other != kNoRow)
        text += "\ngroup 2 enable " + std::to_string(ptrVtlQuorvelGroupObjects[other].ucVtlQuorvelGroupEnable);
      const uint16_t groupKey[3] = {4, 0, 0}, measurementKey[3] = {4, 1, 0};
      const uint16_t group = EntityFind(ptrVtlQuorvelGroupIndex, groupKey);
      const uint16_t measurement = EntityFind(ptrVtlQuorvelTemperatureIndex, measurementKey);
      if (group == kNoRow || measurement == kNoRow) return text + "\nno group 4 measurement 1\n";
      const VtlQuorvelGroupDefinations& g = ptrVtlQuorvelGroupObjects[group];
      const VtlQuorvelTemperatureDefinations& m = ptrVtlQuorvelTemperatureObjects[measurement];
      return text + "\ngroup 4 ambient " + std::to_string(g.ucVtlQuorvelGroupAmbientRimNumber) + "." +
             std::to_string(g.ucVtlQuorvelGroupAmbientRimInput) + " measurement 1 on " +
             std::to_string(m.ucVtlQuorvelTemperatureRimNumber) + "." +
             std::to_string(m.ucVtlQuorvelTemperatureRimInput) + "\n";
    });
  }
};

TEST_F(LauncherPlantTest, TheBoardAndTheDataFilesCarryTheNamedPlantOnly) {
  Boot({.plant = TestPlant()
                     .String(3, 2, "bank 2")
                     .String(5, 1, "volts 2 ramp")
                     .String(6, 4, "unplugged")
                     .Module("rim", 2)
                     .Module("fcs", 3)
                     .Group(4, {2, 1}, {{2, 5}})
                     .Board("bus jar 3 2 mv 12900"),
        .programs = {"gn5main"}});
  ASSERT_TRUE(Ready("gn5main", 120)) << Output() << Status();
  EXPECT_NE(Output().find("seeded the plant of " + root_ + ".plant"), std::string::npos) << Output();

  const std::string bus = SimCtl("bus");
  for (const char* port : {"port1 unplugged sensors 0", "port2 unplugged sensors 0", "port3 plugged sensors 2",
                           "port4 unplugged sensors 0", "port5 plugged sensors 1", "port6 unplugged sensors 0"})
    EXPECT_NE(bus.find(port), std::string::npos) << port << "\n" << bus;
  EXPECT_NE(bus.find("  jar2 addressed id 0 address 0x103002 type 12 hw 114 mv 12900 "), std::string::npos) << bus;
  EXPECT_NE(bus.find("  jar1 ramp id 0 address 0x105001 type 2 hw 112 mv 2250 "), std::string::npos) << bus;
  const std::string rbus = SimCtl("rbus");
  EXPECT_EQ(std::count(rbus.begin(), rbus.end(), '\n'), 3) << "two modules and the frame count\n" << rbus;
  EXPECT_EQ(rbus.rfind("rim2 port 1 address 2 ", 0), 0u) << rbus;
  EXPECT_NE(rbus.find("\nfcs3 port 1 address 3 "), std::string::npos) << rbus;
  EXPECT_NE(rbus.find("inputs 0 0 0 0 250 0"), std::string::npos) << "the measurement reads 25.0 C\n" << rbus;

  EXPECT_EQ(StorePlant(),
            "string 3 jars 2 bank 2\n"
            "string 5 jars 1 bank 0\n"
            "string 6 jars 4 bank 0\n"
            "modules 112 133\n"
            "group 2 enable 2\n"
            "group 4 ambient 2.1 measurement 1 on 2.5\n");
}

TEST_F(LauncherPlantTest, APlantLineNotUnderstoodStopsTheLauncherBeforeTheBoot) {
  Boot({.plant = TestPlant().String(1, 4).Line("module rim 9"), .programs = {"gn5main"}});
  ASSERT_TRUE(Eventually([&] { return !LauncherRuns(); }, 30)) << Output();
  EXPECT_NE(Output().find(root_ + ".plant: plant line 2 not understood: module rim 9"), std::string::npos) << Output();
  EXPECT_EQ(Output().find("board simulator"), std::string::npos) << Output();
  EXPECT_FALSE(fs::exists(root_ + "/home/admin/data/string1.d"));
}

}  // namespace
