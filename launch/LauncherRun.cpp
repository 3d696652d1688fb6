// The launcher's supervision: boot, reboot, status lines and the clean
// stop, and the gn5launch command line.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "CommonMemory.h"
#include "DataFile.h"
#include "DefaultPlant.h"
#include "Dnp3Map.h"
#include "FlashBackup.h"
#include "DevicePath.h"
#include "FlashDrive.h"
#include "HostActions.h"
#include "Launcher.h"
#include "SimServer.h"
#include "SnmpMaster.h"
#include "XmlConfig.h"

namespace gn5launch {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Counts stop signals instead of only flagging them. Supervise acts as soon as the count is above
// 0, and Stop compares it with the value it had when the wait began, so a second Ctrl-C ends that
// wait early. Only the handler writes it, and the main loop polls it.
volatile sig_atomic_t gStopSignals = 0;
void OnStopSignal(int) { gStopSignals = gStopSignals + 1; }

constexpr const char* kUsage =
    "usage: gn5launch run [--root DIR] [--fresh] [--plant FILE] [--empty-plant] [--bin DIR] [--record FILE]\n"
    "                     [--main \"COMMAND ARGS\"] [--status-every S] [--stop-timeout S] [--watchdog-timeout-ms N]\n"
    "                     [--drive KIB]\n"
    "       gn5launch exec [--root DIR] COMMAND [ARGS...]   run a tool inside the controller's namespaces\n"
    "       gn5launch status [--root DIR]                   the last status lines\n"
    "       gn5launch stop [--root DIR]                     stop a running launcher as Ctrl-C does\n"
    "       gn5launch drive [--root DIR] attach [KIB] | attach-full KIB FREEKIB | pull | readonly\n"
    "                                                       the USB flash drive of a running controller\n"
    "A plant file names the strings, modules and groups of the board and of a new root's data files\n"
    "(launch/DefaultPlant.h); without one the root gets the default plant. --empty-plant leaves the\n"
    "data folder of a new root empty. The root defaults to $GN5_ROOT, else ./gn5root. The controller's\n"
    "programs keep the launcher's environment: TZ sets their local time (e.g. TZ=GNT+0:13:30 for a\n"
    "clock 13.5 minutes behind UTC).\n";

// Boot writes this file as pairs of a word and a number, and ReadState reads it back in other
// gn5launch processes such as exec and stop. StopAll removes it.
std::string StatePath(const std::string& root) { return root + "/var/run/gn5launch.state"; }
std::string StatusPath(const std::string& root) { return root + "/var/run/gn5launch.status"; }
std::string ConsolePath(const std::string& root, const std::string& name) {
  return root + "/var/log/" + name + ".console";
}

// Flushed per line, so that the text appears at once even when stdout is a pipe or a file, which
// stdio would buffer in blocks.
void Say(const std::string& text) {
  std::printf("gn5launch: %s\n", text.c_str());
  std::fflush(stdout);
}

std::string SelfExecutable() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink does not terminate the text, which is why one byte of the buffer was held back for
  // the zero. An unreadable link gives the empty text.
  if (n <= 0) return "";
  buffer[n] = '\0';
  return buffer;
}

}  // namespace

std::string DefaultRecord(const std::string& binDir) {
  const fs::path beside = fs::path(binDir) / kDefaultRecordName;
  if (fs::exists(beside)) return beside.string();
  fs::path folder = binDir;
  // Tries binDir and up to four folders above it. With binDir /src/build/bin the candidates lie
  // under /src/build/bin, /src/build, /src and then /. The parent of / is / again, so the count
  // ends the loop for an absolute path, while a relative one ends when it runs empty.
  for (int up = 0; up < 5 && !folder.empty(); ++up) {
    const fs::path candidate = folder / "tests/data/pwse1000-synthetic.xcr";
    if (fs::exists(candidate)) return candidate.string();
    folder = folder.parent_path();
  }
  return "";
}

