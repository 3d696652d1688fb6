// The launcher boots a controller on a PC, as the device's power-up would:
// a root directory with the device's folders and the module's XML record,
// the simulated board (gn5sim), and gn5main with the daemons in fresh IPC,
// PID, mount and network namespaces whose eth0 (one end of a veth pair that
// stays inside) carries the address of the record. It plays the device's
// reboot (gn5main's request or the board's watchdog): everything inside is
// killed, the shared memory goes with the IPC namespace, the module's XML
// import file is applied, and the controller boots again. The controller
// lives no longer than its launcher: a stop signal stops it in order, and a
// launcher that dies otherwise takes the namespaces and the board with it.
#pragma once
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gn5launch {

// The address the module gives eth0 at power-up, from its XML record.
struct NetworkPlan {
  bool addressed = false;  // an IPv4 address goes on eth0
  std::string address;     // dotted
  int prefix = 0;
  std::string gateway;     // dotted, empty: no default route
  std::string note;        // why there is no address, or the empty text
};
// From the record at `recordPath` (a path of the host): a static address
// with its prefix while IPv4 is enabled and DHCP is off; with DHCP on no
// address (no server answers on the simulated network).
NetworkPlan ReadNetworkPlan(const std::string& recordPath);

// Makes the root's device folders and, when the module's record is absent,
// copies `recordSource` there. With `fresh` the root is emptied first, but
// only a root that gn5launch made (it holds the marker ".gn5root") or an
// empty folder. 0, or -1 with *error set.
int PrepareRoot(const std::string& root, bool fresh, const std::string& recordSource, std::string* error);
// The programs that a program of the controller starts by their device
// path (gn5web starts /home/admin/bin/gn5upload), linked from binDir into the
// root's /home/admin/bin, where the device image carries them. A program
// missing from binDir is left out. 0, or -1 with *error set.
int InstallDevicePrograms(const std::string& root, const std::string& binDir, std::string* error);
// The record a root starts from when --record names none: the default one
// the build puts beside the programs (kDefaultRecordName in binDir), else
// the synthetic record of a source tree around binDir; "" when neither.
constexpr const char* kDefaultRecordName = "pwse1000-default.xcr";
std::string DefaultRecord(const std::string& binDir);
// The MAC address of the controller's eth0: made once per root and kept in
// its marker file, as a module keeps its own across boots.
std::string RootMac(const std::string& root);

// The programs the launcher knows, in start order: gn5main, then the
// daemons whose binary exists. Each publishes a ready marker and a loop
// counter in CommonVolatileMemory.
struct ProgramSpec {
  const char* name;
  uint32_t readyOffset;  // offsets in CommonVolatileMemory
  uint32_t loopsOffset;
  uint32_t readyValue;
};
const std::vector<ProgramSpec>& Programs();
const ProgramSpec* FindProgram(const std::string& name);

// What the launcher reads from the store of a running controller.
struct StoreSample {
  bool present = false;  // CommonVolatileMemory exists
  uint32_t shutdownRequest = 0;
  uint32_t resetRequired = 0;
  uint16_t voltarisInitComplete = 0;  // 55 once the store is complete
  uint32_t ready[8] = {};  // per entry of Programs()
  uint32_t loops[8] = {};
};
// Reads the store inside the IPC namespace of the namespace init `initPid`.
bool SampleStore(pid_t initPid, StoreSample* sample);
// Asks every program of the controller to stop (shutdownRequest), as the
// service tools do. False when the store is absent.
bool RequestShutdown(pid_t initPid);

// One status line of a program.
struct ProgramState {
  std::string name;
  pid_t pid = 0;  // as the launcher sees it
  bool running = false;
  int exitStatus = 0;  // raw wait status once ended
  std::string console;
  bool stopRequested = false;  // the controller was asked to stop: an end is a stop
};
// "gn5main pid 42 running, ready, heartbeat 17 advancing, console PATH".
// `spec` null: no markers (the simulator); an ended program shows none either,
// its markers being stale. unchangedSeconds: how long since the loop
// counter last moved (< 0: it has not moved since the program started);
// from kStalledAfterSeconds on it counts as stalled.
constexpr int64_t kStalledAfterSeconds = 30;
std::string StatusLine(const ProgramState& state, const ProgramSpec* spec, const StoreSample& sample,
                       int64_t unchangedSeconds);

// "controller ready (usVoltarisInitComplete 55)" once gn5main counts the
// store complete, else "controller not ready (usVoltarisInitComplete N)".
std::string ControllerLine(const StoreSample& sample);

// The signals that stop the launcher as Ctrl-C does (SIGHUP: its terminal
// was closed).
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A console file is kept to its last few MiB: once its appending
// descriptor *file (its only writer) has passed `limitBytes`, the file is
// renamed to <path>.1 (replacing the part before), and *file goes on in a
// new <path> that starts with a line saying so. True when it was cut; on
// failure *file goes on where it was.
constexpr off_t kConsoleLimitBytes = 4 << 20;
bool CapConsoleFile(const std::string& path, int* file, off_t limitBytes = kConsoleLimitBytes);

// The programs write their consoles into pipes, and one thread appends what
// they write to the files: being the files' only writer it can cut them
// without losing what is written during the cut.
class ConsolePump {
 public:
  explicit ConsolePump(off_t limitBytes = kConsoleLimitBytes);
  ~ConsolePump();  // Finish(2)
  ConsolePump(const ConsolePump&) = delete;
  ConsolePump& operator=(const ConsolePump&) = delete;

  // The write end of a pipe whose bytes go to the end of `path` (close-on-
  // exec: the caller gives it to its program and closes its own copy); -1 on
  // failure.
  int Open(const std::string& path);
  // Appends what is still written until every writer has closed its end or
  // `seconds` have passed, then ends the thread.
  void Finish(int seconds);

 private:
  struct Feed {
    int pipe = -1;
    int file = -1;
    std::string path;
  };
  void Run();
  void Pass(std::vector<Feed>* feeds, int timeoutMs);

  off_t limitBytes_;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::vector<Feed> added_;
  std::chrono::steady_clock::time_point finishBy_{};
  bool finishing_ = false;
  std::thread thread_;
};

// Starts argv inside the namespaces of `initPid` (IPC, network, mount,
// PID) with the controller's environment (GN5_ROOT, GN5_SIM_SOCKET,
// GN5_IN_NAMESPACES). With a console descriptor (ConsolePump::Open) the
// program gets its own session, no input, and its output goes there; with
// -1 it shares ours. The child's pid, or -1.
pid_t SpawnInNamespaces(pid_t initPid, const std::string& root, const std::vector<std::string>& argv, int console);

// Runs argv inside the namespaces of `initPid` (IPC, network, mount, PID),
// with the controller's environment; waits and answers its exit status
// (128 + signal when killed, 127 when it cannot be started, -1 on failure to
// enter).
int RunInNamespaces(pid_t initPid, const std::string& root, const std::vector<std::string>& argv);

// The namespace's first process (the launcher's hidden "__init" command):
// it ends with the launcher, and with it everything in its PID namespace.
int NamespaceInitMain(int argc, char** argv);

struct LaunchOptions {
  std::string root;
  bool fresh = false;
  bool emptyPlant = false;              // no plant in the data files of a root without data files
  std::string plantFile;                // the plant (DefaultPlant.h); empty: the default plant
  std::string binDir;                   // gn5main, gn5sim and the daemons
  std::string recordSource;             // copied into an empty root
  std::vector<std::string> mainCommand; // in place of binDir/gn5main
  int statusEverySeconds = 5;           // 0: no status lines
  int stopTimeoutSeconds = 120;         // for the controller's own stop
  int64_t watchdogTimeoutMs = 0;        // 0: the board's own
  uint32_t driveKiB = 0;                // a USB flash drive of this size at every boot; 0: none
};
// Boots and supervises until a stop signal; 0 after a clean stop. Refuses a
// root where a launcher, or a controller whose launcher has ended, still
// runs.
int RunLauncher(const LaunchOptions& options);

// The gn5launch program.
int LauncherMain(int argc, char** argv);

}  // namespace gn5launch
