/*
 * Carries out actions that reach the operating system, such as setting the clock, running
 * commands, mounting and reading network interfaces. With GN5_DEVICE defined they are mostly thin
 * system calls; otherwise they are emulated on a PC under the GN5_ROOT folder. An emulated action
 * first looks for an injected result, then checks or imitates the request, and those that change
 * something also append a journal line. Injections, free-space figures and the unmounted mark live
 * in files, so separate processes share them. Real mount and interface changes happen only when
 * GN5_IN_NAMESPACES is 1.
 */
#include "HostActions.h"

#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#ifdef GN5_DEVICE

int HostSetTimeOfDay(const struct timeval* tv) { return settimeofday(tv, nullptr); }

int HostSystem(const char* command) { return std::system(command); }

int HostReboot(int command) { return reboot(command); }

int HostDaemon(int nochdir, int noclose) { return daemon(nochdir, noclose); }

std::vector<std::string> HostProgramEnvironment() { return {}; }

int HostUmount2(const char* path, int flags) { return umount2(path, flags); }

int HostBindMount(const char* source, const char* target) {
  // The kernel ignores the file-system type and the data for a bind mount, hence the null
  // pointers.
  return mount(source, target, nullptr, MS_BIND, nullptr);
}

// Leaving MS_RDONLY out of the flags is what makes the mount writable; a remount ignores the
// source and the type.
int HostRemountReadWrite(const char* path) { return mount(nullptr, path, nullptr, MS_REMOUNT, nullptr); }

int HostStatfs(const char* path, struct statfs* buffer) { return statfs(path, buffer); }

int HostStatvfs(const char* path, struct statvfs* buffer) { return statvfs(path, buffer); }

int HostInterfaceIoctl(int fd, unsigned long request, struct ifreq* interfaceRequest) {
  // Only reading and setting the interface flags is let through; any other request ends here and
  // never reaches the kernel.
  if (request != SIOCGIFFLAGS && request != SIOCSIFFLAGS) {
    errno = EINVAL;
    return -1;
  }
  return ioctl(fd, request, interfaceRequest);
}

int HostGetIfAddrs(struct ifaddrs** list) { return getifaddrs(list); }

std::string HostCarrierPath(const char* interfaceName) {
  return std::string("/sys/class/net/") + interfaceName + "/carrier";
}

// The module's firmware applies its import file by itself.
int HostApplyXmlImport() { return 0; }

#else

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <linux/magic.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "DevicePath.h"
#include "XmlRecordPaths.h"

