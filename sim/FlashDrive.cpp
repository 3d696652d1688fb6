#include "FlashDrive.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "DevicePath.h"

namespace gn5sim {
namespace {

// Runs a tool, its standard output into `output` (empty: discarded): its
// exit status, or -1.
int Run(std::vector<std::string> arguments, const std::string& output = "") {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    const int out = output.empty() ? null : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) dup2(out, STDOUT_FILENO);
    if (null >= 0) dup2(null, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return -1;
}

void MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0755);
  mkdir(path.c_str(), 0755);
}

// The source of the mount at exactly this folder ("" when none).
std::string MountSource(const std::string& folder) {
  char resolved[PATH_MAX];
  const std::string point = realpath(folder.c_str(), resolved) != nullptr ? resolved : folder;
  std::ifstream table("/proc/self/mountinfo");
  std::string source;
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint;
    fields >> id >> parent >> device >> root >> mountPoint;
    const size_t dash = line.find(" - ");
    if (mountPoint != point || dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type;
    tail >> type >> source;
  }
  return source;
}

}  // namespace

int MakeFlashDriveImage(const std::string& image, uint32_t sizeKiB, std::string* error) {
  const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return Fail(error, "cannot create " + image);
  const bool sized = ftruncate(fd, static_cast<off_t>(sizeKiB) * 1024) == 0;
  close(fd);
  if (!sized) return Fail(error, "cannot size " + image);
  if (Run({"mkfs.exfat", image}) != 0) return Fail(error, "mkfs.exfat failed");
  return 0;
}

int AttachFlashDrive(const std::string& image, const char* mountPoint, std::string* error) {
  const std::string folder = DevicePath(mountPoint);
  MakeFolders(folder);
  const std::string listing = image + ".loop";
  if (Run({"losetup", "-f", "--show", image}, listing) != 0) return Fail(error, "losetup failed on " + image);
  std::string loop;
  std::getline(std::ifstream(listing), loop);
  unlink(listing.c_str());
  if (Run({"mount.exfat-fuse", loop, folder}) != 0) {
    Run({"losetup", "-d", loop});
    return Fail(error, "mount.exfat-fuse failed on " + loop);
  }
  return 0;
}

int FillFlashDrive(const char* mountPoint, uint32_t leaveFreeKiB, std::string* error) {
  const std::string folder = DevicePath(mountPoint);
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return Fail(error, "statvfs of " + folder);
  const uint64_t available = uint64_t{info.f_bavail} * info.f_bsize;
  const uint64_t keep = uint64_t{leaveFreeKiB} * 1024;
  if (available <= keep) return 0;
  const int fd = open((folder + "/filler.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return Fail(error, "cannot create the filler");
  static const std::vector<char> block(64 * 1024, 0);
  for (uint64_t left = available - keep; left > 0;) {
    const size_t chunk = left < block.size() ? static_cast<size_t>(left) : block.size();
    const ssize_t written = write(fd, block.data(), chunk);
    if (written <= 0) break;
    left -= static_cast<uint64_t>(written);
  }
  fsync(fd);
  close(fd);
  return 0;
}

int AttachForeignDrive(const char* mountPoint, std::string* error) {
  const std::string folder = DevicePath(mountPoint);
  MakeFolders(folder);
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
    return Fail(error, std::string("mount tmpfs: ") + std::strerror(errno));
  return 0;
}

int PullFlashDrive(const char* mountPoint, bool removeFolder, std::string* error) {
  const std::string folder = DevicePath(mountPoint);
  const std::string source = MountSource(folder);
  if (umount2(folder.c_str(), MNT_DETACH) != 0) return Fail(error, std::string("umount: ") + std::strerror(errno));
  // A loop device still held by the FUSE driver is freed once it lets go.
  if (source.starts_with("/dev/loop")) Run({"losetup", "-d", source});
  if (removeFolder) rmdir(folder.c_str());
  return 0;
}

int MakeFlashDriveReadOnly(const char* mountPoint, std::string* error) {
  const std::string folder = DevicePath(mountPoint);
  if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    return Fail(error, std::string("remount read-only: ") + std::strerror(errno));
  return 0;
}

}  // namespace gn5sim
