/*
 * Checks host calls that stand in for the system's own: they return what the real call would, but
 * leave clock, mounts and power state alone and write actions to a journal. The fixture sets up a
 * device root, a test makes its calls, then reads the journal back and compares it line by line,
 * so the order of calls within a test matters. HostInjectFailure queues results for later calls,
 * and these come before the normal behaviour. The interface tests do change a real eth0, so they
 * run only in a private network namespace and are skipped elsewhere.
 */
#include "HostActions.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TemporaryRoot.h"
#include "XmlConfig.h"

namespace {

// Google Test builds a new fixture object for each test, so a test has its own TemporaryRoot and
// its expected journal starts from nothing.
class HostActionsTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = temporaryRoot_.MakeDeviceRoot("gn5host");
    ASSERT_FALSE(root_.empty());
  }

  // Reads the file afresh on each call. A journal that does not exist yet gives an empty vector,
  // which is how tests state that nothing was journalled.
  static std::vector<std::string> Journal() {
    std::vector<std::string> lines;
    std::ifstream file(HostJournalPath());
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  // Writes the time as UTC text in the layout that the save command produces. The folder is made
  // first because an ofstream does not create missing directories.
  static void WriteFakeClock(time_t utcSeconds) {
    tm utc{};
    gmtime_r(&utcSeconds, &utc);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S\n", &utc);
    std::filesystem::create_directories(std::filesystem::path(HostFakeHwClockPath()).parent_path());
    std::ofstream(HostFakeHwClockPath()) << text;
  }

  TemporaryRoot temporaryRoot_;
  std::string root_;
};

TEST_F(HostActionsTest, PathsLieUnderTheRoot) {
  EXPECT_EQ(HostJournalPath(), root_ + "/var/log/gn5host.journal");
  EXPECT_EQ(HostFakeHwClockPath(), root_ + "/etc/fake-hwclock.data");
}

TEST_F(HostActionsTest, SettingTheClockIsJournalledNotDone) {
  const time_t before = time(nullptr);
  // The microseconds are journalled as six digits, so 250000 becomes .250000 and 0 becomes
  // .000000. The time lies far from the current one, so a clock that was really set would break
  // the 100 second limit.
  const timeval tv{1893456000, 250000};
  EXPECT_EQ(HostSetTimeOfDay(&tv), 0);
  EXPECT_LT(time(nullptr) - before, 100) << "the host clock is untouched";
  EXPECT_EQ(Journal(), std::vector<std::string>{"settimeofday, 1893456000.250000, 0"});
}