namespace {

constexpr std::string_view kFakeHwClockScript = "/home/admin/bin/fake-hwclock.sh";
constexpr std::string_view kTouchLeases = "touch /home/admin/data/dhcpd.leases";
constexpr std::string_view kLeasesFile = "/home/admin/data/dhcpd.leases";
constexpr std::string_view kDhcpServer = "dhcpd -cf /home/admin/conf/dhcpd.conf -lf /home/admin/data/dhcpd.leases";
constexpr std::string_view kMakeEtcRamDisk = "/sbin/ltrx_make_etc_ramdisk";
constexpr const char* kXmlRejectedPath = "/ltrx_user/pwxcr/pwse1000_import.rejected";

// Status of a shell whose command ended with `code`, as system() gives it.
constexpr int ExitStatus(int code) { return code << 8; }
// What a shell answers for a command it cannot find.
constexpr int kCommandNotFound = ExitStatus(127);

// Makes each folder above the last part: for /a/b/c these are /a and /a/b. The search starts at 1
// to pass over the leading slash. The result of mkdir is ignored because the folders usually exist
// already; a real failure shows when the caller opens its file. A path that ends in a slash gets
// its last folder too, which HostBindMount uses.
void MakeParentDirectories(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
}

std::string InjectionPath() { return DevicePath("/var/run/gn5host.inject"); }
// Only the existence of this file counts; its content is empty.
std::string EtcUnmountedPath() { return DevicePath("/var/run/gn5host.etc-unmounted"); }
std::string FreeSpacePath() { return DevicePath("/var/run/gn5host.freespace"); }

// An empty variable counts as unset, since DevicePath gives the plain device path in both cases.
bool RootIsSet() {
  const char* root = std::getenv("GN5_ROOT");
  return root != nullptr && *root != '\0';
}

// A descriptor held with an exclusive flock for as long as it lives.
class LockedFile {
 public:
  // Waits until another holder of the lock lets go. If the file cannot be opened, fd() stays at -1
  // and no lock is held. O_CLOEXEC keeps a started program from inheriting the descriptor, and the
  // lock with it.
  LockedFile(const std::string& path, int flags) {
    MakeParentDirectories(path);
    fd_ = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  // Closing the descriptor also releases the lock, so the lock lasts as long as the object's
  // scope.
  ~LockedFile() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor a second time.
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// One line appended in one write, so lines of several programs never mix.
void AppendLine(const std::string& path, const std::string& line) {
  LockedFile file(path, O_WRONLY | O_CREAT | O_APPEND);
  if (file.fd() < 0) return;
  // A failed write is dropped, so a lost journal line does not change the outcome of the action.
  [[maybe_unused]] ssize_t written = write(file.fd(), line.data(), line.size());
}

// Puts errno back after the file work, so an action can journal its failure first and still return
// with its own errno. Unmounting /etc a second time gives the line "umount2, /etc 0, -1".
void Journal(const char* action, std::string_view arguments, int result) {
  const int error = errno;
  std::string line = action;
  line += ", ";
  line += arguments;
  line += ", ";
  line += std::to_string(result);
  line += '\n';
  AppendLine(HostJournalPath(), line);
  errno = error;
}

// An empty prefix matches any arguments. The field times counts the uses left; an entry at 0 or
// below no longer matches and is dropped when the list is next written.
struct Injection {
  std::string action;
  std::string prefix;
  int result;
  int error;
  int times;
};

// Starts at offset 0 wherever the file position was. A read error ends the loop just as the end of
// the file does, so a descriptor of -1 gives an empty text.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

std::vector<std::string> TabFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream cells(line);
  for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
  // getline gives no cell after a closing tab, so "a", tab, "b", tab would count as two fields.
  // The added empty one makes it three and keeps the callers' field counts right.
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

// One injection per line: action, prefix, result, errno and the count left,
// separated by tabs.
std::vector<Injection> ParseInjections(const std::string& text) {
  std::vector<Injection> injections;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> fields = TabFields(line);
    // A line with another number of fields is skipped, and is lost at the next rewrite. An action
    // or prefix must therefore contain no tab or line break.
    if (fields.size() != 5) continue;
    injections.push_back({fields[0], fields[1], std::atoi(fields[2].c_str()), std::atoi(fields[3].c_str()),
                          std::atoi(fields[4].c_str())});
  }
  return injections;
}

// The caller must hold the lock on fd from reading the list until this returns, or a change made
// by another process in between would be lost.
void WriteInjections(int fd, const std::vector<Injection>& injections) {
  std::string text;
  for (const Injection& i : injections) {
    if (i.times <= 0) continue;
    text += i.action + '\t' + i.prefix + '\t' + std::to_string(i.result) + '\t' + std::to_string(i.error) + '\t' +
            std::to_string(i.times) + '\n';
  }
  [[maybe_unused]] int truncated = ftruncate(fd, 0);
  // Writes at offset 0 explicitly, because ReadAll left the file position at the old end and a
  // plain write would leave a gap of zero bytes.
  [[maybe_unused]] ssize_t written = pwrite(fd, text.data(), text.size(), 0);
}

// True, with the injected result and errno, when a test asked this action to fail.
bool InjectedFailure(const char* action, std::string_view arguments, int* result) {
  // Tested before locking, because LockedFile would create the parent folders even when no
  // injection was ever set.
  if (access(InjectionPath().c_str(), F_OK) != 0) return false;
  // Opened without O_CREAT: if the file is cleared just after the test above, the open fails and
  // counts as no injection.
  LockedFile file(InjectionPath(), O_RDWR);
  if (file.fd() < 0) return false;
  std::vector<Injection> injections = ParseInjections(ReadAll(file.fd()));
  // The first match in file order wins, so two entries for the same action and prefix are used up
  // one after the other.
  for (Injection& i : injections) {
    if (i.times > 0 && i.action == action && arguments.starts_with(i.prefix)) {
      --i.times;
      *result = i.result;
      // The lowered count is stored while the lock is still held, so two processes cannot both
      // take the last use.
      WriteInjections(file.fd(), injections);
      // Set after the rewrite, whose file calls could change errno.
      errno = i.error;
      return true;
    }
  }
  return false;
}

// The module's script keeps the time across boots in a file: "save" writes
// the present UTC time, "load" sets the clock to the saved time when that is
// later than the clock.
int EmulateFakeHwClock(std::string_view argument) {
  const std::string path = HostFakeHwClockPath();
  if (argument == "save") {
    const time_t now = time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S\n", &utc);
    MakeParentDirectories(path);
    std::ofstream file(path, std::ios::trunc);
    file << text;
    return file.good() ? 0 : ExitStatus(1);
  }
  if (argument == "load") {
    std::ifstream file(path);
    std::string line;
    // A missing or empty file, like a line that does not parse, ends as a script that exits with
    // 1, which is 256 in the form system() returns.
    if (!std::getline(file, line)) return ExitStatus(1);
    struct tm utc {};
    const char* end = strptime(line.c_str(), "%Y-%m-%d %H:%M:%S", &utc);
    if (end == nullptr) return ExitStatus(1);
    // timegm reads the fields as UTC, matching gmtime_r in the save branch; mktime would shift the
    // time by the local zone.
    const time_t saved = timegm(&utc);
    if (saved > time(nullptr)) {
      const struct timeval tv{saved, 0};
      // Goes through the emulated action, so loading can be made to fail, gets its own journal
      // line and leaves the PC's clock alone.
      if (HostSetTimeOfDay(&tv) != 0) return ExitStatus(1);
    }
    return 0;
  }
  return ExitStatus(1);
}

// The shell commands of the device that the PC form knows; 127 for others.
int EmulateCommand(std::string_view command) {
  // Apart from the clock script, commands are compared as whole strings. One extra space is enough
  // to end at the last line with 127 shifted by 8 bits, which is 32512.
  if (command == kTouchLeases) {
    const std::string path = DevicePath(kLeasesFile);
    MakeParentDirectories(path);
    // Without O_TRUNC the leases already in the file survive; futimens with null then sets both
    // times to now, as touch does.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return ExitStatus(1);
    futimens(fd, nullptr);
    close(fd);
    return 0;
  }
  // Reports a successful start, but no server runs.
  if (command == kDhcpServer) return 0;
  if (command == kMakeEtcRamDisk) {
    // Ends the state that HostUmount2 recorded for /etc. The mark may not exist, so the result of
    // unlink does not matter.
    unlink(EtcUnmountedPath().c_str());
    return 0;
  }
  if (command.starts_with(kFakeHwClockScript) &&
      (command.size() == kFakeHwClockScript.size() || command[kFakeHwClockScript.size()] == ' ')) {
    // The test above needs a space or the end after the script's name, so a longer name that
    // begins the same way is not taken for it. Its size check comes first to keep the index in
    // range.
    std::string_view argument = command.substr(kFakeHwClockScript.size());
    while (argument.starts_with(' ')) argument.remove_prefix(1);
    return EmulateFakeHwClock(argument);
  }
  return kCommandNotFound;
}

// Free-space figures set by tests: path, block size, blocks available and
// blocks free, separated by tabs, one path per line.
struct FreeSpace {
  std::string path;
  uint64_t blockSize;
  uint64_t available;
  uint64_t free;
};

// Accepts a descriptor of -1, for which ReadAll gives no text and the list comes out empty.
std::vector<FreeSpace> ReadFreeSpaces(int fd) {
  std::vector<FreeSpace> spaces;
  std::istringstream lines(ReadAll(fd));
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> fields = TabFields(line);
    if (fields.size() != 4) continue;
    spaces.push_back({fields[0], std::strtoull(fields[1].c_str(), nullptr, 10),
                      std::strtoull(fields[2].c_str(), nullptr, 10), std::strtoull(fields[3].c_str(), nullptr, 10)});
  }
  return spaces;
}

std::string InterfaceName(const struct ifreq* interfaceRequest) {
  // A name that fills the whole field has no closing zero, so the length is limited to IFNAMSIZ.
  return std::string(interfaceRequest->ifr_name, strnlen(interfaceRequest->ifr_name, IFNAMSIZ));
}

// Flags of an interface of this network namespace; -1 with errno.
int ReadInterfaceFlags(const char* name, short* flags) {
  // The socket only gives ioctl something to act on; nothing is sent through it.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct ifreq request {};
  // The request is zeroed and its last byte is left alone, so even a name that is cut off ends in
  // a zero.
  strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  const int result = ioctl(fd, SIOCGIFFLAGS, &request);
  const int error = errno;
  close(fd);
  // close may change errno, so the value left by ioctl is put back for the caller.
  errno = error;
  if (result == 0) *flags = request.ifr_flags;
  return result;
}

// Replaces a file's content in one step, so a reader sees the old or the new.
void ReplaceFile(const std::string& path, std::string_view content) {
  MakeParentDirectories(path);
  // Kept in the same folder because rename replaces a file in one step only within one file
  // system.
  const std::string temporary = path + ".new";
  {
    // The inner block closes the stream before the rename, so the buffered content is written out
    // under the temporary name first.
    std::ofstream file(temporary, std::ios::trunc);
    file << content;
  }
  rename(temporary.c_str(), path.c_str());
}

// A record the module can take: well-formed XML whose root is the record's.
bool ValidXmlRecord(const std::string& path) {
  xmlDocPtr document =
      xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (document == nullptr) return false;
  const xmlNode* root = xmlDocGetRootElement(document);
  const bool valid = root != nullptr && xmlStrcmp(root->name, BAD_CAST "configrecord") == 0;
  // The root node belongs to the document, so the comparison has to be finished before this call.
  xmlFreeDoc(document);
  return valid;
}


// Only a namespace made for the controller may see its mounts change.
bool InOwnNamespace() {
  // Any value other than exactly "1" keeps mounts and interface flags untouched, and the actions
  // then only report success.
  const char* own = std::getenv("GN5_IN_NAMESPACES");
  return own != nullptr && std::strcmp(own, "1") == 0;
}

// The file-system type of the mount whose mount point is exactly `path`
// (a resolved path), from this process's mount table; empty when `path` is
// no mount point.
std::string MountTypeAt(const std::string& path) {
  std::ifstream table("/proc/self/mountinfo");
  std::string found;
  for (std::string line; std::getline(table, line);) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (point != path) continue;
    // The number of optional fields varies, so the type cannot be found by counting; it is the
    // first word after the separator, three characters on.
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type;
    tail >> type;
    found = type;  // the last mount over a point is the one seen
  }
  return found;
}

