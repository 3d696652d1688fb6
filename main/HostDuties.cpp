// The loop's duties on the host: the clock chip and the fake hardware clock,
// free space, the Ethernet link and address, the /etc RAM-disk handshake with
// the configuration console, and the USB drive's unmount. Every touch goes
// through the host-action seam.
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "BoardOutputs.h"
#include "CommonMemory.h"
#include "Console.h"
#include "HostActions.h"
#include "Logging.h"
#include "Rtc.h"
#include "SharedSegments.h"
#include "Spi.h"
#include "Supervisor.h"

namespace {

// Divisor that turns bytes into whole MiB; the remainder is dropped, so 1048575 bytes count as 0.
constexpr uint64_t kBytesPerMiB = uint64_t{1} << 20;

// The text of a fixed-size field that another program writes, zero or not.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// A path below the drives' mount folder, with no way back out of it.
bool UnderFlashDriveRoot(std::string_view path) {
  // The size test refuses the root itself, with or without a closing slash; the slash test refuses
  // a sibling folder whose name merely begins with the root's text.
  const std::string_view root = kFlashDriveMountRoot;
  if (!path.starts_with(root) || path.size() <= root.size() + 1 || path[root.size()] != '/') return false;
  // Components are compared whole, so "a..b" passes and ".." does not. After a closing slash start
  // equals path.size(), which substr still accepts as an empty component.
  for (size_t start = root.size() + 1; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// Gives whole MiB from a block size and a block count: 4096 * 262144 bytes give 1024. The product
// is formed in 128 bits because two 64-bit factors can exceed 64.
uint16_t DriveSpaceMiB(uint64_t blockSize, uint64_t blocks) {
  // A large drive would wrap the 16-bit field, or read as negative, and
  // raise a false low-space alarm.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(blockSize) * blocks;
  const unsigned __int128 mib = bytes / kBytesPerMiB;
  // 100 GiB is 102400 MiB, which cut to 16 bits would read 36864; hence the cap comes before the
  // cast.
  return mib > kDriveSpaceMaxMiB ? kDriveSpaceMaxMiB : static_cast<uint16_t>(mib);
}

void UpdateTime() {
  MainProgramState& state = MainState();
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const uint8_t hour = static_cast<uint8_t>(SupervisorPresentHour());
  // 24 is no hour of the day and marks that none has been seen yet. Taking over the present hour
  // keeps the first call from counting as a change of hour.
  if (state.lastHour == 24) state.lastHour = hour;
  if (hour != state.lastHour) {
    // The clock chip is set hourly only while NTP is enabled; the fake hardware clock is saved
    // either way.
    if (cvm != nullptr && cvm->ucNTPenabled != 0) SetTimeInRTCchip(0);
    SaveFakeHwClockTime();
    state.lastHour = hour;
  }
  // A request is served whatever the hour or the NTP setting, and is taken off after both clocks
  // have been written.
  if (cvm != nullptr && cvm->cUpdateRTC != 0) {
    SetTimeInRTCchip(1);
    SaveFakeHwClockTime();
    cvm->cUpdateRTC = 0;
    state.lastHour = hour;
  }
}

void GetDriveSpace() {
  VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  struct statvfs info {};
  // Stays 0 when the call fails, so the site record then shows no space instead of an old figure.
  uint16_t free = 0;
  if (HostStatvfs("/home/admin", &info) != 0)
    HandleError(errno, "statvfs()", "Returned -1", "GetDriveSpace()");
  else
    free = DriveSpaceMiB(info.f_bsize, info.f_bavail);
  if (site != nullptr) site->usVtlVRFreeDriveSpace = free;
}

// Measures through a folder on the drive named MA plus the last three MAC bytes in hex: 0A, 1B, 2C
// give MA0A1B2C. An empty drive path leaves the stored figure alone, while a failed statvfs sets
// it to 0.
void GetUsbFlashDriveSpace() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  if (cvm == nullptr || site == nullptr) return;
  const std::string path = FieldText(cvm->flashDrivePath, sizeof cvm->flashDrivePath);
  if (path.empty()) return;
  // The suffix takes nine characters and a terminator, so the 16 extra bytes hold it even behind
  // the longest path.
  char folder[sizeof cvm->flashDrivePath + 16];
  std::snprintf(folder, sizeof folder, "%s/MA%02X%02X%02X", path.c_str(), cvm->mac[3], cvm->mac[4], cvm->mac[5]);
  sync();
  struct statvfs info {};
  if (HostStatvfs(folder, &info) != 0) {
    HandleError(errno, "statvfs()", folder, "GetUsbFlashDriveSpace()");
    site->usVtlVRFreeThumbDriveSpace = 0;
    return;
  }
  site->usVtlVRFreeThumbDriveSpace = DriveSpaceMiB(info.f_bsize, info.f_bfree);
}

// Returns 1 when the interface is up and running, 0 when it was not and has been asked to come up,
// -1 when its flags could not be read. A 0 does not tell whether the request worked; a later call
// finds out.
int CheckLink(const char* interfaceName) {
  constexpr const char* kName = "CheckLink()";
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    ConsolePrintf("%s Socket failed. Errno = %d\n", kName, errno);
    return -1;
  }
  struct ifreq request {};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", interfaceName ? interfaceName : "");
  if (HostInterfaceIoctl(fd, SIOCGIFFLAGS, &request) < 0) {
    ConsolePrintf("%s IOctl failed. Errno = %d\n", kName, errno);
    close(fd);
    return -1;
  }
  MainProgramState& state = MainState();
  int result = 1;
  // IFF_UP is the administrative state and IFF_RUNNING the operational one, so an interface that
  // is up but has no working link still fails this test.
  if ((request.ifr_flags & IFF_UP) != 0 && (request.ifr_flags & IFF_RUNNING) != 0) {
    state.linkDown.Clear();
  } else {
    result = 0;
    // SIOCSIFFLAGS writes the whole set, so IFF_UP is added to the flags just read to keep the
    // others.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    HostInterfaceIoctl(fd, SIOCSIFFLAGS, &request);
    ConsolePrintf("%s Attempt to bring up eth0\n", kName);
    // Without a cable this repeats on every pass.
    state.linkDown.PostDebug("gn5main,Attempt to bring up eth0");
  }
  close(fd);
  return result;
}

void GetEth0IPv4Address() {
  constexpr const char* kName = "GetEth0IPv4Address()";
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const CommonNonvolatileMemory* cnvm = ptrCommonNonvolatileMemory;
  if (cvm == nullptr || cnvm == nullptr || cnvm->ucDisableEthReset == 1) return;

  struct ifaddrs* list = nullptr;
  if (HostGetIfAddrs(&list) != 0) {
    // Kept at once, because the console output may change errno before the error is reported.
    const int error = errno;
    ConsolePrintf("getifaddrs: %s\n\r", std::strerror(error));
    HandleErrorNoLog(error, "getifaddrs()", "", kName);
    return;
  }
  MainProgramState& state = MainState();
  const std::string configured = FieldText(reinterpret_cast<const char*>(cvm->ipv4String), sizeof cvm->ipv4String);
  bool reboot = false;
  int found = 0;
  for (const struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    char host[NI_MAXHOST];
    const socklen_t length = family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);
    const int rc = getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    // The list must be freed on this way out too. A failed conversion ends the check without a
    // reset request.
    if (rc != 0) {
      HandleErrorNoLog(-1, "getnameinfo()", gai_strerror(rc), kName);
      freeifaddrs(list);
      return;
    }
    // Only four characters are compared, so a name that begins with eth0, such as eth0:1, counts
    // as well.
    if (family != AF_INET || std::strncmp(entry->ifa_name, "eth0", 4) != 0) continue;
    ++found;
    ConsolePrintf("%s eth0 IPv4 addr '%s', IPv4Str '%s'\n\r", kName, host, configured.c_str());
    if (configured != "0.0.0.0" && configured != host && cvm->ucIpv4Enabled == 1) {
      ConsolePrintf("%s ipv4 address mismatch, reboot required\n\r", kName);
      HandleError(-1, "IPv4 mismatch on eth0", "", kName);
      reboot = true;
    } else {
      ++state.good;
      ConsolePrintf("%s ipv4 address OK or disabled, good %d\n\r", kName, state.good);
    }
  }
  freeifaddrs(list);
  if (found == 0 && cvm->ucIpv4Enabled == 1) {
    ConsolePrintf("%s ipv4 address not found, reboot required\n\r", kName);
    HandleError(-1, "IPv4 not found for eth0", "", kName);
    reboot = true;
  }
  if (reboot) cvm->uiControllerResetRequired = kControllerResetRequest;
}

