#include "HostActions.h"

#include <cerrno>
#include <cstdlib>

#ifdef GN5_DEVICE

int HostSetTimeOfDay(const struct timeval* tv) { return settimeofday(tv, nullptr); }

int HostSystem(const char* command) { return std::system(command); }

#else

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "DevicePath.h"

namespace {

constexpr std::string_view kFakeHwClockScript = "/home/admin/bin/fake-hwclock.sh";

// Status of a shell whose command ended with `code`, as system() gives it.
constexpr int ExitStatus(int code) { return code << 8; }

void MakeParentDirectories(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
}

std::string InjectionPath() { return DevicePath("/var/run/gn5host.inject"); }

// A descriptor held with an exclusive flock for as long as it lives.
class LockedFile {
 public:
  LockedFile(const std::string& path, int flags) {
    MakeParentDirectories(path);
    fd_ = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~LockedFile() {
    if (fd_ >= 0) close(fd_);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

void Journal(const char* action, std::string_view arguments, int result) {
  LockedFile journal(HostJournalPath(), O_WRONLY | O_CREAT | O_APPEND);
  if (journal.fd() < 0) return;
  std::string line = action;
  line += ", ";
  line += arguments;
  line += ", ";
  line += std::to_string(result);
  line += '\n';
  [[maybe_unused]] ssize_t written = write(journal.fd(), line.data(), line.size());
}

struct Injection {
  std::string action;
  std::string prefix;
  int result;
  int error;
  int times;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// One injection per line: action, prefix, result, errno and the count left,
// separated by tabs.
std::vector<Injection> ParseInjections(const std::string& text) {
  std::vector<Injection> injections;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() != 5) continue;
    injections.push_back({fields[0], fields[1], std::atoi(fields[2].c_str()), std::atoi(fields[3].c_str()),
                          std::atoi(fields[4].c_str())});
  }
  return injections;
}

void WriteInjections(int fd, const std::vector<Injection>& injections) {
  std::string text;
  for (const Injection& i : injections) {
    if (i.times <= 0) continue;
    text += i.action + '\t' + i.prefix + '\t' + std::to_string(i.result) + '\t' + std::to_string(i.error) + '\t' +
            std::to_string(i.times) + '\n';
  }
  [[maybe_unused]] int truncated = ftruncate(fd, 0);
  [[maybe_unused]] ssize_t written = pwrite(fd, text.data(), text.size(), 0);
}

// True, with the injected result and errno, when a test asked this action to fail.
bool InjectedFailure(const char* action, std::string_view arguments, int* result) {
  if (access(InjectionPath().c_str(), F_OK) != 0) return false;
  LockedFile file(InjectionPath(), O_RDWR);
  if (file.fd() < 0) return false;
  std::vector<Injection> injections = ParseInjections(ReadAll(file.fd()));
  for (Injection& i : injections) {
    if (i.times > 0 && i.action == action && arguments.starts_with(i.prefix)) {
      --i.times;
      *result = i.result;
      WriteInjections(file.fd(), injections);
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
    if (!std::getline(file, line)) return ExitStatus(1);
    struct tm utc {};
    const char* end = strptime(line.c_str(), "%Y-%m-%d %H:%M:%S", &utc);
    if (end == nullptr) return ExitStatus(1);
    const time_t saved = timegm(&utc);
    if (saved > time(nullptr)) {
      const struct timeval tv{saved, 0};
      if (HostSetTimeOfDay(&tv) != 0) return ExitStatus(1);
    }
    return 0;
  }
  return ExitStatus(1);
}

}  // namespace

std::string HostJournalPath() { return DevicePath("/var/log/gn5host.journal"); }

std::string HostFakeHwClockPath() { return DevicePath("/etc/fake-hwclock.data"); }

int HostInjectFailure(const char* action, const char* argumentPrefix, int result, int error, int times) {
  LockedFile file(InjectionPath(), O_RDWR | O_CREAT);
  if (file.fd() < 0) return -1;
  std::vector<Injection> injections = ParseInjections(ReadAll(file.fd()));
  injections.push_back({action, argumentPrefix ? argumentPrefix : "", result, error, times});
  WriteInjections(file.fd(), injections);
  return 0;
}

void HostClearInjections() { unlink(InjectionPath().c_str()); }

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
  const int error = errno;
  Journal("settimeofday", arguments, result);
  errno = error;
  return result;
}

int HostSystem(const char* command) {
  const std::string_view text = command ? command : "";
  int result = 0;
  if (!InjectedFailure("system", text, &result)) {
    if (command == nullptr) {
      result = 1;  // a shell is available
    } else if (text.starts_with(kFakeHwClockScript) &&
               (text.size() == kFakeHwClockScript.size() || text[kFakeHwClockScript.size()] == ' ')) {
      std::string_view argument = text.substr(kFakeHwClockScript.size());
      while (argument.starts_with(' ')) argument.remove_prefix(1);
      result = EmulateFakeHwClock(argument);
    }
  }
  const int error = errno;
  Journal("system", text, result);
  errno = error;
  return result;
}

#endif