// The mount table lists mount points with symbolic links resolved, so a path must be resolved
// before it is compared. One that cannot be resolved comes back unchanged.
std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

}  // namespace

std::string HostJournalPath() { return DevicePath("/var/log/gn5host.journal"); }

std::string HostFakeHwClockPath() { return DevicePath("/etc/fake-hwclock.data"); }

std::string HostEventsPath() { return DevicePath("/var/run/gn5sim.events"); }

bool HostEtcUnmounted() { return access(EtcUnmountedPath().c_str(), F_OK) == 0; }

// Adds to the list, so a test can queue several results for one action. A null prefix becomes the
// empty one. With times at 2 the next two matching calls get the result, and the third runs as
// usual.
int HostInjectFailure(const char* action, const char* argumentPrefix, int result, int error, int times) {
  LockedFile file(InjectionPath(), O_RDWR | O_CREAT);
  if (file.fd() < 0) return -1;
  std::vector<Injection> injections = ParseInjections(ReadAll(file.fd()));
  injections.push_back({action, argumentPrefix ? argumentPrefix : "", result, error, times});
  WriteInjections(file.fd(), injections);
  return 0;
}

// Removing the file drops all entries at once; if it is already gone, nothing happens.
void HostClearInjections() { unlink(InjectionPath().c_str()); }