// unmountRequest is a level, and state.unmounted remembers what was done about it, so a change is
// acted on once. After a failed unmount the flag stays 0 and a standing request is tried again on
// the next call.
void HandleEtcUnmount() {
  constexpr const char* kName = "HandleEtcUnmount()";
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr) return;
  MainProgramState& state = MainState();
  if (cvm->unmountRequest == 1 && state.unmounted == 0) {
    if (UnmountEtc() != 0) {
      // /etc is never left missing.
      MountEtc();
      HandleError(-1, "Remount", "/etc", kName);
    } else {
      ConsolePrintf("%s Unmount RAM disk was successful\n\r", kName);
      state.unmounted = 1;
    }
  } else if (cvm->unmountRequest == 0 && state.unmounted == 1) {
    MountEtc();
    state.unmounted = 0;
    ConsolePrintf("%s Mount RAM disk was successful\n\r", kName);
  }
}

// Pending writes are flushed first, since a forced unmount can lose data. unmountStatus becomes 1
// only on success; MountEtc takes it back to 0.
int UnmountEtc() {
  sync();
  if (HostUmount2("/etc", MNT_FORCE) != 0) return HandleError(errno, "umount", "/etc", "UnmountEtc()");
  if (ptrCommonVolatileMemory != nullptr) ptrCommonVolatileMemory->unmountStatus = 1;
  return 0;
}

void MountEtc() {
  HostSystem("/sbin/ltrx_make_etc_ramdisk");
  if (ptrCommonVolatileMemory != nullptr) ptrCommonVolatileMemory->unmountStatus = 0;
}

int UnmountUsbFlashDrive() {
  constexpr const char* kName = "UnmountUsbFlashDrive()";
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const std::string path = cvm != nullptr ? FieldText(cvm->flashDrivePath, sizeof cvm->flashDrivePath) : "";
  sync();
  int result = 0;
  if (path.empty()) {
    // No drive was ever found: nothing is mounted, and nothing to report.
  } else if (!UnderFlashDriveRoot(path)) {
    // The path comes from a record any local program can write: nothing
    // outside the drives' folder is ever force-unmounted.
    result = HandleErrorNoLog(EPERM, "umount", path.c_str(), kName);
  } else if (HostUmount2(path.c_str(), MNT_FORCE) != 0) {
    result = HandleErrorNoLog(errno, "umount", path.c_str(), kName);
  } else {
    // The LED goes off only once the drive is really unmounted; on a refusal or an error it is
    // left as it was.
    SetUsbLed(1, kLedOff);
    UpdateSPI();
  }
  ConsolePrintf("UnmountUsbFlashDrive() END result %d \n\r", result);
  return result;
}
