#include "HostActions.h"

#include <gtest/gtest.h>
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

namespace {

class HostActionsTest : public testing::Test {
 protected:
  void SetUp() override {
    char root[] = "/tmp/gn5host.XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    root_ = root;
    setenv("GN5_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    unsetenv("GN5_ROOT");
  }

  static std::vector<std::string> Journal() {
    std::vector<std::string> lines;
    std::ifstream file(HostJournalPath());
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  static void WriteFakeClock(time_t utcSeconds) {
    tm utc{};
    gmtime_r(&utcSeconds, &utc);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S\n", &utc);
    std::filesystem::create_directories(std::filesystem::path(HostFakeHwClockPath()).parent_path());
    std::ofstream(HostFakeHwClockPath()) << text;
  }

  std::string root_;
};

TEST_F(HostActionsTest, PathsLieUnderTheRoot) {
  EXPECT_EQ(HostJournalPath(), root_ + "/var/log/gn5host.journal");
  EXPECT_EQ(HostFakeHwClockPath(), root_ + "/etc/fake-hwclock.data");
}

TEST_F(HostActionsTest, SettingTheClockIsJournalledNotDone) {
  const time_t before = time(nullptr);
  const timeval tv{1893456000, 250000};
  EXPECT_EQ(HostSetTimeOfDay(&tv), 0);
  EXPECT_LT(time(nullptr) - before, 100) << "the host clock is untouched";
  EXPECT_EQ(Journal(), std::vector<std::string>{"settimeofday, 1893456000.250000, 0"});
}

TEST_F(HostActionsTest, InjectedFailuresHitTheMatchingActionsOnly) {
  ASSERT_EQ(HostInjectFailure("settimeofday", "", -1, EPERM, 1), 0);
  ASSERT_EQ(HostInjectFailure("system", "dhcpd", 256, 0, 2), 0);
  const timeval tv{1893456000, 0};
  errno = 0;
  EXPECT_EQ(HostSetTimeOfDay(&tv), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(HostSetTimeOfDay(&tv), 0) << "the injection was used up";
  EXPECT_EQ(HostSystem("touch /home/admin/data/dhcpd.leases"), 0);
  EXPECT_EQ(HostSystem("dhcpd -cf /home/admin/conf/dhcpd.conf -lf /home/admin/data/dhcpd.leases"), 256);
  EXPECT_EQ(HostSystem("dhcpd -cf x"), 256);
  EXPECT_EQ(HostSystem("dhcpd -cf x"), 0);
  const std::vector<std::string> expected = {
      "settimeofday, 1893456000.000000, -1",
      "settimeofday, 1893456000.000000, 0",
      "system, touch /home/admin/data/dhcpd.leases, 0",
      "system, dhcpd -cf /home/admin/conf/dhcpd.conf -lf /home/admin/data/dhcpd.leases, 256",
      "system, dhcpd -cf x, 256",
      "system, dhcpd -cf x, 0",
  };
  EXPECT_EQ(Journal(), expected);
  HostInjectFailure("system", "", 1, 0, 5);
  HostClearInjections();
  EXPECT_EQ(HostSystem("true"), 0);
}

TEST_F(HostActionsTest, FakeHardwareClockSavesAndRestoresTheTimeFile) {
  EXPECT_EQ(HostSystem("/home/admin/bin/fake-hwclock.sh load"), 256) << "nothing saved yet";
  const time_t now = time(nullptr);
  EXPECT_EQ(HostSystem("/home/admin/bin/fake-hwclock.sh save"), 0);
  std::ifstream saved(HostFakeHwClockPath());
  std::string line;
  ASSERT_TRUE(std::getline(saved, line));
  tm utc{};
  ASSERT_NE(strptime(line.c_str(), "%Y-%m-%d %H:%M:%S", &utc), nullptr) << line;
  EXPECT_LE(std::abs(static_cast<long>(timegm(&utc) - now)), 2L);

  // A saved time in the past leaves the clock; a later one sets it.
  EXPECT_EQ(HostSystem("/home/admin/bin/fake-hwclock.sh load"), 0);
  WriteFakeClock(now + 86400);
  EXPECT_EQ(HostSystem("/home/admin/bin/fake-hwclock.sh load"), 0);
  EXPECT_EQ(HostSystem("/home/admin/bin/fake-hwclock.sh"), 256) << "no argument";

  const std::vector<std::string> journal = Journal();
  ASSERT_EQ(journal.size(), 6u);
  EXPECT_EQ(journal[0], "system, /home/admin/bin/fake-hwclock.sh load, 256");
  EXPECT_EQ(journal[1], "system, /home/admin/bin/fake-hwclock.sh save, 0");
  EXPECT_EQ(journal[2], "system, /home/admin/bin/fake-hwclock.sh load, 0");
  EXPECT_EQ(journal[3], "settimeofday, " + std::to_string(now + 86400) + ".000000, 0");
  EXPECT_EQ(journal[4], "system, /home/admin/bin/fake-hwclock.sh load, 0");
  EXPECT_EQ(journal[5], "system, /home/admin/bin/fake-hwclock.sh, 256");
}

TEST_F(HostActionsTest, JournalLinesOfConcurrentProgramsStayWhole) {
  constexpr int kChildren = 4;
  constexpr int kLines = 200;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kLines; ++i) HostSystem(("echo child " + std::to_string(c)).c_str());
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  const std::vector<std::string> journal = Journal();
  ASSERT_EQ(journal.size(), static_cast<size_t>(kChildren * kLines));
  for (const std::string& line : journal) EXPECT_EQ(line.rfind("system, echo child ", 0), 0u) << line;
}

}  // namespace
