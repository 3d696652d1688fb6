// Every touch of the host system that the programs make: the system clock,
// the device's shell commands, reboot, daemon(), unmounting, free space,
// eth0's flags, addresses and carrier, and the module's import of its XML
// record. On the device each is the real call.
//
// A PC build never touches its host. Each action that changes something is
// appended as one line "action, arguments, result" to a journal under the
// root (queries that change nothing are not journalled); what the system
// needs is emulated under the root; and a test can make chosen actions and
// queries fail (HostInjectFailure). Paths and commands are given as on the
// device and journalled so; the PC form places them under the root.
//
// Journal lines (arguments as written here):
//   settimeofday, <sec>.<usec>, <result>
//   system, <command>, <status as system() answers it>
//   reboot, 0x<command in 8 hex digits>, <result>
//   daemon, <nochdir> <noclose>, <result>
//   umount2, <path> <flags>, <result>
//   mount, --bind <source> <target>, <result>
//   mount, -o remount,rw <path>, <result>
//   ioctl, SIOCSIFFLAGS <interface> 0x<flags in 4 hex digits>, <result>
//   xmlimport, /ltrx_user/pwxcr/pwse1000_import.xcr, <result>
#pragma once
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/time.h>

#include <cstdint>
#include <string>
#include <vector>

// settimeofday of the system clock: 0, or -1 with errno set.
int HostSetTimeOfDay(const struct timeval* tv);

// Runs one shell command of the device, written with its device paths;
// answers the status that system() answers. The PC form runs nothing. It
// knows the commands the device runs and emulates them:
//   "touch /home/admin/data/dhcpd.leases"     creates the file under the root
//   "dhcpd -cf /home/admin/conf/dhcpd.conf -lf /home/admin/data/dhcpd.leases"
//                                              answers 0 (no server is started)
//   "/sbin/ltrx_make_etc_ramdisk"             /etc counts as mounted again
//   "/home/admin/bin/fake-hwclock.sh load|save"  the time file (below)
// Any other command fails as a shell fails on an unknown command (127).
int HostSystem(const char* command);

// reboot(command), e.g. RB_AUTOBOOT; returns only when it failed (-1, errno).
// The PC form appends "reboot requested" to the events file that the
// launcher watches and ends the process with status 0, as the device
// would go down.
int HostReboot(int command);

// daemon(nochdir, noclose): 0, or -1 with errno. The PC form stays in the
// foreground with the same process id, so that the launcher and the tests
// keep supervising it.
int HostDaemon(int nochdir, int noclose);

// umount2(path, flags) of a device path: 0, or -1 with errno. PC form: /etc
// counts as unmounted until "/sbin/ltrx_make_etc_ramdisk" runs (a second
// unmount fails with EINVAL); inside a private namespace of the launcher or
// of platform/in-namespaces (GN5_IN_NAMESPACES=1) a path under the root that
// is a mount point is really unmounted; another path succeeds when its folder
// exists under the root, else fails with ENOENT.
int HostUmount2(const char* path, int flags);

// mount --bind source target, both device paths: 0, or -1 with errno. The
// device form calls mount(2) itself, so no path ever passes through a shell.
// PC form: inside a private namespace (as above) the folder under the root
// is bind-mounted (the target folder is made when missing); outside one
// nothing is mounted and 0 is answered.
int HostBindMount(const char* source, const char* target);

// mount -o remount,rw path: makes a mounted drive writable again; 0, or -1
// with errno. PC form: inside a private namespace the read-only flag of the
// mount under the root is lifted (a drive made read-only by the simulator is
// a read-only bind remount); outside one nothing is done and 0 answered.
int HostRemountReadWrite(const char* path);

// statfs of a device path: 0, or -1 with errno. The PC form answers the
// figures of the path under the root; the stand-in drive that the PC mounts
// through FUSE (a kernel without vfat) reports the FAT magic 0x4D44, as the
// device's kernel does for its vfat drive.
int HostStatfs(const char* path, struct statfs* buffer);

// statvfs of a device path: 0, or -1 with errno. The PC form answers the
// figures set with HostSetFreeSpace for that path, else the real figures of
// the path under the root.
int HostStatvfs(const char* path, struct statvfs* buffer);

// Interface requests on the socket fd: SIOCGIFFLAGS reads the flags,
// SIOCSIFFLAGS sets them; other requests fail with EINVAL. 0, or -1 with
// errno. The PC form reads the interface of the present network namespace;
// it changes flags only inside a private namespace of the launcher or of
// platform/in-namespaces (GN5_IN_NAMESPACES=1) and otherwise only journals.
int HostInterfaceIoctl(int fd, unsigned long request, struct ifreq* interfaceRequest);

// getifaddrs: 0, or -1 with errno; the list is released with freeifaddrs.
int HostGetIfAddrs(struct ifaddrs** list);

// The file that holds the interface's carrier ("1" or "0"): on the device
// /sys/class/net/<name>/carrier. The PC form writes the carrier of the
// interface in the present network namespace into
// DevicePath("/sys/class/net/<name>/carrier") and answers that path: "1\n"
// while the link is up, "0\n" while the interface is up without a link, an
// empty file while it is down, no file when there is no such interface.
std::string HostCarrierPath(const char* interfaceName);

// The module applies its XML import file to its record. On the device its
// firmware does this at its own time: 0, nothing done. The PC form (run by
// the launcher between two boots) checks the import file with libxml2 and
// moves it over the record: 0 when applied or when there is none, -1 when it
// was rejected (then renamed to pwse1000_import.rejected and the record
// kept).
int HostApplyXmlImport();

// The environment of a program of the controller that another one starts
// (gn5web starts gn5upload): "NAME=value" entries. The device gives none.
// The PC form passes on what places a program in the same controller:
// GN5_ROOT, GN5_SIM_SOCKET and GN5_IN_NAMESPACES, as far as they are set.
std::vector<std::string> HostProgramEnvironment();

#ifndef GN5_DEVICE
// The journal: DevicePath("/var/log/gn5host.journal").
std::string HostJournalPath();

// The time file of the emulated fake hardware clock: one line
// "YYYY-MM-DD HH:MM:SS" in UTC, DevicePath("/etc/fake-hwclock.data").
std::string HostFakeHwClockPath();

// Events for the launcher, one per line ("reboot requested"; the board
// simulator adds "watchdog expired"): DevicePath("/var/run/gn5sim.events").
std::string HostEventsPath();

// True while the emulated /etc RAM disk is unmounted.
bool HostEtcUnmounted();

// Makes HostStatvfs answer these figures for exactly this device path
// (f_bsize and f_frsize = blockSize); blockSize 0 forgets the path.
// 0, or -1 when the file under the root cannot be written.
int HostSetFreeSpace(const char* path, uint64_t blockSize, uint64_t blocksAvailable, uint64_t blocksFree);

// Makes the next `times` actions named `action` whose arguments begin with
// `argumentPrefix` answer `result`, with errno set to `error`. Kept in a file
// under the root, so it reaches every program of the root. 0, or -1 when
// the file cannot be written. Actions and their arguments:
//   "settimeofday", "system", "reboot", "daemon", "umount2", "mount" as
//   journalled; "statvfs" <path>; "statfs" <path>; "ioctl" SIOCGIFFLAGS|SIOCSIFFLAGS <interface>;
//   "getifaddrs" (no arguments); "xmlimport" <import path>;
//   "carrier" <interface>: the result is the carrier to report (1 or 0),
//   or -1 for no carrier file.
int HostInjectFailure(const char* action, const char* argumentPrefix, int result, int error, int times);
void HostClearInjections();
#endif