namespace {

// A process that has ended but is not yet reaped is no longer alive.
bool ProcessAlive(pid_t pid) {
  // ReadState leaves 0 for a process that the state file does not name.
  if (pid <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The program name stands in parentheses and may hold spaces and parentheses itself, so the last
  // ")" is taken and the state letter is two characters on: "42 (a) b) S 1" gives S. A pid that
  // does not exist leaves the text empty and is answered with false.
  const size_t name = text.rfind(')');
  if (name == std::string::npos || name + 2 >= text.size()) return false;
  const char state = text[name + 2];
  return state != 'Z' && state != 'X';
}

std::vector<std::string> CommandLine(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> words;
  // The kernel ends each argument with a zero byte, so words that contain spaces stay whole. A
  // process that is gone gives no words.
  for (std::string word; std::getline(file, word, '\0');) words.push_back(word);
  return words;
}

// Guards against a reused pid: a state file left behind may name a number that the system has
// since given to another program. Only the file name is compared, so the launcher may have been
// started by any path.
bool IsLauncher(pid_t pid) {
  const std::vector<std::string> words = CommandLine(pid);
  return !words.empty() && fs::path(words[0]).filename() == "gn5launch";
}

struct State {
  pid_t launcher = 0;
  pid_t init = 0;
  pid_t sim = 0;
};

State ReadState(const std::string& root) {
  State state;
  std::ifstream file(StatePath(root));
  std::string word;
  long value = 0;
  // Words without a field here, such as "boot", are read and passed over. The loop ends at the
  // first pair that does not parse, and a missing file leaves all fields 0.
  while (file >> word >> value) {
    if (word == "launcher") state.launcher = static_cast<pid_t>(value);
    if (word == "init") state.init = static_cast<pid_t>(value);
    if (word == "sim") state.sim = static_cast<pid_t>(value);
  }
  return state;
}

// A launcher that runs on this root, or 0.
pid_t RunningLauncher(const std::string& root) {
  const State state = ReadState(root);
  return ProcessAlive(state.launcher) && IsLauncher(state.launcher) ? state.launcher : 0;
}

std::string SimSocketOf(const std::string& root) { return root + "/var/run/gn5sim.sock"; }

// What still runs of the controller on `root` whose launcher has ended: its
// namespace's first process ("__init ... ROOT") and its board simulator
// ("--socket ROOT/var/run/gn5sim.sock"), as "namespace pid 12, gn5sim pid
// 10"; empty when neither runs.
std::string ControllerLeft(const std::string& root) {
  // Being alive is not enough for either pid, since numbers are reused: the command line must also
  // name this root. The comparison is by text, so the root has to be in the same absolute form
  // that the earlier launcher used, which LauncherMain sees to with Absolute.
  const State state = ReadState(root);
  std::string left;
  if (ProcessAlive(state.init)) {
    const std::vector<std::string> words = CommandLine(state.init);
    // Matches the argument list that InitChild builds: "__init" comes second and the root last. A
    // change of that order must be made in both places.
    if (words.size() > 2 && words[1] == "__init" && words.back() == root)
      left = "namespace pid " + std::to_string(state.init);
  }
  if (ProcessAlive(state.sim)) {
    const std::vector<std::string> words = CommandLine(state.sim);
    if (std::find(words.begin(), words.end(), SimSocketOf(root)) != words.end())
      left += (left.empty() ? "" : ", ") + std::string("gn5sim pid ") + std::to_string(state.sim);
  }
  return left;
}

void ReplaceFile(const std::string& path, const std::string& text) {
  // The text goes to a file beside the target and is renamed over it, so a reader such as
  // "gn5launch status" finds the old text or the new one, not a half-written one.
  const std::string temporary = path + ".new";
  {
    // The inner block closes the stream, and so flushes it, before the rename.
    std::ofstream file(temporary, std::ios::trunc);
    file << text;
  }
  std::rename(temporary.c_str(), path.c_str());
}

// Waits up to `seconds` for a child to end; true with *status when it did.
bool WaitFor(pid_t pid, double seconds, int* status) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Polled rather than blocking, to keep to the deadline. The child is looked at before the
    // clock, so even a wait of 0 seconds notices one that has already ended.
    const pid_t done = waitpid(pid, status, WNOHANG);
    if (done == pid) return true;
    // With no such child to wait for, the process counts as ended and *status keeps the value it
    // had.
    if (done < 0 && errno != EINTR) return true;  // not ours any more
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A program of the current boot with the memory that PrintStatus needs between samples to judge
// its heartbeat. spec stays null for a program outside Programs(), such as snmpd, which then has
// no markers and is not waited for in the orderly stop.
struct Program {
  ProgramState state;
  const ProgramSpec* spec = nullptr;
  int64_t lastLoops = -1;  // loop counter at the last sample
  bool moved = false;      // the counter has moved since the program started
  Clock::time_point lastChange;
};

// Lives on the stack of StartInit. The child may read it after clone because it runs in its own
// copy of the memory, not in a shared one.
struct InitArguments {
  std::string executable;
  int readyWrite;
  int readyRead;
  std::string mac;
  std::string address;
  std::string gateway;
  std::string root;  // names the controller among the host's processes
};

// Runs in the cloned child, already inside the new namespaces, and replaces itself with this same
// executable under the "__init" command. If that fails, its end of the pipe closes unused and
// StartInit reads an empty answer.
int InitChild(void* argument) {
  const auto* a = static_cast<const InitArguments*>(argument);
  close(a->readyRead);
  // The pipe was made close-on-exec. Clearing the flag on the write end lets it survive execv, and
  // its number goes along as an argument so that the new image can answer on it.
  fcntl(a->readyWrite, F_SETFD, 0);
  // A session of its own takes the process away from the terminal's Ctrl-C, so that the launcher
  // decides the order in which things stop.
  setsid();
  const int null = open("/dev/null", O_RDONLY);
  if (null >= 0) dup2(null, 0);
  const std::string fd = std::to_string(a->readyWrite);
  const char* argv[] = {"gn5launch",          "__init",         fd.c_str(),      a->mac.c_str(),
                        a->address.c_str(), a->gateway.c_str(), a->root.c_str(), nullptr};
  execv(a->executable.c_str(), const_cast<char* const*>(argv));
  // _exit leaves out the exit handlers and the stdio buffers copied from the launcher, which would
  // otherwise be flushed a second time.
  _exit(127);
}

// Run prepares the root, starts the board simulator once, boots the controller and then stays in
// Supervise. The simulator outlives reboots, while init_, programs_ and pendingDaemons_ belong to
// one boot and are renewed by Boot. All of this runs on one thread: Supervise polls child ends,
// the events file and the store, and calls Reboot, Stop or StopAll in turn. Only the console
// copying in consoles_ has its own thread.
class Launcher {
 public:
  explicit Launcher(const LaunchOptions& options) : options_(options), root_(options.root) {}

  int Run() {
    std::string error;
    if (PrepareRoot(root_, options_.fresh, options_.recordSource, &error) != 0 ||
        InstallDevicePrograms(root_, options_.binDir, &error) != 0) {
      Say(error);
      return 1;
    }
    // Set in the launcher's own environment, before anything is started, so that the processes it
    // forks inherit both values.
    setenv("GN5_ROOT", root_.c_str(), 1);
    setenv("GN5_SIM_SOCKET", SimSocket().c_str(), 1);
    self_ = SelfExecutable();
    // The flags stay 0, without SA_RESTART, so a signal can interrupt a blocking call with EINTR.
    // The loops in WaitFor and StartInit carry on after it.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int stop : kStopSignals) sigaction(stop, &action, nullptr);
    // A write to a pipe whose reader has gone then fails with an error instead of ending the
    // launcher and the controller with it. An ignored signal stays ignored across exec, so gn5sim
    // starts with it ignored too.
    signal(SIGPIPE, SIG_IGN);
    Say("root " + root_);
    Plant plant = DefaultPlant();
    if (!options_.plantFile.empty() && !ReadPlantFile(&plant)) return 1;
    if (!options_.emptyPlant) {
      // A negative answer is an error and 0 means that the plant was written. Any other value
      // passes without a message, as nothing was seeded.
      const int seeded = SeedPlant(root_, plant, ConsolePath(root_, "plant"), &error);
      if (seeded < 0) {
        Say(error);
        return 1;
      }
      if (seeded == 0)
        Say("seeded " + (options_.plantFile.empty() ? "the default plant" : "the plant of " + options_.plantFile) +
            " into " + root_ + kDataDirectory);
    }
    if (!options_.emptyPlant && !SeedDnp3MapOnce(&error)) return 1;
    // From here on processes may be running, so each failure goes through StopAll, which passes
    // over whatever was not started.
    if (!StartSimulator()) {
      StopAll();
      return 1;
    }
    // The events file can hold lines of an earlier run. Without the skip an old "reboot requested"
    // would reboot the controller right after its first boot.
    SkipEvents();
    if (!Boot()) {
      StopAll();
      return 1;
    }
    return Supervise();
  }

 private:
  // A root without a DNP3 map gets the default one, so that gn5dnp3 serves
  // the plant from its first start.
  bool SeedDnp3MapOnce(std::string* error) {
    const int seeded = SeedDnp3Map(root_, error);
    if (seeded < 0) Say(*error);
    if (seeded == 0) Say("seeded the default DNP3 map into " + root_ + kDnp3Directory);
    return seeded >= 0;
  }

  std::string SimSocket() const { return SimSocketOf(root_); }
  // The board's own plant file, made from the launcher's plant file.
  std::string BoardPlantPath() const { return root_ + "/var/run/gn5sim.plant"; }

  // The plant file, and the board's commands that lay it out; false when
  // it cannot be read or used.
  bool ReadPlantFile(Plant* plant) {
    std::ifstream file(options_.plantFile);
    std::stringstream text;
    text << file.rdbuf();
    std::string error;
    // Tells a file that could not be opened. An empty file gets past this test and reaches
    // ParsePlant as empty text.
    if (!file) {
      Say("cannot read the plant file " + options_.plantFile);
      return false;
    }
    if (!ParsePlant(text.str(), plant, &error)) {
      Say(options_.plantFile + ": " + error);
      return false;
    }
    // The simulator gets the parsed plant as one command per line in a file of its own, so this
    // has to be written before StartSimulator passes the path on.
    std::string board;
    for (const std::string& command : BoardCommands(*plant)) board += command + "\n";
    ReplaceFile(BoardPlantPath(), board);
    return true;
  }

  bool StartSimulator() {
    const std::string binary = options_.binDir + "/gn5sim";
    const std::string console = ConsolePath(root_, "gn5sim");
    std::vector<std::string> argv = {binary, "--socket", SimSocket(), "--events", HostEventsPath()};
    if (!options_.plantFile.empty()) {
      argv.push_back("--plant");
      argv.push_back(BoardPlantPath());
    }
    if (options_.watchdogTimeoutMs > 0) {
      argv.push_back("--watchdog-timeout-ms");
      argv.push_back(std::to_string(options_.watchdogTimeoutMs));
    }
    const int out = consoles_.Open(console);
    if (out < 0) {
      Say("cannot open " + console);
      return false;
    }
    // Taken before the fork for the child to compare with. The death signal covers only a launcher
    // that dies after prctl; if it died before that, the child already has another parent, and the
    // getppid test makes it end.
    const pid_t launcher = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      // The board goes with a launcher that dies (then nothing would stop it).
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != launcher) _exit(127);
      setsid();
      const int null = open("/dev/null", O_RDONLY);
      if (null < 0) _exit(127);
      dup2(null, 0);
      // The copies on 1 and 2 do not inherit close-on-exec, so they stay open in gn5sim. From here
      // on the error text below also lands in the console file.
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      std::fprintf(stderr, "gn5sim: %s\n", std::strerror(errno));
      _exit(127);
    }
    // The pump sees the end of the console only when every write end is closed, so the launcher
    // must not keep its copy.
    close(out);
    if (pid < 0) return false;
    sim_ = {"gn5sim", pid, true, 0, console};
    // Waits up to 500 times 10 ms, about 5 seconds, for the socket to appear, since the boot needs
    // a board that can be reached.
    for (int i = 0; i < 500; ++i) {
      if (access(SimSocket().c_str(), F_OK) == 0) {
        Say("board simulator " + binary + " pid " + std::to_string(pid) + ", console " + console);
        return true;
      }
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // This waitpid has already reaped the child. With running left true, StopAll would signal
        // a pid that is no longer the launcher's.
        sim_.running = false;
        Say("the board simulator ended at once, see " + console);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Say("the board simulator did not open its socket, see " + console);
    return false;
  }

  bool SimControl(const std::string& command, std::string* answer = nullptr) {
    std::string text;
    uint32_t status = 1;
    // Success needs both an answer and a status of 0. The text is handed out in either case, so a
    // caller can still report what was said.
    const bool done = gn5sim::SendControl(SimSocket(), command, &text, &status) && status == 0;
    if (answer != nullptr) *answer = text;
    return done;
  }

  // What follows the end of gn5main that nobody asked for: nothing serves
  // the board's watchdog any more.
  std::string AfterMainEnded() {
    std::string answer;
    if (!SimControl("watchdog", &answer)) return "the board simulator does not answer about its watchdog";
    if (answer.rfind("watchdog enabled", 0) != 0)
      return "the board's watchdog is off: the controller stays down until it is stopped";
    const size_t at = answer.find("remaining_ms ");
    // 13 is the length of "remaining_ms ", so the number starts right after it. The text below
    // rounds up to whole seconds: 2001 ms gives 3 and 2000 ms gives 2.
    const long long ms = at == std::string::npos ? 0 : std::atoll(answer.c_str() + at + 13);
    return "the board's watchdog will reboot the controller in " + std::to_string((ms + 999) / 1000) + " s";
  }

  void SkipEvents() {
    struct stat info {};
    // Puts the reading position at the present end of the file, or at 0 when there is no file yet.
    eventsOffset_ = stat(HostEventsPath().c_str(), &info) == 0 ? info.st_size : 0;
  }

  // Whole lines appended to the events file since the last look.
  std::vector<std::string> NewEvents() {
    std::vector<std::string> events;
    std::ifstream file(HostEventsPath(), std::ios::binary);
    if (!file) return events;
    file.seekg(eventsOffset_);
    std::string line;
    while (std::getline(file, line)) {
      // End of file during the read means that the newline is still missing. The offset is not
      // moved, so the next look reads the line again from its start.
      if (file.eof()) break;  // a line still being written
      // The 1 stands for the newline that getline drops: "watchdog expired" has 16 characters and
      // moves the offset by 17.
      eventsOffset_ += static_cast<off_t>(line.size() + 1);
      events.push_back(line);
    }
    return events;
  }

  pid_t StartInit(const NetworkPlan& plan) {
    int ready[2];
    // Close-on-exec keeps both ends out of other programs, where a stray write end would hold the
    // read loop below open.
    if (pipe2(ready, O_CLOEXEC) != 0) return -1;
    InitArguments arguments{self_, ready[1], ready[0], RootMac(root_),
                            plan.addressed ? plan.address + "/" + std::to_string(plan.prefix) : "-",
                            plan.addressed && !plan.gateway.empty() ? plan.gateway : "-", root_};
    constexpr size_t kStack = 256 * 1024;
    std::unique_ptr<char[]> stack(new char[kStack]);
    // The stack grows downwards, so clone gets its upper end. The memory is not shared with the
    // child, which is why the launcher may free its buffer on return. SIGCHLD as the exit signal
    // lets plain waitpid reap the child.
    const pid_t pid = clone(InitChild, stack.get() + kStack,
                            CLONE_NEWIPC | CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWPID | SIGCHLD, &arguments);
    // Must come before the read loop: while the launcher held a write end itself, the read would
    // never reach the end of the pipe.
    close(ready[1]);
    if (pid < 0) {
      close(ready[0]);
      Say(std::string("cannot make the controller's namespaces: ") + std::strerror(errno));
      return -1;
    }
    std::string answer;
    char buffer[256];
    // Reads until the child has closed its end, so this blocks until the network is up or has
    // failed. Only the exact answer "ok\n" counts as success.
    for (ssize_t n; (n = read(ready[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
    close(ready[0]);
    if (answer != "ok\n") {
      Say("network bring-up " + (answer.empty() ? std::string("ended without an answer") : answer));
      // The process may still be alive after a failed bring-up. Killing and reaping it ends its
      // namespaces, so the launcher leaves nothing half made.
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      return -1;
    }
    return pid;
  }

  // The drive's FUSE driver runs in the controller's namespaces: unmounted
  // while it still answers, before the namespaces go, since the last
  // process of a mount namespace cannot wait for a driver that is itself.
  void ReleaseDrive() {
    if (options_.driveKiB != 0 && init_ > 0) RunInNamespaces(init_, root_, {SelfExecutable(), "__drive", "pull"});
  }

  bool StartProgram(const std::string& name, std::vector<std::string> argv) {
    Program program;
    program.state.name = name;
    program.state.console = ConsolePath(root_, name);
    program.spec = FindProgram(name);
    const int console = consoles_.Open(program.state.console);
    if (console < 0) {
      Say("cannot open " + program.state.console);
      return false;
    }
    // The console file is appended to across boots, and this line shows where each one begins. If
    // it cannot be written, the program is started all the same.
    const std::string boot = "---- gn5launch: boot " + std::to_string(boot_) + " ----\n";
    [[maybe_unused]] const ssize_t marked = write(console, boot.data(), boot.size());
    program.state.pid = SpawnInNamespaces(init_, root_, argv, console);
    close(console);
    if (program.state.pid < 0) {
      Say("cannot start " + name);
      return false;
    }
    program.state.running = true;
    Say("started " + name + " pid " + std::to_string(program.state.pid) + ", console " + program.state.console);
    // Kept in start order, which StopAll walks backwards. A program that failed to start is not
    // entered.
    programs_.push_back(program);
    return true;
  }

  // The module applies a pending import file at every power-up, a cold
  // start included, before anything reads the record.
  void ApplyPendingImport() {
    const std::string import = DevicePath(kXmlImportPath);
    if (access(import.c_str(), F_OK) != 0) return;
    Say(HostApplyXmlImport() == 0 ? "the module applied its XML import file"
                                  : "the module rejected its XML import file (kept as pwse1000_import.rejected)");
  }

  // Used for the first boot and for each reboot. The caller must have ended the previous
  // controller, because the lists and init_ are overwritten here without stopping anything.
  bool Boot() {
    ++boot_;
    bootStart_ = Clock::now();
    programs_.clear();
    pendingDaemons_.clear();
    // Both flags must be cleared: left over from an earlier boot, they would make a crash in this
    // one look like a requested stop.
    stopping_ = false;
    shutdownSeen_ = false;
    // Comes before the network plan is read, as the import can change the record that holds the
    // address.
    ApplyPendingImport();
    const NetworkPlan plan = ReadNetworkPlan(DevicePath(kXmlRecordPath));
    init_ = StartInit(plan);
    // init_ is then -1, which is why the other methods test for init_ > 0 and not just for a value
    // other than 0.
    if (init_ < 0) return false;
    std::ostringstream state;
    // Written anew at each boot because the init pid changes. From this point exec, drive and stop
    // in another process can find the controller.
    state << "launcher " << getpid() << "\ninit " << init_ << "\nsim " << sim_.pid << "\nboot " << boot_ << "\n";
    ReplaceFile(StatePath(root_), state.str());
    Say("boot " + std::to_string(boot_) + ": namespaces of pid " + std::to_string(init_) + ", eth0 " + RootMac(root_) +
        (plan.addressed ? " " + plan.address + "/" + std::to_string(plan.prefix) +
                              (plan.gateway.empty() ? "" : " gateway " + plan.gateway)
                        : " without an IPv4 address: " + plan.note));
    // The module's automounter mounts the drive before the programs start.
    if (options_.driveKiB != 0 &&
        RunInNamespaces(init_, root_, {SelfExecutable(), "__drive", "attach", std::to_string(options_.driveKiB)}) != 0)
      Say("the flash drive could not be attached");
    // The module's own SNMP master agent runs before the controller's programs.
    if (access(kSnmpdBinary, X_OK) == 0) StartProgram("snmpd", SnmpdCommand(root_));
    std::vector<std::string> main = options_.mainCommand;
    if (main.empty()) main = {options_.binDir + "/gn5main"};
    if (!StartProgram("gn5main", main)) return false;
    // The daemons are only queued here. StartPendingDaemons starts them once gn5main has published
    // its ready marker.
    for (const ProgramSpec& spec : Programs()) {
      if (std::string(spec.name) != "gn5main" && access((options_.binDir + "/" + spec.name).c_str(), X_OK) == 0)
        pendingDaemons_.push_back(spec.name);
    }
    lastStatus_ = Clock::now();
    return true;
  }

  // Asks for each known pid and not for any child, so every exit status reaches its own entry.
  // Nothing here blocks, so Supervise and Stop can call it in their loops.
  void Reap() {
    int status = 0;
    if (sim_.running && waitpid(sim_.pid, &status, WNOHANG) == sim_.pid) {
      sim_.running = false;
      sim_.exitStatus = status;
      Say("the board simulator ended; " + StatusLine(sim_, nullptr, {}, -1));
    }
    for (Program& program : programs_) {
      if (program.state.running && waitpid(program.state.pid, &status, WNOHANG) == program.state.pid) {
        program.state.running = false;
        program.state.exitStatus = status;
        // The flags come first, and the store is read only when neither is set. This decides
        // whether the end is reported as a stop, and whether gn5main's end brings the note about
        // the watchdog.
        program.state.stopRequested = stopping_ || shutdownSeen_ || ShutdownRequested();
        std::string line = StatusLine(program.state, nullptr, {}, -1);
        if (!program.state.stopRequested && program.state.name == "gn5main") line += "; " + AfterMainEnded();
        Say(line);
      }
    }
    // The 0 tells Supervise that the namespaces are gone, which it answers with a reboot.
    if (init_ > 0 && waitpid(init_, &status, WNOHANG) == init_) init_ = 0;
  }

  // The device's reboot: everything of the controller stops at once. The
  // namespace's first process ends only after the launcher has reaped the
  // programs it started in there.
  void KillController() {
    // No orderly request is made here, as a power cut gives none. Each program is reaped before
    // init_ is killed, and the drive is released in between, while the namespaces can still be
    // entered.
    for (Program& program : programs_) {
      if (!program.state.running) continue;
      kill(program.state.pid, SIGKILL);
      WaitFor(program.state.pid, 10, &program.state.exitStatus);
      program.state.running = false;
    }
    ReleaseDrive();
    if (init_ > 0) kill(init_, SIGKILL);
    if (init_ > 0) {
      int status = 0;
      WaitFor(init_, 10, &status);
      init_ = 0;
    }
  }

  bool Reboot(const std::string& reason) {
    Say("reboot of the controller (" + reason + ")");
    KillController();
    if (!SimControl("reset")) Say("the board simulator did not take the power-on reset");
    // Whatever was logged up to the reset belongs to the controller just killed. A second request
    // or a watchdog line among it would otherwise cause another reboot at once.
    SkipEvents();
    return Boot();
  }

  void StartPendingDaemons(const StoreSample& sample) {
    if (pendingDaemons_.empty()) return;
    // Index 0 is gn5main, the first entry of Programs().
    const bool mainReady = sample.present && sample.ready[0] == Programs()[0].readyValue;
    // A gn5main that does not become ready holds the daemons back for 300 seconds at most; then
    // they are started anyway.
    if (!mainReady && Clock::now() - bootStart_ < std::chrono::seconds(300)) return;
    for (const std::string& name : pendingDaemons_) StartProgram(name, {options_.binDir + "/" + name});
    pendingDaemons_.clear();
  }

  void PrintStatus(const StoreSample& sample) {
    const long seconds =
        static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - bootStart_).count());
    const std::string prefix = "[boot " + std::to_string(boot_) + " +" + std::to_string(seconds) + "s] ";
    std::string text = prefix + StatusLine(sim_, nullptr, sample, -1) + "\n";
    text += prefix + ControllerLine(sample) + "\n";
    const auto now = Clock::now();
    for (Program& program : programs_) {
      int64_t unchanged = -1;
      if (program.spec != nullptr && sample.present) {
        // spec points into the vector that Programs() returns, so the pointer difference is the
        // program's index in the sample's arrays.
        const int64_t loops = sample.loops[program.spec - Programs().data()];
        // Advancing only once the counter has been seen to move.
        if (loops != program.lastLoops) {
          // The first sample only replaces the -1 and is no proof of movement. Samples of 7, 7 and
          // 9 give -1, -1 and 0 seconds unchanged, and another 9 five seconds later gives 5.
          if (program.lastLoops >= 0) program.moved = true;
          program.lastLoops = loops;
          program.lastChange = now;
        }
        if (program.moved)
          unchanged = std::chrono::duration_cast<std::chrono::seconds>(now - program.lastChange).count();
      }
      text += prefix + StatusLine(program.state, program.spec, sample, unchanged) + "\n";
    }
    if (options_.statusEverySeconds > 0) {
      std::fputs(text.c_str(), stdout);
      std::fflush(stdout);
    }
    // Written even when --status-every 0 silences the terminal, since "gn5launch status" prints
    // this file.
    ReplaceFile(StatusPath(root_), text);
  }

  // The controller's own programs; peers such as snmpd do not obey the
  // shutdown request and are stopped afterwards.
  bool AnyProgramRunning() const {
    for (const Program& program : programs_) {
      if (program.state.running && program.spec != nullptr) return true;
    }
    return false;
  }

  // The clean stop: the controller's programs first, by the request they
  // all obey, then whatever is left in reverse start order, then the board.
  // Whether the controller's programs were asked to stop (by the launcher
  // or by a service tool inside).
  bool ShutdownRequested() {
    StoreSample sample;
    return init_ > 0 && SampleStore(init_, &sample) && sample.present && sample.shutdownRequest == kShutdownRequest;
  }

  void Stop() {
    stopping_ = true;
    // Without a store, or with none of the controller's own programs running, there is nobody to
    // ask, and StopAll does the whole work.
    if (init_ > 0 && AnyProgramRunning() && RequestShutdown(init_)) {
      Say("stopping: the controller's programs are asked to stop (shutdownRequest)");
      const auto deadline = Clock::now() + std::chrono::seconds(options_.stopTimeoutSeconds);
      // Remembers the count as it stands now, so only a further signal breaks off the wait.
      const int signals = gStopSignals;
      while (AnyProgramRunning() && Clock::now() < deadline && gStopSignals == signals) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Reap is what turns running to false; without it the loop would last until the deadline.
        Reap();
      }
      if (AnyProgramRunning()) Say("stopping: not all programs stopped by themselves");
    }
    StopAll();
  }

  // Serves the clean stop and the failed starts alike, so each step first checks that its process
  // runs. Each gets SIGTERM, a short wait and then SIGKILL. The board goes last, so the programs
  // keep it while they stop.
  void StopAll() {
    stopping_ = true;
    for (auto program = programs_.rbegin(); program != programs_.rend(); ++program) {
      if (!program->state.running) continue;
      kill(program->state.pid, SIGTERM);
      if (!WaitFor(program->state.pid, 5, &program->state.exitStatus)) {
        kill(program->state.pid, SIGKILL);
        WaitFor(program->state.pid, 5, &program->state.exitStatus);
      }
      program->state.running = false;
      Say("stopped " + program->state.name);
    }
    ReleaseDrive();
    if (init_ > 0) {
      int status = 0;
      kill(init_, SIGTERM);
      if (!WaitFor(init_, 2, &status)) {
        kill(init_, SIGKILL);
        WaitFor(init_, 5, &status);
      }
      init_ = 0;
    }
    if (sim_.running) {
      kill(sim_.pid, SIGTERM);
      if (!WaitFor(sim_.pid, 5, &sim_.exitStatus)) {
        kill(sim_.pid, SIGKILL);
        WaitFor(sim_.pid, 5, &sim_.exitStatus);
      }
      sim_.running = false;
      Say("stopped gn5sim");
    }
    // Removed last, when nothing is left to find: until then the file lets a later launcher
    // recognise what still runs.
    unlink(StatePath(root_).c_str());
  }

  int Supervise() {
    auto lastSample = Clock::now();
    for (;;) {
      if (gStopSignals > 0) {
        Stop();
        Say("stopped");
        return 0;
      }
      Reap();
      // Without the board the controller cannot go on and a reboot would not bring it back, so the
      // launcher gives up with 1.
      if (!sim_.running) {
        StopAll();
        return 1;
      }
      // Several events may arrive in one look, but they lead to a single reboot. gn5main's own
      // request takes precedence over the watchdog as the reason given, whichever came first.
      std::string reason;
      for (const std::string& event : NewEvents()) {
        if (event == "reboot requested") reason = "gn5main asked for a reboot";
        if (event == "watchdog expired" && reason.empty()) reason = "the watchdog expired";
      }
      if (reason.empty() && init_ == 0) reason = "the controller's namespaces ended";
      if (!reason.empty()) {
        if (!Reboot(reason)) {
          StopAll();
          return 1;
        }
        // Starts over with the new boot, so stop signals and child ends are looked at before
        // anything is sampled.
        continue;
      }
      const auto now = Clock::now();
      // The lower bound of 1 means that with --status-every 0 the status file is still renewed
      // every second.
      const bool statusDue = now - lastStatus_ >= std::chrono::seconds(std::max(options_.statusEverySeconds, 1));
      // While daemons wait, the store is read every second whatever the status interval, so they
      // start soon after gn5main is ready.
      const bool sampleDue = !pendingDaemons_.empty() && now - lastSample >= std::chrono::seconds(1);
      if (statusDue || sampleDue) {
        StoreSample sample;
        SampleStore(init_, &sample);
        // gn5main removes the store as it stops: the request is noted while
        // it can still be seen.
        if (sample.present && sample.shutdownRequest == kShutdownRequest) shutdownSeen_ = true;
        lastSample = now;
        StartPendingDaemons(sample);
        if (statusDue) {
          PrintStatus(sample);
          lastStatus_ = now;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  LaunchOptions options_;
  ConsolePump consoles_;  // ends after the programs, with what they wrote last
  std::string root_;
  std::string self_;
  // The board simulator, started once by Run and kept through all reboots.
  ProgramState sim_;
  // The namespaces' first process as the launcher sees it; 0 when there is none, -1 after a failed
  // start.
  pid_t init_ = 0;
  std::vector<Program> programs_;
  std::vector<std::string> pendingDaemons_;
  int boot_ = 0;
  bool stopping_ = false;      // the launcher is stopping the controller
  bool shutdownSeen_ = false;  // the store showed the stop request
  Clock::time_point bootStart_;
  Clock::time_point lastStatus_;
  // Where the first unread byte of the events file lies.
  off_t eventsOffset_ = 0;
};

// Splits at white space only and knows no quotes: gn5main -x 'a b' becomes four words, the quote
// marks included.
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string DefaultRoot() {
  const char* root = std::getenv("GN5_ROOT");
  // An empty GN5_ROOT counts as not set.
  if (root != nullptr && *root != '\0') return root;
  return (fs::current_path() / "gn5root").string();
}

std::string Absolute(const std::string& path) {
  std::error_code ignored;
  // Resolves links and dots in the part of the path that exists and keeps the rest, so a root
  // still to be made can be named. The fixed form is what lets command lines be compared with the
  // root as text.
  return fs::weakly_canonical(fs::absolute(path), ignored).string();
}

int Exec(const std::string& root, const std::vector<std::string>& argv) {
  const State state = ReadState(root);
  // Both must be alive: a state file can outlast its launcher, and between two boots the launcher
  // runs while its old init is gone.
  if (RunningLauncher(root) == 0 || !ProcessAlive(state.init)) {
    std::fprintf(stderr, "gn5launch: no controller runs on %s\n", root.c_str());
    // 125 marks a failure of the launcher itself, apart from 127 for a tool that cannot be started
    // and the tool's own exit status.
    return 125;
  }
  const int status = RunInNamespaces(state.init, root, argv);
  if (status < 0) {
    std::fprintf(stderr, "gn5launch: cannot enter the controller's namespaces: %s\n", std::strerror(errno));
    return 125;
  }
  return status;
}

int StopRunning(const std::string& root) {
  const pid_t launcher = RunningLauncher(root);
  if (launcher == 0) {
    std::fprintf(stderr, "gn5launch: no controller runs on %s\n", root.c_str());
    return 1;
  }
  kill(launcher, SIGTERM);
  // Waits up to 3000 times 100 ms, or 300 seconds, which leaves room for the default stop timeout
  // of 120 seconds and the forced stops after it. IsLauncher ends the wait if the pid has passed
  // to another program.
  for (int i = 0; i < 3000 && ProcessAlive(launcher) && IsLauncher(launcher); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ProcessAlive(launcher) && IsLauncher(launcher) ? 1 : 0;
}

}  // namespace

int RunLauncher(const LaunchOptions& options) {
  // Checked before anything on the root is touched, since Run with --fresh would empty it under a
  // running controller.
  if (RunningLauncher(options.root) != 0) {
    Say("a launcher already runs on " + options.root);
    return 1;
  }
  // Two controllers on one root would both write its data files.
  const std::string left = ControllerLeft(options.root);
  if (!left.empty()) {
    Say("the controller of an ended launcher still runs on " + options.root + " (" + left +
        "): end it before booting another");
    return 1;
  }
  Launcher launcher(options);
  return launcher.Run();
}

int LauncherMain(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The hidden commands are taken before any option is parsed, because their arguments follow
  // other rules.
  if (!args.empty() && args[0] == "__init") return NamespaceInitMain(argc, argv);
  if (!args.empty() && args[0] == "__drive") return gn5sim::FlashDriveTool({args.begin() + 1, args.end()});
  // A bare command boots nothing: a controller is started on purpose.
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // A first word that is no command leaves "run" in place, so "gn5launch --fresh" boots like
  // "gn5launch run --fresh".
  std::string command = "run";
  size_t i = 0;
  if (!args.empty() && (args[0] == "run" || args[0] == "exec" || args[0] == "status" || args[0] == "stop" ||
                        args[0] == "drive")) {
    command = args[0];
    i = 1;
  }
  LaunchOptions options;
  options.root = DefaultRoot();
  options.binDir = fs::path(SelfExecutable()).parent_path().string();
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option that lacks its value matches no branch below and ends in the usage text.
    const bool hasValue = i + 1 < args.size();
    if (arg == "--root" && hasValue) {
      options.root = args[++i];
    } else if (command == "exec" || command == "drive") {
      // Parsing stops at the first word that is not --root, so in "exec --root R ls -l" the words
      // "ls -l" reach the tool untouched. A --root after the tool's name belongs to the tool.
      break;  // the tool's own words
    } else if (command != "run") {
      std::fputs(kUsage, stderr);
      return 2;
    } else if (arg == "--fresh") {
      options.fresh = true;
    } else if (arg == "--empty-plant") {
      options.emptyPlant = true;
    } else if (arg == "--plant" && hasValue) {
      options.plantFile = Absolute(args[++i]);
    } else if (arg == "--bin" && hasValue) {
      options.binDir = Absolute(args[++i]);
    } else if (arg == "--record" && hasValue) {
      options.recordSource = Absolute(args[++i]);
    } else if (arg == "--main" && hasValue) {
      options.mainCommand = SplitWords(args[++i]);
    } else if (arg == "--status-every" && hasValue) {
      // Text that is no number gives 0, which here means no status lines.
      options.statusEverySeconds = std::atoi(args[++i].c_str());
    } else if (arg == "--stop-timeout" && hasValue) {
      options.stopTimeoutSeconds = std::atoi(args[++i].c_str());
    } else if (arg == "--watchdog-timeout-ms" && hasValue) {
      options.watchdogTimeoutMs = std::atoll(args[++i].c_str());
    } else if (arg == "--drive" && hasValue) {
      options.driveKiB = static_cast<uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 10));
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // Done once for every command, so that exec, status and stop look for the same paths that run
  // used, whatever folder they are called from.
  options.root = Absolute(options.root);
  if (command == "exec") {
    if (i >= args.size()) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return Exec(options.root, std::vector<std::string>(args.begin() + static_cast<long>(i), args.end()));
  }
  if (command == "drive") {
    // Runs this same program inside the controller's namespaces. The words after "drive" are
    // passed on unchecked, for FlashDriveTool to judge.
    std::vector<std::string> tool = {SelfExecutable(), "__drive"};
    tool.insert(tool.end(), args.begin() + static_cast<long>(i), args.end());
    return Exec(options.root, tool);
  }
  if (command == "status") {
    std::ifstream status(StatusPath(options.root));
    // StopAll leaves the status file in place, so its presence alone does not show that a
    // controller runs.
    if (RunningLauncher(options.root) == 0 || !status) {
      std::fprintf(stderr, "gn5launch: no controller runs on %s\n", options.root.c_str());
      return 1;
    }
    std::cout << status.rdbuf();
    return 0;
  }
  if (command == "stop") return StopRunning(options.root);
  if (options.recordSource.empty()) options.recordSource = DefaultRecord(options.binDir);
  return RunLauncher(options);
}

}  // namespace gn5launch
