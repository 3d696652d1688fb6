// The USB flash drive of a controller on a PC: a small exFAT image on a loop
// device, mounted through FUSE (exfat-fuse) at the drive's mount point under
// the root, inside the controller's mount namespace. The PC's kernel has no
// vfat and the FUSE vfat driver cannot append to a file, so the FAT family's
// exFAT stands in; the host seam reports the drive as FAT. Pulling the drive
// unmounts it; making it read-only remounts the mount point read-only, as a
// drive whose file system turned read-only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace gn5sim {

constexpr const char* kFirstDriveMountPoint = "/ltrx_user/sda1";
// gn5log gives up a drive with 1 to 99 MiB free as nearly full, so a
// smaller one would be lost and found again at every refresh. The image is
// sparse: it takes only what is written.
constexpr uint32_t kDefaultDriveKiB = 256 * 1024;

// A new image of sizeKiB. 0, or -1 with *error set.
int MakeFlashDriveImage(const std::string& image, uint32_t sizeKiB, std::string* error);
// Mounts the image at the device path mountPoint under $GN5_ROOT; the mount
// point folder is made when missing. 0, or -1 with *error set.
int AttachFlashDrive(const std::string& image, const char* mountPoint, std::string* error);
// Fills the mounted drive with a file until about leaveFreeKiB stay free.
int FillFlashDrive(const char* mountPoint, uint32_t leaveFreeKiB, std::string* error);
// A drive of another file system (a tmpfs) at the mount point.
int AttachForeignDrive(const char* mountPoint, std::string* error);
// Unmounts the drive and frees its loop device; with removeFolder the mount
// point folder goes too, as the module's automounter removes it.
int PullFlashDrive(const char* mountPoint, bool removeFolder, std::string* error);
int MakeFlashDriveReadOnly(const char* mountPoint, std::string* error);

// The drive tool the launcher runs inside the controller's namespaces:
//   attach [KIB]             the root's drive image (made when missing) at sda1
//   attach-full KIB FREEKIB  a new image, filled until FREEKIB stay free
//   pull | readonly          as above
// Exit status 0, or 1 with a message on standard error.
int FlashDriveTool(const std::vector<std::string>& arguments);

}  // namespace gn5sim