// An injection names the action, a text to match, the result, the errno and how many calls it
// lasts. An empty text matches whatever the arguments are.
TEST_F(HostActionsTest, InjectedFailuresHitTheMatchingActionsOnly) {
  ASSERT_EQ(HostInjectFailure("settimeofday", "", -1, EPERM, 1), 0);
  ASSERT_EQ(HostInjectFailure("system", "dhcpd", 256, 0, 2), 0);
  const timeval tv{1893456000, 0};
  errno = 0;
  EXPECT_EQ(HostSetTimeOfDay(&tv), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(HostSetTimeOfDay(&tv), 0) << "the injection was used up";
  // This command contains dhcpd in its file name but does not start with it. It succeeds and uses
  // up neither of the two injected failures, so a match anywhere in the text is not enough.
  EXPECT_EQ(HostSystem("touch /home/admin/data/dhcpd.leases"), 0);
  // Results have the form of a wait status: 256 is exit code 1 shifted left by eight bits, and 127
  // << 8, or 32512, is the shell's answer for a command it cannot find.
  EXPECT_EQ(HostSystem("dhcpd -cf /home/admin/conf/dhcpd.conf -lf /home/admin/data/dhcpd.leases"), 256);
  EXPECT_EQ(HostSystem("dhcpd -cf x"), 256);
  EXPECT_EQ(HostSystem("dhcpd -cf x"), 127 << 8) << "used up: an unknown command again";
  const std::vector<std::string> expected = {
      "settimeofday, 1893456000.000000, -1",
      "settimeofday, 1893456000.000000, 0",
      "system, touch /home/admin/data/dhcpd.leases, 0",
      "system, dhcpd -cf /home/admin/conf/dhcpd.conf -lf /home/admin/data/dhcpd.leases, 256",
      "system, dhcpd -cf x, 256",
      "system, dhcpd -cf x, 32512",
  };
  EXPECT_EQ(Journal(), expected);
  // Five failures are queued for any command, then dropped. Were one left, the touch below would
  // return 1.
  HostInjectFailure("system", "", 1, 0, 5);
  HostClearInjections();
  EXPECT_EQ(HostSystem("touch /home/admin/data/dhcpd.leases"), 0);
}

TEST_F(HostActionsTest, FakeHardwareClockSavesAndRestoresTheTimeFile) {
  EXPECT_EQ(HostSystem("/home/admin/bin/fake-hwclock.sh load"), 256) << "nothing saved yet";
  // Taken before the save, so the saved time can be slightly later; the check below allows two
  // seconds either way.
  const time_t now = time(nullptr);
  EXPECT_EQ(HostSystem("/home/admin/bin/fake-hwclock.sh save"), 0);
  std::ifstream saved(HostFakeHwClockPath());
  std::string line;
  ASSERT_TRUE(std::getline(saved, line));
  tm utc{};
  // The saved text is UTC, so it is turned back into seconds with timegm; mktime would shift it by
  // the local time zone.
  ASSERT_NE(strptime(line.c_str(), "%Y-%m-%d %H:%M:%S", &utc), nullptr) << line;
  EXPECT_LE(std::abs(static_cast<long>(timegm(&utc) - now)), 2L);

  // A saved time in the past leaves the clock; a later one sets it.
  EXPECT_EQ(HostSystem("/home/admin/bin/fake-hwclock.sh load"), 0);
  // One day ahead, so this load has to set the clock, which adds a settimeofday line to the
  // journal.
  WriteFakeClock(now + 86400);
  EXPECT_EQ(HostSystem("/home/admin/bin/fake-hwclock.sh load"), 0);
  EXPECT_EQ(HostSystem("/home/admin/bin/fake-hwclock.sh"), 256) << "no argument";

  const std::vector<std::string> journal = Journal();
  // Five commands give six lines. The clock is set while the fourth command runs, and that command
  // is journalled once its status is known, so settimeofday stands before its load line.
  ASSERT_EQ(journal.size(), 6u);
  EXPECT_EQ(journal[0], "system, /home/admin/bin/fake-hwclock.sh load, 256");
  EXPECT_EQ(journal[1], "system, /home/admin/bin/fake-hwclock.sh save, 0");
  EXPECT_EQ(journal[2], "system, /home/admin/bin/fake-hwclock.sh load, 0");
  EXPECT_EQ(journal[3], "settimeofday, " + std::to_string(now + 86400) + ".000000, 0");
  EXPECT_EQ(journal[4], "system, /home/admin/bin/fake-hwclock.sh load, 0");
  EXPECT_EQ(journal[5], "system, /home/admin/bin/fake-hwclock.sh, 256");
}

// Four processes append 200 lines each to one journal. Lost lines would change the total of 800,
// and lines running into each other would change the total or the start of a line.
TEST_F(HostActionsTest, JournalLinesOfConcurrentProgramsStayWhole) {
  constexpr int kChildren = 4;
  constexpr int kLines = 200;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kLines; ++i) HostSystem(("echo child " + std::to_string(c)).c_str());
      // Leaves the child without running the rest of the test or the fixture's destructors, which
      // belong to the parent.
      _exit(0);
    }
    children.push_back(pid);
  }
  // The journal is complete only when the children have ended, so it is read after this loop.
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  const std::vector<std::string> journal = Journal();
  ASSERT_EQ(journal.size(), static_cast<size_t>(kChildren * kLines));
  // rfind with position 0 can match only at the start of the line, so a result of 0 means the line
  // begins with this text.
  for (const std::string& line : journal) EXPECT_EQ(line.rfind("system, echo child ", 0), 0u) << line;
}