// Keeps one entry per path by removing the old one before adding the new. A block size of 0 only
// removes, after which HostStatvfs gives the real figures for that path again.
int HostSetFreeSpace(const char* path, uint64_t blockSize, uint64_t blocksAvailable, uint64_t blocksFree) {
  LockedFile file(FreeSpacePath(), O_RDWR | O_CREAT);
  if (file.fd() < 0 || path == nullptr) return -1;
  std::vector<FreeSpace> spaces = ReadFreeSpaces(file.fd());
  std::erase_if(spaces, [path](const FreeSpace& s) { return s.path == path; });
  if (blockSize != 0) spaces.push_back({path, blockSize, blocksAvailable, blocksFree});
  std::string text;
  for (const FreeSpace& s : spaces) {
    text += s.path + '\t' + std::to_string(s.blockSize) + '\t' + std::to_string(s.available) + '\t' +
            std::to_string(s.free) + '\n';
  }
  if (ftruncate(file.fd(), 0) != 0) return -1;
  return pwrite(file.fd(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) ? 0 : -1;
}

// Checks and journals the time without setting any clock. Microseconds are padded to six digits,
// so 5 seconds and 20 microseconds are recorded as 5.000020.
int HostSetTimeOfDay(const struct timeval* tv) {
  char arguments[48];
  if (tv == nullptr) {
    snprintf(arguments, sizeof arguments, "null");
  } else {
    snprintf(arguments, sizeof arguments, "%lld.%06ld", static_cast<long long>(tv->tv_sec),
             static_cast<long>(tv->tv_usec));
  }
  int result = 0;
  if (!InjectedFailure("settimeofday", arguments, &result)) {
    result = 0;
    if (tv == nullptr || tv->tv_usec < 0 || tv->tv_usec >= 1000000) {
      result = -1;
      errno = EINVAL;
    }
  }
  Journal("settimeofday", arguments, result);
  return result;
}

int HostSystem(const char* command) {
  // A string_view must not be built from a null pointer, so a null command becomes an empty text
  // for the matching and the journal.
  const std::string_view text = command ? command : "";
  int result = 0;
  if (!InjectedFailure("system", text, &result)) {
    result = command == nullptr ? 1 : EmulateCommand(text);  // with no command: a shell is available
  }
  Journal("system", text, result);
  return result;
}

// Returns only for an injected result other than 0. In all other cases, an injected 0 included,
// the process ends here, as a caller expects of a reboot that works.
int HostReboot(int command) {
  char arguments[16];
  snprintf(arguments, sizeof arguments, "0x%08X", static_cast<unsigned>(command));
  int result = 0;
  if (InjectedFailure("reboot", arguments, &result) && result != 0) {
    Journal("reboot", arguments, result);
    return result;
  }
  Journal("reboot", arguments, 0);
  AppendLine(HostEventsPath(), "reboot requested\n");
  // _exit writes out no stdio buffers, so output still waiting in them would be lost without this.
  fflush(nullptr);
  _exit(0);
}

// Does not fork: the process keeps its parent, folder and descriptors, and the caller carries on
// as if it were detached.
int HostDaemon(int nochdir, int noclose) {
  const std::string arguments = std::to_string(nochdir) + ' ' + std::to_string(noclose);
  int result = 0;
  if (!InjectedFailure("daemon", arguments, &result)) result = 0;
  Journal("daemon", arguments, result);
  return result;
}

int HostUmount2(const char* path, int flags) {
  const std::string_view device = path ? path : "";
  const std::string arguments = std::string(device) + ' ' + std::to_string(flags);
  int result = 0;
  if (!InjectedFailure("umount2", arguments, &result)) {
    result = 0;
    struct stat status {};
    // No real mount stands behind /etc; the mark file holds its state. After one success further
    // calls fail, until the RAM disk command in EmulateCommand removes the mark.
    if (device == "/etc") {
      if (HostEtcUnmounted()) {
        result = -1;
        errno = EINVAL;  // no longer a mount point
      } else {
        ReplaceFile(EtcUnmountedPath(), "");
      }
    } else if (!device.starts_with('/') || stat(DevicePath(device).c_str(), &status) != 0 ||
               !S_ISDIR(status.st_mode)) {
      // A relative path, a missing one and one that is no folder all get the same answer.
      result = -1;
      errno = ENOENT;
    } else if (InOwnNamespace() && !MountTypeAt(Resolved(DevicePath(device))).empty()) {
      // Reached only when the folder really is a mount point in the controller's own namespace.
      // Any other existing folder counts as unmounted and gives 0.
      result = umount2(DevicePath(device).c_str(), flags);
    }
  }
  Journal("umount2", arguments, result);
  return result;
}

// Shares the action name "mount" with HostRemountReadWrite. The arguments start with "--bind" here
// and with "-o" there, so an injection's prefix can choose between them.
int HostBindMount(const char* source, const char* target) {
  const std::string from = source ? source : "";
  const std::string to = target ? target : "";
  int result = 0;
  if (!InjectedFailure("mount", "--bind " + from + ' ' + to, &result)) {
    result = 0;
    if (!from.starts_with('/') || !to.starts_with('/')) {
      result = -1;
      errno = EINVAL;
    } else if (InOwnNamespace()) {
      const std::string folder = DevicePath(to);
      // The added slash makes the target folder itself as well as its parents, since a bind mount
      // needs a target that exists.
      MakeParentDirectories(folder + "/");
      result = mount(DevicePath(from).c_str(), folder.c_str(), nullptr, MS_BIND, nullptr);
    }
  }
  Journal("mount", "--bind " + from + ' ' + to, result);
  return result;
}

int HostRemountReadWrite(const char* path) {
  const std::string device = path ? path : "";
  int result = 0;
  if (!InjectedFailure("mount", "-o remount,rw " + device, &result)) {
    result = 0;
    if (!device.starts_with('/')) {
      result = -1;
      errno = EINVAL;
    } else if (InOwnNamespace()) {
      // MS_BIND together with MS_REMOUNT changes the flags of this one mount point and not those
      // of the file system behind it, which other mounts may share.
      result = mount(nullptr, DevicePath(device).c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr);
    }
  }
  Journal("mount", "-o remount,rw " + device, result);
  return result;
}

int HostStatfs(const char* path, struct statfs* buffer) {
  const std::string device = path ? path : "";
  int result = 0;
  // The buffer is left unfilled on this way out.
  if (InjectedFailure("statfs", device, &result)) return result;
  if (device.empty()) {
    errno = ENOENT;
    return -1;
  }
  const std::string local = DevicePath(device);
  // The figures are those of the PC's file system that holds the path; only the type may be
  // replaced below.
  if (statfs(local.c_str(), buffer) != 0) return -1;
  // The PC's stand-in drives are FUSE block mounts (exfat-fuse on a loop
  // device, its kernel lacking vfat); nothing else of a controller's root
  // is one.
  if (MountTypeAt(Resolved(local)) == "fuseblk") buffer->f_type = MSDOS_SUPER_MAGIC;
  return 0;
}

// Looks in three places in turn: an injected result, the figures from HostSetFreeSpace, then the
// real file system under the root.
int HostStatvfs(const char* path, struct statvfs* buffer) {
  const std::string_view device = path ? path : "";
  int result = 0;
  if (InjectedFailure("statvfs", device, &result)) return result;
  if (access(FreeSpacePath().c_str(), F_OK) == 0) {
    // Reading needs the lock as well, because HostSetFreeSpace empties the file before it writes
    // and a reader in between would find no figures.
    LockedFile file(FreeSpacePath(), O_RDONLY);
    for (const FreeSpace& s : ReadFreeSpaces(file.fd())) {
      // Compared as the device path without the root, and in full: figures set for a folder do not
      // apply to the folders inside it.
      if (s.path != device) continue;
      *buffer = {};
      buffer->f_bsize = s.blockSize;
      buffer->f_frsize = s.blockSize;
      // No total is stored, so the larger figure serves, which keeps the total from falling below
      // either: 100 free and 80 available give 100.
      buffer->f_blocks = s.free > s.available ? s.free : s.available;
      buffer->f_bfree = s.free;
      buffer->f_bavail = s.available;
      buffer->f_namemax = 255;
      return 0;
    }
  }
  if (device.empty()) {
    errno = ENOENT;
    return -1;
  }
  return statvfs(DevicePath(device).c_str(), buffer);
}

int HostInterfaceIoctl(int fd, unsigned long request, struct ifreq* interfaceRequest) {
  if ((request != SIOCGIFFLAGS && request != SIOCSIFFLAGS) || interfaceRequest == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const std::string name = InterfaceName(interfaceRequest);
  // Reading changes nothing, so it goes to the kernel in any namespace and leaves no journal line.
  if (request == SIOCGIFFLAGS) {
    int result = 0;
    if (InjectedFailure("ioctl", "SIOCGIFFLAGS " + name, &result)) return result;
    return ioctl(fd, SIOCGIFFLAGS, interfaceRequest);
  }
  char arguments[64];
  // The flags field is a signed short; without the step through unsigned short, 0x9043 would be
  // printed as 0xFFFF9043.
  snprintf(arguments, sizeof arguments, "SIOCSIFFLAGS %s 0x%04X", name.c_str(),
           static_cast<unsigned>(static_cast<unsigned short>(interfaceRequest->ifr_flags)));
  int result = 0;
  if (!InjectedFailure("ioctl", arguments, &result)) {
    // Outside the controller's own namespace the request succeeds without effect, so a later read
    // still shows the old flags.
    result = InOwnNamespace() ? ioctl(fd, SIOCSIFFLAGS, interfaceRequest) : 0;
  }
  Journal("ioctl", arguments, result);
  return result;
}

int HostGetIfAddrs(struct ifaddrs** list) {
  int result = 0;
  // An injected result comes with an empty list, so a caller that walks it finds no entries
  // instead of an unset pointer.
  if (InjectedFailure("getifaddrs", "", &result)) {
    *list = nullptr;
    return result;
  }
  return getifaddrs(list);
}

// Writes the carrier state into a file under the root and returns its path. The content is a
// snapshot from this call, so a caller that wants the present state must call again before it
// reads.
std::string HostCarrierPath(const char* interfaceName) {
  const std::string name = interfaceName ? interfaceName : "";
  const std::string sysfs = "/sys/class/net/" + name + "/carrier";
  if (!RootIsSet()) return sysfs;  // never written outside a root
  const std::string path = DevicePath(sysfs);
  int carrier = 0;
  // An injected result is the carrier itself: nonzero positive for a link, 0 for none, and
  // negative to make the file disappear.
  if (!InjectedFailure("carrier", name, &carrier)) {
    short flags = 0;
    if (ReadInterfaceFlags(name.c_str(), &flags) != 0) {
      carrier = -1;
    } else if ((flags & IFF_UP) == 0) {
      ReplaceFile(path, "");  // the kernel refuses to read the carrier of a down interface
      return path;
    } else {
      carrier = (flags & IFF_RUNNING) != 0 ? 1 : 0;
    }
  }
  if (carrier < 0) {
    // With the file gone the caller's open fails, as it does for an interface the kernel does not
    // know.
    unlink(path.c_str());
  } else {
    ReplaceFile(path, carrier ? "1\n" : "0\n");
  }
  return path;
}

// Moves a waiting import to the record's place when it is valid and to the rejected path when it
// is not, so the next call does not meet it again. An injected result leaves it waiting. Without
// an import the answer is 0 and nothing is journaled.
int HostApplyXmlImport() {
  const std::string import = DevicePath(kXmlImportPath);
  if (access(import.c_str(), F_OK) != 0) return 0;
  int result = 0;
  if (!InjectedFailure("xmlimport", kXmlImportPath, &result)) {
    if (!ValidXmlRecord(import)) {
      rename(import.c_str(), DevicePath(kXmlRejectedPath).c_str());
      result = -1;
      errno = EINVAL;
    } else {
      // rename takes the place of the old record in one step, so a reader finds either the old one
      // or the new one.
      result = rename(import.c_str(), DevicePath(kXmlRecordPath).c_str());
    }
  }
  Journal("xmlimport", kXmlImportPath, result);
  return result;
}

// Gives NAME=value entries for a program to be started, so that it works with the same root and
// namespace setting. A variable that is not set is left out; one set to an empty text is passed
// on.
std::vector<std::string> HostProgramEnvironment() {
  std::vector<std::string> environment;
  for (const char* name : {"GN5_ROOT", "GN5_SIM_SOCKET", "GN5_IN_NAMESPACES"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

#endif
