// The launcher's parts: the module's network bring-up, the root directory,
// the store as seen from outside the controller, and entering the
// controller's namespaces.
#include "Launcher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CommonMemory.h"
#include "FlashDrive.h"
#include "XmlConfig.h"

namespace gn5launch {
namespace {

namespace fs = std::filesystem;

// Prepares the root folder, derives the network plan from the XML record, and reaches into the
// controller's namespaces from outside. NamespaceInitMain is the first process inside: it mounts
// /proc, brings the network up, answers on a descriptor and then reaps children until it is told
// to stop. The functions that take an init pid find the namespaces through /proc. InIpcNamespace
// reads or writes the store from a short-lived child, and SpawnInNamespaces starts programs and
// tools. The table in Programs ties each program to its words in the store and to its place in a
// StoreSample.
constexpr const char* kRootMarker = ".gn5root";

// The folders of the device that the programs expect to find.
constexpr const char* kDeviceFolders[] = {
    "/home/admin/data", "/home/admin/data/backup", "/home/admin/conf", "/home/admin/conf/backup",
    "/home/admin/bin",  "/ltrx_user/pwxcr",        "/etc",            "/var/log",
    "/var/run",         "/tmp",                    "/home/admin/firmware",
};

// Programs started by their device path.
constexpr const char* kDevicePrograms[] = {"gn5upload"};

std::string Trim(std::string text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool ContainsNoCase(const std::string& text, const char* word) { return strcasestr(text.c_str(), word) != nullptr; }

// Gives the trimmed text of the first node found. No match and an empty node both give an empty
// string, so callers cannot tell them apart.
std::string XPathText(xmlXPathContextPtr context, const char* xpath) {
  std::string text;
  xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST xpath, context);
  if (found != nullptr && found->nodesetval != nullptr && found->nodesetval->nodeNr > 0) {
    xmlChar* content = xmlNodeGetContent(found->nodesetval->nodeTab[0]);
    if (content != nullptr) {
      text = reinterpret_cast<const char*>(content);
      xmlFree(content);
    }
  }
  xmlXPathFreeObject(found);
  return Trim(text);
}

bool DottedAddress(const std::string& text, in_addr* address) {
  return inet_pton(AF_INET, text.c_str(), address) == 1;
}

// The descriptors of a process's namespaces, opened together so that a
// later setns into the mount namespace cannot change what /proc shows.
struct Namespaces {
  // -1 marks a descriptor that is not open, so after a partly failed Open the destructor closes
  // just those that were opened. A copy of this object would close the same descriptors twice.
  int ipc = -1, net = -1, mnt = -1, pid = -1;
  ~Namespaces() {
    for (int fd : {ipc, net, mnt, pid}) {
      if (fd >= 0) close(fd);
    }
  }
  bool Open(pid_t process) {
    const std::string base = "/proc/" + std::to_string(process) + "/ns/";
    ipc = open((base + "ipc").c_str(), O_RDONLY | O_CLOEXEC);
    net = open((base + "net").c_str(), O_RDONLY | O_CLOEXEC);
    mnt = open((base + "mnt").c_str(), O_RDONLY | O_CLOEXEC);
    pid = open((base + "pid").c_str(), O_RDONLY | O_CLOEXEC);
    return ipc >= 0 && net >= 0 && mnt >= 0 && pid >= 0;
  }
};

// A pipe may deliver an answer in pieces, so this reads on until all of it is there. An end of
// file before that is a failure.
bool ReadFull(int fd, void* buffer, size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Runs `work` in a child that has joined the IPC namespace of `initPid`;
// the child writes its answer of `size` bytes to the pipe.
template <typename Work>
bool InIpcNamespace(pid_t initPid, void* answer, size_t size, Work work) {
  const int ipc = open(("/proc/" + std::to_string(initPid) + "/ns/ipc").c_str(), O_RDONLY | O_CLOEXEC);
  if (ipc < 0) return false;
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) {
    close(ipc);
    return false;
  }
  // The child joins the namespace so that the launcher never leaves its own. What `work` stores
  // goes into the child's copy of the answer, which the parent cannot see, hence the pipe. The
  // answer must therefore be plain bytes, without pointers.
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    if (setns(ipc, CLONE_NEWIPC) != 0) _exit(1);
    work(answer);
    const ssize_t written = write(channel[1], answer, size);
    _exit(written == static_cast<ssize_t>(size) ? 0 : 1);
  }
  close(ipc);
  // The parent gives up its write end before it reads: otherwise a child that died without an
  // answer would bring no end of file, and the read would wait forever.
  close(channel[1]);
  bool ok = child > 0 && ReadFull(channel[0], answer, size);
  close(channel[0]);
  if (child > 0) {
    int status = 0;
    // The child is reaped even when its answer did not arrive, so it does not remain as a zombie.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

// Reads a word by its byte offset, so that the offsets in the Programs table can be used without
// naming a member. memcpy makes no demand on alignment.
uint32_t Field(const uint8_t* record, uint32_t offset) {
  uint32_t value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

std::string CurrentDirectory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
}

}  // namespace

// The checks run from general to particular: record readable, IPv4 on, DHCP off, address usable.
// The first that fails returns with its reason in the note, before `addressed` is set.
NetworkPlan ReadNetworkPlan(const std::string& recordPath) {
  NetworkPlan plan;
  xmlDocPtr document =
      xmlReadFile(recordPath.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (document == nullptr) {
    plan.note = "the XML record cannot be read";
    return plan;
  }
  xmlXPathContextPtr context = xmlXPathNewContext(document);
  const std::string state = XPathText(context, kXPathIpv4State);
  const std::string dhcp = XPathText(context, kXPathDhcp);
  const std::string address = XPathText(context, kXPathIpv4Address);
  const std::string gateway = XPathText(context, kXPathIpv4Gateway);
  xmlXPathFreeContext(context);
  xmlFreeDoc(document);

  // A search for a part of the word, in any case: "Enabled" passes, while "disable" does not
  // contain "enable" and an absent value is empty, so both count as off.
  if (!ContainsNoCase(state, "enable")) {
    plan.note = "IPv4 is disabled in the XML record";
    return plan;
  }
  if (ContainsNoCase(dhcp, "enable")) {
    plan.note = "DHCP is on and no DHCP server answers on the simulated network";
    return plan;
  }
  const size_t slash = address.find('/');
  in_addr parsed{};
  char* end = nullptr;
  // For an address ending in "/24", strtol reads 24 and leaves `end` on the terminator. "/24x"
  // leaves it on the x, and a bare "/" leaves it where it started; both are refused below. Without
  // a slash `end` stays null, and the test for the slash comes first so that it is not followed.
  const long prefix = slash == std::string::npos ? -1 : std::strtol(address.c_str() + slash + 1, &end, 10);
  if (slash == std::string::npos || !DottedAddress(address.substr(0, slash), &parsed) || parsed.s_addr == 0 ||
      end == address.c_str() + slash + 1 || *end != '\0' || prefix < 0 || prefix > 32) {
    plan.note = "no usable IPv4 address in the XML record ('" + address + "')";
    return plan;
  }
  plan.addressed = true;
  plan.address = address.substr(0, slash);
  plan.prefix = static_cast<int>(prefix);
  in_addr route{};
  // The gateway is optional: one that is missing, malformed or all zeros leaves the plan
  // addressed, only without a route.
  if (DottedAddress(gateway, &route) && route.s_addr != 0) plan.gateway = gateway;
  return plan;
}

int PrepareRoot(const std::string& root, bool fresh, const std::string& recordSource, std::string* error) {
  std::error_code failure;
  const fs::path top(root);
  if (root.empty() || top.is_relative()) {
    *error = "the root must be an absolute path";
    return -1;
  }
  if (fresh && fs::exists(top)) {
    // Emptying is allowed only for a folder that carries the marker or holds nothing, so a
    // mistyped path does not cost someone their files.
    if (!fs::exists(top / kRootMarker) && !fs::is_empty(top, failure)) {
      *error = root + " was not made by gn5launch; not emptied";
      return -1;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(top, failure)) {
      // The marker stays, and with it the MAC address: a root that is emptied keeps its identity.
      if (entry.path().filename() != kRootMarker) fs::remove_all(entry.path(), failure);
    }
  }
  for (const char* folder : kDeviceFolders) {
    // The + 1 skips the leading slash. Appending an absolute path to an fs::path replaces what was
    // there, so "/etc" would mean the host's folder instead of the root's.
    fs::create_directories(top / (folder + 1), failure);
    if (failure) {
      *error = (top / (folder + 1)).string() + ": " + failure.message();
      return -1;
    }
  }
  // Called for its side effect: it writes the marker if there is none, by which a later fresh
  // start recognises the root.
  RootMac(root);
  const fs::path record = top / (kXmlRecordPath + 1);
  // A record already in the root is kept, and the source is then not even looked at; it serves
  // only a root without a record.
  if (!fs::exists(record)) {
    if (recordSource.empty() || !fs::copy_file(recordSource, record, failure)) {
      *error = "no XML record to start from (" +
               (recordSource.empty() ? std::string("none given; --record FILE gives one") : recordSource) +
               (failure ? ": " + failure.message() : "") + ")";
      return -1;
    }
  }
  return 0;
}

int InstallDevicePrograms(const std::string& root, const std::string& binDir, std::string* error) {
  for (const char* name : kDevicePrograms) {
    const fs::path program = fs::path(binDir) / name;
    const fs::path link = fs::path(root) / "home/admin/bin" / name;
    // A program that is not built or not executable is passed over without an error, and a link
    // from before is left alone.
    if (access(program.c_str(), X_OK) != 0) continue;
    std::error_code failure;
    // create_symlink fails on a name that exists, so the old link goes first. Having had none is
    // no error, and the next call sets `failure` anew.
    fs::remove(link, failure);
    fs::create_symlink(program, link, failure);
    if (failure) {
      *error = link.string() + ": " + failure.message();
      return -1;
    }
  }
  return 0;
}

std::string RootMac(const std::string& root) {
  const std::string marker = root + "/" + kRootMarker;
  std::ifstream in(marker);
  for (std::string line; std::getline(in, line);) {
    // The line must be "mac " and 17 characters, six pairs of digits with five colons between
    // them. A marker without such a line gets a new address.
    if (line.rfind("mac ", 0) == 0 && line.size() == 4 + 17) return line.substr(4);
  }
  uint8_t bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without random bytes, the time and the process number are mixed, and the lowest 48 bits of
    // the result fill the six bytes.
    const uint64_t seed = static_cast<uint64_t>(time(nullptr)) ^ static_cast<uint64_t>(getpid());
    for (int i = 0; i < 6; ++i) bytes[i] = static_cast<uint8_t>(seed >> (8 * i));
  }
  // Clears the lowest bit and sets the next: 0x35 becomes 0x34 and then 0x36.
  bytes[0] = static_cast<uint8_t>((bytes[0] & 0xFE) | 0x02);  // unicast, locally administered
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                bytes[5]);
  std::ofstream(marker, std::ios::trunc) << "mac " << text << '\n';
  return text;
}

// The order of this table is also the index into the `ready` and `loops` arrays of a StoreSample:
// SampleStore fills them by position and StatusLine reads them by position. The table is static,
// so pointers to its entries stay valid.
const std::vector<ProgramSpec>& Programs() {
  using CVM = CommonVolatileMemory;
  static const std::vector<ProgramSpec> programs = {
      {"gn5main", offsetof(CVM, mainTaskInitComplete), offsetof(CVM, mainTaskLoops), kMainTaskInitComplete},
      {"gn5bscom", offsetof(CVM, bsComTaskInitComplete), offsetof(CVM, bsComTaskLoops), kTaskInitComplete},
      {"gn5remcom", offsetof(CVM, remComTaskInitComplete), offsetof(CVM, remComTaskLoops), kTaskInitComplete},
      {"gn5log", offsetof(CVM, loggingTaskInitComplete), offsetof(CVM, loggingTaskLoops), kTaskInitComplete},
      {"zelsnmp", offsetof(CVM, snmpInitComplete), offsetof(CVM, snmpLoops), kTaskInitComplete},
      {"gn5dnp3", offsetof(CVM, dnp3TaskInitComplete), offsetof(CVM, dnp3TaskLoops), kTaskInitComplete},
      {"gn5web", offsetof(CVM, webTaskInitComplete), offsetof(CVM, webTaskLoops), kTaskInitComplete},
  };
  return programs;
}

// Returns a pointer into the table itself, not to a copy, because StatusLine subtracts the table's
// start from it to get the index. An unknown name gives null.
const ProgramSpec* FindProgram(const std::string& name) {
  for (const ProgramSpec& spec : Programs()) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

// The result tells whether the child could answer, not whether there is a store: if the segment is
// missing the call still succeeds, and `present` is set only once the store is attached.
bool SampleStore(pid_t initPid, StoreSample* sample) {
  *sample = {};
  return InIpcNamespace(initPid, sample, sizeof *sample, [](void* answer) {
    auto* out = static_cast<StoreSample*>(answer);
    // Size 0 without IPC_CREAT finds an existing segment and never makes one, so looking at a
    // controller that has no store yet does not create it.
    const int id = shmget(kCommonVolatileMemoryKey, 0, 0);
    if (id < 0) return;
    // Attached read-only, so that taking a sample cannot change the running controller's store.
    void* address = shmat(id, nullptr, SHM_RDONLY);
    if (address == reinterpret_cast<void*>(-1)) return;
    const auto* record = static_cast<const uint8_t*>(address);
    out->present = true;
    out->shutdownRequest = Field(record, offsetof(CommonVolatileMemory, shutdownRequest));
    out->resetRequired = Field(record, offsetof(CommonVolatileMemory, uiControllerResetRequired));
    std::memcpy(&out->voltarisInitComplete, record + offsetof(CommonVolatileMemory, usVoltarisInitComplete),
                sizeof out->voltarisInitComplete);
    const std::vector<ProgramSpec>& programs = Programs();
    // Bounded by the table and by the sample's array, so a program beyond the array's length would
    // not be sampled.
    for (size_t i = 0; i < programs.size() && i < std::size(out->ready); ++i) {
      out->ready[i] = Field(record, programs[i].readyOffset);
      out->loops[i] = Field(record, programs[i].loopsOffset);
    }
    shmdt(address);
  });
}

bool RequestShutdown(pid_t initPid) {
  // Stays 0 unless the child really stored the request. Both conditions are needed below: the
  // child also answers properly when it found no store.
  uint32_t done = 0;
  return InIpcNamespace(initPid, &done, sizeof done,
                        [](void* answer) {
                          const int id = shmget(kCommonVolatileMemoryKey, 0, 0);
                          if (id < 0) return;
                          void* address = shmat(id, nullptr, 0);
                          if (address == reinterpret_cast<void*>(-1)) return;
                          auto* record = static_cast<CommonVolatileMemory*>(address);
                          __atomic_store_n(&record->shutdownRequest, kShutdownRequest, __ATOMIC_SEQ_CST);
                          shmdt(address);
                          *static_cast<uint32_t*>(answer) = 1;
                        }) &&
         done == 1;
}

// The line is built in three parts: how the process stands, what the store says of it, and where
// its console is. The middle part is left out for a process that has ended or has no entry in the
// table.
std::string StatusLine(const ProgramState& state, const ProgramSpec* spec, const StoreSample& sample,
                       int64_t unchangedSeconds) {
  std::string line = state.name + " pid " + std::to_string(state.pid);
  if (state.running) {
    line += " running";
  } else if (state.stopRequested) {
    line += WIFSIGNALED(state.exitStatus) ? std::string(" stopped (") + strsignal(WTERMSIG(state.exitStatus)) + ")"
                                          : " stopped (exit status " + std::to_string(WEXITSTATUS(state.exitStatus)) + ")";
  } else if (WIFSIGNALED(state.exitStatus)) {
    line += std::string(" crashed, killed by ") + strsignal(WTERMSIG(state.exitStatus));
  } else {
    line += " ended unasked with status " + std::to_string(WEXITSTATUS(state.exitStatus));
  }
  if (spec != nullptr && state.running) {
    const size_t index = static_cast<size_t>(spec - Programs().data());
    if (!sample.present) {
      line += ", no store";
    } else {
      const uint32_t ready = sample.ready[index];
      char marker[40];
      if (ready == spec->readyValue) {
        std::snprintf(marker, sizeof marker, ", ready");
      } else {
        std::snprintf(marker, sizeof marker, ", not ready (0x%08X)", ready);
      }
      line += marker;
      const uint32_t loops = sample.loops[index];
      line += ", heartbeat " + std::to_string(loops);
      // A negative `unchangedSeconds` adds neither word: the heartbeat is then shown as a bare
      // number.
      if (unchangedSeconds >= kStalledAfterSeconds) {
        line += " stalled for " + std::to_string(unchangedSeconds) + " s";
      } else if (unchangedSeconds >= 0) {
        line += " advancing";
      }
    }
  }
  line += ", console " + state.console;
  return line;
}

std::string ControllerLine(const StoreSample& sample) {
  if (!sample.present) return "controller not ready (no store)";
  const bool ready = sample.voltarisInitComplete == kVoltarisInitComplete;
  return std::string("controller ") + (ready ? "ready" : "not ready") + " (usVoltarisInitComplete " +
         std::to_string(sample.voltarisInitComplete) + ")";
}

pid_t SpawnInNamespaces(pid_t initPid, const std::string& root, const std::vector<std::string>& argv, int console) {
  // A negative `console` means a tool, which keeps the caller's terminal, session and working
  // directory. Otherwise a program of the controller is started in the root, with its output going
  // to that descriptor. The result is the child's pid, or -1.
  if (argv.empty()) return -1;
  Namespaces target;
  if (!target.Open(initPid)) return -1;
  const int ownPid = open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC);
  if (ownPid < 0) return -1;
  // Joining a PID namespace does not move the caller, only the children it forks afterwards. So
  // the launcher itself joins before the fork, and its own namespace was opened first as the way
  // back.
  if (setns(target.pid, CLONE_NEWPID) != 0) {
    close(ownPid);
    return -1;
  }
  const std::string directory = console < 0 ? CurrentDirectory() : root;
  const pid_t child = fork();
  if (child == 0) {
    // The other namespaces are joined in the child, which leaves the launcher in its own. It also
    // has to be there for the mount namespace, which a process with several threads may not join,
    // while a forked child has just one.
    if (setns(target.ipc, CLONE_NEWIPC) != 0 || setns(target.net, CLONE_NEWNET) != 0 ||
        setns(target.mnt, CLONE_NEWNS) != 0) {
      std::perror("gn5launch: setns");
      _exit(127);
    }
    // Joining a mount namespace puts the working directory at its root, so the wanted one is
    // entered again by its path; if it does not exist there, "/" serves.
    if (chdir(directory.c_str()) != 0 && chdir("/") != 0) _exit(127);
    if (console >= 0) {
      // A program of the controller: its own session, so that a Ctrl-C of
      // the launcher's terminal reaches the launcher only.
      setsid();
      const int null = open("/dev/null", O_RDONLY);
      if (null < 0) _exit(127);
      dup2(null, 0);
      dup2(console, 1);
      dup2(console, 2);
      close(null);
    }
    setenv("GN5_ROOT", root.c_str(), 1);
    setenv("GN5_SIM_SOCKET", (root + "/var/run/gn5sim.sock").c_str(), 1);
    setenv("GN5_IN_NAMESPACES", "1", 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp failed. stderr is already the console by then, so the reason
    // appears where the program's output would have been.
    std::fprintf(stderr, "gn5launch: %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  // Without this, whatever the launcher forks next would also land in the controller's PID
  // namespace. It is done after a failed fork too.
  setns(ownPid, CLONE_NEWPID);
  close(ownPid);
  return child;
}

int RunInNamespaces(pid_t initPid, const std::string& root, const std::vector<std::string>& argv) {
  const pid_t child = SpawnInNamespaces(initPid, root, argv, -1);
  if (child < 0) return -1;
  // The tool answers for itself: a Ctrl-C meanwhile reaches it, not us.
  // The launcher runs tools too (the drive's), and takes Ctrl-C again after.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Ignored only after the tool was spawned: an ignored signal stays ignored across exec, and the
  // tool would then be deaf to Ctrl-C as well.
  sigaction(SIGINT, &ignore, &before);
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  sigaction(SIGINT, &before, nullptr);
  if (waited < 0) return -1;
  // The shell's convention: a tool killed by signal 9 gives 137. -1 is kept for a tool that could
  // not be started or waited for.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

namespace {

// Set in a signal handler and read in the loop of NamespaceInitMain, hence the type, which can be
// written there in one piece.
volatile sig_atomic_t gInitStop = 0;
void OnInitSignal(int) { gInitStop = 1; }
// Empty, but needed: by default SIGCHLD is discarded and would not end sigsuspend.
void OnInitChild(int) {}

// Gives the tool's exit status, 127 if it could not be executed, and -1 if it was killed or the
// fork failed. It waits for its own child only, and must run before the loop below that reaps
// every child, which would take the status away.
int RunTool(const std::vector<std::string>& argv) {
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (child < 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// __init READY_FD MAC ADDRESS/PREFIX|- GATEWAY|- ROOT
int NamespaceInitMain(int argc, char** argv) {
  // Seven with the program's name and "__init", so the descriptor is argv[2].
  if (argc != 7) return 2;
  // Whatever ends the launcher stops this process, and the kernel then ends
  // every process of its PID namespace: no controller runs on unsupervised.
  // Handled from the start: a namespace's first process ignores what it
  // does not handle.
  struct sigaction action {};
  action.sa_handler = OnInitSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = OnInitChild;  // wakes the wait below
  sigaction(SIGCHLD, &action, nullptr);
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) return 1;
  const int ready = std::atoi(argv[2]);
  const std::string mac = argv[3];
  const std::string address = argv[4];
  const std::string gateway = argv[5];
  std::string failure;

  // /proc and /sys of this PID and network namespace, seen by everything
  // that enters it; nothing of it propagates back to the host.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) failure = "private mounts";
  if (failure.empty() && mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    failure = "mount /proc";
  // Unlike /proc, /sys is not required: its result is not looked at, and the bring-up goes on
  // without it.
  if (failure.empty()) mount("sysfs", "/sys", "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);

  // The module's bring-up: loopback, and eth0 as one end of a veth pair
  // whose other end stays in this namespace, so no address leads out.
  const std::vector<std::vector<std::string>> steps = [&] {
    std::vector<std::vector<std::string>> s = {
        {"ip", "link", "set", "lo", "up"},
        {"ip", "link", "add", "eth0", "address", mac, "type", "veth", "peer", "name", "eth0peer"},
        {"ip", "link", "set", "eth0peer", "up"},
        {"ip", "link", "set", "eth0", "up"},
    };
    if (address != "-") s.push_back({"ip", "addr", "add", address, "dev", "eth0"});
    // A route needs an address to start from, so a gateway alone is ignored. "onlink" makes the
    // kernel accept a gateway that lies outside the subnet of eth0.
    if (address != "-" && gateway != "-")
      s.push_back({"ip", "route", "add", "default", "via", gateway, "dev", "eth0", "onlink"});
    return s;
  }();
  for (const std::vector<std::string>& step : steps) {
    // The first failure ends the sequence, a failed mount even before the first step. The answer
    // then names the command in full, for example "failed: ip link set lo up".
    if (!failure.empty()) break;
    if (RunTool(step) != 0) {
      failure = "failed:";
      for (const std::string& word : step) failure += " " + word;
    }
  }
  const std::string answer = failure.empty() ? "ok\n" : failure + "\n";
  // A launcher that died before the parent-death signal was set has closed
  // its end: nobody would end this process.
  const ssize_t written = write(ready, answer.data(), answer.size());
  close(ready);
  if (!failure.empty() || written != static_cast<ssize_t>(answer.size())) return 1;

  // Adopt and reap whatever ends inside, until the launcher stops us or
  // ends; the signals wait while we look.
  sigset_t handled, open;
  sigemptyset(&handled);
  for (const int signal : {SIGTERM, SIGINT, SIGCHLD}) sigaddset(&handled, signal);
  sigprocmask(SIG_BLOCK, &handled, &open);
  for (;;) {
    // Several children ending close together may raise just one SIGCHLD, so each wake-up reaps
    // until none is left.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (gInitStop) break;
    // Unblocks the signals and waits in one step. If they were unblocked first, a stop arriving
    // between the test above and the wait would set the flag unseen, and the process would sleep
    // on.
    sigsuspend(&open);
  }
  // The drive's FUSE driver must not be the last process of this mount
  // namespace (its unmount would wait for an answer from itself): the drive
  // is pulled while the driver still answers, as the launcher does before
  // a reboot.
  std::string error;
  // Its outcome is not examined, as the process ends either way.
  gn5sim::PullFlashDrive(gn5sim::kFirstDriveMountPoint, false, &error);
  return 0;
}

}  // namespace gn5launch