// A command has to match in full: one word too many, a missing option or another file name makes
// it unknown. Unknown commands are still journalled, with status 32512, but have no effect.
TEST_F(HostActionsTest, OnlyTheDevicesShellCommandsAreKnown) {
  struct Case {
    const char* command;
    int status;
  };
  constexpr Case kCases[] = {
      {"touch /home/admin/data/dhcpd.leases", 0},
      {"dhcpd -cf /home/admin/conf/dhcpd.conf -lf /home/admin/data/dhcpd.leases", 0},
      {"/sbin/ltrx_make_etc_ramdisk", 0},
      {"/home/admin/bin/fake-hwclock.sh save", 0},
      {"true", 127 << 8},
      {"touch /home/admin/data/other", 127 << 8},
      {"dhcpd -cf /home/admin/conf/dhcpd.conf", 127 << 8},
      {"/sbin/ltrx_make_etc_ramdisk now", 127 << 8},
      {"rm -rf /", 127 << 8},
      {"", 127 << 8},
  };
  std::vector<std::string> expected;
  for (const Case& c : kCases) {
    EXPECT_EQ(HostSystem(c.command), c.status) << c.command;
    expected.push_back(std::string("system, ") + c.command + ", " + std::to_string(c.status));
  }
  // As with the C library's system, a null command asks whether a shell exists, and a nonzero
  // answer means yes. It is journalled with an empty command text, like the empty string above,
  // but with status 1.
  EXPECT_EQ(HostSystem(nullptr), 1) << "a shell is available";
  expected.push_back("system, , 1");
  EXPECT_EQ(Journal(), expected);
  EXPECT_TRUE(std::filesystem::exists(root_ + "/home/admin/data/dhcpd.leases")) << "touch made the lease file";
  EXPECT_FALSE(std::filesystem::exists(root_ + "/home/admin/data/other"));
}

// The unmounted state of /etc is remembered between calls: a successful umount2 sets it and the
// RAM disk command clears it. A second unmount in between fails with EINVAL, as the real call does
// for a path that is not a mount point.
TEST_F(HostActionsTest, EtcUnmountHoldsUntilTheRamDiskIsMadeAgain) {
  EXPECT_FALSE(HostEtcUnmounted());
  EXPECT_EQ(HostUmount2("/etc", MNT_FORCE), 0);
  EXPECT_TRUE(HostEtcUnmounted());
  errno = 0;
  EXPECT_EQ(HostUmount2("/etc", MNT_FORCE), -1) << "no longer a mount point";
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(HostSystem("/sbin/ltrx_make_etc_ramdisk"), 0);
  EXPECT_FALSE(HostEtcUnmounted());
  EXPECT_EQ(HostSystem("/sbin/ltrx_make_etc_ramdisk"), 0) << "making it again while mounted is harmless";

  // /etc is mounted again at this point, so the check after the injected EBUSY can tell whether a
  // failed call changed the state.
  ASSERT_EQ(HostInjectFailure("umount2", "/etc", -1, EBUSY, 1), 0);
  errno = 0;
  EXPECT_EQ(HostUmount2("/etc", MNT_FORCE), -1);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_FALSE(HostEtcUnmounted()) << "a failed unmount leaves /etc in place";

  // The 1 after the path is the value of MNT_FORCE. Failed unmounts are journalled too, with
  // result -1.
  const std::vector<std::string> expected = {
      "umount2, /etc 1, 0",        "umount2, /etc 1, -1", "system, /sbin/ltrx_make_etc_ramdisk, 0",
      "system, /sbin/ltrx_make_etc_ramdisk, 0", "umount2, /etc 1, -1",
  };
  EXPECT_EQ(Journal(), expected);
}

