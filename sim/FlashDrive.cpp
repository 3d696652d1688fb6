/*
 * Makes, mounts, fills, write-protects and unmounts an exFAT image by running the system's tools
 * and mount calls. FlashDriveTool picks the steps for one action word and turns their result into
 * an exit status; the steps return 0, or -1 with a text passed through Fail. Mount points are
 * device paths that DevicePath maps to real folders. Filling and write-protecting need a drive
 * that is already mounted.
 */
#include "FlashDrive.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "DevicePath.h"

namespace gn5sim {
namespace {

// Runs a tool, its standard output into `output` (empty: discarded): its
// exit status, or -1.
int Run(std::vector<std::string> arguments, const std::string& output = "") {
  // The pointers in argv refer to the strings of the by-value parameter, which stay alive until
  // execvp has copied them.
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
    // Reached only when execvp fails. _exit leaves the stdio buffers inherited from the parent
    // unflushed, so its pending output is not written twice.
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait, which is then repeated; a tool killed by a signal gives -1
  // below.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr const char* kBoundLogFolder = "/home/admin/logfiles";

int Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return -1;
}

// For "/a/b/c" this makes "/a", "/a/b" and then "/a/b/c"; the search starts at 1 to skip the root
// slash. Errors are ignored, since folders that exist already are the normal case, so a real
// failure shows up in the caller's next step.
void MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0755);
  mkdir(path.c_str(), 0755);
}

}  // namespace

int MakeFlashDriveImage(const std::string& image, uint32_t sizeKiB, std::string* error) {
  const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return Fail(error, "cannot create " + image);
  // The cast comes before the multiplication: 4194304 KiB times 1024 would wrap to 0 in 32 bits.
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
  // losetup picks a free loop device and prints its name, which Run captures in the listing file
  // for the mount below.
  if (Run({"losetup", "-f", "--show", image}, listing) != 0) return Fail(error, "losetup failed on " + image);
  std::string loop;
  std::getline(std::ifstream(listing), loop);
  unlink(listing.c_str());
  // The result is kept for later so that the loop device is detached after a failed mount too.
  const bool mounted = Run({"mount.exfat-fuse", loop, folder}) == 0;
  // Held by the driver, the loop device is freed once the driver lets go
  // (unmounted, or its namespace gone).
  Run({"losetup", "-d", loop});
  return mounted ? 0 : Fail(error, "mount.exfat-fuse failed on " + loop);
}

// The drive must be mounted, otherwise statvfs and the filler apply to the file system beneath the
// folder.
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
  // With 300 KiB available and 16 to keep, 284 KiB are written: four blocks of 64 and one of 28. A
  // failed write ends the filling early and still counts as success, as the free space is
  // approximate.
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
  // MNT_DETACH takes the mount away at once even while files on it are open. errno is saved
  // because the second unmount may overwrite it.
  const int pulled = umount2(folder.c_str(), MNT_DETACH);
  const int err = errno;
  // A pulled drive is gone from every place it was bound to as well, so its
  // driver lets go of the image.
  umount2(DevicePath(kBoundLogFolder).c_str(), MNT_DETACH);
  if (removeFolder) rmdir(folder.c_str());
  // EINVAL: no longer mounted there (the supervisor unmounts at its exit).
  if (pulled != 0 && err != EINVAL) return Fail(error, std::string("umount: ") + std::strerror(err));
  return 0;
}

int MakeFlashDriveReadOnly(const char* mountPoint, std::string* error) {
  const std::string folder = DevicePath(mountPoint);
  // With MS_BIND the remount changes the flags of this mount point alone, not of the file system
  // behind it, so another mount of the same drive stays writable.
  if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    return Fail(error, std::string("remount read-only: ") + std::strerror(errno));
  return 0;
}

int FlashDriveTool(const std::vector<std::string>& arguments) {
  const std::string action = arguments.empty() ? "" : arguments[0];
  auto number = [&](size_t i, uint32_t fallback) {
    return i < arguments.size() ? static_cast<uint32_t>(std::strtoul(arguments[i].c_str(), nullptr, 10)) : fallback;
  };
  const std::string folder = DevicePath("/var/lib/gn5drive");
  MakeFolders(folder);
  const std::string image = folder + "/sda.img";
  std::string error;
  int result = -1;
  if (action == "attach") {
    result = 0;
    // An existing image is reused with its files, and KIB then has no effect; attach-full instead
    // truncates and formats the image each time.
    if (access(image.c_str(), F_OK) != 0) result = MakeFlashDriveImage(image, number(1, kDefaultDriveKiB), &error);
    if (result == 0) result = AttachFlashDrive(image, kFirstDriveMountPoint, &error);
  } else if (action == "attach-full") {
    result = MakeFlashDriveImage(image, number(1, kDefaultDriveKiB), &error);
    if (result == 0) result = AttachFlashDrive(image, kFirstDriveMountPoint, &error);
    if (result == 0) result = FillFlashDrive(kFirstDriveMountPoint, number(2, 16), &error);
  } else if (action == "pull") {
    result = PullFlashDrive(kFirstDriveMountPoint, false, &error);
  } else if (action == "readonly") {
    result = MakeFlashDriveReadOnly(kFirstDriveMountPoint, &error);
  } else {
    error = "usage: attach [KIB] | attach-full KIB FREEKIB | pull | readonly";
  }
  if (result != 0) std::fprintf(stderr, "gn5 drive: %s\n", error.c_str());
  return result == 0 ? 0 : 1;
}

}  // namespace gn5sim