TEST_F(HostActionsTest, FlashDriveUnmountNeedsItsFolderUnderTheRoot) {
  std::filesystem::create_directories(root_ + "/ltrx_user/sda1");
  struct Case {
    const char* path;
    int result;
    int error;
  };
  // The folder sda1 exists under the root, yet the last row names it without a leading slash and
  // gets ENOENT.
  constexpr Case kCases[] = {
      {"/ltrx_user/sda1", 0, 0},
      {"/ltrx_user/sdb1", -1, ENOENT},
      {"", -1, ENOENT},
      {"ltrx_user/sda1", -1, ENOENT},
  };
  for (const Case& c : kCases) {
    // Several rows expect the same errno, so a value left by the row before would hide a call that
    // does not set it.
    errno = 0;
    EXPECT_EQ(HostUmount2(c.path, MNT_FORCE), c.result) << c.path;
    if (c.result != 0) {
      EXPECT_EQ(errno, c.error) << c.path;
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/ltrx_user/sda1")) << "nothing is removed";
  EXPECT_EQ(Journal().front(), "umount2, /ltrx_user/sda1 1, 0");
}

// Figures set by a test are kept by exact path and replace the real ones until they are removed;
// other paths are looked up under the root.
TEST_F(HostActionsTest, FreeSpaceIsTheRootsOrWhatATestSet) {
  std::filesystem::create_directories(root_ + "/home/admin");
  struct statvfs figures {};
  ASSERT_EQ(HostStatvfs("/home/admin", &figures), 0);
  struct statvfs real {};
  ASSERT_EQ(statvfs(root_.c_str(), &real), 0);
  EXPECT_EQ(figures.f_bsize, real.f_bsize);
  EXPECT_EQ(figures.f_fsid, real.f_fsid) << "the file system of the root";

  // 70000 MiB available, 70001 MiB free: more than 16 bits of MiB.
  ASSERT_EQ(HostSetFreeSpace("/home/admin", 4096, 70000ull * 256, 70001ull * 256), 0);
  // This folder is never made under the root, so the call for it below can succeed only through
  // the figures set here.
  ASSERT_EQ(HostSetFreeSpace("/ltrx_user/sda1/MA010203", 512, 10, 20), 0);
  ASSERT_EQ(HostStatvfs("/home/admin", &figures), 0);
  EXPECT_EQ(figures.f_bsize, 4096u);
  EXPECT_EQ(figures.f_frsize, 4096u);
  EXPECT_EQ(figures.f_bavail, 70000ull * 256);
  EXPECT_EQ(figures.f_bfree, 70001ull * 256);
  ASSERT_EQ(HostStatvfs("/ltrx_user/sda1/MA010203", &figures), 0);
  EXPECT_EQ(figures.f_bsize, 512u);
  EXPECT_EQ(figures.f_bavail, 10u);
  EXPECT_EQ(figures.f_bfree, 20u);
  EXPECT_EQ(HostStatvfs("/home/admin/", &figures), 0) << "another path: the real figures";
  EXPECT_EQ(figures.f_bsize, real.f_bsize);

  // A block size of 0 removes the entry, and the path is looked up under the root again, where it
  // does not exist.
  ASSERT_EQ(HostSetFreeSpace("/ltrx_user/sda1/MA010203", 0, 0, 0), 0);
  errno = 0;
  EXPECT_EQ(HostStatvfs("/ltrx_user/sda1/MA010203", &figures), -1) << "forgotten, and not under the root";
  EXPECT_EQ(errno, ENOENT);

  // The path still has figures set by the test, yet the injected error comes first. It lasts for
  // one call, after which those figures are returned again.
  ASSERT_EQ(HostInjectFailure("statvfs", "/home/admin", -1, EIO, 1), 0);
  errno = 0;
  EXPECT_EQ(HostStatvfs("/home/admin", &figures), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(HostStatvfs("/home/admin", &figures), 0);
  EXPECT_TRUE(Journal().empty()) << "queries are not journalled";
}

TEST_F(HostActionsTest, RebootRequestsTheLaunchersRebootAndEndsTheProcess) {
  // A successful HostReboot ends the calling process, so it runs in a child. Exit code 0 comes
  // from HostReboot itself; 3 would show that it returned.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HostReboot(RB_AUTOBOOT);
    _exit(3);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream events(HostEventsPath());
  std::string line;
  ASSERT_TRUE(std::getline(events, line));
  EXPECT_EQ(line, "reboot requested");
  EXPECT_EQ(Journal(), std::vector<std::string>{"reboot, 0x01234567, 0"});

  // With a failure injected the call returns, so it can be made in the test process.
  ASSERT_EQ(HostInjectFailure("reboot", "", -1, EPERM, 1), 0);
  errno = 0;
  EXPECT_EQ(HostReboot(RB_AUTOBOOT), -1) << "a failed reboot returns";
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(Journal().back(), "reboot, 0x01234567, -1");
}

// The usual daemon call forks and ends the parent, so the caller goes on under another process id.
// Here the id stays the same.
TEST_F(HostActionsTest, DaemonStaysInTheForeground) {
  const pid_t before = getpid();
  EXPECT_EQ(HostDaemon(1, 1), 0);
  EXPECT_EQ(getpid(), before);
  ASSERT_EQ(HostInjectFailure("daemon", "", -1, EAGAIN, 1), 0);
  errno = 0;
  EXPECT_EQ(HostDaemon(1, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"daemon, 1 1, 0", "daemon, 1 1, -1"}));
}

TEST_F(HostActionsTest, ImportFileReplacesTheRecordOnlyWhenItIsARecord) {
  const std::string record = root_ + kXmlRecordPath;
  const std::string import = root_ + kXmlImportPath;
  const std::string rejected = root_ + "/ltrx_user/pwxcr/pwse1000_import.rejected";
  std::filesystem::create_directories(std::filesystem::path(record).parent_path());
  const std::string original = "<?xml version=\"1.0\"?>\n<configrecord version=\"1\"><a/></configrecord>\n";
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the import reads it.
  std::ofstream(record) << original;
  auto content = [](const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };

  EXPECT_EQ(HostApplyXmlImport(), 0) << "no import file: nothing to do";
  EXPECT_TRUE(Journal().empty());

  struct Case {
    const char* text;
    int result;
  };
  constexpr Case kCases[] = {
      {"<configrecord version=\"1\"><b/></configrecord>\n", 0},
      {"<configrecord version=\"1\"><b></configrecord>\n", -1},
      {"<other/>\n", -1},
      {"", -1},
  };
  // Carries the record from row to row: the first row replaces it, and the three rejected ones
  // must leave that new text rather than the original.
  std::string expected = original;
  for (const Case& c : kCases) {
    // A rejected file left by the row before would otherwise pass for this row's result.
    std::filesystem::remove(rejected);
    std::ofstream(import) << c.text;
    EXPECT_EQ(HostApplyXmlImport(), c.result) << c.text;
    // The import file is gone after either outcome, so the same file is not applied twice.
    EXPECT_FALSE(std::filesystem::exists(import));
    if (c.result == 0) expected = c.text;
    EXPECT_EQ(content(record), expected) << c.text;
    EXPECT_EQ(std::filesystem::exists(rejected), c.result != 0) << c.text;
    EXPECT_EQ(Journal().back(), "xmlimport, /ltrx_user/pwxcr/pwse1000_import.xcr, " + std::to_string(c.result));
  }
}

// The interface tests make their own eth0 and need the private network
// namespace of platform/in-namespaces.
class HostInterfaceTest : public HostActionsTest {
 protected:
  // The skip comes before the root is made and before any ip command, so outside the namespace
  // root_ stays empty and the host's interfaces are not touched.
  void SetUp() override {
    const char* own = std::getenv("GN5_IN_NAMESPACES");
    if (own == nullptr || std::string(own) != "1") GTEST_SKIP() << "needs a private network namespace";
    HostActionsTest::SetUp();
    // A veth pair acts as a cable with two ends. eth0 has a carrier only while both ends are up,
    // so a test pulls the cable by taking eth0peer down.
    ASSERT_EQ(Run("ip link add eth0 type veth peer name eth0peer"), 0);
    ASSERT_EQ(Run("ip link set eth0peer up"), 0);
    ASSERT_EQ(Run("ip link set eth0 up"), 0);
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    // Google Test calls TearDown even after a skipped SetUp. Without this check the delete could
    // hit an eth0 of the host. Deleting one end of the pair removes the other as well.
    if (!root_.empty()) {
      Run("ip link del eth0");
      HostActionsTest::TearDown();
    }
  }
  static int Run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

  // The request is zeroed and at most IFNAMSIZ - 1 characters are copied, so the name stays
  // terminated.
  short Flags(const char* name) {
    ifreq request{};
    strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    EXPECT_EQ(HostInterfaceIoctl(fd_, SIOCGIFFLAGS, &request), 0) << name;
    return request.ifr_flags;
  }
  static std::string Carrier(const std::string& path) {
    std::ifstream file(path);
    // Keeps a file that cannot be opened apart from one that opens but yields no text.
    if (!file) return "missing";
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  int fd_ = -1;
};

TEST_F(HostInterfaceTest, CarrierFollowsTheLinkOfTheNamespacesEth0) {
  EXPECT_EQ(HostCarrierPath("eth0"), root_ + "/sys/class/net/eth0/carrier");
  // The kernel passes a link change on within a second or so.
  auto settled = [](const std::string& expected) {
    std::string seen;
    // Looks up to 150 times, 20 ms apart, about three seconds in all, and returns the last text
    // seen so that a failed check shows it.
    for (int i = 0; i < 150 && (seen = Carrier(HostCarrierPath("eth0"))) != expected; ++i) usleep(20000);
    return seen;
  };
  EXPECT_EQ(settled("1\n"), "1\n");
  ASSERT_EQ(Run("ip link set eth0peer down"), 0);
  EXPECT_EQ(settled("0\n"), "0\n") << "cable pulled";
  ASSERT_EQ(Run("ip link set eth0 down"), 0);
  EXPECT_EQ(Carrier(HostCarrierPath("eth0")), "") << "a down interface has no readable carrier";
  EXPECT_EQ(Carrier(HostCarrierPath("eth9")), "missing");

  // Two injections for the same interface are used up in the order they were made: the first
  // reports a carrier although eth0 is down, the second makes the file missing.
  ASSERT_EQ(HostInjectFailure("carrier", "eth0", 1, 0, 1), 0);
  ASSERT_EQ(HostInjectFailure("carrier", "eth0", -1, 0, 1), 0);
  EXPECT_EQ(Carrier(HostCarrierPath("eth0")), "1\n");
  EXPECT_EQ(Carrier(HostCarrierPath("eth0")), "missing");
  EXPECT_TRUE(Journal().empty());
}

TEST_F(HostInterfaceTest, FlagsAreReadAndSetInsideTheNamespace) {
  EXPECT_NE(Flags("eth0") & IFF_UP, 0);
  ASSERT_EQ(Run("ip link set eth0 down"), 0);
  const short down = Flags("eth0");
  EXPECT_EQ(down & IFF_UP, 0);

  ifreq request{};
  strncpy(request.ifr_name, "eth0", IFNAMSIZ - 1);
  request.ifr_flags = static_cast<short>(down | IFF_UP);
  EXPECT_EQ(HostInterfaceIoctl(fd_, SIOCSIFFLAGS, &request), 0);
  EXPECT_NE(Flags("eth0") & IFF_UP, 0) << "brought up inside the private namespace";
  char expected[64];
  // The cast through unsigned short keeps a negative flags value at four hex digits instead of
  // extending its sign to eight. Only the change is expected in the journal, not the reads made by
  // Flags.
  snprintf(expected, sizeof expected, "ioctl, SIOCSIFFLAGS eth0 0x%04X, 0",
           static_cast<unsigned>(static_cast<unsigned short>(down | IFF_UP)));
  EXPECT_EQ(Journal(), std::vector<std::string>{expected});

  // Outside a namespace made for the controller the change is journalled only.
  ASSERT_EQ(Run("ip link set eth0 down"), 0);
  unsetenv("GN5_IN_NAMESPACES");
  // The request still asks for IFF_UP. It returns 0 and is journalled, but the interface stays
  // down.
  EXPECT_EQ(HostInterfaceIoctl(fd_, SIOCSIFFLAGS, &request), 0);
  // Put back at once, since the SetUp of later interface tests reads this variable.
  setenv("GN5_IN_NAMESPACES", "1", 1);
  EXPECT_EQ(Flags("eth0") & IFF_UP, 0);
  EXPECT_EQ(Journal().size(), 2u);

  // The match text has the same form as the journal's detail: the request name, then the
  // interface.
  ASSERT_EQ(HostInjectFailure("ioctl", "SIOCGIFFLAGS eth0", -1, ENODEV, 1), 0);
  errno = 0;
  EXPECT_EQ(HostInterfaceIoctl(fd_, SIOCGIFFLAGS, &request), -1);
  EXPECT_EQ(errno, ENODEV);
  errno = 0;
  EXPECT_EQ(HostInterfaceIoctl(fd_, SIOCGIFADDR, &request), -1) << "not an interface-flag request";
  EXPECT_EQ(errno, EINVAL);
  strncpy(request.ifr_name, "eth9", IFNAMSIZ - 1);
  EXPECT_EQ(HostInterfaceIoctl(fd_, SIOCGIFFLAGS, &request), -1);
}

TEST_F(HostInterfaceTest, AddressListIsTheNamespacesOne) {
  ASSERT_EQ(Run("ip addr add 10.20.30.40/8 dev eth0"), 0);
  ifaddrs* list = nullptr;
  ASSERT_EQ(HostGetIfAddrs(&list), 0);
  std::vector<std::string> eth0;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface has an entry for each address, including other families, and an entry may have
    // no address at all. Counting only AF_INET leaves one entry for each interface.
    if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) eth0.push_back(entry->ifa_name);
  }
  freeifaddrs(list);
  EXPECT_EQ(eth0, (std::vector<std::string>{"lo", "eth0"}));
  ASSERT_EQ(HostInjectFailure("getifaddrs", "", -1, ENOMEM, 1), 0);
  errno = 0;
  EXPECT_EQ(HostGetIfAddrs(&list), -1);
  EXPECT_EQ(errno, ENOMEM);
  // The pointer still held the freed list before this call, so a null here shows that a failure
  // clears it.
  EXPECT_EQ(list, nullptr);
}

}  // namespace
